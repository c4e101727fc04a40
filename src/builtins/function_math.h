// The math family: numbers, random draws, trigonometry and geometry. Its
// registration also carries the type tests and array builtins
// (function_type.h) and the text builtins (function_string.h), in one order
// that fixes their indices.
#pragma once

#include <cstdint>

void Math_RegisterFunctions();

// Two generator outputs as a non-negative 63-bit number r (the first output
// is the low word), folded into the bound: sign(bound) * (r mod |bound|).
// A bound of 0 still draws and gives 0.
int64_t Math_RandomInt64(int64_t bound);

// Direction in degrees from point 1 to point 2, y growing downwards, in [0, 360).
float Math_PointDirection(float x1, float y1, float x2, float y2);
// Components of a vector of that length pointing in that direction (degrees,
// y downwards); a result within 0.0001 of a whole number becomes that number.
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
// a - b brought into [-180, 180).
float Math_AngleDifference(float a, float b);
