#pragma once

// The device's raster workers: threads that take bands of rows of one draw, beside the thread
// that called the draw.

#include "port/sys/types.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace port::gpu {

class RasterWorkers {
public:
    // `threads` workers besides the caller (0: none, every job runs on the caller).
    explicit RasterWorkers(u32 threads);
    ~RasterWorkers();
    RasterWorkers(const RasterWorkers&) = delete;
    RasterWorkers& operator=(const RasterWorkers&) = delete;

    // Jobs that run at once, the caller included.
    u32 width() const { return static_cast<u32>(mThreads.size()) + 1; }
    // Runs job(0) ... job(jobs - 1) spread over the workers and the caller; returns when all are
    // done. One run at a time (the device mutex is held around it).
    void run(u32 jobs, const std::function<void(u32)>& job);

private:
    void work();
    void take(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> mThreads;
    // The run generation, published outside the mutex too: a worker that has just finished looks
    // for the next run a little while before it sleeps, as a frame's draws follow each other closely.
    std::atomic<u64> mPublished{0};
    std::mutex mMutex; // guards everything below
    std::condition_variable mStart, mDone;
    const std::function<void(u32)>* mJob = nullptr;
    u32 mJobs = 0, mNext = 0, mFinished = 0;
    u64 mGeneration = 0;
    bool mStopping = false;
};

} // namespace port::gpu
