// Connects shaders, vertex formats and vertex buffers to the runner: their
// builtin families, the SHDR reader, the release-mode switch, the free-all
// and game-end steps and the device's callouts. The executable calls it
// before Runner_Main.
#pragma once

void Shaders_InstallHooks();
