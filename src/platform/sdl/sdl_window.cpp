/*
 * Runs the video subsystem, the game's window and the stream of input records through SDL.
 * PlatformVideo_Init picks a video driver from the environment and must succeed before a window
 * can be created; an optional worker thread may warm up the offscreen GL driver before that, and
 * is joined before a window is made or video stops. SDL events are translated into WindowEvent
 * records in one shared queue, which PlatformWindow_PollEvent hands out one at a time. The queue
 * has no lock, so polling and waiting belong on one thread.
 */
#include "platform/sdl/sdl_window.h"

#include <SDL_egl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/sdl/sdl_window_internal.h"

namespace {

// Set once PlatformVideo_Init succeeds and cleared by PlatformVideo_Quit. Queries that have no
// window to go by test it before they call SDL.
bool g_videoStarted = false;
// One SDL event can give several records, or none, so they wait here in order between Translate
// and PlatformWindow_PollEvent.
std::deque<WindowEvent> g_pending;

// One row of the key table. A virtual key may appear in several rows, as both Shift keys give 16,
// so the table can be read only from scan code to virtual key.
struct KeyEntry {
    SDL_Scancode scancode;
    int32_t virtualKey;
};

// SDL scan codes to the virtual-key codes games see.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_LSHIFT, 16},
    {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_LCTRL, 17},
    {SDL_SCANCODE_RCTRL, 17},
    {SDL_SCANCODE_LALT, 18},
    {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_1, 49},
    {SDL_SCANCODE_2, 50},
    {SDL_SCANCODE_3, 51},
    {SDL_SCANCODE_4, 52},
    {SDL_SCANCODE_5, 53},
    {SDL_SCANCODE_6, 54},
    {SDL_SCANCODE_7, 55},
    {SDL_SCANCODE_8, 56},
    {SDL_SCANCODE_9, 57},
    {SDL_SCANCODE_A, 65},
    {SDL_SCANCODE_B, 66},
    {SDL_SCANCODE_C, 67},
    {SDL_SCANCODE_D, 68},
    {SDL_SCANCODE_E, 69},
    {SDL_SCANCODE_F, 70},
    {SDL_SCANCODE_G, 71},
    {SDL_SCANCODE_H, 72},
    {SDL_SCANCODE_I, 73},
    {SDL_SCANCODE_J, 74},
    {SDL_SCANCODE_K, 75},
    {SDL_SCANCODE_L, 76},
    {SDL_SCANCODE_M, 77},
    {SDL_SCANCODE_N, 78},
    {SDL_SCANCODE_O, 79},
    {SDL_SCANCODE_P, 80},
    {SDL_SCANCODE_Q, 81},
    {SDL_SCANCODE_R, 82},
    {SDL_SCANCODE_S, 83},
    {SDL_SCANCODE_T, 84},
    {SDL_SCANCODE_U, 85},
    {SDL_SCANCODE_V, 86},
    {SDL_SCANCODE_W, 87},
    {SDL_SCANCODE_X, 88},
    {SDL_SCANCODE_Y, 89},
    {SDL_SCANCODE_Z, 90},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},
    {SDL_SCANCODE_KP_3, 99},
    {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101},
    {SDL_SCANCODE_KP_6, 102},
    {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},
    {SDL_SCANCODE_KP_9, 105},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_F1, 112},
    {SDL_SCANCODE_F2, 113},
    {SDL_SCANCODE_F3, 114},
    {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116},
    {SDL_SCANCODE_F6, 117},
    {SDL_SCANCODE_F7, 118},
    {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120},
    {SDL_SCANCODE_F10, 121},
    {SDL_SCANCODE_F11, 122},
    {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_F13, 124},
    {SDL_SCANCODE_F14, 125},
    {SDL_SCANCODE_F15, 126},
    {SDL_SCANCODE_F16, 127},
    {SDL_SCANCODE_F17, 128},
    {SDL_SCANCODE_F18, 129},
    {SDL_SCANCODE_F19, 130},
    {SDL_SCANCODE_F20, 131},
    {SDL_SCANCODE_F21, 132},
    {SDL_SCANCODE_F22, 133},
    {SDL_SCANCODE_F23, 134},
    {SDL_SCANCODE_F24, 135},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

// The keyboard scan code (set 1) of the modifiers whose sides games tell apart.
int32_t ScanCodeOf(SDL_Scancode scancode) {
    // The two Shifts have codes of their own, but left and right Ctrl share 0x1D and left and
    // right Alt share 0x38. Those pairs are told apart by IsExtended. Any other key gives 0.
    switch (scancode) {
        case SDL_SCANCODE_LSHIFT:
            return 0x2A;
        case SDL_SCANCODE_RSHIFT:
            return 0x36;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            return 0x1D;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            return 0x38;
        default:
            return 0;
    }
}

// Marks the right-hand or keypad twin of a key whose virtual key is the same: keypad Enter and
// main Enter both give 13, and only this flag separates them.
bool IsExtended(SDL_Scancode scancode) {
    return scancode == SDL_SCANCODE_RCTRL || scancode == SDL_SCANCODE_RALT || scancode == SDL_SCANCODE_KP_ENTER;
}

// Keys whose typing is a character on the desktop the games were made for.
uint16_t ControlCharacter(int32_t virtualKey) {
    // SDL's text events do not carry Backspace, Tab, Enter or Escape, so Translate uses this to
    // add their Char records itself. Zero means the key types nothing here.
    switch (virtualKey) {
        case 8:
            return 8;
        case 9:
            return 9;
        case 13:
            return 13;
        case 27:
            return 27;
        default:
            return 0;
    }
}

// Decodes UTF-8 and queues one Char record per UTF-16 unit. The bytes E2 82 AC start with 2,
// become 0x82 after the second byte and 0x20AC after the third, which is one record.
void QueueText(const char* utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s != 0) {
        uint32_t cp;
        int extra;
        // The lead byte tells how many bytes follow and holds the top bits of the code point; the
        // mask strips the length marker.
        if (*s < 0x80) {
            cp = *s;
            extra = 0;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = *s & 0x1Fu;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            cp = *s & 0x0Fu;
            extra = 2;
        } else if ((*s & 0xF8) == 0xF0) {
            cp = *s & 0x07u;
            extra = 3;
        } else {
            // A continuation byte with no lead, or a byte that cannot start a sequence, is dropped
            // by itself and decoding goes on with the next.
            ++s;
            continue;
        }
        ++s;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The closing zero fails this test too, so a sequence cut off at the end of the text
            // is never read past its end.
            if ((s[0] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*s & 0x3Fu);
            ++s;
        }
        // The byte that broke the sequence has not been consumed, so the next round reads it as a
        // possible lead byte. Only the broken character is lost.
        if (!ok) continue;
        WindowEvent e{};
        e.kind = WindowEventKind::Char;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need two units. For 0x1F600 the remainder is 0xF600: its
            // top bits give 0xD83D and its low ten bits 0xDE00.
            cp -= 0x10000;
            e.character = static_cast<uint16_t>(0xD800 + (cp >> 10));
            // The queue stores a copy, so the same record can be refilled for the second half.
            g_pending.push_back(e);
            e.character = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            e.character = static_cast<uint16_t>(cp);
        }
        g_pending.push_back(e);
    }
}

// SDL counts left, middle, right as 1, 2, 3; the records use 2 for right and 3 for middle. Other
// buttons give 0, which makes Translate drop the event.
int32_t ButtonOf(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 3;
        default:
            return 0;
    }
}

// Turns one SDL event into records; events that mean nothing to the game add none.
void Translate(const SDL_Event& ev) {
    WindowEvent e{};
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            SDL_Scancode sc = ev.key.keysym.scancode;
            e.virtualKey = PlatformWindow_VirtualKeyOfScancode(sc);
            // A key missing from the table leaves no record for the press or the release. Any text
            // it types still arrives through SDL_TEXTINPUT.
            if (e.virtualKey == 0) return;
            e.kind = ev.type == SDL_KEYDOWN ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
            e.repeat = ev.key.repeat != 0;
            e.extended = IsExtended(sc);
            e.scanCode = ScanCodeOf(sc);
            g_pending.push_back(e);
            // The character follows its KeyDown in the queue. Auto-repeated presses pass here as
            // well, so holding Backspace gives a Char for each repeat.
            if (ev.type == SDL_KEYDOWN) {
                uint16_t c = ControlCharacter(e.virtualKey);
                if (c != 0) {
                    WindowEvent ch{};
                    ch.kind = WindowEventKind::Char;
                    ch.character = c;
                    g_pending.push_back(ch);
                }
            }
            return;
        }
        case SDL_TEXTINPUT:
            // QueueText pushes its own records, so this returns instead of reaching the push at
            // the end.
            QueueText(ev.text.text);
            return;
        case SDL_MOUSEMOTION:
            e.kind = WindowEventKind::MouseMove;
            e.x = ev.motion.x;
            e.y = ev.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            e.button = ButtonOf(ev.button.button);
            if (e.button == 0) return;
            e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::MouseDown : WindowEventKind::MouseUp;
            e.x = ev.button.x;
            e.y = ev.button.y;
            break;
        case SDL_MOUSEWHEEL:
            e.kind = WindowEventKind::Wheel;
            // With flipped scrolling SDL reports the opposite sign, and negating it brings both
            // settings to one direction: a flipped y of -1 is stored as 1.
            e.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            break;
        // Shares its record kind with the window's own close event below, so a reader handles both
        // alike.
        case SDL_QUIT:
            e.kind = WindowEventKind::Close;
            break;
        // Game controllers are joysticks to SDL as well, so these two events cover them. The
        // record does not say which device came or went.
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            e.kind = WindowEventKind::DeviceChange;
            break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                // SDL sends this for any change of size, whether the user or a call such as
                // PlatformWindow_SetClientSize caused it.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    e.kind = WindowEventKind::Resized;
                    e.width = ev.window.data1;
                    e.height = ev.window.data2;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    e.kind = WindowEventKind::FocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    e.kind = WindowEventKind::FocusLost;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    e.kind = WindowEventKind::Minimised;
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    e.kind = WindowEventKind::Maximised;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    e.kind = WindowEventKind::Restored;
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    e.kind = WindowEventKind::Close;
                    break;
                default:
                    // Returning here keeps events such as a plain move or exposure from being
                    // queued as empty records.
                    return;
            }
            break;
        default:
            return;
    }
    g_pending.push_back(e);
}

// A variable that is present but empty counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Where PlatformVideo_Init puts the window: on the offscreen driver when it
// is named, or when a headless run has no display server for the drivers
// that need one.
bool WindowGoesOffscreen(bool headless) {
    // Must agree with the choice in PlatformVideo_Init, or the driver would be warmed up for a
    // window that goes elsewhere. With no driver named and no display, a headless run gives true;
    // with "dummy" named it gives false.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && std::strcmp(driver, "offscreen") == 0) return true;
    bool needsServer = driver == nullptr || driver[0] == '\0' || std::strcmp(driver, "x11") == 0 ||
                       std::strcmp(driver, "wayland") == 0;
    return headless && needsServer && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
}

// ---- The GL driver, loaded ahead ----

std::thread* g_preload = nullptr;
// Guards g_preload itself. The worker never takes it, so JoinPreload can hold it while waiting
// without a deadlock.
std::mutex g_preloadLock;

// Waits for the worker, if there is one, and clears the pointer. That makes it harmless to call
// again, as happens when window creation, shutdown and process exit each call it.
void JoinPreload() {
    std::lock_guard<std::mutex> lock(g_preloadLock);
    if (g_preload == nullptr) return;
    g_preload->join();
    delete g_preload;
    g_preload = nullptr;
}

// The first device display that initialises, as SDL's offscreen driver
// chooses it (EGL gives the same display for the same device, and
// initialising it again costs nothing). libEGL stays open: SDL opens the
// same library, and the display is its to end.
void PreloadOffscreenDisplay() {
    // Failure anywhere in this function just ends the worker: no error is reported, and SDL does
    // its own loading later. RTLD_NOW has the symbols resolved here on the worker.
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(library, "eglGetProcAddress"));
    auto initialise = reinterpret_cast<PFNEGLINITIALIZEPROC>(dlsym(library, "eglInitialize"));
    auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(dlsym(library, "eglTerminate"));
    if (getProc == nullptr || initialise == nullptr || terminate == nullptr) return;
    // These two are EGL extension functions, so they are asked for through eglGetProcAddress and
    // may be absent.
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(getProc("eglQueryDevicesEXT"));
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc("eglGetPlatformDisplayEXT"));
    if (queryDevices == nullptr || platformDisplay == nullptr) return;
    constexpr EGLint kMaxDevices = 8;
    EGLDeviceEXT devices[kMaxDevices];
    EGLint count = 0;
    if (queryDevices(kMaxDevices, devices, &count) != EGL_TRUE) return;
    // At most eight devices are tried, the size of the array handed to the query.
    for (EGLint i = 0; i < count && i < kMaxDevices; ++i) {
        EGLDisplay display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (display == EGL_NO_DISPLAY) continue;
        // The display is deliberately left initialised, since that finished work is what the later
        // start gains from.
        if (initialise(display, nullptr, nullptr) == EGL_TRUE) return;
        // A display that failed to initialise is released before the next device is tried.
        terminate(display);
    }
}

}  // namespace

// Starts the worker only when the window is going offscreen; otherwise it does nothing. It returns
// without waiting, so it helps most when called well before PlatformWindow_Create, which joins the
// worker.
void PlatformVideo_PreloadDriver(bool headless) {
    // A device or an EGL library of the user's choosing is SDL's to find.
    if (!WindowGoesOffscreen(headless) || Set("SDL_HINT_EGL_DEVICE") || Set("SDL_VIDEO_EGL_DRIVER")) return;
    // Held across both the test and the start, so two callers cannot each start a worker.
    std::lock_guard<std::mutex> lock(g_preloadLock);
    if (g_preload != nullptr) return;
    try {
        g_preload = new std::thread(PreloadOffscreenDisplay);
    } catch (const std::system_error&) {
        // No thread could be started. g_preload is still null, so the joins have nothing to wait
        // for and the driver is simply loaded later.
        return;
    }
    // The worker may still be inside the driver's loading when the process
    // ends early (a game that fails to load): its libraries must not be torn
    // down under it.
    std::atexit(JoinPreload);
}

// Searches the table from the top and returns 0 for a key it does not hold, which Translate takes
// as a key to ignore.
int32_t PlatformWindow_VirtualKeyOfScancode(int32_t scancode) {
    for (const KeyEntry& k : kKeys) {
        if (k.scancode == scancode) return k.virtualKey;
    }
    return 0;
}

// Chooses the driver and starts SDL's video; once it has succeeded, further calls return true at
// once. On failure error points to text that outlives the call, and g_videoStarted stays false so
// that a later call tries again. On success error is not written.
bool PlatformVideo_Init(bool headless, const char** error) {
    if (g_videoStarted) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool hasX = display != nullptr && display[0] != '\0';
    bool hasWayland = wayland != nullptr && wayland[0] != '\0';
    // x11 and wayland need a display server; any other driver named brings its own.
    bool needsServer = driver == nullptr || driver[0] == '\0' || std::strcmp(driver, "x11") == 0 ||
                       std::strcmp(driver, "wayland") == 0;
    // Without a display server, only a headless run may go on, and it is moved to the offscreen
    // driver. A named driver other than x11 or wayland skips this test.
    if (needsServer && !hasX && !hasWayland) {
        if (!headless) {
            *error = "no display to open a window on (set DISPLAY, or run with -headless)";
            return false;
        }
        // Above a driver named in the environment, which has nothing to open.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    } else if (driver == nullptr || driver[0] == '\0') {
        // Only the display servers named: when theirs cannot be reached SDL
        // would otherwise go on to a driver that shows no window at all.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX ? "x11,wayland" : "wayland,x11");
    }
    // Otherwise SDL would catch interrupt and terminate signals and turn them into quit events.
    // The hint has to be set before SDL starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // Static because the caller receives a pointer into it; the next failure of this kind
        // overwrites the text.
        static std::string message;
        // Only here is X the one server that could have been meant, so its name can go in the
        // message. With DISPLAY set to ":5" it begins "the display :5 could not be opened".
        if (needsServer && hasX && !hasWayland) {
            // SDL's own reason tells a server that is not there from one that
            // refused or broke off the connection.
            const char* reason = SDL_GetError();
            message = std::string("the display ") + display + " could not be opened" +
                      (reason != nullptr && reason[0] != '\0' ? std::string(": ") + reason : std::string()) +
                      " (is its X server running?)";
            *error = message.c_str();
        } else {
            *error = "the video system could not be started";
        }
        return false;
    }
    g_videoStarted = true;
    return true;
}

// The worker is joined even when video never started, since preloading does not depend on
// PlatformVideo_Init. Records still queued are thrown away, so a later start begins with an empty
// queue.
void PlatformVideo_Quit() {
    JoinPreload();
    if (!g_videoStarted) return;
    g_pending.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoStarted = false;
}

// Gives an empty string, never null, while video is not running.
const char* PlatformVideo_DriverName() {
    const char* name = g_videoStarted ? SDL_GetCurrentVideoDriver() : nullptr;
    return name != nullptr ? name : "";
}

// Asks about display 0 only. On false, width and height are left as they were.
bool PlatformVideo_DesktopSize(int32_t* width, int32_t* height) {
    SDL_DisplayMode mode;
    if (!g_videoStarted || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

// Falls back to 32 when there is no desktop to ask.
int32_t PlatformVideo_DesktopDepth() {
    SDL_DisplayMode mode;
    if (!g_videoStarted || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 32;
    int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    // 24-bit desktops are 32-bit pixels.
    return bits == 24 ? 32 : bits;
}

namespace {

// Applies the rule of PlatformVideo_DesktopDepth to any pixel format: SDL counts only the colour
// bits of an RGB888 pixel and says 24, which is reported as 32.
int32_t Depth(Uint32 format) {
    int bits = static_cast<int>(SDL_BITSPERPIXEL(format));
    return bits == 24 ? 32 : bits;
}

}  // namespace

// SDL's negative error result becomes 0, so the count can be used directly as a loop limit.
int32_t PlatformVideo_DisplayCount() {
    if (!g_videoStarted) return 0;
    int n = SDL_GetNumVideoDisplays();
    return n > 0 ? n : 0;
}

// Fills out only after both the mode and the bounds were read, so a failure leaves it alone. A
// name too long for the array is cut short and still ends in a zero.
bool PlatformVideo_Display(int32_t index, PlatformDisplay* out) {
    SDL_DisplayMode mode;
    SDL_Rect bounds;
    if (!g_videoStarted || SDL_GetDesktopDisplayMode(index, &mode) != 0 || SDL_GetDisplayBounds(index, &bounds) != 0)
        return false;
    const char* name = SDL_GetDisplayName(index);
    std::snprintf(out->name, sizeof(out->name), "%s", name != nullptr ? name : "");
    out->x = bounds.x;
    out->y = bounds.y;
    out->desktop = {mode.w, mode.h, Depth(mode.format), mode.refresh_rate};
    return true;
}

// Failure is -1 here, which keeps an unknown display apart from one that lists no modes.
int32_t PlatformVideo_DisplayModeCount(int32_t index) {
    if (!g_videoStarted) return -1;
    int n = SDL_GetNumDisplayModes(index);
    return n >= 0 ? n : -1;
}

// Modes are numbered from 0 up to one less than PlatformVideo_DisplayModeCount. On false, out is
// not written.
bool PlatformVideo_DisplayMode(int32_t index, int32_t mode, PlatformDisplayMode* out) {
    SDL_DisplayMode m;
    if (!g_videoStarted || SDL_GetDisplayMode(index, mode, &m) != 0) return false;
    *out = {m.w, m.h, Depth(m.format), m.refresh_rate};
    return true;
}

// Returns a handle the caller owns and must give to PlatformWindow_Destroy, or null when video is
// not running or SDL refuses the window.
PlatformWindow* PlatformWindow_Create(const WindowCreateInfo& info) {
    // SDL loads the GL driver for the window: the worker must be done with it.
    JoinPreload();
    if (!g_videoStarted) return nullptr;
    // These settings must come before SDL_CreateWindow, because the window's pixel format is
    // chosen from them. The context version and profile apply when a context is made later.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (info.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (info.sizeable) flags |= SDL_WINDOW_RESIZABLE;
    if (info.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (info.hidden) flags |= SDL_WINDOW_HIDDEN;
    // A coordinate below -30000 asks for centring, each axis by itself: -30001 is centred, while
    // -30000 is used as a real position.
    int x = info.x < -30000 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : info.x;
    int y = info.y < -30000 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : info.y;
    SDL_Window* w = SDL_CreateWindow(info.title != nullptr ? info.title : "", x, y, info.width, info.height, flags);
    if (w == nullptr) return nullptr;
    return new PlatformWindow{w};
}

// Frees the SDL window first and then the handle, which must not be used afterwards. Null is
// accepted.
void PlatformWindow_Destroy(PlatformWindow* window) {
    if (window == nullptr) return;
    SDL_DestroyWindow(window->window);
    delete window;
}

void PlatformWindow_SetTitle(PlatformWindow* window, const char* utf8) {
    if (window != nullptr) SDL_SetWindowTitle(window->window, utf8 != nullptr ? utf8 : "");
}

// Expects tightly packed rows of 32-bit pixels with alpha in the top byte, then red, green and
// blue: 0xFFFF0000 is opaque red.
void PlatformWindow_SetIcon(PlatformWindow* window, const uint32_t* pixels, int32_t width, int32_t height) {
    if (window == nullptr || pixels == nullptr) return;
    // The surface only borrows the caller's pixels; the cast is there because SDL's parameter is
    // not const.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32, width * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) return;
    SDL_SetWindowIcon(window->window, s);
    // SDL has made its own copy of the icon by now, so the surface can go, and the caller may free
    // the pixels after the call.
    SDL_FreeSurface(s);
}

void PlatformWindow_Show(PlatformWindow* window) {
    if (window != nullptr) SDL_ShowWindow(window->window);
}

void PlatformWindow_Raise(PlatformWindow* window) {
    if (window != nullptr) SDL_RaiseWindow(window->window);
}

// Both outputs are written in every case; a null window reads as 0 by 0.
void PlatformWindow_GetClientSize(PlatformWindow* window, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    if (window != nullptr) SDL_GetWindowSize(window->window, &w, &h);
    *width = w;
    *height = h;
}

void PlatformWindow_SetClientSize(PlatformWindow* window, int32_t width, int32_t height) {
    if (window != nullptr) SDL_SetWindowSize(window->window, width, height);
}

// Adds the decoration above and below the client area: a 30 pixel title bar and a 4 pixel lower
// border give 34. False, with height untouched, when SDL cannot tell.
bool PlatformWindow_FrameHeight(PlatformWindow* window, int32_t* height) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window == nullptr || SDL_GetWindowBordersSize(window->window, &top, &left, &bottom, &right) != 0) return false;
    *height = top + bottom;
    return true;
}

// Both outputs are always written, so a null window cannot be told from one at 0, 0.
void PlatformWindow_GetPosition(PlatformWindow* window, int32_t* x, int32_t* y) {
    int px = 0, py = 0;
    if (window != nullptr) SDL_GetWindowPosition(window->window, &px, &py);
    *x = px;
    *y = py;
}

void PlatformWindow_SetPosition(PlatformWindow* window, int32_t x, int32_t y) {
    if (window != nullptr) SDL_SetWindowPosition(window->window, x, y);
}

void PlatformWindow_SetLimits(PlatformWindow* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                              int32_t maxHeight) {
    if (window == nullptr) return;
    // SDL rejects a minimum below 1, so zero or a negative value becomes 1.
    SDL_SetWindowMinimumSize(window->window, minWidth > 0 ? minWidth : 1, minHeight > 0 ? minHeight : 1);
    SDL_SetWindowMaximumSize(window->window, maxWidth > 0 ? maxWidth : 0, maxHeight > 0 ? maxHeight : 0);
}

void PlatformWindow_SetBordered(PlatformWindow* window, bool bordered) {
    if (window != nullptr) SDL_SetWindowBordered(window->window, bordered ? SDL_TRUE : SDL_FALSE);
}

void PlatformWindow_SetResizable(PlatformWindow* window, bool resizable) {
    if (window != nullptr) SDL_SetWindowResizable(window->window, resizable ? SDL_TRUE : SDL_FALSE);
}

// Uses the desktop kind of full screen, which covers the display without changing its mode.
// Passing 0 returns to a normal window.
void PlatformWindow_SetFullScreen(PlatformWindow* window, bool on) {
    if (window != nullptr) SDL_SetWindowFullscreen(window->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void PlatformWindow_ShowCursor(bool shown) {
    if (g_videoStarted) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

// While capture is on, mouse events keep coming when the pointer leaves the window, so a drag can
// be followed outside it.
void PlatformWindow_CaptureMouse(bool on) {
    if (g_videoStarted) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

// The position is relative to the window's client area. The inner pointer is tested too because
// SDL takes null to mean whichever window has the mouse focus.
void PlatformWindow_WarpMouse(PlatformWindow* window, int32_t x, int32_t y) {
    if (g_videoStarted && window != nullptr && window->window != nullptr) SDL_WarpMouseInWindow(window->window, x, y);
}

// KeyDown records give 16 for either Shift; this reads the right one directly from SDL's key
// array.
bool PlatformWindow_RightShiftDown() {
    if (!g_videoStarted) return false;
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    return state != nullptr && state[SDL_SCANCODE_RSHIFT] != 0;
}

// Screen coordinates, unlike the window coordinates in mouse records. On false the outputs are not
// written.
bool PlatformWindow_CursorScreenPosition(int32_t* x, int32_t* y) {
    if (!g_videoStarted) return false;
    int px, py;
    SDL_GetGlobalMouseState(&px, &py);
    *x = px;
    *y = py;
    return true;
}

// Queued records go out first. SDL events are then taken one by one until one yields a record, so
// false means nothing is left to read. A Tab press gives its KeyDown now and its Char on the next
// call.
bool PlatformWindow_PollEvent(WindowEvent* event) {
    if (!g_videoStarted) return false;
    while (g_pending.empty()) {
        SDL_Event ev;
        if (SDL_PollEvent(&ev) == 0) return false;
        Translate(ev);
    }
    *event = g_pending.front();
    g_pending.pop_front();
    return true;
}

// True says only that video is running, not that a record is ready: a timeout also returns true.
// Callers follow it with PlatformWindow_PollEvent.
bool PlatformWindow_WaitEvent(int32_t milliseconds) {
    if (!g_videoStarted) return false;
    // Records already translated are invisible to SDL's wait, so without this test it could sleep
    // while input is waiting.
    if (!g_pending.empty()) return true;
    SDL_Event ev;
    // The wait removes the event from SDL's queue, so it has to be translated here or it would be
    // lost.
    if (SDL_WaitEventTimeout(&ev, milliseconds) != 0) Translate(ev);
    return true;
}
