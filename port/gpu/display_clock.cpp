#include "port/gpu/display_clock.h"

#include "port/sys/clock.h"

#include <atomic>

namespace port::gpu {
namespace {

std::atomic<bool> gPresentPacing{false};

} // namespace

void DisplayClock::waitForRefresh() {
    const u32 now = port::millisecondTime();
    if (!mStarted) {
        mStarted = true;
        mStartMs = now;
        mRefreshes = 0;
        return;
    }
    ++mRefreshes;
    // Whole refreshes from the start, so the milliseconds' rounding does not add up.
    const u32 due = mStartMs + static_cast<u32>(mRefreshes * 1000 / mHz);
    const s32 late = static_cast<s32>(now - due);
    if (late > static_cast<s32>(1000 / mHz)) {
        mStartMs = now;
        mRefreshes = 0;
        return;
    }
    if (late < 0)
        port::sleepMs(static_cast<u32>(-late));
}

void setPresentPacing(bool paced) {
    gPresentPacing.store(paced, std::memory_order_relaxed);
}

bool presentPacing() {
    return gPresentPacing.load(std::memory_order_relaxed);
}

} // namespace port::gpu
