// Objects, properties and the prototype chain.
#include <cstring>

#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"
#include "script/vm_support.h"

using namespace jsutil;

// Property operations for script objects: creation, reading, writing, defining, deleting, the
// instance test, and conversion between descriptor objects and flagged values. The get, define and
// delete entry points look up a routine stored as an internal property along the prototype chain;
// the default routines work on the stored cells. A property is a value whose flags carry its
// attributes, and an unset value marks an absent property. An accessor is a native-kind object
// with its getter in slot 0 and setter in slot 1. Default lookups run getters, so writes search
// the stored cells for a setter before they read the property.
JSPrototypes g_JSPrototypes;

namespace {

// The numbered slot that holds a name on this object, null when none.
RValue* SlotFor(QVObjectBase* object, const char* name) {
    if (object->m_slots == nullptr || object->m_slotCount <= 0) return nullptr;
    int index = Variable_FindSlotIndex(object, name);
    // The index comes from a name lookup, so it is checked against this object's own slot count
    // before it is used on the slot array.
    if (index < 0 || index >= object->m_slotCount) return nullptr;
    return &object->m_slots[index];
}

// The cell holding an own property (named node first, then the slot); null
// when absent. *node receives the named node when the cell is one.
RValue* OwnCell(QVObjectBase* object, const char* name, CVariableListNode** node) {
    *node = nullptr;
    if (object->m_pVariables != nullptr) {
        CVariableListNode* found = object->m_pVariables->Find(name);
        if (found != nullptr && !IsUnset(found->m_value)) {
            *node = found;
            return &found->m_value;
        }
    }
    // Also reached when a named node exists but its value is unset, so a set slot of the same name
    // still counts as the property.
    RValue* slot = SlotFor(object, name);
    return slot != nullptr && !IsUnset(*slot) ? slot : nullptr;
}

// The first "[[...]]" routine property along the chain from the object:
// found tells whether any object had one.
void* ChainRoutine(QVObjectBase* object, JSInternal which, bool* found) {
    *found = false;
    // The depth limit ends the walk even if the prototype links form a loop; the other chain walks
    // here rely on the same limit.
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
        bool present = false;
        void* routine = JS_InternalRoutine(object, which, &present);
        // Presence decides, not the pointer: a nearer object whose internal property is present
        // with a null routine stops the search and hides routines further up the chain.
        if (present) {
            *found = true;
            return routine;
        }
        object = JS_PrototypeOf(object);
    }
    return nullptr;
}

// True when the object's own lookups run JS_DefaultGetOwnProperty.
bool UsesDefaultOwnLookup(QVObjectBase* object) {
    bool found = false;
    return ChainRoutine(object, JSI_GET_OWN_PROPERTY, &found) == reinterpret_cast<void*>(JS_DefaultGetOwnProperty);
}

// The native object kind is the mark that tells a getter and setter pair from an ordinary object
// value; NewAccessorPair sets it.
bool IsAccessorPair(const QVObjectBase* object) {
    return object != nullptr && object->m_objectKind == QVOBJECT_NATIVE;
}

// The accessor pair of the nearest object along the chain that holds the
// name itself (named node or slot), without running its getter; null when
// that holder's property is a data property or no object holds it. The own
// lookups run getters, so a write must look at the stored cells to find a
// setter.
const RValue* NearestAccessor(QVObjectBase* object, const char* name) {
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
        CVariableListNode* node = nullptr;
        const RValue* cell = OwnCell(object, name, &node);
        // The nearest holder settles the answer. A data property here hides an accessor of the
        // same name further up, so the walk must not continue past it.
        if (cell != nullptr) return JS_IsAccessorValue(cell) ? cell : nullptr;
        object = JS_PrototypeOf(object);
    }
    return nullptr;
}

// Turns a refused definition into a status: JS_STATUS_EXCEPTION when the caller asked for a throw,
// otherwise 0. Nothing is thrown here, so the caller has to act on the result.
int Refused(bool throwFlag) {
    return throwFlag ? JS_STATUS_EXCEPTION : 0;
}

// Step 7 of the default define: the slot of the name, else the named list.
int WriteProperty(QVObjectBase* object, const char* name, const RValue* descriptor) {
    uint32_t attributes = descriptor->flags & JS_ATTRIBUTE_MASK;
    RValue* slot = SlotFor(object, name);
    if (slot != nullptr) {
        // When the descriptor is the slot itself the value is already in place and only the flags
        // need setting; releasing it would destroy the value being written.
        if (slot != descriptor) {
            RValue copy;
            // The copy is taken before the old value is released, so a descriptor that shares its
            // string or object with the slot is still valid when copied.
            RValue_CopyNew(&copy, descriptor);
            RValue_Release(slot);
            *slot = copy;
        }
        // Attributes come from the descriptor, while the array owner bit that arrived with the
        // copied value is kept. Overwriting the flags outright would lose that bit.
        slot->flags = attributes | (slot->flags & RVFLAG_ARRAY_OWNER);
        return 1;
    }
    object->AddRValue(name, descriptor, attributes);
    return 1;
}

}  // namespace

// Accepts decimal digits alone, so "-1", "1.5" and the empty name fail, while "007" passes with
// index 7. The index is written on success and left untouched on failure; callers may pass null
// when they need just the answer. Growth stops once the value reaches 2^40: fourteen nines yield
// 9999999999999, the value after thirteen digits. The remaining characters are still checked, so a
// trailing letter makes the name non-numeric.
bool JS_IsNumericName(const char* name, int64_t* index) {
    if (name == nullptr || *name == '\0') return false;
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Saturates: any index this large is far past every valid element.
        if (value < (int64_t{1} << 40)) value = value * 10 + (*p - '0');
    }
    if (index != nullptr) *index = value;
    return true;
}

// Undefined and unset count as neither data nor accessor, so a false result does not by itself
// mean that the value is an accessor.
bool JS_IsDataValue(const RValue* value) {
    uint32_t kind = value->Kind();
    if (kind == VALUE_UNSET || kind == VALUE_UNDEFINED) return false;
    return !JS_IsAccessorValue(value);
}

bool JS_IsAccessorValue(const RValue* value) {
    return value->Kind() == VALUE_OBJECT && IsAccessorPair(value->pObj);
}

bool JS_IsAbsentValue(const RValue* value) {
    return value->Kind() == VALUE_UNSET;
}

bool JS_IsPrimitive(const RValue* value) {
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
            return true;
        default:
            return false;
    }
}

// The kinds must match before the payloads are compared, so an int32 1 and a real 1.0 are
// different values. Strings compare by their text, not by their pointers.
bool JS_SameValue(const RValue* a, const RValue* b) {
    uint32_t kind = a->Kind();
    if (kind != b->Kind() || kind > VALUE_NULL) return false;
    switch (kind) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            // The 8-byte payloads read as reals, as the values are stored.
            return a->val == b->val;
        case VALUE_STRING: {
            const char* ta = TextOf(*a);
            const char* tb = TextOf(*b);
            return std::strcmp(ta, tb) == 0;
        }
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_OBJECT:
            return a->pObj == b->pObj;
        default:
            return false;
    }
}

// ---- Creating objects ----

QVObjectBase* JS_NewPlainObject(RValue* out) {
    // One unset slot per instance variable, as RValue_NewObject makes them;
    // functions keep their prototype in slot 0 and Arrays their elements in
    // slot 1, so every object has at least those two.
    InstanceVariableCountFn source = RValue_SetInstanceVariableCountSource(nullptr);
    // The setter hands back the previous source, so passing null reads it and this call puts it
    // straight back. Leaving it out would remove the source for later callers.
    RValue_SetInstanceVariableCountSource(source);
    // With no source or a count of 0 the object gets 2 slots; a count of 5 gives 5.
    int slots = source != nullptr ? source() : 0;
    QVObjectBase* object = QVObjectBase_New(slots < 2 ? 2 : slots);
    // Every object starts with the same six internal properties, the first
    // six by number: a new object's list takes them in one copy.
    static_assert(JSI_PROTOTYPE == 0 && JSI_CLASS == 1 && JSI_EXTENSIBLE == 2 && JSI_GET_OWN_PROPERTY == 3 &&
                      JSI_DEFINE_OWN_PROPERTY == 4 && JSI_DELETE == 5,
                  "the internal properties of a new object come first");
    RValue internals[6];
    for (RValue& cell : internals)
        RValue_InitUndefined(&cell);
    SetObject(&internals[JSI_PROTOTYPE], g_JSPrototypes.object);
    JS_InternalStringValue(&internals[JSI_CLASS], "Object");
    internals[JSI_CLASS].flags = 0;
    SetReal(&internals[JSI_EXTENSIBLE], 1.0);
    RValue_InitPointer(&internals[JSI_GET_OWN_PROPERTY], reinterpret_cast<void*>(JS_DefaultGetOwnProperty));
    RValue_InitPointer(&internals[JSI_DEFINE_OWN_PROPERTY], reinterpret_cast<void*>(JS_DefaultDefineOwnProperty));
    RValue_InitPointer(&internals[JSI_DELETE], reinterpret_cast<void*>(JS_DefaultDelete));
    // When the list accepts the block it takes over the cells, so they are not released here. In
    // the other case each one is stored singly through JS_SetInternal and the local value is then
    // released.
    if (object->m_pVariables == nullptr || !object->m_pVariables->SetFirstInternals(internals, 6)) {
        for (int i = 0; i < 6; ++i) {
            JS_SetInternal(object, static_cast<JSInternal>(i), &internals[i]);
            RValue_Release(&internals[i]);
        }
    }
    SetObject(out, object);
    return object;
}

void JS_NewObject(RValue* out) {
    JS_NewPlainObject(out);
}

// ---- Reading ----

void JS_DefaultGetOwnProperty(QVObjectBase* object, RValue* out, const char* name) {
    // Set first, so that a null object or a missing name leaves the caller with the unset value
    // that means absent.
    MakeUnset(out);
    if (object == nullptr) return;
    CVariableListNode* node = nullptr;
    const RValue* cell = OwnCell(object, name, &node);
    if (cell == nullptr) return;
    // An accessor is answered with what its getter gives, not with the pair, so callers of this
    // lookup can't tell from the result that the property has a getter. The cell is copied to a
    // local and the call does not use the stored cell.
    if (JS_IsAccessorValue(cell)) {
        RValue accessor = *cell;
        JS_CallGetter(object, out, &accessor);
        return;
    }
    RValue_Assign(out, cell);
}

void JS_GetOwnProperty(QVObjectBase* object, RValue* out, const char* name) {
    MakeUnset(out);
    bool found = false;
    void* routine = ChainRoutine(object, JSI_GET_OWN_PROPERTY, &found);
    // Unlike define and delete, this has no default to fall back on: if no routine is found along
    // the chain the result stays unset.
    if (routine != nullptr) reinterpret_cast<JSGetOwnPropertyFn>(routine)(object, out, name);
}

void JS_GetProperty(QVObjectBase* object, RValue* out, const char* name) {
    MakeUnset(out);
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
        JS_GetOwnProperty(object, out, name);
        // Undefined ends the search as a found value; only unset moves on to the prototype.
        if (!IsUnset(*out)) return;
        object = JS_PrototypeOf(object);
    }
    MakeUnset(out);
}

void JS_GetValue(QVObjectBase* object, RValue* out, const char* name) {
    JS_GetProperty(object, out, name);
    // The default lookup has already run any getter. This covers an own-lookup routine that
    // returns the pair itself; the pair is saved in a local first because out is reset to
    // undefined before the getter fills it.
    if (JS_IsAccessorValue(out)) {
        RValue accessor = *out;
        MakeUndefined(out);
        JS_CallGetter(object, out, &accessor);
    }
}

// ---- Writing ----

bool JS_CanPut(QVObjectBase* object, const char* name) {
    if (object == nullptr) return false;
    // An own data property read by the ordinary own lookup answers by its
    // writable bit alone: the lookup would give its value and flags as they
    // are stored, and an own property ends the search for an accessor.
    CVariableListNode* node = nullptr;
    if (const RValue* own = OwnCell(object, name, &node)) {
        // The shortcut holds only with the default own lookup, since another routine may report a
        // different value or flags than the stored cell. Undefined values take the longer path
        // below.
        if (!JS_IsAccessorValue(own) && own->Kind() != VALUE_UNDEFINED && UsesDefaultOwnLookup(object))
            return (own->flags & RVFLAG_WRITABLE) != 0;
    }
    if (const RValue* accessor = NearestAccessor(object, name)) {
        const QVObjectBase* pair = accessor->pObj;
        // Slot 1 is the setter half. A pair with just a getter leaves it unset, which makes the
        // property unwritable.
        return pair->m_slotCount > 1 && !IsUndefinedOrUnset(pair->m_slots[1]);
    }
    RValue desc = Unset();
    JS_GetOwnProperty(object, &desc, name);
    if (IsUndefinedOrUnset(desc)) {
        RValue_Release(&desc);
        if (JS_PrototypeOf(object) != nullptr) {
            RValue inherited = Unset();
            JS_GetProperty(object, &inherited, name);
            if (!IsUndefinedOrUnset(inherited) && !JS_IsAccessorValue(&inherited)) {
                // The flags are read before the release, because the value must not be used after
                // it.
                bool writable = (inherited.flags & RVFLAG_WRITABLE) != 0;
                RValue_Release(&inherited);
                return writable;
            }
            RValue_Release(&inherited);
        }
        return object->IsExtensible();
    }
    bool result;
    if (JS_IsAccessorValue(&desc)) {
        const QVObjectBase* pair = desc.pObj;
        result = pair->m_slotCount > 1 && !IsUndefinedOrUnset(pair->m_slots[1]);
    } else {
        result = (desc.flags & RVFLAG_WRITABLE) != 0;
    }
    RValue_Release(&desc);
    return result;
}

void JS_Put(QVObjectBase* object, RValue* value, const char* name, bool throwFlag) {
    if (object == nullptr) return;
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return;
    }
    // JS_CanPut has already confirmed that this accessor has a setter. The value goes to the
    // setter and no cell is written here, even when the accessor sits on a prototype.
    if (const RValue* accessor = NearestAccessor(object, name)) {
        RValue pair = *accessor;
        JS_CallSetter(object, value, &pair);
        return;
    }
    RValue own = Unset();
    JS_GetOwnProperty(object, &own, name);
    // The own lookup can run script code through a getter or a replaced routine. If that raised an
    // exception, the write is dropped so that the object isn't changed while the exception is
    // pending.
    if (JS_ExceptionInFlight()) {
        RValue_Release(&own);
        return;
    }
    if (IsUndefinedOrUnset(own) || JS_IsAccessorValue(&own)) {
        RValue_Release(&own);
        RValue inherited = Unset();
        JS_GetProperty(object, &inherited, name);
        if (JS_IsAccessorValue(&inherited)) {
            JS_CallSetter(object, value, &inherited);
        } else {
            RValue descriptor;
            RValue_CopyNew(&descriptor, value);
            // A property created by assignment gets the standard data attributes, whatever flags
            // the assigned value carried. They are set on the copy, so the caller's value keeps
            // its own.
            descriptor.flags = JS_FLAGS_DATA;
            JS_DefineOwnProperty(object, name, &descriptor, throwFlag);
            RValue_Release(&descriptor);
        }
        RValue_Release(&inherited);
        return;
    }
    // Assigning to an existing property keeps its attributes. They must be saved before own is
    // released, then replace the flags copied from the new value; with them equal, the define step
    // compares as an unchanged attribute set.
    uint32_t attributes = own.flags & JS_ATTRIBUTE_MASK;
    RValue_Release(&own);
    RValue descriptor;
    RValue_CopyNew(&descriptor, value);
    descriptor.flags = attributes;
    const char* className = JS_ClassOf(object);
    // Arrays and arguments objects have their own put routines for an existing property; other
    // classes go through the general define. A new property on either class took the define path
    // above.
    if (className != nullptr && std::strcmp(className, "Array") == 0) {
        JS_ArrayPut(object, &descriptor, name);
    } else if (className != nullptr && std::strcmp(className, "Arguments") == 0) {
        JS_ArgumentsPut(object, &descriptor, name);
    } else {
        JS_DefineOwnProperty(object, name, &descriptor, throwFlag);
    }
    RValue_Release(&descriptor);
}

int JS_DefineOwnProperty(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    if (object == nullptr) return 0;
    bool found = false;
    void* routine = ChainRoutine(object, JSI_DEFINE_OWN_PROPERTY, &found);
    if (routine == nullptr) return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
    return reinterpret_cast<JSDefineOwnPropertyFn>(routine)(object, name, descriptor, throwFlag);
}

// Compares the current property with the descriptor and returns 1 when the definition is accepted,
// or the result of Refused when it isn't. The tests run from the general to the particular, and
// later branches rely on earlier ones having failed. The current value is a local copy read
// through the object's own lookup, and the single exit at the end releases it.
int JS_DefaultDefineOwnProperty(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    if (object == nullptr) return Refused(throwFlag);
    RValue current = Unset();
    JS_GetOwnProperty(object, &current, name);
    int result = 1;
    const uint32_t desc = descriptor->flags & JS_ATTRIBUTE_MASK;
    const uint32_t cur = current.flags & JS_ATTRIBUTE_MASK;
    if (IsUndefinedOrUnset(current)) {
        // An object that never said otherwise takes new properties.
        result = object->IsExtensible() ? WriteProperty(object, name, descriptor) : Refused(throwFlag);
    } else if (IsUnset(*descriptor)) {
        result = 1;
    } else if (JS_SameValue(&current, descriptor) && cur == desc) {
        result = 1;
    } else if ((cur & RVFLAG_CONFIGURABLE) == 0 &&
               ((desc & RVFLAG_CONFIGURABLE) != 0 ||
                ((desc & RVFLAG_ENUMERABLE) != 0 && (cur & RVFLAG_ENUMERABLE) == 0))) {
        result = Refused(throwFlag);
    } else if (JS_IsDataValue(&current) != JS_IsDataValue(descriptor)) {
        VM_Error("%s", "one of these is an accessor i guess??");
        // If VM_Error returns, the replacement goes ahead only with quiet errors on and a
        // configurable current property; otherwise it is refused.
        if (g_VMQuietErrors != 0 && (cur & RVFLAG_CONFIGURABLE) != 0) {
            result = WriteProperty(object, name, descriptor);
        } else {
            result = Refused(throwFlag);
        }
    } else if (JS_IsDataValue(&current)) {
        // A property that is neither configurable nor writable can't become writable or change
        // value: a fixed 5 refuses a 6. If either bit is set, the write goes through.
        if ((cur & RVFLAG_CONFIGURABLE) == 0 && (cur & RVFLAG_WRITABLE) == 0 &&
            ((desc & RVFLAG_WRITABLE) != 0 || !JS_SameValue(&current, descriptor))) {
            result = Refused(throwFlag);
        } else {
            result = WriteProperty(object, name, descriptor);
        }
    } else {
        VM_Error("%s", "these are both accessors i guess??");
        result = g_VMQuietErrors != 0 ? WriteProperty(object, name, descriptor) : Refused(throwFlag);
    }
    RValue_Release(&current);
    return result;
}

// ---- Deleting ----

void JS_DefaultDelete(QVObjectBase* object, RValue* out, const char* name, bool strict) {
    // False is the starting answer, so the early returns below report a failed delete unless they
    // set true themselves.
    SetBool(out, false);
    if (object == nullptr) return;
    int64_t index = 0;
    // On these two classes a numeric name means an element in the element store, so this branch
    // returns without searching the named list or the instance slots.
    if (JS_IsNumericName(name, &index) && (JS_HasClass(object, "Array") || JS_HasClass(object, "Arguments"))) {
        QVObjectBase* store = JS_ElementStore(object);
        if (store != nullptr && index < store->m_slotCount) {
            RValue_Release(&store->m_slots[index]);
            store->m_slots[index].flags = 0;
            SetBool(out, true);
        }
        return;
    }
    CVariableListNode* node = nullptr;
    RValue* cell = OwnCell(object, name, &node);
    // Deleting a name the object doesn't hold succeeds. Prototypes are not searched, so an
    // inherited property stays visible after the delete.
    if (cell == nullptr) {
        SetBool(out, true);
        return;
    }
    if ((cell->flags & RVFLAG_CONFIGURABLE) == 0) {
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    // A named property loses its whole node. A slot belongs to the object's fixed slot array and
    // can't be removed, so it is emptied and marked unset, which OwnCell treats as absent.
    if (node != nullptr) {
        object->m_pVariables->Remove(node);
    } else {
        RValue_Release(cell);
        cell->kind = VALUE_UNSET;
    }
    SetBool(out, true);
}

void JS_Delete(QVObjectBase* object, RValue* out, const char* name, bool strict) {
    bool found = false;
    void* routine = ChainRoutine(object, JSI_DELETE, &found);
    if (routine == nullptr) {
        JS_DefaultDelete(object, out, name, strict);
        return;
    }
    reinterpret_cast<JSDeleteFn>(routine)(object, out, name, strict);
}

// ---- Instances ----

int JS_DefaultHasInstance(QVObjectBase* function, RValue* value) {
    if (value->Kind() != VALUE_OBJECT || value->pObj == nullptr) return 0;
    if (function == nullptr || function->m_slotCount < 1 || function->m_slots[0].Kind() != VALUE_OBJECT ||
        function->m_slots[0].pObj == nullptr)
        return 2;
    QVObjectBase* prototype = function->m_slots[0].pObj;
    QVObjectBase* object = JS_PrototypeOf(value->pObj);
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
        if (object == prototype) return 1;
        object = JS_PrototypeOf(object);
    }
    return 0;
}

// ---- Descriptors ----

namespace {

// Reads a descriptor field: false when absent.
bool DescriptorField(QVObjectBase* object, const char* name, RValue* out) {
    // The probe separates a missing field from one that holds undefined; the second counts as
    // present. When the field is missing, out is left as it was.
    RValue probe = Unset();
    JS_GetProperty(object, &probe, name);
    bool present = !IsUnset(probe);
    RValue_Release(&probe);
    if (!present) return false;
    JS_GetValue(object, out, name);
    return true;
}

QVObjectBase* NewAccessorPair() {
    // Both halves start unset, so a half that is never filled reads as missing when JS_CanPut
    // looks for a setter.
    QVObjectBase* pair = QVObjectBase_Alloc(2, VALUE_UNSET);
    pair->m_objectKind = QVOBJECT_NATIVE;
    return pair;
}

}  // namespace

// Builds the flagged value that the define routines take from a script object, and returns 0 on
// success or 1 when the input isn't a usable descriptor. A value of 5 with writable true gives 5
// with just the writable bit; a descriptor with both value and get gives 1. A non-object input
// returns before out is touched.
int JS_ToPropertyDescriptor(RValue* out, const RValue* value) {
    if (value->Kind() != VALUE_OBJECT || value->pObj == nullptr) return 1;
    QVObjectBase* object = value->pObj;
    MakeUndefined(out);
    uint32_t attributes = 0;
    bool data = false;
    QVObjectBase* pair = nullptr;
    RValue field;
    RValue_InitUndefined(&field);
    if (DescriptorField(object, "value", &field)) {
        RValue_Assign(out, &field);
        data = true;
    }
    static const struct {
        const char* name;
        uint32_t bit;
    } kBits[] = {
        {"enumerable", RVFLAG_ENUMERABLE}, {"configurable", RVFLAG_CONFIGURABLE}, {"writable", RVFLAG_WRITABLE}};
    for (const auto& entry : kBits) {
        if (!DescriptorField(object, entry.name, &field)) continue;
        if (JS_ToBoolean(&field)) attributes |= entry.bit;
        // The presence of the field makes this a data descriptor, even when it is false. This loop
        // must run before the getter and setter loop, which tests data to reject mixed
        // descriptors.
        if (entry.bit == RVFLAG_WRITABLE) data = true;
    }
    const char* const kHalves[] = {"get", "set"};
    for (int half = 0; half < 2; ++half) {
        if (!DescriptorField(object, kHalves[half], &field)) continue;
        bool callable = field.Kind() == VALUE_OBJECT && JS_IsCallable(&field);
        // Undefined is accepted for get or set: a pair is still made, with that half left unset.
        // Anything else that isn't callable is an error, as is either half beside value or
        // writable.
        if ((!callable && field.Kind() != VALUE_UNDEFINED) || data) {
            RValue_Release(&field);
            MakeUndefined(out);
            return 1;
        }
        if (pair == nullptr) pair = NewAccessorPair();
        if (callable) {
            pair->m_slots[half].v64 = 0;
            pair->m_slots[half].pObj = field.pObj;
            pair->m_slots[half].flags = 0;
            pair->m_slots[half].kind = VALUE_ACCESSOR;
        }
    }
    RValue_Release(&field);
    if (pair != nullptr) SetObject(out, pair);
    // Set last, so the attributes replace any flags that came with the assigned value or the pair.
    out->flags = attributes;
    return 0;
}

// Does the reverse of JS_ToPropertyDescriptor: builds a plain object with get and set, or value
// and writable, followed by enumerable and configurable. An absent or undefined property gives
// undefined rather than an object.
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor) {
    if (IsUndefinedOrUnset(*descriptor)) {
        MakeUndefined(out);
        return;
    }
    RValue result;
    RValue_InitUndefined(&result);
    QVObjectBase* object = JS_NewPlainObject(&result);
    RValue field;
    RValue_InitUndefined(&field);
    // Defines one field and then releases the shared local, so it can be filled again for the next
    // name.
    auto define = [&](const char* name) {
        field.flags = JS_FLAGS_DATA;
        JS_DefineOwnProperty(object, name, &field, false);
        RValue_Release(&field);
    };
    if (JS_IsAccessorValue(descriptor)) {
        const QVObjectBase* pair = descriptor->pObj;
        for (int half = 0; half < 2; ++half) {
            const RValue& slot = pair->m_slots[half];
            // A callable half is stored under the accessor kind, so it is rewrapped as an ordinary
            // object value before script code sees it. An empty half is reported as undefined.
            if (slot.Kind() == VALUE_ACCESSOR || slot.Kind() == VALUE_OBJECT) {
                SetObject(&field, slot.pObj);
            } else {
                MakeUndefined(&field);
            }
            define(half == 0 ? "get" : "set");
        }
    } else {
        RValue_Assign(&field, descriptor);
        define("value");
        SetBool(&field, (descriptor->flags & RVFLAG_WRITABLE) != 0);
        define("writable");
    }
    SetBool(&field, (descriptor->flags & RVFLAG_ENUMERABLE) != 0);
    define("enumerable");
    SetBool(&field, (descriptor->flags & RVFLAG_CONFIGURABLE) != 0);
    define("configurable");
    // Released only after the last read of the descriptor, so out and descriptor may be the same
    // value. The finished object is then moved into out without another copy, and result must not
    // be released.
    RValue_Release(out);
    *out = result;
}
