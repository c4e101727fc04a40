/*
 * Answers the sound_* script functions by picking between the newer engine and the older layer's
 * function table. Existence and names come from whichever system is in use; kind and preload are
 * looked up in the older layer in both cases. The functions that change sounds do nothing under
 * the newer engine. Every call into the older layer goes through g_layer and tests the member for
 * null first, so the builtins also work before a layer is installed.
 */
#include "audio/sound_resource_builtins.h"

#include "audio/audio_engine.h"
#include "builtins/builtin_table.h"
#include "runner/game_options.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// Starts with null members; Sound_SetOldLayer replaces the whole struct, so a member the new layer
// leaves null does not keep its earlier function.
OldSoundLayer g_layer;

bool NewAudio() {
    return Options.newAudioEngine;
}

void Real(RValue& result, double value) {
    RValue_SetReal(&result, value);
}

BUILTIN_ROUTINE(F_SoundExists) {
    const int32_t index = QVGI32(args, 0);
    Real(result, (NewAudio() ? Audio_Exists(index) : Sound_Exists(index)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_SoundGetName) {
    const int32_t index = QVGI32(args, 0);
    RValue_SetString(&result, NewAudio() ? Audio_GetName(index) : Sound_GetName(index));
}

// The kind is -1 when the older layer has no record at the index, which keeps a missing sound
// apart from a real kind of 0.
BUILTIN_ROUTINE(F_SoundGetKind) {
    const CSound* sound = Sound_Get(QVGI32(args, 0));
    Real(result, sound != nullptr ? sound->kind : -1);
}

BUILTIN_ROUTINE(F_SoundGetPreload) {
    const CSound* sound = Sound_Get(QVGI32(args, 0));
    Real(result, sound != nullptr && sound->preload ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_SoundDiscard) {
    if (NewAudio()) return;
    CSound* sound = Sound_Get(QVGI32(args, 0));
    if (sound != nullptr && g_layer.discard != nullptr) g_layer.discard(sound);
}

BUILTIN_ROUTINE(F_SoundRestore) {
    if (NewAudio()) return;
    CSound* sound = Sound_Get(QVGI32(args, 0));
    if (sound != nullptr && g_layer.restore != nullptr) g_layer.restore(sound);
}

// Under the newer engine this returns before the result is written, so the script sees whatever
// the caller put there. Otherwise a missing file name or a layer without add gives -1.
BUILTIN_ROUTINE(F_SoundAdd) {
    if (NewAudio()) return;
    const char* fileName = QVGS(args, 0);
    const int32_t kind = QVGI32(args, 1);
    const bool preload = QVGB(args, 2);
    int32_t index = -1;
    if (fileName != nullptr && g_layer.add != nullptr) index = g_layer.add(fileName, kind, preload);
    Real(result, index);
}

BUILTIN_ROUTINE(F_SoundReplace) {
    if (NewAudio()) return;
    const int32_t index = QVGI32(args, 0);
    const char* fileName = QVGS(args, 1);
    const int32_t kind = QVGI32(args, 2);
    const bool preload = QVGB(args, 3);
    bool done = false;
    // The index must name an existing record; replace does not create one, and the result is then
    // 0.
    if (Sound_Get(index) != nullptr && fileName != nullptr && g_layer.replace != nullptr)
        done = g_layer.replace(index, fileName, kind, preload);
    Real(result, done ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_SoundDelete) {
    if (NewAudio()) return;
    const int32_t index = QVGI32(args, 0);
    bool done = false;
    if (Sound_Get(index) == nullptr)
        ScriptHost()->Runner_ReportError("Trying to delete non-existing sound.", false);
    else if (g_layer.remove != nullptr)
        done = g_layer.remove(index);
    Real(result, done ? 1.0 : 0.0);
}

// The last number is the argument count and has to match the highest index the routine reads plus
// one: sound_replace reads 0 to 3, so 4. Two names share F_SoundGetName.
const BuiltinTableEntry kSoundResourceFunctions[] = {
    {"sound_exists", F_SoundExists, 1},          {"sound_get_name", F_SoundGetName, 1},
    {"sound_name", F_SoundGetName, 1},           {"sound_get_kind", F_SoundGetKind, 1},
    {"sound_get_preload", F_SoundGetPreload, 1}, {"sound_discard", F_SoundDiscard, 1},
    {"sound_restore", F_SoundRestore, 1},        {"sound_add", F_SoundAdd, 3},
    {"sound_replace", F_SoundReplace, 4},        {"sound_delete", F_SoundDelete, 1},
};

}  // namespace

OldSoundLayer Sound_SetOldLayer(const OldSoundLayer& layer) {
    OldSoundLayer previous = g_layer;
    g_layer = layer;
    return previous;
}

CSound* Sound_Get(int32_t index) {
    return g_layer.get != nullptr ? g_layer.get(index) : nullptr;
}

// A layer without its own test counts a sound as existing when get finds a record.
bool Sound_Exists(int32_t index) {
    return g_layer.exists != nullptr ? g_layer.exists(index) : Sound_Get(index) != nullptr;
}

const char* Sound_GetName(int32_t index) {
    const char* name = g_layer.getName != nullptr ? g_layer.getName(index) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

void Sound_RegisterResourceFunctions() {
    Builtin_RegisterTable(kSoundResourceFunctions);
}
