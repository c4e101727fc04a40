#include "core/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

int g_pumps = 0;
void CountPump() {
    ++g_pumps;
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Timing_Init();
        g_pumps = 0;
        Timing_SetMessagePumpHook(CountPump);
        savedMargin_ = SleepMargin;
    }
    void TearDown() override {
        Timing_SetMessagePumpHook(nullptr);
        SleepMargin = savedMargin_;
    }
    int savedMargin_ = 10;
};

struct PlanCase {
    int64_t request;
    int margin;
    int64_t total;
    int64_t timerMs;
};

TEST_F(TimingTest, PlanSplitsTheWaitBetweenTimerAndPolling) {
    const PlanCase cases[] = {
        {0, 10, 0, 0},                   // nothing to wait
        {-5, 10, 0, 0},                  // negative: nothing
        {9000, 10, 9000, 0},             // shorter than the margin: no timer at all
        {10000, 10, 10000, 0},           // exactly the margin
        {11999, 10, 11999, 1},           // just under 12 ms: 1 ms on the timer
        {12000, 10, 12000, 2},           //
        {16667, 10, 16667, 6},           // one 60 Hz frame
        {10000000, 10, 3000000, 2990},   // capped at 3 s
        {3000001, 0, 3000000, 3000},     // cap without a margin
        {5000, -3, 5000, 5},             // a negative margin counts as none
        {INT64_MAX, 10, 3000000, 2990},  // no overflow on the largest request
    };
    for (const PlanCase& c : cases) {
        TimingSleepPlan plan = Timing_PlanSleep(c.request, c.margin);
        EXPECT_EQ(plan.total, c.total) << c.request << " margin " << c.margin;
        EXPECT_EQ(plan.timerMilliseconds, c.timerMs) << c.request << " margin " << c.margin;
    }
}

TEST_F(TimingTest, SleepOfZeroOrLessReturnsWithoutPumping) {
    Timing_Sleep(0);
    Timing_Sleep(-1);
    Timing_Sleep(INT64_MIN);
    EXPECT_EQ(g_pumps, 0);
}

TEST_F(TimingTest, SleepLastsAtLeastTheRequestAndPumpsMessages) {
    for (int margin : {0, 10}) {
        SleepMargin = margin;
        g_pumps = 0;
        int64_t start = Timing_GetTime();
        Timing_Sleep(3000);
        int64_t elapsed = Timing_GetTime() - start;
        EXPECT_GE(elapsed, 3000) << "margin " << margin;
        EXPECT_GE(g_pumps, 1) << "margin " << margin;
    }
}

// The wait hook's requests, and whether it can wait at all.
std::vector<int> g_waits;
bool g_canWait = true;
bool RecordWait(int milliseconds) {
    g_waits.push_back(milliseconds);
    if (!g_canWait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return true;
}

TEST_F(TimingTest, TheMarginWaitsForMessagesInsteadOfPolling) {
    // A 5 ms sleep inside a 10 ms margin: each wait asks for no more than
    // what is left, and the messages are served after each wait, not in a
    // loop that polls until the end (which would pump thousands of times).
    Timing_SetMessageWaitHook(RecordWait);
    SleepMargin = 10;
    for (bool canWait : {true, false}) {
        g_canWait = canWait;
        g_waits.clear();
        g_pumps = 0;
        int64_t start = Timing_GetTime();
        Timing_Sleep(5000);
        EXPECT_GE(Timing_GetTime() - start, 5000) << canWait;
        ASSERT_FALSE(g_waits.empty()) << canWait;
        for (int ms : g_waits) {
            EXPECT_GE(ms, 1) << canWait;
            EXPECT_LE(ms, 5) << canWait;
        }
        // Whole milliseconds on the window (or, without one, on the timer a
        // millisecond at a time), then the rest on the timer.
        EXPECT_LE(g_pumps, 7) << canWait;
        EXPECT_GE(g_pumps, 2) << canWait;
    }
    Timing_SetMessageWaitHook(nullptr);
}

TEST_F(TimingTest, ClockStartsNearZeroAndNeverGoesBack) {
    Timing_Init();
    int64_t first = Timing_GetTime();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000000);
    int64_t previous = first;
    for (int i = 0; i < 100000; ++i) {
        int64_t now = Timing_GetTime();
        ASSERT_GE(now, previous);
        previous = now;
    }
    EXPECT_NE(Timing_GetBaseReading(), 0);
}

}  // namespace
