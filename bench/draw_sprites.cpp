// Frames of a room full of moving 32x32 sprites: 10,000 and 50,000
// instances without a draw event, moved every step and drawn by the room
// draw pass through the sprites' own drawing (a texture-page entry of a data
// image made by the image builder from bench/data/sprite32.png), on the
// OpenGL device in an offscreen window. Beside it, LÖVE drawing the same
// scene (bench/love_sprites) in the same run. It ends with the lines
// "spritesN ratio R", R = our time per frame / LÖVE's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/room_draw.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/vertex_batch.h"
#include "image_builder.h"
#include "platform/sdl/sdl_window.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "runner/chunk_readers.h"
#include "runner/instance.h"
#include "runner/room.h"
#include "runner_load.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

CRoom* g_room = nullptr;
std::map<int, double> g_ourMs;
std::map<int, double> g_loveMs;

int FramesFor(int count) {
    return count >= 50000 ? 30 : 100;
}

// The step: every instance moves and bounces off the room's edges.
void Step() {
    for (CInstance* inst = g_room->m_active.m_pFirst; inst != nullptr; inst = inst->m_pNext) {
        inst->m_x += inst->m_hspeed;
        inst->m_y += inst->m_vspeed;
        if (inst->m_x < 0 || inst->m_x > kWidth - 32) inst->m_hspeed = -inst->m_hspeed;
        if (inst->m_y < 0 || inst->m_y > kHeight - 32) inst->m_vspeed = -inst->m_vspeed;
    }
}

// LÖVE's milliseconds per frame for the same scene, or 0 when it cannot run.
double LoveMs(int count, int frames) {
    const std::string command = "SDL_VIDEODRIVER=offscreen love " RUNNER_SOURCE_DIR_BENCH "/love_sprites " +
                                std::to_string(count) + " " + std::to_string(frames) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0.0;
    char line[256];
    double ms = 0.0;
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        std::sscanf(line, "ms_per_frame %lf", &ms);
    pclose(pipe);
    return ms;
}

void BM_DrawRoomSprites(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* reason = "";
    if (!PlatformVideo_Init(true, &reason)) {
        state.SkipWithError(reason);
        return;
    }
    WindowCreateInfo info = {};
    info.title = "bench";
    info.x = info.y = WINDOW_POS_CENTRED;
    info.width = kWidth;
    info.height = kHeight;
    info.hidden = true;
    PlatformWindow* window = PlatformWindow_Create(info);
    GR_Device = GraphicsDeviceState();
    GR_D3D_InitBatch(VB_METHOD_RING);
    if (window == nullptr || !GR_D3D_Init(window, kWidth, kHeight, 0)) {
        state.SkipWithError("no device");
        return;
    }
    Textures_InstallCallouts();
    SpriteGraphicsDevice_Install();
    Sprite_InstallHooks();
    ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
    const ChunkReaderHooks previousChunks = chunks;
    chunks.loadTexture = GR_Texture_LoadFromGameData;
    GameData_SetChunkReaderHooks(chunks);
    BuiltImage built;
    std::string error;
    if (!ImageBuilder_BuildFromJson(R"({"sprites": [{"name": "spr", "png": "sprite32.png"}]})",
                                    RUNNER_SOURCE_DIR_BENCH "/data", &built, &error) ||
        ImageBuilder_LoadIntoRunner(built) != GameDataStatus::Ok) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int32_t sprite = Sprite_Find("spr");
    Room_SetLastInstanceId(100000);
    g_room = new CRoom();
    g_room->m_width = kWidth;
    g_room->m_height = kHeight;
    for (int i = 0; i < count; ++i) {
        CInstance* inst =
            g_room->CreateInstance(static_cast<float>((i * 37) % 608), static_cast<float>((i * 53) % 448), -1);
        inst->m_hspeed = static_cast<float>(i % 7 - 3);
        inst->m_vspeed = static_cast<float>(i % 5 - 2);
        inst->SetSpriteIndex(sprite);
    }
    RoomServices services = Room_Services();
    const RoomServices previous = services;
    services.currentRoom = [] { return g_room; };
    Room_SetServices(services);

    for (int i = 0; i < 10; ++i) {
        Step();
        GR_D3D_StartFrame();
        Draw_Room();
        GR_D3D_EndFrame(true);
    }
    // The clock starts with nothing left to draw and stops once the last
    // frame has been drawn (LÖVE's side does the same): reading a pixel
    // waits for every frame presented before it.
    GR_D3D_StartFrame();
    GR_D3D_GetPixel(0, 0);
    GR_D3D_EndFrame(false);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Step();
        GR_D3D_StartFrame();
        Draw_Room();
        GR_D3D_EndFrame(true);
    }
    GR_D3D_StartFrame();
    GR_D3D_GetPixel(0, 0);
    GR_D3D_EndFrame(false);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) {
        const double ms = spent.count() / static_cast<double>(state.iterations());
        auto found = g_ourMs.find(count);
        if (found == g_ourMs.end() || ms < found->second) g_ourMs[count] = ms;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    Room_SetServices(previous);
    delete g_room;
    g_room = nullptr;
    ImageBuilder_UnloadFromRunner();
    Sprite_DeleteAll();
    SpriteGraphics_Install(nullptr);
    GameData_SetChunkReaderHooks(previousChunks);
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    PlatformWindow_Destroy(window);
    PlatformVideo_Quit();

    const double love = LoveMs(count, FramesFor(count));
    if (love > 0.0) {
        auto found = g_loveMs.find(count);
        if (found == g_loveMs.end() || love < found->second) g_loveMs[count] = love;
    }
}
// The machine is shared and its load drifts: each side runs three times,
// LÖVE right after each of our rounds with as many frames, and each keeps
// its best.
constexpr int kRounds = 3;
BENCHMARK(BM_DrawRoomSprites)
    ->Arg(10000)
    ->Iterations(FramesFor(10000))
    ->Repetitions(kRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawRoomSprites)
    ->Arg(50000)
    ->Iterations(FramesFor(50000))
    ->Repetitions(kRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [count, ours] : g_ourMs) {
        auto found = g_loveMs.find(count);
        const double love = found != g_loveMs.end() ? found->second : 0.0;
        std::printf("sprites%d ours %.3f ms/frame, love %.3f ms/frame\n", count, ours, love);
        if (love > 0.0)
            std::printf("sprites%d ratio %.3f\n", count, ours / love);
        else
            std::printf("sprites%d ratio unavailable (love did not run)\n", count);
    }
    return 0;
}
