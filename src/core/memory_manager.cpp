#include "core/memory_manager.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>

#include "core/console.h"

namespace {

constexpr size_t kHeaderSize = sizeof(MemoryBlockHeader);
// The header's size word is 32 bits: anything larger cannot be described.
constexpr size_t kMaxUserSize = 0xFFFFFFFFu - kHeaderSize;

// Live blocks are recorded by the address of their user area: the address
// space is cut into 4 KiB granules, and each granule seen holding a block
// start has a bitmap with one bit per 8-byte slot. Asking whether a pointer is
// a block start is one hash probe and one bit test; finding the nearest block
// start below an address (for interior pointers) scans at most three bitmaps.
// The C library hands out 8-byte aligned memory at least, and the header is
// 16 bytes, so every user area starts on a slot.
constexpr unsigned kGranuleShift = 12;
constexpr unsigned kSlotShift = 3;
constexpr unsigned kSlotsPerGranule = 1u << (kGranuleShift - kSlotShift);
constexpr unsigned kWordsPerGranule = kSlotsPerGranule / 64;
static_assert(alignof(std::max_align_t) >= (1u << kSlotShift));

// Sharded by 64 MiB region of the address space: the C library gives each
// thread's arena its own aligned 64 MiB heaps, so a thread mostly works on
// its own shard and the shards' cache lines stay with one core.
constexpr unsigned kRegionShift = 26;
constexpr unsigned kShardBits = 8;
constexpr unsigned kShardCount = 1u << kShardBits;
constexpr size_t kInitialSlots = 64;

struct alignas(64) GranuleBits {
    uint64_t word[kWordsPerGranule];
};
static_assert(sizeof(GranuleBits) == 64);

// Critical sections are a few dozen instructions; a spinning lock is far
// cheaper than a futex-based mutex here and still yields when contended.
class SpinLock {
public:
    constexpr SpinLock() = default;
    void lock() {
        for (unsigned spins = 0; m_flag.exchange(true, std::memory_order_acquire);) {
            while (m_flag.load(std::memory_order_relaxed)) {
                if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() {
        m_flag.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool> m_flag{false};
};

class LockGuard {
public:
    explicit LockGuard(SpinLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockGuard() { m_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    SpinLock& m_lock;
};

// An open-addressed table (linear probing) from granule number to its
// bitmap. Granule 0 never holds heap memory, so key 0 marks an empty slot.
// A granule whose last block goes keeps its entry, since blocks come and go
// in the same places; emptied entries are dropped when the table is rebuilt.
// Its arrays come straight from the C library, never from the manager.
// Shards sit two cache lines apart, as the adjacent-line prefetcher pairs
// lines and would otherwise share them between cores.
struct alignas(128) Shard {
    SpinLock lock;
    uintptr_t* keys = nullptr;
    GranuleBits* bits = nullptr;
    size_t mask = 0;
    size_t used = 0;
    // Written only under the lock, read without it for the totals.
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
};

// Constant-initialised and never destroyed: blocks are allocated and freed
// by other globals' constructors and destructors, before and after main.
constinit Shard g_shards[kShardCount];
static_assert(std::is_trivially_destructible_v<Shard>);

constinit std::atomic<MemoryManager_OutOfMemoryHandler> g_outOfMemory{nullptr};
constinit std::atomic<bool> g_initialised{false};

uint64_t GranuleHash(uintptr_t granule) {
    return static_cast<uint64_t>(granule) * 0x9E3779B97F4A7C15ull;
}

Shard& ShardOf(uintptr_t granule) {
    uint64_t region = granule >> (kRegionShift - kGranuleShift);
    return g_shards[(region * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits)];
}

size_t HomeSlot(const Shard& shard, uintptr_t granule) {
    return static_cast<size_t>(GranuleHash(granule) >> 20) & shard.mask;
}

constexpr size_t kNotFound = ~size_t{0};

size_t FindGranule(const Shard& shard, uintptr_t granule) {
    if (shard.keys == nullptr || granule == 0) return kNotFound;
    for (size_t i = HomeSlot(shard, granule);; i = (i + 1) & shard.mask) {
        if (shard.keys[i] == granule) return i;
        if (shard.keys[i] == 0) return kNotFound;
    }
}

bool IsEmpty(const GranuleBits& bits) {
    uint64_t any = 0;
    for (uint64_t word : bits.word)
        any |= word;
    return any == 0;
}

// Rebuilds the table without its emptied entries, at a size that leaves room
// for as many new granules as it holds live ones.
bool RebuildShard(Shard& shard) {
    size_t oldCapacity = shard.keys == nullptr ? 0 : shard.mask + 1;
    size_t live = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (shard.keys[i] != 0 && !IsEmpty(shard.bits[i])) ++live;
    }
    size_t capacity = kInitialSlots;
    while (capacity < 4 * (live + 1))
        capacity *= 2;
    auto* keys = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
    auto* bits = static_cast<GranuleBits*>(std::aligned_alloc(alignof(GranuleBits), capacity * sizeof(GranuleBits)));
    if (keys == nullptr || bits == nullptr) {
        std::free(keys);
        std::free(bits);
        return false;
    }
    uintptr_t* oldKeys = shard.keys;
    GranuleBits* oldBits = shard.bits;
    shard.keys = keys;
    shard.bits = bits;
    shard.mask = capacity - 1;
    shard.used = live;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (oldKeys[i] == 0 || IsEmpty(oldBits[i])) continue;
        size_t j = HomeSlot(shard, oldKeys[i]);
        while (keys[j] != 0)
            j = (j + 1) & shard.mask;
        keys[j] = oldKeys[i];
        bits[j] = oldBits[i];
    }
    std::free(oldKeys);
    std::free(oldBits);
    return true;
}

struct SlotAddress {
    uintptr_t granule;
    unsigned word;
    uint64_t bit;
};

SlotAddress SlotOf(uintptr_t address) {
    unsigned slot = static_cast<unsigned>(address >> kSlotShift) & (kSlotsPerGranule - 1);
    return {address >> kGranuleShift, slot / 64, uint64_t{1} << (slot % 64)};
}

[[noreturn]] void OutOfMemory(size_t size) {
    MemoryManager_OutOfMemoryHandler handler = g_outOfMemory.load();
    if (handler != nullptr) handler(size);
    std::fputs("Out of Memory!\n", stderr);
    std::exit(255);
}

// Records a new block; false only when the record itself could not grow.
bool Register(uintptr_t user, uint32_t size) {
    SlotAddress at = SlotOf(user);
    Shard& shard = ShardOf(at.granule);
    LockGuard guard(shard.lock);
    size_t i = FindGranule(shard, at.granule);
    if (i == kNotFound) {
        if (shard.keys == nullptr || (shard.used + 1) * 2 > shard.mask + 1) {
            if (!RebuildShard(shard)) return false;
        }
        i = HomeSlot(shard, at.granule);
        while (shard.keys[i] != 0)
            i = (i + 1) & shard.mask;
        shard.keys[i] = at.granule;
        shard.bits[i] = GranuleBits{};
        ++shard.used;
    }
    shard.bits[i].word[at.word] |= at.bit;
    shard.bytes.store(shard.bytes.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    shard.blocks.store(shard.blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

// Forgets a live block and gives its size; false when the pointer is not
// the start of one.
bool Unregister(uintptr_t user, uint32_t* size) {
    if ((user & ((1u << kSlotShift) - 1)) != 0) return false;
    SlotAddress at = SlotOf(user);
    Shard& shard = ShardOf(at.granule);
    LockGuard guard(shard.lock);
    size_t i = FindGranule(shard, at.granule);
    if (i == kNotFound || (shard.bits[i].word[at.word] & at.bit) == 0) return false;
    *size = reinterpret_cast<const MemoryBlockHeader*>(user - kHeaderSize)->size;
    shard.bits[i].word[at.word] &= ~at.bit;
    shard.bytes.store(shard.bytes.load(std::memory_order_relaxed) - *size, std::memory_order_relaxed);
    shard.blocks.store(shard.blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return true;
}

bool IsBlockStart(uintptr_t user) {
    if ((user & ((1u << kSlotShift) - 1)) != 0) return false;
    SlotAddress at = SlotOf(user);
    Shard& shard = ShardOf(at.granule);
    LockGuard guard(shard.lock);
    size_t i = FindGranule(shard, at.granule);
    return i != kNotFound && (shard.bits[i].word[at.word] & at.bit) != 0;
}

// Highest set slot of a bitmap within [first, last], or -1.
int HighestSlot(const GranuleBits& bits, unsigned first, unsigned last) {
    for (int w = static_cast<int>(last / 64); w >= static_cast<int>(first / 64); --w) {
        uint64_t word = bits.word[w];
        unsigned base = static_cast<unsigned>(w) * 64;
        if (last < base + 63) word &= (uint64_t{2} << (last - base)) - 1;
        if (first > base) word &= ~((uint64_t{1} << (first - base)) - 1);
        if (word != 0) return static_cast<int>(base + 63 - static_cast<unsigned>(std::countl_zero(word)));
    }
    return -1;
}

// An interior pointer lies at most MEMORY_INTERIOR_REACH - 1 bytes after the
// start of its block, and the word in front of it lies inside that block's
// user area. Blocks never overlap, so the only candidate is the nearest block
// start at or below that word; the word is read only once the candidate is
// known to be live and to cover it, and under the lock that keeps it live.
bool IsInteriorPointer(uintptr_t p) {
    if (p < MEMORY_INTERIOR_REACH + kHeaderSize) return false;
    uintptr_t highest = (p - 4) & ~uintptr_t{(1u << kSlotShift) - 1};
    uintptr_t lowest = p - (MEMORY_INTERIOR_REACH - 1);
    uintptr_t lowGranule = lowest >> kGranuleShift;
    for (uintptr_t granule = highest >> kGranuleShift; granule >= lowGranule && granule != 0; --granule) {
        Shard& shard = ShardOf(granule);
        LockGuard guard(shard.lock);
        size_t i = FindGranule(shard, granule);
        if (i == kNotFound) continue;
        uintptr_t granuleStart = granule << kGranuleShift;
        unsigned first = granule == lowGranule ? static_cast<unsigned>((lowest - granuleStart + 7) >> kSlotShift) : 0;
        unsigned last = granule == highest >> kGranuleShift
                            ? static_cast<unsigned>((highest - granuleStart) >> kSlotShift)
                            : kSlotsPerGranule - 1;
        if (first > last) continue;
        int slot = HighestSlot(shard.bits[i], first, last);
        if (slot < 0) continue;
        uintptr_t start = granuleStart + (static_cast<uintptr_t>(slot) << kSlotShift);
        uint32_t size = reinterpret_cast<const MemoryBlockHeader*>(start - kHeaderSize)->size;
        if (p - start > size) return false;
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const void*>(p - 4), sizeof word);
        return (word & MEMORY_INTERIOR_FLAG) != 0 && (word & ~MEMORY_INTERIOR_FLAG) == p - start;
    }
    return false;
}

void* NewBlock(size_t size, bool clear) {
    if (size > kMaxUserSize) OutOfMemory(size);
    void* raw = clear ? std::calloc(1, size + kHeaderSize) : std::malloc(size + kHeaderSize);
    if (raw == nullptr) OutOfMemory(size);
    auto* header = static_cast<MemoryBlockHeader*>(raw);
    *header = MemoryBlockHeader{static_cast<uint32_t>(size), MEMORY_MARKER_1, MEMORY_MARKER_2, 0};
    uintptr_t user = reinterpret_cast<uintptr_t>(raw) + kHeaderSize;
    if (!Register(user, static_cast<uint32_t>(size))) {
        std::free(raw);
        OutOfMemory(size);
    }
    return reinterpret_cast<void*>(user);
}

}  // namespace

void MemoryManager_SetOutOfMemoryHandler(MemoryManager_OutOfMemoryHandler handler) {
    g_outOfMemory.store(handler);
}

void* MemoryManager_Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    return NewBlock(size, clear);
}

void MemoryManager_Free(void* p) {
    if (p == nullptr) return;
    auto user = reinterpret_cast<uintptr_t>(p);
    uint32_t size;
    if (Unregister(user, &size)) {
        std::free(reinterpret_cast<void*>(user - kHeaderSize));
        return;
    }
    if (IsInteriorPointer(user)) return;
    std::free(p);
}

void* MemoryManager_Realloc(void* p, size_t size, const char*, int) {
    if (p == nullptr) return size == 0 ? nullptr : NewBlock(size, true);
    auto user = reinterpret_cast<uintptr_t>(p);
    // Not a block start: a caller's mistake. Interior pointers are refused as
    // well, since their block cannot grow under them; nothing is freed.
    if (!IsBlockStart(user)) return nullptr;
    uint32_t oldSize = reinterpret_cast<const MemoryBlockHeader*>(user - kHeaderSize)->size;
    if (size <= oldSize) return p;
    if (size > kMaxUserSize) OutOfMemory(size);

    // Forget the old address before the C library may hand it to another
    // thread, then record the new one.
    Unregister(user, &oldSize);
    void* raw = std::realloc(reinterpret_cast<void*>(user - kHeaderSize), size + kHeaderSize);
    if (raw == nullptr) OutOfMemory(size);
    auto* header = static_cast<MemoryBlockHeader*>(raw);
    header->size = static_cast<uint32_t>(size);
    char* fresh = static_cast<char*>(raw) + kHeaderSize;
    std::memset(fresh + oldSize, 0, size - oldSize);
    if (!Register(reinterpret_cast<uintptr_t>(fresh), static_cast<uint32_t>(size))) {
        std::free(raw);
        OutOfMemory(size);
    }
    return fresh;
}

void* MemoryManager_ReallocRef(void** p, size_t size, const char* file, int line) {
    if (p == nullptr) return nullptr;
    *p = MemoryManager_Realloc(*p, size, file, line);
    return *p;
}

bool MemoryManager_IsAllocated(const void* p) {
    if (p == nullptr) return false;
    auto address = reinterpret_cast<uintptr_t>(p);
    return IsBlockStart(address) || IsInteriorPointer(address);
}

void MemoryManager_Init() {
    g_initialised.store(true);
}

void MemoryManager_Term() {}

void MemoryManager_DumpStats() {}

void MemoryManager_DumpTotal() {
    // Printed wide so that totals above 2 GiB stay right; below that the text
    // is the same as with 32-bit words.
    int64_t bytes = MemoryManager_BytesInUse();
    DebugConsole->Output("Total memory used = %lld(0x%08llx) bytes\n", static_cast<long long>(bytes),
                         static_cast<unsigned long long>(bytes));
}

int64_t MemoryManager_BytesInUse() {
    int64_t total = 0;
    for (const Shard& shard : g_shards)
        total += shard.bytes.load(std::memory_order_relaxed);
    return total;
}

int64_t MemoryManager_BlocksInUse() {
    int64_t total = 0;
    for (const Shard& shard : g_shards)
        total += shard.blocks.load(std::memory_order_relaxed);
    return total;
}
