// The Error family: Error and its six native error types, their prototypes
// and Error.prototype.toString. The prototypes made here are the ones the
// runtime's throw routines give the errors they raise.
#include <string>

#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/variable.h"

using namespace jsutil;

namespace {

// The text of this object's property as JS_ToString makes it; false when an
// exception is in flight.
bool PropertyText(QVObjectBase* object, const char* name, std::string* text) {
    // Starts unset so that a lookup which leaves it untouched can be told apart below and
    // converted as undefined.
    RValue value = Unset();
    JS_GetValue(object, &value, name);
    // Tested before the conversion, so that nothing more is evaluated once the lookup has thrown.
    if (JS_ExceptionInFlight()) {
        RValue_Release(&value);
        return false;
    }
    if (IsUnset(value)) RValue_InitUndefined(&value);
    RValue converted = Unset();
    const int status = JS_ToString(&converted, &value);
    RValue_Release(&value);
    if (status != JS_STATUS_DONE) {
        RValue_Release(&converted);
        // JS_STATUS_EXCEPTION means the conversion has already thrown; only the other failures
        // need an error raised here.
        if (status != JS_STATUS_EXCEPTION) JS_ThrowTypeError("NoMessage");
        return false;
    }
    *text = TextOf(converted);
    // The characters are already copied into the std::string, so the converted value can be
    // released.
    RValue_Release(&converted);
    return true;
}

void ErrorToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Instance_Object(self);
    // The class test accepts the prototypes made below as well as the objects from
    // JS_NewErrorObject, since both carry the class "Error".
    if (object == nullptr || !JS_HasClass(object, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    std::string name;
    std::string message;
    // The name is read first, and a failure there skips the message. Either failure returns with
    // the result untouched and the exception left to the caller.
    if (!PropertyText(object, "name", &name) || !PropertyText(object, "message", &message)) return;
    std::string text;
    // An empty part drops the separator too: "TypeError" with "bad value" gives "TypeError: bad
    // value", with an empty message just "TypeError".
    if (name.empty())
        text = message;
    else if (message.empty())
        text = name;
    else
        text = name + ": " + message;
    Reset(&result, VALUE_UNDEFINED);
    RValue_InitString(&result, text.c_str());
}

// One error type: its prototype (returned) and its constructor, added to
// the global object.
QVObjectBase* JS_MakeErrorType(const char* name, JSNativeFn construct, QVObjectBase* parent) {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    JS_SetInternalString(prototype, JSI_CLASS, "Error");
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, parent);
    JS_SetInternalReal(prototype, JSI_EXTENSIBLE, 1.0);
    // JS_NewErrorObject gives each error its own name and message, which hide these two defaults.
    prototype->AddString("name", name, 0);
    prototype->AddString("message", "", 0);
    prototype->AddObject("toString", JS_NewNativeFunction(ErrorToString, 0, false), 0);

    QVObjectBase* constructor = JS_NewNativeFunction(construct, 0, false);
    // The same routine serves the plain call and construction, so both forms build an error
    // object, unlike Date, whose plain call returns text.
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(construct));
    SetObject(&constructor->m_slots[0], prototype);
    constructor->m_slots[0].flags = JS_FLAGS_HIDDEN;
    prototype->AddObject("constructor", constructor, 0);
    // Without a global object the type is still built and its prototype returned, so the throw
    // routines can use it.
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject(name, constructor, 0);
    return prototype;
}

}  // namespace

// Needs g_JSPrototypes.object to be set already, as it becomes the parent of Error's prototype.
// Error comes first because the other six take its prototype as their parent. The constructors and
// throw routines read these g_JSPrototypes fields whenever they build an error, so this must run
// before any of them.
void JS_InitErrors() {
    QVObjectBase* error = JS_MakeErrorType("Error", F_JSErrorConstruct, g_JSPrototypes.object);
    g_JSPrototypes.error = error;
    g_JSPrototypes.evalError = JS_MakeErrorType("EvalError", F_JSEvalErrorConstruct, error);
    g_JSPrototypes.rangeError = JS_MakeErrorType("RangeError", F_JSRangeErrorConstruct, error);
    g_JSPrototypes.referenceError = JS_MakeErrorType("ReferenceError", F_JSReferenceErrorConstruct, error);
    g_JSPrototypes.syntaxError = JS_MakeErrorType("SyntaxError", F_JSSyntaxErrorConstruct, error);
    g_JSPrototypes.typeError = JS_MakeErrorType("TypeError", F_JSTypeErrorConstruct, error);
    g_JSPrototypes.uriError = JS_MakeErrorType("URIError", F_JSURIErrorConstruct, error);
}
