/*
 * Loads shader records from a game image, builds them on the render device and feeds uniforms to
 * the one in use. Shader_Load parses a record, adds it to the table and compiles it, which also
 * lists its uniforms and caches the built-in ones. Drawing code then picks a shader with
 * Shader_SetWanted, which only records the choice; Shader_Apply makes it current and uploads
 * matrices and lights. The uniform setters act on the applied shader, not the wanted one, so they
 * must follow Shader_Apply. The table, both selections and the light source are file-level state
 * without locking.
 */
#include "graphics/shader.h"

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "runner/error_report.h"
#include "script/image_read.h"

namespace {

// Owned array of g_count shaders. A shader's position here is its index, the same number stored in
// m_index.
CShader** g_shaders = nullptr;
int32_t g_count = 0;
// The wanted shader is the last one asked for, the applied one is what the device and the setters
// use. They may differ until Shader_Apply, and g_changed tells that they do.
CShader* g_wanted = nullptr;
CShader* g_applied = nullptr;
bool g_changed = false;
bool g_cornerIds = false;

// Stands in while no light source is installed: the zeroed table uploads black ambient and
// lighting switched off.
void NoLights(ShaderLightTable* out) {
    std::memset(out, 0, sizeof(*out));
}
ShaderLightSource g_lights = NoLights;

// The n + 1 bytes include the terminator. The copy comes from the memory manager, so it must go
// back through MemoryManager_Free, not delete.
char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}

ShaderProgram* AppliedProgram() {
    return g_applied != nullptr ? g_applied->m_program : nullptr;
}

// Gives null for an index of -1, which is what the lookups return for an absent uniform. That lets
// Shader_Apply set the built-in uniforms without asking which of them the shader declares.
const ShaderUniform* Uniform(int32_t index) {
    ShaderProgram* p = AppliedProgram();
    if (p == nullptr || p->device == nullptr || index < 0 || index >= p->uniformCount) return nullptr;
    return &p->uniforms[index];
}

// No shader means stage 0; a shader that lacks the base texture sampler (-1) gives 0xFFFFFFFF.
uint32_t StageOf(const CShader* shader) {
    // A shader without tl_BaseTexture binds the batch's texture nowhere.
    int32_t stage = shader == nullptr ? 0 : shader->m_baseTextureSampler;
    return stage >= 0 ? static_cast<uint32_t>(stage) : 0xFFFFFFFFu;
}

void SetBaseStage(const CShader* shader) {
    GR_Batch.baseStage = StageOf(shader);
}

// Writes registers of the applied shader's uniform.
template <typename T>
void Upload(int32_t index, const T* registers, uint32_t count) {
    // The index is cast to unsigned without a check, so callers validate it through Uniform first.
    // The count is in registers of four values, not in scalars.
    ShaderProgram* p = AppliedProgram();
    gfx::RenderDevice* device = GR_D3D_Device();
    if (p == nullptr || device == nullptr || count == 0) return;
    if constexpr (std::is_same_v<T, float>)
        device->SetShaderUniformF(p->device, static_cast<uint32_t>(index), registers, count);
    else
        device->SetShaderUniformI(p->device, static_cast<uint32_t>(index), registers, count);
}

// Sends one whole register, with the components past count set to zero: a count of 2 uploads (a,
// b, 0, 0). Values beyond the fourth are ignored.
template <typename T>
void SetOne(int32_t index, int32_t count, const T values[4]) {
    if (Uniform(index) == nullptr) return;
    T reg[4] = {};
    for (int32_t i = 0; i < 4 && i < count; ++i)
        reg[i] = values[i];
    Upload(index, reg, 1);
}

// Here n counts scalars. Registers are four wide, so tightly packed values have to be spread out
// unless they already fill whole registers.
template <typename T>
void SetArray(int32_t index, int32_t n, const T* values) {
    const ShaderUniform* u = Uniform(index);
    if (u == nullptr || n <= 0 || values == nullptr) return;
    // Four-component vectors in whole registers already have the device's layout and go up without
    // a copy: n = 32 makes 8 registers, cut to what the uniform declares.
    if (u->columns == 4 && u->rows == 1 && n % 4 == 0) {
        uint32_t registers = static_cast<uint32_t>(n / 4);
        if (registers > static_cast<uint32_t>(u->registerCount)) registers = static_cast<uint32_t>(u->registerCount);
        Upload(index, values, registers);
        return;
    }
    int32_t s = u->rows * u->columns;
    if (s <= 0) return;
    // Rounds up, so a partly given last element is still sent with zeros in the rest. With three
    // components and n = 7, s is 3 and e is (7 + 2) / 3 = 3 elements.
    int64_t e = (static_cast<int64_t>(n) + s - 1) / s;
    int64_t total = e * u->rows;
    if (total > u->registerCount) total = u->registerCount;
    // Sized for all the elements passed in, not for the clamped total, because the loop below
    // writes all n values. Only the upload is cut to the declared registers.
    std::vector<T> buffer(static_cast<size_t>(e * u->rows * 4), T{});
    for (int32_t k = 0; k < n; ++k) {
        int64_t element = k / s, within = k % s;
        int64_t row = within / u->columns, col = within % u->columns;
        // For a 3x3 matrix, k = 5 falls in row 1, column 2 and lands at 1 * 4 + 2 = 6; slot 3, the
        // fourth of row 0, stays zero as padding.
        buffer[static_cast<size_t>((element * u->rows + row) * 4 + col)] = values[k];
    }
    // Shaders of type 1 get square matrices transposed. The inner loop starts at r + 1 so that a
    // pair is swapped once; a full loop would swap it back. g_applied is not null here, since
    // Uniform found a program through it.
    if (u->rows == u->columns && u->rows >= 2 && g_applied->m_type == 1) {
        for (int64_t element = 0; element < e; ++element) {
            T* m = &buffer[static_cast<size_t>(element * u->rows * 4)];
            for (int32_t r = 0; r < u->rows; ++r)
                for (int32_t c = r + 1; c < u->columns; ++c)
                    std::swap(m[r * 4 + c], m[c * 4 + r]);
        }
    }
    Upload(index, buffer.data(), static_cast<uint32_t>(total));
}

// Offset 0 means the text is absent and counts as success with a null result. Only a non-zero
// offset that yields no text is a failure.
bool ReadText(const ImageReader& image, uint32_t offset, const char** out) {
    *out = nullptr;
    if (offset == 0) return true;
    *out = image.Text(offset);
    return *out != nullptr;
}

// Record layout in 32-bit words: 0 name, 1 type with a flag in the top bit, 2 to 9 offsets, 10
// attribute count, 11 onwards the attribute names, then an optional tail. Returns null with ok
// false if a part cannot be read.
CShader* ReadRecord(const ImageReader& image, size_t at, bool* ok) {
    *ok = false;
    auto word = [&](size_t i, uint32_t* out) { return image.U32(at + i * 4, out); };
    uint32_t nameOffset = 0, typeWord = 0, attributeCount = 0;
    if (!word(0, &nameOffset) || !word(1, &typeWord) || !word(10, &attributeCount)) return nullptr;
    // The attribute list starts after 11 words, at byte 44. Checking it before the allocation
    // keeps a damaged count from asking for a huge block, and the 64-bit product cannot wrap.
    if (!image.Has(at + 44, uint64_t{attributeCount} * 4)) return nullptr;
    auto* shader = new CShader();
    // The name is required, so the null that ReadText allows for offset 0 is refused here. The
    // vertex and pixel texts may be absent; Shader_Compile then returns false.
    bool good = ReadText(image, nameOffset, &shader->m_name) && shader->m_name != nullptr;
    shader->m_type = static_cast<int32_t>(typeWord & 0x7FFFFFFFu);
    for (int i = 0; i < 8; ++i)
        good = good && word(static_cast<size_t>(2 + i), &shader->m_offsets[i]);
    good = good && ReadText(image, shader->m_offsets[2], &shader->m_vertexText) &&
           ReadText(image, shader->m_offsets[3], &shader->m_pixelText);
    if (good && attributeCount > 0) {
        shader->m_attributes = static_cast<const char**>(
            MemoryManager_Alloc(sizeof(const char*) * attributeCount, __FILE__, __LINE__, true));
        shader->m_attributeCount = static_cast<int32_t>(attributeCount);
        for (uint32_t i = 0; good && i < attributeCount; ++i) {
            uint32_t offset = 0;
            good = word(11 + i, &offset) && ReadText(image, offset, &shader->m_attributes[i]);
        }
    }
    // The top bit of the type word announces the tail, which begins right after the attributes.
    // With 2 attributes the version is word 13, four offset and length pairs fill words 14 to 21,
    // and from version 2 words 22 and 24 hold two more offsets.
    if (good && (typeWord & 0x80000000u) != 0) {
        size_t tail = 11 + attributeCount;
        uint32_t version = 0;
        good = word(tail, &version);
        if (good && version > 0) {
            for (int i = 0; good && i < 4; ++i)
                good = word(tail + 1 + 2 * i, &shader->m_blobOffsets[i]) &&
                       word(tail + 2 + 2 * i, &shader->m_blobLengths[i]);
        }
        if (good && version >= 2)
            good = word(tail + 9, &shader->m_offsets[8]) && word(tail + 11, &shader->m_offsets[9]);
    }
    if (!good) {
        delete shader;
        return nullptr;
    }
    *ok = true;
    return shader;
}

}  // namespace

// The name, source and attribute texts are not freed, because they are the pointers the image
// reader gave out; only the array holding the attribute pointers is owned.
CShader::~CShader() {
    if (m_program != nullptr) m_program->Free();
    MemoryManager_Free(m_errorText);
    MemoryManager_Free(m_attributes);
}

// Ends with delete this, so a program must be created with new and its pointer is dead after the
// call. The device handle is released only while a device still exists.
void ShaderProgram::Free() {
    if (device != nullptr) {
        if (gfx::RenderDevice* d = GR_D3D_Device()) d->ReleaseShaderProgram(device);
    }
    for (int32_t i = 0; i < uniformCount; ++i)
        MemoryManager_Free(uniforms[i].name);
    MemoryManager_Free(uniforms);
    delete this;
}

CShader* Shader_Get(int32_t index) {
    return index >= 0 && index < g_count ? g_shaders[index] : nullptr;
}

bool Shader_Exists(int32_t index) {
    return Shader_Get(index) != nullptr;
}

// Exact, case-sensitive comparison; with duplicate names the lowest index wins.
int32_t Shader_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_shaders[i] != nullptr && g_shaders[i]->m_name != nullptr && std::strcmp(g_shaders[i]->m_name, name) == 0)
            return i;
    }
    return -1;
}

// Takes ownership: Shader_FreeAll deletes the shader later. The array may move when it grows, so
// do not hold on to a pointer into it. The shader must not be null.
CShader* Shader_Add(CShader* shader) {
    g_shaders = MemoryManager_ReallocTyped(g_shaders, sizeof(CShader*) * static_cast<size_t>(g_count + 1));
    shader->m_index = g_count;
    g_shaders[g_count++] = shader;
    return shader;
}

int32_t Shader_Count() {
    return g_count;
}

// Order matters: pending geometry is flushed while its shader still exists, then the device lets
// go of the program, and only then are the shaders deleted.
void Shader_FreeAll() {
    if (g_applied != nullptr) {
        GR_D3D_FlushBatch();
        if (gfx::RenderDevice* device = GR_D3D_Device()) device->SetShaderProgram(nullptr);
        SetBaseStage(nullptr);
    }
    for (int32_t i = 0; i < g_count; ++i)
        delete g_shaders[i];
    MemoryManager_Free(g_shaders);
    g_shaders = nullptr;
    g_count = 0;
    g_wanted = g_applied = nullptr;
    g_changed = false;
}

// Replaces the whole table. The chunk holds a count and a list of offsets, and those offsets are
// measured in the image, not in the chunk. A malformed record fails the load and leaves the table
// empty, while a shader that merely does not compile stays in it with an error text.
bool Shader_Load(const uint8_t* chunk, size_t length, const uint8_t* image, size_t imageSize) {
    Shader_FreeAll();
    ImageReader reader(chunk, length);
    ImageReader whole(image, imageSize);
    uint32_t n = 0;
    if (!reader.U32(0, &n)) return false;
    if (n == 0) return true;
    if (!reader.Has(4, uint64_t{n} * 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = 0;
        reader.U32(4 + static_cast<size_t>(i) * 4, &offset);
        // A zero offset adds nothing and uses up no index: entries A, 0, B give B index 1.
        if (offset == 0) continue;
        bool ok = false;
        CShader* shader = ReadRecord(whole, offset, &ok);
        if (!ok) {
            Shader_FreeAll();
            return false;
        }
        Shader_Add(shader);
        // Some failures in Shader_Compile leave no text, such as empty source or no device. The
        // generic text is set so that Shader_Bind reports the shader when it is used.
        if (!Shader_Compile(shader) && shader->m_errorText == nullptr) {
            DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                 shader->m_name);
            shader->m_errorText = CopyText("Invalid shader");
        }
    }
    return true;
}

bool Shader_Compile(CShader* shader) {
    if (shader == nullptr || shader->m_vertexText == nullptr || shader->m_pixelText == nullptr ||
        shader->m_vertexText[0] == '\0' || shader->m_pixelText[0] == '\0')
        return false;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    gfx::ShaderBuildResult result;
    gfx::DeviceShaderProgram* built = device->CreateShaderProgram(shader->m_vertexText, shader->m_pixelText, &result);
    if (built == nullptr) {
        if (result.log.empty()) {
            // A device without shaders says nothing: the shader is then invalid.
            if (!GR_D3D_ShadersSupported()) return false;
            MemoryManager_Free(shader->m_errorText);
            shader->m_errorText = CopyText("D3DXCompile failed - result\n");
            shader->m_errorKind = result.kind;
            return false;
        }
        if (result.kind == 0)
            DebugConsole->Output("Error in vertex shader \"%s\":\n\n %s\n", shader->m_name, result.log.c_str());
        else
            DebugConsole->Output("Error in fragment shader \"%s\"\n\n %s\n", shader->m_name, result.log.c_str());
        MemoryManager_Free(shader->m_errorText);
        shader->m_errorText = CopyText(result.log.c_str());
        // Shader_Bind reads this back: 1 is reported as the fragment shader.
        shader->m_errorKind = result.kind;
        return false;
    }
    // A driver's warnings are not failures: the text goes to the debug console.
    if (!result.log.empty()) DebugConsole->Output("Shader \"%s\":\n\n %s\n", shader->m_name, result.log.c_str());
    auto* program = new ShaderProgram();
    program->device = built;
    shader->m_program = program;
    Shader_EnumerateUniforms(shader);
    return true;
}

void Shader_EnumerateUniforms(CShader* shader) {
    ShaderProgram* p = shader->m_program;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (p == nullptr || device == nullptr) return;
    uint32_t count = device->ShaderUniformCount(p->device);
    p->uniformCount = static_cast<int32_t>(count);
    // Allocates room for at least one entry, so a program without uniforms does not request zero
    // bytes.
    p->uniforms = static_cast<ShaderUniform*>(
        MemoryManager_Alloc(sizeof(ShaderUniform) * (count > 0 ? count : 1), __FILE__, __LINE__, true));
    int32_t nextRegister = 0;
    for (uint32_t i = 0; i < count; ++i) {
        gfx::ShaderUniformInfo info;
        device->GetShaderUniform(p->device, i, &info);
        ShaderUniform& u = p->uniforms[i];
        u.name = CopyText(info.name.c_str());
        u.vertex = 1;
        u.type = info.valueType;
        u.rows = info.registersPerElement;
        u.columns = info.components;
        u.rowsColumns = u.rows * u.columns;
        u.elements = static_cast<int32_t>(info.elements);
        u.registerCount = u.rows * u.elements;
        // Samplers keep their texture unit and use no registers. Other uniforms are numbered
        // consecutively in the device's order: a single 4x4 matrix at 0 takes four registers, so
        // the next one starts at 4.
        if (info.valueType == gfx::SHADERVALUE_SAMPLER) {
            u.registerIndex = info.unit;
        } else {
            u.registerIndex = nextRegister;
            nextRegister += u.registerCount;
        }
    }
    // Looked up once per build, so applying a shader needs no string searches. Names the shader
    // does not have are stored as -1.
    shader->m_baseTextureSampler = Shader_FindSampler(shader, "tl_BaseTexture");
    shader->m_uMatrices = Shader_FindUniform(shader, "tl_Matrices");
    shader->m_uLightsDirection = Shader_FindUniform(shader, "tl_Lights_Direction");
    shader->m_uLightsPosRange = Shader_FindUniform(shader, "tl_Lights_PosRange");
    shader->m_uLightsColour = Shader_FindUniform(shader, "tl_Lights_Colour");
    shader->m_uAmbientColour = Shader_FindUniform(shader, "tl_AmbientColour");
    shader->m_uLightingEnabled = Shader_FindUniform(shader, "tl_LightingEnabled");
}

// The name with a leading underscore is searched through the whole list first, so it wins over an
// exact match that stands earlier. Returns a position in the uniform list, or -1.
int32_t Shader_FindUniform(const CShader* shader, const char* name) {
    if (shader == nullptr || shader->m_program == nullptr || name == nullptr) return -1;
    const ShaderProgram* p = shader->m_program;
    std::string underscored = std::string("_") + name;
    for (int32_t i = 0; i < p->uniformCount; ++i) {
        if (underscored == p->uniforms[i].name) return i;
    }
    for (int32_t i = 0; i < p->uniformCount; ++i) {
        if (std::strcmp(p->uniforms[i].name, name) == 0) return i;
    }
    return -1;
}

// Returns the sampler's texture unit, not its position in the uniform list.
int32_t Shader_FindSampler(const CShader* shader, const char* name) {
    int32_t i = Shader_FindUniform(shader, name);
    return i < 0 ? -1 : shader->m_program->uniforms[i].registerIndex;
}

// Touches only the device; the wanted and applied shaders are the caller's to update. A shader
// carrying an error text is never bound: the device is left without a program and the stored text
// is reported.
void Shader_Bind(CShader* shader) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (shader != nullptr && shader->m_errorText != nullptr) {
        if (device != nullptr) device->SetShaderProgram(nullptr);
        // The context is shared, so it is filled in just for this report and then put back,
        // keeping later errors from being blamed on the shader.
        ErrorContext saved = g_ErrorContext;
        g_ErrorContext.kind = ERROR_CONTEXT_SHADER;
        g_ErrorContext.shaderName = shader->m_name;
        g_ErrorContext.fragmentShader = shader->m_errorKind == 1;
        Runner_ReportError(shader->m_errorText, true);
        g_ErrorContext = saved;
        return;
    }
    if (device == nullptr) return;
    device->SetShaderProgram(shader != nullptr && shader->m_program != nullptr ? shader->m_program->device : nullptr);
}

void Shader_SetWanted(CShader* shader) {
    if (shader == g_wanted) return;
    g_wanted = shader;
    // Going back to the applied shader before drawing clears the flag: with A applied, wanting B
    // and then A leaves nothing to change.
    g_changed = shader != g_applied;
}

CShader* Shader_Wanted() {
    return g_wanted;
}

CShader* Shader_Applied() {
    return g_applied;
}

bool Shader_Changed() {
    return g_changed;
}

uint32_t Shader_BaseTextureStage() {
    return StageOf(g_applied);
}

// Expects 80 floats: view, projection, world, world-view and world-view-projection, in that order.
void Shader_SetMatrices(const float* five) {
    if (g_applied == nullptr || five == nullptr) return;
    Shader_SetUniformMatrix(g_applied->m_uMatrices, 5, five);
}

void Shader_Apply() {
    // Vertices already batched belong to the old shader and must be drawn before it is replaced.
    GR_D3D_FlushBatch();
    // Must precede the uploads below, since the setters find their uniforms through g_applied.
    g_applied = g_wanted;
    g_changed = false;
    Shader_Bind(g_applied);
    SetBaseStage(g_applied);
    if (g_applied == nullptr) return;
    const TransformState& t = GR_Transform;
    float five[80];
    std::memcpy(five, t.view.m, 64);
    std::memcpy(five + 16, t.projection.m, 64);
    std::memcpy(five + 32, t.world.m, 64);
    std::memcpy(five + 48, t.worldView.m, 64);
    std::memcpy(five + 64, t.worldViewProjection.m, 64);
    Shader_SetMatrices(five);
    ShaderLightTable lights;
    g_lights(&lights);
    float ambient[4];
    // Unpacks the colour from the lowest byte up: 0x00FF8000 gives 0, 128 / 255 = 0.502, 1 and 0.
    for (int i = 0; i < 4; ++i)
        ambient[i] = static_cast<float>((lights.ambient >> (8 * i)) & 0xFFu) / 255.0f;
    Shader_SetUniformF(g_applied->m_uAmbientColour, 4, ambient);
    Shader_SetUniformFArray(g_applied->m_uLightsDirection, 32, lights.direction);
    Shader_SetUniformFArray(g_applied->m_uLightsColour, 32, lights.colour);
    Shader_SetUniformFArray(g_applied->m_uLightsPosRange, 32, lights.posRange);
    const int32_t enabled[4] = {lights.lightingEnabled ? 1 : 0, 0, 0, 0};
    Shader_SetUniformB(g_applied->m_uLightingEnabled, 1, enabled);
}

// Any non-zero value becomes 1, and the result travels as integers.
void Shader_SetUniformB(int32_t uniform, int32_t count, const int32_t values[4]) {
    int32_t b[4] = {};
    for (int32_t i = 0; i < 4 && i < count; ++i)
        b[i] = values[i] != 0 ? 1 : 0;
    SetOne(uniform, count, b);
}

void Shader_SetUniformI(int32_t uniform, int32_t count, const int32_t values[4]) {
    SetOne(uniform, count, values);
}

void Shader_SetUniformF(int32_t uniform, int32_t count, const float values[4]) {
    SetOne(uniform, count, values);
}

void Shader_SetUniformIArray(int32_t uniform, int32_t count, const int32_t* values) {
    SetArray(uniform, count, values);
}

void Shader_SetUniformFArray(int32_t uniform, int32_t count, const float* values) {
    SetArray(uniform, count, values);
}

void Shader_SetUniformMatrix(int32_t uniform, int32_t matrices, const float* values) {
    const ShaderUniform* u = Uniform(uniform);
    if (u == nullptr || matrices <= 0 || values == nullptr) return;
    // Works on a copy because the transpose is done in place and the caller's matrices must stay
    // as they were.
    std::vector<float> m(values, values + static_cast<size_t>(matrices) * 16);
    if (u->rows == 4 && u->columns == 4 && g_applied->m_type == 1) {
        for (int32_t k = 0; k < matrices; ++k) {
            float* a = &m[static_cast<size_t>(k) * 16];
            for (int r = 0; r < 4; ++r)
                for (int c = r + 1; c < 4; ++c)
                    std::swap(a[r * 4 + c], a[c * 4 + r]);
        }
    }
    // A matrix takes four registers. Five matrices make 20, but a uniform declared with 16
    // registers receives only the first four of them.
    uint32_t registers = static_cast<uint32_t>(matrices) * 4;
    if (registers > static_cast<uint32_t>(u->registerCount)) registers = static_cast<uint32_t>(u->registerCount);
    Upload(uniform, m.data(), registers);
}

// Null restores the empty source, so g_lights is never null and Shader_Apply calls it unchecked.
// The previous source is returned so that a caller can put it back.
ShaderLightSource Shader_SetLightSource(ShaderLightSource source) {
    ShaderLightSource previous = g_lights;
    g_lights = source != nullptr ? source : NoLights;
    return previous;
}

bool Shader_CornerIds() {
    return g_cornerIds;
}

// Only stores the flag; Shader_FreeAll does not reset it, nor the light source.
void Shader_SetCornerIds(bool on) {
    g_cornerIds = on;
}
