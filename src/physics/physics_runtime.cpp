/*
 * Connects the runner to the physics code. Physics_Install puts the functions and objects defined
 * here into the runner's room, frame, variable and startup tables, and from then on the runner
 * reaches physics through them. Bodies are built from a request by way of a temporary fixture, and
 * a body's state is copied out into a plain struct for the variables. Missing rooms, worlds and
 * bodies are filtered out here before a call goes further.
 */
#include "physics/physics_runtime.h"

#include <box2d/b2_body.h>

#include "physics/particles/particle_layer.h"
#include "physics/physics_builtins.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/builtin_variables.h"
#include "runner/frame_hooks.h"
#include "runner/instance.h"
#include "runner/room.h"
#include "runner/startup.h"

// The fixture serves only as a carrier for the request's settings: the world builds the body from
// it, and it is deleted by id at the end.
void PhysicsInstanceWorld::Physics_CreateBody(CRoom* room, CInstance* instance, const PhysicsBodyRequest& request) {
    if (room == nullptr || room->m_pPhysicsWorld == nullptr || instance == nullptr) return;
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Kind 0 is a circle and any other value a polygon. Only a circle uses the request's offset;
    // for a polygon the world gets (0, 0).
    if (request.shapeKind == 0) {
        fixture->SetCircleShape(request.radius);
        offsetX = request.offsetX;
        offsetY = request.offsetY;
    } else {
        fixture->SetPolygonShape();
        // pointCount counts points, not floats: point 2 is read from points[4] and points[5]. A
        // null list adds no points.
        for (int32_t i = 0; i < request.pointCount && request.points != nullptr; ++i)
            fixture->AddPoint(request.points[i * 2], request.points[i * 2 + 1]);
    }
    fixture->m_def.isSensor = request.sensor;
    // Box2D keeps the group in 16 bits, so it has to lie between -32768 and 32767.
    fixture->m_filter.groupIndex = static_cast<int16_t>(request.group);
    fixture->m_def.density = request.density;
    fixture->m_def.restitution = request.restitution;
    fixture->m_def.friction = request.friction;
    fixture->m_linearDamping = request.linearDamping;
    fixture->m_angularDamping = request.angularDamping;
    fixture->m_awake = request.awake;
    fixture->m_kinematic = request.kinematic;
    room->m_pPhysicsWorld->CreateObjectBody(fixture, instance, offsetX, offsetY);
    // This has to come after CreateObjectBody, which still needs the fixture.
    PhysicsFixture_Delete(fixture->m_id);
}

void PhysicsInstanceWorld::Physics_DeleteBody(CInstance* instance) {
    if (instance == nullptr || instance->m_pPhysicsBody == nullptr) return;
    CPhysicsObject* object = instance->m_pPhysicsBody;
    // The instance lets go of its body first, so nothing that looks at it during the teardown
    // finds a half-destroyed object.
    instance->m_pPhysicsBody = nullptr;
    object->Destroy();
    delete object;
}

namespace {

PhysicsInstanceWorld g_instanceWorld;

// Position, rotation, velocity and damping go through CPhysicsObject's setters, so their number
// checks and waking apply here too. The on/off switches have no number to check and go straight to
// the Box2D body.
class PhysicsVariableView : public IPhysicsVariables {
public:
    // Returns false without touching out when there is no body. Values are in Box2D's own units,
    // metres and radians.
    bool Body_Read(CPhysicsObject* object, PhysicsBodyState* out) override {
        b2Body* body = object != nullptr ? object->Body() : nullptr;
        if (body == nullptr) return false;
        out->angle = body->GetAngle();
        out->x = body->GetPosition().x;
        out->y = body->GetPosition().y;
        out->angularVelocity = body->GetAngularVelocity();
        out->linearVelocityX = body->GetLinearVelocity().x;
        out->linearVelocityY = body->GetLinearVelocity().y;
        out->angularDamping = body->GetAngularDamping();
        out->linearDamping = body->GetLinearDamping();
        out->bullet = body->IsBullet();
        out->fixedRotation = body->IsFixedRotation();
        out->active = body->IsEnabled();
        out->awake = body->IsAwake();
        out->dynamic = body->GetType() == b2_dynamicBody;
        out->kinematic = body->GetType() == b2_kinematicBody;
        out->mass = body->GetMass();
        const b2Vec2& centre = body->GetLocalCenter();
        // GetInertia is measured about the body origin; taking off mass times the squared centre
        // distance gives it about the centre of mass. With inertia 20, mass 2 and centre (3, 0)
        // the result is 20 - 18 = 2.
        out->inertia = body->GetInertia() - body->GetMass() * b2Dot(centre, centre);
        out->localCentreX = centre.x;
        out->localCentreY = centre.y;
        out->worldCentreX = body->GetWorldCenter().x;
        out->worldCentreY = body->GetWorldCenter().y;
        out->previousX = object->m_previousX;
        out->previousY = object->m_previousY;
        return true;
    }
    void Body_SetRotation(CPhysicsObject* object, float radians) override {
        if (object != nullptr) object->SetRotationRadians(radians);
    }
    void Body_SetPosition(CPhysicsObject* object, float x, float y) override {
        if (object != nullptr) object->SetPosition(x, y);
    }
    void Body_SetAngularVelocity(CPhysicsObject* object, float radiansPerSecond) override {
        if (object != nullptr) object->SetAngularVelocityRadians(radiansPerSecond);
    }
    void Body_SetLinearVelocity(CPhysicsObject* object, float vx, float vy) override {
        if (object != nullptr) object->SetLinearVelocity(vx, vy);
    }
    void Body_SetAngularDamping(CPhysicsObject* object, float damping) override {
        if (object != nullptr) object->SetAngularDamping(damping);
    }
    void Body_SetLinearDamping(CPhysicsObject* object, float damping) override {
        if (object != nullptr) object->SetLinearDamping(damping);
    }
    void Body_SetBullet(CPhysicsObject* object, bool bullet) override {
        // The object can outlive its body, since ForgetWorld nulls the body pointer, so both are
        // tested.
        if (object != nullptr && object->Body() != nullptr) object->Body()->SetBullet(bullet);
    }
    void Body_SetFixedRotation(CPhysicsObject* object, bool fixed) override {
        // A real change also stops the spin and makes Box2D recompute the mass from the fixtures,
        // replacing values given through SetMassProperties.
        if (object != nullptr && object->Body() != nullptr) object->Body()->SetFixedRotation(fixed);
    }
    void Body_SetActive(CPhysicsObject* object, bool active) override {
        // Disabling a body takes it out of collision and simulation but keeps its fixtures, so it
        // can be enabled again.
        if (object != nullptr && object->Body() != nullptr) object->Body()->SetEnabled(active);
    }
    // count is written only when true is returned; without a world the caller's value stands.
    bool World_ContactPointCount(CRoom* room, CInstance* instance, int32_t* count) override {
        if (room == nullptr || room->m_pPhysicsWorld == nullptr) return false;
        *count = room->m_pPhysicsWorld->GetContactPointCount(instance);
        return true;
    }
    // False covers both a room without a world and a point the world does not supply.
    bool World_CollisionPoint(CRoom* room, CInstance* instance, int32_t i, float* x, float* y) override {
        return room != nullptr && room->m_pPhysicsWorld != nullptr &&
               room->m_pPhysicsWorld->GetCollisionPoint(instance, i, x, y);
    }
    bool World_CollisionNormal(CRoom* room, CInstance* instance, int32_t i, float* x, float* y) override {
        return room != nullptr && room->m_pPhysicsWorld != nullptr &&
               room->m_pPhysicsWorld->GetCollisionNormal(instance, i, x, y);
    }
};

PhysicsVariableView g_variables;

}  // namespace

// A rejected scale gives null, so the caller must be ready for a room without a world. The caller
// owns the new world and ends it with Physics_DeleteWorld.
CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int32_t roomSpeed) {
    if (!physics_checks::Positive("physics world scale", pixelsToMetres)) return nullptr;
    return new CPhysicsWorld(pixelsToMetres, roomSpeed);
}

void Physics_SetGravity(CPhysicsWorld* world, float gx, float gy) {
    if (world != nullptr) world->SetGravity(gx, gy);
}

CPhysicsWorld* Physics_CloneWorld(CPhysicsWorld* world) {
    return world != nullptr ? CPhysicsWorld::Clone(world) : nullptr;
}

void Physics_DeleteWorld(CPhysicsWorld* world) {
    delete world;
}

// 0 means there is no world, so test the result before dividing by it.
float Physics_WorldScale(CPhysicsWorld* world) {
    return world != nullptr ? world->Scale() : 0.0f;
}

void Physics_StepRoom(CRoom* room, int32_t roomSpeed, bool anyPath) {
    if (room != nullptr && room->m_pPhysicsWorld != nullptr) room->m_pPhysicsWorld->Step(roomSpeed, anyPath, room);
}

void Physics_Install() {
    // The current table is copied, changed and written back, so entries set by others survive; a
    // fresh table would wipe them. The frame and startup hooks below are handled the same way.
    RoomServices services = Room_Services();
    services.createPhysicsWorld = Physics_CreateWorld;
    services.setPhysicsGravity = Physics_SetGravity;
    services.clonePhysicsWorld = Physics_CloneWorld;
    services.deletePhysicsWorld = Physics_DeleteWorld;
    services.physicsWorldScale = Physics_WorldScale;
    Room_SetServices(services);

    FrameHooks frame = Run_Hooks();
    frame.physicsStep = Physics_StepRoom;
    Run_SetHooks(frame);

    // Only the address is handed over, which is why the view and g_instanceWorld are globals that
    // live as long as the program.
    PhysicsVariables_Install(&g_variables);
    PhysicsParticles_Install(PhysicsParticles_Layer());

    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.instanceWorld = &g_instanceWorld;
    // The function is only stored here, not called; registering the builtins is left to the
    // runner's startup.
    hooks.registerPhysics = Physics_RegisterFunctions;
    Runner_SetStartupHooks(hooks);
}
