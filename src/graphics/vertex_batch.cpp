/*
 * Collects vertices into one pending batch, GR_Batch, and turns it into draw calls. A request goes
 * through Alloc, which either extends the open batch or has GR_D3D_FlushBatch draw it and then
 * starts a new one in the ring, a pool buffer or plain memory. The flush binds the texture, lets
 * GR_D3D_DrawBatch unlock the buffer and issue the draw, and then sends the waiting render states.
 * BatchVertexBuffer tracks its place in a device buffer through lockStart and used.
 * GR_D3D_InitBatch has to run before the first request, because Alloc grows its sizes by doubling
 * and they start at zero.
 */
#include "graphics/vertex_batch.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/profiler.h"
#include "graphics/d3d_device.h"
#include "graphics/render_state_cache.h"
#include "runner/error_report.h"
#include "script/vm_error.h"

// Static storage starts this zeroed, so the first GR_D3D_InitBatch finds null lists and pointers
// to free.
VertexBatch GR_Batch;

namespace {

// Its address alone matters: it serves as a texture pointer that equals no real texture and must
// not be dereferenced.
char g_marker;
VertexFormatLookup g_formats;
// Where a request goes when no vertex buffer could be made: the writes land
// here and are never drawn.
uint8_t* g_scratch = nullptr;
int32_t g_scratchBytes = 0;

bool IsFormatId(int32_t format) {
    return (format & VERTEX_FORMAT_ID_BIT) != 0;
}

bool IsStrip(int32_t type) {
    return type == gfx::PRIM_LINESTRIP || type == gfx::PRIM_TRIANGLESTRIP || type == gfx::PRIM_TRIANGLEFAN;
}

// A format id is no FVF code, so a buffer for such vertices is created with FVF 0 and its layout
// comes from the declaration set at draw time.
uint32_t DeviceFVF(int32_t format) {
    return IsFormatId(format) ? 0u : static_cast<uint32_t>(format);
}

void SetLayout(gfx::RenderDevice* device, int32_t format) {
    if (IsFormatId(format)) {
        device->SetFVF(0);
        if (g_formats.declaration != nullptr) device->SetVertexDeclaration(g_formats.declaration(format));
    } else {
        device->SetFVF(static_cast<uint32_t>(format));
    }
}

// Grows but does not shrink. Growing frees the old block without copying it, so a pointer from an
// earlier call is dead after a larger request.
uint8_t* Scratch(int32_t bytes) {
    if (bytes > g_scratchBytes) {
        MemoryManager_Free(g_scratch);
        g_scratch = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(bytes), __FILE__, __LINE__, true));
        g_scratchBytes = bytes;
    }
    return g_scratch;
}

void ReportCreationFailure(int64_t length) {
    VM_Error(
        "Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total size of "
        "%d KB\n",
        static_cast<int>(length), GR_Batch.buffersMade, static_cast<int>(GR_Batch.bufferBytesMade / 1024));
}

void CountBuffer(int64_t length) {
    ++GR_Batch.buffersMade;
    GR_Batch.bufferBytesMade += length;
}

// An empty batch that the next request starts anew.
void EmptyBatch() {
    // Type -1 keeps GR_D3D_FlushBatch from drawing, and closed stops the next request from
    // joining. The marker is used instead of null because null is a valid texture for an
    // untextured batch.
    VertexBatch& b = GR_Batch;
    b.type = -1;
    b.closed = true;
    b.texture = GR_D3D_BatchMarker();
    b.size = 0;
    b.tinted = false;
}

}  // namespace

D3DTexture* GR_D3D_BatchMarker() {
    return reinterpret_cast<D3DTexture*>(&g_marker);
}

// The two function pointers are copied, so the caller's struct may go away, but the functions must
// stay callable.
void GR_D3D_SetVertexFormatLookup(const VertexFormatLookup& lookup) {
    g_formats = lookup;
}

const VertexFormatLookup& GR_D3D_VertexFormatLookup() {
    return g_formats;
}

// A format id without a registered stride function gives 0. Buffer creation then computes a length
// of 0 and reports failure.
int32_t GR_D3D_VertexSize(int32_t format) {
    if (IsFormatId(format)) return g_formats.stride != nullptr ? g_formats.stride(format) : 0;
    return static_cast<int32_t>(gfx::FVFVertexSize(static_cast<uint32_t>(format)));
}

// A value other than the three known sizes passes through unchanged, which lets callers hand a
// format id in place of a size. For example 24 becomes 0x142, while an id with
// VERTEX_FORMAT_ID_BIT set stays itself.
int32_t GR_D3D_FVFForVertexSize(int32_t size) {
    switch (size) {
        case 16:
            return static_cast<int32_t>(FVF_PC);
        case 24:
            return static_cast<int32_t>(FVF_PCT);
        case 36:
            return static_cast<int32_t>(FVF_PNCT);
        default:
            return size;
    }
}

// The callout, when installed, does the whole binding. Without one the stage is unbound, whatever
// texture was asked for.
void GR_D3D_SetTexture(uint32_t stage, D3DTexture* texture) {
    if (GR_Callouts().setTexture != nullptr) {
        GR_Callouts().setTexture(stage, texture);
        return;
    }
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->SetTexture(stage, nullptr);
}

// ---- Buffers ----

bool BatchVertexBuffer::Create(int32_t fmt, int32_t size, uint32_t mode) {
    // Expects a record whose buffer is still null, since the fallbacks below are tried on a null
    // buffer. In byte mode size, used and lockStart count bytes, otherwise vertices: size 1000
    // with stride 24 makes a buffer of 24000 bytes.
    format = fmt;
    stride = GR_D3D_VertexSize(fmt);
    capacity = size;
    frameStamp = 0;
    used = 0;
    lockStart = 0;
    write = nullptr;
    flags = (mode & BYTE_MODE) != 0 ? BYTE_MODE : 0;
    // Computed in 64 bits so that a large vertex count cannot wrap before the range check below.
    int64_t length = (flags & BYTE_MODE) != 0 ? size : static_cast<int64_t>(size) * stride;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || length <= 0 || length > 0x7FFFFFFF) {
        ReportCreationFailure(length);
        return false;
    }
    uint32_t bytes = static_cast<uint32_t>(length);
    if ((mode & DYNAMIC) != 0) {
        buffer = device->CreateVertexBuffer(bytes, gfx::USAGE_DYNAMIC, DeviceFVF(fmt), gfx::POOL_SYSTEMMEM);
        // DYNAMIC is recorded only when the dynamic buffer was really made. Lock and Upload choose
        // their lock flags from it, and discard or no-overwrite locks belong to dynamic buffers.
        if (buffer != nullptr) flags |= DYNAMIC;
    }
    if (buffer == nullptr)
        buffer = device->CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, DeviceFVF(fmt),
                                            GR_Device.managedPool ? gfx::POOL_MANAGED : gfx::POOL_DEFAULT);
    if (buffer == nullptr)
        buffer = device->CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, DeviceFVF(fmt), gfx::POOL_DEFAULT);
    if (buffer == nullptr) {
        ReportCreationFailure(length);
        return false;
    }
    CountBuffer(length);
    return true;
}

// Locks from used to the end of the buffer and returns the address of the first free place. A call
// on a locked buffer returns the same pointer and leaves lockStart alone. Null means there is no
// device or buffer, or the lock failed.
uint8_t* BatchVertexBuffer::Lock() {
    if ((flags & LOCKED) != 0) return write;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || buffer == nullptr) return nullptr;
    bool byteMode = (flags & BYTE_MODE) != 0;
    int32_t unit = byteMode ? 1 : stride;
    uint32_t offset = static_cast<uint32_t>(used * unit);
    uint32_t bytes = static_cast<uint32_t>((capacity - used) * unit);
    // The draw later starts at this position, and used - lockStart is what has been written since.
    lockStart = used;
    uint32_t lockFlags;
    // The first lock of a frame may discard the old contents, because ResetBatchBuffers has set
    // used back to 0. Byte mode skips this branch, so the ring does not get USED_IN_FRAME.
    if (!byteMode && (flags & USED_IN_FRAME) == 0) {
        flags |= USED_IN_FRAME;
        lockFlags = (flags & DYNAMIC) != 0 ? gfx::LOCK_DISCARD : 0;
    } else if ((flags & DYNAMIC) == 0) {
        lockFlags = 0;
    } else {
        // Behind earlier vertices, no-overwrite promises that those already handed to the device
        // stay untouched. At offset 0 the buffer starts over, and discard keeps the new writes
        // from disturbing draws still in progress.
        lockFlags = offset > 0 ? gfx::LOCK_NOOVERWRITE : gfx::LOCK_DISCARD;
    }
    void* p = device->LockVertexBuffer(buffer, offset, bytes, lockFlags);
    if (p == nullptr) return nullptr;
    flags |= LOCKED;
    write = static_cast<uint8_t*>(p);
    return write;
}

void BatchVertexBuffer::Unlock() {
    if ((flags & LOCKED) == 0) return;
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->UnlockVertexBuffer(buffer);
    flags &= ~LOCKED;
    write = nullptr;
}

void BatchVertexBuffer::UnlockWritten() {
    if ((flags & LOCKED) == 0) return;
    const int64_t unit = (flags & BYTE_MODE) != 0 ? 1 : stride;
    // In bytes: with stride 24, lockStart 100 and used 140, this is 960.
    const int64_t written = used > lockStart ? (used - lockStart) * unit : 0;
    if (gfx::RenderDevice* device = GR_D3D_Device())
        device->UnlockVertexBufferWritten(buffer, static_cast<uint32_t>(written));
    flags &= ~LOCKED;
    write = nullptr;
}

// Replaces the contents from the start of the buffer, cutting data longer than the capacity. It
// leaves used and lockStart as they are and does nothing while the buffer is locked.
void BatchVertexBuffer::Upload(const void* data, int32_t bytes) {
    if ((flags & LOCKED) != 0 || data == nullptr || bytes <= 0) return;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || buffer == nullptr) return;
    int64_t limit = (flags & BYTE_MODE) != 0 ? capacity : static_cast<int64_t>(capacity) * stride;
    if (bytes > limit) bytes = static_cast<int32_t>(limit);
    void* p = device->LockVertexBuffer(buffer, 0, static_cast<uint32_t>(bytes),
                                       (flags & DYNAMIC) != 0 ? gfx::LOCK_DISCARD : 0);
    if (p == nullptr) {
        Runner_ReportError("Error: Could not update vertex buffer", false);
        return;
    }
    std::memcpy(p, data, static_cast<size_t>(bytes));
    if (!device->UnlockVertexBuffer(buffer)) Runner_ReportError("Error: Could not unlock vertex buffer", false);
}

// Unlocks first, so the device is not asked to release a buffer that is still mapped. The record
// itself stays in the pool list; unlinking and deleting it is up to the caller.
void BatchVertexBuffer::Release() {
    Unlock();
    if (buffer != nullptr) {
        if (gfx::RenderDevice* device = GR_D3D_Device()) device->ReleaseVertexBuffer(buffer);
    }
    buffer = nullptr;
}

void BatchVertexBuffer::Clear() {
    used = 0;
    lockStart = 0;
}

// ---- The pool list ----

void VertexBufferPool_Append(BatchVertexBuffer* record) {
    VertexBatch& b = GR_Batch;
    record->prev = b.poolTail;
    record->next = nullptr;
    if (b.poolTail != nullptr)
        b.poolTail->next = record;
    else
        b.poolHead = record;
    b.poolTail = record;
}

// Unlinks without freeing. The checks against head and tail leave the list intact when the record
// is not in it.
void VertexBufferPool_Remove(BatchVertexBuffer* record) {
    VertexBatch& b = GR_Batch;
    if (record->prev != nullptr)
        record->prev->next = record->next;
    else if (b.poolHead == record)
        b.poolHead = record->next;
    if (record->next != nullptr)
        record->next->prev = record->prev;
    else if (b.poolTail == record)
        b.poolTail = record->prev;
    record->prev = record->next = nullptr;
}

// Returns the first buffer of the format with room for count vertices that has rested long enough,
// or makes a new one; null if that fails. The record comes back unlocked and its used is not
// advanced, which Alloc does afterwards.
BatchVertexBuffer* VertexBufferPool_Find(int32_t count, int32_t format) {
    VertexBatch& b = GR_Batch;
    for (BatchVertexBuffer* r = b.poolHead; r != nullptr; r = r->next) {
        // A buffer used in frame 10 is stamped 10 by the reset and is taken again from frame 15,
        // when 10 + 4 < 15. During the frame of its first use it still carries its old stamp, so
        // later batches can go on filling it.
        if (r->format == format && r->capacity - r->used >= count && r->frameStamp + 4 < b.frameCounter) return r;
    }
    auto* record = new BatchVertexBuffer();
    record->format = format;
    record->stride = GR_D3D_VertexSize(format);
    record->capacity = count > b.smallestPoolVertices ? count : b.smallestPoolVertices;
    int64_t length = static_cast<int64_t>(record->capacity) * record->stride;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device != nullptr && length > 0 && length <= 0x7FFFFFFF) {
        record->buffer = device->CreateVertexBuffer(static_cast<uint32_t>(length), gfx::USAGE_DYNAMIC,
                                                    DeviceFVF(format), gfx::POOL_SYSTEMMEM);
        if (record->buffer != nullptr) {
            record->flags |= BatchVertexBuffer::DYNAMIC;
        } else {
            record->buffer = device->CreateVertexBuffer(static_cast<uint32_t>(length), gfx::USAGE_WRITEONLY,
                                                        DeviceFVF(format), gfx::POOL_DEFAULT);
        }
    }
    if (record->buffer == nullptr) {
        ReportCreationFailure(length);
        delete record;
        return nullptr;
    }
    CountBuffer(length);
    // An old stamp makes the new buffer available at once: at counter 10 it is 3, and 3 + 4 < 10.
    // Starting the counter at 10 also keeps this unsigned subtraction from wrapping.
    record->frameStamp = b.frameCounter - 7;
    VertexBufferPool_Append(record);
    return record;
}

// ---- The batch ----

void GR_D3D_InitBatch(int method) {
    // Frees what an earlier initialisation left, so calling this again does not leak.
    GR_D3D_FreeBatchBuffers();
    VertexBatch& b = GR_Batch;
    // An unknown method falls back to the ring.
    b.method = method >= VB_METHOD_RING && method <= VB_METHOD_MEMORY ? method : VB_METHOD_RING;
    b.memoryCapacity = BATCH_INITIAL_BYTES;
    b.ringSize = BATCH_INITIAL_BYTES;
    b.frameCounter = 10;
    b.smallestPoolVertices = 16384;
    b.buffersMade = 0;
    b.bufferBytesMade = 0;
    b.drawCallsThisFrame = 0;
    b.baseStage = 0;
    b.vertexCount = 0;
    b.stride = 0;
    EmptyBatch();
}

namespace {

// Room for `count` vertices in the pending batch, or a new one.
uint8_t* Alloc(int32_t type, D3DTexture* texture, int32_t size, int32_t count) {
    VertexBatch& b = GR_Batch;
    if (count < 0) count = 0;
    // Joining needs the same texture, type and size, an open batch and no waiting render state. A
    // waiting state must not affect vertices already collected, so it forces a flush first.
    if (texture == b.texture && type == b.type && size == b.size && g_RenderStateCache.Dirty() == 0 && !b.closed) {
        switch (b.method) {
            case VB_METHOD_MEMORY:
                if (static_cast<int64_t>(b.vertexCount + count) * b.stride <= b.memoryCapacity) {
                    uint8_t* p = b.memory + static_cast<ptrdiff_t>(b.stride) * b.vertexCount;
                    b.vertexCount += count;
                    return p;
                }
                break;
            case VB_METHOD_RING:
                if (b.current != nullptr &&
                    b.current->used + static_cast<int64_t>(count) * b.stride <= b.current->capacity) {
                    // writeBase is the address of lockStart, so free room begins used - lockStart
                    // behind it. The ring counts both in bytes; the pool case below counts
                    // vertices and multiplies by the stride.
                    uint8_t* p = b.writeBase + (b.current->used - b.current->lockStart);
                    b.current->used += count * b.stride;
                    return p;
                }
                break;
            default:
                if (b.current != nullptr && b.current->used + count <= b.current->capacity) {
                    uint8_t* p =
                        b.writeBase + static_cast<ptrdiff_t>(b.stride) * (b.current->used - b.current->lockStart);
                    b.current->used += count;
                    return p;
                }
                break;
        }
    }

    // Must come before the fields below are overwritten, since the flush draws the old batch with
    // its texture, type, size and stride.
    GR_D3D_FlushBatch();
    b.texture = texture;
    b.type = type;
    b.size = size;
    int32_t fvf = GR_D3D_FVFForVertexSize(size);
    b.stride = GR_D3D_VertexSize(fvf);
    int64_t bytes = static_cast<int64_t>(b.stride) * count;
    // A second strip or fan appended to the first would be connected to it by stray primitives, so
    // such a batch takes no further requests.
    b.closed = IsStrip(type);

    if (b.method == VB_METHOD_MEMORY) {
        if (b.memoryCapacity < bytes) {
            MemoryManager_Free(b.memory);
            b.memory = nullptr;
            // The old contents need no copy, because the flush above has already drawn them.
            while (b.memoryCapacity < bytes)
                b.memoryCapacity *= 2;
        }
        if (b.memory == nullptr)
            b.memory = static_cast<uint8_t*>(
                MemoryManager_Alloc(static_cast<size_t>(b.memoryCapacity), __FILE__, __LINE__, true));
        b.vertexCount = count;
        return b.memory;
    }

    BatchVertexBuffer* buffer = nullptr;
    if (b.method == VB_METHOD_RING) {
        // A ring too small for this single request is replaced, not resized. With 294912 bytes and
        // a request of 300000, the next ring has 589824.
        if (b.ring != nullptr && b.ringSize < bytes) {
            VertexBufferPool_Remove(b.ring);
            b.ring->Release();
            delete b.ring;
            b.ring = nullptr;
        }
        while (b.ringSize < bytes)
            b.ringSize *= 2;
        if (b.ring == nullptr) {
            auto* ring = new BatchVertexBuffer();
            // Format 0 with byte mode lets vertices of different layouts share the ring; the
            // stride is given per draw. On failure b.ring stays null, so the next request tries
            // again.
            if (ring->Create(0, b.ringSize, BatchVertexBuffer::DYNAMIC | BatchVertexBuffer::BYTE_MODE)) {
                ring->frameStamp = b.frameCounter - 7;
                // Being in the pool list is what lets GR_D3D_FreeBatchBuffers release the ring
                // along with the pool buffers.
                VertexBufferPool_Append(ring);
                b.ring = ring;
            } else {
                delete ring;
            }
        }
        buffer = b.ring;
        // Wraps to the start when the request does not fit in the rest: at 294000 of 294912 bytes,
        // ten quads of 24-byte vertices need 960 and do not fit. Lock then sees offset 0 and
        // discards.
        if (buffer != nullptr && buffer->used + bytes > buffer->capacity) buffer->used = 0;
    } else {
        buffer = VertexBufferPool_Find(count, fvf);
    }
    uint8_t* base = buffer != nullptr ? buffer->Lock() : nullptr;
    if (base == nullptr) {
        // No buffer: the vertices are taken and dropped.
        EmptyBatch();
        // A null current also makes GR_D3D_ReturnVertices leave the buffers alone for this dropped
        // request.
        b.current = nullptr;
        return Scratch(static_cast<int32_t>(bytes > 0 ? bytes : 1));
    }
    b.current = buffer;
    b.writeBase = base;
    if (b.method == VB_METHOD_RING)
        buffer->used += count * b.stride;
    else
        buffer->used += count;
    return base;
}

}  // namespace

uint8_t* GR_D3D_AllocVertices(int32_t type, D3DTexture* texture, int32_t size, int32_t count) {
    uint8_t* p = Alloc(type, texture, size, count);
    // Set after Alloc, because a flush inside it clears the flag. The colours to be written are
    // unknown here, so the batch is assumed to be tinted.
    GR_Batch.tinted = true;
    return p;
}

uint8_t* GR_D3D_AllocQuads(D3DTexture* texture, int32_t size, int32_t quads, bool* triangles, bool opaqueWhite) {
    VertexBatch& b = GR_Batch;
    const bool joins = !b.closed && b.texture == texture && b.size == size && g_RenderStateCache.Dirty() == 0;
    // The common case, one more quad behind those of an open quad list in
    // the ring buffer, is taken here, with the checks Alloc would make.
    if (joins && b.type == gfx::PRIM_QUADLIST && b.method == VB_METHOD_RING && b.current != nullptr && quads >= 0) {
        // Four vertices a quad: one quad of 24-byte vertices takes 96 bytes.
        const int64_t bytes = static_cast<int64_t>(quads) * 4 * b.stride;
        if (b.current->used + bytes <= b.current->capacity) {
            uint8_t* p = b.writeBase + (b.current->used - b.current->lockStart);
            b.current->used += static_cast<int32_t>(bytes);
            *triangles = false;
            // Only ever raised here: one quad that is not opaque white takes the hint away from
            // the whole batch.
            if (!opaqueWhite) b.tinted = true;
            return p;
        }
    }
    *triangles = joins && b.type == gfx::PRIM_TRIANGLELIST;
    // Two quads take 12 vertices as triangles and 8 as a quad list. If the open triangle list has
    // no room left, Alloc starts another triangle list, so the answer in *triangles still holds.
    uint8_t* p = *triangles ? Alloc(gfx::PRIM_TRIANGLELIST, texture, size, quads * 6)
                            : Alloc(gfx::PRIM_QUADLIST, texture, size, quads * 4);
    if (!opaqueWhite) b.tinted = true;
    return p;
}

// Gives back the unused end of the latest request, so the caller must have packed its vertices at
// the front. Asking for 100, writing 60 and returning 40 leaves the next request to follow the
// 60th.
void GR_D3D_ReturnVertices(int32_t count) {
    VertexBatch& b = GR_Batch;
    if (b.method == VB_METHOD_MEMORY) {
        b.vertexCount -= count;
        if (b.vertexCount < 0) b.vertexCount = 0;
    } else if (b.current != nullptr) {
        if ((b.current->flags & BatchVertexBuffer::BYTE_MODE) != 0)
            b.current->used -= count * b.stride;
        else
            b.current->used -= count;
        // Stops at the start of this lock, so vertices of batches already drawn from the same
        // buffer are not given back.
        if (b.current->used < b.current->lockStart) b.current->used = b.current->lockStart;
    }
}

void GR_D3D_FlushBatch() {
    ProfilerScope marker(6, 14);
    VertexBatch& b = GR_Batch;
    if (b.type >= 0) {
        // Bound only now, at the draw, so requests that join a batch cost no texture change.
        GR_D3D_SetTexture(b.baseStage, b.texture);
        // Said for this draw alone: other vertices reach the device by other routes.
        gfx::RenderDevice* device = b.tinted ? nullptr : GR_D3D_Device();
        if (device != nullptr) device->SetOpaqueWhiteVertices(true);
        if (b.method == VB_METHOD_MEMORY) {
            GR_D3D_DrawBatch(b.type, b.vertexCount, b.memory, b.size);
            b.vertexCount = 0;
        } else if (b.current != nullptr) {
            if (b.method == VB_METHOD_RING) {
                // The ring counts bytes, so the difference is divided by the stride: 960 bytes at
                // 24 are 40 vertices.
                GR_D3D_DrawBatch(b.type, (b.current->used - b.current->lockStart) / b.stride, b.writeBase, b.size);
            } else {
                GR_D3D_DrawBatch(b.type, b.current->used - b.current->lockStart, b.writeBase, b.size);
                // Marks the buffer as full, so the pool search passes over it for further vertices
                // until the frame reset sets used to 0.
                if (GR_Device.smallPool) b.current->used = b.current->capacity;
            }
        }
        if (device != nullptr) device->SetOpaqueWhiteVertices(false);
        EmptyBatch();
    }
    // Sent after the draw, since the batch was collected under the earlier states. This runs even
    // when nothing was pending, so a flush also brings the device's states up to date.
    g_RenderStateCache.Flush();
}

// For the ring and the pool, data is not read: the vertices come from b.current at lockStart. Too
// few vertices for one whole primitive draw nothing and are not counted.
void GR_D3D_DrawBatch(int32_t type, int32_t n, const void* data, int32_t size) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || n < 0) return;
    auto primitive = static_cast<gfx::PrimitiveType>(type);
    uint32_t count = gfx::PrimitiveCount(primitive, static_cast<uint32_t>(n));
    if (count < 1) return;
    VertexBatch& b = GR_Batch;
    int32_t format = GR_D3D_FVFForVertexSize(size);
    if (b.method == VB_METHOD_MEMORY) {
        SetLayout(device, format);
        device->DrawPrimitiveUP(primitive, count, data, static_cast<uint32_t>(GR_D3D_VertexSize(format)));
    } else {
        BatchVertexBuffer* r = b.current;
        if (r == nullptr) return;
        // The buffer has to be unlocked before the device draws from it. lockStart survives the
        // unlock and gives the stream offset below.
        r->UnlockWritten();
        if (b.method == VB_METHOD_RING) {
            SetLayout(device, format);
            // lockStart is already a byte offset in the ring; the pool branch has to multiply it
            // by the stride.
            device->SetStreamSource(0, r->buffer, static_cast<uint32_t>(r->lockStart), static_cast<uint32_t>(b.stride));
        } else {
            SetLayout(device, r->format);
            device->SetStreamSource(0, r->buffer, static_cast<uint32_t>(r->lockStart * r->stride),
                                    static_cast<uint32_t>(r->stride));
        }
        device->DrawPrimitive(primitive, 0, count);
    }
    ++b.drawCallsThisFrame;
}

// Ends the frame for the buffers. Vertices still pending are dropped without a draw, so flush
// first if they are wanted.
void GR_D3D_ResetBatchBuffers() {
    VertexBatch& b = GR_Batch;
    for (BatchVertexBuffer* r = b.poolHead; r != nullptr; r = r->next) {
        if ((r->flags & BatchVertexBuffer::LOCKED) != 0 && r->write != nullptr) r->Unlock();
        // Lock does not set this flag in byte mode, so the ring keeps its write position across
        // frames, while pool buffers go back to empty and begin their rest.
        if ((r->flags & BatchVertexBuffer::USED_IN_FRAME) != 0) {
            if ((r->flags & BatchVertexBuffer::BYTE_MODE) == 0) r->used = 0;
            r->frameStamp = b.frameCounter;
            r->flags &= ~BatchVertexBuffer::USED_IN_FRAME;
        }
    }
    // Raised after the stamping, so the stamps name the frame that has just ended.
    ++b.frameCounter;
    b.current = nullptr;
    b.type = -1;
    b.closed = true;
    if (GR_Device.smallPool) b.smallestPoolVertices = 4096;
}

void GR_D3D_FreeBatchBuffers() {
    VertexBatch& b = GR_Batch;
    BatchVertexBuffer* r = b.poolHead;
    while (r != nullptr) {
        // Read before the delete, which destroys the link.
        BatchVertexBuffer* next = r->next;
        r->Release();
        delete r;
        r = next;
    }
    b.poolHead = b.poolTail = nullptr;
    // The ring was deleted in the loop as a member of the list, so only the pointer is cleared.
    // memoryCapacity and ringSize keep their grown values, and the next request allocates at those
    // sizes.
    b.ring = nullptr;
    b.current = nullptr;
    MemoryManager_Free(b.memory);
    b.memory = nullptr;
    MemoryManager_Free(g_scratch);
    g_scratch = nullptr;
    // Has to return to 0 with the pointer, because Scratch decides by this size alone whether to
    // allocate.
    g_scratchBytes = 0;
    b.vertexCount = 0;
    EmptyBatch();
}

void GR_D3D_DrawVertexBuffer(int32_t type, int32_t n, D3DTexture* texture, BatchVertexBuffer* record) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (record == nullptr || n <= 0 || device == nullptr) return;
    // Draws the pending batch first to keep the drawing order. The texture is bound afterwards,
    // since the flush binds the batch's own texture to the same stage.
    GR_D3D_FlushBatch();
    GR_D3D_SetTexture(GR_Batch.baseStage, texture);
    auto primitive = static_cast<gfx::PrimitiveType>(type);
    uint32_t count = gfx::PrimitiveCount(primitive, static_cast<uint32_t>(n));
    if (count < 1) return;
    record->Unlock();
    SetLayout(device, record->format);
    // lockStart counts vertices here, so the byte offset is its product with the stride: 100 at
    // stride 36 gives 3600.
    device->SetStreamSource(0, record->buffer, static_cast<uint32_t>(record->lockStart * record->stride),
                            static_cast<uint32_t>(record->stride));
    device->DrawPrimitive(primitive, 0, count);
    ++GR_Batch.drawCallsThisFrame;
}
