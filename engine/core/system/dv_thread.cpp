#include "engine/core/system/dv_thread.h"

#include "port/sys/clock.h"

#include <cstring>

DV_DEFINE_CLASS(DvThread)

DvThread::DvThread(u32 stackSize, u32 argument, const char* name) : mArgument(argument) {
    std::strncpy(mName, name ? name : "DvThread", kNameSize);
    mName[kNameSize - 1] = '\0';
    mpThread = port::createSuspendedThread(&DvThread::entry, this, stackSize, mName);
}

DvThread::DvThread(WithoutSystemThread, u32 argument, const char* name) : mArgument(argument) {
    std::strncpy(mName, name ? name : "DvThread", kNameSize);
    mName[kNameSize - 1] = '\0';
}

DvThread::~DvThread() {
    join();
    if (mpThread) {
        // The entry routine has returned; this only reaps the system thread.
        mpThread->join();
        mpThread.reset();
    }
}

void DvThread::run(u32) {}

void DvThread::start() {
    port::ScopedLock lock(mLock);
    if (mState.load(std::memory_order_relaxed) != kStateCreated)
        return;
    mState.store(kStateRunning, std::memory_order_release);
    if (mpThread)
        mpThread->resume();
}

void DvThread::join() {
    {
        port::ScopedLock lock(mLock);
        if (mExitRequested.load(std::memory_order_relaxed))
            return;
        mExitRequested.store(true, std::memory_order_release);
        if (mState.load(std::memory_order_relaxed) == kStateCreated) {
            mState.store(kStateRunning, std::memory_order_release);
            if (mpThread)
                mpThread->resume();
        }
    }
    // Without a thread there is no body to wait for.
    if (mpThread) {
        do {
            port::sleepMs(1);
        } while (mpThread->exitCode() == port::kStillActive);
    }
    port::ScopedLock lock(mLock);
    mState.store(kStateFinished, std::memory_order_release);
}

bool DvThread::setPriority(int priority) {
    if (!mpThread)
        return false;
    port::ThreadPriority hint;
    switch (priority) {
    case -15:
        hint = port::ThreadPriority::Idle;
        break;
    case -2:
        hint = port::ThreadPriority::Lowest;
        break;
    case -1:
        hint = port::ThreadPriority::BelowNormal;
        break;
    case 0:
        hint = port::ThreadPriority::Normal;
        break;
    case 1:
        hint = port::ThreadPriority::AboveNormal;
        break;
    case 2:
    case 15: // time critical: a hint like the others, so the highest we give
        hint = port::ThreadPriority::Highest;
        break;
    default:
        return false;
    }
    return mpThread->setPriority(hint);
}

u32 DvThread::entry(void* param) {
    auto* self = static_cast<DvThread*>(param);
    if (self->isExitRequested())
        return 0;
    {
        port::ScopedLock lock(self->mLock);
        self->mState.store(kStateRunning, std::memory_order_release);
    }
    self->run(self->mArgument);
    {
        port::ScopedLock lock(self->mLock);
        self->mState.store(kStateFinished, std::memory_order_release);
    }
    return 0;
}
