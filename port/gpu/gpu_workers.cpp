#include "port/gpu/gpu_workers.h"

namespace port::gpu {

RasterWorkers::RasterWorkers(u32 threads) {
    for (u32 i = 0; i < threads; ++i)
        mThreads.emplace_back([this] { work(); });
}

RasterWorkers::~RasterWorkers() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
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
    for (;;) {
        mStart.wait(lock, [&] { return mStopping || mGeneration != seen; });
        if (mStopping)
            return;
        seen = mGeneration;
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
    mStart.notify_all();
    take(lock);
    mDone.wait(lock, [&] { return mFinished == mJobs; });
    mJob = nullptr;
}

} // namespace port::gpu
