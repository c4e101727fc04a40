/*
 * Keeps the table of audio groups and takes those above 0 through unloaded, loading, loaded and
 * unloading. AudioGroup_CreateTable makes the groups and AudioGroup_AssignSounds lists their
 * sounds; both must run before AudioGroup_BeginLoad, which refuses a group without sounds.
 * BeginLoad reads and checks the group's file, then starts a thread that prepares copies of the
 * sound records. AudioGroup_PollLoads completes both directions: it applies the copies once the
 * thread has ended, and frees an unloading group's data once nothing plays from it.
 */
#include "audio/audio_group.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/sync_group.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "platform/audio/audio_device.h"
#include "runner/async_request.h"

namespace {

// Indexed by group number. The count drops to 0 with the table, so InTable turns down every number
// while no table exists.
CAudioGroup** g_groups = nullptr;
int g_groupCount = 0;

// Reads a little-endian value byte by byte, so p needs no alignment: 10 01 00 00 in hex gives 16 +
// 256 = 272.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

const char* StateName(int state) {
    switch (state) {
        case AUDIO_GROUP_UNLOADED:
            return "Unloaded";
        case AUDIO_GROUP_LOADING:
            return "Loading...";
        case AUDIO_GROUP_LOADED:
            return "Loaded";
        default:
            return "Unloading...";
    }
}

void SetState(CAudioGroup* g, int state) {
    g->state = state;
    DebugConsole->Output("Audio group %d -> %s\n", g->index, StateName(state));
}

bool InTable(int group) {
    return group >= 0 && group < g_groupCount && g_groups[group] != nullptr;
}

// Goes by the record's own group field, so it needs no table; an id without a sound belongs to no
// group.
bool BelongsTo(int32_t soundId, int group) {
    CSoundAsset* s = Audio_GetSound(soundId);
    return s != nullptr && s->group == group;
}

// Runs on the loader thread and touches only the scratch records and the two counters. It leaves
// the state alone: the poll sees that the thread has ended and makes the change.
int LoadThread(CThread* thread) {
    auto* g = static_cast<CAudioGroup*>(thread->GetData());
    for (CSoundAsset& scratch : g->prepared) {
        Audio_PrepareSound(&scratch, g->index);
        thread->GetMutex()->Lock();
        ++g->loadedCount;
        // Whole percent, rounded down: three sounds give 33, 66 and 100. The lock pairs with the
        // one in AudioGroup_GetProgress.
        g->progress = g->soundCount > 0 ? g->loadedCount * 100 / g->soundCount : 100;
        thread->GetMutex()->Unlock();
    }
    return 0;
}

bool GroupHasVoices(int group) {
    for (CAudioVoice* v : Audio_Voices()) {
        if (v->active && BelongsTo(v->soundId, group)) return true;
    }
    return false;
}

// The join comes first because the loader still uses the group and its scratch records. Only the
// array of sound pointers is deleted here, not the records it points to.
void FreeGroup(CAudioGroup* g) {
    if (g->loader != nullptr) {
        g->loader->Join();
        delete g->loader;
    }
    delete[] g->sounds;
    if (g->fileImage != nullptr) MemoryManager_Free(g->fileImage);
    delete[] g->name;
    delete g;
}

}  // namespace

// Checks each count and offset before it is used to read. The sizes are compared by subtraction
// from a value already known to be large enough, so a huge number in the file cannot wrap round
// and pass.
bool AudioGroup_CheckFile(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < 16) return false;
    if (ReadU32(bytes + 8) != 0x4F445541u) return false;
    uint32_t length = ReadU32(bytes + 12);
    if (length == 0 || length > size - 16 || length < 4) return false;
    const uint8_t* chunk = bytes + 16;
    uint32_t count = ReadU32(chunk);
    // The chunk holds the count and then 4 bytes per offset, so a length of 12 allows at most (12
    // - 4) / 4 = 2 entries.
    if (count > (length - 4) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = ReadU32(chunk + 4 + 4 * static_cast<size_t>(i));
        // An offset of 0 marks an entry without data and is accepted.
        if (offset == 0) continue;
        // Offsets count from the start of the file, not of the chunk. Four bytes must remain for
        // the entry's own length, and that many bytes must follow it.
        if (offset > size || size - offset < 4) return false;
        if (ReadU32(bytes + offset) > size - offset - 4) return false;
    }
    return true;
}

CAudioGroup* AudioGroup_Get(int group) {
    return InTable(group) ? g_groups[group] : nullptr;
}

// Replaces any earlier table, joining its loaders on the way. The new groups have no sounds until
// AudioGroup_AssignSounds runs.
void AudioGroup_CreateTable() {
    AudioGroup_DestroyTable();
    int n = AudioGroup_Count();
    if (n <= 0) return;
    g_groups = new CAudioGroup*[static_cast<size_t>(n)];
    g_groupCount = n;
    for (int i = 0; i < n; ++i) {
        auto* g = new CAudioGroup();
        g->index = i;
        const char* name = AudioGroup_GetName(i);
        // A missing name is stored as an empty string, so the name of a group in the table is
        // never null.
        size_t len = name != nullptr ? strlen(name) : 0;
        g->name = new char[len + 1];
        if (len > 0) memcpy(g->name, name, len);
        g->name[len] = 0;
        g_groups[i] = g;
    }
}

// Works in two passes over the sound table: the first counts each group's sounds to size its
// array, the second fills it. Zeroing the counts first lets it run again.
void AudioGroup_AssignSounds() {
    if (g_groupCount == 0) return;
    for (int i = 0; i < g_groupCount; ++i) {
        g_groups[i]->soundCount = 0;
        g_groups[i]->listedCount = 0;
    }
    int n = Audio_SoundTableSize();
    for (int i = 0; i < n; ++i) {
        CSoundAsset* s = Audio_SoundAt(i);
        if (s != nullptr && InTable(s->group)) ++g_groups[s->group]->soundCount;
    }
    for (int i = 0; i < g_groupCount; ++i) {
        CAudioGroup* g = g_groups[i];
        delete[] g->sounds;
        g->sounds = g->soundCount > 0 ? new CSoundAsset*[static_cast<size_t>(g->soundCount)] : nullptr;
    }
    for (int i = 0; i < n; ++i) {
        CSoundAsset* s = Audio_SoundAt(i);
        if (s == nullptr || !InTable(s->group)) continue;
        CAudioGroup* g = g_groups[s->group];
        // listedCount is the next free place while filling and ends equal to soundCount. The order
        // stays that of the sound table, and the loader's copies rely on it.
        g->sounds[g->listedCount++] = s;
    }
}

// Returns true once the loader is running, not when the sounds are ready. Group 0 and a group in
// any state but unloaded are refused, so one that is still unloading must first be finished by the
// poll.
bool AudioGroup_BeginLoad(int group) {
    if (group == 0 || !InTable(group)) return false;
    CAudioGroup* g = g_groups[group];
    if (g->soundCount <= 0 || g->state != AUDIO_GROUP_UNLOADED) return false;
    char name[128];
    snprintf(name, sizeof name, "audiogroup%d.dat", group);
    int64_t size = 0;
    auto* bytes = static_cast<uint8_t*>(LoadSave_ReadBundleFile(name, &size));
    if (bytes == nullptr) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    if (size < 0 || !AudioGroup_CheckFile(bytes, static_cast<size_t>(size))) {
        DebugConsole->Output("Format error loading %s\n", name);
        MemoryManager_Free(bytes);
        return false;
    }
    // From here the group owns the bytes. They stay in memory while it is loaded, because sounds
    // are still decoded from them.
    g->fileImage = bytes;
    g->fileSize = static_cast<size_t>(size);
    SetState(g, AUDIO_GROUP_LOADING);
    g->loadedCount = 0;
    g->progress = 0;
    Audio_WAVs(bytes + 16, ReadU32(bytes + 12), bytes, g->fileSize, group);
    // The loader works on copies, so the main thread may read and change the
    // records (gains, queries) while it runs.
    g->prepared.clear();
    for (int i = 0; i < g->listedCount; ++i) {
        // Copied after Audio_WAVs, so the copies include whatever that call set in the records.
        // Copy k belongs to sounds[k].
        CSoundAsset copy = *g->sounds[i];
        copy.alBuffer = 0;
        g->prepared.push_back(copy);
    }
    if (g->loader == nullptr) g->loader = new CThread();
    // The thread object is kept from one load to the next, so an earlier run is joined before it
    // starts again.
    g->loader->Join();
    if (!g->loader->Start(LoadThread, g)) {
        DebugConsole->Output("Error %d creating audio group loader\n", g->loader->GetLastError());
        // Undoes the load: the records must not keep entries into the file image that is about to
        // be freed.
        for (int i = 0; i < g->listedCount; ++i)
            g->sounds[i]->dataEntry = nullptr;
        g->prepared.clear();
        MemoryManager_Free(g->fileImage);
        g->fileImage = nullptr;
        SetState(g, AUDIO_GROUP_UNLOADED);
        return false;
    }
    return true;
}

// Only marks the group and stops its voices. The memory is freed by a later poll, but the group
// stops counting as loaded at once.
bool AudioGroup_Unload(int group) {
    if (group == 0 || !InTable(group)) return false;
    CAudioGroup* g = g_groups[group];
    if (g->state != AUDIO_GROUP_LOADED) return false;
    SetState(g, AUDIO_GROUP_UNLOADING);
    Audio_StopGroup(group);
    return true;
}

bool AudioGroup_IsLoadedState(int group) {
    if (group == 0) return true;
    return InTable(group) && g_groups[group]->state == AUDIO_GROUP_LOADED;
}

// Can reach 100 while the group is still loading, since the state changes only at the next poll.
// An unloading group reports 0.
double AudioGroup_GetProgress(int group) {
    if (group == 0) return 100.0;
    if (!InTable(group)) return 0.0;
    CAudioGroup* g = g_groups[group];
    if (g->state == AUDIO_GROUP_LOADED) return 100.0;
    if (g->state != AUDIO_GROUP_LOADING || g->loader == nullptr) return 0.0;
    g->loader->GetMutex()->Lock();
    int progress = g->progress;
    g->loader->GetMutex()->Unlock();
    return progress;
}

// Starts at 1 because group 0 has no file of its own. A group that is not ready is passed over and
// tried again at the next call.
void AudioGroup_PollLoads() {
    for (int i = 1; i < g_groupCount; ++i) {
        CAudioGroup* g = g_groups[i];
        if (g == nullptr) continue;
        if (g->state == AUDIO_GROUP_UNLOADING) {
            if (GroupHasVoices(i)) continue;
            // Sync slots decode from the file without holding voices.
            if (!SyncGroup_ReleaseGroupSounds(i)) continue;
            for (int k = 0; k < g->listedCount; ++k) {
                CSoundAsset* s = g->sounds[k];
                // The buffer and the pointers are cleared in every record before the image goes,
                // so no record is left pointing into freed memory.
                if (s->alBuffer > 0) AudioAL_DeleteBuffer(static_cast<uint32_t>(s->alBuffer));
                s->alBuffer = -1;
                s->dataEntry = nullptr;
                s->compressedData = nullptr;
                s->compressedSize = 0;
                s->length = -1.0f;
                s->sampleRate = 0;
                s->totalFrames = 0;
            }
            if (g->fileImage != nullptr) MemoryManager_Free(g->fileImage);
            g->fileImage = nullptr;
            g->fileSize = 0;
            if (g->state != AUDIO_GROUP_UNLOADED) SetState(g, AUDIO_GROUP_UNLOADED);
        } else if (g->state == AUDIO_GROUP_LOADING) {
            if (g->loader == nullptr || g->loader->IsRunning()) continue;
            g->loader->Join();
            for (size_t k = 0; k < g->prepared.size() && k < static_cast<size_t>(g->listedCount); ++k) {
                CSoundAsset* s = g->sounds[k];
                const CSoundAsset& p = g->prepared[k];
                // Only what the loader made is copied back, so a gain changed during the load is
                // kept.
                s->alBuffer = p.alBuffer;
                s->compressedData = p.compressedData;
                s->compressedSize = p.compressedSize;
            }
            g->prepared.clear();
            SetState(g, AUDIO_GROUP_LOADED);
            int32_t map =
                DS_CreateMapFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", static_cast<double>(i), nullptr);
            // Posted after the state change, so a game that asks on receiving the event finds the
            // group loaded.
            Async_PostEvent(map, AUDIO_GROUP_EVENT);
        }
    }
}

void Audio_StopGroup(int group) {
    if (Audio_IsDisabled()) return;
    for (CAudioVoice* v : Audio_Voices()) {
        if (v->active && BelongsTo(v->soundId, group)) Audio_StopVoice(v, false);
    }
}

// Walks the whole sound table rather than the group's list, so it also works for group 0 and
// without a group table.
void Audio_SetGroupGain(int group, float gain, int32_t milliseconds) {
    int n = Audio_SoundTableSize();
    for (int i = 0; i < n; ++i) {
        CSoundAsset* s = Audio_SoundAt(i);
        if (s != nullptr && s->group == group) Audio_SetSoundGain(i, gain, milliseconds);
    }
}

void AudioGroup_DestroyTable() {
    for (int i = 0; i < g_groupCount; ++i)
        FreeGroup(g_groups[i]);
    delete[] g_groups;
    g_groups = nullptr;
    g_groupCount = 0;
}

void AudioGroup_InstallHooks() {
    // Starts from the hooks already set and replaces two, so those filled in elsewhere survive.
    AudioEngineHooks h = Audio_Hooks();
    h.groupLoaded = AudioGroup_IsLoadedState;
    h.pollGroupLoads = AudioGroup_PollLoads;
    Audio_SetHooks(h);
}
