/*
 * Turns drawing calls for points, lines, rectangles, round shapes, bars and user-built primitives
 * into vertices in the device's batch. A shape asks for room through GR_D3D_AllocVertices or
 * GR_D3D_AllocQuads, writes its corners there with the current depth, and is dropped if no room is
 * given. Colours arrive with red in the low byte and are packed to ARGB, with the shared draw
 * colour and alpha as defaults. Round shapes read the sine and cosine tables, so
 * Draw_InitCirclePrecision or Draw_SetCirclePrecision must run first. User primitives gather in
 * g_primitive between Draw_PrimitiveBegin and Draw_PrimitiveEnd.
 */
#include "graphics/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/device_frame.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "runner/error_report.h"
#include "runner/path.h"

namespace {

// Added to coordinates on their way to the device. Shapes differ in which corners get it, so it
// cannot be moved into SetPC or SetPCT without shifting some of them.
constexpr float kOffset = 1.0f;

// Already packed as ARGB, unlike the colours callers pass in. Its top byte always equals
// g_drawAlpha; the setters below keep the two in step.
uint32_t g_drawColour = 0xFF000000u;
uint8_t g_drawAlpha = 255;

int32_t g_circleSegments = 24;
// One entry per segment plus a closing one, so 64 segments need 65. The tables hold zeros until
// the precision is set, which would collapse round shapes onto their centres.
float g_cos[65];
float g_sin[65];

// The primitive being built between begin and end. The kind uses the device's numbering, whose
// vertex counts PrimitivesOf spells out; a texture of -1 means none, and the entry counts only
// while hasEntry is set.
struct UserPrimitive {
    int32_t kind = 0;
    int32_t texture = -1;
    bool hasEntry = false;
    PrimitivePageEntry entry = {};
    int32_t count = 0;
    VertexPCT vertices[PRIMITIVE_MAX_VERTICES];
};
UserPrimitive g_primitive;
PrimitiveTextureLookup g_textures;

float Depth() {
    return GR_Transform.depth;
}

// The stride of 16 bytes is three floats and a colour word and must match VertexPC; AllocPCT's 24
// adds two texture coordinates. The result may be null, which callers have to test before writing.
VertexPC* AllocPC(int32_t kind, int32_t count) {
    return reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(kind, nullptr, 16, count));
}

VertexPCT* AllocPCT(int32_t kind, int32_t count) {
    return reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(kind, nullptr, 24, count));
}

void SetPC(VertexPC* v, float x, float y, uint32_t colour) {
    *v = {x, y, Depth(), colour};
}

void SetPCT(VertexPCT* v, float x, float y, uint32_t colour) {
    *v = {x, y, Depth(), colour, 0.0f, 0.0f};
}

// For colours given per call: they take their alpha from the current draw alpha, and a top byte in
// the colour is ignored.
uint32_t WithDrawAlpha(uint32_t colour) {
    return Colour_PackARGB(colour, g_drawAlpha);
}

// A whole number is one that survives a trip through floor and a 32-bit integer.
bool IsWhole(float v) {
    return v == static_cast<float>(static_cast<int32_t>(std::floor(v)));
}

void Order(float* lo, float* hi) {
    if (*lo > *hi) std::swap(*lo, *hi);
}

// The triangles of a fan of `count` vertices as a triangle list, so that
// neighbouring shapes share one draw. Each triangle's corners come in the
// order the GL device's rasteriser splits a fan into under the first-vertex
// convention (i + 1, i + 2, 0). For a fan that turns one way, as the ordered
// corners of a rectangle do, that gives the fan's pixels exactly (compared
// pixel for pixel over many shaded rectangles); another order of the same
// corners rounds some interpolated colours differently, and so do fans
// that may turn either way (wide lines), which stay fans.
template <typename V>
void FanToList(const V* fan, int32_t count, V* out) {
    for (int32_t i = 0; i + 2 < count; ++i) {
        *out++ = fan[i + 1];
        *out++ = fan[i + 2];
        *out++ = fan[0];
    }
}

// The segments of a line strip of `count` vertices as a line list, so that
// neighbouring outlines share one draw: each segment is drawn alone in a
// strip as well, with the same pixels.
template <typename V>
void StripToLines(const V* strip, int32_t count, V* out) {
    for (int32_t i = 0; i + 1 < count; ++i) {
        *out++ = strip[i];
        *out++ = strip[i + 1];
    }
}

// The filled rectangle: near corner raw, far corner offset. It is the two
// triangles A, B, C and C, D, A of its corners, sent as a quad (four
// vertices instead of six) unless it joins an open triangle list.
void FilledRect(float x1, float y1, float x2, float y2, uint32_t c) {
    // Only the far corner moves, so a rectangle from 10 to 20 spans 10 to 21. Callers must have
    // put the corners in order.
    const float X2 = x2 + kOffset, Y2 = y2 + kOffset;
    bool triangles = false;
    // The allocator decides the layout and reports it through the flag: four vertices for a quad,
    // or six when the shape joins a triangle list.
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocQuads(nullptr, 24, 1, &triangles, c == 0xFFFFFFFFu));
    if (v == nullptr) return;
    const float z = Depth();
    v[0] = {x1, y1, z, c, 0.0f, 0.0f};
    v[1] = {X2, y1, z, c, 0.0f, 0.0f};
    v[2] = {X2, Y2, z, c, 0.0f, 0.0f};
    if (!triangles) {
        v[3] = {x1, Y2, z, c, 0.0f, 0.0f};
        return;
    }
    // The list layout repeats the shared corners, giving A, B, C, C, D, A.
    v[3] = v[2];
    v[4] = {x1, Y2, z, c, 0.0f, 0.0f};
    v[5] = v[0];
}

void LineWidthGeneral(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    const float length = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    // A line without length has no direction, and going on would divide by zero.
    if (length == 0.0f) return;
    const float X1 = x1 + kOffset, Y1 = y1 + kOffset, X2 = x2 + kOffset, Y2 = y2 + kOffset;
    // Half the width along the line's direction, applied at right angles to it. From (0, 0) to
    // (10, 0) with width 4, t is 0 and u is 2, so after the offset the band runs from y = -1 to y
    // = 3.
    const float t = (Y2 - Y1) * (width / 2.0f) / length;
    const float u = (X2 - X1) * (width / 2.0f) / length;
    VertexPC* v = AllocPC(6, 4);
    if (v == nullptr) return;
    SetPC(&v[0], X1 - t, Y1 + u, c1);
    SetPC(&v[1], X2 - t, Y2 + u, c2);
    SetPC(&v[2], X2 + t, Y2 - u, c2);
    SetPC(&v[3], X1 + t, Y1 - u, c1);
}

void TriangleGeneral(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
                     bool outline) {
    if (outline) {
        VertexPCT strip[4];
        SetPCT(&strip[0], x1, y1, c1);
        SetPCT(&strip[1], x2, y2, c2);
        SetPCT(&strip[2], x3, y3, c3);
        // Repeating the first corner closes the outline: four points make three segments, hence
        // six line vertices.
        strip[3] = strip[0];
        VertexPCT* v = AllocPCT(2, 6);
        if (v != nullptr) StripToLines(strip, 4, v);
        return;
    }
    VertexPCT* v = AllocPCT(4, 3);
    if (v == nullptr) return;
    SetPCT(&v[0], x1, y1, c1);
    SetPCT(&v[1], x2, y2, c2);
    SetPCT(&v[2], x3, y3, c3);
}

// The rounded-rectangle wrappers' corner order and the nudge of whole far edges.
void PrepareRoundRect(float* x1, float* y1, float* x2, float* y2) {
    Order(x1, x2);
    Order(y1, y2);
    // A far edge of 20 becomes 20.01 while 20.5 is left alone. The test comes after the ordering,
    // so the larger coordinate is the one that moves.
    if (IsWhole(*x2)) *x2 += 0.01f;
    if (IsWhole(*y2)) *y2 += 0.01f;
}

// Counts the complete primitives in a run of vertices. Seven vertices of kind 4 give two
// triangles; too few vertices can give zero or less for the strips and fans, and an unknown kind
// gives zero, so callers test for less than one.
int32_t PrimitivesOf(int32_t kind, int32_t count) {
    switch (kind) {
        case 1:
            return count;
        case 2:
            return count / 2;
        case 3:
            return count - 1;
        case 4:
            return count / 3;
        case 5:
        case 6:
            return count - 2;
        default:
            return 0;
    }
}

// Vertices of whole primitives only.
int32_t VerticesOf(int32_t kind, int32_t primitives) {
    switch (kind) {
        case 1:
            return primitives;
        case 2:
            return primitives * 2;
        case 3:
            return primitives + 1;
        case 4:
            return primitives * 3;
        // Kinds 5 and 6 share this case; unknown kinds do not get here, since Draw_PrimitiveEnd
        // stops at zero primitives.
        default:
            return primitives + 2;
    }
}

void AddVertex(float x, float y, uint32_t colour, bool textured, float u, float v) {
    UserPrimitive& p = g_primitive;
    // Vertices past the limit are dropped silently and the primitive keeps those it has.
    if (p.count >= PRIMITIVE_MAX_VERTICES) return;
    VertexPCT& out = p.vertices[p.count++];
    out.x = x;
    out.y = y;
    // Depth and colour are fixed when the vertex is added, so changing them before the end of the
    // primitive affects only later vertices.
    out.z = Depth();
    out.colour = colour;
    out.u = 0.0f;
    out.v = 0.0f;
    if (!textured) return;
    if (p.hasEntry && p.entry.pageWidth != 0.0f && p.entry.pageHeight != 0.0f) {
        // Maps coordinates within the texture to its place on the page. With uScale 64, x 128 and
        // a page 256 wide, u = 0.5 becomes (32 + 128) / 256 = 0.625. A page without a size would
        // divide by zero, so the raw coordinates are used then.
        out.u = static_cast<float>((p.entry.uScale * u + p.entry.x) / p.entry.pageWidth);
        out.v = static_cast<float>((p.entry.vScale * v + p.entry.y) / p.entry.pageHeight);
    } else {
        out.u = u;
        out.v = v;
    }
}

bool TextureExists(int32_t slot) {
    // Until a lookup has been installed, no slot counts as existing.
    return g_textures.exists != nullptr && g_textures.exists(slot);
}

// ---- The paths' line strip ----
void PathBegin() {
    // Paths share g_primitive with user primitives, so drawing a path between a begin and an end
    // discards the vertices collected so far.
    Draw_PrimitiveBegin(3, -1);
}
void PathEnd() {
    Draw_PrimitiveEnd();
}
const PathDrawHooks kPathHooks = {PathBegin, Draw_Vertex, PathEnd};

}  // namespace

// Each component is cut to its low byte, so 300 becomes 44 and cannot spill into its neighbour.
uint32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(g & 0xFF) << 8) | (static_cast<uint32_t>(b & 0xFF) << 16) |
           static_cast<uint32_t>(r & 0xFF);
}

uint8_t Colour_AlphaToByte(float alpha) {
    if (alpha > 1.0f) return 255;
    // NaN fails both ordinary comparisons, so it is tested by name and becomes 0 instead of
    // reaching the cast.
    if (alpha < 0.0f || std::isnan(alpha)) return 0;
    // The fraction is cut off, not rounded: 0.5 gives 127.
    return static_cast<uint8_t>(alpha * 255.0f);
}

// Swaps red and blue and puts the alpha on top, ignoring the colour's own top byte: 0x0000FF with
// alpha 128 becomes 0x80FF0000.
uint32_t Colour_PackARGB(uint32_t c, uint8_t a) {
    return (static_cast<uint32_t>(a) << 24) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Replaces the top byte and leaves the channel order alone, so it suits colours that are already
// packed.
uint32_t Colour_SetAlphaByte(uint32_t colour, uint8_t alpha) {
    return (static_cast<uint32_t>(alpha) << 24) | (colour & 0xFFFFFFu);
}

uint32_t Colour_Blend(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = static_cast<double>((a >> shift) & 0xFFu);
        const double cb = static_cast<double>((b >> shift) & 0xFFu);
        double v = std::nearbyint(cb * t + ca * (1.0 - static_cast<double>(t)));
        v = std::clamp(v, 0.0, 255.0);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

float Graphics_Floor(float x) {
    return std::floor(x);
}

// Expects four bytes a pixel with alpha last and no padding between rows. Null pixels or an empty
// size leave the buffer untouched.
void Graphics_SetAlphaOpaque(uint8_t* pixels, int32_t width, int32_t rows) {
    if (pixels == nullptr || width <= 0 || rows <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(rows);
    for (size_t i = 0; i < n; ++i)
        pixels[i * 4 + 3] = 255;
}

// Works in place on tightly packed four-byte pixels; calling it twice restores the original.
void Graphics_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t rows) {
    if (pixels == nullptr || width <= 0 || rows <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(rows);
    for (size_t i = 0; i < n; ++i)
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

// Unlike Colour_MakeRGB this adds without masking, so large components carry over: a red of 300
// gives red 44 and green 1. Unsigned arithmetic makes overflow wrap in a defined way.
int32_t DirectCall_MakeColourRGB(int32_t red, int32_t green, int32_t blue) {
    const uint32_t v =
        static_cast<uint32_t>(red) + static_cast<uint32_t>(green) * 256u + static_cast<uint32_t>(blue) * 65536u;
    return static_cast<int32_t>(v);
}

// The alpha comes from the last Draw_SetAlpha; the colour's own top byte is ignored.
void Draw_SetColour(uint32_t colour) {
    g_drawColour = Colour_PackARGB(colour, g_drawAlpha);
}

void Draw_SetAlpha(float alpha) {
    g_drawAlpha = Colour_AlphaToByte(alpha);
    // The stored colour carries its own alpha byte, which shapes use directly, so it has to follow
    // the change.
    g_drawColour = Colour_SetAlphaByte(g_drawColour, g_drawAlpha);
}

uint32_t Draw_GetColour() {
    return GR_SwapRedBlue(g_drawColour);
}

// Returns the stored byte as a fraction, so a value may come back slightly lower: 0.5 is kept as
// 127 and reads as about 0.498.
float Draw_GetAlpha() {
    return static_cast<float>(g_drawAlpha) / 255.0f;
}

uint32_t Draw_VertexColourWord() {
    return g_drawColour;
}

void Draw_ResetColour() {
    g_drawColour = 0xFF000000u;
    g_drawAlpha = 255;
}

void Draw_Clear(uint32_t colour) {
    // Queued shapes belong to the picture before the clear, so they have to be sent first or they
    // would appear on top of it.
    GR_D3D_FlushBatch();
    GR_D3D_Clear(colour, 1.0f, 0, 7);
}

void Draw_ClearAlpha(uint32_t colour, float alpha) {
    // The colour's low 24 bits pass through with no red and blue swap; only the top byte is
    // replaced.
    Draw_Clear((colour & 0xFFFFFFu) | (static_cast<uint32_t>(Colour_AlphaToByte(alpha)) << 24));
}

void Draw_Point(float x, float y) {
    VertexPC* v = AllocPC(1, 1);
    if (v != nullptr) SetPC(v, x + kOffset, y + kOffset, g_drawColour);
}

void Draw_PointColour(float x, float y, uint32_t colour) {
    VertexPC* v = AllocPC(1, 1);
    if (v != nullptr) SetPC(v, x + kOffset, y + kOffset, WithDrawAlpha(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2) {
    VertexPC* v = AllocPC(2, 2);
    if (v == nullptr) return;
    SetPC(&v[0], x1 + kOffset, y1 + kOffset, g_drawColour);
    SetPC(&v[1], x2 + kOffset, y2 + kOffset, g_drawColour);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
    VertexPC* v = AllocPC(2, 2);
    if (v == nullptr) return;
    SetPC(&v[0], x1 + kOffset, y1 + kOffset, WithDrawAlpha(colour1));
    SetPC(&v[1], x2 + kOffset, y2 + kOffset, WithDrawAlpha(colour2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
    LineWidthGeneral(x1, y1, x2, y2, width, g_drawColour, g_drawColour);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
    LineWidthGeneral(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    TriangleGeneral(x1, y1, x2, y2, x3, y3, g_drawColour, g_drawColour, g_drawColour, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, bool outline) {
    TriangleGeneral(x1, y1, x2, y2, x3, y3, WithDrawAlpha(colour1), WithDrawAlpha(colour2), WithDrawAlpha(colour3),
                    outline);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    // Ordering comes first because FilledRect moves whichever corner it is given as the far one.
    Order(&x1, &x2);
    Order(&y1, &y2);
    const uint32_t c = g_drawColour;
    if (!outline) {
        FilledRect(x1, y1, x2, y2, c);
        return;
    }
    // The outline moves both corners by the offset, whereas the filled form moves only the far
    // one.
    const float X1 = x1 + kOffset, Y1 = y1 + kOffset, X2 = x2 + kOffset, Y2 = y2 + kOffset;
    VertexPCT* v = AllocPCT(3, 5);
    if (v == nullptr) return;
    SetPCT(&v[0], X1, Y1, c);
    SetPCT(&v[1], X2, Y1, c);
    SetPCT(&v[2], X2, Y2, c);
    SetPCT(&v[3], X1, Y2, c);
    SetPCT(&v[4], X1, Y1, c);
    // The strip leaves its corner pixels to chance; the points settle them.
    v = AllocPCT(1, 4);
    if (v == nullptr) return;
    SetPCT(&v[0], X1, Y1, c);
    SetPCT(&v[1], X2, Y1, c);
    SetPCT(&v[2], X2, Y2, c);
    SetPCT(&v[3], X1, Y2, c);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, bool outline) {
    // The offset goes on x2 and y2 as given, before the sort: 10 to 20 spans 10 to 21, while 20 to
    // 10 spans 11 to 20. The colours belong to the sorted corners, clockwise from the one with the
    // lowest x and y.
    float loX = x1, hiX = x2 + kOffset, loY = y1, hiY = y2 + kOffset;
    Order(&loX, &hiX);
    Order(&loY, &hiY);
    // A whole far edge moves slightly past the pixel boundary, so 21 becomes 21.01.
    if (IsWhole(hiX)) hiX += 0.01f;
    if (IsWhole(hiY)) hiY += 0.01f;
    VertexPCT corners[4];
    SetPCT(&corners[0], loX, loY, WithDrawAlpha(colour1));
    SetPCT(&corners[1], hiX, loY, WithDrawAlpha(colour2));
    SetPCT(&corners[2], hiX, hiY, WithDrawAlpha(colour3));
    SetPCT(&corners[3], loX, hiY, WithDrawAlpha(colour4));
    if (!outline) {
        // The fan's last triangle closes on its first corner and covers nothing.
        VertexPCT* v = AllocPCT(4, 6);
        if (v != nullptr) FanToList(corners, 4, v);
        return;
    }
    const VertexPCT strip[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
    VertexPCT* v = AllocPCT(2, 8);
    if (v != nullptr) StripToLines(strip, 5, v);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, bool outline) {
    PrepareRoundRect(&x1, &y1, &x2, &y2);
    Draw_RoundRectGeneral(x1, y1, x2, y2, xradius, yradius, g_drawColour, g_drawColour, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t colour1,
                          uint32_t colour2, bool outline) {
    PrepareRoundRect(&x1, &y1, &x2, &y2);
    Draw_RoundRectGeneral(x1, y1, x2, y2, xradius, yradius, WithDrawAlpha(colour1), WithDrawAlpha(colour2), outline);
}

void Draw_RoundRectGeneral(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t inner,
                           uint32_t outer, bool outline) {
    const float X1 = x1 + kOffset, Y1 = y1 + kOffset, X2 = x2 + kOffset, Y2 = y2 + kOffset;
    const float cx = (X1 + X2) / 2.0f, cy = (Y1 + Y2) / 2.0f;
    const float w = std::fabs(X2 - X1), h = std::fabs(Y2 - Y1);
    // The radii act as full diameters of the corner ellipses, since they are halved below, and are
    // capped at the rectangle's sides so that opposite corners cannot overlap.
    const float rx = std::min(xradius, w), ry = std::min(yradius, h);
    // The distance from the middle to the centres of the corner ellipses. With a width of 100 and
    // an x radius of 20 it is 50 - 10 = 40, and the arc's own 10 then reaches the edge at 50.
    const float ex = w / 2.0f - rx / 2.0f, ey = h / 2.0f - ry / 2.0f;
    const int32_t n = g_circleSegments;
    // Room for the centre, four arcs of n / 4 + 1 points and a closing point: 24 segments give 1 +
    // 28 + 1 = 30. This relies on n being a multiple of four.
    VertexPCT* v = AllocPCT(outline ? 3 : 6, n + 6);
    if (v == nullptr) return;
    SetPCT(&v[0], cx, cy, inner);
    int32_t k = 1;
    const float sx[4] = {ex, -ex, -ex, ex};
    const float sy[4] = {ey, ey, -ey, -ey};
    for (int q = 0; q < 4; ++q) {
        // Neighbouring arcs both include the angle where they meet but around different centres,
        // and the step between those two points draws the straight side.
        for (int32_t i = q * n / 4; i <= (q + 1) * n / 4; ++i)
            SetPCT(&v[k++], g_cos[i] * rx / 2.0f + cx + sx[q], g_sin[i] * ry / 2.0f + cy + sy[q], outer);
    }
    v[k] = v[1];
    // A strip must not start at the centre, so the first vertex is doubled instead and the inner
    // colour goes unused.
    if (outline) v[0] = v[1];
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    Draw_EllipseGeneral(x1, y1, x2, y2, g_drawColour, g_drawColour, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, bool outline) {
    Draw_EllipseGeneral(x1, y1, x2, y2, WithDrawAlpha(colour1), WithDrawAlpha(colour2), outline);
}

void Draw_Circle(float x, float y, float radius, bool outline) {
    Draw_EllipseGeneral(x - radius, y - radius, x + radius, y + radius, g_drawColour, g_drawColour, outline);
}

void Draw_CircleColour(float x, float y, float radius, uint32_t colour1, uint32_t colour2, bool outline) {
    Draw_EllipseGeneral(x - radius, y - radius, x + radius, y + radius, WithDrawAlpha(colour1), WithDrawAlpha(colour2),
                        outline);
}

void Draw_EllipseGeneral(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    const float X1 = x1 + kOffset, Y1 = y1 + kOffset, X2 = x2 + kOffset, Y2 = y2 + kOffset;
    const float cx = (X1 + X2) / 2.0f, cy = (Y1 + Y2) / 2.0f;
    // Taking absolute values makes the order of the corners irrelevant, and a circle with a
    // negative radius draws like a positive one.
    const float rx = std::fabs(X1 - X2) / 2.0f, ry = std::fabs(Y1 - Y2) / 2.0f;
    const int32_t n = g_circleSegments;
    if (outline) {
        VertexPC* v = AllocPC(3, n + 1);
        if (v == nullptr) return;
        for (int32_t i = 0; i <= n; ++i)
            SetPC(&v[i], g_cos[i] * rx + cx, g_sin[i] * ry + cy, edge);
        return;
    }
    // Filled ellipses go out as separate triangles, three vertices per segment, and the centre is
    // repeated in each one.
    VertexPC* v = AllocPC(4, 3 * n);
    if (v == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        SetPC(&v[3 * i], cx, cy, centre);
        SetPC(&v[3 * i + 1], g_cos[i] * rx + cx, g_sin[i] * ry + cy, edge);
        // In the last round i + 1 equals n, which is why the tables need their closing entry.
        SetPC(&v[3 * i + 2], g_cos[i + 1] * rx + cx, g_sin[i + 1] * ry + cy, edge);
    }
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return;
    // The head cannot be longer than the arrow itself.
    size = std::min(size, length);
    const uint32_t c = g_drawColour;
    VertexPC* shaft = AllocPC(2, 2);
    if (shaft == nullptr) return;
    SetPC(&shaft[0], x1 + kOffset, y1 + kOffset, c);
    SetPC(&shaft[1], x2 + kOffset, y2 + kOffset, c);
    // The head's length along the arrow's direction. From (0, 0) to (30, 0) with size 9, the base
    // lies at x = 21 and its corners at y = 3 and y = -3, a third of the size to each side.
    const float ux = size * dx / length, uy = size * dy / length;
    const float bx = x2 - ux, by = y2 - uy;
    VertexPCT* head = AllocPCT(4, 3);
    if (head == nullptr) return;
    SetPCT(&head[0], bx - uy / 3.0f, by + ux / 3.0f, c);
    SetPCT(&head[1], x2, y2, c);
    SetPCT(&head[2], bx + uy / 3.0f, by - ux / 3.0f, c);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    const uint32_t light = Colour_PackARGB(0xFFFFFF, g_drawAlpha);
    const uint32_t dark = Colour_PackARGB(0x808080, g_drawAlpha);
    // The bevel is two triangles covering the whole button, one for the upper left and one for the
    // lower right; swapping their shades makes it look pressed. The face is drawn last and leaves
    // only the rim visible.
    VertexPCT* v = AllocPCT(4, 3);
    if (v == nullptr) return;
    SetPCT(&v[0], x1, y1, up ? light : dark);
    SetPCT(&v[1], x2, y1, up ? light : dark);
    SetPCT(&v[2], x1, y2, up ? light : dark);
    v = AllocPCT(4, 3);
    if (v == nullptr) return;
    SetPCT(&v[0], x1, y2, up ? dark : light);
    SetPCT(&v[1], x2, y1, up ? dark : light);
    SetPCT(&v[2], x2, y2, up ? dark : light);
    float fx1 = x1 + 2.0f, fy1 = y1 + 2.0f, fx2 = x2 - 2.0f, fy2 = y2 - 2.0f;
    // On a button narrower than four units the inset edges cross: 0 to 3 gives 2 and 1, which have
    // to be swapped for FilledRect.
    Order(&fx1, &fx2);
    Order(&fy1, &fy2);
    FilledRect(fx1, fy1, fx2, fy2, g_drawColour);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t colour0,
                    uint32_t colour50, uint32_t colour100, int32_t direction, bool showBack, bool showBorder) {
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        // Border colours of 0 mean black at the current draw alpha.
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    // NaN is treated as an empty bar, and an empty bar stops after the background.
    if (std::isnan(amount) || amount < 0.0f) amount = 0.0f;
    if (amount > 100.0f) amount = 100.0f;
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    float bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
    // The direction picks the edge the bar grows from: right for 1, top for 2, bottom for 3 and
    // left otherwise. Between 0 and 200 an amount of 25 fills 0 to 50 by default and 150 to 200
    // for direction 1.
    switch (direction) {
        case 1:
            bx1 = x2 - (x2 - x1) * f;
            break;
        case 2:
            by2 = y1 + (y2 - y1) * f;
            break;
        case 3:
            by1 = y2 - (y2 - y1) * f;
            break;
        default:
            bx2 = x1 + (x2 - x1) * f;
            break;
    }
    // Two blends meet at 50: an amount of 75 lies halfway between colour50 and colour100.
    const uint32_t colour = amount <= 50.0f ? Colour_Blend(colour0, colour50, amount / 50.0f)
                                            : Colour_Blend(colour50, colour100, (amount - 50.0f) / 50.0f);
    Draw_RectangleColour(bx1, by1, bx2, by2, colour, colour, colour, colour, false);
    if (showBorder) Draw_RectangleColour(bx1, by1, bx2, by2, 0, 0, 0, 0, true);
}

void Draw_SetCirclePrecision(int32_t n) {
    // Clamping before rounding down keeps the result a multiple of four from 4 to 64, so 30
    // becomes 28. Rounded rectangles need the quarters to be equal, and the tables need n to be at
    // most 64.
    n = std::clamp(n, 4, 64);
    n = (n / 4) * 4;
    g_circleSegments = n;
    // The loop includes n itself, a full turn, so shapes can close without wrapping the index.
    for (int32_t i = 0; i <= n; ++i) {
        const float angle = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
        g_cos[i] = std::cos(angle);
        g_sin[i] = std::sin(angle);
    }
}

void Draw_InitCirclePrecision() {
    Draw_SetCirclePrecision(24);
}

int32_t Draw_CirclePrecision() {
    return g_circleSegments;
}

// The texture may be a slot number, -1 for none, or a handle that the lookup resolves to a page
// entry. The state is reset first, so a rejected texture leaves an untextured primitive and
// nothing from the previous one.
void Draw_PrimitiveBegin(int32_t kind, intptr_t texture) {
    UserPrimitive& p = g_primitive;
    p.count = 0;
    p.kind = kind;
    p.hasEntry = false;
    p.texture = -1;
    const auto asSlot = static_cast<int32_t>(texture);
    // The round trip through 32 bits keeps a wide handle from being mistaken for the slot in its
    // low half.
    if (static_cast<intptr_t>(asSlot) == texture && TextureExists(asSlot)) {
        p.texture = asSlot;
        return;
    }
    if (texture == -1) return;
    // A small number that is not an existing slot is an error and is never passed on as a handle.
    // The second test lets through wide handles whose low half happens to be small.
    if (static_cast<uint32_t>(texture) <= 16384u && static_cast<uintptr_t>(texture) <= 0xFFFFFFFFu) {
        Runner_ReportError("Illegal texture supplied.", true);
        return;
    }
    PrimitivePageEntry entry;
    if (g_textures.pageEntry == nullptr || !g_textures.pageEntry(texture, &entry)) {
        // Not a handle the texture table gave out: nothing to follow.
        Runner_ReportError("Illegal texture supplied.", true);
        return;
    }
    p.hasEntry = true;
    p.entry = entry;
    p.texture = entry.slot;
}

void Draw_Vertex(float x, float y) {
    AddVertex(x, y, g_drawColour, false, 0.0f, 0.0f);
}

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
    AddVertex(x, y, Colour_PackARGB(colour, Colour_AlphaToByte(alpha)), false, 0.0f, 0.0f);
}

void Draw_VertexTexture(float x, float y, float u, float v) {
    AddVertex(x, y, g_drawColour, true, u, v);
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
    AddVertex(x, y, Colour_PackARGB(colour, Colour_AlphaToByte(alpha)), true, u, v);
}

// Sends the collected vertices, leaving out those at the end that complete no primitive; with none
// complete, nothing is drawn. The collection is not emptied here but by the next
// Draw_PrimitiveBegin.
void Draw_PrimitiveEnd() {
    const UserPrimitive& p = g_primitive;
    const int32_t primitives = PrimitivesOf(p.kind, p.count);
    if (primitives < 1) return;
    const int32_t count = VerticesOf(p.kind, primitives);
    D3DTexture* texture = nullptr;
    // The slot is checked again here, because the texture may have gone since the primitive was
    // begun; it is then drawn without one.
    if (TextureExists(p.texture) && g_textures.texture != nullptr) texture = g_textures.texture(p.texture);
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(p.kind, texture, 24, count));
    if (v == nullptr) return;
    // The vertices are copied as raw bytes, so VertexPCT has to keep the 24-byte layout requested
    // above.
    std::memcpy(v, p.vertices, sizeof(VertexPCT) * static_cast<size_t>(count));
}

// Returns the previous lookup so that the caller can put it back. The callbacks must stay valid
// while they are installed.
PrimitiveTextureLookup Draw_SetPrimitiveTextureLookup(const PrimitiveTextureLookup& lookup) {
    PrimitiveTextureLookup previous = g_textures;
    g_textures = lookup;
    return previous;
}

void Draw_InstallPathDrawing() {
    // The hooks are passed by address, which is fine because the table is static and lives as long
    // as the program.
    Path_SetDrawHooks(&kPathHooks);
}
