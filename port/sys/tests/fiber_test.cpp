#include "port/sys/fiber.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csetjmp>
#include <string>
#include <thread>

namespace {

// A body that records its steps and hands control back between them.
struct Steps {
    port::Fiber* fiber = nullptr;
    std::string log;
    pid_t tid = 0;
};

void threeSteps(void* argument) {
    auto* steps = static_cast<Steps*>(argument);
    steps->tid = gettid();
    steps->log += 'a';
    steps->fiber->suspend();
    steps->log += 'b';
    steps->fiber->suspend();
    steps->log += 'c';
}

TEST(Fiber, RunsItsBodyInStepsOnTheResumingThread) {
    port::Fiber fiber;
    Steps steps;
    steps.fiber = &fiber;
    EXPECT_FALSE(fiber.isSuspended());
    ASSERT_TRUE(fiber.start(&threeSteps, &steps, 64 << 10));
    EXPECT_TRUE(fiber.isSuspended());
    EXPECT_EQ(steps.log, ""); // nothing runs before the first resume
    const char* expected[] = {"a", "ab", "abc"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(fiber.hasFinished()) << i;
        fiber.resume();
        EXPECT_EQ(steps.log, expected[i]);
        EXPECT_FALSE(fiber.isRunning());
    }
    EXPECT_TRUE(fiber.hasFinished());
    EXPECT_FALSE(fiber.isSuspended());
    EXPECT_EQ(steps.tid, gettid());

    // Started again, the body runs from its start on the same stack.
    const size_t stack = fiber.stackBytes();
    EXPECT_GE(stack, size_t{64} << 10);
    steps.log.clear();
    ASSERT_TRUE(fiber.start(&threeSteps, &steps, 16 << 10));
    EXPECT_EQ(fiber.stackBytes(), stack);
    fiber.resume();
    EXPECT_EQ(steps.log, "a");
}

// A fiber resumes another from inside its body: each suspend goes back to its own resumer.
struct Nested {
    port::Fiber outer, inner;
    std::string log;
};

void innerBody(void* argument) {
    auto* n = static_cast<Nested*>(argument);
    n->log += "i1 ";
    n->inner.suspend();
    n->log += "i2 ";
}

void outerBody(void* argument) {
    auto* n = static_cast<Nested*>(argument);
    n->log += "o1 ";
    n->inner.resume();
    n->log += "o2 ";
    n->outer.suspend();
    n->inner.resume();
    n->log += n->inner.hasFinished() ? "o3 " : "o? ";
}

TEST(Fiber, AFiberResumedFromAnotherReturnsToIt) {
    Nested n;
    ASSERT_TRUE(n.outer.start(&outerBody, &n, 64 << 10));
    ASSERT_TRUE(n.inner.start(&innerBody, &n, 64 << 10));
    n.outer.resume();
    EXPECT_EQ(n.log, "o1 i1 o2 ");
    EXPECT_TRUE(n.inner.isSuspended());
    n.outer.resume();
    EXPECT_EQ(n.log, "o1 i1 o2 i2 o3 ");
    EXPECT_TRUE(n.outer.hasFinished());
}

// Stopped on one thread, a body goes on when another thread resumes it.
TEST(Fiber, GoesOnWhenAnotherThreadResumesIt) {
    port::Fiber fiber;
    Steps steps;
    steps.fiber = &fiber;
    ASSERT_TRUE(fiber.start(&threeSteps, &steps, 64 << 10));
    fiber.resume();
    pid_t other = 0;
    std::thread([&] {
        other = gettid();
        fiber.resume();
    }).join();
    EXPECT_EQ(steps.log, "ab");
    fiber.resume();
    EXPECT_EQ(steps.log, "abc");
    EXPECT_NE(other, gettid());
}

// The task system's exit: a long jump from deep inside the body to a point set at its start.
struct DeepExit {
    port::Fiber fiber;
    std::jmp_buf jump;
    int depthReached = 0;
    bool afterJump = false;
};

[[noreturn]] void descend(DeepExit* d, int depth) {
    volatile char block[16 << 10];
    block[0] = static_cast<char>(depth);
    d->depthReached = depth + block[0] - depth;
    if (depth == 20) {
        d->fiber.suspend();
        std::longjmp(d->jump, 1);
    }
    descend(d, depth + 1);
}

void exitFromTheDeep(void* argument) {
    auto* d = static_cast<DeepExit*>(argument);
    if (setjmp(d->jump) == 0)
        descend(d, 1);
    d->afterJump = true;
}

TEST(Fiber, ALongJumpEndsTheBodyFromAnyDepthOnAStackThatHoldsIt) {
    DeepExit d;
    ASSERT_TRUE(d.fiber.start(&exitFromTheDeep, &d, 1 << 20)); // 20 frames of 16 KiB
    d.fiber.resume();
    EXPECT_EQ(d.depthReached, 20);
    EXPECT_FALSE(d.afterJump);
    d.fiber.resume();
    EXPECT_TRUE(d.afterJump);
    EXPECT_TRUE(d.fiber.hasFinished());
}

// A switch never sleeps in the kernel: a round trip through a thread and a semaphore would count
// two voluntary context switches.
void pingForever(void* argument) {
    auto* fiber = static_cast<port::Fiber*>(argument);
    for (;;)
        fiber->suspend();
}

long voluntarySwitchesOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST(Fiber, ASwitchCostsNoKernelWakeUp) {
    constexpr int kRounds = 20000;
    port::Fiber fiber;
    ASSERT_TRUE(fiber.start(&pingForever, &fiber, 64 << 10));
    fiber.resume(); // the stack's first pages are touched before the count
    const long before = voluntarySwitchesOfThisThread();
    for (int i = 0; i < kRounds; ++i)
        fiber.resume();
    EXPECT_LT(voluntarySwitchesOfThisThread() - before, kRounds / 100);
    EXPECT_TRUE(fiber.isSuspended());
}

} // namespace
