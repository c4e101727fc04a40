/*
 * Keeps the two copies of the input state and answers keyboard and mouse queries from the frame
 * side. IO_Init clears both sides, sets an identity key map and then calls the start-up hooks.
 * IO_Update first drops the last step's edges, then either takes a recorded frame or latches the
 * window side, polls gamepads and virtual buttons and hands the result to the recorder. Setters
 * whose effect has to outlast the next latch write both sides. Hooks may be null, so each is
 * tested before it is called.
 */
#include "runner/input.h"

#include <cstring>

#include "core/utf8.h"
#include "runner/window_input.h"

IOFrameState IO_FrameState = {};
IOWindowState IO_WindowState = {};
int32_t IO_StringLength = 0;

namespace {

InputHooks g_hooks;

// Up to three UTF-8 bytes per unit, and the terminator.
char g_stringText[IO_STRING_CHARS * 3 + 1];

// Callers may pass any int, so the range test comes before the table is indexed; the && in the
// queries relies on that order.
bool ValidKey(int key) {
    return key >= 0 && key < IO_KEY_COUNT;
}

bool ValidDevice(int device) {
    return device >= 0 && device < IO_MOUSE_DEVICES;
}

// Buttons count from 1 while the tables start at 0, hence the button - 1 in the accessors: button
// 3 of device 2 is [2][2].
bool ValidButton(int button) {
    return button >= 1 && button <= IO_MOUSE_BUTTONS;
}

// Clears both sides together; a button left set in the window state could otherwise return at the
// next latch. Devices 1 to 9 have no window-side copy and are left alone, as are the pointer
// positions.
void ClearMouseDevice0() {
    IOFrameState& f = IO_FrameState;
    IOWindowState& w = IO_WindowState;
    f.mouseLastButton[0] = 0;
    f.mouseButton[0] = 0;
    f.wheelUp[0] = 0;
    f.wheelDown[0] = 0;
    std::memset(f.mouseDown[0], 0, sizeof(f.mouseDown[0]));
    std::memset(f.mousePressed[0], 0, sizeof(f.mousePressed[0]));
    std::memset(f.mouseReleased[0], 0, sizeof(f.mouseReleased[0]));
    w.mouseLastButton = 0;
    w.mouseButton = 0;
    w.wheelUp = 0;
    w.wheelDown = 0;
    std::memset(w.mouseDown, 0, sizeof(w.mouseDown));
    std::memset(w.mousePressed, 0, sizeof(w.mousePressed));
    std::memset(w.mouseReleased, 0, sizeof(w.mouseReleased));
}

}  // namespace

// Replaces the whole set, so a caller that wants to change one hook starts from a copy of
// IO_Hooks() and keeps the returned set if it means to restore it.
InputHooks IO_SetHooks(const InputHooks& hooks) {
    InputHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const InputHooks& IO_Hooks() {
    return g_hooks;
}

// ---- Keyboard ----

bool IO_KeyDown(int key) {
    return ValidKey(key) && IO_FrameState.keyDown[key] != 0;
}

bool IO_KeyPressed(int key) {
    return ValidKey(key) && IO_FrameState.keyPressed[key] != 0;
}

bool IO_KeyReleased(int key) {
    return ValidKey(key) && IO_FrameState.keyReleased[key] != 0;
}

int32_t IO_GetKey() {
    return IO_FrameState.keyboardKey;
}

int32_t IO_GetLastKey() {
    return IO_FrameState.keyboardLastKey;
}

void IO_SetKey(int key) {
    if (ValidKey(key)) IO_FrameState.keyboardKey = key;
}

// Not range checked, unlike IO_SetKey: the key is only stored here, never used as an index.
void IO_SetLastKey(int key) {
    IO_FrameState.keyboardLastKey = key;
    IO_WindowState.keyboardLastKey = key;
    IO_WindowState.keyboardKey = 0;
}

int32_t IO_GetLastChar() {
    return IO_FrameState.keyboardLastChar;
}

void IO_SetLastChar(int byte) {
    // The cast through int8_t does the sign extension: 0x41 stays 0x0041, while 0xE9 becomes
    // 0xFFE9.
    auto value = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(byte & 0xFF))));
    IO_FrameState.keyboardLastChar = value;
    IO_WindowState.keyboardLastChar = value;
}

const char* IO_GetKeyboardString() {
    char* cursor = g_stringText;
    // The count bound ends the loop even if no terminator is found, which also keeps the output
    // within g_stringText.
    for (int i = 0; i < IO_STRING_CHARS && IO_FrameState.keyboardString[i] != 0; ++i)
        UTF8_EncodeChar(&cursor, IO_FrameState.keyboardString[i]);
    *cursor = '\0';
    return g_stringText;
}

void IO_SetKeyboardString(const char* text) {
    uint16_t* units = IO_FrameState.keyboardString;
    int count = 0;
    if (text != nullptr) {
        // The limit is in characters, not bytes, and each decoded character is cut to one 16-bit
        // unit.
        count = UTF8_Length(text);
        if (count > IO_STRING_CHARS) count = IO_STRING_CHARS;
        const char* cursor = text;
        for (int i = 0; i < count; ++i)
            units[i] = static_cast<uint16_t>(UTF8_DecodeChar(&cursor));
    }
    // Emptying writes the terminator as well, so that neither side can bring
    // the old text back at the next latch.
    units[count] = 0;
    // The shared length has to follow the text, because it decides where the next typed character
    // is stored.
    IO_StringLength = count;
    std::memcpy(IO_WindowState.keyboardString, units, sizeof(IO_WindowState.keyboardString));
}

// Clears the held state as well as both edges, on both sides, so the key reads as up until a new
// key message arrives.
void IO_ClearKey(int key) {
    if (!ValidKey(key)) return;
    IO_FrameState.keyDown[key] = 0;
    IO_FrameState.keyPressed[key] = 0;
    IO_FrameState.keyReleased[key] = 0;
    IO_WindowState.keyDown[key] = 0;
    IO_WindowState.keyPressed[key] = 0;
    IO_WindowState.keyReleased[key] = 0;
}

void IO_ClearKeys() {
    IOFrameState& f = IO_FrameState;
    IOWindowState& w = IO_WindowState;
    std::memset(f.keyDown, 0, sizeof(f.keyDown));
    std::memset(f.keyPressed, 0, sizeof(f.keyPressed));
    std::memset(f.keyReleased, 0, sizeof(f.keyReleased));
    std::memset(w.keyDown, 0, sizeof(w.keyDown));
    std::memset(w.keyPressed, 0, sizeof(w.keyPressed));
    std::memset(w.keyReleased, 0, sizeof(w.keyReleased));
    f.keyboardKey = 0;
    w.keyboardKey = 0;
    f.keyboardLastKey = 0;
    w.keyboardLastKey = 0;
    f.keyboardLastChar = 0;
    w.keyboardLastChar = 0;
}

// ---- Mouse ----

int32_t IO_MouseLastButton(int device) {
    return ValidDevice(device) ? IO_FrameState.mouseLastButton[device] : 0;
}

int32_t IO_MouseButton(int device) {
    return ValidDevice(device) ? IO_FrameState.mouseButton[device] : 0;
}

void IO_SetMouseLastButton(int button, int device) {
    if (ValidButton(button) && ValidDevice(device)) IO_FrameState.mouseLastButton[device] = button;
}

void IO_SetMouseButton(int button, int device) {
    if (ValidButton(button) && ValidDevice(device)) IO_FrameState.mouseButton[device] = button;
}

bool IO_MouseButtonDown(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && IO_FrameState.mouseDown[device][button - 1] != 0;
}

bool IO_MouseButtonPressed(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && IO_FrameState.mousePressed[device][button - 1] != 0;
}

bool IO_MouseButtonReleased(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && IO_FrameState.mouseReleased[device][button - 1] != 0;
}

bool IO_MouseWheelUp(int device) {
    return ValidDevice(device) && IO_FrameState.wheelUp[device] != 0;
}

bool IO_MouseWheelDown(int device) {
    return ValidDevice(device) && IO_FrameState.wheelDown[device] != 0;
}

void IO_ClearMouseButton(int button, int device) {
    if (!ValidButton(button) || !ValidDevice(device)) return;
    IO_FrameState.mouseDown[device][button - 1] = 0;
    IO_FrameState.mousePressed[device][button - 1] = 0;
    IO_FrameState.mouseReleased[device][button - 1] = 0;
    // The window side has a single mouse, so for devices 1 to 9 there is nothing more to clear.
    if (device != 0) return;
    IO_WindowState.mouseDown[button - 1] = 0;
    IO_WindowState.mousePressed[button - 1] = 0;
    IO_WindowState.mouseReleased[button - 1] = 0;
}

int32_t IO_MouseX() {
    return IO_FrameState.mouseX;
}

int32_t IO_MouseY() {
    return IO_FrameState.mouseY;
}

// ---- Key map ----

int32_t IO_GetKeyMap(int key) {
    // The unmapped fallback is the key itself, the same answer the identity map of IO_ResetKeyMap
    // gives for keys inside the table.
    return ValidKey(key) ? IO_FrameState.keyMap[key] : key;
}

void IO_SetKeyMap(int key, int newKey) {
    if (ValidKey(key)) IO_FrameState.keyMap[key] = newKey;
}

void IO_ResetKeyMap() {
    for (int i = 0; i < IO_KEY_COUNT; ++i)
        IO_FrameState.keyMap[i] = i;
}

// ---- Life cycle ----

void IO_Clear() {
    IO_SetKeyboardString("");
    IO_ClearKeys();
    ClearMouseDevice0();
}

// Clearing comes before the hooks, so whatever they set up starts from empty input and an identity
// key map.
void IO_Init() {
    IO_ClearPreviousPointerBlock();
    IO_Clear();
    IO_ResetKeyMap();
    if (g_hooks.openRecordOrPlayback != nullptr) g_hooks.openRecordOrPlayback();
    if (g_hooks.createVirtualButtons != nullptr) g_hooks.createVirtualButtons();
}

void IO_Update() {
    IOFrameState& f = IO_FrameState;
    // Edges last one step and are cleared here; keyDown and mouseDown are levels and stay until
    // the latch or a recorded frame changes them.
    std::memset(f.keyPressed, 0, sizeof(f.keyPressed));
    std::memset(f.keyReleased, 0, sizeof(f.keyReleased));
    std::memset(f.wheelUp, 0, sizeof(f.wheelUp));
    std::memset(f.wheelDown, 0, sizeof(f.wheelDown));
    std::memset(f.mousePressed, 0, sizeof(f.mousePressed));
    std::memset(f.mouseReleased, 0, sizeof(f.mouseReleased));

    // Playback returns before the latch, so window messages, gamepads and virtual buttons cannot
    // mix into the recorded input, and a played frame is not recorded again.
    if (g_hooks.playingBack != nullptr && g_hooks.playingBack()) {
        if (g_hooks.readPlaybackFrame != nullptr) g_hooks.readPlaybackFrame(&f);
        return;
    }
    IO_LatchWindowInput();
    if (g_hooks.pollGamepads != nullptr) g_hooks.pollGamepads();
    if (g_hooks.updateVirtualButtons != nullptr) g_hooks.updateVirtualButtons();
    // Recording comes last so that the frame includes what the latch and the virtual buttons put
    // into the frame side.
    if (g_hooks.recording != nullptr && g_hooks.recording() && g_hooks.writeRecordedFrame != nullptr)
        g_hooks.writeRecordedFrame(&f);
}

void IO_Shutdown() {
    if (g_hooks.shutdown != nullptr) g_hooks.shutdown();
}
