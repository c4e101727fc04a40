/*
 * Implements the script builtins for camera, transforms, matrices and frustum culling. Most bodies
 * turn their arguments into floats and forward them to the host from D3D_TransformHost(), which
 * holds the matrices and the transform stack; the matrix builtins also convert between 16-element
 * script arrays and Matrix4. The state kept here is the set of six frustum planes: frustum_build
 * derives them from the host's view and projection of that moment, frustum_test_sphere reads them,
 * and a later camera change has no effect on them until the next build. D3D_RegisterFunctions
 * publishes these builtins in one ordered table with the drawing, light and model builtins that
 * come in through the includes.
 */
#include "graphics/function_d3d.h"

#include <cmath>

#include "builtins/builtin_table.h"
#include "graphics/d3d_args.h"
#include "graphics/d3d_primitive.h"
#include "graphics/lights.h"
#include "graphics/model.h"
#include "graphics/shader.h"
#include "graphics/transform_host.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// While the planes are all zero the sphere test comes down to radius < 0, so a sphere with a
// radius of zero or more passes and nothing is culled before the first build.
FrustumPlane g_frustum[6] = {};

// The builtins of this family that take no kind checks read an argument's
// payload as a real whatever its kind.
float F(RValue* args, int index) {
    return D3DArg_Float(args, index);
}

// The kind checks of the matrix builtins: a real, or an integer kind of the
// bytecode; a bool is not a real.
bool IsReal(const RValue& value) {
    return D3DArg_IsNumber(&value, 0);
}

// Callers must return right after this: it does not stop the builtin by itself, and the code below
// each check relies on the check having passed.
void Fatal(const char* message) {
    ScriptHost()->Runner_ReportError(message, true);
}

// Replaces result with a new one-row array of count reals.
void SetRealArray(RValue& result, const float* values, int count) {
    // What result held is released before its payload is overwritten, since afterwards the old
    // reference could no longer be reached. The payload is then cleared whole, because a 32-bit
    // pointer would fill just half of it.
    RValue_Release(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    result.pRefArray = RValueArray_New(&result);
    RValue element;
    // The last element first, so that the row grows once.
    for (int i = count - 1; i >= 0; --i) {
        RValue_InitReal(&element, values[i]);
        Array_SetElement(&result, &element, i);
    }
}

// Flattens the matrix row by row: array element k is m[k / 4][k % 4], so the translation in the
// bottom row lands in elements 12, 13 and 14.
void SetMatrixResult(RValue& result, const Matrix4& matrix) {
    SetRealArray(result, &matrix.m[0][0], 16);
}

// The first row of an array value when it holds exactly 16 elements.
const RValueArrayRow* MatrixRow(const RValue& value) {
    // The row is borrowed from the value, not copied, so it has to be read before the array can
    // change. Rows after the first are ignored, and 15 or 17 elements give null just as an array
    // with no rows does.
    if (value.Kind() != VALUE_ARRAY || value.pRefArray == nullptr) return nullptr;
    const RValueArray* array = value.pRefArray;
    if (array->length < 1 || array->pArray == nullptr) return nullptr;
    const RValueArrayRow* row = &array->pArray[0];
    return row->length == 16 && row->pArray != nullptr ? row : nullptr;
}

// The row must be one that MatrixRow accepted, as the 16 reads here rely on its length. Element 13
// goes to m[3][1], the same layout SetMatrixResult writes, so an array from matrix_get can be
// handed straight to matrix_set.
void MatrixFromRow(const RValueArrayRow* row, Matrix4* out) {
    for (int k = 0; k < 16; ++k)
        out->m[k / 4][k % 4] = static_cast<float>(RValue_ToReal(&row->pArray[k]));
}

// A matrix type: the real truncated, 0..2; -1 when outside.
int MatrixType(double value) {
    // Truncation goes towards zero, so -0.5 becomes -0.0 and counts as type 0, 2.9 counts as 2,
    // and 3.0 gives -1. A NaN fails the comparisons and gives -1 too, so the cast sees only values
    // it can represent.
    double t = std::trunc(value);
    return t >= 0.0 && t <= 2.0 ? static_cast<int>(t) : -1;
}

// Reads three arguments in a row, so argument first + 2 has to exist.
Vec3 V(RValue* args, int first) {
    return {F(args, first), F(args, first + 1), F(args, first + 2)};
}

// Looked up on each call, so a host installed after registration is picked up. The builtins use it
// directly, so one has to be in place before a script calls them.
ID3DTransformHost* Host() {
    return D3D_TransformHost();
}

BUILTIN_ROUTINE(F_D3DStart) {
    RValue_SetReal(&result, Host()->Set3DMode(true) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_D3DEnd) {
    RValue_SetReal(&result, Host()->Set3DMode(false) ? 1.0 : 0.0);
}

// Three points from arguments 0 to 2, 3 to 5 and 6 to 8. The body does not look at argc; its table
// entry wraps it in Builtin_Args<9, ...>, and that number has to be kept in step with the highest
// index read here.
BUILTIN_ROUTINE(F_D3DSetProjection) {
    Host()->SetProjection(V(args, 0), V(args, 3), V(args, 6));
}

// The first nine arguments are grouped as in d3d_set_projection; four single values follow at 9 to
// 12, in the order the host takes them.
BUILTIN_ROUTINE(F_D3DSetProjectionExt) {
    Host()->SetProjectionExt(V(args, 0), V(args, 3), V(args, 6), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}

BUILTIN_ROUTINE(F_D3DSetProjectionOrtho) {
    Host()->SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

BUILTIN_ROUTINE(F_D3DSetProjectionPerspective) {
    Host()->SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

// The set and add builtins differ in the host method they reach, and how a step combines with the
// current transform is decided there. They leave result untouched.
BUILTIN_ROUTINE(F_TransformSetIdentity) {
    Host()->TransformSetIdentity();
}
BUILTIN_ROUTINE(F_TransformSetTranslation) {
    Host()->TransformSetTranslation(F(args, 0), F(args, 1), F(args, 2));
}
BUILTIN_ROUTINE(F_TransformSetScaling) {
    Host()->TransformSetScaling(F(args, 0), F(args, 1), F(args, 2));
}
// The angle goes to the host as the script gave it, with no change of unit or sign here, in
// contrast to matrix_build, which converts its angles itself.
BUILTIN_ROUTINE(F_TransformSetRotationX) {
    Host()->TransformSetRotationX(F(args, 0));
}
BUILTIN_ROUTINE(F_TransformSetRotationY) {
    Host()->TransformSetRotationY(F(args, 0));
}
BUILTIN_ROUTINE(F_TransformSetRotationZ) {
    Host()->TransformSetRotationZ(F(args, 0));
}
BUILTIN_ROUTINE(F_TransformSetRotationAxis) {
    Host()->TransformSetRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN_ROUTINE(F_TransformAddTranslation) {
    Host()->TransformAddTranslation(F(args, 0), F(args, 1), F(args, 2));
}
BUILTIN_ROUTINE(F_TransformAddScaling) {
    Host()->TransformAddScaling(F(args, 0), F(args, 1), F(args, 2));
}
BUILTIN_ROUTINE(F_TransformAddRotationX) {
    Host()->TransformAddRotationX(F(args, 0));
}
BUILTIN_ROUTINE(F_TransformAddRotationY) {
    Host()->TransformAddRotationY(F(args, 0));
}
BUILTIN_ROUTINE(F_TransformAddRotationZ) {
    Host()->TransformAddRotationZ(F(args, 0));
}
BUILTIN_ROUTINE(F_TransformAddRotationAxis) {
    Host()->TransformAddRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

BUILTIN_ROUTINE(F_TransformStackClear) {
    Host()->TransformStackClear();
}
BUILTIN_ROUTINE(F_TransformStackEmpty) {
    RValue_SetReal(&result, Host()->TransformStackEmpty() ? 1.0 : 0.0);
}
// Push, pop, top and discard hand the host's bool to the script as 1 or 0. A false is not reported
// as an error, so it is up to the script to look at it.
BUILTIN_ROUTINE(F_TransformStackPush) {
    RValue_SetReal(&result, Host()->TransformStackPush() ? 1.0 : 0.0);
}
BUILTIN_ROUTINE(F_TransformStackPop) {
    RValue_SetReal(&result, Host()->TransformStackPop() ? 1.0 : 0.0);
}
BUILTIN_ROUTINE(F_TransformStackTop) {
    RValue_SetReal(&result, Host()->TransformStackTop() ? 1.0 : 0.0);
}
BUILTIN_ROUTINE(F_TransformStackDiscard) {
    RValue_SetReal(&result, Host()->TransformStackDiscard() ? 1.0 : 0.0);
}

// Registered without the Builtin_Args wrapper, so it checks its own argument count before it reads
// args.
BUILTIN_ROUTINE(F_TransformVertex) {
    if (argc != 3) {
        Fatal("Illegal argument count or type");
        return;
    }
    if (!IsReal(args[0]) || !IsReal(args[1]) || !IsReal(args[2])) {
        Fatal("Illegal argument type");
        return;
    }
    // The host changes the three floats in place through the pointers, so they are local copies:
    // the arguments stay as they were and the returned array holds the changed values.
    float v[3] = {F(args, 0), F(args, 1), F(args, 2)};
    Host()->TransformVertex(&v[0], &v[1], &v[2]);
    SetRealArray(result, v, 3);
}

// The checks run in the order count, kind, range because each needs the one before: args[0] may be
// read only once argc is known, and converted only once it is a number.
BUILTIN_ROUTINE(F_MatrixGet) {
    if (argc != 1) {
        Fatal("Illegal argument count");
        return;
    }
    if (!IsReal(args[0])) {
        Fatal("Illegal argument type");
        return;
    }
    int type = MatrixType(RValue_ToReal(&args[0]));
    if (type < 0) {
        Fatal("Illegal matrix type");
        return;
    }
    Matrix4 matrix;
    Host()->GetMatrix(type, &matrix);
    SetMatrixResult(result, matrix);
}

// All checks come before SetMatrix, so a refused call leaves the host's matrix as it was.
BUILTIN_ROUTINE(F_MatrixSet) {
    if (argc != 2) {
        Fatal("Illegal argument count");
        return;
    }
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_ARRAY) {
        Fatal("Illegal argument type");
        return;
    }
    int type = MatrixType(RValue_ToReal(&args[0]));
    if (type < 0) {
        Fatal("Illegal matrix type");
        return;
    }
    // A value that is no array has been refused above, so null here means the wrong shape, for
    // example four rows of four instead of one row of 16.
    const RValueArrayRow* row = MatrixRow(args[1]);
    if (row == nullptr) {
        Fatal("Illegal matrix");
        return;
    }
    Matrix4 matrix;
    MatrixFromRow(row, &matrix);
    Host()->SetMatrix(type, matrix);
}

BUILTIN_ROUTINE(F_MatrixBuild) {
    if (argc != 9) {
        Fatal("Illegal argument count or type");
        return;
    }
    // All nine are checked before one is used, so a single bad argument means that nothing is
    // built.
    for (int i = 0; i < 9; ++i) {
        if (!IsReal(args[i])) {
            Fatal("Illegal argument type");
            return;
        }
    }
    Matrix4 matrix;
    // Arguments 3 to 5 are angles: each is negated and turned from degrees into radians, so 90 is
    // passed on as about -1.5708. The other six go through unchanged.
    Matrix_BuildTransform(&matrix, F(args, 0), F(args, 1), F(args, 2), -F(args, 3) * MATRIX_DEGREES_TO_RADIANS,
                          -F(args, 4) * MATRIX_DEGREES_TO_RADIANS, -F(args, 5) * MATRIX_DEGREES_TO_RADIANS, F(args, 6),
                          F(args, 7), F(args, 8));
    SetMatrixResult(result, matrix);
}

BUILTIN_ROUTINE(F_MatrixMultiply) {
    if (argc != 2) {
        Fatal("Illegal argument count");
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY || args[1].Kind() != VALUE_ARRAY) {
        Fatal("Illegal argument type");
        return;
    }
    const RValueArrayRow* rowA = MatrixRow(args[0]);
    const RValueArrayRow* rowB = MatrixRow(args[1]);
    if (rowA == nullptr || rowB == nullptr) {
        Fatal("Illegal matrix");
        return;
    }
    // Both operands are copied into local matrices, so no borrowed row is needed any more when
    // result is released and rewritten. The same array may be given for both.
    Matrix4 a, b, product;
    MatrixFromRow(rowA, &a);
    MatrixFromRow(rowB, &b);
    // A matrix product depends on its order: the first argument is the left factor, as view is in
    // Frustum_Build.
    Matrix_Multiply(&product, &a, &b);
    SetMatrixResult(result, product);
}

// The script gets 0 whatever planes come out. A degenerate camera is not reported; it shows only
// in later sphere tests.
BUILTIN_ROUTINE(F_FrustumBuild) {
    if (argc != 0) {
        Fatal("Illegal argument count or type");
        return;
    }
    Matrix4 view, projection;
    Host()->GetMatrix(MATRIX_VIEW, &view);
    Host()->GetMatrix(MATRIX_PROJECTION, &projection);
    Frustum_Build(view, projection);
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_FrustumTestSphere) {
    if (argc != 4) {
        Fatal("Illegal argument count");
        return;
    }
    if (!IsReal(args[0])) {
        Fatal("Illegal argument type");
        return;
    }
    RValue_SetReal(&result, Frustum_TestSphere(F(args, 0), F(args, 1), F(args, 2), F(args, 3)) ? 1.0 : 0.0);
}

// The family in registration order; the order fixes every index: the 3-D
// drawing builtins (render states, primitives and shapes), the lights, the
// models, then the camera, transform, matrix and frustum builtins.
const BuiltinTableEntry kD3DFunctions[] = {
    {"draw_enable_alphablend", F_DrawEnableAlphaBlend, 1},
    {"Ulvo_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1},
    {"d3d_set_hidden", F_D3DSetHidden, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1},
    {"d3d_set_lighting", F_D3DSetLighting, 1},
    {"d3d_set_shading", F_D3DSetShading, 1},
    {"d3d_set_fog", F_D3DSetFog, 4},
    {"d3d_set_culling", F_D3DSetCulling, 1},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},
    {"d3d_primitive_begin", F_D3DPrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0},
    {"d3d_vertex", F_D3DVertex, 3},
    {"d3d_vertex_colour", F_D3DVertexColour, 5},
    {"d3d_vertex_color", F_D3DVertexColour, 5},
    {"d3d_vertex_texture", F_D3DVertexTexture, 5},
    {"d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_texture_color", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_normal", F_D3DVertexNormal, 6},
    {"d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_color", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10},
    {"d3d_draw_block", F_D3DDrawBlock, 9},
    {"d3d_draw_cylinder", F_D3DDrawCylinder, 11},
    {"d3d_draw_cone", F_D3DDrawCone, 11},
    {"d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10},
    {"d3d_draw_wall", F_D3DDrawWall, 9},
    {"d3d_draw_floor", F_D3DDrawFloor, 9},
    {"d3d_light_define_ambient", F_D3DLightDefineAmbient, 1},
    {"d3d_light_define_direction", F_D3DLightDefineDirection, 5},
    {"d3d_light_define_point", F_D3DLightDefinePoint, 6},
    {"d3d_light_enable", F_D3DLightEnable, 2},
    {"d3d_model_create", F_D3DModelCreate, 0},
    {"d3d_model_destroy", F_D3DModelDestroy, 1},
    {"d3d_model_clear", F_D3DModelClear, 1},
    {"d3d_model_load", F_D3DModelLoad, 2},
    {"d3d_model_save", F_D3DModelSave, 2},
    {"d3d_model_draw", F_D3DModelDraw, 5},
    {"d3d_model_primitive_begin", F_D3DModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_D3DModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_D3DModelVertex, 4},
    {"d3d_model_vertex_colour", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_color", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_D3DModelVertexTexture, 6},
    {"d3d_model_vertex_texture_colour", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_color", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_D3DModelVertexNormal, 7},
    {"d3d_model_vertex_normal_colour", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_color", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_D3DModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_colour", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_color", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_D3DModelBlock, 9},
    {"d3d_model_cylinder", F_D3DModelCylinder, 11},
    {"d3d_model_cone", F_D3DModelCone, 11},
    {"d3d_model_ellipsoid", F_D3DModelEllipsoid, 10},
    {"d3d_model_wall", F_D3DModelWall, 9},
    {"d3d_model_floor", F_D3DModelFloor, 9},
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_projection", Builtin_Args<9, F_D3DSetProjection>, 9},
    {"d3d_set_projection_ext", Builtin_Args<13, F_D3DSetProjectionExt>, 13},
    {"d3d_set_projection_ortho", Builtin_Args<5, F_D3DSetProjectionOrtho>, 5},
    {"d3d_set_projection_perspective", Builtin_Args<5, F_D3DSetProjectionPerspective>, 5},
    {"d3d_transform_set_identity", F_TransformSetIdentity, 0},
    {"d3d_transform_set_translation", Builtin_Args<3, F_TransformSetTranslation>, 3},
    {"d3d_transform_set_scaling", Builtin_Args<3, F_TransformSetScaling>, 3},
    {"d3d_transform_set_rotation_x", Builtin_Args<1, F_TransformSetRotationX>, 1},
    {"d3d_transform_set_rotation_y", Builtin_Args<1, F_TransformSetRotationY>, 1},
    {"d3d_transform_set_rotation_z", Builtin_Args<1, F_TransformSetRotationZ>, 1},
    {"d3d_transform_set_rotation_axis", Builtin_Args<4, F_TransformSetRotationAxis>, 4},
    {"d3d_transform_add_translation", Builtin_Args<3, F_TransformAddTranslation>, 3},
    {"d3d_transform_add_scaling", Builtin_Args<3, F_TransformAddScaling>, 3},
    {"d3d_transform_add_rotation_x", Builtin_Args<1, F_TransformAddRotationX>, 1},
    {"d3d_transform_add_rotation_y", Builtin_Args<1, F_TransformAddRotationY>, 1},
    {"d3d_transform_add_rotation_z", Builtin_Args<1, F_TransformAddRotationZ>, 1},
    {"d3d_transform_add_rotation_axis", Builtin_Args<4, F_TransformAddRotationAxis>, 4},
    {"d3d_transform_stack_clear", F_TransformStackClear, 0},
    {"d3d_transform_stack_empty", F_TransformStackEmpty, 0},
    {"d3d_transform_stack_push", F_TransformStackPush, 0},
    {"d3d_transform_stack_pop", F_TransformStackPop, 0},
    {"d3d_transform_stack_top", F_TransformStackTop, 0},
    {"d3d_transform_stack_discard", F_TransformStackDiscard, 0},
    {"d3d_transform_vertex", F_TransformVertex, 3},
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
};

}  // namespace

void D3D_RegisterFunctions() {
    // Stops the build when an entry is added or dropped without this number being changed. Indexes
    // follow the table order, so a row put in the middle shifts each one after it; two swapped
    // rows are not caught here.
    static_assert(sizeof(kD3DFunctions) / sizeof(kD3DFunctions[0]) == 95);
    Builtin_RegisterTable(kD3DFunctions);
    // Bound shaders see the lights the light builtins define.
    Shader_SetLightSource(Light_FillShaderTable);
}

// Points at the live planes, not at a copy: the address stays the same and the contents change
// with each build or reset.
const FrustumPlane* Frustum_Planes() {
    return g_frustum;
}

// Turns the clip-space limits into planes. A point is a row vector, so its clip x is its dot
// product with column 0 of m and its w the one with column 3; the limit -w <= x then reads (c3 +
// c0) . p >= 0. The inside of each plane is therefore its positive side.
void Frustum_Build(const Matrix4& view, const Matrix4& projection) {
    Matrix4 m;
    // View is the left factor because a point passes through it first: p * view * projection.
    Matrix_Multiply(&m, &view, &projection);
    // The bottom row supplies d, as it is the part that a point's fourth coordinate, 1,
    // multiplies.
    auto column = [&m](int k) { return FrustumPlane{m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]}; };
    auto sum = [](const FrustumPlane& p, const FrustumPlane& q, float sign) {
        return FrustumPlane{p.a + sign * q.a, p.b + sign * q.b, p.c + sign * q.c, p.d + sign * q.d};
    };
    FrustumPlane c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    // Left comes from -w <= x and right from x <= w. For an identity m the left plane is {1, 0, 0,
    // 1}, that is x + 1 >= 0, and the right one is {-1, 0, 0, 1}.
    g_frustum[0] = sum(c3, c0, 1.0f);
    g_frustum[1] = sum(c3, c0, -1.0f);
    // Top is stored before bottom, so the minus sign comes first here, the reverse of the pair
    // above.
    g_frustum[2] = sum(c3, c1, -1.0f);
    g_frustum[3] = sum(c3, c1, 1.0f);
    // The near plane is column 2 alone because clip depth runs from 0 to w, not from -w to w. A
    // projection with the second range would need c3 + c2 here.
    g_frustum[4] = c2;
    g_frustum[5] = sum(c3, c2, -1.0f);
    for (FrustumPlane& p : g_frustum) {
        // With a normal of length 1 the plane equation gives a distance in world units, which the
        // sphere test needs in order to add a radius to it. {0, 0, 2, -10} becomes {0, 0, 1, -5};
        // d is divided as well, so that the plane stays where it is.
        float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        // A degenerate plane (a projection that is not one) stays as it is
        // rather than becoming NaNs.
        if (length == 0.0f) continue;
        p.a /= length;
        p.b /= length;
        p.c /= length;
        p.d /= length;
    }
}

bool Frustum_TestSphere(float x, float y, float z, float radius) {
    for (const FrustumPlane& p : g_frustum) {
        // The distance is negative outside, so the sphere is out once it lies more than radius
        // beyond the plane. For {0, 0, 1, -5} and a centre at z = 3, radius 2 gives 0 and passes
        // as touching, while radius 1.5 gives -0.5 and fails.
        if (p.a * x + p.b * y + p.c * z + p.d + radius < 0.0f) return false;
    }
    // True does not prove that the sphere is visible: near a corner it can miss the frustum
    // without being wholly outside a single plane. For culling this errs towards drawing too much.
    return true;
}

// Sphere tests then pass as they did before the first build, so nothing is culled by the planes of
// an old camera.
void Frustum_Reset() {
    for (FrustumPlane& p : g_frustum)
        p = {0.0f, 0.0f, 0.0f, 0.0f};
}
