/*
 * Stores and finds the internal properties of objects, such as [[Prototype]] and [[Call_Script]].
 * One JSInternal index ties together a property's name, its key value and its cell in the object's
 * variable list. Setters write the cell in place or assign a value to it, and do nothing for an
 * object without a list. Readers report a missing property, or one of the wrong kind, as null.
 * Common class names share one string record each while JS_ShareInternalTexts is on; otherwise
 * each object gets its own text.
 */
#include "script/object/js_internal.h"

#include <cstring>
#include <iterator>

#include "script/object_base.h"
#include "script/variable_list.h"

namespace {

// The keys point into this table; its bytes are never read.
alignas(8) char g_keyTargets[JSI_COUNT];
static_assert(JSI_COUNT <= VARIABLE_LIST_INTERNAL_VALUES, "every internal property is an internal value of the lists");

// Indexed by JSInternal, so the order must follow that enumeration. JS_InternalByName turns a
// position here back into a property.
const char* const kNames[JSI_COUNT] = {
    "[[Prototype]]",
    "[[Class]]",
    "[[Extensible]]",
    "[[GetOwnProperty]]",
    "[[DefineOwnProperty]]",
    "[[Delete]]",
    "[[HasInstance]]",
    "[[Construct]]",
    "[[Call_Script]]",
    "[[Call_Cpp]]",
    "[[Call_Cpp_Builtin]]",
    "[[Scope]]",
    "[[Code]]",
    "[[FormalParameters]]",
    "[[PrimitiveValue]]",
    "[[PrimitiveValue_UTF16]]",
};

struct KeyTable {
    RValue keys[JSI_COUNT];
    KeyTable() {
        for (int i = 0; i < JSI_COUNT; ++i) {
            // Clears the whole 64-bit value first, so no stray bits remain where a pointer is
            // narrower than that.
            keys[i].v64 = 0;
            keys[i].ptr = &g_keyTargets[i];
            keys[i].flags = 0;
            keys[i].kind = VALUE_PTR;
        }
    }
};

const KeyTable& Keys() {
    // Built on first use, so keys are also available to code that runs during static
    // initialisation.
    static const KeyTable table;
    return table;
}

}  // namespace

// Unlike JS_InternalName this does not check the range: which must be a real property below
// JSI_COUNT.
const RValue* JS_InternalKey(JSInternal which) {
    return &Keys().keys[which];
}

const char* JS_InternalName(JSInternal which) {
    return which >= 0 && which < JSI_COUNT ? kNames[which] : "";
}

bool JS_InternalByName(const char* name, JSInternal* which) {
    // These tests also make name[2] readable below: after two brackets it is at worst the
    // terminator.
    if (name == nullptr || name[0] != '[' || name[1] != '[') return false;
    for (int i = 0; i < JSI_COUNT; ++i) {
        // The third letter tells most names apart before any whole compare.
        if (kNames[i][2] == name[2] && std::strcmp(name, kNames[i]) == 0) {
            if (which != nullptr) *which = static_cast<JSInternal>(i);
            return true;
        }
    }
    return false;
}

bool JS_IsInternalKey(const RValue* key, JSInternal* which) {
    if (key == nullptr || key->Kind() != VALUE_PTR) return false;
    auto* p = static_cast<const char*>(key->ptr);
    // A key is known by its address alone, and its offset in the table is the property: offset 2
    // is [[Extensible]].
    if (p < g_keyTargets || p >= g_keyTargets + JSI_COUNT) return false;
    if (which != nullptr) *which = static_cast<JSInternal>(p - g_keyTargets);
    return true;
}

void JS_SetInternal(QVObjectBase* object, JSInternal which, const RValue* value) {
    if (object == nullptr || object->m_pVariables == nullptr) return;
    RValue* cell = object->m_pVariables->InternalCell(which);
    RValue_Assign(cell, value);
    // Cleared after the assignment, so the cell ends up without flags whatever value carried.
    cell->flags = 0;
}

namespace {

// The released cell of an internal property, null without a named list.
// Every new object sets several: they are written in place, with no copy
// to count references for.
RValue* ReleasedInternalCell(QVObjectBase* object, JSInternal which) {
    if (object == nullptr || object->m_pVariables == nullptr) return nullptr;
    RValue* cell = object->m_pVariables->InternalCell(which);
    // The old value must be let go here, because the callers overwrite the cell without looking at
    // it.
    if (cell != nullptr && RValue_MayHoldReference(cell)) RValue_Free(cell);
    return cell;
}

}  // namespace

void JS_SetInternalObject(QVObjectBase* object, JSInternal which, QVObjectBase* target) {
    RValue* cell = ReleasedInternalCell(object, which);
    if (cell == nullptr) return;
    cell->v64 = 0;
    // A null target is stored as an object value with a null pointer, so the property is still
    // present.
    cell->pObj = target;
    cell->flags = 0;
    cell->kind = VALUE_OBJECT;
}

void JS_SetInternalPointer(QVObjectBase* object, JSInternal which, void* pointer) {
    RValue* cell = ReleasedInternalCell(object, which);
    if (cell == nullptr) return;
    RValue_InitPointer(cell, pointer);
    cell->flags = 0;
}

namespace {

// The class names every object carries, shared while the runtime runs
// instead of one text per object.
const char* const kSharedTexts[] = {"Object", "Function", "Array", "Arguments", "Error"};
RValueString* g_sharedTexts[std::size(kSharedTexts)] = {};

}  // namespace

void JS_ShareInternalTexts(bool on) {
    for (size_t i = 0; i < std::size(kSharedTexts); ++i) {
        // Drops the old record first, so switching on twice does not leak one, and switching off
        // is just this step.
        g_sharedTexts[i] = RValueString_Drop(g_sharedTexts[i]);
        if (on) g_sharedTexts[i] = RValueString_New(kSharedTexts[i]);
    }
}

void JS_InternalStringValue(RValue* out, const char* text) {
    RValue_InitUndefined(out);
    for (size_t i = 0; i < std::size(kSharedTexts); ++i) {
        // While sharing is off the records are not there, and the text gets a string of its own
        // below.
        if (g_sharedTexts[i] != nullptr && std::strcmp(text, kSharedTexts[i]) == 0) {
            RValue_SetStringRecordCopy(out, g_sharedTexts[i]);
            return;
        }
    }
    RValue_InitString(out, text);
}

void JS_SetInternalString(QVObjectBase* object, JSInternal which, const char* text) {
    RValue value;
    JS_InternalStringValue(&value, text);
    JS_SetInternal(object, which, &value);
    // The cell was given its value by assignment, so this local hold on the string has to be
    // released.
    RValue_Release(&value);
}

void JS_SetInternalReal(QVObjectBase* object, JSInternal which, double d) {
    RValue* cell = ReleasedInternalCell(object, which);
    if (cell == nullptr) return;
    RValue_InitReal(cell, d);
    cell->flags = 0;
}

const char* JS_ClassOf(const QVObjectBase* object) {
    const RValue* value = JS_FindInternal(object, JSI_CLASS);
    if (value == nullptr || value->Kind() != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    // A string record without text reads as an empty class name; null is kept for having no class
    // string.
    return value->pRefString->m_pString != nullptr ? value->pRefString->m_pString : "";
}

bool JS_HasClass(const QVObjectBase* object, const char* className) {
    const char* text = JS_ClassOf(object);
    return text != nullptr && std::strcmp(text, className) == 0;
}

void* JS_InternalRoutine(const QVObjectBase* object, JSInternal which, bool* present) {
    const RValue* value = JS_FindInternal(object, which);
    // Lets a caller tell a missing property from one that holds a null pointer or another kind,
    // since all of these return null.
    if (present != nullptr) *present = value != nullptr;
    if (value == nullptr || value->Kind() != VALUE_PTR) return nullptr;
    return value->ptr;
}
