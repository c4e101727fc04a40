/*
 * Gives each sound file opened as a stream a slot in a table and an id of AUDIO_STREAM_BASE plus
 * that slot. Audio_CreateStream only finds the file and fills in a record; it reads no audio.
 * Audio_DestroyStream stops the voices and moves the record to a second list, where it stays until
 * Stream_FreeAll, which must wait for the streaming threads to end. The engine reaches the table
 * through the installed hooks.
 */
#include "audio/audio_stream.h"

#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "core/load_save.h"

namespace {

std::vector<CSoundAsset*> g_table;
// Destroyed records. A streaming thread may be opening the file of a stream
// at the moment it is destroyed, so the record outlives its slot until the
// threads have ended.
std::vector<CSoundAsset*> g_retired;

constexpr size_t kPathSize = 2048;

char* CopyText(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = new char[n];
    memcpy(copy, text, n);
    return copy;
}

// Returns the first empty slot, or -1 at the limit. The slot stays null until the caller fills it,
// so a second call before that would return the same one.
int TakeSlot() {
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] == nullptr) return static_cast<int>(i);
    if (g_table.size() >= static_cast<size_t>(AUDIO_MAX_STREAMS)) return -1;
    g_table.push_back(nullptr);
    return static_cast<int>(g_table.size() - 1);
}

int StreamCount() {
    return Stream_TableSize();
}

}  // namespace

int32_t Audio_CreateStream(const char* fileName) {
    if (fileName == nullptr) fileName = "";
    char path[kPathSize] = {0};
    bool found = false;
    if (LoadSave_SaveFileExists(fileName))
        found = LoadSave_ResolveWritePath(path, sizeof path, fileName);
    else if (LoadSave_BundleFileExists(fileName))
        found = LoadSave_ResolveReadPath(path, sizeof path, fileName);
    // A file that exists but whose path cannot be resolved fails here as well.
    if (!found || path[0] == '\0') {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", fileName);
        return -1;
    }
    int slot = TakeSlot();
    if (slot < 0) {
        DebugConsole->Output("audio_create_stream : too many streams\n");
        return -1;
    }
    auto* sound = new CSoundAsset();
    sound->alBuffer = 0;
    sound->channels = 1;
    sound->length = 0.0f;
    sound->streamed = true;
    sound->compressed = true;
    // Each field gets its own copy, since path ends with this call.
    sound->fileName = CopyText(path);
    sound->resolvedPath = CopyText(path);
    // Group 0 always counts as loaded, so a stream never waits for a group file.
    sound->group = 0;
    g_table[static_cast<size_t>(slot)] = sound;
    int32_t id = AUDIO_STREAM_BASE + slot;
    DebugConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id) {
    if (id < AUDIO_STREAM_BASE || id >= AUDIO_VOICE_BASE) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    size_t k = static_cast<size_t>(id - AUDIO_STREAM_BASE);
    if (k >= g_table.size() || g_table[k] == nullptr) return -1;
    std::vector<CAudioVoice*> voices;
    // The voices are gathered first because stopping them may change the list being walked.
    for (CAudioVoice* v : Audio_Voices())
        if (v->active && v->soundId == id) voices.push_back(v);
    for (CAudioVoice* v : voices) {
        Audio_StopVoice(v, true);
        // The stopped voice's channel is released at its next tick; it must
        // not find this id in a later stream of the same slot.
        v->soundId = -1;
    }
    g_retired.push_back(g_table[k]);
    g_table[k] = nullptr;
    return 1;
}

CSoundAsset* Stream_At(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_table.size()) return nullptr;
    return g_table[static_cast<size_t>(index)];
}

// Counts empty slots too, so Stream_At may return null below this number.
int Stream_TableSize() {
    return static_cast<int>(g_table.size());
}

void Stream_FreeAll() {
    for (CSoundAsset* s : g_table)
        Audio_FreeSoundAsset(s);
    for (CSoundAsset* s : g_retired)
        Audio_FreeSoundAsset(s);
    g_table.clear();
    g_retired.clear();
}

void Stream_InstallHooks() {
    AudioEngineHooks h = Audio_Hooks();
    h.streamSound = Stream_At;
    h.streamCount = StreamCount;
    Audio_SetHooks(h);
}
