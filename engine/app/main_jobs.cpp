/*
 * Runs two kinds of work for the main system. Batch jobs are collected in a table by addJob or
 * addJobWithArgument, then runJobs lets the calling thread and the job workers draw them from a
 * shared counter and returns once the batch is finished. Delayed jobs go into a ring that
 * background threads empty one entry at a time, woken by a semaphore. Workers of both kinds are
 * created suspended and resumed once their records are filled in, and stopThreads ends them all
 * before the resource loader.
 */
#include "engine/app/main_system.h"

#include "engine/app/main_workers.h"
#include "engine/app/resource_manager.h"

#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <algorithm>

namespace {

// The worker index of the calling thread: job threads 1-15, delayed-job threads 0-7.
thread_local s32 tJobThreadIndex = -1;
// Stays -1 on a thread that is not a delayed-job worker.
thread_local s32 tDelayedJobThreadIndex = -1;

} // namespace

// The function is stored untyped, so a batch filled here has to be run with call form 0 or 1,
// whose cast in callJob matches this signature.
u32 sMain::addJob(void* object, JobFunction function) {
    if (mJobCount >= kJobTableTwoWord) {
        PORT_LOG_ERROR("main", "job table full (%u jobs); job refused", mJobCount);
        return kJobRefused;
    }
    mpJobs[mJobCount] = {object, reinterpret_cast<void*>(function), nullptr};
    return mJobCount++;
}

// Shares the table and the count with addJob but has its own limit. Such a batch needs call form 2
// or above, the forms that pass the job's argument.
u32 sMain::addJobWithArgument(void* object, JobFunctionWithArgument function, void* argument) {
    if (mJobCount >= kJobTableThreeWord) {
        PORT_LOG_ERROR("main", "job table full (%u jobs); job refused", mJobCount);
        return kJobRefused;
    }
    mpJobs[mJobCount] = {object, reinterpret_cast<void*>(function), argument};
    return mJobCount++;
}

void sMain::setThreadArgument(u32 index, void* argument) {
    if (index >= kMaxJobThreads)
        return;
    // The worker records may be created here ahead of the threads; startJobThreads then keeps
    // them, so arguments set early survive.
    if (!mpJobWorkers)
        mpJobWorkers = std::make_unique<JobWorker[]>(kMaxJobThreads);
    mpJobWorkers[index].argument = argument;
}

// One call form holds for the whole batch. Odd forms pass the thread's argument, even ones pass
// null in its place, and the higher two add the job's own argument.
void sMain::callJob(const JobEntry& job, void* threadArgument) {
    switch (mCallForm) {
    case 0:
        reinterpret_cast<JobFunction>(job.function)(job.object, nullptr);
        break;
    case 1:
        reinterpret_cast<JobFunction>(job.function)(job.object, threadArgument);
        break;
    case 2:
        reinterpret_cast<JobFunctionWithArgument>(job.function)(job.object, nullptr, job.argument);
        break;
    default:
        reinterpret_cast<JobFunctionWithArgument>(job.function)(job.object, threadArgument, job.argument);
        break;
    }
}

void sMain::runJobLoop(void* threadArgument) {
    const s32 count = static_cast<s32>(mJobCount);
    while (mNextJob.load(std::memory_order_relaxed) < count) {
        // Each thread claims a distinct 1-based number. With 3 jobs, the thread that fetches 2
        // gets k = 3 and runs mpJobs[2]; one that then fetches 3 gets k = 4 and leaves. The
        // counter may therefore end above the count, which is harmless because runJobs sets it
        // back to 0.
        s32 k = mNextJob.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (k > count)
            break;
        callJob(mpJobs[k - 1], threadArgument);
    }
}

void sMain::runJobs(u32 callForm) {
    if (mJobCount == 0)
        return;
    if (!mJobWorkersStarted)
        startJobThreads();
    // Counter and call form must be in place before any worker is started, since the workers read
    // both.
    mNextJob.store(0, std::memory_order_relaxed);
    mCallForm = callForm;

    // A single job or a single thread is not worth waking workers for: the caller runs the batch
    // itself, with mThreadCount reading 1 meanwhile.
    if (mJobCount == 1 || mThreadCount <= 1) {
        u32 saved = mThreadCount;
        mThreadCount = 1;
        runJobLoop(mpJobWorkers[0].argument);
        mThreadCount = saved;
        mJobCount = 0;
        return;
    }

    cSystem::setForceLock(true);
    u32 started[kMaxJobThreads];
    u32 startedCount = 0;
    for (u32 i = 1; i < mThreadCount && i < kMaxJobThreads; ++i) {
        JobWorker& worker = mpJobWorkers[i];
        if (!worker.enabled)
            continue;
        // The reset comes before the start signal. The other way round, it could erase the signal
        // of a worker that had already finished, and the wait below would never end.
        worker.ready->reset();
        worker.start->set();
        started[startedCount++] = i;
    }
    // The caller works as thread 0, then waits just for the workers it started. An empty counter
    // alone is not enough, as a worker may still be inside its last job.
    runJobLoop(mpJobWorkers[0].argument);
    for (u32 i = 0; i < startedCount; ++i)
        mpJobWorkers[started[i]].ready->wait();
    cSystem::setForceLock(true);
    mJobCount = 0;
}

void sMain::startJobThreads() {
    mJobWorkersStarted = true;
    if (!mpJobWorkers)
        mpJobWorkers = std::make_unique<JobWorker[]>(kMaxJobThreads);
    mpJobWorkers[0].index = 0;
    mpJobWorkers[0].enabled = true;
    mpJobWorkers[0].owner = this;
    // Threads are made for every index from 1 up, whatever mThreadCount is at this moment; runJobs
    // picks how many of them to wake.
    for (u32 i = 1; i < kMaxJobThreads; ++i) {
        JobWorker& worker = mpJobWorkers[i];
        worker.start = std::make_unique<port::Event>(false, false);
        worker.ready = std::make_unique<port::Event>(false, false);
        worker.index = i;
        worker.owner = this;
        worker.quit.store(false);
        worker.thread = port::createSuspendedThread(
            [](void* param) -> u32 {
                auto* w = static_cast<JobWorker*>(param);
                return static_cast<u32>(w->owner->jobWorkerLoop(w->index));
            },
            &worker, 0, "sMain::JobThread");
        // A thread that could not be created leaves its worker disabled, and the other loops skip
        // it; its share of jobs falls to the remaining threads.
        worker.enabled = worker.thread != nullptr;
        if (worker.enabled)
            worker.thread->setIdealProcessor(i);
    }
    // Each thread announces itself ready before the next one is resumed.
    for (u32 i = 1; i < kMaxJobThreads; ++i) {
        JobWorker& worker = mpJobWorkers[i];
        if (!worker.enabled)
            continue;
        worker.thread->resume();
        worker.ready->wait();
    }
}

int sMain::jobWorkerLoop(u32 workerIndex) {
    JobWorker& worker = mpJobWorkers[workerIndex];
    tJobThreadIndex = static_cast<s32>(workerIndex);
    // This first signal answers startJobThreads; later ones report a finished batch to runJobs.
    worker.ready->set();
    if (worker.quit.load(std::memory_order_acquire))
        return 0;
    for (;;) {
        worker.start->wait();
        // stopThreads raises the quit flag before the start event, so a wake-up meant for quitting
        // is recognised here and no batch is run.
        if (worker.quit.load(std::memory_order_acquire))
            return 0;
        runJobLoop(worker.argument);
        worker.ready->set();
    }
}

void sMain::startDelayedJobThreads(u32 wanted) {
    mDelayJobThreadNum = std::min(wanted, kMaxDelayedJobThreads);
    mpDelayedJobWorkers = std::make_unique<DelayedJobWorker[]>(kMaxDelayedJobThreads);
    for (u32 i = 0; i < mDelayJobThreadNum; ++i) {
        DelayedJobWorker& worker = mpDelayedJobWorkers[i];
        worker.index = i;
        worker.owner = this;
        worker.thread = port::createSuspendedThread(
            [](void* param) -> u32 {
                auto* w = static_cast<DelayedJobWorker*>(param);
                return static_cast<u32>(w->owner->delayedJobWorkerLoop(w->index));
            },
            &worker, 0, "sMain::DelayJobThread");
        worker.enabled = worker.thread != nullptr;
        if (worker.enabled) {
            worker.thread->setPriority(port::ThreadPriority::BelowNormal);
            worker.thread->setIdealProcessor(i);
        }
    }
    // Resuming waits until all records are filled in, so no worker runs while this setup is still
    // writing them.
    for (u32 i = 0; i < mDelayJobThreadNum; ++i) {
        if (mpDelayedJobWorkers[i].enabled)
            mpDelayedJobWorkers[i].thread->resume();
    }
}

// Returns the job's ticket, or 0 when it was run on the calling thread before returning. Such a
// job can overtake ones still queued, so callers cannot count on order.
u64 sMain::pushDelayedJob(void* object, DelayedJobFunction function, void* argument) {
    u64 ticket;
    {
        cSystemLock guard(*this);
        // A full ring keeps its unread entries: the job runs here instead.
        if (mDelayJobWritePt - mDelayJobReadPt >= kDelayedJobRingSize)
            ticket = 0;
        else {
            // The counters only grow and the remainder picks the slot; their difference is the
            // number of unread entries. Ticket 0 is reserved for "not queued".
            ticket = mDelayJobWritePt++;
            mpDelayedJobs[ticket % kDelayedJobRingSize] = {object, reinterpret_cast<void*>(function),
                                                           argument};
        }
    }
    // The job runs after the lock is released, so it does not hold up the other users of the ring.
    if (ticket == 0) {
        if (function != nullptr)
            function(object, argument);
        return 0;
    }
    // One permit per queued job, given after the entry is written, so a woken worker finds it in
    // the ring.
    mpDelayedJobSemaphore->release(1);
    return ticket;
}

int sMain::delayedJobWorkerLoop(u32 workerIndex) {
    DelayedJobWorker& worker = mpDelayedJobWorkers[workerIndex];
    tDelayedJobThreadIndex = static_cast<s32>(workerIndex);
    while (!worker.quit.load(std::memory_order_acquire)) {
        mpDelayedJobSemaphore->wait();
        bool taken = false;
        JobEntry job{};
        {
            cSystemLock guard(*this);
            if (mDelayJobReadPt < mDelayJobWritePt) {
                JobEntry& entry = mpDelayedJobs[mDelayJobReadPt % kDelayedJobRingSize];
                // The entry is copied out and cleared under the lock, then run outside it, which
                // lets several delayed jobs run at once and lets a job queue another.
                job = entry;
                entry = {};
                ++mDelayJobReadPt;
                taken = true;
            }
        }
        if (taken) {
            if (job.function != nullptr)
                reinterpret_cast<DelayedJobFunction>(job.function)(job.object, job.argument);
        } else {
            port::sleepMs(1);
        }
    }
    return 0;
}

// Gives 0 on the main thread, the worker's index on a job thread and -1 elsewhere.
s32 sMain::getJobThreadIndex() const {
    if (port::currentThreadId() == mMainThreadId)
        return 0;
    return tJobThreadIndex;
}

// Here 0 is shared by the main thread and the first delayed-job worker, whose indices start at 0.
s32 sMain::getDelayedJobThreadIndex() const {
    if (port::currentThreadId() == mMainThreadId)
        return 0;
    return tDelayedJobThreadIndex;
}

void sMain::stopThreads() {
    if (mThreadsStopped)
        return;
    // Set at once, so a second call does nothing.
    mThreadsStopped = true;
    if (mpDelayedJobWorkers) {
        for (u32 i = 0; i < mDelayJobThreadNum; ++i)
            mpDelayedJobWorkers[i].quit.store(true, std::memory_order_release);
        // One permit for each worker, so that all those asleep on the semaphore wake and see the
        // quit flag. A worker in the middle of a job finishes it first, and the join waits for
        // that.
        if (mDelayJobThreadNum > 0)
            mpDelayedJobSemaphore->release(static_cast<s32>(mDelayJobThreadNum));
        for (u32 i = 0; i < mDelayJobThreadNum; ++i) {
            if (mpDelayedJobWorkers[i].thread) {
                mpDelayedJobWorkers[i].thread->join();
                mpDelayedJobWorkers[i].thread.reset();
            }
        }
    }
    if (mJobWorkersStarted) {
        for (u32 i = 1; i < kMaxJobThreads; ++i) {
            JobWorker& worker = mpJobWorkers[i];
            if (!worker.enabled)
                continue;
            worker.quit.store(true, std::memory_order_release);
            worker.ready->reset();
            worker.start->set();
            // The thread must have ended before its events are destroyed, because its loop still
            // uses them.
            worker.thread->join();
            worker.thread.reset();
            worker.start.reset();
            worker.ready.reset();
        }
    }
    // The resource loader and its archive workers load into every system: they end before the
    // main system's subclass destroys any of them.
    if (sResource::mpInstance)
        sResource::mpInstance->stopLoader();
}
