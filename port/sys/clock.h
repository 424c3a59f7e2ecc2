#pragma once

#include "port/sys/types.h"

namespace port {

// Sleeps at least `ms` milliseconds (0 yields the processor).
void sleepMs(u32 ms);

// Milliseconds since an arbitrary start; wraps after 49.7 days like the system's timer.
u32 millisecondTime();

// The high-resolution counter and its ticks per second (never 0).
u64 performanceCounter();
u64 performanceFrequency();

// The local time of day in minutes, 0 to 1439.
s32 localMinuteOfDay();

// Replaces the clock for tests (a fake frame clock, say). Null members fall back to the system.
// The hooks must outlive their installation; install null to restore the system clock.
struct ClockHooks {
    u64 (*counter)(void* user) = nullptr;
    u64 (*frequency)(void* user) = nullptr;
    u32 (*milliseconds)(void* user) = nullptr;
    void (*sleep)(void* user, u32 ms) = nullptr;
    void* user = nullptr;
    s32 (*minuteOfDay)(void* user) = nullptr;
};
void installClockHooks(const ClockHooks* hooks);

} // namespace port
