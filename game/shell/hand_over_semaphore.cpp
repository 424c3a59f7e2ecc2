#include "game/shell/hand_over_semaphore.h"

#include "port/sys/thread.h"

#include <chrono>

namespace board {
namespace {

std::atomic<u32> gHandOverSpinMicroseconds{kDefaultHandOverSpinMicroseconds};

// Pauses before a spinner is told to sleep: some 15-50 us at the 40-140 cycles a pause takes.
constexpr u32 kPausesBeforeSleep = 1024;
// Spins between two looks at the clock.
constexpr u32 kSpinsPerClockRead = 32;

} // namespace

void setHandOverSpinMicroseconds(u32 microseconds) {
    gHandOverSpinMicroseconds.store(microseconds, std::memory_order_relaxed);
}

u32 handOverSpinMicroseconds() {
    return gHandOverSpinMicroseconds.load(std::memory_order_relaxed);
}

bool SpinBackoff::pause() {
    if (mSpins >= kPausesBeforeSleep)
        return false;
    ++mSpins;
    port::cpuRelax();
    return true;
}

bool HandOverSemaphore::release() {
    s32 expected = 0;
    if (!mCount.compare_exchange_strong(expected, 1))
        return false;
    // Ordered after the count's store: a waiter that counted itself a sleeper before this load
    // is woken; one that did so after it finds the count on its own look under the mutex.
    if (mSleepers.load() != 0) {
        std::lock_guard<std::mutex> guard(mMutex);
        mWake.notify_one();
    }
    return true;
}

bool HandOverSemaphore::tryWait() {
    s32 expected = 1;
    return mCount.load() == 1 && mCount.compare_exchange_strong(expected, 0);
}

void HandOverSemaphore::wait() {
    if (tryWait())
        return;
    if (const u32 spinMicroseconds = handOverSpinMicroseconds(); spinMicroseconds != 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::microseconds(u64{spinMicroseconds} * mSpinFactor);
        for (u32 spins = 1;; ++spins) {
            port::cpuRelax();
            if (tryWait())
                return;
            if (spins % kSpinsPerClockRead == 0 && Clock::now() >= deadline)
                break;
        }
    }
    std::unique_lock<std::mutex> lock(mMutex);
    mSleepers.fetch_add(1);
    while (!tryWait())
        mWake.wait(lock);
    mSleepers.fetch_sub(1);
}

} // namespace board
