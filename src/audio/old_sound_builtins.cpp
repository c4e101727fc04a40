/*
 * Script entry points that look a sound up by its index argument, prepare it if needed and pass
 * the work to the older layer's backends. Volume changes go through Sound_SetVolume, which starts
 * a fade that the hardware's ticks carry out.
 */
#include "audio/old_sound_builtins.h"

#include "audio/audio_engine.h"
#include "audio/old_sound.h"
#include "audio/sound_hardware.h"
#include "script/value_getters.h"

namespace {

bool Off() {
    return Audio_IsDisabled() || Audio_NewSystem();
}

// The named sound, or null after "Sound does not exist." when report is set.
CSound* Named(RValue* args, bool report) {
    CSound* sound = OldSound_Get(QVGI32(args, 0));
    if (sound == nullptr && report) Builtin_ReportError("Sound does not exist.");
    return sound;
}

// Playing moves the volume back to the sound's own, since a fade changes the hardware gain but not
// sound->volume. The slot is fetched first because GetSoundId may have to load the sound.
void Play(RValue* args, bool loop) {
    CSound* sound = Named(args, true);
    if (sound == nullptr) return;
    int32_t slot = sound->GetSoundId();
    Sound_Play(sound->fileName.c_str(), slot, loop);
    Sound_SetVolume(slot, sound->volume, 1);
}

}  // namespace

BUILTIN_ROUTINE(F_SoundPlay) {
    if (!Off()) Play(args, false);
}

BUILTIN_ROUTINE(F_SoundLoop) {
    if (!Off()) Play(args, true);
}

BUILTIN_ROUTINE(F_SoundStop) {
    if (Off()) return;
    CSound* sound = Named(args, true);
    if (sound != nullptr) Sound_Stop(sound->fileName.c_str(), sound->GetSoundId());
}

BUILTIN_ROUTINE(F_SoundStopAll) {
    if (!Off()) Sound_StopAll();
}

// A missing sound gives 0 without an error message, unlike the play and stop routines.
BUILTIN_ROUTINE(F_SoundIsPlaying) {
    if (Off()) return;
    CSound* sound = Named(args, false);
    bool playing = sound != nullptr && Sound_IsPlaying(sound->fileName.c_str(), sound->GetSoundId());
    RValue_SetReal(&result, playing ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_SoundVolume) {
    if (Off()) return;
    CSound* sound = Named(args, true);
    if (sound == nullptr) return;
    // Stored in the record so that later plays use it too; F_SoundFade does not store its target.
    sound->volume = QVGR(args, 1);
    Sound_SetVolume(sound->GetSoundId(), sound->volume, 1);
}

BUILTIN_ROUTINE(F_SoundFade) {
    if (Off()) return;
    CSound* sound = Named(args, true);
    if (sound != nullptr) Sound_SetVolume(sound->GetSoundId(), QVGR(args, 1), QVGI32(args, 2));
}

// Reads no pan value; the one effect is that an existing sound gets prepared.
BUILTIN_ROUTINE(F_SoundPan) {
    if (Off()) return;
    CSound* sound = Named(args, false);
    if (sound != nullptr) sound->GetSoundId();
}

BUILTIN_ROUTINE(F_SoundBackgroundTempo) {}

BUILTIN_ROUTINE(F_SoundGlobalVolume) {
    if (Off() || Sound_Hardware() == nullptr) return;
    Sound_Hardware()->SetMasterVolume(static_cast<float>(QVGR(args, 0)));
}

BUILTIN_ROUTINE(F_SoundSetSearchDirectory) {}

BUILTIN_ROUTINE(F_SoundPrepareOnly) {
    if (Off()) return;
    CSound* sound = Named(args, true);
    if (sound != nullptr) sound->GetSoundId();
}
