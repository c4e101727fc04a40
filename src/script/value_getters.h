// Argument getters of builtin routines, named after the C type they deliver,
// and the whole-value conversions behind the builtins real, int64 and ptr.
//
// A getter reads args[index]. On a kind it does not accept it raises a
// runtime error (VM_Error) whose text starts with the name of the builtin
// being called, then returns its default. No getter checks the index
// against the argument count: builtins check their counts themselves.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

bool QVGB(RValue* args, int index);
int32_t QVGI32(RValue* args, int index);
uint32_t QVGU32(RValue* args, int index);
int64_t QVGI64(RValue* args, int index);
double QVGR(RValue* args, int index);
float QVGF(RValue* args, int index);
// The text of a string argument (null for a string without a record and,
// without an error, for an object); the value keeps owning it.
const char* QVGS(RValue* args, int index);
// Default -1.
intptr_t QVGPointer(RValue* args, int index);

double RValue_ToReal(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
int64_t RValue_ToPointer(const RValue* v);

// Where the getters find the name of the builtin being called for their
// error texts. By default it is the registry entry the interpreter or
// Builtin_CallByIndex recorded (Builtin_Current), "<unknown>" when there is
// none; tests may install their own source.
using CurrentBuiltinNameFn = const char* (*)();
CurrentBuiltinNameFn QV_SetCurrentBuiltinNameSource(CurrentBuiltinNameFn source);
const char* QV_CurrentBuiltinName();
