// The runner's options: the command line of each pass of the restart loop,
// the parameter list that parameter_count and parameter_string read, and the
// [DEFAULT] keys of options.ini (its [Windows] keys are read with the game
// options, game_options.h).
//
// A command line is a list of arguments, one token each. The program's own
// arguments arrive split by the shell; Runner_JoinArguments writes them as
// one text that the tokenizer splits back into the same arguments, each
// tokenized as the user typed it (quote marks group and are dropped). A
// restart builds its list directly, so a path holding a quote mark stays one
// argument and can never turn into options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/timing.h"

class IniFile;

// The tokenizer's buffer holds at most this many bytes of a token; longer
// tokens are cut there (the rest is consumed and dropped).
constexpr size_t RUNNER_TOKEN_MAX = 4095;
// The parameter list keeps the first this many tokens; later ones still take
// effect as options.
constexpr int RUNNER_MAX_PARAMETERS = 100;

// Bits of the debug overlay's display word.
constexpr uint32_t RUNNER_OVERLAY_BANNER = 0x01;
constexpr uint32_t RUNNER_OVERLAY_TIMING = 0x02;
constexpr uint32_t RUNNER_OVERLAY_AUDIO = 0x10;

// Orientations that options.ini may allow, in the order of its keys.
enum RunnerOrientation {
    RUNNER_ORIENT_LANDSCAPE,
    RUNNER_ORIENT_LANDSCAPE_FLIPPED,
    RUNNER_ORIENT_PORTRAIT,
    RUNNER_ORIENT_PORTRAIT_FLIPPED,
    RUNNER_ORIENT_COUNT
};

struct RunnerOptionState {
    // Reset at every parse.
    bool debug = false;
    uint32_t debugOverlay = 0;
    bool extensionCallsOff = false;
    bool codeExecution = true;
    bool audioOff = false;
    bool inAWindow = false;
    bool record = false;
    bool playback = false;

    // Kept from one pass to the next unless an option sets them.
    bool trace = false;
    bool showErrors = true;
    bool hasGameFile = false;
    std::string gameFile;
    bool hasExitGame = false;
    std::string exitGame;
    std::string folder;
    std::string recordFile;
    bool sandbox = false;
    bool softwareVertexProcessing = false;
    bool manualClears = false;
    bool networkDebug = false;
    // "-debugger" listens for a remote debugger; "-debuggerwait" also holds
    // the game until one resumes it.
    bool debugger = false;
    bool debuggerWait = false;
    bool vanillaGraphics = false;
    bool headless = false;
    bool profileDump = false;
    std::string profileDumpFile;
    int32_t profileDumpInterval = 0;
    bool hasLaunchArgs = false;
    std::string launchArgs;
    int32_t sleepMargin = kDefaultSleepMargin;
    bool sleepMarginSet = false;
    bool vertexBufferMethodSet = false;
    bool singleVertexBuffer = true;
    bool noVertexBuffers = false;
    bool compressTextures = false;
    bool alternateSync = false;
    bool orientation[RUNNER_ORIENT_COUNT] = {true, true, true, true};
};

RunnerOptionState& Runner_Options();
// Back to the state of a fresh process (tests).
void Runner_ResetOptions();

// The game file known before the parse ("data.win" beside the program);
// null forgets it. "-debug" counts only while no game file is known.
void Runner_SetGameFile(const char* path);

// Scans the token that starts at or after position: characters below '!'
// are skipped, then characters are taken up to the end of the text or a
// character below '!' outside quote marks; a quote mark switches quoting and
// is not kept. The token is left in Runner_Token() and, with list set,
// appended to the parameter list. Returns the position of the character that
// ended the token (the position unchanged for a null text or one at its end).
size_t Runner_Tokenize(size_t position, const char* text, bool list);
// The token most recently scanned.
const char* Runner_Token();

// Every token of a text, in order (no parameter list involved).
std::vector<std::string> Runner_SplitCommandLine(const char* text);
// The arguments as one text whose tokens are the arguments, each tokenized
// on its own as the user typed it: white space inside an argument stays in
// it, an empty argument stays an empty token, and an argument's unmatched
// quote mark ends with it.
std::string Runner_JoinArguments(int argc, const char* const* argv);

// Resets the option state that each parse resets and the parameter list,
// then applies the options in order. Unknown tokens stay in the parameter
// list and change nothing; an option missing its argument gets "".
void Runner_ParseOptions(const std::vector<std::string>& arguments);
void Runner_ParseOptions(const char* text);

// The parameter list of the last parse.
int Runner_ParameterCount();
// Null outside 0 .. count - 1.
const char* Runner_ParameterString(int index);

// The [DEFAULT] keys: the four orientation flags (1 when absent), Debug and
// Trace (each only when present). Run after the [Windows] keys.
void Runner_ReadDefaultKeys(IniFile* ini);
