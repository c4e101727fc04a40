// The global functions isNaN, isFinite, parseInt and parseFloat.
#include "script/object/js_global.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/decimal_text.h"
#include "script/object/js_value_util.h"

using namespace jsutil;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// JS_ToNumber of the first argument (undefined when missing); false when an
// exception is in flight.
bool NumberArgument(int argc, RValue* args, double* number) {
    RValue none;
    RValue_InitUndefined(&none);
    RValue converted = Unset();
    const int status = JS_ToNumberValue(&converted, argc > 0 && args != nullptr ? &args[0] : &none);
    if (status != JS_STATUS_DONE) {
        RValue_Release(&converted);
        // A conversion that fails without an exception counts as NaN and still returns true, so
        // isNaN answers true and isFinite false.
        if (status != JS_STATUS_EXCEPTION) *number = kNaN;
        return status != JS_STATUS_EXCEPTION;
    }
    *number = NumberOf(converted);
    RValue_Release(&converted);
    return true;
}

// Only these five characters count as leading white space here.
const char* SkipSpace(const char* p) {
    while (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == ' ')
        ++p;
    return p;
}

// JS_ToString of the first argument into *text; false after the exception,
// or after the TypeError with the message when there is no text.
bool TextArgument(RValue* args, RValue* text, const char* message) {
    const int status = JS_ToString(text, &args[0]);
    if (status == JS_STATUS_DONE && text->Kind() == VALUE_STRING) return true;
    if (status != JS_STATUS_EXCEPTION) JS_ThrowTypeError(message);
    return false;
}

}  // namespace

void JS_Global_isNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double number = 0;
    // With an exception in flight the result is left unwritten.
    if (!NumberArgument(argc, args, &number)) return;
    SetBool(&result, std::isnan(number));
}

void JS_Global_isFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double number = 0;
    if (!NumberArgument(argc, args, &number)) return;
    SetBool(&result, std::isfinite(number));
}

void JS_Global_parseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0 || args == nullptr) {
        SetReal(&result, kNaN);
        return;
    }
    RValue text = Unset();
    if (!TextArgument(args, &text, "parseInt expects a string as the first argument")) {
        // The conversion may have stored something in text even though it failed, so it is
        // released on this path too.
        RValue_Release(&text);
        return;
    }
    const char* p = SkipSpace(TextOf(text));
    int sign = 1;
    if (*p == '-') sign = -1;
    // Skips one sign at most: in "--5" the second minus is no digit, and the result is NaN.
    if (*p == '+' || *p == '-') ++p;

    RValue none;
    RValue_InitUndefined(&none);
    RValue radixValue = Unset();
    // A missing radix is converted from undefined. The text is still held during this conversion,
    // so each exit from here on must release it.
    const int status = JS_ToInt32(&radixValue, argc > 1 ? &args[1] : &none);
    if (status != JS_STATUS_DONE) {
        RValue_Release(&radixValue);
        RValue_Release(&text);
        if (status != JS_STATUS_EXCEPTION) SetReal(&result, kNaN);
        return;
    }
    int radix = static_cast<int>(NumberOf(radixValue));
    RValue_Release(&radixValue);
    // Looking at p[1] cannot run past the end: it is read only when p[0] is '0', so it is at worst
    // the terminator.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    // Zero means the text chooses: "0x1F" skips two characters and reads 1F in base 16, giving 31,
    // while "010" stays decimal and gives 10.
    if (radix == 0) {
        radix = 10;
        if (hexPrefix) {
            radix = 16;
            p += 2;
        }
    } else if (radix < 2 || radix > 36) {
        RValue_Release(&text);
        SetReal(&result, kNaN);
        return;
    } else if (radix == 16 && hexPrefix) {
        // The prefix is skipped for base 16 only. In base 10, "0x1F" reads the 0, stops at x and
        // gives 0.
        p += 2;
    }
    // Tested after the prefix is skipped, so "0x" with nothing behind it gives NaN and not 0.
    if (JS_RadixDigitValue(static_cast<unsigned char>(*p), radix) < 0) {
        RValue_Release(&text);
        SetReal(&result, kNaN);
        return;
    }
    // A 32-bit accumulator that wraps, kept unsigned so the wrap is defined.
    uint32_t value = 0;
    // Stops at the first character that is no digit in this radix: "12px" gives 1 * 10 + 2 = 12.
    for (int digit; (digit = JS_RadixDigitValue(static_cast<unsigned char>(*p), radix)) >= 0; ++p)
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
    RValue_Release(&text);
    // For "-12" the subtraction gives 4294967284, which the cast to int32_t below turns into -12.
    if (sign < 0) value = 0u - value;
    SetReal(&result, static_cast<double>(static_cast<int32_t>(value)));
}

void JS_Global_parseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0 || args == nullptr) {
        SetReal(&result, kNaN);
        return;
    }
    RValue text = Unset();
    if (!TextArgument(args, &text, "parseFloat expects a string as the first argument")) {
        RValue_Release(&text);
        return;
    }
    const char* p = SkipSpace(TextOf(text));
    double number = kNaN;
    // The end equals p when no number starts here; trailing text is ignored, so "3.5abc" converts
    // only 3.5.
    const char* end = Num_ScanDecimal(p);
    if (end != p) {
        number = Num_DecimalToReal(p, end);
        // Too large to hold: no number at all.
        if (std::isinf(number)) number = kNaN;
    } else {
        const char* q = p;
        const double sign = *q == '-' ? -1.0 : 1.0;
        if (*q == '+' || *q == '-') ++q;
        // Compares eight characters, so case matters and text after the word does not:
        // "-Infinityx" gives negative infinity.
        if (std::strncmp(q, "Infinity", 8) == 0) number = sign * std::numeric_limits<double>::infinity();
    }
    // Both p and end point into the text, so it can be released only once the number has been
    // read.
    RValue_Release(&text);
    SetReal(&result, number);
}
