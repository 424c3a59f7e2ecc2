#pragma once

#include "engine/core/classes/object.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <atomic>
#include <memory>

// The engine's thread object: owns one system thread, created suspended, that calls run() once
// started. Bodies poll isExitRequested() and return when it turns true.
//
// The destructor joins, but it runs after a derived class's members are gone: a derived class
// whose body uses its own members must call join() in its own destructor.
class DvThread : public DvObject {
    DV_DECLARE_CLASS(DvThread)
public:
    enum State : s32 {
        kStateCreated = 0, // suspended
        kStateRunning = 1,
        kStateFinished = 2,
    };

    static constexpr u32 kNameSize = 64; // keeps at most 63 characters
    static constexpr u32 kFactoryStackSize = 4096;

    // `stackSize` in bytes is a request (the system raises small stacks); a null `name` gives
    // "DvThread". The thread does not run until start() or join().
    explicit DvThread(u32 stackSize = kFactoryStackSize, u32 argument = 0, const char* name = nullptr);
    ~DvThread() override;
    DvThread(const DvThread&) = delete;
    DvThread& operator=(const DvThread&) = delete;

    // The body, on the object's thread. Empty here.
    virtual void run(u32 argument);

    // Resumes a created thread; does nothing in any other state.
    void start();
    // Requests the exit, resumes a thread that was never started (it then ends without running
    // the body) and waits for the thread to end, polling every 1 ms. Returns at once the second
    // time. Never call it from the object's own thread.
    void join();
    // A priority value of the system's scale (0 normal, 1 above normal, 2 highest, -1 below
    // normal, -2 lowest, -15 idle, 15 time critical). False for other values or without a thread.
    bool setPriority(int priority);

    // Any thread, without the lock.
    bool isExitRequested() const { return mExitRequested.load(std::memory_order_acquire); }
    s32 getState() const { return mState.load(std::memory_order_acquire); }

    // False when the system gave no thread: start() then runs nothing.
    bool hasSystemThread() const { return mpThread != nullptr; }

    const char* getName() const { return mName; }
    u32 getArgument() const { return mArgument; }

protected:
    // A thread object without a system thread, for a body that its owner runs by itself (on a
    // context of its own): start() runs nothing and join() does not wait.
    struct WithoutSystemThread {};
    DvThread(WithoutSystemThread, u32 argument, const char* name = nullptr);

private:
    static u32 entry(void* param);

    // Guards the state and the exit request in start, join and the entry routine.
    port::CriticalSection mLock;
    std::unique_ptr<port::Thread> mpThread;
    u32 mArgument = 0;
    std::atomic<bool> mExitRequested{false};
    char mName[kNameSize] = {};
    std::atomic<s32> mState{kStateCreated};
};
