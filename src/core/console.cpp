#include "core/console.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr size_t kLogLineSize = 4096;

// Built at compile time and never destroyed, so other globals can log while
// they are constructed and destroyed.
union StaticConsole {
    TConsole console;
    constexpr explicit StaticConsole(bool debug) : console(debug) {}
    ~StaticConsole() {}
};

constinit StaticConsole g_debugConsole(true);
constinit StaticConsole g_outputConsole(false);
constinit std::atomic<ConsoleForwarder> g_forwarder{nullptr};

// Opened and closed on every line, so the file is complete after each one
// and other programs can read it while the game runs.
void AppendToLog(const std::string& path, const char* text, size_t length) {
    FILE* f = std::fopen(path.c_str(), "a+");
    if (f == nullptr) return;
    if (length > 0) std::fwrite(text, 1, length, f);
    std::fclose(f);
}

}  // namespace

tagIConsole* const DebugConsole = &g_debugConsole.console;
tagIConsole* const OutputConsole = &g_outputConsole.console;

ConsoleOptions& Console_Options() {
    static ConsoleOptions* options = new ConsoleOptions();
    return *options;
}

void Console_SetForwarder(ConsoleForwarder forwarder) {
    g_forwarder.store(forwarder, std::memory_order_release);
}

bool tagIConsole::Query(int, int) {
    return true;
}

void TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
    if (format == nullptr) return;
    const ConsoleOptions& options = Console_Options();

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (ConsoleForwarder forward = g_forwarder.load(std::memory_order_acquire); forward != nullptr) {
        char text[kLogLineSize];
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
            forward(text);
        } else if (n >= 0) {
            // Texts longer than a log line reach the forwarder whole.
            std::string whole(static_cast<size_t>(n) + 1, '\0');
            va_copy(copy, args);
            std::vsnprintf(whole.data(), whole.size(), format, copy);
            va_end(copy);
            forward(whole.c_str());
        }
    }
    if (!options.headless) {
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(stdout, format, copy);
        va_end(copy);
    }

    const std::string* logFile = nullptr;
    if (m_debug && options.debugOutput) logFile = &options.debugOutputFile;
    if (!m_debug && options.output) logFile = &options.outputFile;
    if (logFile != nullptr) {
        // The log gets the first 4095 characters; the text is written as
        // data, so a '%' left after formatting reaches the file unchanged.
        char line[kLogLineSize];
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        if (n >= 0) {
            size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
            AppendToLog(*logFile, line, length);
        }
    }
#pragma GCC diagnostic pop
    std::fflush(stdout);
}
