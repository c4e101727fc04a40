/*
 * Reads the monotonic clock and sleeps against it, turning relative waits into absolute deadlines.
 */
#include "platform/posix/clock.h"

#include <sched.h>
#include <cerrno>
#include <ctime>

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

}  // namespace

int64_t Platform_MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

void Platform_SleepUntilNanoseconds(int64_t deadline) {
    if (deadline < 0) return;
    timespec ts{};
    // A deadline of 2500000000 splits into 2 seconds and 500000000 nanoseconds.
    ts.tv_sec = static_cast<time_t>(deadline / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(deadline % kNanosPerSecond);
    // The deadline is absolute, so a sleep cut short by a signal restarts with the same value and
    // does not grow longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void Platform_SleepMilliseconds(int64_t milliseconds) {
    if (milliseconds <= 0) {
        // Without a wait to make, the thread still offers its processor to others.
        sched_yield();
        return;
    }
    // A day is far beyond any caller's wait and keeps the deadline from overflowing.
    constexpr int64_t kMaxMilliseconds = 86400000;
    if (milliseconds > kMaxMilliseconds) milliseconds = kMaxMilliseconds;
    Platform_SleepUntilNanoseconds(Platform_MonotonicNanoseconds() + milliseconds * 1000000);
}
