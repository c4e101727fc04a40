/*
 * Builds and runs the shader program that draws skeleton triangles with both a light and a dark
 * colour. SkeletonTint_Ready and SkeletonTint_Draw both go through Prepare, which makes the
 * program, vertex layout and uniform indices for the current device once and keeps them in g_tint.
 * A failed build is remembered there too, so it is not repeated on each draw. Release, registered
 * with the device layer, empties g_tint so that the next Prepare starts again.
 */
#include "resources/skeleton_tint.h"

#include "core/console.h"
#include "graphics/d3d_device.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/render_device.h"

namespace {

// The dark colour arrives as the second texture coordinate set, because the layout in Prepare
// declares it as TEXCOORD 1 at offset 24.
const char kVertexText[] =
    "#version 330 core\n"
    "in vec3 tl_Position;\n"
    "in vec4 tl_Colour;\n"
    "in vec2 tl_TextureCoord0;\n"
    "in vec4 tl_TextureCoord1;\n"
    "uniform mat4 u_worldViewProjection;\n"
    "out vec4 v_light;\n"
    "out vec3 v_dark;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    gl_Position = u_worldViewProjection * vec4(tl_Position, 1.0);\n"
    "    v_light = tl_Colour;\n"
    "    v_dark = tl_TextureCoord1.rgb;\n"
    "    v_uv = tl_TextureCoord0;\n"
    "}\n";

// With a texel of 0.25, light 1 and dark 0.5, a channel becomes 0.25 + 0.75 x 0.5 = 0.625.
// Untextured, the texel counts as white, so the dark term vanishes and the light colour remains.
const char kPixelText[] =
    "#version 330 core\n"
    "uniform sampler2D u_texture;\n"
    "uniform float u_textured;\n"
    "in vec4 v_light;\n"
    "in vec3 v_dark;\n"
    "in vec2 v_uv;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "    vec4 t = u_textured > 0.5 ? texture(u_texture, v_uv) : vec4(1.0);\n"
    "    colour.a = t.a * v_light.a;\n"
    "    colour.rgb = t.rgb * v_light.rgb + (1.0 - t.rgb) * v_dark;\n"
    "}\n";

struct TintProgram {
    gfx::RenderDevice* device = nullptr;
    gfx::DeviceShaderProgram* program = nullptr;
    gfx::DeviceVertexDeclaration* layout = nullptr;
    uint32_t matrix = 0, textured = 0;
    bool failed = false;
};
TintProgram g_tint;

void Release() {
    // Handles are given back only to the device that made them; if another one is current they are
    // just forgotten.
    if (g_tint.device != nullptr && g_tint.device == GR_D3D_Device()) {
        if (g_tint.program != nullptr) g_tint.device->ReleaseShaderProgram(g_tint.program);
        if (g_tint.layout != nullptr) g_tint.device->ReleaseVertexDeclaration(g_tint.layout);
    }
    g_tint = TintProgram();
}

// The program for the device in use, made on first need.
bool Prepare() {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    // A change of device makes the old handles and uniform indices meaningless, so everything is
    // built anew, including a fresh try after an earlier failure.
    if (g_tint.device != device) {
        g_tint = TintProgram();
        g_tint.device = device;
        GR_D3D_OnRelease(Release);
        gfx::ShaderBuildResult result;
        g_tint.program = device->CreateShaderProgram(kVertexText, kPixelText, &result);
        static const gfx::VertexElement kElements[] = {
            {0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION, 0},
            {12, gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR, 0},
            {16, gfx::DECLTYPE_FLOAT2, gfx::DECLUSAGE_TEXCOORD, 0},
            {24, gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_TEXCOORD, 1},
        };
        if (g_tint.program != nullptr)
            g_tint.layout = device->CreateVertexDeclaration(kElements, 4, sizeof(TintVertex));
        // Index 0 is a valid uniform index, so separate flags record whether each name was found.
        bool found = false, foundTextured = false;
        for (uint32_t i = 0; g_tint.program != nullptr && i < device->ShaderUniformCount(g_tint.program); ++i) {
            gfx::ShaderUniformInfo info;
            if (!device->GetShaderUniform(g_tint.program, i, &info)) continue;
            if (info.name == "u_worldViewProjection") g_tint.matrix = i, found = true;
            if (info.name == "u_textured") g_tint.textured = i, foundTextured = true;
        }
        if (g_tint.program == nullptr || g_tint.layout == nullptr || !found || !foundTextured) {
            // Slots with a dark colour then draw with their light colour alone.
            if (GR_D3D_ShadersSupported())
                DebugConsole->Output("Skeleton tint black is not available: %s\n", result.log.c_str());
            // Stays set until Release or a change of device; whatever was made before the failure
            // is kept for Release to give back.
            g_tint.failed = true;
        }
    }
    return !g_tint.failed;
}

}  // namespace

// Tested in this order, the program is not built while a game shader is applied or shaders are
// unsupported.
bool SkeletonTint_Ready() {
    return Shader_Applied() == nullptr && GR_D3D_ShadersSupported() && Prepare();
}

void SkeletonTint_Draw(int32_t texture, const TintVertex* vertices, int32_t count) {
    if (count < 3 || !Prepare()) return;
    // What is queued draws first, with the states it was queued under; the
    // states wanted now are applied by the flush.
    GR_D3D_FlushBatch();
    gfx::RenderDevice* device = g_tint.device;
    D3DTexture* record = texture >= 0 ? GR_Texture_GetD3DTexture(texture) : nullptr;
    GR_D3D_SetTexture(0, record);
    // The shader compares this with 0.5; the other three floats only fill up the four-float
    // register.
    const float textured[4] = {record != nullptr ? 1.0f : 0.0f, 0, 0, 0};
    device->SetShaderUniformF(g_tint.program, g_tint.textured, textured, 1);
    // Row vectors times the matrix: as a column-major matrix it is the same product.
    device->SetShaderUniformF(g_tint.program, g_tint.matrix, GR_Transform.worldViewProjection.m, 4);
    device->SetFVF(0);
    device->SetVertexDeclaration(g_tint.layout);
    device->SetShaderProgram(g_tint.program);
    // The count is in triangles, so leftover vertices are dropped: 7 vertices draw 2 triangles.
    device->DrawPrimitiveUP(gfx::PRIM_TRIANGLELIST, static_cast<uint32_t>(count / 3), vertices, sizeof(TintVertex));
    device->SetShaderProgram(nullptr);
    // The next batch starts anew: its texture binding and layout are set again.
    GR_D3D_SetTexture(0, nullptr);
}
