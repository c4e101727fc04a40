// Virtual buttons on the OpenGL device in an offscreen window (Mesa's
// software renderer): shown buttons read back as white rectangles at the
// back-buffer pixels their GUI rectangle maps to, with and without a
// letterbox, and the pointer is hit-tested through the GUI view's own
// window-to-GUI matrix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/graphics_hooks.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/room_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/views_mapping.h"
#include "platform/sdl/sdl_window.h"
#include "runner/input.h"
#include "runner/virtual_buttons.h"
#include "runner/window_input.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Rect {
    int left, top, right, bottom;  // right and bottom exclusive
};

class VirtualButtonsDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        GR_Device = GraphicsDeviceState();
        GR_DrawPass = DrawPassState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        Draw_ResetColour();
        Draw_Clear(kBlack);
        previousHooks_ = IO_SetVirtualButtonHooks(VirtualButtonHooks());
        Graphics_InstallVirtualButtonHooks();
        IO_FreeVirtualButtons();
        IO_CreateVirtualButtons();
        std::memset(&IO_FrameState, 0, sizeof IO_FrameState);
        std::memset(IO_PointerBlockPrevious, 0, sizeof IO_PointerBlockPrevious);
    }
    void TearDown() override {
        IO_FreeVirtualButtons();
        IO_SetVirtualButtonHooks(previousHooks_);
        GR_D3D_EndFrame(false);
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_DrawPass = DrawPassState();
    }

    // Rows top to bottom, engine colours with alpha (0xAABBGGRR).
    static std::vector<uint32_t> Pixels() {
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return std::vector<uint32_t>(kWidth * kHeight, 0);
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
        for (uint32_t& p : out)
            p = GR_SwapRedBlue(p);
        return out;
    }

    // Every pixel of the frame: white inside one of the rectangles, black elsewhere.
    static void ExpectWhiteExactly(const std::vector<Rect>& rects) {
        const std::vector<uint32_t> p = Pixels();
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                bool inside = false;
                for (const Rect& r : rects)
                    inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                const uint32_t want = inside ? kWhite : kBlack;
                if (p[y * kWidth + x] != want && ++wrong <= 8)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << p[y * kWidth + x];
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    static int32_t AddShown(int x, int y, int w, int h, int key) {
        const int32_t handle = IO_AddVirtualKey(x, y, w, h, key);
        EXPECT_GT(handle, 0);
        EXPECT_TRUE(IO_ShowVirtualKey(handle, true));
        return handle;
    }

    // A 32 by 32 application surface shown with its aspect kept in the
    // 64 by 48 back buffer: bars of 8 pixels at the left and right.
    static void UseLetterbox() {
        GR_Device.keepAspect = true;
        GR_DrawPass.surfaceInUse = true;
        GR_DrawPass.surfaceWidth = 32;
        GR_DrawPass.surfaceHeight = 32;
        int32_t l = 0, t = 0, r = 0, b = 0;
        GR_Window_GetLetterboxRect(&l, &t, &r, &b);
        ASSERT_EQ(l, 8);
        ASSERT_EQ(t, 0);
        ASSERT_EQ(r, 56);
        ASSERT_EQ(b, 48);
    }

    PlatformWindow* window_ = nullptr;
    VirtualButtonHooks previousHooks_;
};

TEST_F(VirtualButtonsDraw, ShownButtonsAreWhiteRectanglesInBackBufferPixels) {
    // GUI size unset: the GUI is the back buffer, one GUI unit per pixel.
    AddShown(10, 10, 20, 15, 'A');
    AddShown(40, 30, 1, 1, 'B');
    // In use but hidden: not drawn.
    ASSERT_GT(IO_AddVirtualKey(50, 2, 10, 10, 'C'), 0);
    IO_EndFrame();
    ExpectWhiteExactly({{10, 10, 30, 25}, {40, 30, 41, 31}});
}

TEST_F(VirtualButtonsDraw, GuiSizeScalesTheRectangle) {
    // 32 by 24 GUI units on 64 by 48 pixels: two pixels per unit.
    GR_DrawPass.guiWidth = 32;
    GR_DrawPass.guiHeight = 24;
    AddShown(5, 5, 10, 8, 'A');
    IO_EndFrame();
    ExpectWhiteExactly({{10, 10, 30, 26}});
}

TEST_F(VirtualButtonsDraw, OnlyTheUnsetDimensionFallsBackToTheBackBuffer) {
    GR_DrawPass.guiWidth = 32;
    AddShown(4, 6, 4, 10, 'A');
    IO_EndFrame();
    ExpectWhiteExactly({{8, 6, 16, 16}});
}

TEST_F(VirtualButtonsDraw, LetterboxedGuiIsPlacedInsideTheBars) {
    UseLetterbox();
    // 24 by 24 GUI units on the 48 by 48 pixels between the bars at x 8.
    GR_DrawPass.guiWidth = 24;
    GR_DrawPass.guiHeight = 24;
    AddShown(0, 0, 12, 12, 'A');
    AddShown(20, 20, 4, 4, 'B');
    IO_EndFrame();
    ExpectWhiteExactly({{8, 0, 32, 24}, {48, 40, 56, 48}});
}

TEST_F(VirtualButtonsDraw, NoShownButtonDrawsNothing) {
    ASSERT_GT(IO_AddVirtualKey(0, 0, 64, 48, 'A'), 0);
    const int32_t handle = AddShown(0, 0, 64, 48, 'B');
    ASSERT_TRUE(IO_ShowVirtualKey(handle, false));
    IO_EndFrame();
    ExpectWhiteExactly({});
}

TEST_F(VirtualButtonsDraw, DrawingLeavesTheFrameTransformsAndStatesAsFound) {
    GR_D3D_SetViewport(4, 4, 32, 24);
    GR_D3D_SetView(3, 5, 32, 24, 0);
    g_RenderStateCache.SetRenderState(ERS_CULLMODE, 2);
    g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 1);
    const TransformState before = GR_Transform;
    AddShown(1, 1, 2, 2, 'A');
    IO_EndFrame();
    const TransformState& after = GR_Transform;
    EXPECT_EQ(0, std::memcmp(before.view.m, after.view.m, sizeof before.view.m));
    EXPECT_EQ(0, std::memcmp(before.projection.m, after.projection.m, sizeof before.projection.m));
    EXPECT_EQ(0, std::memcmp(before.world.m, after.world.m, sizeof before.world.m));
    EXPECT_EQ(after.viewportX, 4);
    EXPECT_EQ(after.viewportY, 4);
    EXPECT_EQ(after.viewportWidth, 32);
    EXPECT_EQ(after.viewportHeight, 24);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_CULLMODE), 2u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_FOGENABLE), 1u);
    // The button was drawn at its back-buffer pixels despite the small port.
    ExpectWhiteExactly({{1, 1, 3, 3}});
}

// A hold of the first pointer at a window point, one step: was the button's key pressed?
bool PressedAt(int32_t windowX, int32_t windowY, int key) {
    std::memset(&IO_FrameState, 0, sizeof IO_FrameState);
    IO_PointerBlockPrevious[0].state = 0x80000000u;
    IO_PointerBlockPrevious[0].x = windowX;
    IO_PointerBlockPrevious[0].y = windowY;
    IO_UpdateVirtualButtons();
    const bool pressed = IO_FrameState.keyPressed[key] != 0;
    // A step without a hold releases it again.
    IO_UpdateVirtualButtons();
    return pressed;
}

struct HitCase {
    int32_t windowX, windowY;
    bool hit;
};

TEST_F(VirtualButtonsDraw, PointerIsHitTestedThroughTheGuiViewMatrix) {
    // Two pixels per GUI unit; the button covers GUI x 5..14 and y 5..12,
    // i.e. window x 10..29 and y 10..25.
    GR_DrawPass.guiWidth = 32;
    GR_DrawPass.guiHeight = 24;
    Draw_SetGUIView();
    ASSERT_GT(IO_AddVirtualKey(5, 5, 10, 8, 'K'), 0);
    const HitCase cases[] = {
        {10, 10, true}, {29, 25, true},  {20, 18, true},  {9, 10, false},
        {10, 9, false}, {30, 20, false}, {20, 26, false}, {0, 0, false},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(PressedAt(c.windowX, c.windowY, 'K'), c.hit) << c.windowX << ", " << c.windowY;
}

TEST_F(VirtualButtonsDraw, LetterboxedPointerIsHitTestedThroughTheGuiViewMatrix) {
    UseLetterbox();
    GR_DrawPass.guiWidth = 24;
    GR_DrawPass.guiHeight = 24;
    Draw_SetGUIView();
    // GUI (x, y) is window (8 + 2x, 2y); the button covers GUI 0..3 by 0..3,
    // window 8..15 by 0..7 (and window x 7 truncates to GUI 0 as well).
    ASSERT_GT(IO_AddVirtualKey(0, 0, 4, 4, 'L'), 0);
    const HitCase cases[] = {
        {8, 0, true}, {15, 7, true}, {7, 0, true}, {6, 0, false}, {16, 0, false}, {8, 8, false}, {40, 4, false},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(PressedAt(c.windowX, c.windowY, 'L'), c.hit) << c.windowX << ", " << c.windowY;
}

}  // namespace
