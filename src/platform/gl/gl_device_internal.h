// What the parts of the OpenGL device share: the entry points, the device
// class and the objects it hands out. Only the device's own files include it.
#pragma once

#include <GL/glcorearb.h>
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gl/gl_device.h"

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

namespace gfx::opengl {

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
using ProgramKey = std::array<uint32_t, SW_COUNT>;

struct FixedProgram {
    GLuint name = 0;
    GLint locations[U_COUNT] = {};
    // The versions of the matrices and of the other uniforms it holds.
    uint64_t matrixVersion = 0;
    uint64_t uniformVersion = 0;
};

// One storage of a persistently mapped buffer, and the epoch of its last use.
struct MappedStorage {
    GLuint name = 0;
    uint8_t* data = nullptr;
    uint64_t usedIn = 0;
};

struct ProgramUniform {
    gfx::ShaderUniformInfo info;
    GLenum glType = 0;
    // One location per array element.
    std::vector<GLint> locations;
    // elements x registers x 4 values of the uniform's base type.
    std::vector<float> floats;
    std::vector<int32_t> ints;
};

}  // namespace gfx::opengl

struct gfx::DeviceVertexBuffer {
    GLuint name = 0;
    uint32_t size = 0;
    // Where a lock writes when the buffer is not mapped: copied in at unlock.
    std::vector<uint8_t> shadow;
    // Dynamic buffers with persistent mapping: locks write straight into the
    // current storage; a discarding lock moves to a storage that no queued
    // draw reads any more, so that nothing is copied and nothing waits.
    std::vector<opengl::MappedStorage> storages;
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

struct gfx::DeviceShaderProgram {
    GLuint name = 0;
    GLint pixelLocation = -1;
    uint32_t unitsUsed = 0;
    std::vector<opengl::ProgramUniform> uniforms;
};

namespace gfx::opengl {

inline void ColourToFloats(uint32_t argb, float* out) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

constexpr uint32_t kSequenceLength = 65535;
// Quads per draw through the quad pattern: their vertices fit 16-bit indices.
constexpr uint32_t kQuadRun = 16384;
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
    bool KeepsBackBufferAfterPresent() const override;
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
    // The window is one pixel buffer (the offscreen driver's): a flush while
    // drawing into it copies the whole buffer out once every queued draw is
    // rasterised, and a swap leaves the buffer as it was.
    bool m_windowSingleBuffer = false;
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

}  // namespace gfx::opengl
