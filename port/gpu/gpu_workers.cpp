#include "port/gpu/gpu_workers.h"

#include "port/sys/thread.h"

#include <chrono>

namespace port::gpu {
namespace {

// How long a worker that has finished looks for the next run before it sleeps: the draws of one
// batch of recorded calls follow each other closely. Waking a sleeping worker costs more than a
// draw of a small picture, but seven workers looking through every gap of a frame take most of a
// processor from the rest of the machine. A looking worker pauses between looks and never yields:
// a yielding thread stays runnable, and the scheduler's work for it is what the frame lost.
constexpr std::chrono::microseconds kLookFor{100};
// Looks between two reads of the clock (some 2 us of pauses).
constexpr u32 kLooksPerClockRead = 64;

} // namespace

RasterWorkers::RasterWorkers(u32 threads) {
    for (u32 i = 0; i < threads; ++i)
        mThreads.emplace_back([this] { work(); });
}

RasterWorkers::~RasterWorkers() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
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
        job(index);
        lock.lock();
        if (++mFinished == mJobs)
            mDone.notify_all();
    }
}

void RasterWorkers::work() {
    std::unique_lock<std::mutex> lock(mMutex);
    u64 seen = mGeneration;
    bool ran = false; // a worker looks for the next run only after a run
    for (;;) {
        if (ran && !mStopping && mGeneration == seen) {
            // A short look for the next run, outside the mutex; then sleep until it comes.
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kLookFor;
            for (u32 i = 1; mPublished.load(std::memory_order_acquire) == seen; ++i) {
                port::cpuRelax();
                if (i % kLooksPerClockRead == 0 && std::chrono::steady_clock::now() >= until)
                    break;
            }
            lock.lock();
        }
        mStart.wait(lock, [&] { return mStopping || mGeneration != seen; });
        if (mStopping)
            return;
        seen = mGeneration;
        ran = true;
        take(lock);
    }
}

void RasterWorkers::run(u32 jobs, const std::function<void(u32)>& job) {
    if (mThreads.empty() || jobs <= 1) {
        for (u32 i = 0; i < jobs; ++i)
            job(i);
        return;
    }
    std::unique_lock<std::mutex> lock(mMutex);
    mJob = &job;
    mJobs = jobs;
    mNext = 0;
    mFinished = 0;
    ++mGeneration;
    mPublished.store(mGeneration, std::memory_order_release);
    mStart.notify_all();
    take(lock);
    mDone.wait(lock, [&] { return mFinished == mJobs; });
    mJob = nullptr;
}

} // namespace port::gpu
