// A game's folders for the File family's tests: a game folder (the bundle,
// also the current folder) and a save area, each under a fresh temporary
// folder, plus a folder beside them that no game name may reach. Files are
// written and read with plain C++ streams, so the bytes the tests expect are
// checked against the disk, not against our own reader.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "builtins/function_file.h"
#include "builtins/json.h"
#include "builtins_test_util.h"
#include "core/load_save.h"
#include "platform/posix/files.h"

namespace ftest {

inline std::string g_gameDir;
inline std::string g_saveDir;

class FileTest : public btest::BuiltinsTest {
protected:
    void SetUp() override {
        btest::BuiltinsTest::SetUp();
        char pattern[] = "/tmp/file_builtins_XXXXXX";
        root_ = mkdtemp(pattern);
        g_gameDir = root_ + "/game";
        g_saveDir = root_ + "/save";
        outside_ = root_ + "/outside";
        mkdir(g_gameDir.c_str(), 0755);
        mkdir(g_saveDir.c_str(), 0755);
        mkdir(outside_.c_str(), 0755);
        char cwd[4096];
        oldCwd_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        EXPECT_EQ(chdir(g_gameDir.c_str()), 0);
        LoadSaveFolders folders;
        folders.gameDirectory = [] { return g_gameDir.c_str(); };
        folders.workingDirectory = [] { return g_gameDir.c_str(); };
        folders.savePrefix = [] { return g_saveDir.c_str(); };
        LoadSave_SetFolders(folders);
        File_RegisterFunctions();
        File_RegisterJsonFunctions();
        File_RegisterZipFunctions();
    }
    void TearDown() override {
        // Nothing the game left open stays behind for the next test.
        File_CloseTextFiles();
        Files_CloseAll();
        LoadSave_SetFolders(LoadSaveFolders());
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        Platform_RemoveTree(root_.c_str());
        btest::BuiltinsTest::TearDown();
    }

public:
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    std::string Save(const std::string& name) const { return g_saveDir + "/" + name; }
    std::string Game(const std::string& name) const { return g_gameDir + "/" + name; }

    std::string root_;
    std::string outside_;

private:
    std::string oldCwd_;
};

}  // namespace ftest
