// Objects: the resources instances are made from. An object carries its
// instances' defaults, an optional parent whose events it inherits, physics
// settings, one event handler per (type, number) and two lists of its live
// instances. Also the OBJT record reader and the object builtins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/rvalue.h"

class CCode;
class CInstance;

constexpr uint32_t OBJECT_FLAG_SOLID = 1u << 0;
constexpr uint32_t OBJECT_FLAG_VISIBLE = 1u << 1;
constexpr uint32_t OBJECT_FLAG_PERSISTENT = 1u << 2;

// Event types 0 to 10 are delivered by the step; row 11 only by event_perform.
constexpr int OBJECT_EVENT_ROWS = 12;
constexpr int EVENT_CREATE = 0;
constexpr int EVENT_DESTROY = 1;
constexpr int EVENT_ALARM = 2;
constexpr int EVENT_STEP = 3;
constexpr int EVENT_COLLISION = 4;
constexpr int EVENT_KEYBOARD = 5;
constexpr int EVENT_MOUSE = 6;
constexpr int EVENT_OTHER = 7;
constexpr int EVENT_DRAW = 8;
constexpr int EVENT_KEYPRESS = 9;
constexpr int EVENT_KEYRELEASE = 10;
// Event numbers of the data image above this (other than collisions, which
// name objects) mark a malformed record.
constexpr int32_t OBJECT_EVENT_NUMBER_LIMIT = 1024;

// The parent index the data image uses for "no parent"; any negative value means none.
constexpr int32_t OBJECT_NO_PARENT = -100;

class CEvent {
public:
    CEvent() = default;
    virtual ~CEvent() = default;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads an event entry {number, action count, offset of the first action}:
    // the action's code index (word 8) gives the code record.
    bool Load(const uint8_t* image, size_t imageSize, size_t entryOffset);
    bool Execute(CInstance* self, CInstance* other);
    void Clear() {}
    bool Prepare() { return true; }
    // Deletes the code record; only while no code runs (free-all, reload).
    void FreeCode();

    // Stays on the global code list; not freed with the event.
    CCode* m_pCode = nullptr;
    // Set (to "") for every loaded event: marks the entry as present.
    const char* m_pName = nullptr;
};

struct ObjectEventRow {
    int32_t count;
    // Indexed by event number; empty slots are null.
    CEvent** events;
};

// Every event of every instance looks its handler up along the parent
// chain, so each object remembers the answers it gave. An answer holds while
// nothing it depends on has changed: whatever changes an event row, a parent
// index or the object table calls Object_EventsChanged, and every answer
// given before is forgotten at once.
void Object_EventsChanged();
// Object_EventsChanged calls so far: an answer found while this stays the
// same still holds. Read in place: walks over instances ask after each one.
extern uint64_t g_ObjectEventChanges;

inline uint64_t Object_EventChanges() {
    return g_ObjectEventChanges;
}

// A list of instances that does not own them; nodes come from the memory manager.
struct ObjectInstanceNode {
    ObjectInstanceNode* next;
    ObjectInstanceNode* prev;
    CInstance* instance;
};
struct ObjectInstanceList {
    ObjectInstanceNode* head = nullptr;
    ObjectInstanceNode* tail = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // False when the list does not hold it.
    bool Remove(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    void Clear();
};

class CGameObject {
public:
    explicit CGameObject(int index);
    virtual ~CGameObject();
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    void Reset();
    // Reads the OBJT record at recordOffset for a data image of that version.
    // Collision events must name one of objectCount objects. With a budget,
    // each event entry read takes one from it, and an empty budget refuses
    // the record. False when the record does not lie inside the image.
    bool Load(const uint8_t* image, size_t imageSize, size_t recordOffset, int version, int objectCount,
              size_t* eventBudget = nullptr);
    // A copy; null or "" leaves the object unnamed.
    void SetName(const char* text);
    // Takes the memory-manager block as the name.
    void TakeName(char* text);
    bool PrepareEvents();

    // This object's own entry. Reports "Invalid event argument" for a
    // negative number or a type outside 0..11.
    CEvent* GetEvent(int type, int number);
    // Own or inherited, with the collision widening.
    CEvent* FindEvent(int type, int number);
    // FindEvent that also gives the index of the object holding the entry.
    CEvent* FindEventOwner(int type, int number, int* ownerIndex);
    // Own or inherited, without the widening and without the argument check.
    bool HasEvent(int type, int number);
    bool IsDescendantOf(int objectIndex);

    // The raw list operations; instances join and leave through
    // ObjectLists_Join and ObjectLists_Leave, which keep them consistent.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();
    // Moves the instances of this object's family from the family lists of
    // its current ancestors to those of the new parent and its ancestors
    // (null: no parent); called before the parent link changes.
    void MoveFamilyToParent(CGameObject* newParent);
    // Takes the instances of this object's family out of the family lists
    // of its ancestors; called before the object is deleted.
    void ForgetFamilyInAncestors();
    // Deletes the code records of every event (free-all only).
    void FreeEventCode();

    uint32_t m_flags = OBJECT_FLAG_VISIBLE;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    char* m_pName = nullptr;
    int32_t m_index = -1;
    bool m_usesPhysics = false;
    bool m_sensor = false;
    int32_t m_shapeKind = 0;
    int32_t m_collisionGroup = 0;
    float m_density = 0.0f;
    float m_restitution = 0.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    float m_friction = 0.0f;
    bool m_awake = false;
    bool m_kinematic = false;
    int32_t m_shapePointCount = 0;
    // Pairs {x, y}.
    float* m_pShapePoints = nullptr;
    CGameObject* m_pParent = nullptr;
    ObjectEventRow m_eventRows[OBJECT_EVENT_ROWS] = {};
    ObjectInstanceList m_instances;
    ObjectInstanceList m_familyInstances;

private:
    // A remembered FindEventOwner answer; changes is the count of
    // Object_EventsChanged calls it was found after (0: never found).
    struct OwnerAnswer {
        CEvent* event = nullptr;
        uint64_t changes = 0;
        int32_t owner = -1;
    };

    void FreeEvents();
    void FreeShape();
    CEvent* PresentEvent(int type, int number) const;
    CEvent* FindInChain(int type, int number, int* owner);
    // FindEventOwner for arguments already checked.
    CEvent* CheckedEventOwner(int type, int number, int* ownerIndex);
    CEvent* LookUpEventOwner(int type, int number, int* ownerIndex);

    // By type, then event number; numbers from kOwnerAnswerNumbers up are
    // looked up afresh each time.
    std::vector<OwnerAnswer> m_ownerAnswers[OBJECT_EVENT_ROWS];
};

// Which object's lists hold an instance. The lists have one rule: an
// instance is in the own list of the object it joined and in the family
// lists of that object and of each of its ancestors, and in no other. Object
// deletion and emptying all lists (room end) make every membership they
// drop stale at once, without touching the instances.
struct ObjectListMembership {
    CGameObject* object = nullptr;
    int32_t objectIndex = -1;
    uint32_t epoch = 0;
};
// The object whose lists hold the instance, or null.
CGameObject* ObjectLists_Holder(const ObjectListMembership& membership);
// Joins the lists of the object (leaving any others first); nothing when the
// object is null or already holds it.
void ObjectLists_Join(CInstance* instance, ObjectListMembership* membership, CGameObject* object);
// Leaves the lists that hold the instance.
void ObjectLists_Leave(CInstance* instance, ObjectListMembership* membership);
// Every membership made so far is stale (the lists were emptied).
void ObjectLists_DropMemberships();

// What objects need of the event layer and the error path, installed at
// start-up; a null member does nothing.
struct ObjectHooks {
    // The current event type and number while events are prepared.
    void (*setCurrentEvent)(int type, int number) = nullptr;
    // The error context's object while an object is prepared.
    void (*setErrorContextObject)(int objectIndex) = nullptr;
    // Rebuilds the per-event object lists.
    void (*buildEventLists)() = nullptr;
};
void Object_SetHooks(const ObjectHooks& hooks);
const ObjectHooks& Object_Hooks();

// The handler of (type, number) for an object index, own or inherited, and
// the index of the object that holds it.
CEvent* Event_Find(int objectIndex, int type, int number, int* ownerIndex);

// The object builtins, in the order they register; object_name is the second
// name of object_get_name.
struct ObjectBuiltinEntry {
    const char* name;
    void (*routine)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
    int argCount;
};
extern const ObjectBuiltinEntry Object_Builtins[];
extern const int Object_BuiltinCount;
void Object_RegisterFunctions();

void F_ObjectExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectEventAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectEventClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetSolid(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetPersistent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetParent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetPhysics(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectIsAncestor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetSolid(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetPersistent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetParent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
