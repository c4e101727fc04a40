// JSON.parse and JSON.stringify read and write JSON through json-c. The
// script values' JSON form (ds maps and lists included) and the engine's
// JSON text layout belong to the builtins layer above, which installs them.
#pragma once

#include "script/rvalue.h"

struct json_object;

struct JSJsonHooks {
    // One script value as a json-c value the caller releases; null for a
    // value with no JSON form (written as null).
    json_object* (*fromValue)(const RValue* value) = nullptr;
    // The text of a json-c value: a memory-manager block the caller frees,
    // or null when too large.
    char* (*writeText)(json_object* json) = nullptr;
};

// Installs the hooks; until then the runtime's own mapping of plain values
// and json-c's writer serve.
void JS_SetJsonHooks(const JSJsonHooks& hooks);
const JSJsonHooks& JS_JsonHooks();
