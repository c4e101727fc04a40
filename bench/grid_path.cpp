// Long paths. mp_grid_path through the builtin registry on a 200 x 200
// serpentine grid (walls on every fourth column, each with a one-cell gap at
// the bottom and the top by turns), beside a plain breadth-first search over
// the same cells that walks back from the goal into a vector of points; and
// path_add_point of 1,000 and 8,000 points into one path, whose length is
// then read, so that a cost that grows with the path shows as a ratio above 1.
//
// Each figure is the median of several repetitions; the ratios are printed at
// the end as "NAME ratio R".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/function_game.h"
#include "runner/motion_planning.h"
#include "runner/path.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

constexpr int kCells = 200;
constexpr int kCellSize = 16;
constexpr int kRepetitions = 7;

bool Wall(int h, int v) {
    if (h % 4 != 3) return false;
    // The gap of the n-th wall is at the bottom for even n, at the top for odd.
    const int n = h / 4;
    return v != (n % 2 == 0 ? kCells - 1 : 0);
}

// Centre of a cell in room coordinates.
int Centre(int cell) {
    return cell * kCellSize + kCellSize / 2;
}

const int kStartX = Centre(0);
const int kStartY = Centre(0);
// The last corridor (columns 196 to 198) is entered at the bottom; the goal
// lies at its top.
const int kGoalX = Centre(kCells - 2);
const int kGoalY = Centre(0);

struct Call {
    int32_t index = -1;
    std::vector<RValue> values;
    std::vector<RValue*> pointers;

    Call(const char* name, std::vector<double> args) : values(args.size()), pointers(args.size()) {
        Builtin_Find(name, &index);
        for (size_t i = 0; i < args.size(); ++i) {
            RValue_InitReal(&values[i], args[i]);
            pointers[i] = &values[i];
        }
    }
    double Run() {
        RValue result;
        RValue_InitUndefined(&result);
        Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int>(pointers.size()), index, pointers.data());
        return result.Kind() == VALUE_REAL ? result.val : -1.0;
    }
};

void BM_GridPath_Builtin(benchmark::State& state) {
    Builtin_FreeAll();
    Game_RegisterFunctions();
    Path_RegisterFunctions();
    const int32_t grid = Grid_Create(0, 0, kCells, kCells, kCellSize, kCellSize);
    for (int h = 0; h < kCells; ++h) {
        for (int v = 0; v < kCells; ++v) {
            if (Wall(h, v)) Grid_AddCell(grid, h, v);
        }
    }
    const int32_t path = Path_Add();
    Call find("mp_grid_path",
              {static_cast<double>(grid), static_cast<double>(path), static_cast<double>(kStartX),
               static_cast<double>(kStartY), static_cast<double>(kGoalX), static_cast<double>(kGoalY), 0.0});
    for (auto _ : state) {
        if (find.Run() != 1.0) {
            state.SkipWithError("no path found");
            break;
        }
        // What a game does next: follow it, which reads its length.
        benchmark::DoNotOptimize(Path_Data(path)->GetLength());
    }
    state.counters["points"] = Path_Data(path)->GetCount();
    Path_DeleteAll();
    Grid_DestroyAll();
    Builtin_FreeAll();
}
BENCHMARK(BM_GridPath_Builtin)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

struct PlainPoint {
    float x, y, speed;
};

// The same search as plainly as it is written: cell values in one vector, a
// vector as the queue, the four neighbours in the same order, then the walk
// back along values falling by one.
void BM_PlainBfs_GridPath(benchmark::State& state) {
    std::vector<int32_t> blocked(static_cast<size_t>(kCells) * kCells, 0);
    for (int h = 0; h < kCells; ++h) {
        for (int v = 0; v < kCells; ++v)
            blocked[static_cast<size_t>(h) * kCells + v] = Wall(h, v) ? -1 : 0;
    }
    std::vector<int32_t> cells;
    std::vector<int32_t> queue;
    std::vector<PlainPoint> points;
    const int hs = kStartX / kCellSize, vs = kStartY / kCellSize;
    const int hg = kGoalX / kCellSize, vg = kGoalY / kCellSize;
    const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (auto _ : state) {
        cells = blocked;
        queue.clear();
        points.clear();
        auto at = [&](int h, int v) -> int32_t& { return cells[static_cast<size_t>(h) * kCells + v]; };
        at(hs, vs) = 1;
        queue.push_back(hs * kCells + vs);
        bool found = false;
        for (size_t next = 0; next < queue.size(); ++next) {
            const int h = queue[next] / kCells, v = queue[next] % kCells;
            if (h == hg && v == vg) {
                found = true;
                break;
            }
            for (const auto& s : steps) {
                const int nh = h + s[0], nv = v + s[1];
                if (nh < 0 || nv < 0 || nh >= kCells || nv >= kCells || at(nh, nv) != 0) continue;
                at(nh, nv) = at(h, v) + 1;
                queue.push_back(nh * kCells + nv);
            }
        }
        if (!found) {
            state.SkipWithError("no path found");
            break;
        }
        points.push_back({static_cast<float>(kGoalX), static_cast<float>(kGoalY), 100.0f});
        int h = hg, v = vg;
        while (h != hs || v != vs) {
            const int32_t want = at(h, v) - 1;
            for (const auto& s : steps) {
                const int nh = h + s[0], nv = v + s[1];
                if (nh < 0 || nv < 0 || nh >= kCells || nv >= kCells || at(nh, nv) != want) continue;
                h = nh;
                v = nv;
                break;
            }
            if (h == hs && v == vs) break;
            points.push_back({static_cast<float>(Centre(h)), static_cast<float>(Centre(v)), 100.0f});
        }
        points.push_back({static_cast<float>(kStartX), static_cast<float>(kStartY), 100.0f});
        std::reverse(points.begin(), points.end());
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_PlainBfs_GridPath)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// path_add_point as a game calls it, into a path that path_add made, then
// path_get_length.
void BM_PathAddPoint(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Builtin_FreeAll();
    Path_RegisterFunctions();
    const int32_t path = Path_Add();
    Call clear("path_clear_points", {static_cast<double>(path)});
    Call add("path_add_point", {static_cast<double>(path), 0.0, 0.0, 100.0});
    Call length("path_get_length", {static_cast<double>(path)});
    for (auto _ : state) {
        clear.Run();
        for (int i = 0; i < count; ++i) {
            add.values[1].val = static_cast<double>(i % 640);
            add.values[2].val = static_cast<double>(i / 640 * 8);
            add.Run();
        }
        benchmark::DoNotOptimize(length.Run());
    }
    state.SetItemsProcessed(state.iterations() * count);
    Path_DeleteAll();
    Builtin_FreeAll();
}
BENCHMARK(BM_PathAddPoint)
    ->Arg(1000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Keeps the median CPU time of each benchmark's repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            medians[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto ratio = [&](const char* name, const std::string& ours, const std::string& theirs, double scale) {
        auto a = collector.medians.find(ours);
        auto b = collector.medians.find(theirs);
        if (a == collector.medians.end() || b == collector.medians.end() || b->second <= 0) return;
        std::printf("%s ratio %.2f\n", name, a->second / b->second * scale);
    };
    ratio("mp_grid_path", "BM_GridPath_Builtin", "BM_PlainBfs_GridPath", 1.0);
    // Cost per point at 8,000 over cost per point at 1,000: 1 is linear.
    ratio("path_add_point_8000_per_1000", "BM_PathAddPoint/8000", "BM_PathAddPoint/1000", 1000.0 / 8000.0);
    benchmark::Shutdown();
    return 0;
}
