// Collision masks and the precise collision tests of sprites.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/profiler.h"
#include "resources/sprite.h"

namespace {

// Pi rounded to the nearest float and then written as a double. Changing it to full precision
// could shift rotated lookups at pixel borders.
constexpr double kPi = 3.1415927410125732;

// The room-to-mask mapping of one instance.
struct Mapping {
    // The instance's position, the scales, the sprite's origin, and the sine and cosine of the
    // negated angle. Together they take a room point back to a mask pixel.
    int32_t ix, iy;
    float xscale, yscale;
    float xo, yo;
    float s, c;
};

Mapping MakeMapping(const CSprite& sprite, int32_t ix, int32_t iy, float xscale, float yscale, float angle) {
    Mapping m{ix,    iy,  xscale, yscale, static_cast<float>(sprite.m_xOrigin), static_cast<float>(sprite.m_yOrigin),
              -0.0f, 1.0f};
    // Most instances are unrotated: sin(-0) and cos(-0) need no call.
    if (angle != 0.0f) {
        // The angle is negated because room y runs downwards. At 90 degrees s is -1 and c is 0, so
        // a point 10 above the instance (dx 0, dy -10) maps to ru = 10, rv = 0: the sprite's right
        // side points up.
        const float a = static_cast<float>(-static_cast<double>(angle) * kPi / 180.0);
        m.s = std::sin(a);
        m.c = std::cos(a);
    }
    return m;
}

// A float made an integer only when it fits; NaN and huge values land
// outside every mask.
int32_t ToPixel(float value) {
    // Converting a float outside the int32 range is undefined, so it is caught first. The test is
    // written as a negated "inside" because comparisons with NaN are false, which sends NaN the
    // same way. INT32_MIN is negative, so later bounds checks reject it.
    if (!(value > -2147483520.0f && value < 2147483520.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The subtraction is done in double and narrowed afterwards. Far from the room's origin a float
// cannot hold every integer: 16777217 - 16777216 gives 1 here but would give 0 in float.
float Offset(double p, int32_t i) {
    return static_cast<float>(p - static_cast<double>(i));
}

// The rotated form, floored (single-sprite tests).
void MapRotated(const Mapping& m, float dx, float dy, int32_t* u, int32_t* v) {
    // Rotation is undone first, then the scale, and the origin is added last. With no rotation,
    // scale 2, origin 8 and dx 5 this gives 2.5 + 8 = 10.5, pixel 10. Flooring keeps -0.5 at -1,
    // outside the mask, instead of pulling it to pixel 0. A zero scale yields infinity or NaN,
    // which ToPixel turns into an outside value.
    const float ru = dy * m.s + dx * m.c;
    const float rv = dy * m.c - dx * m.s;
    *u = ToPixel(std::floor(static_cast<float>(static_cast<double>(ru) / m.xscale) + m.xo));
    *v = ToPixel(std::floor(static_cast<float>(static_cast<double>(rv) / m.yscale) + m.yo));
}

// Whether the rectangle and instance box share any point; the scanned area.
bool Intersect(const InstanceBBox& a, const InstanceBBox& b, InstanceBBox* out) {
    // Edges are inclusive, so boxes 0..15 and 15..30 share column 15. The output is written even
    // when the answer is false and is then not a usable area.
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left <= out->right && out->top <= out->bottom;
}

// Inside the ellipse inscribed in the rectangle; a zero radius admits only
// the centre line instead of dividing by zero.
bool InEllipse(float x, float y, float cx, float cy, float rx, float ry) {
    auto term = [](float offset, float radius) {
        // With a zero radius, any offset from the centre returns 2, which alone exceeds the limit
        // of 1; an offset of 0 adds nothing and leaves the decision to the other axis.
        if (radius == 0.0f) return offset == 0.0f ? 0.0f : 2.0f;
        const float ratio = offset / radius;
        return ratio * ratio;
    };
    return term(x - cx, rx) + term(y - cy, ry) <= 1.0f;
}

// One frame's mask resolved once per test; without masks the frame
// rectangle is solid.
struct MaskView {
    const uint8_t* bytes;
    int64_t count;
    int32_t width, height;

    MaskView(const CSprite& sprite, int32_t frame) : width(sprite.m_width), height(sprite.m_height) {
        // The lookup and frame wrapping are done once here, so that Solid can be called per pixel
        // cheaply. The view borrows the mask's bytes and must not outlive them.
        const CollisionMask* mask = sprite.MaskOfFrame(frame);
        bytes = mask != nullptr ? mask->bytes : nullptr;
        count = mask != nullptr ? mask->byteCount : 0;
    }
    bool Solid(int32_t u, int32_t v) const {
        if (u < 0 || v < 0 || u >= width || v >= height) return false;
        if (bytes == nullptr) return true;
        // The index is computed in 64 bits and checked against the byte count too, since a mask
        // may hold fewer bytes than width times height. This is the same rule as in MaskPixel.
        const int64_t at = static_cast<int64_t>(v) * width + u;
        return at < count && bytes[at] == 1;
    }
};

}  // namespace

// ---- Masks ----

const CollisionMask* CSprite::MaskOfFrame(int32_t frame) const {
    // Null means "no masks", which MaskPixel and MaskView read as a solid frame. The count check
    // also protects WrapFrame, which needs a count above 0. With four masks, frame -1 wraps to 3;
    // with one mask, every frame shares it.
    if (!m_masksBuilt || m_maskCount <= 0 || m_masks == nullptr) return nullptr;
    return &m_masks[WrapFrame(frame, m_maskCount)];
}

bool CSprite::MaskPixel(int32_t frame, int32_t u, int32_t v) const {
    if (u < 0 || v < 0 || u >= m_width || v >= m_height) return false;
    const CollisionMask* mask = MaskOfFrame(frame);
    if (mask == nullptr) return true;
    const int64_t at = static_cast<int64_t>(v) * m_width + u;
    return at < mask->byteCount && mask->bytes[at] == 1;
}

void CSprite::FreeMasks() {
    // Calling this again is harmless: after the first call both conditions hold and it returns at
    // once.
    if (!m_masksBuilt && m_masks == nullptr) return;
    // The byte arrays belong to the sprite and must go before the array that points to them, while
    // m_maskCount is still valid.
    for (int32_t i = 0; i < m_maskCount; ++i)
        delete[] m_masks[i].bytes;
    delete[] m_masks;
    m_masks = nullptr;
    m_maskCount = 0;
    m_masksBuilt = false;
}

void CSprite::CreateMasks() {
    // The old masks go before the checks, so a sprite that fails one of them ends up without
    // masks. The point, rectangle, ellipse and line tests then answer true, and CollideSprite
    // treats the frame as solid.
    FreeMasks();
    if (m_kind != SPRITE_KIND_BITMAP || !m_precise || !m_transparent || m_frameCount <= 0) return;
    if (FramesAreImageEntries() || m_bitmapCount == 0 || m_width <= 0 || m_height <= 0) return;
    const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    m_masks = new CollisionMask[static_cast<size_t>(m_frameCount)];
    m_maskCount = m_frameCount;
    for (int32_t f = 0; f < m_frameCount; ++f) {
        CollisionMask& mask = m_masks[f];
        mask.byteCount = static_cast<int32_t>(pixels);
        // The bytes start at zero, so a frame without a bitmap, or the area beyond a smaller
        // bitmap, is empty and never collides.
        mask.bytes = new uint8_t[pixels]();
        if (f >= m_bitmapCount) continue;
        const SpriteBitmap& bitmap = *m_bitmaps[f];
        // Rows and columns are limited to the smaller of bitmap and sprite, so neither the pixels
        // nor the mask are overrun.
        const int32_t w = std::min(bitmap.width, m_width), h = std::min(bitmap.height, m_height);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                mask.bytes[static_cast<size_t>(y) * m_width + x] = (bitmap.At(x, y) & 0xFF000000u) != 0 ? 1 : 0;
        }
    }
    m_masksPerFrame = true;
    m_masksBuilt = true;
}

void CSprite::BuildMask(const CollisionMask* merge, CollisionMask* mask, const SpriteBitmap* bitmap,
                        int32_t /*bboxMode*/, int32_t maskKind, uint32_t tolerance) {
    if (mask == nullptr || mask->bytes == nullptr) return;
    const size_t count = static_cast<size_t>(mask->byteCount);
    // The mask is cleared first because the cases below may write only part of it, or nothing at
    // all.
    memset(mask->bytes, 0, count);
    // Writes outside the frame or the mask are dropped here, so the shape loops can run over the
    // bounding box without checks of their own.
    auto set = [&](int32_t x, int32_t y, bool solid) {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x);
        if (at < count) mask->bytes[at] = solid ? 1 : 0;
    };
    switch (maskKind) {
        case SPRITE_MASK_PRECISE:
            if (bitmap != nullptr) {
                const int32_t w = std::min(bitmap->width, m_width), h = std::min(bitmap->height, m_height);
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x)
                        set(x, y, (bitmap->At(x, y) & 0xFF000000u) > tolerance);
                }
            }
            break;
        case SPRITE_MASK_RECTANGLE:
            for (int32_t y = m_bboxTop; y <= m_bboxBottom; ++y) {
                for (int32_t x = m_bboxLeft; x <= m_bboxRight; ++x)
                    set(x, y, true);
            }
            break;
        case SPRITE_MASK_ELLIPSE:
        case SPRITE_MASK_DIAMOND: {
            // The shape is inscribed in the bounding box. For columns 0 to 16, cx is 8 and rx is
            // 8.5; the extra half pixel brings columns 0 and 16 to about 0.94 on the centre row,
            // so they count as inside. Without it they would reach exactly 1 and fail the strict
            // comparison.
            const float cx = static_cast<float>((m_bboxLeft + m_bboxRight) / 2);
            const float rx = cx - static_cast<float>(m_bboxLeft) + 0.5f;
            const float cy = static_cast<float>((m_bboxTop + m_bboxBottom) / 2);
            const float ry = cy - static_cast<float>(m_bboxTop) + 0.5f;
            // An inverted box gives a radius that is not positive: left 20 and right 10 make rx
            // -4.5. No shape is drawn then, though the merge below still applies.
            if (!(rx > 0.0f) || !(ry > 0.0f)) break;
            for (int32_t y = m_bboxTop; y <= m_bboxBottom; ++y) {
                for (int32_t x = m_bboxLeft; x <= m_bboxRight; ++x) {
                    const float ex = (static_cast<float>(x) - cx) / rx;
                    const float ey = (static_cast<float>(y) - cy) / ry;
                    const bool inside = maskKind == SPRITE_MASK_ELLIPSE ? ex * ex + ey * ey < 1.0f
                                                                        : std::fabs(ex) + std::fabs(ey) < 1.0f;
                    set(x, y, inside);
                }
            }
            break;
        }
        default:
            break;
    }
    if (merge != nullptr && merge->bytes != nullptr) {
        // Merging only adds solid pixels and never clears one. It covers just the bytes both masks
        // have.
        const size_t shared = std::min(count, static_cast<size_t>(merge->byteCount));
        for (size_t i = 0; i < shared; ++i) {
            if (merge->bytes[i] != 0) mask->bytes[i] = 1;
        }
    }
}

void CSprite::CreateCollisionMask(bool separate, int32_t bboxMode, const InstanceBBox& rect, int32_t maskKind,
                                  uint32_t tolerance) {
    // For other kinds the existing masks are left alone, since this returns before FreeMasks.
    if (m_kind != SPRITE_KIND_BITMAP) return;
    FreeMasks();
    if (FramesAreImageEntries() || m_bitmapCount == 0 || m_frameCount <= 0) return;
    // Besides avoiding empty masks, this keeps the upper limit of the clamps below from falling
    // under 0, which std::clamp does not allow.
    if (m_width <= 0 || m_height <= 0) return;

    // The box is kept inside the frame so that no mask byte is written
    // outside its mask.
    if (bboxMode == 0 || bboxMode == 1) {
        // The box has to be settled before BuildMask runs, because the rectangle, ellipse and
        // diamond shapes are taken from these fields. Modes 0 and 1 use the whole frame.
        m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = m_width - 1, m_bboxBottom = m_height - 1;
    } else if (bboxMode == 2) {
        // Mode 2 takes the caller's rectangle, cut to the frame: on a sprite 32 wide, a right edge
        // of 40 becomes 31. Any other mode keeps the box as it stands.
        m_bboxLeft = std::clamp(rect.left, 0, m_width - 1);
        m_bboxRight = std::clamp(rect.right, 0, m_width - 1);
        m_bboxTop = std::clamp(rect.top, 0, m_height - 1);
        m_bboxBottom = std::clamp(rect.bottom, 0, m_height - 1);
    }
    BoxChanged();

    const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    m_maskCount = m_frameCount;
    m_masks = new CollisionMask[static_cast<size_t>(m_maskCount)];
    for (int32_t i = 0; i < m_maskCount; ++i) {
        m_masks[i].byteCount = static_cast<int32_t>(pixels);
        m_masks[i].bytes = new uint8_t[pixels]();
    }
    for (int32_t i = 0; i < m_maskCount; ++i) {
        // A frame without a bitmap passes null, which gives an empty precise mask, while the
        // geometric shapes are still drawn from the box.
        const SpriteBitmap* bitmap = i < m_bitmapCount ? m_bitmaps[i] : nullptr;
        // Unless the masks are separate, mask 0 is added to every later one, so it has to be built
        // first. Mask 0 itself receives nothing from the others.
        const CollisionMask* merge = (separate || i == 0) ? nullptr : &m_masks[0];
        BuildMask(merge, &m_masks[i], bitmap, bboxMode, maskKind, tolerance);
    }
    m_masksPerFrame = true;
    m_masksBuilt = true;
}

void CSprite::SetPrecise(bool precise) {
    if (precise == m_precise) return;
    // The field must be set before the rebuild, because CreateMasks reads it. Switching precision
    // off on a bitmap sprite thus frees the masks and makes no new ones.
    m_precise = precise;
    if (m_kind == SPRITE_KIND_BITMAP) CreateMasks();
    if (m_kind == SPRITE_KIND_VECTOR) SetMasksFromRuns();
}

// ---- Precise tests ----

bool CSprite::CollidePoint(int32_t frame, const InstanceBBox& /*bbox*/, int32_t ix, int32_t iy, float xscale,
                           float yscale, float angle, int32_t px, int32_t py) const {
    // Without masks the sprite counts as solid and the answer is yes. The box argument is not
    // consulted here, so whether the point lies in it is for the caller to decide.
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    const float dx = Offset(px, ix), dy = Offset(py, iy);
    int32_t u, v;
    // Angles this close to zero skip the rotation. Dividing by a negative scale mirrors the
    // sprite: with xscale -1, origin 16 and dx 5 the column is -5 + 16 = 11.
    if (std::fabs(angle) < 0.0001f) {
        u = ToPixel(std::floor(static_cast<float>(static_cast<double>(dx) / xscale) + static_cast<float>(m_xOrigin)));
        v = ToPixel(std::floor(static_cast<float>(static_cast<double>(dy) / yscale) + static_cast<float>(m_yOrigin)));
    } else {
        MapRotated(MakeMapping(*this, ix, iy, xscale, yscale, angle), dx, dy, &u, &v);
    }
    return MaskPixel(frame, u, v);
}

namespace {

// Scans the area column by column; `inside` filters points before mapping.
template <typename Inside>
bool ScanArea(const CSprite& sprite, int32_t frame, const InstanceBBox& area, int32_t ix, int32_t iy, float xscale,
              float yscale, float angle, Inside inside) {
    // Unscaled, unrotated sprites are mapped with whole numbers alone, which is quicker and free
    // of rounding.
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const Mapping m = MakeMapping(sprite, ix, iy, xscale, yscale, angle);
    const MaskView mask(sprite, frame);
    // The counters are 64 bits wide so that an edge at INT32_MAX still ends the loop; a 32-bit
    // counter would overflow on the last step.
    for (int64_t x = area.left; x <= area.right; ++x) {
        for (int64_t y = area.top; y <= area.bottom; ++y) {
            // The filter works in room coordinates and saves the mapping for points outside the
            // shape.
            if (!inside(x, y)) continue;
            int32_t u, v;
            if (plain) {
                const int64_t pu = sprite.m_xOrigin + x - ix, pv = sprite.m_yOrigin + y - iy;
                if (pu < 0 || pv < 0 || pu >= sprite.m_width || pv >= sprite.m_height) continue;
                u = static_cast<int32_t>(pu), v = static_cast<int32_t>(pv);
            } else {
                MapRotated(m, Offset(static_cast<double>(x), ix), Offset(static_cast<double>(y), iy), &u, &v);
            }
            // One solid pixel settles the test, so the scan stops at the first.
            if (mask.Solid(u, v)) return true;
        }
    }
    return false;
}

}  // namespace

bool CSprite::CollideRect(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                          float angle, const InstanceBBox& rect) const {
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    InstanceBBox area;
    // Limiting the scan to the overlap keeps its cost down to the pixels that both the instance's
    // box and the rectangle cover.
    if (!Intersect(bbox, rect, &area)) return false;
    return ScanArea(*this, frame, area, ix, iy, xscale, yscale, angle, [](int64_t, int64_t) { return true; });
}

bool CSprite::CollideEllipse(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale,
                             float yscale, float angle, const InstanceBBox& rect) const {
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    InstanceBBox area;
    if (!Intersect(bbox, rect, &area)) return false;
    // The ellipse comes from the whole rectangle, not from the overlap, which only limits the
    // scan. The sums are 64-bit so that large coordinates cannot overflow. Columns 0 to 10 give
    // centre 5 and radius 5.
    const int64_t l = rect.left, r = rect.right, t = rect.top, b = rect.bottom;
    const float cx = static_cast<float>((l + r) / 2), rx = static_cast<float>((r - l) / 2);
    const float cy = static_cast<float>((t + b) / 2), ry = static_cast<float>((b - t) / 2);
    return ScanArea(*this, frame, area, ix, iy, xscale, yscale, angle, [=](int64_t x, int64_t y) {
        return InEllipse(static_cast<float>(x), static_cast<float>(y), cx, cy, rx, ry);
    });
}

bool CSprite::CollideLine(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                          float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    // Level and upright lines become rectangles one pixel thick. This also takes the case of two
    // equal end points, where the slope below would divide by zero.
    if (x1 == x2 || y1 == y2) {
        const InstanceBBox rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return CollideRect(frame, bbox, ix, iy, xscale, yscale, angle, rect);
    }
    const Mapping m = MakeMapping(*this, ix, iy, xscale, yscale, angle);
    auto test = [&](double px, double py) {
        int32_t u, v;
        MapRotated(m, Offset(px, ix), Offset(py, iy), &u, &v);
        return MaskPixel(frame, u, v);
    };
    // The line is stepped along its longer axis so that it has no gaps. From (0,0) to (4,10), y
    // advances by 1 and x by 0.4, so row 5 tests x 2. Lines at 45 degrees take the horizontal
    // branch.
    const int64_t adx = std::abs(static_cast<int64_t>(x2) - x1), ady = std::abs(static_cast<int64_t>(y2) - y1);
    if (adx < ady) {
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        const double slope = (static_cast<double>(x2) - x1) / (static_cast<double>(y2) - y1);
        // The ends are ordered by now, so the loop can be clipped to the box with max and min.
        // Only the stepped axis is clipped; on the other one, MaskPixel rejects points outside the
        // frame.
        for (int64_t y = std::max(bbox.top, y1); y <= std::min(bbox.bottom, y2); ++y) {
            if (test(x1 + static_cast<double>(y - y1) * slope, static_cast<double>(y))) return true;
        }
        return false;
    }
    // Both coordinates are swapped together, so the line stays the same and is merely walked from
    // left to right.
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    const double slope = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
    for (int64_t x = std::max(bbox.left, x1); x <= std::min(bbox.right, x2); ++x) {
        if (test(static_cast<double>(x), y1 + static_cast<double>(x - x1) * slope)) return true;
    }
    return false;
}

bool CSprite::CollideSprite(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                            float angle, const CSprite* other, int32_t otherFrame, const InstanceBBox& otherBBox,
                            int32_t otherIx, int32_t otherIy, float otherXscale, float otherYscale,
                            float otherAngle) const {
    ProfilerScope marker(kProfileEngine, kProfilePreciseCollision);
    if (other == nullptr || m_frameCount <= 0 || other->m_frameCount <= 0) return false;
    // Frames are wrapped by the number of masks, not of frames, since it is a mask that gets
    // looked up.
    if (m_maskCount > 0) frame = WrapFrame(frame, m_maskCount);
    if (other->m_maskCount > 0) otherFrame = WrapFrame(otherFrame, other->m_maskCount);
    // The reciprocals are taken once so that the pixel loop multiplies instead of dividing. A zero
    // scale gives infinity, and ToPixel then puts the mapped points outside the mask.
    const float rx1 = 1.0f / xscale, ry1 = 1.0f / yscale;
    const float rx2 = 1.0f / otherXscale, ry2 = 1.0f / otherYscale;
    InstanceBBox area;
    // There is no early yes for missing masks, unlike in the single-sprite tests: MaskView then
    // treats the frame as a solid rectangle, which can still be missed when it is rotated.
    if (!Intersect(bbox, otherBBox, &area)) return false;

    const bool unrotated = angle == 0.0f && otherAngle == 0.0f;
    // Both sprites must be untransformed for the whole-number path. With origin 8 and an instance
    // at 100, room column 105 is pixel 13.
    const bool plain = unrotated && rx1 == 1.0f && ry1 == 1.0f && rx2 == 1.0f && ry2 == 1.0f;
    const Mapping m1 = MakeMapping(*this, ix, iy, xscale, yscale, angle);
    const Mapping m2 = MakeMapping(*other, otherIx, otherIy, otherXscale, otherYscale, otherAngle);
    auto map = [&](const CSprite& s, const Mapping& m, float rx, float ry, int64_t x, int64_t y, int32_t* u,
                   int32_t* v) {
        if (plain) {
            const int64_t pu = s.m_xOrigin + x - m.ix, pv = s.m_yOrigin + y - m.iy;
            *u = pu >= INT32_MIN && pu <= INT32_MAX ? static_cast<int32_t>(pu) : INT32_MIN;
            *v = pv >= INT32_MIN && pv <= INT32_MAX ? static_cast<int32_t>(pv) : INT32_MIN;
            return;
        }
        // These paths hand ToPixel an unfloored value, which is cut towards zero: -0.5 becomes
        // pixel 0 here, where MapRotated gives -1. Results at the left and top edges can therefore
        // differ from the single-sprite tests.
        const float dx = Offset(static_cast<double>(x), m.ix), dy = Offset(static_cast<double>(y), m.iy);
        if (unrotated) {
            *u = ToPixel(dx * rx + m.xo);
            *v = ToPixel(dy * ry + m.yo);
        } else {
            *u = ToPixel((dy * m.s + dx * m.c) * rx + m.xo);
            *v = ToPixel((dy * m.c - dx * m.s) * ry + m.yo);
        }
    };
    const MaskView first(*this, frame), second(*other, otherFrame);
    for (int64_t x = area.left; x <= area.right; ++x) {
        for (int64_t y = area.top; y <= area.bottom; ++y) {
            int32_t u, v;
            map(*this, m1, rx1, ry1, x, y, &u, &v);
            // The second sprite is mapped only where the first is solid, which spares that work
            // over empty pixels.
            if (!first.Solid(u, v)) continue;
            map(*other, m2, rx2, ry2, x, y, &u, &v);
            if (second.Solid(u, v)) return true;
        }
    }
    return false;
}
