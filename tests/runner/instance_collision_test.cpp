/*
 * Asks instances whether they meet points, rectangles, ellipses, lines and one another, with fake
 * sprites supplying the boxes and masks. Tests place instances through the fixture and compare the
 * answers with cases worked out by hand. The last argument of each collision call picks the mode:
 * false lets the box settle it, true goes on to the mask or skeleton where the instance is
 * precise. Boxes are compared before masks, and counters in the fake sprites show whether a mask
 * was asked. The base SetUp has to run first, because it installs the fakes that the sprite
 * lookups go through.
 */
#include <gtest/gtest.h>

#include "instance_fakes.h"
#include "runner/instance.h"
#include "runner/instance_collision.h"

namespace {

using insttest::InstanceTest;

class CollisionTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        // 32x32 with origin (16, 16): at (100, 100) the box is 84..115 both ways.
        sprites.Add(kSquare, 32, 32, 16, 16);
        // 8x8, solid on the left half or on the right half.
        Masked(kLeftHalf,
               {"####....", "####....", "####....", "####....", "####....", "####....", "####....", "####...."});
        Masked(kRightHalf,
               {"....####", "....####", "....####", "....####", "....####", "....####", "....####", "....####"});
    }
    // Registers a one-frame 8x8 sprite with its origin at the top left, so at position 0 mask
    // columns equal room x. Calling it again for an index replaces the earlier sprite, which one
    // test uses to turn precision off.
    void Masked(int32_t index, const insttest::MaskRows& rows, bool precise = true) {
        insttest::FakeSprite& s = sprites.Add(index, 8, 8, 0, 0, 1, precise);
        s.masks = {rows};
    }
    CInstance* WithSprite(float x, float y, int32_t sprite) {
        CInstance* i = Make(x, y);
        i->SetSpriteIndex(sprite);
        return i;
    }

    static constexpr int32_t kSquare = 1;
    static constexpr int32_t kLeftHalf = 2;
    static constexpr int32_t kRightHalf = 3;
};

// ---- Bounding-box rejection ----

TEST_F(CollisionTest, PointOnTheFarEdgesIsOutside) {
    CInstance* i = WithSprite(100, 100, kSquare);
    struct Case {
        double x, y;
        bool inside;
    };
    // The box spans pixels 84 to 115, and a point belongs to it up to, but not including, 116. So
    // 115.9 is still inside, 116 is outside, and 83.9 falls just short of the left edge.
    const Case cases[] = {
        {115, 100, true}, {116, 100, false},  {115.9, 115.9, true}, {100, 116, false},
        {84, 84, true},   {83.9, 100, false}, {100, 83.99, false},  {100, 100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(i->CollidesWithPoint(c.x, c.y, false), c.inside) << c.x << "," << c.y;
}

TEST_F(CollisionTest, RectangleRejection) {
    CInstance* i = WithSprite(100, 100, kSquare);
    struct Case {
        double x1, y1, x2, y2;
        bool hit;
    };
    // Edges count as touching: a rectangle ending at 84 shares one pixel with the box, while 83.5
    // stops short of it. The corners are put in order first, so 200,200 to 0,0 covers the same
    // area as the reverse.
    const Case cases[] = {
        {116, 0, 200, 200, false},                          // starts at right + 1
        {0, 0, 84, 84, true},                               // touches the corner pixel
        {0, 0, 83.5, 200, false},  {200, 200, 0, 0, true},  // corners in either order
        {90, 116, 95, 300, false}, {100, 100, 100, 100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(i->CollidesWithRectangle(c.x1, c.y1, c.x2, c.y2, true), c.hit) << c.x1 << "," << c.y1;
}

TEST_F(CollisionTest, MarkedInstancesNeverCollide) {
    CInstance* i = WithSprite(100, 100, kSquare);
    CInstance* j = WithSprite(100, 100, kSquare);
    // The same questions must succeed before the mark is set; otherwise the refusals below would
    // prove nothing.
    ASSERT_TRUE(i->CollidesWithPoint(100, 100, false));
    ASSERT_TRUE(i->CollidesWithInstance(j, false));
    i->m_marked = true;
    EXPECT_FALSE(i->CollidesWithPoint(100, 100, false));
    EXPECT_FALSE(i->CollidesWithRectangle(0, 0, 200, 200, false));
    EXPECT_FALSE(i->CollidesWithEllipse(0, 0, 200, 200, false));
    EXPECT_FALSE(i->CollidesWithLine(0, 100, 200, 100, false));
    EXPECT_FALSE(i->CollidesWithInstance(j, false));
    // The mark counts on either side: an unmarked instance asking about a marked one gets no as
    // well.
    EXPECT_FALSE(j->CollidesWithInstance(i, false));
}

TEST_F(CollisionTest, InstanceWithoutSpriteFailsPointButPassesRectangle) {
    CInstance* i = Make(10, 10);
    EXPECT_FALSE(i->CollidesWithPoint(10, 10, false));
    // Without a sprite the rectangle test works from the position alone: 10 lies within 5 to 15,
    // but a rectangle starting at 11 misses it.
    EXPECT_TRUE(i->CollidesWithRectangle(5, 5, 15, 15, true));
    EXPECT_FALSE(i->CollidesWithRectangle(11, 5, 15, 15, false));
}

// ---- Ellipses ----

TEST_F(CollisionTest, PointInEllipseUsesIntegerHalvesAndZeroRadii) {
    struct Case {
        InstanceBBox box;
        double x, y;
        bool inside;
    };
    // A point is inside while the squared distances, each divided by its radius, add up to at most
    // 1. For the box 0,0 to 10,4 the centre is (5, 2) and the radii are 5 and 2: (10, 2) gives 1 +
    // 0 = 1, and (10, 3) gives 1 + 0.25 = 1.25. In the last pair x = -10 gives (4/4)^2 = 1, and x
    // = -11 gives (5/4)^2 = 1.56.
    const Case cases[] = {
        {{0, 0, 90, 90}, 84, 84, false},     // 2 * (39/45)^2 = 1.502
        {{60, 60, 100, 100}, 84, 84, true},  // 2 * (4/20)^2 = 0.08
        {{0, 0, 10, 4}, 10, 2, true},        // on the rim: exactly 1
        {{0, 0, 10, 4}, 10, 3, false},
        {{10, 10, 10, 20}, 10, 15, true},  // zero width: the centre column only
        {{10, 10, 10, 20}, 11, 15, false},
        {{10, 10, 10, 20}, 10, 20, true},
        {{10, 10, 10, 20}, 10, 21, false},
        {{10, 10, 11, 10}, 10, 10, true},  // two pixels wide, one high: both radii 0
        {{10, 10, 11, 10}, 11, 10, false},
        // Centre and radius are truncated toward zero: cx = -13/2 = -6, rx = 4.
        {{-11, -3, -2, 3}, -10, 0, true},
        {{-11, -3, -2, 3}, -11, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collision_PointInEllipse(c.box, c.x, c.y), c.inside)
            << c.box.left << "," << c.box.top << "," << c.box.right << "," << c.box.bottom << " @ " << c.x << ","
            << c.y;
}

TEST_F(CollisionTest, EllipseTestsTheCornersWhenTheCentreIsOutside) {
    CInstance* i = WithSprite(100, 100, kSquare);
    EXPECT_TRUE(i->CollidesWithRectangle(0, 0, 90, 90, false));
    EXPECT_FALSE(i->CollidesWithEllipse(0, 0, 90, 90, false));  // boxes overlap, the ellipse misses the corner
    // The ellipse has centre 80 and radius 20, so the box corner (84, 84) lies well inside it
    // although the centre (80, 80) is outside the box.
    EXPECT_TRUE(i->CollidesWithEllipse(60, 60, 100, 100, false));
    // The centre is (100, 45). Its x falls within 84 to 115, so the overlap of the boxes, here
    // down to y = 90, is enough and no corner has to be inside.
    EXPECT_TRUE(i->CollidesWithEllipse(0, 0, 200, 90, false));  // the centre's x lies over the box
    EXPECT_FALSE(i->CollidesWithEllipse(200, 200, 300, 300, false));
}

TEST_F(CollisionTest, FlatEllipseIsTheRectangle) {
    CInstance* i = WithSprite(100, 100, kSquare);
    // Both x round to 100: no ellipse to speak of, the rectangle test decides.
    EXPECT_TRUE(i->CollidesWithEllipse(100.2, 0, 99.8, 200, false));
    // Both x round to 120, which is right of the last column 115.
    EXPECT_FALSE(i->CollidesWithEllipse(120.2, 0, 119.8, 200, false));
    // The same holds for height: 90.4 and 89.6 both round to 90, a row inside the box.
    EXPECT_TRUE(i->CollidesWithEllipse(0, 90.4, 200, 89.6, false));
}

// ---- Lines ----

TEST_F(CollisionTest, LineClippedToTheColumns) {
    CInstance* i = WithSprite(100, 100, kSquare);
    struct Case {
        double x1, y1, x2, y2;
        bool hit;
    };
    // The y values noted here are the line's height where it crosses x = 84 and x = 116. The first
    // line climbs 5 per column, so at 84 it is at 50 + 34 * 5 = 220. The line to (200, 100) climbs
    // 0.5 and gives 42 and 58, and the last one falls 100 over 240 columns and gives 190 and
    // 176.7. A miss needs both heights on the same side of the box.
    const Case cases[] = {
        {50, 50, 90, 250, false},    // beside the box: at x = 84 it is already at y = 220
        {90, 250, 50, 50, false},    // either direction
        {50, 50, 150, 150, true},    // the diagonal
        {0, 100, 200, 100, true},    // horizontal through
        {100, 0, 100, 200, true},    // vertical through
        {120, 0, 120, 200, false},   // outside the columns
        {0, 0, 200, 100, false},     // above: clipped to y 42 and 58
        {60, 200, 300, 100, false},  // below: clipped to y 190 and 176.7
    };
    for (const Case& c : cases)
        EXPECT_EQ(i->CollidesWithLine(c.x1, c.y1, c.x2, c.y2, false), c.hit)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

// ---- Precise masks ----

TEST_F(CollisionTest, PreciseInstancesMeetOnlyWhereBothAreSolid) {
    CInstance* a = WithSprite(0, 0, kLeftHalf);
    CInstance* b = WithSprite(2, 0, kRightHalf);  // solid at room x 6..9; a is solid at 0..3
    // The boxes 0..7 and 2..9 overlap, yet no column is solid in both masks. The answer must be
    // the same whichever instance asks.
    EXPECT_FALSE(a->CollidesWithInstance(b, true));
    EXPECT_FALSE(b->CollidesWithInstance(a, true));
    EXPECT_TRUE(a->CollidesWithInstance(b, false));
    // Moving b brings its solid columns onto columns 2 and 3 of a, which are solid too.
    b->SetPosition(-2, 0);  // now solid at 2..5
    EXPECT_TRUE(a->CollidesWithInstance(b, true));
    b->SetPosition(8, 0);  // boxes apart: no mask is consulted
    // The count is taken just before the question, so an unchanged value proves that the boxes
    // alone rejected it.
    int calls = sprites.preciseSpriteCalls;
    EXPECT_FALSE(a->CollidesWithInstance(b, false));
    EXPECT_EQ(sprites.preciseSpriteCalls, calls);
    // An instance does not collide with itself, even though its box plainly overlaps itself.
    EXPECT_FALSE(a->CollidesWithInstance(a, false));
}

TEST_F(CollisionTest, MasksAreAskedOnlyWhenASpriteIsPrecise) {
    // The same shapes as in SetUp, but no longer marked precise. A precise question then falls
    // back to the boxes: both hits below would be misses by the masks, and the counters stay at 0.
    Masked(kLeftHalf, {"####....", "####....", "####....", "####....", "####....", "####....", "####....", "####...."},
           false);
    Masked(kRightHalf, {"....####", "....####", "....####", "....####", "....####", "....####", "....####", "....####"},
           false);
    CInstance* a = WithSprite(0, 0, kLeftHalf);
    CInstance* b = WithSprite(2, 0, kRightHalf);
    EXPECT_TRUE(a->CollidesWithInstance(b, true));
    EXPECT_EQ(sprites.preciseSpriteCalls, 0);
    EXPECT_TRUE(a->CollidesWithPoint(5, 1, true));
    EXPECT_EQ(sprites.precisePointCalls, 0);
}

TEST_F(CollisionTest, PreciseShapesAgainstOneMask) {
    CInstance* a = WithSprite(0, 0, kLeftHalf);
    EXPECT_FALSE(a->CollidesWithPoint(5, 1, true));
    EXPECT_TRUE(a->CollidesWithPoint(5, 1, false));
    EXPECT_TRUE(a->CollidesWithPoint(3.4, 1, true));   // made integral: 3
    EXPECT_FALSE(a->CollidesWithPoint(3.6, 1, true));  // made integral: 4
    // Columns 4 to 7 are empty, so a rectangle starting at 4 meets nothing. Starting at 3 it takes
    // in the last solid column.
    EXPECT_FALSE(a->CollidesWithRectangle(4, 0, 20, 20, true));
    EXPECT_TRUE(a->CollidesWithRectangle(4, 0, 20, 20, false));
    EXPECT_TRUE(a->CollidesWithRectangle(3, 0, 20, 20, true));
    // This ellipse has centre 8 and radius 4, so its leftmost pixel is in the empty column 4. The
    // next one is centred on x = 0 and covers solid columns.
    EXPECT_FALSE(a->CollidesWithEllipse(4, 0, 12, 8, true));
    EXPECT_TRUE(a->CollidesWithEllipse(-4, 0, 4, 8, true));
    EXPECT_FALSE(a->CollidesWithLine(5, 1, 7, 1, true));
    EXPECT_TRUE(a->CollidesWithLine(2, 1, 7, 1, true));
    // A sloping line: at x = 0 it has risen 10 * 5 / 30 = 1.67, which is row 1 of the mask, and
    // column 0 is solid there.
    EXPECT_TRUE(a->CollidesWithLine(-10, 0, 20, 5, true));
}

TEST_F(CollisionTest, PreciseTestsUseTheCurrentFrameAndIntegralPosition) {
    insttest::FakeSprite& s = sprites.Add(7, 2, 1, 0, 0, 2, true);
    // Frame 0 is solid in its left pixel and frame 1 in its right one, so the two points below
    // tell which frame was used.
    s.masks = {{"#."}, {".#"}};
    CInstance* i = WithSprite(10.4f, 0, 7);  // the mask sits at 10
    EXPECT_TRUE(i->CollidesWithPoint(10, 0, true));
    EXPECT_FALSE(i->CollidesWithPoint(11, 0, true));
    // An image index of 1.7 selects frame 1: the fraction is dropped, not rounded up.
    i->m_imageIndex = 1.7f;
    EXPECT_FALSE(i->CollidesWithPoint(10, 0, true));
    EXPECT_TRUE(i->CollidesWithPoint(11, 0, true));
}

TEST_F(CollisionTest, MaskIndexReplacesTheSpriteForCollisions) {
    CInstance* i = WithSprite(0, 0, kSquare);
    i->SetMaskIndex(kLeftHalf);
    EXPECT_FALSE(i->CollidesWithPoint(5, 1, true));
    EXPECT_TRUE(i->CollidesWithPoint(1, 1, true));
    // The square's box at position 0 would span -16 to 15 and contain this point; the mask
    // sprite's box is 0 to 7.
    EXPECT_FALSE(i->CollidesWithPoint(-5, -5, false));  // the square's box no longer counts
}

TEST_F(CollisionTest, SpriteWithoutFramesNeverCollidesByPoint) {
    // The last argument gives the sprite zero frames. Point and instance tests then refuse, while
    // the rectangle test still goes by the box.
    sprites.Add(9, 8, 8, 0, 0, 0);
    CInstance* i = WithSprite(0, 0, 9);
    CInstance* j = WithSprite(0, 0, kSquare);
    EXPECT_FALSE(i->CollidesWithPoint(1, 1, false));
    EXPECT_FALSE(i->CollidesWithInstance(j, false));
    EXPECT_TRUE(i->CollidesWithRectangle(0, 0, 4, 4, false));
}

// ---- Skeletons ----

TEST_F(CollisionTest, SkeletonBoxReplacesTheSpriteBox) {
    // The kind has to be set before the instance takes the sprite, because the skeleton is created
    // only for sprites of this kind.
    sprites.Add(5, 8, 8, 0, 0).info.kind = SPRITE_KIND_SKELETON;
    CInstance* i = WithSprite(0, 0, 5);
    ASSERT_NE(i->m_pSkeleton, nullptr);
    insttest::FakeSkeleton* skeleton = insttest::FakeSprites::Skel(i->m_pSkeleton);
    // The skeleton's box lies clear of the sprite's own 0..7, so the two points below show which
    // box is in use.
    skeleton->box = {40, 40, 49, 49};
    EXPECT_TRUE(i->CollidesWithPoint(45, 45, false));
    EXPECT_FALSE(i->CollidesWithPoint(5, 5, false));
    // The sprite was registered as not precise; taking the skeleton's box made the instance
    // precise and left the box up to date.
    EXPECT_TRUE(i->m_precise);
    EXPECT_FALSE(i->m_bboxDirty);
    // Precise rectangle questions go to the skeleton (which says no here).
    EXPECT_FALSE(i->CollidesWithRectangle(40, 40, 41, 41, true));
    EXPECT_TRUE(i->CollidesWithRectangle(40, 40, 41, 41, false));

    CInstance* other = WithSprite(44, 44, kSquare);  // box 28..59
    EXPECT_TRUE(i->CollidesWithInstance(other, false));
    EXPECT_TRUE(other->CollidesWithInstance(i, false));
    // Now the square spans 84 to 115, away from the skeleton's 40 to 49.
    other->SetPosition(100, 100);
    EXPECT_FALSE(other->CollidesWithInstance(i, false));

    skeleton->hasBox = false;
    // The box worked out earlier is kept until something makes it stale. The move does that, and
    // the skeleton then has no box to offer, so the sprite's box applies, now 1 to 8 in x.
    i->SetPosition(1, 0);
    EXPECT_TRUE(i->CollidesWithPoint(5, 5, false));  // the sprite's box again
}

}  // namespace
