// The one gate between outside values (scripts, objects, the data image) and
// Box2D. The library keeps its assertions, which abort the process, so every
// value is checked here first; a refused value is reported and Box2D is not
// called.
#pragma once

#include <cstdint>

struct b2Vec2;
class b2Body;
class b2Fixture;
class b2Shape;

namespace physics_checks {

bool Finite(float value);
bool Finite(float x, float y);
// Reports "<what>: <reason>" as a non-fatal error and answers false; with an
// assertion hook installed (debug mode), the hook gets the text instead.
bool Refuse(const char* what, const char* reason);
using AssertHook = void (*)(bool condition, const char* text);
AssertHook SetAssertHook(AssertHook hook);

// Each answers true when Box2D accepts the value; otherwise it reports the
// refusal naming `what` and answers false.
bool Number(const char* what, float value);
bool Vector(const char* what, float x, float y);
bool Positive(const char* what, float value);
bool NotNegative(const char* what, float value);
// 3 to 8 points whose welded hull is a polygon with area.
bool PolygonPoints(const char* what, const b2Vec2* points, int32_t count);
// At least 2 points (3 for a loop), finite, neighbours (and the closing pair
// of a loop) further apart than the library's linear slop.
bool ChainPoints(const char* what, const b2Vec2* points, int32_t count, bool loop);
bool EdgePoints(const char* what, float x1, float y1, float x2, float y2);
// Mass data: finite, mass and inertia not negative, and a positive inertia
// above mass x |centre|^2 (the inertia about the centre must stay positive).
bool MassData(const char* what, float mass, float cx, float cy, float inertia);

// The mass a dynamic body would get from its fixtures (one of them taking
// another density, and new shapes added in front) as Box2D sums it: its
// rotational inertia about the centre of mass must come out positive, or
// the library aborts. Rounding makes a tiny shape far from the body origin
// fail, as do overflowing sizes and densities.
struct MassTerm {
    const b2Shape* shape;
    float density;
};
bool BodyMass(const char* what, b2Body* body, const b2Fixture* changed, float changedDensity, const MassTerm* added,
              int32_t addedCount);

}  // namespace physics_checks
