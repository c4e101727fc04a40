/*
 * Turns physics shapes into calls on replaceable drawing hooks, scaling metres to drawing units.
 * There are two paths: DrawDebug lets Box2D walk the whole world and call back the renderer's Draw
 * methods, while CPhysicsObject::DebugDraw walks one body's fixtures and joints itself with a
 * factor from its caller. Both share g_hooks, and a null hook leaves out its kind of output. The
 * instance path sets no colour, so it draws in whatever colour is current.
 */
#include "physics/physics_debug.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>

#include <cmath>

#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

PhysicsDrawHooks g_hooks;

void Line(float x1, float y1, float x2, float y2) {
    if (g_hooks.line != nullptr) g_hooks.line(x1, y1, x2, y2);
}

}  // namespace

// Replaces the whole set, so a member left null turns that kind of drawing off. The old set is
// returned by value, ready to be passed back in later.
PhysicsDrawHooks Physics_SetDrawHooks(const PhysicsDrawHooks& hooks) {
    PhysicsDrawHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// This is a reference to the live set, so its contents change with the next Physics_SetDrawHooks;
// copy it to keep a snapshot.
const PhysicsDrawHooks& Physics_DrawHooks() {
    return g_hooks;
}

// Maps 0.5 to 128, and 1.0 to 256, which is capped at 255. The negated comparison also sends NaN
// to 0, and both limits must come before the cast, which is undefined for values an int32_t cannot
// hold.
int32_t PhysicsDebug_ColourByte(float component) {
    float scaled = component * 256.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<int32_t>(scaled);
}

// ---- Box2D's walk of the world ----

float CPhysicsDebugRender::K() const {
    // Scale is metres per drawing unit, so 0.1 gives a factor of 10. It is read again for each
    // callback and must not be 0.
    return 1.0f / m_world->Scale();
}

void CPhysicsDebugRender::SetColour(const b2Color& colour) {
    // Both hooks are needed, since one consumes what the other makes. Without them the shape is
    // still drawn, in the current colour.
    if (g_hooks.makeColour == nullptr || g_hooks.setColour == nullptr) return;
    g_hooks.setColour(g_hooks.makeColour(PhysicsDebug_ColourByte(colour.r), PhysicsDebug_ColourByte(colour.g),
                                         PhysicsDebug_ColourByte(colour.b)));
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    SetColour(colour);
    float k = K();
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& p = vertices[i];
        // The modulo closes the outline: with 4 vertices the last line runs from 3 back to 0.
        const b2Vec2& q = vertices[(i + 1) % count];
        Line(p.x * k, p.y * k, q.x * k, q.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    SetColour(colour);
    if (count < 3 || g_hooks.triangle == nullptr) return;
    float k = K();
    // A fan about vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4). This fills the shape
    // correctly because Box2D's polygons are convex.
    for (int32 i = 1; i + 1 < count; ++i)
        g_hooks.triangle(vertices[0].x * k, vertices[0].y * k, vertices[i].x * k, vertices[i].y * k,
                         vertices[i + 1].x * k, vertices[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) {
    SetColour(colour);
    float k = K();
    // The hook takes the corners of the bounding box. Centre (3,2), radius 1 and a factor of 10
    // give (20,10) to (40,30). The last argument asks for an outline.
    if (g_hooks.ellipse != nullptr)
        g_hooks.ellipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                        (centre.y + radius) * k, true);
}

// The axis Box2D passes is left unnamed and unused, so the drawing does not show how far a circle
// has turned.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour) {
    SetColour(colour);
    float k = K();
    if (g_hooks.ellipse != nullptr)
        g_hooks.ellipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                        (centre.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    SetColour(colour);
    float k = K();
    Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    // A length in metres, so the axes grow and shrink with the world scale, unlike the size in
    // DrawPoint.
    constexpr float kAxis = 0.4f;
    float k = K();
    b2Vec2 p = xf.p;
    b2Vec2 x = p + kAxis * xf.q.GetXAxis();
    b2Vec2 y = p + kAxis * xf.q.GetYAxis();
    // The colour is passed ready made, so this works without the makeColour hook.
    if (g_hooks.setColour != nullptr) g_hooks.setColour(255);
    Line(p.x * k, p.y * k, x.x * k, x.y * k);
    if (g_hooks.setColour != nullptr) g_hooks.setColour(16711680);
    Line(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour) {
    SetColour(colour);
    if (g_hooks.triangle == nullptr) return;
    float k = K();
    // The size is not multiplied by k, so a point looks equally large at any scale. Size 4 at
    // (100,50) fills the square from (98,48) to (102,52) with two triangles.
    float h = size * 0.5f;
    float cx = p.x * k;
    float cy = p.y * k;
    g_hooks.triangle(cx - h, cy - h, cx + h, cy - h, cx + h, cy + h, false);
    g_hooks.triangle(cx - h, cy - h, cx + h, cy + h, cx - h, cy + h, false);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const PhysicsParticleColour* colours,
                                        int32_t count) {
    float k = K();
    for (int32_t i = 0; i < count; ++i) {
        // The colours run parallel to the centres and are optional; when null, all particles take
        // the current colour.
        if (colours != nullptr && g_hooks.makeColour != nullptr && g_hooks.setColour != nullptr)
            g_hooks.setColour(g_hooks.makeColour(colours[i].r, colours[i].g, colours[i].b));
        if (g_hooks.ellipse != nullptr)
            g_hooks.ellipse((centres[i].x - radius) * k, (centres[i].y - radius) * k, (centres[i].x + radius) * k,
                            (centres[i].y + radius) * k, true);
    }
}

// Translates the caller's flag bits one by one, because they are not Box2D's own values. Flags of
// 5 show shapes and centres of mass; bits without a line here, such as 16, have no effect.
void CPhysicsWorld::DrawDebug(int32_t flags) {
    uint32 bits = 0;
    if ((flags & 1) != 0) bits |= b2Draw::e_shapeBit;
    if ((flags & 2) != 0) bits |= b2Draw::e_jointBit;
    if ((flags & 4) != 0) bits |= b2Draw::e_centerOfMassBit;
    if ((flags & 8) != 0) bits |= b2Draw::e_aabbBit;
    if ((flags & 64) != 0) bits |= b2Draw::e_pairBit;
    m_debugRender->SetFlags(bits);
    m_world->DebugDraw();
    // Cleared again so that a later walk of the world draws nothing unless it sets its own flags.
    m_debugRender->SetFlags(0);
}

// ---- One instance's body ----

void CPhysicsObject::DebugDraw(float k) {
    // DrawFixtures and DrawJoints use m_body without a test of their own, so this check has to
    // come before both.
    if (m_body == nullptr) return;
    DrawFixtures(k);
    DrawJoints(k);
}

void CPhysicsObject::DrawFixtures(float k) {
    const b2Vec2 origin = m_body->GetPosition();
    // Worked out once, since all fixtures of a body share its rotation. Shapes other than circles
    // and polygons are passed over.
    float c = std::cos(m_body->GetAngle());
    float s = std::sin(m_body->GetAngle());
    for (b2Fixture* f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // Round the body origin: the circle's own centre is not used.
            float r = shape->m_radius;
            if (g_hooks.ellipse != nullptr)
                g_hooks.ellipse((origin.x - r) * k, (origin.y - r) * k, (origin.x + r) * k, (origin.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            int32_t n = polygon->m_count;
            for (int32_t i = 0; i < n; ++i) {
                const b2Vec2& p = polygon->m_vertices[i];
                const b2Vec2& q = polygon->m_vertices[(i + 1) % n];
                // Rotates the local vertex, then moves it to the body. At 90 degrees c is 0 and s
                // is 1, so vertex (1,0) on a body at (5,5) lands on (5,6).
                float px = p.x * c - p.y * s + origin.x;
                float py = p.x * s + p.y * c + origin.y;
                float qx = q.x * c - q.y * s + origin.x;
                float qy = q.x * s + q.y * c + origin.y;
                Line(px * k, py * k, qx * k, qy * k);
            }
        }
    }
}

void CPhysicsObject::DrawJoints(float k) {
    // Box2D lists a joint with both of its bodies, so drawing both instances draws the joint
    // twice.
    for (b2JointEdge* edge = m_body->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint);
        // The record's kind takes precedence. Without a record Box2D's own type number is used,
        // which picks the right case only where the kJoint constants have the same values.
        int32_t kind = record != nullptr ? record->m_kind : static_cast<int32_t>(joint->GetType());
        b2Vec2 a = joint->GetAnchorA();
        b2Vec2 b = joint->GetAnchorB();
        switch (kind) {
            case kJointRevolute: {
                float x = a.x * k;
                float y = a.y * k;
                // The cross spans 4 drawing units whatever the scale, because the offsets are
                // added after the multiplication.
                Line(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
                Line(x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f);
                break;
            }
            case kJointPrismatic: {
                const b2Vec2 origin = m_body->GetPosition();
                // Ends at this body's origin, so the two bodies of one joint draw different lines
                // from the same anchor.
                Line(a.x * k, a.y * k, origin.x * k, origin.y * k);
                break;
            }
            case kJointDistance:
                Line(a.x * k, a.y * k, b.x * k, b.y * k);
                break;
            case kJointPulley: {
                // The cast is unchecked and relies on kind matching the joint's real type.
                auto* pulley = static_cast<b2PulleyJoint*>(joint);
                b2Vec2 groundA = pulley->GetGroundAnchorA();
                b2Vec2 groundB = pulley->GetGroundAnchorB();
                // Each body draws only its own side of the rope, plus the line between the ground
                // anchors. The full pulley appears once both bodies are drawn.
                if (joint->GetBodyA() == m_body)
                    Line(a.x * k, a.y * k, groundA.x * k, groundA.y * k);
                else
                    Line(b.x * k, b.y * k, groundB.x * k, groundB.y * k);
                Line(groundA.x * k, groundA.y * k, groundB.x * k, groundB.y * k);
                break;
            }
            default:
                break;
        }
    }
}
