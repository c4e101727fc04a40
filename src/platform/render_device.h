// The drawing device the engine talks to: a small interface shaped like the
// Direct3D 9 device the engine was written against (render states, sampler
// states, stage-0 colour and alpha operations, vertex formats, streaming
// vertex buffers, textures as render targets, depth-stencil, read-back,
// present), so that the engine's state and batching logic works unchanged.
//
// Two implementations: the OpenGL 3.3 core device in an SDL2 window
// (platform/gl) and a recording device that logs every call (for tests).
// Values use the Direct3D numbering throughout (states, blend factors,
// comparison functions, primitive types, transform kinds), so the engine
// code, the device and the tests share one vocabulary.
//
// Conventions every implementation keeps:
// - Pixels land where Direct3D 9 puts them: pixel centres at integer window
//   coordinates, clip z from 0 to 1, window y growing downwards.
// - Colours are Direct3D ARGB words (0xAARRGGBB); a pixel in memory is the
//   word little-endian (bytes B, G, R, A). Pixel rows are top to bottom, for
//   the back buffer and for render-target textures alike.
// - Matrices are 16 floats, row by row, used with row vectors.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Enumerations (Direct3D values) ----

namespace gfx {

enum PrimitiveType : int32_t {
    PRIM_POINTLIST = 1,
    PRIM_LINELIST = 2,
    PRIM_LINESTRIP = 3,
    PRIM_TRIANGLELIST = 4,
    PRIM_TRIANGLESTRIP = 5,
    PRIM_TRIANGLEFAN = 6,
    // Not a Direct3D type: four vertices A, B, C, D per quad, drawn as the
    // triangles A, B, C and C, D, A through a fixed index pattern, so that a
    // quad sends four vertices instead of six.
    PRIM_QUADLIST = 7,
};

// Render states the engine sets.
enum RenderState : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,  // float bits
    RS_FOGEND = 37,    // float bits
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_AMBIENT = 139,
    RS_LIGHTING = 137,
    RS_FOGVERTEXMODE = 140,
    RS_COLORWRITEENABLE = 168,
};

// Fill modes, shade modes, cull modes.
constexpr uint32_t FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3;
constexpr uint32_t SHADE_FLAT = 1, SHADE_GOURAUD = 2;
constexpr uint32_t CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3;
// Comparison functions.
constexpr uint32_t CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_GREATER = 5, CMP_NOTEQUAL = 6,
                   CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8;
// Blend factors 1..17 (zero, one, source colour, ... inverse source colour 2).
constexpr uint32_t BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4, BLEND_SRCALPHA = 5,
                   BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8, BLEND_DESTCOLOR = 9,
                   BLEND_INVDESTCOLOR = 10, BLEND_SRCALPHASAT = 11, BLEND_BOTHSRCALPHA = 12, BLEND_BOTHINVSRCALPHA = 13,
                   BLEND_BLENDFACTOR = 14, BLEND_INVBLENDFACTOR = 15, BLEND_SRCCOLOR2 = 16, BLEND_INVSRCCOLOR2 = 17;
// Stencil operations 1..8.
constexpr uint32_t STENCILOP_KEEP = 1, STENCILOP_ZERO = 2, STENCILOP_REPLACE = 3, STENCILOP_INCRSAT = 4,
                   STENCILOP_DECRSAT = 5, STENCILOP_INVERT = 6, STENCILOP_INCR = 7, STENCILOP_DECR = 8;
// Fog modes.
constexpr uint32_t FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3;

enum SamplerState : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
};
constexpr uint32_t TEXF_POINT = 1, TEXF_LINEAR = 2;
constexpr uint32_t TADDRESS_WRAP = 1, TADDRESS_CLAMP = 3;

// Texture-stage states of the fixed pipeline's stages.
enum TextureStageState : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
};
// Operations and arguments the stand-in pipeline supports.
constexpr uint32_t TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4;
constexpr uint32_t TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2;

enum TransformKind : uint32_t {
    TS_VIEW = 2,
    TS_PROJECTION = 3,
    TS_WORLD = 256,
};

// Flexible vertex format bits the engine uses.
constexpr uint32_t FVF_XYZ = 0x002, FVF_XYZRHW = 0x004, FVF_NORMAL = 0x010, FVF_DIFFUSE = 0x040, FVF_TEX1 = 0x100;

// Clear flags.
constexpr uint32_t CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4;

// Vertex-buffer creation and lock flags.
constexpr uint32_t USAGE_WRITEONLY = 0x8, USAGE_DYNAMIC = 0x200;
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2 };
constexpr uint32_t LOCK_DISCARD = 0x2000, LOCK_NOOVERWRITE = 0x1000;

// Raster caps bits of DeviceCaps::rasterCaps.
constexpr uint32_t RASTERCAPS_FOGVERTEX = 0x80, RASTERCAPS_FOGTABLE = 0x100;

// Results of TestCooperativeLevel.
enum DeviceStatus : int32_t { DEVICE_OK = 0, DEVICE_LOST = 1, DEVICE_NOTRESET = 2 };

// ---- Vertex layouts of user formats ----

// Element types (Direct3D declaration types).
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,  // 4 bytes B, G, R, A, normalised
    DECLTYPE_UBYTE4 = 5,
};
// Element usages (Direct3D declaration usages).
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12,
    DECLUSAGE_SAMPLE = 13,
};

struct VertexElement {
    uint16_t offset;
    uint8_t type;   // DeclType
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
};

// ---- Records ----

struct DeviceCaps {
    uint32_t rasterCaps;
    // Major.minor in the low 16 bits (0x0300 for 3.0).
    uint32_t vertexShaderVersion;
    uint32_t pixelShaderVersion;
    uint32_t maxSimultaneousRTs;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    // Bit n set when n samples are supported (2, 4, 8, 16).
    uint32_t multisampleMask;
    // The adapter's description (the renderer's name).
    char description[128];
};

struct PresentParameters {
    int32_t backBufferWidth;
    int32_t backBufferHeight;
    uint32_t backBufferCount;
    // 0 none, else the sample count.
    uint32_t multisampleType;
    bool windowed;
    // Wait for the vertical blank at present.
    bool vsync;
    // Flip presentation (the alternate sync method).
    bool flip;
};

struct Viewport {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    float minZ;
    float maxZ;
};

// A light of the fixed pipeline (Direct3D's record; type 1 point, 3 directional).
struct Light {
    uint32_t type;
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float position[3];
    float direction[3];
    float range;
    float falloff;
    float attenuation0;
    float attenuation1;
    float attenuation2;
    float theta;
    float phi;
};

// The material of the fixed pipeline's lighting (Direct3D's record).
struct Material {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};

// Opaque handles owned by the device; freed through its Release calls.
struct DeviceVertexBuffer;
struct DeviceTexture;
struct DeviceSurface;
struct DeviceVertexDeclaration;
struct DeviceShaderProgram;

// ---- Game shader programs ----

// The base type of a uniform's values.
enum ShaderValueType : uint8_t {
    SHADERVALUE_FLOAT = 0,
    SHADERVALUE_INT = 1,
    SHADERVALUE_BOOL = 2,
    SHADERVALUE_SAMPLER = 3,
};

// One uniform of a linked program, in the program's enumeration order.
// Values are written in registers of 4: one register holds a scalar or a
// vector, or one column of a matrix.
struct ShaderUniformInfo {
    // As declared; an array's "[0]" is dropped.
    std::string name;
    uint8_t valueType = SHADERVALUE_FLOAT;
    // Values a register holds (1..4): a vector's size, a matrix's rows.
    uint8_t components = 1;
    // Registers of one element: a matrix's columns, else 1.
    uint8_t registersPerElement = 1;
    // Array length, 1 for a plain uniform.
    uint32_t elements = 1;
    // A sampler's first texture unit; -1 for other uniforms.
    int32_t unit = -1;
};

// What building a program answers. kind: 0 the vertex text failed to
// compile, 1 the pixel text failed or the two did not link. The log is the
// driver's text (also for a program that built, when it has warnings).
struct ShaderBuildResult {
    bool ok = false;
    int kind = 0;
    std::string log;
};

// Texture stages a game shader's samplers can reach.
constexpr uint32_t SHADER_TEXTURE_STAGES = 16;

// Texture formats.
enum TextureFormat : uint32_t {
    TEXFMT_A8R8G8B8 = 21,
};
constexpr uint32_t TEXUSAGE_RENDERTARGET = 1, TEXUSAGE_DYNAMIC = 0x200;

// ---- The device ----

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    // A short name for logs ("opengl", "recording").
    virtual const char* Name() const = 0;
    virtual void GetCaps(DeviceCaps* caps) const = 0;
    virtual DeviceStatus TestCooperativeLevel() = 0;
    // Re-makes the back buffer with new parameters; everything else survives.
    virtual bool Reset(const PresentParameters& parameters) = 0;
    virtual void GetPresentParameters(PresentParameters* parameters) const = 0;

    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual bool Present() = 0;
    // flags: CLEAR_*; colour ARGB. Limited to the viewport, as Direct3D does.
    virtual void Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;

    virtual void SetRenderState(RenderState state, uint32_t value) = 0;
    virtual void SetSamplerState(uint32_t stage, SamplerState state, uint32_t value) = 0;
    virtual void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
    virtual void SetTransform(TransformKind kind, const float matrix[16]) = 0;
    virtual void SetViewport(const Viewport& viewport) = 0;
    virtual void GetViewport(Viewport* viewport) const = 0;
    virtual void SetLight(uint32_t index, const Light& light) = 0;
    virtual void LightEnable(uint32_t index, bool on) = 0;
    virtual void SetMaterial(const Material& material) { (void)material; }
    // A promise about the draws that follow, until it is taken back: every
    // vertex colour is opaque white. Stage 0 may then skip modulating by the
    // vertex colour, whose product can only be the other argument.
    virtual void SetOpaqueWhiteVertices(bool on) { (void)on; }

    // ---- Vertices ----
    // bytes long; usage USAGE_*; fvf 0 for a declaration's vertices. Null on failure.
    virtual DeviceVertexBuffer* CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool) = 0;
    virtual void ReleaseVertexBuffer(DeviceVertexBuffer* buffer) = 0;
    // Room to write bytes from offset (0 bytes: to the end); null on failure.
    virtual void* LockVertexBuffer(DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags) = 0;
    virtual bool UnlockVertexBuffer(DeviceVertexBuffer* buffer) = 0;
    // The same when only the first bytes of the locked range were written: a
    // device that copies the range on unlock copies only those.
    virtual bool UnlockVertexBufferWritten(DeviceVertexBuffer* buffer, uint32_t bytes) {
        (void)bytes;
        return UnlockVertexBuffer(buffer);
    }
    // Elements of a user format with its stride; null on failure.
    virtual DeviceVertexDeclaration* CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                                             uint32_t stride) = 0;
    virtual void ReleaseVertexDeclaration(DeviceVertexDeclaration* declaration) = 0;
    // The layout of the next draws: an FVF, or a declaration (which sets the FVF to 0).
    virtual void SetFVF(uint32_t fvf) = 0;
    virtual void SetVertexDeclaration(DeviceVertexDeclaration* declaration) = 0;
    virtual void SetStreamSource(uint32_t stream, DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual void DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) = 0;

    // ---- Textures and targets ----
    // A width x height ARGB texture; usage TEXUSAGE_*. Null on failure.
    virtual DeviceTexture* CreateTexture(int32_t width, int32_t height, uint32_t usage, TextureFormat format) = 0;
    virtual void ReleaseTexture(DeviceTexture* texture) = 0;
    // Writes a rectangle of ARGB pixels, rows top to bottom, pitch bytes apart.
    virtual bool UpdateTexture(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                               const void* pixels, int32_t pitch) = 0;
    virtual void SetTexture(uint32_t stage, DeviceTexture* texture) = 0;
    // Render target of a slot: a render-target texture, or null (slot 0: the
    // back buffer). Setting slot 0 sets the viewport to the whole target, as
    // Direct3D does.
    virtual bool SetRenderTarget(uint32_t slot, DeviceTexture* texture) = 0;
    virtual DeviceTexture* GetRenderTarget(uint32_t slot) const = 0;
    // Depth-stencil surfaces (24-bit depth, 8-bit stencil). The back buffer's own
    // is GetBackBufferDepthStencil(); null sets none.
    virtual DeviceSurface* CreateDepthStencilSurface(int32_t width, int32_t height) = 0;
    virtual void ReleaseSurface(DeviceSurface* surface) = 0;
    virtual DeviceSurface* GetBackBufferDepthStencil() = 0;
    virtual void SetDepthStencilSurface(DeviceSurface* surface) = 0;
    virtual DeviceSurface* GetDepthStencilSurface() const = 0;
    // Reads a rectangle of the render target of slot 0 into ARGB words, rows top
    // to bottom, width words each. False when the rectangle is outside the target.
    virtual bool ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) = 0;
    // Whether the back buffer's pixels are still there after Present, until
    // the next frame draws over them. Devices that cannot promise it say no.
    virtual bool KeepsBackBufferAfterPresent() const { return false; }

    // ---- Game shaders ----
    // A device without programmable shaders keeps these defaults: nothing
    // builds and the fixed pipeline always draws.
    // GLSL 330 texts. Attributes named in the table of vertex_attributes.h
    // take their fixed locations; the vertex program's clip-space output
    // follows Direct3D's conventions (y up, z 0..1) and the device turns it
    // into its own. Samplers get texture units from 0 in enumeration order.
    virtual DeviceShaderProgram* CreateShaderProgram(const char* vertexText, const char* pixelText,
                                                     ShaderBuildResult* result) {
        if (result != nullptr) *result = {false, 0, {}};
        (void)vertexText;
        (void)pixelText;
        return nullptr;
    }
    virtual void ReleaseShaderProgram(DeviceShaderProgram* program) { (void)program; }
    virtual uint32_t ShaderUniformCount(const DeviceShaderProgram* program) const {
        (void)program;
        return 0;
    }
    virtual bool GetShaderUniform(const DeviceShaderProgram* program, uint32_t index, ShaderUniformInfo* out) const {
        (void)program;
        (void)index;
        (void)out;
        return false;
    }
    // The program of the next draws; null: the fixed pipeline.
    virtual void SetShaderProgram(DeviceShaderProgram* program) { (void)program; }
    // Writes registers (4 values each) from the uniform's first register on,
    // converted to its base type; the uniform's other registers keep their
    // values. Samplers keep their units.
    virtual void SetShaderUniformF(DeviceShaderProgram* program, uint32_t index, const float* values,
                                   uint32_t registers) {
        (void)program;
        (void)index;
        (void)values;
        (void)registers;
    }
    virtual void SetShaderUniformI(DeviceShaderProgram* program, uint32_t index, const int32_t* values,
                                   uint32_t registers) {
        (void)program;
        (void)index;
        (void)values;
        (void)registers;
    }
    // The values the program holds now, packed as declared (a mat4 is 16
    // floats, column by column; an array's elements one after another); at
    // most count. False when they cannot be read.
    virtual bool ReadShaderUniform(DeviceShaderProgram* program, uint32_t index, float* out, uint32_t count) {
        (void)program;
        (void)index;
        (void)out;
        (void)count;
        return false;
    }

    // ---- Drawing into the back buffer ----
    // A routine run at the very top of Clear, DrawPrimitive and DrawPrimitiveUP
    // while render target 0 is the back buffer, and of Reset, which makes the
    // back buffer anew, before that call touches it; null for none. Whoever
    // needs the back buffer's pixels kept from a draw sets it and takes it off
    // again; the device only calls it.
    void SetBackBufferDrawHook(void (*hook)()) { m_backBufferDrawHook = hook; }
    bool HasBackBufferDrawHook() const { return m_backBufferDrawHook != nullptr; }

protected:
    // For the devices' draw and clear entry points, with whether their render
    // target 0 is the back buffer. The hook may call back into the device.
    void BeforeBackBufferDraw(bool targetIsBackBuffer) {
        if (m_backBufferDrawHook != nullptr && targetIsBackBuffer) m_backBufferDrawHook();
    }

private:
    void (*m_backBufferDrawHook)() = nullptr;
};

// Size in bytes of one vertex of an FVF (XYZ 12, XYZRHW 16, NORMAL 12, DIFFUSE 4, TEX1 8).
uint32_t FVFVertexSize(uint32_t fvf);
// Primitives for n vertices of a type (0 for an unknown type).
uint32_t PrimitiveCount(PrimitiveType type, uint32_t vertices);
// Vertices for a primitive count.
uint32_t VertexCountFor(PrimitiveType type, uint32_t primitives);

}  // namespace gfx
