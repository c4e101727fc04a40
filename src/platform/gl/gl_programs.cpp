#include "platform/gl/gl_device.h"

#include <GL/glcorearb.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sdl/sdl_window_internal.h"
#include "platform/vertex_attributes.h"

// The entry points this device uses, loaded from the context.
#define GL_FUNCTIONS(X)                                            \
    X(PFNGLGETSTRINGPROC, GetString)                               \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                           \
    X(PFNGLGETERRORPROC, GetError)                                 \
    X(PFNGLVIEWPORTPROC, Viewport)                                 \
    X(PFNGLSCISSORPROC, Scissor)                                   \
    X(PFNGLCLEARCOLORPROC, ClearColor)                             \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                             \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                         \
    X(PFNGLCLEARPROC, Clear)                                       \
    X(PFNGLENABLEPROC, Enable)                                     \
    X(PFNGLDISABLEPROC, Disable)                                   \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                               \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                               \
    X(PFNGLDEPTHMASKPROC, DepthMask)                               \
    X(PFNGLCOLORMASKPROC, ColorMask)                               \
    X(PFNGLCULLFACEPROC, CullFace)                                 \
    X(PFNGLFRONTFACEPROC, FrontFace)                               \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                           \
    X(PFNGLSTENCILOPPROC, StencilOp)                               \
    X(PFNGLSTENCILMASKPROC, StencilMask)                           \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                           \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                   \
    X(PFNGLREADPIXELSPROC, ReadPixels)                             \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                             \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                       \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                             \
    X(PFNGLBUFFERDATAPROC, BufferData)                             \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                       \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                   \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)             \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                   \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)   \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)           \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                     \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                             \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)     \
    X(PFNGLCREATESHADERPROC, CreateShader)                         \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                         \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                       \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                           \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                 \
    X(PFNGLDELETESHADERPROC, DeleteShader)                         \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                       \
    X(PFNGLATTACHSHADERPROC, AttachShader)                         \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)             \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                           \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)               \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                       \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)             \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                               \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                               \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                               \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                             \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                             \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                             \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                 \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv)                             \
    X(PFNGLUNIFORM2IVPROC, Uniform2iv)                             \
    X(PFNGLUNIFORM3IVPROC, Uniform3iv)                             \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv)                             \
    X(PFNGLUNIFORMMATRIX2FVPROC, UniformMatrix2fv)                 \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                 \
    X(PFNGLUNIFORMMATRIX2X3FVPROC, UniformMatrix2x3fv)             \
    X(PFNGLUNIFORMMATRIX3X2FVPROC, UniformMatrix3x2fv)             \
    X(PFNGLUNIFORMMATRIX2X4FVPROC, UniformMatrix2x4fv)             \
    X(PFNGLUNIFORMMATRIX4X2FVPROC, UniformMatrix4x2fv)             \
    X(PFNGLUNIFORMMATRIX3X4FVPROC, UniformMatrix3x4fv)             \
    X(PFNGLUNIFORMMATRIX4X3FVPROC, UniformMatrix4x3fv)             \
    X(PFNGLGETACTIVEUNIFORMPROC, GetActiveUniform)                 \
    X(PFNGLGETUNIFORMFVPROC, GetUniformfv)                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                           \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                     \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                           \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                       \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                             \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                       \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                       \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                           \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                     \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                           \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                   \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)             \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)         \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)   \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)     \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                 \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)           \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                 \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)           \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                           \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                             \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                   \
    X(PFNGLFINISHPROC, Finish)                                     \
    X(PFNGLFLUSHPROC, Flush)                                       \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                             \
    X(PFNGLFENCESYNCPROC, FenceSync)                               \
    X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                     \
    X(PFNGLDELETESYNCPROC, DeleteSync)

namespace {

struct GLApi {
#define GL_DECLARE(type, name) type name = nullptr;
    GL_FUNCTIONS(GL_DECLARE)
#undef GL_DECLARE

    bool Load() {
        bool ok = true;
#define GL_LOAD(type, name)                                                  \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));        \
    if (name == nullptr) {                                                   \
        std::fprintf(stderr, "OpenGL entry point gl%s is missing\n", #name); \
        ok = false;                                                          \
    }
        GL_FUNCTIONS(GL_LOAD)
#undef GL_LOAD
        return ok;
    }
};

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

// The uniforms the programs keep, by slot.
enum FixedUniform {
    U_WORLD,
    U_WORLD_VIEW,
    U_WORLD_VIEW_PROJECTION,
    U_PIXEL,
    U_FOG_START,
    U_FOG_END,
    U_AMBIENT,
    U_LIGHT_COUNT,
    U_LIGHT_TYPE,
    U_LIGHT_DIFFUSE,
    U_LIGHT_POSITION,
    U_LIGHT_DIRECTION,
    U_LIGHT_RANGE,
    U_LIGHT_ATTENUATION,
    U_TEXTURE,
    U_ALPHA_REF,
    U_FOG_COLOUR,
    U_EYE_FOG,
    U_COUNT
};
const char* const kUniformNames[U_COUNT] = {"u_world",        "u_worldView",        "u_worldViewProjection",
                                            "u_pixel",        "u_fogStart",         "u_fogEnd",
                                            "u_ambient",      "u_lightCount",       "u_lightType",
                                            "u_lightDiffuse", "u_lightPosition",    "u_lightDirection",
                                            "u_lightRange",   "u_lightAttenuation", "u_texture",
                                            "u_alphaRef",     "u_fogColour",        "u_eyeFog"};

// The switches a program variant is made for, in the order of kSwitchNames.
enum ProgramSwitch {
    SW_LIGHTING,
    SW_FOG_MODE,
    SW_RANGE_FOG,
    SW_HAS_TEXTURE,
    SW_FLAT,
    SW_COLOUR_OP,
    SW_COLOUR_ARG1,
    SW_COLOUR_ARG2,
    SW_ALPHA_OP,
    SW_ALPHA_ARG1,
    SW_ALPHA_ARG2,
    SW_ALPHA_TEST,
    SW_ALPHA_FUNC,
    SW_FOG,
    SW_AFFINE,
    SW_COUNT
};
const char* const kSwitchNames[SW_COUNT] = {"u_lighting",  "u_fogMode",   "u_rangeFog",      "u_hasTexture",
                                            "u_flat",      "u_colourOp",  "u_colourArg1",    "u_colourArg2",
                                            "u_alphaOp",   "u_alphaArg1", "u_alphaArg2",     "u_alphaTest",
                                            "u_alphaFunc", "u_fog",       "tl_Interpolation"};
using ProgramKey = std::array<uint32_t, SW_COUNT>;

struct FixedProgram {
    GLuint name = 0;
    GLint locations[U_COUNT] = {};
    // The versions of the matrices and of the other uniforms it holds.
    uint64_t matrixVersion = 0;
    uint64_t uniformVersion = 0;
};

}  // namespace

// One storage of a persistently mapped buffer, and the epoch of its last use.
struct MappedStorage {
    GLuint name = 0;
    uint8_t* data = nullptr;
    uint64_t usedIn = 0;
};

struct gfx::DeviceVertexBuffer {
    GLuint name = 0;
    uint32_t size = 0;
    // Where a lock writes when the buffer is not mapped: copied in at unlock.
    std::vector<uint8_t> shadow;
    // Dynamic buffers with persistent mapping: locks write straight into the
    // current storage; a discarding lock moves to a storage that no queued
    // draw reads any more, so that nothing is copied and nothing waits.
    std::vector<MappedStorage> storages;
    size_t current = 0;
    uint32_t fvf = 0;
    bool locked = false;
    uint32_t lockOffset = 0;
    uint32_t lockBytes = 0;
    uint32_t lockFlags = 0;
};

struct gfx::DeviceTexture {
    GLuint name = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t usage = 0;
};

struct gfx::DeviceSurface {
    GLuint renderbuffer = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct gfx::DeviceVertexDeclaration {
    std::vector<gfx::VertexElement> elements;
    uint32_t stride = 0;
};

namespace {

struct ProgramUniform {
    gfx::ShaderUniformInfo info;
    GLenum glType = 0;
    // One location per array element.
    std::vector<GLint> locations;
    // elements x registers x 4 values of the uniform's base type.
    std::vector<float> floats;
    std::vector<int32_t> ints;
};

}  // namespace

struct gfx::DeviceShaderProgram {
    GLuint name = 0;
    GLint pixelLocation = -1;
    uint32_t unitsUsed = 0;
    std::vector<ProgramUniform> uniforms;
};

namespace {

using namespace gfx;

GLenum CompareOf(uint32_t f) {
    switch (f) {
        case CMP_NEVER:
            return GL_NEVER;
        case CMP_LESS:
            return GL_LESS;
        case CMP_EQUAL:
            return GL_EQUAL;
        case CMP_LESSEQUAL:
            return GL_LEQUAL;
        case CMP_GREATER:
            return GL_GREATER;
        case CMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case CMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

GLenum BlendOf(uint32_t f) {
    switch (f) {
        case BLEND_ZERO:
            return GL_ZERO;
        case BLEND_ONE:
            return GL_ONE;
        case BLEND_SRCCOLOR:
        case BLEND_SRCCOLOR2:
            return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR:
        case BLEND_INVSRCCOLOR2:
            return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA:
        case BLEND_BOTHSRCALPHA:
            return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA:
        case BLEND_BOTHINVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case BLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        case BLEND_BLENDFACTOR:
            return GL_CONSTANT_COLOR;
        case BLEND_INVBLENDFACTOR:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum StencilOpOf(uint32_t op) {
    switch (op) {
        case STENCILOP_ZERO:
            return GL_ZERO;
        case STENCILOP_REPLACE:
            return GL_REPLACE;
        case STENCILOP_INCRSAT:
            return GL_INCR;
        case STENCILOP_DECRSAT:
            return GL_DECR;
        case STENCILOP_INVERT:
            return GL_INVERT;
        case STENCILOP_INCR:
            return GL_INCR_WRAP;
        case STENCILOP_DECR:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

GLenum ModeOf(PrimitiveType type) {
    switch (type) {
        case PRIM_POINTLIST:
            return GL_POINTS;
        case PRIM_LINELIST:
            return GL_LINES;
        case PRIM_LINESTRIP:
            return GL_LINE_STRIP;
        case PRIM_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case PRIM_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

void Multiply(float* out, const float* a, const float* b) {
    float r[16];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = sum;
        }
    }
    std::memcpy(out, r, sizeof(r));
}

void ColourToFloats(uint32_t argb, float* out) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

constexpr uint32_t kSequenceLength = 65535;
// Quads per draw through the quad pattern: their vertices fit 16-bit indices.
constexpr uint32_t kQuadRun = 16384;
// Mesa's software rasteriser starts its threads on drawing only once it is
// flushed, and every flush ends its scene: all of its threads then meet twice
// before the next one starts, and on a busy machine, with more threads than
// free cores, the last of them keeps the others idle. So drawing is flushed
// early, every so many vertices, only while those threads have nothing else to
// do; while earlier frames keep them busy, a frame is flushed once, when it is
// presented (a 10,000-sprite frame took a quarter less time, a 50,000 one a
// third to a half less).
constexpr uint32_t kFlushVertices = 24576;
// Frames whose drawing may still be under way when another is presented.
constexpr int kFramesInFlight = 2;

// The attachments of a framebuffer object: the colour textures of the four
// slots (0: none; in slot 0, the back buffer's colour) and the depth-stencil
// renderbuffer (0: none).
struct FramebufferKey {
    GLuint colour[4];
    GLuint depth;
    bool operator==(const FramebufferKey& other) const {
        return std::memcmp(this, &other, sizeof(FramebufferKey)) == 0;
    }
};
struct FramebufferKeyHash {
    size_t operator()(const FramebufferKey& key) const {
        size_t h = key.depth;
        for (GLuint name : key.colour)
            h = h * 1000003u ^ name;
        return h;
    }
};
// Framebuffer objects kept for combinations of targets; past this many, the
// ones not in use are deleted and made again when wanted.
constexpr size_t kFramebuffersKept = 64;

struct AttributeBinding {
    int location;
    GLint size;
    GLenum type;
    GLboolean normalised;
    uint32_t offset;
};

class GLDevice final : public RenderDevice {
public:
    GLDevice(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~GLDevice() override;

    bool Init(const PresentParameters& parameters);

    const char* Name() const override { return "opengl"; }
    void GetCaps(DeviceCaps* caps) const override { *caps = m_caps; }
    DeviceStatus TestCooperativeLevel() override { return DEVICE_OK; }
    bool Reset(const PresentParameters& parameters) override;
    void GetPresentParameters(PresentParameters* parameters) const override { *parameters = m_present; }
    void BeginScene() override {}
    void EndScene() override {}
    bool Present() override;
    void Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
    void SetRenderState(RenderState state, uint32_t value) override;
    void SetSamplerState(uint32_t stage, SamplerState state, uint32_t value) override;
    void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    void SetTransform(TransformKind kind, const float matrix[16]) override;
    void SetViewport(const Viewport& viewport) override;
    void GetViewport(Viewport* viewport) const override { *viewport = m_viewport; }
    void SetLight(uint32_t index, const Light& light) override;
    void LightEnable(uint32_t index, bool on) override;
    void SetOpaqueWhiteVertices(bool on) override { m_opaqueWhiteVertices = on; }
    void SetMaterial(const Material& material) override;
    DeviceVertexBuffer* CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool) override;
    void ReleaseVertexBuffer(DeviceVertexBuffer* buffer) override;
    void* LockVertexBuffer(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags) override;
    bool UnlockVertexBuffer(DeviceVertexBuffer* buffer) override;
    bool UnlockVertexBufferWritten(DeviceVertexBuffer* buffer, uint32_t bytes) override;
    DeviceVertexDeclaration* CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                                     uint32_t stride) override;
    void ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration) override {
        if (m_layout.declaration == declaration) m_layoutValid = false;
        delete declaration;
    }
    void SetFVF(uint32_t fvf) override;
    void SetVertexDeclaration(DeviceVertexDeclaration* declaration) override;
    void SetStreamSource(uint32_t stream, DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    void DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) override;
    DeviceTexture* CreateTexture(int32_t width, int32_t height, uint32_t usage, TextureFormat format) override;
    void ReleaseTexture(DeviceTexture* texture) override;
    bool UpdateTexture(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels,
                       int32_t pitch) override;
    void SetTexture(uint32_t stage, DeviceTexture* texture) override;
    bool SetRenderTarget(uint32_t slot, DeviceTexture* texture) override;
    DeviceTexture* GetRenderTarget(uint32_t slot) const override { return slot < 4 ? m_targets[slot] : nullptr; }
    DeviceSurface* CreateDepthStencilSurface(int32_t width, int32_t height) override;
    void ReleaseSurface(DeviceSurface* surface) override;
    DeviceSurface* GetBackBufferDepthStencil() override { return &m_backDepth; }
    void SetDepthStencilSurface(DeviceSurface* surface) override;
    DeviceSurface* GetDepthStencilSurface() const override { return m_depth; }
    bool ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
    DeviceShaderProgram* CreateShaderProgram(const char* vertexText, const char* pixelText,
                                             ShaderBuildResult* result) override;
    void ReleaseShaderProgram(DeviceShaderProgram* program) override;
    uint32_t ShaderUniformCount(const DeviceShaderProgram* program) const override {
        return program != nullptr ? static_cast<uint32_t>(program->uniforms.size()) : 0;
    }
    bool GetShaderUniform(const DeviceShaderProgram* program, uint32_t index, ShaderUniformInfo* out) const override;
    void SetShaderProgram(DeviceShaderProgram* program) override { m_user = program; }
    void SetShaderUniformF(DeviceShaderProgram* program, uint32_t index, const float* values,
                           uint32_t registers) override;
    void SetShaderUniformI(DeviceShaderProgram* program, uint32_t index, const int32_t* values,
                           uint32_t registers) override;
    bool ReadShaderUniform(DeviceShaderProgram* program, uint32_t index, float* out, uint32_t count) override;

private:
    void UseProgram(GLuint program) {
        if (program == m_current) return;
        gl.UseProgram(program);
        m_current = program;
    }
    GLuint CompileText(GLenum kind, const std::string& text, std::string* log);
    void EnumerateUniforms(DeviceShaderProgram* program);
    void UploadUniform(DeviceShaderProgram* program, ProgramUniform& u);
    bool MakeBackBuffer(int32_t width, int32_t height);
    // Whether the window's framebuffer can hold the back buffer at this size.
    bool WindowCanHoldBackBuffer() const;
    // Moves the back buffer from the window into the framebuffer object for
    // good (until the next reset), keeping its pixels.
    void LeaveWindow();
    // Waits until no more than kFramesInFlight - 1 presented frames are still being drawn.
    void LimitFramesInFlight();
    // Flushes the drawing so far when everything flushed before it is drawn.
    void FlushWhenIdle();
    // The epoch whose draws the next fence covers; an epoch is complete once
    // its fence has signalled.
    void PollFences();
    void WaitForEpoch(uint64_t epoch);
    bool AddStorage(DeviceVertexBuffer* buffer);
    uint8_t* MappedLock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t flags);
    // The variant for the switches, made on first use; null when it fails to build.
    FixedProgram* Program(const ProgramKey& key);
    ProgramKey CurrentKey() const;
    void UploadUniforms(FixedProgram& program);
    void BindTarget();
    // The framebuffer object for the current targets and depth-stencil
    // surface, made on first use.
    GLuint FramebufferForTargets();
    // Deletes the framebuffer objects that attach a texture or renderbuffer
    // about to be deleted (GL names are used again).
    void ForgetFramebuffers(GLuint texture, GLuint renderbuffer);
    // The first row of a span of rows of the bound target as GL counts it:
    // the window's rows run bottom to top.
    int32_t WindowRow(int32_t y, int32_t height) const {
        return m_windowBound ? m_present.backBufferHeight - y - height : y;
    }
    void TargetSize(int32_t* width, int32_t* height) const;
    // The depth, blend, cull, fill and stencil states, the viewport and the
    // matrices; then the program: the fixed variant for the current states
    // with its uniforms brought up to date, or the game's shader. False when
    // no program can draw.
    bool ApplyStates(bool fixed);
    void ApplyFixedStates();
    // The bytes from one vertex to the next of the current layout.
    uint32_t LayoutStride() const;
    // Points the attributes at the buffer from base on, unless they point there already.
    void ApplyLayout(GLuint buffer, uintptr_t base);
    void Draw(PrimitiveType type, GLuint buffer, uintptr_t base, uint32_t first, uint32_t primitives);
    void DrawSequence(uint32_t first, uint32_t count);
    void DrawQuads(uint32_t first, uint32_t quads);
    // Forgets errors left by earlier calls, so that the next check sees only its own.
    void ClearErrors() {
        for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
        }
    }

    GLApi gl;
    SDL_Window* m_window;
    SDL_GLContext m_context;
    DeviceCaps m_caps{};
    PresentParameters m_present{};
    Viewport m_viewport{};
    GLuint m_vao = 0;
    std::map<ProgramKey, FixedProgram> m_programs;
    FixedProgram* m_program = nullptr;
    ProgramKey m_programKey{};
    GLuint m_stream = 0;
    // The indices 0, 1, 2, ... that triangle lists are drawn with.
    GLuint m_sequence = 0;
    // The indices 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, ... that quad lists are drawn with.
    GLuint m_quads = 0;
    // Vertices drawn since the last flush.
    uint32_t m_unflushed = 0;
    // Covers the drawing flushed early in the frame being built, if any.
    GLsync m_earlyFence = nullptr;
    GLuint m_samplers[SHADER_TEXTURE_STAGES] = {};
    // Each combination of targets has a framebuffer object of its own, made
    // once and afterwards only bound: attaching other textures to a bound
    // framebuffer changes it, and every change of the framebuffer drawn into
    // makes Mesa's software rasteriser finish all the drawing queued so far,
    // its threads meeting twice. Binding an object whose attachments are
    // those already drawn into changes nothing.
    std::unordered_map<FramebufferKey, GLuint, FramebufferKeyHash> m_framebuffers;
    // The back buffer's colour and depth-stencil, for present and for the
    // targets that are the back buffer's own.
    GLuint m_backFbo = 0;
    // The framebuffer object of the current targets while m_targetDirty is false.
    GLuint m_boundFbo = 0;
    GLuint m_backColour = 0;
    // Mesa's software rasteriser finishes every queued draw before anything
    // reads back, copies or samples a colour buffer it draws into, so a back
    // buffer kept in a framebuffer object stalls each present until the
    // whole frame is rasterised. There the back buffer is the window's own
    // framebuffer instead, drawn with the clip origin at the upper left:
    // the same pixels, rows and fill rules as the framebuffer object, and
    // present is a swap that leaves the frame to rasterise while the next one
    // is built. Anything the window cannot stand in for (another size, more
    // targets beside it, another depth buffer, a game shader that may read
    // its pixel position) moves it back into the framebuffer object.
    bool m_windowBackAllowed = false;
    bool m_windowBack = false;
    // The framebuffer bound for drawing is the window's.
    bool m_windowBound = false;
    PFNGLCLIPCONTROLPROC m_clipControl = nullptr;
    // A fence after each presented frame, oldest first, with the epoch it ends.
    GLsync m_frameFences[kFramesInFlight] = {};
    uint64_t m_fenceEpochs[kFramesInFlight] = {};
    uint64_t m_epoch = 1;
    uint64_t m_completedEpoch = 0;
    PFNGLBUFFERSTORAGEPROC m_bufferStorage = nullptr;
    PFNGLMAPBUFFERRANGEPROC m_mapBufferRange = nullptr;
    DeviceSurface m_backDepth;
    DeviceTexture* m_targets[4] = {};
    DeviceSurface* m_depth = nullptr;
    bool m_targetDirty = true;
    DeviceTexture* m_textures[SHADER_TEXTURE_STAGES] = {};
    DeviceShaderProgram* m_user = nullptr;
    GLuint m_current = 0;

    // Render states as Direct3D holds them.
    uint32_t m_rs[256] = {};
    uint32_t m_ambient = 0;
    // The material's ambient reflectance: none until a material is set.
    float m_materialAmbient[4] = {};
    uint32_t m_stage[8] = {};
    // Set around a draw whose vertex colours are all opaque white.
    bool m_opaqueWhiteVertices = false;
    bool m_statesDirty = true;
    float m_world[16], m_view[16], m_projection[16];
    bool m_matricesDirty = true;
    float m_worldView[16], m_worldViewProjection[16];
    // Whether the product above gives every vertex a w of 1.
    bool m_affine = true;
    // Bumped when the matrices or the other uniforms change; a program
    // whose copy is older gets them before it draws.
    uint64_t m_matrixVersion = 1;
    uint64_t m_uniformVersion = 1;
    Light m_lights[8] = {};
    bool m_lightOn[8] = {};

    uint32_t m_fvf = 0;
    DeviceVertexDeclaration* m_declaration = nullptr;
    DeviceVertexBuffer* m_streamBuffer = nullptr;
    uint32_t m_streamOffset = 0;
    uint32_t m_streamStride = 0;
    // What the vertex array's attributes were last pointed at: a run of
    // draws from one buffer with one layout sets them once.
    struct LayoutKey {
        GLuint buffer;
        uintptr_t base;
        uint32_t stride;
        uint32_t fvf;
        const DeviceVertexDeclaration* declaration;
        bool operator==(const LayoutKey& other) const {
            return buffer == other.buffer && base == other.base && stride == other.stride && fvf == other.fvf &&
                   declaration == other.declaration;
        }
    };
    LayoutKey m_layout{};
    bool m_layoutValid = false;
};

GLDevice::~GLDevice() {
    if (m_context != nullptr) {
        SDL_GL_MakeCurrent(m_window, m_context);
        if (gl.DeleteProgram != nullptr) {
            for (auto& [key, program] : m_programs)
                gl.DeleteProgram(program.name);
            gl.DeleteBuffers(1, &m_stream);
            gl.DeleteBuffers(1, &m_sequence);
            gl.DeleteBuffers(1, &m_quads);
            gl.DeleteVertexArrays(1, &m_vao);
            gl.DeleteSamplers(SHADER_TEXTURE_STAGES, m_samplers);
            for (const auto& [key, framebuffer] : m_framebuffers)
                gl.DeleteFramebuffers(1, &framebuffer);
            gl.DeleteFramebuffers(1, &m_backFbo);
            gl.DeleteRenderbuffers(1, &m_backColour);
            for (GLsync& fence : m_frameFences) {
                if (fence != nullptr) gl.DeleteSync(fence);
            }
            if (m_earlyFence != nullptr) gl.DeleteSync(m_earlyFence);
            gl.DeleteRenderbuffers(1, &m_backDepth.renderbuffer);
        }
        SDL_GL_DeleteContext(m_context);
    }
}

bool GLDevice::Init(const PresentParameters& parameters) {
    if (!gl.Load()) return false;
    const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    std::snprintf(m_caps.description, sizeof(m_caps.description), "%s", renderer != nullptr ? renderer : "");
    GLint value = 0;
    gl.GetIntegerv(GL_MAX_DRAW_BUFFERS, &value);
    m_caps.maxSimultaneousRTs = static_cast<uint32_t>(value < 4 ? value : 4);
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    m_caps.maxTextureWidth = m_caps.maxTextureHeight = static_cast<uint32_t>(value);
    m_caps.rasterCaps = RASTERCAPS_FOGTABLE | RASTERCAPS_FOGVERTEX;
    m_caps.vertexShaderVersion = 0x0300;
    m_caps.pixelShaderVersion = 0x0300;

    gl.GenVertexArrays(1, &m_vao);
    gl.BindVertexArray(m_vao);
    gl.GenBuffers(1, &m_stream);
    {
        std::vector<uint16_t> sequence(kSequenceLength);
        for (uint32_t i = 0; i < kSequenceLength; ++i)
            sequence[i] = static_cast<uint16_t>(i);
        gl.GenBuffers(1, &m_sequence);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_sequence);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kSequenceLength * sizeof(uint16_t)),
                      sequence.data(), GL_STATIC_DRAW);
        std::vector<uint16_t> quads(kQuadRun * 6);
        for (uint32_t q = 0; q < kQuadRun; ++q) {
            static constexpr uint16_t kCorners[6] = {0, 1, 2, 2, 3, 0};
            for (uint32_t k = 0; k < 6; ++k)
                quads[q * 6 + k] = static_cast<uint16_t>(q * 4 + kCorners[k]);
        }
        gl.GenBuffers(1, &m_quads);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quads);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof(uint16_t)), quads.data(),
                      GL_STATIC_DRAW);
    }
    gl.GenSamplers(SHADER_TEXTURE_STAGES, m_samplers);
    for (uint32_t i = 0; i < SHADER_TEXTURE_STAGES; ++i)
        gl.BindSampler(static_cast<GLuint>(i), m_samplers[i]);
    gl.GenFramebuffers(1, &m_backFbo);
    if (SDL_GL_ExtensionSupported("GL_ARB_buffer_storage") == SDL_TRUE) {
        m_bufferStorage = reinterpret_cast<PFNGLBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glBufferStorage"));
        m_mapBufferRange = reinterpret_cast<PFNGLMAPBUFFERRANGEPROC>(SDL_GL_GetProcAddress("glMapBufferRange"));
        if (m_bufferStorage == nullptr || m_mapBufferRange == nullptr) m_bufferStorage = nullptr;
    }
    if (renderer != nullptr && std::strstr(renderer, "llvmpipe") != nullptr &&
        SDL_GL_ExtensionSupported("GL_ARB_clip_control") == SDL_TRUE) {
        m_clipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
        const auto attachment = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
            SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
        GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
        ClearErrors();
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (attachment != nullptr) {
            attachment(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
            attachment(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &green);
            attachment(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, &blue);
            attachment(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
            attachment(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
            attachment(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
        }
        const bool ok = attachment != nullptr && gl.GetError() == GL_NO_ERROR;
        m_windowBackAllowed = m_clipControl != nullptr && ok && red == 8 && green == 8 && blue == 8 && alpha == 8 &&
                              depth == 24 && stencil == 8;
    }
    ClearErrors();
    gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // Direct3D's defaults.
    m_rs[RS_ZENABLE] = 1;
    m_rs[RS_FILLMODE] = FILL_SOLID;
    m_rs[RS_SHADEMODE] = SHADE_GOURAUD;
    m_rs[RS_ZWRITEENABLE] = 1;
    m_rs[RS_SRCBLEND] = BLEND_ONE;
    m_rs[RS_DESTBLEND] = BLEND_ZERO;
    m_rs[RS_CULLMODE] = CULL_CCW;
    m_rs[RS_ZFUNC] = CMP_LESSEQUAL;
    m_rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    m_rs[RS_FOGEND] = 0x3F800000u;
    m_rs[RS_STENCILFAIL] = m_rs[RS_STENCILZFAIL] = m_rs[RS_STENCILPASS] = STENCILOP_KEEP;
    m_rs[RS_STENCILFUNC] = CMP_ALWAYS;
    m_rs[RS_STENCILMASK] = m_rs[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    m_rs[RS_COLORWRITEENABLE] = 15;
    m_stage[TSS_COLOROP] = TOP_MODULATE;
    m_stage[TSS_COLORARG1] = TA_TEXTURE;
    m_stage[TSS_COLORARG2] = TA_CURRENT;
    m_stage[TSS_ALPHAOP] = TOP_SELECTARG1;
    m_stage[TSS_ALPHAARG1] = TA_TEXTURE;
    m_stage[TSS_ALPHAARG2] = TA_CURRENT;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m_world, kIdentity, sizeof(m_world));
    std::memcpy(m_view, kIdentity, sizeof(m_view));
    std::memcpy(m_projection, kIdentity, sizeof(m_projection));
    for (uint32_t i = 0; i < SHADER_TEXTURE_STAGES; ++i) {
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // The variant of Direct3D's default states must build, or nothing can draw.
    m_programKey = CurrentKey();
    m_program = Program(m_programKey);
    if (m_program == nullptr) return false;
    UseProgram(m_program->name);
    return Reset(parameters);
}

FixedProgram* GLDevice::Program(const ProgramKey& key) {
    auto found = m_programs.find(key);
    if (found != m_programs.end()) return found->second.name != 0 ? &found->second : nullptr;
    FixedProgram& program = m_programs[key];
    std::string defines = "#version 330 core\n";
    for (int i = 0; i < SW_COUNT; ++i) {
        const bool flag = i == SW_LIGHTING || i == SW_RANGE_FOG || i == SW_HAS_TEXTURE || i == SW_FLAT ||
                          i == SW_ALPHA_TEST || i == SW_FOG;
        std::string value = flag ? (key[i] != 0 ? "true" : "false") : std::to_string(key[i]);
        // The affine switch is read as the interpolation qualifier itself.
        if (i == SW_AFFINE) value = key[i] != 0 ? "noperspective" : "smooth";
        defines += "#define " + std::string(kSwitchNames[i]) + " " + value + "\n";
    }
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
    if (vs == 0 || fs == 0) {
        if (vs != 0) gl.DeleteShader(vs);
        if (fs != 0) gl.DeleteShader(fs);
        return nullptr;
    }
    GLuint name = gl.CreateProgram();
    gl.AttachShader(name, vs);
    gl.AttachShader(name, fs);
    for (const VertexAttribute& a : kVertexAttributes)
        gl.BindAttribLocation(name, a.location, a.name);
    gl.LinkProgram(name);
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
    program.name = name;
    for (int i = 0; i < U_COUNT; ++i)
        program.locations[i] = gl.GetUniformLocation(name, kUniformNames[i]);
    gl.UseProgram(name);
    gl.Uniform1i(program.locations[U_TEXTURE], 0);
    gl.UseProgram(m_current);
    return &program;
}

ProgramKey GLDevice::CurrentKey() const {
    const bool fog = m_rs[RS_FOGENABLE] != 0;
    uint32_t fogMode = 0;
    if (fog && m_rs[RS_FOGTABLEMODE] == FOG_LINEAR)
        fogMode = 1;
    else if (fog && m_rs[RS_FOGVERTEXMODE] == FOG_LINEAR)
        fogMode = 2;
    const bool alphaTest = m_rs[RS_ALPHATESTENABLE] != 0;
    ProgramKey key{};
    key[SW_LIGHTING] = m_rs[RS_LIGHTING] != 0 ? 1u : 0u;
    key[SW_FOG_MODE] = fogMode;
    key[SW_RANGE_FOG] = fogMode == 2 && m_rs[RS_RANGEFOGENABLE] != 0 ? 1u : 0u;
    key[SW_HAS_TEXTURE] = m_textures[0] != nullptr ? 1u : 0u;
    key[SW_FLAT] = m_rs[RS_SHADEMODE] == SHADE_FLAT ? 1u : 0u;
    key[SW_COLOUR_OP] = m_stage[TSS_COLOROP];
    key[SW_COLOUR_ARG1] = m_stage[TSS_COLORARG1];
    key[SW_COLOUR_ARG2] = m_stage[TSS_COLORARG2];
    key[SW_ALPHA_OP] = m_stage[TSS_ALPHAOP];
    key[SW_ALPHA_ARG1] = m_stage[TSS_ALPHAARG1];
    key[SW_ALPHA_ARG2] = m_stage[TSS_ALPHAARG2];
    key[SW_ALPHA_TEST] = alphaTest ? 1u : 0u;
    key[SW_ALPHA_FUNC] = alphaTest ? m_rs[RS_ALPHAFUNC] : 0u;
    key[SW_FOG] = fogMode != 0 ? 1u : 0u;
    key[SW_AFFINE] = m_affine ? 1u : 0u;
    // Unlit, every argument but the texture reads the vertex colour here:
    // modulating by opaque white selects the other argument, and the pixels
    // skip interpolating the colour and the product.
    if (m_opaqueWhiteVertices && key[SW_LIGHTING] == 0) {
        auto dropWhite = [&key](int op, int arg1, int arg2) {
            if (key[op] != TOP_MODULATE) return;
            if (key[arg1] != TA_TEXTURE)
                key[op] = TOP_SELECTARG2;
            else if (key[arg2] != TA_TEXTURE)
                key[op] = TOP_SELECTARG1;
        };
        dropWhite(SW_COLOUR_OP, SW_COLOUR_ARG1, SW_COLOUR_ARG2);
        dropWhite(SW_ALPHA_OP, SW_ALPHA_ARG1, SW_ALPHA_ARG2);
    }
    return key;
}

bool GLDevice::MakeBackBuffer(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    ClearErrors();
    if (m_backColour == 0) gl.GenRenderbuffers(1, &m_backColour);
    if (m_backDepth.renderbuffer == 0) gl.GenRenderbuffers(1, &m_backDepth.renderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_backColour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_backDepth.renderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    m_backDepth.width = width;
    m_backDepth.height = height;
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_backFbo);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_backColour);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_backDepth.renderbuffer);
    m_targetDirty = true;
    return gl.GetError() == GL_NO_ERROR;
}

bool GLDevice::Reset(const PresentParameters& parameters) {
    SDL_GL_MakeCurrent(m_window, m_context);
    if (!MakeBackBuffer(parameters.backBufferWidth, parameters.backBufferHeight)) return false;
    m_present = parameters;
    m_windowBack = WindowCanHoldBackBuffer();
    SDL_GL_SetSwapInterval(parameters.vsync ? 1 : 0);
    for (DeviceTexture*& t : m_targets)
        t = nullptr;
    m_depth = &m_backDepth;
    m_targetDirty = true;
    m_statesDirty = true;
    m_matricesDirty = true;
    m_viewport = {0, 0, parameters.backBufferWidth, parameters.backBufferHeight, 0.0f, 1.0f};
    return true;
}

void GLDevice::TargetSize(int32_t* width, int32_t* height) const {
    if (m_targets[0] != nullptr) {
        *width = m_targets[0]->width;
        *height = m_targets[0]->height;
    } else {
        *width = m_present.backBufferWidth;
        *height = m_present.backBufferHeight;
    }
}

bool GLDevice::WindowCanHoldBackBuffer() const {
    if (!m_windowBackAllowed) return false;
    int32_t dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    return dw == m_present.backBufferWidth && dh == m_present.backBufferHeight;
}

void GLDevice::LeaveWindow() {
    if (!m_windowBack) return;
    m_windowBack = false;
    const int32_t w = m_present.backBufferWidth, h = m_present.backBufferHeight;
    ClearErrors();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_backFbo);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadBuffer(GL_BACK);
    gl.Disable(GL_SCISSOR_TEST);
    // Rows run bottom to top in the window, top to bottom in the back buffer.
    gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    if (gl.GetError() != GL_NO_ERROR) std::fprintf(stderr, "The back buffer lost pixels leaving the window\n");
    m_targetDirty = true;
    BindTarget();
}

void GLDevice::BindTarget() {
    if (m_windowBack && m_targets[0] == nullptr &&
        (m_targets[1] != nullptr || m_targets[2] != nullptr || m_targets[3] != nullptr || m_depth != &m_backDepth))
        LeaveWindow();
    const bool window = m_windowBack && m_targets[0] == nullptr;
    if (window != m_windowBound) {
        m_clipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        m_windowBound = window;
        // The viewport's rows count from the other end.
        m_statesDirty = true;
    }
    if (window) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    if (m_targetDirty) {
        m_boundFbo = FramebufferForTargets();
        m_targetDirty = false;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_boundFbo);
}

GLuint GLDevice::FramebufferForTargets() {
    FramebufferKey key{};
    for (int i = 0; i < 4; ++i)
        key.colour[i] = m_targets[i] != nullptr ? m_targets[i]->name : 0;
    key.depth = m_depth != nullptr ? m_depth->renderbuffer : 0;
    if (key.colour[0] == 0 && key.colour[1] == 0 && key.colour[2] == 0 && key.colour[3] == 0 &&
        key.depth == m_backDepth.renderbuffer)
        return m_backFbo;
    auto found = m_framebuffers.find(key);
    if (found != m_framebuffers.end()) return found->second;
    if (m_framebuffers.size() >= kFramebuffersKept) {
        for (const auto& [unused, framebuffer] : m_framebuffers)
            gl.DeleteFramebuffers(1, &framebuffer);
        m_framebuffers.clear();
    }
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLenum buffers[4];
    for (int i = 0; i < 4; ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        if (key.colour[i] != 0) {
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, key.colour[i], 0);
            buffers[i] = attachment;
        } else if (i == 0) {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_backColour);
            buffers[i] = attachment;
        } else {
            buffers[i] = GL_NONE;
        }
    }
    if (key.depth != 0)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, key.depth);
    gl.DrawBuffers(4, buffers);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    m_framebuffers.emplace(key, framebuffer);
    return framebuffer;
}

void GLDevice::ForgetFramebuffers(GLuint texture, GLuint renderbuffer) {
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
        const FramebufferKey& key = it->first;
        const bool attached = (texture != 0 && std::find(std::begin(key.colour), std::end(key.colour), texture) !=
                                                   std::end(key.colour)) ||
                              (renderbuffer != 0 && key.depth == renderbuffer);
        if (!attached) {
            ++it;
            continue;
        }
        if (m_boundFbo == it->second) m_targetDirty = true;
        gl.DeleteFramebuffers(1, &it->second);
        it = m_framebuffers.erase(it);
    }
}

bool GLDevice::Present() {
    if (m_windowBack && !WindowCanHoldBackBuffer()) LeaveWindow();
    if (m_windowBack) {
        ClearErrors();
        SDL_GL_SwapWindow(m_window);
        LimitFramesInFlight();
        return gl.GetError() == GL_NO_ERROR;
    }
    int32_t dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_backFbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    ClearErrors();
    int32_t w = m_present.backBufferWidth, h = m_present.backBufferHeight;
    // Rows run top to bottom in the back buffer, bottom to top in the window.
    gl.BlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(m_window);
    BindTarget();
    const bool ok = gl.GetError() == GL_NO_ERROR;
    LimitFramesInFlight();
    return ok;
}

void GLDevice::LimitFramesInFlight() {
    GLsync& oldest = m_frameFences[0];
    if (oldest != nullptr) {
        // A second at most: a frame that takes longer is not waited for.
        gl.ClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
        gl.DeleteSync(oldest);
    }
    if (oldest != nullptr && m_fenceEpochs[0] > m_completedEpoch) m_completedEpoch = m_fenceEpochs[0];
    for (int i = 0; i + 1 < kFramesInFlight; ++i) {
        m_frameFences[i] = m_frameFences[i + 1];
        m_fenceEpochs[i] = m_fenceEpochs[i + 1];
    }
    m_frameFences[kFramesInFlight - 1] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_fenceEpochs[kFramesInFlight - 1] = m_epoch++;
    if (m_earlyFence != nullptr) {
        gl.DeleteSync(m_earlyFence);
        m_earlyFence = nullptr;
    }
    m_unflushed = 0;
}

void GLDevice::PollFences() {
    for (int i = 0; i < kFramesInFlight; ++i) {
        if (m_frameFences[i] == nullptr || m_fenceEpochs[i] <= m_completedEpoch) continue;
        const GLenum state = gl.ClientWaitSync(m_frameFences[i], 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
        m_completedEpoch = m_fenceEpochs[i];
    }
}

void GLDevice::WaitForEpoch(uint64_t epoch) {
    if (epoch <= m_completedEpoch) return;
    for (int i = 0; i < kFramesInFlight; ++i) {
        if (m_frameFences[i] != nullptr && m_fenceEpochs[i] >= epoch) {
            gl.ClientWaitSync(m_frameFences[i], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
            m_completedEpoch = m_fenceEpochs[i];
            return;
        }
    }
    // Not fenced yet: everything queued so far is waited for, and later draws
    // start a new epoch.
    gl.Finish();
    m_completedEpoch = m_epoch++;
}

void GLDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    BindTarget();
    GLbitfield bits = 0;
    if ((flags & CLEAR_TARGET) != 0) {
        float c[4];
        ColourToFloats(colour, c);
        gl.ClearColor(c[0], c[1], c[2], c[3]);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & CLEAR_ZBUFFER) != 0) {
        gl.ClearDepth(static_cast<double>(z));
        gl.DepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & CLEAR_STENCIL) != 0) {
        gl.ClearStencil(static_cast<GLint>(stencil));
        gl.StencilMask(0xFF);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear covers the viewport only.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(m_viewport.x, WindowRow(m_viewport.y, m_viewport.height), m_viewport.width, m_viewport.height);
    gl.Clear(bits);
    gl.Disable(GL_SCISSOR_TEST);
    m_statesDirty = true;
}

void GLDevice::SetRenderState(RenderState state, uint32_t value) {
    if (state == RS_AMBIENT) {
        m_ambient = value;
    } else if (state < 256) {
        m_rs[state] = value;
    }
    m_statesDirty = true;
}

void GLDevice::SetSamplerState(uint32_t stage, SamplerState state, uint32_t value) {
    if (stage >= SHADER_TEXTURE_STAGES) return;
    GLuint s = m_samplers[stage];
    switch (state) {
        case SAMP_MAGFILTER:
            gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, value == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            break;
        case SAMP_MINFILTER:
            gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, value == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            break;
        case SAMP_ADDRESSU:
            gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, value == TADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            break;
        case SAMP_ADDRESSV:
            gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, value == TADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            break;
    }
}

void GLDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
    // The stand-in pipeline has stage 0 only.
    if (stage != 0 || state >= 8) return;
    m_stage[state] = value;
    m_statesDirty = true;
}

void GLDevice::SetTransform(TransformKind kind, const float matrix[16]) {
    float* target = kind == TS_VIEW ? m_view : kind == TS_PROJECTION ? m_projection : m_world;
    std::memcpy(target, matrix, 16 * sizeof(float));
    m_matricesDirty = true;
}

void GLDevice::SetViewport(const Viewport& viewport) {
    m_viewport = viewport;
    m_statesDirty = true;
}

void GLDevice::SetLight(uint32_t index, const Light& light) {
    if (index >= 8) return;
    m_lights[index] = light;
    m_statesDirty = true;
}

void GLDevice::LightEnable(uint32_t index, bool on) {
    if (index >= 8) return;
    m_lightOn[index] = on;
    m_statesDirty = true;
}

void GLDevice::SetMaterial(const Material& material) {
    std::memcpy(m_materialAmbient, material.ambient, sizeof(m_materialAmbient));
    m_statesDirty = true;
}

// Mapped storages of one buffer at most: past them a discarding lock waits.
constexpr uint64_t kMappedBytesLimit = 64u << 20;
constexpr size_t kMappedStoragesLeast = 4;

bool GLDevice::AddStorage(DeviceVertexBuffer* buffer) {
    MappedStorage storage;
    ClearErrors();
    gl.GenBuffers(1, &storage.name);
    gl.BindBuffer(GL_ARRAY_BUFFER, storage.name);
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    m_bufferStorage(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(buffer->size), nullptr, access);
    if (gl.GetError() == GL_NO_ERROR)
        storage.data = static_cast<uint8_t*>(m_mapBufferRange(GL_ARRAY_BUFFER, 0, buffer->size, access));
    if (storage.data == nullptr || gl.GetError() != GL_NO_ERROR) {
        gl.DeleteBuffers(1, &storage.name);
        return false;
    }
    buffer->storages.push_back(storage);
    return true;
}

uint8_t* GLDevice::MappedLock(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t flags) {
    std::vector<MappedStorage>& storages = buffer->storages;
    if ((flags & LOCK_DISCARD) != 0 && storages[buffer->current].usedIn > m_completedEpoch) {
        const auto findFree = [&storages, this] {
            size_t i = 0;
            while (i < storages.size() && storages[i].usedIn > m_completedEpoch)
                ++i;
            return i;
        };
        // The fences are asked only when what presents have waited for frees nothing.
        size_t pick = findFree();
        if (pick == storages.size()) {
            PollFences();
            pick = findFree();
        }
        if (pick == storages.size()) {
            const bool room = storages.size() < kMappedStoragesLeast ||
                              (storages.size() + 1) * static_cast<uint64_t>(buffer->size) <= kMappedBytesLimit;
            if (!room || !AddStorage(buffer)) {
                // The storage that was drawn from longest ago is waited for.
                pick = 0;
                for (size_t i = 1; i < storages.size(); ++i) {
                    if (storages[i].usedIn < storages[pick].usedIn) pick = i;
                }
                WaitForEpoch(storages[pick].usedIn);
            }
        }
        buffer->current = pick;
    } else if ((flags & (LOCK_DISCARD | LOCK_NOOVERWRITE)) == 0) {
        // A plain lock keeps the contents: queued draws must finish reading them.
        WaitForEpoch(storages[buffer->current].usedIn);
    }
    MappedStorage& storage = storages[buffer->current];
    storage.usedIn = m_epoch;
    buffer->name = storage.name;
    return storage.data + offset;
}

DeviceVertexBuffer* GLDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool) {
    if (bytes == 0) return nullptr;
    auto* b = new DeviceVertexBuffer();
    b->size = bytes;
    b->fvf = fvf;
    if ((usage & USAGE_DYNAMIC) != 0 && m_bufferStorage != nullptr && AddStorage(b)) {
        b->name = b->storages[0].name;
        return b;
    }
    ClearErrors();
    b->shadow.resize(bytes);
    gl.GenBuffers(1, &b->name);
    gl.BindBuffer(GL_ARRAY_BUFFER, b->name);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr,
                  (usage & USAGE_DYNAMIC) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteBuffers(1, &b->name);
        delete b;
        return nullptr;
    }
    return b;
}

void GLDevice::ReleaseVertexBuffer(DeviceVertexBuffer* buffer) {
    if (buffer == nullptr) return;
    if (m_streamBuffer == buffer) m_streamBuffer = nullptr;
    // Deleting a buffer detaches it from the attributes, and its name may come back.
    m_layoutValid = false;
    if (buffer->storages.empty()) {
        gl.DeleteBuffers(1, &buffer->name);
    } else {
        for (MappedStorage& storage : buffer->storages)
            gl.DeleteBuffers(1, &storage.name);
    }
    delete buffer;
}

void* GLDevice::LockVertexBuffer(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags) {
    if (buffer == nullptr || buffer->locked || offset > buffer->size) return nullptr;
    if (bytes == 0) bytes = buffer->size - offset;
    if (static_cast<size_t>(offset) + bytes > buffer->size) return nullptr;
    buffer->locked = true;
    buffer->lockOffset = offset;
    buffer->lockBytes = bytes;
    buffer->lockFlags = flags;
    if (!buffer->storages.empty()) return MappedLock(buffer, offset, flags);
    return buffer->shadow.data() + offset;
}

bool GLDevice::UnlockVertexBuffer(DeviceVertexBuffer* buffer) {
    return UnlockVertexBufferWritten(buffer, buffer != nullptr ? buffer->lockBytes : 0);
}

bool GLDevice::UnlockVertexBufferWritten(DeviceVertexBuffer* buffer, uint32_t bytes) {
    if (buffer == nullptr || !buffer->locked) return false;
    buffer->locked = false;
    if (!buffer->storages.empty()) return true;
    if (bytes > buffer->lockBytes) bytes = buffer->lockBytes;
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer->name);
    // A discarding lock of the whole buffer orphans its storage, so that the
    // copy never waits for draws still reading the old contents.
    if ((buffer->lockFlags & LOCK_DISCARD) != 0 && buffer->lockOffset == 0 &&
        buffer->lockBytes == buffer->shadow.size()) {
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(buffer->shadow.size()), nullptr, GL_STREAM_DRAW);
    }
    if (bytes > 0)
        gl.BufferSubData(GL_ARRAY_BUFFER, buffer->lockOffset, bytes, buffer->shadow.data() + buffer->lockOffset);
    return true;
}

DeviceVertexDeclaration* GLDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                                           uint32_t stride) {
    if (elements == nullptr && count > 0) return nullptr;
    auto* d = new DeviceVertexDeclaration();
    d->elements.assign(elements, elements + count);
    d->stride = stride;
    return d;
}

void GLDevice::SetFVF(uint32_t fvf) {
    m_fvf = fvf;
    if (fvf != 0) m_declaration = nullptr;
}

void GLDevice::SetVertexDeclaration(DeviceVertexDeclaration* declaration) {
    m_declaration = declaration;
    if (declaration != nullptr) m_fvf = 0;
}

void GLDevice::SetStreamSource(uint32_t stream, DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream != 0) return;
    m_streamBuffer = buffer;
    m_streamOffset = offset;
    m_streamStride = stride;
}

uint32_t GLDevice::LayoutStride() const {
    if (m_declaration != nullptr) return m_declaration->stride;
    return m_streamStride != 0 ? m_streamStride : FVFVertexSize(m_fvf);
}

void GLDevice::ApplyLayout(GLuint buffer, uintptr_t base) {
    const uint32_t stride = LayoutStride();
    const LayoutKey key{buffer, base, stride, m_fvf, m_declaration};
    if (m_layoutValid && key == m_layout) return;
    m_layout = key;
    m_layoutValid = true;
    AttributeBinding bindings[VERTEX_ATTRIBUTE_COUNT];
    int bound = 0;
    const auto bind = [&bindings, &bound](const AttributeBinding& b) {
        if (bound < VERTEX_ATTRIBUTE_COUNT) bindings[bound++] = b;
    };
    if (m_declaration != nullptr) {
        for (const VertexElement& e : m_declaration->elements) {
            int location = VertexAttributeLocation(e.usage, e.usageIndex);
            if (location < 0) continue;
            switch (e.type) {
                case DECLTYPE_FLOAT1:
                    bind({location, 1, GL_FLOAT, GL_FALSE, e.offset});
                    break;
                case DECLTYPE_FLOAT2:
                    bind({location, 2, GL_FLOAT, GL_FALSE, e.offset});
                    break;
                case DECLTYPE_FLOAT3:
                    bind({location, 3, GL_FLOAT, GL_FALSE, e.offset});
                    break;
                case DECLTYPE_FLOAT4:
                    bind({location, 4, GL_FLOAT, GL_FALSE, e.offset});
                    break;
                case DECLTYPE_D3DCOLOR:
                    bind({location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.offset});
                    break;
                case DECLTYPE_UBYTE4:
                    bind({location, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.offset});
                    break;
                default:
                    break;
            }
        }
    } else {
        uint32_t offset = 0;
        if ((m_fvf & FVF_XYZ) != 0) {
            bind({0, 3, GL_FLOAT, GL_FALSE, offset});
            offset += 12;
        }
        if ((m_fvf & FVF_XYZRHW) != 0) {
            bind({0, 3, GL_FLOAT, GL_FALSE, offset});
            offset += 16;
        }
        if ((m_fvf & FVF_NORMAL) != 0) {
            bind({2, 3, GL_FLOAT, GL_FALSE, offset});
            offset += 12;
        }
        if ((m_fvf & FVF_DIFFUSE) != 0) {
            bind({1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset});
            offset += 4;
        }
        if ((m_fvf & FVF_TEX1) != 0) bind({3, 2, GL_FLOAT, GL_FALSE, offset});
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    bool used[VERTEX_ATTRIBUTE_COUNT] = {};
    for (int i = 0; i < bound; ++i) {
        const AttributeBinding& b = bindings[i];
        used[b.location] = true;
        gl.EnableVertexAttribArray(static_cast<GLuint>(b.location));
        gl.VertexAttribPointer(static_cast<GLuint>(b.location), b.size, b.type, b.normalised,
                               static_cast<GLsizei>(stride), reinterpret_cast<const void*>(base + b.offset));
    }
    for (int i = 0; i < VERTEX_ATTRIBUTE_COUNT; ++i) {
        if (used[i]) continue;
        gl.DisableVertexAttribArray(static_cast<GLuint>(i));
        // A missing colour is white, as in the fixed pipeline.
        if (i == 1)
            gl.VertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        else
            gl.VertexAttrib4f(static_cast<GLuint>(i), 0.0f, 0.0f, 0.0f, 1.0f);
    }
}

bool GLDevice::ApplyStates(bool fixed) {
    // A game shader reads its pixel position with rows as its target keeps them.
    if (!fixed && m_targets[0] == nullptr) LeaveWindow();
    BindTarget();
    if (m_matricesDirty) {
        // Row-major matrices of row vectors read as column-major ones of
        // column vectors: the same product.
        Multiply(m_worldView, m_world, m_view);
        Multiply(m_worldViewProjection, m_worldView, m_projection);
        // w = x m[3] + y m[7] + z m[11] + m[15] for every vertex.
        const float* m = m_worldViewProjection;
        m_affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
        ++m_matrixVersion;
        m_matricesDirty = false;
    }
    if (m_statesDirty) {
        m_statesDirty = false;
        ++m_uniformVersion;
        ApplyFixedStates();
    }
    if (!fixed) {
        UseProgram(m_user->name);
        return true;
    }
    const ProgramKey key = CurrentKey();
    if (m_program == nullptr || key != m_programKey) {
        FixedProgram* program = Program(key);
        if (program == nullptr) return false;
        m_programKey = key;
        m_program = program;
    }
    UseProgram(m_program->name);
    UploadUniforms(*m_program);
    return true;
}

void GLDevice::UploadUniforms(FixedProgram& program) {
    const GLint* u = program.locations;
    const bool matricesChanged = program.matrixVersion != m_matrixVersion;
    if (matricesChanged) {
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
        gl.Uniform2f(u[U_PIXEL], m_viewport.width > 0 ? 1.0f / static_cast<float>(m_viewport.width) : 0.0f,
                     m_viewport.height > 0 ? 1.0f / static_cast<float>(m_viewport.height) : 0.0f);
        gl.Uniform1f(u[U_ALPHA_REF], static_cast<float>(m_rs[RS_ALPHAREF] & 0xFF));
        float fogStart, fogEnd;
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
    float ambient[4];
    ColourToFloats(m_ambient, ambient);
    for (int k = 0; k < 4; ++k)
        ambient[k] *= m_materialAmbient[k];
    gl.Uniform4fv(u[U_AMBIENT], 1, ambient);
    const float* v = m_view;
    auto toView = [v](const float* in, float w, float* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = in[0] * v[c] + in[1] * v[4 + c] + in[2] * v[8 + c] + w * v[12 + c];
    };
    int count = 0;
    GLint types[8];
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
    if (count > 0) {
        gl.Uniform1iv(u[U_LIGHT_TYPE], count, types);
        gl.Uniform4fv(u[U_LIGHT_DIFFUSE], count, diffuse);
        gl.Uniform3fv(u[U_LIGHT_POSITION], count, position);
        gl.Uniform3fv(u[U_LIGHT_DIRECTION], count, direction);
        gl.Uniform1fv(u[U_LIGHT_RANGE], count, range);
        gl.Uniform3fv(u[U_LIGHT_ATTENUATION], count, attenuation);
    }
}

void GLDevice::ApplyFixedStates() {
    gl.Viewport(m_viewport.x, WindowRow(m_viewport.y, m_viewport.height), m_viewport.width, m_viewport.height);
    if (m_rs[RS_ZENABLE] != 0) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(CompareOf(m_rs[RS_ZFUNC]));
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
    gl.DepthMask(m_rs[RS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
    uint32_t mask = m_rs[RS_COLORWRITEENABLE];
    gl.ColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    if (m_rs[RS_ALPHABLENDENABLE] != 0) {
        gl.Enable(GL_BLEND);
        uint32_t src = m_rs[RS_SRCBLEND], dst = m_rs[RS_DESTBLEND];
        if (src == BLEND_BOTHSRCALPHA) dst = BLEND_INVSRCALPHA;
        if (src == BLEND_BOTHINVSRCALPHA) dst = BLEND_SRCALPHA;
        gl.BlendFunc(BlendOf(src), BlendOf(dst));
    } else {
        gl.Disable(GL_BLEND);
    }
    // Clockwise in the window's y-down space is counter-clockwise to GL.
    switch (m_rs[RS_CULLMODE]) {
        case CULL_CW:
            gl.Enable(GL_CULL_FACE);
            gl.FrontFace(GL_CCW);
            gl.CullFace(GL_FRONT);
            break;
        case CULL_CCW:
            gl.Enable(GL_CULL_FACE);
            gl.FrontFace(GL_CCW);
            gl.CullFace(GL_BACK);
            break;
        default:
            gl.Disable(GL_CULL_FACE);
            break;
    }
    gl.PolygonMode(GL_FRONT_AND_BACK, m_rs[RS_FILLMODE] == FILL_POINT       ? GL_POINT
                                      : m_rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                                                            : GL_FILL);
    if (m_rs[RS_STENCILENABLE] != 0) {
        gl.Enable(GL_STENCIL_TEST);
        gl.StencilFunc(CompareOf(m_rs[RS_STENCILFUNC]), static_cast<GLint>(m_rs[RS_STENCILREF]), m_rs[RS_STENCILMASK]);
        gl.StencilOp(StencilOpOf(m_rs[RS_STENCILFAIL]), StencilOpOf(m_rs[RS_STENCILZFAIL]),
                     StencilOpOf(m_rs[RS_STENCILPASS]));
        gl.StencilMask(m_rs[RS_STENCILWRITEMASK]);
    } else {
        gl.Disable(GL_STENCIL_TEST);
    }
}

void GLDevice::Draw(PrimitiveType type, GLuint buffer, uintptr_t base, uint32_t first, uint32_t primitives) {
    const bool fixed = m_user == nullptr;
    if (primitives == 0 || !ApplyStates(fixed)) return;
    // A start on a whole vertex is drawn as vertices further on from the
    // buffer's start, so that draws from one buffer keep one layout.
    const uint32_t stride = LayoutStride();
    if (stride != 0 && base % stride == 0) {
        first += static_cast<uint32_t>(base / stride);
        base = 0;
    }
    ApplyLayout(buffer, base);
    if (fixed) {
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, m_textures[0] != nullptr ? m_textures[0]->name : 0);
    } else {
        for (uint32_t unit = 0; unit < m_user->unitsUsed && unit < SHADER_TEXTURE_STAGES; ++unit) {
            gl.ActiveTexture(GL_TEXTURE0 + unit);
            gl.BindTexture(GL_TEXTURE_2D, m_textures[unit] != nullptr ? m_textures[unit]->name : 0);
        }
        gl.ActiveTexture(GL_TEXTURE0);
        if (m_user->pixelLocation >= 0)
            gl.Uniform2f(m_user->pixelLocation,
                         m_viewport.width > 0 ? 1.0f / static_cast<float>(m_viewport.width) : 0.0f,
                         m_viewport.height > 0 ? 1.0f / static_cast<float>(m_viewport.height) : 0.0f);
    }
    const GLenum mode = ModeOf(type);
    const uint32_t count = VertexCountFor(type, primitives);
    // Counted as the triangles' corners, so that a quad weighs its six.
    m_unflushed += type == PRIM_QUADLIST ? primitives * 6 : count;
    // Triangle lists go through the sequence, vertices and order unchanged:
    // Mesa's software rasteriser clips an array draw that has one triangle
    // across the window's edge in runs of thousands of vertices, marking every
    // vertex of the run again after each few hundred clipped triangles, and
    // clips an indexed draw in runs of a few hundred. With sprites at the
    // edges that marking was half of the frame's main-thread time.
    if (type == PRIM_QUADLIST) {
        DrawQuads(first, primitives);
    } else if (mode != GL_TRIANGLES) {
        gl.DrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
    } else {
        DrawSequence(first, count);
    }
    if (m_unflushed >= kFlushVertices) {
        FlushWhenIdle();
        m_unflushed = 0;
    }
}

void GLDevice::FlushWhenIdle() {
    GLsync last = m_earlyFence != nullptr ? m_earlyFence : m_frameFences[kFramesInFlight - 1];
    if (last != nullptr) {
        const GLenum state = gl.ClientWaitSync(last, 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
    }
    if (m_earlyFence != nullptr) gl.DeleteSync(m_earlyFence);
    m_earlyFence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.Flush();
}

void GLDevice::DrawSequence(uint32_t first, uint32_t count) {
    // Bound at each draw: the element binding belongs to the vertex array,
    // which indexed drawing of its own would rebind.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_sequence);
    for (uint32_t done = 0; done < count; done += kSequenceLength) {
        const uint32_t n = count - done < kSequenceLength ? count - done : kSequenceLength;
        gl.DrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(n), GL_UNSIGNED_SHORT, nullptr,
                                  static_cast<GLint>(first + done));
    }
}

void GLDevice::DrawQuads(uint32_t first, uint32_t quads) {
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quads);
    for (uint32_t done = 0; done < quads; done += kQuadRun) {
        const uint32_t n = quads - done < kQuadRun ? quads - done : kQuadRun;
        gl.DrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, nullptr,
                                  static_cast<GLint>(first + done * 4));
    }
}

void GLDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (m_streamBuffer == nullptr) return;
    Draw(type, m_streamBuffer->name, m_streamOffset, startVertex, primitiveCount);
}

void GLDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) {
    if (data == nullptr || primitiveCount == 0) return;
    size_t bytes = static_cast<size_t>(VertexCountFor(type, primitiveCount)) * stride;
    gl.BindBuffer(GL_ARRAY_BUFFER, m_stream);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
    uint32_t savedStride = m_streamStride;
    m_streamStride = stride;
    Draw(type, m_stream, 0, 0, primitiveCount);
    m_streamStride = savedStride;
}

DeviceTexture* GLDevice::CreateTexture(int32_t width, int32_t height, uint32_t usage, TextureFormat) {
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > m_caps.maxTextureWidth ||
        static_cast<uint32_t>(height) > m_caps.maxTextureHeight)
        return nullptr;
    ClearErrors();
    auto* t = new DeviceTexture();
    t->width = width;
    t->height = height;
    t->usage = usage;
    gl.GenTextures(1, &t->name);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, t->name);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &t->name);
        delete t;
        return nullptr;
    }
    return t;
}

void GLDevice::ReleaseTexture(DeviceTexture* texture) {
    if (texture == nullptr) return;
    for (DeviceTexture*& t : m_textures) {
        if (t == texture) t = nullptr;
    }
    for (DeviceTexture*& t : m_targets) {
        if (t == texture) {
            t = nullptr;
            m_targetDirty = true;
        }
    }
    if ((texture->usage & TEXUSAGE_RENDERTARGET) != 0) ForgetFramebuffers(texture->name, 0);
    gl.DeleteTextures(1, &texture->name);
    delete texture;
}

bool GLDevice::UpdateTexture(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                             const void* pixels, int32_t pitch) {
    if (texture == nullptr || pixels == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > texture->width || y + height > texture->height || pitch < width * 4 || pitch % 4 != 0)
        return false;
    ClearErrors();
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture->name);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return gl.GetError() == GL_NO_ERROR;
}

void GLDevice::SetTexture(uint32_t stage, DeviceTexture* texture) {
    if (stage < SHADER_TEXTURE_STAGES) m_textures[stage] = texture;
}

bool GLDevice::SetRenderTarget(uint32_t slot, DeviceTexture* texture) {
    if (slot >= 4 || (texture != nullptr && (texture->usage & TEXUSAGE_RENDERTARGET) == 0)) return false;
    m_targets[slot] = texture;
    m_targetDirty = true;
    if (slot == 0) {
        int32_t w, h;
        TargetSize(&w, &h);
        m_viewport = {0, 0, w, h, 0.0f, 1.0f};
        m_statesDirty = true;
    }
    return true;
}

DeviceSurface* GLDevice::CreateDepthStencilSurface(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* s = new DeviceSurface();
    s->width = width;
    s->height = height;
    gl.GenRenderbuffers(1, &s->renderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    return s;
}

void GLDevice::ReleaseSurface(DeviceSurface* surface) {
    if (surface == nullptr || surface == &m_backDepth) return;
    if (m_depth == surface) {
        m_depth = nullptr;
        m_targetDirty = true;
    }
    ForgetFramebuffers(0, surface->renderbuffer);
    gl.DeleteRenderbuffers(1, &surface->renderbuffer);
    delete surface;
}

void GLDevice::SetDepthStencilSurface(DeviceSurface* surface) {
    m_depth = surface;
    m_targetDirty = true;
}

bool GLDevice::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    int32_t tw, th;
    TargetSize(&tw, &th);
    if (out == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > tw || y + height > th)
        return false;
    BindTarget();
    ClearErrors();
    if (m_windowBound) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(x, WindowRow(y, height), width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
        // The window's rows come bottom first.
        const size_t row = static_cast<size_t>(width);
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(out + static_cast<size_t>(top) * row, out + static_cast<size_t>(top + 1) * row,
                             out + static_cast<size_t>(bottom) * row);
        return gl.GetError() == GL_NO_ERROR;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_boundFbo);
    // Rows are stored top to bottom, so the read needs no flip.
    gl.ReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
    return gl.GetError() == GL_NO_ERROR;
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

struct UniformShape {
    GLenum type;
    uint8_t valueType;
    uint8_t components;
    uint8_t registers;
};

const UniformShape kUniformShapes[] = {
    {GL_FLOAT, SHADERVALUE_FLOAT, 1, 1},
    {GL_FLOAT_VEC2, SHADERVALUE_FLOAT, 2, 1},
    {GL_FLOAT_VEC3, SHADERVALUE_FLOAT, 3, 1},
    {GL_FLOAT_VEC4, SHADERVALUE_FLOAT, 4, 1},
    {GL_INT, SHADERVALUE_INT, 1, 1},
    {GL_INT_VEC2, SHADERVALUE_INT, 2, 1},
    {GL_INT_VEC3, SHADERVALUE_INT, 3, 1},
    {GL_INT_VEC4, SHADERVALUE_INT, 4, 1},
    {GL_BOOL, SHADERVALUE_BOOL, 1, 1},
    {GL_BOOL_VEC2, SHADERVALUE_BOOL, 2, 1},
    {GL_BOOL_VEC3, SHADERVALUE_BOOL, 3, 1},
    {GL_BOOL_VEC4, SHADERVALUE_BOOL, 4, 1},
    // Matrices: columns are registers, rows are components.
    {GL_FLOAT_MAT2, SHADERVALUE_FLOAT, 2, 2},
    {GL_FLOAT_MAT3, SHADERVALUE_FLOAT, 3, 3},
    {GL_FLOAT_MAT4, SHADERVALUE_FLOAT, 4, 4},
    {GL_FLOAT_MAT2x3, SHADERVALUE_FLOAT, 3, 2},
    {GL_FLOAT_MAT2x4, SHADERVALUE_FLOAT, 4, 2},
    {GL_FLOAT_MAT3x2, SHADERVALUE_FLOAT, 2, 3},
    {GL_FLOAT_MAT3x4, SHADERVALUE_FLOAT, 4, 3},
    {GL_FLOAT_MAT4x2, SHADERVALUE_FLOAT, 2, 4},
    {GL_FLOAT_MAT4x3, SHADERVALUE_FLOAT, 3, 4},
    {GL_SAMPLER_1D, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_2D, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_3D, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_CUBE, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_2D_SHADOW, SHADERVALUE_SAMPLER, 1, 1},
    {GL_SAMPLER_2D_ARRAY, SHADERVALUE_SAMPLER, 1, 1},
};

const UniformShape* ShapeOf(GLenum type) {
    for (const UniformShape& shape : kUniformShapes) {
        if (shape.type == type) return &shape;
    }
    return nullptr;
}

}  // namespace

GLuint GLDevice::CompileText(GLenum kind, const std::string& text, std::string* log) {
    GLuint shader = gl.CreateShader(kind);
    const char* source = text.c_str();
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0, length = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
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

DeviceShaderProgram* GLDevice::CreateShaderProgram(const char* vertexText, const char* pixelText,
                                                   ShaderBuildResult* result) {
    ShaderBuildResult local;
    ShaderBuildResult& r = result != nullptr ? *result : local;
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
    EnumerateUniforms(program);
    r.ok = true;
    return program;
}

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
        for (GLint e = 0; e < size; ++e) {
            GLint location =
                e == 0 ? first : gl.GetUniformLocation(program->name, (name + "[" + std::to_string(e) + "]").c_str());
            u.locations.push_back(location);
        }
        size_t values = static_cast<size_t>(size) * shape->registers * 4;
        if (shape->valueType == SHADERVALUE_FLOAT)
            u.floats.assign(values, 0.0f);
        else
            u.ints.assign(values, 0);
        if (shape->valueType == SHADERVALUE_SAMPLER) {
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
    if (m_current == program->name) {
        m_current = m_program != nullptr ? m_program->name : 0;
        gl.UseProgram(m_current);
    }
    gl.DeleteProgram(program->name);
    delete program;
}

bool GLDevice::GetShaderUniform(const DeviceShaderProgram* program, uint32_t index, ShaderUniformInfo* out) const {
    if (program == nullptr || out == nullptr || index >= program->uniforms.size()) return false;
    *out = program->uniforms[index].info;
    return true;
}

void GLDevice::UploadUniform(DeviceShaderProgram* program, ProgramUniform& u) {
    UseProgram(program->name);
    const GLsizei elements = static_cast<GLsizei>(u.info.elements);
    const uint32_t comps = u.info.components, regs = u.info.registersPerElement;
    const size_t registers = static_cast<size_t>(u.info.elements) * regs;
    GLint location = u.locations[0];
    if (u.info.valueType == SHADERVALUE_FLOAT) {
        std::vector<float> packed(registers * comps);
        for (size_t r = 0; r < registers; ++r)
            for (uint32_t c = 0; c < comps; ++c)
                packed[r * comps + c] = u.floats[r * 4 + c];
        const float* p = packed.data();
        switch (u.glType) {
            case GL_FLOAT:
                gl.Uniform1fv(location, elements, p);
                break;
            case GL_FLOAT_VEC2:
                gl.Uniform2fv(location, elements, p);
                break;
            case GL_FLOAT_VEC3:
                gl.Uniform3fv(location, elements, p);
                break;
            case GL_FLOAT_VEC4:
                gl.Uniform4fv(location, elements, p);
                break;
            case GL_FLOAT_MAT2:
                gl.UniformMatrix2fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT3:
                gl.UniformMatrix3fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT4:
                gl.UniformMatrix4fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT2x3:
                gl.UniformMatrix2x3fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT2x4:
                gl.UniformMatrix2x4fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT3x2:
                gl.UniformMatrix3x2fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT3x4:
                gl.UniformMatrix3x4fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT4x2:
                gl.UniformMatrix4x2fv(location, elements, GL_FALSE, p);
                break;
            case GL_FLOAT_MAT4x3:
                gl.UniformMatrix4x3fv(location, elements, GL_FALSE, p);
                break;
            default:
                break;
        }
        return;
    }
    std::vector<GLint> packed(registers * comps);
    for (size_t r = 0; r < registers; ++r)
        for (uint32_t c = 0; c < comps; ++c)
            packed[r * comps + c] = u.ints[r * 4 + c];
    switch (comps) {
        case 1:
            gl.Uniform1iv(location, elements, packed.data());
            break;
        case 2:
            gl.Uniform2iv(location, elements, packed.data());
            break;
        case 3:
            gl.Uniform3iv(location, elements, packed.data());
            break;
        default:
            gl.Uniform4iv(location, elements, packed.data());
            break;
    }
}

void GLDevice::SetShaderUniformF(DeviceShaderProgram* program, uint32_t index, const float* values,
                                 uint32_t registers) {
    if (program == nullptr || values == nullptr || index >= program->uniforms.size()) return;
    ProgramUniform& u = program->uniforms[index];
    if (u.info.valueType == SHADERVALUE_SAMPLER) return;
    size_t n = std::min<size_t>(registers, static_cast<size_t>(u.info.elements) * u.info.registersPerElement) * 4;
    for (size_t i = 0; i < n; ++i) {
        if (u.info.valueType == SHADERVALUE_FLOAT)
            u.floats[i] = values[i];
        else if (u.info.valueType == SHADERVALUE_BOOL)
            u.ints[i] = values[i] != 0.0f ? 1 : 0;
        else
            u.ints[i] = static_cast<int32_t>(std::trunc(values[i]));
    }
    UploadUniform(program, u);
}

void GLDevice::SetShaderUniformI(DeviceShaderProgram* program, uint32_t index, const int32_t* values,
                                 uint32_t registers) {
    if (program == nullptr || values == nullptr || index >= program->uniforms.size()) return;
    ProgramUniform& u = program->uniforms[index];
    if (u.info.valueType == SHADERVALUE_SAMPLER) return;
    size_t n = std::min<size_t>(registers, static_cast<size_t>(u.info.elements) * u.info.registersPerElement) * 4;
    for (size_t i = 0; i < n; ++i) {
        if (u.info.valueType == SHADERVALUE_FLOAT)
            u.floats[i] = static_cast<float>(values[i]);
        else if (u.info.valueType == SHADERVALUE_BOOL)
            u.ints[i] = values[i] != 0 ? 1 : 0;
        else
            u.ints[i] = values[i];
    }
    UploadUniform(program, u);
}

bool GLDevice::ReadShaderUniform(DeviceShaderProgram* program, uint32_t index, float* out, uint32_t count) {
    if (program == nullptr || out == nullptr || index >= program->uniforms.size()) return false;
    const ProgramUniform& u = program->uniforms[index];
    uint32_t per = static_cast<uint32_t>(u.info.components) * u.info.registersPerElement;
    uint32_t written = 0;
    for (GLint location : u.locations) {
        if (written + per > count) break;
        if (location < 0) return false;
        gl.GetUniformfv(program->name, location, out + written);
        written += per;
    }
    return true;
}

}  // namespace

namespace {

// The OpenGL driver's libraries stay loaded once a context has been made:
// SDL would unload them with the last window, and a later window of the
// same process (the restart loop) loads them again. Staying also keeps them
// known to the leak checker, whose report the driver's own start-up
// allocations would otherwise fill.
bool IsDriverLibrary(const char* path) {
    static const char* const kNames[] = {"mesa",   "gallium", "_dri",       "LLVM",  "libEGL",
                                         "libGLX", "glapi",   "GLdispatch", "libGL."};
    for (const char* name : kNames) {
        if (std::strstr(path, name) != nullptr) return true;
    }
    return false;
}

int PinDriverLibrary(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' && IsDriverLibrary(info->dlpi_name))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

// What the leak checker leaves aside: blocks the OpenGL driver allocates
// for itself and keeps until the process ends.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa\nleak:libGLX_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libglapi\n"
           "leak:libGLdispatch\nleak:libEGL.so\nleak:libGL.so\nleak:libdbus-1\nleak:libX11\n";
}

gfx::RenderDevice* GL_CreateDevice(PlatformWindow* window, const gfx::PresentParameters& parameters) {
    if (window == nullptr || window->window == nullptr) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(window->window);
    if (context == nullptr) {
        std::fprintf(stderr, "No OpenGL 3.3 core context: %s\n", SDL_GetError());
        return nullptr;
    }
    static bool pinned = false;
    if (!pinned) {
        dl_iterate_phdr(PinDriverLibrary, nullptr);
        pinned = true;
    }
    auto* device = new GLDevice(window->window, context);
    if (!device->Init(parameters)) {
        delete device;
        return nullptr;
    }
    return device;
}
