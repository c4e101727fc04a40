/*
 * Creates the runner's window hidden, turns its events into input posts and state changes, and
 * applies size and style to it. GR_Window_Pump feeds each waiting event to GR_Window_HandleEvent,
 * which passes key, button and size events to the handlers above it. Size changes and Alt+Enter
 * are not carried out on the spot: they are noted in GR_Device and a countdown is started in
 * Run_Timing. GR_Window.window is null before creation and after GR_Window_Destroy, and the
 * functions that change the window's size, style or caption then return without effect.
 */
#include "graphics/main_window.h"

#include <algorithm>
#include <string>

#include "core/console.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "platform/sdl/sdl_window.h"
#include "runner/entry.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/function_game.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/options.h"
#include "runner/step.h"
#include "runner/step_events.h"
#include "runner/window_input.h"

MainWindowState GR_Window;

namespace {

constexpr int VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_RETURN = 13, VK_F4 = 115;
constexpr int VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162, VK_RCONTROL = 163, VK_LMENU = 164, VK_RMENU = 165;

// Whether Alt is held, followed through the key events for the Alt+F4 and Alt+Enter tests.
bool g_altDown = false;

// The window's icon: a 32 x 32 picture of our own, a ringed dot.
void SetOwnIcon(PlatformWindow* window) {
    static uint32_t pixels[32 * 32];
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Works on squared distances from the centre to avoid a root: up to 6 pixels is the
            // dot, 12 to 15 the ring, and the rest stays 0. The pixel at 16, 2 is 14 away, 196
            // squared, so it belongs to the ring.
            int dx = x - 16, dy = y - 16, r2 = dx * dx + dy * dy;
            uint32_t colour = 0;
            if (r2 <= 36)
                colour = 0xFFE0A030u;
            else if (r2 >= 144 && r2 <= 225)
                colour = 0xFF3070C0u;
            pixels[y * 32 + x] = colour;
        }
    }
    PlatformWindow_SetIcon(window, pixels, 32, 32);
}

// Each modifier is posted twice, the generic code first and then the left or right one, and
// returns before the shortcut tests. Other keys fall through to those tests and are then posted
// once.
void OnKeyDown(const WindowEvent& e) {
    switch (e.virtualKey) {
        case VK_MENU:
            g_altDown = true;
            GR_Window_OnKeyDown(VK_MENU, e.repeat);
            GR_Window_OnKeyDown(e.extended ? VK_RMENU : VK_LMENU, e.repeat);
            return;
        case VK_CONTROL:
            GR_Window_OnKeyDown(VK_CONTROL, e.repeat);
            GR_Window_OnKeyDown(e.extended ? VK_RCONTROL : VK_LCONTROL, e.repeat);
            return;
        case VK_SHIFT:
            GR_Window_OnKeyDown(VK_SHIFT, e.repeat);
            // Shift is told apart by its scan code or the platform's key state, not by the
            // extended flag that serves Alt and Control. The scan code is remembered so that
            // OnKeyUp can release the same side.
            if (e.scanCode == 0x36 || PlatformWindow_RightShiftDown()) {
                GR_Window.rightShiftScanCode = e.scanCode;
                GR_Window_OnKeyDown(VK_RSHIFT, e.repeat);
            } else {
                GR_Window_OnKeyDown(VK_LSHIFT, e.repeat);
            }
            return;
        default:
            break;
    }
    // Alt+F4 goes back to the game this one was started from, when there is one.
    if (e.virtualKey == VK_F4 && g_altDown && Runner_Process().hasReturnGame) Runner_EndGame();
    // A held Enter sends repeats; without the repeat test the mode would flip with each one.
    if (e.virtualKey == VK_RETURN && g_altDown && !e.repeat && Options.altEnterFullScreen) {
        // Alt+Enter: the full-screen switch, reset at the next frame.
        GR_Device.fullScreen = !GR_Device.fullScreen;
        Run_Timing.resizeCountdown = 1;
    }
    // The shortcuts do not swallow their key: the game still sees the F4 or Enter.
    GR_Window_OnKeyDown(e.virtualKey, e.repeat);
}

void OnKeyUp(const WindowEvent& e) {
    switch (e.virtualKey) {
        case VK_MENU:
            g_altDown = false;
            GR_Window_OnKeyUp(VK_MENU);
            GR_Window_OnKeyUp(e.extended ? VK_RMENU : VK_LMENU);
            return;
        case VK_CONTROL:
            GR_Window_OnKeyUp(VK_CONTROL);
            GR_Window_OnKeyUp(e.extended ? VK_RCONTROL : VK_LCONTROL);
            return;
        case VK_SHIFT:
            GR_Window_OnKeyUp(VK_SHIFT);
            // The remembered code is 0 until a right Shift has been seen, so a release without a
            // scan code must not be matched against it.
            GR_Window_OnKeyUp(e.scanCode == GR_Window.rightShiftScanCode && e.scanCode != 0 ? VK_RSHIFT : VK_LSHIFT);
            return;
        default:
            GR_Window_OnKeyUp(e.virtualKey);
            return;
    }
}

// Counts the buttons held, so that capture starts with the first press and lasts until the last
// release. With left and right both down, letting go of one leaves the mouse captured.
void OnMouseDown(const WindowEvent& e) {
    if (++GR_Window.captureCount == 1) PlatformWindow_CaptureMouse(true);
    IO_PostMouseDown(e.button, e.x, e.y);
}

void OnMouseUp(const WindowEvent& e) {
    // A release whose press never came here would take the count to -1, and the next press would
    // then reach 0 and not capture. Resetting it to 0 prevents that.
    if (--GR_Window.captureCount <= 0) {
        GR_Window.captureCount = 0;
        PlatformWindow_CaptureMouse(false);
    }
    IO_PostMouseUp(e.button, e.x, e.y);
}

void OnResized(const WindowEvent& e) {
    GraphicsDeviceState& d = GR_Device;
    if (d.fullScreen) return;
    // Only a real change of the client area counts; the window system also
    // reports the size the window was made with.
    if (e.width == d.clientWidth && e.height == d.clientHeight) return;
    Run_SetWindowResized();
    d.keepPosition = true;
    // A width of 0 gives no usable size: -1 marks that none is pending, and GR_Window_ApplySize
    // then does nothing.
    if (e.width == 0) {
        d.pendingWidth = d.pendingHeight = -1;
    } else {
        d.pendingWidth = std::max(1, e.width);
        d.pendingHeight = std::max(1, e.height);
    }
    // The size is kept as reported, not raised to 1, so that a repeat of the same report compares
    // equal above and is dropped.
    d.clientWidth = e.width;
    d.clientHeight = e.height;
    // Each further change sets the count back to 10, so a run of size events keeps putting off the
    // end of the countdown.
    Run_Timing.resizeCountdown = 10;
}

}  // namespace

bool GR_Window_Create(int32_t width, int32_t height) {
    const char* reason = "";
    if (!PlatformVideo_Init(Runner_Options().headless, &reason)) {
        Runner_NoteFailure((std::string("Failed to create the main window: ") + reason).c_str());
        DebugConsole->Output("Failed to create mainwindow\n");
        Runner_RequestExit(-1);
        return false;
    }
    uint32_t info = GameData_InfoFlags();
    MainWindowState& w = GR_Window;
    w.borderless = (info & GR_INFO_BORDERLESS) != 0;
    w.sizeable = (info & GR_INFO_SIZEABLE) != 0;
    // Starts from the size asked for, so that if the desktop query leaves these untouched the
    // clamp changes nothing.
    int32_t desktopWidth = width, desktopHeight = height;
    PlatformVideo_DesktopSize(&desktopWidth, &desktopHeight);
    // A window of 1920 x 1200 on a 1366 x 768 desktop becomes 1366 x 768. The outer max keeps both
    // sides at 1 or more.
    width = std::max(1, std::min(width, desktopWidth));
    height = std::max(1, std::min(height, desktopHeight));
    // The windowed size is recorded as the game data gives it, without the clamp to the desktop.
    GR_Device.windowedWidth = GameData_WindowWidth();
    GR_Device.windowedHeight = GameData_WindowHeight();
    DebugConsole->Output("AdjustWindowRectEx\n");
    DebugConsole->Output("RegisterClassEx\n");
    DebugConsole->Output("CreateWindowEx\n");
    WindowCreateInfo ci = {};
    ci.title = "";
    ci.x = ci.y = WINDOW_POS_CENTRED;
    ci.width = width;
    ci.height = height;
    ci.borderless = w.borderless;
    ci.sizeable = w.sizeable;
    ci.fullScreen = (info & GR_FLAG_FULLSCREEN) != 0;
    // GR_Window_ShowFirstTime makes it visible later.
    ci.hidden = true;
    w.window = PlatformWindow_Create(ci);
    if (w.window == nullptr) {
        OutputConsole->Output("Failed to create mainwindow\n");
        Runner_NoteFailure(
            (std::string("Failed to create the main window on the \"") + PlatformVideo_DriverName() + "\" video driver")
                .c_str());
        Runner_RequestExit(-1);
        return false;
    }
    // The caption and frame must fit on the desktop too.
    int32_t frame = 0;
    // The frame can only be measured once the window exists, hence this second sizing. On a 1080
    // high desktop with a frame of 30, a height of 1080 becomes 1050 and the top position (1080 -
    // 1050 - 30) / 2 = 0.
    if (!w.borderless && PlatformWindow_FrameHeight(w.window, &frame) && frame > 0 && height > desktopHeight - frame) {
        height = std::max(1, desktopHeight - frame);
        PlatformWindow_SetClientSize(w.window, width, height);
        PlatformWindow_SetPosition(w.window, (desktopWidth - width) / 2, (desktopHeight - height - frame) / 2);
    }
    // Must hold the final size, because OnResized compares against it to drop the report of the
    // size the window was made with.
    GR_Device.clientWidth = width;
    GR_Device.clientHeight = height;
    w.outerWidth = width;
    w.outerHeight = height + frame;
    GR_Window_SetCaption(GameData_DisplayName());
    SetOwnIcon(w.window);
    // Both the game's header flag and the option must allow the cursor.
    w.cursorShown = (info & GR_INFO_CURSOR) != 0 && Options.cursorShown;
    w.cursorValue = w.cursorShown ? 0 : -1;
    PlatformWindow_ShowCursor(w.cursorShown);
    // The limits live in GR_Window and are not cleared by GR_Window_Destroy, so a window created
    // again gets them too.
    PlatformWindow_SetLimits(w.window, w.minWidth, w.minHeight, w.maxWidth, w.maxHeight);
    // State gathered from an earlier window's events must not carry over: a leftover Alt or button
    // count would upset the first key or click.
    w.firstShow = true;
    w.captureCount = 0;
    w.focus = false;
    w.focusKnown = false;
    g_altDown = false;
    return true;
}

// The window goes before the video system that made it. Its pointer is cleared for the null tests
// elsewhere, and firstShow is set again for a later window.
void GR_Window_Destroy() {
    MainWindowState& w = GR_Window;
    if (w.window != nullptr) {
        PlatformWindow_Destroy(w.window);
        w.window = nullptr;
    }
    w.firstShow = true;
    PlatformVideo_Quit();
}

void GR_Window_SetCaption(const char* utf8) {
    if (GR_Window.window != nullptr) PlatformWindow_SetTitle(GR_Window.window, utf8 != nullptr ? utf8 : "");
}

void GR_Window_SetCursorShown(bool shown) {
    // The option has the last word: when it is off, asking for the cursor still hides it.
    GR_Window.cursorShown = shown && Options.cursorShown;
    PlatformWindow_ShowCursor(GR_Window.cursorShown);
}

void GR_Window_OnKeyDown(int virtualKey, bool repeat) {
    IO_PostKeyDown(virtualKey, repeat);
}

void GR_Window_OnKeyUp(int virtualKey) {
    IO_PostKeyUp(virtualKey);
}

void GR_Window_HandleEvent(const WindowEvent& e) {
    switch (e.kind) {
        case WindowEventKind::KeyDown:
            OnKeyDown(e);
            break;
        case WindowEventKind::KeyUp:
            OnKeyUp(e);
            break;
        case WindowEventKind::Char:
            IO_PostChar(e.character);
            break;
        case WindowEventKind::MouseMove:
            IO_PostMouseMove(e.x, e.y);
            break;
        case WindowEventKind::MouseDown:
            OnMouseDown(e);
            break;
        case WindowEventKind::MouseUp:
            OnMouseUp(e);
            break;
        case WindowEventKind::Wheel:
            // Only the sign counts: one event posts one wheel step, however large its value.
            if (e.wheel > 0)
                IO_PostWheelUp(nullptr);
            else if (e.wheel < 0)
                IO_PostWheelDown(nullptr);
            break;
        case WindowEventKind::FocusGained:
            GR_Window.focus = true;
            GR_Window.focusKnown = true;
            break;
        case WindowEventKind::FocusLost:
            GR_Window.focus = false;
            GR_Window.focusKnown = true;
            // After Alt+Tab the release of Alt goes to another window, so without this a later
            // plain Enter would count as Alt+Enter.
            g_altDown = false;
            if (Run_Hooks().windowDeactivated != nullptr) Run_Hooks().windowDeactivated();
            break;
        case WindowEventKind::Resized:
            OnResized(e);
            break;
        case WindowEventKind::Close:
            // Closing only asks the runner to quit; the window itself stays until
            // GR_Window_Destroy.
            Runner_PostQuit();
            break;
        case WindowEventKind::DeviceChange:
            Joystick_Probe();
            break;
        default:
            break;
    }
}

bool GR_Window_Pump() {
    WindowEvent e;
    while (PlatformWindow_PollEvent(&e))
        GR_Window_HandleEvent(e);
    // The answer is false whether or not there were events.
    return false;
}

bool GR_Window_Wait(int milliseconds) {
    return PlatformWindow_WaitEvent(milliseconds);
}

bool GR_Window_ShowFirstTime() {
    MainWindowState& w = GR_Window;
    if (!w.firstShow) return false;
    // Cleared before the pumping below, so that a call made from within a pumped message returns
    // at once instead of showing and pumping again.
    w.firstShow = false;
    // True means that this call used up the first show, even when there was no window to show.
    if (w.window == nullptr) return true;
    PlatformWindow_Show(w.window);
    int pumps = w.borderless ? 1 : 10;
    for (int i = 0; i < pumps; ++i)
        Runner_PumpMessages();
    return true;
}

void GR_D3D_LeaveFullScreenForDialog() {
    GR_Window_ShowFirstTime();
    if (!GR_Device.fullScreen) return;
    GR_Device.fullScreen = false;
    // Read before the frame is ended, since it decides both the end and the restart. The display
    // settings are applied between the two, outside the open scene.
    bool sceneOpen = GR_Frame.sceneDepth > 0;
    if (sceneOpen) GR_D3D_EndFrame(false);
    GR_D3D_ApplyDisplaySettings();
    if (sceneOpen) GR_D3D_StartFrame();
}

void Window_BringToFront() {
    if (GR_Window.window == nullptr) return;
    PlatformWindow_Show(GR_Window.window);
    PlatformWindow_Raise(GR_Window.window);
}

void GR_Window_ApplySize() {
    GraphicsDeviceState& d = GR_Device;
    // Full screen ignores the pending size, and -1 in either side means that none was asked for.
    if (d.fullScreen || d.pendingWidth == -1 || d.pendingHeight == -1 || GR_Window.window == nullptr) return;
    int32_t w, h;
    PlatformWindow_GetClientSize(GR_Window.window, &w, &h);
    // After the user drags the border the window already has this size, and only the screen size
    // below needs to follow. A size asked for by the game differs and is set on the window first.
    if (w != d.pendingWidth || h != d.pendingHeight)
        PlatformWindow_SetClientSize(GR_Window.window, d.pendingWidth, d.pendingHeight);
    GR_D3D_SetScreenSize(d.pendingWidth, d.pendingHeight);
}

void GR_Window_SetStyle(bool fullScreen) {
    MainWindowState& w = GR_Window;
    if (w.window == nullptr) return;
    PlatformWindow_SetFullScreen(w.window, fullScreen);
    // Border and resizing are restored only after full screen has been left, from the flags read
    // at creation.
    if (!fullScreen) {
        PlatformWindow_SetBordered(w.window, !w.borderless);
        PlatformWindow_SetResizable(w.window, w.sizeable);
    }
}

void GR_Window_Centre(int32_t width, int32_t height) {
    if (GR_Window.window == nullptr) return;
    int32_t dw, dh;
    if (!PlatformVideo_DesktopSize(&dw, &dh)) return;
    int32_t cw, ch;
    PlatformWindow_GetClientSize(GR_Window.window, &cw, &ch);
    if (cw != width || ch != height) PlatformWindow_SetClientSize(GR_Window.window, width, height);
    // Centres the client area and leaves the frame out of the sum: 1280 x 720 on a 1920 x 1080
    // desktop goes to 320, 180. A size larger than the desktop gives a negative position, so it
    // overhangs equally on both sides.
    PlatformWindow_SetPosition(GR_Window.window, (dw - width) / 2, (dh - height) / 2);
}
