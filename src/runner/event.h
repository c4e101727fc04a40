// Event delivery: every event that reaches an instance goes through
// PerformEvent, which finds the handler along the object's parent chain,
// keeps the current-event state that scripts read as event_type,
// event_number and event_object, and stops runaway nesting. Also the
// per-event object lists by which the step finds the objects that have an
// event, the collision pair list, timeline moments, and the event builtins.
// Main thread only.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

class CEvent;
class CGameObject;
class CInstance;
struct CInstanceList;

// The event type a running timeline moment reports.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;
// PerformEvent calls may nest this deep; one more is a fatal error.
constexpr int EVENT_MAX_NESTING = 32;
// The per-event lists cover types 0 to 10 and numbers 0 to 255.
constexpr int EVENT_LIST_TYPES = 11;
constexpr int EVENT_LIST_NUMBERS = 256;

// The running event; outside any event, the values of the outermost one that
// ran. An inherited handler reports the ancestor that holds it as its object.
int32_t Event_CurrentType();
int32_t Event_CurrentNumber();
int32_t Event_CurrentObject();
// PerformEvent calls in progress.
int Event_NestingDepth();

// Runs the handler of (type, number) found from the object index for self,
// with other. False when there is none, when nesting is too deep, and after
// a script error.
bool PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int number);
// PerformEvent for a handler already found (by Event_Find) and its owner.
bool Event_RunHandler(CInstance* self, CInstance* other, CEvent* event, int owner, int type, int number);
// Under the room-change filter: while a room change is pending only create,
// destroy, alarm and other events run, and only for a persistent instance or
// in a persistent room. False for a null self.
bool PerformEventForInstance(CInstance* self, CInstance* other, int type, int number);
// PerformEventForInstance for the handler, and its owner, that Event_Find
// gave for self's object: a walk over one object's instances finds it once.
bool PerformFoundEvent(CInstance* self, CInstance* other, CEvent* event, int owner, int type, int number);
// As PerformEventForInstance with the handler of another object.
bool PerformEventAsObject(CInstance* self, CInstance* other, int objectIndex, int type, int number);
// On every live instance of the current room, each as its own self and other.
void PerformEventAll(int type, int number);
// Runs one moment of a timeline for self (not counted as nesting).
void TimeLine_ExecuteMoment(CInstance* self, CInstance* other, int timeline, int moment);

// What delivery needs of the frame, the room and the timelines, installed at
// start-up. Without them no room change is pending, there is no room and no
// timeline.
struct EventWorldHooks {
    // -1 when no room change is requested.
    int32_t (*roomChangeRequest)() = nullptr;
    // Where the request lies, read in place of roomChangeRequest when set:
    // it is asked before every event that reaches an instance.
    const int32_t* roomChangeRequestAt = nullptr;
    // The current room's active instance list; null before the first room.
    CInstanceList* (*roomActiveList)() = nullptr;
    bool (*roomPersistent)() = nullptr;
    // A moment's entry and time: false when the timeline or the moment does not
    // exist. An entry with bit 0 set names script (entry >> 1), any other
    // non-zero entry is a CEvent, 0 is empty.
    bool (*timelineMoment)(int timeline, int moment, uintptr_t* entry, int32_t* time) = nullptr;
};
EventWorldHooks Event_SetWorldHooks(const EventWorldHooks& hooks);

// The objects that have one event, ascending by index.
struct EventObjectList {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* objects = nullptr;
};
// One unordered pair of objects with a collision handler between them, in the
// order it was first found.
struct CollisionPair {
    int32_t a;
    int32_t b;
    CGameObject* objectA;
    CGameObject* objectB;
};
struct CollisionPairList {
    int32_t count = 0;
    int32_t capacity = 0;
    CollisionPair* pairs = nullptr;
};

// Rebuilds every per-event list and the pair list from the object table.
// Objects deleted later keep their entries until the next rebuild: users skip
// indices that no longer name an object.
void Object_BuildEventLists();
// Frees the lists' arrays (and empties them) at the end of a run.
void Object_FreeEventLists();
// An empty list for a type or number outside the table.
const EventObjectList& Event_ObjectList(int type, int number);
const CollisionPairList& Event_CollisionPairs();
// Object_BuildEventLists calls so far: a walk over a list that sees this
// change goes on after the object it was at, by index, since the positions
// moved.
uint64_t Event_ListBuilds();

// Connects the object table to delivery: the current event while events are
// prepared, the error context's object while an object is prepared, and the
// rebuild of the lists after a parent or event change.
void Event_InstallObjectHooks();

// The event builtins.
void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventUser(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct EventBuiltinEntry {
    const char* name;
    void (*routine)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
    int argCount;
};
// In registration order: event_perform, event_user, event_perform_object.
extern const EventBuiltinEntry Event_Builtins[];
extern const int Event_BuiltinCount;
