// A 128-step ellipsoid drawn 1,000 times on the recording device: as a
// model (tessellated once, then one translation and one draw call per draw)
// beside d3d_draw_ellipsoid (tessellated every time, through the batch). The
// ratio model / immediate is what the recorder saves.
#include <benchmark/benchmark.h>

#include "graphics/d3d_device.h"
#include "graphics/d3d_primitive.h"
#include "graphics/model.h"
#include "graphics/primitives.h"
#include "graphics/recording_device.h"
#include "graphics/vertex_batch.h"

namespace {

constexpr int kDraws = 1000;

// MakeDevice leaves the concrete device here, since the benchmark loops need RecordingDevice's own
// ClearLog. Each new Device replaces the pointer.
RecordingDevice* g_device = nullptr;

gfx::RenderDevice* MakeDevice(PlatformWindow*, const gfx::PresentParameters& parameters) {
    g_device = new RecordingDevice();
    g_device->Reset(parameters);
    return g_device;
}

class Device {
public:
    Device() {
        // The maker has to be in place before GR_D3D_Init, which gets its device through it. The
        // old maker is kept so that the destructor can put it back after the shutdown.
        previous_ = GR_D3D_SetDeviceMaker(MakeDevice);
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ok_ = GR_D3D_Init(nullptr, 640, 480, GR_FLAG_INTERPOLATE);
        Draw_ResetColour();
    }
    ~Device() {
        Model_DestroyAll();
        GR_D3D_Shutdown();
        GR_D3D_SetDeviceMaker(previous_);
    }
    bool ok() const { return ok_; }

private:
    DeviceMaker previous_ = nullptr;
    bool ok_ = false;
};

void BM_EllipsoidModel(benchmark::State& state) {
    Device device;
    if (!device.ok()) {
        state.SkipWithError("no device");
        return;
    }
    const int id = Model_Create();
    // Nine values are given, so the tenth is zero. Box, repeats and 128 steps match the arguments
    // of the immediate benchmark.
    const double ellipsoid[10] = {-10, -10, -10, 10, 10, 10, 1, 1, 128};
    Model_AddItem(id, 13, ellipsoid);
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i)
            Model_Draw(id, static_cast<float>(i % 100), 0, 0, -1);
        // Emptied after each batch of 1,000 draws, inside the timed loop on both sides, so the log
        // doesn't grow with the iteration count.
        g_device->ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_EllipsoidModel)->Unit(benchmark::kMillisecond);

void BM_EllipsoidImmediate(benchmark::State& state) {
    Device device;
    if (!device.ok()) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // The immediate side moves the box itself where the model is translated: at i = 250, x
            // is 50 and the box runs from 40 to 60, just as the model does when drawn at 50.
            const float x = static_cast<float>(i % 100);
            GR_D3D_DrawEllipsoid(x - 10, -10, -10, x + 10, 10, 10, -1, 1, 1, 128);
        }
        g_device->ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_EllipsoidImmediate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
