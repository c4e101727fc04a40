/*
 * Reads a decimal number in two steps: a scan finds where the literal ends, then the C library
 * converts exactly those characters under a fixed "C" locale. Num_TextToReal joins the two after
 * skipping white space. An end equal to the start means that there is no number.
 */
#include "core/decimal_text.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

const char* Num_ScanDecimal(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    while (IsDigit(*q)) {
        ++q;
        digits = true;
    }
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) {
            ++q;
            digits = true;
        }
    }
    // A sign or point without a digit is no literal, so p is returned although q has moved on.
    if (!digits) return p;
    if (*q == 'e' || *q == 'E') {
        // The exponent counts only if a digit follows: "2e+" ends after the "2", "2e+3" after the
        // "3".
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            q = e;
        }
    }
    return q;
}

double Num_DecimalToReal(const char* begin, const char* end) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // The literal is copied so that the conversion cannot read past it: the
    // C library would take "0x1A" whole where the literal is "0".
    char small[64];
    size_t length = static_cast<size_t>(end - begin);
    // Up to 63 characters fit beside the zero byte; longer literals go through a string.
    if (length < sizeof small) {
        std::memcpy(small, begin, length);
        small[length] = '\0';
        return strtod_l(small, nullptr, cLocale);
    }
    std::string copy(begin, end);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

double Num_TextToReal(const char* text) {
    if (text == nullptr) return 0.0;
    while (IsCSpace(*text))
        ++text;
    const char* end = Num_ScanDecimal(text);
    return end == text ? 0.0 : Num_DecimalToReal(text, end);
}
