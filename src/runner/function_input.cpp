/*
 * Implements the script functions for keyboard, mouse and joystick input, and the file-name
 * dialogs. A builtin converts its arguments, asks the input tables or the SDL layer, and writes a
 * real or a string into result. Synthetic key events take a longer path: builtins only append them
 * to a queue, and IO_DeliverSyntheticKeys later posts them in order and records which keys they
 * hold down, which keyboard_check_direct then reads. The two waits clear the last key or button
 * first and then pump messages until a new one shows up. Both dialogs share one text buffer, so a
 * returned path lasts only until the next dialog.
 */
#include "runner/function_input.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "core/timing.h"
#include "platform/dialog/dialog_backend.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_keyboard.h"
#include "runner/entry.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/input.h"
#include "runner/window_input.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

namespace {

// The key code queued as a press and a release when a script changes the num-lock state.
constexpr int kNumLock = 144;
// Pause between two polls of the waits: 50000 microseconds is 50 ms, so input is looked at no more
// than 20 times a second.
constexpr int64_t kWaitMicroseconds = 50000;

// One queued press or release. The key is stored unchecked; delivery tests its range before using
// it as an index.
struct SyntheticKey {
    int32_t key;
    bool down;
};
// First in, first out: a press must reach the window side before its release, or the key would end
// up held.
std::deque<SyntheticKey> g_synthetic;
// Keys held through synthetic events, which the keyboard's own state also reports.
uint8_t g_syntheticHeld[IO_KEY_COUNT] = {};

// Backs the pointer that the dialogs return, so it has to outlive the call.
std::string g_dialogResult;

// The old value is released before the number goes in, so a string or array that result referred
// to is let go.
void SetReal(RValue& result, double value) {
    RValue_Release(&result);
    RValue_InitReal(&result, value);
}

// Scripts receive 1.0 or 0.0 as a real, not a value of the boolean kind.
void SetBool(RValue& result, bool value) {
    SetReal(result, value ? 1.0 : 0.0);
}

void SetText(RValue& result, const char* text) {
    RValue_Release(&result);
    RValue_SetString(&result, text);
}

// An argument's number as it stands, without the getters' kind checks.
double Raw(RValue* args, int index) {
    return RValue_ToReal(&args[index]);
}

// Nearest integer, ties to even; out-of-range values give INT32_MIN.
int32_t Nearest(double value) {
    // nearbyint follows the current rounding mode; in the default mode 2.5 gives 2 and 3.5 gives
    // 4.
    const double rounded = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails every comparison, lands here too.
    // Casting such a value to int32_t would be undefined.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// Drops the fraction towards zero, so 65.9 gives 65 where Nearest gives 66. NaN and out-of-range
// values give INT32_MIN here as well.
int32_t Truncated(double value) {
    const double t = std::trunc(value);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(t);
}

// Joystick id 2 is the second device, any other the first.
int DeviceOf(int32_t id) {
    return id == 2 ? 1 : 0;
}

// The id is rounded first, so 1.6 selects the second device. Callers zero their struct beforehand
// and use it only when this returns true.
bool Position(RValue* args, SdlJoystickPosition* out) {
    return SdlJoystick_Position(DeviceOf(Nearest(Raw(args, 0))), out);
}

bool Caps(RValue* args, SdlJoystickCaps* out) {
    return SdlJoystick_Caps(DeviceOf(Nearest(Raw(args, 0))), out);
}

// The axis is a member pointer fixed at compile time, which lets one body serve all six axis
// builtins. An unreadable joystick answers 0, the same as a centred axis.
template <uint32_t SdlJoystickPosition::*Axis>
void JoystickAxis(RValue& result, RValue* args) {
    SdlJoystickPosition p{};
    if (!Position(args, &p)) {
        SetReal(result, 0.0);
        return;
    }
    // Maps the raw position to about -1 to 1: raw 0 gives -1, 32767 gives 0, and 65535 gives
    // slightly more than 1.
    SetReal(result, static_cast<double>(static_cast<float>(p.*Axis) / 32767.0f - 1.0f));
}

// Shared by the down, pressed and released tests. The test is called with the button first and the
// device second, the reverse of the order used by the platform mouse source.
template <typename Test>
bool MouseCheck(int32_t button, int32_t device, Test test) {
    switch (button) {
        case MB_NONE:
            return !test(1, device) && !test(2, device) && !test(3, device);
        case MB_ANY:
            return test(1, device) || test(2, device) || test(3, device);
        case 1:
        case 2:
        case 3:
            return test(button, device);
        default:
            return false;
    }
}

// A wait may go on only while the game runs and something can still end it: a window that delivers
// messages, or a synthetic key in the queue.
bool WaitPossible() {
    return Run_IsRunning() && (Runner_HasWindowPump() || !g_synthetic.empty());
}

// Fills one request for either dialog, runs it through the backend and keeps the chosen path in
// g_dialogResult. Cancelling returns null.
const char* RunFileDialog(bool save, const char* filter, const char* defaultName, const char* folder,
                          const char* caption) {
    g_dialogResult.assign(defaultName != nullptr ? defaultName : "");
    char cwd[4096];
    // The working directory is remembered so that a change made while the dialog is open does not
    // outlast it; relative paths elsewhere depend on it. If it cannot be read, nothing is
    // restored.
    const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    char extension[260];
    FileDialogRequest request;
    request.save = save;
    // A null filter or default name becomes empty text, while folder and caption are passed on as
    // given, null included.
    request.filter = filter != nullptr ? filter : "";
    request.defaultName = defaultName != nullptr ? defaultName : "";
    request.initialFolder = folder;
    request.title = caption;
    if (save) {
        // Only saving needs an extension to add to a typed name. When the filter yields none, the
        // request's field keeps its default.
        Dialog_DefaultExtension(request.filter, extension, sizeof extension);
        if (extension[0] != '\0') request.defaultExtension = extension;
    }
    std::string chosen;
    const bool ok = Dialog_GetBackend()->ChooseFile(request, &chosen);
    if (haveCwd && ::chdir(cwd) != 0) {
        // The folder went away while the dialog was open; nothing to restore.
    }
    if (!ok) return nullptr;
    g_dialogResult = chosen;
    return g_dialogResult.c_str();
}

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args);

// One body for the three keyboard checks, with the table to read as the template argument. Key 0
// asks for no key, 1 for any key, and 2 up to IO_KEY_COUNT - 1 for that one key; other numbers,
// negatives included, answer false.
template <bool (*Test)(int)>
void KeyboardTable(RValue& result, RValue* args) {
    const int32_t key = QVGI32(args, 0);
    bool any = false;
    // Stops at the first key that passes. The scan starts at slot 0, so slots 0 and 1 count
    // towards "any" although a script cannot ask for them singly.
    for (int k = 0; k < IO_KEY_COUNT && !any; ++k)
        any = Test(k);
    if (key == 0) {
        SetBool(result, !any);
    } else if (key == 1) {
        SetBool(result, any);
    } else if (key >= 2 && key < IO_KEY_COUNT) {
        SetBool(result, Test(key));
    } else {
        SetBool(result, false);
    }
}

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    KeyboardTable<IO_KeyDown>(result, args);
}

void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    KeyboardTable<IO_KeyPressed>(result, args);
}

void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    KeyboardTable<IO_KeyReleased>(result, args);
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IO_SetKeyMap(QVGI32(args, 0), QVGI32(args, 1));
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, IO_GetKeyMap(QVGI32(args, 0)));
}

void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*) {
    IO_ResetKeyMap();
}

// Messages are pumped before clearing, so a press that was still waiting is taken in and wiped too
// instead of reappearing afterwards.
void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Runner_PumpMessages();
    IO_ClearKey(QVGI32(args, 0));
}

// Pumps first for the same reason as keyboard_clear. MB_ANY clears each button in turn, counted
// from 1; only device 0 is touched.
void F_MouseClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Runner_PumpMessages();
    const int32_t button = QVGI32(args, 0);
    if (button == MB_ANY) {
        for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b)
            IO_ClearMouseButton(b, 0);
        return;
    }
    IO_ClearMouseButton(button, 0);
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*) {
    Runner_PumpMessages();
    IO_Clear();
}

// Lets a script that loops inside one step take in new input without clearing what is already
// recorded.
void F_IoHandle(RValue&, CInstance*, CInstance*, int, RValue*) {
    Runner_PumpMessages();
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetBool(result, IO_MouseWheelUp(0));
}

void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetBool(result, IO_MouseWheelDown(0));
}

// For names that scripts may call without effect on this platform; result stays as it was.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

// ---- Mouse tests ----

bool IO_DeviceMouseCheck(int32_t button, int32_t device) {
    return MouseCheck(button, device, IO_MouseButtonDown);
}

bool IO_DeviceMousePressedCheck(int32_t button, int32_t device) {
    return MouseCheck(button, device, IO_MouseButtonPressed);
}

bool IO_DeviceMouseReleasedCheck(int32_t button, int32_t device) {
    return MouseCheck(button, device, IO_MouseButtonReleased);
}

// ---- Synthetic keys ----

void IO_QueueSyntheticKey(int32_t key, bool down) {
    g_synthetic.push_back(SyntheticKey{key, down});
}

void IO_DeliverSyntheticKeys() {
    while (!g_synthetic.empty()) {
        // The event is copied and removed before it is posted, so a key queued during the posting
        // simply joins the end and is delivered by this same loop.
        const SyntheticKey event = g_synthetic.front();
        g_synthetic.pop_front();
        const bool valid = event.key >= 0 && event.key < IO_KEY_COUNT;
        if (event.down) {
            // The second argument says whether a synthetic press already holds the key. Two
            // presses of key 65 without a release pass false and then true, so the flag must be
            // set after the posting.
            IO_PostKeyDown(event.key, valid && g_syntheticHeld[event.key] != 0);
            if (valid) g_syntheticHeld[event.key] = 1;
        } else {
            IO_PostKeyUp(event.key);
            if (valid) g_syntheticHeld[event.key] = 0;
        }
    }
}

// Counts events, not keys: a press and its release make two.
int IO_SyntheticKeysPending() {
    return static_cast<int>(g_synthetic.size());
}

// Holds are dropped together with the queue, because a discarded event may have been the release
// that would have ended one.
void IO_ClearSyntheticKeys() {
    g_synthetic.clear();
    std::memset(g_syntheticHeld, 0, sizeof g_syntheticHeld);
}

// ---- Joysticks ----

bool Joystick_State(int id, JoystickState* out) {
    SdlJoystickPosition p{};
    if (!SdlJoystick_Position(id == 1 ? 1 : 0, &p)) return false;
    out->x = p.x;
    out->y = p.y;
    out->buttons = p.buttons;
    return true;
}

int32_t Joystick_Direction(int32_t id) {
    SdlJoystickPosition p{};
    if (!SdlJoystick_Position(DeviceOf(id), &p)) return 101;
    // Builds a numeric-keypad code from a row and a column. Values below 20000 are the low zone
    // and values above 44000 the high zone: a centred stick gives 3 + 98 = 101, low x with low y
    // gives 6 + 97 = 103, and high x with high y gives 0 + 99 = 99.
    const int32_t row = p.y < 20000 ? 6 : (p.y < 44001 ? 3 : 0);
    const int32_t column = p.x < 20000 ? 97 : (p.x < 44001 ? 98 : 99);
    return row + column;
}

// ---- File dialogs ----

const char* Dialog_DefaultExtension(const char* filter, char* out, int outSize) {
    // The output is emptied before any test, so each early return hands back valid empty text.
    // outSize must be at least 1.
    out[0] = '\0';
    if (filter == nullptr) return out;
    const char* bar = std::strchr(filter, '|');
    if (bar == nullptr) return out;
    // The search starts behind the first bar so that a dot in the description is ignored: "Ver. 2
    // text|*.txt;*.log" gives "txt".
    const char* dot = std::strchr(bar + 1, '.');
    if (dot == nullptr) return out;
    int n = 0;
    // One byte is kept for the terminator, so an extension that is too long is cut short.
    for (const char* c = dot + 1; *c != '\0' && *c != '|' && *c != ';' && n < outSize - 1; ++c)
        out[n++] = *c;
    out[n] = '\0';
    return out;
}

const char* Dialog_GetOpenFilename(const char* filter, const char* defaultName, const char* folder,
                                   const char* caption) {
    return RunFileDialog(false, filter, defaultName, folder, caption);
}

const char* Dialog_GetSaveFilename(const char* filter, const char* defaultName, const char* folder,
                                   const char* caption) {
    return RunFileDialog(true, filter, defaultName, folder, caption);
}

// ---- Builtins ----

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetBool(result, SdlKeyboard_NumLockOn());
}

void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const bool on = Raw(args, 0) >= 0.5;
    // Asking for the state already in force must not produce a key stroke, so this leaves before
    // anything is queued.
    if (on == SdlKeyboard_NumLockOn()) return;
    SdlKeyboard_SetNumLock(on);
    // The state is switched directly above; the queued pair lets the game see the key being struck
    // as well.
    IO_QueueSyntheticKey(kNumLock, true);
    IO_QueueSyntheticKey(kNumLock, false);
}

// The key counts as held from delivery until a matching keyboard_key_release is delivered.
void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IO_QueueSyntheticKey(Nearest(Raw(args, 0)), true);
}

void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IO_QueueSyntheticKey(Nearest(Raw(args, 0)), false);
}

// Combines keys held by synthetic events with those the keyboard itself reports. The range test
// guards the table index only, and a queued press does not count before it is delivered.
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t key = Truncated(Raw(args, 0));
    const bool synthetic = key >= 0 && key < IO_KEY_COUNT && g_syntheticHeld[key] != 0;
    SetBool(result, synthetic || SdlKeyboard_KeyHeld(key));
}

void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, IO_DeviceMouseCheck(QVGI32(args, 0), 0));
}

void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, IO_DeviceMousePressedCheck(QVGI32(args, 0), 0));
}

void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, IO_DeviceMouseReleasedCheck(Nearest(Raw(args, 0)), 0));
}

// A joystick exists when its position can be read.
void F_JoystickExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickPosition p{};
    SetBool(result, Position(args, &p));
}

void F_JoystickDirection(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Joystick_Direction(Nearest(Raw(args, 0))));
}

void F_JoystickName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickCaps caps{};
    SetText(result, Caps(args, &caps) ? caps.name : "");
}

void F_JoystickAxes(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickCaps caps{};
    SetReal(result, Caps(args, &caps) ? caps.axes : 0);
}

void F_JoystickButtons(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickCaps caps{};
    SetReal(result, Caps(args, &caps) ? caps.buttons : 0);
}

void F_JoystickHasPov(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickCaps caps{};
    SetBool(result, Caps(args, &caps) && caps.anyCaps);
}

void F_JoystickCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickPosition p{};
    const int32_t n = Nearest(Raw(args, 1));
    // Buttons 1 to 32 map to bits 0 to 31, so button 3 tests bit 2. The range test has to come
    // before the shift, since shifting by a negative amount or by 32 is undefined.
    SetBool(result, Position(args, &p) && n >= 1 && n <= 32 && ((p.buttons >> (n - 1)) & 1u) != 0);
}

void F_JoystickXpos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    JoystickAxis<&SdlJoystickPosition::x>(result, args);
}

void F_JoystickYpos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    JoystickAxis<&SdlJoystickPosition::y>(result, args);
}

void F_JoystickZpos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    JoystickAxis<&SdlJoystickPosition::z>(result, args);
}

void F_JoystickRpos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    JoystickAxis<&SdlJoystickPosition::r>(result, args);
}

void F_JoystickUpos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    JoystickAxis<&SdlJoystickPosition::u>(result, args);
}

void F_JoystickVpos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    JoystickAxis<&SdlJoystickPosition::v>(result, args);
}

void F_JoystickPov(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SdlJoystickPosition p{};
    if (!Position(args, &p)) {
        SetReal(result, -1.0);
        return;
    }
    // The hat angle is in hundredths of a degree: 9000 gives 90. Anything above 360 degrees means
    // no direction, so 65535 (655.35) answers -1, as does an unreadable joystick.
    const double degrees = static_cast<double>(p.pov) / 100.0;
    SetReal(result, degrees > 360.0 ? -1.0 : degrees);
}

void F_KeyboardWait(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Forgets the last key so that one pressed earlier does not end the wait at once.
    IO_SetLastKey(0);
    // Without a window nothing but a synthetic key can arrive; the wait then
    // ends rather than hold the game for ever.
    while (WaitPossible()) {
        Runner_PumpMessages();
        if (IO_WindowState.keyboardLastKey != 0) return;
        // The pump has just had its chance to deliver the queue. Leaving here avoids one pointless
        // sleep when there is no window.
        if (!Runner_HasWindowPump() && g_synthetic.empty()) return;
        Timing_Sleep(kWaitMicroseconds);
    }
}

void F_MouseWait(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Both copies of the last button are cleared, but the loop watches the window side, which the
    // pump can change within a step. Without a window the wait ends at once, as no synthetic mouse
    // events exist.
    IO_FrameState.mouseLastButton[0] = 0;
    IO_WindowState.mouseLastButton = 0;
    while (Run_IsRunning() && Runner_HasWindowPump()) {
        Runner_PumpMessages();
        if (IO_WindowState.mouseLastButton != 0) return;
        Timing_Sleep(kWaitMicroseconds);
    }
}

void Input_RegisterFunctions() {
    // Rows are registered in table order, each with its script name, its routine and the argument
    // count it is declared with.
    static const struct {
        const char* name;
        TRoutine routine;
        int argCount;
    } kTable[] = {
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
        {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
        {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"joystick_exists", F_JoystickExists, 1},
        {"joystick_direction", F_JoystickDirection, 1},
        {"joystick_name", F_JoystickName, 1},
        {"joystick_axes", F_JoystickAxes, 1},
        {"joystick_buttons", F_JoystickButtons, 1},
        {"joystick_has_pov", F_JoystickHasPov, 1},
        {"joystick_check_button", F_JoystickCheckButton, 2},
        {"joystick_xpos", F_JoystickXpos, 1},
        {"joystick_ypos", F_JoystickYpos, 1},
        {"joystick_zpos", F_JoystickZpos, 1},
        {"joystick_rpos", F_JoystickRpos, 1},
        {"joystick_upos", F_JoystickUpos, 1},
        {"joystick_vpos", F_JoystickVpos, 1},
        {"joystick_pov", F_JoystickPov, 1},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"mouse_clear", F_MouseClear, 1},
        {"io_clear", F_IoClear, 0},
        {"io_handle", F_IoHandle, 0},
        {"device_mouse_dbclick_enable", F_Nothing, 0},
        {"keyboard_wait", F_KeyboardWait, 0},
        {"mouse_wait", F_MouseWait, 0},
        {"browser_input_capture", F_Nothing, 1},
    };
    for (const auto& entry : kTable)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}
