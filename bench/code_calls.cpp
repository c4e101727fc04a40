// Calls and variable reads as compiled game code makes them, each beside the
// plain operation underneath: a builtin called by index against calling its
// routine straight, a user variable read by id against reading the slot.
#include <benchmark/benchmark.h>

#include "script/builtin_registry.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/rvalue.h"
#include "script/variable.h"

namespace {

// Sums its arguments, giving 0 when there are none. It expects them in one contiguous array, while
// Builtin_CallByIndex is handed an array of pointers, so the registry call has to bridge the two
// forms.
void Add(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += args[i].val;
    RValue_InitReal(&result, sum);
}

// Fills the table with 2000 entries that all run Add, and empties it again when the benchmark
// ends. Only the entry made at i = 1500, the index called below, is named "add".
struct Registry {
    Registry() {
        for (int i = 0; i < 2000; ++i)
            Builtin_Register(i == 1500 ? "add" : "other", Add, -1);
    }
    ~Registry() { Builtin_FreeAll(); }
};

void BM_CallByIndex(benchmark::State& state) {
    Registry registry;
    RValue args[4];
    RValue* pointers[4];
    for (int i = 0; i < 4; ++i) {
        // The arguments are 0, 1, 2 and 3, so each call yields 6, here and in the direct version.
        RValue_InitReal(&args[i], i);
        pointers[i] = &args[i];
    }
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) {
        Builtin_CallByIndex(nullptr, nullptr, result, 4, 1500, pointers);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_CallByIndex);

void BM_CallRoutineDirectly(benchmark::State& state) {
    RValue args[4];
    for (int i = 0; i < 4; ++i)
        RValue_InitReal(&args[i], i);
    RValue result;
    RValue_InitUndefined(&result);
    TRoutine routine = Add;
    // Hides which function the pointer holds, so the compiler must make a real indirect call
    // instead of inlining Add.
    benchmark::DoNotOptimize(routine);
    for (auto _ : state) {
        routine(result, nullptr, nullptr, 4, args);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_CallRoutineDirectly);

void BM_VariableGetById(benchmark::State& state) {
    QVObjectBase object(16, VALUE_UNSET);
    // Fills slot 7, which the id VARIABLE_USER_BASE + 7 addresses below: user variable ids are the
    // base plus the slot number.
    RValue_InitReal(&object.m_slots[7], 3.5);
    CInstance* instance = Object_Instance(&object);
    RValue out;
    RValue_InitUndefined(&out);
    for (auto _ : state) {
        Variable_GetById(instance, VARIABLE_USER_BASE + 7, ARRAY_INDEX_NONE, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_VariableGetById);

void BM_ReadSlotDirectly(benchmark::State& state) {
    QVObjectBase object(16, VALUE_UNSET);
    RValue_InitReal(&object.m_slots[7], 3.5);
    RValue out;
    RValue_InitUndefined(&out);
    for (auto _ : state) {
        // Reads the same slot with the same no-index marker, but without an instance or an id to
        // resolve, so the difference from the benchmark above is the cost of that lookup.
        RValue_ReadIndexed(&out, &object.m_slots[7], ARRAY_INDEX_NONE);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_ReadSlotDirectly);

}  // namespace

BENCHMARK_MAIN();
