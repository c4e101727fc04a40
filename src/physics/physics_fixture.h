// Fixture definitions: what a script or an object describes before binding it
// to an instance. Lengths are metres.
#pragma once

#include <box2d/b2_fixture.h>

#include <cstdint>

class CInstance;

enum class PhysicsShapeKind : uint8_t { None, Circle, Box, Edge, Polygon, Chain };

// The collision filter kept by this system: 32-bit category and mask words
// (Box2D's own are 16-bit) and the group index.
struct PhysicsFilter {
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    bool AddPoint(float x, float y);
    bool CheckConvex();
    // Builds the polygon or chain from the point list; false when the shape
    // cannot be made (the reason has been reported).
    bool FinaliseShape(CInstance* instance);

    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    bool m_awake = true;
    int32_t m_pointCount = 0;
    int32_t m_pointCapacity = 0;
    b2Vec2* m_pPoints = nullptr;
    bool m_kinematic = false;
    bool m_closed = false;
    int32_t m_id;
    PhysicsShapeKind m_shapeKind = PhysicsShapeKind::None;
    // The shape, user data, friction 0.2, restitution 0, density 0, sensor
    // false; the filter words live in m_filter.
    b2FixtureDef m_def;
    PhysicsFilter m_filter;
    // The points reversed, for the back side of a chain.
    b2Shape* m_pChainBack = nullptr;

private:
    void ClearShape();
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
// Deletes every definition (run end); ids keep counting.
void PhysicsFixture_DeleteAll();
