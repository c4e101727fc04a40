// Two last-resort user interfaces: the "Code Error" dialog that shows an error
// report and lets the player abort the game, ignore the error, copy the text or
// clear it; and the handler that ends the process when memory runs out.
//
// The dialog goes through the platform's dialog driver as a message box whose
// buttons stand for the dialog's commands; Copy and Clear keep the dialog
// open, so the box is shown again after them.
#pragma once

#include <cstddef>
#include <string>

// Command ids of the dialog's controls.
constexpr int ERRORDLG_TEXT = 1001;
constexpr int ERRORDLG_ABORT = 3;
constexpr int ERRORDLG_IGNORE = 4;
constexpr int ERRORDLG_COPY = 1063;
constexpr int ERRORDLG_CLEAR = 1064;

// What Runner_ShowErrorDialog hands the dialog. The text (UTF-8) belongs to
// the caller; Clear sets it to null.
struct ErrorRecord {
    const char* text = nullptr;
    bool mayIgnore = false;
};
extern ErrorRecord g_ErrorRecord;

// The dialog as its procedure sees it.
struct ErrorDialogWindow {
    std::string editText;
    bool ignoreVisible = false;
    bool ended = false;
    // 1 Abort, 0 Ignore.
    int endCode = 0;
};

enum class ErrorDialogMessage { InitDialog, Command };

// The dialog procedure: true when it handled the message.
bool ErrorDialog_Proc(ErrorDialogWindow* window, ErrorDialogMessage message, int command);

// Runs the dialog modally with the error record; 1 when the player chose
// Abort, 0 for Ignore. Closing the box counts as Ignore when Ignore is
// offered, else as Abort.
int ErrorDialog_Show();

// What the dialog needs of the main loop, installed at start-up. Without a
// pump nothing is drained; without a sleep routine the thread sleeps.
struct ErrorDialogHooks {
    void (*pumpMessages)() = nullptr;
    void (*sleepMilliseconds)(int milliseconds) = nullptr;
};
ErrorDialogHooks ErrorDialog_SetHooks(const ErrorDialogHooks& hooks);

// Shows "Out of Memory!" (not when headless), prints the requested size on
// standard output and ends the process with -1.
[[noreturn]] void OutOfMemory_Handler(size_t size);

// Run before the program's entry point and at its end: they make failed
// allocations of the memory manager and of new end in OutOfMemory_Handler and
// bracket the memory manager's life.
void ErrorDialog_ProgramStart();
void ErrorDialog_ProgramEnd();

// Start-up calls these on every platform; this one has nothing to do in them.
inline void Runner_PlatformStartUpEarly() {}
inline void Runner_PlatformStartUpLate() {}
