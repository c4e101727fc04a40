// Vertex buffers.
//
// A 10,000-vertex frozen buffer (a triangle strip of small triangles over a
// 256 x 256 window) submitted each frame on the OpenGL device in an
// offscreen window, beside the same draw done with bare OpenGL (one vertex
// buffer, one program, one draw call); each frame clears, draws and reads one
// pixel, which makes the software renderer finish the frame.
//
// 100,000 vertices (position, colour, texture coordinate) written through the
// checked writer builtins, the unchecked ones, and a plain C++ loop writing
// the same bytes.
#include <GL/glcorearb.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/primitives.h"
#include "graphics/shader.h"
#include "graphics/shader_hooks.h"
#include "graphics/texture_hooks.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "platform/sdl/sdl_window.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

// The bare-GL vertex shader writes half this side as the literal 128.0, so a new size has to be
// changed there too. The strip reaches x = 249.5 and y = 251, which just fits.
constexpr int kSide = 256;
constexpr int kStripVertices = 10000;
constexpr int kWritten = 100000;

// Twelve bytes with no padding: two floats at 0 and the colour at 8. The engine's format, the
// hand-set write position and the bare-GL attribute pointers all rely on this layout, and they
// spell the 12 and the 8 out as literals.
struct StripVertex {
    float x, y;
    uint32_t colour;
};

// A zig-zag strip in rows: 100 columns of 2.5-pixel steps, 50 rows.
std::vector<StripVertex> Strip() {
    std::vector<StripVertex> v;
    for (int i = 0; i < kStripVertices; ++i) {
        // Each row takes 200 vertices, two per column, with the odd one 4 pixels lower. For i =
        // 203 the row is 1 and the column 1, giving x = 4.5 and y = 11. Rows are not separated, so
        // the triangles around i = 199 and 200 stretch back across the window.
        int row = i / 200, column = (i % 200) / 2;
        float x = 2.0f + column * 2.5f, y = 2.0f + row * 5.0f + ((i & 1) != 0 ? 4.0f : 0.0f);
        // The product wraps at 32 bits and the shift leaves 24, so the alpha stays 0xFF. For i =
        // 1, 0x9E3779B1 becomes the colour 0xFF9E3779.
        v.push_back({x, y, 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8)});
    }
    return v;
}

bool StartVideo() {
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* reason = "";
    return PlatformVideo_Init(true, &reason);
}

// Goes from name to id to table entry and gives nullptr for an unknown name. Callers use the
// result directly, so RegisterOnce has to run before the first lookup.
TRoutine Routine(const char* name) {
    int32_t id = -1;
    if (!Builtin_Find(name, &id)) return nullptr;
    TRoutine routine = nullptr;
    int count = 0;
    const char* found = nullptr;
    Builtin_GetEntry(id, &found, &routine, &count);
    return routine;
}

// The benchmark library may call one benchmark function several times while it settles the
// iteration count, and several benchmarks share the process, so the static flag keeps the
// registration to a single pass.
void RegisterOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    Shaders_InstallHooks();
    Textures_InstallCallouts();
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
}

// Wraps plain doubles as script arguments and reads the answer as a real, so it suits only
// routines that return a number or nothing. The result starts at 0, which is what comes back if
// the routine leaves it alone.
double CallReal(TRoutine routine, std::vector<double> values) {
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        RValue_InitReal(&args[i], values[i]);
    RValue result;
    RValue_InitReal(&result, 0.0);
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result.val;
}

// The order of the add calls is the order of the fields in each vertex. The callers count on 12
// bytes per vertex without the texture coordinate and 20 with it.
int32_t MakeFormat(bool texcoord) {
    CallReal(Routine("vertex_format_begin"), {});
    CallReal(Routine("vertex_format_add_position"), {});
    CallReal(Routine("vertex_format_add_colour"), {});
    if (texcoord) CallReal(Routine("vertex_format_add_textcoord"), {});
    return static_cast<int32_t>(CallReal(Routine("vertex_format_end"), {}));
}

// One SHDR record (type 2) holding the bare-GL baseline's program, as the
// data image lays it out: count, record offset, record words, texts.
std::vector<uint8_t> BaselineShaderImage() {
    const char* vs =
        "#version 330 core\nin vec3 tl_Position;\nin vec4 tl_Colour;\nuniform mat4 tl_Matrices[5];\nout vec4 v;\n"
        "void main() { v = tl_Colour; gl_Position = tl_Matrices[4] * vec4(tl_Position, 1.0); }\n";
    const char* fs = "#version 330 core\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n";
    // Thirteen words take 52 bytes. The 8 is the byte offset of the record, which therefore starts
    // at words[2]; entries 2, 6 and 7 are filled in below once the texts have their places.
    std::vector<uint32_t> words = {1, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> image(words.size() * 4);
    // Appends a length word, the characters and a zero byte left by resize, then returns the
    // offset of the first character rather than of the length. The first text is placed at 52, so
    // "baseline" gets offset 56. Offsets are used because resize may move the block.
    auto text = [&image](const char* t) {
        uint32_t n = static_cast<uint32_t>(std::strlen(t));
        size_t at = image.size();
        image.resize(at + 4 + n + 1);
        std::memcpy(&image[at], &n, 4);
        std::memcpy(&image[at + 4], t, n);
        return static_cast<uint32_t>(at + 4);
    };
    words[2] = text("baseline");
    words[6] = text(vs);
    words[7] = text(fs);
    // Copied last, over the space reserved at the front, because the text offsets are known only
    // now.
    std::memcpy(image.data(), words.data(), words.size() * 4);
    return image;
}

void FrozenBuffer(benchmark::State& state, bool shader) {
    if (!StartVideo()) {
        state.SkipWithError("no video");
        return;
    }
    RegisterOnce();
    WindowCreateInfo info = {};
    info.title = "bench";
    info.x = info.y = WINDOW_POS_CENTRED;
    info.width = info.height = kSide;
    info.hidden = true;
    PlatformWindow* window = PlatformWindow_Create(info);
    GR_D3D_InitBatch(VB_METHOD_RING);
    if (window == nullptr || !GR_D3D_Init(window, kSide, kSide, 0)) {
        state.SkipWithError("no device");
        return;
    }
    int32_t format = MakeFormat(false);
    int32_t vb = VertexBuffer_Create(kStripVertices * 12);
    CVertexBuffer* b = VertexBuffer_Get(vb);
    VertexBuffer_Begin(b, VertexFormat_Get(format));
    std::vector<StripVertex> strip = Strip();
    // The vertices go straight into the storage instead of through the writer builtins, so the
    // vertex count and write position must be set by hand before VertexBuffer_End: 10,000 vertices
    // and 120,000 bytes.
    std::memcpy(b->m_data, strip.data(), strip.size() * sizeof(StripVertex));
    b->m_vertexCount = kStripVertices;
    b->m_writePosition = kStripVertices * 12;
    VertexBuffer_End(b);
    // Freezing happens once, ahead of the timed loop, so its cost is not measured.
    VertexBuffer_Freeze(b);
    GR_D3D_StartFrame();
    GR_D3D_SetViewport(0, 0, kSide, kSide);
    GR_D3D_SetView(0, 0, kSide, kSide, 0);
    // Declared outside the branch so that the bytes given to Shader_Load live until the function
    // returns, past the last draw.
    std::vector<uint8_t> image = BaselineShaderImage();
    if (shader) {
        // A successful load is not enough: a shader can be present and still carry an error text,
        // so both are checked.
        if (!Shader_Load(image.data(), image.size(), image.data(), image.size()) ||
            Shader_Get(0)->m_errorText != nullptr) {
            state.SkipWithError("no shader");
            return;
        }
        Shader_SetWanted(Shader_Get(0));
        Shader_Apply();
    }
    for (auto _ : state) {
        Draw_Clear(0xFF000000u);
        VertexBuffer_Submit(b, gfx::PRIM_TRIANGLESTRIP, nullptr);
        // Pushes out batched work before the pixel is read, so the readback covers this
        // iteration's draw.
        GR_D3D_FlushBatch();
        uint32_t* pixel = GR_D3D_ReadTargetPixels(kSide, kSide, 10, 10, 1, 1);
        benchmark::DoNotOptimize(pixel);
        // The readback hands over a block on every iteration, which has to be released here or
        // memory would grow with the iteration count.
        MemoryManager_Free(pixel);
    }
    // Closes the frame started before the loop; all iterations run inside that one frame.
    GR_D3D_EndFrame(false);
    state.SetItemsProcessed(state.iterations() * kStripVertices);
    // Buffers and formats go first, then the device, and the window last, since the device was
    // created on it.
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    GR_D3D_Shutdown();
    PlatformWindow_Destroy(window);
}

// Through the fixed-function program.
void BM_FrozenBufferEngine(benchmark::State& state) {
    FrozenBuffer(state, false);
}
// Rates are based on wall-clock time, because the default CPU time of the main thread would miss
// work done on a renderer's own threads.
BENCHMARK(BM_FrozenBufferEngine)->UseRealTime();

// Through a game shader doing what the baseline's program does.
void BM_FrozenBufferEngineShader(benchmark::State& state) {
    FrozenBuffer(state, true);
}
BENCHMARK(BM_FrozenBufferEngineShader)->UseRealTime();

// One list of type and name pairs, expanded once to declare the pointers and once to load them, so
// a new GL function needs only one more line here.
#define BENCH_GL(X)                                              \
    X(PFNGLCLEARCOLORPROC, ClearColor)                           \
    X(PFNGLCLEARPROC, Clear)                                     \
    X(PFNGLVIEWPORTPROC, Viewport)                               \
    X(PFNGLREADPIXELSPROC, ReadPixels)                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
    X(PFNGLBUFFERDATAPROC, BufferData)                           \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                     \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)         \
    X(PFNGLCREATESHADERPROC, CreateShader)                       \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                       \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
    X(PFNGLATTACHSHADERPROC, AttachShader)                       \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)           \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                         \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                     \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)

struct BenchGL {
#define DECLARE(type, name) type name = nullptr;
    BENCH_GL(DECLARE)
#undef DECLARE
    bool Load() {
        bool ok = true;
// Builds the lookup name by joining text, so Clear is fetched as "glClear". A missing function
// clears ok but the remaining ones are still looked up.
#define LOAD(type, name)                                              \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
    ok = ok && name != nullptr;
        BENCH_GL(LOAD)
#undef LOAD
        return ok;
    }
};

void BM_FrozenBufferBareGL(benchmark::State& state) {
    if (!StartVideo()) {
        state.SkipWithError("no video");
        return;
    }
    // SDL reads these attributes when the window and context are created, so they must be set
    // first. Version 3.3 matches the "#version 330 core" shaders.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kSide, kSide, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    BenchGL gl;
    // Load needs a current context, which SDL_GL_CreateContext provides; the order of the test
    // keeps it from running without one.
    if (context == nullptr || !gl.Load()) {
        state.SkipWithError("no context");
        return;
    }
    // Turns pixels into clip space with y pointing down: x = 0 maps to -1, x = 256 to 1, and y = 0
    // to the top edge at 1.
    const char* vs =
        "#version 330 core\nin vec2 p;\nin vec4 c;\nout vec4 v;\n"
        "void main() { v = c; gl_Position = vec4(p.x / 128.0 - 1.0, 1.0 - p.y / 128.0, 0.0, 1.0); }\n";
    const char* fs = "#version 330 core\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n";
    GLuint program = gl.CreateProgram();
    for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = gl.CreateShader(kind);
        gl.ShaderSource(shader, 1, &text, nullptr);
        gl.CompileShader(shader);
        gl.AttachShader(program, shader);
    }
    // Attribute locations take effect only at the next link, so they are bound before LinkProgram.
    // They match the indices 0 and 1 enabled below.
    gl.BindAttribLocation(program, 0, "p");
    gl.BindAttribLocation(program, 1, "c");
    gl.LinkProgram(program);
    gl.UseProgram(program);
    GLuint vao = 0, vbo = 0;
    gl.GenVertexArrays(1, &vao);
    // The vertex array records the attribute setup that follows, and a core profile cannot draw
    // without one bound.
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    std::vector<StripVertex> strip = Strip();
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(strip.size() * sizeof(StripVertex)), strip.data(),
                  GL_STATIC_DRAW);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 12, nullptr);
    gl.EnableVertexAttribArray(1);
    // On a little-endian machine 0xFF9E3779 lies in memory as 79 37 9E FF, which is blue, green,
    // red, alpha; GL_BGRA puts the channels back in order. GL accepts that size only with
    // normalised values.
    gl.VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12, reinterpret_cast<const void*>(8));
    gl.Viewport(0, 0, kSide, kSide);
    uint32_t pixel = 0;
    for (auto _ : state) {
        gl.ClearColor(0, 0, 0, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, kStripVertices);
        gl.ReadPixels(10, 10, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        benchmark::DoNotOptimize(pixel);
    }
    state.SetItemsProcessed(state.iterations() * kStripVertices);
    gl.DeleteBuffers(1, &vbo);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteProgram(program);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_FrozenBufferBareGL)->UseRealTime();

void WriteThroughBuiltins(benchmark::State& state, bool checked) {
    RegisterOnce();
    Vertex_SetErrorChecking(checked);
    int32_t format = MakeFormat(true);
    // Looked up before the loop so that the name search stays out of the timing.
    TRoutine position = Routine("vertex_position"), colour = Routine("vertex_argb"),
             texcoord = Routine("vertex_texcoord"), begin = Routine("vertex_begin"), end = Routine("vertex_end");
    // Twenty bytes per vertex: 8 for position, 4 for colour, 8 for texture coordinate.
    int32_t vb = VertexBuffer_Create(kWritten * 20);
    RValue args[3];
    RValue result;
    RValue_InitReal(&result, 0.0);
    for (auto _ : state) {
        CallReal(begin, {static_cast<double>(vb), static_cast<double>(format)});
        for (int i = 0; i < kWritten; ++i) {
            // args[0] holds the buffer id for all three calls, while the other slots are
            // overwritten between them. The calls follow the field order of the format.
            RValue_InitReal(&args[0], vb);
            // Spreads the index over a grid 1024 wide: i = 2050 gives (2, 2), and the last vertex,
            // 99,999, gives (671, 97).
            RValue_InitReal(&args[1], i & 1023);
            RValue_InitReal(&args[2], i >> 10);
            position(result, nullptr, nullptr, 3, args);
            RValue_InitReal(&args[1], 0xFFFFFFFF);
            colour(result, nullptr, nullptr, 2, args);
            RValue_InitReal(&args[1], 0.25);
            RValue_InitReal(&args[2], 0.75);
            texcoord(result, nullptr, nullptr, 3, args);
        }
        CallReal(end, {static_cast<double>(vb)});
        benchmark::DoNotOptimize(VertexBuffer_Get(vb)->m_data);
    }
    state.SetItemsProcessed(state.iterations() * kWritten);
    // The checking switch outlives this function, so it is turned back on for whatever runs next.
    Vertex_SetErrorChecking(true);
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
}

void BM_WriteChecked(benchmark::State& state) {
    WriteThroughBuiltins(state, true);
}
BENCHMARK(BM_WriteChecked);

void BM_WriteUnchecked(benchmark::State& state) {
    WriteThroughBuiltins(state, false);
}
BENCHMARK(BM_WriteUnchecked);

void BM_WritePlainLoop(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(kWritten) * 20);
    for (auto _ : state) {
        uint8_t* p = data.data();
        for (int i = 0; i < kWritten; ++i) {
            const float xy[2] = {static_cast<float>(i & 1023), static_cast<float>(i >> 10)};
            const uint32_t argb = 0xFFFFFFFFu;
            const float uv[2] = {0.25f, 0.75f};
            // Copies of a fixed size avoid alignment and aliasing trouble in the byte array, and
            // compilers usually turn them into plain stores.
            std::memcpy(p, xy, 8);
            std::memcpy(p + 8, &argb, 4);
            std::memcpy(p + 12, uv, 8);
            p += 20;
        }
        benchmark::DoNotOptimize(data.data());
        // Makes the compiler treat the array as read after each pass; otherwise it could drop
        // writes that the next pass repeats.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWritten);
}
BENCHMARK(BM_WritePlainLoop);

}  // namespace

BENCHMARK_MAIN();
