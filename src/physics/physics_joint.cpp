/*
 * Creates, tunes and deletes Box2D joints through numbered records. A Create method checks its
 * numbers and bodies, converts room positions to metres with the world's scale, fills a Box2D
 * definition and hands it to PhysicsJoint_Create, which ties joint and record to each other. Later
 * reads and writes go through GetValue and SetValue by field number, where the record's kind
 * decides which cast is valid. The registry owns the records while the Box2D world owns the
 * joints, so deletion has to undo both sides, and a gear has to go before the joints it refers to.
 */
#include "physics/physics_joint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "physics/physics_checks.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

constexpr float kPi = 3.1415927410125732f;
// The longest length Box2D keeps for a distance joint's limit.
constexpr float kOpenLength = 100000.0f * b2_lengthUnitsPerMeter;

// The map owns the records by pointer, so the addresses kept in the joints' user data survive a
// rehash.
std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>>& Registry() {
    static std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>> registry(512);
    return registry;
}
int32_t g_lastId = 0;

// Box2D leaves sleeping bodies out of the simulation, so a change to a joint's motor would not
// show until something else woke them.
void Wake(b2Joint* joint) {
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
}

// Box2D asserts that a lower limit does not pass the upper one.
void OrderLimits(float* lower, float* upper) {
    if (*lower > *upper) {
        float t = *lower;
        *lower = *upper;
        *upper = t;
    }
}

}  // namespace

// The kind must match the real type of the joint, since the methods below choose their static_cast
// by it alone.
CPhysicsJoint::CPhysicsJoint(CPhysicsWorld* world, b2Joint* joint, int32_t id, int32_t kind)
    : m_world(world), m_joint(joint), m_id(id), m_kind(kind) {}

// Only revolute, prismatic and wheel joints are handled; other kinds ignore the call. The bodies
// are woken whether or not the setting changes.
void CPhysicsJoint::EnableMotor(bool enable) {
    switch (m_kind) {
        case kJointRevolute:
            Wake(m_joint);
            static_cast<b2RevoluteJoint*>(m_joint)->EnableMotor(enable);
            break;
        case kJointPrismatic:
            Wake(m_joint);
            static_cast<b2PrismaticJoint*>(m_joint)->EnableMotor(enable);
            break;
        case kJointWheel:
            Wake(m_joint);
            static_cast<b2WheelJoint*>(m_joint)->EnableMotor(enable);
            break;
        default:
            break;
    }
}

// A field that does not apply to the joint's kind reads as 0. Anchors, lengths and translations
// are divided by the scale to give room pixels, so 3 metres at a scale of 0.1 read as 30; speeds,
// forces and torques come back as Box2D gives them. invDt is the inverse of the time step, with
// which Box2D turns the impulses of the last step into forces and torques.
float CPhysicsJoint::GetValue(int32_t field, float scale, float invDt) const {
    b2Joint* j = m_joint;
    switch (field) {
        case 0:
            return j->GetAnchorA().x / scale;
        case 1:
            return j->GetAnchorA().y / scale;
        case 2:
            return j->GetAnchorB().x / scale;
        case 3:
            return j->GetAnchorB().y / scale;
        case 4:
            return j->GetReactionForce(invDt).x;
        case 5:
            return j->GetReactionForce(invDt).y;
        case 6:
            return j->GetReactionTorque(invDt);
        case 7:
            if (m_kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetMotorSpeed();
            if (m_kind == kJointPrismatic) return static_cast<b2PrismaticJoint*>(j)->GetMotorSpeed();
            if (m_kind == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetMotorSpeed();
            return 0.0f;
        case 8:
            if (m_kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetJointAngle();
            if (m_kind == kJointWeld) return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
            return 0.0f;
        case 9:
            if (m_kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetMotorTorque(invDt);
            if (m_kind == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetMotorTorque(invDt);
            return 0.0f;
        case 10:
            if (m_kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetMaxMotorTorque();
            if (m_kind == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetMaxMotorTorque();
            return 0.0f;
        case 11:
            if (m_kind == kJointPrismatic) return static_cast<b2PrismaticJoint*>(j)->GetJointTranslation() / scale;
            if (m_kind == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetJointTranslation() / scale;
            return 0.0f;
        case 12:
            if (m_kind == kJointPrismatic) return static_cast<b2PrismaticJoint*>(j)->GetJointSpeed();
            // A wheel's joint speed is its turning speed relative to body A.
            if (m_kind == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetJointAngularSpeed();
            return 0.0f;
        case 13:
            return m_kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(j)->GetMotorForce(invDt) : 0.0f;
        case 14:
            return m_kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(j)->GetMaxMotorForce() : 0.0f;
        case 15:
            if (m_kind == kJointDistance) return static_cast<b2DistanceJoint*>(j)->GetLength() / scale;
            if (m_kind == kJointPulley) return static_cast<b2PulleyJoint*>(j)->GetCurrentLengthA() / scale;
            return 0.0f;
        case 16:
            return m_kind == kJointPulley ? static_cast<b2PulleyJoint*>(j)->GetCurrentLengthB() / scale : 0.0f;
        // Box2D keeps only the stiffness and damping worked out from these two settings, so they
        // are read from the record. A rope is a Box2D distance joint too, but it has its own kind
        // and reads 0 here.
        case 17:
            return m_kind == kJointDistance || m_kind == kJointWheel || m_kind == kJointWeld ? m_dampingRatio : 0.0f;
        case 18:
            return m_kind == kJointDistance || m_kind == kJointWheel || m_kind == kJointWeld ? m_frequency : 0.0f;
        case 19:
            // Box2D holds the limits in radians: about 1.5708 reads as 90 degrees.
            return m_kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(j)->GetLowerLimit() * 180.0f / kPi : 0.0f;
        case 20:
            return m_kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(j)->GetUpperLimit() * 180.0f / kPi : 0.0f;
        case 21:
            return m_kind == kJointRevolute && static_cast<b2RevoluteJoint*>(j)->IsLimitEnabled() ? 1.0f : 0.0f;
        case 22:
            return m_kind == kJointRope ? static_cast<b2DistanceJoint*>(j)->GetMaxLength() / scale : 0.0f;
        case 23:
            return m_kind == kJointFriction ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0.0f;
        case 24:
            return m_kind == kJointFriction ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0.0f;
        default:
            return 0.0f;
    }
}

// Fields that only report a state, such as the anchors and reaction forces, fall through to the
// default and change nothing. A field that the joint's kind does not have is ignored without a
// report.
void CPhysicsJoint::SetValue(int32_t field, float value) {
    if (field < 0 || field >= kPhysicsJointFieldCount) return;
    if (!physics_checks::Number("physics_joint_set_value", value)) return;
    b2Joint* j = m_joint;
    switch (field) {
        case 7:
            if (m_kind != kJointRevolute && m_kind != kJointPrismatic && m_kind != kJointWheel) return;
            Wake(j);
            if (m_kind == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(value);
            if (m_kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(value);
            if (m_kind == kJointWheel) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(value);
            return;
        case 10:
            if (m_kind == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(value);
            if (m_kind == kJointWheel) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(value);
            return;
        case 14:
            if (m_kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(value);
            return;
        case 15:
            if (m_kind != kJointDistance) return;
            static_cast<b2DistanceJoint*>(j)->SetLength(value);
            // A rigid distance joint has both of its limits on the length, so they must follow the
            // new one. UpdateSpring reads the length back from the joint and so works with the
            // value Box2D accepted.
            UpdateSpring();
            return;
        case 17:
        case 18:
            if (m_kind != kJointDistance && m_kind != kJointWheel && m_kind != kJointWeld) return;
            (field == 17 ? m_dampingRatio : m_frequency) = value;
            // UpdateSpring works from the stored pair, so the record has to change first. Either
            // field leads to a new stiffness and a new damping.
            UpdateSpring();
            return;
        case 19:
        case 20: {
            if (m_kind != kJointRevolute) return;
            auto* revolute = static_cast<b2RevoluteJoint*>(j);
            float lower = revolute->GetLowerLimit();
            float upper = revolute->GetUpperLimit();
            // A limit set past the other takes the other along.
            if (field == 19) {
                // With limits of 0 and 30 degrees, a lower limit of 45 makes both 45, and the
                // joint is held at that angle while its limits are enabled.
                lower = value * kPi / 180.0f;
                if (upper < lower) upper = lower;
            } else {
                upper = value * kPi / 180.0f;
                if (lower > upper) lower = upper;
            }
            // A finite but huge value can overflow when multiplied by pi, so the limits are
            // checked again after the conversion.
            if (!physics_checks::Vector("physics_joint_set_value", lower, upper)) return;
            revolute->SetLimits(lower, upper);
            return;
        }
        case 21:
            // Reads 1 as on and 0 as off, the same two values that GetValue returns for this
            // field.
            if (m_kind == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->EnableLimit(value > 0.5f);
            return;
        case 22:
            if (m_kind == kJointRope) static_cast<b2DistanceJoint*>(j)->SetMaxLength(value);
            return;
        case 23:
            // Box2D asserts that the friction limits are not negative, so a negative value has to
            // be stopped before the setter.
            if (m_kind != kJointFriction || !physics_checks::NotNegative("physics_joint_set_value", value)) return;
            static_cast<b2FrictionJoint*>(j)->SetMaxTorque(value);
            return;
        case 24:
            if (m_kind != kJointFriction || !physics_checks::NotNegative("physics_joint_set_value", value)) return;
            static_cast<b2FrictionJoint*>(j)->SetMaxForce(value);
            return;
        default:
            return;
    }
}

// Turns the stored frequency and damping ratio into the stiffness and damping that Box2D solves
// with. Two bodies of 2 kg have an effective mass of 1 kg, so 1 Hz at a ratio of 0.5 gives a
// linear stiffness of about 39.5 and a damping of about 6.28. The result depends on the bodies'
// masses and goes stale when they change; PhysicsJoint_UpdateSprings works it out again for a
// whole world.
void CPhysicsJoint::UpdateSpring() {
    float stiffness = 0.0f;
    float damping = 0.0f;
    switch (m_kind) {
        case kJointDistance: {
            auto* distance = static_cast<b2DistanceJoint*>(m_joint);
            float length = distance->GetLength();
            // With a frequency above 0 the joint is a spring: its limits are opened wide, so only
            // the stiffness draws it back to its length. Otherwise it is a rigid rod, with
            // stiffness and damping left at 0 and both limits on the length.
            if (m_frequency > 0.0f) {
                b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, m_joint->GetBodyA(),
                                  m_joint->GetBodyB());
                distance->SetMinLength(b2_linearSlop);
                distance->SetMaxLength(kOpenLength);
            } else {
                // Box2D clamps each limit against the other: open them, then
                // close both onto the length.
                distance->SetMinLength(b2_linearSlop);
                // Going from a length of 2 to 5, setting the minimum first would clamp it to the
                // old maximum of 2. With the minimum open, the maximum reaches 5 and the minimum
                // can then follow.
                distance->SetMaxLength(length);
                distance->SetMinLength(length);
            }
            distance->SetStiffness(stiffness);
            distance->SetDamping(damping);
            return;
        }
        case kJointWheel:
            // A frequency of 0 gives a stiffness of 0, which leaves the wheel without a spring
            // along its axis.
            b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, m_joint->GetBodyA(),
                              m_joint->GetBodyB());
            static_cast<b2WheelJoint*>(m_joint)->SetStiffness(stiffness);
            static_cast<b2WheelJoint*>(m_joint)->SetDamping(damping);
            return;
        case kJointWeld:
            // A weld's spring resists turning, so it comes from the bodies' rotational inertia and
            // not from their mass. At a frequency of 0 the stiffness is 0, which Box2D solves as a
            // rigid weld.
            b2AngularStiffness(stiffness, damping, m_frequency, m_dampingRatio, m_joint->GetBodyA(),
                               m_joint->GetBodyB());
            static_cast<b2WeldJoint*>(m_joint)->SetStiffness(stiffness);
            static_cast<b2WeldJoint*>(m_joint)->SetDamping(damping);
            return;
        default:
            return;
    }
}

// ---- Registry ----

CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef* def, int32_t kind) {
    // Box2D creates no joint while the world is stepping, so this must not run from a contact
    // callback. The definition is only read during the call, which lets the callers pass one from
    // their stack.
    b2Joint* joint = world->World()->CreateJoint(def);
    int32_t id = ++g_lastId;
    auto record = std::make_unique<CPhysicsJoint>(world, joint, id, kind);
    // Joint and record now point to each other. The record lives on the heap, so its address stays
    // the same when the owning pointer moves into the map.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record.get());
    CPhysicsJoint* raw = record.get();
    Registry()[id] = std::move(record);
    return raw;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id) {
    auto it = Registry().find(id);
    return it != Registry().end() ? it->second.get() : nullptr;
}

// Finds the record of a Box2D joint. The user data must be zero or point to a live record, because
// m_id is read through it before the registry confirms the match; Delete and Forget set it to zero
// when they drop a record.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) {
    if (joint == nullptr) return nullptr;
    auto* record = reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
    return record != nullptr && PhysicsJoint_Find(record->m_id) == record ? record : nullptr;
}

// Removes the record and the Box2D joint together, or returns false for an unknown id. The
// recursion for gears goes one level deep, since a gear is neither revolute nor prismatic and so
// looks for no gears of its own.
bool PhysicsJoint_Delete(int32_t id) {
    auto it = Registry().find(id);
    if (it == Registry().end()) return false;
    CPhysicsJoint* record = it->second.get();
    b2World* world = record->m_world->World();
    b2Joint* joint = record->m_joint;
    // A gear keeps pointers into the joints it gears; it goes first.
    if (record->m_kind == kJointRevolute || record->m_kind == kJointPrismatic) {
        std::vector<int32_t> gears;
        for (b2Joint* other = world->GetJointList(); other != nullptr; other = other->GetNext()) {
            if (other->GetType() != e_gearJoint) continue;
            auto* gear = static_cast<b2GearJoint*>(other);
            if (gear->GetJoint1() != joint && gear->GetJoint2() != joint) continue;
            CPhysicsJoint* gearRecord = PhysicsJoint_FindByJoint(other);
            if (gearRecord != nullptr) {
                // Only the id is noted here. Deleting the gear at once would unlink it from the
                // list that this loop is still walking.
                gears.push_back(gearRecord->m_id);
            } else {
                world->DestroyJoint(other);
                break;
            }
        }
        for (int32_t gear : gears)
            PhysicsJoint_Delete(gear);
    }
    it = Registry().find(id);
    // The record leaves the map and the user data is cleared before the joint is destroyed, so
    // neither the id nor the joint leads to it any more. The local owner frees the record on
    // return.
    std::unique_ptr<CPhysicsJoint> owned = std::move(it->second);
    Registry().erase(it);
    joint->GetUserData().pointer = 0;
    world->DestroyJoint(joint);
    return true;
}

// Drops the record but does not destroy the Box2D joint. The joint must not be null, since its
// user data is cleared whether or not a record was found.
void PhysicsJoint_Forget(b2Joint* joint) {
    CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint);
    if (record != nullptr) Registry().erase(record->m_id);
    joint->GetUserData().pointer = 0;
}

// Drops the records of one world without touching its joints; the world pointer is only compared,
// not followed. Taking the iterator that erase returns keeps the walk valid.
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world) {
    for (auto it = Registry().begin(); it != Registry().end();) {
        if (it->second->m_world == world)
            it = Registry().erase(it);
        else
            ++it;
    }
}

void PhysicsJoint_DeleteBodyJoints(b2Body* body) {
    // Deleting one joint may delete others (gears) of the same list, so the
    // walk starts over after each.
    for (;;) {
        CPhysicsJoint* found = nullptr;
        // Joints without a record are passed over. Each round deletes the one it found, so the
        // loop ends once the body has no recorded joint left.
        for (b2JointEdge* edge = body->GetJointList(); edge != nullptr && found == nullptr; edge = edge->next)
            found = PhysicsJoint_FindByJoint(edge->joint);
        if (found == nullptr) return;
        PhysicsJoint_Delete(found->m_id);
    }
}

void PhysicsJoint_UpdateSprings(CPhysicsWorld* world) {
    for (b2Joint* joint = world->World()->GetJointList(); joint != nullptr; joint = joint->GetNext()) {
        b2JointType type = joint->GetType();
        if (type != e_distanceJoint && type != e_wheelJoint && type != e_weldJoint) continue;
        CPhysicsJoint* record = reinterpret_cast<CPhysicsJoint*>(joint->GetUserData().pointer);
        // A rope shares Box2D's distance type but has no spring to recompute, and its limits must
        // stay as they were set.
        if (record != nullptr && record->m_kind != kJointRope) record->UpdateSpring();
    }
}

int32_t PhysicsJoint_Count() {
    return static_cast<int32_t>(Registry().size());
}

// ---- Creation ----

namespace {

// The checks every kind shares: two distinct bodies of this world, woken.
bool CheckBodies(const char* what, CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b) {
    // The null tests come first because the tests below them use both objects and their bodies.
    if (a == nullptr || b == nullptr || a->Body() == nullptr || b->Body() == nullptr)
        return physics_checks::Refuse(what, "An instance does not have an associated physics representation");
    if (a->World() != world || b->World() != world)
        return physics_checks::Refuse(what, "the two bodies must belong to the current room's physics world");
    // The bodies are compared, not the objects, because Box2D asserts that the two bodies of a
    // joint differ.
    if (a->Body() == b->Body())
        return physics_checks::Refuse(what, "a joint needs the bodies of two different instances");
    // Creating a joint does not wake its bodies in Box2D, so two sleeping ones would not react to
    // it. Waking comes last so that a call refused by these checks disturbs nothing.
    a->Body()->SetAwake(true);
    b->Body()->SetAwake(true);
    return true;
}

// Stops at the first value that is NaN or infinite, so one call reports at most one refusal.
bool Numbers(const char* what, std::initializer_list<float> values) {
    for (float v : values)
        if (!physics_checks::Finite(v)) return physics_checks::Refuse(what, "the values are not finite numbers");
    return true;
}

}  // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                           bool collide) {
    const char* what = "physics_joint_distance_create";
    // Numbers runs first, so bad coordinates are refused before CheckBodies can wake anything.
    if (!Numbers(what, {x1, y1, x2, y2}) || !CheckBodies(what, this, a, b)) return -1;
    b2DistanceJointDef def;
    // Initialize takes world points and sets the length from their distance: anchors 100 pixels
    // apart at a scale of 0.1 give 10 metres.
    def.Initialize(a->Body(), b->Body(), b2Vec2(x1 * m_scale, y1 * m_scale), b2Vec2(x2 * m_scale, y2 * m_scale));
    def.collideConnected = collide;
    CPhysicsJoint* joint = PhysicsJoint_Create(this, &def, kJointDistance);
    // No argument sets the spring here, so this applies the record's starting frequency and
    // damping ratio; fields 17 and 18 of SetValue can change them later.
    joint->UpdateSpring();
    return joint->m_id;
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
    const char* what = "physics_joint_rope_create";
    if (!Numbers(what, {x1, y1, x2, y2, maxLength}) || !CheckBodies(what, this, a, b)) return -1;
    // A rope is a distance joint that only stops the bodies moving apart.
    b2DistanceJointDef def;
    def.bodyA = a->Body();
    def.bodyB = b->Body();
    // The anchors are set by hand because Initialize would take the length from their present
    // distance, while a rope's length comes from maxLength. With no stiffness and the minimum at
    // b2_linearSlop, the joint does nothing while the anchors are nearer than the maximum.
    def.localAnchorA = a->Body()->GetLocalPoint(b2Vec2(x1 * m_scale, y1 * m_scale));
    def.localAnchorB = b->Body()->GetLocalPoint(b2Vec2(x2 * m_scale, y2 * m_scale));
    def.maxLength = maxLength * m_scale;
    def.minLength = b2_linearSlop;
    def.length = def.maxLength;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return PhysicsJoint_Create(this, &def, kJointRope)->m_id;
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool enableLimit, float maxMotorTorque, float motorSpeed,
                                           bool enableMotor, bool collide) {
    const char* what = "physics_joint_revolute_create";
    float lowerAngle = lower * kPi / 180.0f;
    float upperAngle = upper * kPi / 180.0f;
    // The converted values are checked, not the arguments, so a number that overflows in the
    // scaling or the change to radians is refused too.
    if (!Numbers(what, {x * m_scale, y * m_scale, lowerAngle, upperAngle, maxMotorTorque, motorSpeed}) ||
        !CheckBodies(what, this, a, b))
        return -1;
    b2RevoluteJointDef def;
    def.Initialize(a->Body(), b->Body(), b2Vec2(x * m_scale, y * m_scale));
    // Limits of 90 and -90 degrees are swapped and run from about -1.57 to 1.57 radians. The
    // finite check has to come before this, since NaN cannot be ordered.
    OrderLimits(&lowerAngle, &upperAngle);
    def.lowerAngle = lowerAngle;
    def.upperAngle = upperAngle;
    // The limits are stored even when this is false, so field 21 of SetValue can switch them on
    // later.
    def.enableLimit = enableLimit;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = enableMotor;
    def.collideConnected = collide;
    return PhysicsJoint_Create(this, &def, kJointRevolute)->m_id;
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool enableLimit,
                                            float maxMotorForce, float motorSpeed, bool enableMotor, bool collide) {
    const char* what = "physics_joint_prismatic_create";
    // The limits are distances along the axis, so they are scaled: -50 and 50 pixels at a scale of
    // 0.1 become -5 and 5 metres. The axis is a direction and stays as given.
    float lowerTranslation = lower * m_scale;
    float upperTranslation = upper * m_scale;
    if (!Numbers(what, {x * m_scale, y * m_scale, axisX, axisY, lowerTranslation, upperTranslation, maxMotorForce,
                        motorSpeed}) ||
        !CheckBodies(what, this, a, b))
        return -1;
    b2PrismaticJointDef def;
    def.Initialize(a->Body(), b->Body(), b2Vec2(x * m_scale, y * m_scale), b2Vec2(axisX, axisY));
    OrderLimits(&lowerTranslation, &upperTranslation);
    def.lowerTranslation = lowerTranslation;
    def.upperTranslation = upperTranslation;
    def.enableLimit = enableLimit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = enableMotor;
    def.collideConnected = collide;
    return PhysicsJoint_Create(this, &def, kJointPrismatic)->m_id;
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundAX, float groundAY,
                                         float groundBX, float groundBY, float localAX, float localAY, float localBX,
                                         float localBY, float ratio, bool collide) {
    const char* what = "physics_joint_pulley_create";
    if (!Numbers(what, {groundAX * m_scale, groundAY * m_scale, groundBX * m_scale, groundBY * m_scale, localAX,
                        localAY, localBX, localBY, ratio}))
        return -1;
    // Box2D asserts that the ratio is above b2_epsilon. The comma runs Refuse for its report and
    // then returns -1 whatever it gives back.
    if (!(ratio > b2_epsilon)) return physics_checks::Refuse(what, "the ratio must be above 0"), -1;
    if (!CheckBodies(what, this, a, b)) return -1;
    // The local anchors are points in each body's own frame and are used without the scale, unlike
    // the ground anchors. CheckBodies has to pass first, because the bodies are used here.
    b2Vec2 anchorA = a->Body()->GetWorldPoint(b2Vec2(localAX, localAY));
    b2Vec2 anchorB = b->Body()->GetWorldPoint(b2Vec2(localBX, localBY));
    // Moving a very large local point into world space can overflow, so the results are checked
    // once more.
    if (!Numbers(what, {anchorA.x, anchorA.y, anchorB.x, anchorB.y})) return -1;
    b2PulleyJointDef def;
    // Initialize measures both rope lengths, and the joint keeps lengthA + ratio * lengthB
    // constant. With lengths of 4 and 3 and a ratio of 2 the sum is 10, so when B's side grows to
    // 4, A's side shrinks to 2.
    def.Initialize(a->Body(), b->Body(), b2Vec2(groundAX * m_scale, groundAY * m_scale),
                   b2Vec2(groundBX * m_scale, groundBY * m_scale), anchorA, anchorB, ratio);
    def.collideConnected = collide;
    return PhysicsJoint_Create(this, &def, kJointPulley)->m_id;
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool enableMotor, float maxMotorTorque, float motorSpeed,
                                        float frequency, float dampingRatio, bool collide) {
    const char* what = "physics_joint_wheel_create";
    if (!Numbers(what, {x * m_scale, y * m_scale, axisX, axisY, maxMotorTorque, motorSpeed, frequency, dampingRatio}) ||
        !CheckBodies(what, this, a, b))
        return -1;
    b2WheelJointDef def;
    def.Initialize(a->Body(), b->Body(), b2Vec2(x * m_scale, y * m_scale), b2Vec2(axisX, axisY));
    def.enableMotor = enableMotor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    CPhysicsJoint* joint = PhysicsJoint_Create(this, &def, kJointWheel);
    // The definition carries no spring values. Both settings must be in the record before
    // UpdateSpring turns them into stiffness and damping.
    joint->m_frequency = frequency;
    joint->m_dampingRatio = dampingRatio;
    joint->UpdateSpring();
    return joint->m_id;
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                       CPhysicsJoint* joint2, float ratio) {
    const char* what = "physics_joint_gear_create";
    if (joint1 == nullptr || joint2 == nullptr) return -1;
    auto gearable = [](const CPhysicsJoint* j) { return j->m_kind == kJointRevolute || j->m_kind == kJointPrismatic; };
    // Box2D can gear only revolute and prismatic joints and asserts this. A null joint or one of
    // another kind gives -1 without a report, while the tests below do report.
    if (!gearable(joint1) || !gearable(joint2)) return -1;
    if (!Numbers(what, {ratio})) return -1;
    if (joint1->m_world != this || joint2->m_world != this)
        return physics_checks::Refuse(what, "the joints must belong to the current room's physics world"), -1;
    // The gear solves the second bodies of both joints together with their
    // first bodies, which Box2D only finds in the same island when the
    // second bodies are dynamic.
    if (joint1->m_joint->GetBodyB()->GetType() != b2_dynamicBody ||
        joint2->m_joint->GetBodyB()->GetType() != b2_dynamicBody)
        return physics_checks::Refuse(what, "the second body of each joint must be dynamic"), -1;
    if (!CheckBodies(what, this, a, b)) return -1;
    b2GearJointDef def;
    def.bodyA = a->Body();
    def.bodyB = b->Body();
    // The gear keeps these two pointers for its whole life, so PhysicsJoint_Delete removes it
    // before either joint. It holds coordinate1 + ratio * coordinate2 constant: with two revolute
    // joints and a ratio of 2, turning the second by 1 radian turns the first by -2.
    def.joint1 = joint1->m_joint;
    def.joint2 = joint2->m_joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return PhysicsJoint_Create(this, &def, kJointGear)->m_id;
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide) {
    const char* what = "physics_joint_weld_create";
    // Changes degrees to radians and turns the sign: 90 becomes about -1.5708.
    float reference = -referenceAngle * kPi / 180.0f;
    if (!Numbers(what, {x * m_scale, y * m_scale, reference, frequency, dampingRatio}) ||
        !CheckBodies(what, this, a, b))
        return -1;
    b2WeldJointDef def;
    def.Initialize(a->Body(), b->Body(), b2Vec2(x * m_scale, y * m_scale));
    // Replaces the angle that Initialize took from the bodies' present rotation, so the weld draws
    // them to the given angle even if they stand differently now.
    def.referenceAngle = reference;
    def.collideConnected = collide;
    CPhysicsJoint* joint = PhysicsJoint_Create(this, &def, kJointWeld);
    joint->m_frequency = frequency;
    joint->m_dampingRatio = dampingRatio;
    joint->UpdateSpring();
    return joint->m_id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide) {
    const char* what = "physics_joint_friction_create";
    // maxForce bounds the resistance to sliding and maxTorque the resistance to turning. A limit
    // of 0 is accepted and leaves that motion free.
    if (!Numbers(what, {x * m_scale, y * m_scale}) || !physics_checks::NotNegative(what, maxForce) ||
        !physics_checks::NotNegative(what, maxTorque) || !CheckBodies(what, this, a, b))
        return -1;
    b2FrictionJointDef def;
    def.Initialize(a->Body(), b->Body(), b2Vec2(x * m_scale, y * m_scale));
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return PhysicsJoint_Create(this, &def, kJointFriction)->m_id;
}

// The registry is shared between worlds, so the id is not checked against this one; the joint is
// destroyed in the world its record names.
bool CPhysicsWorld::DeleteJoint(int32_t id) {
    return PhysicsJoint_Delete(id);
}
