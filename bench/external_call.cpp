// external_call2 of a two-real function through the builtin registry, as
// compiled code calls it, beside a direct call of the same function through
// a function pointer. The function is served by a replaced library loader,
// so the figures measure the call path and not the system loader.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "builtins/external.h"
#include "builtins/function_math.h"
#include "builtins/function_misc.h"
#include "platform/library/library_loader.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

__attribute__((noinline)) double Add2(double a, double b) {
    return a + b;
}

int g_library = 0;
const LibraryLoader kLoader = {[](const char*, std::string*) -> void* { return &g_library; },
                               [](void*, const char* name) -> void* {
                                   return std::string(name) == "add2" ? reinterpret_cast<void*>(&Add2) : nullptr;
                               },
                               [](void*) {}};

void BM_ExternalCall2(benchmark::State& state) {
    Library_SetLoader(&kLoader);
    ExternalHooks hooks;
    hooks.gameDirectory = [] { return "/bench/game/"; };
    External_SetHooks(hooks);
    Misc_SetExternalRegistration(External_RegisterFunctions);
    Builtin_FreeAll();
    Math_RegisterFunctions();
    Misc_RegisterFunctions();
    int32_t define = -1;
    int32_t call = -1;
    Builtin_Find("external_define2", &define);
    Builtin_Find("external_call2", &call);

    RValue defineArgs[5];
    RValue_InitString(&defineArgs[0], "bench.dll");
    RValue_InitString(&defineArgs[1], "add2");
    for (int i = 2; i < 5; ++i)
        RValue_InitReal(&defineArgs[i], 0.0);
    RValue* definePointers[5];
    for (int i = 0; i < 5; ++i)
        definePointers[i] = &defineArgs[i];
    RValue id;
    RValue_InitUndefined(&id);
    Builtin_CallByIndex(nullptr, nullptr, id, 5, define, definePointers);

    RValue args[3];
    RValue_InitReal(&args[0], id.val);
    RValue_InitReal(&args[1], 1.5);
    RValue_InitReal(&args[2], 2.25);
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result;
    RValue_InitUndefined(&result);
    double sum = 0;
    for (auto _ : state) {
        Builtin_CallByIndex(nullptr, nullptr, result, 3, call, pointers);
        sum += result.val;
    }
    benchmark::DoNotOptimize(sum);
    if (result.val != 3.75) state.SkipWithError("external_call2 gave a wrong answer");
    for (RValue& v : defineArgs)
        RValue_Free(&v);
    External_FreeAll();
    Builtin_FreeAll();
    Misc_SetExternalRegistration(nullptr);
    Library_SetLoader(nullptr);
}
BENCHMARK(BM_ExternalCall2);

// The baseline: the same function through a pointer the compiler cannot see through.
void BM_DirectPointerCall(benchmark::State& state) {
    double (*volatile function)(double, double) = Add2;
    double a = 1.5;
    double b = 2.25;
    double result = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        result = function(a, b);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DirectPointerCall);

}  // namespace

BENCHMARK_MAIN();
