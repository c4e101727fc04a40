// The one error path of scripts and engine. Runner_ReportError turns a
// message into a report that says where it happened (event and object,
// timeline moment or shader), which line was running and the script call
// stack; Runner_ShowError shows it in the "Code Error" dialog, logs it, keeps it
// for error_last and error_occurred, and stops the game when it is fatal or the
// player chose Abort.
#pragma once

#include <cstdint>
#include <string>

#include "script/runner_hooks.h"

struct RValue;
class VMBuffer;

// The record each running compiled event routine keeps on its own stack
// frame; ScriptCallStackHead is the innermost (null when none runs). A
// routine links its record in on entry, sets line before each statement and
// restores the head on return. Error reports list the chain.
struct ScriptCallRecord {
    ScriptCallRecord* previous;
    const char* name;
    int32_t line;
};
extern ScriptCallRecord* ScriptCallStackHead;

constexpr int32_t ERROR_CONTEXT_SHADER = -1;
constexpr int32_t ERROR_CONTEXT_TIMELINE = 100000;

// Where an error happens. The event dispatch keeps kind, index and number
// equal to event_type, event_object and event_number; a timeline moment sets
// kind 100000, the timeline index and the moment's time; a failed shader
// compilation sets kind -1 with the shader's name.
struct ErrorContext {
    int32_t kind = 0;
    int32_t index = 0;
    int32_t number = 0;
    // Counted from 0.
    int32_t action = 0;
    const char* shaderName = nullptr;
    bool fragmentShader = false;
};
extern ErrorContext g_ErrorContext;

// The code that runs when an error is reported, as the interpreter sees it.
struct ErrorCodePosition {
    const char* name = nullptr;
    // Pairs {code position, text position}; null when the code has none.
    const VMBuffer* lineTable = nullptr;
    const char* source = nullptr;
    int32_t position = 0;
};
using CallStackVisitor = void (*)(void* context, const char* name, int line);

// ErrorReport_Install reads both from the interpreter's state. Without a
// source a report names no code and no call stack.
struct ErrorCodeSource {
    // False when no code runs.
    bool (*currentCode)(ErrorCodePosition* out) = nullptr;
    // Visits the script call stack, innermost first; line -1 when there is none.
    void (*visitCallStack)(CallStackVisitor visit, void* context) = nullptr;
};
ErrorCodeSource ErrorReport_SetCodeSource(const ErrorCodeSource& source);

// What errors need of the rest of the runner, installed at start-up; a null
// member does nothing (a missing timeline name reads "<undefined>").
struct ErrorReportHooks {
    // The window leaves full screen before a dialog opens.
    void (*leaveFullScreen)() = nullptr;
    // Clears all keyboard and mouse state.
    void (*clearInput)() = nullptr;
    // Sets the room-change request to -400.
    void (*requestAbort)() = nullptr;
    // A fatal error ended the game (one the player's Abort made fatal does
    // not count): the error in one line, which the process reports as the
    // reason of its failing end.
    void (*gameFailed)(const char* line) = nullptr;
    // Posts the quit message to the main window.
    void (*postQuit)() = nullptr;
    bool (*debuggerAttached)() = nullptr;
    // Hands an error to the debugger and waits while it holds the game paused.
    void (*debuggerShowError)(const char* text, bool mayIgnore) = nullptr;
    const char* (*timelineName)(int index) = nullptr;
};
ErrorReportHooks ErrorReport_SetHooks(const ErrorReportHooks& hooks);

// Builds the report and shows it unless an abort is under way; the result of
// Runner_ShowError, 0 when skipped.
int Runner_ReportError(const char* message, bool fatal);
// Shows or logs one error text as it stands. 0 when dropped because an abort
// is under way, else 1.
int Runner_ShowError(const char* text, bool fatal);
// The dialog step: true when the player chose Abort.
bool Runner_ShowErrorDialog(const char* text, bool mayIgnore);
// An error text in one line: its lines joined by spaces, without the rules of
// '#' and '_' and without anything after a rule of '-' (the call stack).
std::string Runner_ErrorSummary(const char* text);

// Set by a fatal error or Abort; while set further errors are dropped. Cleared
// when the restart loop goes back to the exit game.
bool Runner_AbortUnderWay();
void Runner_ClearAbort();

// 1 at start; cleared by "-noerrors": errors are then only logged.
void Runner_SetShowErrors(bool show);
bool Runner_GetShowErrors();
// A game option: every error counts as fatal.
void Runner_SetAbortOnAllErrors(bool abort);
bool Runner_GetAbortOnAllErrors();

// error_occurred and error_last, which scripts read and write.
bool Runner_GetErrorOccurred();
void Runner_SetErrorOccurred(bool occurred);
// The string value holding the last error text (undefined before the first error).
RValue* Runner_ErrorLastValue();
// "" before the first error.
const char* Runner_GetLastErrorText();

// The script layer's view of the error path; the runner's full script host
// derives from it.
class RunnerErrorHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override;
    void Runner_ShowError(const char* text, bool fatal) override;
    const char* LastErrorText() override;
};

// Makes this report the value layer's error report, lets it see the
// interpreter's running code and call chain, and installs a RunnerErrorHost
// as the script host.
void ErrorReport_Install();
