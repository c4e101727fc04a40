// The operator handlers, run one instruction at a time on a stack built by
// hand: every typed pair of every operator, the edge cases of integer
// arithmetic, shifts and conversions, and the exact error texts. Expected
// numbers were worked out with Python (struct, math.fmod, integer
// arithmetic masked to 32 or 64 bits).
#include "script/vm_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "script/bytecode.h"
#include "script/js_number.h"
#include "script/object_base.h"
#include "script/value_getters.h"
#include "script/variable_list.h"
#include "script_fakes.h"

namespace {

// ---- Slots ----

struct Slot {
    // Describes one operand before it is laid out on the stack. type decides which other fields
    // Push reads: d for real and float, l for int, long and bool, text for strings, and kind with
    // d, l or text for a 16-byte value. Typed slots keep VALUE_REAL as their kind, so a check on
    // kind, such as the one for VALUE_INT64 in ArithmeticEdgeCases, matches only slots made by V
    // and its helpers.
    uint32_t type = VMTYPE_DOUBLE;
    double d = 0;
    int64_t l = 0;
    std::string text;
    // Kept apart from text because std::string cannot tell a null pointer from an empty text, and
    // the operators are tested with both.
    bool nullText = false;
    uint32_t kind = VALUE_REAL;  // of a ".v"
};

Slot D(double d) {
    Slot s;
    s.type = VMTYPE_DOUBLE;
    s.d = d;
    return s;
}
// The number stays a double until Push narrows it, so 1.5 arrives exactly while an input such as
// 0.1 would be rounded there.
Slot F(double f) {
    Slot s;
    s.type = VMTYPE_FLOAT;
    s.d = f;
    return s;
}
Slot I(int64_t i) {
    Slot s;
    s.type = VMTYPE_INT;
    s.l = i;
    return s;
}
Slot L(int64_t l) {
    Slot s;
    s.type = VMTYPE_LONG;
    s.l = l;
    return s;
}
// Takes any integer, not just 0 and 1: a bool slot is a 4-byte number, and cases such as B(5) and
// B(7) check how the handlers treat other nonzero contents.
Slot B(int64_t b) {
    Slot s;
    s.type = VMTYPE_BOOL;
    s.l = b;
    return s;
}
Slot S(const char* text) {
    Slot s;
    s.type = VMTYPE_STRING;
    // A null text becomes handle 0 in Push, while an empty text becomes a handle to an empty
    // record, so the two reach the handler as different operands.
    s.nullText = text == nullptr;
    s.text = text != nullptr ? text : "";
    return s;
}
// Values by kind.
Slot V(uint32_t kind, double d = 0, int64_t l = 0) {
    // The kind decides which number counts: d for real and bool, l for int32 and int64. Kinds for
    // which Push has no payload, such as undefined, null, unset and object, keep eight zero bytes,
    // so an object value made here has a null pointer.
    Slot s;
    s.type = VMTYPE_VARIABLE;
    s.kind = kind;
    s.d = d;
    s.l = l;
    return s;
}
Slot VReal(double d) {
    return V(VALUE_REAL, d);
}
// A bool value carries its number as a double, unlike a bool slot, which is a 4-byte integer;
// VBool(1) and B(1) therefore test different layouts.
Slot VBool(double d) {
    return V(VALUE_BOOL, d);
}
Slot VInt(int64_t i) {
    return V(VALUE_INT32, 0, i);
}
Slot VLong(int64_t l) {
    return V(VALUE_INT64, 0, l);
}
// Here a null text gives a null record pointer inside the value, not a handle of 0 as in a string
// slot.
Slot VStr(const char* text) {
    Slot s = V(VALUE_STRING);
    s.nullText = text == nullptr;
    s.text = text != nullptr ? text : "";
    return s;
}
Slot VArray() {
    return V(VALUE_ARRAY);
}
Slot VPtr() {
    return V(VALUE_PTR);
}
Slot VUndef() {
    return V(VALUE_UNDEFINED);
}
Slot VNull() {
    return V(VALUE_NULL);
}
Slot VUnset() {
    return V(VALUE_UNSET);
}

// The sizes come from the VM itself, so Push and the size checks of the tests cannot disagree with
// it about the layout.
size_t SizeOf(uint32_t type) {
    return static_cast<size_t>(VM_StackSlotSize(static_cast<int>(type)));
}

// Writes the slot below sp and returns the new sp.
uint8_t* Push(uint8_t* sp, const Slot& s) {
    // The stack grows downwards: the pointer first moves by the size of the slot, then the bytes
    // are written at the new top. An int moves it by 4, a real by 8 and a value by 16.
    sp -= SizeOf(s.type);
    switch (s.type) {
        case VMTYPE_DOUBLE:
            VM_Store(sp, &s.d, 8);
            break;
        case VMTYPE_FLOAT: {
            auto f = static_cast<float>(s.d);
            VM_Store(sp, &f, 4);
            break;
        }
        case VMTYPE_INT:
        case VMTYPE_BOOL: {
            auto i = static_cast<int32_t>(s.l);
            VM_Store(sp, &i, 4);
            break;
        }
        case VMTYPE_LONG:
            VM_Store(sp, &s.l, 8);
            break;
        case VMTYPE_STRING: {
            // Handle 0 stands for a null string. Any other text gets a new record and an entry in
            // the handle table, and the handler that takes the operand has to give that entry
            // back.
            uint32_t handle = s.nullText ? 0 : VM_StringHandleNew(RValueString_New(s.text.c_str()));
            VM_Store(sp, &handle, 4);
            break;
        }
        default: {
            RValue v;
            // Clears the whole payload first, because an int32 writes only four of the eight bytes
            // and the rest must not hold leftovers.
            v.v64 = 0;
            v.flags = 0;
            v.kind = s.kind;
            switch (s.kind) {
                case VALUE_REAL:
                case VALUE_BOOL:
                    v.val = s.d;
                    break;
                case VALUE_INT32:
                    v.v32 = static_cast<int32_t>(s.l);
                    break;
                case VALUE_INT64:
                    v.v64 = s.l;
                    break;
                case VALUE_STRING:
                    v.pRefString = s.nullText ? nullptr : RValueString_New(s.text.c_str());
                    break;
                case VALUE_ARRAY:
                    v.pRefArray = RValueArray_New(&v);
                    break;
                case VALUE_PTR:
                    // Some address other than null is enough: the cases either expect a pointer to
                    // be refused or leave the result of comparing it unchecked.
                    v.ptr = &v;
                    break;
                default:
                    break;
            }
            VM_Store(sp, &v, sizeof v);
            break;
        }
    }
    return sp;
}

// What a handler left: the bytes between its stack pointer and the start.
struct Outcome {
    // bytes starts at the top of the stack, so the readers below interpret the topmost slot. Check
    // size first, since an empty vector has nothing to load. The readers convert nothing: Real on
    // a long result shows its bit pattern as a double, which Written relies on to tell the two
    // apart.
    size_t size = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::string> errors;
    std::vector<std::string> thrown;

    double Real() const { return VM_Load<double>(bytes.data()); }
    int32_t Int() const { return VM_Load<int32_t>(bytes.data()); }
    int64_t Long() const { return VM_Load<int64_t>(bytes.data()); }
    float Float() const { return VM_Load<float>(bytes.data()); }
    // Run has already released this value unless its caller took it through the value argument.
    // After that only the kind and a number in it may be used, not a string or array pointer.
    RValue Value() const { return VM_Load<RValue>(bytes.data()); }
};

// The hook lambdas capture nothing, so they reach the list of the current run through this
// pointer. Run sets it before calling the handler and clears it afterwards; a throw hook called
// outside Run would write through null.
std::vector<std::string>* g_thrown = nullptr;

class OperatorTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        // The collector's table and the spare nodes of the named lists keep
        // their first blocks for the run: take them before counting.
        QVObjectBase* warm = QVObjectBase_New(0);
        // The property makes the named list take its first nodes, and the free turns them into
        // spares. The pool is emptied after that, because the pooled object is not among the
        // blocks that stay for the run.
        warm->AddReal("a", 1, 0);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        ScriptTest::SetUp();
        VM_Init();
    }
    void TearDown() override {
        // Default hooks replace the fakes of ObjectOperatorTest, so that these do not reach the
        // next test. The handle count is read after VM_Shutdown and before the base class finishes
        // its own checks.
        VM_SetObjectRuntimeHooks(VMObjectRuntimeHooks());
        g_thrown = nullptr;
        VM_Shutdown();
        EXPECT_EQ(VM_StringHandleCount(), 0);
        ScriptTest::TearDown();
    }

    // Runs one handler with the slots pushed in order (the last on top).
    // A string result is read out and its handle given back.
    Outcome Run(VMHandler handler, uint32_t w, const std::vector<Slot>& slots, std::string* text = nullptr,
                RValue* value = nullptr) {
        // Each run gets a fresh frame and stack, so no case sees the slots of an earlier one.
        // Operands go downwards from stackStart, and whatever lies between the returned pointer
        // and stackStart is the result: two ints put the handler 8 bytes below the start, and an
        // int result leaves it 4 below.
        constexpr size_t kSize = 16384;
        auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(kSize, __FILE__, __LINE__, true));
        VMCallFrame frame = {};
        frame.stack = block;
        frame.stackSize = static_cast<int32_t>(kSize);
        frame.stackStart = block + kSize - 64;
        frame.stackLimit = frame.stackStart;
        frame.codeName = "ops";
        uint8_t* sp = frame.stackStart;
        for (const Slot& s : slots)
            sp = Push(sp, s);
        // The log belongs to the whole test and grows over its runs; only the messages past this
        // mark belong to this one.
        size_t errorsBefore = errors_.log().messages.size();
        std::vector<std::string> thrown;
        g_thrown = &thrown;
        // The frame is a local of this function, so the global pointer to it is set just for the
        // call and taken back as soon as the handler returns.
        g_VMState.currentFrame = &frame;
        // No code pointer is passed: the operators tested here work from the instruction word and
        // the stack alone.
        uint8_t* after = handler(w, sp, nullptr, &frame);
        g_VMState.currentFrame = nullptr;
        g_thrown = nullptr;
        Outcome out;
        out.errors.assign(errors_.log().messages.begin() + static_cast<ptrdiff_t>(errorsBefore),
                          errors_.log().messages.end());
        out.thrown = thrown;
        // A returned pointer outside the frame's stack, such as null, is not read; the outcome
        // then keeps size 0 and no bytes.
        if (after <= frame.stackStart && after >= frame.stack) {
            out.size = static_cast<size_t>(frame.stackStart - after);
            out.bytes.assign(after, frame.stackStart);
        }
        // A string result is read and given back; a value result is handed out.
        if (out.size == 4 && text != nullptr) {
            // Four bytes may also be an int or a bool. The number is then looked up as if it were
            // a handle and text means nothing, so callers compare text only where they expect a
            // string. A string handle is still counted after Run, and the stack proof test uses
            // that to recognise a string result.
            uint32_t handle = VM_Load<uint32_t>(after);
            RValueString* record = VM_StringHandleGet(handle);
            *text = record == nullptr ? "<null>" : record->m_pString != nullptr ? record->m_pString : "";
        }
        if (out.size == 16) {
            // The text is copied out here, before the release below can free the record it lives
            // in.
            RValue v = VM_Load<RValue>(after);
            if (text != nullptr && v.Kind() == VALUE_STRING)
                *text =
                    v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "<null>";
            if (value != nullptr) {
                *value = v;
            } else {
                // Nobody took the value, so its reference is dropped here; out.bytes still holds
                // the same bits, now without a reference behind them.
                RValue_Release(&v);
            }
        }
        // Freed through the frame rather than through block, so the buffer given up is the one the
        // frame holds after the handler has run.
        MemoryManager_Free(frame.stack);
        return out;
    }
};

// typeA is the right operand, which is the top of the stack, and typeB the left one, so callers
// name the types in the reverse order of the slots. With a single operand typeA is that operand,
// and for conv typeB is the target. low selects a variant: the comparison kind shifted left by 8,
// 0x8000 for an unsigned right shift, 0x100 or 0x200 for the object runtime's forms.
uint32_t Word(uint32_t op, uint32_t typeA, uint32_t typeB, uint32_t low = 0) {
    return VM_MakeWord(op, typeA, typeB, low);
}

VMHandler HandlerOf(uint32_t op) {
    // The mask keeps the index within 32 entries. Going through the table, not naming the
    // function, also checks that the operator is registered under its own number.
    return VM_HandlerTable[op & 31u];
}

// ---- Every typed pair ----
//
// Left 7 and right 2 of each type (b is 1, s holds "7" and "2", v a real
// value). A cell names what the operator leaves: d real slot, i int slot,
// l long slot, b bool slot, s string slot, v 16-byte value, or an error:
// E the pair error, T "<op> :: Execution Engine - Cannot operate on string
// type", 1 / 2 the same text tagged ":1:" / ":2:", M "<op> :1: Malformed
// variable" (a float in a slot type without operands).

const char* const kTypes = "dfilbsv";

// Both bools are 1, so two bools always test 1 op 1. The string samples are digits, so joining
// them gives 72 and repeating the right one seven times gives 2222222. A value is a real here;
// other kinds have tables of their own.
Slot Sample(char type, bool left) {
    double n = left ? 7 : 2;
    switch (type) {
        case 'd':
            return D(n);
        case 'f':
            return F(n);
        case 'i':
            return I(static_cast<int64_t>(n));
        case 'l':
            return L(static_cast<int64_t>(n));
        case 'b':
            return B(1);
        case 's':
            return S(left ? "7" : "2");
        default:
            return VReal(n);
    }
}

uint32_t TypeOf(char type) {
    // The position in this string is the type number, so v gives 5 and s gives 6. kTypes lists s
    // before v and serves to index rows and columns; mixing up the two orders would swap strings
    // and values.
    return static_cast<uint32_t>(std::strchr("dfilbvs", type) - "dfilbvs");
}

struct PairTable {
    uint32_t op;
    const char* name;
    const char* rows[7];  // left d f i l b s v, each row right d f i l b s v
    // Values for 7 op 2 (and for the bool cells where they exist).
    double real;
    // Serves int and long cells alike. It differs from real only for div, where 7 / 2 is 3.5 as a
    // real and 3 as an integer.
    int64_t integer;
    double withBool;   // real op bool (7 op 1)
    double boolLeft;   // bool op real (1 op 2)
    // The 0 in the DoXor row is a true result, 1 xor 1. The other zeros belong to operators that
    // refuse two bool slots, so they are not compared.
    int64_t boolBool;  // 1 op 1
};

// The row is the left type and the column the right one. rem is the whole quotient, so 7 rem 2 is
// 3, while mod gives the remainder 1. With bools, and gives 7 & 1 = 1 and 1 & 2 = 0, or gives 7 |
// 1 = 7 and 1 | 2 = 3. A string sample is accepted only by add, beside another string slot, and by
// mul as the right operand.
const PairTable kPairs[] = {
    {VMOP_Add, "DoAdd", {"dEddEEv", "EEEEEEE", "dEilEEv", "dEllEEv", "EEEEEEE", "EEEEEsE", "vEvvEEv"}, 9, 9, 0, 0, 0},
    {VMOP_Sub, "DoSub", {"dEddETv", "EEEEETE", "dEilETv", "dEllETv", "EEEEETE", "TTTTTTT", "vEvvETv"}, 5, 5, 0, 0, 0},
    {VMOP_Mul, "DoMul", {"dEddEsv", "EEEEEEE", "dEilEsv", "dEllEEv", "EEEEEEE", "EEEEEEE", "vEvvEvv"}, 14, 14, 0, 0, 0},
    {VMOP_Div, "DoDiv", {"dEddETv", "EEEEETE", "dEilETv", "dEllETv", "EEEEETE", "TTTTTTT", "vEvvETv"}, 3.5, 3, 0, 0, 0},
    {VMOP_Rem, "DoRem", {"dEddETv", "EEEEETE", "dEilETv", "dEllETv", "EEEEETE", "TTTTTTT", "vEvvETv"}, 3, 3, 0, 0, 0},
    {VMOP_Mod, "DoMod", {"dEddETv", "EEEEETE", "dEilETv", "dEllETv", "EEEEETE", "TTTTTTT", "vEvvETv"}, 1, 1, 0, 0, 0},
    {VMOP_And, "DoAnd", {"dEdddTv", "EEEEETE", "dEilETv", "dEllETv", "dEEEbTv", "TTTTTTT", "vEvvvTv"}, 2, 2, 1, 0, 1},
    {VMOP_Or, "DoOr", {"dEdddTv", "EEEEETE", "dEilETv", "dEllETv", "dEEEbTv", "TTTTTTT", "vEvvvTv"}, 7, 7, 7, 3, 1},
    {VMOP_Xor, "DoXor", {"dEddEEv", "EEEEEEE", "dEilEEv", "dEllEEv", "EEEEbEE", "EEEEEEE", "vEvvEEv"}, 5, 5, 0, 0, 0},
    {VMOP_Shl, "DoShl", {"dEddETv", "EEEEETE", "dEilETv", "dEllETv", "EEEEETE", "TTTTTTT", "vEvvETv"}, 28, 28, 0, 0, 0},
    {VMOP_Shr, "DoShr", {"dEddEEv", "EEEEEEE", "dEilEEv", "dEllEEv", "EEEEEEE", "EEEEEEE", "vEvvEEv"}, 1, 1, 0, 0, 0},
};

TEST_F(OperatorTest, EveryTypedPairOfEveryOperator) {
    for (const PairTable& table : kPairs) {
        for (int li = 0; li < 7; ++li) {
            for (int ri = 0; ri < 7; ++ri) {
                char lt = kTypes[li];
                char rt = kTypes[ri];
                char cell = table.rows[li][ri];
                SCOPED_TRACE(std::string(table.name) + " " + lt + "," + rt + " -> " + cell);
                std::string text;
                Outcome out = Run(HandlerOf(table.op), Word(table.op, TypeOf(rt), TypeOf(lt)),
                                  {Sample(lt, true), Sample(rt, false)}, &text);
                bool withBool = lt == 'b' || rt == 'b';
                // A bool on the left decides first, so for two bools this picks boolLeft; that
                // does no harm to the result, because such a pair is either a b cell, compared
                // with boolBool, or an error.
                double expected = lt == 'b' ? table.boolLeft : withBool ? table.withBool : table.real;
                switch (cell) {
                    case 'E':
                        ASSERT_EQ(out.errors.size(), 1u);
                        // DoSub writes its text without the space before the colons, and the
                        // comparison is exact.
                        EXPECT_EQ(out.errors[0],
                                  std::string(table.name) +
                                      (table.op == VMOP_Sub ? ":: Execution Error" : " :: Execution Error"));
                        break;
                    case 'T':
                        ASSERT_EQ(out.errors.size(), 1u);
                        EXPECT_EQ(out.errors[0],
                                  std::string(table.name) + " :: Execution Engine - Cannot operate on string type");
                        break;
                    case 'd':
                        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
                        ASSERT_EQ(out.size, 8u);
                        EXPECT_EQ(out.Real(), expected);
                        break;
                    case 'i':
                        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
                        ASSERT_EQ(out.size, 4u);
                        EXPECT_EQ(out.Int(), table.integer);
                        break;
                    case 'l':
                        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
                        ASSERT_EQ(out.size, 8u);
                        EXPECT_EQ(out.Long(), table.integer);
                        break;
                    case 'b':
                        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
                        ASSERT_EQ(out.size, 4u);
                        EXPECT_EQ(out.Int(), table.boolBool);
                        break;
                    case 's':
                        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
                        ASSERT_EQ(out.size, 4u);
                        // Add joins 7 and 2 to 72. Mul takes its left operand as a count and
                        // repeats the text 2 seven times.
                        EXPECT_EQ(text, table.op == VMOP_Add ? "72" : "2222222");
                        break;
                    case 'v': {
                        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
                        ASSERT_EQ(out.size, 16u);
                        RValue v = out.Value();
                        // Among the cells that leave a value, a string on the right occurs for mul
                        // alone, where the value 7 repeats the text; the others hold a real.
                        if (rt == 's') {
                            EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_STRING));
                            EXPECT_EQ(text, "2222222");
                        } else {
                            EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_REAL));
                            EXPECT_EQ(v.val, expected);
                        }
                        break;
                    }
                    default:
                        // A letter that this switch does not handle fails the test instead of
                        // passing unchecked.
                        FAIL() << "bad cell";
                }
            }
        }
    }
}

// ---- The stack proof's model of the operators ----
//
// The load-time proof (bytecode.cpp) knows which slot each typed operator
// leaves, so that it can check what comes after; that model must be what the
// handlers write. For every operator and every pair (or single type) the
// proof's top slot after the instruction is compared with what the handler
// left on a stack built by hand: a real or a long for 8 bytes, a string
// handle or a number for 4, a value for 16. A pair that the handler refuses
// must be one after which the proof goes no further, unless a value operand
// decides (a value of another kind would be taken).

// Code that pushes a sample of the type (7 left, 2 right, as Sample does).
void PushWords(std::vector<uint32_t>* words, char type, bool left) {
    // Each push is an instruction word, with the type number of TypeOf from bit 16 upwards,
    // followed by its constant. A double and a long take two words, low half first; the high half
    // of the long is 0 because 7 and 2 are small and positive.
    int32_t n = left ? 7 : 2;
    double d = n;
    float f = static_cast<float>(n);
    uint64_t bits = 0;
    uint32_t fbits = 0;
    std::memcpy(&bits, &d, 8);
    std::memcpy(&fbits, &f, 4);
    switch (type) {
        case 'd':
            words->insert(words->end(), {0xC0000000u, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
            break;
        case 'f':
            words->insert(words->end(), {0xC0010000u, fbits});
            break;
        case 'i':
            words->insert(words->end(), {0xC0020000u, static_cast<uint32_t>(n)});
            break;
        case 'l':
            words->insert(words->end(), {0xC0030000u, static_cast<uint32_t>(n), 0});
            break;
        case 'b':
            words->insert(words->end(), {0xC0040000u, 1});
            break;
        case 's':
            // Index 0 into the string table. The proof is told through stringCount that there is
            // one entry, and the test installs a table of that size.
            words->insert(words->end(), {0xC0060000u, 0});
            break;
        default:  // a real value
            // A value is made in two steps, a pushed real and a conversion to the variable type,
            // so the proof has to follow a conv before it reaches the operator under test.
            words->insert(words->end(), {0xC0000000u, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32),
                                         Word(VMOP_Conv, VMTYPE_DOUBLE, VMTYPE_VARIABLE)});
            break;
    }
}

// The proof's slot on top after the words: a type letter, or 0 when the end
// cannot be reached (the instruction always fails).
char ProvenTop(const std::vector<uint32_t>& words) {
    // Runs the load-time check on the words and asks for the state just past the last one. The
    // check has to accept the code even if its last instruction always fails; that case shows up
    // as a node of 0 or less, not as a rejection.
    VMCodeLimits limits;
    limits.stringCount = 1;
    VMCodeShapes shapes;
    char reason[256];
    auto length = static_cast<int>(4 * words.size());
    EXPECT_TRUE(
        VM_CheckCode(reinterpret_cast<const uint8_t*>(words.data()), length, 0, limits, reason, sizeof reason, &shapes))
        << reason;
    int32_t node = shapes.Before(length);
    if (node <= 0) return 0;
    uint8_t kind = shapes.nodes[static_cast<size_t>(node)].kind;
    // The kind of the slot is a type number, so it indexes the same letter order as TypeOf. A kind
    // beyond strings has no letter here and gives a question mark.
    return kind <= VMTYPE_STRING ? "dfilbvs"[kind] : '?';
}

// What the handler left, in the same letters: d or l for 8 bytes (told apart
// by the expected number), s for a string handle (a handle more than the
// operands left), n for a 4-byte number, v for a value, 0 for a refusal.
char Written(const Outcome& out, int newHandles, double real, int64_t integer) {
    // Errors are looked at before the bytes, because a refused instruction may leave its operands
    // or nothing at all on the stack.
    if (!out.errors.empty()) return 0;
    switch (out.size) {
        case 16:
            return 'v';
        case 8:
            // The same eight bytes are tried as a double and then as a long. For 7 + 2 the double
            // 9.0 and the long 9 have different bits, so only one can match. A zero has the same
            // bits in both forms and is reported as d.
            return out.Real() == real ? 'd' : out.Long() == integer ? 'l' : '?';
        case 4:
            // After a success the handles of the operands are gone, so a difference of one comes
            // from the result. Any other difference means an operand was kept or given back twice.
            return newHandles == 1 ? 's' : newHandles == 0 ? 'n' : '?';
        default:
            return '?';
    }
}

bool Agrees(char proven, char written) {
    // An int and a bool look alike in memory, so n accepts both. A proven float does not pass
    // here; callers check floats on their own.
    return written == 'n' ? proven == 'i' || proven == 'b' : proven == written;
}

TEST_F(OperatorTest, TheStackProofModelsWhatEachTypedOperatorLeaves) {
    const std::vector<std::string> strings = {"7"};
    // The table holds a pointer into strings, which therefore has to live as long as the table is
    // installed.
    std::vector<const char*> table = {strings[0].c_str()};
    VM_SetStringTable(table.data(), 1);
    for (const PairTable& pairs : kPairs) {
        for (int li = 0; li < 7; ++li) {
            for (int ri = 0; ri < 7; ++ri) {
                char lt = kTypes[li];
                char rt = kTypes[ri];
                SCOPED_TRACE(std::string(pairs.name) + " " + lt + "," + rt);
                uint32_t word = Word(pairs.op, TypeOf(rt), TypeOf(lt));
                std::vector<uint32_t> words;
                PushWords(&words, lt, true);
                PushWords(&words, rt, false);
                words.push_back(word);
                char proven = ProvenTop(words);
                // Counted before Run, because Run itself creates the handles of string operands.
                int handles = VM_StringHandleCount();
                Outcome out = Run(HandlerOf(pairs.op), word, {Sample(lt, true), Sample(rt, false)});
                bool withBool = lt == 'b' || rt == 'b';
                double real = lt == 'b' ? pairs.boolLeft : withBool ? pairs.withBool : pairs.real;
                char written = Written(out, VM_StringHandleCount() - handles, real, pairs.integer);
                if (written == 0) {
                    // The proof may go on past a refused pair only when a value is involved, since
                    // its kind is known at run time alone. A string slot plus the value 7 is
                    // refused, for example, but a string slot plus a string value is joined.
                    EXPECT_TRUE(proven == 0 || lt == 'v' || rt == 'v') << "proven " << proven;
                } else {
                    EXPECT_TRUE(Agrees(proven, written)) << "proven " << proven << ", written " << written;
                    // The bool pairs leave a bool slot, the others an int.
                    if (written == 'n') {
                        // Agrees cannot separate an int from a bool, so the proven letter is also
                        // compared with the table's own cell.
                        EXPECT_EQ(proven, pairs.rows[li][ri]);
                    }
                }
            }
        }
    }
    // One operand: negation and complement in place, conversion to each type,
    // comparison to a bool slot.
    struct Single {
        uint32_t op;
        uint32_t low;
        const char* name;
    };
    const Single singles[] = {{VMOP_Neg, 0, "neg"}, {VMOP_Not, 0, "not"}};
    for (const Single& single : singles) {
        for (int ti = 0; ti < 7; ++ti) {
            char t = kTypes[ti];
            SCOPED_TRACE(std::string(single.name) + " " + t);
            uint32_t word = Word(single.op, TypeOf(t), 0, single.low);
            std::vector<uint32_t> words;
            PushWords(&words, t, false);
            words.push_back(word);
            char proven = ProvenTop(words);
            int handles = VM_StringHandleCount();
            Outcome out = Run(HandlerOf(single.op), word, {Sample(t, false)});
            // For the operand 2: negated it is -2, complemented -3. A bool operand leaves four
            // bytes, for which Written does not consult these numbers.
            double real = single.op == VMOP_Neg ? -2.0 : -3.0;
            char written = Written(out, VM_StringHandleCount() - handles, real, single.op == VMOP_Neg ? -2 : -3);
            if (written == 0) {
                // No exception for values here: the sample is a real value, which both operators
                // take, so a refusal is certain from the type and the proof must stop.
                EXPECT_EQ(proven, 0);
            } else if (t == 'f') {
                // A float stays a float slot: 4 bytes, no handle.
                EXPECT_EQ(written, 'n');
                EXPECT_EQ(proven, 'f');
            } else {
                EXPECT_TRUE(Agrees(proven, written)) << "proven " << proven << ", written " << written;
            }
        }
    }
    for (int fi = 0; fi < 7; ++fi) {
        for (int ti = 0; ti < 7; ++ti) {
            char from = kTypes[fi];
            char to = kTypes[ti];
            SCOPED_TRACE(std::string("conv ") + from + "," + to);
            // The source goes where the right operand's type usually stands, the target where the
            // left one does.
            uint32_t word = Word(VMOP_Conv, TypeOf(from), TypeOf(to));
            std::vector<uint32_t> words;
            PushWords(&words, from, false);
            words.push_back(word);
            char proven = ProvenTop(words);
            int handles = VM_StringHandleCount();
            Outcome out = Run(HandlerOf(VMOP_Conv), word, {Sample(from, false)});
            // The sample is 2, or 1 from a bool, and the string sample is the text 2, so these two
            // numbers are enough to tell a real result from a long one.
            char written = Written(out, VM_StringHandleCount() - handles, from == 'b' ? 1.0 : 2.0, from == 'b' ? 1 : 2);
            // With these samples all 49 pairs convert, so a refusal ends the test before its
            // letter is compared with the proof.
            ASSERT_NE(written, 0) << out.errors[0];
            if (to == 'f') {
                // A float result is four bytes without a handle. Agrees would reject a proven f
                // for it, hence the separate check.
                EXPECT_EQ(written, 'n');
                EXPECT_EQ(proven, 'f');
            } else if (to == 'b' && from == 'b') {
                EXPECT_EQ(proven, 'b');
            } else {
                EXPECT_TRUE(Agrees(proven, written)) << "proven " << proven << ", written " << written;
                EXPECT_EQ(proven, to);
            }
        }
    }
    for (int li = 0; li < 7; ++li) {
        for (int ri = 0; ri < 7; ++ri) {
            char lt = kTypes[li];
            char rt = kTypes[ri];
            SCOPED_TRACE(std::string("set ") + lt + "," + rt);
            uint32_t word = Word(VMOP_Set, TypeOf(rt), TypeOf(lt), VMCMP_EQ << 8);
            std::vector<uint32_t> words;
            PushWords(&words, lt, true);
            PushWords(&words, rt, false);
            words.push_back(word);
            char proven = ProvenTop(words);
            int handles = VM_StringHandleCount();
            Outcome out = Run(HandlerOf(VMOP_Set), word, {Sample(lt, true), Sample(rt, false)});
            // No comparison leaves eight bytes, so the numbers for telling d from l are simply 0.
            // Refused pairs are passed over; a pair that is taken must leave a bool slot.
            char written = Written(out, VM_StringHandleCount() - handles, 0, 0);
            if (written != 0) {
                EXPECT_EQ(written, 'n');
                EXPECT_EQ(proven, 'b');
            }
        }
    }
    // Takes the table away from the VM before the vectors it points into are destroyed.
    VM_SetStringTable(nullptr, 0);
}

// ---- Values of the arithmetic ----

struct ArithCase {
    const char* what;
    uint32_t op;
    Slot left;
    Slot right;
    // Extra bits of the instruction word. The rows use 0x8000, which asks a right shift for its
    // unsigned form.
    uint32_t low;
    char result;  // d, i, l, v (real value), I (int32 value), L (int64 value), B (bool value)
    // Expected number when the result is a real or a bool value; the integer results are compared
    // with l instead.
    double d;
    int64_t l;
};

const double kInf = std::numeric_limits<double>::infinity();
// Held in 64 bits although it is the 32-bit minimum, because operands and expected integers are
// passed as int64_t.
constexpr int64_t kMin32 = -2147483648LL;
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// A right shift with a real on the right shifts first and then reads the result as unsigned. For
// D(-8) by 1, -8 >> 1 is -4, which as 64 unsigned bits is 2^64 - 4 and rounds to 2^64 as a double.
// With an int on the left the same -4 is read as 32 bits, 4294967292. A long shifted by an int
// keeps just the low word of -4, 0xfffffffc.
const ArithCase kArith[] = {
    {"add.i.i wraps", VMOP_Add, I(2147483647), I(1), 0, 'i', 0, kMin32},
    {"sub.i.i wraps", VMOP_Sub, I(kMin32), I(1), 0, 'i', 0, 2147483647},
    {"mul.i.i wraps", VMOP_Mul, I(65536), I(65536), 0, 'i', 0, 0},
    {"add.l.l wraps", VMOP_Add, L(std::numeric_limits<int64_t>::max()), L(1), 0, 'l', 0, kMin64},
    {"add int+long sign-extends", VMOP_Add, I(-1), L(5), 0, 'l', 0, 4},
    {"mul.l.i", VMOP_Mul, L(3000000000LL), I(3), 0, 'l', 0, 9000000000LL},
    {"div.i.i truncates", VMOP_Div, I(-7), I(2), 0, 'i', 0, -3},
    {"div min by -1", VMOP_Div, I(kMin32), I(-1), 0, 'i', 0, kMin32},
    {"div.l min by -1", VMOP_Div, L(kMin64), L(-1), 0, 'l', 0, kMin64},
    {"div.d by 0", VMOP_Div, D(1), D(0), 0, 'd', kInf, 0},
    {"div.d by int 0", VMOP_Div, D(-1), I(0), 0, 'd', -kInf, 0},
    {"rem.d.d 7.9 2.5", VMOP_Rem, D(7.9), D(2.5), 0, 'd', 3, 0},
    {"rem.i.i", VMOP_Rem, I(-7), I(2), 0, 'i', 0, -3},
    {"rem.i.d truncates on 32 bits", VMOP_Rem, I(100), D(7.9), 0, 'd', 14, 0},
    {"rem min by -1", VMOP_Rem, I(kMin32), I(-1), 0, 'i', 0, kMin32},
    {"rem.d of a huge left", VMOP_Rem, D(1e300), D(1), 0, 'd', -9223372036854775808.0, 0},
    {"mod.d.d -7.5 2", VMOP_Mod, D(-7.5), D(2), 0, 'd', -1.5, 0},
    {"mod.i.i sign of left", VMOP_Mod, I(-7), I(3), 0, 'i', 0, -1},
    {"mod.l.i", VMOP_Mod, L(10000000007LL), I(10), 0, 'l', 0, 7},
    {"mod min by -1", VMOP_Mod, I(kMin32), I(-1), 0, 'i', 0, 0},
    {"mod.l min by -1", VMOP_Mod, L(kMin64), L(-1), 0, 'l', 0, 0},
    {"and.d.d on 64 bits", VMOP_And, D(-1), D(4294967296.0 + 5), 0, 'd', 4294967301.0, 0},
    {"or.i.l", VMOP_Or, I(-2), L(1), 0, 'l', 0, -1},
    {"xor.i.i", VMOP_Xor, I(6), I(3), 0, 'i', 0, 5},
    {"and of a NaN is the minimum", VMOP_And, D(std::nan("")), D(-1), 0, 'd', -9223372036854775808.0, 0},
    // Shifts: 32 bits count right & 31; 64 bits count the low 8 bits and give 0 past 63.
    {"shl.i.i by 33", VMOP_Shl, I(1), I(33), 0, 'i', 0, 2},
    {"shl.i.i by 31", VMOP_Shl, I(1), I(31), 0, 'i', 0, kMin32},
    {"shl.l.l by 64", VMOP_Shl, L(1), L(64), 0, 'l', 0, 0},
    {"shl.l.l by 256", VMOP_Shl, L(1), L(256), 0, 'l', 0, 1},
    {"shl.l.l by 63", VMOP_Shl, L(1), L(63), 0, 'l', 0, kMin64},
    {"shl.l.i by -1 (255)", VMOP_Shl, L(1), I(-1), 0, 'l', 0, 0},
    {"shl.i.l sign-extends", VMOP_Shl, I(-1), L(40), 0, 'l', 0, -1099511627776LL},
    {"shl.i.d on 32 bits", VMOP_Shl, I(3), D(31), 0, 'd', -2147483648.0, 0},
    {"shl.d.d", VMOP_Shl, D(3), D(62), 0, 'd', -4611686018427387904.0, 0},
    {"shr.i.i", VMOP_Shr, I(-8), I(1), 0, 'i', 0, -4},
    {"shr.i.i unsigned", VMOP_Shr, I(-8), I(1), 0x8000, 'i', 0, 2147483644},
    {"shr.d.d reads unsigned", VMOP_Shr, D(-8), D(1), 0, 'd', 18446744073709551616.0, 0},
    {"shr.i.d reads unsigned 32", VMOP_Shr, I(-8), D(1), 0, 'd', 4294967292.0, 0},
    {"shr.l.l by 64 fills the sign", VMOP_Shr, L(-5), L(64), 0, 'l', 0, -1},
    {"shr.l.l by 200 of a positive", VMOP_Shr, L(5), L(200), 0, 'l', 0, 0},
    {"shr.l.l unsigned clears bit 63", VMOP_Shr, L(-8), L(1), 0x8000, 'l', 0, 0x7ffffffffffffffcLL},
    {"shr.l.i keeps the low word", VMOP_Shr, L(-8), I(1), 0, 'l', 0, 0xfffffffcLL},
    {"shr.l.i unsigned clears bit 31", VMOP_Shr, L(-8), I(1), 0x8000, 'l', 0, 0x7ffffffcLL},
    {"shr.i.l keeps 64 bits", VMOP_Shr, I(-8), L(1), 0, 'l', 0, -4},
    // Values: the left value's kind, or the right one's when the left is typed.
    {"add.v.v int32", VMOP_Add, VInt(2147483647), VInt(1), 0, 'I', 0, kMin32},
    {"add.v.v int64", VMOP_Add, VLong(1), VLong(2), 0, 'L', 0, 3},
    {"add int32 value and int", VMOP_Add, VInt(5), I(6), 0, 'I', 0, 11},
    {"add int and int32 value", VMOP_Add, I(5), VInt(6), 0, 'I', 0, 11},
    {"add int32 value and long", VMOP_Add, VInt(5), L(6), 0, 'L', 0, 11},
    {"add bool value and real", VMOP_Add, VBool(1), D(2), 0, 'B', 3, 0},
    {"add real value and int32 value", VMOP_Add, VReal(1.5), VInt(2), 0, 'v', 3.5, 0},
    {"add int32 value and real (a real value)", VMOP_Add, VInt(2), D(1.5), 0, 'v', 3.5, 0},
    {"div.v.v int64 by 0 value", VMOP_Div, VLong(7), VReal(0), 0, 'L', 0, 0},
};

TEST_F(OperatorTest, ArithmeticEdgeCases) {
    for (const ArithCase& c : kArith) {
        SCOPED_TRACE(c.what);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.right.type, c.left.type, c.low), {c.left, c.right});
        // Typed long slots keep VALUE_REAL as their kind, so of the div rows only the one with an
        // int64 value on the left comes in here.
        if (c.op == VMOP_Div && c.left.kind == VALUE_INT64) {
            // An int64 value over a real: a real quotient in a real value.
            ASSERT_EQ(out.size, 16u);
            EXPECT_EQ(out.Value().Kind(), static_cast<uint32_t>(VALUE_REAL));
            // Dividing 7 by a real 0 gives infinity, not a divide-by-zero error. The expected
            // result of this row stands here; its result, d and l fields are not read.
            EXPECT_EQ(out.Value().val, kInf);
            continue;
        }
        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
        switch (c.result) {
            case 'd':
                ASSERT_EQ(out.size, 8u);
                // rem truncates a real divisor before it divides: 100 rem 7.9 is 100 / 7 = 14. A
                // real beyond the 64-bit range becomes the minimum, so 1e300 rem 1 gives -2^63.
                // For shl, 3 shifted by 62 sets bits 62 and 63, which read as a signed number is
                // -2^62.
                EXPECT_EQ(out.Real(), c.d);
                break;
            case 'i':
                ASSERT_EQ(out.size, 4u);
                // 32-bit results wrap: 2147483647 + 1 is -2147483648, and 65536 * 65536 is 2^32,
                // whose low word is 0. The minimum divided by -1 has no 32-bit answer and gives
                // itself. A shift by 33 counts as a shift by 1, so 1 becomes 2.
                EXPECT_EQ(out.Int(), c.l);
                break;
            case 'l':
                ASSERT_EQ(out.size, 8u);
                // For a long, a shift count of 256 has low byte 0 and leaves 1 unchanged, 64 is
                // past the last bit and gives 0, and an int count of -1 is read as 255, which
                // gives 0 too. A mixed int is sign-extended first, so -1 + 5 is 4.
                EXPECT_EQ(out.Long(), c.l);
                break;
            default: {
                ASSERT_EQ(out.size, 16u);
                RValue v = out.Value();
                // The result kind depends on both sides: an int32 value with an int stays int32,
                // with a long it becomes int64, and with a real it becomes a real value. A bool
                // value plus a real stays a bool value, holding 3 for 1 + 2.
                uint32_t kind = c.result == 'I'   ? VALUE_INT32
                                : c.result == 'L' ? VALUE_INT64
                                : c.result == 'B' ? VALUE_BOOL
                                                  : VALUE_REAL;
                EXPECT_EQ(v.Kind(), kind);
                if (kind == VALUE_INT32) {
                    EXPECT_EQ(v.v32, c.l);
                }
                if (kind == VALUE_INT64) {
                    EXPECT_EQ(v.v64, c.l);
                }
                if (kind == VALUE_REAL || kind == VALUE_BOOL) {
                    // Real and bool values share the double field, so one comparison serves both
                    // kinds.
                    EXPECT_EQ(v.val, c.d);
                }
                break;
            }
        }
    }
}

TEST_F(OperatorTest, StringOperators) {
    struct Case {
        uint32_t op;
        Slot left;
        Slot right;
        const char* text;
        // Tells the form of the result: 4 for a string slot, and 16 for a string value, which
        // follows as soon as one of the operands is a value.
        size_t size;
    } cases[] = {
        {VMOP_Add, S("ab"), S("c"), "abc", 4},
        {VMOP_Add, S(nullptr), S("x"), "x", 4},
        {VMOP_Add, VStr("ab"), VStr("c"), "abc", 16},
        {VMOP_Add, S("ab"), VStr(nullptr), "ab", 16},
        {VMOP_Mul, I(3), S("ab"), "ababab", 4},
        {VMOP_Mul, I(0), S("ab"), "", 4},
        {VMOP_Mul, I(-4), S("ab"), "", 4},
        {VMOP_Mul, D(2.9), S("xy"), "xyxy", 4},
        {VMOP_Mul, VReal(3), S("z"), "zzz", 16},
        {VMOP_Mul, I(2), VStr("q"), "qq", 16},
        // A repeat too long for a string record gives the empty text.
        {VMOP_Mul, D(1e12), S("abc"), "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text;
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.right.type, c.left.type), {c.left, c.right}, &text);
        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
        ASSERT_EQ(out.size, c.size);
        // A null string joins like an empty one, so null plus x is x. A repeat count is truncated,
        // so 2.9 repeats xy twice, and a count of 0 or below leaves an empty text.
        EXPECT_EQ(text, c.text);
        if (c.size == 16) {
            // The value has been released inside Run, but its kind is part of the copied bytes and
            // can still be read.
            EXPECT_EQ(out.Value().Kind(), static_cast<uint32_t>(VALUE_STRING));
        }
    }
}

TEST_F(OperatorTest, JoiningReleasesBothOperands) {
    RValueString* a = RValueString_New("ab");
    RValueString* b = RValueString_New("c");
    // Gives each record a second reference: one belongs to the stack slot and is handed to DoAdd,
    // the other stays with the test so that the counts can be read afterwards.
    ++a->m_refCount;
    ++b->m_refCount;
    // Built by hand so that the test keeps a count of each record.
    constexpr size_t kSize = 4096;
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(kSize, __FILE__, __LINE__, true));
    VMCallFrame frame = {};
    frame.stack = block;
    frame.stackSize = kSize;
    frame.stackStart = frame.stackLimit = block + kSize - 64;
    RValue values[2];
    for (int k = 0; k < 2; ++k) {
        values[k].v64 = 0;
        values[k].flags = 0;
        values[k].kind = VALUE_STRING;
    }
    values[0].pRefString = a;
    values[1].pRefString = b;
    // Room for two 16-byte values. The left one is pushed first and so lies higher, at sp + 16;
    // the right one is on top, at sp.
    uint8_t* sp = frame.stackStart - 32;
    VM_Store(sp + 16, &values[0], 16);
    VM_Store(sp, &values[1], 16);
    uint8_t* after = DoAdd(Word(VMOP_Add, VMTYPE_VARIABLE, VMTYPE_VARIABLE), sp, nullptr, &frame);
    // Two values were taken and one was left, so the pointer moves from 32 to 16 bytes below the
    // start.
    ASSERT_EQ(after, frame.stackStart - 16);
    RValue joined = VM_Load<RValue>(after);
    EXPECT_STREQ(joined.pRefString->m_pString, "abc");
    // DoAdd gave up the references of the stack, so the counts went from 2 to 1. A 2 here would be
    // a leak; a further release would free a record that the test still holds.
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_EQ(b->m_refCount, 1);
    RValue_Release(&joined);
    RValueString_Drop(a);
    RValueString_Drop(b);
    MemoryManager_Free(block);
}

// ---- Error texts ----

struct ErrorCase {
    uint32_t op;
    Slot left;
    Slot right;
    const char* text;
    // Has a default so that the rows below can leave it out.
    uint32_t low = 0;
};

std::vector<ErrorCase> ErrorCases() {
    // The table has two parts: four refused kinds on either side of eleven operators, 88 rows, and
    // 40 rows written out for strings, zero divisors and slot pairs that no operator takes. The
    // vector owns copies of the slots, since the arrays they come from are local.
    std::vector<ErrorCase> cases;
    // The refused kinds of every two-operand operator, right (":1:") and left (":2:").
    struct Names {
        uint32_t op;
        const char* right[4];  // array, pointer, undefined, null
        // The texts are not uniform, so they are spelled out: mul names neither the operator nor
        // the side, and shl marks its right operand with two colons where the others have a 1
        // between them.
        const char* left[4];
    } names[] = {
        {VMOP_Add,
         {"DoAdd :1: illegal array use", "DoAdd :1: illegal pointer use", "DoAdd :1: undefined value",
          "DoAdd :1: Malformed variable"},
         {"DoAdd :2: illegal array use", "DoAdd :2: illegal pointer use", "DoAdd :2: undefined value",
          "DoAdd :2: Malformed variable"}},
        {VMOP_Sub,
         {"DoSub :1: illegal array use", "DoSub :1: illegal pointer use", "DoSub :1: undefined value",
          "DoSub :1: Malformed variable"},
         {"DoSub :2: illegal array use", "DoSub :2: illegal pointer use", "DoSub :2: undefined value",
          "DoSub :2: Malformed variable"}},
        {VMOP_Mul,
         {"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"},
         {"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"}},
        {VMOP_Div,
         {"DoDiv :1: illegal array use", "DoDiv :1: illegal pointer use", "DoDiv :1: undefined value",
          "DoDiv :1: Malformed variable"},
         {"DoDiv :2: illegal array use", "DoDiv :2: illegal pointer use", "DoDiv :2: undefined value",
          "DoDiv :2: Malformed variable"}},
        {VMOP_Rem,
         {"DoRem :1: illegal array use", "DoRem :1: illegal pointer use", "DoRem :1: undefined value",
          "DoRem :1: Malformed variable"},
         {"DoRem :2: illegal array use", "DoRem :2: illegal pointer use", "DoRem :2: undefined value",
          "DoRem :2: Malformed variable"}},
        {VMOP_Mod,
         {"DoMod :1: illegal array use", "DoMod :1: illegal pointer use", "DoMod :1: undefined value",
          "DoMod :1: Malformed variable"},
         {"DoMod :2: illegal array use", "DoMod :2: illegal pointer use", "DoMod :2: undefined value",
          "DoMod :2: Malformed variable"}},
        {VMOP_And,
         {"DoAnd :1: illegal array use", "DoAnd :1: illegal pointer use", "DoAnd :1: undefined value",
          "DoAnd :1: Malformed variable"},
         {"DoAnd :2: illegal array use", "DoAnd :2: illegal pointer use", "DoAnd :2: undefined value",
          "DoAnd :2: Malformed variable"}},
        {VMOP_Or,
         {"DoOr :1: illegal array use", "DoOr :1: illegal pointer use", "DoOr :1: undefined value",
          "DoOr :1: Malformed variable"},
         {"DoOr :2: illegal array use", "DoOr :2: illegal pointer use", "DoOr :2: undefined value",
          "DoOr :2: Malformed variable"}},
        {VMOP_Xor,
         {"DoXor :1: illegal array use", "DoXor :1: illegal pointer use", "DoXor :1: undefined value",
          "DoXor :1: Malformed variable"},
         {"DoXor :2: illegal array use", "DoXor :2: illegal pointer use", "DoXor :2: undefined value",
          "DoXor :2: Malformed variable"}},
        {VMOP_Shl,
         {"DoShl :: illegal array use", "DoShl :: illegal pointer use", "DoShl :: undefined value",
          "DoShl :: Malformed variable"},
         {"DoShl :2: illegal array use", "DoShl :2: illegal pointer use", "DoShl :2: undefined value",
          "DoShl :2: Malformed variable"}},
        {VMOP_Shr,
         {"DoShr :1: illegal array use", "DoShr :1: illegal pointer use", "DoShr :1: undefined value",
          "DoShr :1: Malformed variable"},
         {"DoShr :2: illegal array use", "DoShr :2: illegal pointer use", "DoShr :2: undefined value",
          "DoShr :2: Malformed variable"}},
    };
    // The order must match right and left in Names, array, pointer, undefined, null, because one
    // index picks both the operand and its text.
    Slot bad[4] = {VArray(), VPtr(), VUndef(), VNull()};
    for (const Names& n : names) {
        for (int k = 0; k < 4; ++k) {
            // The other operand is a real 1, which all these operators accept, so the message can
            // only be about the bad one. The next line puts the same operand on the left.
            cases.push_back({n.op, D(1), bad[k], n.right[k]});
            cases.push_back({n.op, bad[k], D(1), n.left[k]});
        }
    }
    // String values and slots, by side.
    const ErrorCase strings[] = {
        {VMOP_Sub, VStr("a"), D(1), "DoSub :: Execution Engine - Cannot operate on string type"},
        {VMOP_Sub, D(1), VStr("a"), "DoSub :: Execution Engine - Cannot operate on string type"},
        {VMOP_Div, D(1), VStr("a"), "DoDiv :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Div, VStr("a"), D(1), "DoDiv :: Execution Engine - Cannot operate on string type"},
        {VMOP_Rem, D(1), VStr("a"), "DoRem :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Rem, S("a"), D(1), "DoRem :: Execution Engine - Cannot operate on string type"},
        {VMOP_Mod, D(1), VStr("a"), "DoMod :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Mod, D(1), S("a"), "DoMod :: Execution Engine - Cannot operate on string type"},
        {VMOP_And, D(1), VStr("a"), "DoAnd :1: Execution Engine - Cannot operate on string type"},
        {VMOP_And, VStr("a"), D(1), "DoAnd :2: Execution Engine - Cannot operate on string type"},
        {VMOP_And, S("a"), I(1), "DoAnd :: Execution Engine - Cannot operate on string type"},
        {VMOP_Or, D(1), VStr("a"), "DoOr :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Or, VStr("a"), D(1), "DoOr :2: Execution Engine - Cannot operate on string type"},
        {VMOP_Or, I(1), S("a"), "DoOr :: Execution Engine - Cannot operate on string type"},
        {VMOP_Xor, D(1), VStr("a"), "DoXor :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Xor, VStr("a"), D(1), "DoXor :2: Execution Engine - Cannot operate on string type"},
        {VMOP_Xor, S("a"), S("b"), "DoXor :: Execution Error"},
        {VMOP_Shl, D(1), VStr("a"), "DoShl :: Execution Engine - Cannot operate on string type"},
        {VMOP_Shl, VStr("a"), D(1), "DoShl :2: Execution Engine - Cannot operate on string type"},
        {VMOP_Shr, D(1), VStr("a"), "DoShr :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Shr, VStr("a"), D(1), "DoShr :2: Execution Engine - Cannot operate on string type"},
        {VMOP_Shr, S("a"), I(1), "DoShr :: Execution Error"},
        {VMOP_Add, S("a"), I(1), "DoAdd :: Execution Error"},
        {VMOP_Add, VStr("a"), VReal(1), "DoAdd :: Execution Error"},
        {VMOP_Mul, S("a"), I(2), "DoMul :: Execution Error"},
        {VMOP_Mul, L(2), S("a"), "DoMul :: Execution Error"},
        // Division by zero.
        {VMOP_Div, I(1), I(0), "DoDiv :: Divide by zero"},
        {VMOP_Div, L(1), I(0), "DoDiv :: Divide by zero"},
        {VMOP_Rem, D(7.9), D(0.5), "DoRem :: Divide by zero"},
        {VMOP_Rem, D(7.9), D(-0.9), "DoRem :: Divide by zero"},
        {VMOP_Rem, I(7), I(0), "DoRem :: Divide by zero"},
        {VMOP_Rem, I(7), D(0.99), "DoRem :: Divide by zero"},
        {VMOP_Mod, D(7), D(1e-11), "DoMod :: Divide by zero"},
        {VMOP_Mod, I(7), I(0), "DoMod :: Divide by zero"},
        {VMOP_Mod, L(7), L(0), "DoMod :: Divide by zero"},
        // Pairs outside the table.
        {VMOP_Add, B(1), B(1), "DoAdd :: Execution Error"},
        {VMOP_Sub, F(1), F(1), "DoSub:: Execution Error"},
        {VMOP_Xor, D(1), B(1), "DoXor :: Execution Error"},
        {VMOP_Shl, B(1), B(1), "DoShl :: Execution Error"},
        {VMOP_Shr, D(1), B(1), "DoShr :: Execution Error"},
    };
    // A divisor is judged as the operator uses it: rem truncates it, so 0.5, -0.9 and 0.99 count
    // as zero, and mod takes a real as small as 1e-11 for zero. Div of two real slots has no row
    // here, because it gives infinity instead of an error.
    cases.insert(cases.end(), std::begin(strings), std::end(strings));
    return cases;
}

TEST_F(OperatorTest, ErrorTextsOfTheTwoOperandOperators) {
    int checked = 0;
    for (const ErrorCase& c : ErrorCases()) {
        SCOPED_TRACE(c.text);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.right.type, c.left.type, c.low), {c.left, c.right});
        // A second message would mean that the handler went on after refusing an operand.
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], c.text);
        ++checked;
    }
    // The table has 128 rows. The bound catches a builder that returns too few, which the loop
    // alone would let pass.
    EXPECT_GE(checked, 120);
}

// ---- neg and not ----

TEST_F(OperatorTest, NegationAndComplementInPlace) {
    struct Case {
        const char* what;
        uint32_t op;
        Slot operand;
        char result;  // d f i l, or I L B R for values of that kind (R real)
        double d;
        int64_t l;
    } cases[] = {
        {"neg.d 0 gives -0", VMOP_Neg, D(0), 'd', -0.0, 0},
        {"neg.d", VMOP_Neg, D(2.5), 'd', -2.5, 0},
        {"neg.f", VMOP_Neg, F(1.5), 'f', -1.5, 0},
        {"neg.i min wraps", VMOP_Neg, I(kMin32), 'i', 0, kMin32},
        {"neg.b", VMOP_Neg, B(1), 'i', 0, -1},
        {"neg.l min wraps", VMOP_Neg, L(kMin64), 'l', 0, kMin64},
        {"neg.v real", VMOP_Neg, VReal(0), 'R', -0.0, 0},
        {"neg.v bool keeps its kind", VMOP_Neg, VBool(1), 'B', -1, 0},
        {"neg.v int32", VMOP_Neg, VInt(5), 'I', 0, -5},
        {"neg.v int64", VMOP_Neg, VLong(kMin64), 'L', 0, kMin64},
        {"not.b 1", VMOP_Not, B(1), 'i', 0, 0},
        {"not.b 7", VMOP_Not, B(7), 'i', 0, 0},
        {"not.b 0", VMOP_Not, B(0), 'i', 0, 1},
        {"not.i 0", VMOP_Not, I(0), 'i', 0, -1},
        {"not.l", VMOP_Not, L(0), 'l', 0, -1},
        {"not.d truncates", VMOP_Not, D(5.7), 'd', -6, 0},
        {"not.d of NaN", VMOP_Not, D(std::nan("")), 'd', 9223372036854775807.0, 0},
        {"not.f", VMOP_Not, F(2.5), 'f', -3, 0},
        {"not.v real", VMOP_Not, VReal(-1), 'R', 0, 0},
        {"not.v bool keeps its kind", VMOP_Not, VBool(1), 'B', -2, 0},
        {"not.v int32", VMOP_Not, VInt(0), 'I', 0, -1},
        {"not.v int64", VMOP_Not, VLong(-1), 'L', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.operand.type, 0), {c.operand});
        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
        // The result takes the place of the operand and has its size, also for a bool slot, whose
        // four bytes then hold an int.
        ASSERT_EQ(out.size, SizeOf(c.operand.type));
        switch (c.result) {
            case 'd':
                // The complement of a real works on its truncated 64-bit integer: 5.7 gives ~5,
                // which is -6. A NaN converts to the 64-bit minimum, whose complement is the
                // maximum, and that rounds to 2^63 as a double.
                EXPECT_EQ(out.Real(), c.d);
                // 0.0 and -0.0 compare equal, so the sign needs a check of its own. Negating 0
                // must give -0.0, which subtracting from 0 would not.
                EXPECT_EQ(std::signbit(out.Real()), std::signbit(c.d));
                break;
            case 'f':
                EXPECT_EQ(out.Float(), static_cast<float>(c.d));
                break;
            case 'i':
                // On a bool slot not is logical, so 1 and 7 both give 0 and 0 gives 1, while an
                // int 0 gives its complement -1. neg treats the bool as a number and turns 1 into
                // -1.
                EXPECT_EQ(out.Int(), c.l);
                break;
            case 'l':
                EXPECT_EQ(out.Long(), c.l);
                break;
            default: {
                RValue v = out.Value();
                uint32_t kind = c.result == 'I'   ? VALUE_INT32
                                : c.result == 'L' ? VALUE_INT64
                                : c.result == 'B' ? VALUE_BOOL
                                                  : VALUE_REAL;
                ASSERT_EQ(v.Kind(), kind);
                if (kind == VALUE_INT32) {
                    EXPECT_EQ(v.v32, c.l);
                }
                if (kind == VALUE_INT64) {
                    EXPECT_EQ(v.v64, c.l);
                }
                if (kind == VALUE_REAL || kind == VALUE_BOOL) {
                    // A bool value is computed like a number yet keeps its kind: not of 1 is -2
                    // and neg of 1 is -1, both still bool values.
                    EXPECT_EQ(v.val, c.d);
                    EXPECT_EQ(std::signbit(v.val), std::signbit(c.d));
                }
            }
        }
    }
}

TEST_F(OperatorTest, NegationAndComplementErrors) {
    struct Case {
        uint32_t op;
        Slot operand;
        // The two operators word their refusals differently: neg tags a value with a 1 and tells
        // pointer from undefined, while not uses plain colons and calls both of them malformed.
        const char* text;
    } cases[] = {
        {VMOP_Neg, S("a"), "DoNeg :: Execution Engine - Cannot operate on string type"},
        {VMOP_Neg, VStr("a"), "DoNeg :1: Execution Engine - Cannot operate on string type"},
        {VMOP_Neg, VArray(), "DoNeg :1: illegal array use"},
        {VMOP_Neg, VPtr(), "DoNeg :1: illegal pointer use"},
        {VMOP_Neg, VUndef(), "DoNeg :1: undefined value"},
        {VMOP_Neg, VNull(), "DoNeg :1: Malformed variable"},
        {VMOP_Not, S("a"), "DoNot :: Execution Engine - Cannot operate on string type"},
        {VMOP_Not, VStr("a"), "DoNot :: Execution Engine - Cannot operate on string type"},
        {VMOP_Not, VArray(), "DoNot :: illegal array use"},
        {VMOP_Not, VPtr(), "DoNot :: Malformed variable"},
        {VMOP_Not, VUndef(), "DoNot :: Malformed variable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.operand.type, 0), {c.operand});
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], c.text);
    }
    // Types without a slot are left alone.
    Outcome out = Run(DoNeg, Word(VMOP_Neg, VMTYPE_NONE, 0), {});
    EXPECT_TRUE(out.errors.empty());
    // Nothing was pushed before the call, so a size of 0 shows that the handler neither took nor
    // wrote a slot.
    EXPECT_EQ(out.size, 0u);
}

// ---- conv ----

struct ConvCase {
    const char* what;
    // The operand; its type becomes the first type of the word, and to becomes the second.
    Slot from;
    uint32_t to;
    double d;          // real, float, and value reals
    int64_t l;         // int, long, bool
    const char* text;  // string results
    uint32_t kind;     // of a value result
};

// A real becomes true above 0.5, an integer above 0; 2^40 is true although its low word is 0, so
// all 64 bits count. Reals turn into text with six significant digits and, in these rows, three
// exponent digits. A real outside the integer range, or a NaN, gives the minimum of that range,
// whereas a number in a string stops at the nearest 32-bit limit, even when the target is a long.
const ConvCase kConv[] = {
    {"real to bool above 0.5", D(0.6), VMTYPE_BOOL, 0, 1, nullptr, 0},
    {"real to bool at 0.5", D(0.5), VMTYPE_BOOL, 0, 0, nullptr, 0},
    {"float to real truncates", F(2.5), VMTYPE_DOUBLE, 2, 0, nullptr, 0},
    {"float to value is exact", F(2.5), VMTYPE_VARIABLE, 2.5, 0, nullptr, VALUE_REAL},
    {"string true to bool", S("true"), VMTYPE_BOOL, 0, 1, nullptr, 0},
    {"string True to bool", S("True"), VMTYPE_BOOL, 0, 0, nullptr, 0},
    {"null string to bool", S(nullptr), VMTYPE_BOOL, 0, 0, nullptr, 0},
    {"real to string", D(2.5), VMTYPE_STRING, 0, 0, "2.5", 0},
    {"big real to string", D(1e20), VMTYPE_STRING, 0, 0, "1e+020", 0},
    {"small real to string", D(-1.5e-7), VMTYPE_STRING, 0, 0, "-1.5e-007", 0},
    {"real to string, six digits", D(1234567.0), VMTYPE_STRING, 0, 0, "1.23457e+006", 0},
    {"int64 to string", L(-9007199254740993LL), VMTYPE_STRING, 0, 0, "-9007199254740993", 0},
    {"int to string", I(-42), VMTYPE_STRING, 0, 0, "-42", 0},
    {"bool to string", B(1), VMTYPE_STRING, 0, 0, "true", 0},
    {"bool 0 to string", B(0), VMTYPE_STRING, 0, 0, "false", 0},
    {"real to int truncates", D(-2.9), VMTYPE_INT, 0, -2, nullptr, 0},
    {"real out of int range", D(3e9), VMTYPE_INT, 0, kMin32, nullptr, 0},
    {"NaN to int", D(std::nan("")), VMTYPE_INT, 0, kMin32, nullptr, 0},
    {"real out of long range", D(1e19), VMTYPE_LONG, 0, kMin64, nullptr, 0},
    {"infinity to long", D(-kInf), VMTYPE_LONG, 0, kMin64, nullptr, 0},
    {"long to int keeps the low word", L(0x100000005LL), VMTYPE_INT, 0, 5, nullptr, 0},
    {"long to int of 2^31", L(2147483648LL), VMTYPE_INT, 0, kMin32, nullptr, 0},
    {"int to long sign-extends", I(-1), VMTYPE_LONG, 0, -1, nullptr, 0},
    {"int to bool above 0", I(-3), VMTYPE_BOOL, 0, 0, nullptr, 0},
    {"long to bool above 0", L(1LL << 40), VMTYPE_BOOL, 0, 1, nullptr, 0},
    {"bool to real", B(5), VMTYPE_DOUBLE, 1, 0, nullptr, 0},
    {"bool to int", B(5), VMTYPE_INT, 0, 1, nullptr, 0},
    {"real to float rounds", D(0.1), VMTYPE_FLOAT, 0.100000001490116119384765625, 0, nullptr, 0},
    {"real beyond the float range", D(1e39), VMTYPE_FLOAT, kInf, 0, nullptr, 0},
    {"real just past the largest float", D(3.4028235e38), VMTYPE_FLOAT, 3.4028234663852886e38, 0, nullptr, 0},
    {"negative real beyond the float range", D(-1e300), VMTYPE_FLOAT, -kInf, 0, nullptr, 0},
    {"string to real", S(" 12.5e1xyz"), VMTYPE_DOUBLE, 125, 0, nullptr, 0},
    {"string to int", S("  -12abc"), VMTYPE_INT, 0, -12, nullptr, 0},
    {"string to int saturates", S("99999999999"), VMTYPE_INT, 0, 2147483647, nullptr, 0},
    {"string to int saturates low", S("-99999999999"), VMTYPE_INT, 0, kMin32, nullptr, 0},
    {"string to long reads 32 bits", S("5000000000"), VMTYPE_LONG, 0, 2147483647, nullptr, 0},
    {"string to float", S("0.1"), VMTYPE_FLOAT, 0.100000001490116119384765625, 0, nullptr, 0},
    {"int to value", I(7), VMTYPE_VARIABLE, 7, 0, nullptr, VALUE_REAL},
    {"long to value", L(1LL << 53), VMTYPE_VARIABLE, 9007199254740992.0, 0, nullptr, VALUE_REAL},
    {"bool to value", B(3), VMTYPE_VARIABLE, 1, 0, nullptr, VALUE_BOOL},
    {"string to value", S("hi"), VMTYPE_VARIABLE, 0, 0, "hi", VALUE_STRING},
    {"real value to int", VReal(7.9), VMTYPE_INT, 0, 7, nullptr, 0},
    {"bool value to bool", VBool(1), VMTYPE_BOOL, 0, 1, nullptr, 0},
    {"int32 value to long", VInt(-5), VMTYPE_LONG, 0, -5, nullptr, 0},
    {"int64 value to int", VLong(0x7fffffffffLL), VMTYPE_INT, 0, -1, nullptr, 0},
    {"undefined value to bool", VUndef(), VMTYPE_BOOL, 0, 0, nullptr, 0},
    {"undefined value to string", VUndef(), VMTYPE_STRING, 0, 0, "false", 0},
    {"string value to string keeps its text", VStr("kept"), VMTYPE_STRING, 0, 0, "kept", 0},
    {"string value to real", VStr("3.25"), VMTYPE_DOUBLE, 3.25, 0, nullptr, 0},
    {"int32 value stays a value", VInt(9), VMTYPE_VARIABLE, 0, 9, nullptr, VALUE_INT32},
};

TEST_F(OperatorTest, ConversionTable) {
    for (const ConvCase& c : kConv) {
        SCOPED_TRACE(c.what);
        std::string text;
        Outcome out = Run(DoConv, Word(VMOP_Conv, c.from.type, c.to), {c.from}, &text);
        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
        // The size must be that of the target, whatever slot the operand came from.
        ASSERT_EQ(out.size, SizeOf(c.to));
        switch (c.to) {
            case VMTYPE_DOUBLE:
                // A float loses its fraction on the way to a real slot, so 2.5 gives 2, but a
                // value keeps it as 2.5. A string is read up to the first character that does not
                // fit: 12.5e1xyz gives 125.
                EXPECT_EQ(out.Real(), c.d);
                break;
            case VMTYPE_FLOAT:
                // The expected number is narrowed too, so both sides are floats. 3.4028235e38
                // still rounds to the largest float, while 1e39 lies beyond the range and gives
                // infinity.
                EXPECT_EQ(out.Float(), static_cast<float>(c.d));
                break;
            case VMTYPE_INT:
            case VMTYPE_BOOL:
                // A long keeps its low 32 bits, read as signed: 2^31 gives the minimum, and the
                // int64 value 0x7fffffffff gives -1. A bool slot is reduced to 0 or 1 first, so 5
                // gives 1.
                EXPECT_EQ(out.Int(), c.l);
                break;
            case VMTYPE_LONG:
                EXPECT_EQ(out.Long(), c.l);
                break;
            case VMTYPE_STRING:
                EXPECT_EQ(text, c.text);
                break;
            default: {
                RValue v = out.Value();
                ASSERT_EQ(v.Kind(), c.kind);
                if (c.kind == VALUE_STRING) {
                    // Run read this text before it released the value, so it does not depend on
                    // the pointer in v.
                    EXPECT_EQ(text, c.text);
                } else if (c.kind == VALUE_INT32) {
                    EXPECT_EQ(v.v32, c.l);
                } else {
                    // Covers bool values as well, whose number is a double: a bool slot of 3
                    // becomes a bool value of 1.
                    EXPECT_EQ(v.val, c.d);
                }
            }
        }
    }
}

TEST_F(OperatorTest, ConversionErrors) {
    struct Case {
        Slot from;
        uint32_t to;
        const char* text;
    } cases[] = {
        {VArray(), VMTYPE_DOUBLE, "DoConv :1: illegal array use"},
        {VPtr(), VMTYPE_INT, "DoConv :1: illegal pointer use"},
        {VNull(), VMTYPE_STRING, "false"},  // null reads as a bool: no error
        {V(VALUE_OBJECT), VMTYPE_DOUBLE, "DoConv :1: Malformed variable"},
        {D(1), VMTYPE_DEBUGSTRING, "DoConv :: Execution Error"},
        {D(1), VMTYPE_NONE, "DoConv :: Execution Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text;
        Outcome out = Run(DoConv, Word(VMOP_Conv, c.from.type, c.to), {c.from}, &text);
        // The text false marks the one row that must succeed, so it is compared with the converted
        // string and not with a message.
        if (std::strcmp(c.text, "false") == 0) {
            EXPECT_TRUE(out.errors.empty());
            EXPECT_EQ(text, "false");
            continue;
        }
        // A malformed value goes on through the number getter, which reports it too.
        ASSERT_GE(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], c.text);
    }
    // An unset value is a reference error that changes nothing.
    Outcome out = Run(DoConv, Word(VMOP_Conv, VMTYPE_VARIABLE, VMTYPE_DOUBLE), {VUnset()});
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0], "DoConv :1: Could not find variable");
    // The operand is still in place: sixteen bytes of the unset value, where a finished conversion
    // would have left an eight-byte real.
    ASSERT_EQ(out.size, 16u);
    EXPECT_EQ(out.Value().Kind(), static_cast<uint32_t>(VALUE_UNSET));
}

// ---- set ----

struct SetCase {
    const char* what;
    Slot left;
    Slot right;
    // Expected results for lt le eq ne ge gt.
    const char* results;
};

// Read as a whole, 110100 means less, 011010 equal, 000111 greater, and 000100 not comparable,
// where only != holds. Reals count as equal within a tolerance: a gap of 5e-11 is inside it, 2e-10
// outside. Integers are compared by the sign of their wrapped difference: the int minimum minus 1
// is 2147483647, so the minimum counts as greater than 1.
const SetCase kSet[] = {
    {"0.1 + 0.2 against 0.3", D(0.30000000000000004), D(0.3), "011010"},
    {"1.0 against 1.00001", D(1), D(1.00001), "110100"},
    {"within the tolerance", D(1 + 5e-11), D(1), "011010"},
    {"just past the tolerance", D(1 + 2e-10), D(1), "000111"},
    {"real against string", D(1), S("1"), "000100"},
    {"string against real value", VStr("1"), VReal(1), "000100"},
    {"two undefined values", VUndef(), VUndef(), "011010"},
    {"undefined against a real", VUndef(), D(0), "000100"},
    {"null string against empty", S(nullptr), S(""), "011010"},
    {"null string against a text", S(nullptr), S("a"), "000111"},
    {"a text against null", S("a"), S(nullptr), "000111"},
    {"texts byte by byte", S("abc"), S("abd"), "110100"},
    {"unsigned bytes", S("\xc3\xa9"), S("z"), "000111"},
    {"ints", I(3), I(5), "110100"},
    {"int difference wraps", I(kMin32), I(1), "000111"},
    {"long and int", L(5000000000LL), I(3), "000111"},
    {"long difference wraps", L(kMin64), L(1), "000111"},
    {"real and bool truncate", D(1.7), B(1), "011010"},
    {"bool and real truncate", B(1), D(1.9), "011010"},
    {"bool and string", B(1), S("x"), "011010"},
    {"bool and null string", B(1), S(nullptr), "000111"},
    {"string and bool", S(nullptr), B(0), "011010"},
    {"int32 values", VInt(4), I(4), "011010"},
    {"int64 value and real", VLong(1LL << 40), D(1), "000111"},
    {"float against real", F(0.5), D(0.5), "011010"},
    {"pointer against int compares the low word", VPtr(), I(0), "000100"},
};

TEST_F(OperatorTest, TypedComparisons) {
    for (const SetCase& c : kSet) {
        // Walks the six typed comparisons in order, so each row is run six times, with fresh
        // operands each time because the handler consumes them.
        for (uint32_t kind = VMCMP_LT; kind <= VMCMP_GT; ++kind) {
            SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind));
            Outcome out = Run(DoSet, Word(VMOP_Set, c.right.type, c.left.type, kind << 8), {c.left, c.right});
            ASSERT_TRUE(out.errors.empty()) << out.errors[0];
            // Beside a bool, a real is truncated, so 1.7 equals true, and a string counts as
            // whether it is non-null: any text equals 1, and a null string equals 0.
            ASSERT_EQ(out.size, 4u);
            // Typed slots keep VALUE_REAL as their kind, so this holds for the pointer row alone.
            // There the loop checks just that no error is raised and that a 4-byte slot is left.
            if (c.left.kind == VALUE_PTR) {
                // The pointer's low word is not known in advance: only the != result is.
                continue;
            }
            // The kinds count from 1 for less to 6 for greater, so kind - 1 is the position of the
            // digit.
            EXPECT_EQ(out.Int(), c.results[kind - 1] - '0');
        }
    }
}

TEST_F(OperatorTest, ComparisonErrors) {
    Outcome right = Run(DoSet, Word(VMOP_Set, VMTYPE_VARIABLE, VMTYPE_DOUBLE, VMCMP_EQ << 8), {D(1), VNull()});
    ASSERT_EQ(right.errors.size(), 1u);
    // The tag 1 stands for the right operand and 2 for the left, as in most of the arithmetic
    // messages.
    EXPECT_EQ(right.errors[0], "DoSet :1: Malformed variable");
    Outcome left = Run(DoSet, Word(VMOP_Set, VMTYPE_DOUBLE, VMTYPE_VARIABLE, VMCMP_EQ << 8), {VUnset(), D(1)});
    ASSERT_EQ(left.errors.size(), 1u);
    EXPECT_EQ(left.errors[0], "DoSet :2: Malformed variable");
}

// ---- The object runtime's forms, through fake conversions ----

double NumberOf(const RValue* v) {
    return v->Kind() == VALUE_BOOL ? v->val : RValue_ToReal(v);
}

int FakeToNumber(RValue* out, RValue* value) {
    // Refusing objects lets ThrownTexts reach the messages about a failed conversion; other kinds
    // go through the real number conversion.
    if (value->Kind() == VALUE_OBJECT) return JS_STATUS_NOT_CONVERTIBLE;
    return JS_ToNumber(out, value);
}

int FakeToPrimitive(RValue* out, RValue* value, int) {
    if (value->Kind() == VALUE_OBJECT) return JS_STATUS_NOT_CONVERTIBLE;
    // Hands out the primitive with a reference of its own, so it can be released independently of
    // the operand it came from.
    RValue_Assign(out, value);
    return JS_STATUS_DONE;
}

bool FakeToString(const RValue* value, RValue* out) {
    if (value->Kind() == VALUE_STRING) {
        RValue_Assign(out, value);
        return true;
    }
    char text[64];
    // Uses the VM's own number format, so a real 1 becomes the text 1 and joins with x to 1x.
    VM_FormatReal(NumberOf(value), text, sizeof text);
    RValue_SetString(out, text);
    return true;
}

bool FakeToBoolean(const RValue* value) {
    // A missing record and a missing text both count as empty, and empty is false.
    if (value->Kind() == VALUE_STRING)
        return value->pRefString != nullptr && value->pRefString->m_pString != nullptr &&
               value->pRefString->m_pString[0] != '\0';
    double d = NumberOf(value);
    // NaN differs from 0, so without the second test it would count as true.
    return d != 0 && !std::isnan(d);
}

int ToInt(RValue* out, RValue* value, bool unsignedForm) {
    RValue number;
    int status = JS_ToNumber(&number, value);
    double d = number.val;
    // Infinity and NaN become 0, and fractions are dropped toward zero. The casts on the next line
    // then take the number modulo 2^32: 4294967297 gives 1, and -8 gives 0xfffffff8, which is read
    // back as 4294967288 or as -8 depending on unsignedForm. The limit of 9.2e18 keeps the first
    // cast within the range of int64_t.
    double k = std::isfinite(d) ? std::trunc(d) : 0;
    auto bits = static_cast<uint32_t>(static_cast<uint64_t>(std::fabs(k) < 9.2e18 ? static_cast<int64_t>(k) : 0));
    RValue_InitReal(out, unsignedForm ? static_cast<double>(bits) : static_cast<double>(static_cast<int32_t>(bits)));
    return status;
}

int FakeRelational(RValue* out, RValue* x, RValue* y, bool) {
    double a = NumberOf(x);
    double b = NumberOf(y);
    if (std::isnan(a) || std::isnan(b)) {
        // Undefined is the third answer, meaning that the two cannot be ordered. A handler that
        // derives >= from the opposite of < has to look for it; otherwise 1 >= NaN would come out
        // true.
        RValue_InitUndefined(out);
    } else {
        RValue_InitBool(out, a < b);
    }
    return JS_STATUS_DONE;
}

int FakeEquals(RValue* out, RValue* a, RValue* b) {
    RValue_InitBool(out, NumberOf(a) == NumberOf(b));
    return JS_STATUS_DONE;
}

bool FakeStrict(const RValue* a, const RValue* b) {
    // The kinds are compared first: a real 1 and the string 1 hold the same number but are not
    // strictly equal.
    return a->Kind() == b->Kind() && NumberOf(a) == NumberOf(b);
}

void FakeGetProperty(QVObjectBase* object, RValue* out, const char* name) {
    if (object->m_pVariables == nullptr) return;
    CVariableListNode* node = object->m_pVariables->Find(name);
    // A missing property leaves out as the caller prepared it, and from that the in operator can
    // tell that there is none. A found value is copied bit for bit, without taking a reference.
    if (node != nullptr) *out = node->m_value;
}

class ObjectOperatorTest : public OperatorTest {
protected:
    void SetUp() override {
        // The base class runs VM_Init and so comes first; the fakes are installed on top. The
        // inherited TearDown takes them out again.
        OperatorTest::SetUp();
        VMObjectRuntimeHooks hooks;
        // A fake throw only records its text, with a prefix for the kind of error, and returns.
        // Nothing unwinds, so the handler itself has to stop after calling it.
        hooks.throwReferenceError = [](const char* text) { g_thrown->push_back(std::string("Reference: ") + text); };
        hooks.throwTypeError = [](const char* text) { g_thrown->push_back(std::string("Type: ") + text); };
        hooks.toPrimitive = FakeToPrimitive;
        hooks.toNumber = FakeToNumber;
        hooks.toString = FakeToString;
        hooks.toBoolean = FakeToBoolean;
        // Both integer conversions share ToInt and differ just in how the 32 bits are read back,
        // which decides whether a right shift sees -8 or 4294967288.
        hooks.toInt32 = [](RValue* out, RValue* value) { return ToInt(out, value, false); };
        hooks.toUint32 = [](RValue* out, RValue* value) { return ToInt(out, value, true); };
        hooks.relationalCompare = FakeRelational;
        hooks.abstractEquals = FakeEquals;
        hooks.strictEquals = FakeStrict;
        hooks.getProperty = FakeGetProperty;
        VM_SetObjectRuntimeHooks(hooks);
    }
};

TEST_F(ObjectOperatorTest, TwoOperandForms) {
    struct Case {
        const char* what;
        uint32_t op;
        Slot left;
        Slot right;
        // 0x100 selects the object runtime's form. add has a second one, 0x200, which makes
        // numbers of both sides instead of joining them, so the string 2 plus 3 is 5. 0x8100 adds
        // the unsigned bit for shr.
        uint32_t low;
        double result;
    } cases[] = {
        {"add numbers", VMOP_Add, VReal(2), VReal(3), 0x100, 5},
        {"add numeric variant", VMOP_Add, VStr("2"), VReal(3), 0x200, 5},
        {"add of typed ints gives a value", VMOP_Add, I(2), I(3), 0x100, 5},
        {"sub", VMOP_Sub, VReal(2), VStr("3"), 0x100, -1},
        {"mul", VMOP_Mul, VReal(2), VReal(3), 0x100, 6},
        {"div", VMOP_Div, VReal(1), VReal(0), 0x100, kInf},
        {"mod", VMOP_Mod, VReal(-7.5), VReal(2), 0x100, -1.5},
        {"mod by infinity keeps the left", VMOP_Mod, VReal(5), VReal(kInf), 0x100, 5},
        {"and on 32 bits", VMOP_And, VReal(4294967295.0), VReal(6), 0x100, 6},
        {"or", VMOP_Or, VReal(-2), VReal(1), 0x100, -1},
        {"xor", VMOP_Xor, VReal(5), VReal(3), 0x100, 6},
        {"shl counts right & 31", VMOP_Shl, VReal(1), VReal(33), 0x100, 2},
        {"shl to the sign bit", VMOP_Shl, VReal(1), VReal(31), 0x100, -2147483648.0},
        {"shr arithmetic", VMOP_Shr, VReal(-8), VReal(1), 0x100, -4},
        {"shr unsigned", VMOP_Shr, VReal(-8), VReal(1), 0x8100, 2147483644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.right.type, c.left.type, c.low), {c.left, c.right});
        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
        ASSERT_TRUE(out.thrown.empty()) << out.thrown[0];
        // These forms leave a 16-byte value even for two int slots, where the typed add would
        // leave a 4-byte int.
        ASSERT_EQ(out.size, 16u);
        EXPECT_EQ(out.Value().Kind(), static_cast<uint32_t>(VALUE_REAL));
        // The bitwise forms first reduce both sides to 32 bits: 4294967295 is then all ones, so &
        // 6 gives 6. shr of -8 by 1 is -4, but with the unsigned bit 4294967288 is halved to
        // 2147483644.
        EXPECT_EQ(out.Value().val, c.result);
    }
    // A string primitive makes add a concatenation.
    std::string text;
    // Same form as the first row above, but the right side stays a string as a primitive, so the
    // real 1 is turned into text and joined in front of it.
    Outcome out = Run(DoAdd, Word(VMOP_Add, VMTYPE_VARIABLE, VMTYPE_VARIABLE, 0x100), {VReal(1), VStr("x")}, &text);
    ASSERT_EQ(out.size, 16u);
    EXPECT_EQ(text, "1x");
}

TEST_F(ObjectOperatorTest, ThrownTexts) {
    // An object value with no object behind it: the fakes refuse to convert any object.
    Slot obj = V(VALUE_OBJECT);
    struct Case {
        uint32_t op;
        Slot left;
        Slot right;
        uint32_t low;
        const char* text;
    } cases[] = {
        {VMOP_Add, VUnset(), VReal(1), 0x100, "Reference: could not find variable before '+' operator"},
        {VMOP_Add, VReal(1), VUnset(), 0x100, "Reference: could not find variable after '+' operator"},
        {VMOP_Add, VUnset(), VReal(1), 0x200, "Reference: could not find variable before '+'"},
        {VMOP_Add, VReal(1), VUnset(), 0x200, "Reference: could not find variable after '+'"},
        {VMOP_Add, obj, VReal(1), 0x100, "Type: Could not convert left-hand-side of add operator to a primitive"},
        {VMOP_Add, VReal(1), obj, 0x100, "Type: Could not convert right-hand-side of add operator to a primitive"},
        {VMOP_Add, obj, VReal(1), 0x200, "Type: Could not convert left-hand-side of add operator to a number # 2"},
        {VMOP_Add, VReal(1), obj, 0x200, "Type: Could not convert right-hand-side of add operator to a number # 2"},
        {VMOP_Sub, VUnset(), VReal(1), 0x100, "Reference: could not find variable before '-'"},
        {VMOP_Sub, VReal(1), obj, 0x100, "Type: Could not convert right-hand-side of subtraction operator to a number"},
        {VMOP_Mul, VReal(1), VUnset(), 0x100, "Reference: could not find lhs variable on multiply"},
        {VMOP_Mul, obj, VReal(1), 0x100, "Type: Could not convert left-hand-side of '*' operator to a number"},
        {VMOP_Div, VUnset(), VReal(1), 0x100, "Reference: could not find lhs variable on div"},
        {VMOP_Div, VReal(1), obj, 0x100, "Type: Could not convert right-hand-side of '*' operator to a number"},
        {VMOP_Mod, VUnset(), VReal(1), 0x100, "Reference: could not find lhs variable on mod"},
        {VMOP_Mod, obj, VReal(1), 0x100, "Type: Could not convert left-hand-side of '%' operator to a number"},
        {VMOP_And, VUnset(), VReal(1), 0x100, "Reference: could not find variable before '&'"},
        {VMOP_And, VReal(1), VUnset(), 0x100, "Reference: could not find variable after '&'"},
        {VMOP_Or, VReal(1), VUnset(), 0x100, "Reference: could not find variable after '|'"},
        {VMOP_Xor, VUnset(), VReal(1), 0x100, "Reference: could not find variable before '^'"},
        {VMOP_Shl, VUnset(), VReal(1), 0x100, "Reference: could not find variable before '<<'"},
        {VMOP_Shr, VReal(1), VUnset(), 0x100, "Reference: could not find variable after '>>'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.right.type, c.left.type, c.low), {c.left, c.right});
        // One throw and no more: once an operand is reported, the handler must not go on to
        // convert or report the other.
        ASSERT_EQ(out.thrown.size(), 1u);
        EXPECT_EQ(out.thrown[0], c.text);
        // No result is pushed: the exception unwinds.
        EXPECT_EQ(out.size, 0u);
    }
}

TEST_F(ObjectOperatorTest, ComparisonKinds) {
    struct Case {
        const char* what;
        // The object runtime's comparisons use the kinds 7 to 15, after the typed 1 to 6. Kind 11
        // is the in operator; its errors are checked further down and its results in
        // InLooksThePropertyUp.
        uint32_t kind;
        Slot left;
        Slot right;
        int32_t result;
    } cases[] = {
        {"7 <", 7, VReal(1), VReal(2), 1},
        {"8 >", 8, VReal(1), VReal(2), 0},
        {"9 <=", 9, VReal(2), VReal(2), 1},
        {"10 >=", 10, VReal(1), VReal(2), 0},
        {"< with NaN", 7, VReal(1), VReal(std::nan("")), 0},
        {">= with NaN is false too", 10, VReal(1), VReal(std::nan("")), 0},
        {"12 ==", 12, VReal(1), VBool(1), 1},
        {"13 !=", 13, VReal(1), VBool(1), 0},
        {"14 ===", 14, VReal(1), VStr("1"), 0},
        {"15 !==", 15, VReal(1), VStr("1"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = Run(DoSet, Word(VMOP_Set, c.right.type, c.left.type, c.kind << 8), {c.left, c.right});
        ASSERT_TRUE(out.thrown.empty()) << out.thrown[0];
        ASSERT_EQ(out.size, 4u);
        // 1 < NaN and 1 >= NaN both give 0, because the fake answers undefined for either. A real
        // 1 equals the bool 1 under ==, which compares numbers, while === also wants equal kinds
        // and so tells 1 from the string 1.
        EXPECT_EQ(out.Int(), c.result);
    }
    struct Thrown {
        uint32_t kind;
        Slot left;
        Slot right;
        const char* text;
    } thrown[] = {
        {7, VUnset(), VReal(1), "Reference: could not find lhs variable on assignment"},
        {10, VReal(1), VUnset(), "Reference: could not find lhs variable on assignment"},
        {11, VUnset(), VReal(1), "Reference: could not find variable before 'in'"},
        {11, VStr("a"), VUnset(), "Reference: could not find variable after 'in'"},
        {11, VStr("a"), VReal(1), "Type: right-hand side of in operator must be an object"},
        {12, VUnset(), VReal(1), "Reference: could not find variable before comparison"},
        {13, VReal(1), VUnset(), "Reference: could not find variable after comparison"},
        {14, VUnset(), VReal(1), "Reference: could not find variable before '==='/'!=='"},
        {15, VReal(1), VUnset(), "Reference: could not find variable after '==='/'!=='"},
    };
    for (const Thrown& c : thrown) {
        SCOPED_TRACE(c.text);
        Outcome out = Run(DoSet, Word(VMOP_Set, c.right.type, c.left.type, c.kind << 8), {c.left, c.right});
        ASSERT_EQ(out.thrown.size(), 1u);
        EXPECT_EQ(out.thrown[0], c.text);
        // The operands are gone and no bool slot was pushed in their place.
        EXPECT_EQ(out.size, 0u);
    }
}

TEST_F(ObjectOperatorTest, InLooksThePropertyUp) {
    QVObjectBase* object = QVObjectBase_New(0);
    object->AddReal("x", 1, 0);
    // One name is present and one is missing. The stack is built by hand because a Slot cannot
    // carry an object pointer. Run is not involved, so g_thrown is null here and the case must not
    // reach a throw hook.
    for (const char* name : {"x", "y"}) {
        constexpr size_t kSize = 4096;
        auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(kSize, __FILE__, __LINE__, true));
        VMCallFrame frame = {};
        frame.stack = block;
        frame.stackSize = kSize;
        frame.stackStart = frame.stackLimit = block + kSize - 64;
        RValue key;
        RValue_InitString(&key, name);
        RValue target;
        target.v64 = 0;
        target.pObj = object;
        target.flags = 0;
        target.kind = VALUE_OBJECT;
        // The key is the left operand and lies higher, at sp + 16; the object searched is the
        // right one, on top.
        uint8_t* sp = frame.stackStart - 32;
        VM_Store(sp + 16, &key, 16);
        VM_Store(sp, &target, 16);
        uint8_t* after = DoSet(Word(VMOP_Set, VMTYPE_VARIABLE, VMTYPE_VARIABLE, 11u << 8), sp, nullptr, &frame);
        // Two values of 16 bytes are taken and one bool slot of 4 bytes is left.
        ASSERT_EQ(after, frame.stackStart - 4);
        EXPECT_EQ(VM_Load<int32_t>(after), std::strcmp(name, "x") == 0 ? 1 : 0) << name;
        MemoryManager_Free(block);
    }
    // Freed after both rounds, since the second lookup still needs the object; the value on the
    // stack was only a view of it.
    QVObjectBase_Free(object);
}

TEST_F(ObjectOperatorTest, UnaryAndConversionForms) {
    struct Case {
        const char* what;
        uint32_t op;
        Slot operand;
        // Chooses between the two forms of an operator: minus or plus for neg, logical or bitwise
        // for not, to boolean or to number for conv.
        uint32_t low;
        char result;  // v: a real value, b: a bool slot
        double d;
    } cases[] = {
        {"unary minus", VMOP_Neg, VStr("4"), 0x100, 'v', -4},
        {"unary plus", VMOP_Neg, VStr("4"), 0x200, 'v', 4},
        {"unary minus of NaN", VMOP_Neg, VStr("x"), 0x100, 'v', std::nan("")},
        {"logical not", VMOP_Not, VStr(""), 0x100, 'b', 1},
        {"logical not of a number", VMOP_Not, VReal(3), 0x100, 'b', 0},
        {"bitwise not", VMOP_Not, VReal(5), 0x200, 'v', -6},
        {"bitwise not wraps", VMOP_Not, VReal(4294967296.0 + 1), 0x200, 'v', -2},
        {"conv to boolean", VMOP_Conv, VStr("a"), 0x100, 'b', 1},
        {"conv to number", VMOP_Conv, VStr(" 12 "), 0x200, 'v', 12},
        {"conv to number of a typed int", VMOP_Conv, I(5), 0x200, 'v', 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, c.operand.type, VMTYPE_VARIABLE, c.low), {c.operand});
        ASSERT_TRUE(out.thrown.empty()) << out.thrown[0];
        ASSERT_TRUE(out.errors.empty()) << out.errors[0];
        if (c.result == 'b') {
            ASSERT_EQ(out.size, 4u);
            // The forms that answer yes or no leave a bool slot, not a value, so the size differs
            // from the numeric forms of the same operator.
            EXPECT_EQ(out.Int(), c.d);
        } else {
            ASSERT_EQ(out.size, 16u);
            EXPECT_EQ(out.Value().Kind(), static_cast<uint32_t>(VALUE_REAL));
            // NaN does not equal itself, so a plain comparison would fail on the right result.
            if (std::isnan(c.d)) {
                EXPECT_TRUE(std::isnan(out.Value().val));
            } else {
                // Bitwise not works on the low 32 bits: 4294967297 becomes 1, and its complement
                // is -2.
                EXPECT_EQ(out.Value().val, c.d);
            }
        }
    }
    struct Thrown {
        uint32_t op;
        uint32_t low;
        const char* text;
    } thrown[] = {
        {VMOP_Neg, 0x100, "Reference: could not find lhs variable in unary-"},
        {VMOP_Neg, 0x200, "Reference: could not find lhs variable in unary - #2"},
        {VMOP_Not, 0x100, "Reference: could not find lhs variable in logical not"},
        {VMOP_Not, 0x200, "Reference: could not find lhs variable in binary not"},
        {VMOP_Conv, 0x100, "Reference: could not find lhs variable on conv"},
        {VMOP_Conv, 0x200, "Reference: could not find lhs variable on conv"},
    };
    // An unset operand is enough to reach the message of each form, and the low bits decide which
    // one, as with the two different texts for minus and plus.
    for (const Thrown& c : thrown) {
        SCOPED_TRACE(c.text);
        Outcome out = Run(HandlerOf(c.op), Word(c.op, VMTYPE_VARIABLE, VMTYPE_VARIABLE, c.low), {VUnset()});
        ASSERT_EQ(out.thrown.size(), 1u);
        EXPECT_EQ(out.thrown[0], c.text);
    }
}

// Without an object runtime a throw is a runtime error of the frame.
TEST_F(OperatorTest, ObjectFormsWithoutTheRuntimeAreRuntimeErrors) {
    // This fixture installs no hooks, so the text ends up in the error log. It is the bare
    // message, without the prefix that the fake hook puts in front.
    Outcome out = Run(DoMul, Word(VMOP_Mul, VMTYPE_VARIABLE, VMTYPE_VARIABLE, 0x100), {VUnset(), VReal(1)});
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0], "could not find lhs variable on multiply");
}

// ---- The value reader ----

TEST_F(OperatorTest, ReadStackValueByType) {
    // One buffer serves all the reads below. The bool overwrites just its first four bytes and
    // leaves the upper half of the long behind it, so a reader that took eight bytes for a bool
    // would give a wrong number.
    uint8_t slot[16] = {};
    RValue out;
    double d = 2.5;
    std::memcpy(slot, &d, 8);
    // The return value is the number of bytes the slot takes up, which tells a caller how far to
    // move past it.
    EXPECT_EQ(VM_ReadStackValue(VMTYPE_DOUBLE, slot, &out), 8u);
    EXPECT_EQ(out.val, 2.5);
    int64_t l = -3;
    std::memcpy(slot, &l, 8);
    EXPECT_EQ(VM_ReadStackValue(VMTYPE_LONG, slot, &out), 8u);
    // The long comes out as a number in the double field, so the caller sees -3 and not its bit
    // pattern.
    EXPECT_EQ(out.val, -3);
    int32_t b = 7;
    std::memcpy(slot, &b, 4);
    EXPECT_EQ(VM_ReadStackValue(VMTYPE_BOOL, slot, &out), 4u);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    // The number is passed on unreduced, unlike in conv, where a bool slot of 3 becomes a value of
    // 1.
    EXPECT_EQ(out.val, 7);
    // This type has no bytes on the stack, yet out is still set, to undefined.
    EXPECT_EQ(VM_ReadStackValue(VMTYPE_DECLARE, slot, &out), 0u);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Puts a known number in out first, to show that reading this type leaves out untouched
    // instead of making it undefined.
    RValue_InitReal(&out, 9);
    EXPECT_EQ(VM_ReadStackValue(VMTYPE_NONE, slot, &out), 0u);
    EXPECT_EQ(out.val, 9);
}

}  // namespace
