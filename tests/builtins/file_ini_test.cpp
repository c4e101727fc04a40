// The current INI file: the bytes ini_close writes ("[name]" lines and
// name="value" lines with CR LF ends), read defaults, and misuse.
#include <string>
#include <vector>

#include "file_fixture.h"

namespace {

using btest::Value;
using ftest::FileTest;

// Checks the INI builtins by comparing what they return, and what ini_close leaves on disk, with
// text written out by hand. One INI is current at a time: opening it loads the content, the read,
// write and delete builtins work on that copy, and ini_close returns it as text. Changes reach the
// save folder at the close or at the flush command. Reads and changes with no open INI are
// reported.
TEST_F(FileTest, IniCloseWritesAndReturnsTheText) {
    Call("ini_open", {"settings.ini"});
    Call("ini_write_real", {"s", "k", 1.5});
    EXPECT_EQ(Text("ini_close"), "[s]\r\nk=\"1.500000\"\r\n");
    EXPECT_EQ(ReadBytes(Save("settings.ini")), "[s]\r\nk=\"1.500000\"\r\n");

    // Unchanged: nothing is written.
    WriteBytes(Save("settings.ini"), "[s]\nk = 2\n");
    // Reading alone doesn't mark the INI as changed. The returned text is in the standard form,
    // with quotes and CR LF, while the file keeps its own spacing and LF ends.
    Call("ini_open", {"settings.ini"});
    EXPECT_EQ(Real("ini_read_real", {"s", "k", 0}), 2);
    EXPECT_EQ(Text("ini_close"), "[s]\r\nk=\"2\"\r\n");
    EXPECT_EQ(ReadBytes(Save("settings.ini")), "[s]\nk = 2\n");
    // With nothing open any more, a second close returns an empty text.
    EXPECT_EQ(Text("ini_close"), "");
}

TEST_F(FileTest, IniReadsKeysAndDefaults) {
    // Two sections differ only in the case of their names and must stay apart, so a lookup has to
    // match case exactly.
    Call("ini_open_from_string", {"[game]\nname=\"Hero\"\nlevel=3.25\n[Game]\nname=other\n"});
    EXPECT_EQ(Text("ini_read_string", {"game", "name", "x"}), "Hero");
    EXPECT_EQ(Text("ini_read_string", {"Game", "name", "x"}), "other");
    EXPECT_EQ(Real("ini_read_real", {"game", "level", 0}), 3.25);
    // The default stands in for a missing key, not for a bad value: "Hero" exists but is no
    // number, so it reads as 0 and not 7.
    EXPECT_EQ(Real("ini_read_real", {"game", "name", 7}), 0);
    // A numeric default is turned into text: a whole number has no decimals, while 0.5 gets two.
    EXPECT_EQ(Text("ini_read_string", {"game", "missing", 5}), "5");
    EXPECT_EQ(Text("ini_read_string", {"game", "missing", 0.5}), "0.50");
    EXPECT_EQ(Text("ini_read_string", {"game", "missing", "text"}), "text");
    EXPECT_EQ(Real("ini_read_real", {"nope", "k", 9}), 9);
    EXPECT_EQ(Real("ini_key_exists", {"game", "level"}), 1);
    EXPECT_EQ(Real("ini_key_exists", {"GAME", "level"}), 0);
    EXPECT_EQ(Real("ini_section_exists", {"Game"}), 1);
    Call("ini_key_delete", {"game", "level"});
    EXPECT_EQ(Real("ini_key_exists", {"game", "level"}), 0);
    Call("ini_section_delete", {"Game"});
    EXPECT_EQ(Real("ini_section_exists", {"Game"}), 0);
    // A text INI is never written anywhere.
    EXPECT_EQ(Text("ini_close"), "[game]\r\nname=\"Hero\"\r\n");
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FileTest, IniOpenWithoutANameKeepsTheOpenFile) {
    Call("ini_open_from_string", {"[a]\nb=1\n"});
    Call("ini_open", {5});
    // Cleared so that the test makes no claim about what the bad ini_open reports; the read after
    // it must be silent.
    host.reports.clear();
    EXPECT_EQ(Real("ini_read_real", {"a", "b", 0}), 1);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FileTest, IniMisuseReportsAndReadRealStillAnswersItsDefault) {
    const struct {
        const char* builtin;
        std::vector<Value> args;
        const char* message;
    } cases[] = {
        {"ini_read_string", {"s", "k", "d"}, "Trying to read from undefined INI file"},
        {"ini_read_real", {"s", "k", 4}, "Trying to read from undefined INI file"},
        {"ini_write_string", {"s", "k", "v"}, "Trying to read from undefined INI file"},
        {"ini_write_real", {"s", "k", 1}, "Trying to read from undefined INI file"},
        {"ini_key_exists", {"s", "k"}, "Trying to read from undefined INI file"},
        {"ini_section_exists", {"s"}, "Trying to read from undefined INI file"},
        {"ini_key_delete", {"s", "k"}, "Trying to change undefined INI file"},
        {"ini_section_delete", {"s"}, "Trying to change undefined INI file"},
    };
    for (const auto& c : cases) {
        host.reports.clear();
        // No INI has been opened in this test, so each builtin must give exactly one report.
        // Deletions have their own wording.
        Value result = Call(c.builtin, c.args);
        EXPECT_EQ(ReportTexts(), std::vector<std::string>{c.message}) << c.builtin;
        if (std::string(c.builtin) == "ini_read_real") {
            EXPECT_EQ(result.Real(), 4);
        }
    }
}

TEST_F(FileTest, IniFlushCommandWritesAtOnce) {
    Call("ini_open", {"f.ini"});
    Call("ini_write_string", {"s", "k", "v"});
    // This section and key act as a command and are not stored: the file holds just [s]. The bytes
    // are read before ini_close, so the close can't be what wrote them.
    Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(ReadBytes(Save("f.ini")), "[s]\r\nk=\"v\"\r\n");
    Call("ini_close");
}

}  // namespace
