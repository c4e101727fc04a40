// The keyboard, mouse and joystick builtins that reach past the step's input
// tables: the keyboard's own state and synthetic key events, mouse tests by
// button constant, the legacy joysticks (SDL joysticks standing in for
// WinMM's), the two waits, and the file-name dialogs. The interaction
// family registers these routines at their places; until it is installed the
// runner registers the family's input names itself (Input_RegisterFunctions).
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int32_t MB_ANY = -1;
constexpr int32_t MB_NONE = 0;

// mb_none: none of buttons 1-3 has the flag on the device; mb_any: one has;
// 1-3: that button; anything else false.
bool IO_DeviceMouseCheck(int32_t button, int32_t device);
bool IO_DeviceMousePressedCheck(int32_t button, int32_t device);
bool IO_DeviceMouseReleasedCheck(int32_t button, int32_t device);

// Synthetic key events (keyboard_key_press and kin) wait like posted window
// messages and reach the window side at the next message pump.
void IO_QueueSyntheticKey(int32_t key, bool down);
void IO_DeliverSyntheticKeys();
int IO_SyntheticKeysPending();
// Forgets queued events and synthetic holds.
void IO_ClearSyntheticKeys();

// The joystick position query of the joystick events: id 0 the first
// joystick, 1 the second. False when it cannot be read.
struct JoystickState;
bool Joystick_State(int id, JoystickState* out);
// The numeric-keypad key code of the first (id other than 2) or second
// joystick's position; 101 when it cannot be read.
int32_t Joystick_Direction(int32_t id);

// The file-name dialogs through the dialog driver: the chosen path (valid
// until the next call) or null when cancelled. Any argument may be null.
const char* Dialog_GetOpenFilename(const char* filter, const char* defaultName, const char* folder,
                                   const char* caption);
const char* Dialog_GetSaveFilename(const char* filter, const char* defaultName, const char* folder,
                                   const char* caption);
// The save dialog's default extension: the text after the first '.' that
// follows the first '|', up to the next separator; empty when there is none.
const char* Dialog_DefaultExtension(const char* filter, char* out, int outSize);

// The interaction family's input names, in the family's order.
void Input_RegisterFunctions();

void F_KeyboardGetNumlock(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KeyboardSetNumlock(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KeyboardKeyPress(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KeyboardKeyRelease(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KeyboardCheckDirect(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MouseCheckButton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MouseCheckButtonPressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MouseCheckButtonReleased(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickDirection(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickAxes(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickButtons(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickHasPov(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickCheckButton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickXpos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickYpos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickZpos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickRpos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickUpos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickVpos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JoystickPov(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KeyboardWait(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MouseWait(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
