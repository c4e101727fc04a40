// Script exceptions: throwing, try handlers, the handler search across
// interpreter frames, the ends of catch and finally blocks, and the Error
// objects the runtime throws itself.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

using namespace jsutil;

namespace {

// One active try statement; the list's head lives in a call record.
struct TryHandler {
    TryHandler* next;
    int32_t catchPosition;
    int32_t finallyPosition;
};

bool g_pending = false;
// Set while the no-handler report converts the value to text.
bool g_reporting = false;

TryHandler* HandlersOf(const uint8_t* record) {
    void* head = nullptr;
    std::memcpy(&head, record + offsetof(VMCallRecord, tryHandlers), sizeof head);
    return static_cast<TryHandler*>(head);
}

void SetHandlers(uint8_t* record, TryHandler* head) {
    void* value = head;
    std::memcpy(record + offsetof(VMCallRecord, tryHandlers), &value, sizeof value);
}

int32_t Int32Argument(const RValue& value) {
    double d = NumberOf(value);
    if (value.Kind() == VALUE_INT32) return value.v32;
    if (!IsNumberKind(value.Kind()) || !(d >= -2147483648.0 && d <= 2147483647.0)) return -1;
    return static_cast<int32_t>(d);
}

void ThrowError(const char* name, QVObjectBase* prototype, const char* message) {
    RValue text;
    RValue_InitString(&text, message);
    RValue error;
    RValue_InitUndefined(&error);
    JS_NewErrorObject(name, prototype, &error, nullptr, nullptr, 1, &text);
    JS_Throw(&error);
    RValue_Release(&error);
    RValue_Release(&text);
}

}  // namespace

// Native calls unwinding from a stack overflow see it as an exception in
// flight, so that they return at once and pass it up.
bool JS_ExceptionInFlight() {
    return g_VMState.exceptionInFlight != 0 || VM_NativeOverflowUnwinding();
}

bool JS_ExceptionPending() {
    return g_pending;
}

const RValue* JS_ExceptionValue() {
    return &g_VMState.exceptionValue;
}

void JS_FreeTryHandlers(void* head) {
    auto* handler = static_cast<TryHandler*>(head);
    while (handler != nullptr) {
        TryHandler* next = handler->next;
        delete handler;
        handler = next;
    }
}

void JS_Throw(const RValue* value) {
    // A frame ending at a stack overflow is not to be caught by a handler of
    // its callers: what its unwinding native calls would throw is dropped.
    if (VM_NativeOverflowUnwinding()) return;
    RValue copy;
    RValue_CopyNew(&copy, value);
    copy.flags &= ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
    RValue_Release(&g_VMState.exceptionValue);
    g_VMState.exceptionValue = copy;
    g_pending = true;
    JS_FindExceptionHandler();
}

void JS_FindExceptionHandler() {
    if (g_reporting) {
        // Thrown by the conversion of the no-handler report: every frame it
        // started ends, and the report names the value's kind instead.
        g_VMState.exceptionInFlight = 1;
        g_VMState.exceptionFrame = nullptr;
        g_VMState.exceptionResume = nullptr;
        return;
    }
    for (VMCallFrame* frame = g_VMState.currentFrame; frame != nullptr; frame = frame->outer) {
        // The values of every level the exception leaves are released: the
        // running one's when its instruction returns, the others' here.
        VM_NoteAbandonedLevel(frame);
        bool popped = false;
        while (frame->callDepth > 0 && frame->callRecord != nullptr && HandlersOf(frame->callRecord) == nullptr) {
            if (popped) VM_ReleaseLevel(frame);
            VM_PopFrame(frame->callRecord, frame);
            popped = true;
        }
        if (frame->callRecord == nullptr) continue;
        TryHandler* handler = HandlersOf(frame->callRecord);
        if (handler == nullptr) continue;
        int32_t position = handler->catchPosition != -1 ? handler->catchPosition : handler->finallyPosition;
        if (position == -1) continue;
        if (popped) VM_ReleaseLevel(frame);
        g_VMState.exceptionResume = frame->callRecord;
        g_VMState.exceptionFrame = frame;
        g_VMState.exceptionInFlight = 1;
        frame->position = position;
        return;
    }
    g_VMState.exceptionInFlight = 0;
    g_VMState.exceptionFrame = nullptr;
    g_VMState.exceptionResume = nullptr;
    // The report names the value's string form. An exception thrown while
    // converting it is not searched for again: the report then names its kind.
    RValue value;
    RValue_CopyNew(&value, &g_VMState.exceptionValue);
    RValue text;
    RValue_InitUndefined(&text);
    g_reporting = true;
    int status = JS_ToString(&text, &value);
    g_reporting = false;
    g_VMState.exceptionInFlight = 0;
    g_VMState.exceptionFrame = nullptr;
    if (status == JS_STATUS_DONE && text.Kind() == VALUE_STRING) {
        VM_Error("Unable to find a handler for exception %s", TextOf(text));
    } else {
        char kind[32];
        std::snprintf(kind, sizeof kind, "(kind %d)", static_cast<int>(value.Kind()));
        VM_Error("Unable to find a handler for exception %s", kind);
    }
    RValue_Release(&text);
    RValue_Release(&value);
    // Every frame's calls were ended on the way: none of them may go on
    // where it stood, also when the error did not end the game.
    for (VMCallFrame* frame = g_VMState.currentFrame; frame != nullptr; frame = frame->outer)
        VM_EndFrame(frame);
}

void F_JSTryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    VMCallFrame* frame = g_VMState.currentFrame;
    if (frame == nullptr || frame->callRecord == nullptr) return;
    auto* handler = new TryHandler;
    handler->catchPosition = argc > 0 ? Int32Argument(args[0]) : -1;
    handler->finallyPosition = argc > 1 ? Int32Argument(args[1]) : -1;
    handler->next = HandlersOf(frame->callRecord);
    SetHandlers(frame->callRecord, handler);
}

void F_JSTryUnhook(RValue&, CInstance*, CInstance*, int, RValue*) {
    VMCallFrame* frame = g_VMState.currentFrame;
    if (frame == nullptr || frame->callRecord == nullptr) return;
    TryHandler* handler = HandlersOf(frame->callRecord);
    if (handler == nullptr) return;
    SetHandlers(frame->callRecord, handler->next);
    delete handler;
}

void F_JSThrow(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    RValue undefined;
    RValue_InitUndefined(&undefined);
    JS_Throw(argc > 0 ? &args[0] : &undefined);
}

void F_JSFinishCatch(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_pending = false;
    g_VMState.exceptionFrame = nullptr;
}

void F_JSFinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (!g_pending) return;
    // Its own reference: the result is released like any builtin's.
    RValue_Assign(&result, &g_VMState.exceptionValue);
    JS_FindExceptionHandler();
}

void JS_ThrowTypeError(const char* message) {
    ThrowError("TypeError", g_JSPrototypes.typeError, message);
}

void JS_ThrowSyntaxError(const char* message) {
    ThrowError("SyntaxError", g_JSPrototypes.syntaxError, message);
}

void JS_ThrowRangeError(const char* message) {
    ThrowError("RangeError", g_JSPrototypes.rangeError, message);
}

void JS_ThrowReferenceError(const char* message) {
    ThrowError("ReferenceError", g_JSPrototypes.referenceError, message);
}

void JS_NewErrorObject(const char* name, QVObjectBase* prototype, RValue* out, CInstance*, CInstance*, int argc,
                       RValue* args) {
    const char* message = argc > 0 ? QVGS(args, 0) : "";
    if (message == nullptr) message = "";
    // The message may live in the value out is about to replace.
    RValue text;
    RValue_InitString(&text, message);
    RValue created;
    RValue_InitUndefined(&created);
    QVObjectBase* error = JS_NewPlainObject(&created);
    JS_SetInternalObject(error, JSI_PROTOTYPE, prototype);
    JS_SetInternalString(error, JSI_CLASS, "Error");
    JS_SetInternalReal(error, JSI_EXTENSIBLE, 1.0);
    error->AddRValue("message", &text, 0);
    error->AddString("name", name, 0);
    RValue_Release(&text);

    RValue prototypeValue;
    RValue_InitUndefined(&prototypeValue);
    QVObjectBase* own = JS_NewPlainObject(&prototypeValue);
    own->m_pVariables->Clear();
    RValue constructor = ObjectValue(error);
    own->AddRValue("constructor", &constructor, JS_FLAGS_HIDDEN);
    JS_SetInternalObject(own, JSI_PROTOTYPE, g_JSPrototypes.object);
    error->m_slots[0] = prototypeValue;
    error->m_slots[0].flags = JS_FLAGS_HIDDEN;
    RValue_Release(out);
    *out = created;
}

#define JS_ERROR_CONSTRUCT(Routine, Name, Prototype)                                          \
    void Routine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) { \
        JS_NewErrorObject(Name, g_JSPrototypes.Prototype, &result, self, other, argc, args);  \
    }
JS_ERROR_CONSTRUCT(F_JSErrorConstruct, "Error", error)
JS_ERROR_CONSTRUCT(F_JSEvalErrorConstruct, "EvalError", evalError)
JS_ERROR_CONSTRUCT(F_JSRangeErrorConstruct, "RangeError", rangeError)
JS_ERROR_CONSTRUCT(F_JSReferenceErrorConstruct, "ReferenceError", referenceError)
JS_ERROR_CONSTRUCT(F_JSSyntaxErrorConstruct, "SyntaxError", syntaxError)
JS_ERROR_CONSTRUCT(F_JSTypeErrorConstruct, "TypeError", typeError)
JS_ERROR_CONSTRUCT(F_JSURIErrorConstruct, "URIError", uriError)
#undef JS_ERROR_CONSTRUCT

void JS_ResetExceptionState() {
    g_pending = false;
    g_VMState.exceptionInFlight = 0;
    g_VMState.exceptionFrame = nullptr;
    g_VMState.exceptionResume = nullptr;
    RValue_Release(&g_VMState.exceptionValue);
}
