#include "engine/app/shell/main_system.h"

#include "engine/app/tests/app_test_support.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/thread_work_slot.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_state.h"
#include "tests/support/yield_spy.h"

#include "port/sys/clock.h"
#include "port/sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct JobRecord {
    std::atomic<u32> runs{0};
    std::atomic<s32> threadIndex{-2};
    std::atomic<s32> workSlot{-2};
    std::atomic<u32> threadId{0};
    void* threadArgument = nullptr;
    void* argument = nullptr;
    sMain* main = nullptr;
};

void recordJob(void* object, void* threadArgument) {
    auto* r = static_cast<JobRecord*>(object);
    r->runs.fetch_add(1);
    r->threadIndex = r->main->getJobThreadIndex();
    r->workSlot = threadWorkSlot();
    r->threadId = port::currentThreadId();
    r->threadArgument = threadArgument;
}

void recordJobWithArgument(void* object, void* threadArgument, void* argument) {
    recordJob(object, threadArgument);
    static_cast<JobRecord*>(object)->argument = argument;
}

class MainJobsTest : public ::testing::Test {
protected:
    MainJobsTest() { main.mCPULogicalProcessorNum = 16; }

    void useThreads(u32 n) {
        main.setJobThreadNum(n);
        main.move(); // the thread count follows mJobThreadNum at the frame start
        ASSERT_EQ(main.getThreadCount(), n);
    }

    // A parallel run leaves every system locking for the rest of the process; tests that share
    // the process with these expect the flag as they left it.
    ScopedForceLock mForceLock{false};
    sMain main;
};

TEST_F(MainJobsTest, EveryJobRunsExactlyOnceForEachThreadCount) {
    for (u32 threads : {1u, 4u, 15u, 16u}) {
        useThreads(threads);
        std::vector<JobRecord> records(500);
        for (JobRecord& r : records) {
            r.main = &main;
            ASSERT_NE(main.addJob(&r, recordJob), sMain::kJobRefused);
        }
        main.runJobs(0);
        for (const JobRecord& r : records) {
            EXPECT_EQ(r.runs.load(), 1u) << threads << " threads";
            EXPECT_GE(r.threadIndex.load(), 0);
            EXPECT_LT(r.threadIndex.load(), static_cast<s32>(threads));
            // A job worker's work slot is its index, the main thread's 0.
            EXPECT_EQ(r.workSlot.load(), r.threadIndex.load());
            EXPECT_EQ(r.threadArgument, nullptr); // form 0
        }
        // The table is empty after a run.
        main.runJobs(0);
        EXPECT_EQ(records[0].runs.load(), 1u);
    }
}

TEST_F(MainJobsTest, OneJobAndOneThreadRunOnTheCaller) {
    const u32 caller = port::currentThreadId();
    useThreads(8);
    JobRecord single;
    single.main = &main;
    main.addJob(&single, recordJob);
    main.runJobs(0);
    EXPECT_EQ(single.threadIndex.load(), 0);
    EXPECT_EQ(single.threadId.load(), caller);
    EXPECT_EQ(main.getThreadCount(), 8u); // restored after the run

    useThreads(1);
    std::vector<JobRecord> records(50);
    for (JobRecord& r : records) {
        r.main = &main;
        main.addJob(&r, recordJob);
    }
    main.runJobs(0);
    for (const JobRecord& r : records)
        EXPECT_EQ(r.threadId.load(), caller);
}

TEST_F(MainJobsTest, CallFormsPassTheThreadArgumentAndTheEntryArgument) {
    useThreads(4);
    int tags[sMain::kMaxJobThreads];
    for (u32 i = 0; i < sMain::kMaxJobThreads; ++i)
        main.setThreadArgument(i, &tags[i]);
    struct Case {
        u32 form;
        bool threadArgument;
        bool entryArgument;
    };
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
        std::vector<JobRecord> records(64);
        int marker = 0;
        for (JobRecord& r : records) {
            r.main = &main;
            if (c.form == 1)
                main.addJob(&r, recordJob);
            else
                main.addJobWithArgument(&r, recordJobWithArgument, &marker);
        }
        main.runJobs(c.form);
        for (const JobRecord& r : records) {
            ASSERT_EQ(r.runs.load(), 1u);
            void* expected = c.threadArgument ? &tags[r.threadIndex.load()] : nullptr;
            EXPECT_EQ(r.threadArgument, expected) << "form " << c.form;
            EXPECT_EQ(r.argument, c.entryArgument ? &marker : nullptr) << "form " << c.form;
        }
    }
}

TEST_F(MainJobsTest, TheJobTableRefusesWhatDoesNotFit) {
    useThreads(4);
    std::vector<JobRecord> records(sMain::kJobTableTwoWord + 1);
    for (u32 i = 0; i < sMain::kJobTableTwoWord; ++i) {
        records[i].main = &main;
        ASSERT_EQ(main.addJob(&records[i], recordJob), i);
    }
    EXPECT_EQ(main.addJob(&records.back(), recordJob), sMain::kJobRefused);
    main.runJobs(0);
    u32 ran = 0;
    for (const JobRecord& r : records)
        ran += r.runs.load();
    EXPECT_EQ(ran, sMain::kJobTableTwoWord);
    EXPECT_EQ(records.back().runs.load(), 0u);

    for (u32 i = 0; i < sMain::kJobTableThreeWord; ++i)
        ASSERT_NE(main.addJobWithArgument(&records[i], recordJobWithArgument, nullptr), sMain::kJobRefused);
    EXPECT_EQ(main.addJobWithArgument(&records.back(), recordJobWithArgument, nullptr), sMain::kJobRefused);
    main.runJobs(2);
}

TEST_F(MainJobsTest, ABatchPastTheRoomQueuesWhatFitsAndRefusesTheRestOneByOne) {
    LogCapture log;
    useThreads(4);
    std::vector<JobRecord> filler(sMain::kJobTableTwoWord - 1);
    for (JobRecord& r : filler) {
        r.main = &main;
        ASSERT_NE(main.addJob(&r, recordJob), sMain::kJobRefused);
    }
    EXPECT_EQ(main.getJobRoom(), 1u);
    JobRecord batch[3];
    void* objects[3];
    for (u32 i = 0; i < 3; ++i) {
        batch[i].main = &main;
        objects[i] = &batch[i];
    }
    main.addJobs(objects, 3, recordJob);
    EXPECT_EQ(main.getJobRoom(), 0u);
    EXPECT_EQ(log.count("job table full"), 2u);
    main.runJobs(0);
    EXPECT_EQ(main.getJobRoom(), sMain::kJobTableTwoWord);
    EXPECT_EQ(batch[0].runs.load(), 1u);
    EXPECT_EQ(batch[1].runs.load(), 0u);
    EXPECT_EQ(batch[2].runs.load(), 0u);
    for (const JobRecord& r : filler)
        ASSERT_EQ(r.runs.load(), 1u);
}

// A run shared with the job threads: its first job works long enough (1 ms) that the caller hands
// the rest out. Each job counts its runs and notes where it ran and what it was given.
struct SharedRunJob {
    std::atomic<u32> runs{0};
    std::atomic<s32> threadIndex{-2};
    void* threadArgument = nullptr;
    void* argument = nullptr;
    sMain* main = nullptr;
    bool heavy = false;
    // Set on the gate test's caller-side jobs: wait until some job ran on a job thread.
    std::atomic<bool>* gate = nullptr;
    // When set, the end of the wait for the whole run instead of one for each job.
    const std::chrono::steady_clock::time_point* gateDeadline = nullptr;
};

void busyFor(std::chrono::microseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

void sharedRunJob(void* object, void* threadArgument, void* argument) {
    auto* job = static_cast<SharedRunJob*>(object);
    const s32 index = job->main->getJobThreadIndex();
    job->threadIndex = index;
    job->threadArgument = threadArgument;
    job->argument = argument;
    if (job->heavy)
        busyFor(std::chrono::milliseconds(1));
    if (job->gate) {
        if (index != 0)
            job->gate->store(true);
        const auto deadline = job->gateDeadline ? *job->gateDeadline
                                                : std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (index == 0 && !job->gate->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    job->runs.fetch_add(1);
}

void sharedRunJobTwoWord(void* object, void* threadArgument) {
    sharedRunJob(object, threadArgument, nullptr);
}

TEST_F(MainJobsTest, SharedRunsMatchTheCallerAloneOnSeededTables) {
    int tags[sMain::kMaxJobThreads];
    for (u32 i = 0; i < sMain::kMaxJobThreads; ++i)
        main.setThreadArgument(i, &tags[i]);
    int marker = 0;
    std::mt19937 random(20261217);
    const u32 counts[] = {2, 3, 63, 64, 65, 255, 256, 257, 1000, sMain::kJobTableThreeWord};
    for (int round = 0; round < 24; ++round) {
        const u32 count = counts[random() % std::size(counts)];
        const u32 form = random() % 4;
        const u32 threads = 2 + random() % 15;
        // The caller alone is the reference; the same table then runs on `threads` threads.
        for (u32 runThreads : {1u, threads}) {
            useThreads(runThreads);
            std::vector<SharedRunJob> jobs(count);
            jobs[0].heavy = true;
            for (SharedRunJob& job : jobs) {
                job.main = &main;
                const u32 added = form < 2 ? main.addJob(&job, sharedRunJobTwoWord)
                                           : main.addJobWithArgument(&job, sharedRunJob, &marker);
                ASSERT_NE(added, sMain::kJobRefused);
            }
            main.runJobs(form);
            for (u32 k = 0; k < count; ++k) {
                const SharedRunJob& job = jobs[k];
                const s32 index = job.threadIndex.load();
                ASSERT_EQ(job.runs.load(), 1u)
                    << "job " << k << " of " << count << ", " << runThreads << " threads";
                ASSERT_GE(index, 0);
                ASSERT_LT(index, static_cast<s32>(runThreads));
                EXPECT_EQ(job.threadArgument, form % 2 == 1 ? &tags[index] : nullptr) << "form " << form;
                EXPECT_EQ(job.argument, form >= 2 ? &marker : nullptr) << "form " << form;
            }
        }
    }
}

TEST_F(MainJobsTest, JobThreadsTakePartInALongRun) {
    useThreads(4);
    std::atomic<bool> workerRan{false};
    std::vector<SharedRunJob> jobs(64);
    jobs[0].heavy = true;
    for (SharedRunJob& job : jobs) {
        job.main = &main;
        job.gate = &job == &jobs[0] ? nullptr : &workerRan;
        main.addJob(&job, sharedRunJobTwoWord);
    }
    main.runJobs(0);
    EXPECT_TRUE(workerRan.load());
    for (const SharedRunJob& job : jobs)
        EXPECT_EQ(job.runs.load(), 1u);
}

// A job thread that holds a chunk and stops (as one that lost its processor): the caller runs
// the rest, then sleeps until the chunk is done instead of spinning beside it, and the run ends
// with every job run once.
TEST_F(MainJobsTest, TheCallerSleepsWhileAJobThreadHoldsAChunk) {
    useThreads(2);
    struct Stall {
        sMain* main = nullptr;
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        std::atomic<u32> runs{0};
    } stall;
    stall.main = &main;
    const auto stallingJob = [](void* object, void*) {
        auto* s = static_cast<Stall*>(object);
        if (s->main->getJobThreadIndex() > 0) {
            if (!s->held.exchange(true)) {
                while (!s->release.load())
                    std::this_thread::yield();
            }
        } else {
            // The caller waits for the job thread's first job, so that there is a chunk to hold.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!s->held.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        s->runs.fetch_add(1);
    };
    // The first job is long, so the run is shared at once.
    SharedRunJob first;
    first.main = &main;
    first.heavy = true;
    main.addJob(&first, sharedRunJobTwoWord);
    for (u32 i = 1; i < 256; ++i)
        main.addJob(&stall, stallingJob);
    std::atomic<pid_t> callerTid{0};
    std::thread caller([&] {
        callerTid.store(gettid());
        main.runJobs(0);
    });
    while (!stall.held.load() || callerTid.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(test_support::waitUntilAsleep(callerTid.load())) << "the caller never slept";
    stall.release = true;
    caller.join();
    EXPECT_EQ(first.runs.load(), 1u);
    EXPECT_EQ(stall.runs.load(), 255u);
}

// The caller's wait for a chunk a job thread holds: a bounded spin and then a sleep, without one
// yield of its time slice in between (the jobs here pause, they do not yield either).
TEST_F(MainJobsTest, TheCallersWaitForAHeldChunkNeverYields) {
    useThreads(2);
    struct Stall {
        sMain* main = nullptr;
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
    } stall;
    stall.main = &main;
    const auto stallingJob = [](void* object, void*) {
        auto* s = static_cast<Stall*>(object);
        if (s->main->getJobThreadIndex() > 0) {
            if (!s->held.exchange(true))
                while (!s->release.load())
                    port::cpuRelax();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!s->held.load() && std::chrono::steady_clock::now() < deadline)
                port::cpuRelax();
        }
    };
    SharedRunJob first;
    first.main = &main;
    first.heavy = true;
    main.addJob(&first, sharedRunJobTwoWord);
    for (u32 i = 1; i < 256; ++i)
        main.addJob(&stall, stallingJob);
    std::atomic<pid_t> callerTid{0};
    std::atomic<u64> callerYields{~0ull};
    std::thread caller([&] {
        callerTid.store(gettid());
        main.runJobs(0);
        callerYields.store(test_support::yieldsOfThread(gettid()));
    });
    while (!stall.held.load() || callerTid.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(test_support::waitUntilAsleep(callerTid.load())) << "the caller never slept";
    stall.release = true;
    caller.join();
    EXPECT_EQ(callerYields.load(), 0u);
}

// The same table run frame after frame: a run that was short before is still shared once its
// first job proves long, and one that was long is shared again. A gated job on the caller waits
// for a job on a job thread, so a run the caller kept to itself would fail the gate.
TEST_F(MainJobsTest, ARunIsSharedWheneverItIsLongWhatItsEarlierRunsWere) {
    useThreads(4);
    std::vector<SharedRunJob> jobs(64);
    const auto runAll = [&](bool longRun, std::atomic<bool>* gate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (SharedRunJob& job : jobs) {
            job.gateDeadline = &deadline;
            job.runs = 0;
            job.main = &main;
            job.heavy = longRun && &job == &jobs[0];
            job.gate = &job == &jobs[0] ? nullptr : gate;
            main.addJob(&job, sharedRunJobTwoWord);
        }
        main.runJobs(0);
        for (const SharedRunJob& job : jobs)
            ASSERT_EQ(job.runs.load(), 1u);
    };
    for (int frame = 0; frame < 4; ++frame)
        runAll(false, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        std::atomic<bool> workerRan{false};
        runAll(true, &workerRan);
        EXPECT_TRUE(workerRan.load()) << "long frame " << frame;
    }
}

// Back-to-back runs, short and long, under changing thread counts: a job thread that comes late
// to a run, or spins on from the last one, never runs a job twice nor one of the next run.
TEST_F(MainJobsTest, BackToBackRunsRunEachJobOnceAndFinishBeforeReturning) {
    std::mt19937 random(4357);
    std::vector<SharedRunJob> jobs(600);
    for (int round = 0; round < 300; ++round) {
        if (round % 25 == 0)
            useThreads(2 + random() % 15);
        const u32 count = 2 + random() % static_cast<u32>(jobs.size() - 1);
        for (u32 k = 0; k < count; ++k) {
            jobs[k].runs = 0;
            jobs[k].main = &main;
            jobs[k].heavy = k == 0 && round % 10 == 0;
            main.addJob(&jobs[k], sharedRunJobTwoWord);
        }
        main.runJobs(0);
        for (u32 k = 0; k < count; ++k)
            ASSERT_EQ(jobs[k].runs.load(), 1u) << "round " << round << ", job " << k << " of " << count;
    }
}

// Job threads asleep between runs are woken by the hint that a run is coming, one waking the
// next, spin for a while and sleep again; the run after the hint is run as ever.
TEST_F(MainJobsTest, ReadiedJobThreadsWakeOneAfterAnotherAndSleepAgain) {
    useThreads(4);
    constexpr u32 kWorkers = 0b1110;
    std::vector<JobRecord> jobs(8);
    const auto runAll = [&] {
        for (JobRecord& job : jobs) {
            job.runs = 0;
            job.main = &main;
            main.addJob(&job, recordJob);
        }
        main.runJobs(0);
        for (const JobRecord& job : jobs)
            EXPECT_EQ(job.runs.load(), 1u);
    };
    runAll();
    const auto allAsleep = [&] { return (main.sleepingJobThreads() & kWorkers) == kWorkers; };
    ASSERT_TRUE(waitUntil(allAsleep));
    // A thread stays awake a spin's length after its wake-up: the hint is given again until each
    // has been seen awake.
    u32 seenAwake = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seenAwake != kWorkers && std::chrono::steady_clock::now() < deadline) {
        main.readyJobThreads();
        const auto look = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (seenAwake != kWorkers && std::chrono::steady_clock::now() < look)
            seenAwake |= ~main.sleepingJobThreads() & kWorkers;
    }
    EXPECT_EQ(seenAwake, kWorkers);
    EXPECT_TRUE(waitUntil(allAsleep)) << "a readied thread never slept again";
    main.readyJobThreads();
    runAll();
}

// A run that was the frame's last shared one the two frames before: the job threads sleep as soon
// as it is done instead of looking for a next run (here they would look for ten minutes).
TEST_F(MainJobsTest, AfterTheFramesLastSharedRunTheJobThreadsSleepAtOnce) {
    useThreads(4);
    main.setJobThreadLook(std::chrono::minutes(10));
    constexpr u32 kWorkers = 0b1110;
    std::vector<SharedRunJob> jobs(64);
    const auto runShared = [&] {
        std::atomic<bool> workerRan{false};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (SharedRunJob& job : jobs) {
            job.gateDeadline = &deadline;
            job.runs = 0;
            job.main = &main;
            job.heavy = &job == &jobs[0];
            job.gate = &job == &jobs[0] ? nullptr : &workerRan;
            main.addJob(&job, sharedRunJobTwoWord);
        }
        main.runJobs(0);
        ASSERT_TRUE(workerRan.load()) << "the run was not shared";
        for (const SharedRunJob& job : jobs)
            ASSERT_EQ(job.runs.load(), 1u);
    };
    for (int frame = 0; frame < 3; ++frame) {
        main.move();
        runShared();
    }
    EXPECT_TRUE(waitUntil([&] { return (main.sleepingJobThreads() & kWorkers) == kWorkers; }))
        << "the threads kept looking after the frame's last run";
    // The next run finds them and runs as ever.
    main.move();
    runShared();
    main.setJobThreadLook(std::chrono::microseconds(100));
}

TEST_F(MainJobsTest, JobThreadNumberIsLimited) {
    struct Case {
        u32 logical;
        u32 asked;
        u32 result;
    };
    const Case cases[] = {{16, 0, 1}, {16, 5, 5}, {32, 20, 16}, {4, 8, 4}};
    for (const Case& c : cases) {
        main.mCPULogicalProcessorNum = c.logical;
        main.setJobThreadNum(c.asked);
        EXPECT_EQ(main.getJobThreadNum(), c.result) << c.logical << " " << c.asked;
    }
}

struct DelayedState {
    sMain* main = nullptr;
    std::atomic<u32> started{0};
    std::atomic<bool> release{false};
    std::atomic<u32> left{0}; // blocking jobs that have returned
    std::atomic<u32> done{0};
    std::vector<std::atomic<u32>> runs = std::vector<std::atomic<u32>>(sMain::kDelayedJobRingSize + 1);
    std::atomic<s32> jobIndexOnWorker{-2};
    std::atomic<s32> delayedIndexOnWorker{-2};
    std::atomic<s32> workSlotOnWorker{-2};
};

// On every way out the workers are let go and the state outlives the blocking jobs: a worker
// still inside one must not read the flag from a finished test's stack.
struct ReleaseOnExit {
    DelayedState& state;
    ~ReleaseOnExit() {
        state.release = true;
        while (state.left.load() < state.started.load())
            std::this_thread::yield();
    }
};

void blockingJob(void* object, void*) {
    auto* s = static_cast<DelayedState*>(object);
    s->jobIndexOnWorker = s->main->getJobThreadIndex();
    s->delayedIndexOnWorker = s->main->getDelayedJobThreadIndex();
    s->workSlotOnWorker = threadWorkSlot();
    s->started.fetch_add(1);
    while (!s->release.load())
        std::this_thread::yield();
    s->left.fetch_add(1);
}

void countingJob(void* object, void* argument) {
    auto* s = static_cast<DelayedState*>(object);
    s->runs[reinterpret_cast<uintptr_t>(argument)].fetch_add(1);
    s->done.fetch_add(1);
}

TEST_F(MainJobsTest, AFullDelayedRingNeverOverwritesAnUnreadJob) {
    DelayedState state;
    state.main = &main;
    ReleaseOnExit releaseOnExit{state};
    const u32 workers = main.mDelayJobThreadNum;
    ASSERT_GE(workers, 1u);
    for (u32 i = 0; i < workers; ++i)
        EXPECT_GE(main.pushDelayedJob(&state, blockingJob, nullptr), 1u);
    while (state.started.load() < workers)
        std::this_thread::yield();
    EXPECT_EQ(state.jobIndexOnWorker.load(), -1);
    EXPECT_GE(state.delayedIndexOnWorker.load(), 0);
    EXPECT_LT(state.delayedIndexOnWorker.load(), 8);
    // Delayed-job worker j works in slot j + 16.
    EXPECT_EQ(state.workSlotOnWorker.load(), state.delayedIndexOnWorker.load() + 16);

    // Every worker is busy: the ring fills up, and the next job runs at once on the caller.
    for (uintptr_t i = 0; i < sMain::kDelayedJobRingSize; ++i)
        ASSERT_NE(main.pushDelayedJob(&state, countingJob, reinterpret_cast<void*>(i)), 0u);
    EXPECT_EQ(main.pushDelayedJob(&state, countingJob, reinterpret_cast<void*>(sMain::kDelayedJobRingSize)),
              0u);
    EXPECT_EQ(state.runs[sMain::kDelayedJobRingSize].load(), 1u);

    state.release = true;
    while (state.done.load() < sMain::kDelayedJobRingSize + 1)
        std::this_thread::yield();
    for (const auto& r : state.runs)
        EXPECT_EQ(r.load(), 1u);
    EXPECT_EQ(main.mDelayJobReadPt, main.mDelayJobWritePt);
}

TEST_F(MainJobsTest, ADelayedJobIsPendingUntilItReturned) {
    DelayedState state;
    state.main = &main;
    ReleaseOnExit releaseOnExit{state};
    EXPECT_FALSE(main.isDelayedJobPending(0));
    const u64 ticket = main.pushDelayedJob(&state, blockingJob, nullptr);
    ASSERT_NE(ticket, 0u);
    EXPECT_TRUE(main.isDelayedJobPending(ticket));
    // Taken from the ring and running: its entry is already cleared, the job not done.
    while (state.started.load() < 1)
        std::this_thread::yield();
    EXPECT_TRUE(main.isDelayedJobPending(ticket));
    state.release = true;
    while (main.isDelayedJobPending(ticket))
        std::this_thread::yield();
    EXPECT_EQ(state.left.load(), 1u);
}

TEST_F(MainJobsTest, ThreadIndexesOnTheMainAndOtherThreads) {
    EXPECT_EQ(main.getJobThreadIndex(), 0);
    EXPECT_EQ(main.getDelayedJobThreadIndex(), 0);
    EXPECT_EQ(threadWorkSlot(), 0);
    s32 job = 0, delayed = 0, slot = 0;
    std::thread other([&] {
        job = main.getJobThreadIndex();
        delayed = main.getDelayedJobThreadIndex();
        slot = threadWorkSlot();
    });
    other.join();
    EXPECT_EQ(job, -1);
    EXPECT_EQ(delayed, -1);
    EXPECT_EQ(slot, kNoThreadWorkSlot);
}

TEST(MainSystem, RegistersItsJobThreadOptionAndInstallsItsServices) {
    {
        sMain main;
        EXPECT_EQ(sMain::spInstance, &main);
        EXPECT_EQ(&mainServices(), static_cast<MainServices*>(&main));
        EXPECT_NE(main.mCPUCaps & sMain::kCapsSse2, 0u);
        EXPECT_GE(main.mCPULogicalProcessorNum, 1u);
        EXPECT_GE(main.mCPUCoreNum, 1u);
        u32 expected = std::min(main.mCPULogicalProcessorNum, 16u);
        if (expected >= 4)
            expected -= 1;
        EXPECT_EQ(main.getJobThreadNum(), expected);
    }
    EXPECT_EQ(sMain::spInstance, nullptr);
    EXPECT_NE(&mainServices(), nullptr); // the serial stand-in again
}

TEST(MainSystem, ReflectedPropertiesInTheirOrder) {
    sMain main;
    DvPropertyList list;
    main.registerProperties(&list);
    std::string names;
    for (u32 i = 0; i < list.count(); ++i)
        names += std::string(list.getAt(i)->mName) + ",";
    EXPECT_EQ(names,
              "Main,FrameRate,mFps,mActualFps,mMaxFps,mFrameWait,Time,mTimer,mFrameTimer,mDeltaTime,"
              "mDeltaTimeLimite,mDeltaTimeBorder,mDelayFrame,mGlobalSpeed,mPause,ResetFrame,ResetTimer,"
              "System,mJobThreadNum,mDelayJobThreadNum,mDelayJobWritePt,mDelayJobReadPt,mBuildVersion,"
              "mCPUCaps,mCPUCoreNum,mCPULogicalProcessorNum,,,");
    // The frame-mode entry goes through setFrameWait; the build text is not empty.
    list.findByName("mFrameWait")->setU8(1);
    EXPECT_TRUE(main.getFrameWait());
    EXPECT_NE(std::string(list.findByName("mBuildVersion")->getString()), "");
    main.mCPULogicalProcessorNum = 16;
    list.findByName("mJobThreadNum")->setU32(40);
    EXPECT_EQ(main.getJobThreadNum(), 16u);
}

} // namespace
