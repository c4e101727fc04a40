#include "script/vm_operators.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/decimal_text.h"
#include "core/number_conv.h"
#include "script/js_number.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// ---- Operands ----

// What an operand is once a ".v" has been replaced by the type its kind stands for.
enum class Norm { Real, Float, Int, Long, Bool, String, Undefined, Other };

struct Operand {
    Norm norm = Norm::Other;
    bool isValue = false;
    uint32_t kind = VALUE_REAL;  // of the value, when isValue
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RValueString* s = nullptr;  // borrowed from the slot
};

// Reads the slot of type `type` at `at`. A ".v" of a kind that has no typed
// counterpart comes back as Norm::Other (Norm::Undefined for undefined) with
// its kind kept, for the operator to name in its error.
Operand ReadOperand(uint32_t type, const uint8_t* at) {
    Operand op;
    switch (type) {
        case VMTYPE_DOUBLE:
            op.norm = Norm::Real;
            op.d = VM_Load<double>(at);
            break;
        case VMTYPE_FLOAT:
            op.norm = Norm::Float;
            op.d = VM_Load<float>(at);
            break;
        case VMTYPE_INT:
            op.norm = Norm::Int;
            op.i = VM_Load<int32_t>(at);
            op.l = op.i;
            break;
        case VMTYPE_LONG:
            op.norm = Norm::Long;
            op.l = VM_Load<int64_t>(at);
            break;
        case VMTYPE_BOOL:
            op.norm = Norm::Bool;
            op.i = VM_Load<int32_t>(at);
            op.l = op.i;
            break;
        case VMTYPE_STRING:
            op.norm = Norm::String;
            op.s = VM_StringHandleGet(VM_Load<uint32_t>(at));
            break;
        case VMTYPE_VARIABLE: {
            RValue value = VM_Load<RValue>(at);
            op.isValue = true;
            op.kind = value.Kind();
            switch (op.kind) {
                case VALUE_REAL:
                case VALUE_BOOL:
                    op.norm = Norm::Real;
                    op.d = value.val;
                    break;
                case VALUE_STRING:
                    op.norm = Norm::String;
                    op.s = value.pRefString;
                    break;
                case VALUE_INT32:
                    op.norm = Norm::Int;
                    op.i = value.v32;
                    op.l = op.i;
                    break;
                case VALUE_INT64:
                    op.norm = Norm::Long;
                    op.l = value.v64;
                    break;
                case VALUE_UNDEFINED:
                    op.norm = Norm::Undefined;
                    break;
                default:
                    op.norm = Norm::Other;
                    break;
            }
            break;
        }
        default:
            break;
    }
    return op;
}

size_t SlotSize(uint32_t type) {
    return static_cast<size_t>(VM_StackSlotSize(static_cast<int>(type)));
}

// Releases what a consumed slot owns: a ".s" handle, a value's reference.
void ConsumeSlot(uint32_t type, uint8_t* at) {
    if (type == VMTYPE_STRING) {
        VM_StringHandleRelease(VM_Load<uint32_t>(at));
        uint32_t none = 0;
        VM_Store(at, &none, 4);
    } else if (type == VMTYPE_VARIABLE) {
        RValue value = VM_Load<RValue>(at);
        RValue_Release(&value);
        VM_Store(at, &value, sizeof value);
    }
}

bool IsNumber(Norm n) {
    return n == Norm::Real || n == Norm::Int || n == Norm::Long;
}

double AsReal(const Operand& op) {
    switch (op.norm) {
        case Norm::Real:
        case Norm::Float:
            return op.d;
        case Norm::Long:
            return static_cast<double>(op.l);
        default:
            return op.i;
    }
}

// A real operand truncated to 64 bits, an integer one sign-extended.
int64_t AsInt64(const Operand& op) {
    if (op.norm == Norm::Real || op.norm == Norm::Float) return Num_RealToInt64(op.d);
    return op.norm == Norm::Long ? op.l : op.i;
}

const char* KindText(uint32_t kind) {
    switch (kind) {
        case VALUE_ARRAY:
            return "illegal array use";
        case VALUE_PTR:
            return "illegal pointer use";
        case VALUE_UNDEFINED:
            return "undefined value";
        default:
            return "Malformed variable";
    }
}

constexpr const char* kStringText = "Execution Engine - Cannot operate on string type";

// ---- Results ----

enum class Repr { Real, Int, Long, BoolSlot, String };

bool KindHolds(uint32_t kind, Repr repr) {
    switch (repr) {
        case Repr::Real:
            return kind == VALUE_REAL || kind == VALUE_BOOL;
        case Repr::Int:
            return kind == VALUE_INT32;
        case Repr::Long:
            return kind == VALUE_INT64;
        case Repr::String:
            return kind == VALUE_STRING;
        default:
            return kind == VALUE_BOOL;
    }
}

uint32_t NaturalKind(Repr repr) {
    switch (repr) {
        case Repr::Real:
            return VALUE_REAL;
        case Repr::Int:
            return VALUE_INT32;
        case Repr::Long:
            return VALUE_INT64;
        case Repr::String:
            return VALUE_STRING;
        default:
            return VALUE_BOOL;
    }
}

struct Result {
    Repr repr = Repr::Real;
    double d = 0;
    int64_t l = 0;              // Int, Long and BoolSlot results
    RValueString* s = nullptr;  // owned
};

// Writes the result in place of both operands (operandBytes from sp): a typed
// slot when both were typed, else a 16-byte value. The value takes the kind
// of the left operand when that is a value, else the right one's; where that
// kind cannot hold the result's representation (an int32 value with a real
// result), the result's own kind is used, so that the payload always means
// what the kind says.
uint8_t* WriteResult(uint8_t* sp, size_t operandBytes, const Operand& left, const Operand& right, const Result& r) {
    uint8_t* end = sp + operandBytes;
    if (!left.isValue && !right.isValue) {
        uint8_t* at = nullptr;
        switch (r.repr) {
            case Repr::Real:
                at = end - 8;
                VM_Store(at, &r.d, 8);
                break;
            case Repr::Long:
                at = end - 8;
                VM_Store(at, &r.l, 8);
                break;
            case Repr::String: {
                at = end - 4;
                uint32_t handle = VM_StringHandleNew(r.s);
                VM_Store(at, &handle, 4);
                break;
            }
            default: {
                at = end - 4;
                auto i = static_cast<int32_t>(r.l);
                VM_Store(at, &i, 4);
                break;
            }
        }
        return at;
    }
    uint32_t kind = left.isValue ? left.kind : right.kind;
    if (!KindHolds(kind, r.repr)) kind = NaturalKind(r.repr);
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = kind;
    switch (r.repr) {
        case Repr::Real:
            value.val = r.d;
            break;
        case Repr::Int:
            value.v32 = static_cast<int32_t>(r.l);
            break;
        case Repr::Long:
            value.v64 = r.l;
            break;
        case Repr::String:
            value.pRefString = r.s;
            break;
        default:
            value.val = r.l != 0 ? 1.0 : 0.0;
            break;
    }
    uint8_t* at = end - 16;
    VM_Store(at, &value, sizeof value);
    return at;
}

// ---- The typed two-operand operators ----

enum class Op { Mul, Div, Rem, Mod, Add, Sub, And, Or, Xor, Shl, Shr };

// How an operator names its failures.
struct OpTexts {
    const char* name;       // "DoAdd"
    const char* rightTag;   // " :1: "
    const char* pairError;  // "DoAdd :: Execution Error"
    // mul names a refused kind without its own name ("illegal array use",
    // "Variable is malformed").
    bool plainKinds;
    // What a string operand is: allowed (add, mul: decided by the pair),
    // always the string error (sub), or refused by side.
    enum { StringsAllowed, StringAlways, StringBySide } strings;
    // For StringBySide: the text of a ".s" slot (null: the pair error), and
    // whether a string value on the left has a ":2:" text of its own.
    const char* typedString;
    bool leftValueTagged;
};

const OpTexts kOpTexts[] = {
    {"DoMul", " :1: ", "DoMul :: Execution Error", true, OpTexts::StringsAllowed, nullptr, false},
    {"DoDiv", " :1: ", "DoDiv :: Execution Error", false, OpTexts::StringBySide,
     "DoDiv :: Execution Engine - Cannot operate on string type", false},
    {"DoRem", " :1: ", "DoRem :: Execution Error", false, OpTexts::StringBySide,
     "DoRem :: Execution Engine - Cannot operate on string type", false},
    {"DoMod", " :1: ", "DoMod :: Execution Error", false, OpTexts::StringBySide,
     "DoMod :: Execution Engine - Cannot operate on string type", false},
    {"DoAdd", " :1: ", "DoAdd :: Execution Error", false, OpTexts::StringsAllowed, nullptr, false},
    {"DoSub", " :1: ", "DoSub:: Execution Error", false, OpTexts::StringAlways, nullptr, false},
    {"DoAnd", " :1: ", "DoAnd :: Execution Error", false, OpTexts::StringBySide,
     "DoAnd :: Execution Engine - Cannot operate on string type", true},
    {"DoOr", " :1: ", "DoOr :: Execution Error", false, OpTexts::StringBySide,
     "DoOr :: Execution Engine - Cannot operate on string type", true},
    {"DoXor", " :1: ", "DoXor :: Execution Error", false, OpTexts::StringBySide, nullptr, true},
    {"DoShl", " :: ", "DoShl :: Execution Error", false, OpTexts::StringBySide,
     "DoShl :: Execution Engine - Cannot operate on string type", true},
    {"DoShr", " :1: ", "DoShr :: Execution Error", false, OpTexts::StringBySide, nullptr, true},
};

// The text for a refused operand, or null when it takes part.
const char* RefusedOperand(const OpTexts& texts, const Operand& op, bool right, char* buffer, size_t size) {
    const char* tag = right ? texts.rightTag : " :2: ";
    if (op.norm == Norm::Other || op.norm == Norm::Undefined) {
        if (texts.plainKinds) {
            const char* text = KindText(op.kind);
            return std::strcmp(text, "Malformed variable") == 0 ? "Variable is malformed" : text;
        }
        std::snprintf(buffer, size, "%s%s%s", texts.name, tag, op.isValue ? KindText(op.kind) : "Malformed variable");
        return buffer;
    }
    if (op.norm != Norm::String) return nullptr;
    if (texts.strings == OpTexts::StringAlways) {
        std::snprintf(buffer, size, "%s :: %s", texts.name, kStringText);
        return buffer;
    }
    if (texts.strings != OpTexts::StringBySide) return nullptr;
    if (op.isValue && (right || texts.leftValueTagged)) {
        std::snprintf(buffer, size, "%s%s%s", texts.name, tag, kStringText);
        return buffer;
    }
    if (op.isValue) return texts.typedString;
    return texts.typedString != nullptr ? texts.typedString : texts.pairError;
}

// The result representation of a number pair by the operator's table; false
// for a pair outside it.
bool PairResult(Op op, const Operand& left, const Operand& right, Repr* repr) {
    Norm a = left.norm;
    Norm b = right.norm;
    if (IsNumber(a) && IsNumber(b)) {
        if (a == Norm::Real || b == Norm::Real) {
            *repr = Repr::Real;
        } else if (a == Norm::Int && b == Norm::Int) {
            *repr = Repr::Int;
        } else {
            *repr = Repr::Long;
        }
        return true;
    }
    bool andOr = op == Op::And || op == Op::Or;
    if (andOr && ((a == Norm::Real && b == Norm::Bool) || (a == Norm::Bool && b == Norm::Real))) {
        *repr = Repr::Real;
        return true;
    }
    if ((andOr || op == Op::Xor) && a == Norm::Bool && b == Norm::Bool) {
        *repr = Repr::BoolSlot;
        return true;
    }
    return false;
}

// Integer quotient and remainder that give the wrapped answer for the one
// pair that overflows (the minimum by -1) instead of trapping.
template <typename T>
T Quotient(T a, T b) {
    if (b == -1) return static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(a));
    return a / b;
}
template <typename T>
T Remainder(T a, T b) {
    return b == -1 ? 0 : a % b;
}

int64_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The shifts: 32 bits for an int shifted by an int or a real, else 64 bits.
bool ShiftResult(Op op, bool unsignedForm, const Operand& left, const Operand& right, Repr repr, Result* r) {
    bool narrow = left.norm == Norm::Int && (right.norm == Norm::Int || right.norm == Norm::Real);
    if (narrow) {
        uint32_t count = static_cast<uint32_t>(AsInt64(right)) & 31u;
        uint32_t v = 0;
        if (op == Op::Shl) {
            v = static_cast<uint32_t>(left.i) << count;
        } else {
            v = static_cast<uint32_t>(left.i >> count);
            if (unsignedForm) v &= 0x7fffffffu;
        }
        if (repr == Repr::Real) {
            r->d = op == Op::Shl ? static_cast<double>(static_cast<int32_t>(v)) : static_cast<double>(v);
        } else {
            r->l = static_cast<int32_t>(v);
        }
        return true;
    }
    int64_t value = AsInt64(left);
    uint32_t count = static_cast<uint32_t>(AsInt64(right)) & 0xffu;
    uint64_t v = 0;
    if (op == Op::Shl) {
        v = count < 64 ? static_cast<uint64_t>(value) << count : 0;
    } else {
        v = static_cast<uint64_t>(count < 64 ? value >> count : (value < 0 ? -1 : 0));
        if (unsignedForm) v &= 0x7fffffffffffffffull;
    }
    if (repr == Repr::Real) {
        r->d = op == Op::Shl ? static_cast<double>(static_cast<int64_t>(v)) : static_cast<double>(v);
    } else if (op == Op::Shr && left.norm == Norm::Long && right.norm == Norm::Int) {
        // This pair keeps only the low word of the shifted value.
        uint32_t low = static_cast<uint32_t>(v);
        if (unsignedForm) low &= 0x7fffffffu;
        r->l = low;
    } else {
        r->l = static_cast<int64_t>(v);
    }
    return true;
}

uint8_t* Binary(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame);
uint8_t* BinaryObject(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame);

uint8_t* Binary(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    if ((w & 0x0f00u) != 0 && op != Op::Rem) return BinaryObject(op, w, sp, frame);
    const OpTexts& texts = kOpTexts[static_cast<int>(op)];
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = SlotSize(typeA);
    size_t leftSize = SlotSize(typeB);
    size_t bytes = rightSize + leftSize;
    if (!VM_StackHas(sp, frame, bytes)) return sp;
    Operand right = ReadOperand(typeA, sp);
    Operand left = ReadOperand(typeB, sp + rightSize);
    // A failing instruction still consumes its operands: the frame ends,
    // and nothing else would release them.
    auto fail = [&](const char* text) {
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
        VM_FrameErrorEnd(frame, "%s", text);
        return sp;
    };
    char buffer[128];
    if (const char* why = RefusedOperand(texts, right, true, buffer, sizeof buffer)) return fail(why);
    if (const char* why = RefusedOperand(texts, left, false, buffer, sizeof buffer)) return fail(why);

    Result r;
    if (left.norm == Norm::String || right.norm == Norm::String) {
        if (op == Op::Add && left.norm == Norm::String && right.norm == Norm::String) {
            r.repr = Repr::String;
            r.s = VM_JoinStrings(left.s, right.s);
        } else if (op == Op::Mul && right.norm == Norm::String && (left.norm == Norm::Real || left.norm == Norm::Int)) {
            r.repr = Repr::String;
            int64_t count = left.norm == Norm::Int ? left.i : Num_RealToInt64(left.d);
            r.s = VM_RepeatString(right.s, count);
        } else {
            return fail(texts.pairError);
        }
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
        return WriteResult(sp, bytes, left, right, r);
    }
    if (!PairResult(op, left, right, &r.repr)) return fail(texts.pairError);

    bool real = r.repr == Repr::Real;
    bool wide = r.repr == Repr::Long;
    switch (op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
            if (real) {
                double a = AsReal(left);
                double b = AsReal(right);
                r.d = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
            } else {
                // Integer arithmetic wraps: computed on unsigned words.
                auto a = static_cast<uint64_t>(AsInt64(left));
                auto b = static_cast<uint64_t>(AsInt64(right));
                uint64_t u = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
                r.l = wide ? static_cast<int64_t>(u) : Wrap32(static_cast<int64_t>(u));
            }
            break;
        case Op::Div:
            if (real) {
                r.d = AsReal(left) / AsReal(right);
            } else {
                int64_t b = AsInt64(right);
                if (b == 0) return fail("DoDiv :: Divide by zero");
                int64_t a = AsInt64(left);
                r.l = wide ? Quotient<int64_t>(a, b)
                           : Quotient<int32_t>(static_cast<int32_t>(a), static_cast<int32_t>(b));
            }
            break;
        case Op::Rem: {
            // The integer quotient; a real operand is truncated first, to 32
            // bits when it divides an int.
            bool narrow = left.norm == Norm::Int && right.norm == Norm::Real;
            int64_t b = narrow ? Num_RealToInt32(right.d) : AsInt64(right);
            if (b == 0) return fail("DoRem :: Divide by zero");
            int64_t a = AsInt64(left);
            int64_t q = narrow || r.repr == Repr::Int
                            ? Quotient<int32_t>(static_cast<int32_t>(a), static_cast<int32_t>(b))
                            : Quotient<int64_t>(a, b);
            if (real) {
                r.d = static_cast<double>(q);
            } else {
                r.l = q;
            }
            break;
        }
        case Op::Mod:
            if (right.norm == Norm::Real ? std::fabs(right.d) < VM_COMPARE_EPSILON : AsInt64(right) == 0)
                return fail("DoMod :: Divide by zero");
            if (real) {
                r.d = std::fmod(AsReal(left), AsReal(right));
            } else if (wide) {
                r.l = Remainder<int64_t>(AsInt64(left), AsInt64(right));
            } else {
                r.l = Remainder<int32_t>(left.i, right.i);
            }
            break;
        case Op::And:
        case Op::Or:
        case Op::Xor: {
            int64_t a = AsInt64(left);
            int64_t b = AsInt64(right);
            int64_t v = op == Op::And ? (a & b) : op == Op::Or ? (a | b) : (a ^ b);
            if (real) {
                r.d = static_cast<double>(v);
            } else {
                r.l = wide ? v : Wrap32(v);
            }
            break;
        }
        case Op::Shl:
        case Op::Shr:
            if (r.repr == Repr::BoolSlot) return fail(texts.pairError);
            ShiftResult(op, (w & 0x8000u) != 0, left, right, r.repr, &r);
            break;
    }
    ConsumeSlot(typeA, sp);
    ConsumeSlot(typeB, sp + rightSize);
    return WriteResult(sp, bytes, left, right, r);
}

// ---- The object runtime's forms ----

const VMObjectRuntimeHooks& Hooks() {
    return VM_GetObjectRuntimeHooks();
}

bool IsUnset(const RValue& v) {
    return v.Kind() == VALUE_UNSET;
}

int ToNumber(RValue* out, RValue* value) {
    RValue_InitReal(out, std::numeric_limits<double>::quiet_NaN());
    if (Hooks().toNumber != nullptr) return Hooks().toNumber(out, value);
    return JS_ToNumber(out, value);
}

// The number a conversion left (a real, a bool or an integer value).
double NumberOf(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return v.val;
        case VALUE_INT32:
            return v.v32;
        case VALUE_INT64:
            return static_cast<double>(v.v64);
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

// ToInt32 or ToUint32 into a 32-bit word; the status of the conversion.
int ToInt32Bits(RValue* value, bool unsignedForm, uint32_t* bits) {
    auto hook = unsignedForm ? Hooks().toUint32 : Hooks().toInt32;
    if (hook == nullptr) return JS_STATUS_NOT_CONVERTIBLE;
    RValue out;
    RValue_InitReal(&out, 0);
    int status = hook(&out, value);
    *bits = static_cast<uint32_t>(static_cast<uint64_t>(Num_RealToInt64(NumberOf(out))));
    RValue_Release(&out);
    return status;
}

bool ToBoolean(const RValue* value, VMCallFrame* frame) {
    if (Hooks().toBoolean != nullptr) return Hooks().toBoolean(value);
    VM_FrameErrorEnd(frame, "the object runtime is not running");
    return false;
}

uint8_t* PushRealValue(uint8_t* at, double d, VMCallFrame* frame) {
    RValue value;
    RValue_InitReal(&value, d);
    at -= 16;
    VM_Store(at, &value, sizeof value);
    return VM_GrowStack(at, frame);
}

uint8_t* PushBoolSlot(uint8_t* at, bool b) {
    int32_t v = b ? 1 : 0;
    at -= 4;
    VM_Store(at, &v, 4);
    return at;
}

// The texts of one object-runtime operator: unset left/right, not convertible left/right.
struct ObjectTexts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* convertLeft;
    const char* convertRight;
};

// ES5 remainder: fmod except where NaN and the infinities decide.
double EcmaRemainder(double a, double b) {
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) return std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(b) || a == 0) return a;
    return std::fmod(a, b);
}

uint8_t* BinaryObject(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = SlotSize(typeA);
    size_t leftSize = SlotSize(typeB);
    if (!VM_StackHas(sp, frame, rightSize + leftSize)) return sp;
    uint8_t* end = sp + rightSize + leftSize;
    RValue right;
    RValue left;
    RValue_InitUndefined(&right);
    RValue_InitUndefined(&left);
    VM_ReadStackValue(typeA, sp, &right);
    VM_ReadStackValue(typeB, sp + rightSize, &left);
    uint32_t variant = (w >> 8) & 15u;
    bool unsignedForm = (w & 0x8000u) != 0;

    ObjectTexts texts{};
    switch (op) {
        case Op::Add:
            texts = variant == 2
                        ? ObjectTexts{"could not find variable before '+'", "could not find variable after '+'",
                                      "Could not convert left-hand-side of add operator to a number # 2",
                                      "Could not convert right-hand-side of add operator to a number # 2"}
                        : ObjectTexts{"could not find variable before '+' operator",
                                      "could not find variable after '+' operator",
                                      "Could not convert left-hand-side of add operator to a number",
                                      "Could not convert right-hand-side of add operator to a number"};
            break;
        case Op::Sub:
            texts = {"could not find variable before '-'", "could not find variable after '-'",
                     "Could not convert left-hand-side of subtraction operator to a number",
                     "Could not convert right-hand-side of subtraction operator to a number"};
            break;
        case Op::Mul:
            texts = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                     "Could not convert left-hand-side of '*' operator to a number",
                     "Could not convert right-hand-side of '*' operator to a number"};
            break;
        case Op::Div:
            texts = {"could not find lhs variable on div", "could not find lhs variable on div",
                     "Could not convert left-hand-side of '*' operator to a number",
                     "Could not convert right-hand-side of '*' operator to a number"};
            break;
        case Op::Mod:
            texts = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                     "Could not convert left-hand-side of '%' operator to a number",
                     "Could not convert right-hand-side of '%' operator to a number"};
            break;
        case Op::And:
            texts = {"could not find variable before '&'", "could not find variable after '&'",
                     "DoAdd - could not convert lhs expr to a number",
                     "DoAdd - could not convert rhs expr to a number"};
            break;
        case Op::Or:
            texts = {"could not find variable before '|'", "could not find variable after '|'",
                     "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
            break;
        case Op::Xor:
            texts = {"could not find variable before '^'", "could not find variable after '^'",
                     "DoXor - could not convert lhs expr to a number",
                     "DoXor - could not convert rhs expr to a number"};
            break;
        case Op::Shl:
            texts = {"could not find variable before '<<'", "could not find variable after '<<'",
                     "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
            break;
        case Op::Shr:
            texts = unsignedForm
                        ? ObjectTexts{"could not find variable before '>>'", "could not find variable after '>>'",
                                      "DoOr - could not convert lhs expr to a number #1",
                                      "DoOr - could not convert rhs expr to a number #1"}
                        : ObjectTexts{"could not find variable before '>>'", "could not find variable after '>>'",
                                      "DoOr - could not convert lhs expr to a number #2",
                                      "DoOr - could not convert rhs expr to a number #2"};
            break;
        default:
            break;
    }

    // Temporaries made on the way; released on every path.
    RValue temps[4];
    for (RValue& t : temps)
        RValue_InitUndefined(&t);
    auto finish = [&]() {
        for (RValue& t : temps)
            RValue_Release(&t);
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
    };
    // A throw leaves no result: the operands are consumed and the exception unwinds.
    auto raise = [&](bool reference, const char* text) {
        finish();
        VM_ThrowOrFail(frame, reference, text);
        return end;
    };
    auto failed = [&](int status, const char* text) {
        if (status == JS_STATUS_EXCEPTION) {
            finish();
            return end;
        }
        return raise(false, text);
    };

    if (IsUnset(left)) return raise(true, texts.unsetLeft);
    if (IsUnset(right)) return raise(true, texts.unsetRight);

    double result = 0;
    if (op == Op::Add && variant != 2) {
        RValue& pl = temps[0];
        RValue& pr = temps[1];
        int status = Hooks().toPrimitive != nullptr ? Hooks().toPrimitive(&pl, &left, 0) : JS_STATUS_NOT_CONVERTIBLE;
        if (status != JS_STATUS_DONE)
            return failed(status, "Could not convert left-hand-side of add operator to a primitive");
        status = Hooks().toPrimitive(&pr, &right, 0);
        if (status != JS_STATUS_DONE)
            return failed(status, "Could not convert right-hand-side of add operator to a primitive");
        if (pl.Kind() == VALUE_STRING || pr.Kind() == VALUE_STRING) {
            RValue& sl = temps[2];
            RValue& sr = temps[3];
            if (Hooks().toString == nullptr || !Hooks().toString(&pl, &sl) || !Hooks().toString(&pr, &sr))
                return failed(g_VMState.exceptionInFlight != 0 ? JS_STATUS_EXCEPTION : JS_STATUS_NOT_CONVERTIBLE,
                              texts.convertLeft);
            RValue joined;
            joined.v64 = 0;
            joined.flags = 0;
            joined.kind = VALUE_STRING;
            joined.pRefString = VM_JoinStrings(sl.Kind() == VALUE_STRING ? sl.pRefString : nullptr,
                                               sr.Kind() == VALUE_STRING ? sr.pRefString : nullptr);
            finish();
            uint8_t* at = end - 16;
            VM_Store(at, &joined, sizeof joined);
            return VM_GrowStack(at, frame);
        }
        RValue& nl = temps[2];
        RValue& nr = temps[3];
        status = ToNumber(&nl, &pl);
        if (status != JS_STATUS_DONE) return failed(status, texts.convertLeft);
        status = ToNumber(&nr, &pr);
        if (status != JS_STATUS_DONE) return failed(status, texts.convertRight);
        result = NumberOf(nl) + NumberOf(nr);
    } else if (op == Op::And || op == Op::Or || op == Op::Xor || op == Op::Shl || op == Op::Shr) {
        uint32_t a = 0;
        uint32_t b = 0;
        bool logical = op == Op::Shr && unsignedForm;
        int status = ToInt32Bits(&left, logical, &a);
        if (status != JS_STATUS_DONE) return failed(status, texts.convertLeft);
        status = ToInt32Bits(&right, logical || op == Op::Shr, &b);
        if (status != JS_STATUS_DONE) return failed(status, texts.convertRight);
        switch (op) {
            case Op::And:
                result = static_cast<int32_t>(a & b);
                break;
            case Op::Or:
                result = static_cast<int32_t>(a | b);
                break;
            case Op::Xor:
                result = static_cast<int32_t>(a ^ b);
                break;
            case Op::Shl:
                result = static_cast<int32_t>(a << (b & 31u));
                break;
            default:
                result = logical ? static_cast<double>(a >> (b & 31u))
                                 : static_cast<double>(static_cast<int32_t>(a) >> (b & 31u));
                break;
        }
    } else {
        RValue& nl = temps[0];
        RValue& nr = temps[1];
        int status = ToNumber(&nl, &left);
        if (status != JS_STATUS_DONE) return failed(status, texts.convertLeft);
        status = ToNumber(&nr, &right);
        if (status != JS_STATUS_DONE) return failed(status, texts.convertRight);
        double a = NumberOf(nl);
        double b = NumberOf(nr);
        switch (op) {
            case Op::Add:
            case Op::Sub:
                result = op == Op::Add ? a + b : a - b;
                break;
            case Op::Mul:
                result = a * b;
                break;
            case Op::Div:
                result = a / b;
                break;
            default:
                result = EcmaRemainder(a, b);
                break;
        }
    }
    finish();
    return PushRealValue(end, result, frame);
}

// ---- Comparisons ----

template <typename T>
bool TestDifference(uint32_t kind, T difference) {
    const double e = VM_COMPARE_EPSILON;
    auto x = static_cast<double>(difference);
    switch (kind) {
        case VMCMP_LT:
            return x < -e;
        case VMCMP_LE:
            return x <= e;
        case VMCMP_EQ:
            return -e <= x && x <= e;
        case VMCMP_NE:
            return x < -e || x > e;
        case VMCMP_GE:
            return x >= -e;
        default:
            return x > e;
    }
}

int CompareTexts(const RValueString* a, const RValueString* b) {
    const char* ta = a != nullptr && a->m_pString != nullptr ? a->m_pString : nullptr;
    const char* tb = b != nullptr && b->m_pString != nullptr ? b->m_pString : nullptr;
    // A null text equals the empty text but differs from any other.
    if ((ta == nullptr) != (tb == nullptr)) {
        const char* text = ta != nullptr ? ta : tb;
        return *text == '\0' ? 0 : 1;
    }
    if (ta == nullptr) return 0;
    int r = std::strcmp(ta, tb);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// A comparison operand: as an arithmetic operand, except that arrays,
// pointers, objects and int32 values compare the low word of their payload.
bool ReadCompared(uint32_t type, const uint8_t* at, Operand* op) {
    *op = ReadOperand(type, at);
    if (type == VMTYPE_VARIABLE) {
        switch (op->kind) {
            case VALUE_ARRAY:
            case VALUE_PTR:
            case VALUE_OBJECT:
                op->norm = Norm::Int;
                op->i = VM_Load<int32_t>(at);
                op->l = op->i;
                return true;
            default:
                break;
        }
    }
    return op->norm != Norm::Other;
}

bool IsNumeric(Norm n) {
    return n == Norm::Real || n == Norm::Float || n == Norm::Int || n == Norm::Long || n == Norm::Bool;
}

bool TypedComparison(uint32_t kind, const Operand& left, const Operand& right) {
    Norm lt = left.norm;
    Norm rt = right.norm;
    if (IsNumeric(lt) && IsNumeric(rt)) {
        bool lr = lt == Norm::Real || lt == Norm::Float;
        bool rr = rt == Norm::Real || rt == Norm::Float;
        if (lr || rr) {
            double d = AsReal(left) - AsReal(right);
            // A real against a boolean compares whole numbers.
            if ((lr && rt == Norm::Bool) || (rr && lt == Norm::Bool)) d = std::trunc(d);
            return TestDifference(kind, d);
        }
        if (lt == Norm::Long || rt == Norm::Long) {
            auto d = static_cast<int64_t>(static_cast<uint64_t>(AsInt64(left)) - static_cast<uint64_t>(AsInt64(right)));
            return TestDifference(kind, d);
        }
        auto d = static_cast<int32_t>(static_cast<uint32_t>(left.i) - static_cast<uint32_t>(right.i));
        return TestDifference(kind, d);
    }
    if (lt == Norm::Bool && rt == Norm::String)
        return TestDifference(kind, static_cast<int64_t>(left.i) - (right.s != nullptr ? 1 : 0));
    if (lt == Norm::String && rt == Norm::Bool)
        return TestDifference(kind, (left.s != nullptr ? 1 : 0) - static_cast<int64_t>(right.i));
    if (lt == Norm::String && rt == Norm::String) return TestDifference(kind, CompareTexts(left.s, right.s));
    if (lt == Norm::Undefined && rt == Norm::Undefined) return TestDifference(kind, 0);
    return kind == VMCMP_NE;
}

uint8_t* CompareObject(uint32_t kind, uint32_t typeA, uint32_t typeB, uint8_t* sp, VMCallFrame* frame) {
    size_t rightSize = SlotSize(typeA);
    size_t leftSize = SlotSize(typeB);
    if (!VM_StackHas(sp, frame, rightSize + leftSize)) return sp;
    uint8_t* end = sp + rightSize + leftSize;
    RValue right;
    RValue left;
    RValue_InitUndefined(&right);
    RValue_InitUndefined(&left);
    VM_ReadStackValue(typeA, sp, &right);
    VM_ReadStackValue(typeB, sp + rightSize, &left);
    RValue out;
    RValue_InitUndefined(&out);
    auto finish = [&]() {
        RValue_Release(&out);
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
    };
    auto raise = [&](bool reference, const char* text) {
        finish();
        VM_ThrowOrFail(frame, reference, text);
        return end;
    };
    const VMObjectRuntimeHooks& hooks = Hooks();
    bool result = false;
    if (kind >= 7 && kind <= 10) {
        if (IsUnset(left) || IsUnset(right)) return raise(true, "could not find lhs variable on assignment");
        bool leftFirst = kind == 7 || kind == 10;
        int status = hooks.relationalCompare == nullptr ? JS_STATUS_NOT_CONVERTIBLE
                     : leftFirst                        ? hooks.relationalCompare(&out, &left, &right, true)
                                                        : hooks.relationalCompare(&out, &right, &left, false);
        if (status == JS_STATUS_EXCEPTION) {
            finish();
            return end;
        }
        bool defined = status == JS_STATUS_DONE && out.Kind() != VALUE_UNDEFINED;
        bool truth = defined && NumberOf(out) != 0;
        result = defined && (kind == 7 || kind == 8 ? truth : !truth);
    } else if (kind == 11) {
        if (IsUnset(left)) return raise(true, "could not find variable before 'in'");
        if (IsUnset(right)) return raise(true, "could not find variable after 'in'");
        if (right.Kind() != VALUE_OBJECT || right.pObj == nullptr)
            return raise(false, "right-hand side of in operator must be an object");
        if (hooks.toString == nullptr || !hooks.toString(&left, &out) || out.Kind() != VALUE_STRING) {
            if (g_VMState.exceptionInFlight != 0) {
                finish();
                return end;
            }
            return raise(false, "could not convert left-hand side of in operator to a string");
        }
        RValue found;
        found.v64 = 0;
        found.flags = 0;
        found.kind = VALUE_UNSET;
        const char* name =
            out.pRefString != nullptr && out.pRefString->m_pString != nullptr ? out.pRefString->m_pString : "";
        if (hooks.getProperty != nullptr) hooks.getProperty(right.pObj, &found, name);
        result = found.Kind() != VALUE_UNSET;
    } else if (kind == 12 || kind == 13) {
        if (IsUnset(left)) return raise(true, "could not find variable before comparison");
        if (IsUnset(right)) return raise(true, "could not find variable after comparison");
        int status =
            hooks.abstractEquals != nullptr ? hooks.abstractEquals(&out, &left, &right) : JS_STATUS_NOT_CONVERTIBLE;
        if (status == JS_STATUS_EXCEPTION) {
            finish();
            return end;
        }
        bool equal = status == JS_STATUS_DONE && out.Kind() != VALUE_UNDEFINED && NumberOf(out) != 0;
        result = kind == 12 ? equal : !equal;
    } else {
        if (IsUnset(left)) return raise(true, "could not find variable before '==='/'!=='");
        if (IsUnset(right)) return raise(true, "could not find variable after '==='/'!=='");
        bool equal = hooks.strictEquals != nullptr && hooks.strictEquals(&left, &right);
        result = kind == 14 ? equal : !equal;
    }
    finish();
    return PushBoolSlot(end, result);
}

uint8_t* Compare(uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    uint32_t kind = VM_WordCompareKind(w);
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    if (kind >= 7) return CompareObject(kind, typeA, typeB, sp, frame);
    size_t rightSize = SlotSize(typeA);
    size_t leftSize = SlotSize(typeB);
    if (!VM_StackHas(sp, frame, rightSize + leftSize)) return sp;
    Operand right;
    Operand left;
    bool rightRead = ReadCompared(typeA, sp, &right);
    bool leftRead = rightRead && ReadCompared(typeB, sp + rightSize, &left);
    if (!leftRead || kind < VMCMP_LT) {
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
        VM_FrameErrorEnd(frame, !rightRead  ? "DoSet :1: Malformed variable"
                                : !leftRead ? "DoSet :2: Malformed variable"
                                            : "DoSet :: Execution Error");
        return sp;
    }
    bool result = TypedComparison(kind, left, right);
    ConsumeSlot(typeA, sp);
    ConsumeSlot(typeB, sp + rightSize);
    return PushBoolSlot(sp + rightSize + leftSize, result);
}

// ---- Conversion ----

RValueString* NewText(const char* text) {
    return RValueString_New(text);
}

// Writes a 4-byte slot over the source slot (ending at end).
uint8_t* Put4(uint8_t* end, const void* bytes) {
    uint8_t* at = end - 4;
    VM_Store(at, bytes, 4);
    return at;
}
uint8_t* Put8(uint8_t* end, const void* bytes) {
    uint8_t* at = end - 8;
    VM_Store(at, bytes, 8);
    return at;
}

uint8_t* ConvertObject(uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    uint32_t from = VM_WordTypeA(w);
    size_t size = SlotSize(from);
    if (!VM_StackHas(sp, frame, size)) return sp;
    uint8_t* end = sp + size;
    RValue value;
    RValue_InitUndefined(&value);
    VM_ReadStackValue(from, sp, &value);
    if (IsUnset(value)) {
        ConsumeSlot(from, sp);
        VM_ThrowOrFail(frame, true, "could not find lhs variable on conv");
        return end;
    }
    if ((w & 0x0100u) != 0) {
        bool b = ToBoolean(&value, frame);
        ConsumeSlot(from, sp);
        return PushBoolSlot(end, b);
    }
    RValue number;
    int status = ToNumber(&number, &value);
    ConsumeSlot(from, sp);
    if (status != JS_STATUS_DONE) {
        RValue_Release(&number);
        if (status != JS_STATUS_EXCEPTION) VM_ThrowOrFail(frame, false, "DoConv - could not convert expr to a number");
        return end;
    }
    double d = NumberOf(number);
    RValue_Release(&number);
    return PushRealValue(end, d, frame);
}

uint8_t* Convert(uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    if ((w & 0x0300u) != 0) return ConvertObject(w, sp, frame);
    uint32_t from = VM_WordTypeA(w);
    uint32_t to = VM_WordTypeB(w);
    size_t size = SlotSize(from);
    if (size == 0) {
        VM_FrameErrorEnd(frame, "DoConv :: Execution Error");
        return sp;
    }
    if (!VM_StackHas(sp, frame, size)) return sp;
    uint8_t* end = sp + size;
    Operand op = ReadOperand(from, sp);
    if (from == VMTYPE_VARIABLE) {
        RValue value = VM_Load<RValue>(sp);
        uint32_t kind = value.Kind();
        if (kind == VALUE_UNSET) {
            VM_ThrowOrFail(frame, true, "DoConv :1: Could not find variable");
            return sp;
        }
        if (kind == VALUE_ARRAY || kind == VALUE_PTR) {
            ConsumeSlot(from, sp);
            VM_FrameErrorEnd(frame, "DoConv :1: %s", KindText(kind));
            return sp;
        }
        // A value converted to a value stays itself.
        if (to == VMTYPE_VARIABLE) return sp;
        if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) {
            op.norm = Norm::Bool;
            op.i = value.v32;
        } else if (op.norm == Norm::Other) {
            VM_FrameErrorEnd(frame, "DoConv :1: Malformed variable");
            // What is left on the stack goes on through the number getter.
            op.norm = Norm::Real;
            op.d = RValue_ToReal(&value);
        }
        if (kind == VALUE_STRING && to == VMTYPE_STRING) {
            // The string's reference moves into the new slot.
            uint32_t handle = VM_StringHandleNew(value.pRefString);
            return Put4(end, &handle);
        }
    }
    const char* text = op.norm == Norm::String && op.s != nullptr && op.s->m_pString != nullptr ? op.s->m_pString : "";
    switch (to) {
        case VMTYPE_DOUBLE: {
            double d = 0;
            switch (op.norm) {
                case Norm::Real:
                    d = op.d;
                    break;
                case Norm::Float:
                    d = std::trunc(op.d);
                    break;
                case Norm::Int:
                    d = op.i;
                    break;
                case Norm::Long:
                    d = static_cast<double>(op.l);
                    break;
                case Norm::Bool:
                    d = op.i != 0 ? 1.0 : 0.0;
                    break;
                default:
                    d = Num_TextToReal(text);
                    break;
            }
            ConsumeSlot(from, sp);
            return VM_GrowStack(Put8(end, &d), frame);
        }
        case VMTYPE_FLOAT: {
            float f = 0;
            switch (op.norm) {
                case Norm::Real:
                case Norm::Float:
                    f = VM_RealToFloat(op.d);
                    break;
                case Norm::Int:
                    f = static_cast<float>(op.i);
                    break;
                case Norm::Long:
                    f = static_cast<float>(op.l);
                    break;
                case Norm::Bool:
                    f = op.i != 0 ? 1.0f : 0.0f;
                    break;
                default:
                    f = VM_RealToFloat(Num_TextToReal(text));
                    break;
            }
            ConsumeSlot(from, sp);
            return Put4(end, &f);
        }
        case VMTYPE_INT:
        case VMTYPE_LONG: {
            int64_t l = 0;
            switch (op.norm) {
                case Norm::Real:
                case Norm::Float:
                    l = to == VMTYPE_INT ? Num_RealToInt32(op.d) : Num_RealToInt64(op.d);
                    break;
                case Norm::Int:
                    l = op.i;
                    break;
                case Norm::Long:
                    l = op.l;
                    break;
                case Norm::Bool:
                    l = op.i != 0 ? 1 : 0;
                    break;
                default:
                    l = VM_TextToInt32(text);
                    break;
            }
            ConsumeSlot(from, sp);
            if (to == VMTYPE_LONG) return VM_GrowStack(Put8(end, &l), frame);
            auto i = static_cast<int32_t>(Wrap32(l));
            return Put4(end, &i);
        }
        case VMTYPE_BOOL: {
            bool b = false;
            switch (op.norm) {
                case Norm::Real:
                case Norm::Float:
                    b = op.d > 0.5;
                    break;
                case Norm::Int:
                    b = op.i > 0;
                    break;
                case Norm::Long:
                    b = op.l > 0;
                    break;
                case Norm::Bool:
                    b = op.i != 0;
                    break;
                default:
                    b = std::strcmp(text, "true") == 0;
                    break;
            }
            ConsumeSlot(from, sp);
            int32_t v = b ? 1 : 0;
            return Put4(end, &v);
        }
        case VMTYPE_VARIABLE: {
            RValue value;
            switch (op.norm) {
                case Norm::Bool:
                    RValue_InitBool(&value, op.i != 0);
                    break;
                case Norm::String:
                    value.v64 = 0;
                    value.flags = 0;
                    value.kind = VALUE_STRING;
                    value.pRefString = VM_StringHandleTake(VM_Load<uint32_t>(sp));
                    break;
                default:
                    RValue_InitReal(&value, AsReal(op));
                    break;
            }
            uint8_t* at = end - 16;
            VM_Store(at, &value, sizeof value);
            return VM_GrowStack(at, frame);
        }
        case VMTYPE_STRING: {
            if (op.norm == Norm::String) return sp;
            char buffer[64];
            switch (op.norm) {
                case Norm::Real:
                case Norm::Float:
                    VM_FormatReal(op.d, buffer, sizeof buffer);
                    break;
                case Norm::Int:
                    std::snprintf(buffer, sizeof buffer, "%d", op.i);
                    break;
                case Norm::Long:
                    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(op.l));
                    break;
                default:
                    std::snprintf(buffer, sizeof buffer, "%s", op.i != 0 ? "true" : "false");
                    break;
            }
            ConsumeSlot(from, sp);
            uint32_t handle = VM_StringHandleNew(NewText(buffer));
            return Put4(end, &handle);
        }
        default:
            ConsumeSlot(from, sp);
            VM_FrameErrorEnd(frame, "DoConv :: Execution Error");
            return sp;
    }
}

// ---- Negation and complement ----

uint8_t* UnaryObject(bool negate, uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    uint32_t type = VM_WordTypeA(w);
    size_t size = SlotSize(type);
    if (!VM_StackHas(sp, frame, size)) return sp;
    uint8_t* end = sp + size;
    uint32_t variant = (w >> 8) & 15u;
    RValue value;
    RValue_InitUndefined(&value);
    VM_ReadStackValue(type, sp, &value);
    auto raise = [&](bool reference, const char* text) {
        ConsumeSlot(type, sp);
        VM_ThrowOrFail(frame, reference, text);
        return end;
    };
    if (negate) {
        if (IsUnset(value))
            return raise(true, variant == 2 ? "could not find lhs variable in unary - #2"
                                            : "could not find lhs variable in unary-");
        RValue number;
        int status = ToNumber(&number, &value);
        double d = NumberOf(number);
        RValue_Release(&number);
        if (status == JS_STATUS_EXCEPTION) {
            ConsumeSlot(type, sp);
            return end;
        }
        if (status != JS_STATUS_DONE) return raise(false, "Unary - could not convert expr to a number");
        ConsumeSlot(type, sp);
        return PushRealValue(end, variant == 2 ? d : -d, frame);
    }
    if (variant != 2) {
        if (IsUnset(value)) return raise(true, "could not find lhs variable in logical not");
        bool b = ToBoolean(&value, frame);
        ConsumeSlot(type, sp);
        return PushBoolSlot(end, !b);
    }
    if (IsUnset(value)) return raise(true, "could not find lhs variable in binary not");
    uint32_t bits = 0;
    int status = ToInt32Bits(&value, false, &bits);
    if (status == JS_STATUS_EXCEPTION) {
        ConsumeSlot(type, sp);
        return end;
    }
    if (status != JS_STATUS_DONE) return raise(false, "Unary ~ could not convert expr to a number");
    ConsumeSlot(type, sp);
    return PushRealValue(end, static_cast<int32_t>(~bits), frame);
}

double FlipSign(double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    bits ^= 1ull << 63;
    std::memcpy(&d, &bits, 8);
    return d;
}

uint8_t* Negate(uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    if ((w & 0x0f00u) != 0) return UnaryObject(true, w, sp, frame);
    uint32_t type = VM_WordTypeA(w);
    size_t size = SlotSize(type);
    if (size == 0) return sp;
    if (!VM_StackHas(sp, frame, size)) return sp;
    switch (type) {
        case VMTYPE_DOUBLE: {
            double d = FlipSign(VM_Load<double>(sp));
            VM_Store(sp, &d, 8);
            return sp;
        }
        case VMTYPE_FLOAT: {
            uint32_t bits = VM_Load<uint32_t>(sp) ^ 0x80000000u;
            VM_Store(sp, &bits, 4);
            return sp;
        }
        case VMTYPE_INT:
        case VMTYPE_BOOL: {
            uint32_t v = 0 - VM_Load<uint32_t>(sp);
            VM_Store(sp, &v, 4);
            return sp;
        }
        case VMTYPE_LONG: {
            uint64_t v = 0 - VM_Load<uint64_t>(sp);
            VM_Store(sp, &v, 8);
            return sp;
        }
        case VMTYPE_STRING:
            ConsumeSlot(type, sp);
            VM_FrameErrorEnd(frame, "DoNeg :: %s", kStringText);
            return sp;
        default:
            break;
    }
    RValue value = VM_Load<RValue>(sp);
    switch (value.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            value.val = FlipSign(value.val);
            break;
        case VALUE_INT32:
            value.v32 = static_cast<int32_t>(0 - static_cast<uint32_t>(value.v32));
            break;
        case VALUE_INT64:
            value.v64 = static_cast<int64_t>(0 - static_cast<uint64_t>(value.v64));
            break;
        default: {
            char text[96];
            if (value.Kind() == VALUE_STRING) {
                std::snprintf(text, sizeof text, "DoNeg :1: %s", kStringText);
            } else {
                std::snprintf(text, sizeof text, "DoNeg :1: %s", KindText(value.Kind()));
            }
            ConsumeSlot(type, sp);
            VM_FrameErrorEnd(frame, "%s", text);
            return sp;
        }
    }
    VM_Store(sp, &value, sizeof value);
    return sp;
}

double ComplementReal(double d) {
    return static_cast<double>(~Num_RealToInt64(d));
}

uint8_t* Complement(uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    if ((w & 0x0f00u) != 0) return UnaryObject(false, w, sp, frame);
    uint32_t type = VM_WordTypeA(w);
    size_t size = SlotSize(type);
    if (size == 0) return sp;
    if (!VM_StackHas(sp, frame, size)) return sp;
    switch (type) {
        case VMTYPE_DOUBLE: {
            double d = ComplementReal(VM_Load<double>(sp));
            VM_Store(sp, &d, 8);
            return sp;
        }
        case VMTYPE_FLOAT: {
            auto f = static_cast<float>(~Num_RealToInt32(VM_Load<float>(sp)));
            VM_Store(sp, &f, 4);
            return sp;
        }
        case VMTYPE_INT: {
            uint32_t v = ~VM_Load<uint32_t>(sp);
            VM_Store(sp, &v, 4);
            return sp;
        }
        case VMTYPE_LONG: {
            uint64_t v = ~VM_Load<uint64_t>(sp);
            VM_Store(sp, &v, 8);
            return sp;
        }
        case VMTYPE_BOOL: {
            int32_t v = VM_Load<int32_t>(sp) == 0 ? 1 : 0;
            VM_Store(sp, &v, 4);
            return sp;
        }
        case VMTYPE_STRING:
            ConsumeSlot(type, sp);
            VM_FrameErrorEnd(frame, "DoNot :: %s", kStringText);
            return sp;
        default:
            break;
    }
    RValue value = VM_Load<RValue>(sp);
    switch (value.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            value.val = ComplementReal(value.val);
            break;
        case VALUE_INT32:
            value.v32 = ~value.v32;
            break;
        case VALUE_INT64:
            value.v64 = ~value.v64;
            break;
        default: {
            uint32_t kind = value.Kind();
            const char* why = kind == VALUE_STRING  ? kStringText
                              : kind == VALUE_ARRAY ? "illegal array use"
                                                    : "Malformed variable";
            ConsumeSlot(type, sp);
            VM_FrameErrorEnd(frame, "DoNot :: %s", why);
            return sp;
        }
    }
    VM_Store(sp, &value, sizeof value);
    return sp;
}

// The longest text a string operator makes, in bytes.
constexpr int64_t kMaxOperatorText = 0x7fff0000;

}  // namespace

// ---- Shared routines ----

size_t VM_ReadStackValue(uint32_t type, const uint8_t* at, RValue* out) {
    switch (type) {
        case VMTYPE_DOUBLE:
            RValue_InitReal(out, VM_Load<double>(at));
            return 8;
        case VMTYPE_FLOAT:
            RValue_InitReal(out, VM_Load<float>(at));
            return 4;
        case VMTYPE_INT:
            RValue_InitReal(out, VM_Load<int32_t>(at));
            return 4;
        case VMTYPE_LONG:
            RValue_InitReal(out, static_cast<double>(VM_Load<int64_t>(at)));
            return 8;
        case VMTYPE_BOOL:
            RValue_InitBool(out, false);
            out->val = VM_Load<int32_t>(at);
            return 4;
        case VMTYPE_VARIABLE:
            *out = VM_Load<RValue>(at);
            return 16;
        case VMTYPE_STRING:
            out->v64 = 0;
            out->flags = 0;
            out->kind = VALUE_STRING;
            out->pRefString = VM_StringHandleGet(VM_Load<uint32_t>(at));
            return 4;
        case VMTYPE_DECLARE:
            RValue_InitUndefined(out);
            return 0;
        default:
            return 0;
    }
}

RValueString* VM_JoinStrings(const RValueString* a, const RValueString* b) {
    int64_t la = a != nullptr && a->m_pString != nullptr ? a->m_size : 0;
    int64_t lb = b != nullptr && b->m_pString != nullptr ? b->m_size : 0;
    if (la + lb > kMaxOperatorText) return nullptr;
    RValueString* record = RValueString_NewSized(static_cast<int32_t>(la + lb));
    if (record == nullptr) return nullptr;
    if (la > 0) std::memcpy(record->m_pString, a->m_pString, static_cast<size_t>(la));
    if (lb > 0) std::memcpy(record->m_pString + la, b->m_pString, static_cast<size_t>(lb));
    record->m_pString[la + lb] = '\0';
    return record;
}

RValueString* VM_RepeatString(const RValueString* text, int64_t count) {
    int64_t length = text != nullptr && text->m_pString != nullptr ? text->m_size : 0;
    if (count <= 0 || length == 0 || count > kMaxOperatorText / length) return RValueString_New("");
    RValueString* record = RValueString_NewSized(static_cast<int32_t>(length * count));
    if (record == nullptr) return nullptr;
    for (int64_t k = 0; k < count; ++k)
        std::memcpy(record->m_pString + k * length, text->m_pString, static_cast<size_t>(length));
    record->m_pString[length * count] = '\0';
    return record;
}

float VM_RealToFloat(double d) {
    if (std::isnan(d) || std::fabs(d) <= FLT_MAX) return static_cast<float>(d);
    // Beyond the largest float: values that round to it keep it, the rest overflow.
    constexpr double kOverflow = 0x1.ffffffp127;
    float limit = std::fabs(d) < kOverflow ? FLT_MAX : std::numeric_limits<float>::infinity();
    return d < 0 ? -limit : limit;
}

int32_t VM_TextToInt32(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > 2147483648LL) magnitude = 2147483648LL;
    }
    if (negative) return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(magnitude > 2147483647LL ? 2147483647LL : magnitude);
}

void VM_FormatReal(double d, char* out, size_t size) {
    if (size == 0) return;
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 6);
    *result.ptr = '\0';
    // The exponent has at least three digits, as the game's platform writes it.
    char* e = std::strchr(text, 'e');
    if (e != nullptr && (e[1] == '+' || e[1] == '-')) {
        size_t digits = std::strlen(e + 2);
        if (digits < 3) {
            size_t pad = 3 - digits;
            std::memmove(e + 2 + pad, e + 2, digits + 1);
            std::memset(e + 2, '0', pad);
        }
    }
    std::snprintf(out, size, "%s", text);
}

// ---- Handlers ----

uint8_t* DoConv(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Convert(w, sp, frame);
}
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Mul, w, sp, frame);
}
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Div, w, sp, frame);
}
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Rem, w, sp, frame);
}
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Mod, w, sp, frame);
}
uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Add, w, sp, frame);
}
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Sub, w, sp, frame);
}
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::And, w, sp, frame);
}
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Or, w, sp, frame);
}
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Xor, w, sp, frame);
}
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Shl, w, sp, frame);
}
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Binary(Op::Shr, w, sp, frame);
}
uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Negate(w, sp, frame);
}
uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Complement(w, sp, frame);
}
uint8_t* DoSet(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Compare(w, sp, frame);
}
