/*
 * Drives DvPerformance and DvPerformanceTimer from a clock the test sets by hand, so that exact
 * counts can be compared. The fixture installs hooks that return its own fields; a test sets
 * mCounter or mMilliseconds, calls the object and checks what it stored. Tick amounts are built
 * from readPerformanceFrequency(), which keeps the expected seconds independent of the real
 * frequency.
 */
#include "engine/core/system/dv_performance.h"

#include "port/sys/clock.h"

#include <gtest/gtest.h>

namespace {

// A hand-driven clock, installed for the fixture's lifetime.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override {
        // Lambdas without captures can become plain function pointers; the fixture reaches them
        // through the user pointer.
        mHooks.counter = [](void* user) { return static_cast<FakeClock*>(user)->mCounter; };
        mHooks.milliseconds = [](void* user) { return static_cast<FakeClock*>(user)->mMilliseconds; };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
    }
    // Uninstalled here because the installed hooks live inside the fixture, which is destroyed
    // after TearDown.
    void TearDown() override { port::installClockHooks(nullptr); }

    port::ClockHooks mHooks;
    u64 mCounter = 0;
    u32 mMilliseconds = 0;
};

TEST_F(FakeClock, InitWithoutKeepingLeavesTheKeptValuesZero) {
    const u64 frequency = readPerformanceFrequency();
    mCounter = 5 * frequency + 7;
    DvPerformance performance;
    performance.init(false);
    const DvPerformanceCounter& counter = performance.getCounter();
    EXPECT_EQ(counter.mStartCount, mCounter);
    EXPECT_EQ(counter.mCurrentCount, mCounter);
    EXPECT_EQ(counter.mElapsedCount, 0u);
    EXPECT_EQ(counter.mKeptCount[0], 0u);
    EXPECT_EQ(counter.mKeptCount[1], 0u);
    EXPECT_EQ(performance.getFrequency(), frequency);
    EXPECT_EQ(performance.getElapsedSeconds(), 0.0f);
    const f64 startSeconds = static_cast<f64>(mCounter) / static_cast<f64>(frequency);
    EXPECT_DOUBLE_EQ(performance.getStartSeconds(), startSeconds);
    EXPECT_DOUBLE_EQ(performance.getCurrentSeconds(), startSeconds);
}

TEST_F(FakeClock, RestartKeepsTheStartCount) {
    const u64 frequency = readPerformanceFrequency();
    DvPerformance performance;
    mCounter = 3 * frequency;
    performance.init(false);
    mCounter = 11 * frequency + 5;
    performance.restart();
    const DvPerformanceCounter& counter = performance.getCounter();
    EXPECT_EQ(counter.mStartCount, mCounter);
    // Both kept counts hold the count at the restart, 11 * frequency + 5, not the 3 * frequency
    // that init saw.
    EXPECT_EQ(counter.mKeptCount[0], mCounter);
    EXPECT_EQ(counter.mKeptCount[1], mCounter);
    EXPECT_EQ(performance.getElapsedSeconds(), 0.0f);
}

TEST_F(FakeClock, UpdateMeasuresFromTheStart) {
    const u64 frequency = readPerformanceFrequency();
    DvPerformance performance;
    mCounter = 2 * frequency;
    performance.init(true);
    const u64 start = mCounter;

    // A quarter of a second; the integer division may drop a fraction of a tick, hence the
    // tolerance below.
    mCounter = start + frequency / 4;
    performance.update();
    EXPECT_NEAR(performance.getElapsedSeconds(), 0.25f, 1e-6f);
    EXPECT_EQ(performance.getCounter().mCurrentCount, mCounter);

    // Seconds keep counting past the 32-bit tick count, which wraps.
    mCounter = start + 7 * frequency + frequency / 2;
    performance.update();
    EXPECT_NEAR(performance.getElapsedSeconds(), 7.5f, 1e-5f);
    // Only the low 32 bits are kept. At 1 GHz, for example, 7.5 s is 7500000000 ticks and the
    // field would hold 3205032704, so the seconds cannot come from it.
    EXPECT_EQ(performance.getCounter().mElapsedCount, static_cast<u32>((mCounter - start) & 0xFFFFFFFFu));
    EXPECT_DOUBLE_EQ(performance.getCurrentSeconds(),
                     static_cast<f64>(mCounter) / static_cast<f64>(frequency));
    EXPECT_EQ(performance.getCounter().mStartCount, start);
}

TEST_F(FakeClock, FrequencyIsAskedOnce) {
    const u64 first = readPerformanceFrequency();
    ASSERT_NE(first, 0u);
    // Static so that the captureless lambda can reach it, and cleared separately because it
    // outlives one run of the test.
    static int asked;
    asked = 0;
    mHooks.frequency = [](void*) -> u64 {
        ++asked;
        return 12345;
    };
    EXPECT_EQ(readPerformanceFrequency(), first);
    EXPECT_EQ(asked, 0);
}

TEST_F(FakeClock, TimerResetTakesTheMillisecondClock) {
    DvPerformanceTimer timer;
    timer.mCount = 99;
    timer.mLastTime = 1;
    // Sixteen below the 32-bit wrap, and too large for a signed 32-bit value.
    mMilliseconds = 0xFFFFFFF0u;
    timer.reset();
    EXPECT_EQ(timer.mStartTime, 0xFFFFFFF0u);
    EXPECT_EQ(timer.mLastTime, 0xFFFFFFF0u);
    EXPECT_EQ(timer.mMarkTime[0], 0xFFFFFFF0u);
    EXPECT_EQ(timer.mMarkTime[1], 0xFFFFFFF0u);
    EXPECT_EQ(timer.mCount, 0u);
}

} // namespace
