// 4 x 4 matrices of floats, row by row (element k is m[k / 4][k % 4]).
// Points are row vectors multiplied on the left, so the translation sits in
// row 3; the conventions are left-handed. Every builder writes the whole
// matrix, and its output must not be one of its inputs.
#pragma once

#include <cstdint>

struct Matrix4 {
    float m[4][4];
};

struct Vec3 {
    float x;
    float y;
    float z;
};

// Degrees to radians for every rotation builder, a single-precision constant.
constexpr float MATRIX_DEGREES_TO_RADIANS = 0.01745329238474369f;

void Matrix_SetIdentity(Matrix4* out);
// out := a x b.
void Matrix_Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
void Matrix_BuildRotationX(Matrix4* out, float degrees);
void Matrix_BuildRotationY(Matrix4* out, float degrees);
void Matrix_BuildRotationZ(Matrix4* out, float degrees);
// Normalises the axis in place first.
void Matrix_BuildRotationAxis(Matrix4* out, Vec3* axis, float degrees);
void Matrix_BuildLookAt(Matrix4* out, const Vec3* eye, const Vec3* at, const Vec3* up);
void Matrix_BuildPerspectiveFov(Matrix4* out, float angle, float aspect, float znear, float zfar);
void Matrix_BuildPerspective(Matrix4* out, float width, float height, float znear, float zfar);
void Matrix_BuildOrtho(Matrix4* out, float width, float height, float znear, float zfar);
// Translation, rotations in radians (applied as matrix_build does) and
// scales along the room axes.
void Matrix_BuildTransform(Matrix4* out, float x, float y, float z, float ax, float ay, float az, float sx, float sy,
                           float sz);

void Vec3_Normalise(Vec3* v);
void Vec3_Normalised(const Vec3* v, Vec3* out);
