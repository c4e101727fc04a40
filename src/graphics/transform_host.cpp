/*
 * Routes matrix, camera and transform calls through one global host pointer, which starts at a
 * default host that keeps no state. Callers fetch the host and use its virtual methods, so a
 * derived host need only override what it supports. The base bodies behave like an identity world
 * with an empty stack, so calls work before a host is installed.
 */
#include "graphics/transform_host.h"

bool ID3DTransformHost::Set3DMode(bool) {
    return true;
}
void ID3DTransformHost::SetProjection(const Vec3&, const Vec3&, const Vec3&) {}
void ID3DTransformHost::SetProjectionExt(const Vec3&, const Vec3&, const Vec3&, float, float, float, float) {}
void ID3DTransformHost::SetProjectionOrtho(float, float, float, float, float) {}
void ID3DTransformHost::SetProjectionPerspective(float, float, float, float, float) {}
void ID3DTransformHost::TransformSetIdentity() {}
void ID3DTransformHost::TransformSetTranslation(float, float, float) {}
void ID3DTransformHost::TransformSetScaling(float, float, float) {}
void ID3DTransformHost::TransformSetRotationX(float) {}
void ID3DTransformHost::TransformSetRotationY(float) {}
void ID3DTransformHost::TransformSetRotationZ(float) {}
void ID3DTransformHost::TransformSetRotationAxis(float, float, float, float) {}
void ID3DTransformHost::TransformAddTranslation(float, float, float) {}
void ID3DTransformHost::TransformAddScaling(float, float, float) {}
void ID3DTransformHost::TransformAddRotationX(float) {}
void ID3DTransformHost::TransformAddRotationY(float) {}
void ID3DTransformHost::TransformAddRotationZ(float) {}
void ID3DTransformHost::TransformAddRotationAxis(float, float, float, float) {}
void ID3DTransformHost::TransformStackClear() {}
bool ID3DTransformHost::TransformStackEmpty() {
    return true;
}
bool ID3DTransformHost::TransformStackPush() {
    return false;
}
bool ID3DTransformHost::TransformStackPop() {
    return false;
}
bool ID3DTransformHost::TransformStackTop() {
    return false;
}
bool ID3DTransformHost::TransformStackDiscard() {
    return false;
}
// Leaves the coordinates as they are, which matches the identity that GetMatrix reports.
void ID3DTransformHost::TransformVertex(float*, float*, float*) {}
// The kind is not looked at, so an out-of-range one reads as the identity too.
void ID3DTransformHost::GetMatrix(int, Matrix4* out) {
    Matrix_SetIdentity(out);
}
void ID3DTransformHost::SetMatrix(int, const Matrix4&) {}

namespace {

ID3DTransformHost g_defaultHost;
ID3DTransformHost* g_host = &g_defaultHost;

}  // namespace

ID3DTransformHost* D3D_TransformHost() {
    return g_host;
}

// Keeps the bare pointer and takes no ownership: a host must stay alive until another one, or
// null, is installed.
void D3D_InstallTransformHost(ID3DTransformHost* host) {
    g_host = host != nullptr ? host : &g_defaultHost;
}
