// Frames of a room full of moving 32x32 sprites: 10,000 and 50,000
// instances without a draw event, moved every step and drawn by the room
// draw pass as textured quads through the vertex batch, on the OpenGL
// device in an offscreen window. Beside it, LÖVE drawing the same scene
// (bench/love_sprites) in the same run. It ends with the lines
// "spritesN ratio R", R = our time per frame / LÖVE's.
//
// Until the sprites draw through the texture pages, each instance's sprite
// is queued here as the quad that drawing makes (six vertices, one texture).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/room_draw.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"
#include "runner/instance.h"
#include "runner/room.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

CRoom* g_room = nullptr;
std::map<int, double> g_ourMs;

void DrawQuad(CInstance* inst) {
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(4, GR_Device.whiteTexture, 24, 6));
    if (v == nullptr) return;
    const float x = inst->m_x, y = inst->m_y, z = 0.0f;
    const uint32_t c = 0xFFFFFFFFu;
    v[0] = {x, y, z, c, 0, 0};
    v[1] = {x + 32, y, z, c, 1, 0};
    v[2] = {x, y + 32, z, c, 0, 1};
    v[3] = {x + 32, y, z, c, 1, 0};
    v[4] = {x + 32, y + 32, z, c, 1, 1};
    v[5] = {x, y + 32, z, c, 0, 1};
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
    Room_SetLastInstanceId(100000);
    g_room = new CRoom();
    g_room->m_width = kWidth;
    g_room->m_height = kHeight;
    for (int i = 0; i < count; ++i) {
        CInstance* inst =
            g_room->CreateInstance(static_cast<float>((i * 37) % 608), static_cast<float>((i * 53) % 448), -1);
        inst->m_hspeed = static_cast<float>(i % 7 - 3);
        inst->m_vspeed = static_cast<float>(i % 5 - 2);
    }
    RoomServices services = Room_Services();
    const RoomServices previous = services;
    services.currentRoom = [] { return g_room; };
    Room_SetServices(services);
    DrawResourceServices draw;
    draw.drawInstanceSprite = DrawQuad;
    Draw_SetResourceServices(draw);

    for (int i = 0; i < 10; ++i) {
        Step();
        GR_D3D_StartFrame();
        Draw_Room();
        GR_D3D_EndFrame(true);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Step();
        GR_D3D_StartFrame();
        Draw_Room();
        GR_D3D_EndFrame(true);
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) g_ourMs[count] = spent.count() / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    Draw_SetResourceServices(DrawResourceServices());
    Room_SetServices(previous);
    delete g_room;
    g_room = nullptr;
    GR_D3D_Shutdown();
    PlatformWindow_Destroy(window);
    PlatformVideo_Quit();
}
BENCHMARK(BM_DrawRoomSprites)->Arg(10000)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [count, ours] : g_ourMs) {
        const double love = LoveMs(count, count >= 50000 ? 30 : 100);
        std::printf("sprites%d ours %.3f ms/frame, love %.3f ms/frame\n", count, ours, love);
        if (love > 0.0)
            std::printf("sprites%d ratio %.3f\n", count, ours / love);
        else
            std::printf("sprites%d ratio unavailable (love did not run)\n", count);
    }
    return 0;
}
