// The event phases of the step, run in small games: which event ran on which
// instance in which order.
#include "runner/step_events.h"

#include <gtest/gtest.h>

#include "runner/frame_harness.h"

namespace {

using namespace frametest;
using Lines = std::vector<std::string>;

TEST_F(GameTest, StepPhasesRunInOrder) {
    ImageDescription d;
    d.code = Code("begin", Trace("begin")) + Code("step", Trace("step")) + Code("end", Trace("end"));
    d.objects = {
        Object("o", {Event(EVENT_STEP, 1, "begin"), Event(EVENT_STEP, 0, "step"), Event(EVENT_STEP, 2, "end")})};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 0)})};
    ASSERT_TRUE(Load(d));
    Start();
    ASSERT_TRUE(Frames(1));
    EXPECT_EQ(Take(),
              (Lines{"begin:100001", "begin:100002", "step:100001", "step:100002", "end:100001", "end:100002"}));
}

}  // namespace
