// Secure map files. The tags were computed with Python: position =
// text[-1] % len(text), digits = "%03d" % ((text[position] * 7919 + 104729)
// % 1000), A = sha1(text[:position] + digits + text[position:] + "\0"),
// B = sha1(digits + "\0"), and the tag interleaves their five words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/ds_secure.h"
#include "core/load_save.h"
#include "ds_builtin_test_util.h"

namespace fs = std::filesystem;

namespace {

using dstest::R;
using dstest::S;

// Tests saving a map to a file bound to the machine and loading it back. The fixture gives a test
// a fresh save folder and a fixed machine text, so the tags are known in advance and files can be
// compared byte by byte. Save and Load go through the builtins, while FileText and WriteFile reach
// the same files directly to inspect or damage them. The folder path is global because the file
// layer asks for it through a plain function pointer.
std::string g_saveArea;

const char* SaveArea() {
    return g_saveArea.c_str();
}

class DSSecureTest : public dstest::BuiltinTest {
protected:
    void SetUp() override {
        dstest::BuiltinTest::SetUp();
        // The process id keeps test processes that run at the same time out of one another's
        // folder.
        const fs::path base = fs::temp_directory_path() / ("ds_secure_test_" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
        // Canonical needs an existing path, so the folder is created first. It resolves links, so
        // names built from it carry the real path. The final slash lets Path simply append a name.
        g_saveArea = fs::canonical(base).string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, SaveArea});
        DS_SecureSetMachineText("3d1219c7c4c5404aaa1f6d2a48adfda4");
    }
    void TearDown() override {
        // Null removes the override, so the system's own text is used again.
        DS_SecureSetMachineText(nullptr);
        LoadSave_SetFolders(LoadSaveFolders{});
        fs::remove_all(g_saveArea);
        dstest::BuiltinTest::TearDown();
    }

    std::string Path(const char* name) { return g_saveArea + name; }
    // A missing file reads as an empty string.
    std::string FileText(const char* name) {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a Load that follows.
    void WriteFile(const char* name, const std::string& bytes) { std::ofstream(Path(name), std::ios::binary) << bytes; }
    int Load(const char* name) { return Number("ds_map_secure_load", {S(Path(name).c_str())}); }
    // The answer is "0" for a written file and for a refused name alike, so tests look at the file
    // itself to learn what happened.
    std::string Save(double id, const char* name) { return Text("ds_map_secure_save", {R(id), S(Path(name).c_str())}); }
};

TEST_F(DSSecureTest, MachineTags) {
    // The empty text has the same tag as "NOT SUPPORTED", so it is treated as that text. For "a"
    // the position is 97 % 1 = 0 and the digits are (97 * 7919 + 104729) % 1000 = 872, so A hashes
    // "872a" and B hashes "872", both with the closing zero.
    const struct {
        const char* text;
        const char* tag;
    } cases[] = {
        {"NOT SUPPORTED", "ed75d977f6ac5e4e5b7052f1a9706d6cf1c52e6be25086aba79d1695bedd4e8759bf5536a7e01a06"},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4",
         "e4e2e10d923846c82b90e293190df48de1a15c91b1f8d6ca9a588d06fefbbdf621720b9a3286c5dc"},
        {"a", "0ec6a74acb9b73a43e6c1a62fc4a90b42a0a57382da4f0de03d16d506b65fade42e40e0b035de5db"},
        {"", "ed75d977f6ac5e4e5b7052f1a9706d6cf1c52e6be25086aba79d1695bedd4e8759bf5536a7e01a06"},
    };
    for (const auto& c : cases) {
        char tag[DS_SECURE_TAG_LENGTH + 1];
        DS_SecureTagFor(c.text, tag);
        EXPECT_STREQ(tag, c.tag) << c.text;
    }
}

TEST_F(DSSecureTest, MachineTextIsTheMachineIdOfThisSystem) {
    DS_SecureSetMachineText(nullptr);
    char text[256];
    DS_SecureMachineText(text, sizeof text);
    std::ifstream in("/etc/machine-id");
    std::string id;
    // Repeats the builtin's fallback, so the test also holds on a system where the id file is
    // missing or empty.
    if (!std::getline(in, id) || id.empty()) id = "NOT SUPPORTED";
    EXPECT_EQ(text, id);
}

TEST_F(DSSecureTest, FileHoldsTheTagThenTheBase64OfTheJsonAndItsZero) {
    const int m = Number("ds_map_create", {});
    Do("ds_map_add", {R(m), S("a"), R(1)});
    EXPECT_EQ(Save(m, "one.dat"), "0");
    // base64.b64encode(b'{ "a": 1.000000 }\0')
    EXPECT_EQ(FileText("one.dat"),
              "e4e2e10d923846c82b90e293190df48de1a15c91b1f8d6ca9a588d06fefbbdf621720b9a3286c5dc"
              "eyAiYSI6IDEuMDAwMDAwIH0A");
    // An id that names no map writes the empty object, without a report.
    EXPECT_EQ(Save(7, "none.dat"), "0");
    // The tag takes the first 80 characters: two hashes of five words, eight hex digits to a word.
    // The rest decodes to the four bytes of "{ }" and its zero.
    EXPECT_EQ(FileText("none.dat").substr(80), "eyB9AA==");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSSecureTest, RoundTrip) {
    const int m = Number("ds_map_create", {});
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), S("x"), R(2.5)});
    Do("ds_map_add", {R(m), S("name"), S("tracker")});
    Do("ds_map_add", {R(m), S("score"), R(42)});
    Do("ds_map_add_list", {R(m), S("items"), R(l)});
    Save(m, "save.dat");
    const int loaded = Load("save.dat");
    ASSERT_GE(loaded, 0);
    // Loading makes a new map and, for the nested list, a new list; the originals still exist, so
    // the ids have to differ.
    EXPECT_NE(loaded, m);
    EXPECT_EQ(Text("ds_map_find_value", {R(loaded), S("name")}), "\"tracker\"");
    EXPECT_EQ(Text("ds_map_find_value", {R(loaded), S("score")}), "42");
    const int items = Number("ds_map_find_value", {R(loaded), S("items")});
    EXPECT_NE(items, l);
    EXPECT_EQ(Text("ds_list_find_value", {R(items), R(0)}), "\"x\"");
    EXPECT_EQ(Text("ds_list_find_value", {R(items), R(1)}), "2.5");

    // No map has id 99, so the file holds an empty object, and that loads as a valid empty map and
    // not as a failure.
    Save(99, "empty.dat");
    const int empty = Load("empty.dat");
    ASSERT_GE(empty, 0);
    EXPECT_EQ(Text("ds_map_size", {R(empty)}), "0");
}

TEST_F(DSSecureTest, AnyChangedTagCharacterRefusesTheFile) {
    const int m = Number("ds_map_create", {});
    Do("ds_map_add", {R(m), S("k"), R(1)});
    Save(m, "tagged.dat");
    const std::string good = FileText("tagged.dat");
    // The positions cover both ends of the tag, the border between its first two words and the
    // middle, so a check of only part of the tag would be noticed.
    for (size_t i : {0u, 7u, 8u, 39u, 40u, 79u}) {
        std::string bad = good;
        bad[i] = bad[i] == '0' ? '1' : '0';
        WriteFile("bad.dat", bad);
        EXPECT_EQ(Load("bad.dat"), -1) << i;
    }
    // The upper-case tag stands for the same hex digits but is refused, so the comparison goes by
    // character.
    std::string upper = good;
    for (size_t i = 0; i < 80; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    WriteFile("upper.dat", upper);
    EXPECT_EQ(Load("upper.dat"), -1);
    // The untouched file still loads, which shows that the changed tags caused the refusals.
    EXPECT_GE(Load("tagged.dat"), 0);
}

TEST_F(DSSecureTest, AnotherMachineCannotLoadTheFile) {
    const int m = Number("ds_map_create", {});
    // Even an empty map's file carries the tag, so the refusal does not depend on the content.
    Save(m, "moved.dat");
    DS_SecureSetMachineText("another-machine");
    EXPECT_EQ(Load("moved.dat"), -1);
    DS_SecureSetMachineText("3d1219c7c4c5404aaa1f6d2a48adfda4");
    EXPECT_GE(Load("moved.dat"), 0);
}

TEST_F(DSSecureTest, BrokenFilesGiveMinusOne) {
    char tag[DS_SECURE_TAG_LENGTH + 1];
    DS_SecureTagFor("3d1219c7c4c5404aaa1f6d2a48adfda4", tag);
    // Apart from the short and the empty file, the cases start with the right tag, so they get
    // past that check and must fail on what follows it.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short.dat", std::string(tag, 40)},
        {"only_tag.dat", std::string(tag)},
        {"not_base64.dat", std::string(tag) + "!!!!"},
        // base64 of "[1, 2]" and its zero: JSON, but no object.
        {"array.dat", std::string(tag) + "WzEsIDJdAA=="},
        // base64 of "no json".
        {"text.dat", std::string(tag) + "bm8ganNvbg=="},
        {"empty.dat", ""},
    };
    for (const auto& c : cases) {
        WriteFile(c.name, c.bytes);
        EXPECT_EQ(Load(c.name), -1) << c.name;
    }
    EXPECT_EQ(Load("missing.dat"), -1);
    // The first map would get id 0, so this shows that no failed load left a map behind.
    EXPECT_EQ(Text("ds_exists", {R(0), R(1)}), "0");
    EXPECT_TRUE(Reports().empty());
}

// The name goes through the save-area rules: a name outside it is refused.
TEST_F(DSSecureTest, NamesOutsideTheSaveAreaAreRefused) {
    const int m = Number("ds_map_create", {});
    // The path lies beside the save folder, not in it.
    const std::string outside = fs::temp_directory_path() / ("ds_secure_outside_" + std::to_string(::getpid()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Text("ds_map_secure_save", {R(m), S(outside.c_str())}), "0");
    EXPECT_EQ(Number("ds_map_secure_load", {S(outside.c_str())}), -1);
    testing::internal::GetCapturedStdout();
    // The answer 0 would look the same after a successful save, so the missing file is the real
    // proof of the refusal.
    EXPECT_FALSE(fs::exists(outside));
}

}  // namespace
