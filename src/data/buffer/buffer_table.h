// The buffer table: scripts hold buffers as small integer ids, indices into
// one table of buffer pointers. A slot is free when it holds null; the table
// grows by doubling (32 slots when empty) and is never emptied as a whole.
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// The first free slot, growing the table when none is free; not reserved.
int32_t Buffer_FindFreeSlot();
// Stores the buffer in a free slot and returns its index.
int32_t Buffer_Add(IBuffer* buffer);
// A Buffer_Fast for kind 3, a Buffer_Standard for kinds 0, 1, 2 and 4; any
// other kind raises a runtime error and gives -1.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// Null for an index outside the table or a free slot.
IBuffer* Buffer_Get(int64_t index);
// A fixed buffer of alignment 1 over existing memory.
int32_t Buffer_WrapMemory(void* memory, int32_t size, bool owns);
// Deletes the buffer in that slot and frees the slot; nothing for a free slot.
void Buffer_Delete(int64_t index);

// The table's slot count.
int32_t Buffer_TableSize();
// Deletes every buffer and the table. The runner never does this; process
// teardown and tests do.
void Buffer_FreeTable();
