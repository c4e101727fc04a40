// Particles born inside an update against the same particles made by
// part_particles_create, so that the cost of spawning shows beside the cost
// of the particles themselves:
//   - BM_SpawnInUpdate/N: N particles of a type that dies at its first
//     update and leaves one particle of a second type each; one
//     ParticleSystem_Update makes the N new particles.
//   - BM_CreateThenUpdate/N: the same N parents, whose type leaves nothing,
//     and ParticleSystem_CreateParticles of N particles of the second type
//     followed by the same update.
// Both end with N live particles moved once and N parents removed. Each runs
// five times; the program prints the medians' ratio as "spawnN ratio R".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/random.h"
#include "resources/particles.h"

namespace {

struct Scene {
    int32_t system = -1;
    int32_t parent = -1;
    int32_t child = -1;
};

Scene MakeScene(bool spawning) {
    Particle_StartUp();
    Random_Seed(1);
    Scene scene;
    scene.child = ParticleType_Create();
    ParticleType_SetLife(scene.child, 1000, 1000);
    ParticleType_SetSpeed(scene.child, 0.5f, 2.0f, 0.0f, 0.0f);
    ParticleType_SetDirection(scene.child, 0, 360, 0.0f, 0.0f);
    scene.parent = ParticleType_Create();
    ParticleType_SetLife(scene.parent, 1, 1);
    if (spawning) ParticleType_SetDeath(scene.parent, 1, scene.child);
    scene.system = ParticleSystem_Create();
    return scene;
}

void Refill(const Scene& scene, int32_t count) {
    ParticleSystem_ClearParticles(scene.system);
    ParticleSystem_CreateParticles(scene.system, 320.0f, 240.0f, scene.parent, count);
}

void BM_SpawnInUpdate(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    const Scene scene = MakeScene(true);
    for (auto _ : state) {
        state.PauseTiming();
        Refill(scene, count);
        state.ResumeTiming();
        ParticleSystem_Update(scene.system);
        if (ParticleSystem_GetParticleCount(scene.system) != count) {
            state.SkipWithError("wrong particle count");
            break;
        }
    }
    Particle_StartUp();
}

void BM_CreateThenUpdate(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    const Scene scene = MakeScene(false);
    for (auto _ : state) {
        state.PauseTiming();
        Refill(scene, count);
        state.ResumeTiming();
        ParticleSystem_CreateParticles(scene.system, 320.0f, 240.0f, scene.child, count);
        ParticleSystem_Update(scene.system);
        if (ParticleSystem_GetParticleCount(scene.system) != count) {
            state.SkipWithError("wrong particle count");
            break;
        }
    }
    Particle_StartUp();
}

constexpr int kSizes[] = {25000, 100000, 400000};

void Register() {
    for (const int n : kSizes) {
        benchmark::RegisterBenchmark("BM_SpawnInUpdate", BM_SpawnInUpdate)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n > 100000 ? 1 : 3)
            ->Repetitions(5);
        benchmark::RegisterBenchmark("BM_CreateThenUpdate", BM_CreateThenUpdate)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n > 100000 ? 1 : 3)
            ->Repetitions(5);
    }
}

// The median real time per iteration of each benchmark's repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            times[run.run_name.function_name + "/" + run.run_name.args].push_back(run.real_accumulated_time /
                                                                                  static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) {
        std::vector<double>& t = times[name];
        if (t.empty()) return 0.0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
    std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const int n : kSizes) {
        const std::string arg = "/" + std::to_string(n);
        const double spawn = collector.Median("BM_SpawnInUpdate" + arg);
        const double create = collector.Median("BM_CreateThenUpdate" + arg);
        if (spawn <= 0.0 || create <= 0.0) continue;
        std::printf("spawn%d ratio %.2f (%.2f ms against %.2f ms)\n", n, spawn / create, spawn * 1e3, create * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
