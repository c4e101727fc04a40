// The eight lights of 3-D drawing: the table the shaders are fed from, the
// device lights of the fixed pipeline, the ambient colour and material, and
// the light builtins. Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
struct ShaderLightTable;

constexpr int LIGHT_COUNT = 8;

struct LightTable {
    float direction[LIGHT_COUNT * 4];
    float posRange[LIGHT_COUNT * 4];
    float colour[LIGHT_COUNT * 4];
    float enabled[LIGHT_COUNT];
    // Engine colour with its top byte.
    uint32_t ambient;
    bool lightingEnabled;
};
extern LightTable g_Lights;

// Back to the start: all zero, ambient 0xFFFFFFFF.
void Light_ResetTable();

void Light_SetAmbient(uint32_t colour);
void Light_SetDirectional(int32_t index, float nx, float ny, float nz, uint32_t colour);
void Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int32_t index, bool on);
void Vec3_Make(float x, float y, float z, float* out);

// Fills what a bound shader is given (installed as the shaders' light source).
void Light_FillShaderTable(ShaderLightTable* out);

void F_D3DLightDefineAmbient(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DLightDefineDirection(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DLightDefinePoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_D3DLightEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
