// The event phases of the step, run in small built games: which event ran on
// which instance in which order.
#include "runner/step_events.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/ds/ds_index.h"
#include "data/ds/ds_pool.h"
#include "runner/frame_harness.h"

namespace {

using namespace frametest;
using Lines = std::vector<std::string>;

// Adds a one-frame trace to the built-game fixture. The cases describe objects whose handlers
// write a label and the instance id, then compare the lines of single frames.
class StepEventsTest : public GameTest {
protected:
    // The trace of the next frame.
    Lines Frame() {
        // Throws away what was traced before this frame, such as create events run by Start, so
        // the result holds the lines of one frame only. The frame check is an EXPECT because an
        // ASSERT cannot be used in a function that returns a value.
        Take();
        EXPECT_TRUE(Frames(1));
        return Take();
    }
};

// A phase finishes for all objects before the next phase begins. Object b handles only the plain
// step, so 100003 shows up once, after both instances of object a, although it was placed first.
TEST_F(StepEventsTest, BeginStepStepAndEndStepVisitEachInstanceInObjectOrder) {
    ImageDescription d;
    // Object 1's instance comes first in the room; object lists go by index.
    d.objects = {Object("a", {On(EVENT_STEP, 1, Trace("begin")), On(EVENT_STEP, 0, Trace("step")),
                              On(EVENT_STEP, 2, Trace("end"))}),
                 Object("b", {On(EVENT_STEP, 0, Trace("step"))})};
    d.rooms = {Room("r", {Placed(100003, 1), Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Frame(), (Lines{"begin:100001", "begin:100002", "step:100001", "step:100002", "step:100003", "end:100001",
                              "end:100002"}));
}

// In frame 1 the step of 100001 creates 100002, whose create event runs at once. Its own step is
// skipped even though object 1 is visited after object 0, so the phase works on the instances that
// existed when it began. The end step then includes it. Frame 2 repeats this with 100003, while
// 100002 now steps normally.
TEST_F(StepEventsTest, InstanceCreatedInAPhaseMissesThatPhaseButNotTheNext) {
    ImageDescription d;
    d.objects = {Object("maker", {On(EVENT_STEP, 0, Call("create", {"1", "0", "0"}))}),
                 Object("made", {On(EVENT_CREATE, 0, Trace("create")), On(EVENT_STEP, 0, Trace("step")),
                                 On(EVENT_STEP, 2, Trace("end"))})};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Frame(), (Lines{"create:100002", "end:100002"}));
    EXPECT_EQ(Frame(), (Lines{"create:100003", "step:100002", "end:100002", "end:100003"}));
}

TEST_F(StepEventsTest, AlarmSetToOneFiresNextStepAndAlarmSetToZeroNever) {
    ImageDescription d;
    // Alarm 0 is set to 1 and fires in frame 1, alarm 1 is set to 0 and never fires, and alarm 2
    // is set to 3 and fires in frame 3. Alarm 3 is set to 2 to see what happens without an event
    // to run.
    const std::string create = Call("set_alarm", {"0", "1"}) + Call("set_alarm", {"1", "0"}) +
                               Call("set_alarm", {"2", "3"}) + Call("set_alarm", {"3", "2"});
    // Alarm 3 has no handler.
    d.objects = {Object("o", {On(EVENT_CREATE, 0, create), On(EVENT_ALARM, 0, Trace("alarm0")),
                              On(EVENT_ALARM, 1, Trace("alarm1")), On(EVENT_ALARM, 2, Trace("alarm2"))})};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Frame(), (Lines{"alarm0:100001"}));
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Frame(), (Lines{"alarm2:100001"}));
    EXPECT_EQ(Frame(), Lines{});
    CInstance* instance = Find(100001);
    ASSERT_NE(instance, nullptr);
    // An alarm that has fired rests at -1. Alarm 1 ends there too without firing, so -1 alone does
    // not tell that the event ran.
    EXPECT_EQ(instance->GetAlarm(0), -1);
    EXPECT_EQ(instance->GetAlarm(1), -1);
    EXPECT_EQ(instance->GetAlarm(2), -1);
    // Without a handler the alarm never counts down.
    EXPECT_EQ(instance->GetAlarm(3), 2);
}

TEST_F(StepEventsTest, KeyboardEventsWithAndWithoutKeys) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_KEYBOARD, 65, Trace("k65")), On(EVENT_KEYPRESS, 65, Trace("p65")),
                              On(EVENT_KEYRELEASE, 65, Trace("r65")), On(EVENT_KEYBOARD, 0, Trace("k0")),
                              On(EVENT_KEYBOARD, 1, Trace("k1")), On(EVENT_KEYPRESS, 0, Trace("p0")),
                              On(EVENT_KEYPRESS, 1, Trace("p1")), On(EVENT_KEYRELEASE, 0, Trace("r0")),
                              On(EVENT_KEYRELEASE, 1, Trace("r1")), On(EVENT_KEYBOARD, 5, Trace("k5"))})};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    // Cuts the ":id" part from each line. There is a single instance in the room, so the id would
    // say nothing here.
    auto strip = [](Lines lines) {
        for (std::string& line : lines)
            line = line.substr(0, line.find(':'));
        return lines;
    };
    // No key: the no-key events run every step.
    EXPECT_EQ(strip(Frame()), (Lines{"k0", "p0", "r0"}));
    // The key's own events come first, then the general ones. Release keeps its no-key event
    // because nothing was released in this frame, so any-key and no-key are chosen separately for
    // held, pressed and released.
    IO_PostKeyDown(65, false);
    EXPECT_EQ(strip(Frame()), (Lines{"k65", "p65", "k1", "p1", "r0"}));
    // Passing true marks a repeat of a key already down: it stays held, but the press event does
    // not run again and the no-key press event takes its place.
    IO_PostKeyDown(65, true);
    EXPECT_EQ(strip(Frame()), (Lines{"k65", "k1", "p0", "r0"}));
    // A released key no longer counts as held, so k0 runs next to r65 and r1 in the same frame.
    IO_PostKeyUp(65);
    EXPECT_EQ(strip(Frame()), (Lines{"r65", "k0", "p0", "r1"}));
    // Down and up between two steps: the key's own events and the any-key ones.
    IO_PostKeyDown(65, false);
    // The key is already up when the frame starts, yet it still gets held, pressed and released
    // once each, so a tap shorter than a step is not lost.
    IO_PostKeyUp(65);
    EXPECT_EQ(strip(Frame()), (Lines{"k65", "p65", "r65", "k1", "p1", "r1"}));
    // Codes 0 to 7 are never scanned; codes above 128 have no events of their
    // own but count as any key.
    IO_PostKeyDown(5, false);
    // Key 5 is down and the object has a handler for it, but neither k5 nor the any-key events
    // run; the frame looks as if no key were touched.
    EXPECT_EQ(strip(Frame()), (Lines{"k0", "p0", "r0"}));
    IO_PostKeyUp(5);
    IO_PostKeyDown(200, false);
    // Runs the frame that contains the press without judging it. In the following one key 200 is
    // merely held, which leaves k1 with the no-key press and release events.
    Frame();
    EXPECT_EQ(strip(Frame()), (Lines{"k1", "p0", "r0"}));
}

class MouseTest : public StepEventsTest {
protected:
    // Gives the instances a 16 by 16 sprite at x 0 and x 100, so a point such as 5,5 touches
    // 100001 alone, and a "g-" event can be told from a local one by whether 100002 gets it too.
    // The game is already started when a case begins.
    void SetUp() override {
        StepEventsTest::SetUp();
        sprites.Add(0, 16, 16, 0, 0);
        ImageDescription d;
        DescObject o = Object("o", {On(EVENT_MOUSE, 0, Trace("held")), On(EVENT_MOUSE, 3, Trace("none")),
                                    On(EVENT_MOUSE, 4, Trace("pressed")), On(EVENT_MOUSE, 7, Trace("released")),
                                    On(EVENT_MOUSE, 10, Trace("enter")), On(EVENT_MOUSE, 11, Trace("leave")),
                                    On(EVENT_MOUSE, 12, Trace("any+")), On(EVENT_MOUSE, 13, Trace("any-")),
                                    On(EVENT_MOUSE, 50, Trace("g-held")), On(EVENT_MOUSE, 53, Trace("g-pressed")),
                                    On(EVENT_MOUSE, 56, Trace("g-released")), On(EVENT_MOUSE, 60, Trace("wheel-up")),
                                    On(EVENT_MOUSE, 61, Trace("wheel-down"))});
        o.sprite = DescRef::Index(0);
        d.objects = {o};
        d.rooms = {Room("r", {Placed(100001, 0, 0, 0), Placed(100002, 0, 100, 0)})};
        ASSERT_TRUE(Load(d));
        Start();
    }
};

// Follows one click from arrival to departure. Local events go to the instance under the pointer;
// the any-button, "g-" and wheel events reach both instances wherever the pointer is.
TEST_F(MouseTest, EventsAtThePointAndEverywhere) {
    IO_PostMouseMove(5, 5);
    EXPECT_EQ(Frame(), (Lines{"none:100001", "enter:100001"}));
    EXPECT_EQ(Event_MouseX(), 5);
    EXPECT_EQ(Event_MouseY(), 5);

    IO_PostMouseDown(1, 5, 5);
    EXPECT_EQ(Frame(), (Lines{"held:100001", "g-held:100001", "g-held:100002", "pressed:100001", "any+:100001",
                              "any+:100002", "g-pressed:100001", "g-pressed:100002"}));
    // The button stays down with no new input, so the held events repeat and the pressed ones do
    // not.
    EXPECT_EQ(Frame(), (Lines{"held:100001", "g-held:100001", "g-held:100002"}));

    // In the frame of the release the button is no longer held, so "none" replaces "held". The
    // pointer has not moved, so there is neither an enter nor a leave.
    IO_PostMouseUp(1, 5, 5);
    EXPECT_EQ(Frame(), (Lines{"none:100001", "released:100001", "any-:100001", "any-:100002", "g-released:100001",
                              "g-released:100002"}));

    // At 200,200 the pointer is over no instance: "none" is not run for anyone, and 100001 gets
    // its leave event. Both wheel directions posted in one frame are delivered, up before down.
    IO_PostMouseMove(200, 200);
    IO_PostWheelUp(nullptr);
    IO_PostWheelDown(nullptr);
    EXPECT_EQ(Frame(),
              (Lines{"leave:100001", "wheel-up:100001", "wheel-up:100002", "wheel-down:100001", "wheel-down:100002"}));
    // The previous position is the one before this frame's move, so it still reads 5 while the
    // pointer is at 200.
    EXPECT_EQ(Event_PreviousMouseX(), 5);
    EXPECT_EQ(Frame(), Lines{});
}

// The any-button event runs once for each button that went down, not once per frame. The global
// press of button 1 falls between the two rounds; button 2 has no handlers of its own in this
// object, so only its any-button round shows.
TEST_F(MouseTest, TwoButtonsPressedTogetherGiveAnyPressedTwice) {
    IO_PostMouseMove(200, 200);
    // Lets the move take effect in a frame of its own, so the result below holds the button events
    // alone.
    Frame();
    IO_PostMouseDown(1, 200, 200);
    IO_PostMouseDown(2, 200, 200);
    EXPECT_EQ(Frame(), (Lines{"g-held:100001", "g-held:100002", "any+:100001", "any+:100002", "g-pressed:100001",
                              "g-pressed:100002", "any+:100001", "any+:100002"}));
}

TEST_F(MouseTest, NewInstanceEntersOnItsFirstStepUnderTheMouse) {
    IO_PostMouseMove(205, 205);
    Frame();
    CInstance* made = Run_CurrentRoom()->CreateInstance(200, 200, 0);
    // A new instance starts with 2, a value of its own, and its first frame under the pointer
    // still yields an enter event. After a leave the usual change from outside to inside gives the
    // same pair of lines.
    EXPECT_EQ(made->m_mouseOver, 2);
    const std::string id = std::to_string(made->m_id);
    EXPECT_EQ(Frame(), (Lines{"none:" + id, "enter:" + id}));
    // 100001 covers y from 0 to 16, so at 0,50 the pointer is over nothing and only the leave of
    // the new instance is traced.
    IO_PostMouseMove(0, 50);
    EXPECT_EQ(Frame(), (Lines{"leave:" + id}));
    IO_PostMouseMove(205, 205);
    EXPECT_EQ(Frame(), (Lines{"none:" + id, "enter:" + id}));
}

// The outside event runs on the change from inside to outside and is ready again only after a
// return; the boundary event repeats for as long as the instance touches or is past the edge.
TEST_F(StepEventsTest, OutsideRoomOncePerExcursionAndBoundaryEveryStep) {
    sprites.Add(0, 16, 16, 0, 0);
    ImageDescription d;
    DescObject shaped = Object("shaped", {On(EVENT_OTHER, 0, Trace("out")), On(EVENT_OTHER, 1, Trace("edge"))});
    shaped.sprite = DescRef::Index(0);
    // Without a shape the position alone counts.
    DescObject point = Object("point", {On(EVENT_OTHER, 0, Trace("out")), On(EVENT_OTHER, 1, Trace("edge"))});
    d.objects = {shaped, point};
    DescRoom room = Room("r", {Placed(100001, 0, 80, 40), Placed(100002, 1, 80, 40)});
    room.width = 100;
    room.height = 100;
    d.rooms = {room};
    ASSERT_TRUE(Load(d));
    Start();
    Find(100001)->SetHSpeed(10);
    Find(100002)->SetHSpeed(10);
    // x after each step's motion: 90, 100, 110, 120, then back 110, 100, 90, then out again 100, 110.
    std::vector<Lines> frames;
    for (int i = 0; i < 9; ++i) {
        // The speed is changed before the frame runs, so the turn shows in frame 5 (120 back to
        // 110) and the second one in frame 8 (90 on to 100).
        if (i == 4) {
            Find(100001)->SetHSpeed(-10);
            Find(100002)->SetHSpeed(-10);
        }
        if (i == 7) {
            Find(100001)->SetHSpeed(10);
            Find(100002)->SetHSpeed(10);
        }
        frames.push_back(Frame());
    }
    // The room is 100 wide. At x 90 the shaped box spans 90 to 106 and crosses the edge; at
    // exactly 100 it still counts as crossing, and the point as inside. At 110 both are out. Frame
    // 6 brings them back to 100, which ends the excursion, so frame 9 at 110 gives a second "out".
    const std::vector<Lines> expected = {
        {"edge:100001"},
        {"edge:100001"},
        {"out:100001", "out:100002", "edge:100001", "edge:100002"},
        {"edge:100001", "edge:100002"},
        {"edge:100001", "edge:100002"},
        {"edge:100001"},
        {"edge:100001"},
        {"edge:100001"},
        {"out:100001", "out:100002", "edge:100001", "edge:100002"},
    };
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], expected[i]) << "frame " << i + 1;
    }
}

TEST_F(StepEventsTest, ViewEventsOnlyForVisibleViewsOfARoomWithViews) {
    sprites.Add(0, 16, 16, 0, 0);
    ImageDescription d;
    DescObject o = Object("o", {On(EVENT_OTHER, 40, Trace("outview0")), On(EVENT_OTHER, 50, Trace("edgeview0")),
                                On(EVENT_OTHER, 41, Trace("outview1")), On(EVENT_OTHER, 51, Trace("edgeview1")),
                                On(EVENT_OTHER, 0, Trace("out"))});
    o.sprite = DescRef::Index(0);
    d.objects = {o};
    DescRoom room = Room("views", {Placed(100001, 0, 60, 0), Placed(100002, 0, 40, 0), Placed(100003, 0, 10, 0)});
    room.viewsEnabled = true;
    DescRoomView view;
    view.visible = true;
    // With 16-wide boxes and a view 50 wide, the instance at 60 is wholly outside and gets both
    // events, the one at 40 reaches to 56 and gets only the boundary event, and the one at 10 gets
    // neither.
    view.wview = 50;
    view.hview = 50;
    DescRoomView hidden;
    room.views = {view, hidden};
    // Same instances and views with views switched off for the room, so any event from this copy
    // would come from ignoring that switch.
    DescRoom disabled = room;
    disabled.name = "disabled";
    disabled.viewsEnabled = false;
    d.rooms = {room, disabled};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Frame(), (Lines{"outview0:100001", "edgeview0:100001", "edgeview0:100002"}));
    Run_SetRoomChangeRequest(1);
    // Runs the frame that deals with the room change without judging it; the next one belongs
    // wholly to the second room.
    Frame();
    EXPECT_EQ(Frame(), Lines{});
}

TEST_F(StepEventsTest, TimelineMomentsRunAndLoop) {
    ImageDescription d;
    d.code = ".script m0\n" + Trace("m0") + ".script m5\n" + Trace("m5") + ".script m10\n" + Trace("m10");
    d.objects = {Object("o")};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    const int timeline = TimeLine_Add();
    // Added out of order on purpose: moments have to run by position, not by the order they were
    // added. The second argument picks a script by its place in the code above, so 2 is m10.
    TimeLine_Data(timeline)->AddScriptMoment(10, 2);
    TimeLine_Data(timeline)->AddScriptMoment(0, 0);
    TimeLine_Data(timeline)->AddScriptMoment(5, 1);
    Start();
    CInstance* forward = Find(100001);
    CInstance* backward = Find(100002);
    for (CInstance* instance : {forward, backward}) {
        instance->m_timelineIndex = timeline;
        instance->m_timelineRunning = true;
        instance->m_timelineLoop = true;
    }
    // Runs the same timeline from its far end. At one position per frame it meets 10, 5 and 0 in
    // frames 1, 6 and 11, the same frames in which the forward instance meets 0, 5 and 10.
    backward->m_timelineSpeed = -1.0f;
    backward->m_timelinePosition = 10.0f;

    std::vector<std::string> seen;
    // Twelve frames cover one full pass and the first frame after the wrap. The frame number goes
    // in front of each line so that the timing is compared along with the order.
    for (int frame = 1; frame <= 12; ++frame) {
        for (const std::string& line : Frame())
            seen.push_back(std::to_string(frame) + " " + line);
    }
    EXPECT_EQ(seen, (Lines{"1 m0:100001", "1 m10:100002", "6 m5:100001", "6 m5:100002", "11 m10:100001", "11 m0:100002",
                           "12 m0:100001", "12 m10:100002"}));
    // Forward wrapped to 0 after passing 10 and went on; backward wrapped to the last moment.
    EXPECT_EQ(forward->m_timelinePosition, 1.0f);
    EXPECT_EQ(backward->m_timelinePosition, 9.0f);
}

TEST_F(StepEventsTest, TimelineAtSpeedZeroRunsTheMomentsCodeSkippedOver) {
    ImageDescription d;
    d.code = ".script m0\n" + Trace("m0") + ".script m5\n" + Trace("m5") + ".script m10\n" + Trace("m10");
    d.objects = {Object("o")};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    const int timeline = TimeLine_Add();
    TimeLine_Data(timeline)->AddScriptMoment(0, 0);
    TimeLine_Data(timeline)->AddScriptMoment(5, 1);
    TimeLine_Data(timeline)->AddScriptMoment(10, 2);
    Start();
    CInstance* instance = Find(100001);
    instance->m_timelineIndex = timeline;
    instance->m_timelineRunning = true;
    // With no speed of its own, the position changes only when code sets it. The jump from 0 to 7
    // passes the moments at 0 and 5, which run in the next frame, while the one at 10 lies ahead.
    // The frame after that has no jump to catch up with and stays silent.
    instance->m_timelineSpeed = 0.0f;
    instance->m_timelinePosition = 7.0f;
    EXPECT_EQ(Frame(), (Lines{"m0:100001", "m5:100001"}));
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(instance->m_timelinePosition, 7.0f);
}

// The parameter says whether both objects are solid; the same approach is run either way and only
// the positions differ.
class CollisionTest : public StepEventsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CollisionTest, SolidInstancesAreMovedBackBeforeTheirEvents) {
    const bool solid = GetParam();
    sprites.Add(0, 16, 16, 0, 0);
    ImageDescription d;
    // The inner quotes are part of the script text, since the argument must reach the script as a
    // string. trace_x adds the position at the time of the event, which shows whether the instance
    // had been moved back by then.
    DescObject a = Object("a", {On(EVENT_COLLISION, 1, Call("trace_x", {"\"hit b\""}))});
    DescObject b = Object("b", {On(EVENT_COLLISION, 0, Call("trace_x", {"\"hit a\""}))});
    a.sprite = b.sprite = DescRef::Index(0);
    a.solid = b.solid = solid;
    d.objects = {a, b};
    d.rooms = {Room("r", {Placed(100001, 0, 0, 0), Placed(100002, 1, 30, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    // The boxes are 16 wide. After frame 1 they span 4 to 20 and 26 to 42 and do not touch; after
    // frame 2 they would span 8 to 24 and 22 to 38 and overlap by 2, so the collision falls in the
    // second frame.
    Find(100001)->SetHSpeed(4);
    Find(100002)->SetHSpeed(-4);
    EXPECT_EQ(Frame(), Lines{});
    if (solid) {
        // Both go back to where the step found them, once for the events
        // and again after a trial move that still overlaps.
        EXPECT_EQ(Frame(), (Lines{"hit b:100001@4,0", "hit a:100002@26,0"}));
        EXPECT_EQ(Find(100001)->m_x, 4.0f);
        EXPECT_EQ(Find(100002)->m_x, 26.0f);
    } else {
        EXPECT_EQ(Frame(), (Lines{"hit b:100001@8,0", "hit a:100002@22,0"}));
        EXPECT_EQ(Find(100001)->m_x, 8.0f);
        EXPECT_EQ(Find(100002)->m_x, 22.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(SolidOrNot, CollisionTest, ::testing::Bool());

TEST_F(StepEventsTest, CollisionEventsNameTheOtherInstance) {
    sprites.Add(0, 16, 16, 0, 0);
    ImageDescription d;
    // trace_other writes the running instance and then the one it met. The boxes 0 to 16 and 8 to
    // 24 overlap, which makes 100001/100002 the pair.
    DescObject a = Object("a", {On(EVENT_COLLISION, 1, Call("trace_other", {"\"a meets\""}))});
    DescObject b = Object("b");
    a.sprite = b.sprite = DescRef::Index(0);
    d.objects = {a, b};
    // Only a has the event; b's side gets nothing. 100003 is out of reach.
    d.rooms = {Room("r", {Placed(100001, 0, 0, 0), Placed(100002, 1, 8, 8), Placed(100003, 1, 200, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Frame(), (Lines{"a meets:100001/100002"}));
}

TEST_F(StepEventsTest, JoystickEventsFollowAxesAndButtons) {
    // Static so that the hook below can read them without a capture, and so the test can change a
    // pad between frames. They keep their values for the whole process, which is why they are
    // assigned afresh here.
    static JoystickState pads[2];
    static bool present[2];
    pads[0] = {32768, 32768, 0b101};
    pads[1] = {32768, 60000, 0b1};
    present[0] = true;
    present[1] = false;
    // Starts from the hooks already installed and replaces just one, so the rest of the frame
    // harness keeps working.
    FrameHooks hooks = Run_Hooks();
    hooks.joystickState = [](int id, JoystickState* out) {
        if (id < 0 || id > 1 || !present[id]) return false;
        *out = pads[id];
        return true;
    };
    Run_SetHooks(hooks);
    // Which joysticks are present is looked up only on request, so without this the first frame
    // would not take notice of the new hook.
    Joystick_RequestProbe();

    ImageDescription d;
    std::vector<DescEvent> events;
    for (int n : {16, 17, 18, 19, 21, 22, 23, 28, 31, 34, 36})
        events.push_back(On(EVENT_MOUSE, n, Trace("j" + std::to_string(n))));
    d.objects = {Object("o", events)};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    // Buttons 1 and 3 of joystick 1, axes at rest.
    EXPECT_EQ(Frame(), (Lines{"j21:100001", "j23:100001"}));
    EXPECT_EQ(Joystick_Flags(), JOYSTICK_PRESENT_1);
    // The first axis near 0 gives event 16 and the second at 50000, above the rest value of 32768,
    // gives 19. Buttons of joystick 1 count from 21, so the eighth bit gives 28.
    pads[0] = {100, 50000, 0b10000000};
    EXPECT_EQ(Frame(), (Lines{"j16:100001", "j19:100001", "j28:100001"}));
    // Joystick 2 appears; it is seen only once a probe is asked for.
    present[1] = true;
    pads[0] = {32768, 32768, 0};
    EXPECT_EQ(Frame(), Lines{});
    Joystick_RequestProbe();
    // Joystick 2 uses its own range, 15 higher: the second axis at 60000 gives 34 and the first
    // button gives 36.
    EXPECT_EQ(Frame(), (Lines{"j34:100001", "j36:100001"}));
    EXPECT_EQ(Joystick_Flags(), JOYSTICK_PRESENT_1 | JOYSTICK_PRESENT_2);
    present[0] = present[1] = false;
    Joystick_RequestProbe();
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Joystick_Flags(), 0u);
}

// The dialog result, number 63, is posted first and arrives first, so the queue is not sorted by
// event number. The instance at x -5 is outside the room and traces the boundary event every
// frame, which together with the end step shows where in the frame results are delivered.
TEST_F(StepEventsTest, AsynchronousResultsInPostingOrderBetweenOutsideAndEndStep) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_OTHER, 62, Call("trace_async", {"\"http\""})),
                              On(EVENT_OTHER, 63, Call("trace_async", {"\"dialog\""})),
                              On(EVENT_OTHER, 1, Trace("edge")), On(EVENT_STEP, 2, Trace("end"))}),
                 Object("p", {On(EVENT_OTHER, 63, Call("trace_async", {"\"dialog\""}))})};
    d.rooms = {Room("r", {Placed(100001, 0, -5, 0), Placed(100002, 1)})};
    ASSERT_TRUE(Load(d));
    Start();
    // Each map is handed over with its post. The test does not destroy them; after delivery their
    // ids no longer find a map.
    const int32_t first = DS_MapCreate();
    const int32_t second = DS_MapCreate();
    Async_PostEvent(first, 63);
    Async_PostEvent(second, 62);
    const std::string a = std::to_string(first);
    const std::string b = std::to_string(second);
    // One result goes to every instance with a matching handler before the next result is taken:
    // dialog reaches 100001 and 100002, then http reaches 100001 alone, as object p does not
    // handle it.
    EXPECT_EQ(Frame(),
              (Lines{"edge:100001", "dialog:100001:" + a, "dialog:100002:" + a, "http:100001:" + b, "end:100001"}));
    // Each map lived only for its delivery.
    EXPECT_EQ(DS_GetMap(first), nullptr);
    EXPECT_EQ(DS_GetMap(second), nullptr);
    EXPECT_EQ(AsyncLoadMap, -1);
    // A second frame without new posts delivers nothing, so a result is taken off the queue once
    // it has been handled.
    EXPECT_EQ(Frame(), (Lines{"edge:100001", "end:100001"}));
}

}  // namespace
