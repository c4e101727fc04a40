// Number to text for script code: the shortest digits that read back to the
// same double (or a given count of correctly rounded significant digits),
// laid out in fixed form unless the exponent is far out.
#pragma once

#include <cstdint>

// Description of the binary format handed to Dtoa_GenerateDigits.
struct DtoaFormat {
    int nbits;     // significand bits
    int emin;      // smallest base-2 exponent of the significand's lowest bit
    int emax;      // largest
    int rounding;  // DTOA_ROUND_NEAREST is the only one supported
};

enum : int {
    DTOA_ROUND_NEAREST = 1,
};

// Kind word of Dtoa_GenerateDigits.
enum : int {
    DTOA_KIND_ZERO = 0,
    DTOA_KIND_NORMAL = 1,
    DTOA_KIND_DENORMAL = 2,
    DTOA_KIND_INFINITE = 3,
    DTOA_KIND_NAN = 4,
    DTOA_KIND_MASK = 7,
    DTOA_KIND_NEGATIVE = 8,
};

// Digit modes.
enum : int {
    DTOA_MODE_SHORTEST = 0,
    DTOA_MODE_SIGNIFICANT = 2,
};

inline constexpr DtoaFormat kDtoaDoubleFormat = {53, -1074, 971, DTOA_ROUND_NEAREST};

// Writes the text of *value into buffer and returns the address of its
// terminating NUL, or null when the buffer is too small (bufferSize below
// precision + 10 gives null without writing anything). A precision of 0 or
// below asks for the shortest digits, a positive one for that many
// significant digits.
char* Dtoa_FormatDouble(char* buffer, const double* value, int precision, int bufferSize);

// The digits of bits[0..1] (least significant word first) times 2^exponent,
// without trailing zeros, as a NUL-terminated string; *decpt receives the
// position of the decimal point (the value is 0.d1d2...dk times 10^decpt) and
// *digitsEnd the end of the digits. The kind word's sign bit is ignored (the
// caller writes the sign). Zero gives "0" with decpt 1; the infinite and NaN
// kinds give "Infinity" and "NaN" with decpt 9999. Null for a format, mode,
// rounding or significand this routine cannot convert. The string lives in a
// per-thread block that the next call reuses.
char* Dtoa_GenerateDigits(const DtoaFormat* format, int exponent, const uint32_t* bits, int* kind, int mode,
                          int ndigits, int* decpt, char** digitsEnd);

// Lays out the digits [digits, digitsEnd) with the decimal point position
// decpt and the sign (non-zero for negative) in buffer; returns the address
// of the terminating NUL, or null when the text would not fit.
char* Dtoa_LayoutDigits(char* buffer, const char* digits, const char* digitsEnd, int decpt, int sign, int bufferSize);
