// Joints between the bodies of two instances, kept in a registry by id. The
// registry record holds what Box2D 2.4 no longer keeps itself: the joint kind
// as scripts know it (a rope is a Box2D distance joint) and the frequency and
// damping ratio that become stiffness and damping before every world step.
#pragma once

#include <box2d/b2_joint.h>

#include <cstdint>

class CPhysicsWorld;
class CPhysicsObject;

// The kind numbers scripts see.
enum PhysicsJointKind : int32_t {
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

// The number of value fields (0 to 24).
constexpr int32_t kPhysicsJointFieldCount = 25;

class CPhysicsJoint {
public:
    CPhysicsJoint(CPhysicsWorld* world, b2Joint* joint, int32_t id, int32_t kind);

    // Revolute, prismatic and wheel joints: both bodies woken, the motor
    // switched. Other kinds are left alone.
    void EnableMotor(bool enable);
    // Field 0 to 24; lengths divided by scale, reaction force and torques at
    // invDt. A field that does not apply to the kind gives 0.
    float GetValue(int32_t field, float scale, float invDt) const;
    // A value that is not finite is reported and changes nothing.
    void SetValue(int32_t field, float value);
    // Turns the stored frequency and damping ratio into Box2D's stiffness and
    // damping with the bodies' current masses; a distance joint of frequency
    // 0 is rigid at its length.
    void UpdateSpring();

    CPhysicsWorld* m_world;
    b2Joint* m_joint;
    int32_t m_id;
    int32_t m_kind;
    float m_frequency = 0.0f;
    float m_dampingRatio = 0.0f;
};

// Makes the joint in the world and enters a record with the next id. The
// definition must already have passed the checks of the creation routines.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef* def, int32_t kind);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
// Deletes the joint in the world that made it, gear joints built on it
// first; false when the id is not in the registry.
bool PhysicsJoint_Delete(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// Box2D destroyed the joint itself: only the record goes.
void PhysicsJoint_Forget(b2Joint* joint);
// The world is going away with its joints: their records go.
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);
// Deletes every joint attached to the body through the registry.
void PhysicsJoint_DeleteBodyJoints(b2Body* body);
// Spring settings of every joint of the world, before a step.
void PhysicsJoint_UpdateSprings(CPhysicsWorld* world);
int32_t PhysicsJoint_Count();
