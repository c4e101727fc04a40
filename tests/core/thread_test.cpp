/*
 * Runs small routines on CThread objects to check starting, stopping, joining and the two mutex
 * types. A routine receives its thread, reaches its shared data through GetData, and its return
 * value becomes the exit code. Stopping is cooperative: the routine must poll the stop request
 * itself, and Join must follow before the thread can start again.
 */
#include "core/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

int ReturnAtOnce(CThread* thread) {
    return *static_cast<int*>(thread->GetData());
}

struct Worker {
    Mutex lock{"worker"};
    int passes = 0;  // guarded by lock
};

// Counts a pass before looking at the stop request, so even a thread stopped at once leaves passes
// at 1 or more.
int LoopUntilStopped(CThread* thread) {
    auto* w = static_cast<Worker*>(thread->GetData());
    for (;;) {
        w->lock.Lock();
        ++w->passes;
        w->lock.Unlock();
        if (thread->IsStopRequested()) return 7;
        Thread_Sleep(1);
    }
}

struct Counter {
    EngineMutex lock{"counter"};
    long value = 0;
};

// Four threads make 100000 increments each, so a total of 400000 shows that the lock let no update
// get lost.
int AddMany(CThread* thread) {
    auto* c = static_cast<Counter*>(thread->GetData());
    for (int i = 0; i < 100000; ++i) {
        c->lock.Lock();
        ++c->value;
        c->lock.Unlock();
    }
    return 0;
}

TEST(ThreadTest, RoutineThatReturnsAtOnceLeavesRunningClear) {
    int result = 42;
    CThread t;
    EXPECT_FALSE(t.IsRunning());
    ASSERT_TRUE(t.Start(ReturnAtOnce, &result));
    t.Join();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetExitCode(), 42);
    t.Join();  // nothing left to wait for
    EXPECT_STREQ(t.GetMutex()->GetName(), "TermMutex");
}

TEST(ThreadTest, StopRequestEndsTheRoutine) {
    Worker w;
    CThread t;
    ASSERT_TRUE(t.Start(LoopUntilStopped, &w));
    EXPECT_FALSE(t.IsStopRequested());
    // Waits for the first pass, which proves the routine has begun before IsRunning is checked.
    for (;;) {
        w.lock.Lock();
        int passes = w.passes;
        w.lock.Unlock();
        if (passes > 0) break;
        Thread_Sleep(1);
    }
    EXPECT_TRUE(t.IsRunning());
    t.RequestStop();
    t.Join();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetExitCode(), 7);
}

TEST(ThreadTest, SecondStartBeforeJoinIsRefusedAndRestartClearsTheStopRequest) {
    Worker w;
    CThread t;
    ASSERT_TRUE(t.Start(LoopUntilStopped, &w));
    EXPECT_FALSE(t.Start(LoopUntilStopped, &w));
    EXPECT_EQ(t.GetLastError(), EBUSY);
    t.RequestStop();
    t.Join();
    ASSERT_TRUE(t.Start(LoopUntilStopped, &w));
    EXPECT_FALSE(t.IsStopRequested());
    t.RequestStop();
    t.Join();
    EXPECT_FALSE(t.Start(nullptr, nullptr));
    EXPECT_EQ(t.GetLastError(), EINVAL);
}

TEST(ThreadTest, DeletingARunningThreadStopsAndJoinsIt) {
    Worker w;
    {
        // Leaving this scope destroys the thread, while the worker outside it outlives the routine
        // that uses it.
        CThread t;
        ASSERT_TRUE(t.Start(LoopUntilStopped, &w));
    }
    w.lock.Lock();
    EXPECT_GE(w.passes, 1);
    w.lock.Unlock();
}

TEST(ThreadTest, MutexExcludesOtherThreads) {
    Counter c;
    CThread threads[4];
    for (CThread& t : threads)
        ASSERT_TRUE(t.Start(AddMany, &c));
    for (CThread& t : threads)
        t.Join();
    EXPECT_EQ(c.value, 400000);
    EXPECT_STREQ(c.lock.GetName(), "counter");
}

TEST(ThreadTest, LongMutexNamesAreCut) {
    Mutex m("a-name-that-is-much-longer-than-the-label-space");
    EXPECT_EQ(std::strlen(m.GetName()), 31u);
    Mutex none(nullptr);
    EXPECT_STREQ(none.GetName(), "");
}

}  // namespace
