// A box of 10,000 water particles falling into a tank, 300 steps of 1/60 s:
// the particle layer stepped inside CPhysicsWorld::Step, against a plain
// loop that does the same neighbour search (particles sorted into cells of
// a diameter, each pair found once from a cell and its four forward
// neighbours) and the same pressure pass, with gravity, the damping of
// closing pairs and the speed limit that keep water from collapsing, and the
// tank's walls as clamps. The layer also meets the tank's fixture as Box2D
// shapes (distances and ray casts) and keeps its group and flag state. Both
// start from the same particles and settle with about as many contacts; after
// the table the program prints "water_box ratio R": the layer's median time
// over the plain loop's, of five runs each.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"
#include "physics/particles/particle_layer.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"

namespace {

constexpr int kSide = 100;  // particles a row and a column
constexpr int kSteps = 300;
constexpr float kRadius = 0.05f;
constexpr float kDiameter = 2.0f * kRadius;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;
constexpr float kDensity = 1.0f;
// The tank: walls at x 0 and 10 m, floor at y 10 m, open up to y -10 m.
constexpr float kTankWidth = 10.0f;
constexpr float kFloor = 10.0f;
constexpr float kTop = -10.0f;
const b2Vec2 kTank[] = {{0, kTop}, {0, kFloor}, {kTankWidth, kFloor}, {kTankWidth, kTop}};

// Grid positions of the particles at the group spacing, the box's bottom
// just above the floor.
b2Vec2 Position(int i) {
    float stride = 0.75f * kDiameter;
    return b2Vec2(1.25f + static_cast<float>(i % kSide) * stride, 9.5f - static_cast<float>(i / kSide) * stride);
}

void BM_ParticleLayer(benchmark::State& state) {
    Console_Options().headless = true;
    PhysicsParticles_Install(PhysicsParticles_Layer());
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0.0f, kGravity);
        b2BodyDef def;
        b2ChainShape chain;
        chain.CreateChain(kTank, 4, kTank[0], kTank[3]);
        world->World()->CreateBody(&def)->CreateFixture(&chain, 0.0f);
        CPhysicsParticleSystem* system = PhysicsParticles_System(world);
        system->SetRadius(kRadius);
        system->SetDensity(kDensity);
        for (int i = 0; i < kSide * kSide; ++i) {
            ParticleDef particle;
            particle.position = Position(i);
            system->CreateParticle(particle);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            world->Step(60, false, nullptr);
        state.PauseTiming();
        benchmark::DoNotOptimize(system->Positions()[0]);
        delete world;
        state.ResumeTiming();
    }
    PhysicsParticles_Install(nullptr);
}
BENCHMARK(BM_ParticleLayer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The plain loop: the pressure of each particle grows with the weight of
// its neighbours past 1 (at most 5), and each touching pair is pushed apart
// by the sum of their pressures, as the layer's pressure pass does.
class PlainWater {
public:
    PlainWater() {
        for (int i = 0; i < kSide * kSide; ++i) {
            m_positions.push_back(Position(i));
            m_velocities.emplace_back(0.0f, 0.0f);
        }
        size_t n = m_positions.size();
        m_cell.resize(n);
        m_order.resize(n);
        m_weights.resize(n);
        m_pressures.resize(n);
        m_columns = static_cast<int>(kTankWidth / kDiameter) + 1;
        m_rows = static_cast<int>((kFloor - kTop) / kDiameter) + 1;
        m_cellStart.resize(static_cast<size_t>(m_columns * m_rows) + 1);
    }

    void Step() {
        int n = static_cast<int>(m_positions.size());
        for (b2Vec2& v : m_velocities)
            v.y += kDt * kGravity;

        // Neighbour search: particles sorted into cells of a diameter.
        std::fill(m_cellStart.begin(), m_cellStart.end(), 0);
        for (int i = 0; i < n; ++i) {
            int cx = std::clamp(static_cast<int>(m_positions[i].x / kDiameter), 0, m_columns - 1);
            int cy = std::clamp(static_cast<int>((m_positions[i].y - kTop) / kDiameter), 0, m_rows - 1);
            m_cell[i] = cy * m_columns + cx;
            ++m_cellStart[static_cast<size_t>(m_cell[i]) + 1];
        }
        for (size_t c = 1; c < m_cellStart.size(); ++c)
            m_cellStart[c] += m_cellStart[c - 1];
        std::vector<int> fill(m_cellStart.begin(), m_cellStart.end() - 1);
        for (int i = 0; i < n; ++i)
            m_order[static_cast<size_t>(fill[static_cast<size_t>(m_cell[i])]++)] = i;
        m_contacts.clear();
        float d2 = kDiameter * kDiameter;
        auto consider = [&](int a, int b) {
            b2Vec2 d = m_positions[b] - m_positions[a];
            float dist2 = b2Dot(d, d);
            if (!(dist2 < d2)) return;
            float dist = std::sqrt(dist2);
            b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0.0f, 0.0f);
            m_contacts.push_back(Contact{a, b, 1.0f - dist / kDiameter, normal});
        };
        const int offsets[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        for (int cell = 0; cell < m_columns * m_rows; ++cell) {
            int begin = m_cellStart[static_cast<size_t>(cell)], end = m_cellStart[static_cast<size_t>(cell) + 1];
            int cx = cell % m_columns, cy = cell / m_columns;
            for (int s = begin; s < end; ++s) {
                int a = m_order[static_cast<size_t>(s)];
                for (int t = s + 1; t < end; ++t)
                    consider(a, m_order[static_cast<size_t>(t)]);
                for (const auto& o : offsets) {
                    int nx = cx + o[0], ny = cy + o[1];
                    if (nx < 0 || nx >= m_columns || ny >= m_rows) continue;
                    int other = ny * m_columns + nx;
                    for (int t = m_cellStart[static_cast<size_t>(other)];
                         t < m_cellStart[static_cast<size_t>(other) + 1]; ++t)
                        consider(a, m_order[static_cast<size_t>(t)]);
                }
            }
        }

        // Pressure pass.
        std::fill(m_weights.begin(), m_weights.end(), 0.0f);
        for (const Contact& c : m_contacts) {
            m_weights[static_cast<size_t>(c.a)] += c.weight;
            m_weights[static_cast<size_t>(c.b)] += c.weight;
        }
        float critical = kDiameter / kDt;
        float pressurePerWeight = 0.05f * kDensity * critical * critical;
        float velocityPerPressure = kDt / (kDensity * kDiameter);
        for (int i = 0; i < n; ++i)
            m_pressures[static_cast<size_t>(i)] =
                pressurePerWeight * std::max(0.0f, std::min(m_weights[static_cast<size_t>(i)], 5.0f) - 1.0f);
        for (const Contact& c : m_contacts) {
            float h = m_pressures[static_cast<size_t>(c.a)] + m_pressures[static_cast<size_t>(c.b)];
            b2Vec2 f = (velocityPerPressure * c.weight * h) * c.normal;
            m_velocities[c.a] -= f;
            m_velocities[c.b] += f;
        }

        // Damping of closing pairs, as the layer damps them.
        float quadratic = kDt / kDiameter;
        for (const Contact& c : m_contacts) {
            b2Vec2& va = m_velocities[c.a];
            b2Vec2& vb = m_velocities[c.b];
            float vn = b2Dot(vb - va, c.normal);
            if (vn >= 0.0f) continue;
            float damping = std::max(c.weight, std::min(-quadratic * vn, 0.5f));
            b2Vec2 f = (damping * vn) * c.normal;
            va += f;
            vb -= f;
        }

        // Integration at no more than a diameter a step, so that particles
        // cannot pass through each other; the tank's walls and floor as clamps.
        float limit = kDiameter / kDt;
        for (int i = 0; i < n; ++i) {
            b2Vec2& p = m_positions[i];
            b2Vec2& v = m_velocities[i];
            float speed2 = b2Dot(v, v);
            if (speed2 > limit * limit) v *= limit / std::sqrt(speed2);
            p += kDt * v;
            if (p.x < 0.0f || p.x > kTankWidth) {
                p.x = std::clamp(p.x, 0.0f, kTankWidth);
                v.x = 0.0f;
            }
            if (p.y > kFloor) {
                p.y = kFloor;
                v.y = 0.0f;
            }
        }
    }

    const b2Vec2& First() const { return m_positions[0]; }

private:
    struct Contact {
        int a, b;
        float weight;
        b2Vec2 normal;
    };
    std::vector<b2Vec2> m_positions, m_velocities;
    std::vector<int> m_cell, m_order, m_cellStart;
    std::vector<float> m_weights, m_pressures;
    std::vector<Contact> m_contacts;
    int m_columns = 0, m_rows = 0;
};

void BM_PlainLoop(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* water = new PlainWater();
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            water->Step();
        state.PauseTiming();
        benchmark::DoNotOptimize(water->First());
        delete water;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// Keeps every repetition's time of each benchmark, for the medians.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            times[run.run_name.function_name].push_back(run.real_accumulated_time /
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
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    double layer = collector.Median("BM_ParticleLayer"), plain = collector.Median("BM_PlainLoop");
    if (layer > 0.0 && plain > 0.0)
        std::printf("water_box ratio %.2f (layer %.1f ms, plain loop %.1f ms, medians of %zu and %zu runs)\n",
                    layer / plain, layer * 1e3, plain * 1e3, collector.times["BM_ParticleLayer"].size(),
                    collector.times["BM_PlainLoop"].size());
    benchmark::Shutdown();
    return 0;
}
