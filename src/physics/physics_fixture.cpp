/*
 * Holds shape descriptions that are built up step by step and looked up by number. A setter drops
 * the old shape and starts a new one: circle, box and edge are complete at once, while a polygon
 * or chain gathers points through AddPoint and becomes a usable Box2D shape when FinaliseShape
 * runs. Each definition owns its shapes and its point list, and the registry owns the definitions,
 * so a pointer from Create or Find holds only until that id is deleted.
 */
#include "physics/physics_fixture.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "physics/physics_checks.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "script/runner_hooks.h"

namespace {

// The map holds owning pointers, so a rehash moves the pointers while the definitions stay at
// their addresses.
std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>>& Registry() {
    static std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> registry(1024);
    return registry;
}
int32_t g_lastId = 0;

const char* ObjectName(CInstance* instance) {
    if (instance != nullptr && instance->m_pObject != nullptr && instance->m_pObject->m_pName != nullptr)
        return instance->m_pObject->m_pName;
    return "<undefined>";
}

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t id) : m_id(id) {
    m_def.friction = 0.2f;
    m_def.restitution = 0.0f;
    m_def.density = 0.0f;
    m_def.isSensor = false;
}

CPhysicsFixture::~CPhysicsFixture() {
    ClearShape();
}

// Returns the definition to kind None and frees what it owns. Deleting a null pointer does
// nothing, so this also works on a fresh object. Friction, density, filter and damping are kept
// and may be set before or after the shape.
void CPhysicsFixture::ClearShape() {
    delete m_def.shape;
    m_def.shape = nullptr;
    delete m_pChainBack;
    m_pChainBack = nullptr;
    delete[] m_pPoints;
    m_pPoints = nullptr;
    m_pointCount = 0;
    m_pointCapacity = 0;
    m_shapeKind = PhysicsShapeKind::None;
}

// The old shape goes before the radius is checked, so a refused value leaves the fixture without a
// shape. The box and edge setters keep the same order.
void CPhysicsFixture::SetCircleShape(float radius) {
    ClearShape();
    if (!physics_checks::Positive("physics fixture circle radius", radius)) return;
    auto* circle = new b2CircleShape();
    circle->m_p.SetZero();
    circle->m_radius = radius;
    m_def.shape = circle;
    m_shapeKind = PhysicsShapeKind::Circle;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
    ClearShape();
    if (!physics_checks::Positive("physics fixture box half width", halfWidth) ||
        !physics_checks::Positive("physics fixture box half height", halfHeight))
        return;
    auto* box = new b2PolygonShape();
    box->SetAsBox(halfWidth, halfHeight);
    m_def.shape = box;
    m_shapeKind = PhysicsShapeKind::Box;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    ClearShape();
    if (!physics_checks::EdgePoints("physics fixture edge", x1, y1, x2, y2)) return;
    m_pointCapacity = 2;
    m_pPoints = new b2Vec2[2];
    m_pPoints[0].Set(x1, y1);
    m_pPoints[1].Set(x2, y2);
    m_pointCount = 2;
    auto* edge = new b2EdgeShape();
    // The edge copies both points and collides from either side, so FinaliseShape has nothing left
    // to build for it.
    edge->SetTwoSided(m_pPoints[0], m_pPoints[1]);
    m_def.shape = edge;
    m_shapeKind = PhysicsShapeKind::Edge;
}

void CPhysicsFixture::SetPolygonShape() {
    ClearShape();
    m_def.shape = new b2PolygonShape();
    m_pointCapacity = 8;
    m_pPoints = new b2Vec2[8];
    m_shapeKind = PhysicsShapeKind::Polygon;
}

void CPhysicsFixture::SetChainShape(bool closed) {
    ClearShape();
    m_closed = closed;
    m_def.shape = new b2ChainShape();
    // A Box2D chain collides on one side only. This second shape takes the points in reverse order
    // and covers the other side.
    m_pChainBack = new b2ChainShape();
    m_pointCapacity = 8;
    m_pPoints = new b2Vec2[8];
    m_shapeKind = PhysicsShapeKind::Chain;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    if (m_shapeKind == PhysicsShapeKind::Polygon) {
        // The polygon list has a fixed size of 8 and a ninth point is refused; only the chain's
        // list grows.
        if (m_pointCount >= 8) return false;
        if (!physics_checks::Vector("physics fixture point", x, y)) return false;
        m_pPoints[m_pointCount++].Set(x, y);
        return CheckConvex();
    }
    if (m_shapeKind == PhysicsShapeKind::Chain) {
        if (!physics_checks::Vector("physics fixture point", x, y)) return false;
        if (m_pointCount >= m_pointCapacity) {
            // Grows by half: 8 becomes 12, then 18, then 27. The starting capacity must be at
            // least 2, since 1 * 3 / 2 is still 1.
            int32_t capacity = m_pointCount * 3 / 2;
            auto* grown = new b2Vec2[capacity];
            for (int32_t i = 0; i < m_pointCount; ++i)
                grown[i] = m_pPoints[i];
            delete[] m_pPoints;
            m_pPoints = grown;
            m_pointCapacity = capacity;
        }
        m_pPoints[m_pointCount++].Set(x, y);
        return true;
    }
    return false;
}

bool CPhysicsFixture::CheckConvex() {
    if (m_pointCount <= 2) return true;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        int32_t n = (i + 1) % m_pointCount;
        const b2Vec2& pi = m_pPoints[i];
        const b2Vec2& pn = m_pPoints[n];
        for (int32_t j = 0; j < m_pointCount; ++j) {
            if (j == i || j == n) continue;
            const b2Vec2& pj = m_pPoints[j];
            // Tells on which side of the edge from pi to pn the point pj lies. For (0,0), (1,0),
            // (1,1) it is 1 * 1 - 1 * 0 = 1, which passes; the opposite order gives -1. Zero fails
            // as well, so a repeated point or three points in a line are refused.
            float cross = (pj.y - pi.y) * (pn.x - pi.x) - (pj.x - pi.x) * (pn.y - pi.y);
            if (!(cross > 0.0f)) {
                char text[160];
                std::snprintf(text, sizeof(text),
                              "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
                ScriptHost()->Runner_ReportError(text, false);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::FinaliseShape(CInstance* instance) {
    // A circle or box has no point list and is already complete, and a definition without a shape
    // has nothing to build, so neither counts as a failure.
    if (m_pPoints == nullptr || m_def.shape == nullptr) return true;
    if (m_shapeKind == PhysicsShapeKind::Polygon) {
        if (m_pointCount <= 2) {
            char text[256];
            std::snprintf(text, sizeof(text), "Too few vertices in polygon shape fixture for %s", ObjectName(instance));
            ScriptHost()->Runner_ReportError(text, true);
            return false;
        }
        if (!physics_checks::PolygonPoints("physics fixture polygon", m_pPoints, m_pointCount)) return false;
        const_cast<b2PolygonShape*>(static_cast<const b2PolygonShape*>(m_def.shape))->Set(m_pPoints, m_pointCount);
        return true;
    }
    if (m_shapeKind == PhysicsShapeKind::Chain) {
        if (!physics_checks::ChainPoints("physics fixture chain", m_pPoints, m_pointCount, m_closed)) return false;
        // The definition owns its shape; Box2D's record only holds it as const.
        auto* front = const_cast<b2ChainShape*>(static_cast<const b2ChainShape*>(m_def.shape));
        auto* back = static_cast<b2ChainShape*>(m_pChainBack);
        std::unique_ptr<b2Vec2[]> reversed(new b2Vec2[m_pointCount]);
        for (int32_t i = 0; i < m_pointCount; ++i)
            reversed[i] = m_pPoints[m_pointCount - 1 - i];
        // Box2D asserts that a chain is empty when its vertices are created, so clearing first
        // lets the same definition be finalised again.
        front->Clear();
        back->Clear();
        if (m_closed) {
            front->CreateLoop(m_pPoints, m_pointCount);
            back->CreateLoop(reversed.get(), m_pointCount);
        } else {
            // Ghost vertices continue the end edges straight on.
            const b2Vec2* p = m_pPoints;
            int32_t n = m_pointCount;
            // With p[0] = (0,0) and p[1] = (1,0) the ghost before the start is (-1,0). Each end
            // needs a neighbour, so the list must hold at least two points here.
            front->CreateChain(p, n, p[0] + (p[0] - p[1]), p[n - 1] + (p[n - 1] - p[n - 2]));
            const b2Vec2* r = reversed.get();
            back->CreateChain(r, n, r[0] + (r[0] - r[1]), r[n - 1] + (r[n - 1] - r[n - 2]));
        }
        return true;
    }
    return true;
}

CPhysicsFixture* PhysicsFixture_Create() {
    int32_t id = ++g_lastId;
    auto fixture = std::make_unique<CPhysicsFixture>(id);
    CPhysicsFixture* raw = fixture.get();
    Registry()[id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
    auto it = Registry().find(id);
    return it != Registry().end() ? it->second.get() : nullptr;
}

// Frees the definition together with its shapes, so pointers to it are void afterwards. False
// means that the id was unknown.
bool PhysicsFixture_Delete(int32_t id) {
    return Registry().erase(id) != 0;
}

void PhysicsFixture_DeleteAll() {
    Registry().clear();
}
