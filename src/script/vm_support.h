// Small routines of the interpreter module used throughout the engine: text
// duplication into memory-manager blocks, string reads of values and new
// object values.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

// A new memory-manager block holding a copy of the text and its NUL; null for null.
char* String_Duplicate(const char* text);
// As String_Duplicate; *outLength receives the text's length (0 for null).
char* String_DuplicateWithLength(const char* text, int* outLength);
// Offset of the first NUL within the first limit bytes, else limit.
int String_BoundedLength(const char* bytes, int limit);
// Returns a memory-manager block.
void VM_FreeMemory(void* block);

// The text of a string value with a record; null for any other value.
const char* RValue_GetString(const RValue* value);

// Makes the value an object value (flags kept) holding a new script object
// with one unset slot per instance variable, and returns the object.
QVObjectBase* RValue_NewObject(RValue* value);
// Where RValue_NewObject finds the instance variable count; installed by the
// variable layer. Without it new objects have no slots.
using InstanceVariableCountFn = int (*)();
InstanceVariableCountFn RValue_SetInstanceVariableCountSource(InstanceVariableCountFn source);
