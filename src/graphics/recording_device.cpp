/*
 * Stands in for a real graphics device: calls add a line of text to the log, and just enough state
 * is kept for the answers to make sense. Vertex buffers, textures, declarations and created depth
 * surfaces are heap structs that draw their ids from one counter, m_nextId. A lock hands out real
 * memory, SetStreamSource remembers where a draw reads, and DrawPrimitive copies those bytes out
 * for a test to inspect. Reset and SetRenderTarget decide the viewport, and Clear the colour that
 * ReadPixels reports. What a Create call returns belongs to the caller until the matching Release.
 */
#include "graphics/recording_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The memory behind a vertex buffer handle; its id appears in the log as "vb" and the number.
struct gfx::DeviceVertexBuffer {
    int id;
    // Sized once at creation. LockVertexBuffer returns a raw pointer into it, so resizing it would
    // leave a caller writing to freed memory.
    std::vector<uint8_t> bytes;
    uint32_t fvf;
    uint32_t usage;
    // True from Lock to Unlock. Meanwhile a second lock is refused and DrawPrimitive copies
    // nothing from the buffer.
    bool locked;
};

// Keeps no pixels. The size bounds UpdateTexture and becomes the viewport when the texture is
// render target 0.
struct gfx::DeviceTexture {
    int id;
    int32_t width;
    int32_t height;
    uint32_t usage;
};

struct gfx::DeviceSurface {
    int id;
};

struct gfx::DeviceVertexDeclaration {
    int id;
    uint32_t stride;
};

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text past 255 characters is cut off, because vsnprintf keeps the last place for the terminator.
// Lines of open length are built by appending several results.
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

}  // namespace

RecordingDevice::RecordingDevice() {
    caps.rasterCaps = gfx::RASTERCAPS_FOGTABLE | gfx::RASTERCAPS_FOGVERTEX;
    caps.vertexShaderVersion = 0x0300;
    caps.pixelShaderVersion = 0x0300;
    caps.maxSimultaneousRTs = 4;
    caps.maxTextureWidth = 8192;
    caps.maxTextureHeight = 8192;
    caps.multisampleMask = 0;
    // Id 0 lies outside m_nextId, which starts at 1, so the log tells this surface from the
    // created ones.
    m_backDepth = new gfx::DeviceSurface{0};
    m_depth = m_backDepth;
}

// Frees the one handle the device owns itself. Objects from the Create calls must be released by
// their callers, or they leak.
RecordingDevice::~RecordingDevice() {
    delete m_backDepth;
}

// Null gives 0, an id no created buffer has, so "vb0" in the log means no buffer was passed.
int RecordingDevice::IdOf(const gfx::DeviceVertexBuffer* buffer) {
    return buffer == nullptr ? 0 : buffer->id;
}

int RecordingDevice::IdOf(const gfx::DeviceTexture* texture) {
    return texture == nullptr ? 0 : texture->id;
}

void RecordingDevice::Add(std::string line) {
    log.push_back(std::move(line));
}

// Compares plain text, not whole words: the prefix "SetRenderState 1" also finds "SetRenderState
// 19 2", so end it with a space to pin the number. An empty prefix returns the whole log.
std::vector<std::string> RecordingDevice::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}

gfx::DeviceStatus RecordingDevice::TestCooperativeLevel() {
    Add("TestCooperativeLevel");
    return status;
}

bool RecordingDevice::Reset(const gfx::PresentParameters& parameters) {
    BeforeBackBufferDraw(true);
    Add(Format("Reset %dx%d flip=%d vsync=%d", parameters.backBufferWidth, parameters.backBufferHeight,
               parameters.flip ? 1 : 0, parameters.vsync ? 1 : 0));
    // With failResets at 2, two calls are logged and refused and the third succeeds. A refused
    // reset leaves m_present and status alone, so a lost status set by a test lasts until a reset
    // goes through.
    if (failResets > 0) {
        --failResets;
        return false;
    }
    m_present = parameters;
    status = gfx::DEVICE_OK;
    return true;
}

void RecordingDevice::BeginScene() {
    Add("BeginScene");
}

void RecordingDevice::EndScene() {
    Add("EndScene");
}

bool RecordingDevice::Present() {
    Add("Present");
    return true;
}

void RecordingDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    BeforeBackBufferDraw(m_targets[0] == nullptr);
    Add(Format("Clear %u %08X %g %u", flags, colour, static_cast<double>(z), stencil));
    // A clear without the target flag, of depth alone for example, leaves the colour that
    // ReadPixels returns as it was.
    if ((flags & gfx::CLEAR_TARGET) != 0) targetColour = colour;
}

void RecordingDevice::SetRenderState(gfx::RenderState state, uint32_t value) {
    Add(Format("SetRenderState %u %u", static_cast<unsigned>(state), value));
    renderStates[state] = value;
}

void RecordingDevice::SetSamplerState(uint32_t stage, gfx::SamplerState state, uint32_t value) {
    Add(Format("SetSamplerState %u %u %u", stage, static_cast<unsigned>(state), value));
}

void RecordingDevice::SetTextureStageState(uint32_t stage, gfx::TextureStageState state, uint32_t value) {
    Add(Format("SetTextureStageState %u %u %u", stage, static_cast<unsigned>(state), value));
}

void RecordingDevice::SetTransform(gfx::TransformKind kind, const float m[16]) {
    // Appended number by number, so the sixteen floats together are not held to the size of
    // Format's buffer.
    std::string line = Format("SetTransform %u", static_cast<unsigned>(kind));
    for (int i = 0; i < 16; ++i)
        line += Format(" %g", static_cast<double>(m[i]));
    Add(line);
}

void RecordingDevice::SetViewport(const gfx::Viewport& v) {
    Add(Format("SetViewport %d %d %d %d", v.x, v.y, v.width, v.height));
    m_viewport = v;
}

void RecordingDevice::SetLight(uint32_t index, const gfx::Light& light) {
    Add(Format("SetLight %u %u", index, light.type));
    // The array has eight places; a higher index still shows in the log but must not be stored.
    if (index < 8) lights[index] = light;
}

void RecordingDevice::SetMaterial(const gfx::Material& value) {
    Add("SetMaterial");
    material = value;
}

void RecordingDevice::SetOpaqueWhiteVertices(bool on) {
    Add(Format("SetOpaqueWhiteVertices %d", on ? 1 : 0));
}

void RecordingDevice::LightEnable(uint32_t index, bool on) {
    Add(Format("LightEnable %u %d", index, on ? 1 : 0));
    if (index < 8) lightOn[index] = on;
}

gfx::DeviceVertexBuffer* RecordingDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf,
                                                             gfx::Pool pool) {
    Add(Format("CreateVertexBuffer %u %u %u %u", bytes, usage, fvf, static_cast<unsigned>(pool)));
    // A refused creation uses up one count of the knob but no id, so the handles made later are
    // numbered without a gap.
    if (failVertexBufferCreations > 0) {
        --failVertexBufferCreations;
        return nullptr;
    }
    ++liveVertexBuffers;
    return new gfx::DeviceVertexBuffer{m_nextId++, std::vector<uint8_t>(bytes), fvf, usage, false};
}

void RecordingDevice::ReleaseVertexBuffer(gfx::DeviceVertexBuffer* buffer) {
    // Leaves before the log line and the counter, so liveVertexBuffers stays equal to buffers made
    // minus buffers released.
    if (buffer == nullptr) return;
    Add(Format("ReleaseVertexBuffer vb%d", buffer->id));
    --liveVertexBuffers;
    delete buffer;
}

// The call is logged before it is checked, so refused locks show up too. A byte count of 0 asks
// for everything from the offset on, and the returned pointer is valid until the buffer is
// released.
void* RecordingDevice::LockVertexBuffer(gfx::DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes,
                                        uint32_t flags) {
    Add(Format("Lock vb%d %u %u %u", IdOf(buffer), offset, bytes, flags));
    if (buffer == nullptr || buffer->locked || offset > buffer->bytes.size()) return nullptr;
    // For a 64-byte buffer, offset 48 with 16 bytes just fits, while 48 with 32 would end at 80
    // and gives null.
    if (bytes != 0 && offset + bytes > buffer->bytes.size()) return nullptr;
    buffer->locked = true;
    return buffer->bytes.data() + offset;
}

bool RecordingDevice::UnlockVertexBuffer(gfx::DeviceVertexBuffer* buffer) {
    Add(Format("Unlock vb%d", IdOf(buffer)));
    if (buffer == nullptr || !buffer->locked) return false;
    buffer->locked = false;
    return true;
}

gfx::DeviceVertexDeclaration* RecordingDevice::CreateVertexDeclaration(const gfx::VertexElement* elements,
                                                                       uint32_t count, uint32_t stride) {
    // Each element as offset:type:usage:index.
    std::string line = Format("CreateVertexDeclaration %u %u", count, stride);
    // A null element array is tolerated: the line then holds just the count and the stride.
    for (uint32_t i = 0; elements != nullptr && i < count; ++i)
        line += Format(" %u:%u:%u:%u", elements[i].offset, elements[i].type, elements[i].usage, elements[i].usageIndex);
    Add(line);
    return new gfx::DeviceVertexDeclaration{m_nextId++, stride};
}

void RecordingDevice::ReleaseVertexDeclaration(gfx::DeviceVertexDeclaration* declaration) {
    if (declaration == nullptr) return;
    Add(Format("ReleaseVertexDeclaration %d", declaration->id));
    delete declaration;
}

void RecordingDevice::SetFVF(uint32_t fvf) {
    Add(Format("SetFVF %u", fvf));
}

void RecordingDevice::SetVertexDeclaration(gfx::DeviceVertexDeclaration* declaration) {
    Add(Format("SetVertexDeclaration %d", declaration == nullptr ? 0 : declaration->id));
}

void RecordingDevice::SetStreamSource(uint32_t stream, gfx::DeviceVertexBuffer* buffer, uint32_t offset,
                                      uint32_t stride) {
    Add(Format("SetStreamSource %u vb%d %u %u", stream, IdOf(buffer), offset, stride));
    // The pointer is borrowed, not counted. The buffer has to outlive the draws that read it, or
    // another source must be set first.
    m_stream = buffer;
    m_streamOffset = offset;
    m_streamStride = stride;
}

namespace {

// Vertex bytes as the primitive's triangles see them: quads become the two
// triangles their index pattern makes, other types stay as they are.
void AssignDrawn(std::vector<uint8_t>* out, gfx::PrimitiveType type, const uint8_t* bytes, size_t length,
                 size_t stride) {
    // A zero stride would divide by zero below, so such data takes the plain copy as well.
    if (type != gfx::PRIM_QUADLIST || stride == 0) {
        out->assign(bytes, bytes + length);
        return;
    }
    static constexpr size_t kCorners[6] = {0, 1, 2, 2, 3, 0};
    // Two quads of 24-byte vertices are 192 bytes; 192 / 96 gives 2, and 288 bytes come out. A
    // trailing part of a quad is dropped by the division.
    const size_t quads = length / (4 * stride);
    out->clear();
    out->reserve(quads * 6 * stride);
    for (size_t q = 0; q < quads; ++q) {
        for (size_t corner : kCorners) {
            // Corner 3 of the second quad (q = 1) is vertex 1 * 4 + 3 = 7.
            const uint8_t* v = bytes + (q * 4 + corner) * stride;
            out->insert(out->end(), v, v + stride);
        }
    }
}

}  // namespace

void RecordingDevice::DrawPrimitive(gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    BeforeBackBufferDraw(m_targets[0] == nullptr);
    Add(Format("DrawPrimitive %d %u %u", static_cast<int>(type), startVertex, primitiveCount));
    ++drawCalls;
    // Cleared first, so a draw that cannot be read leaves no bytes of the previous one behind.
    lastDrawVertices.clear();
    if (m_stream == nullptr || m_stream->locked) return;
    // Widened to size_t before multiplying, so large vertex numbers do not wrap at 32 bits.
    size_t begin = m_streamOffset + static_cast<size_t>(startVertex) * m_streamStride;
    size_t length = static_cast<size_t>(gfx::VertexCountFor(type, primitiveCount)) * m_streamStride;
    if (begin + length <= m_stream->bytes.size())
        AssignDrawn(&lastDrawVertices, type, m_stream->bytes.data() + begin, length, m_streamStride);
    // A range past the end of the buffer adds an empty entry here, whereas a missing or locked
    // stream returned earlier and adds none.
    if (keepDrawnVertices) drawnVertices.push_back(lastDrawVertices);
}

void RecordingDevice::DrawPrimitiveUP(gfx::PrimitiveType type, uint32_t primitiveCount, const void* data,
                                      uint32_t stride) {
    BeforeBackBufferDraw(m_targets[0] == nullptr);
    Add(Format("DrawPrimitiveUP %d %u %u", static_cast<int>(type), primitiveCount, stride));
    ++drawCalls;
    // The vertices are copied during the call, so the caller may reuse its memory afterwards. It
    // must hold the full vertex count times stride, as nothing here can check its length.
    const auto* bytes = static_cast<const uint8_t*>(data);
    AssignDrawn(&lastDrawVertices, type, bytes, static_cast<size_t>(gfx::VertexCountFor(type, primitiveCount)) * stride,
                stride);
    if (keepDrawnVertices) drawnVertices.push_back(lastDrawVertices);
}

gfx::DeviceTexture* RecordingDevice::CreateTexture(int32_t width, int32_t height, uint32_t usage,
                                                   gfx::TextureFormat format) {
    Add(Format("CreateTexture %d %d %u %u", width, height, usage, static_cast<unsigned>(format)));
    if (width <= 0 || height <= 0) return nullptr;
    ++liveTextures;
    return new gfx::DeviceTexture{m_nextId++, width, height, usage};
}

void RecordingDevice::ReleaseTexture(gfx::DeviceTexture* texture) {
    if (texture == nullptr) return;
    Add(Format("ReleaseTexture tex%d", texture->id));
    // Unbinds the texture from its target slots; otherwise GetRenderTarget would return a freed
    // pointer. The loop takes references so that it can write the slots.
    for (gfx::DeviceTexture*& target : m_targets) {
        if (target == texture) target = nullptr;
    }
    --liveTextures;
    delete texture;
}

bool RecordingDevice::UpdateTexture(gfx::DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const void*, int32_t pitch) {
    Add(Format("UpdateTexture tex%d %d %d %d %d %d", IdOf(texture), x, y, width, height, pitch));
    // The pixels are ignored and only the rectangle is judged: on a texture 64 wide, x = 32 with
    // width 40 reaches 72 and is refused.
    return texture != nullptr && x >= 0 && y >= 0 && x + width <= texture->width && y + height <= texture->height;
}

void RecordingDevice::SetTexture(uint32_t stage, gfx::DeviceTexture* texture) {
    Add(Format("SetTexture %u tex%d", stage, IdOf(texture)));
}

bool RecordingDevice::SetRenderTarget(uint32_t slot, gfx::DeviceTexture* texture) {
    Add(Format("SetRenderTarget %u tex%d", slot, IdOf(texture)));
    if (slot >= 4) return false;
    m_targets[slot] = texture;
    // As in Direct3D 9, changing target 0 resets the viewport to the whole target. Null stands for
    // the back buffer, with the size from the last successful Reset. Slots 1 to 3 leave the
    // viewport alone.
    if (slot == 0) {
        m_viewport.x = m_viewport.y = 0;
        m_viewport.width = texture != nullptr ? texture->width : m_present.backBufferWidth;
        m_viewport.height = texture != nullptr ? texture->height : m_present.backBufferHeight;
    }
    return true;
}

gfx::DeviceTexture* RecordingDevice::GetRenderTarget(uint32_t slot) const {
    return slot < 4 ? m_targets[slot] : nullptr;
}

gfx::DeviceSurface* RecordingDevice::CreateDepthStencilSurface(int32_t width, int32_t height) {
    Add(Format("CreateDepthStencilSurface %d %d", width, height));
    return new gfx::DeviceSurface{m_nextId++};
}

void RecordingDevice::ReleaseSurface(gfx::DeviceSurface* surface) {
    // The back buffer's depth surface is ignored because the destructor deletes it; freeing it
    // here would delete it twice.
    if (surface == nullptr || surface == m_backDepth) return;
    Add(Format("ReleaseSurface %d", surface->id));
    if (m_depth == surface) m_depth = nullptr;
    delete surface;
}

gfx::DeviceSurface* RecordingDevice::GetBackBufferDepthStencil() {
    return m_backDepth;
}

void RecordingDevice::SetDepthStencilSurface(gfx::DeviceSurface* surface) {
    // Null is logged as -1, since 0 is already the id of the back buffer's depth surface.
    Add(Format("SetDepthStencilSurface %d", surface == nullptr ? -1 : surface->id));
    m_depth = surface;
}

bool RecordingDevice::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    Add(Format("ReadPixels %d %d %d %d", x, y, width, height));
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > m_present.backBufferWidth ||
        y + height > m_present.backBufferHeight)
        return false;
    // Fills the rows without gaps, so out needs room for width * height values.
    for (int32_t i = 0; i < width * height; ++i)
        out[i] = targetColour;
    return true;
}
