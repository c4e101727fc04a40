/*
 * Walks a family's table into the script registry, and gives its routines a never-null text
 * argument and a non-fatal error report.
 */
#include "builtins/builtin_table.h"

#include "script/runner_hooks.h"
#include "script/value_getters.h"

void Builtin_RegisterTable(const BuiltinTableEntry* table, size_t count, void (*atMarker)()) {
    for (size_t i = 0; i < count; ++i) {
        const BuiltinTableEntry& entry = table[i];
        if (entry.name == nullptr) {
            // Without a callback the marker takes no index: the next entry follows the previous
            // one directly.
            if (atMarker != nullptr) atMarker();
            continue;
        }
        Builtin_Register(entry.name, entry.routine, entry.argCount);
    }
}

const char* Builtin_TextArg(RValue* args, int index) {
    const char* text = QVGS(args, index);
    return text != nullptr ? text : "";
}

void Builtin_ReportError(const char* message) {
    ScriptHost()->Runner_ReportError(message, false);
}
