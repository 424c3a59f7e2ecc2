#include "engine/app/shell/main_system.h"

#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A counter (1 MHz unless told otherwise) that moves one tick per read and by the slept time on a
// sleep, so that every wait of the frame clock ends and the time of a frame can be read back
// exactly.
class FakeClock {
public:
    explicit FakeClock(u64 frequency = 1000000) : mFrequency(frequency) {
        mHooks.counter = [](void* user) { return static_cast<FakeClock*>(user)->mNow.fetch_add(1) + 1; };
        mHooks.frequency = [](void* user) { return static_cast<FakeClock*>(user)->mFrequency; };
        mHooks.sleep = [](void* user, u32 ms) { static_cast<FakeClock*>(user)->advanceSeconds(ms / 1000.0); };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
    }
    ~FakeClock() { port::installClockHooks(nullptr); }

    void advanceSeconds(double s) { mNow.fetch_add(static_cast<u64>(s * static_cast<double>(mFrequency))); }
    void advanceTicks(u64 ticks) { mNow.fetch_add(ticks); }
    double seconds() const { return static_cast<double>(mNow.load()) / static_cast<double>(mFrequency); }

private:
    port::ClockHooks mHooks;
    const u64 mFrequency;
    std::atomic<u64> mNow{5000000000ull};
};

class MainClockTest : public ::testing::Test {
protected:
    MainClockTest() {
        main.setFrameWait(false);
        for (int i = 0; i < 3; ++i) // settles the clock past its first reading
            main.move();
    }
    FakeClock clock;
    sMain main;
};

TEST_F(MainClockTest, TwoSecondStallCountsAsOneFrameAndTheRestAsDelay) {
    f32 delayBefore = main.mDelayFrame;
    clock.advanceSeconds(2.0);
    main.move();
    EXPECT_EQ(main.mDeltaTime, 1.0f);
    EXPECT_NEAR(main.mDelayFrame - delayBefore, 119.0f, 0.01f);

    // The frame after the stall waits until a whole frame of 1/60 s has passed.
    double start = clock.seconds();
    main.move();
    EXPECT_GE(clock.seconds() - start, 1.0 / 60.0);
    EXPECT_NEAR(main.mDeltaTime, 0.02f, 0.001f); // the shortest frame, mFps / mMaxFps
}

TEST_F(MainClockTest, ThirtyFrameStallIsHandedOutAsSixteenThenFourteen) {
    clock.advanceSeconds(30.0 / 60.0);
    main.move();
    EXPECT_EQ(main.mDeltaTime, 16.0f);
    main.move();
    EXPECT_NEAR(main.mDeltaTime, 14.0f, 0.01f);
    EXPECT_EQ(main.mDelayFrame, 0.0f);
}

TEST_F(MainClockTest, MaxFpsEqualToFpsPacesFramesAndGlobalSpeedScalesTheDelta) {
    main.mMaxFps = 60.0f;
    main.mGlobalSpeed = 0.5f;
    main.move();
    for (int i = 0; i < 5; ++i) {
        double start = clock.seconds();
        main.move();
        EXPECT_GE(clock.seconds() - start, 1.0 / 60.0 - 1e-5);
        EXPECT_LT(clock.seconds() - start, 1.0 / 60.0 + 0.002);
        EXPECT_NEAR(main.mDeltaTime, 0.5f, 0.01f);
    }
}

TEST_F(MainClockTest, FixedStepGivesOneFrameEachAndDoesNotCatchUpALateFrame) {
    main.setFrameWait(true);
    main.move();
    for (int i = 0; i < 3; ++i) {
        main.move();
        EXPECT_EQ(main.mDeltaTime, 1.0f);
    }
    clock.advanceSeconds(5.0 / 60.0); // a late frame
    main.move();
    EXPECT_EQ(main.mDeltaTime, 1.0f);
    // The lost frames are dropped: one frame follows at once, then each waits a whole frame again.
    main.move();
    for (int i = 0; i < 3; ++i) {
        double start = clock.seconds();
        main.move();
        EXPECT_GE(clock.seconds() - start, 1.0 / 60.0 - 0.002);
        EXPECT_EQ(main.mDeltaTime, 1.0f);
    }
}

TEST_F(MainClockTest, TimerCountsMillisecondsAndFramesSinceReset) {
    main.resetTimer();
    clock.advanceSeconds(1.5);
    main.move();
    EXPECT_EQ(main.mTimer, 1500u);
    EXPECT_EQ(main.mFrameTimer, 90u); // 1.5 s of 60 frames a second
    // The frame timer counts whole frames only, and a reset starts both again from 0.
    clock.advanceSeconds(0.01);
    main.move();
    EXPECT_EQ(main.mFrameTimer, 90u);
    main.resetTimer();
    EXPECT_EQ(main.mTimer, 0u);
    EXPECT_EQ(main.mFrameTimer, 0u);
}

TEST(MainClock, TheMillisecondTimerHoldsLongRunsAndWrapsPast56Bits) {
    struct Case {
        u64 frequency;
        u64 ticks; // since resetTimer (the counter moves one more tick on the read)
        u64 milliseconds;
    };
    const Case cases[] = {
        {1000000000, 107ull * 86400 * 1000000000, 9244800000ull}, // 107 days of a 1 GHz counter
        {1000, (1ull << 56) - 2, (1ull << 56) - 1},               // the largest value kept
        {1000, (1ull << 56) - 1, 1},                              // 2^56 ms less 2^56 - 1
    };
    for (const Case& c : cases) {
        FakeClock clock(c.frequency);
        sMain main;
        main.resetTimer();
        clock.advanceTicks(c.ticks);
        main.move();
        EXPECT_EQ(main.mTimer, c.milliseconds) << c.frequency << " Hz, " << c.ticks << " ticks";
    }
}

TEST_F(MainClockTest, SkipWhilePausedMovesExactlyOneFrame) {
    main.mPause = true;
    main.move();
    EXPECT_TRUE(main.isMoveStopped());
    main.stepOneFrame();
    main.move();
    EXPECT_FALSE(main.isMoveStopped());
    main.move();
    EXPECT_TRUE(main.isMoveStopped());
    main.mPause = false;
    main.move();
    EXPECT_FALSE(main.isMoveStopped());
}

TEST_F(MainClockTest, ActualFpsIsMeasuredOverMoreThanASecond) {
    main.mMaxFps = 60.0f;
    for (int i = 0; i < 130; ++i)
        main.move();
    EXPECT_NEAR(main.mActualFps, 60.0f, 1.0f);
}

} // namespace
