#pragma once

#include "port/sys/types.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace port {

// Wait forever.
inline constexpr u32 kWaitInfinite = 0xFFFFFFFFu;

// A lock usable from static storage before any constructor has run (constant-initialised).
// Not re-entrant: a thread that enters twice without leaving deadlocks.
class CriticalSection {
public:
    constexpr CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { mMutex.lock(); }
    bool tryEnter() { return mMutex.try_lock(); }
    void leave() { mMutex.unlock(); }

private:
    std::mutex mMutex;
};

// Holds a critical section for the guard's scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : mSection(section) { mSection.enter(); }
    ~ScopedLock() { mSection.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& mSection;
};

// Sleeps in the kernel while `word` holds `expected`; returns at once when it does not. Returns
// after a wakeAddressWaiters on the same word, or now and then for no reason: the caller looks at
// the word again. No spin and no yield before the sleep: the caller spins first if it wants to.
void waitOnAddress(const std::atomic<u32>& word, u32 expected);
// Wakes every thread asleep in waitOnAddress on `word` (one system call; call it after the store
// that ends their wait, and only when some may sleep).
void wakeAddressWaiters(std::atomic<u32>& word);

// A signalled/unsignalled flag threads wait on. An auto-reset event releases one waiter and
// falls back to unsignalled; a manual-reset event stays signalled until reset().
class Event {
public:
    Event(bool manualReset, bool initiallySignalled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was signalled within `timeoutMs` (kWaitInfinite waits for ever).
    bool wait(u32 timeoutMs = kWaitInfinite);

private:
    struct State;
    std::unique_ptr<State> mState;
};

// A counting semaphore with a ceiling.
class Semaphore {
public:
    Semaphore(s32 initialCount, s32 maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // False (and no change) when the count would pass the maximum.
    bool release(s32 count = 1);
    // True when a unit was taken within `timeoutMs`.
    bool wait(u32 timeoutMs = kWaitInfinite);

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace port
