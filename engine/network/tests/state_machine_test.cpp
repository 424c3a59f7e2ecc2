/*
 * Drives a cStateMachineBase with states that write to a shared log, and checks the order of the
 * enter, leave, event and delete calls from that log. The fixture registers three heap-allocated
 * states, and the tests change state through the machine or through a state already entered, then
 * compare the log, the stack and the fields left on the states. The machine deletes the registered
 * states, so the log has to outlive it. A second fixture puts a main system in place, whose frame
 * counter and delta time the tests set by hand before an update.
 */
#include "engine/network/state_machine.h"

#include "engine/app/shell/main_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace state_machine_test {

using State = cStateMachineBase::StateBase;

// A state that writes what happens to it into a shared log ("enter A", "leave A" ...) and keeps
// what it saw while entering and leaving.
class LogState : public State {
public:
    LogState(std::string name, std::vector<std::string>& log, bool enters = true)
        : mName(std::move(name)), mLog(log), mEnters(enters) {}
    // Writes to the log from the destructor, so the referenced vector must still exist when the
    // state is deleted.
    ~LogState() override { mLog.push_back("delete " + mName); }

    // Logs before returning, so a refused entry shows in the log too. mpPrevState is copied here
    // because the machine clears it again once the change is over.
    bool enter() override {
        mLog.push_back("enter " + mName);
        mSeenPrev = mpPrevState;
        return mEnters;
    }
    void leave() override {
        mLog.push_back("leave " + mName);
        mSeenNext = mpNextState;
    }
    // A nonzero target makes the state change the machine from inside its own update. Zero means
    // no change, so id 0 cannot be a target here.
    void update() override {
        ++mUpdates;
        if (mChangeOnUpdate != 0)
            changeState(mChangeOnUpdate, 0.0f);
    }
    // Logs first, then changes state, so the event line precedes the leave and enter lines that
    // the change adds. The returned value is separate from the change: a handler may move the
    // machine and still report the event as not handled.
    bool onEvent(u32 a, u32 b, u32 c) override {
        mLog.push_back("event " + mName + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                       std::to_string(c));
        if (mChangeOnEvent != 0)
            changeState(mChangeOnEvent, 0.0f);
        return mHandles;
    }

    std::string mName;
    std::vector<std::string>& mLog;
    bool mEnters;
    bool mHandles = false;
    u32 mChangeOnEvent = 0;
    u32 mChangeOnUpdate = 0;
    u32 mUpdates = 0;
    State* mSeenPrev = nullptr;
    State* mSeenNext = nullptr;
};

constexpr u32 kIdA = 10, kIdB = 20, kIdC = 30;

// A machine with states A, B and C registered, whose registry deletes them.
class StateMachineTest : public testing::Test {
protected:
    StateMachineTest() {
        mMachine.setOwner(&mOwner);
        a = add(kIdA, "A");
        b = add(kIdB, "B");
        c = add(kIdC, "C");
    }
    // Runs in the destructor body, while mLog is still alive for the delete lines. Some tests have
    // called destroyStates before this, so a second call must find nothing left to delete.
    ~StateMachineTest() override { mMachine.destroyStates(); }

    // The machine takes the new state over on success. The check is EXPECT_TRUE because
    // ASSERT_TRUE returns without a value and would not compile in a function that returns a
    // pointer.
    LogState* add(u32 id, const char* name) {
        auto* state = new LogState(name, mLog);
        EXPECT_TRUE(mMachine.addState(id, state));
        return state;
    }

    int mOwner = 0;
    std::vector<std::string> mLog;
    cStateMachineBase mMachine;
    LogState* a;
    LogState* b;
    LogState* c;
};

// A main system for the frame clock; the one before it (usually none) comes back afterwards.
class StateMachineClockTest : public StateMachineTest {
protected:
    // The initialisers save the old instance and services before the body creates the new sMain.
    StateMachineClockTest() : mSavedMain(sMain::spInstance), mSavedServices(&mainServices()) {
        mMain = std::make_unique<sMain>();
    }
    ~StateMachineClockTest() override {
        // The new main system goes first, so whatever its destructor does to the instance pointer
        // is overwritten by the saved value.
        mMain.reset();
        sMain::spInstance = mSavedMain;
        if (&mainServices() != mSavedServices)
            setMainServices(mSavedServices);
    }

    sMain* mSavedMain;
    MainServices* mSavedServices;
    std::unique_ptr<sMain> mMain;
};

TEST_F(StateMachineTest, EntersTheFirstStateEvenWhenItsEnterRefuses) {
    a->mEnters = false;
    // With an empty stack the refusal is ignored: A stays on the stack and is returned. A refusal
    // with a state below ends differently.
    EXPECT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    EXPECT_EQ(mMachine.stateCount(), 1u);
    EXPECT_EQ(mMachine.stateAt(0), a);
    EXPECT_EQ(mLog, (std::vector<std::string>{"enter A"}));
    EXPECT_EQ(a->mpOwner, &mOwner);
    EXPECT_EQ(a->mpMachine, &mMachine);
    EXPECT_EQ(a->getId(), kIdA);
    EXPECT_EQ(a->mWeight, 1.0f);
    EXPECT_EQ(a->mSeenPrev, nullptr);
    EXPECT_TRUE(mMachine.isChanged());
}

TEST_F(StateMachineTest, LeavesTheOldStateBeforeTheNewOneEnters) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    // Called on A, which reaches the machine through the pointer set when it entered.
    EXPECT_EQ(a->changeState(kIdB, 0.0f), b);
    EXPECT_EQ(mLog, (std::vector<std::string>{"enter A", "leave A", "enter B"}));
    EXPECT_EQ(a->mSeenNext, b);
    EXPECT_EQ(b->mSeenPrev, a);
    // The links exist only while leave and enter run.
    EXPECT_EQ(a->mpNextState, nullptr);
    EXPECT_EQ(b->mpPrevState, nullptr);
    EXPECT_EQ(a->mWeight, 0.0f);
    EXPECT_EQ(b->mWeight, 1.0f);
    EXPECT_EQ(mMachine.stateCount(), 1u);
    EXPECT_EQ(mMachine.stateAt(0), b);
}

TEST_F(StateMachineTest, IgnoresTheCurrentIdAndAnUnregisteredOne) {
    struct Case {
        const char* what;
        u32 id;
    };
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    for (const Case& c : {Case{"current", kIdA}, Case{"unregistered", 99}}) {
        SCOPED_TRACE(c.what);
        mLog.clear();
        EXPECT_EQ(mMachine.changeStateById(c.id, 0.0f), nullptr);
        EXPECT_TRUE(mLog.empty());
        EXPECT_EQ(mMachine.stateCount(), 1u);
        EXPECT_EQ(mMachine.stateAt(0), a);
    }
}

// On a refused entry the return is null and A is at the top again, although its leave has run.
// stateAt past the top gives null.
TEST_F(StateMachineTest, KeepsThePreviousStateOnTopWhenALaterEnterRefuses) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    b->mEnters = false;
    EXPECT_EQ(mMachine.changeStateById(kIdB, 0.0f), nullptr);
    // A was left and is not entered again.
    EXPECT_EQ(mLog, (std::vector<std::string>{"enter A", "leave A", "enter B"}));
    EXPECT_EQ(b->mSeenPrev, a);
    EXPECT_EQ(b->mpPrevState, nullptr);
    EXPECT_EQ(mMachine.stateCount(), 1u);
    EXPECT_EQ(mMachine.stateAt(0), a);
    EXPECT_EQ(mMachine.stateAt(1), nullptr);
    // The machine goes on from A.
    EXPECT_EQ(mMachine.changeStateById(kIdC, 0.0f), c);
    EXPECT_EQ(mMachine.stateCount(), 1u);
}

TEST_F(StateMachineTest, DropsTheOldStateWithoutLeaveWhenBlending) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    // A blend time above 0 skips A's leave and starts B at weight 0, where a time of 0 would give
    // it 1 at once.
    EXPECT_EQ(mMachine.changeStateById(kIdB, 0.5f), b);
    EXPECT_EQ(mLog, (std::vector<std::string>{"enter A", "enter B"}));
    EXPECT_EQ(b->mWeight, 0.0f);
    EXPECT_EQ(mMachine.stateAt(0), b);
}

TEST_F(StateMachineTest, LeavesAndDropsTheCurrentStateForNoState) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    // The return is null here as for an ignored change; the empty stack tells the two apart.
    EXPECT_EQ(mMachine.changeState(nullptr, 0.0f), nullptr);
    EXPECT_EQ(mLog, (std::vector<std::string>{"enter A", "leave A"}));
    EXPECT_EQ(a->mSeenNext, nullptr);
    EXPECT_EQ(mMachine.stateCount(), 0u);
    // An empty machine enters anew.
    EXPECT_EQ(mMachine.changeStateById(kIdB, 0.0f), b);
    EXPECT_EQ(mMachine.stateAt(0), b);
}

TEST_F(StateMachineTest, StillUpdatesWithoutAMainSystemButTheTimeStands) {
    sMain* saved = sMain::spInstance;
    sMain::spInstance = nullptr;
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    mMachine.update();
    EXPECT_EQ(a->mUpdates, 1u);
    EXPECT_EQ(a->mTime, 0.0f);
    sMain::spInstance = saved;
}

TEST_F(StateMachineTest, FindsOnlyStatesAndRegistersAnIdOnce) {
    DvObject plain;
    // The registry takes a plain DvObject, but lookup filters by type, so id 40 is in use and
    // still finds no state.
    EXPECT_TRUE(mMachine.addState(40, &plain));
    EXPECT_EQ(mMachine.findState(40), nullptr);
    EXPECT_EQ(mMachine.changeStateById(40, 0.0f), nullptr);
    EXPECT_EQ(mMachine.stateCount(), 0u);

    std::vector<std::string> otherLog;
    LogState spare("spare", otherLog);
    EXPECT_FALSE(mMachine.addState(kIdA, &spare));
    EXPECT_EQ(mMachine.findState(kIdA), a);
    EXPECT_FALSE(mMachine.addState(50, nullptr));

    // A state never entered has no machine to move.
    EXPECT_EQ(spare.changeState(kIdA, 0.0f), nullptr);
    EXPECT_EQ(mMachine.stateCount(), 0u);

    // The registry skips the plain object: it stays the test's.
    mMachine.destroyStates();
    EXPECT_EQ(mLog, (std::vector<std::string>{"delete A", "delete B", "delete C"}));
}

TEST_F(StateMachineTest, OffersEventsFromTheTopAndStopsWhenAHandlerChangesTheMachine) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    a->mHandles = true;
    EXPECT_TRUE(mMachine.dispatch(1, 2));
    // Entering A set the changed flag; a dispatch in which nothing changes state leaves it false.
    EXPECT_FALSE(mMachine.isChanged());

    a->mHandles = false;
    a->mChangeOnEvent = kIdB;
    mLog.clear();
    EXPECT_FALSE(mMachine.dispatch(3, 4));
    // B took A's place and is not offered the event meant for A.
    EXPECT_EQ(mLog, (std::vector<std::string>{"event A 3 4 0", "leave A", "enter B"}));
    EXPECT_EQ(mMachine.stateAt(0), b);
    EXPECT_TRUE(mMachine.isChanged());
}

TEST_F(StateMachineTest, DeletesEveryRegisteredStateAndEmptiesTheStack) {
    ASSERT_EQ(mMachine.changeStateById(kIdB, 0.0f), b);
    mLog.clear();
    mMachine.destroyStates();
    // B was on the stack, yet no leave is logged before its deletion.
    EXPECT_EQ(mLog, (std::vector<std::string>{"delete A", "delete B", "delete C"}));
    EXPECT_EQ(mMachine.stateCount(), 0u);
    EXPECT_EQ(mMachine.findState(kIdA), nullptr);
    // Nothing stacked is left to update or offer events to.
    mMachine.update();
    EXPECT_FALSE(mMachine.dispatch(1, 2));
}

TEST(StateMachineClass, IsARegisteredObjectWhoseBaseRefusesToEnter) {
    DvDTI& record = cStateMachineBase::StateBase::sDTI;
    ASSERT_NE(record.name(), nullptr);
    EXPECT_STREQ(record.name(), "cStateMachineBase::StateBase");
    EXPECT_EQ(record.parent(), &DvObject::sDTI);
    std::unique_ptr<DvObject> object(record.newInstance());
    auto* state = static_cast<State*>(object.get());
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->enter());
    EXPECT_FALSE(state->onEvent(1, 2, 0));
    EXPECT_EQ(state->mpOwner, nullptr);
    EXPECT_FALSE(state->mIsSuspended);
    EXPECT_EQ(state->mFrame, 0u);
}

TEST_F(StateMachineClockTest, AdvancesTimeOnceAFrameHoweverOftenItIsUpdated) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    mMain->mDeltaTime = 0.5f;
    mMain->mFrameTimer = 7;
    mMachine.update();
    // Same frame number 7, so time stays at 0.5 while the update count rises to 2. Frame 8 then
    // adds 2.0, giving 2.5.
    mMachine.update();
    EXPECT_EQ(a->mTime, 0.5f);
    EXPECT_EQ(a->mFrame, 7u);
    EXPECT_EQ(a->mUpdates, 2u);
    mMain->mDeltaTime = 2.0f;
    mMain->mFrameTimer = 8;
    mMachine.update();
    EXPECT_EQ(a->mTime, 2.5f);
    // A new entry starts from 0.
    ASSERT_EQ(mMachine.changeStateById(kIdB, 0.0f), b);
    EXPECT_EQ(b->mTime, 0.0f);
}

TEST_F(StateMachineClockTest, GivesASuspendedStateNoTimeOrUpdateButStillItsEvents) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    a->mIsSuspended = true;
    for (u32 frame = 1; frame <= 3; ++frame) {
        mMain->mFrameTimer = frame;
        mMachine.update();
    }
    EXPECT_EQ(a->mTime, 0.0f);
    EXPECT_EQ(a->mUpdates, 0u);
    mLog.clear();
    mMachine.dispatch(5, 6);
    EXPECT_EQ(mLog, (std::vector<std::string>{"event A 5 6 0"}));
}

TEST_F(StateMachineClockTest, SeesAChangeMadeByAStatesUpdateAtOnce) {
    ASSERT_EQ(mMachine.changeStateById(kIdA, 0.0f), a);
    a->mChangeOnUpdate = kIdB;
    mMain->mFrameTimer = 1;
    mMachine.update();
    EXPECT_EQ(mMachine.stateAt(0), b);
    EXPECT_EQ(a->mUpdates, 1u);
    // B entered this frame; its updates start with the next one.
    EXPECT_EQ(b->mUpdates, 0u);
    // The frame number is still 1: updates are counted per call, while time depends on the frame.
    mMachine.update();
    EXPECT_EQ(b->mUpdates, 1u);
}

} // namespace state_machine_test
