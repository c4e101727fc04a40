/*
 * Turns a command line into one global option state and passes the results on to the console, the
 * script machine, the error reporter and the game options. Text is cut into tokens through a
 * shared buffer, and the parser walks the token list once, recording tokens for scripts while it
 * sets fields. Publish runs after the walk, so the other modules see the combined outcome and not
 * the steps. The ini keys are applied on top by a separate call that does not publish again.
 */
#include "runner/options.h"

#include <cstring>

#include "core/console.h"
#include "core/ini_file.h"
#include "core/timing.h"
#include "runner/error_report.h"
#include "runner/game_options.h"
#include "script/code.h"
#include "script/interpreter.h"

namespace {

// The short prefix is also the start of the long one, so SetLaunchArgs has to try the long form
// first or "//" would stay in the arguments.
constexpr char kLaunchPrefixLong[] = "tlplayer://";
constexpr char kLaunchPrefix[] = "tlplayer:";

// Runner_ResetOptions assigns over this object instead of replacing it, so references handed out
// by Runner_Options stay valid.
RunnerOptionState* g_options = new RunnerOptionState();
char g_token[RUNNER_TOKEN_MAX + 1];
std::vector<std::string> g_parameters;

// The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing as negative where
// char is signed. The terminating zero counts as a separator too, so scanning loops test for it
// first.
bool IsSeparator(char c) {
    return static_cast<unsigned char>(c) < '!';
}

// atoi without the locale: white space, a sign, digits; saturating.
int32_t TextToInt(const char* text) {
    // Text without digits gives 0, and scanning stops at the first other character: " -12x" gives
    // -12.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Held at 2147483648, one above the largest int32, so that a minus sign can still produce
        // the smallest int32. The positive case is cut by one further down.
        if (value > INT32_MAX + int64_t{1}) value = INT32_MAX + int64_t{1};
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Tokens past the limit are dropped silently; the parser still acts on them.
void AddParameter(const char* token) {
    if (static_cast<int>(g_parameters.size()) < RUNNER_MAX_PARAMETERS) g_parameters.emplace_back(token);
}

void SetDebug(bool on) {
    RunnerOptionState& o = *g_options;
    o.debug = on;
    // The bits are added, so an audio bit set by an earlier "-audiodebug" survives.
    if (on) o.debugOverlay |= RUNNER_OVERLAY_BANNER | RUNNER_OVERLAY_TIMING;
}

void SetTrace(bool on) {
    g_options->trace = on;
    // Written at once because Runner_ReadDefaultKeys calls this without a Publish afterwards.
    g_VMState.traceCalls = on ? 1 : 0;
}

void SetLaunchArgs(const std::string& token) {
    size_t prefix = token.compare(0, sizeof kLaunchPrefixLong - 1, kLaunchPrefixLong) == 0
                        ? sizeof kLaunchPrefixLong - 1
                        : sizeof kLaunchPrefix - 1;
    std::string args = token.substr(prefix);
    if (!args.empty() && args.back() == '/') args.pop_back();
    g_options->hasLaunchArgs = true;
    g_options->launchArgs = args;
}

// What the other modules read of the options.
void Publish() {
    const RunnerOptionState& o = *g_options;
    Console_Options().headless = o.headless;
    Code_SetExecutionEnabled(o.codeExecution);
    Runner_SetShowErrors(o.showErrors);
    g_VMState.traceCalls = o.trace ? 1 : 0;

    OptionsCommandLine switches;
    switches.inAWindow = o.inAWindow;
    // "-novb" wins over "-multivb" in these switches, whichever came first.
    switches.multiVB = o.vertexBufferMethodSet && !o.noVertexBuffers;
    switches.noVB = o.noVertexBuffers;
    switches.manualVSync = o.alternateSync;
    switches.sleepMargin = o.sleepMarginSet;
    Options_SetCommandLine(switches);
}

}  // namespace

RunnerOptionState& Runner_Options() {
    return *g_options;
}

void Runner_ResetOptions() {
    *g_options = RunnerOptionState();
    g_parameters.clear();
    g_token[0] = '\0';
    Console_Options() = ConsoleOptions();
    // Set by hand, since Publish passes on only whether a margin was given and not its value.
    SleepMargin = g_options->sleepMargin;
    Runner_WindowsOptions() = RunnerWindowsOptions();
    Publish();
}

void Runner_SetGameFile(const char* path) {
    g_options->hasGameFile = path != nullptr;
    // A std::string must not be assigned from a null pointer, hence the empty text.
    g_options->gameFile = path != nullptr ? path : "";
}

size_t Runner_Tokenize(size_t position, const char* text, bool list) {
    // Cleared first, so that the early returns leave an empty token and not the previous one.
    g_token[0] = '\0';
    if (text == nullptr || text[position] == '\0') return position;
    while (text[position] != '\0' && IsSeparator(text[position]))
        ++position;
    if (text[position] == '\0') return position;

    size_t length = 0;
    bool quoted = false;
    for (; text[position] != '\0'; ++position) {
        char c = text[position];
        if (c == '"') {
            // Quote marks may open and close in mid-token: a" "b gives the single token "a b".
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        // Excess bytes are skipped but still consumed, so the rest of a long token does not come
        // back as a second one.
        if (length < RUNNER_TOKEN_MAX) g_token[length++] = c;
    }
    g_token[length] = '\0';
    if (list) AddParameter(g_token);
    return position;
}

const char* Runner_Token() {
    return g_token;
}

std::vector<std::string> Runner_SplitCommandLine(const char* text) {
    std::vector<std::string> tokens;
    if (text == nullptr) return tokens;
    size_t position = 0;
    for (;;) {
        // White space at the end of the text holds no token.
        while (text[position] != '\0' && IsSeparator(text[position]))
            ++position;
        if (text[position] == '\0') break;
        // The character here is no separator, so each call consumes at least one and the loop
        // ends. A pair of quote marks yields an empty token, which is kept.
        position = Runner_Tokenize(position, text, false);
        tokens.emplace_back(g_token);
    }
    return tokens;
}

std::string Runner_JoinArguments(int argc, const char* const* argv) {
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) text += ' ';
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        if (arg[0] == '\0') {
            // Without the quote marks an empty or null argument would vanish when the text is
            // split again.
            text += "\"\"";
            continue;
        }
        bool quoted = false;
        for (const char* p = arg; *p != '\0'; ++p) {
            if (*p == '"') {
                quoted = !quoted;
                text += '"';
            } else if (!quoted && IsSeparator(*p)) {
                // Quoted on its own, so that it stays inside the token.
                text += '"';
                // For example, the argument "a b" is written as a" "b. Separators already inside
                // the user's own quote marks are copied plainly.
                text += *p;
                text += '"';
            } else {
                text += *p;
            }
        }
        // Closes an unmatched quote mark, which would otherwise swallow the space and the next
        // argument.
        if (quoted) text += '"';
    }
    return text;
}

void Runner_ParseOptions(const std::vector<std::string>& arguments) {
    RunnerOptionState& o = *g_options;
    // Fields missing from this list, such as trace and gameFile, carry over from an earlier parse.
    o.debug = false;
    o.debugOverlay = 0;
    o.debugger = false;
    o.debuggerWait = false;
    o.extensionCallsOff = false;
    o.codeExecution = true;
    o.audioOff = false;
    o.inAWindow = false;
    o.record = false;
    o.playback = false;
    g_parameters.clear();

    ConsoleOptions& console = Console_Options();
    size_t count = arguments.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& token = arguments[i];
        AddParameter(token.c_str());
        // The argument of an option is the next token, listed like any other.
        auto next = [&]() -> std::string {
            if (i + 1 >= count) return std::string();
            // Moving the index keeps the argument from being read as an option: "-game -debug"
            // names a file "-debug".
            ++i;
            AddParameter(arguments[i].c_str());
            return arguments[i];
        };

        if (token == "-debug") {
            // Order matters: "-debug -game x" switches debugging on, while "-game x -debug" does
            // not.
            if (!o.hasGameFile) SetDebug(true);
        } else if (token == "-trace") {
            SetTrace(true);
        } else if (token == "-ext") {
            o.extensionCallsOff = true;
        } else if (token == "-noerrors") {
            o.showErrors = false;
        } else if (token == "-oldexec") {
            o.codeExecution = false;
        } else if (token == "-noaudio") {
            o.audioOff = true;
        } else if (token == "-inawindow") {
            o.inAWindow = true;
        } else if (token == "-game") {
            o.gameFile = next();
            o.hasGameFile = true;
        } else if (token == "-exit") {
            o.exitGame = next();
            o.hasExitGame = true;
        } else if (token == "-dir") {
            o.folder = next();
        } else if (token == "-record") {
            o.record = true;
            o.recordFile = next();
        } else if (token == "-playback") {
            o.playback = true;
            // Recording and playback share one file name, so the later option decides it.
            o.recordFile = next();
        } else if (token == "-steam") {
            o.sandbox = true;
        } else if (token == "-software") {
            o.softwareVertexProcessing = true;
        } else if (token == "-intel") {
            o.manualClears = true;
        } else if (token == "-audiodebug") {
            o.debugOverlay |= RUNNER_OVERLAY_AUDIO;
        } else if (token == "-networkdebug") {
            o.networkDebug = true;
        } else if (token == "-debugger") {
            o.debugger = true;
        } else if (token == "-debuggerwait") {
            o.debugger = true;
            o.debuggerWait = true;
        } else if (token == "-vanillaGFX") {
            o.vanillaGraphics = true;
        } else if (token == "-output") {
            console.outputFile = next();
            console.output = true;
        } else if (token == "-debugoutput") {
            console.debugOutputFile = next();
            console.debugOutput = true;
        } else if (token == "-headless") {
            o.headless = true;
        } else if (token == "-profiledump") {
            // Two statements fix the order: the file name comes first, then the interval.
            o.profileDumpFile = next();
            o.profileDumpInterval = TextToInt(next().c_str());
            o.profileDump = true;
        } else if (token.compare(0, sizeof kLaunchPrefix - 1, kLaunchPrefix) == 0) {
            // The short prefix matches both launch forms.
            SetLaunchArgs(token);
        } else if (token == "-sleepmargin") {
            o.sleepMargin = TextToInt(next().c_str());
            o.sleepMarginSet = true;
            SleepMargin = o.sleepMargin;
        } else if (token == "-multivb") {
            o.vertexBufferMethodSet = true;
            o.singleVertexBuffer = false;
            Runner_WindowsOptions().vertexBufferMethod = 1;
        } else if (token == "-novb") {
            o.vertexBufferMethodSet = true;
            o.noVertexBuffers = true;
            Runner_WindowsOptions().vertexBufferMethod = 2;
        } else if (token == "-compresstextures") {
            o.compressTextures = true;
        } else if (token == "-manualvsync") {
            o.alternateSync = true;
            Runner_WindowsOptions().alternateSync = true;
        }
    }
    Publish();
}

void Runner_ParseOptions(const char* text) {
    Runner_ParseOptions(Runner_SplitCommandLine(text));
}

int Runner_ParameterCount() {
    return static_cast<int>(g_parameters.size());
}

const char* Runner_ParameterString(int index) {
    if (index < 0 || index >= static_cast<int>(g_parameters.size())) return nullptr;
    // The pointer lasts until the next parse or reset clears the list.
    return g_parameters[static_cast<size_t>(index)].c_str();
}

void Runner_ReadDefaultKeys(IniFile* ini) {
    if (ini == nullptr) return;
    // The keys must stay in the order of RunnerOrientation, as the loop index selects both key and
    // flag.
    static const char* const kOrientationKeys[RUNNER_ORIENT_COUNT] = {"OrientLandscape", "OrientLandscapeFlipped",
                                                                      "OrientPortrait", "OrientPortraitFlipped"};
    RunnerOptionState& o = *g_options;
    for (int i = 0; i < RUNNER_ORIENT_COUNT; ++i)
        o.orientation[i] = ini->ReadInt("DEFAULT", kOrientationKeys[i], 1) != 0;
    // The presence test lets a missing key leave the command line's choice alone, while "Debug=0"
    // overrides it.
    if (ini->FindKey("DEFAULT", "Debug") != nullptr) {
        bool on = ini->ReadInt("DEFAULT", "Debug", 0) != 0;
        o.debug = on;
        if (on) SetDebug(true);
    }
    if (ini->FindKey("DEFAULT", "Trace") != nullptr) SetTrace(ini->ReadInt("DEFAULT", "Trace", 0) != 0);
}
