#pragma once

#include "engine/core/system/dv_thread.h"
#include "game/shell/hand_over_semaphore.h"

#include <atomic>
#include <csetjmp>

namespace board {

// States of a task thread (distinct from the game program's own task states).
enum VbdTaskState : s32 {
    kVbdFinished = 0,
    kVbdCancelRequested = 1,
    kVbdReleased = 2,
    kVbdRunning = 3,
    kVbdWaiting = 4,
    kVbdCreated = 5,
};

// One task of the game program. A task stops anywhere in a routine chain by handing control back
// and ends from any depth by a long jump back into run(): the frames it skips are plain routines
// and callbacks, which hold nothing that needs destroying. The task system (task_threads.cpp) owns
// every instance it makes and drives its fields; it runs the body on a context of its own, switched
// on the thread that runs the dispatcher, so the object has no system thread. An instance made by
// the class factory is an engine thread like any other, whose body ends at once.
class cVBDTask : public DvThread {
    DV_DECLARE_CLASS(cVBDTask)
public:
    // `entry` is the routine handle of the task's first routine (also the run argument); 0 gives a
    // thread that ends at once.
    explicit cVBDTask(u32 stackBytes = kFactoryStackSize, u32 entry = 0);
    // The task system's form: no system thread; the body runs when the task system switches to it.
    struct RunByTaskSystem {};
    cVBDTask(RunByTaskSystem, u32 entry);
    ~cVBDTask() override;

    bool isAlive() override { return true; }
    void registerProperties(DvPropertyList*) override {}
    void run(u32 argument) override;

    std::atomic<s32> mState{kVbdCreated}; // VbdTaskState
    u32 mpEntry = 0;
    HandOverSemaphore* mpSemaphore = nullptr; // the wake semaphore of its thread-table entry
    std::jmp_buf mJumpBuffer;
    s32 mThreadIndex = -1;
};

// Registers the game shell's classes in their fixed order, after the engine's. Start-up thread
// only; a second call does nothing.
void registerGameShellClasses();

} // namespace board
