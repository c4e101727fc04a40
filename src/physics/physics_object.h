// The body of one instance in its room's world. Lengths are metres.
#pragma once

#include <box2d/b2_body.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "physics/physics_world.h"

class CInstance;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t slot, float offsetX, float offsetY);
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetRotationRadians(float radians);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void SetAngularVelocityRadians(float radiansPerSecond);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetMassProperties(float mass, float cx, float cy, float inertia);
    void SetLinearDamping(float damping);
    void SetAngularDamping(float damping);
    float GetFixtureFriction(int32_t index);
    float GetFixtureDensity(int32_t index);
    float GetFixtureRestitution(int32_t index);
    void SetFixtureFriction(int32_t index, float value);
    void SetFixtureDensity(int32_t index, float value);
    void SetFixtureRestitution(int32_t index, float value);
    // Takes ownership of the record of a fixture already on the body.
    int32_t AddFixture(std::unique_ptr<PhysicsFixtureData> data);
    bool RemoveFixture(int32_t index);
    // Outlines the fixtures and joints of the body, k pixels a metre.
    void DebugDraw(float k);
    void DrawFixtures(float k);
    void DrawJoints(float k);
    // Destroys the body in its world (when the world still exists) and
    // empties the fixture table.
    void Destroy();

    b2Body* Body() { return m_body; }
    CPhysicsWorld* World() { return m_world; }
    int32_t CategorySlot() const { return m_categorySlot; }
    int32_t FixtureCount() const { return static_cast<int32_t>(m_fixtures.size()); }
    PhysicsFixtureData* Fixture(int32_t index);
    // The world is going away: the body goes with it.
    void ForgetWorld() {
        m_world = nullptr;
        m_body = nullptr;
    }
    template <typename F>
    void ForEachFixture(F f) {
        for (auto& entry : m_fixtures)
            f(entry.second.get());
    }

    float m_offsetX;
    float m_offsetY;
    float m_previousX;
    float m_previousY;

private:
    CPhysicsWorld* m_world;
    b2Body* m_body;
    int32_t m_categorySlot;
    int32_t m_fixtureCounter = 0;
    std::unordered_map<int32_t, std::unique_ptr<PhysicsFixtureData>> m_fixtures;
};
