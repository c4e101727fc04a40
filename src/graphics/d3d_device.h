// The one drawing device of the process: creation on the main window, the
// display settings and the reset path, the screen size, and the fixed
// shut-down order. Everything that draws reaches the device through
// GR_D3D_Device(); it is null before GR_D3D_Init and after GR_D3D_Shutdown.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/render_device.h"

struct D3DTexture;
struct PlatformWindow;

// Creation flags (the game header's information flags).
constexpr uint32_t GR_FLAG_FULLSCREEN = 1u << 0;
constexpr uint32_t GR_FLAG_VSYNC = 1u << 1;
constexpr uint32_t GR_FLAG_SOFTWARE_VP = 1u << 2;
constexpr uint32_t GR_FLAG_INTERPOLATE = 1u << 3;
constexpr uint32_t GR_FLAG_KEEP_ASPECT = 1u << 4;

// Makes the device for a window; null when none can be made. The OpenGL
// device is the default; tests install the recording device.
using DeviceMaker = gfx::RenderDevice* (*)(PlatformWindow* window, const gfx::PresentParameters& parameters);
DeviceMaker GR_D3D_SetDeviceMaker(DeviceMaker maker);

// What the device layer calls in the texture table, surfaces, shaders, user
// vertex buffers and the debug overlay. Each member may be null: the call is
// skipped (a texture bind of null still unbinds the stage).
struct GraphicsCallouts {
    // Binds a texture record (null: none) to a stage.
    void (*setTexture)(uint32_t stage, D3DTexture* texture) = nullptr;
    // Stage 0's colour and alpha operations: modulate by the texture, or the
    // vertex colour alone.
    void (*setTextureBlendingState)(bool on) = nullptr;
    void (*clearTextureTable)() = nullptr;
    // A texture slot from ARGB pixels, -1 on failure; its record; free a slot.
    int (*createTextureFromImage)(int width, int height, const uint8_t* pixels, int bytes) = nullptr;
    D3DTexture* (*textureRecord)(int slot) = nullptr;
    void (*freeTexture)(int slot) = nullptr;
    // Surfaces and the device's render-target stack.
    void (*freeAllSurfaces)() = nullptr;
    void (*popAllRenderTargets)() = nullptr;
    int (*renderTargetStackDepth)() = nullptr;
    void (*pushRenderTarget)() = nullptr;
    void (*popRenderTarget)() = nullptr;
    // The frozen device buffers of user vertex buffers.
    void (*releaseUserVertexBuffers)() = nullptr;
    // Frees the game's shaders and their programs.
    void (*releaseShaders)() = nullptr;
    // The stage of "tl_BaseTexture" while a shader is bound, else 0.
    uint32_t (*baseTextureStage)() = nullptr;
    // While a shader is bound: its tl_Matrices get view, projection, world,
    // world x view and world x view x projection (80 floats).
    void (*setShaderMatrices)(const float* matrices) = nullptr;
    // The wanted shader: saved (returns a token), none applied, restored.
    int (*saveShader)() = nullptr;
    void (*restoreShader)(int token) = nullptr;
    // The debug overlay around each scene.
    void (*overlayInit)() = nullptr;
    void (*overlayStartFrame)() = nullptr;
    void (*overlayEndFrame)() = nullptr;
};
GraphicsCallouts GR_SetGraphicsCallouts(const GraphicsCallouts& callouts);
const GraphicsCallouts& GR_Callouts();

struct GraphicsDeviceState {
    gfx::RenderDevice* device;
    PlatformWindow* window;
    bool alternateSync;
    bool vsync;
    bool softwareVertexProcessing;
    bool manualClear;
    bool smallPool;
    bool interpolation;
    bool keepAspect;
    bool managedPool;
    bool fullScreen;
    // Set by "-vanillaGFX": no adapter-specific workarounds.
    bool vanilla;
    gfx::PresentParameters present;
    // The adapter of the display mode chosen at creation. The GL context
    // goes with the window, so this records the display rather than picks
    // the hardware.
    int32_t adapter;
    gfx::DeviceCaps caps;
    uint32_t chosenMultisample;
    int32_t renderTargetSlots;
    int32_t backBufferWidth, backBufferHeight;
    int32_t screenWidth, screenHeight;
    int32_t clientWidth, clientHeight;
    int32_t windowedWidth, windowedHeight;
    int32_t pendingWidth = -1, pendingHeight = -1;
    int32_t savedWidth = -1, savedHeight = -1;
    int32_t whiteTextureSlot = -1;
    D3DTexture* whiteTexture;
    // The user resized the window by hand: the next reset keeps its position.
    bool keepPosition;
};
extern GraphicsDeviceState GR_Device;

// One display mode of an adapter (16 or 32 bits per pixel only).
struct D3DDisplayMode {
    int16_t width;
    int16_t height;
    uint8_t bitsPerPixel;
    uint8_t refreshRate;
    int16_t modeNumber;
    int32_t adapter;
};

// One usable adapter (a display of the desktop).
struct D3DAdapterInfo {
    // Bit 0 the desktop is taller than wide; bit 1 a subordinate of a group.
    uint32_t flags;
    uint32_t adaptersInGroup;
    int32_t modeCount;
    char description[512];
    char deviceName[512];
    D3DDisplayMode* modes;
    int32_t desktopX, desktopY, desktopWidth, desktopHeight, desktopBits, desktopRefresh;
    int32_t ordinal;
    int32_t masterOrdinal;
    D3DAdapterInfo* master;
    D3DAdapterInfo* nextSubordinate;
};
extern D3DAdapterInfo* GR_Adapters;
extern int32_t GR_AdapterCount;
// Fills the adapter table from the displays; frees the previous one.
void GR_D3D_EnumerateAdapters();
void GR_D3D_FreeAdapters();

inline gfx::RenderDevice* GR_D3D_Device() {
    return GR_Device.device;
}

// Reads "-software", "-manualvsync", "-intel", "-vanillaGFX" and options.ini's
// AlternateSyncMethod; called once before GR_D3D_Init.
void GR_D3D_ReadOptions();

bool GR_D3D_Init(PlatformWindow* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_CreateDevice(PlatformWindow* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_ApplyDisplaySettings();
bool GR_D3D_ResetDevice();
void GR_D3D_SetScreenSize(int32_t width, int32_t height);
void GR_D3D_GetScreenSize(int32_t* width, int32_t* height);
bool GR_D3D_ShadersSupported();
void GR_D3D_Shutdown();
// Holders of device objects made outside the tables (programs, vertex
// declarations) free them here, once each time the device is about to go.
// A routine given twice is called once.
void GR_D3D_OnRelease(void (*release)());
void GR_D3D_ReleaseDevice();
// Forwards to GR_Window_ApplySize.
void GR_Window_ApplyPendingSize();
