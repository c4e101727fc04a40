// Script-owned vertex buffers: blocks of vertices in a user vertex format,
// filled between vertex_begin and vertex_end, drawn with vertex_submit and
// optionally frozen into a static device buffer. Main thread only.
#pragma once

#include <cstdint>

class BatchVertexBuffer;
class CVertexFormat;
struct D3DTexture;

struct CVertexBuffer {
    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_writePosition = 0;
    int32_t m_elementsWritten = 0;
    int32_t m_elementCount = 0;
    uint32_t m_writtenMask = 0;
    int32_t m_vertexCount = 0;
    bool m_frozen = false;
    // Each holds a use of its format.
    CVertexFormat* m_writingFormat = nullptr;
    CVertexFormat* m_contentsFormat = nullptr;
    BatchVertexBuffer* m_deviceBuffer = nullptr;
};

// A new buffer of size zero-filled bytes; -1 when the block cannot be had.
int32_t VertexBuffer_Create(int32_t size);
CVertexBuffer* VertexBuffer_Get(int32_t id);
bool VertexBuffer_Delete(int32_t id);
void VertexBuffer_Freeze(CVertexBuffer* buffer);
// The device's shut-down: every device buffer goes; frozen buffers stay frozen.
void VertexBuffer_ReleaseAllDevice();
// Deletes every buffer (the runner's free-all, before the formats go).
void VertexBuffer_FreeAll();
int32_t VertexBuffer_SlotCount();
// Sets the writing format (taking a use) and zeroes the counters.
void VertexBuffer_Begin(CVertexBuffer* buffer, CVertexFormat* format);
// The finished contents take the writing format.
void VertexBuffer_End(CVertexBuffer* buffer);
// Draws the contents (frozen: from the device buffer) as primitives of a kind.
void VertexBuffer_Submit(CVertexBuffer* buffer, int32_t kind, D3DTexture* texture);
// The vertices the contents hold within the block: the vertex count, cut
// to what fits in the capacity at the contents stride.
int32_t VertexBuffer_DrawableCount(const CVertexBuffer* buffer);

// The builtins' checked or unchecked writer routines.
void Vertex_SetErrorChecking(bool checked);
void VertexBuffer_RegisterFunctions();
