/*
 * Tests how a command line becomes tokens, how the tokens set options, and how an ini file then
 * fills in what the command line left open. Results land in process-wide state: the option
 * structs, the console options, SleepMargin and the trace flag of g_VMState. The fixture therefore
 * resets the options before and after each test. Within a test the state carries over from one
 * parse to the next, and several cases depend on that.
 */
#include "runner/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "core/ini_file.h"
#include "core/timing.h"
#include "runner/error_report.h"
#include "runner/game_options.h"
#include "script/code.h"
#include "script/interpreter.h"

namespace {

using Tokens = std::vector<std::string>;

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { Runner_ResetOptions(); }
    void TearDown() override { Runner_ResetOptions(); }
};

struct SplitCase {
    const char* text;
    Tokens tokens;
};

TEST_F(OptionsTest, SplitsTokensAsTheTokenizerDoes) {
    // Blank text gives no token, but a pair of quote marks gives an empty one. Quotes do not
    // split: a"b c"d is a single token, ab cd, and an unclosed quote runs to the end of the text.
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-game \"/home/me/my games/x.win\"", {"-game", "/home/me/my games/x.win"}},
        // Quote marks only switch quoting, wherever they stand.
        {"a\"b c\"d", {"ab cd"}},
        {"  one\ttwo\r\nthree  ", {"one", "two", "three"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"open to the end", {"open to the end"}},
        // Bytes of UTF-8 text are never separators.
        {"caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},
        {"-sleepmargin 2 tlplayer://abc/", {"-sleepmargin", "2", "tlplayer://abc/"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Runner_SplitCommandLine(c.text), c.tokens) << "text: " << c.text;
}

TEST_F(OptionsTest, TokenizeReturnsThePositionThatEndedTheToken) {
    const char* text = "ab  \"c d\"e f";
    // The position returned is that of the separator, not the one after it, so the next call skips
    // blanks first. Here the blank after ab is at 2, the one after e at 10, and the text ends at
    // 12. A further call at the end returns 12 again with an empty token.
    size_t position = Runner_Tokenize(0, text, false);
    EXPECT_EQ(position, 2u);
    EXPECT_STREQ(Runner_Token(), "ab");
    position = Runner_Tokenize(position, text, false);
    EXPECT_EQ(position, 10u);
    EXPECT_STREQ(Runner_Token(), "c de");
    position = Runner_Tokenize(position, text, true);
    EXPECT_EQ(position, 12u);
    EXPECT_STREQ(Runner_Token(), "f");
    EXPECT_EQ(Runner_Tokenize(position, text, true), 12u);
    EXPECT_STREQ(Runner_Token(), "");
    EXPECT_EQ(Runner_Tokenize(0, nullptr, true), 0u);
    // Only the one token scanned with the list flag was listed.
    ASSERT_EQ(Runner_ParameterCount(), 1);
    EXPECT_STREQ(Runner_ParameterString(0), "f");
}

TEST_F(OptionsTest, LongTokensAreCutAtTheBufferAndConsumedWhole) {
    std::string text(RUNNER_TOKEN_MAX + 900, 'x');
    text += " next";
    size_t position = Runner_Tokenize(0, text.c_str(), false);
    // The position passes all RUNNER_TOKEN_MAX + 900 characters although the token keeps just the
    // first RUNNER_TOKEN_MAX. Otherwise the remaining 900 would come back as a token of their own.
    EXPECT_EQ(position, RUNNER_TOKEN_MAX + 900);
    EXPECT_EQ(std::string(Runner_Token()), std::string(RUNNER_TOKEN_MAX, 'x'));
    Runner_Tokenize(position, text.c_str(), false);
    EXPECT_STREQ(Runner_Token(), "next");
}

struct JoinCase {
    std::vector<const char*> argv;
    Tokens tokens;
};

TEST_F(OptionsTest, JoinedArgumentsTokenizeBackOneTokenEach) {
    const JoinCase cases[] = {
        {{"runner", "-game", "my game.win"}, {"runner", "-game", "my game.win"}},
        {{"a\"b c\"d"}, {"ab cd"}},
        {{"", "x", ""}, {"", "x", ""}},
        // An unmatched quote mark ends with its argument.
        {{"x\"y z", "-headless"}, {"xy z", "-headless"}},
        {{"tab\there", "new\nline"}, {"tab\there", "new\nline"}},
        {{"\"\""}, {""}},
    };
    // Joining and splitting must give one token per argument, even for empty ones. Quote marks
    // inside an argument are lost on the way, while its blanks, tabs and newlines survive.
    for (const JoinCase& c : cases) {
        std::string text = Runner_JoinArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(Runner_SplitCommandLine(text.c_str()), c.tokens) << "joined: " << text;
    }
}

TEST_F(OptionsTest, ParameterListHoldsEveryTokenOnceUpToItsLimit) {
    Runner_ParseOptions("runner -game \"a b.win\" -trace unknown");
    // The list takes the program name, the options, their arguments and unknown tokens alike, so
    // the file name consumed by -game still has index 2.
    ASSERT_EQ(Runner_ParameterCount(), 5);
    EXPECT_STREQ(Runner_ParameterString(2), "a b.win");
    EXPECT_STREQ(Runner_ParameterString(4), "unknown");
    EXPECT_EQ(Runner_ParameterString(5), nullptr);
    EXPECT_EQ(Runner_ParameterString(-1), nullptr);

    Tokens many(RUNNER_MAX_PARAMETERS + 20, "w");
    many.push_back("-oldexec");
    Runner_ParseOptions(many);
    EXPECT_EQ(Runner_ParameterCount(), RUNNER_MAX_PARAMETERS);
    // Tokens past the list still take effect.
    EXPECT_FALSE(Code_ExecutionEnabled());
}

TEST_F(OptionsTest, DebugCountsOnlyWhileNoGameFileIsKnown) {
    Runner_SetGameFile("/games/data.win");
    Runner_ParseOptions("-debug");
    EXPECT_FALSE(Runner_Options().debug);
    EXPECT_EQ(Runner_Options().debugOverlay, 0u);

    Runner_SetGameFile(nullptr);
    // Order matters within one line: -debug is read before -game names a file, so it counts. In
    // the reversed line below, g.win is already known when -debug is reached.
    Runner_ParseOptions("-debug -game g.win");
    EXPECT_TRUE(Runner_Options().debug);
    EXPECT_NE(Runner_Options().debugOverlay & RUNNER_OVERLAY_TIMING, 0u);
    EXPECT_EQ(Runner_Options().gameFile, "g.win");

    Runner_SetGameFile(nullptr);
    Runner_ParseOptions("-game g.win -debug");
    EXPECT_FALSE(Runner_Options().debug);
}

TEST_F(OptionsTest, LaunchArgumentLosesPrefixAndTrailingSlash) {
    // The slashes after the colon belong to the prefix, and one at the end is dropped, while those
    // inside stay: a/b/ gives a/b. A bare prefix still sets hasLaunchArgs, with empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"tlplayer://abc/", "abc"},
        {"tlplayer:abc", "abc"},
        {"tlplayer://", ""},
        {"tlplayer:a/b/", "a/b"},
    };
    for (const auto& [token, expected] : cases) {
        Runner_ParseOptions(Tokens{token});
        EXPECT_TRUE(Runner_Options().hasLaunchArgs);
        EXPECT_EQ(Runner_Options().launchArgs, expected) << token;
    }
}

TEST_F(OptionsTest, OptionsWithArgumentsTakeTheNextTokenOrNothing) {
    Runner_ParseOptions(
        "-exit back.win -dir somewhere -record r.rec -profiledump prof.txt 5 -output out.txt -debugoutput dbg.txt");
    // A reference to the live state, so the checks after the later parses see new values through
    // it. Of the options above, -profiledump takes two tokens, a file and an interval.
    const RunnerOptionState& o = Runner_Options();
    EXPECT_TRUE(o.hasExitGame);
    EXPECT_EQ(o.exitGame, "back.win");
    EXPECT_EQ(o.folder, "somewhere");
    EXPECT_TRUE(o.record);
    EXPECT_EQ(o.recordFile, "r.rec");
    EXPECT_TRUE(o.profileDump);
    EXPECT_EQ(o.profileDumpFile, "prof.txt");
    EXPECT_EQ(o.profileDumpInterval, 5);
    EXPECT_TRUE(Console_Options().output);
    EXPECT_EQ(Console_Options().outputFile, "out.txt");
    EXPECT_TRUE(Console_Options().debugOutput);
    EXPECT_EQ(Console_Options().debugOutputFile, "dbg.txt");

    Runner_ParseOptions("-playback");
    EXPECT_TRUE(o.playback);
    EXPECT_FALSE(o.record);
    EXPECT_EQ(o.recordFile, "");

    Runner_ParseOptions("-sleepmargin");
    EXPECT_EQ(SleepMargin, 0);
    Runner_ParseOptions("-game");
    // The flag tells that -game was given even though no name followed; the empty string alone
    // could not.
    EXPECT_TRUE(o.hasGameFile);
    EXPECT_EQ(o.gameFile, "");
}

TEST_F(OptionsTest, EachParseResetsItsSwitchesAndKeepsTheOthers) {
    Runner_ParseOptions("-oldexec -noerrors -ext -noaudio -inawindow -headless -trace -audiodebug -steam");
    const RunnerOptionState& o = Runner_Options();
    EXPECT_FALSE(Code_ExecutionEnabled());
    EXPECT_FALSE(Runner_GetShowErrors());
    EXPECT_TRUE(o.extensionCallsOff);
    EXPECT_TRUE(o.audioOff);
    EXPECT_TRUE(o.inAWindow);
    EXPECT_TRUE(Console_Options().headless);
    EXPECT_EQ(g_VMState.traceCalls, 1);
    EXPECT_EQ(o.debugOverlay, RUNNER_OVERLAY_AUDIO);
    EXPECT_TRUE(o.sandbox);

    // Nothing here mentions the earlier switches, so what changes is the work of the parse itself.
    // The settings that survive need Runner_ResetOptions to clear them.
    Runner_ParseOptions("-game next.win");
    EXPECT_TRUE(Code_ExecutionEnabled());
    EXPECT_FALSE(o.extensionCallsOff);
    EXPECT_FALSE(o.audioOff);
    EXPECT_FALSE(o.inAWindow);
    EXPECT_EQ(o.debugOverlay, 0u);
    // Not reset by a parse.
    EXPECT_FALSE(Runner_GetShowErrors());
    EXPECT_TRUE(Console_Options().headless);
    EXPECT_EQ(g_VMState.traceCalls, 1);
    EXPECT_TRUE(o.sandbox);
}

struct IniCase {
    const char* commandLine;
    const char* ini;
    int sleepMargin;
    int vertexBufferMethod;
    bool alternateSync;
};

TEST_F(OptionsTest, CommandLineWinsOverOptionsIni) {
    // Neither setting the margin leaves the default of 1 ms.
    const IniCase cases[] = {
        {"", "[Windows]\nSleepMargin=4\n", 4, 0, false},
        {"-sleepmargin 2", "[Windows]\nSleepMargin=4\n", 2, 0, false},
        {"", "[Windows]\nSleepMargin=-3\n", 0, 0, false},
        {"", "[Windows]\nVertexBufferMethod=1\n", 1, 1, false},
        {"", "[Windows]\nVertexBufferMethod=7\n", 1, 0, false},
        {"-novb", "[Windows]\nVertexBufferMethod=1\n", 1, 2, false},
        {"-multivb", "[Windows]\nVertexBufferMethod=0\n", 1, 1, false},
        {"", "[Windows]\nAlternateSyncMethod=1\n", 1, 0, true},
        {"-manualvsync", "[Windows]\nAlternateSyncMethod=0\n", 1, 0, true},
    };
    for (const IniCase& c : cases) {
        // A parse alone does not clear everything, so each case starts from a full reset. The
        // command line is parsed before the ini is read, and its settings must survive that read.
        Runner_ResetOptions();
        Runner_ParseOptions(c.commandLine);
        IniFile ini;
        ASSERT_TRUE(ini.LoadFromString(c.ini));
        Runner_ReadWindowsOptions(&ini);
        Runner_ReadDefaultKeys(&ini);
        EXPECT_EQ(SleepMargin, c.sleepMargin) << c.commandLine << " / " << c.ini;
        EXPECT_EQ(Runner_WindowsOptions().vertexBufferMethod, c.vertexBufferMethod) << c.commandLine << " / " << c.ini;
        EXPECT_EQ(Runner_WindowsOptions().alternateSync, c.alternateSync) << c.commandLine << " / " << c.ini;
    }
}

TEST_F(OptionsTest, DefaultKeysSetOrientationDebugAndTrace) {
    IniFile ini;
    ASSERT_TRUE(ini.LoadFromString("[DEFAULT]\nOrientPortrait=0\nOrientLandscapeFlipped=2\nDebug=1\nTrace=1\n"));
    Runner_ReadDefaultKeys(&ini);
    const RunnerOptionState& o = Runner_Options();
    // Landscape and flipped portrait have no key in this text and count as allowed. Any non-zero
    // value allows too, as the 2 for flipped landscape shows.
    EXPECT_TRUE(o.orientation[RUNNER_ORIENT_LANDSCAPE]);
    EXPECT_TRUE(o.orientation[RUNNER_ORIENT_LANDSCAPE_FLIPPED]);
    EXPECT_FALSE(o.orientation[RUNNER_ORIENT_PORTRAIT]);
    EXPECT_TRUE(o.orientation[RUNNER_ORIENT_PORTRAIT_FLIPPED]);
    EXPECT_TRUE(o.debug);
    EXPECT_NE(o.debugOverlay & RUNNER_OVERLAY_BANNER, 0u);
    EXPECT_EQ(g_VMState.traceCalls, 1);

    IniFile off;
    ASSERT_TRUE(off.LoadFromString("[DEFAULT]\nDebug=0\nTrace=0\n"));
    Runner_ReadDefaultKeys(&off);
    EXPECT_FALSE(o.debug);
    EXPECT_EQ(g_VMState.traceCalls, 0);
    // The first file turned portrait off; this one has no key for it, and the read turns it back
    // on. Orientation does not carry over between reads.
    EXPECT_TRUE(o.orientation[RUNNER_ORIENT_PORTRAIT]);

    // Absent keys leave debug and trace as the command line set them.
    Runner_ParseOptions("-debug -trace");
    IniFile empty;
    ASSERT_TRUE(empty.LoadFromString("[Other]\nx=1\n"));
    Runner_ReadDefaultKeys(&empty);
    EXPECT_TRUE(o.debug);
    EXPECT_EQ(g_VMState.traceCalls, 1);
}

}  // namespace
