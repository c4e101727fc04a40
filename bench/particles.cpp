// Particles per frame, each beside a baseline doing the same work directly:
//   - BM_ParticleUpdate: 100,000 particles of a type with speed and
//     direction increments, wiggles, size growth and an alpha ramp, one
//     ParticleSystem_Update each iteration; BM_PlainUpdate does the same
//     arithmetic in a plain loop over a struct array.
//   - BM_ParticleFrame: 10,000 particles updated and drawn (shape quads
//     through the vertex batch) on the OpenGL device in an offscreen
//     window, one frame each iteration; BM_PlainQuadFrame moves 10,000
//     points and writes the same quads straight into the batch.
// Read as ratios: particle time / plain time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/random.h"
#include "graphics/colour_convert.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"
#include "resources/particles.h"

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Returns a system already holding count particles. The fixed seed repeats the same random
// sequence on every call, and a life of a billion updates keeps the particles from dying, so the
// count stays constant while timing.
int32_t MakeSystem(int count) {
    Particle_StartUp();
    Random_Seed(1);
    int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 1);
    ParticleType_SetLife(type, 1000000000, 1000000000);
    // The numbers here and in the next setters are written out again in MakePlain and PlainStep: a
    // start between 0.5 and 2.0, 0.0001 more each step and a wiggle of 0.3. Change both sides
    // together, or the ratio compares different work.
    ParticleType_SetSpeed(type, 0.5f, 2.0f, 0.0001f, 0.3f);
    ParticleType_SetDirection(type, 0, 360, 0.5f, 5.0f);
    ParticleType_SetSize(type, 0.1f, 0.3f, 0.0001f, 0.05f);
    ParticleType_SetAlpha3(type, 1.0f, 0.6f, 0.1f);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, kWidth / 2.0f, kHeight / 2.0f, type, count);
    return system;
}

struct Plain {
    float x, y, speed, direction, size, alpha;
    int32_t age, life, seed;
};

// The values in a braced list are evaluated from left to right, so the random draws come in a
// fixed order: speed, direction, size, seed. Adding Random_Real(1.5) to 0.5 covers the speed range
// that MakeSystem sets.
std::vector<Plain> MakePlain(int count) {
    std::vector<Plain> out(static_cast<size_t>(count));
    for (Plain& p : out)
        p = {kWidth / 2.0f,
             kHeight / 2.0f,
             static_cast<float>(0.5 + Random_Real(1.5)),
             static_cast<float>(Random_Real(360)),
             static_cast<float>(0.1 + Random_Real(0.2)),
             1.0f,
             0,
             1000000000,
             Random_Int(100000)};
    return out;
}

// A triangle wave for u from 0 up to 4: -1 at 0, 0 at 1, 1 at 2, 0 at 3 and back towards -1 at 4.
float Wave(float u) {
    return (u > 2.0f ? 4.0f - u : u) - 1.0f;
}

// What the update does to each particle of the type above, written plainly.
void PlainStep(std::vector<Plain>& particles) {
    for (Plain& p : particles) {
        ++p.age;
        p.speed += 0.0001f;
        p.direction += 0.5f;
        // The wiggle goes into d and not into p.direction, so it swings around the stored value
        // without adding up. It repeats every 24 steps, with the seed shifting its phase: age 1
        // and seed 5 give 16 / 6 = 2.67, a wave of 0.33 and about 1.67 degrees.
        const double d = p.direction + 5.0f * Wave(static_cast<float>((p.age + 3 * p.seed) % 24) / 6.0f);
        // The speed repeats every 20 steps instead, so the two wiggles drift against each other.
        const double s = p.speed + 0.3f * Wave(static_cast<float>((p.age + 4 * p.seed) % 20) / 5.0f);
        p.x = static_cast<float>(p.x + std::cos(d * kRad) * s);
        // The sine is subtracted, so direction 90 moves a particle towards smaller y.
        p.y = static_cast<float>(p.y - std::sin(d * kRad) * s);
        p.size += 0.0001f;
        // u goes from 0 to 2 over the life, one unit for each half of the ramp: u = 1 gives alpha
        // 0.6 and u = 1.5 gives 0.35. The 2.0 makes the product a double, so a large age cannot
        // overflow an int.
        const double u = 2.0 * p.age / p.life;
        p.alpha = static_cast<float>(u < 1.0 ? (1.0 - u) * 1.0f + u * 0.6f : (2.0 - u) * 0.6f + (u - 1.0) * 0.1f);
    }
}

void BM_ParticleUpdate(benchmark::State& state) {
    const int32_t system = MakeSystem(static_cast<int>(state.range(0)));
    for (auto _ : state)
        ParticleSystem_Update(system);
    // Reads the first particle, so the benchmark needs an argument of at least 1.
    benchmark::DoNotOptimize(ParticleSystem_Get(system)->particles[0].x);
    // Counts particles and not updates, so the reported rate is per particle.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Particle_StartUp();
}
BENCHMARK(BM_ParticleUpdate)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlainUpdate(benchmark::State& state) {
    Random_Seed(1);
    std::vector<Plain> particles = MakePlain(static_cast<int>(state.range(0)));
    for (auto _ : state)
        PlainStep(particles);
    benchmark::DoNotOptimize(particles[0].x);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainUpdate)->Arg(100000)->Unit(benchmark::kMillisecond);

PlatformWindow* g_window = nullptr;
// One 64 x 64 texture that both sides draw with.
D3DTexture* g_texture = nullptr;

// Opens the window, device and texture for the first frame benchmark that asks; a later one finds
// g_window set and shares them. Callers return at once on false.
bool OpenDevice(benchmark::State& state) {
    if (g_window != nullptr) return true;
    // The last argument 0 keeps a driver already chosen in the environment. SDL reads the variable
    // when video starts, so it has to be set before PlatformVideo_Init.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* reason = "";
    if (!PlatformVideo_Init(true, &reason)) {
        state.SkipWithError(reason);
        return false;
    }
    WindowCreateInfo info = {};
    info.title = "bench";
    info.x = info.y = WINDOW_POS_CENTRED;
    info.width = kWidth;
    info.height = kHeight;
    info.hidden = true;
    g_window = PlatformWindow_Create(info);
    // Replaces the whole device state, so it must come before the calls that set the device up.
    GR_Device = GraphicsDeviceState();
    GR_D3D_InitBatch(VB_METHOD_RING);
    if (g_window == nullptr || !GR_D3D_Init(g_window, kWidth, kHeight, 0)) {
        state.SkipWithError("no device");
        return false;
    }
    g_texture = D3DTexture_Create(64, 64, false, TEXFORMAT_A8R8G8B8);
    return g_texture != nullptr;
}

// Used by both frame benchmarks, so that starting a frame and setting the view weigh the same on
// each side.
void BeginFrame() {
    GR_D3D_StartFrame();
    GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
}

void BM_ParticleFrame(benchmark::State& state) {
    if (!OpenDevice(state)) return;
    const int32_t system = MakeSystem(static_cast<int>(state.range(0)));
    D3DTexture* shapes[PARTICLE_SHAPE_COUNT];
    // Every shape gets the same texture, so the particles draw with the one the plain quads use,
    // whatever shape their type has.
    for (D3DTexture*& shape : shapes)
        shape = g_texture;
    Particle_SetShapeTextures(shapes);
    for (auto _ : state) {
        BeginFrame();
        ParticleSystem_Update(system);
        ParticleSystem_Draw(system);
        GR_D3D_EndFrame(false);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The shapes array is local to this function, so it is withdrawn before the function returns.
    Particle_SetShapeTextures(nullptr);
    Particle_StartUp();
}
BENCHMARK(BM_ParticleFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlainQuadFrame(benchmark::State& state) {
    if (!OpenDevice(state)) return;
    Random_Seed(1);
    std::vector<Plain> particles = MakePlain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BeginFrame();
        PlainStep(particles);
        for (const Plain& p : particles) {
            // Asks for six vertices of 24 bytes: three position floats, a colour and two texture
            // coordinates, four bytes each. The size must match VertexPCT, as the returned memory
            // is written through that type.
            auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, g_texture, 24, 6));
            // h is half the side of a 64-pixel texture scaled by size: 0.25 gives 8, a quad 16
            // wide. The centre is cut to whole pixels.
            const float x = std::trunc(p.x), y = std::trunc(p.y), h = 32.0f * p.size;
            const uint32_t c = Colour_ToARGB(0xFFFFFF, p.alpha);
            // Two triangles make the quad, so the corners on their shared diagonal are written
            // twice.
            v[0] = {x - h, y - h, 0, c, 0, 0};
            v[1] = {x + h, y - h, 0, c, 1, 0};
            v[2] = {x + h, y + h, 0, c, 1, 1};
            v[3] = {x + h, y + h, 0, c, 1, 1};
            v[4] = {x - h, y + h, 0, c, 0, 1};
            v[5] = {x - h, y - h, 0, c, 0, 0};
        }
        GR_D3D_EndFrame(false);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainQuadFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
