#pragma once

#include "engine/core/classes/object.h"

// The system's high-resolution counter, in ticks.
u64 readPerformanceCounter();
// Ticks per second, asked of the system once and kept (a zero answer is asked again next time).
u64 readPerformanceFrequency();

// Raw counter readings. Owned by one thread.
class DvPerformanceCounter : public DvObject {
    DV_DECLARE_CLASS(DvPerformanceCounter)
public:
    DvPerformanceCounter() = default;

    u64 mStartCount = 0;
    u64 mCurrentCount = 0;
    u32 mElapsedCount = 0;  // low 32 bits of current - start
    u64 mKeptCount[2] = {}; // the start count when the measurement keeps the counter, else 0
};

// Elapsed time on the high-resolution counter, in seconds. Owned by one thread.
class DvPerformance : public DvObject {
    DV_DECLARE_CLASS(DvPerformance)
public:
    DvPerformance() = default;

    // Starts a measurement now; `keepCounter` also records the start in the counter's kept values.
    void init(bool keepCounter);
    void restart() { init(true); }
    // Reads the counter and the seconds since the start.
    void update();

    f64 getStartSeconds() const { return mStartSeconds; }
    f64 getCurrentSeconds() const { return mCurrentSeconds; }
    f32 getElapsedSeconds() const { return mElapsedSeconds; }
    const DvPerformanceCounter& getCounter() const { return mCounter; }
    u64 getFrequency() const { return mFrequency; }

private:
    f64 mStartSeconds = 0.0;
    f64 mCurrentSeconds = 0.0;
    f32 mElapsedSeconds = 0.0f;
    DvPerformanceCounter mCounter;
    f64 mReciprocalFrequency = 0.0;
    u64 mFrequency = 0;
};

// A timer on the system's millisecond clock. Owned by one thread.
class DvPerformanceTimer : public DvObject {
    DV_DECLARE_CLASS(DvPerformanceTimer)
public:
    DvPerformanceTimer() = default;

    // Every time value := now (ms); the counter word := 0.
    void reset();

    u32 mStartTime = 0; // ms
    u32 mLastTime = 0;  // ms
    u32 mCount = 0;
    u32 mMarkTime[2] = {}; // ms
};
