// Installs the object runtime into the layers that call it: the
// interpreter's object-runtime hooks, the object base's property lookup,
// js_number's ToPrimitive and the collector (for-in iterators, the
// exception value and the standard prototypes as roots).
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/js_number.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/variable_list.h"

using namespace jsutil;

namespace {

// Connects two sides by filling tables of function pointers. MakeHooks builds small adapters that
// fit the object runtime's routines to the signatures the interpreter calls, and
// JS_StartObjectRuntime hands over that table together with the chain lookups, the number
// conversion hook and the collector callbacks. JS_StopObjectRuntime puts empty or reduced tables
// in their place and then clears g_JSPrototypes. This flag links the two calls: it records whether
// MarkRoots is registered, so that a repeated start adds it once and a stop removes it just when
// it is there.
bool g_rootRegistered = false;

// g_JSPrototypes holds plain pointers, which the collector learns of through this list. A
// prototype field added to that struct has to be added here too, or nothing in this routine keeps
// its object marked.
void MarkRoots(GCMarker* marker, void*) {
    marker->MarkValue(&g_VMState.exceptionValue);
    QVObjectBase* const prototypes[] = {
        g_JSPrototypes.object,    g_JSPrototypes.function,   g_JSPrototypes.array,          g_JSPrototypes.error,
        g_JSPrototypes.evalError, g_JSPrototypes.rangeError, g_JSPrototypes.referenceError, g_JSPrototypes.syntaxError,
        g_JSPrototypes.typeError, g_JSPrototypes.uriError,   g_JSPrototypes.builtins,       g_JSPrototypes.boolean,
        g_JSPrototypes.number,    g_JSPrototypes.string,     g_JSPrototypes.date,           g_JSPrototypes.regExp,
    };
    for (QVObjectBase* prototype : prototypes)
        marker->MarkObject(prototype);
}

// The tracer receives an untyped pointer, so JS_IsLiveIterator is asked before the cast. A pointer
// that is no live iterator is skipped without being dereferenced here.
void TraceIterator(void* iterator, GCMarker* marker) {
    if (JS_IsLiveIterator(iterator)) static_cast<const CPropertyIterator*>(iterator)->Trace(marker);
}

// The object base's lookup along the chain: a view of the first own cell
// (named node, then slot) found, accessors left as they are.
void ChainView(QVObjectBase* object, RValue* out, const char* name) {
    *out = Unset();
    JSInternal internal;
    // Names of internal properties take a path of their own, which ends in a return even when
    // nothing was found. Such a name is therefore not looked for among the named nodes or slots.
    if (JS_InternalByName(name, &internal)) {
        for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
            const RValue* value = JS_FindInternal(object, internal);
            if (value != nullptr && !IsUnset(*value)) {
                *out = *value;
                return;
            }
            object = JS_PrototypeOf(object);
        }
        return;
    }
    // The depth limit ends the walk on a prototype chain that loops back on itself; out then stays
    // Unset, as for a missing property.
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
        if (object->m_pVariables != nullptr) {
            const CVariableListNode* node = object->m_pVariables->Find(name);
            // An Unset value counts as absent, so the search moves on to the slot of the same name
            // and then to the prototype. A property that holds undefined does count as found.
            if (node != nullptr && !IsUnset(node->m_value)) {
                *out = node->m_value;
                return;
            }
        }
        int index = Variable_FindSlotIndex(object, name);
        if (index >= 0 && index < object->m_slotCount && !IsUnset(object->m_slots[index])) {
            *out = object->m_slots[index];
            return;
        }
        object = JS_PrototypeOf(object);
    }
}

// ChainView of "[[Extensible]]" without finding the internal property by its name.
void ExtensibleView(QVObjectBase* object, RValue* out) {
    *out = Unset();
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth) {
        const RValue* value = JS_FindInternal(object, JSI_EXTENSIBLE);
        if (value != nullptr && !IsUnset(*value)) {
            *out = *value;
            return;
        }
        object = JS_PrototypeOf(object);
    }
}

int ToPrimitiveForNumber(RValue* out, RValue* value, uint32_t hint) {
    return F_JS_ToPrimitive(out, value, hint);
}

VMObjectRuntimeHooks MakeHooks() {
    VMObjectRuntimeHooks hooks;
    hooks.throwReferenceError = JS_ThrowReferenceError;
    hooks.throwTypeError = JS_ThrowTypeError;
    // On success out is not released, because what it holds goes to the caller with the object
    // pointer. It starts as undefined so that the failure path can release it even if the
    // conversion wrote nothing.
    hooks.toObject = [](RValue* value, QVObjectBase** object, bool* temporary) {
        *temporary = false;
        RValue out;
        RValue_InitUndefined(&out);
        if (F_JS_ToObject(&out, value) != JS_STATUS_DONE || out.Kind() != VALUE_OBJECT) {
            RValue_Release(&out);
            return false;
        }
        *object = out.pObj;
        return true;
    };
    hooks.createArguments = [](QVObjectBase* function, int argc, RValue* args) -> QVObjectBase* {
        RValue out;
        RValue_InitUndefined(&out);
        JS_CreateArgumentsObject(&out, function, argc, args, false);
        return out.pObj;
    };
    // The accessor arrives as a bare object, while JS_CallGetter takes the getter and setter pair
    // as a value, so it is wrapped in a local first.
    hooks.callGetter = [](QVObjectBase* holder, QVObjectBase* accessor, RValue* out) {
        RValue pair = ObjectValue(accessor);
        JS_CallGetter(holder, out, &pair);
    };
    hooks.callSetter = [](QVObjectBase* holder, QVObjectBase* accessor, RValue* value) {
        RValue pair = ObjectValue(accessor);
        JS_CallSetter(holder, value, &pair);
    };
    hooks.toString = [](const RValue* value, RValue* out) { return JS_ToString(out, value) == JS_STATUS_DONE; };
    hooks.getValue = JS_GetValue;
    hooks.getOwnPropertyByValue = [](QVObjectBase* object, const RValue* key, RValue* out) {
        RValue holder = ObjectValue(object);
        return JS_GetOwnPropertyByValue(&holder, key, out);
    };
    hooks.canPut = JS_CanPut;
    hooks.put = [](QVObjectBase* object, RValue* value, const char* key) { JS_Put(object, value, key, false); };
    // Success needs a boolean result that is not zero. If JS_Delete leaves result undefined, the
    // interpreter is told that nothing was deleted.
    hooks.deleteProperty = [](QVObjectBase* object, const char* name) {
        RValue result;
        RValue_InitUndefined(&result);
        JS_Delete(object, &result, name, false);
        return result.Kind() == VALUE_BOOL && result.val != 0.0;
    };
    // The interpreter passes 0 for "no preference", which becomes VALUE_UNDEFINED here; other
    // hints go through unchanged.
    hooks.toPrimitive = [](RValue* out, RValue* value, int hint) {
        return F_JS_ToPrimitive(out, value, hint == 0 ? VALUE_UNDEFINED : static_cast<uint32_t>(hint));
    };
    hooks.toNumber = JS_ToNumber;
    hooks.toBoolean = JS_ToBoolean;
    hooks.toInt32 = [](RValue* out, RValue* value) { return JS_ToInt32(out, value); };
    hooks.toUint32 = [](RValue* out, RValue* value) { return JS_ToUint32(out, value); };
    hooks.relationalCompare = [](RValue* out, RValue* x, RValue* y, bool leftFirst) {
        return JS_AbstractRelationalCompare(out, x, y, leftFirst);
    };
    hooks.abstractEquals = [](RValue* out, RValue* a, RValue* b) { return JS_AbstractEquals(out, a, b); };
    hooks.strictEquals = JS_StrictEquals;
    // The interpreter asks only whether the property is there: a present
    // value (which the lookup may have made) is let go and reported as undefined.
    hooks.getProperty = [](QVObjectBase* object, RValue* out, const char* name) {
        RValue found = Unset();
        JS_GetProperty(object, &found, name);
        // Presence has to be read before the release, since found is no longer meaningful after
        // it.
        bool present = !IsUnset(found);
        RValue_Release(&found);
        *out = Unset();
        if (present) RValue_InitUndefined(out);
    };
    hooks.freeTryHandlers = JS_FreeTryHandlers;
    return hooks;
}

}  // namespace

void JS_StartObjectRuntime() {
    VM_SetObjectRuntimeHooks(MakeHooks());
    // Static because the object base is given the address of this table, which must outlive the
    // call.
    static QVObjectBaseServices services;
    services.globalObject = Variable_GlobalObject;
    services.findGlobalIndex = Variable_FindGlobalIndex;
    services.findInstanceIndex = Variable_FindInstanceIndex;
    services.getProperty = ChainView;
    services.getExtensible = ExtensibleView;
    QVObjectBase_SetServices(&services);
    JS_SetToPrimitiveHook(ToPrimitiveForNumber);
    GC_SetIteratorTracer(TraceIterator);
    JS_ShareInternalTexts(true);
    // The flag takes the result of the registration, so one that failed is tried again at the next
    // start.
    if (!g_rootRegistered) g_rootRegistered = GC_AddRootEnumerator(MarkRoots, nullptr);
}

void JS_StopObjectRuntime() {
    VM_SetObjectRuntimeHooks(VMObjectRuntimeHooks());
    static QVObjectBaseServices services;
    services.globalObject = Variable_GlobalObject;
    services.findGlobalIndex = Variable_FindGlobalIndex;
    services.findInstanceIndex = Variable_FindInstanceIndex;
    // The two property lookups are withdrawn, while the global and instance index lookups stay
    // installed.
    services.getProperty = nullptr;
    services.getExtensible = nullptr;
    QVObjectBase_SetServices(&services);
    JS_SetToPrimitiveHook(nullptr);
    GC_SetIteratorTracer(nullptr);
    if (g_rootRegistered) GC_RemoveRootEnumerator(MarkRoots, nullptr);
    g_rootRegistered = false;
    JS_ResetExceptionState();
    JS_ShareInternalTexts(false);
    // Cleared after MarkRoots is unregistered. JS_NewStringObject and the init routines read these
    // pointers, so the prototypes must be set up again before objects are made after a restart.
    g_JSPrototypes = JSPrototypes();
}
