// The frame: pacing arithmetic, the fps count, the order of a frame's work,
// the room-change request and the room transitions with carried instances.
#include "runner/frame.h"

#include <gtest/gtest.h>

#include "core/profiler.h"
#include "runner/frame_harness.h"

namespace {

using namespace frametest;
using Lines = std::vector<std::string>;

TEST(FramePacing, SleepIsWhatIsLeftOfTheFrameBudget) {
    struct Case {
        // Times are in microseconds. At speed 60 the budget is 16666.67, so 5000 spent leaves
        // 11666, and 16666 spent leaves a fraction that is cut to 0.
        int32_t speed;
        int64_t elapsed;
        int64_t sleep;
    };
    // Known answers: trunc(max(0, 1e6 / speed - elapsed)), capped at 1e6.
    const Case cases[] = {
        {60, 5000, 11666}, {60, 0, 16666},  {60, 16666, 0},   {60, 16667, 0},  {60, 90000, 0},       {144, 1000, 5944},
        {30, 1, 33332},    {1, 0, 1000000}, {1, -5, 1000000}, {0, 0, 1000000}, {-7, 500000, 500000},
    };
    // Speeds of zero and below act as 1: for -7 the budget is 1000000, and 500000 spent leaves
    // 500000. The elapsed -5 would give 1000005, which the cap brings back to 1000000.
    for (const Case& c : cases)
        EXPECT_EQ(Run_PacingSleep(c.speed, c.elapsed), c.sleep) << c.speed << " " << c.elapsed;
}

TEST(FramePacing, FpsIsTheFrameCountOfTheLastWholeSecond) {
    // This test has no fixture to restore the global timing, so it keeps a copy and puts it back
    // at the end.
    const FrameTiming saved = Run_Timing;
    Run_Timing = FrameTiming{};
    for (int64_t t = 100000; t <= 900000; t += 100000)
        Run_CountFrame(t);
    EXPECT_EQ(Run_Timing.fps, 0);
    EXPECT_EQ(Run_Timing.framesThisSecond, 9);
    // Exactly one second after the start closes the count of nine. The frame that closes it
    // belongs to the new second, hence the 1 below.
    Run_CountFrame(1000000);
    EXPECT_EQ(Run_Timing.fps, 9);
    EXPECT_EQ(Run_Timing.framesThisSecond, 1);
    Run_CountFrame(1500000);
    Run_CountFrame(2000000);
    // The frames at 1000000 and 1500000 make the two; the one at 2000000 closes that second and
    // starts the next.
    EXPECT_EQ(Run_Timing.fps, 2);
    EXPECT_EQ(Run_Timing.secondStart, 2000000);
    // A clock that went back restarts the second where it now is.
    Run_CountFrame(400000);
    EXPECT_EQ(Run_Timing.secondStart, 400000);
    // The cut-short second does not count, so the last full figure stays.
    EXPECT_EQ(Run_Timing.fps, 2);
    Run_Timing = saved;
}

// Kept global so that the hook lambdas can write to it without capturing the fixture.
std::vector<std::string> g_calls;

class FrameTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        g_calls.clear();
        // Starts from the hooks the base SetUp has just installed, so the one that records exit
        // codes stays in place. The base TearDown restores the earlier set, so no TearDown is
        // needed here.
        FrameHooks hooks = Run_Hooks();
        hooks.audioTick = [] { g_calls.push_back("audio"); };
        hooks.startFrame = [] { g_calls.push_back("start"); };
        hooks.inputEndFrame = [] { g_calls.push_back("input end"); };
        hooks.endFrame = [](bool present) { g_calls.push_back(present ? "present" : "no present"); };
        hooks.debugTick = [] { g_calls.push_back("debug"); };
        hooks.announceGamepads = [] { g_calls.push_back("gamepads"); };
        hooks.loadGame = [](const char* name) { g_calls.push_back(std::string("load ") + (name ? name : "-")); };
        Run_SetHooks(hooks);
    }

    // The trace and the hook calls of the next frame, and its result.
    int Frame(Lines* trace = nullptr, Lines* calls = nullptr) {
        // Drops what came before the frame, such as the create events run by Start, so the results
        // hold this frame only.
        Take();
        g_calls.clear();
        int result = Run_Frame();
        // Without a trace pointer the entries stay in g_trace until the next Take or Frame.
        if (trace != nullptr) *trace = Take();
        if (calls != nullptr) *calls = g_calls;
        return result;
    }

    // The order is that of the room's active list, so comparing the result checks both which
    // instances are there and where they stand.
    std::vector<int32_t> ActiveIds() {
        std::vector<int32_t> ids;
        for (CInstance* i = Run_CurrentRoom()->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
            ids.push_back(i->m_id);
        return ids;
    }

    // The one object and the one room both have index 0, and the instance is 100001; the tests
    // rely on these numbers.
    ImageDescription OneRoom(std::vector<DescEvent> events, int32_t speed = 60) {
        ImageDescription d;
        d.objects = {Object("o", std::move(events))};
        DescRoom room = Room("r", {Placed(100001, 0)});
        room.speed = speed;
        d.rooms = {room};
        return d;
    }
};

TEST_F(FrameTest, AFrameTicksAudioRunsTheStepBetweenFrameBeginAndEnd) {
    ASSERT_TRUE(Load(OneRoom({On(EVENT_STEP, 0, Trace("step"))})));
    Start();
    Lines trace;
    Lines calls;
    EXPECT_EQ(Frame(&trace, &calls), 60);
    EXPECT_EQ(trace, (Lines{"step:100001"}));
    // The step itself leaves no entry in this list, as handlers report to the trace and hooks
    // report here.
    EXPECT_EQ(calls, (Lines{"audio", "start", "input end", "present", "debug"}));
}

TEST_F(FrameTest, RoomSpeedZeroIsTreatedAsOneAndWrittenBack) {
    ASSERT_TRUE(Load(OneRoom({}, 0)));
    Start();
    // The frame returns the corrected speed, and the check below shows that the room itself was
    // changed too.
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(Run_CurrentRoom()->m_speed, 1);
}

TEST_F(FrameTest, ResizeCountdownAppliesTheSizeThenResetsTheDevice) {
    FrameHooks hooks = Run_Hooks();
    hooks.applyPendingWindowSize = [] { g_calls.push_back("size"); };
    hooks.resetDevice = [] { g_calls.push_back("reset"); };
    Run_SetHooks(hooks);
    ASSERT_TRUE(Load(OneRoom({})));
    Start();
    Run_Timing.resizeCountdown = 3;
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        Lines calls;
        Frame(nullptr, &calls);
        // Entry 0 is the audio tick, so entry 1 shows what the frame does next. With the countdown
        // at 3 and then 2 the size is applied, at 1 the device is reset, and after that an
        // ordinary frame starts.
        seen.push_back(calls[1]);
    }
    EXPECT_EQ(seen, (Lines{"size", "size", "reset", "start"}));
}

TEST_F(FrameTest, GameEndEndsTheStepPresentsAndStopsTheRun) {
    ASSERT_TRUE(
        Load(OneRoom({On(EVENT_STEP, 0, Trace("step") + Call("request", {"-100"})), On(EVENT_STEP, 2, Trace("end")),
                      On(EVENT_OTHER, 3, Trace("game end")), On(EVENT_OTHER, 5, Trace("room end"))})));
    Start();
    Lines trace;
    Lines calls;
    EXPECT_EQ(Frame(&trace, &calls), 60);
    EXPECT_EQ(trace, (Lines{"step:100001"}));
    // The frame stops before the profiler's frame end and the debugger tick.
    EXPECT_EQ(calls, (Lines{"audio", "start", "input end", "present"}));
    EXPECT_FALSE(Run_IsRunning());
    // The program entry then stops the game once.
    StopGame();
    // Room end comes before game end. Neither ran within the frame itself, whose trace held only
    // the step.
    EXPECT_EQ(Take(), (Lines{"room end:100001", "game end:100001"}));
    EXPECT_EQ(Run_CurrentRoom(), nullptr);
}

TEST_F(FrameTest, AbortStopsTheRun) {
    ASSERT_TRUE(Load(OneRoom({On(EVENT_STEP, 0, Call("request", {"-400"})), On(EVENT_STEP, 2, Trace("end"))})));
    Start();
    Lines trace;
    EXPECT_EQ(Frame(&trace), 60);
    // The request is made in the step event, and the end-step event that would have left a trace
    // is not reached.
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(Run_IsRunning());
}

TEST_F(FrameTest, AChosenNextGameAbortsTheRunAfterTheFrame) {
    static bool chosen = false;
    // A static keeps its value when the test is repeated in one process, so it is set again here.
    chosen = false;
    FrameHooks hooks = Run_Hooks();
    hooks.nextGameChosen = [] { return chosen; };
    Run_SetHooks(hooks);
    ASSERT_TRUE(Load(OneRoom({On(EVENT_STEP, 2, Trace("end"))})));
    Start();
    Lines trace;
    // A first frame with nothing chosen shows that having the hook does not by itself end the run.
    Frame(&trace);
    EXPECT_TRUE(Run_IsRunning());
    chosen = true;
    Lines calls;
    EXPECT_EQ(Frame(&trace, &calls), 60);
    // The step ran whole; the run ends after it.
    EXPECT_EQ(trace, (Lines{"end:100001"}));
    EXPECT_EQ(calls, (Lines{"audio", "start", "input end", "present"}));
    EXPECT_FALSE(Run_IsRunning());
    EXPECT_EQ(Run_RoomChangeRequest(), ROOM_CHANGE_ABORT);
}

TEST_F(FrameTest, RestartStopsAndStartsTheGameInOneFrame) {
    ASSERT_TRUE(LoadFile("rooms.json"));
    Start();
    // The events go in rounds over all instances: every create first, then game start, then room
    // start.
    EXPECT_EQ(Take(), (Lines{"create:100001", "create:100002", "game start:100001", "game start:100002",
                             "room start:100001", "room start:100002"}));
    // Both differ from their starting values, so the checks below can tell that the restart reset
    // them.
    Run_Game.score = 12;
    Run_Game.lives = 3;
    Run_SetRoomChangeRequest(ROOM_CHANGE_RESTART);
    Lines trace;
    Lines calls;
    Frame(&trace, &calls);
    EXPECT_EQ(trace, (Lines{"room end:100001", "room end:100002", "game end:100001", "game end:100002", "create:100001",
                            "create:100002", "game start:100001", "game start:100002", "room start:100001",
                            "room start:100002"}));
    // The gamepads are announced again as part of the new start, after presenting and before the
    // debugger tick.
    EXPECT_EQ(calls, (Lines{"audio", "start", "input end", "present", "gamepads", "debug"}));
    EXPECT_EQ(Run_Game.score, 0);
    EXPECT_EQ(Run_Game.lives, -1);
    // Instance 100001 is carried over by a room change, but a restart carries nothing: it is
    // created anew, as the second create in the trace shows.
    EXPECT_EQ(Run_CarriedCount(), 0);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002}));
}

TEST_F(FrameTest, RoomChangeCarriesPersistentInstancesIntoTheNextRoom) {
    ASSERT_TRUE(LoadFile("rooms.json"));
    Start();
    CInstance* keeper = Find(100001);
    // The position and alarm are set by hand so that a freshly made instance with the same id
    // could not pass for the carried one.
    keeper->SetPosition(77, 66);
    keeper->SetAlarm(4, 9);
    Run_SetRoomChangeRequest(1);
    Lines trace;
    Lines calls;
    EXPECT_EQ(Frame(&trace, &calls), 30);
    // The carried instance gets no second create event. It does get room start, after the
    // instances the new room places.
    EXPECT_EQ(trace,
              (Lines{"room end:100001", "room end:100002", "create:100003", "room start:100003", "room start:100001"}));
    // A pending change to a room skips presenting.
    EXPECT_EQ(calls[3], "no present");
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    // The room that was left is not persistent, so no running copy of it is kept, and 100002 is
    // gone with it.
    EXPECT_EQ(Run_RunningRoom(0), nullptr);
    EXPECT_EQ(Find(100002), nullptr);
    keeper = Find(100001);
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->m_x, 77.0f);
    EXPECT_EQ(keeper->m_y, 66.0f);
    EXPECT_EQ(keeper->GetAlarm(4), 9);
    // Flagged until a room that places the same id takes it over.
    EXPECT_TRUE(keeper->m_carried);
    EXPECT_TRUE(Object_Lookup(0)->m_instances.Contains(keeper));
    // A count of 1 shows that carrying did not enter the instance twice in its object's list.
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 1);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100003, 100001}));
}

TEST_F(FrameTest, ReturningToTheRoomMergesTheCarriedInstanceIntoItsPlacedCopy) {
    ASSERT_TRUE(LoadFile("rooms.json"));
    Start();
    Find(100001)->SetPosition(50, 40);
    // Restarting the room makes its placed keeper again with the same id.
    Run_SetRoomChangeRequest(0);
    Lines trace;
    Frame(&trace);
    // Only 100002 is created. The placed copy of 100001 gives way to the carried one, which then
    // stands first in the room's order instead of being added at the end.
    EXPECT_EQ(trace,
              (Lines{"room end:100001", "room end:100002", "create:100002", "room start:100001", "room start:100002"}));
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002}));
    CInstance* keeper = Find(100001);
    EXPECT_EQ(keeper->m_x, 50.0f);
    // The room's own copy has been taken over, so the instance counts as placed again and the flag
    // is cleared.
    EXPECT_FALSE(keeper->m_carried);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 1);
}

TEST_F(FrameTest, PersistentRoomKeepsItsInstancesForTheNextVisit) {
    ASSERT_TRUE(LoadFile("rooms.json"));
    Start();
    Run_SetRoomChangeRequest(2);
    Lines trace;
    Frame(&trace);
    EXPECT_EQ(trace,
              (Lines{"room end:100001", "room end:100002", "create:100004", "room start:100004", "room start:100001"}));
    // Moved after its creation, so that the later check can tell the stored instance from one
    // placed again.
    Find(100004)->SetPosition(33, 5);

    Run_SetRoomChangeRequest(1);
    Frame(&trace);
    EXPECT_EQ(trace,
              (Lines{"room end:100004", "room end:100001", "create:100003", "room start:100003", "room start:100001"}));
    // The stored room keeps its instance out of the id table and the object lists.
    ASSERT_NE(Run_RunningRoom(2), nullptr);
    EXPECT_EQ(Find(100004), nullptr);
    // Only 100003 is counted while 100004 is stored away. After the return below the count is 1
    // again, this time for 100004, as 100003 went with its room.
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 1);

    Run_SetRoomChangeRequest(2);
    Frame(&trace);
    // There is no create event for 100004: the stored instance comes back as it was, and only room
    // start runs.
    EXPECT_EQ(trace, (Lines{"room end:100003", "room end:100001", "room start:100004", "room start:100001"}));
    CInstance* stored = Find(100004);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_x, 33.0f);
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 1);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100004, 100001}));
}

TEST_F(FrameTest, RoomGotoDuringTheFirstCreateMovesOnWithinStartGame) {
    ImageDescription d;
    // The request is made inside the create event, while the first room is still being started.
    d.objects = {Object("a", {On(EVENT_CREATE, 0, Trace("create") + Call("request", {"1"})),
                              On(EVENT_OTHER, 2, Trace("game start")), On(EVENT_OTHER, 4, Trace("room start")),
                              On(EVENT_OTHER, 5, Trace("room end"))}),
                 Object("b", {On(EVENT_CREATE, 0, Trace("create")), On(EVENT_OTHER, 2, Trace("game start")),
                              On(EVENT_OTHER, 4, Trace("room start"))})};
    d.rooms = {Room("first", {Placed(100001, 0)}), Room("second", {Placed(100002, 1)})};
    ASSERT_TRUE(Load(d));
    Start();
    // The first room finishes starting with the change pending (so its game
    // start and room start events are held back), then the game moves on.
    EXPECT_EQ(Take(), (Lines{"create:100001", "room end:100001", "create:100002", "room start:100002"}));
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    EXPECT_EQ(Run_RoomChangeRequest(), ROOM_CHANGE_NONE);
}

TEST_F(FrameTest, CreationCodesRunAfterCreateEventsAndAHeadlessRunExitsAfterTheRoomsCode) {
    ImageDescription d;
    d.code = Code("room_code", Trace("room code")) + Code("instance_code", Trace("instance code"));
    d.objects = {Object("o", {On(EVENT_CREATE, 0, Trace("create")), On(EVENT_OTHER, 2, Trace("game start")),
                              On(EVENT_OTHER, 4, Trace("room start"))})};
    DescRoom first = Room("first", {Placed(100001, 0), Placed(100002, 0)});
    // Only the first of the two instances gets code. Its entry stands between the two creates, so
    // an instance's code runs straight after its own create event and not after all of them.
    first.instances[0].creationCode = DescRef::Named("instance_code");
    first.creationCode = DescRef::Named("room_code");
    d.rooms = {first, Room("second", {Placed(100003, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    // The run ends right after the room's code: no room-start event follows it.
    EXPECT_EQ(Take(), (Lines{"create:100001", "instance code:100001", "create:100002", "game start:100001",
                             "game start:100002", "room code:0"}));
    EXPECT_EQ(g_exitCodes, (std::vector<int>{0}));
    // Only the room's creation code ends a headless run.
    Run_SetRoomChangeRequest(1);
    Frame();
    // The list is not cleared in between, so a single entry means that entering the second room,
    // which has no creation code, added no exit.
    EXPECT_EQ(g_exitCodes, (std::vector<int>{0}));
}

TEST_F(FrameTest, WithoutHeadlessTheRoomsCodeDoesNotEndTheRun) {
    // The base SetUp turned headless on. It is turned off before Start, because the room's code
    // already runs there.
    Console_Options().headless = false;
    ImageDescription d;
    d.code = Code("room_code", Trace("room code"));
    DescRoom room = Room("r");
    room.creationCode = DescRef::Named("room_code");
    d.objects = {Object("o")};
    d.rooms = {room};
    ASSERT_TRUE(Load(d));
    Start();
    EXPECT_EQ(Take(), (Lines{"room code:0"}));
    EXPECT_TRUE(g_exitCodes.empty());
}

TEST_F(FrameTest, WaitingForTheDebuggerStartsNoRoomAndPausesTheSteps) {
    FrameHooks hooks = Run_Hooks();
    hooks.waitingForDebugger = [] { return true; };
    // Set before Start, since that is where the game would otherwise enter its first room.
    Run_SetHooks(hooks);
    ASSERT_TRUE(Load(OneRoom({On(EVENT_STEP, 0, Trace("step"))})));
    Start();
    EXPECT_TRUE(Run_DebugPaused());
    EXPECT_EQ(Run_CurrentRoom(), nullptr);
    Lines trace;
    Lines calls;
    // With no room running, the frame still returns 60, and only the audio and debugger ticks are
    // left of its work.
    EXPECT_EQ(Frame(&trace, &calls), 60);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(calls, (Lines{"audio", "debug"}));
    // A request waits while the game is paused.
    Run_SetRoomChangeRequest(0);
    Frame();
    EXPECT_EQ(Run_CurrentRoom(), nullptr);
    Run_SetDebugPaused(false);
    // The request left during the pause is acted on now, and room 0 starts for the first time.
    Frame();
    EXPECT_EQ(Run_CurrentRoomIndex(), 0);
    // The fixture does not release the profiler, so this test does it itself.
    g_Profiler.Destroy();
}

TEST_F(FrameTest, FailedExtensionStartLeavesTheGameWithoutARoom) {
    static bool initialised = false;
    initialised = false;
    FrameHooks hooks = Run_Hooks();
    // Read through a static, so the same hook can fail the first start and let the second one
    // succeed.
    hooks.extensionInit = [] { return initialised; };
    hooks.extensionFinal = [] { return false; };
    hooks.setCursor = [](bool shown) { g_calls.push_back(shown ? "cursor" : "no cursor"); };
    hooks.stopAllAudio = [] { g_calls.push_back("audio stop"); };
    Run_SetHooks(hooks);
    ASSERT_TRUE(Load(OneRoom({On(EVENT_CREATE, 0, Trace("create")), On(EVENT_STEP, 0, Trace("step"))})));
    Start();
    EXPECT_EQ(Run_CurrentRoom(), nullptr);
    Lines trace;
    // A frame without a room runs no events, but it still returns 60.
    EXPECT_EQ(Frame(&trace), 60);
    EXPECT_TRUE(trace.empty());

    initialised = true;
    // Forgets the calls made so far, so the list checked below holds only what the second start
    // does.
    g_calls.clear();
    StartGame();
    EXPECT_EQ(Take(), (Lines{"create:100001"}));
    // The built game's options show the cursor.
    EXPECT_EQ(g_calls, (Lines{"cursor"}));
    // A failed finalisation skips the rest of the stop.
    g_calls.clear();
    // The room is gone afterwards, but neither the audio-stop nor the cursor hook was called.
    StopGame();
    EXPECT_EQ(Run_CurrentRoom(), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(FrameTest, ARequestForNoRoomIsDropped) {
    ASSERT_TRUE(Load(OneRoom({On(EVENT_OTHER, 5, Trace("room end"))})));
    Start();
    // The game has only room 0, so 7 is past the end, and the two negative numbers match none of
    // the special requests.
    for (int32_t request : {7, -5, -150}) {
        Run_SetRoomChangeRequest(request);
        Lines trace;
        Frame(&trace);
        EXPECT_TRUE(trace.empty()) << request;
        EXPECT_EQ(Run_CurrentRoomIndex(), 0) << request;
        // The request is cleared as well as ignored, so it is not tried again in each later frame.
        EXPECT_EQ(Run_RoomChangeRequest(), ROOM_CHANGE_NONE) << request;
        EXPECT_TRUE(Run_IsRunning()) << request;
    }
}

TEST_F(FrameTest, LoadRequestClearsInputAndLoadsTheQueuedGame) {
    ASSERT_TRUE(Load(OneRoom({})));
    Start();
    Run_Game.savedGameName = static_cast<char*>(MemoryManager_Alloc(8, __FILE__, __LINE__, false));
    // Seven bytes are the six characters of the name and its terminator, which fit in the eight
    // allocated.
    std::memcpy(Run_Game.savedGameName, "save.7", 7);
    IO_SetKeyboardString("typed");
    Run_SetRoomChangeRequest(ROOM_CHANGE_LOAD_GAME);
    Lines calls;
    Frame(nullptr, &calls);
    // Loading comes after the frame has been presented and before the debugger tick.
    EXPECT_EQ(calls, (Lines{"audio", "start", "input end", "present", "load save.7", "debug"}));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(Run_RoomChangeRequest(), ROOM_CHANGE_NONE);
}

TEST_F(FrameTest, GlobalsStartWithTheirValues) {
    // SetUp has already set the globals once, so they are freed before being set again.
    Runner_FreeGlobals();
    Runner_InitGlobals();
    const RunGameState& g = Run_Game;
    EXPECT_EQ(g.score, 0);
    EXPECT_EQ(g.lives, -1);
    EXPECT_EQ(g.health, 100.0);
    EXPECT_TRUE(g.showScore);
    EXPECT_FALSE(g.showLives);
    EXPECT_FALSE(g.showHealth);
    EXPECT_EQ(g.captionScore, nullptr);
    EXPECT_EQ(g.captionLives, nullptr);
    // Health is the only caption with a starting text; the other two start as null, so code that
    // reads them has to allow for that.
    EXPECT_STREQ(g.captionHealth, "Health: ");
    EXPECT_EQ(g.cursorSprite, -1);
    EXPECT_TRUE(g.automaticDrawing);
    EXPECT_EQ(g.applicationSurface, APPLICATION_SURFACE_UNSET);
    EXPECT_TRUE(g.applicationSurfaceDraw);
    EXPECT_EQ(g.initialWindowWidth, -1);
    EXPECT_EQ(g.surfaceHeight, -1);
    EXPECT_FALSE(Run_IsRunning());
    EXPECT_EQ(Run_RoomChangeRequest(), ROOM_CHANGE_NONE);
    // Still on because this test does not call Start, which would turn it off.
    EXPECT_TRUE(Run_Timing.frameSleep);
}

}  // namespace
