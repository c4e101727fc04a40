// The three matrices the device draws with (view, projection, world) and
// their products; the 2-D camera of a view; the projection setters of the
// 3-D builtins; the world-matrix setters and their stack; the viewport; the
// 3-D mode with the depth of 2-D drawing; and the culling rectangle (the
// visible room area of the current view, and the same area mapped back
// through the inverse world matrix). Main thread only.
#pragma once

#include <cstdint>

constexpr int GR_MATRIX_VIEW = 0;
constexpr int GR_MATRIX_PROJECTION = 1;
constexpr int GR_MATRIX_WORLD = 2;
constexpr int TRANSFORM_STACK_SIZE = 51;

struct DeviceMatrix {
    float m[16];
};

struct TransformState {
    DeviceMatrix view;
    DeviceMatrix projection;
    DeviceMatrix world;
    DeviceMatrix worldView;
    DeviceMatrix worldViewProjection;
    // The pixel-centre correction of every projection set.
    bool halfPixel;
    int32_t viewportX, viewportY, viewportWidth, viewportHeight;
    float viewX, viewY, viewWidth, viewHeight, viewAngle;
    float nearPlane, farPlane;
    // The projection is the engine's orthographic one (fog range).
    bool orthographic;
    // Set by the orthographic setter, cleared by the perspective ones.
    bool orthographic2D;
    bool mode3D;
    bool perspective;
    float depth;
    DeviceMatrix stack[TRANSFORM_STACK_SIZE];
    int32_t stackTop;
    // Visible rectangle (view space) and culling box (room space): left, top, right, bottom.
    int32_t visible[4];
    int32_t clip[4];
    bool clipDirty;
    // The device already holds the stored matrix of each kind: setting the
    // same bits again changes nothing there. Cleared when the device is made or reset.
    const void* matricesDevice;
    bool deviceHolds[3];
};
extern TransformState GR_Transform;

// Identity matrices, an empty stack, the half-pixel correction on.
void GR_D3D_InitTransforms();

void GR_D3D_GetMatrix(int kind, float* out);
// The device's transforms are unknown (a new or reset device): the next
// matrix of every kind is sent whatever it holds.
void GR_D3D_ForgetDeviceMatrices();
void GR_D3D_SetMatrix(int kind, const float* matrix);
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_SetView(float x, float y, float width, float height, float angle);

bool GR_D3D_Set3DMode(bool on);
void GR_D3D_SetPerspective(bool on);
// The depth later draws put their vertices at, within ±16000; always 0
// outside 3-D mode. Inline: the room's draw pass sets it for every
// instance it draws.
inline void GR_D3D_SetDepth(float z) {
    GR_Transform.depth = !GR_Transform.mode3D ? 0.0f : z < -16000.0f ? -16000.0f : z > 16000.0f ? 16000.0f : z;
}

void GR_D3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
                          float upZ);
void GR_D3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                             float upY, float upZ, float angle, float aspect, float nearPlane, float farPlane);
void GR_D3D_SetProjectionOrtho(float x, float y, float width, float height, float angle);
void GR_D3D_SetProjectionPerspective(float x, float y, float width, float height, float angle);

void GR_D3D_TransformSetIdentity();
void GR_D3D_TransformSetTranslation(float x, float y, float z);
void GR_D3D_TransformAddTranslation(float x, float y, float z);
void GR_D3D_TransformSetScaling(float x, float y, float z);
void GR_D3D_TransformAddScaling(float x, float y, float z);
void GR_D3D_TransformSetRotationX(float angle);
void GR_D3D_TransformAddRotationX(float angle);
void GR_D3D_TransformSetRotationY(float angle);
void GR_D3D_TransformAddRotationY(float angle);
void GR_D3D_TransformSetRotationZ(float angle);
void GR_D3D_TransformAddRotationZ(float angle);
void GR_D3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void GR_D3D_TransformAddRotationAxis(float x, float y, float z, float angle);
void GR_D3D_TransformVertex(float* x, float* y, float* z);

void GR_D3D_TransformStackClear();
bool GR_D3D_TransformStackEmpty();
bool GR_D3D_TransformStackPush();
bool GR_D3D_TransformStackPop();
bool GR_D3D_TransformStackTop();
bool GR_D3D_TransformStackDiscard();

void GR_D3D_SetClipBounds(float x, float y, float width, float height, float angle);
void GR_D3D_MarkClipDirty();
void GR_D3D_ComputeClipRect();

// The general inverse (cofactors over the determinant); false, leaving out
// alone, when the matrix is singular.
bool Matrix_Inverse(const float* in, float* out);
