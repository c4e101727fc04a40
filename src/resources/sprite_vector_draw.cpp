// Drawing a vector frame with the vertex batch: shapes as triangle lists,
// antialiasing fringes as quads whose outer edge fades out, and clipping
// placements through the stencil buffer.
#include "resources/sprite_vector_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/colour_convert.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_builtins.h"
#include "platform/render_device.h"

namespace {

// The values follow Direct3D 9's numbering. Its operations 7 and 8 wrap instead of saturating, so
// one decrement exactly undoes one increment.
constexpr uint32_t kAddressWrap = 1, kAddressClamp = 3;
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilIncr = 7, kStencilDecr = 8;

struct Point {
    float x, y;
};

// Treats the point as a row vector with the translation in row 3, which is why the matrix products
// in this code name the transformation applied first on the left. Depth is left out, since
// vertices take theirs from GR_Transform.
Point Apply(const Matrix4& m, float x, float y) {
    return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]};
}

int32_t Clamp255(int32_t v) {
    return std::clamp(v, 0, 255);
}

// Colour bytes in the order blue, green, red, alpha.
struct Bytes4 {
    int32_t b, g, r, a;
};

uint32_t Pack(int32_t b, int32_t g, int32_t r, int32_t a) {
    return static_cast<uint32_t>(Clamp255(a)) << 24 | static_cast<uint32_t>(Clamp255(r)) << 16 |
           static_cast<uint32_t>(Clamp255(g)) << 8 | static_cast<uint32_t>(Clamp255(b));
}

// The solid-colour transform: each channel scaled by the draw colour, then by
// the placement's multiplier, plus its addition.
uint32_t SolidColour(uint32_t c, const Bytes4& draw, const VectorPlacement& p, bool outer) {
    const int32_t ca = static_cast<int32_t>(c >> 24), cr = static_cast<int32_t>((c >> 16) & 0xFF);
    const int32_t cg = static_cast<int32_t>((c >> 8) & 0xFF), cb = static_cast<int32_t>(c & 0xFF);
    auto channel = [](int32_t mult, int32_t value, int32_t drawByte, int32_t add) {
        return Clamp255(((mult * (value * drawByte / 256)) >> 8) + add);
    };
    const int32_t r = channel(p.multiply[0], cr, draw.r, p.add[0]);
    const int32_t g = channel(p.multiply[1], cg, draw.g, p.add[1]);
    const int32_t b = channel(p.multiply[2], cb, draw.b, outer ? 0 : p.add[2]);
    // The outer ring of a fringe takes the alpha addition in place of blue's.
    const int32_t a = channel(p.multiply[3], ca, draw.a, p.add[3]);
    return Pack(b, g, r, a);
}

// No stored colour takes part, because the texture supplies it; the placement's addition therefore
// goes into the vertex colour. A draw byte of 255 with multiplier 128 and addition 10 gives 127 +
// 10 = 137.
uint32_t TexturedColour(const Bytes4& draw, const VectorPlacement& p) {
    auto channel = [](int32_t drawByte, int32_t mult, int32_t add) { return Clamp255(drawByte * mult / 256 + add); };
    return Pack(channel(draw.b, p.multiply[2], p.add[2]), channel(draw.g, p.multiply[1], p.add[1]),
                channel(draw.r, p.multiply[0], p.add[0]), channel(draw.a, p.multiply[3], p.add[3]));
}

// Half the larger screen length of the shape's unit vectors.
float FringeScale(const Matrix4& shape) {
    const float* vp = nullptr;
    Matrix4 view, projection, both;
    memcpy(view.m, GR_Transform.view.m, sizeof(view.m));
    memcpy(projection.m, GR_Transform.projection.m, sizeof(projection.m));
    Matrix_Multiply(&both, &view, &projection);
    vp = &both.m[0][0];
    float longest = 0.0f;
    for (int axis = 0; axis < 2; ++axis) {
        const float dx = shape.m[axis][0], dy = shape.m[axis][1];
        // The axes are directions, so only the upper two-by-two part of the view-projection matrix
        // is used and its translation is left out.
        const float cx = dx * vp[0] + dy * vp[4], cy = dx * vp[1] + dy * vp[5];
        // Clip space runs from -1 to 1, two units across the viewport, hence the half.
        const float sx = cx * static_cast<float>(GR_Transform.viewportWidth) * 0.5f;
        const float sy = cy * static_cast<float>(GR_Transform.viewportHeight) * 0.5f;
        longest = std::max(longest, std::sqrt(sx * sx + sy * sy));
    }
    const float level = Window_SwfAntialiasLevel();
    const float half = longest * 0.5f;
    // A shape scaled to nothing has no length to divide by; the plain level is returned instead.
    return half > 0.0f ? level / half : level;
}

// Turns one placement at a time into batch vertices. The two point vectors are scratch space
// reused from mesh to mesh, so their contents last only until the next Transform or Fringe. The
// sprite data is held by reference and must outlive the drawer.
class ShapeDrawer {
public:
    ShapeDrawer(const VectorSpriteData& data, VectorDrawStats* stats) : m_data(data), m_stats(stats) {}

    void Draw(const VectorPlacement& p, const Matrix4& world, const Matrix4& gradient, const Bytes4& draw,
              const Bytes4& fringe, bool fringes) {
        // An item number past the list is skipped quietly. Bitmap items are turned away below too:
        // they reach the screen only as the fill of a shape.
        if (!p.draws || p.item >= m_data.items.size()) return;
        const VectorItem& item = m_data.items[p.item];
        if (item.type != VECTOR_ITEM_SHAPE) return;
        Matrix4 shape;
        // The placement's own matrix works in shape units, so it has to apply before the world
        // matrix scales them to pixels.
        Matrix_Multiply(&shape, &p.matrix, &world);
        const float scale = fringes ? FringeScale(shape) : 0.0f;
        for (const VectorSubShape& sub : item.subShapes) {
            for (const VectorMesh& mesh : sub.meshes) {
                // Solid and DrawFill index the point vectors without a range test and rely on this
                // flag to keep out meshes whose indices leave their vertices.
                if (!mesh.drawable) continue;
                if (mesh.fillStyle >= 0 && !mesh.fillTriangles.empty())
                    DrawFill(sub.fills[static_cast<size_t>(mesh.fillStyle)], mesh, shape, gradient, draw, fringe, p,
                             fringes, scale);
                // Lines come after the fill of the same mesh and so land on top of it. Their outer
                // fringe colour is built from the fringe bytes, whose alpha is zero.
                if (mesh.lineStyle >= 0) {
                    const uint32_t c = sub.lineColours[static_cast<size_t>(mesh.lineStyle)];
                    Solid(mesh.lineVertices, mesh.lineTriangles, mesh.lineFringeEdges, mesh.lineFringeOffsets, shape,
                          SolidColour(c, draw, p, false), SolidColour(c, fringe, p, true), fringes, scale);
                }
            }
        }
    }

private:
    void Transform(const std::vector<float>& vertices, const Matrix4& shape) {
        // The cap matches the reach of the 16-bit indices: 65536 points cover indices 0 to 65535.
        const size_t count = std::min<size_t>(vertices.size() / 2, VECTOR_MAX_MESH_VERTICES);
        m_points.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_points[i] = Apply(shape, vertices[2 * i], vertices[2 * i + 1]);
    }

    // Needs Transform to have run on the same vertices, since it takes its count from m_points.
    // Offsets are added in shape units before the matrix is applied, so the fringe follows
    // rotation and mirroring. A vertex without a stored offset gets zero, which puts its outer
    // point on the inner one.
    void Fringe(const std::vector<float>& vertices, const std::vector<float>& offsets, const Matrix4& shape,
                float scale) {
        const size_t count = m_points.size();
        m_outer.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const float ox = 2 * i + 1 < offsets.size() ? offsets[2 * i] : 0.0f;
            const float oy = 2 * i + 1 < offsets.size() ? offsets[2 * i + 1] : 0.0f;
            m_outer[i] = Apply(shape, vertices[2 * i] + ox * scale, vertices[2 * i + 1] + oy * scale);
        }
    }

    // Vertices of the solid kind: untextured.
    void Solid(const std::vector<float>& vertices, const std::vector<uint16_t>& triangles,
               const std::vector<uint16_t>& edges, const std::vector<float>& offsets, const Matrix4& shape,
               uint32_t inner, uint32_t outer, bool fringes, float scale) {
        Transform(vertices, shape);
        const bool withFringes = fringes && !edges.empty();
        if (withFringes) Fringe(vertices, offsets, shape, scale);
        // The edge list holds two indices per edge and an edge becomes six vertices, hence three
        // per entry. Twelve triangle indices and eight edge entries ask for 12 + 24 = 36 vertices.
        const int32_t count =
            static_cast<int32_t>(triangles.size()) + (withFringes ? static_cast<int32_t>(edges.size()) * 3 : 0);
        if (count == 0) return;
        // The 16 is the vertex size in bytes: three floats and a packed colour. Textured fills
        // below use 24 for the two extra texture coordinates.
        auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 16, count));
        // Without room in the batch the mesh is dropped and the statistics do not count it.
        if (v == nullptr) return;
        const float z = GR_Transform.depth;
        for (uint16_t index : triangles) {
            const Point& pt = m_points[index];
            *v++ = {pt.x, pt.y, z, inner};
        }
        m_stats->triangles += static_cast<int32_t>(triangles.size() / 3);
        if (!withFringes) return;
        for (size_t e = 0; e + 1 < edges.size(); e += 2) {
            const uint16_t i = edges[e], j = edges[e + 1];
            // Two triangles, i j i' and j j' i', span the strip between the edge and its
            // pushed-out copy. The inner corners carry the fill colour and the outer ones the
            // faded colour, so interpolation across the strip makes the soft edge.
            const VertexPC quad[6] = {
                {m_points[i].x, m_points[i].y, z, inner}, {m_points[j].x, m_points[j].y, z, inner},
                {m_outer[i].x, m_outer[i].y, z, outer},   {m_points[j].x, m_points[j].y, z, inner},
                {m_outer[j].x, m_outer[j].y, z, outer},   {m_outer[i].x, m_outer[i].y, z, outer}};
            for (const VertexPC& q : quad)
                *v++ = q;
            m_stats->fringeTriangles += 2;
        }
    }

    // Solid fills go on to Solid and may get a fringe; gradient and bitmap fills are drawn without
    // one. A fill of another type finds no texture and draws nothing.
    void DrawFill(const VectorFillStyle& style, const VectorMesh& mesh, const Matrix4& shape, const Matrix4& gradient,
                  const Bytes4& draw, const Bytes4& fringe, const VectorPlacement& p, bool fringes, float scale) {
        if (style.type == VECTOR_FILL_SOLID) {
            Solid(mesh.fillVertices, mesh.fillTriangles, mesh.fillFringeEdges, mesh.fillFringeOffsets, shape,
                  SolidColour(style.colour, draw, p, false), SolidColour(style.colour, fringe, p, true), fringes,
                  scale);
            return;
        }
        D3DTexture* texture = nullptr;
        float su = 1.0f, sv = 1.0f;
        bool gradientFill = false;
        uint32_t address = kAddressClamp;
        if (style.type == VECTOR_FILL_GRADIENT) {
            texture = GR_Texture_GetD3DTexture(style.texture);
            gradientFill = true;
        } else if (style.type == VECTOR_FILL_BITMAP) {
            // The fill refers to a bitmap by its position in the item list, and -1 means there was
            // none to refer to.
            if (style.bitmapItem < 0) return;
            const VectorItem& bitmap = m_data.items[static_cast<size_t>(style.bitmapItem)];
            if (bitmap.type != VECTOR_ITEM_BITMAP) return;
            texture = GR_Texture_GetD3DTexture(bitmap.texture);
            if (texture == nullptr) return;
            // The fill matrix gives bitmap coordinates in texels; these factors bring them to the
            // 0 to 1 range. On a texture 64 wide, texel 32 becomes 0.5. The texture's own size is
            // used, not the size stored with the item.
            su = 1.0f / static_cast<float>(texture->Width());
            sv = 1.0f / static_cast<float>(texture->Height());
            // Modes 0 and 2 repeat the bitmap; the others, like gradients, stretch the edge texels
            // outwards.
            if (style.bitmapMode == 0 || style.bitmapMode == 2) address = kAddressWrap;
        }
        if (texture == nullptr) return;
        g_RenderStateCache.SetSamplerState(0, ESK_ADDRESSU, address);
        g_RenderStateCache.SetSamplerState(0, ESK_ADDRESSV, address);
        Transform(mesh.fillVertices, shape);
        const uint32_t colour = TexturedColour(draw, p);
        const int32_t count = static_cast<int32_t>(mesh.fillTriangles.size());
        auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, texture, 24, count));
        if (v == nullptr) return;
        const float z = GR_Transform.depth;
        const float* m = style.matrix;
        for (uint16_t index : mesh.fillTriangles) {
            // Texture coordinates come from the untransformed vertex, so the picture stays fixed
            // to the shape however it is placed, scaled or turned.
            const float x = mesh.fillVertices[2u * index], y = mesh.fillVertices[2u * index + 1];
            // The second coordinate is called w because v is already the vertex pointer.
            float u = m[0] * x + m[1] * y + m[2], w = m[3] * x + m[4] * y + m[5];
            if (gradientFill) {
                const Point g = Apply(gradient, u, w);
                u = g.x;
                w = g.y;
            } else {
                u *= su;
                w *= sv;
            }
            *v++ = {m_points[index].x, m_points[index].y, z, colour, u, w};
        }
        m_stats->triangles += count / 3;
    }

    const VectorSpriteData& m_data;
    VectorDrawStats* m_stats;
    std::vector<Point> m_points;
    std::vector<Point> m_outer;
};

// With writes off, colour and depth are masked and a clip shape changes only the stencil. With
// writes on, the masks the caller had before the frame come back, not a fixed full mask.
void StencilPass(uint32_t function, uint32_t pass, bool writes, uint32_t colourMask, uint32_t depthWrite) {
    g_RenderStateCache.SetRenderState(ERS_STENCILFUNC, function);
    g_RenderStateCache.SetRenderState(ERS_STENCILPASS, pass);
    g_RenderStateCache.SetRenderState(ERS_COLORWRITEENABLE, writes ? colourMask : 0);
    g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, writes ? depthWrite : 0);
}

}  // namespace

// Applies origin shift, scale, rotation and position in that order, so the sprite turns about its
// origin. The origin is given in pixels but the vertices in twentieths: an origin of 10 becomes a
// shift of -200 units, and a vertex at 200 ends exactly on x.
void Vector_WorldMatrix(float xOrigin, float yOrigin, float x, float y, float xscale, float yscale, float angle,
                        Matrix4* out) {
    Matrix4 move, scale, rotate, place, a, b;
    Matrix_SetIdentity(&move);
    move.m[3][0] = -xOrigin / VECTOR_SCALE;
    move.m[3][1] = -yOrigin / VECTOR_SCALE;
    Matrix_SetIdentity(&scale);
    scale.m[0][0] = VECTOR_SCALE * xscale;
    scale.m[1][1] = VECTOR_SCALE * yscale;
    Matrix_BuildRotationZ(&rotate, angle);
    Matrix_SetIdentity(&place);
    place.m[3][0] = x;
    place.m[3][1] = y;
    Matrix_Multiply(&a, &move, &scale);
    Matrix_Multiply(&b, &a, &rotate);
    Matrix_Multiply(out, &b, &place);
}

VectorDrawStats Vector_DrawFrame(const VectorSpriteData& data, int32_t frame, float xOrigin, float yOrigin, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    VectorDrawStats stats;
    // Returns before any state is read or changed, so there is nothing to restore.
    if (data.items.empty() || data.frames.empty()) return stats;
    CRenderStateCache& cache = g_RenderStateCache;
    const uint32_t savedU = cache.GetSamplerState(0, ESK_ADDRESSU), savedV = cache.GetSamplerState(0, ESK_ADDRESSV);
    const uint32_t savedRef = cache.GetRenderState(ERS_STENCILREF),
                   savedEnable = cache.GetRenderState(ERS_STENCILENABLE);
    const uint32_t savedFunc = cache.GetRenderState(ERS_STENCILFUNC), savedPass = cache.GetRenderState(ERS_STENCILPASS);
    // These two serve twice: as the masks for the visible passes during the frame and as the
    // values put back at the end.
    const uint32_t colourMask = cache.GetRenderState(ERS_COLORWRITEENABLE);
    const uint32_t depthWrite = cache.GetRenderState(ERS_ZWRITEENABLE);

    const int32_t count = static_cast<int32_t>(data.frames.size());
    // Wraps in both directions. Of five frames, 7 gives 2; -1 leaves a remainder of -1, which
    // becomes 4.
    int32_t f = frame % count;
    if (f < 0) f += count;
    const VectorFrame& current = data.frames[static_cast<size_t>(f)];

    const uint32_t argb = Colour_ToARGB(colour, alpha);
    const Bytes4 draw{static_cast<int32_t>(argb & 0xFF), static_cast<int32_t>((argb >> 8) & 0xFF),
                      static_cast<int32_t>((argb >> 16) & 0xFF), static_cast<int32_t>(argb >> 24)};
    // Read from the unconverted colour, which has red in its lowest byte, unlike the converted
    // value above. Alpha is zero, so the outer ring's alpha is just the placement's alpha
    // addition, clamped.
    const Bytes4 fringe{static_cast<int32_t>((colour >> 16) & 0xFF), static_cast<int32_t>((colour >> 8) & 0xFF),
                        static_cast<int32_t>(colour & 0xFF), 0};
    Matrix4 world, gradient;
    Vector_WorldMatrix(xOrigin, yOrigin, x, y, xscale, yscale, angle, &world);
    Matrix_SetIdentity(&gradient);
    // Maps the gradient square from -16384 to 16384 onto 0 to 1: 16384 / 32768 + 0.5 = 1, and the
    // centre lands on 0.5.
    gradient.m[0][0] = gradient.m[1][1] = 1.0f / 32768.0f;
    gradient.m[3][0] = gradient.m[3][1] = 0.5f;

    ShapeDrawer drawer(data, &stats);
    const bool antialias = Window_SwfAntialias();
    // The clips in force at this point. The stencil reference equals their number, so the equality
    // test passes only where each of them has added one, provided the stencil starts at zero.
    std::vector<const VectorPlacement*> clips;
    clips.reserve(current.placements.size());
    for (const VectorPlacement& p : current.placements) {
        // Closes clips that end below this placement, before it is drawn. A clip depth of 5 still
        // covers a placement at depth 5 and is closed ahead of one at depth 6. The search restarts
        // after each removal because several may end together.
        while (!clips.empty()) {
            auto expired = std::find_if(clips.begin(), clips.end(),
                                        [&](const VectorPlacement* c) { return c->clipDepth < p.depth; });
            if (expired == clips.end()) break;
            const VectorPlacement* clip = *expired;
            clips.erase(expired);
            // Drawing the same shape again with a decrement takes back what opening the clip
            // added, whatever other clips overlap it.
            StencilPass(kCmpAlways, kStencilDecr, false, colourMask, depthWrite);
            drawer.Draw(*clip, world, gradient, draw, fringe, false);
            // With two clips open and one closed the reference falls from 2 to 1, the value now
            // left inside the remaining clip.
            cache.SetRenderState(ERS_STENCILREF, static_cast<uint32_t>(clips.size()));
            StencilPass(kCmpEqual, kStencilKeep, true, colourMask, depthWrite);
        }
        const bool isClip = p.clipDepth >= 1;
        if (isClip) {
            // Added to the list before it is drawn, so the stencil stays enabled below and the
            // reference set afterwards already counts it. A clip is drawn into the stencil whole,
            // not limited by the clips already open.
            clips.push_back(&p);
            cache.SetRenderState(ERS_STENCILENABLE, 1);
            StencilPass(kCmpAlways, kStencilIncr, false, colourMask, depthWrite);
        }
        if (clips.empty()) cache.SetRenderState(ERS_STENCILENABLE, 0);
        // Clips go without fringes: the stencil has no partial coverage, and the closing pass,
        // which also omits them, must touch the same pixels as this one.
        drawer.Draw(p, world, gradient, draw, fringe, !isClip && antialias);
        if (isClip) {
            cache.SetRenderState(ERS_STENCILREF, static_cast<uint32_t>(clips.size()));
            StencilPass(kCmpEqual, kStencilKeep, true, colourMask, depthWrite);
        }
    }
    // Clips still open after the last placement are undone too, so their counts do not stay in the
    // stencil for later drawing. The order does not matter, as each pass only subtracts its own
    // shape.
    for (const VectorPlacement* clip : clips) {
        StencilPass(kCmpAlways, kStencilDecr, false, colourMask, depthWrite);
        drawer.Draw(*clip, world, gradient, draw, fringe, false);
    }

    // The rest of the renderer gets back the states this function changed, including the
    // addressing modes set by textured fills.
    cache.SetSamplerState(0, ESK_ADDRESSU, savedU);
    cache.SetSamplerState(0, ESK_ADDRESSV, savedV);
    cache.SetRenderState(ERS_STENCILREF, savedRef);
    cache.SetRenderState(ERS_STENCILENABLE, savedEnable);
    cache.SetRenderState(ERS_STENCILFUNC, savedFunc);
    cache.SetRenderState(ERS_STENCILPASS, savedPass);
    cache.SetRenderState(ERS_COLORWRITEENABLE, colourMask);
    cache.SetRenderState(ERS_ZWRITEENABLE, depthWrite);
    return stats;
}
