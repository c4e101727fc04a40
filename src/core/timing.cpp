/*
 * Keeps a microsecond clock and paces frames against it. Timing_Sleep splits a request through
 * Timing_PlanSleep, spends the first part on the system timer, then alternates between pumping
 * messages and short waits until the deadline. Timing_Init has to run before times are compared,
 * since they are measured from its reading. The base, the hooks and the frame rate are atomics, so
 * other threads can read them without a lock.
 */
#include "core/timing.h"

#include <atomic>

#include "platform/posix/clock.h"

int SleepMargin = kDefaultSleepMargin;

namespace {

// Read by worker threads too; written once before any of them starts.
std::atomic<int64_t> g_baseNanoseconds{0};
std::atomic<MessagePumpHook> g_pumpHook{nullptr};
// The debugger reads it from its poll thread while a dialog holds the frame.
std::atomic<float> g_fpsReal{0.0f};
std::atomic<MessageWaitHook> g_waitHook{nullptr};

}  // namespace

void Timing_Init() {
    g_baseNanoseconds.store(Platform_MonotonicNanoseconds(), std::memory_order_relaxed);
}

int64_t Timing_GetTime() {
    // Nanoseconds in 64 bits last centuries, so the difference cannot overflow.
    return (Platform_MonotonicNanoseconds() - g_baseNanoseconds.load(std::memory_order_relaxed)) / 1000;
}

int64_t Timing_GetBaseReading() {
    return g_baseNanoseconds.load(std::memory_order_relaxed);
}

void Timing_SetFpsReal(float rate) {
    g_fpsReal.store(rate, std::memory_order_relaxed);
}

float Timing_FpsReal() {
    return g_fpsReal.load(std::memory_order_relaxed);
}

TimingSleepPlan Timing_PlanSleep(int64_t microseconds, int marginMilliseconds) {
    if (microseconds <= 0) return {0, 0};
    int64_t total = microseconds < kTimingMaxSleep ? microseconds : kTimingMaxSleep;
    int64_t margin = marginMilliseconds > 0 ? marginMilliseconds : 0;
    // With a margin of 1, a request of 16000 gives (16000 - 1000) / 1000 = 15 timer milliseconds;
    // 1500 gives 0 and is spent wholly in the message loop.
    int64_t timer = (total - margin * 1000) / 1000;
    return {total, timer > 0 ? timer : 0};
}

void Timing_Sleep(int64_t microseconds) {
    TimingSleepPlan plan = Timing_PlanSleep(microseconds, SleepMargin);
    if (plan.total <= 0) return;
    int64_t start = Timing_GetTime();
    int64_t end = start + plan.total;
    if (plan.timerMilliseconds > 0) {
        Platform_SleepUntilNanoseconds(Platform_MonotonicNanoseconds() + plan.timerMilliseconds * 1000000);
    }
    for (;;) {
        // Pumping comes before the deadline check, so even a very short sleep serves messages
        // once. Time spent in the hook counts towards the deadline, which was fixed at the start.
        Timing_PumpMessages();
        int64_t now = Timing_GetTime();
        if (now >= end || now < start) break;
        Timing_WaitMessages(end - now);
    }
}

void Timing_SetMessagePumpHook(MessagePumpHook hook) {
    g_pumpHook.store(hook);
}

void Timing_PumpMessages() {
    MessagePumpHook hook = g_pumpHook.load();
    if (hook != nullptr) hook();
}

void Timing_SetMessageWaitHook(MessageWaitHook hook) {
    g_waitHook.store(hook);
}

void Timing_WaitMessages(int64_t microseconds) {
    if (microseconds <= 0) return;
    MessageWaitHook hook = g_waitHook.load();
    // The hook gets whole milliseconds, 2700 becoming 2. When it returns false, the timer wait
    // below takes over.
    if (microseconds >= 1000 && hook != nullptr && hook(static_cast<int>(microseconds / 1000))) return;
    const int64_t wait = microseconds < 1000 ? microseconds : 1000;
    Platform_SleepUntilNanoseconds(Platform_MonotonicNanoseconds() + wait * 1000);
}
