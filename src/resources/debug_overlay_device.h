// Connects the debug overlay to the running game: its frame record opens
// and closes with every scene, the step's phases become sections of the
// timing bar, and it reads the window and back-buffer sizes, the running
// room, the mouse, the device's frame counters and the game's name and
// version. Its drawing shares the device state of the other drawing over the
// finished frame. The executable calls it before Runner_Main.
#pragma once

void DebugOverlayDevice_Install();
