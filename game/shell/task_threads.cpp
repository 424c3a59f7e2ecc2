#include "game/shell/task_threads.h"

#include "game/program/base/routine.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/shell/board_audio.h"
#include "port/sys/log.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <memory>

namespace board {
namespace {

constexpr const char* kLog = "board";

struct ThreadEntry {
    std::unique_ptr<cVBDTask> thread;
    std::unique_ptr<HandOverSemaphore> semaphore; // wake semaphore, count 0..1
    std::atomic<u8> busy{0};                      // 1 while the thread runs game code after a hand-over
};

// The whole task system. Its fields are touched by the thread that runs game code and, between
// board frames, by the game main thread; the flags polled in spin loops are atomics so that each
// thread sees the others' writes.
struct TaskSystem {
    ThreadEntry entries[kTaskThreadCount];
    std::atomic<cVBDTask*> binding[kTaskThreadCount] = {};
    u32 nextEntry = 0;
    std::unique_ptr<HandOverSemaphore> dispatcherSemaphore;
    std::atomic<s32> dispatcherActive{1};
    // Wakes the waits on a thread's state, the busy bytes and dispatcherActive: each change of
    // them is followed by signal.changed().
    HandOverSignal signal;
    PendingAudioFrame pendingAudio{nullptr, 0};
};

TaskSystem gSystem;
thread_local cVBDTask* tCurrentTask = nullptr;

void setState(cVBDTask* thread, s32 state) {
    thread->mState.store(state);
    gSystem.signal.changed();
}

bool changeState(cVBDTask* thread, s32 from, s32 to) {
    if (!thread->mState.compare_exchange_strong(from, to))
        return false;
    gSystem.signal.changed();
    return true;
}

void setBusy(ThreadEntry& entry, u8 busy) {
    entry.busy.store(busy, std::memory_order_release);
    gSystem.signal.changed();
}

void setDispatcherActive(s32 active) {
    gSystem.dispatcherActive.store(active);
    gSystem.signal.changed();
}

// A task thread released from its semaphore runs game code only once the dispatcher waits, unless
// it was cancelled meanwhile.
void waitForDispatcherToWait(cVBDTask* thread) {
    gSystem.signal.waitUntil(
        [thread] { return gSystem.dispatcherActive.load() == 0 || thread->mState.load() <= kVbdReleased; });
}

[[noreturn]] void endCurrentTask(cVBDTask* thread) {
    setBusy(gSystem.entries[thread->mThreadIndex], 0);
    std::longjmp(thread->mJumpBuffer, 1);
}

// Waits for a thread of another task to end and frees its entry at once.
void joinAndFree(u32 entryIndex) {
    ThreadEntry& entry = gSystem.entries[entryIndex];
    if (!entry.thread)
        return;
    entry.thread->join();
    entry.thread.reset();
    setBusy(entry, 0);
    while (entry.semaphore && entry.semaphore->tryWait()) { // a release nobody consumed
    }
}

// Cancels a task thread that is not the caller's: it ends without running game code again.
void cancelThread(cVBDTask* thread) {
    if (thread == tCurrentTask) {
        // The running task cancels itself: it ends when it next hands control back.
        setState(thread, kVbdCancelRequested);
        return;
    }
    for (;;) {
        gSystem.signal.waitUntil([thread] { return thread->mState.load() != kVbdRunning; });
        const s32 state = thread->mState.load();
        if (state == kVbdRunning)
            continue;
        if (state < kVbdWaiting || changeState(thread, state, kVbdReleased))
            break;
    }
    thread->mpSemaphore->release();
    joinAndFree(static_cast<u32>(thread->mThreadIndex));
}

cVBDTask* boundThread(s32 index) {
    if (index < 0 || index >= static_cast<s32>(kTaskThreadCount))
        return nullptr;
    return gSystem.binding[index].load();
}

// Frees the entries of threads that have ended.
void reclaimEndedThreads() {
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        cVBDTask* thread = gSystem.entries[i].thread.get();
        if (thread && thread->getState() == DvThread::kStateFinished && thread != tCurrentTask)
            joinAndFree(i);
    }
}

s32 findFreeEntry() {
    for (u32 n = 0; n < kTaskThreadCount; ++n) {
        u32 i = (gSystem.nextEntry + n) % kTaskThreadCount;
        if (!gSystem.entries[i].thread)
            return static_cast<s32>(i);
    }
    return -1;
}

} // namespace

DV_DEFINE_CLASS(cVBDTask)

cVBDTask::cVBDTask(u32 stackBytes, u32 entry) : DvThread(stackBytes, entry, nullptr), mpEntry(entry) {}

cVBDTask::~cVBDTask() {
    // The body uses this object's own fields: it must have ended before they go.
    join();
}

void cVBDTask::run(u32) {
    tCurrentTask = this;
    s32 expected = kVbdCreated;
    if (mpEntry == 0 || mpSemaphore == nullptr || !changeState(this, expected, kVbdWaiting)) {
        setState(this, kVbdFinished);
        return;
    }
    mpSemaphore->wait();
    // The first run follows the same hand-over as every later one: game code starts only once
    // the dispatcher waits, and the entry is busy while it runs, so the dispatcher cannot go on
    // before this task has handed control back (or ended and left its slot).
    waitForDispatcherToWait(this);
    ThreadEntry& entry = gSystem.entries[mThreadIndex];
    setBusy(entry, 1);
    if (!changeState(this, kVbdWaiting, kVbdRunning)) {
        setBusy(entry, 0);
        setState(this, kVbdFinished);
        return;
    }
    if (setjmp(mJumpBuffer) == 0) {
        callRoutine(mpEntry);
        // The task's first routine returned instead of ending the task: end it as exitTask
        // does, so the dispatcher gets control back rather than waiting for ever.
        exitTask();
    }
    setState(this, kVbdFinished);
}

size_t taskThreadStackBytes(u32 requestedBytes) {
    return std::max<size_t>(requestedBytes, kMinimumTaskStackBytes);
}

void resetTaskTable() {
    // Threads left from an earlier run are ended properly rather than forgotten.
    if (liveTaskThreadCount() != 0)
        destroyTaskSystem();
    for (u32 i = 0; i < kTaskThreadCount; ++i)
        gSystem.binding[i].store(nullptr);
    gSystem.dispatcherSemaphore.reset();
}

void createTaskSystem() {
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        ThreadEntry& entry = gSystem.entries[i];
        gSystem.binding[i].store(nullptr);
        entry.thread.reset();
        entry.semaphore = std::make_unique<HandOverSemaphore>();
        setBusy(entry, 0);
    }
    gSystem.nextEntry = 0;
    if (!gSystem.dispatcherSemaphore)
        gSystem.dispatcherSemaphore = std::make_unique<HandOverSemaphore>(kDispatcherSpinFactor);
    setDispatcherActive(1);
}

void clearTaskFlags() {
    gSystem.pendingAudio = {nullptr, 0};
    clearBoardAudioFlags();
}

void destroyTaskSystem() {
    setDispatcherActive(0);
    for (ThreadEntry& entry : gSystem.entries) {
        if (!entry.thread)
            continue;
        setState(entry.thread.get(), kVbdCancelRequested);
        entry.semaphore->release();
    }
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        joinAndFree(i);
        gSystem.binding[i].store(nullptr);
        gSystem.entries[i].semaphore.reset();
    }
    gSystem.dispatcherSemaphore.reset();
    setDispatcherActive(1);
}

void releaseWaitingTasks() {
    setDispatcherActive(1);
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        ThreadEntry& entry = gSystem.entries[i];
        cVBDTask* thread = entry.thread.get();
        if (!thread)
            continue;
        if (changeState(thread, kVbdCancelRequested, kVbdReleased))
            entry.semaphore->release();
        if (thread->getState() == DvThread::kStateFinished)
            joinAndFree(i);
    }
}

bool hostCreateTask(const TaskCreateRequest& request) {
    if (request.slotIndex >= kTaskThreadCount || !gSystem.dispatcherSemaphore)
        return false;
    if (request.entry == 0) {
        // Its thread would end before its first hand-over, and the dispatcher would wait on it
        // for ever.
        PORT_LOG_WARNING(kLog, "task for slot %u has no entry routine; not created", request.slotIndex);
        return false;
    }
    if (cVBDTask* old = gSystem.binding[request.slotIndex].exchange(nullptr))
        cancelThread(old);

    s32 index = findFreeEntry();
    if (index < 0) {
        reclaimEndedThreads();
        index = findFreeEntry();
    }
    if (index < 0) {
        PORT_LOG_WARNING(kLog, "no free task thread for slot %u", request.slotIndex);
        return false;
    }
    ThreadEntry& entry = gSystem.entries[index];
    const u32 stackBytes = static_cast<u32>(taskThreadStackBytes(request.stackBytes));
    std::unique_ptr<cVBDTask> thread(new cVBDTask(stackBytes, request.entry));
    if (!thread || !thread->hasSystemThread()) {
        PORT_LOG_WARNING(kLog, "task thread for slot %u could not be created", request.slotIndex);
        return false;
    }
    thread->mpSemaphore = entry.semaphore.get();
    thread->mThreadIndex = index;
    cVBDTask* raw = thread.get();
    entry.thread = std::move(thread);
    setBusy(entry, 0);
    gSystem.binding[request.slotIndex].store(raw);
    raw->start();
    gSystem.nextEntry = (static_cast<u32>(index) + 1) % kTaskThreadCount;
    return true;
}

void hostWakeTask(s32 index) {
    if (index < 0) {
        if (gSystem.dispatcherSemaphore)
            gSystem.dispatcherSemaphore->release();
        return;
    }
    cVBDTask* thread = boundThread(index);
    if (!thread)
        return;
    gSystem.signal.waitUntil([thread] { return thread->mState.load() == kVbdWaiting; });
    thread->mpSemaphore->release();
}

void hostWaitTask(s32 index) {
    if (index < 0) {
        if (!gSystem.dispatcherSemaphore)
            return;
        setDispatcherActive(0);
        gSystem.dispatcherSemaphore->wait();
        setDispatcherActive(1);
        gSystem.signal.waitUntil([] {
            for (const ThreadEntry& entry : gSystem.entries)
                if (entry.busy.load(std::memory_order_acquire) != 0)
                    return false;
            return true;
        });
        return;
    }
    // A task hands control back. It is always the calling thread; when the slot is no longer
    // bound to it, it was killed or replaced and ends here.
    cVBDTask* thread = tCurrentTask;
    if (!thread)
        return;
    ThreadEntry& entry = gSystem.entries[thread->mThreadIndex];
    if (boundThread(index) != thread || !changeState(thread, kVbdRunning, kVbdWaiting))
        endCurrentTask(thread);
    setBusy(entry, 0);
    thread->mpSemaphore->wait();
    // Run only once the dispatcher has entered its wait; a cancelled thread need not wait.
    waitForDispatcherToWait(thread);
    if (thread->mState.load() <= kVbdReleased)
        endCurrentTask(thread);
    setBusy(entry, 1);
    if (!changeState(thread, kVbdWaiting, kVbdRunning))
        endCurrentTask(thread);
}

void hostCancelTask(s32 index) {
    if (index < 0 || index >= static_cast<s32>(kTaskThreadCount))
        return;
    if (cVBDTask* thread = gSystem.binding[index].exchange(nullptr))
        cancelThread(thread);
}

void hostExitTask(s32 index) {
    // The dispatcher's index names no task: ending the caller would leave the dispatcher waiting
    // for a hand-back that never comes.
    if (index < 0)
        return;
    cVBDTask* thread = tCurrentTask;
    if (!thread)
        return; // not on a task thread: there is nothing to end
    if (index < static_cast<s32>(kTaskThreadCount)) {
        cVBDTask* expected = thread;
        gSystem.binding[index].compare_exchange_strong(expected, nullptr);
    }
    endCurrentTask(thread);
}

void hostSubmitAudioFrame(const s16* samples, u32 bytes) {
    gSystem.pendingAudio = {samples, bytes};
}

PendingAudioFrame pendingAudioFrame() {
    return gSystem.pendingAudio;
}

const TaskHostCallbacks kTaskHostCallbacks = {
    hostCreateTask, hostWakeTask, hostWakeTask,         hostWaitTask,
    hostCancelTask, hostExitTask, hostSubmitAudioFrame,
};

u32 liveTaskThreadCount() {
    u32 n = 0;
    for (const ThreadEntry& entry : gSystem.entries)
        if (entry.thread)
            ++n;
    return n;
}

bool slotHasThread(u32 slot) {
    return slot < kTaskThreadCount && gSystem.binding[slot].load() != nullptr;
}

} // namespace board
