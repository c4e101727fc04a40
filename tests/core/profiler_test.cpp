/*
 * Drives the global profiler with a hand-set microsecond clock, so that its timings become exact
 * numbers. Tests open frames, steps and markers in nested order, then read the result either from
 * the text dump in a temporary save folder or from a fake debugger reply. Starting with a file
 * name records at once, while starting with a null name selects capture mode, which waits to be
 * enabled. The fixture also redirects the console log and the working directory, and puts these
 * back afterwards.
 */
#include "core/profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"

namespace fs = std::filesystem;

namespace {

int64_t g_now = 0;
int64_t g_step = 0;  // added to the clock after every read
// Returns the time before advancing it, so with a step of 1 successive reads give 0, 1, 2 and the
// reads themselves take up time.
int64_t FakeClock() {
    int64_t now = g_now;
    g_now += g_step;
    return now;
}

// Offers two kinds of missing name: a null result (builtin 99, code 2) and an index past CodeCount
// (code 7).
class FakeNames : public IProfilerNames {
public:
    const char* GameFile() override { return "/games/x/data.win"; }
    const char* BuiltinName(int index) override {
        if (index == 3) return "draw_sprite";
        return index < 10 ? "other_builtin" : nullptr;
    }
    int CodeCount() override { return 3; }
    const char* CodeName(int index) override {
        static const char* names[] = {"gml_Object_a_Step_0", "gml_Script_s", nullptr};
        // There is no bounds check here, so the caller has to compare the index with CodeCount
        // first.
        return names[index];
    }
};

struct ReplyItem {
    int type;
    double value;
};

// Records what the profiler sends. Values accumulate in order, but a second WriteBytes replaces
// the first block; count is in bytes, and a remainder smaller than a word is dropped.
class FakeReply : public IProfilerReply {
public:
    void WriteValue(int type, double value) override { items.push_back({type, value}); }
    void WriteBytes(const void* bytes, size_t count) override {
        const auto* words = static_cast<const uint32_t*>(bytes);
        raw.assign(words, words + count / sizeof(uint32_t));
    }
    std::vector<ReplyItem> items;
    std::vector<uint32_t> raw;
};

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps the "\r\n" line ends of the dump intact. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedConsole_ = Console_Options();
        // The process id keeps test programs running at the same time out of each other's folders.
        root_ = fs::temp_directory_path() / ("profiler_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "save");
        fs::create_directories(root_ / "cwd");
        // Has to follow the creation of the folder, since canonical fails on a missing path.
        // Resolving links here gives the path comparisons one settled spelling.
        root_ = fs::canonical(root_);
        g_save = (root_ / "save").string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, [] { return g_save.c_str(); }});
        savedCwd_ = fs::current_path();
        fs::current_path(root_ / "cwd");
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = (root_ / "log.txt").string();
        g_now = 0;
        g_step = 0;
        g_Profiler.SetClock(FakeClock);
        g_Profiler.SetNames(&names_);
    }
    void TearDown() override {
        // Destroy runs while the clock and names are still in place; the names pointer is then
        // cleared because names_ dies with the fixture.
        g_Profiler.Destroy();
        g_Profiler.SetClock(nullptr);
        g_Profiler.SetNames(nullptr);
        // Leave the temporary folder before deleting it: some systems refuse to remove the current
        // directory.
        fs::current_path(savedCwd_);
        LoadSave_SetFolders(LoadSaveFolders{});
        Console_Options() = savedConsole_;
        fs::remove_all(root_);
    }

    // Records one marker lasting end - start microseconds and leaves the clock at end. The
    // duration is exact only while g_step is 0.
    static void Marker(int category, int id, int64_t start, int64_t end) {
        g_now = start;
        g_Profiler.Begin(category, id);
        g_now = end;
        g_Profiler.End();
    }

    // Static so that the lambda in SetUp can reach it without a capture. The pointer it returns
    // stays valid until the string is changed or destroyed.
    static std::string g_save;
    fs::path root_;
    fs::path savedCwd_;
    ConsoleOptions savedConsole_;
    FakeNames names_;
};
std::string ProfilerTest::g_save;

// Expected text computed with Python, single-precision steps emulated with struct.
TEST_F(ProfilerTest, DumpMergesMarkersByKeyAndSortsByTime) {
    // A bare file name lands in the save folder. With interval 0 this test writes the dump by
    // calling DumpToFile itself.
    g_Profiler.Start("prof.txt", 0);
    EXPECT_TRUE(g_Profiler.IsEnabled());
    EXPECT_STREQ(g_Profiler.GetDumpFile(), (root_ / "save" / "prof.txt").c_str());

    g_now = 0;
    g_Profiler.FrameBegin();
    ASSERT_TRUE(Profiler_IsActive());
    g_Profiler.StepBegin();
    Marker(kProfileCode, 1, 0, 1000);  // the script, from the step
    g_now = 1000;
    g_Profiler.Begin(kProfileCode, 0);    // an event
    Marker(kProfileCode, 1, 1000, 1500);  // the same script, from inside the event
    Marker(kProfileBuiltin, 3, 1500, 1600);
    g_now = 2000;
    g_Profiler.End();
    g_Profiler.StepEnd();
    Marker(kProfileEngine, kProfileDrawRoom, 2000, 5000);
    g_now = 16000;
    g_Profiler.FrameEnd();

    g_now = 16667;
    g_Profiler.FrameBegin();
    // The same script again, in another frame and under another parent, must still end up in its
    // one row.
    Marker(kProfileCode, 1, 16667, 16967);
    Marker(kProfileBuiltin, 99, 16967, 17067);  // outside the builtin table
    Marker(kProfileCode, 2, 17067, 17077);      // a code record without a name
    Marker(kProfileCode, 7, 17077, 17080);      // outside the code table
    Marker(kProfileEngine, 30, 17080, 17081);   // no such engine marker
    Marker(4, 1, 17081, 17083);                 // no such category
    g_now = 33000;
    g_Profiler.FrameEnd();

    g_Profiler.DumpToFile();
    // The script ran 1000 + 500 + 300 = 1800 microseconds in 3 calls over 2 frames: 0.900 ms per
    // frame, 0.600 per call, 1.5 calls per frame. Time is inclusive, so the event keeps its full
    // 1000 although the script and draw_sprite ran inside it. Frames took 16000 + 16333 = 32333,
    // shown as 32 in total and 16.17 on average. The step average also divides by both frames,
    // though only the first had a step. The five unnamed keys stay separate rows.
    const std::string expected =
        "/games/x/data.win (Win32)\r\n"
        "\r\n"
        "Frame Count:                   2\r\n"
        "Frame total ms:                32\r\n"
        "Average frame time(ms):        16.17\r\n"
        "Average step time(ms):         1.00\r\n"
        "\r\n"
        "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\r\n"
        "[DrawRoom]                                         1.500        3.000        0.500\r\n"
        "[DoAStep]                                          1.000        2.000        0.500\r\n"
        "gml_Script_s                                       0.900        0.600        1.500\r\n"
        "gml_Object_a_Step_0                                0.500        1.000        0.500\r\n"
        "draw_sprite                                        0.050        0.100        0.500\r\n"
        "<?>                                                0.050        0.100        0.500\r\n"
        "<?>                                                0.005        0.010        0.500\r\n"
        "<?>                                                0.002        0.003        0.500\r\n"
        "<?>                                                0.001        0.002        0.500\r\n"
        "<?>                                                0.001        0.001        0.500\r\n";
    EXPECT_EQ(ReadFile(root_ / "save" / "prof.txt"), expected);
    EXPECT_EQ(ReadFile(root_ / "log.txt"), "Dumping profile data to " + (root_ / "save" / "prof.txt").string() + "\n");
}

TEST_F(ProfilerTest, DumpsEveryIntervalAndReportsAFileThatWillNotOpen) {
    g_Profiler.Start("timed.txt", 5);
    fs::path file = root_ / "save" / "timed.txt";
    // The interval is in seconds and must be exceeded: at exactly 5000000 microseconds nothing is
    // written yet, one microsecond later the dump appears.
    for (int64_t t : {int64_t{0}, int64_t{4000000}, int64_t{5000000}}) {
        g_now = t;
        g_Profiler.FrameBegin();
        g_Profiler.FrameEnd();
        EXPECT_FALSE(fs::exists(file)) << t;
    }
    g_now = 5000001;
    g_Profiler.FrameBegin();
    g_Profiler.FrameEnd();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadFile(file).substr(0, 28), "/games/x/data.win (Win32)\r\n\r");
    fs::remove(file);
    // Only 3999999 microseconds after the dump at 5000001. Had that dump not moved the reference
    // time, this frame would write again; 10000002 is the first time used here that is more than 5
    // seconds later.
    g_now = 9000000;
    g_Profiler.FrameBegin();
    g_Profiler.FrameEnd();
    EXPECT_FALSE(fs::exists(file));  // the next interval counts from the last dump
    g_now = 10000002;
    g_Profiler.FrameBegin();
    g_Profiler.FrameEnd();
    EXPECT_TRUE(fs::exists(file));

    // Earlier dumps left lines in the log, and the comparison below is with the whole file.
    fs::remove(root_ / "log.txt");
    std::string unwritable = (root_ / "no" / "such" / "p.txt").string();
    g_Profiler.Start(unwritable.c_str(), 0);  // a name with a folder part is used as it is
    EXPECT_STREQ(g_Profiler.GetDumpFile(), unwritable.c_str());
    g_Profiler.DumpToFile();
    EXPECT_EQ(ReadFile(root_ / "log.txt"), "Dumping profile data to " + unwritable + "\n...FAILED to open file\n");
}

TEST_F(ProfilerTest, CaptureModeRecordsFramesForTheDebugger) {
    g_Profiler.Start(nullptr, 0);
    EXPECT_TRUE(g_Profiler.IsCaptureMode());
    g_Profiler.FrameBegin();
    EXPECT_FALSE(Profiler_IsActive());  // waits for the debugger to enable it
    g_Profiler.SetEnabled(true);

    g_now = 0;
    // The frame begun before enabling leaves no trace: the reply below counts two frames, this one
    // and the next.
    g_Profiler.FrameBegin();  // a frame with only the root
    g_now = 5;
    g_Profiler.FrameEnd();

    g_now = 100;
    g_Profiler.FrameBegin();
    Marker(kProfileEngine, kProfileStartFrame, 100, 110);
    g_Profiler.StepBegin();
    Marker(kProfileCode, 4, 110, 130);
    g_now = 140;
    g_Profiler.StepEnd();
    g_now = 200;
    g_Profiler.FrameEnd();

    FakeReply reply;
    g_Profiler.WriteToBuffer(&reply);
    // Header: two frames, (5 + 100) / 1000 = 0.105 ms of frame time, 0.030 ms of step time, 0.1 ms
    // for the second frame, then the node count. A node is key, calls, microseconds, first child
    // and next sibling, with -1 for no link. Start_Frame thus points to its sibling, node 2, and
    // DoAStep to its child, node 3.
    const ReplyItem expected[] = {
        {kProfileReplyS32, 2},      {kProfileReplyF32, 0.105}, {kProfileReplyF32, 0.030},
        {kProfileReplyF32, 0.1},    {kProfileReplyS32, 4},  // nodes
        {kProfileReplyU32, 0},      {kProfileReplyU32, 0},     {kProfileReplyU32, 0},
        {kProfileReplyS32, 1},      {kProfileReplyS32, -1},  // root
        {kProfileReplyU32, 600025}, {kProfileReplyU32, 1},     {kProfileReplyU32, 10},
        {kProfileReplyS32, -1},     {kProfileReplyS32, 2},  // Start_Frame
        {kProfileReplyU32, 600021}, {kProfileReplyU32, 1},     {kProfileReplyU32, 30},
        {kProfileReplyS32, 3},      {kProfileReplyS32, -1},  // DoAStep
        {kProfileReplyU32, 100004}, {kProfileReplyU32, 1},     {kProfileReplyU32, 20},
        {kProfileReplyS32, -1},     {kProfileReplyS32, -1},  // code 4
        {kProfileReplyU32, 1},
    };
    ASSERT_EQ(reply.items.size(), std::size(expected));
    for (size_t i = 0; i < reply.items.size(); ++i) {
        EXPECT_EQ(reply.items[i].type, expected[i].type) << i;
        EXPECT_DOUBLE_EQ(reply.items[i].value, expected[i].value) << i;
    }
    // In the raw form a node takes three words: key, time and both links packed together, first
    // child in the low half and next sibling in the high half, 0xFFFF meaning none. So 0x0002FFFF
    // is no child, sibling 2.
    const std::vector<uint32_t> words = {
        5,      0,  1,                                   // the root-only frame: three words
        100,    30, 4,                                   // frame time, step time, nodes
        0,      0,  0xFFFF0001, 600025, 10, 0x0002FFFF,  //
        600021, 30, 0xFFFF0003, 100004, 20, 0xFFFFFFFF,  //
    };
    EXPECT_EQ(reply.raw, words);

    FakeReply after;
    g_Profiler.WriteToBuffer(&after);  // everything was reset
    // With no frames recorded the reply is the zero count alone, without the rest of the header or
    // nodes.
    ASSERT_EQ(after.items.size(), 1u);
    EXPECT_EQ(after.items[0].type, kProfileReplyS32);
    EXPECT_EQ(after.items[0].value, 0);

    g_Profiler.FrameBegin();
    FakeReply during;
    g_Profiler.WriteToBuffer(&during);  // not in the middle of a frame
    ASSERT_EQ(during.items.size(), 1u);
    g_Profiler.FrameEnd();
}

TEST_F(ProfilerTest, OwnBookkeepingIsLeftOut) {
    g_Profiler.Start(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_Profiler.FrameBegin();
    g_step = 1;  // every clock read costs a microsecond
    g_Profiler.Begin(kProfileEngine, kProfileHandleStep);
    g_Profiler.Begin(kProfileEngine, kProfileHandleAlarm);
    g_Profiler.End();
    g_Profiler.End();
    // These 2 microseconds fall inside the outer marker, whose raw 5 becomes 3. The inner marker
    // spans none of them and keeps its 1.
    EXPECT_EQ(g_Profiler.GetOverhead(), 2);
    g_step = 0;
    g_Profiler.FrameEnd();
    FakeReply reply;
    g_Profiler.WriteToBuffer(&reply);
    // Nodes follow the five header values, five values each: the totals are
    // the third of each node; without the correction they would read 5 and 1.
    ASSERT_GE(reply.items.size(), 5u + 3 * 5);
    EXPECT_EQ(reply.items[5 + 5 + 2].value, 3);
    EXPECT_EQ(reply.items[5 + 10 + 2].value, 1);
}

TEST_F(ProfilerTest, SuspendingStopsMarkersUntilResumed) {
    g_Profiler.Start("s.txt", 0);
    g_Profiler.FrameBegin();
    EXPECT_TRUE(Profiler_IsActive());
    // Takes effect in the middle of a frame, and that frame is then not counted, as the count of 0
    // below shows.
    g_Profiler.SetSuspended(true);
    EXPECT_FALSE(Profiler_IsActive());
    g_Profiler.FrameEnd();
    g_Profiler.FrameBegin();
    EXPECT_FALSE(Profiler_IsActive());
    { ProfilerScope scope(kProfileEngine, kProfileHandleMouse); }
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.GetFrameCount(), 0);
    g_Profiler.SetSuspended(false);
    g_Profiler.FrameBegin();
    EXPECT_TRUE(Profiler_IsActive());
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.GetFrameCount(), 1);
    g_Profiler.SetEnabled(false);
    EXPECT_FALSE(Profiler_IsActive());
}

TEST_F(ProfilerTest, ScopesCloseTheirMarkerHoweverTheyAreLeft) {
    g_Profiler.Start(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_now = 0;
    g_Profiler.FrameBegin();
    // The early return leaves through the destructor of outer alone; on the full path inner is
    // destroyed first, so the markers close in nested order.
    auto phase = [](bool early) {
        ProfilerScope outer(kProfileEngine, kProfileHandleOther);
        g_now += 10;
        if (early) return;
        ProfilerScope inner(kProfileEngine, kProfileHandleAlarm);
        g_now += 5;
    };
    // Were outer left open here, the second call would nest under the first and give a fourth
    // node. Closed properly, both calls share one node with 2 calls and 25 microseconds.
    phase(true);
    phase(false);
    g_Profiler.End();  // an End without a Begin is ignored
    g_now = 100;
    g_Profiler.FrameEnd();
    FakeReply reply;
    g_Profiler.WriteToBuffer(&reply);
    ASSERT_EQ(reply.items[4].value, 3);  // root, HandleOther, HandleAlarm under it
    EXPECT_EQ(reply.items[5 + 5 + 0].value, 600010);
    EXPECT_EQ(reply.items[5 + 5 + 1].value, 2);   // calls
    EXPECT_EQ(reply.items[5 + 5 + 2].value, 25);  // 10 + 15
    EXPECT_EQ(reply.items[5 + 5 + 3].value, 2);   // first child: HandleAlarm
    EXPECT_EQ(reply.items[5 + 10 + 1].value, 1);
    EXPECT_EQ(reply.items[5 + 10 + 2].value, 5);
}

}  // namespace
