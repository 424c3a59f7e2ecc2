/*
 * Builds events and semaphores from a mutex, a condition variable and a small state guarded by
 * that mutex, and passes address waits straight to the kernel's futex call. Event and Semaphore
 * change their state under the lock and notify after releasing it; their blocking waits go through
 * waitFor, which rechecks the state on every wake-up.
 */
#include "port/sys/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>

namespace port {

namespace {

template <typename Predicate>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, u32 timeoutMs,
             Predicate ready) {
    // Kept apart because wait_for would treat 0xFFFFFFFF as a real time-out of about 49.7 days.
    if (timeoutMs == kWaitInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

struct Event::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool manualReset;
    bool signalled;
};

Event::Event(bool manualReset, bool initiallySignalled) : mState(std::make_unique<State>()) {
    mState->manualReset = manualReset;
    mState->signalled = initiallySignalled;
}

Event::~Event() = default;

void Event::set() {
    {
        std::lock_guard<std::mutex> guard(mState->mutex);
        mState->signalled = true;
    }
    // Read without the lock: manualReset is set in the constructor and does not change afterwards.
    if (mState->manualReset)
        mState->cv.notify_all();
    else
        mState->cv.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> guard(mState->mutex);
    mState->signalled = false;
}

bool Event::wait(u32 timeoutMs) {
    std::unique_lock<std::mutex> lock(mState->mutex);
    if (!waitFor(mState->cv, lock, timeoutMs, [this] { return mState->signalled; }))
        return false;
    // Still under the lock, so one set() of an auto-reset event lets a single waiter through.
    if (!mState->manualReset)
        mState->signalled = false;
    return true;
}

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    // Changed under the mutex; atomic so that a poll of an empty semaphore takes no lock.
    std::atomic<s32> count;
    s32 maximum;
};

Semaphore::Semaphore(s32 initialCount, s32 maximumCount) : mState(std::make_unique<State>()) {
    mState->count = initialCount;
    mState->maximum = maximumCount;
}

Semaphore::~Semaphore() = default;

bool Semaphore::release(s32 count) {
    {
        std::lock_guard<std::mutex> guard(mState->mutex);
        // Subtracting from the maximum avoids overflow in count + count. With maximum 5 and 3
        // units present, releasing 3 tests 3 > 2 and is refused; releasing 2 tests 3 > 3 and
        // passes.
        if (count <= 0 || mState->count > mState->maximum - count)
            return false;
        mState->count += count;
    }
    // One unit can satisfy one waiter; several units may satisfy several, and those left without
    // one go back to sleep.
    if (count == 1)
        mState->cv.notify_one();
    else
        mState->cv.notify_all();
    return true;
}

bool Semaphore::wait(u32 timeoutMs) {
    // A poll never enters the kernel, and one of an empty semaphore takes no lock: callers spin on it
    // beside the thread that releases it.
    if (timeoutMs == 0) {
        if (mState->count.load(std::memory_order_relaxed) <= 0)
            return false;
        std::lock_guard<std::mutex> lock(mState->mutex);
        // Another thread may have taken the last unit between the unlocked look and the lock.
        if (mState->count.load(std::memory_order_relaxed) <= 0)
            return false;
        mState->count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    std::unique_lock<std::mutex> lock(mState->mutex);
    if (!waitFor(mState->cv, lock, timeoutMs, [this] { return mState->count > 0; }))
        return false;
    --mState->count;
    return true;
}

static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free,
              "the kernel waits on the word itself");

void waitOnAddress(const std::atomic<u32>& word, u32 expected) {
    // The kernel compares the word with `expected` as it queues the thread, so a store followed by
    // a wake cannot slip in unnoticed. The result is ignored because the caller rechecks the word
    // anyway.
    syscall(SYS_futex, reinterpret_cast<const u32*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr,
            0);
}

void wakeAddressWaiters(std::atomic<u32>& word) {
    syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace port
