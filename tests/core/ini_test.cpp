/*
 * Tests how INI text is parsed, changed and written back. New sections and keys are put at the
 * front, so a written text comes out in reverse order and the later of two duplicates is found
 * first. Successful edits mark the object dirty; WriteText returns the whole text, clears that
 * mark and, when the object has a file name and was changed, also stores the text in the save
 * area. The first tests work on strings alone, while the fixture at the end sets up game and save
 * folders to follow real files and the log.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"

namespace fs = std::filesystem;

namespace {

// WriteText hands over a buffer from the memory manager that the caller must free, so the text is
// copied first.
std::string Written(IniFile& ini) {
    char* text = ini.WriteText();
    std::string out = text;
    MemoryManager_Free(text);
    return out;
}

std::string RoundTrip(const std::string& text) {
    IniFile ini;
    ini.LoadFromString(text.c_str());
    return Written(ini);
}

// Loading a and then b leaves b in front, so one pass reverses sections and keys and a second pass
// restores them. The loose input also loses its mark, comments and indentation, and its values
// gain double quotes.
TEST(IniTest, WritingReversesTheOrderAndASecondPassRestoresIt) {
    const std::string text = "[a]\r\nx=\"1\"\r\ny=\"2\"\r\n[b]\r\nz=\"3\"\r\n";
    const std::string reversed = "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n";
    EXPECT_EQ(RoundTrip(text), reversed);
    EXPECT_EQ(RoundTrip(reversed), text);
    // Loose input comes out in the canonical form.
    EXPECT_EQ(RoundTrip("\xEF\xBB\xBF; header\n[a]\n  x = 1 ; one\ny='2'\n\n[b]\n# z\nz=\"3\" trailing\n"), reversed);
}

TEST(IniTest, ByteOrderMarkIsSkipped) {
    IniFile with;
    with.LoadFromString("\xEF\xBB\xBF[s]\r\nk=v");
    EXPECT_STREQ(with.ReadString("s", "k", nullptr), "v");
    // The mark alone loads successfully but yields no section.
    IniFile only;
    EXPECT_TRUE(only.LoadFromString("\xEF\xBB\xBF"));
    EXPECT_EQ(only.GetFirstSection(), nullptr);
    IniFile partial;
    partial.LoadFromString("\xEF\xBB[s]\nk=v");  // not a mark: bytes before the header are passed over
    EXPECT_STREQ(partial.ReadString("s", "k", nullptr), "v");
}

struct ParseCase {
    const char* text;
    const char* section;
    const char* key;
    const char* value;  // null: absent
};

TEST(IniTest, ParsesKeysCommentsQuotesAndWhiteSpace) {
    // An unquoted value ends at a line break, ';' or '#', and trailing blanks go even inside
    // quotes. When nothing but a comment or a line break follows '=', the key is dropped, though
    // an empty quoted value is kept. A line without '=' does not end at its line break: it joins
    // the next one, so the key becomes "broken line\nk".
    const ParseCase cases[] = {
        {"[s]\nname = value ; comment", "s", "name", "value"},
        {"[s]\nname = \"a ; b\"", "s", "name", "a ; b"},
        {"[s]\nname=", "s", "name", ""},  // empty value only on the last line
        {"[s]\nname=\nnext=1", "s", "name", nullptr},
        {"[s]\nname=\nnext=1", "s", "next", "1"},
        {"[s]\nname=\r\nnext=1", "s", "name", nullptr},
        {"[s]\nname = ; comment", "s", "name", nullptr},
        {"[s]\nname = ; comment\nnext=2", "s", "next", "2"},
        {"k=1\n[s]\nx=2", "s", "k", nullptr},  // keys before the first header are ignored
        {"k=1\n[s]\nx=2", "s", "x", "2"},
        {"no header=1", "no header", "no header", nullptr},
        {"[s]\nx=1\n[s]\nx=2", "s", "x", "2"},  // the later section wins
        {"[s]\nx=1\nx=2", "s", "x", "2"},       // so does the later key
        {"[s]\nx=\"a\"b\"", "s", "x", "a"},     // a value ends at its quote
        {"[s]\nx='single' rest", "s", "x", "single"},
        {"[s]\nx='it\"s'", "s", "x", "it\"s"},
        {"[s]\nx=\"unterminated", "s", "x", "unterminated"},
        {"[s]\nx=\"padded  \"", "s", "x", "padded"},
        {"[s]\n  x  =  padded  \t\n", "s", "x", "padded"},
        {"[ a ]\nk=v", " a ", "k", "v"},
        {"[s]\n# comment\n; another\nk=v", "s", "k", "v"},
        {"[s]\n;c\nk=v", "s", "k", "v"},
        {"[s]\r\n;c\r\nk=v\r\n", "s", "k", "v"},
        {"[s]\nbroken line\nk=v", "s", "k", nullptr},
        {"[s]\nbroken line\nk=v", "s", "broken line\nk", "v"},
        {"[s]\nk=v#c", "s", "k", "v"},
        {"[s]\nk = \"q\" ; trailing", "s", "k", "q"},
        {"[s]\nk=1;c\nj=2", "s", "j", "2"},
        {"[s]\nk=1\n[t", "s", "k", "1"},
        {"[s]\nk=1\n[t\nj=2", "t", "j", nullptr},
        {"[s", "s", "k", nullptr},
        {"[s]k=v", "s", "k", "v"},
        {"[s]\nk\t=\t\"\"", "s", "k", ""},
    };
    for (const ParseCase& c : cases) {
        IniFile ini;
        EXPECT_TRUE(ini.LoadFromString(c.text));
        // The null default separates an absent key from one that is present with an empty value.
        const char* value = ini.ReadString(c.section, c.key, nullptr);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << c.text;
        } else {
            ASSERT_NE(value, nullptr) << c.text;
            EXPECT_STREQ(value, c.value) << c.text;
        }
    }
    IniFile none;
    none.LoadFromString("no header=1");
    EXPECT_EQ(none.GetFirstSection(), nullptr);
    // Parsing an object that was never given any text reports failure.
    IniFile empty;
    EXPECT_FALSE(empty.Parse());
}

// Reading skips blanks, takes a sign and stops at the first character that is no digit, so "12abc"
// is 12. A value without digits gives 0 rather than the default, which is used only when the key
// or section is absent. Values out of range stop at INT_MAX or INT_MIN: 99999999999 becomes
// INT_MAX.
TEST(IniTest, ReadIntReadsLikeAtoi) {
    IniFile ini;
    ini.LoadFromString("[n]\na=12abc\nb=abc\nc=  -7\nd=+5\ne=99999999999\nf=-99999999999\ng=");
    EXPECT_EQ(ini.ReadInt("n", "a", 99), 12);
    EXPECT_EQ(ini.ReadInt("n", "b", 99), 0);
    EXPECT_EQ(ini.ReadInt("n", "c", 99), -7);
    EXPECT_EQ(ini.ReadInt("n", "d", 99), 5);
    EXPECT_EQ(ini.ReadInt("n", "e", 99), INT_MAX);
    EXPECT_EQ(ini.ReadInt("n", "f", 99), INT_MIN);
    EXPECT_EQ(ini.ReadInt("n", "g", 99), 0);
    EXPECT_EQ(ini.ReadInt("n", "missing", 99), 99);
    EXPECT_EQ(ini.ReadInt("missing", "a", -1), -1);
    EXPECT_STREQ(ini.ReadString("n", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString(nullptr, nullptr, nullptr), nullptr);
}

// b goes in front of a, and t in front of s. Replacing a keeps its place behind b, and a null
// value is stored as empty text.
TEST(IniTest, WritesNewSectionsAndKeysAtTheFront) {
    IniFile ini;
    EXPECT_TRUE(ini.WriteString("s", "a", "1"));
    EXPECT_TRUE(ini.WriteString("s", "b", "2"));
    EXPECT_TRUE(ini.WriteString("t", "c", nullptr));
    EXPECT_TRUE(ini.WriteString("s", "a", "one"));  // replaced in place
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_EQ(Written(ini), "[t]\r\nc=\"\"\r\n[s]\r\nb=\"2\"\r\na=\"one\"\r\n");
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("s", nullptr, "v"));
}

// Names that would read back as something else are refused: a section with ']' or a line break, a
// key with '=' or a line break, or one whose first character after blanks is '[' or ';'. Values
// are cut instead of refused, so "a\"b\nc=d" keeps only a"b.
TEST(IniTest, WrittenTextsCannotAddKeysOrSections) {
    IniFile ini;
    EXPECT_TRUE(ini.WriteString("s", "k", "v\r\n[evil]\r\nx=1"));
    EXPECT_TRUE(ini.WriteString("s", "q", "a\"b\nc=d"));
    EXPECT_STREQ(ini.ReadString("s", "k", nullptr), "v");  // a value keeps its first line only
    EXPECT_FALSE(ini.WriteString("s]\r\n[evil", "k", "v"));
    EXPECT_FALSE(ini.WriteString("s\nx", "k", "v"));
    EXPECT_FALSE(ini.WriteString("s", "k=v\r\nx", "v"));
    EXPECT_FALSE(ini.WriteString("s", "a=b", "v"));
    EXPECT_FALSE(ini.WriteString("s", "[evil]", "v"));
    EXPECT_FALSE(ini.WriteString("s", "\t[evil]", "v"));
    EXPECT_FALSE(ini.WriteString("s", " ;[evil]", "v"));
    EXPECT_FALSE(ini.WriteString("s", "k\nx", "v"));
    std::string text = Written(ini);
    EXPECT_EQ(text, "[s]\r\nq=\"a\"b\"\r\nk=\"v\"\r\n");  // a quote is written as it is
    IniFile back;
    back.LoadFromString(text.c_str());
    EXPECT_STREQ(back.ReadString("s", "q", nullptr), "a");  // and ends the value when read
    EXPECT_STREQ(back.ReadString("s", "k", nullptr), "v");
    EXPECT_EQ(back.FindSection("evil"), nullptr);
    EXPECT_EQ(back.FindKey("s", "c"), nullptr);
    EXPECT_EQ(back.FindKey("s", "x"), nullptr);
}

// Loading does not count as a change, and neither does a delete that finds nothing; a successful
// delete does.
TEST(IniTest, DeletesKeysAndSections) {
    IniFile ini;
    ini.LoadFromString("[a]\nx=1\ny=2\n[b]\nz=3");
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_FALSE(ini.DeleteKey("a", "missing"));
    EXPECT_FALSE(ini.DeleteKey("missing", "x"));
    EXPECT_FALSE(ini.DeleteSection("missing"));
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_TRUE(ini.DeleteKey("a", "x"));
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_TRUE(ini.DeleteSection("b"));
    EXPECT_EQ(Written(ini), "[a]\r\ny=\"2\"\r\n");
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Console_Options();
        savedCwd_ = fs::current_path();
        root_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "game");
        fs::create_directories(root_ / "save");
        root_ = fs::canonical(root_);
        g_game = (root_ / "game").string() + "/";
        g_save = (root_ / "save").string() + "/";
        // Lambdas without captures convert to plain function pointers, and this is why the two
        // paths are static members.
        LoadSave_SetFolders(LoadSaveFolders{[] { return g_game.c_str(); }, nullptr, [] { return g_save.c_str(); }});
        fs::current_path(root_ / "game");
        Console_Options().headless = true;
        // Debug output is sent to a file under root_, where a test can read back exactly what was
        // logged.
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = (root_ / "log.txt").string();
    }
    void TearDown() override {
        // The working directory is inside root_ and has to be left before the tree is deleted.
        fs::current_path(savedCwd_);
        Console_Options() = saved_;
        LoadSave_SetFolders(LoadSaveFolders{});
        fs::remove_all(root_);
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    static std::string g_game;
    static std::string g_save;
    fs::path root_;
    fs::path savedCwd_;
    ConsoleOptions saved_;
};
std::string IniFileTest::g_game;
std::string IniFileTest::g_save;

TEST_F(IniFileTest, LogsTheSizeNotTheContents) {
    Write(root_ / "game" / "opts.ini", "[net]\npassword=hunter2\n");
    IniFile ini("opts.ini", true);
    EXPECT_STREQ(ini.ReadString("net", "password", nullptr), "hunter2");
    // The size is that of the raw file: 6 bytes for the header line and 17 for the password line
    // make 23. The second object is built with false and must add nothing to the log.
    EXPECT_EQ(Read(root_ / "log.txt"), "opts.ini file size: 23 bytes\n");
    IniFile quiet("opts.ini", false);
    EXPECT_STREQ(quiet.ReadString("net", "password", nullptr), "hunter2");
    EXPECT_EQ(Read(root_ / "log.txt"), "opts.ini file size: 23 bytes\n");
}

TEST_F(IniFileTest, SaveAreaCopyWinsAndWritesGoThere) {
    Write(root_ / "game" / "cfg.ini", "[s]\nk=game\n");
    Write(root_ / "save" / "cfg.ini", "[s]\nk=saved\n");
    IniFile ini("cfg.ini", false);
    EXPECT_STREQ(ini.ReadString("s", "k", nullptr), "saved");
    ini.WriteString("s", "k", "new");
    // The call is made for its side effect of writing the file; the returned text still has to be
    // freed.
    MemoryManager_Free(ini.WriteText());
    EXPECT_EQ(Read(root_ / "save" / "cfg.ini"), "[s]\r\nk=\"new\"\r\n");
    EXPECT_EQ(Read(root_ / "game" / "cfg.ini"), "[s]\nk=game\n");
}

TEST_F(IniFileTest, MissingFileIsEmptyAndAWriteCreatesItWithItsFolders) {
    // Both kinds of slash separate folders, and the missing sub and dir are created by the write,
    // not by the open.
    IniFile ini("sub\\dir/new.ini", true);
    EXPECT_EQ(ini.GetFirstSection(), nullptr);
    EXPECT_EQ(ini.ReadInt("s", "k", 5), 5);
    ini.WriteString("s", "k", "1");
    MemoryManager_Free(ini.WriteText());
    EXPECT_EQ(Read(root_ / "save" / "sub" / "dir" / "new.ini"), "[s]\r\nk=\"1\"\r\n");
}

TEST_F(IniFileTest, NothingIsWrittenUnlessSomethingChanged) {
    Write(root_ / "save" / "keep.ini", "[s]\nk=v\n");
    IniFile ini("keep.ini", false);
    // A rewrite would show, since the stored text would change to quoted values and \r\n line
    // ends.
    MemoryManager_Free(ini.WriteText());
    EXPECT_EQ(Read(root_ / "save" / "keep.ini"), "[s]\nk=v\n");
    EXPECT_FALSE(ini.DeleteKey("s", "nope"));
    MemoryManager_Free(ini.WriteText());
    EXPECT_EQ(Read(root_ / "save" / "keep.ini"), "[s]\nk=v\n");

    IniFile fromString;  // no file name: never written anywhere
    fromString.LoadFromString("[s]\nk=v");
    fromString.WriteString("s", "k", "w");
    EXPECT_EQ(Written(fromString), "[s]\r\nk=\"w\"\r\n");
}

// SYSTEM_COMMAND acts as a command and is never stored as a section. Only the key INI_FILE_FLUSH
// with the exact value "NOW" writes the file; "now" or another key still returns true but has no
// effect on disk. The flush also clears the dirty mark.
TEST_F(IniFileTest, FlushCommandWritesAtOnce) {
    IniFile ini("flush.ini", false);
    ini.WriteString("s", "k", "v");
    EXPECT_FALSE(fs::exists(root_ / "save" / "flush.ini"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "now"));
    EXPECT_FALSE(fs::exists(root_ / "save" / "flush.ini"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
    EXPECT_FALSE(fs::exists(root_ / "save" / "flush.ini"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(Read(root_ / "save" / "flush.ini"), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_FALSE(ini.IsDirty());
}

}  // namespace
