// Surfaces and read-back: the surface stack and the device's render-target
// stack on the recording device, then pixels under offscreen OpenGL
// (surface_getpixel_ext, surface_save decoded by libpng itself, the buffer
// transfers, surface_copy's clipping, a TXTR page drawn through its entry).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/buffer/buffer_graphics.h"
#include "graphics/bitmap.h"
#include "graphics/primitives.h"
#include "graphics/readback.h"
#include "graphics/render_state_cache.h"
#include "graphics/room_draw.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "graphics_test_util.h"
#include "platform/sdl/sdl_window.h"
#include "recording_fixture.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

namespace fs = std::filesystem;
using gtest_graphics::Value;

namespace {

// Both outcomes are checked against this text: after eight levels the last error must differ from
// it, and after the ninth it must contain it. The second check is for a substring, so the runner
// may put its own words around the message.
constexpr const char* kStackFull =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";

// One argument of a builtin call: a number or any value.
struct Arg {
    // The constructors are implicit so that a braced list such as {s, 3, 2} turns into arguments
    // by itself. Integers become doubles on the way in, and the Value overload lets strings stand
    // in the same list.
    Arg(int i) : value(static_cast<double>(i)) {}  // NOLINT: call tables read better with plain numbers
    Arg(double d) : value(d) {}                    // NOLINT
    Arg(const Value& v) : value(v) {}              // NOLINT
    Value value;
};

// Calls a registered builtin by name with the given arguments.
double Call(const char* name, std::vector<Arg> args, Value* out = nullptr) {
    // The flag is static inside the function, so the builtins are registered once per process, at
    // the first call from whichever fixture runs first.
    static bool registered = false;
    if (!registered) {
        GR_RegisterTextureSurfaceFunctions();
        registered = true;
    }
    int32_t id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    TRoutine routine = nullptr;
    int argCount = 0;
    const char* found = nullptr;
    Builtin_GetEntry(id, &found, &routine, &argCount);
    // The count the builtin was registered with must equal the number of arguments given, so a
    // call with one too many or too few fails under the builtin's name.
    EXPECT_EQ(argCount, static_cast<int>(args.size())) << name;
    // args is a parameter taken by value and lives until Call returns, so whatever the copied
    // values refer to is still there while the routine runs.
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        values[i] = args[i].value.v;
    // The result starts as the number 0, which is what the caller gets from a routine that writes
    // no result.
    Value result(0.0);
    routine(result.v, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    if (out != nullptr) *out = result;
    // A pointer result is turned into its address as a number. That lets a test compare
    // surface_get_texture, whose pointer carries a texture index, directly with the index from
    // Surface_GetTexture.
    return result.v.Kind() == VALUE_PTR ? static_cast<double>(reinterpret_cast<intptr_t>(result.v.ptr))
                                        : RValue_ToReal(&result.v);
}

// Runs the surface builtins on the recording device, so tests read the calls made to the device
// from its log instead of looking at pixels. The surface stack, the render-target stack and the
// textures are globals, which is why the teardown empties each of them.
class SurfaceStackTest : public RecordingTest {
protected:
    void SetUp() override {
        // The callouts have to be saved before Textures_InstallCallouts replaces them. They go
        // back after the base teardown, the reverse of the order here.
        saved_ = GR_Callouts();
        Textures_InstallCallouts();
        RecordingTest::SetUp();
        // Many tests provoke errors on purpose and read them back with Runner_GetLastErrorText, so
        // showing them is turned off until the teardown.
        Runner_SetShowErrors(false);
    }
    void TearDown() override {
        // A failed ASSERT can leave levels on either stack. Both are emptied before the textures
        // are freed, so that no level still refers to a freed texture.
        GR_D3D_PopAllRenderTargets();
        Surface_ClearStack();
        GR_Texture_FreeAll();
        RecordingTest::TearDown();
        GR_SetGraphicsCallouts(saved_);
        Runner_SetShowErrors(true);
    }
    GraphicsCallouts saved_;
};

TEST_F(SurfaceStackTest, TheNinthNestedLevelIsRefusedWithTheMessage) {
    // The frame's own application surface is the first level.
    int32_t application = Surface_Create(640, 480, -1);
    // This level is set by a direct call and levels 2 to 8 by the builtin, so the builtin's eighth
    // call is the ninth level and the first one refused.
    ASSERT_TRUE(Surface_SetTarget(0, application));
    int32_t s = static_cast<int32_t>(Call("surface_create", {32, 16}));
    // The same surface is set seven times over. Levels are counted by calls, not by different
    // surfaces.
    for (int level = 2; level <= 8; ++level)
        ASSERT_EQ(Call("surface_set_target", {s}), 1.0) << level;
    EXPECT_STRNE(Runner_GetLastErrorText(), kStackFull);
    EXPECT_EQ(Call("surface_set_target", {s}), 0.0);
    EXPECT_THAT(Runner_GetLastErrorText(), ::testing::HasSubstr(kStackFull));
    // The refused level left neither stack deeper.
    EXPECT_EQ(Surface_StackDepth(), 8);
    EXPECT_EQ(GR_D3D_RenderTargetDepth(), 8);
    // Eight resets undo the seven builtin levels and the application surface's own. The next reset
    // finds an empty stack and answers 0, and the current target is -1 again.
    for (int level = 8; level >= 1; --level)
        EXPECT_EQ(Call("surface_reset_target", {}), 1.0) << level;
    EXPECT_EQ(Call("surface_reset_target", {}), 0.0);
    EXPECT_EQ(Surface_CurrentTarget(0), -1);
}

TEST_F(SurfaceStackTest, TargetsSwitchTheDeviceAndComeBackWithTheSavedView) {
    int32_t s = static_cast<int32_t>(Call("surface_create", {100, 50}));
    // The fractions are there for the checks after the reset: the saved view comes back cut to
    // whole numbers, not rounded, so 10.75 returns as 10 and 320.9 as 320.
    GR_D3D_SetView(10.75f, 20.5f, 320.9f, 240.2f, 0);
    GR_D3D_SetViewport(1, 2, 300, 200);
    device_->ClearLog();
    ASSERT_EQ(Call("surface_set_target", {s}), 1.0);
    EXPECT_EQ(GR_D3D_CurrentRenderTarget(0), Surface_GetRecord(s));
    EXPECT_EQ(device_->Calls("SetRenderTarget 0 tex").size(), 1u);
    // Setting a target also makes the viewport and the view cover the surface, here 100 wide, in
    // place of the 300 wide viewport and 320.9 wide view set above.
    EXPECT_EQ(GR_Transform.viewportWidth, 100);
    EXPECT_FLOAT_EQ(GR_Transform.viewWidth, 100.0f);
    EXPECT_EQ(Surface_CurrentTarget(0), s);
    ASSERT_EQ(Call("surface_reset_target", {}), 1.0);
    EXPECT_EQ(GR_D3D_CurrentRenderTarget(0), nullptr);
    EXPECT_FLOAT_EQ(GR_Transform.viewX, 10.0f);
    EXPECT_FLOAT_EQ(GR_Transform.viewY, 20.0f);
    EXPECT_FLOAT_EQ(GR_Transform.viewWidth, 320.0f);
    EXPECT_EQ(GR_Transform.viewportX, 1);
    EXPECT_EQ(GR_Transform.viewportHeight, 200);
    EXPECT_EQ(Surface_CurrentTarget(0), -1);
    // Other slots are set without a level.
    ASSERT_EQ(Call("surface_set_target_ext", {1, s}), 1.0);
    EXPECT_EQ(Surface_StackDepth(), 0);
    // Slot 4 is refused where slot 1 was accepted, and an id that belongs to no surface is refused
    // as well.
    EXPECT_EQ(Call("surface_set_target_ext", {4, s}), 0.0);
    EXPECT_EQ(Call("surface_set_target", {12345}), 0.0);
}

// The surface is made with Surface_Create because the surface_create builtin would bring 9000 down
// to 8192, and the surface would then get its texture.
TEST_F(SurfaceStackTest, ASurfaceWithoutADeviceTextureIsNeverATarget) {
    // Wider than a texture can be: the surface exists, its slot holds nothing.
    int32_t s = Surface_Create(9000, 10, -1);
    ASSERT_TRUE(Surface_Exists(s));
    EXPECT_EQ(Surface_GetRecord(s), nullptr);
    EXPECT_EQ(Call("surface_set_target", {s}), 0.0);
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(GR_D3D_RenderTargetDepth(), 0);
    EXPECT_EQ(Call("surface_getpixel_ext", {s, 0, 0}), 0.0);
    // Setting the surface as a target and reading from it are refused, but drawing it still goes
    // through the batch and reaches the device as one draw call.
    Call("draw_surface", {s, 0, 0});
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->drawCalls, 1);
}

// A game may keep the id of a freed surface. As the id is not given out again, such an id answers
// as missing (exists 0, width -1) and does not reach a newer surface.
TEST_F(SurfaceStackTest, IdsAreNeverReused) {
    int32_t a = static_cast<int32_t>(Call("surface_create", {8, 8}));
    Call("surface_free", {a});
    EXPECT_EQ(Call("surface_exists", {a}), 0.0);
    int32_t b = static_cast<int32_t>(Call("surface_create", {8, 8}));
    int32_t c = static_cast<int32_t>(Call("surface_create", {8, 8}));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    EXPECT_EQ(Call("surface_get_width", {b}), 8.0);
    EXPECT_EQ(Call("surface_get_width", {a}), -1.0);
    EXPECT_EQ(Call("surface_get_texture", {b}), static_cast<double>(Surface_GetTexture(b)));
    EXPECT_TRUE(GR_Texture_Exists(Surface_GetTexture(b)));
}

TEST_F(SurfaceStackTest, SizesAreChecked) {
    int32_t s = static_cast<int32_t>(Call("surface_create", {8, 8}));
    // surface_resize refuses these sizes; surface_create makes a surface of
    // each, every side brought into 1 .. 8192.
    struct Case {
        // w and h are the sizes asked for, madeW and madeH what surface_create makes of them. Each
        // side is limited by itself: 8193 x 10 becomes 8192 x 10, and -5 x 5 becomes 1 x 5.
        int32_t w, h, madeW, madeH;
    } bad[] = {{0, 100, 1, 100}, {100, 0, 100, 1}, {8193, 10, 8192, 10}, {10, 8193, 10, 8192}, {-5, 5, 1, 5}};
    for (const Case& c : bad) {
        // Each row raises an error on purpose, so the abort it may leave is cleared before the
        // next row's calls.
        Runner_ClearAbort();
        EXPECT_EQ(Call("surface_resize", {s, c.w, c.h}), 0.0) << c.w << "x" << c.h;
        EXPECT_THAT(Runner_GetLastErrorText(), ::testing::HasSubstr("Invalid surface dimensions"));
        const double made = Call("surface_create", {c.w, c.h});
        // An id above s shows that a new surface was made, since ids grow and a failure could not
        // give a larger one.
        EXPECT_GT(made, s) << c.w << "x" << c.h;
        EXPECT_EQ(Call("surface_get_width", {made}), c.madeW);
        EXPECT_EQ(Call("surface_get_height", {made}), c.madeH);
        Call("surface_free", {made});
    }
    EXPECT_EQ(Call("surface_get_width", {s}), 8.0);
    EXPECT_EQ(Call("surface_resize", {9999, 4, 4}), 0.0);
    EXPECT_THAT(Runner_GetLastErrorText(), ::testing::HasSubstr("Surface does not exist"));
    int32_t oldTexture = Surface_GetTexture(s);
    EXPECT_EQ(Call("surface_resize", {s, 30, 20}), 1.0);
    EXPECT_EQ(Call("surface_get_width", {s}), 30.0);
    EXPECT_EQ(Call("surface_get_height", {s}), 20.0);
    EXPECT_EQ(Surface_GetRecord(s)->Width(), 30);
    // The freed slot was taken again.
    EXPECT_EQ(Surface_GetTexture(s), oldTexture);
    // The application surface's new size waits for the next frame.
    GR_ApplicationSurface.id = s;
    // The call answers 1 at once but only notes the size: the pending width is 64 while the
    // surface's texture is still 30 wide.
    EXPECT_EQ(Call("surface_resize", {s, 64, 48}), 1.0);
    EXPECT_TRUE(GR_ApplicationSurface.resizePending);
    EXPECT_EQ(GR_ApplicationSurface.pendingWidth, 64);
    EXPECT_EQ(Surface_GetRecord(s)->Width(), 30);
    // GR_ApplicationSurface is a global, so it is put back to its defaults or later tests would
    // take s for the application surface.
    GR_ApplicationSurface = ApplicationSurfaceState();
}

// Freeing a surface that is the current target takes its level off both stacks, so the device is
// back on the window with no reset call. A device reset goes further and drops the surfaces
// themselves, the application surface's id included.
TEST_F(SurfaceStackTest, FreeingTheCurrentTargetPopsALevelAndResetsForgetEverySurface) {
    int32_t s = static_cast<int32_t>(Call("surface_create", {8, 8}));
    ASSERT_EQ(Call("surface_set_target", {s}), 1.0);
    Call("surface_free", {s});
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(GR_D3D_RenderTargetDepth(), 0);
    EXPECT_EQ(GR_D3D_CurrentRenderTarget(0), nullptr);
    int32_t t = static_cast<int32_t>(Call("surface_create", {8, 8}));
    GR_D3D_ResetDevice();
    EXPECT_EQ(Call("surface_exists", {t}), 0.0);
    EXPECT_EQ(GR_ApplicationSurface.id, SURFACE_NO_APPLICATION);
    // Missing surfaces are reported, not drawn.
    Call("draw_surface", {t, 0, 0});
    EXPECT_THAT(Runner_GetLastErrorText(), ::testing::HasSubstr("Trying to use non-existing surface."));
}

// Between frames the application surface's pixels wait in the back buffer.
// Whatever draws there or clears it first copies them back, once and ahead of
// its own pixels, and a batch waiting then is drawn once, after the copy.
TEST_F(SurfaceStackTest, DrawingIntoTheBackBufferBetweenFramesFirstTakesTheSurfaceBack) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. They reach the
        // surface and the device through globals.
        void (*draw)();
        // The draw's own first call to the device.
        const char* drawn;
    };
    // Each prefix ends in a space or goes on into the arguments. Without the space "DrawPrimitive"
    // would also match the log lines of DrawPrimitiveUP.
    const Row rows[] = {
        {"a batched rectangle",
         [] {
             // The rectangle only waits in the batch until it is flushed, so the flush belongs to
             // the draw. Without it no DrawPrimitive would be logged.
             Draw_Rectangle(1, 1, 4, 4, false);
             GR_D3D_FlushBatch();
         },
         "DrawPrimitive "},
        {"a clear", [] { Draw_Clear(0x00FF00); }, "Clear 7 "},
        {"a draw of the caller's own vertices",
         [] {
             // These vertices go straight to the device, past the batch, so the copy has to be set
             // off by the device's own hook and not by the batch code.
             const VertexPC v[3] = {{0, 0, 0, 0xFF0000FFu}, {4, 0, 0, 0xFF0000FFu}, {0, 4, 0, 0xFF0000FFu}};
             GR_D3D_Device()->DrawPrimitiveUP(gfx::PRIM_TRIANGLELIST, 1, v, sizeof(VertexPC));
         },
         "DrawPrimitiveUP "},
        {"a rectangle waiting while the surface is read",
         [] {
             // Looking up the application surface asks for its pixels while the rectangle still
             // waits. One read and one DrawPrimitive are still wanted, with the read first.
             Draw_Rectangle(1, 1, 4, 4, false);
             Surface_Find(GR_ApplicationSurface.id);
             GR_D3D_FlushBatch();
         },
         "DrawPrimitive "},
        // Last: the back buffer is smaller from then on.
        {"a new back buffer",
         [] {
             // The parameters are taken from the device so that only the width changes. The
             // surface's pixels lie in the buffer being replaced, so they must be read before the
             // Reset.
             gfx::PresentParameters parameters{};
             GR_D3D_Device()->GetPresentParameters(&parameters);
             parameters.backBufferWidth = 320;
             GR_D3D_Device()->Reset(parameters);
         },
         "Reset 320x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int32_t app = Surface_Create(640, 480, -1);
        GR_ApplicationSurface.id = app;
        // From here until the matching reset, drawing meant for the surface goes into the back
        // buffer. The hook must be off meanwhile, or the room's own first draw would set off the
        // copy.
        ASSERT_TRUE(Surface_SetTargetInBackBuffer(app));
        // The room's own drawing is the surface's.
        EXPECT_FALSE(device_->HasBackBufferDrawHook());
        Draw_Rectangle(1, 1, 4, 4, false);
        // Ending the level arms the hook: from now on the back buffer holds pixels that belong to
        // the surface, and the next draw there has to save them first.
        ASSERT_TRUE(Surface_ResetTargetInBackBuffer());
        EXPECT_TRUE(device_->HasBackBufferDrawHook());
        // Presenting and starting the next frame draw nothing there.
        GR_D3D_EndFrame(true);
        ASSERT_TRUE(GR_D3D_StartFrame());
        // Nor does drawing into another surface.
        const int32_t other = Surface_Create(8, 8, -1);
        ASSERT_TRUE(Surface_SetTarget(0, other));
        Draw_Clear(0xFF);
        Draw_Rectangle(1, 1, 4, 4, false);
        ASSERT_TRUE(Surface_ResetTarget());
        EXPECT_TRUE(Surface_ApplicationInBackBuffer());
        EXPECT_TRUE(device_->HasBackBufferDrawHook());

        // The log is emptied right before the row's draw, so the counts below leave out the calls
        // made while setting up.
        device_->ClearLog();
        row.draw();
        const std::vector<std::string>& log = device_->log;
        EXPECT_EQ(device_->Calls("ReadPixels 0 0 640 480").size(), 1u);
        EXPECT_EQ(device_->Calls("UpdateTexture").size(), 1u);
        EXPECT_EQ(device_->Calls(row.drawn).size(), 1u);
        // Both positions are indexes into the same log. If the read were missing, find would give
        // the end of the log, and the comparison below would fail as well.
        const auto read = std::find(log.begin(), log.end(), "ReadPixels 0 0 640 480");
        const auto drawn =
            std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(row.drawn); });
        EXPECT_LT(read - log.begin(), drawn - log.begin());
        // The copy leaves the back buffer as the target and switches the hook off, so further
        // draws there cost no second copy.
        EXPECT_EQ(GR_D3D_CurrentRenderTarget(0), nullptr);
        EXPECT_FALSE(Surface_ApplicationInBackBuffer());
        EXPECT_FALSE(device_->HasBackBufferDrawHook());

        Surface_Free(other, false);
        Surface_Free(app, true);
        GR_ApplicationSurface = ApplicationSurfaceState();
    }
}

// ---- Pixels under OpenGL ----

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// LoadSaveFolders takes a plain function that returns the folder, so the path has to live in a
// global. The pointer SaveArea returns is good until this string changes.
std::string g_saveArea;
const char* SaveArea() {
    return g_saveArea.c_str();
}

// A PNG read by libpng's own simplified reader into RGBA bytes.
struct DecodedPng {
    // A width of 0 means the file could not be read. rgba holds the rows from the top, four bytes
    // a pixel with no padding.
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;
};

// Failure gives an empty picture, which the callers' checks on the width then report. Reading with
// libpng itself keeps the check apart from the engine's own PNG code.
DecodedPng DecodeWithLibpng(const std::string& path) {
    DecodedPng out;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // Whether the file has alpha must be noted before the format is overwritten, because
    // PNG_FORMAT_RGBA contains the alpha flag for any file. PNG_IMAGE_SIZE depends on the new
    // format, so the buffer is sized after it.
    out.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return DecodedPng();
    out.width = image.width;
    out.height = image.height;
    return out;
}

// Runs the same builtins on a real OpenGL device in a hidden window. Each test body runs inside
// one open frame, started by SetUp and ended by TearDown, so it can draw and read back at once.
class GLSurfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL picks its video driver while it is initialised, so the variable has to be set first.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        saved_ = GR_Callouts();
        Textures_InstallCallouts();
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        // The device state is a global shared with the other fixtures, so it starts from its
        // defaults before the batch and the device are set up.
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        // Drawn texels replace what is below them.
        GR_D3D_SetBlendModeExt(gfx::BLEND_ONE, gfx::BLEND_ZERO);
        // The process id in the name keeps test processes running side by side out of each other's
        // folder.
        fs::path base = fs::temp_directory_path() / ("surface_test_" + std::to_string(getpid()));
        fs::create_directories(base);
        // canonical needs a folder that exists, so it comes after create_directories. The slash at
        // the end lets file names be appended directly.
        g_saveArea = fs::canonical(base).string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, SaveArea});
        Runner_SetShowErrors(false);
    }
    void TearDown() override {
        Runner_SetShowErrors(true);
        LoadSave_SetFolders(LoadSaveFolders{});
        fs::remove_all(g_saveArea);
        // The frame is ended and the textures freed while the device still exists, then the device
        // goes, and the window it draws into goes last.
        GR_D3D_EndFrame(false);
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
        // Only the buffer transfer test installs these hooks, but removing them here covers it
        // even when it stops at a failed ASSERT.
        BufferGraphics_Install(nullptr);
    }

    // A surface cleared to an engine colour with alpha (0xAABBGGRR).
    int32_t ClearedSurface(int32_t w, int32_t h, uint32_t colour) {
        int32_t s = static_cast<int32_t>(Call("surface_create", {w, h}));
        // gtest's ASSERT macros return without a value, so a helper that returns an id has to use
        // EXPECT.
        EXPECT_TRUE(Surface_SetTarget(0, s));
        GR_D3D_Clear(colour, 1.0f, 0, 1);
        EXPECT_TRUE(Surface_ResetTarget());
        return s;
    }
    // The pixels come row by row as 0xAARRGGBB words, the device's order, while ClearedSurface
    // takes 0xAABBGGRR. The grabbed block belongs to the caller and is freed here once it is
    // copied.
    std::vector<uint32_t> SurfacePixels(int32_t s) {
        CSurface* surface = Surface_Find(s);
        uint32_t* block = Surface_GrabPixels(s, 0, 0, surface->width, surface->height);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        std::vector<uint32_t> out(block, block + surface->width * surface->height);
        MemoryManager_Free(block);
        return out;
    }

    PlatformWindow* window_ = nullptr;
    GraphicsCallouts saved_;
};

TEST_F(GLSurfaceTest, GetPixelExtAnswersAlphaAndEngineColour) {
    int32_t s = ClearedSurface(16, 8, 0x800000FFu);
    // The value is 2147483903, more than a signed 32-bit integer holds, so it must come back as an
    // unsigned number. surface_getpixel leaves the alpha byte out and answers plain red.
    EXPECT_EQ(Call("surface_getpixel_ext", {s, 3, 2}), static_cast<double>(0x800000FFu));
    EXPECT_EQ(Call("surface_getpixel", {s, 3, 2}), static_cast<double>(0x0000FFu));
    // Outside the surface nothing can be read.
    EXPECT_EQ(Call("surface_getpixel_ext", {s, 16, 0}), 0.0);
}

TEST_F(GLSurfaceTest, SaveWritesWhatWasDrawnAsRgba) {
    // In the engine's order the colour is alpha 0x40, blue 0x11, green 0x22 and red 0x33, so the
    // file's RGBA bytes must be 33 22 11 40.
    int32_t s = ClearedSurface(100, 50, 0x40112233u);
    // A 3 x 2 texture of known pixels (blue, green, red, alpha in memory).
    const uint32_t texels[6] = {0xFF0000FFu, 0x8000FF00u, 0x00FF0000u, 0x04010203u, 0xFDFAFBFCu, 0x82646E78u};
    // The texels' alphas run from 0 to 0xFF. 0x00FF0000 is fully transparent red and must keep its
    // red, which blending or multiplying by alpha would lose.
    int32_t t = GR_Texture_CreateFromImage(3, 2, reinterpret_cast<const uint8_t*>(texels), sizeof(texels));
    ASSERT_TRUE(Surface_SetTarget(0, s));
    ASSERT_TRUE(GR_Texture_Draw(t, 10, 5));
    ASSERT_TRUE(Surface_ResetTarget());
    Call("surface_save", {s, Value::String("shots/saved.png")});
    DecodedPng png = DecodeWithLibpng(g_saveArea + "shots/saved.png");
    ASSERT_EQ(png.width, 100u);
    ASSERT_EQ(png.height, 50u);
    EXPECT_TRUE(png.hasAlpha);
    auto at = [&](int x, int y) {
        const uint8_t* p = &png.rgba[(static_cast<size_t>(y) * 100 + static_cast<size_t>(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{0x33, 0x22, 0x11, 0x40}));
    EXPECT_EQ(at(99, 49), (std::vector<int>{0x33, 0x22, 0x11, 0x40}));
    for (int i = 0; i < 6; ++i) {
        uint32_t p = texels[i];
        std::vector<int> rgba = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                                 static_cast<int>(p & 255), static_cast<int>(p >> 24)};
        // Texel i lands at column 10 + i % 3 and row 5 + i / 3, so texel 4 is at (11, 6). The
        // check after the loop looks one pixel to the right of the picture, where the clear colour
        // must remain.
        EXPECT_EQ(at(10 + i % 3, 5 + i / 3), rgba) << i;
    }
    EXPECT_EQ(at(13, 5), (std::vector<int>{0x33, 0x22, 0x11, 0x40}));
    // A part, named into a folder that does not exist yet.
    Call("surface_save_part", {s, Value::String("more/part.png"), 10, 5, 2, 2});
    DecodedPng part = DecodeWithLibpng(g_saveArea + "more/part.png");
    ASSERT_EQ(part.width, 2u);
    // Bytes 8 to 11 are the third pixel of the 2 x 2 part, the left one of its second row. That is
    // texel 3, 0x04010203, so the bytes read 01 02 03 04.
    EXPECT_EQ(std::vector<int>(part.rgba.begin() + 8, part.rgba.begin() + 12),
              (std::vector<int>{0x01, 0x02, 0x03, 0x04}));
}

TEST_F(GLSurfaceTest, BufferTransfersRoundTripByteForByte) {
    int32_t s = ClearedSurface(7, 5, 0);
    // The buffer code reaches surfaces through an interface, which BufferGraphics returns once the
    // hooks are installed.
    Textures_InstallHooks();
    IBufferGraphics* graphics = BufferGraphics();
    ASSERT_TRUE(graphics->Surface_Exists(s));
    ASSERT_EQ(graphics->Surface_GetWidth(s), 7);
    // out starts with a filler value so that pixels left unwritten show up as differences. The
    // values in the input differ from pixel to pixel, so swapped rows or channels would show too.
    std::vector<uint32_t> in(35), out(35, 0xDEADBEEF);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint32_t>(i * 0x01030507u + 0x11u);
    ASSERT_TRUE(graphics->Surface_WritePixels(s, in.data()));
    ASSERT_TRUE(graphics->Surface_ReadPixels(s, out.data()));
    EXPECT_EQ(in, out);
    EXPECT_FALSE(graphics->Surface_ReadPixels(s + 100, out.data()));
}

TEST_F(GLSurfaceTest, GrabbedRegionsBecomeBitmapsRowByRow) {
    int32_t s = ClearedSurface(6, 4, 0);
    std::vector<uint32_t> pattern(24);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = 0x80000000u | static_cast<uint32_t>(i * 0x010101u);
    // Pixel i is grey i with alpha 0x80. The region starts at (2, 1), so its last pixel, x 2 in
    // row 1, is number 2 * 6 + 4 = 16, which is 0x80101010.
    GR_D3D_WriteTexturePixels(pattern.data(), Surface_GetRecord(s), 0, 0, 6, 4);
    TBitmap* bitmap = Surface_GrabToBitmap(s, 2, 1, 3, 2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetPixelFormat(), BITMAP_32BIT);
    EXPECT_EQ(bitmap->GetWidth(), 3);
    for (int row = 0; row < 2; ++row) {
        uint8_t* address = nullptr;
        // Each row's address is asked for by itself, so the test assumes nothing about how the
        // bitmap spaces or orders its rows in memory.
        bitmap->Lock(row, &address, nullptr);
        for (int x = 0; x < 3; ++x) {
            uint32_t p;
            std::memcpy(&p, address + 4 * x, 4);
            EXPECT_EQ(p, pattern[static_cast<size_t>((1 + row) * 6 + 2 + x)]) << x << "," << row;
        }
    }
    delete bitmap;
    EXPECT_EQ(Surface_GrabToBitmap(s + 1000, 0, 0, 1, 1), nullptr);
}

TEST_F(GLSurfaceTest, CopyClipsNegativePositions) {
    int32_t source = ClearedSurface(10, 4, 0);
    std::vector<uint32_t> pattern(40);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = 0xFF000000u | static_cast<uint32_t>(i);
    GR_D3D_WriteTexturePixels(pattern.data(), Surface_GetRecord(source), 0, 0, 10, 4);
    int32_t destination = ClearedSurface(12, 4, 0);
    // A source position of -5: the source from 0 lands 5 further right, 5 narrower.
    Call("surface_copy_part", {destination, 0, 0, source, -5, 0, 10, 4});
    std::vector<uint32_t> got = SurfacePixels(destination);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Column 5 shows the source's column 0 and column 9 its column 4. Columns 0 to 4 and
            // 10 to 11 keep the cleared 0.
            uint32_t want = x >= 5 && x < 10 ? pattern[static_cast<size_t>(y * 10 + x - 5)] : 0u;
            EXPECT_EQ(got[static_cast<size_t>(y * 12 + x)], want) << x << "," << y;
        }
    }
    // A whole copy cut at the destination's right edge.
    Call("surface_copy", {destination, 8, 1, source});
    got = SurfacePixels(destination);
    EXPECT_EQ(got[1 * 12 + 8], pattern[0]);
    // Placed at (8, 1), only four of the source's ten columns fit into the 12 wide destination.
    // Its last pixel (11, 3) shows the source's (3, 2), and the source's row 3 falls below the
    // edge.
    EXPECT_EQ(got[3 * 12 + 11], pattern[2 * 10 + 3]);
    // Row 0 keeps what the first copy put there.
    EXPECT_EQ(got[0 * 12 + 8], pattern[3]);
}

TEST_F(GLSurfaceTest, ATextureTablePageDrawsThroughItsEntry) {
    // A 3 x 2 RGBA PNG made by the fixture script, and its pixels.
    std::vector<uint8_t> png = gtest_graphics::Fixture("png_rgba_3x2.png");
    gtest_graphics::ExpectedPixels expected = gtest_graphics::Expected("png_rgba_3x2");
    ASSERT_EQ(expected.width, 3);
    // The loader may pass more bytes than the picture has.
    png.resize(png.size() + 100, 0xEE);
    int32_t page = GR_Texture_LoadFromGameData(png.data(), png.size(), false);
    TextureSlot* slot = GR_Texture_Slot(page);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->width, 3);
    EXPECT_FLOAT_EQ(slot->inverseHeight, 0.5f);
    // The right two columns, trimmed by (4, 1) inside an 8 x 4 frame.
    std::vector<uint8_t> entry(22);
    // In order: position in the page (1, 0), size there 2 x 2, offset in the frame (4, 1), size
    // drawn 2 x 2, whole frame 8 x 4, and the page. The eleven words of two bytes fill the 22 byte
    // entry.
    const int16_t words[11] = {1, 0, 2, 2, 4, 1, 2, 2, 8, 4, static_cast<int16_t>(page)};
    for (int i = 0; i < 11; ++i)
        TPage_SetWord(entry.data(), i, words[i]);
    int32_t s = ClearedSurface(16, 8, 0);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    ASSERT_TRUE(GR_TPage_Draw(entry.data(), 3, 2));
    ASSERT_TRUE(Surface_ResetTarget());
    std::vector<uint32_t> got = SurfacePixels(s);
    auto want = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, &expected.bgra[static_cast<size_t>(y * 3 + x) * 4], 4);
        return p;
    };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Drawn at (3, 2) with the offset (4, 1), the picture starts at (7, 3) and is 2 x 2.
            // The entry begins at the page's column 1, so (7, 3) shows the page's (1, 0) and (8,
            // 4) its (2, 1).
            bool inside = x >= 7 && x < 9 && y >= 3 && y < 5;
            EXPECT_EQ(got[static_cast<size_t>(y * 16 + x)], inside ? want(x - 7 + 1, y - 3) : 0u) << x << "," << y;
        }
    }
}

// The surface table as the draw pass reaches it in the runner.
void InstallDrawPassSurfaces() {
    // The draw pass calls surfaces through this table of functions and not directly. The table
    // being replaced is not kept here, so a test has to save it before calling this.
    DrawSurfaceServices s;
    s.exists = Surface_Exists;
    s.width = Surface_GetWidth;
    s.height = Surface_GetHeight;
    s.texture = Surface_GetRecord;
    s.drawStretched = [](int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
        Surface_DrawStretched(id, x, y, width, height, colour, alpha);
    };
    Draw_SetSurfaceServices(s);
}

// The application surface put into the window at its own size lands pixel
// for pixel, whether placed by the pass or drawn by the game: each case puts
// a surface of noise (every alpha value among them) somewhere in the cleared
// window both ways, with and without texture interpolation, and the window
// must hold exactly the surface's pixels where it lands, cut at the window's
// edges, and the clear colour elsewhere.
TEST_F(GLSurfaceTest, ApplicationSurfaceLandsPixelForPixel) {
    struct Case {
        int x, y, w, h;
        bool interpolate;
    };
    // The last two cases run over the edges. At (-4, -2) the window's first pixel shows the
    // surface's (4, 2), and the last 4 columns and 2 rows stay clear. At (30, 20) only 34 of 40
    // columns and 28 of 30 rows fit.
    const Case cases[] = {{0, 0, kWidth, kHeight, false},
                          {0, 0, kWidth, kHeight, true},
                          {5, 3, 40, 30, false},
                          {-4, -2, kWidth, kHeight, false},
                          {30, 20, 40, 30, true}};
    // Setting an empty table is the way to get hold of the one in place, since
    // InstallDrawPassSurfaces does not hand it on.
    const DrawSurfaceServices previous = Draw_SetSurfaceServices(DrawSurfaceServices());
    InstallDrawPassSurfaces();
    // The same in the engine's colour order as in the device's.
    constexpr uint32_t kClear = 0xFF306030u;
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        int32_t s = ClearedSurface(c.w, c.h, 0);
        std::vector<uint32_t> noise(static_cast<size_t>(c.w * c.h));
        for (uint32_t& p : noise) {
            // Unsigned arithmetic wraps at 32 bits, and the start value is fixed, so each run gets
            // the same noise. The seed carries on between cases, so each surface differs from the
            // one before.
            seed = seed * 1664525u + 1013904223u;
            p = seed;
        }
        GR_D3D_WriteTexturePixels(noise.data(), Surface_GetRecord(s), 0, 0, c.w, c.h);
        GR_D3D_SetTextureInterpolation(c.interpolate);
        for (bool drawn : {false, true}) {
            // The viewport and view are set again for each way, so one unit is one pixel whatever
            // the previous placement left behind.
            GR_D3D_SetViewport(0, 0, kWidth, kHeight);
            GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
            GR_D3D_Clear(kClear, 1.0f, 0, 7);
            if (drawn) {
                // White and alpha 1 leave the texels as they are. The quad waits in the batch, so
                // it has to be flushed before the window is read.
                Surface_DrawStretched(s, static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.w),
                                      static_cast<float>(c.h), 0xFFFFFF, 1.0f);
                GR_D3D_FlushBatch();
            } else {
                Draw_ApplicationSurfaceToWindow(s, c.x, c.y, c.w, c.h, false);
            }
            uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
            ASSERT_NE(block, nullptr);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const int sx = x - c.x, sy = y - c.y;
                    const bool inside = sx >= 0 && sy >= 0 && sx < c.w && sy < c.h;
                    const uint32_t want = inside ? noise[static_cast<size_t>(sy * c.w + sx)] : kClear;
                    const uint32_t got = block[y * kWidth + x];
                    // The count goes up only for a pixel that differs, so the first three of each
                    // picture are reported with their values and the rest stay quiet.
                    if (got != want && wrong++ < 3)
                        ADD_FAILURE() << (drawn ? "drawn" : "placed") << " at (" << c.x << ", " << c.y << "), " << c.w
                                      << " x " << c.h << ": pixel (" << x << ", " << y << ") is " << std::hex << got
                                      << ", not " << want;
                }
            }
            MemoryManager_Free(block);
        }
        Surface_Free(s, false);
    }
    GR_D3D_SetTextureInterpolation(false);
    Draw_SetSurfaceServices(previous);
}

// The state a game leaves behind applies to the application surface put
// into the window: the colour write mask keeps the channels it leaves out,
// and the world matrix and a view set after the pass's own move the picture.
TEST_F(GLSurfaceTest, ApplicationSurfaceKeepsTheMaskAndTheMatrices) {
    const DrawSurfaceServices previous = Draw_SetSurfaceServices(DrawSurfaceServices());
    InstallDrawPassSurfaces();
    // The clear colour reads the same in the engine's order as in the device's.
    constexpr uint32_t kClear = 0xFF306030u, kSurface = 0x80C0D0E0u;
    int32_t s = ClearedSurface(kWidth, kHeight, 0);
    std::vector<uint32_t> fill(kWidth * kHeight, kSurface);
    GR_D3D_WriteTexturePixels(fill.data(), Surface_GetRecord(s), 0, 0, kWidth, kHeight);
    const auto put = [s] {
        // The clear has to fill all four channels even under the red-only mask below: the expected
        // green, blue and alpha come from kClear, and this is what puts them in the window.
        GR_D3D_Clear(kClear, 1.0f, 0, 7);
        Draw_ApplicationSurfaceToWindow(s, 0, 0, kWidth, kHeight, false);
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        if (block == nullptr) return std::vector<uint32_t>{};
        // The probes are (0, 0), (2, 1), (3, 2) and (50, 40), chosen around the corner of the
        // moved picture. A failed read gives an empty list, which matches none of the expected
        // ones.
        std::vector<uint32_t> probes{block[0], block[1 * kWidth + 2], block[2 * kWidth + 3], block[40 * kWidth + 50]};
        MemoryManager_Free(block);
        return probes;
    };
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_D3D_SetView(0, 0, kWidth, kHeight, 0);

    // Red only: the window's green, blue and alpha stay.
    GR_D3D_SetColourWriteEnable(true, false, false, false);
    // Green, blue and alpha come from the clear colour and red from the surface: 0xFF006030 with
    // 0x00C00000 makes 0xFFC06030.
    const uint32_t masked = (kClear & 0xFF00FFFFu) | (kSurface & 0x00FF0000u);
    EXPECT_EQ(put(), (std::vector<uint32_t>{masked, masked, masked, masked}));
    GR_D3D_SetColourWriteEnable(true, true, true, true);

    // Moved 3 right and 2 down: the top-left corner keeps the clear colour.
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 2, 0, 1};
    // The offset stands in the matrix's last row of four. (2, 1) is the last pixel up and left of
    // the moved picture and (3, 2) its first, so a shift wrong by one pixel shows.
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, moved);
    EXPECT_EQ(put(), (std::vector<uint32_t>{kClear, kClear, kSurface, kSurface}));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, identity);

    // A view from (20, 10): the picture moves up and left, uncovering the
    // bottom-right corner.
    GR_D3D_SetView(20, 10, kWidth, kHeight, 0);
    // The picture now ends at column 43 and row 37, so (50, 40) is uncovered while the other three
    // probes still lie inside it.
    EXPECT_EQ(put(), (std::vector<uint32_t>{kSurface, kSurface, kSurface, kClear}));
    GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
    EXPECT_EQ(put(), (std::vector<uint32_t>{kSurface, kSurface, kSurface, kSurface}));

    Surface_Free(s, false);
    Draw_SetSurfaceServices(previous);
}

TEST_F(GLSurfaceTest, ScreenSavePartIsClippedToTheClientArea) {
    GR_D3D_Clear(0x80336699u, 1.0f, 0, 1);
    Call("screen_save_part", {Value::String("screen.png"), -10, 0, 40, 8});
    DecodedPng png = DecodeWithLibpng(g_saveArea + "screen.png");
    // The part runs from column -10 to 29, and the 10 columns left of the window are cut off,
    // which leaves 30.
    ASSERT_EQ(png.width, 30u);
    ASSERT_EQ(png.height, 8u);
    // The clear colour's red is 0x99, green 0x66 and blue 0x33. Its alpha is 0x80, but a saved
    // screen is written opaque, so the file has 0xFF.
    EXPECT_EQ(std::vector<int>(png.rgba.begin(), png.rgba.begin() + 4), (std::vector<int>{0x99, 0x66, 0x33, 0xFF}));
    // Column 70 is past the window's 64, so nothing is left after clipping and no file is written.
    Call("screen_save_part", {Value::String("none.png"), 70, 0, 10, 10});
    EXPECT_FALSE(fs::exists(g_saveArea + "none.png"));
}

}  // namespace
