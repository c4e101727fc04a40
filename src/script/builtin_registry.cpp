/*
 * Keeps the builtin functions in one growing array whose positions are the indices that calls use.
 * Builtin_Register fills it, Builtin_Find turns a name into an id, and Builtin_CallByIndex runs an
 * entry with its arguments gathered into one block. Growing may move the array, so a pointer to an
 * entry holds only until the next registration or Builtin_FreeAll; both raise g_BuiltinGeneration.
 */
#include "script/builtin_registry.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "script/code.h"
#include "script/runner_hooks.h"
#include "script/script.h"

BuiltinFunction* Builtin_Current = nullptr;
// Counts every change of the table, so callers can keep what they found.
int g_BuiltinGeneration = 0;
BuiltinFunction* g_BuiltinTable = nullptr;
int g_BuiltinCount = 0;

namespace {

int g_capacity = 0;

// Compiled calls copy their arguments into one contiguous block; most calls
// fit in this many values on the stack.
constexpr int kStackArgs = 16;

}  // namespace

int Builtin_Register(const char* name, TRoutine routine, int argCount, bool flag) {
    if (name == nullptr) return g_BuiltinCount;
    // strnlen stops at 64 bytes. A name may have at most 63, so that it fits entry.name with its
    // terminator.
    size_t length = strnlen(name, BUILTIN_NAME_SIZE);
    if (length >= BUILTIN_NAME_SIZE) {
        DebugConsole->Output("Builtin function name too long (%d bytes or more), not registered: %.*s...\n",
                             BUILTIN_NAME_SIZE, BUILTIN_NAME_SIZE - 1, name);
        return g_BuiltinCount;
    }
    if (g_BuiltinCount >= g_capacity) {
        // Grows by 500 entries at a time: the 501st takes the capacity from 500 to 1000. Stored
        // entries keep their index.
        int capacity = g_capacity + BUILTIN_TABLE_STEP;
        g_BuiltinTable = static_cast<BuiltinFunction*>(MemoryManager_Realloc(
            g_BuiltinTable, sizeof(BuiltinFunction) * static_cast<size_t>(capacity), __FILE__, __LINE__));
        g_capacity = capacity;
    }
    ++g_BuiltinGeneration;
    BuiltinFunction& entry = g_BuiltinTable[g_BuiltinCount];
    memcpy(entry.name, name, length + 1);
    entry.routine = routine;
    entry.argCount = argCount;
    entry.flag = flag;
    // The new entry's index is the returned count minus 1. Names are not compared, so a second
    // entry of the same name gets its own index but is not found by name.
    return ++g_BuiltinCount;
}

bool Builtin_Find(const char* name, int32_t* outId) {
    *outId = -1;
    if (name == nullptr || name[0] == '\0') return false;

    // Scripts are asked first, so a script hides an extension function or builtin of the same
    // name.
    int script = Script_Find(name);
    if (script >= 0) {
        *outId = BUILTIN_SCRIPT_ID_BASE + script;
        return true;
    }
    int32_t extension = ScriptHost()->Extension_FindFunction(name);
    if (extension >= 0) {
        *outId = BUILTIN_EXTENSION_ID_BASE + extension;
        return true;
    }
    if (!Code_IsCompiled() && strcmp(name, "script_execute") == 0) {
        *outId = BUILTIN_SCRIPT_EXECUTE_ID;
        return true;
    }
    for (int i = 0; i < g_BuiltinCount; ++i) {
        if (strcmp(g_BuiltinTable[i].name, name) == 0) {
            *outId = i;
            return true;
        }
    }
    return false;
}

void Builtin_SetRoutine(const char* name, TRoutine routine) {
    if (name == nullptr) return;
    for (int i = 0; i < g_BuiltinCount; ++i) {
        if (strcmp(g_BuiltinTable[i].name, name) == 0) {
            // The index and argCount stay, so an index resolved earlier reaches the new routine.
            g_BuiltinTable[i].routine = routine;
            return;
        }
    }
}

void Builtin_GetEntry(int index, const char** outName, TRoutine* outRoutine, int* outArgCount) {
    if (index < 0 || index >= g_BuiltinCount) return;
    *outName = g_BuiltinTable[index].name;
    *outRoutine = g_BuiltinTable[index].routine;
    *outArgCount = g_BuiltinTable[index].argCount;
}

RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args) {
    // The old value is released before its fields are overwritten, or its reference would be lost.
    // From here on the result is undefined unless the routine sets it.
    if (RValue_MayHoldReference(&result)) RValue_Free(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;

    if (index < 0 || index >= g_BuiltinCount) {
        char text[96];
        snprintf(text, sizeof(text), "Call to unregistered builtin function index %d", index);
        ScriptHost()->Runner_ReportError(text, false);
        return result;
    }
    BuiltinFunction* entry = &g_BuiltinTable[index];
    Builtin_Current = entry;
    if (argc < 0 || args == nullptr) argc = 0;

    // Copies of the 16 bytes, no references taken: the caller keeps the values.
    alignas(16) RValue local[kStackArgs];
    RValue* block = local;
    // Up to 16 arguments stay on the stack; 17 or more go to a heap block that is freed after the
    // call.
    if (argc > kStackArgs) {
        block = static_cast<RValue*>(
            MemoryManager_Alloc(sizeof(RValue) * static_cast<size_t>(argc), __FILE__, __LINE__, false));
    }
    for (int i = 0; i < argc; ++i)
        memcpy(static_cast<void*>(&block[i]), args[i], sizeof(RValue));
    if (entry->routine != nullptr) entry->routine(result, self, other, argc, block);
    if (block != local) MemoryManager_Free(block);
    return result;
}

void Builtin_FreeAll() {
    MemoryManager_Free(g_BuiltinTable);
    g_BuiltinTable = nullptr;
    g_BuiltinCount = 0;
    g_capacity = 0;
    ++g_BuiltinGeneration;
    Builtin_Current = nullptr;
}

int Builtin_Count() {
    return g_BuiltinCount;
}
int Builtin_Capacity() {
    return g_capacity;
}
