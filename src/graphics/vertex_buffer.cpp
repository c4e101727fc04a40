/*
 * Keeps the vertex buffers in a growable table whose index is the id given out. Vertices gather in
 * m_data between Begin and End, and End moves the format from the writing slot to the contents
 * slot. Submit then copies them into the batch, or, once Freeze has uploaded them to a device
 * buffer and freed m_data, draws from that buffer. Format pointers change only through SetFormat,
 * which keeps the formats' use counts right, so buffers must be freed while their formats still
 * exist.
 */
#include "graphics/vertex_buffer.h"

#include <cstring>

#include "core/memory_manager.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"

namespace {

// A null entry is a free slot, and VertexBuffer_Create hands out the lowest one, so the id of a
// deleted buffer comes back for a later one.
CVertexBuffer** g_buffers = nullptr;
int32_t g_slots = 0;

// The slot is changed before the old use is dropped, because dropping the last use of a deleted
// format destroys it and the slot must not still point there.
void SetFormat(CVertexFormat** slot, CVertexFormat* format) {
    if (*slot == format) return;
    VertexFormat_AddUse(format);
    CVertexFormat* old = *slot;
    *slot = format;
    VertexFormat_ReleaseUse(old);
}

void ReleaseDeviceBuffer(CVertexBuffer* b) {
    if (b->m_deviceBuffer == nullptr) return;
    b->m_deviceBuffer->Release();
    delete b->m_deviceBuffer;
    b->m_deviceBuffer = nullptr;
}

// A static device buffer for the contents; null when there is nothing to
// hold or none could be made (the batch has reported that).
BatchVertexBuffer* MakeDeviceBuffer(const CVertexBuffer* b, int32_t count) {
    if (b->m_contentsFormat == nullptr || count <= 0 || b->m_contentsFormat->m_stride <= 0) return nullptr;
    auto* record = new BatchVertexBuffer();
    if (!record->Create(b->m_contentsFormat->m_layoutKey, count, 0)) {
        delete record;
        return nullptr;
    }
    return record;
}

}  // namespace

int32_t VertexBuffer_Create(int32_t size) {
    if (size < 0) return -1;
    // An empty buffer still gets one byte, so a null pointer here means only that the allocation
    // failed.
    auto* data =
        static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(size > 0 ? size : 1), __FILE__, __LINE__, true));
    if (data == nullptr) return -1;
    int32_t id = 0;
    while (id < g_slots && g_buffers[id] != nullptr)
        ++id;
    if (id == g_slots) {
        int32_t grown = g_slots == 0 ? 32 : g_slots * 2;
        g_buffers = MemoryManager_ReallocTyped(g_buffers, sizeof(CVertexBuffer*) * static_cast<size_t>(grown));
        // The table goes from 0 to 32 slots, then 64, 128 and so on. The new part must be nulled
        // by hand, since the search above and VertexBuffer_Get take any other value for a live
        // buffer.
        for (int32_t i = g_slots; i < grown; ++i)
            g_buffers[i] = nullptr;
        g_slots = grown;
    }
    auto* b = new CVertexBuffer();
    b->m_data = data;
    b->m_capacity = size;
    g_buffers[id] = b;
    return id;
}

CVertexBuffer* VertexBuffer_Get(int32_t id) {
    return id >= 0 && id < g_slots ? g_buffers[id] : nullptr;
}

int32_t VertexBuffer_SlotCount() {
    return g_slots;
}

bool VertexBuffer_Delete(int32_t id) {
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return false;
    // The batch may hold vertices of its format.
    GR_D3D_FlushBatch();
    MemoryManager_Free(b->m_data);
    ReleaseDeviceBuffer(b);
    SetFormat(&b->m_writingFormat, nullptr);
    SetFormat(&b->m_contentsFormat, nullptr);
    delete b;
    g_buffers[id] = nullptr;
    return true;
}

void VertexBuffer_FreeAll() {
    for (int32_t i = 0; i < g_slots; ++i)
        VertexBuffer_Delete(i);
    MemoryManager_Free(g_buffers);
    g_buffers = nullptr;
    g_slots = 0;
}

void VertexBuffer_ReleaseAllDevice() {
    for (int32_t i = 0; i < g_slots; ++i) {
        if (g_buffers[i] != nullptr) ReleaseDeviceBuffer(g_buffers[i]);
    }
}

int32_t VertexBuffer_DrawableCount(const CVertexBuffer* b) {
    if (b == nullptr || b->m_contentsFormat == nullptr || b->m_contentsFormat->m_stride <= 0) return 0;
    // Whole vertices only: a capacity of 100 bytes at a stride of 24 fits 4, so a count of 10 is
    // cut to 4.
    int64_t fits = b->m_capacity / b->m_contentsFormat->m_stride;
    return static_cast<int32_t>(b->m_vertexCount < fits ? b->m_vertexCount : fits);
}

// m_contentsFormat keeps its earlier value until VertexBuffer_End replaces it.
void VertexBuffer_Begin(CVertexBuffer* b, CVertexFormat* format) {
    SetFormat(&b->m_writingFormat, format);
    b->m_writePosition = 0;
    b->m_elementsWritten = 0;
    b->m_writtenMask = 0;
    b->m_vertexCount = 0;
    b->m_elementCount = format != nullptr ? format->m_elementCount : 0;
}

void VertexBuffer_End(CVertexBuffer* b) {
    // The contents slot takes its use before the writing slot gives its own up. The other way
    // round, a format deleted during writing could lose its last use here and be destroyed.
    SetFormat(&b->m_contentsFormat, b->m_writingFormat);
    SetFormat(&b->m_writingFormat, nullptr);
}

void VertexBuffer_Freeze(CVertexBuffer* b) {
    if (b == nullptr || b->m_frozen) return;
    int32_t count = VertexBuffer_DrawableCount(b);
    ReleaseDeviceBuffer(b);
    b->m_deviceBuffer = MakeDeviceBuffer(b, count);
    if (b->m_deviceBuffer != nullptr) b->m_deviceBuffer->Upload(b->m_data, count * b->m_contentsFormat->m_stride);
    // The cut count is stored because the frozen path of VertexBuffer_Submit draws m_vertexCount
    // as it stands. m_capacity is left alone and still tells the old block size.
    b->m_vertexCount = count;
    b->m_frozen = true;
    MemoryManager_Free(b->m_data);
    b->m_data = nullptr;
}

void VertexBuffer_Submit(CVertexBuffer* b, int32_t kind, D3DTexture* texture) {
    if (b == nullptr || b->m_contentsFormat == nullptr) return;
    if (b->m_frozen) {
        if (b->m_vertexCount <= 0) return;
        if (b->m_deviceBuffer == nullptr || !b->m_deviceBuffer->IsValid()) {
            // Made again after the device went; the vertices went with the old
            // one, so the new buffer holds zeros.
            ReleaseDeviceBuffer(b);
            b->m_deviceBuffer = MakeDeviceBuffer(b, b->m_vertexCount);
            if (b->m_deviceBuffer == nullptr) return;
            int64_t bytes = static_cast<int64_t>(b->m_vertexCount) * b->m_contentsFormat->m_stride;
            auto* zeros =
                static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(bytes), __FILE__, __LINE__, true));
            b->m_deviceBuffer->Upload(zeros, static_cast<int32_t>(bytes));
            MemoryManager_Free(zeros);
        }
        GR_D3D_DrawVertexBuffer(kind, b->m_vertexCount, texture, b->m_deviceBuffer);
        return;
    }
    int32_t count = VertexBuffer_DrawableCount(b);
    if (count <= 0) return;
    size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(b->m_contentsFormat->m_stride);
    // The vertices are copied into space the batch hands out, so an unfrozen buffer can be
    // refilled after this. When no space is given, nothing is drawn.
    uint8_t* p = GR_D3D_AllocVertices(kind, texture, b->m_contentsFormat->m_layoutKey, count);
    if (p != nullptr) std::memcpy(p, b->m_data, bytes);
}
