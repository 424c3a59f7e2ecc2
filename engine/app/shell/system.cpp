#include "engine/app/shell/system.h"

#include "engine/core/memory/allocator.h"
#include "port/sys/thread.h"

#include <atomic>

DV_DEFINE_ABSTRACT_CLASS(cSystem)

namespace {
// Never cleared once set: the main system turns it on with its first parallel job run.
std::atomic<bool> gForceLock{false};
} // namespace

void cSystem::registerProperties(DvPropertyList*) {}

void cSystem::reset() {}

void cSystem::move() {}

void cSystem::registerToolProperties(DvPropertyList*) {}

void cSystem::shiftOrigin(Vector3&, Vector3&) {}

void cSystem::lock() {
    const u32 self = port::currentThreadId();
    // Only this thread stores its own id, so a relaxed read tells whether it holds the lock.
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mDepth;
        return;
    }
    if (!mThreadSafe && !gForceLock.load(std::memory_order_acquire))
        return;
    mLock.enter();
    mOwner.store(self, std::memory_order_relaxed);
}

bool cSystem::tryLock() {
    const u32 self = port::currentThreadId();
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mDepth;
        return true;
    }
    if (!mThreadSafe && !gForceLock.load(std::memory_order_acquire))
        return true;
    if (!mLock.tryEnter())
        return false;
    mOwner.store(self, std::memory_order_relaxed);
    return true;
}

void cSystem::unlock() {
    if (mOwner.load(std::memory_order_relaxed) != port::currentThreadId())
        return;
    if (mDepth > 0) {
        --mDepth;
        return;
    }
    mOwner.store(0, std::memory_order_relaxed);
    mLock.leave();
}

void cSystem::setForceLock(bool on) {
    gForceLock.store(on, std::memory_order_release);
    // The memory layer's flag can only be switched on.
    if (on)
        setMultiThreadFlag();
}

bool cSystem::isForceLock() {
    return gForceLock.load(std::memory_order_acquire);
}
