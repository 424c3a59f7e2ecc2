#include "engine/network/net_clock.h"

#include "port/sys/clock.h"
#include "port/sys/sync.h"

#include <atomic>

namespace {

// The one clock of the process, made during static initialisation and never torn down early: the
// critical section and the atomics are constant-initialised.
struct DvNetClock {
    port::CriticalSection lock; // guards the updates of both fields
    std::atomic<u64> total{0};
    u32 last = port::millisecondTime();
};

DvNetClock netTickClock;

} // namespace

void netTickUpdate() {
    port::ScopedLock guard(netTickClock.lock);
    const u32 now = port::millisecondTime();
    // Unsigned difference: a wrap of the system timer still counts forwards.
    if (now != netTickClock.last)
        netTickClock.total.fetch_add(static_cast<u32>(now - netTickClock.last), std::memory_order_relaxed);
    netTickClock.last = now;
}

u64 netTickMs() {
    return netTickClock.total.load(std::memory_order_relaxed);
}
