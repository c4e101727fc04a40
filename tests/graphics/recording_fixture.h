// A device layer on the recording device: GR_D3D_Init without a window, the
// batch in a chosen method, the log cleared before the test body.
#pragma once

#include <gtest/gtest.h>

#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/recording_device.h"
#include "graphics/render_state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"

inline RecordingDevice* g_recording = nullptr;

inline gfx::RenderDevice* MakeRecordingDevice(PlatformWindow*, const gfx::PresentParameters& parameters) {
    g_recording = new RecordingDevice();
    g_recording->Reset(parameters);
    return g_recording;
}

class RecordingTest : public ::testing::Test {
protected:
    void StartDevice(int method, uint32_t flags = GR_FLAG_INTERPOLATE) {
        DeviceMaker previous = GR_D3D_SetDeviceMaker(MakeRecordingDevice);
        if (previousMaker_ == nullptr) previousMaker_ = previous;
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(method);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, flags));
        device_ = g_recording;
        // Setting the view leaves the fog range waiting in the cache.
        GR_D3D_FlushBatch();
        device_->ClearLog();
    }
    void SetUp() override { StartDevice(VB_METHOD_RING); }
    void TearDown() override {
        GR_D3D_Shutdown();
        GR_D3D_SetDeviceMaker(previousMaker_);
        g_recording = nullptr;
    }
    // Restarts on another vertex-buffer method.
    void Restart(int method, uint32_t flags = GR_FLAG_INTERPOLATE) {
        GR_D3D_Shutdown();
        StartDevice(method, flags);
    }

    RecordingDevice* device_ = nullptr;
    DeviceMaker previousMaker_ = nullptr;
};

// A fake texture record; the batch compares records by address only.
inline D3DTexture* FakeTexture(int n) {
    static char records[8];
    return reinterpret_cast<D3DTexture*>(&records[n]);
}

// One textured quad as two triangles, as sprite drawing queues it.
inline void QueueQuad(D3DTexture* texture, float x, float y) {
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, texture, 24, 6));
    for (int i = 0; i < 6; ++i)
        v[i] = {x, y, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
}
