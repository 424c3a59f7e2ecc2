#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"
#include "port/sys/sync.h"

#include <atomic>

// The base of every engine system: one instance per system class, created by the main system and
// living until shutdown. The main system fans the four operations below out to every system.
class cSystem : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cSystem)
public:
    cSystem() = default;
    ~cSystem() override = default;
    cSystem(const cSystem&) = delete;
    cSystem& operator=(const cSystem&) = delete;

    void registerProperties(DvPropertyList* list) override;

    virtual void reset();
    // Once per frame, on the game main thread.
    virtual void move();
    virtual void registerToolProperties(DvPropertyList* list);
    // Moves the world by `offset`; `origin` is the new absolute origin, or all zero.
    virtual void shiftOrigin(Vector3& offset, Vector3& origin);

    // Enter and leave the system's lock when the system is flagged thread-safe or the global
    // force-lock flag is on; otherwise they do nothing. Any thread. The owner may enter again (a
    // destructor run under the lock releases what it holds through the same system): only its
    // outermost unlock leaves the lock, and an unlock by a thread that holds nothing does nothing.
    void lock();
    void unlock();
    // lock() that gives up at once when another thread holds the lock: false then, and nothing to
    // unlock.
    bool tryLock();

    // Sets the force-lock flag and, when `on`, the memory layer's multi-thread flag. The main system
    // sets it on its first parallel job run; the flag then stays on for the rest of the run.
    static void setForceLock(bool on);
    static bool isForceLock();

    bool isThreadSafe() const { return mThreadSafe; }

protected:
    // A subclass sets it in its constructor when its state is reached from several threads.
    void setThreadSafe(bool on) { mThreadSafe = on; }

private:
    port::CriticalSection mLock;
    // The thread holding mLock (0 when free), so that an unlock after the force-lock flag came on
    // between a lock and its unlock never leaves a lock that was not entered.
    std::atomic<u32> mOwner{0};
    // Entries of the owner beyond its first; only the owner touches it.
    u32 mDepth = 0;
    bool mThreadSafe = false;
};

// Holds a system's lock (when it locks at all) for a scope.
class cSystemLock {
public:
    explicit cSystemLock(cSystem& system) : mSystem(system) { mSystem.lock(); }
    ~cSystemLock() { mSystem.unlock(); }
    cSystemLock(const cSystemLock&) = delete;
    cSystemLock& operator=(const cSystemLock&) = delete;

private:
    cSystem& mSystem;
};
