/*
 * Checks the matrix and vector builders against answers worked out independently and, where that
 * is simpler, against each other. Matrices are indexed row first and used with row vectors, so the
 * translation sits in the last row and the left factor of a product acts first. ExpectMatrix
 * compares a matrix with sixteen listed numbers, Flat turns a second matrix into such a list, and
 * Apply moves a point through a matrix to show its effect. The tests share no state.
 */
#include "graphics/matrix_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An absolute margin. Neighbouring floats near 30, the largest translation listed, lie about 2e-6
// apart, so it leaves room for a few rounding steps.
constexpr float kTolerance = 1e-5f;

void ExpectMatrix(const Matrix4& m, const std::vector<double>& expected, float tolerance = kTolerance) {
    // Guards the indexing below. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(expected.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        // Elements are numbered row by row: k = 13 is m[3][1], the y translation.
        EXPECT_NEAR(m.m[k / 4][k % 4], expected[static_cast<size_t>(k)], tolerance) << "element " << k;
    }
}

std::vector<double> Flat(const Matrix4& m) {
    std::vector<double> out;
    for (int k = 0; k < 16; ++k)
        out.push_back(m.m[k / 4][k % 4]);
    return out;
}

// A row vector (x, y, z, 1) times the matrix.
Vec3 Apply(const Matrix4& m, Vec3 p) {
    // The fourth column is left out and nothing is divided by w, so the result is a true position
    // for matrices whose last column is 0, 0, 0, 1, and not for the perspective ones.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

TEST(Matrix, MultiplyAgainstAProductWorkedOutside) {
    // Product computed with Python.
    Matrix4 a = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    Matrix4 b = {{{2, 0, 0, 1}, {0, 3, 0, 0}, {1, 0, 1, 0}, {0, 0, 0.5f, 1}}};
    Matrix4 out;
    // The order of the factors shows in the result: the first element is 1*2 + 2*0 + 3*1 + 4*0 =
    // 5, while b times a would give 15.
    Matrix_Multiply(&out, &a, &b);
    ExpectMatrix(out, {5, 6, 5, 5, 17, 18, 11, 13, 29, 30, 17, 21, 41, 42, 23, 29});
}

TEST(Matrix, RotationsTurnTheAxesAsTheLeftHandedRowConventionSays) {
    Matrix4 m;
    Matrix_BuildRotationZ(&m, 90.0f);
    ExpectMatrix(m, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // For a row vector the image of the x axis is the first row, so a quarter turn about z takes
    // (1, 0, 0) to (0, -1, 0).
    Vec3 p = Apply(m, {1, 0, 0});
    EXPECT_NEAR(p.x, 0, kTolerance);
    EXPECT_NEAR(p.y, -1, kTolerance);

    Matrix_BuildRotationX(&m, 90.0f);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1});
    Matrix_BuildRotationY(&m, 90.0f);
    ExpectMatrix(m, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});
    Matrix_BuildRotationZ(&m, 30.0f);
    ExpectMatrix(m, {0.8660254, -0.5, 0, 0, 0.5, 0.8660254, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(Matrix, AxisRotationIsTheAxisRotationOfTheOppositeAngle) {
    struct Case {
        Vec3 axis;
        void (*build)(Matrix4*, float);
    };
    // The axes have lengths 3, 0.5 and 2, so a builder that skipped normalising would give wrong
    // elements.
    const Case cases[] = {
        {{3, 0, 0}, Matrix_BuildRotationX}, {{0, 0.5f, 0}, Matrix_BuildRotationY}, {{0, 0, 2}, Matrix_BuildRotationZ}};
    for (const Case& c : cases) {
        for (float degrees : {30.0f, 90.0f, -135.0f}) {
            // Copied for each angle, since the builder changes the axis it is given and the next
            // round needs the original length.
            Vec3 axis = c.axis;
            Matrix4 byAxis, reference;
            Matrix_BuildRotationAxis(&byAxis, &axis, degrees);
            c.build(&reference, -degrees);
            ExpectMatrix(byAxis, Flat(reference));
            // The axis is normalised in place.
            EXPECT_NEAR(std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 1.0f, kTolerance);
        }
    }
}

TEST(Matrix, AxisRotationAboutADiagonalCyclesTheAxes) {
    // 120 degrees about (1, 1, 1) permutes the axes: worked by hand with
    // c = -1/2, s = sqrt(3)/2, k = 3/2 and every axis component 1/sqrt(3).
    Vec3 axis = {1, 1, 1};
    Matrix4 m;
    Matrix_BuildRotationAxis(&m, &axis, 120.0f);
    // Each diagonal element is c + k/3 = -1/2 + 1/2 = 0. The others are k/3 plus or minus
    // s/sqrt(3), that is 1/2 plus or minus 1/2, which gives the ones and zeros.
    ExpectMatrix(m, {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1});
}

TEST(Matrix, LookAtMovesTheEyeToTheOriginAndTheTargetDownZ) {
    // Worked by hand: z = (3, 4, 0) / 5, x = up x z = (-0.8, 0.6, 0), y = z x x = (0, 0, 1).
    Vec3 eye = {1, 2, 3}, at = {4, 6, 3}, up = {0, 0, 7};
    Matrix4 m;
    Matrix_BuildLookAt(&m, &eye, &at, &up);
    // The axes stand in the columns, and the last row is minus the eye's dot product with each:
    // for x, -(1 * -0.8 + 2 * 0.6) = -0.4. The up vector has length 7, so it must be normalised on
    // the way.
    ExpectMatrix(m, {-0.8, 0, 0.6, 0, 0.6, 0, 0.8, 0, 0, 1, 0, 0, -0.4, -3, -2.2, 1});
    Vec3 e = Apply(m, eye), t = Apply(m, at);
    EXPECT_NEAR(e.x, 0, kTolerance);
    EXPECT_NEAR(e.z, 0, kTolerance);
    EXPECT_NEAR(t.x, 0, kTolerance);
    EXPECT_NEAR(t.y, 0, kTolerance);
    // The target ends up on the z axis at its distance from the eye, the length of (3, 4, 0).
    EXPECT_NEAR(t.z, 5, kTolerance);
}

TEST(Matrix, Projections) {
    Matrix4 m;
    Matrix_BuildPerspectiveFov(&m, static_cast<float>(M_PI / 2), 2.0f, 1.0f, 101.0f);
    // The y scale is 1 / tan(45 degrees) = 1, and the x scale is that divided by the aspect of 2.
    // Depth uses far / (far - near) = 101 / 100.
    ExpectMatrix(m, {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01, 1, 0, 0, -1.01, 0});
    Matrix_BuildPerspective(&m, 2.0f, 1.0f, 1.0f, 10.0f);
    // Here the view size is given at the near plane: 2 * near / width = 1 and 2 * near / height =
    // 2.
    ExpectMatrix(m, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 10.0 / 9, 1, 0, 0, -10.0 / 9, 0});
    Matrix_BuildOrtho(&m, 200.0f, -100.0f, 1.0f, 32001.0f);
    // The negative height is kept as a sign: 2 / -100 = -0.02 turns the y axis over.
    ExpectMatrix(m, {0.01, 0, 0, 0, 0, -0.02, 0, 0, 0, 0, 1.0 / 32000, 0, 0, 0, -1.0 / 32000, 1});
    // Near and far land on depths 0 and 1.
    Vec3 nearPoint = Apply(m, {0, 0, 1}), farPoint = Apply(m, {0, 0, 32001});
    EXPECT_NEAR(nearPoint.z, 0, kTolerance);
    EXPECT_NEAR(farPoint.z, 1, kTolerance);
}

TEST(Matrix, TransformKnownAnswers) {
    Matrix4 m;
    // Identity rotation: the translation in elements 12, 13, 14.
    Matrix_BuildTransform(&m, 10, 20, 30, 0, 0, 0, 1, 1, 1);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    // matrix_build's angles are negated degrees; values from Python.
    const float k = MATRIX_DEGREES_TO_RADIANS;
    Matrix_BuildTransform(&m, 10, 20, 30, -30 * k, -45 * k, -60 * k, 1, 2, 3);
    // The first three columns have lengths 1, 2 and 3: scaling acts after the rotation, along the
    // fixed axes, and the translation is left unscaled.
    ExpectMatrix(m, {0.6597396101, -0.8711914822, 1.8371173002, 0, 0.7499999982, 0.8660254180, -1.4999999895, 0,
                     -0.0473671773, 1.5782982534, 1.8371173226, 0, 10, 20, 30, 1});
}

TEST(Matrix, TransformRotationIsYThenXThenZ) {
    // The rotation part equals the product of the single-axis builders.
    const float k = MATRIX_DEGREES_TO_RADIANS;
    float ax = 25, ay = -70, az = 140;
    Matrix4 m, rx, ry, rz, yx, reference;
    Matrix_BuildTransform(&m, 0, 0, 0, -ax * k, -ay * k, -az * k, 1, 1, 1);
    Matrix_BuildRotationX(&rx, ax);
    Matrix_BuildRotationY(&ry, ay);
    Matrix_BuildRotationZ(&rz, az);
    // With row vectors the leftmost factor acts first, so y times x, then times z, gives the order
    // in the test's name. Three unequal angles make a wrong order show.
    Matrix_Multiply(&yx, &ry, &rx);
    Matrix_Multiply(&reference, &yx, &rz);
    ExpectMatrix(m, Flat(reference));
}

TEST(Vec3, NormaliseInPlaceAndIntoACopy) {
    Vec3 v = {3, 0, 4};
    Vec3 out;
    // The source must stay (3, 0, 4), with the result of dividing by its length 5 in the copy;
    // Vec3_Normalise then overwrites the source itself.
    Vec3_Normalised(&v, &out);
    EXPECT_FLOAT_EQ(v.x, 3);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    Vec3_Normalise(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
}

}  // namespace
