#include "port/sys/clock.h"

#include "tests/support/thread_state.h"
#include "tests/support/yield_spy.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct FakeTime {
    u64 counter = 0;
    u64 frequency = 0;
    u32 milliseconds = 0;
    u32 slept = 0;
};

u64 fakeCounter(void* user) {
    return static_cast<FakeTime*>(user)->counter;
}
u64 fakeFrequency(void* user) {
    return static_cast<FakeTime*>(user)->frequency;
}
u32 fakeMilliseconds(void* user) {
    return static_cast<FakeTime*>(user)->milliseconds;
}
void fakeSleep(void* user, u32 ms) {
    auto* time = static_cast<FakeTime*>(user);
    time->slept += ms;
    time->milliseconds += ms;
}

// Removes the hooks however the test ends.
struct HookGuard {
    explicit HookGuard(const port::ClockHooks* hooks) { port::installClockHooks(hooks); }
    ~HookGuard() { port::installClockHooks(nullptr); }
};

} // namespace

// Lower bounds only: a sleep may always last longer than asked.
TEST(Clock, SleepsLastAtLeastWhatWasAskedOnBothClocks) {
    const u64 frequency = port::performanceFrequency();
    ASSERT_GT(frequency, 0u);
    const u32 msBefore = port::millisecondTime();
    const u64 countBefore = port::performanceCounter();
    port::sleepMs(30);
    const u32 msElapsed = port::millisecondTime() - msBefore;
    const u64 countElapsed = port::performanceCounter() - countBefore;
    EXPECT_GE(msElapsed, 30u);
    EXPECT_GE(countElapsed * 1000, 30 * frequency);
    // The two clocks run at the same rate: the millisecond clock rounds each reading down, and the
    // counter was read a moment later at both ends.
    EXPECT_GE(countElapsed * 1000 / frequency + 2, msElapsed);
}

TEST(Clock, CounterNeverGoesBack) {
    u64 last = port::performanceCounter();
    for (int i = 0; i < 1000; ++i) {
        const u64 now = port::performanceCounter();
        ASSERT_GE(now, last);
        last = now;
    }
    port::sleepMs(0); // yields, returns
}

TEST(Clock, HooksReplaceTheSystemClockMemberByMember) {
    FakeTime time;
    time.counter = 123456789;
    time.frequency = 1000;
    time.milliseconds = 0xFFFFFFF0u; // near the wrap, as the system clock gets after 49.7 days
    const port::ClockHooks all{fakeCounter, fakeFrequency, fakeMilliseconds, fakeSleep, &time};
    {
        HookGuard guard(&all);
        EXPECT_EQ(port::performanceCounter(), 123456789u);
        EXPECT_EQ(port::performanceFrequency(), 1000u);
        const u32 before = port::millisecondTime();
        port::sleepMs(40);
        EXPECT_EQ(time.slept, 40u);
        EXPECT_EQ(port::millisecondTime() - before, 40u); // across the wrap
        // A hook that answers 0 would divide by zero downstream: the frequency is never 0.
        time.frequency = 0;
        EXPECT_EQ(port::performanceFrequency(), 1u);
    }

    // Only the counter hooked: the rest is the system's.
    const port::ClockHooks counterOnly{fakeCounter, nullptr, nullptr, nullptr, &time};
    {
        HookGuard guard(&counterOnly);
        EXPECT_EQ(port::performanceCounter(), 123456789u);
        EXPECT_NE(port::performanceFrequency(), 0u);
        port::sleepMs(1);
        EXPECT_EQ(time.slept, 40u);
    }
    EXPECT_NE(port::performanceCounter(), 123456789u);
}

// A loop around a sleep of 0 waits asleep: each call gives the processor away with a real sleep,
// never a yield that leaves the thread runnable.
TEST(Clock, ALoopOfZeroSleepsSleepsWithoutYielding) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stop{false};
    std::atomic<u64> loops{0};
    std::thread sleeper([&] {
        tid.store(gettid());
        while (!stop.load()) {
            port::sleepMs(0);
            loops.fetch_add(1);
        }
    });
    while (tid.load() == 0 || loops.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(test_support::waitUntilAsleep(tid.load(), std::chrono::seconds(10)))
        << "the loop never slept";
    stop = true;
    sleeper.join();
    EXPECT_EQ(test_support::yieldsOfThread(tid.load()), 0u);
}
