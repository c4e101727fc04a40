/*
 * Implements the game instance: its creation from an object, motion, path following, bounding box,
 * physics body request, copying and saving, plus the id table and the depth-sorted room lists.
 * Motion is held twice, as speed with direction and as hspeed with vspeed, and a setter of one
 * pair recomputes the other. The bounding box is a cache guarded by m_bboxDirty. An object change
 * comes in two parts: ChangeObject switches the object at once, ApplyObjectChange later moves the
 * instance between lists. Rooms, steps and physics are reached through g_world, which is never
 * null.
 */
#include "runner/instance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/profiler.h"
#include "runner/game_data.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/room.h"
#include "script/gc.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"
#include "script/value_text.h"
#include "script/variable.h"
#include "script/variable_list.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Sines, cosines and square roots leave tiny remainders; results nearer than this to a whole
// number are taken as that number.
constexpr float kSnapDistance = 0.0001f;
// Past this the angle is reduced with fmod instead of repeated steps of 360,
// which would never end for huge values.
constexpr double kDirectionStepLimit = 360.0 * 1024.0;

IInstanceWorld g_noWorld;
IInstanceWorld* g_world = &g_noWorld;

// -1 means no count was set, and Instance_GetVariableCount then asks the game data.
int g_variableCount = -1;
// Set from the result of the registration, so if that fails the next constructed instance tries
// again.
bool g_rootRegistered = false;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// Instances live as long as their room keeps them, whichever list holds them
// (active, deactivated, a persistent room's store, a pending change); the
// collector must never free one, and what their variables hold stays alive.
void MarkInstances(GCMarker* marker, void* /*context*/) {
    // Scans the whole collector table instead of the room lists, because an instance may be in
    // none of them. Instances are recognised by the kind their constructor sets as its last step.
    int capacity = GCTable_Capacity();
    for (int i = 0; i < capacity; ++i) {
        QVObjectBase* object = GCTable_Get(i);
        if (object != nullptr && object->m_objectKind == QVOBJECT_INSTANCE) marker->MarkObject(object);
    }
}

Hash<CInstance>& InstanceTable() {
    // A function-local static is built on first use, so the table does not depend on the
    // initialisation order of other source files.
    static Hash<CInstance> table(INSTANCE_HASH_BUCKETS);
    return table;
}

bool IsNaN(float value) {
    return std::isnan(value);
}

// The record while the object table still holds it under that index.
CGameObject* Live(CGameObject* record, int32_t index) {
    // The record is only compared, never dereferenced, so a pointer whose object has been deleted
    // or replaced under the same index gives null instead of being followed.
    return record != nullptr && Object_Lookup(index) == record ? record : nullptr;
}

}  // namespace

IInstanceWorld* InstanceWorld() {
    return g_world;
}

void InstanceWorld_Install(IInstanceWorld* world) {
    g_world = world != nullptr ? world : &g_noWorld;
}

void Instance_SetVariableCount(int count) {
    // Any negative count withdraws an earlier setting.
    g_variableCount = count >= 0 ? count : -1;
}

int Instance_GetVariableCount() {
    // An explicit count wins, even 0. Otherwise the slot count is used when positive, and the
    // variable count as the last resort.
    if (g_variableCount >= 0) return g_variableCount;
    int32_t slots = GameData_InstanceSlotCount();
    return slots > 0 ? slots : GameData_InstanceVariableCount();
}

// Converting a double outside float's range is undefined in C++, so such values become infinities
// first. NaN fails both comparisons and passes through as NaN.
float Instance_ToFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

// With the limit of 0.0001, 89.99995 becomes 90 while 89.9 is returned unchanged.
float Instance_Snap(float value) {
    auto nearest = static_cast<float>(Num_RoundHalfEven(value));
    return std::fabs(value - nearest) < kSnapDistance ? nearest : value;
}

// ---- Construction and destruction ----

void* CInstance::operator new(size_t size) {
    return MemoryManager_Alloc(size, __FILE__, __LINE__, false);
}

// Pairs with operator new above: the block came from the memory manager and has to go back there,
// not to the global heap.
void CInstance::operator delete(void* block) {
    MemoryManager_Free(block);
}

// The initialiser list gives neutral defaults, then SetObject replaces those the object defines,
// such as sprite, mask and depth. No physics body is made here; that happens in JoinRoom or
// ChangeObject, when a room is known. The instance is not entered in the id table or a room list
// either, so whoever creates it does that.
CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinObjectList)
    : QVObjectBase(Instance_GetVariableCount(), VALUE_UNSET),
      m_bboxDirty(true),
      m_visible(true),
      m_solid(false),
      m_persistent(false),
      m_marked(false),
      m_deactivated(false),
      m_carried(false),
      m_created(false),
      m_destroyed(false),
      m_outsideRoom(false),
      m_mouseOver(2),
      m_depth(0.0f),
      m_creationStamp(g_world->Step_EventCounter()),
      m_id(0),
      m_objectIndex(0),
      m_pNext(nullptr),
      m_pPrev(nullptr),
      m_x(0.0f),
      m_y(0.0f),
      m_xPrevious(0.0f),
      m_yPrevious(0.0f),
      m_speed(0.0f),
      m_friction(0.0f),
      m_gravity(0.0f),
      m_hspeed(0.0f),
      m_vspeed(0.0f),
      m_pathIndex(-1),
      m_pathPosition(0.0f),
      m_pathPositionPrevious(0.0f),
      m_spriteIndex(-1),
      m_imageIndex(0.0f),
      m_imageSpeed(1.0f),
      m_timelineRunning(false),
      m_pObject(nullptr),
      m_pPhysicsBody(nullptr),
      m_pSkeleton(nullptr),
      m_imageXScale(1.0f),
      m_imageYScale(1.0f),
      m_imageAngle(0.0f),
      m_imageAlpha(1.0f),
      m_imageBlend(0xFFFFFF),
      m_maskIndex(-1),
      m_precise(false),
      m_xStart(0.0f),
      m_yStart(0.0f),
      m_direction(0.0f),
      m_gravityDirection(270.0f),
      m_bbox{0, 0, 0, 0},
      m_alarm{},
      m_pathSpeed(0.0f),
      m_pathScale(1.0f),
      m_pathOrientation(0.0f),
      m_pathEndAction(PATH_ACTION_STOP),
      m_pathXStart(0.0f),
      m_pathYStart(0.0f),
      m_timelineIndex(-1),
      m_timelinePrevPosition(0.0f),
      m_timelinePosition(0.0f),
      m_timelineSpeed(1.0f),
      m_timelineLoop(false),
      m_timelineFlag(false),
      m_pCreationCode(nullptr),
      m_pPreviousObject(nullptr),
      m_layerElementKind(INSTANCE_LAYER_ELEMENT_KIND),
      m_layerId(-1),
      m_onLayer(false),
      m_pRoomList(nullptr),
      m_sortedDepth(0.0f),
      m_previousObjectIndex(-1) {
    // An alarm that is not running holds -1, not the 0 that the initialiser leaves.
    for (int32_t& alarm : m_alarm)
        alarm = -1;
    // Needs the initialised members above: SetSpriteIndex frees m_pSkeleton if it is not null, so
    // an unset pointer would be freed.
    SetObject(objectIndex, joinObjectList);
    // Written directly because m_bboxDirty is already true. Start and previous position equal the
    // current one, so a new instance has not moved yet.
    m_x = x;
    m_y = y;
    m_id = id;
    m_xStart = x;
    m_xPrevious = x;
    m_yStart = y;
    m_yPrevious = y;
    GCTable_Add(this);
    if (!g_rootRegistered) g_rootRegistered = GC_AddRootEnumerator(MarkInstances, nullptr);
    if (Variable_ObjectRuntime()) g_world->Instance_AddBuiltinAccessors(this);
    m_objectKind = QVOBJECT_INSTANCE;
}

// Takes the instance out of the object lists, the physics world and the collector's table. This
// body does not touch the room list links or the id table.
CInstance::~CInstance() {
    LeaveObjectLists();
    if (m_pPhysicsBody != nullptr) {
        g_world->Physics_DeleteBody(this);
        m_pPhysicsBody = nullptr;
    }
    FreeSkeleton();
    GCTable_Remove(this);
}

// While an object change is pending the instance still sits in the lists of
// the object it had before; the membership knows which lists those are.
void CInstance::LeaveObjectLists() {
    ObjectLists_Leave(this, &m_listed);
}

void CInstance::JoinObjectLists() {
    // Live returns null when the object has been deleted or replaced since it was looked up, so
    // the lists are never handed a stale record.
    ObjectLists_Join(this, &m_listed, Live(m_pObject, m_objectIndex));
}

void CInstance::FreeSkeleton() {
    // Nulling the pointer afterwards makes a second call harmless; the destructor, SetSpriteIndex
    // and CopyFrom can all call this without asking first.
    if (m_pSkeleton == nullptr) return;
    SpriteQueries()->Skeleton_Free(m_pSkeleton);
    m_pSkeleton = nullptr;
}

// ---- Setters ----

void CInstance::SetPosition(float x, float y) {
    // The box goes stale only when a coordinate really differs, so setting the same position again
    // costs no recomputation. The scale, angle and mask setters below follow the same rule.
    if (x != m_x || y != m_y) m_bboxDirty = true;
    m_x = x;
    m_y = y;
}

void CInstance::SetImageXScale(float scale) {
    if (scale != m_imageXScale) m_bboxDirty = true;
    m_imageXScale = scale;
}

void CInstance::SetImageYScale(float scale) {
    if (scale != m_imageYScale) m_bboxDirty = true;
    m_imageYScale = scale;
}

void CInstance::SetImageAngle(float angle) {
    if (angle != m_imageAngle) m_bboxDirty = true;
    m_imageAngle = angle;
}

void CInstance::SetMaskIndex(int32_t mask) {
    if (mask != m_maskIndex) m_bboxDirty = true;
    m_maskIndex = mask;
}

// Runs in full even when the sprite is unchanged, so assigning the same skeleton sprite again
// starts it with a fresh state.
void CInstance::SetSpriteIndex(int32_t sprite) {
    m_spriteIndex = sprite;
    // A state belongs to the sprite it was made from; keeping it past a
    // change would pose the old skeleton for the new sprite.
    FreeSkeleton();
    SpriteInfo info{};
    int32_t frames = 0;
    if (SpriteQueries()->Sprite_GetInfo(sprite, &info)) {
        frames = info.frameCount;
        if (info.kind == SPRITE_KIND_SKELETON) m_pSkeleton = SpriteQueries()->Skeleton_Create(sprite);
    }
    m_bboxDirty = true;
    // Keeps the image index only if the new sprite has that frame: with 4 frames, index 3 stays
    // and 5 becomes 0. A missing sprite counts as 0 frames and so resets it too.
    if (Num_RealToInt32(m_imageIndex) >= frames) m_imageIndex = 0.0f;
}

// ---- Motion ----

void CInstance::ComputeDirectionSpeed() {
    // Derives direction and speed from the two components. Directions run counter-clockwise from
    // the right while y grows downwards, so atan2's angle changes sign: h 3, v 4 gives 53.13,
    // hence direction 306.87, with speed 5. With both components 0 the direction becomes 0.
    double h = m_hspeed;
    double v = m_vspeed;
    double direction = 0.0;
    if (h != 0.0) {
        double a = std::atan2(v, h) * 180.0 / kPi;
        direction = a <= 0.0 ? -a : 360.0 - a;
    } else if (v > 0.0) {
        direction = 270.0;
    } else if (v < 0.0) {
        direction = 90.0;
    }
    // + 0.0f: a motion straight to the right gives -0 from -atan2(0, h).
    m_direction = std::fmod(Instance_Snap(Instance_ToFloat(direction)), 360.0f) + 0.0f;
    // The root is never negative. An instance given speed -5 in direction 0 therefore ends up with
    // speed 5 in direction 180 once a component setter or AddMotion recomputes the pair.
    m_speed = Instance_Snap(Instance_ToFloat(std::sqrt(h * h + v * v)));
    m_bboxDirty = true;
}

// The reverse derivation. The sine is negated because y grows downwards: speed 4 in direction 90
// gives vspeed -4, and snapping turns the tiny remainder of cos(90) into an hspeed of 0. The
// direction is untouched, so it survives a speed of 0.
void CInstance::ComputeHVSpeed() {
    double r = Radians(m_direction);
    m_hspeed = Instance_Snap(Instance_ToFloat(m_speed * std::cos(r)));
    m_vspeed = Instance_Snap(Instance_ToFloat(-m_speed * std::sin(r)));
    m_bboxDirty = true;
}

// Brings the angle into 0 up to but not including 360: -90 becomes 270, and 450 becomes 90.
// Exactly 360 passes both loops and is turned into 0 by the last fmod. 400000 lies past the step
// limit and is reduced to 40 at once. The speed is kept and the components follow the new
// direction.
void CInstance::SetDirection(double direction) {
    if (std::fabs(direction) > kDirectionStepLimit) direction = std::fmod(direction, 360.0);
    while (direction < 0.0)
        direction += 360.0;
    while (direction > 360.0)
        direction -= 360.0;
    // + 0.0 turns a negative zero into a positive one.
    m_direction = Instance_ToFloat(std::fmod(direction, 360.0) + 0.0);
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float speed) {
    if (speed == m_speed) return;
    m_speed = speed;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float hspeed) {
    // Returning early matters for a resting instance: setting hspeed to 0 again leaves its
    // direction alone, while a recomputation would reset it to 0. SetVSpeed does the same.
    if (hspeed == m_hspeed) return;
    m_hspeed = hspeed;
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float vspeed) {
    if (vspeed == m_vspeed) return;
    m_vspeed = vspeed;
    ComputeDirectionSpeed();
}

void CInstance::AddMotion(double direction, double speed) {
    // Adds a vector to the present motion and then rebuilds direction and speed from the sum. A
    // resting instance given speed 1 in direction 270 gets vspeed 1 and moves down.
    double r = Radians(direction);
    m_hspeed = Instance_ToFloat(m_hspeed + std::cos(r) * speed);
    m_vspeed = Instance_ToFloat(m_vspeed - std::sin(r) * speed);
    ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionGravity() {
    if (m_friction != 0.0f) {
        float s = m_speed;
        // Friction works towards 0 from either side: speed 2 with friction 0.5 becomes 1.5, and -2
        // becomes -1.5.
        float next = s > 0.0f ? s - m_friction : s + m_friction;
        // A sign change means friction exceeded the remaining speed, so 0.3 with friction 0.5
        // stops at 0 instead of turning back to -0.2.
        if ((s > 0.0f && next < 0.0f) || (s < 0.0f && next > 0.0f)) {
            m_speed = 0.0f;
            ComputeHVSpeed();
        } else if (s != 0.0f && next != s) {
            m_speed = next;
            ComputeHVSpeed();
        }
    }
    // Comes after friction, so this step's gravity is added in full and is not slowed until the
    // next call.
    if (m_gravity != 0.0f) AddMotion(m_gravityDirection, m_gravity);
}

// ---- Paths ----

void CInstance::SetPathPosition(float position) {
    // Clamps to 0..1. FollowPath writes m_pathPosition directly instead, because it needs the
    // overshoot past an end to carry on from there.
    m_pathPosition = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
}

void CInstance::SetPathPositionPrevious(float position) {
    m_pathPositionPrevious = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
}

void CInstance::SetPathSpeed(float speed) {
    m_pathSpeed = speed;
}

// A negative path index ends path following and leaves the other path fields as they are. An
// unusable path, meaning no data, no length or a negative scale, ends it as well. The test is
// written as !(length > 0) so that a NaN length is refused too.
void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction) {
    m_pathIndex = path;
    if (path < 0) return;
    CPath* data = Path_Data(path);
    if (data == nullptr || !(data->GetLength() > 0.0f) || scale < 0.0f) {
        m_pathIndex = -1;
        return;
    }
    m_pathSpeed = speed;
    // A negative speed travels backwards and therefore begins at the path's end, position 1.
    float start = speed < 0.0f ? 1.0f : 0.0f;
    m_pathPosition = start;
    m_pathPositionPrevious = start;
    m_pathScale = scale;
    m_pathOrientation = orientation;
    m_pathEndAction = endAction;
    // m_pathXStart and m_pathYStart say where the path's point 0 lies in the room; FollowPath adds
    // its offsets to them. A relative path puts that point at the instance, an absolute one leaves
    // it where the path was drawn and moves the instance to its starting point.
    if (relative) {
        m_pathXStart = m_x;
        m_pathYStart = m_y;
    } else {
        float px = 0.0f;
        float py = 0.0f;
        data->GetPosition(start, &px, &py, nullptr);
        SetPosition(px, py);
        data->GetPosition(0.0f, &m_pathXStart, &m_pathYStart, nullptr);
    }
}

// Advances one step along the path, handles reaching an end, then places the instance. Returns
// true only in a step where a moving path reached an end.
bool CInstance::FollowPath() {
    if (m_pathIndex < 0) return false;
    CPath* path = Path_Data(m_pathIndex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;

    double length = path->GetLength();
    double pointSpeed = path->GetSpeed(m_pathPosition);
    // Turns a speed in pixels into a fraction of the path. Speed 4, point speed 100, scale 1 and
    // length 200 give 4 * 100 / 100 / 200 = 0.02, so 50 steps for the whole path. At scale 2 the
    // step is 0.01, which keeps 4 pixels per step on a path twice as large.
    double step = m_pathSpeed * pointSpeed / (static_cast<double>(m_pathScale) * 100.0) / length;
    // A path scale of 0 would make the step 0/0 and poison the position.
    if (std::isnan(step)) step = 0.0;
    m_pathPosition = Instance_ToFloat(m_pathPosition + step);

    double a = Radians(m_pathOrientation);
    double c = std::cos(a);
    double s = std::sin(a);
    bool ended = false;
    if (m_pathPosition >= 1.0f || m_pathPosition <= 0.0f) {
        // A path standing still at an end meets the position test on every call; the speed test
        // keeps it from being reported as ended each time.
        ended = m_pathSpeed != 0.0f;
        bool pastEnd = m_pathPosition >= 1.0f;
        switch (m_pathEndAction) {
            case PATH_ACTION_RESTART:
                // Subtracting 1 instead of setting 0 keeps the overshoot: 1.02 goes on at 0.02, so
                // the pace stays even across the restart.
                m_pathPosition += pastEnd ? -1.0f : 1.0f;
                break;
            // Moves the path's origin by the vector from its first to its last point, rotated and
            // scaled like the path itself. A path from (0, 0) to (100, 50), unrotated at scale 1,
            // goes on 100 further right and 50 further down, so the next round starts where this
            // one ended.
            case PATH_ACTION_CONTINUE: {
                float x0 = 0.0f;
                float y0 = 0.0f;
                float x1 = 0.0f;
                float y1 = 0.0f;
                path->GetPosition(0.0f, &x0, &y0, nullptr);
                path->GetPosition(1.0f, &x1, &y1, nullptr);
                double dx = static_cast<double>(x1) - x0;
                double dy = static_cast<double>(y1) - y0;
                double ox = (c * dx + s * dy) * m_pathScale;
                double oy = (c * dy - s * dx) * m_pathScale;
                double sign = pastEnd ? 1.0 : -1.0;
                m_pathXStart = Instance_ToFloat(m_pathXStart + sign * ox);
                m_pathYStart = Instance_ToFloat(m_pathYStart + sign * oy);
                m_pathPosition += pastEnd ? -1.0f : 1.0f;
                break;
            }
            // Mirrors the overshoot at the end that was passed: 1.02 becomes 0.98 and -0.02
            // becomes 0.02. Setting the sign of the speed outright, not flipping it, makes it
            // point away from that end whatever it was before.
            case PATH_ACTION_REVERSE:
                if (pastEnd) {
                    m_pathPosition = 2.0f - m_pathPosition;
                    m_pathSpeed = -std::fabs(m_pathSpeed);
                } else {
                    m_pathPosition = -m_pathPosition;
                    m_pathSpeed = std::fabs(m_pathSpeed);
                }
                break;
            // Clearing m_pathIndex makes the next call return at once; the local path pointer
            // still serves the placement below. With a path speed of 0 the path stays attached.
            default:
                if (m_pathSpeed != 0.0f) {
                    m_pathPosition = 1.0f;
                    m_pathIndex = -1;
                }
                break;
        }
    }

    float px = 0.0f;
    float py = 0.0f;
    float x0 = 0.0f;
    float y0 = 0.0f;
    path->GetPosition(m_pathPosition, &px, &py, nullptr);
    path->GetPosition(0.0f, &x0, &y0, nullptr);
    double dx = static_cast<double>(px) - x0;
    double dy = static_cast<double>(py) - y0;
    // Rotates the offset from point 0 by the path orientation, scales it and adds the origin. At
    // orientation 90 an offset of (10, 0) becomes (0, -10): right turns into up.
    float tx = Instance_ToFloat((c * dx + s * dy) * m_pathScale + m_pathXStart);
    float ty = Instance_ToFloat((c * dy - s * dx) * m_pathScale + m_pathYStart);

    // These calls need the old m_x and m_y, so SetPosition has to come after them. They exist for
    // the direction: a move by (3, -4) leaves direction 53.13.
    SetHSpeed(Instance_ToFloat(static_cast<double>(tx) - m_x));
    SetVSpeed(Instance_ToFloat(static_cast<double>(ty) - m_y));
    // Drops the speed but keeps the direction just derived. The position is set outright below, so
    // a remaining speed would describe the same movement a second time.
    if (m_speed != 0.0f) {
        m_speed = 0.0f;
        ComputeHVSpeed();
    }
    SetPosition(tx, ty);
    return ended;
}

// ---- Alarms, image, skeleton ----

int32_t CInstance::GetAlarm(int index) const {
    // An index outside the table reads as -1, the value of an alarm that is not running, and
    // SetAlarm ignores it.
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return -1;
    return m_alarm[index];
}

void CInstance::SetAlarm(int index, int32_t steps) {
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return;
    m_alarm[index] = steps;
}

int32_t CInstance::GetImageNumber() {
    // No sprite has a negative index; every step asks this of every instance.
    if (m_spriteIndex < 0) return 0;
    SpriteInfo info{};
    if (!SpriteQueries()->Sprite_GetInfo(m_spriteIndex, &info)) return 0;
    if (info.kind != SPRITE_KIND_SKELETON) return info.frameCount;
    CRoom* room = g_world->Room_Current();
    // A skeleton has no fixed frames, so its count is the animation's length in steps: 1.5 seconds
    // at a room speed of 30 are 45. Without a current room 30 is assumed.
    int32_t speed = room != nullptr ? g_world->Room_Speed(room) : 30;
    double seconds = SpriteQueries()->Skeleton_AnimationDuration(m_spriteIndex, GetSkeletonInstance());
    return Num_RealToInt32(seconds * speed + 0.5);
}

// Makes the state on demand if there is none yet. The instance stays its owner, so callers must
// not keep the pointer past a sprite change, which frees it.
CSkeletonInstance* CInstance::GetSkeletonInstance() {
    SpriteInfo info{};
    if (!SpriteQueries()->Sprite_GetInfo(m_spriteIndex, &info) || info.kind != SPRITE_KIND_SKELETON) return nullptr;
    if (m_pSkeleton == nullptr) m_pSkeleton = SpriteQueries()->Skeleton_Create(m_spriteIndex);
    return m_pSkeleton;
}

// ---- Bounding box ----

void CInstance::ComputeBoundingBox() {
    ProfilerScope marker(kProfileEngine, kProfileComputeBoundingBox);
    SpriteInfo info{};
    // Without a usable mask sprite the box shrinks to the single point of the position. It still
    // counts as computed, so the lookup is not repeated until something marks it dirty.
    if (!SpriteQueries()->Sprite_GetInfo(MaskSprite(), &info)) {
        m_bbox.left = m_bbox.right = Num_RealToInt32(m_x);
        m_bbox.top = m_bbox.bottom = Num_RealToInt32(m_y);
        m_precise = false;
        m_bboxDirty = false;
        return;
    }
    double x = m_x;
    double y = m_y;
    double xs = m_imageXScale;
    double ys = m_imageYScale;
    const InstanceBBox& b = info.bbox;
    if (m_imageAngle == 0.0f) {
        // Left is rounded first and right is measured from it, so the width depends on the scale,
        // not on the fraction of x. With b.left 0, b.right 31, origin 16 and x 100 this gives 84
        // and 116. A scale of -1 gives 116 and 84, which the swap puts in order.
        int32_t left = Num_RoundToInt32((b.left - static_cast<double>(info.xOrigin)) * xs + x);
        int32_t right = Num_RoundToInt32((static_cast<double>(b.right) - b.left + 1.0) * xs + left);
        if (right < left) std::swap(left, right);
        int32_t top = Num_RoundToInt32((b.top - static_cast<double>(info.yOrigin)) * ys + y);
        int32_t bottom = Num_RoundToInt32((static_cast<double>(b.bottom) - b.top + 1.0) * ys + top);
        if (bottom < top) std::swap(top, bottom);
        // The far edges are exclusive up to here and stored inclusive, so 84 and 116 become
        // 84..115. INT32_MIN is left as it is because subtracting 1 would overflow.
        m_bbox = {left, top, right == INT32_MIN ? right : right - 1, bottom == INT32_MIN ? bottom : bottom - 1};
    } else {
        // Corners relative to the origin, already scaled. Taking the smaller and larger product of
        // each term gives the extremes of the rotated rectangle without visiting its four corners.
        // A 32 by 16 box with its origin at the corner, placed at (100, 100) and turned by 90,
        // covers 100..115 across and 68..99 down.
        double x0 = (std::min(b.left, b.right) - static_cast<double>(info.xOrigin)) * xs;
        double x1 = (std::max(b.left, b.right) - static_cast<double>(info.xOrigin) + 1.0) * xs;
        double y0 = (std::min(b.top, b.bottom) - static_cast<double>(info.yOrigin)) * ys;
        double y1 = (std::max(b.top, b.bottom) - static_cast<double>(info.yOrigin) + 1.0) * ys;
        double r = Radians(m_imageAngle);
        double c = std::cos(r);
        double s = std::sin(r);
        int32_t right = Num_RoundToInt32(x + std::max(c * x0, c * x1) + std::max(s * y0, s * y1));
        int32_t bottom = Num_RoundToInt32(y + std::max(c * y0, c * y1) - std::min(s * x0, s * x1));
        m_bbox.left = Num_RoundToInt32(x + std::min(c * x0, c * x1) + std::min(s * y0, s * y1));
        m_bbox.right = right == INT32_MIN ? right : right - 1;
        m_bbox.top = Num_RoundToInt32(y + std::min(c * y0, c * y1) - std::max(s * x0, s * x1));
        m_bbox.bottom = bottom == INT32_MIN ? bottom : bottom - 1;
    }
    m_precise = info.precise;
    m_bboxDirty = false;
}

// ---- Objects ----

void CInstance::TakeObjectDefaults() {
    // Callers make sure that m_pObject is not null. The sprite goes through its setter so that
    // skeleton state and image index are adjusted to it.
    m_maskIndex = m_pObject->m_maskIndex;
    m_depth = static_cast<float>(m_pObject->m_depth);
    m_solid = (m_pObject->m_flags & OBJECT_FLAG_SOLID) != 0;
    m_visible = (m_pObject->m_flags & OBJECT_FLAG_VISIBLE) != 0;
    m_persistent = (m_pObject->m_flags & OBJECT_FLAG_PERSISTENT) != 0;
    SetSpriteIndex(m_pObject->m_spriteIndex);
}

// Leaves the old lists first, then sets index and object, and only then joins, since joining looks
// the object up by both. An index of -1 is stored as 0 with no object. An unknown index is kept,
// but the instance gets no defaults and joins nothing.
void CInstance::SetObject(int32_t objectIndex, bool joinObjectList) {
    LeaveObjectLists();
    m_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    m_pObject = objectIndex == -1 ? nullptr : Object_Lookup(objectIndex);
    if (m_pObject == nullptr) return;
    if (joinObjectList) JoinObjectLists();
    TakeObjectDefaults();
    m_bboxDirty = true;
}

void CInstance::ChangeObject(int32_t objectIndex) {
    // Queued first because the list move is deferred: until ApplyObjectChange runs, the instance
    // remains in the old object's lists.
    g_world->Step_AddObjectChange(this);
    // Only the first of several pending changes records the previous object. Going from A to B to
    // C before the change is applied still leaves A here.
    if (m_pPreviousObject == nullptr) {
        m_pPreviousObject = m_pObject;
        m_previousObjectIndex = m_objectIndex;
    }
    m_objectIndex = objectIndex;
    m_pObject = Object_Lookup(objectIndex);
    if (m_pObject == nullptr) return;
    TakeObjectDefaults();
    g_world->Step_AddDepthChange(this);
    // The body was built from the old object's shape and settings, so it is deleted and requested
    // anew from the new object.
    if (m_pPhysicsBody != nullptr) {
        g_world->Physics_DeleteBody(this);
        m_pPhysicsBody = nullptr;
    }
    CreatePhysicsBody(g_world->Room_Current());
    m_bboxDirty = true;
}

void CInstance::ApplyObjectChange(CInstanceList* activeList) {
    // Both conditions are evaluated before LeaveObjectLists, because afterwards ListedObject()
    // could no longer tell whether a list had held the instance.
    const bool active = activeList != nullptr && m_pRoomList == activeList;
    // A deactivated instance, or one that no list held (a stored room's,
    // a loose one), joins nothing: activation or its room brings it back.
    const bool join = !m_deactivated && (active || ListedObject() != nullptr);
    LeaveObjectLists();
    if (join) JoinObjectLists();
    m_pPreviousObject = nullptr;
    m_previousObjectIndex = -1;
    if (active && !m_deactivated) {
        // The new object may have another depth, so the instance is taken out and inserted again
        // at the place that depth calls for.
        InstanceList_Remove(activeList, this);
        InstanceList_InsertByDepth(activeList, this);
    }
}

// Collects the object's shape and material settings into a request for the physics world. Does
// nothing unless the object is still current and uses physics, the sprite exists and the room has
// a physics world, which also supplies the metres per pixel. This method never assigns
// m_pPhysicsBody itself; the world receives the instance along with the request.
void CInstance::CreatePhysicsBody(CRoom* room) {
    CGameObject* object = Live(m_pObject, m_objectIndex);
    float metresPerPixel = 0.0f;
    SpriteInfo sprite{};
    if (object == nullptr || !object->m_usesPhysics || !SpriteQueries()->Sprite_GetInfo(m_spriteIndex, &sprite) ||
        room == nullptr || !g_world->Room_PhysicsWorld(room, &metresPerPixel))
        return;

    const char* name = object->m_pName != nullptr ? object->m_pName : "";
    const float* shape = object->m_pShapePoints;
    int32_t count = object->m_shapePointCount > 0 && shape != nullptr ? object->m_shapePointCount : 0;
    PhysicsBodyRequest request{};
    request.shapeKind = object->m_shapeKind;
    float* points = nullptr;
    char text[512];
    // Kind 0 is a circle, read from the first three floats with the radius third. It therefore
    // takes two stored points, although the fourth float is not used.
    if (object->m_shapeKind == 0) {
        // What is missing of a short shape counts as 0.
        float values[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3 && i < count * 2; ++i)
            values[i] = shape[i];
        if (count < 2) {
            std::snprintf(text, sizeof(text), "Corrupt shape data for %s\n", name);
            ScriptHost()->Runner_ShowError(text, false);
        }
        float scale = m_imageXScale;
        // One radius cannot follow two different scales, so unequal axes are reported and the body
        // is made at scale 1. A radius of 16 at 0.1 metres per pixel and scale 2 gives 3.2.
        if (std::fabs(m_imageXScale - m_imageYScale) >= 0.0001f) {
            std::snprintf(text, sizeof(text),
                          "Image scale for physics object using circle collision should not vary across axes: %s\n",
                          name);
            ScriptHost()->Runner_ShowError(text, false);
            scale = 1.0f;
        }
        request.radius = values[2] * metresPerPixel * scale;
        request.offsetX = -values[0] * scale;
        request.offsetY = -values[1] * scale;
    } else if (count > 0) {
        points = static_cast<float*>(
            MemoryManager_Alloc(static_cast<size_t>(count) * 2 * sizeof(float), __FILE__, __LINE__, false));
        // Mirroring along one axis reverses the order in which the points run round the shape;
        // reading them backwards restores it. With both scales negative the shape is merely turned
        // by 180 degrees, the product is positive and the order stays.
        bool reversed = m_imageXScale * m_imageYScale < 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            int32_t from = reversed ? count - 1 - i : i;
            points[i * 2] = shape[from * 2] * metresPerPixel * m_imageXScale;
            points[i * 2 + 1] = shape[from * 2 + 1] * metresPerPixel * m_imageYScale;
        }
        request.pointCount = count;
        // The request borrows this buffer, which is freed right after Physics_CreateBody returns,
        // so the world must not keep the pointer.
        request.points = points;
    }
    request.sensor = object->m_sensor;
    request.group = object->m_collisionGroup;
    request.density = object->m_density;
    request.restitution = object->m_restitution;
    request.linearDamping = object->m_linearDamping;
    request.angularDamping = object->m_angularDamping;
    request.friction = object->m_friction;
    request.awake = object->m_awake;
    request.kinematic = object->m_kinematic;
    g_world->Physics_CreateBody(room, this, request);
    MemoryManager_Free(points);
}

void CInstance::JoinRoom(CRoom* room) {
    // A body belongs to the physics world of the room it was made in, so entering a room replaces
    // it.
    if (m_pPhysicsBody != nullptr) {
        g_world->Physics_DeleteBody(this);
        m_pPhysicsBody = nullptr;
    }
    CreatePhysicsBody(room);
}

// ---- Copy and save ----

void CInstance::CopyFrom(CInstance* source, bool joinObjectList) {
    // Turns this instance into a copy of the source, id included; the id table is not updated
    // here. The physics body, room list links, layer fields and the marked and deactivated flags
    // stay this instance's own. Leaving the object lists comes first, while the old membership
    // still applies.
    if (source == nullptr || source == this) return;
    LeaveObjectLists();
    m_carried = false;
    m_id = source->m_id;
    m_objectIndex = source->m_objectIndex;
    m_spriteIndex = source->m_spriteIndex;
    m_imageIndex = source->m_imageIndex;
    m_imageSpeed = source->m_imageSpeed;
    m_imageXScale = source->m_imageXScale;
    m_imageYScale = source->m_imageYScale;
    m_imageAngle = source->m_imageAngle;
    m_imageAlpha = source->m_imageAlpha;
    m_imageBlend = source->m_imageBlend;
    m_maskIndex = source->m_maskIndex;
    m_depth = source->m_depth;
    m_precise = source->m_precise;
    m_x = source->m_x;
    m_y = source->m_y;
    m_xStart = source->m_xStart;
    m_yStart = source->m_yStart;
    m_xPrevious = source->m_xPrevious;
    m_yPrevious = source->m_yPrevious;
    m_direction = source->m_direction;
    m_speed = source->m_speed;
    m_friction = source->m_friction;
    m_gravityDirection = source->m_gravityDirection;
    m_gravity = source->m_gravity;
    m_hspeed = source->m_hspeed;
    m_vspeed = source->m_vspeed;
    m_bbox = source->m_bbox;
    // Copied together with the box, so a stale box stays known as stale.
    m_bboxDirty = source->m_bboxDirty;
    m_visible = source->m_visible;
    m_solid = source->m_solid;
    m_persistent = source->m_persistent;
    std::memcpy(m_alarm, source->m_alarm, sizeof(m_alarm));
    m_pathIndex = source->m_pathIndex;
    m_pathPosition = source->m_pathPosition;
    m_pathPositionPrevious = source->m_pathPositionPrevious;
    m_pathSpeed = source->m_pathSpeed;
    m_pathScale = source->m_pathScale;
    m_pathOrientation = source->m_pathOrientation;
    m_pathEndAction = source->m_pathEndAction;
    m_pathXStart = source->m_pathXStart;
    m_pathYStart = source->m_pathYStart;
    m_timelineIndex = source->m_timelineIndex;
    m_timelinePrevPosition = source->m_timelinePrevPosition;
    m_timelinePosition = source->m_timelinePosition;
    m_timelineSpeed = source->m_timelineSpeed;
    m_timelineRunning = source->m_timelineRunning;
    m_timelineLoop = source->m_timelineLoop;
    m_timelineFlag = source->m_timelineFlag;
    // Each instance owns its skeleton state; the copy gets one of its own.
    FreeSkeleton();
    if (source->m_pSkeleton != nullptr) m_pSkeleton = SpriteQueries()->Skeleton_Copy(source->m_pSkeleton);

    // Has to precede the join, which checks m_pObject against the index copied above.
    m_pObject = source->m_pObject;
    if (joinObjectList) JoinObjectLists();

    if (m_pVariables != nullptr && source->m_pVariables != nullptr) m_pVariables->CopyFrom(source->m_pVariables);
    // Copies only the slots both instances have. If the source has 8 and this one 10, the last two
    // keep their values.
    int slots = m_slotCount < source->m_slotCount ? m_slotCount : source->m_slotCount;
    for (int i = 0; i < slots; ++i)
        RValue_Assign(&m_slots[i], &source->m_slots[i]);
}

namespace {

// The buffer reports success as 0; the helpers turn that into true so that calls can be chained
// with &&.
bool PutNumber(IValueBuffer* buffer, int type, double value) {
    RValue item;
    RValue_InitReal(&item, value);
    return buffer->Write(type, &item) == 0;
}

// The type code fixes how the value is laid out in the buffer, so each Put helper and its Get
// partner must use the same one.
bool PutInt(IValueBuffer* buffer, int32_t value) {
    return PutNumber(buffer, 6, value);
}

bool PutUnsigned(IValueBuffer* buffer, uint32_t value) {
    return PutNumber(buffer, 5, value);
}

bool PutFloat(IValueBuffer* buffer, float value) {
    return PutNumber(buffer, 8, value);
}

// A failed read stores 0 and returns false. The item is initialised before the read and released
// afterwards because the buffer may replace its contents.
bool GetNumber(IValueBuffer* buffer, int type, double* out) {
    RValue item;
    RValue_InitUndefined(&item);
    bool read = buffer->Read(type, &item) == 0;
    *out = read ? RValue_ToReal(&item) : 0.0;
    RValue_Release(&item);
    return read;
}

bool GetInt(IValueBuffer* buffer, int32_t* out) {
    double value = 0.0;
    if (!GetNumber(buffer, 6, &value)) return false;
    *out = Num_RealToInt32(value);
    return true;
}

bool GetUnsigned(IValueBuffer* buffer, uint32_t* out) {
    double value = 0.0;
    if (!GetNumber(buffer, 5, &value)) return false;
    *out = Num_RealToUInt32Wrap(value);
    return true;
}

bool GetFloat(IValueBuffer* buffer, float* out) {
    double value = 0.0;
    if (!GetNumber(buffer, 8, &value)) return false;
    *out = Instance_ToFloat(value);
    return true;
}

bool GetFlag(IValueBuffer* buffer, bool* out) {
    int32_t value = 0;
    if (!GetInt(buffer, &value)) return false;
    *out = value != 0;
    return true;
}

}  // namespace

// Writes the fields in a fixed order without names or tags, so every change here needs the same
// change in Deserialise. The && chains stop at the first failed write. Skeleton state, physics
// body and layer fields are not written.
bool CInstance::Serialise(IValueBuffer* buffer) {
    if (buffer == nullptr) return false;
    // Refreshes the box first so that the stored edges match the stored position.
    UpdateBoundingBox();
    bool ok = PutInt(buffer, m_id) && PutInt(buffer, m_deactivated ? 1 : 0) && PutInt(buffer, m_objectIndex) &&
              PutInt(buffer, m_spriteIndex);
    const float image[] = {m_imageIndex, m_imageSpeed, m_imageXScale, m_imageYScale, m_imageAngle, m_imageAlpha};
    for (float value : image)
        ok = ok && PutFloat(buffer, value);
    ok = ok && PutUnsigned(buffer, m_imageBlend) && PutInt(buffer, m_maskIndex) && PutFloat(buffer, m_depth) &&
         PutInt(buffer, m_precise ? 1 : 0);
    const float motion[] = {m_x,     m_y,        m_xStart,           m_yStart,  m_xPrevious, m_yPrevious, m_direction,
                            m_speed, m_friction, m_gravityDirection, m_gravity, m_hspeed,    m_vspeed};
    for (float value : motion)
        ok = ok && PutFloat(buffer, value);
    ok = ok && PutInt(buffer, m_bbox.left) && PutInt(buffer, m_bbox.right) && PutInt(buffer, m_bbox.top) &&
         PutInt(buffer, m_bbox.bottom);
    ok = ok && PutInt(buffer, m_visible ? 1 : 0) && PutInt(buffer, m_solid ? 1 : 0) &&
         PutInt(buffer, m_persistent ? 1 : 0);
    for (int32_t alarm : m_alarm)
        ok = ok && PutInt(buffer, alarm);
    ok = ok && PutInt(buffer, m_marked ? 1 : 0) && PutInt(buffer, m_pathIndex);
    const float path[] = {m_pathPosition, m_pathPositionPrevious, m_pathSpeed, m_pathScale, m_pathOrientation};
    for (float value : path)
        ok = ok && PutFloat(buffer, value);
    ok = ok && PutInt(buffer, m_pathEndAction) && PutFloat(buffer, m_pathXStart) && PutFloat(buffer, m_pathYStart);
    ok = ok && PutInt(buffer, m_timelineIndex) && PutFloat(buffer, m_timelinePrevPosition) &&
         PutFloat(buffer, m_timelinePosition) && PutFloat(buffer, m_timelineSpeed);
    ok = ok && PutInt(buffer, m_timelineRunning ? 1 : 0) && PutInt(buffer, m_timelineLoop ? 1 : 0) &&
         PutInt(buffer, m_timelineFlag ? 1 : 0);
    if (!ok) return false;
    if (m_pVariables != nullptr) m_pVariables->Save(buffer);
    if (m_slots != nullptr) {
        // The slot count precedes the values so that a reader with another number of slots can
        // still find the end of the record.
        if (!PutInt(buffer, m_slotCount)) return false;
        for (int i = 0; i < m_slotCount; ++i) {
            if (!RValue_WriteToBuffer(&m_slots[i], buffer)) return false;
        }
    }
    return true;
}

// Reads what Serialise wrote, in the same order. It returns false at the first failed read and
// leaves the fields read so far in place, so a failed instance is only partly restored.
bool CInstance::Deserialise(IValueBuffer* buffer, bool joinObjectList) {
    if (buffer == nullptr) return false;
    int32_t objectIndex = 0;
    if (!GetInt(buffer, &m_id) || !GetFlag(buffer, &m_deactivated) || !GetInt(buffer, &objectIndex)) return false;
    // Done in the middle of the reading because the object's defaults must be in place before the
    // saved values overwrite them. A deactivated instance stays out of the object lists.
    SetObject(objectIndex, joinObjectList && !m_deactivated);
    if (!GetInt(buffer, &m_spriteIndex)) return false;
    float* image[] = {&m_imageIndex, &m_imageSpeed, &m_imageXScale, &m_imageYScale, &m_imageAngle, &m_imageAlpha};
    for (float* item : image) {
        if (!GetFloat(buffer, item)) return false;
    }
    if (!GetUnsigned(buffer, &m_imageBlend) || !GetInt(buffer, &m_maskIndex) || !GetFloat(buffer, &m_depth) ||
        !GetFlag(buffer, &m_precise))
        return false;
    float* motion[] = {&m_x,     &m_y,        &m_xStart,           &m_yStart,  &m_xPrevious, &m_yPrevious, &m_direction,
                       &m_speed, &m_friction, &m_gravityDirection, &m_gravity, &m_hspeed,    &m_vspeed};
    for (float* item : motion) {
        if (!GetFloat(buffer, item)) return false;
    }
    if (!GetInt(buffer, &m_bbox.left) || !GetInt(buffer, &m_bbox.right) || !GetInt(buffer, &m_bbox.top) ||
        !GetInt(buffer, &m_bbox.bottom))
        return false;
    if (!GetFlag(buffer, &m_visible) || !GetFlag(buffer, &m_solid) || !GetFlag(buffer, &m_persistent)) return false;
    for (int32_t& alarm : m_alarm) {
        if (!GetInt(buffer, &alarm)) return false;
    }
    bool marked = false;
    if (!GetFlag(buffer, &marked) || !GetInt(buffer, &m_pathIndex)) return false;
    m_marked = marked;
    float* path[] = {&m_pathPosition, &m_pathPositionPrevious, &m_pathSpeed, &m_pathScale, &m_pathOrientation};
    for (float* item : path) {
        if (!GetFloat(buffer, item)) return false;
    }
    if (!GetInt(buffer, &m_pathEndAction) || !GetFloat(buffer, &m_pathXStart) || !GetFloat(buffer, &m_pathYStart))
        return false;
    if (!GetInt(buffer, &m_timelineIndex) || !GetFloat(buffer, &m_timelinePrevPosition) ||
        !GetFloat(buffer, &m_timelinePosition) || !GetFloat(buffer, &m_timelineSpeed))
        return false;
    if (!GetFlag(buffer, &m_timelineRunning) || !GetFlag(buffer, &m_timelineLoop) || !GetFlag(buffer, &m_timelineFlag))
        return false;
    // The stored box is read to keep the order of fields, but the next use computes it again from
    // the restored position and sprite.
    m_bboxDirty = true;
    if (m_pVariables != nullptr && !m_pVariables->Load(buffer)) return false;
    if (m_slots == nullptr) return true;

    int32_t count = 0;
    if (!GetInt(buffer, &count)) return false;
    // A mismatch is only reported. With 12 saved values and 10 slots, ten are taken and two
    // dropped; with 8 saved values, the last two slots keep what they had.
    if (count != m_slotCount) DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!");
    // Every record takes at least its four-byte kind word, so a count the
    // data cannot hold is refused before anything is read.
    if (count < 0 || static_cast<int64_t>(count) * 4 > buffer->BytesLeft()) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (i < m_slotCount) {
            if (!RValue_ReadFromBuffer(&m_slots[i], buffer)) return false;
            continue;
        }
        // Values beyond this game's slots are read past and dropped.
        RValue spare;
        RValue_InitUndefined(&spare);
        bool read = RValue_ReadFromBuffer(&spare, buffer);
        RValue_Release(&spare);
        if (!read) return false;
    }
    return true;
}

// ---- The instance-id table ----

void InstanceHash_Insert(int32_t id, CInstance* instance) {
    // The id is passed separately and not compared with m_id, so the caller has to keep the two in
    // step.
    if (instance == nullptr) return;
    InstanceTable().Insert(id, instance);
}

CInstance* InstanceHash_Find(int32_t id) {
    return InstanceTable().Find(id);
}

bool InstanceHash_Remove(int32_t id, int mode) {
    // Any mode other than HASH_KEEP is treated as HASH_DELETE, so a caller that still needs the
    // instance has to say so.
    return InstanceTable().Delete(id, mode == HASH_KEEP ? HASH_KEEP : HASH_DELETE);
}

// Takes the entry out but leaves the instance alive, and its ownership with the caller.
bool InstanceHash_Unlink(int32_t id) {
    return InstanceTable().Delete(id, HASH_KEEP);
}

void InstanceHash_DeleteAll(int mode) {
    InstanceTable().Clear(mode == HASH_KEEP ? HASH_KEEP : HASH_DELETE);
}

int InstanceHash_Count() {
    return InstanceTable().GetCount();
}

CInstance* InstanceHash_First(InstanceHashIterator* iterator) {
    return InstanceTable().IterateFirst(iterator);
}

CInstance* InstanceHash_NextBucket(InstanceHashIterator* iterator) {
    return iterator->Next();
}

void Instance_FreeAll() {
    InstanceTable().Clear(HASH_DELETE);
}

void Instance_InvalidateBoundsForSprite(int32_t spriteIndex) {
    // Cached boxes hold edges derived from the sprite's own box, so they are marked stale when
    // that sprite changes. Deactivated instances are included because they may return without a
    // position change that would refresh them. Instances outside the current room are not reached.
    CRoom* room = g_world->Room_Current();
    if (room == nullptr) return;
    for (CInstanceList* list : {&room->m_active, &room->m_deactivated}) {
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pNext) {
            // The box comes from the mask sprite when there is one.
            if (instance->m_spriteIndex == spriteIndex || instance->m_maskIndex == spriteIndex)
                instance->m_bboxDirty = true;
        }
    }
}

// ---- The active list ----

void InstanceList_InsertByDepth(CInstanceList* list, CInstance* instance) {
    // An instance can be in one list at a time, since the links are its own members; one that is
    // already listed is left where it is.
    if (list == nullptr || instance == nullptr || instance->m_pRoomList != nullptr) return;
    float depth = instance->m_depth;
    // Remembers the depth used for sorting. m_depth may change while the instance is listed, and
    // comparing live values would then break the order.
    instance->m_sortedDepth = depth;
    CInstance* before = nullptr;
    // Searching from the back is quick for appends but relies on an ordered list. A NaN entry
    // would stop it at once: inserting 5 into 10, NaN would put it last, while the front search
    // finds 10 and goes before it. A NaN depth itself goes to the end.
    if (list->m_unorderedCount == 0 || IsNaN(depth)) {
        // In an ordered list the place after the last entry not above the
        // depth is the place before the first entry above it.
        CInstance* after = list->m_pLast;
        // Stops at an equal depth, so ties keep their order of insertion: a new 20 in 10, 20, 20,
        // 30 goes just before the 30.
        while (after != nullptr && after->m_sortedDepth > depth)
            after = after->m_pPrev;
        before = after != nullptr ? after->m_pNext : list->m_pFirst;
    } else {
        before = list->m_pFirst;
        while (before != nullptr && !(before->m_sortedDepth > depth))
            before = before->m_pNext;
    }
    instance->m_pNext = before;
    // With no later entry the new one becomes the last, and its predecessor is the old end of the
    // list.
    instance->m_pPrev = before != nullptr ? before->m_pPrev : list->m_pLast;
    if (instance->m_pPrev != nullptr) {
        instance->m_pPrev->m_pNext = instance;
    } else {
        list->m_pFirst = instance;
    }
    if (before != nullptr) {
        before->m_pPrev = instance;
    } else {
        list->m_pLast = instance;
    }
    instance->m_pRoomList = list;
    ++list->m_count;
    if (IsNaN(depth)) ++list->m_unorderedCount;
}

void InstanceList_Remove(CInstanceList* list, CInstance* instance) {
    // Tests membership through the back pointer, so removing an instance that is unlisted or in
    // another list changes nothing and needs no search.
    if (!InstanceList_Contains(list, instance)) return;
    if (instance->m_pPrev != nullptr) {
        instance->m_pPrev->m_pNext = instance->m_pNext;
    } else {
        list->m_pFirst = instance->m_pNext;
    }
    if (instance->m_pNext != nullptr) {
        instance->m_pNext->m_pPrev = instance->m_pPrev;
    } else {
        list->m_pLast = instance->m_pPrev;
    }
    // Clears the links so that the instance can be inserted again. A loop that removes while
    // walking has to read m_pNext before this call.
    instance->m_pNext = nullptr;
    instance->m_pPrev = nullptr;
    instance->m_pRoomList = nullptr;
    --list->m_count;
    // Uses the remembered depth, as the insertion did. ApplyObjectChange removes after m_depth has
    // already changed, and testing the new value could put the count out of step.
    if (IsNaN(instance->m_sortedDepth)) --list->m_unorderedCount;
}

bool InstanceList_Contains(const CInstanceList* list, const CInstance* instance) {
    // Takes constant time, because insertion and removal keep m_pRoomList up to date.
    return list != nullptr && instance != nullptr && instance->m_pRoomList == list;
}
