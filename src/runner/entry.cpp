/*
 * Runs one game after another in a single process. Runner_Main settles the game file, options and
 * dialog backend, then RunPass starts the game, alternates frames with message pumping and tears
 * everything down, and the loop repeats while a restart is wanted. What outlives a pass sits in
 * the object behind g_process, and requests to stop are flags there that the loops test later. A
 * quit takes two steps: it is posted first, and the next pump clears the running flag. The rest
 * answers paths and folders, sorts '@' files into folders and ends a headless run on a crash.
 */
#include "runner/entry.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "platform/dialog/dialog_backend.h"
#include "platform/posix/files.h"
#include "runner/frame.h"
#include "runner/function_input.h"
#include "runner/game_data.h"
#include "runner/options.h"
#include "runner/startup.h"
#include "runner/window_input.h"

namespace {

constexpr char kHeadlessCrash[] = "Exception detected during the unit tests!\n";
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kHashRow = 73;

// Allocated once and not deleted here, so code that runs during static destruction can still reach
// it.
RunnerProcessState* g_process = new RunnerProcessState();
RunnerWindowPump g_windowPump = nullptr;
RunnerWindowWait g_windowWait = nullptr;
RunnerDialogPump g_dialogPump = nullptr;

// The folder part of a path with its trailing separator: up to the last '/',
// else the last '\'; "" without either.
std::string FolderOf(const std::string& path) {
    // A '/' wins even over a later '\': "a/b\c.win" gives "a/", while "a\b.win" gives "a\".
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// An empty or already absolute path comes back unchanged, so repeating the call in a later pass
// does no harm. When the current directory cannot be read, the relative path is kept.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string current;
    if (!Platform_GetCurrentDirectory(current)) return path;
    if (current.empty() || current.back() != '/') current += '/';
    return current + path;
}

// Tests by opening rather than by looking the name up, so a file that exists but may not be read
// counts as absent.
bool FileOpens(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A part of an '@' name that may become a folder or the file's new name.
bool SafePart(const std::string& part) {
    // An empty part comes from a leading, trailing or doubled '@'; "." and ".." would lead back to
    // the same folder or out of it.
    return !part.empty() && part != "." && part != "..";
}

// The folder exists as a real folder (not a link) or was made as one.
bool EnsureFolder(const std::string& path) {
    // lstat does not follow links, so a link that points to a folder is refused.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // EEXIST means something took the name between the two calls; it is accepted only when it is a
    // real folder too.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// write may take fewer bytes than asked, so the loop goes on with the remainder. An error or a
// zero result ends it silently, as a signal handler has nobody to tell.
void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Only async-signal-safe calls here: the line is put together by hand.
void HeadlessSignal(int number) {
    // The size of the array counts its terminating zero, which is left out of the output.
    WriteAll(STDOUT_FILENO, kHeadlessCrash, sizeof kHeadlessCrash - 1);
    const char* name = "a signal";
    switch (number) {
        case SIGSEGV:
            name = "SIGSEGV";
            break;
        case SIGBUS:
            name = "SIGBUS";
            break;
        case SIGFPE:
            name = "SIGFPE";
            break;
        case SIGILL:
            name = "SIGILL";
            break;
        case SIGABRT:
            name = "SIGABRT";
            break;
        default:
            break;
    }
    constexpr char kCrashed[] = "The runner crashed: ";
    WriteAll(STDERR_FILENO, kCrashed, sizeof kCrashed - 1);
    WriteAll(STDERR_FILENO, name, std::strlen(name));
    WriteAll(STDERR_FILENO, "\n", 1);
    // Unlike exit, _exit runs no exit handlers or static destructors, which must not run from
    // inside a signal handler.
    _exit(1);
}

// A text as one line: line breaks and tabs become single spaces, and spaces
// at either end go.
std::string OneLine(const char* text) {
    // Traced: " load\r\n failed\n" drops the leading space, keeps one space for the middle run and
    // loses the last one, giving "load failed". Null gives "".
    std::string line;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        const bool blank = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
        if (blank) {
            // Adding a space only after a non-space collapses runs and keeps leading blanks out.
            if (!line.empty() && line.back() != ' ') line.push_back(' ');
        } else {
            line.push_back(*c);
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Called for an uncaught exception. The hook does not return, so the default abort, and with it
// the SIGABRT line, is not reached.
void HeadlessTerminate() {
    Runner_HeadlessReportHook(1, "<runtime>", 0, "terminate");
}

// One pass of the restart loop, from the parsed options to the freed tables.
void RunPass() {
    RunnerProcessState& p = *g_process;
    // When initialising fails the pass ends here, and none of the shutdown and freeing below runs.
    if (!Runner_Init()) return;
    Runner_StartUp();
    // Start-up may itself have asked for an exit; clearing the flag keeps it in step with the loop
    // that will not run.
    if (p.exitRequested) Run_SetRunning(false);
    // Both tests are needed: the pump stops the game through the running flag, while
    // Runner_RequestExit sets only exitRequested.
    while (Run_IsRunning() && !p.exitRequested) {
        IO_CopyPointerBlock();
        Run_Frame();
        // Pumping after the frame lets a quit posted during that frame stop the loop before
        // another one starts.
        Runner_PumpMessages();
    }
    Run_SetRunning(false);
    StopGame();
    Runner_Shutdown();
    Runner_PostQuit();
    Runner_FreeAll();
    // An exit request overrides any restart. Otherwise the next pass is prepared before the last
    // globals are freed.
    if (p.exitRequested) {
        p.restart = false;
    } else {
        Runner_PrepareRestart();
    }
    Runner_FreeGlobals();
}

}  // namespace

RunnerProcessState& Runner_Process() {
    return *g_process;
}

// Assigns into the existing object, so references from Runner_Process stay valid, but text
// pointers taken from its strings do not.
void Runner_ResetProcess() {
    *g_process = RunnerProcessState();
}

int Runner_Main(int argc, char** argv) {
    RunnerProcessState& p = *g_process;
    Runner_InstallServices();
    std::string text = Runner_JoinArguments(argc, argv);
    p.commandLine = Runner_SplitCommandLine(text.c_str());

    // The folder the program was started in, once, before any game is known:
    // the files beside a game are the game's, and stay as they are.
    std::string working;
    if (Platform_GetCurrentDirectory(working)) Runner_TidyWorkingFolder(working.c_str());
    do {
        // Only the per-pass results are cleared. An exit request and its code stay, as they must
        // end the loop.
        p.restart = false;
        p.failed = false;
        p.failure.clear();
        std::string dataWin = Runner_GetExeFolder() + "data.win";
        // Looked for anew in each pass, and null is passed when the file does not open.
        Runner_SetGameFile(FileOpens(dataWin) ? dataWin.c_str() : nullptr);
        Runner_ParseOptions(p.commandLine);
        for (const std::string& token : p.commandLine) {
            // The whole token must match. Later passes may get here again, which the installer's
            // own guard makes harmless.
            if (token == "-headless" && p.crashHandlers) Runner_InstallHeadlessHandlers();
        }
        // Depends on the headless option, so it must follow the parsing.
        Dialog_SetBackend(Dialog_ChooseBackend(Runner_Options().headless));
        RunnerOptionState& o = Runner_Options();
        // Fixed before the game runs, so a later change of the current directory cannot make the
        // name point elsewhere.
        if (o.hasGameFile && !o.gameFile.empty()) o.gameFile = Absolute(o.gameFile);
        RunPass();
        p.firstRun = false;
    } while (p.restart && !p.exitRequested);
    Dialog_SetBackend(nullptr);
    int code = Runner_ExitCode();
    Runner_ReportExit(code);
    return code;
}

// The flag is set even for a null or blank text; Runner_ReportExit then prints its general line
// with the code.
void Runner_NoteFailure(const char* what) {
    RunnerProcessState& p = *g_process;
    if (p.failed) return;
    p.failed = true;
    p.failure = OneLine(what);
}

// A requested 3 stays 3 even after a failure; a requested 0, or no request at all, becomes 1 when
// the pass failed.
int Runner_ExitCode() {
    const RunnerProcessState& p = *g_process;
    int code = p.exitRequested ? p.exitCode : 0;
    return code == 0 && p.failed ? 1 : code;
}

void Runner_ReportExit(int code) {
    if (code == 0) return;
    const RunnerProcessState& p = *g_process;
    if (p.failed && !p.failure.empty()) {
        std::fprintf(stderr, "%s\n", p.failure.c_str());
    } else {
        std::fprintf(stderr, "The runner stopped with exit code %d\n", code);
    }
    std::fflush(stderr);
}

// The first code wins: a request for 2 followed by one for 0 still ends with 2.
void Runner_RequestExit(int code) {
    RunnerProcessState& p = *g_process;
    if (!p.exitRequested) p.exitCode = code;
    p.exitRequested = true;
}

// A null game withdraws the choice. The return game is copied in either case from the file
// Runner_SetCurrentGameFile kept.
void Runner_SetNextGame(const char* game, const char* savePrefix) {
    RunnerProcessState& p = *g_process;
    p.hasNextGame = game != nullptr;
    p.nextGame = game != nullptr ? game : "";
    p.nextSavePrefix = savePrefix != nullptr ? savePrefix : "";
    p.hasReturnGame = p.hasCurrentGameFile;
    p.returnGame = p.currentGameFile;
}

bool Runner_NextGameChosen() {
    return g_process->hasNextGame;
}

// A null path is ignored without using up the single chance to set the name.
void Runner_SetCurrentGameFile(const char* path) {
    RunnerProcessState& p = *g_process;
    if (p.hasCurrentGameFile || path == nullptr) return;
    p.hasCurrentGameFile = true;
    p.currentGameFile = path;
}

// Read once and kept, a failed read included, so the returned pointer stays valid.
const char* Runner_GetExePath() {
    static std::string* path = nullptr;
    if (path == nullptr) {
        char buffer[4096];
        // readlink adds no terminating zero, so the string is built from the length it returns; at
        // most 4095 bytes are taken.
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        path = new std::string(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string());
    }
    return path->c_str();
}

// With an unknown program path this is "", and Runner_Main then looks for data.win in the current
// directory.
std::string Runner_GetExeFolder() {
    return FolderOf(Runner_GetExePath());
}

// The loaded game's file comes before the one from the options. Only a found folder is cached, so
// a call made too early gets "" and a later one can still succeed. The pointer is good until
// Runner_FreeEntryGlobals.
const char* Runner_GetGameDirectory() {
    RunnerProcessState& p = *g_process;
    if (!p.hasGameDirectory) {
        const char* file = GameData_GameFile();
        std::string path = file != nullptr && file[0] != '\0' ? file : Runner_Options().gameFile;
        if (path.empty()) return "";
        // The folder ends in one separator of this platform.
        std::string folder = FolderOf(path);
        if (folder.empty()) return "";
        // Turns a trailing '\' into '/': "games\x.win" gives "games/".
        folder.back() = '/';
        p.gameDirectory = folder;
        p.hasGameDirectory = true;
    }
    return p.gameDirectory.c_str();
}

// Built on the first call that has every piece: data home "/h/data" and folder name "Foo" give
// "/h/data/Foo/". Until then the answer is "" and nothing is cached.
const char* Runner_GetSavePrefix() {
    RunnerProcessState& p = *g_process;
    if (!p.savePrefix.empty()) return p.savePrefix.c_str();
    const char* gameName = GameData_GameName();
    const char* folderName = GameData_SaveFolderName();
    if (gameName == nullptr || gameName[0] == '\0' || folderName == nullptr || folderName[0] == '\0') return "";
    // Local and roaming application data share one folder here, so the
    // header's choice between them changes nothing.
    std::string home = Platform_DataHome();
    if (home.empty()) return "";
    if (home.back() != '/') home += '/';
    p.savePrefix = home + folderName + "/";
    DebugConsole->Output("SavePrePend = %s\n", p.savePrefix.c_str());
    return p.savePrefix.c_str();
}

void Runner_SetWorkingDirectory(const char* gameFile) {
    RunnerProcessState& p = *g_process;
    if (p.hasWorkingDirectory || gameFile == nullptr) return;
    // Set before the folder is known, so a bare file name settles the directory as "" and later
    // calls change nothing.
    p.hasWorkingDirectory = true;
    p.workingDirectory = FolderOf(gameFile);
    if (p.workingDirectory.empty()) return;
    std::string row(kHashRow, '#');
    DebugConsole->Output("%s\n", row.c_str());
    DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", p.workingDirectory.c_str());
    DebugConsole->Output("%s\n", row.c_str());
}

const char* Runner_GetWorkingDirectory() {
    return g_process->workingDirectory.c_str();
}

// Clearing the flags makes the next pass work the folders out again. shrink_to_fit asks for the
// memory back, which clear alone keeps. The save prefix is left in place.
void Runner_FreeEntryGlobals() {
    RunnerProcessState& p = *g_process;
    Runner_SetGameFile(nullptr);
    p.hasWorkingDirectory = false;
    p.workingDirectory.clear();
    p.workingDirectory.shrink_to_fit();
    p.hasGameDirectory = false;
    p.gameDirectory.clear();
    p.gameDirectory.shrink_to_fit();
}

void Runner_SetWindowPump(RunnerWindowPump pump) {
    g_windowPump = pump;
}

void Runner_SetWindowWait(RunnerWindowWait wait) {
    g_windowWait = wait;
}

bool Runner_WaitMessages(int milliseconds) {
    return g_windowWait != nullptr && g_windowWait(milliseconds);
}

void Runner_SetDialogPump(RunnerDialogPump pump) {
    g_dialogPump = pump;
}

bool Runner_HasWindowPump() {
    return g_windowPump != nullptr;
}

void Runner_PumpMessages() {
    RunnerProcessState& p = *g_process;
    // Synthetic key events wait in their own queue, like posted messages.
    IO_DeliverSyntheticKeys();
    // The window pump's quit is only noted here, so it and one from Runner_PostQuit are handled by
    // the same code below, after the dialogs had their turn.
    if (g_windowPump != nullptr && g_windowPump()) p.quitPosted = true;
    if (g_dialogPump != nullptr) g_dialogPump();
    if (p.quitPosted) {
        // Taken as it is acted on; left set, it would stop the game again at every later pump.
        p.quitPosted = false;
        Run_SetRunning(false);
    }
}

void Runner_PostQuit() {
    g_process->quitPosted = true;
}

void Runner_InitPlatform() {
    IO_ZeroPointerBlock();
}

void Runner_ShutdownGdiPlus() {}

void Runner_TidyWorkingFolder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return;
    // Names are gathered first and files moved after the folder is closed, because moving adds and
    // removes entries in the very folder being read. A folder that cannot be opened yields no
    // names.
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) {
            if (std::strchr(entry->d_name, '@') != nullptr) names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    for (const std::string& name : names)
        Runner_MoveAtFile(folder, name.c_str());
}

bool Runner_MoveAtFile(const char* folder, const char* name) {
    if (folder == nullptr || name == nullptr || std::strchr(name, '@') == nullptr) return false;
    std::string base = folder;
    if (base.empty()) return false;
    if (base.back() != '/') base += '/';
    std::string source = base + name;

    // Plain files only: not hidden, not read-only, not a folder, link or device.
    struct stat st;
    if (name[0] == '.' || lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The owner's write bit is tested as well because access grants the superuser writing whatever
    // the mode says.
    if ((st.st_mode & S_IWUSR) == 0 || access(source.c_str(), W_OK) != 0) return false;

    std::vector<std::string> parts;
    std::string text = name;
    size_t start = 0;
    // Two '@'s give three parts, the last being the new file name; "a@@b" gives "a", "" and "b"
    // and is refused below.
    for (;;) {
        size_t at = text.find('@', start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    for (const std::string& part : parts) {
        if (!SafePart(part)) return false;
    }

    std::string target = base;
    // Each level is checked before the next is added, so a link or plain file anywhere along the
    // way stops the move.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        target += parts[i];
        if (!EnsureFolder(target)) return false;
        target += '/';
    }
    target += parts.back();
    // A hard link refuses to replace an existing file, which rename would not.
    if (link(source.c_str(), target.c_str()) != 0) return false;
    // If the old name cannot be removed, the new one is taken back, so the file does not stay
    // under two names.
    if (unlink(source.c_str()) != 0) {
        unlink(target.c_str());
        return false;
    }
    return true;
}

void Runner_InstallHeadlessHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A stack overflow still reaches the handler on a stack of its own.
    static char* altStack = static_cast<char*>(std::malloc(kAltStackSize));
    // Without this memory the handlers are still installed and run on the ordinary stack.
    if (altStack != nullptr) {
        stack_t stack = {};
        stack.ss_sp = altStack;
        stack.ss_size = kAltStackSize;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action = {};
    action.sa_handler = HeadlessSignal;
    // Without this flag the signals would ignore the alternate stack.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(number, &action, nullptr);
    std::set_terminate(HeadlessTerminate);
}

void Runner_HeadlessReportHook(int type, const char* file, int line, const char* expression) {
    // Printing a null text with %s is undefined, so null becomes "".
    if (file == nullptr) file = "";
    if (expression == nullptr) expression = "";
    std::printf("Error type %d at %s line %d in %s", type, file, line, expression);
    // _exit does not flush stdio, so unflushed text would be lost.
    std::fflush(stdout);
    std::fprintf(stderr, "The runner stopped on a run-time error: type %d at %s line %d in %s\n", type, file, line,
                 expression);
    std::fflush(stderr);
    _exit(1);
}
