// The bytecode's operators on stack slots: operands and the result model,
// arithmetic, bitwise and shift operators, string joins and repeats.
#include "script/vm_operators_internal.h"

namespace vm_operators_internal {

// Reads the slot of type `type` at `at`. A ".v" of a kind that has no typed
// counterpart comes back as Norm::Other (Norm::Undefined for undefined) with
// its kind kept, for the operator to name in its error.
Operand ReadOperand(uint32_t type, const uint8_t* at) {
    // Strings in the operand are borrowed: no reference is taken here, so op.s must not be used
    // after ConsumeSlot has released the slot. The norm, kind and numbers are copies and stay
    // valid.
    Operand op;
    switch (type) {
        case VMTYPE_DOUBLE:
            op.norm = Norm::Real;
            op.d = VM_Load<double>(at);
            break;
        case VMTYPE_FLOAT:
            // Kept apart from Real on purpose of the pair tables: IsNumber does not accept Float,
            // so a typed float operand ends in the operator's pair error.
            op.norm = Norm::Float;
            op.d = VM_Load<float>(at);
            break;
        case VMTYPE_INT:
            op.norm = Norm::Int;
            op.i = VM_Load<int32_t>(at);
            // Stored in both widths: the narrow shift and the int remainder read i directly, while
            // l carries the same number sign-extended.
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
            // A local copy of the 16 bytes. It is not released here, because the reference still
            // belongs to the slot.
            RValue value = VM_Load<RValue>(at);
            op.isValue = true;
            op.kind = value.Kind();
            switch (op.kind) {
                case VALUE_REAL:
                // A bool value keeps its payload as a double, so it counts as a real number in the
                // pair tables. A typed bool slot becomes Norm::Bool instead and pairs only in the
                // bitwise operators.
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

// Releases what a consumed slot owns: a ".s" handle, a value's reference.
void ConsumeSlot(uint32_t type, uint8_t* at) {
    if (type == VMTYPE_STRING) {
        VM_StringHandleRelease(VM_Load<uint32_t>(at));
        // The slot is overwritten with 0 so that the released handle does not remain on the stack.
        uint32_t none = 0;
        VM_Store(at, &none, 4);
    } else if (type == VMTYPE_VARIABLE) {
        RValue value = VM_Load<RValue>(at);
        RValue_Release(&value);
        // The release worked on a copy, so the value it left must be written back or the slot
        // would still show the old reference.
        VM_Store(at, &value, sizeof value);
    }
}

}  // namespace vm_operators_internal

namespace {

// The norms that combine freely with each other in PairResult. Float and Bool are left out, so
// those pairs need a rule of their own or are refused.
bool IsNumber(Norm n) {
    return n == Norm::Real || n == Norm::Int || n == Norm::Long;
}

}  // namespace

namespace vm_operators_internal {

double AsReal(const Operand& op) {
    switch (op.norm) {
        case Norm::Real:
        case Norm::Float:
            return op.d;
        case Norm::Long:
            return static_cast<double>(op.l);
        default:
            // Covers Int and Bool, which both hold their number in i. Callers apply this to pairs
            // that PairResult has accepted, so strings and undefined do not get here from Binary.
            return op.i;
    }
}

// Names a refused kind for the error texts. RefusedOperand compares the result with "Malformed
// variable" by text, so changing that wording here means changing it there as well.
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

}  // namespace vm_operators_internal

namespace {

// A bool value can hold a real because both use the double payload: a bool value 1 on the left
// plus a real 2 on the right stays of kind bool, with 3.0 as its payload.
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
    // The result is placed against the upper end of the operands, and its address is the new stack
    // pointer. Two ints occupy 8 bytes, so their sum goes to sp + 4; an int and a double occupy
    // 12, and the 8-byte result also starts at sp + 4.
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
                // The handle takes over the string the result owned; from here the slot must be
                // consumed for it to be released.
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
    // Clears the full payload first, because an int32 result writes just four of its eight bytes.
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
    // At least one operand was a 16-byte value on this path, so the result fits into the space the
    // operands leave.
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

// Indexed by the numeric value of Op, so the rows must stay in the order of the enum; a new
// operator needs its row at the same place.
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
        // Multiplication gives the bare kind text, with the malformed case reworded; the other
        // operators put their name and the side's tag in front, as in "DoAdd :2: undefined value"
        // for an undefined left operand.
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
    // For add and mul a string is not refused here; Binary decides once both operands are known.
    if (texts.strings != OpTexts::StringBySide) return nullptr;
    if (op.isValue && (right || texts.leftValueTagged)) {
        std::snprintf(buffer, size, "%s%s%s", texts.name, tag, kStringText);
        return buffer;
    }
    // Null from this function means that the operand takes part, so a StringBySide row with
    // leftValueTagged false must have a typedString, as the rows of div, rem and mod do.
    if (op.isValue) return texts.typedString;
    // A typed string slot in xor or shr has no text of its own and reports the pair error.
    return texts.typedString != nullptr ? texts.typedString : texts.pairError;
}

// The result representation of a number pair by the operator's table; false
// for a pair outside it.
bool PairResult(Op op, const Operand& left, const Operand& right, Repr* repr) {
    Norm a = left.norm;
    Norm b = right.norm;
    if (IsNumber(a) && IsNumber(b)) {
        // One real makes the result real, two ints stay int, and what remains has at least one
        // long and becomes long. An int with a long therefore gives a long, and a long with a real
        // gives a real.
        if (a == Norm::Real || b == Norm::Real) {
            *repr = Repr::Real;
        } else if (a == Norm::Int && b == Norm::Int) {
            *repr = Repr::Int;
        } else {
            *repr = Repr::Long;
        }
        return true;
    }
    // A typed bool mixes with a real in and and or, but not in xor; two typed bools are accepted
    // by all three and give a bool slot.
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
    // Negation is done on unsigned words: for 32 bits, -2147483648 by -1 becomes 0 - 0x80000000,
    // which is 0x80000000 again, so the answer is -2147483648. The divisor must not be 0; Binary
    // tests that before calling.
    if (b == -1) return static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(a));
    return a / b;
}

template <typename T>
T Remainder(T a, T b) {
    // Any number modulo -1 is 0, so the division that could overflow is never carried out. As in
    // Quotient, b must not be 0.
    return b == -1 ? 0 : a % b;
}

// The shifts: 32 bits for an int shifted by an int or a real, else 64 bits.
bool ShiftResult(Op op, bool unsignedForm, const Operand& left, const Operand& right, Repr repr, Result* r) {
    bool narrow = left.norm == Norm::Int && (right.norm == Norm::Int || right.norm == Norm::Real);
    if (narrow) {
        // The count wraps at 32, so a shift by 33 moves the bits by 1 and a shift by 32 leaves
        // them in place.
        uint32_t count = static_cast<uint32_t>(AsInt64(right)) & 31u;
        uint32_t v = 0;
        if (op == Op::Shl) {
            v = static_cast<uint32_t>(left.i) << count;
        } else {
            v = static_cast<uint32_t>(left.i >> count);
            // The shift fills with the sign and then only the top bit is cleared. For -8 by 2 the
            // word is 0xfffffffe after the shift and 0x7ffffffe after the mask.
            if (unsignedForm) v &= 0x7fffffffu;
        }
        // An int shifted by a real gives a real. The word of a left shift is read as signed and
        // that of a right shift as unsigned, so the two conversions are not interchangeable.
        if (repr == Repr::Real) {
            r->d = op == Op::Shl ? static_cast<double>(static_cast<int32_t>(v)) : static_cast<double>(v);
        } else {
            r->l = static_cast<int32_t>(v);
        }
        return true;
    }
    int64_t value = AsInt64(left);
    // The count keeps eight bits, so 256 acts as 0. Counts from 64 to 255 are handled apart,
    // because C++ does not define a shift by the full width: a left shift gives 0, a right shift
    // gives 0 or -1 by the sign.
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
        // Widened without sign: a long -1 shifted right by an int 1 gives 4294967295, and
        // 2147483647 in the unsigned form.
        r->l = low;
    } else {
        r->l = static_cast<int64_t>(v);
    }
    return true;
}

uint8_t* Binary(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame);
uint8_t* BinaryObject(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame);

// Common path of the typed operators: read both operands, refuse kinds that cannot take part, pick
// the result representation, compute, consume the slots and write the result over them. The return
// value is the new stack pointer; on failure it is sp unchanged, with the frame ended by the fail
// lambda.
uint8_t* Binary(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    // Bits 8 to 11 select the object-runtime form. Rem ignores them and stays here, which is why
    // BinaryObject has no case for it.
    if ((w & 0x0f00u) != 0 && op != Op::Rem) return BinaryObject(op, w, sp, frame);
    const OpTexts& texts = kOpTexts[static_cast<int>(op)];
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = SlotSize(typeA);
    size_t leftSize = SlotSize(typeB);
    size_t bytes = rightSize + leftSize;
    if (!VM_StackHas(sp, frame, bytes)) return sp;
    // The right operand lies at the lower address, directly at sp, and its type is type A of the
    // word; the left one follows it.
    Operand right = ReadOperand(typeA, sp);
    Operand left = ReadOperand(typeB, sp + rightSize);
    // A failing instruction still consumes its operands: the frame ends,
    // and nothing else would release them.
    auto fail = [&](const char* text) {
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
        // The text is a literal or lies in the local buffer, not in operand memory, so it is still
        // valid after both slots are consumed.
        VM_FrameErrorEnd(frame, "%s", text);
        return sp;
    };
    char buffer[128];
    // The right side is tested first, so with two undefined operands an add reports "DoAdd :1:
    // undefined value".
    if (const char* why = RefusedOperand(texts, right, true, buffer, sizeof buffer)) return fail(why);
    if (const char* why = RefusedOperand(texts, left, false, buffer, sizeof buffer)) return fail(why);

    Result r;
    if (left.norm == Norm::String || right.norm == Norm::String) {
        // Strings combine in two ways: string + string joins, and a real or int on the left of *
        // repeats the string on its right. The reverse order, a long count or a string with a
        // number in add falls through to the pair error.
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
        // The new string is built before the slots are consumed, because left.s and right.s belong
        // to those slots. WriteResult afterwards uses just the copied isValue and kind of the
        // operands, and it must come last since it writes over the same bytes.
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
                // An int pair is cut back to 32 bits, so 2147483647 + 1 gives -2147483648, while a
                // pair with a long keeps 64 bits.
                r.l = wide ? static_cast<int64_t>(u) : Wrap32(static_cast<int64_t>(u));
            }
            break;
        case Op::Div:
            if (real) {
                r.d = AsReal(left) / AsReal(right);
            } else {
                int64_t b = AsInt64(right);
                // Integer division by zero is undefined in C++ and has to be caught. The real
                // branch above needs no such test, as floating-point division yields an infinity
                // or NaN.
                if (b == 0) return fail("DoDiv :: Divide by zero");
                int64_t a = AsInt64(left);
                // An int pair is divided at 32 bits, so that the minimum by -1 wraps there instead
                // of giving 2147483648.
                r.l = wide ? Quotient<int64_t>(a, b)
                           : Quotient<int32_t>(static_cast<int32_t>(a), static_cast<int32_t>(b));
            }
            break;
        case Op::Rem: {
            // The integer quotient; a real operand is truncated first, to 32
            // bits when it divides an int.
            bool narrow = left.norm == Norm::Int && right.norm == Norm::Real;
            int64_t b = narrow ? Num_RealToInt32(right.d) : AsInt64(right);
            // Tested after the truncation, so a real divisor of 0.5 also counts as zero. For int 7
            // by real 2.9 the divisor becomes 2, the quotient 3, and the result is stored as the
            // real 3.0.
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
            // A real divisor is refused when its size is below the comparison epsilon, not just
            // when it is exactly 0; other divisors are tested as integers.
            if (right.norm == Norm::Real ? std::fabs(right.d) < VM_COMPARE_EPSILON : AsInt64(right) == 0)
                return fail("DoMod :: Divide by zero");
            if (real) {
                // The result has the sign of the left operand, in fmod as in the integer
                // remainder: -7 by 3 gives -1.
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
            // Real operands are converted to 64-bit integers, combined, and converted back, so 6.0
            // and 3.0 under and give 2.0.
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
            // Bit 15 of the word selects the unsigned form; ShiftResult uses it for right shifts
            // and ignores it for left shifts.
            ShiftResult(op, (w & 0x8000u) != 0, left, right, r.repr, &r);
            break;
    }
    ConsumeSlot(typeA, sp);
    ConsumeSlot(typeB, sp + rightSize);
    return WriteResult(sp, bytes, left, right, r);
}

}  // namespace

namespace vm_operators_internal {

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
            // A kind without a number gives NaN, which then carries through the arithmetic of the
            // caller.
            return std::numeric_limits<double>::quiet_NaN();
    }
}

// ToInt32 or ToUint32 into a 32-bit word; the status of the conversion.
int ToInt32Bits(RValue* value, bool unsignedForm, uint32_t* bits) {
    // The result of the hook is a value holding a number; its low 32 bits are taken, so -1 becomes
    // 0xffffffff. Without a hook the bits are left untouched, and callers must look at the status
    // before using them.
    auto hook = unsignedForm ? Hooks().toUint32 : Hooks().toInt32;
    if (hook == nullptr) return JS_STATUS_NOT_CONVERTIBLE;
    RValue out;
    RValue_InitReal(&out, 0);
    int status = hook(&out, value);
    *bits = static_cast<uint32_t>(static_cast<uint64_t>(Num_RealToInt64(NumberOf(out))));
    RValue_Release(&out);
    return status;
}

// Writes a real value just below at and returns the new stack pointer. The value needs 16 bytes,
// more than two typed ints give back, so the address goes through VM_GrowStack and the caller must
// continue with the pointer that returns.
uint8_t* PushRealValue(uint8_t* at, double d, VMCallFrame* frame) {
    RValue value;
    RValue_InitReal(&value, d);
    at -= 16;
    VM_Store(at, &value, sizeof value);
    return VM_GrowStack(at, frame);
}

}  // namespace vm_operators_internal

namespace {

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
    // With an infinite divisor the left operand is the answer, so 5 % infinity is 5; a zero on the
    // left is returned as it is and keeps its sign.
    if (std::isinf(b) || a == 0) return a;
    return std::fmod(a, b);
}

// The object-runtime form of the operators: both operands are read as values and converted through
// hooks by ECMAScript rules, and the result is pushed as a 16-byte value. When a conversion fails
// or an operand is unset, the operands are consumed and end is returned, so the stack then holds
// neither operands nor result.
uint8_t* BinaryObject(Op op, uint32_t w, uint8_t* sp, VMCallFrame* frame) {
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = SlotSize(typeA);
    size_t leftSize = SlotSize(typeB);
    if (!VM_StackHas(sp, frame, rightSize + leftSize)) return sp;
    uint8_t* end = sp + rightSize + leftSize;
    RValue right;
    RValue left;
    // Set before the read, since VM_ReadStackValue leaves its output alone for a type it does not
    // know.
    RValue_InitUndefined(&right);
    RValue_InitUndefined(&left);
    // Both values borrow from their slots. They are never released themselves; finish consumes the
    // slots, after which left and right must not be used.
    VM_ReadStackValue(typeA, sp, &right);
    VM_ReadStackValue(typeB, sp + rightSize, &left);
    // For add, variant 2 is the purely numeric form; other variants convert to primitives first
    // and may join strings.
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
    // Set to undefined up front, so that finish can release the whole array whichever conversions
    // were reached.
    for (RValue& t : temps)
        RValue_InitUndefined(&t);
    // Has to run exactly once on each way out, and before a result is stored: it writes to the
    // operand slots, which the result overlaps.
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
        // With this status an exception is already on its way, so a second one must not be raised
        // over it; other failures raise the given text.
        if (status == JS_STATUS_EXCEPTION) {
            finish();
            return end;
        }
        return raise(false, text);
    };

    // Both operands are checked before any conversion, so an unset right operand is reported
    // without the left one being converted.
    if (IsUnset(left)) return raise(true, texts.unsetLeft);
    if (IsUnset(right)) return raise(true, texts.unsetRight);

    double result = 0;
    if (op == Op::Add && variant != 2) {
        RValue& pl = temps[0];
        RValue& pr = temps[1];
        // The hook is tested once. When it is missing, the status leaves the function below, so
        // the second call can use it without a test. The left operand goes first, the order
        // ECMAScript prescribes.
        int status = Hooks().toPrimitive != nullptr ? Hooks().toPrimitive(&pl, &left, 0) : JS_STATUS_NOT_CONVERTIBLE;
        if (status != JS_STATUS_DONE)
            return failed(status, "Could not convert left-hand-side of add operator to a primitive");
        status = Hooks().toPrimitive(&pr, &right, 0);
        if (status != JS_STATUS_DONE)
            return failed(status, "Could not convert right-hand-side of add operator to a primitive");
        // One string among the two primitives is enough to make the add a join: "1" + 2 gives
        // "12", while 1 + 2 goes on to the numbers.
        if (pl.Kind() == VALUE_STRING || pr.Kind() == VALUE_STRING) {
            RValue& sl = temps[2];
            RValue& sr = temps[3];
            // This hook takes its source first and answers with a bool instead of a status, so the
            // in-flight flag is needed to tell a thrown exception from a plain failure. Either
            // side's failure is reported with the left text.
            if (Hooks().toString == nullptr || !Hooks().toString(&pl, &sl) || !Hooks().toString(&pr, &sr))
                return failed(g_VMState.exceptionInFlight != 0 ? JS_STATUS_EXCEPTION : JS_STATUS_NOT_CONVERTIBLE,
                              texts.convertLeft);
            RValue joined;
            joined.v64 = 0;
            joined.flags = 0;
            joined.kind = VALUE_STRING;
            joined.pRefString = VM_JoinStrings(sl.Kind() == VALUE_STRING ? sl.pRefString : nullptr,
                                               sr.Kind() == VALUE_STRING ? sr.pRefString : nullptr);
            // Runs after the join, since the temporaries lend their strings to it, and before the
            // store, since consuming the slots would write over the result.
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
        // The right side of both right shifts is converted as unsigned; the left side only for the
        // unsigned form. Just five bits of the count are used below.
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
                // Shifting the unsigned word keeps overflow defined, and the cast gives the sign
                // back: 1 << 31 becomes -2147483648. The count wraps at 32, so 1 << 33 is 2.
                result = static_cast<int32_t>(a << (b & 31u));
                break;
            default:
                // The unsigned form fills with zeros and stays positive: -8 by 1 gives 2147483644.
                // The signed form gives -4.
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
            // Add arrives here in variant 2 alone; the other variants were handled by the
            // primitive branch above.
            case Op::Add:
            case Op::Sub:
                result = op == Op::Add ? a + b : a - b;
                break;
            case Op::Mul:
                result = a * b;
                break;
            case Op::Div:
                // No test for zero: 1 / 0 is infinity and 0 / 0 is NaN, as ECMAScript has it,
                // where the typed form raises an error for integers.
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

// The longest text a string operator makes, in bytes.
constexpr int64_t kMaxOperatorText = 0x7fff0000;

}  // namespace

// ---- Shared routines ----

size_t VM_ReadStackValue(uint32_t type, const uint8_t* at, RValue* out) {
    // Returns the bytes the slot occupies, so a caller can step to the next one. Numbers of each
    // typed width become reals, and a long beyond 2^53 may lose its low digits on the way.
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
            // The number of the slot is taken as it stands, without being reduced to 0 or 1.
            out->val = VM_Load<int32_t>(at);
            return 4;
        case VMTYPE_VARIABLE:
            *out = VM_Load<RValue>(at);
            return 16;
        case VMTYPE_STRING:
            out->v64 = 0;
            out->flags = 0;
            out->kind = VALUE_STRING;
            // The string is the one the slot's handle refers to; BinaryObject, for instance,
            // consumes the slot and does not release this value.
            out->pRefString = VM_StringHandleGet(VM_Load<uint32_t>(at));
            return 4;
        case VMTYPE_DECLARE:
            // This type has no bytes on the stack, so it reads as undefined and the size is 0.
            RValue_InitUndefined(out);
            return 0;
        default:
            return 0;
    }
}

RValueString* VM_JoinStrings(const RValueString* a, const RValueString* b) {
    // A null record or a record without text counts as empty. The lengths are added in 64 bits, so
    // the sum cannot overflow before it meets the limit.
    int64_t la = a != nullptr && a->m_pString != nullptr ? a->m_size : 0;
    int64_t lb = b != nullptr && b->m_pString != nullptr ? b->m_size : 0;
    // Null means that the join is too long or could not be allocated; the operators store that
    // null as the string of their result.
    if (la + lb > kMaxOperatorText) return nullptr;
    RValueString* record = RValueString_NewSized(static_cast<int32_t>(la + lb));
    if (record == nullptr) return nullptr;
    if (la > 0) std::memcpy(record->m_pString, a->m_pString, static_cast<size_t>(la));
    if (lb > 0) std::memcpy(record->m_pString + la, b->m_pString, static_cast<size_t>(lb));
    // The terminator lies behind the counted bytes: "ab" and "cde" fill bytes 0 to 4, and byte 5
    // gets the zero.
    record->m_pString[la + lb] = '\0';
    return record;
}

RValueString* VM_RepeatString(const RValueString* text, int64_t count) {
    int64_t length = text != nullptr && text->m_pString != nullptr ? text->m_size : 0;
    // Dividing the limit by the length avoids a product that could overflow, and the test for an
    // empty text must come before it. With length 3 the highest count is 715806037. A larger count
    // gives an empty string, unlike VM_JoinStrings, which answers null.
    if (count <= 0 || length == 0 || count > kMaxOperatorText / length) return RValueString_New("");
    RValueString* record = RValueString_NewSized(static_cast<int32_t>(length * count));
    if (record == nullptr) return nullptr;
    for (int64_t k = 0; k < count; ++k)
        std::memcpy(record->m_pString + k * length, text->m_pString, static_cast<size_t>(length));
    record->m_pString[length * count] = '\0';
    return record;
}

// This handler and those below differ just in the Op they pass. The unnamed operand pointer is not
// needed, because the operators take their inputs from the stack and the types from the word.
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
