// The monotonic clock and the sleeps behind the engine's timing.
#pragma once

#include <cstdint>

// Nanoseconds on CLOCK_MONOTONIC: an arbitrary origin, never going back.
int64_t Platform_MonotonicNanoseconds();

// Sleeps until the monotonic clock reaches the deadline; a signal does not
// cut the sleep short.
void Platform_SleepUntilNanoseconds(int64_t deadline);

// Suspends the calling thread for that many milliseconds (0 or less yields).
void Platform_SleepMilliseconds(int64_t milliseconds);
