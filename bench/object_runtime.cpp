// The object runtime against embedded Duktape (an ES5.1 engine) on the same
// loops: a property read along a three-deep prototype chain and a method call
// through a function value (callv), 10^6 rounds each, then the loops of
// kPairs (arithmetic, a property, Math.abs, push, object creation, map and
// sort with script callbacks). Our side runs
// bytecode written as a compiler of this bytecode emits it; Duktape runs the
// same loop as JavaScript. After the table one line per loop reads
// "NAME ratio R", R = our time / Duktape's time (CPU time of one run: the
// best of five for the first two, the median of five for the loops of
// kPairs). Start-up is outside the timed runs on both sides.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <algorithm>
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

// Script numbers follow the order of the .script entries at the end: method is 100000, plus_one
// 100001 and ascending 100002. The loops and Setup use those numbers, so a script inserted before
// them would shift what they refer to. A method call needs its object twice, once to read the
// function from and once as the receiver; that is why calls pushes the_object two times and the
// other loops use dup.v. The entry makearr stores the global arr that mapcb reads, so it has to
// run first.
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
.code addloop
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.s
addloop_top:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf addloop_end
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b addloop_top
addloop_end:
    push.v local.s
    ret.v
.code props
.local i o
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    push.s "v"
    conv.s.v
    call.i @@NewObject@@, 2
    pop.v.v local.o
props_top:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf props_end
    push.v local.o
    push.v -9.v
    push.e 1
    conv.i.v
    add.v.v
    push.v local.o
    pop.v.v -9.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b props_top
props_end:
    push.v local.o
    push.v -9.v
    ret.v
.code mathabs
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.s
mathabs_top:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf mathabs_end
    push.v local.i
    neg.v.v
    call.i @@GlobalScope@@, 0
    push.v -9.Math
    dup.v 0
    push.v -9.abs
    call.v 1
    push.v local.s
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b mathabs_top
mathabs_end:
    push.v local.s
    ret.v
.code pushes
.local i a
    push.e 0
    conv.i.v
    pop.v.v local.i
    call.i @@NewArray@@, 0
    pop.v.v local.a
pushes_top:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf pushes_end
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
    b pushes_top
pushes_end:
    push.v local.a
    push.v -9.length
    ret.v
.code objects
.local i s o
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.s
objects_top:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf objects_end
    push.v local.i
    push.s "w"
    conv.s.v
    call.i @@NewObject@@, 2
    pop.v.v local.o
    push.v local.o
    push.v -9.w
    push.v local.s
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b objects_top
objects_end:
    push.v local.s
    ret.v
.code makearr
.local i a
    push.e 0
    conv.i.v
    pop.v.v local.i
    call.i @@NewArray@@, 0
    pop.v.v local.a
makearr_top:
    push.v local.i
    push.i 100000
    set.i.v lt
    bf makearr_end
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
    b makearr_top
makearr_end:
    push.v local.a
    call.i @@GlobalScope@@, 0
    pop.v.v -9.arr
    push.e 0
    conv.i.v
    ret.v
.code mapcb
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.s
mapcb_top:
    push.v local.i
    push.i 10
    set.i.v lt
    bf mapcb_end
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    call.i @@GlobalScope@@, 0
    push.v -9.arr
    dup.v 0
    push.v -9.map
    call.v 1
    push.v -9.length
    push.v local.s
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b mapcb_top
mapcb_end:
    push.v local.s
    ret.v
.code sortcmp
.local i a
    push.e 0
    conv.i.v
    pop.v.v local.i
    call.i @@NewArray@@, 0
    pop.v.v local.a
sortcmp_top:
    push.v local.i
    push.i 100000
    set.i.v lt
    bf sortcmp_end
    push.v local.i
    push.i 7919
    conv.i.v
    mul.v.v
    push.i 65535
    conv.i.v
    and.v.v
    push.v local.a
    dup.v 0
    push.v -9.push
    call.v 1
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b sortcmp_top
sortcmp_end:
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    push.v local.a
    dup.v 0
    push.v -9.sort
    call.v 1
    popz.v
    push.e 0
    conv.i.v
    push.v local.a
    push.v -10.key
    push.i 99999
    conv.i.v
    push.v local.a
    push.v -10.key
    add.v.v
    ret.v
.script method
    push.e 1
    conv.i.v
    ret.v
.script plus_one
.args 1
    push.v -13.#0
    push.e 1
    conv.i.v
    add.v.v
    ret.v
.script ascending
.args 2
    push.v -13.#0
    push.v -13.#1
    sub.v.v
    ret.v
)";

// The property lives only on base, so each read of top.deep misses on top and mid before it is
// found. With deep = 1 the sum equals the number of rounds, 1,000,000.
const char* const kChainJS =
    "var base = {deep: 1}; var mid = Object.create(base); var top = Object.create(mid);"
    "function chain() { var s = 0; for (var i = 0; i < 1000000; i++) { s += top.deep; } return s; }";
// Makes all 10^6 calls in one run, where our bytecode makes 10^5 and is run ten times.
const char* const kCallsJS =
    "var o = {m: function () { return 1; }};"
    "function calls() { var s = 0; for (var i = 0; i < 1000000; i++) { s += o.m(); } return s; }";

// The loops the issue of calls from native code measured, each as a game's
// JavaScript (for Duktape) and as the bytecode a compiler makes of it (the
// code entries above, named by the function).
struct Pair {
    // Also forms the benchmark names, "BM_" and "BM_Duktape_" before it, by which main finds the
    // times again.
    const char* name;      // printed in the "NAME ratio R" line
    // The same name has to exist in kPrograms and as a global function in js, since both sides
    // look it up by this string.
    const char* function;  // code entry and JavaScript function
    // Evaluated once per Duktape heap, outside the timed loop, so anything it does at top level is
    // preparation and not measured.
    const char* js;
    // Compared exactly with both sides' results. That works because the values are whole numbers a
    // double holds without rounding.
    double expected;
    bool collect;  // ours collects after each run: its objects are reclaimed there
};
// The sums of i from 0 to 999,999 give 999,999 * 1,000,000 / 2 = 499,999,500,000. The map loop
// adds a length of 100,000 ten times, giving 10^6. In the sort loop 7919 is odd, so any 65,536
// consecutive values of i give every number from 0 to 65,535 once; 100,000 rounds therefore
// include both ends, and the smallest plus the largest is 0 + 65,535. A change to a loop's bounds
// has to be made in kPrograms, in the JavaScript and in the expected value.
const Pair kPairs[] = {
    {"add_loop", "addloop",
     "function addloop() { var s = 0; for (var i = 0; i < 1000000; i++) { s = s + i; } return s; }", 499999500000.0,
     false},
    {"property_read_write", "props",
     "function props() { var o = {v: 0}; for (var i = 0; i < 1000000; i++) { o.v = o.v + 1; } return o.v; }", 1e6,
     true},
    {"math_abs", "mathabs",
     "function mathabs() { var s = 0; for (var i = 0; i < 1000000; i++) { s = Math.abs(-i) + s; } return s; }",
     499999500000.0, false},
    {"push", "pushes",
     "function pushes() { var a = []; for (var i = 0; i < 1000000; i++) { a.push(i); } return a.length; }", 1e6, true},
    {"object_creation", "objects",
     "function objects() { var s = 0; for (var i = 0; i < 1000000; i++) { var o = {w: i}; s = o.w + s; } return s; }",
     499999500000.0, true},
    {"map_callback", "mapcb",
     "var arr = []; for (var i = 0; i < 100000; i++) { arr.push(i); }"
     "function mapcb() { var s = 0; for (var i = 0; i < 10; i++) {"
     " s = arr.map(function (x) { return x + 1; }).length + s; } return s; }",
     1e6, true},
    {"sort_comparator", "sortcmp",
     "function sortcmp() { var a = []; for (var i = 0; i < 100000; i++) { a.push((i * 7919) & 65535); }"
     " a.sort(function (x, y) { return x - y; }); return a[0] + a[99999]; }",
     65535.0, true},
};

// Holds the assembled code entries; Run looks each one up here by name, so it stays alive for the
// whole program.
AsmImage* g_image = nullptr;
// Bottom of the prototype chain, with no "deep" of its own.
QVObjectBase* g_top = nullptr;
// The object whose "m" is the script function that the calls loop invokes.
QVObjectBase* g_holder = nullptr;
// What the_object returns at the moment. BM_ChainReads and BM_MethodCalls each set it before their
// timed loop; the loops of kPairs never call the_object.
QVObjectBase* g_current = nullptr;

// The builtin behind the_object in kPrograms. It lets the bytecode reach an object made in C++
// without a variable lookup in the timed loop. The previous result is released first, because the
// fields are then overwritten directly.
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

// Prepares everything the bytecode needs before any timing starts: the runtime, the builtins that
// kPrograms calls by name, the assembled image, the test objects and the standard objects. The
// order matters, since the objects need the started runtime and makearr needs both the image and
// the standard objects. Returns false, after printing the assembler's message, if the programs do
// not load; main then exits with 1.
bool Setup() {
    VM_Init();
    VM_SetObjectRuntime(true);
    GC_SetRuntimeQuery([] { return true; });
    JS_StartObjectRuntime();
    Builtin_Register("the_object", TheObject, 0);
    Builtin_Register("@@script_ref@@", F_JSScriptRef, 0);
    JS_RegisterSupportFunctions();
    g_image = new AsmImage();
    std::string error;
    if (!g_image->Load(kPrograms, &error)) {
        std::fprintf(stderr, "bench_object_runtime: %s\n", error.c_str());
        return false;
    }
    QVObjectBase* global = Variable_GlobalObject();
    // Builds the same chain as kChainJS, top to mid to base, with "deep" = 1 put on base alone.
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
    // Number of the script named method in kPrograms, which returns 1.
    RValue_InitReal(&id, 100000);
    RValue function;
    RValue_InitUndefined(&function);
    // Called directly from C++, this is the same function the bytecode reaches as @@script_ref@@
    // when it makes its callbacks.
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
    // The standard objects the loops of kPairs use, and map's Array.
    JS_InitBuiltins();
    RValue made;
    RValue_InitUndefined(&made);
    // Fills the global arr with 0 to 99,999 once, so mapcb times only the mapping. The JavaScript
    // for map_callback likewise builds its array outside the timed function.
    VM_Execute(g_image->Code("makearr"), nullptr, nullptr, &made, nullptr, 0, nullptr, 0, nullptr);
    RValue_Release(&made);
    return true;
}

// Runs one code entry without arguments and returns its number. Any result that is not a real
// becomes -1, which matches none of the expected values, so the caller reports it as a wrong
// result. The number is copied out before the result is released.
double Run(const char* name) {
    RValue result;
    RValue_InitUndefined(&result);
    VM_Execute(g_image->Code(name), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    double value = result.Kind() == VALUE_REAL ? result.val : -1;
    RValue_Release(&result);
    return value;
}

// Each iteration is one full run of 10^6 reads. Checking the sum shows that every round found the
// property's value of 1.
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
            // Inside the timed region, so the cost of collecting counts towards our time. Ten
            // steps of 100,000 calls, each returning 1, give the total checked below.
            GC_Collect();
        }
        if (total != 1000000.0) {
            state.SkipWithError("wrong result");
            return;
        }
    }
}
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Looks the function up by name, calls it without arguments and leaves the value stack as it found
// it: the call replaces the function with its result, and the pop removes that. A result that is
// not a number reads as NaN, which differs from every expected value and so fails the caller's
// check.
double DuktapeRun(duk_context* ctx, const char* function) {
    duk_get_global_string(ctx, function);
    duk_call(ctx, 0);
    double value = duk_get_number(ctx, -1);
    duk_pop(ctx);
    return value;
}

void BM_DuktapeChainReads(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    // The script is compiled here, before the timed loop, which then measures only calls of chain.
    duk_eval_string_noresult(ctx, kChainJS);
    for (auto _ : state) {
        if (DuktapeRun(ctx, "chain") != 1000000.0) {
            state.SkipWithError("wrong result");
            // Leaves the loop instead of returning, so the heap is still destroyed below.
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

// One loop of kPairs on our runtime. The pair is passed by pointer and read when the benchmark
// runs, long after registration, which works because kPairs is static.
void BM_Ours(benchmark::State& state, const Pair* pair) {
    for (auto _ : state) {
        double value = Run(pair->function);
        // Also timed, so the loops that make objects pay for reclaiming them, and each iteration
        // starts without the garbage of the one before.
        if (pair->collect) GC_Collect();
        if (value != pair->expected) {
            state.SkipWithError("wrong result");
            return;
        }
    }
}

// The same loop on Duktape. Every invocation gets a fresh heap, and creating it, evaluating the
// script and destroying it stay outside the timed loop.
void BM_Duktape(benchmark::State& state, const Pair* pair) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string_noresult(ctx, pair->js);
    for (auto _ : state) {
        if (DuktapeRun(ctx, pair->function) != pair->expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    duk_destroy_heap(ctx);
}

// Keeps the best CPU time per iteration of each benchmark's repetitions, and
// every repetition's time for the median.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregate rows such as mean and standard
            // deviation. Only real repetitions may enter the figures, and a failed run has no
            // usable time.
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            // The accumulated time covers all iterations of the repetition; dividing gives the
            // time of one run, whatever iteration count the library chose.
            double perRun = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            std::string name = run.run_name.function_name;
            auto found = seconds.find(name);
            if (found == seconds.end() || perRun < found->second) seconds[name] = perRun;
            all[name].push_back(perRun);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Sorts a copy, so the stored order stays as reported. Five repetitions give the third
    // smallest; an even number, say four, gives the mean of the second and third. Returns 0 when
    // nothing was recorded under the name, which main takes as a sign to skip the loop.
    double Median(const std::string& name) const {
        auto found = all.find(name);
        if (found == all.end() || found->second.empty()) return 0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        size_t n = times.size();
        return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    // Smallest time per run by benchmark name; used for chain_reads and method_calls.
    std::map<std::string, double> seconds;
    // Every repetition's time per run by benchmark name; used for the medians of kPairs.
    std::map<std::string, std::vector<double>> all;
};

}  // namespace

// Setup has to succeed before anything runs, as every benchmark of ours uses the image and objects
// it leaves in the globals. The loops of kPairs are registered here, in addition to the four
// benchmarks registered by macro. The ratios are printed after the whole table, from what the
// collector kept.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Setup()) return 1;
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string("BM_") + pair.name).c_str(), BM_Ours, &pair)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
        // Registered right after our own benchmark of the same loop, so the two sides appear next
        // to each other in the table.
        benchmark::RegisterBenchmark((std::string("BM_Duktape_") + pair.name).c_str(), BM_Duktape, &pair)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const char* const pairs[][3] = {{"chain_reads", "BM_ChainReads", "BM_DuktapeChainReads"},
                                    {"method_calls", "BM_MethodCalls", "BM_DuktapeMethodCalls"}};
    for (const auto& pair : pairs) {
        auto ours = collector.seconds.find(pair[1]);
        auto theirs = collector.seconds.find(pair[2]);
        // A side can be missing when a command-line filter left it out or its runs failed. No
        // ratio is printed then, and the test for zero also guards the division.
        if (ours == collector.seconds.end() || theirs == collector.seconds.end() || theirs->second <= 0) continue;
        // Below 1 means our side is faster: 50 ms against Duktape's 100 ms prints 0.50.
        std::printf("%s ratio %.2f\n", pair[0], ours->second / theirs->second);
    }
    // The loops of kPairs: medians of the five repetitions on each side.
    for (const Pair& pair : kPairs) {
        double ours = collector.Median(std::string("BM_") + pair.name);
        double theirs = collector.Median(std::string("BM_Duktape_") + pair.name);
        // Covers both a loop that was not run, for which Median returns 0, and a division by zero.
        if (ours <= 0 || theirs <= 0) continue;
        std::printf("%s ratio %.2f\n", pair.name, ours / theirs);
    }
    benchmark::Shutdown();
    return 0;
}
