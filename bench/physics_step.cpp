// 500 boxes falling into a chain tank, two seconds of a room at 30 steps a
// second with the world at 60: CPhysicsWorld::Step (two sub-steps, the
// contact stack, write-back and collision events of an object that collides
// with the tank) beside a bare Box2D world with the same bodies stepped twice
// at 1/60 per game step.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "runner/event.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "script/code.h"
#include "script/runner_hooks.h"

namespace {

// Two benchmarks build the same scene in every iteration with the clock paused, so the timings
// cover the step loop and not construction or teardown. Both take the walls from kTank and the
// starting grid from BoxPosition, which keeps the bodies comparable. The engine side needs
// SetUpObjects first, because its instances refer to objects 0 and 1, and it keeps an instance
// world installed while it runs.
constexpr int kBoxes = 500;
constexpr int kGameSteps = 60;
// Four points make three edges: left wall, floor at y = 10 and right wall. Gravity is positive y,
// so the open side at y = -30 is the top.
const b2Vec2 kTank[] = {{-10, -30}, {-10, 10}, {10, 10}, {10, -30}};

void OnCollision(CInstance*, CInstance*) {}
const GameCodeEntry kCode[] = {{"collision", OnCollision, nullptr}};

// Twenty columns 0.9 apart, rows 1.0 apart going up. Box 0 starts at (-9, 8) and box 499 (column
// 19, row 24) at (8.1, -16). Boxes 0.8 wide therefore start without touching each other or the
// walls.
b2Vec2 BoxPosition(int i) {
    return b2Vec2(-9.0f + static_cast<float>(i % 20) * 0.9f, 8.0f - static_cast<float>(i / 20) * 1.0f);
}

void SetUpObjects() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the guard keeps the objects from being added again.
    static bool done = false;
    if (done) return;
    done = true;
    Console_Options().headless = true;
    Code_SetCompiledCode(kCode, 1);
    Object_Init();
    Object_Add();
    Object_Add();
    // Object 0 (boxes) has a collision event with itself and with object 1.
    ObjectEventRow& row = Object_Lookup(0)->m_eventRows[4];
    row.events = static_cast<CEvent**>(MemoryManager_Alloc(sizeof(CEvent*) * 2, __FILE__, __LINE__, true));
    row.count = 2;
    for (int i = 0; i < 2; ++i) {
        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(0, false);
        row.events[i] = event;
    }
    Object_BuildEventLists();
}

void BM_PhysicsWorldStep(benchmark::State& state) {
    SetUpObjects();
    static PhysicsInstanceWorld instanceWorld;
    InstanceWorld_Install(&instanceWorld);
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new CPhysicsWorld(1.0f, 60);
        std::vector<CInstance*> instances;
        auto* tank = new CInstance(0, 0, 100000, 1, false);
        instances.push_back(tank);
        CPhysicsFixture* chain = PhysicsFixture_Create();
        chain->SetChainShape(false);
        for (const b2Vec2& p : kTank)
            chain->AddPoint(p.x, p.y);
        world->CreateObjectBody(chain, tank, 0, 0);
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(0.4f, 0.4f);
        // Set before the loop, because all the boxes are made from this one fixture.
        box->m_def.density = 1.0f;
        for (int i = 0; i < kBoxes; ++i) {
            b2Vec2 p = BoxPosition(i);
            auto* instance = new CInstance(p.x, p.y, 100001 + i, 0, false);
            instances.push_back(instance);
            world->CreateObjectBody(box, instance, 0, 0);
        }
        state.ResumeTiming();
        for (int i = 0; i < kGameSteps; ++i)
            world->Step(30, false, nullptr);
        state.PauseTiming();
        // The world goes first, while the instances bound to its bodies still exist.
        delete world;
        for (CInstance* instance : instances)
            delete instance;
        PhysicsFixture_DeleteAll();
        state.ResumeTiming();
    }
    InstanceWorld_Install(nullptr);
}
BENCHMARK(BM_PhysicsWorldStep)->Unit(benchmark::kMillisecond);

void BM_BareBox2DStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new b2World(b2Vec2(0, 10));
        b2BodyDef tankDef;
        b2Body* tank = world->CreateBody(&tankDef);
        // A Box2D chain collides on one side only, so a second chain with the points reversed
        // makes the walls solid from both sides.
        b2ChainShape front, back;
        b2Vec2 reversed[4];
        for (int i = 0; i < 4; ++i)
            reversed[i] = kTank[3 - i];
        // The neighbour points continue the end walls in a straight line: (-10, -30) + (0, -40)
        // gives (-10, -70), so no false corner appears at the open ends.
        front.CreateChain(kTank, 4, kTank[0] + (kTank[0] - kTank[1]), kTank[3] + (kTank[3] - kTank[2]));
        back.CreateChain(reversed, 4, reversed[0] + (reversed[0] - reversed[1]),
                         reversed[3] + (reversed[3] - reversed[2]));
        tank->CreateFixture(&front, 0.0f);
        tank->CreateFixture(&back, 0.0f);
        b2PolygonShape box;
        box.SetAsBox(0.4f, 0.4f);
        for (int i = 0; i < kBoxes; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = BoxPosition(i);
            world->CreateBody(&def)->CreateFixture(&box, 1.0f);
        }
        state.ResumeTiming();
        for (int i = 0; i < kGameSteps; ++i) {
            // Two steps of 1/60 make one game step of 1/30, 120 steps in all.
            world->Step(1.0f / 60.0f, 10, 10);
            world->Step(1.0f / 60.0f, 10, 10);
        }
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareBox2DStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
