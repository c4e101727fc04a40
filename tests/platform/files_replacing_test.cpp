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

}  // namespace
