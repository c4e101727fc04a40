// Every block of engine memory comes from here: a four-word header in front
// of each block, a running total of bytes in use, and ownership tests.
//
// Ownership is decided from the manager's own record of live blocks, never by
// reading memory in front of a pointer it did not hand out, so the tests are
// safe on any pointer. All calls are thread-safe; worker threads allocate too.
#pragma once

#include <cstddef>
#include <cstdint>

// Sits immediately in front of the bytes handed to the caller.
struct MemoryBlockHeader {
    uint32_t size;     // of the user area, as requested
    uint32_t marker1;  // MEMORY_MARKER_1
    uint32_t marker2;  // MEMORY_MARKER_2
    uint32_t zero;     // never has the top bit set, so no header reads as a back-offset word
};
static_assert(sizeof(MemoryBlockHeader) == 16);

constexpr uint32_t MEMORY_MARKER_1 = 0xDEADC0DE;
constexpr uint32_t MEMORY_MARKER_2 = 0xBAADB00B;

// An interior pointer carries, in the 32-bit word in front of it, this bit
// plus its distance from the start of its block (below MEMORY_INTERIOR_REACH).
constexpr uint32_t MEMORY_INTERIOR_FLAG = 0x80000000u;
constexpr uint32_t MEMORY_INTERIOR_REACH = 8192;

// Null for size 0. Never returns null otherwise: a failed request ends in the
// out-of-memory handler. The file and line name the call site only.
void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
// Null is ignored, an interior pointer releases nothing, and a pointer that is
// not the manager's goes to the C library's free.
void MemoryManager_Free(void* p);
// Grows only: a size not above the block's size returns the same pointer, and
// a larger one moves the bytes into a block whose new tail is zero. Null for a
// pointer that is not the start of a live block of the manager.
void* MemoryManager_Realloc(void* p, size_t size, const char* file, int line);
void* MemoryManager_ReallocRef(void** p, size_t size, const char* file, int line);
// True for the start of a live block and for an interior pointer of one.
bool MemoryManager_IsAllocated(const void* p);
void MemoryManager_Init();
void MemoryManager_Term();
void MemoryManager_DumpTotal();
void MemoryManager_DumpStats();
int64_t MemoryManager_BytesInUse();
int64_t MemoryManager_BlocksInUse();

// Called when the heap cannot satisfy a request; the runner installs the
// "Out of Memory!" handler at start-up. The handler does not return; without
// one the message goes to standard error and the process exits with 255.
using MemoryManager_OutOfMemoryHandler = void (*)(size_t size);
void MemoryManager_SetOutOfMemoryHandler(MemoryManager_OutOfMemoryHandler handler);

#define MM_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)

// For the containers and other callers that want a typed, always cleared block.
template <typename T>
inline T* MemoryManager_AllocTyped(size_t size) {
    return static_cast<T*>(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
}

template <typename T>
inline T* MemoryManager_ReallocTyped(T* p, size_t size) {
    return static_cast<T*>(
        MemoryManager_Realloc(const_cast<void*>(static_cast<const void*>(p)), size, __FILE__, __LINE__));
}
