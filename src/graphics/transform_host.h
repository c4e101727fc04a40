// What the matrix, camera and transform builtins need of the device: its
// three matrices, the projection setters, the world-matrix setters and the
// stack of world matrices. The device installs its own host; until then the
// default host has no device: its matrices read as the identity, setters do
// nothing, the stack stays empty and refuses every push.
#pragma once

#include <cstdint>

#include "graphics/matrix_math.h"

// The three matrices the device draws with.
enum MatrixKind : int {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
};

class ID3DTransformHost {
public:
    virtual ~ID3DTransformHost() = default;

    // Switches 3-D mode; the answer is the builtin's result.
    virtual bool Set3DMode(bool on);

    virtual void SetProjection(const Vec3& from, const Vec3& to, const Vec3& up);
    // The angle in degrees.
    virtual void SetProjectionExt(const Vec3& from, const Vec3& to, const Vec3& up, float angle, float aspect,
                                  float znear, float zfar);
    virtual void SetProjectionOrtho(float x, float y, float width, float height, float angle);
    virtual void SetProjectionPerspective(float x, float y, float width, float height, float angle);

    // "Set" replaces the world matrix, "add" multiplies it on the right.
    // Angles in degrees.
    virtual void TransformSetIdentity();
    virtual void TransformSetTranslation(float x, float y, float z);
    virtual void TransformSetScaling(float x, float y, float z);
    virtual void TransformSetRotationX(float angle);
    virtual void TransformSetRotationY(float angle);
    virtual void TransformSetRotationZ(float angle);
    virtual void TransformSetRotationAxis(float x, float y, float z, float angle);
    virtual void TransformAddTranslation(float x, float y, float z);
    virtual void TransformAddScaling(float x, float y, float z);
    virtual void TransformAddRotationX(float angle);
    virtual void TransformAddRotationY(float angle);
    virtual void TransformAddRotationZ(float angle);
    virtual void TransformAddRotationAxis(float x, float y, float z, float angle);

    virtual void TransformStackClear();
    virtual bool TransformStackEmpty();
    virtual bool TransformStackPush();
    virtual bool TransformStackPop();
    virtual bool TransformStackTop();
    virtual bool TransformStackDiscard();

    // (x, y, z) := (x, y, z, 1) x world.
    virtual void TransformVertex(float* x, float* y, float* z);

    // kind is one of MatrixKind.
    virtual void GetMatrix(int kind, Matrix4* out);
    virtual void SetMatrix(int kind, const Matrix4& matrix);
};

// The installed host; never null. Passing null restores the default host.
ID3DTransformHost* D3D_TransformHost();
void D3D_InstallTransformHost(ID3DTransformHost* host);
