/*
 * Runs real DvThread objects through start, join and deletion and checks their states, exit
 * requests and run counts. The bodies report into a BodyLog and signal entered, so a test knows
 * the body is running before it looks at the log. Bodies that wait on release hold the thread in
 * the running state until the test lets go. Each log is declared before its thread, so it is still
 * there when the destructor waits for the body.
 */
#include "engine/core/system/dv_thread.h"

#include "port/sys/clock.h"
#include "port/sys/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// What a body saw, kept outside the thread object so it outlives it.
struct BodyLog {
    std::atomic<int> runs{0};
    std::atomic<u32> argument{0};
    std::atomic<s32> stateInBody{-1};
    std::atomic<bool> sawExitRequest{false};
    std::atomic<bool> returned{false};
    port::Event entered{true, false};
    port::Event release{true, false};
};

enum class Body { ReturnAtOnce, WaitForExitRequest, WaitForRelease };

class TestThread : public DvThread {
public:
    TestThread(BodyLog& log, Body body, u32 argument = 0, const char* name = "TestThread")
        : DvThread(16384, argument, name), mLog(log), mBody(body) {}
    // Joins while mLog and mBody still exist. Left to the base destructor, the wait would begin
    // after the derived part is gone, with run() perhaps still using it.
    ~TestThread() override { join(); }

    void run(u32 argument) override {
        mLog.runs.fetch_add(1);
        mLog.argument = argument;
        mLog.stateInBody = getState();
        // Set after the argument and state are stored, so a test woken by entered can read both.
        mLog.entered.set();
        if (mBody == Body::WaitForExitRequest) {
            // Ends only once an exit is requested, which join() does; a join that merely waited
            // would hang here.
            while (!isExitRequested())
                port::sleepMs(1);
            mLog.sawExitRequest = true;
        } else if (mBody == Body::WaitForRelease) {
            mLog.release.wait();
        }
        mLog.returned = true;
    }

private:
    BodyLog& mLog;
    Body mBody;
};

TEST(DvThread, JoinOfANeverStartedThreadNeverRunsTheBody) {
    BodyLog log;
    TestThread thread(log, Body::ReturnAtOnce);
    EXPECT_EQ(thread.getState(), DvThread::kStateCreated);
    EXPECT_FALSE(thread.isExitRequested());
    // With no body to wait for, join goes straight from created to finished and still marks the
    // exit as requested.
    thread.join();
    EXPECT_EQ(log.runs.load(), 0);
    EXPECT_EQ(thread.getState(), DvThread::kStateFinished);
    EXPECT_TRUE(thread.isExitRequested());

    // Nothing brings it back.
    thread.start();
    thread.join();
    EXPECT_EQ(thread.getState(), DvThread::kStateFinished);
    EXPECT_EQ(log.runs.load(), 0);
}

TEST(DvThread, RunsTheBodyOnceWithItsArgument) {
    BodyLog log;
    TestThread thread(log, Body::WaitForRelease, 0x1234u);
    thread.start();
    // The limit makes a thread that never gets going fail the test here.
    ASSERT_TRUE(log.entered.wait(10000));
    EXPECT_EQ(thread.getState(), DvThread::kStateRunning);
    EXPECT_EQ(log.stateInBody.load(), DvThread::kStateRunning);
    thread.start(); // already running: nothing
    // Has to come before join(): this body ignores the exit request and would keep join waiting.
    log.release.set();
    thread.join();
    EXPECT_EQ(thread.getState(), DvThread::kStateFinished);
    EXPECT_EQ(log.runs.load(), 1);
    EXPECT_EQ(log.argument.load(), 0x1234u);

    thread.start(); // after the join: nothing
    // Gives a wrongly restarted body time to raise the run count.
    port::sleepMs(2);
    EXPECT_EQ(thread.getState(), DvThread::kStateFinished);
    EXPECT_EQ(log.runs.load(), 1);
}

TEST(DvThread, JoinAsksARunningBodyToEndAndWaitsForIt) {
    BodyLog log;
    TestThread thread(log, Body::WaitForExitRequest);
    thread.start();
    ASSERT_TRUE(log.entered.wait(10000));
    // Still false after start, so the request the body sees later comes from join().
    EXPECT_FALSE(thread.isExitRequested());
    thread.join();
    EXPECT_TRUE(log.sawExitRequest.load());
    EXPECT_TRUE(log.returned.load());
    EXPECT_EQ(thread.getState(), DvThread::kStateFinished);
}

// A body that ignores the exit request, so only the base destructor's join
// holds it. It touches no member of its own: those are gone by the time the
// base destructor waits.
BodyLog* gStubbornLog = nullptr;
class Stubborn : public DvThread {
public:
    Stubborn() : DvThread(16384, 0, "Stubborn") {}
    // Works through the global log alone, which must therefore be set before start().
    void run(u32) override {
        gStubbornLog->entered.set();
        gStubbornLog->release.wait();
        gStubbornLog->returned = true;
    }
};

TEST(DvThread, DeletingARunningThreadWaitsForItsBody) {
    BodyLog log;
    gStubbornLog = &log;
    auto* thread = new Stubborn;
    thread->start();
    ASSERT_TRUE(log.entered.wait(10000));

    std::atomic<bool> deleted{false};
    std::atomic<bool> returnedBeforeDelete{false};
    // The delete blocks until the body returns, so it needs a thread of its own; this one has to
    // stay free to set release.
    std::thread deleter([&] {
        delete thread;
        // Read straight after the delete: true shows that the destructor did not return before the
        // body had.
        returnedBeforeDelete = log.returned.load();
        deleted = true;
    });
    port::sleepMs(20);
    EXPECT_FALSE(deleted.load());
    log.release.set();
    deleter.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_TRUE(returnedBeforeDelete.load());
}

TEST(DvThread, NameKeepsAtMost63Characters) {
    const std::string sixtyThree(63, 'a');
    // A std::string cannot hold a null pointer, so a flag asks for one; a null name becomes
    // "DvThread".
    struct Case {
        std::string given;
        bool null;
        std::string expected;
    } cases[] = {
        {sixtyThree, false, sixtyThree},
        {sixtyThree + "b", false, sixtyThree},
        {std::string(200, 'c'), false, std::string(63, 'c')},
        {"sSound::UpdateThread", false, "sSound::UpdateThread"},
        {"", true, "DvThread"},
    };
    for (const Case& c : cases) {
        // Never started, so the destructor has no body to wait for.
        DvThread thread(4096, 0, c.null ? nullptr : c.given.c_str());
        EXPECT_EQ(std::string(thread.getName()), c.expected) << c.given.size();
    }
}

TEST(DvThread, PriorityTakesTheSystemScale) {
    DvThread thread;
    EXPECT_TRUE(thread.setPriority(0));
    EXPECT_TRUE(thread.setPriority(1));
    EXPECT_TRUE(thread.setPriority(-15));
    EXPECT_FALSE(thread.setPriority(3));
    EXPECT_FALSE(thread.setPriority(-100));
}

TEST(DvThread, FactoryMakesASuspendedDefaultThread) {
    std::unique_ptr<DvObject> object(DvThread::sDTI.newInstance());
    ASSERT_NE(object, nullptr);
    // The kind is checked before the static_cast below, which does no check itself.
    ASSERT_TRUE(object->isKindOf(&DvThread::sDTI));
    auto* thread = static_cast<DvThread*>(object.get());
    EXPECT_STREQ(thread->getName(), "DvThread");
    EXPECT_EQ(thread->getArgument(), 0u);
    EXPECT_EQ(thread->getState(), DvThread::kStateCreated);
    EXPECT_EQ(object->getDTI(), &DvThread::sDTI);
}

} // namespace
