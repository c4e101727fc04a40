// Array and Arguments elements, the Array "length" accessor, and the
// property iterator behind for-in.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/memory_manager.h"
#include "script/gc.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

using namespace jsutil;

namespace {

constexpr const char* kInvalidLength = "Invalid array length";

bool IsArray(const QVObjectBase* object) {
    return JS_HasClass(object, "Array");
}

// The integral index a number key names; false for other keys and fractions.
bool KeyIndex(const RValue* key, int64_t* index) {
    if (!IsNumberKind(key->Kind())) return false;
    double d = NumberOf(*key);
    // The range is negated so that NaN, which fails both comparisons, lands here too and never
    // reaches the integer cast.
    if (!(d >= -9.0e15 && d <= 9.0e15)) {
        *index = d > 0 ? JS_ARRAY_LENGTH_LIMIT : -1;
        // An infinity counts as integral: the positive one names the length limit, which
        // JS_ArraySetElement refuses with a RangeError, and the negative one names -1. NaN and
        // finite values such as 1e16 are no index.
        return std::isinf(d);
    }
    double t = std::trunc(d);
    *index = static_cast<int64_t>(t);
    return t == d;
}

// Raises the store's capacity to at least `needed` slots, new slots unset.
void Reserve(QVObjectBase* store, int64_t needed) {
    if (needed <= store->m_slotCapacity) return;
    // Growth by half keeps repeated appends from reallocating each time: a capacity of 10 asked
    // for 11 becomes 15, while asked for 40 it becomes exactly 40.
    int64_t capacity = static_cast<int64_t>(store->m_slotCapacity) * 3 / 2;
    if (capacity < needed) capacity = needed;
    // The block may move here, so a slot reference taken before a call to Reserve must not be used
    // after it.
    store->m_slots = static_cast<RValue*>(
        MemoryManager_Realloc(store->m_slots, static_cast<size_t>(capacity) * sizeof(RValue), __FILE__, __LINE__));
    for (int64_t i = store->m_slotCapacity; i < capacity; ++i) {
        store->m_slots[i].v64 = 0;
        store->m_slots[i].flags = 0;
        store->m_slots[i].kind = VALUE_UNSET;
    }
    store->m_slotCapacity = static_cast<int32_t>(capacity);
}

// Fits JS_ArrayLengthGet to the native call signature. JS_ArrayKeepsItsLength recognises an
// untouched "length" by the address of this routine.
void LengthGetter(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    JS_ArrayLengthGet(&result, Instance_Object(self));
}

}  // namespace

// Slot 1 of an Array or Arguments object holds a second object whose slots are the elements; slot
// 0 holds the prototype object that JS_NewArray makes. An object with fewer than two slots has no
// store.
QVObjectBase* JS_ElementStore(const QVObjectBase* object) {
    if (object == nullptr || object->m_slotCount < 2) return nullptr;
    const RValue& slot = object->m_slots[1];
    return slot.Kind() == VALUE_OBJECT ? slot.pObj : nullptr;
}

// Stores a copy of value at index and lengthens the array when index lies at or past its end. A
// false result comes with a RangeError in flight for an index at the limit, but with no exception
// for a null store or a negative index.
bool JS_ArraySetElement(QVObjectBase* store, int64_t index, const RValue* value) {
    if (store == nullptr || index < 0) return false;
    if (index >= JS_ARRAY_LENGTH_LIMIT) {
        JS_ThrowRangeError(kInvalidLength);
        return false;
    }
    Reserve(store, index + 1);
    if (index >= store->m_slotCount) {
        // Writing index 5 of a two-element array turns slots 2 to 4 from unset into undefined and
        // makes the count 6, so the gap reads as elements with no value.
        for (int64_t i = store->m_slotCount; i < index; ++i) {
            if (IsUnset(store->m_slots[i])) RValue_InitUndefined(&store->m_slots[i]);
        }
        store->m_slotCount = static_cast<int32_t>(index + 1);
    }
    RValue& slot = store->m_slots[index];
    if (&slot != value) {
        // The copy is made before the old value is released, because that release may free
        // something the new value still refers to.
        RValue copy;
        RValue_CopyNew(&copy, value);
        RValue_Release(&slot);
        slot = copy;
    }
    // The flags that came with the value are replaced by the plain data flags; the owner bit is
    // kept as the copy left it.
    slot.flags = JS_FLAGS_DATA | (slot.flags & RVFLAG_ARRAY_OWNER);
    return true;
}

// Shortens or lengthens the element store. As in JS_ArraySetElement, false without an exception
// means there was no array to work on, and false with a RangeError means the length was out of
// range.
bool JS_ArraySetLength(QVObjectBase* array, int64_t length) {
    QVObjectBase* store = JS_ElementStore(array);
    if (!IsArray(array) || store == nullptr) return false;
    if (length < 0 || length >= JS_ARRAY_LENGTH_LIMIT) {
        JS_ThrowRangeError(kInvalidLength);
        return false;
    }
    const int64_t count = store->m_slotCount;
    if (length < count) {
        // Dropped slots are marked unset, the state Reserve gives to fresh ones, so a later gap
        // fill turns them into undefined. The capacity stays as it was.
        for (int64_t i = length; i < count; ++i) {
            RValue_Release(&store->m_slots[i]);
            store->m_slots[i].kind = VALUE_UNSET;
        }
    } else if (length > count) {
        Reserve(store, length);
        for (int64_t i = count; i < length; ++i)
            RValue_InitUndefined(&store->m_slots[i]);
    }
    store->m_slotCount = static_cast<int32_t>(length);
    return true;
}

// Builds an array in three parts: the object itself with its class and property hooks, the
// prototype object in slot 0, and the element store in slot 1. Without values the elements stay
// unset, and for-in passes over them.
QVObjectBase* JS_NewArray(RValue* out, int count, const RValue* values) {
    if (count < 0 || count >= JS_ARRAY_LENGTH_LIMIT) {
        JS_ThrowRangeError(kInvalidLength);
        return nullptr;
    }
    QVObjectBase* array = JS_NewPlainObject(out);
    JS_SetInternalObject(array, JSI_PROTOTYPE, g_JSPrototypes.array);
    // The class name is what IsArray tests, so the length routines and the by-value access depend
    // on it.
    JS_SetInternalString(array, JSI_CLASS, "Array");
    JS_SetInternalPointer(array, JSI_GET_OWN_PROPERTY, reinterpret_cast<void*>(JS_ArrayGetOwnProperty));
    JS_SetInternalPointer(array, JSI_DEFINE_OWN_PROPERTY, reinterpret_cast<void*>(JS_ArrayDefineOwnProperty));

    // The "length" accessor is an object of two slots, getter first and setter second;
    // JS_ArrayKeepsItsLength checks them in the same order.
    QVObjectBase* pair = QVObjectBase_Alloc(2, VALUE_UNSET);
    pair->m_objectKind = QVOBJECT_NATIVE;
    QVObjectBase* halves[2] = {JS_NewNativeFunction(LengthGetter, 0, false),
                               JS_NewNativeFunction(JS_ArrayLengthSet, 0, false)};
    for (int half = 0; half < 2; ++half) {
        pair->m_slots[half].v64 = 0;
        pair->m_slots[half].pObj = halves[half];
        pair->m_slots[half].flags = 0;
        pair->m_slots[half].kind = VALUE_ACCESSOR;
    }
    RValue pairValue = ObjectValue(pair);
    array->AddRValue("length", &pairValue, JS_FLAGS_HIDDEN);

    RValue prototypeValue;
    RValue_InitUndefined(&prototypeValue);
    // This object is separate from the array's own prototype link, which was set to the shared
    // array prototype above. Its "constructor" points back at the array.
    QVObjectBase* prototype = JS_NewPlainObject(&prototypeValue);
    // Clearing has to come before the additions below, or it would remove the constructor and the
    // prototype link as well.
    prototype->m_pVariables->Clear();
    RValue constructor = ObjectValue(array);
    prototype->AddRValue("constructor", &constructor, JS_FLAGS_HIDDEN);
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, g_JSPrototypes.object);
    array->m_slots[0] = prototypeValue;

    QVObjectBase* store = QVObjectBase_Alloc(count, VALUE_UNSET);
    for (int i = 0; i < count; ++i) {
        RValue& slot = store->m_slots[i];
        slot.v64 = 0;
        slot.flags = 0;
        slot.kind = VALUE_UNSET;
        if (values != nullptr) {
            // The slot was set to unset just before, so the copy overwrites nothing that would
            // need a release.
            RValue_CopyNew(&slot, &values[i]);
            slot.flags = JS_FLAGS_DATA | (slot.flags & RVFLAG_ARRAY_OWNER);
        }
    }
    array->m_slots[1] = ObjectValue(store);
    return array;
}

// On an array any number key is answered with true: a fraction, a negative index or one past the
// end yields undefined. Other keys are looked up in the variable list, where a miss returns false
// and leaves out untouched.
bool JS_GetOwnPropertyByValue(const RValue* object, const RValue* key, RValue* out) {
    if (object->Kind() != VALUE_OBJECT || object->pObj == nullptr) return false;
    QVObjectBase* target = object->pObj;
    int64_t index = 0;
    if (IsArray(target) && IsNumberKind(key->Kind())) {
        QVObjectBase* store = JS_ElementStore(target);
        if (!KeyIndex(key, &index) || index < 0 || store == nullptr || index >= store->m_slotCount) {
            MakeUndefined(out);
        } else {
            RValue_Assign(out, &store->m_slots[index]);
        }
        return true;
    }
    if (target->m_pVariables == nullptr) return false;
    CVariableListNode* node = target->m_pVariables->FindByValue(key);
    if (node == nullptr) return false;
    RValue_Assign(out, &node->m_value);
    return true;
}

// Returns 1 when an array element was stored, JS_STATUS_EXCEPTION when storing it raised an error,
// and 0 otherwise. A value written to the variable list also gives 0, so 0 does not mean failure.
int JS_DefineOwnPropertyByValue(const RValue* object, const RValue* key, const RValue* value) {
    if (object->Kind() != VALUE_OBJECT || object->pObj == nullptr) return 0;
    QVObjectBase* target = object->pObj;
    int64_t index = 0;
    // A negative or fractional number key falls through to the variable list, where the key itself
    // names the property.
    if (IsArray(target) && KeyIndex(key, &index) && index >= 0) {
        if (JS_ArraySetElement(JS_ElementStore(target), index, value)) return 1;
        return JS_ExceptionInFlight() ? JS_STATUS_EXCEPTION : 0;
    }
    if (target->m_pVariables == nullptr) return 0;
    CVariableListNode* node = target->m_pVariables->FindByValue(key);
    if (node == nullptr) {
        node = CVariableList_NewNode(key);
        target->m_pVariables->Insert(node);
    }
    RValue_Assign(&node->m_value, value);
    return 0;
}

void JS_ArrayGetOwnProperty(QVObjectBase* object, RValue* out, const char* name) {
    int64_t index = 0;
    if (!JS_IsNumericName(name, &index)) {
        JS_DefaultGetOwnProperty(object, out, name);
        return;
    }
    // The lookup leaves out alone when it finds nothing, so out has to read as unset beforehand.
    MakeUnset(out);
    RValue key;
    RValue_InitReal(&key, static_cast<double>(index));
    RValue self = ObjectValue(object);
    JS_GetOwnPropertyByValue(&self, &key, out);
}

int JS_ArrayDefineOwnProperty(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    int64_t index = 0;
    if (!JS_IsNumericName(name, &index)) return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
    RValue key;
    RValue_InitReal(&key, static_cast<double>(index));
    RValue self = ObjectValue(object);
    int status = JS_DefineOwnPropertyByValue(&self, &key, descriptor);
    // The by-value routine's 0 and 1 both become 1 here; an exception alone is passed on.
    return status == JS_STATUS_EXCEPTION ? status : 1;
}

void JS_ArgumentsGetOwnProperty(QVObjectBase* object, RValue* out, const char* name) {
    int64_t index = 0;
    QVObjectBase* store = JS_ElementStore(object);
    // An index past the end is treated as an ordinary property name, unlike on an array, where
    // JS_ArrayGetOwnProperty looks no further.
    if (JS_IsNumericName(name, &index) && store != nullptr && index < store->m_slotCount) {
        RValue_Assign(out, &store->m_slots[index]);
        return;
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

// Overwrites an existing argument in place. The store is not lengthened: writing index 3 of two
// arguments defines an ordinary property named "3".
void JS_ArgumentsPut(QVObjectBase* object, RValue* value, const char* name) {
    int64_t index = 0;
    QVObjectBase* store = JS_ElementStore(object);
    if (JS_IsNumericName(name, &index) && store != nullptr && index < store->m_slotCount) {
        RValue& slot = store->m_slots[index];
        uint32_t flags = value->flags;
        if (&slot != value) {
            RValue copy;
            RValue_CopyNew(&copy, value);
            RValue_Release(&slot);
            slot = copy;
        }
        // Unlike JS_ArraySetElement, this keeps the attribute flags of the value written; just the
        // owner bit is taken from the copy in the slot.
        slot.flags = (flags & ~RVFLAG_ARRAY_OWNER) | (slot.flags & RVFLAG_ARRAY_OWNER);
        return;
    }
    JS_DefineOwnProperty(object, name, value, false);
}

void JS_ArrayPut(QVObjectBase* object, RValue* value, const char* name) {
    int64_t index = 0;
    if (!JS_IsNumericName(name, &index)) {
        JS_DefineOwnProperty(object, name, value, false);
        return;
    }
    RValue key;
    RValue_InitReal(&key, static_cast<double>(index));
    RValue self = ObjectValue(object);
    // The status is dropped, so a RangeError from an index at the limit shows only as the
    // exception in flight.
    JS_DefineOwnPropertyByValue(&self, &key, value);
}

// Tells whether "length" is still the accessor pair JS_NewArray installed. A redefined property,
// or a pair with either routine exchanged, gives false.
bool JS_ArrayKeepsItsLength(QVObjectBase* array) {
    if (array == nullptr || array->m_pVariables == nullptr || JS_ElementStore(array) == nullptr) return false;
    // Asked at every push: the name's hash is worked out once.
    static const uint32_t kLengthHash = CVariableList_NameHash("length");
    const CVariableListNode* node = array->m_pVariables->Find("length", kLengthHash);
    if (node == nullptr || !JS_IsAccessorValue(&node->m_value)) return false;
    const QVObjectBase* pair = node->m_value.pObj;
    if (pair->m_slotCount < 2) return false;
    const JSNativeFn routines[2] = {LengthGetter, JS_ArrayLengthSet};
    for (int half = 0; half < 2; ++half) {
        const RValue& slot = pair->m_slots[half];
        if (slot.Kind() != VALUE_ACCESSOR || slot.pObj == nullptr ||
            JS_InternalRoutine(slot.pObj, JSI_CALL_CPP) != reinterpret_cast<void*>(routines[half]))
            return false;
    }
    return true;
}

void JS_ArrayLengthGet(RValue* out, QVObjectBase* object) {
    QVObjectBase* store = IsArray(object) ? JS_ElementStore(object) : nullptr;
    SetReal(out, store != nullptr ? store->m_slotCount : 0);
}

void JS_ArrayLengthSet(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    QVObjectBase* array = Instance_Object(self);
    if (argc < 1 || !IsArray(array) || JS_ElementStore(array) == nullptr) return;
    // The limit is tested on the full double, before QVGU32 narrows it to 32 bits and its true
    // size is lost. Kinds that are not numbers pass this test as 0 and are left to that
    // conversion.
    double requested = IsNumberKind(args[0].Kind()) ? NumberOf(args[0]) : 0.0;
    if (requested >= static_cast<double>(JS_ARRAY_LENGTH_LIMIT)) {
        JS_ThrowRangeError(kInvalidLength);
        return;
    }
    JS_ArraySetLength(array, QVGU32(args, 0));
}

// ---- Property enumeration ----

CPropertyIterator::CPropertyIterator(QVObjectBase* object, uint32_t filter)
    : m_object(object),
      m_phase(0),
      m_index(2),
      m_filter(filter),
      m_walkPrototypes(false),
      m_includeInternal(false),
      m_startingObject(nullptr),
      m_prototypeIterator(nullptr),
      m_nodeKey(Unset()),
      m_nextKey(Unset()),
      m_bucket(0),
      m_nodeRank(-1),
      m_depth(0) {
    JS_ListStringIndices(object);
    // Phase 0 lists the object's slots from 2 on, as 0 and 1 are reserved; phase 1 lists the
    // elements, phase 2 the variable list, and phase 3 is the end. An object without slots starts
    // at 2.
    if (object == nullptr) {
        m_phase = 3;
    } else if (object->m_slotCount <= 0) {
        m_phase = 2;
    }
}

CPropertyIterator::~CPropertyIterator() {
    // The nested iterator deletes its own in turn, so this frees the whole chain.
    delete m_prototypeIterator;
    RValue_Release(&m_nodeKey);
    RValue_Release(&m_nextKey);
}

namespace {

// The node keyed by key in one bucket and its rank there; null when gone.
// The first node of the key at rank from or later.
CVariableListNode* FindInBucket(CVariableListNode* head, const RValue& key, int* rank, int from = 0) {
    *rank = 0;
    // Rank counts from the head of the bucket even when the search starts later, so it can be kept
    // as a position. Kinds must match too: the number 1 and the text "1" are different keys.
    for (CVariableListNode* node = head; node != nullptr; node = node->m_pNextInBucket, ++*rank) {
        if (*rank >= from && node->m_key.Kind() == key.Kind() && RValue_Equal(&node->m_key, &key)) return node;
    }
    return nullptr;
}

}  // namespace

// Gives the next entry of the variable list, bucket by bucket. Script may add or delete properties
// between two calls, so the place is remembered as keys and a rank, never as a node pointer that
// could have been freed.
bool CPropertyIterator::StepNamed(RValue* name, RValue* value) {
    CVariableList* list = m_object->m_pVariables;
    while (list != nullptr && m_bucket < VARIABLE_LIST_BUCKETS) {
        CVariableListNode* head = list->m_buckets[m_bucket];
        CVariableListNode* node = head;
        int rank = 0;
        if (m_nodeRank >= 0) {
            // Back to the node that followed the one given last; when it is
            // gone, to the successor of the one given last; when that is gone
            // too, to the rank it had.
            int found = 0;
            // An object literal may hold one name twice: the follower is
            // looked for after the node given last before anywhere else.
            CVariableListNode* next = nullptr;
            if (!IsUnset(m_nextKey)) {
                // With keys x, y, x in a bucket and y given last, a search from the head would
                // find the first x again and the loop would not end; starting at rank 2 finds the
                // second. The search from the head serves when earlier nodes were deleted and the
                // follower moved forward.
                next = FindInBucket(head, m_nextKey, &found, m_nodeRank + 1);
                if (next == nullptr) next = FindInBucket(head, m_nextKey, &found);
            }
            if (next != nullptr) {
                node = next;
                rank = found;
            } else if (CVariableListNode* given = FindInBucket(head, m_nodeKey, &found, m_nodeRank)) {
                node = given->m_pNextInBucket;
                rank = found + 1;
            } else if (CVariableListNode* last = FindInBucket(head, m_nodeKey, &found)) {
                node = last->m_pNextInBucket;
                rank = found + 1;
            } else {
                // With A, B, C in a bucket, A given at rank 0 and both A and B deleted since, rank
                // 0 now leads to C, the right place to go on.
                for (rank = 0; node != nullptr && rank < m_nodeRank; ++rank)
                    node = node->m_pNextInBucket;
            }
        }
        if (node != nullptr) {
            RValue_Assign(&m_nodeKey, &node->m_key);
            if (node->m_pNextInBucket != nullptr) {
                RValue_Assign(&m_nextKey, &node->m_pNextInBucket->m_key);
            } else {
                RValue_Release(&m_nextKey);
                m_nextKey = Unset();
            }
            m_nodeRank = rank;
            JSInternal which;
            // Next accepts string names alone, so internal keys are given by name and other
            // non-string keys are converted to text.
            if (JS_IsInternalKey(&node->m_key, &which)) {
                RValue_SetString(name, JS_InternalName(which));
            } else if (node->m_key.Kind() == VALUE_STRING) {
                RValue_Assign(name, &node->m_key);
            } else {
                RValue text;
                RValue_InitUndefined(&text);
                JS_ToString(&text, &node->m_key);
                RValue_Release(name);
                *name = text;
            }
            *value = node->m_value;
            return true;
        }
        ++m_bucket;
        RValue_Release(&m_nodeKey);
        RValue_Release(&m_nextKey);
        // Keys and rank belong to one bucket; a rank of -1 makes the next one start at its head.
        m_nodeKey = Unset();
        m_nextKey = Unset();
        m_nodeRank = -1;
    }
    m_phase = 3;
    return false;
}

// Moves one entry or one phase onward. True with an unset value means that nothing was found but
// the walk goes on; false means the end.
bool CPropertyIterator::Step(RValue* name, RValue* value) {
    *value = Unset();
    switch (m_phase) {
        case 0: {
            if (m_index < m_object->m_slotCount) {
                RValue_SetString(name, Variable_GetName(nullptr, -9, VARIABLE_USER_BASE + m_index));
                *value = m_object->m_slots[m_index];
                ++m_index;
            }
            // Tested again after the slot was given, so the last slot also switches the phase.
            // With 5 slots, indices 2, 3 and 4 are listed, then the index restarts at 0 for the
            // elements.
            if (m_index >= m_object->m_slotCount) {
                if (m_object->m_slotCount >= 2) {
                    m_index = 0;
                    m_phase = 1;
                } else {
                    m_phase = 2;
                }
            }
            return true;
        }
        case 1: {
            // Elements are listed for the objects that keep them in slot 1.
            QVObjectBase* store = JS_HasClass(m_object, "Array") || JS_HasClass(m_object, "Arguments")
                                      ? JS_ElementStore(m_object)
                                      : nullptr;
            // The count is read afresh at each step, so a loop body that shortens the array ends
            // this phase early, and one that appends to it during the phase has the new elements
            // listed.
            if (store == nullptr || m_index >= store->m_slotCount) {
                m_phase = 2;
                return true;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%d", m_index);
            RValue_SetString(name, text);
            *value = store->m_slots[m_index];
            ++m_index;
            if (m_index >= store->m_slotCount) m_phase = 2;
            return true;
        }
        case 2:
            return StepNamed(name, value);
        default:
            return false;
    }
}

bool CPropertyIterator::Next(RValue* name) {
    while (m_phase != 3) {
        RValue entryName;
        RValue_InitUndefined(&entryName);
        // Filled with a plain bitwise copy of the slot or node, which holds no reference of its
        // own; that is why it is not released in this function.
        RValue value;
        if (!Step(&entryName, &value)) {
            RValue_Release(&entryName);
            break;
        }
        bool skip = IsUnset(value) || entryName.Kind() != VALUE_STRING;
        const char* text = TextOf(entryName);
        if (!skip && !m_includeInternal && std::strlen(text) > 2 && std::strncmp(text, "[[", 2) == 0) skip = true;
        // Flags are looked at only if the lowest bit of the filter is set; the value must then
        // share at least one bit with the filter.
        if (!skip && (m_filter & 1u) != 0 && (value.flags & m_filter) == 0) skip = true;
        // Set only while a prototype is walked. With x as 1 on the starting object and 2 on this
        // prototype, the two lookups differ and the name is skipped, as the nearer property hides
        // it.
        if (!skip && m_startingObject != nullptr) {
            RValue nearest = Unset();
            RValue here = Unset();
            JS_GetProperty(m_startingObject, &nearest, text);
            JS_GetProperty(m_object, &here, text);
            skip = nearest.Kind() != here.Kind() || nearest.v64 != here.v64;
            RValue_Release(&nearest);
            RValue_Release(&here);
        }
        if (!skip) {
            RValue_Release(name);
            *name = entryName;
            return true;
        }
        RValue_Release(&entryName);
    }
    if (!m_walkPrototypes) return false;
    if (m_prototypeIterator == nullptr) {
        QVObjectBase* prototype = JS_PrototypeOf(m_object);
        // Each prototype adds a nested iterator and a nested call of Next, so the depth limit
        // bounds the recursion, even on a chain that loops back.
        if (prototype == nullptr || m_depth >= kMaxChainDepth) return false;
        m_prototypeIterator = new CPropertyIterator(prototype, m_filter);
        m_prototypeIterator->m_walkPrototypes = true;
        m_prototypeIterator->m_includeInternal = m_includeInternal;
        // Passes on the object the loop began with, not the direct parent, so that hiding is
        // judged over the whole chain.
        m_prototypeIterator->m_startingObject = m_startingObject != nullptr ? m_startingObject : m_object;
        m_prototypeIterator->m_depth = m_depth + 1;
    }
    if (m_prototypeIterator->Next(name)) return true;
    // Clearing the walk flag afterwards matters: with the pointer null, another call would build
    // the iterator again and repeat its names.
    delete m_prototypeIterator;
    m_prototypeIterator = nullptr;
    // Exhausted: nothing more along the chain.
    m_walkPrototypes = false;
    return false;
}

void CPropertyIterator::Trace(GCMarker* marker) const {
    // The objects are held as raw pointers, so each nested iterator has to report its own to the
    // collector.
    for (const CPropertyIterator* it = this; it != nullptr; it = it->m_prototypeIterator) {
        marker->MarkObject(it->m_object);
        marker->MarkObject(it->m_startingObject);
    }
}

namespace {

// The iterators the for-in builtins made and have not freed: a value of the
// iterator kind is trusted only when it names one of them, so that a copy
// kept past its loop's end can never reach a freed iterator.
std::unordered_set<const void*>& LiveIterators() {
    static std::unordered_set<const void*> live;
    return live;
}

CPropertyIterator* LiveIterator(const RValue& value) {
    // The pointer is only looked up in the set and is not dereferenced, so a stale one can be
    // tested.
    if (value.Kind() != VALUE_ITERATOR || LiveIterators().count(value.ptr) == 0) return nullptr;
    return static_cast<CPropertyIterator*>(value.ptr);
}

}  // namespace

bool JS_IsLiveIterator(const void* iterator) {
    return LiveIterators().count(iterator) != 0;
}

// Starts a for-in loop. Undefined or null yields undefined in place of an iterator, and
// F_JSForInIteratorDelete accepts that without an error.
void F_JSForInIterator(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED || args[0].Kind() == VALUE_NULL) {
        MakeUndefined(&result);
        return;
    }
    RValue object;
    RValue_InitUndefined(&object);
    if (F_JS_ToObject(&object, &args[0]) != JS_STATUS_DONE || object.Kind() != VALUE_OBJECT) {
        RValue_Release(&object);
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    auto* iterator = new CPropertyIterator(object.pObj, RVFLAG_ENUMERABLE);
    iterator->m_walkPrototypes = true;
    // Has to be registered before script sees it, since the other two builtins refuse an unlisted
    // iterator. From here on it lives until F_JSForInIteratorDelete.
    LiveIterators().insert(iterator);
    Reset(&result, VALUE_ITERATOR);
    result.ptr = iterator;
}

namespace {

constexpr const char* kForInImbalance =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

}  // namespace

void F_JSForInIteratorGetNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CPropertyIterator* iterator = argc > 0 ? LiveIterator(args[0]) : nullptr;
    if (iterator == nullptr) {
        VM_Error("%s", kForInImbalance);
        return;
    }
    RValue name;
    RValue_InitUndefined(&name);
    // Names are strings, so an undefined result can mark the end of the loop.
    if (iterator->Next(&name)) {
        RValue_Release(&result);
        result = name;
    } else {
        RValue_Release(&name);
        MakeUndefined(&result);
    }
}

void F_JSForInIteratorDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED) return;
    CPropertyIterator* iterator = LiveIterator(args[0]);
    if (iterator == nullptr) {
        VM_Error("%s", kForInImbalance);
        return;
    }
    // Taken off the list before it is freed, so that remaining copies of the value are refused.
    LiveIterators().erase(iterator);
    delete iterator;
    // The argument becomes undefined, so deleting through the same slot again returns at the first
    // test.
    args[0].ptr = nullptr;
    args[0].kind = VALUE_UNDEFINED;
}
