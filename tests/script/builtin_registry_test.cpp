/*
 * Checks the table of builtin functions: registering, lookup by name, replacing a routine and
 * calling by index. Builtin_Find answers with one number for several kinds of function: a table
 * index for a builtin, 100000 plus the index for a script, 500000 plus the host's number for an
 * extension function, and 499999 for script_execute when the code is not compiled. The fixture
 * builds script chunks for those lookups, and host, from the base fixture, supplies extensions and
 * collects error reports. Calls are observed through g_log, which Recorder fills and SetUp clears.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_fakes.h"

namespace {

using scripttest::ImageBuilder;
using valuetest::Real;
using valuetest::Str;

// What the last Recorder call received, with a running count of such calls. argc starts at -1 so
// that a call with no arguments can be told from no call.
struct CallLog {
    int calls = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int argc = -1;
    std::vector<double> args;
    const BuiltinFunction* current = nullptr;
    uint32_t resultKindOnEntry = 0;
};
// Global because a routine is a plain function pointer and the tests have no other channel to it.
CallLog g_log;

// Reads val directly, so the arguments must be numbers. It copies them during the call and leaves
// result alone, which lets a test see the value that Builtin_CallByIndex prepared.
void Recorder(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_log.calls;
    g_log.self = self;
    g_log.other = other;
    g_log.argc = argc;
    g_log.args.clear();
    for (int i = 0; i < argc; ++i)
        g_log.args.push_back(args[i].val);
    // Read while the routine runs, so a test can check that it points at the entry being called.
    g_log.current = Builtin_Current;
    g_log.resultKindOnEntry = result.kind;
}

void StoresString(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetString(&result, "stored");
}
void StoresNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
// Told from Recorder by its address alone; no test here calls it.
void Other(RValue&, CInstance*, CInstance*, int, RValue*) {}

class BuiltinRegistryTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Without this, calls and arguments from an earlier test would still be in the log.
        g_log = CallLog();
    }

    // A SCPT chunk of scripts with the given names, in compiled mode's layout.
    void LoadScripts(const std::vector<const char*>& names) {
        // Both builders start empty, so each load replaces the previous script list. For each name
        // the image gets a pair of words, the name's position and the script's index; the chunk
        // holds the count and then one reference to each pair.
        image_ = ImageBuilder();
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < names.size(); ++i) {
            uint32_t name = image_.Text(names[i]);
            entries.push_back(image_.U32(name));
            image_.U32(static_cast<uint32_t>(i));
        }
        chunk_ = ImageBuilder();
        chunk_.U32(static_cast<uint32_t>(names.size()));
        for (uint32_t entry : entries)
            chunk_.U32(entry);
        // ASSERT leaves only this helper on failure; the calling test goes on.
        ASSERT_TRUE(Script_Load(chunk_.Data(), chunk_.Size(), image_.Data(), image_.Size()));
    }

    ImageBuilder image_;
    ImageBuilder chunk_;
};

TEST_F(BuiltinRegistryTest, TheTableGrowsByFiveHundredEntries) {
    EXPECT_EQ(Builtin_Capacity(), 0);
    for (int i = 0; i < 500; ++i) {
        std::string name = "f" + std::to_string(i);
        // The return value is the number of entries after the call, one more than the new entry's
        // index. The argument counts cycle through -1, 0 and 1.
        EXPECT_EQ(Builtin_Register(name.c_str(), i % 2 == 0 ? Recorder : Other, i % 3 - 1), i + 1);
        EXPECT_EQ(Builtin_Capacity(), 500);
    }
    // Entry 501 does not fit in 500, so the table grows by a second block.
    EXPECT_EQ(Builtin_Register("f500", Recorder, 2), 501);
    EXPECT_EQ(Builtin_Capacity(), 1000);
    // Entries made before the growth must come through it with name, routine and argument count
    // intact.
    for (int i = 0; i < 501; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // No entry has the count -2, so it would show if GetEntry had left argc unwritten.
        int argc = -2;
        Builtin_GetEntry(i, &name, &routine, &argc);
        EXPECT_EQ(std::string(name), "f" + std::to_string(i));
        EXPECT_EQ(routine, i % 2 == 0 ? Recorder : Other);
        EXPECT_EQ(argc, i == 500 ? 2 : i % 3 - 1);
    }
}

TEST_F(BuiltinRegistryTest, NamesOfSixtyFourBytesOrMoreAreRefused) {
    // 63 characters and the final zero byte fill 64 bytes exactly, the longest name that fits. A
    // refused name, or a null one, leaves the table alone and returns the unchanged count 1.
    std::string longest(63, 'a');
    EXPECT_EQ(Builtin_Register(longest.c_str(), Recorder, 0), 1);
    EXPECT_EQ(Builtin_Register(std::string(64, 'b').c_str(), Recorder, 0), 1);
    EXPECT_EQ(Builtin_Register(std::string(300, 'c').c_str(), Recorder, 0), 1);
    EXPECT_EQ(Builtin_Register(nullptr, Recorder, 0), 1);
    EXPECT_EQ(Builtin_Count(), 1);
    int32_t id = -1;
    EXPECT_TRUE(Builtin_Find(longest.c_str(), &id));
    EXPECT_EQ(id, 0);
}

TEST_F(BuiltinRegistryTest, FindGoesScriptThenExtensionThenScriptExecuteThenBuiltin) {
    // Table indices follow this order: abs 0, script_execute 1, ext_fn 2, sqrt 3 and 4. The
    // expected ids show which of them are hidden: abs by a script, ext_fn by an extension
    // function, the second sqrt by the first.
    Builtin_Register("abs", Recorder, 1);
    Builtin_Register("script_execute", Recorder, -1);
    Builtin_Register("ext_fn", Recorder, 1);
    Builtin_Register("sqrt", Recorder, 1);
    Builtin_Register("sqrt", Other, 1);
    host.extensions["ext_fn"] = 3;
    host.extensions["Ext_only"] = 0;
    static const uint8_t kCode[4] = {};
    CodeImageInfo info;
    info.image = kCode;
    info.imageSize = sizeof(kCode);
    info.codeCount = 1;
    // With a code image set, script_execute gives 499999 and not its table index 1; the test with
    // a compiled code table gets 1.
    Code_SetImage(&info);
    LoadScripts({"scr_a", "abs"});

    struct Case {
        const char* name;
        bool found;
        int32_t id;
    };
    // Names are compared with case, so ABS and ext_only are not found, while Ext_only is.
    const Case cases[] = {
        {"abs", true, 100001},   {"scr_a", true, 100000},          {"ext_fn", true, 500003}, {"Ext_only", true, 500000},
        {"ext_only", false, -1}, {"script_execute", true, 499999}, {"sqrt", true, 3},        {"ABS", false, -1},
        {"", false, -1},         {"nothing_here", false, -1},
    };
    for (const Case& c : cases) {
        // Neither a valid answer nor the -1 of a failed lookup, so the check below proves that
        // Find writes id in both cases.
        int32_t id = 12345;
        EXPECT_EQ(Builtin_Find(c.name, &id), c.found) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    int32_t id = 12345;
    EXPECT_FALSE(Builtin_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
}

// The same names looked up again and again, with the table, the scripts and
// the extensions changing between the rounds: each answer is the one a fresh
// walk of every table gives.
TEST_F(BuiltinRegistryTest, RepeatedFindsFollowEveryChangeOfTheTables) {
    // One round of changes and a lookup. The changes add up over the steps: freeing empties the
    // builtin table only, so the script beta and the extension alpha still answer in the last
    // steps.
    struct Step {
        const char* registerName;  // registered before the lookups, if any
        bool freeAll;              // the table emptied first
        const char* scriptName;    // scripts loaded before the lookups, if any
        const char* extensionName;
        const char* name;
        bool found;
        int32_t id;
    };
    // The indices follow from the registrations: alpha 0, beta 1, beta again 2, zeta 3. After the
    // table is freed, zeta 0, eta 1, theta 2 and zeta 3 follow, so the lookup must give 0 although
    // index 3 holds zeta as before. gamma is first missed and later found at 4, so a failed lookup
    // must not be remembered past a registration.
    const Step steps[] = {
        {"alpha", false, nullptr, nullptr, "alpha", true, 0},
        {"beta", false, nullptr, nullptr, "beta", true, 1},
        {nullptr, false, nullptr, nullptr, "alpha", true, 0},
        {nullptr, false, nullptr, nullptr, "beta", true, 1},
        // A second entry of a name found before: the first still answers.
        {"beta", false, nullptr, nullptr, "beta", true, 1},
        // A script of that name comes first, then an extension function.
        {nullptr, false, "beta", nullptr, "beta", true, 100000},
        {nullptr, false, nullptr, "alpha", "alpha", true, 500007},
        {nullptr, false, nullptr, nullptr, "gamma", false, -1},
        {"zeta", false, nullptr, nullptr, "zeta", true, 3},
        // The table emptied and filled anew: the name found last comes back
        // at its old place, with a first entry of it before.
        {"zeta", true, nullptr, nullptr, "missing", false, -1},
        {"eta", false, nullptr, nullptr, "missing", false, -1},
        {"theta", false, nullptr, nullptr, "missing", false, -1},
        {"zeta", false, nullptr, nullptr, "zeta", true, 0},
        {nullptr, false, nullptr, nullptr, "eta", true, 1},
        {"gamma", false, nullptr, nullptr, "gamma", true, 4},
        {"beta", false, nullptr, nullptr, "beta", true, 100000},
        {"alpha", false, nullptr, nullptr, "alpha", true, 500007},
        {nullptr, false, nullptr, nullptr, "gamma", true, 4},
        {nullptr, false, nullptr, nullptr, "zeta", true, 0},
    };
    for (const Step& step : steps) {
        // Freeing comes before registering, so a step that does both puts its name at index 0.
        if (step.freeAll) Builtin_FreeAll();
        if (step.registerName != nullptr) Builtin_Register(step.registerName, Recorder, 0);
        if (step.scriptName != nullptr) LoadScripts({step.scriptName});
        if (step.extensionName != nullptr) host.extensions[step.extensionName] = 7;
        // The second round repeats the lookup with nothing changed in between and must give the
        // same answer.
        for (int round = 0; round < 2; ++round) {
            int32_t id = 12345;
            EXPECT_EQ(Builtin_Find(step.name, &id), step.found) << step.name << " round " << round;
            EXPECT_EQ(id, step.id) << step.name << " round " << round;
        }
    }
}

TEST_F(BuiltinRegistryTest, ScriptExecuteIsItsOwnBuiltinInCompiledGames) {
    static const GameCodeEntry kTable[] = {{"gml_Object_o_Create_0", nullptr, nullptr}};
    Code_SetCompiledCode(kTable, 1);
    Builtin_Register("abs", Recorder, 1);
    Builtin_Register("script_execute", Recorder, -1);
    int32_t id = -1;
    EXPECT_TRUE(Builtin_Find("script_execute", &id));
    // The plain index of the second registration, where interpreted code would get 499999.
    EXPECT_EQ(id, 1);
}

TEST_F(BuiltinRegistryTest, SetRoutineReplacesOnlyTheFirstEntryOfThatName) {
    Builtin_Register("ds_grid_get", Recorder, 3);
    Builtin_Register("ds_grid_get", Recorder, 3);
    Builtin_SetRoutine("ds_grid_set", Other);
    Builtin_SetRoutine("ds_grid_get", Other);
    // Only the routine changes; the argument count stays 3. Entry 1 keeping Recorder shows that
    // the later copy is left alone, as it is by the call for the unregistered ds_grid_set.
    EXPECT_EQ(Builtin_Entry(0)->routine, Other);
    EXPECT_EQ(Builtin_Entry(0)->argCount, 3);
    EXPECT_EQ(Builtin_Entry(1)->routine, Recorder);
}

TEST_F(BuiltinRegistryTest, GetEntryOutsideTheTableWritesNothing) {
    Builtin_Register("abs", Recorder, 1);
    // Below the table, just past its one entry though still within its capacity, and far outside.
    for (int index : {-1, 1, 1000}) {
        const char* name = "untouched";
        TRoutine routine = Other;
        int argc = 77;
        Builtin_GetEntry(index, &name, &routine, &argc);
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(routine, Other);
        EXPECT_EQ(argc, 77);
    }
}

TEST_F(BuiltinRegistryTest, CallByIndexHandsTheRoutineOneContiguousCopyOfTheArguments) {
    Builtin_Register("first", Other, 0);
    Builtin_Register("point_distance", Recorder, 4);
    CInstance self(100001, 0, 0), other(100002, 0, 0);
    for (int argc : {0, 3, 16, 40}) {
        std::vector<RValue> values;
        for (int i = 0; i < argc; ++i)
            values.push_back(Real(i * 1.5));
        // Addresses are taken only once values is complete, because push_back may move the
        // elements. The caller passes pointers to separate values, while Recorder reads them as
        // one array.
        std::vector<RValue*> pointers;
        for (int i = argc - 1; i >= 0; --i)
            pointers.insert(pointers.begin(), &values[i]);
        // A string from before the call: the routine must find the result already undefined, not
        // this text.
        RValue result = Str("old result");
        Builtin_CallByIndex(&self, &other, result, argc, 1, pointers.data());
        EXPECT_EQ(g_log.self, &self);
        EXPECT_EQ(g_log.other, &other);
        EXPECT_EQ(g_log.argc, argc);
        ASSERT_EQ(g_log.args.size(), static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(g_log.args[i], i * 1.5);
        EXPECT_EQ(g_log.current, Builtin_Entry(1));
        EXPECT_EQ(g_log.resultKindOnEntry, static_cast<uint32_t>(VALUE_UNDEFINED));
        EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    }
}

TEST_F(BuiltinRegistryTest, CallByIndexGivesWhatTheRoutineStored) {
    Builtin_Register("string_stored", StoresString, 0);
    Builtin_Register("nothing", StoresNothing, 0);
    RValue result = Real(5.0);
    RValue& same = Builtin_CallByIndex(nullptr, nullptr, result, 0, 0, nullptr);
    // The returned reference is the caller's own result, not a copy.
    EXPECT_EQ(&same, &result);
    ASSERT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(result.pRefString->m_pString, "stored");
    // The string result is released before the next call stores nothing.
    Builtin_CallByIndex(nullptr, nullptr, result, 0, 1, nullptr);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST_F(BuiltinRegistryTest, CallByIndexRefusesIndicesOutsideTheRegistry) {
    Builtin_Register("abs", Recorder, 1);
    // With one entry registered, 1 is the first index past the end. A refused call still sets the
    // result to undefined, so the old string does not pass for an answer.
    for (int index : {-1, 1, 2227}) {
        RValue result = Str("old");
        Builtin_CallByIndex(nullptr, nullptr, result, 0, index, nullptr);
        EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    }
    EXPECT_EQ(g_log.calls, 0);
    // One report for each refused index; the size is asserted before the first report is read.
    ASSERT_EQ(host.reports.size(), 3u);
    EXPECT_EQ(host.reports[0].first, "Call to unregistered builtin function index -1");
    EXPECT_FALSE(host.reports[0].second);
}

TEST_F(BuiltinRegistryTest, FreeAllEmptiesTheTable) {
    Builtin_Register("abs", Recorder, 1);
    Builtin_FreeAll();
    EXPECT_EQ(Builtin_Count(), 0);
    EXPECT_EQ(Builtin_Capacity(), 0);
    int32_t id = 0;
    EXPECT_FALSE(Builtin_Find("abs", &id));
    // Numbering starts again: the first registration after freeing returns 1, as in a new table.
    EXPECT_EQ(Builtin_Register("abs", Recorder, 1), 1);
}

}  // namespace
