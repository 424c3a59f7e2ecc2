#pragma once

#include "engine/app/shell/main_services.h"
#include "engine/app/shell/render_services.h"
#include "engine/app/shell/system.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// The child's side of expectReturnsWithin: ends with 0 when the body returned without a failed
// expectation, else prints the failures and ends with 3.
template <class Body> [[noreturn]] void runUnderAlarm(unsigned seconds, Body& body) {
    ::alarm(seconds);
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        body();
    }
    for (int i = 0; i < failures.size(); ++i) {
        const testing::TestPartResult& failure = failures.GetTestPartResult(i);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "?",
                     failure.line_number(), failure.message());
    }
    std::_Exit(failures.size() == 0 ? 0 : 3);
}

// Runs `body` in a death-test child and expects it to return, without a failed expectation,
// within `seconds`: a body that blocks for good (a deadlock) is ended by the alarm instead of
// holding up the whole test program. The child's failures are shown as its message.
template <class Body> void expectReturnsWithin(unsigned seconds, Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runUnderAlarm(seconds, body), testing::ExitedWithCode(0), "");
}

// Sets the force-lock flag for a scope and puts back what it was: the flag never goes off in a
// program, but tests that share the process expect it as they found it.
class ScopedForceLock {
public:
    explicit ScopedForceLock(bool on) : mPrevious(cSystem::isForceLock()) { cSystem::setForceLock(on); }
    ~ScopedForceLock() { cSystem::setForceLock(mPrevious); }
    ScopedForceLock(const ScopedForceLock&) = delete;
    ScopedForceLock& operator=(const ScopedForceLock&) = delete;

private:
    bool mPrevious;
};

// A main system stand-in for tests: a settable delta, pause and thread count; jobs are recorded
// and run on the caller, each form-1 job with the argument of the "thread" its index maps to.
class FakeMainServices : public MainServices {
public:
    FakeMainServices() { setMainServices(this); }
    ~FakeMainServices() override { setMainServices(nullptr); }

    f32 getDeltaTime() const override { return mDeltaTime; }
    bool isMoveStopped() const override { return mStopped; }
    u32 getThreadCount() const override { return mThreads; }
    u32 getLogicalProcessorCount() const override { return mLogicalProcessors; }

    u32 addJob(void* object, JobFunction function) override {
        mQueue.push_back({object, function});
        return static_cast<u32>(mQueue.size() - 1);
    }
    void runJobs(u32 callForm) override {
        mRunForms.push_back(callForm);
        for (size_t i = 0; i < mQueue.size(); ++i) {
            void* argument = callForm == 1 ? mThreadArgument[i % mThreads] : nullptr;
            mQueue[i].function(mQueue[i].object, argument);
        }
        mJobsRun += mQueue.size();
        mQueue.clear();
    }
    void setThreadArgument(u32 index, void* argument) override {
        if (index < 16)
            mThreadArgument[index] = argument;
    }

    f32 mDeltaTime = 1.0f;
    bool mStopped = false;
    u32 mThreads = 1;
    u32 mLogicalProcessors = 8;
    std::vector<u32> mRunForms;
    size_t mJobsRun = 0;
    void* mThreadArgument[16] = {};

private:
    struct Job {
        void* object;
        JobFunction function;
    };
    std::vector<Job> mQueue;
};

// A render side whose recorders are FakeRecorder objects carrying their selection.
class FakeRenderServices : public RenderServices {
public:
    struct Recorder {
        DrawSelection selection;
        u32 sizeWord = 0;
        int openGroups = 0;
        int merged = 0;
    };

    FakeRenderServices() { setRenderServices(this); }
    ~FakeRenderServices() override { setRenderServices(nullptr); }

    static cDraw* asDraw(Recorder* recorder) { return reinterpret_cast<cDraw*>(recorder); }
    static Recorder* asRecorder(const cDraw* draw) {
        return reinterpret_cast<Recorder*>(const_cast<cDraw*>(draw));
    }

    DrawSelection getDrawSelection(const cDraw* recorder) const override {
        return asRecorder(recorder)->selection;
    }
    u32 getViewTargetSizeWord(const cDraw* recorder) const override { return asRecorder(recorder)->sizeWord; }
    void splitContexts(cDraw* parent, cDraw** subContexts, u32 count) override {
        for (u32 i = 0; i < count; ++i) {
            mSub[i].selection = asRecorder(parent)->selection;
            subContexts[i] = asDraw(&mSub[i]);
        }
        mSplitCount = count;
    }
    void mergeContexts(cDraw* parent, cDraw* const*, u32) override { ++asRecorder(parent)->merged; }
    void beginPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count, u32) override {
        if (subContexts)
            for (u32 i = 0; i < count; ++i)
                ++asRecorder(subContexts[i])->openGroups;
        else
            ++asRecorder(recorder)->openGroups;
    }
    void endPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count) override {
        if (subContexts)
            for (u32 i = 0; i < count; ++i)
                --asRecorder(subContexts[i])->openGroups;
        else
            --asRecorder(recorder)->openGroups;
    }
    const char* getShaderPlatformName() const override { return "DX9"; }

    Recorder mSub[16];
    u32 mSplitCount = 0;
};
