/*
 * Fills 4 x 4 matrices for rotation, view, projection and object placement, and scales vectors to
 * unit length. Apart from Matrix_Multiply and Matrix_BuildTransform, which assign all sixteen
 * elements, the builders start from Clear or the identity and then write only what differs. The
 * look-at and axis builders first bring their vectors to unit length with the Vec3 functions.
 * Nothing is kept between calls.
 */
#include "graphics/matrix_math.h"

#include <cmath>
#include <cstring>

namespace {

// Order matters, as swapping a and b flips the sign: (1,0,0) with (0,1,0) gives (0,0,1).
// Matrix_BuildLookAt relies on this for its handedness.
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void Clear(Matrix4* out) {
    std::memset(out, 0, sizeof *out);
}

}  // namespace

void Matrix_SetIdentity(Matrix4* out) {
    Clear(out);
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1.0f;
}

// With row vectors the product applies a first, then b. Elements of out are written while a and b
// are still being read, which is why out must be a separate matrix.
void Matrix_Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a->m[r][k] * b->m[k][c];
            out->m[r][c] = sum;
        }
    }
}

// At 90 degrees (0,1,0) becomes (0,0,-1). The X, Y and Z builders all turn the opposite way to
// Matrix_BuildRotationAxis for the same sign of angle.
void Matrix_BuildRotationX(Matrix4* out, float degrees) {
    float t = degrees * MATRIX_DEGREES_TO_RADIANS;
    float c = std::cos(t), s = std::sin(t);
    Matrix_SetIdentity(out);
    out->m[1][1] = c;
    out->m[1][2] = -s;
    out->m[2][1] = s;
    out->m[2][2] = c;
}

void Matrix_BuildRotationY(Matrix4* out, float degrees) {
    float t = degrees * MATRIX_DEGREES_TO_RADIANS;
    float c = std::cos(t), s = std::sin(t);
    Matrix_SetIdentity(out);
    out->m[0][0] = c;
    out->m[0][2] = s;
    out->m[2][0] = -s;
    out->m[2][2] = c;
}

void Matrix_BuildRotationZ(Matrix4* out, float degrees) {
    float t = degrees * MATRIX_DEGREES_TO_RADIANS;
    float c = std::cos(t), s = std::sin(t);
    Matrix_SetIdentity(out);
    out->m[0][0] = c;
    out->m[0][1] = -s;
    out->m[1][0] = s;
    out->m[1][1] = c;
}

// At 90 degrees about (0,0,1), c = 0 and k = 1, so m[0][1] = 1 and (1,0,0) becomes (0,1,0). The
// caller's axis stays normalised afterwards.
void Matrix_BuildRotationAxis(Matrix4* out, Vec3* axis, float degrees) {
    Vec3_Normalise(axis);
    float t = degrees * MATRIX_DEGREES_TO_RADIANS;
    float c = std::cos(t), s = std::sin(t), k = 1.0f - c;
    float x = axis->x, y = axis->y, z = axis->z;
    Clear(out);
    out->m[0][0] = c + x * x * k;
    out->m[0][1] = k * x * y + s * z;
    out->m[0][2] = k * x * z - s * y;
    out->m[1][0] = k * x * y - s * z;
    out->m[1][1] = c + y * y * k;
    out->m[1][2] = k * y * z + s * x;
    out->m[2][0] = k * x * z + s * y;
    out->m[2][1] = k * y * z - s * x;
    out->m[2][2] = c + z * z * k;
    out->m[3][3] = 1.0f;
}

// The view axes go into columns, so a row vector is dotted with each, and row 3 moves the eye to
// the origin. With eye (0,0,-10), at (0,0,0) and up (0,1,0) the axes are the world's and m[3][2] =
// 10: the target lies 10 ahead. Eye and target must differ, and up must not be parallel to the
// line between them.
void Matrix_BuildLookAt(Matrix4* out, const Vec3* eye, const Vec3* at, const Vec3* up) {
    Vec3 zaxis = {at->x - eye->x, at->y - eye->y, at->z - eye->z};
    Vec3_Normalise(&zaxis);
    Vec3 upUnit;
    Vec3_Normalised(up, &upUnit);
    Vec3 xaxis = Cross(upUnit, zaxis);
    Vec3_Normalise(&xaxis);
    Vec3 yaxis = Cross(zaxis, xaxis);
    Vec3_Normalise(&yaxis);
    Clear(out);
    out->m[0][0] = xaxis.x, out->m[0][1] = yaxis.x, out->m[0][2] = zaxis.x;
    out->m[1][0] = xaxis.y, out->m[1][1] = yaxis.y, out->m[1][2] = zaxis.y;
    out->m[2][0] = xaxis.z, out->m[2][1] = yaxis.z, out->m[2][2] = zaxis.z;
    out->m[3][0] = -Dot(xaxis, *eye);
    out->m[3][1] = -Dot(yaxis, *eye);
    out->m[3][2] = -Dot(zaxis, *eye);
    out->m[3][3] = 1.0f;
}

// Takes the full vertical angle in radians, unlike the rotation builders.
void Matrix_BuildPerspectiveFov(Matrix4* out, float angle, float aspect, float znear, float zfar) {
    float y = 1.0f / std::tan(angle / 2.0f);
    Clear(out);
    out->m[0][0] = y / aspect;
    out->m[1][1] = y;
    out->m[2][2] = zfar / (zfar - znear);
    // Copies view z into w, so the divide by w gives perspective. Depth then runs from 0 at znear
    // to 1 at zfar: for 1 and 2, z = 2 gives (2 * 2 - 2) / 2 = 1.
    out->m[2][3] = 1.0f;
    out->m[3][2] = -znear * zfar / (zfar - znear);
}

// Width and height are those of the view at znear: x = width / 2 there yields znear, and dividing
// by w = znear gives 1.
void Matrix_BuildPerspective(Matrix4* out, float width, float height, float znear, float zfar) {
    Clear(out);
    out->m[0][0] = 2.0f * znear / width;
    out->m[1][1] = 2.0f * znear / height;
    out->m[2][2] = zfar / (zfar - znear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -znear * zfar / (zfar - znear);
}

void Matrix_BuildOrtho(Matrix4* out, float width, float height, float znear, float zfar) {
    Clear(out);
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    // Depth is linear here, 0 at znear and 1 at zfar, and w stays 1.
    out->m[2][2] = 1.0f / (zfar - znear);
    out->m[3][2] = znear / (znear - zfar);
    out->m[3][3] = 1.0f;
}

// The rotation about y applies first, then x, then z. Each scale multiplies a whole column, so it
// acts after the rotations, and the translation is not scaled.
void Matrix_BuildTransform(Matrix4* out, float x, float y, float z, float ax, float ay, float az, float sx, float sy,
                           float sz) {
    float sinX = std::sin(ax), cosX = std::cos(ax);
    float sinY = std::sin(ay), cosY = std::cos(ay);
    float sinZ = std::sin(az), cosZ = std::cos(az);
    out->m[0][0] = (cosY * cosZ - sinX * sinY * sinZ) * sx;
    out->m[0][1] = (cosZ * sinX * sinY + cosY * sinZ) * sy;
    out->m[0][2] = -cosX * sinY * sz;
    out->m[0][3] = 0.0f;
    out->m[1][0] = -cosX * sinZ * sx;
    out->m[1][1] = cosX * cosZ * sy;
    out->m[1][2] = sinX * sz;
    out->m[1][3] = 0.0f;
    out->m[2][0] = (cosZ * sinY + cosY * sinX * sinZ) * sx;
    out->m[2][1] = (sinY * sinZ - cosY * cosZ * sinX) * sy;
    out->m[2][2] = cosX * cosY * sz;
    out->m[2][3] = 0.0f;
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    out->m[3][3] = 1.0f;
}

// The vector must have a length: for (0,0,0) the division 0 / 0 gives NaN in each component.
void Vec3_Normalise(Vec3* v) {
    float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x /= length;
    v->y /= length;
    v->z /= length;
}

void Vec3_Normalised(const Vec3* v, Vec3* out) {
    *out = *v;
    // Works on the copy, so the source keeps its length.
    Vec3_Normalise(out);
}
