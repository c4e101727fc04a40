// The ds_grid builtins and the switch between checked and unchecked cell
// accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/random.h"
#include "ds_builtin_test_util.h"

namespace {

using dstest::R;
using dstest::S;

// Drives the grid builtins by name and compares the whole grid as text after a step, so a stray
// write to a neighbouring cell shows up as well. Coordinates are column first, then row, and both
// count from 0. Failures travel by two routes: a missing grid or a bad size goes to the error log
// that Reports() empties, while a cell outside the grid goes to standard output, which Console()
// captures. The choice between checked and unchecked accessors is shared state that outlives a
// single call, so a test that changes it has to put it back.
class DSGridBuiltinTest : public dstest::BuiltinTest {
protected:
    // The grid row by row, cells separated by blanks and rows by "|".
    std::string Cells(int g) {
        // The size is read anew on each call, so the text also shows what a resize, copy or read
        // did to the dimensions.
        const int w = Number("ds_grid_width", {R(g)});
        const int h = Number("ds_grid_height", {R(g)});
        std::string shown;
        for (int y = 0; y < h; ++y) {
            if (y > 0) shown += "|";
            for (int x = 0; x < w; ++x)
                shown += (x > 0 ? " " : "") + Text("ds_grid_get", {R(g), R(x), R(y)});
        }
        return shown;
    }
    // What the output console received while running f.
    template <typename F>
    std::string Console(F f) {
        // Google Test allows one capture of standard output at a time, so calls to Console must
        // not be nested and f has to return normally for the capture to end.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(DSGridBuiltinTest, CreateSetGetAndSize) {
    const int g = Number("ds_grid_create", {R(3), R(2)});
    EXPECT_EQ(Cells(g), "0 0 0|0 0 0");
    Do("ds_grid_set", {R(g), R(2), R(1), S("x")});
    // Clearing replaces the string just stored as well as the zeros, so the kind of a cell is not
    // fixed.
    Do("ds_grid_clear", {R(g), R(4)});
    Do("ds_grid_set", {R(g), R(1), R(0), S("y")});
    EXPECT_EQ(Cells(g), "4 \"y\" 4|4 4 4");
    // The pre form returns the value just stored, the post form the one it replaced: 5 is written
    // and returned, then 6 is written and 5 comes back.
    EXPECT_EQ(Text("ds_grid_set_pre", {R(g), R(0), R(0), R(5)}), "5");
    EXPECT_EQ(Text("ds_grid_set_post", {R(g), R(0), R(0), R(6)}), "5");
    EXPECT_EQ(Text("ds_grid_get", {R(g), R(0), R(0)}), "6");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSGridBuiltinTest, CreateRefusesEmptySizes) {
    EXPECT_EQ(Text("ds_grid_create", {R(0), R(3)}), "-1");
    EXPECT_EQ(Text("ds_grid_create", {R(3), R(-1)}), "-1");
    EXPECT_EQ(Reports().size(), 2u);
    // A refused create must not use up an id; 0 is the first one handed out.
    EXPECT_EQ(Text("ds_exists", {R(0), R(5)}), "0");
}

TEST_F(DSGridBuiltinTest, WidthAndHeightOfAnInvalidIdAreZero) {
    // The result is prepared as 9, so the 0 shows that the builtin writes it itself instead of
    // leaving the result alone.
    EXPECT_EQ(dstest::Show(CallPrepared("ds_grid_width", R(9), {R(3)})), "0");
    EXPECT_EQ(dstest::Show(CallPrepared("ds_grid_height", R(9), {R(3)})), "0");
    EXPECT_EQ(Reports(), (std::vector<std::string>{kNoSuch, kNoSuch}));
}

TEST_F(DSGridBuiltinTest, ResizeKeepsTheOverlapAndRefusesEmptySizesFatally) {
    const int g = Number("ds_grid_create", {R(2), R(2)});
    Do("ds_grid_set", {R(g), R(1), R(1), S("kept")});
    Do("ds_grid_set", {R(g), R(0), R(1), S("cut")});
    // Cells keep their column and row when the grid grows: the old 2 by 2 block stays at the left
    // and the new column is filled with 0.
    Do("ds_grid_resize", {R(g), R(3), R(2)});
    EXPECT_EQ(Cells(g), "0 0 0|\"cut\" \"kept\" 0");
    Do("ds_grid_resize", {R(g), R(2), R(0)});
    // The log is read directly here because Reports() throws the fatal flags away.
    EXPECT_EQ(errors_.log().messages,
              std::vector<std::string>{"Error: Can not resize a grid with a dimension of <=0\n"});
    EXPECT_EQ(errors_.log().fatal, std::vector<bool>{true});
    Reports();
    // The refused resize asked for width 2, so 3 shows that the grid was not changed halfway.
    EXPECT_EQ(Number("ds_grid_width", {R(g)}), 3);
}

TEST_F(DSGridBuiltinTest, CellOperations) {
    const int g = Number("ds_grid_create", {R(4), R(1)});
    Do("ds_grid_set", {R(g), R(0), R(0), R(2)});
    Do("ds_grid_set", {R(g), R(1), R(0), S("ab")});
    Do("ds_grid_set", {R(g), R(2), R(0), S("s")});
    // Adding depends on both kinds. Two reals add up, and two strings join. With mixed kinds the
    // new value takes the place of the old: "str" replaces the 0 in column 3, and 1 replaces what
    // column 2 held. Column 0 ends as (2 + 3) * 4 = 20.
    Do("ds_grid_add", {R(g), R(0), R(0), R(3)});
    Do("ds_grid_add", {R(g), R(1), R(0), S("cd")});
    Do("ds_grid_add", {R(g), R(3), R(0), S("str")});
    Do("ds_grid_multiply", {R(g), R(0), R(0), R(4)});
    Do("ds_grid_multiply", {R(g), R(2), R(0), R(4)});
    Do("ds_grid_add", {R(g), R(2), R(0), R(1)});
    EXPECT_EQ(Cells(g), "20 \"abcd\" 1 \"str\"");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSGridBuiltinTest, OutOfBoundsCellsWriteTheConsoleLine) {
    const int g = Number("ds_grid_create", {R(3), R(2)});
    Do("ds_grid_create", {R(1), R(1)});
    const int h = Number("ds_grid_create", {R(3), R(2)});
    // The expected console lines name grid 2, so the test stops here if the ids come out
    // differently.
    ASSERT_EQ(h, 2);
    std::string result;
    const std::string out = Console([&] {
        // Width 3 means columns 0 to 2, so 3 is the first one outside. The console line says
        // "writing" for this read too.
        result = Text("ds_grid_get", {R(h), R(3), R(0)});
        Do("ds_grid_set", {R(h), R(0), R(-1), R(1)});
        Do("ds_grid_add", {R(h), R(0), R(2), R(1)});
        Do("ds_grid_multiply", {R(h), R(9), R(9), R(1)});
        // Outside the grid the pre and post forms leave the result untouched, so the prepared 7
        // comes back.
        EXPECT_EQ(dstest::Show(CallPrepared("ds_grid_set_pre", R(7), {R(h), R(5), R(0), R(1)})), "7");
        EXPECT_EQ(dstest::Show(CallPrepared("ds_grid_set_post", R(7), {R(h), R(5), R(0), R(1)})), "7");
    });
    EXPECT_EQ(result, "undefined");
    EXPECT_EQ(out,
              "Grid 2, index out of bounds writing [3,0] - size is [3,2]\n"
              "Grid 2, index out of bounds writing [0,-1] - size is [3,2]\n"
              "Grid 2, index out of bounds writing [0,2] - size is [3,2]\n"
              "Grid 2, index out of bounds writing [9,9] - size is [3,2]\n"
              "Grid 2, index out of bounds writing [5,0] - size is [3,2]\n"
              "Grid 2, index out of bounds writing [5,0] - size is [3,2]\n");
    EXPECT_EQ(Cells(h), "0 0 0|0 0 0");
    // The other grid has the same size and is checked too, in case a write lands in the wrong
    // grid.
    EXPECT_EQ(Cells(g), "0 0 0|0 0 0");
    EXPECT_TRUE(Reports().empty());
}

// In release mode ds_grid_set and ds_grid_get skip the checks: no reports,
// no console line, and still no access outside the grid. The other cell
// builtins keep checking.
TEST_F(DSGridBuiltinTest, ReleaseModeSwapsTheAccessors) {
    const int g = Number("ds_grid_create", {R(2), R(2)});
    // Passing false selects the unchecked accessors, and true further down brings the checks back.
    // The switch works on builtins that are already registered.
    DS_SetReleaseMode(false);
    std::string outside;
    const std::string out = Console([&] {
        Do("ds_grid_set", {R(g), R(1), R(1), S("v")});
        // Column 2 of a grid two wide, and then an id without a grid: both writes must vanish
        // without touching memory outside.
        Do("ds_grid_set", {R(g), R(2), R(0), S("nowhere")});
        Do("ds_grid_set", {R(5), R(0), R(0), S("no grid")});
        outside = Text("ds_grid_get", {R(g), R(-1), R(0)});
        EXPECT_EQ(Text("ds_grid_get", {R(7), R(0), R(0)}), "undefined");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(outside, "undefined");
    EXPECT_EQ(Text("ds_grid_get", {R(g), R(1), R(1)}), "\"v\"");
    EXPECT_TRUE(Reports().empty());

    const std::string checked = Console([&] { Do("ds_grid_set_pre", {R(g), R(2), R(0), R(1)}); });
    EXPECT_EQ(checked, "Grid 0, index out of bounds writing [2,0] - size is [2,2]\n");

    // Must be undone before the test ends, since other tests expect the console lines and reports
    // of the checked accessors.
    DS_SetReleaseMode(true);
    const std::string back = Console([&] { Do("ds_grid_set", {R(g), R(2), R(0), R(1)}); });
    EXPECT_EQ(back, "Grid 0, index out of bounds writing [2,0] - size is [2,2]\n");
    Do("ds_grid_get", {R(5), R(0), R(0)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSGridBuiltinTest, RegionsTakeCornersInAnyOrderAndClip) {
    // Corners are put in order first and then clipped to the grid. {2, -5, 9, 1} becomes column 2,
    // rows 0 to 1. {-3, 2, -1, 2} lies wholly to the left and must set nothing, so clipping may
    // not pull it onto column 0.
    const struct {
        double x1, y1, x2, y2;
        const char* cells;
    } cases[] = {
        {0, 0, 1, 1, "1 1 0|1 1 0|0 0 0"},   {1, 1, 0, 0, "1 1 0|1 1 0|0 0 0"}, {2, -5, 9, 1, "0 0 1|0 0 1|0 0 0"},
        {-3, 2, -1, 2, "0 0 0|0 0 0|0 0 0"}, {5, 5, 0, 0, "1 1 1|1 1 1|1 1 1"},
    };
    for (const auto& c : cases) {
        // Each case needs a new grid of zeros, or cells set by an earlier case would count as
        // hits.
        const int g = Number("ds_grid_create", {R(3), R(3)});
        Do("ds_grid_set_region", {R(g), R(c.x1), R(c.y1), R(c.x2), R(c.y2), R(1)});
        EXPECT_EQ(Cells(g), c.cells) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        Do("ds_grid_destroy", {R(g)});
    }
}

TEST_F(DSGridBuiltinTest, RegionAndDiskArithmetic) {
    const int g = Number("ds_grid_create", {R(3), R(3)});
    Do("ds_grid_clear", {R(g), R(1)});
    // The regions overlap in cell (1,0), which gives (1 + 2) * 10 = 30. Both corners belong to the
    // region.
    Do("ds_grid_add_region", {R(g), R(0), R(0), R(1), R(0), R(2)});
    Do("ds_grid_multiply_region", {R(g), R(1), R(0), R(2), R(2), R(10)});
    EXPECT_EQ(Cells(g), "3 30 10|1 10 10|1 10 10");
    // The disk of radius 1 around the centre: the centre and its four neighbours.
    Do("ds_grid_set_disk", {R(g), R(1), R(1), R(1), S("d")});
    EXPECT_EQ(Cells(g), "3 \"d\" 10|\"d\" \"d\" \"d\"|1 \"d\" 10");
    Do("ds_grid_add_disk", {R(g), R(1), R(1), R(1), S("!")});
    // Radius 0.5 reaches just the cell at its centre, so the 3 doubles and the strings stay as
    // they are.
    Do("ds_grid_multiply_disk", {R(g), R(0), R(0), R(0.5), R(2)});
    EXPECT_EQ(Cells(g), "6 \"d!\" 10|\"d!\" \"d!\" \"d!\"|1 \"d!\" 10");
}

TEST_F(DSGridBuiltinTest, DiskCoversCellsWithinTheRadius) {
    const int g = Number("ds_grid_create", {R(4), R(4)});
    Do("ds_grid_clear", {R(g), R(1)});
    // With 1 in every cell the sum counts the cells covered. From (0.5, 0.5) the nearest cells are
    // about 0.707 away, so radius 0.5 finds none and 0.75 finds four. A cell exactly at the radius
    // counts: around (0, 0) with radius 1 there are three.
    const struct {
        double xm, ym, r;
        const char* sum;
    } cases[] = {
        {0.5, 0.5, 0.5, "0"}, {0.5, 0.5, 0.75, "4"}, {0, 0, 1, "3"}, {1.5, 1.5, 10, "16"}, {-5, -5, 1, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text("ds_grid_get_disk_sum", {R(g), R(c.xm), R(c.ym), R(c.r)}), c.sum) << c.xm << " " << c.r;
}

TEST_F(DSGridBuiltinTest, SumsMeansAndExtremes) {
    const int g = Number("ds_grid_create", {R(3), R(2)});
    Do("ds_grid_set", {R(g), R(0), R(0), R(4)});
    Do("ds_grid_set", {R(g), R(1), R(0), S("b")});
    Do("ds_grid_set", {R(g), R(2), R(0), R(-2)});
    Do("ds_grid_set", {R(g), R(0), R(1), S("c")});
    Do("ds_grid_set", {R(g), R(1), R(1), S("a")});
    Do("ds_grid_set", {R(g), R(2), R(1), R(7)});
    // Strings are left out of both the sum and the count: 4 - 2 + 7 = 9, and the mean divides by
    // the three reals, not by six cells.
    EXPECT_EQ(Text("ds_grid_get_sum", {R(g), R(0), R(0), R(2), R(1)}), "9");
    EXPECT_EQ(Text("ds_grid_get_mean", {R(g), R(0), R(0), R(2), R(1)}), "3");
    // The first cell of the column scan is a real: only reals compete.
    EXPECT_EQ(Text("ds_grid_get_max", {R(g), R(0), R(0), R(2), R(1)}), "7");
    EXPECT_EQ(Text("ds_grid_get_min", {R(g), R(0), R(0), R(2), R(1)}), "-2");
    // Starting at a string cell, only strings compete.
    EXPECT_EQ(Text("ds_grid_get_max", {R(g), R(0), R(1), R(1), R(1)}), "\"c\"");
    EXPECT_EQ(Text("ds_grid_get_min", {R(g), R(0), R(1), R(2), R(1)}), "\"a\"");
    // Both cells of this region are strings, so there is nothing to divide by and the mean is 0.
    EXPECT_EQ(Text("ds_grid_get_mean", {R(g), R(1), R(0), R(1), R(1)}), "0");
    // An empty region leaves the result as prepared.
    EXPECT_EQ(dstest::Show(CallPrepared("ds_grid_get_max", R(9), {R(g), R(5), R(5), R(6), R(6)})), "9");
    EXPECT_EQ(Text("ds_grid_get_disk_max", {R(g), R(2), R(0.5), R(0.5)}), "7");
    // Radius 0 still covers the cell at the centre.
    EXPECT_EQ(Text("ds_grid_get_disk_min", {R(g), R(2), R(0), R(0)}), "-2");
    // The disk also reaches "b" and "c", but the 4 is the one real in it.
    EXPECT_EQ(Text("ds_grid_get_disk_mean", {R(g), R(0), R(0), R(1)}), "4");
}

TEST_F(DSGridBuiltinTest, ValueSearchScansColumnByColumn) {
    const int g = Number("ds_grid_create", {R(3), R(4)});
    Do("ds_grid_set", {R(g), R(2), R(0), S("v")});
    Do("ds_grid_set", {R(g), R(1), R(3), S("v")});
    // Column 1 is searched to its end before column 2, so the hit is (1, 3). A scan by rows would
    // have met (2, 0) first.
    EXPECT_EQ(Text("ds_grid_value_x", {R(g), R(0), R(0), R(2), R(3), S("v")}), "1");
    EXPECT_EQ(Text("ds_grid_value_y", {R(g), R(0), R(0), R(2), R(3), S("v")}), "3");
    EXPECT_EQ(Text("ds_grid_value_exists", {R(g), R(2), R(0), R(2), R(3), S("v")}), "1");
    EXPECT_EQ(Text("ds_grid_value_exists", {R(g), R(0), R(0), R(0), R(3), S("v")}), "0");
    // -1 means not found; the exists form gives 0 for the same search.
    EXPECT_EQ(Text("ds_grid_value_x", {R(g), R(0), R(0), R(0), R(3), S("v")}), "-1");
    EXPECT_EQ(Text("ds_grid_value_disk_x", {R(g), R(2), R(0), R(1), S("v")}), "2");
    EXPECT_EQ(Text("ds_grid_value_disk_y", {R(g), R(1), R(2), R(1), S("v")}), "3");
    EXPECT_EQ(Text("ds_grid_value_disk_exists", {R(g), R(0), R(0), R(1), S("v")}), "0");
    EXPECT_EQ(Text("ds_grid_value_disk_y", {R(g), R(0), R(0), R(1), S("v")}), "-1");
    // Equal within the ds precision.
    Do("ds_grid_set", {R(g), R(0), R(2), R(1.0000000001)});
    EXPECT_EQ(Text("ds_grid_value_y", {R(g), R(0), R(0), R(0), R(3), R(1)}), "2");
}

TEST_F(DSGridBuiltinTest, GridRegionsCopyAtAnOffsetAndSkipCellsOutside) {
    const int src = Number("ds_grid_create", {R(2), R(2)});
    Do("ds_grid_set", {R(src), R(0), R(0), R(1)});
    Do("ds_grid_set", {R(src), R(1), R(0), R(2)});
    Do("ds_grid_set", {R(src), R(0), R(1), R(3)});
    Do("ds_grid_set", {R(src), R(1), R(1), R(4)});
    const int dst = Number("ds_grid_create", {R(3), R(3)});
    Do("ds_grid_clear", {R(dst), R(10)});
    // The source corners come reversed and are put in order, so source (0,0) lands on (2,2). The
    // other three cells would fall outside and are skipped.
    Do("ds_grid_set_grid_region", {R(dst), R(src), R(1), R(1), R(0), R(0), R(2), R(2)});
    EXPECT_EQ(Cells(dst), "10 10 10|10 10 10|10 10 1");
    // At offset -1 the source's column 0 drops out and column 1 lands on column 0: 10 + 2 = 12 and
    // 10 + 4 = 14.
    Do("ds_grid_add_grid_region", {R(dst), R(src), R(0), R(0), R(1), R(1), R(-1), R(0)});
    EXPECT_EQ(Cells(dst), "12 10 10|14 10 10|10 10 1");
    Do("ds_grid_multiply_grid_region", {R(dst), R(src), R(0), R(0), R(1), R(1), R(1), R(1)});
    EXPECT_EQ(Cells(dst), "12 10 10|14 10 20|10 30 4");
    // Within one grid.
    Do("ds_grid_set_grid_region", {R(dst), R(dst), R(0), R(0), R(1), R(1), R(1), R(0)});
    EXPECT_EQ(Cells(dst), "12 12 10|14 14 10|10 30 4");
    Do("ds_grid_set_grid_region", {R(dst), R(9), R(0), R(0), R(1), R(1), R(1), R(0)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSGridBuiltinTest, SortReordersWholeRows) {
    const int g = Number("ds_grid_create", {R(2), R(4)});
    const struct {
        double key;
        const char* tag;
    } rows[] = {{3, "c"}, {1, "a"}, {2, "b"}, {0.5, "z"}};
    for (int y = 0; y < 4; ++y) {
        Do("ds_grid_set", {R(g), R(0), R(y), R(rows[y].key)});
        Do("ds_grid_set", {R(g), R(1), R(y), S(rows[y].tag)});
    }
    // The last argument gives the direction, 1 for ascending and 0 for descending. The tag in
    // column 1 shows that whole rows move with their key.
    Do("ds_grid_sort", {R(g), R(0), R(1)});
    EXPECT_EQ(Cells(g), "0.5 \"z\"|1 \"a\"|2 \"b\"|3 \"c\"");
    Do("ds_grid_sort", {R(g), R(1), R(0)});
    EXPECT_EQ(Cells(g), "0.5 \"z\"|3 \"c\"|2 \"b\"|1 \"a\"");
    // Column 2 does not exist in a grid two wide, so the rows keep the order of the previous sort.
    Do("ds_grid_sort", {R(g), R(2), R(1)});
    EXPECT_EQ(Cells(g), "0.5 \"z\"|3 \"c\"|2 \"b\"|1 \"a\"");
}

TEST_F(DSGridBuiltinTest, ShuffleCopyWriteAndRead) {
    // A fixed seed makes the shuffle repeatable; otherwise the check that the order changed could
    // fail by chance.
    Random_Seed(3);
    const int g = Number("ds_grid_create", {R(3), R(3)});
    for (int i = 0; i < 9; ++i)
        Do("ds_grid_set", {R(g), R(i % 3), R(i / 3), R(i)});
    Do("ds_grid_shuffle", {R(g)});
    std::vector<int> values;
    for (int i = 0; i < 9; ++i)
        values.push_back(Number("ds_grid_get", {R(g), R(i % 3), R(i / 3)}));
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Each cell was given its own number, so the sorted list shows that none was lost or doubled.
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(values, sorted);

    const int copy = Number("ds_grid_create", {R(1), R(1)});
    // The target is 1 by 1 and has to take over the size of the source along with its cells.
    Do("ds_grid_copy", {R(copy), R(g)});
    EXPECT_EQ(Cells(copy), Cells(g));

    RValue text = Call("ds_grid_write", {R(g)});
    ASSERT_EQ(text.Kind(), VALUE_STRING);
    // Header 601, width 3, height 3.
    EXPECT_EQ(std::string(text.pRefString->m_pString).substr(0, 24), "590200000300000003000000");
    const int read = Number("ds_grid_create", {R(1), R(1)});
    RValue copyText;
    // Call releases its arguments, so the builtin gets a copy and text stays usable until its own
    // release below.
    RValue_CopyNew(&copyText, &text);
    Do("ds_grid_read", {R(read), copyText});
    EXPECT_EQ(Cells(read), Cells(g));
    // Another kind's text leaves the grid alone.
    Do("ds_grid_read", {R(read), S("2D01000000000000")});
    EXPECT_EQ(Cells(read), Cells(g));
    RValue_Release(&text);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
