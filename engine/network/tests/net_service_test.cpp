#include "engine/network/net_service.h"

#include "engine/network/net_core.h"
#include "engine/network/tests/service_test_support.h"
#include "port/net/net_stack.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net_service_test {

using Fatal = DvNetObject::Fatal;
using service_test::FakeClock;
using service_test::RecordingListener;
using Lines = std::vector<std::string>;

std::string line(const char* pattern, u32 sequence) {
    return RecordingListener::format(pattern, sequence);
}

// What a scripted service leaves behind when it is gone.
struct Probe {
    u32 startCalls = 0;
    u32 stopCalls = 0;
    std::vector<bool> stopNeedsAnswer;
    std::vector<bool> stopFinalizes;
    Fatal fatalAtEnd;
};

// A service whose start and stop do what the test says; by default each tells the listener and
// finishes at once.
class ScriptedService final : public service_test::QuietService {
public:
    using Step = std::function<s32(ScriptedService&, DvNetTask*)>;

    explicit ScriptedService(Probe& probe) : QuietService(5), mProbe(probe) {}
    ~ScriptedService() override {
        shutdown();
        getFatal(&mProbe.fatalAtEnd);
    }

    using DvNetService::notifyFailure;
    using DvNetService::notifyStarted;
    using DvNetService::notifyStopped;

    bool isLinkUp() override { return false; }

    Step start;
    Step stop;

protected:
    s32 executeStart(DvNetTask* task) override {
        ++mProbe.startCalls;
        if (start)
            return start(*this, task);
        notifyStarted(task, task->argument(0));
        return 1;
    }
    s32 executeStop(DvNetTask* task) override {
        ++mProbe.stopCalls;
        mProbe.stopNeedsAnswer.push_back(task->needsAnswer());
        mProbe.stopFinalizes.push_back(task->mIsFinalize);
        if (stop)
            return stop(*this, task);
        notifyStopped(task);
        return 1;
    }

private:
    Probe& mProbe;
};

class ServiceTest : public testing::Test {
public:
    ServiceTest() {
        core = std::make_unique<DvNetCore>(nullptr, &stack);
        service = std::make_unique<ScriptedService>(probe);
        service->setListener(&listener);
    }
    ~ServiceTest() override {
        service.reset();
        core.reset();
    }

    // Starts the service with mode 1 and forgets what the listener heard.
    void startService() {
        service->requestStart(nullptr, 1);
        service->update();
        ASSERT_TRUE(service->isStarted());
        listener.lines.clear();
    }

    FakeClock clock;
    port::FakeNetStack stack;
    std::unique_ptr<DvNetCore> core;
    RecordingListener listener;
    Probe probe;
    std::unique_ptr<ScriptedService> service;
};

TEST_F(ServiceTest, StartWaitsForARunningStopAndTwoStartsRunInTwoPolls) {
    bool stopMayEnd = false;
    service->stop = [&](ScriptedService& self, DvNetTask* task) {
        if (!stopMayEnd)
            return 0;
        self.notifyStopped(task);
        return 1;
    };
    const u32 stopSequence = service->requestStop(nullptr);
    service->update();
    const u32 startSequence = service->requestStart(nullptr, 3);
    for (int i = 0; i < 3; ++i)
        service->update();
    EXPECT_EQ(probe.startCalls, 0u);
    stopMayEnd = true;
    service->update();
    EXPECT_EQ(probe.startCalls, 1u);
    EXPECT_EQ(listener.lines, (Lines{line("stopped %u", stopSequence), line("started %u 3", startSequence)}));
    EXPECT_TRUE(service->isStarted());

    service->requestStart(nullptr, 1);
    service->requestStart(nullptr, 2);
    service->update();
    EXPECT_EQ(probe.startCalls, 2u);
    service->update();
    EXPECT_EQ(probe.startCalls, 3u);
    EXPECT_FALSE(service->queue().hasTasks());
    // Its closing stop runs the script, which reads stopMayEnd.
    service.reset();
}

TEST_F(ServiceTest, StopOfAServiceThatNeverStartedStillRunsAndAnswers) {
    u32 sequence = 0;
    EXPECT_EQ(service->requestStop(&sequence), sequence);
    service->update();
    EXPECT_EQ(probe.stopCalls, 1u);
    EXPECT_EQ(listener.lines, Lines{line("stopped %u", sequence)});
    EXPECT_FALSE(service->isStarted());
}

TEST_F(ServiceTest, TaskWithoutNeedAnswerIsNotTold) {
    service->queue().post(nullptr, kNetCommandStart, 0, {2});
    service->update();
    service->queue().post(nullptr, kNetCommandStop, kNetTaskFinalize, {});
    service->update();
    EXPECT_EQ(probe.startCalls, 1u);
    EXPECT_EQ(probe.stopCalls, 1u);
    EXPECT_TRUE(listener.lines.empty());
}

TEST_F(ServiceTest, FailedStartLeavesTheServiceStoppedAndNeedsNoStopAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(ServiceTest&)> arrange;
        s32 expectedError;
    };
    const Case cases[] = {
        {"executeStart answers negative",
         [](ServiceTest& t) {
             t.service->start = [](ScriptedService& self, DvNetTask* task) {
                 const Fatal record{kNetErrorStartModeZero, 0, kNetNoNativeError};
                 self.notifyFailure(task, &record);
                 return -1;
             };
         },
         kNetErrorStartModeZero},
        {"service already failed",
         [](ServiceTest& t) { t.service->setFatal(kNetErrorLinkDown, 0, kNetNoNativeError); },
         kNetErrorLinkDown},
        {"no core", [](ServiceTest& t) { t.core.reset(); }, kNetErrorNoCore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        core.reset();
        core = std::make_unique<DvNetCore>(nullptr, &stack);
        probe = Probe{};
        listener.lines.clear();
        service = std::make_unique<ScriptedService>(probe);
        service->setListener(&listener);
        c.arrange(*this);
        const u32 sequence = service->requestStart(nullptr, 1);
        service->update();
        EXPECT_FALSE(service->isStarted());
        EXPECT_EQ(listener.lines, Lines{RecordingListener::format("error %u %x", sequence,
                                                                  static_cast<u32>(c.expectedError))});
        EXPECT_EQ(listener.lastError, (Fatal{c.expectedError, 0, kNetNoNativeError}));
        service.reset();
        EXPECT_EQ(probe.stopCalls, 0u);
    }
}

TEST_F(ServiceTest, ServiceFailsWhileNoCoreExistsButStillStops) {
    core.reset();
    service->update();
    Fatal record;
    service->getFatal(&record);
    EXPECT_EQ(record, (Fatal{kNetErrorNoCore, 0, kNetNoNativeError}));
    const u32 sequence = service->requestStop(nullptr);
    service->update();
    EXPECT_EQ(listener.lines, Lines{line("stopped %u", sequence)});
}

TEST_F(ServiceTest, DestructionDrainsTheQueueAndStopsAStartedServiceOnce) {
    struct Case {
        const char* name;
        bool started;
        bool queuedStart;
        s32 expectedFatal;
        u32 expectedStops;
    };
    const Case cases[] = {
        {"never started, empty queue", false, false, 0, 0},
        {"started, empty queue", true, false, 0, 1},
        {"started, a start still queued", true, true, kNetErrorServiceDestroyedBusy, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        probe = Probe{};
        listener.lines.clear();
        service = std::make_unique<ScriptedService>(probe);
        service->setListener(&listener);
        if (c.started)
            startService();
        u32 queued = 0;
        if (c.queuedStart)
            queued = service->requestStart(nullptr, 2);
        service.reset();

        EXPECT_EQ(probe.fatalAtEnd.mNo, c.expectedFatal);
        EXPECT_EQ(probe.stopCalls, c.expectedStops);
        // The closing stop needs no answer: the listener hears nothing of it.
        EXPECT_EQ(probe.stopNeedsAnswer, std::vector<bool>(c.expectedStops, false));
        EXPECT_EQ(probe.stopFinalizes, std::vector<bool>(c.expectedStops, true));
        Lines expected;
        if (c.queuedStart)
            expected.push_back(RecordingListener::format("error %u %x", queued, 0x80000016u));
        expected.push_back("detached");
        EXPECT_EQ(listener.lines, expected);
    }
}

TEST_F(ServiceTest, ShutdownGivesUpOnTasksThatNeverEnd) {
    startService();
    // A start that keeps running and a command no service serves.
    service->start = [](ScriptedService&, DvNetTask*) { return 0; };
    const u32 stuckStart = service->requestStart(nullptr, 2);
    service->queue().post(nullptr, 0x999, kNetTaskNeedAnswer, {});
    service->update();
    ASSERT_EQ(probe.startCalls, 2u);

    LogCapture log;
    const u32 before = clock.now;
    service.reset();
    const u32 waited = clock.now - before;

    EXPECT_LE(waited, 5100u);
    EXPECT_GE(waited, 5000u);
    EXPECT_EQ(probe.fatalAtEnd, (Fatal{kNetErrorServiceDestroyedBusy, 0, kNetNoNativeError}));
    EXPECT_EQ(log.count("2 task(s) that did not finish"), 1u);
    // The stuck start is failed and answered; the service was still started, so it is stopped.
    EXPECT_EQ(listener.lines,
              (Lines{RecordingListener::format("error %u %x", stuckStart, 0x80000016u), "detached"}));
    EXPECT_EQ(probe.stopCalls, 1u);
}

TEST_F(ServiceTest, StopWaitsForARunningStart) {
    bool finish = false;
    service->start = [&](ScriptedService& self, DvNetTask* task) {
        if (!finish)
            return 0;
        self.notifyStarted(task, 1);
        return 1;
    };
    const u32 start = service->requestStart(nullptr, 1);
    service->update();
    const u32 stop = service->requestStop(nullptr);
    service->update();
    // The start is still running: the stop may not begin.
    EXPECT_EQ(probe.stopCalls, 0u);
    EXPECT_TRUE(listener.lines.empty());
    finish = true;
    service->update();
    service->update();
    EXPECT_EQ(probe.stopCalls, 1u);
    EXPECT_EQ(listener.lines, (Lines{RecordingListener::format("started %u %d", start, 1),
                                     RecordingListener::format("stopped %u", stop)}));
    EXPECT_FALSE(service->isStarted());
}

} // namespace net_service_test
