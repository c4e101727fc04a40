// The runner's one top-level window: creation (the "Create Window" stage),
// the handling of its events (key, character, mouse, wheel, focus, size and
// close), the first show on the first present, leaving full screen before a
// modal dialog, and applying a window size asked for by a builtin or the
// user. Key events reach the input state as the virtual-key codes games see,
// with the left and right modifier codes after the generic one (right Shift
// posts 16, then 161). Main thread only.
#pragma once

#include <cstdint>

struct PlatformWindow;
struct WindowEvent;

// Header information flags read here.
constexpr uint32_t GR_INFO_CURSOR = 0x20;
constexpr uint32_t GR_INFO_SIZEABLE = 0x40;
constexpr uint32_t GR_INFO_BORDERLESS = 0x4000;

struct MainWindowState {
    PlatformWindow* window;
    bool borderless;
    bool sizeable;
    int32_t outerWidth, outerHeight;
    int32_t captureCount;
    int32_t rightShiftScanCode;
    bool focus;
    // A focus event has come; drivers without window managers send none.
    bool focusKnown;
    bool firstShow = true;
    int32_t minWidth = -1, minHeight = -1, maxWidth = -1, maxHeight = -1;
    // window_get_cursor: 0 when a cursor is shown, -1 for none.
    int32_t cursorValue;
    bool cursorShown;
};
extern MainWindowState GR_Window;

// Starts the video system when needed and creates the window at the header's
// size (clamped to the desktop), hidden until the first present. False when
// there is no window: the reason is on standard error and the run ends with -1.
bool GR_Window_Create(int32_t width, int32_t height);
void GR_Window_Destroy();
// The window procedure: one event of the window.
void GR_Window_HandleEvent(const WindowEvent& event);
// Drains the event queue; the runner's message pump.
bool GR_Window_Pump();
// Waits up to that many milliseconds for the window's next event; false when
// there is no window system to wait on.
bool GR_Window_Wait(int milliseconds);
void GR_Window_OnKeyDown(int virtualKey, bool repeat);
void GR_Window_OnKeyUp(int virtualKey);
bool GR_Window_ShowFirstTime();
void GR_D3D_LeaveFullScreenForDialog();
void Window_BringToFront();
void GR_Window_ApplySize();
// The window's style for windowed or full-screen use.
void GR_Window_SetStyle(bool fullScreen);
// Centres a client area of that size on the desktop.
void GR_Window_Centre(int32_t width, int32_t height);
void GR_Window_SetCaption(const char* utf8);
// Shows the default cursor over the client area, or none.
void GR_Window_SetCursorShown(bool shown);
