#pragma once

#include "engine/app/shell/main_services.h"
#include "engine/app/shell/system.h"
#include "engine/core/system/dv_performance.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace port {
class Thread;
class Event;
class Semaphore;
} // namespace port

// The base of the application's main system: processor check, the frame clock, the job threads
// and the delayed-job threads. The game main thread creates it from its type record; a subclass
// creates the other systems and calls sMain::move first in its own move.
class sMain : public cSystem, public MainServices {
    DV_DECLARE_CLASS(sMain)
public:
    // A form-2 or form-3 job: the entry's own argument last.
    using JobFunctionWithArgument = void (*)(void* object, void* threadArgument, void* argument);
    using DelayedJobFunction = void (*)(void* object, void* argument);

    static constexpr u32 kJobTableTwoWord = 8096;   // entries of call forms 0 and 1
    static constexpr u32 kJobTableThreeWord = 5397; // entries of call forms 2 and 3
    static constexpr u32 kMaxJobThreads = 16;       // the caller and 15 job threads
    static constexpr u32 kMaxDelayedJobThreads = 8;
    static constexpr u32 kDelayedJobRingSize = 4096;

    // mCPUCaps bits.
    static constexpr u32 kCapsMmx = 0x1, kCapsAmdMmx = 0x2, kCapsSse = 0x4, kCapsSse2 = 0x8, kCapsSse3 = 0x10,
                         kCaps3dNow = 0x20, kCaps3dNowExt = 0x40;

    // On the game main thread. Fatal without SSE2 ("ERR02 : Could not use SSE2 instructions.").
    sMain();
    ~sMain() override;

    void registerProperties(DvPropertyList* list) override;
    void registerToolProperties(DvPropertyList* list) override;
    // The frame clock; a subclass calls it first in its own move.
    void move() override;

    virtual bool canClose();
    // Ends the job and delayed-job threads, then the resource loader (sResource::stopLoader); once.
    // A subclass calls it first in its destructor, before it destroys the systems.
    virtual void stopThreads();

    // Sets the exit flag and has the window thread destroy the main window (waits until it has).
    void requestExit();
    bool isExitRequested() const { return mExitRequested.load(std::memory_order_acquire); }

    // MainServices. Game main thread.
    f32 getDeltaTime() const override { return mDeltaTime; }
    bool isMoveStopped() const override { return mPause && mSkipFrames == 0; }
    u32 getThreadCount() const override { return mThreadCount; }
    // kJobRefused (the job is not queued) when the table holds kJobTableTwoWord entries.
    u32 addJob(void* object, JobFunction function) override;
    u32 getJobRoom() const override {
        return mJobCount < kJobTableTwoWord ? kJobTableTwoWord - mJobCount : 0;
    }
    void addJobs(void* const* objects, u32 count, JobFunction function) override;
    // kJobRefused when the table holds kJobTableThreeWord entries.
    u32 addJobWithArgument(void* object, JobFunctionWithArgument function, void* argument);
    // Call form 0 to 3 (see the job functions); runs every queued job once, on the caller and the
    // job threads, and empties the table.
    void runJobs(u32 callForm) override;
    // A run is coming: the job threads that sleep are woken to spin for it, so that it does not
    // wait for them to wake one after another once published.
    void readyJobThreads() override;
    // Bit i set while job thread i sleeps (for tests).
    u32 sleepingJobThreads() const;
    // How long a job thread looks for the next run before it sleeps (100 us by default); a gap
    // longer than this before the next shared run, or a frame's start, counts as late.
    void setJobThreadLook(std::chrono::nanoseconds look);
    void setThreadArgument(u32 index, void* argument) override;

    // Any thread. Returns the ticket (the write counter before the push). When 4096 jobs are still
    // unread the job is not queued but run at once on the caller, and the ticket is 0.
    u64 pushDelayedJob(void* object, DelayedJobFunction function, void* argument);
    // Any thread. True while the job of `ticket` is still queued or running: a ring entry counts as
    // taken until its job has returned, not only until a worker read it. False for ticket 0 (the
    // job ran at once) and for a ticket the ring has gone 4096 entries past.
    bool isDelayedJobPending(u64 ticket);

    // 0 on the main thread, 1 to 15 on a job thread, -1 elsewhere.
    s32 getJobThreadIndex() const;
    // 0 on the main thread, 0 to 7 on a delayed-job thread, -1 elsewhere.
    s32 getDelayedJobThreadIndex() const;

    void setFrameWait(bool on);
    bool getFrameWait() const { return mFrameWait; }
    void resetFrame();
    void resetTimer();
    void stepOneFrame() { mSkipFrames = 2; }
    // 0 counts as 1; limited to mCPULogicalProcessorNum and 16.
    void setJobThreadNum(u32 n);
    u32 getJobThreadNum() const { return mJobThreadNum; }

    // Sets the always-lock attribute on the shared allocators (resources, systems, arrays,
    // temporary, global, strings).
    void lockSharedAllocators();
    // Frees the extra property pages and destroys every registered allocator. At the very end.
    void releaseMemory();

    // Frame clock (game main thread).
    u64 mTimer = 0;      // ms since resetTimer
    u32 mFrameTimer = 0; // whole frames at mFps since resetTimer
    f32 mFps = 60.0f;
    f32 mMaxFps = 3000.0f;
    bool mFrameWait = false;
    f32 mActualFps = 0.0f;
    bool mPause = false;
    f32 mDeltaTime = 1.0f;
    f32 mDeltaTimeBorder = 100.0f;
    f32 mDeltaTimeLimite = 16.0f;
    f32 mGlobalSpeed = 1.0f;
    f32 mDelayFrame = 0.0f;

    // Jobs.
    u32 mJobThreadNum = 1;
    u32 mDelayJobThreadNum = 0;
    u64 mDelayJobWritePt = 1;
    u64 mDelayJobReadPt = 1;

    // Processor.
    u32 mCPUCaps = 0;
    u32 mCPUCoreNum = 1;
    u32 mCPULogicalProcessorNum = 1;
    bool mHyperThreading = false;
    char mProcessorName[256] = {};

    static sMain* spInstance;

protected:
    virtual int jobWorkerLoop(u32 workerIndex);
    virtual int delayedJobWorkerLoop(u32 workerIndex);

private:
    struct JobEntry {
        void* object;
        void* function;
        void* argument;
    };
    struct JobWorker;
    struct JobRun;
    struct DelayedJobWorker;

    void detectProcessor();
    void startJobThreads();
    // Creates the delayed-job threads suspended; the first pushDelayedJob resumes them.
    void startDelayedJobThreads(u32 wanted);
    void resumeDelayedJobThreads();
    // Takes a unit of the delayed-job semaphore, spinning a short while before it sleeps on it;
    // false when the worker is to end first.
    bool spinForDelayedJob(DelayedJobWorker& worker);
    // A run of several threads: the caller alone at first, the job threads in too once the run
    // proves long.
    void runJobsInParallel(u32 count, u32 callForm);
    // Takes chunks of run `run` until none is left and records in `worker` how many it ran;
    // returns that number.
    u32 takeJobs(u32 run, JobWorker& worker);
    // Job thread: spins for a while, then sleeps, until a run that wants this worker is published
    // (its number is returned) or the quit flag is set (0).
    u32 waitForRun(JobWorker& worker, u32 lastRun);
    // Wakes the first of job threads `from` to threads - 1 that sleeps.
    void wakeSleepingWorker(u32 from, u32 threads);
    // Jobs of run `run` finished by threads 0 to threads - 1.
    u32 finishedJobs(u32 run, u32 threads) const;
    static void callJob(u32 callForm, const JobEntry& job, void* threadArgument);
    // Jobs first to last - 1 of the table, on this thread; the objects of jobs up to aheadEnd - 1
    // are prefetched a few jobs ahead.
    void runJobRange(u32 callForm, u32 first, u32 last, void* threadArgument, u32 aheadEnd);
    u64 readCounter();
    void addElapsed(u64 counter);

    std::atomic<bool> mExitRequested{false};
    u64 mTimerBase = 0;
    u64 mFrameClock = 0;
    u64 mConsumedClock = 0;
    u64 mLastCounter = 0;
    u32 mSkipFrames = 0;
    bool mJobWorkersStarted = false;
    bool mThreadsStopped = false;
    u32 mMainThreadId = 0;

    u32 mJobCount = 0;
    u32 mJobRunNumber = 0; // the last run published to the job threads (never 0)
    u32 mThreadCount = 1;
    std::unique_ptr<JobRun> mpJobRun;
    std::unique_ptr<JobEntry[]> mpJobs;
    std::unique_ptr<JobEntry[]> mpDelayedJobs;
    // Per ring entry, the ticket whose job returned there last.
    std::unique_ptr<std::atomic<u64>[]> mpDelayedJobsDone;
    std::unique_ptr<JobWorker[]> mpJobWorkers;
    std::unique_ptr<DelayedJobWorker[]> mpDelayedJobWorkers;
    std::unique_ptr<port::Semaphore> mpDelayedJobSemaphore;
    // Set by the first pushDelayedJob, which resumes the delayed-job threads: the constructor
    // leaves them suspended, since a thread that entered its (virtual) loop while a subclass's
    // constructor still ran would call into a half-made object.
    std::atomic<bool> mDelayedJobThreadsResumed{false};

    // Frame-rate measure.
    f64 mMeasureLast = 0.0;
    u32 mMeasureFrames = 0;
    DvPerformance mPerformance;
};
