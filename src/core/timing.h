// The runner's clock and frame-pacing sleep. The clock counts microseconds
// since Timing_Init on a monotonic source; the sleep waits most of the time
// on the system timer and spends the last SleepMargin milliseconds serving
// the window's messages, waiting for each until the end, so frames start on
// time and input that comes meanwhile is handled at once.
#pragma once

#include <cstdint>

// Milliseconds of each sleep spent serving messages instead of waiting on
// the timer ("-sleepmargin", options.ini SleepMargin). Values below 0 count
// as 0. The timer here wakes well within a millisecond of its deadline, so
// the default is one.
constexpr int kDefaultSleepMargin = 1;
extern int SleepMargin;

void Timing_Init();
// Microseconds since Timing_Init; never decreases.
int64_t Timing_GetTime();
// The clock reading taken by Timing_Init, kept for the randomize seed.
int64_t Timing_GetBaseReading();

// The frame-timing figure that fps_real reads: 1000000 over the duration of
// the last frame in microseconds, stored where that frame's timing ends; 0
// until a frame has ended.
void Timing_SetFpsReal(float rate);
float Timing_FpsReal();

// Returns once that many microseconds have passed (at most 3 seconds); 0 or
// less returns at once. Main thread only: it runs the message pump.
void Timing_Sleep(int64_t microseconds);

// How Timing_Sleep splits a request: the time it will take in total and the
// whole milliseconds of it spent waiting on the timer.
struct TimingSleepPlan {
    int64_t total;
    int64_t timerMilliseconds;
};
constexpr int64_t kTimingMaxSleep = 3000000;
TimingSleepPlan Timing_PlanSleep(int64_t microseconds, int marginMilliseconds);

// The runner installs its message pump here; until then pumping does nothing.
using MessagePumpHook = void (*)();
void Timing_SetMessagePumpHook(MessagePumpHook hook);
void Timing_PumpMessages();

// Waits until a window message arrives or that many milliseconds have
// passed; false at once when there is no window to wait on.
using MessageWaitHook = bool (*)(int milliseconds);
void Timing_SetMessageWaitHook(MessageWaitHook hook);
// Returns when a message may have arrived or after that many microseconds,
// whichever comes first: on the window for whole milliseconds, otherwise on
// the timer (at most a millisecond at a time, so that the pump still runs
// that often).
void Timing_WaitMessages(int64_t microseconds);
