// The matrix, camera and transform builtins reach the device's matrices and
// transform stack through the transform-host interface of the matrix
// builtins; this host forwards each call to the device layer. The interface
// arrives with the matrix builtins; until then there is nothing to install.
#include "graphics/graphics_hooks.h"

#if __has_include("graphics/transform_host.h")

#include <cstring>

#include "graphics/transform_host.h"
#include "graphics/transforms.h"

namespace {

// Holds no state of its own: the matrices and the transform stack live in the device layer, so
// direct calls to that layer and calls through this host see the same values.
class DeviceTransformHost final : public ID3DTransformHost {
public:
    bool Set3DMode(bool on) override { return GR_D3D_Set3DMode(on); }
    // The device layer takes loose floats, so each vector is unpacked in x, y, z order. All nine
    // are of one type, and a mix-up of f, t and u would compile unnoticed.
    void SetProjection(const Vec3& f, const Vec3& t, const Vec3& u) override {
        GR_D3D_SetProjection(f.x, f.y, f.z, t.x, t.y, t.z, u.x, u.y, u.z);
    }
    void SetProjectionExt(const Vec3& f, const Vec3& t, const Vec3& u, float angle, float aspect, float znear,
                          float zfar) override {
        GR_D3D_SetProjectionExt(f.x, f.y, f.z, t.x, t.y, t.z, u.x, u.y, u.z, angle, aspect, znear, zfar);
    }
    void SetProjectionOrtho(float x, float y, float w, float h, float angle) override {
        GR_D3D_SetProjectionOrtho(x, y, w, h, angle);
    }
    void SetProjectionPerspective(float x, float y, float w, float h, float angle) override {
        GR_D3D_SetProjectionPerspective(x, y, w, h, angle);
    }
    void TransformSetIdentity() override { GR_D3D_TransformSetIdentity(); }
    void TransformSetTranslation(float x, float y, float z) override { GR_D3D_TransformSetTranslation(x, y, z); }
    void TransformSetScaling(float x, float y, float z) override { GR_D3D_TransformSetScaling(x, y, z); }
    void TransformSetRotationX(float a) override { GR_D3D_TransformSetRotationX(a); }
    void TransformSetRotationY(float a) override { GR_D3D_TransformSetRotationY(a); }
    void TransformSetRotationZ(float a) override { GR_D3D_TransformSetRotationZ(a); }
    void TransformSetRotationAxis(float x, float y, float z, float a) override {
        GR_D3D_TransformSetRotationAxis(x, y, z, a);
    }
    void TransformAddTranslation(float x, float y, float z) override { GR_D3D_TransformAddTranslation(x, y, z); }
    void TransformAddScaling(float x, float y, float z) override { GR_D3D_TransformAddScaling(x, y, z); }
    void TransformAddRotationX(float a) override { GR_D3D_TransformAddRotationX(a); }
    void TransformAddRotationY(float a) override { GR_D3D_TransformAddRotationY(a); }
    void TransformAddRotationZ(float a) override { GR_D3D_TransformAddRotationZ(a); }
    void TransformAddRotationAxis(float x, float y, float z, float a) override {
        GR_D3D_TransformAddRotationAxis(x, y, z, a);
    }
    void TransformStackClear() override { GR_D3D_TransformStackClear(); }
    // The bool results of the stack calls are passed on unchanged, so the device layer alone
    // decides what counts as an empty stack or a failed push or pop.
    bool TransformStackEmpty() override { return GR_D3D_TransformStackEmpty(); }
    bool TransformStackPush() override { return GR_D3D_TransformStackPush(); }
    bool TransformStackPop() override { return GR_D3D_TransformStackPop(); }
    bool TransformStackTop() override { return GR_D3D_TransformStackTop(); }
    bool TransformStackDiscard() override { return GR_D3D_TransformStackDiscard(); }
    // The coordinates are updated in place through the three pointers.
    void TransformVertex(float* x, float* y, float* z) override { GR_D3D_TransformVertex(x, y, z); }
    // Copies 16 floats, 64 bytes, by way of a local array, so the device layer needs no knowledge
    // of Matrix4. Its m has to hold at least that many floats in the device's element order, as
    // nothing is transposed here.
    void GetMatrix(int kind, Matrix4* out) override {
        float m[16];
        GR_D3D_GetMatrix(kind, m);
        std::memcpy(out->m, m, sizeof(m));
    }
    void SetMatrix(int kind, const Matrix4& matrix) override {
        float m[16];
        std::memcpy(m, matrix.m, sizeof(m));
        GR_D3D_SetMatrix(kind, m);
        // A matrix set directly changes what is visible, so the clip data derived from the old
        // matrices is marked stale after the new one is in place.
        GR_D3D_MarkClipDirty();
    }
};

}  // namespace

// The host is a function-local static, created on the first call and alive until the program ends,
// so the installed pointer stays valid. Calling again installs the same object.
void Graphics_InstallTransformHost() {
    static DeviceTransformHost host;
    D3D_InstallTransformHost(&host);
}

#else

// Keeps the function defined when the interface header is absent, so callers need no condition of
// their own.
void Graphics_InstallTransformHost() {}

#endif
