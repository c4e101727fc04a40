// Whole-file writes that replace the old file only once the new content is
// complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/files.h"

namespace {

class ReplacingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/replacing_XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { Platform_RemoveTree(dir_.c_str()); }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
        return names;
    }
    std::string dir_;
};

TEST_F(ReplacingTest, ReplacesTheFileAndLeavesNothingElse) {
    const std::string path = dir_ + "/f.txt";
    std::ofstream(path) << "old content that is longer";
    std::string bytes("new\0bytes", 9);
    ASSERT_TRUE(Platform_WriteFileReplacing(path.c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(Read(path), bytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"f.txt"});
    ASSERT_TRUE(Platform_WriteFileReplacing(path.c_str(), nullptr, 0));
    EXPECT_EQ(Read(path), "");
}

TEST_F(ReplacingTest, NewFilesTakeTheUmasksPermissions) {
    mode_t old = umask(027);
    const std::string path = dir_ + "/p.txt";
    ASSERT_TRUE(Platform_WriteFileReplacing(path.c_str(), "x", 1));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ReplacingTest, AFailureLeavesTheOldStateAndNoTemporaryFile) {
    const std::string folder = dir_ + "/folder";
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/inside") << "kept";
    EXPECT_FALSE(Platform_WriteFileReplacing(folder.c_str(), "x", 1));
    EXPECT_EQ(Read(folder + "/inside"), "kept");
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
    EXPECT_FALSE(Platform_WriteFileReplacing((dir_ + "/missing/f").c_str(), "x", 1));
}

// A file written in pieces stays out of sight until it is committed, and one
// given up leaves nothing behind.
TEST_F(ReplacingTest, AFileWrittenInPiecesAppearsWholeOnlyOnCommit) {
    const std::string path = dir_ + "/d.bin";
    std::ofstream(path) << "old";
    {
        PlatformFileWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str()));
        ASSERT_TRUE(writer.Write("new ", 4));
        ASSERT_TRUE(writer.Write("bytes", 5));
        EXPECT_EQ(Read(path), "old");
        EXPECT_EQ(Names().size(), 2u);
        EXPECT_FALSE(writer.Commit());
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(Read(path), "old");
        ASSERT_TRUE(writer.Commit());
        EXPECT_EQ(Read(path), "new bytes");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"d.bin"});
    for (bool finish : {false, true}) {
        PlatformFileWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str()));
        writer.Write("lost", 4);
        if (finish) writer.Finish();
    }
    EXPECT_EQ(Read(path), "new bytes");
    EXPECT_EQ(Names(), std::vector<std::string>{"d.bin"});
    PlatformFileWriter nowhere;
    EXPECT_FALSE(nowhere.Open((dir_ + "/missing/f").c_str()));
    EXPECT_FALSE(nowhere.Write("x", 1));
    EXPECT_FALSE(nowhere.Finish());
}

}  // namespace
