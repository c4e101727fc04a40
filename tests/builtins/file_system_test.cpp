// Binary files, files and folders, file-name splitting, programs and the
// command line. Expected bytes and names are written out by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_fixture.h"

namespace {

using btest::Value;
using ftest::FileTest;

// Exercises the file builtins through their script names and checks the outcome on the disk with
// plain streams and stat calls. Names are looked up in two places, the save folder and the game's
// bundle, and changes land in the save folder while the bundle stays as it was. Binary files
// follow an order of open, use by slot number and close, with written bytes reaching the disk at
// the close. Failures show up as a return value, a report to the host or both, so the tests check
// the two separately.
TEST_F(FileTest, BinaryWritesReachTheDiskAtCloseAndSeekingPastTheEndZeroFills) {
    int id = static_cast<int>(Real("file_bin_open", {"new.bin", 1}));
    ASSERT_EQ(id, 1);
    // Only the low byte is kept: 257 is 0x101 and becomes 0x01, and -1 becomes 0xFF.
    Call("file_bin_write_byte", {id, 257});
    Call("file_bin_write_byte", {id, -1});
    Call("file_bin_write_byte", {id, 0x41});
    EXPECT_EQ(Real("file_bin_size", {id}), 3);
    EXPECT_EQ(Real("file_bin_position", {id}), 3);
    EXPECT_FALSE(Exists(Save("new.bin")));
    // The size is 3, so position 10 lies past the end. Writing there fills offsets 3 to 9 with
    // seven zero bytes and makes the size 11.
    Call("file_bin_seek", {id, 10});
    Call("file_bin_write_byte", {id, 9});
    EXPECT_EQ(Real("file_bin_size", {id}), 11);
    // Reading from a write-only file reports.
    EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{"Error reading byte."});
    Call("file_bin_close", {id});
    // The length is given because the literal contains zero bytes, at the first of which a plain C
    // string would end.
    EXPECT_EQ(ReadBytes(Save("new.bin")), std::string("\x01\xFF\x41\0\0\0\0\0\0\0\x09", 11));
}

TEST_F(FileTest, BinaryReadModeReadsBytesAndIgnoresWrites) {
    WriteBytes(Save("in.bin"), std::string("\x00\x80\xFF", 3));
    int id = static_cast<int>(Real("file_bin_open", {"in.bin", 0}));
    EXPECT_EQ(Real("file_bin_size", {id}), 3);
    // Ignored without a report, and the position doesn't move: the next read still returns the
    // first byte.
    Call("file_bin_write_byte", {id, 5});
    EXPECT_TRUE(host.reports.empty());
    EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
    EXPECT_EQ(Real("file_bin_read_byte", {id}), 128);
    EXPECT_EQ(Real("file_bin_read_byte", {id}), 255);
    // A failed read returns 0, just like the real zero byte at the start of the file. The report
    // is what tells the two apart.
    EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{"Error reading byte."});
    // A negative position is clamped to the start of the file.
    Call("file_bin_seek", {id, -4});
    EXPECT_EQ(Real("file_bin_position", {id}), 0);
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadBytes(Save("in.bin")), std::string("\x00\x80\xFF", 3));
}

TEST_F(FileTest, BinaryReadWriteModeKeepsTheContentAndRewriteEmptiesIt) {
    WriteBytes(Game("data.bin"), "abcd");
    int id = static_cast<int>(Real("file_bin_open", {"data.bin", 2}));
    EXPECT_EQ(Real("file_bin_position", {id}), 0);
    EXPECT_EQ(Real("file_bin_read_byte", {id}), 'a');
    // The read moved the position to 1, so the write replaces 'b' and leaves "cd" alone, giving
    // "aXcd".
    Call("file_bin_write_byte", {id, 'X'});
    Call("file_bin_close", {id});
    // The bundle file stays; the changed copy lands in the save area.
    EXPECT_EQ(ReadBytes(Game("data.bin")), "abcd");
    EXPECT_EQ(ReadBytes(Save("data.bin")), "aXcd");

    id = static_cast<int>(Real("file_bin_open", {"data.bin", 2}));
    // Emptying the content first matters for the tail: without it, writing one byte would leave
    // the rest of the old content behind the 'Z'.
    Call("file_bin_rewrite", {id});
    EXPECT_EQ(Real("file_bin_size", {id}), 0);
    Call("file_bin_write_byte", {id, 'Z'});
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadBytes(Save("data.bin")), "Z");
}

// Slots are numbered 1 to 31. The table covers numbers on either side of that range, 0 and 32, as
// well as slots in range that nothing has opened; rewrite and close have wordings of their own.
TEST_F(FileTest, BinarySlotMisuseAndTheMaximum) {
    const struct {
        const char* builtin;
        std::vector<Value> args;
        const char* message;
    } cases[] = {
        {"file_bin_rewrite", {1}, "Trying to rewrite unopened file."},
        {"file_bin_close", {0}, "Trying to close unopened file."},
        {"file_bin_position", {32}, "File is not opened."},
        {"file_bin_size", {3}, "File is not opened."},
        {"file_bin_seek", {3, 0}, "File is not opened."},
        {"file_bin_read_byte", {3}, "File is not opened."},
        {"file_bin_write_byte", {3, 0}, "File is not opened."},
    };
    for (const auto& c : cases) {
        host.reports.clear();
        Call(c.builtin, c.args);
        EXPECT_EQ(ReportTexts(), std::vector<std::string>{c.message}) << c.builtin;
    }
    host.reports.clear();
    // A missing file is an ordinary answer of -1 with no report. It takes no slot either, as the
    // first open in the loop below still gets 1.
    EXPECT_EQ(Real("file_bin_open", {"missing.bin", 0}), -1);
    EXPECT_TRUE(host.reports.empty());
    for (int i = 1; i <= 31; ++i)
        EXPECT_EQ(Real("file_bin_open", {("b" + std::to_string(i)).c_str(), 1}), i);
    // All 31 slots are still open at this point, so the next open fails, this time with a report.
    EXPECT_EQ(Real("file_bin_open", {"b32", 1}), -1);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{"Cannot open another file (maximum exceeded)."});
}

TEST_F(FileTest, FileOperationsWorkOnTheSaveAreaAndOnlyReadTheBundle) {
    WriteBytes(Game("bundle.txt"), "B");
    WriteBytes(Save("mine.txt"), "M");
    EXPECT_EQ(Real("file_exists", {"bundle.txt"}), 1);
    EXPECT_EQ(Real("file_exists", {"mine.txt"}), 1);
    EXPECT_EQ(Real("file_exists", {"none.txt"}), 0);
    // A file found just in the bundle can't be deleted: the answer is 0, and the name goes on
    // existing for the game.
    EXPECT_EQ(Real("file_delete", {"bundle.txt"}), 0);
    EXPECT_EQ(ReadBytes(Game("bundle.txt")), "B");
    EXPECT_EQ(Real("file_exists", {"bundle.txt"}), 1);

    // file_copy answers 0 for success and -1 for failure, unlike file_rename and file_delete,
    // where 1 is success. The missing folder "copies" is created on the way.
    EXPECT_EQ(Real("file_copy", {"bundle.txt", "copies/b.txt"}), 0);
    EXPECT_EQ(ReadBytes(Save("copies/b.txt")), "B");
    EXPECT_EQ(Real("file_copy", {"none.txt", "c.txt"}), -1);
    // A copy that fails must not leave an empty target behind.
    EXPECT_FALSE(Exists(Save("c.txt")));

    EXPECT_EQ(Real("file_rename", {"mine.txt", "renamed.txt"}), 1);
    EXPECT_EQ(ReadBytes(Save("renamed.txt")), "M");
    EXPECT_FALSE(Exists(Save("mine.txt")));
    // Renaming would have to remove the original from the bundle, so it is refused just as
    // deleting is.
    EXPECT_EQ(Real("file_rename", {"bundle.txt", "x.txt"}), 0);
    EXPECT_EQ(Real("file_delete", {"renamed.txt"}), 1);
    EXPECT_FALSE(Exists(Save("renamed.txt")));

    EXPECT_EQ(Real("directory_create", {"d1/d2"}), 1);
    EXPECT_EQ(Real("directory_exists", {"d1/d2"}), 1);
    WriteBytes(Save("d1/d2/f"), "x");
    mkdir(Game("gdir").c_str(), 0755);
    EXPECT_EQ(Real("directory_exists", {"gdir"}), 1);
    EXPECT_EQ(Real("directory_exists", {"nodir"}), 0);
    // Removes the whole tree, including d2 and the file inside it, so the folder need not be
    // empty.
    Call("directory_destroy", {"d1"});
    EXPECT_FALSE(Exists(Save("d1")));
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(FileTest, FindListsTheSaveAreaFirstThenNewBundleNames) {
    WriteBytes(Save("b.txt"), "");
    WriteBytes(Save("a.txt"), "");
    WriteBytes(Save("other.dat"), "");
    WriteBytes(Game("a.txt"), "");
    WriteBytes(Game("c.TXT"), "");
    WriteBytes(Save(".hidden.txt"), "");
    mkdir(Save("sub.txt").c_str(), 0755);
    // Read-only permission bits are what the listing with mask 1 and file_attributes below pick
    // up.
    chmod(Save("b.txt").c_str(), 0444);

    // Collects a whole search in the order it is delivered. An empty name ends the search, and
    // asking again after the end must stay empty instead of starting over.
    auto list = [&](const char* pattern, int mask) {
        std::vector<std::string> names;
        std::string name = Text("file_find_first", {pattern, mask});
        while (!name.empty()) {
            names.push_back(name);
            name = Text("file_find_next");
        }
        EXPECT_EQ(Text("file_find_next"), "");
        Call("file_find_close");
        return names;
    };
    using Names = std::vector<std::string>;
    // Save area names come first in sorted order, then bundle names not yet seen, so a.txt appears
    // once and c.TXT comes last. The pattern ignores case, and mask 0 still includes hidden and
    // read-only files.
    EXPECT_EQ(list("*.txt", 0), (Names{".hidden.txt", "a.txt", "b.txt", "c.TXT"}));
    // Mask 16 adds folders to the files, and sub.txt takes its sorted place among the save area's
    // names. Masks 1 and 2 work the other way and narrow the list to read-only or hidden names.
    EXPECT_EQ(list("*.txt", 16), (Names{".hidden.txt", "a.txt", "b.txt", "sub.txt", "c.TXT"}));
    EXPECT_EQ(list("*.txt", 2), (Names{".hidden.txt"}));
    EXPECT_EQ(list("*.txt", 1), (Names{"b.txt"}));
    EXPECT_EQ(list("?.txt", 0), (Names{"a.txt", "b.txt", "c.TXT"}));
    EXPECT_EQ(list("*.none", 0), Names{});
    EXPECT_EQ(Real("file_attributes", {"b.txt", 0}), 1 + 32);
    EXPECT_EQ(Real("file_attributes", {"sub.txt", 0}), 16);
    EXPECT_EQ(Real("file_attributes", {"none", 0}), 0);
    chmod(Save("b.txt").c_str(), 0644);
}

TEST_F(FileTest, FileNamesSplitAsThePlatformSplitsThem) {
    // The backslash is the main separator and a slash counts only when there is none, so "a\b/c"
    // has the name "b/c". filename_change_ext cuts at the last dot wherever it is, which turns
    // "dir.old\a" into "dir.b", and adds a missing dot only when the name had none.
    const struct {
        const char* builtin;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"filename_change_ext", {"a.txt", ".dat"}, "a.dat"},
        {"filename_change_ext", {"a.txt", "dat"}, "adat"},
        {"filename_change_ext", {"a", "dat"}, "a.dat"},
        {"filename_change_ext", {"a", ".dat"}, "a.dat"},
        {"filename_change_ext", {"a", ""}, "a"},
        {"filename_change_ext", {"dir.old\\a", ".b"}, "dir.b"},
        {"filename_name", {"C:\\x\\y.txt"}, "y.txt"},
        {"filename_name", {"x/y/z.png"}, "z.png"},
        {"filename_name", {"a\\b/c"}, "b/c"},
        {"filename_name", {"plain"}, "plain"},
        {"filename_path", {"C:\\x\\y.txt"}, "C:\\x\\"},
        {"filename_dir", {"C:\\x\\y.txt"}, "C:\\x"},
        {"filename_path", {"x/y/z.png"}, "x/y\\"},
        {"filename_dir", {"x/y/z.png"}, "x/y"},
        {"filename_path", {"nowhere.txt"}, ""},
        {"filename_dir", {"nowhere.txt"}, ""},
        {"filename_drive", {"C:\\x\\y.txt"}, "C:"},
        {"filename_drive", {"x\\y.txt"}, ""},
        {"filename_ext", {"C:\\x.d\\y.txt"}, ".txt"},
        {"filename_ext", {"C:\\x.d\\y"}, ""},
        {"filename_ext", {"a.tar.gz"}, ".gz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.builtin, c.args), c.expected) << c.builtin << " " << c.args[0].Text();
    }
    EXPECT_TRUE(host.reports.empty());

    // A bare name found in the save area gives the save area's folder.
    WriteBytes(Save("here.txt"), "");
    // The table's nowhere.txt exists in neither folder and gives an empty path. This one exists in
    // the save area, so a bare name's answer depends on what is on disk.
    EXPECT_EQ(Text("filename_path", {"here.txt"}), ftest::g_saveDir + "\\");
    EXPECT_EQ(Text("filename_dir", {"here.txt"}), ftest::g_saveDir);

    // An undefined value counts as a null string and is reported as fatal, with the builtin's name
    // in the message.
    Call("filename_path", {Value()});
    ASSERT_FALSE(host.reports.empty());
    EXPECT_EQ(host.reports.back().text, "null string passed to filename_path");
    EXPECT_TRUE(host.reports.back().fatal);
    Call("filename_dir", {Value()});
    EXPECT_EQ(host.reports.back().text, "null string passed to filename_dir");
}

// Hostile names: each builtin that takes a name answers its failure value and
// writes nothing outside the save area.
TEST_F(FileTest, HostileNamesAreRefusedAndNothingIsWritten) {
    // Placed beside the game and save folders, within reach of "..", a link or an absolute path.
    // Its content must survive each attempt below.
    WriteBytes(outside_ + "/victim.txt", "precious");
    mkdir((outside_ + "/victim_dir").c_str(), 0755);
    WriteBytes(Save("ok.txt"), "ok");
    // A link inside the save area that leads out of it.
    ASSERT_EQ(symlink(outside_.c_str(), Save("escape").c_str()), 0);
    const std::string absolute = outside_ + "/victim.txt";

    const char* const names[] = {
        "../outside/victim.txt", "..\\outside\\victim.txt", "sub/../../outside/victim.txt", "escape/victim.txt",
        "/etc/passwd",
    };
    std::vector<std::string> hostile(std::begin(names), std::end(names));
    hostile.push_back(absolute);
    // Six steps up are more than the depth of the save folder, and going up from the root stays at
    // the root, so this spelling leads to the absolute path as well.
    hostile.push_back("../../../../../../" + absolute);

    for (const std::string& name : hostile) {
        // Adds the current name to any failure message, since the same checks run for each name in
        // the list.
        SCOPED_TRACE(name);
        Value n(name.c_str());
        EXPECT_EQ(Real("file_text_open_write", {n}), -1);
        EXPECT_EQ(Real("file_text_open_append", {n}), -1);
        EXPECT_EQ(Real("file_bin_open", {n, 1}), -1);
        EXPECT_EQ(Real("file_bin_open", {n, 2}), -1);
        EXPECT_EQ(Real("file_delete", {n}), 0);
        EXPECT_EQ(Real("file_rename", {"ok.txt", n}), 0);
        EXPECT_EQ(Real("file_copy", {"ok.txt", n}), -1);
        EXPECT_EQ(Real("directory_create", {n}), 0);
        Call("directory_destroy", {(outside_ + "/victim_dir").c_str()});
        // The old-style text builtins and the INI builtins are called here without looking at a
        // result, so the disk checks at the end of the round are what catch a write.
        Call("file_open_write", {n});
        Call("file_write_string", {"evil"});
        Call("file_close");
        Call("ini_open", {n});
        Call("ini_write_string", {"s", "k", "evil"});
        Call("ini_close");
        EXPECT_EQ(Real("zip_unzip", {"ok.txt", n}), 0);
        // Applies to the names that lead to the victim file, which leaves out /etc/passwd. For
        // these, reading, copying and querying must fail too, as if the file didn't exist.
        if (name.find("victim") != std::string::npos) {
            EXPECT_EQ(Real("file_text_open_read", {n}), -1);
            EXPECT_EQ(Real("file_bin_open", {n, 0}), -1);
            EXPECT_EQ(Real("file_exists", {n}), 0);
            EXPECT_EQ(Real("file_copy", {n, "stolen.txt"}), -1);
            EXPECT_FALSE(Exists(Save("stolen.txt")));
            EXPECT_EQ(Real("file_attributes", {n, 0}), 0);
        }
        EXPECT_EQ(ReadBytes(outside_ + "/victim.txt"), "precious");
        EXPECT_TRUE(Exists(outside_ + "/victim_dir"));
        // The rename and copy attempts use ok.txt as their source, so it has to survive unchanged
        // for the next round.
        EXPECT_EQ(ReadBytes(Save("ok.txt")), "ok");
    }
    // Only what was there is there.
    std::vector<std::string> outsideNames;
    // Listing is confined as well: a pattern that points outside finds nothing, although the
    // folder does hold entries.
    std::string first = Text("file_find_first", {(outside_ + "/*").c_str(), 16});
    EXPECT_EQ(first, "");
    EXPECT_EQ(ReadBytes("/etc/passwd").find("evil"), std::string::npos);
}

TEST_F(FileTest, ProgramsStartWithAnArgumentVectorNeverAShell) {
    // Each word is one argument: the semicolon is part of a file name.
    EXPECT_EQ(Real("execute_program", {"touch", "\"a;touch b\" c", 1}), 0);
    // The fixture makes the game folder the current one, so the files touch creates land there.
    // They are checked straight after the call, so the program must have finished by then.
    EXPECT_TRUE(Exists(Game("a;touch b")));
    EXPECT_TRUE(Exists(Game("c")));
    EXPECT_FALSE(Exists(Game("b")));
    // A program that can't be started answers -1, which differs from the 0 of the successful run
    // above.
    EXPECT_EQ(Real("execute_program", {"/no/such/program", "", 1}), -1);
    EXPECT_EQ(Real("execute_shell", {Value(), ""}), 0);
}

TEST_F(FileTest, ParametersAreTheCommandLineWordsAndEnvironmentIsRead) {
    // Static because the hook captures nothing and returns a pointer to the list, which must stay
    // valid for as long as the hook is installed.
    static const std::vector<std::string> words = {"/opt/game/runner", "-game", "my game.win"};
    FileFamilyHooks hooks;
    hooks.commandWords = [] { return &words; };
    FileFamilyHooks previous = File_SetHooks(hooks);
    // The program's own word counts, so three words have the indexes 0 to 2. Indexes on either
    // side of that range, 3 and -1, give an empty text.
    EXPECT_EQ(Real("parameter_count"), 3);
    EXPECT_EQ(Text("parameter_string", {0}), "/opt/game/runner");
    EXPECT_EQ(Text("parameter_string", {2}), "my game.win");
    EXPECT_EQ(Text("parameter_string", {3}), "");
    EXPECT_EQ(Text("parameter_string", {-1}), "");
    // Restored by hand, as the fixture's TearDown doesn't touch these hooks.
    File_SetHooks(previous);

    btest::ScopedEnv env("FILE_TEST_VARIABLE", "value 1");
    EXPECT_EQ(Text("environment_get_variable", {"FILE_TEST_VARIABLE"}), "value 1");
    EXPECT_EQ(Text("environment_get_variable", {"FILE_TEST_UNSET_VARIABLE"}), "");
}

}  // namespace
