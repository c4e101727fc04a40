// The cd_* builtins and MCI_command: command strings to the media command
// interpreter. They act whether or not audio is disabled.
#pragma once

#include "builtins/builtin_table.h"

BUILTIN_ROUTINE(F_CdInit);
BUILTIN_ROUTINE(F_CdPresent);
BUILTIN_ROUTINE(F_CdNumber);
BUILTIN_ROUTINE(F_CdPlaying);
BUILTIN_ROUTINE(F_CdPaused);
BUILTIN_ROUTINE(F_CdTrack);
BUILTIN_ROUTINE(F_CdLength);
BUILTIN_ROUTINE(F_CdTrackLength);
BUILTIN_ROUTINE(F_CdPosition);
BUILTIN_ROUTINE(F_CdTrackPosition);
BUILTIN_ROUTINE(F_CdPlay);
BUILTIN_ROUTINE(F_CdStop);
BUILTIN_ROUTINE(F_CdPause);
BUILTIN_ROUTINE(F_CdResume);
BUILTIN_ROUTINE(F_CdSetPosition);
BUILTIN_ROUTINE(F_CdSetTrackPosition);
BUILTIN_ROUTINE(F_CdOpenDoor);
BUILTIN_ROUTINE(F_CdCloseDoor);
BUILTIN_ROUTINE(F_MciCommand);
