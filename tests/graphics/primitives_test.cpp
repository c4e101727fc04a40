// The shapes as they reach the vertex batch (on the recording device), the
// colour arithmetic, the user primitive, and the colour builtins. Expected
// vertices are worked out by hand from the shape rules: the +1 offset of
// edge positions, the raw near corner of filled rectangles, the circle table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphics/primitives.h"
#include "graphics_test_util.h"
#include "recording_fixture.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"

namespace {

using gtest_graphics::Value;

// Issues shape, colour and script drawing calls and compares what reaches the recording device
// with fixed numbers. A shape only queues vertices, so Draws flushes the batch, turns the device's
// log lines into Drawn records, attaches the vertex bytes of the last one and clears the log for
// the next look; Single does the same where exactly one draw is expected. Colour, alpha, circle
// precision and the builtin table outlive a test, so the two fixtures set them up again each time.
// The second fixture calls the colour builtins by name and needs no device.
struct Drawn {
    int type = 0;
    int primitives = 0;
    std::vector<VertexPC> pc;
    std::vector<VertexPCT> pct;
};

class PrimitivesTest : public RecordingTest {
protected:
    // The base class goes first because it creates the device. The rounded rectangle test counts
    // its vertices from the precision of 24 set here.
    void SetUp() override {
        RecordingTest::SetUp();
        Draw_ResetColour();
        Draw_SetCirclePrecision(24);
        // One test raises a fatal error on purpose and reads its text back instead of having it
        // shown.
        Runner_SetShowErrors(false);
    }
    void TearDown() override {
        // Clears what that deliberate error leaves behind, so the next test does not start in an
        // aborted state.
        Runner_ClearAbort();
        Runner_SetShowErrors(true);
        RecordingTest::TearDown();
    }

    // Every draw call since the last look, with its vertices.
    std::vector<Drawn> Draws(int stride) {
        // Without this flush, vertices still waiting in the batch would be absent from the log,
        // and the last shape would seem not to be drawn.
        GR_D3D_FlushBatch();
        std::vector<Drawn> out;
        for (const std::string& line : device_->Calls("DrawPrimitive")) {
            Drawn d;
            unsigned start = 0, count = 0;
            // A log line reads like "DrawPrimitive 4 0 2": type, first vertex, primitive count.
            // The start is parsed only to get to the count behind it.
            std::sscanf(line.c_str(), "DrawPrimitive %d %u %u", &d.type, &start, &count);
            d.primitives = static_cast<int>(count);
            out.push_back(d);
        }
        // Only the last draw's vertices are kept by the device.
        if (!out.empty()) {
            // Earlier entries of the result keep empty vertex vectors, so tests of two draws can
            // check only type and primitive count on d[0].
            const std::vector<uint8_t>& bytes = device_->lastDrawVertices;
            // The stride must fit the last draw: 16 bytes is read as VertexPC, anything else as
            // the 24-byte VertexPCT. The division rounds down, so the copy never runs past the
            // recorded bytes.
            if (stride == 16) {
                out.back().pc.resize(bytes.size() / 16);
                std::memcpy(out.back().pc.data(), bytes.data(), out.back().pc.size() * 16);
            } else {
                out.back().pct.resize(bytes.size() / 24);
                std::memcpy(out.back().pct.data(), bytes.data(), out.back().pct.size() * 24);
            }
        }
        // Each look starts from an empty log, which is what lets the tests call this repeatedly
        // inside loops.
        device_->ClearLog();
        return out;
    }
    // EXPECT is used because ASSERT cannot return from a function that yields a value. With no
    // draw at all the caller gets a default Drawn with empty vectors.
    Drawn Single(int stride) {
        std::vector<Drawn> d = Draws(stride);
        EXPECT_EQ(d.size(), 1u);
        return d.empty() ? Drawn() : d.back();
    }
};

// Works for both vertex layouts and drops colour and texture coordinates, so whole shapes can be
// compared as lists of points. That comparison is exact; tests with rounded positions use
// EXPECT_NEAR instead.
template <typename V>
std::vector<std::pair<float, float>> Positions(const std::vector<V>& v) {
    std::vector<std::pair<float, float>> out;
    for (const V& x : v)
        out.emplace_back(x.x, x.y);
    return out;
}

using P = std::pair<float, float>;

TEST_F(PrimitivesTest, FilledRectangleOrdersCornersAndCoversTheFarEdge) {
    // Alone it is one quad of its corners A, B, C, D (the recording device
    // gives its triangles A, B, C and C, D, A); after a filled triangle it
    // joins that triangle list as the same two triangles.
    const struct {
        // The same rectangle is expected as type 7 on its own and as part of a type 4 list when
        // triangles are already queued. Three primitives there are the one triangle plus two for
        // the rectangle.
        bool afterTriangle;
        int type, primitives;
        std::vector<P> last;
    } cases[] = {
        {false, 7, 1, {{5, 5}, {11, 5}, {11, 11}, {11, 11}, {5, 11}, {5, 5}}},
        {true, 4, 3, {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {11, 5}, {11, 11}, {11, 11}, {5, 11}, {5, 5}}},
    };
    for (const auto& c : cases) {
        if (c.afterTriangle) Draw_Triangle(0, 0, 1, 0, 0, 1, false);
        // The far corner is passed first to show the ordering: x becomes 5 and 10, and only the
        // far side gets the offset, giving 5 and 11.
        Draw_Rectangle(10, 10, 5, 5, false);
        Drawn d = Single(24);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.primitives, c.primitives);
        EXPECT_EQ(Positions(d.pct), c.last);
        // No colour was set in this test, so the vertices carry the reset state: black with full
        // alpha.
        for (const VertexPCT& v : d.pct)
            EXPECT_EQ(v.colour, 0xFF000000u);
    }
}

TEST_F(PrimitivesTest, OutlinedRectangleIsAStripAndItsFourCorners) {
    // Engine colours hold red in the lowest byte, so this is pure red.
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(5, 5, 10, 10, true);
    std::vector<Drawn> d = Draws(24);
    ASSERT_EQ(d.size(), 2u);
    // A strip of four segments comes first, then four single points on the corners. The points
    // come last, so theirs are the vertices available for checking.
    EXPECT_EQ(d[0].type, 3);
    EXPECT_EQ(d[0].primitives, 4);
    EXPECT_EQ(d[1].type, 1);
    EXPECT_EQ(d[1].primitives, 4);
    // Unlike the filled shape, an outline moves the near corner too: 5 becomes 6 and 10 becomes
    // 11.
    EXPECT_EQ(Positions(d[1].pct), (std::vector<P>{{6, 6}, {11, 6}, {11, 11}, {6, 11}}));
    EXPECT_EQ(d[1].pct[0].colour, 0xFFFF0000u);  // red in the vertex word's red byte
}

TEST_F(PrimitivesTest, CirclePrecisionIsAMultipleOfFourBetweenFourAndSixtyFour) {
    // The request is rounded down to a multiple of four and held in range: 30 gives 28, 63 gives
    // 60, 100 gives 64, and both 2 and -5 end at 4.
    const struct { int asked, segments; } cases[] = {{30, 28}, {2, 4}, {100, 64}, {63, 60}, {24, 24}, {-5, 4}};
    for (const auto& c : cases) {
        Draw_SetCirclePrecision(c.asked);
        EXPECT_EQ(Draw_CirclePrecision(), c.segments) << c.asked;
        Draw_Circle(50, 50, 10, false);
        Drawn filled = Single(16);
        EXPECT_EQ(filled.type, 4);
        // A filled circle is a triangle list with three vertices per segment, so 28 segments make
        // 84 vertices.
        EXPECT_EQ(static_cast<int>(filled.pc.size()), 3 * c.segments) << c.asked;
        Draw_Circle(50, 50, 10, true);
        Drawn outline = Single(16);
        EXPECT_EQ(outline.type, 3);
        // A closed line strip of n segments needs n + 1 points, so 28 segments make 29.
        EXPECT_EQ(static_cast<int>(outline.pc.size()), c.segments + 1) << c.asked;
    }
}

TEST_F(PrimitivesTest, CircleVerticesLieOnTheOffsetCircle) {
    // Eight segments of 45 degrees each, drawn as triangles, explain the 24 vertices expected
    // below.
    Draw_SetCirclePrecision(8);
    Draw_CircleColour(20, 30, 10, 0x0000FF, 0x00FF00, false);
    Drawn d = Single(16);
    ASSERT_EQ(d.pc.size(), 24u);
    for (size_t i = 0; i < d.pc.size(); ++i) {
        const VertexPC& v = d.pc[i];
        // Every third vertex, starting at 0, is the centre, moved by one from (20, 30) to (21,
        // 31). It takes the first colour and the two edge vertices take the second, so the fill
        // fades outwards.
        if (i % 3 == 0) {
            EXPECT_EQ(P(v.x, v.y), P(21, 31));
            EXPECT_EQ(v.colour, 0xFFFF0000u);
        } else {
            EXPECT_NEAR(std::hypot(v.x - 21.0, v.y - 31.0), 10.0, 1e-4);
            EXPECT_EQ(v.colour, 0xFF00FF00u);
        }
    }
    // The second edge vertex of triangle 1 (i = 2) is at 90 degrees: straight down.
    EXPECT_NEAR(d.pc[3 * 1 + 2].x, 21.0, 1e-4);
    // Triangle 1 spans 45 to 90 degrees. Since y grows downwards, its end lies at 31 + 10 = 41.
    EXPECT_NEAR(d.pc[3 * 1 + 2].y, 41.0, 1e-4);
}

// A far edge at a whole number moves by 1.01, one with a fraction by exactly 1: 20 becomes 21.01,
// while 20.5 becomes 21.5 and 9.5 becomes 10.5. The near edge stays at 0.
TEST_F(PrimitivesTest, FourColourRectangleNudgesWholeFarEdges) {
    const struct {
        float x2;
        float farX;
    } cases[] = {{20.0f, 21.01f}, {20.5f, 21.5f}};
    for (const auto& c : cases) {
        Draw_RectangleColour(0, 0, c.x2, 9.5f, 1, 2, 3, 4, false);
        Drawn d = Single(24);
        // The fan of corners A, B, C, D as the triangles B, C, A and C, D, A.
        EXPECT_EQ(d.type, 4);
        ASSERT_EQ(d.pct.size(), 6u);
        EXPECT_EQ(Positions(d.pct),
                  (std::vector<P>{
                      {c.farX, 0.0f}, {c.farX, 10.5f}, {0.0f, 0.0f}, {c.farX, 10.5f}, {0.0f, 10.5f}, {0.0f, 0.0f}}));
        // The four small colours differ only in order to be told apart: 1 to 4 belong to corners A
        // to D in that order.
        const uint32_t a = Colour_PackARGB(1, 255), b = Colour_PackARGB(2, 255), cc = Colour_PackARGB(3, 255),
                       dd = Colour_PackARGB(4, 255);
        // The colours follow the same B, C, A, C, D, A order as the positions, which proves that
        // each corner keeps its own colour when the fan is split into triangles.
        const uint32_t colours[6] = {b, cc, a, cc, dd, a};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(d.pct[i].colour, colours[i]) << i;
    }
    // The outline: the closed strip of the corners as its four segments.
    Draw_RectangleColour(0, 0, 20, 9.5f, 1, 2, 3, 4, true);
    Drawn d = Single(24);
    // Type 2 is a line list, so every inner corner appears twice, as the end of one segment and
    // the start of the next: eight vertices for four segments.
    EXPECT_EQ(d.type, 2);
    EXPECT_EQ(Positions(d.pct), (std::vector<P>{{0.0f, 0.0f},
                                                {21.01f, 0.0f},
                                                {21.01f, 0.0f},
                                                {21.01f, 10.5f},
                                                {21.01f, 10.5f},
                                                {0.0f, 10.5f},
                                                {0.0f, 10.5f},
                                                {0.0f, 0.0f}}));
}

TEST_F(PrimitivesTest, OutlinesShareOneDraw) {
    // Triangles and rectangles of four colours drawn as outlines: one line
    // list of all their segments (3 and 4 each).
    for (int i = 0; i < 10; ++i) {
        // Each round moves ten units to the right and queues one triangle and one rectangle. The
        // two shapes alternate, so sharing would fail if either of them forced a flush.
        const float x = i * 10.0f;
        Draw_Triangle(x, 0, x + 5, 0, x, 5, true);
        Draw_RectangleColour(x, 10, x + 5, 15, 1, 2, 3, 4, true);
    }
    // Single carries the main check here: any break in the batch would produce a second draw.
    Drawn lines = Single(24);
    EXPECT_EQ(lines.type, 2);
    EXPECT_EQ(lines.primitives, 10 * (3 + 4));
}

TEST_F(PrimitivesTest, FilledFourColourRectanglesAndRectanglesShareOneDraw) {
    // Rectangles of four colours, health bars (a back and a bar each) and
    // plain filled rectangles after them: one triangle list of two
    // triangles each.
    for (int i = 0; i < 10; ++i)
        Draw_RectangleColour(i * 5.0f, 0, i * 5.0f + 3, 3, 1, 2, 3, 4, false);
    // With the back switched on and an amount of 50, each health bar queues two rectangles, so ten
    // of them add twenty.
    for (int i = 0; i < 10; ++i)
        Draw_Healthbar(i * 5.0f, 10, i * 5.0f + 3, 13, 50, 0x123456, 0x0000FF, 0x008080, 0x00FF00, 0, true, false);
    for (int i = 0; i < 10; ++i)
        Draw_Rectangle(i * 5.0f, 20, i * 5.0f + 3, 23, false);
    Drawn d = Single(24);
    EXPECT_EQ(d.type, 4);
    // 10 four-colour rectangles, 20 from the health bars and 10 plain ones make 40 rectangles, or
    // 80 triangles.
    EXPECT_EQ(d.primitives, 2 * (10 + 20 + 10));
}

TEST_F(PrimitivesTest, RoundRectRadiusBeyondTheBoxUsesTheBoxSize) {
    // Radii of 100 are far larger than the 40 by 20 box, so they are cut down until the shape
    // becomes a full ellipse.
    Draw_RoundRect(0, 0, 40, 20, 100, 100, false);
    Drawn d = Single(24);
    EXPECT_EQ(d.type, 6);
    ASSERT_EQ(d.pct.size(), 30u);  // n + 6 with n = 24
    // The box runs from 1 to 41.01 across and from 1 to 21.01 down, near edges moved by 1 and
    // whole far edges by 1.01. The midpoints are 21.005 and 11.005, and half the sizes give the
    // semi-axes 20.005 and 10.005.
    const float cx = 21.005f, cy = 11.005f;
    EXPECT_NEAR(d.pct[0].x, cx, 1e-4);
    EXPECT_NEAR(d.pct[0].y, cy, 1e-4);
    // Every edge vertex lies on the ellipse of semi-axes about 20 and 10.
    for (size_t i = 1; i < d.pct.size(); ++i) {
        const double ex = (d.pct[i].x - cx) / 20.005, ey = (d.pct[i].y - cy) / 10.005;
        EXPECT_NEAR(ex * ex + ey * ey, 1.0, 1e-3) << i;
    }
    // The fan closes by repeating its first edge vertex at the end; vertex 0 is the centre and is
    // not part of the rim.
    EXPECT_EQ(P(d.pct.back().x, d.pct.back().y), P(d.pct[1].x, d.pct[1].y));
}

TEST_F(PrimitivesTest, OutlinedRoundRectStartsOnTheEdge) {
    Draw_RoundRect(0, 0, 40, 20, 10, 10, true);
    Drawn d = Single(24);
    EXPECT_EQ(d.type, 3);
    // In the filled fan slot 0 holds the centre. Here it equals the first edge vertex, so the
    // strip opens with a segment of no length and not with a spoke from the middle.
    EXPECT_EQ(P(d.pct[0].x, d.pct[0].y), P(d.pct[1].x, d.pct[1].y));
}

TEST_F(PrimitivesTest, HealthBarFillsByDirectionAndBlendsItsColour) {
    const uint32_t red = 0x0000FF, green = 0x00FF00;
    // Each channel is (0 + 255) / 2 = 127.5, which rounds to the even 128, or 0x80.
    const uint32_t c50 = 0x008080;  // merge of red and green at 0.5, halves to even
    const struct {
        // A percentage, capped at 100: the case with 150 gives the full bar in the top colour.
        float amount;
        // The side the bar grows from: 0 is the left, 1 the right, 2 the top and 3 the bottom. The
        // value 7 is outside these and gives the same bar as the left would.
        int direction;
        // The near corner is raw and the whole far edges get 1.01. A quarter of 100 therefore ends
        // at 26.01 when growing from the left, and starts at 75 when growing from the right.
        float lo[2], hi[2];
        // An amount of 25 is halfway between the low colour and the middle one. Red is (255 + 128)
        // / 2 = 191.5, rounded to 192 (0xC0), and green is 128 / 2 = 64 (0x40), hence 0xFFC04000.
        uint32_t colour;
    } cases[] = {
        {150, 0, {0, 0}, {101.01f, 101.01f}, 0xFF00FF00u}, {25, 3, {0, 75}, {101.01f, 101.01f}, 0xFFC04000u},
        {25, 7, {0, 0}, {26.01f, 101.01f}, 0xFFC04000u},   {25, 1, {75, 0}, {101.01f, 101.01f}, 0xFFC04000u},
        {25, 2, {0, 0}, {101.01f, 26.01f}, 0xFFC04000u},
    };
    for (const auto& c : cases) {
        // The back is off, so the six vertices belong to the bar alone.
        Draw_Healthbar(0, 0, 100, 100, c.amount, 0, red, c50, green, c.direction, false, false);
        Drawn d = Single(24);
        // The triangles B, C, A and C, D, A of the bar's corners.
        ASSERT_EQ(d.pct.size(), 6u);
        // In the order B, C, A, index 2 is the near corner A and index 1 the far corner C.
        EXPECT_FLOAT_EQ(d.pct[2].x, c.lo[0]) << c.amount << " " << c.direction;
        EXPECT_FLOAT_EQ(d.pct[2].y, c.lo[1]) << c.amount << " " << c.direction;
        EXPECT_FLOAT_EQ(d.pct[1].x, c.hi[0]) << c.amount << " " << c.direction;
        EXPECT_FLOAT_EQ(d.pct[1].y, c.hi[1]) << c.amount << " " << c.direction;
        for (const VertexPCT& v : d.pct)
            EXPECT_EQ(v.colour, c.colour) << c.amount << " " << c.direction;
    }
    // Nothing but the back for an empty bar.
    Draw_Healthbar(0, 0, 100, 100, 0, 0x123456, red, c50, green, 0, true, false);
    EXPECT_EQ(Draws(24).size(), 1u);
}

TEST_F(PrimitivesTest, WideLineIsAFanAroundTheOffsetEnds) {
    // Both ends move by one to (1, 1) and (11, 1). Half the width of 4 on either side of the line
    // gives y = 3 and y = -1.
    Draw_LineWidth(0, 0, 10, 0, 4);
    Drawn d = Single(16);
    EXPECT_EQ(d.type, 6);
    EXPECT_EQ(Positions(d.pc), (std::vector<P>{{1, 3}, {11, 3}, {11, -1}, {1, -1}}));
    // A line of no length has no direction to widen across, so nothing is queued.
    Draw_LineWidth(3, 3, 3, 3, 4);
    EXPECT_TRUE(Draws(16).empty());
}

TEST_F(PrimitivesTest, ArrowIsAShaftAndARawHead) {
    // The shaft is a line and the head a triangle, so they cannot share a draw. The head starts 9
    // before the tip at x = 21 and reaches 9 / 3 = 3 to each side; its points do not get the
    // offset of one.
    Draw_Arrow(0, 0, 30, 0, 9);
    std::vector<Drawn> d = Draws(24);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].type, 2);
    EXPECT_EQ(Positions(d[1].pct), (std::vector<P>{{21, 3}, {30, 0}, {21, -3}}));
    // Start and end coincide, so there is no direction for a head and no draw at all.
    Draw_Arrow(5, 5, 5, 5, 9);
    EXPECT_TRUE(Draws(24).empty());
}

TEST_F(PrimitivesTest, DrawAlphaRidesOnEveryColour) {
    Draw_SetColour(0x336699);
    Draw_SetAlpha(0.5f);
    // 0.5 * 255 = 127.5 is cut to 127 (0x7F). Red and blue change places: 0x336699 turns into
    // 996633 below the alpha byte.
    EXPECT_EQ(Draw_VertexColourWord(), 0x7F996633u);
    EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 0x336699u);
    // Alpha is kept as a byte, so reading it back gives 127 / 255, not the 0.5 that was set.
    EXPECT_FLOAT_EQ(Draw_GetAlpha(), 127.0f / 255.0f);
    // Values outside 0 to 1 are held at the ends, so 2 becomes 255 and -1 becomes 0.
    Draw_SetAlpha(2.0f);
    EXPECT_EQ(Draw_VertexColourWord() >> 24, 255u);
    Draw_SetAlpha(-1.0f);
    EXPECT_EQ(Draw_VertexColourWord() >> 24, 0u);
    // The alpha of 0 set just above is still in force and applies to an explicit colour as well.
    // The point itself lands one further on each axis, at (2, 3).
    Draw_PointColour(1, 2, 0x0000FF);
    Drawn d = Single(16);
    EXPECT_EQ(d.pc[0].colour, 0x00FF0000u);
    EXPECT_EQ(P(d.pc[0].x, d.pc[0].y), P(2, 3));
}

TEST_F(PrimitivesTest, ColourRoutines) {
    EXPECT_EQ(Colour_PackARGB(0x112233, 0x80), 0x80332211u);
    EXPECT_EQ(Colour_SetAlphaByte(0x12345678u, 0xAB), 0xAB345678u);
    // Only the low byte of each channel counts: 0x101, 0x202 and 0x303 become 1, 2 and 3, with
    // blue highest.
    EXPECT_EQ(Colour_MakeRGB(0x101, 0x202, 0x303), 0x030201u);
    // 0.999 * 255 = 254.745 is cut off and not rounded up to 255.
    EXPECT_EQ(Colour_AlphaToByte(0.999f), 254);
    EXPECT_EQ(Colour_Blend(0x000000, 0x0000FF, 0.5f), 0x000080u);  // 127.5 to even
    EXPECT_EQ(Colour_Blend(0x000000, 0x000003, 0.5f), 0x000002u);  // 1.5 to even
    // In contrast to Colour_MakeRGB, this route does not cut a channel to its byte, so 300 comes
    // through whole.
    EXPECT_EQ(DirectCall_MakeColourRGB(300, 0, 0), 300);
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two pixels in one row: bytes 0 and 2 of each pixel change places, while green and alpha
    // stay.
    Graphics_SwapRedBlue(pixels, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    // The same eight bytes seen as one column of two rows; the fourth byte of each pixel becomes
    // 255.
    Graphics_SetAlphaOpaque(pixels, 1, 2);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[7], 255);
}

TEST_F(PrimitivesTest, UserPrimitiveHandsOverWholePrimitivesOnly) {
    const struct {
        // Vertices that do not complete a primitive are dropped: five in a line list give two
        // lines from four vertices. Strips and fans reuse earlier vertices, so five in a triangle
        // strip give three triangles and use all five. Kind 9 is not a known kind and draws
        // nothing.
        int kind, added, primitives, vertices;
    } cases[] = {
        {4, 4, 1, 3}, {4, 2, 0, 0}, {2, 5, 2, 4}, {3, 4, 3, 4}, {5, 5, 3, 5}, {6, 3, 1, 3}, {1, 3, 3, 3}, {9, 6, 0, 0},
    };
    for (const auto& c : cases) {
        Draw_PrimitiveBegin(c.kind, -1);
        for (int i = 0; i < c.added; ++i)
            Draw_Vertex(static_cast<float>(i), static_cast<float>(i * 2));
        Draw_PrimitiveEnd();
        std::vector<Drawn> d = Draws(24);
        if (c.primitives == 0) {
            EXPECT_TRUE(d.empty()) << c.kind << " " << c.added;
            continue;
        }
        ASSERT_EQ(d.size(), 1u) << c.kind;
        EXPECT_EQ(d[0].type, c.kind);
        EXPECT_EQ(d[0].primitives, c.primitives) << c.kind << " " << c.added;
        EXPECT_EQ(static_cast<int>(d[0].pct.size()), c.vertices) << c.kind << " " << c.added;
        // Vertex 1 was added as (1, 2) and arrives unchanged, without the offset of one that the
        // outline shapes apply.
        EXPECT_EQ(P(d[0].pct[1].x, d[0].pct[1].y), P(1, 2));  // raw positions
    }
}

TEST_F(PrimitivesTest, UserPrimitiveKeepsAtMostOneThousandAndOneVertices) {
    // Kind 1 draws points, so the primitive count equals the number of vertices kept: 1001 of the
    // 1100 added, with the other 99 ignored.
    Draw_PrimitiveBegin(1, -1);
    for (int i = 0; i < 1100; ++i)
        Draw_VertexColour(0, 0, 0x0000FF, 0.5f);
    Draw_PrimitiveEnd();
    Drawn d = Single(24);
    EXPECT_EQ(d.primitives, 1001);
    // The alpha given with the vertex, 0.5, is cut to 0x7F in the same way as the global one.
    EXPECT_EQ(d.pct[0].colour, 0x7FFF0000u);
}

TEST_F(PrimitivesTest, IllegalTextureIsAFatalErrorAndDrawsNothing) {
    Draw_PrimitiveBegin(4, 5);
    EXPECT_THAT(Runner_GetLastErrorText(), ::testing::HasSubstr("Illegal texture supplied."));
    Draw_Vertex(0, 0);
    Draw_Vertex(1, 0);
    Draw_Vertex(0, 1);
    Draw_PrimitiveEnd();
    // The vertices after the failed begin still count: the kind is kept.
    EXPECT_EQ(Single(24).primitives, 1);
}

TEST_F(PrimitivesTest, PageEntryTexturesScaleTheirCoordinates) {
    // Only the address matters, as a texture pointer that is not null. It is static so that the
    // lambda below can name it without a capture; it is not a real texture and must not be read
    // through.
    static int fakeSlot;
    PrimitiveTextureLookup lookup;
    lookup.exists = [](int32_t slot) { return slot == 3; };
    lookup.texture = [](int32_t) { return reinterpret_cast<D3DTexture*>(&fakeSlot); };
    lookup.pageEntry = [](intptr_t handle, PrimitivePageEntry* out) {
        // Just this one handle is a page entry, and any other gets false. The entry lies at (64,
        // 32), is 16 by 8 in size, and sits on the 256 by 128 page of texture slot 3.
        if (handle != 0x100000) return false;
        *out = {64, 32, 16, 8, 3, 256, 128};
        return true;
    };
    // The lookup is shared by all later drawing, so the former one is kept to be put back.
    PrimitiveTextureLookup previous = Draw_SetPrimitiveTextureLookup(lookup);
    Draw_PrimitiveBegin(4, 0x100000);
    Draw_VertexTexture(0, 0, 0, 0);
    Draw_VertexTexture(1, 0, 1, 0);
    Draw_VertexTexture(0, 1, 0.5f, 1);
    Draw_PrimitiveEnd();
    Drawn d = Single(24);
    // Restored ahead of the first ASSERT, since a failing ASSERT leaves the test at once and would
    // leave the fake lookup in place.
    Draw_SetPrimitiveTextureLookup(previous);
    ASSERT_EQ(d.pct.size(), 3u);
    // A coordinate from 0 to 1 runs across the entry, not the page: u = (64 + u * 16) / 256, so
    // 0.5 gives 72 / 256, and v = (32 + v * 8) / 128, so 1 gives 40 / 128.
    EXPECT_FLOAT_EQ(d.pct[0].u, 64.0f / 256.0f);
    EXPECT_FLOAT_EQ(d.pct[0].v, 32.0f / 128.0f);
    EXPECT_FLOAT_EQ(d.pct[1].u, 80.0f / 256.0f);
    EXPECT_FLOAT_EQ(d.pct[2].u, 72.0f / 256.0f);
    EXPECT_FLOAT_EQ(d.pct[2].v, 40.0f / 128.0f);
}

// draw_rectangle as a game calls it, its corners and flag given as every
// kind a number can come in: reals are read in place, the other kinds
// through the getters; a value that is not finite counts as 0, and a flag
// is set by a real above 0.5, a true bool or an integer above 0.
TEST_F(PrimitivesTest, RectangleBuiltinReadsEveryKindOfNumber) {
    // Starts from an empty table, so the entry found below is the one registered on the next line.
    Builtin_FreeAll();
    Draw_RegisterPrimitiveFunctions();
    int32_t index = -1;
    ASSERT_TRUE(Builtin_Find("draw_rectangle", &index));
    const char* name = nullptr;
    TRoutine routine = nullptr;
    int argCount = 0;
    Builtin_GetEntry(index, &name, &routine, &argCount);
    ASSERT_EQ(argCount, 5);
    enum Kind { REAL, INT32, INT64, BOOL };
    struct Arg {
        Kind kind;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Arg args[5];
        bool outline;
        // In the case with values that are not finite, the corners become (0, 0) and (4, 0), which
        // gives the far corner (5, 1). Its flag of exactly 0.5 is not above 0.5, so the rectangle
        // stays filled.
        P near, far;  // filled: raw near corner, far corner + 1
    } cases[] = {
        {{{REAL, 2.5}, {REAL, 3}, {REAL, 6}, {REAL, 7.25}, {REAL, 0}}, false, {2.5f, 3}, {7, 8.25f}},
        {{{INT32, 2}, {INT64, 3}, {INT32, 6}, {INT64, 7}, {INT32, 0}}, false, {2, 3}, {7, 8}},
        {{{BOOL, 1}, {BOOL, 0}, {REAL, 4}, {REAL, 5}, {BOOL, 0}}, false, {1, 0}, {5, 6}},
        // Not finite: 0, so the corners are ordered around it.
        {{{REAL, nan}, {REAL, inf}, {REAL, 4}, {REAL, -inf}, {REAL, 0.5}}, false, {0, 0}, {5, 1}},
        // The flag of every kind: outlines start at the offset near corner.
        {{{REAL, 2}, {REAL, 3}, {REAL, 6}, {REAL, 7}, {REAL, 0.51}}, true, {3, 4}, {7, 8}},
        {{{REAL, 2}, {REAL, 3}, {REAL, 6}, {REAL, 7}, {BOOL, 1}}, true, {3, 4}, {7, 8}},
        {{{REAL, 2}, {REAL, 3}, {REAL, 6}, {REAL, 7}, {INT32, 1}}, true, {3, 4}, {7, 8}},
        {{{REAL, 2}, {REAL, 3}, {REAL, 6}, {REAL, 7}, {INT64, 1}}, true, {3, 4}, {7, 8}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        RValue raw[5];
        for (int a = 0; a < 5; ++a) {
            const Arg& arg = c.args[a];
            // The table stores every argument as a double and the kind decides how it is packed.
            // The integer cases use whole numbers, so the casts lose nothing.
            switch (arg.kind) {
                case REAL:
                    RValue_InitReal(&raw[a], arg.value);
                    break;
                case INT32:
                    RValue_InitInt32(&raw[a], static_cast<int32_t>(arg.value));
                    break;
                case INT64:
                    RValue_InitInt64(&raw[a], static_cast<int64_t>(arg.value));
                    break;
                case BOOL:
                    RValue_InitBool(&raw[a], arg.value != 0);
                    break;
            }
        }
        Value result;
        routine(result.v, nullptr, nullptr, 5, raw);
        std::vector<Drawn> d = Draws(24);
        ASSERT_FALSE(d.empty()) << "case " << i;
        // For an outline these are the corner points, because the strip was drawn before them.
        const std::vector<VertexPCT>& v = d.back().pct;
        ASSERT_GE(v.size(), 3u) << "case " << i;
        if (c.outline) {
            // The strip, then the four corner points.
            ASSERT_EQ(d.size(), 2u) << "case " << i;
            EXPECT_EQ(d[0].type, 3) << "case " << i;
            EXPECT_EQ(Positions(v),
                      (std::vector<P>{c.near, {c.far.first, c.near.second}, c.far, {c.near.first, c.far.second}}))
                << "case " << i;
        } else {
            ASSERT_EQ(d.size(), 1u) << "case " << i;
            EXPECT_EQ(d[0].type, 7) << "case " << i;
            // As a quad in the order A, B, C, C, D, A, index 0 is the near corner and index 2 the
            // far one.
            EXPECT_EQ(v[0].x, c.near.first) << "case " << i;
            EXPECT_EQ(v[0].y, c.near.second) << "case " << i;
            EXPECT_EQ(v[2].x, c.far.first) << "case " << i;
            EXPECT_EQ(v[2].y, c.far.second) << "case " << i;
        }
    }
    Builtin_FreeAll();
}

// Derives from the plain test class, since these builtins only compute or store colours and
// nothing is drawn.
class ColourBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        Builtin_FreeAll();
        Draw_RegisterPrimitiveFunctions();
        Draw_ResetColour();
    }
    void TearDown() override { Builtin_FreeAll(); }
    // Looks a builtin up by name and calls it with every argument as a real. The number of
    // arguments must equal the registered count, and the answer is read as a real from the result.
    double Call(const char* name, std::vector<double> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        const char* entryName = nullptr;
        TRoutine routine = nullptr;
        int argCount = 0;
        Builtin_GetEntry(index, &entryName, &routine, &argCount);
        EXPECT_EQ(argCount, static_cast<int>(args.size())) << name;
        Value result;
        std::vector<RValue> raw(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            RValue_InitReal(&raw[i], args[i]);
        routine(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
        return result.v.val;
    }
};

// The answers show signed arithmetic without masking: the red of -1 is the remainder -1, where a
// byte mask would give 255, and a red of 300 is returned whole. Both spellings, colour and color,
// are covered.
TEST_F(ColourBuiltins, AnswersAsSigned32BitArithmetic) {
    const struct {
        const char* name;
        std::vector<double> args;
        double answer;
    } cases[] = {
        {"make_colour_rgb", {300, 0, 0}, 300},
        {"make_color_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
        {"make_colour", {0, 0, 255}, 255 * 65536},
        {"colour_get_red", {-1}, -1},
        {"color_get_green", {0x123456}, 0x34},
        {"colour_get_blue", {0x123456}, 0x12},
        {"make_colour_hsv", {0, 0, 255}, 0xFFFFFF},
        {"colour_get_value", {0x0000FF}, 255},
        {"merge_colour", {0x0000FF, 0x00FF00, 0.5}, 0x008080},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.name, c.args), c.answer) << c.name;
}

TEST_F(ColourBuiltins, DrawColourRoundTripsWithoutItsAlpha) {
    // Alpha is set before the colour, so the test also shows that a new colour leaves it alone.
    // 0.25 * 255 = 63.75 is cut to 63, which explains the 63 / 255 read back.
    Call("draw_set_alpha", {0.25});
    Call("draw_set_colour", {0xABCDEF});
    EXPECT_EQ(Call("draw_get_colour", {}), 0xABCDEF);
    EXPECT_NEAR(Call("draw_get_alpha", {}), 63.0 / 255.0, 1e-6);
}

}  // namespace
