// Real-to-integer conversions with the engine's fixed answer for values that
// do not fit: NaN and anything outside the target range give the integer's
// minimum, the value the x86 truncating conversions produce. Every conversion
// of a script real to an integer goes through these, so none of them relies
// on undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero; NaN or out of range gives INT32_MIN.
constexpr int32_t Num_RealToInt32(double d) {
    // The range test is false for NaN, so NaN falls through to the minimum.
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return std::numeric_limits<int32_t>::min();
}

// Truncates toward zero; NaN or out of range gives INT64_MIN.
constexpr int64_t Num_RealToInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return std::numeric_limits<int64_t>::min();
}

// Low 32 bits of the value truncated to 64 bits (so -1.0 gives 4294967295).
constexpr uint32_t Num_RealToUInt32Wrap(double d) {
    return static_cast<uint32_t>(static_cast<uint64_t>(Num_RealToInt64(d)));
}

// True for NaN and the infinities (all exponent bits set).
constexpr bool Num_IsNonFinite(double d) {
    return !(d - d == 0.0);
}

// The nearest integer, halves to the even one (2.5 gives 2, -2.5 gives -2),
// whatever the floating-point rounding mode; a zero keeps the value's sign,
// NaN and the infinities stay as they are.
inline double Num_RoundHalfEven(double value) {
    double below = std::floor(value);
    double fraction = value - below;
    double nearest = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::floor(below * 0.5) != below * 0.5)) nearest = below + 1.0;
    return std::copysign(nearest, value);
}

// Num_RoundHalfEven as an int32; NaN and values outside the range give INT32_MIN.
inline int32_t Num_RoundToInt32(double value) {
    return Num_RealToInt32(Num_RoundHalfEven(value));
}
