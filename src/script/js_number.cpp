#include "script/js_number.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/decimal_text.h"
#include "core/utf8.h"

namespace {

JSToPrimitiveFn g_toPrimitive = nullptr;

struct CodeRange {
    uint16_t first;
    uint16_t last;
};

// Code points above 160 in the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co
// (Unicode 14), which count as white space for ToNumber.
constexpr CodeRange kWhiteSpaceRanges[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891},
    {0x08E2, 0x08E2}, {0x0903, 0x0903}, {0x093B, 0x093B}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x094E, 0x094F},
    {0x0982, 0x0983}, {0x09BE, 0x09C0}, {0x09C7, 0x09C8}, {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x0A03, 0x0A03},
    {0x0A3E, 0x0A40}, {0x0A83, 0x0A83}, {0x0ABE, 0x0AC0}, {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03},
    {0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBF},
    {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C41, 0x0C44},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4}, {0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D40}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D82, 0x0D83},
    {0x0DCF, 0x0DD1}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C},
    {0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064}, {0x1067, 0x106D},
    {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1680, 0x1680}, {0x1715, 0x1715},
    {0x1734, 0x1734}, {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E, 0x180E}, {0x1923, 0x1926},
    {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938}, {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57},
    {0x1A61, 0x1A61}, {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35}, {0x1B3B, 0x1B3B},
    {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82}, {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA},
    {0x1BE7, 0x1BE7}, {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35},
    {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},
    {0x3000, 0x3000}, {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3},
    {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5}, {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30},
    {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB}, {0xAAEE, 0xAAEF},
    {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7}, {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Skips white space; returns the first byte that is not.
const char* SkipWhiteSpace(const char* p) {
    for (;;) {
        const char* next = p;
        int cp = UTF8_DecodeChar(&next);
        if (cp == 0 || !JS_IsWhiteSpace(cp)) return p;
        p = next;
    }
}

}  // namespace

double JS_NaN() {
    return std::bit_cast<double>(uint64_t{0x7FFFFFFFFFFFFFFF});
}

bool JS_IsNonFinite(double d) {
    return (std::bit_cast<uint64_t>(d) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

bool JS_IsWhiteSpace(int cp) {
    switch (cp) {
        case 32:
        case 9:
        case 10:
        case 13:
        case 11:
        case 160:
        case 12:
        case 8232:
            return true;
        default:
            break;
    }
    if (cp <= 160) return false;
    const auto* end = std::end(kWhiteSpaceRanges);
    const auto* it =
        std::upper_bound(std::begin(kWhiteSpaceRanges), end, cp, [](int c, const CodeRange& r) { return c < r.first; });
    if (it == std::begin(kWhiteSpaceRanges)) return false;
    --it;
    return cp <= it->last;
}

double JS_StringToNumber(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return 0.0;
    double value;
    const char* end;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        end = p + 2;
        if (HexDigitValue(*end) < 0) return JS_NaN();
        value = 0.0;
        for (int d; (d = HexDigitValue(*end)) >= 0; ++end)
            value = value * 16.0 + d;
    } else if (p[0] == 'I') {
        if (std::strncmp(p, "Infinity", 8) != 0) return JS_NaN();
        value = std::numeric_limits<double>::infinity();
        end = p + 8;
    } else if ((p[0] == '-' || p[0] == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        value = p[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        end = p + 9;
    } else if (p[0] == '-' || p[0] == '+' || p[0] == '.' || IsAsciiDigit(p[0])) {
        end = Num_ScanDecimal(p);
        if (end == p) return JS_NaN();
        value = Num_DecimalToReal(p, end);
    } else {
        return JS_NaN();
    }
    if (*SkipWhiteSpace(end) != '\0') return JS_NaN();
    return value;
}

int JS_ToNumber(RValue* out, RValue* value) {
    double number;
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            number = value->val;
            break;
        case VALUE_INT32:
            number = value->v32;
            break;
        case VALUE_INT64:
            number = static_cast<double>(value->v64);
            break;
        case VALUE_NULL:
            number = 0.0;
            break;
        case VALUE_UNDEFINED:
            number = JS_NaN();
            break;
        case VALUE_STRING:
            number = JS_StringToNumber(value->pRefString != nullptr ? value->pRefString->m_pString : nullptr);
            break;
        case VALUE_OBJECT: {
            if (g_toPrimitive == nullptr) return JS_STATUS_NOT_CONVERTIBLE;
            RValue primitive;
            RValue_InitUndefined(&primitive);
            int status = g_toPrimitive(&primitive, value, VALUE_REAL);
            if (status == JS_STATUS_DONE) {
                // A primitive never leads back here, so this recursion is one level deep.
                status = primitive.Kind() == VALUE_OBJECT ? JS_STATUS_NOT_CONVERTIBLE : JS_ToNumber(out, &primitive);
            }
            RValue_Release(&primitive);
            return status;
        }
        default:
            return JS_STATUS_DONE;
    }
    RValue_SetReal(out, number);
    return JS_STATUS_DONE;
}

JSToPrimitiveFn JS_SetToPrimitiveHook(JSToPrimitiveFn hook) {
    JSToPrimitiveFn previous = g_toPrimitive;
    g_toPrimitive = hook;
    return previous;
}
