// Math builtins called through the registry as compiled code calls them,
// beside the plain C++ expression they stand for (the baseline has no
// registry call and no single-precision rounding), and the date getters
// beside gmtime_r alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "builtins/function_date.h"
#include "builtins/function_math.h"
#include "builtins/function_misc.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

// Prepares one builtin's index, arguments and result in advance, so that a timed Call contains
// little besides the registry call. m_pointers refers to elements of m_args, so m_args must not be
// resized after construction.
class Caller {
public:
    Caller(const char* name, std::vector<double> args) {
        // Each benchmark makes its own Caller, but the registry is shared by the process, so the
        // families are registered only while it is empty.
        if (Builtin_Count() == 0) {
            Math_RegisterFunctions();
            Misc_RegisterFunctions();
        }
        Builtin_Find(name, &m_index);
        // Full size is set before any address is taken; growing the vector inside the loop could
        // move the elements and leave earlier pointers dangling.
        m_args.resize(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            RValue_InitReal(&m_args[i], args[i]);
            m_pointers.push_back(&m_args[i]);
        }
        RValue_InitUndefined(&m_result);
    }
    // A copy's m_pointers would still refer to the arguments of the object it was copied from.
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Reuses m_result for every call and passes null for both instances. The number is read
    // straight from the returned value, so this suits only builtins that return a real.
    double Call() {
        return Builtin_CallByIndex(nullptr, nullptr, m_result, static_cast<int>(m_args.size()), m_index,
                                   m_pointers.data())
            .val;
    }

private:
    int32_t m_index = -1;
    std::vector<RValue> m_args;
    std::vector<RValue*> m_pointers;
    RValue m_result;
};

// The floor every builtin pays: the registry call with a trivial routine.
void BM_CallOverhead(benchmark::State& state) {
    Caller caller("math_get_epsilon", {});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call());
}
BENCHMARK(BM_CallOverhead);

void BM_PointDistance(benchmark::State& state) {
    // The points lie 387.75 apart in x and 80 in y, so the distance is about 395.92. The plain
    // version uses the same coordinates.
    Caller caller("point_distance", {12.5, -3, 400.25, 77});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call());
}
BENCHMARK(BM_PointDistance);

void BM_Baseline_Hypot(benchmark::State& state) {
    double x1 = 12.5, y1 = -3, x2 = 400.25, y2 = 77;
    for (auto _ : state) {
        // Makes the compiler assume that x1 may have changed, so it cannot work out the expression
        // once at compile time. One such input is enough, since the result depends on it.
        benchmark::DoNotOptimize(x1);
        benchmark::DoNotOptimize(std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)));
    }
}
BENCHMARK(BM_Baseline_Hypot);

void BM_PointDirection(benchmark::State& state) {
    Caller caller("point_direction", {12.5, -3, 400.25, 77});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call());
}
BENCHMARK(BM_PointDirection);

void BM_Baseline_Atan2Degrees(benchmark::State& state) {
    double x1 = 12.5, y1 = -3, x2 = 400.25, y2 = 77;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x1);
        // The y difference is negated because y grows downward on screen while angles run
        // counterclockwise. These points give about -11.66 degrees, and the expression does not
        // wrap negative angles.
        benchmark::DoNotOptimize(std::atan2(-(y2 - y1), x2 - x1) * 180.0 / M_PI);
    }
}
BENCHMARK(BM_Baseline_Atan2Degrees);

void BM_Round(benchmark::State& state) {
    Caller caller("round", {2.5});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call());
}
BENCHMARK(BM_Round);

void BM_Baseline_Nearbyint(benchmark::State& state) {
    double x = 2.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        // In the default rounding mode a tie goes to the even neighbour, so 2.5 gives 2.
        benchmark::DoNotOptimize(std::nearbyint(x));
    }
}
BENCHMARK(BM_Baseline_Nearbyint);

void BM_IRandomRange(benchmark::State& state) {
    Caller caller("irandom_range", {1, 6});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call());
}
BENCHMARK(BM_IRandomRange);

void BM_DateGetHour(benchmark::State& state) {
    // Selects UTC so that the getter is comparable with gmtime_r. The setting is global, hence the
    // reset after the loop.
    Date_SetUTC(true);
    Caller caller("date_get_hour", {42502.544508101855});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call());
    Date_SetUTC(false);
}
BENCHMARK(BM_DateGetHour);

void BM_Baseline_Gmtime(benchmark::State& state) {
    // This count is 47045 seconds past a UTC midnight, so tm_hour is 13. The day fraction 0.5445
    // given to the getter above also falls in hour 13.
    time_t t = 1463058245;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        struct tm fields;
        gmtime_r(&t, &fields);
        benchmark::DoNotOptimize(fields.tm_hour);
    }
}
BENCHMARK(BM_Baseline_Gmtime);

}  // namespace

BENCHMARK_MAIN();
