/*
 * Holds the two replaceable hosts and the flags behind the builtin variables, plus the small
 * conversions that getters and setters share. Both host pointers start at static default objects,
 * and installing null goes back to them, so callers use the returned pointer without a check.
 * Initialisation empties the table first, then registers the instance variables before the global
 * ones, because an id is a position in the table.
 */
#include "runner/builtin_variables.h"

#include "builtins/function_date.h"
#include "core/number_conv.h"
#include "core/timing.h"
#include "runner/builtin_variables_internal.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "script/variable.h"

bool g_RunnerArgumentRelative = false;

namespace {

bool g_scoreDisplay = false;

IBuiltinVariableHost g_defaultHost;
IBuiltinVariableHost* g_host = &g_defaultHost;

IPhysicsVariables g_defaultPhysics;
IPhysicsVariables* g_physics = &g_defaultPhysics;

}  // namespace

// ---- Shared helpers ----

namespace bvar {

// Leaves out untouched on false, so callers preset it. An int64 beyond 2^53 in magnitude may lose
// its low bits in the double.
bool Number(const RValue* value, double* out) {
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            *out = value->val;
            return true;
        case VALUE_INT32:
            *out = value->v32;
            return true;
        case VALUE_INT64:
            *out = static_cast<double>(value->v64);
            return true;
        default:
            return false;
    }
}

int32_t Rounded(double d) {
    return Num_RoundToInt32(d);
}

bool Flag(double d) {
    return Rounded(d) >= 1;
}

// An index out of range falls back to slot 0 instead of failing: with a count of 8, both -1 and 8
// give 0.
int Slot(int arrayIndex, int count) {
    return arrayIndex >= 0 && arrayIndex < count ? arrayIndex : 0;
}

void SetText(RValue* out, const char* text) {
    RValue_SetString(out, text != nullptr ? text : "");
}

}  // namespace bvar

// ---- Registration ----

void BuiltinVariable_Init() {
    Variable_FreeBuiltins();
    BuiltinVariable_InitInstance();
    BuiltinVariable_InitGlobal();
}

// ---- The score display ----

bool Runner_GetScoreDisplay() {
    return g_scoreDisplay;
}

void Runner_SetScoreDisplay(bool show) {
    g_scoreDisplay = show;
}

// ---- Hosts ----

bool IBuiltinVariableHost::Date_GetCurrentTm(struct tm* out) {
    // The leading :: picks the free function; without it this member would call itself.
    return ::Date_GetCurrentTm(out);
}

double IBuiltinVariableHost::Frame_FpsReal() {
    return Timing_FpsReal();
}

double IBuiltinVariableHost::Window_MouseX() {
    return IO_MouseX();
}

double IBuiltinVariableHost::Window_MouseY() {
    return IO_MouseY();
}

IBuiltinVariableHost* BuiltinVariableHost() {
    return g_host;
}

void BuiltinVariableHost_Install(IBuiltinVariableHost* host) {
    g_host = host != nullptr ? host : &g_defaultHost;
}

IPhysicsVariables* PhysicsVariables() {
    return g_physics;
}

void PhysicsVariables_Install(IPhysicsVariables* physics) {
    g_physics = physics != nullptr ? physics : &g_defaultPhysics;
}
