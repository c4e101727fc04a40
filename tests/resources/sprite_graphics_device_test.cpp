// Sprites drawn through the device's texture table under offscreen OpenGL:
// a frame's page rectangle lands on the back buffer where the origin and the
// trim offsets put it, frames made at run time draw from their own slots,
// and page entries read back as the frame's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/tpage_draw.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_table.h"
#include "sprite_fixture.h"

namespace {

using sprite_fixture::Chunk;
using sprite_fixture::Record;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A 4 x 4 page of distinct opaque pixels, 0xAARRGGBB.
std::vector<uint32_t> Page() {
    std::vector<uint32_t> page(16);
    for (uint32_t i = 0; i < 16; ++i)
        page[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i * 8u) << 8 | (i * 3u + 1u);
    return page;
}

class SpriteOnScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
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
        GR_D3D_SetBlendModeExt(gfx::BLEND_ONE, gfx::BLEND_ZERO);
        GR_D3D_Clear(0, 1.0f, 0, 1);
        SpriteGraphicsDevice_Install();
        page_ = Page();
        pageSlot_ = GR_Texture_CreateFromImage(4, 4, reinterpret_cast<const uint8_t*>(page_.data()), 64);
    }
    void TearDown() override {
        Sprite_DeleteAll();
        SpriteGraphics_Install(nullptr);
        GR_D3D_EndFrame(false);
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
    }

    std::vector<uint32_t> Screen() {
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
        return out;
    }

    // One sprite whose single frame is the page's rectangle (1, 1, 2 x 3),
    // trimmed by (2, 1) inside a 6 x 5 frame, origin (3, 2).
    CSprite* LoadSprite() {
        Record r;
        r.width = 6, r.height = 5, r.xo = 3, r.yo = 2;
        std::vector<size_t> entries;
        image_ = Chunk({&r}, &entries);
        if (!Sprite_Load(image_.data(), image_.size(), 0, static_cast<uint32_t>(image_.size()))) return nullptr;
        entry_ = image_.data() + entries[0];
        const int16_t words[11] = {1, 1, 2, 3, 2, 1, 2, 3, 6, 5, static_cast<int16_t>(pageSlot_)};
        for (int i = 0; i < 11; ++i)
            TPage_SetWord(entry_, i, words[i]);
        return Sprite_Get(0);
    }

    PlatformWindow* window_ = nullptr;
    GraphicsCallouts saved_;
    std::vector<uint32_t> page_;
    int32_t pageSlot_ = -1;
    std::vector<uint8_t> image_;
    uint8_t* entry_ = nullptr;
};

TEST_F(SpriteOnScreenTest, AFramesPixelsLandWhereOriginAndTrimPutThem) {
    CSprite* sprite = LoadSprite();
    ASSERT_NE(sprite, nullptr);
    sprite->Draw(0, 20, 10);
    GR_D3D_FlushBatch();
    std::vector<uint32_t> screen = Screen();
    // Top-left of the frame at (20 - 3, 10 - 2); the image starts 2 right, 1 down.
    const int left = 19, top = 9;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool inside = x >= left && x < left + 2 && y >= top && y < top + 3;
            uint32_t want = inside ? page_[static_cast<size_t>((y - top + 1) * 4 + (x - left + 1))] : 0u;
            ASSERT_EQ(screen[static_cast<size_t>(y * kWidth + x)], want) << x << "," << y;
        }
    }
}

TEST_F(SpriteOnScreenTest, ScaledFramesAndRunTimeFramesDraw) {
    CSprite* sprite = LoadSprite();
    ASSERT_NE(sprite, nullptr);
    sprite->DrawExt(0, 20, 10, 2, 2, 0, 0xFFFFFF, 1);
    GR_D3D_FlushBatch();
    std::vector<uint32_t> screen = Screen();
    // Scaled about the origin: the image from (20 + (2 - 3) x 2, 10 + (1 - 2) x 2), each texel 2 x 2.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(screen[static_cast<size_t>((8 + y) * kWidth + 18 + x)],
                      page_[static_cast<size_t>((1 + y / 2) * 4 + 1 + x / 2)])
                << x << "," << y;
    // Read back from the page, the entry gives the frame its pixels.
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(SpriteGraphicsDevice()->ReadEntryPixels(entry_, &pixels));
    EXPECT_EQ(pixels, (std::vector<uint32_t>{page_[5], page_[6], page_[9], page_[10], page_[13], page_[14]}));
    // A frame bitmap becomes a slot of its own and draws from it.
    SpriteBitmap bitmap(2, 1);
    bitmap.pixels[0] = 0xFF123456u;
    bitmap.pixels[1] = 0xFF654321u;
    int32_t slot = SpriteGraphicsDevice()->TextureFromBitmap(bitmap);
    ASSERT_TRUE(GR_Texture_Exists(slot));
    GR_D3D_Clear(0, 1.0f, 0, 1);
    ASSERT_TRUE(SpriteGraphicsDevice()->Draw(SpriteFrameRef{nullptr, slot}, 5, 7));
    GR_D3D_FlushBatch();
    screen = Screen();
    EXPECT_EQ(screen[7 * kWidth + 5], 0xFF123456u);
    EXPECT_EQ(screen[7 * kWidth + 6], 0xFF654321u);
    EXPECT_EQ(screen[7 * kWidth + 7], 0u);
    SpriteGraphicsDevice()->TextureFree(slot);
    EXPECT_FALSE(GR_Texture_Exists(slot));
}

}  // namespace
