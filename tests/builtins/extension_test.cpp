// The EXTN reader on chunks written byte by byte from the chunk's layout,
// the binding's id tables, and the initialisation runs.
#include <cstring>

#include "builtins/extension.h"
#include "builtins/external.h"
#include "builtins_test_util.h"

namespace {

using btest::Value;

// An image of 0x300 bytes; every record and text sits at a fixed offset.
class Image {
public:
    // The zero fill is part of the layout: a field that is never written reads as 0, which stands
    // for no text or an empty slot.
    Image() : bytes(0x300, 0) { memcpy(bytes.data(), "FORM", 4); }
    // Stores the value low byte first whatever the host's byte order, so 0x204 becomes 04 02 00
    // 00. It does not check the range, so all four bytes must lie within the image.
    void Word(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
    // A text whose first byte is at `at`, its length in the word before it.
    void Text(size_t at, const char* text) {
        // The length leaves out the closing NUL, but the NUL is written too. The word before the
        // text must be free for the length, so neighbouring texts need room between them.
        Word(at - 4, static_cast<uint32_t>(strlen(text)));
        memcpy(&bytes[at], text, strlen(text) + 1);
    }
    std::vector<uint8_t> bytes;
};

constexpr size_t kPayload = 0x10;
// Exactly one count word and three offsets, 4 times 4 bytes. The offsets inside count from the
// start of the image, not from the payload.
constexpr size_t kPayloadSize = 16;

// Three package slots (the first empty); package A with an empty file slot
// and a library file of two functions, one with 20 argument kinds; package
// B with a script-functions file whose function shares A's first name.
Image PartCases() {
    Image m;
    m.Word(0x10, 3);
    m.Word(0x14, 0);
    m.Word(0x18, 0x40);
    m.Word(0x1C, 0x100);
    // package A
    m.Word(0x40, 0x204);
    // The second text is set and the third is left at 0, so the reader must give a null third
    // text. Two file slots follow, the first with offset 0.
    m.Word(0x44, 0x214);
    m.Word(0x48, 0);
    m.Word(0x4C, 2);
    m.Word(0x50, 0);
    m.Word(0x54, 0x60);
    // file of package A
    m.Word(0x60, 0x224);
    m.Word(0x64, 0);
    m.Word(0x68, 0x234);
    m.Word(0x6C, 1);
    m.Word(0x70, 2);
    m.Word(0x74, 0x80);
    m.Word(0x78, 0xE8);
    // "shared": id 2, call type 12, text result, external "greet", 20 kinds
    m.Word(0x80, 0x244);
    m.Word(0x84, 2);
    m.Word(0x88, 12);
    m.Word(0x8C, 1);
    m.Word(0x90, 0x254);
    m.Word(0x94, 20);
    // The kinds start at 0x98 and take 20 words, or 80 bytes, so they end at 0xE8, where the next
    // record begins. Kinds 15 to 19 are all 1, which lets a test tell the last kept kind from the
    // dropped ones.
    for (size_t i = 0; i < 20; ++i)
        m.Word(0x98 + 4 * i, i == 0 || i >= 15 ? 1 : 7);
    // "only_a": id 6, no external name, no arguments
    m.Word(0xE8, 0x264);
    m.Word(0xEC, 6);
    m.Word(0xF0, 0);
    m.Word(0xF4, 2);
    m.Word(0xF8, 0);
    m.Word(0xFC, 0);
    // package B
    m.Word(0x100, 0x274);
    m.Word(0x10C, 1);
    m.Word(0x110, 0x120);
    // its script-functions file
    m.Word(0x120, 0x284);
    // The file kind 4 is what makes the function bind as a script function later on; package A's
    // file has kind 1 and binds as external.
    m.Word(0x12C, 4);
    m.Word(0x130, 1);
    m.Word(0x134, 0x140);
    // "shared" again: id 4
    m.Word(0x140, 0x244);
    m.Word(0x144, 4);
    m.Text(0x204, "pkgA");
    m.Text(0x214, "kept");
    m.Text(0x224, "a.so");
    m.Text(0x234, "initA");
    m.Text(0x244, "shared");
    m.Text(0x254, "greet");
    m.Text(0x264, "only_a");
    m.Text(0x274, "pkgB");
    m.Text(0x284, "b.so");
    return m;
}

class ShowErrorHost : public btest::RecordingHost {
public:
    void Runner_ShowError(const char* text, bool fatal) override { shown.push_back({text, fatal}); }
    std::vector<Report> shown;
};

class ExtensionTest : public btest::BuiltinsTest {
protected:
    void SetUp() override {
        BuiltinsTest::SetUp();
        // Installed after the base set-up so that this host, which records shown errors, replaces
        // the one set there.
        ScriptHost_Install(&showHost);
        ExternalHooks hooks;
        // The folder does not exist, so no library can load, and tests can count on external ids
        // of -1.
        hooks.gameDirectory = [] { return "/nonexistent/game/"; };
        previous_ = External_SetHooks(hooks);
        // The counters are static, because the hooks are plain functions without access to the
        // fixture. They outlive a test and must be reset here.
        created() = destroyed() = 0;
        ExtensionHooks extension;
        extension.createTempInstance = [] {
            ++created();
            // Only the address of this byte is used, as a non-null instance to hand out. Nothing
            // may read an instance through it.
            static char place;
            return reinterpret_cast<CInstance*>(&place);
        };
        extension.destroyTempInstance = [](CInstance*) { ++destroyed(); };
        previousExtension_ = Extension_SetHooks(extension);
    }
    void TearDown() override {
        // Frees the extension and external state while the test's hooks are still in place, and
        // only then puts the earlier hooks back.
        Extension_Free();
        External_FreeAll();
        Extension_SetHooks(previousExtension_);
        External_SetHooks(previous_);
        BuiltinsTest::TearDown();
    }
    static int& created() {
        static int count = 0;
        return count;
    }
    static int& destroyed() {
        static int count = 0;
        return count;
    }
    static bool Load(const Image& m, size_t payloadSize = kPayloadSize) {
        return Extension_Load(m.bytes.data() + kPayload, payloadSize, m.bytes.data(), m.bytes.size());
    }

    ShowErrorHost showHost;

private:
    ExternalHooks previous_;
    ExtensionHooks previousExtension_;
};

TEST_F(ExtensionTest, ReadsRecordsAsLaidOut) {
    Image m = PartCases();
    ASSERT_TRUE(Load(m));
    ASSERT_EQ(Extension_PackageCount(), 3);
    EXPECT_EQ(Extension_Package(0), nullptr) << "offset 0 leaves the slot empty";
    CExtensionPackage* a = Extension_Package(1);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "pkgA");
    EXPECT_STREQ(a->GetSecondText(), "kept");
    EXPECT_EQ(a->GetThirdText(), nullptr);
    ASSERT_EQ(a->GetFileCount(), 2);
    EXPECT_EQ(a->GetFile(0)->GetFileName(), nullptr) << "an empty file slot stays an empty file";
    CExtensionFile* file = a->GetFile(1);
    EXPECT_STREQ(file->GetFileName(), "a.so");
    EXPECT_STREQ(file->GetInitFunction(), "initA");
    EXPECT_EQ(file->GetFinalFunction(), nullptr);
    EXPECT_EQ(file->GetKind(), 1);
    ASSERT_EQ(file->GetFunctionCount(), 2);
    CExtensionFunction* shared = file->GetFunction(0);
    EXPECT_STREQ(shared->GetName(), "shared");
    EXPECT_STREQ(shared->GetExternalName(), "greet");
    EXPECT_EQ(shared->GetId(), 2);
    EXPECT_EQ(shared->GetCallType(), 12);
    EXPECT_EQ(shared->GetReturnKind(), 1);
    // 20 kinds in the chunk: the count stays, the first 16 kinds are kept.
    EXPECT_EQ(shared->GetArgCount(), 20);
    // The chunk gives kind 1 at positions 15 to 19, but only position 15 keeps it. From 16 on the
    // answer is the default 2, although the count still says 20.
    const int32_t kinds[] = {1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 2, 2, 2};
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(shared->GetArgKind(i), kinds[i]) << i;
    EXPECT_STREQ(Extension_Package(2)->GetName(), "pkgB");

    EXPECT_EQ(Extension_FindFunction("shared"), 2) << "the earlier package wins";
    EXPECT_EQ(Extension_FindFunction("only_a"), 6);
    EXPECT_EQ(Extension_FindFunction("Shared"), -1) << "names are exact";
    EXPECT_EQ(Extension_FindFunction("initA"), -1);
}

TEST_F(ExtensionTest, BindingSizesTheTablesByTheHighestId) {
    Image m = PartCases();
    ASSERT_TRUE(Load(m));
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_MaxId(), 6);
    struct Expect {
        int32_t id;
        int32_t kind;
        const char* function;
    };
    // The highest id is 6, so the tables cover 0 to 6. Unused ids count as external with no
    // function. The two functions named "shared" have ids 2 and 4, so binding keeps both even
    // though a search by name finds only the first.
    const Expect table[] = {
        {0, EXTENSION_KIND_EXTERNAL, nullptr},  {1, EXTENSION_KIND_EXTERNAL, nullptr},
        {2, EXTENSION_KIND_EXTERNAL, "shared"}, {3, EXTENSION_KIND_EXTERNAL, nullptr},
        {4, EXTENSION_KIND_SCRIPT, "shared"},   {5, EXTENSION_KIND_EXTERNAL, nullptr},
        {6, EXTENSION_KIND_EXTERNAL, "only_a"},
    };
    for (const Expect& e : table) {
        EXPECT_EQ(Extension_FunctionKind(e.id), e.kind) << e.id;
        // No library loads from a folder that does not exist.
        EXPECT_EQ(Extension_ExternalId(e.id), -1) << e.id;
        CExtensionFunction* f = Extension_Function(e.id);
        if (e.function == nullptr) {
            EXPECT_EQ(f, nullptr) << e.id;
        } else {
            ASSERT_NE(f, nullptr) << e.id;
            EXPECT_STREQ(f->GetName(), e.function);
        }
    }
    EXPECT_EQ(Extension_Function(4)->GetPackage(), Extension_Package(2));
    EXPECT_STREQ(Extension_Function(4)->GetHelp(), "");

    // Unbound and unused ids run nothing but are handled; ids outside are not.
    for (int32_t id : {2, 3, 4, 5}) {
        // 9 is a marker: a handled external or unused id resets the result to 0, while id 4 leaves
        // the marker.
        Value result(9);
        EXPECT_TRUE(Extension_Call(id, 0, nullptr, &result.v)) << id;
        EXPECT_EQ(result.Real(), id == 4 ? 9 : 0) << "a script-file function leaves the result as it was";
    }
    // 7 is the first id past the highest bound one, 6.
    for (int32_t id : {-1, 7, 500000}) {
        Value result(9);
        EXPECT_FALSE(Extension_Call(id, 0, nullptr, &result.v)) << id;
        EXPECT_EQ(result.Real(), 9) << "the result is untouched";
    }
}

TEST_F(ExtensionTest, IgnoredPackageBindsAndRunsNothing) {
    Image m = PartCases();
    // The longer name takes 10 bytes with its NUL, from 0x204 to 0x20D, and so stays clear of the
    // next text's length word at 0x210.
    m.Text(0x204, "UlvoForge");
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Extension_FindFunction("only_a"), -1);
    EXPECT_EQ(Extension_FindFunction("shared"), 4) << "found in the next package";
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_Package(1), nullptr);
    // Only package B still counts, so the highest id drops from 6 to 4.
    EXPECT_EQ(Extension_MaxId(), 4);
    EXPECT_TRUE(Extension_RunInitFunctions()) << "its initialisation function is never looked for";
    EXPECT_TRUE(showHost.shown.empty());
    EXPECT_EQ(created(), 0);
}

TEST_F(ExtensionTest, MissingInitialisationFunctionIsFatal) {
    Image m = PartCases();
    ASSERT_TRUE(Load(m));
    ASSERT_TRUE(Extension_Prepare());
    // "initA" is named by the file but is not among the package's functions, so the search fails.
    EXPECT_FALSE(Extension_RunInitFunctions());
    ASSERT_EQ(showHost.shown.size(), 1u);
    EXPECT_EQ(showHost.shown[0].text, "Could not locate initialization function initA");
    EXPECT_TRUE(showHost.shown[0].fatal);
    EXPECT_EQ(created(), 1);
    EXPECT_EQ(destroyed(), 1) << "the temporary instance goes on the failing path too";

    // The same file's finaliser names a function of its package: it runs.
    Extension_Package(1)->GetFile(1)->SetFinalFunction("only_a");
    EXPECT_TRUE(Extension_RunFinalFunctions());
    EXPECT_EQ(destroyed(), 2);
    Extension_Package(1)->GetFile(1)->SetFinalFunction("gone");
    EXPECT_FALSE(Extension_RunFinalFunctions());
    EXPECT_EQ(showHost.shown.back().text, "Could not locate finalization function gone");
}

TEST_F(ExtensionTest, MalformedChunksAreRefused) {
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each case overwrites one word of a valid image. A count of 4 needs 20 bytes in a chunk of
    // 16, and 0x100 argument kinds from 0x98 would run to 0x498, past the end at 0x300.
    const Case cases[] = {
        {"package table past the chunk", 0x10, 4},
        {"package past the image", 0x18, 0x2FE},
        {"text past the image", 0x40, 0x400},
        {"file table past the image", 0x4C, 0x40000000},
        {"function offset 0", 0x78, 0},
        {"function id above 2^20", 0x84, (1u << 20) + 1},
        {"argument kinds past the image", 0x94, 0x100},
        {"text without its end", 0x60, 0x2F4},
    };
    for (const Case& c : cases) {
        Image m = PartCases();
        m.Word(c.at, c.value);
        // The last bytes hold no NUL, so a text there never ends.
        for (size_t i = 0x2F0; i < 0x300; ++i)
            m.bytes[i] = 'x';
        btest::OutputCapture unused;
        EXPECT_FALSE(Load(m)) << c.what;
        EXPECT_EQ(Extension_PackageCount(), 0) << c.what;
    }
    // Tables that point at one record again and again: 30 files of 30
    // functions could not fit in 0x300 bytes.
    for (uint32_t count : {1u, 30u}) {
        // Every file slot points to the record at 0x180 and every function slot to the one at
        // 0x2E0, so each offset is valid by itself. With 30 of each, the reader would build 900
        // functions; at six words each they would need 21600 bytes, against 768 in the image.
        Image shared;
        shared.Word(0x10, 1);
        shared.Word(0x14, 0x20);
        shared.Word(0x2C, count);
        for (size_t i = 0; i < count; ++i)
            shared.Word(0x30 + 4 * i, 0x180);
        shared.Word(0x18C, 1);
        shared.Word(0x190, count);
        for (size_t i = 0; i < count; ++i)
            shared.Word(0x194 + 4 * i, 0x2E0);
        // The process id keeps test runs at the same time from sharing a log file.
        std::string log = "/tmp/extension_test_log_" + std::to_string(getpid());
        ConsoleOptions saved = Console_Options();
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = log;
        bool loaded = Load(shared);
        // The options are global, so they are restored before any check can end the test.
        Console_Options() = saved;
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(log.c_str());
        if (count == 1) {
            EXPECT_TRUE(loaded) << text.str();
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(text.str(), "EXTN chunk is malformed: more function records than the image can hold\n");
        }
    }
    Image edge = PartCases();
    edge.Word(0x84, 1u << 20);
    EXPECT_TRUE(Load(edge)) << "2^20 itself is a valid id";
    // Loading an empty chunk also replaces what the load before it left, so the package count
    // returns to 0.
    EXPECT_TRUE(Load(PartCases(), 0)) << "an empty chunk has no packages";
    EXPECT_EQ(Extension_PackageCount(), 0);
}

TEST_F(ExtensionTest, RecordsOwnTheirParts) {
    CExtensionPackage package;
    EXPECT_EQ(strncmp(package.GetName(), "temp", 4), 0);
    int number = atoi(package.GetName() + 4);
    EXPECT_GE(number, 0);
    EXPECT_LT(number, 999);
    package.SetFileCount(3);
    package.GetFile(2)->SetFunctionCount(2);
    package.GetFile(2)->GetFunction(1)->SetName("f");
    // The search must return the very record held by the file, not a copy. After the file count
    // shrinks to 1, both the file and its function are gone from the package.
    EXPECT_EQ(package.FindFunction("f"), package.GetFile(2)->GetFunction(1));
    package.SetFileCount(1);
    EXPECT_EQ(package.GetFile(2), nullptr);
    EXPECT_EQ(package.FindFunction("f"), nullptr);
    CExtensionFunction function;
    EXPECT_EQ(function.GetArgCount(), -1);
    EXPECT_EQ(function.GetArgKind(0), 2);
    EXPECT_EQ(function.GetReturnKind(), 2);
    function.SetArgKind(16, 1);
    EXPECT_EQ(function.GetArgKind(16), 2) << "setting past index 15 does nothing";
}

}  // namespace
