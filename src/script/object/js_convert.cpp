// ES5 conversions and comparisons.
#include <cmath>
#include <cstring>

#include "core/dtoa.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/vm_error.h"

using namespace jsutil;

namespace {

bool IsNumber(const RValue& v) {
    return IsNumberKind(v.Kind());
}

// The hint kinds: number (real, int32, int64), string, or none.
enum class Hint { Number, String, None };
// Boolean, object and other kinds give None, which leaves the choice to JS_Object_DefaultValue.
Hint HintOf(uint32_t hint) {
    if (hint == VALUE_REAL || hint == VALUE_INT32 || hint == VALUE_INT64) return Hint::Number;
    if (hint == VALUE_STRING) return Hint::String;
    return Hint::None;
}

void SetText(RValue* out, const char* text) {
    MakeUndefined(out);
    RValue_InitString(out, text);
}

// One UTF-8 code point at *p, advancing it; malformed bytes read as themselves.
uint32_t NextCodePoint(const unsigned char*& p) {
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For E2 82
    // AC, extra is 2 and the mask 0x0F, so c goes 0x2, 0x82, 0x20AC. The loop stops early at a
    // byte that is no continuation, so it cannot run past the terminator.
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0) return c;
    c &= 0x3Fu >> extra;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i)
        c = (c << 6) | (*p++ & 0x3Fu);
    return c;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool JS_ToBoolean(const RValue* value) {
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            double d = NumberOf(*value);
            // Both zeros and NaN are false; any other number is true, infinities included.
            return !(d == 0.0 || std::isnan(d));
        }
        case VALUE_STRING:
            // Only the empty string is false, so "0" and "false" are true.
            return TextOf(*value)[0] != '\0';
        case VALUE_OBJECT:
            // A null reference is false, like null.
            return value->pObj != nullptr;
        case VALUE_BOOL:
            return value->val != 0.0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
        case VALUE_UNSET:
            return false;
        default:
            VM_Error("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind()));
            return false;
    }
}

int F_JS_ToObject(RValue* out, const RValue* value) {
    // Refusal is reported by status and not thrown, so each caller decides: ObjectCall throws a
    // TypeError, while ThisFor falls back to the global object.
    if (IsNullReference(*value)) return JS_STATUS_NOT_CONVERTIBLE;
    switch (value->Kind()) {
        case VALUE_OBJECT:
            RValue_Assign(out, value);
            return JS_STATUS_DONE;
        case VALUE_STRING:
            JS_NewStringObject(out, TextOf(*value));
            return JS_STATUS_DONE;
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            // The constructor takes its arguments as changeable values, so it gets a copy and the
            // caller's const value stays untouched.
            RValue number = *value;
            F_JSNumberConstruct(*out, nullptr, nullptr, 1, &number);
            // The constructor returns no status, so success is read from the kind of out. The
            // callers therefore pass an out that holds no object yet.
            return out->Kind() == VALUE_OBJECT ? JS_STATUS_DONE : JS_STATUS_NOT_CONVERTIBLE;
        }
        case VALUE_BOOL: {
            RValue flag = *value;
            F_JSBooleanConstruct(*out, nullptr, nullptr, 1, &flag);
            return out->Kind() == VALUE_OBJECT ? JS_STATUS_DONE : JS_STATUS_NOT_CONVERTIBLE;
        }
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return JS_STATUS_NOT_CONVERTIBLE;
        default:
            VM_Error("unhandled type (%d) for F_JS_ToObject", static_cast<int>(value->Kind()));
            return JS_STATUS_NOT_CONVERTIBLE;
    }
}

int F_JS_ToPrimitive(RValue* out, const RValue* value, uint32_t hint) {
    if (JS_IsPrimitive(value)) {
        // Callers may convert in place; assigning a value to itself is skipped.
        if (out != value) RValue_Assign(out, value);
        return JS_STATUS_DONE;
    }
    if (IsNullReference(*value)) {
        Reset(out, VALUE_NULL);
        return JS_STATUS_DONE;
    }
    if (value->Kind() == VALUE_OBJECT && value->pObj != nullptr) return JS_Object_DefaultValue(value->pObj, out, hint);
    VM_Error("%s", "unhandled type for F_JS_ToPrimitive");
    return JS_STATUS_NOT_CONVERTIBLE;
}

int JS_Object_DefaultValue(QVObjectBase* object, RValue* out, uint32_t hint) {
    // valueOf and toString can be script functions that convert again, so the recursion is stopped
    // here before the native stack runs out.
    if (VM_NativeStackExhausted()) return JS_STATUS_EXCEPTION;
    Hint order = HintOf(hint);
    // Without a hint a Date prefers its text and other objects their number, so adding to a Date
    // joins strings.
    if (order == Hint::None) order = JS_HasClass(object, "Date") ? Hint::String : Hint::Number;
    const char* names[2] = {"valueOf", "toString"};
    if (order == Hint::String) std::swap(names[0], names[1]);
    for (const char* name : names) {
        RValue function = Unset();
        // Even the lookup can throw, in which case the second method must not be tried.
        JS_GetValue(object, &function, name);
        if (JS_ExceptionInFlight()) {
            RValue_Release(&function);
            return JS_STATUS_EXCEPTION;
        }
        if (function.Kind() == VALUE_OBJECT && JS_IsCallable(&function)) {
            RValue result;
            RValue_InitUndefined(&result);
            int status = JS_CallFunction(object, &result, function.pObj, 0, nullptr);
            RValue_Release(&function);
            if (status == JS_STATUS_EXCEPTION) {
                RValue_Release(&result);
                return JS_STATUS_EXCEPTION;
            }
            // Only a primitive ends the search. For an object that inherits the standard valueOf,
            // that call answers the object itself, so the loop goes on to toString and gets
            // "[object Object]".
            if (JS_IsPrimitive(&result)) {
                // The reference of result moves into out, so result is not released on this path.
                RValue_Release(out);
                *out = result;
                return JS_STATUS_DONE;
            }
            RValue_Release(&result);
            continue;
        }
        RValue_Release(&function);
    }
    // Neither method gave a primitive. Nothing is thrown here; the caller picks the error message.
    return JS_STATUS_NOT_CONVERTIBLE;
}

int JS_ToString(RValue* out, const RValue* value) {
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            // The number is read before out is written, so out and value may be the same variable.
            // NaN, the infinities and zero have fixed texts and do not reach the formatter; -0
            // gives "0".
            double d = NumberOf(*value);
            if (std::isnan(d)) {
                SetText(out, "NaN");
            } else if (std::isinf(d)) {
                SetText(out, d > 0 ? "Infinity" : "-Infinity");
            } else if (d == 0.0) {
                SetText(out, "0");
            } else {
                char buffer[256];
                if (Dtoa_FormatDouble(buffer, &d, 0, sizeof buffer) == nullptr) buffer[0] = '\0';
                SetText(out, buffer);
            }
            return JS_STATUS_DONE;
        }
        case VALUE_STRING:
            if (out != value) RValue_Assign(out, value);
            return JS_STATUS_DONE;
        case VALUE_UNDEFINED:
            SetText(out, "undefined");
            return JS_STATUS_DONE;
        case VALUE_NULL:
            SetText(out, "null");
            return JS_STATUS_DONE;
        case VALUE_BOOL:
            SetText(out, value->val != 0.0 ? "true" : "false");
            return JS_STATUS_DONE;
        case VALUE_OBJECT: {
            RValue primitive;
            RValue_InitUndefined(&primitive);
            // The string hint puts toString before valueOf. The primitive is then converted by one
            // nested call, which cannot come back to this case.
            int status = F_JS_ToPrimitive(&primitive, value, VALUE_STRING);
            if (status == JS_STATUS_DONE) status = JS_ToString(out, &primitive);
            RValue_Release(&primitive);
            return status;
        }
        default:
            // Other kinds, such as unset, still count as converted and yield this text.
            SetText(out, "[[unknown]]");
            return JS_STATUS_DONE;
    }
}

int JS_ToNumberValue(RValue* out, const RValue* value) {
    return JS_ToNumber(out, const_cast<RValue*>(value));
}

double JS_ToInteger(const RValue* value) {
    RValue number;
    // Starts as NaN, so a conversion that leaves it alone ends as 0.
    RValue_InitReal(&number, JS_NaN());
    JS_ToNumberValue(&number, value);
    double n = number.Kind() == VALUE_REAL ? number.val : JS_NaN();
    RValue_Release(&number);
    if (std::isnan(n)) return 0.0;
    // Infinities and both zeros are returned unchanged; the rest loses its fraction towards zero,
    // so -3.7 gives -3.
    if (std::isinf(n) || n == 0.0) return n;
    return std::trunc(n);
}

// Same low 32 bits, read as signed: 4294967295 becomes -1.
int32_t JS_DoubleToInt32(double d) {
    return static_cast<int32_t>(JS_DoubleToUint32(d));
}

uint32_t JS_DoubleToUint32(double d) {
    if (std::isnan(d) || std::isinf(d) || d == 0.0) return 0;
    double t = std::trunc(d);
    // The conversion to a 64-bit integer has no room from 2^63 on: tested
    // first, so that it is never undefined.
    if (std::fabs(t) >= 9223372036854775808.0) return 0;
    // Casting by way of int64_t and uint64_t keeps the low 32 bits, and negative values wrap: -1
    // gives 4294967295, 4294967301 gives 5, and -3.7 is first cut to -3 and gives 4294967293.
    auto k = static_cast<int64_t>(t);
    return static_cast<uint32_t>(static_cast<uint64_t>(k));
}

namespace {

int ToInt(RValue* out, const RValue* value, bool isSigned) {
    RValue number;
    RValue_InitReal(&number, JS_NaN());
    int status = JS_ToNumberValue(&number, value);
    // On failure out is not written and the status goes to the caller, which must check it before
    // reading out.
    if (status != JS_STATUS_DONE) {
        RValue_Release(&number);
        return status;
    }
    double n = number.Kind() == VALUE_REAL ? number.val : JS_NaN();
    RValue_Release(&number);
    // The result is stored as a real whose value fits the 32-bit range, not as an int32 kind.
    SetReal(out, isSigned ? static_cast<double>(JS_DoubleToInt32(n)) : static_cast<double>(JS_DoubleToUint32(n)));
    return JS_STATUS_DONE;
}

}  // namespace

int JS_ToInt32(RValue* out, const RValue* value) {
    return ToInt(out, value, true);
}

int JS_ToUint32(RValue* out, const RValue* value) {
    return ToInt(out, value, false);
}

bool JS_StrictEquals(const RValue* a, const RValue* b) {
    // An object value without an object counts as null on both sides, so it equals null and
    // another null reference but never a live object.
    if (IsNullReference(*a) || IsNullReference(*b)) {
        auto isNull = [](const RValue* v) { return v->Kind() == VALUE_NULL || IsNullReference(*v); };
        return isNull(a) && isNull(b);
    }
    // Numbers are compared before the kinds are, otherwise an int32 1 and a real 1.0 would differ.
    // NaN equals nothing, itself included, and 0 equals -0.
    if (IsNumber(*a) && IsNumber(*b)) {
        // int32 and int64 values are the numbers they hold, as reals are.
        double x = NumberOf(*a), y = NumberOf(*b);
        return !std::isnan(x) && !std::isnan(y) && x == y;
    }
    if (a->Kind() != b->Kind()) return false;
    switch (a->Kind()) {
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_STRING:
            return std::strcmp(TextOf(*a), TextOf(*b)) == 0;
        case VALUE_BOOL:
            return (a->val != 0.0) == (b->val != 0.0);
        case VALUE_OBJECT:
            // Objects are equal by identity, not by content.
            return a->pObj == b->pObj;
        default:
            return false;
    }
}

namespace {

// Abstract equality with a bound on the conversions' rounds (each round
// turns one side into a primitive or a number, so three are enough).
int Equals(bool* equal, const RValue* a, const RValue* b) {
    *equal = false;
    // A local null takes the place of null references, so the kind tests below need no special
    // case for them.
    RValue null;
    null.v64 = 0;
    null.flags = 0;
    null.kind = VALUE_NULL;
    if (IsNullReference(*a)) a = &null;
    if (IsNullReference(*b)) b = &null;
    const uint32_t ka = a->Kind(), kb = b->Kind();
    const bool na = IsNumber(*a), nb = IsNumber(*b);
    if (na && nb) {
        double x = NumberOf(*a), y = NumberOf(*b);
        *equal = !std::isnan(x) && !std::isnan(y) && x == y;
        return JS_STATUS_DONE;
    }
    if (ka == kb) {
        switch (ka) {
            case VALUE_UNDEFINED:
            case VALUE_NULL:
                *equal = true;
                break;
            case VALUE_STRING:
                *equal = std::strcmp(TextOf(*a), TextOf(*b)) == 0;
                break;
            case VALUE_OBJECT:
                *equal = a->pObj == b->pObj;
                break;
            case VALUE_BOOL:
                *equal = (a->val != 0.0) == (b->val != 0.0);
                break;
            default:
                break;
        }
        return JS_STATUS_DONE;
    }
    // Null and undefined equal each other without conversion. Against a number or a string they
    // match no rule below, so null == 0 is false.
    if ((ka == VALUE_UNDEFINED && kb == VALUE_NULL) || (ka == VALUE_NULL && kb == VALUE_UNDEFINED)) {
        *equal = true;
        return JS_STATUS_DONE;
    }
    // Converts one side and compares again.
    auto convert = [&](bool left, bool toNumber) {
        const RValue* side = left ? a : b;
        RValue converted;
        RValue_InitUndefined(&converted);
        int status = toNumber ? JS_ToNumberValue(&converted, side) : F_JS_ToPrimitive(&converted, side, VALUE_REAL);
        // A conversion can report success and still leave a kind that does not help. It is then
        // treated as failed, so that the recursion always makes progress.
        if (status == JS_STATUS_DONE && toNumber && converted.Kind() != VALUE_REAL) status = JS_STATUS_NOT_CONVERTIBLE;
        if (status == JS_STATUS_DONE && !toNumber && !JS_IsPrimitive(&converted)) status = JS_STATUS_NOT_CONVERTIBLE;
        if (status != JS_STATUS_DONE) {
            RValue_Release(&converted);
            // An exception already thrown passes through unchanged; only a plain refusal is turned
            // into a TypeError that names the side.
            if (status == JS_STATUS_NOT_CONVERTIBLE) {
                JS_ThrowTypeError(toNumber ? (left ? "Failed to convert left-hand-side of == to a number."
                                                   : "Failed to convert right-hand-side of == to a number.")
                                           : (left ? "Failed to convert left-hand-side of == to a primitive."
                                                   : "Failed to convert right-hand-side of == to a primitive."));
            }
            return status;
        }
        int result = left ? Equals(equal, &converted, b) : Equals(equal, a, &converted);
        // The converted value is released only after the nested comparison, which reads it through
        // a pointer.
        RValue_Release(&converted);
        return result;
    };
    if (na && kb == VALUE_STRING) return convert(false, true);
    if (ka == VALUE_STRING && nb) return convert(true, true);
    // A boolean becomes a number before the other side is touched. For true == "1" the first round
    // gives 1 == "1", the second 1 == 1, so the answer is true.
    if (ka == VALUE_BOOL) return convert(true, true);
    if (kb == VALUE_BOOL) return convert(false, true);
    // An object meets a number or a string as a primitive, and the next round then compares by the
    // rules above.
    if ((na || ka == VALUE_STRING) && kb == VALUE_OBJECT) return convert(false, false);
    if (ka == VALUE_OBJECT && (nb || kb == VALUE_STRING)) return convert(true, false);
    return JS_STATUS_DONE;
}

}  // namespace

int JS_AbstractEquals(RValue* out, const RValue* a, const RValue* b) {
    bool equal = false;
    int status = Equals(&equal, a, b);
    // The answer is the real 1 or 0. After a failure out keeps its old value.
    if (status == JS_STATUS_DONE) SetReal(out, equal ? 1.0 : 0.0);
    return status;
}

int JS_AbstractRelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
    RValue px, py;
    RValue_InitUndefined(&px);
    RValue_InitUndefined(&py);
    auto release = [&]() {
        RValue_Release(&px);
        RValue_Release(&py);
    };
    int status;
    // The conversions can run script code with visible effects, so leftFirst fixes which side goes
    // first. A caller that swaps its operands can thus still convert them in source order.
    if (leftFirst) {
        status = F_JS_ToPrimitive(&px, x, VALUE_REAL);
        if (status == JS_STATUS_DONE) status = F_JS_ToPrimitive(&py, y, VALUE_REAL);
    } else {
        status = F_JS_ToPrimitive(&py, y, VALUE_REAL);
        if (status == JS_STATUS_DONE) status = F_JS_ToPrimitive(&px, x, VALUE_REAL);
    }
    if (status != JS_STATUS_DONE) {
        release();
        if (status == JS_STATUS_NOT_CONVERTIBLE)
            JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return status;
    }
    // Text order applies only if both sides are strings: "10" is less than "9", because '1' sorts
    // before '9'. With one string and one number both are compared as numbers.
    if (px.Kind() == VALUE_STRING && py.Kind() == VALUE_STRING) {
        const char* sx = TextOf(px);
        const char* sy = TextOf(py);
        double result;
        // If x begins with y it is equal or longer, hence not less; if only y begins with x, x is
        // less. After these two tests the strings differ somewhere before either one ends, which
        // is what the loop below relies on.
        if (StartsWith(sx, sy)) {
            result = 0.0;
        } else if (StartsWith(sy, sx)) {
            result = 1.0;
        } else {
            auto* p = reinterpret_cast<const unsigned char*>(sx);
            auto* q = reinterpret_cast<const unsigned char*>(sy);
            result = 1.0;
            for (;;) {
                if (*p == 0 || *q == 0) {
                    VM_Error("%s", "I don't think we should get here...");
                    break;
                }
                uint32_t cp = NextCodePoint(p);
                uint32_t cq = NextCodePoint(q);
                if (cp != cq) {
                    result = cp < cq ? 1.0 : 0.0;
                    break;
                }
            }
        }
        // Released only now, because sx and sy point into the texts of px and py.
        release();
        SetReal(out, result);
        return JS_STATUS_DONE;
    }
    RValue nx, ny;
    RValue_InitReal(&nx, JS_NaN());
    RValue_InitReal(&ny, JS_NaN());
    JS_ToNumberValue(&nx, &px);
    JS_ToNumberValue(&ny, &py);
    release();
    double a = nx.Kind() == VALUE_REAL ? nx.val : JS_NaN();
    double b = ny.Kind() == VALUE_REAL ? ny.val : JS_NaN();
    RValue_Release(&nx);
    RValue_Release(&ny);
    // Undefined stands for no order at all, so a caller can tell it from a plain "not less".
    if (std::isnan(a) || std::isnan(b)) {
        MakeUndefined(out);
        return JS_STATUS_DONE;
    }
    double result;
    // Equal values go first, so two infinities of the same sign, or 0 and -0, answer 0 and the
    // tests below see different values only.
    if (a == b) {
        result = 0.0;
    } else if (std::isinf(a) && a > 0) {
        result = 0.0;
    } else if (std::isinf(b) && b > 0) {
        result = 1.0;
    } else if (std::isinf(b) && b < 0) {
        result = 0.0;
    } else if (std::isinf(a) && a < 0) {
        result = 1.0;
    } else {
        result = a < b ? 1.0 : 0.0;
    }
    SetReal(out, result);
    return JS_STATUS_DONE;
}
