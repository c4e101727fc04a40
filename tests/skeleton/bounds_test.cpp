/*
 * Poses skeletons with bounding box attachments and tests points and segments against the
 * resulting world polygons and the box round them all. World transforms must be updated before the
 * bounds, which take their polygons from the posed bones. Polygon queries return an index, or -1
 * for a miss, while the box queries give only yes or no.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

std::unique_ptr<skel::SkeletonData> Read(const std::string& json) {
    std::string error;
    auto data = skel::SkeletonData::Read(json.data(), json.size(), nullptr, &error);
    EXPECT_TRUE(data != nullptr) << error;
    return data;
}

TEST(SkeletonBounds, PointsSegmentsAndBox) {
    // A square of side 20 round the bone, and a U shape whose notch is outside.
    auto data = Read(R"({"bones": [{"name": "root", "x": 100, "y": 50}, {"name": "u", "parent": "root", "x": 100}],
      "slots": [{"name": "sq", "bone": "root", "attachment": "sq"}, {"name": "u", "bone": "u", "attachment": "u"}],
      "skins": {"default": {
        "sq": {"sq": {"type": "boundingbox", "vertexCount": 4, "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}},
        "u": {"u": {"type": "boundingbox", "vertexCount": 8,
                    "vertices": [0, 0, 30, 0, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30, 0, 30]}}}}})");
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    skeleton.UpdateWorldTransform();
    skel::SkeletonBounds bounds;
    bounds.Update(skeleton, true);
    ASSERT_EQ(bounds.Polygons().size(), 2u);
    // The square covers 90 to 110 by 40 to 60. The U's bone is at (200, 50), so it covers 200 to
    // 230 by 50 to 80, and the box spans both.
    EXPECT_FLOAT_EQ(bounds.minX, 90);
    EXPECT_FLOAT_EQ(bounds.minY, 40);
    EXPECT_FLOAT_EQ(bounds.maxX, 230);
    EXPECT_FLOAT_EQ(bounds.maxY, 80);

    struct Point {
        float x, y;
        int polygon;
    } points[] = {{100, 50, 0}, {109, 59, 0}, {120, 50, -1}, {205, 70, 1}, {215, 70, -1}, {215, 55, 1}, {300, 0, -1}};
    // The point (215, 70) is (15, 20) from the U's bone, inside the notch, while (215, 55) is in
    // its base.
    for (const Point& p : points)
        EXPECT_EQ(bounds.ContainsPoint(p.x, p.y), p.polygon) << p.x << "," << p.y;

    EXPECT_EQ(bounds.IntersectsSegment(80, 50, 120, 50), 0);
    EXPECT_EQ(bounds.IntersectsSegment(80, 85, 120, 85), -1);
    EXPECT_EQ(bounds.IntersectsSegment(95, 45, 105, 55), -1);   // wholly inside crosses no edge
    EXPECT_EQ(bounds.IntersectsSegment(215, 75, 215, 90), -1);  // leaves the notch through its open top
    EXPECT_EQ(bounds.IntersectsSegment(205, 75, 215, 75), 1);   // from the left arm into the notch
    // This point is in the box but in neither polygon: a hit on the box only means that a polygon
    // may be hit.
    EXPECT_TRUE(bounds.AabbContainsPoint(150, 60));
    EXPECT_FALSE(bounds.AabbContainsPoint(150, 90));
    EXPECT_TRUE(bounds.AabbIntersectsSegment(0, 60, 300, 60));
    EXPECT_FALSE(bounds.AabbIntersectsSegment(0, 100, 300, 100));

    // Moving the skeleton moves the polygons.
    skeleton.x = 1000;
    // Both updates are needed, in this order, before the queries see the move.
    skeleton.UpdateWorldTransform();
    bounds.Update(skeleton, true);
    EXPECT_EQ(bounds.ContainsPoint(100, 50), -1);
    EXPECT_EQ(bounds.ContainsPoint(1100, 50), 0);
}

TEST(SkeletonBounds, NoBoxesGiveAnEmptyBox) {
    auto data = Read(R"({"bones": [{"name": "root"}]})");
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    skeleton.UpdateWorldTransform();
    skel::SkeletonBounds bounds;
    bounds.Update(skeleton, true);
    EXPECT_TRUE(bounds.Polygons().empty());
    // The queries are at the origin, where a polygon left at zero coordinates would be likeliest
    // to show.
    EXPECT_EQ(bounds.ContainsPoint(0, 0), -1);
    EXPECT_EQ(bounds.IntersectsSegment(-1, -1, 1, 1), -1);
}

}  // namespace
