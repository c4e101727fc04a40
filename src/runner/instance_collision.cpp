/*
 * Decides whether an instance touches a point, rectangle, ellipse, line or other instance, going
 * from cheap checks to costly ones. A test brings the bounding box up to date, rejects on the
 * deletion mark and the box, and leaves shape work to SpriteQueries() for a precise request on a
 * precise shape. Boxes hold inclusive pixel edges: left 0 and right 9 cover 0 up to, but not
 * including, 10. The tests are not read-only, since SkeletonPrelude can rewrite m_bbox,
 * m_bboxDirty and m_precise.
 */
#include "runner/instance_collision.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/number_conv.h"
#include "core/profiler.h"

namespace {

// The sprite's information when it exists and has frames.
bool MaskWithFrames(int32_t sprite, SpriteInfo* info) {
    return SpriteQueries()->Sprite_GetInfo(sprite, info) && info->frameCount > 0;
}

// One coordinate's share of the ellipse sum; a zero radius admits only the
// centre line.
double EllipseTerm(double offset, int64_t radius) {
    // Any term above 1.0 fails the caller's sum test by itself, so 2.0 means outside; the branch
    // also keeps the division below away from zero.
    if (radius == 0) return offset == 0.0 ? 0.0 : 2.0;
    double ratio = offset / static_cast<double>(radius);
    return ratio * ratio;
}

// Boxes that share one pixel column overlap: right 9 against left 9 gives 9 < 10, while left 10
// gives 10 < 10 and misses. The sums are 64-bit because adding 1 to the largest int32 edge would
// overflow.
bool BoxesOverlap(const InstanceBBox& a, const InstanceBBox& b) {
    return static_cast<int64_t>(b.left) < static_cast<int64_t>(a.right) + 1 &&
           static_cast<int64_t>(a.left) < static_cast<int64_t>(b.right) + 1 &&
           static_cast<int64_t>(b.top) < static_cast<int64_t>(a.bottom) + 1 &&
           static_cast<int64_t>(a.top) < static_cast<int64_t>(b.bottom) + 1;
}

// The box lies wholly to one side of the rectangle [minX, maxX] x [minY, maxY].
bool BoxMisses(const InstanceBBox& box, double minX, double minY, double maxX, double maxY) {
    // With right 9, a rectangle starting at 10.0 misses and one starting at 9.5 does not. On the
    // other side touching counts: left 0 against maxX 0.0 is still a hit.
    return static_cast<double>(box.right) + 1.0 <= minX || static_cast<double>(box.left) > maxX ||
           static_cast<double>(box.bottom) + 1.0 <= minY || static_cast<double>(box.top) > maxY;
}

// Sorts before rounding, so corners may come in either order: (10, 2) and (3, 8) give left 3, top
// 2, right 10, bottom 8.
InstanceBBox IntegralRect(double x1, double y1, double x2, double y2) {
    return {Num_RoundToInt32(std::min(x1, x2)), Num_RoundToInt32(std::min(y1, y2)), Num_RoundToInt32(std::max(x1, x2)),
            Num_RoundToInt32(std::max(y1, y2))};
}

}  // namespace

// For the box 0..10 by 0..6 the centre is (5, 3) and the radii are 5 and 3. Point (8, 5) gives
// 0.36 + 0.44 = 0.80 and is inside; corner (0, 0) gives 1 + 1 = 2 and is outside.
bool Collision_PointInEllipse(const InstanceBBox& box, double px, double py) {
    int64_t cx = (static_cast<int64_t>(box.left) + box.right) / 2;
    int64_t rx = (static_cast<int64_t>(box.right) - box.left) / 2;
    int64_t cy = (static_cast<int64_t>(box.top) + box.bottom) / 2;
    int64_t ry = (static_cast<int64_t>(box.bottom) - box.top) / 2;
    return EllipseTerm(px - static_cast<double>(cx), rx) + EllipseTerm(py - static_cast<double>(cy), ry) <= 1.0;
}

// Sprite tests get the position rounded to whole pixels, whereas Pose() keeps the fractions for
// skeletons. The box is copied as it stands, so it has to be refreshed before this call.
SpritePlacement CInstance::Placement(const InstanceBBox& box) const {
    return {Num_RealToInt32(m_imageIndex),
            box,
            Num_RoundToInt32(m_x),
            Num_RoundToInt32(m_y),
            m_imageXScale,
            m_imageYScale,
            m_imageAngle};
}

SkeletonPose CInstance::Pose() const {
    return {m_imageIndex, m_x, m_y, m_imageXScale, m_imageYScale, m_imageAngle};
}

// A skeleton that gives a bounding box for the current pose supplies the
// instance's box and makes it precise; otherwise a stale box is recomputed.
bool CInstance::SkeletonPrelude() {
    // The skeleton is asked on each call, whatever m_bboxDirty says, because its box depends on
    // the pose handed over here.
    if (m_pSkeleton != nullptr) {
        InstanceBBox box{};
        if (SpriteQueries()->Skeleton_GetBoundingBox(m_pSkeleton, Pose(), &box)) {
            m_bbox = box;
            m_bboxDirty = false;
            m_precise = true;
            return true;
        }
    }
    UpdateBoundingBox();
    return false;
}

bool CInstance::CollidesWithPoint(double px, double py, bool precise) {
    SkeletonPrelude();
    // Half-open on the right and bottom: a box with left 10 and right 19 accepts 10.0 <= px <
    // 20.0.
    if (px >= static_cast<double>(m_bbox.right) + 1.0 || px < m_bbox.left ||
        py >= static_cast<double>(m_bbox.bottom) + 1.0 || py < m_bbox.top || m_marked)
        return false;
    SpriteInfo mask{};
    // Needed even for an imprecise test: a mask sprite that does not exist or has no frames cannot
    // be hit by a point.
    if (!MaskWithFrames(MaskSprite(), &mask)) return false;
    if (!precise || !mask.precise) return true;
    if (m_pSkeleton != nullptr) return SpriteQueries()->Skeleton_CollidePoint(m_pSkeleton, Pose(), px, py);
    return SpriteQueries()->Sprite_CollidePoint(MaskSprite(), Placement(m_bbox), Num_RoundToInt32(px),
                                                Num_RoundToInt32(py));
}

bool CInstance::CollidesWithRectangle(double x1, double y1, double x2, double y2, bool precise) {
    SkeletonPrelude();
    if (BoxMisses(m_bbox, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)) || m_marked)
        return false;
    // An imprecise hit is settled by the box alone; the mask sprite is looked up only after this.
    if (!precise || !m_precise) return true;
    SpriteInfo mask{};
    if (!MaskWithFrames(MaskSprite(), &mask)) return false;
    InstanceBBox rect = IntegralRect(x1, y1, x2, y2);
    if (m_pSkeleton != nullptr) return SpriteQueries()->Skeleton_CollideRect(m_pSkeleton, Pose(), rect);
    return SpriteQueries()->Sprite_CollideRect(MaskSprite(), Placement(m_bbox), rect);
}

bool CInstance::CollidesWithEllipse(double x1, double y1, double x2, double y2, bool precise) {
    SkeletonPrelude();
    if (BoxMisses(m_bbox, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)) || m_marked)
        return false;
    // Sides that round to the same pixel, such as 4.2 and 4.4, leave an ellipse with no width or
    // height, so it is tested as a rectangle.
    if (Num_RoundToInt32(x1) == Num_RoundToInt32(x2) || Num_RoundToInt32(y1) == Num_RoundToInt32(y2))
        return CollidesWithRectangle(x1, y1, x2, y2, precise);

    InstanceBBox ellipse = IntegralRect(x1, y1, x2, y2);
    double cx = (x1 + x2) / 2.0;
    double cy = (y1 + y2) / 2.0;
    // The bounding rectangles already overlap. If the ellipse's centre also lies within the box's
    // columns or rows, the box reaches one of the ellipse's axes and must meet it.
    bool overlap = (cx >= m_bbox.left && cx <= m_bbox.right) || (cy >= m_bbox.top && cy <= m_bbox.bottom);
    if (!overlap) {
        // Otherwise the box lies diagonally from the centre and its nearest point is a corner. For
        // an ellipse in 0..10 by 0..10, a box starting at (8, 8) gives 0.36 + 0.36 and hits; one
        // starting at (9, 9) gives 0.64 + 0.64 and misses.
        const double corners[4][2] = {{static_cast<double>(m_bbox.left), static_cast<double>(m_bbox.top)},
                                      {static_cast<double>(m_bbox.left), static_cast<double>(m_bbox.bottom)},
                                      {static_cast<double>(m_bbox.right), static_cast<double>(m_bbox.top)},
                                      {static_cast<double>(m_bbox.right), static_cast<double>(m_bbox.bottom)}};
        for (const auto& corner : corners) {
            if (Collision_PointInEllipse(ellipse, corner[0], corner[1])) {
                overlap = true;
                break;
            }
        }
        if (!overlap) return false;
    }
    if (!precise || !m_precise) return true;
    if (m_pSkeleton != nullptr) return SpriteQueries()->Skeleton_CollideEllipse(m_pSkeleton, Pose(), ellipse);
    SpriteInfo mask{};
    if (!MaskWithFrames(MaskSprite(), &mask)) return false;
    return SpriteQueries()->Sprite_CollideEllipse(MaskSprite(), Placement(m_bbox), ellipse);
}

bool CInstance::CollidesWithLine(double x1, double y1, double x2, double y2, bool precise) {
    SkeletonPrelude();
    if (BoxMisses(m_bbox, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)) || m_marked)
        return false;
    // The clipping below relies on x1 <= x2; the y values swap too, so that the segment stays the
    // same.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clipping happens only when the segment reaches past the column, so its
    // horizontal extent is never 0 there.
    double left = m_bbox.left;
    double right = static_cast<double>(m_bbox.right) + 1.0;
    // Cuts the segment to the box's columns. With columns 10 to 20, the segment (0, 0)-(40, 40)
    // first becomes (10, 10)-(40, 40), then (10, 10)-(20, 20).
    if (left > x1) {
        y1 += (y2 - y1) * (left - x1) / (x2 - x1);
        x1 = left;
    }
    if (right < x2) {
        y2 = y1 + (y2 - y1) * (right - x1) / (x2 - x1);
        x2 = right;
    }
    double top = m_bbox.top;
    double bottom = static_cast<double>(m_bbox.bottom) + 1.0;
    // Within the columns, a segment misses only if both ends are above or both below; one that
    // goes from above to below must cross the box.
    if ((y1 < top && y2 < top) || (y1 >= bottom && y2 >= bottom)) return false;
    if (!precise || !m_precise) return true;
    SpriteInfo mask{};
    if (!MaskWithFrames(MaskSprite(), &mask)) return false;
    if (m_pSkeleton != nullptr) return SpriteQueries()->Skeleton_CollideLine(m_pSkeleton, Pose(), x1, y1, x2, y2);
    return SpriteQueries()->Sprite_CollideLine(MaskSprite(), Placement(m_bbox), Num_RoundToInt32(x1),
                                               Num_RoundToInt32(y1), Num_RoundToInt32(x2), Num_RoundToInt32(y2));
}

bool CInstance::CollidesWithInstance(CInstance* other, bool precise) {
    ProfilerScope marker(kProfileEngine, kProfileCollisionInstance);
    if (other == nullptr || other == this || m_marked || other->m_marked) return false;
    // CollidesWithSkeleton needs the skeleton in its first argument, so the pair is swapped when
    // only the other instance has one.
    if (m_pSkeleton != nullptr) return CollidesWithSkeleton(this, other, precise);
    if (other->m_pSkeleton != nullptr) return CollidesWithSkeleton(other, this, precise);

    other->UpdateBoundingBox();
    UpdateBoundingBox();
    if (!BoxesOverlap(m_bbox, other->m_bbox)) return false;
    SpriteInfo mask{};
    SpriteInfo otherMask{};
    if (!MaskWithFrames(MaskSprite(), &mask) || !MaskWithFrames(other->MaskSprite(), &otherMask)) return false;
    // One precise mask is enough to call for the precise test.
    if (!precise || (!mask.precise && !otherMask.precise)) return true;
    return SpriteQueries()->Sprite_CollideSprite(MaskSprite(), Placement(m_bbox), other->MaskSprite(),
                                                 other->Placement(other->m_bbox));
}

// Deletion marks are not looked at here; CollidesWithInstance has already turned marked instances
// away before it calls.
bool CInstance::CollidesWithSkeleton(CInstance* a, CInstance* b, bool precise) {
    if (a == nullptr || b == nullptr || a->m_pSkeleton == nullptr) return false;
    a->SkeletonPrelude();
    if (b->m_pSkeleton != nullptr) {
        b->SkeletonPrelude();
    } else {
        b->UpdateBoundingBox();
    }
    if (!BoxesOverlap(a->m_bbox, b->m_bbox)) return false;
    SpriteInfo otherMask{};
    if (!MaskWithFrames(b->MaskSprite(), &otherMask)) return false;
    SpriteInfo sprite{};
    // The skeleton side takes its precision from its own sprite_index, not from mask_index, and
    // counts as imprecise when that sprite is not found.
    bool spritePrecise = SpriteQueries()->Sprite_GetInfo(a->m_spriteIndex, &sprite) && sprite.precise;
    if (!precise || (!spritePrecise && !otherMask.precise)) return true;
    if (b->m_pSkeleton != nullptr)
        return SpriteQueries()->Skeleton_CollideSkeleton(a->m_pSkeleton, a->Pose(), b->m_pSkeleton, b->Pose());
    return SpriteQueries()->Skeleton_CollideSprite(a->m_pSkeleton, a->Pose(), b->MaskSprite(), b->Placement(b->m_bbox));
}
