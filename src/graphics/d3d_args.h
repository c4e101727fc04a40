// How the 3-D drawing, light and model builtins read their arguments: no
// kind checks, each payload taken as a real. The integer kinds that bytecode
// pushes for small numbers are read as the numbers they hold; any other kind
// (a bool among them) is its payload read as a real, so nothing is converted
// and no conversion can fail.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/number_conv.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

// A real, or one of the integer kinds bytecode pushes, which scripts see as
// reals. A bool is not a real to the builtins that check kinds.
inline bool D3DArg_IsNumber(const RValue* args, int index) {
    const uint32_t kind = args[index].Kind();
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64;
}

inline double D3DArg_Real(const RValue* args, int index) {
    const RValue& value = args[index];
    switch (value.Kind()) {
        case VALUE_INT32:
            return value.v32;
        case VALUE_INT64:
            return static_cast<double>(value.v64);
        default:
            return value.val;
    }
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

// A texture argument: a pointer as it is, any other kind its payload read as
// a real and truncated (a value that names no texture draws untextured).
inline intptr_t D3DArg_Texture(const RValue* args, int index) {
    const RValue& value = args[index];
    if (value.Kind() == VALUE_PTR) return reinterpret_cast<intptr_t>(value.ptr);
    if (value.Kind() == VALUE_INT64) return static_cast<intptr_t>(value.v64);
    return Num_RealToInt32(D3DArg_Real(args, index));
}
