#pragma once

#include "port/sys/thread.h"
#include "port/sys/types.h"

// A queued job. Call form 0 passes a null thread argument; call form 1 passes the per-thread job
// argument of the thread that runs the job.
using JobFunction = void (*)(void* object, void* threadArgument);

// What the systems of this layer need of the main system: its frame clock and its job threads.
// The main system installs itself with setMainServices on construction and removes itself on
// destruction; until then a serial stand-in answers (delta 1, never paused, one thread, every job
// run on the caller).
class MainServices {
public:
    virtual ~MainServices() = default;

    // This frame's delta in frames of 1/mFps.
    virtual f32 getDeltaTime() const = 0;
    // True when the main system is paused and has no skip frames left: the frame passes of the
    // unit manager then do nothing.
    virtual bool isMoveStopped() const = 0;
    // Threads that take part in a job run, the caller included (1 to 16).
    virtual u32 getThreadCount() const = 0;
    // The main system's mCPULogicalProcessorNum; the stand-in asks the system.
    virtual u32 getLogicalProcessorCount() const { return port::logicalProcessorCount(); }

    // What addJob returns when the job table is full and the job is not queued.
    static constexpr u32 kJobRefused = 0xFFFFFFFFu;

    // Queues a job and returns its index, or kJobRefused. Game main thread, between runs.
    virtual u32 addJob(void* object, JobFunction function) = 0;
    // How many more jobs addJob would queue now; 0 leaves a caller to queue them one by one.
    virtual u32 getJobRoom() const { return 0; }
    // Queues `count` jobs of one function in order, as that many addJob calls would; `count` is
    // no more than getJobRoom().
    virtual void addJobs(void* const* objects, u32 count, JobFunction function) {
        for (u32 i = 0; i < count; ++i)
            addJob(objects[i], function);
    }
    // Runs every queued job once (call form 0 or 1) and empties the table; returns when all ran.
    virtual void runJobs(u32 callForm) = 0;
    // A hint that jobs will be run soon (within some tens of microseconds): threads that would have
    // to be woken for them are woken now. Game main thread.
    virtual void readyJobThreads() {}
    // The per-thread job argument of thread `index` (0 the caller, 1 to 15 the job threads) for
    // the next form-1 runs. Indexes of 16 or more are ignored.
    virtual void setThreadArgument(u32 index, void* argument) = 0;
};

// The installed main system, or the serial stand-in; never null.
MainServices& mainServices();
// Null puts the serial stand-in back. Game main thread only.
void setMainServices(MainServices* services);
