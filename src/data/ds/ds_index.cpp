/*
 * Lets engine code work on maps, lists and queues by id. Some functions build an argument array
 * and run a script builtin through Call; others fetch the object from its pool, test it for null
 * and use it directly. Arguments are only lent to a builtin, so strings built here are released
 * here after the call, while plain reals need no release.
 */
#include "data/ds/ds_index.h"

#include <cstdarg>

#include "data/ds/ds_builtins.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_queue.h"
#include "script/vm_error.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Runs a builtin routine with lent arguments and returns its result.
RValue Call(Routine routine, int argc, RValue* args) {
    RValue result;
    RValue_InitUndefined(&result);
    routine(result, nullptr, nullptr, argc, args);
    return result;
}

void ReleaseAll(RValue* args, int argc) {
    for (int i = 0; i < argc; ++i)
        RValue_Release(&args[i]);
}

// Takes the value over: it is released with the other arguments.
void MapAdd(int32_t id, const char* key, const RValue& value) {
    RValue args[3];
    RValue_InitReal(&args[0], id);
    RValue_InitString(&args[1], key);
    // A bitwise move: args[2] now holds the reference value had, so ReleaseAll drops it and the
    // caller must not release it again.
    args[2] = value;
    RValue result = Call(F_DsMapAdd, 3, args);
    RValue_Release(&result);
    ReleaseAll(args, 3);
}

// Goes straight to the pool's map. Add copies key and value, so the key built here is released
// again, and value stays the caller's to release.
bool MapAddNoCheck(int32_t id, const RValue& value, const char* key) {
    CDS_Map* map = DS_Maps.Get(id);
    if (map == nullptr) return false;
    RValue k;
    RValue_InitString(&k, key);
    const bool added = map->Add(&k, &value);
    RValue_Release(&k);
    return added;
}

}  // namespace

int32_t DS_MapCreate() {
    return DS_Maps.Add(new CDS_Map());
}

void DS_MapClear(int32_t id) {
    CDS_Map* map = DS_Maps.Get(id);
    if (map == nullptr) {
        VM_ReportError(DS_MSG_NO_SUCH_STRUCTURE, false);
        return;
    }
    map->Clear();
}

void DS_MapDestroy(int32_t id) {
    RValue arg;
    RValue_InitReal(&arg, id);
    RValue result = Call(F_DsMapDestroy, 1, &arg);
    RValue_Release(&result);
}

void DS_MapAddInt(int32_t id, const char* key, int32_t value) {
    RValue v;
    RValue_InitReal(&v, value);
    MapAdd(id, key, v);
}

void DS_MapAddReal(int32_t id, const char* key, double value) {
    RValue v;
    RValue_InitReal(&v, value);
    MapAdd(id, key, v);
}

// Kept as int64, because a double holds every whole number only up to 2^53: 9007199254740993 would
// become 9007199254740992.
void DS_MapAddInt64(int32_t id, const char* key, int64_t value) {
    RValue v;
    RValue_InitInt64(&v, value);
    MapAdd(id, key, v);
}

void DS_MapAddString(int32_t id, const char* key, const char* value) {
    RValue v;
    RValue_InitString(&v, value);
    MapAdd(id, key, v);
}

// Has its own builtin instead of using MapAdd, which would store the list id as an ordinary number
// without the mark that makes the map its owner.
void DS_MapAddList(int32_t id, const char* key, int32_t listId) {
    RValue args[3];
    RValue_InitReal(&args[0], id);
    RValue_InitString(&args[1], key);
    RValue_InitReal(&args[2], listId);
    RValue result = Call(F_DsMapAddList, 3, args);
    RValue_Release(&result);
    ReleaseAll(args, 3);
}

// Needs no release after the call, unlike the string variant: a real holds no reference.
bool DS_MapAddRealNoCheck(int32_t id, const char* key, double value) {
    RValue v;
    RValue_InitReal(&v, value);
    return MapAddNoCheck(id, v, key);
}

bool DS_MapAddStringNoCheck(int32_t id, const char* key, const char* value) {
    RValue v;
    RValue_InitString(&v, value);
    const bool added = MapAddNoCheck(id, v, key);
    RValue_Release(&v);
    return added;
}

int32_t DS_ListCreate() {
    RValue result = Call(F_DsListCreate, 0, nullptr);
    int64_t id = -1;
    DSValue_ToInt64(&result, &id);
    RValue_Release(&result);
    return static_cast<int32_t>(id);
}

void DS_ListClear(int32_t id) {
    CDS_List* list = DS_Lists.Get(id);
    if (list == nullptr) {
        VM_ReportError(DS_MSG_NO_SUCH_STRUCTURE, false);
        return;
    }
    list->Clear();
}

void DS_ListAddInt64(int32_t id, int64_t value) {
    CDS_List* list = DS_Lists.Get(id);
    if (list == nullptr) {
        VM_ReportError(DS_MSG_NO_SUCH_STRUCTURE, false);
        return;
    }
    RValue v;
    RValue_InitInt64(&v, value);
    list->Add(&v);
}

void DS_ListAddMap(int32_t listId, int32_t mapId) {
    CDS_List* list = DS_Lists.Get(listId);
    if (list == nullptr) {
        VM_ReportError(DS_MSG_NO_SUCH_STRUCTURE, false);
        return;
    }
    RValue v;
    RValue_InitReal(&v, mapId);
    list->Add(&v);
    RValue args[2];
    RValue_InitReal(&args[0], listId);
    // Add has just appended the id, so the last index is the element to mark. Nothing may be added
    // to the list between the two steps.
    RValue_InitReal(&args[1], list->Size() - 1);
    RValue result = Call(F_DsListMarkAsMap, 2, args);
    RValue_Release(&result);
}

int32_t DS_QueueCreate() {
    RValue result = Call(F_DsQueueCreate, 0, nullptr);
    int64_t id = -1;
    DSValue_ToInt64(&result, &id);
    RValue_Release(&result);
    return static_cast<int32_t>(id);
}

// Items must be passed exactly as a double and a void*: a plain 7 in place of 7.0 is undefined
// behaviour. Both are read even when one goes unused, since the argument list has to advance by
// whole pairs. With count 2, (0.0, p, 7.0, nullptr) enqueues p and then the real 7.
void DS_QueueEnqueueValues(int32_t id, int32_t count, ...) {
    if (id < 0 || count < 1) return;
    va_list items;
    va_start(items, count);
    for (int32_t i = 0; i < count; ++i) {
        const double number = va_arg(items, double);
        void* pointer = va_arg(items, void*);
        RValue args[2];
        RValue_InitReal(&args[0], id);
        if (pointer != nullptr) {
            RValue_InitPointer(&args[1], pointer);
        } else {
            RValue_InitReal(&args[1], number);
        }
        RValue result = Call(F_DsQueueEnqueue, 2, args);
        RValue_Release(&result);
    }
    va_end(items);
}

// A negative id leaves result untouched. Otherwise result must already be initialised, because its
// old content is released before the dequeued value moves in; value itself is therefore not
// released.
void DS_QueueDequeue(int32_t id, RValue* result) {
    if (id < 0) return;
    RValue arg;
    RValue_InitReal(&arg, id);
    RValue value = Call(F_DsQueueDequeue, 1, &arg);
    RValue_Release(result);
    *result = value;
}

int32_t DS_QueueSize(int32_t id) {
    if (id < 0) return 0;
    RValue arg;
    RValue_InitReal(&arg, id);
    RValue result = Call(F_DsQueueSize, 1, &arg);
    int64_t size = 0;
    // A size that does not convert to an integer counts as 0, the same answer a negative id gets.
    if (!DSValue_ToInt64(&result, &size)) size = 0;
    RValue_Release(&result);
    return static_cast<int32_t>(size);
}

void DS_QueueClear(int32_t id) {
    if (id < 0) return;
    RValue arg;
    RValue_InitReal(&arg, id);
    RValue result = Call(F_DsQueueClear, 1, &arg);
    RValue_Release(&result);
}

// The map is filled before the pool gives it an id. Numbers must be passed as double: ("n", 3.0,
// nullptr) stores the real 3, ("s", 0.0, "x") stores the text. A count of 0 yields an empty map.
int32_t DS_CreateMapFromPairs(int32_t count, ...) {
    auto* map = new CDS_Map();
    va_list triples;
    va_start(triples, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(triples, const char*);
        const double number = va_arg(triples, double);
        const char* text = va_arg(triples, const char*);
        map->AddNamedValue(key, number, text);
    }
    va_end(triples);
    return DS_Maps.Add(map);
}
