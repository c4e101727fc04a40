// Instances: one live copy of an object in a room, with its position and
// motion, image, bounding box, alarms, path and timeline state, and its
// instance variables (the slots and named list of its script-object base).
// Also the instance-id table and the room's depth-ordered active list.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/hash.h"
#include "runner/object.h"
#include "runner/sprite_queries.h"
#include "script/object_base.h"

class CCode;
class CGameObject;
class CInstance;
class CPhysicsObject;
class CRoom;
class IValueBuffer;
struct CInstanceList;

constexpr int INSTANCE_ALARM_COUNT = 12;
constexpr int INSTANCE_HASH_BUCKETS = 512;
constexpr int32_t INSTANCE_LAYER_ELEMENT_KIND = 2;

// Values of CInstance::m_pathEndAction.
enum : int32_t {
    PATH_ACTION_STOP = 0,
    PATH_ACTION_RESTART = 1,
    PATH_ACTION_CONTINUE = 2,
    PATH_ACTION_REVERSE = 3,
};

// An instance's mark for deletion, read and set as a bool. Setting a mark is
// counted over all instances, so that the room's sweep of marked instances,
// which runs after every phase of every step, can tell that no mark was set
// since it last found none and skip its walk of the whole list.
class InstanceMark {
public:
    InstanceMark(bool marked = false) : m_marked(marked) {
        if (marked) ++s_setCount;
    }
    InstanceMark(const InstanceMark& other) : InstanceMark(static_cast<bool>(other)) {}
    InstanceMark& operator=(const InstanceMark& other) { return *this = static_cast<bool>(other); }
    InstanceMark& operator=(bool marked) {
        if (marked && !m_marked) ++s_setCount;
        m_marked = marked;
        return *this;
    }
    operator bool() const { return m_marked; }
    // Marks set so far, on any instance.
    static uint64_t SetCount() { return s_setCount; }

private:
    bool m_marked;
    static inline uint64_t s_setCount = 0;
};

// The body an instance asks its room's physics world for.
struct PhysicsBodyRequest {
    // 0 circle, anything else a polygon through the points.
    int32_t shapeKind;
    // Circle: radius in metres and the centre offset in pixels.
    float radius;
    float offsetX;
    float offsetY;
    // Polygon: pointCount (x, y) pairs in metres, in the order to add them.
    int32_t pointCount;
    const float* points;
    bool sensor;
    int32_t group;
    float density;
    float restitution;
    float linearDamping;
    float angularDamping;
    float friction;
    bool awake;
    bool kinematic;
};

// What instances need of the step, the room, the physics world and the
// object runtime. The runner installs its own at start-up; the default one
// knows no room and no physics.
class IInstanceWorld {
public:
    virtual ~IInstanceWorld() = default;

    // The step's event counter.
    virtual int64_t Step_EventCounter() { return 0; }
    // The step's pending object-change and depth-change lists.
    virtual void Step_AddObjectChange(CInstance* /*instance*/) {}
    virtual void Step_AddDepthChange(CInstance* /*instance*/) {}

    // Null before the first room starts.
    virtual CRoom* Room_Current() { return nullptr; }
    virtual int32_t Room_Speed(CRoom* /*room*/) { return 30; }
    // False when the room has no physics world; else its metres per pixel.
    virtual bool Room_PhysicsWorld(CRoom* /*room*/, float* /*metresPerPixel*/) { return false; }

    // Makes the instance's body in the room's world and stores it in
    // instance->m_pPhysicsBody.
    virtual void Physics_CreateBody(CRoom* /*room*/, CInstance* /*instance*/, const PhysicsBodyRequest& /*request*/) {}
    // Takes instance->m_pPhysicsBody out of its world and deletes it.
    virtual void Physics_DeleteBody(CInstance* /*instance*/) {}

    // Gives a new instance the accessor properties of the per-instance
    // builtin variables (only called while the object runtime is on).
    virtual void Instance_AddBuiltinAccessors(CInstance* /*instance*/) {}
};

// The installed world; never null. Passing null restores the default.
IInstanceWorld* InstanceWorld();
void InstanceWorld_Install(IInstanceWorld* world);

// The slot count of every new instance: the game code descriptor's count,
// else the data image's. A count set here takes their place; -1 gives it back.
void Instance_SetVariableCount(int count);
int Instance_GetVariableCount();

// The value itself when it lies within 0.0001 of the nearest integer (ties
// to even), else the value unchanged.
float Instance_Snap(float value);
// Doubles outside the float range become the infinities instead of relying
// on an undefined conversion.
float Instance_ToFloat(double value);

class CInstance : public QVObjectBase {
public:
    // The instance is not entered in the id table or any room list.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinObjectList);
    ~CInstance() override;

    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    // Instances live in memory-manager blocks like every engine record.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Setters that mark the bounding box dirty when the value changes.
    void SetPosition(float x, float y);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    void SetImageAngle(float angle);
    void SetMaskIndex(int32_t mask);
    void SetSpriteIndex(int32_t sprite);

    // Motion; each keeps direction and speed consistent with hspeed and vspeed.
    void SetDirection(double direction);
    void SetSpeed(float speed);
    void SetHSpeed(float hspeed);
    void SetVSpeed(float vspeed);
    void AddMotion(double direction, double speed);
    void ComputeDirectionSpeed();
    void ComputeHVSpeed();
    void ApplyFrictionGravity();
    // True when a motion step would leave the instance exactly as it is: no
    // friction acting on a speed, no gravity, no path and no speed. Adding a
    // zero speed changes nothing but a negative zero position, so that one
    // goes through the whole step. The motion phase asks this of every
    // instance, so it reads the bits: a float is a zero of either sign
    // exactly when its bits without the sign are 0, and a negative zero is
    // the sign bit alone.
    bool StandsStill() const {
        constexpr uint32_t kSign = 0x80000000u;
        const uint32_t moving =
            std::bit_cast<uint32_t>(m_hspeed) | std::bit_cast<uint32_t>(m_vspeed) | std::bit_cast<uint32_t>(m_gravity);
        const bool frictionActs =
            (std::bit_cast<uint32_t>(m_friction) & ~kSign) != 0 && (std::bit_cast<uint32_t>(m_speed) & ~kSign) != 0;
        return (moving & ~kSign) == 0 && !frictionActs && m_pathIndex < 0 && std::bit_cast<uint32_t>(m_x) != kSign &&
               std::bit_cast<uint32_t>(m_y) != kSign;
    }

    // Paths.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // One step along the path; true when it passed an end while moving.
    bool FollowPath();
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetPathSpeed(float speed);

    int32_t GetAlarm(int index) const;
    void SetAlarm(int index, int32_t steps);

    int32_t GetImageNumber();
    // Made on first use for a skeleton sprite; null for other sprites.
    CSkeletonInstance* GetSkeletonInstance();

    void ComputeBoundingBox();
    void UpdateBoundingBox() {
        if (m_bboxDirty) ComputeBoundingBox();
    }

    // Objects.
    void SetObject(int32_t objectIndex, bool joinObjectList);
    void ChangeObject(int32_t objectIndex);
    // Moves the instance between the object lists after ChangeObject and, when
    // an active list is given and the instance is not deactivated, re-sorts it there.
    void ApplyObjectChange(CInstanceList* activeList);
    void CreatePhysicsBody(CRoom* room);
    void JoinRoom(CRoom* room);
    // Joins the lists of its current object (nothing when it has none or is
    // there already); leaves whatever lists held it.
    void JoinObjectLists();
    void LeaveObjectLists();
    // The object whose lists hold the instance; null when none do.
    CGameObject* ListedObject() const { return ObjectLists_Holder(m_listed); }

    void CopyFrom(CInstance* source, bool joinObjectList);
    // The saved-game block; false when the buffer refused an item.
    bool Serialise(IValueBuffer* buffer);
    // False when the block is cut short or malformed; what was read stays.
    bool Deserialise(IValueBuffer* buffer, bool joinObjectList);

    // Collision tests (instance_collision.cpp).
    bool CollidesWithPoint(double px, double py, bool precise);
    bool CollidesWithRectangle(double x1, double y1, double x2, double y2, bool precise);
    bool CollidesWithEllipse(double x1, double y1, double x2, double y2, bool precise);
    bool CollidesWithLine(double x1, double y1, double x2, double y2, bool precise);
    bool CollidesWithInstance(CInstance* other, bool precise);
    static bool CollidesWithSkeleton(CInstance* a, CInstance* b, bool precise);

    // The sprite whose mask the collision tests use: mask_index, else sprite_index.
    int32_t MaskSprite() const { return m_maskIndex >= 0 ? m_maskIndex : m_spriteIndex; }

    bool m_bboxDirty;
    bool m_visible;
    bool m_solid;
    bool m_persistent;
    InstanceMark m_marked;
    bool m_deactivated;
    bool m_carried;
    bool m_created;
    // Set once the destroy event has run, so it runs only once.
    bool m_destroyed;
    // Set while the instance lies outside the room.
    bool m_outsideRoom;
    // The mouse-event state word.
    int32_t m_mouseOver;
    // Beside the flags and the list links that the draw pass reads of every
    // instance with it, in what would be padding.
    float m_depth;
    int64_t m_creationStamp;
    int32_t m_id;
    int32_t m_objectIndex;
    // What the walks of every step read of each instance, kept together:
    // the room list's links, position and motion, path progress, animation.
    CInstance* m_pNext;
    CInstance* m_pPrev;
    float m_x;
    float m_y;
    float m_xPrevious;
    float m_yPrevious;
    float m_speed;
    float m_friction;
    float m_gravity;
    float m_hspeed;
    float m_vspeed;
    int32_t m_pathIndex;
    float m_pathPosition;
    float m_pathPositionPrevious;
    int32_t m_spriteIndex;
    float m_imageIndex;
    float m_imageSpeed;
    bool m_timelineRunning;
    CGameObject* m_pObject;
    CPhysicsObject* m_pPhysicsBody;
    CSkeletonInstance* m_pSkeleton;
    float m_imageXScale;
    float m_imageYScale;
    float m_imageAngle;
    float m_imageAlpha;
    uint32_t m_imageBlend;
    int32_t m_maskIndex;
    bool m_precise;
    float m_xStart;
    float m_yStart;
    float m_direction;
    float m_gravityDirection;
    InstanceBBox m_bbox;
    int32_t m_alarm[INSTANCE_ALARM_COUNT];
    float m_pathSpeed;
    float m_pathScale;
    float m_pathOrientation;
    int32_t m_pathEndAction;
    float m_pathXStart;
    float m_pathYStart;
    int32_t m_timelineIndex;
    float m_timelinePrevPosition;
    float m_timelinePosition;
    float m_timelineSpeed;
    bool m_timelineLoop;
    bool m_timelineFlag;
    CCode* m_pCreationCode;
    CGameObject* m_pPreviousObject;
    int32_t m_layerElementKind;
    int32_t m_layerId;
    bool m_onLayer;
    // The room list (active or deactivated) m_pNext and m_pPrev belong to.
    CInstanceList* m_pRoomList;
    float m_sortedDepth;

private:
    // The index m_pPreviousObject had: object records can be deleted while
    // instances remember them, so a record is used only while the table
    // still holds it under that index.
    int32_t m_previousObjectIndex;
    ObjectListMembership m_listed;

    void TakeObjectDefaults();
    void FreeSkeleton();
    SpritePlacement Placement(const InstanceBBox& box) const;
    SkeletonPose Pose() const;
    bool SkeletonPrelude();
};

// ---- The instance-id table ----

// Enters the instance under the id (an existing entry is not replaced).
void InstanceHash_Insert(int32_t id, CInstance* instance);
CInstance* InstanceHash_Find(int32_t id);
// Removes the entry; mode HASH_KEEP keeps the instance, any other mode
// destroys it (instances always come from CInstance's own allocator).
bool InstanceHash_Remove(int32_t id, int mode);
bool InstanceHash_Unlink(int32_t id);
void InstanceHash_DeleteAll(int mode);
int InstanceHash_Count();
// A walk over every instance of the table, bucket by bucket.
using InstanceHashIterator = HashIterator<CInstance>;
CInstance* InstanceHash_First(InstanceHashIterator* iterator);
// The next instance of the walk: the rest of the current chain, then the
// following non-empty buckets; null at the end.
CInstance* InstanceHash_NextBucket(InstanceHashIterator* iterator);

// ---- The room's active list ----

// Runs from the smallest depth to the largest; instances of equal depth keep
// their insertion order. Larger depths draw first, so the draw pass walks it
// from m_pLast through m_pPrev.
struct CInstanceList {
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_count = 0;
    // Entries whose sorted depth is NaN. While there are none the list is in
    // order and insertion searches from the tail, where most land.
    int32_t m_unorderedCount = 0;
};

// Inserts before the first entry whose sorted depth is greater than the
// instance's depth; the instance's sorted depth becomes its depth. Nothing
// when the instance is in a list already (this one or another).
void InstanceList_InsertByDepth(CInstanceList* list, CInstance* instance);
// Nothing when the instance is not in the list.
void InstanceList_Remove(CInstanceList* list, CInstance* instance);
bool InstanceList_Contains(const CInstanceList* list, const CInstance* instance);

// Deletes every instance of the id table and empties it.
void Instance_FreeAll();

// Marks the bounding box of every instance of the current room, active or
// deactivated, that draws or collides with that sprite as needing
// recomputation: the sprite's origin, box or mask changed.
void Instance_InvalidateBoundsForSprite(int32_t spriteIndex);
