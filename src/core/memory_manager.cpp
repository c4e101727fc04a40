// Provisional implementation: the header layout and totals; ownership tests
// and the containers are filled in with the rest of the manager.
#include "core/memory_manager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/console.h"

namespace {

constexpr uint32_t kMarker1 = 0xDEADC0DE;
constexpr uint32_t kMarker2 = 0xBAADB00B;
constexpr size_t kHeaderSize = 16;

struct Header {
    uint32_t size;
    uint32_t marker1;
    uint32_t marker2;
    uint32_t zero;
};
static_assert(sizeof(Header) == kHeaderSize);

std::mutex g_lock;
std::unordered_set<const void*>& Live() {
    static auto* live = new std::unordered_set<const void*>();
    return *live;
}
int64_t g_bytes = 0;
int64_t g_blocks = 0;
MemoryManager_OutOfMemoryHandler g_oom = nullptr;

Header* HeaderOf(void* p) {
    return reinterpret_cast<Header*>(static_cast<char*>(p) - kHeaderSize);
}

}  // namespace

void MemoryManager_SetOutOfMemoryHandler(MemoryManager_OutOfMemoryHandler handler) {
    g_oom = handler;
}

void* MemoryManager_Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    void* raw = clear ? std::calloc(1, size + kHeaderSize) : std::malloc(size + kHeaderSize);
    if (raw == nullptr) {
        if (g_oom != nullptr) g_oom(size);
        std::abort();
    }
    auto* h = static_cast<Header*>(raw);
    *h = Header{static_cast<uint32_t>(size), kMarker1, kMarker2, 0};
    void* user = static_cast<char*>(raw) + kHeaderSize;
    std::lock_guard<std::mutex> guard(g_lock);
    Live().insert(user);
    g_bytes += static_cast<int64_t>(size);
    ++g_blocks;
    return user;
}

void MemoryManager_Free(void* p) {
    if (p == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (Live().erase(p) == 0) {
            std::free(p);
            return;
        }
        g_bytes -= HeaderOf(p)->size;
        --g_blocks;
    }
    std::free(HeaderOf(p));
}

void* MemoryManager_Realloc(void* p, size_t size, const char* file, int line) {
    if (p == nullptr) return MemoryManager_Alloc(size, file, line, true);
    size_t old = HeaderOf(p)->size;
    if (size <= old) return p;
    void* fresh = MemoryManager_Alloc(size, file, line, true);
    std::memcpy(fresh, p, old);
    MemoryManager_Free(p);
    return fresh;
}

void* MemoryManager_ReallocRef(void** p, size_t size, const char* file, int line) {
    *p = MemoryManager_Realloc(*p, size, file, line);
    return *p;
}

bool MemoryManager_IsAllocated(const void* p) {
    std::lock_guard<std::mutex> guard(g_lock);
    return p != nullptr && Live().count(p) != 0;
}

void MemoryManager_Init() {}
void MemoryManager_Term() {}
void MemoryManager_DumpStats() {}

void MemoryManager_DumpTotal() {
    DebugConsole->Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(MemoryManager_BytesInUse()),
                         static_cast<unsigned long>(MemoryManager_BytesInUse()));
}

int64_t MemoryManager_BytesInUse() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_bytes;
}

int64_t MemoryManager_BlocksInUse() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_blocks;
}
