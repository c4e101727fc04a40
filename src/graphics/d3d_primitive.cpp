/*
 * Collects vertices one at a time into a single shared store and hands the finished primitive to
 * the vertex batch, or to the graphics recorder while one is active. A primitive opens with Begin,
 * takes any number of vertices and closes with End; a long one is cut into pieces on the way by
 * Continue. Texture coordinates are moved onto the texture page as each vertex is stored. The
 * solid shapes are built from the same calls, with texture repeat on while they are drawn. The
 * script builtins at the end check and convert their arguments, then forward to these routines or
 * to the render state setters.
 */
#include "graphics/d3d_primitive.h"

#include <cmath>
#include <cstring>

#include "graphics/d3d_args.h"
#include "graphics/lights.h"
#include "graphics/primitives.h"
#include "graphics/recorder.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "script/runner_hooks.h"

namespace {

// Vertices per piece, indexed by kind; entry 0 is not read. Kind 4, separate triangles, stops at
// 999 because 1000 would cut a triangle in two. Kind 5, the triangle strip, needs an even limit:
// the next piece starts again at vertex 998, an even place, so the winding of its triangles does
// not flip.
constexpr int32_t kLimits[7] = {D3D_PRIMITIVE_STORE, 1000, 1000, 1000, 999, 1000, 1000};

// The primitive being collected. The entry and page fields mean something only while hasEntry is
// true; Begin leaves old values in them otherwise.
struct Primitive3D {
    int32_t kind = 0;
    int32_t slot = -1;
    D3DTexture* texture = nullptr;
    bool hasEntry = false;
    double entryX = 0, entryY = 0, entryUScale = 0, entryVScale = 0;
    double pageWidth = 1, pageHeight = 1;
    int32_t count = 0;
    int32_t limit = D3D_PRIMITIVE_STORE;
    VertexPNCT store[D3D_PRIMITIVE_STORE];
};
// One store serves scripts and shapes alike, so a shape drawn between a script's Begin and End
// replaces the vertices collected so far.
Primitive3D g_prim;

// The current draw colour with bit 0 cleared, so 0xFFFFFFFF becomes 0xFFFFFFFE. It is read for
// each vertex, so a draw colour changed halfway through a primitive applies from the next vertex
// on.
uint32_t DrawColourMark() {
    return Draw_VertexColourWord() & ~1u;
}

// The opposite of DrawColourMark: bit 0 of the given colour is set before packing, so colour 0
// goes in as 1.
uint32_t OwnColour(uint32_t colour, float alpha) {
    return Colour_PackARGB(colour | 1u, Colour_AlphaToByte(alpha));
}

// Turns 0..1 across the page entry into 0..1 across the whole page. With an entry at x 64, crop
// width 32 and page width 256, u 0.5 gives (32 * 0.5 + 64) / 256 = 0.3125. Values beyond 1 run
// past the entry's edge. Without an entry the coordinate passes unchanged.
float MapU(float u) {
    if (!g_prim.hasEntry) return u;
    return static_cast<float>((g_prim.entryUScale * u + g_prim.entryX) / g_prim.pageWidth);
}
float MapV(float v) {
    if (!g_prim.hasEntry) return v;
    return static_cast<float>((g_prim.entryVScale * v + g_prim.entryY) / g_prim.pageHeight);
}

// Every vertex of this unit enters the store here.
void Append(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
    Primitive3D& p = g_prim;
    // Checked before storing, not after, so a primitive of exactly 1000 points goes out once, from
    // End; only point 1001 causes a split. For a kind outside 1..6, Continue submits nothing and
    // starts again from zero.
    if (p.count >= p.limit) GR_D3D_PrimitiveContinue();
    // A kind outside 1..6 collects vertices but never past the store.
    if (p.count >= D3D_PRIMITIVE_STORE) return;
    p.store[p.count++] = VertexPNCT{x, y, z, nx, ny, nz, colour, MapU(u), MapV(v)};
}

// A shape's vertex: the draw colour, coordinates through the page mapping.
void ShapeVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Append(x, y, z, nx, ny, nz, DrawColourMark(), u, v);
}

// Around every shape: the batch flushed and repeat on, put back after.
class ShapeScope {
public:
    // The old setting is read first. The flush must come before the change, or vertices already
    // waiting in the batch would be drawn with repeat on.
    ShapeScope() : m_repeat(GR_D3D_GetTextureRepeat()) {
        GR_D3D_FlushBatch();
        GR_D3D_SetTextureRepeat(true);
    }
    // Flushes the shape while repeat is still on, then restores the setting. As a destructor it
    // also runs on the early returns of the wall and the floor.
    ~ShapeScope() {
        GR_D3D_FlushBatch();
        GR_D3D_SetTextureRepeat(m_repeat);
    }
    // A copy would flush and restore a second time.
    ShapeScope(const ShapeScope&) = delete;
    ShapeScope& operator=(const ShapeScope&) = delete;

private:
    bool m_repeat;
};

// A unit circle in steps + 1 points, with the half sizes and centre that fit it to a box. The last
// point repeats the first, so the seam can carry its own texture coordinate; 128 steps therefore
// need 129 entries.
struct Ring {
    int32_t steps;
    float c[129];
    float s[129];
    float rx, ry, cx, cy;
};

// Steps are held to 3..128: fewer enclose no area, more would overrun the arrays. Callers must
// then use ring->steps, not the number they passed. The half sizes keep their sign: x1 = 10 and x2
// = 2 give rx = -4 and cx = 6, which mirrors the ring.
void MakeRing(Ring* ring, float x1, float y1, float x2, float y2, int32_t steps) {
    if (steps < 3) steps = 3;
    if (steps > 128) steps = 128;
    ring->steps = steps;
    for (int32_t i = 0; i <= steps; ++i) {
        const float angle = static_cast<float>(2.0 * M_PI) * static_cast<float>(i) / static_cast<float>(steps);
        ring->c[i] = std::cos(angle);
        ring->s[i] = std::sin(angle);
    }
    ring->rx = (x2 - x1) / 2.0f;
    ring->ry = (y2 - y1) / 2.0f;
    ring->cx = (x1 + x2) / 2.0f;
    ring->cy = (y1 + y2) / 2.0f;
}

float RingX(const Ring& r, int32_t i) {
    return r.c[i] * r.rx + r.cx;
}
float RingY(const Ring& r, int32_t i) {
    return r.s[i] * r.ry + r.cy;
}

// The bottom cap of the cylinder and the cone. It walks the ring backwards, so its winding is
// opposite to the cylinder's top cap and it faces down. All its texture coordinates are 0, so the
// cap takes its colour from one spot of the texture.
void BaseFan(const Ring& r, float z1, intptr_t texture) {
    GR_D3D_PrimitiveBegin(6, texture);
    ShapeVertex(r.cx, r.cy, z1, 0, 0, -1, 0, 0);
    for (int32_t i = r.steps; i >= 0; --i)
        ShapeVertex(RingX(r, i), RingY(r, i), z1, 0, 0, -1, 0, 0);
    GR_D3D_PrimitiveEnd();
}

}  // namespace

// Either output pointer may be null. When no record is found, the slot is -1 and both outputs are
// null, so a non-null entry guarantees a non-null record; Begin relies on this when it reads the
// page size.
int32_t GR_D3D_ResolveTexture(intptr_t value, D3DTexture** texture, const uint8_t** entry) {
    uint8_t* found = nullptr;
    int32_t slot = GR_Texture_Resolve(static_cast<int64_t>(value), &found);
    D3DTexture* record = slot >= 0 ? GR_Texture_GetD3DTexture(slot) : nullptr;
    if (record == nullptr) {
        slot = -1;
        found = nullptr;
    }
    if (texture != nullptr) *texture = record;
    if (entry != nullptr) *entry = found;
    return slot;
}

// Drops whatever was collected and not ended. An unknown kind is accepted here and may fill the
// store, but End submits nothing for it.
void GR_D3D_PrimitiveBegin(int32_t kind, intptr_t texture) {
    Primitive3D& p = g_prim;
    p.count = 0;
    p.kind = kind;
    p.limit = kind >= 1 && kind <= 6 ? kLimits[kind] : D3D_PRIMITIVE_STORE;
    const uint8_t* entry = nullptr;
    p.slot = GR_D3D_ResolveTexture(texture, &p.texture, &entry);
    p.hasEntry = entry != nullptr;
    if (p.hasEntry) {
        p.entryX = TPage_Word(entry, TPAGE_X);
        p.entryY = TPage_Word(entry, TPAGE_Y);
        p.entryUScale = TPage_Word(entry, TPAGE_CROP_W);
        p.entryVScale = TPage_Word(entry, TPAGE_CROP_H);
        p.pageWidth = p.texture->Width();
        p.pageHeight = p.texture->Height();
    }
}

// Parts a vertex form does not take are stored as zero. Zero texture coordinates still go through
// the mapping, so on a page entry they land on the entry's first corner.
void GR_D3D_Vertex(float x, float y, float z) {
    Append(x, y, z, 0, 0, 0, DrawColourMark(), 0, 0);
}
void GR_D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha) {
    Append(x, y, z, 0, 0, 0, OwnColour(colour, alpha), 0, 0);
}
void GR_D3D_VertexTexture(float x, float y, float z, float u, float v) {
    Append(x, y, z, 0, 0, 0, DrawColourMark(), u, v);
}
void GR_D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha) {
    Append(x, y, z, 0, 0, 0, OwnColour(colour, alpha), u, v);
}
void GR_D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    Append(x, y, z, nx, ny, nz, DrawColourMark(), 0, 0);
}
void GR_D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha) {
    Append(x, y, z, nx, ny, nz, OwnColour(colour, alpha), 0, 0);
}
void GR_D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Append(x, y, z, nx, ny, nz, DrawColourMark(), u, v);
}
void GR_D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                      uint32_t colour, float alpha) {
    Append(x, y, z, nx, ny, nz, OwnColour(colour, alpha), u, v);
}

// Submits what is stored and leaves the count as it is; Begin or Continue sets it afresh.
void GR_D3D_PrimitiveEnd() {
    Primitive3D& p = g_prim;
    if (p.kind < 1 || p.kind > 6 || p.count <= 0) return;
    // An active recorder takes the vertices in place of the batch, with their mapped coordinates
    // and no texture. A primitive split by Continue reaches it as several.
    if (GraphicsRecorder* recorder = GraphicsRecorder_Active()) {
        recorder->AddPrimitive(p.kind, p.count, p.store);
        return;
    }
    uint8_t* room = GR_D3D_AllocVertices(p.kind, p.texture, static_cast<int32_t>(sizeof(VertexPNCT)), p.count);
    // Without room in the batch this piece is dropped.
    if (room == nullptr) return;
    std::memcpy(room, p.store, static_cast<size_t>(p.count) * sizeof(VertexPNCT));
}

// Submits the full store and keeps the vertices the next piece needs to join on: the last one for
// a line strip, the last two for a triangle strip, the centre and the last for a fan. Kinds 1, 2
// and 4 share no vertices between their elements and keep none.
void GR_D3D_PrimitiveContinue() {
    Primitive3D& p = g_prim;
    const int32_t n = p.count;
    VertexPNCT keep[2];
    int32_t kept = 0;
    if (p.kind == 3 && n >= 1) {
        keep[kept++] = p.store[n - 1];
    } else if (p.kind == 5 && n >= 2) {
        keep[kept++] = p.store[n - 2];
        keep[kept++] = p.store[n - 1];
    } else if (p.kind == 6 && n >= 2) {
        keep[kept++] = p.store[0];
        keep[kept++] = p.store[n - 1];
    }
    GR_D3D_PrimitiveEnd();
    // Copied straight back rather than through Append, since these coordinates are already mapped
    // and would be mapped twice.
    for (int32_t i = 0; i < kept; ++i)
        p.store[i] = keep[i];
    p.count = kept;
}

// Each face gets the texture h times across and v times down, whatever its size. All six go out as
// one list of 36 vertices.
void GR_D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v) {
    ShapeScope scope;
    struct Face {
        float n[3];
        float p[4][3];
        float t[4][2];
    };
    // Normal, four corners and their texture coordinates for each face. The normals are constants,
    // so they point outwards when x1 < x2, y1 < y2 and z1 < z2.
    const Face faces[6] = {
        {{0, 0, -1}, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}, {{0, 0}, {0, v}, {h, v}, {h, 0}}},
        {{0, 0, 1}, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}, {{0, 0}, {h, 0}, {h, v}, {0, v}}},
        {{0, 1, 0}, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}, {{0, 0}, {0, v}, {h, v}, {h, 0}}},
        {{1, 0, 0}, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}, {{0, 0}, {0, v}, {h, v}, {h, 0}}},
        {{0, -1, 0}, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}, {{0, 0}, {0, v}, {h, v}, {h, 0}}},
        {{-1, 0, 0}, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}, {{0, 0}, {0, v}, {h, v}, {h, 0}}},
    };
    // Splits a face's four corners into two triangles, 0-1-2 and 2-3-0, which share a diagonal.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    GR_D3D_PrimitiveBegin(4, texture);
    for (const Face& f : faces) {
        for (int k : kOrder)
            ShapeVertex(f.p[k][0], f.p[k][1], f.p[k][2], f.n[0], f.n[1], f.n[2], f.t[k][0], f.t[k][1]);
    }
    GR_D3D_PrimitiveEnd();
}

// An upright rectangle over the line from (x1, y1) to (x2, y2). Its normal is that line turned by
// a right angle and scaled to length 1: from (0, 0) to (3, 4) the length is 5 and the normal (0.8,
// -0.6, 0).
void GR_D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v) {
    ShapeScope scope;
    const float length = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    // A wall with no length has no normal and would divide by zero.
    if (length == 0.0f) return;
    const float nx = (y2 - y1) / length, ny = -(x2 - x1) / length;
    GR_D3D_PrimitiveBegin(6, texture);
    ShapeVertex(x1, y1, z1, nx, ny, 0, 0, 0);
    ShapeVertex(x2, y2, z1, nx, ny, 0, h, 0);
    ShapeVertex(x2, y2, z2, nx, ny, 0, h, v);
    ShapeVertex(x1, y1, z2, nx, ny, 0, 0, v);
    GR_D3D_PrimitiveEnd();
}

// A rectangle that may slope along x, from z1 at x1 to z2 at x2, and is level along y. With x from
// 0 to 4 and z from 0 to 3 the normal is (-0.6, 0, 0.8). It draws nothing when both x and z are
// equal.
void GR_D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v) {
    ShapeScope scope;
    const float length = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
    if (length == 0.0f) return;
    const float nx = -(z2 - z1) / length, nz = (x2 - x1) / length;
    GR_D3D_PrimitiveBegin(6, texture);
    ShapeVertex(x1, y1, z1, nx, 0, nz, 0, 0);
    ShapeVertex(x1, y2, z1, nx, 0, nz, 0, v);
    ShapeVertex(x2, y2, z2, nx, 0, nz, h, v);
    ShapeVertex(x2, y1, z2, nx, 0, nz, h, 0);
    GR_D3D_PrimitiveEnd();
}

// Top cap, side, then bottom cap; the caps only when closed. The side is one strip with two
// vertices a step, at most 258, so it is never split.
void GR_D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v,
                         bool closed, int32_t steps) {
    ShapeScope scope;
    Ring r;
    MakeRing(&r, x1, y1, x2, y2, steps);
    if (closed) {
        GR_D3D_PrimitiveBegin(6, texture);
        ShapeVertex(r.cx, r.cy, z2, 0, 0, 1, 0, v);
        for (int32_t i = 0; i <= r.steps; ++i)
            ShapeVertex(RingX(r, i), RingY(r, i), z2, 0, 0, 1, 0, v);
        GR_D3D_PrimitiveEnd();
    }
    GR_D3D_PrimitiveBegin(5, texture);
    for (int32_t i = 0; i <= r.steps; ++i) {
        // Spreads h repeats around the side: 4 steps and h = 2 give 0, 0.5, 1, 1.5 and 2. The seam
        // thus ends at h instead of jumping back to 0.
        const float u = static_cast<float>(i) * h / static_cast<float>(r.steps);
        ShapeVertex(RingX(r, i), RingY(r, i), z2, r.c[i], r.s[i], 0, u, v);
        ShapeVertex(RingX(r, i), RingY(r, i), z1, r.c[i], r.s[i], 0, u, 0);
    }
    GR_D3D_PrimitiveEnd();
    if (closed) BaseFan(r, z1, texture);
}

// The tip lies over the centre of the box at z2, the base ring at z1.
void GR_D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v,
                     bool closed, int32_t steps) {
    ShapeScope scope;
    Ring r;
    MakeRing(&r, x1, y1, x2, y2, steps);
    GR_D3D_PrimitiveBegin(5, texture);
    for (int32_t i = 0; i <= r.steps; ++i) {
        const float u = static_cast<float>(i) * h / static_cast<float>(r.steps);
        // The tip is stored again for every step, each time with that step's u, so the texture
        // wraps around the side.
        ShapeVertex(r.cx, r.cy, z2, 0, 0, 1, u, v);
        ShapeVertex(RingX(r, i), RingY(r, i), z1, r.c[i], r.s[i], 0, u, 0);
    }
    GR_D3D_PrimitiveEnd();
    if (closed) BaseFan(r, z1, texture);
}

// Stacks bands from the z2 pole down to the z1 pole, one strip for each. The two bands at a shared
// edge compute its angle by the same formula, so they meet without gaps.
void GR_D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h,
                          float v, int32_t steps) {
    ShapeScope scope;
    Ring r;
    MakeRing(&r, x1, y1, x2, y2, steps);
    const float rz = (z2 - z1) / 2.0f, cz = (z1 + z2) / 2.0f;
    // Pole to pole is half a turn, so half the steps give bands about as tall as the steps are
    // wide: 24 steps make 12 bands of 15 degrees, and 5 steps make 3.
    const int32_t rings = (r.steps + 1) / 2;
    const float pi = static_cast<float>(M_PI);
    for (int32_t b = 0; b < rings; ++b) {
        const float a0 = static_cast<float>(b) * pi / static_cast<float>(rings);
        const float a1 = static_cast<float>(b + 1) * pi / static_cast<float>(rings);
        const float s0 = std::sin(a0), c0 = std::cos(a0), s1 = std::sin(a1), c1 = std::cos(a1);
        const float v0 = static_cast<float>(b) * v / static_cast<float>(rings);
        const float v1 = static_cast<float>(b + 1) * v / static_cast<float>(rings);
        GR_D3D_PrimitiveBegin(5, texture);
        for (int32_t j = 0; j <= r.steps; ++j) {
            const float u = static_cast<float>(j) * h / static_cast<float>(r.steps);
            ShapeVertex(r.c[j] * s0 * r.rx + r.cx, r.s[j] * s0 * r.ry + r.cy, c0 * rz + cz, r.c[j] * s0, r.s[j] * s0,
                        c0, u, v0);
            ShapeVertex(r.c[j] * s1 * r.rx + r.cx, r.s[j] * s1 * r.ry + r.cy, c1 * rz + cz, r.c[j] * s1, r.s[j] * s1,
                        c1, u, v1);
        }
        GR_D3D_PrimitiveEnd();
    }
}

// ---- Builtins ----

void F_DrawEnableAlphaBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        ScriptHost()->Runner_ReportError("Illegal argument count", false);
        return;
    }
    if (!D3DArg_IsNumber(args, 0)) {
        ScriptHost()->Runner_ReportError("Illegal argument type: true/false expected", false);
        return;
    }
    // The fraction is cut off, so 0.9 switches blending off. The range test comes before the cast
    // because converting a double that does not fit is undefined; 1e10 and NaN become 0, while -1
    // becomes 0xFFFFFFFF.
    const double t = std::trunc(D3DArg_Real(args, 0));
    g_RenderStateCache.SetRenderState(
        ERS_ALPHABLENDENABLE,
        static_cast<uint32_t>(t >= -2147483648.0 && t <= 4294967295.0 ? static_cast<int64_t>(t) : 0));
    RValue_SetReal(&result, 0.0);
}

void F_DrawTextureFlush(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Waiting vertices may still use the textures, so they must be drawn before the release.
    GR_D3D_FlushBatch();
    GR_Texture_ReleaseAllDeviceTextures();
    RValue_SetReal(&result, 0.0);
}

void F_DrawFlush(RValue& result, CInstance*, CInstance*, int, RValue*) {
    GR_D3D_FlushBatch();
    RValue_SetReal(&result, 0.0);
}

// Leaves the calling builtin silently when it has too few arguments; extra ones are ignored. The
// builtins that use it do not touch their result.
#define D3D_ARGS(n) \
    if (argc < (n)) return

void F_D3DSetPerspective(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_SetPerspective(D3DArg_Flag(args, 0));
}
void F_D3DSetHidden(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_SetHidden(D3DArg_Flag(args, 0));
}
void F_D3DSetDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_SetDepth(D3DArg_Float(args, 0));
}
void F_D3DSetLighting(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    const bool on = D3DArg_Flag(args, 0);
    // The flag is held in g_Lights as well as passed on, so both must change together.
    g_Lights.lightingEnabled = on;
    GR_D3D_SetLighting(on);
}
void F_D3DSetShading(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_SetShading(D3DArg_Flag(args, 0));
}
void F_D3DSetFog(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(4);
    // Cuts off the fraction and keeps the low 16 bits as a signed number: 40000 becomes -25536 and
    // 70000 becomes 4464. Values too large for the 64-bit cast, and NaN, become 0.
    auto truncated16 = [args](int index) {
        const double t = std::trunc(D3DArg_Real(args, index));
        const int64_t wide = t >= -9.2e18 && t <= 9.2e18 ? static_cast<int64_t>(t) : 0;
        return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(wide & 0xFFFF)));
    };
    GR_D3D_SetFog(D3DArg_Flag(args, 0), static_cast<uint32_t>(D3DArg_Round(args, 1)), truncated16(2), truncated16(3));
}
void F_D3DSetCulling(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_SetCulling(D3DArg_Flag(args, 0));
}
void F_D3DSetZWriteEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_SetZWriteEnable(D3DArg_Flag(args, 0));
}
// The kind is only rounded, not checked. The untextured form passes -1 as its texture.
void F_D3DPrimitiveBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(1);
    GR_D3D_PrimitiveBegin(D3DArg_Round(args, 0), -1);
}
void F_D3DPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(2);
    GR_D3D_PrimitiveBegin(D3DArg_Round(args, 0), D3DArg_Texture(args, 1));
}
void F_D3DPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) {
    GR_D3D_PrimitiveEnd();
}

namespace {
float A(RValue* args, int i) {
    return D3DArg_Float(args, i);
}
// Used for the colour arguments; a negative number wraps, so -1 becomes 0xFFFFFFFF.
uint32_t C(RValue* args, int i) {
    return static_cast<uint32_t>(D3DArg_Round(args, i));
}
}  // namespace

// The vertex builtins take position, normal, texture, colour and alpha in that order, and a part
// that is left out leaves no gap. Colour is therefore argument 3 here with a bare position, 6
// after a normal and 8 in the full form.
void F_D3DVertex(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(3);
    GR_D3D_Vertex(A(args, 0), A(args, 1), A(args, 2));
}
void F_D3DVertexColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(5);
    GR_D3D_VertexColour(A(args, 0), A(args, 1), A(args, 2), C(args, 3), A(args, 4));
}
void F_D3DVertexTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(5);
    GR_D3D_VertexTexture(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4));
}
void F_D3DVertexTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(7);
    GR_D3D_VertexTextureColour(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), C(args, 5), A(args, 6));
}
void F_D3DVertexNormal(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(6);
    GR_D3D_VertexNormal(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5));
}
void F_D3DVertexNormalColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(8);
    GR_D3D_VertexNormalColour(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), C(args, 6),
                              A(args, 7));
}
void F_D3DVertexNormalTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(8);
    GR_D3D_VertexNormalTexture(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), A(args, 6),
                               A(args, 7));
}
void F_D3DVertexNormalTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(10);
    GR_D3D_VertexNormalTextureColour(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), A(args, 6),
                                     A(args, 7), C(args, 8), A(args, 9));
}
// The shape builtins share their first nine arguments: two opposite corners, the texture, then its
// repeats h and v.
void F_D3DDrawBlock(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(9);
    GR_D3D_DrawBlock(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), D3DArg_Texture(args, 6),
                     A(args, 7), A(args, 8));
}
void F_D3DDrawCylinder(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(11);
    GR_D3D_DrawCylinder(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), D3DArg_Texture(args, 6),
                        A(args, 7), A(args, 8), D3DArg_Flag(args, 9), D3DArg_Round(args, 10));
}
void F_D3DDrawCone(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(11);
    GR_D3D_DrawCone(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), D3DArg_Texture(args, 6),
                    A(args, 7), A(args, 8), D3DArg_Flag(args, 9), D3DArg_Round(args, 10));
}
// There is no closed flag, so the step count is argument 9 here, not 10 as for the cylinder and
// the cone.
void F_D3DDrawEllipsoid(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(10);
    GR_D3D_DrawEllipsoid(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5),
                         D3DArg_Texture(args, 6), A(args, 7), A(args, 8), D3DArg_Round(args, 9));
}
void F_D3DDrawWall(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(9);
    GR_D3D_DrawWall(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), D3DArg_Texture(args, 6),
                    A(args, 7), A(args, 8));
}
void F_D3DDrawFloor(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    D3D_ARGS(9);
    GR_D3D_DrawFloor(A(args, 0), A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), D3DArg_Texture(args, 6),
                     A(args, 7), A(args, 8));
}
