// The loops that run bytecode one instruction at a time: the switch loop
// with the fast paths of the hot instructions, the single raw step the
// translated loop falls back on, and the debugging loop.
#include "script/interpreter_internal.h"

namespace {

constexpr uint32_t kDebugCheckInstructions = 20000;
constexpr int64_t kDebugTickMicros = 500000;

}  // namespace

namespace vm_internal {

// ---- Fast paths ----
//
// The loops run the common forms of the hot instructions inline: constants,
// reads and writes of plain values in self's or the locals' slots and in
// their arrays, number arithmetic and comparisons, conversions, branches,
// dup and popz, and the moves of string references. A fast path does
// exactly what the instruction's handler does for that case, or declines
// (false) and the handler runs. Plain values are those whose copy is a copy
// of their bytes: reals, int64s and booleans whose kind word has no marks.
//
// Two idioms that compilers emit for every loop run as one step when they
// meet these conditions, with the same effect as their instructions one by
// one: a value compared with a constant and branched on ("push.v; push.i K;
// set.i.v; bf"), and a value changed by a constant and stored ("push.v;
// push.e K; add.i.v; pop.v.v").

bool g_fastPaths = true;

}  // namespace vm_internal

namespace {

VM_INLINE bool Has(const uint8_t* sp, const VMCallFrame* frame, size_t bytes) {
    return static_cast<size_t>(frame->stackLimit - sp) >= bytes && sp <= frame->stackLimit;
}

VM_INLINE uint8_t* AfterPush(uint8_t* sp, VMCallFrame* frame) {
    if (sp - frame->stack < VM_STACK_MARGIN) return VM_GrowStack(sp, frame);
    return sp;
}

// The slot of a user variable that a reference names in self or in the
// locals, when the reference carries its scope and the slot exists; indexed
// says whether the reference has an array index.
VM_INLINE RValue* DirectSlot(uint32_t w, uint32_t ref, VMCallFrame* frame, bool* indexed) {
    if ((ref & (VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE)) != VMREF_SCOPE_IN_WORD) return nullptr;
    int32_t scope = VM_WordLow16(w);
    QVObjectBase* object = nullptr;
    if (scope == VM_SCOPE_LOCAL) {
        object = frame->locals;
    } else if (scope == VM_SCOPE_SELF && frame->self != nullptr) {
        object = Instance_Object(frame->self);
    }
    if (object == nullptr || object->m_slots == nullptr) return nullptr;
    uint32_t n = (ref & VMREF_ID_MASK) - static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
    if (n >= static_cast<uint32_t>(object->m_slotCount)) return nullptr;
    *indexed = (ref & VMREF_NO_INDEX) == 0;
    return &object->m_slots[n];
}

// The element of the running call's arguments object that an argument-scope
// reference of its own level names, when it exists (the reads of the
// arguments of a function called through its value).
VM_INLINE RValue* DirectArgument(uint32_t w, uint32_t ref, VMCallFrame* frame) {
    if (!IsDirectArgumentRef(w, ref)) return nullptr;
    QVObjectBase* locals = frame->locals;
    if (locals == nullptr || locals->m_slotCount < 1) return nullptr;
    return ArgumentElement(locals->m_slots[0], ref & 0xffu);
}

VM_INLINE void PushValue(uint8_t*& sp, VMCallFrame* frame, RValue value) {
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    sp = AfterPush(sp, frame);
}

VM_INLINE void CountBranchInline() {
    if ((++g_VMState.branchCounter & kBranchPumpMask) == 0 && g_hooks.pumpMessages != nullptr) g_hooks.pumpMessages();
}

// A constant K pushed over a plain real d, followed by "set.i.v" and an
// optional "bt"/"bf", or by "add.i.v"/"sub.i.v" and an optional "pop.v.v"
// into a slot; at is the position after the constant's push. The real is on
// the stack at sp (onStack), or about to be pushed. True when the sequence
// ran; the constant is never pushed then.
VM_INLINE bool FuseConstant(uint8_t*& sp, VMCallFrame* frame, Cursor& c, int32_t at, int32_t k, double d,
                            bool onStack) {
    uint32_t w1 = Peek(c, at, 4);
    uint32_t head = w1 >> 16;
    if (head == 0x1552 && (w1 & 0xf0ffu) == 0) {
        uint32_t kind = VM_WordCompareKind(w1);
        if (kind < VMCMP_LT || kind > VMCMP_GT) return false;
        int32_t result = Compare(kind, d - k) ? 1 : 0;
        uint32_t w2 = Peek(c, at + 4, 4);
        uint32_t top = w2 >> 24;
        if (top == 0xb7 || top == 0xb8) {
            CountBranchInline();
            if (onStack) sp += 16;
            bool jump = top == 0xb7 ? result != 0 : result == 0;
            c.next = jump ? at + 4 + 4 * VM_WordBranchOffset(w2) : at + 8;
            return true;
        }
        sp += onStack ? 12 : -4;
        VM_Store(sp, &result, 4);
        if (!onStack) sp = AfterPush(sp, frame);
        c.next = at + 4;
        return true;
    }
    if ((head == 0x0c52 || head == 0x0d52) && (w1 & 0xffffu) == 0) {
        RValue value;
        RValue_InitReal(&value, head == 0x0c52 ? d + k : d - k);
        uint32_t w2 = Peek(c, at + 4, 8);
        if ((w2 >> 16) == 0x4555) {
            bool indexed = false;
            RValue* slot = DirectSlot(w2, VM_Load<uint32_t>(c.code + at + 8), frame, &indexed);
            if (slot != nullptr && !indexed && HoldsNothing(slot->kind)) {
                *slot = value;
                if (onStack) sp += 16;
                c.next = at + 12;
                return true;
            }
        }
        if (onStack) {
            VM_Store(sp, &value, sizeof value);
        } else {
            PushValue(sp, frame, value);
        }
        c.next = at + 4;
        return true;
    }
    return false;
}

// The same after a constant pushed by the instruction at c.pos: the real it
// works on is the value on top of the stack.
VM_INLINE bool FuseConstantOnStack(uint8_t*& sp, VMCallFrame* frame, Cursor& c, int32_t k) {
    if (!Has(sp, frame, 16) || VM_Load<uint32_t>(sp + 12) != VALUE_REAL) return false;
    return FuseConstant(sp, frame, c, c.next, k, VM_Load<double>(sp), true);
}

// A number operand of slot type `type`: a double, an int, or a plain real value.
struct Number {
    double d;
    int32_t i;
    bool isInt;
    bool isValue;
};

VM_INLINE bool ReadNumber(uint32_t type, const uint8_t* at, Number* n) {
    switch (type) {
        case VMTYPE_DOUBLE:
            n->d = VM_Load<double>(at);
            n->isInt = false;
            n->isValue = false;
            return true;
        case VMTYPE_INT:
            n->i = VM_Load<int32_t>(at);
            n->d = n->i;
            n->isInt = true;
            n->isValue = false;
            return true;
        case VMTYPE_VARIABLE:
            if (VM_Load<uint32_t>(at + 12) != VALUE_REAL) return false;
            n->d = VM_Load<double>(at);
            n->isInt = false;
            n->isValue = true;
            return true;
        default:
            return false;
    }
}

// A builtin variable of self or other, read through its getter. Whatever the
// read gives is handled here, errors included (they end the frame).
VM_INLINE bool FastBuiltinRead(uint32_t w, uint32_t ref, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    constexpr uint32_t kBits = VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX | VMREF_INSTANCE_SCOPE;
    int32_t scope = VM_WordLow16(w);
    auto id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    if ((ref & kBits) != (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) || id >= VM_VARIABLE_BUILTIN_LIMIT ||
        (scope != VM_SCOPE_SELF && scope != VM_SCOPE_OTHER))
        return false;
    frame->instructionPosition = c.pos;
    frame->position = c.next;
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = VALUE_UNSET;
    Variable_InstanceNotFound = false;
    ArrayIndexFailure.failed = 0;
    bool success = Variable_GetById(scope == VM_SCOPE_SELF ? frame->self : frame->other, id, ARRAY_INDEX_NONE, &value);
    int32_t k = 0;
    int32_t after = 0;
    if (success && value.kind == VALUE_REAL && ConstantPush(c, c.next, &k, &after) &&
        FuseConstant(sp, frame, c, after, k, value.val, false))
        return true;
    sp = VM_FinishVariableRead(sp, frame, scope, id, ARRAY_INDEX_NONE, &value, success);
    // An error ends the frame: the loop then stops.
    c.next = frame->position;
    return true;
}

template <int kSlot>
VM_INLINE bool Fast(uint32_t, uint8_t*&, VMCallFrame*, Cursor&) {
    return false;
}

template <>
VM_INLINE bool Fast<VMOP_Push>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    const uint8_t* operand = c.code + c.pos + 4;
    switch (VM_WordTypeA(w)) {
        case VMTYPE_DOUBLE:
        case VMTYPE_LONG:
            sp -= 8;
            std::memcpy(sp, operand, 8);
            break;
        case VMTYPE_FLOAT:
        case VMTYPE_BOOL:
            sp -= 4;
            std::memcpy(sp, operand, 4);
            break;
        case VMTYPE_INT:
            if (FuseConstantOnStack(sp, frame, c, VM_Load<int32_t>(operand))) return true;
            sp -= 4;
            std::memcpy(sp, operand, 4);
            break;
        case VMTYPE_NONE: {
            int32_t value = VM_WordLow16(w);
            if (FuseConstantOnStack(sp, frame, c, value)) return true;
            sp -= 4;
            VM_Store(sp, &value, 4);
            break;
        }
        case VMTYPE_VARIABLE: {
            if (!VM_WordHasOperand(w)) return false;
            uint32_t ref = VM_Load<uint32_t>(operand);
            if (const RValue* argument = DirectArgument(w, ref, frame)) {
                RValue copy;
                if (!CopyPlainOrString(*argument, &copy)) return false;
                PushValue(sp, frame, copy);
                return true;
            }
            if (Has(sp, frame, 16) && PushPropertyInPlace(w, ref, sp)) return true;
            bool indexed = false;
            RValue* slot = DirectSlot(w, ref, frame, &indexed);
            if (slot == nullptr) return FastBuiltinRead(w, ref, sp, frame, c);
            if (indexed) {
                if (!Has(sp, frame, 4)) return false;
                slot = OwnedElement(slot, VM_Load<int32_t>(sp));
                RValue copy;
                if (slot == nullptr || !CopyPlainOrString(*slot, &copy)) return false;
                sp += 4;
                PushValue(sp, frame, copy);
                return true;
            }
            RValue copy;
            if (!CopyPlainOrString(*slot, &copy)) {
                // An object holds no counted reference: it is copied as the
                // handler's assignment copies it.
                if ((slot->kind & KIND_MASK) != VALUE_OBJECT) return false;
                copy = *slot;
                copy.flags &= ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
            }
            // The value may begin one of the two idioms.
            int32_t k = 0;
            int32_t after = 0;
            if (copy.kind == VALUE_REAL && ConstantPush(c, c.next, &k, &after) &&
                FuseConstant(sp, frame, c, after, k, copy.val, false))
                return true;
            PushValue(sp, frame, copy);
            return true;
        }
        case VMTYPE_STRING: {
            uint32_t handle = VM_PushStringConstant(VM_Load<int32_t>(operand));
            if (handle == 0) return false;
            sp -= 4;
            VM_Store(sp, &handle, 4);
            break;
        }
        default:
            return false;
    }
    sp = AfterPush(sp, frame);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_PushLocal>(uint32_t, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    QVObjectBase* locals = frame->locals;
    if (locals == nullptr || locals->m_slots == nullptr) return false;
    uint32_t ref = VM_Load<uint32_t>(c.code + c.pos + 4);
    uint32_t n = (ref & VMREF_ID_MASK) - static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
    RValue copy;
    if (n >= static_cast<uint32_t>(locals->m_slotCount) || !CopyPlainOrString(locals->m_slots[n], &copy)) return false;
    PushValue(sp, frame, copy);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_PushImmediate>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    int32_t value = VM_WordLow16(w);
    if (FuseConstantOnStack(sp, frame, c, value)) return true;
    sp -= 4;
    VM_Store(sp, &value, 4);
    sp = AfterPush(sp, frame);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Pop>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    if (VM_WordTypeA(w) != VMTYPE_VARIABLE || !VM_WordHasOperand(w)) return false;
    // A property of a plain object written where it lies: an own data slot
    // that may be written (so the write's checks pass), old and new values
    // holding nothing but maybe a string; the slot keeps its flags.
    if (VM_WordTypeB(w) == VMTYPE_VARIABLE && Has(sp, frame, 32) &&
        PopPropertyInPlace(w, VM_Load<uint32_t>(c.code + c.pos + 4), sp)) {
        sp += 32;
        return true;
    }
    bool indexed = false;
    RValue* slot = DirectSlot(w, VM_Load<uint32_t>(c.code + c.pos + 4), frame, &indexed);
    if (slot == nullptr) return false;
    uint8_t* at = sp;
    if (indexed) {
        if (!Has(sp, frame, 4)) return false;
        slot = OwnedElement(slot, VM_Load<int32_t>(sp));
        if (slot == nullptr) return false;
        at += 4;
    }
    RValue value;
    size_t size = 0;
    switch (VM_WordTypeB(w)) {
        case VMTYPE_VARIABLE:
            if (!Has(at, frame, 16)) return false;
            value = VM_Load<RValue>(at);
            // A string moves its reference from the stack into the slot.
            if (!IsPlain(value.kind) && value.kind != VALUE_STRING) return false;
            value.flags &= ~RVFLAG_ARRAY_OWNER;
            size = 16;
            break;
        case VMTYPE_DOUBLE:
            if (!Has(at, frame, 8)) return false;
            RValue_InitReal(&value, VM_Load<double>(at));
            size = 8;
            break;
        case VMTYPE_INT:
            if (!Has(at, frame, 4)) return false;
            RValue_InitReal(&value, VM_Load<int32_t>(at));
            size = 4;
            break;
        default:
            return false;
    }
    // The old value may hold nothing but a string to let go of.
    if (slot->kind == VALUE_STRING) {
        RValueString_Drop(slot->pRefString);
    } else if (!HoldsNothing(slot->kind)) {
        return false;
    }
    *slot = value;
    sp = at + size;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Dup>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    uint32_t type = (w >> 16) & 0xffu;
    if ((w & 0xff00u) != 0 || type > VMTYPE_BOOL) return false;
    size_t bytes = ((w & 0xffu) + 1) * VM_StackSlotSizeTable[type];
    if (!Has(sp, frame, bytes) || static_cast<size_t>(sp - frame->stack) < bytes + VM_STACK_MARGIN) return false;
    std::memcpy(sp - bytes, sp, bytes);
    sp -= bytes;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Conv>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    if ((w & 0x0300u) != 0) return false;
    uint32_t from = VM_WordTypeA(w);
    uint32_t to = VM_WordTypeB(w);
    size_t size = VM_StackSlotSizeTable[from];
    if (size == 0 || !Has(sp, frame, size)) return false;
    if (from == VMTYPE_STRING && to == VMTYPE_VARIABLE) {
        uint32_t handle = VM_Load<uint32_t>(sp);
        if (handle != 0 && !VM_StringHandleValid(handle)) return false;
        RValue value;
        value.v64 = 0;
        value.flags = 0;
        value.kind = VALUE_STRING;
        value.pRefString = VM_StringHandleTake(handle);
        sp = sp + 4 - 16;
        VM_Store(sp, &value, sizeof value);
        sp = AfterPush(sp, frame);
        return true;
    }
    double d;
    if (from == VMTYPE_INT) {
        d = VM_Load<int32_t>(sp);
    } else if (from == VMTYPE_DOUBLE) {
        d = VM_Load<double>(sp);
    } else if (from == VMTYPE_VARIABLE && VM_Load<uint32_t>(sp + 12) == VALUE_REAL) {
        d = VM_Load<double>(sp);
    } else {
        return false;
    }
    uint8_t* end = sp + size;
    switch (to) {
        case VMTYPE_VARIABLE: {
            if (from == VMTYPE_VARIABLE) return true;
            RValue value;
            RValue_InitReal(&value, d);
            sp = end - 16;
            VM_Store(sp, &value, sizeof value);
            sp = AfterPush(sp, frame);
            return true;
        }
        case VMTYPE_DOUBLE:
            if (from == VMTYPE_DOUBLE) return true;
            sp = end - 8;
            VM_Store(sp, &d, 8);
            return true;
        case VMTYPE_INT: {
            if (from == VMTYPE_INT) return true;
            if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
            auto i = static_cast<int32_t>(d);
            sp = end - 4;
            VM_Store(sp, &i, 4);
            return true;
        }
        case VMTYPE_BOOL: {
            int32_t b = from == VMTYPE_INT ? (VM_Load<int32_t>(sp) > 0) : (d > 0.5);
            sp = end - 4;
            VM_Store(sp, &b, 4);
            return true;
        }
        default:
            return false;
    }
}

// add, sub and mul of numbers: two ints wrap on 32 bits, anything with a
// real (or a real value) is real arithmetic, and a value operand makes the
// result a real value. add also joins two string values.
template <int kOp>
VM_INLINE bool FastArithmetic(uint32_t w, uint8_t*& sp, VMCallFrame* frame) {
    if ((w & 0x0f00u) != 0) return false;
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = VM_StackSlotSizeTable[typeA];
    size_t leftSize = VM_StackSlotSizeTable[typeB];
    if (!Has(sp, frame, rightSize + leftSize)) return false;
    Number right;
    Number left;
    if (!ReadNumber(typeA, sp, &right) || !ReadNumber(typeB, sp + rightSize, &left)) {
        if (kOp != VMOP_Add || typeA != VMTYPE_VARIABLE || typeB != VMTYPE_VARIABLE) return false;
        RValue b = VM_Load<RValue>(sp);
        RValue a = VM_Load<RValue>(sp + 16);
        if (a.kind != VALUE_STRING || b.kind != VALUE_STRING) return false;
        RValue joined;
        joined.v64 = 0;
        joined.flags = 0;
        joined.kind = VALUE_STRING;
        joined.pRefString = VM_JoinStrings(a.pRefString, b.pRefString);
        RValueString_Drop(a.pRefString);
        RValueString_Drop(b.pRefString);
        sp += 16;
        VM_Store(sp, &joined, sizeof joined);
        return true;
    }
    uint8_t* end = sp + rightSize + leftSize;
    if (left.isInt && right.isInt) {
        auto a = static_cast<uint32_t>(left.i);
        auto b = static_cast<uint32_t>(right.i);
        uint32_t r = kOp == VMOP_Add ? a + b : kOp == VMOP_Sub ? a - b : a * b;
        sp = end - 4;
        VM_Store(sp, &r, 4);
        return true;
    }
    double r = kOp == VMOP_Add ? left.d + right.d : kOp == VMOP_Sub ? left.d - right.d : left.d * right.d;
    if (left.isValue || right.isValue) {
        RValue value;
        RValue_InitReal(&value, r);
        sp = end - 16;
        VM_Store(sp, &value, sizeof value);
    } else {
        sp = end - 8;
        VM_Store(sp, &r, 8);
    }
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Add>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    return FastArithmetic<VMOP_Add>(w, sp, frame);
}

template <>
VM_INLINE bool Fast<VMOP_Sub>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    return FastArithmetic<VMOP_Sub>(w, sp, frame);
}

template <>
VM_INLINE bool Fast<VMOP_Mul>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    return FastArithmetic<VMOP_Mul>(w, sp, frame);
}

template <>
VM_INLINE bool Fast<VMOP_Set>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    uint32_t kind = VM_WordCompareKind(w);
    if (kind < VMCMP_LT || kind > VMCMP_GT) return false;
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = VM_StackSlotSizeTable[typeA];
    size_t leftSize = VM_StackSlotSizeTable[typeB];
    Number right;
    Number left;
    if (!Has(sp, frame, rightSize + leftSize) || !ReadNumber(typeA, sp, &right) ||
        !ReadNumber(typeB, sp + rightSize, &left))
        return false;
    double d =
        left.isInt && right.isInt
            ? static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(left.i) - static_cast<uint32_t>(right.i)))
            : left.d - right.d;
    sp = sp + rightSize + leftSize - 4;
    int32_t b = Compare(kind, d) ? 1 : 0;
    VM_Store(sp, &b, 4);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Branch>(uint32_t w, uint8_t*&, VMCallFrame*, Cursor& c) {
    CountBranchInline();
    c.next = c.pos + 4 * VM_WordBranchOffset(w);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_BranchTrue>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    if (!Has(sp, frame, 4)) return false;
    CountBranchInline();
    if (VM_Load<int32_t>(sp) != 0) c.next = c.pos + 4 * VM_WordBranchOffset(w);
    sp += 4;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_BranchFalse>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    if (!Has(sp, frame, 4)) return false;
    CountBranchInline();
    if (VM_Load<int32_t>(sp) == 0) c.next = c.pos + 4 * VM_WordBranchOffset(w);
    sp += 4;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_PopNull>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    uint32_t type = VM_WordTypeA(w);
    if (type == VMTYPE_VARIABLE) {
        if (!Has(sp, frame, 16)) return false;
        uint32_t kind = VM_Load<uint32_t>(sp + 12);
        if (kind == VALUE_STRING) {
            RValueString_Drop(VM_Load<RValueString*>(sp));
        } else if (!IsPlain(kind)) {
            return false;
        }
        sp += 16;
        return true;
    }
    if (type > VMTYPE_BOOL || !Has(sp, frame, VM_StackSlotSizeTable[type])) return false;
    sp += VM_StackSlotSizeTable[type];
    return true;
}

// The two dispatch loops share the fetch, the fast paths and the slow path.
// Each runs instructions from the frame's position until the code ends, the
// frame ends or an exception leaves it. The position lives in a local while
// fast paths run; a handler sees it in the frame and may change it.
#define VM_FETCH()                                                                              \
    do {                                                                                        \
        if (static_cast<uint32_t>(c.pos) >= static_cast<uint32_t>(c.length)) {                  \
            frame->position = c.pos;                                                            \
            return sp;                                                                          \
        }                                                                                       \
        w = c.pos + 4 <= c.length ? VM_ReadWord(c.code + c.pos) : 0;                            \
        c.next = c.pos + 4 + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0); \
        if (c.next > c.length || VM_LacksOperand(w)) {                                          \
            frame->position = c.pos;                                                            \
            frame->instructionPosition = c.pos;                                                 \
            VM_FrameErrorEnd(frame, PastEndOrNoOperand(c.next > c.length), c.pos);              \
            return sp;                                                                          \
        }                                                                                       \
    } while (0)

#define VM_SLOW()                                                                 \
    do {                                                                          \
        frame->instructionPosition = c.pos;                                       \
        frame->position = c.next;                                                 \
        sp = VM_HandlerTable[VM_WordOpcode(w)](w, sp, c.code + c.pos + 4, frame); \
        if (frame->ending) return sp;                                             \
        if (g_VMState.exceptionInFlight != 0) {                                   \
            if (g_VMState.exceptionFrame != frame) return sp;                     \
            sp = ResumeAtHandler(frame, sp);                                      \
            if (frame->ending) return sp;                                         \
        }                                                                         \
        c.code = frame->code;                                                     \
        c.length = frame->codeLength;                                             \
        c.pos = frame->position;                                                  \
    } while (0)

}  // namespace

namespace vm_internal {

uint8_t* RunInstructionsSwitch(VMCallFrame* frame, uint8_t* sp) {
    Cursor c{frame->code, frame->codeLength, frame->position, 0};
    uint32_t w = 0;
    const bool fast = g_fastPaths;
    for (;;) {
        VM_FETCH();
        bool done = false;
        if (fast) {
            switch (VM_WordOpcode(w)) {
#define VM_SLOT(slot, Name, Handler)        \
    case slot:                              \
        done = Fast<slot>(w, sp, frame, c); \
        break;
#include "script/opcodes.def"
                default:
                    break;
            }
        }
        if (done) {
            c.pos = c.next;
        } else {
            VM_SLOW();
        }
    }
}

#undef VM_FETCH
#undef VM_SLOW

// One instruction the way the raw loops run it: its fast path, else its
// handler. The frame's position becomes the position after it; true when the
// loop must stop (end of code, the frame ended, an exception leaving it).
VM_NOINLINE bool RawStep(VMCallFrame* frame, uint8_t*& sp, int32_t pos) {
    Cursor c{frame->code, frame->codeLength, pos, 0};
    if (static_cast<uint32_t>(c.pos) >= static_cast<uint32_t>(c.length)) {
        frame->position = c.pos;
        return true;
    }
    uint32_t w = c.pos + 4 <= c.length ? VM_ReadWord(c.code + c.pos) : 0;
    c.next = c.pos + 4 + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0);
    if (c.next > c.length || VM_LacksOperand(w)) {
        frame->position = c.pos;
        frame->instructionPosition = c.pos;
        VM_FrameErrorEnd(frame, PastEndOrNoOperand(c.next > c.length), c.pos);
        return true;
    }
    bool done = false;
    switch (VM_WordOpcode(w)) {
#define VM_SLOT(slot, Name, Handler)        \
    case slot:                              \
        done = Fast<slot>(w, sp, frame, c); \
        break;
#include "script/opcodes.def"
        default:
            break;
    }
    if (done) {
        frame->position = c.next;
        return frame->ending;
    }
    frame->instructionPosition = c.pos;
    frame->position = c.next;
    sp = VM_HandlerTable[VM_WordOpcode(w)](w, sp, c.code + c.pos + 4, frame);
    if (frame->ending) return true;
    if (g_VMState.exceptionInFlight != 0) {
        if (g_VMState.exceptionFrame != frame) return true;
        sp = ResumeAtHandler(frame, sp);
        return frame->ending;
    }
    return false;
}

// The debugging loop's instruction phase: the clock check, the step test and
// the frame made current after every handler.
uint8_t* RunInstructionsDebug(VMCallFrame* frame, uint8_t* sp) {
    for (;;) {
        int32_t position = frame->position;
        if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(frame->codeLength)) return sp;
        uint32_t w = position + 4 <= frame->codeLength ? VM_ReadWord(frame->code + position) : 0;
        frame->instructionPosition = position;
        frame->position = position + 4;
        bool attached = g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached();
        if (attached) {
            if (++g_VMState.debugInstructionCounter > kDebugCheckInstructions) {
                g_VMState.debugInstructionCounter = 0;
                int64_t now = g_hooks.timeMicros != nullptr ? g_hooks.timeMicros() : 0;
                if (now - g_VMState.lastDebugTick > kDebugTickMicros) {
                    g_VMState.lastDebugTick = now;
                    if (g_hooks.debugTick != nullptr) g_hooks.debugTick();
                }
            }
            if (VM_DebugBreakHere(frame)) w = VM_STEP_WORD;
        }
        int32_t next = frame->position + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0);
        if (next > frame->codeLength || VM_LacksOperand(w)) {
            VM_FrameErrorEnd(frame, PastEndOrNoOperand(next > frame->codeLength), position);
            return sp;
        }
        frame->position = next;
        sp = VM_HandlerTable[VM_WordOpcode(w)](w, sp, frame->code + position + 4, frame);
        g_VMState.currentFrame = frame;
        if (frame->ending) return sp;
        if (g_VMState.exceptionInFlight != 0) {
            if (g_VMState.exceptionFrame != frame) return sp;
            sp = ResumeAtHandler(frame, sp);
            if (frame->ending) return sp;
        }
    }
}

}  // namespace vm_internal
