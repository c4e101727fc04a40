// The window procedure: key codes as games see them (with the left and right
// modifier codes), mouse capture, the wheel, size changes and closing.
#include <gtest/gtest.h>

#include "graphics/d3d_device.h"
#include "graphics/main_window.h"
#include "platform/sdl/sdl_window.h"
#include "runner/entry.h"
#include "runner/frame.h"
#include "runner/input.h"
#include "runner/window_input.h"

namespace {

// Drives the window procedure without a window: a test builds a WindowEvent, hands it to
// GR_Window_HandleEvent, runs IO_Update and then asks the input functions what a game would see.
// Pressed and released answers are read after that update, which is why it stands between each
// event and its checks.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Input, device and window state are process-wide, so whatever one test leaves behind
        // would otherwise show up in the next.
        IO_FrameState = {};
        IO_WindowState = {};
        IO_StringLength = 0;
        IO_ZeroPointerBlock();
        IO_SeedWindowInput();
        // Default-constructed hooks replace whatever was installed; the old set is kept and put
        // back by TearDown.
        previous_ = IO_SetHooks(InputHooks());
        IO_Init();
        IO_Update();
        // The size test counts on this reset: it expects a pendingWidth of -1 as long as no new
        // size has been requested.
        GR_Device = GraphicsDeviceState();
        GR_Window.captureCount = 0;
        Run_Timing.resizeCountdown = 0;
    }
    void TearDown() override { IO_SetHooks(previous_); }

    // Fields not given stay zero. The extended flag and the scan code matter for the modifiers,
    // whose virtual key is the same for both sides.
    static WindowEvent Key(WindowEventKind kind, int vk, bool extended = false, int scan = 0) {
        WindowEvent e{};
        e.kind = kind;
        e.virtualKey = vk;
        e.extended = extended;
        e.scanCode = scan;
        return e;
    }
    static WindowEvent Mouse(WindowEventKind kind, int button, int x, int y) {
        WindowEvent e{};
        e.kind = kind;
        e.button = button;
        e.x = x;
        e.y = y;
        return e;
    }

    InputHooks previous_;
};

// Both shift keys arrive as virtual key 16, and scan code 0x36 marks the right one. The event has
// to count as the plain code 16 and as the sided code 161, but not as the left one, 160.
TEST_F(MainWindowTest, RightShiftPostsShiftAndRightShift) {
    GR_Window_HandleEvent(Key(WindowEventKind::KeyDown, 16, false, 0x36));
    IO_Update();
    EXPECT_TRUE(IO_KeyPressed(16));
    EXPECT_TRUE(IO_KeyPressed(161));
    EXPECT_FALSE(IO_KeyDown(160));
    // The release carries the scan code again. Both codes must come up, or 161 would stay down for
    // a game that asks for it.
    GR_Window_HandleEvent(Key(WindowEventKind::KeyUp, 16, false, 0x36));
    IO_Update();
    EXPECT_TRUE(IO_KeyReleased(16));
    EXPECT_TRUE(IO_KeyReleased(161));
    EXPECT_FALSE(IO_KeyDown(161));
}

TEST_F(MainWindowTest, ModifiersPostTheirSide) {
    struct Case {
        int vk;
        bool extended;
        int scan;
        int side;
    };
    // Control and Alt have the same scan code on both sides, so the extended flag decides: 17 with
    // 0x1D is 162 without it and 163 with it. The left shift is told by its scan code, 0x2A.
    const Case cases[] = {{16, false, 0x2A, 160},
                          {17, false, 0x1D, 162},
                          {17, true, 0x1D, 163},
                          {18, false, 0x38, 164},
                          {18, true, 0x38, 165}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        GR_Window_HandleEvent(Key(WindowEventKind::KeyDown, c.vk, c.extended, c.scan));
        IO_Update();
        EXPECT_TRUE(IO_KeyPressed(c.vk));
        EXPECT_TRUE(IO_KeyPressed(c.side));
        // The key goes up within its own case, because the next case may use the same virtual key
        // and must start with it up.
        GR_Window_HandleEvent(Key(WindowEventKind::KeyUp, c.vk, c.extended, c.scan));
        IO_Update();
        EXPECT_TRUE(IO_KeyReleased(c.side));
    }
}

// The mapping folds several keys into one code: 40 and 88, the two Enter keys, both give 13, and
// left and right Control, 224 and 228, both give 17. Digits need care because 0 comes after 9 in
// the usage ids: 30 is '1' (49) and 39 is '0' (48).
TEST_F(MainWindowTest, ScancodesBecomeTheVirtualKeysGamesSee) {
    // Scan codes are USB keyboard usage ids; the answers are the Windows
    // virtual-key codes.
    const int table[][2] = {{4, 65},   {29, 90},  {30, 49},  {39, 48},  {40, 13},  {41, 27},  {42, 8},    {43, 9},
                            {44, 32},  {58, 112}, {69, 123}, {73, 45},  {74, 36},  {75, 33},  {76, 46},   {77, 35},
                            {78, 34},  {79, 39},  {80, 37},  {81, 40},  {82, 38},  {51, 186}, {46, 187},  {54, 188},
                            {45, 189}, {55, 190}, {56, 191}, {53, 192}, {47, 219}, {49, 220}, {48, 221},  {52, 222},
                            {98, 96},  {89, 97},  {85, 106}, {87, 107}, {86, 109}, {99, 110}, {84, 111},  {88, 13},
                            {224, 17}, {225, 16}, {226, 18}, {228, 17}, {229, 16}, {230, 18}, {57, 20},   {83, 144},
                            {71, 145}, {72, 19},  {70, 44},  {227, 91}, {231, 92}, {101, 93}, {104, 124}, {115, 135}};
    for (const auto& row : table)
        EXPECT_EQ(PlatformWindow_VirtualKeyOfScancode(row[0]), row[1]) << "scancode " << row[0];
    // An id without a key gives 0.
    EXPECT_EQ(PlatformWindow_VirtualKeyOfScancode(0), 0);
}

// captureCount follows the number of buttons held: two presses make 2, the first release leaves 1,
// and the second brings it to 0.
TEST_F(MainWindowTest, MouseButtonsCaptureUntilAllAreUp) {
    GR_Window_HandleEvent(Mouse(WindowEventKind::MouseDown, 1, 10, 20));
    GR_Window_HandleEvent(Mouse(WindowEventKind::MouseDown, 2, 11, 21));
    EXPECT_EQ(GR_Window.captureCount, 2);
    IO_Update();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    GR_Window_HandleEvent(Mouse(WindowEventKind::MouseUp, 1, 12, 22));
    EXPECT_EQ(GR_Window.captureCount, 1);
    GR_Window_HandleEvent(Mouse(WindowEventKind::MouseUp, 2, 12, 22));
    // Button 3 was never pressed here; its stray release must not take the count below zero.
    GR_Window_HandleEvent(Mouse(WindowEventKind::MouseUp, 3, 12, 22));
    EXPECT_EQ(GR_Window.captureCount, 0);
    IO_Update();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
}

// The sign of the wheel value gives the direction, and zero must report neither.
TEST_F(MainWindowTest, WheelStepsUpAndDownAndZeroDoesNothing) {
    WindowEvent e{};
    e.kind = WindowEventKind::Wheel;
    e.wheel = 0;
    GR_Window_HandleEvent(e);
    IO_Update();
    EXPECT_FALSE(IO_MouseWheelUp(0));
    EXPECT_FALSE(IO_MouseWheelDown(0));
    e.wheel = 2;
    GR_Window_HandleEvent(e);
    IO_Update();
    EXPECT_TRUE(IO_MouseWheelUp(0));
    e.wheel = -1;
    GR_Window_HandleEvent(e);
    IO_Update();
    EXPECT_TRUE(IO_MouseWheelDown(0));
    // The earlier upward step must be gone by now, since a wheel step is reported for one update.
    EXPECT_FALSE(IO_MouseWheelUp(0));
}

TEST_F(MainWindowTest, SizeChangeRequestsTheSizeAndStartsTheCountdown) {
    GR_Device.clientWidth = 640;
    GR_Device.clientHeight = 480;
    WindowEvent e{};
    e.kind = WindowEventKind::Resized;
    e.width = 640;
    e.height = 480;
    // An event that repeats the current client size is ignored: no countdown starts and
    // pendingWidth keeps its -1.
    GR_Window_HandleEvent(e);
    EXPECT_EQ(Run_Timing.resizeCountdown, 0);
    EXPECT_EQ(GR_Device.pendingWidth, -1);
    e.width = 800;
    e.height = 600;
    // A different size is recorded as pending while the countdown starts at 10.
    GR_Window_HandleEvent(e);
    EXPECT_EQ(Run_Timing.resizeCountdown, 10);
    EXPECT_EQ(GR_Device.pendingWidth, 800);
    EXPECT_EQ(GR_Device.pendingHeight, 600);
    EXPECT_TRUE(GR_Device.keepPosition);
}

// The close event itself does not stop the loop; the flag falls when Runner_PumpMessages next
// runs. Code between the two still sees a running game.
TEST_F(MainWindowTest, CloseEndsTheMainLoopAtTheNextPump) {
    // Set explicitly, so that the false at the end is a change made by the pump.
    Run_SetRunning(true);
    WindowEvent e{};
    e.kind = WindowEventKind::Close;
    GR_Window_HandleEvent(e);
    EXPECT_TRUE(Run_IsRunning());
    Runner_PumpMessages();
    EXPECT_FALSE(Run_IsRunning());
}

// Text arrives as Char events, apart from key presses. Two of them within one update must both be
// kept, in order, and SetUp has emptied the string beforehand.
TEST_F(MainWindowTest, TypedCharactersReachKeyboardString) {
    for (uint16_t c : {uint16_t{'h'}, uint16_t{'i'}}) {
        WindowEvent e{};
        e.kind = WindowEventKind::Char;
        e.character = c;
        GR_Window_HandleEvent(e);
    }
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
}

}  // namespace
