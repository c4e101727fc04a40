// Frame pacing: how late Timing_Sleep(16667) returns over many frames, beside
// std::this_thread::sleep_for of the same time; and the cost of a clock read
// beside std::chrono::steady_clock. Lateness is reported as counters (mean,
// percentiles and a histogram, in microseconds and fractions of frames).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/timing.h"

namespace {

// One frame at 60 per second in microseconds: 1,000,000 / 60 = 16,666.7, rounded up.
constexpr int64_t kFrame = 16667;

void SleepWithTiming(int64_t microseconds) {
    Timing_Sleep(microseconds);
}
void SleepWithSleepFor(int64_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Runs either sleep under the same clock, Timing_GetTime, so the two sets of counters differ only
// by the sleep function passed in.
void Pace(benchmark::State& state, void (*sleep)(int64_t)) {
    Timing_Init();
    std::vector<int64_t> late;
    // Room for every sample is taken beforehand, so push_back never reallocates between two
    // frames.
    late.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        int64_t start = Timing_GetTime();
        sleep(kFrame);
        // A sleep that returns after 16,750 us is stored as 83; one that returns early gives a
        // negative number.
        late.push_back(Timing_GetTime() - start - kFrame);
    }
    std::sort(late.begin(), late.end());
    // Picks a sample by rank, rounding down, and so needs the sorted, non-empty vector. With 300
    // samples, 0.5 gives index 149, 0.99 gives 296 and 1.0 gives 299, the largest.
    auto at = [&late](double q) { return static_cast<double>(late[static_cast<size_t>(q * (late.size() - 1))]); };
    double sum = 0;
    int buckets[5] = {};
    for (int64_t l : late) {
        sum += static_cast<double>(l);
        // The buckets do not overlap: a lateness of 100 counts in le_100us only and 101 in le_1ms
        // only, so the five fractions add up to 1.
        buckets[l < 0 ? 0 : l <= 100 ? 1 : l <= 1000 ? 2 : l <= 2000 ? 3 : 4]++;
    }
    double n = static_cast<double>(late.size());
    state.counters["late_mean_us"] = sum / n;
    state.counters["late_p50_us"] = at(0.5);
    state.counters["late_p99_us"] = at(0.99);
    state.counters["late_max_us"] = at(1.0);
    state.counters["early"] = buckets[0] / n;
    state.counters["le_100us"] = buckets[1] / n;
    state.counters["le_1ms"] = buckets[2] / n;
    state.counters["le_2ms"] = buckets[3] / n;
    state.counters["gt_2ms"] = buckets[4] / n;
}

void BM_TimingSleepFrame(benchmark::State& state) {
    Pace(state, SleepWithTiming);
}
void BM_SleepForFrame_Baseline(benchmark::State& state) {
    Pace(state, SleepWithSleepFor);
}

void BM_TimingGetTime(benchmark::State& state) {
    Timing_Init();
    for (auto _ : state)
        benchmark::DoNotOptimize(Timing_GetTime());
}

void BM_SteadyClockNow_Baseline(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}

}  // namespace

// The count is fixed because a round lasts a whole frame: 300 rounds take about five seconds. Wall
// time is used since a sleeping thread uses hardly any CPU time.
BENCHMARK(BM_TimingSleepFrame)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SleepForFrame_Baseline)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimingGetTime);
BENCHMARK(BM_SteadyClockNow_Baseline);

BENCHMARK_MAIN();
