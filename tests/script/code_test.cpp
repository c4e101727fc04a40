/*
 * Checks how code entries become CCode records and what running such a record does. A test writes
 * an image byte by byte, or supplies a table of compiled routines, and registers it with
 * Code_SetImage or Code_SetCompiledCode. It then builds a CCode by index, and the constructor
 * binds the name and the bytecode or routine, so the source has to be registered first.
 * Code_Execute passes bytecode to the installed interpreter entry and otherwise calls the compiled
 * routine. Fakes behind both log their calls in globals, which SetUp clears because they outlive a
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script_fakes.h"

namespace {

using scripttest::ImageBuilder;
using valuetest::Real;
using valuetest::Str;

// One logged call of the fake interpreter, with the fields in parameter order so that
// FakeVMExecute can fill it from a braced list. The pointers own nothing and serve for identity
// checks.
struct VMCall {
    CCode* code;
    CInstance* self;
    CInstance* other;
    RValue* result;
    QVObjectBase* locals;
    int argc;
    RValue* args;
    int flags;
    QVObjectBase* callee;
};
std::vector<VMCall> g_vmCalls;
std::vector<std::pair<int, int>> g_profileBegins;
int g_profileEnds = 0;
bool g_profilerOn = false;

void FakeVMExecute(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals, int argc,
                   RValue* args, int flags, QVObjectBase* callee) {
    g_vmCalls.push_back({code, self, other, result, locals, argc, args, flags, callee});
    // Raised on every run so that a test can see whether Code_Execute leaves the interpreter's
    // error flag for its caller.
    g_VMErrorOccurred = 1;
}

std::vector<std::pair<CInstance*, CInstance*>> g_compiledCalls;
void EventRoutine(CInstance* self, CInstance* other) {
    g_compiledCalls.emplace_back(self, other);
}

class CodeTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        g_vmCalls.clear();
        g_compiledCalls.clear();
        g_profileBegins.clear();
        g_profileEnds = 0;
        g_profilerOn = false;
        Code_SetVMExecute(FakeVMExecute);
    }

    // A CODE chunk of `count` old-format entries named code0, code1 ...,
    // entry i holding i + 1 words.
    void OldFormatImage(int count) {
        image_.U32(static_cast<uint32_t>(count));
        // Taken after the count word, so it is the offset of the first slot. The slots start as
        // zeros because the entries' positions are not known until they are written.
        uint32_t table = image_.Size();
        for (int i = 0; i < count; ++i)
            image_.U32(0);
        for (int i = 0; i < count; ++i) {
            // The name goes in first because the entry stores its offset. Text can end anywhere,
            // so zeros pad the image until the entry starts on a multiple of four.
            uint32_t name = image_.Text(("code" + std::to_string(i)).c_str());
            while (image_.Size() % 4 != 0)
                image_.bytes.push_back(0);
            uint32_t entry = image_.U32(name);
            image_.U32(4 * static_cast<uint32_t>(i + 1));
            for (int w = 0; w <= i; ++w)
                image_.U32(0xC0DE0000u + static_cast<uint32_t>(w));
            image_.Patch(table + 4 * static_cast<uint32_t>(i), entry);
        }
        // Fetched after the last write: bytes is a vector, and growth can move its storage and
        // leave an earlier pointer dangling.
        info_.image = image_.Data();
        info_.imageSize = image_.Size();
        info_.codeTableOffset = table;
        info_.codeCount = static_cast<uint32_t>(count);
        Code_SetImage(&info_);
    }

    // Records point into these buffers instead of copying them, so a buffer must stay alive and
    // must not grow while a record built from it is in use.
    ImageBuilder image_;
    ImageBuilder debug_;
    CodeImageInfo info_;
};

TEST_F(CodeTest, OldFormatRecordViewsItsBytecodeInPlace) {
    OldFormatImage(3);
    CCode code(2, false);
    ASSERT_NE(code.m_pVM, nullptr);
    EXPECT_STREQ(code.m_pName, "code2");
    EXPECT_EQ(code.m_pVM->m_size, 12);
    uint32_t first = 0;
    memcpy(&first, code.m_pVM->m_pBuffer, 4);
    EXPECT_EQ(first, 0xC0DE0000u);
    EXPECT_GE(code.m_pVM->m_pBuffer, image_.Data());
    EXPECT_EQ(code.m_kind, CODE_KIND_CODE);
    EXPECT_EQ(code.m_index, 2);
    EXPECT_EQ(code.m_localsCount, 0);
    EXPECT_EQ(code.m_argsCount, 0);
    EXPECT_EQ(code.m_codeFlags, 0u);
    EXPECT_STREQ(code.m_pText, "");
    EXPECT_EQ(code.m_pLineTable, nullptr);
    EXPECT_EQ(code.m_pFunc, nullptr);
    CCode flagged(0, true);
    EXPECT_EQ(flagged.m_kind, CODE_KIND_FLAGGED);
}

TEST_F(CodeTest, NewFormatRecordTakesCountsFlagsAndRelativeBytecode) {
    image_.U32(1);
    uint32_t table = image_.U32(0);
    uint32_t name = image_.Text("gml_Script_move");
    while (image_.Size() % 4 != 0)
        image_.bytes.push_back(0);
    uint32_t blob = image_.U32(0x11111111);
    image_.U32(0x22222222);
    uint32_t entry = image_.U32(name);
    image_.U32(8);
    image_.U16(3);
    image_.U16(2);
    uint32_t relativeAt = image_.U32(0);
    image_.U32(0x5A);
    // The distance counts from the offset field itself, not from the start of the entry. Between
    // the blob's start and the field lie 8 bytes of bytecode and 12 of name, length and counts, so
    // the stored value is -20.
    image_.Patch(relativeAt, static_cast<uint32_t>(static_cast<int32_t>(blob) - static_cast<int32_t>(relativeAt)));
    image_.Patch(table, entry);

    // Both debug tables have a single slot. The text is reached in two hops, slot to record to
    // string, while the line slot leads straight to its block.
    uint32_t textRecordTable = debug_.U32(0);
    uint32_t lineTable = debug_.U32(0);
    uint32_t text = debug_.Text("x = 1;\n#line 2\ny = 2;");
    uint32_t record = debug_.U32(text);
    // The leading 4 counts the words after it, so the record is expected to report 4 * 4 = 16
    // bytes and a buffer that starts 4 bytes past this offset.
    uint32_t lines = debug_.U32(4);
    for (uint32_t w : {0u, 0u, 8u, 7u})
        debug_.U32(w);
    debug_.Patch(textRecordTable, record);
    debug_.Patch(lineTable, lines);

    info_.image = image_.Data();
    info_.imageSize = image_.Size();
    info_.codeTableOffset = table;
    info_.codeCount = 1;
    info_.newFormat = true;
    info_.debugFile = debug_.Data();
    info_.debugSize = debug_.Size();
    info_.debugTextTableOffset = textRecordTable;
    info_.debugTextCount = 1;
    info_.debugLineTableOffset = lineTable;
    info_.debugLineCount = 1;
    Code_SetImage(&info_);

    CCode code(0, false);
    ASSERT_NE(code.m_pVM, nullptr);
    EXPECT_STREQ(code.m_pName, "gml_Script_move");
    EXPECT_EQ(code.m_pVM->m_pBuffer, image_.Data() + blob);
    EXPECT_EQ(code.m_pVM->m_size, 8);
    EXPECT_EQ(code.m_pVM->m_numLocalVarsUsed, 3);
    EXPECT_EQ(code.m_pVM->m_numArguments, 2);
    EXPECT_EQ(code.m_localsCount, 3);
    EXPECT_EQ(code.m_argsCount, 2);
    EXPECT_EQ(code.m_codeFlags, 0x5Au);
    EXPECT_STREQ(code.m_pText, "x = 1;\n#line 2\ny = 2;");
    EXPECT_EQ(code.m_pText2, code.m_pText);
    ASSERT_NE(code.m_pLineTable, nullptr);
    EXPECT_EQ(code.m_pLineTable->m_size, 16);
    EXPECT_EQ(code.m_pLineTable->m_pBuffer, debug_.Data() + lines + 4);
}

TEST_F(CodeTest, EntriesThatDoNotFitTheImageGiveNoBytecode) {
    OldFormatImage(2);
    std::vector<uint8_t> broken = image_.bytes;
    // Entry 0 claims far more bytes than the image holds; entry 1 starts past the end.
    uint32_t entry0 = broken[info_.codeTableOffset] | broken[info_.codeTableOffset + 1] << 8;
    // Bytes 4 to 7 of an entry are its length, low byte first; the four writes turn it into
    // 0x7FFFFFFF.
    broken[entry0 + 4] = 0xFF;
    broken[entry0 + 5] = 0xFF;
    broken[entry0 + 6] = 0xFF;
    broken[entry0 + 7] = 0x7F;
    // Slot 1 begins 4 bytes into the table. Its lowest byte becomes 0xF0 and its highest 0x7F, so
    // the offset is at least 0x7F0000F0.
    broken[info_.codeTableOffset + 4] = 0xF0;
    broken[info_.codeTableOffset + 7] = 0x7F;
    info_.image = broken.data();
    info_.codeCount = 1000;
    Code_SetImage(&info_);
    // Only as many entries as the offset table can hold in the image.
    EXPECT_EQ(Code_EntryCount(), (image_.Size() - info_.codeTableOffset) / 4);
    // Indexes 0 and 1 hit the two damaged entries. Index 2 lies past the two real slots, 999 is
    // below the claimed 1000 but above the clipped count, and -5 is negative.
    for (int index : {0, 1, 2, 999, -5}) {
        CCode code(index, false);
        EXPECT_EQ(code.m_pVM, nullptr) << index;
        RValue result = Real(1);
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));
    }
    EXPECT_TRUE(g_vmCalls.empty());
}

TEST_F(CodeTest, RecordWithIndexMinusOneIsNotListedAndDoesNothing) {
    OldFormatImage(2);
    int before = Code_ListCount();
    CCode code(-1, false);
    EXPECT_EQ(code.m_pName, nullptr);
    EXPECT_EQ(code.m_pVM, nullptr);
    EXPECT_EQ(Code_ListCount(), before);
    RValue result = Real(3);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));
    EXPECT_TRUE(g_vmCalls.empty());
    EXPECT_EQ(result.val, 3);
}

TEST_F(CodeTest, TheCodeListHoldsNewestFirstAndCountsExactly) {
    OldFormatImage(2);
    int before = Code_ListCount();
    auto* a = new CCode(0, false);
    auto* b = new CCode(1, false);
    auto* c = new CCode(0, false);
    EXPECT_EQ(Code_ListCount(), before + 3);
    EXPECT_EQ(Code_ListHead(), c);
    EXPECT_EQ(c->m_pNext, b);
    EXPECT_EQ(b->m_pNext, a);
    // Removing b from the middle has to join c to a; removing c afterwards has to move the head to
    // a.
    delete b;
    EXPECT_EQ(Code_ListCount(), before + 2);
    EXPECT_EQ(c->m_pNext, a);
    { CCode unlisted(-1, false); }
    EXPECT_EQ(Code_ListCount(), before + 2);
    delete c;
    EXPECT_EQ(Code_ListCount(), before + 1);
    EXPECT_EQ(Code_ListHead(), a);
    delete a;
}

TEST_F(CodeTest, CodeTableGrowthRule) {
    OldFormatImage(4);
    std::vector<int> capacities;
    for (int i = 0; i < 10; ++i) {
        // The result is the slot, which follows the order of adding, while i % 4 cycles through
        // the image's four entries. Slot 5 therefore holds the record of entry 1.
        EXPECT_EQ(Code_Add(i % 4, false), i);
        capacities.push_back(Code_TableCapacity());
    }
    // The first add reserves one place per code entry, here 4. A full table then grows by half,
    // rounded up: 4 to 6, 6 to 9, and 9 to 14, where plain integer division would give 13.
    const std::vector<int> expected = {4, 4, 4, 4, 6, 6, 9, 9, 9, 14};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(Code_TableCount(), 10);
    EXPECT_EQ(Code_Get(10), nullptr);
    EXPECT_EQ(Code_Get(-1), nullptr);
    ASSERT_NE(Code_Get(5), nullptr);
    EXPECT_EQ(Code_Get(5)->m_index, 1);
}

TEST_F(CodeTest, FirstAddAllocatesRoomForEveryCodeEntry) {
    OldFormatImage(7);
    // Index -1 still returns slot 0 and triggers the allocation, but the slot reads back as null.
    EXPECT_EQ(Code_Add(-1, false), 0);
    EXPECT_EQ(Code_TableCapacity(), 7);
    EXPECT_EQ(Code_Get(0), nullptr);
}

TEST_F(CodeTest, WithoutCodeEntriesNothingIsStored) {
    // 0 is also a valid slot number, so the result alone does not tell a caller that a record was
    // stored; the count and Code_Get do.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Code_Add(i, false), 0);
    EXPECT_EQ(Code_TableCount(), 0);
    EXPECT_EQ(Code_TableCapacity(), 0);
    EXPECT_EQ(Code_Get(0), nullptr);
}

TEST_F(CodeTest, CompiledRecordCallsItsRoutineWithSelfAndOther) {
    // Static storage keeps the table alive for as long as a record may point into it: m_pFunc is
    // the address of an element, not a copy.
    static const GameCodeEntry kTable[] = {{"gml_Object_o_ctrl_Create_0", EventRoutine, nullptr},
                                           {"gml_Object_o_ctrl_Step_0", EventRoutine, nullptr}};
    Code_SetCompiledCode(kTable, 2);
    CInstance self(100001, 0, 0), other(100002, 1, 0);
    CCode code(1, false);
    EXPECT_EQ(code.m_pFunc, &kTable[1]);
    EXPECT_STREQ(code.m_pName, "gml_Object_o_ctrl_Step_0");
    EXPECT_EQ(code.m_pVM, nullptr);
    RValue result = Str("untouched");
    RValue before = result;
    // Raised beforehand; EventRoutine never touches it, so the 0 found after the run comes from
    // Code_Execute.
    g_VMErrorOccurred = 1;
    EXPECT_TRUE(Code_Execute(&self, &other, &code, &result, 0));
    EXPECT_EQ(g_VMErrorOccurred, 0);
    ASSERT_EQ(g_compiledCalls.size(), 1u);
    EXPECT_EQ(g_compiledCalls[0].first, &self);
    EXPECT_EQ(g_compiledCalls[0].second, &other);
    EXPECT_EQ(memcmp(&result, &before, sizeof(RValue)), 0);
    EXPECT_TRUE(g_vmCalls.empty());
    RValue_Release(&result);
}

TEST_F(CodeTest, CompiledIndexBeyondTheTableBindsNothing) {
    static const GameCodeEntry kTable[] = {{"only", EventRoutine, nullptr}};
    Code_SetCompiledCode(kTable, 1);
    CCode code(1, false);
    EXPECT_EQ(code.m_pFunc, nullptr);
    EXPECT_EQ(code.m_pName, nullptr);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, nullptr, 0));
    EXPECT_TRUE(g_compiledCalls.empty());
    // In compiled games the table is sized from the event routines.
    EXPECT_EQ(Code_Add(0, false), 0);
    EXPECT_EQ(Code_TableCapacity(), 1);
    ASSERT_NE(Code_Get(0), nullptr);
    EXPECT_EQ(Code_Get(0)->m_pFunc, &kTable[0]);
}

TEST_F(CodeTest, BytecodeRecordIsHandedToTheInterpreter) {
    OldFormatImage(2);
    CCode code(1, false);
    CInstance self(100001, 0, 0), other(100002, 0, 0);
    RValue result = Real(0);
    EXPECT_TRUE(Code_Execute(&self, &other, &code, &result, 1));
    ASSERT_EQ(g_vmCalls.size(), 1u);
    // This reference points into g_vmCalls, so it must not be used after the two further runs
    // below, whose push_back may move the vector's storage.
    const VMCall& call = g_vmCalls[0];
    EXPECT_EQ(call.code, &code);
    EXPECT_EQ(call.self, &self);
    EXPECT_EQ(call.other, &other);
    EXPECT_EQ(call.result, &result);
    EXPECT_EQ(call.locals, nullptr);
    EXPECT_EQ(call.argc, 0);
    EXPECT_EQ(call.args, nullptr);
    EXPECT_EQ(call.flags, 1);
    EXPECT_EQ(call.callee, nullptr);
    // The error flag the interpreter raised stays for the caller to see.
    EXPECT_EQ(g_VMErrorOccurred, 1);
    EXPECT_TRUE(Code_ExecuteReportErrors(&self, &other, &code, &result, 0));
    EXPECT_TRUE(Code_ExecuteForScript(&self, &other, &code, &result, 0));
    EXPECT_EQ(g_vmCalls.size(), 3u);
}

TEST_F(CodeTest, ProfilerMarksBytecodeRunsOnlyWhileOn) {
    OldFormatImage(3);
    CodeProfilerHooks hooks;
    hooks.enabled = [] { return g_profilerOn; };
    hooks.begin = [](int category, int id) { g_profileBegins.emplace_back(category, id); };
    hooks.end = [] { ++g_profileEnds; };
    Code_SetProfilerHooks(hooks);
    CCode code(2, false);
    Code_Execute(nullptr, nullptr, &code, nullptr, 0);
    EXPECT_TRUE(g_profileBegins.empty());
    g_profilerOn = true;
    Code_Execute(nullptr, nullptr, &code, nullptr, 0);
    ASSERT_EQ(g_profileBegins.size(), 1u);
    EXPECT_EQ(g_profileBegins[0], std::make_pair(1, 2));
    EXPECT_EQ(g_profileEnds, 1);
}

// With the interpreter's shorter entry installed, code that gets no
// arguments goes there and code with arguments to the full entry, the
// profiler's marker around either; installing an entry alone takes the
// shorter one away.
TEST_F(CodeTest, CodeWithoutArgumentsTakesTheShorterEntry) {
    static std::vector<std::pair<CCode*, int>> plainCalls;
    plainCalls.clear();
    OldFormatImage(2);
    CodeProfilerHooks hooks;
    hooks.enabled = [] { return g_profilerOn; };
    hooks.begin = [](int category, int id) { g_profileBegins.emplace_back(category, id); };
    hooks.end = [] { ++g_profileEnds; };
    Code_SetProfilerHooks(hooks);
    Code_SetVMExecute(FakeVMExecute, [](CCode* code, CInstance*, CInstance*, RValue*, int flags) {
        plainCalls.emplace_back(code, flags);
    });
    CCode code(1, false);
    CInstance self(100001, 0, 0);
    RValue args[2] = {Real(1), Real(2)};
    // Code_ExecuteForScript takes its arguments from these globals. They are put back at the end,
    // or they would go on pointing at the local args array after the test.
    RValue* savedArgs = VM_Args;
    const int savedArgCount = VM_ArgCount;
    struct Case {
        bool profiler;
        int argc;  // through Code_ExecuteForScript, else Code_Execute
        size_t plain;
        size_t full;
        int marks;
    };
    // The second row shows that Code_ExecuteForScript with zero arguments also takes the shorter
    // entry. The last row has two arguments and the profiler on: one full call, one begin and one
    // end.
    const Case cases[] = {
        {false, -1, 1, 0, 0}, {false, 0, 1, 0, 0}, {false, 2, 0, 1, 0}, {true, -1, 1, 0, 1}, {true, 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        plainCalls.clear();
        g_vmCalls.clear();
        g_profileBegins.clear();
        g_profileEnds = 0;
        g_profilerOn = c.profiler;
        if (c.argc < 0) {
            EXPECT_TRUE(Code_Execute(&self, &self, &code, nullptr, 1));
        } else {
            VM_Args = args;
            VM_ArgCount = c.argc;
            EXPECT_TRUE(Code_ExecuteForScript(&self, &self, &code, nullptr, 1));
        }
        EXPECT_EQ(plainCalls.size(), c.plain) << c.argc;
        EXPECT_EQ(g_vmCalls.size(), c.full) << c.argc;
        if (c.plain == 1) {
            EXPECT_EQ(plainCalls[0], std::make_pair(&code, 1));
        }
        if (c.full == 1) {
            EXPECT_EQ(g_vmCalls[0].argc, c.argc);
            EXPECT_EQ(g_vmCalls[0].args, args);
        }
        EXPECT_EQ(g_profileBegins.size(), static_cast<size_t>(c.marks));
        EXPECT_EQ(g_profileEnds, c.marks);
    }
    VM_Args = savedArgs;
    VM_ArgCount = savedArgCount;
    plainCalls.clear();
    g_vmCalls.clear();
    Code_SetVMExecute(FakeVMExecute);
    EXPECT_TRUE(Code_Execute(&self, &self, &code, nullptr, 1));
    EXPECT_TRUE(plainCalls.empty());
    EXPECT_EQ(g_vmCalls.size(), 1u);
}

TEST_F(CodeTest, DisabledExecutionRunsNothing) {
    static const GameCodeEntry kTable[] = {{"event", EventRoutine, nullptr}};
    Code_SetCompiledCode(kTable, 1);
    CCode code(0, false);
    Code_SetExecutionEnabled(false);
    g_VMErrorOccurred = 1;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, nullptr, 0));
    EXPECT_TRUE(g_compiledCalls.empty());
    // Unlike a normal run, a disabled one leaves even the error flag as it was.
    EXPECT_EQ(g_VMErrorOccurred, 1);
}

TEST_F(CodeTest, RecordsOfOtherKindsDoNothing) {
    static const GameCodeEntry kTable[] = {{"event", EventRoutine, nullptr}};
    Code_SetCompiledCode(kTable, 1);
    CCode code(0, false);
    // The constructor picks one of two kinds from its second argument, so another kind has to be
    // written in by hand.
    code.m_kind = 3;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, nullptr, 0));
    EXPECT_TRUE(g_compiledCalls.empty());
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, nullptr, nullptr, 0));
}

TEST_F(CodeTest, MemoryEntryPoints) {
    auto* block = static_cast<uint8_t*>(Code_AllocMemory(8));
    memset(block, 0xAB, 8);
    // The block may move, so the old pointer is replaced. The first 8 bytes keep their 0xAB, and
    // the added ones, 8 to 31, come back zeroed.
    block = static_cast<uint8_t*>(Code_ReallocMemory(block, 32));
    EXPECT_EQ(block[7], 0xAB);
    EXPECT_EQ(block[8], 0);
    EXPECT_EQ(block[31], 0);
    Code_FreeMemory(block);
    Code_FreeMemory(nullptr);
    Code_Shutdown();
}

}  // namespace
