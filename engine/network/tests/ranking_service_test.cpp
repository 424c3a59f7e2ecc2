/*
 * Runs a network system's ranking object through frames on a fake clock and stack, and compares
 * what its listeners were told with lines of text. The usual path is to sign context 0 in, fire
 * init so that the object takes a driver, and change to a request state. One run of the state
 * machine posts a task on the driver's queue; the next frame answers it, calls the listeners and
 * returns the object to Ready. Sign-in has to come first, since Ready refuses entry without a
 * suitable service. Rig does this with test services, SocketRig with the core's own socket
 * service.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_core.h"
#include "engine/network/network_system.h"
#include "engine/network/ranking_service.h"
#include "engine/network/tests/network_system_test_support.h"
#include "engine/network/tests/service_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ranking_service_test {

using namespace net_system_test;
using nNetwork::Context;
using nNetwork::nRanking::Object;
using nNetwork::nRanking::RankingListener;
using Fatal = DvNetObject::Fatal;
using Lines = std::vector<std::string>;

// The number a record carries when a request failed before it was sent. It is the lowest s32, and
// hex() prints it as 0x80000000.
constexpr s32 kNotSent = static_cast<s32>(0x80000000u);

// The cast to u32 prints negative numbers by their bit pattern, so -1 gives 0xffffffff. The
// longest result is ten characters and the terminator, which fits the 16 bytes.
std::string hex(s32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<u32>(value));
    return text;
}

// Writes every call it gets as a line; the answer lines say what came with them.
class RecordingListener final : public RankingListener {
public:
    void onDisconnected() override { lines.push_back("disconnected"); }
    // Reads the record without a check, so a fatal call with a null record would crash the test
    // rather than fail it.
    void onFatalError(const Fatal* record) override { lines.push_back("fatal " + hex(record->mNo)); }
    void onRequestDone(const Fatal* record) override {
        lines.push_back(record != nullptr ? "done " + hex(record->mNo) : "done");
    }
    // lastList borrows the driver's list and survives later calls: an answer without a list leaves
    // the earlier pointer in place.
    void onAnswer(DvNetRanking::ScoreList* list, const Fatal* record) override {
        if (list != nullptr)
            lastList = list;
        // A null list means failure, and then the record must be there because its number is
        // printed.
        lines.push_back(list != nullptr ? "answer list" : "answer " + hex(record->mNo));
    }
    void onAnswer2(const s32* values, const Fatal* record) override {
        // Reads the first two values, so a successful answer must bring at least two.
        lines.push_back(values != nullptr
                            ? "answer2 " + std::to_string(values[0]) + "," + std::to_string(values[1])
                            : "answer2 " + hex(record->mNo));
    }

    Lines lines;
    DvNetRanking::ScoreList* lastList = nullptr;
};

// Spreads n over four bytes, highest first: 0xABCD becomes 00 00 AB CD. Different numbers
// therefore give different ids, and the same number gives an equal one.
DvNetUniqueId makeId(u32 n) {
    const u8 bytes[4] = {static_cast<u8>(n >> 24), static_cast<u8>(n >> 16), static_cast<u8>(n >> 8),
                         static_cast<u8>(n)};
    DvNetUniqueId id;
    id.set(1, bytes, sizeof bytes);
    return id;
}

// Fires one of the object's reflected events, as a tool would.
void fire(DvObject& object, const char* event) {
    // The list is built anew for each call from this very object, so the event found belongs to
    // it.
    DvPropertyList list;
    object.registerProperties(&list);
    DvProperty* entry = list.find(PropertyType::Event, event);
    // A failed ASSERT leaves just this helper. The calling test is marked as failed but runs on,
    // with the event not fired.
    ASSERT_NE(entry, nullptr) << event;
    entry->fireEvent();
}

// The commands and arguments queued on a driver, one line each.
Lines queued(DvNetRanking* driver) {
    Lines out;
    // A null driver gives an empty result, so callers need no check of their own. Lines come out
    // in slot order.
    for (u32 i = 0; driver != nullptr && i < DvNetTaskQueue::kSlotCount; ++i) {
        const DvNetTask* task = driver->queue().task(i);
        if (task == nullptr)
            continue;
        std::string line = hex(task->mId);
        // With the id in hex and the arguments in decimal, a task 0x901 with arguments 7 and 8
        // becomes "0x901 7 8".
        for (s32 a = 0; a < task->mArgumentNum; ++a)
            line += " " + std::to_string(task->argument(a));
        out.push_back(line);
    }
    return out;
}

// A network system whose contexts get test services, with its ranking object and two listeners
// (entries 0 and 5: the gaps are skipped).
struct Rig {
    // The null check lets a failed creation show up in the test's own assertion instead of
    // crashing here.
    Rig() {
        net.createRanking();
        ranking = net.getRanking();
        if (ranking != nullptr) {
            ranking->mListener[0] = &first;
            ranking->mListener[5] = &second;
        }
    }
    // The clock goes forward before the move, so that the system sees new time in that same frame.
    void frame() {
        clock.advance(16);
        net.move();
    }
    // Signs context 0 in at level 2 and gives the ranking its driver.
    bool signIn(u32 user = 0) {
        // The user index must be set before bootup, because the sign-in is made for that user. A
        // user other than 0 leaves the ranking without a service of its own.
        Context& c = net.context(0);
        c.mUserIndex = user;
        c.bootup();
        // The limit of 20 frames ends the loop when sign-in gets stuck; the return value then
        // tells the caller.
        for (u32 i = 0; i < 20 && c.mState != Context::kSignedInLevel2; ++i)
            frame();
        return c.mState == Context::kSignedInLevel2;
    }
    TestService* service() { return net.service(0); }

    // Before the system: its reset still tells them the driver went.
    RecordingListener first;
    RecordingListener second;
    FakeNetClock clock;
    port::FakeNetStack stack;
    // Declared after the clock, the stack and the listeners, so it is destroyed before them and
    // can still use them while it shuts down.
    RecordingNetwork net{&stack};
    // Borrowed from net. It dangles once the ranking is destroyed or the system is reset.
    Object* ranking = nullptr;
};

TEST(RankingService, PropertiesAndRegisteredClasses) {
    Rig rig;
    ASSERT_NE(rig.ranking, nullptr);
    DvPropertyList list;
    rig.ranking->registerProperties(&list);
    using PT = PropertyType;
    const auto e = listedProperty;
    // The comparison starts at mpDriver, so properties listed before it do not matter here. Order,
    // type and flags from there on must match exactly.
    EXPECT_EQ(listedPropertiesFrom(list, "mpDriver"),
              (std::vector<ListedProperty>{e("mpDriver", PT::ClassRef), e("COMPONENT", PT::Group, 0x60000),
                                           e("init", PT::Event, 0xa0000), e("kill", PT::Event, 0xa0000),
                                           e("mState", PT::S32, 0x10000), e("", PT::GroupEnd)}));
    EXPECT_TRUE(rig.ranking->isKindOf(&DvNetObject::sDTI));
    EXPECT_STREQ(Object::sDTI.name(), "nNetwork::nRanking::Object");
    EXPECT_STREQ(Object::StateBase::sDTI.name(), "nNetwork::nRanking::Object::StateBase");
    // Ids run without gaps from 0 to kStateCount - 1, and each must have a state derived from the
    // object's own StateBase.
    for (u32 id = 0; id < Object::kStateCount; ++id) {
        SCOPED_TRACE(id);
        cStateMachineBase::StateBase* state = rig.ranking->findState(id);
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->isKindOf(&Object::StateBase::sDTI));
    }
    EXPECT_EQ(rig.ranking->stateAt(0), rig.ranking->findState(0));
}

TEST(RankingService, CreateRankingTwiceKeepsTheFirstAndResetDeletesIt) {
    Rig rig;
    // The pointer is compared after the second call to show that the object was kept, not replaced
    // by a new one. After reset() it dangles, so just the system's getter is asked.
    Object* first = rig.net.getRanking();
    rig.net.createRanking();
    EXPECT_EQ(rig.net.getRanking(), first);
    rig.net.reset();
    EXPECT_EQ(rig.net.getRanking(), nullptr);
}

TEST(RankingService, WithoutItsSignedInUserTheObjectStaysIdle) {
    struct Case {
        const char* name;
        bool signIn;
        u32 user;
        bool ownUserAtLevel0 = false; // user 0 has a service too, at level 0 only
    };
    // The cases go from no service at all, through a service of user 1, to one where user 0 has a
    // service but at too low a level.
    for (const Case& c : {Case{"nobody signed in", false, 0}, Case{"another user signed in", true, 1},
                          Case{"another user signed in, its own at level 0", true, 1, true}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.signIn) {
            ASSERT_TRUE(rig.signIn(c.user));
        }
        if (c.ownUserAtLevel0) {
            Context& own = rig.net.context(1);
            own.mUserIndex = 0;
            // Set before bootup so that this context stops at level 0 instead of going on to level
            // 2.
            own.mReqLevel = 0;
            own.bootup();
            rig.frame();
            ASSERT_EQ(own.mState, Context::kSignedInLevel0);
            // Proves that a service for user 0 exists at level 0. The refusal below is then due to
            // the level, not to a missing service.
            ASSERT_NE(rig.net.findService(0, 0), nullptr);
        }
        fire(*rig.ranking, "init");
        EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);
        EXPECT_EQ(rig.ranking->driver(), nullptr);
        // Ready refuses entry: the machine stays in 0.
        EXPECT_EQ(rig.ranking->changeStateById(Object::kStateReady, 0.0f), nullptr);
        EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);

        // A request state is entered but sends nothing without a driver.
        auto* request = rig.ranking->state<Object::RequestBState>(Object::kStateRequestB);
        // Unlike Ready, a request state lets itself be entered without a driver, so the pointer
        // returned here is not null.
        ASSERT_NE(rig.ranking->changeStateById(Object::kStateRequestB, 0.0f), nullptr);
        for (int i = 0; i < 5; ++i)
            rig.frame();
        EXPECT_EQ(rig.ranking->mState, Object::kStateRequestB);
        // Object::kNotSent is the progress mark of a request, while this file's kNotSent is a
        // record number. The request waits without failing, hence no listener has a line.
        EXPECT_EQ(request->mProgress, Object::kNotSent);
        EXPECT_TRUE(rig.first.lines.empty());
        // With no driver to wait for, kill is what takes the object out of the request state here.
        fire(*rig.ranking, "kill");
        EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);
    }
}

// One rig serves all four cases, so each depends on the one before having brought the object back
// to Ready.
TEST(RankingService, EachRequestIsSentOnceAndItsAnswerReturnsToReady) {
    struct Case {
        u32 state;
        std::vector<s32> values;
        const char* queued; // the task as the driver holds it
        const char* answer;
    };
    const Case cases[] = {
        {Object::kStateRequestA, {7, 8}, "0x901 7 8", "done"},
        {Object::kStateRequestB, {1, 2, 3}, "0x902 1 2 3", "answer list"},
        {Object::kStateRequestC, {4, 5, 6}, "0x903 4 5 6", "answer list"},
        {Object::kStateRequestD, {1, 2, 3, 4}, "0x905 1 2 3 4", "answer2 0,0"},
    };
    Rig rig;
    ASSERT_TRUE(rig.signIn());
    fire(*rig.ranking, "init");
    ASSERT_EQ(rig.ranking->mState, Object::kStateReady);
    DvNetRanking* driver = rig.ranking->driver();
    ASSERT_NE(driver, nullptr);
    // The driver must hang on the very service that context 0 signed in with, since its requests
    // go out through it.
    EXPECT_EQ(driver->owner(), rig.service());
    EXPECT_NE(driver->listener(), nullptr);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        rig.first.lines.clear();
        rig.second.lines.clear();
        auto* state = rig.ranking->findState(c.state);
        s32* values = nullptr;
        // mValue is a member of the four request classes separately, not of a common base, so the
        // state has to be cast to its exact class. The default branch stands for request D, the
        // one id left in the table.
        switch (c.state) {
        case Object::kStateRequestA:
            values = static_cast<Object::RequestAState*>(state)->mValue;
            break;
        case Object::kStateRequestB:
            values = static_cast<Object::RequestBState*>(state)->mValue;
            break;
        case Object::kStateRequestC:
            values = static_cast<Object::RequestCState*>(state)->mValue;
            break;
        default:
            values = static_cast<Object::RequestDState*>(state)->mValue;
            break;
        }
        // Filled in before the state is entered, because the first update posts the task with
        // these values. The vector must not be longer than the state's array.
        std::copy(c.values.begin(), c.values.end(), values);
        ASSERT_NE(rig.ranking->changeStateById(c.state, 0.0f), nullptr);
        EXPECT_EQ(rig.ranking->mState, static_cast<s32>(c.state));

        // However often the machine runs before the answer, one task is queued.
        for (int i = 0; i < 4; ++i)
            rig.ranking->cStateMachineBase::update();
        // The loop ran the state machine alone and not net.move(), so the driver had no chance to
        // answer and the task can still be seen in its queue.
        EXPECT_EQ(queued(driver), Lines{c.queued});
        const auto* request = static_cast<Object::RequestState*>(state);
        EXPECT_EQ(request->mProgress, Object::kSent);
        if (c.state != Object::kStateRequestA) {
            EXPECT_NE(request->mHandle, 0u);
        }

        // A single frame lets the driver answer, the listeners hear of it and the object return to
        // Ready.
        rig.frame();
        EXPECT_EQ(rig.ranking->mState, Object::kStateReady);
        EXPECT_EQ(rig.first.lines, Lines{c.answer});
        EXPECT_EQ(rig.second.lines, rig.first.lines);
        EXPECT_TRUE(queued(driver).empty());
        // Another frame in Ready must not repeat the answer, so the count of lines stays at one.
        rig.frame();
        EXPECT_EQ(rig.first.lines.size(), 1u);
    }
    // Request C set this pointer last, as request D answers with values and leaves it alone. It is
    // the driver's own list, not a copy.
    EXPECT_EQ(rig.first.lastList, &driver->scoreList());
}

TEST(RankingService, TheFriendsRequestSendsUpTo100FriendsAndTheOwnIdentityWhenThereIsRoom) {
    struct Case {
        const char* name;
        u32 friends; // ids offered to the list, which keeps 100
        bool includeSelf;
        u32 sent;
        bool selfLast;
    };
    // With 100 friends and the own identity 101 ids go out; with 101 friends offered, the list
    // keeps 100 and nothing else is added.
    const Case cases[] = {
        {"100 friends and self", 100, true, 101, true},
        {"100 friends", 100, false, 100, false},
        {"3 friends and self", 3, true, 4, true},
        {"a 101st friend is refused by the list", 101, false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.signIn());
        // The own id lies outside the friends' numbers, which run from 1 to at most 101, so it
        // can't be mistaken for one of them.
        rig.service()->id = makeId(0xABCD);
        for (u32 i = 0; i < c.friends; ++i) {
            const DvNetUniqueId id = makeId(i + 1);
            rig.service()->ids.add(&id);
        }
        fire(*rig.ranking, "init");
        auto* state = rig.ranking->state<Object::FriendsRequestState>(Object::kStateFriendsRequest);
        state->mValue = 42;
        state->mIncludeSelf = c.includeSelf;
        ASSERT_NE(rig.ranking->changeStateById(Object::kStateFriendsRequest, 0.0f), nullptr);
        rig.frame();
        // The task posted in this frame is still queued at its end, and the next frame answers it.
        // The command is the one request C uses; its arguments are the state's value, 0 and the
        // number of ids, so three friends and self give "0x903 42 0 4".
        EXPECT_EQ(queued(rig.ranking->driver()), Lines{"0x903 42 0 " + std::to_string(c.sent)});
        ASSERT_EQ(state->mIdCount, c.sent);
        const DvNetUniqueId self = makeId(0xABCD);
        // The own identity goes behind the friends: with three friends it is at index 3. Without
        // it the last slot holds a friend and the comparison must be false.
        EXPECT_EQ(state->mIds[c.sent - 1].sameId(&self), c.selfLast);
        const DvNetUniqueId firstFriend = makeId(1);
        EXPECT_TRUE(state->mIds[0].sameId(&firstFriend));
        // When all slots are used there is no next one to look at. Otherwise the slot after the
        // last id must have stayed invalid.
        if (c.sent < Object::FriendsRequestState::kIdSlots) {
            EXPECT_FALSE(state->mIds[c.sent].isValid());
        }

        rig.frame();
        EXPECT_EQ(rig.ranking->mState, Object::kStateReady);
        EXPECT_EQ(rig.first.lines, Lines{"answer list"});
    }
}

TEST(RankingService, FailuresBeforeSendingAnswerTheListenersAndReturnToReady) {
    // An empty friend list, and a driver whose queue is full.
    {
        SCOPED_TRACE("no friends");
        Rig rig;
        ASSERT_TRUE(rig.signIn());
        fire(*rig.ranking, "init");
        // The service was given no friend ids, so nothing is posted and the state answers with the
        // not-sent number in its first frame.
        ASSERT_NE(rig.ranking->changeStateById(Object::kStateFriendsRequest, 0.0f), nullptr);
        rig.frame();
        EXPECT_EQ(rig.ranking->mState, Object::kStateReady);
        EXPECT_EQ(rig.first.lines, Lines{"answer " + hex(kNotSent)});
        EXPECT_TRUE(queued(rig.ranking->driver()).empty());
    }
    struct Case {
        u32 state;
        const char* answer;
    };
    // Each failure arrives through the same listener call as that request's success would: request
    // A as done, B as answer, D as answer2.
    for (const Case& c :
         {Case{Object::kStateRequestA, "done 0x80000000"}, Case{Object::kStateRequestB, "answer 0x80000000"},
          Case{Object::kStateRequestD, "answer2 0x80000000"}}) {
        SCOPED_TRACE(c.answer);
        Rig rig;
        LogCapture log; // the stuck fillers are reported when the driver goes
        ASSERT_TRUE(rig.signIn());
        fire(*rig.ranking, "init");
        DvNetRanking* driver = rig.ranking->driver();
        // Commands the ranking does not serve never finish: they hold every slot.
        while (driver->queue().post(nullptr, 0x999, 0) != 0) {
        }
        // The loop above ended when post() returned 0, so this request finds no free slot.
        ASSERT_NE(rig.ranking->changeStateById(c.state, 0.0f), nullptr);
        rig.frame();
        EXPECT_EQ(rig.ranking->mState, Object::kStateReady);
        EXPECT_EQ(rig.first.lines, Lines{c.answer});
        // Destroyed by hand because log is declared after rig and so goes first at the end of the
        // scope. The driver has to report its stuck tasks while the capture still stands.
        rig.net.destroyRanking();
    }
}

TEST(RankingService, AFatalDriverReachesTheListenersAndTheObjectGoesIdle) {
    Rig rig;
    ASSERT_TRUE(rig.signIn());
    fire(*rig.ranking, "init");
    DvNetRanking* driver = rig.ranking->driver();
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(rig.ranking->changeStateById(Object::kStateRequestB, 0.0f), nullptr);
    rig.frame(); // sent
    // Drops what sign-in may have recorded, so that the check below sees the errors from
    // setFatal() onwards.
    rig.net.errors.clear();
    driver->setFatal(kNetErrorRankingNoOwner, 0, kNetNoNativeError);
    rig.frame();
    const std::string record = hex(kNetErrorRankingNoOwner);
    // The pending request fails with the record and returns to ready; the closed driver is then
    // released within the same move.
    EXPECT_EQ(rig.first.lines, (Lines{"fatal " + record, "answer " + record, "disconnected"}));
    EXPECT_EQ(rig.second.lines, rig.first.lines);
    EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);
    EXPECT_EQ(rig.ranking->driver(), nullptr);
    // Idle is not the end of the machine: it can be sent to Ready again, as the last step does.
    EXPECT_FALSE(rig.ranking->isFinished());
    // One setFatal() puts the same number into the system's errors twice.
    EXPECT_EQ(rig.net.errors, (std::vector<s32>{kNetErrorRankingNoOwner, kNetErrorRankingNoOwner}));

    // Ready again takes a fresh driver for the same user.
    EXPECT_NE(rig.ranking->changeStateById(Object::kStateReady, 0.0f), nullptr);
    EXPECT_NE(rig.ranking->driver(), nullptr);
}

// A request cut off this way gets no answer line. The listeners hear just that the driver went,
// and hear it once.
TEST(RankingService, DeletingTheObjectOrKillingItWithARequestPendingDisconnectsTheListeners) {
    for (const char* how : {"delete", "kill"}) {
        SCOPED_TRACE(how);
        Rig rig;
        ASSERT_TRUE(rig.signIn());
        fire(*rig.ranking, "init");
        ASSERT_NE(rig.ranking->changeStateById(Object::kStateRequestC, 0.0f), nullptr);
        // Runs the state machine without the network, so the task is posted but can't be answered
        // yet.
        rig.ranking->cStateMachineBase::update();
        ASSERT_EQ(queued(rig.ranking->driver()).size(), 1u);
        // Made into a string to compare the text; comparing the two pointers would compare
        // addresses.
        if (std::string(how) == "delete") {
            rig.net.destroyRanking();
        } else {
            // The object survives a kill, so its state and driver can be looked at here. After the
            // deletion rig.ranking must not be touched.
            fire(*rig.ranking, "kill");
            EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);
            EXPECT_EQ(rig.ranking->driver(), nullptr);
        }
        EXPECT_EQ(rig.first.lines, Lines{"disconnected"});
        EXPECT_EQ(rig.second.lines, Lines{"disconnected"});
    }
}

// A listener that ends the object's requests from inside the driver's answer.
class KillingListener final : public RankingListener {
public:
    void onAnswer(DvNetRanking::ScoreList* list, const Fatal*) override {
        // The list is read before the kill, because kill() makes the object give up the driver
        // that holds it.
        sawList = list != nullptr && list->mScores[0].Rank == 0;
        ranking->kill();
    }
    void onDisconnected() override { ++disconnects; }
    Object* ranking = nullptr;
    bool sawList = false;
    u32 disconnects = 0;
};

TEST(RankingService, AListenerMayKillTheObjectFromInsideAnAnswer) {
    // Declared before the rig so that it outlives the system, which can still call its listeners
    // while it is torn down.
    KillingListener killer;
    Rig rig;
    ASSERT_TRUE(rig.signIn());
    killer.ranking = rig.ranking;
    rig.ranking->mListener[1] = &killer;
    fire(*rig.ranking, "init");
    ASSERT_NE(rig.ranking->changeStateById(Object::kStateRequestB, 0.0f), nullptr);
    rig.frame();
    rig.frame(); // answered: the listener kills the object while the driver is still answering
    EXPECT_TRUE(killer.sawList);
    // The kill tells the listener once, although it was made from inside that listener's own call.
    EXPECT_EQ(killer.disconnects, 1u);
    EXPECT_EQ(rig.ranking->driver(), nullptr);
    EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);
    // Moves the system once more after the kill, now that the object has no driver.
    rig.frame();
}

// The network system with the core's own socket service, signed in as a program would.
struct SocketRig {
    SocketRig() {
        net.createRanking();
        ranking = net.getRanking();
        ranking->mListener[0] = &listener;
    }
    void frame() {
        clock.advance(16);
        net.move();
    }
    // The state is checked before the first frame, so a context already there costs no frame.
    // After limit frames without success the result is false.
    bool runUntil(s32 state, u32 limit = 30) {
        for (u32 i = 0; i < limit && net.context(0).mState != state; ++i)
            frame();
        return net.context(0).mState == state;
    }

    RecordingListener listener;
    FakeNetClock clock;
    port::FakeNetStack stack;
    // The machine is there before the system's core looks at it.
    bool hostGiven = (service_test::giveHostMachine(stack), true);
    int window = 0;
    DvNetCoreParams params{&window, {}};
    // Keeps to the order above: params and stack are passed by address and must be built before it
    // and destroyed after it.
    sNetwork net{&params, &stack};
    Object* ranking = nullptr;
};

TEST(RankingService, RequestsRunThroughASignedInSocketContextUntilItShutsDown) {
    SocketRig rig;
    fire(rig.net.context(0), "Bootup");
    ASSERT_TRUE(rig.runUntil(Context::kSignedInLevel2));
    ASSERT_NE(rig.net.context(0).mpContext, nullptr);
    fire(*rig.ranking, "init");
    ASSERT_EQ(rig.ranking->mState, Object::kStateReady);
    EXPECT_EQ(rig.ranking->driver()->owner(), rig.net.context(0).mpContext);

    rig.ranking->changeStateById(Object::kStateRequestB, 0.0f);
    // The first frame posts the request and the second brings its answer.
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.listener.lines, Lines{"answer list"});
    ASSERT_NE(rig.listener.lastList, nullptr);
    for (const DvNetRanking::Score& score : rig.listener.lastList->mScores)
        ASSERT_EQ(score.ScoreValue, 0);
    rig.ranking->changeStateById(Object::kStateRequestD, 0.0f);
    rig.frame();
    rig.frame();
    // The lines were not cleared in between, so this also proves that the first answer was not
    // given again.
    EXPECT_EQ(rig.listener.lines, (Lines{"answer list", "answer2 0,0"}));
    EXPECT_EQ(rig.ranking->mState, Object::kStateReady);

    // A request under way holds the sign-out until its answer; then the context idles the ranking.
    rig.listener.lines.clear();
    rig.ranking->changeStateById(Object::kStateRequestC, 0.0f);
    // Posts the task without moving the network, so the shutdown that follows finds a request
    // still open.
    rig.ranking->cStateMachineBase::update();
    fire(rig.net.context(0), "Shutdown");
    EXPECT_EQ(rig.net.context(0).mState, Context::kShuttingDown);
    rig.frame();
    EXPECT_EQ(rig.listener.lines, Lines{"answer list"});
    // In the frame of the answer the sign-out has not been asked for yet; that has to wait until
    // the request is through.
    EXPECT_EQ(rig.net.context(0).signOutRequest(), 0u);
    // One frame later the object has let go of its driver, while the context may need more frames
    // to become idle.
    rig.frame();
    EXPECT_EQ(rig.ranking->mState, Object::kStateIdle);
    EXPECT_EQ(rig.listener.lines, (Lines{"answer list", "disconnected"}));
    ASSERT_TRUE(rig.runUntil(Context::kIdle));
    EXPECT_EQ(rig.ranking->driver(), nullptr);
}

} // namespace ranking_service_test
