/*
 * Checks the memory manager's observable contract: the header in front of each block, the running
 * totals, which pointers count as allocated, and what happens when memory runs out. Most tests
 * note the totals first, act, and compare afterwards, so they don't depend on what else is
 * allocated in the process. Two small helpers read and write raw words around a block, either to
 * inspect its header or to plant the word that marks an interior pointer. The out-of-memory tests
 * run in child processes, because those paths end the process.
 */
#include "core/memory_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"

namespace {

// Copies the bytes, so the offset may be unaligned, and a negative one reaches the header in front
// of the block.
uint32_t WordAt(const void* p, std::ptrdiff_t byteOffset) {
    uint32_t word;
    std::memcpy(&word, static_cast<const char*>(p) + byteOffset, sizeof word);
    return word;
}

void PutWord(void* p, std::ptrdiff_t byteOffset, uint32_t word) {
    std::memcpy(static_cast<char*>(p) + byteOffset, &word, sizeof word);
}

// An area of size 0 passes, since there is no byte to differ.
bool AllBytesAre(const void* p, size_t size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    return std::all_of(bytes, bytes + size, [value](unsigned char b) { return b == value; });
}

// The file and line handed on are those of this helper, not of the test that calls it.
void* Alloc(size_t size, bool clear = true) {
    return MemoryManager_Alloc(size, __FILE__, __LINE__, clear);
}

TEST(MemoryManager, AllocOfZeroBytesGivesNullAndCountsNothing) {
    int64_t bytes = MemoryManager_BytesInUse();
    int64_t blocks = MemoryManager_BlocksInUse();
    EXPECT_EQ(Alloc(0), nullptr);
    EXPECT_EQ(Alloc(0, false), nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(MemoryManager, HeaderHoldsSizeMarkersAndZeroAndTotalsFollowTheBlock) {
    // Covers one byte, sizes that are no multiple of the header's 16 bytes, a full 4096, and a
    // block far larger than that.
    for (size_t size : {size_t{1}, size_t{7}, size_t{16}, size_t{40}, size_t{4096}, size_t{100000}}) {
        SCOPED_TRACE(size);
        int64_t bytes = MemoryManager_BytesInUse();
        int64_t blocks = MemoryManager_BlocksInUse();
        void* p = Alloc(size, false);
        ASSERT_NE(p, nullptr);
        // The 16 bytes before the user area are four words: the requested size, two fixed markers
        // and a zero. The size word holds the request without the header, and BytesInUse counts
        // the same way.
        EXPECT_EQ(WordAt(p, -16), size);
        EXPECT_EQ(WordAt(p, -12), 0xDEADC0DEu);
        EXPECT_EQ(WordAt(p, -8), 0xBAADB00Bu);
        EXPECT_EQ(WordAt(p, -4), 0u);
        EXPECT_TRUE(MemoryManager_IsAllocated(p));
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes + static_cast<int64_t>(size));
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks + 1);
        MemoryManager_Free(p);
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
    }
}

TEST(MemoryManager, ClearFlagZeroFillsTheUserArea) {
    // Dirty the heap first so that a missing clear shows up.
    for (size_t size : {size_t{24}, size_t{200}, size_t{3000}, size_t{70000}}) {
        SCOPED_TRACE(size);
        // Allocated without clearing and filled with a nonzero pattern, so a later block that
        // reuses this memory starts out visibly dirty.
        void* dirty = Alloc(size, false);
        std::memset(dirty, 0xA5, size);
        MemoryManager_Free(dirty);
        void* p = Alloc(size, true);
        EXPECT_TRUE(AllBytesAre(p, size, 0));
        MemoryManager_Free(p);
    }
}

TEST(MemoryManager, NullIsNeverAllocatedAndFreeingItDoesNothing) {
    int64_t bytes = MemoryManager_BytesInUse();
    MemoryManager_Free(nullptr);
    EXPECT_FALSE(MemoryManager_IsAllocated(nullptr));
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
}

TEST(MemoryManager, ReallocOfNullAllocatesAClearedBlock) {
    // Null with size 0 gives null, as Alloc does. Null with a real size behaves like a clearing
    // Alloc.
    EXPECT_EQ(MemoryManager_Realloc(nullptr, 0, __FILE__, __LINE__), nullptr);
    int64_t bytes = MemoryManager_BytesInUse();
    void* p = MemoryManager_Realloc(nullptr, 24, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MemoryManager_IsAllocated(p));
    EXPECT_TRUE(AllBytesAre(p, 24, 0));
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes + 24);
    MemoryManager_Free(p);
}

TEST(MemoryManager, ReallocNeverShrinksNorReleases) {
    void* p = Alloc(40);
    // Bytes run from 1 to 40, none of them zero, so a byte cleared by mistake would be noticed.
    for (int i = 0; i < 40; ++i)
        static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i + 1);
    int64_t bytes = MemoryManager_BytesInUse();
    // The same size, a smaller one and even 0 all return the same pointer and leave the header at
    // 40. Size 0 does not free the block, so the caller still has to.
    for (size_t size : {size_t{40}, size_t{10}, size_t{0}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(MemoryManager_Realloc(p, size, __FILE__, __LINE__), p);
        EXPECT_EQ(WordAt(p, -16), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(static_cast<unsigned char*>(p)[i], i + 1);
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
        EXPECT_TRUE(MemoryManager_IsAllocated(p));
    }
    MemoryManager_Free(p);
}

TEST(MemoryManager, ReallocGrowsKeepingTheOldBytesAndZeroingTheRest) {
    struct Case {
        size_t from, to;
    };
    // Pairs range from one extra byte (100 to 101) to blocks of hundreds of thousands of bytes,
    // which the heap may have to move.
    for (Case c : {Case{16, 32}, Case{100, 101}, Case{1000, 300000}, Case{300000, 600000}}) {
        SCOPED_TRACE(c.to);
        auto* p = static_cast<unsigned char*>(Alloc(c.from));
        // The pattern runs 1 to 255 and repeats (index 254 gives 255, index 255 gives 1). With no
        // zero in it, old bytes can't be mistaken for the cleared tail.
        for (size_t i = 0; i < c.from; ++i)
            p[i] = static_cast<unsigned char>(i % 255 + 1);
        int64_t bytes = MemoryManager_BytesInUse();
        int64_t blocks = MemoryManager_BlocksInUse();
        auto* q = static_cast<unsigned char*>(MemoryManager_Realloc(p, c.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        for (size_t i = 0; i < c.from; ++i)
            ASSERT_EQ(q[i], i % 255 + 1) << i;
        EXPECT_TRUE(AllBytesAre(q + c.from, c.to - c.from, 0));
        EXPECT_EQ(WordAt(q, -16), c.to);
        EXPECT_EQ(WordAt(q, -12), 0xDEADC0DEu);
        // The total grows by the difference alone and the block count stays put, so a grown block
        // is not counted twice. For 100 to 101 the total rises by 1.
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes + static_cast<int64_t>(c.to - c.from));
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
        EXPECT_TRUE(MemoryManager_IsAllocated(q));
        MemoryManager_Free(q);
        // bytes was read while the old block was live, so freeing the grown one lands c.from below
        // it.
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes - static_cast<int64_t>(c.from));
    }
}

TEST(MemoryManager, ReallocRefStoresTheResultBack) {
    void* p = nullptr;
    // Starting from null allocates. Pointer and return value must agree, so a caller may use
    // either one after the block moves.
    void* q = MemoryManager_ReallocRef(&p, 8, __FILE__, __LINE__);
    EXPECT_EQ(p, q);
    ASSERT_NE(p, nullptr);
    static_cast<char*>(p)[7] = 'x';
    q = MemoryManager_ReallocRef(&p, 4000, __FILE__, __LINE__);
    EXPECT_EQ(p, q);
    EXPECT_EQ(static_cast<char*>(p)[7], 'x');
    EXPECT_EQ(static_cast<char*>(p)[3999], 0);
    MemoryManager_Free(p);
}

TEST(MemoryManager, TypedHelpersClearAndGrow) {
    // The typed helpers take a size in bytes, not a number of elements.
    int* p = MemoryManager_AllocTyped<int>(4 * sizeof(int));
    EXPECT_TRUE(AllBytesAre(p, 4 * sizeof(int), 0));
    p[3] = 42;
    p = MemoryManager_ReallocTyped(p, 8 * sizeof(int));
    EXPECT_EQ(p[3], 42);
    EXPECT_EQ(p[7], 0);
    MemoryManager_Free(p);
}

// A block from the C library: not the manager's, and freeing it through the
// manager hands it to free() unchanged (the leak checker and the address
// checker see any other outcome).
TEST(MemoryManager, ForeignBlockIsNotAllocatedAndGoesToTheLibraryFree) {
    int64_t bytes = MemoryManager_BytesInUse();
    int64_t blocks = MemoryManager_BlocksInUse();
    for (size_t size : {size_t{1}, size_t{64}, size_t{5000}, size_t{200000}}) {
        void* p = std::malloc(size);
        ASSERT_NE(p, nullptr);
        // Gives the block known contents, so the answer can't depend on what earlier use left in
        // that memory.
        std::memset(p, 0, size);
        EXPECT_FALSE(MemoryManager_IsAllocated(p));
        MemoryManager_Free(p);
    }
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(MemoryManager, ForeignMemoryShapedLikeAHeaderIsNotOwned) {
    // The first four words copy a real header, so &onStack[4] looks like the start of a 40-byte
    // block, and the alignment rules out a refusal on that ground. The contents of memory can't
    // prove ownership; the manager has to know its own blocks.
    alignas(16) uint32_t onStack[12] = {40, 0xDEADC0DE, 0xBAADB00B, 0, 0, 0, 0x80000008u, 0, 0, 0, 0, 0};
    EXPECT_FALSE(MemoryManager_IsAllocated(&onStack[4]));
    EXPECT_FALSE(MemoryManager_IsAllocated(&onStack[7]));  // a back-offset word naming onStack[5]

    auto* onHeap = static_cast<uint32_t*>(std::malloc(64));
    std::memcpy(onHeap, onStack, sizeof onStack);
    EXPECT_FALSE(MemoryManager_IsAllocated(onHeap + 4));
    // Growing memory the manager does not own gives null and leaves it alone, so the caller keeps
    // the block and frees it through the library.
    EXPECT_EQ(MemoryManager_Realloc(onHeap + 4, 400, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(onHeap[0], 40u);  // still ours to read and free
    std::free(onHeap);
}

TEST(MemoryManager, PointersNextToAnOwnBlockAreNotItsStart) {
    auto* p = static_cast<char*>(Alloc(64));
    // From the header's first byte (-16) to the end of the block (64). The block is cleared, so
    // the word in front of each positive offset is zero and can't pass as a back-offset.
    for (int delta : {-16, -8, -4, -1, 1, 4, 8, 64}) {
        SCOPED_TRACE(delta);
        EXPECT_FALSE(MemoryManager_IsAllocated(p + delta));
    }
    MemoryManager_Free(p);
}

TEST(MemoryManager, ReallocOfAPointerThatIsNoBlockStartGivesNullAndFreesNothing) {
    auto* p = static_cast<char*>(Alloc(64));
    int64_t bytes = MemoryManager_BytesInUse();
    // Null here does not mean the block is gone: the original stays live and must still be freed
    // through p.
    EXPECT_EQ(MemoryManager_Realloc(p + 8, 128, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_TRUE(MemoryManager_IsAllocated(p));
    MemoryManager_Free(p);
}

// One pointer into or past a block, the word planted in the four bytes before it, and whether the
// manager should accept it.
struct InteriorCase {
    const char* name;
    size_t blockSize;
    size_t offset;
    bool writeWord;  // false: the word in front lies outside the block
    uint32_t word;
    bool interior;
};

// A pointer counts as interior when the word before it has its top bit set and the remaining bits
// give the distance back to the block's start. At offset 64 that word is 0x80000040, stored at
// base + 60. The distance may be at most 8191, and the pointer may sit exactly at the block's end
// but not past it. A distance of 60 from offset 64 leads to base + 4, which is no block start, so
// it is refused.
TEST(MemoryManager, InteriorPointerRule) {
    const InteriorCase cases[] = {
        {"offset 64", 256, 64, true, 0x80000000u | 64, true},
        {"offset 4, word at the block start", 256, 4, true, 0x80000000u | 4, true},
        {"pointer at the block end", 256, 256, true, 0x80000000u | 256, true},
        {"far into a large block", 8192, 8188, true, 0x80000000u | 8188, true},
        {"largest offset, unaligned", 8192, 8191, true, 0x80000000u | 8191, true},
        {"across a page boundary", 6000, 4097, true, 0x80000000u | 4097, true},
        {"top bit clear", 256, 64, true, 64, false},
        {"offset does not lead to the block", 256, 64, true, 0x80000000u | 60, false},
        {"offset names a later address", 256, 64, true, 0x80000000u | 72, false},
        {"offset 8192 is out of reach", 10000, 8192, true, 0x80000000u | 8192, false},
        {"well out of reach", 20000, 9000, true, 0x80000000u | 9000, false},
        {"word beyond the block end", 256, 260, false, 0, false},
        {"word far beyond the block end", 256, 400, false, 0, false},
    };
    for (const InteriorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* base = static_cast<char*>(Alloc(c.blockSize));
        char* p = base + c.offset;
        // Skipped where the word would fall outside the block, since writing there would damage
        // the heap.
        if (c.writeWord) PutWord(base, static_cast<std::ptrdiff_t>(c.offset) - 4, c.word);
        EXPECT_EQ(MemoryManager_IsAllocated(p), c.interior);
        // Free is tried on accepted pointers alone. An address the manager does not recognize is
        // passed to the library's free, which must not get one from inside a block.
        if (c.interior) {
            int64_t bytes = MemoryManager_BytesInUse();
            int64_t blocks = MemoryManager_BlocksInUse();
            // Freeing an interior pointer does nothing: the totals stay and the block remains
            // live, so base is still freed below.
            MemoryManager_Free(p);
            EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
            EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
            EXPECT_TRUE(MemoryManager_IsAllocated(base));
            EXPECT_EQ(MemoryManager_Realloc(p, c.blockSize * 2, __FILE__, __LINE__), nullptr);
            EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
        }
        MemoryManager_Free(base);
    }
}

// The word in front of an interior pointer is only read inside a live block:
// once the block is gone, the same pointer is simply not allocated (reading
// the freed memory would trip the address checker).
TEST(MemoryManager, InteriorPointerOfAFreedBlockIsNotAllocated) {
    auto* base = static_cast<char*>(Alloc(128));
    // The word at 28 holds distance 32, so base + 32 leads back to the block's start.
    PutWord(base, 28, 0x80000000u | 32);
    // Proves that the pointer was accepted while the block lived; without this the checks after
    // the free would pass for the wrong reason.
    ASSERT_TRUE(MemoryManager_IsAllocated(base + 32));
    MemoryManager_Free(base);
    EXPECT_FALSE(MemoryManager_IsAllocated(base + 32));
    EXPECT_FALSE(MemoryManager_IsAllocated(base));
}

// Rounds of thousands of blocks over many pages, freed in random order,
// with blocks of earlier rounds still live among them.
TEST(MemoryManager, ManyBlocksInAnyOrderKeepTheirState) {
    // A fixed seed repeats the same random numbers, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> sizes(1, 9000);
    int64_t bytes = MemoryManager_BytesInUse();
    // Survivors carried from one round to the next, so new blocks are placed among older ones.
    std::vector<std::pair<char*, size_t>> kept;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<char*, size_t>> blocks;
        // Read in each round, because the total already includes the kept blocks.
        int64_t before = MemoryManager_BytesInUse();
        int64_t total = 0;
        for (int i = 0; i < 6000; ++i) {
            // Every third block may take up to 9000 bytes and the others 1 to 64, which mixes tiny
            // blocks with ones that span pages.
            size_t size = i % 3 == 0 ? sizes(random) : sizes(random) % 64 + 1;
            blocks.emplace_back(static_cast<char*>(Alloc(size, false)), size);
            total += static_cast<int64_t>(size);
        }
        EXPECT_EQ(MemoryManager_BytesInUse(), before + total);
        std::shuffle(blocks.begin(), blocks.end(), random);
        size_t half = blocks.size() / 2;
        for (size_t i = 0; i < half; ++i)
            MemoryManager_Free(blocks[i].first);
        // Runs before anything new is allocated. Later a freed address could be handed out again
        // and would rightly count as allocated.
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(MemoryManager_IsAllocated(blocks[i].first), i >= half) << i;
        }
        for (auto& [p, size] : kept)
            ASSERT_EQ(WordAt(p, -16), size);
        // Frees the second half apart from every tenth block, so 300 of these 3000 live on into
        // the next round.
        for (size_t i = half; i < blocks.size(); ++i) {
            ASSERT_EQ(WordAt(blocks[i].first, -16), blocks[i].second);
            if (i % 10 == 0) {
                kept.push_back(blocks[i]);
            } else {
                MemoryManager_Free(blocks[i].first);
            }
        }
    }
    for (auto& [p, size] : kept) {
        ASSERT_TRUE(MemoryManager_IsAllocated(p));
        MemoryManager_Free(p);
    }
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
}

TEST(MemoryManager, ThreadsAllocateAndFreeConcurrently) {
    int64_t bytes = MemoryManager_BytesInUse();
    int64_t blocks = MemoryManager_BlocksInUse();
    constexpr int kThreads = 4;
    // One slot per thread, so no lock is needed; the slots are read after all threads have joined.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            std::vector<std::pair<unsigned char*, size_t>> live;
            for (int i = 0; i < 20000; ++i) {
                // Allocates in about two of three steps while fewer than 64 blocks are live. An
                // empty list always allocates, which keeps the modulo below from dividing by zero.
                if (live.size() < 64 && (live.empty() || random() % 3 != 0)) {
                    // Sizes run from 16 to 4096.
                    size_t size = 16 + random() % 4081;
                    auto* p = static_cast<unsigned char*>(Alloc(size, false));
                    // Each thread fills its blocks with its own number, so a block handed to two
                    // threads at once shows up as a wrong byte.
                    std::memset(p, t + 1, size);
                    live.emplace_back(p, size);
                } else {
                    size_t k = random() % live.size();
                    auto [p, size] = live[k];
                    if (!MemoryManager_IsAllocated(p) || !AllBytesAre(p, size, static_cast<unsigned char>(t + 1))) {
                        ++failures[static_cast<size_t>(t)];
                    }
                    if (i % 5 == 0) {
                        // p is a copy of the list entry, so the new pointer and size must be
                        // stored back. The added 100 bytes arrive cleared and are filled with the
                        // pattern, or the next check of this block would fail.
                        p = static_cast<unsigned char*>(MemoryManager_Realloc(p, size + 100, __FILE__, __LINE__));
                        std::memset(p + size, t + 1, 100);
                        live[k] = {p, size + 100};
                        continue;
                    }
                    MemoryManager_Free(p);
                    // Overwrites the freed entry with the last one and drops the tail; the order
                    // of the list doesn't matter.
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            // Frees what is still live, without which the final totals could not match.
            for (auto [p, size] : live)
                MemoryManager_Free(p);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << t;
    // The totals are compared after the joins, because they keep moving while the threads run.
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(MemoryManager, DumpTotalWritesTheBytesInUseToTheDebugConsole) {
    ConsoleOptions saved = Console_Options();
    // Turns headless mode off so that the text reaches the standard output captured below.
    Console_Options().headless = false;
    void* p = Alloc(1000);
    int64_t bytes = MemoryManager_BytesInUse();
    char hex[32];
    // Zero-padded to at least eight digits: a total of 1000 would print as 1000(0x000003e8).
    std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(bytes));
    testing::internal::CaptureStdout();
    MemoryManager_DumpTotal();
    std::string text = testing::internal::GetCapturedStdout();
    Console_Options() = saved;
    MemoryManager_Free(p);
    EXPECT_EQ(text, "Total memory used = " + std::to_string(bytes) + "(0x" + hex + ") bytes\n");
}

TEST(MemoryManager, InitTermAndStatsWriteNothing) {
    ConsoleOptions saved = Console_Options();
    Console_Options().headless = false;
    testing::internal::CaptureStdout();
    MemoryManager_Init();
    // A second Init must be as silent as the first.
    MemoryManager_Init();
    MemoryManager_DumpStats();
    MemoryManager_Term();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Console_Options() = saved;
}

// Prints the size it was given and ends with code 7, which can't be confused with the default exit
// code 255.
[[noreturn]] void ReportAndExit(size_t size) {
    std::fprintf(stderr, "handler got %zu\n", size);
    std::_Exit(7);
}

TEST(MemoryManagerDeathTest, OutOfMemoryWithoutAHandlerExitsWith255) {
    // In this style the child starts the test program afresh and does not carry on from a fork,
    // which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Header words plus size no longer fit in the 32-bit size word.
    EXPECT_EXIT(Alloc(0xFFFFFFF0u), testing::ExitedWithCode(255), "^Out of Memory!\n$");
}

TEST(MemoryManagerDeathTest, OutOfMemoryGoesToTheInstalledHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler is installed inside the statement, so it is set in the child and the parent's
    // stays untouched. It receives the size as requested, without the header: 0xFFFFFFF0 is
    // 4294967280.
    EXPECT_EXIT(
        {
            MemoryManager_SetOutOfMemoryHandler(ReportAndExit);
            Alloc(0xFFFFFFF0u);
        },
        testing::ExitedWithCode(7), "handler got 4294967280");
    // Growing a block reaches the same handler as a fresh allocation, here with 2 to the power of
    // 40 bytes.
    EXPECT_EXIT(
        {
            MemoryManager_SetOutOfMemoryHandler(ReportAndExit);
            void* p = Alloc(8);
            MemoryManager_Realloc(p, size_t{1} << 40, __FILE__, __LINE__);
        },
        testing::ExitedWithCode(7), "handler got 1099511627776");
}

}  // namespace
