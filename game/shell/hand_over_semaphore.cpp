#include "game/shell/hand_over_semaphore.h"

#include "port/sys/thread.h"

#include <chrono>
#include <thread>

namespace board {
namespace {

std::atomic<u32> gHandOverSpinMicroseconds{kDefaultHandOverSpinMicroseconds};

// Pauses before a spinner starts yielding its time slice, and yields before it is told to sleep.
constexpr u32 kPausesBeforeYield = 64;
constexpr u32 kYieldsBeforeSleep = 16;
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
    if (mSpins < kPausesBeforeYield) {
        ++mSpins;
        port::cpuRelax();
        return true;
    }
    std::this_thread::yield();
    if (mSpins < kPausesBeforeYield + kYieldsBeforeSleep) {
        ++mSpins;
        return true;
    }
    return false;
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
        SpinBackoff backoff;
        for (u32 spins = 1;; ++spins) {
            backoff.pause();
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
