#include "port/gpu/gpu_workers.h"

#include "port/sys/thread.h"

#include "tests/support/thread_state.h"
#include "tests/support/yield_spy.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using port::gpu::RasterWorkers;
using Clock = std::chrono::steady_clock;

// A bound on waits for what must happen soon; only a fault reaches it.
constexpr std::chrono::seconds kLimit{20};

void busyFor(std::chrono::microseconds time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end)
        port::cpuRelax();
}

// The thread ids of the workers, once each has taken a job (a worker that starts late misses the
// runs published before it, so runs go on until all have taken part); fewer when some never did.
std::set<pid_t> workerTids(RasterWorkers& workers) {
    std::mutex mutex;
    std::set<pid_t> tids;
    const pid_t caller = gettid();
    // Jobs of some 20 us, so that the workers take a share of each run.
    const auto job = [&](u32) {
        if (gettid() != caller) {
            std::lock_guard<std::mutex> guard(mutex);
            tids.insert(gettid());
        }
        busyFor(std::chrono::microseconds(20));
    };
    const auto deadline = Clock::now() + kLimit;
    for (size_t seen = 0; seen < workers.width() - 1 && Clock::now() < deadline;) {
        workers.run(16, job);
        std::lock_guard<std::mutex> guard(mutex);
        seen = tids.size();
    }
    return tids;
}

// Two jobs that each wait for the other to start: the run ends only when the caller and a worker
// run them side by side. False when they never met within the limit (the jobs then give up, and
// the run still ends).
bool runMeeting(RasterWorkers& workers) {
    std::mutex mutex;
    std::condition_variable met;
    u32 started = 0;
    std::atomic<u32> meetings{0};
    workers.run(2, [&](u32) {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        met.notify_all();
        if (met.wait_for(lock, kLimit, [&] { return started == 2; }))
            meetings.fetch_add(1);
    });
    return meetings.load() == 2;
}

// Whether `action` returns within the limit; run on a thread of its own, which is left behind
// when it never does (the test has failed then).
bool endsWithin(std::function<void()> action) {
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread([state, action = std::move(action)] {
        action();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->ended.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->mutex);
    return state->ended.wait_for(lock, kLimit, [&] { return state->done; });
}

// Many short runs, in frames of a fixed order of runs with gaps short and long between them, each
// job counted: every job of every run runs exactly once, whether the workers look for a run, sleep
// through a gap or the end of a frame, or do not know the frame yet.
TEST(RasterWorkers, EveryJobOfARunRunsExactlyOnceUnderManyShortRuns) {
    struct Case {
        u32 threads, jobs;
        u32 runsPerFrame; // 0: the frame never ends
    };
    const Case cases[] = {{0, 5, 4}, {1, 2, 4}, {3, 16, 6}, {3, 3, 1}, {7, 64, 9}, {7, 4, 0}};
    constexpr u32 kRuns = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + " jobs " + std::to_string(c.jobs) +
                     " runs a frame " + std::to_string(c.runsPerFrame));
        RasterWorkers workers(c.threads);
        ASSERT_EQ(workers.width(), c.threads + 1);
        std::vector<std::atomic<u32>> counts(c.jobs);
        u32 faults = 0;
        for (u32 run = 0; run < kRuns; ++run) {
            for (std::atomic<u32>& count : counts)
                count.store(0, std::memory_order_relaxed);
            workers.run(c.jobs, [&](u32 j) { counts[j].fetch_add(1, std::memory_order_relaxed); });
            for (const std::atomic<u32>& count : counts)
                faults += count.load(std::memory_order_relaxed) != 1;
            const u32 position = c.runsPerFrame != 0 ? run % c.runsPerFrame : run;
            // A gap longer than a worker looks for after every third run of the frame.
            if (position % 3 == 2)
                busyFor(std::chrono::microseconds(150));
            if (c.runsPerFrame != 0 && position == c.runsPerFrame - 1)
                workers.endFrame();
        }
        EXPECT_EQ(faults, 0u);
    }
}

// A run returns only when its last job has ended: the caller, out of jobs, looks for the end a
// while and then sleeps, so the workers' jobs end within its look, just past it, and long after.
TEST(RasterWorkers, ARunEndsOnlyWhenItsSlowestJobHasEnded) {
    const std::chrono::microseconds lengths[] = {std::chrono::microseconds(0), std::chrono::microseconds(50),
                                                 std::chrono::microseconds(250),
                                                 std::chrono::microseconds(3000)};
    for (const std::chrono::microseconds length : lengths) {
        SCOPED_TRACE("a worker's job of " + std::to_string(length.count()) + " us");
        RasterWorkers workers(3);
        const pid_t caller = gettid();
        constexpr u32 kJobs = 8;
        u32 unfinished = 0, runsWithWorkers = 0;
        const auto deadline = Clock::now() + kLimit;
        // Until some runs have had jobs on the workers (a run the caller takes whole tests nothing).
        for (u32 run = 0; runsWithWorkers < 20 && Clock::now() < deadline; ++run) {
            std::vector<std::atomic<bool>> ended(kJobs);
            std::atomic<bool> onWorker{false};
            workers.run(kJobs, [&](u32 j) {
                if (gettid() != caller) {
                    onWorker.store(true, std::memory_order_relaxed);
                    busyFor(length);
                }
                ended[j].store(true, std::memory_order_release);
            });
            for (const std::atomic<bool>& e : ended)
                unfinished += !e.load(std::memory_order_acquire);
            runsWithWorkers += onWorker.load(std::memory_order_relaxed);
        }
        EXPECT_EQ(runsWithWorkers, 20u);
        EXPECT_EQ(unfinished, 0u);
    }
}

// The caller runs jobs beside the workers, and a worker asleep after the end of a frame wakes for
// the first run of the next: asleep for sure, and just falling asleep (the end of a frame and the
// next run right after the last run, many times over).
TEST(RasterWorkers, AWorkerAsleepAfterTheFrameWakesForTheNextRun) {
    RasterWorkers workers(1);
    const std::set<pid_t> tids = workerTids(workers);
    ASSERT_EQ(tids.size(), 1u);
    const auto frame = [&] {
        for (u32 i = 0; i < 3; ++i)
            workers.run(8, [](u32) { busyFor(std::chrono::microseconds(5)); });
        workers.endFrame();
    };
    for (u32 i = 0; i < 10; ++i) {
        frame();
        ASSERT_TRUE(test_support::waitUntilAsleep(*tids.begin())) << "the worker never slept";
        ASSERT_TRUE(runMeeting(workers)) << "frame " << i << ": the worker never came";
        workers.endFrame();
    }
    for (u32 i = 0; i < 2000; ++i) {
        frame();
        ASSERT_TRUE(runMeeting(workers)) << "frame " << i << ": the worker never came";
        workers.endFrame();
    }
}

// The destructor ends every worker: those that never ran, those asleep after the end of a frame,
// and those looking for the next run of a frame whose runs follow each other closely.
TEST(RasterWorkers, TheDestructorEndsSleepingAndLookingWorkers) {
    enum class Before { NothingRan, FrameEnded, RunJustEnded };
    const Before cases[] = {Before::NothingRan, Before::FrameEnded, Before::RunJustEnded};
    const auto job = [](u32) { busyFor(std::chrono::microseconds(2)); };
    for (const Before before : cases) {
        SCOPED_TRACE(static_cast<int>(before));
        // Several times over for the runs, as the workers' looks are short.
        const u32 times = before == Before::RunJustEnded ? 200 : 3;
        for (u32 t = 0; t < times; ++t) {
            auto workers = std::make_unique<RasterWorkers>(3);
            if (before == Before::FrameEnded) {
                const std::set<pid_t> tids = workerTids(*workers);
                workers->endFrame();
                for (const pid_t tid : tids)
                    ASSERT_TRUE(test_support::waitUntilAsleep(tid)) << "worker " << tid << " never slept";
            } else if (before == Before::RunJustEnded) {
                // Frames of closely spaced runs learnt; the destructor comes straight after a run.
                for (u32 frame = 0; frame < 3; ++frame) {
                    for (u32 i = 0; i < 4; ++i)
                        workers->run(12, job);
                    workers->endFrame();
                }
                workers->run(12, job);
            }
            ASSERT_TRUE(endsWithin([w = workers.release()] { delete w; })) << "the destructor never returned";
        }
    }
}

// After a run a worker looks for the next one a bounded while and then sleeps; it pauses between
// its looks and never yields its time slice, however often runs come.
TEST(RasterWorkers, AWorkerLooksForTheNextRunThenSleepsWithoutYielding) {
    RasterWorkers workers(3);
    const std::set<pid_t> tids = workerTids(workers);
    const auto job = [](u32) { busyFor(std::chrono::microseconds(20)); };
    for (int run = 0; run < 50; ++run)
        workers.run(16, job);
    ASSERT_FALSE(tids.empty());
    for (const pid_t tid : tids) {
        EXPECT_TRUE(test_support::waitUntilAsleep(tid)) << "worker " << tid << " never slept";
        EXPECT_EQ(test_support::yieldsOfThread(tid), 0u) << "worker " << tid;
    }
}

// Whether every job of a run ran on the calling thread. The jobs take some 50 us each, so that a
// worker woken for the run would take some of them.
bool runsOnCallerAlone(RasterWorkers& workers) {
    const pid_t caller = gettid();
    std::atomic<u32> elsewhere{0};
    workers.run(8, [&](u32) {
        if (gettid() != caller)
            elsewhere.fetch_add(1);
        busyFor(std::chrono::microseconds(50));
    });
    return elsewhere.load() == 0;
}

// With a spread-work bound the workers take part only in a frame whose raster work has reached it
// so far, or whose last frame's did; a light frame is drawn on the caller alone.
TEST(RasterWorkers, ALightFrameIsDrawnOnTheCallerAlone) {
    {
        RasterWorkers workers(2, std::chrono::hours(1));
        for (u32 frame = 0; frame < 3; ++frame) {
            EXPECT_TRUE(runsOnCallerAlone(workers));
            EXPECT_TRUE(runsOnCallerAlone(workers));
            workers.endFrame();
        }
    }
    // Any work reaches a bound of a nanosecond once some job has run.
    RasterWorkers workers(1, std::chrono::nanoseconds(1));
    EXPECT_TRUE(runsOnCallerAlone(workers)) << "the frame's first run, nothing worked yet";
    // The worker is up (a worker that starts late misses the runs published before it).
    ASSERT_EQ(workerTids(workers).size(), 1u);
    EXPECT_TRUE(runMeeting(workers)) << "the frame's work reached the bound";
    workers.endFrame();
    EXPECT_TRUE(runMeeting(workers)) << "the last frame's work reached it";
    workers.endFrame();
    // A frame without work: the next starts light again.
    workers.endFrame();
    EXPECT_TRUE(runsOnCallerAlone(workers));
}

// A posted task runs once, beside the caller, and its own runs run every job once; whatever the
// caller does after it with the workers (a run, the end of the frame, another task) comes only after
// the task has ended, so what the task draws is never overtaken.
TEST(RasterWorkers, APostedTaskRunsOnceAndEndsBeforeTheCallersNextStep) {
    enum class Next { Finish, Run, EndFrame, Post };
    struct Case {
        u32 threads;
        Next next;
        bool slow; // the task is still running when the caller's next step comes
    };
    const Case cases[] = {{0, Next::Finish, false}, {1, Next::Run, true},      {3, Next::Finish, true},
                          {3, Next::Run, true},     {3, Next::EndFrame, true}, {3, Next::Post, true},
                          {3, Next::Run, false},    {7, Next::Post, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + " next " +
                     std::to_string(static_cast<int>(c.next)) + (c.slow ? " slow" : ""));
        RasterWorkers workers(c.threads);
        for (u32 round = 0; round < 200; ++round) {
            std::atomic<u32> tasks{0}, ended{0};
            std::vector<std::atomic<u32>> counts(12);
            workers.post([&] {
                tasks.fetch_add(1);
                workers.run(static_cast<u32>(counts.size()), [&](u32 j) {
                    if (c.slow)
                        busyFor(std::chrono::microseconds(20));
                    counts[j].fetch_add(1);
                });
                ended.fetch_add(1);
            });
            // Both of the Run case's jobs note it, on two threads.
            std::atomic<u32> seenByNext{~0u};
            switch (c.next) {
            case Next::Finish:
                workers.finishPosted();
                seenByNext.store(ended.load());
                break;
            case Next::Run:
                workers.run(2, [&](u32) { seenByNext.store(ended.load()); });
                break;
            case Next::EndFrame:
                workers.endFrame();
                seenByNext.store(ended.load());
                break;
            case Next::Post:
                workers.post([&] { seenByNext.store(ended.load()); });
                workers.finishPosted();
                break;
            }
            ASSERT_EQ(seenByNext.load(), 1u) << "round " << round;
            ASSERT_EQ(tasks.load(), 1u);
            for (const std::atomic<u32>& count : counts)
                ASSERT_EQ(count.load(), 1u);
        }
    }
}

} // namespace
