// The builtin function registry: every engine function that event code can
// call, at a fixed index given by the order of registration.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

class CInstance;

// A builtin routine. The result arrives released to undefined (compiled code)
// or as the real 0 (interpreter); the arguments are lent for the call only.
using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

constexpr int BUILTIN_NAME_SIZE = 64;
constexpr int BUILTIN_TABLE_STEP = 500;

// Ids answered by a name lookup besides builtin indices.
constexpr int32_t BUILTIN_SCRIPT_ID_BASE = 100000;
constexpr int32_t BUILTIN_SCRIPT_EXECUTE_ID = 499999;
constexpr int32_t BUILTIN_EXTENSION_ID_BASE = 500000;

struct BuiltinFunction {
    char name[BUILTIN_NAME_SIZE];
    TRoutine routine;
    // -1 takes any number.
    int32_t argCount;
    // Stored for the registering family; the runner never reads it.
    bool flag;
};

// The entry being called; argument getters name it in their error texts.
extern BuiltinFunction* Builtin_Current;

// Appends an entry and returns the new count. A null name, or one of 64 bytes
// or more, is refused: nothing is added and the count is returned unchanged.
int Builtin_Register(const char* name, TRoutine routine, int argCount, bool flag = false);
// Resolves a name to a script (100000 + index), an extension function
// (500000 + id), script_execute (499999, bytecode games only) or a builtin
// index, in that order. False with -1 when none has it.
bool Builtin_Find(const char* name, int32_t* outId);
void Builtin_SetRoutine(const char* name, TRoutine routine);
// Writes nothing when the index is outside the table.
void Builtin_GetEntry(int index, const char** outName, TRoutine* outRoutine, int* outArgCount);
// The call used by compiled game code. An index outside the table is
// reported and calls nothing; the result is then left undefined.
RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);
void Builtin_FreeAll();

int Builtin_Count();
// Changes whenever a function is registered or the table is freed. Read in
// place: every run's entry asks.
extern int g_BuiltinGeneration;
inline int Builtin_Generation() {
    return g_BuiltinGeneration;
}
int Builtin_Capacity();
// The table and its count, read in place: the interpreter looks an entry up
// at every builtin call.
extern BuiltinFunction* g_BuiltinTable;
extern int g_BuiltinCount;
// The entry at an index, null outside the table.
inline BuiltinFunction* Builtin_Entry(int index) {
    return static_cast<unsigned>(index) < static_cast<unsigned>(g_BuiltinCount) ? &g_BuiltinTable[index] : nullptr;
}
