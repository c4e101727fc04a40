// The composition root: every library reaches the ones above it only through
// hooks, and this is where all of them are filled, once, before the runner
// starts. main (and the embedded game's main) call Wiring_ConnectAll; the hook
// test calls it too and fails on any hook it leaves empty.
#pragma once

// Connects every subsystem, in the order their installers expect.
void Wiring_ConnectAll();
