// The typed operators that have no inline form in the loop (mod, shl, xor)
// against the same arithmetic as a plain C++ loop: a million passes of
// acc += (i mod 7) xor (i shl 3) over real values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "asm/asm_image.h"
#include "script/code.h"
#include "script/interpreter.h"

namespace {

// The pass count, the divisor and the shift must stay equal to those in Plain, because
// BM_Operators compares the two sums exactly. For i = 10 a pass adds (10 mod 7) xor (10 shl 3),
// which is 3 xor 80 = 83.
const char* const kProgram = R"(
.code mix
.local i acc
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.acc
loop:
    push.v local.i
    push.i 1000000
    set.i.v lt
    bf done
    push.v local.acc
    push.v local.i
    push.e 7
    mod.i.v
    push.v local.i
    push.e 3
    shl.i.v
    xor.v.v
    add.v.v
    pop.v.v local.acc
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.acc
    ret.v
)";

// Set by main before the benchmarks run, as BM_Operators fetches its code from here.
AsmImage* g_image = nullptr;

double Plain() {
    double acc = 0;
    for (double i = 0; i < 1000000; i = i + 1) {
        // Makes the compiler treat i as used and possibly changed, so it cannot work the loop out
        // ahead of time.
        benchmark::DoNotOptimize(i);
        double m = std::fmod(i, 7.0);
        auto s = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(i)) << 3));
        // Each term is a whole number below 8,000,000 and the sum stays near 4e12, far under 2^53,
        // so the double holds it exactly and the != test in BM_Operators is sound.
        acc += static_cast<double>(static_cast<int64_t>(m) ^ static_cast<int64_t>(s));
    }
    return acc;
}

void BM_Operators(benchmark::State& state) {
    const double expected = Plain();
    for (auto _ : state) {
        RValue result;
        // Starting from undefined means that a run which stores no result fails the kind check
        // below.
        RValue_InitUndefined(&result);
        // The name must match the .code line of kProgram. The lookup is inside the timed loop,
        // once for a million passes.
        VM_Execute(g_image->Code("mix"), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        if (result.Kind() != VALUE_REAL || result.val != expected) {
            state.SkipWithError("wrong result");
            return;
        }
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_Operators)->Unit(benchmark::kMillisecond);

// The baseline.
void BM_PlainOperators(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Plain());
}
BENCHMARK(BM_PlainOperators)->Unit(benchmark::kMillisecond);

}  // namespace

// The VM is started before the program is assembled, and the image is deleted before the VM shuts
// down.
int main(int argc, char** argv) {
    VM_Init();
    g_image = new AsmImage();
    std::string error;
    if (!g_image->Load(kProgram, &error)) {
        std::fprintf(stderr, "bench_operators: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_image;
    VM_Shutdown();
    return 0;
}
