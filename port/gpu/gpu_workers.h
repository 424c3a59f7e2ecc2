#pragma once

// The device's raster workers: threads that take bands of rows of one draw, beside the thread
// that called the draw.

#include "port/sys/types.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace port::gpu {

class RasterWorkers {
public:
    // `threads` workers besides the caller (0: none, every job runs on the caller). With a
    // `spreadWork` above zero a run is spread only in a frame whose raster work (the time its jobs
    // take, summed over every thread) reaches it, or whose last frame's did: waking the workers
    // costs more than a light frame gains from them. Zero spreads every run.
    explicit RasterWorkers(u32 threads,
                           std::chrono::nanoseconds spreadWork = std::chrono::nanoseconds::zero());
    ~RasterWorkers();
    RasterWorkers(const RasterWorkers&) = delete;
    RasterWorkers& operator=(const RasterWorkers&) = delete;

    // Jobs that run at once, the caller included.
    u32 width() const { return static_cast<u32>(mThreads.size()) + 1; }
    // Runs job(0) ... job(jobs - 1) spread over the workers and the caller; returns when all are
    // done. One run at a time (the device mutex is held around it).
    void run(u32 jobs, const std::function<void(u32)>& job);
    // Hands `task` to a worker and returns at once (on a caller alone, or in a light frame, runs it
    // first); the task may run() in its turn. One task at a time: the caller finishes the last one
    // before it posts another. A run() of the caller's own first finishes the task.
    void post(std::function<void()> task);
    // Returns when the posted task is done, taking jobs of its runs meanwhile. Not on the task.
    void finishPosted();
    // The frame's runs are over (the device presents): the workers sleep until the next run, and
    // from the next frame on sleep straight after the frame's last run. Never during a run.
    void endFrame();

private:
    using Clock = std::chrono::steady_clock;
    // Runs of a frame whose spacing is learnt; later ones are looked for as if unknown.
    static constexpr u32 kFrameRuns = 128;

    void work();
    void take(std::unique_lock<std::mutex>& lock);
    // Mutex held, a task posted and not yet taken: runs it on this thread.
    void runTask(std::unique_lock<std::mutex>& lock);
    void finishPostedLocked(std::unique_lock<std::mutex>& lock);
    // Whether this run goes to the workers (the frame's work so far and the last frame's).
    bool spreads() const;
    // Mutex held: until when a worker that is out of jobs at `now` looks for the next run; `now`
    // when it had better sleep at once.
    Clock::time_point lookUntil(Clock::time_point now) const;

    std::vector<std::thread> mThreads;
    // The run generation, published outside the mutex too, for the workers that look for the next
    // run instead of sleeping; any other value (the end of a frame, the destructor) ends their look.
    std::atomic<u64> mPublished{0};
    // The generation of the last run whose jobs have all ended, for the caller that looks for the
    // end of its run instead of sleeping.
    std::atomic<u64> mEnded{0};
    std::mutex mMutex; // guards everything below
    std::condition_variable mStart, mDone;
    const std::function<void(u32)>* mJob = nullptr;
    u32 mJobs = 0, mNext = 0, mFinished = 0;
    u64 mGeneration = 0;
    bool mStopping = false;
    // The task posted: waiting for a thread to take it, or taken and not yet ended.
    std::function<void()> mTask;
    bool mTaskWaiting = false, mTaskRunning = false;
    // Tasks posted, and ended, for the caller that looks for the end instead of sleeping.
    u64 mTasksPosted = 0;
    std::atomic<u64> mTasksEnded{0};
    // The frame's runs come in much the same order every frame: the time from the start of each
    // to the start of the next, as the last frame had it (zero: not known; Clock::duration::max():
    // the frame's last run). The caller learns it; a worker reads it to know when the next run is due.
    std::array<Clock::duration, kFrameRuns> mPeriods{};
    u32 mRunInFrame = 0;           // runs started in this frame
    Clock::time_point mRunStart{}; // of the last run
    Clock::duration mPeriod{};     // the current run's learnt period; zero: not known; max: none soon
    // The light-frame rule. Work is counted by the caller for its own runs and under the mutex for
    // the workers' jobs.
    const Clock::duration mSpreadWork;
    Clock::duration mFrameWork{};     // this frame's so far
    Clock::duration mLastFrameWork{}; // the last presented frame's
};

} // namespace port::gpu
