#pragma once

// What the wind tests share: a main-system clock they set the frame delta of, and the engine's
// shared random generator put back after each test.

#include "engine/app/shell/main_services.h"
#include "engine/core/math/random.h"

#include <gtest/gtest.h>

// A main system that only keeps the clock; installed for the life of the object.
class WindTestClock : public MainServices {
public:
    WindTestClock() { setMainServices(this); }
    ~WindTestClock() override { setMainServices(nullptr); }
    WindTestClock(const WindTestClock&) = delete;
    WindTestClock& operator=(const WindTestClock&) = delete;

    f32 getDeltaTime() const override { return mDelta; }
    bool isMoveStopped() const override { return false; }
    u32 getThreadCount() const override { return 1; }
    u32 addJob(void*, JobFunction) override { return kJobRefused; }
    void runJobs(u32) override {}
    void setThreadArgument(u32, void*) override {}

    f32 mDelta = 1.0f; // frames of 1/60 s: no main system is running, so the rate is 60
};

// The frame rate the winds assume without a main system.
inline constexpr f64 kWindTestFps = 60.0;
inline constexpr f64 kWindTestTwoPi = 6.2831855f;

// Keeps the shared generator as it was: the oscillators draw from it.
class WindRandomGuard {
public:
    WindRandomGuard() : mSaved(gRandom) {}
    ~WindRandomGuard() { gRandom = mSaved; }

private:
    XorShiftRandom mSaved;
};
