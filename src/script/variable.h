// Variables by id: builtin variables (ids below 10000) and user variables
// (100000 + n), read and written on an instance, on the global object, along
// the scope chain and on the targets event code may name; the tables that map
// ids back to names; the global block of a saved game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

class CInstance;
struct QVObjectBase;
class IValueBuffer;

constexpr int32_t VARIABLE_BUILTIN_LIMIT = 10000;
constexpr int32_t VARIABLE_USER_BASE = 100000;
constexpr int VARIABLE_BUILTIN_CAPACITY = 500;
constexpr int VARIABLE_GLOBAL_FLAG_COUNT = 10000;

// Scopes and targets; 0 .. 99999 is an object index, 100000 and above an instance id.
constexpr int32_t SCOPE_SELF = -1;
constexpr int32_t SCOPE_OTHER = -2;
constexpr int32_t SCOPE_ALL = -3;
constexpr int32_t SCOPE_NOONE = -4;
constexpr int32_t SCOPE_GLOBAL = -5;
constexpr int32_t SCOPE_BUILTIN = -6;
constexpr int32_t SCOPE_LOCAL = -7;

// Getter and setter of a builtin variable: true when they produced or
// accepted a value. ARRAY_INDEX_NONE means no index.
using TGetVarRoutine = bool (*)(CInstance* instance, int arrayIndex, RValue* value);
using TSetVarRoutine = bool (*)(CInstance* instance, int arrayIndex, RValue* value);

// A builtin variable that is a float member of the instance: its getter
// gives the float as a real, and its setter takes a real narrowed to single
// precision (the infinities beyond the float range) and stores it, setting
// the instance's flag byte at changedFlag (none when -1) where the stored
// value differs from the old one. Offsets are bytes from the instance's
// start. The interpreter reads and writes such a variable of self or other
// in place when the value is a real.
struct BuiltinFloatField {
    int32_t offset = -1;
    int32_t changedFlag = -1;
};

struct BuiltinVariable {
    char* name;
    TGetVarRoutine getter;
    TSetVarRoutine setter;
    bool canSet;
    BuiltinFloatField field;
};

// Raised when a target had no live instance to read from.
extern bool Variable_InstanceNotFound;

// What the variable module needs of the interpreter and the object runtime,
// installed when they start; a null member means "off" or "none".
struct VariableRuntimeHooks {
    // The object runtime is switched on by the game's header.
    bool (*objectRuntime)() = nullptr;
    // The interpreter's scope-chain head; the chain runs through m_pScopeNext.
    QVObjectBase* (*scopeChainHead)() = nullptr;
    // Reads an accessor property of holder through its getter into out.
    void (*callGetter)(QVObjectBase* holder, QVObjectBase* accessor, RValue* out) = nullptr;
    // Writes value through the accessor property's setter.
    void (*callSetter)(QVObjectBase* holder, QVObjectBase* accessor, RValue* value) = nullptr;
};
void Variable_SetRuntimeHooks(const VariableRuntimeHooks& hooks);
const VariableRuntimeHooks& Variable_RuntimeHooks();
bool Variable_ObjectRuntime();

// The global object, made when the game's data is read; a collector root.
void Variable_SetGlobalObject(QVObjectBase* global);
QVObjectBase* Variable_GlobalObject();

// Gives the object base and the named-variable lists the name tables, the
// global object and the instance-not-found flag of this module.
// reportUnsetVariables is the game option that makes missing variables errors.
void Variable_InstallServices(bool (*reportUnsetVariables)());

// Instance level.
bool Variable_GetById(CInstance* instance, int32_t id, int arrayIndex, RValue* out);
bool Variable_SetById(CInstance* instance, int32_t id, int arrayIndex, RValue* value);

// The global object.
bool Variable_GetGlobal(int32_t id, int arrayIndex, RValue* out);
void Variable_SetGlobal(int32_t id, int arrayIndex, RValue* value);

// The scope chain of the object runtime.
bool Variable_GetScoped(int32_t id, int arrayIndex, RValue* out);
void Variable_SetScoped(int32_t id, int arrayIndex, RValue* value);
bool Variable_DeleteScoped(int32_t id, int arrayIndex);

// Targets.
bool Variable_GetOnTarget(int32_t target, int32_t id, int arrayIndex, RValue* out);
bool Variable_GetOnInstanceId(int32_t instanceId, int32_t id, int arrayIndex, RValue* out);
bool Variable_GetOnObject(int32_t objectIndex, int32_t id, int arrayIndex, RValue* out);
const char* Variable_GetTargetObjectName(int32_t target);
bool Variable_SetOnObject(int32_t target, int32_t id, int arrayIndex, RValue* value);
bool Variable_SetSlotOnObject(int32_t target, int32_t slot, int arrayIndex, RValue* value);

// Builtin variables. The interpreter reads those named argument0 ..
// argument15 (through self or other, without an index) straight from the
// running call's argument array when that argument was passed and holds a
// real, an int64, a bool or a string: their getters must give a copy of it.
void BuiltinVariable_Register(const char* name, TGetVarRoutine getter, TSetVarRoutine setter);
int BuiltinVariable_Find(const char* name);
const char* BuiltinVariable_GetName(int index);
int BuiltinVariable_Count();
const BuiltinVariable* BuiltinVariable_Entry(int index);
// Declares the registered variable a float field (see BuiltinFloatField);
// false for an unknown name.
bool BuiltinVariable_SetFloatField(const char* name, BuiltinFloatField field);
void Variable_FreeBuiltins();

// Names and ids.
int32_t Variable_FindOrAddId(const char* name);
int32_t Variable_AddName(const char* name);
int32_t Variable_FindName(const char* name);
// The id of a name for code that names variables by text while the game
// runs (the variable builtins, the debugger's watches, saved variable
// lists), in the table the game's format uses: the older format's one
// table, or in the newer format the global table for scope -5, the locals of
// the code entry named for scope -7 and the instance table for any other
// scope. Builtin variables come first, except among locals. -1 when absent.
int32_t Variable_FindIdInScope(const char* name, int32_t scopeKind, const char* codeName);
// The same, adding a name that is absent to its table (never a local), so
// that it gets an id of its own past every variable the game declared.
int32_t Variable_FindOrAddIdInScope(const char* name, int32_t scopeKind, const char* codeName);
void Variable_AllocNameTables(int globalCount, int instanceCount);
int32_t Variable_DefineName(const char* name, int32_t scopeKind, int32_t index);
int32_t Variable_FindInstanceIndex(const char* name);
int32_t Variable_FindGlobalIndex(const char* name);
// The number of global variable names the data image declared.
int Variable_GlobalNameCount();
int32_t Variable_FindSlotIndex(QVObjectBase* object, const char* name);
// The same with the name's hash (CVariableList_NameHash) worked out already.
int32_t Variable_FindSlotIndex(QVObjectBase* object, const char* name, uint32_t hash);
// Reads the code-locals table of the FUNC chunk, every offset checked against
// the image. False when it is malformed (what was read before is kept).
bool Variable_ReadLocalNames(const uint8_t* table, size_t tableSize, const uint8_t* image, size_t imageSize);
const char* Variable_GetName(const char* scopeName, int32_t scopeKind, int32_t id);
// The name of a property reference (scope -9) to variable id, as
// Variable_GetName gives it, with the hash the named lists key it by
// (CVariableList_NameHash) in *hash.
const char* Variable_GetPropertyName(int32_t id, uint32_t* hash);
// Selects the name tables of the newer bytecode format (version 15 and later).
void Variable_SetNewFormat(bool newFormat);
// Empties the name tables (before the chunks are read again, and at free-all).
void Variable_FreeNames();

int Variable_GlobalFlag(int32_t id);
void Variable_ResetGlobalFlags();
void Variable_Shutdown();

// The global block of a saved game.
void Variable_SaveGlobals(IValueBuffer* buffer);
// False, after the runtime error, when the block does not fit this game or is cut short.
bool Variable_LoadGlobals(IValueBuffer* buffer);
