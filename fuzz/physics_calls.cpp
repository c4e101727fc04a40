// Scripts and data images hand the physics worlds any numbers at all, and
// Box2D aborts on values it does not expect. Random sequences of fixture,
// bind, body and step calls with raw float bits (NaN, infinities, huge and
// tiny values, repeated points) must be refused or handled, never abort.
// Joints of every kind are made, changed, read and deleted between the same
// bodies, with the same raw values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "runner/instance.h"
#include "script/runner_hooks.h"

namespace {

// Turns the fuzzer's bytes into a run of calls against one physics world. The entry point wraps
// the bytes in an Input and loops: one byte picks the operation, further bytes pick bodies and
// joints from the lists built so far, and the rest become arguments. Instances, joint ids and a
// single fixture carry over between operations, so later calls act on what earlier ones made,
// changed or deleted. The script host and instance world are installed before the loop and taken
// out after teardown.
class QuietHost : public IScriptHost {
public:
    // Reports are dropped, so a refused value does not end the run and the loop goes on to the
    // next operation.
    void Runner_ReportError(const char*, bool) override {}
    void Runner_ShowError(const char*, bool) override {}
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    // Past the end this returns 0 instead of failing, so an operation cut short by the end of the
    // input still runs, with zeros for its missing arguments.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    float Float() {
        uint32_t bits = 0;
        // The lowest byte comes first: 00 00 80 3F gives 0x3F800000, which is 1.0f.
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(Byte()) << (8 * i);
        float f;
        // Copying the bits rather than converting the number lets NaN, infinities and denormals
        // through as they stand.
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
    // The second argument runs from 30 to 229: a byte of 255 gives 255 % 200 = 55, so 85. An empty
    // input reads 0 and gives 30.
    auto* world = new CPhysicsWorld(0.1f, 30 + in.Byte() % 200);
    std::vector<CInstance*> instances;
    std::vector<int32_t> joints;
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    int steps = 0;
    while (in.More()) {
        uint8_t op = in.Byte();
        CPhysicsObject* object = nullptr;
        CPhysicsObject* partner = nullptr;
        // Read again from the instance on each turn, because earlier operations may have made or
        // deleted its body. It stays null while there are no instances, and that test also keeps
        // the modulo from dividing by zero.
        if (!instances.empty()) object = instances[in.Byte() % instances.size()]->m_pPhysicsBody;
        if (op % 30 >= 20 && !instances.empty()) partner = instances[in.Byte() % instances.size()]->m_pPhysicsBody;
        CPhysicsJoint* joint = nullptr;
        // Ids are kept in the list after a joint is deleted, so a lookup may find nothing and the
        // cases below test for null.
        if (op % 30 >= 27 && !joints.empty()) joint = PhysicsJoint_Find(joints[in.Byte() % joints.size()]);
        // Both picks may land on the same instance, so a joint can be asked for between a body and
        // itself.
        bool pair = object != nullptr && partner != nullptr && object->Body() != nullptr && partner->Body() != nullptr;
        int32_t made = -1;
        switch (op % 30) {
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
                // At most 64 instances are made. They stay in the list until teardown, so the
                // number passed below is distinct for each, from 100000 to 100063.
                if (instances.size() >= 64) break;
                float x = in.Float(), y = in.Float();
                auto* instance = new CInstance(x, y, 100000 + static_cast<int32_t>(instances.size()), 0, false);
                instance->m_imageAngle = in.Float();
                // Listed before the body is made, so teardown deletes the instance whether or not
                // the fixture was accepted.
                instances.push_back(instance);
                world->CreateObjectBody(fixture, instance, in.Float(), in.Float());
                break;
            }
            case 8:
                // Picks an existing instance, which may already have a body, and asks for one
                // again.
                if (!instances.empty()) world->CreateObjectBody(fixture, instances[in.Byte() % instances.size()], 0, 0);
                break;
            case 9:
                // Stepping stops after 64 calls to bound the run time. The argument lies between 1
                // and 60: byte 59 gives 60, byte 60 gives 1.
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
                    // Goes through the installed instance world rather than the local world
                    // pointer. The instance stays in the list, so later operations can still pick
                    // it.
                    InstanceWorld()->Physics_DeleteBody(instance);
                }
                break;
            case 20:
                if (pair) {
                    float a = in.Float(), b = in.Float(), c = in.Float(), d = in.Float();
                    made = world->CreateDistanceJoint(object, partner, a, b, c, d, in.Byte() & 1);
                }
                break;
            case 21:
                if (pair) {
                    float a = in.Float(), b = in.Float(), c = in.Float(), d = in.Float(), e = in.Float();
                    made = world->CreateRopeJoint(object, partner, a, b, c, d, e, in.Byte() & 1);
                }
                break;
            case 22:
                if (pair) {
                    float a = in.Float(), b = in.Float(), c = in.Float(), d = in.Float(), e = in.Float(),
                          f = in.Float();
                    // One byte carries three switches in its low bits: 5 sets the first and third
                    // and leaves the second off.
                    uint8_t flags = in.Byte();
                    made =
                        world->CreateRevoluteJoint(object, partner, a, b, c, d, flags & 1, e, f, flags & 2, flags & 4);
                }
                break;
            case 23:
                if (pair) {
                    float a = in.Float(), b = in.Float(), c = in.Float(), d = in.Float(), e = in.Float(),
                          f = in.Float(), g = in.Float(), h = in.Float();
                    uint8_t flags = in.Byte();
                    made = world->CreatePrismaticJoint(object, partner, a, b, c, d, e, f, flags & 1, g, h, flags & 2,
                                                       flags & 4);
                }
                break;
            case 24:
                if (pair) {
                    float v[9];
                    for (float& x : v)
                        x = in.Float();
                    made = world->CreatePulleyJoint(object, partner, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                    v[8], in.Byte() & 1);
                } else if (joints.size() >= 2) {
                    // A gear over two of the joints made so far.
                    CPhysicsJoint* j1 = PhysicsJoint_Find(joints[in.Byte() % joints.size()]);
                    CPhysicsJoint* j2 = PhysicsJoint_Find(joints[in.Byte() % joints.size()]);
                    // With pair false and a body on object, it was the partner that had none, so a
                    // further byte picks the other body. A non-null object also means the instance
                    // list is not empty, as the modulo needs.
                    if (j1 != nullptr && j2 != nullptr && object != nullptr) {
                        CPhysicsObject* other = instances[in.Byte() % instances.size()]->m_pPhysicsBody;
                        if (other != nullptr && other->Body() != nullptr && object->Body() != nullptr)
                            made = world->CreateGearJoint(object, other, j1, j2, in.Float());
                    }
                }
                break;
            case 25:
                if (pair) {
                    float v[8];
                    for (float& x : v)
                        x = in.Float();
                    made = world->CreateWheelJoint(object, partner, v[0], v[1], v[2], v[3], in.Byte() & 1, v[4], v[5],
                                                   v[6], v[7], in.Byte() & 1);
                }
                break;
            case 26:
                if (pair) {
                    float a = in.Float(), b = in.Float(), c = in.Float(), d = in.Float(), e = in.Float();
                    made = (in.Byte() & 1) != 0 ? world->CreateWeldJoint(object, partner, a, b, c, d, e, false)
                                                : world->CreateFrictionJoint(object, partner, a, b, c, d, true);
                }
                break;
            case 27:
                if (joint != nullptr) {
                    // Runs from -1 to 25, so a field below zero is tried as well: byte 0 gives -1,
                    // byte 26 gives 25.
                    int32_t field = in.Byte() % 27 - 1;
                    joint->SetValue(field, in.Float());
                }
                break;
            case 28:
                if (joint != nullptr) {
                    joint->EnableMotor(in.Byte() & 1);
                    joint->GetValue(in.Byte() % 26, 0.1f, in.Float());
                }
                break;
            case 29:
                if (joint != nullptr && (in.Byte() & 1) != 0)
                    world->DeleteJoint(joint->m_id);
                else
                    world->DrawDebug(in.Byte());
                break;
        }
        // made keeps its -1 when no joint call ran, and a negative result is not listed.
        if (made >= 0) joints.push_back(made);
    }
    // Half the runs end the world first, half the instances.
    if (size % 2 == 0) {
        // Each side has to cope with the other being gone already. An input of 10 bytes takes this
        // branch, one of 11 the other.
        delete world;
        for (CInstance* instance : instances)
            delete instance;
    } else {
        for (CInstance* instance : instances)
            delete instance;
        delete world;
    }
    PhysicsFixture_DeleteAll();
    // Taken out last, so calls made during teardown still find them, and no pointer stays
    // installed for the next run in the same process.
    InstanceWorld_Install(nullptr);
    ScriptHost_Install(nullptr);
    return 0;
}
