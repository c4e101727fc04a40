// The graphics recorder: the primitives of one model drawn with one texture,
// caught as they are finished, kept as plain triangle, line and point lists
// and drawn from static device buffers at any position. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/vertex_batch.h"

struct RecorderList {
    VertexPNCT* vertices = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    gfx::DeviceVertexBuffer* buffer = nullptr;
};

// Room for n more vertices (count grows by n; the caller writes them at the
// old count); n = -1 shrinks the array to its count. False, with the list
// unchanged, when the memory cannot be had.
bool GraphicsRecorder_GrowList(RecorderList* list, int32_t n);
// A static device buffer holding the vertices; null when none can be made.
gfx::DeviceVertexBuffer* GraphicsRecorder_CreateDeviceBuffer(const VertexPNCT* vertices, int32_t count);

class GraphicsRecorder {
public:
    static constexpr uint32_t MARK_NONE = 1u;
    static constexpr uint32_t MARK_NEW = 0xFFFFFFFEu;  // -2

    GraphicsRecorder* next = nullptr;
    GraphicsRecorder* prev = nullptr;
    uint32_t colourMark = MARK_NEW;
    intptr_t textureValue = -1;
    RecorderList triangles, lines, points;

    ~GraphicsRecorder() { Destroy(); }

    void AddPrimitive(int32_t kind, int32_t count, const VertexPNCT* vertices);
    void Recolour(uint32_t drawColour);
    void Replay(float x, float y, float z);
    void ReleaseDeviceBuffers();
    void Destroy();
};

// The recorder that finished primitives go to instead of the batch, or null.
GraphicsRecorder* GraphicsRecorder_Active();
void GraphicsRecorder_SetActive(GraphicsRecorder* recorder);
