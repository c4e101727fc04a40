// The keyboard, mouse and joystick builtins: mouse tests by constant,
// synthetic keys and the keyboard's own state, joysticks through virtual SDL
// joysticks, the waits, the input names of the interaction family and the
// file dialogs through the scripted dialog driver.
#include "runner/function_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dialog/dialog_backend.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_keyboard.h"
#include "runner/entry.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/gamepad.h"
#include "runner/input.h"
#include "runner/window_input.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

// Runs a builtin without self or other and returns its real result. The result starts at -999, so
// a routine that never writes it shows up as -999, and one that answers with another kind gives
// -998; neither can pass for a 0 or 1. The extra slot in values keeps data() pointing at real
// storage when there are no arguments.
double Call(TRoutine routine, std::vector<double> args = {}) {
    std::vector<RValue> values(args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i)
        RValue_InitReal(&values[i], args[i]);
    RValue result;
    RValue_InitReal(&result, -999.0);
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), values.data());
    const double value = result.Kind() == VALUE_REAL ? result.val : -998.0;
    RValue_Release(&result);
    return value;
}

// Copies the text out before result is released, since the release may free the string. The marker
// keeps an undefined or numeric result from comparing equal to an empty name.
std::string CallText(TRoutine routine, double arg) {
    RValue value;
    RValue_InitReal(&value, arg);
    RValue result;
    RValue_InitUndefined(&result);
    routine(result, nullptr, nullptr, 1, &value);
    std::string text = result.Kind() == VALUE_STRING ? result.pRefString->m_pString : "<not a string>";
    RValue_Release(&result);
    return text;
}

class InputBuiltinTest : public ::testing::Test {
protected:
    // The input state is global, so it is zeroed before IO_SeedWindowInput and IO_Init build on
    // it. The old hooks and running flag are kept here because TearDown has to put them back.
    void SetUp() override {
        IO_FrameState = {};
        IO_WindowState = {};
        IO_StringLength = 0;
        IO_SeedWindowInput();
        previous_ = IO_SetHooks(InputHooks());
        IO_Init();
        IO_Update();
        IO_ClearSyntheticKeys();
        wasRunning_ = Run_IsRunning();
        Run_SetRunning(true);
    }
    void TearDown() override {
        // Drops keys a test queued but never pumped, so they can't arrive in the next test's first
        // Step.
        IO_ClearSyntheticKeys();
        IO_SetHooks(previous_);
        Run_SetRunning(wasRunning_);
    }

    // The window messages of a pump, then the step's input phase.
    void Step() {
        // The order matters: IO_Update latches only what the pump has already delivered. Run the
        // other way round, a queued key would show up one step late.
        Runner_PumpMessages();
        IO_Update();
    }

    InputHooks previous_;
    bool wasRunning_ = false;
};

TEST_F(InputBuiltinTest, MouseTestsByButtonConstant) {
    EXPECT_EQ(Call(F_MouseCheckButton, {0}), 1.0);   // mb_none, nothing held
    EXPECT_EQ(Call(F_MouseCheckButton, {-1}), 0.0);  // mb_any
    IO_PostMouseDown(2, 0, 0);
    Step();
    struct Case {
        TRoutine routine;
        double button;
        double expected;
    };
    // Button 2 is down and was pressed in this step. So the held and pressed tests say 0 for
    // "none" and 1 for "any", while the released test says 1 for "none" because nothing was let
    // go. The held test cuts 1.6 down to 1, which is up.
    const Case cases[] = {
        {F_MouseCheckButton, 0, 0},           {F_MouseCheckButton, -1, 1},        {F_MouseCheckButton, 2, 1},
        {F_MouseCheckButton, 1, 0},           {F_MouseCheckButton, 4, 0},         {F_MouseCheckButton, 1.6, 0},
        {F_MouseCheckButtonPressed, 2, 1},    {F_MouseCheckButtonPressed, -1, 1}, {F_MouseCheckButtonPressed, 0, 0},
        {F_MouseCheckButtonReleased, 1.6, 0}, {F_MouseCheckButtonReleased, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.routine, {c.button}), c.expected) << c.button;
    IO_PostMouseUp(2, 0, 0);
    Step();
    // 1.6 is the right button to the released test, the left one to the held test.
    EXPECT_EQ(Call(F_MouseCheckButtonReleased, {1.6}), 1.0);
    // This 0 alone proves little, as no button is held now. The same 1.6 turning to 1 once button
    // 1 goes down shows that the held test truncates.
    EXPECT_EQ(Call(F_MouseCheckButton, {1.6}), 0.0);
    IO_PostMouseDown(1, 0, 0);
    Step();
    EXPECT_EQ(Call(F_MouseCheckButton, {1.6}), 1.0);
    // The press belongs to device 0. Device 3 has nothing held, so it answers true for MB_NONE and
    // false for button 1.
    EXPECT_TRUE(IO_DeviceMouseCheck(1, 0));
    EXPECT_FALSE(IO_DeviceMouseCheck(1, 3));
    EXPECT_TRUE(IO_DeviceMouseCheck(MB_NONE, 3));
}

TEST_F(InputBuiltinTest, SyntheticKeysArriveAsWindowMessages) {
    // 65.4 ends up as key 65. The call only queues a message, which is why one is pending and the
    // key is still up.
    Call(F_KeyboardKeyPress, {65.4});
    // Nothing until the messages are pumped and the step latches them.
    EXPECT_EQ(IO_SyntheticKeysPending(), 1);
    // An update without a pump must leave the message in the queue and the key up.
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(65));
    Step();
    EXPECT_TRUE(IO_KeyPressed(65));
    EXPECT_TRUE(IO_KeyDown(65));
    // 65.9 is cut to 65; rounding would ask for key 66, which was not pressed.
    EXPECT_EQ(Call(F_KeyboardCheckDirect, {65.9}), 1.0);
    Call(F_KeyboardKeyRelease, {65});
    Step();
    EXPECT_TRUE(IO_KeyReleased(65));
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_EQ(Call(F_KeyboardCheckDirect, {65}), 0.0);
}

TEST_F(InputBuiltinTest, NumLockIsSentOnlyWhenItChanges) {
    // Puts the lock in a known state, so that setting it to 1 is no change and queues nothing.
    SdlKeyboard_SetNumLock(true);
    EXPECT_EQ(Call(F_KeyboardGetNumlock), 1.0);
    Call(F_KeyboardSetNumlock, {1});
    EXPECT_EQ(IO_SyntheticKeysPending(), 0);
    // 0.4 counts as off. This is a change, so a press and a release of key 144 are queued, two
    // messages in all.
    Call(F_KeyboardSetNumlock, {0.4});
    EXPECT_EQ(IO_SyntheticKeysPending(), 2);
    // The getter already gives the new state although the two messages have not been pumped yet.
    EXPECT_EQ(Call(F_KeyboardGetNumlock), 0.0);
    Step();
    // Both messages arrive in one pump, so the same step sees the key as pressed and as released.
    EXPECT_TRUE(IO_KeyPressed(144));
    EXPECT_TRUE(IO_KeyReleased(144));
}

TEST_F(InputBuiltinTest, KeyboardWaitReturnsAfterTheNextKey) {
    // Leaves an older last key behind, so that the wait can't pass by taking 'Q' for the key it
    // waits for.
    IO_PostKeyDown('Q', false);
    Step();
    ASSERT_EQ(IO_WindowState.keyboardLastKey, 'Q');
    Call(F_KeyboardKeyPress, {'W'});
    // No Step comes between the press and the wait: the wait has to pump the queued 'W' itself.
    Call(F_KeyboardWait);
    EXPECT_EQ(IO_WindowState.keyboardLastKey, 'W');
    // Without a window and with nothing queued, nothing can come: no wait.
    Call(F_KeyboardWait);
    Call(F_MouseWait);
    EXPECT_EQ(IO_FrameState.keyboardLastKey, 0);
}

TEST_F(InputBuiltinTest, TheInteractionInputNamesRegisterInTheirOrder) {
    // Empties the table so that ids start at 0 and names[i] must sit at id i. Inserting or moving
    // a name in the registration shifts every id after it and fails here.
    Builtin_FreeAll();
    Input_RegisterFunctions();
    const std::vector<std::string> names = {"keyboard_get_numlock",
                                            "keyboard_set_numlock",
                                            "keyboard_key_press",
                                            "keyboard_key_release",
                                            "keyboard_set_map",
                                            "keyboard_get_map",
                                            "keyboard_unset_map",
                                            "keyboard_check",
                                            "keyboard_check_pressed",
                                            "keyboard_check_released",
                                            "keyboard_check_direct",
                                            "mouse_check_button",
                                            "mouse_check_button_pressed",
                                            "mouse_check_button_released",
                                            "mouse_wheel_up",
                                            "mouse_wheel_down",
                                            "joystick_exists",
                                            "joystick_direction",
                                            "joystick_name",
                                            "joystick_axes",
                                            "joystick_buttons",
                                            "joystick_has_pov",
                                            "joystick_check_button",
                                            "joystick_xpos",
                                            "joystick_ypos",
                                            "joystick_zpos",
                                            "joystick_rpos",
                                            "joystick_upos",
                                            "joystick_vpos",
                                            "joystick_pov",
                                            "keyboard_clear",
                                            "mouse_clear",
                                            "io_clear",
                                            "io_handle",
                                            "device_mouse_dbclick_enable",
                                            "keyboard_wait",
                                            "mouse_wait",
                                            "browser_input_capture"};
    for (size_t i = 0; i < names.size(); ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int count = -2;
        Builtin_GetEntry(static_cast<int>(i), &name, &routine, &count);
        // Must stop the test on null, because the next line compares the pointer with a
        // std::string and would read through it.
        ASSERT_NE(name, nullptr) << i;
        EXPECT_EQ(name, names[i]);
    }
    // Fetches the routine through the table, so the calls below test what each name was bound to
    // and not just the F_ symbols.
    auto routine = [](const char* name) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        const char* found = nullptr;
        TRoutine r = nullptr;
        int count = 0;
        Builtin_GetEntry(id, &found, &r, &count);
        return r;
    };
    // keyboard_check's any-key and no-key values, the key map and io_clear.
    EXPECT_EQ(Call(routine("keyboard_check"), {0}), 1.0);
    EXPECT_EQ(Call(routine("keyboard_check"), {1}), 0.0);
    // While the map is set, a press of 'A' is seen as 'B'. A code outside the map, such as 300,
    // comes back unchanged.
    Call(routine("keyboard_set_map"), {'A', 'B'});
    EXPECT_EQ(Call(routine("keyboard_get_map"), {'A'}), 'B');
    EXPECT_EQ(Call(routine("keyboard_get_map"), {300}), 300.0);
    IO_PostKeyDown('A', false);
    Step();
    EXPECT_EQ(Call(routine("keyboard_check"), {'B'}), 1.0);
    EXPECT_EQ(Call(routine("keyboard_check_pressed"), {1}), 1.0);
    EXPECT_EQ(Call(routine("keyboard_check"), {0}), 0.0);
    // 256 is one past the byte-sized key codes and answers 0 even while a key is held.
    EXPECT_EQ(Call(routine("keyboard_check"), {256}), 0.0);
    Call(routine("keyboard_unset_map"));
    EXPECT_EQ(Call(routine("keyboard_get_map"), {'A'}), 'A');
    Call(routine("io_clear"));
    EXPECT_EQ(Call(routine("keyboard_check"), {'B'}), 0.0);
    // One more step checks that the cleared key does not come back with the next update.
    Step();
    EXPECT_EQ(Call(routine("keyboard_check"), {1}), 0.0);
    Builtin_FreeAll();
}

TEST_F(InputBuiltinTest, FileDialogsGoThroughTheDialogDriver) {
    char extension[260];
    struct Case {
        const char* filter;
        const char* extension;
    };
    // A filter alternates descriptions and patterns with '|'. The extension comes from the first
    // pattern and, within it, from the first entry before ';', so "*.png;*.jpg" gives "png". A
    // pattern without a dot, such as "*", gives none.
    for (Case c : {Case{"Text files|*.txt|All|*.*", "txt"}, Case{"Pictures|*.png;*.jpg", "png"}, Case{"No pattern", ""},
                   Case{"All|*", ""}, Case{"", ""}}) {
        EXPECT_STREQ(Dialog_DefaultExtension(c.filter, extension, sizeof extension), c.extension) << c.filter;
    }
    // The driver hands out its replies in order: the save dialog gets the path, and the open
    // dialog gets "Cancel", which comes back as nullptr.
    ScriptedDialogBackend scripted({"/tmp/chosen.txt", "Cancel"});
    Dialog_SetBackend(&scripted);
    char before[4096];
    // The working directory is compared before and after, since asking for "/tmp" as the initial
    // folder must not move the process there.
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    const char* path = Dialog_GetSaveFilename("Text files|*.txt|All|*.*", "notes", nullptr, "Save as");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/tmp/chosen.txt");
    EXPECT_EQ(Dialog_GetOpenFilename("All|*.*", "x", "/tmp", nullptr), nullptr);
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
    ASSERT_EQ(scripted.FileDialogs().size(), 2u);
    const auto& save = scripted.FileDialogs()[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.defaultExtension, "txt");
    EXPECT_EQ(save.defaultName, "notes");
    EXPECT_EQ(save.title, "Save as");
    EXPECT_FALSE(scripted.FileDialogs()[1].save);
    EXPECT_EQ(scripted.FileDialogs()[1].initialFolder, "/tmp");
    // The driver was installed by address, so it is taken out before scripted goes out of scope.
    Dialog_SetBackend(nullptr);
}

class JoystickTest : public InputBuiltinTest {
protected:
    // A skip here still leads to TearDown, which is why device_ starts at -1 and is tested before
    // the detach.
    void SetUp() override {
        InputBuiltinTest::SetUp();
        if (!SdlPad_Init()) GTEST_SKIP() << "SDL's joystick subsystem does not start here";
        SdlJoystickCaps caps{};
        // A real joystick would hold index 0, and the builtins would then answer for it instead of
        // the virtual one.
        if (SdlJoystick_Caps(0, &caps)) GTEST_SKIP() << "a real joystick is attached";
        // Six axes, four buttons and one hat, the counts the tests below expect back.
        device_ = SdlJoystick_AttachVirtual(6, 4, 1);
        ASSERT_GE(device_, 0);
    }
    void TearDown() override {
        // The device goes before the subsystem that owns it is shut down.
        if (device_ >= 0) SdlPad_DetachVirtual(device_);
        SdlPad_Quit();
        InputBuiltinTest::TearDown();
    }
    int device_ = -1;
};

TEST_F(JoystickTest, TheFirstJoystickAnswersEveryIdButTwo) {
    EXPECT_EQ(Call(F_JoystickExists, {1}), 1.0);
    EXPECT_EQ(Call(F_JoystickExists, {3}), 1.0);
    // Id 2 asks for the second joystick, which is not there. The queries then give their resting
    // answers: no axes, -1 for the hat and 101, keypad 5, for the centre.
    EXPECT_EQ(Call(F_JoystickExists, {2}), 0.0);
    EXPECT_EQ(CallText(F_JoystickName, 2), "");
    EXPECT_EQ(Call(F_JoystickAxes, {1}), 6.0);
    EXPECT_EQ(Call(F_JoystickButtons, {1}), 4.0);
    EXPECT_EQ(Call(F_JoystickHasPov, {1}), 1.0);
    EXPECT_EQ(Call(F_JoystickAxes, {2}), 0.0);
    EXPECT_EQ(Call(F_JoystickPov, {2}), -1.0);
    EXPECT_EQ(Call(F_JoystickDirection, {2}), 101.0);
}

TEST_F(JoystickTest, PositionsButtonsHatAndDirection) {
    // At rest every axis is SDL's 0, WinMM's 32768.
    EXPECT_EQ(Call(F_JoystickDirection, {1}), 101.0);
    // SDL's 0 is shifted by 32768, then divided by 32767 and lowered by 1. That gives about
    // 0.00003 and not exactly 0, hence the tolerance.
    EXPECT_NEAR(Call(F_JoystickXpos, {1}), 32768.0f / 32767.0f - 1.0f, 1e-6);
    EXPECT_EQ(Call(F_JoystickPov, {1}), -1.0);
    // Both axes at their minimum become 0, so x is 0 / 32767 - 1 = -1 exactly. Up and left is
    // keypad 7, code 96 + 7 = 103.
    ASSERT_TRUE(SdlJoystick_SetVirtualAxis(device_, 0, -32768));
    ASSERT_TRUE(SdlJoystick_SetVirtualAxis(device_, 1, -32768));
    // The sixth axis is the one joystick_vpos reads. Its maximum becomes 65535, which scales to
    // slightly more than 1.
    ASSERT_TRUE(SdlJoystick_SetVirtualAxis(device_, 5, 32767));
    ASSERT_TRUE(SdlJoystick_SetVirtualButton(device_, 2, true));
    ASSERT_TRUE(SdlJoystick_SetVirtualHat(device_, 0, 2));  // right
    EXPECT_EQ(Call(F_JoystickDirection, {1}), 103.0);
    EXPECT_EQ(Call(F_JoystickXpos, {1}), -1.0);
    EXPECT_NEAR(Call(F_JoystickVpos, {1}), 65535.0f / 32767.0f - 1.0f, 1e-6);
    EXPECT_EQ(Call(F_JoystickPov, {1}), 90.0);
    // Buttons count from 1 for the builtin and from 0 for SDL, so SDL's button 2 is button 3 here.
    // That also makes 0 no button at all.
    EXPECT_EQ(Call(F_JoystickCheckButton, {3, 3}), 1.0);
    EXPECT_EQ(Call(F_JoystickCheckButton, {1, 1}), 0.0);
    EXPECT_EQ(Call(F_JoystickCheckButton, {1, 33}), 0.0);
    EXPECT_EQ(Call(F_JoystickCheckButton, {1, 0}), 0.0);
    // Down and right: the bottom row of the keypad, its right column.
    ASSERT_TRUE(SdlJoystick_SetVirtualAxis(device_, 0, 32767));
    // Y grows downwards, so both maxima point to keypad 3, code 96 + 3 = 99.
    ASSERT_TRUE(SdlJoystick_SetVirtualAxis(device_, 1, 32767));
    EXPECT_EQ(Call(F_JoystickDirection, {1}), 99.0);
    JoystickState state{};
    ASSERT_TRUE(Joystick_State(0, &state));
    EXPECT_EQ(state.x, 65535u);
    // SDL's button 2 is still held, which sets bit 2 of the mask: 1 << 2 = 4.
    EXPECT_EQ(state.buttons, 4u);
    EXPECT_FALSE(Joystick_State(1, &state));
}

}  // namespace
