// Render-target switches on the OpenGL device in an offscreen window, against
// a bare OpenGL framebuffer loop in the same process and the same context.
//
// Our side is what a draw event does: surface_set_target, one filled 4x4
// rectangle, surface_reset_target (Surface_SetTarget, Draw_Rectangle and
// Surface_ResetTarget of the graphics layer). The bare side does the same
// work the way a GL program writes it: a framebuffer object per target made
// once, then per switch glBindFramebuffer to the target, glViewport, the
// rectangle's six vertices sent with glBufferData and drawn with
// glDrawArrays, and glBindFramebuffer / glViewport back to the framebuffer
// the device draws the frame into. Two scenes: one surface switched to again
// and again, and eight surfaces taken in turn.
//
// Each round times a run of switches on the steady clock from the first call
// until glFinish has returned (both sides end the same way, so queued
// rasterising is counted), the sides alternate round by round, and the
// medians of the rounds are compared. It ends with the lines "NAME ratio R",
// R = our time per switch / the bare loop's.
// Usage: bench_render_target [ROUNDS] [SWITCHES] [SCENE]  (SCENE: only the scene of that name)
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/primitives.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"

namespace {

// Main opens a hidden window, starts the graphics device and loads the GL entry points from the
// device's context, then runs each scene inside one device frame. A scene gives the same switch
// count to RunEngine and to BareLoop::Run, which draw the same rectangles at the same places and
// each wait for the GPU before returning. The two share one context, so BareLoop saves the
// device's bindings before changing them and puts them back afterwards. Device, entry points and
// frame must be ready in that order before a scene is timed.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSide = 256;

// The GL names and entry points the bare loop uses, for the context current
// on this thread.
constexpr unsigned kTexture2D = 0x0DE1, kRGBA8 = 0x8058, kBGRA = 0x80E1, kUnsignedByte = 0x1401;
// Draw and read framebuffers are queried separately because the device may have different ones
// bound.
constexpr unsigned kFramebuffer = 0x8D40, kDrawFramebufferBinding = 0x8CA6, kReadFramebufferBinding = 0x8CAA;
constexpr unsigned kColourAttachment0 = 0x8CE0, kArrayBuffer = 0x8892, kStreamDraw = 0x88E0, kFloat = 0x1406;
constexpr unsigned kTriangles = 0x0004, kVertexShader = 0x8B31, kFragmentShader = 0x8B30;
constexpr unsigned kCurrentProgram = 0x8B8D, kVertexArrayBinding = 0x85B5, kArrayBufferBinding = 0x8894;
constexpr unsigned kViewportQuery = 0x0BA2, kTextureMinFilter = 0x2801, kNearest = 0x2600;

// Entry points are held as plain function pointers with built-in types, so no GL header is needed.
// The member order has no meaning, but each signature must match its GL function, since Load casts
// whatever address it gets to the member's type.
struct GL {
    void (*genTextures)(int, unsigned*);
    void (*deleteTextures)(int, const unsigned*);
    void (*bindTexture)(unsigned, unsigned);
    void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
    void (*texParameteri)(unsigned, unsigned, int);
    void (*genFramebuffers)(int, unsigned*);
    void (*deleteFramebuffers)(int, const unsigned*);
    void (*bindFramebuffer)(unsigned, unsigned);
    void (*framebufferTexture2D)(unsigned, unsigned, unsigned, unsigned, int);
    void (*viewport)(int, int, int, int);
    void (*genBuffers)(int, unsigned*);
    void (*deleteBuffers)(int, const unsigned*);
    void (*bindBuffer)(unsigned, unsigned);
    void (*bufferData)(unsigned, ptrdiff_t, const void*, unsigned);
    void (*genVertexArrays)(int, unsigned*);
    void (*deleteVertexArrays)(int, const unsigned*);
    void (*bindVertexArray)(unsigned);
    void (*enableVertexAttribArray)(unsigned);
    void (*vertexAttribPointer)(unsigned, int, unsigned, unsigned char, int, const void*);
    unsigned (*createShader)(unsigned);
    void (*shaderSource)(unsigned, int, const char* const*, const int*);
    void (*compileShader)(unsigned);
    void (*deleteShader)(unsigned);
    unsigned (*createProgram)();
    void (*attachShader)(unsigned, unsigned);
    void (*bindAttribLocation)(unsigned, unsigned, const char*);
    void (*linkProgram)(unsigned);
    void (*deleteProgram)(unsigned);
    void (*useProgram)(unsigned);
    void (*drawArrays)(unsigned, int, int);
    void (*getIntegerv)(unsigned, int*);
    void (*finish)();

    // F is deduced from the member passed in, so the cast always has that member's own signature.
    template <typename F>
    static bool Load(F* f, const char* name) {
        *f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
        return *f != nullptr;
    }
    // Stops at the first name that is not found and leaves the later members null. Main ends the
    // program in that case, so nothing is called through a partly filled table.
    bool LoadAll() {
        return Load(&genTextures, "glGenTextures") && Load(&deleteTextures, "glDeleteTextures") &&
               Load(&bindTexture, "glBindTexture") && Load(&texImage2D, "glTexImage2D") &&
               Load(&texParameteri, "glTexParameteri") && Load(&genFramebuffers, "glGenFramebuffers") &&
               Load(&deleteFramebuffers, "glDeleteFramebuffers") && Load(&bindFramebuffer, "glBindFramebuffer") &&
               Load(&framebufferTexture2D, "glFramebufferTexture2D") && Load(&viewport, "glViewport") &&
               Load(&genBuffers, "glGenBuffers") && Load(&deleteBuffers, "glDeleteBuffers") &&
               Load(&bindBuffer, "glBindBuffer") && Load(&bufferData, "glBufferData") &&
               Load(&genVertexArrays, "glGenVertexArrays") && Load(&deleteVertexArrays, "glDeleteVertexArrays") &&
               Load(&bindVertexArray, "glBindVertexArray") &&
               Load(&enableVertexAttribArray, "glEnableVertexAttribArray") &&
               Load(&vertexAttribPointer, "glVertexAttribPointer") && Load(&createShader, "glCreateShader") &&
               Load(&shaderSource, "glShaderSource") && Load(&compileShader, "glCompileShader") &&
               Load(&deleteShader, "glDeleteShader") && Load(&createProgram, "glCreateProgram") &&
               Load(&attachShader, "glAttachShader") && Load(&bindAttribLocation, "glBindAttribLocation") &&
               Load(&linkProgram, "glLinkProgram") && Load(&deleteProgram, "glDeleteProgram") &&
               Load(&useProgram, "glUseProgram") && Load(&drawArrays, "glDrawArrays") &&
               Load(&getIntegerv, "glGetIntegerv") && Load(&finish, "glFinish");
    }
};
// Filled once by main. RunEngine needs it too, for the closing finish call.
GL gl;

// The bare side's targets, program and vertices, made once in the device's
// context; Run keeps the device's own bindings as it found them.
class BareLoop {
public:
    // Makes one texture and one framebuffer per target, then the shared program and vertex layout.
    // It needs the device's context to be current and gl to be loaded, and targets must be at
    // least 1 because Run takes a remainder by the number of framebuffers.
    bool Start(int targets) {
        for (int i = 0; i < targets; ++i) {
            unsigned texture = 0, framebuffer = 0;
            gl.genTextures(1, &texture);
            gl.bindTexture(kTexture2D, texture);
            // The default minifying filter expects mipmaps, and these textures have a single
            // level.
            gl.texParameteri(kTexture2D, kTextureMinFilter, static_cast<int>(kNearest));
            // The null pointer reserves storage without uploading any pixels.
            gl.texImage2D(kTexture2D, 0, static_cast<int>(kRGBA8), kSide, kSide, 0, kBGRA, kUnsignedByte, nullptr);
            gl.genFramebuffers(1, &framebuffer);
            // Binding to kFramebuffer replaces both the draw and the read framebuffer, so both are
            // saved first and restored once the texture is attached.
            SaveBindings();
            gl.bindFramebuffer(kFramebuffer, framebuffer);
            gl.framebufferTexture2D(kFramebuffer, kColourAttachment0, kTexture2D, texture, 0);
            RestoreBindings();
            textures_.push_back(texture);
            framebuffers_.push_back(framebuffer);
        }
        // Maps pixel positions with y pointing down to clip space: (0, 0) becomes (-1, 1) and
        // (256, 256) becomes (1, -1). The 256 is kSide written out, so the two must change
        // together.
        static const char* const kVertex =
            "#version 330 core\n"
            "layout(location = 0) in vec2 position;\n"
            "layout(location = 1) in vec4 colour;\n"
            "out vec4 v_colour;\n"
            "void main() {\n"
            "    v_colour = colour;\n"
            "    gl_Position = vec4(position * vec2(2.0 / 256.0, -2.0 / 256.0) + vec2(-1.0, 1.0), 0.0, 1.0);\n"
            "}\n";
        static const char* const kPixel =
            "#version 330 core\n"
            "in vec4 v_colour;\n"
            "out vec4 fragColour;\n"
            "void main() { fragColour = v_colour; }\n";
        unsigned vs = gl.createShader(kVertexShader), fs = gl.createShader(kFragmentShader);
        gl.shaderSource(vs, 1, &kVertex, nullptr);
        gl.shaderSource(fs, 1, &kPixel, nullptr);
        gl.compileShader(vs);
        gl.compileShader(fs);
        program_ = gl.createProgram();
        gl.attachShader(program_, vs);
        gl.attachShader(program_, fs);
        gl.linkProgram(program_);
        // Deleting an attached shader only marks it; GL keeps it until the program itself goes, so
        // the program stays usable.
        gl.deleteShader(vs);
        gl.deleteShader(fs);
        SaveBindings();
        gl.genVertexArrays(1, &vao_);
        gl.bindVertexArray(vao_);
        gl.genBuffers(1, &buffer_);
        // The buffer must be bound before the attribute pointers are set, because each pointer
        // records the array buffer bound at that moment in the vertex array.
        gl.bindBuffer(kArrayBuffer, buffer_);
        gl.enableVertexAttribArray(0);
        gl.enableVertexAttribArray(1);
        gl.vertexAttribPointer(0, 2, kFloat, 0, sizeof(Vertex), nullptr);
        // The colour starts at byte 8, after the two floats, and is normalised from bytes to 0..1.
        // On a little-endian machine 0xFF00FF00 is stored as 00 FF 00 FF, which reads as opaque
        // green.
        gl.vertexAttribPointer(1, 4, kUnsignedByte, 1, sizeof(Vertex), reinterpret_cast<const void*>(8));
        RestoreBindings();
        return program_ != 0;
    }
    // Needs the context to be current. Main declares the object inside the scene loop, so it is
    // destroyed before the device is shut down.
    ~BareLoop() {
        gl.deleteBuffers(1, &buffer_);
        gl.deleteVertexArrays(1, &vao_);
        gl.deleteProgram(program_);
        gl.deleteFramebuffers(static_cast<int>(framebuffers_.size()), framebuffers_.data());
        gl.deleteTextures(static_cast<int>(textures_.size()), textures_.data());
    }

    // Saving, restoring and the final finish happen once per call and lie inside the timed span,
    // so their cost is spread over all the switches.
    void Run(int switches) {
        SaveBindings();
        gl.useProgram(program_);
        gl.bindVertexArray(vao_);
        gl.bindBuffer(kArrayBuffer, buffer_);
        // The draw framebuffer found on entry, which is where each switch returns to.
        const unsigned back = static_cast<unsigned>(saved_[0]);
        const size_t targets = framebuffers_.size();
        for (int i = 0; i < switches; ++i) {
            // Takes the targets in turn: with eight of them, switch 9 goes to index 1.
            gl.bindFramebuffer(kFramebuffer, framebuffers_[static_cast<size_t>(i) % targets]);
            gl.viewport(0, 0, kSide, kSide);
            // Moves the rectangle from switch to switch. The largest corner is (199 + 4, 149 + 4)
            // = (203, 153), still inside the 256-pixel target.
            const float x = static_cast<float>(i % 200), y = static_cast<float>(i % 150);
            // Two triangles sharing a diagonal cover the 4x4 square.
            const Vertex v[6] = {{x, y, 0xFF00FF00u},         {x + 4, y, 0xFF00FF00u}, {x + 4, y + 4, 0xFF00FF00u},
                                 {x + 4, y + 4, 0xFF00FF00u}, {x, y + 4, 0xFF00FF00u}, {x, y, 0xFF00FF00u}};
            gl.bufferData(kArrayBuffer, sizeof(v), v, kStreamDraw);
            gl.drawArrays(kTriangles, 0, 6);
            gl.bindFramebuffer(kFramebuffer, back);
            gl.viewport(0, 0, kWidth, kHeight);
        }
        // Waits for the queued drawing, so the clock stops after the work is done and not just
        // submitted.
        gl.finish();
        RestoreBindings();
    }

private:
    // Twelve bytes without padding. The stride and the colour offset of 8 in Start depend on this
    // layout.
    struct Vertex {
        float x, y;
        uint32_t colour;
    };
    // Slots 0 to 4 take one value each, and the viewport query writes four more into slots 5 to 8,
    // hence the array of nine. There is only one set of slots, so a second save before a restore
    // would lose the first.
    void SaveBindings() {
        gl.getIntegerv(kDrawFramebufferBinding, &saved_[0]);
        gl.getIntegerv(kReadFramebufferBinding, &saved_[1]);
        gl.getIntegerv(kCurrentProgram, &saved_[2]);
        gl.getIntegerv(kVertexArrayBinding, &saved_[3]);
        gl.getIntegerv(kArrayBufferBinding, &saved_[4]);
        gl.getIntegerv(kViewportQuery, &saved_[5]);
    }
    // The framebuffers go back through two separate binding points, since kFramebuffer would force
    // draw and read to be the same.
    void RestoreBindings() {
        gl.bindFramebuffer(0x8CA9, static_cast<unsigned>(saved_[0]));
        gl.bindFramebuffer(0x8CA8, static_cast<unsigned>(saved_[1]));
        gl.useProgram(static_cast<unsigned>(saved_[2]));
        gl.bindVertexArray(static_cast<unsigned>(saved_[3]));
        gl.bindBuffer(kArrayBuffer, static_cast<unsigned>(saved_[4]));
        gl.viewport(saved_[5], saved_[6], saved_[7], saved_[8]);
    }

    std::vector<unsigned> textures_;
    std::vector<unsigned> framebuffers_;
    unsigned program_ = 0, vao_ = 0, buffer_ = 0;
    int saved_[9] = {};
};

// Uses the same target order and positions as BareLoop::Run, so both sides draw alike. The surface
// list must not be empty.
void RunEngine(const std::vector<int32_t>& surfaces, int switches) {
    const size_t targets = surfaces.size();
    for (int i = 0; i < switches; ++i) {
        Surface_SetTarget(0, surfaces[static_cast<size_t>(i) % targets]);
        const float x = static_cast<float>(i % 200), y = static_cast<float>(i % 150);
        // The far corner is x + 3 where the bare loop uses x + 4: the engine's rectangle includes
        // its last pixel, so both fill 4x4.
        Draw_Rectangle(x, y, x + 3, y + 3, false);
        Surface_ResetTarget();
    }
    // Rectangles may still be waiting in the vertex batch, and finish waits only for commands GL
    // has already been given.
    GR_D3D_FlushBatch();
    gl.finish();
}

// Takes a copy, so sorting leaves the caller's rounds in order. Seven values give the one at index
// 3; four give the mean of indices 1 and 2. The list must not be empty, which main ensures by
// running at least one round.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Divides the whole span by the switch count: 5000 microseconds for 2000 switches gives 2.5. A
// zero count is ruled out by the clamp in main.
template <typename F>
double MicrosPerSwitch(int switches, F run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / switches;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so rounds and switches are at least
    // 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int switches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    // Without a third argument both scenes run. A name that matches neither skips them all and the
    // program ends normally with no ratio lines.
    const std::string only = argc > 3 ? argv[3] : "";
    // The final 0 keeps a driver already chosen in the environment. This has to come before the
    // video system starts, which is when SDL reads it.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* reason = "";
    if (!PlatformVideo_Init(true, &reason)) {
        std::fprintf(stderr, "no video: %s\n", reason);
        return 1;
    }
    WindowCreateInfo info = {};
    info.title = "bench";
    info.x = info.y = WINDOW_POS_CENTRED;
    info.width = kWidth;
    info.height = kHeight;
    info.hidden = true;
    PlatformWindow* window = PlatformWindow_Create(info);
    Textures_InstallCallouts();
    GR_D3D_InitBatch(VB_METHOD_RING);
    // The order matters: the window must exist before the device is made on it, and the entry
    // points are looked up last, once the device's context exists.
    if (window == nullptr || !GR_D3D_Init(window, kWidth, kHeight, 0) || !gl.LoadAll()) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    // The same green as the bare loop's vertices.
    Draw_SetColour(0xFF00FF00u);

    struct SceneSpec {
        const char* name;
        int targets;
    };
    const SceneSpec scenes[] = {{"render_target", 1}, {"render_targets8", 8}};
    std::vector<std::string> lines;
    for (const SceneSpec& scene : scenes) {
        if (!only.empty() && only != scene.name) continue;
        std::vector<int32_t> surfaces;
        for (int i = 0; i < scene.targets; ++i)
            surfaces.push_back(Surface_Create(kSide, kSide, -1));
        BareLoop bare;
        if (!bare.Start(scene.targets)) {
            std::fprintf(stderr, "the bare loop's program did not build\n");
            return 1;
        }
        std::vector<double> ours, theirs;
        // The frame is opened before either side runs, so the framebuffer the bare loop finds
        // bound and returns to is the one the device is drawing into.
        GR_D3D_StartFrame();
        // A warm-up round each: programs, buffers and targets are made.
        RunEngine(surfaces, switches / 10 + 1);
        // The added 1 keeps the warm-up from being empty for small counts. The default 2000 gives
        // 201 switches, enough to visit each of eight targets at least 25 times.
        bare.Run(switches / 10 + 1);
        for (int r = 0; r < rounds; ++r) {
            // Running the sides back to back in each round lets slow changes in machine speed fall
            // on both.
            ours.push_back(MicrosPerSwitch(switches, [&] { RunEngine(surfaces, switches); }));
            theirs.push_back(MicrosPerSwitch(switches, [&] { bare.Run(switches); }));
        }
        GR_D3D_EndFrame(true);
        // Surfaces are freed only after the frame that drew into them has ended.
        for (int32_t id : surfaces)
            Surface_Free(id, true);
        const double a = Median(ours), b = Median(theirs);
        std::printf("%s ours %.2f us/switch, bare GL %.2f us/switch (medians of %d rounds of %d)\n", scene.name, a, b,
                    rounds, switches);
        // Kept until every scene is done, so the ratios come out together at the end. Above 1
        // means the engine is slower per switch.
        lines.push_back(std::string(scene.name) + " ratio " + std::to_string(a / b));
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());

    // Taken down in reverse order of creation: textures while the device exists, then the device,
    // its window and the video system.
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    PlatformWindow_Destroy(window);
    PlatformVideo_Quit();
    return 0;
}
