// Functions of a real shared library (tests/extlib, built as a loadable
// module) defined and called through the external_* builtins, and exports
// only a replaced loader can offer.
#include <filesystem>
#include <map>
#include <thread>

#include "builtins/external.h"
#include "builtins/function_ds.h"
#include "builtins_test_util.h"
#include "data/ds/ds_pool.h"
#include "platform/library/library_loader.h"

namespace {

using btest::Value;
namespace fs = std::filesystem;

// Drives the external_* builtins against a test library copied into a fresh game folder, from
// definition through calls to freeing. SetUp installs hooks and a counting loader whose lambdas
// reach the test's state through static accessors, so a test changes the game folder, turns calls
// off or reads the load counts through those same accessors. A test defines an export to get an
// id, calls through that id, and checks the result together with the reports the host collected.
// TearDown puts back the loader and hooks, then frees definitions and maps before deleting the
// folder.
struct Posted {
    int32_t map;
    int32_t event;
};

class ExternalTest : public btest::BuiltinsTest {
protected:
    void SetUp() override {
        // Hands over the registration function ahead of the base SetUp, whereas the ds_* builtins
        // are registered by a direct call after it. TearDown clears it again before the base
        // TearDown.
        Misc_SetExternalRegistration(External_RegisterFunctions);
        BuiltinsTest::SetUp();
        DS_RegisterFunctions();
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/external_game_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gameFolder() = pattern;
        fs::copy_file(RUNNER_EXT_TEST_LIB, gameFolder() + "/ext_test.so");
        // The accessors below hold function-local statics that outlive a single test, so whatever
        // the previous test left in them has to be reset here.
        posted().clear();
        callsOff() = false;
        opens() = 0;
        closes() = 0;
        ExternalHooks hooks;
        hooks.gameDirectory = [] { return gameFolder().c_str(); };
        hooks.savePrefix = [] { return savePrefix().c_str(); };
        hooks.tempFolder = [] { return "/tmp/external_run_temp/"; };
        hooks.postEvent = [](int32_t map, int32_t event) { posted().push_back({map, event}); };
        hooks.callsOff = [] { return callsOff(); };
        // Keeps the hooks that were in force before the test. TearDown hands them back, so a later
        // test does not run with hooks that point at this fixture's state.
        previous_ = External_SetHooks(hooks);
        // Counts the real loader's opens.
        static const LibraryLoader counting = {
            [](const char* path, std::string* error) {
                ++opens();
                return Library_SystemLoader()->open(path, error);
            },
            [](void* handle, const char* name) { return Library_SystemLoader()->symbol(handle, name); },
            [](void* handle) {
                ++closes();
                Library_SystemLoader()->close(handle);
            }};
        // The loader is passed by address, which is why the table is static: it must outlive SetUp
        // and serve the whole test body.
        Library_SetLoader(&counting);
    }
    void TearDown() override {
        Library_SetLoader(nullptr);
        External_SetHooks(previous_);
        External_FreeAll();
        DS_FreeAll();
        Misc_SetExternalRegistration(nullptr);
        BuiltinsTest::TearDown();
        // Deletes whatever gameFolder() names at this moment, so a test that points it elsewhere
        // must restore it first. It runs after External_FreeAll, once the definitions made from
        // this folder are gone.
        fs::remove_all(gameFolder());
    }

    // Returned by reference so that SetUp and the tests can assign to it. The hook returns c_str()
    // of this same string, and that pointer goes stale as soon as the string is changed.
    static std::string& gameFolder() {
        static std::string folder;
        return folder;
    }
    static std::string& savePrefix() {
        static std::string folder = "/tmp/external_save_area/";
        return folder;
    }
    static std::vector<Posted>& posted() {
        static std::vector<Posted> list;
        return list;
    }
    static bool& callsOff() {
        static bool off = false;
        return off;
    }
    static int& opens() {
        static int count = 0;
        return count;
    }
    static int& closes() {
        static int count = 0;
        return count;
    }

    // Builds the argument list of the general form: library, name, 0, result kind, argument count,
    // then one kind for each argument. Kind 0 is a real and 1 a text. The count is taken from the
    // vector, so a mismatch has to be written out by hand, as DefinitionReports does.
    double Define(const char* name, std::vector<Value> kinds, int resultKind, const char* dll = "ext_test.so") {
        std::vector<Value> args = {dll, name, 0, resultKind, static_cast<int>(kinds.size())};
        for (Value& kind : kinds)
            args.push_back(kind);
        return Real("external_define", std::move(args));
    }

private:
    ExternalHooks previous_;
};

// The checksum the library's sig_* functions answer.
double Sum(const std::vector<double>& values) {
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i)
        sum += static_cast<double>(i + 1) * values[i];
    return sum;
}

// Calls one export for each signature. Up to four arguments every mix of reals and texts is tried,
// and above that only reals. That makes 1+2+4+8+16 = 31 mixes plus 12 longer forms, 43 in all,
// each with a real and a text result: 86.
TEST_F(ExternalTest, EveryCallFormPassesItsArgumentsAndResult) {
    int checked = 0;
    for (int count = 0; count <= 16; ++count) {
        unsigned masks = count <= 4 ? 1u << count : 1u;
        for (unsigned mask = 0; mask < masks; ++mask) {
            for (int textResult = 0; textResult <= 1; ++textResult) {
                std::string name =
                    "sig_" + std::to_string(count) + "_" + std::to_string(mask) + (textResult != 0 ? "_s" : "_r");
                std::vector<Value> kinds;
                std::vector<Value> args;
                std::vector<double> values;
                for (int i = 0; i < count; ++i) {
                    // Bit i of the mask makes argument i a text. For sig_2_1_r the arguments are
                    // "3" and 1.75, so the sum is 3 + 3.5 = 6.5 and the real result 1000 + 200 +
                    // 6.5 = 1206.5.
                    bool text = ((mask >> i) & 1u) != 0;
                    kinds.emplace_back(text ? 1 : 0);
                    // Steps of a quarter are exact in binary, so the sums carry no rounding error
                    // and can be compared with EXPECT_EQ.
                    double value = text ? 3 + i : 1.5 + 0.25 * i;
                    values.push_back(value);
                    args.push_back(text ? Value(std::to_string(3 + i).c_str()) : Value(value));
                }
                double id = Define(name.c_str(), kinds, textResult);
                ASSERT_GE(id, 0) << name;
                args.insert(args.begin(), Value(id));
                Value result = Call("external_call", args);
                if (textResult != 0) {
                    char expected[128];
                    snprintf(expected, sizeof expected, "%d/%u/%.17g", count, mask, Sum(values));
                    EXPECT_EQ(result.Text(), expected) << name;
                } else {
                    EXPECT_EQ(result.Real(), mask * 1000.0 + count * 100.0 + Sum(values)) << name;
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 86);
    EXPECT_EQ(opens(), 1) << "one library, loaded once";
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(ExternalTest, FixedFormsDefineAndCall) {
    double add = Real("external_define2", {"ext_test.so", "add2", 0, 0, 0});
    ASSERT_GE(add, 0);
    EXPECT_EQ(Real("external_call2", {add, 2.5, 4}), 6.5);
    double greet = Real("external_define1", {"ext_test.so", "greet", 1, 1});
    ASSERT_GE(greet, 0);
    EXPECT_EQ(Text("external_call1", {greet, "bob"}), "hello bob");
    // Kinds need not be whole numbers: 0.6, 0.2 and 1.4 must count as 1, 0 and 1. Cutting off the
    // fraction would turn the first into a real, which no longer fits mask 5, where arguments 0
    // and 2 are texts.
    double four = Real("external_define4", {"ext_test.so", "sig_4_5_r", 0.6, 0.2, 1.4, 0, 0});
    ASSERT_GE(four, 0);
    EXPECT_EQ(Real("external_call4", {four, "1", 2, "3", 4}), 5 * 1000 + 400 + 1 + 4 + 9 + 16);
    // No kinds are given here, just the result kind: the eight arguments are all reals. With ones
    // the weighted sum is 1+2+...+8 = 36.
    double eight = Real("external_define8", {"ext_test.so", "sig_8_0_r", 0});
    ASSERT_GE(eight, 0);
    EXPECT_EQ(Real("external_call8", {eight, 1, 1, 1, 1, 1, 1, 1, 1}), 800 + 36);
    // A null text result reads as the empty text.
    double none = Real("external_define0", {"ext_test.so", "null_text", 1});
    ASSERT_GE(none, 0);
    Value empty = Call("external_call0", {none});
    EXPECT_EQ(empty.Kind(), VALUE_STRING);
    EXPECT_EQ(empty.Text(), "");
}

TEST_F(ExternalTest, DefinitionReports) {
    struct Case {
        std::vector<Value> args;
        const char* report;
    };
    std::vector<Case> cases;
    cases.push_back({{"ext_test.so", "sig_5_0_r", 0, 0, 5, 0, 1, 0, 0, 0},
                     "DLL functions with more than 4 arguments cannot have string arguments"});
    // Exactly 17 kinds follow the count of 17, so the argument count itself is right and the limit
    // of 16 is what gets reported.
    std::vector<Value> seventeen = {"ext_test.so", "sig_16_0_r", 0, 0, 17};
    for (int i = 0; i < 17; ++i)
        seventeen.emplace_back(0);
    cases.push_back({seventeen, "DLL functions can have at most 16 arguments"});
    cases.push_back({{"ext_test.so", "add2", 0, 0, 2, 0}, "Wrong number of arguments to external_define()"});
    cases.push_back({{"ext_test.so", "add2", 0, 0}, "Wrong number of arguments to external_define()"});
    // Adding the five leading arguments to this count would overflow a 32-bit int. The mismatch
    // must still be noticed, and it is reported ahead of the limit of 16.
    cases.push_back({{"ext_test.so", "add2", 0, 0, 2147483647.0}, "Wrong number of arguments to external_define()"});
    cases.push_back({{"ext_test.so", "no_such_function", 0, 0, 0}, "Error defining an external function."});
    cases.push_back({{"missing.so", "add2", 0, 0, 2, 0, 0}, "Error defining an external function."});
    for (Case& c : cases) {
        host.reports.clear();
        Value result = Call("external_define", c.args);
        ASSERT_EQ(ReportTexts(), std::vector<std::string>{c.report});
        // Two failure styles: a call with unacceptable arguments leaves the result undefined,
        // while a library or function that can't be found answers -1.
        if (std::string(c.report) == "Error defining an external function.") {
            EXPECT_EQ(result.Real(), -1);
        } else {
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.report << ": no result is set";
        }
    }
    EXPECT_EQ(External_Count(), 0) << "nothing was defined";
}

TEST_F(ExternalTest, TwoDefinitionsShareOneLoadUntilFreed) {
    double add = Define("add2", {0, 0}, 0);
    double one = Define("one_arg", {0}, 0);
    ASSERT_GE(add, 0);
    ASSERT_GE(one, 0);
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(Real("external_call", {add, 1, 2}), 3);
    // The record keeps the full path although the definition gave a bare name, which lets either
    // spelling in the loop below find the library.
    EXPECT_EQ(External_Get(static_cast<int32_t>(add))->m_path, gameFolder() + "/ext_test.so");

    // The plain name and the resolved path both name the library.
    for (std::string name : {std::string("ext_test.so"), gameFolder() + "/./ext_test.so"}) {
        // Baselines for this round, since both counters keep growing over the loop and just the
        // differences matter.
        int opened = opens();
        int closed = closes();
        Call("external_free", {name.c_str()});
        EXPECT_EQ(closes(), closed + 1) << name << ": freed once for both functions";
        EXPECT_EQ(Real("external_call", {add, 1, 2}), 0) << name;
        EXPECT_EQ(Real("external_call1", {one, 4}), 0) << name;
        // A new definition loads the library again; the freed records stay freed.
        add = Define("add2", {0, 0}, 0);
        one = Define("one_arg", {0}, 0);
        EXPECT_EQ(opens(), opened + 1) << name;
        EXPECT_EQ(Real("external_call", {add, 1, 2}), 3) << name;
        EXPECT_EQ(Real("external_call1", {one, 4}), 8) << name;
    }
    EXPECT_EQ(Real("external_call", {0, 1, 2}), 0) << "the first record stays freed";
}

TEST_F(ExternalTest, CallWithTheWrongCountCallsNothing) {
    double one = Define("one_arg", {0}, 0);
    // The library's own call counter, read through external_call. It tells a call that was refused
    // from one that ran and happened to return 0.
    double made = Define("one_arg_calls_made", {}, 0);
    EXPECT_EQ(Real("external_call0", {one}), 0);
    EXPECT_EQ(Real("external_call2", {one, 1, 2}), 0);
    EXPECT_EQ(Real("external_call", {made}), 0) << "one_arg was never called";
    EXPECT_EQ(Real("external_call1", {one, 4}), 8);
    EXPECT_EQ(Real("external_call", {made}), 1);
    EXPECT_EQ(Real("external_call", {99, 1}), 0) << "an id nothing has";
    // The hook reads this flag when asked, so switching it affects functions that are already
    // defined. The counter below stays at 1, which shows that one_arg did not run.
    callsOff() = true;
    EXPECT_EQ(Real("external_call1", {one, 4}), 0) << "-ext turns calls off";
    callsOff() = false;
    EXPECT_EQ(Real("external_call", {made}), 1);
}

TEST_F(ExternalTest, RegisterCallbacksExportsGetTheFourRoutines) {
    double registrations = Define("registrations_made", {}, 0);
    EXPECT_EQ(Real("external_call", {registrations}), 0);
    // Defining the export is enough to have it run: the counter moves to 1 without an
    // external_call on it. The name with extra text on both sides is recognised too, and takes the
    // counter to 102.
    EXPECT_GE(Define("RegisterCallbacks", {}, 0), 0);
    EXPECT_EQ(Real("external_call", {registrations}), 1);
    EXPECT_GE(Define("MyRegisterCallbacksEx", {}, 0), 0);
    EXPECT_EQ(Real("external_call", {registrations}), 102);

    double post = Define("post_map", {0}, 0);
    // The library builds a map through the routines it was handed, posts it with event 70 and
    // returns the map's id. The map is then read back with the ordinary ds_map_* builtins, which
    // shows that it lives in the same pool.
    double map = Real("external_call", {post, 70});
    ASSERT_GE(map, 0);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].map, map);
    EXPECT_EQ(posted()[0].event, 70);
    // The first of two pairs with one key wins; a null text stores the number.
    EXPECT_EQ(Text("ds_map_find_value", {map, "name"}), "pairs");
    EXPECT_EQ(Real("ds_map_find_value", {map, "count"}), 42);
    EXPECT_EQ(Real("ds_map_find_value", {map, "added"}), 7.5);
    EXPECT_EQ(Text("ds_map_find_value", {map, "text"}), "more");
    EXPECT_EQ(Real("ds_map_find_value", {map, "checks"}), 1) << "the add routines' answers";
    EXPECT_EQ(Real("ds_map_size", {map}), 5);
}

TEST_F(ExternalTest, RoutinesRefuseOtherThreads) {
    EXPECT_GE(Define("RegisterCallbacks", {}, 0), 0);
    double post = Define("post_map", {0}, 0);
    const CExternalFunction* f = External_Get(static_cast<int32_t>(post));
    ASSERT_NE(f, nullptr);
    // Calls the raw entry point instead of external_call, so the worker thread runs just the
    // library's code and the routines it calls back. The cast must match post_map's signature of
    // one real in and one real out.
    auto entry = reinterpret_cast<double (*)(double)>(f->m_entry);
    double answer = 0;
    std::thread worker([&] { answer = entry(70); });
    // Joining before answer is read makes the worker's write visible here and keeps the captured
    // reference valid.
    worker.join();
    EXPECT_EQ(answer, -1) << "no map is made off the main thread";
    EXPECT_TRUE(posted().empty());
}

TEST_F(ExternalTest, LibrariesLoadOnlyFromTheGameFolder) {
    btest::OutputCapture output;
    fs::create_directories(gameFolder() + "/sub");
    fs::copy_file(RUNNER_EXT_TEST_LIB, gameFolder() + "/sub/ext_test.so");
    struct Case {
        std::string dll;
        bool loads;
    };
    // The game folder has no trailing slash, so its parent is the folder that holds it, and this
    // path names a file beside the game folder.
    std::string outside = fs::path(gameFolder()).parent_path().string() + "/ext_test.so";
    const Case cases[] = {
        {"ext_test.so", true},
        {"sub/ext_test.so", true},
        {"sub\\..\\ext_test.so", true},
        {gameFolder() + "/ext_test.so", true},
        // A .dll name falls back to .so.
        {"ext_test.dll", true},
        {"../ext_test.so", false},
        {"sub/../../ext_test.so", false},
        {outside, false},
        {"/usr/lib/x86_64-linux-gnu/libm.so.6", false},
        {"C:\\ext_test.dll", false},
        {"", false},
    };
    for (const Case& c : cases) {
        double id = Define("add2", {0, 0}, 0, c.dll.c_str());
        // The rule applies to the resolved path, not its spelling: "sub\..\ext_test.so" ends
        // inside the folder and loads, while "sub/../../ext_test.so" climbs one level too far.
        // Backslashes count as separators.
        EXPECT_EQ(id >= 0, c.loads) << c.dll;
        if (id >= 0) {
            EXPECT_EQ(Real("external_call", {id, 2, 3}), 5) << c.dll;
        }
    }
    EXPECT_NE(
        output.Text().find("LoadLibraryA failed with error code 126\n../ext_test.so: not inside the game's folder\n"),
        std::string::npos)
        << output.Text();

    // A game started from the save area or the temporary folder loads nothing.
    for (const char* folder : {"/tmp/external_save_area/game/", "/tmp/external_run_temp/"}) {
        // Only the hook's answer changes; the real folder stays on disk. It is put back at the end
        // of each round, so that TearDown deletes the right one.
        std::string saved = gameFolder();
        gameFolder() = folder;
        EXPECT_EQ(Define("add2", {0, 0}, 0), -1) << folder;
        gameFolder() = saved;
    }
}

// Exports that only a replaced loader can offer: ELF names cannot carry the
// stdcall decoration.
const char* Decorated(const char* text, double number) {
    static char out[64];
    snprintf(out, sizeof out, "%s:%g", text, number);
    return out;
}

// On 32-bit stdcall the decorated name ends in the argument size: 4 bytes for a text pointer and 8
// for a double make "_stdfn@12". The fake loader offers just that name, so the definition succeeds
// only if the size is worked out from the kinds.
TEST_F(ExternalTest, DecoratedNameFoundThroughTheLoader) {
    static int library = 0;
    static const LibraryLoader fake = {[](const char* path, std::string* error) -> void* {
                                           // The game asked for fake.dll, so this match also
                                           // depends on the fall-back to .so. The address of a
                                           // static int serves as a handle that is not null.
                                           if (std::string(path).ends_with("/fake.so")) return &library;
                                           *error = "no such fake";
                                           return nullptr;
                                       },
                                       [](void*, const char* name) -> void* {
                                           return std::string(name) == "_stdfn@12" ? reinterpret_cast<void*>(&Decorated)
                                                                                   : nullptr;
                                       },
                                       [](void*) {}};
    Library_SetLoader(&fake);
    double id = Real("external_define2", {"fake.dll", "stdfn", 1, 0, 1});
    ASSERT_GE(id, 0);
    EXPECT_EQ(External_Get(static_cast<int32_t>(id))->m_stdcall, 1);
    EXPECT_EQ(Text("external_call2", {id, "ab", 2.5}), "ab:2.5");
    // Two texts make 8 bytes of arguments: no such export.
    EXPECT_EQ(Real("external_define2", {"fake.dll", "stdfn", 1, 1, 1}), -1);
}

}  // namespace
