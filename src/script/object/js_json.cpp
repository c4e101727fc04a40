// JSON: parse turns a JSON object into a plain object of numbers, strings
// and nested objects; stringify writes an object's own enumerable
// properties as one JSON object.
#include "script/object/js_json.h"

#include <json-c/json.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/text_util.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/variable.h"

using namespace jsutil;

namespace {

// Converts between script values and json-c trees, with one tree per call that is released before
// the call returns. Parsing builds the whole tree first and checks where the tokener stopped; only
// then do ToValue and ObjectToValue call each other down the tree, so malformed text leaves result
// as it was. Stringifying runs the other way through FromValue, which picks the installed hook or
// the plain mapping, and then through a writer picked in the same manner. The hooks kept here are
// shared by the calls and play no part in parsing.
JSJsonHooks g_hooks;

// The mapping of the plain kinds, for a runtime whose builtins layer has not
// installed its own.
json_object* PlainFromValue(const RValue* value) {
    switch (value->Kind()) {
        case VALUE_REAL:
            return json_object_new_double(value->val);
        case VALUE_STRING:
            return json_object_new_string(TextOf(*value));
        case VALUE_PTR: {
            char text[kPointerTextSize];
            Text_FormatPointer(text, value->ptr);
            return json_object_new_string(text);
        }
        case VALUE_UNDEFINED:
            return json_object_new_object();
        // A null pointer is how json-c represents JSON null, so a kind not listed here, a nested
        // object included, is written as null.
        default:
            return nullptr;
    }
}

char* PlainWriteText(json_object* json) {
    // This text belongs to json and goes when json is released, so the caller gets a copy that
    // outlives it.
    const char* text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_SPACED);
    const size_t length = std::strlen(text);
    char* block = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(block, text, length + 1);
    return block;
}

json_object* FromValue(const RValue* value) {
    return g_hooks.fromValue != nullptr ? g_hooks.fromValue(value) : PlainFromValue(value);
}

// A member's value: booleans as 1 or 0, numbers as reals, strings, nested
// objects as plain objects; arrays and null as 0.
void ToValue(json_object* json, RValue* out);

void ObjectToValue(json_object* json, RValue* out) {
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* object = JS_NewPlainObject(&made);
    // json-c keeps one member per name, the last one read, so {"a":1,"a":2} gives a single
    // property a with 2.
    json_object_object_foreach(json, name, member) {
        RValue value;
        RValue_InitUndefined(&value);
        ToValue(member, &value);
        object->AddRValue(name, &value, JS_FLAGS_DATA);
        RValue_Release(&value);
    }
    // The finished object moves into out without a further reference, which is why made is not
    // released here.
    RValue_Release(out);
    *out = made;
}

void ToValue(json_object* json, RValue* out) {
    switch (json_object_get_type(json)) {
        case json_type_boolean:
            SetReal(out, json_object_get_boolean(json) ? 1.0 : 0.0);
            break;
        case json_type_double:
        // Integers become doubles too, so beyond 2^53 neighbours merge: 9007199254740993 arrives
        // as 9007199254740992.
        case json_type_int:
            SetReal(out, json_object_get_double(json));
            break;
        case json_type_string:
            Reset(out, VALUE_UNDEFINED);
            RValue_InitString(out, json_object_get_string(json));
            break;
        case json_type_object:
            ObjectToValue(json, out);
            break;
        case json_type_array:
        case json_type_null:
        default:
            SetReal(out, 0.0);
            break;
    }
}

void JsonParse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue none;
    RValue_InitUndefined(&none);
    RValue text = Unset();
    const int status = JS_ToString(&text, argc > 0 && args != nullptr ? &args[0] : &none);
    if (status != JS_STATUS_DONE || text.Kind() != VALUE_STRING) {
        RValue_Release(&text);
        // With an exception already in flight, a second throw would replace the script's own
        // error.
        if (status != JS_STATUS_EXCEPTION)
            JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* source = TextOf(text);
    const size_t length = std::strlen(source);
    if (length > static_cast<size_t>(INT_MAX)) {
        RValue_Release(&text);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    json_tokener* tokener = json_tokener_new();
    json_object* json = json_tokener_parse_ex(tokener, source, static_cast<int>(length));
    // Taken before the terminator is fed below, since that second call restarts the count. For
    // "12" it is 2, the full length.
    const size_t end = json_tokener_get_parse_end(tokener);
    json_tokener_error error = json_tokener_get_error(tokener);
    if (json == nullptr && error == json_tokener_continue && end == length) {
        // A number or literal standing alone is ended only by what follows
        // it: the text's end is given as its terminator.
        json = json_tokener_parse_ex(tokener, "", 1);
        error = json_tokener_get_error(tokener);
    }
    json_tokener_free(tokener);
    RValue_Release(&text);
    // Tested before the error code because a syntax error inside the text also stops early:
    // {"a":x} ends at 5 of 7 and reports that position. Text that merely breaks off, such as
    // {"a":1, is consumed whole and falls to the general message below.
    if (end < length) {
        json_object_put(json);
        char message[96];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      static_cast<int>(end));
        JS_ThrowSyntaxError(message);
        return;
    }
    if (error != json_tokener_success) {
        json_object_put(json);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    // The text null succeeds with a null json, which json-c types as null, so the result is 0.
    ToValue(json, &result);
    json_object_put(json);
}

void JsonStringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (VM_NativeStackExhausted()) return;
    if (argc <= 0 || args == nullptr) {
        MakeUndefined(&result);
        return;
    }
    json_object* json = nullptr;
    if (args[0].Kind() == VALUE_OBJECT && args[0].pObj != nullptr) {
        QVObjectBase* object = args[0].pObj;
        json = json_object_new_object();
        CPropertyIterator names(object, 1);
        RValue name = Unset();
        while (names.Next(&name)) {
            RValue value = Unset();
            JS_GetProperty(object, &value, TextOf(name));
            // The tree takes over the member's reference, so releasing the outer object later
            // frees the members as well.
            json_object_object_add(json, TextOf(name), FromValue(&value));
            RValue_Release(&value);
            RValue_Release(&name);
            name = Unset();
        }
    } else {
        // Any other value is written as an object's member would be.
        json = FromValue(&args[0]);
    }
    char* text = g_hooks.writeText != nullptr ? g_hooks.writeText(json) : PlainWriteText(json);
    json_object_put(json);
    if (text == nullptr) {
        JS_ThrowRangeError("JSON.stringify - text too large");
        return;
    }
    Reset(&result, VALUE_UNDEFINED);
    RValue_InitString(&result, text);
    MemoryManager_Free(text);
}

}  // namespace

// Each hook is tested when it is used, so either may be installed alone, and an empty JSJsonHooks
// brings the plain routines back.
void JS_SetJsonHooks(const JSJsonHooks& hooks) {
    g_hooks = hooks;
}

const JSJsonHooks& JS_JsonHooks() {
    return g_hooks;
}

void JS_InitJSON() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* json = JS_NewPlainObject(&value);
    // Needs the object prototype to be built already; before that the pointer is null.
    JS_SetInternalObject(json, JSI_PROTOTYPE, g_JSPrototypes.object);
    json->AddObject("parse", JS_NewNativeFunction(JsonParse, 0, false), JS_FLAGS_HIDDEN);
    json->AddObject("stringify", JS_NewNativeFunction(JsonStringify, 0, false), JS_FLAGS_HIDDEN);
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("JSON", json, 0);
}
