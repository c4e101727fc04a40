// Lighting, fog, shading and culling of 3-D drawing on the OpenGL device in
// an offscreen window (Mesa's software renderer), read back pixel by pixel.
// The expected colours are worked out by hand from the fixed pipeline's
// formulas: colour = ambient + vertex colour x sum of diffuse x attenuation
// x max(0, N.L); fog f = (end - d) / (end - start), mixed toward the fog.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/d3d_primitive.h"
#include "graphics/device_frame.h"
#include "graphics/lights.h"
#include "graphics/model.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"
#include "script/rvalue.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Rgb {
    int r, g, b;
};

class D3DPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        // A fresh device state keeps settings of the previous test out of this one. The batch is
        // set up before the device, and the frame is opened before the first draw.
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        Light_ResetTable();
        Draw_ResetColour();
        Draw_Clear(0xFF000000u);
        Draw_SetColour(0xFFFFFF);
        GR_D3D_SetCulling(false);
    }
    void TearDown() override {
        // Models go while the device that holds their buffers still exists, and the window goes
        // last because the device was created on it.
        Model_DestroyAll();
        GR_D3D_SetLighting(false);
        GR_D3D_SetFog(false, 0, 0, 0);
        for (int i = 0; i < 8; ++i)
            Light_Enable(i, false);
        GR_D3D_EndFrame(false);
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
    }

    Rgb At(int x, int y) {
        // Vertices wait in the batch, so they are flushed first or the pixel would miss them.
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, x, y, 1, 1);
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and a colour of -1 is returned below.
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {-1, -1, -1};
        const uint32_t p = GR_SwapRedBlue(block[0]);
        MemoryManager_Free(block);
        return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
    }

    // A white square at depth z facing the camera (normal toward it).
    static void Square(float x1, float y1, float x2, float y2, float z) {
        // Kind 4 reads vertices in threes, so the six calls are two triangles sharing the diagonal
        // from (x1, y1) to (x2, y2). No colour is passed, so the square takes the current draw
        // colour.
        GR_D3D_PrimitiveBegin(4, -1);
        GR_D3D_VertexNormal(x1, y1, z, 0, 0, -1);
        GR_D3D_VertexNormal(x2, y1, z, 0, 0, -1);
        GR_D3D_VertexNormal(x2, y2, z, 0, 0, -1);
        GR_D3D_VertexNormal(x2, y2, z, 0, 0, -1);
        GR_D3D_VertexNormal(x1, y2, z, 0, 0, -1);
        GR_D3D_VertexNormal(x1, y1, z, 0, 0, -1);
        GR_D3D_PrimitiveEnd();
    }

    static void Builtin(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<double> values) {
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            RValue_InitReal(&args[i], values[i]);
        RValue result;
        RValue_InitUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        RValue_Release(&result);
    }

    PlatformWindow* window_ = nullptr;
};

// The colour is taken into c_ once, so At flushes and reads a single time per check. The do-while
// makes the macro one statement, usable after an if without braces.
#define EXPECT_RGB(got, R, G, B, tolerance)         \
    do {                                            \
        const Rgb c_ = (got);                       \
        EXPECT_NEAR(c_.r, R, tolerance) << "red";   \
        EXPECT_NEAR(c_.g, G, tolerance) << "green"; \
        EXPECT_NEAR(c_.b, B, tolerance) << "blue";  \
    } while (0)

TEST_F(D3DPixels, DirectionalLightAndAmbient) {
    Builtin(F_D3DSetLighting, {1});
    Builtin(F_D3DLightDefineDirection, {0, 1, 0, 1, 0xFFFFFF});
    Builtin(F_D3DLightEnable, {0, 1});
    Square(8, 8, 56, 40, 0);
    // N.L = cos 45 degrees: 255 x 0.7071.
    EXPECT_RGB(At(32, 24), 180, 180, 180, 1);
    // Ambient adds once the ambient colour has been defined.
    Builtin(F_D3DLightDefineAmbient, {static_cast<double>(0x202020)});
    Square(8, 8, 56, 40, 0);
    EXPECT_RGB(At(32, 24), 212, 212, 212, 1);
}

TEST_F(D3DPixels, LightingWithoutLightsOrNormalsIsBlack) {
    Builtin(F_D3DSetLighting, {1});
    Builtin(F_D3DLightDefineDirection, {0, 0, 0, 1, 0xFFFFFF});
    Builtin(F_D3DLightEnable, {0, 1});
    // No normal in the layout: N = 0, nothing lit.
    GR_D3D_PrimitiveBegin(4, -1);
    GR_D3D_Vertex(8, 8, 0);
    GR_D3D_Vertex(56, 8, 0);
    GR_D3D_Vertex(56, 40, 0);
    GR_D3D_PrimitiveEnd();
    EXPECT_RGB(At(50, 12), 0, 0, 0, 0);
}

TEST_F(D3DPixels, PointLightAttenuatesWithinItsRange) {
    Builtin(F_D3DSetLighting, {1});
    Builtin(F_D3DLightDefinePoint, {1, 32, 24, -50, 100, 0xFFFFFF});
    Builtin(F_D3DLightEnable, {1, 1});
    // A small square right under the light: d = 50, 1 / (1 + 50 / 100).
    Square(31, 23, 33, 25, 0);
    EXPECT_RGB(At(32, 24), 170, 170, 170, 1);
    Builtin(F_D3DLightDefineAmbient, {static_cast<double>(0x202020)});
    // From 150 away the light is beyond its range of 100 and adds nothing. The ambient colour
    // leaves 0x20 = 32, so a drawn but unlit square still differs from the black background.
    Builtin(F_D3DLightDefinePoint, {1, 32, 24, -150, 100, 0xFFFFFF});
    Square(31, 23, 33, 25, 0);
    EXPECT_RGB(At(32, 24), 32, 32, 32, 1);
}

TEST_F(D3DPixels, LightsFollowTheWorldThroughTheView) {
    // The light stays put in the world while the square turns away from it:
    // turned 60 degrees about y, N.L for a light straight down z is 0.5.
    Builtin(F_D3DSetLighting, {1});
    Builtin(F_D3DLightDefineDirection, {0, 0, 0, 1, 0xFFFFFF});
    Builtin(F_D3DLightEnable, {0, 1});
    // The turn comes first, about the square's own centre, and the move to the middle of the
    // window second. The other order would swing the square around the origin.
    GR_D3D_TransformSetRotationY(60);
    GR_D3D_TransformAddTranslation(32, 24, 0);
    Square(-20, -10, 20, 10, 0);
    // At flushes only after this reset, yet the square must show the earlier transform:
    // untransformed it would end at x = 20 and leave the pixel black.
    GR_D3D_TransformSetIdentity();
    EXPECT_RGB(At(32, 24), 128, 128, 128, 1);
}

TEST_F(D3DPixels, TableFogInTheOrthographicView) {
    GR_D3D_SetFog(true, 0x0000FF, 0, 32000);
    Square(8, 8, 56, 40, 0);
    // The fog colour 0x0000FF is red, which sits in the low byte. A result of 128 in green and
    // blue means f = 0.5, so the square at z = 0 has depth 16000, the middle of the 0 to 32000
    // range.
    EXPECT_RGB(At(32, 24), 255, 128, 128, 1);
}

TEST_F(D3DPixels, TableFogByEyeDepthUnderPerspective) {
    // The eye is 100 away from the square. The cast makes the aspect 64 / 48 a fraction; as
    // integers it would be 1.
    GR_D3D_SetProjectionExt(0, 0, -100, 0, 0, 0, 0, 1, 0, 60, static_cast<float>(kWidth) / kHeight, 1, 1000);
    Builtin(F_D3DSetFog, {1, 0x0000FF, 50, 150});
    Square(-30, -30, 30, 30, 0);
    // d = 100 gives f = (150 - 100) / (150 - 50) = 0.5, half white and half red.
    EXPECT_RGB(At(32, 24), 255, 128, 128, 1);
}

TEST_F(D3DPixels, FlatShadingTakesTheFirstVertex) {
    GR_D3D_SetShading(false);
    GR_D3D_PrimitiveBegin(4, -1);
    GR_D3D_VertexColour(8, 8, 0, 0x00FF00, 1);
    GR_D3D_VertexColour(56, 8, 0, 0xFF0000, 1);
    GR_D3D_VertexColour(8, 40, 0, 0x0000FF, 1);
    GR_D3D_PrimitiveEnd();
    // The three corners differ, so blending would show: only the green of the first vertex may
    // appear. Red is 1 because a colour given with the vertex has its lowest red bit set.
    EXPECT_RGB(At(20, 16), 1, 255, 0, 1);
    // TearDown does not put shading back, so the test does.
    GR_D3D_SetShading(true);
}

TEST_F(D3DPixels, CullingHidesCounterClockwiseTriangles) {
    Builtin(F_D3DSetCulling, {1});
    // Clockwise on the screen (y grows downward): drawn.
    GR_D3D_PrimitiveBegin(4, -1);
    // Both triangles go in one primitive, so they are culled under the same state and only their
    // vertex order tells them apart.
    GR_D3D_Vertex(4, 4, 0);
    GR_D3D_Vertex(28, 4, 0);
    GR_D3D_Vertex(4, 28, 0);
    // Counter-clockwise: hidden.
    GR_D3D_Vertex(36, 4, 0);
    GR_D3D_Vertex(36, 28, 0);
    GR_D3D_Vertex(60, 4, 0);
    GR_D3D_PrimitiveEnd();
    // The draw colour's marking costs blue its lowest bit.
    EXPECT_RGB(At(8, 8), 255, 255, 254, 0);
    EXPECT_RGB(At(40, 8), 0, 0, 0, 0);
    GR_D3D_SetCulling(false);
}

TEST_F(D3DPixels, ModelDrawsWhereItIsPut) {
    const int id = Model_Create();
    // A cube of side 8 around the origin, so each draw covers 4 pixels to either side of its
    // position: 12 to 20 for the one at 16. The last two values stay 0.
    const double block[10] = {-4, -4, -4, 4, 4, 4, 1, 1};
    Model_AddItem(id, 10, block);
    // The colour is set after the item was added, and the model still draws green: geometry given
    // without a colour takes the draw colour of the moment.
    Draw_SetColour(0x00FF00);
    Model_Draw(id, 16, 16, 0, -1);
    Model_Draw(id, 48, 32, 0, -1);
    EXPECT_RGB(At(16, 16), 0, 255, 0, 0);
    EXPECT_RGB(At(48, 32), 0, 255, 0, 0);
    EXPECT_RGB(At(32, 24), 0, 0, 0, 0);
}

}  // namespace

namespace {

TEST_F(D3DPixels, ModelIsLitAsTheImmediateSquare) {
    Builtin(F_D3DSetLighting, {1});
    Builtin(F_D3DLightDefineDirection, {0, 1, 0, 1, 0xFFFFFF});
    Builtin(F_D3DLightEnable, {0, 1});
    Builtin(F_D3DLightDefineAmbient, {static_cast<double>(0x202020)});
    const int id = Model_Create();
    // Item kind 0 begins a primitive, here of kind 4, kind 6 is a vertex with its normal and kind
    // 1 ends the primitive. Each item is passed ten values, the unused ones 0.
    Model_AddItem(id, 0, std::vector<double>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data());
    const double corners[6][2] = {{8, 8}, {56, 8}, {56, 40}, {56, 40}, {8, 40}, {8, 8}};
    for (const auto& c : corners)
        Model_AddItem(id, 6, std::vector<double>{c[0], c[1], 0, 0, 0, -1, 0, 0, 0, 0}.data());
    Model_AddItem(id, 1, std::vector<double>(10, 0.0).data());
    Model_Draw(id, 0, 0, 0, -1);
    EXPECT_RGB(At(32, 24), 212, 212, 212, 1);
}

}  // namespace
