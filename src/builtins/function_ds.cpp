/*
 * Implements the ds_ script functions for stacks, queues, lists, maps, priority queues and grids.
 * A script holds a structure as a numeric id; a routine checks the argument count, looks the id up
 * in the global pool of that kind, calls the structure's method and copies the answer into the
 * result. Failures are reported through shared helpers, and the result then stays as it came in
 * unless the routine set a default first. Values can carry marks in their kind word saying that a
 * real names a list or map, and the helpers differ in whether they keep or strip these. A table
 * registers the routines in a fixed order, and DS_SetReleaseMode later chooses between two
 * variants of the grid set and get routines.
 */
#include "builtins/function_ds.h"

#include "builtins/builtin_table.h"
#include "builtins/ds_secure.h"
#include "builtins/function_math.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// Reported for ids that were never handed out as well as for ids whose structure is gone, since
// both look the same to a pool lookup.
constexpr const char* kNoSuchStructure = "Data structure with index does not exist.";
constexpr const char* kIllegalArgumentCount = "Illegal argument count";
constexpr const char* kInvalidListValue = "Invalid list index for value";
constexpr const char* kInvalidMapValue = "Invalid map index for value";
constexpr const char* kGridResizeError = "Error: Can not resize a grid with a dimension of <=0\n";
constexpr const char* kGridCreateError = "Error: Can not create a grid with a dimension of <=0\n";

// ---- Argument and result helpers shared by the whole family ----

void ReportNoSuch() {
    Builtin_ReportError(kNoSuchStructure);
}

// Every routine reads only the arguments it was given.
bool HasArgs(int argc, int needed) {
    if (argc >= needed) return true;
    Builtin_ReportError(kIllegalArgumentCount);
    return false;
}

// A null return has already been reported. Callers that want silence, such as the unchecked grid
// routines, ask the pool directly.
template <typename T>
T* Live(DSPool<T>& pool, int32_t id) {
    T* item = pool.Get(id);
    if (item == nullptr) ReportNoSuch();
    return item;
}

// The first argument as the id of a live structure of the pool.
template <typename T>
T* LiveArg(DSPool<T>& pool, int argc, RValue* args, int needed) {
    // The count is tested first because the id itself is read from args[0]. Null covers both
    // failures, and just one error is reported for either.
    if (!HasArgs(argc, needed)) return nullptr;
    return Live(pool, QVGI32(args, 0));
}

// An id taken from a real's payload rounded to the nearest integer, ties to
// even, as a handful of builtins read theirs; other kinds as QVGI32 reads them.
int32_t RoundedId(RValue* args, int index) {
    // For example 2.5 gives 2 and 3.5 gives 4. The builtins that use this differ from their
    // siblings for fractional ids, so replacing it with QVGI32 would change which structure they
    // reach.
    const RValue& v = args[index];
    if (v.Kind() != VALUE_REAL) return QVGI32(args, index);
    return Num_RoundToInt32(v.val);
}

// Both ids of a copy builtin; either one failing is the one id error.
template <typename T>
bool LivePair(DSPool<T>& pool, int argc, RValue* args, bool roundSource, T** target, T** source) {
    // The outputs are written before the test below, so after false either of them may be null.
    if (!HasArgs(argc, 2)) return false;
    *target = pool.Get(QVGI32(args, 0));
    *source = pool.Get(roundSource ? RoundedId(args, 1) : QVGI32(args, 1));
    if (*target != nullptr && *source != nullptr) return true;
    ReportNoSuch();
    return false;
}

// Scripts get truth values as the reals 1.0 and 0.0.
void SetBool(RValue& result, bool b) {
    RValue_SetReal(&result, b ? 1.0 : 0.0);
}

// A stored value handed back whole, marks included; undefined when absent.
void ReturnStored(RValue& result, const RValue* stored) {
    if (stored == nullptr) {
        RValue_Release(&result);
    } else {
        DSValue_Copy(&result, stored);
    }
}

// A stored value or key handed back with its kind word cut to the kind.
void ReturnUnmarked(RValue& result, const RValue* stored) {
    ReturnStored(result, stored);
    result.kind &= KIND_MASK;
}

// Takes over a memory-manager text from a writer.
void ReturnText(RValue& result, char* text) {
    // A writer that left the pointer null gives an empty string instead of an undefined result.
    RValue_SetString(&result, text != nullptr ? text : "");
    // The writer's buffer belongs to this function, so it is freed here, after the result has been
    // set from it.
    MemoryManager_Free(text);
}

// The text argument of a read builtin; null (nothing to read) when it is not
// a string.
const char* ReadText(RValue* args, int index) {
    if (args[index].Kind() != VALUE_STRING) return nullptr;
    const char* text = QVGS(args, index);
    return text != nullptr ? text : "";
}

// The legacy layout flag of a read builtin, looked at only with exactly three
// arguments.
bool LegacyFlag(int argc, RValue* args) {
    return argc == 3 && QVGI32(args, 2) > 0;
}

// ---- Kind-independent ----

BUILTIN_ROUTINE(F_DsSetPrecision) {
    // The precision is one setting for the family, not for a single structure.
    if (HasArgs(argc, 1)) DS_SetPrecision(QVGR(args, 0));
}

// The second argument says which kind of structure is asked about, since each kind has its own
// pool and the same id can be live in several.
BUILTIN_ROUTINE(F_DsExists) {
    if (!HasArgs(argc, 2)) return;
    const int32_t id = QVGI32(args, 0);
    SetBool(result, DS_Exists(id, QVGI32(args, 1)));
}

// ---- Stacks ----

BUILTIN_ROUTINE(F_DsStackCreate) {
    // The pool takes the new structure, and the script receives the id it was stored under; the
    // other create routines follow the same path.
    RValue_SetReal(&result, DS_Stacks.Add(new CDS_Stack()));
}

// An id without a live structure, including one destroyed earlier, is an error here, unlike for
// lists and maps.
BUILTIN_ROUTINE(F_DsStackDestroy) {
    if (HasArgs(argc, 1) && !DS_Stacks.Destroy(QVGI32(args, 0))) ReportNoSuch();
}

BUILTIN_ROUTINE(F_DsStackClear) {
    if (CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 1)) s->Clear();
}

// Both ids are read the usual way here; the queue version rounds its source id.
BUILTIN_ROUTINE(F_DsStackCopy) {
    CDS_Stack* target = nullptr;
    CDS_Stack* source = nullptr;
    if (LivePair(DS_Stacks, argc, args, false, &target, &source)) target->Assign(source);
}

BUILTIN_ROUTINE(F_DsStackSize) {
    if (CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 1)) RValue_SetReal(&result, s->Size());
}

BUILTIN_ROUTINE(F_DsStackEmpty) {
    if (CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 1)) SetBool(result, s->Empty());
}

// Values go on in argument order, so pushing 1, 2, 3 leaves 3 on top.
BUILTIN_ROUTINE(F_DsStackPush) {
    // A call without a value gets the id error, not the argument count error, even if the id is
    // live.
    if (argc < 2) {
        ReportNoSuch();
        return;
    }
    CDS_Stack* s = Live(DS_Stacks, QVGI32(args, 0));
    if (s == nullptr) return;
    for (int i = 1; i < argc; ++i)
        s->Push(&args[i]);
}

// Pop hands back a pointer and not a value, so it is copied into the result at once. A null
// pointer, as for an empty stack, gives undefined.
BUILTIN_ROUTINE(F_DsStackPop) {
    if (CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 1)) ReturnStored(result, s->Pop());
}

// Same path as the pop, but through Top, which leaves choosing the next value to pop unchanged.
BUILTIN_ROUTINE(F_DsStackTop) {
    if (CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 1)) ReturnStored(result, s->Top());
}

// The writer allocates the text and ReturnText releases it, so there must be no return between the
// two calls.
BUILTIN_ROUTINE(F_DsStackWrite) {
    CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 1);
    if (s == nullptr) return;
    char* text = nullptr;
    s->WriteToString(&text);
    ReturnText(result, text);
}

// The text is examined only after the id has been accepted, and text of the wrong kind is passed
// over without an error.
BUILTIN_ROUTINE(F_DsStackRead) {
    CDS_Stack* s = LiveArg(DS_Stacks, argc, args, 2);
    if (s == nullptr) return;
    const char* text = ReadText(args, 1);
    if (text != nullptr) s->ReadFromString(text, LegacyFlag(argc, args));
}

// ---- Queues ----

BUILTIN_ROUTINE(F_DsQueueCreate) {
    RValue_SetReal(&result, DS_Queues.Add(new CDS_Queue()));
}

// Reports an id that is already gone, as the stack version does.
BUILTIN_ROUTINE(F_DsQueueDestroy) {
    if (HasArgs(argc, 1) && !DS_Queues.Destroy(QVGI32(args, 0))) ReportNoSuch();
}

BUILTIN_ROUTINE(F_DsQueueClear) {
    if (CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1)) q->Clear();
}

// The true flag rounds the source id to nearest while the target id goes through QVGI32, so a
// fractional id can mean different queues in the two positions.
BUILTIN_ROUTINE(F_DsQueueCopy) {
    CDS_Queue* target = nullptr;
    CDS_Queue* source = nullptr;
    if (LivePair(DS_Queues, argc, args, true, &target, &source)) target->Assign(source);
}

BUILTIN_ROUTINE(F_DsQueueSize) {
    if (CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1)) RValue_SetReal(&result, q->Size());
}

BUILTIN_ROUTINE(F_DsQueueEmpty) {
    if (CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1)) SetBool(result, q->Empty());
}

// One argument is enough here: a call with just the id passes the check and adds nothing, where
// the stack push would report an error.
BUILTIN_ROUTINE(F_DsQueueEnqueue) {
    CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1);
    if (q == nullptr) return;
    for (int i = 1; i < argc; ++i)
        q->Enqueue(&args[i]);
}

// The dequeued value is reached through a pointer, so it is copied before the queue is touched
// again.
BUILTIN_ROUTINE(F_DsQueueDequeue) {
    if (CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1)) ReturnStored(result, q->Dequeue());
}

BUILTIN_ROUTINE(F_DsQueueHead) {
    if (CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1)) ReturnStored(result, q->Head());
}

// Reads the end opposite to the one F_DsQueueHead reads, without removing a value.
BUILTIN_ROUTINE(F_DsQueueTail) {
    if (CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1)) ReturnStored(result, q->Tail());
}

BUILTIN_ROUTINE(F_DsQueueWrite) {
    CDS_Queue* q = LiveArg(DS_Queues, argc, args, 1);
    if (q == nullptr) return;
    char* text = nullptr;
    q->WriteToString(&text);
    ReturnText(result, text);
}

BUILTIN_ROUTINE(F_DsQueueRead) {
    CDS_Queue* q = LiveArg(DS_Queues, argc, args, 2);
    if (q == nullptr) return;
    const char* text = ReadText(args, 1);
    if (text != nullptr) q->ReadFromString(text, LegacyFlag(argc, args));
}

// ---- Lists ----

// Lists and maps report a destroy only for ids outside their pool; an id
// whose structure is already gone is ignored.
template <typename T>
void DestroyInPool(DSPool<T>& pool, int32_t id) {
    if (id < 0 || id >= pool.used) {
        ReportNoSuch();
        return;
    }
    pool.Destroy(id);
}

BUILTIN_ROUTINE(F_DsListCreate) {
    RValue_SetReal(&result, DS_Lists.Add(new CDS_List()));
}

// Goes through DestroyInPool, so destroying the same list twice is quiet.
BUILTIN_ROUTINE(F_DsListDestroy) {
    if (HasArgs(argc, 1)) DestroyInPool(DS_Lists, QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_DsListClear) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 1)) l->Clear();
}

BUILTIN_ROUTINE(F_DsListCopy) {
    CDS_List* target = nullptr;
    CDS_List* source = nullptr;
    if (LivePair(DS_Lists, argc, args, false, &target, &source)) target->Assign(source);
}

BUILTIN_ROUTINE(F_DsListSize) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 1)) RValue_SetReal(&result, l->Size());
}

BUILTIN_ROUTINE(F_DsListEmpty) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 1)) SetBool(result, l->Empty());
}

// Appends in argument order. As with the stack push, too few arguments are reported as the id
// error.
BUILTIN_ROUTINE(F_DsListAdd) {
    if (argc < 2) {
        ReportNoSuch();
        return;
    }
    CDS_List* l = Live(DS_Lists, QVGI32(args, 0));
    if (l == nullptr) return;
    for (int i = 1; i < argc; ++i)
        l->Add(&args[i]);
}

// The position is handed on as converted; which positions are accepted is for the list to decide.
BUILTIN_ROUTINE(F_DsListInsert) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 3)) l->Insert(QVGI32(args, 1), &args[2]);
}

// Unlike F_DsListSet, this does not go through ListStore, so the list is not grown here first.
BUILTIN_ROUTINE(F_DsListReplace) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 3)) l->Replace(QVGI32(args, 1), &args[2]);
}

BUILTIN_ROUTINE(F_DsListDelete) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 2)) l->Delete(QVGI32(args, 1));
}

// The result is the list's own answer, including for a value it does not contain.
BUILTIN_ROUTINE(F_DsListFindIndex) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 2)) RValue_SetReal(&result, l->FindIndex(&args[1]));
}

// Returns the entry with its marks, where the map lookup strips them. A position without an entry
// gives undefined.
BUILTIN_ROUTINE(F_DsListFindValue) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 2)) ReturnStored(result, l->FindValue(QVGI32(args, 1)));
}

// Marks first and reads afterwards, so the value returned already carries the mark. The position
// is not checked here; if there is no entry the lookup gives null and the result is undefined.
void MarkListValue(RValue& result, CDS_List* list, int32_t pos, uint32_t mark) {
    list->Mark(pos, mark);
    ReturnStored(result, list->FindValue(pos));
}

// The list id is rounded to nearest here, while the map variant below converts it through QVGI32.
BUILTIN_ROUTINE(F_DsListMarkAsList) {
    if (!HasArgs(argc, 2)) return;
    if (CDS_List* l = Live(DS_Lists, RoundedId(args, 0))) MarkListValue(result, l, QVGI32(args, 1), KIND_MARK_DS_LIST);
}

// Only the entry is marked; whether the number really names a live map is not tested here, in
// contrast to MarkedStructureValue.
BUILTIN_ROUTINE(F_DsListMarkAsMap) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 2)) MarkListValue(result, l, QVGI32(args, 1), KIND_MARK_DS_MAP);
}

// The second argument is taken as a truth value and passed on as the sort direction.
BUILTIN_ROUTINE(F_DsListSort) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 2)) l->Sort(QVGB(args, 1));
}

BUILTIN_ROUTINE(F_DsListShuffle) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 1)) l->Shuffle();
}

BUILTIN_ROUTINE(F_DsListWrite) {
    CDS_List* l = LiveArg(DS_Lists, argc, args, 1);
    if (l == nullptr) return;
    char* text = nullptr;
    l->WriteToString(&text);
    ReturnText(result, text);
}

BUILTIN_ROUTINE(F_DsListRead) {
    CDS_List* l = LiveArg(DS_Lists, argc, args, 2);
    if (l == nullptr) return;
    const char* text = ReadText(args, 1);
    if (text != nullptr) l->ReadFromString(text, LegacyFlag(argc, args));
}

// Stores the value at pos, first growing the list with real zeros through
// pos so that no position past the old end shows what the spare storage
// held before (values released by a clear, for one). `old` receives what pos
// held. False when pos is negative or beyond what a list may hold.
bool ListStore(CDS_List* list, int32_t pos, const RValue* value, RValue* old) {
    // Refused before the growth loop, so a bad position leaves the list as it was.
    if (pos < 0 || pos >= DS_MAX_SLOTS) return false;
    RValue zero;
    RValue_InitReal(&zero, 0.0);
    // With 2 entries and pos 5, zeros are added at 2, 3, 4 and 5, and the value then replaces the
    // last of them.
    while (list->Size() <= pos) {
        const int32_t size = list->Size();
        list->Add(&zero);
        // An unchanged size means the list refused to grow; without this exit the loop would never
        // end. Zeros added before that stay.
        if (list->Size() == size) return false;
    }
    list->Set(pos, value, old);
    return true;
}

// A refused position is ignored here without an error, since the answer of ListStore is not used.
BUILTIN_ROUTINE(F_DsListSet) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 3)) ListStore(l, QVGI32(args, 1), &args[2], nullptr);
}

// The result is the value before the store, as a post-increment needs. For a position that had to
// be grown, this is the filler zero.
BUILTIN_ROUTINE(F_DsListSetPost) {
    if (CDS_List* l = LiveArg(DS_Lists, argc, args, 3)) ListStore(l, QVGI32(args, 1), &args[2], &result);
}

// The result is the new value, as a pre-increment needs, and it is given even when ListStore
// refused the position. The list id is rounded to nearest.
BUILTIN_ROUTINE(F_DsListSetPre) {
    if (!HasArgs(argc, 3)) return;
    CDS_List* l = Live(DS_Lists, RoundedId(args, 0));
    if (l == nullptr) return;
    ListStore(l, QVGI32(args, 1), &args[2], nullptr);
    DSValue_Copy(&result, &args[2]);
}

// ---- Maps ----

BUILTIN_ROUTINE(F_DsMapCreate) {
    // An argument is used only when there is exactly one; other counts build the map with its
    // default constructor.
    CDS_Map* map = argc == 1 ? new CDS_Map(QVGI32(args, 0)) : new CDS_Map();
    RValue_SetReal(&result, DS_Maps.Add(map));
}

// Shares the list rule: an id within the pool whose map is already gone is not an error.
BUILTIN_ROUTINE(F_DsMapDestroy) {
    if (HasArgs(argc, 1)) DestroyInPool(DS_Maps, QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_DsMapClear) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 1)) m->Clear();
}

// Keeps the ids and not just the pointers, because the source has to be looked up again after the
// target is cleared. This is why LivePair is not used.
BUILTIN_ROUTINE(F_DsMapCopy) {
    if (!HasArgs(argc, 2)) return;
    const int32_t targetId = QVGI32(args, 0);
    const int32_t sourceId = QVGI32(args, 1);
    CDS_Map* target = DS_Maps.Get(targetId);
    CDS_Map* source = DS_Maps.Get(sourceId);
    if (target == nullptr || source == nullptr) {
        ReportNoSuch();
        return;
    }
    // Copying a map onto itself must stop here, or the clear below would empty it.
    if (target == source) return;
    target->Clear();
    // Clearing may have destroyed the source, when the target owned it.
    source = DS_Maps.Get(sourceId);
    // If the source went away with the target's old entries, the target stays empty and no error
    // is raised.
    if (source != nullptr) target->Assign(source);
}

BUILTIN_ROUTINE(F_DsMapSize) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 1)) RValue_SetReal(&result, m->Size());
}

BUILTIN_ROUTINE(F_DsMapEmpty) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 1)) SetBool(result, m->Empty());
}

// The result starts at 0, so a bad id or missing arguments read as not added; otherwise it tells
// whether the map accepted the entry.
BUILTIN_ROUTINE(F_DsMapAdd) {
    RValue_SetReal(&result, 0.0);
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 3)) SetBool(result, m->Add(&args[1], &args[2]));
}

// Leaves the result alone, whereas add and replace report success.
BUILTIN_ROUTINE(F_DsMapSet) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 3)) m->Set(&args[1], &args[2], nullptr);
}

// The new value becomes the result before the map is looked up, so it is returned even if the id
// turns out to be dead.
BUILTIN_ROUTINE(F_DsMapSetPre) {
    if (!HasArgs(argc, 3)) return;
    DSValue_Copy(&result, &args[2]);
    if (CDS_Map* m = Live(DS_Maps, QVGI32(args, 0))) m->Set(&args[1], &args[2], nullptr);
}

// Returns the value the key held before. For a key that is not yet present, null is passed and the
// result stays as it came in.
BUILTIN_ROUTINE(F_DsMapSetPost) {
    CDS_Map* m = LiveArg(DS_Maps, argc, args, 3);
    if (m == nullptr) return;
    m->Set(&args[1], &args[2], m->Exists(&args[1]) ? &result : nullptr);
}

// The value of ds_map_add_list and its kin: a plain real naming a live list
// (or map); the copy stored carries the mark.
bool MarkedStructureValue(const RValue* value, uint32_t mark, RValue* marked) {
    // Compares the whole kind word, so a real that already carries a mark is refused, as are
    // strings and other kinds.
    if (value->kind != VALUE_REAL) return false;
    const double id = value->val;
    // Written as a negated condition so that NaN fails too. Testing before the conversion keeps
    // the number within the range of a pool id.
    if (!(id > -1.0 && id < 2147483648.0)) return false;
    const int64_t index = Num_RealToInt64(id);
    // The mark decides which pool is asked, so the id of a live list does not pass as a map.
    const bool live = mark == KIND_MARK_DS_MAP ? DS_Maps.Get(index) != nullptr : DS_Lists.Get(index) != nullptr;
    if (!live) return false;
    // The original real is stored, not the converted index: 3.7 is checked as structure 3 but kept
    // as 3.7.
    RValue_InitReal(marked, id);
    marked->kind |= mark;
    return true;
}

// Common body of the four add and replace builtins for lists and maps. The map and the value are
// both checked before anything is stored, so a failure leaves the map unchanged and the result 0.
void AddMarked(RValue& result, int argc, RValue* args, uint32_t mark, bool replace) {
    RValue_SetReal(&result, 0.0);
    CDS_Map* m = LiveArg(DS_Maps, argc, args, 3);
    if (m == nullptr) return;
    RValue marked;
    if (!MarkedStructureValue(&args[2], mark, &marked)) {
        // The message names the kind that was expected, which follows from the mark.
        Builtin_ReportError(mark == KIND_MARK_DS_MAP ? kInvalidMapValue : kInvalidListValue);
        return;
    }
    SetBool(result, replace ? m->Replace(&args[1], &marked) : m->Add(&args[1], &marked));
}

// Stores the value with the list mark, so the map knows that this number stands for a list.
BUILTIN_ROUTINE(F_DsMapAddList) {
    AddMarked(result, argc, args, KIND_MARK_DS_LIST, false);
}

BUILTIN_ROUTINE(F_DsMapAddMap) {
    AddMarked(result, argc, args, KIND_MARK_DS_MAP, false);
}

// Takes any value as it is and does not test for a structure; the two marked variants below do.
BUILTIN_ROUTINE(F_DsMapReplace) {
    RValue_SetReal(&result, 0.0);
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 3)) SetBool(result, m->Replace(&args[1], &args[2]));
}

// Same checks as the add variant, and differs only in calling Replace.
BUILTIN_ROUTINE(F_DsMapReplaceList) {
    AddMarked(result, argc, args, KIND_MARK_DS_LIST, true);
}

BUILTIN_ROUTINE(F_DsMapReplaceMap) {
    AddMarked(result, argc, args, KIND_MARK_DS_MAP, true);
}

// Gives no result, so a script cannot tell from it whether the key was there.
BUILTIN_ROUTINE(F_DsMapDelete) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 2)) m->Delete(&args[1]);
}

// No default is set here, so after an error the result is what came in.
BUILTIN_ROUTINE(F_DsMapExists) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 2)) SetBool(result, m->Exists(&args[1]));
}

// Rounds the map id to nearest. A missing key gives undefined, and a stored list or map id comes
// back as an ordinary number.
BUILTIN_ROUTINE(F_DsMapFindValue) {
    if (!HasArgs(argc, 2)) return;
    CDS_Map* m = Live(DS_Maps, RoundedId(args, 0));
    if (m == nullptr) return;
    const CDS_MapEntry* entry = m->FindValue(&args[1]);
    ReturnUnmarked(result, entry != nullptr ? &entry->value : nullptr);
}

// This and the three lookups below return keys, not values. Where the map has no such key, the
// null pointer becomes undefined.
BUILTIN_ROUTINE(F_DsMapFindPrevious) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 2)) ReturnUnmarked(result, m->FindPrevious(&args[1]));
}

BUILTIN_ROUTINE(F_DsMapFindNext) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 2)) ReturnUnmarked(result, m->FindNext(&args[1]));
}

// Needs just the id; on an empty map a null from FindFirst gives undefined, which ends a script's
// walk through the keys.
BUILTIN_ROUTINE(F_DsMapFindFirst) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 1)) ReturnUnmarked(result, m->FindFirst());
}

BUILTIN_ROUTINE(F_DsMapFindLast) {
    if (CDS_Map* m = LiveArg(DS_Maps, argc, args, 1)) ReturnUnmarked(result, m->FindLast());
}

BUILTIN_ROUTINE(F_DsMapWrite) {
    CDS_Map* m = LiveArg(DS_Maps, argc, args, 1);
    if (m == nullptr) return;
    char* text = nullptr;
    m->WriteToString(&text);
    ReturnText(result, text);
}

// The map id is rounded to nearest here, while F_DsMapWrite converts it through QVGI32.
BUILTIN_ROUTINE(F_DsMapRead) {
    if (!HasArgs(argc, 2)) return;
    CDS_Map* m = Live(DS_Maps, RoundedId(args, 0));
    if (m == nullptr) return;
    const char* text = ReadText(args, 1);
    // The read replaces every entry; structures named by marked values
    // survive, as the map text cannot carry the marks back.
    if (text != nullptr) m->ReadFromString(text);
}

// The result is 0 whether or not something was saved, so success has to be learned in another way.
BUILTIN_ROUTINE(F_DsMapSecureSave) {
    if (HasArgs(argc, 2)) {
        const int32_t id = QVGI32(args, 0);
        const char* name = QVGS(args, 1);
        if (name != nullptr) DS_MapSecureSave(id, name);
    }
    RValue_SetReal(&result, 0.0);
}

// Starts at -1, so a missing argument or name gives a number that is no pool id; otherwise the
// loader's answer is the result.
BUILTIN_ROUTINE(F_DsMapSecureLoad) {
    RValue_SetReal(&result, -1.0);
    if (!HasArgs(argc, 1)) return;
    const char* name = QVGS(args, 0);
    if (name != nullptr) RValue_SetReal(&result, DS_MapSecureLoad(name));
}

// ---- Priority queues ----

BUILTIN_ROUTINE(F_DsPriorityCreate) {
    RValue_SetReal(&result, DS_Priorities.Add(new CDS_Priority()));
}

// An id without a live queue is an error, as for stacks and queues.
BUILTIN_ROUTINE(F_DsPriorityDestroy) {
    if (HasArgs(argc, 1) && !DS_Priorities.Destroy(QVGI32(args, 0))) ReportNoSuch();
}

BUILTIN_ROUTINE(F_DsPriorityClear) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) p->Clear();
}

BUILTIN_ROUTINE(F_DsPriorityCopy) {
    CDS_Priority* target = nullptr;
    CDS_Priority* source = nullptr;
    if (LivePair(DS_Priorities, argc, args, false, &target, &source)) target->Assign(source);
}

BUILTIN_ROUTINE(F_DsPrioritySize) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) RValue_SetReal(&result, p->Size());
}

BUILTIN_ROUTINE(F_DsPriorityEmpty) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) SetBool(result, p->Empty());
}

// The value comes first and its priority second, and the change builtin below uses the same order.
BUILTIN_ROUTINE(F_DsPriorityAdd) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 3)) p->Add(&args[1], &args[2]);
}

BUILTIN_ROUTINE(F_DsPriorityChangePriority) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 3)) p->ChangePriority(&args[1], &args[2]);
}

// Looks up by value and returns the stored priority, or undefined if the lookup gives null.
BUILTIN_ROUTINE(F_DsPriorityFindPriority) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 2)) ReturnStored(result, p->FindPriority(&args[1]));
}

BUILTIN_ROUTINE(F_DsPriorityDeleteValue) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 2)) p->DeleteValue(&args[1]);
}

// The removed value is written straight into the result by the queue, since its entry does not
// outlast the call. The find variants copy from an entry that stays.
BUILTIN_ROUTINE(F_DsPriorityDeleteMin) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) p->DeleteMin(&result);
}

BUILTIN_ROUTINE(F_DsPriorityFindMin) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) ReturnStored(result, p->FindMin());
}

// Mirrors the minimum version at the other end of the priorities.
BUILTIN_ROUTINE(F_DsPriorityDeleteMax) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) p->DeleteMax(&result);
}

BUILTIN_ROUTINE(F_DsPriorityFindMax) {
    if (CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 1)) ReturnStored(result, p->FindMax());
}

// The id is rounded to nearest here, in contrast to the read builtin.
BUILTIN_ROUTINE(F_DsPriorityWrite) {
    if (!HasArgs(argc, 1)) return;
    CDS_Priority* p = Live(DS_Priorities, RoundedId(args, 0));
    if (p == nullptr) return;
    char* text = nullptr;
    p->WriteToString(&text);
    ReturnText(result, text);
}

BUILTIN_ROUTINE(F_DsPriorityRead) {
    CDS_Priority* p = LiveArg(DS_Priorities, argc, args, 2);
    if (p == nullptr) return;
    const char* text = ReadText(args, 1);
    // Here the third argument is read as a truth value, not tested for being above zero as
    // LegacyFlag does, and again only with exactly three arguments.
    if (text != nullptr) p->ReadFromString(text, argc == 3 && QVGB(args, 2));
}

// ---- Grids ----

void ReportCellOutside(int32_t id, const CDS_Grid* grid, int32_t x, int32_t y) {
    OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, grid->Width(),
                          grid->Height());
}

// The grid and cell of a single-cell builtin (id, x, y, ...): null after the
// id error or the out-of-bounds line.
RValue* CheckedCell(int argc, RValue* args, int needed, int32_t* id, CDS_Grid** grid) {
    // The id and grid outputs are set once the count is accepted; callers should rely on them only
    // when a cell is returned.
    if (!HasArgs(argc, needed)) return nullptr;
    *id = QVGI32(args, 0);
    *grid = Live(DS_Grids, *id);
    // Live has already reported this, and the coordinates are not read for a dead grid.
    if (*grid == nullptr) return nullptr;
    const int32_t x = QVGI32(args, 1);
    const int32_t y = QVGI32(args, 2);
    if (!(*grid)->Contains(x, y)) {
        ReportCellOutside(*id, *grid, x, y);
        return nullptr;
    }
    // Points into the grid's storage, so it must be used before anything resizes or destroys the
    // grid.
    return (*grid)->Cell(x, y);
}

BUILTIN_ROUTINE(F_DsGridCreate) {
    if (!HasArgs(argc, 2)) return;
    const int32_t w = QVGI32(args, 0);
    const int32_t h = QVGI32(args, 1);
    // Both dimensions must be at least 1; the result -1 tells the script that no grid was made.
    if (w < 1 || h < 1) {
        Builtin_ReportError(kGridCreateError);
        RValue_SetReal(&result, -1.0);
        return;
    }
    RValue_SetReal(&result, DS_Grids.Add(new CDS_Grid(w, h)));
}

BUILTIN_ROUTINE(F_DsGridDestroy) {
    if (HasArgs(argc, 1) && !DS_Grids.Destroy(QVGI32(args, 0))) ReportNoSuch();
}

BUILTIN_ROUTINE(F_DsGridCopy) {
    CDS_Grid* target = nullptr;
    CDS_Grid* source = nullptr;
    if (LivePair(DS_Grids, argc, args, false, &target, &source)) target->Assign(source);
}

// Bad dimensions leave the grid as it is. The error goes through the script host here, where the
// create builtin uses the builtin error report.
BUILTIN_ROUTINE(F_DsGridResize) {
    CDS_Grid* g = LiveArg(DS_Grids, argc, args, 3);
    if (g == nullptr) return;
    const int32_t w = QVGI32(args, 1);
    const int32_t h = QVGI32(args, 2);
    if (w <= 0 || h <= 0) {
        ScriptHost()->Runner_ReportError(kGridResizeError, true);
        return;
    }
    g->Resize(w, h);
}

// The default of 0 means a dead id reads as a grid without columns, after the error has been
// reported.
BUILTIN_ROUTINE(F_DsGridWidth) {
    RValue_SetReal(&result, 0.0);
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 1)) RValue_SetReal(&result, g->Width());
}

BUILTIN_ROUTINE(F_DsGridHeight) {
    RValue_SetReal(&result, 0.0);
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 1)) RValue_SetReal(&result, g->Height());
}

// The second argument is the value written to the cells, so this fills the grid and does not
// shrink it.
BUILTIN_ROUTINE(F_DsGridClear) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 2)) g->Clear(&args[1]);
}

// The variant with reports: a dead id raises the error and a cell outside prints a line, and in
// both cases nothing is written.
BUILTIN_ROUTINE(F_DsGridSetChecked) {
    int32_t id = 0;
    CDS_Grid* grid = nullptr;
    if (RValue* cell = CheckedCell(argc, args, 4, &id, &grid)) DSValue_Copy(cell, &args[3]);
}

// Leaves out the reports but not the tests: too few arguments, a dead grid or a cell outside are
// passed over in silence, and no memory beyond the grid is written.
BUILTIN_ROUTINE(F_DsGridSetUnchecked) {
    if (argc < 4) return;
    CDS_Grid* g = DS_Grids.Get(QVGI32(args, 0));
    if (g == nullptr) return;
    const int32_t x = QVGI32(args, 1);
    const int32_t y = QVGI32(args, 2);
    if (g->Contains(x, y)) g->SetCell(x, y, &args[3]);
}

// The result is the new value, copied from the argument. On a failed check both the grid and the
// result stay as they were.
BUILTIN_ROUTINE(F_DsGridSetPre) {
    int32_t id = 0;
    CDS_Grid* grid = nullptr;
    if (RValue* cell = CheckedCell(argc, args, 4, &id, &grid)) {
        DSValue_Copy(cell, &args[3]);
        DSValue_Copy(&result, &args[3]);
    }
}

BUILTIN_ROUTINE(F_DsGridSetPost) {
    int32_t id = 0;
    CDS_Grid* grid = nullptr;
    if (RValue* cell = CheckedCell(argc, args, 4, &id, &grid)) {
        // The old value has to be saved before the cell is overwritten, since the result is to be
        // what the cell held before.
        DSValue_Copy(&result, cell);
        DSValue_Copy(cell, &args[3]);
    }
}

// Looks the grid up by hand, not through LiveArg, because CellOp also takes the id. The bounds are
// left to CellOp.
void GridCellOp(int argc, RValue* args, int32_t op) {
    if (!HasArgs(argc, 4)) return;
    const int32_t id = QVGI32(args, 0);
    if (CDS_Grid* g = Live(DS_Grids, id)) g->CellOp(id, op, QVGI32(args, 1), QVGI32(args, 2), &args[3]);
}

BUILTIN_ROUTINE(F_DsGridAdd) {
    GridCellOp(argc, args, DS_GRID_ADD);
}

BUILTIN_ROUTINE(F_DsGridMultiply) {
    GridCellOp(argc, args, DS_GRID_MULTIPLY);
}

// Arguments 1 to 4 give the region and argument 5 the operand. The corners are passed on as given,
// without ordering or clipping here.
void GridRegionOp(int argc, RValue* args, int32_t op) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 6)) {
        g->RegionOp(op, QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4), &args[5]);
    }
}

BUILTIN_ROUTINE(F_DsGridSetRegion) {
    GridRegionOp(argc, args, DS_GRID_SET);
}

BUILTIN_ROUTINE(F_DsGridAddRegion) {
    GridRegionOp(argc, args, DS_GRID_ADD);
}

BUILTIN_ROUTINE(F_DsGridMultiplyRegion) {
    GridRegionOp(argc, args, DS_GRID_MULTIPLY);
}

// Position and radius stay reals, so a disk can lie between cell centres; the region version uses
// whole numbers.
void GridDiskOp(int argc, RValue* args, int32_t op) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 5)) {
        g->DiskOp(op, QVGR(args, 1), QVGR(args, 2), QVGR(args, 3), &args[4]);
    }
}

BUILTIN_ROUTINE(F_DsGridSetDisk) {
    GridDiskOp(argc, args, DS_GRID_SET);
}

BUILTIN_ROUTINE(F_DsGridAddDisk) {
    GridDiskOp(argc, args, DS_GRID_ADD);
}

BUILTIN_ROUTINE(F_DsGridMultiplyDisk) {
    GridDiskOp(argc, args, DS_GRID_MULTIPLY);
}

void GridFromGridOp(int argc, RValue* args, int32_t op) {
    CDS_Grid* target = nullptr;
    CDS_Grid* source = nullptr;
    // The full count is tested first, because LivePair asks for just two arguments and the call
    // below reads eight. The short circuit keeps a failure to one report.
    if (!HasArgs(argc, 8) || !LivePair(DS_Grids, argc, args, false, &target, &source)) return;
    target->GridRegionOp(op, source, QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4), QVGI32(args, 5),
                         QVGI32(args, 6), QVGI32(args, 7));
}

BUILTIN_ROUTINE(F_DsGridSetGridRegion) {
    GridFromGridOp(argc, args, DS_GRID_SET);
}

BUILTIN_ROUTINE(F_DsGridAddGridRegion) {
    GridFromGridOp(argc, args, DS_GRID_ADD);
}

BUILTIN_ROUTINE(F_DsGridMultiplyGridRegion) {
    GridFromGridOp(argc, args, DS_GRID_MULTIPLY);
}

// A cell outside prints the line and gives undefined; a missing argument or dead grid returns
// earlier and leaves the result alone.
BUILTIN_ROUTINE(F_DsGridGetChecked) {
    if (!HasArgs(argc, 3)) return;
    const int32_t id = QVGI32(args, 0);
    CDS_Grid* g = Live(DS_Grids, id);
    if (g == nullptr) return;
    const int32_t x = QVGI32(args, 1);
    const int32_t y = QVGI32(args, 2);
    if (!g->Contains(x, y)) {
        ReportCellOutside(id, g, x, y);
        RValue_Release(&result);
        return;
    }
    DSValue_Copy(&result, g->Cell(x, y));
}

// Silent version of the above: a dead grid and a cell outside both give undefined. Its bounds test
// remains, so a bad position does not reach Cell.
BUILTIN_ROUTINE(F_DsGridGetUnchecked) {
    if (argc < 3) return;
    CDS_Grid* g = DS_Grids.Get(QVGI32(args, 0));
    // The coordinates are converted only for a live grid, so a dead id causes no conversion of the
    // other arguments.
    const int32_t x = g != nullptr ? QVGI32(args, 1) : 0;
    const int32_t y = g != nullptr ? QVGI32(args, 2) : 0;
    if (g != nullptr && g->Contains(x, y)) {
        DSValue_Copy(&result, g->Cell(x, y));
    } else {
        RValue_Release(&result);
    }
}

using GridRegionQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using GridDiskQuery = void (CDS_Grid::*)(RValue*, double, double, double);
using GridRegionFind = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using GridDiskFind = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*);

// Takes the grid method as a member pointer, so sum, maximum, minimum and mean share one check and
// one argument order. The method writes the result itself.
void RegionQuery(RValue& result, int argc, RValue* args, GridRegionQuery query) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 5)) {
        (g->*query)(&result, QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4));
    }
}

// Needs one argument fewer than the region form, since centre and radius are three numbers where
// two corners are four.
void DiskQuery(RValue& result, int argc, RValue* args, GridDiskQuery query) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 4))
        (g->*query)(&result, QVGR(args, 1), QVGR(args, 2), QVGR(args, 3));
}

// The value searched for is the last argument and is passed by address, so its kind reaches the
// comparison unconverted.
void RegionFind(RValue& result, int argc, RValue* args, GridRegionFind find) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 6)) {
        (g->*find)(&result, QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4), &args[5]);
    }
}

// Disk form of the search; the value moves up to argument 4 because the disk takes three numbers.
void DiskFind(RValue& result, int argc, RValue* args, GridDiskFind find) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 5)) {
        (g->*find)(&result, QVGR(args, 1), QVGR(args, 2), QVGR(args, 3), &args[4]);
    }
}

BUILTIN_ROUTINE(F_DsGridGetSum) {
    RegionQuery(result, argc, args, &CDS_Grid::GetSum);
}

BUILTIN_ROUTINE(F_DsGridGetMax) {
    RegionQuery(result, argc, args, &CDS_Grid::GetMax);
}

BUILTIN_ROUTINE(F_DsGridGetMin) {
    RegionQuery(result, argc, args, &CDS_Grid::GetMin);
}

// Passes through the same path as the sum; how an empty region is answered is up to the grid's
// method.
BUILTIN_ROUTINE(F_DsGridGetMean) {
    RegionQuery(result, argc, args, &CDS_Grid::GetMean);
}

BUILTIN_ROUTINE(F_DsGridGetDiskSum) {
    DiskQuery(result, argc, args, &CDS_Grid::GetDiskSum);
}

BUILTIN_ROUTINE(F_DsGridGetDiskMax) {
    DiskQuery(result, argc, args, &CDS_Grid::GetDiskMax);
}

BUILTIN_ROUTINE(F_DsGridGetDiskMin) {
    DiskQuery(result, argc, args, &CDS_Grid::GetDiskMin);
}

BUILTIN_ROUTINE(F_DsGridGetDiskMean) {
    DiskQuery(result, argc, args, &CDS_Grid::GetDiskMean);
}

// The three searches take identical arguments, so a script can test for the value and then ask for
// its x and y with the same call.
BUILTIN_ROUTINE(F_DsGridValueExists) {
    RegionFind(result, argc, args, &CDS_Grid::ValueExists);
}

BUILTIN_ROUTINE(F_DsGridValueX) {
    RegionFind(result, argc, args, &CDS_Grid::ValueX);
}

BUILTIN_ROUTINE(F_DsGridValueY) {
    RegionFind(result, argc, args, &CDS_Grid::ValueY);
}

BUILTIN_ROUTINE(F_DsGridValueDiskExists) {
    DiskFind(result, argc, args, &CDS_Grid::ValueDiskExists);
}

BUILTIN_ROUTINE(F_DsGridValueDiskX) {
    DiskFind(result, argc, args, &CDS_Grid::ValueDiskX);
}

BUILTIN_ROUTINE(F_DsGridValueDiskY) {
    DiskFind(result, argc, args, &CDS_Grid::ValueDiskY);
}

BUILTIN_ROUTINE(F_DsGridShuffle) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 1)) g->Shuffle();
}

BUILTIN_ROUTINE(F_DsGridWrite) {
    CDS_Grid* g = LiveArg(DS_Grids, argc, args, 1);
    if (g == nullptr) return;
    char* text = nullptr;
    g->WriteToString(&text);
    ReturnText(result, text);
}

// Follows the stack and queue readers, with the optional third argument read through LegacyFlag.
BUILTIN_ROUTINE(F_DsGridRead) {
    CDS_Grid* g = LiveArg(DS_Grids, argc, args, 2);
    if (g == nullptr) return;
    const char* text = ReadText(args, 1);
    if (text != nullptr) g->ReadFromString(text, LegacyFlag(argc, args));
}

// The truth value is turned into the sign the grid expects, 1 for true and -1 for false; the whole
// number before it is passed on as the column.
BUILTIN_ROUTINE(F_DsGridSort) {
    if (CDS_Grid* g = LiveArg(DS_Grids, argc, args, 3)) g->Sort(QVGI32(args, 1), QVGB(args, 2) ? 1 : -1);
}

// The registration order fixes every builtin's index.
constexpr BuiltinTableEntry kFunctions[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},

    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},

    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},

    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},

    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},

    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},

    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSetChecked, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGetChecked, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
};

// Stops the build when an entry is added or dropped without a deliberate change of the count.
// Swapped entries are not caught, although their order matters as well.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 128, "the ds family registers 128 names");

}  // namespace

// Registers the table as it stands, which puts the checked grid set and get in place first.
void DS_RegisterFunctions() {
    Builtin_RegisterTable(kFunctions);
}

// True selects the routines that report bad ids and cells, false the silent ones. The swap is by
// name and touches just these two, so the pre and post forms of the grid set keep reporting in
// both modes.
void DS_SetReleaseMode(bool checksWanted) {
    Builtin_SetRoutine("ds_grid_set", checksWanted ? F_DsGridSetChecked : F_DsGridSetUnchecked);
    Builtin_SetRoutine("ds_grid_get", checksWanted ? F_DsGridGetChecked : F_DsGridGetUnchecked);
}
