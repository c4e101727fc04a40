// The standard objects against embedded Duktape (an ES5.1 engine) on the
// same work: push 10^5 numbers onto an empty Array, sort 10^5 numbers in a
// scrambled order with a script comparison function, join 10^5 numbers with
// ",", and build a text of 10^3 pieces with concat and then run 10^3
// indexOf and slice calls over it (each call converts the whole text to
// UTF-16, so the work grows with the square of the pieces: 10^4 pieces take
// seconds a round). Our side runs bytecode written as a compiler of this
// bytecode emits it (method calls through call.v, the
// comparison function a script); Duktape runs the same loops as JavaScript.
// Arrays that a round consumes (sort's) are made with the timer paused, and
// our side collects after each round, as a game's frame would. After the
// table one line per pair reads "NAME ratio R", R = our time / Duktape's
// time (CPU time of one round, the best of the repetitions).
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object_base.h"
#include "script/variable.h"

namespace {

constexpr int kCount = 100000;

const char* const kPrograms = R"(
.instance prototype pad1
.code push
.local i a
    call.i @@NewArray@@, 0
    pop.v.v local.a
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 100000
    set.i.v lt
    bf done
    push.v local.i
    push.v local.a
    dup.v 0
    push.v -9.push
    call.v 1
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.a
    push.v -9.length
    ret.v
.code sort
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.i the_array, 0
    dup.v 0
    push.v -9.sort
    call.v 1
    push.v -9.length
    ret.v
.code join
    push.s ","
    conv.s.v
    call.i the_array, 0
    dup.v 0
    push.v -9.join
    call.v 1
    push.v -9.length
    ret.v
.code strings
.local i s n
    push.s ""
    conv.s.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
build:
    push.v local.i
    push.i 1000
    set.i.v lt
    bf built
    push.s "ab"
    conv.s.v
    push.v local.s
    dup.v 0
    push.v -9.concat
    call.v 1
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b build
built:
    push.e 0
    conv.i.v
    pop.v.v local.n
    push.e 0
    conv.i.v
    pop.v.v local.i
search:
    push.v local.i
    push.i 1000
    set.i.v lt
    bf searched
    push.v local.i
    push.s "ba"
    conv.s.v
    push.v local.s
    dup.v 0
    push.v -9.indexOf
    call.v 2
    push.v local.n
    add.v.v
    pop.v.v local.n
    push.v local.i
    push.e 10
    add.i.v
    push.v local.i
    push.v local.s
    dup.v 0
    push.v -9.slice
    call.v 2
    push.v -9.length
    push.v local.n
    add.v.v
    pop.v.v local.n
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b search
searched:
    push.v local.n
    ret.v
.script compare
.args 2
    push.v -13.#0
    push.v -13.#1
    sub.v.v
    ret.v
)";

const char* const kScript =
    "function pushN() { var a = []; for (var i = 0; i < 100000; i++) a.push(i); return a.length; }"
    "function sortIt(a) { return a.sort(function (x, y) { return x - y; }).length; }"
    "function joinIt(a) { return a.join(',').length; }"
    "function strings() { var s = ''; for (var i = 0; i < 1000; i++) s = s.concat('ab');"
    "  var n = 0; for (i = 0; i < 1000; i++) { n += s.indexOf('ba', i); n += s.slice(i, i + 10).length; }"
    "  return n; }";

AsmImage* g_image = nullptr;
RValue g_array;

void TheArray(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    RValue_Assign(&result, &g_array);
}

// The numbers that sort and join work on: a scrambled order of halves and
// quarters, the same on both sides.
std::vector<double> Numbers() {
    std::vector<double> numbers(kCount);
    uint32_t state = 12345;
    for (double& n : numbers) {
        state = state * 1103515245u + 12345u;
        n = static_cast<double>((state >> 8) % 1000000u) / 4.0;
    }
    return numbers;
}

void MakeArray(const std::vector<double>& numbers) {
    RValue_Release(&g_array);
    std::vector<RValue> values(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        RValue_InitReal(&values[i], numbers[i]);
    RValue_InitUndefined(&g_array);
    JS_NewArray(&g_array, static_cast<int>(values.size()), values.data());
    // Reachable from the global object for the collections between rounds.
    Variable_GlobalObject()->AddRValue("bench_array", &g_array, 7);
}

bool Setup() {
    VM_Init();
    VM_SetObjectRuntime(true);
    GC_SetRuntimeQuery([] { return true; });
    JS_StartObjectRuntime();
    JS_RegisterSupportFunctions();
    Builtin_Register("the_array", TheArray, 0);
    // A script function's locals object holds its arguments object in slot 0.
    VM_SetGameLocalCount(4);
    g_image = new AsmImage();
    std::string error;
    if (!g_image->Load(kPrograms, &error)) {
        std::fprintf(stderr, "bench_standard_objects: %s\n", error.c_str());
        return false;
    }
    JS_InitBuiltins();
    RValue_InitUndefined(&g_array);
    return true;
}

double Run(const char* name) {
    RValue result;
    RValue_InitUndefined(&result);
    VM_Execute(g_image->Code(name), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    double value = result.Kind() == VALUE_REAL || result.Kind() == VALUE_INT32 ? result.val : -1;
    if (result.Kind() == VALUE_INT32) value = result.v32;
    RValue_Release(&result);
    return value;
}

// Duktape's answers, which ours must match.
std::map<std::string, double> g_expected;

void Ours(benchmark::State& state, const char* name, bool freshArray) {
    const std::vector<double> numbers = Numbers();
    if (!freshArray) MakeArray(numbers);
    for (auto _ : state) {
        if (freshArray) {
            state.PauseTiming();
            MakeArray(numbers);
            state.ResumeTiming();
        }
        double value = Run(name);
        GC_Collect();
        if (value != g_expected[name]) {
            char text[128];
            std::snprintf(text, sizeof text, "answer %g, Duktape's %g", value, g_expected[name]);
            state.SkipWithError(text);
            return;
        }
    }
}

void BM_Push(benchmark::State& state) {
    Ours(state, "push", false);
}
void BM_Sort(benchmark::State& state) {
    Ours(state, "sort", true);
}
void BM_Join(benchmark::State& state) {
    Ours(state, "join", false);
}
void BM_Strings(benchmark::State& state) {
    Ours(state, "strings", false);
}
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Join)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond)->Repetitions(5);

void PushNumbers(duk_context* ctx, const std::vector<double>& numbers) {
    duk_push_array(ctx);
    for (size_t i = 0; i < numbers.size(); ++i) {
        duk_push_number(ctx, numbers[i]);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
}

// Calls a global function with the numbers as its argument when asked.
double DuktapeCall(duk_context* ctx, const char* function, const std::vector<double>* numbers) {
    duk_get_global_string(ctx, function);
    if (numbers != nullptr) PushNumbers(ctx, *numbers);
    duk_call(ctx, numbers != nullptr ? 1 : 0);
    double value = duk_get_number(ctx, -1);
    duk_pop(ctx);
    return value;
}

void Theirs(benchmark::State& state, const char* function, bool withArray, bool freshArray) {
    const std::vector<double> numbers = Numbers();
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string_noresult(ctx, kScript);
    // An array that the rounds only read is made once and kept in a global.
    if (withArray && !freshArray) {
        PushNumbers(ctx, numbers);
        duk_put_global_string(ctx, "kept");
    }
    for (auto _ : state) {
        duk_get_global_string(ctx, function);
        int argc = 0;
        if (withArray && freshArray) {
            state.PauseTiming();
            PushNumbers(ctx, numbers);
            state.ResumeTiming();
            argc = 1;
        } else if (withArray) {
            duk_get_global_string(ctx, "kept");
            argc = 1;
        }
        duk_call(ctx, argc);
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}

void BM_DuktapePush(benchmark::State& state) {
    Theirs(state, "pushN", false, false);
}
void BM_DuktapeSort(benchmark::State& state) {
    Theirs(state, "sortIt", true, true);
}
void BM_DuktapeJoin(benchmark::State& state) {
    Theirs(state, "joinIt", true, false);
}
void BM_DuktapeStrings(benchmark::State& state) {
    Theirs(state, "strings", false, false);
}
BENCHMARK(BM_DuktapePush)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DuktapeSort)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DuktapeJoin)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DuktapeStrings)->Unit(benchmark::kMillisecond)->Repetitions(5);

void ComputeExpected() {
    const std::vector<double> numbers = Numbers();
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string_noresult(ctx, kScript);
    g_expected["push"] = DuktapeCall(ctx, "pushN", nullptr);
    g_expected["sort"] = DuktapeCall(ctx, "sortIt", &numbers);
    g_expected["join"] = DuktapeCall(ctx, "joinIt", &numbers);
    g_expected["strings"] = DuktapeCall(ctx, "strings", nullptr);
    duk_destroy_heap(ctx);
}

// Keeps the best CPU time per iteration of each benchmark's repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            double perRun = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            std::string name = run.run_name.function_name;
            auto found = seconds.find(name);
            if (found == seconds.end() || perRun < found->second) seconds[name] = perRun;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ComputeExpected();
    if (!Setup()) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const char* const pairs[][3] = {{"push", "BM_Push", "BM_DuktapePush"},
                                    {"sort", "BM_Sort", "BM_DuktapeSort"},
                                    {"join", "BM_Join", "BM_DuktapeJoin"},
                                    {"strings", "BM_Strings", "BM_DuktapeStrings"}};
    for (const auto& pair : pairs) {
        auto ours = collector.seconds.find(pair[1]);
        auto theirs = collector.seconds.find(pair[2]);
        if (ours == collector.seconds.end() || theirs == collector.seconds.end() || theirs->second <= 0) continue;
        std::printf("%s ratio %.2f\n", pair[0], ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
