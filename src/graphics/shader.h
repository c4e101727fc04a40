// Game shaders: the table read from the SHDR chunk, their programs on the
// device (GLSL 330 vertex and pixel texts, words 4 and 5 of a record), the
// wanted and applied shader, the built-in uniforms fed to a bound shader and
// the uniform setters. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/render_device.h"

struct ShaderUniform {
    // Owned copy.
    char* name;
    int32_t vertex;
    int32_t registerIndex;
    int32_t registerCount;
    // Base type (gfx::ShaderValueType).
    int32_t type;
    // Registers of one element and values of one register.
    int32_t rows;
    int32_t columns;
    int32_t rowsColumns;
    int32_t elements;
};

struct ShaderProgram {
    gfx::DeviceShaderProgram* device = nullptr;
    ShaderUniform* uniforms = nullptr;
    int32_t uniformCount = 0;

    // Releases the device program and the uniform table, then the record.
    void Free();
};

// Record words 2..9 (the six other texts, the GLSL texts at 4 and 5) and the
// blob offsets and lengths, as read.
constexpr int SHADER_TEXT_OFFSETS = 10;
constexpr int SHADER_BLOB_LENGTHS = 4;

class CShader {
public:
    int32_t m_index = -1;
    const char* m_name = nullptr;
    int32_t m_type = 0;
    // Words 2..9, then the two blob offsets of a version-2 tail.
    uint32_t m_offsets[SHADER_TEXT_OFFSETS] = {};
    uint32_t m_blobOffsets[SHADER_BLOB_LENGTHS] = {};
    uint32_t m_blobLengths[SHADER_BLOB_LENGTHS] = {};
    const char* m_vertexText = nullptr;
    const char* m_pixelText = nullptr;
    // Owned; null when the shader is fine.
    char* m_errorText = nullptr;
    // 0 vertex shader, 1 pixel shader.
    int32_t m_errorKind = 0;
    int32_t m_attributeCount = 0;
    // Pointers into the data image; the array is owned.
    const char** m_attributes = nullptr;
    ShaderProgram* m_program = nullptr;
    int32_t m_baseTextureSampler = -1;
    int32_t m_uMatrices = -1;
    int32_t m_uLightsDirection = -1;
    int32_t m_uLightsPosRange = -1;
    int32_t m_uLightsColour = -1;
    int32_t m_uAmbientColour = -1;
    int32_t m_uLightingEnabled = -1;

    ~CShader();
};

// ---- The table ----
CShader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
int32_t Shader_Find(const char* name);
int32_t Shader_Count();
// Appends a record read from the chunk (the table owns it); its index is its place.
CShader* Shader_Add(CShader* shader);
// Reads the SHDR chunk (offsets counted from the image's start); false when
// the chunk or a record does not fit in the image or a text is malformed.
// A shader that does not compile keeps its error text.
bool Shader_Load(const uint8_t* chunk, size_t length, const uint8_t* image, size_t imageSize);
// Frees every shader and its program (before the device goes).
void Shader_FreeAll();

// ---- The device side ----
bool Shader_Compile(CShader* shader);
void Shader_EnumerateUniforms(CShader* shader);
void Shader_Bind(CShader* shader);
void Shader_SetWanted(CShader* shader);
void Shader_Apply();
CShader* Shader_Wanted();
CShader* Shader_Applied();
bool Shader_Changed();
int32_t Shader_FindUniform(const CShader* shader, const char* name);
int32_t Shader_FindSampler(const CShader* shader, const char* name);
// Act on the applied shader; count values (1..4), the rest 0.
void Shader_SetUniformB(int32_t uniform, int32_t count, const int32_t values[4]);
void Shader_SetUniformI(int32_t uniform, int32_t count, const int32_t values[4]);
void Shader_SetUniformF(int32_t uniform, int32_t count, const float values[4]);
void Shader_SetUniformIArray(int32_t uniform, int32_t count, const int32_t* values);
void Shader_SetUniformFArray(int32_t uniform, int32_t count, const float* values);
void Shader_SetUniformMatrix(int32_t uniform, int32_t matrices, const float* values);
// The stage the batch binds its texture to: 0 without a shader, the applied
// shader's base-texture sampler, or 0xFFFFFFFF (no stage) when it has none.
uint32_t Shader_BaseTextureStage();
// Sets tl_Matrices of the applied shader (view, projection, world, world x
// view, world x view x projection: 80 floats).
void Shader_SetMatrices(const float* five);

// The lights a bound shader is fed. The 3-D lights fill it in; until then
// every value is 0.
struct ShaderLightTable {
    float direction[32];
    float posRange[32];
    // Each light's colour already multiplied by its enabled factor.
    float colour[32];
    // Engine colour: red in the lowest byte, then green, blue, alpha.
    uint32_t ambient;
    bool lightingEnabled;
};
using ShaderLightSource = void (*)(ShaderLightTable* out);
ShaderLightSource Shader_SetLightSource(ShaderLightSource source);

// The corner-id flag of shader_enable_corner_id.
bool Shader_CornerIds();
void Shader_SetCornerIds(bool on);

void Shader_RegisterFunctions();
// shader_enable_corner_id, a row of the graphics family.
void Shader_RegisterGraphicsFunctions();
