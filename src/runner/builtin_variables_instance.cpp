// The per-instance builtin variables (ids 0 to 83). Every setter first
// narrows the assigned number to single precision, as the instance stores
// it, and rounds from there where it wants an integer. A few entries hold
// engine-wide values and ignore the instance.
#include <cmath>
#include <cstddef>

#include "runner/async_request.h"
#include "runner/builtin_variables.h"
#include "runner/builtin_variables_internal.h"
#include "runner/instance.h"
#include "runner/sprite_queries.h"
#include "runner/step.h"

namespace {

using bvar::Rounded;

// The single-precision pi of the physics angle conversions.
constexpr float kPi = 3.1415927f;

// Reads an assignment in two steps: bvar::Number extracts a double, then Instance_ToFloat narrows
// it. On false, out is left untouched and the calling setters return before changing the instance,
// so a refused assignment has no effect.
bool Single(const RValue* value, float* out) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    *out = Instance_ToFloat(d);
    return true;
}

// ---- Plain fields ----

template <float CInstance::*Field>
bool GetFloat(CInstance* instance, int, RValue* out) {
    // The getters in this file that use the instance refuse a null one this way, returning false
    // with out unwritten.
    if (instance == nullptr) return false;
    RValue_SetReal(out, instance->*Field);
    return true;
}

// Stores the number with no clamping and no side effect, so it suits only members that nothing
// else has to follow. A member whose change must reach other state needs its own setter, as SetX
// and SetDepth show.
template <float CInstance::*Field>
bool SetFloat(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    instance->*Field = f;
    return true;
}

template <int32_t CInstance::*Field>
bool GetInt(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    RValue_SetReal(out, instance->*Field);
    return true;
}

// Rounding starts from the narrowed number, not from the assigned double: 2.5 stores 2, 3.5 stores
// 4, and 16777217 has already become 16777216 before Rounded sees it. NaN is stored as INT32_MIN
// rather than refused.
template <int32_t CInstance::*Field>
bool SetRounded(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    instance->*Field = Rounded(f);
    return true;
}

template <bool CInstance::*Field>
bool GetBool(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    RValue_SetReal(out, instance->*Field ? 1.0 : 0.0);
    return true;
}

// solid, visible and persistent: any non-zero integer is true.
template <bool CInstance::*Field>
bool SetNonZero(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // The sign does not matter here: -1 gives true, 0.6 rounds to 1 and gives true, while 0.5
    // rounds to the even 0 and gives false. NaN becomes INT32_MIN, which is non-zero and so true.
    instance->*Field = Rounded(f) != 0;
    return true;
}

// Used for timeline_running and timeline_loop, which treat negatives differently from SetNonZero:
// the rounded number must be at least 1, so -1 gives false here although it would make solid true.
// 0.5 is false and 0.6 is true in both.
template <bool CInstance::*Field>
bool SetFlag(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    instance->*Field = bvar::Flag(f);
    return true;
}

// A setter that hands the single-precision number to a CInstance setter.
template <void (CInstance::*Setter)(float)>
bool SetThrough(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    (instance->*Setter)(f);
    return true;
}

// ---- Position and motion ----

bool SetX(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // SetPosition takes both coordinates, so the current y is handed back unchanged. Storing m_x
    // directly would leave the bounding box marked as current after a move.
    instance->SetPosition(f, instance->m_y);
    return true;
}

bool SetY(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // The mirror of SetX: x is handed back as it stands and only y changes.
    instance->SetPosition(instance->m_x, f);
    return true;
}

bool SetDirection(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // Goes through CInstance instead of storing m_direction, which is why direction has no row in
    // kFloatFields: a write in place would skip this call.
    instance->SetDirection(f);
    return true;
}

bool GetAlarm(CInstance* instance, int index, RValue* out) {
    if (instance == nullptr) return false;
    // Slot folds a bad index to 0, so a read outside 0..INSTANCE_ALARM_COUNT-1, such as index -1,
    // returns alarm 0 instead of failing.
    RValue_SetReal(out, instance->GetAlarm(bvar::Slot(index, INSTANCE_ALARM_COUNT)));
    return true;
}

bool SetAlarm(CInstance* instance, int index, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // The index is folded as in GetAlarm, so a write with a bad index overwrites alarm 0. The
    // count is rounded half to even: 2.5 sets 2 and 3.5 sets 4.
    instance->SetAlarm(bvar::Slot(index, INSTANCE_ALARM_COUNT), Rounded(f));
    return true;
}

bool SetDepth(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // The comparison uses the narrowed number, so a double that narrows to the depth already held
    // queues nothing. NaN compares unequal to everything, itself included, so assigning it queues
    // a change each time.
    if (f != instance->m_depth) {
        instance->m_depth = f;
        // m_depth already holds the new value when the world is told. This call is also why depth
        // must stay out of kFloatFields: a write in place would change the number without
        // reporting the instance.
        InstanceWorld()->Step_AddDepthChange(instance);
    }
    return true;
}

template <int32_t InstanceBBox::*Edge>
bool GetBBox(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    // Setters such as SetX only mark the box dirty, so it has to be brought up to date before an
    // edge is read. Without this call, a script that sets x and then reads bbox_left would get the
    // edge from before the move.
    instance->UpdateBoundingBox();
    RValue_SetReal(out, instance->m_bbox.*Edge);
    return true;
}

// ---- Sprite and image ----

bool SetSpriteIndex(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // Halves go to the even index: 0.5 selects sprite 0 and 1.5 selects sprite 2.
    instance->SetSpriteIndex(Rounded(f));
    return true;
}

bool GetImageSingle(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    // image_single has no field of its own; it is derived from the speed. At a speed of exactly 0
    // it is the current image_index, fraction included, and at any other speed, negative ones too,
    // it is -1.
    RValue_SetReal(out, instance->m_imageSpeed == 0.0f ? instance->m_imageIndex : -1.0);
    return true;
}

bool SetImageSingle(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // A negative number restarts the animation at speed 1 from the current image; zero or more
    // freezes it on that image. The earlier speed is not remembered: with image_speed at 0.5,
    // assigning 3 and then -1 leaves it at 1. The getter reads back 3 after the first assignment
    // and -1 after the second.
    if (f < 0.0f) {
        instance->m_imageSpeed = 1.0f;
    } else {
        instance->m_imageIndex = f;
        instance->m_imageSpeed = 0.0f;
    }
    return true;
}

bool GetImageNumber(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    RValue_SetReal(out, instance->GetImageNumber());
    return true;
}

// Width, height or origin of the instance's sprite, scaled; 0 without a sprite.
template <int32_t SpriteInfo::*Measure, float CInstance::*Scale>
bool GetSpriteMeasure(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    SpriteInfo info{};
    // Stays 0 when the sprite lookup fails. The read still succeeds then, so a script sees 0
    // rather than an error.
    double measure = 0.0;
    // The scale keeps its sign, so a mirrored instance reports a negative size: width 32 with an x
    // scale of -1.5 gives -48. The product is formed in double and is not rounded to whole pixels.
    if (SpriteQueries()->Sprite_GetInfo(instance->m_spriteIndex, &info))
        measure = static_cast<double>(info.*Measure) * static_cast<double>(instance->*Scale);
    RValue_SetReal(out, measure);
    return true;
}

bool GetImageBlend(CInstance* instance, int, RValue* out) {
    if (instance == nullptr) return false;
    RValue_SetReal(out, instance->m_imageBlend);
    return true;
}

bool SetImageBlend(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    // Whole numbers up to 16777216 survive the narrowing exactly; above that, neighbouring values
    // start to merge. The cast wraps negatives, so -1 becomes 4294967295.
    instance->m_imageBlend = static_cast<uint32_t>(Rounded(f));
    return true;
}

bool SetMaskIndex(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    if (instance == nullptr || !Single(value, &f)) return false;
    instance->SetMaskIndex(Rounded(f));
    return true;
}

// ---- Engine-wide entries ----

bool GetAsyncLoad(CInstance*, int, RValue* out) {
    // There is no null check here or in the four getters below, because they never touch the
    // instance and must work without one.
    RValue_SetReal(out, AsyncLoadMap);
    return true;
}

bool GetIapData(CInstance*, int, RValue* out) {
    RValue_SetReal(out, BuiltinVariableHost()->Iap_DataMap());
    return true;
}

bool GetDisplayAA(CInstance*, int, RValue* out) {
    RValue_SetReal(out, BuiltinVariableHost()->Display_AA());
    return true;
}

bool GetDeltaTime(CInstance*, int, RValue* out) {
    RValue_SetReal(out, static_cast<double>(Run_DeltaTime()));
    return true;
}

bool GetWebGLEnabled(CInstance*, int, RValue* out) {
    // A constant: nothing is queried, and the table gives this entry no setter.
    RValue_SetReal(out, 1.0);
    return true;
}

// ---- Physics body ----

// An instance's body with what the variable needs: its state, and for
// variables that convert through the world's scale, that scale (metres per
// pixel) and the room speed. False when any of them is missing.
struct Body {
    // Not owned: it is the instance's own pointer, copied by ReadBody and used by the Apply
    // functions as the target of their writes.
    CPhysicsObject* body = nullptr;
    // A snapshot taken by ReadBody. Changing it does not change the body; writes go through
    // PhysicsVariables().
    PhysicsBodyState state{};
    // This and roomSpeed keep their value of 1 when ReadBody runs with scaled false. A function
    // that uses either must therefore be registered with Scaled true, or it would silently work in
    // unconverted units.
    float scale = 1.0f;
    float roomSpeed = 1.0f;
};

// Gathers everything a physics variable needs, stopping at the first part that is missing. On
// false, out may be partly filled, so callers must drop it, as GetBodyValue and SetBodyValue do.
bool ReadBody(CInstance* instance, bool scaled, Body* out) {
    if (instance == nullptr || instance->m_pPhysicsBody == nullptr) return false;
    out->body = instance->m_pPhysicsBody;
    if (!PhysicsVariables()->Body_Read(out->body, &out->state)) return false;
    // Unscaled variables stop here and so do not depend on the current room. phy_rotation can
    // still be read where phy_position_x is refused because the room has no physics world.
    if (!scaled) return true;
    IInstanceWorld* world = InstanceWorld();
    CRoom* room = world->Room_Current();
    // One call does two jobs: it tells whether the room has a physics world and fills in the
    // scale.
    if (!world->Room_PhysicsWorld(room, &out->scale)) return false;
    out->roomSpeed = static_cast<float>(world->Room_Speed(room));
    return true;
}

// A getter of one value computed from the body.
template <float (*Compute)(const Body&), bool Scaled>
bool GetBodyValue(CInstance* instance, int, RValue* out) {
    // Each read takes a fresh snapshot, so a value written earlier in the same script is not
    // hidden by a cached one. Compute sees only this Body and has no way to fail.
    Body body;
    if (!ReadBody(instance, Scaled, &body)) return false;
    RValue_SetReal(out, Compute(body));
    return true;
}

// Worked in single precision throughout: 1.5707964 radians gives about 90 degrees. The sign passes
// through unchanged.
float Degrees(float radians) {
    return radians * 180.0f / kPi;
}
// The inverse of Degrees, used on the way in so that a script's 90 reaches the body as about
// 1.5707964.
float Radians(float degrees) {
    return degrees * kPi / 180.0f;
}
// Dividing by the scale turns metres per second into pixels per second, and dividing by the room
// speed turns that into pixels per step. With velocity 3, scale 0.1 and room speed 30, 3 / 0.1 is
// 30 pixels per second, or 1 pixel per step.
float SpeedX(const Body& b) {
    return b.state.linearVelocityX / b.scale / b.roomSpeed;
}
float SpeedY(const Body& b) {
    return b.state.linearVelocityY / b.scale / b.roomSpeed;
}

float Rotation(const Body& b) {
    return Degrees(b.state.angle);
}
// The scale is metres per pixel, so metres are divided by it: 5 metres at 0.1 is pixel 50.
float PositionX(const Body& b) {
    return b.state.x / b.scale;
}
float PositionY(const Body& b) {
    return b.state.y / b.scale;
}
float AngularVelocity(const Body& b) {
    return Degrees(b.state.angularVelocity);
}
// Per second, not per step: the room speed is left out, so the velocity of 3 at scale 0.1 that
// SpeedX reports as 1 at room speed 30 is 30 here.
float LinearVelocityX(const Body& b) {
    return b.state.linearVelocityX / b.scale;
}
float LinearVelocityY(const Body& b) {
    return b.state.linearVelocityY / b.scale;
}
float AngularDamping(const Body& b) {
    return b.state.angularDamping;
}
float LinearDamping(const Body& b) {
    return b.state.linearDamping;
}
float Bullet(const Body& b) {
    return b.state.bullet ? 1.0f : 0.0f;
}
float FixedRotation(const Body& b) {
    return b.state.fixedRotation ? 1.0f : 0.0f;
}
float Active(const Body& b) {
    return b.state.active ? 1.0f : 0.0f;
}
float Mass(const Body& b) {
    return b.state.mass;
}
// About the body's origin rather than its centre of mass.
float Inertia(const Body& b) {
    // The parallel axis theorem: mass times the squared distance from origin to centre is added to
    // the inertia about the centre. With inertia 2, mass 3 and a local centre of (1, 2), the
    // result is 2 + 3 * (1 + 4) = 17. It stays in the body's own units, so the entry is registered
    // unscaled.
    const PhysicsBodyState& s = b.state;
    return s.inertia + s.mass * (s.localCentreX * s.localCentreX + s.localCentreY * s.localCentreY);
}
float CentreX(const Body& b) {
    return b.state.worldCentreX / b.scale;
}
float CentreY(const Body& b) {
    return b.state.worldCentreY / b.scale;
}
// Built from the per-step components, so phy_speed is in pixels per step like phy_speed_x, not per
// second like phy_linear_velocity_x. Components 3 and 4 give 5, and the direction is lost.
float Speed(const Body& b) {
    float sx = SpeedX(b);
    float sy = SpeedY(b);
    return std::sqrt(sx * sx + sy * sy);
}
float Dynamic(const Body& b) {
    return b.state.dynamic ? 1.0f : 0.0f;
}
float Kinematic(const Body& b) {
    return b.state.kinematic ? 1.0f : 0.0f;
}
// The state records the opposite, awake, so the flag is inverted here.
float Sleeping(const Body& b) {
    return b.state.awake ? 0.0f : 1.0f;
}
// Converted with the scale of the current room, like PositionX, so the two can be subtracted to
// get a move in pixels.
float PreviousX(const Body& b) {
    return b.state.previousX / b.scale;
}
float PreviousY(const Body& b) {
    return b.state.previousY / b.scale;
}

// A setter that hands the body and the single-precision number to Apply.
template <void (*Apply)(Body&, float), bool Scaled>
bool SetBodyValue(CInstance* instance, int, RValue* value) {
    float f = 0.0f;
    Body body;
    // The number is checked first, so an unusable value is refused before the body is read. The
    // snapshot is needed even for writing, because some Apply functions hand one of its components
    // back unchanged.
    if (!Single(value, &f) || !ReadBody(instance, Scaled, &body)) return false;
    Apply(body, f);
    return true;
}

void ApplyRotation(Body& b, float degrees) {
    PhysicsVariables()->Body_SetRotation(b.body, Radians(degrees));
}
// Body_SetPosition takes both coordinates in metres. Only x comes from the script and needs
// scaling, 50 pixels at 0.1 becoming 5; y goes back exactly as it was read, and scaling it too
// would move the body.
void ApplyPositionX(Body& b, float pixels) {
    PhysicsVariables()->Body_SetPosition(b.body, pixels * b.scale, b.state.y);
}
// Setting x and then y from a script keeps both, because each assignment reads the body again and
// so picks up the x just written.
void ApplyPositionY(Body& b, float pixels) {
    PhysicsVariables()->Body_SetPosition(b.body, b.state.x, pixels * b.scale);
}
void ApplyAngularVelocity(Body& b, float degrees) {
    PhysicsVariables()->Body_SetAngularVelocity(b.body, Radians(degrees));
}
// Velocity is also set as a pair, so the y part is passed back from the snapshot; passing 0 would
// stop the vertical motion.
void ApplyLinearVelocityX(Body& b, float pixels) {
    PhysicsVariables()->Body_SetLinearVelocity(b.body, pixels * b.scale, b.state.linearVelocityY);
}
void ApplyLinearVelocityY(Body& b, float pixels) {
    PhysicsVariables()->Body_SetLinearVelocity(b.body, b.state.linearVelocityX, pixels * b.scale);
}
// Undoes SpeedX by multiplying where it divides: 1 pixel per step at scale 0.1 and room speed 30
// becomes 1 * 0.1 * 30 = 3. The result replaces the same velocity that phy_linear_velocity_x sets,
// so the later of the two assignments wins.
void ApplySpeedX(Body& b, float pixelsPerStep) {
    PhysicsVariables()->Body_SetLinearVelocity(b.body, pixelsPerStep * b.scale * b.roomSpeed, b.state.linearVelocityY);
}
void ApplySpeedY(Body& b, float pixelsPerStep) {
    PhysicsVariables()->Body_SetLinearVelocity(b.body, b.state.linearVelocityX, pixelsPerStep * b.scale * b.roomSpeed);
}
void ApplyAngularDamping(Body& b, float damping) {
    PhysicsVariables()->Body_SetAngularDamping(b.body, damping);
}
void ApplyLinearDamping(Body& b, float damping) {
    PhysicsVariables()->Body_SetLinearDamping(b.body, damping);
}
// The body flags compare the number directly instead of rounding it: 0.6 sets, 0.5 clears, and
// negatives and NaN clear as well. The getter then reports 1 or 0, not the number assigned.
void ApplyBullet(Body& b, float f) {
    PhysicsVariables()->Body_SetBullet(b.body, f > 0.5f);
}
void ApplyFixedRotation(Body& b, float f) {
    PhysicsVariables()->Body_SetFixedRotation(b.body, f > 0.5f);
}
void ApplyActive(Body& b, float f) {
    PhysicsVariables()->Body_SetActive(b.body, f > 0.5f);
}

// Finds the current room for the contact queries and tells whether it has a physics world. The
// scale is fetched only because Room_PhysicsWorld hands it out, and it is dropped here.
bool PhysicsRoom(CRoom** room) {
    float scale = 0.0f;
    *room = InstanceWorld()->Room_Current();
    return InstanceWorld()->Room_PhysicsWorld(*room, &scale);
}

bool GetCollisionPoints(CInstance* instance, int, RValue* out) {
    CRoom* room = nullptr;
    int32_t count = 0;
    // The order matters: PhysicsRoom fills room, which the count query then uses. Unlike ReadBody,
    // this does not test the instance for a body of its own.
    if (instance == nullptr || !PhysicsRoom(&room) ||
        !PhysicsVariables()->World_ContactPointCount(room, instance, &count))
        return false;
    RValue_SetReal(out, count);
    return true;
}

// Point or normal i of the collision being reported; the array index is i.
template <bool Normal, bool Y>
bool GetCollisionVector(CInstance* instance, int index, RValue* out) {
    CRoom* room = nullptr;
    float x = 0.0f;
    float y = 0.0f;
    if (instance == nullptr || !PhysicsRoom(&room)) return false;
    IPhysicsVariables* physics = PhysicsVariables();
    // The index is passed on as it is, not folded to 0 as for alarms. Whether it names a contact
    // is left to the physics side, and a false answer makes the read fail.
    bool found = Normal ? physics->World_CollisionNormal(room, instance, index, &x, &y)
                        : physics->World_CollisionPoint(room, instance, index, &x, &y);
    if (!found) return false;
    // Both components are fetched on every read and the template argument picks one. The value is
    // handed out as received, with no scaling here.
    RValue_SetReal(out, Y ? y : x);
    return true;
}

// Registration order fixes the ids: x is 0, webgl_enabled 83.
const bvar::Entry kInstanceVariables[] = {
    {"x", GetFloat<&CInstance::m_x>, SetX},
    {"y", GetFloat<&CInstance::m_y>, SetY},
    {"xprevious", GetFloat<&CInstance::m_xPrevious>, SetFloat<&CInstance::m_xPrevious>},
    {"yprevious", GetFloat<&CInstance::m_yPrevious>, SetFloat<&CInstance::m_yPrevious>},
    {"xstart", GetFloat<&CInstance::m_xStart>, SetFloat<&CInstance::m_xStart>},
    {"ystart", GetFloat<&CInstance::m_yStart>, SetFloat<&CInstance::m_yStart>},
    {"hspeed", GetFloat<&CInstance::m_hspeed>, SetThrough<&CInstance::SetHSpeed>},
    {"vspeed", GetFloat<&CInstance::m_vspeed>, SetThrough<&CInstance::SetVSpeed>},
    {"direction", GetFloat<&CInstance::m_direction>, SetDirection},
    {"speed", GetFloat<&CInstance::m_speed>, SetThrough<&CInstance::SetSpeed>},
    {"friction", GetFloat<&CInstance::m_friction>, SetFloat<&CInstance::m_friction>},
    {"gravity", GetFloat<&CInstance::m_gravity>, SetFloat<&CInstance::m_gravity>},
    {"gravity_direction", GetFloat<&CInstance::m_gravityDirection>, SetFloat<&CInstance::m_gravityDirection>},
    {"object_index", GetInt<&CInstance::m_objectIndex>, nullptr},
    {"id", GetInt<&CInstance::m_id>, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetBool<&CInstance::m_solid>, SetNonZero<&CInstance::m_solid>},
    {"visible", GetBool<&CInstance::m_visible>, SetNonZero<&CInstance::m_visible>},
    {"persistent", GetBool<&CInstance::m_persistent>, SetNonZero<&CInstance::m_persistent>},
    {"depth", GetFloat<&CInstance::m_depth>, SetDepth},
    {"bbox_left", GetBBox<&InstanceBBox::left>, nullptr},
    {"bbox_right", GetBBox<&InstanceBBox::right>, nullptr},
    {"bbox_top", GetBBox<&InstanceBBox::top>, nullptr},
    {"bbox_bottom", GetBBox<&InstanceBBox::bottom>, nullptr},
    {"sprite_index", GetInt<&CInstance::m_spriteIndex>, SetSpriteIndex},
    {"image_index", GetFloat<&CInstance::m_imageIndex>, SetFloat<&CInstance::m_imageIndex>},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<&SpriteInfo::width, &CInstance::m_imageXScale>, nullptr},
    {"sprite_height", GetSpriteMeasure<&SpriteInfo::height, &CInstance::m_imageYScale>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<&SpriteInfo::xOrigin, &CInstance::m_imageXScale>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<&SpriteInfo::yOrigin, &CInstance::m_imageYScale>, nullptr},
    {"image_xscale", GetFloat<&CInstance::m_imageXScale>, SetThrough<&CInstance::SetImageXScale>},
    {"image_yscale", GetFloat<&CInstance::m_imageYScale>, SetThrough<&CInstance::SetImageYScale>},
    {"image_angle", GetFloat<&CInstance::m_imageAngle>, SetThrough<&CInstance::SetImageAngle>},
    {"image_alpha", GetFloat<&CInstance::m_imageAlpha>, SetFloat<&CInstance::m_imageAlpha>},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetFloat<&CInstance::m_imageSpeed>, SetFloat<&CInstance::m_imageSpeed>},
    {"mask_index", GetInt<&CInstance::m_maskIndex>, SetMaskIndex},
    {"path_index", GetInt<&CInstance::m_pathIndex>, nullptr},
    {"path_position", GetFloat<&CInstance::m_pathPosition>, SetThrough<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetFloat<&CInstance::m_pathPositionPrevious>,
     SetThrough<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetFloat<&CInstance::m_pathSpeed>, SetThrough<&CInstance::SetPathSpeed>},
    {"path_scale", GetFloat<&CInstance::m_pathScale>, SetFloat<&CInstance::m_pathScale>},
    {"path_orientation", GetFloat<&CInstance::m_pathOrientation>, SetFloat<&CInstance::m_pathOrientation>},
    {"path_endaction", GetInt<&CInstance::m_pathEndAction>, SetRounded<&CInstance::m_pathEndAction>},
    {"timeline_index", GetInt<&CInstance::m_timelineIndex>, SetRounded<&CInstance::m_timelineIndex>},
    {"timeline_position", GetFloat<&CInstance::m_timelinePosition>, SetFloat<&CInstance::m_timelinePosition>},
    {"timeline_speed", GetFloat<&CInstance::m_timelineSpeed>, SetFloat<&CInstance::m_timelineSpeed>},
    {"timeline_running", GetBool<&CInstance::m_timelineRunning>, SetFlag<&CInstance::m_timelineRunning>},
    {"timeline_loop", GetBool<&CInstance::m_timelineLoop>, SetFlag<&CInstance::m_timelineLoop>},
    {"async_load", GetAsyncLoad, nullptr},
    {"iap_data", GetIapData, nullptr},
    {"phy_rotation", GetBodyValue<Rotation, false>, SetBodyValue<ApplyRotation, false>},
    {"phy_position_x", GetBodyValue<PositionX, true>, SetBodyValue<ApplyPositionX, true>},
    {"phy_position_y", GetBodyValue<PositionY, true>, SetBodyValue<ApplyPositionY, true>},
    {"phy_angular_velocity", GetBodyValue<AngularVelocity, false>, SetBodyValue<ApplyAngularVelocity, false>},
    {"phy_linear_velocity_x", GetBodyValue<LinearVelocityX, true>, SetBodyValue<ApplyLinearVelocityX, true>},
    {"phy_linear_velocity_y", GetBodyValue<LinearVelocityY, true>, SetBodyValue<ApplyLinearVelocityY, true>},
    {"phy_speed_x", GetBodyValue<SpeedX, true>, SetBodyValue<ApplySpeedX, true>},
    {"phy_speed_y", GetBodyValue<SpeedY, true>, SetBodyValue<ApplySpeedY, true>},
    {"phy_angular_damping", GetBodyValue<AngularDamping, false>, SetBodyValue<ApplyAngularDamping, false>},
    {"phy_linear_damping", GetBodyValue<LinearDamping, false>, SetBodyValue<ApplyLinearDamping, false>},
    {"phy_bullet", GetBodyValue<Bullet, false>, SetBodyValue<ApplyBullet, false>},
    {"phy_fixed_rotation", GetBodyValue<FixedRotation, false>, SetBodyValue<ApplyFixedRotation, false>},
    {"phy_active", GetBodyValue<Active, false>, SetBodyValue<ApplyActive, false>},
    {"phy_mass", GetBodyValue<Mass, false>, nullptr},
    {"phy_inertia", GetBodyValue<Inertia, false>, nullptr},
    {"phy_com_x", GetBodyValue<CentreX, true>, nullptr},
    {"phy_com_y", GetBodyValue<CentreY, true>, nullptr},
    {"phy_speed", GetBodyValue<Speed, true>, nullptr},
    {"phy_dynamic", GetBodyValue<Dynamic, false>, nullptr},
    {"phy_kinematic", GetBodyValue<Kinematic, false>, nullptr},
    {"phy_sleeping", GetBodyValue<Sleeping, false>, nullptr},
    {"phy_position_xprevious", GetBodyValue<PreviousX, true>, nullptr},
    {"phy_position_yprevious", GetBodyValue<PreviousY, true>, nullptr},
    {"phy_collision_points", GetCollisionPoints, nullptr},
    {"phy_collision_x", GetCollisionVector<false, false>, nullptr},
    {"phy_collision_y", GetCollisionVector<false, true>, nullptr},
    {"phy_col_normal_x", GetCollisionVector<true, false>, nullptr},
    {"phy_col_normal_y", GetCollisionVector<true, true>, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebGLEnabled, nullptr},
};
// Catches a row added or dropped without changing the count, but not two rows swapped: that would
// still compile and would exchange their ids.
static_assert(sizeof kInstanceVariables / sizeof kInstanceVariables[0] == BUILTIN_VARIABLE_INSTANCE_COUNT);

// The entries above whose getter is GetFloat of a member and whose setter
// stores the narrowed number as it is (SetFloat), or also marks the bounding
// box dirty when it changes (SetX, SetY and the scale and angle setters):
// the interpreter reads and writes them in place. CInstance's one base is not
// virtual, so the offsets of its members are fixed.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
// The -1 stands for no changed flag. Only the byte offset is kept, so nothing here checks that the
// member is a float; that is up to whoever adds a row.
#define FLOAT_FIELD(name, member) \
    { name, static_cast<int32_t>(offsetof(CInstance, member)), -1 }
// For members the bounding box depends on: the second offset points at m_bboxDirty, so that a
// write in place can mark the box just as the setter would.
#define BOX_FIELD(name, member) \
    { name, static_cast<int32_t>(offsetof(CInstance, member)), static_cast<int32_t>(offsetof(CInstance, m_bboxDirty)) }
// One variable that the interpreter may reach without calling its getter or setter. The name must
// match a row of kInstanceVariables, since it is what links the two tables.
struct FloatField {
    const char* name;
    // In bytes from the start of CInstance.
    int32_t offset;
    // Byte offset of the flag to mark when the value changes, or -1 for none.
    int32_t changedFlag;
};
// Must agree with the setters in kInstanceVariables. If one of these setters gains a further
// effect, its row has to go, because writes in place would skip that effect. This is why hspeed,
// depth and path_position are absent although their getters are plain GetFloat.
const FloatField kFloatFields[] = {
    BOX_FIELD("x", m_x),
    BOX_FIELD("y", m_y),
    FLOAT_FIELD("xprevious", m_xPrevious),
    FLOAT_FIELD("yprevious", m_yPrevious),
    FLOAT_FIELD("xstart", m_xStart),
    FLOAT_FIELD("ystart", m_yStart),
    FLOAT_FIELD("friction", m_friction),
    FLOAT_FIELD("gravity", m_gravity),
    FLOAT_FIELD("gravity_direction", m_gravityDirection),
    FLOAT_FIELD("image_index", m_imageIndex),
    BOX_FIELD("image_xscale", m_imageXScale),
    BOX_FIELD("image_yscale", m_imageYScale),
    BOX_FIELD("image_angle", m_imageAngle),
    FLOAT_FIELD("image_alpha", m_imageAlpha),
    FLOAT_FIELD("image_speed", m_imageSpeed),
    FLOAT_FIELD("path_scale", m_pathScale),
    FLOAT_FIELD("path_orientation", m_pathOrientation),
    FLOAT_FIELD("timeline_position", m_timelinePosition),
    FLOAT_FIELD("timeline_speed", m_timelineSpeed),
};
#undef FLOAT_FIELD
#undef BOX_FIELD
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// The table is registered first, because the loop after it refers to the variables by name. As ids
// follow registration order, x gets id 0 only if nothing has been registered before this runs.
void BuiltinVariable_InitInstance() {
    bvar::RegisterAll(kInstanceVariables);
    for (const FloatField& field : kFloatFields)
        BuiltinVariable_SetFloatField(field.name, BuiltinFloatField{field.offset, field.changedFlag});
}
