// Skeletons drawn by the OpenGL device in an offscreen window and read back:
// a square clipped by a triangle until the clipping's end slot, the four
// slot blend modes over a known background, and tint black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"
#include "resources/skeleton_sprite.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A 16 x 8 page: the left half white; on the right four columns black, then
// four grey (0x80).
int32_t g_page = -1;

const char kAtlas[] =
    "page.png\n"
    "size: 16,8\n"
    "format: RGBA8888\n"
    "filter: Nearest,Nearest\n"
    "repeat: none\n"
    "white\n"
    "  rotate: false\n"
    "  xy: 0, 0\n"
    "  size: 8, 8\n"
    "  orig: 8, 8\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "bands\n"
    "  rotate: false\n"
    "  xy: 8, 0\n"
    "  size: 8, 8\n"
    "  orig: 8, 8\n"
    "  offset: 0, 0\n"
    "  index: -1\n";

struct Rgb {
    int r, g, b;
};

class SkeletonPixels : public ::testing::Test {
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
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        GR_D3D_SetBlendMode(0);

        std::vector<uint32_t> page(16 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                page[static_cast<size_t>(y * 16 + x)] = x < 8 ? 0xFFFFFFFFu : x < 12 ? 0xFF000000u : 0xFF808080u;
        g_page = GR_Texture_CreateFromImage(16, 8, reinterpret_cast<const uint8_t*>(page.data()), page.size() * 4);
        ASSERT_GE(g_page, 0);
        skel::HostCallbacks host;
        host.createPageTexture = [](skel::AtlasPage* atlasPage, const char*) { atlasPage->texture = g_page; };
        skel::SetHost(host);
        std::string error;
        atlas_ = skel::Atlas::Read(kAtlas, std::strlen(kAtlas), "", &error);
        ASSERT_TRUE(atlas_) << error;
        skel::Skeleton::yDown = true;
    }
    void TearDown() override {
        skel::Skeleton::yDown = false;
        skel::SetHost(skel::HostCallbacks());
        atlas_.reset();
        GR_D3D_EndFrame(false);
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
    }

    std::unique_ptr<skel::SkeletonData> Read(const std::string& json) {
        std::string error;
        auto data = skel::SkeletonData::Read(json.data(), json.size(), atlas_.get(), &error);
        EXPECT_TRUE(data) << error;
        return data;
    }
    // Poses at (32, 24) and draws in white at full alpha over the background
    // (an engine colour, 0xAABBGGRR).
    void Draw(const skel::SkeletonData* data, uint32_t background) {
        GR_D3D_Clear(background, 1.0f, 0, 7);
        CSkeletonInstance state(data);
        ASSERT_TRUE(state.Pose(0, 32, 24, 1, 1, 0, nullptr));
        state.DrawSkeleton(0xFFFFFF, 1);
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        ASSERT_NE(block, nullptr);
        pixels_.assign(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
    }
    Rgb At(int x, int y) const {
        // Read back as device words, 0xAARRGGBB.
        const uint32_t p = pixels_[static_cast<size_t>(y * kWidth + x)];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }
    void ExpectAt(int x, int y, Rgb want, const char* what, int tolerance = 3) const {
        const Rgb got = At(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << what << " at " << x << "," << y;
    }

    GraphicsCallouts saved_;
    PlatformWindow* window_ = nullptr;
    std::unique_ptr<skel::Atlas> atlas_;
    std::vector<uint32_t> pixels_;
};

TEST_F(SkeletonPixels, SquareClippedByATriangleUntilTheEndSlot) {
    // The 40 x 40 square covers (12..52, 4..44) on the screen; the triangle
    // keeps its lower left half, below the line from (12, 4) to (52, 44).
    // The marker after the end slot, 10 x 10 about (47, 9), is not clipped.
    auto data = Read(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "clip"},
                {"name": "square", "bone": "root", "attachment": "white"},
                {"name": "marker", "bone": "root", "attachment": "marker"}],
      "skins": {"default": {
        "clip": {"clip": {"type": "clipping", "end": "square", "vertexCount": 3,
                          "vertices": [-20, -20, 20, -20, -20, 20]}},
        "square": {"white": {"width": 40, "height": 40}},
        "marker": {"marker": {"path": "white", "x": 15, "y": 15, "width": 10, "height": 10}}}}})");
    ASSERT_TRUE(data);
    Draw(data.get(), 0xFF000000u);
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    const struct {
        int x, y;
        Rgb want;
        const char* what;
    } points[] = {
        {16, 40, white, "the triangle's corner"},        {20, 20, white, "below the cut"},
        {40, 36, white, "below the cut, right"},         {28, 12, black, "above the cut"},
        {40, 20, black, "above the cut, right"},         {36, 10, black, "the top edge"},
        {47, 9, white, "the marker, past the end slot"}, {6, 24, black, "outside the square"},
    };
    for (const auto& p : points)
        ExpectAt(p.x, p.y, p.want, p.what, 1);
    // Along a row the cut falls where the diagonal crosses it.
    int whiteRun = 0;
    for (int x = 12; x < 52; ++x)
        whiteRun += At(x, 30).r > 128;
    EXPECT_NEAR(whiteRun, 26, 1);
}

TEST_F(SkeletonPixels, BlendModesOverAKnownBackground) {
    // Slot colour (0.5, 0.25, 1) at alpha 0.5 (vertex bytes 127, 63, 255,
    // 127) over (0x40, 0x80, 0xC0). With s the source, d the background and
    // a the alpha: normal s a + d (1 - a); additive s a + d; multiply
    // s d + d (1 - a); screen s + d (1 - s).
    const struct {
        const char* blend;
        Rgb want;
    } cases[] = {
        {"normal", {96, 96, 223}},
        {"additive", {127, 159, 255}},
        {"multiply", {64, 96, 255}},
        {"screen", {159, 159, 255}},
    };
    for (const auto& c : cases) {
        auto data = Read(std::string(R"({"bones": [{"name": "root"}],
          "slots": [{"name": "s", "bone": "root", "attachment": "white", "color": "8040ff80", "blend": ")") +
                         c.blend + R"("}],
          "skins": {"default": {"s": {"white": {"width": 40, "height": 40}}}}})");
        ASSERT_TRUE(data);
        Draw(data.get(), 0xFFC08040u);  // an engine colour: red in the low byte
        ExpectAt(32, 24, c.want, c.blend);
        ExpectAt(4, 4, {0x40, 0x80, 0xC0}, "the background");
        // The game's own blend mode is back.
        EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), gfx::BLEND_SRCALPHA) << c.blend;
        EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), gfx::BLEND_INVSRCALPHA) << c.blend;
    }
}

TEST_F(SkeletonPixels, TintBlackTurnsTheTexturesBlackIntoTheDarkColour) {
    // Light red, dark blue: black texels turn blue, grey ones half each, and
    // white ones stay the light colour. Without a dark colour black stays.
    const struct {
        const char* dark;
        Rgb black, grey;
    } cases[] = {
        {R"(, "dark": "0000ff")", {0, 0, 255}, {128, 0, 127}},
        {R"(, "dark": "00ff00")", {0, 255, 0}, {128, 127, 0}},
        {"", {0, 0, 0}, {128, 0, 0}},
    };
    for (const auto& c : cases) {
        auto data = Read(std::string(R"({"bones": [{"name": "root"}],
          "slots": [{"name": "s", "bone": "root", "attachment": "bands", "color": "ff0000ff")") +
                         c.dark + R"(},
                    {"name": "t", "bone": "root", "attachment": "white", "color": "ff0000ff")" +
                         c.dark + R"(}],
          "skins": {"default": {"s": {"bands": {"width": 40, "height": 40}},
                                "t": {"white": {"x": 0, "y": -21, "width": 8, "height": 2}}}}})");
        ASSERT_TRUE(data);
        Draw(data.get(), 0xFF000000u);
        // The bands stretched five times: black over x 12..32, grey 32..52.
        ExpectAt(20, 24, c.black, c.dark);
        ExpectAt(44, 24, c.grey, c.dark);
        // The small white bar below the square: the light colour.
        ExpectAt(32, 45, {255, 0, 0}, c.dark);
    }
}

}  // namespace
