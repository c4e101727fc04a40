// Scripts and data images hand the physics worlds any numbers at all, and
// Box2D aborts on values it does not expect. Random sequences of fixture,
// bind, body and step calls with raw float bits (NaN, infinities, huge and
// tiny values, repeated points) must be refused or handled, never abort.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "runner/instance.h"
#include "script/runner_hooks.h"

namespace {

class QuietHost : public IScriptHost {
public:
    void Runner_ReportError(const char*, bool) override {}
    void Runner_ShowError(const char*, bool) override {}
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietHost host;
    static PhysicsInstanceWorld instanceWorld;
    Console_Options().headless = true;
    ScriptHost_Install(&host);
    InstanceWorld_Install(&instanceWorld);

    Input in(data, size);
    auto* world = new CPhysicsWorld(0.1f, 30 + in.Byte() % 200);
    std::vector<CInstance*> instances;
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    int steps = 0;
    while (in.More()) {
        uint8_t op = in.Byte();
        CPhysicsObject* object = nullptr;
        if (!instances.empty()) object = instances[in.Byte() % instances.size()]->m_pPhysicsBody;
        switch (op % 20) {
            case 0:
                fixture->SetCircleShape(in.Float());
                break;
            case 1:
                fixture->SetBoxShape(in.Float(), in.Float());
                break;
            case 2:
                fixture->SetEdgeShape(in.Float(), in.Float(), in.Float(), in.Float());
                break;
            case 3:
                fixture->SetPolygonShape();
                break;
            case 4:
                fixture->SetChainShape(in.Byte() & 1);
                break;
            case 5:
                fixture->AddPoint(in.Float(), in.Float());
                break;
            case 6:
                fixture->m_def.density = in.Float();
                fixture->m_def.friction = in.Float();
                fixture->m_def.isSensor = in.Byte() & 1;
                fixture->m_kinematic = in.Byte() & 1;
                fixture->m_linearDamping = in.Float();
                break;
            case 7: {
                if (instances.size() >= 64) break;
                float x = in.Float(), y = in.Float();
                auto* instance = new CInstance(x, y, 100000 + static_cast<int32_t>(instances.size()), 0, false);
                instance->m_imageAngle = in.Float();
                instances.push_back(instance);
                world->CreateObjectBody(fixture, instance, in.Float(), in.Float());
                break;
            }
            case 8:
                if (!instances.empty()) world->CreateObjectBody(fixture, instances[in.Byte() % instances.size()], 0, 0);
                break;
            case 9:
                if (steps++ < 64) world->Step(1 + in.Byte() % 60, false, nullptr);
                break;
            case 10:
                world->SetGravity(in.Float(), in.Float());
                break;
            case 11:
                if (object != nullptr) object->SetPosition(in.Float(), in.Float());
                break;
            case 12:
                if (object != nullptr) object->SetLinearVelocity(in.Float(), in.Float());
                break;
            case 13:
                if (object != nullptr) object->ApplyForce(in.Float(), in.Float(), in.Float(), in.Float());
                break;
            case 14:
                if (object != nullptr) object->ApplyLocalImpulse(in.Float(), in.Float(), in.Float(), in.Float());
                break;
            case 15:
                if (object != nullptr) object->SetMassProperties(in.Float(), in.Float(), in.Float(), in.Float());
                break;
            case 16:
                if (object != nullptr) object->SetRotation(in.Float());
                break;
            case 17:
                if (object != nullptr) object->SetFixtureDensity(in.Byte() % 3, in.Float());
                break;
            case 18:
                if (object != nullptr) object->RemoveFixture(in.Byte() % 3);
                break;
            case 19:
                if (!instances.empty()) {
                    CInstance* instance = instances[in.Byte() % instances.size()];
                    InstanceWorld()->Physics_DeleteBody(instance);
                }
                break;
        }
    }
    // Half the runs end the world first, half the instances.
    if (size % 2 == 0) {
        delete world;
        for (CInstance* instance : instances)
            delete instance;
    } else {
        for (CInstance* instance : instances)
            delete instance;
        delete world;
    }
    PhysicsFixture_DeleteAll();
    InstanceWorld_Install(nullptr);
    ScriptHost_Install(nullptr);
    return 0;
}
