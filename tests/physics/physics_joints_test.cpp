// Joints and the physics builtins, called through the builtin registry on a
// current room with instances in its lists, as scripts call them.
#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"
#include "physics/physics_builtins.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_particles.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "runner/frame.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace {

// Calls the physics builtins by name through the registry and checks results, reported messages,
// the joint registry and the Box2D objects behind them. SetUp makes a room at speed 30 without a
// physics world, so a test that needs bodies calls MakeWorld, then BodyInstance, then sets self_
// and other_, which -1 and -2 name in the joint calls. Messages gather in host_ until TakeErrors
// empties it, so a check covers what was reported since the last one. TearDown deletes the room
// with its world and clears the shared registries.
constexpr float kPi = 3.1415927410125732f;
// Serves as unusable input and as the answer of Call for a name that is not registered. NaN equals
// nothing, so an EXPECT_EQ on it fails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class CapturingHost : public IScriptHost {
public:
    // Reported and shown errors go into one list in the order they come, without the fatal flag.
    void Runner_ReportError(const char* text, bool) override { errors.push_back(text); }
    void Runner_ShowError(const char* text, bool) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

class PhysicsBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptHost_Install(&host_);
        InstanceWorld_Install(&instanceWorld_);
        // The whole set of options is kept, because headless is changed on the shared object and
        // must not reach other tests.
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
        Object_Init();
        // Gives objects 0 to 3, the indexes the tests use for their instances. Object 55 in a
        // later test therefore names nothing.
        for (int i = 0; i < 4; ++i)
            Object_Add();
        // Starts from an empty registry, so the physics builtins take the entries from 0 up and
        // can be counted.
        Builtin_FreeAll();
        Physics_RegisterFunctions();
        room_ = new CRoom();
        room_->m_speed = 30;
        Run_SetCurrentRoom(room_);
    }

    void TearDown() override {
        // Drops whatever room_ holds by now, since a test may have swapped in another room. This
        // happens while the instance world and the script host are still installed.
        DropRoom(room_);
        Run_SetCurrentRoom(nullptr);
        Builtin_FreeAll();
        PhysicsFixture_DeleteAll();
        Object_Init();
        InstanceWorld_Install(nullptr);
        ScriptHost_Install(nullptr);
        Console_Options() = savedOptions_;
    }

    // Deletes the world before the room and clears the pointer in between, so that the room cannot
    // reach a freed world while it is destroyed. A null room is accepted.
    static void DropRoom(CRoom* room) {
        if (room == nullptr) return;
        delete room->m_pPhysicsWorld;
        room->m_pPhysicsWorld = nullptr;
        delete room;
    }

    // The builtin works on the current room while the return value comes from room_, so the two
    // must be the same room. Null comes back if the creation was refused.
    CPhysicsWorld* MakeWorld(float scale = 0.1f) {
        Call("physics_world_create", {scale});
        return room_->m_pPhysicsWorld;
    }

    // Makes an instance without a body. It goes into both the id hash and the room's active list,
    // so builtins can find it by id as well as by object. Ids count up from 100000 through the
    // whole test, even across rooms.
    CInstance* Instance(int objectIndex, float x, float y) {
        int32_t id = nextId_++;
        auto* instance = new CInstance(x, y, id, objectIndex, true);
        InstanceHash_Insert(id, instance);
        InstanceList_InsertByDepth(&room_->m_active, instance);
        return instance;
    }

    // An instance with a body of a box (half sizes in pixels) or, with
    // radius > 0, a circle.
    CInstance* BodyInstance(int objectIndex, float x, float y, float density, float half = 8.0f) {
        // Density 0 makes a static body, a higher one a dynamic body. The half size is in pixels:
        // 8 at scale 0.1 is a box 1.6 m wide.
        CInstance* instance = Instance(objectIndex, x, y);
        double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_box_shape", {f, half, half});
        Call("physics_fixture_set_density", {f, density});
        // Binding by id reaches this instance alone, where an object index could name others too.
        // The answer 0 means success.
        EXPECT_EQ(Call("physics_fixture_bind", {f, double(instance->m_id)}), 0.0);
        // The fixture is only a template: the body keeps its shape after the fixture is deleted.
        Call("physics_fixture_delete", {f});
        return instance;
    }

    // Runs a builtin with self_ and other_ and returns the number in its result; out also receives
    // the whole value for a test that checks its kind. Arguments are passed as reals, and a count
    // that differs from the registered one fails the test.
    double Call(const char* name, std::vector<double> values, RValue* out = nullptr) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        BuiltinFunction* entry = Builtin_Entry(index);
        if (entry == nullptr) return kNaN;
        EXPECT_EQ(entry->argCount, static_cast<int>(values.size())) << name;
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            RValue_InitReal(&args[i], values[i]);
        RValue result;
        // A marker that no expected result uses, so a routine that writes nothing can be told from
        // one that answers 0 or -1.
        RValue_InitReal(&result, 12345.0);
        entry->routine(result, self_, other_, static_cast<int>(values.size()), args.data());
        if (out != nullptr) *out = result;
        return result.val;
    }

    // Swapping leaves the host's list empty, so the next check starts afresh.
    std::vector<std::string> TakeErrors() {
        std::vector<std::string> errors;
        errors.swap(host_.errors);
        return errors;
    }

    CapturingHost host_;
    PhysicsInstanceWorld instanceWorld_;
    ConsoleOptions savedOptions_;
    CRoom* room_ = nullptr;
    // Handed to each routine as self and other; they stay null until a test sets them.
    CInstance* self_ = nullptr;
    CInstance* other_ = nullptr;
    int32_t nextId_ = 100000;
};

using Errors = std::vector<std::string>;

// The registration order and argument counts, copied from the list of
// physics builtins the scripts are compiled against.
TEST_F(PhysicsBuiltins, RegistersTheNinetyEightNamesInOrder) {
    const std::pair<const char*, int> expected[] = {
        {"physics_world_create", 1},
        {"physics_world_gravity", 2},
        {"physics_world_update_speed", 1},
        {"physics_world_update_iterations", 1},
        {"physics_world_draw_debug", 1},
        {"physics_pause_enable", 1},
        {"physics_fixture_create", 0},
        {"physics_fixture_set_kinematic", 1},
        {"physics_fixture_set_awake", 2},
        {"physics_fixture_set_density", 2},
        {"physics_fixture_set_restitution", 2},
        {"physics_fixture_set_friction", 2},
        {"physics_fixture_set_collision_group", 2},
        {"physics_fixture_set_sensor", 2},
        {"physics_fixture_set_linear_damping", 2},
        {"physics_fixture_set_angular_damping", 2},
        {"physics_fixture_set_circle_shape", 2},
        {"physics_fixture_set_box_shape", 3},
        {"physics_fixture_set_edge_shape", 5},
        {"physics_fixture_set_polygon_shape", 1},
        {"physics_fixture_set_chain_shape", 2},
        {"physics_fixture_add_point", 3},
        {"physics_fixture_bind", 2},
        {"physics_fixture_bind_ext", 4},
        {"physics_fixture_delete", 1},
        {"physics_apply_force", 4},
        {"physics_apply_impulse", 4},
        {"physics_apply_angular_impulse", 1},
        {"physics_apply_local_force", 4},
        {"physics_apply_local_impulse", 4},
        {"physics_apply_torque", 1},
        {"physics_mass_properties", 4},
        {"physics_draw_debug", 0},
        {"physics_test_overlap", 4},
        {"physics_remove_fixture", 2},
        {"physics_get_friction", 1},
        {"physics_get_density", 1},
        {"physics_get_restitution", 1},
        {"physics_set_friction", 2},
        {"physics_set_density", 2},
        {"physics_set_restitution", 2},
        {"physics_joint_distance_create", 7},
        {"physics_joint_rope_create", 8},
        {"physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", 13},
        {"physics_joint_pulley_create", 12},
        {"physics_joint_wheel_create", 12},
        {"physics_joint_gear_create", 5},
        {"physics_joint_weld_create", 8},
        {"physics_joint_friction_create", 7},
        {"physics_joint_enable_motor", 2},
        {"physics_joint_get_value", 2},
        {"physics_joint_set_value", 3},
        {"physics_joint_delete", 1},
        {"physics_particle_create", 8},
        {"physics_particle_delete", 1},
        {"physics_particle_delete_region_circle", 3},
        {"physics_particle_delete_region_box", 4},
        {"physics_particle_delete_region_poly", 1},
        {"physics_particle_set_flags", 2},
        {"physics_particle_set_category_flags", 2},
        {"physics_particle_draw", 4},
        {"physics_particle_draw_ext", 9},
        {"physics_particle_count", 0},
        {"physics_particle_get_data", 2},
        {"physics_particle_get_data_particle", 3},
        {"physics_particle_group_begin", 12},
        {"physics_particle_group_circle", 1},
        {"physics_particle_group_box", 2},
        {"physics_particle_group_polygon", 0},
        {"physics_particle_group_add_point", 2},
        {"physics_particle_group_end", 0},
        {"physics_particle_group_join", 2},
        {"physics_particle_group_delete", 1},
        {"physics_particle_group_count", 1},
        {"physics_particle_group_get_data", 3},
        {"physics_particle_group_get_mass", 1},
        {"physics_particle_group_get_inertia", 1},
        {"physics_particle_group_get_centre_x", 1},
        {"physics_particle_group_get_centre_y", 1},
        {"physics_particle_group_get_vel_x", 1},
        {"physics_particle_group_get_vel_y", 1},
        {"physics_particle_group_get_ang_vel", 1},
        {"physics_particle_group_get_x", 1},
        {"physics_particle_group_get_y", 1},
        {"physics_particle_group_get_angle", 1},
        {"physics_particle_set_group_flags", 2},
        {"physics_particle_get_group_flags", 1},
        {"physics_particle_get_max_count", 0},
        {"physics_particle_get_radius", 0},
        {"physics_particle_get_density", 0},
        {"physics_particle_get_damping", 0},
        {"physics_particle_get_gravity_scale", 0},
        {"physics_particle_set_max_count", 1},
        {"physics_particle_set_radius", 1},
        {"physics_particle_set_density", 1},
        {"physics_particle_set_damping", 1},
        {"physics_particle_set_gravity_scale", 1},
    };
    // Asserted before the loop, which compares 98 rows and would not notice a further builtin
    // registered after them.
    ASSERT_EQ(Builtin_Count(), 98);
    for (int i = 0; i < 98; ++i) {
        const BuiltinFunction* entry = Builtin_Entry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, expected[i].first) << i;
        EXPECT_EQ(entry->argCount, expected[i].second) << expected[i].first;
    }
}

// ---- World ----

TEST_F(PhysicsBuiltins, WorldCreateNeedsARoomAndAUsableScale) {
    // Without a current room even physics_world_gravity reports the text about creating a world.
    Run_SetCurrentRoom(nullptr);
    Call("physics_world_create", {0.1});
    Call("physics_world_gravity", {0, 1});
    EXPECT_EQ(TakeErrors(), Errors({"No room is available to create a physics world for",
                                    "No room is available to create a physics world for"}));
    Run_SetCurrentRoom(room_);
    // Zero, a negative number, NaN and infinity are each refused with one message, and no world is
    // left behind.
    for (double bad : {0.0, -0.1, kNaN, HUGE_VAL}) {
        Call("physics_world_create", {bad});
        EXPECT_EQ(room_->m_pPhysicsWorld, nullptr);
        EXPECT_EQ(TakeErrors().size(), 1u);
    }
    // With a room but no world the text changes, and physics_pause_enable puts its own name in
    // front of it.
    Call("physics_world_gravity", {0, 1});
    Call("physics_pause_enable", {1});
    EXPECT_EQ(TakeErrors(), Errors({"The current room does not have a physics world representation",
                                    "physics_pause_enable() The current room does not have a physics world "
                                    "representation"}));

    // Set before the world is made, because the world takes its update speed from the room at
    // creation.
    room_->m_speed = 40;
    CPhysicsWorld* world = MakeWorld(0.1f);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->UpdateSpeed(), 40);
    // The default gravity is 10 along positive y, which points down the screen.
    EXPECT_EQ(world->World()->GetGravity().y, 10.0f);
    Call("physics_world_update_speed", {60});
    room_->m_speed = 50;
    // A second create keeps the same world object but sets its scale and speed anew: the 60 set by
    // the script gives way to the room's 50.
    Call("physics_world_create", {0.5});
    EXPECT_EQ(room_->m_pPhysicsWorld, world);
    EXPECT_EQ(world->Scale(), 0.5f);
    EXPECT_EQ(world->UpdateSpeed(), 50);
    Call("physics_world_create", {kNaN});
    // A refused scale leaves the existing world as it was.
    EXPECT_EQ(world->Scale(), 0.5f);
    EXPECT_EQ(TakeErrors().size(), 1u);
}

// ---- Joints: instances, messages, ids ----

TEST_F(PhysicsBuiltins, JointInstancesResolveAndReportByTheirArgument) {
    MakeWorld();
    CInstance* a = BodyInstance(0, 100, 100, 0);
    CInstance* b = BodyInstance(1, 200, 100, 1);
    BodyInstance(1, 300, 100, 1);
    // In the room's lists but without a body, to tell "not found" from "no physics
    // representation".
    CInstance* bare = Instance(2, 0, 0);
    self_ = a;
    other_ = b;

    // Object 1 names its first instance, b; -1 and -2 self and other.
    double first = Call("physics_joint_distance_create", {0, 1, 100, 100, 200, 100, 0});
    ASSERT_GT(first, 0);
    CPhysicsJoint* joint = PhysicsJoint_Find(static_cast<int32_t>(first));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->m_joint->GetBodyA(), a->m_pPhysicsBody->Body());
    EXPECT_EQ(joint->m_joint->GetBodyB(), b->m_pPhysicsBody->Body());
    double second = Call("physics_joint_distance_create", {-1, -2, 100, 100, 200, 100, 0});
    // Ids are handed out one after another, so a later joint can be predicted from an earlier one.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(second))->m_joint->GetBodyB(), b->m_pPhysicsBody->Body());
    EXPECT_TRUE(TakeErrors().empty());

    EXPECT_EQ(Call("physics_joint_distance_create", {-1, 3, 0, 0, 0, 0, 0}), -1);    // object 3 has no instance
    EXPECT_EQ(Call("physics_joint_distance_create", {2.5, -1, 0, 0, 0, 0, 0}), -1);  // 2.5 names object 2
    // The number is rounded before the lookup, so 123456.4 appears as 123456 in the message.
    EXPECT_EQ(Call("physics_joint_rope_create", {-1, 123456.4, 0, 0, 0, 0, 10, 0}), -1);
    // The rope's text begins with physics_rope_distance_create, which is not its registered name;
    // the comparison below holds it to that wording.
    EXPECT_EQ(Call("physics_joint_rope_create", {-1, double(bare->m_id), 0, 0, 0, 0, 10, 0}), -1);
    EXPECT_EQ(Call("physics_joint_weld_create", {double(bare->m_id), -1, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(TakeErrors(),
              Errors({"Unable to find instance: 3",
                      "physics_joint_distance_create: An instance does not have an associated physics representation",
                      "Unable to find instance: 123456",
                      "physics_rope_distance_create: An instance does not have an associated physics representation",
                      "physics_joint_weld_create: An instance does not have an associated physics representation"}));

    delete room_->m_pPhysicsWorld;
    // Cleared by hand, so that the builtins see a room without a world and DropRoom does not
    // delete it a second time.
    room_->m_pPhysicsWorld = nullptr;
    EXPECT_EQ(Call("physics_joint_revolute_create", {-1, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -1);
    // The missing world is reported before the joint id matters, although that joint went with the
    // world.
    Call("physics_joint_delete", {first});
    EXPECT_EQ(TakeErrors(), Errors({"The current room does not have a physics world representation",
                                    "The current room does not have a physics world representation"}));
}

TEST_F(PhysicsBuiltins, JointIdsKeepCountingAcrossRooms) {
    MakeWorld();
    self_ = BodyInstance(0, 0, 0, 0);
    other_ = BodyInstance(1, 50, 0, 1);
    double first = Call("physics_joint_weld_create", {-1, -2, 0, 0, 0, 0, 0, 0});

    CRoom* next = new CRoom();
    CRoom* previous = room_;
    // room_ must follow the current room, since MakeWorld, Instance and TearDown work on it. The
    // first room stays alive in previous.
    room_ = next;
    Run_SetCurrentRoom(next);
    MakeWorld();
    self_ = BodyInstance(0, 0, 0, 0);
    other_ = BodyInstance(1, 50, 0, 1);
    double second = Call("physics_joint_weld_create", {-1, -2, 0, 0, 0, 0, 0, 0});
    // The counter belongs to no single world: a fresh one in a new room carries on from the last
    // id, so an old id cannot name a new joint.
    EXPECT_EQ(second, first + 1);
    // Dropping the first room removes its joint from the registry and leaves the one in the second
    // room.
    DropRoom(previous);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(first)), nullptr);
    EXPECT_NE(PhysicsJoint_Find(static_cast<int32_t>(second)), nullptr);
}

TEST_F(PhysicsBuiltins, GearNeedsRevoluteOrPrismaticJointsThatExist) {
    MakeWorld();
    CInstance* ground = BodyInstance(0, 0, 0, 0);
    CInstance* wheel1 = BodyInstance(1, 100, 0, 1);
    CInstance* wheel2 = BodyInstance(2, 200, 0, 1);
    self_ = ground;
    other_ = wheel1;
    double r1 = Call("physics_joint_revolute_create", {-1, -2, 100, 0, 0, 0, 0, 0, 0, 0, 0});
    other_ = wheel2;
    double r2 = Call("physics_joint_revolute_create", {-1, -2, 200, 0, 0, 0, 0, 0, 0, 0, 0});
    // A joint of a kind that a gear cannot use, tried below.
    double d = Call("physics_joint_distance_create", {-1, -2, 0, 0, 200, 0, 0});
    int32_t before = PhysicsJoint_Count();

    self_ = wheel1;
    // The wrong kind of joint is refused without a message, while the unknown id 99999 is
    // reported. Neither adds a joint.
    EXPECT_EQ(Call("physics_joint_gear_create", {-1, -2, r1, d, 1}), -1);
    EXPECT_EQ(PhysicsJoint_Count(), before);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(Call("physics_joint_gear_create", {-1, -2, r1, 99999, 1}), -1);
    EXPECT_EQ(TakeErrors(), Errors({"A joint does not exist"}));

    double gear = Call("physics_joint_gear_create", {-1, -2, r1, r2, 2});
    // The two refused gears used up no ids, so this one follows directly on d.
    EXPECT_EQ(gear, d + 1);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(gear))->m_kind, kJointGear);

    // Turning wheel 1 turns wheel 2 the other way, at half the speed.
    wheel1->m_pPhysicsBody->Body()->SetAngularVelocity(2.0f);
    // The solver shares the 2 rad/s between the wheels, so the check reads wheel 1 after the step
    // too. With ratio 2 the gear keeps w1 + 2 * w2 at 0, hence w2 = -w1 / 2.
    room_->m_pPhysicsWorld->Step(30, false, room_);
    EXPECT_NEAR(wheel2->m_pPhysicsBody->Body()->GetAngularVelocity(),
                -wheel1->m_pPhysicsBody->Body()->GetAngularVelocity() / 2.0f, 1e-3);

    // The gear goes before a joint it gears.
    Call("physics_joint_delete", {r2});
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(gear)), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(r2)), nullptr);
    // Of the four joints, the first revolute and the distance joint remain.
    EXPECT_EQ(room_->m_pPhysicsWorld->World()->GetJointCount(), 2);
    // Another step runs the solver over what is left, where a gear still pointing at a deleted
    // joint would be followed.
    room_->m_pPhysicsWorld->Step(30, false, room_);
}

// ---- Values ----

struct FieldCase {
    // The number passed to physics_joint_get_value as its second argument.
    int32_t field;
    // Kinds the field applies to; every other kind reads 0.
    std::vector<int32_t> kinds;
};

TEST_F(PhysicsBuiltins, GetValueReadsEachFieldOnlyForItsKinds) {
    CPhysicsWorld* world = MakeWorld(0.1f);
    // Without gravity, the joints and their motors alone set the bodies moving in the step.
    world->SetGravity(0, 0);
    CInstance* a = BodyInstance(0, 100, 100, 1);
    CInstance* b = BodyInstance(1, 200, 140, 1);
    self_ = a;
    other_ = b;
    // One joint of each kind under its kind number, so the table below can be checked against all
    // eight.
    std::map<int32_t, double> ids;
    // Read back below: limits -30 and 60 in degrees with the limit on, torque 5, motor speed 1.5
    // and the motor on.
    ids[kJointRevolute] = Call("physics_joint_revolute_create", {-1, -2, 150, 120, -30, 60, 1, 5, 1.5, 1, 0});
    ids[kJointPrismatic] = Call("physics_joint_prismatic_create", {-1, -2, 150, 120, 1, 0, -10, 20, 1, 7, 2.5, 1, 0});
    ids[kJointDistance] = Call("physics_joint_distance_create", {-1, -2, 100, 100, 200, 140, 0});
    ids[kJointPulley] = Call("physics_joint_pulley_create", {-1, -2, 100, 0, 200, 0, 0, 0, 0, 0, 1.5, 0});
    ids[kJointWheel] = Call("physics_joint_wheel_create", {-1, -2, 200, 140, 0, 1, 1, 9, 3.5, 4, 0.25, 0});
    ids[kJointWeld] = Call("physics_joint_weld_create", {-1, -2, 150, 120, 30, 2, 0.5, 0});
    ids[kJointFriction] = Call("physics_joint_friction_create", {-1, -2, 150, 120, 11, 13, 0});
    ids[kJointRope] = Call("physics_joint_rope_create", {-1, -2, 100, 100, 200, 140, 150, 0});
    // The distance joint takes no damping when it is created; it is set here so that field 17 has
    // something other than 0 to read.
    Call("physics_joint_set_value", {ids[kJointDistance], 17, 0.5});
    ASSERT_TRUE(TakeErrors().empty());
    for (auto& [kind, id] : ids)
        ASSERT_GT(id, 0) << kind;
    // A step gives the motors their impulses; the moved body gives the
    // sliding joints a translation.
    world->Step(30, false, room_);
    b2Body* moved = b->m_pPhysicsBody->Body();
    // 0.3 m and 0.7 m, so b is moved by 3 and 7 pixels; the pulley length below counts on this.
    moved->SetTransform(moved->GetPosition() + b2Vec2(0.3f, 0.7f), moved->GetAngle());

    // A row must read non-zero on each kind it lists, so the arguments above are chosen to leave
    // no listed value at 0. The distance joint is missing from field 18 because its frequency is
    // still 0 here; the setting test covers it.
    const FieldCase cases[] = {
        {7, {kJointRevolute, kJointPrismatic, kJointWheel}},
        {9, {kJointRevolute, kJointWheel}},
        {10, {kJointRevolute, kJointWheel}},
        {11, {kJointPrismatic, kJointWheel}},
        {13, {kJointPrismatic}},
        {14, {kJointPrismatic}},
        {15, {kJointDistance, kJointPulley}},
        {16, {kJointPulley}},
        {17, {kJointDistance, kJointWheel, kJointWeld}},
        {18, {kJointWheel, kJointWeld}},
        {19, {kJointRevolute}},
        {20, {kJointRevolute}},
        {21, {kJointRevolute}},
        {22, {kJointRope}},
        {23, {kJointFriction}},
        {24, {kJointFriction}},
        {25, {}},
        {-1, {}},
    };
    // Reads 18 fields on eight joints. A field that does not apply reads 0 and is not an error,
    // and that holds for the unknown fields 25 and -1 too.
    for (const FieldCase& c : cases) {
        for (auto& [kind, id] : ids) {
            bool applies = std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
            double value = Call("physics_joint_get_value", {id, static_cast<double>(c.field)});
            if (applies)
                EXPECT_NE(value, 0.0) << "field " << c.field << " kind " << kind;
            else
                EXPECT_EQ(value, 0.0) << "field " << c.field << " kind " << kind;
        }
    }
    // The values themselves, in the script's units.
    auto get = [&](int32_t kind, int field) { return Call("physics_joint_get_value", {ids[kind], double(field)}); };
    // Fields 0 and 1 are the anchor, turned from metres back into the pixels given at creation.
    EXPECT_NEAR(get(kJointRevolute, 0), 150, 1e-3);
    EXPECT_NEAR(get(kJointRevolute, 1), 120, 1e-3);
    EXPECT_FLOAT_EQ(get(kJointRevolute, 7), 1.5f);
    EXPECT_FLOAT_EQ(get(kJointRevolute, 10), 5.0f);
    EXPECT_NEAR(get(kJointRevolute, 19), -30, 1e-4);
    EXPECT_NEAR(get(kJointRevolute, 20), 60, 1e-4);
    EXPECT_EQ(get(kJointRevolute, 21), 1.0);
    EXPECT_FLOAT_EQ(get(kJointPrismatic, 7), 2.5f);
    EXPECT_EQ(get(kJointPrismatic, 8), 0.0);
    EXPECT_FLOAT_EQ(get(kJointPrismatic, 14), 7.0f);
    // The length comes from the two anchors, 100 across and 40 down: about 107.7 pixels.
    EXPECT_NEAR(get(kJointDistance, 15), std::hypot(100.0, 40.0), 1e-3);
    EXPECT_EQ(get(kJointDistance, 18), 0.0);
    // From the ground anchor (100, 0) down to a at (100, 100). The tolerance of half a pixel
    // leaves room for the motion during the step.
    EXPECT_NEAR(get(kJointPulley, 15), std::hypot(0.0, 100.0), 0.5);
    // b stood at (200, 140) and was moved to about (203, 147), so its distance from the ground
    // anchor (200, 0) is hypot(3, 147), about 147.03.
    EXPECT_NEAR(get(kJointPulley, 16), std::hypot(3.0, 147.0), 0.5);
    EXPECT_FLOAT_EQ(get(kJointWheel, 17), 0.25f);
    EXPECT_FLOAT_EQ(get(kJointWheel, 18), 4.0f);
    // The reference angle reads in radians with the sign turned: 30 degrees went in and about
    // -0.5236 comes out, while the limits in fields 19 and 20 read in degrees.
    EXPECT_NEAR(get(kJointWeld, 8), -30 * kPi / 180, 1e-6);
    EXPECT_FLOAT_EQ(get(kJointWeld, 17), 0.5f);
    EXPECT_FLOAT_EQ(get(kJointWeld, 18), 2.0f);
    // The greatest length of the rope, given as 150 pixels and read in pixels.
    EXPECT_NEAR(get(kJointRope, 22), 150, 1e-3);
    EXPECT_EQ(get(kJointRope, 15), 0.0);
    // Creation takes the force 11 before the torque 13, yet field 23 is the torque and field 24
    // the force.
    EXPECT_FLOAT_EQ(get(kJointFriction, 23), 13.0f);
    EXPECT_FLOAT_EQ(get(kJointFriction, 24), 11.0f);
}

TEST_F(PhysicsBuiltins, SetValueChangesEachFieldOnlyForItsKinds) {
    CPhysicsWorld* world = MakeWorld(0.1f);
    self_ = BodyInstance(0, 100, 100, 1);
    other_ = BodyInstance(1, 200, 100, 1);
    std::map<int32_t, double> ids;
    ids[kJointRevolute] = Call("physics_joint_revolute_create", {-1, -2, 150, 100, 0, 10, 0, 0, 0, 0, 0});
    ids[kJointPrismatic] = Call("physics_joint_prismatic_create", {-1, -2, 150, 100, 1, 0, 0, 1, 0, 0, 0, 0, 0});
    ids[kJointDistance] = Call("physics_joint_distance_create", {-1, -2, 100, 100, 200, 100, 0});
    ids[kJointWheel] = Call("physics_joint_wheel_create", {-1, -2, 200, 100, 0, 1, 0, 0, 0, 2, 0.7, 0});
    ids[kJointWeld] = Call("physics_joint_weld_create", {-1, -2, 150, 100, 0, 0, 0, 0});
    ids[kJointFriction] = Call("physics_joint_friction_create", {-1, -2, 150, 100, 0, 0, 0});
    ids[kJointRope] = Call("physics_joint_rope_create", {-1, -2, 100, 100, 200, 100, 120, 0});
    ASSERT_TRUE(TakeErrors().empty());

    // field, value, the reading expected back through get_value on kinds it
    // applies to (others keep reading what they read before).
    struct SetCase {
        int32_t field;
        // What the script sets and what it reads back can differ in unit. Lengths in fields 15 and
        // 22 are set in metres and read in pixels, so 3 reads as 3 / 0.1 = 30.
        double value;
        double reads;
        std::vector<int32_t> kinds;
    };
    const SetCase cases[] = {
        {7, 3.25, 3.25, {kJointRevolute, kJointPrismatic, kJointWheel}},
        {10, 8, 8, {kJointRevolute, kJointWheel}},
        {14, 9, 9, {kJointPrismatic}},
        {15, 2, 2 / 0.1f, {kJointDistance}},
        {17, 0.3, 0.3, {kJointDistance, kJointWheel, kJointWeld}},
        {18, 1.5, 1.5, {kJointDistance, kJointWheel, kJointWeld}},
        {19, 45, 45, {kJointRevolute}},
        {21, 1, 1, {kJointRevolute}},
        {22, 3, 3 / 0.1f, {kJointRope}},
        {23, 4, 4, {kJointFriction}},
        {24, 6, 6, {kJointFriction}},
    };
    for (const SetCase& c : cases) {
        // Taken afresh for each row, because earlier rows have already changed these joints.
        std::map<int32_t, double> before;
        for (auto& [kind, id] : ids)
            before[kind] = Call("physics_joint_get_value", {id, double(c.field)});
        // Sends the field to all the joints, also to those it does not apply to, before anything
        // is read back. A set that spilled over to another joint would therefore show.
        for (auto& [kind, id] : ids)
            Call("physics_joint_set_value", {id, double(c.field), c.value});
        for (auto& [kind, id] : ids) {
            bool applies = std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
            // The tolerance grows with the expected value: 0.003 for a reading of 30, and 0.0001
            // for values up to 1.
            double now = Call("physics_joint_get_value", {id, double(c.field)});
            if (applies)
                EXPECT_NEAR(now, c.reads, 1e-4 * std::max(1.0, std::fabs(c.reads)))
                    << "field " << c.field << " kind " << kind;
            else
                EXPECT_EQ(now, before[kind]) << "field " << c.field << " kind " << kind;
        }
    }
    // Setting a field on a kind that has no such field is ignored without a message.
    ASSERT_TRUE(TakeErrors().empty());
    world->Step(30, false, room_);

    // A limit set past the other takes it along; the other is kept otherwise.
    double revolute = ids[kJointRevolute];
    // The row for field 19 left both limits at 45, since the upper one was 10 and had to follow.
    // An upper limit of 30 now lies below the lower one and pulls it down to 30.
    Call("physics_joint_set_value", {revolute, 20, 30});
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 19}), 30, 1e-4);
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 20}), 30, 1e-4);
    Call("physics_joint_set_value", {revolute, 20, 90});
    // -20 stays below the upper limit of 90, so that one is kept.
    Call("physics_joint_set_value", {revolute, 19, -20});
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 20}), 90, 1e-4);
    // 120 passes the upper limit of 90, which moves up with it.
    Call("physics_joint_set_value", {revolute, 19, 120});
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 20}), 120, 1e-4);
    // Now the other way round: the upper limit falls below the lower one of 120 and takes it to
    // -5.
    Call("physics_joint_set_value", {revolute, 20, -5});
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 19}), -5, 1e-4);
    // The switch was on from the table; 0.4 counts as off.
    Call("physics_joint_set_value", {revolute, 21, 0.4});
    EXPECT_EQ(Call("physics_joint_get_value", {revolute, 21}), 0.0);

    // Unusable values are refused and change nothing.
    Call("physics_joint_set_value", {revolute, 19, kNaN});
    Call("physics_joint_set_value", {ids[kJointFriction], 24, -1});
    // An infinite length. Together with the NaN limit and the negative force, that makes one
    // message for each refused value.
    Call("physics_joint_set_value", {ids[kJointDistance], 15, HUGE_VAL});
    EXPECT_EQ(TakeErrors().size(), 3u);
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 19}), -5, 1e-4);
    EXPECT_FLOAT_EQ(Call("physics_joint_get_value", {ids[kJointFriction], 24}), 6.0f);
    world->Step(30, false, room_);
}

TEST_F(PhysicsBuiltins, MissingJointsAreReportedAndIdsRoundToEven) {
    MakeWorld();
    self_ = BodyInstance(0, 100, 100, 1);
    other_ = BodyInstance(1, 200, 100, 1);
    // Ids until one is even and the next one exists.
    double id = Call("physics_joint_friction_create", {-1, -2, 150, 100, 0, 0, 0});
    // Ids follow one another, so at most one more joint is needed to reach an even id.
    if (static_cast<int>(id) % 2 == 1) id = Call("physics_joint_friction_create", {-1, -2, 150, 100, 0, 0, 0});
    // Takes id + 1, so that rounding the half upwards would hit a real joint and show in the
    // checks below.
    Call("physics_joint_friction_create", {-1, -2, 150, 100, 0, 0, 0});
    Call("physics_joint_set_value", {id + 0.5, 24, 5});  // names id, not id + 1
    EXPECT_FLOAT_EQ(Call("physics_joint_get_value", {id, 24}), 5.0f);
    // The neighbour still has the force 0 it was created with.
    EXPECT_EQ(Call("physics_joint_get_value", {id + 1, 24}), 0.0);

    RValue result;
    // The whole result is taken, to see that a missing joint gives a real 0 and not the marker
    // Call prepared.
    Call("physics_joint_get_value", {99999, 0}, &result);
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 0.0);
    Call("physics_joint_set_value", {99999, 0, 1});
    Call("physics_joint_enable_motor", {99999, 1});
    Call("physics_joint_delete", {99999});  // no message: nothing to delete
    // One message each from get, set and enable_motor.
    EXPECT_EQ(TakeErrors(), Errors({"A joint does not exist", "A joint does not exist", "A joint does not exist"}));
}

TEST_F(PhysicsBuiltins, CreationRefusesWhatBox2DWouldAbortOn) {
    CPhysicsWorld* world = MakeWorld();
    // Density 0 makes ground and block static; ball is the one dynamic body.
    CInstance* ground = BodyInstance(0, 0, 0, 0);
    CInstance* ball = BodyInstance(1, 100, 0, 1);
    CInstance* block = BodyInstance(2, 200, 0, 0);
    self_ = ball;
    other_ = ground;
    // Compared after the loop, to show that no refused call left a joint in the world.
    int32_t joints = world->World()->GetJointCount();
    // Each row spoils one thing: the same body twice, a NaN or infinite number, a ratio that is
    // not positive, or a negative friction force.
    const std::pair<const char*, std::vector<double>> refused[] = {
        {"physics_joint_distance_create", {-1, -1, 0, 0, 10, 0, 0}},  // one body twice
        {"physics_joint_distance_create", {-1, -2, kNaN, 0, 10, 0, 0}},
        {"physics_joint_rope_create", {-1, -2, 0, 0, 10, 0, HUGE_VAL, 0}},
        {"physics_joint_revolute_create", {-1, -2, 0, 0, kNaN, 0, 1, 0, 0, 0, 0}},
        {"physics_joint_prismatic_create", {-1, -2, 0, 0, 1, 0, 0, 1, 0, kNaN, 0, 0, 0}},
        {"physics_joint_pulley_create", {-1, -2, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}},  // ratio 0
        {"physics_joint_pulley_create", {-1, -2, 0, 0, 10, 0, 0, 0, 0, 0, -1, 0}},
        {"physics_joint_wheel_create", {-1, -2, 0, 0, 0, 1, 0, 0, 0, kNaN, 0, 0}},
        {"physics_joint_weld_create", {-1, -2, 0, 0, HUGE_VAL, 0, 0, 0}},
        {"physics_joint_friction_create", {-1, -2, 0, 0, -1, 0, 0}},
        {"physics_joint_friction_create", {-1, -2, 0, 0, 0, kNaN, 0}},
    };
    for (const auto& [name, args] : refused) {
        // A refused creation answers -1 and gives exactly one message.
        EXPECT_EQ(Call(name, args), -1) << name;
        EXPECT_EQ(TakeErrors().size(), 1u) << name;
    }
    EXPECT_EQ(world->World()->GetJointCount(), joints);

    // Gears over joints whose second bodies are not dynamic.
    self_ = ball;
    other_ = block;
    // Body B of this joint is the static block, while the next joint has the dynamic ball there.
    double toStatic = Call("physics_joint_revolute_create", {-1, -2, 200, 0, 0, 0, 0, 0, 0, 0, 0});
    self_ = ground;
    other_ = ball;
    double toBall = Call("physics_joint_revolute_create", {-1, -2, 100, 0, 0, 0, 0, 0, 0, 0, 0});
    self_ = ball;
    other_ = block;
    // A gear turns the second bodies of its two joints, and the block cannot turn. This refusal is
    // reported, unlike that of a joint of the wrong kind.
    EXPECT_EQ(Call("physics_joint_gear_create", {-1, -2, toBall, toStatic, 1}), -1);
    EXPECT_EQ(TakeErrors().size(), 1u);

    // Reversed limits are swapped.
    self_ = ground;
    other_ = ball;
    // The limits 40 and -40 come in the wrong order and read back as -40 and 40.
    double r = Call("physics_joint_revolute_create", {-1, -2, 100, 0, 40, -40, 1, 0, 0, 0, 0});
    EXPECT_NEAR(Call("physics_joint_get_value", {r, 19}), -40, 1e-4);
    EXPECT_NEAR(Call("physics_joint_get_value", {r, 20}), 40, 1e-4);
    world->Step(30, false, room_);
}

// ---- Behaviour in the world ----

TEST_F(PhysicsBuiltins, RopeHoldsTheBodyWithinItsLength) {
    CPhysicsWorld* world = MakeWorld(0.1f);
    self_ = BodyInstance(0, 100, 100, 0, 2);
    other_ = BodyInstance(1, 100, 150, 1, 2);
    // The ball starts 50 pixels below the static body and the rope is 80 long, so it has 30
    // pixels, or 3 m, to fall.
    double rope = Call("physics_joint_rope_create", {-1, -2, 100, 100, 100, 150, 80, 0});
    ASSERT_GT(rope, 0);
    b2Body* ball = other_->m_pPhysicsBody->Body();
    // y grows downwards, so the lowest point is the largest y.
    float lowest = 0;
    // 120 steps at 30 a second are four seconds; falling 3 m at 10 m/s² takes about 0.8, which
    // leaves time to settle.
    for (int i = 0; i < 120; ++i) {
        world->Step(30, false, room_);
        lowest = std::max(lowest, ball->GetPosition().y);
    }
    // Falls from 5 m to the end of the 8 m rope below 10 m, and no further.
    EXPECT_NEAR(ball->GetPosition().y, 18.0f, 0.05f);
    // The extreme over all the steps is checked too, since a ball that shot past the end and came
    // back would still finish at 18.
    EXPECT_LT(lowest, 18.0f + 0.1f);
    // The step also carries the body's position back to the instance: 18 m is pixel 180.
    EXPECT_NEAR(other_->m_y, 180.0f, 0.5f);
}

TEST_F(PhysicsBuiltins, SpringDistanceJointOscillatesAtItsFrequency) {
    CPhysicsWorld* world = MakeWorld(0.1f);
    world->SetGravity(0, 0);
    // 600 updates a second against 60 game steps, so that the fast spring is followed in small
    // time steps.
    Call("physics_world_update_speed", {600});
    self_ = BodyInstance(0, 0, 0, 0, 2);
    other_ = BodyInstance(1, 100, 0, 1, 2);
    double spring = Call("physics_joint_distance_create", {-1, -2, 0, 0, 100, 0, 0});
    Call("physics_joint_set_value", {spring, 18, 2});  // 2 Hz
    // Without damping the swing does not die away and can be timed over several periods.
    Call("physics_joint_set_value", {spring, 17, 0});
    b2Body* ball = other_->m_pPhysicsBody->Body();
    ball->SetTransform(b2Vec2(11.0f, 0.0f), 0.0f);  // stretched by 1 m
    // Upward crossings of the rest length, 60 game steps a second.
    std::vector<int> crossings;
    // The starting offset, equal to the stretch of 1 m, so the first step does not count as a
    // crossing.
    float previous = 1.0f;
    for (int step = 0; step < 180; ++step) {
        world->Step(60, false, room_);
        float offset = ball->GetPosition().x - 10.0f;
        // Only the change from below to above the rest length counts, which happens once in each
        // period.
        if (previous < 0.0f && offset >= 0.0f) crossings.push_back(step);
        previous = offset;
    }
    // 180 steps are three seconds, or about six periods at 2 Hz, so four crossings is a modest
    // demand.
    ASSERT_GE(crossings.size(), 4u);
    // n crossings enclose n - 1 periods, and dividing by 60 turns steps into seconds.
    double period = (crossings.back() - crossings.front()) / 60.0 / static_cast<double>(crossings.size() - 1);
    // 2 Hz means 0.5 s; the tolerance is a little under two game steps.
    EXPECT_NEAR(period, 0.5, 0.03);

    // Frequency 0 makes it rigid again at the length.
    Call("physics_joint_set_value", {spring, 18, 0});
    ball->SetTransform(b2Vec2(10.0f, 0.0f), 0.0f);
    // A push straight outwards: loose, the ball would drift 2.5 m in the 30 steps below.
    ball->SetLinearVelocity(b2Vec2(5.0f, 0.0f));
    for (int step = 0; step < 30; ++step)
        world->Step(60, false, room_);
    // Body A is static at the origin, so the ball's distance from there is the length of the
    // joint.
    EXPECT_NEAR((ball->GetPosition() - b2Vec2(0, 0)).Length(), 10.0f, 0.05f);
}

TEST_F(PhysicsBuiltins, JointsLeaveTheRegistryWithTheirBodiesAndWorld) {
    CPhysicsWorld* world = MakeWorld();
    CInstance* a = BodyInstance(0, 0, 0, 0);
    CInstance* b = BodyInstance(1, 100, 0, 1);
    CInstance* c = BodyInstance(2, 200, 0, 1);
    self_ = a;
    other_ = b;
    double ab = Call("physics_joint_revolute_create", {-1, -2, 100, 0, 0, 0, 0, 0, 0, 0, 0});
    other_ = c;
    double ac = Call("physics_joint_revolute_create", {-1, -2, 200, 0, 0, 0, 0, 0, 0, 0, 0});
    self_ = b;
    // Joins b and c, but by way of the two revolute joints that hold them to a.
    double gear = Call("physics_joint_gear_create", {-1, -2, ab, ac, 1});
    self_ = b;
    other_ = c;
    // The one joint here that does not depend on a, so it must outlive a's body.
    double bc = Call("physics_joint_distance_create", {-1, -2, 100, 0, 200, 0, 0});
    ASSERT_GT(bc, 0);

    // Destroying a's body takes its two revolute joints and the gear on them.
    instanceWorld_.Physics_DeleteBody(a);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(ab)), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(ac)), nullptr);
    // The gear was made for b and c, yet it refers to ab and ac and so cannot stay once they go.
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(gear)), nullptr);
    EXPECT_NE(PhysicsJoint_Find(static_cast<int32_t>(bc)), nullptr);
    world->Step(30, false, room_);

    // A body Box2D destroys on its own takes the record with it.
    b2BodyDef rawDef;
    rawDef.type = b2_dynamicBody;
    // Made directly in Box2D, with no instance or physics object behind it.
    b2Body* raw = world->World()->CreateBody(&rawDef);
    b2DistanceJointDef def;
    def.Initialize(b->m_pPhysicsBody->Body(), raw, b2Vec2(10, 0), b2Vec2(0, 0));
    // Keeps the id and not the pointer, because the record is gone after the body is destroyed.
    int32_t rawJoint = PhysicsJoint_Create(world, &def, kJointDistance)->m_id;
    // Box2D destroys the joints of a body along with it, without a call to the joint builtins; the
    // registry has to learn of it all the same.
    world->World()->DestroyBody(raw);
    EXPECT_EQ(PhysicsJoint_Find(rawJoint), nullptr);
    EXPECT_NE(PhysicsJoint_Find(static_cast<int32_t>(bc)), nullptr);

    other_ = b;
    CInstance* d = BodyInstance(3, 300, 0, 1);
    self_ = d;
    double bd = Call("physics_joint_weld_create", {-1, -2, 300, 0, 0, 0, 0, 0});
    ASSERT_GT(bd, 0);
    // Deleting the world takes the joints still in it out of the registry.
    delete room_->m_pPhysicsWorld;
    room_->m_pPhysicsWorld = nullptr;
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(bd)), nullptr);
}

// ---- Fixtures and bodies ----

TEST_F(PhysicsBuiltins, BindToEveryInstanceAndFixtureReadouts) {
    MakeWorld();
    CInstance* list[] = {Instance(0, 0, 0), Instance(1, 50, 0), Instance(2, 100, 0)};
    double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {f, 4});
    Call("physics_fixture_set_friction", {f, 0.75});
    // -3 stands for all instances, so one call gives each of the three a body.
    EXPECT_EQ(Call("physics_fixture_bind", {f, -3}), 0.0);
    for (CInstance* instance : list)
        EXPECT_NE(instance->m_pPhysicsBody, nullptr);

    self_ = list[0];
    EXPECT_FLOAT_EQ(Call("physics_get_friction", {0}), 0.75f);
    // The body has no fixture 7: reading gives 0, and setting a value on it answers 0 without a
    // message. An instance with no body answers -1 instead.
    EXPECT_EQ(Call("physics_get_friction", {7}), 0.0);
    EXPECT_EQ(Call("physics_set_density", {7, 3}), 0.0);
    EXPECT_EQ(Call("physics_set_friction", {0, 0.25}), 0.0);
    EXPECT_FLOAT_EQ(Call("physics_get_friction", {0}), 0.25f);
    self_ = Instance(3, 0, 0);
    EXPECT_EQ(Call("physics_get_friction", {0}), -1.0);
    EXPECT_EQ(Call("physics_get_density", {0}), -1.0);

    // An unknown instance id is reported; a number that is read as an object index and finds no
    // object answers -1 in silence.
    EXPECT_EQ(Call("physics_fixture_bind", {f, 777777}), -1.0);
    EXPECT_EQ(Call("physics_fixture_bind", {f, 55}), -1.0);  // no object 55: silent
    EXPECT_EQ(Call("physics_fixture_bind", {99999, -1}), -1.0);
    EXPECT_EQ(TakeErrors(), Errors({"  is not valid.", "The physics fixture does not exist"}));

    // Booleans and integers are numbers too.
    int32_t index = -1;
    ASSERT_TRUE(Builtin_Find("physics_fixture_set_sensor", &index));
    RValue args[2];
    // Built by hand, because Call passes reals only. The fixture id goes in as an integer and the
    // switch as a boolean.
    RValue_InitInt32(&args[0], static_cast<int32_t>(f));
    RValue_InitBool(&args[1], true);
    RValue result;
    RValue_InitReal(&result, 0.0);
    Builtin_Entry(index)->routine(result, self_, other_, 2, args);
    EXPECT_TRUE(PhysicsFixture_Find(static_cast<int32_t>(f))->m_def.isSensor);
    EXPECT_TRUE(TakeErrors().empty());

    // Fixture ids passed as x.5 name the even neighbour.
    double g = Call("physics_fixture_create", {});
    if (static_cast<int>(g) % 2 == 1) g = Call("physics_fixture_create", {});
    // Takes the id after g, so that g + 0.5 has two fixtures to choose between.
    Call("physics_fixture_create", {});
    Call("physics_fixture_set_density", {g + 0.5, 2});
    EXPECT_EQ(PhysicsFixture_Find(static_cast<int32_t>(g))->m_def.density, 2.0f);
    // The odd neighbour still has its starting density of 0, so the half went to the even id.
    EXPECT_EQ(PhysicsFixture_Find(static_cast<int32_t>(g) + 1)->m_def.density, 0.0f);
}

TEST_F(PhysicsBuiltins, TestOverlapSeesSelfAndOthers) {
    MakeWorld();
    CInstance* a = BodyInstance(0, 100, 100, 1);
    CInstance* b = BodyInstance(1, 200, 100, 1);
    // The test moves self's own shape, a box of half size 8, to the given place and angle and
    // looks there for the target.
    self_ = a;
    EXPECT_EQ(Call("physics_test_overlap", {100, 100, 0, -3}), 1.0);  // self where it stands
    // Self would cover 142 to 158, while the bodies cover 92 to 108 and 192 to 208.
    EXPECT_EQ(Call("physics_test_overlap", {150, 100, 0, -3}), 0.0);  // between the two
    // From 195 self reaches to 203, which is inside b's span of 192 to 208.
    EXPECT_EQ(Call("physics_test_overlap", {195, 100, 0, 1}), 1.0);   // object 1
    EXPECT_EQ(Call("physics_test_overlap", {195, 100, 0, double(b->m_id)}), 1.0);
    // Turned by 45 degrees the corner lies 8 * 1.414, about 11.3, from the centre and reaches
    // 192.3, just past b's edge at 192. Unturned, self ends at 189.
    EXPECT_EQ(Call("physics_test_overlap", {181, 100, 45, double(b->m_id)}), 1.0);  // the turned corner reaches
    EXPECT_EQ(Call("physics_test_overlap", {181, 100, 0, double(b->m_id)}), 0.0);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(Call("physics_test_overlap", {195, 100, 0, 888888}), 0.0);
    EXPECT_EQ(TakeErrors(), Errors({"physics_test_overlap:   is not valid."}));
    self_ = Instance(2, 0, 0);
    // Self has no body, so there is no shape to try: the answer is 0 with a message.
    EXPECT_EQ(Call("physics_test_overlap", {195, 100, 0, -3}), 0.0);
    EXPECT_EQ(TakeErrors(), Errors({"The instance does not have an associated physics representation"}));
}

// ---- Particles ----

class RecordingParticles : public IPhysicsParticles {
public:
    int32_t GroupCount(CPhysicsWorld*, int32_t group) override {
        // Kept so that a test can see which whole number the builtin made of the script's
        // argument.
        groups.push_back(group);
        return 5;
    }
    float GroupValue(CPhysicsWorld*, int32_t group, PhysicsParticleGroupValue) override {
        groups.push_back(group);
        return 1.5f;
    }
    std::vector<int32_t> groups;
};

TEST_F(PhysicsBuiltins, ParticleRowsReportTheirOwnTextWithoutAWorld) {
    struct Row {
        const char* name;
        int args;
        const char* text;  // null: the name followed by "()"
        double result;     // 12345: left as prepared
    };
    const Row rows[] = {
        {"physics_particle_create", 8, nullptr, -1},
        {"physics_particle_delete", 1, nullptr, 12345},
        {"physics_particle_delete_region_circle", 3, nullptr, 12345},
        {"physics_particle_delete_region_box", 4, nullptr, 12345},
        {"physics_particle_delete_region_poly", 1, nullptr, 12345},
        {"physics_particle_set_flags", 2, nullptr, 12345},
        {"physics_particle_set_category_flags", 2, nullptr, 12345},
        {"physics_particle_draw", 4, "physics_particles_draw()", 12345},
        {"physics_particle_draw_ext", 9, "physics_particles_draw()", 12345},
        {"physics_particle_count", 0, nullptr, -1},
        {"physics_particle_get_data", 2, "physics_particle_data()", -1},
        {"physics_particle_get_data_particle", 3, nullptr, -1},
        {"physics_particle_group_begin", 12, nullptr, 12345},
        {"physics_particle_group_circle", 1, nullptr, 12345},
        {"physics_particle_group_box", 2, nullptr, 12345},
        {"physics_particle_group_polygon", 0, nullptr, 12345},
        {"physics_particle_group_add_point", 2, nullptr, 12345},
        {"physics_particle_group_end", 0, nullptr, -1},
        {"physics_particle_group_join", 2, nullptr, 12345},
        {"physics_particle_group_delete", 1, nullptr, 12345},
        {"physics_particle_group_count", 1, nullptr, -1},
        {"physics_particle_group_get_data", 3, nullptr, -1},
        {"physics_particle_group_get_mass", 1, nullptr, -1},
        {"physics_particle_group_get_inertia", 1, nullptr, -1},
        {"physics_particle_group_get_centre_x", 1, nullptr, -1},
        {"physics_particle_group_get_centre_y", 1, nullptr, -1},
        {"physics_particle_group_get_vel_x", 1, nullptr, -1},
        {"physics_particle_group_get_vel_y", 1, nullptr, -1},
        {"physics_particle_group_get_ang_vel", 1, nullptr, -1},
        {"physics_particle_group_get_x", 1, nullptr, -1},
        {"physics_particle_group_get_y", 1, nullptr, -1},
        {"physics_particle_group_get_angle", 1, nullptr, -1},
        {"physics_particle_set_group_flags", 2, nullptr, 12345},
        {"physics_particle_get_group_flags", 1, nullptr, -1},
        {"physics_particle_get_max_count", 0, "physics_particle_max_count()", -1},
        {"physics_particle_get_radius", 0, "physics_particle_radius()", -1},
        {"physics_particle_get_density", 0, "physics_particle_density()", -1},
        {"physics_particle_get_damping", 0, "physics_particle_damping()", -1},
        {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale()", -1},
        {"physics_particle_set_max_count", 1, nullptr, 12345},
        {"physics_particle_set_radius", 1, nullptr, 12345},
        {"physics_particle_set_density", 1, nullptr, 12345},
        {"physics_particle_set_damping", 1, nullptr, 12345},
        {"physics_particle_set_gravity_scale", 1, nullptr, 12345},
    };
    for (const Row& row : rows) {
        // Zeros are enough, since the missing world must be reported before the arguments are
        // used. Call also checks the number of arguments against the registry.
        std::vector<double> args(static_cast<size_t>(row.args), 0.0);
        EXPECT_EQ(Call(row.name, args), row.result) << row.name;
        std::string text = row.text != nullptr ? row.text : std::string(row.name) + "()";
        EXPECT_EQ(TakeErrors(), Errors({text + " The current room does not have a physics world representation"}))
            << row.name;
    }

    // With a world and the empty layer: nothing is made.
    MakeWorld();
    // The world exists now, so none of these reports it missing: creation answers -1 and the count
    // is 0.
    EXPECT_EQ(Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}), -1.0);
    EXPECT_EQ(Call("physics_particle_count", {}), 0.0);
    EXPECT_EQ(Call("physics_particle_group_end", {}), -1.0);
    EXPECT_EQ(Call("physics_particle_get_data", {12345, 1}), -1.0);
    // This one looks its points up in a data structure by index, and 4321 names none.
    Call("physics_particle_delete_region_poly", {4321});
    EXPECT_EQ(TakeErrors(), Errors({"Illegal Buffer Index", "Data structure with index does not exist."}));

    // Group read-outs truncate the group (2.9 is 2); the other group
    // arguments round (2.9 is 3).
    RecordingParticles layer;
    // The layer lives in this test's scope, so it must be uninstalled before the test ends.
    PhysicsParticles_Install(&layer);
    EXPECT_EQ(Call("physics_particle_group_get_mass", {2.9}), 1.5);
    EXPECT_EQ(Call("physics_particle_group_get_angle", {2.9}), 1.5);
    EXPECT_EQ(Call("physics_particle_group_count", {2.9}), 5.0);
    // A half goes to the even number, so 2.5 is group 2 where 2.9 is group 3.
    EXPECT_EQ(Call("physics_particle_group_count", {2.5}), 5.0);
    PhysicsParticles_Install(nullptr);
    // In call order: mass 2.9 and angle 2.9 cut to 2, then the counts 2.9 and 2.5 rounded to 3 and
    // 2.
    EXPECT_EQ(layer.groups, std::vector<int32_t>({2, 2, 3, 2}));
}

}  // namespace
