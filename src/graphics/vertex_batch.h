// The one pending batch of vertices that all 2-D and most 3-D drawing goes
// through. A drawing routine asks GR_D3D_AllocVertices for room for n
// vertices of a primitive type, a texture and a vertex layout and writes them
// there. Requests with the same type, texture and layout are merged into one
// draw call while no render or sampler state waits in the cache; anything
// else draws the batch first.
//
// The vertices live in one of three places, chosen once at start-up: one
// large dynamic buffer used as a ring (method 0, the default), a pool of
// buffers per layout that rest for four frames after use (method 1,
// "-multivb"), or plain memory (method 2, "-novb"). Main thread only.
#pragma once

#include <cstdint>

#include "platform/render_device.h"

struct D3DTexture;

// Vertex layouts chosen by vertex size.
struct VertexPC {
    float x, y, z;
    uint32_t colour;
};
struct VertexPCT {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct VertexPNCT {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexPC) == 16 && sizeof(VertexPCT) == 24 && sizeof(VertexPNCT) == 36);

constexpr uint32_t FVF_PC = 0x42;
constexpr uint32_t FVF_PCT = 0x142;
constexpr uint32_t FVF_PNCT = 0x152;
// A user vertex format id: slot | this bit.
constexpr int32_t VERTEX_FORMAT_ID_BIT = 0x1000000;

constexpr int VB_METHOD_RING = 0;
constexpr int VB_METHOD_POOL = 1;
constexpr int VB_METHOD_MEMORY = 2;

constexpr int32_t BATCH_INITIAL_BYTES = 294912;
constexpr int32_t BATCH_MAX_VERTICES = 65536;

class BatchVertexBuffer {
public:
    static constexpr uint32_t LOCKED = 1, DYNAMIC = 2, USED_IN_FRAME = 4, BYTE_MODE = 8;

    BatchVertexBuffer* prev = nullptr;
    BatchVertexBuffer* next = nullptr;
    uint32_t flags = 0;
    gfx::DeviceVertexBuffer* buffer = nullptr;
    int32_t format = 0;
    int32_t stride = 0;
    int32_t lockStart = 0;
    int32_t used = 0;
    int32_t capacity = 0;
    uint8_t* write = nullptr;
    uint64_t frameStamp = 0;

    // mode: DYNAMIC and BYTE_MODE bits. False when no buffer could be made
    // (the fatal error has been raised).
    bool Create(int32_t format, int32_t size, uint32_t mode);
    uint8_t* Lock();
    void Unlock();
    // Unlock when only the vertices from the lock's start to used were written.
    void UnlockWritten();
    void Upload(const void* data, int32_t bytes);
    void Release();
    void Clear();
    bool IsValid() const { return true; }
};

struct VertexBatch {
    int32_t type;
    D3DTexture* texture;
    int32_t size;
    int32_t stride;
    bool closed;
    uint8_t* memory;
    int32_t memoryCapacity;
    int32_t vertexCount;
    BatchVertexBuffer* current;
    uint8_t* writeBase;
    int method;
    BatchVertexBuffer* ring;
    int32_t ringSize;
    BatchVertexBuffer* poolHead;
    BatchVertexBuffer* poolTail;
    uint64_t frameCounter;
    int32_t smallestPoolVertices;
    int32_t buffersMade;
    int64_t bufferBytesMade;
    int32_t drawCallsThisFrame;
    uint32_t baseStage;
    // Whether a vertex of the pending batch may have a colour other than
    // opaque white (the device is told when none has).
    bool tinted;
};
extern VertexBatch GR_Batch;

// The marker texture a flushed batch holds so that the next request starts anew.
D3DTexture* GR_D3D_BatchMarker();

// Reads "-multivb", "-novb" and options.ini's VertexBufferMethod; an empty batch.
void GR_D3D_InitBatch(int method);

uint8_t* GR_D3D_AllocVertices(int32_t type, D3DTexture* texture, int32_t size, int32_t count);
// Room for `quads` quads, as a quad list (four corners A, B, C, D each) or,
// when a triangle list of the same texture and layout is open, as part of it
// (six vertices A, B, C, C, D, A each), so that quads drawn between other
// triangles keep to one draw; *triangles tells which. `opaqueWhite`: every
// corner written will have the colour 0xFFFFFFFF.
uint8_t* GR_D3D_AllocQuads(D3DTexture* texture, int32_t size, int32_t quads, bool* triangles, bool opaqueWhite);
void GR_D3D_ReturnVertices(int32_t count);
inline int32_t GR_D3D_MaxBatchVertices() {
    return BATCH_MAX_VERTICES;
}
void GR_D3D_FlushBatch();
void GR_D3D_DrawBatch(int32_t type, int32_t count, const void* data, int32_t size);
void GR_D3D_ResetBatchBuffers();
void GR_D3D_FreeBatchBuffers();
void GR_D3D_DrawVertexBuffer(int32_t type, int32_t count, D3DTexture* texture, BatchVertexBuffer* record);
// Binds a texture record through the texture table (null unbinds).
void GR_D3D_SetTexture(uint32_t stage, D3DTexture* texture);

BatchVertexBuffer* VertexBufferPool_Find(int32_t count, int32_t format);
void VertexBufferPool_Append(BatchVertexBuffer* record);
void VertexBufferPool_Remove(BatchVertexBuffer* record);
int32_t GR_D3D_VertexSize(int32_t format);
int32_t GR_D3D_FVFForVertexSize(int32_t size);

// A user vertex format's stride and declaration (filled by the vertex-format
// builtins; null: format ids are unknown and draw nothing).
struct VertexFormatLookup {
    int32_t (*stride)(int32_t formatId) = nullptr;
    gfx::DeviceVertexDeclaration* (*declaration)(int32_t formatId) = nullptr;
};
void GR_D3D_SetVertexFormatLookup(const VertexFormatLookup& lookup);
const VertexFormatLookup& GR_D3D_VertexFormatLookup();
