/*
 * Loads small data images into the runner and checks what the loader takes from them, what it
 * refuses and what it reports. The images come from JSON through ImageBuilder, or from HandImage
 * where a test needs exact offsets, broken reference chains or raw bytecode. They enter through
 * ImageBuilder_LoadIntoRunner, or through RunnerLoadGame for files and the embedded descriptor;
 * results are read back from the GameData_ getters, from words patched in the loaded copy, from
 * RecordingHost and from the log file. Loader, builtins and hooks are global state, so the fixture
 * sets them up before a test and takes them down after it, and loops that load several images
 * unload at the end of a round.
 */
#include "runner/game_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "image_builder.h"
#include "runner/chunk_readers.h"
#include "runner/game_options.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner_load.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

// Keeps what the loader tells the user so a test can compare it. Dialog texts go to messages.
// Runner_ReportError and Runner_ShowError share the list shown, so a test sees the text and the
// fatal flag but not which of the two was called. The lists grow until a test clears them, hence
// the clear() calls before counts are checked in loops.
class RecordingHost : public IScriptHost {
public:
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, bool>> shown;
    void Dialog_ShowMessage(const char* text) override { messages.emplace_back(text); }
    void Runner_ReportError(const char* text, bool fatal) override { shown.emplace_back(text, fatal); }
    void Runner_ShowError(const char* text, bool fatal) override { shown.emplace_back(text, fatal); }
};

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string, so an absent log shows up as a failed find and not as an exception.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The debug console's lines go to a file for the test to read.
class LogCapture {
public:
    // The options are copied before they are changed, so the destructor can put them back. The
    // process id in the file name keeps test processes running side by side apart, and a leftover
    // file is removed so that old lines cannot satisfy a search.
    LogCapture() : m_saved(Console_Options()) {
        m_path = (std::filesystem::temp_directory_path() / ("game_data_log_" + std::to_string(::getpid()))).string();
        std::filesystem::remove(m_path);
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = m_path;
    }
    // The options go back first, so the console no longer names the file when it is deleted.
    ~LogCapture() {
        Console_Options() = m_saved;
        std::filesystem::remove(m_path);
    }
    // Reads the file anew on each call, so call it after the load whose lines are wanted.
    std::string Text() const { return ReadText(m_path); }

private:
    ConsoleOptions m_saved;
    std::string m_path;
};

// A data image written by hand, chunk by chunk. Offsets are absolute.
class HandImage {
public:
    // The four zero bytes hold the place of the length word, which Bytes() fills in. The first
    // chunk therefore has its tag at offset 8 and its length at offset 12.
    HandImage() { m_bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0}; }
    // Copies four characters without a terminator and leaves a zero length for End() to patch. One
    // position is remembered, so chunks cannot nest: call End() before the next Begin().
    void Begin(const char* tag) {
        m_bytes.insert(m_bytes.end(), tag, tag + 4);
        m_lengthAt = m_bytes.size();
        U32(0);
    }
    void End() {
        // The length covers the data alone, without tag and length word. A chunk begun at offset 8
        // with four data bytes has m_lengthAt 12 and ends at 20, which gives 20 - 12 - 4 = 4.
        uint32_t length = static_cast<uint32_t>(m_bytes.size() - m_lengthAt - 4);
        memcpy(m_bytes.data() + m_lengthAt, &length, 4);
    }
    size_t Here() const { return m_bytes.size(); }
    void U32(uint32_t v) {
        // Appends the low byte first, so 0x44434241 becomes the bytes 41 42 43 44. Put32 and Get32
        // copy words in the machine's own order and agree with this on a little-endian machine.
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Overwrites in place and does not grow the buffer, so the four bytes at that offset must
    // already have been written.
    void Put32(size_t at, uint32_t v) { memcpy(m_bytes.data() + at, &v, 4); }
    uint32_t Get32(size_t at) const {
        uint32_t v;
        memcpy(&v, m_bytes.data() + at, 4);
        return v;
    }
    // A string record; the offset of its first text byte.
    uint32_t Text(const std::string& text) {
        // The length leaves out the terminator and the padding. With "x" written at offset 156,
        // the length word is at 156, the text at 160 and the next record starts at 164. The result
        // is 160, so the record itself begins at the result minus 4, which is what a string table
        // entry points to.
        U32(static_cast<uint32_t>(text.size()));
        auto at = static_cast<uint32_t>(Here());
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
        return at;
    }
    // A header chunk of that version with the room order given.
    void Header(int version, const std::vector<uint32_t>& rooms = {}) {
        Begin("GEN8");
        size_t start = Here();
        size_t order = GameHeader_RoomOrderOffset(version);
        // At least 15 words are written, since old versions place the room list inside the fixed
        // part. Version 15 has its list at 0x80, giving 32 words; version 7 has it at 0x24, word
        // 9, and still gets 15.
        size_t words = std::max<size_t>(order / 4, 15);
        for (size_t i = 0; i < words; ++i)
            U32(0);
        Put32(start, static_cast<uint32_t>(version) << 8);
        // A list at or behind word 15 follows the zeroed words and can be appended. An older one
        // is patched into them: for version 7 the count goes to word 9 and the rooms to words 10
        // to 14, so there is space for five rooms.
        if (order / 4 >= 15) {
            U32(static_cast<uint32_t>(rooms.size()));
            for (uint32_t room : rooms)
                U32(room);
        } else {
            Put32(start + order, static_cast<uint32_t>(rooms.size()));
            for (size_t i = 0; i < rooms.size(); ++i)
                Put32(start + order + 4 + 4 * i, rooms[i]);
        }
        End();
    }
    std::vector<uint8_t> Bytes() {
        // The outer length leaves out the FORM tag and its own word, hence the 8. It is set here
        // because the total is known only after the last chunk; the caller gets a copy and can
        // damage it without touching this object.
        Put32(4, static_cast<uint32_t>(m_bytes.size() - 8));
        return m_bytes;
    }
    // Lets a test append chunk data that is given as single bytes between Begin() and End().
    std::vector<uint8_t>& Raw() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_lengthAt = 0;
};

// Body for the registered builtins. The tests look at how the loader turns a name into an index,
// so it leaves its result argument alone.
void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
bool NoGetter(CInstance*, int, RValue*) {
    return false;
}

// Counts calls of the initTSLFunctions hook. The counter is global because CountInit has no
// argument through which it could reach the fixture; SetUp sets it back to zero.
int g_initCalls = 0;
void CountInit() {
    ++g_initCalls;
}

// Base of the tests here: it provides a host, hooks and a small set of builtins, plus helpers for
// loading from JSON or from raw bytes.
class GameDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptHost_Install(&host_);
        GameDataHooks hooks;
        hooks.initTSLFunctions = CountInit;
        GameData_SetHooks(hooks);
        g_initCalls = 0;
        // Builtins the test images call, and builtin variables they read.
        Builtin_Register("show_message", Nothing, 1);
        Builtin_Register("draw_text", Nothing, 3);
        BuiltinVariable_Register("x", NoGetter, nullptr);
        BuiltinVariable_Register("y", NoGetter, nullptr);
    }
    void TearDown() override {
        // The game is unloaded while the builtins it refers to still exist. Setting default hooks
        // keeps a texture loader or chained hook of one test out of the next, and the host is
        // uninstalled because host_ dies with the fixture.
        ImageBuilder_UnloadFromRunner();
        ImageBuilder_SetAssembler(nullptr);
        GameData_SetHooks(GameDataHooks());
        Builtin_FreeAll();
        Variable_FreeBuiltins();
        QVObjectBase_FreePool();
        ScriptHost_Install(nullptr);
    }

    BuiltImage Build(const std::string& json) {
        BuiltImage built;
        std::string error;
        // EXPECT is used because gtest's ASSERT macros need a function returning void. After a
        // failed build the test goes on with whatever is in built, and the builder's error text is
        // printed.
        EXPECT_TRUE(ImageBuilder_BuildFromJson(json, RUNNER_TEST_DATA "/images", &built, &error)) << error;
        return built;
    }

    // Wraps raw bytes so that handmade and damaged images take the same way into the runner as
    // built ones.
    GameDataStatus LoadBytes(const std::vector<uint8_t>& bytes) {
        BuiltImage built;
        built.image = bytes;
        return ImageBuilder_LoadIntoRunner(built);
    }

    RecordingHost host_;
};

// ---- Header ----

struct HeaderCase {
    int version;
    // Offset of the room count from the start of the header chunk's data; the room numbers follow
    // the count.
    size_t roomOrder;
};

class HeaderVersionTest : public GameDataTest, public ::testing::WithParamInterface<HeaderCase> {};

// The JSON sets the fields for each version under test, but an older header has no place for the
// newer ones. The getters must then give the default, not the value from the JSON: at version 10
// the display name is read, while value64 stays 0 and the feature flags stay at all ones.
TEST_P(HeaderVersionTest, EveryFieldOfTheVersionLoadsAndTheRoomOrderSitsAtItsOffset) {
    const HeaderCase c = GetParam();
    std::string json = R"({"header": {"version": )" + std::to_string(c.version) + R"(, "debug": 1,
        "file_name": "f.win", "config": "Cfg", "last_instance_id": 100500, "last_tile_id": 10000900,
        "game_id": 77, "guid": "0102030405060708090a0b0c0d0e0f10", "name": "Quest",
        "version_numbers": [4, 3, 2, 1], "window": [1024, 600], "info_flags": "0x9002",
        "display_name": "Quest Deluxe", "value64": "0x1122334455667788", "feature_flags": "0x4",
        "steam_app_id": 480, "word31": 1234, "room_order": [1, 0]},
        "rooms": [{"name": "a"}, {"name": "b"}]})";
    BuiltImage built = Build(json);
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);

    const GameHeaderInfo& h = GameData_Header();
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(GameData_DebugByte(), 1);
    EXPECT_EQ(GameData_HeaderFormat(), 800);
    EXPECT_STREQ(h.fileName, "f.win");
    EXPECT_STREQ(GameData_ConfigName(), "Cfg");
    EXPECT_STREQ(GameData_GameName(), "Quest");
    EXPECT_EQ(GameData_LastInstanceId(), 100500);
    EXPECT_EQ(GameData_LastTileId(), 10000900);
    EXPECT_EQ(GameData_GameId(), 77);
    EXPECT_EQ(h.guid[0], 1);
    // The last guid byte is hex 10, thus 16.
    EXPECT_EQ(h.guid[15], 16);
    EXPECT_EQ(h.versionNumbers[0], 4);
    EXPECT_EQ(h.versionNumbers[3], 1);
    EXPECT_EQ(GameData_WindowWidth(), 1024);
    EXPECT_EQ(GameData_WindowHeight(), 600);
    EXPECT_EQ(GameData_InfoFlags(), 0x9002u);
    EXPECT_TRUE(GameData_ObjectRuntime());
    EXPECT_STREQ(GameData_DisplayName(), c.version >= 10 ? "Quest Deluxe" : "Made with Tessellor: Vireon");
    EXPECT_EQ(h.value64, c.version >= 11 ? 0x1122334455667788ull : 0ull);
    EXPECT_EQ(GameData_FeatureFlags(), c.version >= 12 ? 4ull : ~0ull);
    EXPECT_EQ(GameData_SteamAppId(), c.version >= 13 ? 480 : 0);
    EXPECT_EQ(h.word31, c.version >= 14 ? 1234 : 6502);
    EXPECT_EQ(GameData_NewFormat(), c.version >= 15);
    EXPECT_EQ(h.roomOrderOffset, c.roomOrder);
    ASSERT_EQ(GameData_RoomOrderCount(), 2u);
    EXPECT_EQ(GameData_RoomOrderEntry(0), 1);
    EXPECT_EQ(GameData_RoomOrderEntry(1), 0);
    // An index past the two rooms gives -1 and no read behind the list.
    EXPECT_EQ(GameData_RoomOrderEntry(2), -1);
    // One load calls the hook a single time, although the loader makes more than one pass over the
    // image.
    EXPECT_EQ(g_initCalls, 1);

    // The dump reads back the same fields.
    std::string dump = ImageBuilder_Dump(built.image.data(), built.image.size());
    EXPECT_NE(dump.find("  version " + std::to_string(c.version) + " debug 1\n"), std::string::npos);
    EXPECT_NE(dump.find("  game_id 77\n"), std::string::npos);
    EXPECT_NE(dump.find("  guid 0102030405060708090a0b0c0d0e0f10\n"), std::string::npos);
    // The offset is printed in hex without leading zeros, so version 8 looks for "room_order at
    // 0x64 count 2: 1 0".
    char order[64];
    snprintf(order, sizeof order, "  room_order at 0x%zx count 2: 1 0\n", c.roomOrder);
    EXPECT_NE(dump.find(order), std::string::npos) << dump;
    EXPECT_EQ(dump.find("  word31") != std::string::npos, c.version >= 14);
}

// The room list moves by the size of the fields put in front of it. Version 10 adds 4 bytes for
// the display name (0x64 to 0x68), 11 adds 8 for value64 (0x70), 12 adds 8 for the feature flags
// (0x78), and 13 and 14 add 4 each (0x7c, 0x80). Version 15 adds none.
INSTANTIATE_TEST_SUITE_P(Versions, HeaderVersionTest,
                         ::testing::Values(HeaderCase{8, 0x64}, HeaderCase{9, 0x64}, HeaderCase{10, 0x68},
                                           HeaderCase{11, 0x70}, HeaderCase{12, 0x78}, HeaderCase{13, 0x7c},
                                           HeaderCase{14, 0x80}, HeaderCase{15, 0x80}));

TEST_F(GameDataTest, RoomOrderOffsetsByVersion) {
    // Covers both sides of each step. Versions 0 and 7 share the short header, and 20 shows that a
    // number above 15 keeps the offset of version 15.
    const std::pair<int, size_t> cases[] = {{0, 0x24},  {7, 0x24},  {8, 0x64},  {9, 0x64},  {10, 0x68},
                                            {11, 0x70}, {12, 0x78}, {13, 0x7c}, {14, 0x80}, {20, 0x80}};
    for (const auto& [version, offset] : cases)
        EXPECT_EQ(GameHeader_RoomOrderOffset(version), offset) << version;
}

TEST_F(GameDataTest, OldHeaderTakesTheRoomOrderAtOffset0x24AndKeepsTheDefaults) {
    HandImage image;
    // The count 1 lands at 0x24 and room 4 at 0x28. Window size and info flags are not part of so
    // short a header, so the values checked below are the loader's own defaults.
    image.Header(7, {4});
    ASSERT_EQ(LoadBytes(image.Bytes()), GameDataStatus::Ok);
    EXPECT_EQ(GameData_Version(), 7);
    ASSERT_EQ(GameData_RoomOrderCount(), 1u);
    EXPECT_EQ(GameData_RoomOrderEntry(0), 4);
    EXPECT_EQ(GameData_WindowWidth(), 800);
    EXPECT_EQ(GameData_WindowHeight(), 480);
    EXPECT_EQ(GameData_InfoFlags(), 2u);
}

TEST_F(GameDataTest, OtherHeaderTagsSetFormat700) {
    HandImage image;
    image.Header(15);
    std::vector<uint8_t> bytes = image.Bytes();
    // Offset 8 is the tag of the first chunk. Header() writes GEN8, so the tag is exchanged in the
    // finished bytes; length and content stay the same, which shows that the format number follows
    // from the tag.
    memcpy(bytes.data() + 8, "GENL", 4);
    ASSERT_EQ(LoadBytes(bytes), GameDataStatus::Ok);
    EXPECT_EQ(GameData_HeaderFormat(), 700);
}

// The two images differ in bit 0x1000 of the info flags. The last load takes the image without
// that bit and still gives a sandbox, because the chained hook returns true.
TEST_F(GameDataTest, SandboxComesFromTheInfoFlagOrTheChainedRun) {
    BuiltImage plain = Build(R"({"header": {"info_flags": 2}})");
    BuiltImage flagged = Build(R"({"header": {"info_flags": "0x1002"}})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(plain), GameDataStatus::Ok);
    EXPECT_FALSE(GameData_Sandbox());
    ImageBuilder_UnloadFromRunner();
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(flagged), GameDataStatus::Ok);
    EXPECT_TRUE(GameData_Sandbox());
    ImageBuilder_UnloadFromRunner();
    GameDataHooks hooks;
    hooks.chained = [] { return true; };
    GameData_SetHooks(hooks);
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(plain), GameDataStatus::Ok);
    EXPECT_TRUE(GameData_Sandbox());
}

TEST_F(GameDataTest, SaveFolderNameIsOneSafePathComponent) {
    // Separators and control characters become underscores, and a name made of dots alone is
    // replaced as a whole, so ".." cannot name the parent folder. Dots beside other text stay. The
    // doubled backslashes are for JSON: "tab\\there" reaches the loader with a real tab in it.
    const std::pair<std::string, std::string> cases[] = {
        {"My Game", "My Game"}, {"../../etc", ".._.._etc"}, {"..", "__"}, {".", "_"},
        {"a\\\\b/c", "a_b_c"},  {"tab\\there", "tab_here"}, {"", ""},
    };
    for (const auto& [name, folder] : cases) {
        BuiltImage built = Build(R"({"header": {"name": ")" + name + R"("}})");
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok) << name;
        EXPECT_EQ(GameData_SaveFolderName(), folder) << name;
        ImageBuilder_UnloadFromRunner();
    }
    // A long name is cut to 255 bytes on a character boundary ("é" is two bytes).
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "\xc3\xa9";
    BuiltImage built = Build(R"({"header": {"name": ")" + longName + R"("}})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    // The name has 200 characters of two bytes, 400 bytes in all. Byte 255 would be the first half
    // of a character, so the cut falls after 127 whole ones, at 254. The game name itself is not
    // shortened.
    EXPECT_EQ(std::string(GameData_SaveFolderName()), longName.substr(0, 254));
    EXPECT_EQ(std::string(GameData_GameName()), longName);
}

// ---- The passes ----

TEST_F(GameDataTest, AnUnknownChunkIsLoggedAndFailsTheSecondPassAfterEveryOtherChunk) {
    LogCapture log;
    BuiltImage built = Build(R"({"objects": [{"name": "o_a"}, {"name": "o_b"}],
        "extra_chunks": [{"tag": "ABCD", "hex": "01020304", "before": "OBJT"}]})");
    // ABCD is placed before OBJT, so finding o_b at index 1 afterwards proves that the pass went
    // on behind the unknown chunk and reported the failure at the end. The user gets no dialog for
    // it.
    EXPECT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::UnknownChunk);
    // 'A' 'B' 'C' 'D' read as a little-endian word: 0x44434241.
    EXPECT_NE(log.Text().find("unknown Chunk ABCD:1145258561\n"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Process Chunk: ABCD   4\n"), std::string::npos);
    EXPECT_EQ(Object_Find("o_b"), 1);
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(GameDataTest, KnownChunksLoadAndLogTheirNames) {
    LogCapture log;
    BuiltImage built = Build(R"({"objects": [{"name": "o_a"}], "rooms": [{"name": "r"}],
        "extra_chunks": [{"tag": "HELP", "hex": ""}, {"tag": "DAFL", "hex": "00000000"}]})");
    // HELP has no data and DAFL has four bytes. That difference decides which of the two appears
    // in the log with its name and length.
    EXPECT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    std::string text = log.Text();
    for (const char* line : {"Get Header Information\n", "InitTSLFunctions\n", "initialise everything!\n",
                             "Process Chunk: OBJT", "Process Chunk: DAFL   4\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // An empty chunk is skipped by both passes.
    EXPECT_EQ(text.find("Process Chunk: HELP"), std::string::npos);
}

TEST_F(GameDataTest, ChunksOfOtherSubsystemsReachTheirReaders) {
    // The four zero bytes are a path count of 0. The second image has count 1 and the record
    // offset 0x7FFFFFF0, far behind the end, and the reader's refusal must become the status of
    // the whole load.
    BuiltImage empty = Build(R"({"extra_chunks": [{"tag": "PATH", "hex": "00000000", "before": "SCPT"}]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(empty), GameDataStatus::Ok);
    EXPECT_EQ(Path_GetCount(), 0);
    ImageBuilder_UnloadFromRunner();
    // A path record that is not in the image refuses the image.
    BuiltImage bad = Build(R"({"extra_chunks": [{"tag": "PATH", "hex": "01000000f0ffff7f", "before": "SCPT"}]})");
    EXPECT_EQ(ImageBuilder_LoadIntoRunner(bad), GameDataStatus::NoGame);
}

TEST_F(GameDataTest, MalformedImagesAreRefusedAsNoGame) {
    BuiltImage good = Build(R"({"objects": [{"name": "o"}]})");
    const std::vector<uint8_t>& g = good.image;
    // Copies the good image and changes a single word, so a refusal can be traced to that word.
    auto with = [&g](size_t at, uint32_t word) {
        std::vector<uint8_t> bytes = g;
        memcpy(bytes.data() + at, &word, 4);
        return bytes;
    };
    // Each case breaks one rule. Adding 1 turns the F of FORM into G; the length word is set to
    // the full size and not to size - 8; the cut image loses 4 bytes but keeps its old length;
    // offset 12 is the length of the first chunk.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"no FORM", with(0, 0x4D524F46u + 1)},
        {"length word", with(4, static_cast<uint32_t>(g.size()))},
        {"cut short", std::vector<uint8_t>(g.begin(), g.end() - 4)},
        {"chunk past the end", with(12, 0x7FFFFFF0u)},
    };
    // Every prefix is refused: the length word no longer matches.
    for (size_t cut : {size_t{8}, size_t{12}, g.size() / 2}) {
        std::vector<uint8_t> prefix(g.begin(), g.begin() + static_cast<long>(cut));
        // The outer length is set to fit the shortened image, so the refusal has to come from the
        // chunks. A cut at 12 leaves the first tag without its length word, and a cut at 8 leaves
        // no chunk at all.
        uint32_t length = static_cast<uint32_t>(cut - 8);
        memcpy(prefix.data() + 4, &length, 4);
        cases.emplace_back("prefix " + std::to_string(cut), prefix);
    }
    for (const auto& [name, bytes] : cases) {
        host_.messages.clear();
        EXPECT_EQ(LoadBytes(bytes), GameDataStatus::NoGame) << name;
        // A refused image with content gives one dialog. For the empty input the test leaves the
        // number of messages open.
        if (!bytes.empty()) {
            EXPECT_EQ(host_.messages.size(), 1u) << name;
        }
        ImageBuilder_UnloadFromRunner();
    }
}

TEST_F(GameDataTest, ChunkOrderAndCountRules) {
    // Builds an image from tags and data and asks GameData_CheckImage alone, without loading. For
    // a GEN tag the data is ignored and a full version 15 header is written, so the other chunks
    // are judged next to a valid header.
    auto refused = [](const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks) {
        HandImage image;
        for (const auto& [tag, data] : chunks) {
            if (strncmp(tag, "GEN", 3) == 0) {
                image.Header(15);
                continue;
            }
            image.Begin(tag);
            for (uint8_t b : data)
                image.Raw().push_back(b);
            image.End();
        }
        const char* reason = nullptr;
        std::vector<uint8_t> bytes = image.Bytes();
        return !GameData_CheckImage(bytes.data(), bytes.size(), &reason);
    };
    const std::vector<uint8_t> zero = {0, 0, 0, 0};
    // The rules as the pairs show them: TPAG must come before TXTR, OPTN must not follow SOND, a
    // header is required, and a header or OBJT may not occur twice. Unknown tags may repeat, since
    // they are left to the second pass.
    EXPECT_FALSE(refused({{"GEN8", {}}, {"TPAG", zero}, {"TXTR", zero}}));
    EXPECT_TRUE(refused({{"GEN8", {}}, {"TXTR", zero}, {"TPAG", zero}}));
    EXPECT_TRUE(refused({{"GEN8", {}}, {"SOND", zero}, {"OPTN", zero}}));
    EXPECT_FALSE(refused({{"GEN8", {}}, {"SOND", zero}}));
    EXPECT_TRUE(refused({{"TPAG", zero}}));
    EXPECT_TRUE(refused({{"GEN8", {}}, {"GEN8", {}}}));
    EXPECT_TRUE(refused({{"GEN8", {}}, {"OBJT", zero}, {"OBJT", zero}}));
    EXPECT_FALSE(refused({{"GEN8", {}}, {"ABCD", zero}, {"ABCD", zero}}));
}

TEST_F(GameDataTest, ASecondLoadReadsTheOriginalBytes) {
    // Three references to one function: the chain runs through the operand
    // words, which loading overwrites in the copy only.
    HandImage image;
    image.Header(15);
    image.Begin("HELP");
    uint32_t name = image.Text("draw_text");
    size_t code = image.Here();
    // Each number is the distance from one call to the next. The two exit words after the first
    // call put the second one at code + 16, the third follows 8 bytes later at code + 24, and 0
    // ends the chain.
    for (uint32_t delta : {16u, 8u, 0u}) {
        image.U32(0xD9020003u);  // call.i with three arguments
        image.U32(delta);
        if (delta == 16) {
            image.U32(0x9D020000u);  // exit.i, no operand
            image.U32(0x9D020000u);
        }
    }
    image.End();
    image.Begin("FUNC");
    image.U32(1);
    image.U32(name);
    // Three references, and then the place of the first call. The others can be found only through
    // the operand words.
    image.U32(3);
    image.U32(static_cast<uint32_t>(code));
    image.U32(0);  // no code-locals entries
    image.End();
    const std::vector<uint8_t> source = image.Bytes();

    int32_t drawText = -1;
    ASSERT_TRUE(Builtin_Find("draw_text", &drawText));
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(LoadBytes(source), GameDataStatus::Ok);
        const uint8_t* loaded = GameData_Image();
        for (size_t reference : {code, code + 16, code + 24}) {
            uint32_t operand;
            memcpy(&operand, loaded + reference + 4, 4);
            // The distance is gone and the builtin's index stands in its place. Had the first load
            // written into the source, the second would take indexes for distances and miss the
            // later calls.
            EXPECT_EQ(operand, static_cast<uint32_t>(drawText)) << pass << " " << reference;
        }
        EXPECT_NE(loaded, source.data());
        ImageBuilder_UnloadFromRunner();
    }
    uint32_t stillDelta;
    // The first operand in the source must still be the distance 16 after two loads.
    memcpy(&stillDelta, source.data() + code + 4, 4);
    EXPECT_EQ(stillDelta, 16u);
}

struct VariableChainCase {
    int version;
    // The old operand words of the three references; the low bits are the
    // distance to the next one, the top bits flags that must survive.
    uint32_t operands[3];
    // What must remain above the id in each operand once the loader has replaced the distance.
    uint32_t expectedTop[3];
};

class VariableChainTest : public GameDataTest, public ::testing::WithParamInterface<VariableChainCase> {};

TEST_P(VariableChainTest, EveryReferenceGetsTheIdAndKeepsItsTopBits) {
    const VariableChainCase c = GetParam();
    HandImage image;
    image.Header(c.version);
    image.Begin("HELP");
    uint32_t score = image.Text("score");
    uint32_t x = image.Text("x");
    // Reference 2 lies before reference 1: a negative distance.
    size_t base = image.Here();
    // Six instructions of 8 bytes, three of which are used as references. The unused ones between
    // them make room for distances of more than one instruction in both directions.
    for (int i = 0; i < 6; ++i) {
        image.U32(0xC0050000u | 0xFFFFu);  // push.v with a variable operand
        image.U32(0);
    }
    image.End();
    // The chain goes from base forward by 0x20 to base + 32 and back by 0x10 to base + 16, so it
    // does not follow the order in the image.
    size_t refs[3] = {base, base + 32, base + 16};
    for (int i = 0; i < 3; ++i)
        image.Put32(refs[i] + 4, c.operands[i]);
    image.Begin("VARI");
    // Version 15 starts the chunk with three counts and gives an entry five words: name, scope,
    // index, number of references, first reference. Older versions have no counts and three words
    // per entry, so the id has to be looked up by name. The index -6 of x belongs to a builtin
    // variable, not to a slot.
    if (c.version >= 15) {
        image.U32(1);  // globals
        image.U32(0);  // instances: 0 means 2
        image.U32(0);
        image.U32(score);
        image.U32(static_cast<uint32_t>(-5));
        image.U32(0);
        image.U32(3);
        image.U32(static_cast<uint32_t>(refs[0]));
        image.U32(x);
        image.U32(static_cast<uint32_t>(-1));
        image.U32(static_cast<uint32_t>(-6));
        image.U32(0);
        image.U32(0);
    } else {
        image.U32(score);
        image.U32(3);
        image.U32(static_cast<uint32_t>(refs[0]));
        image.U32(x);
        image.U32(0);
        image.U32(0);
    }
    image.End();
    ASSERT_EQ(LoadBytes(image.Bytes()), GameDataStatus::Ok);
    // In version 15 the id follows from index 0 of the entry. Before that the loader hands it out,
    // and score gets the first user id because x is a builtin.
    int32_t id = c.version >= 15 ? VARIABLE_USER_BASE : Variable_FindName("score");
    ASSERT_EQ(id, VARIABLE_USER_BASE);
    for (int i = 0; i < 3; ++i) {
        uint32_t operand;
        memcpy(&operand, GameData_Image() + refs[i] + 4, 4);
        // The id fills the low part and the flags remain. For the first reference that is
        // 0xA0000000 + 100000 = 0xA00186A0.
        EXPECT_EQ(operand, c.expectedTop[i] | static_cast<uint32_t>(id)) << i;
    }
    if (c.version >= 15) {
        EXPECT_EQ(GameData_GlobalVariableCount(), 1);
        EXPECT_EQ(GameData_InstanceVariableCount(), 2);
        // The instance table has room for two names.
        EXPECT_EQ(Variable_DefineName("hp", SCOPE_SELF, 1), VARIABLE_USER_BASE + 1);
        EXPECT_EQ(Variable_DefineName("mp", SCOPE_SELF, 2), -1);
    }
}

// The middle operand tests the sign. 0x1FFFFFF0 has 0xFFFFFF0 in its low 28 bits, which is -16,
// and bit 28 is a flag beside it. Read with 29 bits it is -16 as well, so both formats visit the
// same references and can share one set of operands.
INSTANTIATE_TEST_SUITE_P(
    Formats, VariableChainTest,
    ::testing::Values(
        // Version 15: 28-bit distances, bits 28-31 kept.
        VariableChainCase{15, {0xA0000020u, 0x1FFFFFF0u, 0xC0000000u}, {0xA0000000u, 0x10000000u, 0xC0000000u}},
        // Before 15: 29-bit distances; bits 28 of the result is the distance's own.
        VariableChainCase{14, {0xA0000020u, 0x1FFFFFF0u, 0xC0000000u}, {0xA0000000u, 0x10000000u, 0xC0000000u}}));

// Version 15 lists every local variable with scope kind -7 and the index the
// code gives it; such an entry fills no name table and its references get the
// index above the user base.
TEST_F(GameDataTest, LocalVariablesOfVersion15LoadWithTheirIndex) {
    HandImage image;
    image.Header(15);
    image.Begin("HELP");
    uint32_t i = image.Text("i");
    uint32_t j = image.Text("j");
    uint32_t hp = image.Text("hp");
    size_t base = image.Here();
    // Instruction k is at base + 8 * k and its operand 4 bytes behind, so the patches below at +4,
    // +12, +20 and +28 belong to instructions 0 to 3.
    for (int k = 0; k < 4; ++k) {
        image.U32(0xC0050000u | 0xFFF9u);  // push.v local
        image.U32(0);
    }
    image.End();
    // i: references 0 and 2 (distance 16 in the low 28 bits); j: reference
    // 1; hp: reference 3. Bits 28-31 are the reference's own and stay.
    image.Put32(base + 4, 0xA0000010u);
    image.Put32(base + 20, 0xA0000000u);
    image.Put32(base + 12, 0x20000000u);
    image.Put32(base + 28, 0xA0000000u);
    image.Begin("VARI");
    // The local count of 2 matches the entries of i and j. The instance count of 1 leaves room for
    // hp alone.
    for (uint32_t word : {0u, 1u, 2u})  // globals, instances, locals
        image.U32(word);
    const uint32_t entries[][5] = {
        {i, static_cast<uint32_t>(-7), 1, 2, static_cast<uint32_t>(base)},
        {j, static_cast<uint32_t>(-7), 0, 1, static_cast<uint32_t>(base + 8)},
        {hp, static_cast<uint32_t>(-1), 0, 1, static_cast<uint32_t>(base + 24)},
    };
    for (const auto& entry : entries) {
        for (uint32_t word : entry)
            image.U32(word);
    }
    image.End();
    host_.shown.clear();
    ASSERT_EQ(LoadBytes(image.Bytes()), GameDataStatus::Ok);
    // Local names are known to neither name table, yet they must not raise the load error that
    // unresolved names give.
    EXPECT_TRUE(host_.shown.empty());
    // The result is the flags of the reference plus 100000 plus the index of the entry: i has
    // index 1, j and hp have index 0. References 1 and 3 share the id 100000 and differ in their
    // flags, which is why these must stay.
    const uint32_t expected[] = {0xA0000000u | 100001u, 0x20000000u | 100000u, 0xA0000000u | 100001u,
                                 0xA0000000u | 100000u};
    for (int k = 0; k < 4; ++k) {
        uint32_t operand;
        memcpy(&operand, GameData_Image() + base + 8 * static_cast<size_t>(k) + 4, 4);
        EXPECT_EQ(operand, expected[k]) << k;
    }
    EXPECT_EQ(Variable_FindInstanceIndex("hp"), 0);
    // The local i is missing from the instance and the global table, while hp, an instance
    // variable, is found at index 0.
    EXPECT_EQ(Variable_FindInstanceIndex("i"), -1);
    EXPECT_EQ(Variable_FindGlobalIndex("i"), -1);
}

// Neither entry has a reference, so it is the name itself that must resolve. The index -6 sends
// the variable to the builtins, where only x and y are registered.
TEST_F(GameDataTest, UnresolvedNamesShowTheLoadErrorAndStop) {
    for (const char* chunk : {"VARI", "FUNC"}) {
        HandImage image;
        image.Header(15);
        image.Begin("HELP");
        uint32_t name = image.Text("no_such_name");
        image.End();
        image.Begin(chunk);
        if (strcmp(chunk, "VARI") == 0) {
            for (uint32_t word : {0u, 0u, 0u, name, static_cast<uint32_t>(-1), static_cast<uint32_t>(-6), 0u, 0u})
                image.U32(word);
        } else {
            for (uint32_t word : {1u, name, 0u, 0u})
                image.U32(word);
        }
        image.End();
        host_.shown.clear();
        EXPECT_EQ(LoadBytes(image.Bytes()), GameDataStatus::UnresolvedName) << chunk;
        // One error stops the load. A fatal flag and exit code 1 belong to it, and the text names
        // the kind of thing that was not found.
        ASSERT_EQ(host_.shown.size(), 1u);
        std::string kind = strcmp(chunk, "VARI") == 0 ? "variable" : "function";
        EXPECT_EQ(host_.shown[0].first, "Error on load\nUnable to find " + kind + " no_such_name\n");
        EXPECT_TRUE(host_.shown[0].second);
        EXPECT_EQ(GameData_ExitCode(GameDataStatus::UnresolvedName), 1);
        ImageBuilder_UnloadFromRunner();
    }
}

TEST_F(GameDataTest, BrokenChainsAreRefused) {
    // A chain that points past the image, and one whose count could only loop.
    for (uint32_t count : {2u, 0x40000000u}) {
        HandImage image;
        image.Header(15);
        image.Begin("HELP");
        uint32_t name = image.Text("draw_text");
        size_t code = image.Here();
        image.U32(0xD9020000u);
        image.U32(0x7FFFFFF0u);
        image.End();
        image.Begin("FUNC");
        for (uint32_t word : {1u, name, count, static_cast<uint32_t>(code)})
            image.U32(word);
        image.End();
        EXPECT_EQ(LoadBytes(image.Bytes()), GameDataStatus::NoGame) << count;
        ImageBuilder_UnloadFromRunner();
    }
}

TEST_F(GameDataTest, ReferencesOfAChunkCannotOutnumberTheImage) {
    // Two entries of one function whose chain stays on one reference (the id,
    // 0, is also the distance to the next): each alone fits the image, both
    // claim more references than it can hold.
    int32_t showMessage = -1;
    ASSERT_TRUE(Builtin_Find("show_message", &showMessage));
    ASSERT_EQ(showMessage, 0);
    HandImage image;
    image.Header(15);
    image.Begin("HELP");
    uint32_t name = image.Text("show_message");
    size_t code = image.Here();
    image.U32(0xD9020000u);
    image.U32(0);
    image.End();
    image.Begin("FUNC");
    image.U32(2);
    // Remembers where the two count words lie, because their value depends on the size of the
    // finished image.
    size_t counts[2];
    for (size_t& at : counts) {
        image.U32(name);
        at = image.Here();
        image.U32(0);
        image.U32(static_cast<uint32_t>(code));
    }
    image.End();
    std::vector<uint8_t> bytes = image.Bytes();
    // A reference takes 8 bytes. This image has 220 bytes, so there is room for 27; each entry
    // claims 27 / 2 + 1 = 14, which fits alone, while both together claim 28.
    auto count = static_cast<uint32_t>(bytes.size() / 8 / 2 + 1);
    for (size_t at : counts)
        memcpy(bytes.data() + at, &count, 4);
    EXPECT_EQ(LoadBytes(bytes), GameDataStatus::NoGame);
    ImageBuilder_UnloadFromRunner();
    // With the second count at 0 the same image loads, so the refusal above came from the sum and
    // not from the 14 visits to one reference.
    uint32_t none = 0;
    memcpy(bytes.data() + counts[1], &none, 4);
    EXPECT_EQ(LoadBytes(bytes), GameDataStatus::Ok);
}

// ---- Old opcodes ----

TEST_F(GameDataTest, OldOpcodesAreTranslatedOneByOne) {
    // Old opcode -> new opcode, from the loader's table.
    const uint8_t expected[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                  20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    // Bit 30 is clear, so the walk expects no operand behind the word and the 4-byte buffer is a
    // complete piece of code.
    for (uint32_t old = 0; old < 32; ++old) {
        // Bits 29 and 31 set, bit 30 clear (no operand), types and low half filled.
        uint32_t word = 0xA0000000u | (old << 24) | 0x0056ABCDu;
        uint8_t bytes[4];
        memcpy(bytes, &word, 4);
        Code_TranslateOldOpcodes(bytes, 4);
        uint32_t result;
        memcpy(&result, bytes, 4);
        EXPECT_EQ((result >> 24) & 31u, expected[old]) << old;
        // The mask leaves out the opcode in bits 24 to 28 and the byte in bits 8 to 15; everything
        // else must come through unchanged.
        EXPECT_EQ(result & 0xE0FF00FFu, word & 0xE0FF00FFu) << old;
        // The old opcodes 17 to 22 fold into the one opcode 21, with the compare kind, old minus
        // 16, in bits 8 to 15. Old 18 gives kind 2, so the byte becomes 0x0200. For other opcodes
        // it stays 0xAB00.
        uint32_t low = expected[old] == 21 ? (old - 16) << 8 : 0xAB00u;
        EXPECT_EQ(result & 0xFF00u, low) << old;
    }
}

TEST_F(GameDataTest, OldCompareNineteenBecomesSetWithKindThree) {
    // The high byte 0x13 is opcode 19 without flags. It becomes opcode 21, 0x15, with kind 19 - 16
    // = 3 in the second byte.
    uint32_t word = 0x13000000u;
    uint8_t bytes[4];
    memcpy(bytes, &word, 4);
    Code_TranslateOldOpcodes(bytes, 4);
    uint32_t result;
    memcpy(&result, bytes, 4);
    EXPECT_EQ(result, 0x15000300u);
}

TEST_F(GameDataTest, TranslationSkipsOperandsByType) {
    // push.d (old 0, operand bit, type 0): an 8-byte operand whose halves look
    // like instruction words; then push.ds (type 7), whose operand the walk
    // does not skip; then an old conv (1).
    const uint32_t words[] = {0x40000000u, 0x01000000u, 0x02000000u, 0x40070000u, 0x01000000u};
    uint8_t bytes[sizeof words];
    memcpy(bytes, words, sizeof words);
    Code_TranslateOldOpcodes(bytes, sizeof bytes);
    uint32_t result[5];
    memcpy(result, bytes, sizeof bytes);
    EXPECT_EQ(result[0], 0x40000000u);
    // Both halves of the operand would turn into other opcodes if they were read as instructions
    // (1 to 5, 2 to 6). That they stay proves the skip of 8 bytes.
    EXPECT_EQ(result[1], 0x01000000u);
    EXPECT_EQ(result[2], 0x02000000u);
    EXPECT_EQ(result[3], 0x40070000u);
    // The word behind push.ds is translated from 1 to 5, because the walk takes it as the next
    // instruction.
    EXPECT_EQ(result[4], 0x05000000u);
}

TEST_F(GameDataTest, CodeOfOldImagesIsTranslatedAtLoadAndNewCodeIsLeftAlone) {
    for (int version : {14, 15}) {
        HandImage image;
        image.Header(version);
        image.Begin("HELP");
        uint32_t name = image.Text("main");
        image.End();
        image.Begin("CODE");
        image.U32(1);
        image.U32(static_cast<uint32_t>(image.Here() + 4));
        size_t entry = image.Here();
        image.U32(name);
        image.U32(32);
        if (version >= 15) {
            image.U32(0);
            // The offset counts from its own word: 8 passes this word and the one after it. Older
            // entries lack these three words, and their code follows the length directly.
            image.U32(8);  // the bytecode starts right after this entry
            image.U32(0);
        }
        // Two reals pushed (opcode 0 in either numbering; the high half of
        // 2.0 reads as an instruction word), then the words that differ.
        image.U32(0xC0000000u);  // push.d 1.0
        image.U32(0);
        image.U32(0x3FF00000u);
        image.U32(0xC0000000u);  // push.d 2.0
        image.U32(0);
        image.U32(0x40000000u);
        // Marks the first word after the two pushes, not the start of the code. The two pushes of
        // 12 bytes and the two words here make up the length of 32 given in the entry.
        size_t bytecode = image.Here();
        image.U32(0x13000000u);  // old compare kind 3 of two reals; new: shl.d.d
        image.U32(0x9D040000u);  // old 29: ret.b; new: exit
        image.End();
        (void)entry;
        ASSERT_EQ(LoadBytes(image.Bytes()), GameDataStatus::Ok);
        uint32_t first, second, push;
        memcpy(&first, GameData_Image() + bytecode, 4);
        memcpy(&second, GameData_Image() + bytecode + 4, 4);
        memcpy(&push, GameData_Image() + bytecode - 12, 4);
        // Reads the second push, 12 bytes earlier. It is the same in both versions because opcode
        // 0 stays 0.
        EXPECT_EQ(push, 0xC0000000u);
        if (version >= 15) {
            EXPECT_EQ(first, 0x13000000u);
            EXPECT_EQ(second, 0x9D040000u);
        } else {
            // Old 19 becomes 21 with kind 3, and old 29 becomes 28, which turns 0x9D into 0x9C
            // while the type in the next byte stays.
            EXPECT_EQ(first, 0x15000300u);
            EXPECT_EQ(second, 0x9C040000u);
        }
        EXPECT_EQ(GameData_CodeCount(), 1u);
        ImageBuilder_UnloadFromRunner();
    }
}

TEST_F(GameDataTest, OldCodeNamedTwiceIsTranslatedOnceAndOverlappingCodeIsRefused) {
    for (bool overlap : {false, true}) {
        HandImage image;
        image.Header(14);
        image.Begin("HELP");
        uint32_t name = image.Text("main");
        image.End();
        image.Begin("CODE");
        image.U32(2);
        size_t table = image.Here();
        image.U32(0);
        image.U32(0);
        size_t entry = image.Here();
        image.U32(name);
        image.U32(32);
        image.U32(0xC0000000u);  // push.d 1.0
        image.U32(0);
        image.U32(0x3FF00000u);
        image.U32(0xC0000000u);  // push.d 2.0
        image.U32(0);
        image.U32(0x40000000u);
        size_t bytecode = image.Here();
        image.U32(0x13000000u);  // old compare kind 3; twice translated it would be kind 5
        image.U32(0x9D040000u);  // ret.b
        image.End();
        image.Put32(table, static_cast<uint32_t>(entry));
        // The second entry is the same one, or one whose bytecode starts in the first's.
        image.Put32(table + 4, static_cast<uint32_t>(overlap ? entry + 4 : entry));
        // The second entry starts at entry + 4, so its length is read from entry + 8, the first
        // code word of the other entry. Length 4 puts its bytecode at entry + 12, inside the 32
        // bytes of the first one.
        if (overlap) image.Put32(entry + 4 + 4, 4);
        GameDataStatus status = LoadBytes(image.Bytes());
        if (overlap) {
            EXPECT_EQ(status, GameDataStatus::NoGame);
        } else {
            ASSERT_EQ(status, GameDataStatus::Ok);
            uint32_t word;
            memcpy(&word, GameData_Image() + bytecode, 4);
            // The result of a single translation, although two table slots lead to this code.
            EXPECT_EQ(word, 0x15000300u);
        }
        ImageBuilder_UnloadFromRunner();
    }
}

// Every code entry's bytecode is checked when the image loads: an image whose
// code could make the interpreter read past it, jump outside it or name what
// does not exist is refused like any other malformed image.
struct BytecodeCase {
    const char* what;
    std::vector<uint32_t> words;
    bool accepted;
};

class BytecodeCheckTest : public GameDataTest, public ::testing::WithParamInterface<BytecodeCase> {};

// Wraps the words of a case as the only code entry of a valid version 15 image, so the status
// depends on them alone.
TEST_P(BytecodeCheckTest, RefusesCodeThatCouldReadPastItself) {
    const BytecodeCase& c = GetParam();
    HandImage image;
    image.Header(15);
    image.Begin("HELP");
    uint32_t name = image.Text("gml_Object_o_main_Create_0");
    image.End();
    image.Begin("STRG");
    image.U32(1);
    // The table wants the start of the string record, 4 bytes before the text. This one entry
    // makes string 0 valid and string 1 the first that is not.
    image.U32(name - 4);
    image.End();
    image.Begin("CODE");
    image.U32(1);
    image.U32(static_cast<uint32_t>(image.Here() + 4));
    image.U32(name);
    // The length is taken from the number of words, so an operand missing at the end really lies
    // outside the code and not in some padding.
    image.U32(static_cast<uint32_t>(4 * c.words.size()));
    image.U32(0);
    image.U32(8);  // the bytecode starts right after this entry
    image.U32(0);
    for (uint32_t word : c.words)
        image.U32(word);
    image.End();
    GameDataStatus status = LoadBytes(image.Bytes());
    EXPECT_EQ(status, c.accepted ? GameDataStatus::Ok : GameDataStatus::NoGame) << c.what;
}

// The two accepted cases show that a refusal is not the rule. The refused indexes are the first
// behind the two functions, two variables and one string. Branches count in words: 0xB6000002
// leaves a code of one word, and the low 23 bits of 0xB67FFFFF are -1, which leads from word 2 to
// word 1, the operand of push.i.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BytecodeCheckTest,
    ::testing::Values(
        BytecodeCase{
            "push.i with its operand, string 0, builtin 1", {0xC0020000u, 7, 0xC0060000u, 0, 0xD9020000u, 1}, true},
        BytecodeCase{"shl, popz and ret need no operand",
                     {0xC0000000u, 0, 0x3FF00000u, 0xC0000000u, 0, 0x40000000u, 0x13000000u, 0x9E000000u, 0x9C0F0000u},
                     true},
        BytecodeCase{"push.i without operand at the end", {0x80020000u}, false},
        BytecodeCase{"push.d whose operand runs past the end", {0xC0000000u, 0}, false},
        BytecodeCase{"push.l.v without operand", {0x81050000u}, false},
        BytecodeCase{"push.g.v without operand", {0x82050000u}, false},
        BytecodeCase{"push.b.v without operand", {0x83050000u}, false},
        BytecodeCase{"call.i without operand", {0x99020001u}, false},
        BytecodeCase{"call.i of builtin 2 of 2", {0xD9020000u, 2}, false},
        BytecodeCase{"call.i of a script that is not there", {0xD9020000u, 100000}, false},
        BytecodeCase{"push.s of string 1 of 1", {0xC0060000u, 1}, false},
        BytecodeCase{"push.v of builtin variable 2 of 2", {0xC0050000u | 0xFFFFu, 0xA0000002u}, false},
        BytecodeCase{"b beyond the end", {0xB6000002u}, false},
        BytecodeCase{"b into an operand", {0xC0020000u, 0, 0xB67FFFFFu}, false}));

// ---- Strings, textures, descriptor ----

TEST_F(GameDataTest, StringTableEntries) {
    BuiltImage built = Build(R"({"strings": ["hello", null, "", "w\u00f6rld"]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    ASSERT_EQ(GameData_StringCount(), 4u);
    EXPECT_STREQ(GameData_String(0), "hello");
    // A null entry and an index past the end both give nullptr, so a caller has to compare with
    // GameData_StringCount to tell them apart. An empty string is a real entry and gives a
    // pointer.
    EXPECT_EQ(GameData_String(1), nullptr);
    EXPECT_STREQ(GameData_String(2), "");
    EXPECT_STREQ(GameData_String(3), "w\xc3\xb6rld");
    EXPECT_EQ(GameData_String(4), nullptr);
}

std::vector<size_t> g_textureSizes;
// Hands out 41, 42 and so on in order of the calls, numbers that cannot be confused with the page
// indexes 0 and 1. Data that does not look like a PNG gives -1. The global list must be cleared
// before a test, because the slot number is its length plus 40.
int FakeTexture(const uint8_t* bytes, size_t size, bool) {
    g_textureSizes.push_back(size);
    // PNG files start with 0x89 'P'.
    return bytes != nullptr && bytes[1] == 'P' ? 40 + static_cast<int>(g_textureSizes.size()) : -1;
}

TEST_F(GameDataTest, TexturesReplaceThePageIndexOfEveryTexturePageEntry) {
    GameDataHooks hooks;
    hooks.loadTexture = FakeTexture;
    GameData_SetHooks(hooks);
    g_textureSizes.clear();
    BuiltImage built = Build(R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "frames": 2}],
                                 "fonts": [{"name": "f", "png": "font.png"}]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    ASSERT_EQ(GameData_TextureCount(), 2u);
    EXPECT_EQ(GameData_TextureSlot(0), 41);
    EXPECT_EQ(GameData_TextureSlot(1), 42);
    const uint8_t* pages = GameData_TPageChunk();
    ASSERT_NE(pages, nullptr);
    uint32_t count;
    memcpy(&count, pages, 4);
    ASSERT_EQ(count, 3u);
    // The two sprite frames lie on one texture page and the font on a second. The entries held the
    // pages 0, 0 and 1, and loading puts the texture slots in their place.
    const int16_t expected[3] = {41, 41, 42};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry;
        memcpy(&entry, pages + 4 + 4 * i, 4);
        int16_t page;
        // The page index is a 16-bit value 20 bytes into the entry, and the table holds the
        // entry's offset from the start of the image.
        memcpy(&page, GameData_Image() + entry + 20, 2);
        EXPECT_EQ(page, expected[i]) << i;
    }
    // No texture is handed more bytes than the image still holds.
    for (size_t size : g_textureSizes)
        EXPECT_LE(size, GameData_ImageSize());
}

TEST_F(GameDataTest, ABadPageIndexIsLoggedAndLeftAlone) {
    LogCapture log;
    GameDataHooks hooks;
    hooks.loadTexture = FakeTexture;
    GameData_SetHooks(hooks);
    BuiltImage built = Build(R"({"fonts": [{"name": "f", "png": "font.png"}]})");
    // The one texture-page entry names page 5 of one.
    const std::string dump = ImageBuilder_Dump(built.image.data(), built.image.size());
    size_t tpag = dump.find("TPAG at ");
    ASSERT_NE(tpag, std::string::npos);
    // Takes the decimal offset behind the text "TPAG at ", which has 8 characters, and adds 8 to
    // pass tag and length. Four bytes further on, behind the count, is the offset of the first
    // entry.
    size_t chunk = std::stoul(dump.substr(tpag + 8)) + 8;
    uint32_t entry;
    memcpy(&entry, built.image.data() + chunk + 4, 4);
    built.image[entry + 20] = 5;
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    EXPECT_NE(log.Text().find("what!!!!\n"), std::string::npos);
    // The load succeeds and the entry keeps its 5, since there is no slot to replace it with.
    EXPECT_EQ(GameData_Image()[entry + 20], 5);
}

// References as a descriptor lists them, with the id or index for the loader to fill in. The lists
// end with a null pointer.
GameCodeVariableRef g_varX = {"x", 0};
GameCodeVariableRef g_varScore = {"score", 0};
GameCodeVariableRef* g_variables[] = {&g_varX, &g_varScore, nullptr};
GameCodeFunctionRef g_funDraw = {"draw_text", 0};
GameCodeFunctionRef g_funNone = {"no_such_function", 0};
GameCodeFunctionRef* g_functions[] = {&g_funDraw, &g_funNone, nullptr};
// Holds the bytes the descriptor points to. It has to be filled before the hook runs and stay
// unchanged until the loader has made its copy.
std::vector<uint8_t> g_embedded;

void FillDescriptor(GameCodeDescriptor* d) {
    d->image = g_embedded.data();
    d->imageLength = static_cast<uint32_t>(g_embedded.size());
    d->globalCount = 3;
    d->instanceCount = 5;
    d->eventCount = 0;
    d->variables = g_variables;
    d->functions = g_functions;
}

TEST_F(GameDataTest, TheDescriptorsImageIsCopiedAndItsNamesResolved) {
    g_embedded = Build(R"({"header": {"name": "Embedded"}})").image;
    GameDataHooks hooks;
    hooks.fillDescriptor = FillDescriptor;
    hooks.initTSLFunctions = CountInit;
    GameData_SetHooks(hooks);
    // With a descriptor present no file name is needed. This call brings the bytes in; header and
    // chunks are read by the two calls below, which have to come in this order.
    ASSERT_EQ(RunnerLoadGame(nullptr), GameDataStatus::Ok);
    EXPECT_NE(GameData_Image(), g_embedded.data());
    ASSERT_EQ(GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize()), GameDataStatus::Ok);
    ASSERT_EQ(GameData_ProcessChunks(GameData_Image(), GameData_ImageSize()), GameDataStatus::Ok);
    EXPECT_STREQ(GameData_GameName(), "Embedded");
    // Each kind of name resolves in its own way: x gets the index of the builtin variable, score
    // has none and gets a user id, draw_text its function index. An unknown function keeps the
    // load going and is marked with -1.
    EXPECT_EQ(g_varX.id, BuiltinVariable_Find("x"));
    EXPECT_GE(g_varScore.id, VARIABLE_USER_BASE);
    int32_t drawText = -1;
    Builtin_Find("draw_text", &drawText);
    EXPECT_EQ(g_funDraw.index, drawText);
    EXPECT_EQ(g_funNone.index, -1);
    ASSERT_NE(Variable_GlobalObject(), nullptr);
    // Both slot counts equal the descriptor's instanceCount of 5, not its globalCount of 3.
    EXPECT_EQ(Variable_GlobalObject()->m_slotCount, 5);
    EXPECT_EQ(GameData_InstanceSlotCount(), 5);
}

// ---- RunnerLoadGame with files ----

class GameFileTest : public GameDataTest {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("game_file_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // As at run time, the game's folder is also the working directory.
        LoadSaveFolders folders;
        // The folder hooks capture nothing, so the path they return has to be static. They read it
        // when called, which is why it can be set after they are installed.
        folders.gameDirectory = [] { return g_gameDir.c_str(); };
        folders.workingDirectory = [] { return g_gameDir.c_str(); };
        LoadSave_SetFolders(folders);
        g_gameDir = dir_.string() + "/";
    }
    // Undoes SetUp in reverse: the folder hooks go before the folder is deleted, and the base
    // class comes last.
    void TearDown() override {
        LoadSave_SetFolders(LoadSaveFolders());
        Options_SetHooks(GameOptionsHooks());
        std::filesystem::remove_all(dir_);
        GameDataTest::TearDown();
    }
    static std::string g_gameDir;
    std::filesystem::path dir_;
};
std::string GameFileTest::g_gameDir;

TEST_F(GameFileTest, AGameFileLoadsWithItsIniAndDebugFile) {
    LogCapture log;
    BuiltImage built = Build(R"({"header": {"name": "FromFile"}})");
    std::string game = (dir_ / "my.game.win").string();
    ASSERT_TRUE(ImageBuilder_WriteFile(game, built.image));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // load reads it.
    std::ofstream(dir_ / "options.ini") << "[Windows]\r\nCreateTexturesOnDemand=1\r\n";
    // A debug file of one empty INST table.
    const uint8_t debug[] = {'F', 'O', 'R', 'M', 12, 0, 0, 0, 'I', 'N', 'S', 'T', 4, 0, 0, 0, 0, 0, 0, 0};
    // The debug file takes the name of the game with the last extension replaced, so my.game.win
    // leads to my.game.qvdebug. Its 20 bytes give an outer length of 12: tag, length and the count
    // 0.
    ASSERT_TRUE(ImageBuilder_WriteFile((dir_ / "my.game.qvdebug").string(), std::vector<uint8_t>(debug, debug + 20)));
    // These options are global. They start from their defaults so that the ini file alone can set
    // the flag, and they are reset at the end for later tests.
    Runner_WindowsOptions() = RunnerWindowsOptions();

    ASSERT_EQ(RunnerLoadGame(game.c_str()), GameDataStatus::Ok);
    EXPECT_EQ(std::string(GameData_GameFile()), game);
    ASSERT_NE(GameData_IniFile(), nullptr);
    EXPECT_TRUE(Runner_WindowsOptions().createTexturesOnDemand);
    // Starts at 99 so that the 0 checked below must have been written by the call.
    uint32_t instances = 99;
    GameData_DebugInstances(&instances);
    EXPECT_EQ(instances, 0u);
    EXPECT_NE(log.Text().find("Loaded File " + game + "("), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Process Chunk: INST   4\n"), std::string::npos);
    ASSERT_EQ(GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize()), GameDataStatus::Ok);
    EXPECT_STREQ(GameData_GameName(), "FromFile");
    Runner_WindowsOptions() = RunnerWindowsOptions();
}

TEST_F(GameFileTest, WithoutAnIniTheLoaderSaysSo) {
    LogCapture log;
    std::string game = (dir_ / "g.win").string();
    ASSERT_TRUE(ImageBuilder_WriteFile(game, Build("{}").image));
    ASSERT_EQ(RunnerLoadGame(game.c_str()), GameDataStatus::Ok);
    EXPECT_EQ(GameData_IniFile(), nullptr);
    EXPECT_NE(log.Text().find("!!!!No INI File " + dir_.string() + "/options.ini\n"), std::string::npos);
}

TEST_F(GameFileTest, AMissingOrBadFileIsNoGame) {
    std::string missing = (dir_ / "missing.win").string();
    // A file that is not there gives a dialog with its path, and the status maps to exit code 1.
    EXPECT_EQ(RunnerLoadGame(missing.c_str()), GameDataStatus::NoGame);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0], "Unable to find game!!: " + missing);
    EXPECT_EQ(GameData_ExitCode(GameDataStatus::NoGame), 1);

    std::string bad = (dir_ / "bad.win").string();
    // The 25 bytes begin with the right tag, so the check gets as far as the length word. That
    // word is the text " but", which is not 25 - 8 = 17.
    std::ofstream(bad) << "FORM but not a data image";
    host_.messages.clear();
    EXPECT_EQ(RunnerLoadGame(bad.c_str()), GameDataStatus::NoGame);
    ASSERT_EQ(host_.messages.size(), 1u);
    // A file that is there is no missing game: the message says what is wrong.
    EXPECT_EQ(host_.messages[0], "The data image " + bad + " is damaged: the length word does not match the size");
    EXPECT_EQ(std::string(GameData_FailureText()), host_.messages[0]);
}

std::string g_chosen;
// Plays the user in the file dialog: an empty g_chosen is a cancelled dialog, anything else the
// chosen path. The filter is compared over 20 bytes with memcmp, since a string compare would stop
// at the NUL after the first part.
bool ChooseFile(const char* filter, char* buffer, size_t length) {
    // The filter is the dialog's double-NUL list.
    if (memcmp(filter, "All Files (*.*)\0*.*\0", 20) != 0) return false;
    snprintf(buffer, length, "%s", g_chosen.c_str());
    return !g_chosen.empty();
}

TEST_F(GameFileTest, WithoutAGameFileTheDialogChoosesOrTheLoadIsCancelled) {
    ConsoleOptions saved = Console_Options();
    // The dialog is asked only when the runner is not headless, so this has to be off for the
    // first two loads.
    Console_Options().headless = false;
    GameOptionsHooks hooks;
    hooks.openFileDialog = ChooseFile;
    Options_SetHooks(hooks);

    g_chosen.clear();
    EXPECT_EQ(RunnerLoadGame(nullptr), GameDataStatus::Cancelled);
    EXPECT_EQ(GameData_ExitCode(GameDataStatus::Cancelled), 1);

    g_chosen = (dir_ / "picked.win").string();
    ASSERT_TRUE(ImageBuilder_WriteFile(g_chosen, Build("{}").image));
    EXPECT_EQ(RunnerLoadGame(nullptr), GameDataStatus::Ok);
    EXPECT_EQ(std::string(GameData_GameFile()), g_chosen);

    // Headless, the dialog is never asked.
    Console_Options().headless = true;
    // g_chosen still names a good file here, so Cancelled shows that the dialog was passed over
    // and not that it was left empty.
    EXPECT_EQ(RunnerLoadGame(nullptr), GameDataStatus::Cancelled);
    Console_Options() = saved;
    LoadSave_ClearList(LoadSave_GetReadList());
}

}  // namespace
