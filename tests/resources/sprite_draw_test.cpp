/*
 * Checks, without rendering anything, which frame, position, scale and colour the sprite draw
 * methods and draw builtins hand to the graphics layer, and when they hand over nothing. A
 * Recorder is installed as the ISpriteGraphics, so a draw that survives culling and argument
 * checks becomes an entry in its call list, and its flags play the part of the device state. The
 * fixture loads two sprites from an image built in memory. Tests then draw through CSprite
 * directly or through the builtin table and compare the list, the last error text or the console
 * log. The recorder must be installed before a draw and removed before the fixture dies.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "resources/sprite.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_table.h"
#include "runner/error_report.h"
#include "runner/instance.h"
#include "sprite_fixture.h"

using sprite_fixture::Chunk;
using sprite_fixture::Record;

namespace {

// Records every draw: which call, which frame entry, the numbers it got.
class Recorder : public ISpriteGraphics {
public:
    struct Call {
        std::string what;
        // Compared by address, not by content: the fixture writes the same 22 bytes for each frame
        // of a sprite, so only the place in the image tells frames apart.
        const uint8_t* entry;
        std::vector<float> numbers;
    };
    // The position arrives with the origin already taken off, unlike the Ext and tiled forms,
    // which receive the origin as numbers of their own.
    bool Draw(SpriteFrameRef f, float x, float y) override { return Log("draw", f, {x, y}); }
    bool DrawExt(SpriteFrameRef f, float xo, float yo, float x, float y, float xs, float ys, float angle,
                 uint32_t colour, float alpha) override {
        // A float holds whole numbers exactly up to 2^24, so a 24-bit colour such as 0xFFFFFF
        // survives the conversion and can be compared for equality.
        return Log("ext", f, {xo, yo, x, y, xs, ys, angle, static_cast<float>(colour), alpha});
    }
    // The colour is left out of the log, so a test on this form can check corners and alpha only.
    bool DrawPos(SpriteFrameRef f, const float (&c)[8], uint32_t, float alpha) override {
        return Log("pos", f, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], alpha});
    }
    bool DrawPart(SpriteFrameRef f, float l, float t, float w, float h, float x, float y, float xs, float ys,
                  float angle, uint32_t colour, float alpha) override {
        return Log("part", f, {l, t, w, h, x, y, xs, ys, angle, static_cast<float>(colour), alpha});
    }
    bool DrawGeneral(SpriteFrameRef f, float, float, float, float, float x, float y, float, float, float angle,
                     const uint32_t (&)[4], float) override {
        // Only position and angle are kept; the part rectangle, scales, corner colours and alpha
        // are dropped, which is enough for the culling tests that use this form.
        return Log("general", f, {x, y, angle});
    }
    bool DrawTiled(SpriteFrameRef f, float xo, float yo, float x, float y, float xs, float ys, bool h, bool v, float l,
                   float t, float w, float hh, uint32_t colour, float alpha) override {
        return Log(
            "tiled", f,
            {xo, yo, x, y, xs, ys, h ? 1.0f : 0.0f, v ? 1.0f : 0.0f, l, t, w, hh, static_cast<float>(colour), alpha});
    }
    SpriteCullRect CullRect() override { return rect; }
    bool OrthoFlag() override { return ortho; }
    bool SurfaceTarget() override { return surface; }
    bool Mode3D() override { return mode3d; }
    // A value other than 1 shows that a short form really asked for the draw alpha, and 0.25 is
    // exact in a float.
    float DrawAlpha() override { return 0.25f; }

    // The call is recorded even when it is refused; the return value alone tells the sprite code
    // that the draw failed.
    bool Log(const char* what, SpriteFrameRef f, std::vector<float> numbers) {
        calls.push_back({what, f.entry, std::move(numbers)});
        return !refuse;
    }
    bool refuse = false;
    std::vector<Call> calls;
    SpriteCullRect rect{0, 0, 640, 480};
    bool ortho = false, surface = false, mode3d = false;
};

// The message stands on a line of its own in the error report.
::testing::Matcher<const char*> Reported(const std::string& message) {
    // The newlines on both sides stop a longer line that merely contains the message from
    // matching.
    return ::testing::HasSubstr("\n" + message + "\n");
}

// Frame entries are recognised as addresses inside image_, so image_ must not be resized or
// reassigned while the sprites are loaded.
class SpriteDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        SpriteGraphics_Install(&recorder_);
        // 0: 32x32, origin (0, 0), three frames; 1: 32x32 origin (16, 8), no frames.
        Record r;
        r.name = "spr_three";
        r.width = 32, r.height = 32, r.frames = 3;
        Record none;
        none.name = "spr_none";
        none.width = 32, none.height = 32, none.xo = 16, none.yo = 8, none.frames = 0;
        // Only frames add to entries_, so it holds exactly the three offsets of sprite 0 and its
        // index is the frame number.
        image_ = Chunk({&r, &none}, &entries_);
        ASSERT_TRUE(Sprite_Load(image_.data(), image_.size(), 0, static_cast<uint32_t>(image_.size())));
        // The corner farthest from origin (0, 0) is (32, 32) away: 45.25, rounded up to 46. The
        // culling cases below are worked out from this number.
        ASSERT_EQ(Sprite_Get(0)->m_cullRadius, 46);
        Runner_SetShowErrors(false);
    }
    void TearDown() override {
        Sprite_DeleteAll();
        // The recorder is a member of the fixture, so leaving it installed would keep a pointer to
        // a destroyed object.
        SpriteGraphics_Install(nullptr);
        Runner_SetShowErrors(true);
    }
    const uint8_t* Entry(int frame) const { return image_.data() + entries_[static_cast<size_t>(frame)]; }
    // Turns a recorded entry address back into a frame number, or -1 if it belongs to none of the
    // three frames. A call index past the end of the list throws from at().
    int DrawnFrame(size_t call = 0) const {
        for (int f = 0; f < 3; ++f) {
            if (recorder_.calls.at(call).entry == Entry(f)) return f;
        }
        return -1;
    }
    CSprite* Three() { return Sprite_Get(0); }

    // Calls a draw builtin from the table with real arguments.
    void Call(const char* name, std::vector<double> args, CInstance* self = nullptr) {
        for (size_t i = 0; i < Sprite_DrawFunctionCount; ++i) {
            if (strcmp(Sprite_DrawFunctions[i].name, name) != 0) continue;
            // The count must match the table exactly, because the routine takes its arguments by
            // position. A failed assertion here leaves only this helper, not the calling test.
            ASSERT_EQ(static_cast<int>(args.size()), Sprite_DrawFunctions[i].argCount) << name;
            std::vector<RValue> values(args.size());
            for (size_t a = 0; a < args.size(); ++a)
                RValue_InitReal(&values[a], args[a]);
            RValue result;
            RValue_InitReal(&result, 0);
            // The same instance is passed in both instance places; it is null unless the test
            // supplies one.
            Sprite_DrawFunctions[i].routine(result, self, self, static_cast<int>(args.size()), values.data());
            return;
        }
        FAIL() << name;
    }

    Recorder recorder_;
    std::vector<uint8_t> image_;
    std::vector<size_t> entries_;
};

// The frame is taken modulo the three frames, with negatives brought back into range: 7 gives 1,
// and -4 leaves remainder -1, which becomes 2.
TEST_F(SpriteDrawTest, FramesWrapBothWays) {
    struct Case {
        int frame, drawn;
    } cases[] = {{0, 0}, {2, 2}, {7, 1}, {-1, 2}, {-4, 2}, {-3, 0}, {3000000, 0}};
    for (const Case& c : cases) {
        recorder_.calls.clear();
        Three()->Draw(c.frame, 100, 100);
        ASSERT_EQ(recorder_.calls.size(), 1u) << c.frame;
        EXPECT_EQ(DrawnFrame(), c.drawn) << c.frame;
    }
}

// A sprite is kept while its radius still touches the edge: -46 + 46 = 0 is drawn, -47 + 46 = -1
// is not, and on the far side 686 - 46 = 640 is drawn while 687 is not. The -46.5 case shows that
// fractions are not rounded away.
TEST_F(SpriteDrawTest, CullingUsesTheRadiusOnEverySide) {
    // Rectangle (0, 0)-(640, 480), radius 46.
    struct Case {
        float x, y;
        bool drawn;
    } cases[] = {{-47, 100, false}, {-46, 100, true},   {686, 100, true}, {687, 100, false},
                 {100, -47, false}, {100, -46, true},   {100, 526, true}, {100, 527, false},
                 {-46, -46, true},  {-46.5f, 0, false}, {320, 240, true}};
    for (const Case& c : cases) {
        recorder_.calls.clear();
        Three()->Draw(0, c.x, c.y);
        EXPECT_EQ(recorder_.calls.size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
    }
}

TEST_F(SpriteDrawTest, ScaledDrawsCullByTheLargerScaledRadius) {
    struct Case {
        float xs, ys;
        bool drawn;
    } cases[] = {{2, 2, true}, {2, 1, true}, {0.5f, 2, true}, {1, 1, false}, {-2, 1, true}, {0.5f, 0.5f, false}};
    for (const Case& c : cases) {
        recorder_.calls.clear();
        // At x = -80 a radius of at least 80 is needed. Scale 2 on either axis gives 92 and draws,
        // scale 1 gives 46 and does not; -2 counts by its size, not its sign.
        Three()->DrawExt(0, -80, 100, c.xs, c.ys, 0, 0xFFFFFF, 1);
        EXPECT_EQ(recorder_.calls.size(), c.drawn ? 1u : 0u) << c.xs << "," << c.ys;
    }
    // The general form takes each axis's own radius: 23 up and down here.
    recorder_.calls.clear();
    // At y = -30 a radius of 23 falls 7 short of the top edge. The larger scale would have given
    // 92 and drawn it.
    Three()->DrawGeneral(0, 0, 0, 32, 32, 100, -30, 2, 0.5f, 0, 0, 0, 0, 0, 1);
    EXPECT_TRUE(recorder_.calls.empty());
    // Across, the radius is 46 x 2 = 92, so x = -80 still reaches 12 past the left edge.
    Three()->DrawGeneral(0, 0, 0, 32, 32, -80, 100, 2, 0.5f, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(recorder_.calls.size(), 1u);
}

TEST_F(SpriteDrawTest, SurfacesOrthographicProjectionAnd3DTurnCullingOff) {
    // Draws far beyond the radius of 46, so a recorded call can only mean that culling was off.
    auto drawn = [&](bool ext) {
        recorder_.calls.clear();
        if (ext) {
            Three()->DrawExt(0, -1000, 0, 1, 1, 0, 0, 1);
        } else {
            Three()->Draw(0, -1000, 0);
        }
        return !recorder_.calls.empty();
    };
    // One flag is set at a time, because the forms differ: a surface target frees only the plain
    // draw, 3D mode only the Ext form, and the orthographic flag both.
    recorder_.surface = true;
    EXPECT_TRUE(drawn(false));
    EXPECT_FALSE(drawn(true));
    recorder_.surface = false;
    recorder_.mode3d = true;
    EXPECT_FALSE(drawn(false));
    EXPECT_TRUE(drawn(true));
    recorder_.mode3d = false;
    recorder_.ortho = true;
    EXPECT_TRUE(drawn(false));
    EXPECT_TRUE(drawn(true));
}

TEST_F(SpriteDrawTest, OriginScaleAngleAndColourReachTheTexturePageCall) {
    CSprite* s = Three();
    // Setting the origin after loading leaves m_cullRadius at 46; the draws here lie well inside
    // the rectangle, so that does not matter.
    s->m_xOrigin = 16, s->m_yOrigin = 8;
    s->Draw(0, 100, 50);
    s->DrawExt(1, 100, 50, 2, 3, 90, 0x00FF00, 0.5f);
    s->DrawStretched(2, 10, 20, 64, 16, 0xFF, 0.75f);
    s->DrawTiled(0, 5, 6, 1, 2, 1, 0, 0, 0, 640, 480, 7, 1);
    ASSERT_EQ(recorder_.calls.size(), 4u);
    // 100 - 16 and 50 - 8.
    EXPECT_EQ(recorder_.calls[0].numbers, (std::vector<float>{84, 42}));
    // The origin is passed on unscaled beside the position, and 90 degrees becomes radians.
    EXPECT_EQ(recorder_.calls[1].numbers,
              (std::vector<float>{16, 8, 100, 50, 2, 3, static_cast<float>(M_PI / 2), 65280, 0.5f}));
    EXPECT_EQ(DrawnFrame(1), 1);
    // Stretched: origin 0, scales 64/32 and 16/32, no angle.
    EXPECT_EQ(recorder_.calls[2].numbers, (std::vector<float>{0, 0, 10, 20, 2, 0.5f, 0, 255, 0.75f}));
    EXPECT_EQ(recorder_.calls[3].numbers, (std::vector<float>{16, 8, 5, 6, 1, 2, 1, 0, 0, 0, 640, 480, 7, 1}));
}

TEST_F(SpriteDrawTest, NothingIsDrawnWithoutFramesOrSize) {
    Sprite_Get(1)->Draw(0, 100, 100);
    Sprite_Get(1)->DrawExt(0, 100, 100, 1, 1, 0, 0, 1);
    // A zero width or a negative height ends the draw before the graphics layer is asked.
    Three()->DrawStretched(0, 0, 0, 0, 10, 0, 1);
    Three()->DrawStretched(0, 0, 0, 10, -1, 0, 1);
    EXPECT_TRUE(recorder_.calls.empty());
    // Vector and skeleton sprites are not drawn by the bitmap path.
    Three()->m_kind = SPRITE_KIND_VECTOR;
    Three()->Draw(0, 100, 100);
    Three()->DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1);
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(SpriteDrawTest, BuiltinsTakeTheInstancesFrameAndReportMisuse) {
    CInstance self(0, 0, 100001, -1, false);
    // Frame -1 means the instance's own image_index, cut down to a whole number: 2.7 gives frame
    // 2, where rounding to 3 would have wrapped to frame 0.
    self.m_imageIndex = 2.7f;
    Call("draw_sprite", {0, -1, 100, 100}, &self);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(DrawnFrame(0), 2);
    Call("draw_sprite", {0, 7, 100, 100}, &self);
    EXPECT_EQ(DrawnFrame(1), 1);

    // Defaults of the short forms: white, the draw alpha, the room area.
    Call("draw_sprite_stretched", {0, 0, 1, 2, 64, 64});
    EXPECT_EQ(recorder_.calls.back().numbers, (std::vector<float>{0, 0, 1, 2, 2, 2, 0, 16777215, 0.25f}));
    Call("draw_sprite_part", {0, 0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(recorder_.calls.back().numbers, (std::vector<float>{1, 2, 3, 4, 5, 6, 1, 1, 0, 16777215, 0.25f}));
    Call("draw_sprite_pos", {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0.5});
    EXPECT_EQ(recorder_.calls.back().what, "pos");
    EXPECT_EQ(DrawnFrame(recorder_.calls.size() - 1), 1);
    // From here on nothing may reach the recorder, so the count taken now is compared again at the
    // end, after the missing sprites and the refused kinds.
    const size_t before = recorder_.calls.size();

    Call("draw_sprite", {5, 0, 0, 0});
    EXPECT_THAT(Runner_GetLastErrorText(), Reported("Trying to draw non-existing sprite."));
    Call("draw_sprite_pos", {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_THAT(Runner_GetLastErrorText(), Reported("Trying to draw non-existing sprite."));

    // Each argument list is as long as the builtin's table entry demands, otherwise Call would
    // fail before the builtin ran.
    struct Refusal {
        const char* builtin;
        std::vector<double> args;
    } refusals[] = {{"draw_sprite_part", {0, 0, 0, 0, 1, 1, 0, 0}},
                    {"draw_sprite_part_ext", {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1}},
                    {"draw_sprite_general", {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
                    {"draw_sprite_pos", {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}}};
    for (int kind : {SPRITE_KIND_VECTOR, SPRITE_KIND_SKELETON}) {
        // The kind is changed on the loaded sprite and not put back; TearDown deletes the sprite
        // and the next SetUp loads a fresh one.
        Three()->m_kind = kind;
        for (const Refusal& r : refusals) {
            Call(r.builtin, r.args);
            EXPECT_THAT(Runner_GetLastErrorText(),
                        Reported(std::string(r.builtin) + ": not supported for " +
                                 (kind == SPRITE_KIND_VECTOR ? "vector sprites" : "skeleton based sprites")));
        }
    }
    EXPECT_EQ(recorder_.calls.size(), before);
}

TEST_F(SpriteDrawTest, DrawSelfUsesTheInstancesImageState) {
    CInstance self(0, 0, 100001, -1, false);
    self.m_spriteIndex = 0;
    // 4.2 is cut to 4, which wraps to frame 1 of three.
    self.m_imageIndex = 4.2f;
    self.m_x = 10, self.m_y = 20;
    self.m_imageXScale = 2, self.m_imageYScale = -1, self.m_imageAngle = 180;
    self.m_imageBlend = 0x123456, self.m_imageAlpha = 0.5f;
    Call("draw_self", {}, &self);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(DrawnFrame(), 1);
    EXPECT_EQ(recorder_.calls[0].numbers,
              (std::vector<float>{0, 0, 10, 20, 2, -1, static_cast<float>(M_PI), 0x123456, 0.5f}));
    // No instance may stay marked as being drawn once draw_self has returned.
    EXPECT_EQ(Sprite_InstanceBeingDrawn(), nullptr);
    self.m_spriteIndex = 9;
    Call("draw_self", {}, &self);
    EXPECT_THAT(Runner_GetLastErrorText(), Reported("Trying to draw non-existing sprite."));
    // The direct call truncates a negative frame's image_index and checks nothing else.
    self.m_imageIndex = 2.9f;
    DirectCall_DrawSpriteExt(&self, 0, -1, 0, 0, 1, 1, 0, 0, 1);
    EXPECT_EQ(DrawnFrame(1), 2);
    DirectCall_DrawSpriteExt(&self, 77, 0, 0, 0, 1, 1, 0, 0, 1);
    // One call from the first draw_self and one from the direct call with sprite 0; the missing
    // sprites 9 and 77 added none.
    EXPECT_EQ(recorder_.calls.size(), 2u);
}

TEST_F(SpriteDrawTest, AFrameTheTexturesCannotDrawIsLoggedOncePerAttempt) {
    const ConsoleOptions saved = Console_Options();
    // The process id keeps test processes running side by side from sharing a log, and removing
    // the file first clears any leftover text.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sprite_draw_log_" + std::to_string(::getpid()))).string();
    std::filesystem::remove(path);
    Console_Options().headless = true;
    Console_Options().debugOutput = true;
    Console_Options().debugOutputFile = path;
    recorder_.refuse = true;
    Three()->Draw(0, 10, 10);
    Three()->DrawExt(0, 10, 10, 1, 1, 0, 0, 1);
    // The options are global, so they go back before the result is checked and later tests keep
    // their own console settings.
    Console_Options() = saved;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    // The whole text is compared: one line from Draw, one from DrawExt, and nothing else.
    EXPECT_EQ(text.str(), "Error attempting to draw sprite spr_three\nError attempting to draw sprite spr_three\n");
}

}  // namespace
