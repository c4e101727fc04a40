/*
 * Exposes the physics of the current room to scripts as a table of builtins covering the world,
 * fixture definitions, bodies, joints and particles. A typical routine converts its script
 * arguments, looks up the world, fixture, body or joint it needs, reports a message and leaves if
 * that is missing, and otherwise passes the work on to the object found. The shared state is the
 * room's m_pPhysicsWorld, which physics_world_create fills, so that call has to come before the
 * builtins that need a world. Fixtures and joints are found by number instead, and fixture
 * definitions can be made before any world exists. Physics_RegisterFunctions hands the table to
 * the builtin registry, and Physics_TestOverlapInstance does the shape comparison behind
 * physics_test_overlap.
 */
#include "physics/physics_builtins.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "builtins/builtin_table.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "runner/frame.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/value_getters.h"

// These texts are shared between builtins. kPhysicsNoWorld is also the tail of the particle
// messages that ParticleWorld puts together, so a change of wording here shows up there too.
const char* const kPhysicsNoRoom = "No room is available to create a physics world for";
const char* const kPhysicsNoWorld = "The current room does not have a physics world representation";
const char* const kPhysicsNoFixture = "The physics fixture does not exist";
const char* const kPhysicsNoBody = "The instance does not have an associated physics representation";

namespace {

// Pi rounded to single precision, so that the degree conversion stays in float arithmetic
// throughout.
constexpr float kPi = 3.1415927410125732f;
constexpr const char* kNoJoint = "A joint does not exist";
// Used by fixture removal as well as by binding.
constexpr const char* kBindNoWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNotValid = "  is not valid.";

// ---- Argument conversions ----

// Reals and booleans as they are (a NaN reaches the checks that report it),
// integers as reals, strings parsed; other kinds are reported.
double Real(RValue* args, int i) {
    const RValue& value = args[i];
    uint32_t kind = value.Kind();
    // A boolean keeps its number in val just as a real does, so both kinds can be read directly
    // without the conversion call.
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return value.val;
    return RValue_ToReal(&value);
}

// Narrowing to single precision loses digits in large numbers: 16777217 becomes 16777216. Numbers
// that must stay exact, such as ids and flag words, go through Int, Trunc or Flags instead.
float Float(RValue* args, int i) {
    return static_cast<float>(Real(args, i));
}

// Nearest integer, ties to even; out-of-range values saturate and NaN is 0.
int32_t Int(RValue* args, int i) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4, while 2.6 gives 3.
    double r = std::nearbyint(Real(args, i));
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // whose result is undefined for it.
    if (std::isnan(r)) return 0;
    // The limits are tested before the cast because casting a double that does not fit is
    // undefined. An argument of 3000000000 therefore answers 2147483647.
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// Truncated toward zero.
int32_t Trunc(RValue* args, int i) {
    // 2.7 gives 2 and -2.7 gives -2, where Int would give 3 and -3. The particle group value
    // getters use this for their group number.
    double r = std::trunc(Real(args, i));
    if (std::isnan(r)) return 0;
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// A flag word: truncated toward zero to 64 bits, the low 32 bits used.
// The low 32 bits of the engine's real-to-integer conversion, which gives
// its minimum for a value no 64-bit integer holds (so those flags are 0).
uint32_t Flags(RValue* args, int i) {
    double r = std::trunc(Real(args, i));
    // The bounds are minus and plus 2^63. Plus 2^63 itself does not fit in int64_t, hence the
    // inclusive test; minus 2^63 has 32 zero low bits, so answering 0 for it agrees with the
    // conversion.
    if (std::isnan(r) || r <= -9.2233720368547758e18 || r >= 9.2233720368547758e18) return 0;
    // Going through int64_t first lets negative numbers wrap, since a direct cast of a negative
    // double to an unsigned type is undefined. So -1 gives 0xFFFFFFFF, and 4294967297, which is
    // 2^32 + 1, gives 1.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
}

bool Yes(RValue* args, int i) {
    // Exactly 0.5 is no, and so are negative numbers and NaN, because the comparison is false for
    // them.
    return Real(args, i) > 0.5;
}

// The joint flags are rounded first: 0.6 is no.
bool JointYes(RValue* args, int i) {
    // With the default rounding mode 0.5 goes to 0 and answers no, while 0.6 goes to 1 and answers
    // yes. NaN stays NaN and answers no.
    return std::nearbyint(Real(args, i)) > 0.5;
}

void Report(const char* text) {
    Builtin_ReportError(text);
}

void SetReal(RValue& result, double value) {
    RValue_SetReal(&result, value);
}

CRoom* Room() {
    return Run_CurrentRoom();
}

// Read again on every call and not cached, so the builtins follow a change of room. Null means
// either that there is no room or that the room has no world; NeedRoomWorld is for callers that
// must tell the two apart.
CPhysicsWorld* World() {
    CRoom* room = Run_CurrentRoom();
    return room != nullptr ? room->m_pPhysicsWorld : nullptr;
}

// The world or, without one, the message; null then.
CPhysicsWorld* NeedWorld(const char* message = kPhysicsNoWorld) {
    CPhysicsWorld* world = World();
    // The message is reported here, so a caller that receives null just returns and must not
    // report a second time.
    if (world == nullptr) Report(message);
    return world;
}

// Accepts a null instance, so callers can pass self or a lookup result without testing it first.
// Null comes back both for no instance and for an instance without a body.
CPhysicsObject* Body(CInstance* instance) {
    return instance != nullptr ? instance->m_pPhysicsBody : nullptr;
}

// Filter for sweeps over many instances. A target named directly, as self or by its instance id,
// is not put through it.
bool Usable(const CInstance* instance) {
    return instance != nullptr && !instance->m_marked && !instance->m_deactivated;
}

// The targets of binding, fixture removal and the overlap test: -1 self, -3
// every usable instance of the room's active list, an instance id above
// 99999, else the usable instances of an object. Answers false (and visits
// nothing) when an instance id names no instance.
template <typename Visit>
bool VisitTargets(int32_t target, CInstance* self, Visit visit) {
    if (target == -1) {
        // The visitor's answer is ignored because there is just one target. A null self visits
        // nothing yet still answers true, so the caller reports no invalid target.
        if (self != nullptr) visit(self);
        return true;
    }
    if (target == -3) {
        CRoom* room = Room();
        if (room == nullptr) return true;
        // The next pointer is read after the visit, so a visitor must not free the instance or
        // unlink it from this list. The same holds for the object's node list below.
        for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
            // An unusable instance is skipped without ending the walk; a usable one ends it when
            // the visitor answers false. Binding and removal always answer true to reach every
            // target, while the overlap test stops at its first hit.
            if (Usable(instance) && !visit(instance)) break;
        }
        return true;
    }
    // Instance ids start at 100000. The instance found is visited without the Usable test, and
    // this is the one branch that can answer false.
    if (target > 99999) {
        CInstance* instance = InstanceHash_Find(target);
        if (instance == nullptr) return false;
        visit(instance);
        return true;
    }
    // Tested first because the result of Object_Lookup is dereferenced straight away. Negative
    // numbers other than -1 and -3 also arrive here and are treated as object indices; -2 does not
    // mean other as it does in JointInstance. An unknown object counts as an empty set of targets,
    // not as an error.
    if (!Object_Exists(target)) return true;
    for (ObjectInstanceNode* node = Object_Lookup(target)->m_instances.head; node != nullptr; node = node->next) {
        if (Usable(node->instance) && !visit(node->instance)) break;
    }
    return true;
}

// ---- World ----

BUILTIN_ROUTINE(F_PhysicsWorldCreate) {
    CRoom* room = Room();
    if (room == nullptr) return Report(kPhysicsNoRoom);
    float scale = Float(args, 0);
    // Checked before anything is touched, so a refused scale leaves an existing world as it was.
    if (!physics_checks::Positive("physics_world_create", scale)) return;
    // A second call adjusts the existing world in place. Replacing the object would leave pointers
    // to it, such as a joint's m_world, aimed at the old one.
    if (room->m_pPhysicsWorld != nullptr)
        room->m_pPhysicsWorld->Rescale(scale, room->m_speed);
    else
        room->m_pPhysicsWorld = new CPhysicsWorld(scale, room->m_speed);
}

// The world of a builtin that tells a missing room from a missing world.
CPhysicsWorld* NeedRoomWorld() {
    // The room has to be tested first, because NeedWorld reports its no-world text for a missing
    // room as well.
    if (Room() == nullptr) {
        Report(kPhysicsNoRoom);
        return nullptr;
    }
    return NeedWorld();
}

BUILTIN_ROUTINE(F_PhysicsWorldGravity) {
    // Both components are passed on as given, without the scale that the fixture builtins apply to
    // lengths.
    if (CPhysicsWorld* world = NeedRoomWorld()) world->SetGravity(Float(args, 0), Float(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsWorldUpdateSpeed) {
    if (CPhysicsWorld* world = NeedRoomWorld()) world->SetUpdateSpeed(Int(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsWorldUpdateIterations) {
    if (CPhysicsWorld* world = NeedRoomWorld()) world->SetIterations(Int(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsWorldDrawDebug) {
    // The cast keeps the bit pattern, so a flag word with its top bit set arrives as a negative
    // number.
    if (CPhysicsWorld* world = NeedWorld()) world->DrawDebug(static_cast<int32_t>(Flags(args, 0)));
}

BUILTIN_ROUTINE(F_PhysicsPauseEnable) {
    CPhysicsWorld* world =
        NeedWorld("physics_pause_enable() The current room does not have a physics world representation");
    if (world != nullptr) world->SetPaused(Yes(args, 0));
}

// ---- Fixture definitions ----

CPhysicsFixture* NeedFixture(RValue* args) {
    // The fixture number is expected in argument 0, which is why the builtins built on this helper
    // read their own values from argument 1 onwards.
    CPhysicsFixture* fixture = PhysicsFixture_Find(Int(args, 0));
    if (fixture == nullptr) Report(kPhysicsNoFixture);
    return fixture;
}

BUILTIN_ROUTINE(F_PhysicsFixtureCreate) {
    // Needs no world: a fixture is a free-standing definition that scripts refer to by this
    // number. It takes effect on instances through the bind builtins.
    SetReal(result, PhysicsFixture_Create()->m_id);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetKinematic) {
    // The builtin takes only the fixture number, so it can turn the flag on but not off.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_kinematic = true;
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetAwake) {
    // Awake, kinematic and the two dampings are fields of CPhysicsFixture itself, because in Box2D
    // they belong to the body. Density, restitution, friction and the sensor flag belong to a
    // Box2D fixture and go to m_def.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_awake = Yes(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetDensity) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.density = Float(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetRestitution) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.restitution = Float(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetFriction) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.friction = Float(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetCollisionGroup) {
    // The group is a signed 16-bit number, so just the low 16 bits of the rounded argument
    // survive: 70000 becomes 4464, and 40000 turns negative as -25536. The sign matters to Box2D,
    // where groups with opposite signs behave in opposite ways.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_filter.groupIndex = static_cast<int16_t>(Int(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetSensor) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_def.isSensor = Yes(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetLinearDamping) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_linearDamping = Float(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetAngularDamping) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_angularDamping = Float(args, 1);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetCircleShape) {
    CPhysicsFixture* f = NeedFixture(args);
    // The world is looked up only when the fixture was found, so a call reports at most one
    // message. The other shape builtins that take lengths follow the same pattern.
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    // Script lengths are multiplied by the world scale at this point: with a scale of 0.1 a radius
    // of 32 is stored as 3.2. The world must therefore exist before a shape with lengths is set.
    if (world != nullptr) f->SetCircleShape(Float(args, 1) * world->Scale());
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetBoxShape) {
    CPhysicsFixture* f = NeedFixture(args);
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    if (world != nullptr) f->SetBoxShape(Float(args, 1) * world->Scale(), Float(args, 2) * world->Scale());
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetEdgeShape) {
    CPhysicsFixture* f = NeedFixture(args);
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    if (world == nullptr) return;
    // Read once and used for both end points, so that the two are converted with the same factor.
    float s = world->Scale();
    f->SetEdgeShape(Float(args, 1) * s, Float(args, 2) * s, Float(args, 3) * s, Float(args, 4) * s);
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetPolygonShape) {
    // Only chooses the kind of shape. No length is involved, so no world is required; the points
    // follow through physics_fixture_add_point, which does require one.
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetPolygonShape();
}

BUILTIN_ROUTINE(F_PhysicsFixtureSetChainShape) {
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetChainShape(Yes(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsFixtureAddPoint) {
    CPhysicsFixture* f = NeedFixture(args);
    CPhysicsWorld* world = f != nullptr ? NeedWorld() : nullptr;
    if (world == nullptr) return;
    // AddPoint answers a plain yes or no, so this single message lists all the conditions and
    // cannot say which one was broken.
    if (!f->AddPoint(Float(args, 1) * world->Scale(), Float(args, 2) * world->Scale()))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

void Bind(RValue& result, CInstance* self, RValue* args, float offsetX, float offsetY) {
    // Set before the lookups, so that each early return below answers -1 without further code.
    SetReal(result, -1.0);
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return;
    CPhysicsWorld* world = NeedWorld(kBindNoWorld);
    if (world == nullptr) return;
    // With several targets the script gets the number from the last one visited: bodies answering
    // 4, 5 and 6 yield 6. It remains -1 when nothing was visited, for example for an object
    // without usable instances.
    int32_t last = -1;
    bool found = VisitTargets(Int(args, 1), self, [&](CInstance* instance) {
        last = world->CreateObjectBody(fixture, instance, offsetX, offsetY);
        return true;
    });
    // Here the target was an instance id that names no instance. Nothing was created, and the
    // result written below is still -1.
    if (!found) Report(kNotValid);
    SetReal(result, last);
}

BUILTIN_ROUTINE(F_PhysicsFixtureBind) {
    Bind(result, self, args, 0.0f, 0.0f);
}

BUILTIN_ROUTINE(F_PhysicsFixtureBindExt) {
    // The offsets go to CreateObjectBody as the script gave them, without being scaled on the way.
    Bind(result, self, args, Float(args, 2), Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsFixtureDelete) {
    // Goes straight to the fixture store without NeedFixture, so this routine itself reports
    // nothing for an unknown number.
    PhysicsFixture_Delete(Int(args, 0));
}

// ---- Self's body ----

// Self's body in a room with a world; NW or NB otherwise.
CPhysicsObject* NeedBody(CInstance* self, CPhysicsWorld** world) {
    *world = NeedWorld();
    // The output was written before this test, so callers may pass an uninitialised pointer. They
    // may use it once a body has come back, since the world is then known to be non-null.
    if (*world == nullptr) return nullptr;
    CPhysicsObject* body = Body(self);
    if (body == nullptr) Report(kPhysicsNoBody);
    return body;
}

BUILTIN_ROUTINE(F_PhysicsApplyForce) {
    CPhysicsWorld* world;
    // Arguments 0 and 1 are a position and are scaled: with a scale of 0.1 the point (100, 50)
    // becomes (10, 5). Arguments 2 and 3 are the force itself and go through unscaled. The impulse
    // and local variants split their arguments in the same way.
    if (CPhysicsObject* body = NeedBody(self, &world))
        body->ApplyForce(Float(args, 0) * world->Scale(), Float(args, 1) * world->Scale(), Float(args, 2),
                         Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsApplyImpulse) {
    CPhysicsWorld* world;
    if (CPhysicsObject* body = NeedBody(self, &world))
        body->ApplyImpulse(Float(args, 0) * world->Scale(), Float(args, 1) * world->Scale(), Float(args, 2),
                           Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsApplyAngularImpulse) {
    CPhysicsWorld* world;
    // No argument is a length, so world is not used here, but NeedBody still insists that the room
    // has one.
    if (CPhysicsObject* body = NeedBody(self, &world)) body->ApplyAngularImpulse(Float(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsApplyLocalForce) {
    CPhysicsWorld* world;
    if (CPhysicsObject* body = NeedBody(self, &world))
        body->ApplyLocalForce(Float(args, 0) * world->Scale(), Float(args, 1) * world->Scale(), Float(args, 2),
                              Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsApplyLocalImpulse) {
    CPhysicsWorld* world;
    if (CPhysicsObject* body = NeedBody(self, &world))
        body->ApplyLocalImpulse(Float(args, 0) * world->Scale(), Float(args, 1) * world->Scale(), Float(args, 2),
                                Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsApplyTorque) {
    // Asks just for the body and not for a world, so without a body the message is the no-body
    // text even in a room that has no world.
    CPhysicsObject* body = Body(self);
    if (body == nullptr) return Report(kPhysicsNoBody);
    body->ApplyTorque(Float(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsMassProperties) {
    CPhysicsWorld* world;
    // Only arguments 1 and 2, the position of the centre, are lengths and get scaled; arguments 0
    // and 3 are passed through.
    if (CPhysicsObject* body = NeedBody(self, &world))
        body->SetMassProperties(Float(args, 0), Float(args, 1) * world->Scale(), Float(args, 2) * world->Scale(),
                                Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsDrawDebug) {
    CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // The inverse scale turns world lengths back into room lengths: a scale of 0.1 gives a factor
    // of 10. An instance without a body draws nothing and reports nothing.
    if (CPhysicsObject* body = Body(self)) body->DebugDraw(1.0f / world->Scale());
}

BUILTIN_ROUTINE(F_PhysicsTestOverlap) {
    // Preset so that a missing body, a missing world or refused numbers all answer no overlap.
    SetReal(result, 0.0);
    CPhysicsObject* body = Body(self);
    if (body == nullptr) return Report(kPhysicsNoBody);
    CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    float x = Float(args, 0) * world->Scale();
    float y = Float(args, 1) * world->Scale();
    // Degrees become radians, 90 giving about 1.5708, because b2Rot expects radians.
    float angle = Float(args, 2) * kPi / 180.0f;
    // The position is checked after scaling, which is the form in which it reaches the Box2D
    // transform.
    if (!physics_checks::Vector("physics_test_overlap", x, y) || !physics_checks::Number("physics_test_overlap", angle))
        return;
    bool overlap = false;
    bool found = VisitTargets(Int(args, 3), self, [&](CInstance* target) {
        overlap = Physics_TestOverlapInstance(self, target, x, y, angle);
        // Answering false at the first hit ends the walk. Without that, a later target that does
        // not overlap would overwrite the hit.
        return !overlap;
    });
    if (!found) return Report("physics_test_overlap:   is not valid.");
    SetReal(result, overlap ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_PhysicsRemoveFixture) {
    // Stays -1 when the world is missing or when none of the targets has a body.
    SetReal(result, -1.0);
    if (NeedWorld(kBindNoWorld) == nullptr) return;
    int32_t index = Int(args, 1);
    bool found = VisitTargets(Int(args, 0), self, [&](CInstance* instance) {
        // Each target with a body overwrites the result, so the last one decides: a removal that
        // works on the first and fails on the second answers 0. Targets without a body leave the
        // result alone.
        if (CPhysicsObject* body = Body(instance)) SetReal(result, body->RemoveFixture(index) ? 1.0 : 0.0);
        return true;
    });
    if (!found) Report(kNotValid);
}

BUILTIN_ROUTINE(F_PhysicsGetFriction) {
    CPhysicsObject* body = Body(self);
    // A missing body is answered with -1 and no message, and no world is asked for. The density
    // and restitution getters do the same.
    SetReal(result, body != nullptr ? body->GetFixtureFriction(Int(args, 0)) : -1.0);
}

BUILTIN_ROUTINE(F_PhysicsGetDensity) {
    CPhysicsObject* body = Body(self);
    SetReal(result, body != nullptr ? body->GetFixtureDensity(Int(args, 0)) : -1.0);
}

BUILTIN_ROUTINE(F_PhysicsGetRestitution) {
    CPhysicsObject* body = Body(self);
    SetReal(result, body != nullptr ? body->GetFixtureRestitution(Int(args, 0)) : -1.0);
}

BUILTIN_ROUTINE(F_PhysicsSetFriction) {
    // Without a body the call is silently ignored, and the result is 0 either way, so a script
    // cannot tell from it whether anything changed. The two setters below behave alike.
    if (CPhysicsObject* body = Body(self)) body->SetFixtureFriction(Int(args, 0), Float(args, 1));
    SetReal(result, 0.0);
}

BUILTIN_ROUTINE(F_PhysicsSetDensity) {
    if (CPhysicsObject* body = Body(self)) body->SetFixtureDensity(Int(args, 0), Float(args, 1));
    SetReal(result, 0.0);
}

BUILTIN_ROUTINE(F_PhysicsSetRestitution) {
    if (CPhysicsObject* body = Body(self)) body->SetFixtureRestitution(Int(args, 0), Float(args, 1));
    SetReal(result, 0.0);
}

// ---- Joints ----

// -1 self, -2 other, below 100000 an object's first instance, else an id.
CInstance* JointInstance(int32_t value, CInstance* self, CInstance* other) {
    // Unlike VisitTargets this yields a single instance, since a joint connects exactly two, and
    // it gives -2 a meaning of its own.
    if (value == -1) return self;
    if (value == -2) return other;
    if (value < 100000) {
        if (!Object_Exists(value)) return nullptr;
        // The first node is taken without the Usable test. An object that exists but has no
        // instances has a null head and answers null.
        ObjectInstanceNode* first = Object_Lookup(value)->m_instances.head;
        return first != nullptr ? first->instance : nullptr;
    }
    return InstanceHash_Find(value);
}

// Filled by NeedJointBodies. The creators declare it without initial values, so its members may be
// read only after that function has answered true, at which point all three are non-null.
struct JointBodies {
    CPhysicsWorld* world;
    CPhysicsObject* a;
    CPhysicsObject* b;
};

// The two instance arguments, the world and the bodies, or the message.
bool NeedJointBodies(const char* name, CInstance* self, CInstance* other, RValue* args, JointBodies* out) {
    CInstance* instances[2];
    // Both instances are resolved before the world is looked at, so the order of complaints is
    // instance, world, body, and the first problem found is the only one reported.
    for (int i = 0; i < 2; ++i) {
        int32_t value = Int(args, i);
        instances[i] = JointInstance(value, self, other);
        if (instances[i] == nullptr) {
            char text[64];
            // The message prints the number after rounding, not the raw argument. The text needs
            // at most 37 bytes: 25 for the words, 11 for the longest 32-bit number and the
            // terminator.
            std::snprintf(text, sizeof(text), "Unable to find instance: %d", value);
            Report(text);
            return false;
        }
    }
    out->world = NeedWorld();
    if (out->world == nullptr) return false;
    out->a = Body(instances[0]);
    out->b = Body(instances[1]);
    if (out->a == nullptr || out->b == nullptr) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s: An instance does not have an associated physics representation", name);
        Report(text);
        return false;
    }
    return true;
}

BUILTIN_ROUTINE(F_PhysicsJointDistanceCreate) {
    // Every joint creator starts this way, so a failed lookup, already reported by
    // NeedJointBodies, leaves the script with -1 in place of a joint number.
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_distance_create", self, other, args, &j)) return;
    // Positions and lengths are passed on in the script's own units; unlike the fixture builtins,
    // no joint creator multiplies by the scale here.
    SetReal(result, j.world->CreateDistanceJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4),
                                                 Float(args, 5), JointYes(args, 6)));
}

BUILTIN_ROUTINE(F_PhysicsJointRopeCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_rope_distance_create", self, other, args, &j)) return;
    SetReal(result, j.world->CreateRopeJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5),
                                             Float(args, 6), JointYes(args, 7)));
}

BUILTIN_ROUTINE(F_PhysicsJointRevoluteCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_revolute_create", self, other, args, &j)) return;
    // Arguments 6, 9 and 10 are flags between plain numbers and go through JointYes, so the order
    // here must be kept in step with the parameters of CreateRevoluteJoint.
    SetReal(result, j.world->CreateRevoluteJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4),
                                                 Float(args, 5), JointYes(args, 6), Float(args, 7), Float(args, 8),
                                                 JointYes(args, 9), JointYes(args, 10)));
}

BUILTIN_ROUTINE(F_PhysicsJointPrismaticCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_prismatic_create", self, other, args, &j)) return;
    SetReal(result,
            j.world->CreatePrismaticJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5),
                                          Float(args, 6), Float(args, 7), JointYes(args, 8), Float(args, 9),
                                          Float(args, 10), JointYes(args, 11), JointYes(args, 12)));
}

BUILTIN_ROUTINE(F_PhysicsJointPulleyCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_pulley_create", self, other, args, &j)) return;
    SetReal(result, j.world->CreatePulleyJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5),
                                               Float(args, 6), Float(args, 7), Float(args, 8), Float(args, 9),
                                               Float(args, 10), JointYes(args, 11)));
}

BUILTIN_ROUTINE(F_PhysicsJointWheelCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_wheel_create", self, other, args, &j)) return;
    SetReal(result, j.world->CreateWheelJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5),
                                              JointYes(args, 6), Float(args, 7), Float(args, 8), Float(args, 9),
                                              Float(args, 10), JointYes(args, 11)));
}

BUILTIN_ROUTINE(F_PhysicsJointGearCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_gear_create", self, other, args, &j)) return;
    // Arguments 2 and 3 are the numbers of existing joints, so those have to be created before the
    // gear. They are looked up after the bodies, which means a missing body is reported in
    // preference to a missing joint.
    CPhysicsJoint* joint1 = PhysicsJoint_Find(Int(args, 2));
    CPhysicsJoint* joint2 = PhysicsJoint_Find(Int(args, 3));
    if (joint1 == nullptr || joint2 == nullptr) return Report(kNoJoint);
    SetReal(result, j.world->CreateGearJoint(j.a, j.b, joint1, joint2, Float(args, 4)));
}

BUILTIN_ROUTINE(F_PhysicsJointWeldCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_weld_create", self, other, args, &j)) return;
    SetReal(result, j.world->CreateWeldJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4), Float(args, 5),
                                             Float(args, 6), JointYes(args, 7)));
}

BUILTIN_ROUTINE(F_PhysicsJointFrictionCreate) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!NeedJointBodies("physics_joint_friction_create", self, other, args, &j)) return;
    SetReal(result, j.world->CreateFrictionJoint(j.a, j.b, Float(args, 2), Float(args, 3), Float(args, 4),
                                                 Float(args, 5), JointYes(args, 6)));
}

CPhysicsJoint* NeedJoint(RValue* args) {
    // The lookup is by number alone and does not go through the current room's world, so a joint
    // can be found while the room has no world.
    CPhysicsJoint* joint = PhysicsJoint_Find(Int(args, 0));
    if (joint == nullptr) Report(kNoJoint);
    return joint;
}

BUILTIN_ROUTINE(F_PhysicsJointEnableMotor) {
    if (CPhysicsJoint* joint = NeedJoint(args)) joint->EnableMotor(JointYes(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsJointGetValue) {
    CPhysicsJoint* joint = NeedJoint(args);
    // A missing joint answers 0 here, not the -1 that the creators use for failure.
    if (joint == nullptr) return SetReal(result, 0.0);
    // Lengths and rates follow the current room's world, the joint's own
    // when the room has none.
    CPhysicsWorld* world = World() != nullptr ? World() : joint->m_world;
    int32_t speed = world->UpdateSpeed();
    // At a speed of 60 this is about 0.0167. A speed of 0 or below gives 0, which avoids dividing
    // by zero.
    float invDt = speed > 0 ? 1.0f / static_cast<float>(speed) : 0.0f;
    SetReal(result, joint->GetValue(Int(args, 1), world->Scale(), invDt));
}

BUILTIN_ROUTINE(F_PhysicsJointSetValue) {
    // Unlike the getter, this passes neither scale nor speed, just the field number and the value
    // as given.
    if (CPhysicsJoint* joint = NeedJoint(args)) joint->SetValue(Int(args, 1), Float(args, 2));
}

BUILTIN_ROUTINE(F_PhysicsJointDelete) {
    // Works through the current room's world, so unlike the getter and setter it requires one, and
    // it leaves the handling of an unknown number to DeleteJoint.
    if (CPhysicsWorld* world = NeedWorld()) world->DeleteJoint(Int(args, 0));
}

// ---- Particles ----

// The world of a particle builtin, or its own message: its name followed by
// "() " and the no-world text.
CPhysicsWorld* ParticleWorld(const char* name) {
    CPhysicsWorld* world = World();
    if (world == nullptr) {
        // The longest name passed in has 37 characters; with "() ", the 61 characters of
        // kPhysicsNoWorld and the terminator that makes 102 bytes, so no message is cut short.
        char text[160];
        std::snprintf(text, sizeof(text), "%s() %s", name, kPhysicsNoWorld);
        Report(text);
    }
    return world;
}

IPhysicsParticles* Particles() {
    return PhysicsParticles();
}

IBuffer* NeedBuffer(RValue* args, int i) {
    // The buffer number is rounded like other ids. Callers check for null before writing, as the
    // message has already been reported here.
    IBuffer* buffer = Buffer_Get(Int(args, i));
    if (buffer == nullptr) Report("Illegal Buffer Index");
    return buffer;
}

BUILTIN_ROUTINE(F_PhysicsParticleCreate) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_create");
    if (world == nullptr) return SetReal(result, -1.0);
    // Argument 5 passes through Int before the cast, so it saturates where a flag word would wrap:
    // 4294967295 arrives as 2147483647, while -1 arrives as 0xFFFFFFFF.
    SetReal(result, Particles()->CreateParticle(world, Flags(args, 0), Float(args, 1), Float(args, 2), Float(args, 3),
                                                Float(args, 4), static_cast<uint32_t>(Int(args, 5)), Float(args, 6),
                                                Int(args, 7)));
}

BUILTIN_ROUTINE(F_PhysicsParticleDelete) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_delete"))
        Particles()->DeleteParticle(world, Int(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsParticleDeleteRegionCircle) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_delete_region_circle"))
        Particles()->DeleteRegionCircle(world, Float(args, 0), Float(args, 1), Float(args, 2));
}

BUILTIN_ROUTINE(F_PhysicsParticleDeleteRegionBox) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_delete_region_box"))
        Particles()->DeleteRegionBox(world, Float(args, 0), Float(args, 1), Float(args, 2), Float(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsParticleDeleteRegionPoly) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_delete_region_poly");
    if (world == nullptr) return;
    CDS_List* list = DS_Lists.Get(Int(args, 0));
    if (list == nullptr) return Report("Data structure with index does not exist.");
    // x, y pairs; a trailing odd value is ignored, and so are points past 8.
    int32_t count = list->Size() / 2;
    // Eight points are sixteen floats, exactly the size of the array below, so the limit and the
    // array must change together.
    if (count > 8) count = 8;
    // Reached with an empty list or a single value, neither of which makes a point; the call then
    // does nothing and reports nothing.
    if (count == 0) return;
    float points[16];
    // Five values give a count of 2, so four are copied and the fifth is left. The coordinates are
    // not scaled here.
    for (int32_t i = 0; i < count * 2; ++i)
        points[i] = static_cast<float>(RValue_ToReal(&list->Values()[i]));
    Particles()->DeleteRegionPolygon(world, points, count);
}

BUILTIN_ROUTINE(F_PhysicsParticleSetFlags) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_flags"))
        Particles()->SetFlags(world, Int(args, 0), Flags(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsParticleSetCategoryFlags) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_category_flags"))
        Particles()->SetCategoryFlags(world, Int(args, 0), Flags(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsParticleDraw) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particles_draw"))
        Particles()->Draw(world, Flags(args, 0), Int(args, 1), Int(args, 2), Int(args, 3));
}

BUILTIN_ROUTINE(F_PhysicsParticleDrawExt) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particles_draw"))
        Particles()->DrawExt(world, Flags(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Float(args, 4),
                             Float(args, 5), Float(args, 6), static_cast<uint32_t>(Int(args, 7)), Float(args, 8));
}

BUILTIN_ROUTINE(F_PhysicsParticleCount) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_count");
    // -1 means there is no world, which a script can tell from 0, a world without particles.
    SetReal(result, world != nullptr ? Particles()->Count(world) : -1);
}

BUILTIN_ROUTINE(F_PhysicsParticleGetData) {
    // The data is delivered through the buffer; the returned value is -1 whether or not anything
    // was written.
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_data");
    if (world == nullptr) return;
    IBuffer* buffer = NeedBuffer(args, 0);
    // The last two arguments are a half-open range, from 0 up to but not including the count, so
    // it covers all the particles.
    if (buffer != nullptr) Particles()->WriteData(world, buffer, Flags(args, 1), 0, Particles()->Count(world));
}

BUILTIN_ROUTINE(F_PhysicsParticleGetDataParticle) {
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_get_data_particle");
    if (world == nullptr) return;
    IBuffer* buffer = NeedBuffer(args, 1);
    int32_t index = Int(args, 0);
    // The limit is there because index + 1 would overflow a signed 32-bit number at its maximum.
    // Index 3 asks for the range 3 to 4, which is one particle.
    if (buffer != nullptr && index < std::numeric_limits<int32_t>::max())
        Particles()->WriteData(world, buffer, Flags(args, 2), index, index + 1);
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupBegin) {
    // Starts a group that is described over several calls: this one gives the common properties,
    // the circle, box or polygon call with its points gives the shape, and
    // physics_particle_group_end finishes it and answers a number. The routines keep nothing
    // between calls themselves; they just pass on the current world each time.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_begin"))
        Particles()->BeginGroup(world, Flags(args, 0), Flags(args, 1), Float(args, 2), Float(args, 3), Float(args, 4),
                                Float(args, 5), Float(args, 6), Float(args, 7), static_cast<uint32_t>(Int(args, 8)),
                                Float(args, 9), Float(args, 10), Int(args, 11));
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupCircle) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_circle"))
        Particles()->GroupCircle(world, Float(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupBox) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_box"))
        Particles()->GroupBox(world, Float(args, 0), Float(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupPolygon) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_polygon")) Particles()->GroupPolygon(world);
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupAddPoint) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_add_point"))
        Particles()->GroupAddPoint(world, Float(args, 0), Float(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupEnd) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_group_end");
    // The script needs this number for the other group builtins; -1 stands for a missing world.
    SetReal(result, world != nullptr ? Particles()->GroupEnd(world) : -1);
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupJoin) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_join"))
        Particles()->GroupJoin(world, Int(args, 0), Int(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupDelete) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_delete"))
        Particles()->GroupDelete(world, Int(args, 0));
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupCount) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_group_count");
    SetReal(result, world != nullptr ? Particles()->GroupCount(world, Int(args, 0)) : -1);
}

BUILTIN_ROUTINE(F_PhysicsParticleGroupGetData) {
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_group_get_data");
    if (world == nullptr) return;
    IBuffer* buffer = NeedBuffer(args, 1);
    int32_t first = 0;
    int32_t count = 0;
    // The buffer is tested first, so the group is not looked up without one, and when GroupRange
    // answers false nothing is written. A group with first 10 and count 5 is written as the range
    // 10 to 15, end excluded.
    if (buffer != nullptr && Particles()->GroupRange(world, Int(args, 0), &first, &count))
        Particles()->WriteData(world, buffer, Flags(args, 2), first, first + count);
}

// One body serves all the group getters. The value is a template argument, so each instance has
// the plain builtin signature and can stand in the table like an ordinary routine.
template <PhysicsParticleGroupValue value>
void GroupValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Indexed by the enumerator's number, so the order must follow PhysicsParticleGroupValue, and
    // a new enumerator needs its name at the matching place.
    static constexpr const char* kNames[] = {
        "physics_particle_group_get_mass",     "physics_particle_group_get_inertia",
        "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
        "physics_particle_group_get_vel_x",    "physics_particle_group_get_vel_y",
        "physics_particle_group_get_ang_vel",  "physics_particle_group_get_x",
        "physics_particle_group_get_y",        "physics_particle_group_get_angle",
    };
    CPhysicsWorld* world = ParticleWorld(kNames[static_cast<int32_t>(value)]);
    // The group number is truncated here but rounded in the other group builtins: 1.9 means group
    // 1 in this getter and group 2 in physics_particle_group_count.
    SetReal(result, world != nullptr ? Particles()->GroupValue(world, Trunc(args, 0), value) : -1.0);
}

BUILTIN_ROUTINE(F_PhysicsParticleSetGroupFlags) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_group_flags"))
        Particles()->SetGroupFlags(world, Int(args, 0), Flags(args, 1));
}

BUILTIN_ROUTINE(F_PhysicsParticleGetGroupFlags) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_get_group_flags");
    SetReal(result, world != nullptr ? static_cast<double>(Particles()->GroupFlags(world, Int(args, 0))) : -1.0);
}

// Same scheme as GroupValue, with the setting fixed at compile time. These getters take no
// arguments, so the argument array is left unnamed and is not read.
template <PhysicsParticleSetting setting>
void GetSetting(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Must follow the order of PhysicsParticleSetting; SetSetting below keeps a second list bound
    // by the same order.
    static constexpr const char* kNames[] = {
        "physics_particle_max_count", "physics_particle_radius",        "physics_particle_density",
        "physics_particle_damping",   "physics_particle_gravity_scale",
    };
    CPhysicsWorld* world = ParticleWorld(kNames[static_cast<int32_t>(setting)]);
    SetReal(result, world != nullptr ? Particles()->Setting(world, setting) : -1.0);
}

template <PhysicsParticleSetting setting>
void SetSetting(RValue&, CInstance*, CInstance*, int, RValue* args) {
    static constexpr const char* kNames[] = {
        "physics_particle_set_max_count", "physics_particle_set_radius",        "physics_particle_set_density",
        "physics_particle_set_damping",   "physics_particle_set_gravity_scale",
    };
    CPhysicsWorld* world = ParticleWorld(kNames[static_cast<int32_t>(setting)]);
    if (world == nullptr) return;
    // The maximum count is a whole number, so it is rounded first, 99.6 becoming 100, and then
    // carried as a float because SetSetting takes one type for all settings. The other settings
    // keep their fractions.
    float value = setting == PhysicsParticleSetting::MaxCount ? static_cast<float>(Int(args, 0)) : Float(args, 0);
    Particles()->SetSetting(world, setting, value);
}

using GV = PhysicsParticleGroupValue;
using PS = PhysicsParticleSetting;

// Shorthand that joins a routine to its argument count at compile time through Builtin_Args, so
// that a table row fits on one line.
template <int count, TRoutine routine>
constexpr TRoutine A = Builtin_Args<count, routine>;

// Each row gives the script name, the wrapped routine and the argument count. The count is written
// twice and both must agree, and it has to be one more than the highest index the routine reads:
// the prismatic creator reads arguments 0 to 12 and so is listed with 13.
const BuiltinTableEntry kPhysicsBuiltins[] = {
    {"physics_world_create", A<1, F_PhysicsWorldCreate>, 1},
    {"physics_world_gravity", A<2, F_PhysicsWorldGravity>, 2},
    {"physics_world_update_speed", A<1, F_PhysicsWorldUpdateSpeed>, 1},
    {"physics_world_update_iterations", A<1, F_PhysicsWorldUpdateIterations>, 1},
    {"physics_world_draw_debug", A<1, F_PhysicsWorldDrawDebug>, 1},
    {"physics_pause_enable", A<1, F_PhysicsPauseEnable>, 1},
    {"physics_fixture_create", A<0, F_PhysicsFixtureCreate>, 0},
    {"physics_fixture_set_kinematic", A<1, F_PhysicsFixtureSetKinematic>, 1},
    {"physics_fixture_set_awake", A<2, F_PhysicsFixtureSetAwake>, 2},
    {"physics_fixture_set_density", A<2, F_PhysicsFixtureSetDensity>, 2},
    {"physics_fixture_set_restitution", A<2, F_PhysicsFixtureSetRestitution>, 2},
    {"physics_fixture_set_friction", A<2, F_PhysicsFixtureSetFriction>, 2},
    {"physics_fixture_set_collision_group", A<2, F_PhysicsFixtureSetCollisionGroup>, 2},
    {"physics_fixture_set_sensor", A<2, F_PhysicsFixtureSetSensor>, 2},
    {"physics_fixture_set_linear_damping", A<2, F_PhysicsFixtureSetLinearDamping>, 2},
    {"physics_fixture_set_angular_damping", A<2, F_PhysicsFixtureSetAngularDamping>, 2},
    {"physics_fixture_set_circle_shape", A<2, F_PhysicsFixtureSetCircleShape>, 2},
    {"physics_fixture_set_box_shape", A<3, F_PhysicsFixtureSetBoxShape>, 3},
    {"physics_fixture_set_edge_shape", A<5, F_PhysicsFixtureSetEdgeShape>, 5},
    {"physics_fixture_set_polygon_shape", A<1, F_PhysicsFixtureSetPolygonShape>, 1},
    {"physics_fixture_set_chain_shape", A<2, F_PhysicsFixtureSetChainShape>, 2},
    {"physics_fixture_add_point", A<3, F_PhysicsFixtureAddPoint>, 3},
    {"physics_fixture_bind", A<2, F_PhysicsFixtureBind>, 2},
    {"physics_fixture_bind_ext", A<4, F_PhysicsFixtureBindExt>, 4},
    {"physics_fixture_delete", A<1, F_PhysicsFixtureDelete>, 1},
    {"physics_apply_force", A<4, F_PhysicsApplyForce>, 4},
    {"physics_apply_impulse", A<4, F_PhysicsApplyImpulse>, 4},
    {"physics_apply_angular_impulse", A<1, F_PhysicsApplyAngularImpulse>, 1},
    {"physics_apply_local_force", A<4, F_PhysicsApplyLocalForce>, 4},
    {"physics_apply_local_impulse", A<4, F_PhysicsApplyLocalImpulse>, 4},
    {"physics_apply_torque", A<1, F_PhysicsApplyTorque>, 1},
    {"physics_mass_properties", A<4, F_PhysicsMassProperties>, 4},
    {"physics_draw_debug", A<0, F_PhysicsDrawDebug>, 0},
    {"physics_test_overlap", A<4, F_PhysicsTestOverlap>, 4},
    {"physics_remove_fixture", A<2, F_PhysicsRemoveFixture>, 2},
    {"physics_get_friction", A<1, F_PhysicsGetFriction>, 1},
    {"physics_get_density", A<1, F_PhysicsGetDensity>, 1},
    {"physics_get_restitution", A<1, F_PhysicsGetRestitution>, 1},
    {"physics_set_friction", A<2, F_PhysicsSetFriction>, 2},
    {"physics_set_density", A<2, F_PhysicsSetDensity>, 2},
    {"physics_set_restitution", A<2, F_PhysicsSetRestitution>, 2},
    {"physics_joint_distance_create", A<7, F_PhysicsJointDistanceCreate>, 7},
    {"physics_joint_rope_create", A<8, F_PhysicsJointRopeCreate>, 8},
    {"physics_joint_revolute_create", A<11, F_PhysicsJointRevoluteCreate>, 11},
    {"physics_joint_prismatic_create", A<13, F_PhysicsJointPrismaticCreate>, 13},
    {"physics_joint_pulley_create", A<12, F_PhysicsJointPulleyCreate>, 12},
    {"physics_joint_wheel_create", A<12, F_PhysicsJointWheelCreate>, 12},
    {"physics_joint_gear_create", A<5, F_PhysicsJointGearCreate>, 5},
    {"physics_joint_weld_create", A<8, F_PhysicsJointWeldCreate>, 8},
    {"physics_joint_friction_create", A<7, F_PhysicsJointFrictionCreate>, 7},
    {"physics_joint_enable_motor", A<2, F_PhysicsJointEnableMotor>, 2},
    {"physics_joint_get_value", A<2, F_PhysicsJointGetValue>, 2},
    {"physics_joint_set_value", A<3, F_PhysicsJointSetValue>, 3},
    {"physics_joint_delete", A<1, F_PhysicsJointDelete>, 1},
    {"physics_particle_create", A<8, F_PhysicsParticleCreate>, 8},
    {"physics_particle_delete", A<1, F_PhysicsParticleDelete>, 1},
    {"physics_particle_delete_region_circle", A<3, F_PhysicsParticleDeleteRegionCircle>, 3},
    {"physics_particle_delete_region_box", A<4, F_PhysicsParticleDeleteRegionBox>, 4},
    {"physics_particle_delete_region_poly", A<1, F_PhysicsParticleDeleteRegionPoly>, 1},
    {"physics_particle_set_flags", A<2, F_PhysicsParticleSetFlags>, 2},
    {"physics_particle_set_category_flags", A<2, F_PhysicsParticleSetCategoryFlags>, 2},
    {"physics_particle_draw", A<4, F_PhysicsParticleDraw>, 4},
    {"physics_particle_draw_ext", A<9, F_PhysicsParticleDrawExt>, 9},
    {"physics_particle_count", A<0, F_PhysicsParticleCount>, 0},
    {"physics_particle_get_data", A<2, F_PhysicsParticleGetData>, 2},
    {"physics_particle_get_data_particle", A<3, F_PhysicsParticleGetDataParticle>, 3},
    {"physics_particle_group_begin", A<12, F_PhysicsParticleGroupBegin>, 12},
    {"physics_particle_group_circle", A<1, F_PhysicsParticleGroupCircle>, 1},
    {"physics_particle_group_box", A<2, F_PhysicsParticleGroupBox>, 2},
    {"physics_particle_group_polygon", A<0, F_PhysicsParticleGroupPolygon>, 0},
    {"physics_particle_group_add_point", A<2, F_PhysicsParticleGroupAddPoint>, 2},
    {"physics_particle_group_end", A<0, F_PhysicsParticleGroupEnd>, 0},
    {"physics_particle_group_join", A<2, F_PhysicsParticleGroupJoin>, 2},
    {"physics_particle_group_delete", A<1, F_PhysicsParticleGroupDelete>, 1},
    {"physics_particle_group_count", A<1, F_PhysicsParticleGroupCount>, 1},
    {"physics_particle_group_get_data", A<3, F_PhysicsParticleGroupGetData>, 3},
    {"physics_particle_group_get_mass", A<1, GroupValue<GV::Mass>>, 1},
    {"physics_particle_group_get_inertia", A<1, GroupValue<GV::Inertia>>, 1},
    {"physics_particle_group_get_centre_x", A<1, GroupValue<GV::CentreX>>, 1},
    {"physics_particle_group_get_centre_y", A<1, GroupValue<GV::CentreY>>, 1},
    {"physics_particle_group_get_vel_x", A<1, GroupValue<GV::VelocityX>>, 1},
    {"physics_particle_group_get_vel_y", A<1, GroupValue<GV::VelocityY>>, 1},
    {"physics_particle_group_get_ang_vel", A<1, GroupValue<GV::AngularVelocity>>, 1},
    {"physics_particle_group_get_x", A<1, GroupValue<GV::X>>, 1},
    {"physics_particle_group_get_y", A<1, GroupValue<GV::Y>>, 1},
    {"physics_particle_group_get_angle", A<1, GroupValue<GV::Angle>>, 1},
    {"physics_particle_set_group_flags", A<2, F_PhysicsParticleSetGroupFlags>, 2},
    {"physics_particle_get_group_flags", A<1, F_PhysicsParticleGetGroupFlags>, 1},
    {"physics_particle_get_max_count", A<0, GetSetting<PS::MaxCount>>, 0},
    {"physics_particle_get_radius", A<0, GetSetting<PS::Radius>>, 0},
    {"physics_particle_get_density", A<0, GetSetting<PS::Density>>, 0},
    {"physics_particle_get_damping", A<0, GetSetting<PS::Damping>>, 0},
    {"physics_particle_get_gravity_scale", A<0, GetSetting<PS::GravityScale>>, 0},
    {"physics_particle_set_max_count", A<1, SetSetting<PS::MaxCount>>, 1},
    {"physics_particle_set_radius", A<1, SetSetting<PS::Radius>>, 1},
    {"physics_particle_set_density", A<1, SetSetting<PS::Density>>, 1},
    {"physics_particle_set_damping", A<1, SetSetting<PS::Damping>>, 1},
    {"physics_particle_set_gravity_scale", A<1, SetSetting<PS::GravityScale>>, 1},
};

// Has to be changed together with the table. It catches a row lost or added by accident, but not a
// wrong name or count within a row.
static_assert(sizeof(kPhysicsBuiltins) / sizeof(kPhysicsBuiltins[0]) == 98);

}  // namespace

// The table and the routines are local to this translation unit, so scripts can reach them only
// after this call.
void Physics_RegisterFunctions() {
    Builtin_RegisterTable(kPhysicsBuiltins);
}

// Tests the body of self as if it stood at the given place, without moving it. The position must
// already be in world units and the angle in radians, as F_PhysicsTestOverlap prepares them. If
// target is self, the body at the new place is compared with itself where it stands now.
bool Physics_TestOverlapInstance(CInstance* self, CInstance* target, float x, float y, float angle) {
    CPhysicsObject* own = Body(self);
    CPhysicsObject* theirs = Body(target);
    // Two levels are checked: the instance may have no physics object, and that object may have no
    // Box2D body. Either case counts as no overlap.
    if (own == nullptr || theirs == nullptr || own->Body() == nullptr || theirs->Body() == nullptr) return false;
    // Takes the place of the body's own transform in the test below, while the target keeps its
    // present one.
    b2Transform moved(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& standing = theirs->Body()->GetTransform();
    // Every fixture of one body is tried against every fixture of the other until a pair touches,
    // so 3 fixtures against 4 cost at most 12 tests. A body without fixtures overlaps nothing.
    for (b2Fixture* a = own->Body()->GetFixtureList(); a != nullptr; a = a->GetNext()) {
        for (b2Fixture* b = theirs->Body()->GetFixtureList(); b != nullptr; b = b->GetNext()) {
            // This compares bare shapes, so collision groups and sensor flags play no part in the
            // answer. The zeros are child indices; circle, polygon and edge shapes have just that
            // one child in Box2D.
            if (b2TestOverlap(a->GetShape(), 0, b->GetShape(), 0, moved, standing)) return true;
        }
    }
    return false;
}
