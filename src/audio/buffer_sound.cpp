/*
 * Makes sounds from raw samples in game buffers and keeps them in a table whose slots give their
 * ids. Audio_CreateBufferSound checks the request, copies the samples into an OpenAL buffer and
 * raises the game buffer's use count. Audio_FreeBufferSound undoes this in turn: it stops the
 * voices, empties the slot, gives the use back and frees the record. The engine finds the sounds
 * through the hooks.
 */
#include "audio/buffer_sound.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "platform/audio/audio_device.h"
#include "script/runner_hooks.h"

namespace {

// One slot of the table; a null sound means it is empty.
struct Entry {
    CSoundAsset* sound = nullptr;
    // Tells the buffer the sound was made from from a later one in its slot.
    uint64_t bufferSerial = 0;
};

std::vector<Entry> g_table;

void ReportError(const char* text) {
    if (IScriptHost* host = ScriptHost()) host->Runner_ReportError(text, false);
}

// The first null slot, else 16 new ones; -1 when the table is full.
int TakeSlot() {
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i].sound == nullptr) return static_cast<int>(i);
    if (g_table.size() >= static_cast<size_t>(AUDIO_MAX_BUFFER_SOUNDS)) return -1;
    size_t first = g_table.size();
    // Grows in steps of 16 up to the limit and returns the first new slot; the rest are found by
    // later searches.
    g_table.resize(std::min(first + 16, static_cast<size_t>(AUDIO_MAX_BUFFER_SOUNDS)));
    return static_cast<int>(first);
}

void StopVoicesOf(int32_t id) {
    // Stopping may release voices, so take the list first.
    std::vector<CAudioVoice*> voices;
    for (CAudioVoice* v : Audio_Voices())
        if (v->active && v->soundId == id) voices.push_back(v);
    for (CAudioVoice* v : voices)
        Audio_StopVoice(v, true);
}

int BufferSoundCount() {
    return BufferSound_TableSize();
}

}  // namespace

// Nothing is stored in the table until the OpenAL buffer holds its data, so each earlier failure
// leaves the slot empty for the next call.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int64_t offset, int64_t length,
                                int32_t channels) {
    if (format != AUDIO_FORMAT_U8 && format != AUDIO_FORMAT_S16) {
        ReportError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* game = Buffer_Get(buffer);
    if (game == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    int64_t used = game->UsedSize();
    if (used <= 0 || game->Data() == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // An odd rate is adjusted, not refused: 500 becomes 1000 and 96000 becomes 48000.
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (channels < AUDIO_MONO || channels > AUDIO_3D) {
        ReportError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // With an offset beyond the used data the length stays 0, and the check below reports it.
    if (length == 0 && offset <= used) length = used - offset;
    // A 3D sound holds a single channel, like a mono one.
    int channelCount = channels == AUDIO_STEREO ? 2 : 1;
    int sampleBytes = format == AUDIO_FORMAT_S16 ? 2 : 1;
    int64_t frameBytes = channelCount * sampleBytes;
    // Compares with used - offset instead of adding offset and length, since that sum could
    // overflow.
    bool fits = length >= 0 && offset <= used && length <= used - offset;
    // Drops a partial frame at the end: 16-bit stereo has 4-byte frames, so 10 bytes become 8,
    // while 3 become 0 and are refused.
    if (fits) length -= length % frameBytes;
    if (!fits || length == 0) {
        char text[160];
        snprintf(text, sizeof text,
                 "audio_create_buffer_sound: not enough data in buffer to create sound with offset %" PRId64
                 " length %" PRId64,
                 offset, length);
        ReportError(text);
        return -1;
    }
    int slot = TakeSlot();
    if (slot < 0) {
        DebugConsole->Output("audio_create_buffer_sound: too many buffer sounds\n");
        return -1;
    }
    uint32_t alBuffer = 0;
    // Clears any error left from before, so that the checks below report only this sound's calls.
    AudioAL_GetError();
    bool made = AudioAL_GenBuffers(1, &alBuffer);
    Audio_CheckError("Audio_CreateBufferSound(1)");
    if (!made) return -1;
    const uint8_t* bytes = game->Data() + offset;
    int64_t frames = length / frameBytes;
    if (format == AUDIO_FORMAT_S16) {
        AudioAL_BufferData(alBuffer, channelCount, bytes, static_cast<size_t>(length), rate);
    } else {
        // Unsigned 8-bit samples widen exactly to signed 16-bit ones.
        std::vector<int16_t> wide(static_cast<size_t>(length));
        // Moves the middle value 128 to 0 and scales up: 0 becomes -32768 and 255 becomes 32512.
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<int16_t>((static_cast<int>(bytes[i]) - 128) * 256);
        AudioAL_BufferData(alBuffer, channelCount, wide.data(), wide.size() * 2, rate);
    }
    int error = AudioAL_GetError();
    if (error != 0) {
        DebugConsole->Output("OpenAL error: %d (%s)\n", error, "Audio_CreateBufferSound(2)");
        // The OpenAL buffer has no record yet, so it must be deleted here.
        AudioAL_DeleteBuffers(1, &alBuffer);
        return -1;
    }
    CSoundAsset* sound = new CSoundAsset();
    sound->alBuffer = alBuffer;
    sound->channels = channelCount;
    sound->sampleRate = rate;
    sound->totalFrames = frames;
    // In seconds: 24,000 frames at 48,000 Hz last 0.5. The division is done in double before
    // narrowing.
    sound->length = static_cast<float>(static_cast<double>(frames) / rate);
    sound->bufferId = buffer;
    game->AddUse();
    // The serial is kept with the sound so that the use is later given back to this same buffer.
    g_table[static_cast<size_t>(slot)] = {sound, game->Serial()};
    return AUDIO_BUFFER_SOUND_BASE + slot;
}

int32_t Audio_FreeBufferSound(int32_t id) {
    // Subtracts in 64 bits, so a very low id cannot overflow and pass as a slot.
    int64_t k = static_cast<int64_t>(id) - AUDIO_BUFFER_SOUND_BASE;
    if (k < 0 || k >= static_cast<int64_t>(g_table.size()) || g_table[static_cast<size_t>(k)].sound == nullptr)
        return 0;
    // The voices stop while the id still names the sound, before its record is freed.
    StopVoicesOf(id);
    Entry entry = g_table[static_cast<size_t>(k)];
    g_table[static_cast<size_t>(k)] = Entry();
    IBuffer* game = Buffer_Get(entry.sound->bufferId);
    // A different serial means that the number now belongs to another buffer, whose use count must
    // stay as it is.
    if (game != nullptr && game->Serial() == entry.bufferSerial) game->ReleaseUse();
    Audio_FreeSoundAsset(entry.sound);
    return 1;
}

int32_t Audio_BufferSoundSource(int32_t id) {
    int64_t k = static_cast<int64_t>(id) - AUDIO_BUFFER_SOUND_BASE;
    if (k < 0 || k >= static_cast<int64_t>(g_table.size()) || g_table[static_cast<size_t>(k)].sound == nullptr)
        return -1;
    return g_table[static_cast<size_t>(k)].sound->bufferId;
}

// Searches the whole table, so the cost grows with the number of slots.
int32_t Audio_FindBufferSoundByAlBuffer(uint32_t alBuffer) {
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i].sound != nullptr && g_table[i].sound->alBuffer == static_cast<int64_t>(alBuffer))
            return AUDIO_BUFFER_SOUND_BASE + static_cast<int32_t>(i);
    return -1;
}

CSoundAsset* BufferSound_At(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_table.size()) return nullptr;
    return g_table[static_cast<size_t>(index)].sound;
}

int BufferSound_TableSize() {
    return static_cast<int>(g_table.size());
}

void BufferSound_FreeAll() {
    // Frees through the normal call, so voices are stopped and buffer uses given back before the
    // table is emptied.
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i].sound != nullptr) Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + static_cast<int32_t>(i));
    g_table.clear();
}

void BufferSound_InstallHooks() {
    AudioEngineHooks h = Audio_Hooks();
    h.bufferSound = BufferSound_At;
    h.bufferSoundCount = BufferSoundCount;
    Audio_SetHooks(h);
}
