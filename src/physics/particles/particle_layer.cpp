/*
 * Keeps a WorldParticles record for each physics world that uses particles: its particle system, a
 * table of group handles and the group being defined. Calls arrive in script units, so lengths are
 * multiplied by the world's scale on the way in and divided by it on the way out. A group is built
 * in order: BeginGroup fills the definition, GroupCircle, GroupBox or GroupPolygon with
 * GroupAddPoint sets the outline, and GroupEnd creates the group and returns its slot number.
 * Polygon and box outlines are checked before the particle system sees them. Drawing reads the
 * system's arrays and writes sprite quads through the global hooks.
 */
#include "physics/particles/particle_layer.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/buffer/buffer.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_world.h"
#include "script/rvalue.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// All null until PhysicsParticles_SetDrawHooks is called; DrawQuads returns early while one of the
// first three is missing.
PhysicsParticleDrawHooks g_drawHooks;

// None holds only until a first shape is chosen, and GroupEnd then answers -1.
enum class GroupShape { None, Circle, Box, Polygon };

// A world's particles, its group slots and the group definition that keeps
// its values from one group to the next.
struct WorldParticles {
    explicit WorldParticles(b2World* world) : system(world) {}

    CPhysicsParticleSystem system;
    // The index is the handle that callers hold. A null entry is free and may be given to a later
    // group, so a handle kept past its group's end can come to name another one.
    std::vector<CParticleGroup*> slots;
    ParticleGroupDef def;
    // Neither the kind nor the outline is reset by GroupEnd, so calling it again without a new
    // shape builds another group from the same values.
    GroupShape shape = GroupShape::None;
    b2CircleShape circle;
    b2PolygonShape box;
    std::vector<b2Vec2> polygon;
};

// The lowest byte of the colour is taken first: 0xFF8040 splits into 0x40, 0x80 and 0xFF. Alpha
// goes through PhysicsParticles_AlphaByte, so 0.5 becomes 127.
ParticleColour ColourBytes(uint32_t colour, float alpha) {
    return ParticleColour{static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
                          static_cast<uint8_t>((colour >> 16) & 0xFF), PhysicsParticles_AlphaByte(alpha)};
}

// At least three points apart and not on one line: b2PolygonShape::Set
// would otherwise put a box of its own in place of the polygon.
bool PolygonUsable(const b2Vec2* points, int32_t count) {
    if (count < 3) return false;
    // Checked ahead of the areas because std::max would pass over a NaN product and let the bad
    // point through.
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
    // Takes the largest cross product over all triples, which is twice that triangle's area. A box
    // of sides 0.02 gives 0.0004 and passes; one of sides 0.008 gives 0.000064 and is refused.
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            for (int32_t k = j + 1; k < count; ++k) {
                b2Vec2 a = points[j] - points[i], b = points[k] - points[i];
                best = std::max(best, std::fabs(a.x * b.y - a.y * b.x));
            }
    // Twice the largest triangle's area, well above what Box2D treats as none.
    return best > 1e-4f;
}

// b2PolygonShape::Set's work (weld, hull, normals, centroid) done here in
// double precision, refusing what Box2D would stop on: fewer than three
// points apart, all on one line, or no area.
bool MakePolygon(const b2Vec2* points, int32_t count, b2PolygonShape* out) {
    if (!PolygonUsable(points, count)) return false;
    // The local arrays hold b2_maxPolygonVertices entries, so further points are dropped.
    count = std::min(count, static_cast<int32_t>(b2_maxPolygonVertices));
    double px[b2_maxPolygonVertices], py[b2_maxPolygonVertices];
    int32_t n = 0;
    // Points nearer than half the linear slop to one already kept are dropped, so the first of a
    // cluster stands for it. Distances are compared squared.
    const double weld = 0.5 * b2_linearSlop;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < n; ++j) {
            double dx = points[i].x - px[j], dy = points[i].y - py[j];
            if (dx * dx + dy * dy < weld * weld) unique = false;
        }
        if (unique) {
            px[n] = points[i].x;
            py[n] = points[i].y;
            ++n;
        }
    }
    // Welding may have merged points that passed the first test, so the count is checked again.
    if (n < 3) return false;
    // Gift wrapping from the rightmost point.
    int32_t i0 = 0;
    // An extreme point is sure to be a corner of the hull; of several equally far right, the one
    // with the smallest y is taken.
    for (int32_t i = 1; i < n; ++i)
        if (px[i] > px[i0] || (px[i] == px[i0] && py[i] < py[i0])) i0 = i;
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0, ih = i0;
    // Each pass adds the current corner and looks for the next one, going counter-clockwise, until
    // the walk is back at its start.
    for (;;) {
        // A hull has at most n corners. Should rounding keep the walk from closing, this ends it
        // before hull overflows.
        if (m >= n) return false;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The candidate is still the current corner itself, which gives no direction to
            // compare against, so the next point replaces it.
            if (ie == ih) {
                ie = j;
                continue;
            }
            double rx = px[ie] - px[hull[m]], ry = py[ie] - py[hull[m]];
            double vx = px[j] - px[hull[m]], vy = py[j] - py[hull[m]];
            double c = rx * vy - ry * vx;
            // A negative cross product puts j to the right of the line to the candidate, so j lies
            // further out. From (1,0) with candidate (0,0), the point (1,1) gives -1 and takes
            // over.
            if (c < 0.0) ie = j;
            // Of points on one line the farthest wins, so points in the middle of an edge never
            // become corners.
            if (c == 0.0 && vx * vx + vy * vy > rx * rx + ry * ry) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return false;
    double area = 0.0, cx = 0.0, cy = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        int32_t a = hull[i], b = hull[(i + 1) % m];
        double ex = px[b] - px[a], ey = py[b] - py[a];
        double length = std::sqrt(ex * ex + ey * ey);
        // Written as a negated test so that a NaN length is refused too.
        if (!(length > b2_epsilon)) return false;
        out->m_vertices[i].Set(static_cast<float>(px[a]), static_cast<float>(py[a]));
        // With corners running counter-clockwise, (ey, -ex) points outwards: the right side of a
        // square has edge (0,1) and normal (1,0).
        out->m_normals[i].Set(static_cast<float>(ey / length), static_cast<float>(-ex / length));
        // Triangles from the first vertex.
        double e1x = px[a] - px[hull[0]], e1y = py[a] - py[hull[0]];
        double e2x = px[b] - px[hull[0]], e2y = py[b] - py[hull[0]];
        double triangle = 0.5 * (e1x * e2y - e1y * e2x);
        area += triangle;
        // A triangle's centroid, measured from the first corner, is (e1 + e2) / 3, and it is
        // weighted by the triangle's area. For the unit square the sums come to (-0.5, 0.5) from
        // corner (1,0) with area 1, so the centroid is (0.5, 0.5).
        cx += triangle * (e1x + e2x) / 3.0;
        cy += triangle * (e1y + e2y) / 3.0;
    }
    if (!(area > 1e-6)) return false;
    // The count is written only on success. On the failure paths in the loop and after it, the
    // vertices and normals may already be partly overwritten, so a caller must not use the shape
    // when false comes back.
    out->m_count = m;
    out->m_radius = b2_polygonRadius;
    out->m_centroid.Set(static_cast<float>(px[hull[0]] + cx / area), static_cast<float>(py[hull[0]] + cy / area));
    return true;
}

// A two-sided chain is two fixtures of one record, the second its points
// reversed: particles meet edges from both sides already.
bool ChainBack(b2Fixture* fixture) {
    // A fixture without a record gives false, as does the front fixture of a chain.
    const PhysicsFixtureData* data = Physics_FixtureData(fixture);
    return data != nullptr && data->back == fixture;
}

// One object serves every world. Of makes a world's record when there is none, while Find only
// looks, so that counting, drawing or stepping a world without particles does not create a system
// for it.
class ParticleLayer final : public IPhysicsParticles {
public:
    WorldParticles* Of(CPhysicsWorld* world) {
        auto it = m_worlds.find(world);
        if (it != m_worlds.end()) return it->second.get();
        auto made = std::make_unique<WorldParticles>(world->World());
        WorldParticles* state = made.get();
        // The system keeps the record's address as context. The record is held by unique_ptr, so
        // that address stays the same when the map rehashes.
        state->system.SetGroupDestroyedCallback(&ParticleLayer::GroupDestroyed, state);
        state->system.SetFixtureFilter(&ChainBack);
        m_worlds.emplace(world, std::move(made));
        return state;
    }
    WorldParticles* Find(CPhysicsWorld* world) {
        auto it = m_worlds.find(world);
        return it != m_worlds.end() ? it->second.get() : nullptr;
    }

    // Reached through the callback set in Of. Clearing the slot keeps Slot from handing out a
    // pointer to a group that is gone.
    static void GroupDestroyed(void* context, CParticleGroup* group) {
        auto* state = static_cast<WorldParticles*>(context);
        for (CParticleGroup*& slot : state->slots)
            if (slot == group) slot = nullptr;
    }

    // Null covers three cases alike: a world without particles, a number outside the table and a
    // slot whose group has ended. The group methods build on this check.
    CParticleGroup* Slot(CPhysicsWorld* world, int32_t slot) {
        WorldParticles* state = Find(world);
        if (state == nullptr || slot < 0 || slot >= static_cast<int32_t>(state->slots.size())) return nullptr;
        return state->slots[static_cast<size_t>(slot)];
    }

    // Position and velocity are both lengths to the physics world and take the scale: at scale
    // 0.1, x = 50 is stored as 5.
    int32_t CreateParticle(CPhysicsWorld* world, uint32_t flags, float x, float y, float vx, float vy, uint32_t colour,
                           float alpha, int32_t category) override {
        float k = world->Scale();
        ParticleDef def;
        def.flags = flags;
        def.position.Set(x * k, y * k);
        def.velocity.Set(vx * k, vy * k);
        def.colour = ColourBytes(colour, alpha);
        def.userData = category;
        return Of(world)->system.CreateParticle(def);
    }

    void DeleteParticle(CPhysicsWorld* world, int32_t index) override { Of(world)->system.DestroyParticle(index); }

    void DeleteRegionCircle(CPhysicsWorld* world, float x, float y, float radius) override {
        float k = world->Scale();
        b2CircleShape shape;
        shape.m_radius = radius * k;
        // The shape stays centred on its own origin, and the transform carries it to the place.
        b2Transform xf(b2Vec2(x * k, y * k), b2Rot(0.0f));
        Of(world)->system.DestroyParticlesInShape(shape, xf);
    }

    void DeleteRegionBox(CPhysicsWorld* world, float x, float y, float halfWidth, float halfHeight) override {
        float k = world->Scale();
        b2Vec2 corners[4] = {b2Vec2(-halfWidth * k, -halfHeight * k), b2Vec2(halfWidth * k, -halfHeight * k),
                             b2Vec2(halfWidth * k, halfHeight * k), b2Vec2(-halfWidth * k, halfHeight * k)};
        // A box without area holds no particle.
        if (!PolygonUsable(corners, 4)) return;
        b2PolygonShape shape;
        shape.SetAsBox(halfWidth * k, halfHeight * k);
        b2Transform xf(b2Vec2(x * k, y * k), b2Rot(0.0f));
        Of(world)->system.DestroyParticlesInShape(shape, xf);
    }

    void DeleteRegionPolygon(CPhysicsWorld* world, const float* points, int32_t count) override {
        float k = world->Scale();
        // Fits the fixed array below. The input holds x and y in turn, so point i is read from 2i
        // and 2i + 1, and points past the limit are ignored.
        count = std::min(count, static_cast<int32_t>(b2_maxPolygonVertices));
        b2Vec2 vertices[b2_maxPolygonVertices];
        for (int32_t i = 0; i < count; ++i)
            vertices[i].Set(points[2 * i] * k, points[2 * i + 1] * k);
        b2PolygonShape shape;
        if (!MakePolygon(vertices, count, &shape)) return;
        // The points are already world positions, hence no offset or turn.
        b2Transform xf;
        xf.SetIdentity();
        Of(world)->system.DestroyParticlesInShape(shape, xf);
    }

    void SetFlags(CPhysicsWorld* world, int32_t index, uint32_t flags) override {
        CPhysicsParticleSystem& system = Of(world)->system;
        // An index outside the live particles is ignored.
        if (index >= 0 && index < system.Count()) system.Flags()[index] = flags;
    }

    // Category 0 selects all particles, so those whose own category is 0 cannot be picked out
    // alone. The flags are replaced, not merged.
    void SetCategoryFlags(CPhysicsWorld* world, int32_t category, uint32_t flags) override {
        CPhysicsParticleSystem& system = Of(world)->system;
        for (int32_t i = 0; i < system.Count(); ++i)
            if (category == 0 || system.UserData()[i] == category) system.Flags()[i] = flags;
    }

    void Draw(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) override {
        // With no ExtDraw, each particle is drawn in its own colour, unscaled and unturned.
        DrawQuads(world, typeMask, category, sprite, frame, nullptr);
    }

    void DrawExt(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xScale,
                 float yScale, float angle, uint32_t colour, float alpha) override {
        ExtDraw ext{xScale, yScale, angle, colour, alpha};
        DrawQuads(world, typeMask, category, sprite, frame, &ext);
    }

    int32_t Count(CPhysicsWorld* world) override {
        WorldParticles* state = Find(world);
        return state != nullptr ? state->system.Count() : 0;
    }

    void WriteData(CPhysicsWorld* world, IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end) override {
        WorldParticles* state = Find(world);
        if (state == nullptr || buffer == nullptr) return;
        const CPhysicsParticleSystem& system = state->system;
        int32_t count = system.Count();
        // The range is half-open. An empty one inside the particles writes nothing, and one
        // reaching past the count is refused whole rather than cut short.
        if (!(first >= 0 && first < count && first <= end && end <= count)) return;
        float inverse = 1.0f / world->Scale();
        // The position taken here is sought again after the loop, so the caller finds the buffer
        // where it was.
        int32_t start = buffer->Seek(1, 0);
        // Values pass through a double, which holds each 32-bit integer exactly.
        auto put = [buffer](int type, double value) {
            RValue v;
            RValue_InitReal(&v, value);
            buffer->Write(type, &v);
        };
        // One record per particle, its fields in the fixed order of the bits. A reader must use
        // the same dataFlags; with all five bits set a record holds 4 + 8 + 8 + 4 + 4 = 28 bytes
        // of values.
        for (int32_t i = first; i < end; ++i) {
            if ((dataFlags & 1) != 0) put(eBuffer_U32, system.Flags()[i]);
            if ((dataFlags & 2) != 0) {
                put(eBuffer_F32, system.Positions()[i].x * inverse);
                put(eBuffer_F32, system.Positions()[i].y * inverse);
            }
            if ((dataFlags & 4) != 0) {
                put(eBuffer_F32, system.Velocities()[i].x * inverse);
                put(eBuffer_F32, system.Velocities()[i].y * inverse);
            }
            if ((dataFlags & 8) != 0) {
                const ParticleColour& c = system.Colours()[i];
                // Packed as ARGB: opaque pure red is 0xFFFF0000.
                put(eBuffer_U32,
                    static_cast<double>((static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.r) << 16) |
                                        (static_cast<uint32_t>(c.g) << 8) | c.b));
            }
            if ((dataFlags & 16) != 0) put(eBuffer_S32, system.UserData()[i]);
        }
        buffer->Seek(0, start);
    }

    // Overwrites the definition's values but leaves the shape alone, so an outline set earlier
    // stays in force until another is chosen.
    void BeginGroup(CPhysicsWorld* world, uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                    float vy, float angularVelocity, uint32_t colour, float alpha, float strength,
                    int32_t category) override {
        float k = world->Scale();
        ParticleGroupDef& def = Of(world)->def;
        def.flags = flags;
        def.groupFlags = groupFlags;
        def.position.Set(x * k, y * k);
        // Scripts give degrees; the sign flips as well as the unit, so 90 is stored as about
        // -1.571.
        def.angle = static_cast<float>(-angle * kPi / 180.0);
        def.linearVelocity.Set(vx * k, vy * k);
        def.angularVelocity = static_cast<float>(angularVelocity * kPi / 180.0);
        def.colour = ColourBytes(colour, alpha);
        def.strength = strength;
        def.destroyAutomatically = true;
        def.userData = category;
    }

    void GroupCircle(CPhysicsWorld* world, float radius) override {
        WorldParticles* state = Of(world);
        state->shape = GroupShape::Circle;
        state->circle.m_p.SetZero();
        // A negative radius counts by its size. The centre stays at zero because the definition's
        // position places the group.
        state->circle.m_radius = std::fabs(radius * world->Scale());
    }

    void GroupBox(CPhysicsWorld* world, float halfWidth, float halfHeight) override {
        WorldParticles* state = Of(world);
        // A zero half size becomes one script unit before scaling, so at scale 0.1 it ends up as
        // 0.1.
        if (halfWidth == 0.0f) halfWidth = 1.0f;
        if (halfHeight == 0.0f) halfHeight = 1.0f;
        float k = world->Scale();
        state->shape = GroupShape::Box;
        state->box.SetAsBox(halfWidth * k, halfHeight * k);
    }

    // Empties the point list, so it must come before the GroupAddPoint calls for the new outline.
    void GroupPolygon(CPhysicsWorld* world) override {
        WorldParticles* state = Of(world);
        state->shape = GroupShape::Polygon;
        state->polygon.clear();
    }

    void GroupAddPoint(CPhysicsWorld* world, float x, float y) override {
        WorldParticles* state = Of(world);
        // Ignored unless a polygon is the current shape, and once it holds the most corners Box2D
        // takes.
        if (state->shape != GroupShape::Polygon || state->polygon.size() >= b2_maxPolygonVertices) return;
        float k = world->Scale();
        state->polygon.emplace_back(x * k, y * k);
    }

    // Returns the new group's slot number, or -1 when no shape was chosen, the shape is refused or
    // the system makes no group.
    int32_t GroupEnd(CPhysicsWorld* world) override {
        WorldParticles* state = Of(world);
        const b2Shape* shape = nullptr;
        // Declared outside the switch because shape may point to it until the group has been
        // created.
        b2PolygonShape polygon;
        switch (state->shape) {
            case GroupShape::None:
                return -1;
            case GroupShape::Circle:
                // A circle without size, or one of no real size, holds nothing.
                if (!(state->circle.m_radius > 0.0f) || !std::isfinite(state->circle.m_radius)) return -1;
                shape = &state->circle;
                break;
            case GroupShape::Box: {
                const b2Vec2* v = state->box.m_vertices;
                if (!PolygonUsable(v, state->box.m_count)) return -1;
                shape = &state->box;
                break;
            }
            case GroupShape::Polygon:
                if (!MakePolygon(state->polygon.data(), static_cast<int32_t>(state->polygon.size()), &polygon))
                    return -1;
                // The definition keeps the hull that Set made.
                state->polygon.assign(polygon.m_vertices, polygon.m_vertices + polygon.m_count);
                shape = &polygon;
                break;
        }
        CParticleGroup* group = state->system.CreateParticleGroup(state->def, *shape);
        if (group == nullptr) return -1;
        return AllocSlot(state, group);
    }

    // Joining a group with itself is ignored. The slot of the second group is not cleared here;
    // that is left to GroupDestroyed.
    void GroupJoin(CPhysicsWorld* world, int32_t to, int32_t from) override {
        CParticleGroup* a = Slot(world, to);
        CParticleGroup* b = Slot(world, from);
        if (a == nullptr || b == nullptr || a == b) return;
        Find(world)->system.JoinParticleGroups(a, b);
    }

    void GroupDelete(CPhysicsWorld* world, int32_t slot) override {
        CParticleGroup* group = Slot(world, slot);
        if (group == nullptr) return;
        WorldParticles* state = Find(world);
        state->system.DestroyParticlesInGroup(group);
        // Freed at once, whether or not the system has reported the group's end yet, so the handle
        // stops working as soon as this returns.
        state->slots[static_cast<size_t>(slot)] = nullptr;
    }

    int32_t GroupCount(CPhysicsWorld* world, int32_t slot) override {
        CParticleGroup* group = Slot(world, slot);
        return group != nullptr ? group->Count() : 0;
    }

    // On false the two outputs are left untouched.
    bool GroupRange(CPhysicsWorld* world, int32_t slot, int32_t* first, int32_t* count) override {
        CParticleGroup* group = Slot(world, slot);
        if (group == nullptr) return false;
        *first = group->First();
        *count = group->Count();
        return true;
    }

    // A missing group reads as 0, which a real group can also give. Centre, velocity and position
    // are turned back into script units; mass and inertia are returned as the physics system has
    // them.
    float GroupValue(CPhysicsWorld* world, int32_t slot, PhysicsParticleGroupValue value) override {
        CParticleGroup* group = Slot(world, slot);
        if (group == nullptr) return 0.0f;
        float inverse = 1.0f / world->Scale();
        const double degrees = 180.0 / kPi;
        ParticleGroupStats stats = Find(world)->system.GroupStats(group);
        switch (value) {
            case PhysicsParticleGroupValue::Mass:
                return stats.mass;
            case PhysicsParticleGroupValue::Inertia:
                return stats.inertia;
            case PhysicsParticleGroupValue::CentreX:
                return stats.centre.x * inverse;
            case PhysicsParticleGroupValue::CentreY:
                return stats.centre.y * inverse;
            case PhysicsParticleGroupValue::VelocityX:
                return stats.linearVelocity.x * inverse;
            case PhysicsParticleGroupValue::VelocityY:
                return stats.linearVelocity.y * inverse;
            case PhysicsParticleGroupValue::AngularVelocity:
                return static_cast<float>(stats.angularVelocity * degrees);
            case PhysicsParticleGroupValue::X:
                return group->Transform().p.x * inverse;
            case PhysicsParticleGroupValue::Y:
                return group->Transform().p.y * inverse;
            case PhysicsParticleGroupValue::Angle:
                return static_cast<float>(group->Transform().q.GetAngle() * degrees);
        }
        return 0.0f;
    }

    void SetGroupFlags(CPhysicsWorld* world, int32_t slot, uint32_t flags) override {
        if (CParticleGroup* group = Slot(world, slot)) group->SetGroupFlags(flags);
    }

    uint32_t GroupFlags(CPhysicsWorld* world, int32_t slot) override {
        CParticleGroup* group = Slot(world, slot);
        return group != nullptr ? group->GroupFlags() : 0;
    }

    // Asking for a setting makes the world's system if there is none, so the answer is then that
    // system's starting value. Only the radius is a length and is divided by the scale.
    float Setting(CPhysicsWorld* world, PhysicsParticleSetting setting) override {
        const CPhysicsParticleSystem& system = Of(world)->system;
        switch (setting) {
            case PhysicsParticleSetting::MaxCount:
                return static_cast<float>(system.MaxCount());
            case PhysicsParticleSetting::Radius:
                return system.Radius() / world->Scale();
            case PhysicsParticleSetting::Density:
                return system.Density();
            case PhysicsParticleSetting::Damping:
                return system.Damping();
            case PhysicsParticleSetting::GravityScale:
                return system.GravityScale();
        }
        return 0.0f;
    }

    void SetSetting(CPhysicsWorld* world, PhysicsParticleSetting setting, float value) override {
        CPhysicsParticleSystem& system = Of(world)->system;
        // A radius or density that is not a positive number would make no
        // particle mass or spacing; it is refused and the old value kept.
        switch (setting) {
            case PhysicsParticleSetting::MaxCount:
                system.SetMaxCount(static_cast<int32_t>(value));
                break;
            case PhysicsParticleSetting::Radius:
                // The scaled value is what is tested, so a tiny positive radius that becomes zero
                // after scaling is refused too.
                if (value * world->Scale() > 0.0f && std::isfinite(value * world->Scale()))
                    system.SetRadius(value * world->Scale());
                break;
            case PhysicsParticleSetting::Density:
                if (value > 0.0f && std::isfinite(value)) system.SetDensity(value);
                break;
            case PhysicsParticleSetting::Damping:
                if (std::isfinite(value)) system.SetDamping(value);
                break;
            case PhysicsParticleSetting::GravityScale:
                if (std::isfinite(value)) system.SetGravityScale(value);
                break;
        }
    }

    void Step(CPhysicsWorld* world, float dt) override {
        if (WorldParticles* state = Find(world)) state->system.Step(dt);
    }

    // Records are keyed by the world's address. Left in place, one would be found by a later world
    // that happens to get the same address.
    void WorldDestroyed(CPhysicsWorld* world) override { m_worlds.erase(world); }

private:
    // Values for one whole draw call: the angle is in degrees, and the colour has red in its
    // lowest byte.
    struct ExtDraw {
        float xScale, yScale, angle;
        uint32_t colour;
        float alpha;
    };

    // Reuses the lowest free slot, which keeps handles small, and grows the table only when it is
    // full.
    static int32_t AllocSlot(WorldParticles* state, CParticleGroup* group) {
        std::vector<CParticleGroup*>& slots = state->slots;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] == nullptr) {
                slots[i] = group;
                return static_cast<int32_t>(i);
            }
        size_t n = slots.size();
        // Always leaves room for at least one more: the sizes go 0, 1, 3, 6, 10.
        slots.resize((n * 3 + 3) / 2, nullptr);
        slots[n] = group;
        return static_cast<int32_t>(n);
    }

    // Works in two passes, one counting the particles to draw and one filling exactly that many
    // quads.
    void DrawQuads(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame,
                   const ExtDraw* ext) {
        WorldParticles* state = Find(world);
        if (state == nullptr || g_drawHooks.spriteFrame == nullptr || g_drawHooks.texture == nullptr ||
            g_drawHooks.allocVertices == nullptr)
            return;
        const CPhysicsParticleSystem& system = state->system;
        // Particles with no flags are drawn under every mask. With mask 4, flags 6 pass and flags
        // 2 do not. Both passes must use this same test, or the vertices written would not match
        // the room asked for.
        auto selected = [&](int32_t i) {
            uint32_t flags = system.Flags()[i];
            return (flags == 0 || (flags & typeMask) != 0) && (category == 0 || system.UserData()[i] == category);
        };
        int32_t drawn = 0;
        for (int32_t i = 0; i < system.Count(); ++i)
            if (selected(i)) ++drawn;
        if (drawn == 0) return;
        PhysicsParticleFrame f;
        if (!g_drawHooks.spriteFrame(sprite, frame, &f)) return;
        float invW = 0.0f, invH = 0.0f;
        if (!g_drawHooks.texture(f.texture, &invW, &invH)) return;
        // A frame without width or height is drawn one pixel wide or high instead of vanishing.
        if (f.targetWidth == 0) f.targetWidth = 1;
        if (f.targetHeight == 0) f.targetHeight = 1;
        // Six vertices per quad; a count past the batch's reach is not drawn.
        if (drawn > INT32_MAX / 6) return;
        // Asked for only after the other checks have passed, so no vertices are reserved and then
        // left unfilled.
        PhysicsParticleVertex* v = g_drawHooks.allocVertices(f.texture, drawn * 6);
        if (v == nullptr) return;
        float z = g_drawHooks.depth != nullptr ? g_drawHooks.depth() : 0.0f;
        // Pixels times the reciprocal size give texture coordinates: source x 64 and width 32 on a
        // 256-wide texture run from 0.25 to 0.375.
        float u0 = static_cast<float>(f.sourceX) * invW;
        float u1 = static_cast<float>(f.sourceX + f.sourceWidth) * invW;
        float v0 = static_cast<float>(f.sourceY) * invH;
        float v1 = static_cast<float>(f.sourceY + f.sourceHeight) * invH;
        float inverse = 1.0f / world->Scale();

        // The edges are relative to the particle, with the sprite's origin at its position: origin
        // 8 and width 16 span -8 to 8, and an xScale of 2 makes that -16 to 16.
        float left = static_cast<float>(f.targetX - f.xOrigin);
        float top = static_cast<float>(f.targetY - f.yOrigin);
        float right = left + static_cast<float>(f.targetWidth);
        float bottom = top + static_cast<float>(f.targetHeight);
        uint32_t extColour = 0;
        bool rotate = false;
        float c = 1.0f, s = 0.0f;
        if (ext != nullptr) {
            left = static_cast<float>(f.targetX - f.xOrigin) * ext->xScale;
            right = left + static_cast<float>(f.targetWidth) * ext->xScale;
            top = static_cast<float>(f.targetY - f.yOrigin) * ext->yScale;
            bottom = top + static_cast<float>(f.targetHeight) * ext->yScale;
            // Alpha is clamped here, where PhysicsParticles_AlphaByte wraps: 2.0 gives 510, which
            // becomes 255 here and 254 there. The negated test also turns NaN into 0.
            double a = std::trunc(static_cast<double>(ext->alpha) * 255.0);
            uint32_t alpha = !(a > 0.0) ? 0u : (a >= 256.0 ? 255u : static_cast<uint32_t>(a));
            // Swaps the lowest and third bytes to get ARGB: 0x0000FF at full alpha becomes
            // 0xFFFF0000.
            extColour =
                (alpha << 24) | ((ext->colour & 0xFF) << 16) | (ext->colour & 0xFF00) | ((ext->colour >> 16) & 0xFF);
            double radians = static_cast<double>(ext->angle) * kPi / 180.0;
            // Under about 0.057 degrees the turn is skipped.
            if (std::fabs(radians) >= 0.001) {
                rotate = true;
                c = static_cast<float>(std::cos(radians));
                s = static_cast<float>(std::sin(radians));
            }
        }
        // Two triangles sharing the diagonal from top left to bottom right. The texture
        // coordinates below must keep the same corner order.
        const float corners[6][2] = {{left, top},     {right, top},   {right, bottom},
                                     {right, bottom}, {left, bottom}, {left, top}};
        const float uvs[6][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u1, v1}, {u0, v1}, {u0, v0}};
        for (int32_t i = 0; i < system.Count(); ++i) {
            if (!selected(i)) continue;
            float px = system.Positions()[i].x * inverse;
            float py = system.Positions()[i].y * inverse;
            uint32_t colour = extColour;
            if (ext == nullptr) {
                const ParticleColour& pc = system.Colours()[i];
                colour = (static_cast<uint32_t>(pc.a) << 24) | (static_cast<uint32_t>(pc.r) << 16) |
                         (static_cast<uint32_t>(pc.g) << 8) | pc.b;
            }
            for (int32_t k = 0; k < 6; ++k) {
                float dx = corners[k][0], dy = corners[k][1];
                if (rotate) {
                    // Both results need the old dx and dy, hence the temporaries. With y pointing
                    // down, a positive angle turns counter-clockwise on screen: at 90 degrees
                    // (1,0) becomes (0,-1).
                    float rx = dx * c + dy * s;
                    float ry = dy * c - dx * s;
                    dx = rx;
                    dy = ry;
                }
                *v++ = PhysicsParticleVertex{px + dx, py + dy, z, colour, uvs[k][0], uvs[k][1]};
            }
        }
    }

    std::unordered_map<CPhysicsWorld*, std::unique_ptr<WorldParticles>> m_worlds;
};

ParticleLayer g_layer;

}  // namespace

// Replaces the whole set, so a member left null in the new hooks is null afterwards. The returned
// set lets a caller put the old one back.
PhysicsParticleDrawHooks PhysicsParticles_SetDrawHooks(const PhysicsParticleDrawHooks& hooks) {
    PhysicsParticleDrawHooks previous = g_drawHooks;
    g_drawHooks = hooks;
    return previous;
}

IPhysicsParticles* PhysicsParticles_Layer() {
    return &g_layer;
}

// The pointer is good until WorldDestroyed is called for that world.
CPhysicsParticleSystem* PhysicsParticles_System(CPhysicsWorld* world) {
    return &g_layer.Of(world)->system;
}

uint8_t PhysicsParticles_AlphaByte(double alpha) {
    double v = std::trunc(alpha * 255.0);
    // Out of range and NaN convert to the integer minimum, whose low byte is 0.
    if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) return 0;
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) & 0xFF);
}
