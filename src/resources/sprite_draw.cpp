// Drawing sprite frames: frame wrapping, culling by the sprite's radius and
// the hand-over to the installed sprite graphics.
#include <algorithm>
#include <cmath>

#include "core/console.h"
#include "core/profiler.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics.h"

namespace {

// Pi rounded to single precision and held in a double, so Radians(180) gives exactly this value
// once cast back to float.
constexpr double kPi = 3.1415927410125732;

ISpriteGraphics g_noGraphics;
// Starts at the do-nothing default, so sprite code can call through it without a null test before
// any device is installed.
ISpriteGraphics* g_graphics = &g_noGraphics;

float Radians(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * kPi / 180.0);
}

// Wholly outside the culling rectangle by more than the radii.
bool Culled(ISpriteGraphics* graphics, double x, double y, double rx, double ry) {
    // An edge that just touches still draws, because the comparisons are strict. With rect.left 0
    // and rx 16, a sprite at x = -16 gives 16 < 16 and is kept, while x = -20 gives 16 < 20 and is
    // culled. The arithmetic runs in double, so the default rectangle's huge edges cannot
    // overflow.
    const SpriteCullRect rect = graphics->CullRect();
    return ry < rect.top - y || ry < y - rect.bottom || rx < rect.left - x || rx < x - rect.right;
}

}  // namespace

ISpriteGraphics* SpriteGraphics() {
    return g_graphics;
}

// Only the pointer is stored and nothing here deletes it, so the caller keeps ownership and the
// object must stay alive until another one is installed.
void SpriteGraphics_Install(ISpriteGraphics* graphics) {
    g_graphics = graphics != nullptr ? graphics : &g_noGraphics;
}

// Prefers the texture-page entry and falls back to the frame's own texture slot, with -1 when
// there is neither. The entry array is indexed without a range check, so callers wrap the frame
// first; only the texture lookup is compared against its count.
SpriteFrameRef CSprite::Frame(int32_t frame) const {
    if (m_frameEntries != nullptr && m_frameEntries[frame] != nullptr) return {m_frameEntries[frame], -1};
    return {nullptr, frame < m_textureCount ? m_textures[frame] : -1};
}

// Reached whenever the graphics answers false, which the default implementation does for every
// draw. The name may be null, and passing null to %s would be undefined, so an empty string
// replaces it.
void CSprite::ReportDrawFailure() const {
    DebugConsole->Output("Error attempting to draw sprite %s\n", m_name != nullptr ? m_name : "");
}

// Vector shapes and skeletons are drawn by their own layers.

void CSprite::Draw(int32_t frame, float x, float y) const {
    ProfilerScope marker(kProfileEngine, kProfileSpriteDrawSimple);
    // An empty sprite leaves before WrapFrame, since it has no valid index to wrap to.
    if (m_frameCount <= 0) return;
    frame = WrapFrame(frame, m_frameCount);
    ISpriteGraphics* graphics = SpriteGraphics();
    // The flags are tested before Culled on purpose: CullRect may have to recompute the rectangle,
    // and that is avoided when culling does not apply. Skeletons skip the test and go to
    // DrawForInstance wherever they are.
    if (m_kind != SPRITE_KIND_SKELETON && !graphics->SurfaceTarget() && !graphics->OrthoFlag() &&
        Culled(graphics, x, y, m_cullRadius, m_cullRadius))
        return;
    if (m_kind == SPRITE_KIND_VECTOR) DrawVector(frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
    // This call has no alpha argument, so the skeleton is given the current draw alpha; DrawExt
    // passes its caller's alpha instead.
    if (CSkeletonSprite* skeleton = Skeleton())
        skeleton->DrawForInstance(frame, x, y, 1, 1, 0, 0xFFFFFF, graphics->DrawAlpha());
    if (m_kind != SPRITE_KIND_BITMAP) return;
    // Without scale or rotation the origin can simply be subtracted: x = 100 with an x origin of
    // 16 puts the left edge at 84.
    const float left = x - static_cast<float>(m_xOrigin), top = y - static_cast<float>(m_yOrigin);
    if (!graphics->Draw(Frame(frame), left, top)) ReportDrawFailure();
}

void CSprite::DrawExt(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) const {
    ProfilerScope marker(kProfileEngine, kProfileSpriteDraw);
    if (m_frameCount <= 0) return;
    frame = WrapFrame(frame, m_frameCount);
    ISpriteGraphics* graphics = SpriteGraphics();
    if (m_kind != SPRITE_KIND_SKELETON && !graphics->Mode3D() && !graphics->OrthoFlag()) {
        const float r = static_cast<float>(m_cullRadius);
        // The larger scaled radius serves both axes, because rotation can turn the long side of
        // the sprite towards either one. With r = 10, xscale = -2 and yscale = 0.5 it is 20; fabs
        // keeps mirrored sprites from getting a negative radius.
        const float radius = std::max(std::fabs(r * xscale), std::fabs(r * yscale));
        if (Culled(graphics, x, y, radius, radius)) return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) DrawVector(frame, x, y, xscale, yscale, angle, colour, alpha);
    if (CSkeletonSprite* skeleton = Skeleton())
        skeleton->DrawForInstance(frame, x, y, xscale, yscale, angle, colour, alpha);
    if (m_kind != SPRITE_KIND_BITMAP) return;
    // The origin travels separately from the position here, since scale and angle also have to
    // take it into account. Only this bitmap path converts the angle; the vector and skeleton
    // calls above receive it in degrees.
    if (!graphics->DrawExt(Frame(frame), static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, xscale,
                           yscale, Radians(angle), colour, alpha))
        ReportDrawFailure();
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) const {
    if (m_frameCount <= 0 || m_kind != SPRITE_KIND_BITMAP || m_frameEntries == nullptr) return;
    frame = WrapFrame(frame, m_frameCount);
    // Free-corner drawing works only from a texture-page entry. A frame that has just a texture
    // slot is skipped silently, without a failure report, and this test keeps a null entry from
    // reaching the graphics' DrawPos.
    if (m_frameEntries[frame] == nullptr) return;
    const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    if (!SpriteGraphics()->DrawPos(Frame(frame), corners, colour, alpha)) ReportDrawFailure();
}

void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) const {
    if (m_frameCount <= 0 || m_kind != SPRITE_KIND_BITMAP) return;
    frame = WrapFrame(frame, m_frameCount);
    // The origin is not applied, so x and y go through as given, and the angle is fixed at 0. No
    // culling by radius happens on this path.
    if (!SpriteGraphics()->DrawPart(Frame(frame), left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha))
        ReportDrawFailure();
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) const {
    if (m_frameCount <= 0) return;
    frame = WrapFrame(frame, m_frameCount);
    ISpriteGraphics* graphics = SpriteGraphics();
    if (m_kind != SPRITE_KIND_SKELETON && !graphics->SurfaceTarget() && !graphics->OrthoFlag()) {
        const float r = static_cast<float>(m_cullRadius);
        if (Culled(graphics, x, y, std::fabs(r * xscale), std::fabs(r * yscale))) return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    // Gathered into an array because the interface takes a reference to exactly four colours;
    // their order is kept as c1 to c4.
    const uint32_t colours[4] = {c1, c2, c3, c4};
    if (!graphics->DrawGeneral(Frame(frame), left, top, width, height, x, y, xscale, yscale, Radians(angle), colours,
                               alpha))
        ReportDrawFailure();
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour,
                            float alpha) const {
    if (m_frameCount <= 0) return;
    // Rejecting a sprite size of zero here is what makes the two divisions below valid.
    if (width <= 0.0f || height <= 0.0f || m_width <= 0 || m_height <= 0) return;
    if (m_kind != SPRITE_KIND_BITMAP) return;
    frame = WrapFrame(frame, m_frameCount);
    // The requested size becomes a scale: a sprite 64 wide stretched to 96 gets 1.5. The origin is
    // passed as 0, so x and y name the top-left corner whatever origin the sprite has.
    const float xscale = static_cast<float>(static_cast<double>(width) / m_width);
    const float yscale = static_cast<float>(static_cast<double>(height) / m_height);
    if (!SpriteGraphics()->DrawExt(Frame(frame), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha))
        ReportDrawFailure();
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, int32_t htiled, int32_t vtiled,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                        float alpha) const {
    if (m_frameCount <= 0) return;
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorTiled(frame, x, y, xscale, yscale, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    frame = WrapFrame(frame, m_frameCount);
    // There is no culling by radius, since the sprite's own position does not tell where its
    // repeated copies land.
    if (!SpriteGraphics()->DrawTiled(Frame(frame), static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y,
                                     xscale, yscale, htiled != 0, vtiled != 0, areaLeft, areaTop, areaWidth, areaHeight,
                                     colour, alpha))
        ReportDrawFailure();
}
