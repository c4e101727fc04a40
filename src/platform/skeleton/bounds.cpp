// Bounding polygons of a posed skeleton: their box, and tests of points and
// segments against them.
#include <algorithm>
#include <limits>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

// Which side of the line through (x1, y1)-(x2, y2) the point lies on.
float Side(float x1, float y1, float x2, float y2, float px, float py) {
    // The sign of the cross product tells the side, and 0 means on the line. For (0, 0)-(4, 0),
    // the point (1, 2) gives 8 and (1, -2) gives -8.
    return (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1);
}

bool SegmentsCross(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    float d1 = Side(cx, cy, dx, dy, ax, ay), d2 = Side(cx, cy, dx, dy, bx, by);
    float d3 = Side(ax, ay, bx, by, cx, cy), d4 = Side(ax, ay, bx, by, dx, dy);
    // A true crossing needs the ends of each segment strictly on opposite sides of the other.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // Touching counts: an end on the other segment.
    auto onSegment = [](float x1, float y1, float x2, float y2, float px, float py) {
        return std::min(x1, x2) <= px && px <= std::max(x1, x2) && std::min(y1, y2) <= py && py <= std::max(y1, y2);
    };
    // A zero only puts the point on the endless line; the range check confines it to the segment.
    if (d1 == 0 && onSegment(cx, cy, dx, dy, ax, ay)) return true;
    if (d2 == 0 && onSegment(cx, cy, dx, dy, bx, by)) return true;
    if (d3 == 0 && onSegment(ax, ay, bx, by, cx, cy)) return true;
    if (d4 == 0 && onSegment(ax, ay, bx, by, dx, dy)) return true;
    return false;
}

}  // namespace

// Takes a snapshot of the pose, so it must run again after the skeleton moves. Polygons and boxes
// are filled in step and share their indices.
void SkeletonBounds::Update(const Skeleton& skeleton, bool updateAabb) {
    m_polygons.clear();
    m_boxes.clear();
    std::vector<float> vertices;
    for (const Slot& slot : skeleton.slots) {
        if (slot.attachment == nullptr || slot.attachment->type != AttachmentType::BoundingBox) continue;
        skeleton.ComputeWorldVertices(slot, &vertices);
        m_polygons.push_back(vertices);
        m_boxes.push_back(slot.attachment);
    }
    // The box then keeps its former values.
    if (!updateAabb) return;
    if (m_polygons.empty()) {
        minX = minY = maxX = maxY = 0;
        return;
    }
    // Starts inside out, so the first vertex sets all four sides.
    minX = minY = std::numeric_limits<float>::max();
    maxX = maxY = std::numeric_limits<float>::lowest();
    for (const std::vector<float>& polygon : m_polygons)
        for (size_t i = 0; i + 1 < polygon.size(); i += 2) {
            minX = std::min(minX, polygon[i]);
            maxX = std::max(maxX, polygon[i]);
            minY = std::min(minY, polygon[i + 1]);
            maxY = std::max(maxY, polygon[i + 1]);
        }
}

bool SkeletonBounds::AabbContainsPoint(float x, float y) const {
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

bool SkeletonBounds::AabbIntersectsSegment(float x1, float y1, float x2, float y2) const {
    if ((x1 < minX && x2 < minX) || (x1 > maxX && x2 > maxX) || (y1 < minY && y2 < minY) || (y1 > maxY && y2 > maxY))
        return false;
    if (AabbContainsPoint(x1, y1) || AabbContainsPoint(x2, y2)) return true;
    // Both ends are outside by now, so the segment meets the box only if it crosses an edge.
    return SegmentsCross(x1, y1, x2, y2, minX, minY, maxX, minY) ||
           SegmentsCross(x1, y1, x2, y2, maxX, minY, maxX, maxY) ||
           SegmentsCross(x1, y1, x2, y2, maxX, maxY, minX, maxY) ||
           SegmentsCross(x1, y1, x2, y2, minX, maxY, minX, minY);
}

bool SkeletonBounds::PolygonContainsPoint(const std::vector<float>& polygon, float x, float y) {
    bool inside = false;
    size_t n = polygon.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float xi = polygon[2 * i], yi = polygon[2 * i + 1];
        float xj = polygon[2 * j], yj = polygon[2 * j + 1];
        // Counts the edges to the right of the point; an odd count means inside. The uneven
        // comparison counts a shared corner once and skips level edges, so yj - yi is not zero. In
        // a square from 0 to 4, the point (1, 2) passes only the edge at x = 4, so it is inside.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2,
                                              float y2) {
    // Tests edges alone: a segment wholly within the polygon gives false.
    size_t n = polygon.size() / 2;
    if (n < 2) return false;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (SegmentsCross(x1, y1, x2, y2, polygon[2 * j], polygon[2 * j + 1], polygon[2 * i], polygon[2 * i + 1]))
            return true;
    return false;
}

// Returns the first hit in slot order, or -1. The index also fits m_boxes.
int SkeletonBounds::ContainsPoint(float x, float y) const {
    for (size_t i = 0; i < m_polygons.size(); ++i)
        if (PolygonContainsPoint(m_polygons[i], x, y)) return static_cast<int>(i);
    return -1;
}

int SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (size_t i = 0; i < m_polygons.size(); ++i)
        if (PolygonIntersectsSegment(m_polygons[i], x1, y1, x2, y2)) return static_cast<int>(i);
    return -1;
}

}  // namespace skel
