/*
 * Checks sprite collision: how room points map to mask pixels, how masks, boxes and cull radii are
 * built, and how frames turn into textures and entries. Sprites are made from small in-memory
 * bitmaps. The mapping tests then either overwrite mask bytes directly or compare answers with
 * values worked out by hand. The fixture tests place random sprites and compare each answer with a
 * slow reference that visits room pixels one at a time. All of this relies on masks holding one
 * byte per pixel, row by row, and on masks being built before a test touches them. The last test
 * swaps in a fake graphics layer and removes it at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "resources/sprite.h"
#include "resources/sprite_graphics.h"

namespace {

using Solid = std::function<bool(int f, int x, int y)>;

// A bitmap sprite of `frames` frames whose pixels are opaque where `solid`
// says, with masks made from the alpha.
std::unique_ptr<CSprite> MakeSprite(int w, int h, int xo, int yo, const Solid& solid, int frames = 1) {
    auto s = std::make_unique<CSprite>();
    // The size and frame count are set by hand before any bitmap is added, and CreateMasks comes
    // last because it needs the pixels of every frame.
    s->m_width = w, s->m_height = h, s->m_xOrigin = xo, s->m_yOrigin = yo, s->m_frameCount = frames;
    for (int f = 0; f < frames; ++f) {
        SpriteBitmap b(w, h);
        for (int y = 0; y < h; ++y) {
            // The transparent value still has all its colour bits set, so a mask built from
            // anything but the top byte would come out solid everywhere.
            for (int x = 0; x < w; ++x)
                b.pixels[y * w + x] = solid(f, x, y) ? 0xFF123456u : 0x00FFFFFFu;
        }
        s->AddFrameBitmap(b);
    }
    s->CreateMasks();
    return s;
}

Solid AllSolid() {
    return [](int, int, int) { return true; };
}

// Leaves exactly one solid byte in mask 0.
void OnlyPixel(CSprite* s, int u, int v) {
    // Needs masks that are already built. The row stride is m_width, so pixel (3, 8) of a 16 pixel
    // wide sprite is byte 8 * 16 + 3 = 131.
    CollisionMask& m = s->m_masks[0];
    std::fill(m.bytes, m.bytes + m.byteCount, 0);
    m.bytes[v * s->m_width + u] = 1;
}

// Larger than any placement used with it, so the instance box cuts nothing off and the answer
// depends on the mapping alone.
constexpr InstanceBBox kWide{-1000, -1000, 1000, 1000};

struct Mapped {
    // Signed, so that {-1, -1} can mean that no pixel answered.
    int u, v;
    bool operator==(const Mapped&) const = default;
};

// The mask pixel a room point lands on in CollidePoint, found by trying each
// pixel alone; {-1, -1} when none answers.
Mapped PointPixel(CSprite* s, int ix, int iy, float xs, float ys, float angle, int px, int py) {
    Mapped found{-1, -1};
    for (int v = 0; v < s->m_height; ++v) {
        for (int u = 0; u < s->m_width; ++u) {
            OnlyPixel(s, u, v);
            if (s->CollidePoint(0, kWide, ix, iy, xs, ys, angle, px, py)) {
                // The search goes on after a hit, so this fails if a second pixel also answers for
                // the same room point.
                EXPECT_EQ(found, (Mapped{-1, -1})) << "two pixels answer";
                found = {u, v};
            }
        }
    }
    return found;
}

// With origin 8 and position 100, an offset is divided by the scale, moved by 8 and floored. At
// scale 2, room x 84 gives -16 / 2 + 8 = 0, and 99 gives 7.5, so pixel 7. At 90 degrees the offset
// (0, 3) turns into (-3, 0), hence pixel (5, 8). Room x 108 gives 16, one past the last column, so
// nothing answers.
TEST(SpriteMapping, RoomPointsLandOnTheExpectedMaskPixels) {
    auto s = MakeSprite(16, 16, 8, 8, AllSolid());
    struct Case {
        float xs, ys, angle;
        int px, py;
        Mapped pixel;
    } cases[] = {
        {1, 1, 0, 92, 92, {0, 0}},        {1, 1, 0, 107, 107, {15, 15}}, {1, 1, 0, 108, 100, {-1, -1}},
        {2, 1, 0, 84, 100, {0, 8}},       {2, 2, 0, 99, 99, {7, 7}},     {1, 1, 90, 100, 103, {5, 8}},
        {1, 1, 180, 101, 100, {7, 8}},    {-1, 1, 0, 101, 100, {7, 8}},  {0.5f, 1, 0, 103, 100, {14, 8}},
        {1, 1, 0.00005f, 92, 92, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointPixel(s.get(), 100, 100, c.xs, c.ys, c.angle, c.px, c.py), c.pixel)
            << c.xs << " " << c.ys << " " << c.angle << " (" << c.px << ", " << c.py << ")";
    }
}

TEST(SpriteMapping, OutsideTheFrameIsNeverSolid) {
    auto s = MakeSprite(16, 16, 8, 8, AllSolid());
    EXPECT_TRUE(s->CollidePoint(0, kWide, 100, 100, 1, 1, 0, 107, 107));
    EXPECT_FALSE(s->CollidePoint(0, kWide, 100, 100, 1, 1, 0, 108, 100));
    EXPECT_FALSE(s->CollidePoint(0, kWide, 100, 100, 1, 1, 0, 91, 100));
    // A zero scale maps nowhere rather than anywhere.
    EXPECT_FALSE(s->CollidePoint(0, kWide, 100, 100, 0, 1, 0, 100, 100));
    // The point before this one has no offset, where dividing by the scale would be 0 / 0. Here
    // the rotated offset is cos 30, about 0.87, and the division would be infinite. Both have to
    // come out as not solid.
    EXPECT_FALSE(s->CollidePoint(0, kWide, 100, 100, 0, 1, 30, 101, 100));
}

TEST(SpriteMapping, SpriteAgainstSpriteTruncatesWherePointsFloor) {
    // Column 0 solid only. At x = 9 the scaled sprite at 10 has u = -0.5.
    auto a = MakeSprite(4, 4, 0, 0, [](int, int x, int) { return x == 0; });
    auto dot = MakeSprite(1, 1, 0, 0, AllSolid());
    // Flooring -0.5 gives column -1, outside the frame. Truncating it gives column 0, which is
    // solid, so the same room pixel answers differently in the two calls.
    EXPECT_FALSE(a->CollidePoint(0, kWide, 10, 10, 2, 1, 0, 9, 10));
    // The first box starts at 9 although the scaled sprite covers 10 to 17. Without that extra
    // column the overlap with the dot's box would be empty and the pixel never tested.
    EXPECT_TRUE(a->CollideSprite(0, {9, 10, 17, 13}, 10, 10, 2, 1, 0, dot.get(), 0, {9, 10, 9, 10}, 9, 10, 1, 1, 0));
}

TEST(SpriteMapping, BoxesTouchingInOnePixelTestThatPixelInBoth) {
    auto a = MakeSprite(16, 16, 0, 0, AllSolid());
    auto b = MakeSprite(16, 16, 0, 0, AllSolid());
    // Box edges are inclusive, so these two share just room pixel (15, 15). That is the last pixel
    // of the first mask, byte 255, and byte 0 of the second.
    auto touch = [&] {
        return a->CollideSprite(0, {0, 0, 15, 15}, 0, 0, 1, 1, 0, b.get(), 0, {15, 15, 30, 30}, 15, 15, 1, 1, 0);
    };
    EXPECT_TRUE(touch());
    a->m_masks[0].bytes[15 * 16 + 15] = 0;
    EXPECT_FALSE(touch());
    // Restored before the other mask is cleared, otherwise the last call would be false whatever
    // the second mask held.
    a->m_masks[0].bytes[15 * 16 + 15] = 1;
    b->m_masks[0].bytes[0] = 0;
    EXPECT_FALSE(touch());
    // Boxes apart: nothing to scan.
    EXPECT_FALSE(a->CollideSprite(0, {0, 0, 15, 15}, 0, 0, 1, 1, 0, b.get(), 0, {16, 16, 31, 31}, 16, 16, 1, 1, 0));
}

// Negative frames count back from the end: -1 is frame 2 and -4 is frame 2 again. The % operator
// alone would give -1 for both, so the count has to be added back in.
TEST(SpriteMapping, FramesWrapOntoTheirMasks) {
    // Frame f has pixel (f, 0) solid.
    auto s = MakeSprite(
        3, 1, 0, 0, [](int f, int x, int) { return x == f; }, 3);
    struct Case {
        int frame, pixel;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 1}, {-1, 2}, {-4, 2}, {-3, 0}};
    for (const Case& c : cases) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(s->CollidePoint(c.frame, kWide, 0, 0, 1, 1, 0, x, 0), x == c.pixel) << c.frame << " " << x;
    }
}

TEST(SpriteMapping, MissingMasksAndMissingFrames) {
    // This sprite does have masks, but every byte is clear. That is a different state from having
    // no masks, which is tested further down and gives the opposite answer.
    auto s = MakeSprite(4, 4, 0, 0, [](int, int, int) { return false; });
    EXPECT_FALSE(s->CollidePoint(0, kWide, 0, 0, 1, 1, 0, 1, 1));
    EXPECT_FALSE(s->CollideRect(0, kWide, 0, 0, 1, 1, 0, {0, 0, 3, 3}));
    // Without masks the single tests answer at once, even far away.
    s->FreeMasks();
    EXPECT_TRUE(s->CollidePoint(0, kWide, 0, 0, 1, 1, 0, 500, 500));
    EXPECT_TRUE(s->CollideLine(0, kWide, 0, 0, 1, 1, 0, 500, 500, 600, 700));
    // Sprite against sprite: the whole frame rectangle counts.
    auto other = MakeSprite(1, 1, 0, 0, AllSolid());
    EXPECT_TRUE(s->CollideSprite(0, {0, 0, 3, 3}, 0, 0, 1, 1, 0, other.get(), 0, {3, 3, 3, 3}, 3, 3, 1, 1, 0));
    // The boxes do overlap at (4, 4), so the false comes from the pixel lying outside the 4x4
    // frame and not from an empty overlap.
    EXPECT_FALSE(s->CollideSprite(0, {0, 0, 4, 4}, 0, 0, 1, 1, 0, other.get(), 0, {4, 4, 4, 4}, 4, 4, 1, 1, 0));
    // Masks but no frames: false.
    auto empty = MakeSprite(4, 4, 0, 0, AllSolid());
    // Only the count changes and the masks stay in place, so this reaches the case of masks
    // without frames.
    empty->m_frameCount = 0;
    EXPECT_FALSE(empty->CollidePoint(0, kWide, 0, 0, 1, 1, 0, 1, 1));
    EXPECT_FALSE(empty->CollideEllipse(0, kWide, 0, 0, 1, 1, 0, {0, 0, 3, 3}));
    // The sprite without frames is now the argument, and both boxes are wide, so only the missing
    // frames can make this false.
    EXPECT_FALSE(other->CollideSprite(0, kWide, 0, 0, 1, 1, 0, empty.get(), 0, kWide, 0, 0, 1, 1, 0));
}

TEST(SpriteMapping, StraightLinesAreRectanglesAndSlantedOnesAreWalked) {
    auto s = MakeSprite(16, 16, 8, 8, AllSolid());
    // With origin 8 at position 100, pixel (3, 8) is room pixel (95, 100).
    OnlyPixel(s.get(), 3, 8);
    const InstanceBBox box{92, 92, 107, 107};
    // Runs from right to left, so the end points must not need to be in ascending order.
    EXPECT_TRUE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 120, 100, 80, 100));
    EXPECT_FALSE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 120, 101, 80, 101));
    // A vertical line through column 3 (room x 95).
    EXPECT_TRUE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 95, 50, 95, 150));
    EXPECT_FALSE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 96, 50, 96, 150));
    // A shallow line from (80, 90) to (120, 110) passes (95, 97.5): pixel (3, 5).
    OnlyPixel(s.get(), 3, 5);
    // At x = 95 the line is at y = 97.5, which floors to 97, and 97 - 92 is row 5.
    EXPECT_TRUE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 120, 110, 80, 90));
    OnlyPixel(s.get(), 3, 8);
    // This line crosses y = 100 at x = 100, which is column 8, so it misses the pixel in column 3.
    EXPECT_FALSE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 120, 110, 80, 90));
    // A steep line from (90, 80) to (110, 120) passes (96.5, 93): pixel (4, 1).
    OnlyPixel(s.get(), 4, 1);
    // Steeper than 45 degrees, so y is the axis that advances: at y = 93, x is 96.5, which floors
    // to 96 and gives column 4. The call after it cuts the box down to room row 92, so row 1 of
    // the mask is never reached.
    EXPECT_TRUE(s->CollideLine(0, box, 100, 100, 1, 1, 0, 110, 120, 90, 80));
    // The walk stays inside the instance box.
    EXPECT_FALSE(s->CollideLine(0, {92, 92, 107, 92}, 100, 100, 1, 1, 0, 110, 120, 90, 80));
}

// Reference for the brute-force checks: one generic mapping for every point,
// a room pixel at a time.
struct Placed {
    // Not owned: the sprite has to outlive this record.
    const CSprite* s;
    int frame;
    InstanceBBox box;
    int ix, iy;
    float xs, ys, angle;

    // Turns a room pixel back into a mask pixel. The truncate flag picks the arithmetic for sprite
    // against sprite, the other branch that for points, rectangles and ellipses.
    bool Solid(int x, int y, bool truncate) const {
        // The single tests take a near-zero angle as none when unscaled.
        const bool plain = !truncate && xs == 1.0f && ys == 1.0f && std::fabs(angle) < 0.0001f;
        // The angle is negated because this undoes the instance's rotation. The constant is pi at
        // float precision, and a more exact one could move a result across a pixel edge.
        const float a = plain ? 0.0f : static_cast<float>(-static_cast<double>(angle) * 3.1415927410125732 / 180.0);
        const float sn = std::sin(a), cs = std::cos(a);
        const float dx = static_cast<float>(x - ix), dy = static_cast<float>(y - iy);
        float u, v;
        if (truncate) {
            // Multiplies by the reciprocal in float, while the other branch divides in double. The
            // two can differ in the last bit, which matters just before truncating or flooring.
            u = (dy * sn + dx * cs) * (1.0f / xs) + static_cast<float>(s->m_xOrigin);
            v = (dy * cs - dx * sn) * (1.0f / ys) + static_cast<float>(s->m_yOrigin);
            u = std::trunc(u), v = std::trunc(v);
        } else {
            u = std::floor(static_cast<float>(static_cast<double>(dy * sn + dx * cs) / xs) +
                           static_cast<float>(s->m_xOrigin));
            v = std::floor(static_cast<float>(static_cast<double>(dy * cs - dx * sn) / ys) +
                           static_cast<float>(s->m_yOrigin));
        }
        // Tested as floats before the casts, since casting a value outside the range of int is
        // undefined. A truncated -0.5 is negative zero, which is not below 0 and so passes as
        // column 0.
        if (u < 0 || v < 0 || u >= static_cast<float>(s->m_width) || v >= static_cast<float>(s->m_height)) return false;
        const CollisionMask& m = s->m_masks[frame % s->m_maskCount];
        return m.bytes[static_cast<int>(v) * s->m_width + static_cast<int>(u)] == 1;
    }
};

// The room box of a placed frame, from its four corners, one pixel wider.
InstanceBBox RoomBox(const CSprite& s, int ix, int iy, float xs, float ys, float angle) {
    const double a = angle * M_PI / 180.0;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    // Corners run to the full width and height, not to the last pixel, since that pixel has an
    // extent of its own. An unscaled 16x16 frame with origin 8 at (100, 100) spans 92 to 108 and
    // gives the box 91 to 109.
    for (int cx : {0, s.m_width}) {
        for (int cy : {0, s.m_height}) {
            const double lx = (cx - s.m_xOrigin) * xs, ly = (cy - s.m_yOrigin) * ys;
            const double x = ix + lx * std::cos(a) + ly * std::sin(a);
            const double y = iy - lx * std::sin(a) + ly * std::cos(a);
            // Taking the minimum and maximum over all four corners also covers negative scales and
            // rotations, which swap the sides.
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    return {static_cast<int>(std::floor(minX)) - 1, static_cast<int>(std::floor(minY)) - 1,
            static_cast<int>(std::ceil(maxX)) + 1, static_cast<int>(std::ceil(maxY)) + 1};
}

class BruteForce : public ::testing::Test {
protected:
    // A fixed seed makes every run repeat the same rounds. Each test gets a new fixture and so
    // starts from the same sequence.
    std::mt19937 random{20261217};
    float Scale() {
        // Repeated entries raise the odds: the scale is 1 in three picks out of nine.
        static const float scales[] = {1, 1, 1, 2, 0.5f, 1.5f, -1, 0.75f, 3};
        return scales[random() % std::size(scales)];
    }
    float Angle() {
        // The last angle lies below the 0.0001 limit in Placed::Solid, so it exercises the
        // unrotated shortcut.
        static const float angles[] = {0, 0, 90, 45, 30, 180, 270, 12.5f, -60, 0.00005f};
        return angles[random() % std::size(angles)];
    }
    std::unique_ptr<CSprite> RandomSprite() {
        const int w = 3 + static_cast<int>(random() % 14), h = 3 + static_cast<int>(random() % 14);
        // The origin stays inside the frame, from 0 to w - 1.
        const int xo = static_cast<int>(random() % static_cast<unsigned>(w));
        const int yo = static_cast<int>(random() % static_cast<unsigned>(h));
        // Holds both frames one after the other, indexed by (f * h + y) * w + x, with about one
        // pixel in seven solid. The lambda may capture it by reference because MakeSprite calls it
        // before returning.
        std::vector<uint8_t> solid(static_cast<size_t>(w * h * 2));
        for (auto& b : solid)
            b = random() % 7 == 0;
        return MakeSprite(
            w, h, xo, yo, [&](int f, int x, int y) { return solid[static_cast<size_t>((f * h + y) * w + x)] != 0; }, 2);
    }
    Placed Place(const CSprite* s) {
        // Braced initialisers run from left to right, so the draws from the generator have a fixed
        // order. As function arguments they would not.
        Placed p{s,
                 static_cast<int>(random() % 2),
                 {},
                 static_cast<int>(random() % 24),
                 static_cast<int>(random() % 24),
                 Scale(),
                 Scale(),
                 Angle()};
        // Filled in last because it depends on the position, scales and angle drawn above.
        p.box = RoomBox(*s, p.ix, p.iy, p.xs, p.ys, p.angle);
        return p;
    }
};

TEST_F(BruteForce, SpriteAgainstSpriteAgreesWithAPixelByPixelCheck) {
    int hits = 0, misses = 0;
    for (int round = 0; round < 600; ++round) {
        auto sa = RandomSprite(), sb = RandomSprite();
        const Placed a = Place(sa.get()), b = Place(sb.get());
        bool expected = false;
        // Scans the overlap of the two inclusive boxes and stops at the first room pixel that is
        // solid in both sprites.
        for (int x = std::max(a.box.left, b.box.left); x <= std::min(a.box.right, b.box.right) && !expected; ++x) {
            for (int y = std::max(a.box.top, b.box.top); y <= std::min(a.box.bottom, b.box.bottom); ++y) {
                if (a.Solid(x, y, true) && b.Solid(x, y, true)) {
                    expected = true;
                    break;
                }
            }
        }
        const bool got = sa->CollideSprite(a.frame, a.box, a.ix, a.iy, a.xs, a.ys, a.angle, sb.get(), b.frame, b.box,
                                           b.ix, b.iy, b.xs, b.ys, b.angle);
        // Stops the test at the first round that differs, with the placement in the message.
        ASSERT_EQ(got, expected) << "round " << round << ": scales " << a.xs << "," << a.ys << " / " << b.xs << ","
                                 << b.ys << " angles " << a.angle << " / " << b.angle;
        (got ? hits : misses)++;
    }
    // Both answers occur often enough for the check to mean something.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

TEST_F(BruteForce, RectanglesAndEllipsesAgreeWithTheirPoints) {
    int hits = 0, misses = 0;
    for (int round = 0; round < 400; ++round) {
        auto s = RandomSprite();
        const Placed p = Place(s.get());
        const int x1 = static_cast<int>(random() % 40) - 8, y1 = static_cast<int>(random() % 40) - 8;
        const InstanceBBox rect{x1, y1, x1 + static_cast<int>(random() % 12), y1 + static_cast<int>(random() % 12)};
        // Integer division, so an odd span loses its half. Edges 3 and 8 give centre 5 and radius
        // 2, and x = 8 is then outside the ellipse since (3 / 2)^2 = 2.25.
        const float cx = static_cast<float>((rect.left + rect.right) / 2);
        const float cy = static_cast<float>((rect.top + rect.bottom) / 2);
        const float rx = static_cast<float>((rect.right - rect.left) / 2);
        const float ry = static_cast<float>((rect.bottom - rect.top) / 2);
        bool inRect = false, inEllipse = false;
        for (int x = std::max(p.box.left, rect.left); x <= std::min(p.box.right, rect.right); ++x) {
            for (int y = std::max(p.box.top, rect.top); y <= std::min(p.box.bottom, rect.bottom); ++y) {
                // There is no early exit, because a pixel that settles the rectangle may still lie
                // outside the ellipse.
                if (!p.Solid(x, y, false)) continue;
                inRect = true;
                // A zero radius keeps only the centre line.
                const float ex = rx == 0 ? (x == cx ? 0.0f : 2.0f) : ((x - cx) / rx) * ((x - cx) / rx);
                // The value 2 alone is over the limit of 1, so such a pixel is out whatever the
                // other term is.
                const float ey = ry == 0 ? (y == cy ? 0.0f : 2.0f) : ((y - cy) / ry) * ((y - cy) / ry);
                if (ex + ey <= 1.0f) inEllipse = true;
            }
        }
        EXPECT_EQ(s->CollideRect(p.frame, p.box, p.ix, p.iy, p.xs, p.ys, p.angle, rect), inRect) << round;
        EXPECT_EQ(s->CollideEllipse(p.frame, p.box, p.ix, p.iy, p.xs, p.ys, p.angle, rect), inEllipse) << round;
        (inRect ? hits : misses)++;
    }
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);
}

// ---- Building masks ----

std::string Picture(const CSprite& s, int mask) {
    std::string out;
    for (int y = 0; y < s.m_height; ++y) {
        for (int x = 0; x < s.m_width; ++x)
            out += s.m_masks[mask].bytes[y * s.m_width + x] ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(SpriteMasks, ShapesFillTheBoxAsDrawnByHand) {
    // Starts with nothing opaque, so any solid pixel below comes from the shape and not from the
    // alpha.
    auto s = MakeSprite(9, 5, 0, 0, [](int, int, int) { return false; });
    // Worked out with exact fractions: ((x-4)/4.5)^2 + ((y-2)/2.5)^2 < 1.
    s->CreateCollisionMask(true, 1, {}, SPRITE_MASK_ELLIPSE, 0);
    // In the top row, x = 2 gives 0.198 + 0.64 = 0.84 and is solid, while x = 1 gives 0.444 + 0.64
    // = 1.08 and is not.
    EXPECT_EQ(Picture(*s, 0), "..#####..\n#########\n#########\n#########\n..#####..\n");
    s->CreateCollisionMask(true, 1, {}, SPRITE_MASK_DIAMOND, 0);
    // Matches |x-4|/4.5 + |y-2|/2.5 < 1. In the second row x = 2 gives 0.84 and x = 1 gives 1.07.
    EXPECT_EQ(Picture(*s, 0), "....#....\n..#####..\n#########\n..#####..\n....#....\n");
    // The manual box is clamped into the frame.
    s->CreateCollisionMask(true, 2, {-5, 1, 100, 2}, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(Picture(*s, 0), ".........\n#########\n#########\n.........\n.........\n");
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{0, 1, 8, 2}));
    // The mode passed in serves that one call and is not stored: it still reads 0 after calls with
    // 1 and 2.
    EXPECT_EQ(s->m_bboxMode, 0);
    // Shape 9 is none of the known ones and leaves the mask empty instead of filling the box.
    s->CreateCollisionMask(true, 1, {}, 9, 0);
    EXPECT_EQ(Picture(*s, 0), std::string(5, '.') + "....\n.........\n.........\n.........\n.........\n");
    // A one-pixel box: an ellipse of radius 0.5.
    s->CreateCollisionMask(true, 2, {3, 3, 3, 3}, SPRITE_MASK_ELLIPSE, 0);
    EXPECT_EQ(Picture(*s, 0), ".........\n.........\n.........\n...#.....\n.........\n");
}

TEST(SpriteMasks, ToleranceComparesTheAlphaInTheTopByte) {
    auto s = std::make_unique<CSprite>();
    s->m_width = 4, s->m_height = 1, s->m_frameCount = 1;
    SpriteBitmap b(4, 1);
    // The alphas are 0, 1, 127 and 128. The comparison leaves alpha in its place, so alpha 1
    // counts as 0x01000000 and is far above a tolerance of 128. The first pixel stays clear
    // because its colour bits are ignored. Against 0x7FFFFFFF only 0x80000000 is greater, which
    // needs an unsigned comparison.
    b.pixels[0] = 0x00FFFFFF, b.pixels[1] = 0x01000000, b.pixels[2] = 0x7F000000, b.pixels[3] = 0x80000000;
    s->AddFrameBitmap(b);
    s->CreateCollisionMask(true, 1, {}, SPRITE_MASK_PRECISE, 128);
    EXPECT_EQ(Picture(*s, 0), ".###\n");
    s->CreateCollisionMask(true, 1, {}, SPRITE_MASK_PRECISE, 0x7FFFFFFF);
    EXPECT_EQ(Picture(*s, 0), "...#\n");
}

TEST(SpriteMasks, JoinedMasksCarryTheFirstFramesShape) {
    auto s = MakeSprite(
        3, 1, 0, 0, [](int f, int x, int) { return x == f; }, 3);
    s->CreateCollisionMask(false, 0, {}, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(Picture(*s, 0), "#..\n");
    EXPECT_EQ(Picture(*s, 1), "##.\n");
    // Frame 2 is joined with frame 0 but not with frame 1, so the masks do not accumulate from one
    // frame to the next.
    EXPECT_EQ(Picture(*s, 2), "#.#\n");
    s->CreateCollisionMask(true, 0, {}, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(Picture(*s, 2), "..#\n");
    EXPECT_EQ(s->m_maskCount, 3);
}

TEST(SpriteMasks, PreciseFlagRebuildsOrDropsTheMasks) {
    auto s = MakeSprite(2, 1, 0, 0, [](int, int x, int) { return x == 0; });
    ASSERT_TRUE(s->m_masksBuilt);
    s->SetPrecise(false);
    EXPECT_FALSE(s->m_masksBuilt);
    s->SetPrecise(true);
    ASSERT_TRUE(s->m_masksBuilt);
    EXPECT_EQ(Picture(*s, 0), "#.\n");
    // Not transparent: no masks from the alpha.
    s->m_transparent = false;
    // Switching the flag off first drops the masks built above, so the last check shows that
    // switching it on did not build new ones.
    s->SetPrecise(false);
    s->SetPrecise(true);
    EXPECT_FALSE(s->m_masksBuilt);
}

// ---- Bounding boxes, textures and entries ----

TEST(SpriteBoxes, TheAutomaticBoxJoinsTheFramesOpaqueBounds) {
    const InstanceBBox frames[2] = {{4, 0, 11, 15}, {3, 2, 12, 13}};
    auto s = MakeSprite(
        16, 16, 0, 0,
        [&](int f, int x, int y) {
            // Only the corners of each frame's bounds are opaque.
            const InstanceBBox& b = frames[f];
            return (x == b.left && y == b.top) || (x == b.right && y == b.bottom);
        },
        2);
    // Moved off mode 0 first, because asking for the mode already set does nothing and the box
    // would not be computed.
    s->m_bboxMode = 2;
    s->SetBoundingBoxMode(0);
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{3, 0, 12, 15}));
    s->SetBoundingBoxMode(1);
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{0, 0, 15, 15}));
    // Out of range, or the mode it has: nothing happens.
    s->m_bboxLeft = 5;
    s->SetBoundingBoxMode(1);
    s->SetBoundingBoxMode(3);
    s->SetBoundingBoxMode(-1);
    EXPECT_EQ(s->m_bboxLeft, 5);
    EXPECT_EQ(s->m_bboxMode, 1);
    // A box is set only in manual mode.
    s->SetBoundingBox(1, 2, 3, 4);
    EXPECT_EQ(s->m_bboxLeft, 5);
    s->SetBoundingBoxMode(2);
    s->SetBoundingBox(1, 2, 3, 4);
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{1, 2, 3, 4}));
    // The radius follows the origin: corner (16, 16) from (-84, -84).
    s->m_xOrigin = 100, s->m_yOrigin = 100;
    // The frame corner furthest from the origin is (0, 0), sqrt(20000) = 141.42 away, taken up to
    // 142. The manual box does not count here: its furthest corner is only 139.3 away.
    s->ComputeBoundingBox();
    EXPECT_EQ(s->m_cullRadius, 142);
}

class Textures : public ISpriteGraphics {
public:
    // Hands out consecutive ids from 7, so a test can tell which frame got which texture.
    int32_t TextureFromBitmap(const SpriteBitmap&) override { return next++; }
    bool ReadEntryPixels(const uint8_t*, std::vector<uint32_t>* pixels) override {
        // Returns 8 x 12 white pixels whatever the entry says, so the entry read back below has to
        // describe that size.
        pixels->assign(8 * 12, 0xFFFFFFFFu);
        return true;
    }
    int32_t next = 7;
};

TEST(SpriteFrames, OwnedEntriesTexturesAndReadBack) {
    Textures textures;
    // The fake is a local, so it must be uninstalled before this test returns. The last line does
    // that.
    SpriteGraphics_Install(&textures);
    auto s = MakeSprite(40, 30, 0, 0, AllSolid());
    s->CreateTextures();
    s->MakeFrameEntries();
    ASSERT_TRUE(s->m_ownsFrameEntries);
    std::vector<int> words;
    // An entry is eleven 16-bit words, low byte first: source position and size, position and size
    // within the frame, the frame's own size, then the texture id.
    for (int i = 0; i < 11; ++i)
        words.push_back(s->m_frameEntries[0][2 * i] | s->m_frameEntries[0][2 * i + 1] << 8);
    EXPECT_EQ(words, (std::vector<int>{0, 0, 40, 30, 0, 0, 40, 30, 40, 30, 7}));

    auto four = MakeSprite(2, 2, 0, 0, AllSolid(), 4);
    // Id 7 went to the sprite above, so these four frames get 8 to 11. Frame -1 wraps to the last,
    // 11, and frame 5 wraps to frame 1, which is 9.
    four->CreateTextures();
    EXPECT_EQ(four->GetTexture(-1), 11);
    EXPECT_EQ(four->GetTexture(5), 9);
    EXPECT_EQ(four->GetTexture(0), 8);
    four->m_kind = SPRITE_KIND_VECTOR;
    EXPECT_EQ(four->GetTexture(0), -1);

    // An entry that places an 8x12 rectangle at (4, 2) of a 16x16 frame.
    uint8_t entry[22] = {};
    // Each value is below 256, so writing just the low bytes is enough and the high bytes stay
    // zero.
    const int values[11] = {0, 0, 8, 12, 4, 2, 8, 12, 16, 16, 0};
    for (int i = 0; i < 11; ++i)
        entry[2 * i] = static_cast<uint8_t>(values[i]);
    uint8_t* entries[1] = {entry};
    CSprite page;
    page.m_width = 16, page.m_height = 16, page.m_frameCount = 1;
    // The pointer array comes from new[], but the entry it points to is a local, which the sprite
    // must not free.
    page.m_frameEntries = new uint8_t*[1];
    page.m_frameEntries[0] = entries[0];
    ASSERT_TRUE(page.ReadBackFrames());
    ASSERT_EQ(page.m_bitmapCount, 1);
    const SpriteBitmap& b = *page.m_bitmaps[0];
    ASSERT_EQ(b.width, 16);
    ASSERT_EQ(b.height, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The far edges are inclusive: 4 + 8 - 1 = 11 and 2 + 12 - 1 = 13. The rest of the
            // frame has to read back as fully transparent.
            const bool inside = x >= 4 && x <= 11 && y >= 2 && y <= 13;
            EXPECT_EQ(b.At(x, y), inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
    }
    SpriteGraphics_Install(nullptr);
}

}  // namespace
