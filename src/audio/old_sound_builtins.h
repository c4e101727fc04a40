// The sound_* builtins of the older sound layer. Each returns at once with
// the new audio engine or with audio disabled, leaving its result.
#pragma once

#include "builtins/builtin_table.h"

BUILTIN_ROUTINE(F_SoundPlay);
BUILTIN_ROUTINE(F_SoundLoop);
BUILTIN_ROUTINE(F_SoundStop);
BUILTIN_ROUTINE(F_SoundStopAll);
BUILTIN_ROUTINE(F_SoundIsPlaying);
BUILTIN_ROUTINE(F_SoundVolume);
BUILTIN_ROUTINE(F_SoundFade);
BUILTIN_ROUTINE(F_SoundPan);
BUILTIN_ROUTINE(F_SoundBackgroundTempo);
BUILTIN_ROUTINE(F_SoundGlobalVolume);
BUILTIN_ROUTINE(F_SoundSetSearchDirectory);
// The effect and 3-D rows: the sound is prepared and nothing more.
BUILTIN_ROUTINE(F_SoundPrepareOnly);
