// The display and window operations behind the window builtins.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "graphics/d3d_device.h"
#include "graphics/main_window.h"
#include "graphics/window_builtins.h"
#include "platform/sdl/sdl_window.h"
#include "runner/frame.h"
#include "runner/game_options.h"

namespace {

// Opaque black at start; Window_SetColour keeps the top byte at 0xFF.
uint32_t g_windowColour = 0xFF000000u;
std::string g_caption;
bool g_swfAntialias = false;
float g_swfLevel = 1.0f;

// Uses the desktop mode of display 0 only. On failure out is left untouched, so callers must test
// the result before reading it.
bool CurrentMode(PlatformDisplayMode* out) {
    PlatformDisplay display;
    if (!PlatformVideo_Display(0, &display)) return false;
    *out = display.desktop;
    return true;
}

// A requested value of zero or less matches anything: 1920, 1080, 0, 0 accepts a 1920 by 1080 mode
// at any refresh rate and depth.
bool ModeMatches(const PlatformDisplayMode& m, int32_t width, int32_t height, int32_t hz, int32_t bits) {
    return (width <= 0 || m.width == width) && (height <= 0 || m.height == height) &&
           (hz <= 0 || m.refreshRate == hz) && (bits <= 0 || m.bitsPerPixel == bits);
}

// Lets an immediate resize win and otherwise only ever lengthens the wait. With frames 10, a
// countdown of 0 or 5 becomes 10, 20 stays 20, and 1 stays 1 because that resize is already due;
// frames 1 overrides whatever is there.
void ArmResizeCountdown(int32_t frames) {
    int32_t& countdown = Run_Timing.resizeCountdown;
    if (frames == 1 || (countdown <= frames && countdown != 1)) countdown = frames;
}

}  // namespace

// Falls back to the device's screen size when the platform cannot report the desktop.
int32_t Display_GetScreenWidth() {
    int32_t w = 0, h = 0;
    if (!PlatformVideo_DesktopSize(&w, &h)) return GR_Device.screenWidth;
    return w;
}

int32_t Display_GetScreenHeight() {
    int32_t w = 0, h = 0;
    if (!PlatformVideo_DesktopSize(&w, &h)) return GR_Device.screenHeight;
    return h;
}

// Returns -1 when the current mode cannot be read, as Display_GetFrequency does.
int32_t Display_GetColourDepth() {
    PlatformDisplayMode m;
    return CurrentMode(&m) ? m.bitsPerPixel : -1;
}

int32_t Display_GetFrequency() {
    PlatformDisplayMode m;
    return CurrentMode(&m) ? m.refreshRate : -1;
}

// Switches nothing: it reports whether the current desktop mode already meets the request. The
// three setters below pass 0 for the values they do not care about.
bool Display_SetMode(int32_t width, int32_t height, int32_t hz, int32_t bits) {
    PlatformDisplayMode m;
    return CurrentMode(&m) && ModeMatches(m, width, height, hz, bits);
}

bool Display_SetSize(int32_t width, int32_t height) {
    return Display_SetMode(width, height, 0, 0);
}

bool Display_SetColourDepth(int32_t bits) {
    return Display_SetMode(0, 0, 0, bits);
}

bool Display_SetFrequency(int32_t hz) {
    return Display_SetMode(0, 0, hz, 0);
}

// Searches the modes of every display, unlike Display_SetMode, which looks at display 0 alone. A
// mode that passes here can therefore still be refused there.
bool Display_TestMode(int32_t width, int32_t height, int32_t hz, int32_t bits) {
    for (int32_t d = 0; d < PlatformVideo_DisplayCount(); ++d) {
        const int32_t count = PlatformVideo_DisplayModeCount(d);
        for (int32_t i = 0; i < count; ++i) {
            PlatformDisplayMode m;
            if (PlatformVideo_DisplayMode(d, i, &m) && ModeMatches(m, width, height, hz, bits)) return true;
        }
    }
    return false;
}

// Accepts 2, 4, 8 or 16 samples; any other level turns multisampling off. The value is only stored
// in the present parameters here, with no device reset.
void Display_SetAntialias(int32_t level) {
    const bool valid = level == 2 || level == 4 || level == 8 || level == 16;
    // Multisampling asks for a discarding swap; without it the copy swap
    // is the only kind there is here.
    GR_Device.present.multisampleType = valid ? static_cast<uint32_t>(level) : 0u;
}

void Display_SetVSync(bool on) {
    GR_Device.vsync = on;
}

// Returns an index into the first adapter's mode list, or -1. The first pass looks for a mode at
// least as large as requested; the second runs only when there is none and takes the closest area.
int32_t Display_ChooseMode(int32_t w, int32_t h) {
    if (GR_AdapterCount <= 0 || GR_Adapters == nullptr) return -1;
    const D3DAdapterInfo& a = GR_Adapters[0];
    int32_t chosen = -1;
    for (int32_t i = 0; i < a.modeCount; ++i) {
        const D3DDisplayMode& m = a.modes[i];
        if (m.width < w || m.height < h) continue;
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        const D3DDisplayMode& c = a.modes[chosen];
        // A later mode wins only if it is tighter in both directions. For 800 by 600, 1280 by 720
        // replaces 1920 by 1080, but 1280 by 600 would not then replace 1280 by 720, because its
        // width is equal. Among modes of the same size the first stays.
        if (m.height - h < c.height - h && m.width - w < c.width - w) chosen = i;
    }
    if (chosen >= 0) return chosen;
    double best = 99999999.0;
    const double area = static_cast<double>(w) * static_cast<double>(h);
    // The area test in the loop condition prevents a division by zero and leaves the result at -1
    // for a request without a positive area.
    for (int32_t i = 0; i < a.modeCount && area > 0.0; ++i) {
        const D3DDisplayMode& m = a.modes[i];
        // Relative distance of the areas: for 2000 by 1000, a 1600 by 900 mode gives 1 - 0.72 =
        // 0.28 and 1280 by 720 about 0.54, so the former is chosen.
        const double d = std::fabs(1.0 - static_cast<double>(m.width) * m.height / area);
        if (d < best) {
            best = d;
            chosen = i;
        } else if (d == best && chosen >= 0) {
            const D3DDisplayMode& c = a.modes[chosen];
            // Equal areas are settled by depth, then by refresh rate: 32 bits beats any other
            // depth, and between two 32-bit modes the one nearer 60 Hz wins, so 60 replaces 75. On
            // a full tie the earlier mode stays.
            if (m.bitsPerPixel == 32 && c.bitsPerPixel != 32)
                chosen = i;
            else if (m.bitsPerPixel == 32 && c.bitsPerPixel == 32 &&
                     std::abs(m.refreshRate - 60) < std::abs(c.refreshRate - 60))
                chosen = i;
        }
    }
    return chosen;
}

// Takes desktop coordinates, while the warp works relative to the window: x 500 with the window at
// 200 becomes 300. Ignored without focus, so the pointer is not pulled away from another program.
void Display_SetCursorPos(int32_t x, int32_t y) {
    if (!GR_Window.focus || GR_Window.window == nullptr) return;
    int32_t wx = 0, wy = 0;
    PlatformWindow_GetPosition(GR_Window.window, &wx, &wy);
    PlatformWindow_WarpMouse(GR_Window.window, x - wx, y - wy);
}

// Records the wish and arms the countdown with 1; the switch itself does not happen here. The
// early return matters: a repeated request for full screen would otherwise overwrite the saved
// windowed size with the current back buffer's.
void Window_SetFullScreen(bool on) {
    if (on == GR_Device.fullScreen) return;
    if (on) {
        GR_Device.savedWidth = GR_Device.backBufferWidth;
        GR_Device.savedHeight = GR_Device.backBufferHeight;
    }
    GR_Device.fullScreen = on;
    Run_Timing.resizeCountdown = 1;
}

bool Window_GetFullScreen() {
    return GR_Device.fullScreen;
}

int32_t Window_GetWidth() {
    if (GR_Window.window == nullptr) {
        DebugConsole->Output("GetClientRect failed\n");
        return 0;
    }
    int32_t w = 0, h = 0;
    PlatformWindow_GetClientSize(GR_Window.window, &w, &h);
    return w;
}

int32_t Window_GetHeight() {
    if (GR_Window.window == nullptr) {
        DebugConsole->Output("GetClientRect failed\n");
        return 0;
    }
    int32_t w = 0, h = 0;
    PlatformWindow_GetClientSize(GR_Window.window, &w, &h);
    return h;
}

int32_t Window_GetWindowedWidth() {
    return GR_Device.windowedWidth;
}

int32_t Window_GetWindowedHeight() {
    return GR_Device.windowedHeight;
}

// Maps a cursor value from -22 to 0 through its negated value: -1 reads entry 1 and gives handle
// 1. Values outside the range give -1, which keeps the index within the 23 entries.
int32_t Window_CursorHandle(int32_t value) {
    static const int8_t kHandles[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};
    if (value < -22 || value > 0) return -1;
    return kHandles[-value];
}

void Window_SetCursor(int32_t value) {
    // Stored before any check, so Window_GetCursor returns the last value asked for even when it
    // is out of range or the options hide the cursor.
    GR_Window.cursorValue = value;
    const int32_t handle = Window_CursorHandle(value);
    if (handle < 0 || !Options.cursorShown) return;
    // The system shows its own arrow for every shape; handle 1 is none.
    GR_Window.cursorShown = handle != 1;
    PlatformWindow_ShowCursor(GR_Window.cursorShown);
}

int32_t Window_GetCursor() {
    return GR_Window.cursorValue;
}

void Window_SetColour(uint32_t colour) {
    g_windowColour = colour | 0xFF000000u;
}

uint32_t Window_GetColour() {
    return g_windowColour;
}

// Null counts as an empty caption. The text is copied, so the caller's buffer need not outlive the
// call.
void Window_SetCaption(const char* text) {
    g_caption = text != nullptr ? text : "";
    GR_Window_SetCaption(g_caption.c_str());
}

// Points into g_caption, so it is valid only until the next caption is set; copy it to keep it
// longer.
const char* Window_GetCaption() {
    return g_caption.c_str();
}

void DirectCall_WindowSetCaption(const char* text) {
    Window_SetCaption(text);
}

void Window_SetPosition(int32_t x, int32_t y) {
    // The platform window is placed by its client area's corner already.
    if (GR_Window.window != nullptr) PlatformWindow_SetPosition(GR_Window.window, x, y);
}

// Sizes that are not positive are ignored. The pending size is recorded even in full screen, but
// the countdown is armed only for a window whose client area really differs, and its 10 frames let
// a run of size changes settle into one resize.
void Window_SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    GR_Device.pendingWidth = width;
    GR_Device.pendingHeight = height;
    // The device's last known client size stands in when there is no window to ask.
    int32_t cw = GR_Device.clientWidth, ch = GR_Device.clientHeight;
    if (GR_Window.window != nullptr) PlatformWindow_GetClientSize(GR_Window.window, &cw, &ch);
    if ((width != cw || height != ch) && !GR_Device.fullScreen) ArmResizeCountdown(10);
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    // Set after both calls and regardless of whether the size was accepted or changed.
    GR_Device.keepPosition = true;
}

// Coordinates are already relative to the window here, so no window position is subtracted as in
// Display_SetCursorPos.
void Window_SetMousePos(int32_t x, int32_t y) {
    if (!GR_Window.focus || GR_Window.window == nullptr) return;
    PlatformWindow_WarpMouse(GR_Window.window, x, y);
}

// Writes eight doubles per display: the visible part of the rectangle as left, top, right, bottom,
// then the display's own edges in the same order. The return value counts doubles, not displays,
// and a display that does not fit whole is left out: capacity 20 yields at most 16.
int32_t Window_GetVisibleRects(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* out, int32_t capacity) {
    int32_t n = 0;
    for (int32_t d = 0; d < PlatformVideo_DisplayCount() && n + 8 <= capacity; ++d) {
        PlatformDisplay display;
        double monitor[4] = {0, 0, 0, 0};
        // A display that cannot be queried still fills its eight values, with zeros for its edges,
        // so the entries stay aligned with the display numbers.
        if (PlatformVideo_Display(d, &display)) {
            monitor[0] = display.x;
            monitor[1] = display.y;
            monitor[2] = static_cast<double>(display.x) + display.desktop.width;
            monitor[3] = static_cast<double>(display.y) + display.desktop.height;
        }
        const double l = std::max<double>(x1, monitor[0]), t = std::max<double>(y1, monitor[1]);
        const double r = std::min<double>(x2, monitor[2]), b = std::min<double>(y2, monitor[3]);
        // Needed because the intersection can come out inverted: a rectangle from x 100 to 500
        // against a display starting at 1920 gives l 1920 and r 500. Here x2 > l fails, and four
        // zeros are written instead.
        const bool overlap = x2 > l && r > x1 && y2 > t && b > y1;
        out[n++] = overlap ? l : 0.0;
        out[n++] = overlap ? t : 0.0;
        out[n++] = overlap ? r : 0.0;
        out[n++] = overlap ? b : 0.0;
        for (double m : monitor)
            out[n++] = m;
    }
    return n;
}

bool Window_SwfAntialias() {
    return g_swfAntialias;
}

float Window_SwfAntialiasLevel() {
    return g_swfLevel;
}

void Window_SetSwfAntialias(bool on) {
    g_swfAntialias = on;
}

void Window_SetSwfAntialiasLevel(float level) {
    // NaN is caught first because std::clamp would hand it back unchanged, its comparisons all
    // being false. Everything else ends up between 0 and 1, so 2.5 is stored as 1.
    g_swfLevel = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}
