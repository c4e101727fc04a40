/*
 * Tests loading, finding, preparing and running scripts in three forms: native routine, bytecode
 * record and source text. Load builds a chunk of offsets and an image in memory and hands both to
 * Script_Load; the tables installed beforehand decide how an entry's second word is read.
 * Script_Run then reaches ScriptRoutine or FakeVMExecute, which note what they were given in
 * g_calls and g_vmCalls for the test body to check, while OuterRoutine checks its expectations on
 * the spot. Those globals outlive a test, so SetUp clears them. The last tests cover the functions
 * that loading puts on the global object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "script_fakes.h"

namespace {

using scripttest::ImageBuilder;
using valuetest::Real;
using valuetest::Str;

// What ScriptRoutine saw during one call. The last two fields copy VM_Args and VM_ArgCount at that
// moment, since they have been restored by the time the test can look.
struct ScriptCall {
    CInstance* self;
    CInstance* other;
    int argc;
    std::vector<std::string> texts;
    bool pointersIntoRow;
    RValue* argsDuring;
    int argCountDuring;
};
std::vector<ScriptCall> g_calls;
// The row the running test passed to Script_Run. It has to be set before ScriptRoutine is called
// with arguments, because the routine compares addresses against it.
RValue* g_row = nullptr;

void ScriptRoutine(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    ScriptCall call{self, other, argc, {}, true, VM_Args, VM_ArgCount};
    for (int i = 0; i < argc; ++i) {
        // A value that is not a string is noted as "?", so pRefString is read only when the kind
        // says it is there.
        call.texts.emplace_back(args[i]->Kind() == VALUE_STRING ? args[i]->pRefString->m_pString : "?");
        // Compares addresses, not values: a copy of the row with equal contents would still clear
        // the flag.
        if (args[i] != &g_row[i]) call.pointersIntoRow = false;
    }
    g_calls.push_back(call);
    // Leaves a string in the result, which whoever started the run has to release.
    RValue_SetString(&result, "done");
}

// Calls script 0 from inside script 1 with one argument of its own.
void OuterRoutine(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    RValue* outerArgs = VM_Args;
    int outerCount = VM_ArgCount;
    // The string is not released here, because Script_Run releases the row it is given.
    RValue inner[1] = {Str("inner")};
    RValue* savedRow = g_row;
    // ScriptRoutine must compare with the inner row during the nested run, so the global is
    // swapped and put back afterwards.
    g_row = inner;
    Script_Run(0, self, other, 1, result, inner);
    g_row = savedRow;
    EXPECT_EQ(VM_Args, outerArgs);
    EXPECT_EQ(VM_ArgCount, outerCount);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(args[0]->Kind(), static_cast<uint32_t>(VALUE_REAL));
    // Drops the "done" string left by the nested run, so the outer caller gets nothing it has to
    // release.
    RValue_Release(&result);
}

// Keeps the global arguments and the ones passed as parameters apart, so a test can check that
// both name the same row.
struct VMCall {
    CCode* code;
    CInstance* self;
    int flags;
    RValue* argsDuring;
    int argCountDuring;
    RValue* argsGiven;
    int argCountGiven;
};
std::vector<VMCall> g_vmCalls;
// Executes no bytecode and leaves the result alone; it merely records the call.
void FakeVMExecute(CCode* code, CInstance* self, CInstance*, RValue*, QVObjectBase*, int argc, RValue* args, int flags,
                   QVObjectBase*) {
    g_vmCalls.push_back({code, self, flags, VM_Args, VM_ArgCount, args, argc});
}

class ScriptTestBase : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        // Must come first: the base set-up resets the execute hook to null and would wipe out the
        // one installed below.
        ScriptTest::SetUp();
        g_calls.clear();
        g_vmCalls.clear();
        g_row = nullptr;
        Code_SetVMExecute(FakeVMExecute);
    }

    // Entries {name, second word}; a null name leaves the slot empty.
    bool Load(const std::vector<std::pair<const char*, uint32_t>>& scripts) {
        // Image offsets of the entries, held back until the count has been written, since the
        // count comes first in the chunk.
        std::vector<uint32_t> entries;
        for (const auto& script : scripts) {
            if (script.first == nullptr) {
                entries.push_back(0);
                continue;
            }
            // The name goes in before its entry, which stores the name's offset. In a fresh image
            // "scr_a" lies at 4 and takes six bytes, so its entry starts at 10 and holds 4 and
            // then the second word.
            uint32_t name = image_.Text(script.first);
            entries.push_back(image_.U32(name));
            image_.U32(script.second);
        }
        // Loading scr_a and an empty slot into fresh builders gives the chunk words 2, 10, 0. The
        // builders are appended to, so a second Load in the same test needs new ones.
        chunk_.U32(static_cast<uint32_t>(scripts.size()));
        for (uint32_t entry : entries)
            chunk_.U32(entry);
        return Script_Load(chunk_.Data(), chunk_.Size(), image_.Data(), image_.Size());
    }

    ImageBuilder image_ = Padded();
    ImageBuilder chunk_;

private:
    // Offset 0 means an empty slot, so nothing real starts there.
    static ImageBuilder Padded() {
        ImageBuilder image;
        image.U32(0xFFFFFFFF);
        return image;
    }
};

// With this table installed, an entry's second word is an index into it: 0 runs ScriptRoutine and
// 1 runs OuterRoutine.
const GameCodeEntry kScripts[] = {
    {"gml_Script_scr_a", nullptr, ScriptRoutine},
    {"gml_Script_scr_b", nullptr, OuterRoutine},
};

TEST_F(ScriptTestBase, EmptySlotsAreNotScripts) {
    Code_SetCompiledCode(kScripts, 2);
    ASSERT_TRUE(Load({{"scr_a", 0}, {nullptr, 0}, {"Scr_C", 1}}));
    // The empty slot is counted, so later scripts keep their index.
    EXPECT_EQ(Script_Count(), 3);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_TRUE(Script_Exists(2));
    EXPECT_FALSE(Script_Exists(3));
    EXPECT_FALSE(Script_Exists(-1));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(2), "Scr_C");
    EXPECT_STREQ(Script_GetName(7), "<undefined>");
    EXPECT_EQ(Script_Data(1), nullptr);
    EXPECT_EQ(Script_Data(3), nullptr);
    EXPECT_NE(Script_Data(2), nullptr);
    EXPECT_EQ(Script_Find("Scr_C"), 2);
    // Lookup is case sensitive.
    EXPECT_EQ(Script_Find("scr_c"), -1);
    // The placeholder name reported for an empty slot must not lead back to that slot.
    EXPECT_EQ(Script_Find("<undefined>"), -1);
    EXPECT_EQ(Script_Find(nullptr), -1);
}

TEST_F(ScriptTestBase, MalformedChunksLoadNothing) {
    Code_SetCompiledCode(kScripts, 2);
    // Claims five entries, which would need 20 bytes of offsets, but four bytes follow the count.
    const uint8_t tooShort[] = {5, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_FALSE(Script_Load(tooShort, sizeof(tooShort), image_.Data(), image_.Size()));
    EXPECT_EQ(Script_Count(), 0);
    // An entry that starts past the end of the image.
    ImageBuilder chunk;
    chunk.U32(1);
    chunk.U32(0x7FFFFFF0);
    EXPECT_FALSE(Script_Load(chunk.Data(), chunk.Size(), image_.Data(), image_.Size()));
    EXPECT_EQ(Script_Count(), 0);
    // A name that runs off the end of the image.
    ImageBuilder image;
    image.U32(0xFFFFFFFF);
    // The argument is worked out before the word is appended, while the size is 4. The name offset
    // is therefore 12, just past this entry's two words at 4 and 8.
    uint32_t entry = image.U32(image.Size() + 8);
    image.U32(0);
    // The byte at 12 is the last one and has no NUL after it, so a reader looking for the end of
    // the name would leave the image.
    image.bytes.push_back('x');
    ImageBuilder chunk2;
    chunk2.U32(1);
    chunk2.U32(entry);
    EXPECT_FALSE(Script_Load(chunk2.Data(), chunk2.Size(), image.Data(), image.Size()));
    EXPECT_EQ(Script_Count(), 0);
}

TEST_F(ScriptTestBase, CompiledScriptGetsPointersToTheRowAndReleasesIt) {
    Code_SetCompiledCode(kScripts, 2);
    ASSERT_TRUE(Load({{"scr_a", 0}}));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_Data(0)->GetCompiled(), &kScripts[0]);
    CInstance self(100001, 0, 0), other(100002, 0, 0);
    RValue row[2] = {Str("left"), Str("right")};
    // Lets ScriptRoutine check that its pointers lead to these very elements.
    g_row = row;
    RValue result = Real(0);
    EXPECT_TRUE(Script_Run(0, &self, &other, 2, result, row));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].self, &self);
    EXPECT_EQ(g_calls[0].other, &other);
    EXPECT_EQ(g_calls[0].argc, 2);
    EXPECT_EQ(g_calls[0].texts, (std::vector<std::string>{"left", "right"}));
    EXPECT_TRUE(g_calls[0].pointersIntoRow);
    EXPECT_EQ(g_calls[0].argsDuring, row);
    EXPECT_EQ(g_calls[0].argCountDuring, 2);
    // The run took over the row: both strings were released and the slots set to undefined, so the
    // test must not release them again.
    EXPECT_EQ(row[0].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(row[1].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(VM_Args, nullptr);
    EXPECT_EQ(VM_ArgCount, 0);
    ASSERT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_STRING));
    // The result, unlike the row, still belongs to the caller.
    RValue_Release(&result);
}

TEST_F(ScriptTestBase, NestedRunsRestoreTheOuterArguments) {
    Code_SetCompiledCode(kScripts, 2);
    ASSERT_TRUE(Load({{"scr_a", 0}, {"scr_b", 1}}));
    ASSERT_TRUE(Script_Prepare());
    // Stands for a script already running, whose arguments must be back in place after two levels
    // of calls.
    RValue callerArgs[1] = {Real(9)};
    VM_Args = callerArgs;
    VM_ArgCount = 1;
    RValue row[2] = {Real(1), Str("two")};
    RValue result = Real(0);
    EXPECT_TRUE(Script_Run(1, nullptr, nullptr, 2, result, row));
    // One record, because OuterRoutine adds none: script 1 runs script 0, and that inner call is
    // the one noted.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].argCountDuring, 1);
    EXPECT_EQ(g_calls[0].texts, (std::vector<std::string>{"inner"}));
    EXPECT_EQ(VM_Args, callerArgs);
    EXPECT_EQ(VM_ArgCount, 1);
    EXPECT_EQ(row[1].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST_F(ScriptTestBase, MissingScriptsTouchNothing) {
    Code_SetCompiledCode(kScripts, 2);
    ASSERT_TRUE(Load({{"scr_a", 0}, {nullptr, 0}}));
    RValue row[1] = {Str("kept")};
    RValue result = Real(4);
    // Below the table, the empty slot, one past the end of two slots, and far beyond it.
    for (int index : {-1, 1, 2, 100000})
        EXPECT_FALSE(Script_Run(index, nullptr, nullptr, 1, result, row));
    EXPECT_EQ(row[0].Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(result.val, 4);
    EXPECT_TRUE(g_calls.empty());
    // A run that finds no script does not take the row over, so the string is still the test's to
    // release.
    RValue_Release(&row[0]);
}

TEST_F(ScriptTestBase, CompiledScriptBeyondTheTableRunsNothing) {
    Code_SetCompiledCode(kScripts, 2);
    // Index 40 lies outside the compiled table of two. Loading and preparing still succeed, but
    // the script is left without a routine.
    ASSERT_TRUE(Load({{"scr_far", 40}}));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_Data(0)->GetCompiled(), nullptr);
    RValue row[1] = {Str("handed over")};
    RValue result = Real(0);
    // The script exists, so the run reports success and releases the row although there is nothing
    // to call.
    EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 1, result, row));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(row[0].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

// A CODE chunk of two old-format entries: entry 0 empty, entry 1 one word.
void BytecodeImage(ImageBuilder& image, CodeImageInfo& info) {
    // Two placeholder words, patched below, since the entries they point to come after the names
    // and their offsets are not known yet.
    uint32_t table = image.U32(0);
    image.U32(0);
    uint32_t name0 = image.Text("gml_Script_empty");
    uint32_t name1 = image.Text("gml_Script_one");
    // Brings the entries to a multiple of four after texts of arbitrary length. With a padded
    // image the names end at 44, which needs no filler.
    while (image.Size() % 4 != 0)
        image.bytes.push_back(0);
    // An old-format entry is a name offset and a byte length, followed by the code itself. This
    // one has length 0 and so no code.
    uint32_t e0 = image.U32(name0);
    image.U32(0);
    // Length 4 covers the single word after it. In a padded image the entries start at 44 and 52,
    // and those are the values patched into the table.
    uint32_t e1 = image.U32(name1);
    image.U32(4);
    image.U32(0xDEAD0000);
    image.Patch(table, e0);
    image.Patch(table + 4, e1);
    info.image = image.Data();
    info.imageSize = image.Size();
    info.codeTableOffset = table;
    info.codeCount = 2;
}

TEST_F(ScriptTestBase, BytecodeScriptsRunThroughTheirCodeRecord) {
    CodeImageInfo info;
    BytecodeImage(image_, info);
    Code_SetImage(&info);
    ASSERT_TRUE(Load({{"scr_empty", 0}, {"scr_one", 1}}));
    ASSERT_TRUE(Script_Prepare());
    ASSERT_NE(Script_Data(1)->GetCode(), nullptr);
    EXPECT_STREQ(Script_Data(1)->GetCode()->m_pName, "gml_Script_one");
    // With a code table installed, the second word of a script entry is the index of its code
    // record.
    EXPECT_EQ(Script_Data(1)->GetCodeIndex(), 1);

    RValue row[1] = {Str("a")};
    RValue result = Real(0);
    // Empty bytecode: nothing runs.
    EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 1, result, row));
    EXPECT_TRUE(g_vmCalls.empty());
    EXPECT_EQ(row[0].kind, static_cast<uint32_t>(VALUE_UNDEFINED));

    CInstance self(100001, 0, 0);
    RValue row2[2] = {Real(1), Str("b")};
    EXPECT_TRUE(Script_Run(1, &self, nullptr, 2, result, row2));
    // A null row is accepted when the argument count is 0.
    EXPECT_TRUE(Script_Run(1, nullptr, nullptr, 0, result, nullptr));
    ASSERT_EQ(g_vmCalls.size(), 2u);
    EXPECT_EQ(g_vmCalls[0].code, Script_Data(1)->GetCode());
    EXPECT_EQ(g_vmCalls[0].self, &self);
    EXPECT_EQ(g_vmCalls[0].flags, 1);
    EXPECT_EQ(g_vmCalls[0].argsDuring, row2);
    EXPECT_EQ(g_vmCalls[0].argCountDuring, 2);
    // The interpreter is handed the script's arguments themselves.
    EXPECT_EQ(g_vmCalls[0].argsGiven, row2);
    EXPECT_EQ(g_vmCalls[0].argCountGiven, 2);
    EXPECT_EQ(g_vmCalls[1].argCountGiven, 0);
    EXPECT_EQ(g_vmCalls[1].flags, 0);
    EXPECT_EQ(row2[1].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST_F(ScriptTestBase, TextModeScriptsKeepTheirSourceAndCannotBePrepared) {
    // With neither a compiled table nor a code table installed, the second word is taken as the
    // image offset of the source text.
    uint32_t source = image_.Text("return argument0 * 2;");
    ASSERT_TRUE(Load({{"scr_double", source}}));
    char* text = Script_Data(0)->GetText();
    EXPECT_STREQ(text, "return argument0 * 2;");
    // GetText hands over a block of its own, which the caller frees.
    MemoryManager_Free(text);
    EXPECT_FALSE(Script_Prepare());
    ASSERT_EQ(host.shown.size(), 1u);
    // The failure goes through Runner_ShowError and is fatal; a message sent to Runner_ReportError
    // would have landed in reports instead.
    EXPECT_EQ(host.shown[0].first, "COMPILATION ERROR in Script: scr_double\n");
    EXPECT_TRUE(host.shown[0].second);
}

TEST_F(ScriptTestBase, GetTextOfCompiledScriptIsEmpty) {
    Code_SetCompiledCode(kScripts, 2);
    ASSERT_TRUE(Load({{"scr_a", 0}}));
    char* text = Script_Data(0)->GetText();
    EXPECT_STREQ(text, "");
    // The empty text is an allocated block too and has to be freed like a real one.
    MemoryManager_Free(text);
}

// Each name looked up twice after every change of the table: the answers
// are those of the table as it stands.
TEST_F(ScriptTestBase, RepeatedFindsFollowEveryChangeOfTheTable) {
    Code_SetCompiledCode(kScripts, 2);
    struct Step {
        std::vector<std::pair<const char*, uint32_t>> load;  // loaded first, when not empty
        bool deleteAll;
        std::vector<std::pair<const char*, int>> finds;
    };
    // The third step moves scr_a from 0 to 2, and the fourth moves scr_b to 0 and drops the other
    // names, so an index remembered from an earlier table gives a wrong answer.
    const Step steps[] = {
        {{{"scr_a", 0}, {"scr_b", 1}}, false, {{"scr_b", 1}, {"scr_x", -1}, {"scr_a", 0}}},
        {{}, true, {{"scr_a", -1}, {"scr_b", -1}}},
        {{{"scr_x", 0}, {"scr_b", 1}, {"scr_a", 0}}, false, {{"scr_a", 2}, {"scr_x", 0}, {"scr_b", 1}}},
        {{{"scr_b", 0}}, false, {{"scr_b", 0}, {"scr_a", -1}, {"scr_x", -1}}},
    };
    for (const Step& step : steps) {
        if (step.deleteAll) Script_DeleteAll();
        if (!step.load.empty()) {
            // Load appends, so without new builders the chunk would still begin with the previous
            // count. The first word keeps offset 0 free, as Padded does.
            image_ = ImageBuilder();
            image_.U32(0xFFFFFFFF);
            chunk_ = ImageBuilder();
            ASSERT_TRUE(Load(step.load));
        }
        for (const auto& [name, index] : step.finds) {
            EXPECT_EQ(Script_Find(name), index) << name;
            // The second lookup may be answered from what the first one left behind, and must
            // agree with it.
            EXPECT_EQ(Script_Find(name), index) << name << " again";
        }
    }
    // A chunk that fails to load leaves no table to find in.
    chunk_ = ImageBuilder();
    // A count of five with no offsets after it.
    chunk_.U32(5);
    EXPECT_FALSE(Script_Load(chunk_.Data(), chunk_.Size(), image_.Data(), image_.Size()));
    EXPECT_EQ(Script_Find("scr_b"), -1);
}

TEST_F(ScriptTestBase, DeleteAllEmptiesTheTable) {
    Code_SetCompiledCode(kScripts, 2);
    ASSERT_TRUE(Load({{"scr_a", 0}, {"scr_b", 1}}));
    Script_DeleteAll();
    EXPECT_EQ(Script_Count(), 0);
    EXPECT_EQ(Script_Find("scr_a"), -1);
}

}  // namespace

namespace {

// Stands in for the builtin that loading calls to turn a script number into a function value. It
// returns the number as a real, so the test can read back what was passed.
void ScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ASSERT_EQ(argc, 1);
    ASSERT_EQ(args[0].Kind(), static_cast<uint32_t>(VALUE_INT32));
    RValue_InitReal(&result, args[0].v32);
}

class ScriptObjectRuntimeTest : public ScriptTestBase {
protected:
    void SetUp() override {
        {
            // Named-list nodes are recycled, never freed: make the spares first.
            QVObjectBase scratch(0, VALUE_UNSET);
            // The nodes go back to the spares when scratch is destroyed. This happens before the
            // base set-up, so the memory they hold on to is older than the test.
            for (const char* name : {"a", "b", "c", "d"})
                scratch.AddReal(name, 0, 0);
            Variable_SetGlobalObject(&scratch);
            Variable_SetGlobalObject(nullptr);
        }
        ScriptTestBase::SetUp();
    }
};

TEST_F(ScriptObjectRuntimeTest, ScriptsBecomeGlobalFunctionsWhenTheRuntimeIsOn) {
    Code_SetCompiledCode(kScripts, 2);
    // Registered before Load, because the global functions are made while the chunk is loading.
    Builtin_Register("@@script_ref@@", ScriptRef, 1);
    QVObjectBase global(0, VALUE_UNSET);
    Variable_SetGlobalObject(&global);
    VariableRuntimeHooks hooks;
    hooks.objectRuntime = [] { return true; };
    Variable_SetRuntimeHooks(hooks);
    ASSERT_TRUE(Load({{"scr_a", 0}, {nullptr, 0}, {"@@internal", 1}, {"scr_b", 1}}));
    // Two of the four slots count: the empty one and the name beginning with "@@" get no function.
    EXPECT_EQ(global.m_pVariables->Count(), 2);
    CVariableListNode* a = global.m_pVariables->Find("scr_a");
    CVariableListNode* b = global.m_pVariables->Find("scr_b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->m_value.val, 100000);
    // The number is 100000 plus the slot in the chunk, here 3, and not the code index 1 from the
    // entry.
    EXPECT_EQ(b->m_value.val, 100003);
    EXPECT_EQ(a->m_value.flags, 0u);
    EXPECT_EQ(global.m_pVariables->Find("@@internal"), nullptr);
    // Detached while global still exists, since it lives on this test's stack.
    Variable_SetGlobalObject(nullptr);
    global.m_pVariables->Clear();
}

TEST_F(ScriptObjectRuntimeTest, NoFunctionsWhileTheRuntimeIsOff) {
    Code_SetCompiledCode(kScripts, 2);
    Builtin_Register("@@script_ref@@", ScriptRef, 1);
    QVObjectBase global(0, VALUE_UNSET);
    Variable_SetGlobalObject(&global);
    // The set-up left the runtime hooks at their defaults, so loading succeeds but adds nothing to
    // the global object, even with the builtin registered.
    ASSERT_TRUE(Load({{"scr_a", 0}}));
    EXPECT_EQ(global.m_pVariables->Count(), 0);
    Variable_SetGlobalObject(nullptr);
}

}  // namespace
