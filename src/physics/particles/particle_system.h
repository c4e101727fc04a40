// The particles of one physics world. Box2D has none, so they live here as
// arrays beside the b2World and are stepped after each of its steps with the
// same time step. Lengths are metres.
//
// Indices run from 0 to Count() - 1 and each group's particles are
// contiguous. A destroyed particle is only marked (the zombie flag) and
// leaves at the end of the next step, later indices moving down; counts
// include it until then.
#pragma once

#include <box2d/b2_math.h>
#include <box2d/b2_shape.h>

#include <cstdint>
#include <memory>
#include <vector>

class b2Body;
class b2Fixture;
class b2World;

// Particle flag bits, as scripts pass them.
enum : uint32_t {
    kParticleWater = 0,
    kParticleZombie = 1u << 1,
    kParticleWall = 1u << 2,
    kParticleSpring = 1u << 3,
    kParticleElastic = 1u << 4,
    kParticleViscous = 1u << 5,
    kParticlePowder = 1u << 6,
    kParticleTensile = 1u << 7,
    kParticleColourMixing = 1u << 8,
    kParticleDestructionListener = 1u << 9,
    kParticleBarrier = 1u << 10,
    kParticleStaticPressure = 1u << 11,
};

// Group flag bits.
enum : uint32_t {
    kParticleGroupSolid = 1u << 0,
    kParticleGroupRigid = 1u << 1,
};

// Strengths of the behaviours, as fractions of what would undo a particle's
// whole error (or the pressure that would stop it) in one step.
constexpr float kParticleSpringStrength = 0.25f;
constexpr float kParticleElasticStrength = 0.25f;
constexpr float kParticleSurfaceTensionPressure = 0.2f;
constexpr float kParticleSurfaceTensionNormal = 0.2f;
constexpr float kParticleEjectionStrength = 0.5f;
constexpr float kParticleStaticPressureStrength = 0.2f;
constexpr float kParticleStaticPressureRelaxation = 0.2f;
constexpr int32_t kParticleStaticPressureIterations = 8;
// Touching colour-mixing particles move this fraction of their difference
// towards each other each step (each by half of it: they meet).
constexpr float kParticleColourMixingStrength = 0.5f;
// A barrier stops particles that would cross it within this many steps.
constexpr float kParticleBarrierCollisionTime = 2.5f;

// Past this many particles creation fails even without a maximum count, so
// that a group shape far larger than its particles cannot take all memory.
constexpr int32_t kParticleHardLimit = 1 << 22;

struct ParticleColour {
    uint8_t r, g, b, a;
};

struct ParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    ParticleColour colour{0, 0, 0, 0};
    int32_t userData = 0;
};

struct ParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    ParticleColour colour{0, 0, 0, 0};
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

class CParticleGroup {
public:
    int32_t First() const { return m_first; }
    int32_t Count() const { return m_last - m_first; }
    uint32_t GroupFlags() const { return m_groupFlags; }
    void SetGroupFlags(uint32_t flags) {
        if ((flags & ~m_groupFlags & kParticleGroupSolid) != 0) m_depthStale = true;
        m_groupFlags = flags;
    }
    const b2Transform& Transform() const { return m_transform; }
    float Strength() const { return m_strength; }
    int32_t UserData() const { return m_userData; }

private:
    friend class CPhysicsParticleSystem;
    int32_t m_first = 0;
    int32_t m_last = 0;
    uint32_t m_groupFlags = 0;
    // A solid group measures each particle's depth below its surface again
    // before the next step (it was made, joined, made solid or lost particles).
    bool m_depthStale = true;
    float m_strength = 1.0f;
    bool m_destroyAutomatically = true;
    int32_t m_userData = 0;
    b2Transform m_transform;
};

// Mass properties and motion of a group, from its particles.
struct ParticleGroupStats {
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

class CPhysicsParticleSystem {
public:
    explicit CPhysicsParticleSystem(b2World* world);
    ~CPhysicsParticleSystem();
    CPhysicsParticleSystem(const CPhysicsParticleSystem&) = delete;
    CPhysicsParticleSystem& operator=(const CPhysicsParticleSystem&) = delete;

    // The new particle's index; -1 when the maximum count is reached.
    int32_t CreateParticle(const ParticleDef& def);
    // Marks the particle; it leaves at the end of the next step.
    void DestroyParticle(int32_t index);
    // Marks every particle inside the shape; the number marked.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);

    // Particles on the shape's grid; null when the shape holds no grid point
    // or the maximum count leaves no room for any.
    CParticleGroup* CreateParticleGroup(const ParticleGroupDef& def, const b2Shape& shape);
    // Moves b's particles behind a's, gives them to a and destroys b.
    void JoinParticleGroups(CParticleGroup* a, CParticleGroup* b);
    // Marks the group's particles; the group goes when they have gone.
    void DestroyParticlesInGroup(CParticleGroup* group);
    ParticleGroupStats GroupStats(const CParticleGroup* group) const;
    // Told before a group is destroyed, so that whoever holds it lets go.
    void SetGroupDestroyedCallback(void (*callback)(void* context, CParticleGroup* group), void* context) {
        m_groupDestroyed = callback;
        m_groupDestroyedContext = context;
    }
    const std::vector<CParticleGroup*>& Groups() const { return m_groups; }
    // Fixtures the particles should not meet: those that only repeat another
    // one's shape (a two-sided chain's reversed twin) would count twice.
    void SetFixtureFilter(bool (*skip)(b2Fixture* fixture)) { m_skipFixture = skip; }

    // One step of dt seconds with the world's gravity.
    void Step(float dt);

    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }
    uint32_t* Flags() { return m_flags.data(); }
    const uint32_t* Flags() const { return m_flags.data(); }
    b2Vec2* Positions() { return m_positions.data(); }
    const b2Vec2* Positions() const { return m_positions.data(); }
    b2Vec2* Velocities() { return m_velocities.data(); }
    const b2Vec2* Velocities() const { return m_velocities.data(); }
    const ParticleColour* Colours() const { return m_colours.data(); }
    ParticleColour* Colours() { return m_colours.data(); }
    const int32_t* UserData() const { return m_userData.data(); }
    // Null for a particle of no group.
    CParticleGroup* GroupOf(int32_t index) const { return m_groupOf[static_cast<size_t>(index)]; }

    int32_t MaxCount() const { return m_maxCount; }
    // 0 means no limit; a negative count counts as 0.
    void SetMaxCount(int32_t count) { m_maxCount = count > 0 ? count : 0; }
    float Radius() const { return m_radius; }
    void SetRadius(float radius);
    float Density() const { return m_density; }
    void SetDensity(float density);
    float Damping() const { return m_damping; }
    void SetDamping(float damping) { m_damping = damping; }
    float GravityScale() const { return m_gravityScale; }
    void SetGravityScale(float scale) { m_gravityScale = scale; }
    // density x (0.75 x diameter)^2.
    float ParticleMass() const;

    // The connections that keep shapes: pairs of touching particles of a
    // group with the spring or barrier flag, at their distance when the group
    // was made (or joined), and triangles of neighbours with the elastic flag,
    // at their shape then. Zombies take theirs with them.
    struct Pair {
        int32_t a, b;
        uint32_t flags;
        float strength;
        float distance;
    };
    struct Triad {
        int32_t a, b, c;
        uint32_t flags;
        float strength;
        // The corners about their centre.
        b2Vec2 pa, pb, pc;
    };
    const std::vector<Pair>& Pairs() const { return m_pairs; }
    const std::vector<Triad>& Triads() const { return m_triads; }
    // Distance below the group's surface of a particle of a solid group,
    // metres; 0 for other particles.
    float Depth(int32_t index) const;

private:
    // A particle sorted by its cell (rows, then columns), with what the
    // contact search needs of it at the start of the step beside it.
    struct Proxy {
        uint64_t key;
        int32_t index;
        uint32_t flags;
        b2Vec2 position;
        // Its group when that is rigid: such a group has no inner contacts.
        const CParticleGroup* rigid;
    };
    struct Contact {
        int32_t a, b;
        float weight;
        b2Vec2 normal;  // from a to b
    };
    struct BodyContact {
        int32_t index;
        b2Body* body;
        float weight;
        b2Vec2 normal;  // from the fixture to the particle
        b2Vec2 point;
    };
    // A particle of a rigid group whose motion meets a fixture this step.
    struct RigidContact {
        b2Vec2 r, normal, point;
        float allowed, accumulated;
        b2Body* body;
    };

    bool Full() const { return (m_maxCount > 0 && Count() >= m_maxCount) || Count() >= kParticleHardLimit; }
    int32_t Append(const ParticleDef& def, CParticleGroup* group);
    float Diameter() const { return 2.0f * m_radius; }
    void FindContacts();
    // The first proxy whose cell is the key's or comes after it.
    std::vector<Proxy>::const_iterator FirstProxy(uint64_t key) const;
    void FindBodyContacts();
    void ComputeWeights();
    // Pairs and triads among particles first .. last - 1; with a threshold
    // inside the range, only those that join particles from both sides of it.
    void Connect(int32_t first, int32_t last, int32_t threshold);
    void ConnectTriads(int32_t first, int32_t last, int32_t threshold);
    void ComputeDepth();
    // Calls visit(index) for the particles whose cells meet the box; the
    // cells are those found at the start of the step.
    template <typename Visit>
    void ForEachInBox(const b2AABB& box, Visit&& visit) const;
    // Calls visit(a, b, distance) once for each two particles of the range
    // closer than a diameter.
    template <typename Visit>
    void ForEachCloseInRange(int32_t first, int32_t last, Visit&& visit) const;
    void SolveGravity(float dt);
    void SolveTensile(float dt);
    void SolveSolid(float dt);
    void SolveColourMixing();
    void SolveStaticPressure(float dt);
    void SolveElastic(float dt);
    void SolveSpring(float dt);
    void SolveBarrier(float dt);
    void SolvePressure(float dt);
    void SolveDamping(float dt);
    void SolveViscous();
    void SolvePowder(float dt);
    void SolveRigid(float dt);
    void SolveWall();
    void LimitVelocity(float dt);
    // The box around every particle motion a ray cast can follow this step.
    b2AABB MotionBounds(float dt) const;
    void SolveCollision(float dt);
    void RemoveZombies();
    // Reorders every array by the new order (old indices, new order), and
    // renumbers the pairs and triads.
    void Permute(const std::vector<int32_t>& order);
    void DestroyGroup(CParticleGroup* group);

    b2World* m_world;
    int32_t m_maxCount = 0;
    float m_radius = 0.5f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_positions;
    std::vector<b2Vec2> m_velocities;
    std::vector<ParticleColour> m_colours;
    std::vector<int32_t> m_userData;
    std::vector<CParticleGroup*> m_groupOf;
    std::vector<CParticleGroup*> m_groups;
    // Kept from step to step: the static pressure's iteration starts where
    // the last step's ended, and depths last until a group changes.
    std::vector<float> m_staticPressures;
    std::vector<float> m_depths;
    std::vector<Pair> m_pairs;
    std::vector<Triad> m_triads;
    // The flags of every particle and group or'ed, at the start of the step.
    uint32_t m_allFlags = 0;
    uint32_t m_allGroupFlags = 0;

    // Scratch kept between steps so that stepping does not allocate.
    std::vector<Contact> m_contacts;
    std::vector<BodyContact> m_bodyContacts;
    std::vector<float> m_weights;
    std::vector<float> m_pressures;
    std::vector<Proxy> m_proxies;
    std::vector<b2Fixture*> m_fixtures;
    std::vector<RigidContact> m_rigidContacts;
    std::vector<float> m_accumulation;
    std::vector<b2Vec2> m_normals;
    // A barrier's change of a particle's velocity lasts for its move only.
    struct BarrierHold {
        int32_t index;
        b2Vec2 change;
    };
    std::vector<BarrierHold> m_barrierHolds;

    bool (*m_skipFixture)(b2Fixture*) = nullptr;
    void (*m_groupDestroyed)(void*, CParticleGroup*) = nullptr;
    void* m_groupDestroyedContext = nullptr;
};
