// The input layer's parts wired into the running game: virtual buttons go
// at room end and are hit-tested in the step, and a queued load is applied
// by the step.
#include "runner/input_services.h"

#include <gtest/gtest.h>

#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "frame_harness.h"
#include "runner/function_game.h"
#include "runner/game_save.h"
#include "runner/virtual_buttons.h"

using namespace frametest;

namespace {

class InputServicesTest : public GameTest {
protected:
    // The previous hooks are taken before Input_InstallServices runs, so TearDown can put back
    // what stood before this fixture changed anything.
    void SetUp() override {
        GameTest::SetUp();
        previousSave_ = Game_SetSaveHooks(GameSaveHooks());
        Input_InstallServices();
        IO_Init();
    }
    void TearDown() override {
        IO_Shutdown();
        Game_SetSaveHooks(previousSave_);
        GameTest::TearDown();
    }
    GameSaveHooks previousSave_;
};

TEST_F(InputServicesTest, ARoomChangeLeavesNoVirtualButton) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_STEP, 0, Trace("step"))})};
    d.rooms = {Room("a", {Placed(100001, 0)}), Room("b")};
    ASSERT_TRUE(Load(d));
    Start();
    // The call returns 1 for the first button, while the same button is read at index 0 after the
    // room change.
    ASSERT_EQ(IO_AddVirtualKey(0, 0, 20, 20, 'V'), 1);
    // The pointer held over the button reaches the step as key V.
    IO_PointerBlockPrevious[0] = PointerRecord{IO_POINTER_HELD, 5, 5, 0, 0};
    Frames(1);
    EXPECT_TRUE(IO_KeyPressed('V'));
    // Room 1 is "b", which holds no instance and adds no button of its own.
    Run_SetRoomChangeRequest(1);
    Frames(1);
    EXPECT_EQ(IO_VirtualButton(0)->flags, 0);
    // The pointer is held at the same spot again, so a missing V can only mean that the button is
    // gone, not that nothing was touching it.
    IO_PointerBlockPrevious[0] = PointerRecord{IO_POINTER_HELD, 5, 5, 0, 0};
    Frames(1);
    EXPECT_FALSE(IO_KeyDown('V'));
    EXPECT_FALSE(IO_KeyPressed('V'));
}

TEST_F(InputServicesTest, GameLoadBufferIsAppliedByTheNextStep) {
    ImageDescription d;
    d.objects = {Object("o", {On(EVENT_STEP, 0, Trace("step"))})};
    d.rooms = {Room("a", {Placed(100001, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    Frames(1);
    Run_Game.score = 4;
    const int32_t buffer = Buffer_Create(64, eBuffer_Grow, 1);
    RValue arg;
    RValue_InitReal(&arg, buffer);
    RValue result;
    RValue_InitUndefined(&result);
    F_GameSaveBuffer(result, nullptr, nullptr, 1, &arg);
    Run_Game.score = 9;
    // Saving and loading share the buffer's position, so it goes back to the start for the load to
    // find the saved bytes.
    Buffer_Get(buffer)->Seek(0, 0);
    F_GameLoadBuffer(result, nullptr, nullptr, 1, &arg);
    // The call has only queued the load: the score stays 9 here and becomes the saved 4 in the
    // next frame.
    EXPECT_EQ(Run_Game.score, 9);
    // Empties the trace of the first frame, so the comparison below shows that the loading frame
    // still ran its step event exactly once.
    Take();
    Frames(1);
    EXPECT_EQ(Run_Game.score, 4);
    EXPECT_EQ(Take(), (std::vector<std::string>{"step:100001"}));
    Buffer_Delete(buffer);
}

}  // namespace
