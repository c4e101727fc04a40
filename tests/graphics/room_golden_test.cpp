// One frame of a room drawn by the OpenGL device in an offscreen window and
// compared pixel for pixel with a picture checked by eye and kept in
// tests/data/graphics/room_golden.png. The room has two views side by side
// over different parts of it, instances at several depths drawn as squares
// in colours of their own, a tile between them drawn as a disc, and the
// room colour behind. Set RUNNER_WRITE_GOLDEN to a file name to write the
// frame's pixels (red, green, blue, alpha) there instead, for making the
// picture anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/image_decode.h"
#include "graphics/primitives.h"
#include "graphics/room_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/views_mapping.h"
#include "graphics_test_util.h"
#include "platform/sdl/sdl_window.h"
#include "runner/frame.h"
#include "runner/instance.h"
#include "runner/room.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

CRoom* g_room = nullptr;

void DrawSquare(CInstance* inst) {
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF};
    const auto k = static_cast<size_t>(inst->m_id - 100001) % 5;
    Draw_SetColour(colours[k]);
    Draw_Rectangle(inst->m_x, inst->m_y, inst->m_x + 39, inst->m_y + 39, false);
    Draw_SetColour(0xFFFFFF);
    Draw_Rectangle(inst->m_x, inst->m_y, inst->m_x + 39, inst->m_y + 39, true);
}

void DrawDisc(int32_t, float, float, float, float, float x, float y, float, float, uint32_t, float) {
    Draw_SetColour(0x202020);
    Draw_Circle(x + 20, y + 20, 24, false);
}

class RoomGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        WindowCreateInfo info = {};
        info.title = "golden";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        Draw_ResetColour();
        Draw_SetCirclePrecision(32);
        Room_SetLastInstanceId(100000);
        room_ = new CRoom();
        g_room = room_;
        RoomServices services = Room_Services();
        previousRoom_ = services;
        services.currentRoom = [] { return g_room; };
        Room_SetServices(services);
        DrawResourceServices draw;
        draw.drawInstanceSprite = DrawSquare;
        draw.backgroundExists = [](int32_t index) { return index == 0; };
        draw.drawBackgroundPart = DrawDisc;
        previousDraw_ = Draw_SetResourceServices(draw);
        previousSurfaces_ = Draw_SetSurfaceServices(DrawSurfaceServices());
        GR_DrawPass = DrawPassState();
        WindowMapping_ResetAll();
    }
    void TearDown() override {
        delete room_;
        g_room = nullptr;
        Room_SetServices(previousRoom_);
        Draw_SetResourceServices(previousDraw_);
        Draw_SetSurfaceServices(previousSurfaces_);
        GR_DrawPass = DrawPassState();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
    }

    void Add(float x, float y, float depth) {
        CInstance* inst = room_->CreateInstance(x, y, -1);
        // A sprite index for the fake sprite draw: without one there is nothing to draw.
        inst->m_spriteIndex = 0;
        InstanceList_Remove(&room_->m_active, inst);
        inst->m_depth = depth;
        InstanceList_InsertByDepth(&room_->m_active, inst);
    }

    PlatformWindow* window_ = nullptr;
    CRoom* room_ = nullptr;
    RoomServices previousRoom_;
    DrawResourceServices previousDraw_;
    DrawSurfaceServices previousSurfaces_;
};

TEST_F(RoomGolden, TwoViewsOfARoomMatchThePicture) {
    room_->m_width = 320;
    room_->m_height = 240;
    room_->m_colour = 0x604020;
    room_->m_showColour = true;
    room_->m_enableViews = true;
    for (int i = 0; i < 2; ++i) {
        CRoomView& v = *room_->m_pViews[i];
        v = CRoomView();
        v.visible = true;
        v.xview = static_cast<float>(i * 160);
        v.wview = 160;
        v.hview = 240;
        v.xport = i * 80;
        v.wport = 80;
        v.hport = 120;
    }
    // Larger depths draw first: the square at depth 20, then the tile's
    // disc at 15, then the square at 5 on top of both.
    Add(20, 20, 20);
    Add(40, 40, 5);
    Add(200, 100, 30);
    Add(230, 130, -10);
    CRoomTile tile = {};
    tile.x = 60;
    tile.y = 60;
    tile.background = 0;
    tile.width = tile.height = 40;
    tile.depth = 15;
    tile.xscale = tile.yscale = 1;
    tile.blend = 0xFFFFFF;
    tile.alpha = 1;
    tile.visible = true;
    room_->AddRunningTile(tile);
    ASSERT_TRUE(GR_D3D_StartFrame());
    Draw_Room();
    GR_D3D_FlushBatch();
    uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
    ASSERT_NE(block, nullptr);
    // ARGB words to red, green, blue, alpha bytes.
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
        rgba[i * 4] = static_cast<uint8_t>(block[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(block[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(block[i]);
        rgba[i * 4 + 3] = static_cast<uint8_t>(block[i] >> 24);
    }
    MemoryManager_Free(block);
    GR_D3D_EndFrame(false);

    if (const char* out = std::getenv("RUNNER_WRITE_GOLDEN")) {
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        GTEST_SKIP() << "frame written to " << out;
    }
    std::vector<uint8_t> png = gtest_graphics::Fixture("room_golden.png");
    int32_t w = 0, h = 0;
    uint8_t* expected = PNG_DecodeCached(png.data(), png.size(), &w, &h, false);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    int wrong = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // The decoder gives blue, green, red, alpha.
        const bool same = rgba[i] == expected[i + 2] && rgba[i + 1] == expected[i + 1] && rgba[i + 2] == expected[i] &&
                          rgba[i + 3] == expected[i + 3];
        if (!same && wrong++ < 5) {
            const size_t p = i / 4;
            ADD_FAILURE() << "pixel " << p % kWidth << "," << p / kWidth << " differs";
        }
    }
    EXPECT_EQ(wrong, 0);
    PNG_FreeCached();
}

}  // namespace
