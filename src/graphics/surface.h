// Surfaces: off-screen render-target textures in the texture table, each
// with a small record keyed by the id scripts hold. Drawing into a surface
// is bracketed by Surface_SetTarget and Surface_ResetTarget, which keep two
// stacks: the engine's surface stack (viewport, view, 2-D projection flag,
// target ids) and the device's render-target stack (the targets and the
// depth-stencil surface that were current). Main thread only.
#pragma once

#include <cstdint>

struct D3DTexture;

struct CSurface {
    int32_t id;
    // -1 while being made again.
    int32_t texture;
    int32_t width;
    int32_t height;
};

constexpr int32_t SURFACE_NO_APPLICATION = static_cast<int32_t>(0xFEEEDEADu);
constexpr int32_t SURFACE_STACK_SIZE = 36;
constexpr int32_t RENDER_TARGET_STACK_SIZE = 8;

// The frame's application surface, owned by the room draw pass.
struct ApplicationSurfaceState {
    int32_t id = SURFACE_NO_APPLICATION;
    int32_t width = -1;
    int32_t height = -1;
    int32_t pendingWidth = -1;
    int32_t pendingHeight = -1;
    bool resizePending = false;
};
extern ApplicationSurfaceState GR_ApplicationSurface;

// What the draw pass tells the surface code; null members mean "no".
struct SurfaceHooks {
    // The draw pass is in its GUI phase.
    bool (*inGuiPhase)() = nullptr;
    // Sets the GUI viewport and projection again.
    void (*restoreGuiProjection)() = nullptr;
};
SurfaceHooks Surface_SetHooks(const SurfaceHooks& hooks);

int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
bool Surface_Exists(int32_t id);
CSurface* Surface_Find(int32_t id);
CSurface* Surface_FreeTexture(int32_t id);
void Surface_Free(int32_t id, bool alsoApplication);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
D3DTexture* Surface_GetRecord(int32_t id);
bool Surface_SetTarget(int32_t slot, int32_t id);
// Slot 0 only, for the application surface when copying it to the window
// would change no pixel: the stacks take the same level Surface_SetTarget
// gives, but drawing goes on into the back buffer, which from then on holds
// the surface's pixels. The first use of the surface that needs its pixels
// (any lookup of its record) copies them back and makes it the target again
// where the back buffer stood in for it.
bool Surface_SetTargetInBackBuffer(int32_t id);
// The draw pass's own reset of the level Surface_SetTargetInBackBuffer took.
// Any other pop of that level first copies the pixels back.
bool Surface_ResetTargetInBackBuffer();
// The application surface's pixels live in the back buffer.
bool Surface_ApplicationInBackBuffer();
// They had to be copied back at least once in this run.
bool Surface_ApplicationBroughtBack();
bool Surface_ResetTarget();
// The id of the surface that is the target of a slot, -1 for none.
int32_t Surface_CurrentTarget(int32_t slot);
bool Surface_Draw(int32_t id, float x, float y);
bool Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
bool Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
bool Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
// A new 32-bit bitmap of a region of the surface (ARGB words, rows top to
// bottom), from MemoryManager_Alloc; null when it cannot be read.
uint32_t* Surface_GrabPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// The same region as a new 32-bit TBitmap (sprites and backgrounds made from
// surfaces); null when it cannot be read.
class TBitmap;
TBitmap* Surface_GrabToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// Calls visit with every surface id, in the table's order.
void Surface_ForEachId(void (*visit)(int32_t id, void* context), void* context);
void Surface_FreeAll();
// Deletes every record without touching textures (the texture table's own
// shut-down has freed them).
void Surface_ClearTable();

// The surface stack (slot 0 targets).
int32_t Surface_StackDepth();
// Empties it after an unbalanced frame, so the next frame starts clean.
void Surface_ClearStack();

// ---- The device's render-target stack ----
bool GR_D3D_PushRenderTarget();
bool GR_D3D_PopRenderTarget();
void GR_D3D_PopAllRenderTargets();
int32_t GR_D3D_RenderTargetDepth();
bool GR_D3D_SetRenderTarget(int32_t slot, D3DTexture* record);
// The record that is the target of a slot, null for the back buffer.
D3DTexture* GR_D3D_CurrentRenderTarget(int32_t slot);
void GR_D3D_SetDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Clears every saved and current reference to a record about to lose its
// device objects.
void RenderTarget_Forget(D3DTexture* record);

// The surface builtins, in their registration order.
void GR_RegisterSurfaceFunctions();
