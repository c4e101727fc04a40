// file_text_* and the older file_*: the bytes they put on the disk, written
// out by hand from the platform's printf ("%g " with three exponent digits,
// "%10.4f", CR LF line ends; Python's '%g' and '%10.4f' give the same
// digits), and how they read files whose bytes are written here directly.
#include <string>
#include <vector>

#include "file_fixture.h"

namespace {

using btest::Value;
using ftest::FileTest;

// Captures the debug console, where failed opens are logged.
class DebugCapture {
public:
    // The options are copied into saved_ before any of them changes. mkstemp creates the file and
    // fills in the X's of name, so path_ is taken from name afterwards; the descriptor is closed
    // at once because the console is given the path, not the descriptor.
    DebugCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/file_debug_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    // Puts back the whole options structure, so headless mode and the log path do not carry over
    // into later tests.
    ~DebugCapture() {
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    // A copy would restore the options and remove the same log file a second time.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    // Reads the file afresh on each call, so a test sees what has been logged up to that moment.
    std::string Text() const { return FileTest::ReadBytes(path_); }

private:
    ConsoleOptions saved_;
    std::string path_;
};

// With %g a number keeps six significant digits and loses trailing zeros, so 1234567 becomes
// 1.23457e+006. The exponent form starts below 1e-4 and from 1e6 on: 100000 and 1e-4 stay plain,
// 1e-5 does not. The space after each number belongs to write_real, not to writeln.
TEST_F(FileTest, WriteRealWritesThePlatformsGeneralForm) {
    const struct {
        double value;
        const char* bytes;
    } cases[] = {
        {2.5e-7, "2.5e-007 "},      {1234567, "1.23457e+006 "}, {3, "3 "},           {0.1, "0.1 "},
        {0.123456789, "0.123457 "}, {-42.5, "-42.5 "},          {100000, "100000 "}, {1e-4, "0.0001 "},
        {1e-5, "1e-005 "},          {1.5e300, "1.5e+300 "},     {0, "0 "},
    };
    for (const auto& c : cases) {
        int id = static_cast<int>(Real("file_text_open_write", {"out.txt"}));
        // The id is 1 in every round because the close below frees the slot again.
        ASSERT_EQ(id, 1);
        Call("file_text_write_real", {id, c.value});
        Call("file_text_writeln", {id});
        EXPECT_EQ(ReadBytes(Save("out.txt")), "<missing>") << "nothing reaches the disk before the close";
        Call("file_text_close", {id});
        EXPECT_EQ(ReadBytes(Save("out.txt")), std::string(c.bytes) + "\r\n") << c.value;
        // Without this the next round would find the old file where it expects "<missing>".
        std::remove(Save("out.txt").c_str());
    }
    EXPECT_TRUE(host.reports.empty());
}

// A lone line feed gains a carriage return, while a pair that is already complete is not doubled.
// Bytes above 0x7F pass through unchanged.
TEST_F(FileTest, WriteStringEndsLinesWithCarriageReturnAndLineFeed) {
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"", ""}, {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        int id = static_cast<int>(Real("file_text_open_write", {"s.txt"}));
        Call("file_text_write_string", {id, c.text});
        Call("file_text_close", {id});
        // The same name is opened in every round, so the empty text, which follows "\r\n\r\n",
        // also shows that open_write discards the earlier contents.
        EXPECT_EQ(ReadBytes(Save("s.txt")), c.bytes) << c.text;
    }
}

// The calls share one read position, so each expectation depends on where the call before it
// stopped; moving or dropping a line changes the results of those after it.
TEST_F(FileTest, ReadsNumbersLinesAndLineEndsFromHandWrittenBytes) {
    WriteBytes(Save("in.txt"), "5 \r\n  -1.25e2x\r\nabc\r\n\r\nlast");
    int id = static_cast<int>(Real("file_text_open_read", {"in.txt"}));
    ASSERT_EQ(id, 1);
    // Stops right after the digit, which leaves the space and the line end for readln.
    EXPECT_EQ(Real("file_text_read_real", {id}), 5);
    EXPECT_EQ(Text("file_text_readln", {id}), " \r\n");
    // Leading blanks are skipped and the exponent is read: -1.25e2 is -125, and the x stays
    // unread.
    EXPECT_EQ(Real("file_text_read_real", {id}), -125);
    EXPECT_EQ(Text("file_text_read_string", {id}), "x");
    // At a line end read_string returns nothing and stays; readln passes it.
    EXPECT_EQ(Real("file_text_eoln", {id}), 1);
    EXPECT_EQ(Text("file_text_read_string", {id}), "");
    EXPECT_EQ(Text("file_text_read_string", {id}), "");
    EXPECT_EQ(Text("file_text_readln", {id}), "\r\n");
    // No number: 0, and the text is still there.
    EXPECT_EQ(Real("file_text_read_real", {id}), 0);
    EXPECT_EQ(Text("file_text_read_string", {id}), "abc");
    EXPECT_EQ(Text("file_text_readln", {id}), "\r\n");
    // This second call returns the empty line between "abc" and "last".
    EXPECT_EQ(Text("file_text_readln", {id}), "\r\n");
    EXPECT_EQ(Real("file_text_eof", {id}), 0);
    EXPECT_EQ(Text("file_text_read_string", {id}), "last");
    // The end is reported as soon as the last character is taken; no failing read is needed first,
    // unlike file_eof below. The end of the text also counts as a line end.
    EXPECT_EQ(Real("file_text_eof", {id}), 1);
    EXPECT_EQ(Real("file_text_eoln", {id}), 1);
    // Reading on at the end gives empty text and no report.
    EXPECT_EQ(Text("file_text_readln", {id}), "");
    EXPECT_EQ(Text("file_text_read_string", {id}), "");
    Call("file_text_close", {id});
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FileTest, ByteOrderMarkIsSkippedOnlyForFiles) {
    WriteBytes(Save("bom.txt"), "\xEF\xBB\xBFhi");
    int id = static_cast<int>(Real("file_text_open_read", {"bom.txt"}));
    EXPECT_EQ(Text("file_text_read_string", {id}), "hi");
    int fromString = static_cast<int>(Real("file_text_open_from_string", {"\xEF\xBB\xBFhi\nthere"}));
    EXPECT_EQ(fromString, 2);
    // The string keeps its three mark bytes, and its bare line feed comes back as it was given,
    // without a carriage return.
    EXPECT_EQ(Text("file_text_readln", {fromString}), "\xEF\xBB\xBFhi\n");
    EXPECT_EQ(Text("file_text_read_string", {fromString}), "there");
    // A two-byte file cannot hold a mark.
    WriteBytes(Save("short.txt"), "\xEF\xBB");
    int shortId = static_cast<int>(Real("file_text_open_read", {"short.txt"}));
    EXPECT_EQ(Text("file_text_read_string", {shortId}), "\xEF\xBB");
}

// Ids run from 1 to 31, and texts opened from strings use up the same slots as files on disk.
TEST_F(FileTest, ThirtySecondOpenIsRefusedAndTheLowestFreeIdIsTaken) {
    for (int i = 1; i <= 31; ++i)
        EXPECT_EQ(Real("file_text_open_from_string", {"x"}), i);
    EXPECT_EQ(Real("file_text_open_write", {"more.txt"}), -1);
    EXPECT_EQ(Real("file_text_open_from_string", {"x"}), -1);
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{"Cannot open another file (maximum exceeded).",
                                                       "Cannot open another file (maximum exceeded)."}));
    // Closing 17 before 4 tells the lowest free id apart from the one freed first: the next open
    // takes 4, and the one after it 17.
    Call("file_text_close", {17});
    Call("file_text_close", {4});
    EXPECT_EQ(Real("file_text_open_write", {"more.txt"}), 4);
    EXPECT_EQ(Real("file_text_open_from_string", {"x"}), 17);
}

// Ids 0, 32, 40 and -1 lie outside 1 to 31, while 9 and 20 are in range but not open. Closing
// tells these apart: 0 and 32 are reported, 20 is silently accepted. The older file_* calls take
// no id, and their wording differs slightly from the newer ones, so the messages must be compared
// exactly.
TEST_F(FileTest, MisusedIdsReportTheirMessages) {
    int reading = static_cast<int>(Real("file_text_open_from_string", {"abc"}));
    int writing = static_cast<int>(Real("file_text_open_write", {"w.txt"}));
    const struct {
        const char* builtin;
        std::vector<Value> args;
        // nullptr means that the call must report nothing.
        const char* message;
    } cases[] = {
        {"file_text_close", {0}, "Trying to close text file that has not been opened."},
        {"file_text_close", {32}, "Trying to close text file that has not been opened."},
        {"file_text_read_string", {writing}, "File is not opened for reading."},
        {"file_text_readln", {9}, "File is not opened for reading."},
        {"file_text_read_real", {0}, "File is not opened for reading."},
        {"file_text_eof", {writing}, "File is not opened for reading."},
        {"file_text_eoln", {40}, "File is not opened for reading."},
        {"file_text_write_string", {reading, "x"}, "File not opened for writing."},
        {"file_text_write_real", {reading, 1}, "File not opened for writing."},
        {"file_text_writeln", {-1}, "File not opened for writing."},
        {"file_close", {}, nullptr},
        {"file_read_string", {}, "File not opened for reading."},
        {"file_eof", {}, "File is not opened for reading."},
        {"file_write_real", {1}, "File not opened for writing."},
        {"file_text_close", {20}, nullptr},
    };
    for (const auto& c : cases) {
        // Reports pile up in the host, so they are cleared to leave those of this case alone.
        host.reports.clear();
        Value result = Call(c.builtin, c.args);
        if (c.message == nullptr) {
            EXPECT_TRUE(host.reports.empty()) << c.builtin;
        } else {
            EXPECT_EQ(ReportTexts(), std::vector<std::string>{c.message}) << c.builtin;
            EXPECT_FALSE(host.reports[0].fatal);
        }
    }
    // The refused reads did not disturb the open file. Closing it without a write still creates an
    // empty file, since ReadBytes would give "<missing>" otherwise.
    Call("file_text_close", {writing});
    EXPECT_EQ(ReadBytes(Save("w.txt")), "");
}

TEST_F(FileTest, FailedOpensAreLoggedAndAnswerMinusOne) {
    // Must exist before the opens that fail, or their messages would not go to the captured file.
    DebugCapture debug;
    EXPECT_EQ(Real("file_text_open_read", {"missing.txt"}), -1);
    // A number is not turned into text here; it is refused, with the message about the filename's
    // type.
    EXPECT_EQ(Real("file_text_open_from_string", {5}), -1);
    EXPECT_NE(debug.Text().find("ERROR!!! :: Failed to open file: missing.txt\n"), std::string::npos);
    EXPECT_NE(debug.Text().find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
    // The slot stays free.
    EXPECT_EQ(Real("file_text_open_from_string", {"x"}), 1);
}

TEST_F(FileTest, SaveAreaCopyHidesTheBundleAndAppendStartsFromTheBundle) {
    WriteBytes(Game("level.txt"), "bundle\r\n");
    // No copy exists in the save area yet, so the read falls back to the bundle.
    int id = static_cast<int>(Real("file_text_open_read", {"level.txt"}));
    EXPECT_EQ(Text("file_text_readln", {id}), "bundle\r\n");
    Call("file_text_close", {id});

    // Append takes the bundle's bytes as its start but writes the result to the save area; the
    // bundle itself must stay as it was.
    id = static_cast<int>(Real("file_text_open_append", {"level.txt"}));
    Call("file_text_write_string", {id, "added"});
    Call("file_text_close", {id});
    EXPECT_EQ(ReadBytes(Save("level.txt")), "bundle\r\nadded");
    EXPECT_EQ(ReadBytes(Game("level.txt")), "bundle\r\n");

    // Unlike append, write starts empty, so neither "bundle" nor "added" survives.
    id = static_cast<int>(Real("file_text_open_write", {"level.txt"}));
    Call("file_text_write_string", {id, "saved"});
    Call("file_text_close", {id});
    id = static_cast<int>(Real("file_text_open_read", {"level.txt"}));
    EXPECT_EQ(Text("file_text_read_string", {id}), "saved");

    // Now that a saved copy exists, append continues from it and not from the bundle.
    id = static_cast<int>(Real("file_text_open_append", {"level.txt"}));
    Call("file_text_writeln", {id});
    Call("file_text_write_real", {id, 7});
    Call("file_text_close", {id});
    EXPECT_EQ(ReadBytes(Save("level.txt")), "saved\r\n7 ");
}

TEST_F(FileTest, WritingIntoAFolderCreatesItAndLeavesNoTemporaryFile) {
    int id = static_cast<int>(Real("file_text_open_write", {"a/b/c.txt"}));
    ASSERT_GT(id, 0);
    Call("file_text_write_string", {id, "deep"});
    Call("file_text_close", {id});
    EXPECT_EQ(ReadBytes(Save("a/b/c.txt")), "deep");
    Value first = Call("file_find_first", {"a/b/*", 0});
    EXPECT_EQ(first.Text(), "c.txt");
    // A temporary file left beside c.txt would turn up as a second name.
    EXPECT_EQ(Text("file_find_next"), "");
}

// Opens one file of each kind, text, legacy, binary and ini, and closes none by its own builtin,
// so the two shutdown calls must write out all four.
TEST_F(FileTest, FilesStillOpenAtShutDownAreWritten) {
    int text = static_cast<int>(Real("file_text_open_write", {"open.txt"}));
    Call("file_text_write_string", {text, "kept"});
    Call("file_open_write", {"legacy.txt"});
    Call("file_write_string", {"old"});
    int bin = static_cast<int>(Real("file_bin_open", {"open.bin", 1}));
    Call("file_bin_write_byte", {bin, 7});
    Call("ini_open", {"open.ini"});
    Call("ini_write_string", {"s", "k", "v"});
    Files_CloseAll();
    File_CloseTextFiles();
    EXPECT_EQ(ReadBytes(Save("open.txt")), "kept");
    EXPECT_EQ(ReadBytes(Save("legacy.txt")), "old");
    EXPECT_EQ(ReadBytes(Save("open.bin")), "\x07");
    EXPECT_EQ(ReadBytes(Save("open.ini")), "[s]\r\nk=\"v\"\r\n");
}

// ---- The older single file ----

TEST_F(FileTest, LegacyFileWritesInTextModeAndFormatsRealsInTenColumns) {
    Call("file_open_write", {"old.txt"});
    Call("file_write_real", {3});
    Call("file_write_real", {-2.5});
    // Ten columns are a minimum width: 123456.7891 takes eleven, so it is written whole and
    // touches the number before it.
    Call("file_write_real", {123456.78915});
    // 0.03125 lies exactly between two four-digit results and goes to the even one, 0.0312.
    Call("file_write_real", {0.03125});
    Call("file_writeln");
    Call("file_write_string", {"a\nb"});
    Call("file_close");
    EXPECT_EQ(ReadBytes(Save("old.txt")), "    3.0000   -2.5000123456.7891    0.0312\r\na\r\nb");

    // The existing CR LF pairs must come through the append as they were, not gain another
    // carriage return.
    Call("file_open_append", {"old.txt"});
    Call("file_write_string", {"+"});
    Call("file_close");
    EXPECT_EQ(ReadBytes(Save("old.txt")), "    3.0000   -2.5000123456.7891    0.0312\r\na\r\nb+");
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FileTest, LegacyFileReadsLinesNumbersAndTheStreamsEndFlag) {
    WriteBytes(Save("old.txt"), "12.5 rest\r\nline two\r\nx\rz\r\n");
    Call("file_open_read", {"old.txt"});
    EXPECT_EQ(Real("file_read_real"), 12.5);
    // Unlike file_text_read_string, this also passes the line end, so the next call starts at
    // "line two".
    EXPECT_EQ(Text("file_read_string"), " rest");
    // The CR LF pair arrives as a single line feed.
    EXPECT_EQ(Text("file_readln"), "line two\n");
    // A lone carriage return ends a line too, which splits "x\rz" into two reads.
    EXPECT_EQ(Text("file_read_string"), "x");
    EXPECT_EQ(Text("file_readln"), "z\n");
    // The end flag is set only by a read that meets the end.
    EXPECT_EQ(Real("file_eof"), 0);
    EXPECT_EQ(Text("file_read_string"), "");
    EXPECT_EQ(Real("file_eof"), 1);
    Call("file_close");

    // A missing file leaves the slot closed.
    Call("file_open_read", {"missing.txt"});
    // Drops whatever the failed open reported, so the check sees the read's message alone.
    host.reports.clear();
    EXPECT_EQ(Call("file_readln").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{"File not opened for reading."});
}

TEST_F(FileTest, LegacyOpenWithoutANameReports) {
    Call("file_open_write", {Value()});
    Call("file_open_append", {Value()});
    // The argument getter names the wrong type first.
    std::vector<std::string> texts = ReportTexts();
    // Each open gives two reports; the count must hold before texts[1] and texts[3] are indexed.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "Error opening file for writing.");
    EXPECT_EQ(texts[3], "Error opening file for appending.");
}

}  // namespace
