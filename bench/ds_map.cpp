// The ds map against std::unordered_map: add, find and delete of string keys
// at 10 to 100,000 entries, and the create-add-destroy of small maps that
// every asynchronous result goes through.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "script/rvalue.h"

namespace {

// Holds the same n keys twice, "key0" to "key" followed by n - 1: as std::string for the standard
// map and as RValue strings for the ds map. Both are built before the timed loop, so making keys
// isn't measured.
struct Keys {
    std::vector<std::string> text;
    std::vector<RValue> values;

    explicit Keys(int64_t n) {
        text.reserve(static_cast<size_t>(n));
        values.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            // The longest result is "key", a 64-bit number of at most 20 characters with its sign,
            // and the terminator: 24 bytes, which fits.
            char buf[32];
            std::snprintf(buf, sizeof buf, "key%lld", static_cast<long long>(i));
            text.emplace_back(buf);
            RValue_InitString(&values[static_cast<size_t>(i)], buf);
        }
    }
    ~Keys() {
        for (RValue& v : values)
            RValue_Release(&v);
    }
    // The destructor releases every value, so the keys have a single owner and copying is ruled
    // out.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

void BM_DsMapAdd(benchmark::State& state) {
    Keys keys(state.range(0));
    RValue one;
    RValue_InitReal(&one, 1);
    for (auto _ : state) {
        // A new map per iteration means each key is added to a map that doesn't hold it yet. The
        // map's destruction at the end of the body is timed as well, here and in the baseline.
        CDS_Map map;
        for (const RValue& k : keys.values)
            map.Add(&k, &one);
        benchmark::DoNotOptimize(map.Size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapAdd(benchmark::State& state) {
    Keys keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::string, double> map;
        for (const std::string& k : keys.text)
            map.emplace(k, 1.0);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DsMapFind(benchmark::State& state) {
    Keys keys(state.range(0));
    RValue one;
    RValue_InitReal(&one, 1);
    CDS_Map map;
    for (const RValue& k : keys.values)
        map.Add(&k, &one);
    // The map is filled before timing starts and is looked up with the very keys that were added,
    // so this measures hits and no misses.
    for (auto _ : state) {
        for (const RValue& k : keys.values)
            benchmark::DoNotOptimize(map.FindValue(&k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapFind(benchmark::State& state) {
    Keys keys(state.range(0));
    std::unordered_map<std::string, double> map;
    for (const std::string& k : keys.text)
        map.emplace(k, 1.0);
    for (auto _ : state) {
        for (const std::string& k : keys.text)
            benchmark::DoNotOptimize(map.find(k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Add every key, then delete every key.
void BM_DsMapAddDelete(benchmark::State& state) {
    Keys keys(state.range(0));
    RValue one;
    RValue_InitReal(&one, 1);
    // The map lives across iterations, unlike in the add benchmark, so the delete pass has to
    // empty it for the next round to add new keys again.
    CDS_Map map;
    for (auto _ : state) {
        for (const RValue& k : keys.values)
            map.Add(&k, &one);
        for (const RValue& k : keys.values)
            map.Delete(&k);
    }
    // One item here is a key both added and deleted, since n items are counted for n adds and n
    // deletes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapAddDelete(benchmark::State& state) {
    Keys keys(state.range(0));
    std::unordered_map<std::string, double> map;
    for (auto _ : state) {
        for (const std::string& k : keys.text)
            map.emplace(k, 1.0);
        for (const std::string& k : keys.text)
            map.erase(k);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The asynchronous-result pattern: a map of a few pairs built, handed over
// by id and destroyed.
void BM_DsMapFromPairs(benchmark::State& state) {
    for (auto _ : state) {
        // The 4 counts pairs, each given as three arguments: key, number and text. The numbers are
        // written as doubles and the absent texts as typed null pointers, so the arguments have
        // the same types in every group.
        const int32_t id = DS_CreateMapFromPairs(4, "id", 3.0, static_cast<const char*>(nullptr), "status", 200.0,
                                                 static_cast<const char*>(nullptr), "result", 0.0, "payload text",
                                                 "url", 0.0, "http://example.com/");
        // Destroying by id in each iteration keeps the number of live maps from growing with the
        // iteration count.
        DS_MapDestroy(id);
    }
}

void BM_StdMapFromPairs(benchmark::State& state) {
    struct Value {
        double number;
        std::string text;
    };
    for (auto _ : state) {
        // The map is allocated on the heap and deleted to match a map that is created, passed on
        // by id and destroyed. Handing the pointer to DoNotOptimize keeps the compiler from
        // dropping the allocation.
        auto* map = new std::unordered_map<std::string, Value>();
        map->emplace("id", Value{3.0, {}});
        map->emplace("status", Value{200.0, {}});
        map->emplace("result", Value{0.0, "payload text"});
        map->emplace("url", Value{0.0, "http://example.com/"});
        benchmark::DoNotOptimize(map);
        delete map;
    }
}

}  // namespace

BENCHMARK(BM_DsMapAdd)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_StdMapAdd)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_DsMapFind)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_StdMapFind)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_DsMapAddDelete)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_StdMapAddDelete)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_DsMapFromPairs);
BENCHMARK(BM_StdMapFromPairs);

BENCHMARK_MAIN();
