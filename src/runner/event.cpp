/*
 * Runs event handlers for instances and keeps lists of which objects handle which event. The entry
 * points that guard against a pending room change ask for permission first; the handler is then
 * looked up or passed in, and RunHandler executes it while counting the nesting and setting
 * g_ErrorContext. That context is shared with the error report, so each change is undone once the
 * handler returns. The lists are a separate index that Object_BuildEventLists must refill after
 * events or parents change. What is known of the room comes through the world hooks.
 */
#include "runner/event.h"

#include <cstdint>
#include <unordered_set>

#include "core/memory_manager.h"
#include "runner/error_report.h"
#include "runner/event_code.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "script/script.h"
#include "script/value_getters.h"

namespace {

EventWorldHooks g_world;
// Counts handlers running inside one another across all instances, not per instance.
int g_depth = 0;

EventObjectList g_lists[EVENT_LIST_TYPES][EVENT_LIST_NUMBERS];
CollisionPairList g_pairs;
uint64_t g_listBuilds = 0;
const EventObjectList kEmptyList;

constexpr int32_t kListStep = 5;

// The highest event number filled for each type; -1 for none (collisions use
// the pair list).
constexpr int kHighestNumber[EVENT_LIST_TYPES] = {0, 0, 12, 16, -1, 128, 128, 128, 0, 128, 128};

// Holds just what SetCurrentEvent changes. The field order matters, because SaveCurrentEvent fills
// it by position: type, number, object.
struct SavedEvent {
    int32_t type;
    int32_t number;
    int32_t object;
};

SavedEvent SaveCurrentEvent() {
    return {g_ErrorContext.kind, g_ErrorContext.number, g_ErrorContext.index};
}

void SetCurrentEvent(int32_t type, int32_t number, int32_t object) {
    g_ErrorContext.kind = type;
    g_ErrorContext.number = number;
    g_ErrorContext.index = object;
}

void RestoreCurrentEvent(const SavedEvent& saved) {
    SetCurrentEvent(saved.type, saved.number, saved.object);
}

// The direct address wins over the function when both are installed. -1 means that no change is
// requested, which is also the answer without hooks.
int32_t RoomChangeRequest() {
    if (g_world.roomChangeRequestAt != nullptr) return *g_world.roomChangeRequestAt;
    return g_world.roomChangeRequest != nullptr ? g_world.roomChangeRequest() : -1;
}

bool RoomPersistent() {
    return g_world.roomPersistent != nullptr && g_world.roomPersistent();
}

// While a room change is pending only these events run, and only where the
// instance or the room carries over into the next room.
__attribute__((noinline)) bool PendingRoomChangeAllows(const CInstance* self, int type) {
    // One of the two is enough: an ordinary instance in a persistent room passes, and with a null
    // self the room alone decides.
    bool persistent = (self != nullptr && self->m_persistent) || RoomPersistent();
    if (!persistent) return false;
    // Other types stay blocked even for persistent instances; type 3, for example, does not run
    // while a change is pending.
    return type == 0 || type == 1 || type == 2 || type == 7;
}

// Asked before every event that reaches an instance: the request is read
// each time, since any event may make one.
inline bool RoomChangeAllows(const CInstance* self, int type) {
    return RoomChangeRequest() == -1 || PendingRoomChangeAllows(self, type);
}

// PerformEvent's steps once the handler is known.
__attribute__((always_inline)) inline bool RunHandler(CInstance* self, CInstance* other, CEvent* event, int owner,
                                                      int type, int number) {
    // Exactly EVENT_MAX_NESTING handlers may be open at once. The one beyond is not run, and its
    // count is taken back so that the depth matches the handlers still open.
    if (++g_depth > EVENT_MAX_NESTING) {
        Runner_ReportError(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        --g_depth;
        return false;
    }
    // The context is switched only after the depth check, so a recursion report names the event
    // that asked for this one.
    SavedEvent saved = SaveCurrentEvent();
    // Records the owner, the object the handler was found on, which can differ from the instance's
    // own object. Error reports then name the object that holds the code.
    SetCurrentEvent(type, number, owner);
    bool done = Event_ExecuteCode(event->m_pCode, self, other);
    --g_depth;
    // Lets the rest of an outer handler see its own event again after a nested one.
    RestoreCurrentEvent(saved);
    return done;
}

template <typename T>
void Append(T** items, int32_t* count, int32_t* capacity, const T& item) {
    // Capacity grows in steps of five: the first item makes room for 5, the sixth for 10.
    // Reallocation moves raw bytes, so T must be a plain type.
    if (*count >= *capacity) {
        int32_t grown = *capacity + kListStep;
        *items =
            static_cast<T*>(MemoryManager_Realloc(*items, sizeof(T) * static_cast<size_t>(grown), __FILE__, __LINE__));
        *capacity = grown;
    }
    (*items)[(*count)++] = item;
}

// Puts the smaller index in the upper half, so (3, 7) and (7, 3) both give 0x0000000300000007.
uint64_t PairKey(int32_t a, int32_t b) {
    auto low = static_cast<uint32_t>(a < b ? a : b);
    auto high = static_cast<uint32_t>(a < b ? b : a);
    return (static_cast<uint64_t>(low) << 32) | high;
}

void BuildCollisionPairs(int objectCount) {
    g_pairs.count = 0;
    std::unordered_set<uint64_t> seen;
    for (int a = 0; a < objectCount; ++a) {
        CGameObject* objectA = Object_Lookup(a);
        if (objectA == nullptr) continue;
        // Runs over all objects rather than only those above a, because the handler may sit on the
        // higher index alone: object 5 may handle 2 while 2 does not handle 5.
        for (int b = 0; b < objectCount; ++b) {
            if (objectA->FindEvent(4, b) == nullptr) continue;
            // When both sides handle each other the pair is kept once, in the order met first.
            // Objects 2 and 5 give {2, 5}, not {5, 2} as well.
            if (!seen.insert(PairKey(a, b)).second) continue;
            Append(&g_pairs.pairs, &g_pairs.count, &g_pairs.capacity, CollisionPair{a, b, objectA, Object_Lookup(b)});
        }
    }
}

}  // namespace

// This reads the error context, so during a timeline moment it returns EVENT_TYPE_TIMELINE.
int32_t Event_CurrentType() {
    return g_ErrorContext.kind;
}

int32_t Event_CurrentNumber() {
    return g_ErrorContext.number;
}

int32_t Event_CurrentObject() {
    return g_ErrorContext.index;
}

int Event_NestingDepth() {
    return g_depth;
}

EventWorldHooks Event_SetWorldHooks(const EventWorldHooks& hooks) {
    EventWorldHooks previous = g_world;
    g_world = hooks;
    return previous;
}

// Does not ask about a pending room change; that is up to the caller. False can mean that no
// handler was found, or that the handler did not run or reported false.
bool PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int number) {
    int owner = objectIndex;
    CEvent* event = Event_Find(objectIndex, type, number, &owner);
    if (event == nullptr) return false;
    return Event_RunHandler(self, other, event, owner, type, number);
}

// For callers that already hold the handler. The event must not be null, and a pending room change
// is not checked here, unlike in PerformFoundEvent.
bool Event_RunHandler(CInstance* self, CInstance* other, CEvent* event, int owner, int type, int number) {
    return RunHandler(self, other, event, owner, type, number);
}

bool PerformEventForInstance(CInstance* self, CInstance* other, int type, int number) {
    if (self == nullptr) return false;
    if (!RoomChangeAllows(self, type)) return false;
    return PerformEvent(self, other, self->m_objectIndex, type, number);
}

namespace {

__attribute__((noinline)) bool PerformFoundEventPending(CInstance* self, CInstance* other, CEvent* event, int owner,
                                                        int type, int number) {
    if (!PendingRoomChangeAllows(self, type)) return false;
    return RunHandler(self, other, event, owner, type, number);
}

}  // namespace

bool PerformFoundEvent(CInstance* self, CInstance* other, CEvent* event, int owner, int type, int number) {
    if (self == nullptr || event == nullptr) return false;
    // Every event of every walk comes through here: the usual answer, no
    // room change requested, costs only the read.
    if (RoomChangeRequest() != -1) return PerformFoundEventPending(self, other, event, owner, type, number);
    return RunHandler(self, other, event, owner, type, number);
}

// Uses the handler of the given object while self stays the instance it acts on. A null self is
// let through to the room check.
bool PerformEventAsObject(CInstance* self, CInstance* other, int objectIndex, int type, int number) {
    if (!RoomChangeAllows(self, type)) return false;
    return PerformEvent(self, other, objectIndex, type, number);
}

void PerformEventAll(int type, int number) {
    // A change already pending stops the whole walk, even for persistent instances. One requested
    // during the walk is judged per instance below, where persistent ones may still go on.
    if (RoomChangeRequest() != -1) return;
    CInstanceList* list = g_world.roomActiveList != nullptr ? g_world.roomActiveList() : nullptr;
    if (list == nullptr) return;
    for (CInstance* instance = list->m_pFirst; instance != nullptr;) {
        // Read before the event runs, since the handler may take the instance out of the list.
        CInstance* next = instance->m_pNext;
        if (!instance->m_marked && !instance->m_deactivated && RoomChangeAllows(instance, type))
            PerformEvent(instance, instance, instance->m_objectIndex, type, number);
        instance = next;
    }
}

void TimeLine_ExecuteMoment(CInstance* self, CInstance* other, int timeline, int moment) {
    if (RoomChangeRequest() != -1 || g_world.timelineMoment == nullptr) return;
    uintptr_t entry = 0;
    int32_t time = 0;
    if (!g_world.timelineMoment(timeline, moment, &entry, &time) || entry == 0) return;

    SavedEvent saved = SaveCurrentEvent();
    // Stores the moment's time rather than its position in the timeline, as the report prints this
    // number as the time step. The nesting depth is not raised for the moment itself.
    SetCurrentEvent(EVENT_TYPE_TIMELINE, time, timeline);
    // The entry is a tagged word: with the low bit set, the remaining bits are a script index, so
    // 25 means script 12. Otherwise it is the address of a CEvent, whose alignment keeps that bit
    // clear.
    if ((entry & 1u) != 0) {
        RValue result;
        RValue_InitUndefined(&result);
        Script_Run(static_cast<int>(entry >> 1), self, other, 0, result, nullptr);
        // The script's return value is not used, but whatever it holds must be released.
        RValue_Release(&result);
    } else {
        reinterpret_cast<CEvent*>(entry)->Execute(self, other);
    }
    RestoreCurrentEvent(saved);
}

void Object_BuildEventLists() {
    // The lists are rebuilt because events or parents changed, and so may
    // every remembered lookup.
    Object_EventsChanged();
    // Comparing this count with an earlier one tells a reader whether lists it looked at have been
    // rebuilt since.
    ++g_listBuilds;
    int objectCount = Object_Count();
    for (int type = 0; type < EVENT_LIST_TYPES; ++type) {
        // Only the counts are reset; the arrays and their capacity are reused by the refill.
        for (EventObjectList& list : g_lists[type])
            list.count = 0;
        // Collisions are kept as pairs, so the per-number lists of type 4 stay empty.
        if (type == 4) {
            BuildCollisionPairs(objectCount);
            continue;
        }
        for (int number = 0; number <= kHighestNumber[type]; ++number) {
            EventObjectList& list = g_lists[type][number];
            // Going upwards through the indices leaves every list in ascending object order.
            for (int index = 0; index < objectCount; ++index) {
                CGameObject* object = Object_Lookup(index);
                if (object != nullptr && object->FindEvent(type, number) != nullptr)
                    Append(&list.objects, &list.count, &list.capacity, index);
            }
        }
    }
}

void Object_FreeEventLists() {
    // The counts go with the arrays, so that nothing can read a count whose
    // array is gone.
    for (auto& row : g_lists) {
        for (EventObjectList& list : row) {
            if (list.objects != nullptr && list.capacity > 0) MemoryManager_Free(list.objects);
            // Capacity falls to zero too, so a later build allocates afresh instead of writing
            // into freed memory.
            list = EventObjectList{};
        }
    }
    MemoryManager_Free(g_pairs.pairs);
    g_pairs = CollisionPairList{};
}

// Numbers outside the table get a shared empty list, so callers can loop without a check. The
// reference is to the live list, whose contents change with the next build.
const EventObjectList& Event_ObjectList(int type, int number) {
    if (type < 0 || type >= EVENT_LIST_TYPES || number < 0 || number >= EVENT_LIST_NUMBERS) return kEmptyList;
    return g_lists[type][number];
}

const CollisionPairList& Event_CollisionPairs() {
    return g_pairs;
}

uint64_t Event_ListBuilds() {
    return g_listBuilds;
}

void Event_InstallObjectHooks() {
    ObjectHooks hooks;
    // Sets type and number but leaves the object, which has its own hook below. Neither restores
    // the former values.
    hooks.setCurrentEvent = [](int type, int number) {
        g_ErrorContext.kind = type;
        g_ErrorContext.number = number;
    };
    hooks.setErrorContextObject = [](int objectIndex) { g_ErrorContext.index = objectIndex; };
    hooks.buildEventLists = Object_BuildEventLists;
    Object_SetHooks(hooks);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    int type = QVGI32(args, 0);
    int number = QVGI32(args, 1);
    PerformEventForInstance(self, other, type, number);
}

// User events are type 7 from number 10 on: event_user(3) performs number 13. The sum is made in
// 64 bits because an argument near the int limit, such as 2147483640, would overflow when 10 is
// added.
void F_EventUser(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) return;
    int64_t number = int64_t{QVGI32(args, 0)} + 10;
    if (number > INT32_MAX) return;
    PerformEventForInstance(self, other, 7, static_cast<int>(number));
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 3) return;
    int object = QVGI32(args, 0);
    int type = QVGI32(args, 1);
    int number = QVGI32(args, 2);
    PerformEventAsObject(self, other, object, type, number);
}

// The last figure is the argument count and matches the argc check in each function, which returns
// without doing anything when given fewer.
const EventBuiltinEntry Event_Builtins[] = {
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};
const int Event_BuiltinCount = sizeof Event_Builtins / sizeof Event_Builtins[0];
