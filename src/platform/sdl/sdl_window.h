// The main window over SDL2: creation with an OpenGL-capable surface, its
// caption, icon, size, position, limits, full screen and cursor, and its
// events turned into records of our own, with keys already in the
// virtual-key codes games see (F1 = 112, right Shift 161). SDL's headers stay
// inside this folder.
#pragma once

#include <cstdint>

struct PlatformWindow;

// Begins loading the GL driver on a worker thread when the window will be
// made on the offscreen driver (named, or the fallback of a headless run
// without a display): the EGL display SDL picks is initialised there, so the
// driver and its libraries are loaded by the time the window asks for them.
// Nothing for the display servers. Call once, at the start of the process;
// the window's creation (and the process's exit) waits for the worker.
void PlatformVideo_PreloadDriver(bool headless);
// Starts SDL's video. With no display a headless run falls back to the
// offscreen driver; a run that is not headless fails. False with a reason in
// *error (a static text) when no video driver starts.
bool PlatformVideo_Init(bool headless, const char** error);
void PlatformVideo_Quit();
// The desktop of the first display; false when it cannot be read.
bool PlatformVideo_DesktopSize(int32_t* width, int32_t* height);
// Bits per pixel of the desktop (32 when unknown).
int32_t PlatformVideo_DesktopDepth();
// The displays (adapters) and their modes.
struct PlatformDisplayMode {
    int32_t width, height;
    int32_t bitsPerPixel;
    int32_t refreshRate;
};
struct PlatformDisplay {
    char name[128];
    int32_t x, y;
    PlatformDisplayMode desktop;
};
int32_t PlatformVideo_DisplayCount();
// False when the display cannot be read.
bool PlatformVideo_Display(int32_t index, PlatformDisplay* out);
// The display's modes in the system's order; -1 when they cannot be read.
int32_t PlatformVideo_DisplayModeCount(int32_t index);
bool PlatformVideo_DisplayMode(int32_t index, int32_t mode, PlatformDisplayMode* out);
// The name of the video driver in use ("x11", "offscreen"), "" before init.
const char* PlatformVideo_DriverName();

struct WindowCreateInfo {
    const char* title;
    // SDL's centring when x or y is below -30000.
    int32_t x, y;
    int32_t width, height;
    bool borderless;
    bool sizeable;
    bool fullScreen;
    bool hidden;
};
constexpr int32_t WINDOW_POS_CENTRED = -32000;

// Null on failure.
PlatformWindow* PlatformWindow_Create(const WindowCreateInfo& info);
void PlatformWindow_Destroy(PlatformWindow* window);
void PlatformWindow_SetTitle(PlatformWindow* window, const char* utf8);
// ARGB pixels, rows top to bottom.
void PlatformWindow_SetIcon(PlatformWindow* window, const uint32_t* pixels, int32_t width, int32_t height);
void PlatformWindow_Show(PlatformWindow* window);
void PlatformWindow_Raise(PlatformWindow* window);
void PlatformWindow_GetClientSize(PlatformWindow* window, int32_t* width, int32_t* height);
void PlatformWindow_SetClientSize(PlatformWindow* window, int32_t width, int32_t height);
// The frame around the client area: the caption and border heights above and
// below, false when the window system does not tell.
bool PlatformWindow_FrameHeight(PlatformWindow* window, int32_t* height);
void PlatformWindow_GetPosition(PlatformWindow* window, int32_t* x, int32_t* y);
void PlatformWindow_SetPosition(PlatformWindow* window, int32_t x, int32_t y);
// Client-size limits; a value of 0 or less means none.
void PlatformWindow_SetLimits(PlatformWindow* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                              int32_t maxHeight);
void PlatformWindow_SetBordered(PlatformWindow* window, bool bordered);
void PlatformWindow_SetResizable(PlatformWindow* window, bool resizable);
// Desktop-sized full screen, or back to windowed.
void PlatformWindow_SetFullScreen(PlatformWindow* window, bool on);
void PlatformWindow_ShowCursor(bool shown);
void PlatformWindow_CaptureMouse(bool on);
// Moves the cursor to a client point of the window.
void PlatformWindow_WarpMouse(PlatformWindow* window, int32_t x, int32_t y);
// Key states of the modifiers, as the keyboard holds them now.
bool PlatformWindow_RightShiftDown();
// The pointer in desktop coordinates; false when unknown.
bool PlatformWindow_CursorScreenPosition(int32_t* x, int32_t* y);

enum class WindowEventKind {
    None,
    KeyDown,
    KeyUp,
    Char,
    MouseMove,
    MouseDown,
    MouseUp,
    Wheel,
    FocusGained,
    FocusLost,
    // The client area changed size (by the user or the system).
    Resized,
    Minimised,
    Restored,
    Maximised,
    // The user asked to close the window.
    Close,
    // A device was added or removed (joysticks).
    DeviceChange,
};

struct WindowEvent {
    WindowEventKind kind;
    // Keys: the virtual-key code; extended for the right-hand Ctrl and Alt;
    // scan the keyboard's scan code; repeat for auto-repeat.
    int32_t virtualKey;
    bool extended;
    bool repeat;
    int32_t scanCode;
    // Char: one UTF-16 unit.
    uint16_t character;
    // Mouse: button 1 left, 2 right, 3 middle; client coordinates.
    int32_t button;
    int32_t x, y;
    // Wheel: positive away from the user.
    int32_t wheel;
    // Resized: the new client size.
    int32_t width, height;
};

// The next event of the queue (every window); false when the queue is empty.
bool PlatformWindow_PollEvent(WindowEvent* event);
// Waits up to that many milliseconds for an event to reach the queue (it
// returns as soon as one is there); false at once when there is no video to
// wait on.
bool PlatformWindow_WaitEvent(int32_t milliseconds);
// The virtual-key code of an SDL scan code; 0 for keys without one.
int32_t PlatformWindow_VirtualKeyOfScancode(int32_t scancode);
