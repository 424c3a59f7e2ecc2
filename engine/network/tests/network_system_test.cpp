/*
 * Checks sNetwork as the owner and mover of contexts, sessions, the block pool and callback
 * handlers. Most tests build a Rig, whose frame advances a fake clock and then calls move, and
 * read the effects from recording sessions and services or a captured log. Those that need a
 * running session also give the system a driver and an endpoint on an in-memory hub, which has to
 * be advanced along with the rig. The order of work is the main subject: the passes within one
 * move, the pool's life around the sessions, and a session's end before its user's sign-out.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_callback.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_records.h"
#include "engine/network/network_system.h"
#include "engine/network/session_database.h"
#include "engine/network/tests/network_system_test_support.h"
#include "tests/fixtures/network/fake_p2p_hub.h"
#include "tests/support/log_capture.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net_system_test {

DV_DEFINE_CLASS(RecordingSession)

DvDTI* recordingSessionRecord() {
    // A local static runs its initializer once, so the class is registered on the first call, no
    // matter how many tests ask for the record.
    static const bool registered = [] {
        registerClass<RecordingSession>("network_system_test::RecordingSession", &nNetwork::Session::sDTI);
        return true;
    }();
    (void)registered;
    return &RecordingSession::sDTI;
}

} // namespace net_system_test

namespace network_system_test {

using namespace net_system_test;
using nNetwork::Context;
using nNetwork::Session;

// The network is declared last because it is built on the stack; it is therefore destroyed first,
// while the stack and the clock still exist.
struct Rig {
    void frame(u32 ms = 16) {
        clock.advance(ms);
        net.move();
    }
    // The cast is unchecked: use it only on slots filled through recordingSessionRecord(). An
    // empty slot gives null.
    RecordingSession* recording(u32 slot) { return static_cast<RecordingSession*>(net.session(slot)); }

    FakeNetClock clock;
    port::FakeNetStack stack;
    RecordingNetwork net{&stack};
};

TEST(NetworkSystem, PropertiesAreListedInTheirOrder) {
    Rig rig;
    DvPropertyList list;
    rig.net.registerProperties(&list);
    using PT = PropertyType;
    const auto e = listedProperty;
    // The list is compared as one ordered vector, so a property that is added, dropped, moved or
    // given other attributes fails the test.
    EXPECT_EQ(listedPropertiesFrom(list, "LogLevel"),
              (std::vector<ListedProperty>{
                  e("LogLevel", PT::S32, 0x800000), e("SYSTEM", PT::Group, 0x60000),
                  e("mUnresponsiveLimit", PT::U32), e("mMuteListChange", PT::Bool), e("", PT::GroupEnd),
                  e("mpCore", PT::ClassRef, 0x30000), e("mContext", PT::Class, 0x220000),
                  e("mpSession", PT::ClassRef, 0x220000), e("mpRanking", PT::ClassRef, 0x20000),
                  e("mpStorage", PT::ClassRef, 0x20000),
                  e("mpVoiceChat", PT::ClassRef, 0x20000)}));

    DvPropertyList contextList;
    rig.net.context(0).registerProperties(&contextList);
    EXPECT_EQ(
        listedPropertiesFrom(contextList, "Bootup"),
        (std::vector<ListedProperty>{
            e("Bootup", PT::Event, 0xa0000), e("Shutdown", PT::Event, 0xa0000), e("mState", PT::S32, 0x30000),
            e("mService", PT::S32), e("mOption", PT::S32), e("mUserIndex", PT::U32), e("mReqLevel", PT::S32),
            e("SERVICE ERROR", PT::Group, 0x60000), e("mServiceError.mNo", PT::S32),
            e("mServiceError.mCause", PT::S32), e("mServiceError.mNative", PT::S32), e("", PT::GroupEnd),
            e("mIsFriendListChange", PT::Bool, 0x10000), e("mIsSignInChange", PT::Bool, 0x10000),
            e("mInviteState", PT::S32, 0x30000), e("mpContext", PT::ClassRef, 0x30000),
            e("mpFriendList", PT::ClassRef, 0x30000)}));
}

TEST(NetworkSystem, LogLevelIsTheProcessWideLevel) {
    Rig rig;
    DvPropertyList list;
    rig.net.registerProperties(&list);
    DvProperty* level = list.findByName("LogLevel");
    ASSERT_NE(level, nullptr);
    // The level is not part of the rig and would carry over into later tests, so it is saved here
    // and put back at the end.
    const s32 saved = sNetwork::getLogLevel();
    EXPECT_EQ(static_cast<s32>(level->getU32()), saved);
    level->setU32(1);
    EXPECT_EQ(sNetwork::getLogLevel(), 1);
    sNetwork::setLogLevel(saved);
}

TEST(NetworkSystem, TheMoveRunsCoreContextsThenEachSessionPassForEverySession) {
    Rig rig;
    Trace trace;
    rig.net.serviceTrace = &trace;
    for (u32 i = 0; i < sNetwork::kContextCount; ++i) {
        rig.net.context(i).mReqLevel = 0;
        rig.net.context(i).bootup();
    }
    rig.net.createSessions(2, recordingSessionRecord());
    for (u32 slot = 0; slot < 2; ++slot) {
        ASSERT_NE(rig.recording(slot), nullptr);
        rig.recording(slot)->trace = &trace;
        rig.recording(slot)->index = slot;
    }
    // Attached only now, because a read of the clock leaves a "core" mark and the setup above must
    // not add any to the first frame.
    rig.clock.trace = &trace;
    // One core step, one step for each of the four contexts, then three session passes. A pass
    // covers both sessions before the next pass begins, so "driver1" comes before "delivery0".
    const Trace frame = {"core",    "context",   "context",   "context",    "context",   "driver0",
                         "driver1", "delivery0", "delivery1", "transport0", "transport1"};
    Trace first = frame;
    first.insert(first.end(), {"periodic0", "periodic1"});

    rig.net.mMuteListChange = true;
    rig.frame();
    EXPECT_EQ(trace, first);
    EXPECT_FALSE(rig.net.mMuteListChange);
    // The first move is already past the deadline, which then advances by one period from its old
    // value of 0 and not from the current time.
    EXPECT_EQ(rig.net.mSessionTickTime, sNetwork::kSessionTickMs);

    // The deadline moves 10 minutes at a time from its old value: a deadline far behind catches up
    // one call a move.
    rig.clock.advance(3 * sNetwork::kSessionTickMs);
    const u64 now = netTickMs() + 3 * sNetwork::kSessionTickMs; // what the next move reads
    // With T as the period, the deadline starts at now - 2T - 1. The first three moves find it
    // passed and push it to now - T - 1, now - 1 and now + T - 1; the fourth finds it ahead and
    // makes no call. With the call of the first frame that gives 4.
    rig.net.mSessionTickTime = now - 2 * sNetwork::kSessionTickMs - 1;
    for (u32 move = 0; move < 4; ++move)
        rig.net.move();
    EXPECT_EQ(rig.recording(0)->periodicCalls, 4u);
    EXPECT_EQ(rig.net.mSessionTickTime, now + sNetwork::kSessionTickMs - 1);

    // Exactly at the deadline is not past it.
    rig.clock.advance(static_cast<u32>(rig.net.mSessionTickTime - netTickMs()));
    trace.clear();
    rig.net.move();
    EXPECT_EQ(netTickMs(), rig.net.mSessionTickTime);
    EXPECT_EQ(trace, frame);
    // One millisecond more puts the clock past the deadline, which brings the fifth periodic call.
    rig.frame(1);
    EXPECT_EQ(rig.recording(1)->periodicCalls, 5u);
    rig.clock.trace = nullptr;
}

TEST(NetworkSystem, LookupsFindTheRunningContextOfAUser) {
    Rig rig;
    Context& user1 = rig.net.context(1);
    user1.mUserIndex = 1;
    user1.mReqLevel = 0;
    user1.bootup();
    // This context has a user but is never booted, so the lookups for user 2 must fail: belonging
    // to a user is not enough, the context has to be running.
    rig.net.context(2).mUserIndex = 2;
    DvNetService* service1 = user1.mpContext;
    ASSERT_NE(service1, nullptr);

    struct Case {
        u32 user;
        s32 service;
        DvNetService* found;
    };
    // Service 0 in a lookup accepts whatever service the user's context runs, while another number
    // has to match it: user 1 is found under 0 and 6 but not under 3. Users 2 and 0 have no
    // running context.
    const Case cases[] = {
        {1, 0, service1}, {1, 6, service1}, {1, 3, nullptr}, {2, 0, nullptr}, {0, 0, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "user " << k.user << " service " << k.service);
        EXPECT_EQ(rig.net.findService(k.user, k.service), k.found);
    }
    const u8 idBytes[4] = {1, 2, 3, 4};
    rig.net.service(1)->id.set(2, idBytes, sizeof(idBytes));
    DvNetUniqueId id;
    EXPECT_TRUE(rig.net.localUniqueId(1, 0, &id));
    EXPECT_TRUE(id.sameId(&rig.net.service(1)->id));
    EXPECT_FALSE(rig.net.localUniqueId(2, 0, &id));

    // Level 0 does not make a context active: context 0 answers.
    EXPECT_EQ(&rig.net.activeContext(), &rig.net.context(0));
    // Context 0 answers as a fallback although it was never booted, so it has no service or friend
    // list to give.
    EXPECT_EQ(rig.net.getActiveService(), nullptr);
    EXPECT_EQ(rig.net.getActiveFriendList(), nullptr);

    Context& user3 = rig.net.context(3);
    user3.mUserIndex = 3;
    user3.mReqLevel = 1;
    user3.bootup();
    // Booting with a requested level above 0 is enough to make the context the active one; being
    // signed in takes the service's report as well.
    EXPECT_EQ(rig.net.getActiveUserIndex(), 3u);
    EXPECT_FALSE(rig.net.isSignedIn());
    // Plays the part of the service by reporting level 1 as started, which is what turns the
    // request into a sign-in.
    user3.listener()->started(0, 1);
    EXPECT_TRUE(rig.net.isSignedIn());
    EXPECT_EQ(rig.net.getActiveService(), user3.mpContext);
    EXPECT_EQ(rig.net.getActiveFriendList(), &rig.net.service(3)->ids);
}

TEST(NetworkSystem, SetServiceAllResetsRunningContextsAndGivesEveryOneTheService) {
    Rig rig;
    rig.net.context(2).mReqLevel = 0;
    rig.net.context(2).bootup();
    // Only context 2 is running, so one service is destroyed, but all the contexts end up idle
    // with service 3 and option 9.
    rig.net.setServiceAll(3, 9);
    for (u32 i = 0; i < sNetwork::kContextCount; ++i) {
        EXPECT_EQ(rig.net.context(i).mState, Context::kIdle);
        EXPECT_EQ(rig.net.context(i).mService, 3);
        EXPECT_EQ(rig.net.context(i).mOption, 9);
    }
    EXPECT_EQ(rig.net.servicesDestroyed, 1u);
}

TEST(NetworkSystem, SessionsFillFreeSlotsUpToFourAndTakeThePool) {
    Rig rig;
    // The pool has no memory until the first session is made, and gives it up again with the last
    // ones in destroySessions.
    EXPECT_FALSE(rig.net.pool().hasMemory());
    rig.net.createSession();
    ASSERT_NE(rig.net.session(0), nullptr);
    EXPECT_EQ(rig.net.session(0)->getDTI(), &Session::sDTI);
    EXPECT_EQ(rig.net.session(0)->network(), &rig.net);
    EXPECT_EQ(rig.net.session(0)->blockPool(), &rig.net.pool());
    EXPECT_NE(rig.net.getSessionDatabase(), nullptr);
    EXPECT_GT(rig.net.pool().blockCount(), 200u);

    // One slot is taken already, so three of the five asked for are made and the rest are dropped
    // without an error. The session in slot 0 stays.
    rig.net.createSessions(5, &Session::sDTI);
    for (u32 slot = 0; slot < sNetwork::kSessionCount; ++slot)
        EXPECT_NE(rig.net.session(slot), nullptr) << slot;
    LogCapture log;
    rig.net.destroySessions();
    EXPECT_EQ(log.count("still lent"), 0u);
    for (u32 slot = 0; slot < sNetwork::kSessionCount; ++slot)
        EXPECT_EQ(rig.net.session(slot), nullptr) << slot;
    EXPECT_FALSE(rig.net.pool().hasMemory());
    EXPECT_EQ(rig.net.getSessionDatabase(), nullptr);
}

TEST(NetworkSystem, ABlockKeptPastTheSessionsIsCountedAndLogged) {
    Rig rig;
    rig.net.createSession();
    ASSERT_TRUE(rig.net.pool().hasMemory());
    // Taken by no session: still out when the sessions are gone.
    ASSERT_NE(rig.net.pool().take(), nullptr);
    LogCapture log;
    rig.net.destroySessions();
    EXPECT_EQ(rig.net.lentBlocksAtSessionEnd(), 1u);
    EXPECT_EQ(log.count("1 pool block(s) still lent"), 1u);
    // A later end with nothing kept says 0 again.
    rig.net.createSession();
    rig.net.destroySessions();
    EXPECT_EQ(rig.net.lentBlocksAtSessionEnd(), 0u);
}

TEST(NetworkSystem, ARecordThatIsNotASessionsMakesNothing) {
    Rig rig;
    LogCapture log;
    // A valid type record that does not derive from Session is turned down just like a null one.
    // Each attempt logs a line and leaves the pool without memory.
    rig.net.createSessions(1, &DvNetUniqueId::sDTI);
    rig.net.createSessions(1, nullptr);
    EXPECT_EQ(rig.net.session(0), nullptr);
    EXPECT_FALSE(rig.net.pool().hasMemory());
    EXPECT_EQ(log.count("no session of class"), 2u);
}

// The target of a callback kind: what it was handed.
class Inbox : public DvObject {
public:
    // Copies the bytes, so that a test can compare them after the delivery, when the block they
    // came in may be back in the pool.
    void receive(s32 key, const u8* data, u32 size) {
        calls.push_back({key, std::vector<u8>(data, data + size)});
    }
    std::vector<std::pair<s32, std::vector<u8>>> calls;
};

TEST(NetworkSystem, ASessionOnTheHubIsMovedByTheSystemAndGivesItsBlocksBack) {
    Rig rig;
    net_test::FakeP2pHub hub(1, 7);
    rig.net.setDriverObjectFactory([] { return std::make_unique<HostDriver>(); });
    rig.net.setEndpointFactory([&hub] { return hub.makeEndpoint(0); });
    constexpr u32 kKind = 5;
    Inbox inbox;
    // Bound before the session exists: the session takes it when it is made.
    rig.net.setCallback(kKind, &inbox, &Inbox::receive);
    rig.net.createSession();
    Session* session = rig.net.session(0);
    ASSERT_NE(session, nullptr);
    const nNetwork::Callback::Entry& entry = session->callback()->entry(kKind);
    EXPECT_EQ(entry.parent(), &inbox);
    // These are the settings setCallback gives a handler: deliveries are buffered and not routed.
    EXPECT_TRUE(entry.mBuffering);
    EXPECT_FALSE(entry.mRoute);

    ASSERT_TRUE(session->create());
    // Entering takes several frames, and both sides need the time: the hub is advanced before the
    // rig moves. The limit of 10 turns a session that never enters into a failed check below
    // instead of an endless loop.
    for (u32 i = 0; i < 10 && session->sessionDriver().state() != nNetwork::kDriverInSession; ++i) {
        hub.advance(16);
        rig.frame();
    }
    ASSERT_EQ(session->sessionDriver().state(), nNetwork::kDriverInSession);
    EXPECT_NE(hub.endpoint(0), nullptr);

    // Self-sent calls of a buffered kind wait in the self queue, in the pool's blocks, until the
    // session's next delivery.
    session->callback()->mSelfBuffering = true;
    const u8 message[3] = {7, 8, 9};
    ASSERT_TRUE(session->send(message, sizeof(message), Session::kToSelf, 0, kKind));
    // The waiting message occupies a block, and the inbox stays empty until the next frame's
    // delivery pass hands it over.
    EXPECT_LT(rig.net.pool().freeCount(), rig.net.pool().blockCount());
    EXPECT_TRUE(inbox.calls.empty());
    rig.frame();
    ASSERT_EQ(inbox.calls.size(), 1u);
    EXPECT_EQ(inbox.calls[0].second, std::vector<u8>(message, message + 3));

    // Unbinding reaches the live session too, so its table no longer points to a handler whose
    // target is a local of this test.
    rig.net.clearCallback(kKind);
    EXPECT_EQ(session->callback()->entry(kKind).mpTarget, nullptr);
    LogCapture log;
    rig.net.destroySessions();
    EXPECT_EQ(rig.net.session(0), nullptr);
    EXPECT_FALSE(rig.net.pool().hasMemory());
    EXPECT_EQ(log.count("still lent"), 0u);
}

TEST(NetworkSystem, CallbacksBindIntoAnExistingSession0AndKindsPast15AreIgnored) {
    Rig rig;
    rig.net.createSessions(2, &Session::sDTI);
    // Kinds 1 to 4 are the session's own; 6 is free.
    Inbox inbox;
    rig.net.setCallback(6, &inbox, &Inbox::receive);
    // 15 is the last kind. Both calls with 16 must leave the handler of kind 6 as it was, which
    // the checks below confirm.
    rig.net.setCallback(16, &inbox, &Inbox::receive);
    rig.net.clearCallback(16);
    const nNetwork::Callback::Entry& entry = rig.net.session(0)->callback()->entry(6);
    EXPECT_EQ(entry.parent(), &inbox);
    EXPECT_TRUE(entry.mBuffering);
    EXPECT_EQ(entry.mpTarget->referenceCount(), 1u);
    // Only session 0 takes the system's handlers.
    EXPECT_EQ(rig.net.session(1)->callback()->entry(6).mpTarget, nullptr);

    const u8 bytes[2] = {4, 5};
    // Of the two numbers passed after the kind, the handler receives the second, 9, as its key.
    EXPECT_TRUE(rig.net.session(0)->callback()->deliver(6, 3, 9, bytes, sizeof(bytes)));
    ASSERT_EQ(inbox.calls.size(), 1u);
    EXPECT_EQ(inbox.calls[0].first, 9);

    // The pointer is taken first, because clearing empties the entry it is read from. The
    // reference count then falls from 1 to 0: the session's entry held the only reference.
    nNetwork::NetDelegate* handler = entry.mpTarget;
    rig.net.clearCallback(6);
    EXPECT_EQ(rig.net.session(0)->callback()->entry(6).mpTarget, nullptr);
    EXPECT_EQ(handler->referenceCount(), 0u);
}

TEST(NetworkSystem, AContextShuttingDownEndsItsUsersSessionBeforeItSignsOut) {
    Rig rig;
    net_test::FakeP2pHub hub(1, 11);
    rig.net.setDriverObjectFactory([] { return std::make_unique<HostDriver>(); });
    rig.net.setEndpointFactory([&hub] { return hub.makeEndpoint(0); });
    // Advances the hub and the system by the same 16 ms, so that the session's leave can make
    // progress while the context waits for it.
    const auto frame = [&] {
        hub.advance(16);
        rig.frame();
    };
    Context& c = rig.net.context(0);
    c.bootup();
    for (u32 i = 0; i < 10 && c.mState != Context::kSignedInLevel2; ++i)
        frame();
    ASSERT_EQ(c.mState, Context::kSignedInLevel2);
    rig.net.createSession();
    Session* session = rig.net.session(0);
    ASSERT_TRUE(session->create());
    for (u32 i = 0; i < 10 && session->sessionDriver().state() != nNetwork::kDriverInSession; ++i)
        frame();
    ASSERT_EQ(session->sessionDriver().state(), nNetwork::kDriverInSession);

    TestService* service = rig.net.service(0);
    c.shutdown();
    // The first frame after the shutdown only starts the leave. The sign-out has not been
    // requested, because the session still needs the user's service.
    frame();
    EXPECT_EQ(session->sessionDriver().state(), nNetwork::kDriverLeaving);
    EXPECT_EQ(c.signOutRequest(), 0u);
    u32 frames = 0;
    // The limit of 200 frames ends the loop if the context never goes idle, and the check after it
    // then fails.
    while (c.mState != Context::kIdle && frames < 200) {
        frame();
        ++frames;
        // The count is tested first because the service pointer is no good once the context has
        // destroyed its service. Until then, no stop may reach the service while the driver is in
        // any state but no session.
        if (rig.net.servicesDestroyed == 0 &&
            session->sessionDriver().state() != nNetwork::kDriverNoSession) {
            ASSERT_EQ(service->stops, 0u) << "signed out while the session still ran";
        }
    }
    EXPECT_EQ(c.mState, Context::kIdle);
    EXPECT_EQ(rig.net.servicesDestroyed, 1u);
    EXPECT_EQ(session->sessionDriver().state(), nNetwork::kDriverNoSession);
    // The session has left but was not destroyed: the same object stays in its slot and can be
    // used again.
    EXPECT_EQ(rig.net.session(0), session);
}

TEST(NetworkSystem, ASessionOfAnotherUserDoesNotHoldTheSignOut) {
    Rig rig;
    net_test::FakeP2pHub hub(1, 12);
    rig.net.setDriverObjectFactory([] { return std::make_unique<HostDriver>(); });
    rig.net.setEndpointFactory([&hub] { return hub.makeEndpoint(0); });
    Context& c = rig.net.context(0);
    c.bootup();
    for (u32 i = 0; i < 10 && c.mState != Context::kSignedInLevel2; ++i)
        rig.frame();
    rig.net.createSession();
    Session* session = rig.net.session(0);
    // Ties the session to a user other than the one of context 0, so the shutdown below has no
    // session to wait for.
    session->mUserIndex = 1;
    ASSERT_TRUE(session->create());
    for (u32 i = 0; i < 10 && session->sessionDriver().state() != nNetwork::kDriverInSession; ++i) {
        hub.advance(16);
        rig.frame();
    }
    ASSERT_EQ(session->sessionDriver().state(), nNetwork::kDriverInSession);
    c.shutdown();
    for (u32 i = 0; i < 10 && c.mState != Context::kIdle; ++i) {
        hub.advance(16);
        rig.frame();
    }
    EXPECT_EQ(c.mState, Context::kIdle);
    // The context went idle within its 10 frames and the other user's session was not made to
    // leave.
    EXPECT_EQ(session->sessionDriver().state(), nNetwork::kDriverInSession);
}

TEST(NetworkSystem, TheTypeRecordsMakeTheSystemItsContextAndTheStorageUnit) {
    // Made by its factory the system starts the system's own sockets and publishes itself.
    FakeNetClock clock;
    // Looks the record up by name, the way code without the class at hand would, and makes the
    // object through the record's factory.
    DvDTI* record = DvDTI::findByName("sNetwork", &DvObject::sDTI);
    ASSERT_EQ(record, &sNetwork::sDTI);
    EXPECT_TRUE(record->parent() == &cSystem::sDTI);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    auto* net = static_cast<sNetwork*>(made);
    EXPECT_EQ(sNetwork::spInstance, net);
    ASSERT_NE(net->core(), nullptr);
    EXPECT_TRUE(net->core()->isStarted());
    EXPECT_TRUE(net->isThreadSafe());
    net->move();
    // Deleting through the base pointer runs the system's own destructor, which must also withdraw
    // the published instance.
    delete made;
    EXPECT_EQ(sNetwork::spInstance, nullptr);

    for (const char* name : {"nNetwork::Context", "uNetStorage"}) {
        SCOPED_TRACE(name);
        DvDTI* other = DvDTI::findByName(name, &DvObject::sDTI);
        ASSERT_NE(other, nullptr);
        DvObject* object = other->newInstance();
        ASSERT_NE(object, nullptr);
        // The object has to report the very record that made it; a factory that built a base class
        // would report another.
        EXPECT_EQ(object->getDTI(), other);
        delete object;
    }
}

} // namespace network_system_test
