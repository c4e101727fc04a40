/*
 * Converts script values to doubles. JS_ToNumber switches on the kind of its value: number kinds
 * are read directly, a string goes through JS_StringToNumber, and an object goes to the installed
 * hook, whose primitive result is fed back into JS_ToNumber. The text conversion picks one form by
 * the first characters and then refuses anything but white space behind it. The hook pointer is
 * the shared state here, and it has to be set before an object can convert.
 */
#include "script/js_number.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/decimal_text.h"
#include "core/utf8.h"
#include "script/object/js_unicode.h"

namespace {

JSToPrimitiveFn g_toPrimitive = nullptr;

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
        // A decoded 0 is the terminator, so the scan stops there instead of stepping past the end
        // of the text.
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
    // The switch has settled every code point up to 160, so a control character such as 133 does
    // not count although its category is Cc.
    if (cp <= 160) return false;
    const uint16_t category = Unicode_GetCharInfo(cp)->category;
    // The range test relies on the enum keeping Zs to Co adjacent.
    return category == UNICODE_Mc || (category >= UNICODE_Zs && category <= UNICODE_Co);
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
        // Summed as a double, so a long text cannot overflow an integer: "0x1F" gives 0 * 16 + 1 =
        // 1, then 1 * 16 + 15 = 31.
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
    // "12 " is 12, but "12px" is NaN, since the whole text must be used up.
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

// Returns the hook it replaces, so that a caller can put it back; null makes objects unconvertible
// again.
JSToPrimitiveFn JS_SetToPrimitiveHook(JSToPrimitiveFn hook) {
    JSToPrimitiveFn previous = g_toPrimitive;
    g_toPrimitive = hook;
    return previous;
}
