// How the 3-D drawing, light and model builtins read their arguments: no
// kind checks, each payload taken as a real. The integer and boolean kinds
// that bytecode pushes are read as the numbers they hold.
#pragma once

#include <cmath>
#include <cstdint>

#include "script/rvalue.h"
#include "script/value_getters.h"

// A real, or one of the number kinds bytecode pushes, which scripts see as reals.
inline bool D3DArg_IsNumber(const RValue* args, int index) {
    const uint32_t kind = args[index].Kind();
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

inline double D3DArg_Real(const RValue* args, int index) {
    const RValue& value = args[index];
    const uint32_t kind = value.Kind();
    if (kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) return RValue_ToReal(&value);
    return value.val;
}

inline float D3DArg_Float(const RValue* args, int index) {
    return static_cast<float>(D3DArg_Real(args, index));
}

// Nearest integer, halves to even; a payload that is no finite number in
// range reads as 0.
inline int32_t D3DArg_Round(const RValue* args, int index) {
    const double v = std::nearbyint(D3DArg_Real(args, index));
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 0;
    return static_cast<int32_t>(v);
}

inline bool D3DArg_Flag(const RValue* args, int index) {
    return D3DArg_Real(args, index) >= 0.5;
}
