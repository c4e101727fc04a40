// Gamepads: the record's dead zone, threshold and edges, the gp_* mapping,
// and pads through SDL's game-controller API with virtual controllers
// (connect and disconnect events, sticks, triggers, buttons, the builtins).
#include "runner/gamepad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "platform/sdl/sdl_gamepad.h"
#include "runner/async_request.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

// SDL's own axis and button numbers (SDL_GameControllerAxis / Button).
constexpr int kSdlLeftY = 1;
constexpr int kSdlRightX = 2;
constexpr int kSdlTriggerRight = 5;
constexpr int kSdlButtonA = 0;
constexpr int kSdlDpadUp = 11;

// gp_* constants.
constexpr int32_t gp_face1 = 32769;
constexpr int32_t gp_shoulderrb = 32776;
constexpr int32_t gp_padu = 32781;
constexpr int32_t gp_axislv = 32786;
constexpr int32_t gp_axisrh = 32787;

// Filled by the hook that SetUp installs and emptied by Deliver, so each delivery is compared on
// its own.
std::vector<std::string> g_events;

// Renders an event map as text in a fixed key order, such as "event_type=gamepad
// lost;pad_index=0;", so tests can compare plain strings. A key the map lacks is left out, and
// numbers are cut to int.
std::string Describe(int32_t index) {
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return "<no map>";
    std::string text;
    for (const char* key : {"event_type", "pad_index"}) {
        RValue k;
        RValue_InitString(&k, key);
        CDS_MapEntry* entry = map->FindValue(&k);
        RValue_Release(&k);
        if (entry == nullptr) continue;
        if (entry->value.Kind() == VALUE_STRING) {
            text += std::string(key) + "=" + entry->value.pRefString->m_pString + ";";
        } else {
            text += std::string(key) + "=" + std::to_string(static_cast<int>(entry->value.val)) + ";";
        }
    }
    return text;
}

// Runs a builtin with real arguments and no self or other instance, and returns its result as a
// number. Two sentinels keep failures apart: -999 means the builtin left the result untouched,
// -998 that it set something other than a real.
double Call(TRoutine routine, std::vector<double> args) {
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        RValue_InitReal(&values[i], args[i]);
    RValue result;
    RValue_InitReal(&result, -999.0);
    routine(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    // The number is copied out before the release, because the result must not be read afterwards.
    const double value = result.Kind() == VALUE_REAL ? result.val : -998.0;
    RValue_Release(&result);
    return value;
}

TEST(Gamepad, DeadZoneScalesWhatIsLeftOfTheAxis) {
    CGamepad pad(16, 4);
    pad.SetConnected(true);
    pad.m_deadZone = 0.25f;
    struct Case {
        float raw;
        float value;
    };
    for (Case c : {Case{0.2f, 0.0f}, Case{-0.2f, 0.0f}, Case{0.625f, 0.5f}, Case{-1.0f, -1.0f}, Case{0.25f, 0.0f},
                   Case{1.0f, 1.0f}}) {
        const float buttons[16] = {};
        const float axes[4] = {0, c.raw, 0, 0};
        pad.UpdateValues(buttons, axes);
        EXPECT_FLOAT_EQ(pad.AxisValue(1), c.value) << c.raw;
        EXPECT_FLOAT_EQ(pad.AxisValue(1 | GAMEPAD_NEGATE), -c.value) << c.raw;
    }
    // A dead zone of 1 leaves only full deflection.
    pad.m_deadZone = 1.0f;
    // No new poll happened, so this is still the last case's raw 1.0: the zone is applied when the
    // axis is read. The plain formula would divide 0 by 0 here.
    EXPECT_FLOAT_EQ(pad.AxisValue(1), 1.0f);
    // With four axes, 4 is the first index past the end. Minus one has every flag bit set and must
    // still read 0.
    EXPECT_EQ(pad.AxisValue(4), 0.0f);
    EXPECT_EQ(pad.AxisValue(-1), 0.0f);
    // This test has no fixture, so it empties the global pad, request and map tables itself.
    Gamepad_ResizeTable(0);
    Async_FreeAll();
    DS_Maps.FreeAll();
}

// Down, pressed and released are worked out on reading, from the current and previous poll's
// values against the present threshold. Changing the threshold therefore also changes how the
// previous poll is judged.
TEST(Gamepad, ButtonsCompareWithTheThresholdAndThePreviousPoll) {
    CGamepad pad(16, 4);
    const float none[16] = {};
    const float axes[4] = {0.8f, -0.6f, 0, 0};
    float buttons[16] = {};
    buttons[11] = 128.0f / 256.0f;
    // The first poll with nothing held gives the next one a previous state of "up", which the
    // pressed edge needs.
    pad.UpdateValues(none, axes);
    pad.UpdateValues(buttons, axes);
    EXPECT_FLOAT_EQ(pad.ButtonValue(11), 0.5f);
    EXPECT_TRUE(pad.ButtonDown(11));
    EXPECT_TRUE(pad.ButtonPressed(11));
    EXPECT_FALSE(pad.ButtonReleased(11));
    pad.m_threshold = 0.9f;
    buttons[11] = 0.8f;
    pad.UpdateValues(buttons, axes);
    EXPECT_FALSE(pad.ButtonDown(11));
    EXPECT_FALSE(pad.ButtonReleased(11));  // 0.5 was below 0.9 too
    // With the threshold back at 0.5, the previous 0.8 counts as down, so falling to 0 is a
    // release.
    pad.m_threshold = 0.5f;
    pad.UpdateValues(none, axes);
    EXPECT_TRUE(pad.ButtonReleased(11));
    // Axes read as buttons: positive direction, and 0x2000 for the negative one.
    EXPECT_FLOAT_EQ(pad.ButtonValue(GAMEPAD_AXIS_AS_BUTTON | 0), 0.8f);
    // Axis 1 stands at -0.6, so its negative half reads 0.6 and its positive half, in the next
    // check, 0.
    EXPECT_FLOAT_EQ(pad.ButtonValue(GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_NEGATIVE_AXIS | 1), 0.6f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(GAMEPAD_AXIS_AS_BUTTON | 1), 0.0f);
    EXPECT_TRUE(pad.ButtonDown(GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_IGNORED_FLAG | 0));
    // Axis 0 was 0.8 in each poll, so it is down but has no edge.
    EXPECT_FALSE(pad.ButtonPressed(GAMEPAD_AXIS_AS_BUTTON | 0));
    EXPECT_FALSE(pad.ButtonDown(16));
    EXPECT_FALSE(pad.ButtonDown(-1));
    EXPECT_EQ(pad.ButtonValue(99), 0.0f);
    // A button read as an axis.
    EXPECT_FLOAT_EQ(pad.AxisValue(GAMEPAD_AXIS_AS_BUTTON | 11), 0.0f);
}

TEST(Gamepad, TheGpConstantsMapOntoTheXInputLayout) {
    struct Case {
        int32_t in;
        int32_t out;
    };
    // Values below 0x8000 (32768) pass through, as 5 does. From there up, a number that is no
    // button constant, such as the axis constant 32785, falls back to 0.
    const Case buttons[] = {{32769, 12}, {32770, 13}, {32771, 14}, {32772, 15}, {32773, 8}, {32774, 9}, {32775, 10},
                            {32776, 11}, {32777, 5},  {32778, 4},  {32779, 6},  {32780, 7}, {32781, 0}, {32782, 1},
                            {32783, 2},  {32784, 3},  {5, 5},      {32785, 0},  {40000, 0}};
    for (Case c : buttons)
        EXPECT_EQ(XInput_MapButton(c.in), c.out) << c.in;
    // The two vertical axes carry GAMEPAD_NEGATE, which turns a positive stored "up" into the
    // negative value scripts read.
    const Case axes[] = {{32785, 0}, {32786, 1 | GAMEPAD_NEGATE}, {32787, 2}, {32788, 3 | GAMEPAD_NEGATE}, {3, 3},
                         {32769, 0}};
    for (Case c : axes)
        EXPECT_EQ(XInput_MapAxis(c.in), c.out) << c.in;
}

class SdlGamepadTest : public ::testing::Test {
protected:
    // The old hooks are saved before the first possible skip, because TearDown also runs after a
    // skipped SetUp and puts them back.
    void SetUp() override {
        AsyncHooks hooks;
        // The map is read inside the hook, while AsyncLoadMap still names the one belonging to
        // this event.
        hooks.performOther = [](int32_t number) {
            g_events.push_back(std::to_string(number) + ":" + Describe(AsyncLoadMap));
        };
        savedHooks_ = Async_SetHooks(hooks);
        g_events.clear();
        XInput_Init();
        if (!XInput_IsLoaded()) GTEST_SKIP() << "SDL's controller subsystem does not start here";
        // Pads the machine itself may have are not part of the test.
        for (int i = 0; i < Gamepad_Count(); ++i) {
            if (Gamepad_Get(i)->IsConnected()) GTEST_SKIP() << "a real controller is attached";
        }
        // Drops whatever start-up queued, so that the tests see their own events only.
        Deliver();
    }
    void TearDown() override {
        Gamepad_FreeAll();
        Async_FreeAll();
        Async_SetHooks(savedHooks_);
        DS_Maps.FreeAll();
    }

    // Runs the queued requests through the hook and hands over the collected texts, leaving
    // g_events empty for the next call.
    std::vector<std::string> Deliver() {
        Event_HandleAsync();
        std::vector<std::string> events;
        events.swap(g_events);
        return events;
    }

    AsyncHooks savedHooks_;
};

TEST_F(SdlGamepadTest, AVirtualControllerConnectsReadsAndDisconnects) {
    EXPECT_EQ(Call(F_GamepadIsSupported, {}), 1.0);
    // The count is the number of pad slots, not of attached pads: it is 4 before anything is
    // connected.
    EXPECT_EQ(Call(F_GamepadGetDeviceCount, {}), 4.0);
    EXPECT_EQ(Call(F_GamepadIsConnected, {0}), 0.0);
    const int device = SdlPad_AttachVirtual();
    ASSERT_GE(device, 0);
    XInput_Poll();
    EXPECT_EQ(Deliver(), (std::vector<std::string>{"75:event_type=gamepad discovered;pad_index=0;"}));
    EXPECT_EQ(Call(F_GamepadIsConnected, {0}), 1.0);
    EXPECT_EQ(Call(F_GamepadButtonCount, {0}), 16.0);
    EXPECT_EQ(Call(F_GamepadAxisCount, {0}), 4.0);
    RValue args[1];
    RValue_InitReal(&args[0], 0);
    RValue text;
    // Call returns numbers only, so the text result is set up and released by hand.
    RValue_InitUndefined(&text);
    F_GamepadGetDescription(text, nullptr, nullptr, 1, args);
    ASSERT_EQ(text.Kind(), VALUE_STRING);
    EXPECT_STREQ(text.pRefString->m_pString, "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    RValue_Release(&text);

    // Stick pushed up (SDL's y is -32768 at the top): gp_axislv reads -1.
    ASSERT_TRUE(SdlPad_SetVirtualAxis(device, kSdlLeftY, -32768));
    ASSERT_TRUE(SdlPad_SetVirtualAxis(device, kSdlRightX, 16384));
    // Half the right trigger: the raw middle is SDL's 16384 of 32767, 128 of 255.
    ASSERT_TRUE(SdlPad_SetVirtualAxis(device, kSdlTriggerRight, 0));
    ASSERT_TRUE(SdlPad_SetVirtualButton(device, kSdlButtonA, true));
    XInput_Poll();
    // The stored value is +32767 / 32768, one step short of 1, and the mapping's negate flag makes
    // it negative.
    EXPECT_NEAR(Call(F_GamepadAxisValue, {0, gp_axislv}), -32767.0 / 32768.0, 1e-6);
    EXPECT_NEAR(Call(F_GamepadAxisValue, {0, gp_axisrh}), 0.5, 1e-6);
    EXPECT_EQ(Call(F_GamepadButtonValue, {0, gp_shoulderrb}), 0.5);
    // The value 0.5 equals the default threshold and counts as down, so the comparison includes
    // the threshold.
    EXPECT_EQ(Call(F_GamepadButtonCheck, {0, gp_shoulderrb}), 1.0);
    EXPECT_EQ(Call(F_GamepadButtonCheckPressed, {0, gp_face1}), 1.0);
    EXPECT_EQ(Call(F_GamepadButtonCheck, {0, gp_face1}), 1.0);
    EXPECT_EQ(Call(F_GamepadButtonCheck, {0, gp_padu}), 0.0);
    // Any other value from 0x8000 up reads the pad's up button.
    ASSERT_TRUE(SdlPad_SetVirtualButton(device, kSdlDpadUp, true));
    XInput_Poll();
    // A stayed held over a second poll, so it is no longer newly pressed.
    EXPECT_EQ(Call(F_GamepadButtonCheckPressed, {0, gp_face1}), 0.0);
    EXPECT_EQ(Call(F_GamepadButtonCheck, {0, 40000}), 1.0);
    ASSERT_TRUE(SdlPad_SetVirtualButton(device, kSdlButtonA, false));
    XInput_Poll();
    EXPECT_EQ(Call(F_GamepadButtonCheckReleased, {0, gp_face1}), 1.0);
    EXPECT_EQ(Call(F_GamepadButtonCheck, {0, gp_face1}), 0.0);

    // Fully pulled is 255 / 256, released 0.
    ASSERT_TRUE(SdlPad_SetVirtualAxis(device, kSdlTriggerRight, 32767));
    XInput_Poll();
    EXPECT_EQ(Call(F_GamepadButtonValue, {0, gp_shoulderrb}), 255.0 / 256.0);
    ASSERT_TRUE(SdlPad_SetVirtualAxis(device, kSdlTriggerRight, -32768));
    XInput_Poll();
    EXPECT_EQ(Call(F_GamepadButtonValue, {0, gp_shoulderrb}), 0.0);
    // The poll before held 255 / 256, above the threshold, hence the release.
    EXPECT_EQ(Call(F_GamepadButtonCheckReleased, {0, gp_shoulderrb}), 1.0);

    // Dead zone 0.25 on a stick at half: (0.5 - 0.25) / 0.75.
    Call(F_GamepadSetAxisDeadzone, {0, 0.25});
    // The new dead zone shows without another poll.
    EXPECT_NEAR(Call(F_GamepadAxisValue, {0, gp_axisrh}), 1.0 / 3.0, 1e-6);

    ASSERT_TRUE(SdlPad_DetachVirtual(device));
    XInput_Poll();
    EXPECT_EQ(Deliver(), (std::vector<std::string>{"75:event_type=gamepad lost;pad_index=0;"}));
    EXPECT_EQ(Call(F_GamepadIsConnected, {0}), 0.0);
    // The stick and the up button were still held when the pad went away. A lost pad reads 0
    // everywhere and reports no buttons.
    EXPECT_EQ(Call(F_GamepadButtonValue, {0, gp_shoulderrb}), 0.0);
    EXPECT_EQ(Call(F_GamepadAxisValue, {0, gp_axislv}), 0.0);
    EXPECT_EQ(Call(F_GamepadButtonCount, {0}), 0.0);

    // Plugged back, it is found again.
    const int again = SdlPad_AttachVirtual();
    ASSERT_GE(again, 0);
    XInput_Poll();
    EXPECT_EQ(Deliver(), (std::vector<std::string>{"75:event_type=gamepad discovered;pad_index=0;"}));
    // Repeats the discovery event for a pad that is already connected, without a poll.
    Gamepad_AnnounceAll();
    EXPECT_EQ(Deliver(), (std::vector<std::string>{"75:event_type=gamepad discovered;pad_index=0;"}));
    // A pad left attached could make the next test's SetUp skip.
    SdlPad_DetachVirtual(again);
}

// Settings belong to the slot: pad 1 is never connected here and still keeps them. A refused value
// leaves the last accepted one in place.
TEST_F(SdlGamepadTest, SettingsOutsideTheirRangeAreRefused) {
    EXPECT_EQ(Call(F_GamepadGetButtonThreshold, {1}), 0.5);
    Call(F_GamepadSetButtonThreshold, {1, 0.9});
    EXPECT_NEAR(Call(F_GamepadGetButtonThreshold, {1}), 0.9, 1e-6);
    Call(F_GamepadSetAxisDeadzone, {1, 0.2});
    Call(F_GamepadSetAxisDeadzone, {1, 1.5});
    Call(F_GamepadSetButtonThreshold, {1, -0.1});
    EXPECT_NEAR(Call(F_GamepadGetAxisDeadzone, {1}), 0.2, 1e-6);
    EXPECT_NEAR(Call(F_GamepadGetButtonThreshold, {1}), 0.9, 1e-6);
    // A pad outside the table keeps the default result.
    EXPECT_EQ(Call(F_GamepadGetButtonThreshold, {7}), -999.0);
    // -999 is Call's own preset, which shows that the builtin did not write a result.
    EXPECT_EQ(Call(F_GamepadIsConnected, {-1}), -999.0);
    RValue args[1];
    RValue_InitReal(&args[0], 7);
    RValue text;
    RValue_InitUndefined(&text);
    F_GamepadGetDescription(text, nullptr, nullptr, 1, args);
    ASSERT_EQ(text.Kind(), VALUE_STRING);
    EXPECT_STREQ(text.pRefString->m_pString, "");
    RValue_Release(&text);
    // Vibration is clamped to 0..1, unlike the settings above, which refuse: 2.0 becomes 1 and
    // -1.0 becomes 0.
    Call(F_GamepadSetVibration, {0, 2.0, -1.0});
    EXPECT_EQ(Gamepad_Get(0)->m_vibrationLeft, 1.0f);
    EXPECT_EQ(Gamepad_Get(0)->m_vibrationRight, 0.0f);
}

}  // namespace
