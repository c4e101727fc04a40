// MemoryManager_Alloc/Free against the C library's malloc/free underneath
// them, one thread and four. Read each MemoryManager line against the Malloc
// line with the same arguments: the ratio is the manager's cost. The
// MallocWithHeader lines show how much of it is the heap serving the
// 16 bytes larger request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/memory_manager.h"

namespace {

struct CLibrary {
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* p) { std::free(p); }
};

// What the C library costs once the manager's header is added to the size:
// separates the heap's share of the difference from the manager's records.
struct CLibraryWithHeader {
    static void* Alloc(size_t size) {
        auto* raw = static_cast<MemoryBlockHeader*>(std::malloc(size + sizeof(MemoryBlockHeader)));
        *raw = MemoryBlockHeader{static_cast<uint32_t>(size), MEMORY_MARKER_1, MEMORY_MARKER_2, 0};
        return raw + 1;
    }
    static void Free(void* p) { std::free(static_cast<MemoryBlockHeader*>(p) - 1); }
};

struct Manager {
    static void* Alloc(size_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }
    static void Free(void* p) { MemoryManager_Free(p); }
};

// One block of a fixed size, allocated and released at once.
template <typename Heap>
void AllocFree(benchmark::State& state) {
    auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = Heap::Alloc(size);
        benchmark::DoNotOptimize(p);
        static_cast<char*>(p)[0] = 1;
        Heap::Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// Many live blocks of mixed sizes (16..4096), released in another order than
// they were made: the tables and the heap both see a realistic spread.
template <typename Heap>
void MixedBatch(benchmark::State& state) {
    constexpr size_t kBatch = 512;
    std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 1);
    std::uniform_int_distribution<size_t> sizes(16, 4096);
    std::vector<size_t> sizeList(kBatch);
    for (size_t& size : sizeList)
        size = sizes(random);
    std::vector<size_t> order(kBatch);
    for (size_t i = 0; i < kBatch; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) {
            blocks[i] = Heap::Alloc(sizeList[i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::ClobberMemory();
        for (size_t i : order)
            Heap::Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBatch));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t size : {16, 64, 256, 1024, 4096})
        b->Arg(size);
}

BENCHMARK(AllocFree<CLibrary>)->Name("Malloc/AllocFree")->Apply(Sizes)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(AllocFree<CLibraryWithHeader>)
    ->Name("MallocWithHeader/AllocFree")
    ->Apply(Sizes)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK(AllocFree<Manager>)->Name("MemoryManager/AllocFree")->Apply(Sizes)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(MixedBatch<CLibrary>)->Name("Malloc/MixedBatch")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(MixedBatch<CLibraryWithHeader>)->Name("MallocWithHeader/MixedBatch")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(MixedBatch<Manager>)->Name("MemoryManager/MixedBatch")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
