// The 3-D builtin family: the camera, projection, transform, matrix and
// frustum builtins, which reach the device through D3D_TransformHost().
#pragma once

#include "graphics/matrix_math.h"

// Registers the family in its fixed order (the runner's "3D.." stage).
void D3D_RegisterFunctions();

// The six frustum planes {a, b, c, d} of the last frustum_build: left,
// right, top, bottom, near, far. Zero until the first build.
struct FrustumPlane {
    float a;
    float b;
    float c;
    float d;
};
const FrustumPlane* Frustum_Planes();
// Builds the planes from view x projection.
void Frustum_Build(const Matrix4& view, const Matrix4& projection);
// False when the sphere lies wholly outside one of the planes.
bool Frustum_TestSphere(float x, float y, float z, float radius);
// Back to zero planes.
void Frustum_Reset();
