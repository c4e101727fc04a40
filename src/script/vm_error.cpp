/*
 * Formats runtime errors, hands them on and ends the run, and gathers console text in a growing
 * buffer. VM_FrameError and VM_Error share one path: in quiet mode they raise g_VMErrorOccurred
 * and return, otherwise the message passes through FormatMessage and VM_ReportError to
 * FinishFatal. What reporting and ending mean is decided by g_hooks, one set for the whole process
 * that VM_SetErrorHooks swaps as a unit. Each hook is tested before its call, so a partly filled
 * set works.
 */
#include "script/vm_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"

uint8_t g_VMQuietErrors = 0;
uint8_t g_VMErrorOccurred = 0;

namespace {

VMErrorHooks g_hooks;

constexpr size_t kMessageSize = 1024;
constexpr size_t kOutputChunk = 16384;
constexpr int32_t kInitialCapacity = 102400;

// After the report: end the game when another game waits to be resumed,
// otherwise the process. When either returns, the code that failed (and
// every frame it runs in) stops here.
void FinishFatal(int exitCode) {
    if (g_hooks.isChained != nullptr && g_hooks.isChained()) {
        if (g_hooks.endGame != nullptr) g_hooks.endGame();
    } else if (g_hooks.exitProcess != nullptr) {
        g_hooks.exitProcess(exitCode);
    } else {
        std::exit(exitCode);
    }
    // Reached when the game end or the exitProcess hook returns; std::exit never does.
    if (g_hooks.endAllFrames != nullptr) g_hooks.endAllFrames();
}

// Formats into a fixed buffer; a longer message is cut at the buffer's end
// (vsnprintf always terminates it).
RUNNER_PRINTF(3, 0) void FormatMessage(char* buffer, size_t size, const char* format, va_list args) {
    int n = std::vsnprintf(buffer, size, format, args);
    // A negative result is a formatting error that may leave the buffer unspecified, so the
    // callers get an empty text.
    if (n < 0) buffer[0] = '\0';
}

}  // namespace

VMErrorHooks VM_SetErrorHooks(const VMErrorHooks& hooks) {
    VMErrorHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const VMErrorHooks& VM_GetErrorHooks() {
    return g_hooks;
}

int VM_ReportError(const char* message, bool fatal) {
    if (message == nullptr) message = "";
    if (g_hooks.reportError != nullptr) return g_hooks.reportError(message, fatal);
    OutputConsole->Output("ERROR!!! :: %s\n", message);
    return 0;
}

void VM_FrameError(VMCallFrame* frame, const char* format, ...) {
    if (g_VMQuietErrors != 0) {
        // A missing hook or a null frame skips the ending, but the flag below is raised either
        // way.
        if (g_hooks.endFrame != nullptr && frame != nullptr) g_hooks.endFrame(frame);
        g_VMErrorOccurred = 1;
        return;
    }
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    FormatMessage(message, sizeof message, format, args);
    va_end(args);
    VM_ReportError(message, true);
    FinishFatal(-1);
}

void VM_Error(const char* format, ...) {
    if (g_VMQuietErrors != 0) {
        g_VMErrorOccurred = 1;
        return;
    }
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    FormatMessage(message, sizeof message, format, args);
    va_end(args);
    VM_ReportError(message, true);
    FinishFatal(1);
}

void VM_ErrorText(const char* message) {
    VM_Error("%s", message != nullptr ? message : "");
}

TErrStreamConsole::TErrStreamConsole()
    : m_capacity(kInitialCapacity),
      m_pText(static_cast<char*>(MemoryManager_Alloc(kInitialCapacity, "VM_Exec", 167, true))),
      m_length(0) {}

TErrStreamConsole::~TErrStreamConsole() {
    MemoryManager_Free(m_pText);
}

bool TErrStreamConsole::Query(int, int) {
    return true;
}

void TErrStreamConsole::Output(const char* format, ...) {
    // One formatted piece is cut at 16383 bytes, the size of the formatting buffer.
    static char buffer[kOutputChunk];
    va_list args;
    va_start(args, format);
    FormatMessage(buffer, sizeof buffer, format, args);
    va_end(args);
    // Append copies the piece out at once, which matters because the static buffer is shared by
    // all consoles.
    Append(buffer);
}

void TErrStreamConsole::Append(const char* text) {
    if (text == nullptr) return;
    size_t added = std::strlen(text);
    if (added > static_cast<size_t>(INT32_MAX / 2)) return;
    auto len = static_cast<int32_t>(added);
    // At length 102000 a piece of 500 gives 102502, past the initial 102400, so the capacity
    // becomes 500 + 102400 + 1024 = 103924.
    if (m_length + len + 2 >= m_capacity) {
        int32_t capacity = len + m_capacity + 1024;
        m_pText = static_cast<char*>(MemoryManager_Realloc(m_pText, static_cast<size_t>(capacity), "VM_Exec", 182));
        m_capacity = capacity;
    }
    // The terminator is copied too but not counted in m_length, so the next piece overwrites it
    // and the text stays one string.
    std::memcpy(m_pText + m_length, text, added + 1);
    m_length += len;
}
