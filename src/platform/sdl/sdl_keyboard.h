// The keyboard and the pointer as SDL sees them at this moment; keys by
// Windows virtual-key code (the codes games use). SDL's headers stay inside
// this folder.
#pragma once

// Whether Num Lock is on.
bool SdlKeyboard_NumLockOn();
void SdlKeyboard_SetNumLock(bool on);
// Whether the key of that virtual-key code is held now; false for a code
// with no key on this platform.
bool SdlKeyboard_KeyHeld(int virtualKey);
// The mouse pointer in screen coordinates; false while SDL's video is not
// running (no window, no pointer to ask about).
bool SdlMouse_ScreenPosition(int* x, int* y);
