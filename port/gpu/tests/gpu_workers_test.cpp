#include "port/gpu/gpu_workers.h"

#include "port/sys/thread.h"

#include "tests/support/thread_state.h"
#include "tests/support/yield_spy.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

namespace {

// After a run a worker looks for the next one a bounded while and then sleeps; it pauses between
// its looks and never yields its time slice, however often runs come.
TEST(RasterWorkers, AWorkerLooksForTheNextRunThenSleepsWithoutYielding) {
    port::gpu::RasterWorkers workers(3);
    std::mutex mutex;
    std::set<pid_t> workerTids;
    const pid_t caller = gettid();
    // Jobs of some 20 us, so that the workers take a share of each run.
    const auto job = [&](u32) {
        if (gettid() != caller) {
            std::lock_guard<std::mutex> guard(mutex);
            workerTids.insert(gettid());
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < end)
            port::cpuRelax();
    };
    // A worker that starts late misses the runs published before it: run until each has taken part.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t seen = 0; seen < 3 && std::chrono::steady_clock::now() < deadline;) {
        workers.run(16, job);
        std::lock_guard<std::mutex> guard(mutex);
        seen = workerTids.size();
    }
    for (int run = 0; run < 50; ++run)
        workers.run(16, job);
    ASSERT_FALSE(workerTids.empty());
    for (const pid_t tid : workerTids) {
        EXPECT_TRUE(test_support::waitUntilAsleep(tid)) << "worker " << tid << " never slept";
        EXPECT_EQ(test_support::yieldsOfThread(tid), 0u) << "worker " << tid;
    }
}

} // namespace
