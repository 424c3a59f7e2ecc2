/*
 * Tests a session through its public calls and its driver events, mostly with one session whose
 * channel 0 is replaced by a log, and finally with two sessions talking over the hub. A
 * SessionHost supplies the network system, listener log and scripted driver object; ThreeMembers
 * adds two admitted peers so that routes, member indices and groups can be told apart. Driver
 * events are raised by hand, and the listener lines, callback keys, logged sends and database
 * state are compared with tables of cases. Cases build their own fixture, so state left by one
 * cannot reach the next. Deliveries to this machine happen inside send, while leaving needs
 * repeated driver updates and an advancing clock.
 */
#include "engine/network/session.h"

#include "engine/network/protocol.h"
#include "engine/network/session_database.h"
#include "engine/network/session_listener.h"
#include "engine/network/system_messages.h"
#include "engine/network/tests/session_rig.h"
#include "engine/network/tests/session_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace session_suite {

using namespace nNetwork;
using session_rig::CallLog;
using session_rig::EventLog;
using session_rig::memberRecord;
using session_rig::messageBytes;
using session_rig::messageClass;
using session_rig::NetworkTime;
using session_rig::SendLog;
using session_rig::SessionHost;

constexpr u32 kUserKind = 5;
// Third field of the records expected when the session itself fails a route, for a refused send or
// a member that left.
constexpr s32 kErrorNative = static_cast<s32>(0x80000000u);
const std::vector<u8> kPayload = {0x51, 0x52, 0x53};

// This machine as member 1 of a session with member 0 (node 10, the host) on route 0 and member 3
// (node 13) on route 1; channel 0 keeps its sends and kind 5 goes to the call log.
struct ThreeMembers {
    // The reference is bound from host, which works because host is declared before log and so is
    // already constructed.
    ThreeMembers() : log(host.logChannel0()) {
        host.session.callback()->setEntry(kUserKind, &host.calls, false, false);
        host.enter(1, false);
        // Admission order fixes the route indices: node 10 takes route 0 and node 13 route 1.
        // Member indices 0 and 3 differ from them on purpose for the second peer, so mixing up the
        // two kinds of index shows.
        hostRoute = host.admit(10, 0, true);
        otherRoute = host.admit(13, 3);
    }
    // Dereferences without a check, so the index must name a slot the database has.
    Member& member(s32 index) { return *host.db().member(index); }
    bool send(s32 destination, u32 flags = Session::kSendSequenced) {
        return host.session.send(kPayload.data(), static_cast<u32>(kPayload.size()), destination, flags,
                                 kUserKind);
    }
    // Channel 0 keeps its sends, so the calls logged after a send are the copies delivered on this
    // machine.
    std::vector<s32> localKeys() const {
        std::vector<s32> keys;
        for (const CallLog::Call& call : host.calls.calls)
            keys.push_back(call.key);
        return keys;
    }

    // Declared first, so it is constructed before the host and outlives it.
    NetworkTime time;
    SessionHost host{1};
    SendLog& log;
    s32 hostRoute = -1;
    s32 otherRoute = -1;
};

// One 16 ms frame: the clocks move (the hub carrying what fell due), then every session of the list
// takes its drivers, then its deliveries, then its transports.
void frame(NetworkTime& time, session_rig::FakeP2pHub& hub, std::initializer_list<SessionHost*> hosts) {
    // Both clocks move by the same step; otherwise the hub's delays would drift from the sessions'
    // timeouts.
    time.advance(16);
    hub.advance(16);
    // Three separate passes rather than one loop per host: each session finishes a stage before
    // any session starts the next, as the sessions of one frame would.
    for (SessionHost* host : hosts)
        host->session.updateDriver();
    for (SessionHost* host : hosts)
        host->session.updateDelivery();
    for (SessionHost* host : hosts)
        host->session.updateTransport();
}

// The condition is tested before each frame and once more at the end, so one that already holds
// costs no frame and a budget of 0 merely tests it. It may run twice in a row and must not have
// side effects.
template <class Done>
bool runUntil(NetworkTime& time, session_rig::FakeP2pHub& hub, std::initializer_list<SessionHost*> hosts,
              Done done, u32 frames) {
    for (u32 i = 0; i < frames && !done(); ++i)
        frame(time, hub, hosts);
    return done();
}

// The stop task the session driver hands the driver object when it leaves.
bool stopTaskPosted(session_rig::ScriptDriver& driver) {
    // Looks at the first queued task only, and an empty place counts as not posted.
    const DvNetTask* task = driver.taskQueue().task(0);
    return task != nullptr && task->mId == SessionDriverObject::kStopCommand;
}

TEST(SessionSetup, WiresItsPartsChannelsAndKinds) {
    NetworkTime time;
    SessionHost host(0);
    Session& session = host.session;
    Transport* transport = session.transport();
    ASSERT_NE(session.database(), nullptr);
    ASSERT_NE(session.connection(), nullptr);
    ASSERT_NE(session.match(), nullptr);
    ASSERT_NE(transport, nullptr);

    struct Channel {
        u32 channel;
        bool present;
        bool system;
        u32 redundancy;
    };
    // Channels 1 and 2 stay without a protocol. Of the two present, only channel 3 is a system
    // channel and only channel 0 has a redundancy of 1.
    const Channel channels[] = {
        {0, true, false, 1}, {1, false, false, 0}, {2, false, false, 0}, {3, true, true, 0}};
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.channel);
        // The cast gives null for a missing protocol and also for one of another type, so a
        // present channel must hold exactly this kind or a class derived from it.
        auto* protocol = dynamic_cast<ProtocolStandard*>(transport->protocol(c.channel));
        ASSERT_EQ(protocol != nullptr, c.present);
        if (protocol == nullptr)
            continue;
        EXPECT_EQ(protocol->isSystem(), c.system);
        EXPECT_EQ(protocol->mRedundancy, c.redundancy);
        // The cast converts to the base subobject, whose address may differ from that of the
        // session itself.
        EXPECT_EQ(protocol->session(), static_cast<ProtocolSession*>(&session));
    }

    // The driver's and the connection's messages come keyed by route, the session's own by sender.
    struct Kind {
        u32 kind;
        bool route;
    };
    for (const Kind k : {Kind{1, true}, Kind{2, true}, Kind{3, false}}) {
        SCOPED_TRACE(k.kind);
        const Callback::Entry& entry = session.callback()->entry(k.kind);
        EXPECT_NE(entry.mpTarget, nullptr);
        EXPECT_FALSE(entry.mBuffering);
        EXPECT_EQ(entry.mRoute, k.route);
    }

    // The tag checker's history is one block of the network system's pool.
    EXPECT_EQ(session.tagChecker().historyCount(), TagChecker::kPoolHistoryEntries);
    // A second setup must be a no-op: the same transport object, and no further block taken from
    // the pool.
    const u32 freeBlocks = host.network.pool.freeCount();
    session.setup();
    EXPECT_EQ(session.transport(), transport);
    EXPECT_EQ(host.network.pool.freeCount(), freeBlocks);

    const session_test::PropertyShape shape[] = {
        {"mAttr", PropertyType::U32},
        {"mUserIndex", PropertyType::U32},
        {"mService", PropertyType::U32},
        {"mDriver", PropertyType::Class},
        {"mpDatabase", PropertyType::ClassRef},
        {"mpConnect", PropertyType::ClassRef},
        {"mpTransport", PropertyType::ClassRef},
        {"mCallback", PropertyType::Class},
    };
    session_test::expectPropertyShape(session, shape);
    // The default leaves bit 0 clear, so a lost session does not also report its pending request
    // as failed; SessionFailure covers both settings.
    EXPECT_EQ(session.mAttr, 2u);
}

TEST(SessionSetup, SessionAndListenerComeFromTheirTypeRecords) {
    NetworkTime time;
    for (const char* name : {"nNetwork::Session", "nNetwork::SessionListener"}) {
        SCOPED_TRACE(name);
        DvDTI* record = DvDTI::findByName(name, &DvObject::sDTI);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->parent(), &DvObject::sDTI);
        EXPECT_TRUE(record->isCreatable());
        std::unique_ptr<DvObject> made(record->newInstance());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getDTI(), record);
    }
    // A session the network system makes through the record works once set up.
    session_rig::TestNetwork network(0, nullptr);
    // The network and the call log are declared before the session, which uses them until it is
    // destroyed.
    CallLog calls;
    std::unique_ptr<DvObject> made(Session::sDTI.newInstance());
    auto* session = static_cast<Session*>(made.get());
    session->setNetwork(&network);
    session->setup();
    session->callback()->setEntry(kUserKind, &calls, false, false);
    // A send to this machine is delivered within the call, so the log can be read at once without
    // running a frame.
    EXPECT_TRUE(session->send(kPayload.data(), 3, Session::kToSelf, 0, kUserKind));
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].bytes, kPayload);
    // Destroys the session while its network is alive, since the session's blocks go back to that
    // network's pool.
    made.reset();
}

TEST(SessionSend, OutsideASessionOnlyThisMachineAndEveryoneArrive) {
    struct Case {
        const char* what;
        s32 destination;
        u32 flags;
        bool result;
    };
    // Without a session there are no members, so any member index, the group and the other members
    // fail. Selectors that include this machine still succeed through the local copy.
    const Case cases[] = {
        {"this machine", Session::kToSelf, 0, true},
        {"everyone", Session::kToEveryone, Session::kSendSequenced, true},
        {"member 3", 3, 0, false},
        {"member 0", 0, 0, false},
        {"every other member", Session::kToOthers, 0, false},
        {"a group", 0x300, 0, false},
        {"route 16", 16, Session::kSendToRoute, false},
        {"route -1", -1, Session::kSendToRoute, false},
        {"route 2, not open", 2, Session::kSendToRoute, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkTime time;
        SessionHost host(0);
        SendLog& log = host.logChannel0();
        host.session.callback()->setEntry(kUserKind, &host.calls, false, false);
        EXPECT_EQ(host.session.send(kPayload.data(), 3, c.destination, c.flags, kUserKind), c.result);
        ASSERT_EQ(host.calls.calls.size(), c.result ? 1u : 0u);
        if (c.result) {
            // There is no own member index outside a session, so the local copy arrives with key
            // -1.
            EXPECT_EQ(host.calls.calls[0].key, -1);
            EXPECT_EQ(host.calls.calls[0].bytes, kPayload);
        }
        // Holds for the successful cases too: nothing may reach channel 0 when no route is open.
        EXPECT_TRUE(log.sent.empty());
    }
    // A route the driver asked for carries route-addressed traffic before the session is entered.
    NetworkTime time;
    SessionHost host(0);
    SendLog& log = host.logChannel0();
    // Gives the session its driver object without a create or join, so a route can be asked for
    // while it is still outside.
    host.holdDriver();
    const s32 route = host.connectTo(7);
    ASSERT_EQ(route, 0);
    EXPECT_TRUE(host.session.send(kPayload.data(), 3, route, Session::kSendToRoute, kUserKind));
    EXPECT_EQ(log.routes(), std::vector<s32>{0});
    // A session not set up yet has nowhere to send, not even to this machine.
    Session bare;
    EXPECT_FALSE(bare.send(kPayload.data(), 3, Session::kToSelf, 0, kUserKind));
}

TEST(SessionSend, MembersAndSelectorsInASessionOfThree) {
    struct Case {
        const char* what;
        s32 destination;
        std::function<void(ThreeMembers&)> prepare;
        std::vector<s32> routes;
        std::vector<s32> local;
        // For a selector, the result tells whether this machine took a copy, not whether routes
        // did: "every other member" sends on routes 0 and 1 and still returns false. For a single
        // other member, it tells whether that member's route took the message.
        bool result;
    };
    const auto none = [](ThreeMembers&) {};
    // Plain values are member indices; 64, 128 and 192 select this machine, everyone and the
    // others. Adding 0x10000 skips the muted and 0x20000 the restricted, so 0x10080 is everyone
    // (0x80) but the muted.
    const Case cases[] = {
        {"everyone", 128, none, {0, 1}, {1}, true},
        {"every other member", 192, none, {0, 1}, {}, false},
        {"member 3", 3, none, {1}, {}, true},
        {"member 0", 0, none, {0}, {}, true},
        {"the own index", 1, none, {}, {1}, true},
        {"this machine", 64, none, {}, {1}, true},
        {"an empty slot", 7, none, {}, {}, false},
        {"index 16", 16, none, {}, {}, false},
        {"index 63", 63, none, {}, {}, false},
        {"index -1", -1, none, {}, {}, false},
        {"everyone but the muted",
         0x10080,
         [](ThreeMembers& s) { s.member(3).setFlag(Member::kMute, true); },
         {0},
         {1},
         true},
        {"everyone but the restricted",
         0x20080,
         [](ThreeMembers& s) { s.member(0).setFlag(Member::kRestrict, true); },
         {1},
         {1},
         true},
        {"everyone but the muted, this machine muted",
         0x10080,
         [](ThreeMembers& s) { s.member(1).setFlag(Member::kMute, true); },
         {0, 1},
         {},
         false},
        {"groups 0 and 1",
         0x300,
         [](ThreeMembers& s) {
             // The group mask sits in bits 8 to 15 of the destination: 0x300 >> 8 is 0x03. Group
             // 0x01 matches, 0x04 does not, and this machine's 0x02 does, leaving route 0 and a
             // local copy.
             s.member(0).setGroup(0x01);
             s.member(3).setGroup(0x04);
             s.member(1).setGroup(0x02);
         },
         {0},
         {1},
         true},
        {"groups 0 and 1, this machine outside",
         0x300,
         [](ThreeMembers& s) {
             // Now both peers match and this machine's 0x04 does not, so both routes are used but
             // the result is false.
             s.member(0).setGroup(0x01);
             s.member(3).setGroup(0x02);
             s.member(1).setGroup(0x04);
         },
         {0, 1},
         {},
         false},
        {"groups match the low 8 bits only",
         0x300,
         [](ThreeMembers& s) {
             // 0x100 shares no bit with the mask 0x03, although it equals a bit of the raw
             // destination 0x300. Comparing without the shift would wrongly pick member 0.
             s.member(0).setGroup(0x100);
             s.member(3).setGroup(0x03);
         },
         {1},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeMembers s;
        // The expected route lists below rest on these two indices.
        ASSERT_EQ(s.hostRoute, 0);
        ASSERT_EQ(s.otherRoute, 1);
        c.prepare(s);
        EXPECT_EQ(s.send(c.destination), c.result);
        // Compares the order as well as the set, so sends must go out by ascending member index.
        EXPECT_EQ(s.log.routes(), c.routes);
        for (const SendLog::Sent& sent : s.log.sent) {
            EXPECT_EQ(sent.kind, kUserKind);
            EXPECT_EQ(sent.bytes, kPayload);
            // None of these sends asks for a tag, and untagged messages carry 0.
            EXPECT_EQ(sent.tag, 0u);
        }
        EXPECT_EQ(s.localKeys(), c.local);
    }
}

TEST(SessionSend, ReportsWhatTheMembersRouteTook) {
    ThreeMembers s;
    // A failed route takes nothing; a dropped one neither.
    s.host.db().route(s.otherRoute)->setError(DvNetObject::Fatal{-5, 0, 0});
    EXPECT_FALSE(s.send(3));
    // Dropping clears the route under a member who is still listed, so the send finds the member
    // but no route that would take the data.
    s.host.session.connection()->dropRoute(s.hostRoute, nullptr);
    EXPECT_FALSE(s.send(0));
    EXPECT_TRUE(s.log.sent.empty());

    // A channel that refuses fails the route with the refusal record.
    ThreeMembers refused;
    // A fresh fixture, because the routes of the first one are already failed or dropped.
    refused.log.refuses = true;
    // The refusal has two effects: this send returns false, and the route is left in error for
    // whoever looks at it next.
    EXPECT_FALSE(refused.send(3));
    EXPECT_EQ(refused.host.db().route(refused.otherRoute)->mError,
              (DvNetObject::Fatal{kNetErrorRouteRefused, 0, kErrorNative}));
}

TEST(SessionSend, TaggedMessagesAreNumberedFromTwoWhileEntered) {
    ThreeMembers s;
    // Both flags are needed for a number; either alone sends tag 0, as the third and fourth sends
    // show.
    const u32 tagged = Session::kSendTagged | Session::kSendSequenced;
    // Entry sets the own counter to 1 and a tagged send raises it before use, so the first number
    // is 2. One counter serves all destinations: member 0 gets 2, then member 3 gets 3.
    EXPECT_TRUE(s.send(0, tagged));
    EXPECT_TRUE(s.send(3, tagged));
    EXPECT_TRUE(s.send(3, Session::kSendTagged)); // not sequenced: no number
    EXPECT_TRUE(s.send(3, Session::kSendSequenced));
    std::vector<u32> tags;
    for (const SendLog::Sent& sent : s.log.sent)
        tags.push_back(sent.tag);
    EXPECT_EQ(tags, (std::vector<u32>{2, 3, 0, 0}));
    // The counter holds the last number given out; the two sends without one leave it alone.
    EXPECT_EQ(s.member(1).mTag, 3u);

    // Not entered: the counter is nobody's.
    SessionHost outside(0);
    SendLog& log = outside.logChannel0();
    outside.holdDriver();
    const s32 route = outside.connectTo(4);
    // The route accepts the message and both tag flags are set, but with no own member there is no
    // counter, so the tag stays 0.
    EXPECT_TRUE(outside.session.send(kPayload.data(), 3, route, tagged | Session::kSendToRoute, kUserKind));
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].tag, 0u);
}

TEST(SessionSend, ReceivedMessagesCarryTheSendersMemberIndex) {
    ThreeMembers s;
    // Connected but never announced as a member, so the lookup from route to member must come back
    // empty.
    const s32 stranger = s.host.connectTo(20); // a route of no member
    struct Case {
        const char* what;
        s32 route;
        s32 key;
    };
    const Case cases[] = {
        {"member 3's route", s.otherRoute, 3},
        {"the host's route", s.hostRoute, 0},
        {"this machine", -1, 1},
        {"a route without member", stranger, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.host.calls.calls.clear();
        // Takes a route and hands the callback a member index. Route -1 stands for this machine
        // and becomes the own index 1; a route without a member becomes -1, and the message is
        // still delivered.
        EXPECT_TRUE(s.host.session.deliverLocal(kUserKind, c.route, kPayload.data(), 3));
        ASSERT_EQ(s.host.calls.calls.size(), 1u);
        EXPECT_EQ(s.host.calls.calls[0].key, c.key);
    }
    SessionHost outside(0);
    outside.session.callback()->setEntry(kUserKind, &outside.calls, false, false);
    EXPECT_TRUE(outside.session.deliverLocal(kUserKind, -1, kPayload.data(), 3));
    ASSERT_EQ(outside.calls.calls.size(), 1u);
    // Here -1 is the own index itself, which is unset outside a session.
    EXPECT_EQ(outside.calls.calls[0].key, -1);
}

TEST(SessionListeners, SixteenSlotsOneEachAndCopiedBeforeEveryEvent) {
    NetworkTime time;
    SessionHost host(0); // its log takes slot 0
    EventLog more[16];
    // With the host's log in slot 0, these fifteen fill slots 1 to 15, so more[i] sits in slot i +
    // 1 and the next one finds no room.
    for (u32 i = 0; i < 15; ++i)
        EXPECT_TRUE(host.session.addListener(&more[i]));
    EXPECT_FALSE(host.session.addListener(&more[15]));
    // Success here means the listener is registered, not that a slot was taken: a repeat returns
    // true even with the table full.
    EXPECT_TRUE(host.session.addListener(&more[3])); // already there: still one slot
    // A null listener also returns true with the table full, so the result alone does not prove
    // that a slot was used.
    EXPECT_TRUE(host.session.addListener(nullptr));
    u32 slots = 0;
    for (u32 i = 0; i < Session::kListenerCount; ++i)
        slots += host.session.listener(i) == &more[3] ? 1 : 0;
    EXPECT_EQ(slots, 1u);
    // Frees slot 4 (3 + 1). The next listener added goes into that gap, which the check on slot 4
    // confirms.
    host.session.removeListener(&more[3]);
    EXPECT_TRUE(host.session.addListener(&more[15]));
    EXPECT_EQ(host.session.listener(4), &more[15]);
    // These logs are destroyed before the host, whose session still raises a last onLeave, so they
    // must be unregistered first. Removing more[3] again is harmless.
    for (u32 i = 0; i < 16; ++i)
        host.session.removeListener(&more[i]);

    // A listener that removes a later one: that one still hears this event, not the next.
    struct Remover final : public SessionListener {
        // Removes a listener in the middle of an event. The event walks a copy of the slots, so
        // the victim in the later slot is still called this once; walking the live table would
        // skip it.
        void onMatchStart() override {
            session->removeListener(victim);
            ++starts;
        }
        Session* session = nullptr;
        SessionListener* victim = nullptr;
        u32 starts = 0;
    } remover;
    EventLog victim;
    remover.session = &host.session;
    remover.victim = &victim;
    ASSERT_TRUE(host.session.addListener(&remover));
    ASSERT_TRUE(host.session.addListener(&victim));
    // The first event reaches all three listeners; by the second the victim is gone, hence its
    // single line against the host log's two.
    host.session.onMatchStart();
    host.session.onMatchStart();
    EXPECT_EQ(remover.starts, 2u);
    EXPECT_EQ(victim.lines, std::vector<std::string>{"match"});
    EXPECT_EQ(host.events.lines, (std::vector<std::string>{"match", "match"}));
    // The remover dies before the host does and must not stay registered; the victim was already
    // removed by it.
    host.session.removeListener(&remover);
}

TEST(SessionListeners, EveryDriverEventReachesItsListenerOperation) {
    struct Case {
        const char* what;
        // A failed ASSERT_TRUE inside one of these lambdas returns from the lambda only. The
        // comparison of the lines afterwards then fails too, because the event was never raised.
        std::function<void(ThreeMembers&)> raise;
        std::vector<std::string> lines;
    };
    const NetMemberRecord joining = memberRecord(14);
    const Case cases[] = {
        {"a member joins",
         [&joining](ThreeMembers& s) {
             // Node 14 gets its route first, in the same order as SessionHost::admit: connect,
             // then announce the member.
             s.host.connectTo(14);
             s.host.driverEvents().onMemberJoined(4, &joining);
         },
         {"join:4"}},
        {"a member leaves",
         [](ThreeMembers& s) { s.host.driverEvents().onMemberLeft(3, nullptr); },
         {"left:3"}},
        {"the host changes", [](ThreeMembers& s) { s.host.driverEvents().onHostChanged(3, 9); }, {"host:3"}},
        {"search results",
         [](ThreeMembers& s) { s.host.driverEvents().onSearchResults(nullptr); },
         {"results"}},
        {"the search ends",
         [](ThreeMembers& s) {
             // The matching request comes first, so that the completion event finds the driver in
             // the state it belongs to.
             ASSERT_TRUE(s.host.session.search());
             s.host.driverEvents().onSearchDone(0);
         },
         {"search:1:00000000"}},
        {"locked",
         [](ThreeMembers& s) {
             ASSERT_TRUE(s.host.session.setLocked(true));
             s.host.driverEvents().onFlag2Set(0);
         },
         {"locked"}},
        {"unlocked",
         [](ThreeMembers& s) {
             ASSERT_TRUE(s.host.session.setLocked(false));
             s.host.driverEvents().onFlag2Cleared(0);
         },
         {"unlocked"}},
        {"opened",
         [](ThreeMembers& s) {
             ASSERT_TRUE(s.host.session.setOpen(true));
             s.host.driverEvents().onFlag1Done(0, true);
         },
         {"flag-open:1:00000000"}},
        {"the other request ends",
         [](ThreeMembers& s) {
             ASSERT_TRUE(s.host.session.request(2));
             s.host.driverEvents().onRequestDone(0);
         },
         {"request"}},
        {"the platform ends the session",
         [](ThreeMembers& s) {
             // The fields are printed with %08x, so -7 appears as fffffff9. No request is pending
             // and attribute bit 0 is clear, so a single line follows.
             s.host.driverEvents().onLost(DvNetObject::Fatal{-7, 0, 0});
         },
         {"failure:fffffff9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeMembers s;
        // Entering and admitting the two peers has already logged lines of its own; only the
        // raised event should remain.
        s.host.events.lines.clear();
        c.raise(s);
        EXPECT_EQ(s.host.events.lines, c.lines);
    }
}

TEST(SessionListeners, OnlyOnLeaveReachesThemWhileLeaving) {
    NetworkTime time;
    SessionHost host(0);
    host.enter(0);
    // From here the driver is leaving, and the events below must be swallowed before they reach
    // any listener, whether they come from the driver object or from the session's own handlers.
    ASSERT_TRUE(host.session.requestLeave());
    host.events.lines.clear();
    const NetMemberRecord record = memberRecord(5);
    host.driverEvents().onHostChanged(0, 7);
    host.driverEvents().onMemberJoined(2, &record);
    host.driverEvents().onSearchResults(nullptr);
    host.driverEvents().onFlag2Set(0);
    host.session.onMatchStart();
    host.session.onMemberEntry(2, true);
    host.session.onFailure(DvNetObject::Fatal{-3, 0, 0});
    EXPECT_TRUE(host.events.lines.empty());
    // This session has no other members, so it does not wait for a leave message to get through.
    host.session.updateDriver(); // the stop task goes out
    // The completion alone does not notify anybody; the following driver update raises onLeave.
    host.driverEvents().onLeaveDone(0);
    host.session.updateDriver();
    EXPECT_EQ(host.events.lines, std::vector<std::string>{"leave"});
}

TEST(SessionLeave, WaitsForTheLeaveMessageOnlyWithOtherMembers) {
    struct Case {
        const char* what;
        bool others;
        u32 msBeforeUpdates; // the clock moves this much before the first update
        u32 quietUpdates;    // updates that post nothing
        u32 msAfterQuiet;    // then the clock moves this much before the update that posts
    };
    // With other members, the stop task needs both eleven updates and 200 ms since the request.
    // The second case has the time and lacks updates; the third has the updates and lacks time,
    // staying quiet at 199 ms and posting at 200.
    const Case cases[] = {
        {"alone: the next update", false, 0, 0, 0},
        {"with others, time passed: the eleventh update", true, 300, 10, 0},
        {"with others, updates passed: at 200 ms", true, 0, 11, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeMembers s;
        // Drops the routes and announces both departures, so that neither a route nor a member is
        // left to wait for.
        if (!c.others) {
            s.host.session.connection()->dropAllRoutes();
            s.host.driverEvents().onMemberLeft(0, nullptr);
            s.host.driverEvents().onMemberLeft(3, nullptr);
        }
        s.log.sent.clear();
        ASSERT_TRUE(s.host.session.requestLeave());
        // A leave already under way refuses a second request, so the leave message is not sent
        // twice.
        EXPECT_FALSE(s.host.session.requestLeave());
        std::vector<s32> told;
        // The messages are already in the log here: requestLeave sends them itself, one per route,
        // without waiting for an update.
        for (const SendLog::Sent& sent : s.log.sent) {
            EXPECT_EQ(messageClass(sent.bytes), &RpcNetSystem_Leave::sDTI);
            told.push_back(sent.route);
        }
        EXPECT_EQ(told, c.others ? (std::vector<s32>{0, 1}) : std::vector<s32>{});
        // The in-session bit goes at once, long before the driver object has finished leaving.
        EXPECT_EQ(s.host.db().mState & SessionDatabase::kInSession, 0u);

        s.time.advance(c.msBeforeUpdates);
        for (u32 i = 0; i < c.quietUpdates; ++i) {
            s.host.session.updateDriver();
            ASSERT_FALSE(stopTaskPosted(*s.host.driver)) << "update " << i + 1;
        }
        if (c.msAfterQuiet > 0) {
            // Stops one millisecond short to pin the limit from below, then moves the last one.
            s.time.advance(c.msAfterQuiet - 1);
            s.host.session.updateDriver();
            ASSERT_FALSE(stopTaskPosted(*s.host.driver));
            s.time.advance(1);
        }
        s.host.session.updateDriver();
        EXPECT_TRUE(stopTaskPosted(*s.host.driver));

        // The driver object finishes: the session ends and every part is empty.
        s.host.events.lines.clear();
        s.host.driverEvents().onLeaveDone(0);
        s.host.session.updateDriver();
        EXPECT_EQ(s.host.events.lines, std::vector<std::string>{"leave"});
        // The session has destroyed the driver object, so host.driver dangles from here until
        // rearm() provides a new one.
        EXPECT_TRUE(s.host.driverDeleted);
        EXPECT_EQ(s.host.session.sessionDriver().state(), kDriverNoSession);
        EXPECT_EQ(s.host.db().selfIndex(), -1);
        EXPECT_FALSE(s.host.db().isMemberValid(0));
        // A cookie of 0 marks a route slot as free.
        for (s32 r = 0; r < 16; ++r)
            EXPECT_EQ(s.host.db().route(r)->mCookie, 0u);

        // And it can be entered again.
        s.host.rearm();
        // Enters under a different index, so a stale own index from the first stay would show up
        // as key 1 instead of 2.
        s.host.enter(2);
        s.host.calls.calls.clear();
        // The callback entry was bound before the first entry and is not bound again: it has to
        // survive the leave.
        EXPECT_TRUE(s.send(Session::kToSelf));
        EXPECT_EQ(s.localKeys(), std::vector<s32>{2});
    }
}

TEST(SessionLeave, ASessionThatNeverStartedIgnoresIt) {
    NetworkTime time;
    SessionHost host(0);
    // A leave from an entered session resets this to 0; the 2 shows that the call returned without
    // touching anything.
    host.session.mUserIndex = 2;
    host.session.leave();
    EXPECT_TRUE(host.events.lines.empty());
    EXPECT_EQ(host.session.mUserIndex, 2u);
    EXPECT_FALSE(host.session.requestLeave()); // no driver object yet
}

TEST(SessionSystemMessages, MatchAndTerminateCountOnlyFromTheHost) {
    struct Case {
        const char* what;
        s32 from;
        bool match; // else terminate
        // Null when the message must have no effect at all: no listener line and no state bit.
        const char* event;
        u32 stateBit;
    };
    const Case cases[] = {
        {"match from the host", 0, true, "match", SessionDatabase::kMatching},
        {"match from member 3", 3, true, nullptr, 0},
        {"terminate from the host", 0, false, "terminate", SessionDatabase::kTerminated},
        {"terminate from member 3", 3, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeMembers s;
        s.host.events.lines.clear();
        std::vector<u8> bytes;
        if (c.match) {
            RpcNetSystem_Match message;
            message.mIsMatch = true;
            // Bits 0, 1 and 3 are set, the three members of this session.
            message.mMembers = 0xB;
            bytes = messageBytes(message);
        } else {
            RpcNetSystem_Terminate message;
            message.mIsTerminate = true;
            message.mMembers = 0xB;
            bytes = messageBytes(message);
        }
        // The sender is not named in the message. It follows from the route, so picking the route
        // picks who seems to speak.
        const s32 route = c.from == 0 ? s.hostRoute : s.otherRoute;
        // True means that the message found its handler. A match from member 3 is delivered just
        // the same and ignored there.
        EXPECT_TRUE(s.host.session.deliverLocal(Session::kSystemKind, route, bytes.data(),
                                                static_cast<u32>(bytes.size())));
        EXPECT_EQ(s.host.events.lines,
                  c.event != nullptr ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        EXPECT_EQ(s.host.db().mState & (SessionDatabase::kMatching | SessionDatabase::kTerminated),
                  c.stateBit);
    }
    // Entry is every member's own to announce.
    ThreeMembers s;
    s.host.events.lines.clear();
    RpcNetSystem_Entry entry;
    entry.mIsEntry = true;
    const std::vector<u8> bytes = messageBytes(entry);
    // Sent by member 3, not by the host, and it still counts: the flag is set on the sender's own
    // record.
    s.host.session.deliverLocal(Session::kSystemKind, s.otherRoute, bytes.data(),
                                static_cast<u32>(bytes.size()));
    EXPECT_EQ(s.host.events.lines, std::vector<std::string>{"entry-on:3"});
    EXPECT_TRUE(s.member(3).hasFlag(Member::kEntry));
}

TEST(SessionSystemMessages, ALeaveFailsTheSendersRouteAndNoiseIsDropped) {
    ThreeMembers s;
    s.host.events.lines.clear();
    const u8 noise[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
    // Bytes that cannot be read as a message are consumed quietly; the call still reports a
    // delivery.
    EXPECT_TRUE(s.host.session.deliverLocal(Session::kSystemKind, s.otherRoute, noise, sizeof(noise)));
    // A class the session layer does not send: its id names a registered class all the same.
    const u32 id = Session::sDTI.id();
    // A serialized message starts with its class id, high byte first. This one holds just an id
    // that resolves to a real class, so the reader gets further than with the noise and must still
    // reject it.
    const u8 foreign[] = {static_cast<u8>(id >> 24), static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
                          static_cast<u8>(id)};
    EXPECT_TRUE(s.host.session.deliverLocal(Session::kSystemKind, s.otherRoute, foreign, sizeof(foreign)));
    // Rejected messages must not count against the sender: the route stays without error and no
    // listener hears of it.
    EXPECT_EQ(s.host.db().route(s.otherRoute)->mError.mNo, 0);
    EXPECT_TRUE(s.host.events.lines.empty());

    RpcNetSystem_Leave leave;
    const std::vector<u8> bytes = messageBytes(leave);
    // The message only marks the sender's route as failed. Removing the route and telling the
    // driver object happen later, as the two-session test shows.
    s.host.session.deliverLocal(Session::kSystemKind, s.otherRoute, bytes.data(),
                                static_cast<u32>(bytes.size()));
    EXPECT_EQ(s.host.db().route(s.otherRoute)->mError,
              (DvNetObject::Fatal{Session::kErrorMemberLeft, 0, kErrorNative}));
    EXPECT_EQ(s.host.db().route(s.hostRoute)->mError.mNo, 0);
}

TEST(SessionFailure, EndsThePendingRequestWhenAttributeBit0IsSet) {
    const DvNetObject::Fatal lost{static_cast<s32>(0x80050011u), 4, kErrorNative};
    const std::string e = session_rig::errorText(lost);
    struct Case {
        const char* what;
        std::function<void(SessionHost&)> prepare;
        // Only bit 0 matters here: 3 and 1 report the request, 2 does not.
        u32 attr;
        std::vector<std::string> lines;
    };
    const auto entered = [](SessionHost& h) { h.enter(0); };
    // With bit 0 set, the pending request's failure comes before the general one. Opening fails as
    // "flag-closed" because the result passes open as false; a pending close gets no result line
    // of its own, nor does an idle session.
    const Case cases[] = {
        {"creating",
         [](SessionHost& h) { ASSERT_TRUE(h.session.create()); },
         3,
         {"create:0:" + e, "failure:" + e}},
        {"creating, bit 0 clear",
         [](SessionHost& h) { ASSERT_TRUE(h.session.create()); },
         2,
         {"failure:" + e}},
        {"searching",
         [](SessionHost& h) { ASSERT_TRUE(h.session.search()); },
         1,
         {"search:0:" + e, "failure:" + e}},
        {"joining",
         [](SessionHost& h) { ASSERT_TRUE(h.session.join(NetSessionInfo{})); },
         1,
         {"joined:0:" + e, "failure:" + e}},
        {"opening",
         [](SessionHost& h) {
             h.enter(0);
             ASSERT_TRUE(h.session.setOpen(true));
         },
         1,
         {"flag-closed:0:" + e, "failure:" + e}},
        {"closing",
         [](SessionHost& h) {
             h.enter(0);
             ASSERT_TRUE(h.session.setOpen(false));
         },
         1,
         {"failure:" + e}},
        {"in the session", entered, 1, {"failure:" + e}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkTime time;
        SessionHost host(0);
        // Set before prepare, so the attribute is in place when the request starts.
        host.session.mAttr = c.attr;
        c.prepare(host);
        // Entering and requesting write lines too; both records start empty, so that only the loss
        // is counted.
        host.events.lines.clear();
        host.network.reported.clear();
        host.driverEvents().onLost(lost);
        EXPECT_EQ(host.events.lines, c.lines);
        EXPECT_EQ(host.session.lastError(), lost);
        // Reported once for the failure, once more for an ended request.
        EXPECT_EQ(host.network.reported, std::vector<DvNetObject::Fatal>(c.lines.size(), lost));
        // A loss does not end the session at once: the driver goes through leaving, like a
        // requested leave.
        EXPECT_EQ(host.session.sessionDriver().state(), kDriverLeaving);
    }
}

TEST(SessionFailure, RequestResultsBecomeTheLastError) {
    NetworkTime time;
    SessionHost host(0);
    const DvNetObject::Fatal refused{static_cast<s32>(0x80050002u), 1, kErrorNative};
    ASSERT_TRUE(host.session.create());
    host.driverEvents().onCreateFailed(0, refused);
    EXPECT_EQ(host.session.lastError(), refused);
    EXPECT_EQ(host.network.reported, std::vector<DvNetObject::Fatal>{refused});
    // Works without rearm(): after a failed create the session keeps the driver object it has, and
    // the network has no other to give.
    ASSERT_TRUE(host.session.create());
    const NetMemberRecord record = memberRecord(0, true);
    host.driverEvents().onCreated(0, 0, &record, 0);
    // A success overwrites the earlier failure with an empty record, but is not reported to the
    // network system, so the count below stays at 1.
    EXPECT_EQ(host.session.lastError(), DvNetObject::Fatal{});
    EXPECT_EQ(host.network.reported.size(), 1u);
    EXPECT_EQ(host.events.lines, (std::vector<std::string>{"create:0:" + session_rig::errorText(refused),
                                                           "create:1:00000000", "join:0"}));
}

TEST(SessionRequests, EnterTheDriverStatesWithTheDriversRecords) {
    struct Case {
        const char* what;
        bool entered;
        std::function<bool(Session&)> request;
        // A search asked for inside a session replaces the in-session state, just as one from
        // outside does.
        s32 state; // after the request
        const char* asked;
    };
    const Case cases[] = {
        {"create", false, [](Session& s) { return s.create(); }, kDriverCreating, "create"},
        {"search", false, [](Session& s) { return s.search(); }, kDriverSearching, "search"},
        {"search in a session", true, [](Session& s) { return s.search(); }, kDriverSearching, "search"},
        {"join", false,
         [](Session& s) {
             NetSessionInfo info;
             info.mMemberLimit = 4;
             info.mPort = 4321;
             return s.join(info);
         },
         kDriverJoining, "join"},
        {"lock", true, [](Session& s) { return s.setLocked(true); }, kDriverLocking, "lock"},
        {"unlock", true, [](Session& s) { return s.setLocked(false); }, kDriverUnlocking, "unlock"},
        {"open", true, [](Session& s) { return s.setOpen(true); }, kDriverOpening, "open"},
        {"close", true, [](Session& s) { return s.setOpen(false); }, kDriverClosing, "close"},
        {"other", true, [](Session& s) { return s.request(9); }, kDriverRequesting, "other:9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkTime time;
        SessionHost host(0);
        if (c.entered) {
            host.enter(0);
            // Entering goes through create, which the driver object has noted; only the request
            // under test should remain.
            host.driver->asked.clear();
        }
        SessionDriver& driver = host.session.sessionDriver();
        // The options are filled in on the driver before the request. The create and search calls
        // take no arguments and must pass on what is stored here.
        driver.createOption().mBinary.mDataLength = 12;
        driver.createOption().mKeys.mGameMode = 3;
        driver.searchOption().mGameMode = 7;
        ASSERT_TRUE(c.request(host.session));
        EXPECT_EQ(driver.state(), c.state);
        // Exactly one entry: a request reaches the driver object once and under its own name.
        EXPECT_EQ(host.driver->asked, std::vector<std::string>{c.asked});
        if (std::string(c.asked) == "create") {
            EXPECT_EQ(host.driver->created.mBinary.mDataLength, 12);
            EXPECT_EQ(host.driver->created.mKeys.mGameMode, 3u);
        }
        if (std::string(c.asked) == "search") {
            EXPECT_EQ(host.driver->searched.mGameMode, 7u);
        }
        if (std::string(c.asked) == "join") {
            EXPECT_EQ(host.driver->joined.mMemberLimit, 4);
            EXPECT_EQ(host.driver->joined.mPort, 4321);
        }
    }
}

TEST(SessionRequests, RefusedRequestsChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(SessionHost&)> prepare;
        std::function<bool(Session&)> request;
        s32 state;
    };
    // The first three are turned down because of the current state, the fourth by the driver
    // object itself, and the last because the network has no driver object to hand out.
    const Case cases[] = {
        {"lock outside a session", [](SessionHost&) {}, [](Session& s) { return s.setLocked(true); },
         kDriverNoSession},
        {"create in a session", [](SessionHost& h) { h.enter(0); }, [](Session& s) { return s.create(); },
         kDriverInSession},
        {"join while creating", [](SessionHost& h) { ASSERT_TRUE(h.session.create()); },
         [](Session& s) { return s.join(NetSessionInfo{}); }, kDriverCreating},
        {"the driver object refuses", [](SessionHost& h) { h.driver->accepts = false; },
         [](Session& s) { return s.create(); }, kDriverNoSession},
        {"no driver object to be had", [](SessionHost& h) { h.network.nextDriver.reset(); },
         [](Session& s) { return s.search(); }, kDriverNoSession},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkTime time;
        SessionHost host(0);
        c.prepare(host);
        // Read after prepare, so the comparison covers only what the refused request does to the
        // key.
        const u32 key = host.db().mSelfKey;
        EXPECT_FALSE(c.request(host.session));
        EXPECT_EQ(host.session.sessionDriver().state(), c.state);
        if (c.state != kDriverNoSession) {
            EXPECT_EQ(host.db().mSelfKey, key);
        }
    }
}

TEST(SessionRequests, EntryTakesTheDriversIdentityOrDrawsAKey) {
    NetworkTime time;
    session_rig::FakeP2pHub hub(1, 0x5E1u);
    SessionHost host(0, &hub);
    host.driver->key = 0x4D2;
    // Block byte i is 0x20 + i, so byte 5 must read 0x25 both in the database's copy and in the
    // own member record.
    host.driver->configByte = 0x20;
    host.session.mUserIndex = 2;
    host.session.mService = 6;
    // The endpoint does not exist before entry, although the hub is there from the start.
    EXPECT_EQ(host.session.connection()->endpoint(), nullptr);
    host.enter(1);
    EXPECT_EQ(host.db().mSelfKey, 0x4D2u);
    EXPECT_EQ(host.db().ownConfig()[5], 0x25);
    const Member& self = *host.db().member(1);
    EXPECT_EQ(self.mId, 0x4D2u);
    EXPECT_EQ(self.mConfig[5], 0x25);
    // The starting value of the tag counter, which is why the first tagged message carries 2.
    EXPECT_EQ(self.mTag, 1u);
    EXPECT_NE(host.session.connection()->endpoint(), nullptr);
    ASSERT_FALSE(host.network.idQueries.empty());
    // The user index and service set on the session are passed unchanged to the network's id
    // lookup.
    EXPECT_EQ(host.network.idQueries.back(), (std::pair<u32, u32>{2, 6}));
    EXPECT_TRUE(host.session.selfId().sameId(&host.network.id));
    EXPECT_EQ(host.events.lines, (std::vector<std::string>{"create:1:00000000", "join:1"}));

    // Left and entered again without a key of the driver's: a fresh one, never 0, and no block.
    host.session.leave();
    // leave() ends the session within the call and gives up the endpoint, unlike requestLeave(),
    // which needs further updates.
    EXPECT_EQ(host.session.connection()->endpoint(), nullptr);
    // The new driver object has key 0 and config byte 0, so the session has to draw its own key
    // and the block is zero.
    host.rearm();
    host.enter(0);
    EXPECT_NE(host.db().mSelfKey, 0u);
    EXPECT_EQ(host.db().member(0)->mId, host.db().mSelfKey);
    EXPECT_EQ(host.db().ownConfig()[5], 0);
    EXPECT_EQ(host.session.mUserIndex, 0u); // a leave hands the user slot back

    // Nobody signed in: the own id stays what it was.
    SessionHost stranger(3);
    stranger.network.signedIn = false;
    stranger.enter(0);
    // The lookup was made and failed, so the id remains invalid, yet entry itself succeeds.
    EXPECT_FALSE(stranger.session.selfId().isValid());
    EXPECT_FALSE(stranger.network.idQueries.empty());
}

TEST(SessionRequests, AMemberLeavingDropsTheRouteOfItsOwnSession) {
    NetworkTime time;
    SessionHost first(0);
    SessionHost second(1);
    first.enter(0);
    second.enter(1);
    // Member 2 has route 1 in the first session and route 0 in the second.
    ASSERT_EQ(first.admit(4, 4), 0);
    ASSERT_EQ(first.admit(2, 2), 1);
    ASSERT_EQ(second.admit(2, 2), 0);
    ASSERT_EQ(second.admit(4, 4), 1);
    const NetMemberRecord record = memberRecord(2);
    // Only the second session hears of the departure. Using the first session's route for member 2
    // would drop route 1 here instead of route 0, and shared state would damage the first session.
    second.driverEvents().onMemberLeft(2, &record);
    EXPECT_EQ(second.db().route(0)->mCookie, 0u);
    EXPECT_NE(second.db().route(1)->mCookie, 0u);
    EXPECT_FALSE(second.db().isMemberValid(2));
    EXPECT_TRUE(second.db().isMemberValid(4));
    EXPECT_NE(first.db().route(0)->mCookie, 0u);
    EXPECT_NE(first.db().route(1)->mCookie, 0u);
    EXPECT_TRUE(first.db().isMemberValid(2));
    EXPECT_TRUE(second.events.saw("left:2"));
    EXPECT_FALSE(first.events.saw("left:2"));
}

TEST(SessionTraffic, TwoSessionsOverTheHubKeyTheirRouteTalkMatchAndLeave) {
    NetworkTime time;
    session_rig::FakeP2pHub hub(2, 0x5E2u);
    SessionHost a(0, &hub);
    SessionHost b(1, &hub);
    a.session.callback()->setEntry(kUserKind, &a.calls, false, false);
    b.session.callback()->setEntry(kUserKind, &b.calls, false, false);
    a.driver->key = 0xA0;
    b.driver->key = 0xB0;
    a.enter(0);
    // The joiner is only at the joining stage while the routes come up; its entry is completed by
    // hand further down.
    ASSERT_TRUE(b.session.join(NetSessionInfo{}));
    u32 toB = 0;
    u32 toA = 0;
    // Both sides ask for their route, and each gets a cookie of its own to recognise the result
    // by.
    const s32 routeToB = a.connectTo(1, &toB);
    const s32 routeToA = b.connectTo(0, &toA);
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return a.driver->isEstablished(toB) && b.driver->isEstablished(toA); },
        200));
    // Each side knows the other by the key its driver object gave.
    EXPECT_EQ(a.db().route(routeToB)->mPeerKey, 0xB0u);
    EXPECT_EQ(b.db().route(routeToA)->mPeerKey, 0xA0u);

    const NetMemberRecord recordA = memberRecord(0, true);
    const NetMemberRecord recordB = memberRecord(1);
    // B becomes member 1 first and then learns of member 0; A adds B last. Both ends need the
    // other's member record before traffic, or the sender's key could not be resolved.
    b.driverEvents().onJoined(0, 1, &recordB, 0);
    b.driverEvents().onMemberJoined(0, &recordA);
    a.driverEvents().onMemberJoined(1, &recordB);

    const u32 tagged = Session::kSendTagged | Session::kSendSequenced;
    EXPECT_TRUE(a.session.send(kPayload.data(), 3, 1, tagged, kUserKind));
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return !b.calls.calls.empty(); }, 100));
    EXPECT_EQ(b.calls.calls[0].key, 0);
    EXPECT_EQ(b.calls.calls[0].bytes, kPayload);
    // The receiver stores the sender's number in the sender's member record: 2, the first one A
    // gives out.
    EXPECT_EQ(b.db().member(0)->mTag, 2u);

    EXPECT_TRUE(b.session.send(kPayload.data(), 3, Session::kToEveryone, Session::kSendSequenced, kUserKind));
    // No frame has run since the send, so this second call is the local copy, keyed with B's own
    // index 1.
    ASSERT_EQ(b.calls.calls.size(), 2u);
    EXPECT_EQ(b.calls.calls[1].key, 1);
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return !a.calls.calls.empty(); }, 100));
    EXPECT_EQ(a.calls.calls[0].key, 1);

    // Only the host starts a match; every member hears it.
    EXPECT_FALSE(b.session.match()->requestMatch());
    EXPECT_TRUE(a.session.match()->requestMatch());
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return b.events.saw("match"); }, 100));
    EXPECT_TRUE(a.events.saw("match"));

    // B leaves: A fails and drops its route with the leave record, B ends once its driver is done.
    ASSERT_TRUE(b.session.requestLeave());
    // The leave message crosses the hub and fails A's route; A's driver object then hears the loss
    // with the leave record, and the slot is freed.
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return !a.driver->lost.empty(); }, 100));
    EXPECT_EQ(a.driver->lost[0].first, routeToB);
    EXPECT_EQ(a.driver->lost[0].second, (DvNetObject::Fatal{Session::kErrorMemberLeft, 0, kErrorNative}));
    EXPECT_EQ(a.db().route(routeToB)->mCookie, 0u);
    // B waits for at least 200 ms, which is thirteen frames of 16 ms (208 ms), so 100 frames leave
    // ample room.
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return stopTaskPosted(*b.driver); }, 100));
    // The scripted driver object does nothing by itself, so the test reports completion, and the
    // next driver update ends the session and destroys the object.
    b.driverEvents().onLeaveDone(0);
    ASSERT_TRUE(runUntil(
        time, hub, {&a, &b}, [&] { return b.events.saw("leave"); }, 10));
    EXPECT_TRUE(b.driverDeleted);
    // Losing its only peer does not end A's own session.
    EXPECT_FALSE(a.events.saw("leave"));
}

} // namespace session_suite
