// The standard objects: the global object's own properties, the builtins
// object ("tl"), Function and Object with their prototypes, and the Object
// functions for prototypes, descriptors and integrity levels.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/console.h"
#include "script/builtin_registry.h"
#include "script/object/js_global.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

using namespace jsutil;

namespace {

// Upper bound on the list length that apply accepts. The length comes from a script object and
// sizes an array of RValues, so it is tested before the allocation: 65535 passes, 65536 ends in a
// RangeError.
constexpr int kMaxApplyArguments = 65535;

QVObjectBase* Self(CInstance* self) {
    return Instance_Object(self);
}

void AddMethod(QVObjectBase* object, const char* name, JSNativeFn routine, int length) {
    object->AddObject(name, JS_NewNativeFunction(routine, length, false), JS_FLAGS_HIDDEN);
}

// Slot 0 of a constructor holds its prototype object. The function must already have that slot.
// The flags are written after SetObject, so they stand whatever SetObject leaves there.
void SetSlot0(QVObjectBase* function, QVObjectBase* prototype, uint32_t flags) {
    SetObject(&function->m_slots[0], prototype);
    function->m_slots[0].flags = flags;
}

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The call routine of Function.prototype, which is itself callable: it takes any arguments and
// answers undefined.
void ReturnUndefined(RValue& result, CInstance*, CInstance*, int, RValue*) {
    MakeUndefined(&result);
}

// O, the first argument, as an object; null (after TypeError "NoMessage")
// when it is missing or no object.
QVObjectBase* ObjectArgument(int argc, RValue* args) {
    // A null reference, an object value with a null pointer, is refused like a number or a string.
    // Callers return at once on null and leave result as they got it.
    if (argc < 1 || args == nullptr || args[0].Kind() != VALUE_OBJECT || args[0].pObj == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return args[0].pObj;
}

void ReturnObject(RValue& result, QVObjectBase* object) {
    SetObject(&result, object);
}

// ---- Function ----

void FunctionToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    // The class test stops a script from borrowing this method for some other kind of object.
    if (object == nullptr || !JS_HasClass(object, "Function")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    Reset(&result, VALUE_UNDEFINED);
    // The text is fixed: no name, parameter or body of the function shows in it.
    RValue_InitString(&result, "function () {}");
}

// The this object of call and apply.
QVObjectBase* ThisFor(const RValue* thisArg) {
    // Without an argument the function runs on the global object. An object is passed on as it is,
    // without conversion.
    if (thisArg == nullptr) return Variable_GlobalObject();
    if (thisArg->Kind() == VALUE_OBJECT) return thisArg->pObj;
    switch (thisArg->Kind()) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        // Primitives are boxed so that the function gets an object as this: 5 becomes a Number
        // object. F_JS_ToObject refuses undefined and null by its status, without throwing, so
        // those two end at the global object with no exception left behind.
        case VALUE_BOOL: {
            RValue converted = Unset();
            QVObjectBase* object = nullptr;
            if (F_JS_ToObject(&converted, thisArg) == JS_STATUS_DONE && converted.Kind() == VALUE_OBJECT)
                object = converted.pObj;
            RValue_Release(&converted);
            return object != nullptr ? object : Variable_GlobalObject();
        }
        default:
            return Variable_GlobalObject();
    }
}

void FunctionCall(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    QVObjectBase* function = Self(self);
    if (function == nullptr || !JS_IsCallableObject(function)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    // A negative count or a missing array is read as no arguments, so the tests below need to look
    // at argc alone.
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* thisObject = ThisFor(argc > 0 ? &args[0] : nullptr);
    // The first argument is the this object and the others move down by one. call(o, 1, 2) comes
    // in with argc 3 and passes two arguments from args + 1; with argc 0 or 1 the count is 0 and
    // the array null.
    JS_CallFunction(thisObject, &result, function, argc > 0 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

void FunctionApply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    QVObjectBase* function = Self(self);
    if (function == nullptr || !JS_IsCallableObject(function)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* thisObject = ThisFor(argc > 0 ? &args[0] : nullptr);
    const uint32_t listKind = argc > 1 ? args[1].Kind() : VALUE_UNDEFINED;
    // A missing, undefined or null list means a call without arguments, so apply(o) and apply(o,
    // null) do the same.
    if (listKind == VALUE_UNDEFINED || listKind == VALUE_NULL || listKind == VALUE_UNSET) {
        JS_CallFunction(thisObject, &result, function, 0, nullptr);
        return;
    }
    if (listKind != VALUE_OBJECT || args[1].pObj == nullptr) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    QVObjectBase* list = args[1].pObj;
    RValue lengthValue = Unset();
    // Any object can serve as the list, not just an array, as only its length and its numbered
    // properties are read. The read can raise an exception, which must end the call before the
    // length is used.
    JS_GetValue(list, &lengthValue, "length");
    if (JS_ExceptionInFlight()) {
        RValue_Release(&lengthValue);
        return;
    }
    uint32_t count = 0;
    if (IsNumberKind(lengthValue.Kind())) {
        RValue length = Unset();
        // The conversion wraps instead of failing: a length of -1 becomes 4294967295, which the
        // bound below then refuses.
        if (JS_ToUint32(&length, &lengthValue) == JS_STATUS_DONE) count = static_cast<uint32_t>(NumberOf(length));
        RValue_Release(&length);
    }
    RValue_Release(&lengthValue);
    if (count > static_cast<uint32_t>(kMaxApplyArguments)) {
        JS_ThrowRangeError("Too many arguments");
        return;
    }
    RValue* list_args = count > 0 ? new RValue[count] : nullptr;
    // Each entry is made unset before the first read, so the release loop at the end can run over
    // the whole array even when an exception stopped the reading halfway.
    for (uint32_t i = 0; i < count; ++i)
        list_args[i] = Unset();
    bool thrown = false;
    for (uint32_t i = 0; i < count && !thrown; ++i) {
        // Sixteen bytes hold any uint32_t in decimal: ten digits at most, and the terminator.
        char name[16];
        std::snprintf(name, sizeof name, "%u", i);
        JS_GetValue(list, &list_args[i], name);
        // A gap in the list reaches the function as undefined: for {length: 2, 1: "a"} it gets
        // undefined and "a".
        if (IsUnset(list_args[i])) RValue_InitUndefined(&list_args[i]);
        // The first exception stops the loop, and the function is then not called. The entries
        // read so far are still released below.
        thrown = JS_ExceptionInFlight();
    }
    if (!thrown) JS_CallFunction(thisObject, &result, function, static_cast<int>(count), list_args);
    // The entries must outlive the call, as the function reads its arguments from this array.
    for (uint32_t i = 0; i < count; ++i)
        RValue_Release(&list_args[i]);
    delete[] list_args;
}

// ---- Object and Object.prototype ----

void ObjectCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Undefined and null give a new object, just as no argument does. A null reference has the
    // object kind, so it passes this test and is refused by F_JS_ToObject, which leads to the
    // TypeError.
    if (argc > 0 && args != nullptr && args[0].Kind() != VALUE_UNDEFINED && args[0].Kind() != VALUE_NULL) {
        RValue converted = Unset();
        if (F_JS_ToObject(&converted, &args[0]) != JS_STATUS_DONE) {
            RValue_Release(&converted);
            JS_ThrowTypeError("NoMessage");
            return;
        }
        // The old result is released before it is overwritten. The reference held by converted
        // moves into result, so converted is not released on this path; doing so would drop the
        // object that was just returned.
        RValue_Release(&result);
        result = converted;
        return;
    }
    JS_NewObject(&result);
}

void ObjectConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && args != nullptr) {
        // Primitives are boxed and an object comes back as itself: new Object(5) makes a Number
        // object, new Object(o) answers o. Undefined, null and other kinds leave the switch and
        // get a new object.
        switch (args[0].Kind()) {
            case VALUE_REAL:
            case VALUE_STRING:
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_BOOL: {
                RValue converted = Unset();
                if (F_JS_ToObject(&converted, &args[0]) != JS_STATUS_DONE) {
                    RValue_Release(&converted);
                    JS_ThrowTypeError("Could not convert argument to new Object");
                    return;
                }
                RValue_Release(&result);
                result = converted;
                return;
            }
            case VALUE_OBJECT:
                RValue_Assign(&result, &args[0]);
                return;
            default:
                break;
        }
    }
    JS_NewObject(&result);
}

void ObjectToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    // The name between the brackets is the internal class, so class "Date" gives "[object Date]".
    // An object without a class gives "[object ]".
    const char* className = JS_ClassOf(Self(self));
    std::string text = std::string("[object ") + (className != nullptr ? className : "") + "]";
    Reset(&result, VALUE_UNDEFINED);
    RValue_InitString(&result, text.c_str());
}

void ObjectToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    RValue toString = Unset();
    // toString is looked up by name on the object instead of calling ObjectToString directly, so
    // an object with a toString of its own answers with that one.
    JS_GetProperty(object, &toString, "toString");
    if (!JS_IsCallable(&toString)) {
        RValue_Release(&toString);
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_CallFunction(object, &result, toString.pObj, 0, nullptr);
    RValue_Release(&toString);
}

// Answers the object itself and not a primitive. For JS_Object_DefaultValue that is no usable
// answer, so it goes on to toString.
void ObjectValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    SetObject(&result, Self(self));
}

// The own property named by the first argument, through JS_ToString; false
// when the name cannot be made (an exception may then be in flight).
bool OwnPropertyOfArgument(QVObjectBase* object, int argc, RValue* args, RValue* out) {
    RValue name = Unset();
    // A missing argument is converted like undefined, so it asks for the property named
    // "undefined".
    RValue none;
    RValue_InitUndefined(&none);
    if (JS_ToString(&name, argc > 0 && args != nullptr ? &args[0] : &none) != JS_STATUS_DONE) {
        RValue_Release(&name);
        return false;
    }
    JS_GetOwnProperty(object, out, TextOf(name));
    RValue_Release(&name);
    return true;
}

void ObjectHasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue own = Unset();
    if (!OwnPropertyOfArgument(Self(self), argc, args, &own)) return;
    // Unset, the value own started with, means that no property was found. A property that holds
    // undefined is present, since undefined and unset are different kinds.
    bool present = !IsUnset(own);
    RValue_Release(&own);
    SetBool(&result, present);
}

void ObjectIsPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = Self(self);
    bool found = false;
    if (argc > 0 && args != nullptr && args[0].Kind() == VALUE_OBJECT && args[0].pObj != nullptr) {
        // The walk starts at the prototype of the argument and not at the argument, so an object
        // is not its own prototype. The depth bound ends the walk even if the links form a ring.
        QVObjectBase* link = JS_PrototypeOf(args[0].pObj);
        for (int depth = 0; link != nullptr && depth < kMaxChainDepth && !found; ++depth) {
            found = link == object;
            link = JS_PrototypeOf(link);
        }
    }
    SetReal(&result, found ? 1.0 : 0.0);
}

void ObjectPropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue own = Unset();
    if (!OwnPropertyOfArgument(Self(self), argc, args, &own)) return;
    bool enumerable = !IsUndefinedOrUnset(own) && (own.flags & 1u) != 0;
    RValue_Release(&own);
    SetReal(&result, enumerable ? 1.0 : 0.0);
}

// ---- Object functions ----

// Property names of the object's own properties (all, or the enumerable ones).
void OwnNames(RValue& result, int argc, RValue* args, uint32_t filter) {
    // Works in two passes with two iterators over the same filter: the first counts the names, so
    // that the array can be made at its final length, and the second stores them. Filter 0 takes
    // all own names, for getOwnPropertyNames, and 1 the enumerable ones, for keys.
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    int count = 0;
    {
        CPropertyIterator counter(object, filter);
        RValue name = Unset();
        while (counter.Next(&name)) {
            ++count;
            RValue_Release(&name);
        }
    }
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* array = JS_NewArray(&made, count, nullptr);
    // Without an array there is nowhere to put names, so result is left as it came in.
    if (array == nullptr) {
        RValue_Release(&made);
        return;
    }
    QVObjectBase* store = JS_ElementStore(array);
    CPropertyIterator walker(object, filter);
    RValue name = Unset();
    // The count from the first pass bounds the second, so the walk cannot store more names than
    // the array was made for.
    for (int i = 0; i < count && walker.Next(&name); ++i) {
        // A name that has no slot in the store is released here, since nothing else would own it.
        if (store != nullptr && i < store->m_slotCount) {
            RValue_Release(&store->m_slots[i]);
            // The slot takes over the name's reference. That is why name is set back to unset
            // below without a release, and why the old slot value is released first.
            store->m_slots[i] = name;
            store->m_slots[i].flags = JS_FLAGS_DATA;
        } else {
            RValue_Release(&name);
        }
        name = Unset();
    }
    // The array is built in made and moved into result only when it is filled, so a half-filled
    // list is never handed out.
    RValue_Release(&result);
    result = made;
}

// defineProperties' work list: the names and descriptors, collected first.
struct DefinitionNode {
    // The node owns both values. FreeDefinitions releases them, including a descriptor that is
    // still unset because its conversion failed.
    RValue name;
    RValue descriptor;
    DefinitionNode* next;
    DefinitionNode* previous;
};

void FreeDefinitions(DefinitionNode* head) {
    while (head != nullptr) {
        // The link is read before the node is deleted. A null head is fine and does nothing.
        DefinitionNode* next = head->next;
        RValue_Release(&head->name);
        RValue_Release(&head->descriptor);
        delete head;
        head = next;
    }
}

// Applies Properties to O as defineProperties does; false after the throw.
bool DefineProperties(QVObjectBase* object, const RValue& properties) {
    // Runs in two phases. First each enumerable property of Properties is read and turned into a
    // descriptor, then the definitions are made in the same order. An exception or a bad
    // descriptor in the first phase thus leaves O without any new definition.
    switch (properties.Kind()) {
        case VALUE_OBJECT:
            // A real object leaves the switch here and goes on below; a null reference falls
            // through and is refused like null.
            if (properties.pObj != nullptr) break;
            [[fallthrough]];
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            JS_ThrowTypeError("NoMessage");
            return false;
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet\n");
            JS_ThrowTypeError("NoMessage");
            return false;
        case VALUE_STRING:
            DebugConsole->Output("should be converting this to a String but they don't exist yet\n");
            JS_ThrowTypeError("NoMessage");
            return false;
        default:
            VM_Error("%s", "unhandled type for F_JS_ToObject");
            return false;
    }
    QVObjectBase* source = properties.pObj;
    DefinitionNode* head = nullptr;
    DefinitionNode* tail = nullptr;
    {
        // Filter 1 limits the walk to enumerable properties, so a hidden one in Properties defines
        // nothing.
        CPropertyIterator names(source, 1);
        RValue name = Unset();
        while (names.Next(&name)) {
            RValue value = Unset();
            // Reading the value can raise an exception. The list built so far is then freed along
            // with the current name and value, which belong to no node yet.
            JS_GetValue(source, &value, TextOf(name));
            if (JS_ExceptionInFlight()) {
                RValue_Release(&value);
                RValue_Release(&name);
                FreeDefinitions(head);
                return false;
            }
            // A listed name that yields no value is skipped, not treated as a bad descriptor.
            if (IsUnset(value)) {
                RValue_Release(&name);
                name = Unset();
                continue;
            }
            // The node takes over the name and joins the list before its descriptor is converted.
            // If the conversion fails, FreeDefinitions(head) therefore frees this node along with
            // the earlier ones.
            auto* node = new DefinitionNode{name, Unset(), nullptr, tail};
            name = Unset();
            (tail != nullptr ? tail->next : head) = node;
            tail = node;
            int status = JS_ToPropertyDescriptor(&node->descriptor, &value);
            RValue_Release(&value);
            if (status != JS_STATUS_DONE) {
                FreeDefinitions(head);
                // After JS_STATUS_EXCEPTION a throw has already been made and must not be
                // replaced; other failures get their TypeError here.
                if (status != JS_STATUS_EXCEPTION) JS_ThrowTypeError("NoMessage");
                return false;
            }
        }
    }
    // Definitions already made are not undone. If the second of three is refused, the first stays
    // on O and the third is never tried.
    for (DefinitionNode* node = head; node != nullptr; node = node->next) {
        // The definition answers 1 when made; a refusal under the throw flag
        // answers 2 and leaves the throw to the caller.
        if (JS_DefineOwnProperty(object, TextOf(node->name), &node->descriptor, true) != 1) {
            FreeDefinitions(head);
            if (!JS_ExceptionInFlight()) JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    FreeDefinitions(head);
    return true;
}

// seal and freeze: the attribute bits of each stored own property change in
// place, so an accessor stays an accessor.
bool ClearAttributes(QVObjectBase* object, uint32_t cleared) {
    // Own properties can sit in three places: the fixed slots, the element store and the variable
    // list. Each must be visited, or a frozen object would keep changeable properties. Bit 2 is
    // the one isSealed tests, and bit 4 the one isFrozen adds for data values. With flags 7, seal
    // leaves 7 & ~2 = 5 and freeze leaves 7 & ~6 = 1.
    for (int i = 0; i < object->m_slotCount; ++i) {
        if (!IsUnset(object->m_slots[i])) object->m_slots[i].flags &= ~cleared;
    }
    if (QVObjectBase* store = JS_ElementStore(object)) {
        for (int i = 0; i < store->m_slotCount; ++i) {
            if (!IsUnset(store->m_slots[i])) store->m_slots[i].flags &= ~cleared;
        }
    }
    if (object->m_pVariables != nullptr) {
        // The iterator starts on the first node.
        CVariableListIterator nodes(object->m_pVariables);
        for (CVariableListNode* node = nodes.m_pCurrent; node != nullptr; node = nodes.Next()) {
            // The list also carries the engine's internal entries. They are passed over, so their
            // flags stay as they are.
            if (!JS_IsInternalKey(&node->m_key, nullptr)) node->m_value.flags &= ~cleared;
        }
    }
    return true;
}

void MakeNotExtensible(QVObjectBase* object) {
    // Writes the same internal entry that OwnExtensible reads. The Init functions below set it to
    // 1 on the objects they make extensible.
    JS_SetInternalReal(object, JSI_EXTENSIBLE, 0.0);
}

bool OwnExtensible(QVObjectBase* object) {
    // The internal entry decides when the object has one; otherwise the object's own IsExtensible
    // answers.
    const RValue* extensible = JS_FindInternal(object, JSI_EXTENSIBLE);
    if (extensible == nullptr) return object->IsExtensible();
    return extensible->val != 0.0;
}

}  // namespace

void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*) {
    JS_ThrowReferenceError("unimplemented function");
}

void JS_Object_getPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    // An object without the internal entry answers undefined. Where the entry exists its value is
    // returned, which may be a null link such as the one JS_Object_create stores for null.
    const RValue* prototype = JS_FindInternal(object, JSI_PROTOTYPE);
    if (prototype == nullptr) {
        MakeUndefined(&result);
        return;
    }
    // A plain copy that only serves to drop the attribute flags, so that they do not travel with
    // the result. It is not released, because it borrows the reference of the stored entry and
    // RValue_Assign makes the result's own.
    RValue copy = *prototype;
    copy.flags = 0;
    RValue_Assign(&result, &copy);
}

void JS_Object_isExtensible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    SetBool(&result, OwnExtensible(object));
}

void JS_Object_isSealed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    CPropertyIterator names(object, 0);
    RValue name = Unset();
    bool sealed = true;
    // The flag is tested before Next, so once the answer is known no further name is fetched that
    // would have to be released.
    while (sealed && names.Next(&name)) {
        RValue own = Unset();
        JS_GetOwnProperty(object, &own, TextOf(name));
        // One property that still has bit 2 is enough to answer no. Hidden properties count too,
        // since the iterator runs with filter 0.
        if (!IsUnset(own) && (own.flags & 2u) != 0) sealed = false;
        RValue_Release(&own);
        RValue_Release(&name);
        name = Unset();
    }
    // Both conditions are needed: an empty object passes the loop but is not sealed while it can
    // still take properties.
    SetBool(&result, sealed && !object->IsExtensible());
}

void JS_Object_isFrozen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    CPropertyIterator names(object, 0);
    RValue name = Unset();
    bool frozen = true;
    while (frozen && names.Next(&name)) {
        RValue own = Unset();
        JS_GetOwnProperty(object, &own, TextOf(name));
        if (!IsUnset(own)) {
            // Bit 4 matters for data values only, as an accessor has no stored value to protect. A
            // data property with flags 5, as seal leaves it, passes the bit 2 test but fails here,
            // so the object is sealed and not frozen.
            if (JS_IsDataValue(&own) && (own.flags & 4u) != 0) frozen = false;
            if ((own.flags & 2u) != 0) frozen = false;
        }
        RValue_Release(&own);
        RValue_Release(&name);
        name = Unset();
    }
    SetBool(&result, frozen && !object->IsExtensible());
}

void JS_Object_getOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    RValue name = Unset();
    RValue none;
    RValue_InitUndefined(&none);
    // With just one argument the name is converted from undefined and the property "undefined" is
    // looked up.
    int status = JS_ToString(&name, argc > 1 ? &args[1] : &none);
    if (status != JS_STATUS_DONE) {
        RValue_Release(&name);
        // When the conversion itself threw, that exception stays; the TypeError is only for a name
        // that could not be converted.
        if (status == JS_STATUS_NOT_CONVERTIBLE) JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    RValue own = Unset();
    JS_GetOwnProperty(object, &own, TextOf(name));
    RValue_Release(&name);
    // The lookup can throw, and a descriptor must not be built from what it left in own.
    if (JS_ExceptionInFlight()) {
        RValue_Release(&own);
        return;
    }
    JS_FromPropertyDescriptor(&result, &own);
    RValue_Release(&own);
}

void JS_Object_defineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    RValue none;
    RValue_InitUndefined(&none);
    RValue name = Unset();
    int status = JS_ToString(&name, argc > 1 ? &args[1] : &none);
    // An exception from the name conversion ends the call at once. A name that cannot be converted
    // goes on with its status, skips the descriptor and the definition, and ends in the TypeError
    // below.
    if (status == JS_STATUS_EXCEPTION) {
        RValue_Release(&name);
        return;
    }
    RValue descriptor = Unset();
    if (status == JS_STATUS_DONE) status = JS_ToPropertyDescriptor(&descriptor, argc > 2 ? &args[2] : &none);
    // As in DefineProperties, 1 alone means that the property was defined. The && order keeps a
    // failed conversion from reaching the definition.
    bool defined = status == JS_STATUS_DONE && JS_DefineOwnProperty(object, TextOf(name), &descriptor, true) == 1;
    RValue_Release(&name);
    RValue_Release(&descriptor);
    if (!defined) {
        if (!JS_ExceptionInFlight()) JS_ThrowTypeError("NoMessage");
        return;
    }
    // The object itself is the result, so calls can be nested.
    ReturnObject(result, object);
}

void JS_Object_defineProperties(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    RValue none;
    RValue_InitUndefined(&none);
    if (!DefineProperties(object, argc > 1 ? args[1] : none)) return;
    ReturnObject(result, object);
}

void JS_Object_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An object value without object is the null reference, as good as null.
    if (argc < 1 || args == nullptr || !(args[0].Kind() == VALUE_NULL || args[0].Kind() == VALUE_OBJECT)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The new object is held in made until the properties are applied. If they are refused it is
    // released, and result keeps its former value.
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* object = JS_NewPlainObject(&made);
    // Replaces the prototype that the new object came with. This happens before the properties are
    // defined; for null the link is stored as a null object.
    JS_SetInternalObject(object, JSI_PROTOTYPE, args[0].Kind() == VALUE_OBJECT ? args[0].pObj : nullptr);
    // The second argument is optional by count only: create(p, undefined) does reach
    // DefineProperties and throws.
    if (argc >= 2 && !DefineProperties(object, args[1])) {
        RValue_Release(&made);
        return;
    }
    RValue_Release(&result);
    result = made;
}

void JS_Object_seal(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    // Bit 2 goes from each own property, while bit 4 stays, so values can still be written.
    ClearAttributes(object, 2u);
    MakeNotExtensible(object);
    ReturnObject(result, object);
}

void JS_Object_freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    // Both bits go, which is what isFrozen checks for data values; bit 1 is kept, so keys lists
    // the same names as before.
    ClearAttributes(object, 2u | 4u);
    MakeNotExtensible(object);
    ReturnObject(result, object);
}

void JS_Object_preventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = ObjectArgument(argc, args);
    if (object == nullptr) return;
    MakeNotExtensible(object);
    ReturnObject(result, object);
}

void JS_Object_getOwnPropertyNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    OwnNames(result, argc, args, 0);
}

void JS_Object_keys(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    OwnNames(result, argc, args, 1);
}

// ---- Building the standard objects ----

void JS_InitFunction() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    // Published here because JS_InitGlobalObject uses it as the prototype of each builtin
    // function. JS_InitFunction must therefore run first.
    g_JSPrototypes.function = prototype;
    JS_SetInternalString(prototype, JSI_CLASS, "[[Function]]");
    JS_SetInternalReal(prototype, JSI_EXTENSIBLE, 1.0);
    AddMethod(prototype, "toString", FunctionToString, 0);
    AddMethod(prototype, "apply", FunctionApply, 1);
    AddMethod(prototype, "call", FunctionCall, 1);
    AddMethod(prototype, "bind", JS_Unimplemented, 0);
    // Gives the prototype object a call routine, so Function.prototype() can be called and answers
    // undefined.
    JS_SetInternalPointer(prototype, JSI_CALL_CPP, reinterpret_cast<void*>(ReturnUndefined));
    prototype->AddReal("length", 0, 0);

    RValue constructorValue;
    RValue_InitUndefined(&constructorValue);
    QVObjectBase* constructor = JS_NewPlainObject(&constructorValue);
    JS_SetInternalObject(constructor, JSI_PROTOTYPE, prototype);
    JS_SetInternalString(constructor, JSI_CLASS, "Function");
    JS_SetInternalReal(constructor, JSI_EXTENSIBLE, 1.0);
    JS_SetInternalPointer(constructor, JSI_CALL_CPP, reinterpret_cast<void*>(Nothing));
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(Nothing));
    JS_SetInternalPointer(constructor, JSI_HAS_INSTANCE, reinterpret_cast<void*>(JS_DefaultHasInstance));
    constructor->AddReal("length", 0, 0);
    // Ties the pair together both ways: slot 0 leads from the constructor to the prototype, and
    // the "constructor" property leads back.
    SetSlot0(constructor, prototype, JS_FLAGS_HIDDEN);
    prototype->AddObject("constructor", constructor, 0);
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Function", constructor, 0);
}

void JS_InitGlobalObject() {
    QVObjectBase* global = Variable_GlobalObject();
    if (global == nullptr) return;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    global->AddRValue("undefined", &undefined, 0);
    global->AddReal("NaN", std::numeric_limits<double>::quiet_NaN(), 0);
    global->AddReal("Infinity", std::numeric_limits<double>::infinity(), 0);
    global->AddObject("isNaN", JS_NewNativeFunction(JS_Global_isNaN, 0, false), JS_FLAGS_HIDDEN);
    global->AddObject("isFinite", JS_NewNativeFunction(JS_Global_isFinite, 0, false), JS_FLAGS_HIDDEN);
    global->AddObject("parseInt", JS_NewNativeFunction(JS_Global_parseInt, 0, false), JS_FLAGS_HIDDEN);
    global->AddObject("parseFloat", JS_NewNativeFunction(JS_Global_parseFloat, 0, false), JS_FLAGS_HIDDEN);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        global->AddObject(name, JS_NewNativeFunction(JS_Unimplemented, 0, false), JS_FLAGS_HIDDEN);
    // The global object ends its own prototype chain. Its internal entries are set one by one, as
    // it exists before this function runs and is not made by JS_NewPlainObject here.
    JS_SetInternalObject(global, JSI_PROTOTYPE, nullptr);
    JS_SetInternalString(global, JSI_CLASS, "Object");
    JS_SetInternalReal(global, JSI_EXTENSIBLE, 1.0);
    JS_SetInternalPointer(global, JSI_GET_OWN_PROPERTY, reinterpret_cast<void*>(JS_DefaultGetOwnProperty));
    JS_SetInternalPointer(global, JSI_DELETE, reinterpret_cast<void*>(JS_DefaultDelete));
    JS_SetInternalPointer(global, JSI_DEFINE_OWN_PROPERTY, reinterpret_cast<void*>(JS_DefaultDefineOwnProperty));

    RValue builtinsValue;
    RValue_InitUndefined(&builtinsValue);
    QVObjectBase* builtins = JS_NewPlainObject(&builtinsValue);
    g_JSPrototypes.builtins = builtins;
    // Wraps each registered builtin in a function object whose call routine is the builtin's own,
    // so scripts can use it as a value. Its length is the registered argument count.
    for (int i = 0; i < Builtin_Count(); ++i) {
        BuiltinFunction* entry = Builtin_Entry(i);
        if (entry == nullptr) continue;
        RValue functionValue;
        RValue_InitUndefined(&functionValue);
        QVObjectBase* function = JS_NewPlainObject(&functionValue);
        JS_SetInternalObject(function, JSI_PROTOTYPE, g_JSPrototypes.function);
        JS_SetInternalString(function, JSI_CLASS, "Function");
        JS_SetInternalPointer(function, JSI_CALL_CPP, reinterpret_cast<void*>(entry->routine));
        JS_SetInternalPointer(function, JSI_HAS_INSTANCE, reinterpret_cast<void*>(JS_DefaultHasInstance));
        function->AddReal("length", entry->argCount, 0);
        builtins->AddObject(entry->name, function, 1);
    }
    for (int i = 0; i < Variable_GlobalNameCount(); ++i) {
        const char* name = Variable_GetName(nullptr, SCOPE_GLOBAL, VARIABLE_USER_BASE + i);
        // Placeholders without a real name are left out, and so is "global", which is added below
        // as the object itself.
        if (name == nullptr || std::strcmp(name, "global") == 0 || std::strcmp(name, "<unknown variable>") == 0)
            continue;
        RValue copy = Unset();
        Variable_GetGlobal(VARIABLE_USER_BASE + i, ARRAY_INDEX_NONE, &copy);
        builtins->AddRValue(name, &copy, 1);
        RValue_Release(&copy);
    }
    for (int i = 0; i < BuiltinVariable_Count(); ++i) {
        const BuiltinVariable* variable = BuiltinVariable_Entry(i);
        // Builtin variables are split by this test: the global ones become accessors here, and
        // JS_AddBuiltinAccessors gives the remaining ones to instances. The two tests must stay
        // opposites, or a variable would show up twice or not at all.
        if (variable == nullptr || !JS_IsGlobalBuiltinVariable(variable->name)) continue;
        builtins->AddObject(variable->name, JS_CreateAccessor(variable->getter, variable->setter), 1);
    }
    global->AddObject("tl", builtins, 1);
    global->AddObject("global", global, 1);
    // Links the scope chain: the global object is followed by the builtins object, where the chain
    // ends. The end is set explicitly.
    global->m_pScopeNext = builtins;
    builtins->m_pScopeNext = nullptr;
}

void JS_InitObject() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    g_JSPrototypes.object = prototype;
    // The object prototype has no prototype, so chains that reach it end here.
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, nullptr);
    AddMethod(prototype, "toString", ObjectToString, 0);
    AddMethod(prototype, "toLocaleString", ObjectToLocaleString, 0);
    AddMethod(prototype, "valueOf", ObjectValueOf, 0);
    AddMethod(prototype, "hasOwnProperty", ObjectHasOwnProperty, 0);
    AddMethod(prototype, "isPrototypeOf", ObjectIsPrototypeOf, 0);
    AddMethod(prototype, "propertyIsEnumerable", ObjectPropertyIsEnumerable, 0);

    QVObjectBase* constructor = JS_NewNativeFunction(ObjectCall, 1, false);
    // Plain calls and new take different routines: Object(v) runs ObjectCall and new Object(v)
    // runs ObjectConstruct.
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(ObjectConstruct));
    SetSlot0(constructor, prototype, JS_FLAGS_HIDDEN);
    prototype->AddObject("constructor", constructor, JS_FLAGS_HIDDEN);
    static const struct {
        const char* name;
        JSNativeFn routine;
        int length;
    } kFunctions[] = {
        {"getPrototypeOf", JS_Object_getPrototypeOf, 1},
        {"getOwnPropertyDescriptor", JS_Object_getOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", JS_Object_getOwnPropertyNames, 1},
        {"create", JS_Object_create, 2},
        {"defineProperty", JS_Object_defineProperty, 3},
        {"defineProperties", JS_Object_defineProperties, 2},
        {"seal", JS_Object_seal, 1},
        {"freeze", JS_Object_freeze, 1},
        {"preventExtensions", JS_Object_preventExtensions, 1},
        {"isSealed", JS_Object_isSealed, 1},
        {"isFrozen", JS_Object_isFrozen, 1},
        {"isExtensible", JS_Object_isExtensible, 1},
        {"keys", JS_Object_keys, 1},
    };
    for (const auto& f : kFunctions)
        AddMethod(constructor, f.name, f.routine, f.length);
    // JS_InitFunction ran before this prototype existed, so the link from the function prototype
    // to it can only be made now. From then on functions reach the methods of Object.prototype
    // too.
    if (g_JSPrototypes.function != nullptr) JS_SetInternalObject(g_JSPrototypes.function, JSI_PROTOTYPE, prototype);
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Object", constructor, 0);
}

void JS_InitBuiltins() {
    // Cleared first, so that no builtins object from an earlier set-up is seen while the new one
    // is being built.
    g_JSPrototypes.builtins = nullptr;
    // The order matters: the global object's builtin functions need the function prototype, and
    // JS_InitObject then links that prototype to its own.
    JS_InitFunction();
    JS_InitGlobalObject();
    JS_InitObject();
    JS_InitArray();
    JS_InitString();
    JS_InitMath();
    JS_InitBoolean();
    JS_InitErrors();
    JS_InitNumber();
    JS_InitDate();
    JS_InitRegExp();
    JS_InitJSON();
}

void JS_AddBuiltinAccessors(QVObjectBase* instance) {
    if (instance == nullptr) return;
    for (int i = 0; i < BuiltinVariable_Count(); ++i) {
        const BuiltinVariable* variable = BuiltinVariable_Entry(i);
        // Takes just the variables that JS_InitGlobalObject left out, so each named variable is
        // found in one of the two places.
        if (variable == nullptr || JS_IsGlobalBuiltinVariable(variable->name)) continue;
        instance->AddObject(variable->name, JS_CreateAccessor(variable->getter, variable->setter), JS_FLAGS_DATA);
    }
}
