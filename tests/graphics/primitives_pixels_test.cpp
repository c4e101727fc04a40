// Shapes drawn by the OpenGL device in an offscreen window (Mesa's software
// renderer), read back pixel by pixel: which pixels a filled rectangle, an
// outline, a line, a circle and a triangle cover, and the colours of a
// rectangle with a colour per corner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/primitives.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Read-back colours carry alpha in the top byte, so opaque black is not zero.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Each test gets its own hidden window and device with a frame already open, cleared to black and
// set to draw in white. A test issues its draw calls, takes one copy of the target through Pixels
// and checks single positions in it.
class PrimitivePixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL chooses its video driver while initialising, so the variable has to be set before
        // PlatformVideo_Init.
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
        // Reset ahead of the calls that follow, since assigning a fresh state later would wipe
        // what they had stored in it.
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        // The view has the size of the window, so one drawing unit is one pixel and coordinates
        // can be compared with pixel positions directly.
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        Draw_ResetColour();
        Draw_SetCirclePrecision(24);
        Draw_Clear(kBlack);
        Draw_SetColour(0xFFFFFF);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the open frame first, then the device, then the window it draws
        // to.
        GR_D3D_EndFrame(false);
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
    }

    // Rows top to bottom, engine colours with alpha (0xAABBGGRR).
    std::vector<uint32_t> Pixels() {
        // Draw calls are gathered in a batch; read without this flush, the target could lack the
        // latest shapes.
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        // The failed EXPECT does not stop the test, so a full-sized block of zeros keeps the later
        // lookups in range. Zero equals neither kBlack nor kWhite.
        if (block == nullptr) return std::vector<uint32_t>(kWidth * kHeight, 0);
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
        // The block comes back with red and blue exchanged compared with engine colours: a red
        // pixel read as 0xFFFF0000 becomes 0xFF0000FF.
        for (uint32_t& p : out)
            p = GR_SwapRedBlue(p);
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[y * kWidth + x]; }

    PlatformWindow* window_ = nullptr;
};

TEST_F(PrimitivePixels, FilledRectangleCoversBothEdgesOfItsBox) {
    // The corners are passed in reverse on purpose. The box must still be 5 to 10 with both ends
    // included, 6 x 6 pixels, and the 16 x 16 scan also catches anything spilled around it.
    Draw_Rectangle(10, 10, 5, 5, false);
    std::vector<uint32_t> p = Pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x <= 10 && y >= 5 && y <= 10;
            EXPECT_EQ(At(p, x, y), inside ? kWhite : kBlack) << x << "," << y;
        }
}

TEST_F(PrimitivePixels, OutlinedRectangleDrawsItsBorderOnly) {
    Draw_Rectangle(20, 10, 30, 20, true);
    std::vector<uint32_t> p = Pixels();
    for (int x = 20; x <= 30; ++x) {
        EXPECT_EQ(At(p, x, 10), kWhite) << x;
        EXPECT_EQ(At(p, x, 20), kWhite) << x;
    }
    for (int y = 10; y <= 20; ++y) {
        EXPECT_EQ(At(p, 20, y), kWhite) << y;
        EXPECT_EQ(At(p, 30, y), kWhite) << y;
    }
    EXPECT_EQ(At(p, 25, 15), kBlack);
    // This and the next two checks look one pixel outside the left, right and bottom borders.
    EXPECT_EQ(At(p, 19, 15), kBlack);
    EXPECT_EQ(At(p, 31, 15), kBlack);
    EXPECT_EQ(At(p, 25, 21), kBlack);
}

TEST_F(PrimitivePixels, LineAndPointLandOnTheirPixels) {
    Draw_Line(4, 30, 40, 30);
    Draw_PointColour(50, 40, 0x0000FF);
    std::vector<uint32_t> p = Pixels();
    // The end columns 4 and 40 are left unchecked; the columns between them must be drawn without
    // gaps.
    for (int x = 5; x < 40; ++x)
        EXPECT_EQ(At(p, x, 30), kWhite) << x;
    EXPECT_EQ(At(p, 20, 29), kBlack);
    EXPECT_EQ(At(p, 20, 31), kBlack);
    // Engine colours hold red in the lowest byte, so 0x0000FF is red and reads back opaque.
    EXPECT_EQ(At(p, 50, 40), 0xFF0000FFu);
}

TEST_F(PrimitivePixels, FilledCircleCoversItsDiscOnly) {
    Draw_SetCirclePrecision(64);
    Draw_Circle(31, 23, 10, false);
    std::vector<uint32_t> p = Pixels();
    // Centre at (32, 24) after the offset; pixel centres well inside or
    // well outside the radius are certain.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x + 0.5 - 32.0, dy = y + 0.5 - 24.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Pixels between 9 and 10.5 from the centre are left open, since there the result
            // depends on how the edge is rasterised. Pixel (42, 23) lies about 10.51 away and must
            // be black.
            if (d < 9.0) {
                EXPECT_EQ(At(p, x, y), kWhite) << x << "," << y;
            } else if (d > 10.5) {
                EXPECT_EQ(At(p, x, y), kBlack) << x << "," << y;
            }
        }
}

TEST_F(PrimitivePixels, TriangleAndEllipseOutline) {
    Draw_Triangle(0, 0, 20, 0, 0, 20, false);
    Draw_Ellipse(30, 5, 60, 25, true);
    std::vector<uint32_t> p = Pixels();
    // The slanted side runs along x + y = 20: (2, 2) and (15, 2) lie within it, while (15, 15),
    // with a sum of 30, lies well beyond.
    EXPECT_EQ(At(p, 2, 2), kWhite);
    EXPECT_EQ(At(p, 15, 2), kWhite);
    EXPECT_EQ(At(p, 15, 15), kBlack);
    // The ellipse's box after the offset runs 31..61 by 6..26: its centre is
    // empty, its leftmost point drawn.
    EXPECT_EQ(At(p, 46, 16), kBlack);
    // Either of two columns over five rows counts, because rounding may shift the outline's
    // leftmost pixels slightly.
    bool left = false;
    for (int y = 14; y <= 18; ++y)
        left = left || At(p, 31, y) == kWhite || At(p, 30, y) == kWhite;
    EXPECT_TRUE(left);
}

TEST_F(PrimitivePixels, FourColourRectangleShadesFromCornerToCorner) {
    // The colours go round from the top left: red, green, blue, white. Channel shifts 0, 8 and 16
    // select red, green and blue.
    Draw_RectangleColour(0, 0, 39, 39, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
    std::vector<uint32_t> p = Pixels();
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    // Near each corner that corner's colour dominates.
    EXPECT_GT(channel(At(p, 0, 0), 0), 230);
    EXPECT_GT(channel(At(p, 39, 0), 8), 200);
    EXPECT_GT(channel(At(p, 39, 39), 16), 200);
    // Taken one pixel in from the bottom left corner. Red and blue must both be high there, which
    // sets white apart from the three single-channel corners.
    const uint32_t nearWhite = At(p, 1, 38);
    EXPECT_GT(channel(nearWhite, 0), 150);
    EXPECT_GT(channel(nearWhite, 16), 150);
    EXPECT_EQ(At(p, 41, 10), kBlack);
}

}  // namespace
