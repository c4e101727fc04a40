// Every sprite draw form under offscreen OpenGL, from a data image made by
// the image builder: the 4 x 4 picture sprite_grid.png (every pixel different,
// tests/data/images/make_pngs.py) as one frame with origin (1, 2). Each case
// names, for every screen pixel, the picture pixel that should land there,
// worked out by hand from origin, scale, part rectangle, corners and tiling;
// the culling cases draw just inside and just outside a narrowed view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "image_builder.h"
#include "platform/sdl/sdl_window.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "runner/chunk_readers.h"
#include "runner_load.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Picture pixel (u, v) as the screen reads back, 0xAARRGGBB.
uint32_t Texel(int u, int v) {
    const uint32_t r = 40u + 60u * static_cast<uint32_t>(u), g = 40u + 60u * static_cast<uint32_t>(v);
    const uint32_t b = 10u + 16u * static_cast<uint32_t>(4 * v + u);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Floor division, so that tiles left of and above 0 wrap the right way.
int Mod(int a, int n) {
    return ((a % n) + n) % n;
}

// The screen pixel's picture pixel, or 0 where nothing should be drawn.
using Expect = std::function<uint32_t(int sx, int sy)>;

// A w x h screen rectangle at (left, top) showing picture pixels stepped by
// (sx, sy) screen pixels each, starting from picture pixel (u0, v0).
Expect Rect(int left, int top, int w, int h, int stepX, int stepY, int u0 = 0, int v0 = 0, uint32_t mask = ~0u) {
    return [=](int x, int y) -> uint32_t {
        if (x < left || x >= left + w || y < top || y >= top + h) return 0u;
        return Texel(u0 + (x - left) / stepX, v0 + (y - top) / stepY) & mask;
    };
}

class SpriteDrawPixelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        saved_ = GR_Callouts();
        savedChunks_ = GameData_ChunkReaderHooks();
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
        GR_D3D_SetBlendModeExt(gfx::BLEND_ONE, gfx::BLEND_ZERO);
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        GR_Transform.orthographic2D = false;
        SpriteGraphicsDevice_Install();

        Sprite_InstallHooks();
        ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
        chunks.loadTexture = GR_Texture_LoadFromGameData;
        GameData_SetChunkReaderHooks(chunks);
        BuiltImage built;
        std::string error;
        ASSERT_TRUE(ImageBuilder_BuildFromJson(
            R"({"sprites": [{"name": "spr_grid", "png": "sprite_grid.png", "origin": [1, 2]}]})",
            RUNNER_TEST_DATA "/images", &built, &error))
            << error;
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
        sprite_ = Sprite_Get(Sprite_Find("spr_grid"));
        ASSERT_NE(sprite_, nullptr);
        // The farthest frame corner from the origin is (3, 2) away: 3.6, rounded up.
        ASSERT_EQ(sprite_->m_cullRadius, 4);
    }
    void TearDown() override {
        ImageBuilder_UnloadFromRunner();
        Sprite_DeleteAll();
        SpriteGraphics_Install(nullptr);
        GR_D3D_EndFrame(false);
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
        GameData_SetChunkReaderHooks(savedChunks_);
    }

    std::vector<uint32_t> Screen() {
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
        return out;
    }

    void Clear() { GR_D3D_Clear(0, 1.0f, 0, 1); }

    PlatformWindow* window_ = nullptr;
    GraphicsCallouts saved_;
    ChunkReaderHooks savedChunks_;
    CSprite* sprite_ = nullptr;
};

struct PixelCase {
    const char* name;
    std::function<void(const CSprite*)> draw;
    Expect expect;
};

TEST_F(SpriteDrawPixelsTest, EachFormPutsTheFramesPixelsWhereItsArgumentsSay) {
    const PixelCase cases[] = {
        // Origin (1, 2) at (20, 10): the frame's top-left at (19, 8).
        {"draw", [](const CSprite* s) { s->Draw(0, 20, 10); }, Rect(19, 8, 4, 4, 1, 1)},
        // Frame numbers wrap: 7 and -1 of a one-frame sprite are frame 0.
        {"draw wrapped", [](const CSprite* s) { s->Draw(-1, 20, 10); }, Rect(19, 8, 4, 4, 1, 1)},
        // Scaled about the origin: left = 30 - 1 x 2, top = 20 - 2 x 3.
        {"ext scaled", [](const CSprite* s) { s->DrawExt(7, 30, 20, 2, 3, 0, 0xFFFFFF, 1); },
         Rect(28, 14, 8, 12, 2, 3)},
        // Mirrored: xscale -1 puts the frame's left column at x + 1 - 1 and runs leftwards.
        {"ext mirrored", [](const CSprite* s) { s->DrawExt(0, 30, 20, -1, 1, 0, 0xFFFFFF, 1); },
         [](int x, int y) -> uint32_t {
             if (x < 27 || x > 30 || y < 18 || y >= 22) return 0u;
             return Texel(30 - x, y - 18);
         }},
        // A quarter turn anticlockwise about the origin at (40, 30): frame
        // offset (dx, dy) lands at (40 + dy, 30 - dx), so screen (sx, sy)
        // shows picture pixel (30 - sy, sx - 38).
        {"ext rotated", [](const CSprite* s) { s->DrawExt(0, 40, 30, 1, 1, 90, 0xFFFFFF, 1); },
         [](int x, int y) -> uint32_t {
             if (x < 38 || x >= 42 || y < 27 || y >= 31) return 0u;
             return Texel(30 - y, x - 38);
         }},
        // Blended with blue-and-red only (0xBBGGRR): green goes.
        {"ext coloured", [](const CSprite* s) { s->DrawExt(0, 20, 10, 1, 1, 0, 0xFF00FF, 1); },
         Rect(19, 8, 4, 4, 1, 1, 0, 0, 0xFFFF00FFu)},
        // Part (1, 1, 2 x 3) at (20, 10), scale (2, 3), no origin.
        {"part", [](const CSprite* s) { s->DrawPart(0, 1, 1, 2, 3, 20, 10, 2, 3, 0xFFFFFF, 1); },
         Rect(20, 10, 4, 9, 2, 3, 1, 1)},
        // Stretched to 8 x 12 from the top-left corner, origin ignored.
        {"stretched", [](const CSprite* s) { s->DrawStretched(0, 5, 6, 8, 12, 0xFFFFFF, 1); }, Rect(5, 6, 8, 12, 2, 3)},
        // General: part (1, 0, 3 x 4) at (10, 10), scale (2, 1), one colour
        // for all corners without green.
        {"general",
         [](const CSprite* s) {
             s->DrawGeneral(0, 1, 0, 3, 4, 10, 10, 2, 1, 0, 0xFF00FF, 0xFF00FF, 0xFF00FF, 0xFF00FF, 1);
         },
         Rect(10, 10, 6, 4, 2, 1, 1, 0, 0xFFFF00FFu)},
        // Corners given in the order top-left, top-right, bottom-right,
        // bottom-left: an 8 x 8 square at (10, 10), each pixel 2 x 2.
        {"pos", [](const CSprite* s) { s->DrawPos(0, 10, 10, 18, 10, 18, 18, 10, 18, 0xFFFFFFFF, 1); },
         Rect(10, 10, 8, 8, 2, 2)},
        // The first two corners swapped: the frame is mirrored left to right.
        {"pos mirrored", [](const CSprite* s) { s->DrawPos(0, 18, 10, 10, 10, 10, 18, 18, 18, 0xFFFFFFFF, 1); },
         [](int x, int y) -> uint32_t {
             if (x < 10 || x >= 18 || y < 10 || y >= 18) return 0u;
             return Texel(3 - (x - 10) / 2, (y - 10) / 2);
         }},
        // Tiled both ways over the 64 x 48 view, one copy's top-left at
        // (3, 5); the origin plays no part.
        {"tiled", [](const CSprite* s) { s->DrawTiled(0, 3, 5, 1, 1, 1, 1, 0, 0, 64, 48, 0xFFFFFF, 1); },
         [](int x, int y) { return Texel(Mod(x - 3, 4), Mod(y - 5, 4)); }},
        // Across only: one band of rows 5 to 8.
        {"tiled across", [](const CSprite* s) { s->DrawTiled(0, 3, 5, 1, 1, 1, 0, 0, 0, 64, 48, 0xFFFFFF, 1); },
         [](int x, int y) -> uint32_t { return y >= 5 && y < 9 ? Texel(Mod(x - 3, 4), y - 5) : 0u; }},
        // Down only, scaled by 2: columns 4 to 11, tiles 8 high from y = 5.
        {"tiled down scaled", [](const CSprite* s) { s->DrawTiled(0, 4, 5, 2, 2, 0, 1, 0, 0, 64, 48, 0xFFFFFF, 1); },
         [](int x, int y) -> uint32_t { return x >= 4 && x < 12 ? Texel((x - 4) / 2, Mod(y - 5, 8) / 2) : 0u; }},
        // Neither way: one copy placed as the Ext form places it, origin (1, 2).
        {"tiled once", [](const CSprite* s) { s->DrawTiled(0, 20, 10, 1, 1, 0, 0, 0, 0, 64, 48, 0xFFFFFF, 1); },
         Rect(19, 8, 4, 4, 1, 1)},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        c.draw(sprite_);
        const std::vector<uint32_t> screen = Screen();
        ASSERT_EQ(screen.size(), static_cast<size_t>(kWidth * kHeight));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t want = c.expect(x, y), got = screen[static_cast<size_t>(y * kWidth + x)];
                if (got != want && ++wrong <= 4)
                    ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << " got 0x" << std::hex << got
                                  << " want 0x" << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SpriteDrawPixelsTest, GeneralCornerColoursGoToTopLeftTopRightBottomRightBottomLeft) {
    // White only at one corner at a time: the frame's pixel at that corner
    // keeps most of its colour, the opposite corner's pixel the least.
    const struct {
        int corner;
        int bright[2], dark[2];
    } cases[] = {{0, {10, 10}, {17, 17}}, {1, {17, 10}, {10, 17}}, {2, {17, 17}, {10, 10}}, {3, {10, 17}, {17, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner);
        Clear();
        uint32_t colours[4] = {0, 0, 0, 0};
        colours[c.corner] = 0xFFFFFF;
        sprite_->DrawGeneral(0, 0, 0, 4, 4, 10, 10, 2, 2, 0, colours[0], colours[1], colours[2], colours[3], 1);
        const std::vector<uint32_t> screen = Screen();
        const uint32_t bright = screen[static_cast<size_t>(c.bright[1] * kWidth + c.bright[0])];
        const uint32_t dark = screen[static_cast<size_t>(c.dark[1] * kWidth + c.dark[0])];
        // Compare the blue channel scaled back by the picture's own blue.
        const int bu = (c.bright[0] - 10) / 2, bv = (c.bright[1] - 10) / 2;
        const int du = (c.dark[0] - 10) / 2, dv = (c.dark[1] - 10) / 2;
        const double keptBright = (bright & 0xFFu) / static_cast<double>(Texel(bu, bv) & 0xFFu);
        const double keptDark = (dark & 0xFFu) / static_cast<double>(Texel(du, dv) & 0xFFu);
        EXPECT_GT(keptBright, 0.5);
        EXPECT_LT(keptDark, 0.2);
    }
}

struct CullCase {
    const char* name;
    std::function<void(const CSprite*)> draw;
    bool drawn;
};

TEST_F(SpriteDrawPixelsTest, SpritesWhollyOutsideTheViewByTheirRadiusAreCulled) {
    // The screen still shows (0, 0)-(64, 48), but culling sees the view
    // (20, 16, 24 x 16): left 19, top 15, right 44, bottom 32 once widened
    // to whole pixels. Radius 4; 8 when scaled by 2.
    const CullCase cases[] = {
        {"draw left inside", [](const CSprite* s) { s->Draw(0, 15, 24); }, true},
        {"draw left outside", [](const CSprite* s) { s->Draw(0, 14, 24); }, false},
        {"draw right inside", [](const CSprite* s) { s->Draw(0, 48, 24); }, true},
        {"draw right outside", [](const CSprite* s) { s->Draw(0, 49, 24); }, false},
        {"draw top inside", [](const CSprite* s) { s->Draw(0, 32, 11); }, true},
        {"draw top outside", [](const CSprite* s) { s->Draw(0, 32, 10); }, false},
        {"draw bottom inside", [](const CSprite* s) { s->Draw(0, 32, 36); }, true},
        {"draw bottom outside", [](const CSprite* s) { s->Draw(0, 32, 37); }, false},
        {"ext left inside", [](const CSprite* s) { s->DrawExt(0, 11, 24, 2, 1, 0, 0xFFFFFF, 1); }, true},
        {"ext left outside", [](const CSprite* s) { s->DrawExt(0, 10, 24, 2, 1, 0, 0xFFFFFF, 1); }, false},
        {"ext right inside", [](const CSprite* s) { s->DrawExt(0, 52, 24, 2, 1, 0, 0xFFFFFF, 1); }, true},
        {"ext right outside", [](const CSprite* s) { s->DrawExt(0, 53, 24, 2, 1, 0, 0xFFFFFF, 1); }, false},
        // The larger scaled radius counts on both axes.
        {"ext top inside", [](const CSprite* s) { s->DrawExt(0, 32, 7, 0.5f, 2, 0, 0xFFFFFF, 1); }, true},
        {"ext top outside", [](const CSprite* s) { s->DrawExt(0, 32, 6, 0.5f, 2, 0, 0xFFFFFF, 1); }, false},
        {"ext bottom inside", [](const CSprite* s) { s->DrawExt(0, 32, 40, 2, 0.5f, 0, 0xFFFFFF, 1); }, true},
        {"ext bottom outside", [](const CSprite* s) { s->DrawExt(0, 32, 41, 2, 0.5f, 0, 0xFFFFFF, 1); }, false},
        // General: each axis by its own scale, from the part's top-left.
        {"general left inside",
         [](const CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 15, 24, 1, 2, 0, ~0u, ~0u, ~0u, ~0u, 1); }, true},
        {"general left outside",
         [](const CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 14, 24, 1, 2, 0, ~0u, ~0u, ~0u, ~0u, 1); }, false},
        {"general bottom inside",
         [](const CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 32, 40, 1, 2, 0, ~0u, ~0u, ~0u, ~0u, 1); }, true},
        {"general bottom outside",
         [](const CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 32, 41, 1, 2, 0, ~0u, ~0u, ~0u, ~0u, 1); }, false},
        // The forms that never cull draw far outside the culling view.
        {"part never culls", [](const CSprite* s) { s->DrawPart(0, 0, 0, 4, 4, 1, 1, 1, 1, 0xFFFFFF, 1); }, true},
        {"stretched never culls", [](const CSprite* s) { s->DrawStretched(0, 1, 1, 4, 4, 0xFFFFFF, 1); }, true},
        {"pos never culls", [](const CSprite* s) { s->DrawPos(0, 1, 1, 5, 1, 5, 5, 1, 5, 0xFFFFFFFF, 1); }, true},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.name);
        GR_D3D_SetClipBounds(20, 16, 24, 16, 0);
        Clear();
        c.draw(sprite_);
        const std::vector<uint32_t> screen = Screen();
        int covered = 0;
        for (uint32_t p : screen)
            covered += p != 0u ? 1 : 0;
        if (c.drawn)
            EXPECT_GT(covered, 0);
        else
            EXPECT_EQ(covered, 0);
    }
    // With the orthographic flag set culling is off altogether.
    GR_Transform.orthographic2D = true;
    Clear();
    sprite_->Draw(0, 14, 24);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(screen[static_cast<size_t>(24 * kWidth + 14)], Texel(1, 2));
}

}  // namespace
