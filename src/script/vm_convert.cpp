// Conversions between slot types (conv), negation (neg), complement (not)
// and the number texts they use.
#include "script/vm_operators_internal.h"

namespace {

// ---- Conversion ----

RValueString* NewText(const char* text) {
    return RValueString_New(text);
}

// Writes a 4-byte slot over the source slot (ending at end).
uint8_t* Put4(uint8_t* end, const void* bytes) {
    // Slots are aligned to their high end because the stack grows downwards. Replacing an 8-byte
    // slot thus moves the top up by 4 bytes.
    uint8_t* at = end - 4;
    VM_Store(at, bytes, 4);
    return at;
}

// Over a 4-byte source the new slot begins 4 bytes below the old top, which is why callers pass
// the result on to VM_GrowStack.
uint8_t* Put8(uint8_t* end, const void* bytes) {
    uint8_t* at = end - 8;
    VM_Store(at, bytes, 8);
    return at;
}

// Handles words with a bit of 0x0300 set: 0x0100 asks for a boolean and wins if both bits are set,
// otherwise the value becomes a number. On failure the operand is consumed and end is returned
// with nothing pushed.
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
    // The exception status means an error is already under way, so only the other failures raise
    // one here.
    if (status != JS_STATUS_DONE) {
        RValue_Release(&number);
        if (status != JS_STATUS_EXCEPTION) VM_ThrowOrFail(frame, false, "DoConv - could not convert expr to a number");
        return end;
    }
    // The number is copied out before its holder is released.
    double d = NumberOf(number);
    RValue_Release(&number);
    return PushRealValue(end, d, frame);
}

// Reads the source into a normalized operand, computes the target value from it, and then replaces
// the slot. Variables get their special cases first, so the switch below needs to know just the
// normalized type.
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
        // This test stands before the variable-to-variable shortcut, so arrays and pointers are
        // refused for that target too.
        if (kind == VALUE_ARRAY || kind == VALUE_PTR) {
            ConsumeSlot(from, sp);
            VM_FrameErrorEnd(frame, "DoConv :1: %s", KindText(kind));
            return sp;
        }
        // A value converted to a value stays itself.
        if (to == VMTYPE_VARIABLE) return sp;
        // Undefined and null take the boolean path with the low word of their payload: a zero word
        // becomes 0, false or "false", depending on the target.
        if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) {
            op.norm = Norm::Bool;
            op.i = value.v32;
        } else if (op.norm == Norm::Other) {
            VM_FrameErrorEnd(frame, "DoConv :1: Malformed variable");
            // What is left on the stack goes on through the number getter.
            op.norm = Norm::Real;
            op.d = RValue_ToReal(&value);
        }
        // ConsumeSlot must not run here, as the new handle now owns the reference that the old
        // slot held.
        if (kind == VALUE_STRING && to == VMTYPE_STRING) {
            // The string's reference moves into the new slot.
            uint32_t handle = VM_StringHandleNew(value.pRefString);
            return Put4(end, &handle);
        }
    }
    // This points into the string that the slot holds, so each case has to finish with it before
    // calling ConsumeSlot. A missing string reads as empty.
    const char* text = op.norm == Norm::String && op.s != nullptr && op.s->m_pString != nullptr ? op.s->m_pString : "";
    switch (to) {
        case VMTYPE_DOUBLE: {
            double d = 0;
            switch (op.norm) {
                case Norm::Real:
                    d = op.d;
                    break;
                // A float source loses its fraction on the way to double, unlike a real one: 2.7
                // becomes 2.0 and -2.7 becomes -2.0.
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
            // The source is given up while its bytes are intact; Put8 then overwrites them. The
            // same order holds in the cases below.
            ConsumeSlot(from, sp);
            return VM_GrowStack(Put8(end, &d), frame);
        }
        case VMTYPE_FLOAT: {
            float f = 0;
            switch (op.norm) {
                case Norm::Real:
                case Norm::Float:
                    // Goes through VM_RealToFloat because a plain cast is undefined for values
                    // outside the float range.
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
        // Both integer targets share one 64-bit intermediate and part only when the slot is
        // written: a long may need more stack, an int doesn't.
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
                    // Text is read with the 32-bit limits even for a long target, so "5000000000"
                    // becomes 2147483647.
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
                    // The threshold is strict and one-sided: 0.5 and -3.0 are false, 0.6 is true.
                    b = op.d > 0.5;
                    break;
                case Norm::Int:
                    // Negative whole numbers are false, so -1 converts to false while 1 converts
                    // to true.
                    b = op.i > 0;
                    break;
                case Norm::Long:
                    b = op.l > 0;
                    break;
                case Norm::Bool:
                    b = op.i != 0;
                    break;
                default:
                    // Only the exact lowercase text counts; "True" and "1" are false.
                    b = std::strcmp(text, "true") == 0;
                    break;
            }
            ConsumeSlot(from, sp);
            int32_t v = b ? 1 : 0;
            return Put4(end, &v);
        }
        // Variable sources have returned by now, so what arrives is a plain slot. Numbers own
        // nothing and strings hand their reference over, which is why this case has no
        // ConsumeSlot.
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
                    // The handle is taken out of the slot and its string goes into the value.
                    // Consuming the slot as well would give up the same reference twice.
                    value.pRefString = VM_StringHandleTake(VM_Load<uint32_t>(sp));
                    break;
                default:
                    // Ints, longs and floats all become reals, so a long beyond 2^53 may be
                    // rounded.
                    RValue_InitReal(&value, AsReal(op));
                    break;
            }
            // A value takes 16 bytes, so over a 4-byte source it starts 12 bytes below the old
            // top.
            uint8_t* at = end - 16;
            VM_Store(at, &value, sizeof value);
            return VM_GrowStack(at, frame);
        }
        case VMTYPE_STRING: {
            // The slot is already a string handle and stays as it is; a variable holding a string
            // was dealt with above.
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
            // The text was finished in the local buffer first, so it doesn't depend on the slot
            // just consumed.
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
    // Serves both operators for words with bits in 0x0f00. With negate set, variant 2 keeps the
    // number's sign and the others flip it; without it, variant 2 is the bitwise complement and
    // the others are the logical not.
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
        // The number is read and released before the status is tested, so no exit below has to
        // free it. The copy is used only when the status is done.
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
    // The complement is taken on 32 bits and read as signed before it becomes a real: 5 gives
    // 0xFFFFFFFA, pushed as -6.
    return PushRealValue(end, static_cast<int32_t>(~bits), frame);
}

// Flips the sign bit alone, so 0.0 becomes -0.0, where subtracting from zero would give +0.0. The
// memcpy calls reach the bits without breaking the aliasing rules.
double FlipSign(double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    bits ^= 1ull << 63;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Works in place: the result has the operand's type and size, so sp comes back unchanged.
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
            // Unsigned subtraction keeps the smallest int defined: -2147483648 negates to itself.
            // A boolean 1 becomes -1, which is still non-zero.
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
    // A raw copy is enough, because only number and boolean kinds are written back and those hold
    // no references.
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
            // The text is passed as an argument, so a percent sign in it can't be taken for a
            // format.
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

// Like Negate, changes the slot in place and keeps its type. Words with variant bits go to
// UnaryObject instead.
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
            // Floats go through 32 bits, while doubles use 64: 3.0 gives -4.0.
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
            // A boolean slot is inverted logically, since the bitwise complement of 1 is -2, which
            // is still non-zero.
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
        // Kinds without a complement lose their slot and end in an error, with the message chosen
        // by kind.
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

}  // namespace

// NaN and values within the float range convert directly. The rest are handled by hand, because
// casting them is undefined in C++: 1e39 gives infinity and -1e39 negative infinity.
float VM_RealToFloat(double d) {
    if (std::isnan(d) || std::fabs(d) <= FLT_MAX) return static_cast<float>(d);
    // Beyond the largest float: values that round to it keep it, the rest overflow.
    constexpr double kOverflow = 0x1.ffffffp127;
    // The bound lies halfway between FLT_MAX and 2^128. A value exactly on it goes to infinity, as
    // round-to-nearest-even does.
    float limit = std::fabs(d) < kOverflow ? FLT_MAX : std::numeric_limits<float>::infinity();
    return d < 0 ? -limit : limit;
}

// Reads leading white space, one sign and then digits up to the first other character: "12ab"
// gives 12, "abc" and null give 0.
int32_t VM_TextToInt32(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        // Clamping at every digit keeps the 64-bit sum from overflowing on long texts. The cap is
        // one above the largest int so that "-2147483648" survives; the positive side is cut to
        // 2147483647 below.
        if (magnitude > 2147483648LL) magnitude = 2147483648LL;
    }
    if (negative) return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(magnitude > 2147483647LL ? 2147483647LL : magnitude);
}

// Writes six significant digits, so 3.14159265 becomes 3.14159 and 1234567 becomes 1.23457e+006.
// With a size of zero the output isn't touched.
void VM_FormatReal(double d, char* out, size_t size) {
    if (size == 0) return;
    char text[64];
    // Unlike printf, to_chars ignores the locale and writes no terminator. Six digits with sign
    // and exponent stay far below 64 bytes, so there is room to add one.
    auto result = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 6);
    *result.ptr = '\0';
    // The exponent has at least three digits, as the game's platform writes it.
    char* e = std::strchr(text, 'e');
    if (e != nullptr && (e[1] == '+' || e[1] == '-')) {
        size_t digits = std::strlen(e + 2);
        if (digits < 3) {
            size_t pad = 3 - digits;
            // Moves the exponent digits with their terminator, hence digits + 1; the ranges
            // overlap, so memcpy wouldn't do. For "06" the pad is 1 and the gap is filled to give
            // "006".
            std::memmove(e + 2 + pad, e + 2, digits + 1);
            std::memset(e + 2, '0', pad);
        }
    }
    std::snprintf(out, size, "%s", text);
}

// ---- Handlers ----

uint8_t* DoConv(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    // As in the other handlers here, the unnamed parameter goes unused, because w carries the
    // types and variant.
    return Convert(w, sp, frame);
}

uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Negate(w, sp, frame);
}

uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    return Complement(w, sp, frame);
}
