// Runtime errors of event code, and the console that collects the text of an
// error report.
//
// Outside quiet mode a runtime error is fatal for the run: the message goes
// to the runner's error report, then the game ends (when it was started by
// another game that waits to be resumed) or the process exits. In quiet mode
// only the error-occurred flag is raised and the caller goes on with its
// default result.
//
// The runner and the interpreter sit above this library, so they reach in
// through hooks installed at start-up (VM_SetErrorHooks).
#pragma once

#include <cstdint>

#include "core/console.h"

struct VMCallFrame;

// The interpreter's quiet-errors byte (a field of its global state lives
// here so that every layer can test it).
extern uint8_t g_VMQuietErrors;
// Raised by a runtime error in quiet mode; cleared before each code run.
extern uint8_t g_VMErrorOccurred;

struct VMErrorHooks {
    // The runner's error report (message, fatal) -> result; also serves
    // non-fatal reports of the engine (VM_ReportError).
    int (*reportError)(const char* message, bool fatal) = nullptr;
    // Requests the end of the game (game_end).
    void (*endGame)() = nullptr;
    // True while the running game was started by another game that waits to
    // be resumed: a fatal error then ends the game instead of the process.
    bool (*isChained)() = nullptr;
    // Ends the process; std::exit when not installed. Tests install a fake.
    void (*exitProcess)(int code) = nullptr;
    // Ends a running frame in quiet mode (position = code length, call
    // depth 0); installed by the interpreter.
    void (*endFrame)(VMCallFrame* frame) = nullptr;
    // Ends every running frame, so that nothing more of the failing code runs
    // after a fatal error whose path returns (the game ends, or the process
    // exit is deferred); installed by the interpreter.
    void (*endAllFrames)() = nullptr;
};

// Installs the hooks; returns the previous set.
VMErrorHooks VM_SetErrorHooks(const VMErrorHooks& hooks);
const VMErrorHooks& VM_GetErrorHooks();

// Hands a message to the runner's error report. Without a runner the line
// "ERROR!!! :: <message>" goes to the output console and the result is 0.
// The message is never used as a format.
int VM_ReportError(const char* message, bool fatal);

// Runtime error inside a running frame: process exit code -1 (255).
void VM_FrameError(VMCallFrame* frame, const char* format, ...) RUNNER_PRINTF(2, 3);
// Runtime error outside a frame: process exit code 1.
void VM_Error(const char* format, ...) RUNNER_PRINTF(1, 2);
// As VM_Error with a message taken literally (script text is never a format).
void VM_ErrorText(const char* message);

// A console that appends everything written to it to one growing text.
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    bool Query(int a, int b) override;
    void Output(const char* format, ...) override RUNNER_PRINTF(2, 3);
    // Appends text as it stands.
    void Append(const char* text);

    const char* Text() const { return m_pText; }
    int32_t Capacity() const { return m_capacity; }

private:
    int32_t m_capacity;
    char* m_pText;
    int32_t m_length;
};
