// What byte buffers need of surfaces and vertex buffers. Both belong to the
// graphics layer, which installs its implementation at start-up; until then
// no surface and no vertex buffer exists.
#pragma once

#include <cstdint>

struct BufferVertexSource {
    bool frozen;
    int32_t vertexCount;
    // Bytes per vertex of the buffer's format; 0 when it has no format.
    int32_t stride;
    // vertexCount x stride bytes.
    const uint8_t* bytes;
};

class IBufferGraphics {
public:
    virtual ~IBufferGraphics() = default;

    virtual bool Surface_Exists(int32_t surface) = 0;
    virtual int32_t Surface_GetWidth(int32_t surface) = 0;
    virtual int32_t Surface_GetHeight(int32_t surface) = 0;
    // width x height 32-bit pixels, rows top to bottom; false when they cannot be read.
    virtual bool Surface_ReadPixels(int32_t surface, uint32_t* pixels) = 0;
    // Replaces the surface's pixels with width x height packed 32-bit pixels.
    virtual bool Surface_WritePixels(int32_t surface, const uint32_t* pixels) = 0;

    // False when no vertex buffer has that index.
    virtual bool VertexBuffer_Get(int32_t index, BufferVertexSource* out) = 0;
};

// Never null. Installing null restores the default, which has nothing.
IBufferGraphics* BufferGraphics();
void BufferGraphics_Install(IBufferGraphics* graphics);
