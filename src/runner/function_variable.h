// Builtins that reach variables by names computed at run time
// (variable_global_* and variable_local_*, with their one- and
// two-dimensional array forms), query and run scripts by index
// (script_exists, script_get_name, script_get_text, script_execute), and
// switch the frame-timing overlay (show_debug_overlay).
//
// The variable builtins and show_debug_overlay take the places the misc
// family keeps for them; the script builtins belong to the resource family.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

class CInstance;

// The overlay's show bit.
constexpr uint32_t DEBUG_OVERLAY_SHOW = 1u << 1;

// What these builtins need of parts built later; a null member is "none".
struct FunctionVariableHooks {
    // The object runtime: whether a value is an object that can be called,
    // and the call (self, result, function, argument count, arguments).
    bool (*isCallable)(const RValue* value) = nullptr;
    void (*callValue)(CInstance* self, RValue* result, RValue* function, int argc, RValue* args) = nullptr;
    // The frame-timing overlay's flags word. Until the overlay installs it,
    // the flags are kept here (FunctionVariable_DebugOverlayFlags).
    uint32_t* (*debugOverlayFlags)() = nullptr;
};
// Installs the hooks; returns the previous set.
FunctionVariableHooks FunctionVariable_SetHooks(const FunctionVariableHooks& hooks);
uint32_t FunctionVariable_DebugOverlayFlags();

// Gives the misc family's variable_*_get, variable_*_set and
// show_debug_overlay entries their routines; run right after the misc family
// has registered.
void Misc_BindVariableFunctions();
// Registers script_exists, script_get_name, script_name, script_get_text and
// script_execute at their place in the resource family.
void Resource_RegisterScriptFunctions();

void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalArrayGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalArray2Get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalArraySet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalArray2Set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableLocalGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableLocalArrayGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableLocalArray2Get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableLocalSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableLocalArraySet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableLocalArray2Set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowDebugOverlay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptGetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
