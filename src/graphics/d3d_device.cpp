/*
 * Creates, resets and releases the graphics device, with GR_Device as the shared record of its
 * sizes, options and pending changes. GR_D3D_Init creates the device from the listed display
 * modes, then sets transforms, states, view and the white texture. Later changes are stored as
 * pending sizes and flags and take effect when GR_D3D_ApplyDisplaySettings resets the device.
 * Textures, surfaces and shaders are reached through callouts, tested for null before use.
 * GR_D3D_Shutdown releases what depends on the device before the device itself.
 */
#include "graphics/d3d_device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/device_frame.h"
#include "graphics/main_window.h"
#include "graphics/render_state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_builtins.h"
#include "platform/gl/gl_device.h"
#include "platform/sdl/sdl_window.h"
#include "runner/entry.h"
#include "runner/game_options.h"
#include "runner/options.h"
#include "script/runner_hooks.h"

GraphicsDeviceState GR_Device;
// A memory-manager array with GR_AdapterCount entries, each owning its own modes array; null and 0
// when nothing has been listed.
D3DAdapterInfo* GR_Adapters = nullptr;
int32_t GR_AdapterCount = 0;

namespace {

GraphicsCallouts g_callouts;

gfx::RenderDevice* MakeOpenGLDevice(PlatformWindow* window, const gfx::PresentParameters& parameters) {
    return GL_CreateDevice(window, parameters);
}

// What GR_D3D_CreateDevice calls to get a device. It is not null: the setter puts the OpenGL maker
// back when given null.
DeviceMaker g_maker = MakeOpenGLDevice;

// The desktop, or the client size when the desktop cannot be read.
void DesktopSize(int32_t* width, int32_t* height) {
    // Each side falls back on its own, to 640 or 480 when the client size is not known either.
    if (PlatformVideo_DesktopSize(width, height)) return;
    *width = GR_Device.clientWidth > 0 ? GR_Device.clientWidth : 640;
    *height = GR_Device.clientHeight > 0 ? GR_Device.clientHeight : 480;
}

bool ContainsIntel(const char* description) {
    std::string lower(description);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("intel") != std::string::npos;
}

void SetPresentationInterval(gfx::PresentParameters* p) {
    p->vsync = GR_Device.vsync;
}

}  // namespace

// Returns the former maker so that a caller can put it back. A device that already exists is not
// affected.
DeviceMaker GR_D3D_SetDeviceMaker(DeviceMaker maker) {
    DeviceMaker previous = g_maker;
    g_maker = maker != nullptr ? maker : MakeOpenGLDevice;
    return previous;
}

// Replaces the whole set, so members the caller leaves null switch those steps off.
GraphicsCallouts GR_SetGraphicsCallouts(const GraphicsCallouts& callouts) {
    GraphicsCallouts previous = g_callouts;
    g_callouts = callouts;
    return previous;
}

const GraphicsCallouts& GR_Callouts() {
    return g_callouts;
}

// To affect device creation this must run before it: GR_D3D_CreateDevice reads vanilla, and sets
// alternateSync and softwareVertexProcessing again itself.
void GR_D3D_ReadOptions() {
    const RunnerOptionState& o = Runner_Options();
    GR_Device.softwareVertexProcessing = o.softwareVertexProcessing;
    GR_Device.manualClear = o.manualClears;
    GR_Device.smallPool = o.manualClears;
    GR_Device.vanilla = o.vanillaGraphics;
    GR_Device.alternateSync = Runner_WindowsOptions().alternateSync;
    GR_D3D_InitBatch(Runner_WindowsOptions().vertexBufferMethod);
}

bool GR_D3D_Init(PlatformWindow* window, int32_t width, int32_t height, uint32_t flags) {
    GraphicsDeviceState& d = GR_Device;
    if (window != nullptr) PlatformWindow_GetClientSize(window, &d.clientWidth, &d.clientHeight);
    // The screen is limited to a known client area: asking for 1024 x 768 in an 800 x 600 window
    // gives 800 x 600.
    d.screenWidth = d.clientWidth > 0 ? std::min(width, d.clientWidth) : width;
    d.screenHeight = d.clientHeight > 0 ? std::min(height, d.clientHeight) : height;
    int32_t depth = PlatformVideo_DesktopDepth();
    if (depth != 16 && depth != 32) {
        ScriptHost()->Dialog_ShowMessage(
            "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please "
            "change this in your display properties and run again.");
        return false;
    }
    // A failure does not return at once; the remaining setup still runs and the result is returned
    // at the end. That is why the steps below test d.device where needed.
    bool created = GR_D3D_CreateDevice(window, d.screenWidth, d.screenHeight, flags);
    GR_D3D_InitTransforms();
    // The table is cleared before the white texture is made further down, or that texture's entry
    // would be lost.
    if (g_callouts.clearTextureTable != nullptr) g_callouts.clearTextureTable();
    // The cache is reset before the defaults are applied, so that they do not meet values
    // remembered from an earlier device.
    g_RenderStateCache.Reset();
    GR_D3D_ApplyDefaultStates();
    GR_D3D_Clear(0, 1.0f, 0, 7);
    if (d.device != nullptr) {
        GR_D3D_FlushBatch();
        GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    }
    GR_D3D_SetView(0, 0, static_cast<float>(d.backBufferWidth), static_cast<float>(d.backBufferHeight), 0);
    GR_D3D_InitFrameTiming();
    // A negative slot means there is no white texture yet, so a repeated Init keeps the one it
    // has. GR_D3D_Shutdown sets the slot back to -1.
    if (d.whiteTextureSlot < 0 && g_callouts.createTextureFromImage != nullptr) {
        static const uint8_t kWhite[4] = {255, 255, 255, 255};
        d.whiteTextureSlot = g_callouts.createTextureFromImage(1, 1, kWhite, 4);
        if (d.whiteTextureSlot >= 0 && g_callouts.textureRecord != nullptr)
            d.whiteTexture = g_callouts.textureRecord(d.whiteTextureSlot);
    }
    return created;
}

bool GR_D3D_CreateDevice(PlatformWindow* window, int32_t width, int32_t height, uint32_t flags) {
    GraphicsDeviceState& d = GR_Device;
    d.window = window;
    // No compositor interface to load: the plain device, whose flip
    // presentation is never available.
    d.alternateSync = false;
    d.vsync = (flags & GR_FLAG_VSYNC) != 0;
    d.interpolation = (flags & GR_FLAG_INTERPOLATE) != 0;
    for (bool& on : GR_RenderSettings.interpolation)
        on = d.interpolation;
    // Either the caller's flag or the game's option is enough to turn this on.
    d.softwareVertexProcessing = (flags & GR_FLAG_SOFTWARE_VP) != 0 || Runner_Options().softwareVertexProcessing;
    d.keepAspect = (flags & GR_FLAG_KEEP_ASPECT) != 0;
    DebugConsole->Output("Create D3D9 interface\n");
    d.managedPool = true;
    DebugConsole->Output("Enumerate Adapters\n");
    // The list must be fresh before a mode is chosen, because the result is an index into the
    // first adapter's modes. A negative index means none was found and selects adapter 0.
    GR_D3D_EnumerateAdapters();
    const int32_t mode = Display_ChooseMode(width, height);
    d.adapter = mode >= 0 ? GR_Adapters[0].modes[mode].adapter : 0;

    d.fullScreen = (flags & GR_FLAG_FULLSCREEN) != 0;
    // Full screen drops the requested size for the desktop's: 800 x 600 on a 1920 x 1080 desktop
    // gives a 1920 x 1080 back buffer.
    if (d.fullScreen) DesktopSize(&width, &height);
    DebugConsole->Output("Selected Resolution: %dx%d\n", width, height);
    DebugConsole->Output("Prepare to create device\n");
    gfx::PresentParameters p = {};
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferCount = d.alternateSync ? 2 : 1;
    p.flip = d.alternateSync;
    p.multisampleType = 0;
    p.windowed = !d.fullScreen;
    SetPresentationInterval(&p);
    d.chosenMultisample = 0;
    DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                         d.softwareVertexProcessing ? "Software vertex processing" : "Hardware vertex processing");
    d.device = g_maker(window, p);
    if (d.device == nullptr && d.alternateSync) {
        d.alternateSync = false;
        p.flip = false;
        p.backBufferCount = 1;
        d.device = g_maker(window, p);
    }
    if (d.device == nullptr) {
        DebugConsole->Output("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
        d.device = g_maker(window, p);
    }
    // The failure is shown, noted and followed by an exit request. The device stays null, and the
    // stored parameters and back buffer size keep their former values.
    if (d.device == nullptr) {
        constexpr char kNoDevice[] =
            "Failed to create Direct3D Device. Please check that your drivers are up-to-date. Alternatively try "
            "switching your computer to a lower resolution to reduce graphics memory requirements.";
        ScriptHost()->Dialog_ShowMessage(kNoDevice);
        Runner_NoteFailure(kNoDevice);
        Runner_RequestExit(-1);
        return false;
    }
    // Kept because a later reset edits and reuses these parameters.
    d.present = p;
    DebugConsole->Output("Creating screen render target\n");
    d.backBufferWidth = width;
    d.backBufferHeight = height;
    DebugConsole->Output("Get Device Caps\n");
    d.device->GetCaps(&d.caps);
    // These two settings may already be on from the options; this can turn them on but not off,
    // and vanilla mode skips it.
    if (!d.vanilla && ContainsIntel(d.caps.description)) {
        DebugConsole->Output("Switching to manual clears\n");
        d.manualClear = true;
        d.smallPool = true;
    }
    // One device serves the whole list, so its description is copied to each adapter.
    for (int32_t i = 0; i < GR_AdapterCount; ++i)
        std::snprintf(GR_Adapters[i].description, sizeof(GR_Adapters[i].description), "%s", d.caps.description);
    d.renderTargetSlots = static_cast<int32_t>(std::min<uint32_t>(4, d.caps.maxSimultaneousRTs));
    // A pending size of -1 means that no change is waiting.
    d.pendingWidth = d.pendingHeight = -1;
    DebugConsole->Output("Graphics initialisation end...\n");
    return true;
}

// Works out the wanted size, resets the device with it and updates the sizes after success. With
// 800 x 600 pending in a window, the back buffer, client and windowed sizes all become 800 x 600.
// In full screen the back buffer takes the desktop size, and the pending size is kept as the
// windowed size for the way back.
bool GR_D3D_ApplyDisplaySettings() {
    GraphicsDeviceState& d = GR_Device;
    bool windowed = !d.fullScreen;
    // Back in a window, the saved size becomes the pending one unless a newer request is waiting.
    // It is dropped either way, so it is used once.
    if (windowed && d.savedWidth != -1) {
        if (d.pendingWidth == -1) {
            d.pendingWidth = d.savedWidth;
            d.pendingHeight = d.savedHeight;
        }
        d.savedWidth = d.savedHeight = -1;
    }
    // Render targets are popped before the reset, while the device still has its old buffers.
    if (g_callouts.popAllRenderTargets != nullptr) g_callouts.popAllRenderTargets();
    if (d.device == nullptr) return false;
    gfx::PresentParameters& p = d.present;
    SetPresentationInterval(&p);
    bool pending = d.pendingWidth != -1 && d.pendingHeight != -1;
    int32_t width = pending ? d.pendingWidth : d.backBufferWidth;
    int32_t height = pending ? d.pendingHeight : d.backBufferHeight;
    if (windowed) {
        GR_Window_SetStyle(false);
        p.windowed = true;
        // With nothing pending the window keeps its last windowed size, not the back buffer's,
        // which full screen may have set to the desktop.
        if (!pending) {
            width = d.windowedWidth;
            height = d.windowedHeight;
            d.clientWidth = width;
            d.clientHeight = height;
        }
    } else {
        GR_Window_SetStyle(true);
        p.windowed = false;
        DesktopSize(&width, &height);
        d.backBufferWidth = width;
        d.backBufferHeight = height;
    }
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferCount = d.alternateSync ? 2 : 1;
    p.flip = d.alternateSync;
    p.multisampleType = d.chosenMultisample;
    // A reset device may have let its transforms go.
    GR_D3D_ForgetDeviceMatrices();
    if (!d.device->Reset(p)) {
        DebugConsole->Output("Reset() Failed: %X\n", 0x88760868u);
        bool ok = false;
        if (d.alternateSync) {
            d.alternateSync = false;
            SetPresentationInterval(&p);
            p.flip = false;
            p.backBufferCount = 1;
            ok = d.device->Reset(p);
        }
        if (!ok) {
            // The last attempt gives up multisampling, and the choice stays 0 for later resets. If
            // this fails too, the pending size is left in place, so the next call tries it again.
            d.chosenMultisample = 0;
            p.multisampleType = 0;
            DebugConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
            if (!d.device->Reset(p)) return false;
        }
    }
    if (pending) {
        if (windowed) {
            d.backBufferWidth = d.pendingWidth;
            d.backBufferHeight = d.pendingHeight;
        }
        GR_D3D_SetScreenSize(d.backBufferWidth, d.backBufferHeight);
    }
    if (windowed) {
        if (pending) {
            d.windowedWidth = d.pendingWidth;
            d.windowedHeight = d.pendingHeight;
        }
        d.clientWidth = d.backBufferWidth = d.windowedWidth;
        d.clientHeight = d.backBufferHeight = d.windowedHeight;
        // keepPosition leaves the window where it is for one successful reset; it is cleared
        // below.
        if (!d.keepPosition) GR_Window_Centre(d.windowedWidth, d.windowedHeight);
        // After a pending change this usually repeats the call above and returns early, as the
        // size is then unchanged. Without one it is the call that updates the view.
        GR_D3D_SetScreenSize(d.windowedWidth, d.windowedHeight);
    } else if (pending) {
        d.windowedWidth = d.pendingWidth;
        d.windowedHeight = d.pendingHeight;
    }
    d.keepPosition = false;
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // Cleared only after success, once the sizes above have been taken over.
    d.pendingWidth = d.pendingHeight = -1;
    GR_D3D_ApplyDefaultStates();
    return true;
}

// Surfaces are freed before the reset and are not made again here, so they are gone even when the
// reset fails.
bool GR_D3D_ResetDevice() {
    if (g_callouts.freeAllSurfaces != nullptr) g_callouts.freeAllSurfaces();
    if (!GR_D3D_ApplyDisplaySettings()) return false;
    GR_D3D_Clear(0, 1.0f, 0, 7);
    GR_D3D_ApplyDefaultStates();
    DebugConsole->Output("Device reset: %dx%d\n", GR_Device.backBufferWidth, GR_Device.backBufferHeight);
    return true;
}

void GR_D3D_SetScreenSize(int32_t width, int32_t height) {
    GraphicsDeviceState& d = GR_Device;
    int32_t desktopWidth, desktopHeight;
    DesktopSize(&desktopWidth, &desktopHeight);
    width = std::min(width, desktopWidth);
    height = std::min(height, desktopHeight);
    // The comparison follows the clamp to the desktop, so an oversized request that ends at the
    // current size changes nothing.
    if (width == d.screenWidth && height == d.screenHeight) return;
    d.screenWidth = width;
    d.screenHeight = height;
    // Vertices already batched belong to the old view and must be drawn before the viewport
    // changes.
    GR_D3D_FlushBatch();
    GR_D3D_SetViewport(0, 0, width, height);
    GR_D3D_SetView(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void GR_D3D_GetScreenSize(int32_t* width, int32_t* height) {
    *width = GR_Device.screenWidth;
    *height = GR_Device.screenHeight;
}

bool GR_D3D_ShadersSupported() {
    // The low 16 bits hold the major and minor version, so 0x0200 is 2.0. The mask removes the
    // high word that marks the shader type: 0xFFFE0300 is compared as 0x0300. Both shader kinds
    // must reach 2.0.
    return (GR_Device.caps.vertexShaderVersion & 0xFFFFu) >= 0x0200 &&
           (GR_Device.caps.pixelShaderVersion & 0xFFFFu) >= 0x0200;
}

namespace {
std::vector<void (*)()> g_releaseHooks;
}  // namespace

// Null and repeated hooks are ignored, so a module may register more than once. Hooks run in the
// order they were added and stay registered after a shutdown.
void GR_D3D_OnRelease(void (*release)()) {
    if (release != nullptr && std::find(g_releaseHooks.begin(), g_releaseHooks.end(), release) == g_releaseHooks.end())
        g_releaseHooks.push_back(release);
}

void GR_D3D_Shutdown() {
    GraphicsDeviceState& d = GR_Device;
    // The hooks run first, while the device and its textures still exist.
    for (void (*release)() : g_releaseHooks)
        release();
    if (d.whiteTextureSlot >= 0) {
        if (g_callouts.freeTexture != nullptr) g_callouts.freeTexture(d.whiteTextureSlot);
        d.whiteTextureSlot = -1;
        d.whiteTexture = nullptr;
    }
    if (g_callouts.freeAllSurfaces != nullptr) g_callouts.freeAllSurfaces();
    if (g_callouts.releaseUserVertexBuffers != nullptr) g_callouts.releaseUserVertexBuffers();
    if (g_callouts.releaseShaders != nullptr) g_callouts.releaseShaders();
    GR_D3D_FreeBatchBuffers();
    // The device goes after the textures, surfaces, buffers and shaders that were made with it.
    GR_D3D_ReleaseDevice();
    GR_D3D_FreeAdapters();
}

// The modes arrays are freed before the array that holds their pointers. Resetting the globals
// lets this run again with nothing listed.
void GR_D3D_FreeAdapters() {
    for (int32_t i = 0; i < GR_AdapterCount; ++i)
        MemoryManager_Free(GR_Adapters[i].modes);
    MemoryManager_Free(GR_Adapters);
    GR_Adapters = nullptr;
    GR_AdapterCount = 0;
}

void GR_D3D_EnumerateAdapters() {
    GR_D3D_FreeAdapters();
    int32_t count = PlatformVideo_DisplayCount();
    if (count <= 0) return;
    GR_Adapters = static_cast<D3DAdapterInfo*>(
        MemoryManager_Alloc(sizeof(D3DAdapterInfo) * static_cast<size_t>(count), __FILE__, __LINE__, true));
    if (GR_Adapters == nullptr) return;
    for (int32_t ordinal = 0; ordinal < count; ++ordinal) {
        // GR_AdapterCount grows only at the end of a pass, so it is the index of the entry being
        // filled.
        D3DAdapterInfo& a = GR_Adapters[GR_AdapterCount];
        a = D3DAdapterInfo{};
        PlatformDisplay display{};
        if (PlatformVideo_Display(ordinal, &display)) {
            std::snprintf(a.deviceName, sizeof(a.deviceName), "%s", display.name);
            a.desktopX = display.x;
            a.desktopY = display.y;
            a.desktopWidth = display.desktop.width;
            a.desktopHeight = display.desktop.height;
            a.desktopBits = display.desktop.bitsPerPixel;
            a.desktopRefresh = display.desktop.refreshRate;
        } else {
            // A display that cannot be read keeps its place in the list with these stand-by
            // values, so indices still match display ordinals.
            a.desktopWidth = 640;
            a.desktopHeight = 480;
            a.desktopBits = 8;
            a.desktopRefresh = 60;
        }
        // Every display is its own group of one.
        a.adaptersInGroup = 1;
        a.ordinal = ordinal;
        a.masterOrdinal = ordinal;
        int32_t modes = PlatformVideo_DisplayModeCount(ordinal);
        // Two passes: the first counts the 16- and 32-bit modes to size the array, the second
        // fills it. The second also stops at that count, so a mode list that grows in between
        // cannot overrun the array.
        int32_t kept = 0;
        PlatformDisplayMode m;
        for (int32_t i = 0; i < modes; ++i) {
            if (PlatformVideo_DisplayMode(ordinal, i, &m) && (m.bitsPerPixel == 16 || m.bitsPerPixel == 32)) ++kept;
        }
        if (kept > 0) {
            a.modes = static_cast<D3DDisplayMode*>(
                MemoryManager_Alloc(sizeof(D3DDisplayMode) * static_cast<size_t>(kept), __FILE__, __LINE__, true));
            for (int32_t i = 0; i < modes && a.modeCount < kept; ++i) {
                if (!PlatformVideo_DisplayMode(ordinal, i, &m) || (m.bitsPerPixel != 16 && m.bitsPerPixel != 32))
                    continue;
                // The refresh rate is capped to fit a byte, so 360 Hz is stored as 255. The stored
                // i is the platform's own mode index, which differs from the array position once a
                // mode has been skipped.
                a.modes[a.modeCount++] = {static_cast<int16_t>(m.width),
                                          static_cast<int16_t>(m.height),
                                          static_cast<uint8_t>(m.bitsPerPixel),
                                          static_cast<uint8_t>(m.refreshRate > 255 ? 255 : m.refreshRate),
                                          static_cast<int16_t>(i),
                                          ordinal};
            }
        }
        // Bit 0 marks a desktop taller than it is wide, such as 1080 x 1920.
        if (a.desktopWidth < a.desktopHeight) a.flags |= 1;
        ++GR_AdapterCount;
    }
}

void GR_D3D_ReleaseDevice() {
    GraphicsDeviceState& d = GR_Device;
    // Render targets are popped while the device still exists. Deleting a null device is harmless,
    // so this may run after a failed creation.
    if (g_callouts.popAllRenderTargets != nullptr) g_callouts.popAllRenderTargets();
    delete d.device;
    d.device = nullptr;
    // A saved size does not outlive its device; -1 means none.
    d.savedWidth = d.savedHeight = -1;
}

void GR_Window_ApplyPendingSize() {
    GR_Window_ApplySize();
}
