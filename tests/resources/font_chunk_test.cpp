/*
 * Builds small data images with a font chunk, some damaged on purpose, and checks what loading
 * them gives: the record's fields, the glyph search, the character table, the fallback glyph and
 * the refusal of offsets that leave the image. It also follows a font's page to its texture slot,
 * adds, replaces and deletes fonts, and loads two seed files from disk. FontImage lays its parts
 * out at fixed offsets, which tests patch after building the image and before calling Load. The
 * font table is global, so tests run between Font_Init and Font_Shutdown.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "font_test_util.h"
#include "resources/font.h"
#include "runner/game_data.h"

namespace {

using ftest::FontImage;
using ftest::GlyphSpec;

class FontChunkTest : public ::testing::Test {
protected:
    void SetUp() override { Font_Init(); }
    void TearDown() override { Font_Shutdown(); }
};

TEST_F(FontChunkTest, ReadsEveryFieldOfTheRecord) {
    // Glyphs written out of order: the table is searched sorted.
    FontImage f({{66, 10, 11, 7, 12, 8, -1}, {65, 1, 2, 6, 14, 7, 1}}, 3, 1);
    ASSERT_TRUE(f.Load());
    // The image has three entries with entry 1 filled. Empty entries are counted but do not exist,
    // and index 3 is past the end.
    EXPECT_EQ(Font_GetCount(), 3);
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_TRUE(Font_Exists(1));
    EXPECT_FALSE(Font_Exists(2));
    EXPECT_FALSE(Font_Exists(3));
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    EXPECT_STREQ(Font_GetName(1), "fnt_test");
    EXPECT_EQ(Font_Find("fnt_test"), 1);
    // The whole name has to match; a prefix finds nothing.
    EXPECT_EQ(Font_Find("fnt_tes"), -1);

    CFontTL* font = Font_Get(1);
    ASSERT_NE(font, nullptr);
    // The font object's name is the typeface, while Font_GetName gives the name the font is found
    // by.
    EXPECT_STREQ(font->GetName(), "Typeface Sans");
    EXPECT_EQ(font->GetSize(), 14);
    EXPECT_TRUE(font->GetBold());
    EXPECT_FALSE(font->GetItalic());
    EXPECT_EQ(font->GetFirst(), 32);
    EXPECT_EQ(font->GetCharset(), 1);
    EXPECT_EQ(font->GetAntialias(), 3);
    EXPECT_EQ(font->GetLast(), 127);
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(font->GetTextureHeight(), 128);
    ASSERT_NE(font->GetTPage(), nullptr);
    EXPECT_EQ(font->GetTPage()->page, 5);
    // No textures have been loaded, so the page word itself is the texture.
    EXPECT_EQ(font->DrawTexture(), 5);
    EXPECT_EQ(font->GetHeight(), 14);
    EXPECT_EQ(font->GetSpriteIndex(), -1);

    const CFontGlyph* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->code, 65);
    EXPECT_EQ(a->x, 1);
    EXPECT_EQ(a->y, 2);
    EXPECT_EQ(a->width, 6);
    EXPECT_EQ(a->height, 14);
    EXPECT_EQ(a->shift, 7);
    EXPECT_EQ(a->offset, 1);
    const CFontGlyph* b = font->GetGlyph('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->offset, -1);
    // The font has no fallback glyph either, so a missing character gives null.
    EXPECT_EQ(font->GetGlyph('C'), nullptr);
}

TEST_F(FontChunkTest, DrawsFromTheTextureSlotMadeForItsPageAfterTheFontWasRead) {
    // The game's textures are made after its fonts are read: the page word
    // the font read is a TXTR index, drawn from the slot made for it.
    FontImage f({{65, 0, 0, 1, 1, 1, 0}}, 3, 1);
    ASSERT_TRUE(f.Load());
    CFontTL* font = Font_Get(1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->DrawTexture(), 5);

    // A TXTR chunk of six entries at 8, each entry (flags, bytes offset).
    std::vector<uint8_t> image(128, 0);
    // Writes a 32-bit word in little-endian order.
    auto u32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            image[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    u32(8, 6);
    // The offsets fill 12 to 35 and the entries start at 48, 8 bytes apart, so entry 5 is at 88.
    // Their second words all point at byte 120, inside the 128-byte image.
    for (uint32_t i = 0; i < 6; ++i) {
        u32(12 + 4 * i, 48 + 8 * i);
        u32(48 + 8 * i + 4, 120);
    }
    GameDataHooks hooks;
    // Slots are handed out from 20 in load order, so the sixth entry, index 5, gets 25, a number
    // that cannot be mistaken for the index.
    hooks.loadTexture = [](const uint8_t*, size_t, bool) {
        static int next = 20;
        return next++;
    };
    GameData_SetHooks(hooks);
    ASSERT_TRUE(TXTR_Load(image.data(), image.size(), 8, 40));
    GameData_SetHooks(GameDataHooks());
    EXPECT_EQ(GameData_TextureSlot(5), 25);
    EXPECT_EQ(font->DrawTexture(), 25);
    GameData_Free();
    EXPECT_EQ(GameData_TextureCount(), 0u);
}

TEST_F(FontChunkTest, KeepsTheCharacterTableAtTheChunkEnd) {
    FontImage f({{65, 0, 0, 1, 1, 1, 0}});
    // The table is the chunk's last 512 bytes, 256 words of 16 bits; this overwrites entry 200.
    f.image.U16(FontImage::kChunk + f.chunkLength - 512 + 2 * 200, 0x1234);
    ASSERT_TRUE(f.Load());
    const uint16_t* table = Font_CharacterTable();
    ASSERT_NE(table, nullptr);
    // FontImage's own table maps a code below 128 to itself and 128 to 63, the question mark.
    EXPECT_EQ(table[65], 65);
    EXPECT_EQ(table[127], 127);
    EXPECT_EQ(table[128], 63);
    EXPECT_EQ(table[200], 0x1234);
}

TEST_F(FontChunkTest, ZeroPackedBytesLeaveCharsetAndAntialias) {
    FontImage f({{65, 0, 0, 1, 1, 1, 0}});
    // The first character shares this word with charset and antialias; a plain 40 leaves the other
    // two at zero.
    f.image.U32(FontImage::kRecord + 20, 40);
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(Font_Get(0)->GetFirst(), 40);
    EXPECT_EQ(Font_Get(0)->GetCharset(), 0);
}

TEST_F(FontChunkTest, MissingCharactersUseTheFallbackGlyph) {
    FontImage with({{65, 0, 0, 5, 9, 6, 0}, {9647, 20, 0, 7, 9, 9, 0}});
    ASSERT_TRUE(with.Load());
    CFontTL* font = Font_Get(0);
    const CFontGlyph* g = font->GetGlyph('Z');
    ASSERT_NE(g, nullptr);
    // 'Z' is not in the font, so the glyph for code 9647 stands in for it, and its shift of 9
    // counts in the width.
    EXPECT_EQ(g->code, 9647);
    const uint16_t text[] = {'A', 'Z', 'A', 0};
    EXPECT_EQ(font->TextWidth(text), 6 + 9 + 6);

    FontImage without({{65, 0, 0, 5, 9, 6, 0}});
    ASSERT_TRUE(without.Load());
    // The font is fetched again because the second load has replaced the table. With no fallback
    // the missing character adds no width: 6 + 6 = 12.
    EXPECT_EQ(Font_Get(0)->GetGlyph('Z'), nullptr);
    EXPECT_EQ(Font_Get(0)->TextWidth(text), 12);
}

struct Malformed {
    const char* what;
    std::function<void(FontImage&)> damage;
};

class FontChunkMalformedTest : public FontChunkTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(FontChunkMalformedTest, IsRefused) {
    FontImage f({{65, 0, 0, 1, 1, 1, 0}, {66, 0, 0, 1, 1, 1, 0}});
    // The undamaged image has to load first, so that the refusal below can be put down to the
    // damage.
    ASSERT_TRUE(f.Load());
    GetParam().damage(f);
    EXPECT_FALSE(f.Load()) << GetParam().what;
}

// Size of the image IsRefused builds, with its two glyphs. The cases count back from it, so it has
// to change along with that image.
const size_t kEnd = FontImage::kGlyphs + 16 * 2 + 16;

// Several cases miss by a single byte: 511 bytes for the 512-byte character table, 21 for a page
// entry of 22, 13 for a glyph of 14. The glyph count 0x40000000 times 4 bytes per offset would
// wrap to 0 in 32 bits, so a size check done in that width would let it through.
INSTANTIATE_TEST_SUITE_P(
    Records, FontChunkMalformedTest,
    ::testing::Values(
        Malformed{"no room for the character table", [](FontImage& f) { f.chunkLength = 4 + 4 + 511; }},
        Malformed{"count past the chunk", [](FontImage& f) { f.image.U32(FontImage::kChunk, 200); }},
        Malformed{"chunk past the image",
                  [](FontImage& f) { f.chunkLength = static_cast<uint32_t>(f.image.bytes.size()); }},
        Malformed{"record past the image",
                  [](FontImage& f) { f.image.U32(FontImage::kChunk + 4, static_cast<uint32_t>(kEnd - 20)); }},
        Malformed{"name outside the image", [](FontImage& f) { f.image.U32(FontImage::kRecord, 0x7FFFFFF0u); }},
        Malformed{"name without its zero",
                  [](FontImage& f) {
                      // The name starts at the image's last byte, which is then made a letter, so
                      // no terminating zero follows it inside the image.
                      f.image.U32(FontImage::kRecord, static_cast<uint32_t>(kEnd - 1));
                      f.image.bytes[kEnd - 1] = 'x';
                  }},
        Malformed{"typeface outside the image",
                  [](FontImage& f) { f.image.U32(FontImage::kRecord + 4, static_cast<uint32_t>(kEnd)); }},
        Malformed{"page entry past the image",
                  [](FontImage& f) { f.image.U32(FontImage::kRecord + 28, static_cast<uint32_t>(kEnd - 21)); }},
        Malformed{"glyph count past the image",
                  [](FontImage& f) { f.image.U32(FontImage::kRecord + 40, 0x40000000u); }},
        Malformed{"glyph offset 0", [](FontImage& f) { f.image.U32(FontImage::kRecord + 48, 0); }},
        Malformed{"glyph past the image",
                  [](FontImage& f) { f.image.U32(FontImage::kRecord + 48, static_cast<uint32_t>(kEnd - 13)); }}));

TEST_F(FontChunkTest, AGlyphEndingAtTheImageEndIsRead) {
    FontImage f({{65, 0, 0, 1, 1, 1, 0}, {66, 0, 0, 1, 1, 1, 0}});
    size_t end = f.image.bytes.size();
    // A glyph is seven 16-bit fields, 14 bytes, so this one ends exactly with the image; one byte
    // later is the refused case above. The code written there, 90, is 'Z'.
    f.image.U32(FontImage::kRecord + 48, static_cast<uint32_t>(end - 14));
    f.image.U16(end - 14, 90);
    ASSERT_TRUE(f.Load());
    EXPECT_NE(Font_Get(0)->GetGlyph('Z'), nullptr);
}

TEST_F(FontChunkTest, AddedFontsAppendAndDeletedSlotsStayEmpty) {
    FontImage f({{65, 0, 0, 1, 1, 1, 0}}, 4, 3);
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(Font_Delete(3));
    EXPECT_FALSE(Font_Delete(3));
    EXPECT_STREQ(Font_GetName(3), "<undefined>");
    int32_t index = Font_AddFromFile("no such font.ttf", 12, false, false, 32, 127);
    // The file does not exist, yet the font gets a slot and a name. It goes to the end, not into
    // slot 3, which was just freed.
    EXPECT_EQ(index, 4);
    EXPECT_STREQ(Font_GetName(4), "__newfont4");
    // The table grows five slots at a time; indices keep counting.
    for (int i = 5; i < 12; ++i)
        EXPECT_EQ(Font_AddFromFile("no such font.ttf", 12, false, false, 32, 127), i);
    EXPECT_EQ(Font_GetCount(), 12);
    // Replacing works on a deleted slot and fills it again, but not on indices outside the table:
    // 12 is one past the last.
    EXPECT_TRUE(Font_Replace(3, "other.ttf", 10, false, false, 0, 10));
    EXPECT_TRUE(Font_Exists(3));
    EXPECT_FALSE(Font_Replace(12, "other.ttf", 10, false, false, 0, 10));
    EXPECT_FALSE(Font_Replace(-1, "other.ttf", 10, false, false, 0, 10));
}

}  // namespace

namespace {

TEST(FontChunkSeeds, TheFuzzSeedsAreWellFormed) {
    Font_Init();
    for (const char* name : {"small", "ascii"}) {
        std::string path = std::string(RUNNER_TEST_DATA) + "/fuzz/font_chunk/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1024u);
        // The seed's first byte is the offset of its chunk, which runs from there to the end of
        // the file.
        size_t offset = bytes[0];
        EXPECT_TRUE(Font_Load(bytes.data(), bytes.size(), offset, static_cast<uint32_t>(bytes.size() - offset)))
            << name;
        ASSERT_TRUE(Font_Exists(0));
        EXPECT_STREQ(Font_GetName(0), "fnt_seed");
        EXPECT_STREQ(Font_Get(0)->GetName(), "Serif");
    }
    // "ascii" is loaded last and is the font left in the table: characters 32 to 126 are 95
    // glyphs.
    EXPECT_EQ(Font_Get(0)->GetGlyphCount(), 95);
    Font_Shutdown();
}

}  // namespace
