// Texture upload and surface read-back on the OpenGL device in an offscreen
// window (Mesa's software renderer), each beside a bare SDL2 + OpenGL loop
// doing the same: a 1024 x 1024 RGBA page made into a texture slot (and
// freed) against glTexImage2D of the same pixels, and a 1024 x 1024 surface
// read back through GR_D3D_ReadTexturePixels against glReadPixels from a
// framebuffer holding the same texture.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"

namespace {

// A page is 1024 * 1024 * 4 bytes = 4 MiB, the amount each round of all four benchmarks reports.
constexpr int kSide = 1024;
// OpenGL's own enumerant values, spelled out here because no GL header is included.
constexpr unsigned kTexture2D = 0x0DE1, kRGBA8 = 0x8058, kBGRA = 0x80E1, kUnsignedByte = 0x1401;
constexpr unsigned kFramebuffer = 0x8D40, kColourAttachment0 = 0x8CE0;

// Fills the page with a varied pattern. The product is cut to its low 32 bits, and since the
// multiplier is odd no two pixels are equal: pixel 1 is 2654435761 and pixel 2 wraps round to
// 1013904226.
std::vector<uint32_t> PagePixels() {
    std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    return pixels;
}

bool StartVideo() {
    // Has to come before the video start, which is when SDL picks its driver. The final 0 leaves a
    // driver already named in the environment in place, so the benchmark can be run on another
    // one.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* reason = "";
    return PlatformVideo_Init(true, &reason);
}

// The engine's device on a small hidden window.
class EngineDevice {
public:
    bool Start() {
        if (!StartVideo()) return false;
        Textures_InstallCallouts();
        // Zeroes the fields that are not set below.
        WindowCreateInfo info = {};
        info.title = "bench";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = 64;
        info.height = 64;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        GR_D3D_InitBatch(VB_METHOD_RING);
        // The window is tested first, so a failed creation makes Start return false without a null
        // window reaching GR_D3D_Init.
        return window_ != nullptr && GR_D3D_Init(window_, 64, 64, 0);
    }
    // Also runs after a Start that failed part way, hence the test on the window. Textures go
    // before the device that holds them, and the window goes last because the device was started
    // on it.
    ~EngineDevice() {
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        if (window_ != nullptr) PlatformWindow_Destroy(window_);
    }

private:
    PlatformWindow* window_ = nullptr;
};

// A bare core context with the few entry points the baselines call.
class BareGL {
public:
    bool Start() {
        if (!StartVideo()) return false;
        // SDL applies these attributes when the window and context are created, so setting them
        // later would have no effect on this context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        // Creating the context also makes it current on this thread, which the GL calls below
        // depend on. A failed window leaves the context null, so one test covers both failures.
        context_ = window_ != nullptr ? SDL_GL_CreateContext(window_) : nullptr;
        if (context_ == nullptr) return false;
        Load(&genTextures, "glGenTextures");
        Load(&deleteTextures, "glDeleteTextures");
        Load(&bindTexture, "glBindTexture");
        Load(&texImage2D, "glTexImage2D");
        Load(&texParameteri, "glTexParameteri");
        Load(&finish, "glFinish");
        Load(&genFramebuffers, "glGenFramebuffers");
        Load(&bindFramebuffer, "glBindFramebuffer");
        Load(&framebufferTexture2D, "glFramebufferTexture2D");
        Load(&readPixels, "glReadPixels");
        return true;
    }
    // Undoes Start in reverse and copes with a Start that stopped early, since both handles begin
    // as null.
    ~BareGL() {
        if (context_ != nullptr) SDL_GL_DeleteContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    // F is deduced from the member whose address is passed, so the looked-up address takes on that
    // member's declared type. Nothing checks the signature against GL's; the declarations below
    // must match it by hand.
    template <typename F>
    void Load(F* f, const char* name) {
        *f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    }

    void (*genTextures)(int, unsigned*) = nullptr;
    void (*deleteTextures)(int, const unsigned*) = nullptr;
    void (*bindTexture)(unsigned, unsigned) = nullptr;
    void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
    void (*texParameteri)(unsigned, unsigned, int) = nullptr;
    void (*finish)() = nullptr;
    void (*genFramebuffers)(int, unsigned*) = nullptr;
    void (*bindFramebuffer)(unsigned, unsigned) = nullptr;
    void (*framebufferTexture2D)(unsigned, unsigned, unsigned, unsigned, int) = nullptr;
    void (*readPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

void BM_UploadPageEngine(benchmark::State& state) {
    EngineDevice device;
    if (!device.Start()) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<uint32_t> pixels = PagePixels();
    for (auto _ : state) {
        // A round covers both making and freeing the slot. Freeing it at once keeps memory from
        // growing by 4 MiB a round. The last argument is the length in bytes, 4,194,304.
        int32_t slot = GR_Texture_CreateFromImage(kSide, kSide, reinterpret_cast<const uint8_t*>(pixels.data()),
                                                  pixels.size() * 4);
        benchmark::DoNotOptimize(slot);
        GR_Texture_Free(slot);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
// Measured by wall clock, because a software renderer may do part of its work on threads of its
// own, which the calling thread's CPU time leaves out.
BENCHMARK(BM_UploadPageEngine)->UseRealTime();

void BM_UploadPageBareGL(benchmark::State& state) {
    BareGL gl;
    if (!gl.Start()) {
        state.SkipWithError("no context");
        return;
    }
    std::vector<uint32_t> pixels = PagePixels();
    for (auto _ : state) {
        unsigned name = 0;
        gl.genTextures(1, &name);
        gl.bindTexture(kTexture2D, name);
        gl.texImage2D(kTexture2D, 0, static_cast<int>(kRGBA8), kSide, kSide, 0, kBGRA, kUnsignedByte, pixels.data());
        // Waits until the upload has really been carried out; otherwise a round could time no more
        // than the queuing of commands.
        gl.finish();
        gl.deleteTextures(1, &name);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_UploadPageBareGL)->UseRealTime();

void BM_ReadSurfaceEngine(benchmark::State& state) {
    EngineDevice device;
    if (!device.Start()) {
        state.SkipWithError("no device");
        return;
    }
    int32_t surface = Surface_Create(kSide, kSide, -1);
    // Looked up once, outside the loop, so that the rounds time the read-back alone.
    D3DTexture* record = Surface_GetRecord(surface);
    for (auto _ : state) {
        // Each call returns a block that this loop must free, so the engine's figure includes an
        // allocation and a release per round, while the bare loop reuses one buffer.
        uint32_t* block = GR_D3D_ReadTexturePixels(record, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(block);
        MemoryManager_Free(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ReadSurfaceEngine)->UseRealTime();

void BM_ReadSurfaceBareGL(benchmark::State& state) {
    BareGL gl;
    if (!gl.Start()) {
        state.SkipWithError("no context");
        return;
    }
    unsigned texture = 0, framebuffer = 0;
    gl.genTextures(1, &texture);
    gl.bindTexture(kTexture2D, texture);
    // The null pointer reserves storage without uploading pixels. The contents are undefined,
    // which does not matter because only the speed of the copy is measured.
    gl.texImage2D(kTexture2D, 0, static_cast<int>(kRGBA8), kSide, kSide, 0, kBGRA, kUnsignedByte, nullptr);
    gl.genFramebuffers(1, &framebuffer);
    gl.bindFramebuffer(kFramebuffer, framebuffer);
    // With this target the framebuffer is bound for reading as well as drawing, so glReadPixels
    // takes its pixels from level 0 of this texture instead of from the window.
    gl.framebufferTexture2D(kFramebuffer, kColourAttachment0, kTexture2D, texture, 0);
    std::vector<uint32_t> out(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        // Reading into client memory returns only once the pixels are there, so no glFinish is
        // needed. Rows are 4,096 bytes, a multiple of GL's default alignment of 4, so they lie in
        // the vector without padding.
        gl.readPixels(0, 0, kSide, kSide, kBGRA, kUnsignedByte, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
    gl.deleteTextures(1, &texture);
}
BENCHMARK(BM_ReadSurfaceBareGL)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
