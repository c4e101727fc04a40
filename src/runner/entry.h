// The program's entry and its restart loop. Each pass of the loop is one
// complete run of one game: find its data image, start it up, run frames
// until it ends, shut it down and free everything. A game may ask for another
// game to run in its place (the run chain); the loop then rebuilds the
// command line and goes round again. Also the small process-level services
// the rest of the runner reads: the program's path, the game's folder, the
// save-area prefix, the message pump and the headless crash handlers.
// Main thread only.
#pragma once

#include <string>
#include <vector>

// State kept across the passes of the restart loop.
struct RunnerProcessState {
    // The arguments of the current pass, one token each.
    std::vector<std::string> commandLine;
    // Set when another pass must run; cleared at the top of every pass.
    bool restart = false;
    // Cleared at the end of every pass (qvg_player_restarted reads it).
    bool firstRun = true;
    // The running game was started by a game that waits to be resumed: load
    // and fatal errors end the game instead of the process.
    bool chained = false;

    // The run chain, filled by qvg_player_run.
    bool hasNextGame = false;
    std::string nextGame;
    bool hasReturnGame = false;
    std::string returnGame;
    std::string nextSavePrefix;
    // The game file of the first pass that found its game; never replaced.
    bool hasCurrentGameFile = false;
    std::string currentGameFile;

    // Cached per pass (the game directory and the working directory are
    // forgotten at the end of a pass; the save prefix is replaced by a restart).
    bool hasGameDirectory = false;
    std::string gameDirectory;
    std::string savePrefix;
    bool hasWorkingDirectory = false;
    std::string workingDirectory;

    // A pass that must end the process once it has shut down.
    bool exitRequested = false;
    int exitCode = 0;
    // What went wrong in this pass, in one line: its game could not start,
    // or a fatal error ended it. Cleared at the top of every pass. When the
    // last pass failed the process ends with 1 where it would have ended
    // with 0, and any failing end says on standard error what failed.
    bool failed = false;
    std::string failure;
    // Set by the pump when the quit message arrives; the next pump takes it.
    bool quitPosted = false;
    // "-headless" installs the crash handlers (tests that run the loop inside
    // their own process keep theirs).
    bool crashHandlers = true;
    // Set by the program's entry, whose process ends as soon as Runner_Main
    // returns: the last pass leaves the sound device, silenced, and the
    // window and its graphics device when nothing outside the process sees
    // them, for the process's end to take. deviceLeft and audioLeft say it
    // did, and the entry then ends the process without the exit handlers
    // that would run beside a live device.
    bool processEndsAfterMain = false;
    bool deviceLeft = false;
    bool audioLeft = false;
};
RunnerProcessState& Runner_Process();
// Back to the state of a fresh process (tests).
void Runner_ResetProcess();

// The whole program: the restart loop over the command line. Returns the
// process exit code.
int Runner_Main(int argc, char** argv);

// Ends the process with the code once the current pass has shut down; the
// start-up stops where it is and the main loop does not run.
void Runner_RequestExit(int code);
// Notes what made this pass fail (see failed); the first note of a pass is
// the one kept. Line breaks become spaces.
void Runner_NoteFailure(const char* what);
// The code the process ends with after its last pass: the code asked for by
// Runner_RequestExit, else 1 when the last pass failed, else 0.
int Runner_ExitCode();
// One line on standard error for a process that ends with a code other than
// 0: what failed.
void Runner_ReportExit(int code);

// What qvg_player_run asks for: the next game (a resolved path), the save
// folder it gets, and the game to come back to (the current game file).
void Runner_SetNextGame(const char* game, const char* savePrefix);
bool Runner_NextGameChosen();
// Remembers the game file while none is remembered.
void Runner_SetCurrentGameFile(const char* path);

// The full path of the program file; "" when it cannot be read.
const char* Runner_GetExePath();
// The program's folder with a trailing '/'.
std::string Runner_GetExeFolder();
// The game file's folder with a trailing '/'; "" while no game file is known.
const char* Runner_GetGameDirectory();
// The save area: the data folder and the game's save-folder name, with a
// trailing '/'; "" while the game has no name.
const char* Runner_GetSavePrefix();
// working_directory: the folder of the game file, set once per run.
void Runner_SetWorkingDirectory(const char* gameFile);
const char* Runner_GetWorkingDirectory();
// Frees what a pass kept of the game file's folders.
void Runner_FreeEntryGlobals();

// The window layer's message pump: drains its queue and answers true when
// the quit message came. Null: no window.
using RunnerWindowPump = bool (*)();
void Runner_SetWindowPump(RunnerWindowPump pump);
// The window layer's wait for its next message, up to that many
// milliseconds; false at once when it has nothing to wait on. Null: no
// window.
using RunnerWindowWait = bool (*)(int milliseconds);
void Runner_SetWindowWait(RunnerWindowWait wait);
// The dialogs that stand beside the game: polled with every drain of the
// messages, so they answer while the game runs and while a modal dialog
// waits. Null: none.
using RunnerDialogPump = void (*)();
void Runner_SetDialogPump(RunnerDialogPump pump);
bool Runner_HasWindowPump();
// Drains the messages; the quit message clears the running flag.
void Runner_PumpMessages();
// Waits up to that many milliseconds for a window message; false at once
// without a window.
bool Runner_WaitMessages(int milliseconds);
// Posts the quit message.
void Runner_PostQuit();
// The platform's start and stop: the pointer block cleared; nothing else on
// this platform.
void Runner_InitPlatform();
void Runner_ShutdownGdiPlus();

// Moves every plain file of the folder whose name holds '@' into the folders
// the '@'s name ("a@b" becomes "b" in folder "a"). Hidden, read-only and
// non-regular files are left alone, and so is a name with an empty, "." or
// ".." part; nothing is moved out of the folder or over an existing file.
void Runner_TidyWorkingFolder(const char* folder);
// One file of the folder; true when it was moved.
bool Runner_MoveAtFile(const char* folder, const char* name);

// The crash handlers of a headless run: a crash prints its line and ends the
// process with 1 instead of waiting for anyone.
void Runner_InstallHeadlessHandlers();
[[noreturn]] void Runner_HeadlessReportHook(int type, const char* file, int line, const char* expression);
