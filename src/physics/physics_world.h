// A room's physics world: a Box2D world, the contact stack that turns its
// contacts into collision events, and the collision categories handed out to
// objects.
#pragma once

#include <box2d/b2_collision.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "physics/physics_debug.h"
#include "physics/physics_fixture.h"

class CInstance;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsWorld;
class CRoom;
struct PhysicsFixtureData;

// One fixture pair's contacts between two dispatches.
struct PhysicsContactRecord {
    int32_t manifoldCount;
    b2Fixture* fixtureA;
    b2Fixture* fixtureB;
    b2Manifold manifolds[8];
    // Per manifold: world normal, then the two world points (metres).
    b2Vec2 summaries[8][3];

    void AddManifold(const b2Manifold& manifold, const b2WorldManifold& world);
    // Point k of the record counted across its manifolds in order: the
    // manifold and the point within it; false when there is none.
    bool FindPoint(int32_t k, int32_t* manifold, int32_t* point) const;
};

class PhysicsContactStack {
public:
    PhysicsContactStack();
    void Push(b2Contact* contact);
    // The last record, taken off the stack; null when empty. It stays
    // readable until the next push.
    PhysicsContactRecord* Pop();
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    PhysicsContactRecord* At(int32_t i) { return &m_records[i]; }
    // Clears the fixture from the records and from the one last popped.
    void ClearFixture(b2Fixture* fixture);

private:
    struct PairHash {
        size_t operator()(const std::pair<b2Fixture*, b2Fixture*>& p) const {
            return std::hash<b2Fixture*>()(p.first) * 31u ^ std::hash<b2Fixture*>()(p.second);
        }
    };
    using PairKey = std::pair<b2Fixture*, b2Fixture*>;
    static PairKey Key(b2Fixture* a, b2Fixture* b) { return a < b ? PairKey(a, b) : PairKey(b, a); }

    std::unique_ptr<PhysicsContactRecord[]> m_records;
    int32_t m_count = 0;
    int32_t m_capacity = 10;
    // The record of each fixture pair on the stack, so that a step with many
    // contacts does not search the whole stack for each of them.
    std::unordered_map<PairKey, int32_t, PairHash> m_index;
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_world;
};

// Decides pairs from the 32-bit filter records.
class CPhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

// Fixtures that Box2D destroys with their body leave the contact stack, and
// joints it destroys leave the joint registry.
class CPhysicsDestructionListener : public b2DestructionListener {
public:
    explicit CPhysicsDestructionListener(CPhysicsWorld* world) : m_world(world) {}
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;

private:
    CPhysicsWorld* m_world;
};

struct PhysicsCategorySlot {
    int32_t objectIndex = -1;
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

// Bounds that keep one game step finite. No ordinary update speed comes near
// the sub-step bound (10,000 steps a game step is an update speed of 300,000
// at room speed 30); past it the rest of the game step's time is dropped.
constexpr int32_t kPhysicsMaxSubSteps = 10000;
constexpr int32_t kPhysicsMaxIterations = 1000;

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // A world with another's settings and gravity and no bodies.
    static CPhysicsWorld* Clone(const CPhysicsWorld* other);

    void SetGravity(float gx, float gy);
    void Step(int32_t roomSpeed, bool anyPath, CRoom* room);

    void PushContact(b2Contact* contact);
    void DispatchCollisionEvents();
    void ClearContactFixture(b2Fixture* fixture);
    int32_t GetContactPointCount(CInstance* instance);
    bool GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y);
    bool GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y);

    int32_t CreateObjectBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    int32_t AssignCollisionCategory(int32_t objectIndex);
    int32_t FindCategoryOwner(int32_t objectIndex, int32_t partnerCount);
    int32_t AssignCategorySlot(int32_t objectIndex);
    void RefreshCollisionFilters();
    // Deletes the body's joints through the registry, then the body.
    void DestroyBody(CPhysicsObject* object);

    // Joints between two bodies of this world; values in the builtins' units
    // (pixels and degrees). The id, or -1 when the values are refused (the
    // reason reported) or, for a gear, when a joint is neither revolute nor
    // prismatic.
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool enableLimit, float maxMotorTorque, float motorSpeed, bool enableMotor,
                                bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool enableLimit, float maxMotorForce, float motorSpeed,
                                 bool enableMotor, bool collide);
    // The local anchors are body coordinates in metres.
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundAX, float groundAY, float groundBX,
                              float groundBY, float localAX, float localAY, float localBX, float localBY, float ratio,
                              bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool enableMotor, float maxMotorTorque, float motorSpeed, float frequency,
                             float dampingRatio, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                            float ratio);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce, float maxTorque,
                                bool collide);
    bool DeleteJoint(int32_t id);

    // Box2D's walk of the whole world with the script's debug flags.
    void DrawDebug(int32_t flags);
    CPhysicsDebugRender* DebugRender() { return m_debugRender.get(); }

    // Takes a new scale and update speed (a second physics_world_create).
    void Rescale(float scale, int32_t updateSpeed);
    void SetUpdateSpeed(int32_t speed) { m_updateSpeed = speed; }
    // Clamped to 0..kPhysicsMaxIterations.
    void SetIterations(int32_t iterations);
    void SetPaused(bool paused) { m_paused = paused; }

    b2World* World() { return m_world.get(); }
    float Scale() const { return m_scale; }
    int32_t UpdateSpeed() const { return m_updateSpeed; }
    int32_t Iterations() const { return m_iterations; }
    bool Paused() const { return m_paused; }
    const PhysicsCategorySlot& Slot(int32_t i) const { return m_slots[i]; }
    PhysicsContactStack& Contacts() { return m_contacts; }
    PhysicsContactRecord* CurrentContact() { return m_current; }

    // Bodies made in this world, so that the world's end can take them from
    // their instances.
    void Adopt(CPhysicsObject* object);
    void Forget(CPhysicsObject* object);

private:
    void Init();
    void MovePathInstances(CRoom* room);
    void StorePreviousPositions();
    void WriteBackInstances();

    PhysicsContactStack m_contacts;
    PhysicsContactRecord* m_current = nullptr;
    CInstance* m_currentA = nullptr;
    CInstance* m_currentB = nullptr;
    std::unique_ptr<b2World> m_world;
    std::unique_ptr<CRunnerContactListener> m_listener;
    CPhysicsContactFilter m_filter;
    std::unique_ptr<CPhysicsDestructionListener> m_destruction;
    std::unique_ptr<CPhysicsDebugRender> m_debugRender;
    int32_t m_updateSpeed;
    int32_t m_iterations = 10;
    float m_scale;
    bool m_paused = false;
    PhysicsCategorySlot m_slots[32];
    std::vector<CPhysicsObject*> m_objects;
};

// The filter record and chain twin behind every Box2D fixture of a body; a
// Box2D fixture's user data points at it.
struct PhysicsFixtureData {
    b2Fixture* fixture = nullptr;
    // The reversed chain that makes a chain two-sided.
    b2Fixture* back = nullptr;
    PhysicsFilter filter;
};

PhysicsFixtureData* Physics_FixtureData(b2Fixture* fixture);
CInstance* Physics_BodyInstance(b2Body* body);
