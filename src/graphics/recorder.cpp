/*
 * Collects drawn primitives as vertices and plays them back later at an offset. AddPrimitive turns
 * strips and fans into separate triangles and lines, so three lists are enough and each needs only
 * one draw call. Device buffers are made from the lists at the first Replay and used again until
 * they are released. Recolour edits the vertices in memory and drops the buffers, which makes the
 * next Replay build them anew. Destroy frees both the buffers and the lists, and clears the active
 * recorder if it is this one.
 */
#include "graphics/recorder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/d3d_device.h"
#include "graphics/d3d_primitive.h"
#include "graphics/matrix_math.h"
#include "graphics/render_state_cache.h"
#include "graphics/transforms.h"

namespace {

// Not owned: setting another recorder or null destroys nothing.
GraphicsRecorder* g_active = nullptr;

// Room for n vertices at the end of the list; null when it cannot be had.
VertexPNCT* Extend(RecorderList* list, int32_t n) {
    if (n <= 0) return nullptr;
    const int32_t at = list->count;
    if (!GraphicsRecorder_GrowList(list, n)) return nullptr;
    // Taken after the growth, which may move the array. The pointer holds only until the list next
    // grows, so callers fill it at once.
    return list->vertices + at;
}

void DrawList(gfx::RenderDevice* device, RecorderList& list, gfx::PrimitiveType type, int32_t perPrimitive) {
    if (list.count <= 0) return;
    if (list.buffer == nullptr) {
        // Trims the spare room before the upload. The result can be ignored, because a failed trim
        // leaves the larger array intact.
        GraphicsRecorder_GrowList(&list, -1);
        list.buffer = GraphicsRecorder_CreateDeviceBuffer(list.vertices, list.count);
        // A list without a buffer draws nothing.
        if (list.buffer == nullptr) return;
    }
    // Integer division leaves out vertices that do not make a whole primitive.
    const int32_t primitives = list.count / perPrimitive;
    if (primitives <= 0) return;
    device->SetStreamSource(0, list.buffer, 0, sizeof(VertexPNCT));
    device->SetFVF(FVF_PNCT);
    device->DrawPrimitive(type, 0, static_cast<uint32_t>(primitives));
    ++GR_Batch.drawCallsThisFrame;
}

void ReleaseBuffer(RecorderList& list) {
    if (list.buffer == nullptr) return;
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->ReleaseVertexBuffer(list.buffer);
    list.buffer = nullptr;
}

}  // namespace

// Here n is either a number of vertices to add or a command: 0 does nothing, -1 trims the array to
// its contents and other negative values are refused. On failure the list is left as it was.
bool GraphicsRecorder_GrowList(RecorderList* list, int32_t n) {
    if (n == 0) return true;
    if (n == -1) {
        if (list->count == list->capacity) return true;
        VertexPNCT* fitted = nullptr;
        // An empty list is trimmed to no array at all, with capacity 0.
        if (list->count > 0) {
            fitted = static_cast<VertexPNCT*>(std::malloc(static_cast<size_t>(list->count) * sizeof(VertexPNCT)));
            if (fitted == nullptr) return false;
            std::memcpy(fitted, list->vertices, static_cast<size_t>(list->count) * sizeof(VertexPNCT));
        }
        std::free(list->vertices);
        list->vertices = fitted;
        list->capacity = list->count;
        return true;
    }
    if (n < 0) return false;
    const int64_t needed = static_cast<int64_t>(list->count) + n;
    // Keeps the bytes in use within a signed 32-bit size, so the unsigned 32-bit size in
    // GraphicsRecorder_CreateDeviceBuffer cannot wrap.
    if (needed > 0x7FFFFFFF / static_cast<int64_t>(sizeof(VertexPNCT))) return false;
    if (list->capacity < needed) {
        // The first growth is exact, later ones double: capacity 4 with 3 vertices and 6 more
        // needs 9, and goes through 8 to 16. Doubling keeps many small additions from copying the
        // list each time.
        int64_t capacity = list->capacity == 0 ? n : list->capacity;
        while (capacity < needed)
            capacity *= 2;
        auto* grown = static_cast<VertexPNCT*>(std::malloc(static_cast<size_t>(capacity) * sizeof(VertexPNCT)));
        if (grown == nullptr) return false;
        if (list->count > 0) std::memcpy(grown, list->vertices, static_cast<size_t>(list->count) * sizeof(VertexPNCT));
        std::free(list->vertices);
        list->vertices = grown;
        list->capacity = static_cast<int32_t>(capacity);
    }
    // The new vertices count at once but hold no values yet; the caller has to write all n of
    // them.
    list->count += n;
    return true;
}

gfx::DeviceVertexBuffer* GraphicsRecorder_CreateDeviceBuffer(const VertexPNCT* vertices, int32_t count) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || count <= 0) return nullptr;
    const auto bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(VertexPNCT));
    gfx::DeviceVertexBuffer* buffer = device->CreateVertexBuffer(
        bytes, gfx::USAGE_WRITEONLY, FVF_PNCT, GR_Device.managedPool ? gfx::POOL_MANAGED : gfx::POOL_DEFAULT);
    if (buffer == nullptr) return nullptr;
    void* room = device->LockVertexBuffer(buffer, 0, bytes, 0);
    // A buffer that cannot be locked is released again, so the caller gets either a filled buffer
    // or null.
    if (room == nullptr) {
        device->ReleaseVertexBuffer(buffer);
        return nullptr;
    }
    std::memcpy(room, vertices, bytes);
    device->UnlockVertexBuffer(buffer);
    return buffer;
}

// Kinds 2 and 3 are line list and strip, 4, 5 and 6 triangle list, strip and fan; any other kind
// is stored as points. If a list cannot grow, that primitive is dropped and the earlier ones stay.
void GraphicsRecorder::AddPrimitive(int32_t kind, int32_t count, const VertexPNCT* v) {
    switch (kind) {
        case 2: {
            // Whole lines only, so that a later line does not pair across.
            const int32_t n = count & ~1;
            if (VertexPNCT* out = Extend(&lines, n)) std::memcpy(out, v, static_cast<size_t>(n) * sizeof(VertexPNCT));
            break;
        }
        case 3: {
            if (count < 2) break;
            // Inner points are stored twice, as the end of one line and the start of the next: 4
            // points give 3 lines, or 6 vertices.
            if (VertexPNCT* out = Extend(&lines, 2 * count - 2)) {
                for (int32_t i = 0; i + 1 < count; ++i) {
                    *out++ = v[i];
                    *out++ = v[i + 1];
                }
            }
            break;
        }
        case 4: {
            // A remainder would shift all later triangles by a vertex or two, so 8 vertices are
            // stored as 6.
            const int32_t n = count - count % 3;
            if (VertexPNCT* out = Extend(&triangles, n))
                std::memcpy(out, v, static_cast<size_t>(n) * sizeof(VertexPNCT));
            break;
        }
        case 5: {
            if (count < 3) break;
            if (VertexPNCT* out = Extend(&triangles, 3 * (count - 2))) {
                for (int32_t i = 0; i + 2 < count; ++i) {
                    // Winding alternates along a strip, so odd triangles are stored backwards to
                    // face the same way as the even ones. Five vertices give 0 1 2, then 3 2 1,
                    // then 2 3 4.
                    if ((i & 1) == 0) {
                        *out++ = v[i];
                        *out++ = v[i + 1];
                        *out++ = v[i + 2];
                    } else {
                        *out++ = v[i + 2];
                        *out++ = v[i + 1];
                        *out++ = v[i];
                    }
                }
            }
            break;
        }
        case 6: {
            if (count < 3) break;
            if (VertexPNCT* out = Extend(&triangles, 3 * (count - 2))) {
                // Every triangle starts at the first vertex: five vertices give 0 1 2, 0 2 3 and 0
                // 3 4.
                for (int32_t i = 1; i + 1 < count; ++i) {
                    *out++ = v[0];
                    *out++ = v[i];
                    *out++ = v[i + 1];
                }
            }
            break;
        }
        default:
            if (VertexPNCT* out = Extend(&points, count))
                std::memcpy(out, v, static_cast<size_t>(count) * sizeof(VertexPNCT));
            break;
    }
}

void GraphicsRecorder::Recolour(uint32_t drawColour) {
    // An odd mark means that nothing is to be recoloured. Otherwise vertices whose colour equals
    // the mark are the ones that follow the draw colour.
    if ((colourMark & 1u) != 0) return;
    // Clearing the lowest bit keeps the new mark even, so the next call is not turned away. It
    // costs at most one step of blue: 0xFFFFFFFF becomes 0xFFFFFFFE.
    const uint32_t fresh = drawColour & ~1u;
    for (RecorderList* list : {&triangles, &lines, &points}) {
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->vertices[i].colour == colourMark) list->vertices[i].colour = fresh;
        }
    }
    // The buffers still hold the old colour; without them the next Replay uploads the changed
    // vertices.
    ReleaseDeviceBuffers();
    colourMark = fresh;
}

void GraphicsRecorder::Replay(float x, float y, float z) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    // Shapes batched earlier must be drawn first, and under the world matrix they were meant for.
    GR_D3D_FlushBatch();
    Matrix4 world, translation, moved;
    GR_D3D_GetMatrix(GR_MATRIX_WORLD, &world.m[0][0]);
    translation = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
    // The translation, with its offset in the fourth row, is the first factor, so the offset
    // passes through the current world matrix: under a scale of 2, an x of 10 moves the drawing by
    // 20.
    Matrix_Multiply(&moved, &translation, &world);
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, &moved.m[0][0]);
    GR_D3D_MarkClipDirty();
    const bool repeat = GR_D3D_GetTextureRepeat();
    GR_D3D_SetTextureRepeat(true);
    // The states wanted so far reach the device before the direct draws.
    g_RenderStateCache.Flush();
    // The texture is looked up anew at each replay, so a texture freed since
    // the recording is not followed.
    D3DTexture* texture = nullptr;
    GR_D3D_ResolveTexture(textureValue, &texture, nullptr);
    GR_D3D_SetTexture(GR_Batch.baseStage, texture);
    DrawList(device, triangles, gfx::PRIM_TRIANGLELIST, 3);
    DrawList(device, lines, gfx::PRIM_LINELIST, 2);
    DrawList(device, points, gfx::PRIM_POINTLIST, 1);
    // The direct draws replaced the stream source and vertex format behind the batch's back, so
    // its current run is closed and its type made invalid.
    GR_Batch.type = -1;
    GR_Batch.closed = true;
    GR_D3D_SetTextureRepeat(repeat);
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, &world.m[0][0]);
    GR_D3D_MarkClipDirty();
}

void GraphicsRecorder::ReleaseDeviceBuffers() {
    ReleaseBuffer(triangles);
    ReleaseBuffer(lines);
    ReleaseBuffer(points);
}

void GraphicsRecorder::Destroy() {
    // This comes before the reset below, which would otherwise lose the buffer pointers
    // unreleased.
    ReleaseDeviceBuffers();
    for (RecorderList* list : {&triangles, &lines, &points}) {
        std::free(list->vertices);
        *list = RecorderList{};
    }
    if (g_active == this) g_active = nullptr;
}

GraphicsRecorder* GraphicsRecorder_Active() {
    return g_active;
}

void GraphicsRecorder_SetActive(GraphicsRecorder* recorder) {
    g_active = recorder;
}
