#include "engine/core/system/dv_performance.h"

#include "port/sys/clock.h"

#include <atomic>

DV_DEFINE_CLASS(DvPerformanceCounter)
DV_DEFINE_CLASS(DvPerformance)
DV_DEFINE_CLASS(DvPerformanceTimer)

namespace {
// Written with the same value by whichever thread asks first.
std::atomic<u64> gPerformanceFrequency{0};
} // namespace

u64 readPerformanceCounter() {
    return port::performanceCounter();
}

u64 readPerformanceFrequency() {
    u64 frequency = gPerformanceFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        frequency = port::performanceFrequency();
        gPerformanceFrequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

void DvPerformance::init(bool keepCounter) {
    mFrequency = readPerformanceFrequency();
    mReciprocalFrequency = mFrequency ? 1.0 / static_cast<f64>(mFrequency) : 0.0;
    u64 now = readPerformanceCounter();
    mCounter.mStartCount = now;
    mCounter.mCurrentCount = now;
    mCounter.mElapsedCount = 0;
    mCounter.mKeptCount[0] = keepCounter ? now : 0;
    mCounter.mKeptCount[1] = keepCounter ? now : 0;
    mElapsedSeconds = 0.0f;
    mStartSeconds = static_cast<f64>(now) * mReciprocalFrequency;
    mCurrentSeconds = mStartSeconds;
}

void DvPerformance::update() {
    mCounter.mCurrentCount = readPerformanceCounter();
    mCounter.mElapsedCount = static_cast<u32>(mCounter.mCurrentCount - mCounter.mStartCount);
    mCurrentSeconds = static_cast<f64>(mCounter.mCurrentCount) * mReciprocalFrequency;
    mElapsedSeconds = static_cast<f32>(mCurrentSeconds - mStartSeconds);
}

void DvPerformanceTimer::reset() {
    u32 now = port::millisecondTime();
    mStartTime = now;
    mLastTime = now;
    mCount = 0;
    mMarkTime[0] = now;
    mMarkTime[1] = now;
}
