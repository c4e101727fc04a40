// The interaction family of builtins: message boxes, questions and text input
// (modal and asynchronous), file-name dialogs, the highscore table's script
// side, keyboard and mouse queries, and older builtins (splash screens,
// custom message styles, menus, colour and folder pickers) that are accepted
// and answered without showing anything. Also the families that only answer
// "not supported": Windows 8 features and push notifications.
#pragma once

#include <cstdint>

#include "script/builtin_registry.h"

// What the family reaches beside itself; each member may be null (the
// builtin then does nothing beyond its result).
struct InteractionHooks {
    // The highscore table: places 1 to 10.
    void (*scoreClear)() = nullptr;
    void (*scoreAdd)(const char* name, int32_t value) = nullptr;
    int32_t (*scoreGetValue)(int32_t place) = nullptr;
    const char* (*scoreGetName)(int32_t place) = nullptr;
    void (*scoreShow)() = nullptr;
    // The name shown for empty places.
    void (*scoreSetDefaultName)(const char* name) = nullptr;
    // Text in the current font, colour, alpha and alignment.
    void (*drawText)(float x, float y, const char* text, int32_t separation, int32_t width) = nullptr;
    float (*textWidth)(const char* text) = nullptr;
    // The debugger's background poll around modal dialogs.
    bool (*debugIsConnected)() = nullptr;
    void (*debugStartBackgroundPoll)() = nullptr;
    void (*debugStopBackgroundPoll)() = nullptr;
    // The file dialogs: the chosen path (UTF-8), null when cancelled. Null
    // members use the dialog driver's file picker.
    const char* (*getOpenFilename)(const char* filter, const char* name, const char* folder,
                                   const char* caption) = nullptr;
    const char* (*getSaveFilename)(const char* filter, const char* name, const char* folder,
                                   const char* caption) = nullptr;
};
InteractionHooks Interaction_SetHooks(const InteractionHooks& hooks);

// The routines of the input layer that this family registers under its own
// names; a null member registers a routine that leaves the result alone.
struct InteractionInputRoutines {
    TRoutine keyboardGetNumlock = nullptr;
    TRoutine keyboardSetNumlock = nullptr;
    TRoutine keyboardKeyPress = nullptr;
    TRoutine keyboardKeyRelease = nullptr;
    TRoutine keyboardCheckDirect = nullptr;
    TRoutine mouseCheckButton = nullptr;
    TRoutine mouseCheckButtonPressed = nullptr;
    TRoutine mouseCheckButtonReleased = nullptr;
    TRoutine joystickExists = nullptr;
    TRoutine joystickDirection = nullptr;
    TRoutine joystickName = nullptr;
    TRoutine joystickAxes = nullptr;
    TRoutine joystickButtons = nullptr;
    TRoutine joystickHasPov = nullptr;
    TRoutine joystickCheckButton = nullptr;
    TRoutine joystickXpos = nullptr;
    TRoutine joystickYpos = nullptr;
    TRoutine joystickZpos = nullptr;
    TRoutine joystickRpos = nullptr;
    TRoutine joystickUpos = nullptr;
    TRoutine joystickVpos = nullptr;
    TRoutine joystickPov = nullptr;
    TRoutine keyboardWait = nullptr;
    TRoutine mouseWait = nullptr;
};
void Interaction_SetInputRoutines(const InteractionInputRoutines& routines);
const InteractionInputRoutines& Interaction_InputRoutines();

// Makes the dialog caption (a copy of the game's display name), then
// registers the family's 103 names in their fixed order.
void Interaction_RegisterFunctions();
// The caption every dialog of the family gets.
const char* Interaction_DialogCaption();
// The 33 Windows 8 names, all answering 0 with a log line.
void Win8_RegisterFunctions();
// The four push-notification names.
void PushNotification_RegisterFunctions();
// The platform's asynchronous work of each step: nothing on this platform.
void Interaction_PlatformPoll();

// Connects the family, the dialogs and the message box to the runner: the
// registration hooks of InitTSLFunctions, the message box of start-up
// failures, the asynchronous phase's platform poll and callback drain, and
// the dialogs' message pump. The executable calls it before Runner_Main.
void Interaction_Install();

// draw_highscore's table: the ten places' names at x1 and values ending at
// x2, rows from y1 in steps of a tenth of the height.
void Interaction_DrawHighscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The message text of a value: its display text with '#' turned into a line
// break and "\#" into '#'. A memory-manager block the caller frees.
char* Interaction_MessageText(RValue* value);
