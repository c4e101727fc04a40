// The older layer's side of SoundHardware: buffer records on OpenAL, plays in
// turn over four sources, fades counted in frames, and music through MCI.
#include <cstring>
#include <string>

#include "audio/audio_engine.h"
#include "audio/mci_mp3.h"
#include "audio/old_sound.h"
#include "audio/sound_asset.h"
#include "audio/sound_hardware.h"
#include "core/console.h"
#include "platform/audio/audio_device.h"

namespace {

// The name is empty when no music is set. The volume outlasts a song, so the next one starts at
// it, and a fade is a step per frame plus the number of frames left.
std::string g_music;
float g_musicVolume = 1.0f;
float g_musicStep = 0.0f;
int32_t g_musicFrames = 0;

bool Off() {
    return Audio_IsDisabled();
}

bool EndsWith(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

const std::string& Sound_CurrentMusic() {
    return g_music;
}

float Sound_MusicVolume() {
    return g_musicVolume;
}

// Returns a record that the caller must release with Free, or null after any failure, with
// whatever was created by then deleted again.
SoundBufferRecord* SoundHardware::Load(const uint8_t* bytes, size_t length) {
    if (Off() || !m_started) return nullptr;
    // The utility library trusts the chunk sizes it reads: only a WAV whose
    // chunks fit its bytes reaches it.
    if (!Audio_CheckWavImage(bytes, length)) {
        DebugConsole->Output("ALUT error on load : the data is not a well-formed WAV file\n");
        return nullptr;
    }
    uint32_t buffer = 0;
    int alutError = 0, alError = 0;
    if (!AudioAL_BufferFromWav(bytes, length, &buffer, &alutError, &alError)) {
        if (alutError != 0)
            DebugConsole->Output("ALUT error on load %08x(%d) : %s\n", static_cast<unsigned>(alutError), alutError,
                                 AudioAL_UtilityErrorText(alutError));
        else
            DebugConsole->Output("AL error on load %08x(%d)\n", static_cast<unsigned>(alError), alError);
        return nullptr;
    }
    auto* record = new SoundBufferRecord();
    record->buffer = buffer;
    int wholeError = 0;
    if (AudioAL_GenSources(4, record->sources, &wholeError) != 4) {
        int error = wholeError != 0 ? wholeError : AudioAL_GetError();
        DebugConsole->Output("AL error on load %08x(%d)\n", static_cast<unsigned>(error), error);
        // The array starts zeroed, so a nonzero entry is a source that was really created before
        // the failure.
        for (uint32_t source : record->sources)
            if (source != 0) AudioAL_DeleteSources(1, &source);
        AudioAL_DeleteBuffer(buffer);
        delete record;
        return nullptr;
    }
    for (uint32_t source : record->sources)
        AudioAL_SourceI(source, AudioParam::Buffer, static_cast<int32_t>(buffer));
    int error = AudioAL_GetError();
    if (error != 0) DebugConsole->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(error), error);
    return record;
}

// The sources are stopped and detached first because OpenAL refuses to delete a buffer that is
// still attached to a source.
void SoundHardware::Free(SoundBufferRecord* record) {
    if (record == nullptr) return;
    for (uint32_t source : record->sources) {
        AudioAL_Stop(source);
        AudioAL_SourceI(source, AudioParam::Buffer, 0);
    }
    AudioAL_DeleteSources(4, record->sources);
    if (AudioAL_IsBuffer(record->buffer)) AudioAL_DeleteBuffer(record->buffer);
    delete record;
}

void SoundHardware::Play(SoundBufferRecord* record, bool loop) {
    if (record == nullptr) return;
    // Taking the sources in turn lets up to four plays of one sound overlap. With next at 3 the
    // last source plays and next wraps to 0, so a fifth play restarts the first source.
    uint32_t source = record->sources[record->next];
    record->next = record->next >= 3 ? 0 : record->next + 1;
    AudioAL_SourceF(source, AudioParam::Gain, record->gain * masterVolume);
    AudioAL_SourceI(source, AudioParam::Looping, loop ? 1 : 0);
    AudioAL_Play(source);
}

void SoundHardware::Stop(SoundBufferRecord* record) {
    if (record == nullptr) return;
    for (uint32_t source : record->sources)
        AudioAL_Stop(source);
}

bool SoundHardware::Playing(SoundBufferRecord* record) {
    if (record == nullptr) return false;
    for (uint32_t source : record->sources)
        if (AudioAL_GetSourceState(source) == AudioSourceState::Playing) return true;
    return false;
}

void SoundHardware::SetVolume(SoundBufferRecord* record, float volume, int32_t milliseconds) {
    int32_t frames = Audio_FadeFrames(milliseconds);
    if (record == nullptr) {
        g_musicStep = (volume - g_musicVolume) / static_cast<float>(frames);
        g_musicFrames = frames;
        return;
    }
    record->step = (volume - record->gain) / static_cast<float>(frames);
    record->frames = frames;
}

// A song already set is stopped before the new one starts at the current music volume.
void SoundHardware::PlayMP3(const char* name, bool loop) {
    if (name == nullptr) name = "";
    if (!g_music.empty()) Mp3_Stop();
    g_music = name;
    Mp3_Play(name, loop, g_musicVolume);
}

// Plays an MP3 of the same base name: tune.mid and tune.midi both become tune.mp3. A name with
// another ending is passed on unchanged.
void SoundHardware::PlayMIDI(const char* name, bool loop) {
    std::string mp3 = name != nullptr ? name : "";
    if (EndsWith(mp3, ".midi"))
        mp3.replace(mp3.size() - 5, 5, ".mp3");
    else if (EndsWith(mp3, ".mid"))
        mp3.replace(mp3.size() - 4, 4, ".mp3");
    PlayMP3(mp3.c_str(), loop);
}

void SoundHardware::StopMusic() {
    g_music.clear();
    Mp3_Stop();
}

bool SoundHardware::PlayingMP3() {
    return Mp3_IsPlaying();
}

// Moves each running fade on by one frame, so fades advance only as often as this is called.
void SoundHardware::Tick() {
    if (Off() || !m_started) return;
    Audio_CheckError("SoundHardware::Tick");
    for (int32_t i = 0; i < Sound_SlotCount(); ++i) {
        const SoundSlot* slot = Sound_GetSlot(i);
        SoundBufferRecord* record = slot->record;
        if (!slot->inUse || record == nullptr || record->frames <= 0) continue;
        float gain = record->gain + record->step;
        // The clamp holds the stored gain between 0 and 1, so a fade towards 2.0 stops rising at
        // 1.0 while its frames run out.
        if (gain < 0.0f) gain = 0.0f;
        if (gain > 1.0f) gain = 1.0f;
        record->gain = gain;
        --record->frames;
        // Only playing sources are updated here; an idle one receives the stored gain on its next
        // Play.
        for (uint32_t source : record->sources)
            if (AudioAL_GetSourceState(source) == AudioSourceState::Playing)
                AudioAL_SourceF(source, AudioParam::Gain, gain * masterVolume);
    }
    if (g_musicFrames >= 1) {
        --g_musicFrames;
        g_musicVolume += g_musicStep;
        Mp3_SetVolume(g_musicVolume);
    }
}

// Resets the bookkeeping only and sends nothing to the player; StopMusic is what ends a song.
void OldSound_ResetMusic() {
    g_music.clear();
    g_musicVolume = 1.0f;
    g_musicStep = 0.0f;
    g_musicFrames = 0;
}
