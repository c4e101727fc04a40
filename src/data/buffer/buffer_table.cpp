/*
 * Turns small integer ids into buffer pointers through one growable array that the functions here
 * share. New buffers go through Buffer_Add, which puts them in the lowest empty slot; lookup and
 * deletion go through Buffer_Get, which checks the range. The table owns what it holds, so
 * removing an entry also deletes the buffer.
 */
#include "data/buffer/buffer_table.h"

#include "data/buffer/buffer.h"
#include "core/memory_manager.h"
#include "script/vm_error.h"

namespace {

IBuffer** g_slots = nullptr;
int32_t g_count = 0;

}  // namespace

int32_t Buffer_FindFreeSlot() {
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_slots[i] == nullptr) return i;
    }
    int32_t first = g_count;
    int32_t grown = g_count == 0 ? 32 : g_count * 2;
    MemoryManager_ReallocRef(reinterpret_cast<void**>(&g_slots), sizeof(IBuffer*) * static_cast<size_t>(grown),
                             __FILE__, __LINE__);
    // The added slots must read as null, the mark of a free slot; growing from 32 to 64 clears 32
    // to 63.
    for (int32_t i = first; i < grown; ++i)
        g_slots[i] = nullptr;
    g_count = grown;
    return first;
}

int32_t Buffer_Add(IBuffer* buffer) {
    int32_t index = Buffer_FindFreeSlot();
    g_slots[index] = buffer;
    return index;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
    IBuffer* buffer = nullptr;
    switch (kind) {
        case eBuffer_Fast:
            buffer = new Buffer_Fast(size, kind, alignment);
            break;
        case eBuffer_Fixed:
        case eBuffer_Grow:
        case eBuffer_Wrap:
        case eBuffer_VBuffer:
            buffer = new Buffer_Standard(size, kind, alignment);
            break;
        default:
            VM_Error(
                "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                "buffer_vbuffer");
            return -1;
    }
    return Buffer_Add(buffer);
}

IBuffer* Buffer_Get(int64_t index) {
    // The index stays 64-bit until it is checked, so a huge id is refused instead of being cut
    // down to a valid slot.
    if (index < 0 || index >= g_count) return nullptr;
    return g_slots[index];
}

int32_t Buffer_WrapMemory(void* memory, int32_t size, bool owns) {
    return Buffer_Add(new Buffer_Standard(memory, size, eBuffer_Fixed, 1, owns));
}

void Buffer_Delete(int64_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // Emptied before the delete, so a lookup made during the destructor finds null.
    g_slots[index] = nullptr;
    delete buffer;
}

int32_t Buffer_TableSize() {
    return g_count;
}

void Buffer_FreeTable() {
    for (int32_t i = 0; i < g_count; ++i) {
        delete g_slots[i];
        g_slots[i] = nullptr;
    }
    MemoryManager_Free(g_slots);
    g_slots = nullptr;
    g_count = 0;
}
