/*
 * Screens numbers, point lists and mass sums by repeating Box2D's own arithmetic before the
 * library runs it. A check that passes returns true and touches nothing; one that fails stops at
 * its first problem and returns through Refuse, so the caller gets false and a single message.
 * PolygonPoints rebuilds the hull with HullCount and then measures it, while BodyMass replays the
 * sum over a body's fixtures. The only state kept between calls is the installed hook, which
 * decides where Refuse sends its text.
 */
#include "physics/physics_checks.h"

#include <box2d/b2_body.h>
#include <box2d/b2_common.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_math.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_shape.h>

#include <cmath>
#include <cstdio>

#include "script/runner_hooks.h"

namespace physics_checks {

bool Finite(float value) {
    return std::isfinite(value);
}

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

namespace {
// While this is null, refusals go to the runner's error report.
AssertHook g_assertHook = nullptr;
}  // namespace

// Returns the hook it replaces, so a caller can install one for a while and then put the earlier
// one back. Passing null restores error reports.
AssertHook SetAssertHook(AssertHook hook) {
    AssertHook previous = g_assertHook;
    g_assertHook = hook;
    return previous;
}

// The constant false lets a check end in "ok || Refuse(...)" or "return Refuse(...)". The text is
// cut to 255 characters and lives on this stack frame, so a hook that wants to keep it must copy
// it.
bool Refuse(const char* what, const char* reason) {
    char text[256];
    std::snprintf(text, sizeof(text), "%s: %s", what, reason);
    if (g_assertHook != nullptr) {
        g_assertHook(false, text);
    } else {
        ScriptHost()->Runner_ReportError(text, false);
    }
    return false;
}

bool Number(const char* what, float value) {
    return Finite(value) || Refuse(what, "the value is not a finite number");
}

bool Vector(const char* what, float x, float y) {
    return Finite(x, y) || Refuse(what, "the values are not finite numbers");
}

bool Positive(const char* what, float value) {
    return (Finite(value) && value > 0.0f) || Refuse(what, "the value must be a finite number above 0");
}

// Negative zero passes here, since -0.0f >= 0.0f holds, but Positive refuses it.
bool NotNegative(const char* what, float value) {
    return (Finite(value) && value >= 0.0f) || Refuse(what, "the value must be a finite number of at least 0");
}

namespace {

// The hull Box2D's polygon builder makes from the points: welded within half
// the linear slop, then gift-wrapped from the right-most point. Answers the
// hull's vertex count, 0 when the wrap does not close within 8 vertices.
int32_t HullCount(const b2Vec2* points, int32_t count, b2Vec2* hullOut) {
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    // Squared, to compare with squared distances: with a slop of 0.005, points less than 0.0025
    // apart merge.
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < n; ++j) {
            // Compares with kept points only. With a slop of 0.005 and x values 0, 0.002 and
            // 0.004, the second is dropped and the third stays, being 0.004 from the first.
            if (b2DistanceSquared(points[i], ps[j]) < weld) {
                unique = false;
                break;
            }
        }
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return 0;
    int32_t i0 = 0;
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        // Ties on x go to the lower y, so the wrap starts at a true corner, which it can meet
        // again to close.
        if (ps[i].x > x0 || (ps[i].x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = ps[i].x;
        }
    }
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        // Must come before the write, because hull has no slot beyond the maximum and rounding
        // among nearly collinear points could keep the wrap from meeting i0.
        if (m >= b2_maxPolygonVertices) return 0;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The candidate is still the current vertex and gives no direction to compare, so the
            // next point takes its place.
            if (ie == ih) {
                ie = j;
                continue;
            }
            b2Vec2 r = ps[ie] - ps[hull[m]];
            b2Vec2 v = ps[j] - ps[hull[m]];
            float c = b2Cross(r, v);
            // A negative cross product puts j to the right of the line to ie, so j is further out
            // and the hull runs counter-clockwise. From (1,0) with ie at (0,0), j at (1,1) gives
            // -1 and wins.
            if (c < 0.0f) ie = j;
            // On one line the farther point wins, which leaves points in the middle of a side out
            // of the hull.
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    for (int32_t i = 0; i < m; ++i)
        hullOut[i] = ps[hull[i]];
    return m;
}

}  // namespace

bool PolygonPoints(const char* what, const b2Vec2* points, int32_t count) {
    // The count comes first because HullCount fills arrays of b2_maxPolygonVertices entries
    // without checking it.
    if (count < 3 || count > b2_maxPolygonVertices) return Refuse(what, "a polygon needs 3 to 8 points");
    for (int32_t i = 0; i < count; ++i)
        if (!Finite(points[i].x, points[i].y)) return Refuse(what, "a point is not a finite number");
    b2Vec2 hull[b2_maxPolygonVertices];
    int32_t m = HullCount(points, count, hull);
    // Collinear points end here: (0,0), (1,0), (2,0) wrap from (2,0) to (0,0) and back, a hull of
    // 2.
    if (m < 3) return Refuse(what, "the points do not enclose an area");
    for (int32_t i = 0; i < m; ++i) {
        b2Vec2 edge = hull[(i + 1) % m] - hull[i];
        if (edge.LengthSquared() <= b2_epsilon * b2_epsilon) return Refuse(what, "the points do not enclose an area");
    }
    // The library's area sum also takes the first vertex with itself, which
    // a difference that overflows turns into NaN.
    for (int32_t i = 1; i < m; ++i) {
        b2Vec2 d = hull[i] - hull[0];
        if (!Finite(d.x, d.y)) return Refuse(what, "the points are too far apart");
    }
    // The area as the library sums it, from triangles about the first vertex.
    float area = 0.0f;
    // The hull (2,0), (2,2), (0,2), (0,0) gives two triangles of 2 each, an area of 4.
    for (int32_t i = 1; i + 1 < m; ++i)
        area += 0.5f * b2Cross(hull[i] - hull[0], hull[i + 1] - hull[0]);
    if (!Finite(area)) return Refuse(what, "the points are too far apart");
    if (!(area > b2_epsilon)) return Refuse(what, "the points do not enclose an area");
    return true;
}

bool ChainPoints(const char* what, const b2Vec2* points, int32_t count, bool loop) {
    if (count < (loop ? 3 : 2))
        return Refuse(what, loop ? "a closed chain needs 3 points or more" : "a chain needs 2 points or more");
    for (int32_t i = 0; i < count; ++i)
        if (!Finite(points[i].x, points[i].y)) return Refuse(what, "a point is not a finite number");
    const float slop = b2_linearSlop * b2_linearSlop;
    // Only neighbours are compared, so a chain may cross itself or come back to an earlier point.
    // A distance exactly equal to the slop is refused.
    for (int32_t i = 1; i < count; ++i)
        if (!(b2DistanceSquared(points[i - 1], points[i]) > slop))
            return Refuse(what, "two neighbouring points are too close");
    // A loop gets a closing segment from the last point to the first, so a list that repeats its
    // first point at the end is refused.
    if (loop && !(b2DistanceSquared(points[count - 1], points[0]) > slop))
        return Refuse(what, "two neighbouring points are too close");
    return true;
}

bool EdgePoints(const char* what, float x1, float y1, float x2, float y2) {
    return (Finite(x1, y1) && Finite(x2, y2)) || Refuse(what, "a point is not a finite number");
}

bool MassData(const char* what, float mass, float cx, float cy, float inertia) {
    if (!Finite(mass) || !Finite(cx, cy) || !Finite(inertia)) return Refuse(what, "the values are not finite numbers");
    if (mass < 0.0f || inertia < 0.0f) return Refuse(what, "mass and inertia must be at least 0");
    // The library takes the inertia about the origin and keeps it about the
    // centre of mass, which must stay positive.
    if (inertia > 0.0f) {
        // Box2D gives a body with mass 0 a mass of 1, so the same value is used here.
        float m = mass > 0.0f ? mass : 1.0f;
        // With mass 2 and centre (3,0) the term is 18: an inertia of 20 leaves 2 and passes, 18
        // leaves 0 and is refused.
        if (!(inertia - m * (cx * cx + cy * cy) > 0.0f))
            return Refuse(what, "the inertia must be above mass times the squared distance of the centre");
    }
    return true;
}

// Sums mass, first moment and inertia about the body origin, then moves the inertia to the centre
// of mass. The body may be null, in which case only the added shapes count. Nothing on the body is
// changed.
bool BodyMass(const char* what, b2Body* body, const b2Fixture* changed, float changedDensity, const MassTerm* added,
              int32_t addedCount) {
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    bool flat = false;
    auto add = [&](const b2Shape* shape, float density) {
        // Box2D skips fixtures without density when it sums mass, so a flat shape is acceptable as
        // long as its density is 0.
        if (density == 0.0f || flat) return;
        if (shape->GetType() == b2Shape::e_polygon) {
            // The library's own area sum, which it requires above epsilon.
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const b2Vec2 s = polygon->m_vertices[0];
            float area = 0.0f;
            for (int32_t i = 0; i < polygon->m_count; ++i) {
                b2Vec2 e1 = polygon->m_vertices[i] - s;
                b2Vec2 e2 = (i + 1 < polygon->m_count ? polygon->m_vertices[i + 1] : polygon->m_vertices[0]) - s;
                area += 0.5f * b2Cross(e1, e2);
            }
            // Has to run before ComputeMass, which asserts on such an area. The flag stops further
            // summing, and the refusal follows after the loops.
            if (polygon->m_count < 3 || !(area > b2_epsilon)) {
                flat = true;
                return;
            }
        }
        b2MassData data;
        shape->ComputeMass(&data, density);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    // Added shapes go first because Box2D puts new fixtures at the head of its list, and the
    // rounding of a float sum depends on its order.
    for (int32_t i = 0; i < addedCount; ++i)
        add(added[i].shape, added[i].density);
    if (body != nullptr) {
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
            add(f->GetShape(), f == changed ? changedDensity : f->GetDensity());
    }
    if (flat) return Refuse(what, "a shape with density has no area");
    if (!Finite(mass) || !Finite(centre.x, centre.y)) return Refuse(what, "the body's mass is out of range");
    // Until here centre holds mass times position. Mass 2 at x = 1 and mass 6 at x = 5 sum to 32,
    // and dividing by 8 gives 4. A total of 0 skips the division.
    if (mass > 0.0f) centre *= 1.0f / mass;
    // Checked as if rotation were free, so that freeing it later is safe.
    if (inertia > 0.0f && !(inertia - mass * b2Dot(centre, centre) > 0.0f))
        return Refuse(what, "the shape is too small for its distance from the body origin, or too large");
    return true;
}

}  // namespace physics_checks
