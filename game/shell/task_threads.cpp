#include "game/shell/task_threads.h"

#include "game/program/base/routine.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/shell/board_audio.h"
#include "port/sys/fiber.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cassert>
#include <csetjmp>
#include <iterator>
#include <memory>

namespace board {
namespace {

constexpr const char* kLog = "board";

// An entry of the thread table. Its context (and the stack behind it) outlives the tasks that run
// on it: a new task of the entry starts its body again on the same stack.
struct ThreadEntry {
    std::unique_ptr<cVBDTask> thread;
    std::unique_ptr<HandOverSemaphore> semaphore; // wake semaphore, count 0..1
    port::Fiber context;
    u8 busy = 0; // 1 while the task runs game code after a hand-over
};

// The whole task system. A task runs on its entry's context, switched in on the thread that runs
// the dispatcher: a hand-over is a switch between two stacks of one thread, with no kernel wake-up,
// and only one task or the dispatcher runs at a time by construction. The semaphores record who
// has been handed control; the dispatcher's wait switches to the task that has, and a task's wait
// switches back.
struct TaskSystem {
    ThreadEntry entries[kTaskThreadCount];
    cVBDTask* binding[kTaskThreadCount] = {};
    u32 nextEntry = 0;
    std::unique_ptr<HandOverSemaphore> dispatcherSemaphore;
    s32 dispatcherActive = 1;
    PendingAudioFrame pendingAudio{nullptr, 0};
};

TaskSystem gSystem;
// The task whose context runs now; null on the dispatcher's side. Plain, not thread-local: a task
// may be resumed on another thread than the one it stopped on.
cVBDTask* gCurrentTask = nullptr;

void setState(cVBDTask* thread, s32 state) {
    thread->mState.store(state);
}

bool changeState(cVBDTask* thread, s32 from, s32 to) {
    return thread->mState.compare_exchange_strong(from, to);
}

ThreadEntry& entryOf(const cVBDTask* thread) {
    return gSystem.entries[thread->mThreadIndex];
}

// Runs the task of `entry` on its context until it hands control back or ends.
void switchTo(ThreadEntry& entry) {
    cVBDTask* const previous = gCurrentTask;
    gCurrentTask = entry.thread.get();
    entry.context.resume();
    gCurrentTask = previous;
}

// Inside a task: gives the processor back until the task's semaphore holds a unit.
void waitForRelease(cVBDTask* thread) {
    ThreadEntry& entry = entryOf(thread);
    while (!thread->mpSemaphore->tryWait())
        entry.context.suspend();
}

[[noreturn]] void endCurrentTask(cVBDTask* thread) {
    entryOf(thread).busy = 0;
    std::longjmp(thread->mJumpBuffer, 1);
}

// Ends the task of an entry that is not the running one: a task that has not ended is stopped at a
// hand-over (or has not begun), so it is marked released and switched to once; it sees the mark
// and ends without running game code. The entry is free afterwards.
void endAndFree(u32 entryIndex) {
    ThreadEntry& entry = gSystem.entries[entryIndex];
    cVBDTask* thread = entry.thread.get();
    if (!thread)
        return;
    assert(!entry.context.isRunning()); // only the running task's own caller chain runs
    if (!entry.context.hasFinished()) {
        const s32 state = thread->mState.load();
        if (state > kVbdReleased)
            changeState(thread, state, kVbdReleased);
        thread->mpSemaphore->release();
        if (entry.context.isSuspended())
            switchTo(entry);
    }
    entry.thread.reset();
    entry.busy = 0;
    while (entry.semaphore && entry.semaphore->tryWait()) { // a release nobody consumed
    }
}

// Cancels a task that is not the caller's at once; the running task that cancels itself ends when
// it next hands control back.
void cancelThread(cVBDTask* thread) {
    if (thread == gCurrentTask) {
        setState(thread, kVbdCancelRequested);
        return;
    }
    endAndFree(static_cast<u32>(thread->mThreadIndex));
}

cVBDTask* boundThread(s32 index) {
    if (index < 0 || index >= static_cast<s32>(kTaskThreadCount))
        return nullptr;
    return gSystem.binding[index];
}

bool hasEnded(const ThreadEntry& entry) {
    return entry.thread && entry.context.hasFinished();
}

// Frees the entries of tasks that have ended.
void reclaimEndedThreads() {
    for (u32 i = 0; i < kTaskThreadCount; ++i)
        if (hasEnded(gSystem.entries[i]))
            endAndFree(i);
}

s32 findFreeEntry() {
    for (u32 n = 0; n < kTaskThreadCount; ++n) {
        u32 i = (gSystem.nextEntry + n) % kTaskThreadCount;
        if (!gSystem.entries[i].thread)
            return static_cast<s32>(i);
    }
    return -1;
}

// The task the dispatcher has handed control to: stopped on its context, its semaphore released.
ThreadEntry* releasedTask() {
    for (ThreadEntry& entry : gSystem.entries)
        if (entry.thread && entry.context.isSuspended() && entry.semaphore->hasUnit())
            return &entry;
    return nullptr;
}

void runTaskBody(void* task) {
    cVBDTask* thread = static_cast<cVBDTask*>(task);
    thread->run(thread->mpEntry);
}

} // namespace

DV_DEFINE_CLASS(cVBDTask)

cVBDTask::cVBDTask(u32 stackBytes, u32 entry) : DvThread(stackBytes, entry, nullptr), mpEntry(entry) {}

cVBDTask::cVBDTask(RunByTaskSystem, u32 entry) : DvThread(WithoutSystemThread{}, entry), mpEntry(entry) {}

cVBDTask::~cVBDTask() {
    // The body uses this object's own fields: it must have ended before they go.
    join();
}

void cVBDTask::run(u32) {
    s32 expected = kVbdCreated;
    // Only the task system's own tasks have a semaphore; a factory-made instance ends at once.
    if (mpEntry == 0 || mpSemaphore == nullptr || !changeState(this, expected, kVbdWaiting)) {
        setState(this, kVbdFinished);
        return;
    }
    waitForRelease(this);
    // The first run follows the same hand-over as every later one: the entry is busy while the
    // task runs, and a task cancelled before it began ends here.
    ThreadEntry& entry = entryOf(this);
    entry.busy = 1;
    if (!changeState(this, kVbdWaiting, kVbdRunning)) {
        entry.busy = 0;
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
    // Tasks left from an earlier run are ended properly rather than forgotten.
    if (liveTaskThreadCount() != 0)
        destroyTaskSystem();
    for (u32 i = 0; i < kTaskThreadCount; ++i)
        gSystem.binding[i] = nullptr;
    gSystem.dispatcherSemaphore.reset();
}

void createTaskSystem() {
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        ThreadEntry& entry = gSystem.entries[i];
        gSystem.binding[i] = nullptr;
        entry.thread.reset();
        entry.semaphore = std::make_unique<HandOverSemaphore>();
        entry.busy = 0;
    }
    gSystem.nextEntry = 0;
    if (!gSystem.dispatcherSemaphore)
        gSystem.dispatcherSemaphore = std::make_unique<HandOverSemaphore>(kDispatcherSpinFactor);
    gSystem.dispatcherActive = 1;
}

void clearTaskFlags() {
    gSystem.pendingAudio = {nullptr, 0};
    clearBoardAudioFlags();
}

void destroyTaskSystem() {
    gSystem.dispatcherActive = 0;
    for (ThreadEntry& entry : gSystem.entries)
        if (entry.thread)
            setState(entry.thread.get(), kVbdCancelRequested);
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        endAndFree(i);
        gSystem.binding[i] = nullptr;
        gSystem.entries[i].semaphore.reset();
    }
    gSystem.dispatcherSemaphore.reset();
    gSystem.dispatcherActive = 1;
}

void releaseWaitingTasks() {
    gSystem.dispatcherActive = 1;
    for (u32 i = 0; i < kTaskThreadCount; ++i) {
        ThreadEntry& entry = gSystem.entries[i];
        cVBDTask* thread = entry.thread.get();
        if (!thread)
            continue;
        // A cancelled task ends now; one that has ended leaves its entry.
        if (changeState(thread, kVbdCancelRequested, kVbdReleased) || entry.context.hasFinished())
            endAndFree(i);
    }
}

bool hostCreateTask(const TaskCreateRequest& request) {
    if (request.slotIndex >= kTaskThreadCount || !gSystem.dispatcherSemaphore)
        return false;
    if (request.entry == 0) {
        // Its task would end before its first hand-over, and the dispatcher would wait on it
        // for ever.
        PORT_LOG_WARNING(kLog, "task for slot %u has no entry routine; not created", request.slotIndex);
        return false;
    }
    if (cVBDTask* old = gSystem.binding[request.slotIndex]) {
        gSystem.binding[request.slotIndex] = nullptr;
        cancelThread(old);
    }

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
    auto thread = std::make_unique<cVBDTask>(cVBDTask::RunByTaskSystem{}, request.entry);
    thread->mpSemaphore = entry.semaphore.get();
    thread->mThreadIndex = index;
    if (!entry.context.start(&runTaskBody, thread.get(), taskThreadStackBytes(request.stackBytes))) {
        PORT_LOG_WARNING(kLog, "task thread for slot %u could not be created", request.slotIndex);
        return false;
    }
    cVBDTask* raw = thread.get();
    entry.thread = std::move(thread);
    entry.busy = 0;
    gSystem.binding[request.slotIndex] = raw;
    gSystem.nextEntry = (static_cast<u32>(index) + 1) % kTaskThreadCount;
    return true;
}

void hostWakeTask(s32 index) {
    if (index < 0) {
        if (gSystem.dispatcherSemaphore)
            gSystem.dispatcherSemaphore->release();
        return;
    }
    // A task that is not running is stopped at its wait (or has not begun, and takes the unit at
    // its first wait): the release is all it needs.
    if (cVBDTask* thread = boundThread(index))
        thread->mpSemaphore->release();
}

void hostWaitTask(s32 index) {
    if (index < 0) {
        if (!gSystem.dispatcherSemaphore)
            return;
        gSystem.dispatcherActive = 0;
        // Runs the task handed control until one hands it back to the dispatcher. With none to
        // run, only another thread can release the dispatcher: a real wait.
        while (!gSystem.dispatcherSemaphore->tryWait()) {
            ThreadEntry* next = releasedTask();
            if (next == nullptr) {
                gSystem.dispatcherSemaphore->wait();
                break;
            }
            switchTo(*next);
        }
        // A task clears its busy byte before it hands control back.
        assert(std::none_of(std::begin(gSystem.entries), std::end(gSystem.entries),
                            [](const ThreadEntry& entry) { return entry.busy != 0; }));
        gSystem.dispatcherActive = 1;
        return;
    }
    // A task hands control back. It is always the caller; when the slot is no longer bound to it,
    // it was killed or replaced and ends here.
    cVBDTask* thread = gCurrentTask;
    if (!thread)
        return;
    ThreadEntry& entry = entryOf(thread);
    if (boundThread(index) != thread || !changeState(thread, kVbdRunning, kVbdWaiting))
        endCurrentTask(thread);
    entry.busy = 0;
    waitForRelease(thread);
    // Released by the dispatcher's wait, or cancelled meanwhile.
    if (thread->mState.load() <= kVbdReleased)
        endCurrentTask(thread);
    entry.busy = 1;
    if (!changeState(thread, kVbdWaiting, kVbdRunning))
        endCurrentTask(thread);
}

void hostCancelTask(s32 index) {
    if (index < 0 || index >= static_cast<s32>(kTaskThreadCount))
        return;
    if (cVBDTask* thread = gSystem.binding[index]) {
        gSystem.binding[index] = nullptr;
        cancelThread(thread);
    }
}

void hostExitTask(s32 index) {
    // The dispatcher's index names no task: ending the caller would leave the dispatcher waiting
    // for a hand-back that never comes.
    if (index < 0)
        return;
    cVBDTask* thread = gCurrentTask;
    if (!thread)
        return; // not inside a task: there is nothing to end
    if (index < static_cast<s32>(kTaskThreadCount) && gSystem.binding[index] == thread)
        gSystem.binding[index] = nullptr;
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
    return slot < kTaskThreadCount && gSystem.binding[slot] != nullptr;
}

} // namespace board
