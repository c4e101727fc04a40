// The shader builtins, texture_set_stage and the texel sizes.
#include <cstdint>
#include <vector>

#include "graphics/d3d_device.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

namespace {

// Reporting sets no result. The builtins write a default into result before they check anything,
// so a return after a report still leaves the script a defined value.
void Report(const char* text) {
    Runner_ReportError(text, false);
}

// Only VALUE_REAL passes. An integer-kind value is refused wherever this check is used, unlike in
// TextureValue, which also takes integers and pointers.
bool IsReal(const RValue& v) {
    return v.Kind() == VALUE_REAL;
}

// The shader of a handle argument; reports a bad one.
CShader* Handle(RValue* args, int index) {
    // Shader_Get returning null is the whole test. F_ShaderSet filters out -1 before coming here,
    // because there -1 asks for no shader and is not an error.
    CShader* shader = Shader_Get(QVGI32(args, index));
    if (shader == nullptr) Report("Illegal shader handle");
    return shader;
}

// Needed before a uniform is set. The flush draws the waiting vertices while the old uniform
// values still hold, and the setters act on the applied shader, so a shader that is so far only
// wanted has to be applied first.
void FlushAndApply() {
    GR_D3D_FlushBatch();
    if (Shader_Changed()) Shader_Apply();
}

// The first row of an array argument; null when it is empty.
const RValueArrayRow* FirstRow(const RValue& v) {
    // Tests run from the outside in, so pArray[0] is read only once a row is known to exist. Later
    // rows of a two-dimensional array are ignored.
    if (v.Kind() != VALUE_ARRAY || v.pRefArray == nullptr || v.pRefArray->length < 1 || v.pRefArray->pArray == nullptr)
        return nullptr;
    // Points into the script array itself, so the row is valid only as long as that array is left
    // unchanged.
    const RValueArrayRow* row = &v.pRefArray->pArray[0];
    return row->length > 0 && row->pArray != nullptr ? row : nullptr;
}

// Turns a texture argument of number or pointer kind into one 64-bit value. A real is cut toward
// zero, so 3.7 gives 3. Other kinds return false and leave out untouched, which is why callers
// start it at -1.
bool TextureValue(const RValue& v, int64_t* out) {
    switch (v.Kind()) {
        case VALUE_REAL:
            *out = static_cast<int64_t>(v.val);
            return true;
        case VALUE_INT32:
            *out = v.v32;
            return true;
        case VALUE_INT64:
            *out = v.v64;
            return true;
        case VALUE_PTR:
            *out = static_cast<int64_t>(reinterpret_cast<intptr_t>(v.ptr));
            return true;
        default:
            return false;
    }
}

void F_ShaderSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        Report("shader_set: Illegal argument count");
        return;
    }
    if (!IsReal(args[0])) {
        Report("Illegal argument type");
        return;
    }
    int32_t handle = QVGI32(args, 0);
    CShader* shader = nullptr;
    // -1 skips the lookup and leaves shader null, so Shader_SetWanted takes the current shader
    // off.
    if (handle != -1) {
        shader = Handle(args, 0);
        // A bad handle leaves before Shader_SetWanted, so the shader in use stays as it was.
        if (shader == nullptr) return;
    }
    Shader_SetWanted(shader);
    if (Shader_Changed()) Shader_Apply();
}

void F_ShaderReset(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        Report("shader_set: Illegal argument count");
        return;
    }
    // The waiting vertices were queued under the shader that is about to be taken off, so they are
    // drawn before the wanted shader changes.
    GR_D3D_FlushBatch();
    Shader_SetWanted(nullptr);
    if (Shader_Changed()) Shader_Apply();
}

// Shared body of the two index lookups; sampler picks the table to search. It asks the shader
// named by the handle, not the applied one, so a script can fetch its indices before it calls
// shader_set.
void Lookup(RValue& result, int argc, RValue* args, const char* countText, bool sampler) {
    RValue_SetReal(&result, -1.0);
    if (argc != 2) {
        Report(countText);
        return;
    }
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_STRING) {
        Report("Illegal argument type");
        return;
    }
    CShader* shader = Handle(args, 0);
    if (shader == nullptr) return;
    const char* name = QVGS(args, 1);
    RValue_SetReal(&result,
                   static_cast<double>(sampler ? Shader_FindSampler(shader, name) : Shader_FindUniform(shader, name)));
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Lookup(result, argc, args, "shader_get_uniform: Illegal argument count", false);
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Lookup(result, argc, args, "shader_get_sampler_index: Illegal argument count", true);
}

// Shared body of the integer and float setters: one uniform index, then one to four values, hence
// 2 to 5 arguments.
template <bool Floats>
void SetValues(RValue& result, int argc, RValue* args, const char* countText) {
    RValue_SetReal(&result, -1.0);
    if (argc < 2 || argc > 5) {
        Report(countText);
        return;
    }
    // The kinds of all arguments are checked before anything is flushed or applied, so a bad value
    // in last place changes no state.
    for (int i = 0; i < argc; ++i) {
        if (!IsReal(args[i])) {
            Report("Illegal argument type");
            return;
        }
    }
    FlushAndApply();
    int32_t uniform = QVGI32(args, 0);
    if constexpr (Floats) {
        // Values not given stay 0. With a uniform and the values 0.5 and 2, argc is 3, v becomes
        // {0.5, 2, 0, 0} and the count passed on is 2.
        float v[4] = {};
        for (int i = 1; i < argc; ++i)
            v[i - 1] = QVGF(args, i);
        Shader_SetUniformF(uniform, argc - 1, v);
    } else {
        int32_t v[4] = {};
        for (int i = 1; i < argc; ++i)
            v[i - 1] = QVGI32(args, i);
        Shader_SetUniformI(uniform, argc - 1, v);
    }
}

void F_ShaderSetUniformI(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetValues<false>(result, argc, args, "shader_set_uniform_i: Illegal argument count");
}

void F_ShaderSetUniformF(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetValues<true>(result, argc, args, "shader_set_uniform_f: Illegal argument count");
}

// Shared body of the two array setters. The first row is copied into a typed vector and its whole
// length is passed on as the value count. The kinds of the elements are not checked here; the
// RValue conversions deal with each one.
template <bool Floats>
void SetArray(RValue& result, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 2 || !IsReal(args[0]) || args[1].Kind() != VALUE_ARRAY) {
        Report("Illegal argument type");
        return;
    }
    const RValueArrayRow* row = FirstRow(args[1]);
    if (row == nullptr) {
        Report("Illegal array count");
        return;
    }
    FlushAndApply();
    int32_t uniform = QVGI32(args, 0);
    if constexpr (Floats) {
        std::vector<float> v(static_cast<size_t>(row->length));
        for (int32_t i = 0; i < row->length; ++i)
            v[static_cast<size_t>(i)] = static_cast<float>(RValue_ToReal(&row->pArray[i]));
        Shader_SetUniformFArray(uniform, row->length, v.data());
    } else {
        // Each element goes through a 64-bit integer and is then narrowed to 32 bits, so a value
        // outside the 32-bit range does not survive intact.
        std::vector<int32_t> v(static_cast<size_t>(row->length));
        for (int32_t i = 0; i < row->length; ++i)
            v[static_cast<size_t>(i)] = static_cast<int32_t>(RValue_ToInt64(&row->pArray[i]));
        Shader_SetUniformIArray(uniform, row->length, v.data());
    }
}

void F_ShaderSetUniformIArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetArray<false>(result, argc, args);
}

void F_ShaderSetUniformFArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetArray<true>(result, argc, args);
}

void F_ShaderSetUniformMatrix(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 1 || !IsReal(args[0])) {
        Report("Illegal argument type");
        return;
    }
    FlushAndApply();
    // The script passes no matrix: the current world transform is what gets uploaded, as a single
    // matrix.
    Shader_SetUniformMatrix(QVGI32(args, 0), 1, GR_Transform.world.m);
}

void F_ShaderSetUniformMatrixArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 2) {
        Report("shader_set_uniform_matrix: Illegal argument count");
        return;
    }
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_ARRAY) {
        Report("Illegal argument type");
        return;
    }
    const RValueArrayRow* row = FirstRow(args[1]);
    // One matrix takes 16 values, so a shorter row is refused instead of being padded.
    if (row == nullptr || row->length < 16) {
        Report("Illegal array count");
        return;
    }
    FlushAndApply();
    // Rounds down to whole matrices. A row of 35 values gives 35 - 3 = 32, so two matrices are
    // sent and the last three values are ignored.
    int32_t n = row->length - row->length % 16;
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(RValue_ToReal(&row->pArray[i]));
    Shader_SetUniformMatrix(QVGI32(args, 0), n / 16, v.data());
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The default is 0 and not -1, so a wrong argument or a bad handle reads as not compiled.
    RValue_SetReal(&result, 0.0);
    if (argc != 1) {
        Report("shader_set: Illegal argument count");
        return;
    }
    if (!IsReal(args[0])) {
        Report("Illegal argument type");
        return;
    }
    CShader* shader = Handle(args, 0);
    // Shader_Load keeps a shader that failed to compile together with its error text, so its
    // handle is still found and the text is what tells the two cases apart.
    if (shader != nullptr) RValue_SetReal(&result, shader->m_errorText == nullptr ? 1.0 : 0.0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_SetReal(&result, 0.0);
    if (argc != 0) {
        Report("shaders_are_supported: Illegal argument count");
        return;
    }
    RValue_SetReal(&result, GR_D3D_ShadersSupported() ? 1.0 : 0.0);
}

// The texture a script value names: a used slot's, a page entry's page's, else none.
D3DTexture* TextureOf(int64_t value) {
    // A negative slot means the value names no texture, and callers then get null.
    int32_t slot = GR_Texture_Resolve(value, nullptr);
    return slot >= 0 ? GR_Texture_GetD3DTexture(slot) : nullptr;
}

void F_TextureSetStage(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 2) {
        Report("texture_set_stage: Illegal argument count");
        return;
    }
    int64_t value = -1;
    if (!IsReal(args[0]) || !TextureValue(args[1], &value)) {
        Report("Illegal argument type");
        return;
    }
    int32_t stage = QVGI32(args, 0);
    // A stage outside the range is ignored without a report, and the result stays -1.
    if (stage < 0 || stage > 8) return;
    // Waiting vertices must be drawn with the texture the stage holds now, before it is replaced.
    GR_D3D_FlushBatch();
    // -1 empties the stage. A value that resolves to no texture does the same, since TextureOf
    // then returns null.
    GR_D3D_SetTexture(static_cast<uint32_t>(stage), value == -1 ? nullptr : TextureOf(value));
}

// Gives the size of one texel in texture coordinates: a texture 128 wide gives 1 / 128 =
// 0.0078125. A bad argument or an unknown texture gives 1 without a report. For a page entry the
// side is that of the whole page.
void Texel(RValue& result, int argc, RValue* args, bool width) {
    RValue_SetReal(&result, 1.0);
    int64_t value = -1;
    if (argc < 1 || !TextureValue(args[0], &value)) return;
    D3DTexture* t = TextureOf(value);
    if (t == nullptr) return;
    int32_t side = width ? t->Width() : t->Height();
    RValue_SetReal(&result, 1.0 / static_cast<double>(side));
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Texel(result, argc, args, true);
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Texel(result, argc, args, false);
}

void F_ShaderEnableCornerId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    // Without an argument the flag keeps its value; the result is -1 either way.
    if (argc >= 1) Shader_SetCornerIds(QVGB(args, 0));
}

}  // namespace

// The last column is passed to Builtin_Register as the argument count. The two rows with -1 take a
// varying number of arguments, which SetValues checks itself.
void Shader_RegisterFunctions() {
    static const struct {
        const char* name;
        TRoutine routine;
        int args;
    } kRows[] = {
        {"shader_set", F_ShaderSet, 1},
        {"shader_reset", F_ShaderReset, 0},
        {"shader_get_uniform", F_ShaderGetUniform, 2},
        {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
        {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
        {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
        {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
        {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
        {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
        {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
        {"shader_is_compiled", F_ShaderIsCompiled, 1},
        {"shaders_are_supported", F_ShadersAreSupported, 0},
        {"texture_set_stage", F_TextureSetStage, 2},
        {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
        {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
    };
    for (const auto& row : kRows)
        Builtin_Register(row.name, row.routine, row.args);
}

// Kept apart from the table above because the graphics family calls it through its own hook, set
// in Shaders_InstallHooks.
void Shader_RegisterGraphicsFunctions() {
    Builtin_Register("shader_enable_corner_id", F_ShaderEnableCornerId, 1);
}
