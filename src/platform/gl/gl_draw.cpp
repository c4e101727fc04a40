#include <cstring>

#include "platform/gl/gl_device_internal.h"
#include "platform/vertex_attributes.h"

namespace gfx::opengl {

namespace {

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

// Mesa's software rasteriser starts its threads on drawing only once it is
// flushed, and every flush ends its scene: all of its threads then meet twice
// before the next one starts, and on a busy machine, with more threads than
// free cores, the last of them keeps the others idle. So drawing is flushed
// early, every so many vertices, only while those threads have nothing else to
// do; while earlier frames keep them busy, a frame is flushed once, when it is
// presented (a 10,000-sprite frame took a quarter less time, a 50,000 one a
// third to a half less).
constexpr uint32_t kFlushVertices = 24576;

struct AttributeBinding {
    int location;
    GLint size;
    GLenum type;
    GLboolean normalised;
    uint32_t offset;
};

}  // namespace

void GLDevice::SetRenderState(RenderState state, uint32_t value) {
    if (state == RS_AMBIENT) {
        m_ambient = value;
    } else if (state < 256) {
        m_rs[state] = value;
    }
    m_statesDirty = true;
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
    // Drawing straight into a window of one pixel buffer, a flush is no head
    // start: the driver waits there for the rasteriser to finish and copies
    // the whole buffer out, and the rest of the frame is a second scene that
    // loads every tile again. Such a frame is flushed once, when presented.
    if (m_windowBound && m_windowSingleBuffer) return;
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
    BeforeBackBufferDraw(m_targets[0] == nullptr);
    if (m_streamBuffer == nullptr) return;
    Draw(type, m_streamBuffer->name, m_streamOffset, startVertex, primitiveCount);
}

void GLDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) {
    BeforeBackBufferDraw(m_targets[0] == nullptr);
    if (data == nullptr || primitiveCount == 0) return;
    size_t bytes = static_cast<size_t>(VertexCountFor(type, primitiveCount)) * stride;
    gl.BindBuffer(GL_ARRAY_BUFFER, m_stream);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
    uint32_t savedStride = m_streamStride;
    m_streamStride = stride;
    Draw(type, m_stream, 0, 0, primitiveCount);
    m_streamStride = savedStride;
}

}  // namespace gfx::opengl
