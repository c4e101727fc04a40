// The overlay as the executable connects it: the scene's callouts open its
// frame record with the device's counters cleared, the step's sections get
// their colours, taps are read from the input layer in the running room's
// units, and the banner names the loaded game.
#include "resources/debug_overlay_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/d3d_device.h"
#include "graphics/texture.h"
#include "graphics/vertex_batch.h"
#include "image_builder.h"
#include "resources/debug_overlay.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/input.h"
#include "runner/room.h"
#include "runner_load.h"

namespace {

class DebugOverlayDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        overlay_ = DebugOverlay_SetHooks(DebugOverlayHooks{});
        DebugOverlay_SetHooks(overlay_);
        callouts_ = GR_Callouts();
        frame_ = Run_Hooks();
        device_ = GR_Device;
        DebugOverlayDevice_Install();
        DebugOverlay_SetFlags(0);
        GR_Device.backBufferWidth = 640;
        GR_Device.backBufferHeight = 480;
        GR_Device.windowedWidth = 640;
        GR_Device.windowedHeight = 480;
        std::memset(&IO_FrameState, 0, sizeof IO_FrameState);
    }
    void TearDown() override {
        Run_SetCurrentRoom(nullptr);
        delete room_;
        std::memset(&IO_FrameState, 0, sizeof IO_FrameState);
        DebugOverlay_SetFlags(0);
        DebugOverlay_SetHooks(overlay_);
        GR_SetGraphicsCallouts(callouts_);
        Run_SetHooks(frame_);
        GR_Device = device_;
    }

    // Taps (window pixels) with a left-button release each, one per step.
    static void Tap(int32_t x, int32_t y) {
        IO_FrameState.mouseX = x;
        IO_FrameState.mouseY = y;
        IO_FrameState.mouseReleased[0][0] = 1;
        DebugOverlay_HandleInput();
        IO_FrameState.mouseReleased[0][0] = 0;
    }

    DebugOverlayHooks overlay_;
    GraphicsCallouts callouts_;
    FrameHooks frame_;
    GraphicsDeviceState device_;
    CRoom* room_ = nullptr;
};

TEST_F(DebugOverlayDeviceTest, SceneCalloutsOpenTheFrameWithTheDevicesCountersCleared) {
    ASSERT_NE(GR_Callouts().overlayStartFrame, nullptr);
    ASSERT_NE(GR_Callouts().overlayEndFrame, nullptr);
    ASSERT_NE(Run_Hooks().beginSection, nullptr);
    GR_Batch.drawCallsThisFrame = 12;
    GR_Callouts().overlayStartFrame();
    EXPECT_EQ(GR_Batch.drawCallsThisFrame, 0);
    EXPECT_EQ(GR_D3D_TextureChangeCount(), 0);
    ASSERT_EQ(DebugOverlay_SectionCount(), 1);
    EXPECT_STREQ(DebugOverlay_Section(0)->label, "Total");

    // The step's phases nest inside "Total", each in its own colour.
    const char* names[] = {"IO&Ulvo", "Update", "Draw", "Scroll", "Other"};
    for (const char* name : names) {
        Run_Hooks().beginSection(name);
        EXPECT_EQ(DebugOverlay_Depth(), 2) << name;
        Run_Hooks().endSection();
    }
    ASSERT_EQ(DebugOverlay_SectionCount(), 6);
    for (int i = 1; i < 6; ++i) {
        EXPECT_STREQ(DebugOverlay_Section(i)->label, names[i - 1]);
        for (int j = 1; j < i; ++j)
            EXPECT_NE(DebugOverlay_Section(i)->colour, DebugOverlay_Section(j)->colour) << names[i - 1];
    }

    // The frame-rate line shows the device's counts of this frame.
    GR_Batch.drawCallsThisFrame = 7;
    char line[64];
    DebugOverlay_FPSText(line, sizeof line);
    EXPECT_NE(std::string(line).find("\t\t(0)(7)"), std::string::npos) << line;
}

TEST_F(DebugOverlayDeviceTest, TapsAreReadFromTheInputInTheRoomsUnits) {
    // The window corners, then the centre three times, on the 10 x 10 grid
    // over the 640 x 480 window, given in room units.
    const int32_t taps[7][2] = {{10, 10}, {630, 10}, {630, 470}, {10, 470}, {320, 240}, {320, 240}, {320, 240}};
    struct Case {
        const char* what;
        int32_t roomWidth, roomHeight;
        bool views;
        // Window pixels per room unit, as a fraction.
        int32_t num, den;
    };
    const Case cases[] = {
        {"no room: window pixels", 0, 0, false, 1, 1},
        {"a room twice the back buffer", 1280, 960, false, 1, 2},
        {"view 0's port, half the back buffer", 1280, 960, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete room_;
        room_ = nullptr;
        Run_SetCurrentRoom(nullptr);
        if (c.roomWidth > 0) {
            room_ = new CRoom();
            room_->m_width = c.roomWidth;
            room_->m_height = c.roomHeight;
            room_->m_enableViews = c.views;
            room_->m_pViews[0]->visible = true;
            room_->m_pViews[0]->wport = 320;
            room_->m_pViews[0]->hport = 240;
            Run_SetCurrentRoom(room_);
        }
        DebugOverlay_SetFlags(0);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u) << i;
            Tap(taps[i][0] * c.num / c.den, taps[i][1] * c.num / c.den);
        }
        EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
        // Without a release nothing happens; a release on CLOSE shuts it.
        IO_FrameState.mouseX = 600 * c.num / c.den;
        IO_FrameState.mouseY = 90 * c.num / c.den;
        DebugOverlay_HandleInput();
        EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
        Tap(600 * c.num / c.den, 90 * c.num / c.den);
        EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_BANNER, 0u);
    }
}

TEST_F(DebugOverlayDeviceTest, TheGameLineNamesHeaderWordOneAndTheVersionConstants) {
    char line[128];
    EXPECT_FALSE(DebugOverlay_GameText(line, sizeof line));
    BuiltImage built;
    std::string error;
    ASSERT_TRUE(ImageBuilder_BuildFromJson(R"({
        "header": {"file_name": "Castle", "name": "Other name"},
        "options": {"constants": {"VersionMajor": "3", "VersionMinor": "14"}}})",
                                           ".", &built, &error))
        << error;
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    ASSERT_TRUE(DebugOverlay_GameText(line, sizeof line));
    EXPECT_STREQ(line, "Game : Castle v3.14");
    ImageBuilder_UnloadFromRunner();
    EXPECT_FALSE(DebugOverlay_GameText(line, sizeof line));
}

}  // namespace
