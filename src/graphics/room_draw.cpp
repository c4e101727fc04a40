/*
 * Draws a frame of the current room. Draw_Room readies the application surface, runs the pre-draw
 * event on the back buffer, moves the views, draws the room or its visible views into the surface,
 * runs the post-draw event, copies the surface to the window and ends with the GUI events and the
 * cursor sprite. Inside a view, instances, tiles and particles are merged by depth, larger depths
 * first. Surfaces and resources are reached through two tables of function pointers, where a null
 * entry turns its step off. GR_DrawPass carries sizes, scales and GUI settings between the steps
 * and from frame to frame.
 */
#include "graphics/room_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/profiler.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/views_mapping.h"
#include "graphics/window_builtins.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/function_variable.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_event_handler.h"
#include "runner/object_table.h"
#include "runner/room.h"

DrawPassState GR_DrawPass;

namespace {

// Both tables start with null entries until the Draw_Set functions below fill them, so a call
// through one needs a null test first, here or in a function that has already run.
DrawSurfaceServices g_surfaces;
DrawResourceServices g_resources;

constexpr int EV_DRAW = 8;
constexpr int EV_DRAW_NORMAL = 0;
constexpr int EV_DRAW_GUI = 64;
constexpr int EV_DRAW_BEGIN = 72;
constexpr int EV_DRAW_END = 73;
constexpr int EV_DRAW_GUI_BEGIN = 74;
constexpr int EV_DRAW_GUI_END = 75;
constexpr int EV_DRAW_PRE = 76;
constexpr int EV_DRAW_POST = 77;
// A particle depth at or below this counts as no particles. ParticleTop and ParticleNext answer
// -1e9 without a service, which lies well under it, so MergeDraw then stops asking.
constexpr float kNoParticles = -1e8f;

// Negative ids are refused before the service is asked, so the "no surface" ids can be passed in
// as they are.
bool SurfaceExists(int32_t id) {
    return g_surfaces.exists != nullptr && id >= 0 && g_surfaces.exists(id);
}

int32_t BackWidth() {
    return GR_Device.backBufferWidth;
}

int32_t BackHeight() {
    return GR_Device.backBufferHeight;
}

// The clip must be marked dirty whenever the visible rectangle is written; Draw_SetGUIView, which
// writes it directly, does the same.
void SetVisible(const VisibleRect& rect) {
    GR_Transform.visible[0] = rect.left;
    GR_Transform.visible[1] = rect.top;
    GR_Transform.visible[2] = rect.right;
    GR_Transform.visible[3] = rect.bottom;
    GR_D3D_MarkClipDirty();
}

// Whether some object has each draw-type event the pass runs, found again
// only after objects or their events changed: every frame asks after each of
// them, and a walk over the object table costs as much as its buckets,
// however few objects there are.
class DrawEventPresence {
public:
    // The answer is one bit of m_present. For EV_DRAW_GUI_END the slot is 5, so bit 32 is tested.
    // A number outside the table has no bit and pays for a full walk instead.
    bool Any(int number) {
        const int slot = Slot(number);
        if (slot < 0) return AnyObjectHas(EV_DRAW, number);
        if (!m_known || m_changes != Object_EventChanges()) Refresh();
        return (m_present >> slot & 1u) != 0;
    }

    // No event can be added to an object at run time, so when no object has
    // the event, no instance can perform it.
    static bool AnyObjectHas(int type, int number) {
        HashIterator<CGameObject> it;
        for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it)) {
            if (object->HasEvent(type, number)) return true;
        }
        return false;
    }

private:
    // The position of a number is its bit in m_present, for both Slot and Refresh, so the order is
    // free but the table cannot grow past 32 entries.
    static constexpr int kNumbers[] = {EV_DRAW_NORMAL,    EV_DRAW_GUI,     EV_DRAW_BEGIN, EV_DRAW_END,
                                       EV_DRAW_GUI_BEGIN, EV_DRAW_GUI_END, EV_DRAW_PRE,   EV_DRAW_POST};

    static int Slot(int number) {
        for (int slot = 0; slot < static_cast<int>(std::size(kNumbers)); ++slot)
            if (kNumbers[slot] == number) return slot;
        return -1;
    }

    // The mask is rebuilt from zero, so an event that no object has any longer loses its bit.
    void Refresh() {
        m_present = 0;
        HashIterator<CGameObject> it;
        for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it)) {
            for (int slot = 0; slot < static_cast<int>(std::size(kNumbers)); ++slot)
                if (object->HasEvent(EV_DRAW, kNumbers[slot])) m_present |= 1u << slot;
        }
        // Read after the walk: the lookups it made are remembered answers,
        // not changes.
        m_changes = Object_EventChanges();
        m_known = true;
    }

    uint32_t m_present = 0;
    uint64_t m_changes = 0;
    // Needed beside the counter: the counter may still stand at 0 on the first question, which
    // would match m_changes and make the empty mask look like a real answer.
    bool m_known = false;
};

DrawEventPresence g_drawEvents;

// Draw events are asked for several times a frame and come from the remembered mask; other types
// walk the object table at each call.
bool AnyObjectHasEvent(int type, int number) {
    return type == EV_DRAW ? g_drawEvents.Any(number) : DrawEventPresence::AnyObjectHas(type, number);
}

bool Drawable(const CInstance* inst) {
    return !inst->m_marked && !inst->m_deactivated && inst->m_visible;
}

// Depths are capped at 11000 so that instances and tiles stay in front of the backgrounds, which
// Draw_View puts at 12000: an instance at depth 20000 draws at 11000. There is no cap at the lower
// end.
void SetInstanceDepth(float depth) {
    GR_D3D_SetDepth(std::min(depth, 11000.0f));
}

// The draw event, or the sprite of an instance whose object has none, at the
// instance's depth. The depth is set only when something may be drawn: every
// draw of the pass sets its own first, so a depth no draw used cannot show.
void DrawFoundInstance(ObjectEventHandler* handler, CInstance* inst, bool event) {
    SetInstanceDepth(inst->m_depth);
    if (event)
        handler->Perform(inst);
    else if (g_resources.drawInstanceSprite != nullptr)
        g_resources.drawInstanceSprite(inst);
}

// No sprite has a negative index, so an instance with neither a draw event
// nor a sprite draws nothing and costs only these tests, made in the walk
// itself.
inline void DrawInstance(ObjectEventHandler* handler, CInstance* inst) {
    const bool event = handler->Find(inst) != nullptr;
    if (event || inst->m_spriteIndex >= 0) DrawFoundInstance(handler, inst, event);
}

// Skips a tile that lies wholly outside the visible rectangle. Edges that just touch count as
// visible.
void DrawTile(const CRoomTile& tile, const VisibleRect& rect) {
    if (g_resources.backgroundExists == nullptr || !g_resources.backgroundExists(tile.background)) return;
    float l = tile.x, r = tile.x + static_cast<float>(tile.width) * tile.xscale;
    float t = tile.y, b = tile.y + static_cast<float>(tile.height) * tile.yscale;
    // A negative scale turns the edges round. With x 100, width 32 and xscale -1, l is 100 and r
    // is 68, and the swap makes the range 68 to 100 for the test. The draw call still gets the
    // unswapped position and scale.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (static_cast<float>(rect.right) >= l && static_cast<float>(rect.bottom) >= t &&
        r >= static_cast<float>(rect.left) && b >= static_cast<float>(rect.top) &&
        g_resources.drawBackgroundPart != nullptr)
        g_resources.drawBackgroundPart(tile.background, static_cast<float>(tile.left), static_cast<float>(tile.top),
                                       static_cast<float>(tile.width), static_cast<float>(tile.height), tile.x, tile.y,
                                       tile.xscale, tile.yscale, tile.blend, tile.alpha);
}

float ParticleTop() {
    return g_resources.particleTopDepth != nullptr ? g_resources.particleTopDepth() : -1e9f;
}

// Takes the depth just drawn and answers the next one to draw. MergeDraw leaves particles behind
// once the answer is at or below kNoParticles.
float ParticleNext(float depth) {
    return g_resources.particleNextDepth != nullptr ? g_resources.particleNextDepth(depth) : -1e9f;
}

// Called twice per view, before the instances for the back layers and after them for the
// foreground ones. The visible rectangle goes on as left, top, width and height, not as two
// corners.
void DrawBackgrounds(const CRoom* room, const VisibleRect& rect, bool foreground) {
    if (g_resources.backgroundExists == nullptr || g_resources.drawBackgroundTiled == nullptr) return;
    for (const CRoomBackground* bg : room->m_pBackgrounds) {
        if (bg == nullptr || !bg->visible || bg->foreground != foreground || !g_resources.backgroundExists(bg->index))
            continue;
        g_resources.drawBackgroundTiled(bg->index, bg->x, bg->y, bg->xscale, bg->yscale, bg->tileHorizontal,
                                        bg->tileVertical, static_cast<float>(rect.left), static_cast<float>(rect.top),
                                        static_cast<float>(rect.right - rect.left),
                                        static_cast<float>(rect.bottom - rect.top), bg->blend, bg->alpha);
    }
}

// The first drawable instance at or before `inst`, walking towards smaller depths.
CInstance* NextDrawable(CInstance* inst) {
    while (inst != nullptr && !Drawable(inst))
        inst = inst->m_pPrev;
    return inst;
}

// The index is both input and output: it moves past invisible tiles and stays on the one returned,
// so the caller adds one before asking again. Null means the tiles are used up.
const CRoomTile* NextTile(const CRoom* room, int32_t* index) {
    while (*index < room->m_tileCount && !room->m_pTiles[*index].visible)
        ++*index;
    return *index < room->m_tileCount ? &room->m_pTiles[*index] : nullptr;
}

// A three-way merge of the instance list, the tile array and the particle depths. It compares just
// the head of each source, so it relies on each being ordered from larger to smaller depth;
// Draw_Room sorts the tiles beforehand.
void MergeDraw(const VisibleRect& rect, bool withTiles) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    CInstance* inst = NextDrawable(room->m_active.m_pLast);
    int32_t tileIndex = 0;
    const CRoomTile* tile = withTiles ? NextTile(room, &tileIndex) : nullptr;
    float b = ParticleTop();
    ObjectEventHandler handler(EV_DRAW, EV_DRAW_NORMAL);
    while (true) {
        const bool particle = b > kNoParticles;
        if (!particle && inst == nullptr && tile == nullptr) break;
        // Ties are settled here and in the next test. A particle depth must be greater than the
        // instance's but may equal the tile's, and an instance wins against a tile of equal depth.
        // With all three at 100 the order is instance, particles, tile.
        if (particle && (inst == nullptr || b > inst->m_depth) && (tile == nullptr || b >= tile->depth)) {
            GR_D3D_SetDepth(std::min(b, 11000.0f));
            if (g_resources.particleDrawAtDepth != nullptr) g_resources.particleDrawAtDepth(b);
            b = ParticleNext(b);
        } else if (inst != nullptr && (tile == nullptr || tile->depth <= inst->m_depth)) {
            // The link is read before the event runs, because the event may change the list. The
            // search for the next drawable instance comes after it, so an instance hidden by this
            // event is already skipped in this pass.
            CInstance* previous = inst->m_pPrev;
            DrawInstance(&handler, inst);
            inst = NextDrawable(previous);
        } else {
            // The tile cannot be null here: with no instance and no tile, either the loop has
            // ended or the particle branch was taken.
            SetInstanceDepth(tile->depth);
            DrawTile(*tile, rect);
            ++tileIndex;
            tile = NextTile(room, &tileIndex);
        }
    }
    GR_D3D_FlushBatch();
}

// Sets a view of one unit per pixel over the whole back buffer and returns the same area in rect,
// for the pre-draw and post-draw events.
void BackBufferView(VisibleRect* rect) {
    *rect = {0, 0, BackWidth(), BackHeight()};
    GR_D3D_SetViewport(0, 0, BackWidth(), BackHeight());
    GR_D3D_SetView(0.0f, 0.0f, static_cast<float>(BackWidth()), static_cast<float>(BackHeight()), 0.0f);
}

// Brings the application surface in line with the current settings before anything is drawn, and
// leaves its size and id in GR_DrawPass for the rest of the frame.
void PrepareApplicationSurface() {
    DrawPassState& s = GR_DrawPass;
    if (s.surfaceEnabled && g_surfaces.exists != nullptr && g_surfaces.create != nullptr) {
        // The saved size applies when the surface comes into use, not while it is in use, so it
        // cannot undo a later resize. Without a usable size the back buffer's is taken.
        if (!s.surfaceInUse && s.enableWidth > 0 && s.enableHeight > 0) {
            s.surfaceWidth = s.enableWidth;
            s.surfaceHeight = s.enableHeight;
        }
        if (s.surfaceWidth <= 0 || s.surfaceHeight <= 0) {
            s.surfaceWidth = BackWidth();
            s.surfaceHeight = BackHeight();
        }
        if (!SurfaceExists(s.surfaceId)) {
            s.surfaceId = g_surfaces.create(s.surfaceWidth, s.surfaceHeight);
            GR_Device.windowedWidth = s.surfaceWidth;
            GR_Device.windowedHeight = s.surfaceHeight;
        }
        // surface_resize on the application surface leaves its request with
        // the surface table's record of it.
        if (GR_ApplicationSurface.resizePending) {
            GR_ApplicationSurface.resizePending = false;
            s.resizeRequested = true;
            s.resizeWidth = GR_ApplicationSurface.pendingWidth;
            s.resizeHeight = GR_ApplicationSurface.pendingHeight;
        }
        // Resizing comes after creation, so a request made while there was no surface still takes
        // effect in the frame that creates it.
        if (s.resizeRequested) {
            s.resizeRequested = false;
            if (g_surfaces.resize != nullptr) g_surfaces.resize(s.surfaceId, s.resizeWidth, s.resizeHeight);
            s.surfaceWidth = s.resizeWidth;
            s.surfaceHeight = s.resizeHeight;
        }
        // A surface that could not be made leaves the room to the back buffer.
        s.surfaceInUse = SurfaceExists(s.surfaceId);
    } else {
        // With the surface off, its recorded size follows the back buffer, because Draw_Room and
        // Draw_UpdateViews use that size for viewports and port scales either way.
        s.surfaceWidth = BackWidth();
        s.surfaceHeight = BackHeight();
        if (SurfaceExists(s.surfaceId) && g_surfaces.free != nullptr) g_surfaces.free(s.surfaceId);
        s.surfaceId = APPLICATION_SURFACE_NONE;
        s.surfaceInUse = false;
    }
    Run_Game.applicationSurface = s.surfaceId;
}

// Whether this frame may draw the room straight into the back buffer, the
// application surface's pixels living there until something needs them. Only
// when the frame cannot tell the difference, and neither can a later one:
// - the surface is the back buffer's size and format (both RGBA8 with 24-bit
//   depth and 8-bit stencil), so its 1:1 opaque copy would change no pixel;
// - without views, the room's colour clears the whole target, depth and
//   stencil included, before anything is drawn: what either held before
//   cannot show;
// - no pre-draw or post-draw event, which would draw into the back buffer
//   where the copy then covers it, and no GUI event or cursor sprite, which
//   draw over the back buffer after the copy while the surface keeps the room,
//   nor the debug overlay, drawn there at the end of the frame;
// - the device keeps the back buffer after presenting it, so between frames
//   it still holds exactly the surface's pixels.
bool CanDrawInBackBuffer(const CRoom* room) {
    const DrawPassState& s = GR_DrawPass;
    // The null tests here are what allow Draw_Room to call setTargetInBackBuffer without a test of
    // its own. Any failed condition just means the ordinary surface is used.
    if (g_surfaces.setTargetInBackBuffer == nullptr || g_surfaces.broughtBack == nullptr ||
        g_surfaces.width == nullptr || g_surfaces.height == nullptr || g_surfaces.broughtBack())
        return false;
    if (!s.surfaceInUse || !Run_Game.applicationSurfaceDraw || g_surfaces.width(s.surfaceId) != BackWidth() ||
        g_surfaces.height(s.surfaceId) != BackHeight())
        return false;
    if (room->m_enableViews || !room->m_showColour || GR_Transform.mode3D || Run_Game.cursorSprite >= 0 ||
        FunctionVariable_DebugOverlayFlags() != 0)
        return false;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || !device->KeepsBackBufferAfterPresent()) return false;
    // The begin, normal and end draw events are left out on purpose: Draw_View runs them while the
    // room's target is set, so they draw to the same place as the room.
    for (int number : {EV_DRAW_PRE, EV_DRAW_POST, EV_DRAW_GUI_BEGIN, EV_DRAW_GUI, EV_DRAW_GUI_END})
        if (g_drawEvents.Any(number)) return false;
    return true;
}

// Whether the copy to the window would put the surface's pixels into the
// back buffer unchanged: no shader, no world transform and every colour
// channel written (the copy itself turns blending, testing and fog off).
bool CopyChangesNoPixel() {
    // The value 15 has the four channel bits set. This has to be asked after the room is drawn,
    // since the room's events can leave a shader, a mask or a matrix behind.
    if (Shader_Wanted() != nullptr || g_RenderStateCache.GetRenderState(ERS_COLORWRITEENABLE) != 15u) return false;
    float world[16];
    GR_D3D_GetMatrix(GR_MATRIX_WORLD, world);
    // In a 4 by 4 matrix the indices 0, 5, 10 and 15 are the diagonal, so i % 5 == 0 picks the
    // places where an identity holds 1.
    for (int i = 0; i < 16; ++i)
        if (world[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

bool PixelsInBackBuffer() {
    return g_surfaces.inBackBuffer != nullptr && g_surfaces.inBackBuffer();
}

}  // namespace

// The table is replaced as a whole, so entries not filled in become null. The old table is
// returned so that the caller can put it back.
DrawSurfaceServices Draw_SetSurfaceServices(const DrawSurfaceServices& services) {
    DrawSurfaceServices previous = g_surfaces;
    g_surfaces = services;
    return previous;
}

DrawResourceServices Draw_SetResourceServices(const DrawResourceServices& services) {
    DrawResourceServices previous = g_resources;
    g_resources = services;
    return previous;
}

VisibleRect Draw_CurrentVisibleRect() {
    return {GR_Transform.visible[0], GR_Transform.visible[1], GR_Transform.visible[2], GR_Transform.visible[3]};
}

// Keeps the present size for the next time the surface comes into use. It has to be called before
// the surface is turned off, because PrepareApplicationSurface then overwrites the current size
// with the back buffer's.
void Draw_SaveApplicationSurfaceSize() {
    GR_DrawPass.enableWidth = GR_DrawPass.surfaceWidth;
    GR_DrawPass.enableHeight = GR_DrawPass.surfaceHeight;
}

// A GUI size of -1 means the size of the back buffer, and GUI_OFFSET_UNSET means that no offset is
// added. The surface's size, id and requests are left alone.
void Draw_ResetSettings() {
    DrawPassState& s = GR_DrawPass;
    s.portScaleX = s.portScaleY = 1.0f;
    s.guiWidth = s.guiHeight = -1;
    s.guiMaximise = false;
    s.guiMaxScaleX = s.guiMaxScaleY = 1.0f;
    s.guiMaxOffsetX = s.guiMaxOffsetY = GUI_OFFSET_UNSET;
    s.guiPhase = false;
}

void Draw_PerformEvent(const VisibleRect& rect, int type, int number) {
    Draw_PerformEventWithClear(rect, type, number, false);
}

// Runs one event for the drawable instances that have it. With clear set, the window colour is
// laid down just before the first of them performs, and the result says whether that happened; on
// false the caller still owes the clear.
bool Draw_PerformEventWithClear(const VisibleRect& rect, int type, int number, bool clear) {
    SetVisible(rect);
    CRoom* room = Room_Current();
    if (room == nullptr || !AnyObjectHasEvent(type, number)) return false;
    bool cleared = false;
    ObjectEventHandler handler(type, number);
    // Larger depths first, as the instances draw.
    for (CInstance* inst = room->m_active.m_pLast; inst != nullptr;) {
        // Taken before the event runs, since the event may change the list.
        CInstance* next = inst->m_pPrev;
        if (Drawable(inst) && handler.Find(inst) != nullptr) {
            if (clear && !cleared) {
                Draw_Clear(Window_GetColour());
                cleared = true;
            }
            handler.Perform(inst);
        }
        inst = next;
    }
    return cleared;
}

void Draw_Instances(const VisibleRect& rect) {
    MergeDraw(rect, true);
}

void Draw_InstancesAndParticles(const VisibleRect& rect) {
    MergeDraw(rect, false);
}

// The plain walk for a room with neither tiles nor particles. Unlike MergeDraw it does not flush
// the batch at its end, so the last draws can still be queued on return.
void Draw_InstancesOnly() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    ObjectEventHandler handler(EV_DRAW, EV_DRAW_NORMAL);
    for (CInstance* inst = NextDrawable(room->m_active.m_pLast); inst != nullptr;) {
        CInstance* previous = inst->m_pPrev;
        DrawInstance(&handler, inst);
        inst = NextDrawable(previous);
    }
}

// Draws one view's content from back to front; the target, viewport and view must already be set.
// The order is clear, draw begin, back layers, the merged instances, foreground layers, draw end.
void Draw_View(const VisibleRect& rect) {
    ProfilerScope marker(6, 13);
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    SetVisible(rect);
    uint32_t flags = GR_Transform.mode3D ? 2u : 0u;
    uint32_t colour = 0;
    if (room->m_showColour) {
        flags |= 1u;
        colour = room->m_colour | 0xFF000000u;
    }
    // Bit 1 clears the colour, and the added 6 always takes depth and stencil with it. A room with
    // a colour gives 1 | 6 = 7; a 3D room without one gives 2 | 6 = 6, where the colour value is
    // not used.
    if (flags != 0) GR_D3D_Clear(colour, 1.0f, 0, flags | 6u);
    Draw_PerformEvent(rect, EV_DRAW, EV_DRAW_BEGIN);

    GR_D3D_SetDepth(12000.0f);
    DrawBackgrounds(room, rect, false);

    // Any instance that is not deactivated counts, visible or not.
    bool anyInstance = false;
    for (CInstance* inst = room->m_active.m_pFirst; inst != nullptr && !anyInstance; inst = inst->m_pNext)
        anyInstance = !inst->m_deactivated;
    // Picks the cheapest walk that misses nothing. Tiles need the full merge; without tiles,
    // particles need the merge of two; otherwise the instance list is enough. A room with no
    // active instance also takes the full merge, which draws its particles if it has some.
    if (room->m_tileCount > 0 || !anyInstance)
        Draw_Instances(rect);
    else if (ParticleTop() > -1e9f)
        Draw_InstancesAndParticles(rect);
    else
        Draw_InstancesOnly();

    GR_D3D_SetDepth(-12000.0f);
    DrawBackgrounds(room, rect, true);
    GR_D3D_SetDepth(-13000.0f);
    Draw_PerformEvent(rect, EV_DRAW, EV_DRAW_END);
}

// First moves the views that follow an instance, then rebuilds the window mappings and the port
// scales from the visible views. With views disabled the mappings are cleared and the scales stay
// as Draw_Room set them.
void Draw_UpdateViews() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    if (!room->m_enableViews) {
        for (int j = 0; j < ROOM_VIEW_COUNT; ++j)
            WindowMapping_Clear(j);
        return;
    }
    for (CRoomView* view : room->m_pViews) {
        if (view == nullptr || !view->visible || view->objectFollowed < 0) continue;
        CInstance* target = nullptr;
        // Values below 100000 are object indices and follow the first live instance in the
        // object's list; larger ones are instance ids. If no live target is found, the view stays
        // where it is.
        if (view->objectFollowed < 100000) {
            CGameObject* object = Object_Lookup(view->objectFollowed);
            for (ObjectInstanceNode* node = object != nullptr ? object->m_instances.head : nullptr;
                 node != nullptr && target == nullptr; node = node->next) {
                if (!node->instance->m_marked && !node->instance->m_deactivated) target = node->instance;
            }
        } else {
            CInstance* inst = InstanceHash_Find(view->objectFollowed);
            if (inst != nullptr && !inst->m_marked && !inst->m_deactivated) target = inst;
        }
        if (target == nullptr) continue;
        target->UpdateBoundingBox();
        const float tx = std::floor(target->m_x), ty = std::floor(target->m_y);
        const auto hb = static_cast<float>(view->hborder), vb = static_cast<float>(view->vborder);
        float nx = view->xview, ny = view->yview;
        // The view moves just far enough to keep the target a border away from its edge. With
        // xview 0, wview 640, hborder 32 and the target at 620, 652 passes 640 and nx becomes 12.
        // When the two borders fill the view, it is centred: with hborder 320 and the target at
        // 1000, nx is 680.
        if (2.0f * hb >= view->wview)
            nx = tx - view->wview / 2.0f;
        else if (tx - hb < view->xview)
            nx = tx - hb;
        else if (tx + hb > view->xview + view->wview)
            nx = tx + hb - view->wview;
        if (2.0f * vb >= view->hview)
            ny = ty - view->hview / 2.0f;
        else if (ty - vb < view->yview)
            ny = ty - vb;
        else if (ty + vb > view->yview + view->hview)
            ny = ty + vb - view->hview;
        // The far edge is tested last and so wins. In a room 500 wide, a view of 640 ends up at
        // -140, with its right edge on the room's.
        if (nx < 0.0f) nx = 0.0f;
        if (nx + view->wview > static_cast<float>(room->m_width)) nx = static_cast<float>(room->m_width) - view->wview;
        if (ny < 0.0f) ny = 0.0f;
        if (ny + view->hview > static_cast<float>(room->m_height))
            ny = static_cast<float>(room->m_height) - view->hview;
        // A speed below zero sets no limit, and zero holds the view still. With hspeed 4 and xview
        // 100, a wanted 130 becomes 104. The limit follows the clamp, so the view also returns
        // into the room at this pace.
        if (view->hspeed >= 0 && std::fabs(nx - view->xview) > static_cast<float>(view->hspeed))
            nx = view->xview + (nx > view->xview ? 1.0f : -1.0f) * static_cast<float>(view->hspeed);
        if (view->vspeed >= 0 && std::fabs(ny - view->yview) > static_cast<float>(view->vspeed))
            ny = view->yview + (ny > view->yview ? 1.0f : -1.0f) * static_cast<float>(view->vspeed);
        view->xview = nx;
        view->yview = ny;
    }
    // The box starts inside out, so the first visible port sets all four sides and a box that no
    // port touched fails the size test below.
    int32_t boxLeft = INT32_MAX, boxTop = INT32_MAX, boxRight = INT32_MIN, boxBottom = INT32_MIN;
    for (int j = 0; j < ROOM_VIEW_COUNT; ++j) {
        WindowMapping_Clear(j);
        const CRoomView* v = room->m_pViews[j];
        if (v == nullptr || !v->visible) continue;
        WindowMapping_Set(j, static_cast<float>(v->xport), static_cast<float>(v->yport), static_cast<float>(v->wport),
                          static_cast<float>(v->hport), v->xview, v->yview, v->wview, v->hview, v->angle, v->surfaceId);
        boxLeft = std::min(boxLeft, v->xport);
        boxTop = std::min(boxTop, v->yport);
        boxRight = std::max(boxRight, v->xport + v->wport);
        boxBottom = std::max(boxBottom, v->yport + v->hport);
    }
    // No visible port (or an empty box) leaves the scales as they were.
    if (boxRight > boxLeft && boxBottom > boxTop) {
        // If the ports span 640 pixels and the surface is 1280 wide, portScaleX is 2, and the
        // ports together fill the surface.
        GR_DrawPass.portScaleX = static_cast<float>(GR_DrawPass.surfaceWidth) / static_cast<float>(boxRight - boxLeft);
        GR_DrawPass.portScaleY = static_cast<float>(GR_DrawPass.surfaceHeight) / static_cast<float>(boxBottom - boxTop);
    }
}

// With views, the size reaches from the origin to the farthest right and bottom port edges, and is
// at least 8 by 8. It is then limited to the screen, and the device is touched only if the size
// differs.
void GR_Window_FitToRoom() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    int32_t width = room->m_width, height = room->m_height;
    if (room->m_enableViews) {
        width = height = 8;
        for (const CRoomView* v : room->m_pViews) {
            if (v == nullptr || !v->visible) continue;
            width = std::max(width, v->xport + v->wport);
            height = std::max(height, v->yport + v->hport);
        }
    }
    width = std::min(width, Display_GetScreenWidth());
    height = std::min(height, Display_GetScreenHeight());
    if (width != GR_Device.windowedWidth || height != GR_Device.windowedHeight) GR_D3D_SetScreenSize(width, height);
}

// Stretches a surface over the given area, or fits it inside with equal margins when keepAspect is
// set. The flush comes first so that queued vertices are drawn with their own states, not the ones
// set below.
void Draw_ApplicationSurfaceToWindow(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                     bool keepAspect) {
    GR_D3D_FlushBatch();
    if (g_surfaces.texture == nullptr || g_surfaces.texture(surface) == nullptr || g_surfaces.drawStretched == nullptr)
        return;
    // These go straight to the device and the cache is not told, so its record no longer matches.
    // The ForceFlush at the end is what puts the cached states back, and must come after the copy
    // has been flushed.
    for (int state : {ERS_CULLMODE, ERS_ZENABLE, ERS_LIGHTING, ERS_FOGENABLE, ERS_ALPHABLENDENABLE, ERS_ALPHATESTENABLE,
                      ERS_STENCILENABLE})
        GR_D3D_ApplyRenderState(state, 0);
    float l = 0.0f, t = 0.0f, r = static_cast<float>(width), b = static_cast<float>(height);
    if (keepAspect && g_surfaces.width != nullptr && g_surfaces.height != nullptr) {
        const auto sw = static_cast<float>(g_surfaces.width(surface));
        const auto sh = static_cast<float>(g_surfaces.height(surface));
        const auto w = static_cast<float>(width), h = static_cast<float>(height);
        if (sw > 0.0f && sh > 0.0f) {
            // The surface is fitted to the width when that leaves height to spare. A 1920 by 1080
            // surface in 1280 by 1024 is drawn 720 high, from 152 to 872. A 640 by 480 surface in
            // 1920 by 1080 is fitted to the height instead and drawn 1440 wide, from 240 to 1680.
            if (h > w * sh / sw) {
                const float drawn = w * sh / sw;
                t = (h - drawn) / 2.0f;
                b = t + drawn;
            } else if (w * sh / sw > h) {
                const float drawn = h * sw / sh;
                l = (w - drawn) / 2.0f;
                r = l + drawn;
            }
        }
    }
    g_surfaces.drawStretched(surface, static_cast<float>(x) + l, static_cast<float>(y) + t, r - l, b - t, 0xFFFFFF,
                             1.0f);
    GR_D3D_FlushBatch();
    g_RenderStateCache.ForceFlush();
}

// Builds the GUI's view matrix, which scales GUI units and moves them to coordinates centred on
// the screen, and the inverse, which leads from back buffer pixels to GUI units. With a back
// buffer and letterbox 1280 wide and a GUI width of 640, xscale is 2 and xoffset is -640, so GUI x
// 100 lands on pixel 200.
void Draw_ComputeGUIMatrices(float* matrix, float* inverse, float* xscale, float* yscale, float* xoffset,
                             float* yoffset) {
    const DrawPassState& s = GR_DrawPass;
    const auto W = static_cast<float>(BackWidth()), H = static_cast<float>(BackHeight());
    const float guiW = s.guiWidth >= 0 ? static_cast<float>(s.guiWidth) : W;
    const float guiH = s.guiHeight >= 0 ? static_cast<float>(s.guiHeight) : H;
    int32_t left, top, right, bottom;
    GR_Window_GetLetterboxRect(&left, &top, &right, &bottom);
    const auto lw = static_cast<float>(right - left), lh = static_cast<float>(bottom - top);
    if (s.guiMaximise) {
        *xscale = s.guiMaxScaleX;
        *yscale = s.guiMaxScaleY;
        *xoffset = -std::floor(W / 2.0f);
        *yoffset = -std::floor(H / 2.0f);
        // When maximised, the GUI starts from the back buffer's corner, not the letterbox's, and a
        // set offset is added in pixels, after the scaling.
        if (s.guiMaxOffsetX != GUI_OFFSET_UNSET) *xoffset += s.guiMaxOffsetX;
        if (s.guiMaxOffsetY != GUI_OFFSET_UNSET) *yoffset += s.guiMaxOffsetY;
    } else {
        *xscale = s.guiWidth >= 0 && guiW != 0.0f ? lw / guiW : 1.0f;
        *yscale = s.guiHeight >= 0 && guiH != 0.0f ? lh / guiH : 1.0f;
        *xoffset = -std::floor(lw / 2.0f);
        *yoffset = -std::floor(lh / 2.0f);
    }
    for (int i = 0; i < 16; ++i)
        matrix[i] = inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    matrix[0] = *xscale;
    matrix[5] = *yscale;
    matrix[12] = *xoffset;
    matrix[13] = *yoffset;
    matrix[14] = 1.0f;
    // A scale of zero is replaced by 1 so that the inverse stays finite; the matrix itself keeps
    // the zero.
    const float sx = *xscale != 0.0f ? *xscale : 1.0f, sy = *yscale != 0.0f ? *yscale : 1.0f;
    inverse[0] = 1.0f / sx;
    inverse[5] = 1.0f / sy;
    // The half width appears because the inverse starts from pixels counted from the left edge,
    // while the matrix ends in centred coordinates. In the example above, pixel 200 gives 200 / 2
    // - 0 = 100.
    inverse[12] = -(W / 2.0f + *xoffset) / sx;
    inverse[13] = -(H / 2.0f + *yoffset) / sy;
    inverse[14] = -1.0f;
}

void Draw_SetGUIView() {
    float matrix[16], xscale, yscale, xoffset, yoffset;
    Draw_ComputeGUIMatrices(matrix, GR_DrawPass.guiInverse, &xscale, &yscale, &xoffset, &yoffset);
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, matrix);
    const auto W = static_cast<float>(BackWidth()), H = static_cast<float>(BackHeight());
    const float sx = xscale != 0.0f ? xscale : 1.0f, sy = yscale != 0.0f ? yscale : 1.0f;
    // The visible rectangle is the screen's corners taken back to GUI units. Left and top round
    // down, right and bottom round up, so a partly covered unit at an edge still counts as
    // visible.
    GR_Transform.visible[0] = static_cast<int32_t>(std::floor((-W / 2.0f - xoffset) / sx));
    GR_Transform.visible[1] = static_cast<int32_t>(std::floor((-H / 2.0f - yoffset) / sy));
    GR_Transform.visible[2] = static_cast<int32_t>(std::ceil((W / 2.0f - xoffset) / sx));
    GR_Transform.visible[3] = static_cast<int32_t>(std::ceil((H / 2.0f - yoffset) / sy));
    GR_D3D_MarkClipDirty();
}

void Draw_SetGUIProjection() {
    GR_D3D_SetViewport(0, 0, BackWidth(), BackHeight());
    const auto W = static_cast<float>(BackWidth()), H = static_cast<float>(BackHeight());
    float projection[16] = {};
    // Centred pixels become the range -1 to 1, and the minus sign on the height makes y grow
    // downwards. Depth runs from 1 to 32000; the GUI view adds 1 to z, so a z of 0 lands exactly
    // on the near plane.
    projection[0] = W != 0.0f ? 2.0f / W : 0.0f;
    projection[5] = H != 0.0f ? 2.0f / -H : 0.0f;
    projection[10] = 1.0f / (32000.0f - 1.0f);
    projection[14] = 1.0f / (1.0f - 32000.0f);
    projection[15] = 1.0f;
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, projection);
    GR_Transform.orthographic = true;
    Draw_SetGUIView();
}

void Draw_Room() {
    ProfilerScope marker(6, 12);
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    DrawPassState& s = GR_DrawPass;

    // This has to come first: it may create, resize or free the surface, and the choice of target,
    // the viewports and the scales below all use its result.
    PrepareApplicationSurface();
    const bool inUse = s.surfaceInUse;

    VisibleRect r;
    BackBufferView(&r);
    s.portScaleX = s.portScaleY = 1.0f;

    const bool clear = room->m_clearDisplayBuffer && inUse;
    const bool cleared = Draw_PerformEventWithClear(r, EV_DRAW, EV_DRAW_PRE, clear);
    // If no instance performed the pre-draw event, the back buffer has not been cleared yet, and
    // this is made up for just before the post-draw event.
    const bool clearLater = clear && !cleared;

    bool inBack = false;
    if (inUse) {
        // Asked after the pre-draw event, and setTargetInBackBuffer can still refuse; the surface
        // is then made the target in the ordinary way.
        inBack = CanDrawInBackBuffer(room) && g_surfaces.resetTargetInBackBuffer != nullptr &&
                 g_surfaces.setTargetInBackBuffer(s.surfaceId);
        if (!inBack && g_surfaces.setTarget != nullptr) g_surfaces.setTarget(s.surfaceId);
    }
    Draw_UpdateViews();
    // MergeDraw takes the tiles in array order, so they must be sorted before the first view is
    // drawn.
    room->SortTiles();

    if (room->m_enableViews) {
        if (room->m_clearWithWindowColour) Draw_Clear(Window_GetColour());
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
            Run_Game.viewCurrent = i;
            CRoomView* view = room->m_pViews[i];
            if (view == nullptr || !view->visible) continue;
            // Kept so that a change to the scales while this view is drawn does not reach the next
            // view's port.
            const float keptX = s.portScaleX, keptY = s.portScaleY;
            const bool viewSurface =
                view->surfaceId != -1 && SurfaceExists(view->surfaceId) && g_surfaces.setTarget != nullptr;
            if (viewSurface) {
                // What is still queued belongs to the old target and must be drawn before the
                // target changes.
                GR_D3D_FlushBatch();
                g_surfaces.setTarget(view->surfaceId);
                s.viewSurfaceTexture = g_surfaces.texture != nullptr ? g_surfaces.texture(view->surfaceId) : nullptr;
                GR_D3D_SetViewport(0, 0, g_surfaces.width != nullptr ? g_surfaces.width(view->surfaceId) : 0,
                                   g_surfaces.height != nullptr ? g_surfaces.height(view->surfaceId) : 0);
            } else {
                // Ports are given in window units and scaled to the surface: with a scale of 2, a
                // port at 320 starts at 640. Fractions are cut off. A view with its own surface
                // fills that surface instead and ignores its port.
                GR_D3D_SetViewport(static_cast<int32_t>(static_cast<float>(view->xport) * s.portScaleX),
                                   static_cast<int32_t>(static_cast<float>(view->yport) * s.portScaleY),
                                   static_cast<int32_t>(static_cast<float>(view->wport) * s.portScaleX),
                                   static_cast<int32_t>(static_cast<float>(view->hport) * s.portScaleY));
            }
            GR_D3D_SetView(view->xview, view->yview, view->wview, view->hview, view->angle);
            Draw_View(Draw_CurrentVisibleRect());
            if (viewSurface) {
                s.viewSurfaceTexture = nullptr;
                if (g_surfaces.resetTarget != nullptr) g_surfaces.resetTarget();
            }
            s.portScaleX = keptX;
            s.portScaleY = keptY;
        }
        GR_D3D_FlushBatch();
    } else {
        Run_Game.viewCurrent = 0;
        GR_D3D_FlushBatch();
        // Without views the whole room is stretched over the whole surface, whatever the
        // proportions of the two.
        GR_D3D_SetViewport(0, 0, s.surfaceWidth, s.surfaceHeight);
        GR_D3D_SetView(0.0f, 0.0f, static_cast<float>(room->m_width), static_cast<float>(room->m_height), 0.0f);
        Draw_View(Draw_CurrentVisibleRect());
    }

    if (inBack)
        g_surfaces.resetTargetInBackBuffer();
    else if (inUse && g_surfaces.resetTarget != nullptr)
        g_surfaces.resetTarget();

    const bool kept3D = GR_Transform.mode3D;
    GR_Transform.mode3D = false;
    BackBufferView(&r);
    const float keptScaleX = s.portScaleX, keptScaleY = s.portScaleY;
    s.portScaleX = s.portScaleY = 1.0f;
    // The back buffer already shows the surface as its copy would; otherwise
    // the surface takes its pixels back before the back buffer is drawn over.
    bool shown = false;
    if (PixelsInBackBuffer()) {
        // With a target still set, the error below ends the frame, so the surface is made to take
        // its pixels back instead of being counted as shown.
        const bool balanced = g_surfaces.stackDepth == nullptr || g_surfaces.stackDepth() == 0;
        shown = Run_Game.applicationSurfaceDraw && balanced && CopyChangesNoPixel();
        if (!shown && g_surfaces.texture != nullptr) g_surfaces.texture(s.surfaceId);
    }
    if (clearLater && !shown) Draw_Clear(Window_GetColour());
    Draw_PerformEvent(r, EV_DRAW, EV_DRAW_POST);

    // The post-draw event has run by now, so targets it left set are caught as well. The frame
    // ends here, without the copy, the GUI or the cursor.
    if (g_surfaces.stackDepth != nullptr && g_surfaces.stackDepth() != 0) {
        Runner_ShowError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        return;
    }

    s.portScaleX = keptScaleX;
    s.portScaleY = keptScaleY;
    if (Run_Game.applicationSurfaceDraw && inUse && !shown)
        Draw_ApplicationSurfaceToWindow(s.surfaceId, 0, 0, BackWidth(), BackHeight(), GR_Device.keepAspect);

    const bool keptPerspective = GR_Transform.perspective;
    GR_Transform.mode3D = kept3D;
    GR_D3D_Set3DMode(false);
    GR_D3D_SetDepth(0.0f);

    // Set for the three GUI events and cleared right after them; the cursor is drawn outside the
    // phase.
    s.guiPhase = true;
    Draw_SetGUIProjection();
    // Read again because the GUI projection has just replaced the visible rectangle with the GUI's
    // own.
    r = Draw_CurrentVisibleRect();
    Draw_PerformEvent(r, EV_DRAW, EV_DRAW_GUI_BEGIN);
    Draw_PerformEvent(r, EV_DRAW, EV_DRAW_GUI);
    Draw_PerformEvent(r, EV_DRAW, EV_DRAW_GUI_END);
    s.guiPhase = false;

    if (Run_Game.cursorSprite >= 0 && g_resources.drawCursorSprite != nullptr) {
        float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The GUI's projection stays in force, but this view drops its scale and offset, so the
        // cursor is placed in plain back buffer pixels from the top left corner. The z of 16000
        // puts it near the middle of the depth range.
        view[12] = -static_cast<float>(BackWidth()) / 2.0f;
        view[13] = -static_cast<float>(BackHeight()) / 2.0f;
        view[14] = 16000.0f;
        GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
        const bool keptOrtho = GR_Transform.orthographic2D;
        GR_Transform.orthographic2D = true;
        g_resources.drawCursorSprite(Run_Game.cursorSprite, s.cursorImage, static_cast<float>(IO_MouseX()),
                                     static_cast<float>(IO_MouseY()));
        GR_Transform.orthographic2D = keptOrtho;
    }

    // Undoes the 2D mode used for the GUI and cursor, so the next frame starts with the mode and
    // perspective the room had chosen.
    GR_D3D_Set3DMode(kept3D);
    GR_Transform.perspective = keptPerspective;
    Run_Game.viewCurrent = 0;
}
