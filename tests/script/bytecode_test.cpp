/*
 * Checks how instruction words are decoded, how code positions lead back to source lines, and what
 * VM_CheckCode accepts before code is run. The decoding tests use words written by hand, so they
 * do not rest on the assembler. The line tests go in two steps, from code position to table entry
 * and from the entry's text position to a line number or line text. The code checks mostly
 * assemble small programs, using raw ids and .word to form code that must be refused, and compare
 * the exact message.
 */
#include "script/bytecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "asm/asm.h"
#include "script/code.h"

namespace {

TEST(BytecodeTest, WordFields) {
    // The top byte 0xd9 holds the opcode and the operand bit 0x40. In the next byte, 0x52, the low
    // digit is type A and the high digit type B, and the low half is 3.
    const uint32_t w = 0xd9520003;  // call with operand, type A 2, type B 5, 3 arguments
    EXPECT_EQ(VM_WordOpcode(w), static_cast<uint32_t>(VMOP_Call));
    EXPECT_EQ(VM_WordTypeA(w), 2u);
    EXPECT_EQ(VM_WordTypeB(w), 5u);
    EXPECT_EQ(VM_WordLow16(w), 3);
    EXPECT_TRUE(VM_WordHasOperand(w));
    // The low half is sign-extended, so 0xffff reads as -1.
    EXPECT_EQ(VM_WordLow16(0x8400ffff), -1);
    // The kind is the 3 of the byte 0x53; the 5 beside it is not part of it.
    EXPECT_EQ(VM_WordCompareKind(0x15005300), 3u);
    EXPECT_EQ(VM_WordOpcode(0xffff0000), static_cast<uint32_t>(VMOP_Break));
}

TEST(BytecodeTest, BranchOffsetsAreSigned23BitWordCounts) {
    // Bit 22 is the sign. 0x3fffff is therefore the largest offset, 4194303, and 0x400000 the
    // smallest, -4194304; the opcode bits above must not leak into either.
    const struct {
        uint32_t word;
        int32_t offset;
    } cases[] = {
        {0xb6000000, 0}, {0xb67fffff, -1}, {0xb6000001, 1}, {0xb63fffff, 4194303}, {0xb6400000, -4194304},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VM_WordBranchOffset(c.word), c.offset) << std::hex << c.word;
}

TEST(BytecodeTest, SizesByType) {
    // Indexed by type number. The tables differ only at type 5, .v: its operand in the code is a
    // 4-byte id, but the value takes 16 bytes on the stack.
    const int operand[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int slot[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int type = 0; type < 16; ++type) {
        EXPECT_EQ(VM_DataTypeSize(type), operand[type]) << type;
        EXPECT_EQ(VM_StackSlotSize(type), slot[type]) << type;
    }
    // The interpreter skips a debugger string operand like any other 4-byte one.
    EXPECT_EQ(VM_OperandSize(VMTYPE_DEBUGSTRING), 4);
    // Four bytes for the word plus the operand size, if the operand bit is set. push.i as 0x84
    // lacks that bit and stays at 4. push.ds is 8 although VM_DataTypeSize gives 0 for its type,
    // so the length must come from VM_OperandSize.
    EXPECT_EQ(VM_InstructionLength(0xc0000000), 12);  // push.d
    EXPECT_EQ(VM_InstructionLength(0xc00f0005), 4);   // push.e
    EXPECT_EQ(VM_InstructionLength(0x840f0005), 4);   // push.i
    EXPECT_EQ(VM_InstructionLength(0xc0070000), 8);   // push.ds
}

TEST(BytecodeTest, FormNames) {
    // Names go by the whole top byte, operand bit included: 0xc0 is push but 0x80 is pushv, and
    // 0x45 is pop but 0x05 is popv. Call has one name for both 0xd9 and 0x99.
    const struct {
        uint32_t topByte;
        const char* name;
    } cases[] = {
        {0xc0, "push"},    {0x80, "pushv"}, {0xc1, "push.l"},  {0x84, "push.i"},  {0x45, "pop"},
        {0x05, "popv"},    {0x15, "set"},   {0xb6, "b"},       {0xd9, "call"},    {0x99, "call"},
        {0xba, "pushenv"}, {0xff, "break"}, {0x00, "unknown"}, {0xc4, "unknown"}, {0x1f, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(VM_FormName(c.topByte), c.name) << std::hex << c.topByte;
    EXPECT_STREQ(VM_TypeSuffix(VMTYPE_DEBUGSTRING), ".ds");
    EXPECT_STREQ(VM_TypeSuffix(VMTYPE_NONE), ".e");
    // A type without a suffix gives an empty string, not null.
    EXPECT_STREQ(VM_TypeSuffix(9), "");
}

TEST(BytecodeTest, FindLineEntry) {
    // Pairs of code position and text position, in ascending code order. The answer is the last
    // entry at or before the position asked for: 11 still belongs to 4, and 12 takes the second of
    // its two entries. A position before the first entry has none.
    const VMLinePair pairs[] = {{4, 10}, {12, 20}, {12, 25}, {40, 30}};
    EXPECT_EQ(VM_FindLineEntry(nullptr, 0, 100), nullptr);
    EXPECT_EQ(VM_FindLineEntry(pairs, 4, 0), nullptr);
    EXPECT_EQ(VM_FindLineEntry(pairs, 4, 4), &pairs[0]);
    EXPECT_EQ(VM_FindLineEntry(pairs, 4, 11), &pairs[0]);
    EXPECT_EQ(VM_FindLineEntry(pairs, 4, 12), &pairs[2]);
    EXPECT_EQ(VM_FindLineEntry(pairs, 4, 1000), &pairs[3]);
}

TEST(BytecodeTest, FindLineEntryOnALineTableView) {
    // Three pairs laid out as plain words: (0, 3), (8, 9) and (20, 15). Position 12 falls in the
    // second.
    const uint32_t words[] = {0, 3, 8, 9, 20, 15};
    VMBuffer view;
    view.m_pBuffer = reinterpret_cast<const uint8_t*>(words);
    // The size is in bytes, 24 here, so the lookup has to divide by the 8 bytes of a pair.
    view.m_size = sizeof words;
    const VMLinePair* pair = VM_FindLineEntry(&view, 12);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->textPos, 9u);
    EXPECT_EQ(VM_FindLineEntry(static_cast<const VMBuffer*>(nullptr), 12), nullptr);
}

TEST(BytecodeTest, LineNumbers) {
    // A #line marker gives the number of the line after it: with foo 10, the next line is 10 and
    // two line feeds further is 12. It counts only after a line feed and with a blank behind
    // #line; otherwise it is an ordinary line. Positions are byte offsets, so the two-byte letter
    // in the last case takes two of them.
    const struct {
        const char* text;
        uint32_t position;
        int line;
        const char* name;
    } cases[] = {
        {"abc", 1, 1, nullptr},
        {"a\nb\nc", 4, 3, nullptr},
        {"a\nb\nc", 400, 3, nullptr},  // limited to the last byte
        {"x\n#line foo 10\nabc", 16, 10, "foo"},
        {"x\n#line foo 10\n\n\nabc", 18, 12, "foo"},
        {"#line foo 10\nabc", 14, 2, nullptr},     // a marker on the first line is not one
        {"x\n#line\tbar 7\nabc", 15, 3, nullptr},  // the marker needs its blank
        {"x\n#line bar\t  -3\nq", 18, -3, "bar"},
        {"a\n\xc3\xa9\nb", 5, 3, nullptr},
    };
    for (const auto& c : cases) {
        VMLinePair pair{0, c.position};
        // Set only when a marker applies, and otherwise left null.
        char* name = nullptr;
        EXPECT_EQ(VM_GetLineNumber(&pair, c.text, &name), c.line) << c.text;
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.text;
        } else {
            ASSERT_NE(name, nullptr) << c.text;
            EXPECT_STREQ(name, c.name);
        }
        // The name belongs to the caller and is released with free; free accepts null, so cases
        // without a marker need no test.
        std::free(name);
    }
    VMLinePair pair{0, 0};
    // Without an entry, or with empty text, there is no line to count and the answer is -1.
    EXPECT_EQ(VM_GetLineNumber(nullptr, "abc", nullptr), -1);
    EXPECT_EQ(VM_GetLineNumber(&pair, "", nullptr), -1);
}

TEST(BytecodeTest, SourceLines) {
    std::string longLine(300, 'z');
    // The line begins after the previous line feed and runs up to a carriage return, so with bare
    // line feeds the copy goes on. At most 255 bytes are copied: the three-byte euro sign leaves
    // room for 252 of the 254 letters. A position past the end is limited to the text.
    const struct {
        std::string text;
        uint32_t position;
        std::string line;
    } cases[] = {
        {"first\r\nsecond\r\nthird", 9, "second"},
        {"first\r\nsecond\r\nthird", 0, "first"},
        {"one\ntwo\nthree", 5, "two\nthree"},  // bare line feeds: copies on to the end
        {"a\n\xc3\xa9t\xc3\xa9\r\n", 3, "\xc3\xa9t\xc3\xa9"},
        {"ab", 50, "ab"},
        {longLine, 10, std::string(255, 'z')},
        {"\xe2\x82\xac" + std::string(254, 'y'), 0, "\xe2\x82\xac" + std::string(252, 'y')},
    };
    for (const auto& c : cases) {
        VMLinePair pair{0, c.position};
        EXPECT_EQ(VM_GetSourceLine(&pair, c.text.c_str()), c.line) << c.text;
    }
    EXPECT_STREQ(VM_GetSourceLine(nullptr, "abc"), "<unknown source line>");
}

// A program with the exact message that VM_CheckCode must give for it.
struct CheckCase {
    const char* program;
    const char* error;  // empty: accepted
};

// Tables small enough that short programs reach their ends. An index must be below its count: with
// two strings, 1 is accepted and 2 refused, and with no debugger strings even 0 is refused.
VMCodeLimits TestLimits() {
    VMCodeLimits limits;
    limits.stringCount = 2;
    limits.debugStringCount = 0;
    limits.builtinFunctionCount = 10;
    limits.scriptCount = 2;
    limits.extensionFunctionCount = 1;
    limits.builtinVariableCount = 5;
    limits.instanceSlotCount = 3;
    limits.globalSlotCount = 2;
    limits.localSlotCount = 1;
    return limits;
}

TEST(BytecodeTest, CodeCheck) {
    // Branch targets are the branch's own address plus four bytes per word of offset: after push.e
    // at 0, b -2 at 4 leads to 4 - 8 = -4. After push.d, which fills 0 to 11, b -2 at 12 leads to
    // 4, inside the operand. For the stack, bt removes its condition, so the jump to skip arrives
    // with 0 slots and the path through push.e 2 with 1, which is refused.
    const CheckCase cases[] = {
        {"push.d 1\nb top\ntop: popz.d\n", ""},
        {"b +1\n", ""},  // a jump to the end of the code ends it
        {"b +2\n", "branch at 0x00000000 leads to 8, outside the code"},
        {"push.e 0\nb -2\n", "branch at 0x00000004 leads to -4, outside the code"},
        {"push.d 1\nb -2\n", "branch at 0x0000000c leads into the middle of an instruction (0x00000004)"},
        {"pushenv +5\n", "branch at 0x00000000 leads to 20, outside the code"},
        {"push.s #1\npush.s #2\n", "string 2 at 0x00000008 is outside the string table (2 entries)"},
        {"push.ds #0\n", "debugger string 0 at 0x00000000 is outside its table (0 entries)"},
        {"push.v self.#100002\npush.v self.#100003\n",
         "instance variable slot 3 at 0x00000008 is outside its table (3 slots)"},
        {"push.v global.#100002\n", "global variable slot 2 at 0x00000000 is outside its table (2 slots)"},
        {"pop.v.i local.#100001\n", "local variable slot 1 at 0x00000000 is outside its table (1 slots)"},
        {"push.l.v #100001\n", "local variable slot 1 at 0x00000000 is outside its table (1 slots)"},
        {"push.g.v #100005\n", "global variable slot 5 at 0x00000000 is outside its table (2 slots)"},
        {"push.g.v #5\n", "variable id 5 at 0x00000000 is not a user variable"},
        {"push.v stack.#100009\n", "instance variable slot 9 at 0x00000000 is outside its table (3 slots)"},
        {"push.v self.#100000\npush.v -9.#100009\n", ""},  // looked up by name, bounded where it is read
        {"push.v self.#5\n", "builtin variable 5 at 0x00000000 is outside the registry (5 entries)"},
        {"push.v self.#50000\n", "variable id 50000 at 0x00000000 is not a variable id"},
        {"push.b.v #4\npush.b.v #5\n", "builtin variable 5 at 0x00000008 is outside the registry (5 entries)"},
        {"call.i #9, 0\ncall.i #10, 0\n", "builtin function 10 at 0x00000008 is outside the registry (10 entries)"},
        {"call.i #100002, 0\n", "script 2 at 0x00000000 is outside the script table (2 entries)"},
        {"push.i 0\nconv.i.v\ncall.i #499999, 1\ncall.i #500000, 0\n", ""},
        {"call.i #500001, 0\n", "extension function 1 at 0x00000000 is outside the extension table (1 entries)"},
        {"call.i #-1, 0\n", "function id -1 at 0x00000000 is not a function id"},
        {".word 0xc0000000\n", "instruction at 0x00000000 runs past the end of the code"},
        {".word 0x80000000 0\n", "instruction at 0x00000000 lacks its operand"},  // push.d without bit 30
        {".word 0xc00f0000\n.word 0xc1050000\n", "instruction at 0x00000004 runs past the end of the code"},
        {".word 0xc10f0000\n", "instruction at 0x00000000 lacks its operand"},         // push.l.e
        {".word 0x99020000\n", "instruction at 0x00000000 lacks its operand"},         // call.i without operand
        {".word 0x00080000\n", "word 0x00080000 at 0x00000000 names no instruction"},  // top byte 0x00
        // The stack's slots: a value forged from two 8-byte pushes, an int
        // taken for a string handle, a loop that grows the stack, a with
        // record popped as a value, a rotation that splits a value.
        {"push.d 1\npush.d 2\npopz.v\n", "instruction at 0x00000018 pops a .v slot where the stack holds a .d slot"},
        {"push.i 77\nconv.s.v\n", "instruction at 0x00000008 pops a .s slot where the stack holds a .i slot"},
        {"top: push.e 1\nb top\n",
         "paths reach 0x00000000 with different stacks (0 and 1 slots deep, or slots of other kinds)"},
        {"push.e 1\npushenv end\nend: popz.v\n",
         "instruction at 0x00000008 pops a .v slot where the stack holds a with record slot"},
        {"push.d 1\nconv.d.v\npush.e 1\n.word 0x052f0001\n", "instruction at 0x00000014 splits a stack slot"},
        {"push.e 1\nbt skip\npush.e 2\nskip: popz.i\n",
         "paths reach 0x0000000c with different stacks (0 and 1 slots deep, or slots of other kinds)"},
        {"call.i #1, 2\n", "instruction at 0x00000000 pops a .v slot from an empty stack"},
        {"push.v self.#100000\ndup.i 3\n", "dup.i at 0x00000008 copies a .v slot"},
        {"push.i 1\npush.i 2\nadd.i.i\npopz.i\npush.d 1\npush.d 2\nmul.d.d\npopz.d\n", ""},
    };
    AsmHost host;
    for (const CheckCase& c : cases) {
        AsmModule module;
        std::string error;
        // The assembler takes ids given with # without checking them against any table, so a
        // program meant to be refused must still get through here.
        ASSERT_TRUE(Asm_Assemble(c.program, host, &module, &error)) << c.program << error;
        char message[256];
        bool ok = VM_CheckCode(module.blob.data(), static_cast<int>(module.blob.size()), 0, TestLimits(), message,
                               sizeof message);
        // Accepted code must also leave an empty message; the buffer starts uninitialised, so
        // VM_CheckCode has to write it in both cases.
        EXPECT_EQ(ok, c.error[0] == '\0') << c.program;
        EXPECT_STREQ(message, c.error) << c.program;
    }
}

TEST(BytecodeTest, CodeCheckOfLengthAndStart) {
    // push.e is the word at 0, and push.d starts at 4 with its operand at 8 to 15.
    const uint32_t words[] = {0xc00f0001, 0xc0000000, 0, 0};  // push.e 1; push.d 0
    char message[256];
    VMCodeLimits limits;
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(words), 6, 0, limits, message, sizeof message));
    EXPECT_STREQ(message, "code length 6 is not a whole number of words");
    // Position 8 is operand data, so execution may not start there. 4 is an instruction, and 16,
    // the end of the code, is also accepted.
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(words), 16, 8, limits, message, sizeof message));
    EXPECT_STREQ(message, "start 0x00000008 is not an instruction of the code");
    EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(words), 16, 4, limits, message, sizeof message));
    EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(words), 16, 16, limits, message, sizeof message));
    // Code of length 0 is valid, even with a null pointer, when it starts at 0.
    EXPECT_TRUE(VM_CheckCode(nullptr, 0, 0, limits, message, sizeof message));
}

}  // namespace
