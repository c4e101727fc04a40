/*
 * Checks the two-dimensional grid of script values: cell arithmetic, rectangles and disks,
 * searches, resizing, copying, sorting and shuffling. Many tests turn the whole grid into one line
 * of text, so a single comparison covers each cell and its position. Strings go in through a
 * temporary value that the test releases itself, since the grid keeps its own hold on them.
 * Shuffling draws from a shared random generator, so the fixture reseeds it after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "data/ds/ds_grid.h"
#include "data/ds/ds_pool.h"
#include "core/random.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Real;
using valuetest::Str;

class DSGridTest : public valuetest::ValueTest {
protected:
    void TearDown() override {
        DS_FreeAll();
        Random_Seed(0);
        valuetest::ValueTest::TearDown();
    }
};

// Reals are printed with %g, so 1.0 shows as 1, and strings appear without quotes. A real 1 and
// the string "1" therefore look the same. Other kinds show their number in angle brackets.
std::string Show(const RValue* v) {
    if (v->kind == VALUE_REAL) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v->val);
        return buf;
    }
    if (v->kind == VALUE_STRING) {
        return v->pRefString == nullptr || v->pRefString->m_pString == nullptr ? "\"\"" : v->pRefString->m_pString;
    }
    return "<" + std::to_string(v->kind) + ">";
}

// Rows separated by '|', cells by ' '.
std::string Show(CDS_Grid& g) {
    std::string out;
    for (int32_t y = 0; y < g.Height(); ++y) {
        if (y > 0) out += '|';
        for (int32_t x = 0; x < g.Width(); ++x) {
            if (x > 0) out += ' ';
            out += Show(g.Cell(x, y));
        }
    }
    return out;
}

void SetReal(CDS_Grid& g, int32_t x, int32_t y, double d) {
    RValue v = Real(d);
    g.SetCell(x, y, &v);
}

void SetStr(CDS_Grid& g, int32_t x, int32_t y, const char* text) {
    RValue v = Str(text);
    g.SetCell(x, y, &v);
    // The grid holds the string on its own, so the local reference can go.
    RValue_Release(&v);
}

// Marks the cells an operation visits by adding 1 to each.
std::string Visited(int32_t w, int32_t h, void (*op)(CDS_Grid&, const RValue*)) {
    // New cells are zero, so the number in each one tells how often it was visited: a cell reached
    // twice would show 2. The operation is a plain function pointer, so the lambdas passed in
    // can't capture anything.
    CDS_Grid g(w, h);
    RValue one = Real(1);
    op(g, &one);
    return Show(g);
}

TEST_F(DSGridTest, NewGridsHoldRealZero) {
    CDS_Grid g(3, 2);
    EXPECT_EQ(Show(g), "0 0 0|0 0 0");
    CDS_Grid empty(0, 5);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 5);
    RValue one = Real(1);
    empty.RegionOp(DS_GRID_SET, 0, 0, 10, 10, &one);
    empty.DiskOp(DS_GRID_SET, 0, 0, 10, &one);
    // Starting from -1 shows that the sum really writes 0 for an empty grid.
    RValue sum = Real(-1);
    empty.GetSum(&sum, 0, 0, 10, 10);
    EXPECT_EQ(sum.val, 0.0);
    CDS_Grid negative(-3, 2);
    EXPECT_EQ(negative.Width(), 0);
}

TEST_F(DSGridTest, SizesAreComputedIn64BitsAndClamped) {
    const int32_t limit = static_cast<int32_t>(DS_MAX_SLOTS);
    const struct {
        int32_t w, h, expectW, expectH;
    } cases[] = {
        {3, 2, 3, 2},
        {-3, 2, 0, 2},
        {4, -1, 4, 0},
        {65536, 65536, 65536, limit / 65536},  // the product wraps to 0 in 32 bits
        {INT32_MAX, INT32_MAX, limit, 1},
        {INT32_MAX, 0, INT32_MAX, 0},
        {1, limit, 1, limit},
    };
    for (const auto& c : cases) {
        int32_t w = c.w, h = c.h;
        // Changes both sizes in place. Negative sizes become 0, the width is limited first, and
        // the height is then cut to limit / width. That leaves one row for the two INT32_MAX
        // sizes, but a height of 0 leaves the width alone.
        CDS_Grid::ClampSize(&w, &h);
        EXPECT_EQ(w, c.expectW) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.expectH) << c.w << " x " << c.h;
    }
}

TEST_F(DSGridTest, CellOpOutOfBoundsWritesALine) {
    CDS_Grid g(3, 2);
    RValue v = Real(5);
    testing::internal::CaptureStdout();
    // Column 3 is the first one outside a width of 3. The leading 4 is the grid number shown in
    // the message.
    g.CellOp(4, DS_GRID_ADD, 3, 0, &v);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Grid 4, index out of bounds writing [3,0] - size is [3,2]\n");
    EXPECT_EQ(Show(g), "0 0 0|0 0 0");
    g.CellOp(4, DS_GRID_ADD, 2, 1, &v);
    EXPECT_EQ(Show(g), "0 0 0|0 0 5");
}

TEST_F(DSGridTest, CellOperations) {
    CDS_Grid g(4, 1);
    SetStr(g, 0, 0, "ab");
    SetStr(g, 1, 0, "ab");
    SetStr(g, 2, 0, "ab");
    SetReal(g, 3, 0, 3);
    RValue cd = Str("cd");
    RValue one = Real(1);
    RValue two = Real(2);
    g.CellOp(0, DS_GRID_ADD, 0, 0, &cd);
    g.CellOp(0, DS_GRID_ADD, 1, 0, &one);
    g.CellOp(0, DS_GRID_MULTIPLY, 2, 0, &two);
    g.CellOp(0, DS_GRID_MULTIPLY, 3, 0, &two);
    g.CellOp(0, 9, 3, 0, &two);
    // Text plus text joins, text plus a number becomes the number, and text times a number stays
    // as it was. 3 * 2 gives 6, and the unknown operation 9 leaves it alone.
    EXPECT_EQ(Show(g), "abcd 1 ab 6");
    RValue_Release(&cd);
}

TEST_F(DSGridTest, JoinedTextStopsAt1023BytesOnACharacterBoundary) {
    CDS_Grid g(2, 1);
    const std::string a(1000, 'a');
    // 30 two-byte characters: the cut would fall inside the 12th.
    std::string b;
    for (int i = 0; i < 30; ++i)
        b += "\xC3\xA9";
    SetStr(g, 0, 0, a.c_str());
    SetStr(g, 1, 0, a.c_str());
    RValue rb = Str(b.c_str());
    g.CellOp(0, DS_GRID_ADD, 0, 0, &rb);
    // 23 bytes are left after the 1000 letters. Eleven two-byte characters take 22, and the last
    // byte stays unused rather than hold half a character.
    EXPECT_EQ(g.Cell(0, 0)->pRefString->m_size, 1022);
    EXPECT_EQ(std::string(g.Cell(0, 0)->pRefString->m_pString), a + b.substr(0, 22));
    RValue ra = Str("xyz");
    g.CellOp(0, DS_GRID_ADD, 1, 0, &ra);
    g.CellOp(0, DS_GRID_ADD, 1, 0, &rb);
    // After "xyz" the text has 1003 bytes, so exactly ten characters fit and the limit is reached
    // in full.
    EXPECT_EQ(g.Cell(1, 0)->pRefString->m_size, 1023);
    RValue_Release(&ra);
    RValue_Release(&rb);
}

TEST_F(DSGridTest, RegionsClipAndTakeCornersInAnyOrder) {
    // The corners are put in order, giving x 0 to 2 and y 1 to 5, and then y is clipped to the
    // last row, 3.
    EXPECT_EQ(Visited(4, 4, [](CDS_Grid& g, const RValue* v) { g.RegionOp(DS_GRID_ADD, 2, 5, 0, 1, v); }),
              "0 0 0 0|1 1 1 0|1 1 1 0|1 1 1 0");
    // A region wholly outside is empty. It must not be pulled in to the edge cell.
    EXPECT_EQ(Visited(3, 2, [](CDS_Grid& g, const RValue* v) { g.RegionOp(DS_GRID_ADD, 5, 5, 9, 9, v); }),
              "0 0 0|0 0 0");
    EXPECT_EQ(Visited(3, 2, [](CDS_Grid& g, const RValue* v) { g.RegionOp(DS_GRID_ADD, -9, -9, 0, 0, v); }),
              "1 0 0|0 0 0");
}

TEST_F(DSGridTest, Disks) {
    // Cells count when their squared distance is at most the squared radius. The four neighbours
    // are at 1, the diagonals at 2.
    EXPECT_EQ(Visited(5, 5, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_ADD, 2, 2, 1, v); }),
              "0 0 0 0 0|0 0 1 0 0|0 1 1 1 0|0 0 1 0 0|0 0 0 0 0");
    // Distances are measured to whole-number positions, so a centre between four cells with radius
    // 0 touches none.
    EXPECT_EQ(Visited(5, 5, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_ADD, 2.5, 2.5, 0, v); }),
              "0 0 0 0 0|0 0 0 0 0|0 0 0 0 0|0 0 0 0 0|0 0 0 0 0");
    // The squared radius is 2.25, which takes in (1, 1) at 2 but not (2, 0) at 4.
    EXPECT_EQ(Visited(3, 3, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_ADD, 0, 0, 1.5, v); }),
              "1 1 0|1 1 0|0 0 0");
    EXPECT_EQ(Visited(3, 3, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_ADD, std::nan(""), 1, 5, v); }),
              "0 0 0|0 0 0|0 0 0");
    EXPECT_EQ(Visited(3, 3, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_ADD, 1, 1, HUGE_VAL, v); }),
              "1 1 1|1 1 1|1 1 1");
    // Far-away centres overflow the squares to infinity; the box still clips.
    EXPECT_EQ(Visited(3, 3, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_ADD, -1e300, 1, 1e300, v); }),
              "1 0 0|1 0 0|1 0 0");
}

TEST_F(DSGridTest, SumMeanMinMax) {
    CDS_Grid g(3, 2);
    SetStr(g, 0, 0, "b");
    SetReal(g, 1, 0, 9);
    SetStr(g, 2, 0, "c");
    SetStr(g, 0, 1, "a");
    SetReal(g, 1, 1, -2);
    SetStr(g, 2, 1, "a");
    RValue r = Real(0);
    // Strings are skipped in sums, so this is 9 - 2.
    g.GetSum(&r, 0, 0, 2, 1);
    EXPECT_EQ(Show(&r), "7");
    // The mean divides by the two reals, not by the six cells.
    g.GetMean(&r, 0, 0, 2, 1);
    EXPECT_EQ(Show(&r), "3.5");
    // The column holds only strings, and having no reals gives 0 instead of a division by zero.
    g.GetMean(&r, 2, 0, 2, 1);
    EXPECT_EQ(Show(&r), "0");
    // The first cell of the region decides which kind is compared. It is the string "b" here, so
    // the 9 is ignored.
    g.GetMax(&r, 0, 0, 2, 0);
    EXPECT_EQ(Show(&r), "c");
    g.GetMin(&r, 0, 0, 2, 1);
    EXPECT_EQ(Show(&r), "a");
    g.GetMax(&r, 1, 0, 2, 1);
    EXPECT_EQ(Show(&r), "9");
    g.GetMin(&r, 1, 0, 2, 1);
    EXPECT_EQ(Show(&r), "-2");
    RValue_Release(&r);
    r = Real(42);
    // A region outside the grid leaves the result as the caller set it.
    g.GetMax(&r, 5, 5, 6, 6);
    EXPECT_EQ(Show(&r), "42");
    g.GetDiskSum(&r, 1, 0, 1);
    EXPECT_EQ(Show(&r), "7");
    // The disk's first cell, (0, 0), is a string: only strings take part.
    g.GetDiskMin(&r, 1, 0, 1);
    EXPECT_EQ(Show(&r), "b");
    g.GetDiskMin(&r, 1, 1, 0.5);
    EXPECT_EQ(Show(&r), "-2");
}

TEST_F(DSGridTest, ValueSearchesFindTheSmallestXFirst) {
    CDS_Grid g(5, 5);
    SetStr(g, 3, 0, "v");
    SetStr(g, 1, 4, "v");
    RValue v = Str("v");
    RValue r = Real(0);
    // The matches are at (3, 0) and (1, 4). The search goes column by column, so x = 1 wins; going
    // row by row would find (3, 0) first.
    g.ValueX(&r, 0, 0, 4, 4, &v);
    EXPECT_EQ(r.val, 1.0);
    g.ValueY(&r, 0, 0, 4, 4, &v);
    EXPECT_EQ(r.val, 4.0);
    g.ValueExists(&r, 2, 0, 4, 3, &v);
    EXPECT_EQ(r.val, 1.0);
    g.ValueX(&r, 0, 0, 0, 4, &v);
    // -1 means not found, since 0 is a valid position.
    EXPECT_EQ(r.val, -1.0);
    g.ValueDiskX(&r, 3, 0, 0.5, &v);
    EXPECT_EQ(r.val, 3.0);
    g.ValueDiskY(&r, 3, 3, 0.5, &v);
    EXPECT_EQ(r.val, -1.0);
    g.ValueDiskExists(&r, 1, 3, 1, &v);
    EXPECT_EQ(r.val, 1.0);
    RValue_Release(&v);
}

TEST_F(DSGridTest, ResizeKeepsTheOverlap) {
    CDS_Grid g(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            SetReal(g, x, y, 1 + x + 10 * y);
    }
    // Puts a string in the part that is cut off, so the resize also has to let go of a value that
    // owns memory.
    SetStr(g, 2, 1, "dropped");
    g.Resize(2, 3);
    EXPECT_EQ(Show(g), "1 2|11 12|0 0");
    g.Resize(-1, 4);
    EXPECT_EQ(g.Width(), 0);
    EXPECT_EQ(g.Height(), 4);
}

TEST_F(DSGridTest, CopyRegionOntoItself) {
    CDS_Grid g(4, 1);
    for (int x = 0; x < 3; ++x)
        SetReal(g, x, 0, x + 1);
    // Source and target overlap. Copying from left to right in place would spread the first cell
    // and give 1 1 1 1.
    g.GridRegionOp(DS_GRID_SET, &g, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(Show(g), "1 1 2 3");
    // Now the shift goes left, where copying from right to left would give 3 3 3 3. The two cases
    // together rule out any fixed direction.
    g.GridRegionOp(DS_GRID_SET, &g, 1, 0, 3, 0, 0, 0);
    EXPECT_EQ(Show(g), "1 2 3 3");
}

TEST_F(DSGridTest, CopyRegionWithNegativePositions) {
    CDS_Grid src(4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            SetReal(src, x, y, 1 + x + 10 * y);
    }
    CDS_Grid dst(3, 2);
    // Source column 0 falls off the left edge, so column 1 lands in the first target column.
    dst.GridRegionOp(DS_GRID_SET, &src, 0, 0, 3, 1, -1, 0);
    EXPECT_EQ(Show(dst), "2 3 4|12 13 14");
    CDS_Grid small(2, 2);
    // Source row 0 falls off the top and only source cell (0, 1), holding 11, lands inside, at (1,
    // 0).
    small.GridRegionOp(DS_GRID_ADD, &src, 0, 0, 3, 1, 1, -1);
    EXPECT_EQ(Show(small), "0 11|0 0");
    // Adding an offset to these positions could overflow 32 bits. Both copies must miss the grid
    // completely.
    small.GridRegionOp(DS_GRID_SET, &src, 0, 0, 3, 1, INT32_MIN, INT32_MIN);
    small.GridRegionOp(DS_GRID_SET, &src, 0, 0, 3, 1, INT32_MAX, INT32_MAX);
    EXPECT_EQ(Show(small), "0 11|0 0");
}

TEST_F(DSGridTest, SortRowsByAColumn) {
    CDS_Grid g(2, 3);
    SetReal(g, 0, 0, 3);
    SetStr(g, 0, 1, "a");
    SetReal(g, 0, 2, 1);
    // Column 1 records each row's starting place, so the output shows that rows move as a whole.
    for (int y = 0; y < 3; ++y)
        SetReal(g, 1, y, y);
    g.Sort(0, 1);
    EXPECT_EQ(Show(g), "a 1|1 2|3 0");
    g.Sort(0, -1);
    EXPECT_EQ(Show(g), "3 0|1 2|a 1");
    // Columns outside the grid leave the order unchanged.
    g.Sort(2, 1);
    g.Sort(-1, 1);
    EXPECT_EQ(Show(g), "3 0|1 2|a 1");
}

TEST_F(DSGridTest, SortSurvivesNaNAndOtherKinds) {
    CDS_Grid g(1, 200);
    for (int y = 0; y < 200; ++y) {
        if (y % 3 == 0) {
            SetReal(g, 0, y, std::nan(""));
        } else if (y % 3 == 1) {
            RValue i = valuetest::Int32(y);
            g.SetCell(0, y, &i);
        } else {
            SetReal(g, 0, y, y % 7);
        }
    }
    // NaN compares false with everything, which breaks the ordering that a sort relies on. No
    // particular order is expected here, only that the cells survive.
    g.Sort(0, 1);
    g.Sort(0, -1);
    int nans = 0;
    for (int y = 0; y < 200; ++y)
        nans += g.Cell(0, y)->kind == VALUE_REAL && std::isnan(g.Cell(0, y)->val);
    // Rows 0, 3, up to 198 hold NaN, which makes 67. Any other count would mean cells were lost or
    // duplicated.
    EXPECT_EQ(nans, 67);
}

// Expected cells from a Python transcription of the generator (seed 7, four
// draws per attempt, 48 attempts).
TEST_F(DSGridTest, ShuffleFromAFixedSeed) {
    CDS_Grid g(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            SetReal(g, x, y, x + 10 * y);
    }
    // Seeded right before the shuffle, because the result depends on each number drawn from here
    // on.
    Random_Seed(7);
    g.Shuffle();
    EXPECT_EQ(Show(g), "1 0 2|11 10 12");
}

TEST_F(DSGridTest, ShuffleOfOneCellDraws32Numbers) {
    CDS_Grid g(1, 1);
    SetReal(g, 0, 0, 4);
    Random_Seed(5);
    g.Shuffle();
    EXPECT_EQ(Show(g), "4");
    // Pins the generator's state after the shuffle. 32 draws at four per attempt are 8 attempts
    // for one cell, the same rate as 48 for six. Skipping them for a single cell would shift all
    // later random numbers.
    EXPECT_EQ(Random_Next(), 0xBC0490EBu);
}

TEST_F(DSGridTest, AssignAndClear) {
    CDS_Grid a(2, 1);
    SetStr(a, 0, 0, "s");
    CDS_Grid b(5, 5);
    // Assigning takes over the size as well, so the 5 by 5 grid becomes 2 by 1.
    b.Assign(&a);
    EXPECT_EQ(Show(b), "s 0");
    RValue v = Str("all");
    // Clear fills each cell with the value and keeps the size. The value is released before the
    // check, so the cells must hold the string themselves.
    b.Clear(&v);
    RValue_Release(&v);
    EXPECT_EQ(Show(b), "all all");
}

}  // namespace
