#include "game/shell/hand_over_semaphore.h"
#include "game/shell/tests/hand_over_spin_guard.h"

#include "tests/support/thread_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace board;

namespace {

TEST(HandOverSemaphore, HoldsAtMostOneUnit) {
    HandOverSemaphore semaphore;
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.release());
    EXPECT_FALSE(semaphore.release()); // the count stays at its maximum
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.release());
    semaphore.wait(); // a unit is there: no wait at all
    EXPECT_FALSE(semaphore.tryWait());
}

// Two threads hand one token back and forth, as the dispatcher and a task do. A lost wake-up
// leaves both waiting: the test program then fails at a deadline instead of hanging. The spin times
// cover the plain form (sleep at once), a spin that often runs out just as the release comes,
// and one that nearly always catches it.
TEST(HandOverSemaphore, PingPongLosesNoWakeUpWhetherTheWaiterSpinsOrSleeps) {
    constexpr u32 kRounds = 4000;
    for (const u32 spin : {0u, 1u, 2000u}) {
        const ScopedHandOverSpin setting(spin);
        HandOverSemaphore ping, pong;
        u32 token = 0; // plain: only the thread that holds the turn touches it
        std::thread partner([&] {
            for (u32 i = 0; i < kRounds; ++i) {
                ping.wait();
                ++token;
                pong.release();
            }
        });
        auto rounds = std::async(std::launch::async, [&] {
            for (u32 i = 0; i < kRounds; ++i) {
                ++token;
                ping.release();
                pong.wait();
            }
        });
        if (rounds.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Both threads wait for ever: nothing can end them, so the process goes.
            std::fprintf(stderr, "HandOverSemaphore: a wake-up was lost with a spin of %u us\n", spin);
            std::fflush(stderr);
            std::_Exit(1);
        }
        rounds.get();
        partner.join();
        EXPECT_EQ(token, 2 * kRounds) << spin;
    }
}

// A waiter whose writer is late gives its processor back: after its short spin it sleeps in the
// kernel (a spinner that only yields stays runnable for ever and fails the wait for 'S').
TEST(HandOverSignal, AWaiterSleepsUntilTheChangeItWaitsFor) {
    HandOverSignal signal;
    std::atomic<bool> flag{false};
    std::atomic<pid_t> waiterTid{0};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        waiterTid.store(gettid());
        signal.waitUntil([&] { return flag.load(std::memory_order_acquire); });
        returned.store(true);
    });
    while (waiterTid.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(test_support::waitUntilAsleep(waiterTid.load())) << "the waiter never slept";
    EXPECT_FALSE(returned.load());
    signal.changed(); // a change that leaves the flag as it was wakes it, and it sleeps again
    flag.store(true, std::memory_order_release);
    signal.changed();
    waiter.join();
    EXPECT_TRUE(returned.load());
}

// Two threads hand a turn back and forth through two flags and one signal: a change that falls
// between a waiter's look and its sleep must still wake it, or both wait and the deadline ends the
// program.
TEST(HandOverSignal, PingPongLosesNoChange) {
    constexpr u32 kRounds = 20000;
    HandOverSignal signal;
    std::atomic<u32> turn{0}; // even: the first thread's turn
    u32 token = 0;            // plain: only the thread that holds the turn touches it
    std::thread partner([&] {
        for (u32 i = 0; i < kRounds; ++i) {
            signal.waitUntil([&] { return turn.load(std::memory_order_acquire) == 2 * i + 1; });
            ++token;
            turn.store(2 * i + 2, std::memory_order_release);
            signal.changed();
        }
    });
    auto rounds = std::async(std::launch::async, [&] {
        for (u32 i = 0; i < kRounds; ++i) {
            signal.waitUntil([&] { return turn.load(std::memory_order_acquire) == 2 * i; });
            ++token;
            turn.store(2 * i + 1, std::memory_order_release);
            signal.changed();
        }
    });
    if (rounds.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "HandOverSignal: a change was lost\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    rounds.get();
    partner.join();
    EXPECT_EQ(token, 2 * kRounds);
}

} // namespace
