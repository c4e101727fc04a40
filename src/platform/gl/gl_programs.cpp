/*
 * Builds and feeds two kinds of GL programs: variants of one built-in vertex and pixel text,
 * chosen by a key of state switches, and programs linked from a game's own text. For the first
 * kind, CurrentKey turns device state into a key, Program finds or compiles the variant for it,
 * and UploadUniforms sends the values whose version has moved on since that variant last got them.
 * For the second kind, CreateShaderProgram wraps, compiles and links the text, then lists its
 * uniforms; the setters write into a copy kept four values to a register and upload from that
 * copy. GL applies uniform calls to the program in use, so binding and the device's m_current have
 * to stay in step throughout.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gl/gl_device_internal.h"
#include "platform/vertex_attributes.h"

namespace gfx::opengl {

namespace {

// The programs stand in for the fixed pipeline. Each state that changes what
// a vertex or a pixel computes (lighting, fog, shading, the stage's
// operations, the alpha test) is a constant of a program variant, so that a
// variant computes only what its state needs: per pixel that is the bulk of
// the cost on a software rasteriser. Values that vary within a variant stay
// uniforms.
//
// Under a transform whose w is always 1 (every 2D view), the interpolated
// values are declared without perspective: dividing by a w of 1 changes no
// value, and skipping it saves the rasteriser a division and a product per
// value on every pixel.
const char* const kVertexProgram = R"(
layout(location = 0) in vec3 tl_Position;
layout(location = 1) in vec4 tl_Colour;
layout(location = 2) in vec3 tl_Normal;
layout(location = 3) in vec2 tl_TextureCoord0;
uniform mat4 u_world;
uniform mat4 u_worldView;
uniform mat4 u_worldViewProjection;
uniform vec2 u_pixel;
uniform float u_fogStart;
uniform float u_fogEnd;
uniform vec4 u_ambient;
uniform int u_lightCount;
uniform int u_lightType[8];
uniform vec4 u_lightDiffuse[8];
uniform vec3 u_lightPosition[8];
uniform vec3 u_lightDirection[8];
uniform float u_lightRange[8];
uniform vec3 u_lightAttenuation[8];
uniform bool u_eyeFog;
tl_Interpolation out vec4 v_colour;
flat out vec4 v_flatColour;
tl_Interpolation out vec2 v_uv;
tl_Interpolation out float v_fog;
void main() {
    vec4 position = vec4(tl_Position, 1.0);
    vec4 colour = tl_Colour;
    if (u_lighting) {
        // In view space, where the lights have been put for this view; the
        // normal goes through the inverse transpose and keeps its length.
        vec3 eyePos = (u_worldView * position).xyz;
        vec3 n = transpose(inverse(mat3(u_worldView))) * tl_Normal;
        vec3 sum = vec3(0.0);
        for (int i = 0; i < u_lightCount; ++i) {
            vec3 l;
            float attenuation = 1.0;
            if (u_lightType[i] == 3) {
                l = -u_lightDirection[i];
            } else {
                vec3 toLight = u_lightPosition[i] - eyePos;
                float d = length(toLight);
                if (d > u_lightRange[i]) continue;
                l = d > 0.0 ? toLight / d : vec3(0.0);
                float a = u_lightAttenuation[i].x + u_lightAttenuation[i].y * d + u_lightAttenuation[i].z * d * d;
                attenuation = a > 0.0 ? 1.0 / a : 1.0;
            }
            sum += u_lightDiffuse[i].rgb * attenuation * max(dot(n, l), 0.0);
        }
        colour = vec4(clamp(u_ambient.rgb + colour.rgb * sum, 0.0, 1.0), colour.a);
    }
    vec4 p = u_worldViewProjection * position;
    if (u_fogMode == 1) {
        // Table fog is worked out per pixel from the depth: the eye depth
        // under a perspective projection, else the depth 0..1.
        v_fog = u_eyeFog ? p.w : (p.w != 0.0 ? p.z / p.w : p.z);
    } else if (u_fogMode == 2) {
        vec3 viewPos = (u_worldView * position).xyz;
        float d = u_rangeFog ? length(viewPos) : viewPos.z;
        v_fog = clamp((u_fogEnd - d) / (u_fogEnd - u_fogStart), 0.0, 1.0);
    } else {
        v_fog = 1.0;
    }
    v_colour = colour;
    v_flatColour = colour;
    v_uv = tl_TextureCoord0;
    // Pixel centres at integer coordinates, rows top to bottom, depth 0..1.
    p.x += u_pixel.x * p.w;
    p.y -= u_pixel.y * p.w;
    p.y = -p.y;
    p.z = 2.0 * p.z - p.w;
    gl_Position = p;
}
)";

// Operations other than 2, 3 and 4 yield the vertex colour. The alpha test compares whole steps of
// 0..255, so that equality works: an alpha of 0.5 becomes floor(127.5 + 0.5) = 128. It runs before
// fog, which changes only the colour. The fog factor is the share of the pixel's own colour that
// is kept: with start 10, end 30 and a depth of 15 it is (30 - 15) / 20 = 0.75.
const char* const kPixelProgram = R"(
tl_Interpolation in vec4 v_colour;
flat in vec4 v_flatColour;
tl_Interpolation in vec2 v_uv;
tl_Interpolation in float v_fog;
uniform sampler2D u_texture;
uniform float u_alphaRef;
uniform vec3 u_fogColour;
uniform float u_fogStart;
uniform float u_fogEnd;
out vec4 fragColour;
vec4 argument(int a, vec4 diffuse, vec4 tex) {
    return a == 2 ? tex : diffuse;
}
vec4 operation(int op, vec4 a1, vec4 a2, vec4 diffuse) {
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 4) return a1 * a2;
    return diffuse;
}
bool passes(int f, float a, float r) {
    if (f == 1) return false;
    if (f == 2) return a < r;
    if (f == 3) return a == r;
    if (f == 4) return a <= r;
    if (f == 5) return a > r;
    if (f == 6) return a != r;
    if (f == 7) return a >= r;
    return true;
}
void main() {
    vec4 diffuse = u_flat ? v_flatColour : v_colour;
    vec4 tex = u_hasTexture ? texture(u_texture, v_uv) : vec4(1.0);
    vec4 c = operation(u_colourOp, argument(u_colourArg1, diffuse, tex), argument(u_colourArg2, diffuse, tex), diffuse);
    vec4 a = operation(u_alphaOp, argument(u_alphaArg1, diffuse, tex), argument(u_alphaArg2, diffuse, tex), diffuse);
    vec4 result = vec4(c.rgb, a.a);
    if (u_alphaTest && !passes(u_alphaFunc, floor(result.a * 255.0 + 0.5), u_alphaRef)) discard;
    if (u_fog) {
        float f = u_fogMode == 1 ? clamp((u_fogEnd - v_fog) / (u_fogEnd - u_fogStart), 0.0, 1.0) : v_fog;
        result.rgb = mix(u_fogColour, result.rgb, f);
    }
    fragColour = result;
}
)";

// Indexed by the U_ constants, so the order here has to follow them: Program stores each location
// under the same index. A uniform that a variant optimises away gets location -1, which GL ignores
// on upload, so callers need not know which ones a variant uses.
const char* const kUniformNames[U_COUNT] = {"u_world",        "u_worldView",        "u_worldViewProjection",
                                            "u_pixel",        "u_fogStart",         "u_fogEnd",
                                            "u_ambient",      "u_lightCount",       "u_lightType",
                                            "u_lightDiffuse", "u_lightPosition",    "u_lightDirection",
                                            "u_lightRange",   "u_lightAttenuation", "u_texture",
                                            "u_alphaRef",     "u_fogColour",        "u_eyeFog"};

// Indexed by the SW_ constants in the same way. These are macros and not uniforms: the program
// texts use the names without declaring them, so every one needs a #define before the text
// compiles.
const char* const kSwitchNames[SW_COUNT] = {"u_lighting",  "u_fogMode",   "u_rangeFog",      "u_hasTexture",
                                            "u_flat",      "u_colourOp",  "u_colourArg1",    "u_colourArg2",
                                            "u_alphaOp",   "u_alphaArg1", "u_alphaArg2",     "u_alphaTest",
                                            "u_alphaFunc", "u_fog",       "tl_Interpolation"};

}  // namespace

// Returns the variant for a key, compiling it on first use, or nullptr when it cannot be built.
// The map entry is made before the build, so a failed key stays behind with a name of 0 and later
// calls return nullptr at once, without compiling and logging the same error for every draw.
FixedProgram* GLDevice::Program(const ProgramKey& key) {
    auto found = m_programs.find(key);
    if (found != m_programs.end()) return found->second.name != 0 ? &found->second : nullptr;
    FixedProgram& program = m_programs[key];
    std::string defines = "#version 330 core\n";
    for (int i = 0; i < SW_COUNT; ++i) {
        // These switches stand alone as conditions in the texts, and GLSL does not convert an
        // integer to a bool there, so they have to be written as true or false. The others are
        // compared with numbers and are written as integers, such as "#define u_colourOp 4".
        const bool flag = i == SW_LIGHTING || i == SW_RANGE_FOG || i == SW_HAS_TEXTURE || i == SW_FLAT ||
                          i == SW_ALPHA_TEST || i == SW_FOG;
        std::string value = flag ? (key[i] != 0 ? "true" : "false") : std::to_string(key[i]);
        // The affine switch is read as the interpolation qualifier itself.
        if (i == SW_AFFINE) value = key[i] != 0 ? "noperspective" : "smooth";
        defines += "#define " + std::string(kSwitchNames[i]) + " " + value + "\n";
    }
    // The defines go in as the first of two strings because #version has to precede everything but
    // comments and white space. Returns 0 on failure, after printing as much of the log as fits
    // the buffer.
    auto compile = [this, &defines](GLenum kind, const char* text) -> GLuint {
        GLuint shader = gl.CreateShader(kind);
        const char* parts[2] = {defines.c_str(), text};
        gl.ShaderSource(shader, 2, parts, nullptr);
        gl.CompileShader(shader);
        GLint ok = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok == 0) {
            char log[1024];
            gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
            std::fprintf(stderr, "fixed-function program: %s\n", log);
            gl.DeleteShader(shader);
            return 0;
        }
        return shader;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexProgram);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kPixelProgram);
    // Both stages are compiled before either is checked, so one run prints the errors of both.
    // Whichever did compile is deleted here, as no program owns it yet.
    if (vs == 0 || fs == 0) {
        if (vs != 0) gl.DeleteShader(vs);
        if (fs != 0) gl.DeleteShader(fs);
        return nullptr;
    }
    GLuint name = gl.CreateProgram();
    gl.AttachShader(name, vs);
    gl.AttachShader(name, fs);
    // Bindings take effect only at the next link, so they have to come before LinkProgram. Where
    // the text gives a layout location itself, as the built-in vertex text does, that location
    // wins.
    for (const VertexAttribute& a : kVertexAttributes)
        gl.BindAttribLocation(name, a.location, a.name);
    gl.LinkProgram(name);
    // Attached shaders are only marked for deletion here; GL frees them together with the program.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(name, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char log[1024];
        gl.GetProgramInfoLog(name, sizeof(log), nullptr, log);
        std::fprintf(stderr, "fixed-function program: %s\n", log);
        gl.DeleteProgram(name);
        return nullptr;
    }
    // Set only once the link has succeeded, since a non-zero name is what marks a cached entry as
    // usable.
    program.name = name;
    for (int i = 0; i < U_COUNT; ++i)
        program.locations[i] = gl.GetUniformLocation(name, kUniformNames[i]);
    // Uniform1i acts on the program in use, so the new one is bound just long enough to point its
    // sampler at unit 0. Going back to m_current keeps the device's record of the bound program
    // true.
    gl.UseProgram(name);
    gl.Uniform1i(program.locations[U_TEXTURE], 0);
    gl.UseProgram(m_current);
    return &program;
}

// Turns the present state into the key of a variant. States that cannot affect the result are held
// at a fixed value, so that they do not multiply the variants to compile.
ProgramKey GLDevice::CurrentKey() const {
    const bool fog = m_rs[RS_FOGENABLE] != 0;
    // 0 is no fog, 1 fog worked out per pixel, 2 fog worked out per vertex. Table fog wins when
    // both modes are linear, and a mode other than linear counts as no fog even with fog enabled.
    uint32_t fogMode = 0;
    if (fog && m_rs[RS_FOGTABLEMODE] == FOG_LINEAR)
        fogMode = 1;
    else if (fog && m_rs[RS_FOGVERTEXMODE] == FOG_LINEAR)
        fogMode = 2;
    const bool alphaTest = m_rs[RS_ALPHATESTENABLE] != 0;
    ProgramKey key{};
    key[SW_LIGHTING] = m_rs[RS_LIGHTING] != 0 ? 1u : 0u;
    key[SW_FOG_MODE] = fogMode;
    // Range fog matters only to per-vertex fog, so under table fog the state is ignored and both
    // settings share one variant.
    key[SW_RANGE_FOG] = fogMode == 2 && m_rs[RS_RANGEFOGENABLE] != 0 ? 1u : 0u;
    key[SW_HAS_TEXTURE] = m_textures[0] != nullptr ? 1u : 0u;
    key[SW_FLAT] = m_rs[RS_SHADEMODE] == SHADE_FLAT ? 1u : 0u;
    // Operations and arguments go into the key unchecked. A value the pixel program does not know
    // still gets a variant of its own, in which an unknown operation gives the vertex colour and
    // an unknown argument reads it.
    key[SW_COLOUR_OP] = m_stage[TSS_COLOROP];
    key[SW_COLOUR_ARG1] = m_stage[TSS_COLORARG1];
    key[SW_COLOUR_ARG2] = m_stage[TSS_COLORARG2];
    key[SW_ALPHA_OP] = m_stage[TSS_ALPHAOP];
    key[SW_ALPHA_ARG1] = m_stage[TSS_ALPHAARG1];
    key[SW_ALPHA_ARG2] = m_stage[TSS_ALPHAARG2];
    key[SW_ALPHA_TEST] = alphaTest ? 1u : 0u;
    // With the test off the function is pinned to 0; otherwise each leftover value of the state
    // would compile another copy of the same program.
    key[SW_ALPHA_FUNC] = alphaTest ? m_rs[RS_ALPHAFUNC] : 0u;
    key[SW_FOG] = fogMode != 0 ? 1u : 0u;
    key[SW_AFFINE] = m_affine ? 1u : 0u;
    // Unlit, every argument but the texture reads the vertex colour here:
    // modulating by opaque white selects the other argument, and the pixels
    // skip interpolating the colour and the product.
    if (m_opaqueWhiteVertices && key[SW_LIGHTING] == 0) {
        // With texture as argument 1 and the vertex colour as argument 2, a texel of 0.3 times 1.0
        // is still 0.3, so argument 1 is selected. When neither argument is the texture, both are
        // white and selecting the second gives the same white as the product. Texture times
        // texture has no white factor and is left alone.
        auto dropWhite = [&key](int op, int arg1, int arg2) {
            if (key[op] != TOP_MODULATE) return;
            if (key[arg1] != TA_TEXTURE)
                key[op] = TOP_SELECTARG2;
            else if (key[arg2] != TA_TEXTURE)
                key[op] = TOP_SELECTARG1;
        };
        // Colour and alpha are reduced separately because each has its own operation and
        // arguments; one may modulate while the other selects.
        dropWhite(SW_COLOUR_OP, SW_COLOUR_ARG1, SW_COLOUR_ARG2);
        dropWhite(SW_ALPHA_OP, SW_ALPHA_ARG1, SW_ALPHA_ARG2);
    }
    return key;
}

// Sends the values that vary within a variant. The program has to be in use already, since the
// uniform calls name none. Uniforms belong to each GL program, so the versions last sent are kept
// per program: a variant that sat idle while state changed catches up at its next upload. Code
// that changes a matrix, state or light has to advance the matching device version, or programs
// keep the old values.
void GLDevice::UploadUniforms(FixedProgram& program) {
    const GLint* u = program.locations;
    const bool matricesChanged = program.matrixVersion != m_matrixVersion;
    if (matricesChanged) {
        // The matrices are laid out for row vectors, with the translation in elements 12 to 14.
        // Sent untransposed, GL reads each stored row as a column, which is what lets the shader
        // write matrix times vector and get the same result.
        gl.UniformMatrix4fv(u[U_WORLD], 1, GL_FALSE, m_world);
        gl.UniformMatrix4fv(u[U_WORLD_VIEW], 1, GL_FALSE, m_worldView);
        gl.UniformMatrix4fv(u[U_WORLD_VIEW_PROJECTION], 1, GL_FALSE, m_worldViewProjection);
        // A perspective projection (element (2, 3) not 0) fogs by eye depth.
        gl.Uniform1i(u[U_EYE_FOG], m_projection[11] != 0.0f ? 1 : 0);
        program.matrixVersion = m_matrixVersion;
    }
    const bool statesChanged = program.uniformVersion != m_uniformVersion;
    if (statesChanged) {
        program.uniformVersion = m_uniformVersion;
        // Clip space is 2 units wide, so 1 / width is half a pixel: at 640 wide a pixel is 2/640
        // and the shift 1/640. An empty viewport sends 0 and avoids the division.
        gl.Uniform2f(u[U_PIXEL], m_viewport.width > 0 ? 1.0f / static_cast<float>(m_viewport.width) : 0.0f,
                     m_viewport.height > 0 ? 1.0f / static_cast<float>(m_viewport.height) : 0.0f);
        // Kept in 0..255, the scale to which the pixel program rounds its alpha before comparing.
        gl.Uniform1f(u[U_ALPHA_REF], static_cast<float>(m_rs[RS_ALPHAREF] & 0xFF));
        float fogStart, fogEnd;
        // These states hold the bit pattern of a float in an integer slot. Copying the bytes
        // recovers the value, where a cast would convert the integer.
        std::memcpy(&fogStart, &m_rs[RS_FOGSTART], 4);
        std::memcpy(&fogEnd, &m_rs[RS_FOGEND], 4);
        if (fogEnd == fogStart) fogEnd = fogStart + 1e-6f;
        gl.Uniform1f(u[U_FOG_START], fogStart);
        gl.Uniform1f(u[U_FOG_END], fogEnd);
        float fogColour[4];
        ColourToFloats(m_rs[RS_FOGCOLOR], fogColour);
        gl.Uniform3fv(u[U_FOG_COLOUR], 1, fogColour);
    }
    // The lights live in world space and are seen through each draw's view.
    if (m_rs[RS_LIGHTING] == 0 || !(matricesChanged || statesChanged)) return;
    // Leaving before this point with the versions already marked as sent loses nothing for an
    // unlit variant: lighting is part of the key, so such a program does not read the lights at
    // all.
    float ambient[4];
    ColourToFloats(m_ambient, ambient);
    for (int k = 0; k < 4; ++k)
        ambient[k] *= m_materialAmbient[k];
    gl.Uniform4fv(u[U_AMBIENT], 1, ambient);
    const float* v = m_view;
    // Multiplies a row vector by the view matrix. A w of 1 adds the translation, for positions; a
    // w of 0 leaves it out, for directions. Under a view that only moves by (10, 0, 0), the
    // position (1, 2, 3) becomes (11, 2, 3) while a direction stays as it was.
    auto toView = [v](const float* in, float w, float* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = in[0] * v[c] + in[1] * v[4 + c] + in[2] * v[8 + c] + w * v[12 + c];
    };
    // Lights that are on are packed to the front: with lights 0 and 5 on, they fill slots 0 and 1
    // and count is 2. The shader loops only up to count, so values left in later slots by an
    // earlier upload are not read.
    int count = 0;
    GLint types[8];
    // Room for the eight lights at 4, 3, 3, 1 and 3 floats each, matching the array sizes declared
    // in the vertex program.
    float diffuse[32], position[24], direction[24], range[8], attenuation[24];
    for (int i = 0; i < 8; ++i) {
        if (!m_lightOn[i]) continue;
        const Light& l = m_lights[i];
        types[count] = static_cast<GLint>(l.type);
        std::memcpy(&diffuse[count * 4], l.diffuse, 16);
        toView(l.position, 1.0f, &position[count * 3]);
        toView(l.direction, 0.0f, &direction[count * 3]);
        range[count] = l.range;
        attenuation[count * 3] = l.attenuation0;
        attenuation[count * 3 + 1] = l.attenuation1;
        attenuation[count * 3 + 2] = l.attenuation2;
        ++count;
    }
    gl.Uniform1i(u[U_LIGHT_COUNT], count);
    // With no light on, the arrays above hold nothing that was set. The shader's sum then stays 0
    // and a vertex gets the ambient colour alone.
    if (count > 0) {
        gl.Uniform1iv(u[U_LIGHT_TYPE], count, types);
        gl.Uniform4fv(u[U_LIGHT_DIFFUSE], count, diffuse);
        gl.Uniform3fv(u[U_LIGHT_POSITION], count, position);
        gl.Uniform3fv(u[U_LIGHT_DIRECTION], count, direction);
        gl.Uniform1fv(u[U_LIGHT_RANGE], count, range);
        gl.Uniform3fv(u[U_LIGHT_ATTENUATION], count, attenuation);
    }
}

// ---- Game shader programs ----

namespace {

// The game's vertex program keeps Direct3D's clip space: its main is renamed
// and a wrapper moves the result to where the fixed program puts its own
// (pixel centres, rows top to bottom, depth 0..1). #line keeps the driver's
// line numbers those of the game's text.
std::string WrapVertexText(const char* text) {
    std::string source(text);
    size_t insertAt = 0;
    int line = 1;
    size_t version = source.find("#version");
    if (version != std::string::npos) {
        size_t end = source.find('\n', version);
        insertAt = end == std::string::npos ? source.size() : end + 1;
        for (size_t i = 0; i < insertAt; ++i) {
            if (source[i] == '\n') ++line;
        }
        if (end == std::string::npos) source += '\n';
    }
    std::string head = version == std::string::npos ? "#version 330 core\n" : "";
    head += "#define main tl_UserMain\n#line " + std::to_string(line) + "\n";
    source.insert(insertAt, head);
    // The #undef has to come before the wrapper's main, which would otherwise be renamed as well
    // and leave the program without an entry point. The shifts are scaled by w so that they are
    // still half a pixel after the division by w, and they are applied before y is flipped. 2z - w
    // maps depth 0..w to GL's -w..w: z = 0 gives -w and z = w gives w.
    source +=
        "\n#undef main\n"
        "uniform vec2 tl_DevicePixel;\n"
        "void main() {\n"
        "    tl_UserMain();\n"
        "    gl_Position.x += tl_DevicePixel.x * gl_Position.w;\n"
        "    gl_Position.y -= tl_DevicePixel.y * gl_Position.w;\n"
        "    gl_Position.y = -gl_Position.y;\n"
        "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
        "}\n";
    return source;
}

// The entry points that set one shape: float vectors take one, matrices
// (columns are registers, rows are components) another, integer and bool
// vectors a third; samplers take their unit at link time only.
using FloatUpload = PFNGLUNIFORM1FVPROC GLApi::*;
using MatrixUpload = PFNGLUNIFORMMATRIX2FVPROC GLApi::*;
using IntUpload = PFNGLUNIFORM1IVPROC GLApi::*;

// Ties a GL type to its layout in the stored copy and to its upload call. At most one of the three
// member pointers is set; samplers have none, so they must not reach UploadUniform.
struct UniformShape {
    GLenum type;
    uint8_t valueType;
    uint8_t components;
    uint8_t registers;
    FloatUpload floats = nullptr;
    MatrixUpload matrices = nullptr;
    IntUpload ints = nullptr;
};

// In a matrix type the first number is the columns: GL_FLOAT_MAT3x2 has 3 registers of 2
// components. Bools go through the integer calls, as GL has no upload of their own. A type without
// a row here is left out of a program's uniform list.
const UniformShape kUniformShapes[] = {
    {GL_FLOAT, SHADERVALUE_FLOAT, 1, 1, &GLApi::Uniform1fv},
    {GL_FLOAT_VEC2, SHADERVALUE_FLOAT, 2, 1, &GLApi::Uniform2fv},
    {GL_FLOAT_VEC3, SHADERVALUE_FLOAT, 3, 1, &GLApi::Uniform3fv},
    {GL_FLOAT_VEC4, SHADERVALUE_FLOAT, 4, 1, &GLApi::Uniform4fv},
    {GL_INT, SHADERVALUE_INT, 1, 1, nullptr, nullptr, &GLApi::Uniform1iv},
    {GL_INT_VEC2, SHADERVALUE_INT, 2, 1, nullptr, nullptr, &GLApi::Uniform2iv},
    {GL_INT_VEC3, SHADERVALUE_INT, 3, 1, nullptr, nullptr, &GLApi::Uniform3iv},
    {GL_INT_VEC4, SHADERVALUE_INT, 4, 1, nullptr, nullptr, &GLApi::Uniform4iv},
    {GL_BOOL, SHADERVALUE_BOOL, 1, 1, nullptr, nullptr, &GLApi::Uniform1iv},
    {GL_BOOL_VEC2, SHADERVALUE_BOOL, 2, 1, nullptr, nullptr, &GLApi::Uniform2iv},
    {GL_BOOL_VEC3, SHADERVALUE_BOOL, 3, 1, nullptr, nullptr, &GLApi::Uniform3iv},
    {GL_BOOL_VEC4, SHADERVALUE_BOOL, 4, 1, nullptr, nullptr, &GLApi::Uniform4iv},
    {GL_FLOAT_MAT2, SHADERVALUE_FLOAT, 2, 2, nullptr, &GLApi::UniformMatrix2fv},
    {GL_FLOAT_MAT3, SHADERVALUE_FLOAT, 3, 3, nullptr, &GLApi::UniformMatrix3fv},
    {GL_FLOAT_MAT4, SHADERVALUE_FLOAT, 4, 4, nullptr, &GLApi::UniformMatrix4fv},
    {GL_FLOAT_MAT2x3, SHADERVALUE_FLOAT, 3, 2, nullptr, &GLApi::UniformMatrix2x3fv},
    {GL_FLOAT_MAT2x4, SHADERVALUE_FLOAT, 4, 2, nullptr, &GLApi::UniformMatrix2x4fv},
    {GL_FLOAT_MAT3x2, SHADERVALUE_FLOAT, 2, 3, nullptr, &GLApi::UniformMatrix3x2fv},
    {GL_FLOAT_MAT3x4, SHADERVALUE_FLOAT, 4, 3, nullptr, &GLApi::UniformMatrix3x4fv},
    {GL_FLOAT_MAT4x2, SHADERVALUE_FLOAT, 2, 4, nullptr, &GLApi::UniformMatrix4x2fv},
    {GL_FLOAT_MAT4x3, SHADERVALUE_FLOAT, 3, 4, nullptr, &GLApi::UniformMatrix4x3fv},
    {GL_SAMPLER_1D, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_2D, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_3D, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_CUBE, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_2D_SHADOW, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_2D_ARRAY, SHADERVALUE_SAMPLER, 1, 1},
};

// Returns nullptr for a type not in the table. EnumerateUniforms drops such uniforms, which is why
// UploadUniform can use the result without a check.
const UniformShape* ShapeOf(GLenum type) {
    for (const UniformShape& shape : kUniformShapes) {
        if (shape.type == type) return &shape;
    }
    return nullptr;
}

// The first components of each register, which the device keeps four to a
// register, packed tight as the upload entry points read them.
template <typename T>
std::vector<T> PackRegisters(const std::vector<T>& values, size_t registers, uint32_t components) {
    // The input has to hold four values for each register. A 3x3 matrix takes items 0-2, 4-6 and
    // 8-10 of its twelve and packs them into nine.
    std::vector<T> packed(registers * components);
    for (size_t r = 0; r < registers; ++r)
        for (uint32_t c = 0; c < components; ++c)
            packed[r * components + c] = values[r * 4 + c];
    return packed;
}

// Stores a game's values in the uniform's own type: bools are any non-zero,
// integers are truncated.
template <typename T>
void StoreValues(ProgramUniform& u, const T* values, uint32_t registers) {
    // Registers beyond the uniform's end are dropped: an array of two vec3 has 2 registers, so a
    // caller passing 5 has only the first 8 values read. Passing fewer leaves the remaining stored
    // values as they were. The source is read four values to a register, even for a single float.
    size_t n = std::min<size_t>(registers, static_cast<size_t>(u.info.elements) * u.info.registersPerElement) * 4;
    for (size_t i = 0; i < n; ++i) {
        if (u.info.valueType == SHADERVALUE_FLOAT) {
            u.floats[i] = static_cast<float>(values[i]);
        } else if (u.info.valueType == SHADERVALUE_BOOL) {
            // Compared before any truncation, so 0.5 counts as true.
            u.ints[i] = values[i] != T{0} ? 1 : 0;
        } else if constexpr (std::is_floating_point_v<T>) {
            // Rounds toward zero: 2.9 is stored as 2 and -2.9 as -2.
            u.ints[i] = static_cast<int32_t>(std::trunc(values[i]));
        } else {
            u.ints[i] = values[i];
        }
    }
}

}  // namespace

// Returns the shader, or 0 after deleting one that failed. The log is appended on success too, so
// warnings reach the caller, and the messages of several stages gather in one string.
GLuint GLDevice::CompileText(GLenum kind, const std::string& text, std::string* log) {
    GLuint shader = gl.CreateShader(kind);
    const char* source = text.c_str();
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0, length = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminating null, so 1 means an empty log. The buffer takes
    // the null as well, and the resize then cuts it off so that a later append follows the text
    // directly.
    if (length > 1) {
        std::string message(static_cast<size_t>(length), '\0');
        gl.GetShaderInfoLog(shader, length, nullptr, message.data());
        message.resize(std::strlen(message.c_str()));
        *log += message;
    }
    if (ok == 0) {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Returns a new object to be given back through ReleaseShaderProgram, or nullptr on failure. On
// failure kind says which part was at fault: 0 for the vertex text, 1 for the pixel text or the
// link. A missing text fails with an empty log.
DeviceShaderProgram* GLDevice::CreateShaderProgram(const char* vertexText, const char* pixelText,
                                                   ShaderBuildResult* result) {
    ShaderBuildResult local;
    ShaderBuildResult& r = result != nullptr ? *result : local;
    // Clears a result that the caller used before, since the logs below are appended to whatever
    // is there.
    r = {false, 0, {}};
    if (vertexText == nullptr || pixelText == nullptr) return nullptr;
    GLuint vs = CompileText(GL_VERTEX_SHADER, WrapVertexText(vertexText), &r.log);
    if (vs == 0) {
        r.kind = 0;
        return nullptr;
    }
    GLuint fs = CompileText(GL_FRAGMENT_SHADER, pixelText, &r.log);
    if (fs == 0) {
        gl.DeleteShader(vs);
        r.kind = 1;
        return nullptr;
    }
    GLuint name = gl.CreateProgram();
    gl.AttachShader(name, vs);
    gl.AttachShader(name, fs);
    for (const VertexAttribute& a : kVertexAttributes) {
        // Names the text does not declare are ignored by the link, so the whole table can be bound
        // without looking at what the game uses.
        gl.BindAttribLocation(name, a.location, a.name);
        // Texture coordinates also answer to the short name tl_TexCoordN.
        if (a.usage == DECLUSAGE_TEXCOORD)
            gl.BindAttribLocation(name, a.location, ("tl_TexCoord" + std::to_string(a.usageIndex)).c_str());
    }
    gl.LinkProgram(name);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0, length = 0;
    gl.GetProgramiv(name, GL_LINK_STATUS, &ok);
    gl.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::string text(static_cast<size_t>(length), '\0');
        gl.GetProgramInfoLog(name, length, nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        r.log += text;
    }
    if (ok == 0) {
        gl.DeleteProgram(name);
        r.kind = 1;
        return nullptr;
    }
    auto* program = new DeviceShaderProgram();
    program->name = name;
    // This binds the new program through UseProgram and does not go back to the one in use before.
    EnumerateUniforms(program);
    r.ok = true;
    return program;
}

// Fills the uniform list whose index is the handle taken by the setters and readers. Skipped
// uniforms take no place in it, so an index here can differ from GL's own.
void GLDevice::EnumerateUniforms(DeviceShaderProgram* program) {
    GLint count = 0;
    gl.GetProgramiv(program->name, GL_ACTIVE_UNIFORMS, &count);
    UseProgram(program->name);
    program->pixelLocation = gl.GetUniformLocation(program->name, "tl_DevicePixel");
    uint32_t nextUnit = 0;
    for (GLint i = 0; i < count; ++i) {
        char buffer[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveUniform(program->name, static_cast<GLuint>(i), sizeof(buffer), &length, &size, &type, buffer);
        std::string name(buffer, static_cast<size_t>(length));
        // GL reports an array as "name[0]"; the suffix is cut so that the game finds it under its
        // plain name and the element names below can be built from it.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
        if (name.rfind("gl_", 0) == 0 || name == "tl_DevicePixel") continue;
        const UniformShape* shape = ShapeOf(type);
        GLint first = gl.GetUniformLocation(program->name, name.c_str());
        // Members of uniform blocks have no location and are not set this way.
        if (shape == nullptr || first < 0 || size < 1) continue;
        ProgramUniform u;
        u.glType = type;
        u.info.name = name;
        u.info.valueType = shape->valueType;
        u.info.components = shape->components;
        u.info.registersPerElement = shape->registers;
        u.info.elements = static_cast<uint32_t>(size);
        // Each element's location is asked for by name, as in "name[2]". Uploads send a whole
        // array from the first location, but reading back goes one element at a time and needs
        // them all.
        for (GLint e = 0; e < size; ++e) {
            GLint location =
                e == 0 ? first : gl.GetUniformLocation(program->name, (name + "[" + std::to_string(e) + "]").c_str());
            u.locations.push_back(location);
        }
        // Four values to a register whatever the type uses: an array of two 3x3 matrices takes 2 *
        // 3 * 4 = 24.
        size_t values = static_cast<size_t>(size) * shape->registers * 4;
        if (shape->valueType == SHADERVALUE_FLOAT)
            u.floats.assign(values, 0.0f);
        else
            u.ints.assign(values, 0);
        if (shape->valueType == SHADERVALUE_SAMPLER) {
            // Samplers take consecutive units in the order GL lists them. If nextUnit is 2, an
            // array of three gets units 2, 3 and 4, its info reports 2, and the next sampler
            // starts at 5. The units are uploaded here, while the program is in use, and the
            // setters refuse to change them.
            u.info.unit = static_cast<int32_t>(nextUnit);
            std::vector<GLint> units;
            for (GLint e = 0; e < size; ++e)
                units.push_back(static_cast<GLint>(nextUnit++));
            gl.Uniform1iv(first, size, units.data());
        }
        program->uniforms.push_back(std::move(u));
    }
    program->unitsUsed = nextUnit;
}

void GLDevice::ReleaseShaderProgram(DeviceShaderProgram* program) {
    if (program == nullptr) return;
    if (m_user == program) m_user = nullptr;
    // GL keeps a deleted program alive while it is in use, and its name may be handed out again
    // later. Switching to the fixed program, or to none, lets it be freed and keeps m_current from
    // holding a dead name.
    if (m_current == program->name) {
        m_current = m_program != nullptr ? m_program->name : 0;
        gl.UseProgram(m_current);
    }
    gl.DeleteProgram(program->name);
    delete program;
}

// Returns false past the last uniform, so a caller can list them by counting up from 0 until it
// fails.
bool GLDevice::GetShaderUniform(const DeviceShaderProgram* program, uint32_t index, ShaderUniformInfo* out) const {
    if (program == nullptr || out == nullptr || index >= program->uniforms.size()) return false;
    *out = program->uniforms[index].info;
    return true;
}

// Sends the whole uniform from the stored copy, even if only part of it changed. The program is
// put in use first and stays so afterwards. The uniform must not be a sampler, whose shape has no
// upload call.
void GLDevice::UploadUniform(DeviceShaderProgram* program, ProgramUniform& u) {
    UseProgram(program->name);
    const GLsizei elements = static_cast<GLsizei>(u.info.elements);
    const uint32_t comps = u.info.components, regs = u.info.registersPerElement;
    const size_t registers = static_cast<size_t>(u.info.elements) * regs;
    GLint location = u.locations[0];
    const UniformShape* shape = ShapeOf(u.glType);
    if (u.info.valueType == SHADERVALUE_FLOAT) {
        // Matrices are sent untransposed because each register already holds one column, the order
        // GL expects.
        const std::vector<float> packed = PackRegisters(u.floats, registers, comps);
        if (shape->floats != nullptr)
            (gl.*shape->floats)(location, elements, packed.data());
        else if (shape->matrices != nullptr)
            (gl.*shape->matrices)(location, elements, GL_FALSE, packed.data());
        return;
    }
    const std::vector<GLint> packed = PackRegisters(u.ints, registers, comps);
    (gl.*shape->ints)(location, elements, packed.data());
}

// The values have to hold four floats for each register passed, even for narrower types. A null
// argument, an index past the end or a sampler is ignored without a report.
void GLDevice::SetShaderUniformF(DeviceShaderProgram* program, uint32_t index, const float* values,
                                 uint32_t registers) {
    if (program == nullptr || values == nullptr || index >= program->uniforms.size()) return;
    ProgramUniform& u = program->uniforms[index];
    if (u.info.valueType == SHADERVALUE_SAMPLER) return;
    StoreValues(u, values, registers);
    UploadUniform(program, u);
}

// Follows the same rules with integer input; a float uniform takes the values converted to float.
void GLDevice::SetShaderUniformI(DeviceShaderProgram* program, uint32_t index, const int32_t* values,
                                 uint32_t registers) {
    if (program == nullptr || values == nullptr || index >= program->uniforms.size()) return;
    ProgramUniform& u = program->uniforms[index];
    if (u.info.valueType == SHADERVALUE_SAMPLER) return;
    StoreValues(u, values, registers);
    UploadUniform(program, u);
}

// Reads what GL holds, not the stored copy, and gets integers and bools converted to float.
// GetUniformfv names the program, so the one in use is not disturbed.
bool GLDevice::ReadShaderUniform(DeviceShaderProgram* program, uint32_t index, float* out, uint32_t count) {
    if (program == nullptr || out == nullptr || index >= program->uniforms.size()) return false;
    const ProgramUniform& u = program->uniforms[index];
    uint32_t per = static_cast<uint32_t>(u.info.components) * u.info.registersPerElement;
    uint32_t written = 0;
    for (GLint location : u.locations) {
        // Only whole elements are written, packed without padding: with room for 10 floats, an
        // array of three vec4 yields two elements, 8 floats, and still returns true.
        if (written + per > count) break;
        // An element without a location ends the read with false, though elements before it may
        // already be in out.
        if (location < 0) return false;
        gl.GetUniformfv(program->name, location, out + written);
        written += per;
    }
    return true;
}

}  // namespace gfx::opengl
