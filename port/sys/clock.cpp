#include "port/sys/clock.h"

#include <atomic>
#include <ctime>

namespace port {
namespace {

std::atomic<const ClockHooks*> gClockHooks{nullptr};

u64 monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

} // namespace

void installClockHooks(const ClockHooks* hooks) {
    gClockHooks.store(hooks, std::memory_order_release);
}

void sleepMs(u32 ms) {
    const ClockHooks* hooks = gClockHooks.load(std::memory_order_acquire);
    if (hooks && hooks->sleep) {
        hooks->sleep(hooks->user, ms);
        return;
    }
    // 0 gives the processor away with the shortest real sleep the system has (a nanosecond, which
    // the timer slack makes some 50 us), so a loop around it waits asleep; a yield would leave the
    // thread runnable, and such a loop would keep the scheduler busy.
    timespec ts{static_cast<time_t>(ms / 1000), ms == 0 ? 1L : static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

u32 millisecondTime() {
    const ClockHooks* hooks = gClockHooks.load(std::memory_order_acquire);
    if (hooks && hooks->milliseconds)
        return hooks->milliseconds(hooks->user);
    return static_cast<u32>(monotonicNs() / 1000000ull);
}

s32 localMinuteOfDay() {
    const ClockHooks* hooks = gClockHooks.load(std::memory_order_acquire);
    if (hooks && hooks->minuteOfDay)
        return hooks->minuteOfDay(hooks->user);
    time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_hour * 60 + local.tm_min;
}

u64 performanceCounter() {
    const ClockHooks* hooks = gClockHooks.load(std::memory_order_acquire);
    if (hooks && hooks->counter)
        return hooks->counter(hooks->user);
    return monotonicNs();
}

u64 performanceFrequency() {
    const ClockHooks* hooks = gClockHooks.load(std::memory_order_acquire);
    if (hooks && hooks->frequency) {
        u64 f = hooks->frequency(hooks->user);
        return f ? f : 1;
    }
    return 1000000000ull;
}

} // namespace port
