/*
 * Keeps the surfaces by id and switches drawing between them and the back buffer. Setting slot 0
 * pushes on two stacks, one for viewport, view and target ids and one for the device's targets and
 * depth buffer, so each successful set needs its own Surface_ResetTarget. The application surface
 * may have its pixels in the back buffer for a while. Surface_Find copies them into its texture
 * before it returns the record, whereas Lookup leaves them where they are, so code about to use
 * the texture must go through Surface_Find.
 */
#include "graphics/surface.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/bitmap.h"
#include "graphics/d3d_device.h"
#include "graphics/readback.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "runner/error_report.h"
#include "runner/room.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

ApplicationSurfaceState GR_ApplicationSurface;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Owns its records: they are made in Surface_Create and deleted in Surface_Free or
// Surface_ClearTable.
std::map<int32_t, CSurface*> g_surfaces;
int32_t g_nextId = 0;
// The surface id set on each slot, -1 for none. This is the id side of the state; g_currentTargets
// holds the matching texture records.
int32_t g_targetIds[4] = {-1, -1, -1, -1};
SurfaceHooks g_hooks;

// What Surface_ResetTarget puts back. The view is kept in whole numbers, so a view at 10.75 comes
// back at 10.
struct SurfaceStackEntry {
    int32_t viewport[4];
    int32_t view[4];
    float viewAngle;
    bool orthographic2D;
    int32_t targetIds[4];
};
SurfaceStackEntry g_surfaceStack[SURFACE_STACK_SIZE];
int32_t g_surfaceDepth = 0;

// One saved level of the device's targets. A null record in slot 0 means that the back buffer was
// the target, and BringApplicationSurfaceBack relies on that.
struct RenderTargetStackEntry {
    gfx::DeviceTexture* targets[4];
    gfx::DeviceSurface* depthStencil;
    D3DTexture* records[4];
};
RenderTargetStackEntry g_targetStack[RENDER_TARGET_STACK_SIZE];
int32_t g_targetDepth = 0;
// The record bound to each slot. Null in slot 0 stands for the back buffer, also while it stands
// in for the application surface.
D3DTexture* g_currentTargets[4] = {};

// The application surface's pixels are in the back buffer (see
// Surface_SetTargetInBackBuffer), and from which render-target level the back
// buffer stands in for it as the target (0: it does not).
bool g_applicationInBack = false;
int32_t g_standInDepth = 0;
// Set by the first copy back; nothing here clears it again.
bool g_broughtBack = false;
// The draw pass itself is taking the stand-in's level off.
bool g_endingStandIn = false;

// Keeps the device's slot count within the four-entry arrays: 0 becomes 1 and 8 becomes 4.
int32_t TargetSlots() {
    return std::clamp(GR_Device.renderTargetSlots, 1, 4);
}

// A plain table lookup with no copy back, for callers that need only the size or the record, or
// that run while the pixels must stay in the back buffer.
CSurface* Lookup(int32_t id) {
    auto found = g_surfaces.find(id);
    return found != g_surfaces.end() ? found->second : nullptr;
}

// Declared early because WatchBackBuffer installs it as the hook, while its body calls
// WatchBackBuffer in turn.
void BackBufferAboutToChange();

// Between one frame's room drawing and the next the back buffer holds the
// surface's pixels while anything drawn there is the back buffer's own: the
// device asks before every draw or clear into it.
void WatchBackBuffer(bool on) {
    if (gfx::RenderDevice* device = GR_D3D_Device())
        device->SetBackBufferDrawHook(on ? BackBufferAboutToChange : nullptr);
}

// Copies the back buffer into the application surface, whose depth and
// stencil start cleared as the room's clear left the back buffer's, and hands
// it every level where the back buffer stood in for it.
void BringApplicationSurfaceBack(CSurface* surface) {
    // The flag and the hook go first. The flush, clear and target changes below could otherwise
    // lead back into this function through the hook or Surface_Find.
    g_applicationInBack = false;
    g_broughtBack = true;
    WatchBackBuffer(false);
    gfx::RenderDevice* device = GR_D3D_Device();
    D3DTexture* record = GR_Texture_GetD3DTexture(surface->texture);
    if (device == nullptr || record == nullptr) {
        g_standInDepth = 0;
        return;
    }
    // Vertices waiting while the back buffer stands in as the target are the
    // surface's. Once it no longer does, they belong to whatever target comes
    // next (the back buffer itself, or another surface) and stay waiting, so
    // the batch is never drawn from inside its own flush either.
    if (g_standInDepth > 0) GR_D3D_FlushBatch();
    SetupD3DTexture(record);
    // The copy has to rebind targets, depth buffer and viewport, so the present ones are kept here
    // and put back at the end.
    gfx::DeviceTexture* targets[4] = {};
    for (int slot = 0; slot < TargetSlots(); ++slot)
        targets[slot] = device->GetRenderTarget(static_cast<uint32_t>(slot));
    gfx::DeviceSurface* depthStencil = device->GetDepthStencilSurface();
    gfx::Viewport viewport{};
    device->GetViewport(&viewport);

    const int32_t w = surface->width, h = surface->height;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // A null target in slot 0 selects the back buffer. The extra slots are emptied first and the
    // back buffer's own depth surface is paired with it before the read.
    for (int slot = 1; slot < TargetSlots(); ++slot)
        device->SetRenderTarget(static_cast<uint32_t>(slot), nullptr);
    device->SetRenderTarget(0, nullptr);
    device->SetDepthStencilSurface(device->GetBackBufferDepthStencil());
    const bool read = device->ReadPixels(0, 0, w, h, pixels.data());
    if (record->texture != nullptr) {
        device->SetRenderTarget(0, record->texture);
        device->SetDepthStencilSurface(record->depthStencil);
        // Runs with the surface's texture and depth buffer bound, so it resets the surface's depth
        // to 1 and its stencil to 0. The colour is left alone.
        device->Clear(gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0, 1.0f, 0);
        // One row is w * 4 bytes, so a surface 640 wide has a pitch of 2560. If the read failed,
        // the texture keeps what it held.
        if (read) device->UpdateTexture(record->texture, 0, 0, w, h, pixels.data(), w * 4);
        record->flags |= TEXFLAG_CHANGED;
    }

    if (g_standInDepth > 0 && record->texture != nullptr) {
        // Levels saved while the stand-in was the target name no record in slot 0.
        for (int32_t level = g_standInDepth; level < g_targetDepth; ++level) {
            RenderTargetStackEntry& entry = g_targetStack[level];
            if (entry.records[0] != nullptr) continue;
            entry.targets[0] = record->texture;
            entry.records[0] = record;
            entry.depthStencil = record->depthStencil;
        }
        if (g_currentTargets[0] == nullptr) {
            targets[0] = record->texture;
            depthStencil = record->depthStencil;
            g_currentTargets[0] = record;
        }
    }
    g_standInDepth = 0;
    for (int slot = 0; slot < TargetSlots(); ++slot)
        device->SetRenderTarget(static_cast<uint32_t>(slot), targets[slot]);
    device->SetDepthStencilSurface(depthStencil);
    // Set last, so that none of the target changes before it can disturb the viewport.
    device->SetViewport(viewport);
}

// Something is about to draw into the back buffer or clear it, outside the
// room's drawing: the surface must keep exactly the last frame's pixels.
void BackBufferAboutToChange() {
    WatchBackBuffer(false);
    if (!g_applicationInBack || g_standInDepth > 0) return;
    if (CSurface* surface = Lookup(GR_ApplicationSurface.id)) BringApplicationSurfaceBack(surface);
}

// The application surface stops living in the back buffer without its
// pixels being wanted (it is freed or made again).
void ForgetApplicationInBack(int32_t id) {
    // Freeing or resizing some other surface must not touch the application surface's state.
    if (id != GR_ApplicationSurface.id) return;
    g_applicationInBack = false;
    g_standInDepth = 0;
    WatchBackBuffer(false);
}

}  // namespace

// Returns the earlier hooks so that a caller can extend or restore them.
SurfaceHooks Surface_SetHooks(const SurfaceHooks& hooks) {
    SurfaceHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// ---- The device's render-target stack ----

bool GR_D3D_PushRenderTarget() {
    gfx::RenderDevice* device = GR_D3D_Device();
    // A full stack is refused before anything is written, so the caller has nothing to undo but
    // its own state.
    if (g_targetDepth >= RENDER_TARGET_STACK_SIZE) return false;
    RenderTargetStackEntry& entry = g_targetStack[g_targetDepth];
    for (int slot = 0; slot < 4; ++slot) {
        // Slots the device does not offer are saved as null. Without a device the level is still
        // pushed, with null targets.
        bool exists = slot < TargetSlots();
        entry.targets[slot] =
            exists && device != nullptr ? device->GetRenderTarget(static_cast<uint32_t>(slot)) : nullptr;
        entry.records[slot] = exists ? g_currentTargets[slot] : nullptr;
    }
    entry.depthStencil = device != nullptr ? device->GetDepthStencilSurface() : nullptr;
    ++g_targetDepth;
    return true;
}

// Restores the level saved last. It returns false with the stack untouched when there is no device
// or nothing is saved, and also false, after the level has come off, when a slot could not be set.
bool GR_D3D_PopRenderTarget() {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || g_targetDepth == 0) return false;
    // The waiting vertices belong to the target that is about to be replaced.
    GR_D3D_FlushBatch();
    // Taken off by anyone but the pass, the stand-in's level ends early and
    // what follows would land in the back buffer: the surface keeps what the
    // room drew so far.
    if (g_applicationInBack && g_targetDepth - 1 < g_standInDepth && !g_endingStandIn) {
        if (CSurface* surface = Lookup(GR_ApplicationSurface.id)) BringApplicationSurfaceBack(surface);
    }
    --g_targetDepth;
    if (g_targetDepth < g_standInDepth) g_standInDepth = 0;
    RenderTargetStackEntry& entry = g_targetStack[g_targetDepth];
    bool ok = true;
    for (int slot = 0; slot < TargetSlots(); ++slot) {
        // A slot that fails is only noted, so the remaining slots and the depth buffer are
        // restored all the same.
        if (!device->SetRenderTarget(static_cast<uint32_t>(slot), entry.targets[slot])) ok = false;
        entry.targets[slot] = nullptr;
        g_currentTargets[slot] = entry.records[slot];
        if (D3DTexture* record = entry.records[slot]) {
            SetupD3DTexture(record);
            record->flags |= TEXFLAG_CHANGED;
        }
        entry.records[slot] = nullptr;
    }
    device->SetDepthStencilSurface(entry.depthStencil);
    entry.depthStencil = nullptr;
    return ok;
}

void GR_D3D_PopAllRenderTargets() {
    while (g_targetDepth > 0) {
        // Without a device a pop fails and leaves the depth as it is, so the loop would never end.
        // Forcing the depth to 0 drops the levels that are left.
        if (!GR_D3D_PopRenderTarget()) {
            g_targetDepth = 0;
            break;
        }
    }
}

int32_t GR_D3D_RenderTargetDepth() {
    return g_targetDepth;
}

// Binds a record to one slot without saving the former target; callers that want it back push
// first. A bad slot, or a record without a texture, returns false and leaves the slot as it was.
bool GR_D3D_SetRenderTarget(int32_t slot, D3DTexture* record) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    GR_D3D_FlushBatch();
    // Must come before the texture test below, since a record that is set up on demand may have no
    // texture until now.
    if (record != nullptr && D3DTexture_OnDemand()) SetupD3DTexture(record);
    if (slot < 0 || slot >= TargetSlots() || record == nullptr || record->texture == nullptr) return false;
    bool ok = device->SetRenderTarget(static_cast<uint32_t>(slot), record->texture);
    // The depth buffer follows slot 0 only; extra slots draw with the one already bound.
    if (slot == 0) device->SetDepthStencilSurface(record->depthStencil);
    g_currentTargets[slot] = record;
    record->flags |= TEXFLAG_CHANGED;
    return ok;
}

D3DTexture* GR_D3D_CurrentRenderTarget(int32_t slot) {
    return slot >= 0 && slot < 4 ? g_currentTargets[slot] : nullptr;
}

void GR_D3D_SetDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->SetViewport({x, y, width, height, 0.0f, 1.0f});
}

// Call this while the record's depthStencil is still valid, because saved levels are compared with
// it. Saved levels that name the record are nulled, so a later pop falls back to the back buffer
// instead of binding a texture that no longer exists.
void RenderTarget_Forget(D3DTexture* record) {
    if (record == nullptr) return;
    for (int32_t level = 0; level < g_targetDepth; ++level) {
        RenderTargetStackEntry& entry = g_targetStack[level];
        for (int slot = 0; slot < 4; ++slot) {
            if (entry.records[slot] == record) {
                entry.records[slot] = nullptr;
                entry.targets[slot] = nullptr;
            }
        }
        if (entry.depthStencil == record->depthStencil) entry.depthStencil = nullptr;
    }
    gfx::RenderDevice* device = GR_D3D_Device();
    for (int slot = 0; slot < 4; ++slot) {
        if (g_currentTargets[slot] != record) continue;
        g_currentTargets[slot] = nullptr;
        if (device != nullptr) {
            // Drawing goes on into the back buffer rather than a texture that is gone.
            device->SetRenderTarget(static_cast<uint32_t>(slot), nullptr);
            // The depth buffer was bound together with slot 0, so it has to leave together with
            // it.
            if (slot == 0) device->SetDepthStencilSurface(device->GetBackBufferDepthStencil());
        }
    }
}

// ---- The surface table ----

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) {
    // An id of -1 makes a new record, while another id gives an existing record a new texture and
    // returns -1 if it is unknown. In the second case the old texture must already be freed, as
    // Surface_Resize does, because the handle is simply overwritten.
    CSurface* record = nullptr;
    if (id == -1) {
        // The counter only rises, so freed ids are not handed out again: with 0 and 1 created and
        // 0 freed, the next surface gets 2.
        while (g_surfaces.count(g_nextId) != 0)
            ++g_nextId;
        id = g_nextId++;
        record = new CSurface{id, 0, 0, 0};
        g_surfaces[id] = record;
    } else {
        record = Surface_Find(id);
        if (record == nullptr) return -1;
    }
    record->texture = GR_Texture_Create(width, height, true);
    record->width = width;
    record->height = height;
    // GR_ApplicationSurface carries its own copy of the size, which the width and height getters
    // read, so both have to change together.
    if (id == GR_ApplicationSurface.id) {
        GR_ApplicationSurface.width = width;
        GR_ApplicationSurface.height = height;
    }
    return id;
}

bool Surface_Exists(int32_t id) {
    return g_surfaces.count(id) != 0;
}

CSurface* Surface_Find(int32_t id) {
    CSurface* surface = Lookup(id);
    // The one place where asking for a surface can move its pixels; it runs only for the
    // application surface while that lives in the back buffer.
    if (surface != nullptr && g_applicationInBack && id == GR_ApplicationSurface.id)
        BringApplicationSurfaceBack(surface);
    return surface;
}

bool Surface_ApplicationInBackBuffer() {
    return g_applicationInBack;
}

bool Surface_ApplicationBroughtBack() {
    return g_broughtBack;
}

D3DTexture* Surface_GetRecord(int32_t id) {
    CSurface* surface = Surface_Find(id);
    return surface != nullptr ? GR_Texture_GetD3DTexture(surface->texture) : nullptr;
}

// Frees the texture but leaves the record in the table with a stale handle. The caller must erase
// or refill the record, as Surface_Free and Surface_Resize do.
CSurface* Surface_FreeTexture(int32_t id) {
    CSurface* surface = Lookup(id);
    if (surface == nullptr) return nullptr;
    // Has to precede the reset below, whose pop would otherwise copy the back buffer into a
    // surface that is about to lose its texture.
    ForgetApplicationInBack(id);
    for (int32_t target : g_targetIds) {
        if (target == id) {
            // Gets the surface off the device before its texture goes. The loop stops here because
            // the reset rewrites g_targetIds, the array being walked.
            Surface_ResetTarget();
            break;
        }
    }
    GR_Texture_Free(surface->texture);
    return surface;
}

void Surface_Free(int32_t id, bool alsoApplication) {
    // The application surface is kept unless the caller asks for it explicitly.
    if (id == GR_ApplicationSurface.id && !alsoApplication) return;
    if (!Surface_Exists(id)) return;
    // Waiting vertices may still use the surface's texture, so they are drawn while it exists.
    GR_D3D_FlushBatch();
    CSurface* surface = Surface_FreeTexture(id);
    g_surfaces.erase(id);
    delete surface;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    GR_D3D_FlushBatch();
    CSurface* surface = Surface_FreeTexture(id);
    if (surface == nullptr) return false;
    // Surface_Create below refills this same record, so the id and pointers to the record stay
    // valid. The old pixels are lost.
    surface->texture = -1;
    surface->width = surface->height = 0;
    if (id == GR_ApplicationSurface.id) GR_ApplicationSurface.width = GR_ApplicationSurface.height = 1;
    return Surface_Create(width, height, id) == id;
}

// Uses Lookup, so asking for a size does not cause a copy back. An unknown id gives -1.
int32_t Surface_GetWidth(int32_t id) {
    CSurface* surface = Lookup(id);
    if (surface == nullptr) return -1;
    return id == GR_ApplicationSurface.id ? GR_ApplicationSurface.width : surface->width;
}

int32_t Surface_GetHeight(int32_t id) {
    CSurface* surface = Lookup(id);
    if (surface == nullptr) return -1;
    return id == GR_ApplicationSurface.id ? GR_ApplicationSurface.height : surface->height;
}

int32_t Surface_GetTexture(int32_t id) {
    // The caller is going to use the texture, so pixels still in the back buffer are fetched
    // first.
    CSurface* surface = Surface_Find(id);
    return surface != nullptr ? surface->texture : -1;
}

int32_t Surface_CurrentTarget(int32_t slot) {
    return slot >= 0 && slot < 4 ? g_targetIds[slot] : -1;
}

namespace {

// Slot 0 of Surface_SetTarget; with inBack the device keeps drawing into the
// back buffer in place of the surface.
bool SetTargetZero(int32_t id, D3DTexture* record, bool inBack) {
    const TransformState& t = GR_Transform;
    // No bound is checked here: both callers test g_surfaceDepth against SURFACE_STACK_SIZE
    // beforehand.
    SurfaceStackEntry& entry = g_surfaceStack[g_surfaceDepth++];
    entry = {{t.viewportX, t.viewportY, t.viewportWidth, t.viewportHeight},
             {static_cast<int32_t>(t.viewX), static_cast<int32_t>(t.viewY), static_cast<int32_t>(t.viewWidth),
              static_cast<int32_t>(t.viewHeight)},
             t.viewAngle,
             t.orthographic2D,
             {g_targetIds[0], g_targetIds[1], g_targetIds[2], g_targetIds[3]}};
    if (!GR_D3D_PushRenderTarget()) {
        // The entry pushed above would unbalance the stack for the rest of the frame.
        --g_surfaceDepth;
        Runner_ShowError(
            "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().", false);
        return false;
    }
    if (inBack) {
        // Drawing into the back buffer is the surface's own again.
        WatchBackBuffer(false);
        g_applicationInBack = true;
        g_standInDepth = g_targetDepth;
    } else if (!GR_D3D_SetRenderTarget(0, record)) {
        // Nothing was switched: give both levels back so the caller's
        // missing reset cannot unbalance the frame.
        GR_D3D_PopRenderTarget();
        --g_surfaceDepth;
        return false;
    }
    CSurface* surface = Lookup(id);
    GR_D3D_SetViewport(0, 0, surface->width, surface->height);
    GR_D3D_SetView(0, 0, static_cast<float>(surface->width), static_cast<float>(surface->height), 0);
    g_targetIds[0] = id;
    GR_D3D_MarkClipDirty();
    return true;
}

}  // namespace

bool Surface_SetTarget(int32_t slot, int32_t id) {
    if (slot < 0 || slot > 3 || GR_D3D_Device() == nullptr) return false;
    // Comes before Surface_GetRecord and the switch, so waiting vertices still reach the old
    // target.
    GR_D3D_FlushBatch();
    D3DTexture* record = Surface_GetRecord(id);
    if (record == nullptr) return false;
    if (g_surfaceDepth >= SURFACE_STACK_SIZE) return false;
    // Slots 1 to 3 push nothing. They are undone by the next slot 0 reset, which restores all
    // slots as they were when slot 0 was set, so slot 0 should be set first.
    if (slot != 0) {
        g_targetIds[slot] = id;
        return GR_D3D_SetRenderTarget(slot, record);
    }
    return SetTargetZero(id, record, false);
}

bool Surface_SetTargetInBackBuffer(int32_t id) {
    // Only from the back buffer itself: the stand-in must be the target the
    // surface's own level would have replaced.
    if (GR_D3D_Device() == nullptr || id != GR_ApplicationSurface.id || g_currentTargets[0] != nullptr) return false;
    GR_D3D_FlushBatch();
    // Lookup is enough, since the surface's texture is not going to be drawn or bound; only its
    // record and size are needed.
    CSurface* surface = Lookup(id);
    D3DTexture* record = surface != nullptr ? GR_Texture_GetD3DTexture(surface->texture) : nullptr;
    if (record == nullptr || g_surfaceDepth >= SURFACE_STACK_SIZE) return false;
    return SetTargetZero(id, record, true);
}

bool Surface_ResetTarget() {
    if (GR_D3D_Device() == nullptr) return false;
    GR_D3D_FlushBatch();
    // A failed pop returns before the surface stack is touched.
    if (!GR_D3D_PopRenderTarget()) return false;
    // The popped level was then pushed directly through GR_D3D_PushRenderTarget, so there is no
    // view to restore and only the id is cleared.
    if (g_surfaceDepth == 0) {
        g_targetIds[0] = -1;
        return false;
    }
    const SurfaceStackEntry& entry = g_surfaceStack[--g_surfaceDepth];
    std::copy(entry.targetIds, entry.targetIds + 4, g_targetIds);
    GR_Transform.orthographic2D = entry.orthographic2D;
    // In the GUI phase the hook sets up the projection in place of the saved viewport and view.
    // Both hooks may be null, in which case the saved values are used.
    if (g_hooks.inGuiPhase != nullptr && g_hooks.inGuiPhase() && g_hooks.restoreGuiProjection != nullptr) {
        g_hooks.restoreGuiProjection();
    } else {
        GR_D3D_SetViewport(entry.viewport[0], entry.viewport[1], entry.viewport[2], entry.viewport[3]);
        GR_D3D_SetView(static_cast<float>(entry.view[0]), static_cast<float>(entry.view[1]),
                       static_cast<float>(entry.view[2]), static_cast<float>(entry.view[3]), entry.viewAngle);
    }
    GR_D3D_MarkClipDirty();
    return true;
}

bool Surface_ResetTargetInBackBuffer() {
    // Tells the pop that this end is intended, so the pixels stay in the back buffer instead of
    // being copied out.
    g_endingStandIn = true;
    const bool reset = Surface_ResetTarget();
    g_endingStandIn = false;
    // With its level gone, later drawing there is no longer the surface's, so the hook is armed to
    // save the pixels just before the first such draw or clear.
    if (g_applicationInBack && g_standInDepth == 0) WatchBackBuffer(true);
    return reset;
}

int32_t Surface_StackDepth() {
    return g_surfaceDepth;
}

// Empties only the view and id stack; the device's levels are taken off by
// GR_D3D_PopAllRenderTargets.
void Surface_ClearStack() {
    g_surfaceDepth = 0;
    for (int32_t& id : g_targetIds)
        id = -1;
}

bool Surface_Draw(int32_t id, float x, float y) {
    CSurface* s = Surface_Find(id);
    return s != nullptr && GR_Texture_Draw(s->texture, x, y);
}

// The angle comes in degrees and is passed on in radians: 90 becomes about 1.5708.
bool Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha) {
    CSurface* s = Surface_Find(id);
    return s != nullptr &&
           GR_Texture_DrawExt(s->texture, 0, 0, x, y, xscale, yscale, angle * kDegreesToRadians, colour, alpha);
}

bool Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
    CSurface* s = Surface_Find(id);
    // Written as !(width > 0) so that NaN is refused along with zero and negative sizes. The size
    // tests on the surface guard the divisions below.
    if (s == nullptr || !(width > 0) || !(height > 0) || s->width <= 0 || s->height <= 0) return false;
    // The target size becomes a scale: a surface 100 wide drawn 250 wide gets an x scale of 2.5.
    return GR_Texture_DrawExt(s->texture, 0, 0, x, y, width / static_cast<float>(s->width),
                              height / static_cast<float>(s->height), 0, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha) {
    CSurface* s = Surface_Find(id);
    if (s == nullptr) {
        // Unlike the other draw functions here, this one reports a missing surface as well as
        // returning false.
        Runner_ReportError("Trying to use non-existing surface.", false);
        return false;
    }
    return GR_Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    CSurface* s = Surface_Find(id);
    return s != nullptr && GR_Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xscale, yscale,
                                                  angle * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

bool Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) {
    CSurface* s = Surface_Find(id);
    return s != nullptr && GR_Texture_DrawTiled(s->texture, 0, 0, x, y, xscale, yscale, htiled, vtiled, areaLeft,
                                                areaTop, areaWidth, areaHeight, colour, alpha);
}

uint32_t* Surface_GrabPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    D3DTexture* record = Surface_GetRecord(id);
    if (record == nullptr) return nullptr;
    // Draws what is still waiting, so the pixels read include it.
    GR_D3D_FlushBatch();
    return GR_D3D_ReadTexturePixels(record, x, y, width, height);
}

// Copies a rectangle into a new bitmap that the caller owns. The grabbed pixel buffer is temporary
// and is freed here whether or not the bitmap could be locked.
TBitmap* Surface_GrabToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    uint32_t* pixels = Surface_GrabPixels(id, x, y, width, height);
    if (pixels == nullptr) return nullptr;
    auto* bitmap = new TBitmap();
    bitmap->SetPixelFormat(BITMAP_32BIT);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    // A trial lock: if it fails the row loop is skipped and the bitmap is deleted further down.
    bool ok = bitmap->Lock(0, nullptr, nullptr) != nullptr;
    for (int32_t row = 0; ok && row < height; ++row) {
        uint8_t* address = nullptr;
        bitmap->Lock(row, &address, nullptr);
        // The source offset counts pixels and the length counts bytes. For a width of 64, row 2
        // starts at pixel 128 and 256 bytes are copied.
        std::memcpy(address, pixels + static_cast<size_t>(row) * static_cast<size_t>(width),
                    static_cast<size_t>(width) * 4u);
    }
    bitmap->Unlock(nullptr);
    MemoryManager_Free(pixels);
    if (!ok) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// visit must not free a surface, since the map is being walked and removing the current entry
// would break the loop.
void Surface_ForEachId(void (*visit)(int32_t id, void* context), void* context) {
    for (const auto& [id, surface] : g_surfaces)
        visit(id, context);
}

void Surface_FreeAll() {
    // Freeing a current target resets it, which may touch the table; take ids first.
    std::vector<int32_t> ids;
    for (const auto& [id, surface] : g_surfaces)
        ids.push_back(id);
    for (int32_t id : ids)
        Surface_FreeTexture(id);
    Surface_ClearTable();
}

// Deletes the records only and frees no textures; Surface_FreeAll does that first. g_nextId is
// kept, so numbering goes on from where it was.
void Surface_ClearTable() {
    g_applicationInBack = false;
    g_standInDepth = 0;
    WatchBackBuffer(false);
    for (auto& [id, surface] : g_surfaces)
        delete surface;
    g_surfaces.clear();
    // Drops the application id as well, so a surface made later is not taken for it by number.
    GR_ApplicationSurface.id = SURFACE_NO_APPLICATION;
}
