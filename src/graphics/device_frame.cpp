/*
 * Brackets each drawn frame and gives access to the bound targets in between. GR_D3D_StartFrame
 * opens the scene and GR_D3D_EndFrame closes it and optionally presents; GR_Frame.sceneDepth, 0 or
 * 1, is the shared guard that makes a second open or close harmless and makes clears outside a
 * scene do nothing. Drawing is queued in the vertex batch, so operations that depend on the order
 * of drawing, such as clearing, switching targets or reading pixels, flush the batch first.
 * Optional callouts link in the overlay, the shader and the render-target stack, and each is
 * tested for null before it is called.
 */
#include "graphics/device_frame.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/timing.h"
#include "graphics/d3d_device.h"
#include "graphics/main_window.h"
#include "graphics/render_state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"

// Being a global, this starts zeroed, so the scene counts as closed even before
// GR_D3D_InitFrameTiming runs.
FrameState GR_Frame;

namespace {

// The quad of the manual clear, drawn into every bound target.
void ManualClear(gfx::RenderDevice* device, uint32_t colour, float depth, uint32_t flags) {
    const GraphicsCallouts& c = GR_Callouts();
    gfx::DeviceTexture* targets[4] = {};
    int targetCount = 0;
    // Bounded both by what the device reports and by the four entries of targets. Bound slots are
    // packed together, so targetCount can be smaller than the number of slots looked at.
    for (int slot = 0; slot < GR_Device.renderTargetSlots && slot < 4; ++slot) {
        gfx::DeviceTexture* t = device->GetRenderTarget(static_cast<uint32_t>(slot));
        // Slot 0 without a texture is the back buffer, which is a target too.
        if (t != nullptr || slot == 0) targets[targetCount++] = t;
    }
    // Fetched before any target changes, because the first pass below binds it again.
    gfx::DeviceSurface* depthSurface = device->GetDepthStencilSurface();

    // The quad is drawn with identity matrices, so the current three are copied out first and put
    // back at the end.
    float view[16], projection[16], world[16];
    GR_D3D_GetMatrix(GR_MATRIX_VIEW, view);
    GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, projection);
    GR_D3D_GetMatrix(GR_MATRIX_WORLD, world);
    // Must come before the first SetRenderState below; the matching Restore undoes all the
    // overrides made for the quad.
    g_RenderStateCache.Save();
    int shader = c.saveShader != nullptr ? c.saveShader() : 0;

    // Direct3D writes no depth while the depth test is off, so the test stays on, with a
    // comparison that lets every pixel pass whatever depth is already stored.
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, 1);
    g_RenderStateCache.SetRenderState(ERS_ZFUNC, 8);
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 0);
    g_RenderStateCache.SetRenderState(ERS_ALPHATESTENABLE, 0);
    g_RenderStateCache.SetRenderState(ERS_LIGHTING, 0);
    g_RenderStateCache.SetRenderState(ERS_CULLMODE, 0);
    // The flags become write masks instead of separate draws: 15 is 1+2+4+8, all four colour
    // channels, and 0 leaves the colour alone when only depth is to be cleared.
    g_RenderStateCache.SetRenderState(ERS_COLORWRITEENABLE, (flags & 1) != 0 ? 15u : 0u);
    g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, (flags & 2) != 0 ? 1u : 0u);
    // Turned off before the projection is set, so that the identity reaches the device without the
    // pixel-centre shift and the quad covers the target exactly. It stays off until the saved
    // projection is back, or that matrix would be corrected twice.
    GR_Transform.halfPixel = false;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, kIdentity);
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, kIdentity);
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, kIdentity);

    bool several = targetCount > 1;
    if (several) {
        if (c.pushRenderTarget != nullptr) c.pushRenderTarget();
        // Slots 1 to 3 are emptied so that each pass draws into the single target placed in slot
        // 0.
        for (int slot = 1; slot < 4; ++slot)
            device->SetRenderTarget(static_cast<uint32_t>(slot), nullptr);
    }
    // Vertices carry Direct3D order: opaque red 0xFF0000FF in engine order becomes 0xFFFF0000.
    uint32_t d3dColour = GR_SwapRedBlue(colour);
    for (int i = 0; i < targetCount; ++i) {
        if (several) {
            device->SetRenderTarget(0, targets[i]);
            // One pass is enough to clear the shared depth surface; later passes run without it.
            device->SetDepthStencilSurface(i == 0 ? depthSurface : nullptr);
        }
        // Each vertex takes 16 bytes: three floats of position and a four-byte colour. Four of
        // them in strip order make the two triangles of the quad.
        auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLESTRIP, nullptr, 16, 4));
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int k = 0; k < 4; ++k)
            v[k] = {corners[k][0], corners[k][1], depth, d3dColour};
        // Flushed inside the loop, since a quad left in the batch would be drawn into whichever
        // target is bound later.
        GR_D3D_FlushBatch();
    }
    if (several) {
        if (c.popRenderTarget != nullptr) {
            c.popRenderTarget();
        } else {
            for (int i = 0; i < targetCount; ++i)
                device->SetRenderTarget(static_cast<uint32_t>(i), targets[i]);
            device->SetDepthStencilSurface(depthSurface);
        }
    }

    g_RenderStateCache.Restore();
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, world);
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
    // The saved projection already holds the pixel-centre correction.
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, projection);
    if (c.restoreShader != nullptr) c.restoreShader(shader);
    GR_Transform.halfPixel = true;
}

}  // namespace

// Resets the scene guard, so the next GR_D3D_BeginScene is let through, then lets the overlay set
// itself up.
void GR_D3D_InitFrameTiming() {
    GR_Frame.sceneDepth = 0;
    if (GR_Callouts().overlayInit != nullptr) GR_Callouts().overlayInit();
}

// False means only that there is no device. With a scene already open it still returns true, since
// GR_D3D_BeginScene then does nothing.
bool GR_D3D_StartFrame() {
    if (GR_D3D_Device() == nullptr) return false;
    ProfilerScope marker(6, 25);
    GR_D3D_BeginScene();
    return true;
}

// Closes the scene before the clock starts, so presentDuration covers presenting alone and is
// close to zero when present is false. The result reports whether a device exists, not whether
// GR_D3D_Present succeeded.
bool GR_D3D_EndFrame(bool present) {
    if (GR_D3D_Device() == nullptr) return false;
    ProfilerScope marker(6, 26);
    GR_D3D_EndScene();
    int64_t start = Timing_GetTime();
    if (present) GR_D3D_Present();
    GR_Frame.presentDuration = Timing_GetTime() - start;
    return true;
}

// Does nothing when a scene is already open, so calls do not nest. A device that reports it can be
// reset is reset before the scene starts.
void GR_D3D_BeginScene() {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || GR_Frame.sceneDepth != 0) return;
    if (device->TestCooperativeLevel() == gfx::DEVICE_NOTRESET) GR_D3D_ResetDevice();
    device->BeginScene();
    if (GR_Callouts().popAllRenderTargets != nullptr) GR_Callouts().popAllRenderTargets();
    // Read again at each scene start, so a window resized since the last frame is noticed.
    if (GR_Device.window != nullptr)
        PlatformWindow_GetClientSize(GR_Device.window, &GR_Device.clientWidth, &GR_Device.clientHeight);
    if (GR_Callouts().overlayStartFrame != nullptr) GR_Callouts().overlayStartFrame();
    // Set last: during the overlay's start callout the depth is still 0, so a GR_D3D_Clear made
    // from there has no effect.
    GR_Frame.sceneDepth = 1;
}

// Runs only for an open scene. The order matters: the game's vertices are flushed before the
// overlay finishes, the overlay's own before a target is popped, and the batch buffers are reset
// only once nothing is queued and while the device scene is still open.
void GR_D3D_EndScene() {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || GR_Frame.sceneDepth != 1) return;
    const GraphicsCallouts& c = GR_Callouts();
    GR_D3D_FlushBatch();
    if (c.overlayEndFrame != nullptr) c.overlayEndFrame();
    // From here on GR_D3D_Clear is refused, although the device scene ends only further down.
    GR_Frame.sceneDepth = 0;
    GR_D3D_FlushBatch();
    if (c.renderTargetStackDepth != nullptr && c.renderTargetStackDepth() == 1 && c.popRenderTarget != nullptr)
        c.popRenderTarget();
    GR_D3D_FlushBatch();
    GR_D3D_ResetBatchBuffers();
    device->EndScene();
    if (c.popAllRenderTargets != nullptr) c.popAllRenderTargets();
}

bool GR_D3D_Present() {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    GR_Window_ShowFirstTime();
    // Flip presentation never runs here (see the device's creation), so the
    // raster wait of the alternate sync method has nothing to wait for.
    return device->Present();
}

// Ignored outside a scene or with no flag set. The batch is flushed first because vertices queued
// before the clear must be wiped by it; left in the batch, they would be drawn over the cleared
// target.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || flags == 0 || GR_Frame.sceneDepth != 1) return;
    GR_D3D_FlushBatch();
    if (!GR_Device.manualClear) {
        // Translates the engine's bits into device flags: 3, for example, becomes CLEAR_TARGET
        // with CLEAR_ZBUFFER.
        uint32_t deviceFlags = ((flags & 1) != 0 ? gfx::CLEAR_TARGET : 0) |
                               ((flags & 2) != 0 ? gfx::CLEAR_ZBUFFER : 0) |
                               ((flags & 4) != 0 ? gfx::CLEAR_STENCIL : 0);
        device->Clear(deviceFlags, GR_SwapRedBlue(colour), 1.0f, 0);
        (void)stencil;
        return;
    }
    ManualClear(device, colour, depth, flags);
}

// Rejects an empty rectangle or one that leaves the target before allocating anything. On success
// the caller owns the block; on a failed read it is freed here, so null never leaves anything to
// release.
uint32_t* GR_D3D_ReadTargetPixels(int32_t targetWidth, int32_t targetHeight, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > targetWidth ||
        y + height > targetHeight)
        return nullptr;
    // Widened to size_t before multiplying, so a large rectangle does not overflow 32-bit
    // arithmetic on a 64-bit build.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto* pixels = static_cast<uint32_t*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, true));
    if (pixels == nullptr) return nullptr;
    // Queued drawing has to reach the target first, or the pixels read would lack it.
    GR_D3D_FlushBatch();
    if (!device->ReadPixels(x, y, width, height, pixels)) {
        MemoryManager_Free(pixels);
        return nullptr;
    }
    return pixels;
}

// Reads a one-by-one block bounded by the screen size and converts it to engine order. A result of
// 0 is ambiguous: it stands for a failed read as well as for a black pixel with zero alpha.
uint32_t GR_D3D_GetPixel(int32_t x, int32_t y) {
    uint32_t* pixel = GR_D3D_ReadTargetPixels(GR_Device.screenWidth, GR_Device.screenHeight, x, y, 1, 1);
    if (pixel == nullptr) return 0;
    uint32_t colour = GR_SwapRedBlue(*pixel);
    MemoryManager_Free(pixel);
    return colour;
}
