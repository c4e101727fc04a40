// Text drawn through the device under offscreen OpenGL: a word in a font of
// the data image and in a TrueType font lands on the back buffer where
// FreeType's rendering of the same glyphs, placed by the layout, says; the
// glyph cache's picture reaches a real texture; the overlay's font picture
// becomes a texture.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "font_test_util.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/primitives.h"
#include "graphics/readback.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"
#include "resources/debug_overlay.h"
#include "resources/font_render_device.h"
#include "resources/glyph_cache.h"
#include "resources/text.h"
#include "runner/startup.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 64;
constexpr int kPixelSize = 24;

// The folder hooks return this string's buffer and cannot capture the fixture, so it is a global
// that outlives the calls.
std::string g_game;

// Rounds FreeType's 1/64 pixel units up to whole pixels: 64 gives 1, 65 gives 2 and -63 gives 0.
long Ceil64(long v) {
    return (v + 63) >> 6;
}

// Grey levels of the window: what FreeType's coverage says should be there.
struct Expected {
    std::vector<int> level = std::vector<int>(static_cast<size_t>(kWidth * kHeight), 0);
    // Lays a glyph's coverage with its top left corner at (left, top). Parts outside the window
    // are dropped, and where two glyphs overlap the stronger coverage stays.
    void Put(const FT_Bitmap& bm, int left, int top) {
        for (int r = 0; r < static_cast<int>(bm.rows); ++r)
            for (int c = 0; c < static_cast<int>(bm.width); ++c) {
                int x = left + c, y = top + r;
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                int& at = level[static_cast<size_t>(y * kWidth + x)];
                at = std::max(at, static_cast<int>(bm.buffer[r * bm.pitch + c]));
            }
    }
};

class FontOnScreenTest : public ::testing::Test {
protected:
    // The video driver is picked from the environment when video starts, so the variable has to be
    // set before PlatformVideo_Init.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        char pattern[] = "/tmp/font_dev_XXXXXX";
        // mkdtemp writes the folder's real name into the array it is given, which is why the
        // pattern is not a literal.
        root_ = mkdtemp(pattern);
        g_game = root_;
        LoadSaveFolders folders;
        folders.gameDirectory = [] { return g_game.c_str(); };
        folders.workingDirectory = [] { return g_game.c_str(); };
        folders.savePrefix = [] { return g_game.c_str(); };
        LoadSave_SetFolders(folders);
        // The font is copied into the game folder so that a test can add it by its bare file name.
        std::string copy = "cp '" + ftest::DejaVuSans() + "' '" + root_ + "/sans.ttf'";
        ASSERT_EQ(std::system(copy.c_str()), 0) << "fonts-dejavu-core";

        // Saved before the texture callouts are installed, because TearDown puts this set back.
        saved_ = GR_Callouts();
        Textures_InstallCallouts();
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        // One and zero overwrite what is there, for a plain black start. Under the source-alpha
        // blending set afterwards, white text of coverage a over black gives grey level a, which
        // is what Expected holds.
        GR_D3D_SetBlendModeExt(gfx::BLEND_ONE, gfx::BLEND_ZERO);
        GR_D3D_Clear(0, 1.0f, 0, 1);
        GR_D3D_SetBlendModeExt(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
        FontRenderDevice_Install();
        Font_Init();
        Text_ResetState();
        // White and opaque, so that neither colour nor alpha scales the coverage being compared.
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1.0f);

        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        // A face of the test's own, apart from the one the runner opens, to render the expected
        // glyphs with.
        ASSERT_EQ(FT_New_Face(library_, ftest::DejaVuSans().c_str(), 0, &face_), 0);
        ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, kPixelSize), 0);
    }
    void TearDown() override {
        // Text and fonts go first, while the renderer and device they may still use exist; then
        // the textures, the device and last the window it draws to.
        Text_Shutdown();
        Font_Shutdown();
        Font_SetRenderer(nullptr);
        GR_D3D_EndFrame(false);
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
        LoadSave_SetFolders(LoadSaveFolders());
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The window's grey level (green channel), after flushing the batch.
    std::vector<int> Screen() {
        // Text is queued in the batch, so it has to be flushed before the pixels are read.
        GR_D3D_FlushBatch();
        int32_t w = kWidth, h = kHeight;
        uint32_t* block = GR_D3D_ReadScreenPixels(kWidth, kHeight, 0, 0, &w, &h);
        EXPECT_NE(block, nullptr);
        // -1 is a level no pixel can have, so a failed read cannot pass for a drawn word.
        std::vector<int> out(static_cast<size_t>(kWidth * kHeight), -1);
        if (block == nullptr) return out;
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        // Rows of the block are w pixels apart, those of the result kWidth; the smaller of the two
        // sizes keeps both indices in range.
        for (int y = 0; y < std::min(h, kHeight); ++y)
            for (int x = 0; x < std::min(w, kWidth); ++x)
                out[static_cast<size_t>(y * kWidth + x)] = static_cast<int>((block[y * w + x] >> 8) & 0xFFu);
        // The block belongs to the caller and goes back to the memory manager.
        MemoryManager_Free(block);
        return out;
    }

    // Every pixel within a small tolerance of FreeType's coverage, and the
    // word really covering something.
    static void ExpectMatches(const Expected& want, const std::vector<int>& got) {
        int covered = 0, bad = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                size_t at = static_cast<size_t>(y * kWidth + x);
                covered += want.level[at] > 128;
                // Six levels out of 255 leave room for rounding in the blending. Ten bad pixels
                // are printed; the rest are just counted.
                if (std::abs(want.level[at] - got[at]) > 6) {
                    if (bad < 10)
                        ADD_FAILURE() << "at " << x << "," << y << ": " << got[at] << " for " << want.level[at];
                    ++bad;
                }
            }
        EXPECT_EQ(bad, 0);
        // Two blank pictures would match as well, so the expected word must have more than 60 well
        // covered pixels.
        EXPECT_GT(covered, 60);
    }

    std::string root_;
    PlatformWindow* window_ = nullptr;
    GraphicsCallouts saved_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST_F(FontOnScreenTest, DataImageFontDrawsFreeTypesGlyphsWhereTheLayoutPutsThem) {
    // A page of FreeType's glyphs, 32 x 32 cells with the baseline at the
    // ascender, white with the coverage as alpha, and the FONT record that
    // describes it.
    const std::string word = "Rag";
    constexpr int kPage = 128, kCell = 32;
    // Metrics are in 1/64 pixels; the shift leaves whole pixels.
    const int ascender = static_cast<int>(face_->size->metrics.ascender >> 6);
    std::vector<uint8_t> page(static_cast<size_t>(kPage * kPage * 4), 0);
    std::vector<ftest::GlyphSpec> glyphs;
    struct Placed {
        int left, top, advance;
    };
    std::vector<Placed> placed;
    std::vector<std::vector<uint8_t>> bitmaps;
    for (size_t i = 0; i < word.size(); ++i) {
        ASSERT_EQ(FT_Load_Char(face_, static_cast<FT_ULong>(word[i]), FT_LOAD_RENDER), 0);
        FT_GlyphSlot s = face_->glyph;
        const FT_Bitmap& bm = s->bitmap;
        // bitmap_top is measured up from the baseline, so ascender minus it is the number of empty
        // rows above the glyph in its cell.
        int cx = static_cast<int>(i) * kCell, top = ascender - s->bitmap_top;
        ASSERT_GE(top, 0);
        ASSERT_LE(top + static_cast<int>(bm.rows), kCell);
        for (int r = 0; r < static_cast<int>(bm.rows); ++r)
            for (int c = 0; c < static_cast<int>(bm.width); ++c) {
                uint8_t* p = &page[static_cast<size_t>(((top + r) * kPage + cx + c) * 4)];
                // The colour is white even where the coverage is 0; the shape is in the alpha
                // alone.
                p[0] = p[1] = p[2] = 255;
                p[3] = bm.buffer[r * bm.pitch + c];
            }
        int advance = static_cast<int>(s->advance.x >> 6);
        // The record takes the full cell height from row 0, so the empty rows above a glyph are
        // drawn too and put it on the baseline. The bearing to the left becomes the glyph's
        // offset.
        glyphs.push_back({static_cast<uint16_t>(word[i]), static_cast<int16_t>(cx), 0, static_cast<int16_t>(bm.width),
                          static_cast<int16_t>(kCell), static_cast<int16_t>(advance),
                          static_cast<int16_t>(s->bitmap_left)});
        placed.push_back({s->bitmap_left, top, advance});
    }
    int32_t slot = GR_Texture_CreateFromImage(kPage, kPage, page.data(), page.size());
    ASSERT_GE(slot, 0);

    ftest::FontImage image(glyphs);
    // The record's page entry: the whole page, no trim, on our slot.
    const uint16_t entry[11] = {0, 0, kPage, kPage, 0, 0, kPage, kPage, kPage, kPage, static_cast<uint16_t>(slot)};
    for (int i = 0; i < 11; ++i)
        image.image.U16(ftest::FontImage::kTPage + 2 * static_cast<size_t>(i), entry[i]);
    // The page entry has to be patched before this, since loading is what reads it.
    ASSERT_TRUE(image.Load());
    Text_SetFont(0);

    const int x0 = 7, y0 = 9;
    Text_Draw(static_cast<float>(x0), static_cast<float>(y0), word.c_str(), -1, -1);

    // Rebuild the rendering independently: pen advances, bearings, tops.
    Expected want;
    int pen = x0;
    for (size_t i = 0; i < word.size(); ++i) {
        // Loaded again because the face has a single glyph slot, and each load overwrites the
        // bitmap before it.
        ASSERT_EQ(FT_Load_Char(face_, static_cast<FT_ULong>(word[i]), FT_LOAD_RENDER), 0);
        want.Put(face_->glyph->bitmap, pen + placed[i].left, y0 + placed[i].top);
        pen += placed[i].advance;
    }
    ExpectMatches(want, Screen());
}

TEST_F(FontOnScreenTest, AddedTrueTypeFontDrawsFreeTypesGlyphsAndFillsARealTexture) {
    int32_t index = Font_AddFromFile("sans.ttf", kPixelSize, false, false, 32, 127);
    ASSERT_GE(index, 0);
    // The size is in 1/64 points, and a resolution of 0 means 72 dpi, where a point is a pixel: 24
    // pixels to the em.
    ASSERT_EQ(FT_Set_Char_Size(face_, 0, kPixelSize * 64, 0, 0), 0);
    Text_SetFont(index);
    const std::string word = "Wolf";
    const int x0 = 5, y0 = 3;
    Text_Draw(static_cast<float>(x0), static_cast<float>(y0), word.c_str(), -1, -1);

    Expected want;
    long pen = x0;
    const long ascender = face_->size->metrics.ascender;
    for (char ch : word) {
        ASSERT_EQ(FT_Load_Char(face_, static_cast<FT_ULong>(ch), FT_LOAD_DEFAULT), 0);
        // Copied before rendering, so the placement uses the metrics of the loaded outline.
        const FT_Glyph_Metrics m = face_->glyph->metrics;
        ASSERT_EQ(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL), 0);
        // Bearing and ascender distance are rounded up separately, and so is the advance below.
        // Summing first and rounding once could shift later letters by a pixel.
        want.Put(face_->glyph->bitmap, static_cast<int>(pen + Ceil64(m.horiBearingX)),
                 static_cast<int>(y0 + Ceil64(ascender - m.horiBearingY)));
        pen += Ceil64(m.horiAdvance);
    }
    ExpectMatches(want, Screen());

    // The cache's picture is on the device: the texture reads back as it.
    GlyphCache* cache = Font_Get(index)->GetCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_GE(cache->textureId, 0);
    D3DTexture* record = GR_Texture_GetD3DTexture(cache->textureId);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->texture, nullptr);
    EXPECT_EQ(record->Width(), cache->textureWidth);
    uint32_t* block = GR_D3D_ReadTexturePixels(record, 0, 0, cache->textureWidth, cache->textureHeight);
    ASSERT_NE(block, nullptr);
    int differ = 0, covered = 0;
    for (size_t i = 0; i < static_cast<size_t>(cache->textureWidth) * static_cast<size_t>(cache->textureHeight); ++i) {
        uint8_t alpha = cache->pixels[i * 4 + 3];
        covered += alpha != 0;
        // The device's pixel has its alpha in the top byte, the cache's picture in the fourth byte
        // of four. Both have to agree over the whole texture, empty parts included.
        differ += static_cast<uint8_t>(block[i] >> 24) != alpha;
    }
    MemoryManager_Free(block);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(covered, 100);
}

TEST_F(FontOnScreenTest, OverlayTextDrawsItsFontPictureCellByCell) {
    // Cells of 16 x 16 from character 32, 16 to a row; each glyph 8 x 13.
    std::vector<uint8_t> picture(static_cast<size_t>(DEBUG_OVERLAY_FONT_WIDTH) * DEBUG_OVERLAY_FONT_HEIGHT * 4u);
    DebugOverlay_FontPicture(picture.data());
    int32_t texture = FontRenderDevice()->OverlayFontTexture();
    ASSERT_GE(texture, 0);
    // A second request gives the same id: the picture is not uploaded again while its texture
    // lives.
    EXPECT_EQ(FontRenderDevice()->OverlayFontTexture(), texture);
    const std::string word = "FPS 60";
    const int x0 = 11, y0 = 20;
    DebugOverlay_DrawText(static_cast<float>(x0), static_cast<float>(y0), 1.0f, 1.0f, 0xFFFFFFFFu, word.c_str(), 100);
    Expected want;
    for (size_t i = 0; i < word.size(); ++i) {
        // 'F' is 70, so cell 38: column 6 and row 2, which puts its corner at (96, 32) in the
        // picture.
        int cell = word[i] - 32, cx = (cell % 16) * 16, cy = (cell / 16) * 16;
        // At scale 1 with white, a picture pixel's alpha is the level on screen, and letters stand
        // 8 apart.
        for (int r = 0; r < 13; ++r)
            for (int c = 0; c < 8; ++c)
                want.level[static_cast<size_t>((y0 + r) * kWidth + x0 + static_cast<int>(i) * 8 + c)] =
                    picture[static_cast<size_t>(((cy + r) * DEBUG_OVERLAY_FONT_WIDTH + cx + c) * 4 + 3)];
    }
    ExpectMatches(want, Screen());
}

TEST_F(FontOnScreenTest, BuiltInFontDrawsFromTheOverlayTextureAfterTheTableIsFreed) {
    // The runner frees the texture table between passes; a texture made
    // afterwards may take the id the overlay's font picture had.
    RunnerStartupHooks saved = Runner_StartupHooks();
    RunnerStartupHooks startup = saved;
    // Queued vertices still name the textures about to be freed, so the batch is drawn first.
    startup.freeBackgroundsAndTextures = [] {
        GR_D3D_FlushBatch();
        GR_Texture_FreeAll();
    };
    Runner_SetStartupHooks(startup);
    // Installed again now that the hook has been replaced; the freeing below goes through
    // Runner_StartupHooks(), and the renderer is expected to drop its old texture id with it.
    FontRenderDevice_Install();

    // Font -1 selects the built-in font, whose glyphs come from the overlay's picture; the # in
    // the text starts a second line.
    Text_SetFont(-1);
    Text_Draw(6, 8, "Hi#5!", -1, -1);
    std::vector<int> before = Screen();
    int ink = 0;
    for (int level : before)
        ink += level > 128;
    EXPECT_GT(ink, 20);
    int32_t old = FontRenderDevice()->OverlayFontTexture();
    ASSERT_GE(old, 0);

    Runner_StartupHooks().freeBackgroundsAndTextures();
    EXPECT_EQ(GR_Texture_GetD3DTexture(old), nullptr);
    // Opaque red pages until one has the old id.
    std::vector<uint8_t> red(static_cast<size_t>(DEBUG_OVERLAY_FONT_WIDTH) * DEBUG_OVERLAY_FONT_HEIGHT * 4u);
    // Bytes are blue, green, red, alpha, so this fills the page with opaque red.
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    int32_t slot = -1;
    while (slot < old)
        slot = GR_Texture_CreateFromImage(DEBUG_OVERLAY_FONT_WIDTH, DEBUG_OVERLAY_FONT_HEIGHT, red.data(), red.size());
    // The test proves something only if a red page really sits under the old id: drawing with a
    // stale id would then show red.
    ASSERT_EQ(slot, old);

    // The first drawing is wiped, so that the comparison sees the second one alone.
    GR_D3D_SetBlendModeExt(gfx::BLEND_ONE, gfx::BLEND_ZERO);
    GR_D3D_Clear(0, 1.0f, 0, 1);
    GR_D3D_SetBlendModeExt(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    Text_Draw(6, 8, "Hi#5!", -1, -1);
    EXPECT_NE(FontRenderDevice()->OverlayFontTexture(), old);
    EXPECT_EQ(Screen(), before);
    // Grey text: no red page behind it.
    int32_t w = kWidth, h = kHeight;
    uint32_t* block = GR_D3D_ReadScreenPixels(kWidth, kHeight, 0, 0, &w, &h);
    ASSERT_NE(block, nullptr);
    int reddish = 0;
    // Grey has equal red and green; a pixel where they differ took its colour from a red page.
    for (int i = 0; i < w * h; ++i)
        reddish += ((block[i] >> 16) & 0xFFu) != ((block[i] >> 8) & 0xFFu);
    MemoryManager_Free(block);
    EXPECT_EQ(reddish, 0);
    Runner_SetStartupHooks(saved);
}

TEST_F(FontOnScreenTest, RendererRefusesMissingTexturesAndKeepsTheDrawState) {
    IFontRenderer* r = FontRenderDevice();
    // 12345 is the id of no texture. Its size is refused and it gets no vertices, so a caller has
    // to expect null.
    int32_t w = 0, h = 0;
    EXPECT_FALSE(r->TextureSize(12345, &w, &h));
    EXPECT_EQ(r->AllocVertices(12345, 6), nullptr);
    EXPECT_EQ(r->CreateTexture(0, 4), -1);
    int32_t t = r->CreateTexture(64, 32);
    ASSERT_GE(t, 0);
    ASSERT_TRUE(r->TextureSize(t, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // A region outside the texture is ignored, not written.
    std::vector<uint8_t> pixels(64 * 32 * 4, 0xFF);
    // The region would reach 60 + 10 = 70 of 64 columns and 30 + 10 = 40 of 32 rows.
    r->UploadRegion(t, pixels.data(), 64 * 4, 60, 30, 10, 10);
    r->FreeTexture(t);
    EXPECT_FALSE(r->TextureSize(t, &w, &h));
    r->SetDrawColourAndAlpha(0x123456, 0.5f);
    EXPECT_EQ(r->DrawColour(), 0x123456u);
    // Alpha may come back rounded to one of 255 steps, hence the tolerance of one step.
    EXPECT_NEAR(r->DrawAlpha(), 0.5f, 1.0f / 255.0f);
}

}  // namespace
