/*
 * Drives the debug overlay with a fake clock and fake window sizes, and checks its section record,
 * frame-rate statistics, text quads, banner, tap gesture, flag word and font picture. The
 * fixture's hooks read g_now and g_present, so a test moves time by changing those globals between
 * the start and the end of a frame. The hook set is global: DebugOverlay_SetHooks returns the set
 * it replaces, and that has to be put back when a test ends. A test that needs one more hook takes
 * the installed set out, adds to it and installs it again.
 */
#include "resources/debug_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/timing.h"
#include "font_test_util.h"

namespace {

// The fake clock, in microseconds. It stands still unless a test adds to it, so section starts and
// ends are exact numbers.
uint64_t g_now = 0;
// Length of the present in microseconds. It is added to the frame's own length before the rate is
// worked out: 15,000 + 5,000 gives 1,000,000 / 20,000 = 50 fps.
uint64_t g_present = 0;

class DebugOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A start other than 0 keeps a recorded time apart from a field that was never written.
        g_now = 1000000;
        g_present = 0;
        DebugOverlayHooks hooks;
        hooks.now = [] { return g_now; };
        hooks.presentDuration = [] { return g_present; };
        hooks.windowedSize = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
        hooks.backBufferSize = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
        previous_ = DebugOverlay_SetHooks(hooks);
        DebugOverlay_Init();
        // The frame-rate test counts from frame 0 and relies on the first hundred being skipped,
        // so frames of earlier tests must not carry over.
        DebugOverlay_ResetStatistics();
        DebugOverlay_SetFlags(0);
    }
    void TearDown() override {
        // The hooks go back before the flags are cleared, because a flags hook decides which word
        // DebugOverlay_SetFlags writes.
        DebugOverlay_SetHooks(previous_);
        DebugOverlay_SetFlags(0);
    }
    // One frame of the given length (microseconds) before the present.
    static void Frame(uint64_t length) {
        // A frame also takes the input step: the tap tests set the mouse hooks and run one frame
        // per tap.
        DebugOverlay_StartFrame();
        g_now += length;
        DebugOverlay_EndFrame();
    }

    DebugOverlayHooks previous_;
};

TEST_F(DebugOverlayTest, SectionsNestAndTheLimitHolds) {
    DebugOverlay_StartFrame();
    EXPECT_EQ(DebugOverlay_SectionCount(), 1);
    EXPECT_STREQ(DebugOverlay_Section(0)->label, "Total");
    EXPECT_EQ(DebugOverlay_Section(0)->colour, 0xFF000080u);
    g_now += 10;
    DebugOverlay_BeginSection(0xFF00FF00u, "Update");
    g_now += 5;
    DebugOverlay_EndSection();
    EXPECT_EQ(DebugOverlay_Section(1)->start, 1000010u);
    EXPECT_EQ(DebugOverlay_Section(1)->end, 1000015u);
    EXPECT_EQ(DebugOverlay_Depth(), 1);

    // This is record 2, after "Total" and "Update", and it stays open while the loop fills the
    // rest of the table.
    DebugOverlay_BeginSection(0xFF0000FFu, "Outer");
    // Ending a section lowers the depth but keeps its record, so the count climbs to the limit
    // while the depth comes back to 2 after each pass.
    while (DebugOverlay_SectionCount() < DEBUG_OVERLAY_MAX_SECTIONS) {
        DebugOverlay_BeginSection(1, "inner");
        DebugOverlay_EndSection();
    }
    int32_t depth = DebugOverlay_Depth();
    // The 1,025th is ignored; its end closes the enclosing section.
    DebugOverlay_BeginSection(2, "one too many");
    EXPECT_EQ(DebugOverlay_SectionCount(), DEBUG_OVERLAY_MAX_SECTIONS);
    EXPECT_EQ(DebugOverlay_Depth(), depth);
    g_now += 7;
    DebugOverlay_EndSection();
    EXPECT_EQ(DebugOverlay_Depth(), depth - 1);
    // The refused section opened nothing, so the end that followed it closed "Outer" and stamped
    // it with the clock, 7 later.
    EXPECT_EQ(DebugOverlay_Section(2)->end, g_now);
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_Depth(), 0);
    DebugOverlay_EndSection();  // nothing open: nothing happens
    EXPECT_EQ(DebugOverlay_Depth(), 0);
}

TEST_F(DebugOverlayTest, FrameRateStatisticsSkipTheFirstHundredFrames) {
    int32_t minimum, maximum, average;
    float last;
    uint32_t seen = DebugOverlay_FrameNumber();
    DebugOverlay_Stats(&minimum, &maximum, &average, &last);
    ASSERT_EQ(seen, 0u);
    // From here a frame's rate is 1,000,000 / (length + 5,000).
    g_present = 5000;
    Frame(15000);
    DebugOverlay_Stats(&minimum, &maximum, &average, &last);
    EXPECT_FLOAT_EQ(last, 50.0f);
    // What fps_real reads.
    EXPECT_FLOAT_EQ(Timing_FpsReal(), 50.0f);
    char text[64];
    DebugOverlay_FPSText(text, sizeof text);
    EXPECT_STREQ(text, "50fps\t\t(0)(0)");
    // With the frame above this makes 101 frames, the last one 100,000 long with its present,
    // which is 10 fps.
    for (int i = 1; i <= 100; ++i)
        Frame(i == 100 ? 95000 : 15000);
    DebugOverlay_Stats(&minimum, &maximum, &average, &last);
    // Minimum and maximum still hold the extremes they start from, so the first frame that counts
    // replaces both. The average has moved already: (10 + 50) / 2 = 30.
    EXPECT_EQ(minimum, 2147483647);
    EXPECT_EQ(maximum, -2147483647 - 1);
    EXPECT_EQ(average, 30);
    {
        // Figures no frame entered are not printed.
        ftest::DebugCapture capture;
        DebugOverlay_PrintFPSSummary();
        EXPECT_EQ(capture.Text(), "");
    }
    // Frame 102 is the first to count: 1,000,000 / 40,000 = 25.
    Frame(35000);
    DebugOverlay_Stats(&minimum, &maximum, &average, &last);
    EXPECT_EQ(minimum, 25);
    EXPECT_EQ(maximum, 25);
    EXPECT_EQ(average, (25 + 30) / 2);
    Frame(15000);
    DebugOverlay_Stats(&minimum, &maximum, &average, &last);
    EXPECT_EQ(minimum, 25);
    EXPECT_EQ(maximum, 50);
    // The average is halved with the new rate in whole numbers: 55 / 2 is 27, then 77 / 2 is 38,
    // the figure the summary prints.
    EXPECT_EQ(average, (50 + 27) / 2);

    ftest::DebugCapture capture;
    DebugOverlay_PrintFPSSummary();
    EXPECT_EQ(capture.Text(),
              "---------------------------------------------------------------\n"
              "minFPS, maxFPS, avgFPS\n"
              "25, 50, 38\n"
              "---------------------------------------------------------------\n");
}

TEST_F(DebugOverlayTest, TextQuadsAndTabs) {
    ftest::ScopedRenderer scoped;
    auto& r = scoped.renderer;
    r.overlayTexture = 42;
    // Each glyph advances 8: "ab" then a tab to 64, then "c".
    float advance = DebugOverlay_DrawText(3.7f, 5.2f, 1.0f, 1.0f, 0xFF0000FFu, "ab\tc d", 100);
    // The pen starts at 3.7 cut to 3, the tab takes it to 64, and "c", the space and "d" bring it
    // to 88. The advance is measured from the uncut 3.7.
    EXPECT_FLOAT_EQ(advance, 64 + 8 + 8 + 8 - 3.7f);
    ASSERT_EQ(r.Quads(), 4u);  // the tab and the space give their vertices back
    EXPECT_EQ(r.vertexTextures[0], 42);
    EXPECT_FLOAT_EQ(r.vertices[0].x, 3);
    EXPECT_FLOAT_EQ(r.vertices[0].y, 5);
    // A quad is six vertices, so vertex 6 starts the second letter, 12 the "c" and 18 the "d",
    // which stands after the space at 72.
    EXPECT_FLOAT_EQ(r.vertices[6].x, 11);
    EXPECT_FLOAT_EQ(r.vertices[12].x, 64);
    EXPECT_FLOAT_EQ(r.vertices[18].x, 80);
    EXPECT_FLOAT_EQ(r.vertices[0].z, 0.7f);
    // Engine colour red becomes device red.
    EXPECT_EQ(r.vertices[0].colour, 0xFFFF0000u);
    const uint8_t* a = DebugOverlay_GlyphTable()['a' - 32];
    EXPECT_FLOAT_EQ(r.vertices[0].u, a[0] / 256.0f);
    // A glyph entry is x, y, width and height in the 256 x 128 picture; vertex 2 lies on the
    // bottom edge, hence y plus height.
    EXPECT_FLOAT_EQ(r.vertices[2].v, (a[1] + a[3]) / 128.0f);
    // The width counts a tab as nothing, unlike the drawing: three letters of 8 are 24. The second
    // argument caps the characters measured.
    EXPECT_EQ(DebugOverlay_TextWidth("ab\tc", 4), 24);
    EXPECT_EQ(DebugOverlay_TextWidth("abcd", 2), 16);
}

TEST_F(DebugOverlayTest, BannerTexts) {
    char text[128];
    DebugOverlay_BannerText(text, sizeof text);
    EXPECT_STREQ(text, "Ulvo Forge Runner v1.0(999)[r32908] ");
    EXPECT_FALSE(DebugOverlay_GameText(text, sizeof text));
    // Installing an empty set is the way to get the current one back for editing.
    DebugOverlayHooks hooks = DebugOverlay_SetHooks(DebugOverlayHooks{});
    hooks.gameInfo = [](const char** name, int32_t* major, int32_t* minor) {
        *name = "Castle";
        *major = 2;
        *minor = 7;
        return true;
    };
    DebugOverlay_SetHooks(hooks);
    ASSERT_TRUE(DebugOverlay_GameText(text, sizeof text));
    EXPECT_STREQ(text, "Game : Castle v2.7");

    ftest::ScopedRenderer scoped;
    DebugOverlay_SetFlags(DEBUG_OVERLAY_BANNER | DEBUG_OVERLAY_MENU);
    DebugOverlay_DrawBanner();
    // The strip, the banner, the game line, CLOSE and the two menu lines.
    size_t letters = 0;
    // The lines are spelt without spaces because a space leaves no quad. They add up to 68
    // letters, so 69 quads with the strip.
    for (const char* line : {"UlvoForgeRunnerv1.0(999)[r32908]", "Game:Castlev2.7", "CLOSE", "FPS:OFF", "AUDIO:OFF"})
        letters += std::string(line).size();
    EXPECT_EQ(scoped.renderer.Quads(), 1 + letters);
}

TEST_F(DebugOverlayTest, TappingOpensTheBannerAndTheCloseButtonShutsIt) {
    // Static, so the lambdas can read them without a capture.
    static int32_t mx = 0, my = 0;
    static bool click = false;
    DebugOverlayHooks hooks = DebugOverlay_SetHooks(DebugOverlayHooks{});
    hooks.mousePosition = [](int32_t* x, int32_t* y) { *x = mx, *y = my; };
    hooks.leftReleased = [] { return click; };
    DebugOverlay_SetHooks(hooks);
    // The window corners, then the centre three times, on the 10 x 10 grid.
    const int32_t taps[7][2] = {{10, 10}, {630, 10}, {630, 470}, {10, 470}, {320, 240}, {320, 240}, {320, 240}};
    click = true;
    for (int i = 0; i < 7; ++i) {
        mx = taps[i][0], my = taps[i][1];
        // Checked before the tap, so the seventh tap is shown to be the one that opens the banner.
        // Grid cells are 64 x 48 pixels: (630, 470) is cell (9, 9) and (320, 240) is cell (5, 5).
        EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u) << i;
        Frame(1000);
    }
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
    mx = 600, my = 90;
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
}

// Frames without a release of the left button neither step the gesture nor
// press CLOSE, wherever the mouse is.
TEST_F(DebugOverlayTest, FramesWithoutAClickLeaveTheGestureAndTheBannerAlone) {
    static int32_t mx = 0, my = 0;
    static bool click = false;
    DebugOverlayHooks hooks = DebugOverlay_SetHooks(DebugOverlayHooks{});
    hooks.mousePosition = [](int32_t* x, int32_t* y) { *x = mx, *y = my; };
    hooks.leftReleased = [] { return click; };
    DebugOverlay_SetHooks(hooks);
    const int32_t taps[7][2] = {{10, 10}, {630, 10}, {630, 470}, {10, 470}, {320, 240}, {320, 240}, {320, 240}};
    for (int i = 0; i < 7; ++i) {
        // A cell off the sequence, unclicked, between every two taps.
        click = false;
        // Cell (1, 6), which is neither a corner nor the centre; a frame wrongly counted would put
        // it between two taps.
        mx = 100, my = 300;
        Frame(1000);
        click = true;
        mx = taps[i][0], my = taps[i][1];
        Frame(1000);
    }
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
    click = false;
    mx = 600, my = 90;
    Frame(1000);
    Frame(1000);
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
    click = true;
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
}

}  // namespace

namespace {

TEST(DebugOverlayFlags, TheRunnersWordIsTheOneUsed) {
    // Static because the hook hands out its address, which the overlay reads and writes through.
    static uint32_t word = DEBUG_OVERLAY_TIMING;
    DebugOverlayHooks hooks;
    hooks.flags = [] { return &word; };
    DebugOverlayHooks previous = DebugOverlay_SetHooks(hooks);
    EXPECT_EQ(DebugOverlay_Flags(), DEBUG_OVERLAY_TIMING);
    DebugOverlay_SetFlags(DEBUG_OVERLAY_BANNER);
    EXPECT_EQ(word, DEBUG_OVERLAY_BANNER);
    DebugOverlay_SetHooks(previous);
}

}  // namespace

namespace {

TEST(DebugOverlayFont, EveryVisibleGlyphHasInkInsideItsBoxAndNowhereElse) {
    std::vector<uint8_t> picture(DEBUG_OVERLAY_FONT_WIDTH * DEBUG_OVERLAY_FONT_HEIGHT * 4);
    DebugOverlay_FontPicture(picture.data());
    std::vector<int> inside(DEBUG_OVERLAY_GLYPH_COUNT, 0);
    int outside = 0;
    for (int y = 0; y < DEBUG_OVERLAY_FONT_HEIGHT; ++y) {
        for (int x = 0; x < DEBUG_OVERLAY_FONT_WIDTH; ++x) {
            const uint8_t* p =
                &picture[(static_cast<size_t>(y) * DEBUG_OVERLAY_FONT_WIDTH + static_cast<size_t>(x)) * 4];
            // The bitwise and is 255 only if red, green and blue all are: the picture is white
            // throughout and the ink is in the alpha alone.
            ASSERT_EQ(p[0] & p[1] & p[2], 255);
            if (p[3] == 0) continue;
            int owner = -1;
            for (int i = 0; i < DEBUG_OVERLAY_GLYPH_COUNT; ++i) {
                const uint8_t* e = DebugOverlay_GlyphTable()[i];
                // Boxes are half open: a box at x 16 and 8 wide owns columns 16 to 23.
                if (x >= e[0] && x < e[0] + e[2] && y >= e[1] && y < e[1] + e[3]) owner = i;
            }
            if (owner < 0)
                ++outside;
            else
                ++inside[static_cast<size_t>(owner)];
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(inside[0], 0);  // the space
    // Table entries start at character 32, so character c is entry c - 32; this runs from '!' to
    // '~'.
    for (int c = 33; c < 127; ++c)
        EXPECT_GT(inside[static_cast<size_t>(c - 32)], 0) << static_cast<char>(c);
}

}  // namespace
