// The ds list against std::vector: sorting 10,000 reals (against
// std::stable_sort, which keeps equal elements in order as the list's
// ascending sort does) and appending values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/ds/ds_list.h"
#include "script/rvalue.h"

namespace {

constexpr int kSortCount = 10000;

// The seed is fixed, so both sort benchmarks, in both directions, work on the same sequence and
// their times can be compared.
std::vector<double> RandomReals(int n) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& d : v)
        d = dist(rng);
    return v;
}

// Each iteration copies the unsorted values in, then sorts; the baseline
// does the same with a vector.
void BM_DsListSort(benchmark::State& state) {
    const std::vector<double> reals = RandomReals(kSortCount);
    CDS_List source;
    for (double d : reals) {
        RValue v;
        RValue_InitReal(&v, d);
        source.Add(&v);
    }
    CDS_List list;
    for (auto _ : state) {
        // Without this copy the second and later iterations would sort a list that is already in
        // order. The copy is timed, which is why the baseline also copies its vector inside the
        // loop.
        list.Assign(&source);
        list.Sort(state.range(0) != 0);
        benchmark::DoNotOptimize(list.Values());
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_StdStableSort(benchmark::State& state) {
    const std::vector<double> reals = RandomReals(kSortCount);
    std::vector<double> v;
    for (auto _ : state) {
        v = reals;
        if (state.range(0) != 0) {
            std::stable_sort(v.begin(), v.end());
        } else {
            // The comparison is strict, as std::stable_sort requires; with >= equal elements would
            // each count as coming before the other.
            std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a > b; });
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_DsListAdd(benchmark::State& state) {
    for (auto _ : state) {
        // The list is made and destroyed within the iteration, so its growth from empty and its
        // release are measured along with the adds.
        CDS_List list;
        RValue v;
        RValue_InitReal(&v, 0);
        for (int64_t i = 0; i < state.range(0); ++i) {
            // Only the number changes; the kind set by RValue_InitReal stays, so the value needn't
            // be initialised again for each add.
            v.val = static_cast<double>(i);
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.Values());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdVectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<RValue> list;
        RValue v;
        RValue_InitReal(&v, 0);
        for (int64_t i = 0; i < state.range(0); ++i) {
            v.val = static_cast<double>(i);
            // No capacity is reserved beforehand, so the vector's reallocations count too, as they
            // would for a list filled one value at a time.
            list.push_back(v);
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_DsListSort)->Arg(1)->Arg(0);
BENCHMARK(BM_StdStableSort)->Arg(1)->Arg(0);
// The sizes are 100, 1,000, 10,000 and 100,000, the same for the baseline, so results pair up by
// argument.
BENCHMARK(BM_DsListAdd)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_StdVectorPushBack)->RangeMultiplier(10)->Range(100, 100000);

BENCHMARK_MAIN();
