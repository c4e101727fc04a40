// TrueType fonts against FreeType's own answers for DejaVu Sans.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/load_save.h"
#include "font_test_util.h"
#include "resources/glyph_cache.h"
#include "resources/text.h"

namespace {

// Namespace-level strings, because the folder hooks in SetUp are lambdas without captures and hand
// out c_str(). The pointers they return last only until the next SetUp assigns new paths.
std::string g_game;
std::string g_save;

// Turns FreeType's 26.6 fixed-point values, 64 units to a pixel, into whole pixels, rounding up:
// 64 gives 127 >> 6 = 1, while 65 gives 128 >> 6 = 2.
long Ceil64(long v) {
    return (v + 63) >> 6;
}

class TrueTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/font_tt_XXXXXX";
        root_ = mkdtemp(pattern);
        g_game = root_ + "/game";
        g_save = root_ + "/save";
        mkdir(g_game.c_str(), 0755);
        mkdir(g_save.c_str(), 0755);
        LoadSaveFolders folders;
        folders.gameDirectory = [] { return g_game.c_str(); };
        folders.workingDirectory = [] { return g_game.c_str(); };
        folders.savePrefix = [] { return g_save.c_str(); };
        LoadSave_SetFolders(folders);
        Copy(ftest::DejaVuSans(), g_game + "/sans.ttf");
        Font_Init();
        // The test opens its own library and face on the installed font, so the expected numbers
        // do not pass through the font code being tested.
        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        ASSERT_EQ(FT_New_Face(library_, ftest::DejaVuSans().c_str(), 0, &face_), 0);
    }
    void TearDown() override {
        Text_Shutdown();
        Font_Shutdown();
        // The face goes before its library, since FT_Done_FreeType also destroys faces still open
        // and would leave face_ dangling.
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
        LoadSave_SetFolders(LoadSaveFolders());
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // A fatal assertion here returns from Copy alone; the caller carries on without the target
    // file. The message names the package that supplies the font.
    static void Copy(const std::string& from, const std::string& to) {
        std::vector<uint8_t> bytes;
        {
            std::ifstream in(from, std::ios::binary);
            ASSERT_TRUE(in.good()) << from << " (fonts-dejavu-core)";
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::ofstream out(to, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // FreeType takes the size in 1/64 points, so 20 becomes 1280. A width of 0 means the same as
    // the height, and a resolution of 0 means 72 dpi, where one point is one pixel.
    void SetSize(int size) { ASSERT_EQ(FT_Set_Char_Size(face_, 0, size * 64, 0, 0), 0); }

    std::string root_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST_F(TrueTypeTest, GlyphMetricsAreFreeTypesRoundedUp) {
    SetSize(20);
    // The range -5 to 400 is deliberately too wide: the checks below expect it clamped to 0 and
    // 255.
    int32_t index = Font_AddFromFile("sans.ttf", 20, true, false, -5, 400);
    CFontTL* font = Font_Get(index);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetName(), "sans.ttf");
    EXPECT_TRUE(font->GetBold());
    EXPECT_EQ(font->GetFirst(), 0);
    EXPECT_EQ(font->GetLast(), 255);
    EXPECT_EQ(font->GetHeight(), Ceil64(face_->size->metrics.height));

    const long ascender = face_->size->metrics.ascender;
    // U+25AE lies far beyond GetLast(), yet a glyph is expected for it, so the range does not
    // limit what GetGlyph can look up.
    for (uint16_t c : {u'A', u'g', u'j', u'W', u'1', u'\u00e9', u'\u25ae'}) {
        ASSERT_EQ(FT_Load_Char(face_, c, FT_LOAD_DEFAULT), 0);
        const FT_Glyph_Metrics& m = face_->glyph->metrics;
        const CFontGlyph* g = font->GetGlyph(c);
        ASSERT_NE(g, nullptr) << c;
        EXPECT_EQ(g->code, c);
        EXPECT_EQ(g->width, Ceil64(m.width)) << c;
        // A glyph's height runs from the top of the line, not from its own top edge, so the gap
        // above it counts too. The sum is rounded once: a height of 70 and a gap of 70 give
        // Ceil64(140) = 3, where rounding each part would give 4.
        EXPECT_EQ(g->height, Ceil64(m.height + ascender - m.horiBearingY)) << c;
        EXPECT_EQ(g->shift, Ceil64(m.horiAdvance)) << c;
        EXPECT_EQ(g->offset, Ceil64(m.horiBearingX)) << c;
    }
    ASSERT_EQ(FT_Load_Char(face_, ' ', FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(font->GetGlyphShift(' '), Ceil64(face_->glyph->advance.x));

    // string_width of a word is the sum of its advances.
    Text_SetFont(index);
    // Each advance is rounded up before adding, as the text code moves the pen by whole pixels;
    // rounding the total instead could come out smaller.
    long sum = 0;
    for (char c : std::string("Hello")) {
        FT_Load_Char(face_, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT);
        sum += Ceil64(face_->glyph->metrics.horiAdvance);
    }
    EXPECT_EQ(Text_Width("Hello", -1, -1), sum);
    // '#' breaks the line, so this text is two lines high.
    EXPECT_EQ(Text_Height("Hello#World", -1, -1), 2 * Ceil64(face_->size->metrics.height));
}

TEST_F(TrueTypeTest, CacheSideFollowsTheDoublingRule) {
    for (int size : {12, 48, 100, 160}) {
        SetSize(size);
        // The area of one cell with 4 pixels added to each dimension. A cell of 196 by 296 gives
        // 200 * 300 = 60000; 512 and 1024 then hold 4 and 17 such areas, below the 20 required, so
        // the side ends at 2048 with 69.
        long area = (Ceil64(face_->size->metrics.height) + 4) * (Ceil64(face_->size->metrics.max_advance) + 4);
        int side = 512;
        while (static_cast<long>(side) * side / area < 20)
            side *= 2;
        // A new renderer for each size makes textures[0] the texture of this pass.
        ftest::ScopedRenderer scoped;
        int32_t index = Font_AddFromFile("sans.ttf", size, false, false, 32, 127);
        GlyphCache* cache = Font_Get(index)->GetCache();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->textureWidth, side) << size;
        EXPECT_EQ(cache->textureHeight, side) << size;
        ASSERT_EQ(scoped.renderer.textures.size(), 1u);
        EXPECT_EQ(scoped.renderer.textures[0].width, side);
        int cw = static_cast<int>(Ceil64(face_->size->metrics.max_advance));
        int ch = static_cast<int>(Ceil64(face_->size->metrics.height));
        // Cells are spaced 2 pixels apart inside a side reduced by 4. With side 512 and a 22 by 18
        // cell that is 508 / 24 = 21 columns and 508 / 20 = 25 rows, 525 cells.
        EXPECT_EQ(cache->cellCount, ((side - 4) / (cw + 2)) * ((side - 4) / (ch + 2))) << size;
        EXPECT_GE(cache->cellCount, 20) << size;
        Font_Delete(index);
        EXPECT_TRUE(scoped.renderer.textures[0].freed);
    }
}

TEST_F(TrueTypeTest, RenderedGlyphMatchesFreeTypesBitmap) {
    SetSize(24);
    int32_t index = Font_AddFromFile("sans.ttf", 24, false, false, 32, 127);
    CFontTL* font = Font_Get(index);
    const CFontGlyph* g = font->GetGlyph('R');
    ASSERT_NE(g, nullptr);
    // A glyph that holds no cell has a negative x, and the pixel offsets below would then be
    // meaningless.
    ASSERT_GE(g->x, 0);
    GlyphCache* cache = font->GetCache();

    ASSERT_EQ(FT_Load_Char(face_, 'R', FT_LOAD_DEFAULT), 0);
    const long bearingY = face_->glyph->metrics.horiBearingY;
    ASSERT_EQ(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bm = face_->glyph->bitmap;
    // First texture row of the bitmap: the cell starts at the ascender line, and the letter's top
    // lies ascender minus bearing below it.
    int top = g->y + static_cast<int>(Ceil64(face_->size->metrics.ascender - bearingY));
    int covered = 0;
    for (int row = 0; row < cache->cellHeight; ++row) {
        for (int col = 0; col < cache->cellWidth; ++col) {
            // Byte offset of a pixel, four bytes each: row 3, column 10 in a 512 wide texture is
            // (1536 + 10) * 4 = 6184.
            size_t at = (static_cast<size_t>(g->y + row) * static_cast<size_t>(cache->textureWidth) +
                         static_cast<size_t>(g->x + col)) *
                        4;
            int r = g->y + row - top;
            uint8_t want = 0;
            // The bitmap starts at the cell's left edge, with no bearing added. Pixels outside it
            // keep want at 0, so leftovers elsewhere in the cell fail too.
            if (r >= 0 && r < static_cast<int>(bm.rows) && col < static_cast<int>(bm.width))
                want = bm.buffer[r * bm.pitch + col];
            // Coverage sits in the fourth byte alone; the first stays 255 even where the pixel is
            // fully transparent.
            ASSERT_EQ(cache->pixels[at + 3], want) << row << "," << col;
            ASSERT_EQ(cache->pixels[at], 255);
            covered += want != 0;
        }
    }
    // Without this, an empty bitmap compared with an empty cell would pass.
    EXPECT_GT(covered, 20);
}

TEST_F(TrueTypeTest, AFullCacheReusesTheOldestCellFlushingOnlyForThisFramesCells) {
    ftest::ScopedRenderer scoped;
    // A constant frame number makes all cells count as used in the current frame.
    Font_SetFrameSource([] { return 7u; });
    int32_t index = Font_AddFromFile("sans.ttf", 160, false, false, 32, 127);
    CFontTL* font = Font_Get(index);
    GlyphCache* cache = font->GetCache();
    ASSERT_NE(cache, nullptr);
    int cells = cache->cellCount;
    // Keeps the letters built below within the font's range: with 89 cells the last is 33 + 89 =
    // 122, 'z'.
    ASSERT_LT(cells, 90);

    // One more distinct letter than there are cells, all in one frame.
    std::vector<uint16_t> text;
    for (int i = 0; i <= cells; ++i)
        text.push_back(static_cast<uint16_t>(u'!' + i));
    text.push_back(0);
    font->DrawLine(0, 0, text.data(), 0xFFFFFF, 1.0f);
    EXPECT_EQ(scoped.renderer.flushes, 1);
    // The flush came before the quad of the glyph that took the first cell.
    ASSERT_EQ(scoped.renderer.flushedAt.size(), 1u);
    // Each quad is six vertices, so all the quads already queued went out before their first cell
    // was overwritten.
    EXPECT_EQ(scoped.renderer.flushedAt[0], 6u * static_cast<size_t>(cells));
    // The first letter lost its cell; drawing it again takes the next oldest,
    // also used in this frame.
    const CFontGlyph* first = font->GetGlyph(u'!');
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->x, 0);
    EXPECT_EQ(scoped.renderer.flushes, 2);

    // A later frame reuses cells without flushing.
    Font_SetFrameSource([] { return 8u; });
    uint16_t more[] = {u'z', u'y', 0};
    font->DrawLine(0, 0, more, 0xFFFFFF, 1.0f);
    EXPECT_EQ(scoped.renderer.flushes, 2);
    // The frame source is global and would otherwise stay at 8 for later tests.
    Font_SetFrameSource(nullptr);
}

TEST_F(TrueTypeTest, TheSaveAreaIsReadBeforeTheProgramFolder) {
    Copy(ftest::DejaVuSans(), g_save + "/face.ttf");
    // The program folder's file is no font at all.
    std::ofstream(g_game + "/face.ttf") << "not a font";
    int32_t index = Font_AddFromFile("face.ttf", 12, false, false, 32, 127);
    // The file in the program folder would give no glyphs at all, so a large count shows that the
    // save copy was read. It also exceeds the 96 characters of the requested range.
    EXPECT_GT(Font_Get(index)->GetGlyphCount(), 100);
}

TEST_F(TrueTypeTest, UnreadableFilesGiveFontsWithoutGlyphs) {
    std::ofstream(g_game + "/broken.ttf") << "not a font";
    // Capture starts before the fonts are added, because the messages are logged while loading.
    ftest::DebugCapture capture;
    int32_t missing = Font_AddFromFile("missing.ttf", 12, false, false, 32, 127);
    int32_t broken = Font_AddFromFile("broken.ttf", 12, false, false, 32, 127);
    // Even a failed load yields an index with a usable font object; it just has no glyphs.
    EXPECT_EQ(Font_Get(missing)->GetGlyphCount(), 0);
    EXPECT_EQ(Font_Get(broken)->GetGlyphCount(), 0);
    std::string log = capture.Text();
    EXPECT_NE(log.find("FreeType :: unable to find font file missing.ttf\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":: Unable to open font file broken.ttf\n"), std::string::npos) << log;
    Text_SetFont(broken);
    EXPECT_EQ(Text_Width("abc", -1, -1), 0);
}

}  // namespace

namespace {

TEST_F(TrueTypeTest, HugeSizesKeepTheCacheBounded) {
    ftest::ScopedRenderer scoped;
    int32_t index = Font_AddFromFile("sans.ttf", 3000, false, false, 32, 127);
    CFontTL* font = Font_Get(index);
    GlyphCache* cache = font->GetCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->textureWidth, GLYPH_CACHE_MAX_SIDE);
    // At this size the side limit wins over the rule of at least 20 cells.
    EXPECT_LT(cache->cellCount, 3);
    // Letters without a cell are skipped; the pen still moves past them.
    const uint16_t text[] = {'W', 'M', '@', 0};
    font->DrawLine(0, 0, text, 0xFFFFFF, 1.0f);
    EXPECT_LE(scoped.renderer.Quads(), static_cast<size_t>(cache->cellCount));
    Text_SetFont(index);
    // Widths come from the metrics, so letters that never got a cell still count in full.
    EXPECT_GT(Text_Width("WM@", -1, -1), 3000);
}

}  // namespace
