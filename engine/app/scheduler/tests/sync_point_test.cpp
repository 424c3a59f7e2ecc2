/*
 * Checks a system of numbered callback rings through one shared string. Each callback appends its
 * letter to the string, so comparing it shows which callbacks ran and in what order. Most tests
 * queue callbacks and then reach a number, either directly, through a scope object, or through the
 * unit manager's passes. Scopes and passes act on the system given to setCurrent, so a test must
 * set it before it expects them to run anything.
 */
#include "engine/app/scheduler/sync_point.h"

#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string gTrace;

void note(void* argument) {
    gTrace += static_cast<const char*>(argument);
}

class Target : public DvObject {
public:
    bool alive = true;
    bool isAlive() override { return alive; }
};

void noteOnTarget(DvObject*, void* argument) {
    gTrace += static_cast<const char*>(argument);
}

class SyncPointTest : public ::testing::Test {
protected:
    // The pool size is set here because the fixture is constructed before the test body creates
    // its sSyncPoint. Eighteen entries shared by numbers 0 to 5 give three each.
    SyncPointTest() {
        gTrace.clear();
        gSyncPointPoolSize = 6 * 3; // three entries a ring
    }
    // The test's system is a local of the body and is already gone here, so the current pointer
    // must not outlive it into the next test.
    ~SyncPointTest() override {
        sSyncPoint::setCurrent(nullptr);
        gSyncPointPoolSize = 0;
    }
};

TEST_F(SyncPointTest, ReachRunsTheQueuedCallbacksOfItsNumberInOrder) {
    sSyncPoint system;
    Target alive, dead;
    dead.alive = false;
    EXPECT_TRUE(system.queue(2, note, const_cast<char*>("a")));
    EXPECT_TRUE(system.queue(2, &dead, noteOnTarget, const_cast<char*>("x")));
    EXPECT_TRUE(system.queue(2, &alive, noteOnTarget, const_cast<char*>("b")));
    EXPECT_FALSE(system.queue(2, note, const_cast<char*>("c"))); // full: nothing is overwritten
    EXPECT_TRUE(system.queue(3, note, const_cast<char*>("z")));
    system.reach(2);
    EXPECT_EQ(gTrace, "ab"); // the dead object's callback is dropped
    EXPECT_EQ(system.mCurrentNumber, 2u);
    // The read position went 0, 1, 2 and back to 0: the dead object's entry uses up a slot like
    // the others.
    EXPECT_EQ(system.mCallbackInfo[2].mCallbackRPtr, 0u); // three taken, wrapped round
    system.reach(2);
    EXPECT_EQ(gTrace, "ab");
    // The freed ring takes new callbacks across the wrap.
    EXPECT_TRUE(system.queue(2, note, const_cast<char*>("d")));
    system.reach(2);
    EXPECT_EQ(gTrace, "abd");
    // Numbers run from 0 to 5, so 6 is the first one refused.
    EXPECT_FALSE(system.queue(6, note, nullptr));
}

TEST_F(SyncPointTest, ScopesRunCallbacksOnlyThroughTheCurrentSystem) {
    sSyncPoint system;
    system.queue(0, note, const_cast<char*>("a"));
    { syncPointMark mark(0); }
    EXPECT_EQ(gTrace, "");
    sSyncPoint::setCurrent(&system);
    { syncPointMark mark(0); }
    EXPECT_EQ(gTrace, "a");
}

TEST_F(SyncPointTest, AScopeReportsOnceAtItsStartAndNothingAtItsEnd) {
    sSyncPoint system;
    sSyncPoint::setCurrent(&system);
    system.queue(3, note, const_cast<char*>("a"));
    {
        syncPointMark mark(3);
        EXPECT_EQ(gTrace, "a");
        EXPECT_EQ(system.mCurrentNumber, 3u);
        // Queued while the scope lives: waits for the next scope of its number.
        system.queue(3, note, const_cast<char*>("b"));
    }
    EXPECT_EQ(gTrace, "a");
    { syncPointMark other(2); }
    EXPECT_EQ(gTrace, "a");
    { syncPointMark next(3); }
    EXPECT_EQ(gTrace, "ab");
}

// The unit manager's move, prepare-draw and late move are sync points 1, 2 and 3, reached even
// when the main system holds the frame.
TEST_F(SyncPointTest, TheUnitPassesReachTheirSyncPoints) {
    FakeMainServices services;
    sUnit manager(4, 64);
    sSyncPoint system;
    sSyncPoint::setCurrent(&system);
    const auto queueAll = [&] {
        system.queue(1, note, const_cast<char*>("1"));
        system.queue(2, note, const_cast<char*>("2"));
        system.queue(3, note, const_cast<char*>("3"));
    };
    queueAll();
    manager.move();
    manager.prepareDraw();
    manager.lateMove();
    EXPECT_EQ(gTrace, "123");
    services.mStopped = true;
    queueAll();
    manager.lateMove();
    manager.move();
    // The second round appends 3 and then 1, following the order of the calls. Its 2 stays queued
    // because prepareDraw is not called again.
    EXPECT_EQ(gTrace, "12331");
}

TEST_F(SyncPointTest, APoolOfZeroTakesNothingAndRunsNothing) {
    gSyncPointPoolSize = 0;
    sSyncPoint system;
    EXPECT_FALSE(system.queue(1, note, const_cast<char*>("a")));
    system.reach(1);
    EXPECT_EQ(gTrace, "");
}

} // namespace
