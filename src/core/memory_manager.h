// Every block of engine memory comes from here: a four-word header in front
// of each block, a running total of bytes in use, and ownership tests.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void MemoryManager_Free(void* p);
void* MemoryManager_Realloc(void* p, size_t size, const char* file, int line);
void* MemoryManager_ReallocRef(void** p, size_t size, const char* file, int line);
bool MemoryManager_IsAllocated(const void* p);
void MemoryManager_Init();
void MemoryManager_Term();
void MemoryManager_DumpTotal();
void MemoryManager_DumpStats();
int64_t MemoryManager_BytesInUse();
int64_t MemoryManager_BlocksInUse();

// Called when the heap cannot satisfy a request; the runner installs the
// "Out of Memory!" handler at start-up. The handler does not return.
using MemoryManager_OutOfMemoryHandler = void (*)(size_t size);
void MemoryManager_SetOutOfMemoryHandler(MemoryManager_OutOfMemoryHandler handler);

#define MM_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
