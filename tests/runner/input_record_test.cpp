// Input recordings: the frame layout byte by byte, cut-short frames, and
// recording then playing back a run through the step's input phase.
#include "runner/input_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/input.h"
#include "runner/window_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives input recording and playback through the same hooks and input phase a running step uses,
// alongside direct checks of the frame encoder and decoder. SetUp installs the record and playback
// functions as input hooks. A test then opens a file, calls Reset to consume or write the start-up
// frame, and calls Step once for each later frame. The input state is global, so Reset has to come
// after the file is opened and before the first Step, and TearDown has to put the hooks back for
// other tests.
class InputRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directories. Tests within one process share the path, which TearDown removes after each.
        dir_ = std::filesystem::temp_directory_path() / ("input_record_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        file_ = (dir_ / "run.rec").string();
        // Installing empty hooks here serves to obtain the ones in place, which TearDown restores;
        // the filled-in set replaces the empty one below.
        previous_ = IO_SetHooks(InputHooks());
        InputHooks hooks;
        hooks.playingBack = IO_PlayingBack;
        hooks.readPlaybackFrame = IO_PlaybackReadFrame;
        hooks.recording = IO_Recording;
        hooks.writeRecordedFrame = IO_RecordWriteFrame;
        IO_SetHooks(hooks);
    }
    void TearDown() override {
        // Closing comes first so the file is no longer in use when its directory is removed. The
        // open call with both flags false and no path then leaves neither mode requested for the
        // next test.
        IO_CloseRecordOrPlayback();
        IO_OpenRecordOrPlayback(false, false, nullptr);
        IO_SetHooks(previous_);
        std::filesystem::remove_all(dir_);
    }

    // A fresh input state, as start-up leaves it.
    void Reset() {
        IO_FrameState = {};
        IO_WindowState = {};
        IO_StringLength = 0;
        IO_SeedWindowInput();
        IO_Init();
        IO_Update();
    }

    // One step's input: the window messages, then the step's input phase;
    // answers what the step sees of key A and the left button.
    std::string Step(const std::vector<int>& downs, const std::vector<int>& ups, bool click = false) {
        // Downs are posted before ups, so a key in both lists is a tap within one step: pressed
        // and released, but not held at the end ("P-R-").
        for (int key : downs)
            IO_PostKeyDown(key, false);
        for (int key : ups)
            IO_PostKeyUp(key);
        if (click) IO_PostMouseDown(1, 5, 6);
        IO_Update();
        std::string seen;
        seen += IO_KeyPressed('A') ? "P" : "-";
        seen += IO_KeyDown('A') ? "D" : "-";
        seen += IO_KeyReleased('A') ? "R" : "-";
        seen += IO_MouseButtonPressed(1, 0) ? "m" : "-";
        return seen;
    }

    std::filesystem::path dir_;
    std::string file_;
    InputHooks previous_;
};

TEST_F(InputRecordTest, AFrameLaysItsFieldsOutAtTheirOffsets) {
    IOFrameState s = {};
    s.keyboardLastChar = 0x20AC;
    s.keyboardString[0] = 'A';
    s.keyboardString[1] = 0x00E9;
    s.keyboardString[2] = 0;
    // Stale text past the terminator is not written.
    s.keyboardString[3] = 'Z';
    // This unit would land at byte 2 + 2 * 1024 = 2050, the last two bytes before keyboardLastKey
    // at 2052, so it shows the zero fill reaches the end of the text field.
    s.keyboardString[1024] = 'Q';
    s.keyboardLastKey = 65;
    s.keyboardKey = -2;
    s.keyDown[65] = 1;
    s.keyReleased[66] = 1;
    s.keyPressed[255] = 1;
    s.mouseLastButton[2] = 3;
    s.mouseButton[9] = 2;
    s.mouseDown[1][2] = 1;
    s.mouseReleased[9][0] = 1;
    s.mousePressed[0][1] = 1;
    s.wheelUp[4] = 1;
    s.wheelDown[9] = 1;
    s.cursorScreenX = 1920;
    s.cursorScreenY = -5;
    s.mouseX = 100;
    s.mouseY = 0x01020304;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    // The filler makes any byte the encoder leaves unwritten differ from the expected zeros.
    std::memset(frame, 0xEE, sizeof frame);
    InputRecord_Encode(s, frame);

    Bytes expected(INPUT_RECORD_FRAME_SIZE, 0);
    // Lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01, and -2 becomes
    // FE FF FF FF.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            expected[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    expected[0] = 0xAC;
    expected[1] = 0x20;
    expected[2] = 'A';
    expected[4] = 0xE9;
    put32(2052, 65);
    put32(2056, static_cast<uint32_t>(-2));
    expected[2060 + 65] = 1;
    expected[2316 + 66] = 1;
    expected[2572 + 255] = 1;
    put32(2828 + 2 * 4, 3);
    put32(2868 + 9 * 4, 2);
    // Mouse button flags are one byte each, three to a row, so [1][2] sits at 2908 + 3 + 2 = 2913.
    expected[2908 + 1 * 3 + 2] = 1;
    expected[2938 + 9 * 3 + 0] = 1;
    expected[2968 + 0 * 3 + 1] = 1;
    expected[2998 + 4] = 1;
    expected[3008 + 9] = 1;
    put32(3018, 1920);
    put32(3022, static_cast<uint32_t>(-5));
    put32(3026, 100);
    put32(3030, 0x01020304);
    EXPECT_EQ(Bytes(frame, frame + sizeof frame), expected);
}

TEST_F(InputRecordTest, ACutShortFrameFillsOnlyTheFieldsItHoldsWhole) {
    IOFrameState recorded = {};
    recorded.keyboardLastChar = 'x';
    recorded.keyboardString[0] = 'h';
    recorded.keyboardLastKey = 72;
    recorded.keyboardKey = 72;
    recorded.keyDown[72] = 1;
    recorded.mouseY = 40;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    InputRecord_Encode(recorded, frame);

    struct Case {
        size_t length;
        bool lastChar, text, lastKey, key, down, mouseY;
    };
    // Most lengths come in pairs, one byte short of a field's end and exactly at it. The text
    // spans bytes 2 to 2051, so 2051 bytes leave it untouched and 2052 fill it; mouseY, the last
    // field, needs all 3034.
    const Case cases[] = {
        {0, false, false, false, false, false, false},   {2, true, false, false, false, false, false},
        {2051, true, false, false, false, false, false}, {2052, true, true, false, false, false, false},
        {2059, true, true, true, false, false, false},   {2060, true, true, true, true, false, false},
        {2315, true, true, true, true, false, false},    {2316, true, true, true, true, true, false},
        {3033, true, true, true, true, true, false},     {3034, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        // Starting values differ from the recorded ones, so a skipped field can be told from a
        // decoded one.
        IOFrameState s = {};
        s.keyboardLastChar = 1;
        s.keyboardString[0] = 'o';
        s.keyboardLastKey = 1;
        s.keyboardKey = 1;
        s.mouseY = 1;
        InputRecord_Decode(frame, c.length, &s);
        EXPECT_EQ(s.keyboardLastChar, c.lastChar ? 'x' : 1) << c.length;
        EXPECT_EQ(s.keyboardString[0], c.text ? 'h' : 'o') << c.length;
        EXPECT_EQ(s.keyboardLastKey, c.lastKey ? 72 : 1) << c.length;
        EXPECT_EQ(s.keyboardKey, c.key ? 72 : 1) << c.length;
        EXPECT_EQ(s.keyDown[72], c.down ? 1 : 0) << c.length;
        EXPECT_EQ(s.mouseY, c.mouseY ? 40 : 1) << c.length;
    }
}

TEST_F(InputRecordTest, PlayedBackTextEndsWithinItsField) {
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    // With every byte 0x61 the text holds no terminator of its own, so the zero at IO_STRING_CHARS
    // has to come from the decoder.
    std::memset(frame, 'a', sizeof frame);
    IOFrameState s = {};
    InputRecord_Decode(frame, sizeof frame, &s);
    EXPECT_EQ(s.keyboardString[IO_STRING_CHARS - 1], 0x6161);
    EXPECT_EQ(s.keyboardString[IO_STRING_CHARS], 0);
}

TEST_F(InputRecordTest, PlaybackReproducesTheRecordedEdgesStepByStep) {
    IO_OpenRecordOrPlayback(true, false, file_.c_str());
    // Reset runs with the recording already open, so its start-up frame is the file's first.
    // Playback below calls it at the same point, which keeps frame and step aligned.
    Reset();
    std::vector<std::string> live;
    live.push_back(Step({}, {}));
    live.push_back(Step({'A'}, {}, true));
    live.push_back(Step({}, {}));
    live.push_back(Step({}, {'A'}));
    live.push_back(Step({'A'}, {'A'}));
    live.push_back(Step({}, {}));
    IO_CloseRecordOrPlayback();
    // The frames written at start-up and by each step.
    const auto steps = 1 + live.size();
    // Six steps plus the start-up frame make seven frames.
    EXPECT_EQ(std::filesystem::file_size(file_), steps * INPUT_RECORD_FRAME_SIZE);
    EXPECT_EQ(live, (std::vector<std::string>{"----", "PD-m", "-D--", "--R-", "P-R-", "----"}));

    IO_OpenRecordOrPlayback(false, true, file_.c_str());
    Reset();
    std::vector<std::string> replayed;
    // Live input during playback is ignored.
    for (size_t i = 0; i < live.size(); ++i)
        replayed.push_back(Step({'B'}, {}, i == 0));
    // The live click comes at step 0 but the recorded one at step 1, so a leak would turn the
    // first "----" into "---m".
    EXPECT_EQ(replayed, live);
    EXPECT_FALSE(IO_KeyDown('B'));
}

TEST_F(InputRecordTest, RecordAndPlaybackTogetherOnlyPlayBack) {
    {
        std::ofstream out(file_, std::ios::binary);
        IOFrameState s = {};
        s.keyPressed['A'] = 1;
        s.keyDown['A'] = 1;
        uint8_t frame[INPUT_RECORD_FRAME_SIZE];
        // Reset takes this blank frame, leaving the one with A pressed for the first Step.
        InputRecord_Encode(IOFrameState{}, frame);
        out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        InputRecord_Encode(s, frame);
        out.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
    // The block above has closed the stream, so both frames are on disk before playback opens the
    // file.
    IO_OpenRecordOrPlayback(true, true, file_.c_str());
    EXPECT_TRUE(IO_PlayingBack());
    EXPECT_FALSE(IO_Recording());
    Reset();
    EXPECT_EQ(Step({}, {}), "PD--");
    // Past the end the edges stay cleared and the keys held stay held.
    EXPECT_EQ(Step({}, {}), "-D--");
    EXPECT_EQ(Step({}, {}), "-D--");
    IO_CloseRecordOrPlayback();
    // Still two frames, though more steps ran than the file holds: nothing was appended or
    // truncated.
    EXPECT_EQ(std::filesystem::file_size(file_), 2 * INPUT_RECORD_FRAME_SIZE);
}

TEST_F(InputRecordTest, AMissingPlaybackFileGivesTheGameNoInput) {
    // The path string is a temporary that lasts only until this call returns. Nothing creates
    // none.rec, and the key and click posted below must not show through as a fallback.
    IO_OpenRecordOrPlayback(false, true, (dir_ / "none.rec").string().c_str());
    Reset();
    EXPECT_EQ(Step({'A'}, {}, true), "----");
}

}  // namespace
