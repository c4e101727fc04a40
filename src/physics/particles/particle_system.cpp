#include "physics/particles/particle_system.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Spacing of particles in a group, in diameters; it also fixes a particle's
// mass (the area of one grid cell).
constexpr float kParticleStride = 0.75f;
// Neighbour weights at which pressure starts and stops growing.
constexpr float kMinParticleWeight = 1.0f;
constexpr float kMaxParticleWeight = 5.0f;
constexpr float kPressureStrength = 0.05f;
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
// Contact iterations of a rigid group against the world's fixtures.
constexpr int32_t kRigidIterations = 8;

constexpr int64_t kCellBias = int64_t{1} << 30;

int64_t CellOf(float v, float inverseCell) {
    float c = std::floor(v * inverseCell);
    if (std::isnan(c)) return 0;
    // Far-away particles share the outermost cells rather than overflow.
    c = std::clamp(c, -static_cast<float>(kCellBias - 2), static_cast<float>(kCellBias - 2));
    return static_cast<int64_t>(c);
}

uint64_t CellKey(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(cy + kCellBias) << 32) | static_cast<uint64_t>(cx + kCellBias);
}

float Cross(const b2Vec2& a, const b2Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

b2Vec2 Cross(float w, const b2Vec2& r) {
    return b2Vec2(-w * r.y, w * r.x);
}

// The fixtures whose boxes meet a box, sensors left out.
class FixtureGather : public b2QueryCallback {
public:
    explicit FixtureGather(std::vector<b2Fixture*>* out) : m_out(out) {}
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) m_out->push_back(fixture);
        return true;
    }

private:
    std::vector<b2Fixture*>* m_out;
};

}  // namespace

CPhysicsParticleSystem::CPhysicsParticleSystem(b2World* world) : m_world(world) {}

CPhysicsParticleSystem::~CPhysicsParticleSystem() {
    for (CParticleGroup* group : m_groups)
        delete group;
}

float CPhysicsParticleSystem::ParticleMass() const {
    float stride = kParticleStride * Diameter();
    return m_density * stride * stride;
}

void CPhysicsParticleSystem::SetRadius(float radius) {
    m_radius = radius;
}

void CPhysicsParticleSystem::SetDensity(float density) {
    m_density = density;
}

int32_t CPhysicsParticleSystem::Append(const ParticleDef& def, CParticleGroup* group) {
    if (Full()) return -1;
    m_flags.push_back(def.flags);
    m_positions.push_back(def.position);
    m_velocities.push_back(def.velocity);
    m_colours.push_back(def.colour);
    m_userData.push_back(def.userData);
    m_groupOf.push_back(group);
    return Count() - 1;
}

int32_t CPhysicsParticleSystem::CreateParticle(const ParticleDef& def) {
    return Append(def, nullptr);
}

void CPhysicsParticleSystem::DestroyParticle(int32_t index) {
    if (index < 0 || index >= Count()) return;
    m_flags[static_cast<size_t>(index)] |= kParticleZombie;
}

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

CParticleGroup* CPhysicsParticleSystem::CreateParticleGroup(const ParticleGroupDef& def, const b2Shape& shape) {
    auto* group = new CParticleGroup();
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_userData = def.userData;
    group->m_transform.Set(def.position, def.angle);
    group->m_first = Count();

    b2Transform identity;
    identity.SetIdentity();
    float stride = kParticleStride * Diameter();
    int32_t children = shape.GetChildCount();
    if (stride > 0.0f && std::isfinite(stride)) {
        for (int32_t child = 0; child < children; ++child) {
            b2AABB box;
            shape.ComputeAABB(&box, identity, child);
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
                    particle.velocity =
                        def.linearVelocity + Cross(def.angularVelocity, particle.position - def.position);
                    particle.colour = def.colour;
                    particle.userData = def.userData;
                    if (Append(particle, group) < 0) break;
                }
            }
        }
    }
    group->m_last = Count();
    m_groups.push_back(group);
    return group;
}

void CPhysicsParticleSystem::Permute(const std::vector<int32_t>& order) {
    auto apply = [&order](auto& values) {
        auto copy = values;
        for (size_t i = 0; i < order.size(); ++i)
            values[i] = copy[static_cast<size_t>(order[i])];
    };
    apply(m_flags);
    apply(m_positions);
    apply(m_velocities);
    apply(m_colours);
    apply(m_userData);
    apply(m_groupOf);
}

void CPhysicsParticleSystem::JoinParticleGroups(CParticleGroup* a, CParticleGroup* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    int32_t n = Count();
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(n));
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
        if (b->m_first > a->m_last && group->m_first >= a->m_last && group->m_first < b->m_first) {
            group->m_first += moved;
            group->m_last += moved;
        } else if (b->m_first < a->m_first && group->m_first >= b->m_last && group->m_first < a->m_last) {
            group->m_first -= moved;
            group->m_last -= moved;
        }
    }
    if (b->m_first < a->m_first) {
        a->m_first -= moved;
        a->m_last -= moved;
    }
    for (int32_t i = a->m_last; i < a->m_last + moved; ++i)
        m_groupOf[static_cast<size_t>(i)] = a;
    a->m_last += moved;
    a->m_groupFlags |= b->m_groupFlags;
    b->m_first = b->m_last = 0;
    DestroyGroup(b);
}

void CPhysicsParticleSystem::DestroyParticlesInGroup(CParticleGroup* group) {
    if (group == nullptr) return;
    for (int32_t i = group->m_first; i < group->m_last; ++i)
        m_flags[static_cast<size_t>(i)] |= kParticleZombie;
    // A group that was empty already would otherwise never go.
    group->m_destroyAutomatically = true;
}

void CPhysicsParticleSystem::DestroyGroup(CParticleGroup* group) {
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end()) return;
    m_groups.erase(it);
    if (m_groupDestroyed != nullptr) m_groupDestroyed(m_groupDestroyedContext, group);
    delete group;
}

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
    stats.angularVelocity = inertia > 0.0f ? angular / inertia : 0.0f;
    return stats;
}

// ---- Stepping ----

void CPhysicsParticleSystem::Step(float dt) {
    if (Count() == 0 || !(dt > 0.0f)) {
        RemoveZombies();
        return;
    }
    FindContacts();
    FindBodyContacts();
    SolveGravity(dt);
    SolveViscous();
    SolvePowder(dt);
    SolvePressure(dt);
    SolveDamping();
    SolveWall();
    LimitVelocity(dt);
    SolveCollision(dt);
    SolveRigid(dt);
    for (int32_t i = 0; i < Count(); ++i)
        m_positions[static_cast<size_t>(i)] += dt * m_velocities[static_cast<size_t>(i)];
    RemoveZombies();
}

void CPhysicsParticleSystem::FindContacts() {
    m_contacts.clear();
    float diameter = Diameter();
    if (!(diameter > 0.0f)) return;
    float inverseCell = 1.0f / diameter;
    int32_t n = Count();
    m_cellKeys.resize(static_cast<size_t>(n));
    m_sorted.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2& p = m_positions[static_cast<size_t>(i)];
        m_cellKeys[static_cast<size_t>(i)] = CellKey(CellOf(p.x, inverseCell), CellOf(p.y, inverseCell));
        m_sorted[static_cast<size_t>(i)] = i;
    }
    std::sort(m_sorted.begin(), m_sorted.end(), [this](int32_t a, int32_t b) {
        uint64_t ka = m_cellKeys[static_cast<size_t>(a)], kb = m_cellKeys[static_cast<size_t>(b)];
        return ka != kb ? ka < kb : a < b;
    });
    float d2 = diameter * diameter;
    auto consider = [&](int32_t a, int32_t b) {
        uint32_t fa = m_flags[static_cast<size_t>(a)], fb = m_flags[static_cast<size_t>(b)];
        if (((fa | fb) & kParticleZombie) != 0) return;
        if ((fa & fb & kParticleWall) != 0) return;
        CParticleGroup* ga = m_groupOf[static_cast<size_t>(a)];
        if (ga != nullptr && ga == m_groupOf[static_cast<size_t>(b)] && (ga->m_groupFlags & kParticleGroupRigid) != 0)
            return;
        b2Vec2 d = m_positions[static_cast<size_t>(b)] - m_positions[static_cast<size_t>(a)];
        float dist2 = b2Dot(d, d);
        if (!(dist2 < d2)) return;
        float dist = std::sqrt(dist2);
        b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0.0f, 0.0f);
        m_contacts.push_back(Contact{a, b, 1.0f - dist / diameter, normal});
    };
    auto keyOf = [this](int32_t s) { return m_cellKeys[static_cast<size_t>(m_sorted[static_cast<size_t>(s)])]; };
    auto lower = [&](uint64_t key) {
        auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), key, [this](int32_t index, uint64_t k) {
            return m_cellKeys[static_cast<size_t>(index)] < k;
        });
        return static_cast<int32_t>(it - m_sorted.begin());
    };
    for (int32_t s = 0; s < n; ++s) {
        int32_t a = m_sorted[static_cast<size_t>(s)];
        uint64_t key = keyOf(s);
        // The rest of the particle's own cell.
        for (int32_t t = s + 1; t < n && keyOf(t) == key; ++t)
            consider(a, m_sorted[static_cast<size_t>(t)]);
        int64_t cx = static_cast<int64_t>(key & 0xFFFFFFFFu) - kCellBias;
        int64_t cy = static_cast<int64_t>(key >> 32) - kCellBias;
        // Half of the neighbouring cells, so that each pair is found once:
        // the next cell on the row and three on the row below.
        const int64_t offsets[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        for (const auto& o : offsets) {
            uint64_t other = CellKey(cx + o[0], cy + o[1]);
            for (int32_t t = lower(other); t < n && keyOf(t) == other; ++t)
                consider(a, m_sorted[static_cast<size_t>(t)]);
        }
    }
}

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
    all.lowerBound -= margin;
    all.upperBound += margin;
    if (!all.IsValid()) return;
    std::vector<b2Fixture*>& fixtures = m_fixtures;
    fixtures.clear();
    FixtureGather gather(&fixtures);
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
            auto first = [this](uint64_t key) {
                return std::lower_bound(m_sorted.begin(), m_sorted.end(), key, [this](int32_t index, uint64_t k) {
                    return m_cellKeys[static_cast<size_t>(index)] < k;
                });
            };
            // Only the rows that hold particles are visited: tiny particles
            // make a fixture span more rows than there are particles.
            for (int64_t cy = y0; cy <= y1; ++cy) {
                auto row = first(CellKey(-(kCellBias - 2), cy));
                if (row == m_sorted.end()) break;
                cy = static_cast<int64_t>(m_cellKeys[static_cast<size_t>(*row)] >> 32) - kCellBias;
                if (cy > y1) break;
                uint64_t from = CellKey(x0, cy), to = CellKey(x1, cy);
                auto it = first(from);
                for (; it != m_sorted.end() && m_cellKeys[static_cast<size_t>(*it)] <= to; ++it) {
                    int32_t i = *it;
                    if ((m_flags[static_cast<size_t>(i)] & (kParticleZombie | kParticleWall)) != 0) continue;
                    b2DistanceInput input;
                    input.proxyA = shapeProxy;
                    input.proxyB.Set(&m_positions[static_cast<size_t>(i)], 1, 0.0f);
                    input.transformA = xf;
                    input.transformB.SetIdentity();
                    input.useRadii = true;
                    b2SimplexCache cache;
                    cache.count = 0;
                    b2DistanceOutput output;
                    b2Distance(&output, &cache, &input);
                    if (!(output.distance < diameter) || output.distance <= b2_epsilon) continue;
                    b2Vec2 normal = (1.0f / output.distance) * (m_positions[static_cast<size_t>(i)] - output.pointA);
                    m_bodyContacts.push_back(
                        BodyContact{i, fixture->GetBody(), 1.0f - output.distance / diameter, normal, output.pointA});
                }
            }
        }
    }
}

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
        b2Vec2 f = (0.5f * rate * (c.weight - threshold) * 0.1f) * c.normal;
        m_velocities[static_cast<size_t>(c.a)] -= f;
        m_velocities[static_cast<size_t>(c.b)] += f;
    }
}

void CPhysicsParticleSystem::SolvePressure(float dt) {
    int32_t n = Count();
    m_weights.assign(static_cast<size_t>(n), 0.0f);
    for (const Contact& c : m_contacts) {
        m_weights[static_cast<size_t>(c.a)] += c.weight;
        m_weights[static_cast<size_t>(c.b)] += c.weight;
    }
    for (const BodyContact& c : m_bodyContacts)
        m_weights[static_cast<size_t>(c.index)] += c.weight;
    float diameter = Diameter();
    float critical = diameter / dt;
    float pressurePerWeight = kPressureStrength * m_density * critical * critical;
    float velocityPerPressure = dt / (m_density * diameter);
    if (!std::isfinite(pressurePerWeight) || !std::isfinite(velocityPerPressure)) return;
    m_pressures.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        float w = std::min(m_weights[static_cast<size_t>(i)], kMaxParticleWeight);
        m_pressures[static_cast<size_t>(i)] = pressurePerWeight * std::max(0.0f, w - kMinParticleWeight);
    }
    float mass = ParticleMass();
    for (const BodyContact& c : m_bodyContacts) {
        float h = m_pressures[static_cast<size_t>(c.index)] + pressurePerWeight * c.weight;
        b2Vec2 dv = (velocityPerPressure * c.weight * h) * c.normal;
        m_velocities[static_cast<size_t>(c.index)] += dv;
        if (c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse(-mass * dv, c.point, true);
    }
    for (const Contact& c : m_contacts) {
        float h = m_pressures[static_cast<size_t>(c.a)] + m_pressures[static_cast<size_t>(c.b)];
        b2Vec2 f = (velocityPerPressure * c.weight * h) * c.normal;
        m_velocities[static_cast<size_t>(c.a)] -= f;
        m_velocities[static_cast<size_t>(c.b)] += f;
    }
}

void CPhysicsParticleSystem::SolveDamping() {
    float mass = ParticleMass();
    float invMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    for (const BodyContact& c : m_bodyContacts) {
        b2Vec2& v = m_velocities[static_cast<size_t>(c.index)];
        b2Vec2 vb = c.body->GetLinearVelocityFromWorldPoint(c.point);
        float vn = b2Dot(v - vb, c.normal);
        if (vn >= 0.0f) continue;
        float bodyInvMass = 0.0f, rn = 0.0f, bodyInvI = 0.0f;
        if (c.body->GetType() == b2_dynamicBody) {
            bodyInvMass = c.body->GetMass() > 0.0f ? 1.0f / c.body->GetMass() : 0.0f;
            float inertia =
                c.body->GetInertia() - c.body->GetMass() * b2Dot(c.body->GetLocalCenter(), c.body->GetLocalCenter());
            bodyInvI = inertia > 0.0f ? 1.0f / inertia : 0.0f;
            rn = Cross(c.point - c.body->GetWorldCenter(), c.normal);
        }
        float k = invMass + bodyInvMass + bodyInvI * rn * rn;
        if (!(k > 0.0f)) continue;
        float impulse = -std::min(m_damping * c.weight, 1.0f) * vn / k;
        v += (impulse * invMass) * c.normal;
        if (bodyInvMass > 0.0f) c.body->ApplyLinearImpulse(-impulse * c.normal, c.point, true);
    }
    for (const Contact& c : m_contacts) {
        b2Vec2& va = m_velocities[static_cast<size_t>(c.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(c.b)];
        float vn = b2Dot(vb - va, c.normal);
        if (vn >= 0.0f) continue;
        b2Vec2 f = (0.5f * std::min(m_damping * c.weight, 1.0f) * vn) * c.normal;
        va += f;
        vb -= f;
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
        if (s2 > limit2) v *= limit / std::sqrt(s2);
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) v.SetZero();
    }
}

namespace {

// The nearest fixture a particle's motion meets this step.
struct MotionHit {
    bool hit = false;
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
            input.maxFraction = best.fraction;
            b2RayCastOutput output;
            if (!fixture->RayCast(&output, input, child)) continue;
            // The edge cast can answer a NaN fraction; it must never become
            // the next cast's limit.
            if (!(output.fraction >= 0.0f && output.fraction <= best.fraction)) continue;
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
    FixtureGather gather(&fixtures);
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
            b2AABB all = MotionBounds(dt);
            all.lowerBound -= b2Vec2(1.0f, 1.0f);
            all.upperBound += b2Vec2(1.0f, 1.0f);
            FixtureGather gather(&fixtures);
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
                float allowed = b2Dot(point + b2_linearSlop * hit.normal - p, hit.normal) / dt;
                contacts.push_back(RigidContact{r, hit.normal, point, allowed, 0.0f, hit.fixture->GetBody()});
            }
        }
        for (int32_t iteration = 0; iteration < kRigidIterations && !contacts.empty(); ++iteration) {
            for (RigidContact& c : contacts) {
                float vn = b2Dot(linear + Cross(angular, c.r), c.normal);
                float rn = Cross(c.r, c.normal);
                float k = invMass + invInertia * rn * rn;
                float lambda = (c.allowed - vn) / k;
                float total = std::max(c.accumulated + lambda, 0.0f);
                lambda = total - c.accumulated;
                c.accumulated = total;
                linear += (lambda * invMass) * c.normal;
                angular += invInertia * rn * lambda;
            }
        }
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
            m_velocities[static_cast<size_t>(i)] = (1.0f / dt) * (target - p);
        }
        b2Transform& xf = group->m_transform;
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
            int32_t before = 0, inside = 0;
            for (int32_t i = 0; i < group->m_first; ++i)
                if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) == 0) ++before;
            for (int32_t i = group->m_first; i < group->m_last; ++i)
                if ((m_flags[static_cast<size_t>(i)] & kParticleZombie) == 0) ++inside;
            group->m_first = before;
            group->m_last = before + inside;
        }
        for (int32_t i = 0; i < n; ++i) {
            size_t from = static_cast<size_t>(i);
            if ((m_flags[from] & kParticleZombie) != 0) continue;
            size_t to = static_cast<size_t>(kept++);
            m_flags[to] = m_flags[from];
            m_positions[to] = m_positions[from];
            m_velocities[to] = m_velocities[from];
            m_colours[to] = m_colours[from];
            m_userData[to] = m_userData[from];
            m_groupOf[to] = m_groupOf[from];
        }
        size_t size = static_cast<size_t>(kept);
        m_flags.resize(size);
        m_positions.resize(size);
        m_velocities.resize(size);
        m_colours.resize(size);
        m_userData.resize(size);
        m_groupOf.resize(size);
    }
    for (size_t g = m_groups.size(); g-- > 0;) {
        CParticleGroup* group = m_groups[g];
        if (group->Count() == 0 && group->m_destroyAutomatically) DestroyGroup(group);
    }
}
