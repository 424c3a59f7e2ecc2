#include "port/gpu/display_clock.h"

#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_test_support.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace port::gpu {
namespace {

using testing::Held;

// A clock that moves only when it is slept on or told to: each sleep is recorded.
class FakeClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        mHooks.milliseconds = [](void* user) { return static_cast<FakeClockTest*>(user)->mNowMs; };
        mHooks.sleep = [](void* user, u32 ms) {
            auto* self = static_cast<FakeClockTest*>(user);
            self->mSleeps.push_back(ms);
            self->mNowMs += ms;
        };
        mHooks.user = this;
        installClockHooks(&mHooks);
    }
    void TearDown() override {
        installClockHooks(nullptr);
        setPresentPacing(false);
    }
    u32 slept() const {
        u32 total = 0;
        for (u32 ms : mSleeps)
            total += ms;
        return total;
    }

    ClockHooks mHooks;
    u32 mNowMs = 5000;
    std::vector<u32> mSleeps;
};

TEST_F(FakeClockTest, FramesOfAnyCostShortOfARefreshShowSixtyTimesASecond) {
    for (const u32 workMs : {0u, 3u, 16u}) {
        SCOPED_TRACE(workMs);
        DisplayClock clock;
        const u32 start = mNowMs;
        clock.waitForRefresh();
        for (int frame = 0; frame < 600; ++frame) {
            mNowMs += workMs;
            clock.waitForRefresh();
        }
        // 600 refreshes are 10 s to the millisecond: the rounding of each does not add up.
        EXPECT_EQ(mNowMs - start, 10000u);
    }
}

TEST_F(FakeClockTest, ALateFrameIsNotMadeUpWithABurst) {
    DisplayClock clock;
    clock.waitForRefresh();
    mNowMs += 100; // six refreshes missed
    clock.waitForRefresh();
    EXPECT_TRUE(mSleeps.empty());
    // The count starts again at the late frame: the next one waits a whole refresh.
    clock.waitForRefresh();
    EXPECT_EQ(slept(), 16u);
    // A frame late by less than a refresh keeps the count, and the one after it catches up.
    mSleeps.clear();
    mNowMs += 20;
    clock.waitForRefresh();
    EXPECT_TRUE(mSleeps.empty());
    clock.waitForRefresh();
    EXPECT_EQ(slept(), 14u);
}

TEST_F(FakeClockTest, OnlyPacedPresentsWithASwapIntervalWaitForTheRefresh) {
    struct Case {
        bool paced;
        u32 interval;
        bool waits;
    };
    const Case cases[] = {
        {true, kPresentIntervalOne, true},
        {true, kPresentIntervalDefault, true},
        {true, kPresentIntervalImmediate, false},
        {false, kPresentIntervalOne, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.paced << " " << c.interval);
        Held<Adapter> adapter{createAdapter()};
        Held<Device> device;
        PresentParameters p = testing::windowedParameters(8, 8);
        p.presentationInterval = c.interval;
        ASSERT_EQ(adapter->createDevice(0, 1, 5, 0x46, &p, device.out()), kOk);
        testing::MemorySink sink;
        device->setPresentSink(&sink);
        setPresentPacing(c.paced);
        mSleeps.clear();
        const u32 start = mNowMs;
        for (int frame = 0; frame < 61; ++frame)
            ASSERT_EQ(device->present(nullptr, nullptr, 0), kOk);
        EXPECT_EQ(mNowMs - start, c.waits ? 1000u : 0u);
    }
}

} // namespace
} // namespace port::gpu
