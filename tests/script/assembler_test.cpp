/*
 * Assembles short programs and checks either the code words that come out or the listing made from
 * them, so that assembler and lister are held to one encoding. Assemble turns text into an
 * AsmModule; Words cuts one code of it into 32-bit words, while the VM_List functions print into a
 * CaptureConsole whose text is compared as a whole. Some tests hand the lister raw bytes instead,
 * for truncated or unknown instructions. An AsmHost answers which builtin names exist, and
 * programs that need none use the default host.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "core/console.h"
#include "script/vm_list.h"

namespace {

// Gathers the output of successive calls in one string, so a comparison does not depend on how the
// lister splits a line into calls. The text is not cleared between calls: a fresh listing needs a
// fresh console.
class CaptureConsole : public tagIConsole {
public:
    // The hidden this counts as argument 1 for the format check, so the format is 2 and the
    // variable arguments start at 3.
    void Output(const char* format, ...) override RUNNER_PRINTF(2, 3) {
        char buffer[4096];
        va_list args;
        va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // One call adds at most 4095 characters: vsnprintf cuts longer output and still ends it
        // with a zero byte.
        std::vsnprintf(buffer, sizeof buffer, format, args);
#pragma GCC diagnostic pop
        va_end(args);
        text += buffer;
    }
    std::string text;
};

std::string ReadData(const std::string& name) {
    // Binary mode keeps line ends as they are in the file, since listings are compared byte for
    // byte. A file that cannot be opened reads as an empty string.
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/asm/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

AsmModule Assemble(const std::string& text, const AsmHost& host = AsmHost()) {
    AsmModule module;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // a module. After a failure the caller therefore still goes on with whatever the module holds.
    EXPECT_TRUE(Asm_Assemble(text, host, &module, &error)) << error;
    return module;
}

std::vector<uint32_t> Words(const AsmModule& module, const AsmCode& code) {
    std::vector<uint32_t> words;
    // The length is in bytes; a tail shorter than a whole word is left out.
    for (int i = 0; i + 4 <= code.length; i += 4)
        words.push_back(VM_ReadWord(module.CodeBytes(code) + i));
    return words;
}

// Every form assembled and listed again gives the listing that
// tests/data/asm/make_forms_listing.py lays out from words encoded by hand.
TEST(AssemblerTest, EveryFormListsAsExpected) {
    AsmModule module = Assemble(ReadData("forms.asm"));
    ASSERT_EQ(module.codes.size(), 1u);
    const AsmCode& code = module.codes[0];
    CaptureConsole console;
    AsmListNames names(module);
    VM_ListCode(&console, module.CodeBytes(code), code.length, code.name.c_str(), &names);
    EXPECT_EQ(console.text, ReadData("forms.lst"));
}

TEST(AssemblerTest, ListingColumnsOfAnInstructionWithAnEightByteOperand) {
    AsmModule module = Assemble("push.d 2\n");
    CaptureConsole console;
    int next =
        VM_ListInstruction(&console, module.blob.data(), static_cast<int>(module.blob.size()), 0, "main", nullptr);
    // Four bytes of instruction word and eight of operand. The bytes are listed in memory order,
    // so the word 0xc0000000 shows as 000000c0 and the double 2.0 ends in 40.
    EXPECT_EQ(next, 12);
    EXPECT_EQ(console.text, "00000000 : 000000c00000000000000040 push.d    2.000000\n");
}

TEST(AssemblerTest, ListingOfATruncatedInstructionStopsAtTheEnd) {
    const uint8_t code[] = {0x00, 0x00, 0x00, 0xc0, 0x00, 0x00};  // push.d without its operand
    CaptureConsole console;
    // A whole push.d would end at 12, but the returned position is held to the length 6. The two
    // operand bytes present are still dumped, the hex column keeps its 24 characters, and no
    // operand value is printed.
    EXPECT_EQ(VM_ListInstruction(&console, code, 6, 0, "", nullptr), 6);
    EXPECT_EQ(console.text, "00000000 : 000000c00000             push.d    \n");
}

TEST(AssemblerTest, ListingAnImmediateReadsNothingPastTheWord) {
    // break -1 carries the operand bit with type ".e": no operand bytes follow.
    std::vector<uint8_t> code(4, 0xff);
    CaptureConsole console;
    // The low half 0xffff is printed as the signed number -1, and the next position is 4, directly
    // after the word.
    EXPECT_EQ(VM_ListInstruction(&console, code.data(), 4, 0, "", nullptr), 4);
    EXPECT_EQ(console.text, "00000000 : ffffffff                 break     -1\n");
}

TEST(AssemblerTest, UnknownTopByteListsAsUnknown) {
    // Both type fields of this word are 0, the number of .d, so the suffixes are still printed
    // after the unknown name.
    const uint32_t word = 0x41000000;
    CaptureConsole console;
    VM_ListInstruction(&console, reinterpret_cast<const uint8_t*>(&word), 4, 0, "", nullptr);
    EXPECT_EQ(console.text, "00000000 : 00000041                 unknown.d.d\n");
}

TEST(AssemblerTest, DebuggerStringOperandIsSkippedWhole) {
    // push.ds 0 then ret.v: the listing must not take the operand for an instruction.
    AsmModule module = Assemble("push.ds \"w\"\nret.v\n");
    CaptureConsole console;
    AsmListNames names(module);
    VM_ListCode(&console, module.blob.data(), static_cast<int>(module.blob.size()), "main", &names);
    EXPECT_EQ(console.text,
              "00000000 : 000007c000000000         push.ds   \"w\"\n"
              "00000008 : 0000059c                 ret.v     \n");
}

TEST(AssemblerTest, NullAndMissingStringEntries) {
    AsmModule module = Assemble("push.s null\npush.s #7\n");
    // Only null adds an entry, one without a value. The form #7 writes the index 7 as given and
    // adds nothing, so the lister finds it outside a table of one.
    ASSERT_EQ(module.strings.size(), 1u);
    EXPECT_FALSE(module.strings[0].has_value());
    CaptureConsole console;
    AsmListNames names(module);
    VM_ListCode(&console, module.blob.data(), static_cast<int>(module.blob.size()), "main", &names);
    EXPECT_EQ(console.text,
              "00000000 : 000006c000000000         push.s    null\n"
              "00000008 : 000006c007000000         push.s    <string 7 outside the table>\n");
}

TEST(AssemblerTest, LabelsResolveForwardAndBackward) {
    AsmModule module = Assemble(
        "top: b bottom\n"
        "     push.e 1\n"
        "bottom: bf top\n"
        "     b +0\n"
        "     b -1\n");
    // Offsets count words from the branch itself: bottom is word 2, so the first branch holds 2,
    // and bf at word 2 holds -2, which is 0x7ffffe in 23 bits. Hence b +0 leads to itself.
    EXPECT_EQ(Words(module, module.codes[0]),
              (std::vector<uint32_t>{0xb6000002, 0xc00f0001, 0xb87ffffe, 0xb6000000, 0xb67fffff}));
}

TEST(AssemblerTest, ScriptsAreNumberedInOrderAndMayBeCalledBeforeTheirDefinition) {
    AsmHost host;
    // A result of -1 means that the host has no such builtin.
    host.builtinFunction = [](const std::string& name) { return name == "abs" ? 3 : -1; };
    AsmModule module = Assemble(
        ".script first\n"
        "    call.i second, 2\n"
        "    call.i abs, 1\n"
        "    call.i script_execute, 1\n"
        ".script second\n"
        "    exit.i\n",
        host);
    ASSERT_EQ(module.scripts.size(), 2u);
    EXPECT_EQ(module.scripts[1].name, "second");
    EXPECT_EQ(module.scripts[1].code, 1);
    // Script ids are 100000 plus the script's index, so second is 100001 before its body has been
    // read. abs takes the host's 3, and script_execute gets 499999 although this host answers -1
    // for it. The low half of each call word is the argument count.
    EXPECT_EQ(Words(module, module.codes[0]),
              (std::vector<uint32_t>{0xd9020002, 100001, 0xd9020001, 3, 0xd9020001, 499999}));
    // Three calls of eight bytes each come before the second script.
    EXPECT_EQ(module.codes[1].offset, 24);
}

TEST(AssemblerTest, ScriptHidesABuiltinOfTheSameName) {
    AsmHost host;
    // Answers 7 for every name, so 100000 in the call shows that the script is preferred to the
    // builtin.
    host.builtinFunction = [](const std::string&) { return 7; };
    AsmModule module = Assemble(".script abs\n call.i abs, 0\n", host);
    EXPECT_EQ(Words(module, module.codes[0])[1], 100000u);
}

TEST(AssemblerTest, VariableTablesAndFlags) {
    AsmHost host;
    host.builtinVariable = [](const std::string& name) { return name == "x" ? 0 : -1; };
    AsmModule module = Assemble(
        ".code c\n"
        "push.v self.a\n"     // instance 0
        "push.v other.b[]\n"  // instance 1, indexed
        "push.v self.x\n"     // builtin 0
        "push.v global.a\n"   // global 0
        "push.v local.a\n"    // local 0
        "push.v stack.a inst noconfig\n"
        "push.v self.#100042\n",
        host);
    const AsmCode& code = module.codes[0];
    // Each push.v takes two words: even indices hold the instruction with the scope in its low
    // half, odd ones the variable id with its flags.
    std::vector<uint32_t> w = Words(module, code);
    // 0x186a0 is 100000, the id of user slot 0, below the flag bits 0xa0000000. The indexed
    // other.b has slot 1 and lacks the top bit.
    EXPECT_EQ(w[1], 0xa00186a0u);
    EXPECT_EQ(w[3], 0x200186a1u);
    // The low half is the scope as a signed number: 0xfffe is -2 for other, 0xfffb is -5 for
    // global and 0xfff9 is -7 for local.
    EXPECT_EQ(w[2] & 0xffff, 0xfffeu);
    EXPECT_EQ(w[5], 0xa0000000u);
    EXPECT_EQ(w[7], 0xa00186a0u);
    EXPECT_EQ(w[6] & 0xffff, 0xfffbu);
    EXPECT_EQ(w[9], 0xa00186a0u);
    EXPECT_EQ(w[8] & 0xffff, 0xfff9u);
    // stack.a shares slot 0 with self.a; only the flag bits differ.
    EXPECT_EQ(w[11], 0xd00186a0u);
    // 100042 is 0x186ca. An id given with # is used as it stands and adds no name, so the instance
    // names stay a and b.
    EXPECT_EQ(w[13], 0xa00186cau);
    EXPECT_EQ(module.instanceNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(module.globalNames, (std::vector<std::string>{"a"}));
    EXPECT_EQ(code.localNames, (std::vector<std::string>{"a"}));
    EXPECT_EQ(code.localCount, 1);
}

TEST(AssemblerTest, LineTablePointsAtTheLinesOfTheInstructions) {
    std::string text = ".code c\npush.e 1\n\npush.d 2 ; comment\nret.v\n";
    AsmModule module = Assemble(text);
    const AsmCode& code = module.codes[0];
    ASSERT_EQ(code.lines.size(), 3u);
    // push.e takes 4 bytes and push.d takes 12, which puts the third instruction at 16.
    EXPECT_EQ(code.lines[0].codePos, 0u);
    EXPECT_EQ(code.lines[1].codePos, 4u);
    EXPECT_EQ(code.lines[2].codePos, 16u);
    for (const VMLinePair& pair : code.lines) {
        int line = VM_GetLineNumber(&pair, module.source.c_str(), nullptr);
        EXPECT_EQ(line, pair.codePos == 0 ? 2 : pair.codePos == 4 ? 4 : 5);
    }
}

TEST(AssemblerTest, Errors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Line numbers start at 1 and blank lines count, as the add.i case shows. An integer in the
    // low half may be written signed or unsigned, hence the range -32768..65535.
    const Case cases[] = {
        {"frob.i\n", "line 1: unknown instruction 'frob.i'"},
        {"push.q 1\n", "line 1: unknown type '.q'"},
        {"\nadd.i 1\n", "line 2: 'add' takes 2 type suffix(es)"},
        {"b nowhere\n", "line 1: unknown label 'nowhere'"},
        {"x: push.e 1\nx: push.e 2\n", "line 2: label 'x' defined twice"},
        {"push.e 70000\n", "line 1: integer 70000 is outside -32768..65535"},
        {"push.s \"open\n", "line 1: unterminated string"},
        {"call.i nothing, 1\n", "line 1: unknown function 'nothing'"},
        {"push.v moon.x\n", "line 1: unknown scope 'moon'"},
        {"push.i\n", "line 1: 'push.i' needs an operand"},
        {"ret.v 5\n", "line 1: unexpected '5'"},
        {".code a\n.code a\n", "line 2: code 'a' defined twice"},
        {".frob\n", "line 1: unknown directive .frob"},
        {"push.b.v nothing\n", "line 1: unknown builtin variable 'nothing'"},
    };
    for (const Case& c : cases) {
        AsmModule module;
        std::string error;
        EXPECT_FALSE(Asm_Assemble(c.text, AsmHost(), &module, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(AssemblerTest, RawWordsAndLowHalfOverride) {
    AsmModule module = Assemble(".word 0xff0f0000 -1\nadd.i.i low=0x0100\nbreak\n");
    // .word stores its values untouched, with -1 as all ones. low= fills the low half of add.i.i,
    // whose upper half stays 0x0c22, and break without a number has 0 there.
    EXPECT_EQ(Words(module, module.codes[0]),
              (std::vector<uint32_t>{0xff0f0000u, 0xffffffffu, 0x0c220100u, 0xffff0000u}));
}

}  // namespace
