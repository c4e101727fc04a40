/*
 * Turns script calls on surfaces into calls of the surface layer. GR_RegisterSurfaceFunctions
 * binds script names to handlers, which read their arguments by position and leave the answer in
 * result. The handlers that draw, save, read pixels or copy look their surface up through Argument
 * first; when it is missing they report it, do nothing more and answer 0. Creation, size queries
 * and target changes hand the script's numbers on without that lookup. The state written directly
 * here is the pending size in GR_ApplicationSurface.
 */
#include <algorithm>

#include "core/memory_manager.h"
#include "graphics/png_write.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "runner/error_report.h"
#include "runner/room.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

namespace {

constexpr const char* kMissing = "Trying to use non-existing surface.";

// Scripts receive truth values as the reals 1.0 and 0.0.
void SetBool(RValue& result, bool value) {
    RValue_SetReal(&result, value ? 1.0 : 0.0);
}

// The surface of argument index; reports a missing one.
CSurface* Argument(RValue* args, int index) {
    CSurface* surface = Surface_Find(QVGI32(args, index));
    if (surface == nullptr) Runner_ReportError(kMissing, false);
    return surface;
}

// The cast keeps the bit pattern, so a negative number is accepted: -1 becomes 0xFFFFFFFF.
uint32_t Colour(RValue* args, int index) {
    return static_cast<uint32_t>(QVGI32(args, index));
}

// Gives 0 by 0 when there is no current room, so the tiled draws then pass on an empty area
// instead of reading through a null pointer.
void RoomSize(float* width, float* height) {
    const CRoom* room = Room_Current();
    *width = room != nullptr ? static_cast<float>(room->m_width) : 0.0f;
    *height = room != nullptr ? static_cast<float>(room->m_height) : 0.0f;
}

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Every call makes a new surface that can be drawn into: each side is
    // brought into 1 .. the device's largest texture side, and the surface
    // reports the size it has.
    const int32_t limit = D3DTexture_GetMaxSize();
    // A script asking for 0 by -5 gets a 1 by 1 surface, not an error. std::clamp needs its lower
    // bound not to exceed the upper, so limit has to be at least 1.
    const int32_t w = std::clamp(QVGI32(args, 0), 1, limit), h = std::clamp(QVGI32(args, 1), 1, limit);
    RValue_SetReal(&result, static_cast<double>(Surface_Create(w, h, -1)));
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Runner_ReportError("surface_create_ext() not supported", false);
    RValue_SetReal(&result, -1.0);
}

// Unlike creation, which clamps, this refuses a bad size and leaves the surface as it was. The
// result is set to 0 up front so that each early return answers false.
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = QVGI32(args, 0), w = QVGI32(args, 1), h = QVGI32(args, 2);
    RValue_SetReal(&result, 0.0);
    // Both the fixed limit and the device's limit must hold. On a device that allows 16384, a side
    // of 10000 is refused here although F_SurfaceCreate would accept it.
    if (w < 1 || h < 1 || w > 8192 || h > 8192 || w > D3DTexture_GetMaxSize() || h > D3DTexture_GetMaxSize()) {
        Runner_ReportError("Invalid surface dimensions", false);
        return;
    }
    // The application surface is not resized on the spot; only the wanted size is recorded. The
    // 1.0 therefore means the request was taken, while width and height in GR_ApplicationSurface
    // still hold their old values. A second request made before the first is picked up replaces
    // it. This test comes before the existence check, so the request does not depend on that
    // check.
    if (id == GR_ApplicationSurface.id) {
        GR_ApplicationSurface.pendingWidth = w;
        GR_ApplicationSurface.pendingHeight = h;
        GR_ApplicationSurface.resizePending = true;
        RValue_SetReal(&result, 1.0);
        return;
    }
    if (!Surface_Exists(id)) {
        Runner_ReportError("Surface does not exist", false);
        return;
    }
    SetBool(result, Surface_Resize(id, w, h));
}

void F_SurfaceFree(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    // The false leaves alsoApplication off for script calls. A missing id is not reported from
    // here.
    Surface_Free(QVGI32(args, 0), false);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Surface_Exists(QVGI32(args, 0)));
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, static_cast<double>(Surface_GetWidth(QVGI32(args, 0))));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, static_cast<double>(Surface_GetHeight(QVGI32(args, 0))));
}

void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_Release(&result);
    // The pointer is not an address: it carries the texture table index, widened through intptr_t,
    // and must be turned back into an integer, never dereferenced. Widening keeps the sign, so -1,
    // the value a record holds while its texture is being made again, becomes a pointer with all
    // bits set.
    RValue_InitPointer(&result, reinterpret_cast<void*>(static_cast<intptr_t>(Surface_GetTexture(QVGI32(args, 0)))));
}

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Surface_SetTarget(0, QVGI32(args, 0)));
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The slot comes first and the surface id second; neither is checked here.
    SetBool(result, Surface_SetTarget(QVGI32(args, 0), QVGI32(args, 1)));
}

// Takes no id: it undoes the latest level on the stacks, so scripts must pair it with an earlier
// set.
void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetBool(result, Surface_ResetTarget());
}

void F_DrawSurface(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (CSurface* s = Argument(args, 0)) Surface_Draw(s->id, QVGF(args, 1), QVGF(args, 2));
}

void F_DrawSurfaceExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (CSurface* s = Argument(args, 0))
        Surface_DrawExt(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5),
                        Colour(args, 6), QVGF(args, 7));
}

// The plain draws use white (0xFFFFFF) and the current draw alpha, where their extended forms take
// colour and alpha from the script.
void F_DrawSurfaceStretched(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (CSurface* s = Argument(args, 0))
        Surface_DrawStretched(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), 0xFFFFFF,
                              GR_Texture_DrawAlpha());
}

void F_DrawSurfaceStretchedExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (CSurface* s = Argument(args, 0))
        Surface_DrawStretched(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), Colour(args, 5),
                              QVGF(args, 6));
}

void F_DrawSurfacePart(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    // Arguments 1 to 4 are the region inside the surface, 5 and 6 the position to draw it at. The
    // two ones are the scales, so the part keeps its size.
    if (CSurface* s = Argument(args, 0))
        Surface_DrawPart(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5),
                         QVGF(args, 6), 1, 1, 0xFFFFFF, GR_Texture_DrawAlpha());
}

void F_DrawSurfacePartExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (CSurface* s = Argument(args, 0))
        Surface_DrawPart(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5),
                         QVGF(args, 6), QVGF(args, 7), QVGF(args, 8), Colour(args, 9), QVGF(args, 10));
}

void F_DrawSurfaceGeneral(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    // Arguments 7 and 8 are the scales, 9 the angle, 10 to 13 the four colours and 14 the alpha.
    if (CSurface* s = Argument(args, 0))
        Surface_DrawGeneral(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5),
                            QVGF(args, 6), QVGF(args, 7), QVGF(args, 8), QVGF(args, 9), Colour(args, 10),
                            Colour(args, 11), Colour(args, 12), Colour(args, 13), QVGF(args, 14));
}

// Tiling runs both ways over an area from 0, 0 to the room's size, whatever the view or current
// target is.
void F_DrawSurfaceTiled(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    float w, h;
    RoomSize(&w, &h);
    if (CSurface* s = Argument(args, 0))
        Surface_DrawTiled(s->id, QVGF(args, 1), QVGF(args, 2), 1, 1, true, true, 0, 0, w, h, 0xFFFFFF,
                          GR_Texture_DrawAlpha());
}

void F_DrawSurfaceTiledExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    float w, h;
    RoomSize(&w, &h);
    if (CSurface* s = Argument(args, 0))
        Surface_DrawTiled(s->id, QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), true, true, 0, 0, w, h,
                          Colour(args, 5), QVGF(args, 6));
}

void Save(CSurface* s, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (name == nullptr) return;
    uint32_t* pixels = Surface_GrabPixels(s->id, x, y, w, h);
    if (pixels == nullptr) return;
    // Grabbed pixels are ARGB words, which lie in little-endian memory as blue, green, red, alpha,
    // while PNG orders its samples red, green, blue, alpha. The swap turns 0xFF112233 into
    // 0xFF332211, whose bytes are 11 22 33 FF. The count is widened before multiplying so that a
    // large region cannot overflow 32 bits.
    Readback_SwapRedBlue(pixels, static_cast<int64_t>(w) * h);
    write_png_file(name, reinterpret_cast<const uint8_t*>(pixels), w, h);
    // The buffer came from MemoryManager_Alloc inside Surface_GrabPixels and belongs to this
    // function, so it must go back to the same allocator.
    MemoryManager_Free(pixels);
}

void F_SurfaceSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (CSurface* s = Argument(args, 0)) Save(s, QVGS(args, 1), 0, 0, s->width, s->height);
}

void F_SurfaceSavePart(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    // The region is passed on as the script gave it; when it cannot be read, no file is written.
    if (CSurface* s = Argument(args, 0))
        Save(s, QVGS(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4), QVGI32(args, 5));
}

// The pixel as an engine colour with alpha in bits 24-31; 0 when unreadable.
uint32_t SurfacePixel(RValue* args) {
    CSurface* s = Argument(args, 0);
    if (s == nullptr) return 0;
    uint32_t* pixel = Surface_GrabPixels(s->id, QVGI32(args, 1), QVGI32(args, 2), 1, 1);
    if (pixel == nullptr) return 0;
    uint32_t p = *pixel;
    MemoryManager_Free(pixel);
    // Green and alpha stay in place while red and blue change ends: 0xFF112233 gives 0xFF332211. A
    // transparent black pixel also yields 0, so callers cannot tell it from a failed read.
    return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
}

void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The mask drops alpha: 0xFF332211 is returned as 0x332211, or 3351057.
    RValue_SetReal(&result, static_cast<double>(SurfacePixel(args) & 0xFFFFFFu));
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The value is unsigned, so an opaque pixel stays positive as a real: 0xFF332211 gives
    // 4281541137. A double holds every 32-bit value exactly.
    RValue_SetReal(&result, static_cast<double>(SurfacePixel(args)));
}

// Arguments are destination, x, y, source. The destination is looked up first and a missing one
// ends the call, so at most one surface is reported. The whole source is copied, with x and y
// placing its top left corner in the destination.
void F_SurfaceCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CSurface* destination = Argument(args, 0);
    if (destination == nullptr) return;
    CSurface* source = Argument(args, 3);
    if (source == nullptr) return;
    GR_D3D_CopyTextureRegion(Surface_GetRecord(destination->id), QVGI32(args, 1), QVGI32(args, 2),
                             Surface_GetRecord(source->id), 0, 0, source->width, source->height);
}

void F_SurfaceCopyPart(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CSurface* destination = Argument(args, 0);
    if (destination == nullptr) return;
    CSurface* source = Argument(args, 3);
    if (source == nullptr) return;
    // Arguments 4 to 7 are the source region as left, top, width and height, with no clipping done
    // here.
    GR_D3D_CopyTextureRegion(Surface_GetRecord(destination->id), QVGI32(args, 1), QVGI32(args, 2),
                             Surface_GetRecord(source->id), QVGI32(args, 4), QVGI32(args, 5), QVGI32(args, 6),
                             QVGI32(args, 7));
}

}  // namespace

// The last number is the argument count. No handler looks at the count it is called with, so this
// number must cover the highest index the handler reads: F_DrawSurfaceGeneral reads up to args[14]
// and is registered with 15. Change both together.
void GR_RegisterSurfaceFunctions() {
    Builtin_Register("surface_create", F_SurfaceCreate, 2);
    Builtin_Register("surface_create_ext", F_SurfaceCreateExt, 3);
    Builtin_Register("surface_resize", F_SurfaceResize, 3);
    Builtin_Register("surface_free", F_SurfaceFree, 1);
    Builtin_Register("surface_exists", F_SurfaceExists, 1);
    Builtin_Register("surface_get_width", F_SurfaceGetWidth, 1);
    Builtin_Register("surface_get_height", F_SurfaceGetHeight, 1);
    Builtin_Register("surface_get_texture", F_SurfaceGetTexture, 1);
    Builtin_Register("surface_set_target", F_SurfaceSetTarget, 1);
    Builtin_Register("surface_set_target_ext", F_SurfaceSetTargetExt, 2);
    Builtin_Register("surface_reset_target", F_SurfaceResetTarget, 0);
    Builtin_Register("draw_surface", F_DrawSurface, 3);
    Builtin_Register("draw_surface_ext", F_DrawSurfaceExt, 8);
    Builtin_Register("draw_surface_stretched", F_DrawSurfaceStretched, 5);
    Builtin_Register("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7);
    Builtin_Register("draw_surface_part", F_DrawSurfacePart, 7);
    Builtin_Register("draw_surface_part_ext", F_DrawSurfacePartExt, 11);
    Builtin_Register("draw_surface_general", F_DrawSurfaceGeneral, 15);
    Builtin_Register("draw_surface_tiled", F_DrawSurfaceTiled, 3);
    Builtin_Register("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7);
    Builtin_Register("surface_save", F_SurfaceSave, 2);
    Builtin_Register("surface_save_part", F_SurfaceSavePart, 6);
    Builtin_Register("surface_getpixel", F_SurfaceGetPixel, 3);
    Builtin_Register("surface_getpixel_ext", F_SurfaceGetPixelExt, 3);
    Builtin_Register("surface_copy", F_SurfaceCopy, 4);
    Builtin_Register("surface_copy_part", F_SurfaceCopyPart, 8);
}
