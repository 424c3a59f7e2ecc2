#include "port/gpu/gpu_workers.h"

#include "port/sys/thread.h"

#include <algorithm>

namespace port::gpu {
namespace {

// A worker that has run out of jobs looks for the next run instead of sleeping only when the run
// is due within this: the draws of one batch of recorded calls follow each other closely, and
// waking a sleeping worker costs more than a draw of a small picture, but a worker looking through
// every longer gap of a frame takes a processor from the rest of the machine for nothing. A looking
// worker pauses between looks and never yields: a yielding thread stays runnable, and the
// scheduler's work for it is what the frame lost.
constexpr std::chrono::microseconds kLookAhead{100};
// How long past its due time a run is still looked for, beyond an eighth of its period: a run
// takes a little longer or shorter than it did in the last frame.
constexpr std::chrono::microseconds kLateBy{20};
// How long a run is looked for whose spacing is not known (the first frame, runs past the ones
// learnt, a device that never presents).
constexpr std::chrono::microseconds kLookUnknown{100};
// Looks between two reads of the clock (some 2 us of pauses).
constexpr u32 kLooksPerClockRead = 64;
// How long the caller, out of jobs, looks for the run's last band to end before it sleeps: a
// sleeping caller wakes some tens of microseconds after the last band, every run, while the slowest
// band seldom ends later than this after the caller's last.
constexpr std::chrono::microseconds kLookForEnd{200};
// Published at the end of a frame: ends the looks, and no run has it.
constexpr u64 kResting = 1ull << 63;
// Published with a task: ends the looks, so a looking worker takes it.
constexpr u64 kTaskPosted = 1ull << 62;

// Set on the thread running a posted task: its runs are the task's, not the caller's own.
thread_local bool tInTask = false;

} // namespace

RasterWorkers::RasterWorkers(u32 threads, std::chrono::nanoseconds spreadWork) : mSpreadWork(spreadWork) {
    for (u32 i = 0; i < threads; ++i)
        mThreads.emplace_back([this] { work(); });
}

RasterWorkers::~RasterWorkers() {
    {
        std::unique_lock<std::mutex> lock(mMutex);
        finishPostedLocked(lock);
        mStopping = true;
        // Ends the looking too.
        mPublished.store(~0ull, std::memory_order_release);
    }
    mStart.notify_all();
    for (std::thread& t : mThreads)
        t.join();
}

void RasterWorkers::take(std::unique_lock<std::mutex>& lock) {
    // A worker that wakes after the run ended finds no job and goes back to waiting.
    while (mJob != nullptr && mNext < mJobs) {
        const u32 index = mNext++;
        const std::function<void(u32)>& job = *mJob;
        lock.unlock();
        const Clock::time_point start = Clock::now();
        job(index);
        const Clock::duration took = Clock::now() - start;
        lock.lock();
        mFrameWork += took;
        if (++mFinished == mJobs) {
            mEnded.store(mGeneration, std::memory_order_release);
            mDone.notify_all();
        }
    }
}

RasterWorkers::Clock::time_point RasterWorkers::lookUntil(Clock::time_point now) const {
    if (mPeriod == Clock::duration::zero())
        return now + kLookUnknown;
    if (mPeriod == Clock::duration::max())
        return now;
    const Clock::time_point due = mRunStart + mPeriod;
    if (due - now > kLookAhead)
        return now;
    return std::max(due, now) + std::min<Clock::duration>(kLateBy + mPeriod / 8, kLookAhead);
}

void RasterWorkers::work() {
    port::setCurrentThreadName("gpu raster");
    std::unique_lock<std::mutex> lock(mMutex);
    u64 seen = mGeneration;
    bool ran = false; // a worker looks for the next run only after a run
    for (;;) {
        if (ran && !mStopping && mGeneration == seen) {
            // Looks outside the mutex while the next run is due soon; then sleeps until it comes.
            const Clock::time_point now = Clock::now();
            const Clock::time_point until = lookUntil(now);
            if (until > now) {
                lock.unlock();
                for (u32 i = 1; mPublished.load(std::memory_order_acquire) == seen; ++i) {
                    port::cpuRelax();
                    if (i % kLooksPerClockRead == 0 && Clock::now() >= until)
                        break;
                }
                lock.lock();
            }
        }
        mStart.wait(lock, [&] { return mStopping || mGeneration != seen || mTaskWaiting; });
        if (mStopping)
            return;
        if (mGeneration != seen) {
            seen = mGeneration;
            ran = true;
            take(lock);
        }
        if (mTaskWaiting) {
            runTask(lock);
            // The task's runs moved the generation on: they are not the next run to look for.
            seen = mGeneration;
        }
    }
}

void RasterWorkers::runTask(std::unique_lock<std::mutex>& lock) {
    std::function<void()> task = std::move(mTask);
    mTask = nullptr;
    mTaskWaiting = false;
    mTaskRunning = true;
    lock.unlock();
    tInTask = true;
    task();
    tInTask = false;
    task = nullptr;
    lock.lock();
    mTaskRunning = false;
    mTasksEnded.store(mTasksPosted, std::memory_order_release);
    // Wakes the caller finishing the task (the workers find nothing to do and sleep again).
    mStart.notify_all();
}

void RasterWorkers::post(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mMutex);
    finishPostedLocked(lock);
    if (mThreads.empty() || !spreads()) {
        lock.unlock();
        task();
        return;
    }
    mTask = std::move(task);
    mTaskWaiting = true;
    ++mTasksPosted;
    mPublished.store(mGeneration | kTaskPosted, std::memory_order_release);
    mStart.notify_one();
}

void RasterWorkers::finishPosted() {
    std::unique_lock<std::mutex> lock(mMutex);
    finishPostedLocked(lock);
}

void RasterWorkers::finishPostedLocked(std::unique_lock<std::mutex>& lock) {
    const auto jobsLeft = [&] { return mJob != nullptr && mNext < mJobs; };
    while (mTaskWaiting || mTaskRunning) {
        if (mTaskWaiting) {
            // No worker took it yet: the caller runs it rather than wait for one to wake.
            runTask(lock);
            continue;
        }
        if (jobsLeft()) {
            take(lock);
            continue;
        }
        // Looks for the task's end or its next run a while, then sleeps until either comes.
        const u64 posted = mTasksPosted, published = mPublished.load(std::memory_order_relaxed);
        lock.unlock();
        const Clock::time_point until = Clock::now() + kLookForEnd;
        for (u32 i = 1; mTasksEnded.load(std::memory_order_acquire) != posted &&
                        mPublished.load(std::memory_order_acquire) == published;
             ++i) {
            port::cpuRelax();
            if (i % kLooksPerClockRead == 0 && Clock::now() >= until)
                break;
        }
        lock.lock();
        mStart.wait(lock, [&] { return !mTaskRunning || jobsLeft(); });
    }
}

bool RasterWorkers::spreads() const {
    return mSpreadWork == Clock::duration::zero() || mFrameWork >= mSpreadWork ||
           mLastFrameWork >= mSpreadWork;
}

void RasterWorkers::run(u32 jobs, const std::function<void(u32)>& job) {
    if (!tInTask && !mThreads.empty()) {
        // The caller's own run follows what its posted task draws.
        std::unique_lock<std::mutex> lock(mMutex);
        finishPostedLocked(lock);
    }
    if (mThreads.empty() || jobs <= 1 || !spreads()) {
        const Clock::time_point start = Clock::now();
        for (u32 i = 0; i < jobs; ++i)
            job(i);
        if (!mThreads.empty()) {
            std::lock_guard<std::mutex> lock(mMutex);
            mFrameWork += Clock::now() - start;
        }
        return;
    }
    const Clock::time_point now = Clock::now();
    std::unique_lock<std::mutex> lock(mMutex);
    // The last run's period is learnt now; this run's is the one it had in the last frame.
    if (mRunInFrame > 0 && mRunInFrame <= kFrameRuns)
        mPeriods[mRunInFrame - 1] = std::max<Clock::duration>(now - mRunStart, Clock::duration(1));
    mPeriod = mRunInFrame < kFrameRuns ? mPeriods[mRunInFrame] : Clock::duration::zero();
    mRunInFrame = std::min(mRunInFrame + 1, kFrameRuns + 1);
    mRunStart = now;
    mJob = &job;
    mJobs = jobs;
    mNext = 0;
    mFinished = 0;
    ++mGeneration;
    mPublished.store(mGeneration, std::memory_order_release);
    mStart.notify_all();
    take(lock);
    if (mFinished != mJobs) {
        // Looks for the end outside the mutex a while, then sleeps until it comes.
        const u64 generation = mGeneration;
        lock.unlock();
        const Clock::time_point until = Clock::now() + kLookForEnd;
        for (u32 i = 1; mEnded.load(std::memory_order_acquire) != generation; ++i) {
            port::cpuRelax();
            if (i % kLooksPerClockRead == 0 && Clock::now() >= until)
                break;
        }
        lock.lock();
    }
    mDone.wait(lock, [&] { return mFinished == mJobs; });
    mJob = nullptr;
}

void RasterWorkers::endFrame() {
    if (mThreads.empty())
        return;
    std::unique_lock<std::mutex> lock(mMutex);
    finishPostedLocked(lock);
    mLastFrameWork = mFrameWork;
    mFrameWork = Clock::duration::zero();
    if (mRunInFrame > 0 && mRunInFrame <= kFrameRuns)
        mPeriods[mRunInFrame - 1] = Clock::duration::max();
    mRunInFrame = 0;
    mPeriod = Clock::duration::max();
    mPublished.store(mGeneration | kResting, std::memory_order_release);
}

} // namespace port::gpu
