/*
 * Sets up the OpenGL device and manages its back buffer, its render targets and the pace of its
 * frames. GL_CreateDevice makes the context and hands it to Init, which loads the entry points,
 * builds the shared objects and default states, and ends in Reset. Setters such as SetRenderTarget
 * only record a choice and mark it dirty; BindTarget later turns it into a bound framebuffer. The
 * back buffer lives either in a framebuffer object or in the window itself, and m_windowBack says
 * which. Present shows it and puts a fence behind each frame, and the numbered epochs of those
 * fences let other code tell which queued drawing is done.
 */
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gl/gl_device_internal.h"
#include "platform/sdl/sdl_window_internal.h"

namespace gfx::opengl {

namespace {

// Framebuffer objects kept for combinations of targets; past this many, the
// ones not in use are deleted and made again when wanted.
constexpr size_t kFramebuffersKept = 64;

}  // namespace

// The context has to be current for the deletes to reach its objects, and it goes last because
// they live in it. After an Init that stopped early many names are still 0, which the GL delete
// calls ignore.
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

// On false the objects made so far stay in the members, and the destructor frees them. The context
// must already be current, since the entry points are looked up through it.
bool GLDevice::Init(const PresentParameters& parameters) {
    if (!gl.Load()) return false;
    const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    std::snprintf(m_caps.description, sizeof(m_caps.description), "%s", renderer != nullptr ? renderer : "");
    GLint value = 0;
    gl.GetIntegerv(GL_MAX_DRAW_BUFFERS, &value);
    // The device has four target slots, so a driver that offers 8 draw buffers is reported as 4.
    m_caps.maxSimultaneousRTs = static_cast<uint32_t>(value < 4 ? value : 4);
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    m_caps.maxTextureWidth = m_caps.maxTextureHeight = static_cast<uint32_t>(value);
    m_caps.rasterCaps = RASTERCAPS_FOGTABLE | RASTERCAPS_FOGVERTEX;
    m_caps.vertexShaderVersion = 0x0300;
    m_caps.pixelShaderVersion = 0x0300;

    // A core profile draws nothing without a vertex array object. This one stays bound, and it
    // also remembers the element buffer bound last.
    gl.GenVertexArrays(1, &m_vao);
    gl.BindVertexArray(m_vao);
    gl.GenBuffers(1, &m_stream);
    {
        // The indices run from 0 to 65534, so each fits 16 bits.
        std::vector<uint16_t> sequence(kSequenceLength);
        for (uint32_t i = 0; i < kSequenceLength; ++i)
            sequence[i] = static_cast<uint16_t>(i);
        gl.GenBuffers(1, &m_sequence);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_sequence);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kSequenceLength * sizeof(uint16_t)),
                      sequence.data(), GL_STATIC_DRAW);
        std::vector<uint16_t> quads(kQuadRun * 6);
        // Quad 1 becomes 4, 5, 6, 6, 7, 4. The last quad, 16383, reaches 16383 * 4 + 3 = 65535,
        // the highest 16-bit index, so a longer run would wrap around.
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
    // A bound sampler object overrides the filter and wrap settings of the texture on its unit, so
    // sampling state belongs to the stage, as in Direct3D, and not to the texture.
    gl.GenSamplers(SHADER_TEXTURE_STAGES, m_samplers);
    for (uint32_t i = 0; i < SHADER_TEXTURE_STAGES; ++i)
        gl.BindSampler(static_cast<GLuint>(i), m_samplers[i]);
    gl.GenFramebuffers(1, &m_backFbo);
    if (SDL_GL_ExtensionSupported("GL_ARB_buffer_storage") == SDL_TRUE) {
        m_bufferStorage = reinterpret_cast<PFNGLBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glBufferStorage"));
        m_mapBufferRange = reinterpret_cast<PFNGLMAPBUFFERRANGEPROC>(SDL_GL_GetProcAddress("glMapBufferRange"));
        // A non-null m_bufferStorage therefore means that both entry points were found.
        if (m_bufferStorage == nullptr || m_mapBufferRange == nullptr) m_bufferStorage = nullptr;
    }
    if (renderer != nullptr && std::strstr(renderer, "llvmpipe") != nullptr &&
        SDL_GL_ExtensionSupported("GL_ARB_clip_control") == SDL_TRUE) {
        m_clipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
        const auto attachment = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
            SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
        GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
        ClearErrors();
        // The sizes asked for below are those of the window's own framebuffer, which is object 0.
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
        // The window must match the formats MakeBackBuffer uses, RGBA8 and DEPTH24_STENCIL8.
        // Otherwise drawing could come out differently, and LeaveWindow could not copy depth and
        // stencil, because a blit needs equal formats for them.
        m_windowBackAllowed = m_clipControl != nullptr && ok && red == 8 && green == 8 && blue == 8 && alpha == 8 &&
                              depth == 24 && stencil == 8;
    }
    // The offscreen driver draws into pixel buffers.
    const char* driver = SDL_GetCurrentVideoDriver();
    m_windowSingleBuffer = driver != nullptr && std::strcmp(driver, "offscreen") == 0;
    ClearErrors();
    // Direct3D takes a flat-shaded triangle's colour from its first vertex, while OpenGL by
    // default takes it from the last.
    gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // With the default alignment of 4, rows whose byte length is not a multiple of 4 would be
    // expected to carry padding.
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
    // The bit pattern of the float 1.0, since the state array holds plain 32-bit words.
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
    // A new sampler object expects mipmaps when minifying, and a texture with only its base level
    // would then count as incomplete. Point filtering and repeat are also Direct3D's defaults.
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

// The renderbuffer names are made once and only their storage is replaced, so framebuffer objects
// that attach them stay valid across a change of size. The final error check is how a failed
// allocation shows.
bool GLDevice::MakeBackBuffer(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    // An error left by an earlier call would otherwise be taken for a failure of this allocation.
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

// Resizes the back buffer and returns to it as the target, with a full viewport. When the
// allocation fails, the stored parameters, the targets and the viewport keep their earlier values.
bool GLDevice::Reset(const PresentParameters& parameters) {
    BeforeBackBufferDraw(true);
    SDL_GL_MakeCurrent(m_window, m_context);
    if (!MakeBackBuffer(parameters.backBufferWidth, parameters.backBufferHeight)) return false;
    m_present = parameters;
    // This compares the window with m_present, so it has to follow the assignment above. It is
    // also the place where a back buffer that LeaveWindow moved out may return to the window.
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
    // Slot 0 alone decides the size; the other slots are not consulted.
    if (m_targets[0] != nullptr) {
        *width = m_targets[0]->width;
        *height = m_targets[0]->height;
    } else {
        *width = m_present.backBufferWidth;
        *height = m_present.backBufferHeight;
    }
}

// The sizes must be equal because drawing straight into the window leaves no copy that could
// scale.
bool GLDevice::WindowCanHoldBackBuffer() const {
    if (!m_windowBackAllowed) return false;
    int32_t dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    return dw == m_present.backBufferWidth && dh == m_present.backBufferHeight;
}

void GLDevice::LeaveWindow() {
    if (!m_windowBack) return;
    // Cleared before anything else: BindTarget calls this method and is called again at its end,
    // and the cleared flag makes that second call take the framebuffer object instead of coming
    // back here.
    m_windowBack = false;
    const int32_t w = m_present.backBufferWidth, h = m_present.backBufferHeight;
    ClearErrors();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_backFbo);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadBuffer(GL_BACK);
    // A blit is clipped by the scissor rectangle, so a leftover one would cut the copy short.
    gl.Disable(GL_SCISSOR_TEST);
    // Rows run bottom to top in the window, top to bottom in the back buffer.
    gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Swapping the destination's 0 and h turns the image over: with h = 600, window row 0, the
    // bottom one, lands in row 599. Depth and stencil go separately because they may only be
    // copied with GL_NEAREST.
    gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    if (gl.GetError() != GL_NO_ERROR) std::fprintf(stderr, "The back buffer lost pixels leaving the window\n");
    m_targetDirty = true;
    BindTarget();
}

// Makes the recorded targets the ones GL draws into. The window serves only while slot 0 is empty,
// no other slot is filled and the depth buffer is the back buffer's own; a second target or
// another depth surface forces the move out first.
void GLDevice::BindTarget() {
    if (m_windowBack && m_targets[0] == nullptr &&
        (m_targets[1] != nullptr || m_targets[2] != nullptr || m_targets[3] != nullptr || m_depth != &m_backDepth))
        LeaveWindow();
    // With a texture in slot 0 the back buffer stays in the window, untouched, and drawing returns
    // there once the slot is emptied.
    const bool window = m_windowBack && m_targets[0] == nullptr;
    if (window != m_windowBound) {
        // The pointer is set whenever this runs, because the window is used only if Init found
        // glClipControl. An upper-left origin makes rows run top to bottom in the window as they
        // do in the framebuffer objects.
        m_clipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        m_windowBound = window;
        // The viewport's rows count from the other end.
        m_statesDirty = true;
    }
    if (window) {
        // m_targetDirty is left as it is, so a change made in the meantime is still looked up at
        // the next framebuffer object.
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
    // Keys are compared and hashed by GL names, with 0 for an empty slot.
    FramebufferKey key{};
    for (int i = 0; i < 4; ++i)
        key.colour[i] = m_targets[i] != nullptr ? m_targets[i]->name : 0;
    key.depth = m_depth != nullptr ? m_depth->renderbuffer : 0;
    // The back buffer's own combination never enters the map, so neither the clearing below nor
    // ForgetFramebuffers can delete m_backFbo.
    if (key.colour[0] == 0 && key.colour[1] == 0 && key.colour[2] == 0 && key.colour[3] == 0 &&
        key.depth == m_backDepth.renderbuffer)
        return m_backFbo;
    auto found = m_framebuffers.find(key);
    if (found != m_framebuffers.end()) return found->second;
    // The whole map is emptied at 64 entries. That may include the object in m_boundFbo, but
    // BindTarget replaces that name with the one returned here.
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
            // An empty slot 0 stands for the back buffer's colour, which is how a texture in slot
            // 1 can be drawn beside it.
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_backColour);
            buffers[i] = attachment;
        } else {
            buffers[i] = GL_NONE;
        }
    }
    if (key.depth != 0)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, key.depth);
    // Draw and read buffers are stored in the framebuffer object, so setting them once at creation
    // is enough.
    gl.DrawBuffers(4, buffers);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    m_framebuffers.emplace(key, framebuffer);
    return framebuffer;
}

// Must run before the GL object is deleted. Otherwise a new texture given the same name would find
// the old framebuffer object under its key.
void GLDevice::ForgetFramebuffers(GLuint texture, GLuint renderbuffer) {
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
        const FramebufferKey& key = it->first;
        // The tests against 0 matter because 0 marks an empty slot in the key and would match
        // nearly every entry.
        const bool attached = (texture != 0 && std::find(std::begin(key.colour), std::end(key.colour), texture) !=
                                                   std::end(key.colour)) ||
                              (renderbuffer != 0 && key.depth == renderbuffer);
        if (!attached) {
            ++it;
            continue;
        }
        // BindTarget would otherwise go on binding the deleted name.
        if (m_boundFbo == it->second) m_targetDirty = true;
        gl.DeleteFramebuffers(1, &it->second);
        it = m_framebuffers.erase(it);
    }
}

bool GLDevice::Present() {
    // The window may have changed size since the last frame, and then the finished image has to be
    // copied and scaled instead of swapped.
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
    // The copy to the window would be clipped too. It flips the rows and, when the sizes differ,
    // scales with linear filtering.
    gl.Disable(GL_SCISSOR_TEST);
    ClearErrors();
    int32_t w = m_present.backBufferWidth, h = m_present.backBufferHeight;
    // Rows run top to bottom in the back buffer, bottom to top in the window.
    gl.BlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(m_window);
    // The copy left the window bound for drawing, so the current target is bound again before the
    // next draw.
    BindTarget();
    const bool ok = gl.GetError() == GL_NO_ERROR;
    LimitFramesInFlight();
    return ok;
}

bool GLDevice::KeepsBackBufferAfterPresent() const {
    // A back buffer of its own is only read by the copy to the window; a
    // window's back buffer may come back from a swap holding anything.
    return !m_windowBack || m_windowSingleBuffer;
}

// Slot 0 holds the oldest fence. Presenting frame 5 waits on the fence of frame 3, moves that of
// frame 4 to slot 0 and puts the new one in slot 1. During the first two frames slot 0 is empty
// and nothing is waited for.
void GLDevice::LimitFramesInFlight() {
    GLsync& oldest = m_frameFences[0];
    if (oldest != nullptr) {
        // A second at most: a frame that takes longer is not waited for.
        gl.ClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
        gl.DeleteSync(oldest);
    }
    // The fence is already deleted and its old value serves only as a null test; the loop below
    // overwrites it. The epoch is taken only if higher, because PollFences or WaitForEpoch may
    // have moved past it.
    if (oldest != nullptr && m_fenceEpochs[0] > m_completedEpoch) m_completedEpoch = m_fenceEpochs[0];
    for (int i = 0; i + 1 < kFramesInFlight; ++i) {
        m_frameFences[i] = m_frameFences[i + 1];
        m_fenceEpochs[i] = m_fenceEpochs[i + 1];
    }
    m_frameFences[kFramesInFlight - 1] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence closes the current epoch and later draws belong to the next: the first present
    // stores 1 and leaves m_epoch at 2.
    m_fenceEpochs[kFramesInFlight - 1] = m_epoch++;
    // The early fence covered part of the frame that the new fence now covers whole.
    if (m_earlyFence != nullptr) {
        gl.DeleteSync(m_earlyFence);
        m_earlyFence = nullptr;
    }
    m_unflushed = 0;
}

// Asks without waiting, by a timeout of 0. Fences signal in the order they were queued, so the
// first one still pending ends the search.
void GLDevice::PollFences() {
    for (int i = 0; i < kFramesInFlight; ++i) {
        if (m_frameFences[i] == nullptr || m_fenceEpochs[i] <= m_completedEpoch) continue;
        const GLenum state = gl.ClientWaitSync(m_frameFences[i], 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
        m_completedEpoch = m_fenceEpochs[i];
    }
}

// Picks the oldest fence that covers the epoch. With fences for 7 and 8 and 6 completed, a request
// for 7 waits on slot 0 and one for 8 on slot 1, while 9, the epoch being drawn, has no fence and
// falls through to the end.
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
    // Without the increment, draws queued from now on would carry a number that already counts as
    // completed.
    m_completedEpoch = m_epoch++;
}

// Clears the chosen buffers of the current target, within the viewport.
void GLDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    BeforeBackBufferDraw(m_targets[0] == nullptr);
    BindTarget();
    GLbitfield bits = 0;
    if ((flags & CLEAR_TARGET) != 0) {
        float c[4];
        ColourToFloats(colour, c);
        gl.ClearColor(c[0], c[1], c[2], c[3]);
        // OpenGL's clear obeys the write masks and Direct3D's does not, so each mask is opened for
        // the buffer being cleared.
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
    // In a window 600 rows high, a viewport at y = 0 with height 100 starts at GL row 500; in a
    // framebuffer object it starts at row 0.
    gl.Scissor(m_viewport.x, WindowRow(m_viewport.y, m_viewport.height), m_viewport.width, m_viewport.height);
    gl.Clear(bits);
    gl.Disable(GL_SCISSOR_TEST);
    // The masks and the scissor were changed behind the recorded render states, so these must be
    // applied again before the next draw.
    m_statesDirty = true;
}

// Rejects a slot past 3 and a texture not created as a render target. Null empties the slot, which
// for slot 0 means drawing into the back buffer again. The texture is only pointed to, not owned.
bool GLDevice::SetRenderTarget(uint32_t slot, DeviceTexture* texture) {
    if (slot >= 4 || (texture != nullptr && (texture->usage & TEXUSAGE_RENDERTARGET) == 0)) return false;
    m_targets[slot] = texture;
    m_targetDirty = true;
    // As in Direct3D, a new first target resets the viewport to its full size. TargetSize reads
    // slot 0, so the slot has to be filled before.
    if (slot == 0) {
        int32_t w, h;
        TargetSize(&w, &h);
        m_viewport = {0, 0, w, h, 0.0f, 1.0f};
        m_statesDirty = true;
    }
    return true;
}

// The caller gets a surface to give back through ReleaseSurface. It takes part in drawing only
// after SetDepthStencilSurface. Sizes of zero or below give null.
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
    // The back buffer's depth surface is a member of the device, not a heap object, so it must not
    // be deleted here.
    if (surface == nullptr || surface == &m_backDepth) return;
    if (m_depth == surface) {
        // Drawing goes on without a depth buffer until another surface is set.
        m_depth = nullptr;
        m_targetDirty = true;
    }
    ForgetFramebuffers(0, surface->renderbuffer);
    gl.DeleteRenderbuffers(1, &surface->renderbuffer);
    delete surface;
}

void GLDevice::SetDepthStencilSurface(DeviceSurface* surface) {
    // Null is allowed and leaves the framebuffer without depth and stencil. The device keeps the
    // bare pointer, which ReleaseSurface clears if the surface goes away while it is set.
    m_depth = surface;
    m_targetDirty = true;
}

}  // namespace gfx::opengl

namespace {

// The OpenGL driver's libraries stay loaded once a context has been made:
// SDL would unload them with the last window, and a later window of the
// same process (the restart loop) loads them again. Staying also keeps them
// known to the leak checker, whose report the driver's own start-up
// allocations would otherwise fill.
bool IsDriverLibrary(const char* path) {
    // Any part of the path may match. The dot in "libGL." lets libGL.so.1 through but not
    // libGLU.so.1.
    static const char* const kNames[] = {"mesa",   "gallium", "_dri",       "LLVM",  "libEGL",
                                         "libGLX", "glapi",   "GLdispatch", "libGL."};
    for (const char* name : kNames) {
        if (std::strstr(path, name) != nullptr) return true;
    }
    return false;
}

// RTLD_NOLOAD loads nothing new, and RTLD_NODELETE marks the already loaded library to stay, so
// the returned handle can be dropped. An empty name, as the main program has, is skipped, and
// returning 0 keeps the iteration going.
int PinDriverLibrary(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' && IsDriverLibrary(info->dlpi_name))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

// What the leak checker leaves aside: blocks the OpenGL driver allocates
// for itself and keeps until the process ends.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer looks this function up by its exact name, hence the C linkage. Each "leak:" line
// drops the leaks whose call stack matches the pattern.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa\nleak:libGLX_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libglapi\n"
           "leak:libGLdispatch\nleak:libEGL.so\nleak:libGL.so\nleak:libdbus-1\nleak:libX11\n";
}

// The device takes over the context and deletes it in its destructor, also when Init fails; the
// window remains the caller's. SDL leaves a new context current, which Init relies on.
gfx::RenderDevice* GL_CreateDevice(PlatformWindow* window, const gfx::PresentParameters& parameters) {
    if (window == nullptr || window->window == nullptr) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(window->window);
    if (context == nullptr) {
        std::fprintf(stderr, "No OpenGL 3.3 core context: %s\n", SDL_GetError());
        return nullptr;
    }
    // Pinned once per process, and only after a context exists, because the driver's libraries are
    // sure to be loaded by then.
    static bool pinned = false;
    if (!pinned) {
        dl_iterate_phdr(PinDriverLibrary, nullptr);
        pinned = true;
    }
    auto* device = new gfx::opengl::GLDevice(window->window, context);
    if (!device->Init(parameters)) {
        delete device;
        return nullptr;
    }
    return device;
}
