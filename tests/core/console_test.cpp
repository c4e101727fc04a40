/*
 * Checks what the two console objects write to standard output and to their log files under
 * different options. The options are a single shared object reached through Console_Options(), so
 * the fixture copies them before a test and puts them back afterwards. The fixture tests set the
 * options first, then write, then read back the log or the captured standard output. Their logs go
 * to a temporary directory named after the process id, which is removed after each test.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// A file that can't be opened reads as an empty string, so tests for a missing log ask
// std::filesystem instead.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds the va_list that OutputV takes, so that a test can reach it directly, with a null format
// as well.
void OutputThrough(TConsole* console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    console->OutputV(format, args);
    va_end(args);
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("console_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        saved_ = Console_Options();
    }
    void TearDown() override {
        Console_Options() = saved_;
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    ConsoleOptions saved_;
};

TEST_F(ConsoleTest, EachConsoleAppendsOnlyToItsOwnFile) {
    auto debugLog = (dir_ / "debug.txt").string();
    auto outLog = (dir_ / "out.txt").string();
    { std::ofstream(debugLog) << "old\n"; }
    ConsoleOptions& o = Console_Options();
    o.headless = true;
    o.debugOutput = true;
    o.debugOutputFile = debugLog;
    o.output = true;
    o.outputFile = outLog;
    DebugConsole->Output("PrepareGame()\n");
    OutputConsole->Output("%s\n", "hello");
    // The line already in the file must survive, so the log is opened for appending rather than
    // truncated.
    EXPECT_EQ(ReadFile(debugLog), "old\nPrepareGame()\n");
    EXPECT_EQ(ReadFile(outLog), "hello\n");
}

TEST_F(ConsoleTest, LogGetsFirst4095CharactersAndPercentSignsUnchanged) {
    auto outLog = (dir_ / "out.txt").string();
    ConsoleOptions& o = Console_Options();
    o.headless = true;
    o.output = true;
    o.outputFile = outLog;
    std::string longText(5000, 'x');
    OutputConsole->Output("%s", longText.c_str());
    EXPECT_EQ(ReadFile(outLog), std::string(4095, 'x'));
    // Logs are appended to, so the 4095 characters have to go before the next comparison.
    std::filesystem::remove(outLog);
    // The percent sign arrives as an argument. If the finished text were used as a format a second
    // time, it would be read as the start of a conversion.
    OutputConsole->Output("%s\n", "100%");
    EXPECT_EQ(ReadFile(outLog), "100%\n");
}

TEST_F(ConsoleTest, NoFileIsCreatedWithoutTheOption) {
    ConsoleOptions& o = Console_Options();
    o.headless = true;
    o.output = false;
    o.debugOutput = false;
    OutputConsole->Output("%s\n", "x");
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ConsoleTest, StandardOutputGetsTheWholeTextUnlessHeadless) {
    auto outLog = (dir_ / "out.txt").string();
    ConsoleOptions& o = Console_Options();
    o.output = true;
    o.outputFile = outLog;
    std::string longText(5000, 'y');

    o.headless = false;
    testing::internal::CaptureStdout();
    OutputConsole->Output("%s|%d\n", longText.c_str(), 42);
    // All 5004 characters arrive here: 5000 letters, the bar, two digits and the newline. The 4095
    // limit applies to the log alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longText + "|42\n");

    o.headless = true;
    testing::internal::CaptureStdout();
    OutputConsole->Output("%s\n", "quiet");
    DebugConsole->Output("%s\n", "quiet too");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The first call's log text was cut before its "|42\n", newline included, so "quiet" follows
    // the letters on the same line.
    EXPECT_EQ(ReadFile(outLog), std::string(4095, 'y') + "quiet\n");
}

TEST_F(ConsoleTest, NullFormatWritesNothing) {
    auto debugLog = (dir_ / "debug.txt").string();
    ConsoleOptions& o = Console_Options();
    o.headless = false;
    o.debugOutput = true;
    o.debugOutputFile = debugLog;
    testing::internal::CaptureStdout();
    OutputThrough(static_cast<TConsole*>(DebugConsole), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The log must not even be created, although its option is on.
    EXPECT_FALSE(std::filesystem::exists(debugLog));
}

TEST_F(ConsoleTest, AnUnwritableLogIsSkipped) {
    ConsoleOptions& o = Console_Options();
    o.headless = true;
    o.output = true;
    // The parent directory does not exist, so the file can't be opened. Output has to return
    // normally and must not create the directory.
    o.outputFile = (dir_ / "missing" / "out.txt").string();
    OutputConsole->Output("%s\n", "lost");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST(Console, EveryConsoleAnswersTheQueryWithTrue) {
    EXPECT_TRUE(DebugConsole->Query(0, 0));
    EXPECT_TRUE(OutputConsole->Query(-1, 7));
}

}  // namespace
