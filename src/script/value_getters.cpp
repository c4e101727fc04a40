/*
 * Turns tagged values into plain C types by switching on the kind, in two families. The argument
 * getters read one slot of the argument array; most of the numeric ones also send strings and
 * objects through JS_ToNumber, and a kind a getter does not take raises VM_Error and yields a
 * default. The whole-value conversions parse string text instead and reject bools and objects.
 * Error texts take their builtin name from QV_CurrentBuiltinName, whose source is a replaceable
 * function pointer, the only state kept here.
 */
#include "script/value_getters.h"

#include "script/builtin_registry.h"

#include <charconv>
#include <limits>

#include "core/decimal_text.h"
#include "core/number_conv.h"
#include "script/js_number.h"
#include "script/vm_error.h"

namespace {

CurrentBuiltinNameFn g_builtinName = nullptr;

bool IsRealOrBool(uint32_t k) {
    return k == VALUE_REAL || k == VALUE_BOOL;
}
bool IsStringOrObject(uint32_t k) {
    return k == VALUE_STRING || k == VALUE_OBJECT;
}

void KindError(int index, const RValue* arg, const char* expecting) {
    VM_Error("%s argument %d incorrect type (%d) expecting a %s", QV_CurrentBuiltinName(), index + 1,
             static_cast<int>(arg->Kind()), expecting);
}

// ToNumber of a string or object argument; a value that cannot be converted
// reads as 0.
double ConvertedNumber(RValue* arg) {
    RValue number;
    // Starting from real 0 gives JS_ToNumber a valid value to write into, and the kind check below
    // turns any result that is not a real into 0.
    RValue_InitReal(&number, 0.0);
    JS_ToNumber(&number, arg);
    double d = number.Kind() == VALUE_REAL ? number.val : 0.0;
    RValue_Release(&number);
    return d;
}

// Values that JS_IsNonFinite reports become 0 here, before the conversion sees them; the two
// helpers below do the same.
int32_t RealToI32(double d) {
    return JS_IsNonFinite(d) ? 0 : Num_RealToInt32(d);
}
uint32_t RealToU32(double d) {
    return JS_IsNonFinite(d) ? 0u : Num_RealToUInt32Wrap(d);
}
int64_t RealToI64(double d) {
    return JS_IsNonFinite(d) ? 0 : Num_RealToInt64(d);
}

bool IsAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Leading white space, an optional sign, then digits in the base; stops at
// the first other character. Overflow saturates.
int64_t ParseInteger(const char* text, int base) {
    if (text == nullptr) return 0;
    while (IsAsciiSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // The prefix is skipped after the sign, so base 16 reads -0x1F as -31. A bare 0x leaves no
    // digits; from_chars then fails and the magnitude stays 0.
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    const char* end = text;
    while (*end != '\0' && ((*end >= '0' && *end <= '9') ||
                            (base == 16 && ((*end >= 'a' && *end <= 'f') || (*end >= 'A' && *end <= 'F'))))) {
        ++end;
    }
    uint64_t magnitude = 0;
    auto result = std::from_chars(text, end, magnitude, base);
    // from_chars leaves its output untouched on overflow, so without this line a too large number
    // would read as 0.
    if (result.ec == std::errc::result_out_of_range) magnitude = std::numeric_limits<uint64_t>::max();
    if (base == 10) {
        // Decimal text is a signed 64-bit integer: clamp to its range.
        constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (!negative) return static_cast<int64_t>(magnitude > kMaxPositive ? kMaxPositive : magnitude);
        // Covers the magnitude 2^63, which is exactly the minimum, as well as anything larger;
        // negating 2^63 after the cast would overflow.
        if (magnitude > kMaxPositive) return std::numeric_limits<int64_t>::min();
        return -static_cast<int64_t>(magnitude);
    }
    // Base 16 text is a 64-bit pattern, so FFFFFFFFFFFFFFFF gives -1 and a minus sign negates
    // modulo 2^64.
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

const char* TextOf(const RValue* v) {
    return v->pRefString != nullptr ? v->pRefString->m_pString : nullptr;
}

}  // namespace

// Hands back the source it replaces so that a caller can restore it; null returns to the registry
// entry.
CurrentBuiltinNameFn QV_SetCurrentBuiltinNameSource(CurrentBuiltinNameFn source) {
    CurrentBuiltinNameFn previous = g_builtinName;
    g_builtinName = source;
    return previous;
}

const char* QV_CurrentBuiltinName() {
    // Without an installed source the name is the registry entry being called.
    const char* name = g_builtinName != nullptr     ? g_builtinName()
                       : Builtin_Current != nullptr ? Builtin_Current->name
                                                    : nullptr;
    return name != nullptr ? name : "<unknown>";
}

// The threshold depends on the kind: a real must exceed 0.5, so 0.5 and -1.0 are false, integers
// must be positive, and a bool is true for any nonzero val. Strings are not converted here but
// raise the error.
bool QVGB(RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (arg->Kind()) {
        case VALUE_REAL:
            return arg->val > 0.5;
        case VALUE_BOOL:
            return arg->val != 0.0;
        case VALUE_INT32:
            return arg->v32 > 0;
        case VALUE_INT64:
            return arg->v64 > 0;
        default:
            KindError(index, arg, "Number (QVGB)");
            return false;
    }
}

int32_t QVGI32(RValue* args, int index) {
    RValue* arg = &args[index];
    uint32_t k = arg->Kind();
    if (IsRealOrBool(k)) return RealToI32(arg->val);
    if (IsStringOrObject(k)) return RealToI32(ConvertedNumber(arg));
    if (k == VALUE_INT32 || k == VALUE_INT64) return arg->v32;
    KindError(index, arg, "Number (QVGI32)");
    return 0;
}

uint32_t QVGU32(RValue* args, int index) {
    RValue* arg = &args[index];
    uint32_t k = arg->Kind();
    if (IsRealOrBool(k)) return RealToU32(arg->val);
    if (IsStringOrObject(k)) return RealToU32(ConvertedNumber(arg));
    // A negative int32 wraps: -1 becomes 4294967295.
    if (k == VALUE_INT32 || k == VALUE_INT64) return static_cast<uint32_t>(arg->v32);
    KindError(index, arg, "Number (QVGU32)");
    return 0;
}

int64_t QVGI64(RValue* args, int index) {
    RValue* arg = &args[index];
    uint32_t k = arg->Kind();
    if (IsRealOrBool(k)) return RealToI64(arg->val);
    if (IsStringOrObject(k)) return RealToI64(ConvertedNumber(arg));
    if (k == VALUE_INT32) return arg->v32;
    if (k == VALUE_INT64) return arg->v64;
    VM_Error("%s argument %d incorrect type expecting a Number", QV_CurrentBuiltinName(), index + 1);
    return 0;
}

// An int64 beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
double QVGR(RValue* args, int index) {
    RValue* arg = &args[index];
    uint32_t k = arg->Kind();
    if (IsRealOrBool(k)) return JS_IsNonFinite(arg->val) ? 0.0 : arg->val;
    if (IsStringOrObject(k)) return ConvertedNumber(arg);
    if (k == VALUE_INT32) return arg->v32;
    if (k == VALUE_INT64) return static_cast<double>(arg->v64);
    KindError(index, arg, "Number (QVGR)");
    return 0.0;
}

// Unlike in QVGR, strings and objects are not converted; they raise the error and read as 0.
float QVGF(RValue* args, int index) {
    const RValue* arg = &args[index];
    uint32_t k = arg->Kind();
    if (IsRealOrBool(k)) return JS_IsNonFinite(arg->val) ? 0.0f : static_cast<float>(arg->val);
    if (k == VALUE_INT32) return static_cast<float>(arg->v32);
    if (k == VALUE_INT64) return static_cast<float>(arg->v64);
    KindError(index, arg, "Number (QVGF)");
    return 0.0f;
}

const char* QVGS(RValue* args, int index) {
    const RValue* arg = &args[index];
    uint32_t k = arg->Kind();
    if (k == VALUE_STRING) return TextOf(arg);
    if (k == VALUE_OBJECT) return nullptr;
    KindError(index, arg, "String (QVGS)");
    return nullptr;
}

intptr_t QVGPointer(RValue* args, int index) {
    const RValue* arg = &args[index];
    switch (arg->Kind()) {
        case VALUE_REAL:
            // A real passes through the 32-bit conversion even where intptr_t is wider, so only
            // the ptr and int64 kinds can deliver a full 64-bit value.
            return Num_RealToInt32(arg->val);
        case VALUE_PTR:
            return reinterpret_cast<intptr_t>(arg->ptr);
        case VALUE_INT32:
            return arg->v32;
        case VALUE_INT64:
            return static_cast<intptr_t>(arg->v64);
        default:
            VM_Error("%s argument %d incorrect type (%d) expecting a Number or Pointer", QV_CurrentBuiltinName(),
                     index + 1, static_cast<int>(arg->Kind()));
            return -1;
    }
}

double RValue_ToReal(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_REAL:
            return v->val;
        case VALUE_STRING:
            return Num_TextToReal(TextOf(v));
        case VALUE_PTR:
            return static_cast<double>(reinterpret_cast<uintptr_t>(v->ptr));
        case VALUE_INT32:
            return v->v32;
        case VALUE_INT64: {
            double d = static_cast<double>(v->v64);
            // Converting back shows whether the double held the integer exactly: 9007199254740993
            // turns into 9007199254740992 and raises the error, while 2^53 itself passes.
            if (Num_RealToInt64(d) != v->v64)
                VM_Error("%s conversion results in loss of data", QV_CurrentBuiltinName());
            return d;
        }
        default:
            VM_Error("%s argument incorrect type", QV_CurrentBuiltinName());
            return 0.0;
    }
}

int64_t RValue_ToInt64(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_REAL:
            return Num_RealToInt64(v->val);
        case VALUE_STRING:
            // Parsing stops at the first character that is no digit, so 12.9 gives 12 and text
            // without leading digits gives 0.
            return ParseInteger(TextOf(v), 10);
        case VALUE_PTR:
            return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr));
        case VALUE_INT32:
            return v->v32;
        case VALUE_INT64:
            return v->v64;
        default:
            VM_Error("%s argument incorrect type", QV_CurrentBuiltinName());
            return 0;
    }
}

int64_t RValue_ToPointer(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_REAL:
            return Num_RealToInt64(v->val);
        case VALUE_STRING:
            // String text is read as hexadecimal with or without the 0x prefix: 10 gives 16.
            return ParseInteger(TextOf(v), 16);
        case VALUE_PTR:
            return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr));
        case VALUE_INT32:
            // Widened without sign, so -1 becomes 4294967295, where RValue_ToInt64 gives -1.
            return static_cast<int64_t>(static_cast<uint32_t>(v->v32));
        case VALUE_INT64:
            return v->v64;
        default:
            VM_Error("%s argument incorrect type", QV_CurrentBuiltinName());
            return 0;
    }
}
