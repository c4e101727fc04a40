// The vertex batch and the frame bracket.
//
// Quads through GR_D3D_AllocVertices on a device that only keeps the bytes,
// with a blend change every N quads (none, 100, 10, 1), beside a plain memcpy
// of the same vertices: the ratio is what the batch costs per quad.
//
// Frames of a full-window clear, one pixel read and present on the OpenGL
// device in an offscreen window, beside a bare SDL2 + OpenGL loop doing the
// same (the read makes the software renderer finish the clear each frame).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/render_state_cache.h"
#include "graphics/vertex_batch.h"
#include "platform/render_device.h"
#include "platform/sdl/sdl_window.h"

// The gfx headers declare this type without a body, and each device supplies its own. Here a
// buffer is plain memory.
struct gfx::DeviceVertexBuffer {
    std::vector<uint8_t> bytes;
};

namespace {

constexpr int kQuads = 10000;

// Keeps vertex bytes, draws nothing.
class NullDevice final : public gfx::RenderDevice {
public:
    const char* Name() const override { return "null"; }
    // All capabilities are cleared first, so whatever is not set here reads as zero or absent. One
    // render target is the single thing reported.
    void GetCaps(gfx::DeviceCaps* caps) const override {
        *caps = {};
        caps->maxSimultaneousRTs = 1;
    }
    gfx::DeviceStatus TestCooperativeLevel() override { return gfx::DEVICE_OK; }
    bool Reset(const gfx::PresentParameters& p) override {
        m_present = p;
        return true;
    }
    void GetPresentParameters(gfx::PresentParameters* p) const override { *p = m_present; }
    void BeginScene() override {}
    void EndScene() override {}
    bool Present() override { return true; }
    void Clear(uint32_t, uint32_t, float, uint32_t) override {}
    void SetRenderState(gfx::RenderState, uint32_t) override {}
    void SetSamplerState(uint32_t, gfx::SamplerState, uint32_t) override {}
    void SetTextureStageState(uint32_t, gfx::TextureStageState, uint32_t) override {}
    void SetTransform(gfx::TransformKind, const float*) override {}
    void SetViewport(const gfx::Viewport& v) override { m_viewport = v; }
    void GetViewport(gfx::Viewport* v) const override { *v = m_viewport; }
    void SetLight(uint32_t, const gfx::Light&) override {}
    void LightEnable(uint32_t, bool) override {}
    gfx::DeviceVertexBuffer* CreateVertexBuffer(uint32_t bytes, uint32_t, uint32_t, gfx::Pool) override {
        return new gfx::DeviceVertexBuffer{std::vector<uint8_t>(bytes)};
    }
    void ReleaseVertexBuffer(gfx::DeviceVertexBuffer* b) override { delete b; }
    // Hands out a pointer straight into the vector, ignoring the size and the flags. Nothing
    // resizes the vector after creation, so the pointer holds until the buffer is released. With
    // no waiting and no copying here, the time measured belongs to the batch and to the writing of
    // the vertices.
    void* LockVertexBuffer(gfx::DeviceVertexBuffer* b, uint32_t offset, uint32_t, uint32_t) override {
        return b->bytes.data() + offset;
    }
    bool UnlockVertexBuffer(gfx::DeviceVertexBuffer*) override { return true; }
    gfx::DeviceVertexDeclaration* CreateVertexDeclaration(const gfx::VertexElement*, uint32_t, uint32_t) override {
        return nullptr;
    }
    void ReleaseVertexDeclaration(gfx::DeviceVertexDeclaration*) override {}
    void SetFVF(uint32_t) override {}
    void SetVertexDeclaration(gfx::DeviceVertexDeclaration*) override {}
    void SetStreamSource(uint32_t, gfx::DeviceVertexBuffer*, uint32_t, uint32_t) override {}
    // Adds up primitives, not vertices or calls: a quad drawn as a triangle list counts as two.
    void DrawPrimitive(gfx::PrimitiveType, uint32_t, uint32_t count) override { m_primitives += count; }
    void DrawPrimitiveUP(gfx::PrimitiveType, uint32_t count, const void*, uint32_t) override { m_primitives += count; }
    gfx::DeviceTexture* CreateTexture(int32_t, int32_t, uint32_t, gfx::TextureFormat) override { return nullptr; }
    void ReleaseTexture(gfx::DeviceTexture*) override {}
    bool UpdateTexture(gfx::DeviceTexture*, int32_t, int32_t, int32_t, int32_t, const void*, int32_t) override {
        return false;
    }
    void SetTexture(uint32_t, gfx::DeviceTexture*) override {}
    bool SetRenderTarget(uint32_t, gfx::DeviceTexture*) override { return true; }
    gfx::DeviceTexture* GetRenderTarget(uint32_t) const override { return nullptr; }
    gfx::DeviceSurface* CreateDepthStencilSurface(int32_t, int32_t) override { return nullptr; }
    void ReleaseSurface(gfx::DeviceSurface*) override {}
    gfx::DeviceSurface* GetBackBufferDepthStencil() override { return nullptr; }
    void SetDepthStencilSurface(gfx::DeviceSurface*) override {}
    gfx::DeviceSurface* GetDepthStencilSurface() const override { return nullptr; }
    bool ReadPixels(int32_t, int32_t, int32_t, int32_t, uint32_t*) override { return false; }

    uint64_t m_primitives = 0;

private:
    gfx::PresentParameters m_present{};
    gfx::Viewport m_viewport{};
};

// The maker resets the device before returning it, so the present parameters can be read back from
// the start.
gfx::RenderDevice* MakeNullDevice(PlatformWindow*, const gfx::PresentParameters& p) {
    auto* d = new NullDevice();
    d->Reset(p);
    return d;
}

// Writes a 16 by 16 quad as two triangles. A triangle list shares no vertices, so the corners on
// the diagonal are written twice: 3 repeats 1, and 5 repeats 2. The target needs room for six
// vertices, and every field of them is set, so its old contents don't matter.
void WriteQuad(VertexPCT* v, float x, float y) {
    v[0] = {x, y, 0, 0xFFFFFFFFu, 0, 0};
    v[1] = {x + 16, y, 0, 0xFFFFFFFFu, 1, 0};
    v[2] = {x, y + 16, 0, 0xFFFFFFFFu, 0, 1};
    v[3] = {x + 16, y, 0, 0xFFFFFFFFu, 1, 0};
    v[4] = {x + 16, y + 16, 0, 0xFFFFFFFFu, 1, 1};
    v[5] = {x, y + 16, 0, 0xFFFFFFFFu, 0, 1};
}

void BM_BatchQuads(benchmark::State& state) {
    // Quads between blend changes; 0 turns the changes off.
    const int every = static_cast<int>(state.range(0));
    DeviceMaker previous = GR_D3D_SetDeviceMaker(MakeNullDevice);
    GR_D3D_InitBatch(VB_METHOD_RING);
    GR_D3D_Init(nullptr, 640, 480, 0);
    // A frame has to be open before the first quad. Each iteration closes its frame and opens the
    // next, so the loop always starts inside one, and the last one left open is ended after it
    // without a present.
    GR_D3D_StartFrame();
    int mode = 0;
    for (auto _ : state) {
        for (int q = 0; q < kQuads; ++q) {
            // The first quad of each iteration is a change as well. With 10,000 quads, an argument
            // of 100 gives 100 changes, 10 gives 1,000 and 1 gives 10,000.
            if (every > 0 && q % every == 0) {
                // Flipping between 0 and 1 makes each call ask for a different mode from the call
                // before, so no change is a repeat of the last.
                mode ^= 1;
                GR_D3D_SetBlendMode(mode);
            }
            // Asks for six vertices of 24 bytes and writes them directly into the memory returned,
            // with no copy in between. The position comes from the index, 512 quads to a row: quad
            // 1000 lands at x = 488, y = 1.
            WriteQuad(reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 6)),
                      static_cast<float>(q & 511), static_cast<float>(q >> 9));
        }
        // Inside the timed loop, so the cost of ending and presenting the frame is spread over the
        // 10,000 quads.
        GR_D3D_EndFrame(true);
        GR_D3D_StartFrame();
    }
    GR_D3D_EndFrame(false);
    state.SetItemsProcessed(state.iterations() * kQuads);
    GR_D3D_Shutdown();
    GR_D3D_SetDeviceMaker(previous);
}
BENCHMARK(BM_BatchQuads)->Arg(0)->Arg(100)->Arg(10)->Arg(1);

void BM_MemcpyQuads(benchmark::State& state) {
    // Room for all the quads of one iteration, 10,000 × 6 × 24 = 1,440,000 bytes, allocated before
    // the timing starts.
    std::vector<uint8_t> target(static_cast<size_t>(kQuads) * 6 * sizeof(VertexPCT));
    for (auto _ : state) {
        for (int q = 0; q < kQuads; ++q) {
            // Builds the quad on the stack and then copies it, so the baseline pays for the same
            // vertex writes as the batch plus one copy.
            VertexPCT quad[6];
            WriteQuad(quad, static_cast<float>(q & 511), static_cast<float>(q >> 9));
            std::memcpy(target.data() + static_cast<size_t>(q) * sizeof(quad), quad, sizeof(quad));
        }
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the stored bytes as read, so it can't drop the copies.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_MemcpyQuads);

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

bool StartVideo() {
    // The last argument keeps a driver already chosen in the environment. This has to come before
    // the video start, which is when SDL reads the variable.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* reason = "";
    return PlatformVideo_Init(true, &reason);
}

void BM_ClearAndPresentEngine(benchmark::State& state) {
    if (!StartVideo()) {
        state.SkipWithError("no video");
        return;
    }
    WindowCreateInfo info = {};
    info.title = "bench";
    info.x = info.y = WINDOW_POS_CENTRED;
    info.width = kWidth;
    info.height = kHeight;
    info.hidden = true;
    PlatformWindow* window = PlatformWindow_Create(info);
    GR_D3D_InitBatch(VB_METHOD_RING);
    // The null test comes first, so the device is not started on a window that could not be made.
    if (window == nullptr || !GR_D3D_Init(window, kWidth, kHeight, 0)) {
        state.SkipWithError("no device");
        return;
    }
    uint32_t colour = 0;
    for (auto _ : state) {
        GR_D3D_StartFrame();
        // The low byte of the colour moves on by one each frame and wraps after 255, so
        // consecutive frames are cleared to different colours.
        GR_D3D_Clear(0xFF000000u | (colour++ & 0xFF), 1.0f, 0, 7);
        // Reading a pixel makes the renderer finish the clear, as the
        // baseline's read does.
        benchmark::DoNotOptimize(GR_D3D_GetPixel(0, 0));
        GR_D3D_EndFrame(true);
    }
    // A rate counter is divided by the elapsed time, which gives frames per second. UseRealTime on
    // the registration makes that wall-clock time, so waiting outside this thread's CPU time
    // counts too.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    GR_D3D_Shutdown();
    PlatformWindow_Destroy(window);
}
BENCHMARK(BM_ClearAndPresentEngine)->UseRealTime();

void BM_ClearAndPresentBareGL(benchmark::State& state) {
    if (!StartVideo()) {
        state.SkipWithError("no video");
        return;
    }
    // SDL wants the context attributes set before the window is created, as they can affect how
    // the window is made.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // A failed window leaves the context null as well, so the one test below covers both failures.
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    // Turns off waiting for the vertical blank, which would otherwise tie the frame rate to the
    // display. It acts on the current context, and creating the context has just made it current.
    SDL_GL_SetSwapInterval(0);
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    // The entry points are fetched at run time, once the context exists, so the bare loop needs no
    // OpenGL header or loader.
    auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
    auto readPixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    uint32_t colour = 0;
    for (auto _ : state) {
        // Follows the same 256-step colour cycle as the engine's loop, scaled from 0 to 255 down
        // to the 0 to 1 range that OpenGL takes.
        clearColor(static_cast<float>(colour++ & 0xFF) / 255.0f, 0, 0, 1);
        clear(0x00004000u | 0x00000100u | 0x00000400u);
        uint32_t pixel = 0;
        readPixels(0, 0, 1, 1, 0x1908u /* RGBA */, 0x1401u /* unsigned byte */, &pixel);
        benchmark::DoNotOptimize(pixel);
        SDL_GL_SwapWindow(window);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_ClearAndPresentBareGL)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
