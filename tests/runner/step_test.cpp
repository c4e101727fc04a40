// The step: animation in the "Update" phase, the pending lists between
// phases, a room change ending the step, motion, the physics-world case and
// the pause while inactive.
#include "runner/step.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/timing.h"
#include "runner/frame_harness.h"
#include "runner/game_options.h"

namespace {

using namespace frametest;
using Lines = std::vector<std::string>;

// Hook calls of the frame in the order they happen: "draw", "views", then "present" or "no
// present". It stands at namespace scope because the hooks are lambdas without captures. A test
// describes objects and rooms, loads and starts them, then runs one step at a time through Frame.
// It checks the event trace Frame returns, and this list where drawing or presenting matters.
std::vector<std::string> g_calls;

class StepTest : public GameTest {
protected:
    // The hooks are read back after GameTest::SetUp and only three are replaced, so whatever else
    // the base fixture installed stays in force. Tests that need another hook repeat the same
    // read, change and set sequence.
    void SetUp() override {
        GameTest::SetUp();
        g_calls.clear();
        FrameHooks hooks = Run_Hooks();
        hooks.drawRoom = [] { g_calls.push_back("draw"); };
        hooks.viewsFollow = [](CRoom*) { g_calls.push_back("views"); };
        hooks.endFrame = [](bool present) { g_calls.push_back(present ? "present" : "no present"); };
        Run_SetHooks(hooks);
    }

    // Runs exactly one frame and returns only the trace lines of that frame. Lines left by Start
    // or by an earlier step are dropped first, and g_calls is emptied too, so both records
    // describe the same step. The check is EXPECT_TRUE because the fatal ASSERT macros can't be
    // used in a function that returns a value.
    Lines Frame() {
        Take();
        g_calls.clear();
        EXPECT_TRUE(Frames(1));
        return Take();
    }

    // Follows the links of the room's active list, so the result shows the order of the list as
    // well as its members.
    std::vector<int32_t> ActiveIds() {
        std::vector<int32_t> ids;
        for (CInstance* i = Run_CurrentRoom()->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
            ids.push_back(i->m_id);
        return ids;
    }
};

TEST_F(StepTest, AnimationWrapsAndRaisesAnimationEnd) {
    // The last argument is the frame count: indices run from 0 to 3 and wrap at 4.
    sprites.Add(0, 16, 16, 0, 0, 4);
    ImageDescription d;
    DescObject animated = Object("animated", {On(EVENT_OTHER, 7, Trace("animation end"))});
    animated.sprite = DescRef::Index(0);
    d.objects = {animated, Object("bare", {On(EVENT_OTHER, 7, Trace("animation end"))})};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0), Placed(100003, 1)})};
    ASSERT_TRUE(Load(d));
    Start();
    // Played backwards, the index goes from 0 to -1 in the first step, and adding the 4 frames
    // makes it 3. The wrap at the low end raises the event just as the one at the high end does,
    // so this instance reports in step 1 and the forward one in step 4, when 3 + 1 reaches 4.
    Find(100002)->m_imageSpeed = -1.0f;

    struct Expect {
        float forward;
        float backward;
        Lines trace;
    };
    // Without a sprite the frame count is 0, so every step ends an animation.
    const std::vector<Expect> steps = {
        {1, 3, {"animation end:100002", "animation end:100003"}},
        {2, 2, {"animation end:100003"}},
        {3, 1, {"animation end:100003"}},
        {0, 0, {"animation end:100001", "animation end:100003"}},
        {1, 3, {"animation end:100002", "animation end:100003"}},
    };
    // The steps build on each other: the index left by one row is the starting point of the next,
    // so the rows can't be reordered.
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(Frame(), steps[i].trace) << "step " << i + 1;
        EXPECT_EQ(Find(100001)->m_imageIndex, steps[i].forward) << "step " << i + 1;
        EXPECT_EQ(Find(100002)->m_imageIndex, steps[i].backward) << "step " << i + 1;
    }
}

TEST_F(StepTest, ImageIndexOutsideAnyFrameCountIsHandledWithoutOverflow) {
    sprites.Add(0, 16, 16, 0, 0, 4);
    ImageDescription d;
    DescObject animated = Object("animated", {On(EVENT_OTHER, 7, Trace("animation end"))});
    animated.sprite = DescRef::Index(0);
    d.objects = {animated};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    // NaN compares false with everything, so it is neither above the last frame nor below 0: no
    // wrap and no event is expected for 100001.
    Find(100001)->m_imageIndex = std::nanf("");
    Find(100002)->m_imageIndex = 3.0e30f;
    // A huge index has an integer part far above the frame count.
    EXPECT_EQ(Frame(), (Lines{"animation end:100002"}));
    // NaN is not equal to itself, so EXPECT_EQ could not show that the value survived.
    EXPECT_TRUE(std::isnan(Find(100001)->m_imageIndex));
}

// Without a sprite the frame count is 0: any index whose integer part is 0
// or more wraps by taking 0 away, any below 0 by adding 0, so every index
// but NaN ends an animation and none changes.
TEST_F(StepTest, WithoutASpriteEveryIndexButNaNEndsAnAnimationUnchanged) {
    // The position in this array gives the id: entry 0 belongs to 100001, and the NaN at entry 4
    // to 100005. Both -0.5 and -0.0 have the integer part 0, while -3.0 and -3.0e30 take the
    // branch below 0.
    const float indices[] = {0.5f, -0.5f, -3.0f, -0.0f, std::nanf(""), 3.0e30f, -3.0e30f};
    ImageDescription d;
    d.objects = {Object("bare", {On(EVENT_OTHER, 7, Trace("end"))})};
    std::vector<DescRoomInstance> placed;
    for (size_t i = 0; i < std::size(indices); ++i)
        placed.push_back(Placed(100001 + static_cast<int32_t>(i), 0));
    d.rooms = {Room("r", placed)};
    ASSERT_TRUE(Load(d));
    Start();
    for (size_t i = 0; i < std::size(indices); ++i) {
        Find(100001 + static_cast<int32_t>(i))->m_imageIndex = indices[i];
        // With a speed of 0 the step adds nothing to the index, so a change seen afterwards could
        // only come from the wrap.
        Find(100001 + static_cast<int32_t>(i))->m_imageSpeed = 0.0f;
    }
    // The one gap is 100005, the instance whose index is NaN.
    EXPECT_EQ(Frame(), (Lines{"end:100001", "end:100002", "end:100003", "end:100004", "end:100006", "end:100007"}));
    for (size_t i = 0; i < std::size(indices); ++i) {
        const float index = Find(100001 + static_cast<int32_t>(i))->m_imageIndex;
        if (std::isnan(indices[i])) {
            EXPECT_TRUE(std::isnan(index));
        } else {
            // The index plus the speed of 0 (which makes a negative zero
            // positive), bit for bit: the wrap took nothing away.
            EXPECT_EQ(std::bit_cast<uint32_t>(index), std::bit_cast<uint32_t>(indices[i] + 0.0f)) << i;
        }
    }
}

TEST_F(StepTest, RoomChangeInAStepEventEndsTheStep) {
    ImageDescription d;
    // The step event asks for room 1 while the step is still running. The end step handler is
    // there to show that the later phase is skipped: its "end" must not appear in the trace.
    d.objects = {Object("o", {On(EVENT_STEP, 0, Trace("step") + Call("request", {"1"})),
                              On(EVENT_STEP, 2, Trace("end")), On(EVENT_OTHER, 4, Trace("room start"))})};
    d.rooms = {Room("first", {Placed(100001, 0)}), Room("second")};
    ASSERT_TRUE(Load(d));
    Start();
    Take();
    EXPECT_EQ(Frame(), (Lines{"step:100001"}));
    // No end step, no drawing, no views, no count; the frame is not presented.
    EXPECT_EQ(g_calls, (Lines{"no present"}));
    // The counter goes up only in a step that gets past its phases, so the one cut short by the
    // room change leaves it at 0.
    EXPECT_EQ(Run_Game.stepCounter, 0);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
}

TEST_F(StepTest, RoomChangeDuringUpdateTakesEffectAfterBeginStep) {
    ImageDescription d;
    // The object has no sprite, so its animation ends in every step. That puts the request in the
    // update phase, ahead of the begin step and step events, and both handlers trace so that
    // either one running would show.
    d.objects = {Object("o", {On(EVENT_OTHER, 7, Call("request", {"1"})), On(EVENT_STEP, 1, Trace("begin")),
                              On(EVENT_STEP, 0, Trace("step"))})};
    d.rooms = {Room("first", {Placed(100001, 0)}), Room("second")};
    ASSERT_TRUE(Load(d));
    Start();
    // Begin step still runs as a phase, but with the change pending its
    // event is held back; the step ends behind it.
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
}

TEST_F(StepTest, RoomChangeDuringDrawLetsTheStepFinish) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_STEP, 2, Trace("end"))})};
    d.rooms = {Room("first", {Placed(100001, 0)}), Room("second")};
    ASSERT_TRUE(Load(d));
    Start();
    FrameHooks hooks = Run_Hooks();
    // This replaces the fixture's draw hook, so it has to record "draw" itself. The request is
    // made from inside the drawing, after the step and end step events are done.
    hooks.drawRoom = [] {
        g_calls.push_back("draw");
        Run_SetRoomChangeRequest(1);
    };
    Run_SetHooks(hooks);
    EXPECT_EQ(Frame(), (Lines{"end:100001"}));
    // Unlike a change asked for in the step event, this one still lets the views follow and the
    // step be counted. Only the presenting is dropped, and the new room is current by the time
    // Frame returns.
    EXPECT_EQ(g_calls, (Lines{"draw", "views", "no present"}));
    EXPECT_EQ(Run_Game.stepCounter, 1);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
}

TEST_F(StepTest, NoDrawingWhileAutomaticDrawingIsOff) {
    ImageDescription d;
    d.objects = {Object("o")};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    Frame();
    EXPECT_EQ(g_calls, (Lines{"draw", "views", "present"}));
    // Turning this off removes the draw call and the presenting, but the views still follow and
    // the step still counts, so the counter reaches 2.
    Run_Game.automaticDrawing = false;
    Frame();
    EXPECT_EQ(g_calls, (Lines{"views", "no present"}));
    EXPECT_EQ(Run_Game.stepCounter, 2);
}

TEST_F(StepTest, DepthChangedTwiceIsSortedOnceAfterThePhase) {
    ImageDescription d;
    // The mover runs first in the phase and asks for depth 10 twice. The watcher then prints the
    // list in its own step event, where the old order must still stand, and again in the end step,
    // where the new order must show.
    d.objects = {Object("mover", {On(EVENT_STEP, 0, Call("set_depth", {"10"}) + Call("set_depth", {"10"}))}),
                 Object("watch", {On(EVENT_STEP, 0, Call("trace_list")), On(EVENT_STEP, 2, Call("trace_list"))})};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 1)})};
    ASSERT_TRUE(Load(d));
    Start();
    // Lower depths come first in the active list: the watcher at depth 0 moves ahead of the mover
    // at depth 10.
    EXPECT_EQ(Frame(), (Lines{"list:100001 100002", "list:100002 100001"}));
    // A count of 2 shows that the repeated request didn't link the mover into the list a second
    // time.
    EXPECT_EQ(Run_CurrentRoom()->m_active.m_count, 2);
    EXPECT_EQ(Run_DepthChangeCount(), 0);
}

TEST_F(StepTest, ObjectChangeMovesTheInstanceBetweenListsAfterThePhase) {
    ImageDescription d;
    d.objects = {Object("a", {On(EVENT_STEP, 0, Trace("step a") + Call("change_object", {"1"})),
                              On(EVENT_STEP, 2, Trace("end a"))}),
                 Object("b", {On(EVENT_STEP, 0, Trace("step b")), On(EVENT_STEP, 2, Trace("end b"))})};
    // The new object has another depth than the old one, so the test can also see that the
    // instance takes over the depth of the object it becomes.
    d.objects[1].depth = -3;
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    // Both instances run "step a" and neither runs "step b" in this frame: the change made in an
    // event waits until the phase is over. The end step already belongs to the new object.
    EXPECT_EQ(Frame(), (Lines{"step a:100001", "step a:100002", "end b:100001", "end b:100002"}));
    EXPECT_EQ(Frame(), (Lines{"step b:100001", "step b:100002", "end b:100001", "end b:100002"}));
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 2);
    EXPECT_EQ(Find(100001)->m_depth, -3.0f);
}

TEST_F(StepTest, ActivationChangesMoveInstancesBetweenTheRoomsLists) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_STEP, 0, Trace("step"))})};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0), Placed(100003, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    CRoom* room = Run_CurrentRoom();
    CInstance* middle = Find(100002);
    middle->m_deactivated = true;
    // Setting the flag moves nothing by itself. The instance has to be queued as well, and the
    // active list keeps all three until Run_ApplyPending runs between phases.
    Run_AddActivationChange(middle);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002, 100003}));
    Run_ApplyPending();
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100003}));
    EXPECT_EQ(room->m_deactivated.m_pFirst, middle);
    // Deactivating also takes the instance out of its object's list, so the count falls from 3 to
    // 2, and it rises again when the instance comes back.
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 2);
    EXPECT_EQ(Frame(), (Lines{"step:100001", "step:100003"}));

    middle->m_deactivated = false;
    Run_AddActivationChange(middle);
    Run_ApplyPending();
    EXPECT_EQ(room->m_deactivated.m_count, 0);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 3);
    // Only the number of events is checked, so the test doesn't fix where in the list a
    // reactivated instance is put.
    EXPECT_EQ(Frame().size(), 3u);
}

TEST_F(StepTest, DeletedInstancesLeaveThePendingLists) {
    ImageDescription d;
    d.objects = {Object("o")};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    CInstance* first = Find(100001);
    CInstance* second = Find(100002);
    Run_AddDepthChange(first);
    Run_AddDepthChange(second);
    // A second request for the same instance adds no entry: three calls leave a count of 2.
    Run_AddDepthChange(first);
    Run_AddObjectChange(first);
    EXPECT_EQ(Run_DepthChangeCount(), 2);
    EXPECT_EQ(Run_ObjectChangeCount(), 1);
    // Deleting has to clear the instance from both pending lists, or Run_ApplyPending would later
    // work on a pointer to a deleted instance. The depth list drops from 2 to 1 and the object
    // list from 1 to 0.
    Run_CurrentRoom()->DeleteInstance(first);
    EXPECT_EQ(Run_DepthChangeCount(), 1);
    EXPECT_EQ(Run_ObjectChangeCount(), 0);
    second->m_depth = 4;
    Run_ApplyPending();
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100002}));
}

TEST_F(StepTest, MotionMovesBySpeedAfterTheStepEvent) {
    ImageDescription d;
    d.objects = {Object(
        "o", {On(EVENT_STEP, 0, Call("trace_x", {"\"step\""})), On(EVENT_STEP, 2, Call("trace_x", {"\"end\""}))})};
    d.rooms = {Room("r", {Placed(100001, 0, 10, 20)})};
    ASSERT_TRUE(Load(d));
    Start();
    Find(100001)->SetHSpeed(2.5f);
    Find(100001)->SetVSpeed(-1.0f);
    // Motion comes between the step and end step events: the first still sees 10,20 and the second
    // sees the moved position. The trace shows 12.5 as 12, so the exact value is read from m_x on
    // the next line.
    EXPECT_EQ(Frame(), (Lines{"step:100001@10,20", "end:100001@12,19"}));
    EXPECT_EQ(Find(100001)->m_x, 12.5f);
    EXPECT_EQ(Frame(), (Lines{"step:100001@12,19", "end:100001@15,18"}));
    // The previous position is the one held before this step's motion: 12.5, while m_x has gone on
    // to 15.
    EXPECT_EQ(Find(100001)->m_xPrevious, 12.5f);
}

TEST_F(StepTest, PathEndEventSkipsInstancesMadeDuringTheMotionPhase) {
    ImageDescription d;
    d.objects = {
        Object("walker", {On(EVENT_CREATE, 0, Call("start_path", {"0", "10"})),
                          On(EVENT_OTHER, 8, Call("trace_x", {"\"path end\""}) + Call("create", {"1", "0", "0"}))}),
        Object("runner", {On(EVENT_CREATE, 0, Trace("create") + Call("start_path", {"0", "100"})),
                          On(EVENT_OTHER, 8, Trace("path end"))})};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    // The create events name path 0, so the path has to exist before Start brings the room to
    // life. It is open and 20 long: the walker at speed 10 needs two steps, the runner at speed
    // 100 reaches the end in one.
    const int path = Path_Add();
    Path_Data(path)->SetClosed(false);
    Path_Data(path)->AddPoint(0, 0, 100);
    Path_Data(path)->AddPoint(20, 0, 100);
    Start();
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Find(100001)->m_x, 10.0f);
    // The runner made by the walker's event reaches its path's end in the
    // same motion phase, without the event.
    EXPECT_EQ(Frame(), (Lines{"path end:100001@20,0", "create:100002"}));
    EXPECT_EQ(Find(100002)->m_x, 20.0f);
    // The runner's path end event isn't made up for in the next step, and the walker's doesn't
    // repeat.
    EXPECT_EQ(Frame(), Lines{});
}

TEST_F(StepTest, PhysicsWorldReplacesMotionAndCollisions) {
    // Both are static so that the hook, a lambda without captures, can write to them. The counter
    // is set to 0 below because a static keeps its value if the test runs again in the same
    // process.
    static int physicsSteps = 0;
    static int32_t physicsSpeed = 0;
    physicsSteps = 0;
    sprites.Add(0, 16, 16, 0, 0);
    ImageDescription d;
    DescObject o = Object("o", {On(EVENT_COLLISION, 0, Trace("collision"))});
    o.sprite = DescRef::Index(0);
    d.objects = {o};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0, 4, 4)})};
    ASSERT_TRUE(Load(d));
    Start();
    // The 16 by 16 sprites at 0,0 and 4,4 overlap. The pair is handled once from each side, and
    // each time the event runs for both instances, which makes four lines.
    EXPECT_EQ(Frame(), (Lines{"collision:100001", "collision:100002", "collision:100002", "collision:100001"}));

    FrameHooks hooks = Run_Hooks();
    hooks.physicsStep = [](CRoom*, int32_t speed, bool) {
        ++physicsSteps;
        physicsSpeed = speed;
    };
    Run_SetHooks(hooks);
    static int worldToken = 0;
    CRoom* room = Run_CurrentRoom();
    // Only the fact that the pointer is not null matters here: the hook ignores the room it gets,
    // and nothing may read through this address, since it is that of a plain int.
    room->m_pPhysicsWorld = reinterpret_cast<CPhysicsWorld*>(&worldToken);
    Find(100001)->SetHSpeed(3);
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(physicsSteps, 1);
    EXPECT_EQ(physicsSpeed, 60);
    // The speed of 3 would have moved the instance to 3 in the ordinary motion phase, so a
    // position of 0 shows that the phase was skipped.
    EXPECT_EQ(Find(100001)->m_x, 0.0f);
    // The pointer is cleared before the fixture takes the game down, so the int is not handled as
    // a real world there.
    room->m_pPhysicsWorld = nullptr;
}

TEST_F(StepTest, PausedWhileInactiveTheStepStopsAfterInput) {
    static bool active = true;
    active = false;
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_STEP, 1, Trace("begin")), On(EVENT_KEYPRESS, 65, Trace("press"))})};
    d.rooms = {Room("r", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    FrameHooks hooks = Run_Hooks();
    hooks.mainWindowActive = [] { return active; };
    Run_SetHooks(hooks);
    // Options is global and outlives the test, so the old setting is kept here and put back at the
    // end.
    const bool saved = Options.pauseWhenInactive;
    Options.pauseWhenInactive = true;
    IO_PostKeyDown(65, false);
    EXPECT_EQ(Frame(), Lines{});
    // The paused frame still read the input, so the key counts as pressed, but no event ran and
    // the step was not counted.
    EXPECT_TRUE(IO_KeyPressed(65));
    EXPECT_EQ(Run_Game.stepCounter, 0);
    active = true;
    // "press" is missing here: the key press read during the paused frame is not handed on to the
    // first step after it.
    EXPECT_EQ(Frame(), (Lines{"begin:100001"}));
    // Without the option the window does not matter.
    active = false;
    Options.pauseWhenInactive = false;
    EXPECT_EQ(Frame(), (Lines{"begin:100001"}));
    Options.pauseWhenInactive = saved;
}

TEST_F(StepTest, ResizedWindowPerformsTheResizeDrawEventOnce) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_DRAW, 65, Trace("resize"))})};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Frame(), Lines{});
    // The mark is used up by one frame: the frame before has no resize event, this one has one for
    // each instance, and the one after has none again.
    Run_SetWindowResized();
    EXPECT_EQ(Frame(), (Lines{"resize:100001", "resize:100002"}));
    EXPECT_EQ(Frame(), Lines{});
}

TEST_F(StepTest, DeltaTimeMeasuresBetweenStepStarts) {
    ImageDescription d;
    d.objects = {Object("o")};
    d.rooms = {Room("r")};
    ASSERT_TRUE(Load(d));
    Start();
    const int64_t before = Timing_GetTime();
    // Two frames are needed because the value is the time between the starts of two steps. Only
    // bounds are checked, since the real duration depends on the machine.
    Frame();
    Frame();
    const int64_t after = Timing_GetTime();
    // The two step starts lie between the readings taken around both frames.
    EXPECT_GE(Run_DeltaTime(), 0);
    EXPECT_LE(Run_DeltaTime(), after - before);
    EXPECT_EQ(Run_Game.stepCounter, 2);
}

}  // namespace
