#pragma once

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace board {

// The wake semaphore of the task hand-over (count 0 or 1). A release that comes from another
// thread usually comes within microseconds, while a sleep and its wake-up cost two trips through
// the kernel; so a waiter first spins for the hand-over spin time and sleeps only after it. A
// release makes the kernel call only when a waiter sleeps. Any thread may call any operation.
class HandOverSemaphore {
public:
    // `spinFactor`: how many hand-over spin times a wait spins before it sleeps.
    explicit HandOverSemaphore(u32 spinFactor = 1) : mSpinFactor(spinFactor) {}
    HandOverSemaphore(const HandOverSemaphore&) = delete;
    HandOverSemaphore& operator=(const HandOverSemaphore&) = delete;

    // False, and no change, when the count is at its maximum of 1 already.
    bool release();
    // Takes the unit, waiting without time-out.
    void wait();
    // Takes the unit when there is one; never waits.
    bool tryWait();
    // True while a release waits to be taken; takes nothing.
    bool hasUnit() const { return mCount.load() == 1; }

private:
    const u32 mSpinFactor;
    std::atomic<s32> mCount{0};
    std::atomic<s32> mSleepers{0}; // waiters past their spin; a release then notifies
    std::mutex mMutex;             // guards the sleep on mWake, nothing else
    std::condition_variable mWake;
};

// How long a hand-over wait spins before it sleeps, in microseconds. 0 is the plain form: every
// wait sleeps at once. Set it with no board frame running.
inline constexpr u32 kDefaultHandOverSpinMicroseconds = 50;
// The dispatcher's semaphore spins this many spin times before it sleeps: it waits on it only when no
// task of its own thread can release it and another thread has to, which is no quick hand-over.
inline constexpr u32 kDispatcherSpinFactor = 1;
void setHandOverSpinMicroseconds(u32 microseconds);
u32 handOverSpinMicroseconds();

// One step of a short busy wait on another thread's write: a processor pause. False once the spin
// is spent (some tens of microseconds): a writer that takes that long has lost its processor, and
// the waiter should sleep in the kernel (HandOverSignal) rather than compete with it for one. It
// never yields its time slice: a yielding waiter stays runnable and keeps the scheduler busy.
class SpinBackoff {
public:
    bool pause();

private:
    u32 mSpins = 0;
};

// The wake-up of the hand-over's flag waits. Whoever changes a flag that another thread may wait
// for calls changed() after the store; a waiter spins a short while and then sleeps until the next
// change. A change costs two atomic operations and, only when a waiter sleeps, one kernel call.
class HandOverSignal {
public:
    void changed() {
        mChanges.fetch_add(1, std::memory_order_seq_cst);
        if (mSleepers.load(std::memory_order_seq_cst) != 0)
            port::wakeAddressWaiters(mChanges);
    }
    // Returns once `done()` is true; `done` reads the flags with acquire loads.
    template <typename Done> void waitUntil(Done done) {
        SpinBackoff backoff;
        for (;;) {
            const u32 seen = mChanges.load(std::memory_order_acquire);
            if (done())
                return;
            if (!backoff.pause()) {
                // Counted before the kernel looks at the word: a change after that look wakes it,
                // and one before it leaves the word unequal and the wait returns at once.
                mSleepers.fetch_add(1, std::memory_order_seq_cst);
                if (mChanges.load(std::memory_order_seq_cst) == seen)
                    port::waitOnAddress(mChanges, seen);
                mSleepers.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }

private:
    std::atomic<u32> mChanges{0};
    std::atomic<u32> mSleepers{0}; // waiters that may be asleep on mChanges
};

} // namespace board
