// The comparison operator (set): numbers, texts, booleans and objects.
#include "script/vm_operators_internal.h"

namespace {

// ---- Comparisons ----

template <typename T>
bool TestDifference(uint32_t kind, T difference) {
    // Works on left minus right, so a caller reduces its pair to one number first. A gap within
    // the epsilon counts as equal: LE, EQ and GE accept it, while LT, NE and the default, "greater
    // than", refuse it.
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

// Null texts are settled before strcmp, which needs two real strings. A null against "a" gives 1
// on whichever side the null stands, so that result says "different", not which text is greater.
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
    // The standard promises just the sign of strcmp's result, so it is folded to -1, 0 or 1 before
    // it is weighed against the epsilon.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// A comparison operand: as an arithmetic operand, except that arrays,
// pointers, objects and int32 values compare the low word of their payload.
bool ReadCompared(uint32_t type, const uint8_t* at, Operand* op) {
    *op = ReadOperand(type, at);
    // Relabelling the operand as Int lets TypedComparison handle it as a number. The 64-bit field
    // gets the same value, sign-extended, so both fields agree.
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
    // Undefined still passes, because TypedComparison has a rule for it. Norm::Other makes Compare
    // report a malformed variable.
    return op->norm != Norm::Other;
}

bool IsNumeric(Norm n) {
    return n == Norm::Real || n == Norm::Float || n == Norm::Int || n == Norm::Long || n == Norm::Bool;
}

// Turns each pair that has a rule into a difference and leaves the verdict to TestDifference. The
// widest type decides the arithmetic: real first, then 64-bit, then 32-bit.
bool TypedComparison(uint32_t kind, const Operand& left, const Operand& right) {
    Norm lt = left.norm;
    Norm rt = right.norm;
    if (IsNumeric(lt) && IsNumeric(rt)) {
        bool lr = lt == Norm::Real || lt == Norm::Float;
        bool rr = rt == Norm::Real || rt == Norm::Float;
        if (lr || rr) {
            // With a boolean on the other side the fraction is dropped: 1.5 against a true read as
            // 1 gives 0.5, cut to 0, so the two are equal.
            double d = AsReal(left) - AsReal(right);
            // A real against a boolean compares whole numbers.
            if ((lr && rt == Norm::Bool) || (rr && lt == Norm::Bool)) d = std::trunc(d);
            return TestDifference(kind, d);
        }
        if (lt == Norm::Long || rt == Norm::Long) {
            // Subtracting as unsigned wraps where signed arithmetic would overflow, which C++
            // leaves undefined. The cast brings the sign back: 5 - 7 wraps to a huge value that
            // reads as -2.
            auto d = static_cast<int64_t>(static_cast<uint64_t>(AsInt64(left)) - static_cast<uint64_t>(AsInt64(right)));
            return TestDifference(kind, d);
        }
        auto d = static_cast<int32_t>(static_cast<uint32_t>(left.i) - static_cast<uint32_t>(right.i));
        return TestDifference(kind, d);
    }
    // A string counts as 1 when it has a text object and 0 when it has none; its characters are
    // not looked at. True (1) against a present string thus gives 0, which is equal.
    if (lt == Norm::Bool && rt == Norm::String)
        return TestDifference(kind, static_cast<int64_t>(left.i) - (right.s != nullptr ? 1 : 0));
    if (lt == Norm::String && rt == Norm::Bool)
        return TestDifference(kind, (left.s != nullptr ? 1 : 0) - static_cast<int64_t>(right.i));
    if (lt == Norm::String && rt == Norm::String) return TestDifference(kind, CompareTexts(left.s, right.s));
    if (lt == Norm::Undefined && rt == Norm::Undefined) return TestDifference(kind, 0);
    // Pairs without a rule, such as a number and a string, are just "not equal": the other kinds,
    // orderings included, answer false.
    return kind == VMCMP_NE;
}

// Handles kinds 7 and up through the object hooks. The right operand lies on top at sp with type
// A, the left one above it in memory with type B. After an error both are gone and no result is
// pushed.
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
    // Each exit below runs this exactly once, after the hooks have finished with the operands and
    // with out.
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
        // Two flags build four orderings. If the hook answers "first is less than second", 7 is
        // left < right, 8 swaps the operands for left > right, 9 negates the swapped test for <=,
        // and 10 negates the plain one for >=.
        bool leftFirst = kind == 7 || kind == 10;
        int status = hooks.relationalCompare == nullptr ? JS_STATUS_NOT_CONVERTIBLE
                     : leftFirst                        ? hooks.relationalCompare(&out, &left, &right, true)
                                                        : hooks.relationalCompare(&out, &right, &left, false);
        if (status == JS_STATUS_EXCEPTION) {
            finish();
            return end;
        }
        // An undefined answer must make all four kinds false. Without this check the negated kinds
        // 9 and 10 would turn it into true.
        bool defined = status == JS_STATUS_DONE && out.Kind() != VALUE_UNDEFINED;
        bool truth = defined && NumberOf(out) != 0;
        result = defined && (kind == 7 || kind == 8 ? truth : !truth);
    } else if (kind == 11) {
        if (IsUnset(left)) return raise(true, "could not find variable before 'in'");
        if (IsUnset(right)) return raise(true, "could not find variable after 'in'");
        if (right.Kind() != VALUE_OBJECT || right.pObj == nullptr)
            return raise(false, "right-hand side of in operator must be an object");
        if (hooks.toString == nullptr || !hooks.toString(&left, &out) || out.Kind() != VALUE_STRING) {
            // A conversion that already threw must not be covered by a second error, so this path
            // just cleans up.
            if (g_VMState.exceptionInFlight != 0) {
                finish();
                return end;
            }
            return raise(false, "could not convert left-hand side of in operator to a string");
        }
        // The unset kind is a marker: if the getter leaves it in place, or there is no getter, the
        // property counts as absent.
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
        // Operands that can't be compared count as unequal, so kind 12 gives false and kind 13
        // true.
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

// Kinds from 7 on go to CompareObject; the lower ones are compared here by normalized type.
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
    // The left operand is read only if the right one was valid, which lets the error below name
    // the operand that failed.
    bool leftRead = rightRead && ReadCompared(typeB, sp + rightSize, &left);
    if (!leftRead || kind < VMCMP_LT) {
        ConsumeSlot(typeA, sp);
        ConsumeSlot(typeB, sp + rightSize);
        VM_FrameErrorEnd(frame, !rightRead  ? "DoSet :1: Malformed variable"
                                : !leftRead ? "DoSet :2: Malformed variable"
                                            : "DoSet :: Execution Error");
        return sp;
    }
    // The verdict comes before the slots are consumed, since string operands are still read
    // through their pointers.
    bool result = TypedComparison(kind, left, right);
    ConsumeSlot(typeA, sp);
    ConsumeSlot(typeB, sp + rightSize);
    return PushBoolSlot(sp + rightSize + leftSize, result);
}

}  // namespace

// The unnamed parameter isn't needed: the kind and both types come from w.
uint8_t* DoSet(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Compare(w, sp, frame);
}
