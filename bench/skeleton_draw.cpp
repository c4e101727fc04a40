// 100 skeleton instances posed (a frame further each time) and drawn into the
// vertex batch on the recording device, beside the same poses done with the
// skeleton kit alone (update, apply, world transforms, bounds). Read the two
// times as a ratio.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/recording_device.h"
#include "graphics/vertex_batch.h"
#include "resources/skeleton_sprite.h"

namespace {

// Two benchmarks load the same skeleton files through Hero and pose 100 skeletons per iteration,
// skeleton i at x = i * 6 and y = 240. The first goes through CSkeletonInstance and the vertex
// batch, with MakeDevice putting a RecordingDevice behind the graphics layer and leaving it in
// g_device so that the loop can empty its log. The second drives the kit's own objects and stops
// at computed vertices, so it needs no device. Both set the static yDown flag before they build
// any skeleton.
constexpr int kInstances = 100;

std::string ReadData(const std::string& name) {
    std::ifstream file(std::string(RUNNER_SOURCE_DIR_BENCH) + "/../tests/data/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The skeleton data is read against a raw pointer to the atlas. Members are destroyed in reverse
// order, so declaring atlas first keeps it alive until data is gone. If the atlas can't be read,
// data stays null, which is what both benchmarks test.
struct Hero {
    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonData> data;
    Hero() {
        std::string error;
        const std::string atlasText = ReadData("hero.atlas"), json = ReadData("hero.json");
        atlas = skel::Atlas::Read(atlasText.data(), atlasText.size(), "", &error);
        if (atlas != nullptr) data = skel::SkeletonData::Read(json.data(), json.size(), atlas.get(), &error);
    }
};

RecordingDevice* g_device = nullptr;

gfx::RenderDevice* MakeDevice(PlatformWindow*, const gfx::PresentParameters& parameters) {
    g_device = new RecordingDevice();
    g_device->Reset(parameters);
    return g_device;
}

void BM_SkeletonInstancesPosedAndDrawn(benchmark::State& state) {
    Hero hero;
    if (hero.data == nullptr) {
        state.SkipWithError("no hero skeleton");
        return;
    }
    skel::Skeleton::yDown = true;
    DeviceMaker previous = GR_D3D_SetDeviceMaker(MakeDevice);
    // The benchmark library may call this function several times while it settles on an iteration
    // count, so the device state starts afresh on each call.
    GR_Device = GraphicsDeviceState();
    GR_D3D_InitBatch(VB_METHOD_RING);
    if (!GR_D3D_Init(nullptr, 640, 480, 0)) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<std::unique_ptr<CSkeletonInstance>> states;
    for (int i = 0; i < kInstances; ++i) states.push_back(std::make_unique<CSkeletonInstance>(hero.data.get()));
    // Counts on across iterations; all 100 instances get the same frame number within one
    // iteration, starting at 1.
    int32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& s = *states[static_cast<size_t>(i)];
            s.Pose(frame, static_cast<float>(i * 6), 240, 1, 1, 0, nullptr);
            s.DrawSkeleton(0xFFFFFF, 1);
        }
        GR_D3D_FlushBatch();
        // Without this the recorded calls would pile up over the iterations.
        g_device->ClearLog();
    }
    // The instances go before the device is shut down, and while hero still owns the data they
    // were built from.
    states.clear();
    GR_D3D_Shutdown();
    GR_D3D_SetDeviceMaker(previous);
}
BENCHMARK(BM_SkeletonInstancesPosedAndDrawn);

void BM_KitAlonePoses(benchmark::State& state) {
    Hero hero;
    if (hero.data == nullptr) {
        state.SkipWithError("no hero skeleton");
        return;
    }
    skel::Skeleton::yDown = true;
    // Shared by all the animation states through a pointer, so it is declared before them and
    // outlives them.
    skel::AnimationStateData mixes(hero.data.get());
    struct One {
        std::unique_ptr<skel::Skeleton> skeleton;
        std::unique_ptr<skel::AnimationState> animation;
        skel::SkeletonBounds bounds;
    };
    std::vector<One> all(kInstances);
    for (One& one : all) {
        one.skeleton = std::make_unique<skel::Skeleton>(hero.data.get());
        one.animation = std::make_unique<skel::AnimationState>(&mixes);
        one.animation->SetAnimation(0, &hero.data->animations.front(), true);
    }
    std::vector<float> vertices;
    for (auto _ : state) {
        for (size_t i = 0; i < all.size(); ++i) {
            One& one = all[i];
            // One iteration is a thirtieth of a second of animation, so 30 iterations advance it
            // by one second.
            one.animation->Update(1.0f / 30);
            one.animation->Apply(one.skeleton.get());
            one.skeleton->x = static_cast<float>(i * 6);
            one.skeleton->y = 240;
            one.skeleton->UpdateWorldTransform();
            one.bounds.Update(*one.skeleton, true);
            // One buffer serves each slot in turn, so its storage can be reused.
            for (const skel::Slot& slot : one.skeleton->slots) one.skeleton->ComputeWorldVertices(slot, &vertices);
        }
        benchmark::DoNotOptimize(vertices.data());
    }
}
BENCHMARK(BM_KitAlonePoses);

}  // namespace

BENCHMARK_MAIN();
