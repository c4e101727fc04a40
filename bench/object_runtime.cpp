// The object runtime against embedded Duktape (an ES5.1 engine) on the same
// two loops of 10^6 rounds: a property read along a three-deep prototype
// chain, and a method call through a function value (callv). Our side runs
// bytecode written as a compiler of this bytecode emits it; Duktape runs the
// same loop as JavaScript. After the table one line per loop reads
// "NAME ratio R", R = our time / Duktape's time (CPU time of one run).
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <cstdio>
#include <map>
#include <string>

#include "asm/asm_image.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object_base.h"
#include "script/variable.h"

namespace {

const char* const kPrograms = R"(
.instance pad0 pad1 deep m
.code chain
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.s
loop:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf done
    call.i the_object, 0
    push.v -9.deep
    push.v local.s
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v
.code calls
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.s
again:
    push.v local.i
    push.i 100000
    set.i.v lt
    bf finished
    call.i the_object, 0
    call.i the_object, 0
    push.v -9.m
    call.v 0
    push.v local.s
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b again
finished:
    push.v local.s
    ret.v
.script method
    push.e 1
    conv.i.v
    ret.v
)";

const char* const kChainJS =
    "var base = {deep: 1}; var mid = Object.create(base); var top = Object.create(mid);"
    "function chain() { var s = 0; for (var i = 0; i < 1000000; i++) { s += top.deep; } return s; }";
const char* const kCallsJS =
    "var o = {m: function () { return 1; }};"
    "function calls() { var s = 0; for (var i = 0; i < 1000000; i++) { s += o.m(); } return s; }";

AsmImage* g_image = nullptr;
QVObjectBase* g_top = nullptr;
QVObjectBase* g_holder = nullptr;
QVObjectBase* g_current = nullptr;

void TheObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    result.v64 = 0;
    result.pObj = g_current;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

QVObjectBase* NewObject() {
    RValue value;
    RValue_InitUndefined(&value);
    return JS_NewPlainObject(&value);
}

bool Setup() {
    VM_Init();
    VM_SetObjectRuntime(true);
    GC_SetRuntimeQuery([] { return true; });
    JS_StartObjectRuntime();
    Builtin_Register("the_object", TheObject, 0);
    Builtin_Register("@@script_ref@@", F_JSScriptRef, 0);
    g_image = new AsmImage();
    std::string error;
    if (!g_image->Load(kPrograms, &error)) {
        std::fprintf(stderr, "bench_object_runtime: %s\n", error.c_str());
        return false;
    }
    QVObjectBase* global = Variable_GlobalObject();
    QVObjectBase* base = NewObject();
    RValue one;
    RValue_InitReal(&one, 1);
    JS_Put(base, &one, "deep", false);
    QVObjectBase* mid = NewObject();
    JS_SetInternalObject(mid, JSI_PROTOTYPE, base);
    g_top = NewObject();
    JS_SetInternalObject(g_top, JSI_PROTOTYPE, mid);

    g_holder = NewObject();
    RValue id;
    RValue_InitReal(&id, 100000);
    RValue function;
    RValue_InitUndefined(&function);
    F_JSScriptRef(function, nullptr, nullptr, 1, &id);
    JS_Put(g_holder, &function, "m", false);
    // Both stay reachable for the collections between runs.
    RValue keep;
    keep.v64 = 0;
    keep.flags = 0;
    keep.kind = VALUE_OBJECT;
    keep.pObj = g_top;
    global->AddRValue("top", &keep, 7);
    keep.pObj = g_holder;
    global->AddRValue("holder", &keep, 7);
    return true;
}

double Run(const char* name) {
    RValue result;
    RValue_InitUndefined(&result);
    VM_Execute(g_image->Code(name), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    double value = result.Kind() == VALUE_REAL ? result.val : -1;
    RValue_Release(&result);
    return value;
}

void BM_ChainReads(benchmark::State& state) {
    g_current = g_top;
    for (auto _ : state) {
        double value = Run("chain");
        if (value != 1000000.0) {
            state.SkipWithError("wrong result");
            return;
        }
    }
}
BENCHMARK(BM_ChainReads)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Every script call makes its locals and arguments objects, which the
// collector reclaims between steps: the loop runs in ten steps of 10^5
// calls with a collection after each, as a game's frames would.
void BM_MethodCalls(benchmark::State& state) {
    g_current = g_holder;
    for (auto _ : state) {
        double total = 0;
        for (int step = 0; step < 10; ++step) {
            total += Run("calls");
            GC_Collect();
        }
        if (total != 1000000.0) {
            state.SkipWithError("wrong result");
            return;
        }
    }
}
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond)->Repetitions(5);

double DuktapeRun(duk_context* ctx, const char* function) {
    duk_get_global_string(ctx, function);
    duk_call(ctx, 0);
    double value = duk_get_number(ctx, -1);
    duk_pop(ctx);
    return value;
}

void BM_DuktapeChainReads(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string_noresult(ctx, kChainJS);
    for (auto _ : state) {
        if (DuktapeRun(ctx, "chain") != 1000000.0) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_DuktapeChainReads)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_DuktapeMethodCalls(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string_noresult(ctx, kCallsJS);
    for (auto _ : state) {
        if (DuktapeRun(ctx, "calls") != 1000000.0) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_DuktapeMethodCalls)->Unit(benchmark::kMillisecond)->Repetitions(5);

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
    if (!Setup()) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const char* const pairs[][3] = {{"chain_reads", "BM_ChainReads", "BM_DuktapeChainReads"},
                                    {"method_calls", "BM_MethodCalls", "BM_DuktapeMethodCalls"}};
    for (const auto& pair : pairs) {
        auto ours = collector.seconds.find(pair[1]);
        auto theirs = collector.seconds.find(pair[2]);
        if (ours == collector.seconds.end() || theirs == collector.seconds.end() || theirs->second <= 0) continue;
        std::printf("%s ratio %.2f\n", pair[0], ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
