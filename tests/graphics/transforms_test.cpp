// Matrices, the view's camera and its pixel-centre correction, the transform
// stack, depth and the culling rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/graphics_hooks.h"
#include "recording_fixture.h"

namespace {

using TransformsTest = RecordingTest;

TEST_F(TransformsTest, ViewOfTheWholeScreenGivesItsVisibleRectangle) {
    GR_D3D_SetView(0, 0, 640, 480, 0);
    EXPECT_EQ(GR_Transform.visible[0], 0);
    EXPECT_EQ(GR_Transform.visible[1], 0);
    EXPECT_EQ(GR_Transform.visible[2], 640);
    EXPECT_EQ(GR_Transform.visible[3], 480);
    GR_D3D_ComputeClipRect();
    EXPECT_EQ(GR_Transform.clip[2], 640);
    EXPECT_EQ(GR_Transform.clip[3], 480);
}

TEST_F(TransformsTest, RotatedViewTakesTheSwappedExtents) {
    // Edges computed in single precision outside the engine: W = 480.00003,
    // H = 640, so left = 79.99998 truncates to 79.
    GR_D3D_SetView(0, 0, 640, 480, 90);
    EXPECT_EQ(GR_Transform.visible[0], 79);
    EXPECT_EQ(GR_Transform.visible[1], -80);
    EXPECT_EQ(GR_Transform.visible[2], 560);
    EXPECT_EQ(GR_Transform.visible[3], 560);
}

TEST_F(TransformsTest, ProjectionCarriesTheHalfPixelShift) {
    GR_D3D_SetViewport(0, 0, 640, 480);
    // Start from another camera, so that the device has a projection to take.
    GR_D3D_SetView(0, 0, 320, 240, 0);
    device_->ClearLog();
    GR_D3D_SetView(0, 0, 640, 480, 0);
    // Orthographic of (640, -480, 1, 32000) seen from the centre: the
    // translation row is 0 before the shift.
    EXPECT_FLOAT_EQ(GR_Transform.projection.m[12], -1.0f / 640.0f);
    EXPECT_FLOAT_EQ(GR_Transform.projection.m[13], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(GR_Transform.projection.m[0], 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(GR_Transform.projection.m[5], -2.0f / 480.0f);
    // Room point (0, 0) lands half a pixel up and left of the top-left corner.
    const float* m = GR_Transform.worldViewProjection.m;
    float x = m[12], y = m[13], w = m[15];
    EXPECT_NEAR(x / w, -1.0f - 1.0f / 640.0f, 1e-6);
    EXPECT_NEAR(y / w, 1.0f + 1.0f / 480.0f, 1e-6);
    EXPECT_EQ(device_->Calls("SetTransform 3").size(), 1u);
}

TEST_F(TransformsTest, StackHolds51Matrices) {
    GR_D3D_TransformStackClear();
    for (int i = 0; i < 51; ++i)
        EXPECT_TRUE(GR_D3D_TransformStackPush()) << "push " << i + 1;
    GR_D3D_TransformSetTranslation(5, 6, 7);
    EXPECT_FALSE(GR_D3D_TransformStackPush());
    EXPECT_EQ(GR_Transform.stackTop, 50);
    EXPECT_TRUE(GR_D3D_TransformStackPop());
    EXPECT_EQ(GR_Transform.world.m[12], 0.0f);
    EXPECT_EQ(GR_Transform.stackTop, 49);
}

TEST_F(TransformsTest, EmptyStackLeavesTheWorldAlone) {
    GR_D3D_TransformStackClear();
    GR_D3D_TransformSetTranslation(3, 4, 0);
    EXPECT_TRUE(GR_D3D_TransformStackEmpty());
    EXPECT_FALSE(GR_D3D_TransformStackPop());
    EXPECT_FALSE(GR_D3D_TransformStackTop());
    EXPECT_FALSE(GR_D3D_TransformStackDiscard());
    EXPECT_EQ(GR_Transform.world.m[12], 3.0f);
    EXPECT_EQ(GR_Transform.world.m[13], 4.0f);
    EXPECT_TRUE(GR_D3D_TransformStackPush());
    GR_D3D_TransformSetIdentity();
    EXPECT_TRUE(GR_D3D_TransformStackTop());
    EXPECT_EQ(GR_Transform.world.m[12], 3.0f);
    EXPECT_FALSE(GR_D3D_TransformStackEmpty());
}

TEST_F(TransformsTest, DepthIsClampedIn3DModeAndZeroOutside) {
    GR_D3D_SetDepth(20000);
    EXPECT_EQ(GR_Transform.depth, 0.0f);
    GR_D3D_Set3DMode(true);
    GR_D3D_SetDepth(20000);
    EXPECT_EQ(GR_Transform.depth, 16000.0f);
    GR_D3D_SetDepth(-20000);
    EXPECT_EQ(GR_Transform.depth, -16000.0f);
    GR_D3D_SetDepth(12.5f);
    EXPECT_EQ(GR_Transform.depth, 12.5f);
    GR_D3D_Set3DMode(false);
}

struct VertexCase {
    const char* what;
    void (*set)();
    float in[3];
    float out[3];
};

TEST_F(TransformsTest, WorldSettersMoveVerticesAsRowVectors) {
    const VertexCase cases[] = {
        {"translation", [] { GR_D3D_TransformSetTranslation(10, 20, 30); }, {1, 2, 3}, {11, 22, 33}},
        {"scaling", [] { GR_D3D_TransformSetScaling(2, 3, 4); }, {1, 2, 3}, {2, 6, 12}},
        // Rotation about z by 90: row 0 is (c, -s, 0), so x goes to -y.
        {"rotation z", [] { GR_D3D_TransformSetRotationZ(90); }, {1, 0, 0}, {0, -1, 0}},
        {"rotation x", [] { GR_D3D_TransformSetRotationX(90); }, {0, 1, 0}, {0, 0, -1}},
        {"rotation y", [] { GR_D3D_TransformSetRotationY(90); }, {1, 0, 0}, {0, 0, 1}},
        // The axis builder turns the other way round and the setter negates
        // the angle: about z it matches rotation z.
        {"rotation axis", [] { GR_D3D_TransformSetRotationAxis(0, 0, 5, 90); }, {1, 0, 0}, {0, -1, 0}},
        // Scale first, then move: "add" applies after what is there.
        {"scale then add translation",
         [] {
             GR_D3D_TransformSetScaling(2, 2, 2);
             GR_D3D_TransformAddTranslation(1, 1, 1);
         },
         {1, 1, 1},
         {3, 3, 3}},
    };
    for (const VertexCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        float x = c.in[0], y = c.in[1], z = c.in[2];
        GR_D3D_TransformVertex(&x, &y, &z);
        EXPECT_NEAR(x, c.out[0], 1e-5);
        EXPECT_NEAR(y, c.out[1], 1e-5);
        EXPECT_NEAR(z, c.out[2], 1e-5);
    }
}

TEST_F(TransformsTest, CullingBoxFollowsTheInverseWorld) {
    GR_D3D_SetView(0, 0, 640, 480, 0);
    GR_D3D_TransformSetScaling(2, 2, 1);
    GR_D3D_TransformAddTranslation(100, 50, 0);
    GR_D3D_ComputeClipRect();
    // Room point p is drawn at 2p + (100, 50): the visible corners come from
    // ((0 - 100) / 2, (0 - 50) / 2) to ((640 - 100) / 2, (480 - 50) / 2).
    EXPECT_EQ(GR_Transform.clip[0], -50);
    EXPECT_EQ(GR_Transform.clip[1], -25);
    EXPECT_EQ(GR_Transform.clip[2], 270);
    EXPECT_EQ(GR_Transform.clip[3], 215);
}

TEST_F(TransformsTest, InverseOfSingularMatrixIsRefused) {
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16] = {};
    EXPECT_FALSE(Matrix_Inverse(singular, out));
    // A known inverse: diag(2, 4, 8) with a translation (1, 2, 3).
    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    ASSERT_TRUE(Matrix_Inverse(m, out));
    const float expected[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST_F(TransformsTest, MatrixChangesFlushTheBatchFirst) {
    QueueQuad(FakeTexture(0), 0, 0);
    GR_D3D_TransformSetTranslation(1, 0, 0);
    ASSERT_GE(device_->log.size(), 2u);
    EXPECT_EQ(device_->Calls("DrawPrimitive").size(), 1u);
    // The draw precedes the new world matrix.
    size_t draw = 0, world = 0;
    for (size_t i = 0; i < device_->log.size(); ++i) {
        if (device_->log[i].rfind("DrawPrimitive", 0) == 0) draw = i;
        if (device_->log[i].rfind("SetTransform 256", 0) == 0) world = i;
    }
    EXPECT_LT(draw, world);
}

// What the device already holds is not sent again: no flush, no device
// call; anything else is, and a forgotten device takes every kind anew.
TEST_F(TransformsTest, MatricesTheDeviceHoldsAreNotSentAgain) {
    GR_D3D_SetViewport(0, 0, 640, 480);
    GR_D3D_SetView(0, 0, 640, 480, 0);
    const float translated[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, translated);
    device_->ClearLog();
    QueueQuad(FakeTexture(0), 0, 0);
    GR_D3D_SetView(0, 0, 640, 480, 0);
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, translated);
    EXPECT_TRUE(device_->Calls("SetTransform").empty());
    EXPECT_TRUE(device_->Calls("DrawPrimitive").empty());
    // The products stay those of the kept matrices: world (5, 6) then the
    // camera's centre (320, 240) and the projection's 2 / 640 with the shift.
    EXPECT_NEAR(GR_Transform.worldViewProjection.m[12], (5.0f - 320.0f) * 2.0f / 640.0f - 1.0f / 640.0f, 1e-6);

    // One changed element is a change, and the draw before it goes first.
    float moved[16];
    std::memcpy(moved, translated, sizeof(moved));
    moved[13] = 7;
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, moved);
    EXPECT_EQ(device_->Calls("DrawPrimitive").size(), 1u);
    EXPECT_EQ(device_->Calls("SetTransform 256").size(), 1u);
    EXPECT_EQ(GR_Transform.world.m[13], 7.0f);

    // A device whose transforms are unknown takes the same bits again.
    device_->ClearLog();
    GR_D3D_ForgetDeviceMatrices();
    GR_D3D_SetView(0, 0, 640, 480, 0);
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, moved);
    EXPECT_EQ(device_->Calls("SetTransform 2 ").size(), 1u);
    EXPECT_EQ(device_->Calls("SetTransform 3").size(), 1u);
    EXPECT_EQ(device_->Calls("SetTransform 256").size(), 1u);
}

// The kept camera answers only for exactly what built it: another size, an
// angle, or 3-D mode builds its own.
TEST_F(TransformsTest, ViewCamerasFollowEveryInput) {
    GR_D3D_SetViewport(0, 0, 640, 480);
    struct Case {
        float x, y, w, h, angle;
        bool mode3D;
        float view12, view13, projection5;
    };
    // Centre (x + w/2, y + h/2) moved to the origin; 2 / -h, or 2 / h in
    // 3-D mode without perspective; a 90 degree turn takes the camera x axis
    // along room y and its y axis along room -x.
    const Case cases[] = {
        {0, 0, 640, 480, 0, false, -320, -240, -2.0f / 480}, {10, 20, 640, 480, 0, false, -330, -260, -2.0f / 480},
        {0, 0, 640, 240, 0, false, -320, -120, -2.0f / 240}, {0, 0, 640, 480, 0, true, -320, -240, 2.0f / 480},
        {0, 0, 640, 480, 90, false, -240, 320, -2.0f / 480}, {0, 0, 640, 480, 0, false, -320, -240, -2.0f / 480},
    };
    for (const Case& c : cases) {
        GR_D3D_Set3DMode(c.mode3D);
        GR_D3D_SetPerspective(false);
        GR_D3D_SetView(c.x, c.y, c.w, c.h, c.angle);
        EXPECT_NEAR(GR_Transform.view.m[12], c.view12, 1e-3) << c.x << " " << c.w << " " << c.angle;
        EXPECT_NEAR(GR_Transform.view.m[13], c.view13, 1e-3) << c.x << " " << c.w << " " << c.angle;
        EXPECT_FLOAT_EQ(GR_Transform.projection.m[5], c.projection5) << c.h << " " << c.mode3D;
    }
    GR_D3D_Set3DMode(false);
}

// The overlay's states with nothing drawn between its begin and end: the
// settled form leaves every matrix, the viewport and the states exactly as
// the whole bracket does, without sending the view or projection.
TEST_F(TransformsTest, SettledOverlayLeavesWhatTheBracketLeaves) {
    struct After {
        DeviceMatrix view, projection, world;
        int32_t viewport[4];
        bool orthographic;
        uint32_t states[5];
    };
    static const int kStates[5] = {ERS_ZENABLE, ERS_CULLMODE, ERS_LIGHTING, ERS_FOGENABLE, ERS_ALPHABLENDENABLE};
    auto arrange = [] {
        GR_D3D_SetViewport(10, 20, 300, 200);
        GR_D3D_Set3DMode(true);
        GR_D3D_SetPerspective(false);
        GR_D3D_SetView(5, 6, 300, 200, 30);
        GR_D3D_TransformSetTranslation(7, 8, 9);
        g_RenderStateCache.SetRenderState(ERS_ZENABLE, 2);
        g_RenderStateCache.SetRenderState(ERS_CULLMODE, 3);
        g_RenderStateCache.SetRenderState(ERS_LIGHTING, 5);
        g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 0);
        g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 0);
        GR_Transform.orthographic = false;
    };
    auto take = [] {
        After a;
        const TransformState& t = GR_Transform;
        a.view = t.view;
        a.projection = t.projection;
        a.world = t.world;
        a.viewport[0] = t.viewportX, a.viewport[1] = t.viewportY;
        a.viewport[2] = t.viewportWidth, a.viewport[3] = t.viewportHeight;
        a.orthographic = t.orthographic;
        for (int i = 0; i < 5; ++i)
            a.states[i] = g_RenderStateCache.GetRenderState(kStates[i]);
        return a;
    };
    arrange();
    Graphics_BeginOverlayDraw();
    Graphics_EndOverlayDraw();
    const After bracket = take();
    arrange();
    device_->ClearLog();
    Graphics_SettleOverlayDraw();
    const After settled = take();
    GR_D3D_Set3DMode(false);

    EXPECT_EQ(std::memcmp(bracket.view.m, settled.view.m, sizeof(bracket.view.m)), 0);
    EXPECT_EQ(std::memcmp(bracket.projection.m, settled.projection.m, sizeof(bracket.projection.m)), 0);
    EXPECT_EQ(std::memcmp(bracket.world.m, settled.world.m, sizeof(bracket.world.m)), 0);
    EXPECT_EQ(std::memcmp(bracket.viewport, settled.viewport, sizeof(bracket.viewport)), 0);
    EXPECT_EQ(bracket.orthographic, settled.orthographic);
    // Worked by hand: the states come back as bools, the cull mode as it
    // was, blending on; the world is identity.
    const uint32_t states[5] = {1, 3, 1, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bracket.states[i], states[i]) << kStates[i];
        EXPECT_EQ(settled.states[i], states[i]) << kStates[i];
    }
    EXPECT_EQ(settled.world.m[12], 0.0f);
    EXPECT_EQ(settled.world.m[0], 1.0f);
    EXPECT_EQ(settled.viewport[2], 300);
    EXPECT_TRUE(device_->Calls("SetTransform 2 ").empty());
    EXPECT_TRUE(device_->Calls("SetTransform 3").empty());
    EXPECT_EQ(device_->Calls("SetTransform 256").size(), 1u);
}

}  // namespace
