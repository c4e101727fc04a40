/*
 * Runs the runner's whole entry point inside the test process, on small games built on the spot,
 * and judges it by exit code, log, output file and what test builtins record. A typical test
 * builds a game image into a temporary folder, installs startup hooks, calls Run and then reads
 * the results. Since a run rewires hooks shared by the whole process, the fixture saves them
 * before each test and restores them afterwards. Later tests cover smaller pieces on their own:
 * quit messages, the command line for the next game, the tidy-up of the working folder and the
 * headless crash exit.
 */
#include "runner/entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/function_misc.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/timing.h"
#include "image_builder.h"
#include "platform/dialog/dialog_backend.h"
#include "platform/posix/files.h"
#include "runner/async_request.h"
#include "runner/error_dialog.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_data.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/options.h"
#include "runner/room.h"
#include "runner/startup.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

namespace {

// A file that cannot be opened reads as an empty string. A check that some text is absent would
// then pass, so it needs a positive check on the same file beside it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when every line appears in the text, in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
    // Each search starts behind the previous match, so other text may stand between the lines, but
    // a line that appears just before its predecessor does not count.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << line << "\" missing after offset " << at << " in:\n"
                                                 << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// What the running game reports through the test builtins.
std::vector<std::string> g_trace;
// Counts the calls of restart_then_end across the restart, so it must live outside the game, whose
// own state starts afresh.
int g_restarts = 0;
// This list and the next two gain one entry for each builtin registration, so their size is the
// number of start-up passes.
std::vector<std::vector<std::string>> g_builtinTables;
std::vector<bool> g_firstRuns;
std::vector<std::string> g_tempFolders;
// One list for all splash calls, which keeps their order: the byte count on load, the sum of the
// four edges on draw, and -1 on free.
std::vector<int> g_splashFrames;

void BuiltinTrace(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_trace.push_back(QVGS(args, 0));
}
// Lets bytecode make any room-change request, a room index as well as one of the negative special
// values.
void BuiltinRequest(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Run_SetRoomChangeRequest(QVGI32(args, 0));
}
// The first call restarts the game, the next one ends it.
void BuiltinRestartThenEnd(RValue&, CInstance*, CInstance*, int, RValue*) {
    // The counter is compared before it is raised: the first call sees 0 and restarts, later ones
    // see 1 or more and end the game.
    Run_SetRoomChangeRequest(g_restarts++ == 0 ? ROOM_CHANGE_RESTART : ROOM_CHANGE_END_GAME);
}
// Runs last in the builtin registration.
void RegisterTestBuiltins() {
    Builtin_Register("trace", BuiltinTrace, 1);
    Builtin_Register("request", BuiltinRequest, 1);
    Builtin_Register("restart_then_end", BuiltinRestartThenEnd, 0);
}
// Runs last in the builtin registration: what a pass registered.
void SnapshotPass() {
    // The names are stored in index order, so two equal lists also mean equal indices.
    std::vector<std::string> names;
    for (int i = 0; i < Builtin_Count(); ++i)
        names.emplace_back(Builtin_Entry(i)->name);
    g_builtinTables.push_back(names);
    g_firstRuns.push_back(Runner_Process().firstRun);
    // The path is copied because the folder is gone once the run ends. A null pointer has to be
    // caught first, since a std::string cannot be made from it.
    g_tempFolders.emplace_back(TempFolder_Get() != nullptr ? TempFolder_Get() : "");
}

// Runs the restart loop inside the test's process, keeping every connection
// the test program had before it.
class EntryTest : public ::testing::Test {
protected:
    // Clears the records, makes a fresh folder, resets the process state and then saves the hooks
    // that TearDown puts back.
    void SetUp() override {
        g_trace.clear();
        g_restarts = 0;
        g_builtinTables.clear();
        g_firstRuns.clear();
        g_tempFolders.clear();
        g_splashFrames.clear();
        // mkdtemp writes the generated name into this array, so it cannot be a pointer to a string
        // literal.
        char pattern[] = "/tmp/runner_entry_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Runner_ResetProcess();
        Runner_ResetOptions();
        // Has to follow Runner_ResetProcess, which brings the default back. A test that resets the
        // process and runs again must repeat it.
        Runner_Process().crashHandlers = false;
        // A game without compiled code runs its bytecode, whatever another
        // test of this program bound before.
        Code_SetCompiledCode(nullptr, 0);
        // Instances take their slot count from the game.
        Instance_SetVariableCount(-1);

        host_ = ScriptHost();
        misc_ = MiscHost();
        // Setting hooks returns the former ones, so they are read by installing empty hooks and
        // putting the old ones straight back. The dialog, async and event hooks below are read in
        // the same way.
        errorHooks_ = ErrorReport_SetHooks(ErrorReportHooks());
        ErrorReport_SetHooks(errorHooks_);
        dialogHooks_ = ErrorDialog_SetHooks(ErrorDialogHooks());
        ErrorDialog_SetHooks(dialogHooks_);
        vmErrors_ = VM_GetErrorHooks();
        vmHooks_ = VM_GetHooks();
        asyncHooks_ = Async_SetHooks(AsyncHooks());
        Async_SetHooks(asyncHooks_);
        frameHooks_ = Run_Hooks();
        objectHooks_ = Object_Hooks();
        eventHooks_ = Event_SetWorldHooks(EventWorldHooks());
        Event_SetWorldHooks(eventHooks_);
        roomServices_ = Room_Services();
        world_ = InstanceWorld();
        startupHooks_ = Runner_StartupHooks();
    }

    void TearDown() override {
        ScriptHost_Install(host_);
        MiscHost_Install(misc_);
        ErrorReport_SetHooks(errorHooks_);
        ErrorDialog_SetHooks(dialogHooks_);
        VM_SetErrorHooks(vmErrors_);
        VM_SetHooks(vmHooks_);
        Async_SetHooks(asyncHooks_);
        Run_SetHooks(frameHooks_);
        Object_SetHooks(objectHooks_);
        Event_SetWorldHooks(eventHooks_);
        Room_SetServices(roomServices_);
        InstanceWorld_Install(world_);
        Runner_SetStartupHooks(startupHooks_);
        // From here on nothing was saved in SetUp, so these settings go back to their empty
        // defaults.
        GameData_SetHooks(GameDataHooks());
        LoadSave_SetFolders(LoadSaveFolders());
        Timing_SetMessagePumpHook(nullptr);
        Runner_SetWindowPump(nullptr);
        Runner_ResetOptions();
        Runner_ResetProcess();
        // The layer pools live for the process; the tests that follow count
        // memory-manager blocks from an empty pool.
        LayerPool_FreeAll(1);
        LayerBackgroundPool_FreeAll(2);
        LayerInstancePool_FreeAll(2);
        LayerTilePool_FreeAll(2);
        Platform_RemoveTree(dir_.c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Builds a fixture description of tests/data/e2e into the test folder.
    std::string BuildFixture(const std::string& name) {
        BuiltImage built;
        std::string error;
        std::string source = std::string(RUNNER_TEST_DATA) + "/e2e/" + name + ".json";
        // Expectations are used here because googletest's fatal assertions do not compile in a
        // function that returns a value.
        EXPECT_TRUE(ImageBuilder_BuildFromFile(source, &built, &error)) << error;
        std::string path = Path(name + ".win");
        EXPECT_TRUE(ImageBuilder_WriteFile(path, built.image));
        return path;
    }

    // Passes the test folder along as the place where a code_file named in the description is
    // found, so that file must be written before this call.
    std::string BuildJson(const std::string& name, const std::string& json) {
        BuiltImage built;
        std::string error;
        EXPECT_TRUE(ImageBuilder_BuildFromJson(json, dir_, &built, &error)) << error;
        std::string path = Path(name + ".win");
        EXPECT_TRUE(ImageBuilder_WriteFile(path, built.image));
        return path;
    }

    // Calls the entry point the way a shell would, with a program name in front. The pointers are
    // taken after the insert, which may move the strings, and they stay valid because args lives
    // until the call returns.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "runner");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // The list ends with a null pointer, as main's does, and the count passed below leaves it
        // out.
        argv.push_back(nullptr);
        return Runner_Main(static_cast<int>(args.size()), argv.data());
    }

    std::string dir_;

private:
    IScriptHost* host_ = nullptr;
    IMiscHost* misc_ = nullptr;
    ErrorReportHooks errorHooks_;
    ErrorDialogHooks dialogHooks_;
    VMErrorHooks vmErrors_;
    VMHooks vmHooks_;
    AsyncHooks asyncHooks_;
    FrameHooks frameHooks_;
    ObjectHooks objectHooks_;
    EventWorldHooks eventHooks_;
    RoomServices roomServices_;
    IInstanceWorld* world_ = nullptr;
    RunnerStartupHooks startupHooks_;
};

TEST_F(EntryTest, HeadlessRunLogsItsStartUpAndEndsThroughShutDownAfterRoomCode) {
    std::string game = BuildFixture("hello");
    RunnerStartupHooks hooks;
    // This hook runs last in the builtin registration, while the run's temporary folder exists, so
    // the snapshot can note its path.
    hooks.registerWin8 = SnapshotPass;
    Runner_SetStartupHooks(hooks);

    EXPECT_EQ(Run({"-headless", "-debugoutput", Path("log.txt"), "-output", Path("out.txt"), "-game", game}), 0);

    // The log is checked for the order of the start-up stages. Further lines may stand between the
    // listed ones.
    EXPECT_TRUE(InOrder(ReadText(Path("log.txt")), {"*     Ulvo Forge Runner v1.0(999)[r32908]    *\n",
                                                    "RunnerLoadGame: " + game + "\n",
                                                    "Get Resolution\n",
                                                    "InitTSLFunctions\n",
                                                    "HighScore..Game..Math..",
                                                    "Fini\n",
                                                    "IO Init\n",
                                                    "Process Messages\n",
                                                    "Splash!\n",
                                                    "VM Init\n",
                                                    "Create Score Form\n",
                                                    "Create Load Form\n",
                                                    "Create Error Form\n",
                                                    "Do The Work\n",
                                                    "LoadGameData()\n",
                                                    "initialise everything!\n",
                                                    "Process Chunk: GEN8   ",
                                                    "Process Chunk: OBJT   ",
                                                    "Process Chunk: ROOM   ",
                                                    "PrepareGame()\n",
                                                    "Code_Constant_Prepare() \n",
                                                    "Script_Prepare() \n",
                                                    "TimeLine_Prepare() \n",
                                                    "Object_Prepare() \n",
                                                    "Room_Prepare() \n",
                                                    "InitGraphics() \n",
                                                    "Finished PrepareGame() \n",
                                                    "Run_Start\n",
                                                    "StartGame()\n",
                                                    "StartGame() - DONE\n",
                                                    "Entering main loop.\n"}));
    // The run ends right after the room's code: its game-end event never runs.
    EXPECT_EQ(ReadText(Path("out.txt")), "created\nroom code\n");
    // Stages of subsystems that are not there are not announced.
    EXPECT_EQ(ReadText(Path("log.txt")).find("Create Window"), std::string::npos);
    // One entry means one pass. The name was not empty during the run and the folder is missing
    // now, so shutting down removed it.
    ASSERT_EQ(g_tempFolders.size(), 1u);
    ASSERT_FALSE(g_tempFolders[0].empty());
    EXPECT_EQ(Platform_PathKind(g_tempFolders[0].c_str(), false), PlatformPathKind::Missing);
}

TEST_F(EntryTest, MissingGameExitsWithOneWithoutStarting) {
    // The log shows that the game was looked for, but none of the later stages, so the run gives
    // up before it sets anything up for playing.
    EXPECT_EQ(Run({"-headless", "-debugoutput", Path("log.txt"), "-game", Path("absent.win")}), 1);
    std::string log = ReadText(Path("log.txt"));
    EXPECT_TRUE(
        InOrder(log, {"RunnerLoadGame: " + Path("absent.win") + "\n", "Unable to find game!!: " + Path("absent.win")}));
    EXPECT_EQ(log.find("Get Resolution"), std::string::npos);
    EXPECT_EQ(log.find("Run_Start"), std::string::npos);
}

// A failed load does not end the chain: the game given with -exit is started in a second pass, and
// the exit code is that of a normal end.
TEST_F(EntryTest, UnknownChunkFailsTheLoadAndTheExitGameRunsNext) {
    std::string broken = BuildFixture("unknown_chunk");
    std::string second = BuildFixture("second");
    RunnerStartupHooks hooks;
    hooks.registerWin8 = SnapshotPass;
    Runner_SetStartupHooks(hooks);

    EXPECT_EQ(Run({"-headless", "-debugoutput", Path("log.txt"), "-output", Path("out.txt"), "-game", broken, "-exit",
                   second}),
              0);
    std::string log = ReadText(Path("log.txt"));
    // The number in the unknown-chunk line is the chunk's name read as a little-endian integer:
    // the bytes 41 42 43 44 of ABCD give 0x44434241, which is 1145258561.
    EXPECT_TRUE(InOrder(
        log, {"RunnerLoadGame: " + broken + "\n", "Process Chunk: ABCD   4\n", "unknown Chunk ABCD:1145258561\n",
              "Failed to load the game\n", "RunnerLoadGame: " + second + "\n", "Run_Start\n", "StartGame()\n"}));
    // The broken game never started.
    EXPECT_TRUE(InOrder(log, {"Failed to load the game\n", "StartGame()\n"}));
    // The first and the last match are the same place, so the game was started once. The newline
    // in the second search keeps the "StartGame() - DONE" line from matching.
    EXPECT_EQ(log.find("StartGame()"), log.rfind("StartGame()\n"));
    EXPECT_EQ(ReadText(Path("out.txt")), "second game\n");

    // Both passes registered the same builtins at the same indices.
    ASSERT_EQ(g_builtinTables.size(), 2u);
    // Guards the comparison below, which two empty tables would pass as well.
    EXPECT_GT(g_builtinTables[0].size(), 300u);
    EXPECT_EQ(g_builtinTables[0], g_builtinTables[1]);
    EXPECT_EQ(g_firstRuns, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Runner_Process().firstRun);
}

// Object o_a traces "a" and asks for room 1 in its step. There o_b traces "b", and its step
// restarts the game the first time and ends it the second time. Its game-end handler traces "end"
// in both cases.
TEST_F(EntryTest, RestartRequestRerunsTheGameFromItsFirstRoom) {
    const char* code = R"(
.code a_create
    push.s "a"
    conv.s.v
    call.i trace, 1
    popz.v
.code a_step
    push.i 1
    conv.i.v
    call.i request, 1
    popz.v
.code b_create
    push.s "b"
    conv.s.v
    call.i trace, 1
    popz.v
.code b_step
    call.i restart_then_end, 0
    popz.v
.code b_game_end
    push.s "end"
    conv.s.v
    call.i trace, 1
    popz.v
)";
    // The temporary stream is closed at the end of the statement, so the code is fully on disk
    // when BuildJson reads it.
    std::ofstream(Path("restart.asm")) << code;
    std::string game = BuildJson("restart", R"({
      "header": {"name": "Restart"},
      "objects": [
        {"name": "o_a", "events": [{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"}]},
        {"name": "o_b", "events": [{"type": "create", "code": "b_create"}, {"type": "step", "code": "b_step"},
                                   {"type": "other", "number": 3, "code": "b_game_end"}]}
      ],
      "rooms": [
        {"name": "rm_a", "speed": 1000, "instances": [{"x": 0, "y": 0, "object": "o_a"}]},
        {"name": "rm_b", "speed": 1000, "instances": [{"x": 0, "y": 0, "object": "o_b"}]}
      ],
      "code_file": "restart.asm"
    })");
    RunnerStartupHooks hooks;
    // The bytecode calls trace, request and restart_then_end by name, so they must be registered
    // before the game's code can run.
    hooks.registerWin8 = [] {
        SnapshotPass();
        RegisterTestBuiltins();
    };
    Runner_SetStartupHooks(hooks);

    EXPECT_EQ(Run({"-headless", "-game", game}), 0);
    // The restart's game end, then the game from its first room again, and
    // the game end of the real end.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a", "b", "end", "a", "b", "end"}));
    // One pass: the builtins were registered once.
    EXPECT_EQ(g_builtinTables.size(), 1u);
    // After the run even the test's own builtin can no longer be found, which shows that shutting
    // down empties the registry.
    int32_t id = -1;
    EXPECT_FALSE(Builtin_Find("trace", &id));
}

TEST_F(EntryTest, ScriptHostAnswersForTheRunningRoom) {
    // o_reader reads a variable of o_target by object and asks whether
    // o_target and o_none have instances.
    std::ofstream(Path("host.asm")) << R"(
.code target_create
    push.e 7
    conv.i.v
    pop.v.v self.hp
.code reader_create
    push.v 1.hp
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i instance_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    call.i instance_exists, 1
    call.i show_debug_message, 1
    popz.v
.code room_code
    push.s "room"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
)";
    // The order in both lists matters. The objects get the indices 0, 1 and 2, which the bytecode
    // uses as 1.hp and as arguments to instance_exists. In the room o_target comes first, so its
    // create event has set hp to 7 before o_reader reads it.
    std::string game = BuildJson("host", R"({
      "header": {"name": "Host"},
      "objects": [
        {"name": "o_reader", "events": [{"type": "create", "code": "reader_create"}]},
        {"name": "o_target", "events": [{"type": "create", "code": "target_create"}]},
        {"name": "o_none"}
      ],
      "rooms": [{"name": "rm", "creation_code": "room_code",
                 "instances": [{"x": 0, "y": 0, "object": "o_target"}, {"x": 0, "y": 0, "object": "o_reader"}]}],
      "code_file": "host.asm"
    })");
    EXPECT_EQ(Run({"-headless", "-output", Path("out.txt"), "-game", game}), 0);
    // In order: the value of hp, 1 because o_target has an instance, 0 because o_none has none,
    // and then the room's creation code, which runs after the instances' create events.
    EXPECT_EQ(ReadText(Path("out.txt")), "7\n1\n0\nroom\n");
}

// The create event prints a line and then reads a variable that was never set. The handlers for
// game end and room creation exist just so that their missing output shows that no game code runs
// after the error.
TEST_F(EntryTest, FatalErrorStopsTheGameCodeAndStillShutsDown) {
    std::ofstream(Path("fatal.asm")) << R"(
.code reader_create
    push.s "before"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v self.never_set
    call.i show_debug_message, 1
    popz.v
.code reader_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code room_code
    push.s "room"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
)";
    std::string game = BuildJson("fatal", R"({
      "header": {"name": "Fatal"},
      "objects": [{"name": "o_reader", "events": [{"type": "create", "code": "reader_create"},
                                                  {"type": "other", "number": 3, "code": "reader_game_end"}]}],
      "rooms": [{"name": "rm", "creation_code": "room_code", "instances": [{"x": 0, "y": 0, "object": "o_reader"}]}],
      "code_file": "fatal.asm"
    })");
    RunnerStartupHooks hooks;
    hooks.registerWin8 = SnapshotPass;
    Runner_SetStartupHooks(hooks);

    // An error inside a running interpreter frame: -1.
    EXPECT_EQ(Run({"-headless", "-output", Path("out.txt"), "-game", game}), -1);
    std::string out = ReadText(Path("out.txt"));
    // The error text goes to the same output file as the game's own messages and names the
    // variable.
    EXPECT_TRUE(InOrder(out, {"before\n", "ERROR!!! :: ", "never_set"}));
    EXPECT_EQ(out.find("room\n"), std::string::npos);
    EXPECT_EQ(out.find("game end"), std::string::npos);
    // Even after a fatal error the temporary folder is removed, so the shut-down path still ran.
    ASSERT_EQ(g_tempFolders.size(), 1u);
    EXPECT_EQ(Platform_PathKind(g_tempFolders[0].c_str(), false), PlatformPathKind::Missing);
}

TEST_F(EntryTest, SplashIsDrawnOnlyWithAPictureAndNeverHeadless) {
    std::string game = BuildFixture("hello");
    // The contents are never decoded: the fake loader below needs just the first letter, and the 7
    // bytes identify the file in the record.
    std::ofstream(Path("splash.png")) << "picture";
    std::ofstream(Path("answers.txt")) << "# no questions expected\n";
    // The second run is not headless, so dialogs are pointed at a script file that holds a comment
    // and no answers.
    setenv(DIALOG_SCRIPT_ENV, Path("answers.txt").c_str(), 1);
    RunnerStartupHooks hooks;
    hooks.startFrame = [] {};
    hooks.endFrame = [](bool) {};
    // Claims a picture of 2 by 1 and accepts it by its first byte. The size is recorded before
    // that test, so a refused load would be visible too.
    hooks.splashLoad = [](const uint8_t* bytes, size_t size, int* width, int* height) {
        g_splashFrames.push_back(static_cast<int>(size));
        *width = 2;
        *height = 1;
        return size > 0 && bytes[0] == 'p';
    };
    // Fitted into the 100 by 100 client area, a 2 by 1 picture becomes 100 by 50 and is centred
    // from 25 to 75. The edges 0, 25, 100 and 75 add up to the recorded 200.
    hooks.splashDraw = [](float left, float top, float right, float bottom) {
        g_splashFrames.push_back(static_cast<int>(left + top + right + bottom));
    };
    hooks.splashFree = [] { g_splashFrames.push_back(-1); };
    hooks.clientSize = [](int* width, int* height) {
        *width = 100;
        *height = 100;
    };
    Runner_SetStartupHooks(hooks);

    EXPECT_EQ(Run({"-headless", "-game", game}), 0);
    // All splash hooks are installed and the picture is there, so it is the headless option that
    // keeps the list empty.
    EXPECT_TRUE(g_splashFrames.empty());

    // Without -headless the room code does not end the game: it ends itself.
    std::string ending = BuildJson("ending", R"({
      "header": {"name": "Ending"},
      "rooms": [{"name": "rm", "speed": 1000, "creation_code": "room_code"}],
      "code": ".code room_code\n    push.i -100\n    conv.i.v\n    call.i request, 1\n    popz.v\n"
    })");
    std::ofstream(Path("splash.png")) << "picture";
    hooks.registerWin8 = RegisterTestBuiltins;
    Runner_SetStartupHooks(hooks);
    // The second run needs a fresh process state and fresh options, or it would still be headless.
    // The resets leave the startup hooks installed above in place.
    Runner_ResetProcess();
    Runner_ResetOptions();
    Runner_Process().crashHandlers = false;
    EXPECT_EQ(Run({"-game", ending, "-output", Path("out.txt")}), 0);
    // The variable belongs to the whole process, so it is removed before other tests can read it.
    unsetenv(DIALOG_SCRIPT_ENV);
    // Read once (7 bytes), drawn five times as the quad (0, 25, 100, 75),
    // then freed.
    EXPECT_EQ(g_splashFrames, (std::vector<int>{7, 200, 200, 200, 200, 200, -1}));
}

TEST_F(EntryTest, QuitMessageClearsTheRunningFlag) {
    Run_SetRunning(true);
    // Posting does not clear the flag by itself; the pump does so when it finds the message.
    Runner_PostQuit();
    Runner_PumpMessages();
    EXPECT_FALSE(Run_IsRunning());

    Run_SetRunning(true);
    // The quit message was used up by the first pump, so a second one leaves the flag set.
    Runner_PumpMessages();
    EXPECT_TRUE(Run_IsRunning());
    // A window pump that answers true has the same effect as a posted quit message.
    Runner_SetWindowPump([] { return true; });
    Runner_PumpMessages();
    EXPECT_FALSE(Run_IsRunning());
    Runner_SetWindowPump(nullptr);
}

// ---- The run chain ----

struct RestartCase {
    const char* name;
    // This flag and the next two choose what is set up before the call; the fields after them are
    // the expected results.
    bool nextGame;
    bool currentGame;
    bool exitGame;
    std::vector<std::string> commandLine;
    bool restart;
    bool chained;
    // The expected save prefix with its trailing slash. An empty one means that the prefix was
    // dropped.
    std::string savePrefix;
};

TEST_F(EntryTest, PrepareRestartBuildsTheNextCommandLineAsArguments) {
    // A path with a quote mark and spaces stays one argument.
    const std::string next = "/games/a \" -debug b.win";
    // The cases follow the precedence of the code: a next game comes first and returns to the
    // current one through -exit if there is one, then the exit game, and with neither the old
    // command line stays and no restart is asked for.
    const RestartCase cases[] = {
        {"next game back to the current one",
         true,
         true,
         false,
         {"-game", next, "-exit", "/games/first.win"},
         true,
         true,
         "/save/next/"},
        {"next game alone", true, false, false, {"-game", next}, true, false, "/save/next/"},
        {"exit game", false, true, true, {"-game", "/games/back.win"}, true, false, ""},
        {"nothing", false, true, false, {"old"}, false, false, "/save/old/"},
    };
    for (const RestartCase& c : cases) {
        Runner_ResetProcess();
        Runner_ResetOptions();
        RunnerProcessState& p = Runner_Process();
        p.commandLine = {"old"};
        p.savePrefix = "/save/old/";
        if (c.currentGame) {
            // The first call stands and the second is ignored, so a chain returns to the game it
            // began with. The first case shows this by expecting first.win.
            Runner_SetCurrentGameFile("/games/first.win");
            Runner_SetCurrentGameFile("/games/ignored.win");
        }
        // The folder is given without a slash at its end, and the expected prefix has one.
        if (c.nextGame) Runner_SetNextGame(next.c_str(), "/save/next");
        if (c.exitGame) Runner_ParseOptions(std::vector<std::string>{"-exit", "/games/back.win"});
        Runner_PrepareRestart();
        EXPECT_EQ(p.commandLine, c.commandLine) << c.name;
        EXPECT_EQ(p.restart, c.restart) << c.name;
        EXPECT_EQ(p.chained, c.chained) << c.name;
        EXPECT_EQ(p.savePrefix, c.savePrefix) << c.name;
        // Both requests are used up by the call; left standing, they would start the same game
        // again after the next pass.
        EXPECT_FALSE(p.hasNextGame) << c.name;
        EXPECT_FALSE(Runner_Options().hasExitGame) << c.name;

        // The next pass reads the arguments as they are.
        Runner_ParseOptions(p.commandLine);
        if (c.nextGame) {
            // The name contains a quote mark and " -debug ". If the arguments were joined and
            // split again, the file name would be cut short and the debug option would be switched
            // on.
            EXPECT_EQ(Runner_Options().gameFile, next) << c.name;
            EXPECT_FALSE(Runner_Options().debug) << c.name;
        }
    }
}

// ---- The working-folder tidy-up ----

TEST_F(EntryTest, TidyUpMovesPlainAtFilesIntoTheirFolders) {
    // Each file contains its own original name, so its contents still tell where it came from
    // after a move. The mode is set last, since a read-only file could not be written.
    auto make = [&](const std::string& name, mode_t mode = 0644) {
        std::ofstream(Path(name)) << name;
        chmod(Path(name).c_str(), mode);
    };
    make("one@two");
    // Every @ becomes a folder separator, so this one ends up two folders deep as a/b/c.txt.
    make("a@b@c.txt");
    make("plain.txt");
    make(".hidden@x");
    // The names from here on have to stay: a file without write permission, then names whose parts
    // are "..", "." or empty.
    make("ro@x", 0444);
    make("..@up");
    make("@lead");
    make("trail@");
    make("dot@.");
    make("double@@gap");
    make("taken@file");
    // Here the target name is in use, and the file that is already there must keep its contents.
    mkdir(Path("taken").c_str(), 0755);
    std::ofstream(Path("taken/file")) << "keep";
    // The folder part is a symbolic link to a place outside the test folder, so the move would
    // leave the working folder.
    make("linked@x");
    ASSERT_EQ(symlink("/tmp", Path("linked").c_str()), 0);

    Runner_TidyWorkingFolder(dir_.c_str());

    auto kind = [&](const std::string& name) { return Platform_PathKind(Path(name).c_str(), false); };
    EXPECT_EQ(ReadText(Path("one/two")), "one@two");
    EXPECT_EQ(kind("one@two"), PlatformPathKind::Missing);
    EXPECT_EQ(ReadText(Path("a/b/c.txt")), "a@b@c.txt");
    for (const char* stays : {"plain.txt", ".hidden@x", "ro@x", "..@up", "@lead", "trail@", "dot@.", "double@@gap",
                              "taken@file", "linked@x"})
        EXPECT_EQ(kind(stays), PlatformPathKind::File) << stays;
    EXPECT_EQ(ReadText(Path("taken/file")), "keep");
    // A refused file leaves no empty folder behind either.
    EXPECT_EQ(kind("ro"), PlatformPathKind::Missing);
    EXPECT_EQ(kind("double"), PlatformPathKind::Missing);
    EXPECT_FALSE(Runner_MoveAtFile(dir_.c_str(), "missing@file"));
}

// ---- Headless crash handlers ----

TEST(EntryDeathTest, HeadlessCrashPrintsItsLineAndExitsWithOne) {
    // In this style the child starts the test program anew instead of carrying on from a fork, so
    // threads left by earlier tests cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Runner_InstallHeadlessHandlers();
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "");
    // The report hook ends the process by itself with code 1. The empty pattern accepts whatever
    // is printed, so in both cases it is the exit code that is checked.
    EXPECT_EXIT(Runner_HeadlessReportHook(2, "file.cpp", 12, "x > 0"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
