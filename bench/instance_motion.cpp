// The motion step of 10,000 instances (friction, gravity, path, speed)
// against a plain struct-of-arrays loop doing the same arithmetic, and the
// same step for instances that follow a path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "runner/instance.h"
#include "runner/path.h"

namespace {

// Times a movement step through CInstance methods, the same step over flat arrays, and the step
// for instances on a path. Starts feeds all three, so equal counts begin from equal positions and
// speeds. State carries over from one iteration to the next, so a run continues the motion instead
// of repeating its first step. Velocity is held both as components and as speed with direction; in
// the array loop, the components and polar lambdas refresh one form after the other has changed.
constexpr double kPi = 3.14159265358979323846;

struct Start {
    float x, y, hspeed, vspeed;
};

std::vector<Start> Starts(int count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(0.0f, 1000.0f);
    std::uniform_real_distribution<float> speed(-4.0f, 4.0f);
    std::vector<Start> starts(static_cast<size_t>(count));
    // Braces evaluate left to right, so the four draws always reach the fields in the same order.
    for (Start& s : starts)
        s = {position(random), position(random), speed(random), speed(random)};
    return starts;
}

// Every instance has friction and gravity, so each step recomputes both ways
// between the components and the polar form.
std::vector<CInstance*> MakeInstances(int count) {
    std::vector<CInstance*> instances;
    int id = 100000;
    for (const Start& s : Starts(count)) {
        // The instances are handed over as raw pointers, and each benchmark deletes its own after
        // the timing loop.
        CInstance* i = new CInstance(s.x, s.y, id++, -1, false);
        i->SetHSpeed(s.hspeed);
        i->SetVSpeed(s.vspeed);
        i->m_friction = 0.01f;
        i->m_gravity = 0.05f;
        instances.push_back(i);
    }
    return instances;
}

void MoveAll(const std::vector<CInstance*>& instances) {
    for (CInstance* i : instances) {
        i->ApplyFrictionGravity();
        i->FollowPath();
        // This comes last so that the move uses the speeds left by the two calls above. The sum is
        // formed in double and narrowed once, as in the array loop.
        i->SetPosition(static_cast<float>(static_cast<double>(i->m_x) + i->m_hspeed),
                       static_cast<float>(static_cast<double>(i->m_y) + i->m_vspeed));
    }
}

void BM_Instance_Motion(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<CInstance*> instances = MakeInstances(count);
    for (auto _ : state) {
        MoveAll(instances);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    for (CInstance* i : instances)
        delete i;
}
BENCHMARK(BM_Instance_Motion)->Arg(10000);

// The baseline: the same fields in flat arrays and the same formulas,
// snapping included, without objects.
struct MotionArrays {
    // Index k means the same instance in every vector, so all of them must grow together.
    // Directions are in degrees.
    std::vector<float> x, y, hspeed, vspeed, speed, direction, friction, gravity, gravityDirection;
};

// Removes rounding residue near whole numbers: 2.00005 becomes 2, while 2.0002 is kept.
inline float Snap(float v) {
    float n = std::nearbyint(v);
    return std::fabs(v - n) < 0.0001f ? n : v;
}

void BM_PlainArrays_Motion(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    MotionArrays m;
    for (const Start& s : Starts(count)) {
        m.x.push_back(s.x);
        m.y.push_back(s.y);
        m.hspeed.push_back(s.hspeed);
        m.vspeed.push_back(s.vspeed);
        m.speed.push_back(std::sqrt(s.hspeed * s.hspeed + s.vspeed * s.vspeed));
        m.direction.push_back(0.0f);
        m.friction.push_back(0.01f);
        m.gravity.push_back(0.05f);
        m.gravityDirection.push_back(270.0f);
    }
    auto polar = [&m](size_t k) {
        double h = m.hspeed[k];
        double v = m.vspeed[k];
        double d = 0.0;
        if (h != 0.0) {
            // Since y grows downwards, the angle is mirrored to count anticlockwise. For h = 3, v
            // = -3, atan2 gives -45 and d is 45; for h = 3, v = 3 it gives 45 and d is 315.
            double a = std::atan2(v, h) * 180.0 / kPi;
            d = a <= 0.0 ? -a : 360.0 - a;
        } else if (v != 0.0) {
            d = v > 0.0 ? 270.0 : 90.0;
        }
        // The remainder is taken after snapping, because 359.99995 snaps to 360 and must then
        // become 0.
        m.direction[k] = std::fmod(Snap(static_cast<float>(d)), 360.0f);
        m.speed[k] = Snap(static_cast<float>(std::sqrt(h * h + v * v)));
    };
    auto components = [&m](size_t k) {
        double r = m.direction[k] * kPi / 180.0;
        m.hspeed[k] = Snap(static_cast<float>(m.speed[k] * std::cos(r)));
        // The minus sign turns an upward direction into a negative y speed. Speed 2 at 270 degrees
        // gives vspeed 2, which is downwards.
        m.vspeed[k] = Snap(static_cast<float>(-m.speed[k] * std::sin(r)));
    };
    for (auto _ : state) {
        for (size_t k = 0; k < m.x.size(); ++k) {
            float s = m.speed[k];
            if (m.friction[k] != 0.0f) {
                float next = s > 0.0f ? s - m.friction[k] : s + m.friction[k];
                // Friction may stop an instance but not reverse it: speed 0.005 less 0.01 would be
                // -0.005, so it is set to 0. A speed of exactly 0 matches neither branch and stays
                // at rest.
                if ((s > 0.0f && next < 0.0f) || (s < 0.0f && next > 0.0f)) {
                    m.speed[k] = 0.0f;
                    components(k);
                } else if (s != 0.0f && next != s) {
                    m.speed[k] = next;
                    components(k);
                }
            }
            if (m.gravity[k] != 0.0f) {
                double r = m.gravityDirection[k] * kPi / 180.0;
                m.hspeed[k] = static_cast<float>(m.hspeed[k] + std::cos(r) * m.gravity[k]);
                m.vspeed[k] = static_cast<float>(m.vspeed[k] - std::sin(r) * m.gravity[k]);
                // Gravity changed only the components, so speed and direction are rebuilt here;
                // the next pass applies friction to that speed.
                polar(k);
            }
            m.x[k] = static_cast<float>(static_cast<double>(m.x[k]) + m.hspeed[k]);
            m.y[k] = static_cast<float>(static_cast<double>(m.y[k]) + m.vspeed[k]);
        }
        // Makes the compiler assume the arrays are read here, so it cannot drop the stores of a
        // pass.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainArrays_Motion)->Arg(10000);

// Instances on a closed four-point path: the position lookups dominate.
void BM_Instance_FollowPath(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Path_InitTable();
    int path = Path_Add();
    CPath* data = Path_Data(path);
    data->AddPoint(0, 0, 100);
    data->AddPoint(200, 0, 50);
    data->AddPoint(200, 200, 100);
    data->AddPoint(0, 200, 100);
    std::vector<CInstance*> instances;
    for (const Start& s : Starts(count)) {
        CInstance* i = new CInstance(s.x, s.y, 100000, -1, false);
        // hspeed lies between -4 and 4, so the path speed runs from 0 to 8 and is never negative;
        // -1.5 gives 2.5.
        i->StartPath(path, 4.0f + s.hspeed, 1.0f, 0.0f, true, PATH_ACTION_RESTART);
        instances.push_back(i);
    }
    for (auto _ : state) {
        MoveAll(instances);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    for (CInstance* i : instances)
        delete i;
    // The instances are deleted first, so none outlives the path it was started on.
    Path_DeleteAll();
}
BENCHMARK(BM_Instance_FollowPath)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
