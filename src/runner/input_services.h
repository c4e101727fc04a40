// Connects the input layer's parts that live beside it: recording and
// playback, gamepads, virtual buttons, synthetic keys and saved games.
#pragma once

// Called once by Runner_InstallServices.
void Input_InstallServices();
