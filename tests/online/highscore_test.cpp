// The highscore table and hiscore.dat. Expected files are hex written out
// from the file layout by hand (and checked with Python's struct module):
// "HISC", u32 total length, then per entry u32 name length, the name, 0xF0
// padding to a multiple of 4, s32 value.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "online/highscore.h"
#include "platform/posix/files.h"
#include "runner/startup.h"

namespace {

std::string g_save;

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

const std::string kNobody = "080000003c6e6f626f64793e00000000";

std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

class HighscoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Console_Options().headless = true;
        char pattern[] = "/tmp/highscore_XXXXXX";
        g_save = mkdtemp(pattern);
        LoadSaveFolders folders;
        folders.savePrefix = [] { return g_save.c_str(); };
        LoadSave_SetFolders(folders);
        Score_SetDefaultName("<nobody>");
        Score_Init();
        Score_Load();
    }
    void TearDown() override {
        LoadSave_SetFolders(LoadSaveFolders());
        Platform_RemoveTree(g_save.c_str());
    }
    static std::string File() {
        std::ifstream in(g_save + "/hiscore.dat", std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static void PutFile(const std::string& bytes) { std::ofstream(g_save + "/hiscore.dat", std::ios::binary) << bytes; }
    static std::vector<std::pair<std::string, int>> Table() {
        std::vector<std::pair<std::string, int>> rows;
        for (int i = 1; i <= kScoreEntries; ++i) {
            const char* name = Score_GetName(i);
            rows.emplace_back(name != nullptr ? name : "<none>", Score_GetValue(i));
        }
        return rows;
    }
};

TEST_F(HighscoreTest, AddingToTheDefaultTableWritesTheExactFile) {
    for (int i = 1; i <= kScoreEntries; ++i) {
        EXPECT_STREQ(Score_GetName(i), "<nobody>");
        EXPECT_EQ(Score_GetValue(i), 0);
    }
    Score_Add("a", 50);
    Score_Save();
    const std::string expected = FromHex(
        "48495343a4000000"
        "0100000061f0f0f032000000" +
        Repeat(kNobody, 9));
    EXPECT_EQ(File().size(), 164u);
    EXPECT_EQ(File(), expected);
    EXPECT_FALSE(Score_Changed());
}

TEST_F(HighscoreTest, NamesArePaddedToWholeWords) {
    Score_Add("abcde", 3);
    Score_Add("abcd", 2);
    Score_Add("", 1);
    Score_Save();
    const std::string want = FromHex(
        "48495343"
        "9c000000"
        "050000006162636465f0f0f003000000"
        "040000006162636402000000"
        "0000000001000000" +
        Repeat(kNobody, 7));
    EXPECT_EQ(File(), want);
}

TEST_F(HighscoreTest, InsertionKeepsRankOrderAndTiesGoBelow) {
    Score_Add("none", 0);
    Score_Add("negative", -5);
    EXPECT_FALSE(Score_Changed());
    Score_Save();
    EXPECT_EQ(File(), "<missing>");

    Score_Add("first", 50);
    Score_Add("second", 50);
    EXPECT_EQ(Table()[0], (std::pair<std::string, int>{"first", 50}));
    EXPECT_EQ(Table()[1], (std::pair<std::string, int>{"second", 50}));

    for (int i = 1; i <= kScoreEntries; ++i)
        Score_SetEntry(i, "p", 100);
    Score_SetEntry(10, "last", 100);
    Score_Add("tie", 100);
    EXPECT_EQ(Table()[9], (std::pair<std::string, int>{"last", 100}));
    Score_Add("top", 101);
    EXPECT_EQ(Table()[0], (std::pair<std::string, int>{"top", 101}));
    EXPECT_EQ(Table()[9], (std::pair<std::string, int>{"p", 100}));
    Score_SetEntry(3, nullptr, 7);
    EXPECT_STREQ(Score_GetName(3), "");
}

TEST_F(HighscoreTest, WrittenTableReadsBackAndItsLengthWordIsItsSize) {
    Score_Add("five hundred", 500);
    Score_Add("four", 400);
    Score_Save();
    const std::string file = File();
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(file[4]) | static_cast<uint8_t>(file[5]) << 8, static_cast<int>(file.size()));
    auto before = Table();
    Score_Init();
    Score_Load();
    EXPECT_EQ(Table(), before);
}

TEST_F(HighscoreTest, ClearingAloneIsNotWrittenSoTheNextStartReadsTheOldFile) {
    Score_Add("kept", 10);
    Score_Save();
    Score_Clear();
    EXPECT_STREQ(Score_GetName(1), "<nobody>");
    Score_Save();
    Score_Init();
    Score_Load();
    EXPECT_EQ(Table()[0], (std::pair<std::string, int>{"kept", 10}));
}

TEST_F(HighscoreTest, DamagedFilesLeaveTheDefaultsOrStopAtAnOversizedName) {
    const std::string good = FromHex(
        "48495343a4000000"
        "0100000061f0f0f032000000" +
        Repeat(kNobody, 9));
    const struct {
        const char* what;
        std::string bytes;
    } rejected[] = {
        {"wrong magic", FromHex("48495344") + good.substr(4)},
        {"length above the size", good.substr(0, 4) + FromHex("a5000000") + good.substr(8)},
        {"too short", good.substr(0, 6)},
        {"empty", ""},
    };
    for (const auto& c : rejected) {
        PutFile(c.bytes);
        Score_Init();
        Score_Load();
        EXPECT_EQ(Table()[0], (std::pair<std::string, int>{"<nobody>", 0})) << c.what;
        EXPECT_FALSE(Score_Changed());
    }

    // Entry 2 claims 257 bytes: entry 1 is read, entry 2 loses its name and
    // keeps its value, the rest keep what they held.
    PutFile(
        FromHex("4849534318000000"
                "0100000061f0f0f032000000"
                "01010000"));
    Score_Init();
    Score_SetEntry(2, "old", 77);
    Score_SetEntry(3, "older", 66);
    Score_Load();
    EXPECT_EQ(Table()[0], (std::pair<std::string, int>{"a", 50}));
    EXPECT_EQ(Table()[1], (std::pair<std::string, int>{"<none>", 77}));
    EXPECT_EQ(Table()[2], (std::pair<std::string, int>{"older", 66}));

    // Entries that run past the end stop the reading the same way.
    PutFile(
        FromHex("4849534314000000"
                "0100000061f0f0f032000000"
                "08000000"));
    Score_Init();
    Score_Load();
    EXPECT_EQ(Table()[0], (std::pair<std::string, int>{"a", 50}));
    EXPECT_EQ(Table()[1], (std::pair<std::string, int>{"<none>", 0}));
}

TEST_F(HighscoreTest, TheRunnersStagesAreInstalled) {
    RunnerStartupHooks saved = Runner_StartupHooks();
    Highscore_InstallHooks();
    EXPECT_EQ(Runner_StartupHooks().setHighscoreDefaults, Score_Init);
    EXPECT_EQ(Runner_StartupHooks().loadHighscores, Score_Load);
    EXPECT_EQ(Runner_StartupHooks().writeHighscores, Score_Save);
    Runner_SetStartupHooks(saved);
}

}  // namespace
