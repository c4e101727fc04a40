/*
 * Runs a Box2D world on behalf of the runner: it advances bodies in sub-steps, writes their
 * positions and angles back to instances, and turns contacts into collision events. Box2D's
 * callbacks only record contacts on a stack while the world is locked; once the step has ended,
 * the stack is popped and events run with one record as the current contact, which the point and
 * normal queries read. Bodies carry their CInstance as user data and fixtures carry a
 * PhysicsFixtureData, and the other parts rely on both. Collision filtering comes from 32 category
 * slots given to objects by the runner's collision pair table and copied into the fixtures' filter
 * records.
 */
#include "physics/physics_world.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/console.h"
#include "core/profiler.h"
#include "physics/physics_checks.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_particles.h"
#include "runner/event.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/runner_hooks.h"

namespace {

// Used for both directions of the degree and radian conversion, so that an angle read from an
// instance and written back meets the same constant.
constexpr float kPi = 3.1415927410125732f;

}  // namespace

PhysicsFixtureData* Physics_FixtureData(b2Fixture* fixture) {
    return fixture != nullptr ? reinterpret_cast<PhysicsFixtureData*>(fixture->GetUserData().pointer) : nullptr;
}

CInstance* Physics_BodyInstance(b2Body* body) {
    return body != nullptr ? reinterpret_cast<CInstance*>(body->GetUserData().pointer) : nullptr;
}

// ---- Contact stack ----

void PhysicsContactRecord::AddManifold(const b2Manifold& manifold, const b2WorldManifold& world) {
    // Does no bounds check: the caller must keep manifoldCount below 8. With fewer than two
    // contact points the unused world points carry no meaning, and FindPoint does not lead to them
    // because it goes by pointCount.
    manifolds[manifoldCount] = manifold;
    summaries[manifoldCount][0] = world.normal;
    summaries[manifoldCount][1] = world.points[0];
    summaries[manifoldCount][2] = world.points[1];
    ++manifoldCount;
}

// The 10 must agree with the initial m_capacity in the class, since Push grows the array only when
// m_count reaches that value.
PhysicsContactStack::PhysicsContactStack() : m_records(new PhysicsContactRecord[10]) {}

namespace {

// The fixture a contact names stands for its whole fixture: both halves of
// a two-sided chain record under the front one.
b2Fixture* Primary(b2Fixture* fixture) {
    PhysicsFixtureData* data = Physics_FixtureData(fixture);
    return data != nullptr && data->fixture != nullptr ? data->fixture : fixture;
}

}  // namespace

// Adds the contact's manifold to the record of its fixture pair, or opens a new record on top. The
// same pair can come back in later sub-steps of one game step, and its manifolds then gather in
// one record and give one round of events.
void PhysicsContactStack::Push(b2Contact* contact) {
    b2Fixture* rawA = contact->GetFixtureA();
    b2Fixture* rawB = contact->GetFixtureB();
    b2Fixture* a = Primary(rawA);
    b2Fixture* b = Primary(rawB);
    const b2Manifold* manifold = contact->GetManifold();
    b2WorldManifold world;
    // The manifold is in the local space of the shapes that really touched, so the raw fixtures
    // supply transforms and radii, while the primary ones serve as identity only.
    world.Initialize(manifold, rawA->GetBody()->GetTransform(), rawA->GetShape()->m_radius,
                     rawB->GetBody()->GetTransform(), rawB->GetShape()->m_radius);
    auto found = m_index.find(Key(a, b));
    if (found != m_index.end()) {
        PhysicsContactRecord& r = m_records[found->second];
        // A record holds 8 manifolds; a ninth is dropped with a warning, and the pair still gets
        // its events from the first eight.
        if (r.manifoldCount >= 8) {
            DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        r.AddManifold(*manifold, world);
        return;
    }
    // Growth goes ten records at a time, 10 to 20 to 30, and moves them to a new array. Record
    // pointers from Pop or At do not survive it.
    if (m_count == m_capacity) {
        std::unique_ptr<PhysicsContactRecord[]> grown(new PhysicsContactRecord[m_capacity + 10]);
        std::copy(m_records.get(), m_records.get() + m_count, grown.get());
        m_records = std::move(grown);
        m_capacity += 10;
    }
    // The index stores the slot number before m_count is raised, which is the slot the record
    // takes on the next line.
    m_index.emplace(Key(a, b), m_count);
    PhysicsContactRecord& r = m_records[m_count++];
    // The slot may still hold a popped record or fresh, unset memory, so the count has to be
    // zeroed before AddManifold uses it as an index.
    r.manifoldCount = 0;
    r.fixtureA = a;
    r.fixtureB = b;
    r.AddManifold(*manifold, world);
}

PhysicsContactRecord* PhysicsContactStack::Pop() {
    if (m_count == 0) return nullptr;
    PhysicsContactRecord* record = &m_records[--m_count];
    // A record with a cleared fixture has no index entry left, because ClearFixture erased it
    // while both pointers were still known.
    if (record->fixtureA != nullptr && record->fixtureB != nullptr)
        m_index.erase(Key(record->fixtureA, record->fixtureB));
    return record;
}

void PhysicsContactStack::ClearFixture(b2Fixture* fixture) {
    // The slot just past the stack holds the record whose events may be
    // running.
    int32_t end = std::min(m_count + 1, m_capacity);
    for (int32_t i = 0; i < end; ++i) {
        PhysicsContactRecord& r = m_records[i];
        // The key needs both fixtures, so the entry is erased before either pointer becomes null.
        // A popped record (i equal to m_count) is left out, as Pop has already erased its entry.
        if (i < m_count && (r.fixtureA == fixture || r.fixtureB == fixture) && r.fixtureA != nullptr &&
            r.fixtureB != nullptr)
            m_index.erase(Key(r.fixtureA, r.fixtureB));
        if (m_records[i].fixtureA == fixture) m_records[i].fixtureA = nullptr;
        if (m_records[i].fixtureB == fixture) m_records[i].fixtureB = nullptr;
    }
}

// ---- Listeners ----

void CRunnerContactListener::BeginContact(b2Contact* contact) {
    // Box2D does not solve sensor contacts, so PostSolve does not come for them; they are recorded
    // here, once, when the overlap begins. Their manifolds have no points, so the point queries
    // find nothing in them.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->PushContact(contact);
}

// Nothing is recorded when fixtures part, so the end of an overlap gives no collision event.
void CRunnerContactListener::EndContact(b2Contact*) {}

void CRunnerContactListener::PreSolve(b2Contact*, const b2Manifold*) {}

// Called for solid contacts after they are solved, and again in each sub-step that solves them. A
// pair that keeps touching therefore gets events every game step, not just at the first touch.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
    m_world->PushContact(contact);
}

bool CPhysicsContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) {
    const PhysicsFixtureData* a = Physics_FixtureData(fixtureA);
    const PhysicsFixtureData* b = Physics_FixtureData(fixtureB);
    // A fixture without a filter record collides with nothing.
    if (a == nullptr || b == nullptr) return false;
    // A shared non-zero group overrides the category bits: two fixtures in group 3 collide, two in
    // group -3 do not. Different groups, or group 0, fall through to the masks.
    if (a->filter.groupIndex == b->filter.groupIndex && a->filter.groupIndex != 0) return a->filter.groupIndex > 0;
    // Both sides must accept each other. With categories 1 and 4, the first mask needs bit 4 and
    // the second needs bit 1.
    return (a->filter.maskBits & b->filter.categoryBits) != 0 && (a->filter.categoryBits & b->filter.maskBits) != 0;
}

void CPhysicsDestructionListener::SayGoodbye(b2Joint* joint) {
    PhysicsJoint_Forget(joint);
}

// Box2D calls this while it destroys a body. The fixture data must still be alive then, since
// Primary reads it to find the fixture that the records name.
void CPhysicsDestructionListener::SayGoodbye(b2Fixture* fixture) {
    m_world->ClearContactFixture(Primary(fixture));
}

// ---- World ----

CPhysicsWorld::CPhysicsWorld(float scale, int32_t updateSpeed)
    : m_world(std::make_unique<b2World>(b2Vec2(0.0f, 10.0f))), m_updateSpeed(updateSpeed), m_scale(scale) {
    // Forces are cleared once per game step, after all its sub-steps.
    m_world->SetAutoClearForces(false);
    // The world keeps a plain pointer to the m_filter member, so the Box2D world must be gone
    // before the members are destroyed; the destructor resets it explicitly.
    m_world->SetContactFilter(&m_filter);
    m_destruction = std::make_unique<CPhysicsDestructionListener>(this);
    m_world->SetDestructionListener(m_destruction.get());
    Init();
}

void CPhysicsWorld::Init() {
    m_paused = false;
    m_current = nullptr;
    m_currentA = nullptr;
    m_currentB = nullptr;
    m_listener = std::make_unique<CRunnerContactListener>(this);
    m_world->SetContactListener(m_listener.get());
    for (PhysicsCategorySlot& slot : m_slots)
        slot = PhysicsCategorySlot{};
    m_debugRender = std::make_unique<CPhysicsDebugRender>(this);
    m_world->SetDebugDraw(m_debugRender.get());
}

// Category slots, joints, contacts and the paused state are not copied. The caller owns the
// returned world.
CPhysicsWorld* CPhysicsWorld::Clone(const CPhysicsWorld* other) {
    auto* world = new CPhysicsWorld(other->m_scale, other->m_updateSpeed);
    world->m_iterations = other->m_iterations;
    world->m_world->SetGravity(other->m_world->GetGravity());
    return world;
}

// Tears down in a fixed order: particles, contact listener, bodies' objects and joints let go
// while the Box2D world still exists, and only then is that world freed.
CPhysicsWorld::~CPhysicsWorld() {
    PhysicsParticles()->WorldDestroyed(this);
    m_world->SetContactListener(nullptr);
    m_listener.reset();
    // The bodies go with the world; their instances keep no pointer to them.
    std::vector<CPhysicsObject*> objects;
    // The list is emptied before the loop, so a Forget call made while an object is deleted finds
    // nothing and cannot disturb the iteration.
    objects.swap(m_objects);
    for (CPhysicsObject* object : objects) {
        CInstance* instance = Physics_BodyInstance(object->Body());
        // The instance's pointer is cleared only if it still names this object; a newer body on
        // the same instance is left alone.
        if (instance != nullptr && instance->m_pPhysicsBody == object) instance->m_pPhysicsBody = nullptr;
        object->ForgetWorld();
        delete object;
    }
    // The joints go with the world.
    PhysicsJoint_ForgetWorld(this);
    m_world->SetDestructionListener(nullptr);
    m_world.reset();
    m_debugRender.reset();
}

void CPhysicsWorld::Adopt(CPhysicsObject* object) {
    m_objects.push_back(object);
}

void CPhysicsWorld::Forget(CPhysicsObject* object) {
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    // An object that is not listed is ignored. Otherwise the last entry takes its place, so the
    // list's order is not kept.
    if (it == m_objects.end()) return;
    *it = m_objects.back();
    m_objects.pop_back();
}

void CPhysicsWorld::SetGravity(float gx, float gy) {
    if (!physics_checks::Vector("physics world gravity", gx, gy)) return;
    m_world->SetGravity(b2Vec2(gx, gy));
    // Box2D does not apply gravity to sleeping bodies, so a new pull has to wake them. With zero
    // gravity there is nothing to react to and sleepers stay asleep.
    if (gx == 0.0f && gy == 0.0f) return;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

// Bodies keep their positions in metres, so a new scale changes their pixel positions at the next
// write-back: a body at 10 m is at 100 pixels with scale 0.1 and at 50 with 0.2.
void CPhysicsWorld::Rescale(float scale, int32_t updateSpeed) {
    m_scale = scale;
    m_updateSpeed = updateSpeed;
}

void CPhysicsWorld::SetIterations(int32_t iterations) {
    m_iterations = std::clamp(iterations, 0, kPhysicsMaxIterations);
}

// Advances one game step. Paths are followed even while the world is paused; everything after the
// pause check is skipped. Events come last, so scripts see instances already moved to their new
// positions.
void CPhysicsWorld::Step(int32_t roomSpeed, bool anyPath, CRoom* room) {
    ProfilerScope profile(kProfileEngine, kProfilePhysicsWorldUpdate);
    // Also keeps the division by roomSpeed below from meeting zero.
    if (roomSpeed <= 0) return;
    if (anyPath && room != nullptr) MovePathInstances(room);
    if (m_paused) return;
    StorePreviousPositions();
    PhysicsJoint_UpdateSprings(this);
    float dt = 1.0f / static_cast<float>(m_updateSpeed);
    // The number of physics steps due in this game step, possibly fractional. Update speed 60 at
    // room speed 40 gives 1.5: one step of 1/60 s and one of 0.5/60 s, together 1/40 s. At room
    // speed 30 it gives 2, two full steps.
    float remaining = static_cast<float>(m_updateSpeed) / static_cast<float>(roomSpeed);
    for (int32_t steps = 0; remaining > 0.0f && steps < kPhysicsMaxSubSteps; ++steps) {
        float stepDt = remaining > 1.0f ? dt : remaining * dt;
        // The one iteration setting serves as both the velocity and the position iteration count.
        m_world->Step(stepDt, m_iterations, m_iterations);
        PhysicsParticles()->Step(this, stepDt);
        remaining -= 1.0f;
    }
    // Automatic clearing is off, so without this call forces applied by scripts would carry over
    // into the next game step.
    m_world->ClearForces();
    WriteBackInstances();
    DispatchCollisionEvents();
}

void CPhysicsWorld::MovePathInstances(CRoom* room) {
    CInstance* next = nullptr;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = next) {
        // Taken before the event runs, because the event may unlink the instance from the room's
        // active list.
        next = instance->m_pNext;
        if (instance->m_pathIndex < 0) continue;
        if (instance->FollowPath()) PerformEventForInstance(instance, instance, 7, 8);
        CPhysicsObject* object = instance->m_pPhysicsBody;
        // Only static and kinematic bodies are carried along by the path. A dynamic body stays
        // under simulation, and the write-back then replaces the position the path gave its
        // instance.
        if (object != nullptr && object->World() == this && object->Body()->GetType() != b2_dynamicBody)
            object->SetPosition(instance->m_x * m_scale, instance->m_y * m_scale);
    }
}

// Keeps the positions, in metres, from before the sub-steps, so it has to run ahead of the first
// world step.
void CPhysicsWorld::StorePreviousPositions() {
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (instance == nullptr || instance->m_pPhysicsBody == nullptr) continue;
        instance->m_pPhysicsBody->m_previousX = body->GetPosition().x;
        instance->m_pPhysicsBody->m_previousY = body->GetPosition().y;
    }
}

void CPhysicsWorld::WriteBackInstances() {
    float inv = 1.0f / m_scale;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (instance == nullptr || instance->m_pPhysicsBody == nullptr) continue;
        CPhysicsObject* object = instance->m_pPhysicsBody;
        float theta = body->GetAngle();
        float ox = object->m_offsetX;
        float oy = object->m_offsetY;
        // The offset, in pixels, is fixed to the body and turns with it: (10, 0) at a quarter turn
        // becomes (0, 10). A zero offset skips the trigonometry.
        if (ox != 0.0f || oy != 0.0f) {
            float c = std::cos(theta);
            float s = std::sin(theta);
            float rx = ox * c - oy * s;
            float ry = ox * s + oy * c;
            ox = rx;
            oy = ry;
        }
        instance->m_x = body->GetPosition().x * inv + ox;
        instance->m_y = body->GetPosition().y * inv + oy;
        // Image angles run in the opposite sense to body angles and are in degrees: a body at pi/2
        // gives -90. CreateObjectBody applies the inverse.
        instance->SetImageAngle(-theta * 180.0f / kPi);
        // The position members are written directly, so the bounding box has to be marked as out
        // of date here.
        instance->m_bboxDirty = true;
    }
}

// ---- Contacts ----

void CPhysicsWorld::PushContact(b2Contact* contact) {
    m_contacts.Push(contact);
}

void CPhysicsWorld::ClearContactFixture(b2Fixture* fixture) {
    if (fixture != nullptr) m_contacts.ClearFixture(fixture);
}

void CPhysicsWorld::DispatchCollisionEvents() {
    // Records come off newest first. Each is off the stack before its events run, but ClearFixture
    // still reaches it if an event destroys one of its bodies.
    while (PhysicsContactRecord* record = m_contacts.Pop()) {
        if (record->fixtureA == nullptr || record->fixtureB == nullptr) continue;
        b2Body* bodyA = record->fixtureA->GetBody();
        b2Body* bodyB = record->fixtureB->GetBody();
        if (bodyA == nullptr || bodyB == nullptr) continue;
        CInstance* a = Physics_BodyInstance(bodyA);
        CInstance* b = Physics_BodyInstance(bodyB);
        m_current = record;
        m_currentA = a;
        m_currentB = b;
        if (a != nullptr && b != nullptr) {
            // Both object indices are read before the first event, so a script that changes an
            // instance there does not alter which event the second one gets.
            int32_t objectB = b->m_objectIndex;
            int32_t objectA = a->m_objectIndex;
            PerformEventForInstance(a, b, 4, objectB);
            PerformEventForInstance(b, a, 4, objectA);
        }
        // Outside the events there is no current contact, so the queries below return zero or
        // false.
        m_current = nullptr;
        m_currentA = nullptr;
        m_currentB = nullptr;
    }
}

int32_t CPhysicsWorld::GetContactPointCount(CInstance* instance) {
    // Only the two instances of the running collision event get an answer; any other instance
    // counts as having no contact.
    if (m_current == nullptr || instance == nullptr || (instance != m_currentA && instance != m_currentB)) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < m_current->manifoldCount; ++i)
        count += m_current->manifolds[i].pointCount;
    return count;
}

// With manifolds of 2 and 1 points, k = 2 passes the first (2 is not below 2) and lands on
// manifold 1, point 0. k = 3 finds nothing, and the outputs stay untouched.
bool PhysicsContactRecord::FindPoint(int32_t k, int32_t* manifold, int32_t* point) const {
    if (k < 0) return false;
    int32_t before = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) {
        int32_t count = manifolds[i].pointCount;
        if (k < before + count) {
            *manifold = i;
            *point = k - before;
            return true;
        }
        before += count;
    }
    return false;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y) {
    int32_t m = 0, p = 0;
    if (m_current == nullptr || instance == nullptr || (instance != m_currentA && instance != m_currentB) ||
        !m_current->FindPoint(index, &m, &p))
        return false;
    // Entry 0 of a summary is the normal, so point p sits at 1 + p. Dividing by the scale turns
    // metres into pixels.
    const b2Vec2& v = m_current->summaries[m][1 + p];
    *x = v.x / m_scale;
    *y = v.y / m_scale;
    return true;
}

// The index counts points, not manifolds, so both points of one manifold return the same normal.
// It is a direction and is not scaled.
bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y) {
    int32_t m = 0, p = 0;
    if (m_current == nullptr || instance == nullptr || (instance != m_currentA && instance != m_currentB) ||
        !m_current->FindPoint(index, &m, &p))
        return false;
    *x = m_current->summaries[m][0].x;
    *y = m_current->summaries[m][0].y;
    return true;
}

// ---- Bodies and categories ----

namespace {

const char* InstanceObjectName(CInstance* instance) {
    if (instance != nullptr && instance->m_pObject != nullptr && instance->m_pObject->m_pName != nullptr)
        return instance->m_pObject->m_pName;
    return "<undefined>";
}

// Puts the definition on the body: one Box2D fixture, or for a chain the
// points and the points reversed, both under one record.
std::unique_ptr<PhysicsFixtureData> CreateFixtures(b2Body* body, CPhysicsFixture* fixture) {
    auto data = std::make_unique<PhysicsFixtureData>();
    data->filter = fixture->m_filter;
    b2FixtureDef def = fixture->m_def;
    // The user data is the heap address of the record, which stays the same when the unique_ptr is
    // moved to the body's object. The record must live as long as the fixtures.
    def.userData.pointer = reinterpret_cast<uintptr_t>(data.get());
    data->fixture = body->CreateFixture(&def);
    if (fixture->m_shapeKind == PhysicsShapeKind::Chain && fixture->m_pChainBack != nullptr) {
        // Box2D copies the shape on creation, so the same definition can be reused with the back
        // chain. Both fixtures share the user data and therefore the filter.
        def.shape = fixture->m_pChainBack;
        data->back = body->CreateFixture(&def);
    }
    return data;
}

}  // namespace

// Binds a fixture definition to an instance: the first bind creates the body, later ones add a
// fixture to it. Returns the fixture's index, or -1 when refused. The checks come before any body,
// fixture or category slot is made, so a refusal leaves the world as it was.
int32_t CPhysicsWorld::CreateObjectBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY) {
    if (fixture == nullptr || instance == nullptr) return -1;
    if (!fixture->FinaliseShape(instance)) return -1;
    if (fixture->m_def.shape == nullptr) {
        char text[256];
        std::snprintf(text, sizeof(text), "No fixture shape data present for %s\n", InstanceObjectName(instance));
        ScriptHost()->Runner_ShowError(text, true);
        return -1;
    }
    const b2FixtureDef& def = fixture->m_def;
    if (!physics_checks::NotNegative("physics fixture density", def.density) ||
        !physics_checks::NotNegative("physics fixture friction", def.friction) ||
        !physics_checks::Number("physics fixture restitution", def.restitution))
        return -1;
    CPhysicsObject* existing = instance->m_pPhysicsBody;
    if (existing != nullptr && existing->World() != this)
        return physics_checks::Refuse("physics fixture bind", "the instance's body belongs to another world"), -1;

    b2BodyDef bodyDef;
    // Damping, offset, position and body type are taken from the first bind only; a later fixture
    // does not change them.
    if (existing == nullptr) {
        if (!physics_checks::NotNegative("physics fixture linear damping", fixture->m_linearDamping) ||
            !physics_checks::NotNegative("physics fixture angular damping", fixture->m_angularDamping) ||
            !physics_checks::Vector("physics fixture offset", offsetX, offsetY))
            return -1;
        float theta = -instance->m_imageAngle * kPi / 180.0f;
        float rx = offsetX * std::cos(theta) - offsetY * std::sin(theta);
        float ry = offsetX * std::sin(theta) + offsetY * std::cos(theta);
        // The body's origin is placed so that origin plus turned offset falls on the instance.
        // With x = 100, offset 10, angle 0 and scale 0.1 it is (100 - 10) * 0.1 = 9 m, and the
        // write-back gives 9 / 0.1 + 10 = 100 again.
        bodyDef.position.Set((instance->m_x - rx) * m_scale, (instance->m_y - ry) * m_scale);
        bodyDef.angle = theta;
        if (!physics_checks::Vector("physics body position", bodyDef.position.x, bodyDef.position.y) ||
            !physics_checks::Number("physics body angle", theta))
            return -1;
        // Positive density makes the body dynamic, whatever the kinematic flag says; the flag
        // decides only at density zero.
        bodyDef.type = def.density > 0.0f ? b2_dynamicBody : fixture->m_kinematic ? b2_kinematicBody : b2_staticBody;
        bodyDef.linearDamping = fixture->m_linearDamping;
        bodyDef.angularDamping = fixture->m_angularDamping;
        bodyDef.allowSleep = true;
        bodyDef.awake = fixture->m_awake;
        bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    }

    // Mass matters only for dynamic bodies, so the check on the total is skipped when the fixture
    // joins a static or kinematic one.
    if (def.density > 0.0f && (existing == nullptr || existing->Body()->GetType() == b2_dynamicBody)) {
        physics_checks::MassTerm term{def.shape, def.density};
        if (!physics_checks::BodyMass("physics fixture bind", existing != nullptr ? existing->Body() : nullptr, nullptr,
                                      0.0f, &term, 1))
            return -1;
    }

    int32_t slot = AssignCollisionCategory(instance->m_objectIndex);
    // Without a slot both bit sets are zero, and the fixture can then collide only through a
    // shared positive group.
    fixture->m_filter.categoryBits = slot >= 0 ? m_slots[slot].categoryBits : 0;
    fixture->m_filter.maskBits = slot >= 0 ? m_slots[slot].maskBits : 0;

    if (existing != nullptr) return existing->AddFixture(CreateFixtures(existing->Body(), fixture));

    b2Body* body = m_world->CreateBody(&bodyDef);
    auto* object = new CPhysicsObject(this, body, slot, offsetX, offsetY);
    // The instance must point at its object before the refresh below, which skips bodies whose
    // instance has none.
    instance->m_pPhysicsBody = object;
    int32_t index = object->AddFixture(CreateFixtures(body, fixture));
    RefreshCollisionFilters();
    return index;
}

namespace {

// Each entry of the pair table that holds the object: the other side, the
// object itself for a pair with itself; entries whose other side is -1 do
// not count.
template <typename F>
void ForEachPartner(int32_t object, F f) {
    const CollisionPairList& pairs = Event_CollisionPairs();
    for (int32_t i = 0; i < pairs.count; ++i) {
        const CollisionPair& pair = pairs.pairs[i];
        int32_t other;
        // The first match wins, so a pair of the object with itself is visited once, not twice.
        if (pair.a == object)
            other = pair.b;
        else if (pair.b == object)
            other = pair.a;
        else
            continue;
        if (other != -1) f(other);
    }
}

}  // namespace

// Gives the object a slot and links it both ways with partners that already hold one: slot 0 (bit
// 1) and a partner in slot 3 (bit 8) add 8 and 1 to each other's masks. A partner without a slot
// is linked when its own turn comes. Returns -1 with no partners or no free slot.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex) {
    std::vector<int32_t> partners;
    ForEachPartner(objectIndex, [&](int32_t other) { partners.push_back(other); });
    if (partners.empty()) return -1;
    int32_t owner = FindCategoryOwner(objectIndex, static_cast<int32_t>(partners.size()));
    int32_t slot = AssignCategorySlot(owner);
    if (slot < 0) return -1;
    PhysicsCategorySlot& own = m_slots[slot];
    for (int32_t partner : partners) {
        for (PhysicsCategorySlot& s : m_slots) {
            if (s.objectIndex != partner) continue;
            own.maskBits |= s.categoryBits;
            s.maskBits |= own.categoryBits;
        }
    }
    return slot;
}

// Climbs the parents while each has as many partner entries as the object, so that such a family
// shares one slot. With counts of 3, 3 and 2 from child to grandparent, the parent is the owner.
// The set of seen objects ends a circular parent chain.
int32_t CPhysicsWorld::FindCategoryOwner(int32_t objectIndex, int32_t partnerCount) {
    int32_t current = objectIndex;
    std::unordered_set<int32_t> seen{current};
    for (;;) {
        CGameObject* object = Object_Lookup(current);
        if (object == nullptr) break;
        int32_t parent = object->m_parentIndex;
        if (!Object_Exists(parent) || !seen.insert(parent).second) break;
        int32_t count = 0;
        ForEachPartner(parent, [&](int32_t) { ++count; });
        if (count != partnerCount) break;
        current = parent;
    }
    return current;
}

int32_t CPhysicsWorld::AssignCategorySlot(int32_t objectIndex) {
    // An existing slot is looked for first, so an object does not take two of the 32.
    for (int32_t i = 0; i < 32; ++i)
        if (m_slots[i].objectIndex == objectIndex) return i;
    for (int32_t i = 0; i < 32; ++i) {
        if (m_slots[i].objectIndex != -1) continue;
        m_slots[i].objectIndex = objectIndex;
        // One bit for each slot, slot 5 giving 32, which is why the 32-bit masks allow no more
        // than 32 slots.
        m_slots[i].categoryBits = 1u << i;
        m_slots[i].maskBits = 0;
        return i;
    }
    const char* name = Object_GetName(objectIndex);
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                  "overheads where possible.",
                  name != nullptr ? name : "<undefined>");
    ScriptHost()->Runner_ReportError(text, false);
    return -1;
}

// Assigning a category can widen the masks of other slots, while fixtures hold copies of the old
// bits. This copies the current bits to every body that has a slot, and Refilter makes Box2D
// reconsider contacts that already exist.
void CPhysicsWorld::RefreshCollisionFilters() {
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (instance == nullptr || instance->m_pPhysicsBody == nullptr) continue;
        CPhysicsObject* object = instance->m_pPhysicsBody;
        int32_t slot = object->CategorySlot();
        if (slot < 0) continue;
        object->ForEachFixture([&](PhysicsFixtureData* data) {
            data->filter.categoryBits = m_slots[slot].categoryBits;
            data->filter.maskBits = m_slots[slot].maskBits;
            data->fixture->Refilter();
            if (data->back != nullptr) data->back->Refilter();
        });
    }
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
    if (object == nullptr || object->Body() == nullptr) return;
    // Joints go first, through the registry, because destroying the body would take them with it.
    // The CPhysicsObject itself is not deleted here, only its body.
    PhysicsJoint_DeleteBodyJoints(object->Body());
    m_world->DestroyBody(object->Body());
    Forget(object);
}
