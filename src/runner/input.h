// The input state: which keys and mouse buttons are down, which went down or
// up during this step, the wheel, the last key and character, the typed text
// (keyboard_string) and the key map.
//
// The state exists twice. The window side is written between steps by the
// window's message handlers (window_input.h); the frame side is what event
// phases and builtins read. The frame side changes only in IO_Update, once
// per step, and through the setters below, so a step sees constant input
// however many messages arrive while its event code runs. Main thread only.
#pragma once

#include <cstdint>

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_MOUSE_DEVICES = 10;
constexpr int IO_MOUSE_BUTTONS = 3;
// Characters of keyboard_string; one more unit holds the terminating 0.
constexpr int IO_STRING_CHARS = 1024;
constexpr int IO_STRING_UNITS = IO_STRING_CHARS + 1;

struct IOFrameState {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t keyboardKey;
    int32_t keyboardLastKey;
    uint16_t keyboardLastChar;
    uint16_t keyboardString[IO_STRING_UNITS];
    // Per device; buttons 1 to 3 at [0] to [2].
    int32_t mouseLastButton[IO_MOUSE_DEVICES];
    int32_t mouseButton[IO_MOUSE_DEVICES];
    uint8_t mouseDown[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t mousePressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t mouseReleased[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t wheelUp[IO_MOUSE_DEVICES];
    uint8_t wheelDown[IO_MOUSE_DEVICES];
    int32_t cursorScreenX;
    int32_t cursorScreenY;
    // Device 0 in window client coordinates as of the last latch.
    int32_t mouseX;
    int32_t mouseY;
    int32_t deviceMouseX[IO_MOUSE_DEVICES];
    int32_t deviceMouseY[IO_MOUSE_DEVICES];
    // The key code a key message is stored under.
    int32_t keyMap[IO_KEY_COUNT];
};

struct IOWindowState {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t keyboardKey;
    int32_t keyboardLastKey;
    // The key held before keyboard_key, taken back when the newer key goes up.
    int32_t previousKey;
    uint16_t keyboardLastChar;
    uint16_t keyboardString[IO_STRING_UNITS];
    // Mouse device 0 only.
    int32_t mouseLastButton;
    int32_t mouseButton;
    uint8_t mouseDown[IO_MOUSE_BUTTONS];
    uint8_t mousePressed[IO_MOUSE_BUTTONS];
    uint8_t mouseReleased[IO_MOUSE_BUTTONS];
    uint8_t wheelUp;
    uint8_t wheelDown;
    int32_t mouseX;
    int32_t mouseY;
};

extern IOFrameState IO_FrameState;
extern IOWindowState IO_WindowState;
// Units in keyboard_string; one counter for both sides, so that text set by
// script is where the next typed character goes.
extern int32_t IO_StringLength;

// What the input state reaches through other parts of the runner: recording
// and playback, gamepads, virtual buttons and the system cursor. Any member
// may be null (no recording, no gamepads, no virtual buttons, cursor at 0, 0).
struct InputHooks {
    // True while a recording is played back.
    bool (*playingBack)() = nullptr;
    // Reads the next recorded frame into the frame side.
    void (*readPlaybackFrame)(IOFrameState* state) = nullptr;
    bool (*recording)() = nullptr;
    void (*writeRecordedFrame)(const IOFrameState* state) = nullptr;
    void (*pollGamepads)() = nullptr;
    void (*updateVirtualButtons)() = nullptr;
    // Start-up: opens the record or playback file when asked, then makes the
    // virtual-button table.
    void (*openRecordOrPlayback)() = nullptr;
    void (*createVirtualButtons)() = nullptr;
    // Shut-down: gamepad records, the record or playback file, the virtual buttons.
    void (*shutdown)() = nullptr;
    // The cursor in screen coordinates; false leaves the last position.
    bool (*cursorScreenPosition)(int32_t* x, int32_t* y) = nullptr;
};
// Installs the hooks; returns the previous set.
InputHooks IO_SetHooks(const InputHooks& hooks);
const InputHooks& IO_Hooks();

// ---- Keyboard ----

// False for keys outside 0..255.
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
int32_t IO_GetKey();
int32_t IO_GetLastKey();
// Frame side only, for keys 0..255; the next latch overwrites it.
void IO_SetKey(int key);
// Both sides' last key; the window side's held key becomes 0.
void IO_SetLastKey(int key);
int32_t IO_GetLastChar();
// Both sides; the byte is sign-extended to 16 bits.
void IO_SetLastChar(int byte);
// keyboard_string as UTF-8 in a static buffer valid until the next call.
const char* IO_GetKeyboardString();
// Up to 1,024 characters of the text into both sides; null empties it.
void IO_SetKeyboardString(const char* text);
void IO_ClearKey(int key);
void IO_ClearKeys();

// ---- Mouse ----

// 0 for devices outside 0..9.
int32_t IO_MouseLastButton(int device);
int32_t IO_MouseButton(int device);
// Frame side only, for buttons 1..3 and devices 0..9; anything else is ignored.
void IO_SetMouseLastButton(int button, int device);
void IO_SetMouseButton(int button, int device);
// False for buttons outside 1..3 or devices outside 0..9.
bool IO_MouseButtonDown(int button, int device);
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
// Frame side; for device 0 the window side too.
void IO_ClearMouseButton(int button, int device);
// Device 0 in window client coordinates as of the last latch.
int32_t IO_MouseX();
int32_t IO_MouseY();

// ---- Key map ----

// map[key]; a key outside 0..255 comes back unchanged.
int32_t IO_GetKeyMap(int key);
void IO_SetKeyMap(int key, int newKey);
void IO_ResetKeyMap();

// ---- Life cycle ----

// Empties keyboard_string, clears every key and mouse device 0 on both sides.
void IO_Clear();
// Start-up, once the window exists.
void IO_Init();
// The step's input phase: clears the edges of the last step and takes in
// what arrived since (or the next recorded frame).
void IO_Update();
void IO_Shutdown();
