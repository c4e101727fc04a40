/*
 * Runs list, map and queue operations for scripts, which name a structure by its id in a pool. The
 * create routines add a new object to its pool and return the id as a real. The others look up
 * argument 0 first, and an id that is not live reports an error and changes no structure. Answers
 * go into result, which some failure paths leave as it came in.
 */
#include "data/ds/ds_builtins.h"

#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_queue.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

const char* const DS_MSG_NO_SUCH_STRUCTURE = "Data structure with index does not exist.";
const char* const DS_MSG_INVALID_LIST_VALUE = "Invalid list index for value";

namespace {

// An id or index argument, read as every builtin reads its integers; -1
// (never live) when the argument is missing.
int64_t IntArg(int argc, RValue* args, int index) {
    return index < argc ? QVGI32(args, index) : -1;
}

// Reports the error itself, so a caller that gets null only has to return.
template <typename T>
T* Live(DSPool<T>& pool, int argc, RValue* args) {
    T* item = pool.Get(IntArg(argc, args, 0));
    if (item == nullptr) VM_ReportError(DS_MSG_NO_SUCH_STRUCTURE, false);
    return item;
}

}  // namespace

void F_DsListCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, DS_Lists.Add(new CDS_List()));
}

void F_DsListMarkAsMap(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* list = Live(DS_Lists, argc, args);
    if (list == nullptr) return;
    const int64_t position = IntArg(argc, args, 1);
    // A missing or out-of-range position is ignored without an error.
    if (position >= 0 && position < list->Size()) list->Mark(static_cast<int32_t>(position), KIND_MARK_DS_MAP);
}

void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set first, so each early return below already answers 0.
    RValue_SetReal(&result, 0.0);
    CDS_Map* map = Live(DS_Maps, argc, args);
    if (map == nullptr || argc < 3) return;
    if (map->Add(&args[1], &args[2])) RValue_SetReal(&result, 1.0);
}

void F_DsMapAddList(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CDS_Map* map = Live(DS_Maps, argc, args);
    if (map == nullptr || argc < 3) return;
    // The value must be a real that names a live list, because it is stored with the list mark.
    if (args[2].Kind() != VALUE_REAL || DS_Lists.Get(QVGI32(args, 2)) == nullptr) {
        VM_ReportError(DS_MSG_INVALID_LIST_VALUE, false);
        return;
    }
    // The mark goes on a local copy, which leaves the caller's argument unmarked.
    RValue value = args[2];
    value.flags = 0;
    value.kind |= KIND_MARK_DS_LIST;
    if (map->Add(&args[1], &value)) RValue_SetReal(&result, 1.0);
}

void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!DS_Maps.Destroy(IntArg(argc, args, 0))) VM_ReportError(DS_MSG_NO_SUCH_STRUCTURE, false);
}

void F_DsQueueCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, DS_Queues.Add(new CDS_Queue()));
}

void F_DsQueueEnqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Queue* queue = Live(DS_Queues, argc, args);
    if (queue == nullptr) return;
    // Arguments 1 and up are queued in order, so enqueueing 5 and 6 in one call puts 5 ahead of 6.
    for (int i = 1; i < argc; ++i)
        queue->Enqueue(&args[i]);
}

void F_DsQueueDequeue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Queue* queue = Live(DS_Queues, argc, args);
    if (queue == nullptr) return;
    const RValue* value = queue->Dequeue();
    if (value == nullptr) {
        // With no value to hand out, result is released and given no number.
        RValue_Release(&result);
    } else {
        DSValue_Copy(&result, value);
    }
}

void F_DsQueueSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Queue* queue = Live(DS_Queues, argc, args);
    if (queue != nullptr) RValue_SetReal(&result, queue->Size());
}

void F_DsQueueClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Queue* queue = Live(DS_Queues, argc, args);
    if (queue != nullptr) queue->Clear();
}
