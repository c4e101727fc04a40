#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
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
    std::filesystem::remove(outLog);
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

}  // namespace
