// The frame bracket on the recording device: scenes, clears (and the manual
// clear quad), read-back, the order of the end of a frame, and the reset that
// a window size change leads to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_fixture.h"

namespace {

using DeviceFrameTest = RecordingTest;

TEST_F(DeviceFrameTest, ClearOutsideASceneOrWithoutFlagsDoesNothing) {
    // This clear has flags but no open scene, and the one after StartFrame has a scene but flags
    // 0. Both must be dropped without reaching the device.
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
    GR_D3D_StartFrame();
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 0);
    EXPECT_TRUE(device_->Calls("Clear").empty());
    // Engine colours keep red in the low byte. 0x800000FF is alpha 80 and red FF; trading bytes 0
    // and 2 gives the 80FF0000 of the log, with alpha untouched.
    GR_D3D_Clear(0x800000FFu, 1.0f, 0, 5);
    // Red moves to the Direct3D place; flags target and stencil.
    EXPECT_EQ(device_->Calls("Clear"), std::vector<std::string>{"Clear 5 80FF0000 1 0"});
    GR_D3D_EndFrame(false);
}

TEST_F(DeviceFrameTest, ClearDrawsWhatWasQueuedFirst) {
    GR_D3D_StartFrame();
    // The quad only waits in the batch here. If the clear did not flush it first, it would be
    // drawn later and show on top of the cleared target.
    QueueQuad(nullptr, 0, 0);
    GR_D3D_Clear(0, 1.0f, 0, 1);
    std::vector<std::string> order;
    for (const std::string& line : device_->log) {
        // A search limited to position 0 is a prefix test. Five characters turn "DrawPrimitive
        // ..." into "DrawP", so only the order of the calls counts, not their arguments.
        if (line.rfind("Draw", 0) == 0 || line.rfind("Clear", 0) == 0) order.push_back(line.substr(0, 5));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"DrawP", "Clear"}));
    GR_D3D_EndFrame(false);
}

TEST_F(DeviceFrameTest, ManualClearDrawsAQuadAndRestoresTheStates) {
    GR_Device.manualClear = true;
    GR_D3D_StartFrame();
    GR_D3D_SetBlendMode(1);
    // Queued work goes out before ClearLog, so that the log read below holds the calls of the
    // manual clear alone.
    GR_D3D_FlushBatch();
    float projection[16];
    GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, projection);
    device_->ClearLog();
    GR_D3D_Clear(0xFF0000FFu, 0.5f, 0, 3);
    EXPECT_TRUE(device_->Calls("Clear").empty());
    ASSERT_EQ(device_->Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 5 0 2"});
    // Four corners of clip space at the asked depth, in the Direct3D colour.
    ASSERT_EQ(device_->lastDrawVertices.size(), 64u);
    // The size check must come first: a strip of two triangles has four vertices of 16 bytes, 64
    // in all, and v[3] reads the last of them.
    auto* v = reinterpret_cast<const VertexPC*>(device_->lastDrawVertices.data());
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(v[3].y, 1.0f);
    EXPECT_EQ(v[2].z, 0.5f);
    EXPECT_EQ(v[1].colour, 0xFFFF0000u);
    // Drawn with blending off, then the game's states come back.
    std::vector<std::string> around;
    for (const std::string& line : device_->log) {
        // Render state 27 is Direct3D 9's alpha blend switch.
        if (line == "SetRenderState 27 0" || line == "SetRenderState 27 1" || line.rfind("DrawPrimitive", 0) == 0)
            around.push_back(line);
    }
    EXPECT_EQ(around, (std::vector<std::string>{"SetRenderState 27 0", "DrawPrimitive 5 0 2", "SetRenderState 27 1"}));
    // The cache is checked as well as the device's log, since a clear that restored only one of
    // them would leave the two disagreeing for later draws.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), gfx::BLEND_ONE);
    float after[16];
    GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, after);
    // The comparison is exact because the old projection has to be put back as it was, not worked
    // out anew.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], projection[i]) << i;
    EXPECT_TRUE(GR_Transform.halfPixel);
    GR_D3D_EndFrame(false);
}

TEST_F(DeviceFrameTest, EndOfFrameFlushesEndsTheSceneAndPresents) {
    GR_D3D_StartFrame();
    GR_D3D_StartFrame();
    QueueQuad(nullptr, 0, 0);
    GR_D3D_EndFrame(true);
    // One EndScene followed by two Presents shows that the first end already closes the scene,
    // although two begins came before it. This second end finds no scene open and still presents.
    GR_D3D_EndFrame(true);
    std::vector<std::string> order;
    for (const std::string& line : device_->log) {
        for (const char* name : {"BeginScene", "DrawPrimitive", "EndScene", "Present", "Unlock"}) {
            if (line.rfind(name, 0) == 0) order.push_back(name);
        }
    }
    // Nested begins and ends do nothing; the batch buffer is unlocked for the draw.
    EXPECT_EQ(order,
              (std::vector<std::string>{"BeginScene", "Unlock", "DrawPrimitive", "EndScene", "Present", "Present"}));
    EXPECT_EQ(GR_Frame.sceneDepth, 0);
}

TEST_F(DeviceFrameTest, GetPixelAnswersAnEngineColour) {
    GR_D3D_StartFrame();
    GR_D3D_Clear(0xFF336699u, 1.0f, 0, 1);
    // The clear swaps red and blue on the way in and the read swaps them back, so the same engine
    // colour returns.
    EXPECT_EQ(GR_D3D_GetPixel(3, 4), 0xFF336699u);
    EXPECT_EQ(device_->Calls("ReadPixels"), std::vector<std::string>{"ReadPixels 3 4 1 1"});
    EXPECT_EQ(GR_D3D_GetPixel(640, 0), 0u);
    GR_D3D_EndFrame(false);
}

TEST_F(DeviceFrameTest, LostDeviceIsResetAtSceneBegin) {
    device_->status = gfx::DEVICE_NOTRESET;
    GR_D3D_StartFrame();
    EXPECT_EQ(device_->Calls("Reset").size(), 1u);
    GR_D3D_EndFrame(false);
}

TEST_F(DeviceFrameTest, ResetTakesThePendingSize) {
    // The pending size is a request that one reset uses up: it becomes the back buffer and
    // windowed size, and the width goes back to -1 so that a later reset does not take it again.
    GR_Device.pendingWidth = 800;
    GR_Device.pendingHeight = 600;
    ASSERT_TRUE(GR_D3D_ResetDevice());
    EXPECT_EQ(device_->Calls("Reset"), std::vector<std::string>{"Reset 800x600 flip=0 vsync=0"});
    EXPECT_EQ(GR_Device.backBufferWidth, 800);
    EXPECT_EQ(GR_Device.windowedHeight, 600);
    EXPECT_EQ(GR_Device.pendingWidth, -1);
    int32_t w, h;
    GR_D3D_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(GR_Transform.viewportWidth, 800);
    // The engine's states reach the device again, once by the display
    // settings and once more by the reset.
    EXPECT_EQ(device_->Calls("SetSamplerState").size(), 64u);
}

TEST_F(DeviceFrameTest, FailedResetFallsBackOnceThenGivesUp) {
    // With one failure the second Reset succeeds and the answer is true. With five, the second
    // fails too, and the call answers false after two tries instead of looping.
    device_->failResets = 1;
    EXPECT_TRUE(GR_D3D_ApplyDisplaySettings());
    EXPECT_EQ(device_->Calls("Reset").size(), 2u);
    device_->ClearLog();
    device_->failResets = 5;
    EXPECT_FALSE(GR_D3D_ApplyDisplaySettings());
    EXPECT_EQ(device_->Calls("Reset").size(), 2u);
}

TEST_F(DeviceFrameTest, SameScreenSizeTwiceDoesNothing) {
    GR_D3D_SetScreenSize(320, 200);
    device_->ClearLog();
    GR_D3D_SetScreenSize(320, 200);
    EXPECT_TRUE(device_->log.empty());
}

TEST_F(DeviceFrameTest, ShutdownReleasesEveryBuffer) {
    Restart(VB_METHOD_POOL);
    GR_D3D_StartFrame();
    QueueQuad(nullptr, 0, 0);
    GR_D3D_EndFrame(true);
    // The buffer outlives the presented frame, so the count drops to 0 only through the explicit
    // free.
    EXPECT_EQ(device_->liveVertexBuffers, 1);
    GR_D3D_FreeBatchBuffers();
    EXPECT_EQ(device_->liveVertexBuffers, 0);
}

}  // namespace
