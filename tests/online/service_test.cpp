// The platform-service family and the in-app purchases through their
// registry entries, as compiled game code calls them.
#include "runner/function_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "core/system_query.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "dialog_test_util.h"
#include "online/achievement_cache.h"
#include "online/iap.h"
#include "online/service_backends.h"
#include "runner/async_request.h"
#include "runner/entry.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/input.h"
#include "runner/startup.h"
#include "runner/virtual_buttons.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"
#include "store_fake.h"

namespace {

using dtest::MapPairs;
using dtest::Number;
using dtest::Pairs;
using dtest::Text;

// Owns one RValue for its lifetime. The implicit constructors let an argument list mix numbers,
// texts and undefined in braces, as in {"x", 3.0, Value()}. Copies go through RValue_CopyNew, so
// each object has its own value to release; a plain bitwise copy would release the same string
// twice. Assignment is deleted for the same reason.
struct Value {
    Value() { RValue_InitUndefined(&v); }
    Value(double d) { RValue_InitReal(&v, d); }               // NOLINT
    Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
    ~Value() { RValue_Release(&v); }
    Value(const Value& other) { RValue_CopyNew(&v, &other.v); }
    Value& operator=(const Value&) = delete;
    // Separates a string from other kinds: a string without stored text reads as empty, while a
    // number or undefined yields the marker text, so a wrong result kind shows up in a failed
    // comparison instead of passing for an empty string.
    std::string Str() const {
        return v.Kind() == VALUE_STRING && v.pRefString != nullptr && v.pRefString->m_pString != nullptr
                   ? v.pRefString->m_pString
                   : (v.Kind() == VALUE_STRING ? "" : "<not a string>");
    }
    RValue v;
};

// Stands in for the game's error output. The two paths stay distinguishable in one list: a
// reported error is stored as it is, a shown one gets the prefix "shown: ", and a fatal one of
// either sort ends in " (fatal)". Tests compare these texts exactly.
class RecordingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override {
        reports.push_back(std::string(text) + (fatal ? " (fatal)" : ""));
    }
    void Runner_ShowError(const char* text, bool fatal) override {
        reports.push_back(std::string("shown: ") + text + (fatal ? " (fatal)" : ""));
    }
    std::vector<std::string> reports;
};

// Sends console output to a temporary file for as long as the object lives. Copying is forbidden
// because the destructor restores the global options and deletes the file, which must happen once.
class ConsoleCapture {
public:
    ConsoleCapture() : saved_(Console_Options()) {
        // mkstemp writes the chosen name into this array, so it has to be a writable local. The
        // descriptor is closed at once, since the file is afterwards opened by name.
        char name[] = "/tmp/service_console_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    ~ConsoleCapture() {
        // The old options come back before the file goes, so no setting still names a deleted
        // path.
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Opens the file anew at each call and returns everything written since construction. Several
    // calls in one test therefore see a growing text, not just the latest line.
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

// The folder callbacks take no argument that could carry the fixture, so the paths are globals. A
// pointer they return stays valid until the next SetUp assigns a new path.
std::string g_saveDir;
std::string g_gameDir;
const char* SavePrefix() {
    return g_saveDir.c_str();
}
const char* GameDirectory() {
    return g_gameDir.c_str();
}

// Copies of the purchase event maps, in the order in which Iap_PumpEvents delivered them.
std::vector<MapPairs> g_iapEvents;
std::vector<std::string> g_opened;
bool g_openResult = true;

// The draw pass's side of the hooks: the one record of the GUI settings and
// the application surface's flag, and the GUI view recomputations seen.
struct FakeDrawPass {
    ServiceGuiSettings gui;
    bool guiPhase = false;
    int recomputed = 0;
    bool surfaceEnabled = true;
    int sizeSaves = 0;
};
FakeDrawPass g_drawPass;

// The lambdas capture nothing and work on g_drawPass, so a test can reset or inspect that one
// record without installing the hooks again. letterboxRect and openFile stay unset here; the tests
// that need them supply their own.
ServiceHooks DrawPassHooks() {
    ServiceHooks hooks;
    hooks.readGuiSettings = [](ServiceGuiSettings* out) { *out = g_drawPass.gui; };
    hooks.writeGuiSettings = [](const ServiceGuiSettings& in) { g_drawPass.gui = in; };
    hooks.guiPassRunning = [] { return g_drawPass.guiPhase; };
    hooks.recomputeGuiView = [] { ++g_drawPass.recomputed; };
    hooks.appSurfaceEnabled = [] { return g_drawPass.surfaceEnabled; };
    hooks.setAppSurfaceEnabled = [](bool on) { g_drawPass.surfaceEnabled = on; };
    hooks.saveAppSurfaceSize = [] { ++g_drawPass.sizeSaves; };
    return hooks;
}

// Binary mode keeps zero bytes and line ends as given. The stream closes on return, so the bytes
// are on disk before the code under test opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A missing file gives an empty string, the same as an empty file; a test that cares about the
// difference has to compare contents or size.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The bytes are read as unsigned char so that values from 0x80 up are not sign-extended, which
    // would overflow the two digits: 0xe9 must print as "e9".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Takes the digits in pairs, so "6163" becomes "ac", and ignores an odd digit at the end.
// std::stoi throws on a pair that does not start with a hex digit.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The builtin table, async requests, store, hooks and folders under test are shared by the whole
// process. SetUp therefore starts by emptying them, and TearDown detaches whatever points into the
// fixture, so that tests do not depend on their order.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/service_test_XXXXXX";
        root_ = mkdtemp(dir);
        // The trailing slash matters, because the tests and the code under test form paths by
        // plain joining: this folder plus "otherSave" is expected as the next save prefix.
        g_saveDir = root_ + "/save/";
        g_gameDir = root_ + "/game/";
        std::filesystem::create_directories(g_saveDir);
        std::filesystem::create_directories(g_gameDir);
        LoadSave_SetFolders(LoadSaveFolders{GameDirectory, nullptr, SavePrefix});
        ScriptHost_Install(&host_);
        ServiceBackends_Install();
        // The registry has to be empty before Service_RegisterFunctions runs at the end of SetUp.
        // The registration test expects the first service name at index 0 and an exact total.
        Builtin_FreeAll();
        Async_FreeAll();
        Iap_Reset();
        Iap_SetStore(nullptr);
        Service_Reset();
        g_drawPass = FakeDrawPass();
        Service_SetHooks(DrawPassHooks());
        // Runs inside Iap_PumpEvents for each purchase event. The data map is copied here, while
        // it still describes the current event, and the event number is checked for every test
        // that pumps.
        Iap_SetEventPerformer([](int32_t number) {
            EXPECT_EQ(number, 66);
            g_iapEvents.push_back(Pairs(Iap_DataMap()));
        });
        g_iapEvents.clear();
        g_opened.clear();
        g_openResult = true;
        // Creating the buttons and then deleting them all leaves an existing table with free
        // slots, which is why the first virtual_key_add in a test gets handle 1.
        IO_CreateVirtualButtons();
        IO_DeleteAllVirtualButtons();
        std::memset(&IO_FrameState, 0, sizeof IO_FrameState);
        // A fixed 200 by 100 display, so the GUI scaling results can be worked out by hand and do
        // not depend on the machine.
        Platform_SetDisplaySizeSource([](int32_t* width, int32_t* height) {
            *width = 200;
            *height = 100;
        });
        Service_RegisterFunctions();
    }

    void TearDown() override {
        Builtin_FreeAll();
        Async_FreeAll();
        Iap_Reset();
        // In PurchaseTest the store is a member of the derived fixture, which is destroyed soon
        // after TearDown, so the pointer must be dropped here.
        Iap_SetStore(nullptr);
        Iap_SetEventPerformer(nullptr);
        Service_SetHooks(ServiceHooks());
        Platform_SetDisplaySizeSource(nullptr);
        Platform_SetURLLauncher(nullptr);
        AchievementCache_Reset();
        // host_ is about to be destroyed with the fixture and must no longer be the installed
        // host.
        ScriptHost_Install(nullptr);
        LoadSave_SetFolders(LoadSaveFolders());
        std::filesystem::remove_all(root_);
    }

    // Finds the index by exact name, taking the first match. An unknown name fails the test and
    // returns -1, so a misspelt name is reported along with whatever the call then gives.
    static int Index(const char* name) {
        for (int i = 0; i < Builtin_Count(); ++i)
            if (std::strcmp(Builtin_Entry(i)->name, name) == 0) return i;
        ADD_FAILURE() << "no builtin " << name;
        return -1;
    }

    // Calls a builtin through its registry entry. The arguments are held by value so their RValues
    // outlive the call, and the pointers are gathered once the vector no longer grows. With no
    // arguments a null pointer is passed. The result starts undefined, so a builtin that leaves it
    // alone can be told from one that returns 0.
    Value Call(const char* name, std::vector<Value> args, Value result = Value()) {
        std::vector<RValue*> pointers;
        for (Value& arg : args)
            pointers.push_back(&arg.v);
        Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(args.size()), Index(name),
                            pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // Reads the number without looking at the result's kind. Where a result might be a string or
    // undefined, use Call and check the kind.
    double Real(const char* name, std::vector<Value> args) { return Call(name, std::move(args)).v.val; }
    std::string Str(const char* name, std::vector<Value> args) { return Call(name, std::move(args)).Str(); }

    std::string root_;
    RecordingHost host_;
};

// ---- Registration ----

TEST_F(ServiceTest, RegistersThePurchaseNamesThenTheFamilyInOrder) {
    std::vector<std::pair<std::string, int>> expected = {
        {"iap_activate", 1},      {"iap_status", 0},          {"iap_acquire", 2},
        {"iap_consume", 1},       {"iap_is_purchased", 1},    {"iap_enumerate_products", 1},
        {"iap_restore_all", 0},   {"iap_product_details", 2}, {"iap_purchase_details", 2},
        {"iap_store_status", 0},  {"iap_event_queue", 0},     {"iap_product_status", 1},
        {"iap_is_downloaded", 1}, {"iap_product_files", 2},   {"iap_files_purchased", 0},
    };
    // Each entry of the data file is a name and an argument count separated by white space. The
    // position in the file matters, because it gives the expected index.
    std::ifstream names(std::string(RUNNER_TEST_DATA) + "/services/service_names.txt");
    std::string name;
    int count = 0;
    while (names >> name >> count)
        expected.emplace_back(name, count);
    // The object runtime's support builtins close the family, whether the
    // runtime is on or not, so their indices never move.
    const std::pair<std::string, int> support[] = {
        {"$ERROR", 1},
        {"ERROR", 1},
        {"testFailed", 1},
        {"@@typeof@@", 1},
        {"@@new@@", 1},
        {"@@delete@@", 1},
        {"@@try_hook@@", 2},
        {"@@try_unhook@@", 0},
        {"@@throw@@", 1},
        {"@@finish_catch@@", 0},
        {"@@finish_finally@@", 0},
        {"@@script_ref@@", 0},
        {"@@instanceof@@", 2},
        {"@@This@@", 0},
        {"@@GlobalScope@@", 0},
        {"@@NewArray@@", 0},
        {"@@NewObject@@", 0},
        {"@@NewProperty@@", 0},
        {"@@ForInIterator@@", 0},
        {"@@ForInIteratorGetNext@@", 0},
        {"@@ForInIteratorDelete@@", 0},
    };
    for (const auto& entry : support)
        expected.push_back(entry);
    // 15 purchase names, 343 names from the file and 21 support builtins make 379. This also
    // catches a data file that is missing or was read in part, before the loop compares entries
    // one by one.
    ASSERT_EQ(expected.size(), 15u + 343u + 21u);
    ASSERT_EQ(Builtin_Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < Builtin_Count(); ++i) {
        EXPECT_EQ(Builtin_Entry(i)->name, expected[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(Builtin_Entry(i)->argCount, expected[static_cast<size_t>(i)].second) << i;
    }
    // Names that share a routine.
    auto routine = [](int i) { return Builtin_Entry(i)->routine; };
    // These compare the routine pointers themselves, so two names with equal behaviour but
    // separate routines would fail.
    EXPECT_EQ(routine(Index("virtual_key_add")), routine(Index("Ulvo_AddVirtualKey")));
    EXPECT_EQ(routine(Index("url_open_full")), routine(Index("Ulvo_OpenURL_full")));
    EXPECT_EQ(routine(Index("openfeint_send_result")), routine(Index("Ulvo_OF_SendChallengeResult")));
    EXPECT_EQ(routine(Index("winphone_tile_background_colour")), routine(Index("winphone_tile_background_color")));
}

// ---- Stubs ----

TEST_F(ServiceTest, StubFamiliesAnswerTheirFixedResults) {
    // Every name of the other platforms answers -1 whatever its arguments.
    for (const char* n : {"ps4_share_screenshot_enable", "xboxone_get_user", "xboxlive_fire_event", "psn_np_status",
                          "matchmaking_start", "uwp_suspend"}) {
        // Called with no arguments and then with three of mixed kinds, to show that neither the
        // count nor the types are checked for these names.
        EXPECT_EQ(Real(n, {}), -1.0) << n;
        EXPECT_EQ(Real(n, {"x", 3.0, Value()}), -1.0) << n;
    }
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::string result;  // "n:<number>", "s:<text>" or "undefined"
    };
    const Case cases[] = {
        {"achievement_reset", {}, "n:0"},
        {"clickable_add", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, "n:0"},
        {"facebook_login", {"a", "b"}, "n:0"},
        {"facebook_check_permission", {"p"}, "n:0"},
        {"ads_event", {"e"}, "undefined"},
        {"immersion_stop", {}, "undefined"},
        {"facebook_status", {}, "s:IDLE"},
        {"facebook_user_id", {}, "s:"},
        {"openfeint_accept_challenge", {}, "s:"},
        {"Ulvo_SelectPicture", {}, "n:-1"},
        {"device_ios_get_image", {}, "n:-1"},
        {"device_is_keypad_open", {}, "n:0"},
        {"device_get_tilt_z", {}, "n:0"},
        {"cairnsmithLogin", {"u", "p"}, "s:"},
        {"extension_stubfunc_string", {}, "s:"},
        {"extension_stubfunc_real", {}, "n:0"},
        {"code_is_compiled", {}, "n:1"},
        {"display_get_dpi_x", {}, "n:96"},
        {"url_get_domain", {Value()}, "s:localhost"},
        {"Ulvo_GetDevice", {}, "n:-1"},
        {"achievement_available", {}, "n:0"},
        {"achievement_post", {"a", 50.0}, "n:0"},
    };
    for (const Case& c : cases) {
        Value r = Call(c.name, c.args);
        // Folds kind and value into one text so the table can hold both. The number is cut to an
        // integer, so a result of 0.5 would pass as "n:0"; keep the expected numbers whole.
        std::string got = r.v.Kind() == VALUE_STRING ? "s:" + r.Str()
                          : r.v.Kind() == VALUE_REAL ? "n:" + std::to_string(static_cast<int>(r.v.val))
                                                     : "undefined";
        EXPECT_EQ(got, c.result) << c.name;
    }
    // The misuse checks are for other builtins: none of the stub calls above may raise a script
    // error.
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ServiceTest, CheckedBuiltinsReportMisuse) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* report;
    };
    const Case cases[] = {
        {"virtual_key_add", {10.0, 20.0, "30", 40.0, 65.0}, "Illegal argument type"},
        {"virtual_key_add", {10.0, 20.0}, "Illegal argument count"},
        {"virtual_key_delete", {0.0}, "Illegal virtual key handle"},
        {"virtual_key_show", {"1"}, "Illegal argument"},
        {"virtual_key_hide", {}, "Illegal argument count"},
        {"ads_move", {0.0, 0.0, 5.0}, "Illegal advertising slot number"},
        {"ads_disable", {-1.0}, "Illegal advertising slot number"},
        {"ads_get_display_width", {9.0}, "Illegal advertising slot number"},
        {"Ulvo_EnableAds", {1.0, 2.0}, "Illegal argument count"},
        {"achievement_login", {1.0}, "Illegal argument count"},
        {"achievement_post", {1.0, 2.0}, "Illegal argument type"},
        {"achievement_post_score", {"a"}, "Illegal argument count"},
        {"cloud_string_save", {1.0, 2.0}, "Illegal argument type"},
        {"url_open", {3.0}, "Illegal argument type"},
        {"url_open", {}, "Illegal argument count"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison demands exactly one report and no leftovers
        // from the case before.
        host_.reports.clear();
        Value r = Call(c.name, c.args);
        EXPECT_EQ(host_.reports, std::vector<std::string>{c.report}) << c.name;
    }
    // After a misuse report the builtin still returns 0, which no valid key can have, since
    // handles start at 1.
    EXPECT_EQ(Real("virtual_key_add", {10.0, 20.0, "30", 40.0, 65.0}), 0.0);
    host_.reports.clear();
    // Slot 4 is the highest one accepted here; the table above has 5, 9 and -1 refused.
    EXPECT_EQ(Real("ads_get_display_width", {4.0}), 0.0);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ServiceTest, VirtualKeysFillTheButtonTable) {
    // A handle is the slot number plus one: slot 0 is returned as 1 and the next key as 2. That
    // leaves 0 free to mean failure.
    EXPECT_EQ(Real("virtual_key_add", {10.0, 20.0, 30.0, 40.0, 65.0}), 1.0);
    VirtualButton* b = IO_VirtualButton(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags, VIRTUAL_BUTTON_IN_USE);
    // The arguments are position and size, but the table keeps edges: right is 10 + 30 = 40 and
    // bottom is 20 + 40 = 60.
    EXPECT_EQ(b->right, 40);
    EXPECT_EQ(b->bottom, 60);
    EXPECT_EQ(b->key, 65);
    EXPECT_EQ(Real("virtual_key_add", {1.5, 2.0, 3.0, 4.0, 66.0}), 2.0);
    EXPECT_EQ(Real("virtual_key_show", {1.0}), 0.0);
    // Showing adds a flag and hiding takes it away again; the in-use flag has to survive both, or
    // the slot would be free for another key.
    EXPECT_EQ(b->flags, VIRTUAL_BUTTON_IN_USE | VIRTUAL_BUTTON_SHOWN);
    Call("virtual_key_hide", {1.0});
    EXPECT_EQ(b->flags, VIRTUAL_BUTTON_IN_USE);
    Call("virtual_key_delete", {1.0});
    EXPECT_EQ(b->flags, 0);
    // The lowest free slot is used first: handle 1 comes back although handle 2 is still taken.
    EXPECT_EQ(Real("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 67.0}), 1.0);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ServiceTest, PhoneTilesWriteTheirUsageOrNotSupportedLine) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* line;
    };
    const char* kNot = "Windows Phone functionality not supported on this platform\n";
    // A wrong argument type gives the usage line, and accepted arguments give the not-supported
    // line. The usage line for the "colour" spelling says "color" because both names run the same
    // routine. winphone_tile_wide_content accepts a number.
    const Case cases[] = {
        {"winphone_tile_count", {"3"}, "incorrect arguments to winphone_tile_count( count )\n"},
        {"winphone_tile_count", {3.0}, kNot},
        {"winphone_tile_title", {"t"}, kNot},
        {"winphone_tile_title", {1.0}, "incorrect arguments to winphone_tile_title( title )\n"},
        {"winphone_tile_background_colour",
         {"red"},
         "incorrect arguments to winphone_tile_background_color( color )\n"},
        {"winphone_tile_wide_content", {1.0}, kNot},
        {"winphone_tile_cycle_images", {"a", "b"}, kNot},
    };
    for (const Case& c : cases) {
        // A new capture for each turn, so the text holds the line of this call alone.
        ConsoleCapture console;
        EXPECT_EQ(Real(c.name, c.args), 0.0);
        EXPECT_EQ(console.Text(), c.line) << c.name;
    }
    ConsoleCapture console;
    Call("winphone_tile_cycle_images", {1.0});
    EXPECT_EQ(console.Text(),
              "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    // The single numeric argument to winphone_tile_cycle_images leads to both the usage line and a
    // script error. As the list has just this one entry, the calls in the loop reported nothing.
    EXPECT_EQ(host_.reports, std::vector<std::string>{"Illegal argument count"});
}

// ---- Achievement cache ----

// (kind 1, "s", 100) and (kind 2, "ach", 50.0f), laid out by hand.
const char kCacheHex[] = "01000000730064000000020000006163680000004842";

// A record is a four-byte kind, a name ended by a zero byte and a four-byte value, low byte first.
// The first takes 4 + 2 + 4 = 10 bytes and the second 4 + 4 + 4 = 12, which gives the 22 bytes
// checked at the end.
TEST_F(ServiceTest, AchievementCacheIsReadAndWrittenBackByteForByte) {
    AchievementCache_Reset();
    const std::string file = g_saveDir + "playerachievementcache.dat";
    WriteFile(file, Unhex(kCacheHex));
    AchievementCache_Load();
    std::vector<AchievementCacheEntry> entries = AchievementCache_Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, 1u);
    EXPECT_EQ(entries[0].name, "s");
    EXPECT_EQ(entries[0].bits, 100u);
    EXPECT_EQ(entries[1].name, "ach");
    // The value is kept as raw bits, not converted: 0x42480000 is the float 50.0, stored in the
    // file as 00 00 48 42.
    EXPECT_EQ(entries[1].bits, 0x42480000u);
    // Without the old file, the bytes found afterwards must have been written by the exit hook
    // from the entries in memory.
    std::remove(file.c_str());
    Service_ExitHook();
    EXPECT_EQ(Hex(ReadFile(file)), kCacheHex);
    EXPECT_EQ(ReadFile(file).size(), 22u);
}

TEST_F(ServiceTest, AchievementCacheReaderStopsAtACutRecord) {
    const std::string whole = Unhex(kCacheHex);
    struct Case {
        size_t length;
        int32_t records;
    };
    // Cut inside the second kind, name, terminator and value.
    for (Case c : {Case{10, 1}, Case{12, 1}, Case{15, 1}, Case{17, 1}, Case{21, 1}, Case{22, 2}, Case{3, 0}}) {
        AchievementCache_Reset();
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(c.length));
        // The result counts whole records. Length 10 ends right after the first; 12 stops in the
        // second kind, 15 in its name, 17 just before the zero byte and 21 one byte short of the
        // value. Only 22 completes the second record, and 3 does not even hold one kind.
        EXPECT_EQ(AchievementCache_Parse(bytes.data(), bytes.size()), c.records) << c.length;
        EXPECT_EQ(AchievementCache_Count(), c.records);
    }
    // A name without its zero byte.
    AchievementCache_Reset();
    const uint8_t open[] = {1, 0, 0, 0, 'a', 'b'};
    // The search for the end of the name must stop at the given size; the two letters are the last
    // bytes of the array.
    EXPECT_EQ(AchievementCache_Parse(open, sizeof open), 0);
}

TEST_F(ServiceTest, AchievementCacheDropsPastItsLimitAndPosterWaitsWhileOff) {
    AchievementCache_Reset();
    // Each record takes ten bytes: kind 1, the name "n" with its zero byte, and a value whose low
    // byte is the counter modulo 256.
    std::vector<uint8_t> file;
    for (int i = 0; i < 2100; ++i)
        file.insert(file.end(), {1, 0, 0, 0, 'n', 0, static_cast<uint8_t>(i), 0, 0, 0});
    // Parsing returns the records it read, not those it kept: all 2100 are read, 2049 are stored
    // and the last 51 are dropped. An entry added to the full cache is dropped as well, without
    // disturbing the others.
    EXPECT_EQ(AchievementCache_Parse(file.data(), file.size()), 2100);
    EXPECT_EQ(AchievementCache_Count(), 2049);
    AchievementCache_Add(1, "more", 1);
    EXPECT_EQ(AchievementCache_Count(), 2049);
    // Loading writes once; the entries stay while the service is off.
    WriteFile(g_saveDir + "playerachievementcache.dat", std::string(file.begin(), file.end()));
    AchievementCache_Reset();
    AchievementCache_Load();
    Service_StepHook();
    EXPECT_EQ(AchievementCache_PosterState(), 0);
    EXPECT_EQ(AchievementCache_Count(), 2049);
    // The file has shrunk to the entries kept: 2049 records of ten bytes are 20490 bytes, and they
    // are the first ones in their old order.
    EXPECT_EQ(ReadFile(g_saveDir + "playerachievementcache.dat"), std::string(file.begin(), file.begin() + 20490));
}

TEST_F(ServiceTest, PosterRequeuesAFailedPostAndRemovesASuccessfulOne) {
    AchievementCache_Reset();
    // Kind 2 goes to postAchievement with its bits read as a float, so 0x3f800000 arrives as 1.
    // Kind 1 goes to postScore as an integer.
    AchievementCache_Add(2, "first", 0x3f800000u);
    AchievementCache_Add(1, "second", 5);
    Achievements_SetEnabled(true);
    // Static because the lambdas below capture nothing. It is cleared by hand since a static keeps
    // its contents if the test runs again in the same process.
    static std::vector<std::string> posts;
    posts.clear();
    AchievementPoster poster;
    poster.postAchievement = [](uint32_t, const char* name, float v) {
        posts.push_back(std::string(name) + "=" + std::to_string(static_cast<int>(v)));
    };
    poster.postScore = [](uint32_t, const char* name, int32_t v) {
        posts.push_back(std::string(name) + "=" + std::to_string(v));
    };
    AchievementCache_SetPoster(poster);
    AchievementCache_PosterStep();
    // One step sends just the front entry; "second" has to wait until "first" has been answered.
    EXPECT_EQ(posts, std::vector<std::string>{"first=1"});
    // The answer is only noted here. The next step acts on it, moving the failed entry to the
    // back, so that one bad post cannot block those behind it.
    AchievementCache_PosterAnswer(false);
    AchievementCache_PosterStep();
    EXPECT_EQ(AchievementCache_Entries()[0].name, "second");
    EXPECT_EQ(AchievementCache_Entries()[1].name, "first");
    // After a failure the poster pauses for a number of steps. After these 601 it is back in state
    // 0, and the step that follows posts the new front entry.
    for (int i = 0; i < 601; ++i)
        AchievementCache_PosterStep();
    EXPECT_EQ(AchievementCache_PosterState(), 0);
    AchievementCache_PosterStep();
    EXPECT_EQ(posts.back(), "second=5");
    // A successful answer also takes effect on the next step, which removes "second" and leaves
    // the failed "first" in the cache for another try.
    AchievementCache_PosterAnswer(true);
    AchievementCache_PosterStep();
    EXPECT_EQ(AchievementCache_Count(), 1);
    // The fixture's TearDown does not make these two calls itself, so the test switches the
    // service off and takes its poster away.
    Achievements_SetEnabled(false);
    AchievementCache_SetPoster(AchievementPoster());
}

// ---- Cloud ----

TEST_F(ServiceTest, CloudCompletionBuildsItsMapForEvent67) {
    static std::vector<std::pair<int32_t, MapPairs>> seen;
    seen.clear();
    AsyncHooks hooks;
    // The load map is copied during the event, because it is the map of the event being performed
    // and the second completion brings another one.
    hooks.performOther = [](int32_t number) { seen.emplace_back(number, Pairs(AsyncLoadMap)); };
    AsyncHooks saved = Async_SetHooks(hooks);
    auto* record = new HTTP_REQ_CONTEXT("cloud", 0, nullptr, nullptr, nullptr, true);
    record->m_active = false;
    // The data of a good answer is the description, a zero byte and then the body, which is not
    // ended by a zero; its length comes from the size passed along.
    const uint8_t data[] = {'d', 'e', 's', 'c', 0, 'b', 'o', 'd', 'y'};
    Service_CloudCompletion(record, 0, data, sizeof data);
    // A negative status uses the other layout: the four bytes "desc" are the error text as a
    // whole. Result and description are then the number 0 instead of a text, and the event has the
    // same id as the first.
    Service_CloudCompletion(record, -1, data, 4);
    Event_HandleAsync();
    // The hooks are put back before the first assertion, since a failed ASSERT leaves the function
    // at once and would skip anything after it.
    Async_SetHooks(saved);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 67);
    EXPECT_EQ(seen[0].second, (MapPairs{{"id", Number(record->m_id)},
                                        {"errorString", Number(0)},
                                        {"resultString", Text("body")},
                                        {"status", Number(0)},
                                        {"description", Text("desc")}}));
    EXPECT_EQ(seen[1].second, (MapPairs{{"id", Number(record->m_id)},
                                        {"errorString", Text("desc")},
                                        {"resultString", Number(0)},
                                        {"status", Number(-1)},
                                        {"description", Number(0)}}));
    EXPECT_EQ(Real("cloud_string_save", {"a", 1.0}), Async_NextRequestId());
}

TEST_F(ServiceTest, CloudFileSaveNeedsAFileItCanFind) {
    WriteFile(g_gameDir + "notes.txt", "n");
    EXPECT_EQ(Real("cloud_file_save", {"notes.txt", "d"}), Async_NextRequestId());
    ConsoleCapture console;
    // A missing file yields 0 in place of a request id. The failure goes to the console with the
    // name as the script gave it, and no script error is raised.
    EXPECT_EQ(Real("cloud_file_save", {"gone.txt", "d"}), 0.0);
    EXPECT_EQ(console.Text(), "ERROR!!! :: Failed to open file: gone.txt\n");
    EXPECT_EQ(Real("cloud_synchronise", {}), Async_NextRequestId());
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ServiceTest, PlayerRunChoosesTheNextGame) {
    WriteFile(g_gameDir + "other.win", "g");
    // Cleared first, so that the flag found afterwards can only come from the call.
    Runner_Process().hasNextGame = false;
    Call("qvg_player_run", {"other.win", "otherSave"});
    EXPECT_TRUE(Runner_NextGameChosen());
    // The game name is resolved to its full path in the game folder, while the save name is put
    // straight after the current save prefix.
    EXPECT_EQ(Runner_Process().nextGame, g_gameDir + "other.win");
    EXPECT_EQ(Runner_Process().nextSavePrefix, g_saveDir + "otherSave");
    // The choice lives in process-wide state that TearDown leaves alone, so it is undone here.
    Runner_ResetProcess();
}

// ---- Texts and hashes ----

TEST_F(ServiceTest, HashesMatchPublishedDigests) {
    struct Case {
        const char* name;
        const char* text;
        const char* digest;
    };
    // The utf8 names hash the bytes of the text; the unicode names hash it as two-byte units, so
    // "abc" gets different digests. The non-ASCII case has five bytes but two characters, which
    // shows that the text is decoded before it is widened.
    const Case cases[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"md5_string_unicode", "\xc3\xa9\xe2\x82\xac", "f5f1ec1f282573bf79778b3f0eca7402"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(c.name, {c.text}), c.digest) << c.name << " " << c.text;
}

TEST_F(ServiceTest, FileHashesReadTheSaveAreaThenTheGameFolder) {
    // The step of 7 is odd, so the pattern runs through all 256 byte values, zero included,
    // starting 3, 10, 17. A hash that treated the file as text or stopped at a zero byte would not
    // match. The length also spans many hash blocks.
    std::string pattern;
    for (int i = 0; i < 5000; ++i)
        pattern += static_cast<char>((i * 7 + 3) % 256);
    WriteFile(g_saveDir + "data.bin", pattern);
    WriteFile(g_gameDir + "bundle.txt", "bundle file\n");
    EXPECT_EQ(Str("md5_file", {"data.bin"}), "33d9712cc5eb0bf18a41ed54a908e412");
    EXPECT_EQ(Str("sha1_file", {"data.bin"}), "6c0a586b2761ee383bb0e7639c4ed091538442ea");
    EXPECT_EQ(Str("md5_file", {"bundle.txt"}), "f37bcd176cdf5b8e78938bc73771a802");
    EXPECT_EQ(Str("sha1_file", {"bundle.txt"}), "d78769032eb406c6da6f783755820bd2198b47bd");
    // A file that cannot be found gives an empty text rather than the digest of empty data, so a
    // script can tell the two apart.
    EXPECT_EQ(Str("md5_file", {"missing.txt"}), "");
    EXPECT_EQ(Str("sha1_file", {"missing.txt"}), "");
}

TEST_F(ServiceTest, Base64DecodesUpToTheFirstZeroByte) {
    // The input decodes to seven bytes: "hello", a zero byte and "x". The result is a
    // zero-terminated string, so the "x" is lost.
    EXPECT_EQ(Str("base64_decode", {"aGVsbG8AeA=="}), "hello");
    EXPECT_EQ(Str("base64_encode", {"hello world"}), "aGVsbG8gd29ybGQ=");
    EXPECT_EQ(Str("base64_decode", {Str("base64_encode", {"caf\xc3\xa9!"}).c_str()}), "caf\xc3\xa9!");
    EXPECT_EQ(Str("base64_encode", {""}), "");
}

// ---- URLs ----

TEST_F(ServiceTest, UrlOpenChoosesFileOrBrowser) {
    // The reporter lambda cannot capture, so it reaches this test's host through a static pointer,
    // which is set on every run because each fixture has its own host.
    static RecordingHost* reports;
    reports = &host_;
    Platform_SetErrorReporter([](const char* text, bool) { reports->reports.push_back(text); });
    Platform_SetURLLauncher([](const char* url) {
        // The prefixes "url " and "file " record which of the two routes was taken, along with the
        // exact text handed over.
        g_opened.push_back(std::string("url ") + url);
        return g_openResult;
    });
    ServiceHooks hooks;
    hooks.openFile = [](const char* path) {
        g_opened.push_back(std::string("file ") + path);
        return g_openResult;
    };
    Service_SetHooks(hooks);
    WriteFile(g_saveDir + "saved.txt", "x");
    WriteFile(g_gameDir + "included.txt", "y");
    struct Case {
        const char* url;
        double result;
        std::string opened;
        std::string report;
    };
    // Existing files are opened by their full path. A missing protocol and the file protocol, in
    // either letter case and with or without slashes, are reported but still return 0. The ftp
    // address has a protocol, yet it never reaches the launcher and returns 1. "c:nothing.txt"
    // shows that a colon alone does not make a protocol.
    const Case cases[] = {
        {"https://example.com/a", 0.0, "url https://example.com/a", ""},
        {"saved.txt", 0.0, "file " + g_saveDir + "saved.txt", ""},
        {"included.txt", 0.0, "file " + g_gameDir + "included.txt", ""},
        {"nothing.txt", 0.0, "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"c:nothing.txt", 0.0, "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"FILE:/etc/passwd", 0.0, "", "file URI protocol not support."},
        {"file:///etc/passwd", 0.0, "", "file URI protocol not support."},
        {"ftp://example.com", 1.0, "", "Could not launch openUrl"},
    };
    for (const Case& c : cases) {
        g_opened.clear();
        host_.reports.clear();
        EXPECT_EQ(Real("url_open_ext", {c.url, "_blank"}), c.result) << c.url;
        EXPECT_EQ(g_opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
            << c.url;
        if (!c.report.empty()) {
            ASSERT_FALSE(host_.reports.empty()) << c.url;
            // Just the last report is compared here, unlike the checks that demand the complete
            // list.
            EXPECT_EQ(host_.reports.back(), c.report) << c.url;
        } else {
            EXPECT_TRUE(host_.reports.empty()) << c.url;
        }
    }
    // From here on both routes refuse. An existing file that cannot be opened gives the same
    // result and report as a failed launch.
    g_openResult = false;
    host_.reports.clear();
    EXPECT_EQ(Real("url_open", {"saved.txt"}), 1.0);
    EXPECT_EQ(host_.reports, std::vector<std::string>{"Could not launch openUrl"});
}

// ---- Display and device ----

TEST_F(ServiceTest, GuiSizeAndMouseOnTheGuiLayer) {
    // Until a GUI size is set, the display's 200 by 100 serves as the GUI size.
    EXPECT_EQ(Real("display_get_gui_width", {}), 200.0);
    EXPECT_EQ(Real("display_set_gui_size", {640.0, 480.0}), 0.0);
    EXPECT_EQ(Real("display_get_gui_width", {}), 640.0);
    EXPECT_EQ(Real("display_get_gui_height", {}), 480.0);
    // Maximising replaces the 640 by 480 size: the stored width becomes -1 and the display size
    // counts again. The three arguments are the two scales and the x offset; the y offset that was
    // not given holds 2147483648, the mark for an unset offset.
    Call("display_set_gui_maximise", {2.0, 3.0, 4.0});
    EXPECT_EQ(Real("display_get_gui_width", {}), 200.0);
    EXPECT_EQ(Real("display_get_gui_height", {}), 100.0);
    EXPECT_TRUE(g_drawPass.gui.maximise);
    EXPECT_EQ(g_drawPass.gui.width, -1);
    EXPECT_EQ(g_drawPass.gui.xScale, 2.0f);
    EXPECT_EQ(g_drawPass.gui.yScale, 3.0f);
    EXPECT_EQ(g_drawPass.gui.xOffset, 4.0f);
    EXPECT_EQ(g_drawPass.gui.yOffset, 2147483648.0f);
    // Outside the GUI pass the view is left for the pass to make; inside it
    // each change applies at once.
    EXPECT_EQ(g_drawPass.recomputed, 0);
    g_drawPass.guiPhase = true;
    Call("display_set_gui_size", {64.0, 48.0});
    EXPECT_FALSE(g_drawPass.gui.maximise);
    // Setting a size also undoes the scales and offsets of the earlier maximise call, so 2 and 4
    // must not linger here.
    EXPECT_EQ(g_drawPass.gui.xScale, 1.0f);
    EXPECT_EQ(g_drawPass.gui.xOffset, 2147483648.0f);
    Call("display_set_gui_maximise", {});
    EXPECT_EQ(g_drawPass.gui.xScale, 1.0f);
    // One recomputation for the size and one for the maximise call, both made while the pass was
    // running.
    EXPECT_EQ(g_drawPass.recomputed, 2);
    g_drawPass.guiPhase = false;

    IO_FrameState.deviceMouseX[0] = 100;
    IO_FrameState.deviceMouseY[0] = 60;
    IO_FrameState.deviceMouseX[9] = 7;
    // The GUI is maximised without scaling at this point, so window and GUI positions are the
    // same.
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0.0}), 100.0);
    EXPECT_EQ(Real("device_mouse_y_to_gui", {0.0}), 60.0);
    Call("display_set_gui_size", {100.0, 50.0});
    // A GUI of 100 by 50 on a display of 200 by 100 halves the positions: 100 becomes 50 and 60
    // becomes 30.
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0.0}), 50.0);
    EXPECT_EQ(Real("device_mouse_y_to_gui", {0.0}), 30.0);
    // A device outside 0 to 9 leaves the result as prepared.
    EXPECT_EQ(Call("device_mouse_x_to_gui", {10.0}).v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Real("device_mouse_raw_x", {9.0}), 7.0);
    // The raw reading answers 0 for a device out of range, where the GUI variant above leaves its
    // result undefined. Device 9 is the last valid one.
    EXPECT_EQ(Real("device_mouse_raw_x", {10.0}), 0.0);
    EXPECT_EQ(Real("device_mouse_raw_x", {-1.0}), 0.0);

    // A letterbox of 20 pixels each side: the GUI maps the 160 inner pixels.
    ServiceHooks hooks = DrawPassHooks();
    hooks.letterboxRect = [](float* l, float* t, float* w, float* h) {
        *l = 20.0f;
        *t = 0.0f;
        *w = 160.0f;
        *h = 100.0f;
    };
    Service_SetHooks(hooks);
    Call("display_set_gui_size", {320.0, 100.0});
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0.0}), 160.0);  // (100 - 20) * 2
    Value position = Call("application_get_position", {});
    ASSERT_EQ(position.v.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    RValue element;
    RValue_InitUndefined(&element);
    ASSERT_TRUE(RValue_ReadIndexed(&element, &position.v, 2));
    EXPECT_EQ(element.val, 160.0);
}

TEST_F(ServiceTest, PauseEventLastsExactlyOneStep) {
    ConsoleCapture console;
    EXPECT_EQ(Real("os_is_paused", {}), 0.0);
    Service_RegisterPauseEvent();
    // Registering does not show at once. The next step turns the event on and the one after turns
    // it off, so script code sees it for a whole step whenever in the frame it was registered.
    EXPECT_EQ(Real("os_is_paused", {}), 0.0);
    Service_StepHook();
    EXPECT_EQ(Real("os_is_paused", {}), 1.0);
    Service_StepHook();
    EXPECT_EQ(Real("os_is_paused", {}), 0.0);
    Service_StepHook();
    // The third step must add nothing: there is one line for the start and one for the end.
    EXPECT_EQ(console.Text(), "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

TEST_F(ServiceTest, RunnerSwitchesAndRestartFlag) {
    Runner_Process().firstRun = true;
    EXPECT_EQ(Real("qvg_player_restarted", {}), 0.0);
    Runner_Process().firstRun = false;
    EXPECT_EQ(Real("qvg_player_restarted", {}), 1.0);
    // The flag belongs to the process, not to the fixture, so it goes back to its first-run value.
    Runner_Process().firstRun = true;
    EXPECT_EQ(Real("application_surface_is_enabled", {}), 1.0);
    Call("application_surface_enable", {0.0});
    EXPECT_EQ(Real("application_surface_is_enabled", {}), 0.0);
    EXPECT_FALSE(g_drawPass.surfaceEnabled);
    // Only a switch made while enabled keeps the surface's size.
    Call("application_surface_enable", {1.0});
    // Of the two switches, the one to off happened while the surface was on and saved the size;
    // the one back to on did not. That makes one.
    EXPECT_EQ(g_drawPass.sizeSaves, 1);
    // Set to true first, so that the false seen below is the work of the call.
    Run_Game.applicationSurfaceDraw = true;
    Call("application_surface_draw_enable", {0.0});
    EXPECT_FALSE(Run_Game.applicationSurfaceDraw);
    Call("application_surface_draw_enable", {1.0});
    EXPECT_TRUE(Run_Game.applicationSurfaceDraw);
    host_.reports.clear();
    // After the event name the arguments are read in pairs. "k" and 1.0 are a good pair, but the
    // next one starts with the number 2.0 where a text belongs.
    Call("analytics_event_ext", {"name", "k", 1.0, 2.0, 3.0});
    EXPECT_EQ(host_.reports,
              std::vector<std::string>{"shown: malformed analytics parameter must be string, number pair"});
    host_.reports.clear();
    Call("analytics_event_ext", {"name", "k", 1.0, "j", 2.0});
    EXPECT_TRUE(host_.reports.empty());
}

// ---- Purchases ----

TEST_F(ServiceTest, PurchasesWithTheStoreOff) {
    // -2 is the status before any activation. It becomes 0 once iap_activate has run, and stays so
    // until the store's answer is pumped.
    EXPECT_EQ(Real("iap_status", {}), -2.0);
    int32_t list = DS_Lists.Add(new CDS_List());
    // A product is a map, and the list handed to iap_activate holds the index of that map as a
    // number.
    int32_t product = DS_Maps.Add(new CDS_Map());
    DS_Maps.Get(product)->AddNamedValue("id", 0.0, "coins");
    Value entry(static_cast<double>(product));
    DS_Lists.Get(list)->Add(&entry.v);
    Call("iap_activate", {static_cast<double>(list)});
    EXPECT_EQ(Real("iap_status", {}), 0.0);
    // With no store attached, activation still answers through the event queue: one event with
    // status -1, the same number iap_store_status then gives.
    Iap_PumpEvents();
    EXPECT_EQ(Real("iap_store_status", {}), -1.0);
    ASSERT_EQ(g_iapEvents.size(), 1u);
    EXPECT_EQ(g_iapEvents[0], (MapPairs{{"type", Number(0)}, {"status", Number(-1)}}));
    ConsoleCapture console;
    EXPECT_EQ(Real("iap_acquire", {"coins", "payload"}), 0.0);
    EXPECT_EQ(console.Text(), "BILLING: Request ignored; Store is not available\n");
    EXPECT_EQ(Real("iap_acquire", {"gems", ""}), -1.0);
    // Naming a declared product returns 0 and an unknown one -1, but giving the product by index
    // returns 1. The two requests for "coins" are ignored in the same way, as the console shows.
    EXPECT_EQ(Real("iap_acquire", {0.0, ""}), 1.0);
    EXPECT_EQ(console.Text(),
              "BILLING: Request ignored; Store is not available\n"
              "BILLING(R): Error, product gems does not exist\n"
              "BILLING: Request ignored; Store is not available\n");
    // The list and the map were made by this test, and the fixture does not clear the pools.
    DS_Lists.Destroy(list);
    DS_Maps.Destroy(product);
}

TEST_F(ServiceTest, DeprecatedPurchaseNamesEndTheGame) {
    for (const char* n :
         {"iap_event_queue", "iap_product_status", "iap_is_downloaded", "iap_product_files", "iap_files_purchased"}) {
        host_.reports.clear();
        // Some of these names are registered with one or two arguments. Calling them with none
        // shows that the deprecation error comes regardless of the count.
        Call(n, {});
        EXPECT_EQ(host_.reports, std::vector<std::string>{"shown: IAP routine has been deprecated (fatal)"}) << n;
    }
}

class PurchaseTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base has to run first, because it detaches any store; the other order would leave
        // the test without its fake.
        ServiceTest::SetUp();
        Iap_SetStore(&store_);
    }
    // Declares two products from a list of maps and makes the store available.
    void Activate() {
        int32_t list = DS_Lists.Add(new CDS_List());
        int32_t first = DS_Maps.Add(new CDS_Map());
        int32_t second = DS_Maps.Add(new CDS_Map());
        DS_Maps.Get(first)->AddNamedValue("id", 0.0, "coins");
        DS_Maps.Get(first)->AddNamedValue("price", 0.99, nullptr);
        DS_Maps.Get(first)->AddNamedValue("title", 0.0, "Coins");
        DS_Maps.Get(second)->AddNamedValue("id", 0.0, "gems");
        DS_Maps.Get(second)->AddNamedValue("price", 0.0, "1,99");
        DS_Maps.Get(second)->AddNamedValue("itemType", 0.0, "Consumable");
        // The -1 in the middle refers to no map. It must be skipped without taking a product
        // index, so "coins" is product 0 and "gems" product 1.
        for (int32_t m : {first, -1, second}) {
            Value v(static_cast<double>(m));
            DS_Lists.Get(list)->Add(&v.v);
        }
        Call("iap_activate", {static_cast<double>(list)});
        // The list and maps are destroyed before the store has answered, so the products must have
        // been copied during the call.
        DS_Lists.Destroy(list);
        DS_Maps.Destroy(first);
        DS_Maps.Destroy(second);
        // Posting only queues the event. The pump handles it and moves the status to 1, from where
        // requests go straight to the store.
        Iap_PostStoreEvent(0);
        Iap_PumpEvents();
    }
    FakeStore store_;
};

TEST_F(PurchaseTest, ProductsKeepTheirPricesAndTypes) {
    Activate();
    EXPECT_EQ(store_.requests, std::vector<std::string>{"activate"});
    EXPECT_EQ(Real("iap_status", {}), 1.0);
    std::string price;
    ASSERT_EQ(Iap_ProductCount(), 2);
    int32_t list = DS_Lists.Add(new CDS_List());
    Call("iap_enumerate_products", {static_cast<double>(list)});
    ASSERT_EQ(DS_Lists.Get(list)->Size(), 2);
    EXPECT_STREQ(DS_Lists.Get(list)->FindValue(0)->pRefString->m_pString, "coins");
    EXPECT_STREQ(DS_Lists.Get(list)->FindValue(1)->pRefString->m_pString, "gems");
    DS_Lists.Destroy(list);
    host_.reports.clear();
    // Index 999 names no list; this gives a script error, not an empty result.
    Call("iap_enumerate_products", {999.0});
    EXPECT_EQ(host_.reports, std::vector<std::string>{"Data structure with index does not exist."});

    int32_t map = DS_Maps.Add(new CDS_Map());
    // The numeric price 0.99 comes back as text, and "type" is absent since the declaration had
    // none. The product is not yet verified, so asking for its details also sends a query to the
    // store.
    EXPECT_EQ(Real("iap_product_details", {0.0, static_cast<double>(map)}), 1.0);
    EXPECT_EQ(
        Pairs(map),
        (MapPairs{{"id", Text("coins")}, {"title", Text("Coins")}, {"price", Text("0.99")}, {"verified", Number(0)}}));
    EXPECT_EQ(store_.requests.back(), "product coins");
    // The product-data answer verifies it.
    Iap_PostStoreJsonEvent(1, R"({"productId":"coins","title":"Gold","price":"1.49","TYPE":"inapp","description":5})");
    Iap_PumpEvents();
    EXPECT_EQ(g_iapEvents.back(), (MapPairs{{"type", Number(1)}, {"product", Text("coins")}, {"index", Number(0)}}));
    // The same map is used again, and "Coins" is gone from it: the map is emptied before it is
    // filled. The price "1,99" was given as text and is returned unchanged.
    EXPECT_EQ(Real("iap_product_details", {"gems", static_cast<double>(map)}), 1.0);
    EXPECT_EQ(
        Pairs(map),
        (MapPairs{
            {"id", Text("gems")}, {"price", Text("1,99")}, {"type", Text("Consumable")}, {"verified", Number(0)}}));
    EXPECT_EQ(Real("iap_product_details", {"coins", static_cast<double>(map)}), 1.0);
    EXPECT_EQ(Pairs(map), (MapPairs{{"id", Text("coins")},
                                    {"title", Text("Gold")},
                                    {"price", Text("1.49")},
                                    {"type", Text("inapp")},
                                    {"verified", Number(1)}}));
    EXPECT_EQ(Real("iap_product_details", {"nothing", static_cast<double>(map)}), 0.0);
    // With two products the valid indices are 0 and 1, so 2 is treated like an unknown name.
    EXPECT_EQ(Real("iap_product_details", {2.0, static_cast<double>(map)}), 0.0);
    DS_Maps.Destroy(map);
}

TEST_F(PurchaseTest, RequestsWaitWhileTheStoreIsBusy) {
    Activate();
    ConsoleCapture console;
    EXPECT_EQ(Real("iap_acquire", {"coins", "p1"}), 0.0);
    EXPECT_EQ(store_.requests.back(), "purchase coins p1 0");
    // A running purchase holds the store in status 2, so the next two requests are put in a queue
    // rather than sent or refused.
    EXPECT_EQ(Real("iap_status", {}), 2.0);
    Call("iap_consume", {"gems"});
    Call("iap_restore_all", {});
    EXPECT_EQ(Iap_DeferredCount(), 2);
    int32_t map = DS_Maps.Add(new CDS_Map());
    // The purchase has an entry as soon as it is requested. Until the answer comes, its texts are
    // empty and its status is -2.
    EXPECT_EQ(Real("iap_purchase_details", {0.0, static_cast<double>(map)}), 1.0);
    EXPECT_EQ(Pairs(map), (MapPairs{{"product", Text("coins")},
                                    {"order", Text("")},
                                    {"receipt", Text("")},
                                    {"payload", Text("")},
                                    {"token", Text("")},
                                    {"status", Number(-2)},
                                    {"time", Number(0)},
                                    {"response", Number(0)}}));
    // The purchase answer: one deferred request runs per return to 1.
    Iap_PostStoreJsonEvent(2, R"({"productId":"coins","orderId":"o-1","purchaseState":0,"purchaseTime":12.7,)"
                              R"("purchaseToken":"tk","response":0,"purchaseIndex":0})");
    Iap_PumpEvents();
    EXPECT_EQ(g_iapEvents.back(), (MapPairs{{"type", Number(2)}, {"index", Number(0)}, {"response", Number(0)}}));
    EXPECT_EQ(store_.requests.back(), "consume gems");
    // The answer brought the status back to 1, which sent the consume request; that made the store
    // busy again, so the restore request stays queued.
    EXPECT_EQ(Iap_DeferredCount(), 1);
    EXPECT_EQ(Real("iap_is_purchased", {"coins"}), 1.0);
    // A purchase can be looked up by its order id as well as by its index.
    EXPECT_EQ(Real("iap_purchase_details", {"o-1", static_cast<double>(map)}), 1.0);
    // The fraction of the store's time, 12.7, is cut off and not rounded.
    EXPECT_EQ(Pairs(map)["time"], Number(12));
    EXPECT_EQ(Pairs(map)["token"], Text("tk"));
    // The consumption answer invalidates the purchases of that product and token.
    Iap_PostStoreJsonEvent(3, R"({"productId":"coins","token":"tk","consumed":"TRUE"})");
    Iap_PumpEvents();
    EXPECT_EQ(g_iapEvents.back(), (MapPairs{{"type", Number(3)}, {"product", Text("coins")}, {"consumed", Number(1)}}));
    EXPECT_EQ(store_.requests.back(), "restore");
    EXPECT_EQ(Real("iap_status", {}), 3.0);
    EXPECT_EQ(Real("iap_is_purchased", {"coins"}), 0.0);
    // The entry is invalidated in place: asking for index 0 now returns 0.
    EXPECT_EQ(Real("iap_purchase_details", {0.0, static_cast<double>(map)}), 0.0);
    EXPECT_EQ(console.Text(),
              "BILLING: Request deferred, store isn't available right now\n"
              "BILLING: Request deferred, store isn't available right now\n"
              "BILLING: Executing deferred request=2\n"
              "BILLING(R): Product coins has been consumed\n"
              "BILLING(R): Invalidating purchase 0\n"
              "BILLING: Executing deferred request=4\n");
    // An invalidated slot is taken by the next purchase.
    Iap_PostStoreJsonEvent(4, nullptr);
    Iap_PumpEvents();
    EXPECT_EQ(Real("iap_acquire", {"gems", ""}), 0.0);
    DS_Maps.Destroy(map);
}

TEST_F(PurchaseTest, ActivationFromJsonTextAndEventsPostedFromAnotherThread) {
    // Here the products come as JSON text, keyed by name. "c" holds a number instead of an object
    // and is passed over, which leaves two products, and the keys "a" and "b" supply their ids.
    Call("iap_activate", {R"({"a":{"price":2,"type":"sub"},"b":{"title":"B"},"c":5})"});
    ASSERT_EQ(Iap_ProductCount(), 2);
    // The decoded map's keys come in its own order.
    std::string id;
    ASSERT_TRUE(Iap_ProductField(0, "id", &id));
    // The order of the two products is not fixed, so the index of "a" is looked up and the other
    // one is 1 - a.
    const int32_t a = id == "a" ? 0 : 1;
    std::string text;
    ASSERT_TRUE(Iap_ProductField(a, "id", &text));
    EXPECT_EQ(text, "a");
    ASSERT_TRUE(Iap_ProductField(a, "price", &text));
    // A numeric price is written with two decimals, so 2 becomes "2.00".
    EXPECT_EQ(text, "2.00");
    ASSERT_TRUE(Iap_ProductField(a, "type", &text));
    EXPECT_EQ(text, "sub");
    ASSERT_TRUE(Iap_ProductField(1 - a, "title", &text));
    EXPECT_EQ(text, "B");
    // A field that was never declared is answered with false.
    EXPECT_FALSE(Iap_ProductField(1 - a, "price", &text));
    ConsoleCapture console;
    // The first activation has not been answered yet, so the second one is queued like any other
    // request.
    Call("iap_activate", {"{}"});
    EXPECT_EQ(console.Text(), "BILLING: Request deferred, store isn't available right now\n");
    std::thread poster([] { Iap_PostStoreEvent(0); });
    // Joining first guarantees that the event is in the queue when this thread pumps; without it
    // the test would depend on timing.
    poster.join();
    Iap_PumpEvents();
    EXPECT_EQ(g_iapEvents.back(), (MapPairs{{"type", Number(0)}, {"status", Number(0)}}));
    // The deferred activation ran on the return to 1, and finds the store loading again.
    EXPECT_EQ(Real("iap_status", {}), 0.0);
}

TEST_F(ServiceTest, InstallConnectsTheRunnerHooks) {
    RunnerStartupHooks savedStartup = Runner_StartupHooks();
    FrameHooks savedFrame = Run_Hooks();
    // The async hooks can be read here only by replacing them, since Async_SetHooks returns the
    // previous set. Empty hooks go in to fetch the old ones, which are put back on the next line.
    AsyncHooks savedAsync = Async_SetHooks(AsyncHooks());
    Async_SetHooks(savedAsync);
    Service_Install();
    EXPECT_EQ(Runner_StartupHooks().registerService, &Service_RegisterFunctions);
    EXPECT_EQ(Runner_StartupHooks().writeAchievementCache, &Service_ExitHook);
    EXPECT_EQ(Run_Hooks().serviceTick, &Service_StepHook);
    EXPECT_EQ(Run_Hooks().windowDeactivated, &Service_RegisterPauseEvent);
    // One call does two jobs: it restores the saved hooks and returns those that Service_Install
    // had put in place.
    AsyncHooks installed = Async_SetHooks(savedAsync);
    EXPECT_EQ(installed.deliverPurchases, &Iap_PumpEvents);
    // The per-device mouse of the input state, and platform failures as game errors.
    IO_FrameState.deviceMouseX[3] = 42;
    EXPECT_EQ(Real("device_mouse_x", {3.0}), 42.0);
    EXPECT_EQ(Real("device_mouse_x", {12.0}), 0.0);
    host_.reports.clear();
    EXPECT_EQ(Real("url_open", {"ftp://example.com"}), 1.0);
    EXPECT_EQ(host_.reports, std::vector<std::string>{"Could not launch openUrl"});
    // Service_Install changed hooks for the whole process that TearDown does not touch, so they
    // are undone here one by one.
    Runner_SetStartupHooks(savedStartup);
    Run_SetHooks(savedFrame);
    Platform_SetMouseSource(PlatformMouseSource());
    IO_SetVirtualButtonHooks(VirtualButtonHooks());
}

}  // namespace
