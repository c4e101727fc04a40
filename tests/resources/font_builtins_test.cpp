// The font and text builtins through the registry, as game code calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtins_test_util.h"
#include "font_test_util.h"
#include "resources/font.h"
#include "resources/text.h"

namespace {

using btest::Value;

// A sprite 7 with 26 frames of 12 x 16; frame j's visible columns are
// j % 5 .. 10 (so the proportional width of frame j is 10 - j % 5).
struct FakeSprites {
    // Sprite 7 is the one that exists; the misuse test passes 3 and 4 as missing sprites.
    static bool Exists(int32_t sprite) { return sprite == 7; }
    static int32_t Frames(int32_t) { return 26; }
    static int32_t Width(int32_t) { return 12; }
    static int32_t Height(int32_t) { return 16; }
    static bool Extent(int32_t, int32_t frame, int32_t* left, int32_t* right) {
        *left = frame % 5;
        *right = 10;
        return true;
    }
};

// Registers the font and text builtins on top of the base fixture and swaps in the fake sprites.
// The previous sprite hooks are global state and go back in TearDown, before text and fonts are
// shut down and the base fixture ends.
class FontBuiltinsTest : public btest::BuiltinsTest {
protected:
    void SetUp() override {
        btest::BuiltinsTest::SetUp();
        Font_Init();
        Font_RegisterFunctions();
        Text_RegisterFunctions();
        FontSpriteHooks hooks;
        hooks.exists = FakeSprites::Exists;
        hooks.frameCount = FakeSprites::Frames;
        hooks.width = FakeSprites::Width;
        hooks.height = FakeSprites::Height;
        hooks.frameExtent = FakeSprites::Extent;
        previous_ = Font_SetSpriteHooks(hooks);
    }
    void TearDown() override {
        Font_SetSpriteHooks(previous_);
        Text_Shutdown();
        Font_Shutdown();
        btest::BuiltinsTest::TearDown();
    }
    FontSpriteHooks previous_;
};

TEST_F(FontBuiltinsTest, QueriesOfMissingFonts) {
    EXPECT_EQ(Real("font_exists", {0}), 0);
    // A query on a missing font gives a neutral answer and reports nothing: "<undefined>" or an
    // empty name, 0 for the properties and -1 for the range ends.
    EXPECT_EQ(Text("font_get_name", {3}), "<undefined>");
    EXPECT_EQ(Text("font_name", {-1}), "<undefined>");
    EXPECT_EQ(Text("font_get_fontname", {3}), "");
    EXPECT_EQ(Real("font_get_size", {3}), 0);
    EXPECT_EQ(Real("font_get_bold", {3}), 0);
    EXPECT_EQ(Real("font_get_italic", {3}), 0);
    EXPECT_EQ(Real("font_get_first", {3}), -1);
    EXPECT_EQ(Real("font_get_last", {3}), -1);
    EXPECT_EQ(Real("font_set_cache_size", {0, 10}), 0);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FontBuiltinsTest, ReportsMisuse) {
    EXPECT_EQ(Real("font_add_sprite", {3, 65, 0, 0}), -1);
    EXPECT_EQ(Real("font_add_sprite_ext", {3, "AB", 0, 0}), -1);
    EXPECT_EQ(Real("font_replace", {0, "a.ttf", 12, 0, 0, 32, 127}), 0);
    EXPECT_EQ(Real("font_replace_sprite", {0, 7, 65, 0, 0}), 0);
    EXPECT_EQ(Real("font_delete", {0}), 0);
    // This font has to exist, or the next call would report the missing font instead of the
    // missing sprite 4.
    int32_t font = static_cast<int32_t>(Real("font_add_sprite", {7, 65, 0, 0}));
    EXPECT_EQ(Real("font_replace_sprite_ext", {font, 4, "AB", 0, 0}), 0);
    EXPECT_EQ(ReportTexts(),
              (std::vector<std::string>{
                  "Trying to create font from non-existing sprite.", "Trying to create font from non-existing sprite.",
                  "Trying to replace non-existing font.", "Trying to replace non-existing font.",
                  "Trying to delete non-existing font.", "Trying to replace font from non-existing sprite."}));
    for (const auto& report : host.reports)
        EXPECT_FALSE(report.fatal);
}

TEST_F(FontBuiltinsTest, SpriteFontsOfTwentySixFrames) {
    // No FONT chunk: the characters come from a chunk's table, so load one.
    ftest::FontImage chunk({{65, 0, 0, 1, 1, 1, 0}});
    ASSERT_TRUE(chunk.Load());
    int32_t index = static_cast<int32_t>(Real("font_add_sprite", {7, 65, 1, 2}));
    // The chunk's own font holds index 0, so the sprite font is appended at 1, and its made-up
    // name carries that index.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Text("font_get_name", {index}), "__newfont1");
    CFontTL* font = Font_Get(index);
    ASSERT_NE(font, nullptr);
    // 26 letters and the space added to them. The range does not follow the letters' codes 65 to
    // 90: it starts at the space, 32, and 59 is 32 + 27.
    EXPECT_EQ(font->GetGlyphCount(), 27);
    EXPECT_EQ(Real("font_get_first", {index}), 32);
    EXPECT_EQ(Real("font_get_last", {index}), 59);
    EXPECT_EQ(font->GetHeight(), 16);
    // 'A' is frame 0 (columns 0..10), 'C' frame 2 (2..10): separation 2.
    EXPECT_EQ(font->GetGlyph('A')->shift, 12);
    // The visible width plus the separation: 'A' is 10 - 0 + 2 = 12 and 'C' is 10 - 2 + 2 = 10.
    // The offset is the left column negated, which draws 'C' without its empty margin.
    EXPECT_EQ(font->GetGlyph('C')->shift, 10);
    EXPECT_EQ(font->GetGlyph('C')->offset, -2);
    EXPECT_EQ(font->GetGlyph('C')->width, 2);  // the frame index
    // The appended space is as wide as the widest letter.
    EXPECT_EQ(font->GetGlyph(' ')->shift, 12);

    // Not proportional: every letter the sprite's width plus the separation.
    int32_t fixed = static_cast<int32_t>(Real("font_add_sprite_ext", {7, "xy z", 0, 1}));
    CFontTL* f2 = Font_Get(fixed);
    // The string already holds a space, so none is added; the space is its third character and
    // therefore shows frame 2.
    EXPECT_EQ(f2->GetGlyphCount(), 4);
    // The sprite is 12 wide and the separation 1, which makes 13.
    EXPECT_EQ(f2->GetGlyph('z')->shift, 13);
    EXPECT_EQ(f2->GetGlyph(' ')->width, 2);

    EXPECT_EQ(Real("font_replace_sprite", {fixed, 7, 97, 0, 0}), 1);
    EXPECT_EQ(Text("font_get_name", {fixed}), "__newfont2");
    EXPECT_EQ(Font_Get(fixed)->GetFirst(), 32);
    // Starting at 97 the 26 frames reach 'z', 97 + 25 = 122. The replaced font keeps its slot and
    // its name.
    EXPECT_NE(Font_Get(fixed)->GetGlyph('z'), nullptr);
    EXPECT_EQ(Real("font_delete", {fixed}), 1);
    EXPECT_EQ(Real("font_exists", {fixed}), 0);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FontBuiltinsTest, MeasuresThroughTheBuiltins) {
    ftest::FontImage chunk(ftest::MonoGlyphs(6));
    ASSERT_TRUE(chunk.Load());
    Call("draw_set_font", {0});
    // The # breaks the line, so the wider line counts, 3 x 6 = 18, and two lines of 10 make the
    // height 20.
    EXPECT_EQ(Real("string_width", {"abc#de"}), 18);
    EXPECT_EQ(Real("string_height", {"abc#de"}), 20);
    // An escaped # is an ordinary character: one line of three glyphs.
    EXPECT_EQ(Real("string_width", {"a\\#b"}), 18);
    EXPECT_EQ(Real("string_width_ext", {"abc def", -1, 24}), 18);
    // The text wraps at 24 into "abc" and "def"; the height is one separation of 15 and a last
    // line of 10.
    EXPECT_EQ(Real("string_height_ext", {"abc def", 15, 24}), 25);
    EXPECT_EQ(Real("string_height", {""}), 0);
    Call("draw_set_halign", {1});
    EXPECT_EQ(Text_GetHAlign(), 1);
    Call("draw_set_valign", {9});
    // 9 names no alignment, and the value read back is 0.
    EXPECT_EQ(Text_GetVAlign(), 0);

    ftest::ScopedRenderer scoped;
    // The centring set above would otherwise carry over into the drawing.
    Call("draw_set_halign", {0});
    // draw_text shows any value's text form.
    Call("draw_text", {10, 20, 12.5});
    // A fraction is shown with two decimals, so 12.5 becomes "12.50", five glyphs.
    EXPECT_EQ(scoped.renderer.Quads(), 5u);
    Call("draw_text_ext_transformed_colour", {0, 0, "ab", -1, -1, 1, 1, 0, 0, 0, 0, 0, 1});
    // The renderer keeps counting across calls: the 5 quads from before and 2 for "ab".
    EXPECT_EQ(scoped.renderer.Quads(), 7u);
}

}  // namespace
