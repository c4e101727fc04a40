/*
 * Tests C-style file functions that work over two folders: the game's own files and a save area.
 * Reads prefer the save copy, and written data lands in the save area once the handle is closed.
 * The fixture builds both folders under a temporary root, directs the load/save layer to them
 * through callbacks and puts the process-wide state back afterwards. Tests place files with Put,
 * work through a handle, close it and inspect the disk with Get. A separate test covers the map
 * built from HTTP header text.
 */
#include "data/buffer/file_handle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"
#include "core/load_save.h"

namespace fs = std::filesystem;

namespace {

// The folder callbacks are plain functions without state, so the paths live in globals. The
// pointers they return hold until SetUp assigns the strings again.
std::string g_game, g_save;
const char* GameDirectory() {
    return g_game.c_str();
}
const char* SavePrefix() {
    return g_save.c_str();
}

class FileHandles : public ::testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = fs::current_path();
        savedConsole_ = Console_Options();
        // Process id and test name keep test processes running side by side out of each other's
        // folders.
        fs::path base = fs::temp_directory_path() / ("file_handles_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "game");
        fs::create_directories(base / "save");
        // canonical needs an existing path, so it comes after the folders are made. It also
        // resolves symbolic links in the temporary path.
        root_ = fs::canonical(base);
        g_game = (root_ / "game").string() + "/";
        g_save = (root_ / "save").string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{GameDirectory, GameDirectory, SavePrefix});
        fs::current_path(root_ / "game");
        Console_Options().headless = true;
    }
    void TearDown() override {
        LoadSave_SetFolders(LoadSaveFolders{});
        // The working directory lies inside root_, so it is left before the tree is removed.
        fs::current_path(savedCwd_);
        Console_Options() = savedConsole_;
        fs::remove_all(root_);
    }

    void Put(const std::string& where, const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk when
        // Put returns.
        std::ofstream(root_ / where / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string too; tests that care must check for existence
    // separately.
    std::string Get(const std::string& where, const std::string& name) {
        std::ifstream in(root_ / where / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
    fs::path savedCwd_;
    ConsoleOptions savedConsole_;
};

TEST_F(FileHandles, TextModeSkipsTheByteOrderMark) {
    // The literal is split because a hex escape takes in every hex digit that follows, and 'A' is
    // one.
    Put("game", "bom.txt",
        "\xEF\xBB\xBF"
        "A");
    LoadSaveFile* text = LoadSave_FOpen("bom.txt", "rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(LoadSave_FGetC(text), 'A');
    LoadSave_FClose(text);
    LoadSaveFile* binary = LoadSave_FOpen("bom.txt", "rb");
    EXPECT_EQ(LoadSave_FGetC(binary), 239);
    LoadSave_FClose(binary);
    // A file holding just the mark is at its end at once, while two of the three bytes are no mark
    // and stay readable: 239 is 0xEF.
    Put("game", "mark.txt", "\xEF\xBB\xBF");
    LoadSaveFile* mark = LoadSave_FOpen("mark.txt", "rt");
    EXPECT_TRUE(LoadSave_FEof(mark));
    LoadSave_FClose(mark);
    Put("game", "short.txt", "\xEF\xBB");
    LoadSaveFile* shortFile = LoadSave_FOpen("short.txt", "rt");
    EXPECT_EQ(LoadSave_FGetC(shortFile), 239);
    LoadSave_FClose(shortFile);
}

TEST_F(FileHandles, ReadingAMissingFileGivesNull) {
    EXPECT_EQ(LoadSave_FOpen("missing.txt", "r"), nullptr);
    EXPECT_EQ(LoadSave_FOpen("missing.txt", "rt"), nullptr);
    EXPECT_EQ(LoadSave_FOpen(nullptr, "r"), nullptr);
}

// Opening with "w" starts from an empty file, so a close without any write still replaces the old
// contents with nothing.
TEST_F(FileHandles, WriteNeverReadsTheOldFileAndWritesBackOnClose) {
    Put("save", "old.txt", "old contents");
    LoadSaveFile* file = LoadSave_FOpen("old.txt", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Get("save", "old.txt"), "old contents");  // nothing reaches the disk before the close
    LoadSave_FClose(file);
    EXPECT_TRUE(fs::exists(root_ / "save" / "old.txt"));
    EXPECT_EQ(Get("save", "old.txt"), "");
}

TEST_F(FileHandles, AppendAddsToWhatTheGameWrote) {
    Put("game", "log.txt", "shipped");
    Put("save", "log.txt", "written");
    LoadSaveFile* file = LoadSave_FOpen("log.txt", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LoadSave_FWrite("x", 1, 1, file), 1);
    LoadSave_FClose(file);
    EXPECT_EQ(Get("save", "log.txt"), "writtenx");
    EXPECT_EQ(Get("game", "log.txt"), "shipped");

    // Without a copy in the save area the game's own file is the starting point.
    Put("game", "fresh.txt", "base");
    LoadSaveFile* fresh = LoadSave_FOpen("fresh.txt", "at");
    LoadSave_FPutS(fresh, "+");
    LoadSave_FClose(fresh);
    EXPECT_EQ(Get("save", "fresh.txt"), "base+");
}

// The choice is made at each open: a save copy that appears after the first open is used by the
// second.
TEST_F(FileHandles, ReadingPrefersTheSaveArea) {
    Put("game", "data.txt", "game");
    LoadSaveFile* file = LoadSave_FOpen("data.txt", "r");
    EXPECT_EQ(LoadSave_FGetC(file), 'g');
    LoadSave_FClose(file);
    Put("save", "data.txt", "save");
    file = LoadSave_FOpen("data.txt", "r");
    EXPECT_EQ(LoadSave_FGetC(file), 's');
    LoadSave_FClose(file);
}

// A line feed without a carriage return before it gains one, even in binary mode. The result
// counts bytes written, not bytes given: the 5 bytes of "a\nb\r\n" become 6.
TEST_F(FileHandles, PutConvertsLoneLineFeeds) {
    const struct {
        const char* text;
        const char* written;
        int count;
    } cases[] = {
        {"a\nb\r\n", "a\r\nb\r\n", 6},     {"\n", "\r\n", 2},           {"", "", 0},
        {"\r\n\n\nx", "\r\n\r\n\r\nx", 7}, {"no break", "no break", 8},
    };
    for (const auto& c : cases) {
        LoadSaveFile* file = LoadSave_FOpen("put.txt", "wb");
        EXPECT_EQ(LoadSave_FPutS(file, c.text), c.count) << c.text;
        LoadSave_FClose(file);
        EXPECT_EQ(Get("save", "put.txt"), c.written);
    }
}

// The count includes leading white space, so "  12.5x" consumes 2 + 4 = 6. If no number follows,
// the value is 0, the count is 0 and the position does not move, not even over blanks. An exponent
// letter without digits is left for the next read. A next of 0 in the table stands for the end of
// the file.
TEST_F(FileHandles, ReadRealLikeTheCLibrary) {
    const struct {
        const char* text;
        double value;
        int consumed;
        char next;
    } cases[] = {
        {"  12.5x", 12.5, 6, 'x'}, {"-3e2,", -300, 4, ','}, {"+7 ", 7, 2, ' '}, {"\t\n0x1A;", 26, 6, ';'},
        {".5", 0.5, 2, 0},         {"1e", 1, 1, 'e'},       {"abc", 0, 0, 'a'}, {"   ", 0, 0, ' '},
    };
    for (const auto& c : cases) {
        Put("game", "n.txt", c.text);
        LoadSaveFile* file = LoadSave_FOpen("n.txt", "r");
        ASSERT_NE(file, nullptr) << c.text;
        // Starting at -1 shows that a failed read really stores 0.
        double value = -1;
        EXPECT_EQ(LoadSave_FReadReal(file, &value), c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        int next = LoadSave_FGetC(file);
        EXPECT_EQ(c.next == 0 ? -1 : c.next, next) << c.text;
        LoadSave_FClose(file);
    }
    Put("game", "inf.txt", "inf nan");
    LoadSaveFile* file = LoadSave_FOpen("inf.txt", "r");
    double value = 0;
    EXPECT_EQ(LoadSave_FReadReal(file, &value), 3);
    EXPECT_TRUE(std::isinf(value));
    // The blank before "nan" is counted, which makes 4.
    EXPECT_EQ(LoadSave_FReadReal(file, &value), 4);
    EXPECT_TRUE(std::isnan(value));
    LoadSave_FClose(file);
}

TEST_F(FileHandles, EndOfFileAndLine) {
    Put("game", "lines.txt", "a\r\nb");
    LoadSaveFile* file = LoadSave_FOpen("lines.txt", "r");
    EXPECT_FALSE(LoadSave_FEof(file));
    EXPECT_FALSE(LoadSave_FEoln(file));
    EXPECT_EQ(LoadSave_FGetC(file), 'a');
    EXPECT_TRUE(LoadSave_FEoln(file));
    // The last argument picks the origin: 1 adds to the current position, 1 + 1 = 2. With 2 the
    // offset counts back from the end, unlike fseek: in this 4-byte file, 4 - 1 = 3.
    EXPECT_EQ(LoadSave_FSeek(file, 1, 1), 2);
    EXPECT_TRUE(LoadSave_FEoln(file));
    EXPECT_EQ(LoadSave_FSeek(file, 1, 2), 3);
    EXPECT_EQ(LoadSave_FGetC(file), 'b');
    EXPECT_TRUE(LoadSave_FEof(file));
    EXPECT_TRUE(LoadSave_FEoln(file));
    // At the end the result's low byte is 255 and the position still moves on.
    EXPECT_EQ(LoadSave_FGetC(file) & 0xFF, 0xFF);
    EXPECT_EQ(LoadSave_FTell(file), 5);
    // An unknown origin leaves the position as it was, and a target before the start stops at 0.
    EXPECT_EQ(LoadSave_FSeek(file, 1, 9), 5);
    EXPECT_EQ(LoadSave_FSeek(file, -3, 0), 0);
    char bytes[8] = {};
    EXPECT_EQ(LoadSave_FRead(bytes, 1, 8, file), 4);
    EXPECT_EQ(std::string(bytes, 4), "a\r\nb");
    LoadSave_FClose(file);
}

// "r+" writes over the loaded bytes from position 0 and keeps the rest, so two bytes leave "345"
// in place.
TEST_F(FileHandles, ReadWriteHandleKeepsTheStartAndWritesBack) {
    Put("save", "rw.bin", "12345");
    LoadSaveFile* file = LoadSave_FOpen("rw.bin", "r+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LoadSave_FTell(file), 0);
    LoadSave_FWrite("ab", 1, 2, file);
    LoadSave_FClose(file);
    EXPECT_EQ(Get("save", "rw.bin"), "ab345");
}

// Lines may end in either line break. Those without a colon, the status line included, are
// skipped; the first of two equal keys stays, and an empty key is allowed. That leaves three
// entries.
TEST(HttpHeaders, KeyValueLinesBecomeMapEntries) {
    CDS_Map* map =
        HTTP_BuildHeaderMap("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX: 1\nX: 2\r\nnocolon\r\n: empty\r\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 3);
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"Content-Type", "text/html"}, {"X", "1"}, {"", "empty"}};
    for (const auto& c : cases) {
        RValue key;
        RValue_InitString(&key, c.key);
        // The entry belongs to the map, so the key can be released before the value is read.
        CDS_MapEntry* entry = map->FindValue(&key);
        RValue_Release(&key);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_STREQ(entry->value.pRefString->m_pString, c.value);
    }
    delete map;
    CDS_Map* empty = HTTP_BuildHeaderMap(nullptr);
    EXPECT_EQ(empty->Size(), 0);
    delete empty;
}

}  // namespace
