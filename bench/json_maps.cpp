// Maps made in bulk, as json_decode makes them, beside what lies underneath:
//   - BM_JsonDecode/N: json_decode through the builtin table of a text that
//     holds N one-member objects in one array (N = 5,000: 108 KB; N = 20,000:
//     0.46 MB), then ds_map_destroy of the result, which frees every list
//     and map the decode made.
//   - BM_JsonCParse/N: json-c's own parse of the same text and the release
//     of its tree: the floor json_decode builds its maps on.
//   - BM_OneEntryMaps: 20,000 maps made by ds_map_create and given one entry
//     by ds_map_add, then destroyed; the memory they hold while they live is
//     printed as "maps20000 memory ..." (memory-manager bytes and the growth
//     of the resident set).
// Each runs five times; the program prints the medians' ratio of each text
// as "jsonN ratio R".
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "builtins/function_ds.h"
#include "builtins/json.h"
#include "core/memory_manager.h"
#include "data/ds/ds_pool.h"
#include "script/builtin_registry.h"

namespace {

constexpr int kTexts[] = {5000, 20000};
constexpr int kMaps = 20000;

// {"items":[{"amount":0.0625},{"amount":1.0625},...]}: every object 18 to 23
// bytes, as a saved game's list of small records.
std::string Text(int objects) {
    std::string text = "{\"items\":[";
    for (int i = 0; i < objects; ++i) {
        if (i > 0) text += ',';
        text += "{\"amount\":" + std::to_string(i) + ".0625}";
    }
    text += "]}";
    return text;
}

struct Registry {
    Registry() {
        DS_RegisterFunctions();
        File_RegisterJsonFunctions();
    }
    ~Registry() {
        DS_FreeAll();
        Builtin_FreeAll();
    }
    int32_t Index(const char* name) {
        int32_t index = -1;
        Builtin_Find(name, &index);
        return index;
    }
};

void BM_JsonDecode(benchmark::State& state) {
    Registry registry;
    const int32_t decode = registry.Index("json_decode");
    const int32_t destroy = registry.Index("ds_map_destroy");
    const std::string text = Text(static_cast<int>(state.range(0)));
    RValue arg;
    RValue_InitString(&arg, text.c_str());
    RValue* args[1] = {&arg};
    RValue result;
    RValue none;
    RValue_InitUndefined(&result);
    RValue_InitUndefined(&none);
    for (auto _ : state) {
        Builtin_CallByIndex(nullptr, nullptr, result, 1, decode, args);
        if (result.val < 0) {
            state.SkipWithError("json_decode failed");
            break;
        }
        RValue* id[1] = {&result};
        Builtin_CallByIndex(nullptr, nullptr, none, 1, destroy, id);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    RValue_Release(&result);
    RValue_Release(&arg);
}

void BM_JsonCParse(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(text.c_str());
        if (tree == nullptr) {
            state.SkipWithError("json-c failed");
            break;
        }
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

long ResidentKilobytes() {
    long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * 4;
}

// Makes kMaps maps of one entry each into `ids`.
void MakeMaps(Registry& registry, std::vector<RValue>& ids) {
    const int32_t create = registry.Index("ds_map_create");
    const int32_t add = registry.Index("ds_map_add");
    RValue key;
    RValue value;
    RValue none;
    RValue_InitString(&key, "score");
    RValue_InitUndefined(&none);
    for (int i = 0; i < kMaps; ++i) {
        RValue& id = ids[static_cast<size_t>(i)];
        Builtin_CallByIndex(nullptr, nullptr, id, 0, create, nullptr);
        RValue_InitReal(&value, i);
        RValue* args[3] = {&id, &key, &value};
        Builtin_CallByIndex(nullptr, nullptr, none, 3, add, args);
    }
    RValue_Release(&key);
}

void DestroyMaps(Registry& registry, std::vector<RValue>& ids) {
    const int32_t destroy = registry.Index("ds_map_destroy");
    RValue none;
    RValue_InitUndefined(&none);
    for (RValue& id : ids) {
        RValue* args[1] = {&id};
        Builtin_CallByIndex(nullptr, nullptr, none, 1, destroy, args);
    }
}

void BM_OneEntryMaps(benchmark::State& state) {
    Registry registry;
    std::vector<RValue> ids(kMaps);
    for (auto _ : state) {
        MakeMaps(registry, ids);
        DestroyMaps(registry, ids);
    }
    state.SetItemsProcessed(state.iterations() * kMaps);
}

// The memory 20,000 one-entry maps hold, measured once in a fresh registry
// before any benchmark has run.
void ReportMapMemory() {
    Registry registry;
    std::vector<RValue> ids(kMaps);
    const int64_t bytesBefore = MemoryManager_BytesInUse();
    const long residentBefore = ResidentKilobytes();
    MakeMaps(registry, ids);
    const int64_t bytes = MemoryManager_BytesInUse() - bytesBefore;
    const long resident = ResidentKilobytes() - residentBefore;
    DestroyMaps(registry, ids);
    std::printf("maps%d memory %.2f MB in the memory manager (%.0f bytes a map), resident set grew %.2f MB\n", kMaps,
                static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / kMaps,
                static_cast<double>(resident) / 1e3);
}

void Register() {
    for (const int n : kTexts) {
        benchmark::RegisterBenchmark("BM_JsonDecode", BM_JsonDecode)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
        benchmark::RegisterBenchmark("BM_JsonCParse", BM_JsonCParse)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    }
    benchmark::RegisterBenchmark("BM_OneEntryMaps", BM_OneEntryMaps)->Unit(benchmark::kMillisecond)->Repetitions(5);
}

// The median real time per iteration of each benchmark's repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            times[run.run_name.function_name + "/" + run.run_name.args].push_back(run.real_accumulated_time /
                                                                                  static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) {
        std::vector<double>& t = times[name];
        if (t.empty()) return 0.0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
    std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ReportMapMemory();
    Register();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const int n : kTexts) {
        const std::string arg = "/" + std::to_string(n);
        const double decode = collector.Median("BM_JsonDecode" + arg);
        const double parse = collector.Median("BM_JsonCParse" + arg);
        if (decode <= 0.0 || parse <= 0.0) continue;
        std::printf("json%d ratio %.2f (%.2f ms against %.2f ms, %zu bytes)\n", n, decode / parse, decode * 1e3,
                    parse * 1e3, Text(n).size());
    }
    benchmark::Shutdown();
    return 0;
}
