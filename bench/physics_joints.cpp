// A chain of 200 links hanging from a static anchor by revolute joints, let
// fall sideways for two seconds of a room at 30 steps a second with the world
// at 60: links bound and joined through the engine (CPhysicsWorld::Step with
// its spring pass over the joints, write-back of 200 instances) beside a bare
// Box2D world with the same bodies and joints stepped twice at 1/60 per game
// step. Read the two as a ratio.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <vector>

#include "core/console.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "runner/instance.h"
#include "runner/object_table.h"
#include "script/runner_hooks.h"

namespace {

constexpr int kLinks = 200;
constexpr int kGameSteps = 60;
// Links 0.5 m long and 0.125 m thick, laid out to the right of the anchor.
constexpr float kHalfLength = 0.25f;
constexpr float kHalfThickness = 0.0625f;

class QuietHost : public IScriptHost {
public:
    void Runner_ReportError(const char*, bool) override {}
    void Runner_ShowError(const char*, bool) override {}
};

float LinkX(int i) {
    return kHalfLength + 2.0f * kHalfLength * static_cast<float>(i);
}

void SetUp() {
    static bool done = false;
    if (done) return;
    done = true;
    static QuietHost host;
    ScriptHost_Install(&host);
    Console_Options().headless = true;
    Object_Init();
    Object_Add();
}

void BM_EngineChainStep(benchmark::State& state) {
    SetUp();
    static PhysicsInstanceWorld instanceWorld;
    InstanceWorld_Install(&instanceWorld);
    for (auto _ : state) {
        state.PauseTiming();
        // One pixel a metre keeps the two worlds' numbers the same.
        auto* world = new CPhysicsWorld(1.0f, 60);
        std::vector<CInstance*> instances;
        auto* anchor = new CInstance(0, 0, 100000, 0, false);
        instances.push_back(anchor);
        CPhysicsFixture* post = PhysicsFixture_Create();
        post->SetBoxShape(0.1f, 0.1f);
        world->CreateObjectBody(post, anchor, 0, 0);
        CPhysicsFixture* link = PhysicsFixture_Create();
        link->SetBoxShape(kHalfLength, kHalfThickness);
        link->m_def.density = 20.0f;
        CPhysicsObject* previous = anchor->m_pPhysicsBody;
        for (int i = 0; i < kLinks; ++i) {
            auto* instance = new CInstance(LinkX(i), 0, 100001 + i, 0, false);
            instances.push_back(instance);
            world->CreateObjectBody(link, instance, 0, 0);
            world->CreateRevoluteJoint(previous, instance->m_pPhysicsBody, LinkX(i) - kHalfLength, 0, 0, 0, false, 0, 0,
                                       false, false);
            previous = instance->m_pPhysicsBody;
        }
        state.ResumeTiming();
        for (int i = 0; i < kGameSteps; ++i)
            world->Step(30, false, nullptr);
        state.PauseTiming();
        delete world;
        for (CInstance* instance : instances)
            delete instance;
        PhysicsFixture_DeleteAll();
        state.ResumeTiming();
    }
    InstanceWorld_Install(nullptr);
}
BENCHMARK(BM_EngineChainStep)->Unit(benchmark::kMillisecond);

void BM_BareBox2DChainStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new b2World(b2Vec2(0, 10));
        world->SetAutoClearForces(false);
        b2BodyDef anchorDef;
        b2Body* previous = world->CreateBody(&anchorDef);
        b2PolygonShape post;
        post.SetAsBox(0.1f, 0.1f);
        previous->CreateFixture(&post, 0.0f);
        b2PolygonShape link;
        link.SetAsBox(kHalfLength, kHalfThickness);
        for (int i = 0; i < kLinks; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(LinkX(i), 0);
            b2Body* body = world->CreateBody(&def);
            b2FixtureDef fixture;
            fixture.shape = &link;
            fixture.density = 20.0f;
            // The engine's links have no collision partners either.
            fixture.filter.maskBits = 0;
            body->CreateFixture(&fixture);
            b2RevoluteJointDef joint;
            joint.Initialize(previous, body, b2Vec2(LinkX(i) - kHalfLength, 0));
            world->CreateJoint(&joint);
            previous = body;
        }
        state.ResumeTiming();
        for (int i = 0; i < kGameSteps; ++i) {
            world->Step(1.0f / 60.0f, 10, 10);
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
        }
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareBox2DChainStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
