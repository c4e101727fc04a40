// Debug drawing of the physics state with the engine's 2-D primitives, in
// room pixels. Physics sits beside graphics, not above it, so the primitives
// arrive through a hook table that the program fills at start-up; without it
// nothing is drawn.
#pragma once

#include <box2d/b2_draw.h>

#include <cstdint>

class CPhysicsWorld;

struct PhysicsDrawHooks {
    // Engine colour from red, green and blue bytes.
    uint32_t (*makeColour)(int32_t r, int32_t g, int32_t b) = nullptr;
    // The draw colour; the draw alpha stays.
    void (*setColour)(uint32_t colour) = nullptr;
    void (*line)(float x1, float y1, float x2, float y2) = nullptr;
    void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) = nullptr;
    // In the box from (x1, y1) to (x2, y2).
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
};

// Installs the hooks; returns the previous set.
PhysicsDrawHooks Physics_SetDrawHooks(const PhysicsDrawHooks& hooks);
const PhysicsDrawHooks& Physics_DrawHooks();

// A Box2D colour component as a colour byte: int(c x 256), kept within 0 to
// 255 so that a full component stays full.
int32_t PhysicsDebug_ColourByte(float component);

// Colour bytes of one particle.
struct PhysicsParticleColour {
    uint8_t r, g, b, a;
};

// Box2D's debug drawer for one world: every point is divided by the world's
// scale on its way to the primitives.
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    // A filled square of `size` pixels around the point.
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    // For the particle layer: an outline circle of the radius round each
    // centre, in the particle's colour.
    void DrawParticles(const b2Vec2* centres, float radius, const PhysicsParticleColour* colours, int32_t count);

private:
    float K() const;
    void SetColour(const b2Color& colour);

    CPhysicsWorld* m_world;
};
