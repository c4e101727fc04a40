/*
 * Drives the Box2D body of one instance. A call that moves or pushes the body first makes sure the
 * body still exists and that physics_checks accepts the numbers, and otherwise changes nothing.
 * Degree and local-space calls convert their input and pass it to the radian or world-space call,
 * which does the checking. Fixtures sit in a table of records by index, and a record may hold a
 * second fixture, back, that takes every change made to the first. Destroy ends the link to the
 * world and leaves the body pointer null.
 */
#include "physics/physics_object.h"

#include <box2d/b2_fixture.h>

#include "physics/physics_checks.h"

namespace {

constexpr float kPi = 3.1415927410125732f;

}  // namespace

// Both world and body are used here without a null check, so the caller must pass valid ones. The
// previous position starts at the body's own place, so reading it before the first step gives a
// real position.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t slot, float offsetX, float offsetY)
    : m_offsetX(offsetX),
      m_offsetY(offsetY),
      m_previousX(body->GetPosition().x),
      m_previousY(body->GetPosition().y),
      m_world(world),
      m_body(body),
      m_categorySlot(slot) {
    world->Adopt(this);
}

// Destroy nulls its pointers, so this second run after an explicit Destroy finds nothing left to
// do.
CPhysicsObject::~CPhysicsObject() {
    Destroy();
}

void CPhysicsObject::SetPosition(float x, float y) {
    if (m_body == nullptr || !physics_checks::Vector("physics body position", x, y)) return;
    m_body->SetTransform(b2Vec2(x, y), m_body->GetAngle());
    // SetTransform does not wake a sleeping body; without this it could hang motionless at its new
    // place.
    m_body->SetAwake(true);
}

// The angle is not wrapped: 90 degrees becomes about 1.571 and 450 becomes about 7.854.
void CPhysicsObject::SetRotation(float degrees) {
    SetRotationRadians(degrees * kPi / 180.0f);
}

void CPhysicsObject::SetRotationRadians(float radians) {
    if (m_body == nullptr || !physics_checks::Number("physics body rotation", radians)) return;
    m_body->SetTransform(m_body->GetPosition(), radians);
    m_body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (m_body == nullptr || !physics_checks::Vector("physics body linear velocity", vx, vy)) return;
    bool moving = vx != 0.0f || vy != 0.0f;
    // Box2D ignores velocity on a static body, so a nonzero one turns it kinematic. Setting the
    // velocity back to zero later does not make it static again.
    if (moving && m_body->GetType() == b2_staticBody) m_body->SetType(b2_kinematicBody);
    if (m_body->GetType() != b2_staticBody) m_body->SetLinearVelocity(b2Vec2(vx, vy));
    m_body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
    SetAngularVelocityRadians(degreesPerSecond * kPi / 180.0f);
}

void CPhysicsObject::SetAngularVelocityRadians(float radiansPerSecond) {
    if (m_body == nullptr || !physics_checks::Number("physics body angular velocity", radiansPerSecond)) return;
    // Unlike a linear velocity, a spin never changes the body type, so a static body stays still.
    if (m_body->GetType() != b2_staticBody) m_body->SetAngularVelocity(radiansPerSecond);
    m_body->SetAwake(true);
}

// The point is in world metres, and a force off the centre of mass also turns the body: (0, 10)
// applied 2 m to the right of the centre adds a torque of 20. Box2D gathers forces until the next
// step.
void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return;
    if (!physics_checks::Vector("physics force point", px, py) || !physics_checks::Vector("physics force", fx, fy))
        return;
    m_body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

// An impulse changes the velocity at once, not over a step: (4, 0) on a mass of 2 adds 2 m/s.
void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return;
    if (!physics_checks::Vector("physics impulse point", px, py) || !physics_checks::Vector("physics impulse", ix, iy))
        return;
    m_body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
    if (m_body == nullptr) return;
    // The point is rotated and moved, the force only rotated. For a body at (10, 5) turned 90
    // degrees, local point (1, 0) becomes (10, 6) and local force (3, 0) becomes (0, 3).
    b2Vec2 point = m_body->GetWorldPoint(b2Vec2(px, py));
    b2Vec2 force = m_body->GetWorldVector(b2Vec2(fx, fy));
    ApplyForce(point.x, point.y, force.x, force.y);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy) {
    if (m_body == nullptr) return;
    b2Vec2 point = m_body->GetWorldPoint(b2Vec2(px, py));
    b2Vec2 impulse = m_body->GetWorldVector(b2Vec2(ix, iy));
    ApplyImpulse(point.x, point.y, impulse.x, impulse.y);
}

void CPhysicsObject::ApplyTorque(float torque) {
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody || !physics_checks::Number("physics torque", torque))
        return;
    m_body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody ||
        !physics_checks::Number("physics angular impulse", impulse))
        return;
    m_body->ApplyAngularImpulse(impulse, true);
}

// Box2D takes the inertia about the body origin, not the centre of mass: mass 2, centre (1, 0) and
// inertia 5 leave 3 about the centre. The values last until the mass is next worked out from the
// fixtures, as SetFixtureDensity and RemoveFixture cause.
void CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia) {
    if (m_body == nullptr || !physics_checks::MassData("physics mass properties", mass, cx, cy, inertia)) return;
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    m_body->SetMassData(&data);
}

void CPhysicsObject::SetLinearDamping(float damping) {
    if (m_body == nullptr || !physics_checks::NotNegative("physics linear damping", damping)) return;
    m_body->SetLinearDamping(damping);
}

void CPhysicsObject::SetAngularDamping(float damping) {
    if (m_body == nullptr || !physics_checks::NotNegative("physics angular damping", damping)) return;
    m_body->SetAngularDamping(damping);
}

// The table keeps ownership; the pointer is good until RemoveFixture or Destroy drops the record.
PhysicsFixtureData* CPhysicsObject::Fixture(int32_t index) {
    auto it = m_fixtures.find(index);
    return it != m_fixtures.end() ? it->second.get() : nullptr;
}

// An unknown index gives 0, which looks the same as a real friction of 0.
float CPhysicsObject::GetFixtureFriction(int32_t index) {
    PhysicsFixtureData* data = Fixture(index);
    return data != nullptr ? data->fixture->GetFriction() : 0.0f;
}

float CPhysicsObject::GetFixtureDensity(int32_t index) {
    PhysicsFixtureData* data = Fixture(index);
    return data != nullptr ? data->fixture->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFixtureRestitution(int32_t index) {
    PhysicsFixtureData* data = Fixture(index);
    return data != nullptr ? data->fixture->GetRestitution() : 0.0f;
}

// Contacts that already exist keep their old mixed friction in Box2D.
void CPhysicsObject::SetFixtureFriction(int32_t index, float value) {
    PhysicsFixtureData* data = Fixture(index);
    if (data == nullptr || !physics_checks::NotNegative("physics fixture friction", value)) return;
    data->fixture->SetFriction(value);
    if (data->back != nullptr) data->back->SetFriction(value);
}

void CPhysicsObject::SetFixtureRestitution(int32_t index, float value) {
    PhysicsFixtureData* data = Fixture(index);
    if (data == nullptr || !physics_checks::Number("physics fixture restitution", value)) return;
    data->fixture->SetRestitution(value);
    if (data->back != nullptr) data->back->SetRestitution(value);
}

void CPhysicsObject::SetFixtureDensity(int32_t index, float value) {
    PhysicsFixtureData* data = Fixture(index);
    if (data == nullptr || !physics_checks::NotNegative("physics fixture density", value)) return;
    // The new density is tried on the whole body before anything changes. Other body types have no
    // mass to test.
    if (m_body->GetType() == b2_dynamicBody &&
        !physics_checks::BodyMass("physics fixture density", m_body, data->fixture, value, nullptr, 0))
        return;
    data->fixture->SetDensity(value);
    if (data->back != nullptr) data->back->SetDensity(value);
    // SetDensity alone leaves the body's mass as it was, so this must follow both changes.
    m_body->ResetMassData();
}

int32_t CPhysicsObject::AddFixture(std::unique_ptr<PhysicsFixtureData> data) {
    // The counter moves on even when the record is refused, and an index is not reused: after
    // adding and removing 0, the next is 1.
    int32_t index = m_fixtureCounter++;
    if (data != nullptr && data->fixture != nullptr) m_fixtures[index] = std::move(data);
    return index;
}

// The mass test passes density 0 for this fixture, which counts it as already gone. A refusal
// returns false, just as an unknown index does.
bool CPhysicsObject::RemoveFixture(int32_t index) {
    auto it = m_fixtures.find(index);
    if (it == m_fixtures.end()) return false;
    PhysicsFixtureData* data = it->second.get();
    // The fixtures left must still make a mass Box2D accepts.
    if (m_body != nullptr && m_body->GetType() == b2_dynamicBody &&
        !physics_checks::BodyMass("physics remove fixture", m_body, data->fixture, 0.0f, nullptr, 0))
        return false;
    // The world must drop its contact references while the fixture still exists, and the record
    // goes last because data points into it.
    if (m_world != nullptr) m_world->ClearContactFixture(data->fixture);
    if (m_body != nullptr) {
        m_body->DestroyFixture(data->fixture);
        if (data->back != nullptr) m_body->DestroyFixture(data->back);
    }
    m_fixtures.erase(it);
    return true;
}

void CPhysicsObject::Destroy() {
    // The world is handed this object with its pointers still set, so they are cleared only
    // afterwards.
    if (m_world != nullptr && m_body != nullptr) m_world->DestroyBody(this);
    m_world = nullptr;
    m_body = nullptr;
    m_fixtures.clear();
}
