// Internal properties of the object runtime ("[[Prototype]]", "[[Class]]",
// the call machinery ...). They live in an object's named list, but as its
// numbered internal values, never as nodes under a name: no name a script,
// bytecode or JSON text can spell reaches them, and a property that a script
// names "[[Class]]" stays an ordinary property. Every property access and
// call reads them, so they are found by number without hashing.
#pragma once

#include <cstdint>

#include "script/object_base.h"
#include "script/rvalue.h"
#include "script/variable_list.h"

enum JSInternal : int {
    JSI_PROTOTYPE,
    JSI_CLASS,
    JSI_EXTENSIBLE,
    JSI_GET_OWN_PROPERTY,
    JSI_DEFINE_OWN_PROPERTY,
    JSI_DELETE,
    JSI_HAS_INSTANCE,
    JSI_CONSTRUCT,
    JSI_CALL_SCRIPT,
    JSI_CALL_CPP,
    JSI_CALL_CPP_BUILTIN,
    JSI_SCOPE,
    JSI_CODE,
    JSI_FORMAL_PARAMETERS,
    JSI_PRIMITIVE_VALUE,
    JSI_PRIMITIVE_VALUE_UTF16,
    JSI_COUNT
};

// A key value that stands for an internal property (kind pointer, into this
// module), for code that hands internal properties around as keys.
const RValue* JS_InternalKey(JSInternal which);
// Its display name, "[[Prototype]]" and so on.
const char* JS_InternalName(JSInternal which);
// True when the engine's own text names an internal property ("[[Class]]");
// only engine code asks this, never with a name from a script.
bool JS_InternalByName(const char* name, JSInternal* which);
// True when key is one of the internal keys; *which receives it.
bool JS_IsInternalKey(const RValue* key, JSInternal* which);

// The object's own internal property (its named list only), as the cell
// that holds it; null when absent.
inline RValue* JS_FindInternal(const QVObjectBase* object, JSInternal which) {
    if (object == nullptr || object->m_pVariables == nullptr) return nullptr;
    return object->m_pVariables->Internal(which);
}
// Writes the own internal property with flags 0 (references taken), adding
// it when missing, whether or not the object is extensible.
void JS_SetInternal(QVObjectBase* object, JSInternal which, const RValue* value);
void JS_SetInternalObject(QVObjectBase* object, JSInternal which, QVObjectBase* target);
void JS_SetInternalPointer(QVObjectBase* object, JSInternal which, void* pointer);
// While on, the class names of the standard objects share one text each.
void JS_ShareInternalTexts(bool on);
void JS_SetInternalString(QVObjectBase* object, JSInternal which, const char* text);
// The string value JS_SetInternalString stores for text (the shared text
// when there is one), owned by the caller; what out held is not released.
void JS_InternalStringValue(RValue* out, const char* text);
void JS_SetInternalReal(QVObjectBase* object, JSInternal which, double value);

// The own "[[Prototype]]" object; null for none or a null prototype.
inline QVObjectBase* JS_PrototypeOf(const QVObjectBase* object) {
    const RValue* prototype = JS_FindInternal(object, JSI_PROTOTYPE);
    return prototype != nullptr && prototype->Kind() == VALUE_OBJECT ? prototype->pObj : nullptr;
}
// The own "[[Class]]" text, null when the object has none.
const char* JS_ClassOf(const QVObjectBase* object);
bool JS_HasClass(const QVObjectBase* object, const char* className);
// The routine address held by an own internal property of the runtime's
// pointer kind; null otherwise. *present tells whether such a property exists.
void* JS_InternalRoutine(const QVObjectBase* object, JSInternal which, bool* present = nullptr);
