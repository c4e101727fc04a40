// The Number constructor, its constants and Number.prototype: the radix
// conversion and the printf forms of toFixed, toExponential and toPrecision.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/number_conv.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/variable.h"

using namespace jsutil;

namespace {

// Makes Number wrapper objects and turns the numbers they hold into text. F_JSNumberConstruct
// stores the converted argument under JSI_PRIMITIVE_VALUE, and the prototype's methods read it
// back through PrimitiveNumber. toString, toLocaleString and valueOf insist on the class "Number",
// while toFixed, toExponential and toPrecision take any object that holds a number there. Text
// comes from JS_ToString for ordinary decimal output, from RadixText for other bases and from
// FormatC for a requested digit count. JS_InitNumber has to run before the first wrapper is made,
// or the wrapper gets a null prototype.
constexpr size_t kRadixTextLimit = 1280;
constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

void SetText(RValue* out, const char* text) {
    MakeUndefined(out);
    RValue_InitString(out, text);
}

void SetNumberText(RValue* out, double number) {
    RValue value;
    RValue_InitReal(&value, number);
    JS_ToString(out, &value);
}

// The C library's "%.*f", "%.*e" and "%.*g" as the game's platform writes
// them: independent of the locale, and with at least three exponent digits.
std::string FormatC(double number, std::chars_format format, int precision) {
    char text[512];
    // std::to_chars writes no terminator, so one byte is held back for the zero added below.
    // Running out of room gives an empty string.
    auto written = std::to_chars(text, text + sizeof text - 1, number, format, precision);
    if (written.ec != std::errc()) return std::string();
    *written.ptr = '\0';
    std::string result(text);
    size_t e = result.find('e');
    if (e != std::string::npos && e + 1 < result.size() && (result[e + 1] == '+' || result[e + 1] == '-')) {
        // Counts the digits after the sign. For 1.5e+07 the e is at 3 and the size is 7, so there
        // are 2 digits and one zero goes in at 5, giving 1.5e+007; e+100 is left alone.
        size_t digits = result.size() - (e + 2);
        if (digits < 3) result.insert(e + 2, 3 - digits, '0');
    }
    return result;
}

// The digits of x in radix 2 to 36 (not 10): integer digits by remainder
// and division, fraction digits by multiplying until the fraction runs out
// or the text reaches its limit.
std::string RadixText(double x, int radix) {
    std::string text;
    double integer = 0.0;
    double fraction = std::modf(x, &integer);
    // std::modf gives both parts the sign of x, so -2.5 splits into -2 and -0.5 and both are
    // turned positive for the digit loops. Negative zero is not below 0.0 and comes out as plain
    // 0.
    if (x < 0.0) {
        text += '-';
        integer = -integer;
        fraction = -fraction;
    }
    // Room for the longest case: the largest double has 1024 digits in radix 2.
    char digits[1100];
    size_t count = 0;
    if (integer == 0.0) digits[count++] = '0';
    while (integer != 0.0 && count < sizeof digits) {
        const auto digit = static_cast<int>(std::fmod(integer, radix));
        digits[count++] = kDigits[digit];
        integer = std::trunc(integer / radix);
    }
    // The digits were collected lowest first, so they are read backwards: 26 in radix 16 gives a,
    // then 1, and is written 1a.
    while (count > 0)
        text += digits[--count];
    if (fraction != 0.0 && text.size() < kRadixTextLimit) {
        text += '.';
        // Each multiplication moves the next digit in front of the point: 0.625 in radix 2 yields
        // 1, 0, 1. The limit counts the sign, integer digits and point too, and digits beyond it
        // are cut off without rounding.
        while (fraction != 0.0 && text.size() < kRadixTextLimit) {
            double digit = 0.0;
            fraction = std::modf(fraction * radix, &digit);
            const int index = static_cast<int>(digit);
            text += kDigits[index < radix ? index : radix - 1];
        }
    }
    return text;
}

// The this object when it is a Number; null otherwise.
QVObjectBase* NumberThis(CInstance* self) {
    QVObjectBase* object = Instance_Object(self);
    return object != nullptr && JS_HasClass(object, "Number") ? object : nullptr;
}

// The number held by the object, read without asking its class; false when
// it holds none.
bool PrimitiveNumber(const QVObjectBase* object, double* number) {
    const RValue* primitive = object != nullptr ? JS_FindInternal(object, JSI_PRIMITIVE_VALUE) : nullptr;
    // On false, *number is left untouched. Callers that go on regardless must set it first, as
    // toString and valueOf do with NaN.
    if (primitive == nullptr || !IsNumberKind(primitive->Kind())) return false;
    *number = NumberOf(*primitive);
    return true;
}

// The number of a Number's this, or of another object's primitive value for
// the printf forms; false after the TypeError.
bool ThisNumber(CInstance* self, double* number, const char* refusal) {
    if (PrimitiveNumber(Instance_Object(self), number)) return true;
    JS_ThrowTypeError(refusal);
    return false;
}

bool IsAbsent(int argc, RValue* args) {
    // An explicit undefined counts as missing, so toExponential(undefined) uses its default
    // digits.
    return argc < 1 || args == nullptr || IsUndefinedOrUnset(args[0]);
}

// JS_ToInteger of the first argument as a 32-bit integer; false when an
// exception came out of the conversion.
bool IntegerArgument(RValue* args, int32_t* value) {
    const double integer = JS_ToInteger(&args[0]);
    // JS_ToInteger returns a bare double with no status, so the exception flag is the only sign
    // that a conversion threw. The caller must have checked that args[0] exists.
    if (JS_ExceptionInFlight()) return false;
    *value = Num_RealToInt32(integer);
    return true;
}

// ToNumber of the first argument (+0 without one); false after an exception
// or the TypeError of a value that has no number.
bool NumberOfArgument(int argc, RValue* args, double* number) {
    *number = 0.0;
    if (argc < 1 || args == nullptr) return true;
    RValue converted;
    RValue_InitReal(&converted, JS_NaN());
    int status = JS_ToNumberValue(&converted, &args[0]);
    if (converted.Kind() == VALUE_REAL) *number = converted.val;
    RValue_Release(&converted);
    // Only an unconvertible value needs an error here. After JS_STATUS_EXCEPTION one is already in
    // flight, and both cases return false.
    if (status == JS_STATUS_NOT_CONVERTIBLE) JS_ThrowTypeError("Could not convert to a number");
    return status == JS_STATUS_DONE;
}

void NumberCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double number;
    if (!NumberOfArgument(argc, args, &number)) return;
    SetReal(&result, number);
}

void NumberToString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    QVObjectBase* object = NumberThis(self);
    if (object == nullptr) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    int32_t radix = 10;
    if (argc == 1 && !IsAbsent(argc, args) && !IntegerArgument(args, &radix)) return;
    // RadixText depends on this range: kDigits holds 36 digits, and dividing by 1 would never
    // shrink the integer part.
    if (radix != 10 && (radix < 2 || radix > 36)) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    double x = JS_NaN();
    PrimitiveNumber(object, &x);
    // NaN and the infinities have no digits to split off; std::fmod of an infinity is NaN, which
    // cannot index kDigits.
    if (radix == 10 || std::isnan(x) || std::isinf(x)) {
        SetNumberText(&result, x);
        return;
    }
    SetText(&result, RadixText(x, radix).c_str());
}

void NumberToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = NumberThis(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    double x = JS_NaN();
    PrimitiveNumber(object, &x);
    SetNumberText(&result, x);
}

void NumberValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = NumberThis(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    double x = JS_NaN();
    PrimitiveNumber(object, &x);
    SetReal(&result, x);
}

void NumberToFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    int32_t digits = 0;
    if (argc > 0 && args != nullptr && !IntegerArgument(args, &digits)) return;
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    double x;
    if (!ThisNumber(self, &x, "Number.prototype.toFixed : object is not a Number")) return;
    if (std::isnan(x)) {
        SetText(&result, "NaN");
    } else if (std::fabs(x) >= 1e21) {
        // Numbers this large take their ordinary text. That also bounds the fixed form below to 43
        // characters: a sign, 21 integer digits, the point and 20 decimals.
        SetNumberText(&result, x);
    } else {
        // Rounding works on the stored binary value: 1.005 with 2 digits gives 1.00, because the
        // double lies slightly below 1.005.
        SetText(&result, FormatC(x, std::chars_format::fixed, digits).c_str());
    }
}

void NumberToExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Without an argument five fraction digits are written, so 1234.5 becomes 1.23450e+003.
    int32_t digits = 5;
    if (!IsAbsent(argc, args) && !IntegerArgument(args, &digits)) return;
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    double x;
    if (!ThisNumber(self, &x, "Number.prototype.toExponential : object is not a Number")) return;
    // The temporary string lives until the end of the full expression, so its c_str pointer is
    // still valid inside SetText.
    SetText(&result, std::isnan(x) ? "NaN" : FormatC(x, std::chars_format::scientific, digits).c_str());
}

void NumberToPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (IsAbsent(argc, args)) {
        double x;
        if (!ThisNumber(self, &x, "Number.prototype.toPrecision : object is not a Number")) return;
        SetNumberText(&result, x);
        return;
    }
    int32_t precision = 0;
    if (!IntegerArgument(args, &precision)) return;
    if (precision < 1 || precision > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    double x;
    if (!ThisNumber(self, &x, "Number.prototype.toPrecision : object is not a Number")) return;
    if (std::isnan(x)) {
        SetText(&result, "NaN");
        return;
    }
    std::string text = FormatC(x, std::chars_format::general, precision);
    // %g drops trailing zeros; a whole number shorter than the precision
    // gets them back as fraction digits.
    const auto length = static_cast<int32_t>(text.size());
    // For 5 with precision 3 the text is "5", so it is written again with 3 - 1 = 2 decimals as
    // 5.00. Text with a point is kept: 0.5 stays 0.5.
    if (precision > length && text.find('.') == std::string::npos)
        text = FormatC(x, std::chars_format::fixed, precision - length);
    SetText(&result, text.c_str());
}

void AddMethod(QVObjectBase* object, const char* name, JSNativeFn routine, int length) {
    object->AddObject(name, JS_NewNativeFunction(routine, length, false), JS_FLAGS_HIDDEN);
}

}  // namespace

void F_JSNumberConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double number;
    // Conversion comes first because it can throw; result is replaced only once the wrapper is
    // complete.
    if (!NumberOfArgument(argc, args, &number)) return;
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* object = JS_NewPlainObject(&made);
    JS_SetInternalObject(object, JSI_PROTOTYPE, g_JSPrototypes.number);
    JS_SetInternalString(object, JSI_CLASS, "Number");
    JS_SetInternalReal(object, JSI_PRIMITIVE_VALUE, number);
    RValue_Release(&result);
    result = made;
}

void JS_InitNumber() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    g_JSPrototypes.number = prototype;
    // The prototype is itself a Number holding 0, so calling valueOf directly on it passes the
    // class check and returns 0.
    JS_SetInternalString(prototype, JSI_CLASS, "Number");
    JS_SetInternalReal(prototype, JSI_PRIMITIVE_VALUE, 0.0);

    QVObjectBase* constructor = JS_NewNativeFunction(NumberCall, 0, false);
    // Plain calls run NumberCall and return a number, while new takes this routine and returns an
    // object. The pointer is stored untyped, so the routine must keep the JSNativeFn signature.
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(F_JSNumberConstruct));
    // Function.prototype's call, apply and toString do not reach Number.
    JS_SetInternalObject(constructor, JSI_PROTOTYPE, g_JSPrototypes.object);
    prototype->AddObject("constructor", constructor, 0);
    AddMethod(prototype, "toString", NumberToString, 0);
    AddMethod(prototype, "toLocaleString", NumberToLocaleString, 0);
    AddMethod(prototype, "valueOf", NumberValueOf, 0);
    AddMethod(prototype, "toFixed", NumberToFixed, 1);
    AddMethod(prototype, "toExponential", NumberToExponential, 1);
    AddMethod(prototype, "toPrecision", NumberToPrecision, 1);

    constructor->AddReal("MAX_VALUE", std::numeric_limits<double>::max(), 0);
    // denorm_min is the smallest positive double, about 5e-324; numeric_limits::min would give the
    // smallest normal one, about 2.2e-308. Flags 0 keep these constants read-only and out of
    // enumeration.
    constructor->AddReal("MIN_VALUE", std::numeric_limits<double>::denorm_min(), 0);
    constructor->AddReal("NaN", JS_NaN(), 0);
    constructor->AddReal("NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity(), 0);
    constructor->AddReal("POSITIVE_INFINITY", std::numeric_limits<double>::infinity(), 0);
    // Slot 0 is written by position, not by name, so this relies on JS_NewNativeFunction having
    // created that slot.
    SetObject(&constructor->m_slots[0], prototype);
    constructor->m_slots[0].flags = JS_FLAGS_HIDDEN;
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Number", constructor, 0);
}
