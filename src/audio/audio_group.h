// Audio groups beyond group 0: their sounds' data lies in "audiogroup%d.dat"
// in the program's folder until the game loads it. A loader thread prepares
// the group's sounds into the group's own list; the main thread applies the
// list and posts event 72 at the first frame's poll after the loader ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/sound_asset.h"
#include "core/thread.h"

constexpr int AUDIO_GROUP_EVENT = 72;

struct CAudioGroup {
    int32_t state = 0;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t listedCount = 0;
    int32_t loadedCount = 0;
    int32_t progress = 0;
    uint8_t* fileImage = nullptr;
    size_t fileSize = 0;
    char* name = nullptr;
    CThread* loader = nullptr;
    CSoundAsset** sounds = nullptr;
    // What the loader prepared, one scratch record per listed sound: its
    // buffer and compressed data, copied into the real records by the poll.
    std::vector<CSoundAsset> prepared;
};

enum { AUDIO_GROUP_UNLOADED = 0, AUDIO_GROUP_LOADING = 1, AUDIO_GROUP_LOADED = 2, AUDIO_GROUP_UNLOADING = 3 };

// Makes the table from the AGRP names (none without groups).
void AudioGroup_CreateTable();
void AudioGroup_AssignSounds();
bool AudioGroup_BeginLoad(int group);
bool AudioGroup_Unload(int group);
bool AudioGroup_IsLoadedState(int group);
double AudioGroup_GetProgress(int group);
void AudioGroup_PollLoads();
void Audio_StopGroup(int group);
void Audio_SetGroupGain(int group, float gain, int32_t milliseconds);
// Joins every loader, then frees the groups and the table.
void AudioGroup_DestroyTable();
CAudioGroup* AudioGroup_Get(int group);

// The group file's layout: "FORM", a length, "AUDO", its length (above 0),
// then the chunk whose count, offsets and entries all lie inside the file.
bool AudioGroup_CheckFile(const uint8_t* bytes, size_t size);

// Fills the engine's group hooks.
void AudioGroup_InstallHooks();
