// The frame side of the input state: accessors and their bounds, the typed
// text, the setters that last only until the next latch, clearing, the key
// map and the order of the input phase.
#include "runner/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/window_input.h"

namespace {

// The hook lambdas capture nothing, so they record their calls in this global; SetUp empties it so
// that no test sees another's calls.
std::vector<std::string> g_calls;

// Tests the two copies of the input state: IO_Post calls feed the window side, and IO_Update
// latches it into the frame side that the accessors read. Both are globals, so each test starts by
// resetting them.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        IO_FrameState = {};
        IO_WindowState = {};
        IO_StringLength = 0;
        IO_SeedWindowInput();
        g_calls.clear();
        // Empty hooks keep IO_Init and IO_Update free of devices; a test that needs some installs
        // its own set, and TearDown puts the earlier one back.
        previous_ = IO_SetHooks(InputHooks());
        IO_Init();
        // The first latch seeds the window side from the frame side.
        IO_Update();
    }
    void TearDown() override { IO_SetHooks(previous_); }

    InputHooks previous_;
};

TEST_F(InputTest, ReadsOutsideTheTablesGiveNothing) {
    // Fill every table so that a read past its end would see something.
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        IO_FrameState.keyDown[k] = IO_FrameState.keyPressed[k] = IO_FrameState.keyReleased[k] = 1;
    }
    for (int d = 0; d < IO_MOUSE_DEVICES; ++d) {
        for (int b = 0; b < IO_MOUSE_BUTTONS; ++b)
            IO_FrameState.mouseDown[d][b] = IO_FrameState.mousePressed[d][b] = IO_FrameState.mouseReleased[d][b] = 1;
        // The value 3 differs from the 0 expected for a bad device, so a stray read cannot pass as
        // a refusal.
        IO_FrameState.mouseButton[d] = IO_FrameState.mouseLastButton[d] = 3;
        IO_FrameState.wheelUp[d] = IO_FrameState.wheelDown[d] = 1;
    }
    for (int key : {-1, 256, 1000}) {
        EXPECT_FALSE(IO_KeyDown(key)) << key;
        EXPECT_FALSE(IO_KeyPressed(key)) << key;
        EXPECT_FALSE(IO_KeyReleased(key)) << key;
    }
    EXPECT_TRUE(IO_KeyDown(255));
    struct Case {
        int button;
        int device;
    };
    // Buttons count from 1 to 3 and devices from 0 to 9. Each pair breaks one bound only. Button 4
    // of device 0 would fall on the first entry of device 1, which was filled with 1 above, so a
    // missing check shows.
    for (Case c : {Case{0, 0}, Case{4, 0}, Case{-1, 0}, Case{1, 10}, Case{1, -1}}) {
        EXPECT_FALSE(IO_MouseButtonDown(c.button, c.device)) << c.button << "/" << c.device;
        EXPECT_FALSE(IO_MouseButtonPressed(c.button, c.device)) << c.button << "/" << c.device;
        EXPECT_FALSE(IO_MouseButtonReleased(c.button, c.device)) << c.button << "/" << c.device;
    }
    // The last valid button and device together, so a bound that is one too tight fails here.
    EXPECT_TRUE(IO_MouseButtonDown(3, 9));
    for (int device : {10, -1}) {
        EXPECT_EQ(IO_MouseButton(device), 0);
        EXPECT_EQ(IO_MouseLastButton(device), 0);
        EXPECT_FALSE(IO_MouseWheelUp(device));
        EXPECT_FALSE(IO_MouseWheelDown(device));
    }
    // Writes outside the tables do nothing.
    IO_SetMouseButton(2, 10);
    IO_SetMouseLastButton(2, -1);
    IO_ClearMouseButton(1, 10);
    IO_ClearMouseButton(4, 0);
    IO_ClearKey(256);
    IO_SetKeyMap(256, 1);
    IO_SetKeyMap(-1, 1);
    // Button 1 of device 9 and button 3 of device 0 sit next to the places the bad clears would
    // have hit, and both must still be down.
    EXPECT_TRUE(IO_MouseButtonDown(1, 9));
    EXPECT_TRUE(IO_MouseButtonDown(3, 0));
}

TEST_F(InputTest, KeyboardStringKeepsTheFirst1024Characters) {
    // 2,000 characters, each two bytes in UTF-8 (U+00E9).
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "\xC3\xA9";
    // The limit counts characters, not bytes: the input has 4,000 bytes, and the 1,024 characters
    // kept take 2 * 1,024 = 2,048 of them. Cutting by bytes would keep only half as many
    // characters.
    IO_SetKeyboardString(text.c_str());
    EXPECT_EQ(IO_StringLength, 1024);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), text.substr(0, 2048));
    // The window side holds the same text, so the next latch keeps it.
    IO_Update();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), text.substr(0, 2048));
}

TEST_F(InputTest, KeyboardStringRoundTripsOneTwoAndThreeByteCharacters) {
    // "a", U+00E9 (2 bytes), U+20AC (3 bytes), "z"
    const char* text =
        "a\xC3\xA9\xE2\x82\xAC"
        "z";
    IO_SetKeyboardString(text);
    // The 1 + 2 + 3 + 1 = 7 bytes of UTF-8 become four characters, each held as one code point;
    // reading the string encodes them again.
    EXPECT_EQ(IO_StringLength, 4);
    EXPECT_EQ(IO_FrameState.keyboardString[1], 0x00E9);
    EXPECT_EQ(IO_FrameState.keyboardString[2], 0x20AC);
    EXPECT_STREQ(IO_GetKeyboardString(), text);
}

TEST_F(InputTest, NonStringEmptiesKeyboardStringOnBothSides) {
    IO_SetKeyboardString("hello");
    IO_Update();
    // A null pointer stands for a value that is not a string, and it empties the text instead of
    // leaving "hello" in place.
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_StringLength, 0);
    // The old text does not come back from the window side.
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // A character typed afterwards must land at the start, which shows that the length was reset
    // along with the text.
    IO_PostChar('x');
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "x");
}

TEST_F(InputTest, TypingContinuesFromTextSetByScript) {
    IO_SetKeyboardString("ab");
    // The character is posted to the window side. It can only follow "ab" if the setter wrote the
    // text there as well; otherwise the latch would bring "c" alone.
    IO_PostChar('c');
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
}

TEST_F(InputTest, LastCharTakesTheByteSignExtended) {
    struct Case {
        int byte;
        int32_t expected;
    };
    // A byte above 127 becomes 65,536 minus its distance to 256.
    for (Case c : {Case{'A', 65}, Case{0x7F, 127}, Case{0x80, 65408}, Case{0xC3, 65475}, Case{0xFF, 65535}}) {
        IO_SetLastChar(c.byte);
        EXPECT_EQ(IO_GetLastChar(), c.expected) << c.byte;
        EXPECT_EQ(IO_WindowState.keyboardLastChar, c.expected) << c.byte;
    }
}

TEST_F(InputTest, FrameSideSettersLastUntilTheNextLatch) {
    IO_PostMouseDown(1, 0, 0);
    IO_Update();
    EXPECT_EQ(IO_MouseLastButton(0), 1);

    // Button 0 is refused and the last button stays 1, whereas 2 is accepted.
    IO_SetMouseLastButton(0, 0);
    EXPECT_EQ(IO_MouseLastButton(0), 1);
    IO_SetMouseLastButton(2, 0);
    EXPECT_EQ(IO_MouseLastButton(0), 2);
    IO_SetMouseButton(3, 0);
    EXPECT_EQ(IO_MouseButton(0), 3);
    // Button 1 is still held on the window side, so the latch overwrites the 2 and the 3 set above
    // with 1.
    IO_Update();
    EXPECT_EQ(IO_MouseLastButton(0), 1);
    EXPECT_EQ(IO_MouseButton(0), 1);

    // 300 lies past the 256 keys and leaves the current key at 0. The valid 65 holds only until
    // the latch, because the window side has no current key.
    IO_SetKey(300);
    EXPECT_EQ(IO_GetKey(), 0);
    IO_SetKey(65);
    EXPECT_EQ(IO_GetKey(), 65);
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(InputTest, SetLastKeyWritesBothSidesAndDropsTheHeldKey) {
    IO_PostKeyDown(65, false);
    // Setting the last key also drops the window side's current key, so the latch gives key 0. The
    // down state of 65 is a separate table and still arrives, so the key counts as held without
    // being the current one.
    IO_SetLastKey(70);
    EXPECT_EQ(IO_GetLastKey(), 70);
    EXPECT_EQ(IO_WindowState.keyboardLastKey, 70);
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 70);
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_TRUE(IO_KeyDown(65));
}

TEST_F(InputTest, ClearLeavesMouseDevicesOneToNineAlone) {
    IO_PostKeyDown(65, false);
    IO_PostChar('q');
    IO_PostMouseDown(2, 5, 5);
    IO_PostWheelUp(nullptr);
    IO_Update();
    // These entries are written straight into the frame tables for devices 3, 5 and 9, so a clear
    // that reached past device 0 would show. The second index is the button minus one: entry
    // [9][2] is button 3 of device 9.
    IO_FrameState.mouseButton[3] = 1;
    IO_FrameState.mouseDown[3][0] = 1;
    IO_FrameState.mousePressed[9][2] = 1;
    IO_FrameState.wheelDown[5] = 1;

    IO_Clear();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_EQ(IO_MouseButton(0), 0);
    EXPECT_EQ(IO_MouseLastButton(0), 0);
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));
    EXPECT_FALSE(IO_MouseWheelUp(0));
    EXPECT_EQ(IO_MouseButton(3), 1);
    EXPECT_TRUE(IO_MouseButtonDown(1, 3));
    EXPECT_TRUE(IO_MouseButtonPressed(3, 9));
    EXPECT_TRUE(IO_MouseWheelDown(5));
    // The window side was cleared too: the next latch brings nothing back.
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputTest, ClearKeyAndClearMouseButtonReachTheWindowSide) {
    IO_PostKeyDown(65, false);
    IO_PostMouseDown(1, 0, 0);
    // The clears run before any latch, when the key and the button exist only on the window side.
    // Clearing just the frame side would let IO_Update bring both back.
    IO_ClearKey(65);
    IO_ClearMouseButton(1, 0);
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_FALSE(IO_KeyPressed(65));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
}

TEST_F(InputTest, KeyMapStoresKeysUnderTheirMappedCode) {
    IO_SetKeyMap(65, 66);
    EXPECT_EQ(IO_GetKeyMap(65), 66);
    // A code outside the table maps to itself, so callers can look up any number without checking
    // it first.
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    EXPECT_EQ(IO_GetKeyMap(-5), -5);
    // The press of 65 shows up entirely as 66, in the tables and as the current key, and 65 itself
    // stays up.
    IO_PostKeyDown(65, false);
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_TRUE(IO_KeyDown(66));
    EXPECT_TRUE(IO_KeyPressed(66));
    EXPECT_EQ(IO_GetKey(), 66);
    // A key mapped outside the tables is dropped.
    IO_SetKeyMap(67, 400);
    IO_PostKeyDown(67, false);
    IO_Update();
    // 66 was never released, so it remains the current key after the dropped press of 67.
    EXPECT_EQ(IO_GetKey(), 66);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap(65), 65);
    EXPECT_EQ(IO_GetKeyMap(67), 67);
}

TEST_F(InputTest, InputPhaseLatchesThenPollsGamepadsThenVirtualButtonsThenRecords) {
    InputHooks hooks;
    // The text recorded depends on what the hook sees: key 65 counts as pressed only if the latch
    // has already run, so the entry itself proves the order.
    hooks.pollGamepads = [] { g_calls.push_back(IO_KeyPressed(65) ? "gamepads after latch" : "gamepads"); };
    hooks.updateVirtualButtons = [] { g_calls.push_back("virtual buttons"); };
    hooks.recording = [] { return true; };
    // The recorder receives the frame state as it stands at the end of the phase; the edge of key
    // 65 must still be in it.
    hooks.writeRecordedFrame = [](const IOFrameState* state) {
        g_calls.push_back(state->keyPressed[65] != 0 ? "record A" : "record");
    };
    // The hook returns true to say that it filled in a position, which then has to appear in the
    // frame state.
    hooks.cursorScreenPosition = [](int32_t* x, int32_t* y) {
        *x = 1000;
        *y = 700;
        return true;
    };
    IO_SetHooks(hooks);
    IO_PostKeyDown(65, false);
    IO_Update();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"gamepads after latch", "virtual buttons", "record A"}));
    EXPECT_EQ(IO_FrameState.cursorScreenX, 1000);
    EXPECT_EQ(IO_FrameState.cursorScreenY, 700);
}

TEST_F(InputTest, PlaybackReplacesTheLatch) {
    InputHooks hooks;
    hooks.playingBack = [] { return true; };
    hooks.readPlaybackFrame = [](IOFrameState* state) {
        // The test plants an edge on key 66 before the update. "read" is recorded only if that
        // edge was cleared before the playback frame is read, so old edges cannot mix with the
        // recorded ones.
        g_calls.push_back(state->keyPressed[66] != 0 ? "edges left" : "read");
        state->keyDown[90] = 1;
    };
    hooks.pollGamepads = [] { g_calls.push_back("gamepads"); };
    hooks.updateVirtualButtons = [] { g_calls.push_back("virtual buttons"); };
    // Recording also answers true here, to show that playback wins: no frame is written while one
    // is being read.
    hooks.recording = [] { return true; };
    hooks.writeRecordedFrame = [](const IOFrameState*) { g_calls.push_back("record"); };
    IO_SetHooks(hooks);
    IO_FrameState.keyPressed[66] = 1;
    IO_PostKeyDown(65, false);
    IO_Update();
    // A single entry means that gamepads, virtual buttons and the recorder were all skipped.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"read"}));
    EXPECT_TRUE(IO_KeyDown(90));
    EXPECT_FALSE(IO_KeyDown(65));
    // The window side kept its edge for a later latch.
    EXPECT_EQ(IO_WindowState.keyPressed[65], 1);
}

TEST_F(InputTest, InitAndShutdownReachTheirDevices) {
    InputHooks hooks;
    hooks.openRecordOrPlayback = [] { g_calls.push_back("open"); };
    hooks.createVirtualButtons = [] { g_calls.push_back("buttons"); };
    hooks.shutdown = [] { g_calls.push_back("shutdown"); };
    IO_SetHooks(hooks);
    // Puts leftovers into the pointer block and the key map, so the checks below show that IO_Init
    // resets both and not just that they began clean.
    IO_PointerBlockPrevious[4].x = 9;
    IO_SetKeyMap(10, 11);
    IO_Init();
    EXPECT_EQ(IO_PointerBlockPrevious[4].x, 0);
    EXPECT_EQ(IO_GetKeyMap(10), 10);
    IO_Shutdown();
    // IO_Init opens the recording or playback before it creates the buttons, and IO_Shutdown
    // reaches its hook once.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"open", "buttons", "shutdown"}));
}

}  // namespace
