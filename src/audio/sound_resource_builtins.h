// The sound_* builtins of the resource family: fronts over the newer audio
// engine (existence and names, when the game's new-audio flag is set) and the
// older sound layer's table (everything else). The older layer is reached
// through OldSoundLayer, which OldSound_InstallHooks fills; a member left
// null answers "no sound".
#pragma once

#include <cstdint>

#include "audio/old_sound.h"

struct OldSoundLayer {
    // The record at an index, null when none.
    CSound* (*get)(int32_t index) = nullptr;
    bool (*exists)(int32_t index) = nullptr;
    // "<undefined>" when none.
    const char* (*getName)(int32_t index) = nullptr;
    // The new sound's index, -1 when it could not be loaded.
    int32_t (*add)(const char* fileName, int32_t kind, bool preload) = nullptr;
    bool (*replace)(int32_t index, const char* fileName, int32_t kind, bool preload) = nullptr;
    bool (*remove)(int32_t index) = nullptr;
    void (*discard)(CSound* sound) = nullptr;
    void (*restore)(CSound* sound) = nullptr;
};
// Installs the layer; returns the previous one.
OldSoundLayer Sound_SetOldLayer(const OldSoundLayer& layer);

CSound* Sound_Get(int32_t index);
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);

// Registers the sound resource builtins, in their fixed order.
void Sound_RegisterResourceFunctions();
