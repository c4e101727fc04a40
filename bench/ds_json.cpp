// JSON text and the ds builtins, each beside what lies underneath: the
// engine's writer against json-c's own on the same tree, json_decode against
// json-c's parser alone, and ds_list_find_value through the registry against
// copying an element out of a plain array of values.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <string>
#include <vector>

#include "builtins/function_ds.h"
#include "builtins/json.h"
#include "data/ds/ds_pool.h"
#include "core/memory_manager.h"
#include "script/builtin_registry.h"

namespace {

// A tree like a saved game's: 500 members, numbers and short texts, and a
// nested array every tenth member.
json_object* SampleTree() {
    // Of the 500 members, the 50 whose index ends in 0 are arrays of eight doubles from 0.0 to
    // 3.5, the 200 other even ones are strings and the 250 odd ones are doubles. The caller owns
    // the returned reference.
    json_object* object = json_object_new_object();
    for (int i = 0; i < 500; ++i) {
        const std::string name = "member" + std::to_string(i);
        if (i % 10 == 0) {
            json_object* array = json_object_new_array();
            for (int j = 0; j < 8; ++j)
                json_object_array_add(array, json_object_new_double(j * 0.5));
            // The object takes over the reference to each value added to it, so one
            // json_object_put on the root releases the whole tree.
            json_object_object_add(object, name.c_str(), array);
        } else if (i % 2 == 0) {
            // The slash and the quotes are characters that json-c escapes by default, so writing
            // these members costs more than a plain copy.
            json_object_object_add(object, name.c_str(), json_object_new_string("some text/with \"quotes\""));
        } else {
            json_object_object_add(object, name.c_str(), json_object_new_double(i * 1.25));
        }
    }
    return object;
}

void BM_JsonWrite_Engine(benchmark::State& state) {
    json_object* tree = SampleTree();
    for (auto _ : state) {
        char* text = Json_WriteText(tree);
        benchmark::DoNotOptimize(text);
        // The writer hands over a new buffer on each call, so it is freed inside the loop and the
        // free is part of the measured time.
        MemoryManager_Free(text);
    }
    json_object_put(tree);
}
BENCHMARK(BM_JsonWrite_Engine);

void BM_JsonWrite_JsonC(benchmark::State& state) {
    json_object* tree = SampleTree();
    for (auto _ : state) {
        // json-c keeps this text in a buffer owned by the tree, so there is nothing to free here,
        // and the pointer is good only until the next write or the final json_object_put.
        const char* text = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED);
        benchmark::DoNotOptimize(text);
    }
    json_object_put(tree);
}
BENCHMARK(BM_JsonWrite_JsonC);

// Each benchmark function holds one of these for its whole run, so the builtins are registered on
// entry and the ds structures and the table are torn down on exit. Indices looked up from it
// belong to that run only.
struct Registry {
    Registry() {
        DS_RegisterFunctions();
        File_RegisterJsonFunctions();
    }
    ~Registry() {
        DS_FreeAll();
        Builtin_FreeAll();
    }
    // The index stays at -1 unless Builtin_Find writes one, and the callers don't check for that,
    // so the names must match registered builtins exactly.
    int32_t Index(const char* name) {
        int32_t index = -1;
        Builtin_Find(name, &index);
        return index;
    }
};

std::string SampleText() {
    json_object* tree = SampleTree();
    // The text belongs to the tree, so it is copied into a std::string before the tree is
    // released.
    std::string text = json_object_to_json_string(tree);
    json_object_put(tree);
    return text;
}

void BM_JsonDecode_Builtin(benchmark::State& state) {
    Registry registry;
    const int32_t decode = registry.Index("json_decode");
    const int32_t destroy = registry.Index("ds_map_destroy");
    const std::string text = SampleText();
    RValue arg;
    RValue_InitString(&arg, text.c_str());
    RValue* args[1] = {&arg};
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) {
        Builtin_CallByIndex(nullptr, nullptr, result, 1, decode, args);
        // The id that json_decode left in result becomes the argument of ds_map_destroy.
        // Destroying the map in every iteration keeps decoded maps from piling up, and it puts the
        // destruction into the measured time, as json_object_put does in the parse-only benchmark.
        RValue* id[1] = {&result};
        RValue none;
        RValue_InitUndefined(&none);
        Builtin_CallByIndex(nullptr, nullptr, none, 1, destroy, id);
    }
    RValue_Release(&result);
    RValue_Release(&arg);
}
BENCHMARK(BM_JsonDecode_Builtin);

void BM_JsonDecode_JsonCParseOnly(benchmark::State& state) {
    const std::string text = SampleText();
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(text.c_str());
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
}
BENCHMARK(BM_JsonDecode_JsonCParseOnly);

constexpr int kListSize = 1000;

void BM_ListFindValue_Builtin(benchmark::State& state) {
    Registry registry;
    const int32_t create = registry.Index("ds_list_create");
    const int32_t add = registry.Index("ds_list_add");
    const int32_t find = registry.Index("ds_list_find_value");
    RValue list;
    RValue_InitUndefined(&list);
    Builtin_CallByIndex(nullptr, nullptr, list, 0, create, nullptr);
    RValue value;
    RValue none;
    RValue_InitUndefined(&none);
    for (int i = 0; i < kListSize; ++i) {
        RValue_InitReal(&value, i);
        RValue* args[2] = {&list, &value};
        Builtin_CallByIndex(nullptr, nullptr, none, 2, add, args);
    }
    RValue position;
    RValue result;
    RValue_InitUndefined(&result);
    int i = 0;
    for (auto _ : state) {
        RValue_InitReal(&position, i);
        RValue* args[2] = {&list, &position};
        Builtin_CallByIndex(nullptr, nullptr, result, 2, find, args);
        benchmark::DoNotOptimize(result.val);
        // Positions run from 0 to 999 and then start over: at i = 999, i + 1 equals kListSize and
        // i becomes 0. The baseline steps in the same way, so both read the elements in the same
        // order.
        i = i + 1 == kListSize ? 0 : i + 1;
    }
}
BENCHMARK(BM_ListFindValue_Builtin);

void BM_ListFindValue_PlainArray(benchmark::State& state) {
    std::vector<RValue> values(kListSize);
    for (int i = 0; i < kListSize; ++i)
        RValue_InitReal(&values[static_cast<size_t>(i)], i);
    RValue result;
    RValue_InitUndefined(&result);
    int i = 0;
    for (auto _ : state) {
        RValue_Assign(&result, &values[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(result.val);
        i = i + 1 == kListSize ? 0 : i + 1;
    }
}
BENCHMARK(BM_ListFindValue_PlainArray);

}  // namespace

BENCHMARK_MAIN();
