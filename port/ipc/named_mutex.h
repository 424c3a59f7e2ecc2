#pragma once

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// A mutex that every process opening the same name shares. Not re-entrant. When its owner dies
// holding it, the next waiter gets it.
class NamedMutex {
public:
    // Created not owned. Null when the runtime folder or the mutex's file cannot be made.
    static std::unique_ptr<NamedMutex> createOrOpen(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when taken within `timeoutMs` (kWaitInfinite waits for ever).
    bool lock(u32 timeoutMs = kWaitInfinite);
    void unlock();

private:
    NamedMutex() = default;
    struct State;
    std::unique_ptr<State> mState;
};

// Holds a named mutex for the guard's scope (waiting without limit).
class NamedMutexLock {
public:
    explicit NamedMutexLock(NamedMutex& mutex) : mMutex(mutex) { mMutex.lock(); }
    ~NamedMutexLock() { mMutex.unlock(); }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

private:
    NamedMutex& mMutex;
};

} // namespace port
