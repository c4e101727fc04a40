/*
 * Shows the code-error box for the text in g_ErrorRecord and ends the process when memory runs
 * out. ErrorDialog_Show keeps a window record without a real window: ErrorDialog_Proc fills it,
 * each button answer goes back through that function, and the box is shown again until the record
 * is marked ended. A static object installs the out-of-memory handlers and starts the memory
 * manager before main, and stops it at exit. The error record must be filled before the box is
 * asked for.
 */
#include "runner/error_dialog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "core/console.h"
#include "core/memory_manager.h"
#include "platform/dialog/dialog_backend.h"

ErrorRecord g_ErrorRecord;

namespace {

ErrorDialogHooks g_hooks;

void Pump() {
    if (g_hooks.pumpMessages != nullptr) g_hooks.pumpMessages();
}

// An installed hook replaces the real sleep entirely.
void SleepFor(int milliseconds) {
    if (g_hooks.sleepMilliseconds != nullptr) {
        g_hooks.sleepMilliseconds(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A failed new does not tell its size.
void NewHandler() {
    // Returning from a new handler makes new try again, so this relies on the call ending the
    // process; the report then says 0 bytes.
    OutOfMemory_Handler(0);
}

// Before the entry point, as the program's own start-up does it.
struct ProgramLifetime {
    ProgramLifetime() { ErrorDialog_ProgramStart(); }
    ~ProgramLifetime() { ErrorDialog_ProgramEnd(); }
    ProgramLifetime(const ProgramLifetime&) = delete;
    ProgramLifetime& operator=(const ProgramLifetime&) = delete;
};
// Declared after the globals above, so it is built after them and destroyed before them.
const ProgramLifetime g_programLifetime;

}  // namespace

// Only Abort and Ignore end the window, with codes 1 and 0. Copy and Clear are handled but leave
// it open, and an unknown command answers false.
bool ErrorDialog_Proc(ErrorDialogWindow* window, ErrorDialogMessage message, int command) {
    if (window == nullptr) return false;
    if (message == ErrorDialogMessage::InitDialog) {
        window->ignoreVisible = g_ErrorRecord.mayIgnore;
        window->editText = g_ErrorRecord.text != nullptr ? g_ErrorRecord.text : "";
        window->ended = false;
        return true;
    }
    switch (command) {
        case ERRORDLG_ABORT:
            window->ended = true;
            window->endCode = 1;
            return true;
        case ERRORDLG_IGNORE:
            window->ended = true;
            window->endCode = 0;
            return true;
        case ERRORDLG_COPY:
            // Copies the record's text, not the shown one, so after Clear the clipboard is left as
            // it was.
            if (g_ErrorRecord.text != nullptr) Dialog_GetBackend()->SetClipboardText(g_ErrorRecord.text);
            return true;
        case ERRORDLG_CLEAR:
            // Only the pointer is dropped; the text is not freed here.
            g_ErrorRecord.text = nullptr;
            window->editText = " ";
            return true;
        default:
            return false;
    }
}

int ErrorDialog_Show() {
    SleepFor(100);
    Pump();
    SleepFor(100);
    Pump();

    ErrorDialogWindow window;
    ErrorDialog_Proc(&window, ErrorDialogMessage::InitDialog, 0);

    // Four is the most there can be; without Ignore only three are filled.
    DialogButton buttons[4];
    int count = 0;
    // The last flag is set on one button only: Ignore when it is offered, otherwise Abort.
    buttons[count++] = {ERRORDLG_ABORT, "Abort", true, !window.ignoreVisible};
    if (window.ignoreVisible) buttons[count++] = {ERRORDLG_IGNORE, "Ignore", false, true};
    buttons[count++] = {ERRORDLG_COPY, "Copy", false, false};
    buttons[count++] = {ERRORDLG_CLEAR, "Clear", false, false};

    while (!window.ended) {
        // Built anew each time round, since Clear changes the text that the message pointer refers
        // to.
        MessageBoxRequest request;
        request.title = "Code Error";
        request.message = window.editText.c_str();
        request.icon = DialogIcon::Error;
        request.buttons = buttons;
        request.buttonCount = count;
        int answer = Dialog_GetBackend()->ShowMessageBox(request);
        // A box that could not be shown must not be asked again and again.
        if (answer == DIALOG_NO_ANSWER || answer == DIALOG_NOT_SHOWN) answer = Dialog_EscapeAnswer(request);
        ErrorDialog_Proc(&window, ErrorDialogMessage::Command, answer);
    }
    return window.endCode;
}

// Hands back the previous hooks so that a caller can restore them.
ErrorDialogHooks ErrorDialog_SetHooks(const ErrorDialogHooks& hooks) {
    ErrorDialogHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

void OutOfMemory_Handler(size_t size) {
    // A headless run has nobody to close a box, so it goes straight to the printed lines.
    if (!Console_Options().headless) {
        const DialogButton ok[] = {{1, "OK", true, true}};
        MessageBoxRequest request;
        request.title = "Fatal Memory Error";
        request.message = "Out of Memory!";
        request.icon = DialogIcon::Error;
        request.buttons = ok;
        request.buttonCount = 1;
        request.topmost = true;
        Dialog_GetBackend()->ShowMessageBox(request);
    }
    std::printf("Out of Memory allocating %lld bytes\n", static_cast<long long>(size));
    // _Exit need not flush stdio, so both streams are flushed by hand.
    std::fflush(stdout);
    std::fprintf(stderr, "The runner ran out of memory allocating %lld bytes\n", static_cast<long long>(size));
    std::fflush(stderr);
    // Other threads may still run: leave without running static destructors.
    std::_Exit(-1);
}

void ErrorDialog_ProgramStart() {
    // Both handlers are in place before the manager starts, so a failed allocation during its
    // start is already covered.
    std::set_new_handler(NewHandler);
    MemoryManager_SetOutOfMemoryHandler(OutOfMemory_Handler);
    MemoryManager_Init();
}

void ErrorDialog_ProgramEnd() {
    MemoryManager_Term();
}
