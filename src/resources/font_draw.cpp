// The per-line glyph drawing of CFontTL.
#include <cmath>

#include "graphics/colour_convert.h"
#include "resources/font.h"
#include "resources/font_render.h"

namespace {

// The corner ids in the lowest bits of red (bit 16) and blue (bit 0).
uint32_t WithCornerId(uint32_t colour, int corner) {
    // Indexed by TextCorner, so the top right gets the blue bit and the bottom left gets both. The
    // two bits are cleared first: 0xFFFFFFFF at the top left becomes 0xFFFEFFFE, a change of one
    // step at most in red and blue.
    static const uint32_t kBits[4] = {0x00000000u, 0x00000001u, 0x00010000u, 0x00010001u};
    return (colour & ~0x00010001u) | kBits[corner];
}

// The gradient of one line: c1 to c2 along the top edge and c4 to c3 along the bottom, spread over
// total, the sum of the shifts. The caller must add each drawn shift to run, so that a glyph's
// right edge and its neighbour's left edge get the same fraction.
struct LineColours {
    uint32_t c1, c2, c3, c4;
    float alpha;
    int32_t total;
    int32_t run = 0;
    // The four vertex colours of a glyph of this shift at the running total.
    void Glyph(int32_t shift, uint32_t* out) const {
        // With a total of 40, a run of 10 and a shift of 20, the left corners take fraction 0.25
        // and the right ones 0.75. A total of 0 gives fraction 0 instead of a division by zero.
        float a = total != 0 ? static_cast<float>(run) / static_cast<float>(total) : 0.0f;
        float b = total != 0 ? static_cast<float>(run + shift) / static_cast<float>(total) : 0.0f;
        out[CORNER_TOP_LEFT] = Colour_Merge(c1, c2, a);
        out[CORNER_TOP_RIGHT] = Colour_Merge(c1, c2, b);
        out[CORNER_BOTTOM_RIGHT] = Colour_Merge(c4, c3, b);
        out[CORNER_BOTTOM_LEFT] = Colour_Merge(c4, c3, a);
    }
};

const FontSpriteHooks& Sprites() {
    return Font_SpriteHooks();
}

// Asked for each line of a sprite font, because the font keeps only the sprite's number. A missing
// exists hook counts as no sprite, and the line is not drawn.
bool SpriteStillExists(int32_t sprite) {
    const FontSpriteHooks& s = Sprites();
    return s.exists != nullptr && s.exists(sprite);
}

}  // namespace

// Gathered once per line rather than per glyph. The size stays 1 by 1 when the texture has none,
// so that the divisions in EmitQuad never divide by zero.
CFontTL::QuadTarget CFontTL::LineTarget() const {
    IFontRenderer& r = Font_Renderer();
    QuadTarget target{DrawTexture(), 1.0f, 1.0f, r.Depth(), r.CornerIds()};
    int32_t tw = 1, th = 1;
    if (r.TextureSize(target.texture, &tw, &th) && tw > 0 && th > 0) {
        target.width = static_cast<float>(tw);
        target.height = static_cast<float>(th);
    }
    return target;
}

// Corners and colours both come in TextCorner order, and the colours must already be in device
// order because they are written unconverted. The callers take false as the end of the line.
bool CFontTL::EmitQuad(const QuadTarget& target, const CFontGlyph& g, const float (*corners)[2],
                       const uint32_t* colours) {
    TextVertex* v = Font_Renderer().AllocVertices(target.texture, 6);
    if (v == nullptr) return false;
    float t = m_texelOffset;
    float u0, v0, u1, v1;
    // Glyph positions are relative to the entry's source rectangle, which the texel offset widens
    // on each side. With srcX 100, x 8, width 10 and offset 0.5 on a texture 256 wide, u runs from
    // 107.5/256 to 118.5/256.
    if (m_hasTPage) {
        u0 = (static_cast<float>(m_tpage.srcX + g.x) - t) / target.width;
        v0 = (static_cast<float>(m_tpage.srcY + g.y) - t) / target.height;
        u1 = (static_cast<float>(m_tpage.srcX + g.x + g.width) + t) / target.width;
        v1 = (static_cast<float>(m_tpage.srcY + g.y + g.height) + t) / target.height;
    } else {
        u0 = static_cast<float>(g.x) / target.width;
        v0 = static_cast<float>(g.y) / target.height;
        u1 = static_cast<float>(g.x + g.width) / target.width;
        v1 = static_cast<float>(g.y + g.height) / target.height;
    }
    uint32_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = target.cornerIds ? WithCornerId(colours[i], i) : colours[i];
    float z = target.z;
    const TextVertex tl{corners[0][0], corners[0][1], z, c[0], u0, v0};
    const TextVertex tr{corners[1][0], corners[1][1], z, c[1], u1, v0};
    const TextVertex br{corners[2][0], corners[2][1], z, c[2], u1, v1};
    const TextVertex bl{corners[3][0], corners[3][1], z, c[3], u0, v1};
    // The batch is a triangle list, so the quad becomes two triangles that repeat the top left and
    // bottom right corners.
    v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
    return true;
}

void CFontTL::DrawLine(float x, float y, const uint16_t* text, uint32_t colour, float alpha) {
    if (m_sprite < 0) {
        DrawLineTransformed(x, y, text, m_xscale, m_yscale, 0.0f, colour, alpha);
        return;
    }
    if (!SpriteStillExists(m_sprite)) return;
    const FontSpriteHooks& s = Sprites();
    for (const uint16_t* p = text; *p != 0; ++p) {
        const CFontGlyph* g = GetGlyph(*p);
        if (g == nullptr) continue;
        // A space has no frame drawn but still moves the pen.
        if (g->code != 32 && s.drawExt != nullptr)
            s.drawExt(m_sprite, g->width, x + g->offset * m_xscale, y, m_xscale, m_yscale, 0.0f, colour, alpha);
        x += g->shift * m_xscale;
    }
}

// The scales are used as given and replace the font's own, which is why DrawLine passes m_xscale
// and m_yscale in.
void CFontTL::DrawLineTransformed(float x, float y, const uint16_t* text, float sx, float sy, float angle,
                                  uint32_t colour, float alpha) {
    // Only the quads use this converted colour with its packed alpha; the sprite hook takes colour
    // and alpha as they came.
    uint32_t vc = Font_VertexColour(colour, alpha);
    const uint32_t colours[4] = {vc, vc, vc, vc};
    float t = m_texelOffset;
    // Angles under 0.001 degrees count as none: cosine and sine become exactly 1 and 0, and the
    // quads stay aligned with the axes.
    bool straight = std::fabs(angle) < 0.001f;
    float theta = angle * 0.017453292f;
    float c = straight ? 1.0f : std::cos(theta);
    float s = straight ? 0.0f : std::sin(theta);
    if (m_sprite >= 0) {
        if (!SpriteStillExists(m_sprite)) return;
        const FontSpriteHooks& hooks = Sprites();
        for (const uint16_t* p = text; *p != 0; ++p) {
            const CFontGlyph* g = GetGlyph(*p);
            if (g == nullptr) continue;
            if (g->code != 32 && hooks.drawExt != nullptr)
                hooks.drawExt(m_sprite, g->width, x + sx * c * g->offset, y - sx * s * g->offset, sx, sy, angle, colour,
                              alpha);
            // Screen y grows downwards, so a positive angle turns the line upwards: at 90 degrees
            // and scale 1, a shift of 10 takes the pen from y 100 to y 90.
            x += sx * c * g->shift;
            y -= sx * s * g->shift;
        }
        return;
    }
    const QuadTarget target = LineTarget();
    for (const uint16_t* p = text; *p != 0; ++p) {
        const CFontGlyph* g = GetGlyph(*p);
        if (g == nullptr) continue;
        // Negative positions mean a glyph without a cell only when the font has a cache.
        if (g->x < 0 && g->y < 0 && m_cache != nullptr) {
            // No cell could hold it: the pen still moves.
            x += sx * c * g->shift;
            y -= sx * s * g->shift;
            continue;
        }
        float corners[4][2];
        if (straight) {
            float left = x + g->offset * sx;
            // The quad grows by the texel offset on each side: left 50, width 10, scale 2 and
            // offset 0.5 give 49.5 to 70.5.
            float x0 = left - t, y0 = y - t, x1 = left + g->width * sx + t, y1 = y + g->height * sy + t;
            corners[0][0] = x0, corners[0][1] = y0;
            corners[1][0] = x1, corners[1][1] = y0;
            corners[2][0] = x1, corners[2][1] = y1;
            corners[3][0] = x0, corners[3][1] = y1;
        } else {
            float lx = x + sx * c * g->offset, ly = y - sx * s * g->offset;
            float rx = lx + sx * c * g->width, ry = ly - sx * s * g->width;
            // The step from the top edge to the bottom edge, at right angles to the line. At 90
            // degrees and scale 1, a glyph 12 high steps 12 to the right and 0 down.
            float dx = sy * s * g->height, dy = sy * c * g->height;
            corners[0][0] = lx - t, corners[0][1] = ly - t;
            corners[1][0] = rx - t, corners[1][1] = ry - t;
            corners[2][0] = rx + dx + t, corners[2][1] = ry + dy + t;
            corners[3][0] = lx + dx + t, corners[3][1] = ly + dy + t;
        }
        // When the batch gives no room, the rest of the line is dropped and the quads already
        // written stay.
        if (!EmitQuad(target, *g, corners, colours)) return;
        x += sx * c * g->shift;
        y -= sx * s * g->shift;
    }
}

void CFontTL::DrawLineColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             float alpha) {
    DrawLineTransformedColour(x, y, text, m_xscale, m_yscale, 0.0f, c1, c2, c3, c4, alpha);
}

void CFontTL::DrawLineTransformedColour(float x, float y, const uint16_t* text, float sx, float sy, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    // The gradient needs the width of the whole text before the first glyph, so TextWidth goes
    // over the text ahead of the drawing loop.
    LineColours lc{c1, c2, c3, c4, alpha, TextWidth(text)};
    float theta = angle * 0.017453292f;
    float c = std::cos(theta), s = std::sin(theta);
    const FontSpriteHooks& hooks = Sprites();
    if (m_sprite >= 0 && !SpriteStillExists(m_sprite)) return;
    const QuadTarget target = LineTarget();
    for (const uint16_t* p = text; *p != 0; ++p) {
        const CFontGlyph* g = GetGlyph(*p);
        if (g == nullptr) continue;
        uint32_t merged[4];
        lc.Glyph(g->shift, merged);
        float gx = x + sx * c * g->offset, gy = y - sx * s * g->offset;
        if (g->x < 0 && g->y < 0 && m_cache != nullptr) {
            // No cell could hold it.
        } else if (m_sprite >= 0) {
            if (g->code != 32 && hooks.drawGeneral != nullptr) {
                float w = hooks.width != nullptr ? static_cast<float>(hooks.width(m_sprite)) : 0.0f;
                float h = hooks.height != nullptr ? static_cast<float>(hooks.height(m_sprite)) : 0.0f;
                hooks.drawGeneral(m_sprite, g->width, 0, 0, w, h, gx, gy, sx, sy, angle, merged[0], merged[1],
                                  merged[2], merged[3], alpha);
            }
        } else {
            // The glyph's rectangle at (gx, gy), scaled and turned about that point.
            float rx = gx + sx * c * g->width, ry = gy - sx * s * g->width;
            float dx = sy * s * g->height, dy = sy * c * g->height;
            const float corners[4][2] = {{gx, gy}, {rx, ry}, {rx + dx, ry + dy}, {gx + dx, gy + dy}};
            uint32_t vc[4];
            // Converted only after merging, since the merge works on engine colours, which the
            // sprite hook above also receives.
            for (int i = 0; i < 4; ++i)
                vc[i] = Font_VertexColour(merged[i], alpha);
            if (!EmitQuad(target, *g, corners, vc)) return;
        }
        // Unscaled like the sum from TextWidth, so the gradient spans the text at any scale. It
        // also advances for glyphs that were not drawn.
        lc.run += g->shift;
        x += sx * c * g->shift;
        y -= sx * s * g->shift;
    }
}
