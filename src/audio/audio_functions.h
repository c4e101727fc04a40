// The sound and audio builtin family.
#pragma once

// Registers the 135 sound and audio builtins in their fixed order.
void Sound_RegisterFunctions();
