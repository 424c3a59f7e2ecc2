#include "port/sys/clock.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(Event, AutoResetReleasesOneWaitAndFallsBack) {
    port::Event event(false, true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(10));
    EXPECT_FALSE(event.wait(1));
}

TEST(Event, ManualResetStaysSignalled) {
    port::Event event(true, false);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Semaphore, CountsAndRefusesPastTheMaximum) {
    port::Semaphore sem(1, 2);
    EXPECT_TRUE(sem.release());
    EXPECT_FALSE(sem.release()); // would reach 3
    EXPECT_TRUE(sem.wait(0));
    EXPECT_TRUE(sem.wait(0));
    EXPECT_FALSE(sem.wait(1));
}

namespace {
struct Counter {
    port::CriticalSection lock;
    long value = 0;
};
u32 addMany(void* p) {
    auto* c = static_cast<Counter*>(p);
    for (int i = 0; i < 10000; ++i) {
        port::ScopedLock guard(c->lock);
        ++c->value;
    }
    return 7;
}
u32 markRun(void* p) {
    static_cast<std::atomic<bool>*>(p)->store(true);
    return 1;
}
} // namespace

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    auto thread = port::createSuspendedThread(markRun, &ran, 4096, "suspended");
    ASSERT_TRUE(thread);
    port::sleepMs(0);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(thread->exitCode(), port::kStillActive);
    thread->resume();
    thread->join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(thread->exitCode(), 1u);
    EXPECT_STREQ(thread->name(), "suspended");
}

TEST(Thread, JoinWithoutResumeNeverRunsTheEntry) {
    std::atomic<bool> ran{false};
    auto thread = port::createSuspendedThread(markRun, &ran, 0, nullptr);
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_FALSE(ran.load());
    EXPECT_NE(thread->exitCode(), port::kStillActive);
}

TEST(Thread, CriticalSectionKeepsCountsExact) {
    Counter counter;
    std::vector<std::unique_ptr<port::Thread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(port::createSuspendedThread(addMany, &counter, 0, "adder"));
        threads.back()->resume();
    }
    for (auto& t : threads) {
        t->join();
        EXPECT_EQ(t->exitCode(), 7u);
    }
    EXPECT_EQ(counter.value, 40000);
}
