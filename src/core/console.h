// The two engine consoles: DebugConsole takes the engine's own progress and
// diagnostics, OutputConsole what the game prints. Both write to standard
// output (not when headless) and append each line to their log file, if any.
#pragma once

#include <cstdarg>
#include <string>

#define RUNNER_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

struct tagIConsole {
    constexpr tagIConsole() = default;
    virtual ~tagIConsole() = default;
    // Answers true in every console; kept for the interface's shape.
    virtual bool Query(int a, int b);
    // printf-style; callers end their own lines with "\n".
    virtual void Output(const char* format, ...) RUNNER_PRINTF(2, 3) = 0;
};

class TConsole : public tagIConsole {
public:
    // The debug flag picks the log file ("-debugoutput" or "-output").
    constexpr explicit TConsole(bool debug) : m_debug(debug) {}
    void Output(const char* format, ...) override RUNNER_PRINTF(2, 3);
    void OutputV(const char* format, va_list args);

private:
    bool m_debug;
};

// Usable from the first static constructor to the last static destructor.
extern tagIConsole* const DebugConsole;
extern tagIConsole* const OutputConsole;

// Receives every formatted text of both consoles while installed (the
// remote debugger's capture); null stops forwarding. Any thread.
using ConsoleForwarder = void (*)(const char* text);
void Console_SetForwarder(ConsoleForwarder forwarder);

// Set from the command line ("-headless", "-debugoutput", "-output").
struct ConsoleOptions {
    bool headless = false;
    bool debugOutput = false;
    std::string debugOutputFile;
    bool output = false;
    std::string outputFile;
};
ConsoleOptions& Console_Options();
