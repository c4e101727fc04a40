/*
 * Gives scripts access to variables whose names are computed at run time, lets them query and run
 * scripts by index, and switches the overlay's show bit. The variable builtins check their
 * argument count and then call ReadVariable or WriteVariable, which pack the array index, turn the
 * name into an id and go to the global table or to the calling instance. The script builtins work
 * on the script table, and F_ScriptExecute hands control to another script with copied arguments.
 * The hooks and the fallback flags word are the state kept here. Registration comes in two forms:
 * the misc names get routines attached, the script names are registered whole.
 */
#include "runner/function_variable.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "runner/instance.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/value_getters.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

FunctionVariableHooks g_hooks;
// The word in use while the hook is absent or returns null. FunctionVariable_SetHooks copies
// nothing from it into a hook's word.
uint32_t g_overlayFlags = 0;

// script_execute hands a script at most this many arguments.
constexpr int kScriptArguments = 15;

// The hook is asked on each call, so an overlay that installs its word late is picked up at the
// next use without further steps. The pointer is never null.
uint32_t* OverlayFlags() {
    uint32_t* flags = g_hooks.debugOverlayFlags != nullptr ? g_hooks.debugOverlayFlags() : nullptr;
    return flags != nullptr ? flags : &g_overlayFlags;
}

// The id a name has for a global (or an instance) variable, in the table
// the game's format keeps such names in.
int32_t VariableId(const char* name, bool global) {
    // The callers take a negative id to mean that there is no such variable and stop without a
    // report.
    return Variable_FindOrAddIdInScope(name, global ? SCOPE_GLOBAL : SCOPE_SELF, nullptr);
}

// The packed element index of the array forms; false (after the report)
// when an index is 32000 or more. Indices below zero are left to the element
// access, but never become the "whole value" index.
bool ElementIndex(RValue* args, int first, int dimensions, int32_t* out) {
    // The sums are done in 64 bits because a large negative row times the row width does not fit
    // in 32. With a row width of 32000, the indices 2 and 5 pack to 2 * 32000 + 5 = 64005.
    int64_t i = QVGI32(args, first);
    int64_t j = dimensions == 2 ? QVGI32(args, first + 1) : 0;
    if (i >= ARRAY_ROW_WIDTH || j >= ARRAY_ROW_WIDTH) {
        ScriptHost()->Runner_ReportError("Array index >= 32000", false);
        return false;
    }
    // Only the lower end needs a clamp: the largest pair, 31999 and 31999, packs to 1023999999,
    // which fits. Row -100000 would give -3200000000 and becomes -2147483647.
    int64_t packed = dimensions == 2 ? i * ARRAY_ROW_WIDTH + j : i;
    *out = static_cast<int32_t>(std::max<int64_t>(packed, int64_t{std::numeric_limits<int32_t>::min()} + 1));
    return true;
}

// args[0] is the name and the indices follow it. The result is emptied first, so a refused index
// or an unknown name does not leave an old value in it. Callers must have checked that 1 +
// dimensions arguments are present.
void ReadVariable(RValue& result, CInstance* self, bool global, RValue* args, int dimensions) {
    RValue_Release(&result);
    int32_t index = ARRAY_INDEX_NONE;
    if (dimensions > 0 && !ElementIndex(args, 1, dimensions, &index)) return;
    int32_t id = VariableId(QVGS(args, 0), global);
    if (id < 0) return;
    if (global) {
        Variable_GetGlobal(id, index, &result);
    } else {
        Variable_GetById(self, id, index, &result);
    }
    // The marker of an unset variable is not a value a script should receive, so it is turned into
    // an empty result.
    if (result.Kind() == VALUE_UNSET) RValue_Release(&result);
}

// The counterpart of ReadVariable, with the same order of checks. Nothing is written when the
// index is refused or the name has no id.
void WriteVariable(RValue& result, CInstance* self, bool global, RValue* args, int dimensions) {
    RValue_Release(&result);
    int32_t index = ARRAY_INDEX_NONE;
    if (dimensions > 0 && !ElementIndex(args, 1, dimensions, &index)) return;
    int32_t id = VariableId(QVGS(args, 0), global);
    if (id < 0) return;
    // The value stands behind the name and the indices: args[1] for a plain variable, args[3] for
    // the two-dimensional form, which is why that builtin asks for four arguments.
    RValue* value = &args[1 + dimensions];
    if (global) {
        Variable_SetGlobal(id, index, value);
    } else {
        Variable_SetById(self, id, index, value);
    }
}

struct FunctionEntry {
    const char* name;
    TRoutine routine;
    int argCount;
};

}  // namespace

// The whole set is replaced, so a caller that wants to change one member starts from a full copy.
// The returned set lets it put the old hooks back.
FunctionVariableHooks FunctionVariable_SetHooks(const FunctionVariableHooks& hooks) {
    FunctionVariableHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

uint32_t FunctionVariable_DebugOverlayFlags() {
    return *OverlayFlags();
}

// ---- Variables by name ----
// The name's whole variable is read and written by the forms without an
// index: reading element 0 of a variable that is not an array is an error,
// and writing element 0 would turn every variable into an array.

void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // With too few arguments these builtins return at once and leave the result as it was.
    if (argc >= 1) ReadVariable(result, self, true, args, 0);
}
void F_VariableGlobalArrayGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 2) ReadVariable(result, self, true, args, 1);
}
void F_VariableGlobalArray2Get(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 3) ReadVariable(result, self, true, args, 2);
}
void F_VariableGlobalSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 2) WriteVariable(result, self, true, args, 0);
}
void F_VariableGlobalArraySet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 3) WriteVariable(result, self, true, args, 1);
}
void F_VariableGlobalArray2Set(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 4) WriteVariable(result, self, true, args, 2);
}
void F_VariableLocalGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 1) ReadVariable(result, self, false, args, 0);
}
void F_VariableLocalArrayGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 2) ReadVariable(result, self, false, args, 1);
}
void F_VariableLocalArray2Get(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 3) ReadVariable(result, self, false, args, 2);
}
void F_VariableLocalSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 2) WriteVariable(result, self, false, args, 0);
}
void F_VariableLocalArraySet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 3) WriteVariable(result, self, false, args, 1);
}
void F_VariableLocalArray2Set(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc >= 4) WriteVariable(result, self, false, args, 2);
}

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // Only the show bit is touched, since the word may be shared with the overlay and carry other
    // flags.
    uint32_t* flags = OverlayFlags();
    if (QVGB(args, 0)) {
        *flags |= DEBUG_OVERLAY_SHOW;
    } else {
        *flags &= ~DEBUG_OVERLAY_SHOW;
    }
}

// ---- Scripts ----

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    bool exists = Script_Exists(QVGI32(args, 0));
    RValue_SetReal(&result, exists ? 1.0 : 0.0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    RValue_SetString(&result, Script_GetName(QVGI32(args, 0)));
}

void F_ScriptGetText(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // GetText hands over a buffer that is freed here, after the result has been set from it. When
    // there is no such script, null goes through both calls.
    CScript* script = Script_Data(QVGI32(args, 0));
    char* text = script != nullptr ? script->GetText() : nullptr;
    RValue_SetString(&result, text);
    MemoryManager_Free(text);
}

// Runs a script, or calls a callable object when the object runtime is on and both hooks are set.
// The script sees copies of the arguments and writes to a separate result, and the caller's result
// is replaced only after the run.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) return;
    if (Variable_ObjectRuntime() && args[0].Kind() == VALUE_OBJECT && g_hooks.isCallable != nullptr &&
        g_hooks.callValue != nullptr && g_hooks.isCallable(&args[0])) {
        g_hooks.callValue(self, &result, &args[0], argc - 1, args + 1);
        return;
    }
    if (!Script_Exists(QVGI32(args, 0))) {
        RValue_Release(&result);
        ScriptHost()->Runner_ReportError("Trying to execute non-existing script.", false);
        return;
    }
    // Arguments beyond the fifteenth are dropped: with argc 20, nineteen follow the script index
    // and fifteen are passed.
    int count = std::min(argc - 1, kScriptArguments);
    RValue arguments[kScriptArguments];
    for (int i = 0; i < count; ++i)
        RValue_CopyNew(&arguments[i], &args[i + 1]);
    RValue local;
    RValue_InitUndefined(&local);

    // VM_ArgCount is global and scripts can run other scripts, so the caller's count has to be put
    // back after the run.
    int savedCount = VM_ArgCount;
    VM_ArgCount = count;
    Script_Run(Num_RoundToInt32(QVGR(args, 0)), self, other, count, local, arguments);
    VM_ArgCount = savedCount;
    // The flag is cleared before the report, so the calling code does not find it still set and
    // the error is handled once, here.
    if (g_VMErrorOccurred != 0) {
        g_VMErrorOccurred = 0;
        ScriptHost()->Runner_ReportError(ScriptHost()->LastErrorText(), false);
    }

    RValue_Release(&result);
    RValue_CopyNew(&result, &local);
    RValue_Release(&local);
    // Only the first count slots were filled, so only these are released.
    for (int i = 0; i < count; ++i)
        RValue_Release(&arguments[i]);
}

// ---- Registration ----

void Misc_BindVariableFunctions() {
    static const FunctionEntry kBound[] = {
        {"show_debug_overlay", F_ShowDebugOverlay, 1},
        {"variable_global_get", F_VariableGlobalGet, 1},
        {"variable_global_array_get", F_VariableGlobalArrayGet, 2},
        {"variable_global_array2_get", F_VariableGlobalArray2Get, 3},
        {"variable_global_set", F_VariableGlobalSet, 2},
        {"variable_global_array_set", F_VariableGlobalArraySet, 3},
        {"variable_global_array2_set", F_VariableGlobalArray2Set, 4},
        {"variable_local_get", F_VariableLocalGet, 1},
        {"variable_local_array_get", F_VariableLocalArrayGet, 2},
        {"variable_local_array2_get", F_VariableLocalArray2Get, 3},
        {"variable_local_set", F_VariableLocalSet, 2},
        {"variable_local_array_set", F_VariableLocalArraySet, 3},
        {"variable_local_array2_set", F_VariableLocalArray2Set, 4},
    };
    for (const FunctionEntry& entry : kBound)
        Builtin_SetRoutine(entry.name, entry.routine);
}

void Resource_RegisterScriptFunctions() {
    // script_name is a second name for script_get_name. script_execute takes a script and a
    // varying number of arguments, hence the -1 in place of a count.
    static const FunctionEntry kScripts[] = {
        {"script_exists", F_ScriptExists, 1},    {"script_get_name", F_ScriptGetName, 1},
        {"script_name", F_ScriptGetName, 1},     {"script_get_text", F_ScriptGetText, 1},
        {"script_execute", F_ScriptExecute, -1},
    };
    for (const FunctionEntry& entry : kScripts)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}
