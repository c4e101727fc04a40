/*
 * Calls script builtins by name and checks both their results and what they do to a fake device. A
 * call finds the routine in the registry, passes it a row of argument values, and the routine
 * reaches the device through the installed transform host and reports errors through the installed
 * script host. The fake does real matrix work for some calls and only records the arguments of
 * others, so a test reads either its matrices or its logs. Table, hosts and frustum planes live
 * outside the fixture, which therefore sets them up before a test and takes the hosts and the
 * table away after it.
 */
#include "graphics/function_d3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/transform_host.h"
#include "graphics_test_util.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace {

using gtest_graphics::Value;

// The device's side as the transform code keeps it: three matrices and a
// stack of at most 51 world matrices (top -1 when empty, 50 when full).
class FakeDevice : public ID3DTransformHost {
public:
    // Tests read the world matrix without setting it first and expect identity, so the matrices
    // must not start out undefined.
    FakeDevice() {
        for (Matrix4& m : matrices)
            Matrix_SetIdentity(&m);
    }

    bool Set3DMode(bool on) override {
        mode3D = on;
        return true;
    }
    void SetProjection(const Vec3& from, const Vec3& to, const Vec3& up) override {
        Matrix_BuildLookAt(&matrices[MATRIX_VIEW], &from, &to, &up);
    }
    // Both matrices are really built here, because frustum_build later derives its planes from
    // them. The angle comes in degrees and is converted, 90 becoming about 1.5708 radians.
    void SetProjectionExt(const Vec3& from, const Vec3& to, const Vec3& up, float angle, float aspect, float znear,
                          float zfar) override {
        SetProjection(from, to, up);
        Matrix_BuildPerspectiveFov(&matrices[MATRIX_PROJECTION], angle * MATRIX_DEGREES_TO_RADIANS, aspect, znear,
                                   zfar);
        calls.push_back("ext");
    }
    // Only records: the projection matrix stays as it was. lastFive is shared with the perspective
    // and rotation axis calls and holds the latest of them, so calls tells which one it was.
    void SetProjectionOrtho(float x, float y, float w, float h, float angle) override {
        lastFive = {x, y, w, h, angle};
        calls.push_back("ortho");
    }
    void SetProjectionPerspective(float x, float y, float w, float h, float angle) override {
        lastFive = {x, y, w, h, angle};
        calls.push_back("perspective");
    }
    void TransformSetIdentity() override { Matrix_SetIdentity(&matrices[MATRIX_WORLD]); }
    // Replaces the whole world matrix, dropping any earlier rotation or scale. Vectors are rows
    // here, so the offsets sit in the last row, elements 12 to 14 of the flat form.
    void TransformSetTranslation(float x, float y, float z) override {
        Matrix_SetIdentity(&matrices[MATRIX_WORLD]);
        matrices[MATRIX_WORLD].m[3][0] = x;
        matrices[MATRIX_WORLD].m[3][1] = y;
        matrices[MATRIX_WORLD].m[3][2] = z;
    }
    void TransformAddScaling(float x, float y, float z) override {
        Matrix4 s, out;
        Matrix_SetIdentity(&s);
        s.m[0][0] = x, s.m[1][1] = y, s.m[2][2] = z;
        // The scale goes on the right, so it acts after what the world matrix already does and
        // scales its translation too: a last row of 1, 2, 3 scaled by 2 becomes 2, 4, 6.
        Matrix_Multiply(&out, &matrices[MATRIX_WORLD], &s);
        matrices[MATRIX_WORLD] = out;
    }
    void TransformSetRotationAxis(float x, float y, float z, float angle) override {
        // The call has four arguments; the fifth place is filled with 0, which the tests expect at
        // the end of lastFive.
        lastFive = {x, y, z, angle, 0};
        calls.push_back("axis");
    }
    // Moving top is enough: old entries stay in the array but cannot be reached, and later pushes
    // overwrite them.
    void TransformStackClear() override { top = -1; }
    bool TransformStackEmpty() override { return top < 0; }
    bool TransformStackPush() override {
        // Entries 0 to 50 make 51 matrices, so a push with top at 50 is refused before anything is
        // written. A successful push copies the world matrix and leaves it in place.
        if (top >= 50) return false;
        stack[++top] = matrices[MATRIX_WORLD];
        return true;
    }
    // Pop loads the top entry into the world matrix and removes it, TransformStackTop loads it and
    // keeps it, and TransformStackDiscard removes it without touching the world matrix. On an
    // empty stack all three answer false and change nothing.
    bool TransformStackPop() override {
        if (top < 0) return false;
        matrices[MATRIX_WORLD] = stack[top--];
        return true;
    }
    bool TransformStackTop() override {
        if (top < 0) return false;
        matrices[MATRIX_WORLD] = stack[top];
        return true;
    }
    bool TransformStackDiscard() override {
        if (top < 0) return false;
        --top;
        return true;
    }
    void TransformVertex(float* x, float* y, float* z) override {
        const Matrix4& w = matrices[MATRIX_WORLD];
        // The inputs are copied first because the results overwrite them in place, and the
        // formulas for y and z still need the old x. The point is taken with w = 1 and there is no
        // divide.
        float px = *x, py = *y, pz = *z;
        *x = px * w.m[0][0] + py * w.m[1][0] + pz * w.m[2][0] + w.m[3][0];
        *y = px * w.m[0][1] + py * w.m[1][1] + pz * w.m[2][1] + w.m[3][1];
        *z = px * w.m[0][2] + py * w.m[1][2] + pz * w.m[2][2] + w.m[3][2];
    }
    // The kind indexes the array directly, so a builtin has to refuse kinds outside 0 to 2 before
    // it calls this or SetMatrix.
    void GetMatrix(int kind, Matrix4* out) override { *out = matrices[kind]; }
    void SetMatrix(int kind, const Matrix4& m) override {
        matrices[kind] = m;
        // The log of kinds lets a test show that a refused matrix_set never got as far as the
        // device.
        setKinds.push_back(kind);
    }

    Matrix4 matrices[3];
    Matrix4 stack[51];
    int top = -1;
    bool mode3D = false;
    std::vector<float> lastFive;
    std::vector<std::string> calls;
    std::vector<int> setKinds;
};

class RecordingHost : public IScriptHost {
public:
    // Even a fatal report returns to the routine, so the routine must stop by itself afterwards.
    // The text is copied, so it can be compared after the call.
    void Runner_ReportError(const char* text, bool fatal) override { reports.push_back({text, fatal}); }
    struct Report {
        std::string text;
        bool fatal;
    };
    std::vector<Report> reports;
};

class D3DBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty table makes the indices start from 0 again, which the test of order and count
        // relies on.
        Builtin_FreeAll();
        D3D_RegisterFunctions();
        D3D_InstallTransformHost(&device);
        ScriptHost_Install(&host);
        // The planes would otherwise carry over from an earlier test, and the frustum test begins
        // by expecting them all to be zero.
        Frustum_Reset();
    }
    void TearDown() override {
        // The hosts are members of the fixture and die with it, so the installed pointers are
        // cleared while both objects still exist.
        D3D_InstallTransformHost(nullptr);
        ScriptHost_Install(nullptr);
        Builtin_FreeAll();
    }

    // Runs a builtin through its registry entry, as the table holds it. The count passed on is the
    // number of arguments given, not the registered one, so tests can call with too few and see
    // how the routine itself copes. args stays alive until the routine has returned, while raw
    // holds the copies it works on.
    Value Call(const char* name, std::vector<Value> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        const char* entryName = nullptr;
        TRoutine routine = nullptr;
        int argCount = 0;
        Builtin_GetEntry(index, &entryName, &routine, &argCount);
        Value result;
        std::vector<RValue> raw;
        for (Value& a : args)
            raw.push_back(a.v);
        routine(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
        return result;
    }

    std::string LastError() const { return host.reports.empty() ? "" : host.reports.back().text; }

    FakeDevice device;
    RecordingHost host;
};

std::vector<double> Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

void ExpectReals(const std::vector<double>& got, const std::vector<double>& expected, double tolerance = 1e-5) {
    // The size check guards the indexing below. A failed ASSERT leaves only this helper, not the
    // test that called it.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << "element " << i;
}

TEST_F(D3DBuiltins, RegistersItsNamesInOrder) {
    const char* order[] = {"d3d_start",
                           "d3d_end",
                           "d3d_set_projection",
                           "d3d_set_projection_ext",
                           "d3d_set_projection_ortho",
                           "d3d_set_projection_perspective",
                           "d3d_transform_set_identity",
                           "d3d_transform_set_translation",
                           "d3d_transform_set_scaling",
                           "d3d_transform_set_rotation_x",
                           "d3d_transform_set_rotation_y",
                           "d3d_transform_set_rotation_z",
                           "d3d_transform_set_rotation_axis",
                           "d3d_transform_add_translation",
                           "d3d_transform_add_scaling",
                           "d3d_transform_add_rotation_x",
                           "d3d_transform_add_rotation_y",
                           "d3d_transform_add_rotation_z",
                           "d3d_transform_add_rotation_axis",
                           "d3d_transform_stack_clear",
                           "d3d_transform_stack_empty",
                           "d3d_transform_stack_push",
                           "d3d_transform_stack_pop",
                           "d3d_transform_stack_top",
                           "d3d_transform_stack_discard",
                           "d3d_transform_vertex",
                           "matrix_get",
                           "matrix_set",
                           "matrix_build",
                           "matrix_multiply",
                           "frustum_build",
                           "frustum_test_sphere"};
    // Runs parallel to the names above: a builtin added or moved in one list needs the same change
    // in the other.
    const int counts[] = {0, 0, 9, 13, 5, 5, 0, 3, 3, 1, 1, 1, 4, 3, 3, 1,
                          1, 1, 4, 0,  0, 0, 0, 0, 0, 3, 1, 2, 9, 2, 0, 4};
    // These close the family's table, after the 63 drawing, light and
    // model builtins.
    ASSERT_EQ(Builtin_Count(), 95);
    for (int i = 0; i < 32; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // No expected count is -2, so an entry that failed to write its count would be noticed.
        int argCount = -2;
        // The 32 names follow the first 63 entries, at indices 63 to 94, which together make the
        // 95 checked above.
        Builtin_GetEntry(63 + i, &name, &routine, &argCount);
        EXPECT_STREQ(name, order[i]);
        EXPECT_EQ(argCount, counts[i]) << order[i];
    }
}

TEST_F(D3DBuiltins, StartAndEndSwitchThreeDModeAndAnswerTheDevice) {
    EXPECT_EQ(Call("d3d_start", {}).v.val, 1.0);
    EXPECT_TRUE(device.mode3D);
    // The answer is the device's success, not the new mode: the fake returns true for switching
    // off as well, so d3d_end also gives 1.
    EXPECT_EQ(Call("d3d_end", {}).v.val, 1.0);
    EXPECT_FALSE(device.mode3D);
}

TEST_F(D3DBuiltins, MatrixGetAfterIdentityAndTranslation) {
    // The translation goes in first so that set_identity has something to undo; the fake starts at
    // identity and would otherwise hide a call that did nothing.
    Call("d3d_transform_set_translation", {5, 6, 7});
    Call("d3d_transform_set_identity", {});
    ExpectReals(Call("matrix_get", {2}).Reals(), Identity());
    Call("d3d_transform_set_translation", {5, 6, 7});
    // A fractional kind is cut, not rounded: 2.9 means 2, the world matrix, while rounding to 3
    // would be reported as an illegal type.
    ExpectReals(Call("matrix_get", {2.9}).Reals(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(D3DBuiltins, MatrixErrorsAreFatalWithTheirTexts) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* message;
    };
    std::vector<double> fifteen(15, 1.0), sixteen(16, 1.0);
    // The texts differ by builtin. A wrong number of arguments reads "count" for matrix_get,
    // matrix_set, matrix_multiply and frustum_test_sphere, but "count or type" for matrix_build,
    // frustum_build and d3d_transform_vertex.
    const std::vector<Case> cases = {
        {"matrix_get", {}, "Illegal argument count"},
        {"matrix_get", {Value::String("2")}, "Illegal argument type"},
        {"matrix_get", {3}, "Illegal matrix type"},
        {"matrix_get", {-1}, "Illegal matrix type"},
        {"matrix_set", {0}, "Illegal argument count"},
        {"matrix_set", {0, 5}, "Illegal argument type"},
        {"matrix_set", {Value::String("0"), Value::Row(sixteen)}, "Illegal argument type"},
        {"matrix_set", {3, Value::Row(sixteen)}, "Illegal matrix type"},
        {"matrix_set", {0, Value::Row(fifteen)}, "Illegal matrix"},
        {"matrix_build", {1, 2, 3, 4, 5, 6, 7, 8}, "Illegal argument count or type"},
        {"matrix_build", {1, 2, 3, 4, 5, 6, 7, 8, Value::String("9")}, "Illegal argument type"},
        // A bool is not a real to the kind checks.
        {"matrix_build", {1, 2, 3, 4, 5, 6, 7, 8, Value::Bool(true)}, "Illegal argument type"},
        {"frustum_test_sphere", {Value::Bool(false), 2, 3, 4}, "Illegal argument type"},
        {"matrix_multiply", {Value::Row(sixteen)}, "Illegal argument count"},
        {"matrix_multiply", {Value::Row(sixteen), 1}, "Illegal argument type"},
        {"matrix_multiply", {Value::Row(sixteen), Value::Row(fifteen)}, "Illegal matrix"},
        {"frustum_build", {1}, "Illegal argument count or type"},
        {"frustum_test_sphere", {1, 2, 3}, "Illegal argument count"},
        {"frustum_test_sphere", {Value::String("1"), 2, 3, 4}, "Illegal argument type"},
        {"d3d_transform_vertex", {1, 2}, "Illegal argument count or type"},
        {"d3d_transform_vertex", {1, Value::String("2"), 3}, "Illegal argument type"},
    };
    for (const Case& c : cases) {
        // Starting from an empty list makes the check for one report count this case alone, so a
        // routine that went on and reported twice would fail.
        host.reports.clear();
        Value result = Call(c.name, c.args);
        ASSERT_EQ(host.reports.size(), 1u) << c.name;
        EXPECT_EQ(host.reports[0].text, c.message) << c.name;
        EXPECT_TRUE(host.reports[0].fatal) << c.name;
        // After an error no array may come back, or a script could go on with a matrix that was
        // never properly made.
        EXPECT_NE(result.v.Kind(), static_cast<uint32_t>(VALUE_ARRAY)) << c.name;
    }
    EXPECT_TRUE(device.setKinds.empty());
}

TEST_F(D3DBuiltins, IntegerKindsCountAsNumbers) {
    // Bytecode pushes small constants as 32-bit integers.
    ExpectReals(Call("matrix_build", {Value::Int32(10), 20, 30, 0, 0, 0, 1, 1, Value::Int32(1)}).Reals(),
                {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    ExpectReals(Call("matrix_get", {Value::Int32(2)}).Reals(), Identity());
    Call("d3d_set_projection_ortho", {Value::Int32(10), 20, 640, Value::Int32(480), 0});
    // The integers must be converted by their kind; taking their bits for a real would give some
    // other number than 10 or 480.
    EXPECT_EQ(device.lastFive, (std::vector<float>{10, 20, 640, 480, 0}));
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(D3DBuiltins, UncheckedBuiltinsReadABoolAsTheRealItHolds) {
    // true holds 1.0 and false 0.0; neither is converted nor reported.
    Call("d3d_set_projection_ortho", {Value::Bool(true), 20, Value::Bool(false), 480, Value::Bool(true)});
    EXPECT_EQ(device.lastFive, (std::vector<float>{1, 20, 0, 480, 1}));
    Call("d3d_transform_set_rotation_axis", {Value::Bool(false), Value::Bool(true), 0, 90});
    EXPECT_EQ(device.lastFive, (std::vector<float>{0, 1, 0, 90, 0}));
    Call("d3d_transform_set_translation", {Value::Bool(true), 2, Value::Bool(true)});
    ExpectReals(Call("matrix_get", {2}).Reals(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 1, 1});
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(D3DBuiltins, MatrixSetHandsTheRowToTheDevice) {
    // Sixteen different values make a transposed or shifted matrix show up.
    std::vector<double> m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Call("matrix_set", {1, Value::Row(m)});
    ASSERT_EQ(device.setKinds, std::vector<int>{1});
    ExpectReals(Call("matrix_get", {1}).Reals(), m);
}

// The nine arguments are position, angles in degrees and scale. In the last case the columns of
// the rotation part have lengths 1, 2 and 3, so the scale acts after the rotation, while the
// position 10, 20, 30 is added last and stays unscaled.
TEST_F(D3DBuiltins, MatrixBuildKnownAnswers) {
    ExpectReals(Call("matrix_build", {10, 20, 30, 0, 0, 0, 1, 1, 1}).Reals(),
                {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    std::vector<double> z90 = Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1}).Reals();
    ASSERT_EQ(z90.size(), 16u);
    // With row vectors, a turn of 90 degrees about z takes (1, 0, 0) to (0, -1, 0), and element 4
    // takes (0, 1, 0) to (1, 0, 0).
    EXPECT_NEAR(z90[1], -1, 1e-6);
    EXPECT_NEAR(z90[4], 1, 1e-6);
    EXPECT_NEAR(z90[0], 0, 1e-6);
    // Values from Python, in single precision.
    ExpectReals(Call("matrix_build", {10, 20, 30, 30, 45, 60, 1, 2, 3}).Reals(),
                {0.6597396101, -0.8711914822, 1.8371173002, 0, 0.7499999982, 0.8660254180, -1.4999999895, 0,
                 -0.0473671773, 1.5782982534, 1.8371173226, 0, 10, 20, 30, 1});
}

TEST_F(D3DBuiltins, MatrixMultiplyTranslationThenScaling) {
    Value a = Call("matrix_build", {1, 0, 0, 0, 0, 0, 1, 1, 1});
    Value b = Call("matrix_build", {0, 0, 0, 0, 0, 0, 2, 2, 2});
    // The left matrix acts first: moving by 1 and then doubling puts the origin at 2, while
    // doubling first and then moving, as in ba below, puts it at 1.
    std::vector<double> ab = Call("matrix_multiply", {a, b}).Reals();
    ASSERT_EQ(ab.size(), 16u);
    EXPECT_EQ(ab[12], 2.0);
    EXPECT_EQ(ab[0], 2.0);
    std::vector<double> ba = Call("matrix_multiply", {b, a}).Reals();
    EXPECT_EQ(ba[12], 1.0);
}

TEST_F(D3DBuiltins, TransformStackHoldsFiftyOneMatrices) {
    EXPECT_EQ(Call("d3d_transform_stack_empty", {}).v.val, 1.0);
    EXPECT_EQ(Call("d3d_transform_stack_pop", {}).v.val, 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_top", {}).v.val, 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_discard", {}).v.val, 0.0);
    for (int i = 0; i < 51; ++i) {
        // Each entry carries its own number in element 12, 0 for the first push and 50 for the
        // last, so a later read tells which entry it came from.
        Call("d3d_transform_set_translation", {static_cast<double>(i), 0, 0});
        EXPECT_EQ(Call("d3d_transform_stack_push", {}).v.val, 1.0) << "push " << i + 1;
    }
    // With 99 in the world matrix, a refused push that still overwrote the top entry would give 99
    // below instead of 50.
    Call("d3d_transform_set_translation", {99, 0, 0});
    EXPECT_EQ(Call("d3d_transform_stack_push", {}).v.val, 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_empty", {}).v.val, 0.0);
    // The refused push changed nothing: the top is still the 51st matrix.
    EXPECT_EQ(Call("d3d_transform_stack_top", {}).v.val, 1.0);
    EXPECT_EQ(Call("matrix_get", {2}).Reals()[12], 50.0);
    // Discard drops the entry holding 50 and leaves the world matrix alone, so the pop after it
    // brings back 49.
    EXPECT_EQ(Call("d3d_transform_stack_discard", {}).v.val, 1.0);
    EXPECT_EQ(Call("d3d_transform_stack_pop", {}).v.val, 1.0);
    EXPECT_EQ(Call("matrix_get", {2}).Reals()[12], 49.0);
    Call("d3d_transform_stack_clear", {});
    EXPECT_EQ(Call("d3d_transform_stack_empty", {}).v.val, 1.0);
}

TEST_F(D3DBuiltins, TransformVertexAnswersTheThreeCoordinates) {
    Call("d3d_transform_set_translation", {1, 2, 3});
    Call("d3d_transform_add_scaling", {2, 2, 2});
    // The translation acts before the scale: (1 + 1) * 2 = 4, (1 + 2) * 2 = 6 and (1 + 3) * 2 = 8.
    ExpectReals(Call("d3d_transform_vertex", {1, 1, 1}).Reals(), {4, 6, 8});
}

TEST_F(D3DBuiltins, ProjectionArgumentsReachTheDeviceAsFloats) {
    Call("d3d_set_projection_ortho", {10, 20, 640, 480, 0.1});
    EXPECT_EQ(device.calls.back(), "ortho");
    // The script's double 0.1 is narrowed to single precision on the way, so it has to equal 0.1f
    // exactly.
    EXPECT_EQ(device.lastFive, (std::vector<float>{10, 20, 640, 480, 0.1f}));
    Call("d3d_set_projection_perspective", {1, 2, 3, 4, 5});
    EXPECT_EQ(device.calls.back(), "perspective");
    Call("d3d_transform_set_rotation_axis", {0, 0, 1, 45});
    EXPECT_EQ(device.lastFive, (std::vector<float>{0, 0, 1, 45, 0}));
    // Too few arguments: the routine does not read past them.
    device.calls.clear();
    Call("d3d_set_projection_ortho", {1, 2});
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(D3DBuiltins, FrustumPlanesOfACameraAndItsSphereTests) {
    // Before any build every plane is zero and every sphere is inside.
    EXPECT_EQ(Call("frustum_test_sphere", {1e6, 0, 0, 1}).v.val, 1.0);
    // Eye at z = -10 looking at the origin, 90 degrees, square, depths 1 to 100.
    Call("d3d_set_projection_ext", {0, 0, -10, 0, 0, 0, 0, 1, 0, 90, 1, 1, 100});
    // The answer 0 comes with success here, since the planes checked next are filled in.
    EXPECT_EQ(Call("frustum_build", {}).v.val, 0.0);
    const FrustumPlane* p = Frustum_Planes();
    // Worked by hand: the side planes lean at 45 degrees through the eye;
    // near and far sit at depths 1 and 100 from it (z = -9 and z = 90).
    const float r = 0.70710678f;
    // The order is left, right, top, bottom, near, far, with unit normals pointing inwards. The
    // first plane is r * (x + z + 10): it is 0 at the eye and 10 * r at the origin.
    const float expected[6][4] = {{r, 0, r, 10 * r}, {-r, 0, r, 10 * r}, {0, -r, r, 10 * r},
                                  {0, r, r, 10 * r}, {0, 0, 1, 9},       {0, 0, -1, 90}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(p[i].a, expected[i][0], 1e-4) << "plane " << i;
        EXPECT_NEAR(p[i].b, expected[i][1], 1e-4) << "plane " << i;
        EXPECT_NEAR(p[i].c, expected[i][2], 1e-4) << "plane " << i;
        // Offsets reach 90, where single precision is coarser than for normals of length 1, hence
        // the wider tolerance.
        EXPECT_NEAR(p[i].d, expected[i][3], 1e-3) << "plane " << i;
    }
    struct Case {
        double x, y, z, radius;
        double inside;
    };
    // A sphere is out once its centre lies more than its radius behind some plane. For x = 10.5
    // the right plane gives r * (10 - 10.5), about -0.35, so radius 1 reaches in; for y = -12 the
    // bottom plane gives about -1.41, so radius 1 does not. At z = -9.5 the near plane gives -0.5,
    // which falls between the radii 0.4 and 0.6.
    const Case cases[] = {
        {0, 0, 0, 1, 1},       // the target
        {0, 0, -20, 1, 0},     // behind the camera
        {0, 0, 200, 1, 0},     // beyond the far plane
        {50, 0, 0, 1, 0},      // far to the right
        {9, 0, 0, 0.5, 1},     // just inside the right plane
        {10.5, 0, 0, 1, 1},    // centre outside, sphere reaching in
        {0, -12, 0, 1, 0},     // below
        {0, 0, -9.5, 0.4, 0},  // in front of the near plane
        {0, 0, -9.5, 0.6, 1},  // reaching past it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("frustum_test_sphere", {c.x, c.y, c.z, c.radius}).v.val, c.inside)
            << c.x << " " << c.y << " " << c.z << " " << c.radius;
    }
}

}  // namespace
