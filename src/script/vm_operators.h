// The operator instructions: conv, the arithmetic and bitwise operators, neg,
// not and the comparisons of set. Each has two families of behaviour chosen
// by the variant nibble (bits 8-11): 0 works on the typed slots with a fixed
// table of operand pairs; any other value asks for the object runtime's
// conversions and always produces a 16-byte value (set and conv excepted).
//
// Operands: the right one is the top slot (type A), the left one lies
// beneath it (type B). The result replaces both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/interpreter.h"

// The comparison tolerance of the typed forms of set.
constexpr double VM_COMPARE_EPSILON = 1e-10;

// Reads the slot of type `type` at `at` into a value and returns the bytes
// it occupies: ".d" a real; ".f", ".i", ".l" a real of the same number; ".b"
// a bool; ".v" the value as it is (no reference taken); ".s" a string value
// holding the slot's reference (no reference taken); type 9 an undefined
// value occupying nothing; other types occupy nothing and leave out alone.
size_t VM_ReadStackValue(uint32_t type, const uint8_t* at, RValue* out);

// A new string record (count 1) holding a's text followed by b's; a null
// record counts as the empty text. Null when the text cannot be made.
RValueString* VM_JoinStrings(const RValueString* a, const RValueString* b);

// The text repeated count times as a new record (count 1); empty for a count
// of 0 or less, and for a result that would not fit a string record.
RValueString* VM_RepeatString(const RValueString* text, int64_t count);

// The conversions of conv with the engine's fixed answers for values that do
// not fit: NaN and out-of-range reals truncate to the integer's minimum, and
// a real beyond the float range becomes the float infinity.
float VM_RealToFloat(double d);
// The C library's atoi and atol of a text (the atof of the conversions is
// Num_TextToReal), saturating at the 32-bit range.
int32_t VM_TextToInt32(const char* text);
// "%g" of a real as the game's platform writes it (at least three exponent digits).
void VM_FormatReal(double d, char* out, size_t size);
