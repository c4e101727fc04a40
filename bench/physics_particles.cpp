// 2,000 water particles poured into a chain tank, one second at 60 steps:
// the particle layer stepped inside CPhysicsWorld::Step beside a bare Box2D
// world with one small dynamic circle (the particle's radius) per particle
// in the same tank, stepped alike. Read the two as a ratio.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include "core/console.h"
#include "physics/particles/particle_layer.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "script/runner_hooks.h"

namespace {

constexpr int kParticles = 2000;
constexpr int kSteps = 60;
constexpr float kRadius = 0.1f;
const b2Vec2 kTank[] = {{0, -10}, {0, 10}, {10, 10}, {10, -10}};

// Grid positions of the particles: 50 columns, 40 rows at the group spacing.
b2Vec2 Position(int i) {
    float stride = 0.75f * 2.0f * kRadius;
    return b2Vec2(1.0f + static_cast<float>(i % 50) * stride, 9.5f - static_cast<float>(i / 50) * stride);
}

void AddTank(b2World* world) {
    b2BodyDef def;
    b2Body* tank = world->CreateBody(&def);
    b2ChainShape chain;
    chain.CreateChain(kTank, 4, kTank[0], kTank[3]);
    tank->CreateFixture(&chain, 0.0f);
}

void BM_ParticleLayer(benchmark::State& state) {
    Console_Options().headless = true;
    PhysicsParticles_Install(PhysicsParticles_Layer());
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0.0f, 10.0f);
        AddTank(world->World());
        CPhysicsParticleSystem* system = PhysicsParticles_System(world);
        system->SetRadius(kRadius);
        for (int i = 0; i < kParticles; ++i) {
            ParticleDef def;
            def.position = Position(i);
            system->CreateParticle(def);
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
BENCHMARK(BM_ParticleLayer)->Unit(benchmark::kMillisecond);

void BM_Box2DCircles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new b2World(b2Vec2(0.0f, 10.0f));
        AddTank(world);
        b2CircleShape circle;
        circle.m_radius = kRadius;
        for (int i = 0; i < kParticles; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = Position(i);
            world->CreateBody(&def)->CreateFixture(&circle, 1.0f);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            world->Step(1.0f / 60.0f, 10, 10);
        state.PauseTiming();
        benchmark::DoNotOptimize(world->GetBodyList()->GetPosition());
        delete world;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Box2DCircles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
