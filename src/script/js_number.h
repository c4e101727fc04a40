// ES5 ToNumber, the conversion the argument getters and the object runtime
// use to turn strings (and objects, through their primitive value) into
// numbers.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

// Status of conversions that can run script code.
enum : int {
    JS_STATUS_DONE = 0,
    JS_STATUS_NOT_CONVERTIBLE = 1,
    JS_STATUS_EXCEPTION = 2,
};

// The NaN this conversion writes: quiet, sign clear, every other bit set.
double JS_NaN();

// True for NaN and the infinities.
bool JS_IsNonFinite(double d);

// White space of ToNumber: 32, 9, 10, 13, 11, 160, 12, 8232, and code points
// above 160 of the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(int codePoint);

// ToNumber of a text (null is the empty text).
double JS_StringToNumber(const char* text);

// out becomes a real holding ToNumber(value). Objects convert through the
// object runtime's ToPrimitive with the number hint; its status 1 or 2 is
// returned. Kinds that have no number (pointer, array, vec3, vec4, matrix,
// accessor, iterator, unset) give status 0 and leave out as it was.
int JS_ToNumber(RValue* out, RValue* value);

// ToPrimitive of an object (out, value, hint kind) -> status; installed by
// the object runtime. Without it objects are not convertible (status 1).
using JSToPrimitiveFn = int (*)(RValue* out, RValue* value, uint32_t hint);
JSToPrimitiveFn JS_SetToPrimitiveHook(JSToPrimitiveFn hook);
