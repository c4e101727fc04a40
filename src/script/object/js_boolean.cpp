// The Boolean constructor and Boolean.prototype.
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/variable.h"

using namespace jsutil;

namespace {

// The this object when it is a Boolean; null otherwise.
QVObjectBase* BooleanThis(CInstance* self) {
    QVObjectBase* object = Instance_Object(self);
    // The null test comes first, so JS_HasClass is not reached without an object. The class name
    // here must stay the same as the one the constructor and JS_InitBoolean store under JSI_CLASS.
    return object != nullptr && JS_HasClass(object, "Boolean") ? object : nullptr;
}

// Handles Boolean(x) called as a plain function: it converts the argument to a primitive and
// creates no object. With no arguments the result is false.
void BooleanCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBool(&result, argc > 0 && args != nullptr && JS_ToBoolean(&args[0]));
}

void BooleanToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = BooleanThis(self);
    if (object == nullptr) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        // Leaves result untouched and keeps the null object away from the lookup below.
        return;
    }
    const RValue* primitive = JS_FindInternal(object, JSI_PRIMITIVE_VALUE);
    const char* text = "unknown-bool";
    // The primitive is kept as a number, so 1.0 gives "true" and 0.0 gives "false". A missing or
    // non-numeric entry keeps the fallback text.
    if (primitive != nullptr && IsNumberKind(primitive->Kind())) text = NumberOf(*primitive) != 0.0 ? "true" : "false";
    MakeUndefined(&result);
    RValue_InitString(&result, text);
}

void BooleanValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = BooleanThis(self);
    if (object == nullptr) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    const RValue* primitive = JS_FindInternal(object, JSI_PRIMITIVE_VALUE);
    // Unlike BooleanToString, a missing or non-numeric primitive is not told apart here: it reads
    // as false.
    SetBool(&result, primitive != nullptr && IsNumberKind(primitive->Kind()) && NumberOf(*primitive) != 0.0);
}

}  // namespace

void F_JSBooleanConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool flag = argc > 0 && args != nullptr && JS_ToBoolean(&args[0]);
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* object = JS_NewPlainObject(&made);
    JS_SetInternalObject(object, JSI_PROTOTYPE, g_JSPrototypes.boolean);
    JS_SetInternalString(object, JSI_CLASS, "Boolean");
    // Stored as a real because both prototype methods accept the value only if it passes
    // IsNumberKind.
    JS_SetInternalReal(object, JSI_PRIMITIVE_VALUE, flag ? 1.0 : 0.0);
    // Slot 0, where a function keeps its "prototype", holds an object that
    // names the new Boolean as its constructor.
    RValue slotValue;
    RValue_InitUndefined(&slotValue);
    QVObjectBase* slotObject = JS_NewPlainObject(&slotValue);
    slotObject->AddObject("constructor", object, JS_FLAGS_HIDDEN);
    SetObject(&object->m_slots[0], slotObject);
    object->m_slots[0].flags = JS_FLAGS_HIDDEN;
    RValue_Release(&result);
    result = made;
}

void JS_InitBoolean() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    // F_JSBooleanConstruct links new objects to this pointer, so it must be set before the first
    // Boolean is constructed.
    g_JSPrototypes.boolean = prototype;
    JS_SetInternalString(prototype, JSI_CLASS, "Boolean");
    // The prototype is itself a Boolean holding false, so calling toString directly on it yields
    // "false" instead of a TypeError.
    JS_SetInternalReal(prototype, JSI_PRIMITIVE_VALUE, 0.0);
    prototype->AddObject("toString", JS_NewNativeFunction(BooleanToString, 0, false), 0);
    prototype->AddObject("valueOf", JS_NewNativeFunction(BooleanValueOf, 0, false), 0);

    QVObjectBase* constructor = JS_NewNativeFunction(BooleanCall, 0, false);
    // Construction takes this separate entry, while a plain call runs BooleanCall. The cast drops
    // the type, so the signature must match what the code invoking the pointer expects.
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(F_JSBooleanConstruct));
    SetObject(&constructor->m_slots[0], prototype);
    constructor->m_slots[0].flags = JS_FLAGS_HIDDEN;
    prototype->AddObject("constructor", constructor, 0);
    // Without a global object the name is not registered, but the prototype stays reachable
    // through g_JSPrototypes.
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Boolean", constructor, 0);
}
