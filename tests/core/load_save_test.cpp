/*
 * Checks the load/save path rules and file helpers against real files, in a sandbox that is
 * rebuilt for each fixture test. The fixture gives the module three folder callbacks whose results
 * come from global strings, so a test changes the folders by changing the strings. Path tests send
 * a name through Resolve, then read the debug console's text with TakeLog, which also clears it
 * for the next case. Other tests read, write and delete through the same rules, run small shell
 * scripts as child programs, or change environment variables under a guard that restores them.
 */
#include "core/load_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/console.h"
#include "core/memory_manager.h"

namespace fs = std::filesystem;

namespace {

// The folder callbacks take no arguments, so their answers have to live at namespace scope. The
// pointers they return stay valid until the string is next changed.
std::string g_game;
std::string g_working;
std::string g_save;

const char* GameDirectory() {
    return g_game.c_str();
}
const char* WorkingDirectory() {
    return g_working.c_str();
}
const char* SavePrefix() {
    return g_save.c_str();
}

// A file that can't be opened reads as an empty string, the same as an empty file. TakeLog depends
// on this when nothing was logged.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A sandbox: game folder, save area, a second working folder, the current
// folder, and a folder outside all of them.
class LoadSaveTest : public ::testing::Test {
protected:
    // The current folder and console options are saved before anything changes them, since
    // TearDown restores both. The sandbox folders must exist before the current folder can move
    // into them.
    void SetUp() override {
        savedCwd_ = fs::current_path();
        savedConsole_ = Console_Options();
        // Process id plus test name keeps test processes running side by side out of each other's
        // folders.
        fs::path base = fs::temp_directory_path() / ("load_save_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(base);
        fs::create_directories(base);
        // The temporary folder may itself be reached through a symbolic link. Expected paths are
        // compared as text with resolved ones, so the root has to be in its resolved form.
        root_ = fs::canonical(base).string();
        for (const char* d : {"game/sub", "save", "save2", "work", "cwd", "outside/ws", "outside/ws2", "tmp"}) {
            fs::create_directories(P(d));
        }
        WriteText(P("game/data.txt"), "game data");
        WriteText(P("outside/secret.txt"), "secret");
        // Both link_out links lead to a folder outside the two areas, dangling names a file that
        // does not exist yet, and link_in points back at the save area itself. A rule therefore
        // has to judge where a link ends: link_in/ok.txt is allowed while link_out/x is refused.
        fs::create_directory_symlink(P("outside"), P("game/link_out"));
        fs::create_directory_symlink(P("outside"), P("save/link_out"));
        fs::create_symlink(P("outside/new.txt"), P("save/dangling"));
        fs::create_directory_symlink(P("save"), P("save/link_in"));

        // The folder strings end in a separator, so a test can form an expected path by appending
        // a name directly, as g_save + fits does.
        g_game = P("game") + "/";
        g_working = P("work") + "/";
        g_save = P("save") + "/";
        LoadSave_SetFolders(LoadSaveFolders{GameDirectory, WorkingDirectory, SavePrefix});
        fs::current_path(P("cwd"));

        // Sends the console's text to a file in the sandbox, where TakeLog can compare it word for
        // word.
        ConsoleOptions& o = Console_Options();
        o.headless = true;
        o.debugOutput = true;
        o.debugOutputFile = P("log.txt");
    }

    void TearDown() override {
        // Leaves the sandbox before it is deleted, so the process does not stay in a removed
        // folder.
        fs::current_path(savedCwd_);
        Console_Options() = savedConsole_;
        // Drops the callbacks and empties both global lists, so picks made in one test can't
        // permit a path in the next.
        LoadSave_SetFolders(LoadSaveFolders{});
        LoadSave_ClearList(LoadSave_GetReadList());
        LoadSave_ClearList(LoadSave_GetWriteList());
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    std::string P(const std::string& relative) const { return root_ + "/" + relative; }

    // Reads and removes the log, so each call returns just the text written since the previous
    // one. Removing a file that isn't there is no error, which covers the silent cases.
    std::string TakeLog() {
        std::string log = ReadText(P("log.txt"));
        fs::remove(P("log.txt"));
        return log;
    }

    std::string root_;
    fs::path savedCwd_;
    ConsoleOptions savedConsole_;
};

// The buffer starts as "junk", so a refusal that returned false without emptying it would fail the
// check here. Callers can then treat an empty result as "refused" and need not look at the return
// value.
std::string Resolve(bool write, const std::string& name) {
    char out[kLoadSavePathSize] = "junk";
    bool ok = write ? LoadSave_ResolveWritePath(out, sizeof out, name.c_str())
                    : LoadSave_ResolveReadPath(out, sizeof out, name.c_str());
    EXPECT_EQ(ok, out[0] != '\0') << name;
    return out;
}

struct PathCase {
    const char* cwd;       // relative to the sandbox; "" = the sandbox itself, "/" = the root
    const char* name;      // "@" is replaced by the sandbox path
    const char* expected;  // "" = refused; "@" is replaced by the sandbox path
    const char* log;       // the debug console's text; "@" as above
};

// Inserted root text is not scanned again, but an '@' in a case always stands for the sandbox, so
// no case can test a literal one.
std::string Expand(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text) {
        if (c == '@') {
            out += root;
        } else {
            out += c;
        }
    }
    return out;
}

TEST_F(LoadSaveTest, WritePathRules) {
    // Three kinds of pick: an exact file, a whole folder, and a file under the current folder. The
    // last is not written where it was picked but redirected, and it is the one accepted case that
    // logs a warning.
    LoadSave_AddName(LoadSave_GetWriteList(), P("outside/pick.txt").c_str(), false);
    LoadSave_AddName(LoadSave_GetWriteList(), P("outside/ws").c_str(), true);
    LoadSave_AddName(LoadSave_GetWriteList(), P("cwd/chosen.txt").c_str(), false);
    // Three spellings share this message because the log shows the name after it was made absolute
    // and normalized. From @/cwd, "..\outside\x" becomes @/outside/x. A refused relative name is
    // likewise shown against the current folder, so link_out/x is logged as @/cwd/link_out/x.
    const char* refusedOutside = "Error! not allowing save with filename '@/outside/x'\n";
    const PathCase cases[] = {
        // Relative names land in the save area, silently.
        {"cwd", "save.dat", "@/save/save.dat", ""},
        {"cwd", "sub\\dir\\x.bin", "@/save/sub/dir/x.bin", ""},
        {"cwd", "./a/./b/../c.txt", "@/save/a/c.txt", ""},
        // Names inside the save area stay as they are.
        {"cwd", "@/save/a.txt", "@/save/a.txt", ""},
        {"cwd", "@\\save\\a.txt", "@/save/a.txt", ""},
        {"cwd", "../save/a.txt", "@/save/a.txt", ""},
        // Names under the working folder are redirected into the save area.
        {"cwd", "@/work/w.txt", "@/save/w.txt", ""},
        // A current folder above the save area does not double the path.
        {"", "@/save/x", "@/save/x", ""},
        {"", "save/x", "@/save/x", ""},
        {"", "y", "@/save/y", ""},
        // Escapes.
        {"cwd", "../outside/x", "", refusedOutside},
        {"cwd", "..\\outside\\x", "", refusedOutside},
        {"cwd", "@/save/../outside/x", "", refusedOutside},
        {"cwd", "/etc/passwd", "", "Error! not allowing save with filename '/etc/passwd'\n"},
        {"cwd", "a/../../../../../../../../../../../../etc/x", "", "Error! not allowing save with filename '/etc/x'\n"},
        {"cwd", "C:\\Windows\\x.txt", "", "Error! not allowing save with filename 'C:/Windows/x.txt'\n"},
        {"cwd", "@/save2/x", "", "Error! not allowing save with filename '@/save2/x'\n"},
        {"cwd", "@/sav", "", "Error! not allowing save with filename '@/sav'\n"},
        // Symbolic links that lead out of the save area.
        {"cwd", "link_out/x", "", "Error! not allowing save with filename '@/cwd/link_out/x'\n"},
        {"cwd", "@/save/link_out/secret.txt", "",
         "Error! not allowing save with filename '@/save/link_out/secret.txt'\n"},
        {"cwd", "dangling", "", "Error! not allowing save with filename '@/cwd/dangling'\n"},
        {"cwd", "link_in/ok.txt", "@/save/link_in/ok.txt", ""},
        // The player's picks: exact names (case counts), and whole folders at a boundary.
        {"cwd", "@/outside/pick.txt", "@/outside/pick.txt", ""},
        {"cwd", "@/outside/Pick.txt", "", "Error! not allowing save with filename '@/outside/Pick.txt'\n"},
        {"cwd", "@/outside/ws/a/b", "@/outside/ws/a/b", ""},
        {"cwd", "@/outside/ws", "@/outside/ws", ""},
        {"cwd", "@/outside/ws2/a", "", "Error! not allowing save with filename '@/outside/ws2/a'\n"},
        // A picked name under the current folder is redirected, with the warning.
        {"cwd", "chosen.txt", "@/save/chosen.txt", "Warning! Save location - redirected to: '@/save/chosen.txt'\n"},
    };
    for (const PathCase& c : cases) {
        // An empty cwd selects the sandbox root without a trailing separator, which P("") would
        // add.
        fs::current_path(c.cwd[0] == '\0' ? root_ : P(c.cwd));
        std::string name = Expand(c.name, root_);
        EXPECT_EQ(Resolve(true, name), Expand(c.expected, root_)) << c.cwd << " " << name;
        // The log is taken in every round, even when nothing is expected, because leftover text
        // would be blamed on the next case.
        EXPECT_EQ(TakeLog(), Expand(c.log, root_)) << c.cwd << " " << name;
    }
}

// Reading resolves into the game folder and refuses silently, unlike writing, which logs each
// refusal. The target need not exist: sub\x.png resolves although no such file was made. The save
// area is not readable through this route, so @/save/x is refused.
TEST_F(LoadSaveTest, ReadPathRules) {
    LoadSave_AddName(LoadSave_GetReadList(), P("outside/secret.txt").c_str(), false);
    const PathCase cases[] = {
        {"game", "data.txt", "@/game/data.txt", ""},
        {"game", "sub/../data.txt", "@/game/data.txt", ""},
        {"cwd", "data.txt", "@/game/data.txt", ""},
        {"cwd", "sub\\x.png", "@/game/sub/x.png", ""},
        {"cwd", "@/work/data.txt", "@/game/data.txt", ""},
        {"cwd", "../../../../../../../../../../etc/passwd", "", ""},
        {"cwd", "@/save/x", "", ""},
        {"cwd", "@/outside/other.txt", "", ""},
        {"cwd", "link_out/secret.txt", "", ""},
        {"cwd", "C:\\secret.txt", "", ""},
        // The player's pick is readable where it lies.
        {"cwd", "@/outside/secret.txt", "@/outside/secret.txt", ""},
        // With the root as current folder every absolute name maps into the game folder.
        {"/", "/etc/passwd", "@/game/etc/passwd", ""},
    };
    for (const PathCase& c : cases) {
        // P("/") would name the sandbox, so the real root is passed as it is.
        fs::current_path(c.cwd[0] == '/' ? std::string("/") : P(c.cwd));
        std::string name = Expand(c.name, root_);
        EXPECT_EQ(Resolve(false, name), Expand(c.expected, root_)) << c.cwd << " " << name;
        EXPECT_EQ(TakeLog(), "") << name;
    }
}

TEST_F(LoadSaveTest, OverLongResultsAreRefusedNotCut) {
    // 2100 characters exceed the path buffer on their own, whichever folder is put in front. The
    // refusal still logs the whole name, uncut.
    std::string longName(2100, 'n');
    EXPECT_EQ(Resolve(true, longName), "");
    EXPECT_EQ(TakeLog(), "Error! not allowing save with filename '" + P("cwd/") + longName + "'\n");
    EXPECT_EQ(Resolve(false, longName), "");

    // Finds the exact limit: prefix and name together make 2047 characters, and the terminator
    // fills the 2048th byte. With a 47-character prefix the name has 2000 characters, and one more
    // 'g' must be refused.
    std::string fits(2047 - g_save.size(), 'f');
    EXPECT_EQ(Resolve(true, fits), g_save + fits);
    EXPECT_EQ(Resolve(true, fits + "g"), "");

    // The limit that counts is the caller's size, not the usual buffer size. Eight bytes can't
    // hold the sandbox path, so the result is refused and emptied. With size 0 there is no byte to
    // write even the terminator to, so just the return value is checked.
    char small[8];
    EXPECT_FALSE(LoadSave_ResolveWritePath(small, sizeof small, "save.dat"));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(LoadSave_ResolveReadPath(small, 0, "save.dat"));
    EXPECT_FALSE(LoadSave_ResolveReadPath(small, sizeof small, nullptr));
}

TEST_F(LoadSaveTest, UnknownFoldersAllowNothing) {
    // The callbacks stay installed and now return empty strings. An empty folder must mean
    // "nowhere"; taken as a plain text prefix it would match every path.
    g_save.clear();
    g_game.clear();
    EXPECT_EQ(Resolve(true, "save.dat"), "");
    EXPECT_EQ(TakeLog(), "Error! not allowing save with filename '" + P("cwd/save.dat") + "'\n");
    EXPECT_EQ(Resolve(false, "data.txt"), "");
}

TEST_F(LoadSaveTest, ListsMatchExactNamesAndWholeFolders) {
    PathWhitelist list;
    // A folder entry matches itself and whatever lies below it at a separator: "/a/b" covers
    // "/a/b/c" but not "/a/bc", nor its parent "/a".
    LoadSave_AddName(&list, "/a/b", true);
    // Stored with backslashes and found with forward slashes, so separators are unified before
    // comparing. As an exact entry it does not count for the prefix query.
    LoadSave_AddName(&list, "\\x\\y.txt", false);
    EXPECT_TRUE(LoadSave_IsNameInList(&list, "/a/b"));
    EXPECT_TRUE(LoadSave_IsNameInList(&list, "/a/b/c"));
    EXPECT_FALSE(LoadSave_IsNameInList(&list, "/a/bc"));
    EXPECT_FALSE(LoadSave_IsNameInList(&list, "/a"));
    EXPECT_TRUE(LoadSave_IsNameInList(&list, "/x/y.txt"));
    EXPECT_FALSE(LoadSave_IsNameInList(&list, "/x/y.txt2"));
    EXPECT_FALSE(LoadSave_IsUnderPrefixInList(&list, "/x/y.txt"));
    // Dot segments are resolved before matching: "/a/b/../b/d" becomes "/a/b/d" and is inside,
    // while "/a/b/../c" becomes "/a/c" and is not.
    EXPECT_TRUE(PathWhitelist_HasFolder(&list, "/a/b/../b/d"));
    EXPECT_FALSE(LoadSave_IsNameInList(&list, "/a/b/../c"));
    // New entries go to the head of the list, so the latest one is found at first.
    PathWhitelist_Add(&list, "/q", false);
    EXPECT_STREQ(list.first->name, "/q");
    EXPECT_FALSE(list.first->prefix);
    LoadSave_ClearList(&list);
    EXPECT_EQ(list.first, nullptr);
}

TEST_F(LoadSaveTest, WholeFilesThroughTheRules) {
    // The name mixes separators and its folders don't exist yet, so the write has to create them
    // inside the save area.
    EXPECT_TRUE(LoadSave_WriteFile("deep\\er/file.bin", "abc", 3));
    EXPECT_EQ(ReadText(P("save/deep/er/file.bin")), "abc");
    // The save area and the game folder are looked up separately: a file in one is not found
    // through the other's query.
    EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/file.bin"));
    EXPECT_FALSE(LoadSave_BundleFileExists("deep/er/file.bin"));
    EXPECT_TRUE(LoadSave_BundleFileExists("data.txt"));
    EXPECT_FALSE(LoadSave_SaveFileExists("data.txt"));

    // Starts at -1 so that a read which forgot to store the size would show.
    int64_t size = -1;
    void* data = LoadSave_ReadSaveFile("deep/er/file.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(static_cast<char*>(data), 3), "abc");
    // The caller owns the returned block and releases it through the memory manager.
    MemoryManager_Free(data);
    data = LoadSave_ReadBundleFile("data.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(data), static_cast<size_t>(size)), "game data");
    MemoryManager_Free(data);

    // A false result is not enough, so the disk is checked as well. Opening the dangling link for
    // writing would create outside/new.txt, the file it points to.
    EXPECT_FALSE(LoadSave_WriteFile("../outside/x", "abc", 3));
    EXPECT_FALSE(fs::exists(P("outside/x")));
    EXPECT_FALSE(LoadSave_WriteFile("dangling", "abc", 3));
    EXPECT_FALSE(fs::exists(P("outside/new.txt")));
    EXPECT_FALSE(LoadSave_WriteFile("x", nullptr, 3));
    EXPECT_FALSE(LoadSave_WriteFile("x", "abc", -1));

    EXPECT_TRUE(LoadSave_DeleteFile("deep/er/file.bin"));
    EXPECT_FALSE(fs::exists(P("save/deep/er/file.bin")));
    EXPECT_FALSE(LoadSave_DeleteFile("deep/er/file.bin"));
    // The folder deep is still there after its file was deleted; deletion does not tidy up empty
    // parents.
    EXPECT_FALSE(LoadSave_DeleteFile("deep"));  // a folder is not a file
    EXPECT_TRUE(fs::exists(P("save/deep")));
}

TEST_F(LoadSaveTest, ReadWholeFileEdges) {
    // An empty file gives a real block holding a zero byte, so null is left to mean failure. The
    // extra byte lies past the reported size of 0.
    WriteText(P("empty"), "");
    int64_t size = -1;
    auto* block = static_cast<unsigned char*>(LoadSave_ReadWholeFile(P("empty").c_str(), &size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    MemoryManager_Free(block);
    // Failure also sets the size to 0, so a caller that looks at the size alone sees no data.
    EXPECT_EQ(LoadSave_ReadWholeFile(P("missing").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
    // The size pointer is optional. Folders and devices are refused; reading /dev/zero to its end
    // would never finish.
    EXPECT_EQ(LoadSave_ReadWholeFile(P("game").c_str(), nullptr), nullptr);
    EXPECT_EQ(LoadSave_ReadWholeFile("/dev/zero", nullptr), nullptr);
    EXPECT_FALSE(LoadSave_FileOpensAt(P("game").c_str()));
    EXPECT_TRUE(LoadSave_FileOpensAt(P("game/data.txt").c_str()));
}

TEST_F(LoadSaveTest, FileAndFolderQueries) {
    EXPECT_TRUE(File_Exists(P("game/data.txt").c_str()));
    EXPECT_TRUE(File_Exists((root_ + "\\game\\data.txt").c_str()));
    EXPECT_FALSE(File_Exists(P("game").c_str()));
    // The device exists, yet the query answers for regular files alone.
    EXPECT_FALSE(File_Exists("/dev/null"));
    EXPECT_FALSE(File_Exists(P("missing").c_str()));
    EXPECT_FALSE(File_Exists(nullptr));
    EXPECT_TRUE(Directory_Exists(P("game").c_str()));
    EXPECT_FALSE(Directory_Exists(P("game/data.txt").c_str()));

    // Directory_Create edits its argument in place, so it gets writable arrays here and not
    // literals. A bare drive or the root counts as success.
    char drive[] = "C:";
    EXPECT_TRUE(Directory_Create(drive));
    char top[] = "/";
    EXPECT_TRUE(Directory_Create(top));
    std::string nested = P("a/b/c") + "/";
    EXPECT_TRUE(Directory_Create(nested.data()));
    // The string object still has its old length after the edit. Going through c_str() stops at
    // the new terminator, which makes the comparison work.
    EXPECT_EQ(std::string(nested.c_str()), P("a/b/c"));  // trailing separator removed in place
    EXPECT_TRUE(Directory_Exists(P("a/b/c").c_str()));
    std::string mixed = root_ + "\\m\\n";
    EXPECT_TRUE(Directory_Create(mixed.data()));
    EXPECT_TRUE(fs::is_directory(P("m/n")));
    // A name without a separator is refused, and nothing may appear in the current folder.
    char single[] = "lonely";
    EXPECT_FALSE(Directory_Create(single));
    EXPECT_FALSE(fs::exists(P("cwd/lonely")));
    // A regular file stands where a parent folder is needed, so creation has to fail.
    std::string overFile = P("game/data.txt/x");
    EXPECT_FALSE(Directory_Create(overFile.data()));
    char empty[] = "";
    EXPECT_FALSE(Directory_Create(empty));
    EXPECT_FALSE(Directory_Create(nullptr));
}

TEST_F(LoadSaveTest, DirectoryDeleteNeverFollowsLinks) {
    WriteText(P("tree/a/b/file.txt"), "x");
    WriteText(P("tree/top.txt"), "x");
    fs::create_directory_symlink(P("outside"), P("tree/a/out"));
    fs::create_symlink(P("outside/secret.txt"), P("tree/secret_link"));
    fs::create_directories(P("tree/locked/inner"));
    WriteText(P("tree/locked/inner/f"), "x");
    // Without write permission on locked, an ordinary user can't remove its entries, so the delete
    // has to restore access on the way down.
    fs::permissions(P("tree/locked"), fs::perms::owner_read | fs::perms::owner_exec);

    // A link given as the top folder is refused outright, and the tree behind it stays whole.
    fs::create_directory_symlink(P("tree"), P("tree_link"));
    EXPECT_FALSE(Directory_Delete(P("tree_link").c_str()));
    EXPECT_TRUE(fs::exists(P("tree/top.txt")));

    EXPECT_TRUE(Directory_Delete(P("tree").c_str()));
    EXPECT_FALSE(fs::exists(P("tree")));
    // Links inside the tree are removed as links. Their targets, both the file and the folder,
    // must survive.
    EXPECT_EQ(ReadText(P("outside/secret.txt")), "secret");
    EXPECT_TRUE(fs::is_directory(P("outside/ws")));
    EXPECT_FALSE(Directory_Delete(P("tree").c_str()));
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
    const char* drive;
};

// Works on text alone, so it needs no sandbox. The extension starts at the last dot of the name:
// "file.tar.gz" gives ".gz", "dir.d/noext" gives none, and ".hidden" is all extension.
TEST(LoadSavePathSplit, TakesPathsApart) {
    const SplitCase cases[] = {
        {"C:\\games\\x\\save.dat", "C:\\games\\x", "save.dat", ".dat", "C:"},
        {"/home/u/file.tar.gz", "/home/u", "file.tar.gz", ".gz", ""},
        {"a\\b/c.txt", "a", "b/c.txt", ".txt", ""},  // the last '\' wins over a later '/'
        {"name", "", "name", "", ""},
        {"/top", "", "top", "", ""},
        {"dir.d/noext", "dir.d", "noext", "", ""},
        {".hidden", "", ".hidden", ".hidden", ""},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        // Each helper returns its own block, freed below. Missing parts come back as empty
        // strings, since a null pointer would not compare equal to "". The checks don't stop the
        // test, so the frees are reached even after a mismatch.
        char* d = File_ExtractDirectory(c.path);
        char* n = File_ExtractName(c.path);
        char* e = File_ExtractExtension(c.path);
        char* v = File_ExtractDrive(c.path);
        EXPECT_STREQ(d, c.directory) << c.path;
        EXPECT_STREQ(n, c.name) << c.path;
        EXPECT_STREQ(e, c.extension) << c.path;
        EXPECT_STREQ(v, c.drive) << c.path;
        MemoryManager_Free(d);
        MemoryManager_Free(n);
        MemoryManager_Free(e);
        MemoryManager_Free(v);
    }
}

TEST_F(LoadSaveTest, CurrentDirectoryIsTheProcessFolder) {
    char* cwd = File_GetCurrentDirectory();
    EXPECT_EQ(std::string(cwd), P("cwd"));
    MemoryManager_Free(cwd);
}

// Puts an environment variable back when the scope ends, even if an ASSERT leaves the test early.
// The name is kept as a pointer and must outlive the guard; the value is copied, because a later
// setenv may invalidate what getenv returned.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        // Tells an unset variable from an empty one, so the destructor knows whether to set or
        // unset it.
        had_ = value != nullptr;
        if (had_) value_ = value;
    }
    ~EnvironmentGuard() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    std::string value_;
};

TEST_F(LoadSaveTest, TemporaryFolderIsPrivateAndRemovedWithoutFollowingLinks) {
    EnvironmentGuard guard("TMPDIR");
    setenv("TMPDIR", P("tmp").c_str(), 1);
    ASSERT_TRUE(TempFolder_Create());
    // Copied, because the folder's name is needed after TempFolder_Delete, when TempFolder_Get
    // returns an empty string.
    std::string folder = TempFolder_Get();
    EXPECT_EQ(fs::path(folder).parent_path().string(), P("tmp"));
    // rfind with start position 0 can match just at the beginning, so this is a "starts with"
    // check.
    EXPECT_EQ(fs::path(folder).filename().string().rfind("tl_ttt_", 0), 0u);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    WriteText(fs::path(folder) / "sub" / "f", "x");
    fs::create_directory_symlink(P("outside"), fs::path(folder) / "out");
    TempFolder_Delete();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_STREQ(TempFolder_Get(), "");
    EXPECT_EQ(ReadText(P("outside/secret.txt")), "secret");

    // A relative TMPDIR is ignored in favour of /tmp; otherwise the folder's place would depend on
    // the current folder.
    setenv("TMPDIR", "relative/dir", 1);
    ASSERT_TRUE(TempFolder_Create());
    EXPECT_EQ(std::string(TempFolder_Get()).rfind("/tmp/tl_ttt_", 0), 0u);
    TempFolder_Delete();
}

void WriteScript(const fs::path& path, const std::string& body) {
    WriteText(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// Polls for about ten seconds (1000 rounds of 10 ms) before giving up. The last look decides, so a
// file that turns up during the final sleep still counts.
bool WaitForFile(const fs::path& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

TEST_F(LoadSaveTest, ProgramsGetAnArgumentVectorAndNoShell) {
    // The script takes its first argument as the output file and writes its working folder, then
    // every further argument in brackets. It fills a .tmp file and renames it at the end, so
    // whoever waits for the name finds complete text.
    WriteScript(P("bin/args"),
                "out=\"$1\"; shift\npwd > \"$out.tmp\"\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; "
                "done\nmv \"$out.tmp\" \"$out\"\n");
    std::string out = P("args.txt");
    // Quotes group words and vanish, \" gives a literal quote, a backslash before another
    // character stays, and "" gives an empty argument. Semicolons, $( ) and backticks are plain
    // text: $(touch pwned) arrives as two arguments, and no file pwned appears.
    std::string parameters = out + " \"a b\" c;rm $(touch pwned) `touch pwned2` \\\"q\\\" x\\y \"\"";
    ASSERT_TRUE(File_ExecuteProgram(P("bin/args").c_str(), parameters.c_str(), P("work").c_str(), true));
    EXPECT_EQ(ReadText(out),
              P("work") + "\n[a b]\n[c;rm]\n[$(touch]\n[pwned)]\n[`touch]\n[pwned2`]\n[\"q\"]\n[x\\y]\n[]\n");
    EXPECT_FALSE(fs::exists(P("work/pwned")));
    EXPECT_FALSE(fs::exists(P("work/pwned2")));

    std::string later = P("later.txt");
    // Started without waiting, so the result has to be polled for. A null folder leaves the child
    // in the caller's current folder.
    ASSERT_TRUE(File_ExecuteProgram(P("bin/args").c_str(), later.c_str(), nullptr, false));
    ASSERT_TRUE(WaitForFile(later));
    EXPECT_EQ(ReadText(later), P("cwd") + "\n");

    // A program that can't be started or a folder that can't be entered is reported as false to
    // the caller, not lost in the child.
    EXPECT_FALSE(File_ExecuteProgram(P("bin/missing").c_str(), nullptr, nullptr, true));
    EXPECT_FALSE(File_ExecuteProgram("", nullptr, nullptr, true));
    EXPECT_FALSE(File_ExecuteProgram(P("bin/args").c_str(), nullptr, P("no/such/folder").c_str(), true));
}

TEST_F(LoadSaveTest, DocumentsOpenWithTheDesktopOpener) {
    EnvironmentGuard guard("PATH");
    WriteScript(P("bin/xdg-open"), "printf '%s|' \"$@\" > \"$OPENED.tmp\"; mv \"$OPENED.tmp\" \"$OPENED\"\n");
    // The stub's folder comes first, so it is found before any installed opener. The system
    // folders stay on the path because the script needs mv.
    setenv("PATH", (P("bin") + ":/usr/bin:/bin").c_str(), 1);
    EnvironmentGuard openedGuard("OPENED");
    setenv("OPENED", P("opened.txt").c_str(), 1);
    const char* url = "https://example.com/?a=1&b=$(touch pwned); echo x";
    // The empty parameter string must add no argument: the stub writes '|' after each one it gets,
    // and just one is expected.
    ASSERT_TRUE(File_ShellExecute(url, "", P("work").c_str()));
    ASSERT_TRUE(WaitForFile(P("opened.txt")));
    EXPECT_EQ(ReadText(P("opened.txt")), std::string(url) + "|");
    EXPECT_FALSE(fs::exists(P("work/pwned")));
    EXPECT_FALSE(File_ShellExecute(std::string(1024, 'u').c_str(), nullptr, nullptr));
    EXPECT_FALSE(File_ShellExecute(nullptr, nullptr, nullptr));
}

}  // namespace
