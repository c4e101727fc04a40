// Function objects, calls from native code, getters and setters, the
// arguments object and construction of script functions.
#include "script/code.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"
#include "script/vm_support.h"

using namespace jsutil;

namespace {

constexpr int kProfilerCode = 1;

// Internal properties store a routine as a bare pointer, so whoever reads one back must cast it to
// JSNativeFn again before calling.
void* RoutineAddress(JSNativeFn routine) {
    return reinterpret_cast<void*>(routine);
}

// What a call of a script function needs of it, looked up once.
struct ScriptTarget {
    CCode* code;
    // Null when the function has no scope object; the locals of a run are then linked to nothing.
    QVObjectBase* scope;
};

// The function's own [[Code]] comes first, and the script's code is only the fallback, so script
// may be null when [[Code]] is set. False means there is nothing to run; a missing scope is not a
// failure.
bool FindScriptTarget(QVObjectBase* function, CScript* script, ScriptTarget* target) {
    CCode* code = static_cast<CCode*>(JS_InternalRoutine(function, JSI_CODE));
    if (code == nullptr && script != nullptr) code = script->GetCode();
    if (code == nullptr) return false;
    const RValue* scope = JS_FindInternal(function, JSI_SCOPE);
    target->code = code;
    target->scope = scope != nullptr && scope->Kind() == VALUE_OBJECT ? scope->pObj : nullptr;
    return true;
}

// Runs a script function's code in a new activation: a fresh locals object
// linked to the function's scope, and its arguments object in slot 0.
void RunScript(QVObjectBase* thisObject, RValue* out, QVObjectBase* function, const ScriptTarget& target, int argc,
               RValue* args) {
    CCode* code = target.code;
    // The locals object gets at least one slot, even when the game declares no locals.
    int localsCount = g_VMState.gameLocalCount > 0 ? g_VMState.gameLocalCount : 1;
    // The locals object is the run's own: freed when the call ends, unless
    // a closure made during the call keeps it as its scope (the collector
    // reclaims it then).
    QVObjectBase* locals = QVObjectBase_New(localsCount);
    locals->m_pScopeNext = target.scope;
    // The arguments object as far as the code can see it (see
    // VM_CodeArgumentsUse): code that reads its arguments only by number
    // gets their elements alone, which go with the locals when the call ends.
    QVObjectBase* arguments = nullptr;
    // The flags tell VM_Execute what belongs to this run. Locals always do; arguments do only in
    // the elements form, so a full arguments object is passed without an ownership flag.
    int flags = VM_EXECUTE_OWN_LOCALS;
    switch (VM_CodeArgumentsUse(code)) {
        case VM_ARGUMENTS_OBJECT: {
            RValue made;
            RValue_InitUndefined(&made);
            // Passing strict as false gives the object its callee property, which is why the
            // function itself has to reach this point.
            JS_CreateArgumentsObject(&made, function, argc, args, false);
            arguments = made.pObj;
            break;
        }
        case VM_ARGUMENTS_ELEMENTS:
            arguments = VM_NewArgumentElements(code->m_argsCount, argc, args);
            flags |= VM_EXECUTE_OWN_ARGUMENTS;
            break;
        case VM_ARGUMENTS_NONE:
            break;
    }
    const VMHooks& hooks = VM_GetHooks();
    // Read once and kept, because the code about to run could switch the profiler. Begin and end
    // then follow the same answer and stay paired.
    bool profiled = hooks.profilerOn != nullptr && hooks.profilerOn();
    if (profiled && hooks.profilerBegin != nullptr) hooks.profilerBegin(kProfilerCode, code->m_index);
    CInstance* self = Object_Instance(thisObject);
    VM_Execute(code, self, self, out, locals, argc, args, flags, arguments);
    if (profiled && hooks.profilerEnd != nullptr) hooks.profilerEnd();
}

// Without any code this returns quietly and leaves out as the caller had it, so callers set out
// beforehand.
void RunScriptFunction(QVObjectBase* thisObject, RValue* out, QVObjectBase* function, CScript* script, int argc,
                       RValue* args) {
    ScriptTarget target;
    if (FindScriptTarget(function, script, &target)) RunScript(thisObject, out, function, target, argc, args);
}

// A getter or setter half: a function object's way of being called.
void CallAccessorHalf(QVObjectBase* thisObject, QVObjectBase* function, RValue* value, bool setter) {
    if (function == nullptr) return;
    void* script = JS_InternalRoutine(function, JSI_CALL_SCRIPT);
    if (script != nullptr) {
        if (setter) {
            // A setter's return value goes into a scratch value and is dropped. Writing it to
            // value would overwrite the argument while the setter is still using it.
            RValue scratch;
            RValue_InitUndefined(&scratch);
            RunScriptFunction(thisObject, &scratch, function, static_cast<CScript*>(script), 1, value);
            RValue_Release(&scratch);
        } else {
            RunScriptFunction(thisObject, value, function, static_cast<CScript*>(script), 0, nullptr);
        }
        return;
    }
    void* native = JS_InternalRoutine(function, JSI_CALL_CPP);
    CInstance* self = Object_Instance(thisObject);
    if (native != nullptr) {
        auto routine = reinterpret_cast<JSNativeFn>(native);
        if (setter) {
            RValue scratch;
            RValue_InitUndefined(&scratch);
            routine(scratch, self, self, 1, value);
            RValue_Release(&scratch);
        } else {
            routine(*value, self, self, 0, nullptr);
        }
        return;
    }
    // A builtin routine uses value directly for both reading and writing, so the setter flag makes
    // no difference on this path.
    void* builtin = JS_InternalRoutine(function, JSI_CALL_CPP_BUILTIN);
    if (builtin != nullptr) reinterpret_cast<JSBuiltinVariableFn>(builtin)(self, 0, value);
}

// Half 0 is the getter and half 1 the setter. Null stands for every way of having none: not an
// accessor, a pair with too few slots, or a slot that holds no function.
QVObjectBase* AccessorHalf(const RValue* accessor, int half) {
    if (!JS_IsAccessorValue(accessor)) return nullptr;
    const QVObjectBase* pair = accessor->pObj;
    if (pair->m_slotCount <= half) return nullptr;
    const RValue& slot = pair->m_slots[half];
    if ((slot.Kind() != VALUE_ACCESSOR && slot.Kind() != VALUE_OBJECT) || slot.pObj == nullptr) return nullptr;
    return slot.pObj;
}

// Overwrites the slot without releasing what was there, so it is only fit for a slot that holds no
// reference, such as one in a newly allocated pair.
void SetAccessorHalf(QVObjectBase* pair, int half, QVObjectBase* function) {
    RValue& slot = pair->m_slots[half];
    slot.v64 = 0;
    slot.pObj = function;
    slot.flags = 0;
    slot.kind = VALUE_ACCESSOR;
}

// The common start of the function objects built here. The result cannot be called yet: each
// caller must still add one of the [[Call_...]] properties.
QVObjectBase* NewFunctionObject(RValue* out) {
    QVObjectBase* function = JS_NewPlainObject(out);
    JS_SetInternalObject(function, JSI_PROTOTYPE, g_JSPrototypes.function);
    JS_SetInternalString(function, JSI_CLASS, "Function");
    JS_SetInternalPointer(function, JSI_HAS_INSTANCE, reinterpret_cast<void*>(JS_DefaultHasInstance));
    return function;
}

}  // namespace

// Presence alone decides, and the stored pointer is not looked at. A function known only by
// [[Call_Cpp_Builtin]] does not count as callable here.
bool JS_IsCallableObject(QVObjectBase* object) {
    return JS_FindInternal(object, JSI_CALL_SCRIPT) != nullptr || JS_FindInternal(object, JSI_CALL_CPP) != nullptr;
}

bool JS_IsCallable(const RValue* value) {
    switch (value->Kind()) {
        case VALUE_OBJECT:
            return value->pObj != nullptr && JS_IsCallableObject(value->pObj);
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
            return false;
        // Reached by kinds not listed above, VALUE_PTR and VALUE_ACCESSOR among them. A new value
        // kind needs a case here, or asking about it raises this error.
        default:
            VM_Error("%s", "unhandled type for JS_IsCallable");
            return false;
    }
}

// Does its property lookups on every call; JS_PrepareCall and JS_CallPrepared split the same work
// for repeated calls. A null function, or one without a routine, runs nothing, leaves out alone
// and still reports done unless an exception is in flight.
int JS_CallFunction(QVObjectBase* thisObject, RValue* out, QVObjectBase* function, int argc, RValue* args) {
    // Tested before anything else, since script and native code can call each other to any depth.
    // On this path out is not written.
    if (VM_NativeStackExhausted()) return JS_STATUS_EXCEPTION;
    if (thisObject == nullptr) thisObject = Variable_GlobalObject();
    if (function != nullptr) {
        const RValue* script = JS_FindInternal(function, JSI_CALL_SCRIPT);
        if (script != nullptr && script->Kind() == VALUE_PTR) {
            RunScriptFunction(thisObject, out, function, static_cast<CScript*>(script->ptr), argc, args);
        } else if (void* native = JS_InternalRoutine(function, JSI_CALL_CPP)) {
            CInstance* self = Object_Instance(thisObject);
            reinterpret_cast<JSNativeFn>(native)(*out, self, self, argc, args);
        }
    }
    // The status comes from the shared exception state and not from the routine, so an exception
    // already in flight before the call is reported as well.
    return JS_ExceptionInFlight() ? JS_STATUS_EXCEPTION : JS_STATUS_DONE;
}

// Stores the code, scope and routine as they are now; later changes to the function's internal
// properties do not reach the prepared call. True means only that function is not null, not that
// it can be called.
bool JS_PrepareCall(JSPreparedCall* call, QVObjectBase* function) {
    *call = JSPreparedCall();
    call->function = function;
    if (function == nullptr) return false;
    const RValue* script = JS_FindInternal(function, JSI_CALL_SCRIPT);
    if (script != nullptr && script->Kind() == VALUE_PTR) {
        ScriptTarget target;
        // Set before the lookup, so a script function without code stays a script call that does
        // nothing and is not tried as a native one. JS_CallFunction treats it the same way.
        call->script = true;
        if (!FindScriptTarget(function, static_cast<CScript*>(script->ptr), &target)) return true;
        call->code = target.code;
        call->scope = target.scope;
        return true;
    }
    call->native = reinterpret_cast<JSNativeFn>(JS_InternalRoutine(function, JSI_CALL_CPP));
    return true;
}

// Must keep the same stack check, default this object and status as JS_CallFunction, so that
// callers can use either one.
int JS_CallPrepared(const JSPreparedCall* call, QVObjectBase* thisObject, RValue* out, int argc, RValue* args) {
    if (VM_NativeStackExhausted()) return JS_STATUS_EXCEPTION;
    if (thisObject == nullptr) thisObject = Variable_GlobalObject();
    if (call->script) {
        if (call->code != nullptr)
            RunScript(thisObject, out, call->function, ScriptTarget{call->code, call->scope}, argc, args);
    } else if (call->native != nullptr) {
        CInstance* self = Object_Instance(thisObject);
        call->native(*out, self, self, argc, args);
    }
    return JS_ExceptionInFlight() ? JS_STATUS_EXCEPTION : JS_STATUS_DONE;
}

// Only the value kind is checked here. An object that has no call routine passes, and
// JS_CallFunction then reports done without running anything.
int JS_CallValue(QVObjectBase* thisObject, RValue* out, const RValue* function, int argc, RValue* args) {
    if (function->Kind() != VALUE_OBJECT) return JS_STATUS_NOT_CONVERTIBLE;
    return JS_CallFunction(thisObject, out, function->pObj, argc, args);
}

void JS_CallGetter(QVObjectBase* thisObject, RValue* out, const RValue* accessor) {
    if (!JS_IsAccessorValue(accessor)) return;
    QVObjectBase* getter = AccessorHalf(accessor, 0);
    // The getter is fetched first, so clearing out cannot disturb the lookup even if out and
    // accessor are the same value. From here on, a missing getter or an exhausted stack reads as
    // undefined.
    MakeUndefined(out);
    if (VM_NativeStackExhausted()) return;
    if (getter != nullptr) CallAccessorHalf(thisObject, getter, out, false);
}

// An accessor without a setter swallows the assignment: no error is raised and no status is
// returned.
void JS_CallSetter(QVObjectBase* thisObject, RValue* value, const RValue* accessor) {
    QVObjectBase* setter = AccessorHalf(accessor, 1);
    if (setter != nullptr && !VM_NativeStackExhausted()) CallAccessorHalf(thisObject, setter, value, true);
}

void JS_CreateArgumentsObject(RValue* out, QVObjectBase* function, int argc, RValue* args, bool strict) {
    // With no argument array the count becomes zero, so the copy loop below never touches args.
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* arguments = JS_NewPlainObject(out);
    JS_SetInternalPointer(arguments, JSI_GET_OWN_PROPERTY, reinterpret_cast<void*>(JS_ArgumentsGetOwnProperty));
    JS_SetInternalString(arguments, JSI_CLASS, "Arguments");
    arguments->AddReal("length", argc, JS_FLAGS_HIDDEN);
    // The element store can be longer than the visible length. A function of length 3 called with
    // one argument gets length 1 but three slots: slot 0 holds the argument, slots 1 and 2 are
    // undefined.
    int64_t size = argc;
    if (function != nullptr) {
        // Starts out unset so that, if the lookup stores nothing, the number test fails and size
        // stays at argc. The limit test also keeps a huge length property from deciding the
        // allocation.
        RValue length = Unset();
        JS_GetProperty(function, &length, "length");
        if (IsNumberKind(length.Kind()) && NumberOf(length) > static_cast<double>(size) &&
            NumberOf(length) < static_cast<double>(JS_ARRAY_LENGTH_LIMIT))
            size = static_cast<int64_t>(NumberOf(length));
        RValue_Release(&length);
    }
    QVObjectBase* store = QVObjectBase_Alloc(static_cast<int>(size), VALUE_UNDEFINED);
    for (int64_t i = 0; i < size; ++i)
        RValue_InitUndefined(&store->m_slots[i]);
    for (int i = 0; i < argc; ++i) {
        RValue_Assign(&store->m_slots[i], &args[i]);
        // Only slots filled from a passed argument are marked as data, which sets them apart from
        // the padding up to the function's length.
        store->m_slots[i].flags = JS_FLAGS_DATA;
    }
    // The elements sit behind slot 1 as a separate store, while length and callee are named
    // properties of the object itself.
    SetObject(&arguments->m_slots[1], store);
    if (!strict && function != nullptr) {
        RValue callee = ObjectValue(function);
        arguments->AddRValue("callee", &callee, JS_FLAGS_HIDDEN);
    }
}

QVObjectBase* JS_NewNativeFunction(JSNativeFn routine, int length, bool constructible) {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* function = NewFunctionObject(&value);
    JS_SetInternalPointer(function, JSI_CALL_CPP, RoutineAddress(routine));
    // Constructing such a function yields a fresh object from JS_NewObjectConstruct; the routine
    // itself is not run for it.
    if (constructible) JS_SetInternalPointer(function, JSI_CONSTRUCT, RoutineAddress(JS_NewObjectConstruct));
    function->AddReal("length", length, 0);
    return function;
}

// Sets [[Call_Cpp_Builtin]] and not [[Call_Cpp]], so CallAccessorHalf can run the result while
// JS_CallFunction finds no routine on it.
QVObjectBase* JS_NewBuiltinAccessorFunction(JSBuiltinVariableFn routine, int length) {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* function = NewFunctionObject(&value);
    JS_SetInternalPointer(function, JSI_CALL_CPP_BUILTIN, reinterpret_cast<void*>(routine));
    JS_SetInternalPointer(function, JSI_CONSTRUCT, RoutineAddress(JS_NewObjectConstruct));
    function->AddReal("length", length, 0);
    return function;
}

// A null routine leaves its slot unset, which AccessorHalf reads as no getter or no setter. The
// lengths 0 and 1 match the argument counts of the two halves.
QVObjectBase* JS_CreateAccessor(JSBuiltinVariableFn getter, JSBuiltinVariableFn setter) {
    QVObjectBase* pair = QVObjectBase_Alloc(2, VALUE_UNSET);
    pair->m_objectKind = QVOBJECT_NATIVE;
    if (getter != nullptr) SetAccessorHalf(pair, 0, JS_NewBuiltinAccessorFunction(getter, 0));
    if (setter != nullptr) SetAccessorHalf(pair, 1, JS_NewBuiltinAccessorFunction(setter, 1));
    return pair;
}

void JS_NewObjectConstruct(RValue& result, CInstance*, CInstance*, int, RValue*) {
    JS_NewObject(&result);
}

// Here self stands for the function being constructed, not for the new object. The new object is
// the result in every case, because the script's own return value goes to scratch.
void JS_ScriptConstruct(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    QVObjectBase* function = Instance_Object(self);
    QVObjectBase* object = JS_NewPlainObject(&result);
    QVObjectBase* prototype = nullptr;
    // Slot 0 is where F_JSScriptRef puts a function's prototype object. If it holds anything else,
    // the new object gets a null prototype.
    if (function != nullptr && function->m_slotCount > 0 && function->m_slots[0].Kind() == VALUE_OBJECT)
        prototype = function->m_slots[0].pObj;
    JS_SetInternalObject(object, JSI_PROTOTYPE, prototype);
    if (function != nullptr && JS_FindInternal(function, JSI_CALL_SCRIPT) != nullptr) {
        RValue scratch;
        RValue_InitUndefined(&scratch);
        JS_CallFunction(object, &scratch, function, argc, args);
        RValue_Release(&scratch);
    }
}

void F_JSScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Every early return below leaves the result unset, which is how the caller sees that the id
    // named no script.
    MakeUnset(&result);
    if (argc < 1 || !IsNumberKind(args[0].Kind())) return;
    double id = NumberOf(args[0]);
    // Compared as a double before the cast to int, which is undefined for values out of range. The
    // negated form also turns away NaN. An id of VARIABLE_USER_BASE + 5 becomes script index 5.
    if (!(id >= VARIABLE_USER_BASE && id < VARIABLE_USER_BASE + double{1 << 30})) return;
    CScript* script = Script_Data(static_cast<int>(id) - VARIABLE_USER_BASE);
    if (script == nullptr) return;
    CCode* code = script->GetCode();
    QVObjectBase* function = NewFunctionObject(&result);
    JS_SetInternalPointer(function, JSI_CALL_SCRIPT, script);
    JS_SetInternalPointer(function, JSI_CODE, code);
    // The locals of the frame that is running now become the closure's scope. Without a frame no
    // [[Scope]] is set, and FindScriptTarget later gives a null one.
    VMCallFrame* frame = g_VMState.currentFrame;
    if (frame != nullptr) {
        QVObjectBase* locals = VM_FrameLocals(frame);
        if (locals != nullptr) {
            JS_SetInternalObject(function, JSI_SCOPE, locals);
            // The frame no longer frees its locals object: the function's
            // scope outlives it, and the collector reclaims it.
            frame->localsSupplied = true;
        }
    }
    JS_SetInternalPointer(function, JSI_FORMAL_PARAMETERS, nullptr);
    // A null pointer makes the property present but without a routine: JS_InternalRoutine returns
    // null, so calls go by [[Call_Script]].
    JS_SetInternalPointer(function, JSI_CALL_CPP, nullptr);
    JS_SetInternalPointer(function, JSI_CONSTRUCT, RoutineAddress(JS_ScriptConstruct));
    function->AddReal("length", code != nullptr ? code->m_argsCount : 0, 0);

    RValue prototypeValue;
    RValue_InitUndefined(&prototypeValue);
    QVObjectBase* prototype = JS_NewPlainObject(&prototypeValue);
    // Has to come before the constructor and [[Prototype]] are set, since both live in the list
    // being emptied.
    prototype->m_pVariables->Clear();
    RValue constructor = ObjectValue(function);
    prototype->AddRValue("constructor", &constructor, JS_FLAGS_HIDDEN);
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, g_JSPrototypes.object);
    // The slot takes over what prototypeValue holds, so prototypeValue is not released afterwards.
    // Function and prototype now refer to each other, through this slot and through constructor.
    function->m_slots[0] = prototypeValue;
    function->m_slots[0].flags = JS_FLAGS_HIDDEN;
}
