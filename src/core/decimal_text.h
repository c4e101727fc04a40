// Decimal text to real, independent of the process locale. The engine's
// atof accepts only the decimal syntax: leading white space, an optional
// sign, digits with an optional point, an optional exponent; the infinity,
// NaN and hexadecimal forms that the C library also reads are not numbers.
#pragma once

// The end of the decimal literal at p ([sign] digits [. [digits]] or
// [sign] . digits, then an exponent when one with digits follows), or p
// when there is none.
const char* Num_ScanDecimal(const char* p);

// The value of a literal that Num_ScanDecimal accepted, correctly rounded;
// too large a value gives an infinity, too small a tiny value or zero.
double Num_DecimalToReal(const char* begin, const char* end);

// atof: the longest decimal literal after white space (' ', '\t' to '\r');
// 0 for a null text or when none starts there ("information", "nancy" and
// "0x1A" read as 0, 0 and 0).
double Num_TextToReal(const char* text);
