/*
 * Resolves script variable ids to storage and names to ids. Ids below VARIABLE_BUILTIN_LIMIT go to
 * the getter and setter routines in a table of builtins. Ids from VARIABLE_USER_BASE up select a
 * slot of an object or, where it has none, an entry of its named list. Reads and writes by
 * instance, target, global object or scope chain find their object first and then apply that
 * split. Names live in one table for the older format, and in global, instance and per-code local
 * tables for the newer one. All these tables are file-wide state, so names must be loaded before
 * lookups, and the global object set before global access.
 */
#include "script/variable.h"

#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/image_read.h"
#include "script/object/js_internal.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/value_text.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

// Raised when a read through a target finds no instance, so that a caller can tell that failure
// from a variable that could not be read. Variable_GetOnTarget lowers it before it starts, and the
// named lists lower it through ClearInstanceNotFound.
bool Variable_InstanceNotFound = false;

namespace {

// The attributes a cell gets from WriteKeepingFlags when it held no value before the write.
constexpr uint32_t kFlagsAllAttributes = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
// Name tables sized from a data image never exceed this many entries.
constexpr int kMaxNameTable = 1 << 20;

// The position in this array is the variable's id, so the order of registration decides the ids.
// Entries from g_builtinCount on are not in use.
BuiltinVariable g_builtins[VARIABLE_BUILTIN_CAPACITY];
int g_builtinCount = 0;

// One byte for each global variable, indexed by id minus VARIABLE_USER_BASE. The pointer and the
// count must change together, as Variable_GlobalFlag checks only the count.
uint8_t* g_globalFlags = nullptr;
int g_globalFlagCount = 0;

// Chooses the name tables: the older format keeps all user names in g_oldNames, while the newer
// one numbers globals and instance variables separately, so one id can mean a different name in
// each scope.
bool g_newFormat = false;
char** g_oldNames = nullptr;
int g_oldNameCount = 0;
char** g_globalNames = nullptr;
int g_globalNameCount = 0;
char** g_instanceNames = nullptr;
int g_instanceNameCount = 0;

// The local variable names of one code entry. The position in names is the local's number, and an
// entry may be null when reading the table stopped early.
struct LocalNames {
    char* codeName;
    int count;
    char** names;
};
LocalNames* g_locals = nullptr;
int g_localsCount = 0;

// Kept alive by GlobalRoots, which the collector calls as long as this is not null.
QVObjectBase* g_global = nullptr;
VariableRuntimeHooks g_runtime;

// Overwrites without freeing, so it is only for a value that owns nothing or whose content has
// just been released.
void SetUndefined(RValue* value) {
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

void Release(RValue* value) {
    RValue_Free(value);
    SetUndefined(value);
}

// The slot of user variable id in the object's slot vector, null when the
// object has none there.
RValue* SlotOf(QVObjectBase* object, int32_t id) {
    // The slot number is the id less VARIABLE_USER_BASE, so VARIABLE_USER_BASE + 5 is slot 5. The
    // subtraction is done in 64 bits because a very negative id would overflow 32 bits and could
    // wrap to a positive slot.
    if (object == nullptr || object->m_slots == nullptr) return nullptr;
    int64_t slot = static_cast<int64_t>(id) - VARIABLE_USER_BASE;
    if (slot < 0 || slot >= object->m_slotCount) return nullptr;
    return &object->m_slots[slot];
}

bool IsUserId(int32_t id) {
    return id >= VARIABLE_USER_BASE;
}

// An unset cell holds no variable at all, while one holding undefined counts as set. Scope chain
// lookups pass over the first and stop at the second.
bool IsSet(const RValue& value) {
    return value.Kind() != VALUE_UNSET;
}

void GlobalRoots(GCMarker* marker, void* /*context*/) {
    if (g_global != nullptr) marker->MarkObject(g_global);
}

// The first live instance of the current room's active list.
CInstance* FirstLiveInRoom() {
    IScriptHost* host = ScriptHost();
    for (CInstance* i = host->Room_FirstInstance(); i != nullptr; i = host->Room_NextInstance(i)) {
        if (host->Instance_IsLive(i)) return i;
    }
    return nullptr;
}

// Visitor for FirstLiveOfObject. It returns true to go on past an instance that is not live, and
// false once it has stored one through context.
bool KeepFirstLive(CInstance* instance, void* context) {
    if (!ScriptHost()->Instance_IsLive(instance)) return true;
    *static_cast<CInstance**>(context) = instance;
    return false;
}

// Searches the object's own list first, then the instances waiting for an object change, then
// those waiting for activation. A later list is visited only when the earlier ones gave no live
// instance, so the order sets which instance a read sees.
CInstance* FirstLiveOfObject(int32_t objectIndex) {
    CInstance* found = nullptr;
    static const InstanceListKind kLists[] = {InstanceListKind::Object, InstanceListKind::PendingObjectChange,
                                              InstanceListKind::PendingActivation};
    for (InstanceListKind list : kLists) {
        ScriptHost()->Object_VisitInstances(objectIndex, list, KeepFirstLive, &found);
        if (found != nullptr) break;
    }
    return found;
}

// One write to every live instance a target names.
struct TargetWrite {
    int32_t id;
    int arrayIndex;
    RValue* value;
    bool bySlot;
    bool written;
    bool result;
};

void WriteOne(CInstance* instance, TargetWrite* write) {
    write->written = true;
    if (write->bySlot) {
        QVObjectBase* object = Instance_Object(instance);
        // The id is compared with the slot count directly, without taking off VARIABLE_USER_BASE.
        // A slot outside the object's vector is passed over, and the result is still true.
        if (object->m_slots != nullptr && write->id >= 0 && write->id < object->m_slotCount) {
            RValue_WriteIndexed(&object->m_slots[write->id], write->value, write->arrayIndex);
        }
        write->result = true;
    } else {
        write->result = Variable_SetById(instance, write->id, write->arrayIndex, write->value);
    }
}

bool WriteIfLive(CInstance* instance, void* context) {
    if (ScriptHost()->Instance_IsLive(instance)) WriteOne(instance, static_cast<TargetWrite*>(context));
    // Returns true whether or not it wrote, because a write goes to every live instance and must
    // not end the visit at the first.
    return true;
}

// The walk shared by Variable_SetOnObject and Variable_SetSlotOnObject;
// false for a target that names no instances at all.
bool WriteTarget(int32_t target, TargetWrite* write) {
    IScriptHost* host = ScriptHost();
    if (target == SCOPE_ALL) {
        for (CInstance* i = host->Room_FirstInstance(); i != nullptr; i = host->Room_NextInstance(i)) {
            WriteIfLive(i, write);
        }
    } else if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = host->Instance_Find(target);
        if (instance != nullptr && !host->Instance_IsMarked(instance)) WriteOne(instance, write);
    } else if (target >= 0) {
        // An instance that is changing its object is in a list of its own, so both lists are
        // walked. The pending activation list, which FirstLiveOfObject also reads, is not visited
        // here.
        host->Object_VisitInstances(target, InstanceListKind::Object, WriteIfLive, write);
        host->Object_VisitInstances(target, InstanceListKind::PendingObjectChange, WriteIfLive, write);
    } else {
        return false;
    }
    return true;
}

// The code entry's local names, null when the locals table has none for it.
const LocalNames* LocalsOf(const char* codeName) {
    if (codeName == nullptr) return nullptr;
    for (int i = 0; i < g_localsCount; ++i)
        if (strcmp(g_locals[i].codeName, codeName) == 0) return &g_locals[i];
    return nullptr;
}

// Gives null both for an unknown code entry and for a number outside its locals. Variable_GetName
// turns either into its placeholder text.
const char* FindLocalName(const char* codeName, int32_t n) {
    if (codeName == nullptr) return nullptr;
    for (int i = 0; i < g_localsCount; ++i) {
        if (strcmp(g_locals[i].codeName, codeName) == 0) {
            return (n >= 0 && n < g_locals[i].count) ? g_locals[i].names[n] : nullptr;
        }
    }
    return nullptr;
}

// Every change to a name table raises the generation, so that the lookup
// indexes below are rebuilt before their next use.
uint64_t g_namesGeneration = 1;

// Takes the addresses of the table and its count so that both are reset along with the memory.
// Raising the generation matters here because the indexes hold pointers to the freed strings.
void FreeNameTable(char*** table, int* count) {
    for (int i = 0; i < *count; ++i)
        MemoryManager_Free((*table)[i]);
    MemoryManager_Free(*table);
    *table = nullptr;
    *count = 0;
    ++g_namesGeneration;
}

// A hash index of one name table: property names are looked up by name on
// every access of the object runtime, and games have hundreds of variables.
// Open addressing on the named lists' hash of the name (so that a caller
// holding that hash already need not work it out again); the first entry
// of a name wins, as a search from the front would find it.
struct NameIndexEntry {
    const char* name;  // null for a free entry
    int32_t position;
    uint32_t hash;
};
// Starts at generation 0 while g_namesGeneration starts at 1, so the first lookup builds it. The
// entries borrow their names from the table and are only good while the two generations match.
struct NameIndex {
    uint64_t generation = 0;
    std::vector<NameIndexEntry> entries;
    uint32_t mask = 0;
};
NameIndex g_oldIndex;
NameIndex g_globalIndex;
NameIndex g_instanceIndex;

void RebuildIndex(char* const* table, int count, NameIndex& index) {
    // The capacity is a power of two, at least twice the number of names, so a mask can replace a
    // division. Ten names need 20 places, so 16 doubles to 32 and the mask is 31. At least half
    // the entries stay free, which is what ends the probing loops on a name that is not there.
    uint32_t capacity = 16;
    while (capacity < static_cast<uint32_t>(count) * 2)
        capacity *= 2;
    index.entries.assign(capacity, NameIndexEntry{nullptr, 0, 0});
    index.mask = capacity - 1;
    for (int i = 0; i < count; ++i) {
        // A table of the newer format can have positions that no name was defined for. They get no
        // entry, but the names after them keep their own positions.
        if (table[i] == nullptr) continue;
        const uint32_t hash = CVariableList_NameHash(table[i]);
        uint32_t at = hash & index.mask;
        bool present = false;
        // Probing stops at a free entry or at the same name. In the second case nothing is stored,
        // which keeps the lower position for a name that occurs twice.
        for (; index.entries[at].name != nullptr; at = (at + 1) & index.mask) {
            if (index.entries[at].hash == hash && strcmp(index.entries[at].name, table[i]) == 0) {
                present = true;
                break;
            }
        }
        if (!present) index.entries[at] = NameIndexEntry{table[i], i, hash};
    }
    index.generation = g_namesGeneration;
}

void FreeIndex(NameIndex& index) {
    // Assigning a new index gives back its memory and sets the generation to 0, so the next lookup
    // rebuilds it.
    index = NameIndex();
}

// The hash must be CVariableList_NameHash of the same name, or the probe starts at the wrong place
// and misses. The rebuild is done here, on demand, so adding many names in a row costs one rebuild
// at the next lookup rather than one for each name.
int FindInTable(char* const* table, int count, const char* name, uint32_t hash, NameIndex& index) {
    if (name == nullptr) return -1;
    if (index.generation != g_namesGeneration) RebuildIndex(table, count, index);
    for (uint32_t at = hash & index.mask; index.entries[at].name != nullptr; at = (at + 1) & index.mask) {
        const NameIndexEntry& entry = index.entries[at];
        // The hashes are compared first so that strcmp runs almost only on a real match.
        if (entry.hash == hash && strcmp(entry.name, name) == 0) return entry.position;
    }
    return -1;
}

int FindInTable(char* const* table, int count, const char* name, NameIndex& index) {
    if (name == nullptr) return -1;
    return FindInTable(table, count, name, CVariableList_NameHash(name), index);
}

// Object runtime: a builtin function, read as a global of its name, is a
// function object calling the builtin's routine.
bool BuiltinFunctionObject(int32_t id, RValue* out) {
    // A user id has no link to a function, so the way goes through the name: id to global name,
    // name to builtin function, function to routine. An id without a name gives the placeholder
    // text, which is then looked up like a name.
    const char* name = Variable_GetName(nullptr, SCOPE_GLOBAL, id);
    int32_t function = -1;
    if (!Builtin_Find(name, &function)) return false;
    BuiltinFunction* entry = Builtin_Entry(function);
    if (entry == nullptr) return false;
    QVObjectBase* object = QVObjectBase_New(0);
    void* routine = nullptr;
    static_assert(sizeof(routine) == sizeof(entry->routine), "routines fit a pointer value");
    // A function pointer cannot portably be cast to void*, so its bytes are copied. The assertion
    // above guards the equal size this needs.
    memcpy(&routine, &entry->routine, sizeof(routine));
    JS_SetInternalPointer(object, JSI_CALL_CPP, routine);
    RValue_Free(out);
    out->v64 = 0;
    out->pObj = object;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
    return true;
}

// The cell that holds a set value of the variable in one object of the scope
// chain, null when the object does not hold it.
RValue* ScopedCell(QVObjectBase* object, int32_t id, CVariableListNode** node) {
    *node = nullptr;
    // An object with a slot vector is looked up there only, and its named list is not asked even
    // when the slot is missing or unset. On return, node is non-null only if the named list had an
    // entry, which is how callers tell the two kinds of storage apart.
    if (object->m_slots != nullptr) {
        RValue* slot = SlotOf(object, id);
        return (slot != nullptr && IsSet(*slot)) ? slot : nullptr;
    }
    if (object->m_pVariables == nullptr) return nullptr;
    *node = object->m_pVariables->Find(Variable_GetName(nullptr, -11, id));
    return (*node != nullptr && IsSet((*node)->m_value)) ? &(*node)->m_value : nullptr;
}

// The property attributes stay; whether the cell owns its array is the
// write's to decide (a write through it may have made or claimed one).
void WriteKeepingFlags(RValue* cell, RValue* value, int arrayIndex) {
    // The flags are read before the write because RValue_WriteIndexed may change them. A variable
    // that was not configurable stays so after a new value, while an unset cell starts with all
    // three attributes.
    uint32_t flags = IsSet(*cell) ? cell->flags : kFlagsAllAttributes;
    RValue_WriteIndexed(cell, value, arrayIndex);
    cell->flags = (flags & ~RVFLAG_ARRAY_OWNER) | (cell->flags & RVFLAG_ARRAY_OWNER);
}

// The pointer is tested too, since the getter and setter hooks are handed this object as the
// accessor pair.
bool IsAccessor(const RValue& value) {
    return value.Kind() == VALUE_ACCESSOR && value.pObj != nullptr;
}

}  // namespace

void Variable_SetRuntimeHooks(const VariableRuntimeHooks& hooks) {
    g_runtime = hooks;
}

const VariableRuntimeHooks& Variable_RuntimeHooks() {
    return g_runtime;
}

bool Variable_ObjectRuntime() {
    return g_runtime.objectRuntime != nullptr && g_runtime.objectRuntime();
}

void Variable_SetGlobalObject(QVObjectBase* global) {
    // The root enumerator is added only on the change from null to an object and removed only on
    // the change back. Replacing one global object by another leaves the single registration in
    // place, since GlobalRoots reads g_global at the time of the call.
    if (g_global == nullptr && global != nullptr) GC_AddRootEnumerator(GlobalRoots, nullptr);
    if (g_global != nullptr && global == nullptr) GC_RemoveRootEnumerator(GlobalRoots, nullptr);
    g_global = global;
}

QVObjectBase* Variable_GlobalObject() {
    return g_global;
}

// ---- Instance level ----

bool Variable_GetById(CInstance* instance, int32_t id, int arrayIndex, RValue* out) {
    if (id < VARIABLE_BUILTIN_LIMIT) {
        if (id < 0 || id >= g_builtinCount || g_builtins[id].getter == nullptr) return false;
        return g_builtins[id].getter(instance, arrayIndex, out);
    }
    if (!IsUserId(id) || instance == nullptr) return false;
    QVObjectBase* object = Instance_Object(instance);
    // A slot takes precedence over the named list. The list is asked only when the id has no slot
    // in this object, as with names added after the declared ones.
    if (RValue* slot = SlotOf(object, id)) return RValue_ReadIndexed(out, slot, arrayIndex);
    if (object->m_pVariables == nullptr) return false;
    return object->m_pVariables->GetById(id, arrayIndex, out);
}

// Mirrors Variable_GetById: a builtin without a setter refuses the write, a user variable goes to
// its slot if there is one and otherwise to the named list. False means that nothing took the
// value.
bool Variable_SetById(CInstance* instance, int32_t id, int arrayIndex, RValue* value) {
    if (id < VARIABLE_BUILTIN_LIMIT) {
        if (id < 0 || id >= g_builtinCount || !g_builtins[id].canSet) return false;
        return g_builtins[id].setter(instance, arrayIndex, value);
    }
    if (!IsUserId(id) || instance == nullptr) return false;
    QVObjectBase* object = Instance_Object(instance);
    if (RValue* slot = SlotOf(object, id)) {
        RValue_WriteIndexed(slot, value, arrayIndex);
    } else if (object->m_pVariables != nullptr) {
        object->m_pVariables->SetById(id, arrayIndex, value);
    } else {
        return false;
    }
    return true;
}

// ---- Global object ----

bool Variable_GetGlobal(int32_t id, int arrayIndex, RValue* out) {
    if (g_global == nullptr || !IsUserId(id)) return false;
    RValue* slot = SlotOf(g_global, id);
    if (slot == nullptr) {
        if (g_global->m_pVariables == nullptr) return false;
        return g_global->m_pVariables->GetById(id, arrayIndex, out);
    }
    // The slot is read even when it is unset, because that result, with whatever the read left in
    // out, is what the caller gets if neither the named list nor a builtin function has the name.
    bool result = RValue_ReadIndexed(out, slot, arrayIndex);
    if (IsSet(*slot)) return result;
    if (g_global->m_pVariables != nullptr) {
        // The list is searched by name and not by id, since a value may have been stored on the
        // global object under its name while the declared slot stayed unset.
        if (CVariableListNode* node = g_global->m_pVariables->Find(Variable_GetName(nullptr, SCOPE_GLOBAL, id))) {
            RValue_Assign(out, &node->m_value);
            return true;
        }
    }
    if (BuiltinFunctionObject(id, out)) return true;
    return result;
}

// Has no result: without a global object, or with an id that is not a user id, the value is
// dropped.
void Variable_SetGlobal(int32_t id, int arrayIndex, RValue* value) {
    if (g_global == nullptr || !IsUserId(id)) return;
    if (RValue* slot = SlotOf(g_global, id)) {
        WriteKeepingFlags(slot, value, arrayIndex);
    } else if (g_global->m_pVariables != nullptr) {
        g_global->m_pVariables->SetById(id, arrayIndex, value);
    }
}

// ---- Scope chain ----

bool Variable_GetScoped(int32_t id, int arrayIndex, RValue* out) {
    // The old content of out is freed before the search, so out must not be the cell of a variable
    // that the search could reach.
    Release(out);
    out->kind = VALUE_UNSET;
    QVObjectBase* head = g_runtime.scopeChainHead != nullptr ? g_runtime.scopeChainHead() : nullptr;
    for (QVObjectBase* object = head; object != nullptr; object = object->m_pScopeNext) {
        CVariableListNode* node = nullptr;
        RValue* cell = ScopedCell(object, id, &node);
        if (cell == nullptr) continue;
        bool result = true;
        if (node != nullptr) {
            RValue_Assign(out, cell);
        } else {
            result = RValue_ReadIndexed(out, cell, arrayIndex);
        }
        if (IsAccessor(*out)) {
            // The pair has to be taken from out before Release clears it. The getter then writes
            // its result into an out that is already undefined, which is also what the caller sees
            // when no getter hook is installed.
            QVObjectBase* pair = out->pObj;
            Release(out);
            if (g_runtime.callGetter != nullptr) g_runtime.callGetter(object, pair, out);
        }
        return result;
    }
    if (g_global != nullptr && BuiltinFunctionObject(id, out)) return true;
    return false;
}

void Variable_SetScoped(int32_t id, int arrayIndex, RValue* value) {
    QVObjectBase* head = g_runtime.scopeChainHead != nullptr ? g_runtime.scopeChainHead() : nullptr;
    if (head == nullptr) return;
    for (QVObjectBase* object = head; object != nullptr; object = object->m_pScopeNext) {
        CVariableListNode* node = nullptr;
        RValue* cell = ScopedCell(object, id, &node);
        if (cell == nullptr) continue;
        // A setter replaces the write altogether: the cell goes on holding the accessor pair and
        // the value is only handed to the hook.
        if (IsAccessor(*cell)) {
            if (g_runtime.callSetter != nullptr) g_runtime.callSetter(object, cell->pObj, value);
        } else {
            WriteKeepingFlags(cell, value, arrayIndex);
        }
        return;
    }
    // No object in the chain holds the variable, so it is created on the innermost one. A slot
    // found here is unset, so WriteKeepingFlags gives it all attributes.
    if (RValue* slot = SlotOf(head, id)) {
        WriteKeepingFlags(slot, value, arrayIndex);
    } else if (head->m_pVariables != nullptr) {
        head->m_pVariables->SetById(id, arrayIndex, value);
    }
}

bool Variable_DeleteScoped(int32_t id, int /*arrayIndex*/) {
    QVObjectBase* head = g_runtime.scopeChainHead != nullptr ? g_runtime.scopeChainHead() : nullptr;
    for (QVObjectBase* object = head; object != nullptr; object = object->m_pScopeNext) {
        CVariableListNode* node = nullptr;
        RValue* cell = ScopedCell(object, id, &node);
        if (cell == nullptr) continue;
        // The first object that holds the variable decides. If it refuses the deletion, objects
        // further out are not tried.
        if ((cell->flags & RVFLAG_CONFIGURABLE) == 0) return false;
        if (node != nullptr) {
            object->m_pVariables->Remove(node);
        } else {
            // A slot cannot be taken out of the vector, since the other ids depend on their
            // positions. It is marked unset instead of undefined so that ScopedCell passes over it
            // from now on.
            Release(cell);
            cell->kind = VALUE_UNSET;
        }
        return true;
    }
    // Deleting a name that nothing holds succeeds, as in the script language.
    return true;
}

// ---- Targets ----

bool Variable_GetOnTarget(int32_t target, int32_t id, int arrayIndex, RValue* out) {
    Variable_InstanceNotFound = false;
    if (target == SCOPE_ALL) {
        CInstance* instance = FirstLiveInRoom();
        if (instance == nullptr) {
            Variable_InstanceNotFound = true;
            return false;
        }
        return Variable_GetById(instance, id, arrayIndex, out);
    }
    if (target >= VARIABLE_USER_BASE) return Variable_GetOnInstanceId(target, id, arrayIndex, out);
    if (target >= 0) return Variable_GetOnObject(target, id, arrayIndex, out);
    Variable_InstanceNotFound = true;
    return false;
}

// Only raises Variable_InstanceNotFound and does not lower it, so a direct caller that wants to
// read the flag has to clear it beforehand. The same holds for Variable_GetOnObject.
bool Variable_GetOnInstanceId(int32_t instanceId, int32_t id, int arrayIndex, RValue* out) {
    CInstance* instance = ScriptHost()->Instance_Find(instanceId);
    if (instance == nullptr || ScriptHost()->Instance_IsMarked(instance)) {
        Variable_InstanceNotFound = true;
        return false;
    }
    return Variable_GetById(instance, id, arrayIndex, out);
}

bool Variable_GetOnObject(int32_t objectIndex, int32_t id, int arrayIndex, RValue* out) {
    CInstance* instance = FirstLiveOfObject(objectIndex);
    if (instance == nullptr) {
        Variable_InstanceNotFound = true;
        return false;
    }
    return Variable_GetById(instance, id, arrayIndex, out);
}

// Serves the text of messages, so it returns a placeholder rather than null when the target leads
// to no instance.
const char* Variable_GetTargetObjectName(int32_t target) {
    IScriptHost* host = ScriptHost();
    if (target == SCOPE_ALL) {
        CInstance* instance = FirstLiveInRoom();
        if (instance == nullptr) {
            Variable_InstanceNotFound = true;
            return "<unknown_object>";
        }
        return host->Object_GetName(host->Instance_ObjectIndex(instance));
    }
    if (target >= 0 && target < VARIABLE_USER_BASE) return host->Object_GetName(target);
    if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = host->Instance_Find(target);
        if (instance != nullptr && !host->Instance_IsMarked(instance)) {
            return host->Object_GetName(host->Instance_ObjectIndex(instance));
        }
    }
    return "<unknown_object>";
}

// False without an error means that the target names no instances by its kind, such as an
// unhandled negative scope. With several instances the result is that of the last write.
bool Variable_SetOnObject(int32_t target, int32_t id, int arrayIndex, RValue* value) {
    TargetWrite write{id, arrayIndex, value, false, false, false};
    if (!WriteTarget(target, &write)) return false;
    if (!write.written) VM_Error("Unable to find any instance for object index '%d'", target);
    return write.result;
}

// Unlike Variable_SetOnObject, it raises no error when the target has no live instance and returns
// true then as well.
bool Variable_SetSlotOnObject(int32_t target, int32_t slot, int arrayIndex, RValue* value) {
    TargetWrite write{slot, arrayIndex, value, true, false, false};
    return WriteTarget(target, &write);
}

// ---- Builtin variables ----

void BuiltinVariable_Register(const char* name, TGetVarRoutine getter, TSetVarRoutine setter) {
    if (g_builtinCount >= VARIABLE_BUILTIN_CAPACITY) {
        ScriptHost()->Dialog_ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& entry = g_builtins[g_builtinCount];
    MemoryManager_Free(entry.name);
    entry.name = Text_Copy(name != nullptr ? name : "");
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // Clears the float field, which BuiltinVariable_SetFloatField can fill in later by name, so
    // registration has to come first.
    entry.field = BuiltinFloatField{};
    ++g_builtinCount;
}

// A search from the front, so the first of two equal names would win. Its result is both the index
// and the variable id.
int BuiltinVariable_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_builtinCount; ++i) {
        if (strcmp(g_builtins[i].name, name) == 0) return i;
    }
    return -1;
}

const char* BuiltinVariable_GetName(int index) {
    if (index < 0 || index >= g_builtinCount) return "<unknown built-in variable>";
    return g_builtins[index].name;
}

int BuiltinVariable_Count() {
    return g_builtinCount;
}

const BuiltinVariable* BuiltinVariable_Entry(int index) {
    if (index < 0 || index >= g_builtinCount) return nullptr;
    return &g_builtins[index];
}

bool BuiltinVariable_SetFloatField(const char* name, BuiltinFloatField field) {
    int index = BuiltinVariable_Find(name);
    if (index < 0) return false;
    g_builtins[index].field = field;
    return true;
}

void Variable_FreeBuiltins() {
    // Goes over the whole capacity and not just the registered entries, leaving each one in its
    // default state for a new round of registration.
    for (BuiltinVariable& entry : g_builtins) {
        MemoryManager_Free(entry.name);
        entry = BuiltinVariable{};
    }
    g_builtinCount = 0;
    MemoryManager_Free(g_globalFlags);
    g_globalFlags = nullptr;
    g_globalFlagCount = 0;
}

// ---- Names and ids ----

int32_t Variable_FindOrAddId(const char* name) {
    int builtin = BuiltinVariable_Find(name);
    if (builtin >= 0) return builtin;
    return Variable_AddName(name);
}

// Works on the table of the older format. A known name gives its existing id, and new names go at
// the end, so ids handed out earlier stay valid.
int32_t Variable_AddName(const char* name) {
    if (name == nullptr) return -1;
    int32_t id = Variable_FindName(name);
    if (id >= 0) return id;
    if (g_oldNameCount >= kMaxNameTable) return -1;
    g_oldNames = static_cast<char**>(MemoryManager_Realloc(
        g_oldNames, sizeof(char*) * (static_cast<size_t>(g_oldNameCount) + 1), __FILE__, __LINE__));
    g_oldNames[g_oldNameCount] = Text_Copy(name);
    ++g_namesGeneration;
    // The id uses the count before it is raised: with three names in the table the new one is
    // VARIABLE_USER_BASE + 3, and the count becomes 4.
    return VARIABLE_USER_BASE + g_oldNameCount++;
}

int32_t Variable_FindName(const char* name) {
    int index = FindInTable(g_oldNames, g_oldNameCount, name, g_oldIndex);
    return index >= 0 ? VARIABLE_USER_BASE + index : -1;
}

namespace {

// The newer format's table that holds names of the scope: the globals for
// the global object, the instance variables for every other target.
struct NameTable {
    char*** names;
    int* count;
    NameIndex* index;
};
NameTable NewFormatTable(int32_t scopeKind) {
    if (scopeKind == SCOPE_GLOBAL) return {&g_globalNames, &g_globalNameCount, &g_globalIndex};
    return {&g_instanceNames, &g_instanceNameCount, &g_instanceIndex};
}

int32_t FindInScope(const char* name, int32_t scopeKind, const char* codeName) {
    if (name == nullptr) return -1;
    if (scopeKind == SCOPE_LOCAL) {
        // A code entry's locals are numbered by the code itself (both formats
        // give them slots of the frame's locals object).
        if (const LocalNames* locals = g_newFormat ? LocalsOf(codeName) : nullptr) {
            for (int i = 0; i < locals->count; ++i)
                if (locals->names[i] != nullptr && strcmp(locals->names[i], name) == 0) return VARIABLE_USER_BASE + i;
            return -1;
        }
        // In the newer format a local exists only if the locals table lists it for this code
        // entry. In the older format the search goes on to the builtins and the shared table.
        if (g_newFormat) return -1;
    }
    int builtin = BuiltinVariable_Find(name);
    if (builtin >= 0) return builtin;
    if (!g_newFormat) return Variable_FindName(name);
    NameTable table = NewFormatTable(scopeKind);
    int index = FindInTable(*table.names, *table.count, name, *table.index);
    return index >= 0 ? VARIABLE_USER_BASE + index : -1;
}

}  // namespace

int32_t Variable_FindIdInScope(const char* name, int32_t scopeKind, const char* codeName) {
    return FindInScope(name, scopeKind, codeName);
}

int32_t Variable_FindOrAddIdInScope(const char* name, int32_t scopeKind, const char* codeName) {
    int32_t id = FindInScope(name, scopeKind, codeName);
    if (id >= 0 || name == nullptr) return id;
    if (!g_newFormat) return Variable_AddName(name);
    // A local's number is its place in the frame that the code itself laid out, so no new one can
    // be made up here.
    if (scopeKind == SCOPE_LOCAL) return -1;
    // A name the game never declared goes after the declared ones, so its id
    // lies past every slot and cannot reach another variable's value.
    NameTable table = NewFormatTable(scopeKind);
    int& count = *table.count;
    if (count >= kMaxNameTable || count > 0x0FFFFFFF - VARIABLE_USER_BASE) return -1;
    *table.names = static_cast<char**>(
        MemoryManager_Realloc(*table.names, sizeof(char*) * (static_cast<size_t>(count) + 1), __FILE__, __LINE__));
    (*table.names)[count] = Text_Copy(name);
    ++g_namesGeneration;
    return VARIABLE_USER_BASE + count++;
}

// Sizes both tables in advance so that Variable_DefineName can fill them in whatever order the ids
// come. Earlier names are dropped, and counts are clamped to the range from 0 to kMaxNameTable.
void Variable_AllocNameTables(int globalCount, int instanceCount) {
    FreeNameTable(&g_globalNames, &g_globalNameCount);
    FreeNameTable(&g_instanceNames, &g_instanceNameCount);
    globalCount = globalCount < 0 ? 0 : (globalCount > kMaxNameTable ? kMaxNameTable : globalCount);
    instanceCount = instanceCount < 0 ? 0 : (instanceCount > kMaxNameTable ? kMaxNameTable : instanceCount);
    if (globalCount > 0) {
        g_globalNames = static_cast<char**>(
            MemoryManager_Alloc(sizeof(char*) * static_cast<size_t>(globalCount), __FILE__, __LINE__, true));
    }
    if (instanceCount > 0) {
        g_instanceNames = static_cast<char**>(
            MemoryManager_Alloc(sizeof(char*) * static_cast<size_t>(instanceCount), __FILE__, __LINE__, true));
    }
    g_globalNameCount = globalCount;
    g_instanceNameCount = instanceCount;
    ++g_namesGeneration;
}

// Binds a name to a fixed index, where Variable_AddName picks the next free one. Global and
// instance indexes must lie within the counts given to Variable_AllocNameTables, so that call has
// to come first; otherwise the result is -1.
int32_t Variable_DefineName(const char* name, int32_t scopeKind, int32_t index) {
    if (scopeKind == SCOPE_BUILTIN) return BuiltinVariable_Find(name);
    // An id must fit the 28 bits a variable reference holds.
    if (index < 0 || index > 0x0FFFFFFF - VARIABLE_USER_BASE) return -1;
    char** table = nullptr;
    int count = 0;
    if (scopeKind == SCOPE_GLOBAL) {
        table = g_globalNames;
        count = g_globalNameCount;
    } else if (scopeKind == SCOPE_SELF) {
        table = g_instanceNames;
        count = g_instanceNameCount;
    } else {
        // Locals (and any other kind) are numbered by the code itself; their
        // names come from the locals table of the functions chunk.
        return VARIABLE_USER_BASE + index;
    }
    if (name == nullptr || index >= count) return -1;
    MemoryManager_Free(table[index]);
    table[index] = Text_Copy(name);
    ++g_namesGeneration;
    return VARIABLE_USER_BASE + index;
}

namespace {

// The hash of each instance-variable name as the named lists key it, kept
// beside the table because every property reference of the object runtime
// hashes its name again otherwise. An entry holds while its stamp equals
// the names generation, so a change of a table costs a rehash of only the
// names used after it.
struct NameHash {
    uint64_t generation;
    uint32_t hash;
};
std::vector<NameHash> g_instanceHashes;

}  // namespace

namespace {

// Variable_GetPropertyName for a name whose hash is not kept yet, or that
// is no instance-variable name of the newer format.
[[gnu::noinline]] const char* PropertyNameAndHash(int32_t id, uint32_t* hash) {
    const int32_t n = id - VARIABLE_USER_BASE;
    if (!g_newFormat || n < 0 || n >= g_instanceNameCount || g_instanceNames[n] == nullptr) {
        const char* name = Variable_GetName(nullptr, SCOPE_SELF, id);
        *hash = CVariableList_NameHash(name);
        return name;
    }
    // Grows to the full number of instance names at once, so a table of 300 names is resized once
    // and not for each new id. The stamp 0 marks the new entries as stale, since the generation
    // starts at 1.
    if (static_cast<size_t>(n) >= g_instanceHashes.size())
        g_instanceHashes.resize(static_cast<size_t>(g_instanceNameCount), NameHash{0, 0});
    NameHash& entry = g_instanceHashes[n];
    entry.hash = CVariableList_NameHash(g_instanceNames[n]);
    entry.generation = g_namesGeneration;
    *hash = entry.hash;
    return g_instanceNames[n];
}

}  // namespace

// The fast path for property access: two range checks and a stamp comparison replace the hashing.
// PropertyNameAndHash does the rest and fills the cache where it can, so the next call for that id
// ends here until a name table changes.
const char* Variable_GetPropertyName(int32_t id, uint32_t* hash) {
    // Unsigned, so an id below VARIABLE_USER_BASE wraps to a huge number and fails the size check:
    // one less than the base gives 0xFFFFFFFF.
    const uint32_t n = static_cast<uint32_t>(id - VARIABLE_USER_BASE);
    if (g_newFormat && n < g_instanceHashes.size() && n < static_cast<uint32_t>(g_instanceNameCount)) {
        const NameHash& entry = g_instanceHashes[n];
        const char* name = g_instanceNames[n];
        if (entry.generation == g_namesGeneration && name != nullptr) {
            *hash = entry.hash;
            return name;
        }
    }
    return PropertyNameAndHash(id, hash);
}

int32_t Variable_FindInstanceIndex(const char* name) {
    return FindInTable(g_instanceNames, g_instanceNameCount, name, g_instanceIndex);
}

int Variable_GlobalNameCount() {
    return g_globalNameCount;
}

int32_t Variable_FindGlobalIndex(const char* name) {
    return FindInTable(g_globalNames, g_globalNameCount, name, g_globalIndex);
}

// Names the slot numbering that applies to the object. The global object uses the global table,
// but under the object runtime it is numbered by the instance table like the rest.
int32_t Variable_FindSlotIndex(QVObjectBase* object, const char* name) {
    if (object != nullptr && object == g_global && !Variable_ObjectRuntime()) return Variable_FindGlobalIndex(name);
    return Variable_FindInstanceIndex(name);
}

int32_t Variable_FindSlotIndex(QVObjectBase* object, const char* name, uint32_t hash) {
    if (object != nullptr && object == g_global && !Variable_ObjectRuntime())
        return FindInTable(g_globalNames, g_globalNameCount, name, hash, g_globalIndex);
    return FindInTable(g_instanceNames, g_instanceNameCount, name, hash, g_instanceIndex);
}

// Reads a 32-bit entry count, then for each entry a local count, the offset of the code name and
// eight bytes per local, of which the second four are the name's offset. An entry with two locals
// takes 8 + 16 = 24 bytes, so the first starts at 4 and the next at 28. Name offsets refer to the
// image, not to the table.
bool Variable_ReadLocalNames(const uint8_t* table, size_t tableSize, const uint8_t* image, size_t imageSize) {
    ImageReader reader(table, tableSize);
    ImageReader names(image, imageSize);
    uint32_t count = 0;
    if (!reader.U32(0, &count)) return false;
    size_t at = 4;
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t localCount = 0, codeNameOffset = 0;
        if (!reader.U32(at, &localCount) || !reader.U32(at + 4, &codeNameOffset)) return false;
        at += 8;
        const char* codeName = names.Text(codeNameOffset);
        // The whole run of locals is checked here, which is why the reads in the loop below do not
        // test their result. The count is widened to 64 bits so that multiplying by 8 cannot
        // overflow.
        if (codeName == nullptr || !reader.Has(at, static_cast<uint64_t>(localCount) * 8)) return false;

        LocalNames entry{Text_Copy(codeName), static_cast<int>(localCount), nullptr};
        if (localCount > 0) {
            entry.names = static_cast<char**>(Code_AllocMemory(sizeof(char*) * localCount));
            // Nulls stand for names not read yet. If the loop stops early, lookups and
            // Variable_FreeNames still find defined values in the rest.
            memset(entry.names, 0, sizeof(char*) * localCount);
        }
        bool valid = true;
        for (uint32_t i = 0; i < localCount; ++i, at += 8) {
            uint32_t nameOffset = 0;
            reader.U32(at + 4, &nameOffset);
            const char* name = names.Text(nameOffset);
            if (name == nullptr) {
                valid = false;
                break;
            }
            entry.names[i] = Text_Copy(name);
        }
        // The entry is stored even if one of its names was bad, so that Variable_FreeNames owns
        // and frees what was copied. Only then is the failure reported.
        g_locals = static_cast<LocalNames*>(MemoryManager_Realloc(
            g_locals, sizeof(LocalNames) * (static_cast<size_t>(g_localsCount) + 1), __FILE__, __LINE__));
        g_locals[g_localsCount++] = entry;
        if (!valid) return false;
    }
    return true;
}

// Never returns null: what cannot be resolved gives a placeholder text. The scopeName argument is
// the code entry's name and matters only for locals of the newer format. A name from a table
// belongs to that table, so it must not be freed or kept past a change of it.
const char* Variable_GetName(const char* scopeName, int32_t scopeKind, int32_t id) {
    if (id < VARIABLE_USER_BASE) return BuiltinVariable_GetName(id);
    const char* unknown = "<unknown variable>";
    int32_t n = id - VARIABLE_USER_BASE;
    if (!g_newFormat) return n < g_oldNameCount && g_oldNames[n] != nullptr ? g_oldNames[n] : unknown;
    const char* name = nullptr;
    if (scopeKind == SCOPE_GLOBAL) {
        if (n < g_globalNameCount) name = g_globalNames[n];
    } else if (scopeKind == SCOPE_LOCAL || scopeKind == -12) {
        name = FindLocalName(scopeName, n);
    } else if (scopeKind == SCOPE_SELF || scopeKind == -9 || scopeKind == -11 || scopeKind > VARIABLE_USER_BASE) {
        if (n < g_instanceNameCount) name = g_instanceNames[n];
    }
    return name != nullptr ? name : unknown;
}

void Variable_SetNewFormat(bool newFormat) {
    g_newFormat = newFormat;
}

// Frees the names of both formats, the cached hashes and the indexes. The indexes point into the
// tables, so they are reset together with them.
void Variable_FreeNames() {
    FreeNameTable(&g_oldNames, &g_oldNameCount);
    FreeNameTable(&g_globalNames, &g_globalNameCount);
    FreeNameTable(&g_instanceNames, &g_instanceNameCount);
    g_instanceHashes = std::vector<NameHash>();
    FreeIndex(g_oldIndex);
    FreeIndex(g_globalIndex);
    FreeIndex(g_instanceIndex);
    for (int i = 0; i < g_localsCount; ++i) {
        MemoryManager_Free(g_locals[i].codeName);
        for (int j = 0; j < g_locals[i].count; ++j)
            MemoryManager_Free(g_locals[i].names[j]);
        // The array came from Code_AllocMemory and goes back through its counterpart, while the
        // strings in it and the entry list belong to the memory manager.
        Code_FreeMemory(g_locals[i].names);
    }
    MemoryManager_Free(g_locals);
    g_locals = nullptr;
    g_localsCount = 0;
}

// An id outside the flag array reads as 0, so the function can be called before the flags are
// allocated and after they are freed.
int Variable_GlobalFlag(int32_t id) {
    int64_t n = static_cast<int64_t>(id) - VARIABLE_USER_BASE;
    if (n < 0 || n >= g_globalFlagCount) return 0;
    return g_globalFlags[n];
}

void Variable_ResetGlobalFlags() {
    MemoryManager_Free(g_globalFlags);
    g_globalFlags = static_cast<uint8_t*>(MemoryManager_Alloc(VARIABLE_GLOBAL_FLAG_COUNT, __FILE__, __LINE__, true));
    g_globalFlagCount = VARIABLE_GLOBAL_FLAG_COUNT;
}

void Variable_Shutdown() {}

// ---- The global block of a saved game ----

namespace {

bool WriteS32(IValueBuffer* buffer, int32_t n) {
    RValue value;
    RValue_InitReal(&value, n);
    return buffer->Write(IValueBuffer::kTypeS32, &value) == 0;
}

// Leaves out untouched on failure, so callers start it at -1 to have a value that is no valid
// count. The four bytes are checked before the read, and the temporary value is released on either
// outcome after it.
bool ReadS32(IValueBuffer* buffer, int32_t* out) {
    if (buffer->BytesLeft() < 4) return false;
    RValue value;
    RValue_InitUndefined(&value);
    bool ok = buffer->Read(IValueBuffer::kTypeS32, &value) == 0 && value.Kind() == VALUE_REAL;
    if (ok) *out = Num_RealToInt32(value.val);
    RValue_Release(&value);
    return ok;
}

int32_t GlobalSlotCount() {
    return (g_global != nullptr && g_global->m_slots != nullptr) ? g_global->m_slotCount : 0;
}

}  // namespace

// Writes the slot count, the slot values, the flag count and then each flag as a 32-bit number.
// Variable_LoadGlobals reads in exactly this order, so the two must be changed together.
void Variable_SaveGlobals(IValueBuffer* buffer) {
    int32_t slots = GlobalSlotCount();
    WriteS32(buffer, slots);
    for (int32_t i = 0; i < slots; ++i)
        RValue_WriteToBuffer(&g_global->m_slots[i], buffer);
    WriteS32(buffer, g_globalFlagCount);
    for (int i = 0; i < g_globalFlagCount; ++i)
        WriteS32(buffer, g_globalFlags[i]);
}

bool Variable_LoadGlobals(IValueBuffer* buffer) {
    int32_t slots = -1;
    // Slots are saved by position and without names, so a different count means that the values
    // would land in the wrong variables.
    if (!ReadS32(buffer, &slots) || slots != GlobalSlotCount()) {
        VM_Error("Save game format has changed");
        return false;
    }
    for (int32_t i = 0; i < slots; ++i) {
        // Values are read straight into the live slots, so a false result can come after some
        // globals have already been replaced.
        if (!RValue_ReadFromBuffer(&g_global->m_slots[i], buffer)) return false;
    }
    int32_t count = -1;
    // Each entry takes at least four bytes: a count the data cannot hold is refused.
    if (!ReadS32(buffer, &count) || count < 0 || static_cast<int64_t>(count) * 4 > buffer->BytesLeft()) return false;
    // The old flags are freed only after the new count has passed its check: a count of 500, for
    // example, needs 2000 bytes left in the buffer. With a count of 0 the pointer becomes null,
    // and Variable_GlobalFlag answers 0 for each id.
    MemoryManager_Free(g_globalFlags);
    g_globalFlags =
        count > 0 ? static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(count), __FILE__, __LINE__, true))
                  : nullptr;
    g_globalFlagCount = count;
    for (int32_t i = 0; i < count; ++i) {
        int32_t flag = 0;
        if (!ReadS32(buffer, &flag)) return false;
        g_globalFlags[i] = flag != 0 ? 1 : 0;
    }
    return true;
}

// ---- Services of the object base and the named-variable lists ----

namespace {

const char* InstanceVariableName(int id) {
    return Variable_GetName(nullptr, SCOPE_SELF, id);
}
// Names of saved variable lists go back to ids in the table their save took
// them from.
int InstanceVariableId(const char* name) {
    int32_t id = Variable_FindIdInScope(name, SCOPE_SELF, nullptr);
    // The scope search also finds builtins, whose ids lie below VARIABLE_USER_BASE. They are
    // turned into -1 because a named list holds user variables only.
    return id >= VARIABLE_USER_BASE ? id : -1;
}
void ClearInstanceNotFound() {
    Variable_InstanceNotFound = false;
}

}  // namespace

void Variable_InstallServices(bool (*reportUnsetVariables)()) {
    // Static because its address is handed over and has to stay valid after this function returns.
    // The same goes for listServices below.
    static QVObjectBaseServices objectServices;
    objectServices.globalObject = Variable_GlobalObject;
    objectServices.findGlobalIndex = Variable_FindGlobalIndex;
    objectServices.findInstanceIndex = Variable_FindInstanceIndex;
    objectServices.getProperty = nullptr;
    QVObjectBase_SetServices(&objectServices);

    static CVariableListServices listServices;
    listServices.findName = InstanceVariableId;
    listServices.variableName = InstanceVariableName;
    listServices.clearInstanceNotFound = ClearInstanceNotFound;
    listServices.reportUnsetVariables = reportUnsetVariables;
    CVariableList_SetServices(&listServices);
}
