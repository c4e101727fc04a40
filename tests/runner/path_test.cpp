/*
 * Tests the path code both through its C++ calls and through the builtins that scripts use. The
 * fixture installs a fake script host, sets up the path table and records what the draw hooks
 * receive, then compares the memory manager's block count with the one taken at the start. Paths
 * made with NewPath live in that table, so the tests hold plain pointers and leave the freeing to
 * TearDown. Loading is tested on an image assembled byte by byte, whose remembered offsets let a
 * test overwrite one word and load again.
 */
#include "runner/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "instance_fakes.h"
#include "runner/chunk_readers.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace {

struct Vertex {
    float x, y;
};
// The draw hooks are lambdas without captures, so they can reach the running test's vertex list
// only through a global. SetUp points it at the fixture's own vector and TearDown clears it.
std::vector<Vertex>* g_vertices = nullptr;
// Counts the begin hook and the end hook alike, so one complete line strip adds 2.
int g_strips = 0;

class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the table or any path exists, so whatever the test allocates afterwards
        // must be gone again when TearDown compares.
        blocks_ = MemoryManager_BlocksInUse();
        ScriptHost_Install(&host);
        Path_InitTable();
        g_vertices = &vertices;
        g_strips = 0;
        PathDrawHooks hooks = {[] { ++g_strips; },
                               [](float x, float y) {
                                   g_vertices->push_back({x, y});
                               },
                               [] { ++g_strips; }};
        Path_SetDrawHooks(&hooks);
    }
    // The order matters at the end: the path table and the builtin registry both have to be
    // emptied before the block count is compared, or their blocks would be reported as leaks.
    void TearDown() override {
        Path_SetDrawHooks(nullptr);
        g_vertices = nullptr;
        Path_DeleteAll();
        Builtin_FreeAll();
        ScriptHost_Install(nullptr);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    // Adds a path to the table and fills it. The returned pointer belongs to the table, and
    // Path_DeleteAll in TearDown frees it. Closed and kind are set before the first point, so the
    // points are added to a path that already has its final shape settings.
    CPath* NewPath(std::initializer_list<CPathPoint> points, bool closed, int32_t kind = PATH_KIND_STRAIGHT) {
        CPath* path = Path_Data(Path_Add());
        path->SetClosed(closed);
        path->SetKind(kind);
        for (const CPathPoint& p : points)
            path->AddPoint(p.x, p.y, p.speed);
        return path;
    }

    // Calls a registered builtin by name with real arguments.
    RValue Call(const char* name, std::initializer_list<double> args) {
        // Registers on the first call of a test only. TearDown empties the registry, so the next
        // test starts from a count of 0 and registers again.
        if (Builtin_Count() == 0) Path_RegisterFunctions();
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        // Sized up front because the pointers taken in the loop below must stay valid. Growing the
        // vector there would move the values and leave the earlier pointers dangling.
        std::vector<RValue> values(args.size());
        std::vector<RValue*> pointers;
        size_t k = 0;
        for (double a : args) {
            RValue_InitReal(&values[k], a);
            pointers.push_back(&values[k++]);
        }
        RValue result;
        // The result starts as undefined, so a builtin that sets no real value shows up in
        // CallReal as a wrong kind and not as a stray number.
        RValue_InitUndefined(&result);
        Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), index, pointers.data());
        return result;
    }
    double CallReal(const char* name, std::initializer_list<double> args) {
        RValue result = Call(name, args);
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL)) << name;
        return result.val;
    }
    // Gives the texts in the order they were reported, and checks on the way that the flag stored
    // with each one is false.
    std::vector<std::string> Reports() const {
        std::vector<std::string> texts;
        for (const auto& r : host.reports) {
            EXPECT_FALSE(r.second);
            texts.push_back(r.first);
        }
        return texts;
    }

    insttest::FakeHost host;
    std::vector<Vertex> vertices;

private:
    int64_t blocks_ = 0;
};

// ---- Generation, length and position ----

TEST_F(PathTest, StraightClosedAndOpen) {
    CPath* closed = NewPath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, true);
    // Closing adds a fourth generated point back at the start, so the length is 100 + 100 +
    // 141.42, the last term being the diagonal from (100, 100) to (0, 0).
    EXPECT_EQ(closed->GetGeneratedCount(), 4);
    EXPECT_FLOAT_EQ(closed->GetLength(), 341.4213562373095f);
    CPath* open = NewPath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, false);
    EXPECT_EQ(open->GetGeneratedCount(), 3);
    EXPECT_EQ(open->GetLength(), 200.0f);
    const CPathGenPoint* g = open->GetGenerated();
    // The distance of a generated point is the running sum from the start, not the length of its
    // own segment: 100 after the first segment, 200 after the second.
    EXPECT_EQ(g[1].distance, 100.0f);
    EXPECT_EQ(g[2].distance, 200.0f);
}

// A path built a point at a time, read after every point or only at the end,
// holds the polyline, length and time length of the same points regenerated
// at once, bit for bit; so does one edited in between.
TEST_F(PathTest, PointsAddedOneByOneGiveTheRegeneratedPolyline) {
    struct Case {
        int32_t kind;
        bool closed;
        bool readEach;
    };
    const Case cases[] = {
        {PATH_KIND_STRAIGHT, false, true}, {PATH_KIND_STRAIGHT, true, true}, {PATH_KIND_STRAIGHT, false, false},
        {PATH_KIND_STRAIGHT, true, false}, {PATH_KIND_SMOOTH, false, true},  {PATH_KIND_SMOOTH, true, false},
    };
    // Compares with memcmp because the promise is identical bits. A float comparison would accept
    // 0.0 against -0.0, and a tolerance would hide sums taken in another order.
    auto same = [](const CPath* a, const CPath* b) {
        if (a->GetGeneratedCount() != b->GetGeneratedCount()) return ::testing::AssertionFailure() << "counts differ";
        if (std::memcmp(a->GetGenerated(), b->GetGenerated(),
                        static_cast<size_t>(a->GetGeneratedCount()) * sizeof(CPathGenPoint)) != 0)
            return ::testing::AssertionFailure() << "generated points differ";
        // Lengths sit at 0 and 1, time lengths at 2 and 3, so that each pair can be compared by
        // its bytes.
        const float figures[4] = {a->GetLength(), b->GetLength(), a->GetTimeLength(), b->GetTimeLength()};
        if (std::memcmp(&figures[0], &figures[1], sizeof(float)) != 0 ||
            std::memcmp(&figures[2], &figures[3], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << figures[0] << " / " << figures[1];
        return ::testing::AssertionSuccess();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " closed " << c.closed << " read " << c.readEach);
        CPath* built = NewPath({}, c.closed, c.kind);
        // Uneven steps and speeds, so that every sum rounds.
        for (int i = 0; i < 300; ++i) {
            built->AddPoint(std::sin(i * 0.37f) * 97.3f + i * 1.1f, std::cos(i * 0.21f) * 53.9f,
                            37.0f + static_cast<float>(i % 7) * 13.3f);
            // Reading here makes the path bring its polyline up to date after each point, which
            // tests extending an existing polyline. Without the read, the 300 points are generated
            // together at the comparison.
            if (c.readEach) built->GetLength();
        }
        CPath* whole = NewPath({}, c.closed, c.kind);
        // Copies the 300 points in one go into a path that has not been read yet, which makes it
        // the reference for generating at once.
        whole->Append(built);
        EXPECT_TRUE(same(built, whole));

        // An edit in the middle, then more points at the end.
        built->InsertPoint(10, 1.5f, 2.5f, 80.0f);
        if (c.readEach) built->GetLength();
        for (int i = 0; i < 20; ++i) {
            built->AddPoint(i * 3.3f, i * -2.7f, 100.0f);
            if (c.readEach) built->GetTimeLength();
        }
        // The reference is rebuilt from the edited path, which now has 300 + 1 + 20 = 321 points.
        whole->ClearPoints();
        whole->Append(built);
        EXPECT_TRUE(same(built, whole));
    }
}

TEST_F(PathTest, TimeLengthWeighsSegmentsBySpeed) {
    CPath* path = NewPath({{0, 0, 100}, {100, 0, 50}}, false);
    // A segment takes its length divided by a hundredth of the average speed at its two ends: (100
    // + 50) / 2 = 75, and 100 / 0.75 = 133.33.
    EXPECT_FLOAT_EQ(path->GetTimeLength(), 133.33333333333334f);
    // A segment without length takes no time, even at speed 0.
    CPath* still = NewPath({{5, 5, 0}, {5, 5, 0}}, false);
    EXPECT_EQ(still->GetTimeLength(), 0.0f);
}

TEST_F(PathTest, PositionAlongTheLine) {
    CPath* path = NewPath({{0, 0, 100}, {100, 0, 50}}, false);
    struct Case {
        float t, x, speed;
    };
    // Position is a fraction of the length, held to 0..1, with speed blended linearly: at 0.25 it
    // is 100 - 0.25 * 50 = 87.5. A value of 1.5 gives the end point, while -1 and NaN give the
    // start.
    const Case cases[] = {{0.5f, 50, 75}, {1.5f, 100, 50}, {-1, 0, 100},      {0, 0, 100},
                          {1, 100, 50},   {NAN, 0, 100},   {0.25f, 25, 87.5f}};
    for (const Case& c : cases) {
        // Starting from -1 shows that GetPosition writes the three results itself, since -1 is
        // expected in none of the rows.
        float x = -1;
        float y = -1;
        float speed = -1;
        path->GetPosition(c.t, &x, &y, &speed);
        EXPECT_EQ(x, c.x) << c.t;
        EXPECT_EQ(y, 0.0f) << c.t;
        EXPECT_EQ(speed, c.speed) << c.t;
    }
    // With no points the position falls back to 0 and the speed to 100.
    CPath* empty = NewPath({}, false);
    EXPECT_EQ(empty->GetX(0.5f), 0.0f);
    EXPECT_EQ(empty->GetSpeed(0.5f), 100.0f);
}

TEST_F(PathTest, PositionSkipsSegmentsWithoutLength) {
    CPath* path = NewPath({{0, 0, 100}, {10, 0, 100}, {10, 0, 20}, {20, 0, 100}}, false);
    // The length is 20, so 0.5 lies at distance 10, where points 1 and 2 coincide. Dividing by the
    // length of the segment between them would be a division by zero.
    EXPECT_EQ(path->GetX(0.5f), 10.0f);
    EXPECT_EQ(path->GetSpeed(0.5f), 20.0f);  // the last segment starting at distance 10 starts at point 2
    EXPECT_FLOAT_EQ(path->GetX(0.75f), 15.0f);
}

TEST_F(PathTest, SmoothClosedSquare) {
    CPath* path = NewPath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, true, PATH_KIND_SMOOTH);
    path->SetPrecision(2);
    // Each corner is a quadratic curve from the middle of one side to the middle of the next, with
    // the corner as control point. Around (100, 0), halfway along, x is 0.25 * 50 + 0.5 * 100 +
    // 0.25 * 100 = 87.5 and y is 0.25 * 50 = 12.5. The curve around point 0 comes last.
    const float expected[][2] = {{71.875f, 3.125f}, {87.5f, 12.5f},     {96.875f, 28.125f}, {96.875f, 71.875f},
                                 {87.5f, 87.5f},    {71.875f, 96.875f}, {28.125f, 96.875f}, {12.5f, 87.5f},
                                 {3.125f, 71.875f}, {3.125f, 28.125f},  {12.5f, 12.5f},     {28.125f, 3.125f},
                                 {71.875f, 3.125f}};
    // Precision 2 gives 2^2 - 1 = 3 points per corner, so four corners make 12, and the first
    // point is repeated to close the line.
    ASSERT_EQ(path->GetGeneratedCount(), 13);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(path->GetGenerated()[i].x, expected[i][0]) << i;
        EXPECT_EQ(path->GetGenerated()[i].y, expected[i][1]) << i;
    }
    EXPECT_NEAR(path->GetLength(), 320.7737973711325, 1e-3);
}

TEST_F(PathTest, SmoothOpenPathBlendsSpeeds) {
    CPath* path = NewPath({{0, 0, 100}, {100, 0, 50}, {100, 100, 100}, {200, 100, 100}}, false, PATH_KIND_SMOOTH);
    path->SetPrecision(3);
    // Speed goes through the same curve as the position. Around point 1 the side middles have
    // speed 75 and the corner 50, so halfway it is 0.25 * 75 + 0.5 * 50 + 0.25 * 75 = 62.5. The
    // open path keeps its two end points exactly.
    const float expected[][3] = {
        {0, 0, 100},
        {61.71875f, 0.78125f, 69.53125f},
        {71.875f, 3.125f, 65.625f},
        {80.46875f, 7.03125f, 63.28125f},
        {87.5f, 12.5f, 62.5f},
        {92.96875f, 19.53125f, 63.28125f},
        {96.875f, 28.125f, 65.625f},
        {99.21875f, 38.28125f, 69.53125f},
        {100.78125f, 61.71875f, 80.859375f},
        {103.125f, 71.875f, 85.9375f},
        {107.03125f, 80.46875f, 90.234375f},
        {112.5f, 87.5f, 93.75f},
        {119.53125f, 92.96875f, 96.484375f},
        {128.125f, 96.875f, 98.4375f},
        {138.28125f, 99.21875f, 99.609375f},
        {200, 100, 100},
    };
    // Two inner corners with 2^3 - 1 = 7 points each, plus the two ends.
    ASSERT_EQ(path->GetGeneratedCount(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(path->GetGenerated()[i].x, expected[i][0]) << i;
        EXPECT_EQ(path->GetGenerated()[i].y, expected[i][1]) << i;
        EXPECT_EQ(path->GetGenerated()[i].speed, expected[i][2]) << i;
    }
    EXPECT_NEAR(path->GetLength(), 262.0196153378315, 1e-3);
    EXPECT_NEAR(path->GetTimeLength(), 316.8411480133517, 1e-2);
}

TEST_F(PathTest, SmoothWithPrecisionZeroKeepsTheEnds) {
    CPath* path = NewPath({{0, 0, 100}, {50, 80, 100}, {100, 0, 100}}, false, PATH_KIND_SMOOTH);
    path->SetPrecision(0);
    // Precision 0 gives 2^0 - 1 = 0 points per corner, so the middle point leaves no trace and
    // just the start and the end remain.
    ASSERT_EQ(path->GetGeneratedCount(), 2);
    EXPECT_EQ(path->GetGenerated()[1].x, 100.0f);
}

TEST_F(PathTest, SettersClampAndReplace) {
    CPath* path = NewPath({{0, 0, 100}}, false);
    // Precision is held to 0..8. A kind other than the known ones becomes 0 instead of being
    // clamped to the nearest, so 5 gives 0 and not 1.
    path->SetPrecision(12);
    EXPECT_EQ(path->GetPrecision(), 8);
    path->SetPrecision(-2);
    EXPECT_EQ(path->GetPrecision(), 0);
    path->SetKind(5);
    EXPECT_EQ(path->GetKind(), 0);
    path->SetKind(1);
    EXPECT_EQ(path->GetKind(), 1);
    EXPECT_EQ(path->GetPoint(99).speed, 1.0f);
    EXPECT_EQ(path->GetPoint(-1).x, 0.0f);
}

// ---- Edits ----

std::vector<std::pair<float, float>> Points(const CPath* path) {
    // Leaves the speeds out, so the tests that use this compare positions and order and check
    // speeds separately.
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < path->GetCount(); ++i)
        out.emplace_back(path->GetPoint(i).x, path->GetPoint(i).y);
    return out;
}

using PointList = std::vector<std::pair<float, float>>;

TEST_F(PathTest, PointEdits) {
    CPath* path = NewPath({{0, 0, 100}, {10, 0, 100}}, false);
    EXPECT_EQ(path->AddPoint(20, 0, 100), 2);
    path->InsertPoint(0, -10, 0, 100);
    // At this moment the path has four points, so index 4 equals the count and still appends.
    // Index 6 against a count of 5 is refused.
    path->InsertPoint(4, 30, 0, 100);
    path->InsertPoint(6, 99, 99, 100);  // past the end: nothing
    EXPECT_EQ(Points(path), PointList({{-10, 0}, {0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    path->ChangePoint(1, 0, 5, 50);
    // For a change the index must name an existing point: 5 with five points does nothing, unlike
    // an insert at the count.
    path->ChangePoint(5, 1, 1, 1);
    path->DeletePoint(0);
    path->DeletePoint(9);
    EXPECT_EQ(Points(path), PointList({{0, 5}, {10, 0}, {20, 0}, {30, 0}}));
    EXPECT_EQ(path->GetPoint(0).speed, 50.0f);
    path->Reverse();
    EXPECT_EQ(Points(path), PointList({{30, 0}, {20, 0}, {10, 0}, {0, 5}}));
    path->Shift(1, 2);
    EXPECT_EQ(Points(path), PointList({{31, 2}, {21, 2}, {11, 2}, {1, 7}}));
    path->ClearPoints();
    EXPECT_EQ(path->GetCount(), 0);
    // The length is asked for again after clearing, so a total left over from the earlier points
    // would show.
    EXPECT_EQ(path->GetLength(), 0.0f);
}

TEST_F(PathTest, MirrorFlipRotateRescaleAboutTheCentre) {
    // The centre is the middle of the bounding box, not the average of the points, which would
    // have x at 66.7. Mirror therefore maps x to 100 - x and Flip maps y to 50 - y.
    CPath* path = NewPath({{0, 0, 100}, {100, 0, 100}, {100, 50, 100}}, false);  // centre (50, 25)
    path->Mirror();
    EXPECT_EQ(Points(path), PointList({{100, 0}, {0, 0}, {0, 50}}));
    path->Flip();
    EXPECT_EQ(Points(path), PointList({{100, 50}, {0, 50}, {0, 0}}));
    // Scales the distance to the centre (50, 25): x 100 becomes 50 + 50 * 0.5 = 75, and y 0
    // becomes 25 - 25 * 2 = -25.
    path->Rescale(0.5f, 2);
    EXPECT_EQ(Points(path), PointList({{75, 75}, {25, 75}, {25, -25}}));
    CPath* line = NewPath({{0, 0, 100}, {100, 0, 100}}, false);
    // The left end goes to y 50 and the right end to y -50, which is counter-clockwise where y
    // grows downward. The tolerance covers the rounding of sine and cosine.
    line->Rotate(90);
    EXPECT_NEAR(line->GetPoint(0).x, 50, 1e-4);
    EXPECT_NEAR(line->GetPoint(0).y, 50, 1e-4);
    EXPECT_NEAR(line->GetPoint(1).x, 50, 1e-4);
    EXPECT_NEAR(line->GetPoint(1).y, -50, 1e-4);
}

TEST_F(PathTest, AppendCopiesPointsEvenFromItself) {
    CPath* a = NewPath({{0, 0, 100}, {1, 1, 100}}, false);
    CPath* b = NewPath({{5, 5, 100}}, false);
    a->Append(b);
    // A null source and an empty source both leave the target as it was.
    a->Append(nullptr);
    a->Append(NewPath({}, false));
    EXPECT_EQ(Points(a), PointList({{0, 0}, {1, 1}, {5, 5}}));
    // Source and target are the same path here, so Append must take the old count and survive its
    // own growth. The 3 points double four times to 48, and index 47 is again the third point of a
    // group because 47 % 3 = 2.
    for (int k = 0; k < 4; ++k)
        a->Append(a);
    EXPECT_EQ(a->GetCount(), 48);
    EXPECT_EQ(a->GetPoint(47).x, 5.0f);
    EXPECT_EQ(a->GetPoint(45).x, 0.0f);
}

// ---- Drawing ----

TEST_F(PathTest, DrawsALineStripEveryFourPixels) {
    CPath* path = NewPath({{10, 20, 100}, {110, 20, 100}}, false);
    path->Draw(0, 0, false);
    // 100 pixels at 4 per step are 25 steps, hence 26 vertices including both ends. The strip
    // count of 2 is one begin and one end.
    ASSERT_EQ(vertices.size(), 26u);
    EXPECT_EQ(g_strips, 2);
    EXPECT_EQ(vertices[0].x, 0.0f);  // starts at the given point
    EXPECT_EQ(vertices[1].x, 4.0f);
    EXPECT_EQ(vertices[25].x, 100.0f);
    EXPECT_EQ(vertices[25].y, 0.0f);
    vertices.clear();
    path->Draw(1, 2, true);
    // With the last argument true the given point is an offset added to the path's own
    // coordinates: 10 + 1 and 20 + 2.
    EXPECT_EQ(vertices[0].x, 11.0f);
    EXPECT_EQ(vertices[0].y, 22.0f);
    vertices.clear();
    // 1.9 / 4 rounds to 0 steps, and a path of 0 steps sends no vertex.
    NewPath({{0, 0, 100}, {1.9f, 0, 100}}, false)->Draw(0, 0, false);
    EXPECT_TRUE(vertices.empty());
    NewPath({{0, 0, 100}, {2, 0, 100}}, false)->Draw(0, 0, false);  // 2 / 4 rounds to even: 0
    EXPECT_TRUE(vertices.empty());
}

// ---- The table ----

TEST_F(PathTest, TableAddsDeletesAndNeverReuses) {
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_EQ(Path_Find("__newpath1"), 1);
    EXPECT_EQ(Path_Find("__NEWPATH1"), -1);
    // Deleting empties the slot but keeps its place. The next Path_Add therefore gives 2, not 0,
    // and the count of 3 includes the empty slot, so an index held by a script can't come to mean
    // another path that way.
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(0));
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_EQ(Path_Data(0), nullptr);
    EXPECT_STREQ(Path_GetName(0), "<undefined>");
    EXPECT_STREQ(Path_GetName(7), "<undefined>");
    EXPECT_EQ(Path_Find("__newpath0"), -1);
    EXPECT_EQ(Path_Add(), 2);
    EXPECT_EQ(Path_GetCount(), 3);

    Path_Data(1)->AddPoint(3, 4, 100);
    int copy = Path_Duplicate(1);
    EXPECT_EQ(copy, 3);
    EXPECT_EQ(Points(Path_Data(3)), PointList({{3, 4}}));
    // Duplicating an empty slot fails and adds nothing.
    EXPECT_EQ(Path_Duplicate(0), -1);

    EXPECT_TRUE(Path_Assign(0, 1));  // an empty slot gets a new path
    EXPECT_EQ(Points(Path_Data(0)), PointList({{3, 4}}));
    // An index beyond the table is refused on either side, and without a report at this level.
    // Self-assignment is the case that does report.
    EXPECT_FALSE(Path_Assign(9, 1));
    EXPECT_FALSE(Path_Assign(1, 9));
    EXPECT_TRUE(host.reports.empty());
    EXPECT_FALSE(Path_Assign(1, 1));
    EXPECT_EQ(Reports(), std::vector<std::string>({"ERROR: Can not assign a path to itself!"}));
}

// ---- The PATH chunk ----

class PathImage {
public:
    size_t U32(uint32_t v) {
        // Writes a word low byte first and answers with its offset, so a value that is not known
        // yet can be written as 0 and filled in later by Patch.
        size_t at = bytes.size();
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        return at;
    }
    size_t F32(float f) {
        uint32_t v = 0;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    // Writes the text with its NUL and no padding, so words that follow a text may start at odd
    // offsets.
    size_t Text(const char* t) {
        size_t at = bytes.size();
        bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
        return at;
    }
    void Patch(size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    }
    std::vector<uint8_t> bytes;
};

// "PATH" header, the chunk (count 3: a path, an empty slot, a path), then
// the two records and their names.
struct BuiltChunk {
    // Places are kept as offsets from the start of the image, not as pointers, because the byte
    // vector moves as it grows and is copied with the struct.
    PathImage image;
    size_t chunk = 0;
    size_t chunkSize = 0;
    size_t precisionAt = 0;
    size_t countAt = 0;
};

BuiltChunk BuildChunk() {
    BuiltChunk b;
    PathImage& im = b.image;
    // Text adds a NUL, so these 5 bytes and the length word put the chunk at offset 9.
    im.Text("PATH");
    im.U32(0);  // chunk length, not read
    b.chunk = im.U32(3);
    size_t first = im.U32(0);
    im.U32(0);
    size_t second = im.U32(0);
    // The chunk proper is just the count and three offsets, 16 bytes. Names and records lie behind
    // it in the image.
    b.chunkSize = im.bytes.size() - b.chunk;
    size_t name1 = im.Text("pth_square");
    size_t name2 = im.Text("pth_line");
    // Record offsets count from the start of the image, not of the chunk, which is why Path_Load
    // gets both ranges.
    im.Patch(first, static_cast<uint32_t>(im.bytes.size()));
    im.U32(static_cast<uint32_t>(name1));
    im.U32(0);  // straight
    im.U32(1);  // closed
    b.precisionAt = im.U32(4);
    im.U32(3);
    // Three numbers per point: x, y and speed.
    for (float v : {0.0f, 0.0f, 100.0f, 100.0f, 0.0f, 100.0f, 100.0f, 100.0f, 50.0f})
        im.F32(v);
    im.Patch(second, static_cast<uint32_t>(im.bytes.size()));
    im.U32(static_cast<uint32_t>(name2));
    im.U32(1);  // smooth
    im.U32(0);
    im.U32(2);
    b.countAt = im.U32(2);
    for (float v : {0.0f, 0.0f, 100.0f, 10.0f, 0.0f, 100.0f})
        im.F32(v);
    return b;
}

TEST_F(PathTest, LoadReadsRecordsNamesAndEmptySlots) {
    BuiltChunk b = BuildChunk();
    const uint8_t* image = b.image.bytes.data();
    // An offset of 0 in the table leaves slot 1 empty, so the path after it keeps index 2.
    ASSERT_TRUE(Path_Load(image + b.chunk, b.chunkSize, image, b.image.bytes.size()));
    EXPECT_EQ(Path_GetCount(), 3);
    EXPECT_STREQ(Path_GetName(0), "pth_square");
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(2), "pth_line");
    EXPECT_EQ(Path_Find("pth_line"), 2);
    CPath* square = Path_Data(0);
    EXPECT_TRUE(square->GetClosed());
    EXPECT_EQ(square->GetPrecision(), 4);
    EXPECT_EQ(square->GetCount(), 3);
    EXPECT_FLOAT_EQ(square->GetLength(), 341.4213562373095f);
    EXPECT_EQ(square->GetPoint(2).speed, 50.0f);
    CPath* line = Path_Data(2);
    EXPECT_EQ(line->GetKind(), 1);
    EXPECT_FALSE(line->GetClosed());
    EXPECT_EQ(line->GetLength(), 10.0f);
    // Run-time paths go after the loaded ones.
    EXPECT_EQ(Path_Add(), 3);
}

TEST_F(PathTest, ChunkPassReaderTakesTheChunkInsideTheImage) {
    BuiltChunk b = BuildChunk();
    GameDataChunk chunk{b.image.bytes.data(), b.image.bytes.size(), b.chunk, static_cast<uint32_t>(b.chunkSize)};
    GameDataStatus status = GameDataStatus::Ok;
    ASSERT_TRUE(Path_ReadChunk(chunk, &status));
    EXPECT_EQ(status, GameDataStatus::Ok);
    EXPECT_STREQ(Path_GetName(2), "pth_line");
    // 8 bytes hold the count and one offset, but the count asks for three, so the reader has to
    // refuse before reading past the chunk.
    chunk.length = 8;  // the offset table cut short
    EXPECT_FALSE(Path_ReadChunk(chunk, &status));
}

TEST_F(PathTest, LoadHoldsACorruptPrecisionInRange) {
    // The second value is -3 when read as a signed number, so the two values test the upper and
    // the lower bound: 99 becomes 8 and -3 becomes 0.
    for (uint32_t precision : {99u, 0xFFFFFFFDu}) {
        BuiltChunk b = BuildChunk();
        b.image.Patch(b.precisionAt, precision);
        const uint8_t* image = b.image.bytes.data();
        ASSERT_TRUE(Path_Load(image + b.chunk, b.chunkSize, image, b.image.bytes.size()));
        EXPECT_EQ(Path_Data(0)->GetPrecision(), precision == 99u ? 8 : 0);
        // Smoothing terminates; a closed curve of precision 0 has no points at all.
        Path_Data(0)->SetKind(PATH_KIND_SMOOTH);
        EXPECT_EQ(Path_Data(0)->GetGeneratedCount() > 0, precision == 99u);
    }
}

TEST_F(PathTest, LoadRefusesWhatDoesNotFit) {
    BuiltChunk whole = BuildChunk();
    // Every image cut short before the last byte loses part of a record.
    for (size_t cut = 0; cut < whole.image.bytes.size(); ++cut) {
        std::vector<uint8_t> part(whole.image.bytes.begin(), whole.image.bytes.begin() + static_cast<long>(cut));
        // The chunk is cut along with the image. At a cut of 20, say, 11 of its 16 bytes are left,
        // and a cut before the chunk leaves it empty.
        size_t chunkSize = cut > whole.chunk ? std::min(whole.chunkSize, cut - whole.chunk) : 0;
        const uint8_t* chunk = cut > whole.chunk ? part.data() + whole.chunk : part.data();
        EXPECT_FALSE(Path_Load(chunk, chunkSize, part.data(), part.size())) << cut;
    }
    // Both counts break careless size arithmetic. 0x40000000 entries of 4 bytes, or points of 12
    // bytes, come to a multiple of 2^32 and wrap to 0 in 32 bits, while 0xFFFFFFFF is -1 when read
    // as signed.
    for (uint32_t bad : {0x40000000u, 0xFFFFFFFFu}) {
        BuiltChunk b = BuildChunk();
        b.image.Patch(b.countAt, bad);
        EXPECT_FALSE(
            Path_Load(b.image.bytes.data() + b.chunk, b.chunkSize, b.image.bytes.data(), b.image.bytes.size()));
        b = BuildChunk();
        b.image.Patch(b.chunk, bad);
        EXPECT_FALSE(
            Path_Load(b.image.bytes.data() + b.chunk, b.chunkSize, b.image.bytes.data(), b.image.bytes.size()));
    }
}

// ---- Builtins ----

TEST_F(PathTest, QueriesOfMissingPaths) {
    const char* minusOne[] = {"path_get_length", "path_get_kind", "path_get_precision", "path_get_number"};
    for (const char* name : minusOne)
        EXPECT_EQ(CallReal(name, {5}), -1.0) << name;
    const char* minusOneAt[] = {"path_get_time", "path_get_point_x", "path_get_point_y", "path_get_point_speed",
                                "path_get_x",    "path_get_y",       "path_get_speed"};
    for (const char* name : minusOneAt)
        EXPECT_EQ(CallReal(name, {5, 0.5}), -1.0) << name;
    // The yes-or-no queries answer 0 for a missing path, where the numeric ones answer -1.
    EXPECT_EQ(CallReal("path_get_closed", {5}), 0.0);
    EXPECT_EQ(CallReal("path_exists", {5}), 0.0);
    RValue name = Call("path_name", {5});
    ASSERT_EQ(name.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(name.pRefString->m_pString, "<undefined>");
    // The string result holds a reference that the caller must give back, or the block check in
    // TearDown fails.
    RValue_Release(&name);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(PathTest, BuildAndQueryAPathThroughBuiltins) {
    double p = CallReal("path_add", {});
    EXPECT_EQ(p, 0.0);
    Call("path_set_closed", {p, 0});
    Call("path_add_point", {p, 0, 0, 100});
    Call("path_add_point", {p, 100, 0, 50});
    Call("path_insert_point", {p, 1, 50, 0, 100});
    Call("path_change_point", {p, 1, 50, 0, 75});
    EXPECT_EQ(CallReal("path_get_number", {p}), 3.0);
    EXPECT_EQ(CallReal("path_get_length", {p}), 100.0);
    EXPECT_EQ(CallReal("path_get_x", {p, 0.5}), 50.0);
    EXPECT_EQ(CallReal("path_get_x", {p, 1.5}), 100.0);
    EXPECT_EQ(CallReal("path_get_x", {p, -1}), 0.0);
    EXPECT_EQ(CallReal("path_get_speed", {p, 0.5}), 75.0);
    EXPECT_EQ(CallReal("path_get_point_speed", {p, 99}), 1.0);
    EXPECT_EQ(CallReal("path_get_point_x", {p, 2}), 100.0);
    EXPECT_EQ(CallReal("path_get_closed", {p}), 0.0);
    // The time grows in proportion to the position, so 0.5 gives half of the whole time. The
    // segments have average speeds 87.5 and 62.5 and so take 57.14 and 80.
    EXPECT_FLOAT_EQ(static_cast<float>(CallReal("path_get_time", {p, 0.5})), 0.5f * (50 / 0.875f + 50 / 0.625f));
    Call("path_set_precision", {p, 12});
    EXPECT_EQ(CallReal("path_get_precision", {p}), 8.0);
    Call("path_set_kind", {p, 5});
    EXPECT_EQ(CallReal("path_get_kind", {p}), 0.0);
    Call("path_delete_point", {p, 1});
    Call("path_shift", {p, 10, 0});
    Call("path_rescale", {p, 2, 1});
    // Without its middle point the path runs from 0 to 100, and the shift makes that 10 to 110.
    // Scaling by 2 about the centre 60 puts the first point at 60 - 100 = -40.
    EXPECT_EQ(CallReal("path_get_point_x", {p, 0}), -40.0);
    Call("path_reverse", {p});
    Call("path_mirror", {p});
    Call("path_flip", {p});
    Call("path_rotate", {p, 180});
    // Reversing puts 160 first, mirroring about 60 brings -40 there, flipping changes nothing on a
    // flat line, and half a turn brings 160 back.
    EXPECT_NEAR(CallReal("path_get_point_x", {p, 0}), 160.0, 1e-3);
    Call("path_clear_points", {p});
    EXPECT_EQ(CallReal("path_get_number", {p}), 0.0);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(PathTest, MisuseMessages) {
    double p = CallReal("path_add", {});
    // The builtin answers 0 for a missing source, whereas Path_Duplicate itself answers -1.
    EXPECT_EQ(CallReal("path_duplicate", {7}), 0.0);
    EXPECT_EQ(CallReal("path_delete", {7}), 0.0);
    Call("path_append", {7, p});
    Call("path_append", {p, 7});
    // Assigning a path to itself gives two reports, the specific one from Path_Assign and then the
    // builtin's general one. That is why the list below has seven texts for six calls.
    Call("path_assign", {p, p});
    Call("path_assign", {7, 8});
    EXPECT_EQ(Reports(), std::vector<std::string>({
                             "Trying to duplicate non-existing path.",
                             "Trying to delete non-existing path.",
                             "Appending to non-existing path.",
                             "Appending a non-existing path.",
                             "ERROR: Can not assign a path to itself!",
                             "Error assigning a path.",
                             "Error assigning a path.",
                         }));
    EXPECT_EQ(CallReal("path_delete", {p}), 1.0);
    // The deleted path keeps slot 0, so the new path gets 1 and its duplicate 2.
    EXPECT_EQ(CallReal("path_duplicate", {static_cast<double>(Path_Add())}), 2.0);
    // Setters and edits of a missing path do nothing and say nothing.
    host.reports.clear();
    Call("path_add_point", {9, 1, 1, 100});
    Call("path_set_kind", {9, 1});
    Call("path_rotate", {9, 10});
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(PathTest, RegistrationOrder) {
    Path_RegisterFunctions();
    // The place in this list is the index under which a builtin is registered, so a new one put in
    // the middle would shift the indexes after it.
    const char* expected[] = {
        "path_exists",       "path_get_name",        "path_name",          "path_get_length", "path_get_time",
        "path_get_kind",     "path_get_closed",      "path_get_precision", "path_get_number", "path_get_point_x",
        "path_get_point_y",  "path_get_point_speed", "path_get_x",         "path_get_y",      "path_get_speed",
        "path_set_kind",     "path_set_closed",      "path_set_precision", "path_add",        "path_duplicate",
        "path_assign",       "path_append",          "path_delete",        "path_add_point",  "path_insert_point",
        "path_change_point", "path_delete_point",    "path_clear_points",  "path_reverse",    "path_mirror",
        "path_flip",         "path_rotate",          "path_rescale",       "path_shift",
    };
    const int counts[] = {1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                          2, 0, 1, 2, 2, 1, 4, 5, 5, 2, 1, 1, 1, 1, 2, 3, 3};
    ASSERT_EQ(Builtin_Count(), 34);
    for (int i = 0; i < 34; ++i) {
        const BuiltinFunction* entry = Builtin_Entry(i);
        EXPECT_STREQ(entry->name, expected[i]);
        EXPECT_EQ(entry->argCount, counts[i]) << expected[i];
    }
    // Two names share one routine, so a change to either changes both.
    EXPECT_EQ(Builtin_Entry(1)->routine, Builtin_Entry(2)->routine);
}

}  // namespace
