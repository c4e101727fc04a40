// Steam start-up, callbacks and the steam_* builtins against the in-memory
// back end, and with no back end (the service absent).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_mark.h"
#include "data/ds/ds_pool.h"
#include "online/steam.h"
#include "online/steam_fake.h"
#include "runner/async_request.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

// A map's pairs in their order: "key=n:<number>", "key=s:<text>",
// "key=i:<int64>" or "key=list".
using Ordered = std::vector<std::string>;

// The snapshot is plain text, so a test can compare a whole map with a single EXPECT_EQ, and a
// missing map gives an empty list. Kinds other than string and int64 go through the numeric
// branch, so a value that refers to a list also comes out as "n:<index>". Keys are read as strings
// without a check of their kind, so a map passed here must have string keys.
Ordered OrderedPairs(int32_t index) {
    Ordered pairs;
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return pairs;
    for (CDS_MapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        std::string key = node->entry.key.pRefString->m_pString;
        const RValue& v = node->entry.value;
        char text[64];
        if (v.Kind() == VALUE_STRING) {
            pairs.push_back(key + "=s:" + (v.pRefString != nullptr ? v.pRefString->m_pString : ""));
        } else if (v.Kind() == VALUE_INT64) {
            // An int64 has its own prefix and prints in full. Steam ids and handles can need more
            // digits than a double keeps, and a test can also tell that the builtin answered with
            // an int64 and not a real.
            std::snprintf(text, sizeof text, "=i:%lld", static_cast<long long>(v.v64));
            pairs.push_back(key + text);
        } else {
            // Nine significant digits print whole numbers without a fraction, so 2.0 becomes
            // "n:2". From ten digits on the text turns to exponent form: 1234567890 would read
            // "n:1.23456789e+09". Expected values in the tests have to allow for that.
            std::snprintf(text, sizeof text, "=n:%.9g", v.val);
            pairs.push_back(key + text);
        }
    }
    // A map's iteration order is its own, not the order the keys were added.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Puts a hand-written list into the order that OrderedPairs and Keys return, so the tests can
// write expected pairs in whatever order reads best. It takes its argument by value, because the
// callers pass temporaries.
Ordered Sorted(Ordered pairs) {
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

std::string Value(const Ordered& pairs, const std::string& key) {
    for (const std::string& pair : pairs)
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    return "<none>";
}

// Cuts at the first "=", so a value that contains "=" itself, such as the leaderboard text, does
// no harm.
std::vector<std::string> Keys(const Ordered& pairs) {
    std::vector<std::string> keys;
    for (const std::string& pair : pairs)
        keys.push_back(pair.substr(0, pair.find('=')));
    // Sorted pairs do not guarantee sorted keys, because "=" takes part in the first comparison.
    // "a1=" sorts before "a=" since "1" is less than "=", while the bare key "a" sorts before
    // "a1".
    std::sort(keys.begin(), keys.end());
    return keys;
}

// One asynchronous event as the hook saw it. The pairs are copied out while the event runs, so a
// test can inspect them after Step() without relying on the map still being there.
struct Seen {
    int32_t number;
    Ordered map;
    int32_t mapIndex;
};
// The event hook captures nothing, so it reaches the running test's seen_ through this pointer. It
// is valid from SetUp until TearDown sets it back to null.
std::vector<Seen>* g_seen = nullptr;

class Arg {
public:
    static Arg S(const char* text) {
        Arg a;
        RValue_InitString(&a.v, text);
        return a;
    }
    static Arg R(double d) {
        Arg a;
        RValue_InitReal(&a.v, d);
        return a;
    }
    static Arg I(int64_t i) {
        Arg a;
        RValue_InitInt64(&a.v, i);
        return a;
    }
    RValue v;
};

// Gives a test a fresh in-memory back end, a temporary folder with a cloud and a save area, and a
// console log in a file. A test drives the code through Call() and Step(), then checks three
// places: the back end's record of calls in fake_, the log through Console(), and the events
// gathered in seen_.
class SteamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int32_t id = 0;
        // The lookup comes first because the suite set-up can run more than once in a process, for
        // instance with --gtest_repeat, and the builtins should be registered a single time.
        if (!Builtin_Find("steam_initialised", &id)) Steam_RegisterFunctions();
    }

    void SetUp() override {
        Async_FreeAll();
        g_seen = &seen_;
        AsyncHooks hooks;
        // Runs while an asynchronous event is being performed, which is when AsyncLoadMap names
        // that event's map. The lambda has no captures, hence g_seen and Current(). The list
        // inspection has to happen here as well, because it follows indexes held in the map to
        // other data structures.
        hooks.performOther = [](int32_t number) {
            g_seen->push_back({number, OrderedPairs(AsyncLoadMap), AsyncLoadMap});
            Current()->InspectResultsList(AsyncLoadMap);
        };
        // Must be set before an event can run, since the hook calls through it without a null
        // check.
        Current() = this;
        // The previous hooks are kept so that TearDown can put them back for other suites in the
        // same program.
        savedHooks_ = Async_SetHooks(hooks);

        // mkdtemp overwrites the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal. A failure ends SetUp at once, before paths are built on an
        // empty folder name.
        char name[] = "/tmp/steam_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::create_directories(dir_ + "/cloud");
        std::filesystem::create_directories(dir_ + "/save");
        // The trailing slash is required: the tests form paths as savePrefix() + "shot.png" with
        // nothing between the two parts.
        savePrefix() = dir_ + "/save/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, [] { return savePrefix().c_str(); }});
        // File lookups and the Steam code each ask for the save folder through a callback of their
        // own, so both have to be pointed at the same prefix.
        Steam_SetSavePrefixSource([] { return savePrefix().c_str(); });
        // Start-up adds Workshop folders to this list. Entries left from an earlier test would
        // make the whitelist checks pass or fail for the wrong reason.
        LoadSave_ClearList(LoadSave_GetReadList());

        consolePath_ = dir_ + "/console.txt";
        // A full copy is taken before the changes below, and TearDown writes it back. The options
        // are shared by the whole program, not owned by this fixture.
        savedConsole_ = Console_Options();
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = consolePath_;

        fake_ = std::make_unique<SteamFakeBackend>(dir_ + "/cloud");
        fake_->ConfigureForGames();
        Steam_SetBackend(fake_.get());
        // A start attempt is remembered, even a failed one, and blocks a later one. The reset
        // makes this test's first Steam_InitApp count as the first.
        Steam_ResetForTests();
    }

    // The order matters. Shutdown comes first, while the back end is still installed to receive
    // its calls. The back end pointer is then cleared, because fake_ is destroyed with the fixture
    // soon afterwards. The hooks are restored before g_seen becomes null, so that the recording
    // hook cannot run with no vector behind it.
    void TearDown() override {
        Steam_Shutdown();
        Steam_SetBackend(nullptr);
        Steam_ResetForTests();
        Async_FreeAll();
        Async_SetHooks(savedHooks_);
        LoadSave_ClearList(LoadSave_GetReadList());
        LoadSave_SetFolders(LoadSaveFolders{});
        Steam_SetSavePrefixSource(nullptr);
        Console_Options() = savedConsole_;
        DS_Maps.FreeAll();
        g_seen = nullptr;
        std::error_code ignored;
        // This overload reports problems through the error code instead of throwing, so a folder
        // that cannot be removed does not turn a passing test into a failing one.
        std::filesystem::remove_all(dir_, ignored);
    }

    // A static string, because the folder callbacks capture nothing and hand out its c_str(). That
    // pointer stays good until the next SetUp assigns a new prefix.
    static std::string& savePrefix() {
        static std::string prefix;
        return prefix;
    }

    // Reads the whole log again on each call, so it reflects what has been written up to now. A
    // log file that does not exist reads as an empty string, which the first start-up test relies
    // on when it expects no output. Binary mode keeps line ends as they were written.
    std::string Console() const {
        std::ifstream in(consolePath_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts plain substring matches, not whole lines, so pass the closing "\n" when the end of
    // the line matters. The search resumes one character after each hit and therefore counts
    // overlapping matches too.
    size_t Count(const std::string& text) const {
        std::string all = Console();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // Starts Steam (a negative id writes no file beside the test program).
    void Start() {
        // The log and the calls to the back end show this id as 480, so the sign does not reach
        // Steam. The ASSERT below leaves Start() and not the calling test, which carries on with a
        // recorded failure.
        Steam_InitApp(-480);
        ASSERT_TRUE(Steam_IsInitialised());
    }
    // One step: Steam's callbacks, then the asynchronous pass.
    void Step() {
        // Callbacks come first because they are what post events; the pass after them then
        // performs those events in the same step. A request made before Step() can thus have its
        // event in seen_ when it returns. Work with two stages, such as a board lookup followed by
        // an upload, needs a step for each stage.
        Steam_Update();
        Event_HandleAsync();
    }

    // Calls a builtin by its script name, through the registry, as a script would reach it. The
    // caller owns the returned value and frees it, which Call and CallText do for their callers.
    RValue CallValue(const char* name, std::vector<Arg> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        const char* found = nullptr;
        TRoutine routine = nullptr;
        int argCount = 0;
        Builtin_GetEntry(index, &found, &routine, &argCount);
        // Compares the registered argument count with what the test passes, so a wrong count in
        // the registration shows up here under the builtin's name. EXPECT is used because the
        // ASSERT macros need a function that returns void.
        EXPECT_EQ(argCount, static_cast<int>(args.size())) << name;
        std::vector<RValue> values;
        for (Arg& a : args)
            values.push_back(a.v);
        RValue result;
        // Gives the result a defined kind and value beforehand, so a builtin that leaves it
        // untouched reads as the real number 0.
        RValue_InitReal(&result, 0);
        routine(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        for (RValue& v : values)
            RValue_Free(&v);
        return result;
    }
    // Folds real and int64 answers into a double, which suits flags, counts and small ids. A
    // double holds integers exactly up to 2^53, so tests that need a full 64-bit handle or Steam
    // id use CallValue and read v64.
    double Call(const char* name, std::vector<Arg> args = {}) {
        RValue r = CallValue(name, std::move(args));
        double value = r.Kind() == VALUE_INT64 ? static_cast<double>(r.v64) : r.val;
        RValue_Free(&r);
        return value;
    }
    // The marker "<not text>" keeps a wrong kind of answer apart from a genuine empty string,
    // which the cloud test expects when it reads a missing file.
    std::string CallText(const char* name, std::vector<Arg> args = {}) {
        RValue r = CallValue(name, std::move(args));
        std::string text = r.Kind() == VALUE_STRING && r.pRefString != nullptr ? r.pRefString->m_pString : "<not text>";
        RValue_Free(&r);
        return text;
    }

    // Returns the first event of this type, or null. The pointer goes into seen_, so it is good
    // only until the next event is recorded or seen_ is cleared; look it up again after another
    // Step().
    const Seen* Event(const char* type) const {
        for (const Seen& s : seen_)
            if (Value(s.map, "event_type") == std::string("s:") + type) return &s;
        return nullptr;
    }
    size_t EventCount(const char* type) const {
        size_t n = 0;
        for (const Seen& s : seen_)
            n += Value(s.map, "event_type") == std::string("s:") + type ? 1 : 0;
        return n;
    }

    // Returns a reference to the static pointer, so SetUp can assign through it and the hook can
    // read it.
    static SteamTest*& Current() {
        static SteamTest* current = nullptr;
        return current;
    }

    // What the game would find through "results_list" while the event runs.
    void InspectResultsList(int32_t mapIndex) {
        CDS_Map* map = DS_Maps.Get(mapIndex);
        if (map == nullptr) return;
        RValue key;
        RValue_InitString(&key, "results_list");
        CDS_MapEntry* entry = map->FindValue(&key);
        RValue_Free(&key);
        if (entry == nullptr) return;
        int32_t kind = -1;
        int64_t id = -1;
        // Two separate facts are checked: that the value carries a mark naming a list, and, on the
        // next line, that its plain number works as an index into DS_Lists.
        listMarkedAsList_ = DSMark_Names(&entry->value, &kind, &id) && kind == DS_KIND_LIST;
        CDS_List* list = DS_Lists.Get(static_cast<int64_t>(entry->value.val));
        if (list == nullptr) return;
        listSeen_ = list->Size();
        for (int32_t i = 0; i < list->Size(); ++i) {
            RValue* item = list->FindValue(i);
            if (item != nullptr && DSMark_Names(item, &kind, &id) && kind == DS_KIND_MAP) ++itemsMarkedAsMaps_;
            if (i == 0 && item != nullptr)
                firstItemTitle_ = Value(OrderedPairs(static_cast<int32_t>(item->val)), "title");
        }
    }

    // -1 means that no event brought a list, as opposed to 0 for a list that was there but empty.
    int32_t listSeen_ = -1;
    bool listMarkedAsList_ = false;
    int32_t itemsMarkedAsMaps_ = 0;
    // Comes from Value(), so it includes the kind prefix: a title "T" is stored as "s:T".
    std::string firstItemTitle_;
    std::unique_ptr<SteamFakeBackend> fake_;
    std::vector<Seen> seen_;
    AsyncHooks savedHooks_;
    ConsoleOptions savedConsole_;
    std::string consolePath_;
    std::string dir_;
};

// ------------------------------------------------------------ start-up

TEST_F(SteamTest, AbsentServiceFailsAsAMissingLibraryAndIsNotRetried) {
    // With no back end, id 0 writes nothing at all, and a non-zero id logs the attempt and why it
    // failed. The log is compared as a whole, so an added or reordered line fails the test.
    Steam_SetBackend(nullptr);
    Steam_InitApp(0);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Call("steam_initialised"), 0);

    Steam_InitApp(-480);
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(Console(),
              "Steam being initialised with appId 480\n"
              "Steam_Init\n"
              "ERROR: Failed to load steam_api.dll error 126\n"
              "Failed LoadSteamLib() call: Error loading steam_api.dll\n"
              "SteamInit failed: Error loading steam_api.dll\n");
    // A restart registers again: the failure stands.
    Steam_SetBackend(fake_.get());
    Steam_InitApp(-480);
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(Count("Steam already initialised\n"), 1u);
    EXPECT_FALSE(fake_->CallsContain("Load"));
}

// Runs one start per case, each against a new back end that is spoiled before Steam_InitApp. The
// expected lines must appear in the given order, but other lines may stand between them.
TEST_F(SteamTest, FailedStartUpsLogTheirReasonAndReleaseTheLibrary) {
    struct Case {
        const char* what;
        void (*arrange)(SteamFakeBackend*);
        std::vector<std::string> lines;
    };
    // In the refused case "Steam_Init\n" is listed after the failure line. The log also has that
    // text near its start, so the ordered search demands a second occurrence further down.
    const Case cases[] = {
        {"missing exports",
         [](SteamFakeBackend* f) {
             f->missingExports = {"SteamAPI_InitSafe", "SteamClient"};
         },
         {"ERROR: Failed to find function SteamAPI_InitSafe error 127\n",
          "ERROR: Failed to find function SteamClient error 127\n",
          "Failed LoadSteamLib() call: Failed to find steam api functions\n",
          "SteamInit failed: Failed to find steam api functions\n"}},
        {"InitSafe refused",
         [](SteamFakeBackend* f) { f->initSafe = false; },
         {"Steam - SteamAPI_InitSafe\n", "SteamAPI_InitSafe() failed\n", "Steam_Init\n",
          "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the case with an empty log, so that lines of the previous case cannot satisfy the
        // search.
        std::remove(consolePath_.c_str());
        // This back end lives for one turn of the loop. The loop therefore ends by installing
        // fake_ again, before this one is destroyed, and uses EXPECT throughout so that the line
        // is reached even when a check fails.
        SteamFakeBackend fake(dir_ + "/cloud");
        c.arrange(&fake);
        Steam_SetBackend(&fake);
        Steam_ResetForTests();
        Steam_InitApp(-480);
        EXPECT_FALSE(Steam_IsInitialised());
        std::string log = Console();
        size_t at = 0;
        for (const std::string& line : c.lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << " in " << log;
            // Moving past the hit is what enforces the order. When a line is missing, the position
            // stays put and the remaining lines are still checked from there.
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(fake.calls.back(), "Unload");
        Steam_SetBackend(fake_.get());
    }
}

TEST_F(SteamTest, StartUpLogsItsStagesAndASecondInitOnlyLogs) {
    Start();
    // The complete text is pinned, including the missing line break after "set to true". The user
    // id 4660 is 0x1234, the low 32 bits of the Steam id that the user test reads back.
    EXPECT_EQ(Console(),
              "Steam being initialised with appId 480\n"
              "Steam_Init\n"
              "Steam - SteamAPI_InitSafe\n"
              "Steam - SteamClient()->SetWarningMessageHook()\n"
              "Steam - Steam_UserStats_Init()\n"
              "Steam - Steam_RemoteStorage_Init()\n"
              "Steam - Steam_Screenshots_Init()\n"
              "Steam - Steam_Friends_Init()\n"
              "Steam - Steam_UGC_Init()\n"
              "Logged in steam user id 4660\n"
              "Found 0 subscribed items\n"
              "g_bSteamInitialised being set to trueSteam_Init\n"
              "LoadSteamLib and _steamInit both ok\n");
    Steam_InitApp(-480);
    EXPECT_EQ(Count("Steam already initialised\n"), 1u);
    EXPECT_EQ(Call("steam_initialised"), 1);
    Steam_Shutdown();
    EXPECT_EQ(Call("steam_initialised"), 0);
    EXPECT_EQ(fake_->calls.back(), "Unload");
}

TEST_F(SteamTest, MissingInterfacesGiveTheirFixedAnswers) {
    // The client stops at the first interface it lacks (friends): every later one is missing too.
    fake_->interfaces[kSteamFriends] = false;
    Start();
    // Start-up still counts as successful with interfaces missing; the builtins then give fixed
    // answers. Note the two kinds of refusal: setting an achievement gives -1 here, where there is
    // no stats interface, but 0 in the next test, where the interface exists and the stats have
    // not arrived.
    EXPECT_NE(Console().find("SteamUGC is NULL, stopping init\n"), std::string::npos);
    EXPECT_EQ(CallText("steam_get_persona_name"), "Unknown");
    EXPECT_EQ(Call("steam_is_overlay_enabled"), 0);
    EXPECT_EQ(Call("steam_activate_overlay", {Arg::R(1)}), 0);
    EXPECT_EQ(Call("steam_set_achievement", {Arg::S("A")}), -1);
    EXPECT_EQ(Call("steam_is_user_logged_on"), 1);
}

// ------------------------------------------------------------ stats

TEST_F(SteamTest, NothingChangesBeforeTheStatsArrive) {
    // No Step() has run yet, so the answer to the stats request is still waiting. An achievement
    // set in this window is refused with 0 and not remembered: after the stats arrive, nothing is
    // stored and the achievement still reads as not reached.
    Start();
    EXPECT_EQ(Call("steam_stats_ready"), 0);
    EXPECT_EQ(Call("steam_set_achievement", {Arg::S("A")}), 0);
    EXPECT_FALSE(fake_->CallsContain("SetAchievement A"));
    Step();
    Step();
    EXPECT_EQ(Call("steam_stats_ready"), 1);
    EXPECT_EQ(fake_->CallCount("StoreStats"), 0u);
    EXPECT_EQ(Call("steam_get_achievement", {Arg::S("A")}), 0);
}

TEST_F(SteamTest, ChangesInOneStepStoreOnce) {
    Start();
    // The first step delivers the stats. The changes below only mark them as needing a store, the
    // next step makes the one StoreStats call, and the step after that reports its result.
    Step();
    EXPECT_NE(Console().find("Received stats and achievements from Steam\n"), std::string::npos);
    EXPECT_EQ(Call("steam_set_achievement", {Arg::S("A")}), 1);
    EXPECT_EQ(Call("steam_set_achievement", {Arg::S("B")}), 1);
    EXPECT_EQ(Call("steam_set_achievement", {Arg::S("C")}), 1);
    Step();
    EXPECT_EQ(Count("StoreStats called\n"), 1u);
    EXPECT_EQ(fake_->CallCount("StoreStats"), 1u);
    Step();
    EXPECT_EQ(Count("StoreStats - success\n"), 1u);
    EXPECT_EQ(fake_->CallCount("StoreStats"), 1u);
    EXPECT_EQ(Call("steam_get_achievement", {Arg::S("B")}), 1);

    // An undefined achievement leaves nothing to store.
    EXPECT_EQ(Call("steam_set_achievement", {Arg::S("NOPE")}), 0);
    Step();
    EXPECT_EQ(fake_->CallCount("StoreStats"), 1u);

    // A refused store is tried again next step.
    fake_->storeAccepted = false;
    EXPECT_EQ(Call("steam_clear_achievement", {Arg::S("B")}), 1);
    Step();
    Step();
    EXPECT_EQ(fake_->CallCount("StoreStats"), 3u);
}

TEST_F(SteamTest, StatValuesAreTakenAsIntegers) {
    Start();
    Step();
    // Values lose their fraction towards zero, even for the float stat: 2.7 becomes 2, and -7.9
    // becomes -7 where rounding down would give -8. A stat that is not defined reads as 0.
    EXPECT_EQ(Call("steam_set_stat_float", {Arg::S("F"), Arg::R(2.7)}), 1);
    EXPECT_TRUE(fake_->CallsContain("SetStat F 2"));
    EXPECT_EQ(Call("steam_get_stat_float", {Arg::S("F")}), 2.0);
    EXPECT_EQ(Call("steam_set_stat_int", {Arg::S("S"), Arg::R(-7.9)}), 1);
    EXPECT_EQ(Call("steam_get_stat_int", {Arg::S("S")}), -7);
    EXPECT_EQ(Call("steam_get_stat_int", {Arg::S("missing")}), 0);
    EXPECT_EQ(Call("steam_set_stat_avg_rate", {Arg::S("F"), Arg::R(3), Arg::R(1.5)}), 1);
    EXPECT_EQ(Call("steam_get_stat_avg_rate", {Arg::S("F")}), 2.0);
}

TEST_F(SteamTest, FailedStatsRequestKeepsStatsNotReady) {
    // Elsewhere in these tests 1 is the successful result, so 2 stands for a failure, and the log
    // repeats the number. The second step shows that the stats stay unready and do not become
    // ready late.
    fake_->statsResult = 2;
    Start();
    Step();
    EXPECT_NE(Console().find("RequestStats - failed: 2\n"), std::string::npos);
    Step();
    EXPECT_EQ(Call("steam_stats_ready"), 0);
}

TEST_F(SteamTest, RecordsForAnotherGameAreIgnored) {
    fake_->statsResult = 1;
    fake_->appId = 481;  // the fake's own request answers for 481; this record names 480
    Start();
    SteamRecord other;
    other.id = kSteamUserStatsReceived;
    // The low 32 bits equal the configured application id, 481, so a comparison cut down to 32
    // bits would accept this record. Exactly one "Received" line is expected, from the back end's
    // own answer.
    other.gameId = (1ull << 32) | 481;  // high word set: not a plain application id
    fake_->PostCallback(other);
    Step();
    EXPECT_EQ(Count("Received stats and achievements from Steam\n"), 1u);
}

// ------------------------------------------------------------ leaderboards

TEST_F(SteamTest, QueuedUploadsAreSentNewestFirstWithTheirPostIds) {
    Start();
    // The board exists but has not been looked up yet, so both uploads wait behind a single
    // FindLeaderboard call. Post ids start at 1 and are returned at once, before anything has been
    // sent.
    fake_->boards["New"] = SteamFakeBackend::Board{9001, {}, {}};
    EXPECT_EQ(Call("steam_upload_score", {Arg::S("New"), Arg::R(11.9)}), 1);
    EXPECT_EQ(Call("steam_upload_score", {Arg::S("New"), Arg::R(22)}), 2);
    EXPECT_EQ(fake_->CallCount("FindLeaderboard New"), 1u);
    Step();
    ASSERT_EQ(fake_->uploads.size(), 2u);
    // The queue is sent last in, first out: 22 with post id 2 goes before 11 with post id 1. The
    // score 11.9 has been cut to 11.
    EXPECT_EQ(fake_->uploads[0].score, 22);
    EXPECT_EQ(fake_->uploads[1].score, 11);
    EXPECT_EQ(fake_->uploads[0].method, 1);
    EXPECT_NE(
        Console().find("found leaderboard: New\nSending queued LB post: New, 22 \nSending queued LB post: New, 11 \n"),
        std::string::npos);
    // The first step found the board and sent the uploads; this one delivers their results as
    // events. They arrive in sending order, which is why the first event carries post id 2.
    Step();
    ASSERT_EQ(EventCount("leaderboard_upload"), 2u);
    EXPECT_EQ(seen_[0].number, 69);
    EXPECT_EQ(seen_[0].map, Sorted(Ordered{"event_type=s:leaderboard_upload", "lb_name=s:New", "success=n:1",
                                           "updated=n:1", "post_id=n:2", "score=n:22"}));
    EXPECT_EQ(Value(seen_[1].map, "post_id"), "n:1");
}

// The bytes before the buffer's position are packed into 32-bit words, lowest byte first, and the
// last word is filled up with zeros. So 5 bytes give 2 words, 300 bytes are cut to 256 and give 64
// words, and position 0 gives none.
TEST_F(SteamTest, UploadDetailsComeFromTheBufferUpToItsPosition) {
    Start();
    Step();
    struct Case {
        int32_t bytes;
        size_t words;
        bool truncated;
    };
    for (const Case& c : {Case{5, 2, false}, Case{300, 64, true}, Case{0, 0, false}}) {
        SCOPED_TRACE(c.bytes);
        fake_->uploads.clear();
        int32_t index = Buffer_Create(512, 0, 1);
        IBuffer* buffer = Buffer_Get(index);
        ASSERT_NE(buffer, nullptr);
        // Byte i holds i + 1, so a word reveals which bytes it was built from. The value wraps at
        // 255: bytes 252 to 255 hold FD, FE, FF and 00, which is the last word 0x00FFFEFD expected
        // below.
        for (int32_t i = 0; i < 512; ++i)
            buffer->Data()[i] = static_cast<uint8_t>(i + 1);
        buffer->Seek(0, c.bytes);
        Call("steam_upload_score_buffer", {Arg::S("Scores"), Arg::R(5), Arg::R(index)});
        Step();
        Step();
        ASSERT_EQ(fake_->uploads.size(), 1u);
        ASSERT_EQ(fake_->uploads[0].details.size(), c.words);
        if (c.bytes == 5) {
            EXPECT_EQ(fake_->uploads[0].details[0], 0x04030201);
            // The sixth byte of the buffer is 6 and would show up as 0x00000605. Getting 5 alone
            // proves that bytes past the position are not sent.
            EXPECT_EQ(fake_->uploads[0].details[1], 0x00000005);
        }
        if (c.truncated) {
            EXPECT_EQ(fake_->uploads[0].details[63], 0x00FFFEFD);
        }
        Buffer_Delete(index);
    }
    EXPECT_EQ(Count("steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"),
              1u);
    // An index with no buffer behind it is reported in the log as an upload without data.
    Call("steam_upload_score_buffer", {Arg::S("Scores"), Arg::R(5), Arg::R(4000)});
    EXPECT_EQ(Count("buffer index 4000 does not exist - no data will be uploaded\n"), 1u);
}

TEST_F(SteamTest, DownloadEventCarriesTheEntriesText) {
    Start();
    double id = Call("steam_download_scores", {Arg::S("Scores"), Arg::R(1), Arg::R(10)});
    EXPECT_GE(id, 0);
    // Enough steps for the board lookup to be answered, the download to start and its result to be
    // posted. The count has one step to spare.
    for (int i = 0; i < 3; ++i)
        Step();
    const Seen* e = Event("leaderboard_download");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Keys(e->map),
              Sorted(std::vector<std::string>{"event_type", "id", "status", "lb_name", "num_entries", "entries"}));
    EXPECT_EQ(Value(e->map, "id"), "n:" + std::to_string(static_cast<int>(id)));
    EXPECT_EQ(Value(e->map, "status"), "n:0");
    EXPECT_EQ(Value(e->map, "lb_name"), "s:Scores");
    EXPECT_EQ(Value(e->map, "num_entries"), "n:2");
    // The entries travel as one string of JSON text and not as a data structure. Quotes and
    // backslashes in names are escaped, and the "data" field appears only for the entry that has
    // detail words.
    EXPECT_EQ(Value(e->map, "entries"),
              "s:{\n\"entries\": [\n"
              "{ \"name\":\"Ann \\\"the\\\" Best\" , \"score\":500 , \"rank\":1 },\n"
              "{ \"name\":\"Bob\\\\B\" , \"score\":300 , \"rank\":2, \"data\":\"AQIDBAUAAAA=\" }\n"
              "]}");
}

TEST_F(SteamTest, LeaderboardTextIsExact) {
    EXPECT_EQ(Steam_LeaderboardText({}), "{\n\"entries\": [\n]}");
    EXPECT_EQ(Steam_LeaderboardText({SteamTextEntry{"a\"b", 10, 1, {}}}),
              "{\n\"entries\": [\n{ \"name\":\"a\\\"b\" , \"score\":10 , \"rank\":1 }\n]}");
    EXPECT_EQ(Steam_LeaderboardText({SteamTextEntry{"t\tn\x01", -3, 2, {}}}),
              "{\n\"entries\": [\n{ \"name\":\"t\\u0009n\\u0001\" , \"score\":-3 , \"rank\":2 }\n]}");
    // A long name with 64 words keeps every byte.
    std::string name(1000, '"');
    std::string text = Steam_LeaderboardText({SteamTextEntry{name, 1, 1, std::vector<int32_t>(64, -1)}});
    std::string escaped;
    for (int i = 0; i < 1000; ++i)
        escaped += "\\\"";
    EXPECT_NE(text.find("\"name\":\"" + escaped + "\" , "), std::string::npos);
    // 64 words of -1 are 256 bytes of 0xFF. In base64 the first 255 bytes form 85 groups of four
    // characters, 340 slashes, and the one left over gives "/w==". Finding that tail shows that
    // nothing was cut off after the long name.
    EXPECT_NE(text.find(std::string(340, '/') + "/w==\" }\n]}"), std::string::npos);
}

TEST_F(SteamTest, DownloadsAreClampedToOneHundredEntries) {
    Start();
    SteamFakeBackend::Board big{9100, {}, {}};
    // The board really holds 150 entries and 150 are asked for, so the 100 in the event comes from
    // the limit and not from a short board.
    for (int i = 0; i < 150; ++i)
        big.entries.push_back(SteamLeaderboardEntry{1001, i + 1, 1000 - i, 0, 0});
    fake_->boards["Big"] = big;
    Call("steam_download_scores", {Arg::S("Big"), Arg::R(1), Arg::R(150)});
    for (int i = 0; i < 3; ++i)
        Step();
    const Seen* e = Event("leaderboard_download");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Value(e->map, "num_entries"), "n:100");
    EXPECT_NE(Console().find("got scores for lb:Big 100 entries\n"), std::string::npos);
}

TEST_F(SteamTest, ABoardNotFoundFailsQueuedDownloadsAndDropsUploads) {
    Start();
    // The two kinds of waiting work end differently when the board does not exist. The upload is
    // dropped without an event, while the download is answered with status -1, so that a game
    // waiting on its id gets a reply. That is why exactly one event is expected.
    Call("steam_upload_score", {Arg::S("Nope"), Arg::R(1)});
    double id = Call("steam_download_scores_around_user", {Arg::S("Nope"), Arg::R(-2), Arg::R(2)});
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_NE(Console().find("Failed to find leaderboard \"Nope\"\n"), std::string::npos);
    ASSERT_EQ(seen_.size(), 1u);
    // In a failed download the text fields are the number 0, not empty strings: lb_name and
    // entries read "n:0". A script that reads them has to look at the status first.
    EXPECT_EQ(seen_[0].map,
              Sorted(Ordered{"event_type=s:leaderboard_download", "id=n:" + std::to_string(static_cast<int>(id)),
                             "status=n:-1", "lb_name=n:0", "num_entries=n:0", "entries=n:0"}));
    // The name was forgotten: a new request looks it up again.
    Call("steam_upload_score", {Arg::S("Nope"), Arg::R(1)});
    EXPECT_EQ(fake_->CallCount("FindLeaderboard Nope"), 2u);
}

TEST_F(SteamTest, CreateDuringALookupStartsOneCreateOrFind) {
    Start();
    fake_->boards["Fresh"] = SteamFakeBackend::Board{9200, {}, {}};
    Call("steam_upload_score", {Arg::S("Fresh"), Arg::R(1)});
    // The upload has already started a plain lookup. The first create adds a
    // FindOrCreateLeaderboard call; the repeat also answers 1 but makes no further call. Although
    // two lookups are then answered, the queued score must be uploaded once.
    EXPECT_EQ(Call("steam_create_leaderboard", {Arg::S("Fresh"), Arg::R(2), Arg::R(1)}), 1);
    EXPECT_EQ(Call("steam_create_leaderboard", {Arg::S("Fresh"), Arg::R(2), Arg::R(1)}), 1);
    EXPECT_EQ(fake_->CallCount("FindOrCreateLeaderboard Fresh 2 1"), 1u);
    Step();
    Step();
    EXPECT_EQ(fake_->uploads.size(), 1u);
}

TEST_F(SteamTest, NotLoggedOnRefusesBoardRequests) {
    // Set before Start(), so the user is logged off throughout. Creating answers 0, while requests
    // that would return an id answer -1.
    fake_->loggedOn = false;
    Start();
    EXPECT_EQ(Call("steam_create_leaderboard", {Arg::S("X"), Arg::R(1), Arg::R(1)}), 0);
    EXPECT_EQ(Call("steam_upload_score", {Arg::S("X"), Arg::R(1)}), -1);
    EXPECT_EQ(Call("steam_download_friends_scores", {Arg::S("X")}), -1);
    EXPECT_NE(Console().find("Create leaderboard failed: must be logged on\nUpload score failed: must be logged on\n"
                             "Download scores failed: must be logged on\n"),
              std::string::npos);
    // A refused request must leave nothing in the list, since no result would come later to take
    // it out.
    EXPECT_EQ(AsyncRequestList, nullptr);
}

TEST_F(SteamTest, IoFailureRetriesTheLookupAndFailsTheDownload) {
    Start();
    // The failure is switched on and off between steps to hit one stage at a time. Step one fails
    // the lookup, which is retried; step two lets the retry succeed and starts the download; the
    // next one fails the download itself. A lookup is thus repeated, whereas a download reports
    // -1.
    fake_->ioFailure = true;
    Call("steam_download_scores", {Arg::S("Scores"), Arg::R(1), Arg::R(2)});
    Step();
    EXPECT_NE(Console().find("IO Error finding leaderboard \"Scores\" - retrying\n"), std::string::npos);
    fake_->ioFailure = false;
    Step();
    fake_->ioFailure = true;
    Step();
    Step();
    const Seen* e = Event("leaderboard_download");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Value(e->map, "status"), "n:-1");
}

TEST_F(SteamTest, ACallThatNeverStartsLeavesNoDownloadWaiting) {
    Start();
    // The back end now refuses to start calls, so no result will ever come in for them. The
    // download must still be answered with a failed event in the next step, and its request
    // removed from the list.
    fake_->zeroCalls = true;
    Call("steam_download_scores", {Arg::S("Scores"), Arg::R(1), Arg::R(2)});
    Step();
    const Seen* e = Event("leaderboard_download");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Value(e->map, "status"), "n:-1");
    EXPECT_EQ(AsyncRequestList, nullptr);
}

// ------------------------------------------------------------ Workshop

TEST_F(SteamTest, InstalledItemsRaiseAnEventAndAreWhitelistedOnce) {
    std::filesystem::create_directories(dir_ + "/ws/11");
    std::filesystem::create_directories(dir_ + "/ws/12");
    // Three kinds of install path: 11 is a folder, 12 is marked as a legacy item whose path is a
    // single file, and 13 has a relative path. For 12 the folder that contains the file is
    // whitelisted; 13 is counted as subscribed but not whitelisted.
    fake_->items[11] = SteamFakeBackend::Item{4, dir_ + "/ws/11", 10, 0, 0, {}};
    fake_->items[12] = SteamFakeBackend::Item{4 | 2, dir_ + "/ws/12/legacy.bin", 10, 0, 0, {}};
    fake_->items[13] = SteamFakeBackend::Item{4, "relative/13", 10, 0, 0, {}};
    fake_->subscribed = {12, 13};
    Start();
    EXPECT_NE(Console().find("Found 2 subscribed items\nAdding Workshop Item to whitelist: " + dir_ + "/ws/12\n"),
              std::string::npos);
    EXPECT_TRUE(LoadSave_IsUnderPrefixInList(LoadSave_GetReadList(), (dir_ + "/ws/12/legacy.bin").c_str()));
    EXPECT_FALSE(LoadSave_IsNameInList(LoadSave_GetReadList(), "relative/13/x"));

    SteamRecord installed;
    installed.id = kSteamItemInstalled;
    installed.appId = 480;
    installed.fileId = 11;
    fake_->PostCallback(installed);
    // Posted twice on purpose. Both notices raise an event, but the folder is added to the
    // whitelist once.
    fake_->PostCallback(installed);
    Step();
    EXPECT_EQ(EventCount("ugc_item_installed"), 2u);
    EXPECT_EQ(Event("ugc_item_installed")->map,
              Sorted(Ordered{"event_type=s:ugc_item_installed", "published_file_id=i:11"}));
    EXPECT_EQ(Count("SteamUGC - an item was installed (b)\n"), 2u);
    EXPECT_EQ(Count("Adding Workshop Item to whitelist: " + dir_ + "/ws/11\n"), 1u);
    EXPECT_TRUE(LoadSave_IsUnderPrefixInList(LoadSave_GetReadList(), (dir_ + "/ws/11/data.txt").c_str()));

    // The record is otherwise unchanged, so the event count staying at 2 is due to the application
    // id alone.
    installed.appId = 7;  // another application's item
    fake_->PostCallback(installed);
    Step();
    EXPECT_EQ(EventCount("ugc_item_installed"), 2u);
}

TEST_F(SteamTest, WorkshopRequestsPostTheirEventsWithConsecutiveIds) {
    Start();
    double create = Call("steam_ugc_create_item", {Arg::R(480), Arg::R(0)});
    double subscribe = Call("steam_ugc_subscribe_item", {Arg::I(77)});
    // Requests of different kinds draw their ids from one sequence, so a game can match an event
    // to its request by the id alone.
    EXPECT_EQ(subscribe, create + 1);
    double update = Call("steam_ugc_start_item_update", {Arg::R(480), Arg::I(77)});
    // The back end forms the update handle by adding 2^32 to the item id. It no longer fits in 32
    // bits, so a handle that was cut short on the way would fail here. The submit call takes this
    // handle and not the item id.
    EXPECT_EQ(update, static_cast<double>(0x100000000ull + 77));
    double submit = Call("steam_ugc_submit_item_update", {Arg::I(0x100000000ll + 77), Arg::S("note")});
    Step();
    Step();
    const Seen* e = Event("ugc_create_item");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Keys(e->map), Sorted(std::vector<std::string>{"id", "event_type", "result", "legal_agreement_required",
                                                            "published_file_id"}));
    EXPECT_EQ(Value(e->map, "id"), "n:" + std::to_string(static_cast<int>(create)));
    EXPECT_EQ(Value(e->map, "legal_agreement_required"), "n:1");
    e = Event("ugc_subscribe_item");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->map, Sorted(Ordered{"id=n:" + std::to_string(static_cast<int>(subscribe)),
                                     "event_type=s:ugc_subscribe_item", "result=n:1", "published_file_id=i:77"}));
    e = Event("ugc_update_item");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Value(e->map, "id"), "n:" + std::to_string(static_cast<int>(submit)));
}

TEST_F(SteamTest, ARequestThatNeverStartsAnswersWithResultZero) {
    Start();
    // The call does not start, yet the builtin has handed out an id, so an event with that id must
    // follow. Its result 0 differs from the 1 of a request that succeeded.
    fake_->zeroCalls = true;
    double id = Call("steam_ugc_unsubscribe_item", {Arg::I(5)});
    Step();
    const Seen* e = Event("ugc_unsubscribe_item");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Value(e->map, "id"), "n:" + std::to_string(static_cast<int>(id)));
    EXPECT_EQ(Value(e->map, "result"), "n:0");
}

TEST_F(SteamTest, QueriesListTheirResultsOnlyWhenThereAreAny) {
    Start();
    double query = Call("steam_ugc_create_query_user_ex",
                        {Arg::R(0), Arg::R(1), Arg::R(2), Arg::R(3), Arg::R(99), Arg::R(480), Arg::R(481)});
    // The back end takes the arguments in another order than the script does: 0 1 2 3 99 480 481
    // becomes 99 0 1 2 480 481 3, with the account first and the page last.
    EXPECT_TRUE(fake_->CallsContain("CreateQueryUserUGCRequest 99 0 1 2 480 481 3"));
    EXPECT_GT(query, 0);
    Call("steam_ugc_create_query_user", {Arg::R(0), Arg::R(1), Arg::R(2), Arg::R(3)});
    // The short form fills in what the script leaves out: the logged-on user's account 4660,
    // creator application 0 and consumer application 480.
    EXPECT_TRUE(fake_->CallsContain("CreateQueryUserUGCRequest 4660 0 1 2 0 480 3"));
    RValue q = CallValue("steam_ugc_create_query_all", {Arg::R(1), Arg::R(2), Arg::R(1)});
    // The handle is checked as an int64 and kept in v64, then passed back unchanged to the
    // following calls.
    ASSERT_EQ(q.Kind(), VALUE_INT64);
    int64_t handle = q.v64;
    EXPECT_EQ(Call("steam_ugc_query_set_search_text", {Arg::I(handle), Arg::S("x")}), 1);
    Call("steam_ugc_send_query", {Arg::I(handle)});
    Step();
    const Seen* e = Event("ugc_query");
    ASSERT_NE(e, nullptr);
    // With no matches the "results_list" key is missing altogether, so a script has to check for
    // it before using it. The handle is released once the results have been delivered.
    EXPECT_EQ(Keys(e->map), Sorted(std::vector<std::string>{"id", "event_type", "result", "num_results",
                                                            "total_matching", "ugc_query_handle", "cached_data"}));
    EXPECT_TRUE(fake_->CallsContain("ReleaseQueryUGCRequest " + std::to_string(handle)));

    SteamUGCDetails item;
    item.publishedFileId = 5;
    item.result = 1;
    item.title = "T";
    item.owner = 0x0110000100000099ull;
    fake_->queryResults = {item, item};
    fake_->queryTotal = 2;
    // Removes the first query's event, because Event() returns the first match and would find the
    // old one. It also ends the life of what e points to, hence the new lookup below.
    seen_.clear();
    Call("steam_ugc_send_query", {Arg::I(handle)});
    Step();
    e = Event("ugc_query");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Value(e->map, "results_list").substr(0, 2), "n:");
    EXPECT_EQ(Value(e->map, "num_results"), "n:2");
    // These values were taken by the hook while the event ran. The list and the maps inside it are
    // marked with their kinds, so a script value that refers to them can be recognised as a data
    // structure and not a bare number.
    EXPECT_EQ(listSeen_, 2);
    EXPECT_EQ(listMarkedAsList_, true);
    EXPECT_EQ(itemsMarkedAsMaps_, 2);
    EXPECT_EQ(firstItemTitle_, "s:T");
}

TEST_F(SteamTest, ItemDetailsFollowTheRequestKeys) {
    SteamUGCDetails details;
    details.publishedFileId = 42;
    details.result = 1;
    details.title = "Title";
    // The account id in the event is the low 32 bits of this Steam id: 0x99, which is the 153
    // checked at the end.
    details.owner = 0x0110000100000099ull;
    fake_->items[42] = SteamFakeBackend::Item{4, "", 0, 0, 0, details};
    Start();
    Call("steam_ugc_request_item_details", {Arg::I(42), Arg::R(60)});
    Step();
    const Seen* e = Event("ugc_item_details");
    ASSERT_NE(e, nullptr);
    // The details' own "result" is already in the map as the request's.
    EXPECT_EQ(Keys(e->map), Sorted(std::vector<std::string>{"id",
                                                            "event_type",
                                                            "result",
                                                            "cached_data",
                                                            "published_file_id",
                                                            "file_type",
                                                            "creator_app_id",
                                                            "consumer_app_id",
                                                            "title",
                                                            "description",
                                                            "steam_id_owner",
                                                            "time_created",
                                                            "time_updated",
                                                            "time_added_to_user_list",
                                                            "visibility",
                                                            "banned",
                                                            "accepted_for_use",
                                                            "tags_truncated",
                                                            "tags",
                                                            "handle_file",
                                                            "handle_preview_file",
                                                            "filename",
                                                            "file_size",
                                                            "preview_file_size",
                                                            "url",
                                                            "votes_up",
                                                            "votes_down",
                                                            "score",
                                                            "num_children",
                                                            "account_id_owner"}));
    EXPECT_EQ(Value(e->map, "title"), "s:Title");
    EXPECT_EQ(Value(e->map, "account_id_owner"), "n:153");
}

TEST_F(SteamTest, TagsProgressAndInfoMaps) {
    Start();
    // A real number is not accepted where the tags are expected, and the refusal comes before the
    // back end is called.
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {Arg::I(1), Arg::R(5)}), 0);
    EXPECT_FALSE(fake_->CallsContain("SetItemTags 1"));
    // The return value says whether the call worked, not how far the update is; the status is the
    // 3 in the map. An index of -1 means that no map is to be filled, which is not an error.
    EXPECT_EQ(Call("steam_ugc_get_item_update_progress", {Arg::I(1), Arg::R(-1)}), 1);
    int32_t map = DS_MapCreate();
    // This entry must be gone afterwards. The map is emptied before it is filled, so a map that is
    // used again, as in the calls below, does not mix old answers with new ones.
    DS_MapAddReal(map, "old", 1);
    EXPECT_EQ(Call("steam_ugc_get_item_update_progress", {Arg::I(1), Arg::R(map)}), 1);
    EXPECT_EQ(OrderedPairs(map), Sorted(Ordered{"status_code=n:3", "status_string=s:UploadingContent",
                                                "bytes_processed=n:300", "bytes_total=n:1000"}));
    // The same item serves two calls that read different bits of its state: 8 and 16 appear as
    // needs_update and is_downloading, and 2 as legacy_item.
    fake_->items[9] = SteamFakeBackend::Item{8 | 16 | 2, "/tmp/x/file.bin", 5, 1, 2, {}};
    EXPECT_EQ(Call("steam_ugc_get_item_update_info", {Arg::I(9), Arg::R(map)}), 1);
    EXPECT_EQ(OrderedPairs(map),
              Sorted(Ordered{"needs_update=n:1", "is_downloading=n:1", "bytes_downloaded=n:1", "bytes_total=n:2"}));
    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {Arg::I(9), Arg::R(map)}), 1);
    EXPECT_EQ(OrderedPairs(map), Sorted(Ordered{"size_on_disk=n:5", "legacy_item=n:1", "folder=s:/tmp/x/file.bin"}));
    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {Arg::I(10), Arg::R(map)}), 0);
    // Emptying happens even when the item is unknown, so after a 0 the map does not show the
    // previous item's folder.
    EXPECT_TRUE(OrderedPairs(map).empty());
    int32_t list = DS_ListCreate();
    fake_->subscribed = {3, 4};
    EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {Arg::R(list)}), 2);
    EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {Arg::R(-1)}), 0);
}

TEST_F(SteamTest, DownloadsLandInTheSaveAreaOnly) {
    Start();
    double id = Call("steam_ugc_download", {Arg::I(55), Arg::S("mods/a.dat")});
    EXPECT_GE(id, 0);
    // The back end receives the full path under the save folder, but the event returns the
    // relative name the game passed in, so a script can use it directly.
    EXPECT_EQ(fake_->lastDownloadLocation, savePrefix() + "mods/a.dat");
    Step();
    const Seen* e = Event("ugc_download");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->map,
              Sorted(Ordered{"id=n:" + std::to_string(static_cast<int>(id)), "event_type=s:ugc_download", "result=n:1",
                             "original_filename=s:content_55.dat", "dest_filename=s:mods/a.dat", "ugc_handle=i:55"}));
    // Cleared so that the last check can tell whether a refused name still reached the back end.
    // Both a climb out of the folder and an absolute path have to be stopped before that call.
    fake_->lastDownloadLocation.clear();
    EXPECT_EQ(Call("steam_ugc_download", {Arg::I(55), Arg::S("../../escape.dat")}), -1);
    EXPECT_EQ(Call("steam_ugc_download", {Arg::I(55), Arg::S("/etc/passwd")}), -1);
    EXPECT_EQ(fake_->lastDownloadLocation, "");
}

// ------------------------------------------------------------ overlay, user, screenshots, cloud

TEST_F(SteamTest, OverlayIndexesOutsideTheTableOpenNothing) {
    Start();
    // Checks both sides of the table's edges: 6 and -1 open nothing, and 5 is the last index that
    // does.
    EXPECT_EQ(Call("steam_activate_overlay", {Arg::R(6)}), 0);
    EXPECT_EQ(Call("steam_activate_overlay", {Arg::R(-1)}), 0);
    EXPECT_EQ(Call("steam_activate_overlay", {Arg::R(5)}), 1);
    EXPECT_EQ(fake_->calls.back(), "ActivateGameOverlay Achievements");
    SteamRecord overlay;
    overlay.id = kSteamGameOverlayActivated;
    overlay.active = true;
    fake_->PostCallback(overlay);
    Step();
    EXPECT_EQ(Call("steam_is_overlay_activated"), 1);
    EXPECT_NE(Console().find("Steam overlay now active\n"), std::string::npos);
}

TEST_F(SteamTest, ScreenshotRequestIsSeenOnce) {
    Start();
    EXPECT_TRUE(fake_->CallsContain("HookScreenshots 1"));
    SteamRecord request;
    request.id = kSteamScreenshotRequested;
    fake_->PostCallback(request);
    Step();
    // Reading the request also clears it, so the second call answers 0. A game that polls this
    // every step therefore takes one screenshot per request.
    EXPECT_EQ(Call("steam_is_screenshot_requested"), 1);
    EXPECT_EQ(Call("steam_is_screenshot_requested"), 0);
    EXPECT_EQ(Call("steam_send_screenshot", {Arg::S("none.png"), Arg::R(4), Arg::R(4)}), -1);
    EXPECT_NE(Console().find("steam_send_screenshot: failed to find file none.png\n"), std::string::npos);
    // The file name is relative to the save folder, and the path handed to the library is the full
    // one.
    std::ofstream(savePrefix() + "shot.png") << "x";
    EXPECT_EQ(Call("steam_send_screenshot", {Arg::S("shot.png"), Arg::R(4), Arg::R(3)}), 1);
    EXPECT_EQ(fake_->calls.back(), "AddScreenshotToLibrary " + savePrefix() + "shot.png 4 3");
}

TEST_F(SteamTest, CloudFilesReadUpToAZeroByte) {
    Start();
    {
        std::ofstream out(dir_ + "/cloud/z.txt", std::ios::binary);
        // The explicit length is needed because the data holds a zero byte, and streaming the
        // literal would stop after "ab". The file size builtin reports all 5 bytes, while reading
        // as text ends at the zero.
        out.write("ab\0cd", 5);
    }
    EXPECT_EQ(Call("steam_file_size", {Arg::S("z.txt")}), 5);
    EXPECT_EQ(CallText("steam_file_read", {Arg::S("z.txt")}), "ab");
    EXPECT_EQ(CallText("steam_file_read", {Arg::S("missing")}), "");
    EXPECT_NE(Console().find("File read failed: file does not exist\n"), std::string::npos);

    // The length argument is an upper bound. 100 is reduced to the 5 bytes of "hello", 2 writes
    // "he", and a negative length is refused with 0.
    EXPECT_EQ(Call("steam_file_write", {Arg::S("w.txt"), Arg::S("hello"), Arg::R(100)}), 1);
    EXPECT_TRUE(fake_->CallsContain("FileWrite w.txt 5"));
    EXPECT_TRUE(fake_->CallsContain("SetSyncPlatforms w.txt ffffffff"));
    EXPECT_EQ(CallText("steam_file_read", {Arg::S("w.txt")}), "hello");
    EXPECT_EQ(Call("steam_file_write", {Arg::S("w.txt"), Arg::S("hello"), Arg::R(2)}), 1);
    EXPECT_EQ(CallText("steam_file_read", {Arg::S("w.txt")}), "he");
    EXPECT_EQ(Call("steam_file_write", {Arg::S("w.txt"), Arg::S("hello"), Arg::R(-1)}), 0);
    EXPECT_EQ(Call("steam_file_write", {Arg::S("../out.txt"), Arg::S("x"), Arg::R(1)}), 0);
    // One level above the cloud folder is dir_ itself, so that is where a name that had been
    // allowed to climb would have landed.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.txt"));

    std::ofstream(savePrefix() + "local.bin") << "local";
    // Here the source is a file in the save folder and the target a name in the cloud, so the two
    // arguments refer to different places.
    EXPECT_EQ(Call("steam_file_write_file", {Arg::S("l.txt"), Arg::S("local.bin")}), 1);
    EXPECT_EQ(CallText("steam_file_read", {Arg::S("l.txt")}), "local");
    EXPECT_EQ(Call("steam_file_write_file", {Arg::S("l.txt"), Arg::S("gone.bin")}), 0);
    EXPECT_NE(Console().find("Failed to find local file gone.bin\n"), std::string::npos);
    EXPECT_EQ(Call("steam_file_delete", {Arg::S("l.txt")}), 1);
    EXPECT_EQ(Call("steam_file_exists", {Arg::S("l.txt")}), 0);
}

TEST_F(SteamTest, OnePublishAtATimeAndAFailedShareEndsIt) {
    Start();
    std::ofstream(dir_ + "/cloud/f.dat") << "f";
    std::ofstream(dir_ + "/cloud/p.png") << "p";
    fake_->shareResults["p.png"] = 2;
    EXPECT_EQ(Call("steam_publish_workshop_file", {Arg::S("f.dat"), Arg::S("p.png"), Arg::S("T"), Arg::S("D")}), 1);
    // Refused although its arguments are valid, because the first publish still waits for its
    // shares.
    EXPECT_EQ(Call("steam_publish_workshop_file", {Arg::S("f.dat"), Arg::S(""), Arg::S("T"), Arg::S("D")}), 0);
    EXPECT_EQ(Count("Workshop publish already in progress...\n"), 1u);
    Step();
    EXPECT_NE(Console().find("File share success\nFile share failed with error: 2\n"), std::string::npos);
    // The content file was shared successfully and the preview was not. Publishing needs both, so
    // the whole request ends here, which also clears the way for the next one.
    EXPECT_FALSE(fake_->CallsContain("PublishWorkshopFile f.dat p.png 480 T D"));

    EXPECT_EQ(Call("steam_publish_workshop_file", {Arg::S("f.dat"), Arg::S(""), Arg::S("T2"), Arg::S("D2")}), 1);
    Step();
    // The empty preview name leaves two spaces in the recorded call. The shares are answered in
    // one step and the publish itself in the next.
    EXPECT_TRUE(fake_->CallsContain("PublishWorkshopFile f.dat  480 T2 D2"));
    Step();
    EXPECT_EQ(Count("workshop publish success\n"), 1u);
    EXPECT_EQ(Call("steam_publish_workshop_file", {Arg::S("none"), Arg::S(""), Arg::S("T"), Arg::S("D")}), 0);
    EXPECT_EQ(Count("Write file \"none\" to remote storage first\n"), 1u);
    // This older publishing route reports through the log and raises no asynchronous events.
    EXPECT_TRUE(seen_.empty());
}

TEST_F(SteamTest, PersonaNameRequestsTakeIdsAndPostKnownNames) {
    Start();
    double first = Call("steam_get_user_persona_name", {Arg::I(1001)});
    double second = Call("steam_get_user_persona_name", {Arg::I(1002)});
    double unknown = Call("steam_get_user_persona_name", {Arg::I(5)});
    // Each posted event takes a request id of its own too, so the ids differ but need not be consecutive.
    EXPECT_GT(second, first);
    EXPECT_GT(unknown, second);
    Step();
    // Names already known are posted straight away. User 5 has no known name, so the request gets
    // an id but no event in this step.
    ASSERT_EQ(EventCount("user_persona_name"), 2u);
    EXPECT_EQ(seen_[0].map,
              Sorted(Ordered{"id=n:" + std::to_string(static_cast<int>(first)), "event_type=s:user_persona_name",
                             "persona_name=s:Ann \"the\" Best", "steamid=i:1001"}));
    EXPECT_EQ(Value(seen_[1].map, "id"), "n:" + std::to_string(static_cast<int>(second)));
}

TEST_F(SteamTest, UserAndAppAnswers) {
    Start();
    EXPECT_EQ(CallText("steam_get_persona_name"), "Player");
    RValue id = CallValue("steam_get_user_steam_id", {});
    EXPECT_EQ(id.Kind(), VALUE_INT64);
    // Has to be read from v64. At this size neighbouring doubles are 16 apart, so going through
    // Call() would turn the ending 1234 into 1230.
    EXPECT_EQ(id.v64, 0x0110000100001234ll);
    EXPECT_EQ(Call("steam_get_user_account_id"), 0x1234);
    EXPECT_EQ(Call("steam_get_app_id"), 480);
    EXPECT_EQ(CallText("steam_current_game_language", {Arg::R(0)}), "english");
    EXPECT_EQ(CallText("steam_available_languages", {Arg::R(0)}), "english,german");
    fake_->dlc = {12};
    EXPECT_EQ(Call("steam_user_installed_dlc", {Arg::R(12)}), 1);
    EXPECT_EQ(Call("steam_user_installed_dlc", {Arg::R(13)}), 0);
}

}  // namespace

namespace {

TEST_F(SteamTest, HeldResultsWaitAndARestartStartsClean) {
    // Keeps answers back to imitate a slow service. The two empty steps must lose nothing: once
    // results flow again, the stats become ready and the waiting score is uploaded once.
    fake_->holdResults = true;
    Start();
    Call("steam_upload_score", {Arg::S("Scores"), Arg::R(3)});
    Step();
    Step();
    EXPECT_EQ(Call("steam_stats_ready"), 0);
    EXPECT_TRUE(fake_->uploads.empty());
    fake_->holdResults = false;
    Step();
    Step();
    EXPECT_EQ(Call("steam_stats_ready"), 1);
    EXPECT_EQ(fake_->uploads.size(), 1u);

    // A restart: down and up again in full, with an empty board cache and fresh stats.
    Steam_Shutdown();
    EXPECT_NE(Console().find("Steam_Shutdown\n"), std::string::npos);
    // The same back end is started again without a reset, so a proper shutdown, unlike a failed
    // start, allows another start.
    Steam_InitApp(-480);
    ASSERT_TRUE(Steam_IsInitialised());
    EXPECT_EQ(Call("steam_stats_ready"), 0);
    Call("steam_upload_score", {Arg::S("Scores"), Arg::R(4)});
    // One lookup was made before the restart. The second shows that the board found earlier was
    // forgotten, since handles from the previous session are not carried over.
    EXPECT_EQ(fake_->CallCount("FindLeaderboard Scores"), 2u);
}

TEST_F(SteamTest, ContentAndPreviewAreFoundOrRefused) {
    Start();
    std::filesystem::create_directories(savePrefix() + "content");
    std::ofstream(savePrefix() + "preview.png") << "p";
    // A relative name is looked up in the save folder, and the back end gets the full path.
    // Content has to be a directory and the preview a file; when either is missing the answer is 0
    // and the log gives the name as the script wrote it.
    EXPECT_EQ(Call("steam_ugc_set_item_content", {Arg::I(8), Arg::S("content")}), 1);
    EXPECT_TRUE(fake_->CallsContain("SetItemContent 8 " + savePrefix() + "content"));
    EXPECT_NE(Console().find("Found content directory: " + savePrefix() + "content\nSetItemContent result=1\n"),
              std::string::npos);
    EXPECT_EQ(Call("steam_ugc_set_item_content", {Arg::I(8), Arg::S("missing")}), 0);
    EXPECT_NE(Console().find("ERROR:failed to find content directory missing\n"), std::string::npos);
    EXPECT_EQ(Call("steam_ugc_set_item_preview", {Arg::I(8), Arg::S("preview.png")}), 1);
    EXPECT_NE(Console().find("found preview file: " + savePrefix() + "preview.png\nSetItemPreview result=1\n"),
              std::string::npos);
    EXPECT_EQ(Call("steam_ugc_set_item_preview", {Arg::I(8), Arg::S("none.png")}), 0);
    EXPECT_NE(Console().find("ERROR:failed to find preview file none.png\n"), std::string::npos);
    EXPECT_FALSE(fake_->CallsContain("SetItemPreview 8 none.png"));
}

TEST_F(SteamTest, FileShareNeedsALoggedOnUserAndAnExistingFile) {
    Start();
    EXPECT_EQ(Call("steam_file_share", {Arg::S("absent")}), 0);
    EXPECT_NE(Console().find("File share failed: \"absent\" does not exist, must write first\n"), std::string::npos);
    std::ofstream(dir_ + "/cloud/s.txt") << "s";
    // An I/O failure shows up only with the result. The request itself has started and answers 1,
    // and the failure is logged in the following step. A missing file or a logged-off user is
    // refused with 0 at once.
    fake_->ioFailure = true;
    EXPECT_EQ(Call("steam_file_share", {Arg::S("s.txt")}), 1);
    Step();
    EXPECT_NE(Console().find("Uploading s.txt to cloud...\n"), std::string::npos);
    EXPECT_NE(Console().find("File share failed : IO Failure\n"), std::string::npos);
    fake_->loggedOn = false;
    EXPECT_EQ(Call("steam_file_share", {Arg::S("s.txt")}), 0);
    EXPECT_NE(Console().find("File share failed: must be logged on\n"), std::string::npos);
}

}  // namespace
