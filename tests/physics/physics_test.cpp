/*
 * Drives the physics layer through steps, body binding, collision categories, contact events and
 * bad input, and compares the results with hand-worked numbers or with bare Box2D. The test
 * fixture installs a recording script host and an instance world; tests then fill the object table
 * by hand and bind fixtures to instances, which gives those instances bodies. Collision tests keep
 * one order: objects, collision events, event lists, then bodies. A world step reaches a single
 * compiled routine, which logs each collision to a global list and runs a hook the test may set.
 * Instances are placed in pixels and bodies in metres, so at the usual scale of 0.1 an instance at
 * 100 px has its body at 10 m.
 */
#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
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
#include "runner/path.h"
#include "runner/room.h"
#include "script/code.h"
#include "script/runner_hooks.h"
#include "script/script.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Records errors instead of stopping on them, so a test can go on after a fatal one and read the
// return value of the call that raised it. Reported and shown errors share one list, so tests that
// count entries do not depend on which of the two routes was taken.
class CapturingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override { errors.push_back({text, fatal}); }
    void Runner_ShowError(const char* text, bool fatal) override { errors.push_back({text, fatal}); }
    struct Error {
        std::string text;
        bool fatal;
    };
    // Starts empty in each test, because GoogleTest builds a new fixture object for every test,
    // and is not cleared within one. Later checks in a test must therefore expect a growing count.
    std::vector<Error> errors;
};

// What a collision handler saw of the collision being reported.
struct CollisionRun {
    CInstance* self;
    CInstance* other;
    // Holds -1 when the world has no current contact, which keeps that case apart from a record
    // with zero manifolds.
    int32_t manifolds;
    int32_t points;
    bool pointFound;
};
// These three are globals because the compiled routine is a plain function pointer and has no
// other way to reach the running test. SetUp clears the log and the hook, so nothing carries over
// from the test before.
std::vector<CollisionRun> g_runs;
CPhysicsWorld* g_world = nullptr;
std::function<void(CInstance*, CInstance*)> g_onCollision;

// Samples the contact first and runs the hook last: a hook may remove fixtures or delete the other
// body, after which the contact queries could no longer describe the collision. Needs g_world to
// point at the world being stepped.
void RoutineCollision(CInstance* self, CInstance* other) {
    float x = 0, y = 0;
    PhysicsContactRecord* current = g_world->CurrentContact();
    g_runs.push_back({self, other, current != nullptr ? current->manifoldCount : -1,
                      g_world->GetContactPointCount(self), g_world->GetCollisionPoint(self, 0, &x, &y)});
    if (g_onCollision) g_onCollision(self, other);
}

// The single entry sits at index 0, which is the index AddCollision gives to the code of each
// event it makes.
const GameCodeEntry kCode[] = {{"collision", RoutineCollision, nullptr}};

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_runs.clear();
        g_onCollision = nullptr;
        ScriptHost_Install(&host_);
        InstanceWorld_Install(&instanceWorld_);
        // Saved before headless is switched on; the other way round TearDown would restore the
        // changed value and leak it into later tests.
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
        Code_SetCompiledCode(kCode, 1);
        Object_Init();
    }

    // Undoes SetUp from the inside out. Instances go first, while the world holding their bodies
    // and the installed instance world still exist; the hooks are uninstalled near the end, after
    // everything that might call them has been freed.
    void TearDown() override {
        for (CInstance* instance : instances_)
            delete instance;
        delete world_;
        g_world = nullptr;
        // The hook may hold references to locals of the test body, which are already gone here.
        g_onCollision = nullptr;
        PhysicsFixture_DeleteAll();
        Object_FreeEventLists();
        Object_Init();
        Script_Free();
        Code_SetCompiledCode(nullptr, 0);
        InstanceWorld_Install(nullptr);
        ScriptHost_Install(nullptr);
        Console_Options() = savedOptions_;
    }

    // Call this at most once per test, since world_ keeps one pointer and TearDown deletes just
    // that one. Tests that need a world per case build it on the stack instead. With the default
    // 30 updates a second, a step at room speed 30 is a single sub-step of 1/30 s.
    CPhysicsWorld& World(int32_t updateSpeed = 30, float scale = 0.1f) {
        world_ = new CPhysicsWorld(scale, updateSpeed);
        g_world = world_;
        return *world_;
    }

    // Objects 0 .. count-1 named obj0, obj1, ...; parent < 0 for none.
    static void MakeObjects(std::vector<int> parents) {
        // Adds all objects before any parent is set, because a parent may have a higher index than
        // its child, as in the cycle {1, 0}. The numbering from 0 relies on Object_Init having
        // left the table empty.
        for (size_t i = 0; i < parents.size(); ++i)
            Object_Add();
        for (size_t i = 0; i < parents.size(); ++i) {
            CGameObject* object = Object_Lookup(static_cast<int>(i));
            object->m_parentIndex = parents[i];
            std::string name = "obj" + std::to_string(i);
            // The object owns its name, so the old one is freed with the matching allocator before
            // the copy takes its place.
            MemoryManager_Free(object->m_pName);
            object->m_pName = Text_Copy(name.c_str());
        }
        Object_LinkParents();
    }

    // The collision handler of `object` with `other`.
    static void AddCollision(int object, int other) {
        // Row 4 is indexed by the other object's number, so it must reach at least other + 1
        // entries. With a count of 1 and other = 3 it grows to four slots, 1 to 3 are set to null,
        // and slot 3 then gets the event. Call Object_BuildEventLists after the last AddCollision
        // and before binding bodies.
        ObjectEventRow& row = Object_Lookup(object)->m_eventRows[4];
        if (row.count <= other) {
            row.events = static_cast<CEvent**>(MemoryManager_Realloc(
                row.events, sizeof(CEvent*) * (static_cast<size_t>(other) + 1), __FILE__, __LINE__));
            // Reallocated memory is not initialised, so the new slots are nulled to mark the
            // objects in between as having no event.
            for (int32_t i = row.count; i <= other; ++i)
                row.events[i] = nullptr;
            row.count = other + 1;
        }
        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(0, false);
        row.events[other] = event;
        // Written past the table: the lookups made so far must not hold.
        Object_EventsChanged();
    }

    // Makes an instance that belongs to no room and has no body until CreateObjectBody succeeds.
    // The id follows from the number of instances already held, so ids stay distinct as long as
    // instances_ is not cleared. The object must exist already, because its pointer is looked up
    // here.
    CInstance* Instance(int objectIndex, float x, float y) {
        auto* instance = new CInstance(x, y, 100000 + static_cast<int32_t>(instances_.size()), objectIndex, false);
        instance->m_pObject = Object_Lookup(objectIndex);
        instances_.push_back(instance);
        return instance;
    }

    // Takes half extents in metres, so Box(0.5, 0.5, 1) is a square of one metre with a mass of 1
    // kg. A density of 0 gives a static body when this is the first fixture bound. The fixture
    // stays in the global fixture table until it is deleted there, which TearDown does for all of
    // them.
    static CPhysicsFixture* Box(float hw, float hh, float density) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(hw, hh);
        f->m_def.density = density;
        return f;
    }

    static CPhysicsFixture* Circle(float radius, float density) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetCircleShape(radius);
        f->m_def.density = density;
        return f;
    }

    // Valid only after a successful bind: a failed one leaves m_pPhysicsBody null.
    b2Body* BodyOf(CInstance* instance) { return instance->m_pPhysicsBody->Body(); }

    CapturingHost host_;
    PhysicsInstanceWorld instanceWorld_;
    ConsoleOptions savedOptions_;
    // Stays null in tests that make their own world, and deleting null in TearDown does nothing.
    CPhysicsWorld* world_ = nullptr;
    // Owns the instances. A test that deletes them itself must also clear the list, or TearDown
    // would delete them a second time.
    std::vector<CInstance*> instances_;
};

// ---- World and step ----

// A free body under gravity (0, 10) from rest, integrated by hand as Box2D
// does (v += h g, then y += h v) over the sub-steps each case must take.
struct StepCase {
    int32_t updateSpeed;
    int32_t roomSpeed;
    float velocity;
    float position;
};

TEST_F(PhysicsTest, SubStepsFollowUpdateSpeedOverRoomSpeed) {
    // For 60 over 30 there are two steps of 1/60: v becomes 1/6 and y 1/360, then v becomes 1/3
    // and y 1/360 + 1/180 = 1/120. For 50 over 30 the ratio is 5/3, so after a full 1/50 (v = 0.2,
    // y = 0.004) the remaining 2/3 of a step lasts 1/75 s and brings v to 1/3. In the moving cases
    // the sub-steps add up to one room frame; a zero or negative speed moves nothing.
    const StepCase cases[] = {
        {60, 30, 1.0f / 3.0f, 0.5f / 60.0f},                    // 1/60 twice
        {30, 60, 1.0f / 6.0f, 1.0f / 360.0f},                   // one step of 1/60
        {50, 30, 1.0f / 3.0f, 0.004f + (1.0f / 3.0f) / 75.0f},  // 1/50, then 2/3 of 1/50
        {30, 30, 1.0f / 3.0f, 1.0f / 90.0f},                    // one step of 1/30
        {0, 30, 0.0f, 0.0f},
        {-30, 30, 0.0f, 0.0f},
        {30, 0, 0.0f, 0.0f},
    };
    for (const StepCase& c : cases) {
        // A new world for each case starts the body at rest at the origin, so the expected values
        // need no correction for earlier cases. Gravity is left at the world's own starting value
        // of (0, 10).
        CPhysicsWorld world(0.1f, c.updateSpeed);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        b2Body* body = world.World()->CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        body->CreateFixture(&circle, 1.0f);
        world.Step(c.roomSpeed, false, nullptr);
        SCOPED_TRACE(std::to_string(c.updateSpeed) + " at " + std::to_string(c.roomSpeed));
        EXPECT_NEAR(body->GetLinearVelocity().y, c.velocity, 1e-5);
        EXPECT_NEAR(body->GetPosition().y, c.position, 1e-6);
    }
}

// A world with a falling circle against a bare Box2D world with the same
// body stepped by hand: every sub-step a game step owes is taken, up to the
// bound of 10,000, where the rest of the game step is dropped.
TEST_F(PhysicsTest, ManySubStepsMatchBareBox2D) {
    struct Case {
        int32_t updateSpeed;
        int32_t roomSpeed;
        int32_t gameSteps;
        int32_t subSteps;  // what bare Box2D is stepped each game step
    };
    // The sub-step count is update speed over room speed: 6000 / 30 = 200 and 3030 / 30 = 101. The
    // third case lands exactly on the bound of 10,000; the fourth would need 20,000 and is cut to
    // the same 10,000.
    const Case cases[] = {
        {6000, 30, 30, 200},
        {3030, 30, 10, 101},
        {300000, 30, 1, 10000},
        {600000, 30, 1, 10000},
    };
    auto addBall = [](b2World* world) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(10.0f, 10.0f);
        b2Body* body = world->CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        body->CreateFixture(&circle, 1.0f);
        return body;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.updateSpeed) + " at " + std::to_string(c.roomSpeed));
        CPhysicsWorld world(0.1f, c.updateSpeed);
        world.SetGravity(0.0f, 10.0f);
        b2Body* body = addBall(world.World());
        b2World bare(b2Vec2(0.0f, 10.0f));
        b2Body* reference = addBall(&bare);
        // The step length is computed once in float, as one over the update speed. The results are
        // compared for exact equality, so a reference step that differed in the last bit could
        // already fail the test.
        float dt = 1.0f / static_cast<float>(c.updateSpeed);
        for (int32_t s = 0; s < c.gameSteps; ++s) {
            world.Step(c.roomSpeed, false, nullptr);
            for (int32_t k = 0; k < c.subSteps; ++k)
                bare.Step(dt, 10, 10);
            bare.ClearForces();
        }
        EXPECT_EQ(body->GetPosition().y, reference->GetPosition().y);
        EXPECT_EQ(body->GetLinearVelocity().y, reference->GetLinearVelocity().y);
        // Guards against an empty success: two worlds that never moved would also compare equal.
        EXPECT_GT(reference->GetLinearVelocity().y, 0.0f);
    }
}

TEST_F(PhysicsTest, ForcesLastOneGameStepEvenWithoutSubSteps) {
    // An update speed of 0 yields no sub-steps, so the force applied below can act only if it
    // survives into the next game step. The velocity of 0 after the speed is raised to 30 shows
    // that it does not.
    CPhysicsWorld world(0.1f, 0);
    world.SetGravity(0.0f, 0.0f);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* body = world.World()->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(&circle, 1.0f);
    body->ApplyForceToCenter(b2Vec2(100.0f, 0.0f), true);
    world.Step(30, false, nullptr);  // no sub-step, but the force is cleared
    world.SetUpdateSpeed(30);
    world.Step(30, false, nullptr);
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);

    // With sub-steps the force acts in each of them, then goes.
    world.SetUpdateSpeed(60);
    // A force of 60 times the mass accelerates by 60 m/s², which adds 1 m/s in each of the two
    // sub-steps of 1/60 s, hence 2. Clearing after the first sub-step would give 1, and keeping
    // the force for another game step would give 4.
    body->ApplyForceToCenter(b2Vec2(60.0f * body->GetMass(), 0.0f), true);
    world.Step(30, false, nullptr);
    EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f, 1e-5);
    world.Step(30, false, nullptr);
    EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f, 1e-5);
}

TEST_F(PhysicsTest, PausedWorldMovesNothing) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    CInstance* ball = Instance(0, 50, 50);
    // CreateObjectBody returns the index of the new fixture on the body, 0 for the first, or -1
    // when it refuses. The ball at 50 px starts at 5 m, which the paused step must leave
    // untouched.
    ASSERT_EQ(world.CreateObjectBody(Circle(1, 1), ball, 0, 0), 0);
    world.SetPaused(true);
    world.Step(30, false, nullptr);
    EXPECT_EQ(BodyOf(ball)->GetPosition().y, 5.0f);
    EXPECT_EQ(BodyOf(ball)->GetLinearVelocity().y, 0.0f);
    world.SetPaused(false);
    world.Step(30, false, nullptr);
    EXPECT_GT(BodyOf(ball)->GetPosition().y, 5.0f);
    EXPECT_GT(ball->m_y, 50.0f);
}

TEST_F(PhysicsTest, GravityIsKeptUnscaledAndWakesSleepers) {
    CPhysicsWorld& world = World();
    // The world scale here is 0.1, so a gravity converted from pixels would not read back as 10.
    EXPECT_EQ(world.World()->GetGravity().y, 10.0f);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.awake = false;
    b2Body* body = world.World()->CreateBody(&def);
    // Setting zero gravity leaves a sleeping body asleep, as there is nothing to make it move. The
    // nonzero gravity below must wake it, because Box2D does not integrate sleeping bodies and it
    // would otherwise hang in place.
    world.SetGravity(0.0f, 0.0f);
    EXPECT_FALSE(body->IsAwake());
    world.SetGravity(0.0f, 9.8f);
    EXPECT_EQ(world.World()->GetGravity().y, 9.8f);
    EXPECT_TRUE(body->IsAwake());
}

TEST_F(PhysicsTest, CloneTakesSettingsAndGravityButNoBodies) {
    // Speed, scale and gravity differ from what World() and a new world start with, so a clone
    // that merely took those defaults would fail.
    CPhysicsWorld& world = World(60, 0.05f);
    world.SetGravity(1.0f, 9.0f);
    world.SetIterations(4);
    b2BodyDef def;
    world.World()->CreateBody(&def);
    // The caller owns the clone, unlike the source world, which TearDown deletes.
    std::unique_ptr<CPhysicsWorld> copy(CPhysicsWorld::Clone(&world));
    EXPECT_EQ(copy->Scale(), 0.05f);
    EXPECT_EQ(copy->UpdateSpeed(), 60);
    EXPECT_EQ(copy->Iterations(), 4);
    EXPECT_EQ(copy->World()->GetGravity(), b2Vec2(1.0f, 9.0f));
    EXPECT_EQ(copy->World()->GetBodyCount(), 0);
}

TEST_F(PhysicsTest, IterationsAreBounded) {
    CPhysicsWorld& world = World();
    // Out-of-range values are clamped to the nearer end rather than ignored: a huge count becomes
    // the maximum and -5 becomes 0.
    world.SetIterations(1 << 30);
    EXPECT_EQ(world.Iterations(), kPhysicsMaxIterations);
    world.SetIterations(-5);
    EXPECT_EQ(world.Iterations(), 0);
}

TEST_F(PhysicsTest, RotatedOffsetPlacesBodyAndWritesInstanceBack) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    world.SetGravity(0.0f, 0.0f);
    CInstance* instance = Instance(0, 100, 50);
    instance->m_imageAngle = 90.0f;
    ASSERT_EQ(world.CreateObjectBody(Circle(1, 0), instance, 10, 0), 0);
    // (10, 0) turned by -90 degrees is (0, -10): the body sits 10 px lower.
    EXPECT_NEAR(BodyOf(instance)->GetPosition().x, 10.0f, 1e-5);
    EXPECT_NEAR(BodyOf(instance)->GetPosition().y, 6.0f, 1e-5);
    // Wiping the instance proves that the step recomputes all three values from the body, even a
    // static one. The write-back must rotate the offset and take it off again; copying the body's
    // place alone would give y = 60 instead of 50.
    instance->m_x = 0;
    instance->m_y = 0;
    instance->m_imageAngle = 0;
    world.Step(30, false, nullptr);
    EXPECT_NEAR(instance->m_x, 100.0f, 1e-4);
    EXPECT_NEAR(instance->m_y, 50.0f, 1e-4);
    EXPECT_NEAR(instance->m_imageAngle, 90.0f, 1e-4);
}

TEST_F(PhysicsTest, NewScaleMovesInstancesToBodyMetresOverScale) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    CInstance* instance = Instance(0, 40, 20);
    ASSERT_EQ(world.CreateObjectBody(Circle(1, 0), instance, 0, 0), 0);
    // The body keeps its place in metres and the instance moves. It was bound at (40, 20) px,
    // which is (4, 2) m at 0.1, and at the new scale of 0.2 that reads as 4 / 0.2 = 20 and 2 / 0.2
    // = 10 px.
    world.Rescale(0.2f, 30);
    world.Step(30, false, nullptr);
    EXPECT_NEAR(instance->m_x, 20.0f, 1e-4);
    EXPECT_NEAR(instance->m_y, 10.0f, 1e-4);
}

// Paths run even in a paused world, and move bodies that are not dynamic to
// their instances; a dynamic body's write-back overrides the path.
TEST_F(PhysicsTest, PathPassMovesNonDynamicBodies) {
    MakeObjects({-1});
    Path_InitTable();
    int line = Path_Add();
    // An open, straight path of 100 px. At path speed 10 an instance advances 10 px a game step,
    // so after two steps neither has reached the end and the stop action plays no part.
    Path_Data(line)->SetClosed(false);
    Path_Data(line)->AddPoint(0, 0, 100);
    Path_Data(line)->AddPoint(100, 0, 100);
    CPhysicsWorld& world = World();
    world.SetGravity(0, 0);
    CRoom room;
    CInstance* carried = Instance(0, 0, 0);
    CPhysicsFixture* kinematic = Circle(1, 0);
    // With density 0 this flag makes the body kinematic, so it follows its instance along the
    // path. The other circle has density 1 and is dynamic, so its body decides where the instance
    // is.
    kinematic->m_kinematic = true;
    ASSERT_EQ(world.CreateObjectBody(kinematic, carried, 0, 0), 0);
    CInstance* falling = Instance(0, 0, 0);
    ASSERT_EQ(world.CreateObjectBody(Circle(1, 1), falling, 0, 0), 0);
    for (CInstance* i : {carried, falling}) {
        i->StartPath(line, 10, 1, 0, false, PATH_ACTION_STOP);
        InstanceList_InsertByDepth(&room.m_active, i);
    }

    world.Step(0, true, &room);  // room speed 0: not even the paths
    EXPECT_EQ(carried->m_x, 0.0f);

    // The pause stops the sub-steps but not the path pass: the carried instance reaches 10 px and
    // its body 1 m, while the dynamic body is left at 0.
    world.SetPaused(true);
    world.Step(30, true, &room);
    EXPECT_EQ(carried->m_x, 10.0f);
    EXPECT_NEAR(BodyOf(carried)->GetPosition().x, 1.0f, 1e-6);
    EXPECT_EQ(BodyOf(falling)->GetPosition().x, 0.0f);

    world.SetPaused(false);
    world.Step(30, true, &room);
    EXPECT_NEAR(carried->m_x, 20.0f, 1e-4);
    EXPECT_NEAR(falling->m_x, 0.0f, 1e-4);  // written back from its body
    // The room is a local and dies before TearDown deletes the instances, so they are unlinked
    // from its list first.
    for (CInstance* i : {carried, falling})
        InstanceList_Remove(&room.m_active, i);
    Path_DeleteAll();
}

// ---- Bodies and fixtures ----

TEST_F(PhysicsTest, BodyTypeFollowsDensityThenKinematicFlag) {
    MakeObjects({-1});
    // Density is looked at first: any positive density here gives a dynamic body, flag or no flag.
    // The kinematic flag matters only at density 0, where it chooses between kinematic and static.
    struct Case {
        float density;
        bool kinematic;
        b2BodyType type;
    };
    const Case cases[] = {
        {0, false, b2_staticBody}, {0, true, b2_kinematicBody}, {1, false, b2_dynamicBody}, {1, true, b2_dynamicBody}};
    CPhysicsWorld& world = World();
    for (const Case& c : cases) {
        CPhysicsFixture* f = Circle(1, c.density);
        f->m_kinematic = c.kinematic;
        CInstance* instance = Instance(0, 0, 0);
        ASSERT_EQ(world.CreateObjectBody(f, instance, 0, 0), 0);
        EXPECT_EQ(BodyOf(instance)->GetType(), c.type);
    }
}

TEST_F(PhysicsTest, SecondBindAddsFixtureAndKeepsBodyType) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    CInstance* instance = Instance(0, 0, 0);
    ASSERT_EQ(world.CreateObjectBody(Circle(1, 0), instance, 0, 0), 0);
    // The second bind reuses the body and returns fixture index 1. Its density of 5 would have
    // made a new body dynamic, but the type was settled by the first bind and stays static.
    EXPECT_EQ(world.CreateObjectBody(Box(1, 1, 5), instance, 0, 0), 1);
    EXPECT_EQ(BodyOf(instance)->GetType(), b2_staticBody);
    EXPECT_EQ(instance->m_pPhysicsBody->FixtureCount(), 2);
    EXPECT_FLOAT_EQ(instance->m_pPhysicsBody->GetFixtureDensity(1), 5.0f);
    // An index past the last fixture reads as density 0 instead of failing.
    EXPECT_EQ(instance->m_pPhysicsBody->GetFixtureDensity(7), 0.0f);
    // Indices do not shift on removal. If fixture 1 moved down to 0, the second call would find
    // and remove it and return true.
    EXPECT_TRUE(instance->m_pPhysicsBody->RemoveFixture(0));
    EXPECT_FALSE(instance->m_pPhysicsBody->RemoveFixture(0));
}

TEST_F(PhysicsTest, PolygonTakesEightPointsAtMost) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    for (int k = 0; k < 8; ++k) {
        // Eight points 45 degrees apart on a unit circle. Because y grows downwards, rising angles
        // run clockwise on screen, the order a polygon needs, so each point is accepted until the
        // limit is reached.
        float a = 2.0f * 3.14159265f * static_cast<float>(k) / 8.0f;
        EXPECT_TRUE(f->AddPoint(std::cos(a), std::sin(a))) << k;
    }
    EXPECT_FALSE(f->AddPoint(0.5f, 0.5f));
    EXPECT_EQ(f->m_pointCount, 8);
    EXPECT_TRUE(host_.errors.empty());
}

TEST_F(PhysicsTest, ConcaveOrCollinearPointsAreReportedAndKept) {
    // The first three points turn the same way. The fourth makes the turn at itself go the other
    // way: the edges (-0.5, -1.5) and (-1.5, -0.5) have cross product 0.25 - 2.25 = -2, where the
    // earlier corners are positive.
    const std::vector<b2Vec2> concave = {{0, 0}, {2, 0}, {2, 2}, {1.5f, 0.5f}};
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(f->AddPoint(concave[i].x, concave[i].y));
    EXPECT_FALSE(f->AddPoint(concave[3].x, concave[3].y));
    // A false return does not always mean the point was dropped. A point that breaks convexity is
    // stored and counted, while a ninth point is not stored and raises no error.
    EXPECT_EQ(f->m_pointCount, 4);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0].text, "ERROR: The polygon shape for fixture " + std::to_string(f->m_id) +
                                        " is concave or ordered anti-clockwise");
    EXPECT_FALSE(host_.errors[0].fatal);

    // Three points on one line have a cross product of zero, which is refused like a negative one.
    CPhysicsFixture* line = PhysicsFixture_Create();
    line->SetPolygonShape();
    line->AddPoint(0, 0);
    line->AddPoint(1, 0);
    EXPECT_FALSE(line->AddPoint(2, 0));
    // Anti-clockwise on screen.
    CPhysicsFixture* back = PhysicsFixture_Create();
    back->SetPolygonShape();
    back->AddPoint(0, 0);
    back->AddPoint(0, 2);
    EXPECT_FALSE(back->AddPoint(2, 2));
}

TEST_F(PhysicsTest, ChainGrowsByHalf) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetChainShape(false);
    // Each pair is a point count and the capacity expected at that count. Storage begins at 8 and
    // grows by half only when a point no longer fits: 8 to 12, 12 to 18, 18 to 27. The pairs sit
    // on both sides of each growth.
    const std::pair<int, int> capacityAfter[] = {{1, 8}, {8, 8}, {9, 12}, {12, 12}, {13, 18}, {18, 18}, {19, 27}};
    int added = 0;
    for (auto [count, capacity] : capacityAfter) {
        while (added < count) {
            ASSERT_TRUE(f->AddPoint(static_cast<float>(added), 0.0f));
            ++added;
        }
        EXPECT_EQ(f->m_pointCapacity, capacity) << count;
    }
    EXPECT_FALSE(PhysicsFixture_Create()->AddPoint(0, 0));  // no shape takes points
}

TEST_F(PhysicsTest, FixtureIdsCountFromOneAndAreNotReused) {
    CPhysicsFixture* a = PhysicsFixture_Create();
    CPhysicsFixture* b = PhysicsFixture_Create();
    EXPECT_EQ(b->m_id, a->m_id + 1);
    int32_t id = b->m_id;
    // The highest id is the one deleted, as it is the one a scheme based on the current maximum
    // would hand out again. Deleting it twice fails quietly with false, and the next fixture still
    // gets id + 1.
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    EXPECT_EQ(PhysicsFixture_Find(id), nullptr);
    EXPECT_EQ(PhysicsFixture_Create()->m_id, id + 1);
}

TEST_F(PhysicsTest, BindWithoutShapeOrPointsFails) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    CInstance* instance = Instance(0, 0, 0);
    // The recording host does not stop on a fatal error, so the call returns -1 and the same
    // instance can be tried again. Both failures happen without leaving a body on the instance,
    // which the last check confirms.
    EXPECT_EQ(world.CreateObjectBody(PhysicsFixture_Create(), instance, 0, 0), -1);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0].text, "No fixture shape data present for obj0\n");
    EXPECT_TRUE(host_.errors[0].fatal);

    CPhysicsFixture* two = PhysicsFixture_Create();
    two->SetPolygonShape();
    two->AddPoint(0, 0);
    two->AddPoint(1, 0);
    EXPECT_EQ(world.CreateObjectBody(two, instance, 0, 0), -1);
    ASSERT_EQ(host_.errors.size(), 2u);
    EXPECT_EQ(host_.errors[1].text, "Too few vertices in polygon shape fixture for obj0");
    EXPECT_EQ(instance->m_pPhysicsBody, nullptr);
}

// ---- Collision categories ----

TEST_F(PhysicsTest, CategoriesFollowCollisionEvents) {
    // obj0 collides with obj1; obj2 is obj0's child; obj3 has no events.
    MakeObjects({-1, -1, 0, -1});
    // The event is declared on one side only, yet the masks must work both ways: slot 0 ends with
    // mask 2 and slot 1 with mask 1. The child inherits the event and shares its parent's slot 0.
    // An object with no collision events gets slot -1 and zero filter words, so it uses up none of
    // the 32 slots.
    AddCollision(0, 1);
    Object_BuildEventLists();
    CPhysicsWorld& world = World();
    CInstance* a = Instance(0, 0, 0);
    CInstance* b = Instance(1, 0, 0);
    CInstance* child = Instance(2, 0, 0);
    CInstance* loner = Instance(3, 0, 0);
    world.CreateObjectBody(Circle(1, 1), a, 0, 0);
    world.CreateObjectBody(Circle(1, 1), b, 0, 0);
    world.CreateObjectBody(Circle(1, 1), child, 0, 0);
    world.CreateObjectBody(Circle(1, 1), loner, 0, 0);
    EXPECT_EQ(a->m_pPhysicsBody->CategorySlot(), 0);
    EXPECT_EQ(b->m_pPhysicsBody->CategorySlot(), 1);
    EXPECT_EQ(child->m_pPhysicsBody->CategorySlot(), 0);
    EXPECT_EQ(loner->m_pPhysicsBody->CategorySlot(), -1);
    EXPECT_EQ(world.Slot(0).categoryBits, 1u);
    EXPECT_EQ(world.Slot(0).maskBits, 2u);
    EXPECT_EQ(world.Slot(1).categoryBits, 2u);
    EXPECT_EQ(world.Slot(1).maskBits, 1u);
    // Box2D's own 16-bit words play no part: the filter records hold ours.
    EXPECT_EQ(a->m_pPhysicsBody->Fixture(0)->filter.maskBits, 2u);
    EXPECT_EQ(loner->m_pPhysicsBody->Fixture(0)->filter.categoryBits, 0u);
    EXPECT_EQ(loner->m_pPhysicsBody->Fixture(0)->filter.maskBits, 0u);
}

// Each slot is one bit of a 32-bit word, slot n having category 1 << n, so the 33rd object has no
// bit left. The refusal is not a failed bind: the body is still created and returns fixture index
// 0, but its filter is zero and it meets nothing.
TEST_F(PhysicsTest, ThirtyThirdCategoryIsRefusedAndItsBodyCollidesWithNothing) {
    // obj0 collides with each of obj1 .. obj32: 33 objects, 32 slots.
    std::vector<int> parents(33, -1);
    MakeObjects(parents);
    for (int i = 1; i <= 32; ++i)
        AddCollision(0, i);
    Object_BuildEventLists();
    CPhysicsWorld& world = World();
    // Binds the first 32 objects, which fills slots 0 to 31 without an error. The next bind is
    // then the first to run out.
    for (int i = 0; i <= 31; ++i)
        world.CreateObjectBody(Circle(1, 1), Instance(i, 0, 0), 0, 0);
    EXPECT_TRUE(host_.errors.empty());
    CInstance* last = Instance(32, 0, 0);
    EXPECT_EQ(world.CreateObjectBody(Circle(1, 1), last, 0, 0), 0);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0].text,
              "Unable to assign a collision category for object obj32.\nConsider using parenting to reduce collision "
              "overheads where possible.");
    EXPECT_EQ(last->m_pPhysicsBody->CategorySlot(), -1);
    EXPECT_EQ(last->m_pPhysicsBody->Fixture(0)->filter.maskBits, 0u);
    // Category 31 is told apart from the rest: only the 32-bit words can.
    EXPECT_EQ(world.Slot(31).categoryBits, 0x80000000u);
    EXPECT_EQ(world.Slot(0).maskBits & 0x80000000u, 0x80000000u);
}

TEST_F(PhysicsTest, ParentWalkStopsAtACycle) {
    // Each object is the other's parent, so a walk that followed parents until it met none would
    // never end. Either object is a valid owner, and the test mainly shows that the call returns.
    MakeObjects({1, 0});
    AddCollision(0, 1);
    AddCollision(1, 0);
    Object_BuildEventLists();
    CPhysicsWorld& world = World();
    int32_t owner = world.FindCategoryOwner(0, 1);
    EXPECT_TRUE(owner == 0 || owner == 1);
}

// ---- Contacts and collision events ----

// A 1 m box resting on a 10 m static floor whose top is at 9.5 m.
struct Stack {
    CInstance* box;
    CInstance* floor;
};

class PhysicsContactTest : public PhysicsTest {
protected:
    Stack RestingBox(CPhysicsWorld& world) {
        MakeObjects({-1, -1});
        AddCollision(0, 1);
        Object_BuildEventLists();
        // The box centre at 90 px is 9 m, so its lower face is at 9.5 m, the same height as the
        // floor's top (10 m minus half a metre). The two touch from the first sub-step on, with no
        // time spent falling.
        Stack s{Instance(0, 0, 90), Instance(1, 0, 100)};
        EXPECT_EQ(world.CreateObjectBody(Box(5, 0.5f, 0), s.floor, 0, 0), 0);
        EXPECT_EQ(world.CreateObjectBody(Box(0.5f, 0.5f, 1), s.box, 0, 0), 0);
        return s;
    }
};

TEST_F(PhysicsContactTest, OneRecordPerPairHoldsEverySubStep) {
    CPhysicsWorld& world = World(60);
    Stack s = RestingBox(world);
    world.Step(30, false, nullptr);
    // Drops the first game step's collisions, so the counts below belong to one step of a box
    // already at rest. At 60 updates and room speed 30 that step has two sub-steps, each adding a
    // manifold of two points: 2 manifolds and 4 points in a single record.
    g_runs.clear();
    world.Step(30, false, nullptr);
    // Only the box's object has a handler; it runs once for the two sub-steps.
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].self, s.box);
    EXPECT_EQ(g_runs[0].other, s.floor);
    EXPECT_EQ(g_runs[0].manifolds, 2);
    EXPECT_EQ(g_runs[0].points, 4);
    EXPECT_TRUE(g_runs[0].pointFound);
    EXPECT_EQ(world.Contacts().Count(), 0);
}

TEST_F(PhysicsContactTest, MoreThanEightSubStepsWarnForEachExtraContact) {
    CPhysicsWorld& world = World(300);  // ten sub-steps a game step
    RestingBox(world);
    // SetUp turned headless mode on; it goes off before the capture starts because this test reads
    // the printed warnings. A record holds 8 manifolds, so sub-steps 9 and 10 print one warning
    // each and the handler still runs once.
    Console_Options().headless = false;
    testing::internal::CaptureStdout();
    world.Step(30, false, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].manifolds, 8);
    EXPECT_EQ(out, "WARNING: Too many manifolds in collision\nWARNING: Too many manifolds in collision\n");
}

TEST_F(PhysicsContactTest, SensorRecordsOnceWithNoPoints) {
    MakeObjects({-1, -1});
    AddCollision(0, 1);
    Object_BuildEventLists();
    CPhysicsWorld& world = World();
    // Without gravity the dynamic sensor stays inside the floor, so the overlap lasts through both
    // game steps. It is reported when it begins, as one manifold with no points, and the second
    // step adds no run.
    world.SetGravity(0, 0);
    CInstance* floor = Instance(1, 0, 100);
    CInstance* sensor = Instance(0, 0, 100);
    world.CreateObjectBody(Box(5, 0.5f, 0), floor, 0, 0);
    CPhysicsFixture* f = Circle(1, 1);
    f->m_def.isSensor = true;
    world.CreateObjectBody(f, sensor, 0, 0);
    world.Step(30, false, nullptr);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].manifolds, 1);
    EXPECT_EQ(g_runs[0].points, 0);
    EXPECT_FALSE(g_runs[0].pointFound);
    world.Step(30, false, nullptr);
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(PhysicsContactTest, EachFixturePairHasItsOwnRecord) {
    CPhysicsWorld& world = World();
    Stack s = RestingBox(world);
    // Gives the box a second identical fixture. Both touch the floor, and records are kept per
    // pair of fixtures rather than per pair of instances, so the handler runs twice.
    EXPECT_EQ(world.CreateObjectBody(Box(0.5f, 0.5f, 1), s.box, 0, 0), 1);
    world.Step(30, false, nullptr);
    EXPECT_EQ(g_runs.size(), 2u);
}

TEST_F(PhysicsContactTest, RecordsOfARemovedFixtureAreSkipped) {
    CPhysicsWorld& world = World();
    Stack s = RestingBox(world);
    EXPECT_EQ(world.CreateObjectBody(Box(5, 0.5f, 0), s.floor, 0, 0), 1);
    // The box touches two floor fixtures, so two records are waiting. The first run removes both
    // fixtures, and the second record must then be skipped because it names a fixture that is
    // gone. Removing 0 and then 1 works because indices do not shift.
    g_onCollision = [](CInstance*, CInstance* other) {
        other->m_pPhysicsBody->RemoveFixture(0);
        other->m_pPhysicsBody->RemoveFixture(1);
    };
    world.Step(30, false, nullptr);
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(PhysicsContactTest, BodyDestroyedInAnEventLeavesNoRecordBehind) {
    CPhysicsWorld& world = World();
    Stack s = RestingBox(world);
    EXPECT_EQ(world.CreateObjectBody(Box(5, 0.5f, 0), s.floor, 0, 0), 1);
    // Box2D does not allow a body to be destroyed while its world is stepping, so handlers have to
    // run after the sub-steps for this to work. The second record goes with the body, and the
    // later step shows that the world can carry on.
    g_onCollision = [](CInstance*, CInstance* other) { InstanceWorld()->Physics_DeleteBody(other); };
    world.Step(30, false, nullptr);
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(s.floor->m_pPhysicsBody, nullptr);
    world.Step(30, false, nullptr);
}

TEST_F(PhysicsContactTest, ContactVariablesOutsideAnEventFindNothing) {
    CPhysicsWorld& world = World();
    Stack s = RestingBox(world);
    world.Step(30, false, nullptr);
    float x = 0, y = 0;
    // Contact queries answer only while a collision is being reported. After the step they give 0
    // and false, even though the box still rests on the floor.
    EXPECT_EQ(world.GetContactPointCount(s.box), 0);
    EXPECT_FALSE(world.GetCollisionPoint(s.box, 0, &x, &y));
    EXPECT_FALSE(world.GetCollisionNormal(s.box, 0, &x, &y));
}

TEST_F(PhysicsContactTest, CollisionPointsAreInPixels) {
    CPhysicsWorld& world = World();
    Stack s = RestingBox(world);
    std::vector<float> ys;
    std::vector<float> normals;
    g_onCollision = [&](CInstance* self, CInstance*) {
        float x = 0, y = 0;
        // Walks the points until the first index that is not found. One sub-step gives one
        // manifold with two points, so the loop collects two heights.
        for (int i = 0; g_world->GetCollisionPoint(self, i, &x, &y); ++i)
            ys.push_back(y);
        // The sign of the normal depends on which fixture of the pair Box2D puts first, so its
        // size alone is compared. Dividing it by the scale, as points are, would give 10 instead
        // of 1.
        if (g_world->GetCollisionNormal(self, 0, &x, &y)) normals.push_back(std::fabs(y));
    };
    world.Step(30, false, nullptr);
    ASSERT_EQ(ys.size(), 2u);
    // The contact lies on the floor's top, 95 px, within the two skins.
    for (float y : ys)
        EXPECT_NEAR(y, 95.0f, 0.3f);
    ASSERT_EQ(normals.size(), 1u);
    EXPECT_NEAR(normals[0], 1.0f, 1e-5);  // unscaled
    (void)s;
}

TEST(PhysicsContactRecord, PointIndexRunsAcrossManifolds) {
    PhysicsContactRecord record{};
    record.manifoldCount = 2;
    record.manifolds[0].pointCount = 2;
    record.manifolds[1].pointCount = 1;
    struct Case {
        int32_t k;
        bool found;
        int32_t manifold;
        int32_t point;
    };
    // Indices count through the manifolds in order: k = 2 passes the two points of manifold 0 and
    // lands on point 0 of manifold 1. k = 3 equals the total and is not found, and neither is a
    // negative index.
    const Case cases[] = {{0, true, 0, 0}, {1, true, 0, 1}, {2, true, 1, 0}, {3, false, 0, 0}, {-1, false, 0, 0}};
    for (const Case& c : cases) {
        int32_t m = 0, p = 0;
        EXPECT_EQ(record.FindPoint(c.k, &m, &p), c.found) << c.k;
        // The outputs are checked only on success; the test promises nothing about them when the
        // point is not found.
        if (c.found) {
            EXPECT_EQ(m, c.manifold) << c.k;
            EXPECT_EQ(p, c.point) << c.k;
        }
    }
}

// ---- Chains ----

TEST_F(PhysicsTest, BallMeetsChainFromEitherSide) {
    // For side 1 gravity pulls down and the ball starts at 80 px, above the chain at 100 px; for
    // side -1 both are mirrored, starting at 120 px. The 90 steps cover 3 s, while the 1.5 m fall
    // takes about 0.55 s, which leaves time to settle.
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        MakeObjects({-1, -1});
        AddCollision(0, 1);
        Object_BuildEventLists();
        CPhysicsWorld world(0.1f, 30);
        g_world = &world;
        world.SetGravity(0, 10 * side);
        CInstance* chain = Instance(1, 0, 100);
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetChainShape(false);
        // The middle point lies right under the ball, so the ball lands where two chain segments
        // meet.
        f->AddPoint(-5, 0);
        f->AddPoint(0, 0);
        f->AddPoint(5, 0);
        ASSERT_EQ(world.CreateObjectBody(f, chain, 0, 0), 0);
        CInstance* ball = Instance(0, 0, 100 - 20 * side);
        ASSERT_EQ(world.CreateObjectBody(Circle(0.5f, 1), ball, 0, 0), 0);
        for (int i = 0; i < 90; ++i)
            world.Step(30, false, nullptr);
        // At rest on the chain: half a metre (and the chain's skin) away.
        EXPECT_NEAR(BodyOf(ball)->GetPosition().y, 10.0f - 0.51f * side, 0.02f);
        EXPECT_FALSE(g_runs.empty());
        // The world is local to this pass, so the instances are deleted here while it still exists
        // and then taken off the list. Resetting the object table lets the next pass number its
        // objects from 0 again, and clearing the log keeps this pass's collisions from satisfying
        // the next one's check.
        for (CInstance* instance : instances_)
            delete instance;
        instances_.clear();
        g_runs.clear();
        Object_FreeEventLists();
        Object_Init();
    }
    g_world = nullptr;
}

TEST_F(PhysicsTest, ObjectsWithoutCollisionEventsPassThrough) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    CInstance* floor = Instance(0, 0, 100);
    CInstance* ball = Instance(0, 0, 80);
    world.CreateObjectBody(Box(5, 0.5f, 0), floor, 0, 0);
    world.CreateObjectBody(Circle(0.5f, 1), ball, 0, 0);
    // Two seconds of free fall from 8 m. The floor's lower face is at 10.5 m, so a ball of radius
    // 0.5 whose centre is beyond 11 m has passed it completely.
    for (int i = 0; i < 60; ++i)
        world.Step(30, false, nullptr);
    EXPECT_GT(BodyOf(ball)->GetPosition().y, 11.0f);
}

// ---- Hostile values ----

TEST_F(PhysicsTest, HostileValuesAreReportedNeverPassedOn) {
    MakeObjects({-1});
    CPhysicsWorld& world = World();
    CInstance* body = Instance(0, 10, 10);
    ASSERT_EQ(world.CreateObjectBody(Box(1, 1, 1), body, 0, 0), 0);
    CPhysicsObject* object = body->m_pPhysicsBody;
    // Ignores the result of AddPoint on purpose-built bad points, so that the bind that follows is
    // what has to refuse the shape.
    auto polygon = [](std::vector<b2Vec2> points) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetPolygonShape();
        f->m_def.density = 1.0f;
        for (const b2Vec2& p : points)
            f->AddPoint(p.x, p.y);
        return f;
    };
    auto chain = [](std::vector<b2Vec2> points, bool closed) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetChainShape(closed);
        for (const b2Vec2& p : points)
            f->AddPoint(p.x, p.y);
        return f;
    };
    // Binds to a new instance each time, which leaves the shared box and its body unaffected for
    // the cases that read them back.
    auto bind = [&](CPhysicsFixture* f, float x = 0, float y = 0) {
        CInstance* instance = Instance(0, x, y);
        return world.CreateObjectBody(f, instance, 0, 0);
    };
    struct Case {
        const char* name;
        // Returns true when the bad value had no effect: a bind gave -1, or the old state still
        // reads back. The loop separately requires at least one new error, so a silent refusal
        // fails too.
        std::function<bool()> refused;
    };
    // The box that is too small to weigh has an area of 4 × 1e-4 × 1e-4 = 4e-8 m², below float's
    // epsilon of about 1.2e-7. The cases share one world and one body, so a refused value must
    // leave both as they were for the cases after it.
    const Case cases[] = {
        {"circle NaN", [&] { return bind(Circle(kNaN, 1)) == -1; }},
        {"circle 0", [&] { return bind(Circle(0, 1)) == -1; }},
        {"circle -1", [&] { return bind(Circle(-1, 1)) == -1; }},
        {"circle inf", [&] { return bind(Circle(kInf, 1)) == -1; }},
        {"box 0", [&] { return bind(Box(0, 1, 1)) == -1; }},
        {"box too small to weigh", [&] { return bind(Box(1e-4f, 1e-4f, 1)) == -1; }},
        {"box NaN", [&] { return bind(Box(1, kNaN, 1)) == -1; }},
        {"edge NaN",
         [&] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetEdgeShape(0, 0, kInf, 1);
             return bind(f) == -1;
         }},
        {"point NaN",
         [&] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetPolygonShape();
             // A point that is not finite is not stored, unlike a finite one that breaks
             // convexity.
             return !f->AddPoint(kNaN, 0) && f->m_pointCount == 0;
         }},
        {"repeated points",
         [&] {
             return bind(polygon({{1, 1}, {1, 1}, {1, 1}})) == -1;
         }},
        {"collinear points",
         [&] {
             return bind(polygon({{0, 0}, {1, 0}, {2, 0}})) == -1;
         }},
        {"tiny polygon",
         [&] {
             // The points lie within 1.5 mm of each other, less than Box2D's linear slop of 5 mm.
             return bind(polygon({{0, 0}, {0.001f, 0}, {0.001f, 0.001f}})) == -1;
         }},
        {"far and huge polygon",
         [&] {
             // The coordinates are finite, but a square with sides of 1e10 m and density 1 has a
             // rotational inertia of about 1.7e39, above float's largest value of about 3.4e38.
             return bind(polygon({{1e15f, 1e15f},
                                  {1e15f + 1e10f, 1e15f},
                                  {1e15f + 1e10f, 1e15f + 1e10f},
                                  {1e15f, 1e15f + 1e10f}})) == -1;
         }},
        {"points whose differences overflow",
         [&] {
             // Each coordinate fits in a float, but 3e38 minus -3e38 does not and becomes
             // infinite, so checking the points one by one is not enough.
             return bind(polygon({{3e38f, 0}, {-3e38f, 1e30f}, {-3e38f, -1e30f}})) == -1;
         }},
        {"density 3e38", [&] { return bind(Circle(1, 3e38f)) == -1; }},
        {"density 3e38 later",
         [&] {
             // Four square metres at this density weigh 1.2e39 kg, which overflows to infinity.
             // The box must keep its old density of 1.
             object->SetFixtureDensity(0, 3e38f);
             return object->GetFixtureDensity(0) == 1.0f;
         }},
        {"one-point chain",
         [&] {
             return bind(chain({{0, 0}}, false)) == -1;
         }},
        {"two-point loop",
         [&] {
             // A closed chain needs three points, while an open one needs two.
             return bind(chain({{0, 0}, {1, 0}}, true)) == -1;
         }},
        {"chain repeated point",
         [&] {
             return bind(chain({{0, 0}, {0, 0}, {1, 0}}, false)) == -1;
         }},
        {"loop closing on itself",
         [&] {
             // A loop adds an edge from the last point back to the first. Here they coincide, so
             // that edge has no length, though no two neighbours in the list are equal.
             return bind(chain({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, true)) == -1;
         }},
        {"instance at NaN", [&] { return bind(Circle(1, 1), kNaN, 0) == -1; }},
        {"density NaN",
         [&] {
             CPhysicsFixture* f = Circle(1, 1);
             f->m_def.density = kNaN;
             return bind(f) == -1;
         }},
        {"density -1", [&] { return bind(Circle(1, -1)) == -1; }},
        {"damping -1",
         [&] {
             CPhysicsFixture* f = Circle(1, 1);
             f->m_linearDamping = -1;
             return bind(f) == -1;
         }},
        {"position NaN",
         [&] {
             object->SetPosition(kNaN, 0);
             return std::isfinite(object->Body()->GetPosition().x);
         }},
        {"velocity inf",
         [&] {
             object->SetLinearVelocity(kInf, 0);
             return object->Body()->GetLinearVelocity().x == 0.0f;
         }},
        {"rotation NaN",
         [&] {
             object->SetRotation(kNaN);
             return std::isfinite(object->Body()->GetAngle());
         }},
        {"force NaN",
         [&] {
             // Forces and torque have no value to read back before a step, so the case returns
             // true and rests on the error count alone.
             object->ApplyForce(0, 0, kNaN, 0);
             object->ApplyImpulse(kInf, 0, 1, 0);
             object->ApplyTorque(kNaN);
             return true;
         }},
        {"low inertia",
         [&] {
             // Mass 1 with its centre 2 m from the origin needs an inertia above 1 × 2² = 4 about
             // that origin. With 1, the inertia about the centre would be 1 - 4 = -3, so the call
             // is refused and the box keeps its mass of 2 × 2 × 1 = 4 kg.
             object->SetMassProperties(1, 2, 0, 1);
             return object->Body()->GetMass() > 3.9f;  // still the box's own mass
         }},
        {"mass NaN",
         [&] {
             object->SetMassProperties(kNaN, 0, 0, 1);
             return object->Body()->GetMass() > 3.9f;
         }},
        {"damping NaN",
         [&] {
             object->SetLinearDamping(kNaN);
             object->SetAngularDamping(-1);
             return object->Body()->GetLinearDamping() == 0.0f && object->Body()->GetAngularDamping() == 0.0f;
         }},
        {"gravity NaN",
         [&] {
             world.SetGravity(kNaN, 1);
             return world.World()->GetGravity() == b2Vec2(0, 10);
         }},
        {"scale 0", [&] { return Physics_CreateWorld(0, 30) == nullptr; }},
        {"scale NaN", [&] { return Physics_CreateWorld(kNaN, 30) == nullptr; }},
        {"scale -1", [&] { return Physics_CreateWorld(-1, 30) == nullptr; }},
    };
    for (const Case& c : cases) {
        size_t before = host_.errors.size();
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_GT(host_.errors.size(), before) << c.name;
    }
    // Huge but finite values are Box2D's to handle.
    EXPECT_EQ(bind(Circle(1, 1), 1e30f, 0), 0);
    // Neither this force nor the far position is refused. Nothing is asserted after the loop: the
    // test passes when the five game steps run to the end.
    object->ApplyForce(0, 0, 1e30f, 0);
    for (int i = 0; i < 5; ++i)
        world.Step(30, false, nullptr);
}

}  // namespace
