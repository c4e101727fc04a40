#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_test_util.h"
#include "resources/font.h"
#include "resources/text.h"

namespace {

using ftest::FontImage;

std::vector<std::u16string> Lines(const char* text, int32_t wrap) {
    TStringList list;
    Text_BreakLines(text, wrap, &list);
    std::vector<std::u16string> lines;
    for (TStringList::Line* line = list.head; line != nullptr; line = line->next)
        lines.emplace_back(reinterpret_cast<const char16_t*>(line->text), static_cast<size_t>(line->length));
    EXPECT_EQ(static_cast<size_t>(list.count), lines.size());
    return lines;
}

// Every character 5 wide and 10 high; 'W' 12 wide.
class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        Font_Init();
        std::vector<ftest::GlyphSpec> glyphs = ftest::MonoGlyphs(5);
        for (auto& g : glyphs)
            if (g.code == 'W') g.shift = 12, g.w = 12;
        FontImage f(glyphs);
        ASSERT_TRUE(f.Load());
        Text_SetFont(0);
        Text_SetHAlign(0);
        Text_SetVAlign(0);
    }
    void TearDown() override {
        Text_Shutdown();
        Font_Shutdown();
    }
};

struct BreakCase {
    const char* text;
    int32_t wrap;
    std::vector<std::u16string> lines;
};

class TextBreakTest : public TextLayoutTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(TextBreakTest, GivesTheLines) {
    EXPECT_EQ(Lines(GetParam().text, GetParam().wrap), GetParam().lines) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBreakTest,
    ::testing::Values(BreakCase{"a#b", -1, {u"a", u"b"}}, BreakCase{"a\\#b", -1, {u"a#b"}},
                      BreakCase{"ab#", -1, {u"ab"}}, BreakCase{"#", -1, {u""}}, BreakCase{"", -1, {}},
                      BreakCase{"a##b", -1, {u"a", u"", u"b"}}, BreakCase{"a\r\nb", -1, {u"a", u"b"}},
                      BreakCase{"a\n\rb", -1, {u"a", u"b"}}, BreakCase{"a\r\n\r\nb", -1, {u"a", u"", u"b"}},
                      BreakCase{"a\n\nb", -1, {u"a", u"", u"b"}},
                      // 5 per character: "abc d" is 25 wide.
                      BreakCase{"abc def", 25, {u"abc", u"def"}}, BreakCase{"abc def", 30, {u"abc", u"def"}},
                      BreakCase{"abc def", 34, {u"abc", u"def"}}, BreakCase{"abc def", 35, {u"abc def"}},
                      // A word wider than the width is cut after what fits, nothing lost.
                      BreakCase{"abcdefgh", 15, {u"abc", u"def", u"gh"}},
                      BreakCase{"abcdefgh", 17, {u"abc", u"def", u"gh"}},
                      // A first character wider than the width: no line at all.
                      BreakCase{"Wab", 10, {}}, BreakCase{"ab#cd", 100, {u"ab", u"cd"}},
                      // Line feeds are ordinary characters when wrapping.
                      BreakCase{"ab\ncd", 1000, {u"ab\ncd"}},
                      // Spaces before the break go; spaces after it begin the next line.
                      BreakCase{"ab   cd", 20, {u"ab", u"  cd"}}, BreakCase{"  ab", 100, {u"  ab"}},
                      // Characters above U+007F are decoded before measuring.
                      BreakCase{"\xc3\xa9#x", -1, {u"\u00e9", u"x"}}));

TEST_F(TextLayoutTest, TheCallersTextIsNotRewritten) {
    char text[] = "a#b\\#c";
    Lines(text, -1);
    EXPECT_STREQ(text, "a#b\\#c");
}

TEST_F(TextLayoutTest, WidthsAndHeights) {
    EXPECT_EQ(Text_Width("", -1, -1), 0);
    EXPECT_EQ(Text_Height("", -1, -1), 0);
    EXPECT_EQ(Text_Width("abc", -1, -1), 15);
    EXPECT_EQ(Text_Width("abc#abcdW", -1, -1), 32);
    EXPECT_EQ(Text_Height("abc", -1, -1), 10);
    EXPECT_EQ(Text_Height("a#b#c", 20, -1), 10 + 40);
    EXPECT_EQ(Text_Height("a#b#c", -1, -1), 30);
    EXPECT_EQ(Text_Width("abc def", -1, 25), 15);
    EXPECT_EQ(Text_Height("abc def", -1, 25), 20);
    EXPECT_EQ(Text_Width("Wab", -1, 10), 0);
    // A character the font lacks adds nothing (there is no fallback glyph).
    EXPECT_EQ(Text_Width("a\xe2\x82\xac"
                         "b",
                         -1, -1),
              10);
}

TEST_F(TextLayoutTest, AlignmentMovesTheLines) {
    ftest::ScopedRenderer scoped;
    auto& r = scoped.renderer;
    struct Case {
        int32_t halign, valign;
        float x0, y0;
    };
    // "abc" is 15 wide: centre starts at x - 7. Two lines, 10 apart.
    const Case cases[] = {{0, 0, 100, 50}, {1, 0, 93, 50},  {2, 0, 85, 50}, {5, 0, 100, 50},
                          {0, 1, 100, 40}, {0, 2, 100, 30}, {0, 7, 100, 50}};
    for (const Case& c : cases) {
        r.vertices.clear();
        Text_SetHAlign(c.halign);
        Text_SetVAlign(c.valign);
        Text_Draw(100, 50, "abc#d", -1, -1);
        ASSERT_EQ(r.Quads(), 4u);
        EXPECT_FLOAT_EQ(r.vertices[0].x, c.x0) << c.halign << "," << c.valign;
        EXPECT_FLOAT_EQ(r.vertices[0].y, c.y0) << c.halign << "," << c.valign;
        // The second line is one line height lower.
        EXPECT_FLOAT_EQ(r.vertices[18].y, c.y0 + 10);
    }
}

TEST_F(TextLayoutTest, GlyphQuadsCarryPositionsTexturesAndColours) {
    ftest::ScopedRenderer scoped;
    auto& r = scoped.renderer;
    r.colour = 0x0000FF;  // red, engine order
    r.alpha = 0.5f;
    Text_Draw(10, 20, "AB", -1, -1);
    ASSERT_EQ(r.Quads(), 2u);
    // 'A' is at (16 * 1, 16 * 4) in the source; the page entry's source
    // starts at (16, 32) on a 512 x 256 page.
    const TextVertex* v = r.vertices.data();
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 20);
    EXPECT_FLOAT_EQ(v[2].x, 15);
    EXPECT_FLOAT_EQ(v[2].y, 30);
    EXPECT_FLOAT_EQ(v[0].u, (16 + 16) / 512.0f);
    EXPECT_FLOAT_EQ(v[0].v, (32 + 64) / 256.0f);
    EXPECT_FLOAT_EQ(v[2].u, (16 + 16 + 5) / 512.0f);
    EXPECT_FLOAT_EQ(v[2].v, (32 + 64 + 10) / 256.0f);
    EXPECT_FLOAT_EQ(v[0].z, 0.25f);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
    EXPECT_EQ(r.vertexTextures[0], 5);
    // Top-left, top-right, bottom-right twice, bottom-left, top-left.
    EXPECT_FLOAT_EQ(v[1].x, 15);
    EXPECT_FLOAT_EQ(v[1].y, 20);
    EXPECT_FLOAT_EQ(v[3].x, v[2].x);
    EXPECT_FLOAT_EQ(v[4].x, 10);
    EXPECT_FLOAT_EQ(v[4].y, 30);
    EXPECT_FLOAT_EQ(v[5].x, 10);
    EXPECT_FLOAT_EQ(v[6].x, 15);

    r.vertices.clear();
    r.cornerIds = true;
    Text_Draw(0, 0, "A", -1, -1);
    ASSERT_EQ(r.Quads(), 1u);
    EXPECT_EQ(r.vertices[0].colour & 0x00010001u, 0x00000000u);
    EXPECT_EQ(r.vertices[1].colour & 0x00010001u, 0x00000001u);
    EXPECT_EQ(r.vertices[2].colour & 0x00010001u, 0x00010000u);
    EXPECT_EQ(r.vertices[4].colour & 0x00010001u, 0x00010001u);
}

TEST_F(TextLayoutTest, ABatchWithoutRoomEndsTheLine) {
    ftest::ScopedRenderer scoped;
    scoped.renderer.capacity = 12;
    Text_Draw(0, 0, "abcd#ef", -1, -1);
    // Two glyphs of the first line fit; the second line gets no room either.
    EXPECT_EQ(scoped.renderer.Quads(), 2u);
}

TEST_F(TextLayoutTest, TransformedTextTurnsAboutTheStart) {
    ftest::ScopedRenderer scoped;
    auto& r = scoped.renderer;
    Text_DrawTransformed(100, 100, "ab#c", -1, -1, 2.0f, 3.0f, 90.0f);
    ASSERT_EQ(r.Quads(), 3u);
    // At 90 degrees the pen runs up the screen and lines step to the right.
    EXPECT_NEAR(r.vertices[0].x, 100, 1e-3);
    EXPECT_NEAR(r.vertices[0].y, 100, 1e-3);
    EXPECT_NEAR(r.vertices[1].x, 100, 1e-3);
    EXPECT_NEAR(r.vertices[1].y, 90, 1e-3);    // width 5 x 2
    EXPECT_NEAR(r.vertices[2].x, 130, 1e-3);   // height 10 x 3
    EXPECT_NEAR(r.vertices[6].y, 90, 1e-3);    // second glyph one shift further
    EXPECT_NEAR(r.vertices[12].x, 130, 1e-3);  // next line 10 x 3 to the right
    EXPECT_NEAR(r.vertices[12].y, 100, 1e-3);

    r.vertices.clear();
    Text_DrawTransformed(100, 100, "ab", -1, -1, 2.0f, 3.0f, 0.0f);
    ASSERT_EQ(r.Quads(), 2u);
    EXPECT_FLOAT_EQ(r.vertices[2].x, 110);
    EXPECT_FLOAT_EQ(r.vertices[2].y, 130);
    EXPECT_FLOAT_EQ(r.vertices[6].x, 110);
}

TEST_F(TextLayoutTest, ColoursBlendAlongTheLine) {
    ftest::ScopedRenderer scoped;
    auto& r = scoped.renderer;
    // Top from black to white (engine colours), bottom white to black.
    Text_DrawColour(0, 0, "ab", -1, -1, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 1.0f);
    ASSERT_EQ(r.Quads(), 2u);
    EXPECT_EQ(r.vertices[0].colour, 0xFF000000u);
    // Halfway: 127.5 rounds to even (128).
    EXPECT_EQ(r.vertices[1].colour, 0xFF808080u);
    EXPECT_EQ(r.vertices[2].colour, 0xFF808080u);
    EXPECT_EQ(r.vertices[4].colour, 0xFFFFFFFFu);
    EXPECT_EQ(r.vertices[7].colour, 0xFFFFFFFFu);
    EXPECT_EQ(r.vertices[8].colour, 0xFF000000u);
}

TEST_F(TextLayoutTest, AMissingFontFallsBackToTheBuiltInOne) {
    Text_SetFont(7);
    EXPECT_EQ(Text_GetFont(), -1);
    EXPECT_EQ(Text_FontInUse()->GetName(), std::string("debug"));
    EXPECT_EQ(Text_Width("ab", -1, -1), 16);
    Text_SetFont(0);
    Font_Delete(0);
    EXPECT_EQ(Text_Width("ab", -1, -1), 16);
    EXPECT_EQ(Text_FontInUse()->GetHeight(), 13);
    EXPECT_FLOAT_EQ(Text_FontInUse()->GetTexelOffset(), 0.5f);
}

}  // namespace

namespace {

TEST_F(TextLayoutTest, LongTextsKeepEveryCharacter) {
    // Longer than any buffer kept on the stack.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "ab#";
    }
    text += "\\#end";
    std::vector<std::u16string> lines = Lines(text.c_str(), -1);
    ASSERT_EQ(lines.size(), 301u);
    EXPECT_EQ(lines[0], u"ab");
    EXPECT_EQ(lines[299], u"ab");
    EXPECT_EQ(lines[300], u"#end");
    EXPECT_EQ(Text_Height(text.c_str(), -1, -1), 301 * 10);
}

}  // namespace
