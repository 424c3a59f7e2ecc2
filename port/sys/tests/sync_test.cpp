/*
 * Exercises events, semaphores, critical sections and threads through their public calls. Checks
 * on a single thread use zero or short timeouts, so a wait that finds nothing returns false
 * instead of hanging. Most tests that need a second thread create it suspended, hand it a pointer
 * to a local of the test, and join or destroy it before that local goes out of scope. An expected
 * exit code then shows that the entry ran to its end.
 */
#include "port/sys/clock.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Event, AutoResetReleasesOneWaitAndFallsBack) {
    // The arguments are manual reset, then the initial state. The first wait finds the signal and
    // consumes it, so the second fails.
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
    // One unit at the start and at most two: the first release brings the count to 2, the refused
    // one leaves it there, and so exactly two waits succeed.
    port::Semaphore sem(1, 2);
    EXPECT_TRUE(sem.release());
    EXPECT_FALSE(sem.release()); // would reach 3
    EXPECT_TRUE(sem.wait(0));
    EXPECT_TRUE(sem.wait(0));
    EXPECT_FALSE(sem.wait(1));
}

// Threads polling an empty semaphore beside the thread that releases it: every unit is taken once,
// none twice, and a poll of an empty semaphore takes nothing.
TEST(Semaphore, PollsBesideReleasesTakeEachUnitOnce) {
    constexpr int kUnits = 20000;
    // The maximum equals the number of releases, so no release is refused even if the pollers take
    // nothing until the end.
    port::Semaphore sem(0, kUnits);
    std::atomic<int> taken{0};
    std::atomic<bool> released{false};
    std::vector<std::thread> pollers;
    for (int t = 0; t < 3; ++t)
        pollers.emplace_back([&] {
            // Once every unit is released, a poll that finds none means the semaphore is empty.
            for (;;) {
                // The flag must be read before the poll. Read after a failed poll, it could have
                // turned true because of units released in between, and the poller would leave
                // while units remain.
                const bool done = released.load();
                if (sem.wait(0))
                    taken.fetch_add(1);
                else if (done)
                    return;
            }
        });
    for (int i = 0; i < kUnits; ++i)
        ASSERT_TRUE(sem.release());
    released.store(true);
    for (std::thread& t : pollers)
        t.join();
    // A lost unit would make the count smaller, a unit handed out twice would make it larger.
    EXPECT_EQ(taken.load(), kUnits);
    EXPECT_FALSE(sem.wait(0));
}

namespace {
// The value is a plain long, so the lock alone keeps concurrent adders from losing increments.
struct Counter {
    port::CriticalSection lock;
    long value = 0;
};
u32 addMany(void* p) {
    auto* c = static_cast<Counter*>(p);
    for (int i = 0; i < 10000; ++i) {
        // Locking for each increment, not around the loop, gives the adders many chances to
        // interleave.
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
    // kStillActive means "not finished": a thread that was never resumed reports it too, so it
    // does not prove that the entry has begun.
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
    // Joining a thread that was never resumed cancels it. It ends without calling the entry and
    // its exit code becomes 0, so this returns instead of waiting for a resume that cannot come.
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
    // Four adders of 10000 increments each. Reading without the lock is fine here because every
    // adder has been joined.
    EXPECT_EQ(counter.value, 40000);
}

namespace {
// Carries the id a thread sees for itself back to the test, to be compared with what its Thread
// object reports.
struct Identity {
    std::atomic<u32> seen{0};
};
u32 recordId(void* p) {
    static_cast<Identity*>(p)->seen.store(port::currentThreadId());
    return 0;
}
// Deeper than the 4096 bytes such threads ask for: small requests are raised.
u32 useLargeFrame(void* p) {
    // volatile keeps the compiler from dropping the array and its writes, so the stack is really
    // used.
    volatile char frame[256 * 1024];
    // Touches the frame at 64 offsets, 4096 bytes apart, so a stack that is too small faults here
    // instead of passing unnoticed.
    for (size_t i = 0; i < sizeof frame; i += 4096)
        frame[i] = static_cast<char>(i);
    static_cast<std::atomic<bool>*>(p)->store(frame[4096] == static_cast<char>(4096));
    return 3;
}
} // namespace

TEST(Thread, IdsAreNonZeroAndOwnedByOneThread) {
    const u32 self = port::currentThreadId();
    EXPECT_NE(self, 0u);
    EXPECT_EQ(port::currentThreadId(), self);

    Identity a, b;
    auto first = port::createSuspendedThread(recordId, &a, 0, "first");
    auto second = port::createSuspendedThread(recordId, &b, 0, "second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id(), 0u); // not started yet
    first->resume();
    second->resume();
    first->join();
    second->join();
    // threadMain() stores the id before it calls the entry, so both sides hold the value
    // currentThreadId() gave on that thread.
    EXPECT_EQ(first->id(), a.seen.load());
    EXPECT_EQ(second->id(), b.seen.load());
    EXPECT_NE(a.seen.load(), 0u);
    EXPECT_NE(a.seen.load(), b.seen.load());
    EXPECT_NE(a.seen.load(), self);
}

TEST(Thread, PriorityAndProcessorAreHintsThatNeverFail) {
    std::atomic<bool> ran{false};
    auto thread = port::createSuspendedThread(markRun, &ran, 0, "hinted");
    ASSERT_TRUE(thread);
    using P = port::ThreadPriority;
    for (P priority : {P::Idle, P::Lowest, P::BelowNormal, P::Normal, P::AboveNormal, P::Highest})
        EXPECT_TRUE(thread->setPriority(priority)) << static_cast<int>(priority);
    // A number past the last processor is accepted too, since the hint is only recorded.
    EXPECT_TRUE(thread->setIdealProcessor(port::logicalProcessorCount() + 5));
    thread->resume();
    thread->join();
    EXPECT_TRUE(ran.load());
    EXPECT_GE(port::logicalProcessorCount(), 1u);
}

TEST(Thread, SmallStackRequestsStillFitTheHostsCallChains) {
    std::atomic<bool> ok{false};
    // The 256 KiB frame fits only because createSuspendedThread() raises the 4096 bytes to its own
    // minimum.
    auto thread = port::createSuspendedThread(useLargeFrame, &ok, 4096, "small stack");
    ASSERT_TRUE(thread);
    thread->resume();
    thread->join();
    EXPECT_EQ(thread->exitCode(), 3u);
    EXPECT_TRUE(ok.load());
}

TEST(Thread, DestroyingANeverResumedThreadReleasesItUnrun) {
    std::atomic<bool> ran{false};
    {
        auto thread = port::createSuspendedThread(markRun, &ran, 0, "dropped");
        ASSERT_TRUE(thread);
    }
    // Leaving the scope has already cancelled and joined the thread; the pause would expose an
    // entry that ran late.
    port::sleepMs(5);
    EXPECT_FALSE(ran.load());
}

TEST(Event, SetOnAnotherThreadWakesTheWaiter) {
    for (bool manual : {false, true}) {
        port::Event event(manual, false);
        auto waker = port::createSuspendedThread(
            [](void* p) -> u32 {
                // The delay makes it likely that the test is already blocked in wait(). If it is
                // not, the signal stays set and the wait still succeeds.
                port::sleepMs(10);
                static_cast<port::Event*>(p)->set();
                return 0;
            },
            &event, 0, "waker");
        ASSERT_TRUE(waker);
        waker->resume();
        EXPECT_TRUE(event.wait(port::kWaitInfinite)) << manual;
        EXPECT_EQ(event.wait(0), manual); // an auto-reset event was consumed by the wait
        waker->join();
    }
}

TEST(Semaphore, ReleaseOnAnotherThreadWakesOneWaitPerUnit) {
    port::Semaphore sem(0, 4);
    std::atomic<int> woken{0};
    // An entry takes a single pointer, so both addresses travel in one struct, which must outlive
    // the joins below.
    struct Shared {
        port::Semaphore* sem;
        std::atomic<int>* woken;
    } shared{&sem, &woken};
    std::vector<std::unique_ptr<port::Thread>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(port::createSuspendedThread(
            [](void* p) -> u32 {
                auto* s = static_cast<Shared*>(p);
                // The timeout turns a lost wake-up into a wrong count below instead of a join that
                // never returns.
                if (s->sem->wait(5000))
                    ++*s->woken;
                return 0;
            },
            &shared, 0, "waiter"));
        waiters.back()->resume();
    }
    // The request is refused whole, not trimmed to 4. The 2 + 1 units released next match the
    // three waiters, and the last wait(0) shows that none is left over.
    EXPECT_FALSE(sem.release(5)); // past the maximum: nothing released
    EXPECT_TRUE(sem.release(2));
    EXPECT_TRUE(sem.release(1));
    for (auto& w : waiters)
        w->join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_FALSE(sem.wait(0));
}
