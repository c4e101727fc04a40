/*
 * Turns draw requests for whole texture slots and for texture-page entries into textured vertices
 * in the current batch. A typical call finds the slot, works out four corners, UVs and packed
 * colours, and passes them to EmitRect, which asks for room and lets EmitQuad write. Depth comes
 * from the shared GR_Transform; draw alpha and corner marking come from g_hooks. The draw
 * functions answer false when the slot is unusable, but a refused vertex request still answers
 * true. Some page routines also write to the entry, raising an empty crop size to 1.
 */
#include "graphics/tpage_draw.h"

#include <algorithm>
#include <cmath>

#include "graphics/colour_convert.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"

namespace {

TextureDrawHooks g_hooks;

// Corner marking is off unless a hook is installed and answers true.
bool CornerIds() {
    return g_hooks.cornerIds != nullptr && g_hooks.cornerIds();
}

// Corner-id bits of the corners A, B, C, D (a quad's triangles are A, B, C and C, D, A).
constexpr uint32_t kCornerIds[4] = {0u, 1u, 0x10000u, 0x10001u};

// Overwrites bits 0 and 16, the lowest bits of blue and red, so each of those channels shifts by
// one step at most. White 0xFFFFFFFF with id 1 becomes 0xFFFEFFFF.
uint32_t Marked(uint32_t colour, uint32_t ids) {
    return (colour & ~0x10001u) | ids;
}

// Alpha x 255 rounded to nearest, then clamped.
uint32_t ColourRounded(uint32_t colour, float alpha) {
    // Alpha 0.5 gives 127.5 and rounds to 128; alpha 1.5 ends at 255. The clamp must come before
    // the cast, because converting a negative float to an unsigned integer is undefined.
    float scaled = std::nearbyint(alpha * 255.0f);
    auto a = static_cast<uint32_t>(std::clamp(scaled, 0.0f, 255.0f));
    // Only the converted colour channels are kept; the alpha byte is replaced by the rounded one.
    return (a << 24) | (Colour_ToARGB(colour, 1.0f) & 0xFFFFFFu);
}

struct Point {
    float x, y;
};

// The 24 is the vertex size in bytes: three position values, a packed colour and two texture
// coordinates. It has to match VertexPCT.
VertexPCT* Vertices(D3DTexture* texture, int32_t count) {
    return reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, texture, 24, count));
}

// Room for `quads` quads drawn as the triangles A, B, C and C, D, A: four
// corners each, or six vertices each when *triangles comes back true.
VertexPCT* QuadVertices(D3DTexture* texture, int32_t quads, bool* triangles, bool opaqueWhite) {
    return reinterpret_cast<VertexPCT*>(GR_D3D_AllocQuads(texture, 24, quads, triangles, opaqueWhite));
}

// Marking changes colour bits, so marked vertices no longer count as plain white even if all four
// inputs are.
bool OpaqueWhite(const uint32_t (&c)[4], bool ids) {
    return !ids && c[0] == 0xFFFFFFFFu && c[1] == 0xFFFFFFFFu && c[2] == 0xFFFFFFFFu && c[3] == 0xFFFFFFFFu;
}

// The corners A, B, C, D, or the vertices A, B, C, C, D, A; answers the vertices written.
int EmitQuad(VertexPCT* v, const Point (&p)[4], const float (&u)[4], const float (&t)[4], const uint32_t (&c)[4],
             bool ids, bool triangles) {
    // The first row fills only four places; its other two are never read, because the loop stops
    // at 4 for quads.
    static constexpr int kCorners[2][6] = {{0, 1, 2, 3}, {0, 1, 2, 2, 3, 0}};
    const float z = GR_Transform.depth;
    const int n = triangles ? 6 : 4;
    for (int i = 0; i < n; ++i) {
        // Position, colour, id and UV are all picked by corner k, not by vertex i, so a corner
        // used by both triangles gets identical data each time.
        const int k = kCorners[triangles ? 1 : 0][i];
        v[i] = {p[k].x, p[k].y, z, ids ? Marked(c[k], kCornerIds[k]) : c[k], u[k], t[k]};
    }
    return n;
}

// Corners TL, TR, BR, BL of a local rectangle about (x, y), rotated by a.
void Corners(float x, float y, float left, float top, float right, float bottom, float angle, float threshold,
             Point (&out)[4]) {
    // Offsets from the pivot (x, y), already scaled by the caller.
    const float local[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // Angles are in radians. Below the threshold the rectangle stays exactly axis-aligned and the
    // sine and cosine are skipped.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i)
            out[i] = {x + local[i][0], y + local[i][1]};
        return;
    }
    float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        float dx = local[i][0], dy = local[i][1];
        // With y growing downwards, a positive angle turns anticlockwise on screen: at a quarter
        // turn, the offset (10, 0) lands at (x, y - 10).
        out[i] = {x + dx * c + dy * s, y - dx * s + dy * c};
    }
}

// Expects corners and colours in the order top left, top right, bottom right, bottom left; the UV
// lists are laid out to match. If no room is given, the quad is silently dropped.
void EmitRect(D3DTexture* texture, const Point (&p)[4], float uL, float vT, float uR, float vB, const uint32_t (&c)[4],
              bool ids) {
    // QuadVertices sets this, and EmitQuad must follow it: writing six vertices into room for four
    // would run past the end.
    bool triangles = false;
    VertexPCT* v = QuadVertices(texture, 1, &triangles, OpaqueWhite(c, ids));
    if (v == nullptr) return;
    EmitQuad(v, p, {uL, uR, uR, uL}, {vT, vT, vB, vB}, c, ids, triangles);
}

// The slot of an entry (word 10), null when the entry is null or the slot unusable.
TextureSlot* EntrySlot(const uint8_t* entry) {
    if (entry == nullptr) return nullptr;
    return GR_Texture_Slot(TPage_Word(entry, TPAGE_PAGE));
}

struct EntryUV {
    float uL, vT, uR, vB;
};

// Uses the size stored on the page, not the crop size. An entry at x 128 with width 64 on a 512
// wide page gives 0.25 to 0.375.
EntryUV WholeEntry(const uint8_t* e, const TextureSlot* slot) {
    float x = TPage_Word(e, TPAGE_X), y = TPage_Word(e, TPAGE_Y);
    float w = TPage_Word(e, TPAGE_W), h = TPage_Word(e, TPAGE_H);
    return {x * slot->inverseWidth, y * slot->inverseHeight, (x + w) * slot->inverseWidth,
            (y + h) * slot->inverseHeight};
}

// Writes to the entry itself, so the change stays for later draws. Call it only after EntrySlot
// has ruled out a null entry.
void RaiseCropSize(uint8_t* e) {
    if (TPage_Word(e, TPAGE_CROP_W) == 0) TPage_SetWord(e, TPAGE_CROP_W, 1);
    if (TPage_Word(e, TPAGE_CROP_H) == 0) TPage_SetWord(e, TPAGE_CROP_H, 1);
}

// Steps shared by the entry's Part and General routines: the visible part of
// a frame rectangle, moved by the trim offsets along the rotated axes.
struct PartGeometry {
    float x, y, width, height, J, K;
};

// Takes a rectangle in frame coordinates. With a trim offset of 5 and left 2, the first 3 columns
// are empty: the position moves 3 scaled pixels along the rotated axis, and a width of 10 shrinks
// to 7. With left 8 the position stays, and J becomes 3, the distance to skip inside the stored
// image. The vertical axis does the same with K. Width or height can come out zero or negative,
// which callers must check before drawing.
PartGeometry ClipPart(const uint8_t* e, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    float w4 = TPage_Word(e, TPAGE_XOFFSET), w5 = TPage_Word(e, TPAGE_YOFFSET);
    PartGeometry g{x, y, width, height, 0, 0};
    if (w4 > left) {
        float d = w4 - left;
        // The shift is cut to whole pixels, towards zero, on each axis.
        g.x += std::trunc(d * c * xscale);
        g.y -= std::trunc(d * s * yscale);
        g.width -= d;
    } else {
        g.J = left - w4;
    }
    if (w5 > top) {
        float k = w5 - top;
        g.x += std::trunc(k * s * xscale);
        g.y += std::trunc(k * c * yscale);
        g.height -= k;
    } else {
        g.K = top - w5;
    }
    // A request larger than the crop size is cut back to it.
    g.width = std::min(g.width, static_cast<float>(TPage_Word(e, TPAGE_CROP_W)));
    g.height = std::min(g.height, static_cast<float>(TPage_Word(e, TPAGE_CROP_H)));
    return g;
}

}  // namespace

// Words are little-endian and signed: the bytes FE FF read as -2. Reading byte by byte works at
// any alignment.
int16_t TPage_Word(const uint8_t* entry, int word) {
    return static_cast<int16_t>(entry[2 * word] | (entry[2 * word + 1] << 8));
}

// The counterpart of TPage_Word, low byte first. The unsigned cast keeps the shift free of sign
// bits.
void TPage_SetWord(uint8_t* entry, int word, int16_t value) {
    entry[2 * word] = static_cast<uint8_t>(value);
    entry[2 * word + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

// Replaces both hooks at once and returns the earlier pair, so a caller can change one field or
// restore the old state.
TextureDrawHooks GR_Texture_SetDrawHooks(const TextureDrawHooks& hooks) {
    TextureDrawHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// Without a hook, drawing is fully opaque.
float GR_Texture_DrawAlpha() {
    return g_hooks.drawAlpha != nullptr ? g_hooks.drawAlpha() : 1.0f;
}

// The corners are x, y pairs starting at the top left and going clockwise. Colours must already be
// packed ARGB, and they are never marked with corner ids.
void GR_Texture_AddQuad(D3DTexture* texture, const float (&corners)[8], float uL, float vT, float uR, float vB,
                        const uint32_t (&colours)[4]) {
    const Point p[4] = {
        {corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]}, {corners[6], corners[7]}};
    EmitRect(texture, p, uL, vT, uR, vB, colours, false);
}

bool GR_Texture_Draw(int32_t id, float x, float y) {
    TextureSlot* slot = GR_Texture_Slot(id);
    if (slot == nullptr) return false;
    float w = slot->width, h = slot->height;
    const Point p[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    uint32_t colour = Colour_ToARGB(0xFFFFFF, GR_Texture_DrawAlpha());
    // Multiplying by the stored inverse, rather than assuming 1, keeps the UVs right if the
    // inverse belongs to a larger size than the slot's.
    EmitRect(slot->texture, p, 0, 0, w * slot->inverseWidth, h * slot->inverseHeight, {colour, colour, colour, colour},
             CornerIds());
    return true;
}

bool GR_Texture_DrawExt(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha) {
    TextureSlot* slot = GR_Texture_Slot(id);
    if (slot == nullptr) return false;
    // A slot without a size is given 8 x 8 and the matching inverse of 1/8. This is stored in the
    // slot, so later calls see it too.
    if (slot->width == 0 || slot->height == 0) {
        slot->width = slot->height = 8;
        slot->inverseWidth = slot->inverseHeight = 0.125f;
    }
    float w = slot->width, h = slot->height;
    // Places the origin (xo, yo) of the texture on (x, y), which is also the rotation centre. With
    // xo 16, width 64 and xscale 2, the rectangle runs from -32 to 96.
    float left = -xo * xscale, top = -yo * yscale;
    Point p[4];
    Corners(x, y, left, top, left + w * xscale, top + h * yscale, angle, 0.001f, p);
    uint32_t c = Colour_ToARGB(colour, alpha);
    EmitRect(slot->texture, p, 0, 0, w * slot->inverseWidth, h * slot->inverseHeight, {c, c, c, c}, false);
    return true;
}

// Puts the part's top left corner at (x, y) and rotates about it. The part is not clipped to the
// texture, so a rectangle past the edge gives UVs outside 0 to 1.
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
    TextureSlot* slot = GR_Texture_Slot(id);
    if (slot == nullptr) return false;
    Point p[4];
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f, p);
    uint32_t c = Colour_ToARGB(colour, alpha);
    EmitRect(slot->texture, p, left * slot->inverseWidth, top * slot->inverseHeight,
             (left + width) * slot->inverseWidth, (top + height) * slot->inverseHeight, {c, c, c, c}, false);
    return true;
}

// Like GR_Texture_DrawPart, but with one colour per corner, from c1 at the top left clockwise to
// c4 at the bottom left. Rotation is ignored below 0.01 radians instead of 0.001.
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha) {
    TextureSlot* slot = GR_Texture_Slot(id);
    if (slot == nullptr) return false;
    Point p[4];
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.01f, p);
    EmitRect(slot->texture, p, left * slot->inverseWidth, top * slot->inverseHeight,
             (left + width) * slot->inverseWidth, (top + height) * slot->inverseHeight,
             {Colour_ToARGB(c1, alpha), Colour_ToARGB(c2, alpha), Colour_ToARGB(c3, alpha), Colour_ToARGB(c4, alpha)},
             false);
    return true;
}

namespace {

// The first tile position of one axis: with tiling, the position of the
// step's lattice just left of (or at) the area's start.
float FirstTile(float position, float step, bool tiled, float areaStart) {
    // The position is rounded to whole pixels even without tiling.
    auto start = static_cast<int64_t>(std::lround(position));
    if (!tiled) return static_cast<float>(start);
    auto a = static_cast<int64_t>(step);
    // The step must be at least 1 here, or the remainder divides by zero; the caller checks that.
    // With position 10, step 32 and an area starting at 100, the remainder is 10, moved back to
    // -22, and the loop advances to 74, the tile that spans 100.
    int64_t j = start % a;
    if (j > 0) j -= a;
    while (areaStart > static_cast<float>(j + a))
        j += a;
    return static_cast<float>(j);
}

}  // namespace

bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha) {
    TextureSlot* slot = GR_Texture_Slot(id);
    if (slot == nullptr) return false;
    float w = slot->width, h = slot->height;
    // The step drops its fraction, but the tile keeps its full size: 10 pixels at scale 1.25 step
    // by 12 and are drawn 12.5 wide, so neighbours overlap slightly.
    auto stepX = static_cast<int64_t>(w * xscale), stepY = static_cast<int64_t>(h * yscale);
    // Needed for termination, since a zero or negative step would never reach the far edge of the
    // area.
    if (stepX <= 0 || stepY <= 0) return false;
    uint32_t c = ColourRounded(colour, alpha);
    float uR = w * slot->inverseWidth, vB = h * slot->inverseHeight;
    float z = GR_Transform.depth;
    float right = areaLeft + areaWidth, bottom = areaTop + areaHeight;
    for (float P = FirstTile(x, static_cast<float>(stepX), htiled, areaLeft); P < right;
         P += static_cast<float>(stepX)) {
        for (float S = FirstTile(y, static_cast<float>(stepY), vtiled, areaTop); S < bottom;
             S += static_cast<float>(stepY)) {
            // The origin moves only the drawn tile; the loop positions stay on the lattice.
            float l = P - xo * xscale, t = S - yo * yscale;
            float r = l + w * xscale, b = t + h * yscale;
            // Each tile is its own four-vertex fan. The first refused request ends the whole call.
            auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLEFAN, slot->texture, 24, 4));
            if (v == nullptr) return true;
            v[0] = {l, t, z, c, 0, 0};
            v[1] = {r, t, z, c, uR, 0};
            v[2] = {r, b, z, c, uR, vB};
            v[3] = {l, b, z, c, 0, vB};
            // Without tiling on this axis, one tile is enough.
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}

// Draws the entry where its untrimmed frame would put it, with the frame's corner at (x, y). The
// quad has the crop size while the UVs span the stored size, so an image stored 64 wide with a
// crop width of 128 is stretched back to 128.
bool GR_TPage_Draw(uint8_t* entry, float x, float y) {
    TextureSlot* slot = EntrySlot(entry);
    if (slot == nullptr) return false;
    RaiseCropSize(entry);
    float left = x + TPage_Word(entry, TPAGE_XOFFSET), top = y + TPage_Word(entry, TPAGE_YOFFSET);
    float right = left + TPage_Word(entry, TPAGE_CROP_W), bottom = top + TPage_Word(entry, TPAGE_CROP_H);
    const Point p[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    EntryUV uv = WholeEntry(entry, slot);
    uint32_t c = Colour_ToARGB(0xFFFFFF, GR_Texture_DrawAlpha());
    EmitRect(slot->texture, p, uv.uL, uv.vT, uv.uR, uv.vB, {c, c, c, c}, CornerIds());
    return true;
}

// Takes the four corners as given, clockwise from the top left, so the shape need not be a
// rectangle. Trim offsets and crop size play no part.
bool GR_TPage_DrawPos(uint8_t* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) {
    TextureSlot* slot = EntrySlot(entry);
    if (slot == nullptr) return false;
    const Point p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    EntryUV uv = WholeEntry(entry, slot);
    uint32_t c = Colour_ToARGB(colour, alpha);
    EmitRect(slot->texture, p, uv.uL, uv.vT, uv.uR, uv.vB, {c, c, c, c}, CornerIds());
    return true;
}

bool GR_TPage_DrawExt(uint8_t* entry, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                      uint32_t colour, float alpha) {
    TextureSlot* slot = EntrySlot(entry);
    if (slot == nullptr) return false;
    RaiseCropSize(entry);
    // Trim offset and origin are combined before scaling. With offset 4, origin 16, crop width 24
    // and xscale 2, the image runs from -24 to 24 around x.
    float left = (TPage_Word(entry, TPAGE_XOFFSET) - xo) * xscale;
    float top = (TPage_Word(entry, TPAGE_YOFFSET) - yo) * yscale;
    float right = left + TPage_Word(entry, TPAGE_CROP_W) * xscale;
    float bottom = top + TPage_Word(entry, TPAGE_CROP_H) * yscale;
    Point p[4];
    Corners(x, y, left, top, right, bottom, angle, 0.001f, p);
    EntryUV uv = WholeEntry(entry, slot);
    uint32_t c = Colour_ToARGB(colour, alpha);
    EmitRect(slot->texture, p, uv.uL, uv.vT, uv.uR, uv.vB, {c, c, c, c}, CornerIds());
    return true;
}

bool GR_TPage_DrawPart(uint8_t* entry, float left, float top, float width, float height, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha) {
    TextureSlot* slot = EntrySlot(entry);
    if (slot == nullptr) return false;
    PartGeometry g = ClipPart(entry, left, top, width, height, x, y, xscale, yscale, angle);
    // A part wholly outside the frame's visible rectangle has nothing to show.
    if (g.width <= 0 || g.height <= 0) return false;
    Point p[4];
    Corners(g.x, g.y, 0, 0, g.width * xscale, g.height * yscale, angle, 0.001f, p);
    // Entries of an empty image keep 0 here; read them as 1 like the drawing routines do.
    float cropW = std::max<int16_t>(TPage_Word(entry, TPAGE_CROP_W), 1);
    float cropH = std::max<int16_t>(TPage_Word(entry, TPAGE_CROP_H), 1);
    // Texels per frame pixel, for images stored at another size than they are drawn. A stored
    // width of 64 for a crop width of 128 gives 0.5, so skipping 20 pixels starts 10 texels in.
    float kx = TPage_Word(entry, TPAGE_W) / cropW, ky = TPage_Word(entry, TPAGE_H) / cropH;
    float uL = (TPage_Word(entry, TPAGE_X) + kx * g.J) * slot->inverseWidth;
    float vT = (TPage_Word(entry, TPAGE_Y) + ky * g.K) * slot->inverseHeight;
    float uR = uL + kx * g.width * slot->inverseWidth, vB = vT + ky * g.height * slot->inverseHeight;
    // Builds a triangle list by hand instead of using EmitRect. The shared diagonal runs from top
    // right to bottom left, whereas EmitQuad splits from top left to bottom right.
    VertexPCT* v = Vertices(slot->texture, 6);
    if (v == nullptr) return true;
    uint32_t c = Colour_ToARGB(colour, alpha);
    bool ids = CornerIds();
    float z = GR_Transform.depth;
    // Triangles TL-TR-BL and TR-BR-BL.
    v[0] = {p[0].x, p[0].y, z, ids ? Marked(c, 0u) : c, uL, vT};
    v[1] = {p[1].x, p[1].y, z, ids ? Marked(c, 1u) : c, uR, vT};
    v[2] = {p[3].x, p[3].y, z, ids ? Marked(c, 0x10000u) : c, uL, vB};
    v[3] = {p[1].x, p[1].y, z, ids ? Marked(c, 0x10000u) : c, uR, vT};
    v[4] = {p[2].x, p[2].y, z, ids ? Marked(c, 0x10001u) : c, uR, vB};
    v[5] = {p[3].x, p[3].y, z, ids ? Marked(c, 0u) : c, uL, vB};
    return true;
}

bool GR_TPage_DrawGeneral(uint8_t* entry, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) {
    TextureSlot* slot = EntrySlot(entry);
    if (slot == nullptr) return false;
    PartGeometry g = ClipPart(entry, left, top, width, height, x, y, xscale, yscale, angle);
    // The trim can use up the whole part; then nothing is drawn and the answer is false.
    if (g.width <= 0 || g.height <= 0) return false;
    Point p[4];
    Corners(g.x, g.y, 0, 0, g.width * xscale, g.height * yscale, angle, 0.01f, p);
    float w0 = TPage_Word(entry, TPAGE_X), w1 = TPage_Word(entry, TPAGE_Y);
    float uL = (w0 + g.J) * slot->inverseWidth, vT = (w1 + g.K) * slot->inverseHeight;
    float uR = (w0 + g.J + g.width) * slot->inverseWidth, vB = (w1 + g.K + g.height) * slot->inverseHeight;
    // Alpha is rounded to nearest here, not left to Colour_ToARGB. The colours c1 to c4 go
    // clockwise from the top left.
    EmitRect(slot->texture, p, uL, vT, uR, vB,
             {ColourRounded(c1, alpha), ColourRounded(c2, alpha), ColourRounded(c3, alpha), ColourRounded(c4, alpha)},
             CornerIds());
    return true;
}

// The four unnamed area values are ignored; tiling fills the current view from GR_Transform
// instead.
bool GR_TPage_DrawTiled(uint8_t* entry, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                        bool vtiled, float, float, float, float, uint32_t colour, float alpha) {
    // Turns away negative scales as well as tiny ones, which would ask for a huge number of tiles.
    if (xscale < 0.0001f || yscale < 0.0001f) return false;
    TextureSlot* slot = EntrySlot(entry);
    if (slot == nullptr) return false;
    if (!htiled && !vtiled) return GR_TPage_DrawExt(entry, xo, yo, x, y, xscale, yscale, 0, colour, alpha);
    // Tiles repeat by the full frame size, not the crop size, so the transparent border trimmed
    // from the image still separates the copies.
    float tw = TPage_Word(entry, TPAGE_FRAME_W) * xscale, th = TPage_Word(entry, TPAGE_FRAME_H) * yscale;
    // A frame without size has no repetition step.
    if (!(tw > 0) || !(th > 0)) return false;
    const TransformState& t = GR_Transform;
    float L = t.viewX, T = t.viewY, R = t.viewX + t.viewWidth, B = t.viewY + t.viewHeight;
    float coveredW = tw, coveredH = th;
    if (htiled) {
        // Moves x to a lattice position left of the view. With L 100, x 10 and tw 32, fmod gives
        // -26, so tiling starts at 42. The extra step back matters when the remainder is positive.
        x = L + std::fmod(x - L, tw) - tw;
        // The two added tiles make up for starting up to two steps early. A view 320 wide with tw
        // 32 gives 12.97 tiles, cut to 12 columns below. An axis that is not tiled keeps a single
        // tile.
        coveredW = (((R - L) + tw - 1) / tw + 2) * tw;
    }
    if (vtiled) {
        y = T + std::fmod(y - T, th) - th;
        coveredH = (((B - T) + th - 1) / th + 2) * th;
    }
    auto cols = static_cast<int64_t>(coveredW / tw), rows = static_cast<int64_t>(coveredH / th);
    if (cols <= 0 || rows <= 0) return true;
    EntryUV uv = WholeEntry(entry, slot);
    uint32_t c = Colour_ToARGB(colour, alpha);
    bool ids = CornerIds();
    float w4 = TPage_Word(entry, TPAGE_XOFFSET) * xscale, w5 = TPage_Word(entry, TPAGE_YOFFSET) * yscale;
    float w6 = TPage_Word(entry, TPAGE_CROP_W) * xscale, w7 = TPage_Word(entry, TPAGE_CROP_H) * yscale;
    const int64_t maxVertices = GR_D3D_MaxBatchVertices();
    // Whole rows per request while a row fits, else tiles per request.
    int64_t tilesPerChunk = cols * 6 <= maxVertices ? (maxVertices / (cols * 6)) * cols : maxVertices / 6;
    int64_t total = cols * rows;
    for (int64_t first = 0; first < total; first += tilesPerChunk) {
        int64_t n = std::min(tilesPerChunk, total - first);
        bool triangles = false;
        VertexPCT* v = QuadVertices(slot->texture, static_cast<int32_t>(n), &triangles, OpaqueWhite({c, c, c, c}, ids));
        if (v == nullptr) return true;
        for (int64_t i = 0; i < n; ++i) {
            // Tiles are numbered row by row across chunks: with 12 columns, tile 996 is row 83,
            // column 0.
            int64_t r = (first + i) / cols, k = (first + i) % cols;
            float left = x + w4 + static_cast<float>(k) * tw, top = y + w5 + static_cast<float>(r) * th;
            // The corners start at the bottom left here and go clockwise, and the UV lists follow
            // the same order. Changing one without the other would turn the image.
            const Point p[4] = {{left, top + w7}, {left, top}, {left + w6, top}, {left + w6, top + w7}};
            // Moves on by the four or six vertices just written, so the tiles of a chunk lie back
            // to back.
            v += EmitQuad(v, p, {uv.uL, uv.uL, uv.uR, uv.uR}, {uv.vB, uv.vT, uv.vT, uv.vB}, {c, c, c, c}, ids,
                          triangles);
        }
    }
    return true;
}
