/*
 * Formats a double by splitting its bits into an integer significand and a power of two, turning
 * these into decimal digits with a point position, and laying the digits out as text.
 * Dtoa_FormatDouble drives the steps and writes zero, infinities and NaN itself. The digits stay
 * in a per-thread block, so they must be laid out before the same thread generates new ones. A
 * failed step gives null, and a failed layout may already have written part of the buffer.
 */
#include "core/dtoa.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// A double's exact decimal expansion has at most 767 significant digits;
// every digit past that is zero and dropped anyway.
constexpr int kMaxDigits = 800;

// Digit block of Dtoa_GenerateDigits: per thread, reused by the next call,
// so no conversion touches the heap.
thread_local char t_digits[kMaxDigits + 16];

// Fixed texts go into the same block as computed digits, so callers handle both alike.
char* SetDigits(const char* text, int decptValue, int* decpt, char** digitsEnd) {
    const size_t length = std::strlen(text);
    std::memcpy(t_digits, text, length + 1);
    *decpt = decptValue;
    if (digitsEnd != nullptr) *digitsEnd = t_digits + length;
    return t_digits;
}

// Writes characters into [begin, begin + size), always keeping the last byte
// for the terminating NUL; a write that would land there fails the layout.
class Writer {
public:
    Writer(char* begin, int size) : m_pos(begin), m_last(begin + size - 1) {}
    bool Put(char c) {
        if (m_pos >= m_last) return false;
        *m_pos++ = c;
        return true;
    }
    bool Put(const char* from, const char* to) {
        // The whole run is checked first, so a failed call leaves the position where it was.
        if (to - from > m_last - m_pos) return false;
        while (from < to)
            *m_pos++ = *from++;
        return true;
    }
    bool PutText(const char* text) { return Put(text, text + std::strlen(text)); }
    bool Repeat(char c, long count) {
        if (count > m_last - m_pos) return false;
        for (long i = 0; i < count; ++i)
            *m_pos++ = c;
        return true;
    }
    char* Finish() {
        *m_pos = '\0';
        return m_pos;
    }

private:
    char* m_pos;
    char* m_last;
};

}  // namespace

char* Dtoa_GenerateDigits(const DtoaFormat* format, int exponent, const uint32_t* bits, int* kind, int mode,
                          int ndigits, int* decpt, char** digitsEnd) {
    if (format == nullptr || bits == nullptr || kind == nullptr || decpt == nullptr) return nullptr;
    if (format->rounding != DTOA_ROUND_NEAREST || format->nbits < 1 || format->nbits > 53) return nullptr;
    if (mode != DTOA_MODE_SHORTEST && mode != DTOA_MODE_SIGNIFICANT) return nullptr;

    // The mask drops the sign bit. Normal and denormal continue together, because the significand
    // and exponent already describe the value in full.
    switch (*kind & DTOA_KIND_MASK) {
        case DTOA_KIND_ZERO:
            return SetDigits("0", 1, decpt, digitsEnd);
        case DTOA_KIND_INFINITE:
            return SetDigits("Infinity", 9999, decpt, digitsEnd);
        case DTOA_KIND_NAN:
            return SetDigits("NaN", 9999, decpt, digitsEnd);
        case DTOA_KIND_NORMAL:
        case DTOA_KIND_DENORMAL:
            break;
        default:
            return nullptr;
    }

    const uint64_t significand = (uint64_t{bits[1]} << 32) | bits[0];
    if (significand == 0) return SetDigits("0", 1, decpt, digitsEnd);
    // Any significand of at most 53 bits times 2^e with e in [-1074, 971] is
    // exactly a double, so the digits below are those of the exact value.
    if (significand >> format->nbits != 0 || exponent < -1074 || exponent > 971) return nullptr;
    if (exponent < format->emin || exponent > format->emax) return nullptr;
    const double value = std::ldexp(static_cast<double>(significand), exponent);

    // Scientific form "d.ddde+x": its digits and exponent give decpt.
    char text[kMaxDigits + 16];
    std::to_chars_result result;
    if (mode == DTOA_MODE_SHORTEST) {
        result = std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific);
    } else {
        // At least one digit is made and at most kMaxDigits. The library counts digits after the
        // point, hence digits - 1 below.
        int digits = ndigits < 1 ? 1 : ndigits;
        if (digits > kMaxDigits) digits = kMaxDigits;
        result = std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific, digits - 1);
    }
    if (result.ec != std::errc()) return nullptr;

    // In shortest mode 1500 arrives as "1.5e+03": without the point the digits are "15", the
    // exponent is 3 and decpt becomes 4, since 0.15 times 10^4 is 1500.
    char* out = t_digits;
    const char* p = text;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p != '.') *out++ = *p;
    // A requested precision can leave trailing zeros, as in "1.5000e+03"; the first digit stays in
    // any case.
    while (out > t_digits + 1 && out[-1] == '0')
        --out;
    *out = '\0';
    if (p == result.ptr) return nullptr;
    int exp10 = 0;
    const char* expBegin = p + 1;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over.
    if (expBegin < result.ptr && *expBegin == '+') ++expBegin;
    if (std::from_chars(expBegin, result.ptr, exp10).ec != std::errc()) return nullptr;
    *decpt = exp10 + 1;
    if (digitsEnd != nullptr) *digitsEnd = out;
    return t_digits;
}

char* Dtoa_LayoutDigits(char* buffer, const char* digits, const char* digitsEnd, int decpt, int sign, int bufferSize) {
    if (buffer == nullptr || digits == nullptr || digitsEnd == nullptr || digitsEnd < digits) return nullptr;
    const long k = digitsEnd - digits;
    // This is only an early lower bound; the Writer still checks the later writes, as zeros and
    // exponent can need more room.
    if (k < 1 || bufferSize < 1 || k + 6 > bufferSize) return nullptr;

    Writer out(buffer, bufferSize);
    if (sign != 0 && !out.Put('-')) return nullptr;

    // Fixed form covers decpt from -5 to k + 20. The digit "1" gives 0.000001 at -5 but 1e-7 at
    // -6, and 1 with 20 zeros at 21 but 1e+21 at 22. The upper bound moves with the digit count:
    // "15" is still fixed at 22.
    if (decpt <= -6 || decpt > k + 20) {
        if (!out.Put(digits[0])) return nullptr;
        if (k > 1 && !(out.Put('.') && out.Put(digits + 1, digitsEnd))) return nullptr;
        // Here one digit stands before the point instead of none, so the exponent is one less than
        // decpt.
        const long exponent = static_cast<long>(decpt) - 1;
        if (!out.Put('e') || !out.Put(exponent < 0 ? '-' : '+')) return nullptr;
        char text[24];
        const auto result = std::to_chars(text, text + sizeof(text), exponent < 0 ? -exponent : exponent);
        if (!out.Put(text, result.ptr)) return nullptr;
    } else if (decpt <= 0) {
        // Digits "15" with decpt -2 give 0.0015.
        if (!out.Put('0') || !out.Put('.') || !out.Repeat('0', -decpt) || !out.Put(digits, digitsEnd)) return nullptr;
    } else if (decpt < k) {
        if (!out.Put(digits, digits + decpt) || !out.Put('.') || !out.Put(digits + decpt, digitsEnd)) return nullptr;
    } else {
        // With decpt equal to k no zeros are added and the text is a plain integer.
        if (!out.Put(digits, digitsEnd) || !out.Repeat('0', decpt - k)) return nullptr;
    }
    return out.Finish();
}

char* Dtoa_FormatDouble(char* buffer, const double* value, int precision, int bufferSize) {
    if (buffer == nullptr || value == nullptr) return nullptr;
    if (precision < 0) precision = 0;
    // Ten bytes hold "-Infinity" and its NUL, so the unchecked writes of special values below fit.
    // The sum is made in long long because precision + 10 could overflow an int.
    if (static_cast<long long>(bufferSize) < static_cast<long long>(precision) + 10) return nullptr;

    uint64_t raw;
    std::memcpy(&raw, value, sizeof(raw));
    const bool negative = (raw >> 63) != 0;
    const auto exponentField = static_cast<int>((raw >> 52) & 0x7FF);
    const uint64_t fraction = raw & ((uint64_t{1} << 52) - 1);

    Writer out(buffer, bufferSize);
    if (exponentField == 0x7FF) {
        // NaN loses its sign, whereas infinity and zero keep theirs.
        if (fraction != 0) {
            out.PutText("NaN");
        } else {
            if (negative) out.Put('-');
            out.PutText("Infinity");
        }
        return out.Finish();
    }
    if (exponentField == 0 && fraction == 0) {
        if (negative) out.Put('-');
        out.Put('0');
        return out.Finish();
    }

    // Normal numbers have an implied 1 at bit 52; denormals lack it and use the exponent of field
    // 1. The 1075 is the bias 1023 plus 52 fraction bits: 1.0 has field 1023 and becomes 2^52
    // times 2^-52.
    const uint64_t significand = exponentField != 0 ? fraction | (uint64_t{1} << 52) : fraction;
    const int exponent = (exponentField != 0 ? exponentField : 1) - 1075;
    const uint32_t bits[2] = {static_cast<uint32_t>(significand), static_cast<uint32_t>(significand >> 32)};
    int kind = DTOA_KIND_NORMAL | (negative ? DTOA_KIND_NEGATIVE : 0);
    const int mode = precision == 0 ? DTOA_MODE_SHORTEST : DTOA_MODE_SIGNIFICANT;
    int decpt = 0;
    char* digitsEnd = nullptr;
    const char* digits =
        Dtoa_GenerateDigits(&kDtoaDoubleFormat, exponent, bits, &kind, mode, precision, &decpt, &digitsEnd);
    if (digits == nullptr) return nullptr;
    return Dtoa_LayoutDigits(buffer, digits, digitsEnd, decpt, negative ? 1 : 0, bufferSize);
}
