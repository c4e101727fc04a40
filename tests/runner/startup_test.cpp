/*
 * Checks a game runner's start and shutdown: builtin registration, game preparation, graphics
 * set-up, the folders a game uses, the collector's gate and the splash picture's placement. Tests
 * plug small hooks into the runner, call one entry point, then compare the debug log, the builtin
 * table or a list of recorded calls. Hooks, options, process flags and the builtin table are
 * process-wide, so the fixture clears or saves them before a case and resets them afterwards.
 * Reading the log also empties it, which makes the order of log checks within a case matter.
 */
#include "runner/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "image_builder.h"
#include "platform/posix/files.h"
#include "runner/entry.h"
#include "runner/event.h"
#include "runner/function_variable.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/options.h"
#include "runner_load.h"
#include "script/builtin_registry.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/variable.h"

namespace {

// Shared body for the markers. The tests look only at a marker's name and position in the table
// and never call it.
void Noop(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Each marker hook registers one builtin named after its label.
#define MARKER(name) [] { Builtin_Register(name, Noop, 0); }

// Linear scan that returns the first match, or -1 when the name is not registered. The order test
// relies on -1 being lower than any real index, so a missing name fails there as well.
int IndexOf(const char* name) {
    for (int i = 0; i < Builtin_Count(); ++i) {
        if (std::string(Builtin_Entry(i)->name) == name) return i;
    }
    return -1;
}

// Copies the names into strings of its own, so the list can still be compared after
// Builtin_FreeAll has emptied the table.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Builtin_Count(); ++i)
        names.emplace_back(Builtin_Entry(i)->name);
    return names;
}

// Collects the runner's message boxes in the order they were shown. It is installed by address and
// lives in the test body, so TearDown installs null to drop that address.
class RecordingHost : public IScriptHost {
public:
    void Dialog_ShowMessage(const char* text) override { messages.emplace_back(text); }
    std::vector<std::string> messages;
};

// Debug-console lines go to a file of the test's own.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique suffix over the X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/runner_startup_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Copied before the first change below; TearDown assigns the whole struct back, so a
        // console option changed by a case does not reach the next test.
        saved_ = Console_Options();
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = dir_ + "/log.txt";
        hooks_ = Runner_StartupHooks();
        // Every case starts from a runner with no upper subsystems, whatever
        // an earlier test in this process installed.
        Runner_SetStartupHooks(RunnerStartupHooks{});
        Builtin_FreeAll();
    }
    // The saved hooks and console options go back first and the folder is removed last, so the
    // console is no longer pointed at a log inside the folder when it disappears.
    void TearDown() override {
        Builtin_FreeAll();
        Runner_SetStartupHooks(hooks_);
        Console_Options() = saved_;
        ScriptHost_Install(nullptr);
        Runner_ResetProcess();
        Runner_ResetOptions();
        Platform_RemoveTree(dir_.c_str());
    }
    // Returns what was logged since the previous call, because the file is emptied after reading.
    // If nothing has created the file yet the result is an empty string, so comparing with "" is a
    // valid way to check that nothing was logged.
    std::string Log() {
        std::ifstream in(dir_ + "/log.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::ofstream(dir_ + "/log.txt", std::ios::trunc).close();
        return text.str();
    }

    std::string dir_;

private:
    ConsoleOptions saved_;
    RunnerStartupHooks hooks_;
};

// Fills the family hooks with markers, so a family's place in the table can be read off without
// the real subsystem behind it. Real builtins such as json_encode stand between the markers and
// pin down the families the runner registers itself.
TEST_F(StartupTest, BuiltinFamiliesRegisterAtTheirLabelsInTheirOrder) {
    RunnerStartupHooks hooks;
    hooks.loadHighscores = MARKER("m_highscore");
    hooks.registerGraphics = MARKER("m_graphics");
    hooks.registerAction = MARKER("m_action");
    hooks.registerFileFirst = MARKER("m_file_first");
    hooks.registerFileLast = MARKER("m_file_last");
    hooks.registerResource = MARKER("m_resource");
    hooks.registerInteraction = MARKER("m_interaction");
    hooks.registerD3D = MARKER("m_d3d");
    hooks.registerParticle = MARKER("m_particle");
    hooks.registerSound = MARKER("m_sound");
    hooks.registerPhysics = MARKER("m_physics");
    hooks.registerGamepad = MARKER("m_gamepad");
    hooks.registerVertexBuffers = MARKER("m_vertex_buffers");
    hooks.registerNetworking = MARKER("m_networking");
    hooks.registerShaders = MARKER("m_shaders");
    hooks.registerVertexFormats = MARKER("m_vertex_formats");
    hooks.registerSteam = MARKER("m_steam");
    hooks.registerPushNotifications = MARKER("m_push");
    hooks.registerService = MARKER("m_service");
    hooks.registerWin8 = MARKER("m_win8");
    Runner_SetStartupHooks(hooks);

    InitTSLFunctions();
    // The labels form a single line, closed by Fini. Some hooks, vertex buffers for one, have no
    // label of that name here, so their place is proved only by the index check below.
    EXPECT_EQ(Log(),
              "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
              "Physics..Gamepad..Buffers..Networking..Shaders..Ulvo..Fini\n");

    // Markers and the families that exist, each after the one before it.
    const char* const order[] = {
        "m_highscore",  "move_random",   "rectangle_in_circle", "is_bool",          "m_graphics", "m_action",
        "m_file_first", "json_encode",   "json_decode",         "m_file_last",      "m_resource", "m_interaction",
        "m_d3d",        "m_particle",    "event_inherited",     "ds_set_precision", "m_sound",    "m_physics",
        "m_gamepad",    "buffer_create", "m_vertex_buffers",    "m_networking",     "m_shaders",  "m_vertex_formats",
        "m_steam",      "m_push",        "m_service",           "m_win8",
    };
    // Starting at -1 makes index 0 acceptable for the first name, while a name that was not found
    // also gives -1 and fails the strict comparison.
    int previous = -1;
    for (const char* name : order) {
        int index = IndexOf(name);
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    // Nothing may register after this marker; a family added behind it would move the end of the
    // table and fail here.
    EXPECT_EQ(IndexOf("m_win8"), Builtin_Count() - 1);
    // With a resource family installed, the runner's own resource builtins
    // are its to register.
    EXPECT_EQ(IndexOf("path_exists"), -1);
}

// Registers twice with the table freed in between and compares the full name lists, so an added,
// missing or swapped entry shows up. The fixture has cleared the hooks, which is why the runner's
// own resource builtins appear in this case and not in the previous one.
TEST_F(StartupTest, EveryRegistrationGivesTheSameIndices) {
    InitTSLFunctions();
    std::vector<std::string> first = Names();
    Builtin_FreeAll();
    InitTSLFunctions();
    EXPECT_EQ(Names(), first);

    // Without a resource family, the runner's resource tables register theirs
    // at its label, between the file and the misc families.
    EXPECT_GT(IndexOf("path_exists"), IndexOf("json_decode"));
    // json_decode belongs to the file family and event_inherited to the misc family, so lying
    // between the two places the resource tables at their label.
    EXPECT_LT(IndexOf("path_exists"), IndexOf("event_inherited"));
    EXPECT_GT(IndexOf("room_exists"), IndexOf("path_exists"));

    EXPECT_GT(IndexOf("script_exists"), IndexOf("json_decode"));
    EXPECT_LT(IndexOf("script_exists"), IndexOf("event_inherited"));

    // The misc family's variable builtins run the variable layer's routines.
    ASSERT_GE(IndexOf("variable_global_get"), 0);
    // Compares routine pointers, not just names: a builtin registered under the right name but
    // bound to another routine would pass the index checks above and fail here.
    EXPECT_EQ(Builtin_Entry(IndexOf("variable_global_get"))->routine, F_VariableGlobalGet);
    EXPECT_EQ(Builtin_Entry(IndexOf("variable_local_set"))->routine, F_VariableLocalSet);

    // The misc family's event builtins run delivery's routines.
    for (int i = 0; i < Event_BuiltinCount; ++i) {
        int index = IndexOf(Event_Builtins[i].name);
        // Asserted because the next line uses the index to fetch an entry, and -1 is not a
        // position in the table.
        ASSERT_GE(index, 0) << Event_Builtins[i].name;
        EXPECT_EQ(Builtin_Entry(index)->routine, Event_Builtins[i].routine) << Event_Builtins[i].name;
    }
}

// Turning error checking off and on must replace the routine inside the existing entry. An index
// taken before the switch therefore still names the same builtin afterwards.
TEST_F(StartupTest, ErrorCheckingSwitchesGridAccessorsInPlace) {
    InitTSLFunctions();
    int get = IndexOf("ds_grid_get");
    int set = IndexOf("ds_grid_set");
    ASSERT_GE(get, 0);
    ASSERT_GE(set, 0);
    // Taken right after registration, these are the routines in force with checking on. Switching
    // off has to give different pointers, and switching back on has to give exactly these again.
    TRoutine checkedGet = Builtin_Entry(get)->routine;
    TRoutine checkedSet = Builtin_Entry(set)->routine;
    int count = Builtin_Count();

    Runner_SetErrorChecking(false);
    EXPECT_FALSE(Runner_GetErrorChecking());
    EXPECT_NE(Builtin_Entry(get)->routine, checkedGet);
    EXPECT_NE(Builtin_Entry(set)->routine, checkedSet);
    Runner_SetErrorChecking(true);
    EXPECT_TRUE(Runner_GetErrorChecking());
    EXPECT_EQ(Builtin_Entry(get)->routine, checkedGet);
    EXPECT_EQ(Builtin_Entry(set)->routine, checkedSet);
    // Same index and same count together rule out a switch that removes and re-registers the
    // accessors, or that adds a second pair at the end.
    EXPECT_EQ(IndexOf("ds_grid_get"), get);
    EXPECT_EQ(Builtin_Count(), count);
}

// Runs the preparation four times: without hooks, with hooks, with a bad constant and with a
// failing extension step. A step logs its name before it does its work, so the last line in the
// log names the step that failed.
TEST_F(StartupTest, PrepareGameLogsEveryStepAndStopsAtTheFirstFailure) {
    RecordingHost host;
    ScriptHost_Install(&host);
    Options.constantCount = 0;
    EXPECT_TRUE(PrepareGame());
    // With empty hooks the extension and sound steps leave no line at all; the run below, with
    // both hooks set, shows where their lines go.
    EXPECT_EQ(
        Log(),
        "Code_Constant_Prepare() \nScript_Prepare() \nTimeLine_Prepare() \nObject_Prepare() \nPreparing 0 objects:\n"
        "Room_Prepare() \n"
        "InitGraphics() \nFinished PrepareGame() \n");

    RunnerStartupHooks hooks;
    hooks.extensionPrepare = [] { return true; };
    hooks.soundPrepare = [] {};
    Runner_SetStartupHooks(hooks);
    EXPECT_TRUE(PrepareGame());
    EXPECT_EQ(Log(),
              "Extension_Prepare() \nCode_Constant_Prepare() \nScript_Prepare() \nTimeLine_Prepare() \n"
              "Object_Prepare() \nPreparing 0 objects:\nRoom_Prepare() \nSound_Prepare() \nInitGraphics() \nFinished "
              "PrepareGame() \n");
    EXPECT_TRUE(host.messages.empty());

    // A constant name that is not a name stops the preparation.
    char name[] = "1bad";
    // Options holds an array of writable strings, hence the local char array and the pointer array
    // around it instead of string literals.
    char* names[] = {name};
    Options.constantNames = names;
    Options.constantCount = 1;
    EXPECT_FALSE(PrepareGame());
    // The names live on this stack frame, so the pointer and its count are cleared as soon as the
    // call that reads them is done.
    Options.constantNames = nullptr;
    Options.constantCount = 0;
    EXPECT_EQ(Log(), "Extension_Prepare() \nCode_Constant_Prepare() \n");
    // Two messages come from one failure: first the detail about the offending name, then the
    // general one for the step.
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{"Constant name 1bad  is not valid.", "Failed to define the constants."}));

    hooks.extensionPrepare = [] { return false; };
    Runner_SetStartupHooks(hooks);
    // The host keeps adding to its list, so the two messages of the previous failure have to go
    // before the next one is compared.
    host.messages.clear();
    EXPECT_FALSE(PrepareGame());
    EXPECT_EQ(Log(), "Extension_Prepare() \n");
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Failed to prepare extension packages."}));
}

// The hook lambdas capture nothing and so record into these two lists. They outlive a test, which
// is why the cases clear them before use.
std::vector<int> g_displayMode;
std::vector<std::string> g_graphicsCalls;

TEST_F(StartupTest, InitGraphicsStopsWhenTheDeviceFails) {
    g_displayMode.clear();
    g_graphicsCalls.clear();
    RunnerStartupHooks hooks;
    hooks.setDisplayMode = [](int w, int h, int f, int d) { g_displayMode = {w, h, f, d}; };
    hooks.initDevice = [](int32_t, int32_t, uint32_t) {
        g_graphicsCalls.emplace_back("device");
        return true;
    };
    hooks.initBackgroundTextures = [] { g_graphicsCalls.emplace_back("backgrounds"); };
    hooks.initSpriteTextures = [] { g_graphicsCalls.emplace_back("sprites"); };
    hooks.initFontTextures = [] { g_graphicsCalls.emplace_back("fonts"); };
    Runner_SetStartupHooks(hooks);

    // The codes are looked up, not used as sizes: resolution 3 gives 800 by 600, frequency 1 gives
    // 60 and colour depth 2 gives 32, which is what the display hook must receive.
    Options.setDisplayMode = true;
    Options.resolutionCode = 3;
    Options.frequencyCode = 1;
    Options.colourDepthCode = 2;
    EXPECT_TRUE(Runner_InitGraphics());
    Options.setDisplayMode = false;
    EXPECT_EQ(g_displayMode, (std::vector<int>{800, 600, 60, 32}));
    EXPECT_EQ(g_graphicsCalls, (std::vector<std::string>{"device", "backgrounds", "sprites", "fonts"}));
    EXPECT_EQ(Log(), "GR_D3D_Init()\nBackground_InitTextures()\nSprite_InitTextures()\nFont_InitTextures()\n");

    g_graphicsCalls.clear();
    // This version records nothing itself, so an empty list afterwards proves that none of the
    // three texture hooks ran once the device had failed.
    hooks.initDevice = [](int32_t, int32_t, uint32_t) { return false; };
    Runner_SetStartupHooks(hooks);
    EXPECT_FALSE(Runner_InitGraphics());
    EXPECT_TRUE(g_graphicsCalls.empty());
}

// The last pass of a process that ends as soon as the runner returns leaves
// a window nobody outside sees, and its device, to the process's end; every
// other pass takes them down, device first.
TEST_F(StartupTest, OnlyTheLastPassOfAnEndingProcessLeavesAnUnseenDevice) {
    // The expected result follows from the flags: the device is left when the process ends after
    // main, the window is unseen, and no further game follows. An exit request outranks a chosen
    // next game, so the second row is left although nextGame is set, while the third row, without
    // the request, is taken down.
    struct Case {
        const char* what;
        bool endsAfterMain, unseen, exitRequested, nextGame, exitGame, left;
    };
    const Case cases[] = {
        {"the last pass", true, true, false, false, false, true},
        {"an exit asked for while a next game was chosen", true, true, true, true, false, true},
        {"a next game follows", true, true, false, true, false, false},
        {"the exit game follows", true, true, false, false, true, false},
        {"a window others see", true, false, false, false, false, false},
        {"a process that goes on after the runner", false, true, false, false, false, false},
    };
    const std::vector<std::string> takenDown = {"device", "window"};
    for (const Case& c : cases) {
        g_graphicsCalls.clear();
        RunnerStartupHooks hooks;
        hooks.shutdownDevice = [] { g_graphicsCalls.emplace_back("device"); };
        hooks.destroyWindow = [] { g_graphicsCalls.emplace_back("window"); };
        // The unary plus turns each lambda into a plain function pointer, which gives both
        // branches of the conditional the same type.
        hooks.deviceUnseen = c.unseen ? +[] { return true; } : +[] { return false; };
        Runner_SetStartupHooks(hooks);
        // Clears the flags and the deviceLeft result of the previous row. The reference taken next
        // stays bound to the process state, so the result can be read through it after
        // Runner_FreeAll.
        Runner_ResetProcess();
        RunnerProcessState& p = Runner_Process();
        p.processEndsAfterMain = c.endsAfterMain;
        p.exitRequested = c.exitRequested;
        p.hasNextGame = c.nextGame;
        Runner_Options().hasExitGame = c.exitGame;
        Runner_FreeAll();
        EXPECT_EQ(p.deviceLeft, c.left) << c.what;
        EXPECT_EQ(g_graphicsCalls, c.left ? std::vector<std::string>() : takenDown) << c.what;
        // This flag sits in the options and not in the process state, so it is put back by hand
        // and not left to Runner_ResetProcess.
        Runner_Options().hasExitGame = false;
    }
}

// The sound device is left to the process's end on the same passes, seen or
// not, and before the sounds shut down (their close then leaves it); every
// other pass shuts the sounds down with the device closed as before.
TEST_F(StartupTest, OnlyTheLastPassOfAnEndingProcessLeavesTheSoundDevice) {
    // There is no column for an unseen window, and the deviceUnseen hook stays unset in this test:
    // the sound decision depends on the process and next-game flags alone.
    struct Case {
        const char* what;
        bool endsAfterMain, exitRequested, nextGame, exitGame, left;
    };
    const Case cases[] = {
        {"the last pass", true, false, false, false, true},
        {"an exit asked for while a next game was chosen", true, true, true, false, true},
        {"a next game follows", true, false, true, false, false},
        {"the exit game follows", true, false, false, true, false},
        {"a process that goes on after the runner", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        g_graphicsCalls.clear();
        RunnerStartupHooks hooks;
        hooks.leaveAudioDevice = [] { g_graphicsCalls.emplace_back("leave"); };
        hooks.shutdownOldSound = [] { g_graphicsCalls.emplace_back("sounds"); };
        Runner_SetStartupHooks(hooks);
        Runner_ResetProcess();
        RunnerProcessState& p = Runner_Process();
        p.processEndsAfterMain = c.endsAfterMain;
        p.exitRequested = c.exitRequested;
        p.hasNextGame = c.nextGame;
        Runner_Options().hasExitGame = c.exitGame;
        Runner_Shutdown();
        EXPECT_EQ(p.audioLeft, c.left) << c.what;
        // The sounds are shut down in either outcome. What differs is whether "leave" comes in
        // front, so a hook called after the shutdown would fail as well as one not called.
        const std::vector<std::string> expected =
            c.left ? std::vector<std::string>{"leave", "sounds"} : std::vector<std::string>{"sounds"};
        EXPECT_EQ(g_graphicsCalls, expected) << c.what;
        Runner_Options().hasExitGame = false;
    }
}

// ---- The folders of a game ----

class FoldersTest : public StartupTest {
protected:
    // The image is unloaded and the environment restored before the base class resets the runner
    // and deletes the folder that XDG_DATA_HOME pointed into. The flag tells a variable that was
    // unset from one that was set but empty.
    void TearDown() override {
        ImageBuilder_UnloadFromRunner();
        if (hadDataHome_) {
            setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        StartupTest::TearDown();
    }
    // Points the data folder into the test's own directory, then builds a game image in memory and
    // loads it. Call it once per case: a second call would save the redirected folder as if it
    // were the user's original.
    void Load(const std::string& name, uint32_t infoFlags) {
        const char* home = getenv("XDG_DATA_HOME");
        hadDataHome_ = home != nullptr;
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below.
        if (home != nullptr) dataHome_ = home;
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        ImageDescription description;
        description.header.name = name;
        description.header.infoFlags = infoFlags;
        BuiltImage built;
        std::string error;
        ASSERT_TRUE(ImageBuilder_Build(description, &built, &error)) << error;
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
        // Result dropped on purpose: it empties the log of whatever building and loading wrote, so
        // a case sees only the lines of the call it tests.
        Log();
    }

private:
    bool hadDataHome_ = false;
    std::string dataHome_;
};

TEST_F(FoldersTest, SavePrefixIsTheGamesFolderUnderTheDataFolder) {
    Load("My Game", 2);
    EXPECT_EQ(std::string(Runner_GetSavePrefix()), dir_ + "/data/My Game/");
    EXPECT_EQ(Log(), "SavePrePend = " + dir_ + "/data/My Game/\n");
    // Cached: the next call neither changes it nor logs again.
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    EXPECT_EQ(std::string(Runner_GetSavePrefix()), dir_ + "/data/My Game/");
    EXPECT_EQ(Log(), "");
}

TEST_F(FoldersTest, RoamingFlagKeepsTheSameFolder) {
    // The added 0x2000 bit must not alter the path; it is still the data folder, the game's name
    // and a closing slash.
    Load("Roamer", 2 | 0x2000);
    EXPECT_EQ(std::string(Runner_GetSavePrefix()), dir_ + "/data/Roamer/");
}

TEST_F(FoldersTest, GameWithoutANameHasNoSavePrefix) {
    Load("", 2);
    // An empty name gives an empty prefix, not the bare data folder, so nothing is mistaken for a
    // game's own folder.
    EXPECT_EQ(std::string(Runner_GetSavePrefix()), "");
}

TEST_F(StartupTest, GameAndWorkingDirectoriesComeFromTheGameFile) {
    Runner_SetGameFile("/games/one/t.win");
    EXPECT_EQ(std::string(Runner_GetGameDirectory()), "/games/one/");
    // Drops the stored game file and directory, so the second name is judged from a fresh start.
    Runner_FreeEntryGlobals();
    Runner_SetGameFile("t.win");
    EXPECT_EQ(std::string(Runner_GetGameDirectory()), "");
    Runner_FreeEntryGlobals();

    const std::string row(73, '#');
    // Only the forward slash separates folders here. The file part is b\c.win, backslash included,
    // so the path is cut after "/a/".
    Runner_SetWorkingDirectory("/a/b\\c.win");
    EXPECT_EQ(std::string(Runner_GetWorkingDirectory()), "/a/");
    EXPECT_EQ(Log(), row + "\n####!!!!$$$$$$ pwd - /a/\n" + row + "\n");
    // Set once per run.
    Runner_SetWorkingDirectory("/x/y.win");
    EXPECT_EQ(std::string(Runner_GetWorkingDirectory()), "/a/");
    Runner_FreeEntryGlobals();
    Runner_SetWorkingDirectory("bare.win");
    EXPECT_EQ(std::string(Runner_GetWorkingDirectory()), "");
    // The log was last read before the ignored "/x/y.win" call, so the empty result covers both
    // that call and the bare name, which has no folder to report.
    EXPECT_EQ(Log(), "");
}

struct QuadCase {
    int windowWidth, windowHeight, pictureWidth, pictureHeight;
    SplashQuad expected;
};

// The runner's services let the collector ask whether the object runtime is
// on: off, an unreachable object stays; on, a collection frees it.
TEST_F(StartupTest, TheCollectorRunsOnlyWithTheObjectRuntime) {
    VM_Init();
    Runner_InstallServices();
    QVObjectBase* unreachable = QVObjectBase_New(0);
    // Read while the object is surely alive; after the second collection its memory may be gone,
    // and the slot is looked up by this number instead.
    const int index = unreachable->m_gcIndex;
    VM_SetObjectRuntime(false);
    GC_Collect();
    EXPECT_EQ(GCTable_Get(index), unreachable);
    VM_SetObjectRuntime(true);
    GC_Collect();
    EXPECT_EQ(GCTable_Get(index), nullptr);
    VM_SetObjectRuntime(false);
    // Frees by hand only if the collection did not, so a failed expectation above does not also
    // leak the object. The comparison uses the pointer's value and does not read the object.
    if (GCTable_Get(index) == unreachable) QVObjectBase_Free(unreachable);
    GC_SetRuntimeQuery(nullptr);
    QVObjectBase_FreePool();
    VM_Shutdown();
}

// Works on four plain numbers, so no fixture is needed. In the first row the height 480 fills the
// window and the width becomes 480 * 400 / 300 = 640; the remaining 160 splits into 80 on each
// side, giving 80 to 720. In the third, the width 640 gives a height of 240 and bands of 120.
TEST(SplashQuadTest, PictureKeepsItsAspectCentredInTheWindow) {
    const QuadCase cases[] = {
        // Narrower than the window: full height, equal bands left and right.
        {800, 480, 400, 300, {80.0f, 0.0f, 720.0f, 480.0f}},
        {1000, 100, 10, 10, {450.0f, 0.0f, 550.0f, 100.0f}},
        // Wider than the window: full width, equal bands above and below.
        {640, 480, 1280, 480, {0.0f, 120.0f, 640.0f, 360.0f}},
        // Same aspect, or no picture size: the whole window.
        {800, 600, 400, 300, {0.0f, 0.0f, 800.0f, 600.0f}},
        {800, 600, 0, 300, {0.0f, 0.0f, 800.0f, 600.0f}},
    };
    for (const QuadCase& c : cases) {
        SplashQuad quad = Runner_SplashQuad(c.windowWidth, c.windowHeight, c.pictureWidth, c.pictureHeight);
        EXPECT_FLOAT_EQ(quad.left, c.expected.left) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(quad.top, c.expected.top) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(quad.right, c.expected.right) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(quad.bottom, c.expected.bottom) << c.windowWidth << "x" << c.windowHeight;
    }
}

}  // namespace
