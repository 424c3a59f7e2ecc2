#include "engine/app/shell/main_system.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/cache_hints.h"
#include "engine/app/shell/main_workers.h"
#include "engine/core/system/thread_work_slot.h"

#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <chrono>

namespace {

// The worker index of the calling thread: job threads 1-15, delayed-job threads 0-7.
thread_local s32 tJobThreadIndex = -1;
thread_local s32 tDelayedJobThreadIndex = -1;

// Delayed-job worker j works in slot j + 16, after the job workers' slots.
constexpr s32 kDelayedJobWorkSlotBase = 16;

} // namespace

u32 sMain::addJob(void* object, JobFunction function) {
    if (mJobCount >= kJobTableTwoWord) {
        PORT_LOG_ERROR("main", "job table full (%u jobs); job refused", mJobCount);
        return kJobRefused;
    }
    mpJobs[mJobCount] = {object, reinterpret_cast<void*>(function), nullptr};
    return mJobCount++;
}

void sMain::addJobs(void* const* objects, u32 count, JobFunction function) {
    // More than the room is queued one by one: each job past it is refused and logged.
    const u32 batch = std::min(count, getJobRoom());
    JobEntry* const entries = &mpJobs[mJobCount];
    for (u32 i = 0; i < batch; ++i)
        entries[i] = {objects[i], reinterpret_cast<void*>(function), nullptr};
    mJobCount += batch;
    for (u32 i = batch; i < count; ++i)
        addJob(objects[i], function);
}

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
    if (!mpJobWorkers)
        mpJobWorkers = std::make_unique<JobWorker[]>(kMaxJobThreads);
    mpJobWorkers[index].argument = argument;
}

void sMain::callJob(u32 callForm, const JobEntry& job, void* threadArgument) {
    switch (callForm) {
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

namespace {

// The caller's wait for the chunks the job threads claimed: pauses (4096 are some 150 us at the
// 35 ns a pause takes on the processors measured), then a sleep. It never yields its time slice: a
// yielding waiter stays runnable and takes the scheduler's time from the thread it waits for.
constexpr u32 kFinishSpins = 4096;

// When the caller shares the rest of a run with the job threads: once it has run alone for the
// share delay and what is left looks like the share work or more. Taking jobs on another
// processor costs a few microseconds (waking or reaching the threads, the claims, the units'
// memory moving over): a run that the caller finishes sooner is left to it.
constexpr auto kShareDelay = std::chrono::microseconds(2);
constexpr auto kShareWork = std::chrono::microseconds(10);

// Jobs a thread takes with one claim: about four chunks a thread, so a late or preempted thread
// leaves little behind, but no fewer than 64 jobs (claims are costly next to a small job) unless
// that would leave a thread without a share; at most 256.
u32 jobChunkSize(u32 count, u32 threads) {
    const u32 share = (count + threads - 1) / threads;
    return std::clamp(count / (threads * 4), std::min(64u, share), 256u);
}

// The caller's clock for the share decision: read a few times a run, so the processor's
// time-stamp counter where there is one (a few nanoseconds; the system clock costs tens), in
// ticks whose rate startJobThreads measures against the system clock.
u64 shareTicks() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Jobs ahead whose objects are prefetched: a unit moved last on another processor is a wait for
// its cache line, which the jobs before it hide.
constexpr u32 kJobAhead = 8;

// How long a delayed-job thread that finished a job looks for the next one before it sleeps on the
// semaphore: a caller that pushes a burst of short jobs (a group unit's members, a few
// microseconds each) finds its threads awake instead of paying a kernel wake-up for each job.
constexpr auto kDelayedJobSpin = std::chrono::microseconds(100);
// Pauses between two polls of the semaphore, so the spinning threads leave its lock to the pusher.
constexpr u32 kDelayedJobPollPauses = 16;

} // namespace

void sMain::runJobRange(u32 callForm, u32 first, u32 last, void* threadArgument, u32 aheadEnd) {
    const JobEntry* const jobs = mpJobs.get();
    for (u32 k = first; k < std::min(first + kJobAhead, aheadEnd); ++k)
        prefetchForWrite(jobs[k].object);
    for (u32 k = first; k < last; ++k) {
        if (k + kJobAhead < aheadEnd)
            prefetchForWrite(jobs[k + kJobAhead].object);
        callJob(callForm, jobs[k], threadArgument);
    }
}

u32 sMain::takeJobs(u32 run, JobWorker& worker) {
    JobRun& state = *mpJobRun;
    u32 finished = 0;
    u64 ticket = state.ticket.load(std::memory_order_acquire);
    for (;;) {
        const u32 first = JobRun::nextOf(ticket);
        const u32 count = JobRun::countOf(ticket);
        if (JobRun::runOf(ticket) != run || first >= count)
            return finished;
        // A chunk size read from a later run only changes how much this claim takes.
        const u32 last = std::min(first + state.chunk.load(std::memory_order_relaxed), count);
        if (!state.ticket.compare_exchange_weak(ticket, JobRun::makeTicket(run, count, last),
                                                std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const u32 callForm = state.callForm.load(std::memory_order_relaxed);
        runJobRange(callForm, first, last, worker.argument, last);
        finished += last - first;
        worker.finished.store((static_cast<u64>(run) << 32) | finished, std::memory_order_release);
        // Ordered against the caller's store of callerWaits and its look at the counts: either
        // it sees this count or this thread sees it waiting.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (state.callerWaits.load(std::memory_order_relaxed)) {
            state.chunksDone.fetch_add(1, std::memory_order_release);
            port::wakeAddressWaiters(state.chunksDone);
        }
        ticket = state.ticket.load(std::memory_order_acquire);
    }
}

void sMain::wakeSleepingWorker(u32 from, u32 threads) {
    for (u32 i = from; i < threads; ++i) {
        JobWorker& worker = mpJobWorkers[i];
        if (worker.enabled && worker.sleeping.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> guard(worker.sleepLock);
            worker.wake.notify_one();
            return;
        }
    }
}

void sMain::runJobsInParallel(u32 count, u32 callForm) {
    const u32 threads = std::min(mThreadCount, kMaxJobThreads);
    void* const argument = mpJobWorkers[0].argument;
    JobRun& state = *mpJobRun;
    JobRun::History& history = state.historyOf(mpJobs[0].object, mpJobs[0].function, callForm);
    const u64 start = shareTicks();
    u32 first = 0;
    if (history.known) {
        // A run that was short the last two times stays the caller's unless its first job is
        // long; one that was long is shared from its first job.
        if (JobRun::predictedTicks(history, count) < state.shareWorkTicks) {
            runJobRange(callForm, 0, 1, argument, count);
            first = 1;
            if (shareTicks() - start < state.shareWorkTicks) {
                runJobRange(callForm, 1, count, argument, count);
                JobRun::record(history, shareTicks() - start, count);
                return;
            }
        }
    } else {
        // A run not met before: the caller starts alone and looks at the clock after 1, 8, 16,
        // 24, 36... jobs. What is left, at the pace of the jobs since the last look, must be
        // worth the threads' coming in, and must have been at the look before too (a first job
        // long enough is shared at once): an interrupt or a preemption in one stretch makes a
        // short run look long once, and waking the threads for it costs more than the run.
        u64 lastTicks = start;
        u32 lastFirst = 0;
        bool slowBefore = true;
        for (u32 check = 1; first < count; check = check < 8 ? 8 : check + std::max(8u, check / 2)) {
            const u32 end = std::min(check, count);
            runJobRange(callForm, first, end, argument, count);
            first = end;
            if (first == count)
                break;
            const u64 now = shareTicks();
            const bool slow =
                (now - lastTicks) * (count - first) >= state.shareWorkTicks * (first - lastFirst);
            if (slow && slowBefore && now - start >= state.shareDelayTicks)
                break;
            slowBefore = slow;
            lastTicks = now;
            lastFirst = first;
        }
        if (first == count) {
            JobRun::record(history, shareTicks() - start, count);
            return;
        }
    }

    // 0 is no run: a worker's wait returns it when the worker is to end.
    const u32 run = ++mJobRunNumber != 0 ? mJobRunNumber : ++mJobRunNumber;
    // The gap from the last shared run to this one: longer than the threads' look (or across a
    // frame's start, whose wait for the display is longer), and their look after that run was time
    // taken from the machine for nothing.
    if (state.lastShared != nullptr) {
        JobRun::History& last = *state.lastShared;
        const u32 late =
            state.frameSinceShared || shareTicks() - state.lastSharedEnd > state.lookTicks ? 1u : 0u;
        last.longGaps = static_cast<u8>(((last.longGaps << 1) | late) & 3u);
    }
    state.frameSinceShared = false;
    // After a run whose next shared run came late the last two times (the frame's last, or one
    // before a long pass the caller makes alone), the threads sleep at once.
    state.parkedAfter.store(history.longGaps == 3 ? run : ~0u, std::memory_order_relaxed);
    state.chunk.store(jobChunkSize(count - first, threads), std::memory_order_relaxed);
    state.threads.store(threads, std::memory_order_relaxed);
    state.callForm.store(callForm, std::memory_order_relaxed);
    // The claims read the parameters above after taking a chunk of this ticket.
    state.ticket.store(JobRun::makeTicket(run, count, first), std::memory_order_release);
    // Sequentially consistent with the worker's store of its sleeping flag: either the worker sees
    // the new run before it sleeps, or the caller sees it asleep and wakes it. Each woken worker
    // wakes the next sleeping one, so the caller makes one wake-up call at most.
    state.published.store(run, std::memory_order_seq_cst);
    wakeSleepingWorker(1, threads);
    const u32 shared = count - first;
    const u32 callerJobs = first + takeJobs(run, mpJobWorkers[0]);
    // The caller's pace over the whole run is what the run would have taken it alone.
    if (callerJobs != 0)
        JobRun::record(history, (shareTicks() - start) * count / callerJobs, count);
    state.lastShared = &history;
    if (callerJobs - first == shared) {
        state.lastSharedEnd = shareTicks();
        return;
    }
    // Only threads that claimed a chunk are waited for; a late one joins no later run by mistake,
    // since its claim carries the old run number. A chunk takes microseconds: one not done after
    // the spin is held by a thread that lost its processor, and the caller sleeps until it is.
    for (u32 spins = 0; finishedJobs(run, threads) < shared; ++spins) {
        if (spins < kFinishSpins) {
            port::cpuRelax();
            continue;
        }
        u32 seen = state.chunksDone.load(std::memory_order_acquire);
        state.callerWaits.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        while (finishedJobs(run, threads) < shared) {
            port::waitOnAddress(state.chunksDone, seen);
            seen = state.chunksDone.load(std::memory_order_acquire);
        }
        state.callerWaits.store(false, std::memory_order_relaxed);
        break;
    }
    state.lastSharedEnd = shareTicks();
}

u32 sMain::finishedJobs(u32 run, u32 threads) const {
    u32 finished = 0;
    for (u32 i = 0; i < threads; ++i) {
        const u64 word = mpJobWorkers[i].finished.load(std::memory_order_acquire);
        if (static_cast<u32>(word >> 32) == run)
            finished += static_cast<u32>(word);
    }
    return finished;
}

void sMain::runJobs(u32 callForm) {
    if (mJobCount == 0)
        return;
    if (!mJobWorkersStarted)
        startJobThreads();
    // Jobs queued by a job of this run are not run by it and go with the emptied table.
    const u32 count = mJobCount;

    if (count == 1 || mThreadCount <= 1) {
        u32 saved = mThreadCount;
        mThreadCount = 1;
        runJobRange(callForm, 0, count, mpJobWorkers[0].argument, count);
        mThreadCount = saved;
        mJobCount = 0;
        return;
    }

    // Set already after the first run: the flag's line stays shared with the job threads.
    if (!cSystem::isForceLock())
        cSystem::setForceLock(true);
    runJobsInParallel(count, callForm);
    if (!cSystem::isForceLock())
        cSystem::setForceLock(true);
    mJobCount = 0;
}

void sMain::startJobThreads() {
    mJobWorkersStarted = true;
    const auto clockStart = std::chrono::steady_clock::now();
    const u64 ticksStart = shareTicks();
    if (!mpJobWorkers)
        mpJobWorkers = std::make_unique<JobWorker[]>(kMaxJobThreads);
    mpJobWorkers[0].index = 0;
    mpJobWorkers[0].enabled = true;
    mpJobWorkers[0].owner = this;
    for (u32 i = 1; i < kMaxJobThreads; ++i) {
        JobWorker& worker = mpJobWorkers[i];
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
    // Starting the threads takes long enough to measure the tick rate over; a start too quick
    // for that waits out the shortest span that gives it to a fraction of a percent.
    constexpr auto kMeasureSpan = std::chrono::microseconds(200);
    auto clockEnd = std::chrono::steady_clock::now();
    while (clockEnd - clockStart < kMeasureSpan)
        clockEnd = std::chrono::steady_clock::now();
    const u64 ticks = shareTicks() - ticksStart;
    const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(clockEnd - clockStart).count();
    const auto ticksOf = [&](std::chrono::nanoseconds wanted) {
        return std::max<u64>(1, static_cast<u64>(static_cast<double>(ticks) * wanted.count() / span));
    };
    mpJobRun->shareDelayTicks = ticksOf(kShareDelay);
    mpJobRun->shareWorkTicks = ticksOf(kShareWork);
    mpJobRun->ticksPerNanosecond = static_cast<f64>(ticks) / static_cast<f64>(span);
    setJobThreadLook(std::chrono::nanoseconds(mpJobRun->lookNanoseconds.load(std::memory_order_relaxed)));
}

void sMain::setJobThreadLook(std::chrono::nanoseconds look) {
    JobRun& state = *mpJobRun;
    state.lookNanoseconds.store(look.count(), std::memory_order_relaxed);
    state.lookTicks =
        std::max<u64>(1, static_cast<u64>(state.ticksPerNanosecond * static_cast<f64>(look.count())));
}

u32 sMain::waitForRun(JobWorker& worker, u32 lastRun) {
    JobRun& state = *mpJobRun;
    // A run is this worker's when it is newer than the last one seen and counts the worker in.
    u32 run = 0;
    auto wanted = [&] {
        const u32 published = state.published.load(std::memory_order_seq_cst);
        if (published == lastRun)
            return false;
        lastRun = published;
        if (worker.index >= state.threads.load(std::memory_order_relaxed))
            return false;
        run = published;
        return true;
    };
    for (;;) {
        // A spin that runs out after a call to readyJobThreads since it began goes on: the run
        // that call announced is still to come.
        u32 readied = state.readied.load(std::memory_order_relaxed);
        const std::chrono::nanoseconds look(state.lookNanoseconds.load(std::memory_order_relaxed));
        auto deadline = std::chrono::steady_clock::now() + look;
        for (u32 spins = 1;; ++spins) {
            if (worker.quit.load(std::memory_order_acquire))
                return 0;
            if (wanted())
                return run;
            port::cpuRelax();
            if (spins % 64 != 0)
                continue;
            const auto now = std::chrono::steady_clock::now();
            const bool parked = state.parkedAfter.load(std::memory_order_relaxed) ==
                                state.published.load(std::memory_order_relaxed);
            if (now < deadline && !parked)
                continue;
            const u32 latest = state.readied.load(std::memory_order_relaxed);
            if (latest == readied)
                break;
            readied = latest;
            deadline = now + look;
        }
        // Read before the sleeping flag is set: a call to readyJobThreads after it either finds
        // the worker asleep and wakes it, or is seen by the wait below.
        readied = state.readied.load(std::memory_order_seq_cst);
        bool found = false, ready = false;
        {
            std::unique_lock<std::mutex> lock(worker.sleepLock);
            worker.sleeping.store(true, std::memory_order_seq_cst);
            while (!worker.quit.load(std::memory_order_acquire) && !(found = wanted()) &&
                   !(ready = state.readied.load(std::memory_order_seq_cst) != readied))
                worker.wake.wait(lock);
            worker.sleeping.store(false, std::memory_order_relaxed);
        }
        if (!found && !ready)
            return 0;
        wakeSleepingWorker(worker.index + 1, found ? state.threads.load(std::memory_order_relaxed)
                                                   : state.readyThreads.load(std::memory_order_relaxed));
        if (found)
            return run;
        // Readied: spin again for the run that is coming.
    }
}

void sMain::readyJobThreads() {
    if (!mJobWorkersStarted || mThreadCount <= 1)
        return;
    const u32 threads = std::min(mThreadCount, kMaxJobThreads);
    JobRun& state = *mpJobRun;
    // Seen by the spinning threads only when their spin runs out, by the sleeping ones at once.
    state.readyThreads.store(threads, std::memory_order_relaxed);
    state.parkedAfter.store(~0u, std::memory_order_relaxed); // a run is coming after all
    state.readied.fetch_add(1, std::memory_order_seq_cst);
    wakeSleepingWorker(1, threads);
}

u32 sMain::sleepingJobThreads() const {
    u32 asleep = 0;
    if (mJobWorkersStarted)
        for (u32 i = 1; i < kMaxJobThreads; ++i)
            asleep |= mpJobWorkers[i].sleeping.load(std::memory_order_acquire) ? 1u << i : 0u;
    return asleep;
}

int sMain::jobWorkerLoop(u32 workerIndex) {
    JobWorker& worker = mpJobWorkers[workerIndex];
    tJobThreadIndex = static_cast<s32>(workerIndex);
    setThreadWorkSlot(static_cast<s32>(workerIndex));
    // Runs published before this thread started are not its own.
    u32 run = mpJobRun->published.load(std::memory_order_acquire);
    worker.ready->set();
    for (;;) {
        run = waitForRun(worker, run);
        if (run == 0)
            return 0;
        takeJobs(run, worker);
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
}

void sMain::resumeDelayedJobThreads() {
    if (mDelayedJobThreadsResumed.exchange(true, std::memory_order_acq_rel))
        return;
    for (u32 i = 0; i < mDelayJobThreadNum; ++i) {
        if (mpDelayedJobWorkers[i].enabled)
            mpDelayedJobWorkers[i].thread->resume();
    }
}

u64 sMain::pushDelayedJob(void* object, DelayedJobFunction function, void* argument) {
    if (!mDelayedJobThreadsResumed.load(std::memory_order_acquire))
        resumeDelayedJobThreads();
    u64 ticket;
    {
        cSystemLock guard(*this);
        // A full ring keeps its unread entries: the job runs here instead.
        if (mDelayJobWritePt - mDelayJobReadPt >= kDelayedJobRingSize)
            ticket = 0;
        else {
            ticket = mDelayJobWritePt++;
            mpDelayedJobs[ticket % kDelayedJobRingSize] = {object, reinterpret_cast<void*>(function),
                                                           argument};
        }
    }
    if (ticket == 0) {
        if (function != nullptr)
            function(object, argument);
        return 0;
    }
    mpDelayedJobSemaphore->release(1);
    return ticket;
}

bool sMain::isDelayedJobPending(u64 ticket) {
    if (ticket == 0)
        return false;
    u64 written;
    {
        cSystemLock guard(*this);
        written = mDelayJobWritePt;
    }
    if (written - ticket >= kDelayedJobRingSize)
        return false;
    return mpDelayedJobsDone[ticket % kDelayedJobRingSize].load(std::memory_order_acquire) != ticket;
}

bool sMain::spinForDelayedJob(DelayedJobWorker& worker) {
    const auto deadline = std::chrono::steady_clock::now() + kDelayedJobSpin;
    for (u32 polls = 1;; ++polls) {
        if (mpDelayedJobSemaphore->wait(0))
            return true;
        if (worker.quit.load(std::memory_order_acquire))
            return false;
        for (u32 i = 0; i < kDelayedJobPollPauses; ++i)
            port::cpuRelax();
        if (polls % 8 == 0 && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    mpDelayedJobSemaphore->wait();
    return true;
}

int sMain::delayedJobWorkerLoop(u32 workerIndex) {
    DelayedJobWorker& worker = mpDelayedJobWorkers[workerIndex];
    tDelayedJobThreadIndex = static_cast<s32>(workerIndex);
    setThreadWorkSlot(static_cast<s32>(workerIndex) + kDelayedJobWorkSlotBase);
    while (!worker.quit.load(std::memory_order_acquire)) {
        if (!spinForDelayedJob(worker))
            continue;
        bool taken = false;
        JobEntry job{};
        u64 ticket = 0;
        {
            cSystemLock guard(*this);
            if (mDelayJobReadPt < mDelayJobWritePt) {
                ticket = mDelayJobReadPt++;
                JobEntry& entry = mpDelayedJobs[ticket % kDelayedJobRingSize];
                job = entry;
                entry = {};
                taken = true;
            }
        }
        if (taken) {
            if (job.function != nullptr)
                reinterpret_cast<DelayedJobFunction>(job.function)(job.object, job.argument);
            mpDelayedJobsDone[ticket % kDelayedJobRingSize].store(ticket, std::memory_order_release);
        } else {
            port::sleepMs(1);
        }
    }
    return 0;
}

s32 sMain::getJobThreadIndex() const {
    if (port::currentThreadId() == mMainThreadId)
        return 0;
    return tJobThreadIndex;
}

s32 sMain::getDelayedJobThreadIndex() const {
    if (port::currentThreadId() == mMainThreadId)
        return 0;
    return tDelayedJobThreadIndex;
}

void sMain::stopThreads() {
    if (mThreadsStopped)
        return;
    mThreadsStopped = true;
    // Threads never resumed are released unrun; none is resumed from here on.
    mDelayedJobThreadsResumed.store(true, std::memory_order_release);
    if (mpDelayedJobWorkers) {
        for (u32 i = 0; i < mDelayJobThreadNum; ++i)
            mpDelayedJobWorkers[i].quit.store(true, std::memory_order_release);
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
            {
                std::lock_guard<std::mutex> guard(worker.sleepLock);
                worker.wake.notify_one();
            }
            worker.thread->join();
            worker.thread.reset();
            worker.ready.reset();
        }
    }
    // The resource loader and its archive workers load into every system: they end before the
    // main system's subclass destroys any of them.
    if (sResource::mpInstance)
        sResource::mpInstance->stopLoader();
}
