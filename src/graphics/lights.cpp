/*
 * Keeps two copies of the lights: the g_Lights table, which Light_FillShaderTable hands to
 * shaders, and the light slots of the render device. The builtins at the end check their script
 * arguments, write the table and then call the matching Light_ function, which leaves without
 * effect when there is no device. Defining a light does not switch it on; that takes
 * F_D3DLightEnable, and either may come first.
 */
#include "graphics/lights.h"

#include <cmath>
#include <cstring>

#include "graphics/d3d_args.h"
#include "graphics/d3d_device.h"
#include "graphics/shader.h"
#include "script/runner_hooks.h"

LightTable g_Lights = {{}, {}, {}, {}, 0xFFFFFFFFu, false};

namespace {

constexpr const char* kIndexError = "Light index out of range - must be between 0 and 7 (inclusive)";

// The lowest byte becomes the first component: 0x0000FF gives 1, 0, 0. The top byte is ignored and
// the fourth component is 0, unlike in StoreColour.
void DiffuseFrom(uint32_t colour, float* out) {
    out[0] = static_cast<float>(colour & 0xFFu) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    out[3] = 0.0f;
}

void StoreColour(int index, uint32_t c) {
    for (int k = 0; k < 4; ++k)
        g_Lights.colour[index * 4 + k] = static_cast<float>((c >> (8 * k)) & 0xFFu) / 255.0f;
}

// The index of a light builtin, or -1 after reporting one outside 0..7.
int LightIndex(const RValue* args) {
    // Fractions are cut before the range test, so -0.5 counts as light 0 and 7.9 as light 7, while
    // 8 is refused.
    const double t = std::trunc(D3DArg_Real(args, 0));
    // The range is tested in negated form so that NaN, which fails both comparisons, is reported
    // instead of reaching the cast.
    if (!(t >= 0.0 && t < LIGHT_COUNT)) {
        ScriptHost()->Runner_ReportError(kIndexError, false);
        return -1;
    }
    return static_cast<int>(t);
}

// Goes through 64 bits because casting a negative or too large double straight to uint32_t is
// undefined. The low 32 bits are kept, so -1 gives 0xFFFFFFFF; NaN and values beyond the bounds
// give 0.
uint32_t ColourArg(const RValue* args, int index) {
    const double t = std::trunc(D3DArg_Real(args, index));
    const int64_t wide = t >= -9.2e18 && t <= 9.2e18 ? static_cast<int64_t>(t) : 0;
    return static_cast<uint32_t>(wide);
}

}  // namespace

// Resets the table only; the device keeps its lights and ambient colour until they are set again.
void Light_ResetTable() {
    g_Lights = LightTable{};
    g_Lights.ambient = 0xFFFFFFFFu;
}

void Light_SetAmbient(uint32_t colour) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    gfx::Material material{};
    for (int k = 0; k < 4; ++k) {
        material.diffuse[k] = 1.0f;
        material.ambient[k] = 1.0f;
        material.specular[k] = 1.0f;
    }
    material.power = 1.0f;
    device->SetMaterial(material);
    // The device wants the first and third colour bytes the other way round: 0x00112233 is passed
    // as 0x00332211.
    device->SetRenderState(gfx::RS_AMBIENT,
                           ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16) | (colour & 0xFF00FF00u));
}

void Light_SetDirectional(int32_t index, float nx, float ny, float nz, uint32_t colour) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    gfx::Light light{};
    light.type = 3;
    DiffuseFrom(colour, light.diffuse);
    light.direction[0] = nx;
    light.direction[1] = ny;
    light.direction[2] = nz;
    // The mask keeps the slot within 0 to 7 for callers that have not checked the index; 8 would
    // land on slot 0.
    device->SetLight(static_cast<uint32_t>(index) & 7u, light);
}

void Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    gfx::Light light{};
    light.type = 1;
    DiffuseFrom(colour, light.diffuse);
    Vec3_Make(x, y, z, light.position);
    light.range = range;
    light.attenuation0 = 1.0f;
    // The linear term makes the divisor 2 at the full range: for a range of 200 it is 0.005, and 1
    // + 200 * 0.005 = 2. A range of zero or less drops the term instead of dividing by it.
    light.attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
    device->SetLight(static_cast<uint32_t>(index) & 7u, light);
}

void Light_Enable(int32_t index, bool on) {
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->LightEnable(static_cast<uint32_t>(index) & 7u, on);
}

void Vec3_Make(float x, float y, float z, float* out) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// A disabled light reaches the shader as black, since its colour is multiplied by its 0 or 1 in
// enabled. Entries 8 to 11, for example, are scaled by enabled[2].
void Light_FillShaderTable(ShaderLightTable* out) {
    std::memcpy(out->direction, g_Lights.direction, sizeof(out->direction));
    std::memcpy(out->posRange, g_Lights.posRange, sizeof(out->posRange));
    for (int i = 0; i < LIGHT_COUNT * 4; ++i)
        out->colour[i] = g_Lights.colour[i] * g_Lights.enabled[i / 4];
    out->ambient = g_Lights.ambient;
    out->lightingEnabled = g_Lights.lightingEnabled;
}

void F_D3DLightDefineAmbient(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || !D3DArg_IsNumber(args, 0)) return;
    g_Lights.ambient = ColourArg(args, 0);
    Light_SetAmbient(g_Lights.ambient);
}

void F_D3DLightDefineDirection(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result stays -1 on success as well, so a script cannot tell the outcome from it.
    RValue_SetReal(&result, -1.0);
    if (argc < 5) return;
    const int index = LightIndex(args);
    if (index < 0) return;
    const float dx = D3DArg_Float(args, 1), dy = D3DArg_Float(args, 2), dz = D3DArg_Float(args, 3);
    const float lengthSquared = dx * dx + dy * dy + dz * dz;
    // A zero direction has no unit vector: it stays zero and lights nothing.
    const float f = lengthSquared > 0.0f ? 1.0f / std::sqrt(lengthSquared) : 0.0f;
    const float nx = dx * f, ny = dy * f, nz = dz * f;
    const uint32_t c = ColourArg(args, 4) | 0xFF000000u;
    StoreColour(index, c);
    // The table holds the reversed unit vector, pointing back towards the light, while the device
    // gets the forward one. A direction of 3, 0, 4 has length 5, so the device gets 0.6, 0, 0.8
    // and the table the negatives, with 1 in the fourth place.
    float* d = &g_Lights.direction[index * 4];
    d[0] = -nx;
    d[1] = -ny;
    d[2] = -nz;
    d[3] = 1.0f;
    // The same slot may have held a point light, whose position and range must not linger.
    std::memset(&g_Lights.posRange[index * 4], 0, 4 * sizeof(float));
    Light_SetDirectional(index, nx, ny, nz, c);
}

void F_D3DLightDefinePoint(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc < 6) return;
    const int index = LightIndex(args);
    if (index < 0) return;
    const float x = D3DArg_Float(args, 1), y = D3DArg_Float(args, 2), z = D3DArg_Float(args, 3);
    const float range = D3DArg_Float(args, 4);
    const uint32_t c = ColourArg(args, 5) | 0xFF000000u;
    // Clears what a directional light may have left here, including the 1 in its fourth place.
    std::memset(&g_Lights.direction[index * 4], 0, 4 * sizeof(float));
    float* p = &g_Lights.posRange[index * 4];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = range;
    StoreColour(index, c);
    Light_SetPoint(index, x, y, z, range, c & 0xFFFFFFu);
}

void F_D3DLightEnable(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc < 2) return;
    const int index = LightIndex(args);
    if (index < 0) return;
    const bool on = D3DArg_Flag(args, 1);
    // Stored as a float because Light_FillShaderTable multiplies by it.
    g_Lights.enabled[index] = on ? 1.0f : 0.0f;
    Light_Enable(index, on);
}
