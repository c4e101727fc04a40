/*
 * Simulates fluid and soft matter as small round particles inside a Box2D world; its fixtures stop
 * them, and they push back on dynamic bodies with impulses. Particle data lies in parallel arrays
 * sharing one index, and a group holds a contiguous half-open range of those indices, so whatever
 * reorders or removes particles must keep arrays, ranges, pairs and triads in step. Step drives
 * the work: contacts and weights come first, the solver passes then adjust velocities, and a
 * single loop near the end moves the positions. Destroying a particle merely sets a zombie flag,
 * and RemoveZombies compacts the arrays when the step is over. The sorted cell list made by
 * FindContacts also serves the body contacts and the barrier search of the same step.
 */
#include "physics/particles/particle_system.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// Spacing of particles in a group, in diameters; it also fixes a particle's
// mass (the area of one grid cell).
constexpr float kParticleStride = 0.75f;
// Neighbour weights at which pressure starts and stops growing.
constexpr float kMinParticleWeight = 1.0f;
constexpr float kMaxParticleWeight = 5.0f;
// Together with the two weights above, this bounds the pressure from crowding: 0.05 * (5 - 1) =
// 0.2 of density times the square of diameter / dt, however many neighbours press in.
constexpr float kPressureStrength = 0.05f;
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
// The most a pressure may reach, and the largest velocity change of surface
// tension, as fractions of what stops a particle in one step.
constexpr float kMaxParticlePressure = 0.25f;
constexpr float kMaxParticleForce = 0.5f;
// Particles farther out than this take no part in the triad search, whose
// grid would not reach them.
constexpr float kTriadGridReach = 1.0e9f;
// Contact iterations of a rigid group against the world's fixtures.
constexpr int32_t kRigidIterations = 8;

// Added to a signed cell number before it goes into an unsigned key, so that negative cells sort
// in front of positive ones: cell -1 is stored as 2^30 - 1 and cell 0 as 2^30.
constexpr int64_t kCellBias = int64_t{1} << 30;

// Rounds down instead of towards zero, so the cells on both sides of the origin are equally wide:
// 0.2 of a cell gives 0 and -0.2 gives -1.
int64_t CellOf(float v, float inverseCell) {
    float c = std::floor(v * inverseCell);
    // NaN would pass through the clamp, and casting it to an integer is undefined. Such a particle
    // is filed under cell 0, where the distance tests reject it because a comparison with NaN is
    // false.
    if (std::isnan(c)) return 0;
    // Far-away particles share the outermost cells rather than overflow.
    c = std::clamp(c, -static_cast<float>(kCellBias - 2), static_cast<float>(kCellBias - 2));
    return static_cast<int64_t>(c);
}

// The row takes the high 32 bits and the column the low ones. Sorted keys therefore run row by
// row, and neighbouring cells of one row form one unbroken key range, which the searches here walk
// from a first key to a last one.
uint64_t CellKey(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(cy + kCellBias) << 32) | static_cast<uint64_t>(cx + kCellBias);
}

float Cross(const b2Vec2& a, const b2Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

// Velocity that a spin w gives to a point at offset r. With w = 2 and r = (1, 0) the result is (0,
// 2), so a positive spin turns counterclockwise.
b2Vec2 Cross(float w, const b2Vec2& r) {
    return b2Vec2(-w * r.y, w * r.x);
}

// The fixtures whose boxes meet a box, sensors left out.
class FixtureGather : public b2QueryCallback {
public:
    // The list is borrowed and appended to, not cleared, so a caller empties it first. A null skip
    // function means that sensors are the sole fixtures left out.
    FixtureGather(std::vector<b2Fixture*>* out, bool (*skip)(b2Fixture*)) : m_out(out), m_skip(skip) {}
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor() && (m_skip == nullptr || !m_skip(fixture))) m_out->push_back(fixture);
        // True asks Box2D to go on with the query; false would end it at the first fixture.
        return true;
    }

private:
    std::vector<b2Fixture*>* m_out;
    bool (*m_skip)(b2Fixture*);
};

}  // namespace

// The world is borrowed: the destructor deletes the groups and leaves the world alone.
CPhysicsParticleSystem::CPhysicsParticleSystem(b2World* world) : m_world(world) {}

CPhysicsParticleSystem::~CPhysicsParticleSystem() {
    // Groups are owned here. They are deleted directly, without the m_groupDestroyed callback that
    // DestroyGroup calls.
    for (CParticleGroup* group : m_groups)
        delete group;
}

// Computed from the current radius and density at each call, so a change of either also changes
// the mass of particles that exist already. With a diameter of 1 and a density of 1 the mass is
// 0.75 * 0.75 = 0.5625.
float CPhysicsParticleSystem::ParticleMass() const {
    float stride = kParticleStride * Diameter();
    return m_density * stride * stride;
}

// Just the stored value changes. Positions, the rest distances of pairs and the rest shapes of
// triads made under the old radius stay as they are.
void CPhysicsParticleSystem::SetRadius(float radius) {
    m_radius = radius;
}

void CPhysicsParticleSystem::SetDensity(float density) {
    m_density = density;
}

// Every per-particle array grows by one entry here, which keeps a single index good for all of
// them. The answer is the new index, or -1 when the system is full. The bounds of the group are
// not touched; CreateParticleGroup sets them around its calls.
int32_t CPhysicsParticleSystem::Append(const ParticleDef& def, CParticleGroup* group) {
    if (Full()) return -1;
    m_flags.push_back(def.flags);
    m_positions.push_back(def.position);
    m_velocities.push_back(def.velocity);
    m_colours.push_back(def.colour);
    m_userData.push_back(def.userData);
    m_groupOf.push_back(group);
    m_staticPressures.push_back(0.0f);
    m_depths.push_back(0.0f);
    return Count() - 1;
}

// The particle belongs to no group and is not passed to Connect, so this call makes no pairs or
// triads even when its flags ask for springs or elasticity.
int32_t CPhysicsParticleSystem::CreateParticle(const ParticleDef& def) {
    return Append(def, nullptr);
}

// Marks the particle and leaves the arrays alone, so indices stay good until RemoveZombies runs.
// An index out of range is ignored.
void CPhysicsParticleSystem::DestroyParticle(int32_t index) {
    if (index < 0 || index >= Count()) return;
    m_flags[static_cast<size_t>(index)] |= kParticleZombie;
}

// Tests the particle's centre, not its disc, and counts the particles newly marked. A second call
// with the same shape before the next step therefore answers 0.
int32_t CPhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
    int32_t marked = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) != 0) continue;
        if (shape.TestPoint(xf, m_positions[static_cast<size_t>(i)])) {
            m_flags[static_cast<size_t>(i)] |= kParticleZombie;
            ++marked;
        }
    }
    return marked;
}

// Lays a square grid over the shape in its own coordinates, keeps the points inside it and carries
// them into the world by the group's transform. If the system fills up on the way, the group
// simply holds fewer particles, perhaps none; a group is returned in each case and stays owned by
// the system.
CParticleGroup* CPhysicsParticleSystem::CreateParticleGroup(const ParticleGroupDef& def, const b2Shape& shape) {
    auto* group = new CParticleGroup();
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_userData = def.userData;
    group->m_transform.Set(def.position, def.angle);
    // Taken before anything is appended. New particles go to the end of the arrays, so the range
    // up to the count read afterwards is exactly this group's.
    group->m_first = Count();

    b2Transform identity;
    identity.SetIdentity();
    float stride = kParticleStride * Diameter();
    int32_t children = shape.GetChildCount();
    if (stride > 0.0f && std::isfinite(stride)) {
        for (int32_t child = 0; child < children; ++child) {
            b2AABB box;
            shape.ComputeAABB(&box, identity, child);
            // Rounded outwards, so that no grid point inside the box is missed; TestPoint then
            // decides. A box from -1 to 1 with a stride of 0.75 gives steps -2 to 2, of which
            // -0.75, 0 and 0.75 lie inside.
            double y0 = std::floor(static_cast<double>(box.lowerBound.y) / stride);
            double y1 = std::ceil(static_cast<double>(box.upperBound.y) / stride);
            double x0 = std::floor(static_cast<double>(box.lowerBound.x) / stride);
            double x1 = std::ceil(static_cast<double>(box.upperBound.x) / stride);
            // A grid of more points than particles may ever exist (a sliver
            // of a polygon across kilometres) would never end; it makes nothing.
            if (!((y1 - y0 + 1.0) * (x1 - x0 + 1.0) <= 4.0 * kParticleHardLimit)) continue;
            for (int64_t iy = static_cast<int64_t>(y0); iy <= static_cast<int64_t>(y1) && !Full(); ++iy) {
                for (int64_t ix = static_cast<int64_t>(x0); ix <= static_cast<int64_t>(x1); ++ix) {
                    b2Vec2 local(static_cast<float>(ix) * stride, static_cast<float>(iy) * stride);
                    if (!shape.TestPoint(identity, local)) continue;
                    ParticleDef particle;
                    particle.flags = def.flags;
                    particle.position = b2Mul(group->m_transform, local);
                    // The spin turns about the group's origin, def.position, and not about the
                    // centre of the particles, which differs when the shape is not centred on its
                    // origin.
                    particle.velocity =
                        def.linearVelocity + Cross(def.angularVelocity, particle.position - def.position);
                    particle.colour = def.colour;
                    particle.userData = def.userData;
                    // A full system ends this row, and the Full() test of the outer loop then ends
                    // the remaining rows.
                    if (Append(particle, group) < 0) break;
                }
            }
        }
    }
    group->m_last = Count();
    m_groups.push_back(group);
    // A threshold equal to the first index tells AcrossSeam that this is a new group, whose
    // particles may all connect with each other.
    Connect(group->m_first, group->m_last, group->m_first);
    return group;
}

// order[i] names the old index of the particle that ends up in slot i, and must list each particle
// exactly once. Pairs and triads need the inverse, built in moved: order {0, 3, 1, 2} puts
// particle 3 into slot 1, so moved[3] is 1. Group bounds are left to the caller, and contacts and
// proxies are rebuilt by the next step.
void CPhysicsParticleSystem::Permute(const std::vector<int32_t>& order) {
    auto apply = [&order](auto& values) {
        auto copy = values;
        for (size_t i = 0; i < order.size(); ++i)
            values[i] = copy[static_cast<size_t>(order[i])];
    };
    // A new per-particle array has to be added to this list, to Append, and to both the copying
    // and the resizing in RemoveZombies; otherwise its entries drift to other particles.
    apply(m_flags);
    apply(m_positions);
    apply(m_velocities);
    apply(m_colours);
    apply(m_userData);
    apply(m_groupOf);
    apply(m_staticPressures);
    apply(m_depths);
    std::vector<int32_t> moved(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        moved[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
    auto renumber = [&moved](int32_t& index) { index = moved[static_cast<size_t>(index)]; };
    for (Pair& pair : m_pairs) {
        renumber(pair.a);
        renumber(pair.b);
    }
    for (Triad& triad : m_triads) {
        renumber(triad.a);
        renumber(triad.b);
        renumber(triad.c);
    }
}

// Moves b's particles directly behind a's, so that the joined range stays contiguous, and then
// deletes b, whose pointer is dead afterwards. With a = [0, 3), b = [5, 7) and 8 particles the
// order is 0 1 2 5 6 3 4 7, and a becomes [0, 5). Strength, transform and user data remain those
// of a, while the group flags of both are combined.
void CPhysicsParticleSystem::JoinParticleGroups(CParticleGroup* a, CParticleGroup* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    int32_t n = Count();
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(n));
    // Runs one past the last particle, so that b is still inserted when a ends at the very end of
    // the arrays.
    for (int32_t i = 0; i <= n; ++i) {
        if (i == a->m_last)
            for (int32_t j = b->m_first; j < b->m_last; ++j)
                order.push_back(j);
        if (i == n) break;
        if (i >= b->m_first && i < b->m_last) continue;
        order.push_back(i);
    }
    Permute(order);
    int32_t moved = b->Count();
    // Every group between a and b's old place shifts by b's size.
    for (CParticleGroup* group : m_groups) {
        if (group == a || group == b) continue;
        // b jumps forward over the groups between, which slide back by its size: in the example
        // above, a group at [3, 5) goes to [5, 7). The other branch is the mirror case, where b
        // lay in front of a and leaves a gap that closes.
        if (b->m_first > a->m_last && group->m_first >= a->m_last && group->m_first < b->m_first) {
            group->m_first += moved;
            group->m_last += moved;
        } else if (b->m_first < a->m_first && group->m_first >= b->m_last && group->m_first < a->m_last) {
            group->m_first -= moved;
            group->m_last -= moved;
        }
    }
    // Taking b away from in front of a moves a down too. With b = [0, 2) and a = [4, 6), a first
    // becomes [2, 4) and then takes in b's particles as [2, 6).
    if (b->m_first < a->m_first) {
        a->m_first -= moved;
        a->m_last -= moved;
    }
    // Permute moved the group pointers along with the particles, so these entries still name b and
    // would dangle once it is deleted.
    for (int32_t i = a->m_last; i < a->m_last + moved; ++i)
        m_groupOf[static_cast<size_t>(i)] = a;
    int32_t threshold = a->m_last;
    a->m_last += moved;
    a->m_groupFlags |= b->m_groupFlags;
    a->m_depthStale = true;
    // The particles belong to a by now. Emptying b first means that the callback in DestroyGroup
    // is handed a group without particles.
    b->m_first = b->m_last = 0;
    DestroyGroup(b);
    // The threshold is the first index that came from b, so bonds form between the two parts and
    // those inside each part are not made a second time.
    Connect(a->m_first, a->m_last, threshold);
}

// The group outlives this call. RemoveZombies later drops its particles, finds it empty and
// deletes it, at which point the pointer goes bad.
void CPhysicsParticleSystem::DestroyParticlesInGroup(CParticleGroup* group) {
    if (group == nullptr) return;
    for (int32_t i = group->m_first; i < group->m_last; ++i)
        m_flags[static_cast<size_t>(i)] |= kParticleZombie;
    // A group that was empty already would otherwise never go.
    group->m_destroyAutomatically = true;
}

// A pointer not found in m_groups is ignored. The callback runs after the group has left the list
// but before it is deleted, so the object can still be read there. Particles are not touched: both
// callers pass an empty group, since m_groupOf entries would otherwise be left pointing at freed
// memory.
void CPhysicsParticleSystem::DestroyGroup(CParticleGroup* group) {
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end()) return;
    m_groups.erase(it);
    if (m_groupDestroyed != nullptr) m_groupDestroyed(m_groupDestroyedContext, group);
    delete group;
}

// The first pass finds the averages, which are the true centre and velocity because all particles
// weigh the same. The second measures inertia and angular momentum about that centre, and their
// quotient is the spin. Two particles of mass 1 at x = -1 and x = 1, moving at -1 and 1 along y,
// have inertia 2, momentum 2 and spin 1. An empty group gets the default stats.
ParticleGroupStats CPhysicsParticleSystem::GroupStats(const CParticleGroup* group) const {
    ParticleGroupStats stats;
    int32_t n = group->Count();
    if (n <= 0) return stats;
    float m = ParticleMass();
    b2Vec2 sumP(0.0f, 0.0f), sumV(0.0f, 0.0f);
    for (int32_t i = group->m_first; i < group->m_last; ++i) {
        sumP += m_positions[static_cast<size_t>(i)];
        sumV += m_velocities[static_cast<size_t>(i)];
    }
    float inv = 1.0f / static_cast<float>(n);
    stats.mass = m * static_cast<float>(n);
    stats.centre = inv * sumP;
    stats.linearVelocity = inv * sumV;
    float inertia = 0.0f, angular = 0.0f;
    for (int32_t i = group->m_first; i < group->m_last; ++i) {
        b2Vec2 r = m_positions[static_cast<size_t>(i)] - stats.centre;
        b2Vec2 v = m_velocities[static_cast<size_t>(i)] - stats.linearVelocity;
        inertia += m * b2Dot(r, r);
        angular += m * Cross(r, v);
    }
    stats.inertia = inertia;
    // A single particle, or several on one spot, has no inertia about the centre and so no spin to
    // divide out.
    stats.angularVelocity = inertia > 0.0f ? angular / inertia : 0.0f;
    return stats;
}

// ---- Stepping ----

void CPhysicsParticleSystem::Step(float dt) {
    // Negated so that a NaN time step is refused along with zero and negative ones; the passes
    // below divide by dt. Marked particles are still removed.
    if (Count() == 0 || !(dt > 0.0f)) {
        RemoveZombies();
        return;
    }
    // The union of the flags in use lets the step leave out whole passes that no particle or group
    // asks for.
    m_allFlags = 0;
    for (uint32_t flags : m_flags)
        m_allFlags |= flags;
    m_allGroupFlags = 0;
    for (const CParticleGroup* group : m_groups)
        m_allGroupFlags |= group->m_groupFlags;
    // The order matters: FindBodyContacts searches the proxies that FindContacts sorts,
    // ComputeWeights sums the contacts of both, and the tensile and pressure passes read those
    // sums. ComputeDepth must likewise come before SolveSolid.
    FindContacts();
    FindBodyContacts();
    ComputeWeights();
    if ((m_allGroupFlags & kParticleGroupSolid) != 0) ComputeDepth();
    SolveGravity(dt);
    if ((m_allFlags & kParticleViscous) != 0) SolveViscous();
    if ((m_allFlags & kParticlePowder) != 0) SolvePowder(dt);
    if ((m_allFlags & kParticleTensile) != 0) SolveTensile(dt);
    if ((m_allGroupFlags & kParticleGroupSolid) != 0) SolveSolid(dt);
    if ((m_allFlags & kParticleColourMixing) != 0) SolveColourMixing();
    // Comes before SolvePressure, which adds the pressures found here to its own.
    if ((m_allFlags & kParticleStaticPressure) != 0) SolveStaticPressure(dt);
    SolvePressure(dt);
    SolveDamping(dt);
    // The shape keepers work from the velocities the other passes left, so
    // they come last before the limits.
    if ((m_allFlags & kParticleElastic) != 0) SolveElastic(dt);
    if ((m_allFlags & kParticleSpring) != 0) SolveSpring(dt);
    // Earlier passes push walls like other particles; their velocities are cleared here, before
    // the limits and the move.
    SolveWall();
    LimitVelocity(dt);
    if ((m_allFlags & kParticleBarrier) != 0) SolveBarrier(dt);
    // The casts follow the motion as the limit and the barriers left it. A pass that changed
    // velocities after these two could carry particles through fixtures or bend a rigid group.
    SolveCollision(dt);
    SolveRigid(dt);
    // The one place in the step where positions change; until here the contacts and cells found at
    // its start still describe the particles.
    for (int32_t i = 0; i < Count(); ++i)
        m_positions[static_cast<size_t>(i)] += dt * m_velocities[static_cast<size_t>(i)];
    // A barrier's change was meant for the move alone and is taken back now. A particle held by
    // several segments has one entry for each, and the sum of the entries is what was added. This
    // has to happen before RemoveZombies renumbers the particles.
    for (const BarrierHold& hold : m_barrierHolds)
        m_velocities[static_cast<size_t>(hold.index)] -= hold.change;
    m_barrierHolds.clear();
    RemoveZombies();
}

// Cells are one diameter wide, so two particles that touch lie in the same cell or in adjoining
// ones. The particles are sorted by cell key, and neighbours are then found by walking key ranges.
void CPhysicsParticleSystem::FindContacts() {
    m_contacts.clear();
    m_proxies.clear();
    float diameter = Diameter();
    if (!(diameter > 0.0f)) return;
    float inverseCell = 1.0f / diameter;
    size_t n = static_cast<size_t>(Count());
    m_proxies.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2& p = m_positions[i];
        CParticleGroup* group = m_groupOf[i];
        // Set for rigid groups alone. It serves to drop contacts inside one rigid group, whose
        // shape SolveRigid keeps by itself.
        CParticleGroup* rigid = group != nullptr && (group->m_groupFlags & kParticleGroupRigid) != 0 ? group : nullptr;
        m_proxies[i] = Proxy{CellKey(CellOf(p.x, inverseCell), CellOf(p.y, inverseCell)), static_cast<int32_t>(i),
                             m_flags[i], p, rigid};
    }
    // The index breaks ties, so the order of contacts, and with it the result of the passes that
    // work through them in turn, does not depend on how the sort treats equal keys.
    std::sort(m_proxies.begin(), m_proxies.end(),
              [](const Proxy& a, const Proxy& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    float d2 = diameter * diameter;
    auto consider = [&](const Proxy& pa, const Proxy& pb) {
        b2Vec2 d = pb.position - pa.position;
        float dist2 = b2Dot(d, d);
        if (!(dist2 < d2)) return;
        if (((pa.flags | pb.flags) & kParticleZombie) != 0) return;
        // Dropped when both are walls, since neither can move. A wall and a free particle still
        // make a contact.
        if ((pa.flags & pb.flags & kParticleWall) != 0) return;
        if (pa.rigid != nullptr && pa.rigid == pb.rigid) return;
        float dist = std::sqrt(dist2);
        // Particles on the same spot have no direction between them. A zero normal lets them count
        // towards each other's weight without being pushed or divided by zero.
        b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0.0f, 0.0f);
        // The weight is 1 for coinciding particles and falls to 0 at one diameter; at the group
        // spacing of 0.75 diameters it is 0.25. The normal points from the first particle to the
        // second, and the passes rely on that for their signs.
        m_contacts.push_back(Contact{pa.index, pb.index, 1.0f - dist / diameter, normal});
    };
    // Half of the neighbouring cells, so that each pair is found once: the
    // rest of the particle's own cell and the next one on its row, which
    // follow it in the sorted order, and three cells on the row below, met by
    // a second cursor that only moves forward.
    size_t below = 0;
    for (size_t s = 0; s < n; ++s) {
        const Proxy& pa = m_proxies[s];
        int64_t cx = static_cast<int64_t>(pa.key & 0xFFFFFFFFu) - kCellBias;
        int64_t cy = static_cast<int64_t>(pa.key >> 32) - kCellBias;
        uint64_t next = CellKey(cx + 1, cy);
        for (size_t t = s + 1; t < n && m_proxies[t].key <= next; ++t)
            consider(pa, m_proxies[t]);
        // For a particle in cell (4, 2) the loop above covered the rest of (4, 2) and cell (5, 2);
        // this range covers (3, 3), (4, 3) and (5, 3). The cells left out find this particle from
        // their own side.
        uint64_t from = CellKey(cx - 1, cy + 1), to = CellKey(cx + 1, cy + 1);
        while (below < n && m_proxies[below].key < from)
            ++below;
        // Starts from the cursor without moving it, because other particles of the same cell need
        // the same three cells again.
        for (size_t t = below; t < n && m_proxies[t].key <= to; ++t)
            consider(pa, m_proxies[t]);
    }
}

// Answers the first proxy whose key is not below the given one, or the end. It depends on the
// order FindContacts sorted them into.
std::vector<CPhysicsParticleSystem::Proxy>::const_iterator CPhysicsParticleSystem::FirstProxy(uint64_t key) const {
    return std::lower_bound(m_proxies.begin(), m_proxies.end(), key,
                            [](const Proxy& proxy, uint64_t k) { return proxy.key < k; });
}

// Finds the particles within a diameter of each solid fixture. One world query around all
// particles collects the fixtures; for each child shape, the particle cells near its box are then
// walked and the exact distance is measured.
void CPhysicsParticleSystem::FindBodyContacts() {
    m_bodyContacts.clear();
    float diameter = Diameter();
    int32_t n = Count();
    if (!(diameter > 0.0f) || n == 0) return;
    b2AABB all;
    all.lowerBound = all.upperBound = m_positions[0];
    for (int32_t i = 1; i < n; ++i) {
        all.lowerBound = b2Min(all.lowerBound, m_positions[static_cast<size_t>(i)]);
        all.upperBound = b2Max(all.upperBound, m_positions[static_cast<size_t>(i)]);
    }
    b2Vec2 margin(diameter, diameter);
    // A contact reaches a whole diameter from a particle's centre, so fixtures just outside the
    // outermost particles have to be found too.
    all.lowerBound -= margin;
    all.upperBound += margin;
    if (!all.IsValid()) return;
    std::vector<b2Fixture*>& fixtures = m_fixtures;
    fixtures.clear();
    FixtureGather gather(&fixtures, m_skipFixture);
    m_world->QueryAABB(&gather, all);
    float inverseCell = 1.0f / diameter;
    for (b2Fixture* fixture : fixtures) {
        const b2Transform& xf = fixture->GetBody()->GetTransform();
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            const b2AABB& box = fixture->GetAABB(child);
            int64_t x0 = CellOf(box.lowerBound.x - diameter, inverseCell);
            int64_t x1 = CellOf(box.upperBound.x + diameter, inverseCell);
            int64_t y0 = CellOf(box.lowerBound.y - diameter, inverseCell);
            int64_t y1 = CellOf(box.upperBound.y + diameter, inverseCell);
            b2DistanceProxy shapeProxy;
            shapeProxy.Set(fixture->GetShape(), child);
            // Only the rows that hold particles are visited: tiny particles
            // make a fixture span more rows than there are particles.
            for (int64_t cy = y0; cy <= y1; ++cy) {
                // The first particle at or past the start of this row tells which occupied row
                // comes next, and cy jumps there. If row 3 is empty and the next particle lies in
                // row 40, the search goes on at 40, or stops when that is past y1.
                auto row = FirstProxy(CellKey(-(kCellBias - 2), cy));
                if (row == m_proxies.end()) break;
                cy = static_cast<int64_t>(row->key >> 32) - kCellBias;
                if (cy > y1) break;
                uint64_t from = CellKey(x0, cy), to = CellKey(x1, cy);
                for (auto it = FirstProxy(from); it != m_proxies.end() && it->key <= to; ++it) {
                    int32_t i = it->index;
                    if ((m_flags[static_cast<size_t>(i)] & (kParticleZombie | kParticleWall)) != 0) continue;
                    b2DistanceInput input;
                    input.proxyA = shapeProxy;
                    // The particle is a point of zero radius, so the distance runs from its centre
                    // to the fixture's surface, whose own radius counts through useRadii.
                    input.proxyB.Set(&m_positions[static_cast<size_t>(i)], 1, 0.0f);
                    input.transformA = xf;
                    input.transformB.SetIdentity();
                    input.useRadii = true;
                    b2SimplexCache cache;
                    cache.count = 0;
                    b2DistanceOutput output;
                    b2Distance(&output, &cache, &input);
                    // A centre on or inside the shape has distance zero and gives no direction to
                    // divide out, so it makes no contact here. The negated comparison also drops a
                    // NaN distance.
                    if (!(output.distance < diameter) || output.distance <= b2_epsilon) continue;
                    // Points out of the fixture towards the particle and has length 1, so a
                    // positive push along it moves the particle away.
                    b2Vec2 normal = (1.0f / output.distance) * (m_positions[static_cast<size_t>(i)] - output.pointA);
                    m_bodyContacts.push_back(
                        BodyContact{i, fixture->GetBody(), 1.0f - output.distance / diameter, normal, output.pointA});
                }
            }
        }
    }
}

// Walls receive gravity too; SolveWall clears it later in the step.
void CPhysicsParticleSystem::SolveGravity(float dt) {
    b2Vec2 dv = (dt * m_gravityScale) * m_world->GetGravity();
    for (int32_t i = 0; i < Count(); ++i)
        m_velocities[static_cast<size_t>(i)] += dv;
}

void CPhysicsParticleSystem::SolveViscous() {
    for (const Contact& c : m_contacts) {
        if (((m_flags[static_cast<size_t>(c.a)] | m_flags[static_cast<size_t>(c.b)]) & kParticleViscous) == 0) continue;
        b2Vec2& va = m_velocities[static_cast<size_t>(c.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(c.b)];
        // Both particles move towards each other's velocity by the same amount, which keeps their
        // total momentum. At full overlap each takes an eighth of the difference, so one contact
        // shrinks it by a quarter. One viscous particle in the pair is enough.
        b2Vec2 f = (0.5f * kViscousStrength * c.weight) * (vb - va);
        va += f;
        vb -= f;
    }
}

void CPhysicsParticleSystem::SolvePowder(float dt) {
    // Powder pushes apart particles closer than the group spacing and never
    // pulls them together.
    float threshold = 1.0f - kParticleStride;
    float rate = kPowderStrength * Diameter() / dt;
    for (const Contact& c : m_contacts) {
        if (((m_flags[static_cast<size_t>(c.a)] | m_flags[static_cast<size_t>(c.b)]) & kParticlePowder) == 0) continue;
        if (c.weight <= threshold) continue;
        // The threshold weight is 1 - 0.75 = 0.25. A contact of weight 0.45 gives each particle
        // 0.5 * 0.5 * 0.2 * 0.1 = 0.005 of a diameter per step.
        b2Vec2 f = (0.5f * rate * (c.weight - threshold) * 0.1f) * c.normal;
        m_velocities[static_cast<size_t>(c.a)] -= f;
        m_velocities[static_cast<size_t>(c.b)] += f;
    }
}

// A particle's weight sums its overlaps and serves as the measure of crowding. Inside a freshly
// laid grid, four neighbours at 0.25 each make about 1, while the diagonal ones, 1.06 diameters
// away, do not touch. That is just where pressure starts, so a new group does not burst apart.
// Fixtures count like neighbours.
void CPhysicsParticleSystem::ComputeWeights() {
    m_weights.assign(static_cast<size_t>(Count()), 0.0f);
    for (const Contact& c : m_contacts) {
        m_weights[static_cast<size_t>(c.a)] += c.weight;
        m_weights[static_cast<size_t>(c.b)] += c.weight;
    }
    for (const BodyContact& c : m_bodyContacts)
        m_weights[static_cast<size_t>(c.index)] += c.weight;
}

void CPhysicsParticleSystem::SolvePressure(float dt) {
    int32_t n = Count();
    float diameter = Diameter();
    // The speed that covers one diameter in a step, which is the natural scale for velocities and
    // pressures here.
    float critical = diameter / dt;
    float pressurePerWeight = kPressureStrength * m_density * critical * critical;
    float velocityPerPressure = dt / (m_density * diameter);
    // A tiny time step or a density of zero can make these infinite or NaN. The pass is then left
    // out rather than spread that into every velocity.
    if (!std::isfinite(pressurePerWeight) || !std::isfinite(velocityPerPressure)) return;
    m_pressures.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        float w = std::min(m_weights[static_cast<size_t>(i)], kMaxParticleWeight);
        m_pressures[static_cast<size_t>(i)] = pressurePerWeight * std::max(0.0f, w - kMinParticleWeight);
    }
    // Surface tension holds tensile particles apart and together itself.
    if ((m_allFlags & kParticleTensile) != 0)
        for (int32_t i = 0; i < n; ++i)
            if ((m_flags[static_cast<size_t>(i)] & kParticleTensile) != 0) m_pressures[static_cast<size_t>(i)] = 0.0f;
    // Resting fluid of static pressure holds its weight with the pressure
    // its own iteration found.
    if ((m_allFlags & kParticleStaticPressure) != 0)
        for (int32_t i = 0; i < n; ++i)
            if ((m_flags[static_cast<size_t>(i)] & kParticleStaticPressure) != 0)
                m_pressures[static_cast<size_t>(i)] += m_staticPressures[static_cast<size_t>(i)];
    float mass = ParticleMass();
    for (const BodyContact& c : m_bodyContacts) {
        // The fixture side counts with a pressure of its own, in proportion to the overlap, so
        // even a lone particle without crowding is pushed off.
        float h = m_pressures[static_cast<size_t>(c.index)] + pressurePerWeight * c.weight;
        b2Vec2 dv = (velocityPerPressure * c.weight * h) * c.normal;
        m_velocities[static_cast<size_t>(c.index)] += dv;
        // The body receives the opposite of the momentum the particle gained. Static and kinematic
        // bodies take none.
        if (c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse(-mass * dv, c.point, true);
    }
    for (const Contact& c : m_contacts) {
        float h = m_pressures[static_cast<size_t>(c.a)] + m_pressures[static_cast<size_t>(c.b)];
        // The density cancels out between the two factors, leaving 0.05 diameters per step for
        // each unit of weight above the minimum. Two particles of weight 2 that meet with a
        // contact weight of 0.5 each get 0.05 * (1 + 1) * 0.5 = 0.05 diameters per step, in
        // opposite directions.
        b2Vec2 f = (velocityPerPressure * c.weight * h) * c.normal;
        m_velocities[static_cast<size_t>(c.a)] -= f;
        m_velocities[static_cast<size_t>(c.b)] += f;
    }
}

void CPhysicsParticleSystem::SolveDamping(float dt) {
    float mass = ParticleMass();
    float invMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    for (const BodyContact& c : m_bodyContacts) {
        b2Vec2& v = m_velocities[static_cast<size_t>(c.index)];
        b2Vec2 vb = c.body->GetLinearVelocityFromWorldPoint(c.point);
        float vn = b2Dot(v - vb, c.normal);
        // Negative means closing in on the fixture. Particles that already move away are left
        // alone, so damping does not hold them to the surface.
        if (vn >= 0.0f) continue;
        float bodyInvMass = 0.0f, rn = 0.0f, bodyInvI = 0.0f;
        if (c.body->GetType() == b2_dynamicBody) {
            bodyInvMass = c.body->GetMass() > 0.0f ? 1.0f / c.body->GetMass() : 0.0f;
            // Box2D gives the inertia about the body's origin. Subtracting mass times the squared
            // offset of the centre of mass moves it to that centre, about which rn is measured.
            float inertia =
                c.body->GetInertia() - c.body->GetMass() * b2Dot(c.body->GetLocalCenter(), c.body->GetLocalCenter());
            bodyInvI = inertia > 0.0f ? 1.0f / inertia : 0.0f;
            rn = Cross(c.point - c.body->GetWorldCenter(), c.normal);
        }
        // The change of closing speed for one unit of impulse at this point. A body that is not
        // dynamic adds nothing, as if its mass were infinite.
        float k = invMass + bodyInvMass + bodyInvI * rn * rn;
        if (!(k > 0.0f)) continue;
        // Removes the share m_damping * weight of the closing speed, at most the whole of it, so
        // the contact comes to rest at most and is not thrown back. vn is negative here, which
        // makes the impulse positive.
        float impulse = -std::min(m_damping * c.weight, 1.0f) * vn / k;
        v += (impulse * invMass) * c.normal;
        if (bodyInvMass > 0.0f) c.body->ApplyLinearImpulse(-impulse * c.normal, c.point, true);
    }
    // Approaching pairs lose part of their closing speed: in proportion to
    // their overlap, and more the faster they close (up to half of it each),
    // so that fast collisions stop without bouncing apart.
    float quadratic = dt / Diameter();
    for (const Contact& c : m_contacts) {
        b2Vec2& va = m_velocities[static_cast<size_t>(c.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(c.b)];
        float vn = b2Dot(vb - va, c.normal);
        if (vn >= 0.0f) continue;
        // -quadratic * vn is the closing speed in diameters per step. At 0.3, when that exceeds
        // the overlap term, each particle gives up 0.3 * 0.3 = 0.09, and the closing speed drops
        // from 0.3 to 0.12.
        float damping = std::max(m_damping * c.weight, std::min(-quadratic * vn, 0.5f));
        b2Vec2 f = (damping * vn) * c.normal;
        va += f;
        vb -= f;
    }
}

// ---- Connections: pairs, triads and depth ----

namespace {

// Springs and barriers share the list of pairs. The passes tell them apart by the flags stored in
// each pair.
constexpr uint32_t kPairFlags = kParticleSpring | kParticleBarrier;
constexpr uint32_t kTriadFlags = kParticleElastic;
// Triads longer than this many diameters on a side are no neighbours.
constexpr float kMaxTriadDistance = 2.0f;
// Above this many cells a triangulation grid grows its cells instead.
constexpr int64_t kMinTriadGridCells = 1 << 16;
// The allowance grows with the number of particles beyond 1024, since 64 * 1024 is the minimum of
// 65536 above.
constexpr int64_t kTriadGridCellsPerParticle = 64;

// Both ends of a bond must pass this test, though the special flag itself is needed on one end
// alone. A spring can thus hold on to a wall or a rigid group's particle, but not to plain fluid.
bool CanBeConnected(uint32_t flags, const CParticleGroup* group) {
    return (flags & (kParticleWall | kPairFlags | kTriadFlags)) != 0 ||
           (group != nullptr && (group->GroupFlags() & kParticleGroupRigid) != 0);
}

// A script may give any strength; one that is not a number connects nothing.
float ConnectionStrength(const CParticleGroup* a, const CParticleGroup* b) {
    // The weaker of the two groups sets the strength of a bond, and a particle in no group counts
    // as 1.
    float strength = std::min(a != nullptr ? a->Strength() : 1.0f, b != nullptr ? b->Strength() : 1.0f);
    return std::isfinite(strength) ? strength : 0.0f;
}

// Particles of a join connect only across the seam; a new group's among
// themselves.
bool AcrossSeam(int32_t a, int32_t b, int32_t first, int32_t threshold) {
    // With first = 0 and threshold = 3, particles 1 and 4 may connect, while 3 and 4 may not,
    // since both lie on the same side.
    return threshold <= first || (a < threshold) != (b < threshold);
}

}  // namespace

// A length, not a count of steps: 0 at the surface, and also for particles outside a solid group
// or an index out of range. Callers can therefore add the depths of two particles without asking
// about their groups.
float CPhysicsParticleSystem::Depth(int32_t index) const {
    if (index < 0 || index >= Count()) return 0.0f;
    const CParticleGroup* group = m_groupOf[static_cast<size_t>(index)];
    if (group == nullptr || (group->m_groupFlags & kParticleGroupSolid) == 0) return 0.0f;
    return m_depths[static_cast<size_t>(index)];
}

// Visits each pair of the range closer than a diameter once, with its distance. It sorts a cell
// list of its own, because Connect also runs outside a step, when m_proxies may describe an
// earlier state. Zombies are visited too, so both callers filter them.
template <typename Visit>
void CPhysicsParticleSystem::ForEachCloseInRange(int32_t first, int32_t last, Visit&& visit) const {
    // The range's own cells, as the step finds contacts.
    float diameter = Diameter();
    if (!(diameter > 0.0f)) return;
    float inverseCell = 1.0f / diameter;
    std::vector<std::pair<uint64_t, int32_t>> cells;
    cells.reserve(static_cast<size_t>(std::max(last - first, 0)));
    for (int32_t i = first; i < last; ++i) {
        const b2Vec2& p = m_positions[static_cast<size_t>(i)];
        cells.emplace_back(CellKey(CellOf(p.x, inverseCell), CellOf(p.y, inverseCell)), i);
    }
    std::sort(cells.begin(), cells.end());
    float d2 = diameter * diameter;
    auto consider = [&](int32_t a, int32_t b) {
        b2Vec2 d = m_positions[static_cast<size_t>(b)] - m_positions[static_cast<size_t>(a)];
        float dist2 = b2Dot(d, d);
        if (dist2 < d2) visit(a, b, std::sqrt(dist2));
    };
    auto lower = [&cells](uint64_t key) {
        // The smallest possible index makes the search land on the first entry of the cell.
        return std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, std::numeric_limits<int32_t>::min()));
    };
    // Four of the eight neighbouring cells; the other four find the pair from their side. With the
    // rest of the particle's own cell, each pair comes up once.
    const int64_t offsets[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (size_t s = 0; s < cells.size(); ++s) {
        uint64_t key = cells[s].first;
        for (size_t t = s + 1; t < cells.size() && cells[t].first == key; ++t)
            consider(cells[s].second, cells[t].second);
        int64_t cx = static_cast<int64_t>(key & 0xFFFFFFFFu) - kCellBias;
        int64_t cy = static_cast<int64_t>(key >> 32) - kCellBias;
        for (const auto& o : offsets) {
            uint64_t other = CellKey(cx + o[0], cy + o[1]);
            for (auto it = lower(other); it != cells.end() && it->first == other; ++it)
                consider(cells[s].second, it->second);
        }
    }
}

// Makes the lasting bonds for the particles in [first, last), as they lie now. CreateParticleGroup
// calls it for a whole new group and JoinParticleGroups for the seam; the step itself adds no
// bonds.
void CPhysicsParticleSystem::Connect(int32_t first, int32_t last, int32_t threshold) {
    float diameter = Diameter();
    if (last - first < 2 || !(diameter > 0.0f)) return;
    uint32_t any = 0;
    for (int32_t i = first; i < last; ++i)
        any |= m_flags[static_cast<size_t>(i)];
    if ((any & kPairFlags) != 0) {
        ForEachCloseInRange(first, last, [&](int32_t a, int32_t b, float distance) {
            uint32_t fa = m_flags[static_cast<size_t>(a)], fb = m_flags[static_cast<size_t>(b)];
            CParticleGroup* ga = m_groupOf[static_cast<size_t>(a)];
            CParticleGroup* gb = m_groupOf[static_cast<size_t>(b)];
            if (((fa | fb) & kParticleZombie) != 0 || ((fa | fb) & kPairFlags) == 0) return;
            if (!CanBeConnected(fa, ga) || !CanBeConnected(fb, gb) || !AcrossSeam(a, b, first, threshold)) return;
            // The present distance becomes the rest length that SolveSpring pulls back to. The
            // flags of both ends are merged, so a pair is a spring or a barrier when either end
            // is.
            m_pairs.push_back(Pair{std::min(a, b), std::max(a, b), fa | fb, ConnectionStrength(ga, gb), distance});
        });
    }
    if ((any & kTriadFlags) != 0) ConnectTriads(first, last, threshold);
}

// The triangles of neighbours come from a Voronoi diagram drawn on a grid:
// each grid cell goes to its nearest particle, and where three particles'
// regions meet at a cell corner they make a triangle.
void CPhysicsParticleSystem::ConnectTriads(int32_t first, int32_t last, int32_t threshold) {
    // Holds particle indices, while the diagram below holds positions in this list. The two
    // numberings must not be mixed: emit turns one into the other.
    std::vector<int32_t> generators;
    b2Vec2 lowerBound(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    b2Vec2 upperBound = -lowerBound;
    for (int32_t i = first; i < last; ++i) {
        uint32_t flags = m_flags[static_cast<size_t>(i)];
        const b2Vec2& p = m_positions[static_cast<size_t>(i)];
        if ((flags & kParticleZombie) != 0 || !CanBeConnected(flags, m_groupOf[static_cast<size_t>(i)])) continue;
        if (!(std::fabs(p.x) < kTriadGridReach && std::fabs(p.y) < kTriadGridReach)) continue;
        generators.push_back(i);
        lowerBound = b2Min(lowerBound, p);
        upperBound = b2Max(upperBound, p);
    }
    if (generators.size() < 3) return;
    float stride = kParticleStride * Diameter();
    // Room around the outermost particles, so that their regions can also meet outside the outline
    // of the group.
    float margin = 2.0f * stride;
    lowerBound -= b2Vec2(margin, margin);
    upperBound += b2Vec2(margin, margin);
    double width = static_cast<double>(upperBound.x) - lowerBound.x;
    double height = static_cast<double>(upperBound.y) - lowerBound.y;
    double cell = 0.5 * stride;
    int64_t limit = std::max(kMinTriadGridCells, kTriadGridCellsPerParticle * static_cast<int64_t>(generators.size()));
    // A range spread far beyond its particles' size draws a coarser
    // diagram (some particles then lose their triads) rather than a huge
    // one: at most about three times the limit of cells, however thin.
    auto most = static_cast<double>(limit);
    // The square root bounds the total area in cells, and the last two terms bound each side for
    // thin ranges. For 1000 particles across 1000 by 1000 units the limit is 65536, and a cell is
    // at least 1000 / 256, about 3.9 units wide.
    cell = std::max({cell, std::sqrt(width * height / most), width / most, height / most});
    if (!(cell > 0.0) || !std::isfinite(cell)) return;
    auto countX = static_cast<int64_t>(width / cell) + 1;
    auto countY = static_cast<int64_t>(height / cell) + 1;
    // -1 marks a cell that no particle has claimed yet.
    std::vector<int32_t> diagram(static_cast<size_t>(countX * countY), -1);
    auto centre = [&](int64_t x, int64_t y) {
        return b2Vec2(static_cast<float>(lowerBound.x + (static_cast<double>(x) + 0.5) * cell),
                      static_cast<float>(lowerBound.y + (static_cast<double>(y) + 0.5) * cell));
    };
    std::vector<int64_t> queue;
    for (size_t g = 0; g < generators.size(); ++g) {
        const b2Vec2& p = m_positions[static_cast<size_t>(generators[g])];
        // Clamped because rounding could put a particle at the edge one cell outside the grid.
        auto x = std::clamp<int64_t>(static_cast<int64_t>((p.x - lowerBound.x) / cell), 0, countX - 1);
        auto y = std::clamp<int64_t>(static_cast<int64_t>((p.y - lowerBound.y) / cell), 0, countY - 1);
        int64_t at = x + y * countX;
        // Two particles in one cell: the first keeps it.
        if (diagram[static_cast<size_t>(at)] >= 0) continue;
        diagram[static_cast<size_t>(at)] = static_cast<int32_t>(g);
        queue.push_back(at);
    }
    // Spreads each region outwards from its particle, and the queue grows while it is read. A cell
    // can be queued again when a nearer particle takes it over, and its owner is looked up when
    // its turn comes. The loop ends because an owned cell changes hands just for a strictly
    // smaller distance.
    for (size_t head = 0; head < queue.size(); ++head) {
        int64_t at = queue[head];
        int32_t g = diagram[static_cast<size_t>(at)];
        const b2Vec2& p = m_positions[static_cast<size_t>(generators[static_cast<size_t>(g)])];
        int64_t x = at % countX, y = at / countX;
        const int64_t steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
            int64_t nx = x + step[0], ny = y + step[1];
            if (nx < 0 || ny < 0 || nx >= countX || ny >= countY) continue;
            int64_t next = nx + ny * countX;
            int32_t& owner = diagram[static_cast<size_t>(next)];
            if (owner == g) continue;
            if (owner >= 0) {
                b2Vec2 c = centre(nx, ny);
                const b2Vec2& q = m_positions[static_cast<size_t>(generators[static_cast<size_t>(owner)])];
                if (!(b2DistanceSquared(c, p) < b2DistanceSquared(c, q))) continue;
            }
            owner = g;
            queue.push_back(next);
        }
    }
    // Particles whose regions meet across an empty stretch can be far apart; a triangle with such
    // a side is dropped.
    float maxDistance2 = kMaxTriadDistance * kMaxTriadDistance * Diameter() * Diameter();
    size_t before = m_triads.size();
    auto emit = [&](int32_t ga, int32_t gb, int32_t gc) {
        int32_t a = generators[static_cast<size_t>(ga)], b = generators[static_cast<size_t>(gb)],
                c = generators[static_cast<size_t>(gc)];
        uint32_t fa = m_flags[static_cast<size_t>(a)], fb = m_flags[static_cast<size_t>(b)],
                 fc = m_flags[static_cast<size_t>(c)];
        if (((fa | fb | fc) & kTriadFlags) == 0) return;
        // When a and b lie on one side of the seam and so do b and c, the whole triangle lies
        // there and was dealt with when that part was made.
        if (!AcrossSeam(a, b, first, threshold) && !AcrossSeam(b, c, first, threshold)) return;
        b2Vec2 pa = m_positions[static_cast<size_t>(a)], pb = m_positions[static_cast<size_t>(b)],
               pc = m_positions[static_cast<size_t>(c)];
        if (b2DistanceSquared(pa, pb) > maxDistance2 || b2DistanceSquared(pb, pc) > maxDistance2 ||
            b2DistanceSquared(pc, pa) > maxDistance2)
            return;
        CParticleGroup* groupA = m_groupOf[static_cast<size_t>(a)];
        CParticleGroup* groupB = m_groupOf[static_cast<size_t>(b)];
        CParticleGroup* groupC = m_groupOf[static_cast<size_t>(c)];
        // Both terms include b's group, so the result is the weakest of the three.
        float strength = std::min(ConnectionStrength(groupA, groupB), ConnectionStrength(groupB, groupC));
        b2Vec2 middle = (1.0f / 3.0f) * (pa + pb + pc);
        // Sorted corners, so that one triangle met at two cell corners is
        // found as one.
        int32_t corners[3] = {a, b, c};
        // The rest shape, measured from the centre of the triangle, which SolveElastic compares
        // with the corners' later offsets. Each offset is swapped together with its corner, or the
        // shape would be attached to the wrong particles.
        b2Vec2 offsets[3] = {pa - middle, pb - middle, pc - middle};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2 - i; ++j)
                if (corners[j] > corners[j + 1]) {
                    std::swap(corners[j], corners[j + 1]);
                    std::swap(offsets[j], offsets[j + 1]);
                }
        m_triads.push_back(
            Triad{corners[0], corners[1], corners[2], fa | fb | fc, strength, offsets[0], offsets[1], offsets[2]});
    };
    // Looks at each block of two by two cells. The flood has reached the whole grid by now, so no
    // -1 is left to be used as an index.
    for (int64_t y = 0; y + 1 < countY; ++y) {
        for (int64_t x = 0; x + 1 < countX; ++x) {
            int64_t i = x + y * countX;
            int32_t a = diagram[static_cast<size_t>(i)], b = diagram[static_cast<size_t>(i + 1)];
            int32_t c = diagram[static_cast<size_t>(i + countX)], d = diagram[static_cast<size_t>(i + 1 + countX)];
            // Two triangles share the diagonal from b to c, which is how four regions meeting at
            // one corner are split. If b and c are the same region, neither triangle has three
            // different corners.
            if (b == c) continue;
            if (a != b && a != c) emit(a, b, c);
            if (d != b && d != c) emit(b, d, c);
        }
    }
    auto key = [](const Triad& t) { return std::make_tuple(t.a, t.b, t.c); };
    // Sorting and removing duplicates starts at the first triad added by this call, so those made
    // earlier keep their places.
    std::sort(m_triads.begin() + static_cast<long>(before), m_triads.end(),
              [&key](const Triad& l, const Triad& r) { return key(l) < key(r); });
    m_triads.erase(std::unique(m_triads.begin() + static_cast<long>(before), m_triads.end(),
                               [&key](const Triad& l, const Triad& r) { return key(l) == key(r); }),
                   m_triads.end());
}

// A solid group's particles learn their depth below its surface, in steps
// between touching particles from the surface inwards, where fewer
// neighbours than a full ring touch them.
void CPhysicsParticleSystem::ComputeDepth() {
    // In a freshly laid grid an inner particle has a weight of about 1, one on an edge 0.75 and
    // one at a corner 0.5. The limit therefore marks edges and corners as surface.
    constexpr float kSurfaceWeight = 0.8f;
    constexpr float kUnreached = std::numeric_limits<float>::max();
    float diameter = Diameter();
    struct Link {
        int32_t a, b;
        float weight;
    };
    std::vector<Link> links;
    for (CParticleGroup* group : m_groups) {
        // Depths are worked out when a group's membership has changed, as JoinParticleGroups and
        // RemoveZombies note in m_depthStale, and not in each step.
        if ((group->m_groupFlags & kParticleGroupSolid) == 0 || !group->m_depthStale) continue;
        group->m_depthStale = false;
        int32_t first = group->m_first, last = group->m_last;
        links.clear();
        ForEachCloseInRange(first, last, [&](int32_t a, int32_t b, float distance) {
            if (((m_flags[static_cast<size_t>(a)] | m_flags[static_cast<size_t>(b)]) & kParticleZombie) == 0)
                links.push_back(Link{a, b, 1.0f - distance / diameter});
        });
        // Links join particles of this group alone, so another group pressing against it does not
        // make its surface look like its inside.
        m_accumulation.assign(static_cast<size_t>(Count()), 0.0f);
        for (const Link& link : links) {
            m_accumulation[static_cast<size_t>(link.a)] += link.weight;
            m_accumulation[static_cast<size_t>(link.b)] += link.weight;
        }
        for (int32_t i = first; i < last; ++i)
            m_depths[static_cast<size_t>(i)] =
                m_accumulation[static_cast<size_t>(i)] < kSurfaceWeight ? 0.0f : kUnreached;
        // As many rounds as the deepest particle lies steps in: about the
        // square root of a compact group's size.
        auto rounds = static_cast<int32_t>(std::sqrt(static_cast<float>(last - first))) + 1;
        // Each round lowers depths along the links and stops early once nothing changes. 100
        // particles allow 10 + 1 = 11 rounds.
        for (int32_t t = 0; t < rounds; ++t) {
            bool updated = false;
            for (const Link& link : links) {
                // One minus the weight is the length of the link in diameters. Adding it to the
                // unreached value leaves that value unchanged in a float, so two unreached
                // particles do not alter each other.
                float r = 1.0f - link.weight;
                float& da = m_depths[static_cast<size_t>(link.a)];
                float& db = m_depths[static_cast<size_t>(link.b)];
                if (da > db + r) {
                    da = db + r;
                    updated = true;
                }
                if (db > da + r) {
                    db = da + r;
                    updated = true;
                }
            }
            if (!updated) break;
        }
        for (int32_t i = first; i < last; ++i) {
            float& depth = m_depths[static_cast<size_t>(i)];
            // Turns diameters into a length. A particle that no surface particle leads to gets 0
            // and so ejects nothing, rather than keeping the huge marker.
            depth = depth < kUnreached ? depth * diameter : 0.0f;
        }
    }
}

// Visits the particles of all cells the box touches, some of which may lie outside the box itself,
// so the visitor does its own exact test. The cells are those FindContacts made; if the number of
// particles has changed since, nothing is visited.
template <typename Visit>
void CPhysicsParticleSystem::ForEachInBox(const b2AABB& box, Visit&& visit) const {
    float diameter = Diameter();
    if (!(diameter > 0.0f) || m_proxies.size() != static_cast<size_t>(Count())) return;
    float inverseCell = 1.0f / diameter;
    int64_t x0 = CellOf(box.lowerBound.x, inverseCell), x1 = CellOf(box.upperBound.x, inverseCell);
    int64_t y0 = CellOf(box.lowerBound.y, inverseCell), y1 = CellOf(box.upperBound.y, inverseCell);
    for (int64_t cy = y0; cy <= y1; ++cy) {
        uint64_t to = CellKey(x1, cy);
        for (auto it = FirstProxy(CellKey(x0, cy)); it != m_proxies.end() && it->key <= to; ++it)
            visit(it->index);
    }
}

// ---- Behaviours ----

void CPhysicsParticleSystem::SolveTensile(float dt) {
    // Each tensile particle's normal points away from its neighbours, most
    // at the surface; pairs pull together where their neighbourhood is thin
    // and push along the difference of their normals.
    int32_t n = Count();
    m_normals.assign(static_cast<size_t>(n), b2Vec2(0.0f, 0.0f));
    for (const Contact& c : m_contacts) {
        if (((m_flags[static_cast<size_t>(c.a)] | m_flags[static_cast<size_t>(c.b)]) & kParticleTensile) == 0) continue;
        // The factor is 0 both for coinciding particles and for those just touching, and peaks at
        // 0.25 for a weight of 0.5. Neighbours evenly spread around a particle cancel out, which
        // leaves a long normal at the surface.
        b2Vec2 weighted = ((1.0f - c.weight) * c.weight) * c.normal;
        m_normals[static_cast<size_t>(c.a)] -= weighted;
        m_normals[static_cast<size_t>(c.b)] += weighted;
    }
    float critical = Diameter() / dt;
    float pressureStrength = kParticleSurfaceTensionPressure * critical;
    float normalStrength = kParticleSurfaceTensionNormal * critical;
    float maxChange = kMaxParticleForce * critical;
    // A second loop, because the normals have to be complete before any pair can compare them.
    for (const Contact& c : m_contacts) {
        if (((m_flags[static_cast<size_t>(c.a)] | m_flags[static_cast<size_t>(c.b)]) & kParticleTensile) == 0) continue;
        float h = m_weights[static_cast<size_t>(c.a)] + m_weights[static_cast<size_t>(c.b)];
        b2Vec2 s = m_normals[static_cast<size_t>(c.b)] - m_normals[static_cast<size_t>(c.a)];
        // Two weights of 1, as inside a fresh grid, make h = 2 and no pull. At h = 1.5 the first
        // term is negative and draws the pair together. The cap limits the push; the pull has no
        // such cap.
        float fn = std::min(pressureStrength * (h - 2.0f) + normalStrength * b2Dot(s, c.normal), maxChange) * c.weight;
        b2Vec2 f = fn * c.normal;
        m_velocities[static_cast<size_t>(c.a)] -= f;
        m_velocities[static_cast<size_t>(c.b)] += f;
    }
}

void CPhysicsParticleSystem::SolveSolid(float dt) {
    // Particles of other groups are pushed out of a solid group the harder
    // the deeper they are in it.
    float ejection = kParticleEjectionStrength / dt;
    for (const Contact& c : m_contacts) {
        // Also leaves out two particles that are both in no group, since their null pointers are
        // equal.
        if (m_groupOf[static_cast<size_t>(c.a)] == m_groupOf[static_cast<size_t>(c.b)]) continue;
        float h = Depth(c.a) + Depth(c.b);
        if (!(h > 0.0f)) continue;
        b2Vec2 f = (ejection * h * c.weight) * c.normal;
        m_velocities[static_cast<size_t>(c.a)] -= f;
        m_velocities[static_cast<size_t>(c.b)] += f;
    }
}

void CPhysicsParticleSystem::SolveColourMixing() {
    // Fixed point in 1/256ths; each channel moves by the same whole amount
    // in both particles, so their sum is kept.
    constexpr auto strength = static_cast<int32_t>(256.0f * kParticleColourMixingStrength);
    auto mix = [](uint8_t& a, uint8_t& b) {
        // Taking a strength of 128 as an example, a = 10 and b = 21 give a change of 1408 >> 8 =
        // 5, so they become 15 and 16 and still add up to 31.
        int32_t change = (strength * (static_cast<int32_t>(b) - static_cast<int32_t>(a))) >> 8;
        a = static_cast<uint8_t>(a + change);
        b = static_cast<uint8_t>(b - change);
    };
    for (const Contact& c : m_contacts) {
        // Both particles must mix, unlike the passes where one flagged particle is enough.
        if ((m_flags[static_cast<size_t>(c.a)] & m_flags[static_cast<size_t>(c.b)] & kParticleColourMixing) == 0)
            continue;
        ParticleColour& a = m_colours[static_cast<size_t>(c.a)];
        ParticleColour& b = m_colours[static_cast<size_t>(c.b)];
        mix(a.r, b.r);
        mix(a.g, b.g);
        mix(a.b, b.b);
        mix(a.a, b.a);
    }
}

void CPhysicsParticleSystem::SolveStaticPressure(float dt) {
    // Jacobi iterations of each particle's pressure from its neighbours',
    // carried on from the last step: fluid at rest settles on the pressure
    // that holds its weight instead of bouncing on its own compression.
    int32_t n = Count();
    float critical = Diameter() / dt;
    float criticalPressure = m_density * critical * critical;
    float pressurePerWeight = kParticleStaticPressureStrength * criticalPressure;
    float maxPressure = kMaxParticlePressure * criticalPressure;
    if (!std::isfinite(pressurePerWeight) || !std::isfinite(maxPressure)) return;
    // Each round reads the pressures of the round before and writes new ones after the sums are
    // complete, so the order of the contacts has no influence on which values are read.
    for (int32_t t = 0; t < kParticleStaticPressureIterations; ++t) {
        m_accumulation.assign(static_cast<size_t>(n), 0.0f);
        for (const Contact& c : m_contacts) {
            if (((m_flags[static_cast<size_t>(c.a)] | m_flags[static_cast<size_t>(c.b)]) & kParticleStaticPressure) ==
                0)
                continue;
            m_accumulation[static_cast<size_t>(c.a)] += c.weight * m_staticPressures[static_cast<size_t>(c.b)];
            m_accumulation[static_cast<size_t>(c.b)] += c.weight * m_staticPressures[static_cast<size_t>(c.a)];
        }
        for (int32_t i = 0; i < n; ++i) {
            size_t k = static_cast<size_t>(i);
            // Others are held at 0, so they add nothing to the sums of their flagged neighbours in
            // the next round.
            if ((m_flags[k] & kParticleStaticPressure) == 0) {
                m_staticPressures[k] = 0.0f;
                continue;
            }
            float w = m_weights[k];
            // A weight below the minimum makes the second term negative. The clamp below then
            // stops at 0, so thin fluid is not sucked together.
            float h = (m_accumulation[k] + pressurePerWeight * (w - kMinParticleWeight)) /
                      (w + kParticleStaticPressureRelaxation);
            m_staticPressures[k] = std::isfinite(h) ? std::clamp(h, 0.0f, maxPressure) : 0.0f;
        }
    }
}

void CPhysicsParticleSystem::SolveElastic(float dt) {
    // Each triangle is turned back towards its rest shape, rotated by the
    // rotation that best fits where its corners are about to be.
    float base = kParticleElasticStrength / dt;
    for (const Triad& triad : m_triads) {
        if ((triad.flags & kParticleElastic) == 0) continue;
        b2Vec2& va = m_velocities[static_cast<size_t>(triad.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(triad.b)];
        b2Vec2& vc = m_velocities[static_cast<size_t>(triad.c)];
        // Works on where the corners would be after this step. The velocities are references, so a
        // triad sees what the triads before it have already changed.
        b2Vec2 pa = m_positions[static_cast<size_t>(triad.a)] + dt * va;
        b2Vec2 pb = m_positions[static_cast<size_t>(triad.b)] + dt * vb;
        b2Vec2 pc = m_positions[static_cast<size_t>(triad.c)] + dt * vc;
        b2Vec2 middle = (1.0f / 3.0f) * (pa + pb + pc);
        pa -= middle;
        pb -= middle;
        pc -= middle;
        b2Rot r;
        // The crosses sum to the sine and the dots to the cosine of the best rotation, both times
        // a common factor that the division by length removes. If the triangle has made a quarter
        // turn, the dots sum to 0, the crosses are positive, and r becomes s = 1, c = 0.
        r.s = b2Cross(triad.pa, pa) + b2Cross(triad.pb, pb) + b2Cross(triad.pc, pc);
        r.c = b2Dot(triad.pa, pa) + b2Dot(triad.pb, pb) + b2Dot(triad.pc, pc);
        float length = std::sqrt(r.s * r.s + r.c * r.c);
        // A triangle collapsed to a point fits no rotation better than another and is left alone
        // for this step.
        if (!(length > 0.0f) || !std::isfinite(length)) continue;
        r.s /= length;
        r.c /= length;
        float strength = base * triad.strength;
        // The rest offsets and the present ones both sum to zero, so the three changes cancel out
        // and the triangle's total momentum is kept.
        va += strength * (b2Mul(r, triad.pa) - pa);
        vb += strength * (b2Mul(r, triad.pb) - pb);
        vc += strength * (b2Mul(r, triad.pc) - pc);
    }
}

void CPhysicsParticleSystem::SolveSpring(float dt) {
    // Each pair's distance where the particles are about to be is drawn back
    // towards its rest distance.
    float base = kParticleSpringStrength / dt;
    for (const Pair& pair : m_pairs) {
        if ((pair.flags & kParticleSpring) == 0) continue;
        b2Vec2& va = m_velocities[static_cast<size_t>(pair.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(pair.b)];
        b2Vec2 d =
            (m_positions[static_cast<size_t>(pair.b)] + dt * vb) - (m_positions[static_cast<size_t>(pair.a)] + dt * va);
        float r1 = d.Length();
        if (!(r1 > b2_epsilon) || !std::isfinite(r1)) continue;
        // For a rest distance of 1 and a coming distance of 1.2, f points from b to a with a
        // length of 0.2 times base and strength. Subtracting it from a and adding it to b draws
        // the two together.
        b2Vec2 f = (base * pair.strength * (pair.distance - r1) / r1) * d;
        va -= f;
        vb += f;
    }
}

void CPhysicsParticleSystem::SolveBarrier(float dt) {
    // A barrier pair is a segment that no particle of another group may
    // cross: one that would within the collision time takes the segment's
    // velocity where it would meet it, for this step's move only.
    for (int32_t i = 0; i < Count(); ++i) {
        uint32_t flags = m_flags[static_cast<size_t>(i)];
        if ((flags & (kParticleBarrier | kParticleWall)) == (kParticleBarrier | kParticleWall))
            m_velocities[static_cast<size_t>(i)].SetZero();
    }
    float tmax = kParticleBarrierCollisionTime * dt;
    for (const Pair& pair : m_pairs) {
        if ((pair.flags & kParticleBarrier) == 0) continue;
        int32_t a = pair.a, b = pair.b;
        b2Vec2 pa = m_positions[static_cast<size_t>(a)], pb = m_positions[static_cast<size_t>(b)];
        b2Vec2 va = m_velocities[static_cast<size_t>(a)], vb = m_velocities[static_cast<size_t>(b)];
        // No particle moves more than a diameter a step (LimitVelocity), so
        // one that would cross in this step lies within a diameter of the
        // segment's sweep.
        b2AABB box;
        b2Vec2 reach(Diameter(), Diameter());
        box.lowerBound = b2Min(b2Min(pa, pa + tmax * va), b2Min(pb, pb + tmax * vb)) - reach;
        box.upperBound = b2Max(b2Max(pa, pa + tmax * va), b2Max(pb, pb + tmax * vb)) + reach;
        if (!box.IsValid()) continue;
        const CParticleGroup* groupA = m_groupOf[static_cast<size_t>(a)];
        const CParticleGroup* groupB = m_groupOf[static_cast<size_t>(b)];
        b2Vec2 pba = pb - pa, vba = vb - va;
        ForEachInBox(box, [&](int32_t c) {
            const CParticleGroup* groupC = m_groupOf[static_cast<size_t>(c)];
            // Particles of either end's group pass freely, and so do particles in no group when an
            // end is in none, because the null pointers compare equal.
            if (groupC == groupA || groupC == groupB || c == a || c == b) return;
            // A rigid group's particles move as their group does.
            if (groupC != nullptr && (groupC->m_groupFlags & kParticleGroupRigid) != 0) return;
            if ((m_flags[static_cast<size_t>(c)] & (kParticleZombie | kParticleWall)) != 0) return;
            b2Vec2 pc = m_positions[static_cast<size_t>(c)];
            b2Vec2& vc = m_velocities[static_cast<size_t>(c)];
            // c meets the moving segment at time t and fraction s when
            // (1 - s)(pa + t va) + s (pb + t vb) = pc + t vc.
            b2Vec2 pca = pc - pa, vca = vc - va;
            // Seen from a, c is on the segment's line when the cross product of pba + t vba and
            // pca + t vca is zero, which gives e2 t^2 + e1 t + e0 = 0. For a resting segment from
            // (0, 0) to (1, 0) and c at (0.5, -1) moving at (0, 2), e2 = 0, e1 = 2 and e0 = -1, so
            // t = 0.5.
            float e2 = b2Cross(vba, vca);
            float e1 = b2Cross(pba, vca) - b2Cross(pca, vba);
            float e0 = b2Cross(pba, pca);
            auto fraction = [&](float t) {
                b2Vec2 qba = pba + t * vba, qca = pca + t * vca;
                float q2 = b2Dot(qba, qba);
                // The place along the segment at time t, 0 at a and 1 at b. A segment shrunk to a
                // point answers -1, which fails the range tests below.
                return q2 > 0.0f ? b2Dot(qba, qca) / q2 : -1.0f;
            };
            float s = -1.0f, t = -1.0f;
            if (e2 == 0.0f) {
                // Without the linear term too, the distance to the line does not change, so there
                // is no moment of crossing.
                if (e1 == 0.0f) return;
                t = -e0 / e1;
                if (!(t >= 0.0f && t < tmax)) return;
                s = fraction(t);
                if (!(s >= 0.0f && s <= 1.0f)) return;
            } else {
                float det = e1 * e1 - 4.0f * e0 * e2;
                if (!(det >= 0.0f)) return;
                float root = std::sqrt(det);
                float t1 = (-e1 - root) / (2.0f * e2), t2 = (-e1 + root) / (2.0f * e2);
                // A negative e2 turns the order of the roots around. The earlier meeting has to be
                // tried first, and the later one counts when the first is in the past, too late or
                // beyond the ends of the segment.
                if (t1 > t2) std::swap(t1, t2);
                t = t1;
                s = fraction(t);
                if (!(t >= 0.0f && t < tmax && s >= 0.0f && s <= 1.0f)) {
                    t = t2;
                    if (!(t >= 0.0f && t < tmax)) return;
                    s = fraction(t);
                    if (!(s >= 0.0f && s <= 1.0f)) return;
                }
            }
            // The velocity of the segment at the meeting place. Moving along with it, c stays on
            // its own side; Step takes the change back through the hold after the move.
            b2Vec2 change = va + s * vba - vc;
            vc += change;
            m_barrierHolds.push_back(BarrierHold{c, change});
        });
    }
}

void CPhysicsParticleSystem::SolveWall() {
    for (int32_t i = 0; i < Count(); ++i)
        if ((m_flags[static_cast<size_t>(i)] & kParticleWall) != 0) m_velocities[static_cast<size_t>(i)].SetZero();
}

void CPhysicsParticleSystem::LimitVelocity(float dt) {
    // Faster than a diameter a step, particles would pass through each other.
    float limit = Diameter() / dt;
    float limit2 = limit * limit;
    for (b2Vec2& v : m_velocities) {
        float s2 = b2Dot(v, v);
        // If the squared speed overflows to infinity, the factor is 0: a finite velocity becomes
        // zero, and an infinite one becomes NaN, which the next line clears.
        if (s2 > limit2) v *= limit / std::sqrt(s2);
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) v.SetZero();
    }
}

namespace {

// The nearest fixture a particle's motion meets this step.
struct MotionHit {
    bool hit = false;
    // The part of the step's motion covered before the hit; 1 is the whole motion.
    float fraction = 1.0f;
    b2Vec2 normal{0.0f, 0.0f};
    b2Fixture* fixture = nullptr;
};

// Far beyond any world a game builds, and small enough that the ray cast's
// products of coordinates stay finite.
constexpr float kCastLimit = 1.0e18f;

bool CastableMotion(const b2Vec2& p1, const b2Vec2& p2) {
    // NaN fails every comparison, so this also refuses non-finite points.
    return std::fabs(p1.x) < kCastLimit && std::fabs(p1.y) < kCastLimit && std::fabs(p2.x) < kCastLimit &&
           std::fabs(p2.y) < kCastLimit;
}

// A particle a script placed at NaN or at an absurd distance meets nothing:
// Box2D's ray casts answer NaN or assert on such input.
MotionHit CastMotion(const std::vector<b2Fixture*>& fixtures, const b2Vec2& p1, const b2Vec2& p2) {
    MotionHit best;
    if (!CastableMotion(p1, p2)) return best;
    b2AABB segment;
    segment.lowerBound = b2Min(p1, p2);
    segment.upperBound = b2Max(p1, p2);
    b2RayCastInput input;
    input.p1 = p1;
    input.p2 = p2;
    for (b2Fixture* fixture : fixtures) {
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            if (!b2TestOverlap(segment, fixture->GetAABB(child))) continue;
            // The range shrinks to the best hit so far, so later casts cannot answer anything
            // farther away.
            input.maxFraction = best.fraction;
            b2RayCastOutput output;
            if (!fixture->RayCast(&output, input, child)) continue;
            // The edge cast can answer a NaN fraction; it must never become
            // the next cast's limit.
            if (!(output.fraction >= 0.0f && output.fraction <= best.fraction)) continue;
            // A first hit is taken even at a fraction of exactly 1, where a strict comparison with
            // the starting value would miss it.
            if (output.fraction < best.fraction || !best.hit) {
                best.hit = true;
                best.fraction = output.fraction;
                best.normal = output.normal;
                best.fixture = fixture;
            }
        }
    }
    return best;
}

}  // namespace

b2AABB CPhysicsParticleSystem::MotionBounds(float dt) const {
    // Motions no cast will follow stay out, so that one stray particle does
    // not stop the others meeting the fixtures. Empty bounds are invalid.
    b2AABB all;
    // Starts inside out, so that the first accepted point sets both corners.
    all.lowerBound = b2Vec2(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    all.upperBound = -all.lowerBound;
    for (int32_t i = 0; i < Count(); ++i) {
        b2Vec2 p1 = m_positions[static_cast<size_t>(i)];
        b2Vec2 p2 = p1 + dt * m_velocities[static_cast<size_t>(i)];
        if (!CastableMotion(p1, p2)) continue;
        all.lowerBound = b2Min(all.lowerBound, b2Min(p1, p2));
        all.upperBound = b2Max(all.upperBound, b2Max(p1, p2));
    }
    return all;
}

void CPhysicsParticleSystem::SolveCollision(float dt) {
    int32_t n = Count();
    if (n == 0) return;
    b2AABB all = MotionBounds(dt);
    if (!all.IsValid()) return;
    std::vector<b2Fixture*>& fixtures = m_fixtures;
    fixtures.clear();
    FixtureGather gather(&fixtures, m_skipFixture);
    m_world->QueryAABB(&gather, all);
    if (fixtures.empty()) return;
    float mass = ParticleMass();
    for (int32_t i = 0; i < n; ++i) {
        uint32_t flags = m_flags[static_cast<size_t>(i)];
        if ((flags & (kParticleWall | kParticleZombie)) != 0) continue;
        CParticleGroup* group = m_groupOf[static_cast<size_t>(i)];
        // Rigid groups meet the fixtures as a whole (SolveRigid).
        if (group != nullptr && (group->m_groupFlags & kParticleGroupRigid) != 0) continue;
        b2Vec2 p = m_positions[static_cast<size_t>(i)];
        b2Vec2& v = m_velocities[static_cast<size_t>(i)];
        MotionHit hit = CastMotion(fixtures, p, p + dt * v);
        if (!hit.hit) continue;
        b2Vec2 point = p + (hit.fraction * dt) * v;
        // The velocity that brings the particle to just in front of the surface by the end of this
        // step. With dt = 0.1, a start at x = 0, a wall at x = 1 and a slop of 0.005, it ends at
        // 0.995, so a speed of 20 becomes 9.95. Motion along the surface past the hit is given up
        // too.
        b2Vec2 stopped = (1.0f / dt) * (point + b2_linearSlop * hit.normal - p);
        b2Body* body = hit.fixture->GetBody();
        if (body->GetType() == b2_dynamicBody) {
            // The body moves away by its own velocity there; the particle may
            // follow it, and the impulse it gets is the momentum lost.
            b2Vec2 vb = body->GetLinearVelocityFromWorldPoint(point);
            float along = b2Dot(vb, hit.normal);
            if (along > 0.0f) stopped += along * hit.normal;
            body->ApplyLinearImpulse(mass * (v - stopped), point, true);
        }
        v = stopped;
    }
}

// Turns the separate velocities that the passes gave a rigid group's particles into one motion of
// the whole, corrects that against the fixtures, and writes it back to the particles as
// velocities. Groups without particles or without mass are passed over.
void CPhysicsParticleSystem::SolveRigid(float dt) {
    std::vector<b2Fixture*>& fixtures = m_fixtures;
    fixtures.clear();
    bool gathered = false;
    for (CParticleGroup* group : m_groups) {
        if ((group->m_groupFlags & kParticleGroupRigid) == 0 || group->Count() == 0) continue;
        ParticleGroupStats stats = GroupStats(group);
        if (!(stats.mass > 0.0f)) continue;
        b2Vec2 linear = stats.linearVelocity;
        float angular = stats.angularVelocity;
        float invMass = 1.0f / stats.mass;
        float invInertia = stats.inertia > 0.0f ? 1.0f / stats.inertia : 0.0f;
        if (!gathered) {
            // The fixtures are queried for the first rigid group that needs them and shared by the
            // rest, so a world without rigid groups pays nothing.
            b2AABB all = MotionBounds(dt);
            // MotionBounds uses the particles' own velocities, while the casts below follow the
            // rigid motion. The margin leaves room for the two to differ.
            all.lowerBound -= b2Vec2(1.0f, 1.0f);
            all.upperBound += b2Vec2(1.0f, 1.0f);
            FixtureGather gather(&fixtures, m_skipFixture);
            if (all.IsValid()) m_world->QueryAABB(&gather, all);
            gathered = true;
        }
        // The group is one body against the fixtures: each particle whose
        // rigid motion meets a fixture is a contact that may not close
        // faster than it reaches the surface.
        std::vector<RigidContact>& contacts = m_rigidContacts;
        contacts.clear();
        if (!fixtures.empty()) {
            for (int32_t i = group->m_first; i < group->m_last; ++i) {
                b2Vec2 p = m_positions[static_cast<size_t>(i)];
                b2Vec2 r = p - stats.centre;
                b2Vec2 v = linear + Cross(angular, r);
                MotionHit hit = CastMotion(fixtures, p, p + dt * v);
                if (!hit.hit) continue;
                b2Vec2 point = p + (hit.fraction * dt) * v;
                // The speed along the normal at which the particle just reaches the surface. From
                // 0.5 above a floor, with dt = 0.1 and a slop of 0.005, that is -0.495 / 0.1 =
                // -4.95; falling faster than that gets corrected.
                float allowed = b2Dot(point + b2_linearSlop * hit.normal - p, hit.normal) / dt;
                contacts.push_back(RigidContact{r, hit.normal, point, allowed, 0.0f, hit.fixture->GetBody()});
            }
        }
        // A correction at one contact changes the velocity at the others, so all of them are gone
        // over several times.
        for (int32_t iteration = 0; iteration < kRigidIterations && !contacts.empty(); ++iteration) {
            for (RigidContact& c : contacts) {
                float vn = b2Dot(linear + Cross(angular, c.r), c.normal);
                float rn = Cross(c.r, c.normal);
                float k = invMass + invInertia * rn * rn;
                float lambda = (c.allowed - vn) / k;
                // The running total is kept from going negative, not the single correction. A
                // contact can give back what a former round added too much, yet cannot pull the
                // group onto the surface.
                float total = std::max(c.accumulated + lambda, 0.0f);
                lambda = total - c.accumulated;
                c.accumulated = total;
                linear += (lambda * invMass) * c.normal;
                angular += invInertia * rn * lambda;
            }
        }
        // The solve treats fixtures as immovable; dynamic bodies get the opposite of the total
        // once it is settled.
        for (const RigidContact& c : contacts)
            if (c.accumulated > 0.0f && c.body->GetType() == b2_dynamicBody)
                c.body->ApplyLinearImpulse(-c.accumulated * c.normal, c.point, true);
        // Moving every particle by one transform keeps the shape exact.
        b2Rot rotation(angular * dt);
        b2Vec2 centre = stats.centre;
        b2Vec2 moved = centre + dt * linear;
        for (int32_t i = group->m_first; i < group->m_last; ++i) {
            b2Vec2 p = m_positions[static_cast<size_t>(i)];
            b2Vec2 target = moved + b2Mul(rotation, p - centre);
            // The velocity that makes Step's move land exactly on the target. Positions are not
            // written here, so a later change of these velocities would break the shape.
            m_velocities[static_cast<size_t>(i)] = (1.0f / dt) * (target - p);
        }
        b2Transform& xf = group->m_transform;
        // The group's transform is carried along by the same motion at once, ahead of the
        // particles, which follow in Step.
        xf.p = moved + b2Mul(rotation, xf.p - centre);
        xf.q = b2Mul(rotation, xf.q);
    }
}

void CPhysicsParticleSystem::RemoveZombies() {
    int32_t n = Count();
    int32_t kept = 0;
    bool any = false;
    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) != 0) any = true;
    if (any) {
        // Survivors before each old index give the new group bounds.
        for (CParticleGroup* group : m_groups) {
            // Counted under the old indices, while the flags are still in their old places. With 5
            // particles of which 1 and 3 are marked, a group at [1, 4) has one survivor before it
            // and one inside, and becomes [1, 2).
            int32_t before = 0, inside = 0;
            for (int32_t i = 0; i < group->m_first; ++i)
                if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) == 0) ++before;
            for (int32_t i = group->m_first; i < group->m_last; ++i)
                if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) == 0) ++inside;
            if (inside != group->Count()) group->m_depthStale = true;
            group->m_first = before;
            group->m_last = before + inside;
        }
        // New indices of the survivors; -1 for the zombies.
        std::vector<int32_t> moved(static_cast<size_t>(n), -1);
        for (int32_t i = 0, next = 0; i < n; ++i)
            if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) == 0) moved[static_cast<size_t>(i)] = next++;
        auto gone = [&moved](int32_t index) { return moved[static_cast<size_t>(index)] < 0; };
        // A bond goes as soon as one of its ends is gone. This has to come before the renumbering
        // below, which would store -1 for a removed end.
        std::erase_if(m_pairs, [&gone](const Pair& p) { return gone(p.a) || gone(p.b); });
        std::erase_if(m_triads, [&gone](const Triad& t) { return gone(t.a) || gone(t.b) || gone(t.c); });
        for (Pair& pair : m_pairs) {
            pair.a = moved[static_cast<size_t>(pair.a)];
            pair.b = moved[static_cast<size_t>(pair.b)];
        }
        for (Triad& triad : m_triads) {
            triad.a = moved[static_cast<size_t>(triad.a)];
            triad.b = moved[static_cast<size_t>(triad.b)];
            triad.c = moved[static_cast<size_t>(triad.c)];
        }
        for (int32_t i = 0; i < n; ++i) {
            size_t from = static_cast<size_t>(i);
            if ((m_flags[from] & kParticleZombie) != 0) continue;
            // The target is at or before the source, so copying in place overwrites nothing that
            // is still to be read. The survivors keep their order, which keeps each group's range
            // contiguous.
            size_t to = static_cast<size_t>(kept++);
            m_flags[to] = m_flags[from];
            m_positions[to] = m_positions[from];
            m_velocities[to] = m_velocities[from];
            m_colours[to] = m_colours[from];
            m_userData[to] = m_userData[from];
            m_groupOf[to] = m_groupOf[from];
            m_staticPressures[to] = m_staticPressures[from];
            m_depths[to] = m_depths[from];
        }
        size_t size = static_cast<size_t>(kept);
        m_flags.resize(size);
        m_positions.resize(size);
        m_velocities.resize(size);
        m_colours.resize(size);
        m_userData.resize(size);
        m_groupOf.resize(size);
        m_staticPressures.resize(size);
        m_depths.resize(size);
    }
    // Runs even when nothing was marked, so a group made empty goes as well if it may. Going
    // backwards keeps the remaining indices right while DestroyGroup erases from the list. Empty
    // groups without the automatic flag stay.
    for (size_t g = m_groups.size(); g-- > 0;) {
        CParticleGroup* group = m_groups[g];
        if (group->Count() == 0 && group->m_destroyAutomatically) DestroyGroup(group);
    }
}
