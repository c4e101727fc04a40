// The window side of the input state and the latch: edges per step, the held
// key and its fall-back, typed text, the mouse, the wheel and the pointer block.
#include "runner/window_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/input.h"

namespace {

class WindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        IO_FrameState = {};
        IO_WindowState = {};
        IO_StringLength = 0;
        IO_ZeroPointerBlock();
        IO_SeedWindowInput();
        previous_ = IO_SetHooks(InputHooks());
        IO_Init();
        // The first latch seeds the window side from the frame side.
        IO_Update();
    }
    void TearDown() override { IO_SetHooks(previous_); }

    InputHooks previous_;
};

// What one step sees of a key: down, pressed, released.
std::string KeyEdges(int key) {
    return std::string(IO_KeyDown(key) ? "d" : "-") + (IO_KeyPressed(key) ? "p" : "-") +
           (IO_KeyReleased(key) ? "r" : "-");
}

std::string MouseEdges(int button) {
    return std::string(IO_MouseButtonDown(button, 0) ? "d" : "-") + (IO_MouseButtonPressed(button, 0) ? "p" : "-") +
           (IO_MouseButtonReleased(button, 0) ? "r" : "-");
}

TEST_F(WindowInputTest, KeyEdgesArriveOncePerStep) {
    // Messages between steps, then what the step after them sees.
    struct Step {
        std::vector<std::string> messages;
        std::string seen;
    };
    const std::vector<Step> steps = {
        {{}, "---"},
        {{"down"}, "dp-"},
        {{}, "d--"},
        {{"repeat", "repeat"}, "d--"},
        // A repeat flag of 0 on a held key raises no new edge either.
        {{"down"}, "d--"},
        {{"up"}, "--r"},
        {{}, "---"},
        // Down and up between two latches: both edges, not down.
        {{"down", "up"}, "-pr"},
        {{"down", "up", "down"}, "dpr"},
        {{"up"}, "--r"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        for (const std::string& m : steps[i].messages) {
            if (m == "down") IO_PostKeyDown(65, false);
            if (m == "repeat") IO_PostKeyDown(65, true);
            if (m == "up") IO_PostKeyUp(65);
        }
        IO_Update();
        EXPECT_EQ(KeyEdges(65), steps[i].seen) << "step " << i;
    }
}

// Keys at both ends of the table and on either side of each eight-key group
// show their edges, and no other key does.
TEST_F(WindowInputTest, EdgesOfManyKeysInOneStepReachOnlyThoseKeys) {
    const std::vector<int> pressed = {1, 7, 8, 15, 16, 65, 66, 248, 255};
    const std::vector<int> released = {7, 16, 255};
    const auto seen = [](bool (*edge)(int)) {
        std::vector<int> keys;
        for (int key = 0; key < IO_KEY_COUNT; ++key)
            if (edge(key)) keys.push_back(key);
        return keys;
    };
    for (int key : pressed)
        IO_PostKeyDown(key, false);
    IO_Update();
    EXPECT_EQ(seen(IO_KeyPressed), pressed);
    EXPECT_EQ(seen(IO_KeyDown), pressed);
    EXPECT_TRUE(seen(IO_KeyReleased).empty());
    for (int key : released)
        IO_PostKeyUp(key);
    IO_Update();
    EXPECT_TRUE(seen(IO_KeyPressed).empty());
    EXPECT_EQ(seen(IO_KeyReleased), released);
    EXPECT_EQ(seen(IO_KeyDown), (std::vector<int>{1, 8, 15, 65, 66, 248}));
    IO_Update();
    EXPECT_TRUE(seen(IO_KeyReleased).empty());
}

TEST_F(WindowInputTest, ReleasingTheNewestKeyFallsBackToTheOlderOne) {
    IO_PostKeyDown('A', false);
    IO_PostKeyDown('B', false);
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'B');
    EXPECT_EQ(IO_GetLastKey(), 'B');
    IO_PostKeyUp('B');
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'A');
    EXPECT_EQ(IO_GetLastKey(), 'B');
    IO_PostKeyUp('A');
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(WindowInputTest, ReleasingTheOlderKeyLeavesTheNewestHeld) {
    IO_PostKeyDown('A', false);
    IO_PostKeyDown('B', false);
    IO_PostKeyUp('A');
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'B');
    IO_PostKeyUp('B');
    IO_Update();
    // A is no longer down, so nothing is left to fall back to.
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(WindowInputTest, AutoRepeatKeepsTheFallBack) {
    IO_PostKeyDown('A', false);
    IO_PostKeyDown('B', false);
    IO_PostKeyDown('B', true);
    IO_PostKeyDown('B', true);
    IO_PostKeyUp('B');
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'A');
}

TEST_F(WindowInputTest, MouseDownAndUpBetweenLatchesShowsOnlyTheRelease) {
    IO_PostMouseDown(1, 10, 20);
    IO_PostMouseUp(1, 10, 20);
    IO_Update();
    EXPECT_EQ(MouseEdges(1), "--r");
    EXPECT_EQ(IO_MouseButton(0), 0);
    EXPECT_EQ(IO_MouseLastButton(0), 1);

    IO_PostMouseDown(2, 0, 0);
    IO_Update();
    EXPECT_EQ(MouseEdges(2), "dp-");
    EXPECT_EQ(IO_MouseButton(0), 2);
    IO_Update();
    EXPECT_EQ(MouseEdges(2), "d--");
    // A second down while held raises no edge.
    IO_PostMouseDown(2, 0, 0);
    IO_Update();
    EXPECT_EQ(MouseEdges(2), "d--");
    IO_PostMouseUp(2, 0, 0);
    IO_Update();
    EXPECT_EQ(MouseEdges(2), "--r");
    IO_Update();
    EXPECT_EQ(MouseEdges(2), "---");
    // Buttons outside 1..3 are ignored.
    IO_PostMouseDown(0, 0, 0);
    IO_PostMouseDown(4, 0, 0);
    IO_Update();
    EXPECT_EQ(IO_MouseButton(0), 0);
}

TEST_F(WindowInputTest, OnlyTheFirstButtonWritesPointerRecordZero) {
    IO_PostMouseDown(2, 30, 40);
    EXPECT_EQ(IO_PointerBlock[0].state, 0u);
    EXPECT_EQ(IO_PointerBlock[0].x, 0);
    IO_PostMouseDown(1, 30, 40);
    EXPECT_EQ(IO_PointerBlock[0].state, IO_POINTER_HELD);
    EXPECT_EQ(IO_PointerBlock[0].x, 30);
    EXPECT_EQ(IO_PointerBlock[0].y, 40);
    IO_PostMouseUp(2, 50, 60);
    EXPECT_EQ(IO_PointerBlock[0].state, IO_POINTER_HELD);
    IO_PostMouseUp(1, 50, 60);
    EXPECT_EQ(IO_PointerBlock[0].state, 0u);
    EXPECT_EQ(IO_PointerBlock[0].x, 50);

    IO_CopyPointerBlock();
    EXPECT_EQ(IO_PointerBlockPrevious[0].x, 50);
    EXPECT_EQ(IO_PointerBlockPrevious[0].y, 60);
}

TEST_F(WindowInputTest, LatchTakesTheMousePosition) {
    IO_PostMouseMove(123, -7);
    IO_PointerBlock[0].last = 5;
    EXPECT_EQ(IO_MouseX(), 0);
    IO_Update();
    EXPECT_EQ(IO_MouseX(), 123);
    EXPECT_EQ(IO_MouseY(), -7);
    EXPECT_EQ(IO_FrameState.deviceMouseX[0], 123);
    EXPECT_EQ(IO_FrameState.deviceMouseY[0], -7);
    EXPECT_EQ(IO_PointerBlock[0].x, 123);
    EXPECT_EQ(IO_PointerBlock[0].y, -7);
    EXPECT_EQ(IO_PointerBlock[0].last, 0);
}

TEST_F(WindowInputTest, WheelUpAndDownInOneStepBothShow) {
    bool handled = false;
    IO_PostWheelUp(&handled);
    EXPECT_TRUE(handled);
    handled = false;
    IO_PostWheelDown(&handled);
    EXPECT_TRUE(handled);
    IO_Update();
    EXPECT_TRUE(IO_MouseWheelUp(0));
    EXPECT_TRUE(IO_MouseWheelDown(0));
    IO_Update();
    EXPECT_FALSE(IO_MouseWheelUp(0));
    EXPECT_FALSE(IO_MouseWheelDown(0));
}

TEST_F(WindowInputTest, TypedTextAndLastChar) {
    for (char c : std::string("hello"))
        IO_PostChar(static_cast<uint16_t>(c));
    IO_PostChar(8);
    IO_PostChar(0x20AC);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "hell\xE2\x82\xAC");
    EXPECT_EQ(IO_GetLastChar(), 0x20AC);

    // A control character is the last character but never enters the text.
    IO_PostChar(13);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "hell\xE2\x82\xAC");
    EXPECT_EQ(IO_GetLastChar(), 13);
}

TEST_F(WindowInputTest, BackspaceOnAnEmptyStringLeavesItEmpty) {
    IO_PostChar(8);
    IO_PostChar(8);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_StringLength, 0);
    EXPECT_EQ(IO_GetLastChar(), 8);
}

TEST_F(WindowInputTest, A1024thCharacterRestartsTheTextFromTheLastOne) {
    // Characters 'a'.. cycling through the alphabet, so each position is known.
    auto letter = [](int i) { return static_cast<uint16_t>('a' + i % 26); };
    for (int i = 0; i < 1023; ++i)
        IO_PostChar(letter(i));
    EXPECT_EQ(IO_StringLength, 1023);
    IO_PostChar('!');
    IO_Update();
    std::string expected;
    expected += static_cast<char>(letter(1022));
    expected += '!';
    EXPECT_EQ(std::string(IO_GetKeyboardString()), expected);
    EXPECT_EQ(IO_StringLength, 2);
}

TEST_F(WindowInputTest, TheFirstLatchKeepsWhatTheFrameSideHeld) {
    IO_SeedWindowInput();
    IO_PostMouseDown(1, 0, 0);
    IO_SetMouseButton(2, 0);
    IO_SetMouseLastButton(3, 0);
    IO_SetKey(70);
    IO_Update();
    EXPECT_EQ(IO_MouseButton(0), 2);
    EXPECT_EQ(IO_MouseLastButton(0), 3);
    EXPECT_EQ(IO_GetKey(), 70);
    // Later latches take the window side as it is.
    IO_SetKey(71);
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 70);
}

}  // namespace
