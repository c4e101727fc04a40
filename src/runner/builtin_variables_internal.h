// What the getters and setters of both variable families share: reading the
// assigned number, the conversions, writing results, and the registration
// table form.
#pragma once

#include <cstdint>

#include "script/rvalue.h"
#include "script/variable.h"

namespace bvar {

struct Entry {
    const char* name;
    TGetVarRoutine getter;
    TSetVarRoutine setter;
};

template <int N>
void RegisterAll(const Entry (&table)[N]) {
    for (const Entry& entry : table)
        BuiltinVariable_Register(entry.name, entry.getter, entry.setter);
}

// The number an assignment carries: reals and bools hold it in their
// payload, the integer kinds as integers. Any other kind carries none and
// the assignment is refused.
bool Number(const RValue* value, double* out);

// Nearest integer, halves to even; NaN and values outside int32 give INT32_MIN.
int32_t Rounded(double d);
// Rounded, then whether the result is at least 1.
bool Flag(double d);
// The array index when it lies in 0..count-1, else 0.
int Slot(int arrayIndex, int count);

// Results: the old content of out is released first (reals through
// RValue_SetReal).
void SetText(RValue* out, const char* text);

}  // namespace bvar
