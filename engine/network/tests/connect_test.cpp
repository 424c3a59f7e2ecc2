/*
 * Runs the connection layer over a fake peer-to-peer hub and checks what it reports to the route
 * driver, what it hands to the session and what it leaves in the route table. Some tests step a
 * whole mesh until a condition holds or a limit is spent; others take a single node, write route
 * fields by hand and call update() once per pass. Incoming messages are made by encoding a call to
 * bytes and passing them to receive(), while outgoing ones are decoded again from Node::sent.
 * Throughout, a nonzero mCookie marks a route in use, and a failed open is reported by that
 * cookie.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/remote_call.h"
#include "engine/network/system_messages.h"
#include "engine/network/tests/connect_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace connect_test {
namespace {

using nNetwork::Connect;
using nNetwork::Route;

// Serialises into a stack buffer of the largest message size and returns only the tell() bytes
// written. The check is an EXPECT because gtest's ASSERT macros need a function returning void, so
// after a failed write the test carries on with whatever was written.
std::vector<u8> encode(cRemoteCall& message) {
    u8 buffer[cRemoteCall::kMessageMax];
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    EXPECT_TRUE(writeRemoteCall(&stream, &message));
    return std::vector<u8>(buffer, buffer + stream.tell());
}

// The class of every message the connection handed to the session for `destination`.
std::vector<const DvDTI*> sentClasses(const Node& node, s32 destination) {
    // Keeps the order of sending, so back() on the result is the latest message on that route.
    std::vector<const DvDTI*> classes;
    for (const Node::Sent& sent : node.sent) {
        if (sent.destination != destination)
            continue;
        // The stream takes a mutable pointer, hence the cast on bytes that are const here; it is
        // opened for reading.
        DvMemoryStream stream(const_cast<u8*>(sent.bytes.data()), static_cast<u32>(sent.bytes.size()),
                              DvMemoryStream::kModeReadable);
        cRemoteCall* message = readRemoteCall(&stream);
        // A message that can't be decoded still takes a slot, as nullptr, so an exact comparison
        // of the list fails instead of passing over it.
        classes.push_back(message != nullptr ? message->getDTI() : nullptr);
        // readRemoteCall hands over ownership, so each call is deleted here; only the class
        // pointer is kept.
        delete message;
    }
    return classes;
}

// Counts routes by nonzero cookie over the sixteen slots of the table, so a route that was reset
// but is still named by a member does not count.
u32 openRoutes(Node& node) {
    u32 open = 0;
    for (s32 i = 0; i < 16; ++i)
        open += node.db.route(i)->mCookie != 0 ? 1 : 0;
    return open;
}

TEST(ConnectRoute, KeyAndAcknowledgementEstablishTheRouteWithItsCookie) {
    Mesh mesh(2);
    // Each side gets its own cookie, so the checks below show that a node reports the cookie it
    // opened with and not the one its peer used.
    const s32 ab = mesh[0].open(1, 0xA1);
    const s32 ba = mesh[1].open(0, 0xB0);
    ASSERT_EQ(ab, 0);
    ASSERT_EQ(ba, 0);
    // The key waits in the transport; the next pass starts the connection.
    EXPECT_EQ(sentClasses(mesh[0], ab), std::vector<const DvDTI*>{&nNetwork::RpcNetSystem_RouteKey::sDTI});
    EXPECT_FALSE(mesh[0].db.route(ab)->mEstablished);

    ASSERT_TRUE(mesh.runUntil(
        [&] { return !mesh[0].routeDriver.established.empty() && !mesh[1].routeDriver.established.empty(); },
        200));
    EXPECT_EQ(mesh[0].routeDriver.established, (std::vector<std::pair<u32, s32>>{{0xA1, ab}}));
    EXPECT_EQ(mesh[1].routeDriver.established, (std::vector<std::pair<u32, s32>>{{0xB0, ba}}));
    const Route& route = *mesh[0].db.route(ab);
    EXPECT_TRUE(route.mEstablished);
    // mEstablished and mConnecting are separate states: the first follows the key exchange, the
    // second the direct link. A relayed route has the first without the second.
    EXPECT_TRUE(route.mConnecting);
    EXPECT_EQ(route.mPeerId, 1);
    EXPECT_EQ(route.mPeerKey, Node::keyOf(1));
    EXPECT_EQ(route.mPeerConfig[0], 0x41);
    // Exactly one attempt towards peer 1: neither the passes before nor those after the link came
    // up started another.
    EXPECT_EQ(mesh[0].endpoint->connects, std::vector<s32>{1});
    EXPECT_EQ(mesh[0].connect.pendingConnects(), 0);
    EXPECT_TRUE(mesh[0].routeDriver.failed.empty());
}

// The refusal is one-sided. B holds A's key as departed, so B fails its route under cookie 0xB0
// and frees it, while A's route merely stays unestablished.
TEST(ConnectRoute, RefusedKeyRaisesAndDropsTheRoute) {
    Mesh mesh(2);
    mesh[1].db.addDepartedKey(Node::keyOf(0)); // B saw A leave before
    const s32 ab = mesh[0].open(1, 0xA1);
    const s32 ba = mesh[1].open(0, 0xB0);
    ASSERT_TRUE(mesh.runUntil([&] { return !mesh[1].routeDriver.failed.empty(); }, 200));
    EXPECT_EQ(mesh[1].routeDriver.failed, std::vector<u32>{0xB0});
    EXPECT_EQ(mesh[1].db.route(ba)->mCookie, 0u);
    EXPECT_TRUE(mesh[1].routeDriver.established.empty());
    // A never hears an acknowledgement.
    EXPECT_FALSE(mesh[0].db.route(ab)->mEstablished);
}

TEST(ConnectRoute, ReliableMessagesArriveOnceEachInOrderAtTenPercentLoss) {
    Mesh mesh(2);
    const s32 ab = mesh[0].open(1, 0xA1);
    mesh[1].open(0, 0xB0);
    ASSERT_TRUE(mesh.runUntil(
        [&] { return !mesh[0].routeDriver.established.empty() && !mesh[1].routeDriver.established.empty(); },
        200));
    // Loss is turned on only after both ends are established, so the handshake is not part of what
    // is measured. 100 per mille is the ten percent of the test's name.
    mesh.hub.lossPerMille = 100;
    constexpr u32 kCount = 1000;
    constexpr u32 kKind = 5;
    for (u32 i = 0; i < kCount; ++i) {
        // The first two bytes carry the index, low byte first, because 1000 messages don't fit in
        // one byte: 300 is 0x12C and is sent as 2C 01. The receiver can then tell a lost, repeated
        // or swapped message by its position.
        const u8 payload[4] = {static_cast<u8>(i), static_cast<u8>(i >> 8), 0x5A, 0xA5};
        mesh[0].transportLayer.send(payload, sizeof(payload), ab, 0x30010, kKind, 0);
    }
    ASSERT_TRUE(mesh.runUntil([&] { return mesh[1].delivered.size() >= kCount; }, 20000));
    // A few more frames: nothing arrives twice.
    for (u32 i = 0; i < 200; ++i)
        mesh.frame();
    ASSERT_EQ(mesh[1].delivered.size(), kCount);
    for (u32 i = 0; i < kCount; ++i) {
        const protocol_test::Delivered& d = mesh[1].delivered[i];
        ASSERT_EQ(d.kind, kKind);
        ASSERT_EQ(d.bytes, (std::vector<u8>{static_cast<u8>(i), static_cast<u8>(i >> 8), 0x5A, 0xA5})) << i;
    }
    // Without this the test could pass on a run in which no packet was lost and nothing had to be
    // sent again.
    EXPECT_GT(mesh.hub.dropped, 0u);
    EXPECT_TRUE(mesh[0].db.route(ab)->mEstablished);
}

// The silence limit depends on whether the peer's key is known. With a key, 9000 ms is tolerated
// and 10001 ms is not; with mPeerKey at 0, 59000 ms is still tolerated and 60001 ms is not.
TEST(ConnectKeepAlive, SilenceLimitAndAnUnknownKeysLongerGrace) {
    struct Case {
        const char* name;
        u32 peerKey;
        u32 silentMs;
        bool dropped;
    };
    const Case cases[] = {
        {"keyed, under the limit", 0x77, 9000, false},
        {"keyed, past the limit", 0x77, 10001, true},
        {"unkeyed, past the limit but under a minute", 0, 59000, false},
        {"unkeyed, past a minute", 0, 60001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTime time;
        FakeP2pHub hub(2);
        Node node(0, &hub);
        const s32 index = node.open(1, 0x80);
        Route& route = *node.db.route(index);
        route.setEstablished();
        route.mPeerKey = c.peerKey;
        // The silence is written straight into the route, so no case has to run the clock for up
        // to a minute.
        route.mRecvElapse = c.silentMs;
        // Raising and dropping take separate passes, because the connect task has to be answered
        // before the route can go.
        node.connect.update(); // raises
        node.connect.update(); // the task answered: drops
        node.connect.update();
        EXPECT_EQ(route.mCookie == 0, c.dropped);
        if (c.dropped) {
            // The route was established, so its end is reported in lost, with the route index and
            // the error, and not in failed, which takes routes that never got that far. The size
            // is asserted first because the next lines index the list.
            ASSERT_EQ(node.routeDriver.lost.size(), 1u);
            EXPECT_EQ(node.routeDriver.lost[0].route, index);
            EXPECT_EQ(node.routeDriver.lost[0].error.mNo, Connect::kErrorSilent);
        } else {
            EXPECT_TRUE(node.routeDriver.lost.empty());
        }
    }
}

// With mLenientTimeout set, a silence error does not drop the route while most other established
// routes look silent too, as when the fault is at this end. The hold ends once the error is 10000
// ms old, and it covers silence alone: a refused message drops the route at once.
TEST(ConnectKeepAlive, LenientTimeoutHoldsASilentRouteWhileMostLookBad) {
    struct Case {
        const char* name;
        bool lenient;
        s32 error;
        u32 silentOthers; // of three other established routes
        u32 errorMs;
        bool dropped;
    };
    const Case cases[] = {
        {"strict", false, Connect::kErrorSilent, 3, 0, true},
        {"lenient, most silent, within the grace", true, Connect::kErrorSilent, 3, 9000, false},
        {"lenient, most silent, past the grace", true, Connect::kErrorSilent, 3, 10000, true},
        {"lenient, few silent", true, Connect::kErrorSilent, 1, 0, true},
        {"lenient, a refused message", true, Connect::kErrorRefused, 3, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTime time;
        FakeP2pHub hub(5);
        Node node(0, &hub);
        node.connect.mLenientTimeout = c.lenient;
        for (s32 peer = 1; peer <= 4; ++peer) {
            Route& route = *node.db.route(node.open(peer, 0x90 + static_cast<u32>(peer)));
            route.setEstablished();
            // Stands for a direct link that is already up, so one update() is enough to decide the
            // case.
            route.mConnecting = true;
            route.mPeerKey = 0x300u + static_cast<u32>(peer);
            // Makes the first silentOthers routes after the failing one look silent. With 1, peer
            // 2 gives 1 <= 1 and gets 5000, while peers 3 and 4 give 2 and 3 and get 0; with 3,
            // all of them get 5000. Peer 1 is excluded because its error is set below. 5000 ms is
            // short of the drop limit, so the others aren't dropped for it.
            route.mRecvElapse = static_cast<u32>(peer) - 1 <= c.silentOthers && peer > 1 ? 5000 : 0;
        }
        Route& failing = *node.db.route(0);
        failing.setError(DvNetObject::Fatal{c.error, 0, Connect::kErrorNative});
        // mErrorTime is the age of the error in milliseconds: 9000 is held and 10000 is already
        // past the grace.
        failing.mErrorTime = c.errorMs;
        node.connect.update();
        EXPECT_EQ(failing.mCookie == 0, c.dropped);
    }
}

// The node starts without an endpoint, so a test that needs connection attempts hands it one from
// the hub. Members are destroyed in reverse order, so node must stay declared after hub and time.
class ConnectOpen : public ::testing::Test {
protected:
    NetworkTime time;
    FakeP2pHub hub{3}; // outlives the endpoint a test hands to the node
    Node node{0, nullptr};
};

TEST_F(ConnectOpen, AnIdThatHasARouteFailsAtOnceAndChangesNothing) {
    ASSERT_EQ(node.open(5, 0x10), 0);
    // The count is taken after the first open, so the comparison at the end shows that the refused
    // open sent nothing.
    const std::size_t sends = node.sent.size();
    EXPECT_EQ(node.open(5, 0x11), -1);
    EXPECT_EQ(node.routeDriver.failed, std::vector<u32>{0x11});
    EXPECT_EQ(openRoutes(node), 1u);
    EXPECT_EQ(node.db.route(0)->mCookie, 0x10u);
    EXPECT_EQ(node.sent.size(), sends);
}

TEST_F(ConnectOpen, NoFreeRouteFailsAtOnce) {
    struct Case {
        const char* name;
        u32 opened;        // routes opened first
        u32 namedByMember; // free routes a member still names
    };
    const Case cases[] = {{"all sixteen in use", 16, 0}, {"the free ones named by members", 12, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTime clock;
        // Each case needs an empty table, so it builds its own node instead of using the
        // fixture's.
        Node fresh(0, nullptr);
        for (u32 i = 0; i < c.opened; ++i)
            ASSERT_EQ(fresh.open(static_cast<s32>(i + 1), 0x100 + i), static_cast<s32>(i));
        for (u32 i = 0; i < c.namedByMember; ++i) {
            NetMemberRecord record;
            record.mIsValid = 1;
            // In the second case, i from 0 to 3 gives ids 40 to 43 on routes 12 to 15, which with
            // the twelve opened routes covers the table.
            record.mId = idOf(static_cast<s32>(40 + i));
            // A member that keeps its route index while its route is reset.
            fresh.db.route(static_cast<s32>(c.opened + i))->open(1, idOf(static_cast<s32>(40 + i)), nullptr);
            fresh.db.addMember(static_cast<s32>(c.opened + i), record);
            // Cleared last: the route now looks free by its cookie, yet the member record still
            // holds its index. Handing the route out again would leave that member pointing at
            // another peer's route.
            fresh.db.route(static_cast<s32>(c.opened + i))->mCookie = 0;
        }
        const std::size_t sends = fresh.sent.size();
        // Id 30 is outside both 1 to 16 and 40 to 43, so the refusal can't come from the id
        // already having a route.
        EXPECT_EQ(fresh.open(30, 0x999), -1);
        EXPECT_EQ(fresh.routeDriver.failed, std::vector<u32>{0x999});
        EXPECT_EQ(openRoutes(fresh), c.opened);
        EXPECT_EQ(fresh.sent.size(), sends);
    }
}

TEST_F(ConnectOpen, OpenedRouteStartsItsConnectionAtTheNextPass) {
    node.connect.setEndpoint(hub.make(0));
    const s32 index = node.open(1, 0x42);
    const Route& route = *node.db.route(index);
    // A fresh route is its own direct route; this changes only when it takes a path through a
    // relay.
    EXPECT_EQ(route.mDirectIndex, index);
    EXPECT_EQ(route.mBandwidth, node.transportLayer.mBandwidthStart);
    EXPECT_EQ(route.mCookie, 0x42u);
    // open() only fills in the route. The connect task is posted by this pass, which is why the
    // endpoint has to be set before it.
    node.connect.update();
    EXPECT_NE(route.mConnectTask, 0u);
    EXPECT_EQ(node.connect.pendingConnects(), 1);
    // Dropping it before it is established reports the failure and cancels the task.
    node.connect.dropRoute(index, nullptr);
    EXPECT_EQ(node.routeDriver.failed, std::vector<u32>{0x42});
    EXPECT_EQ(route.mCookie, 0u);
}

// An incoming config goes to the member's block if the route's peer has been admitted, and
// otherwise to the route's own block. Both cases get the same bytes.
TEST_F(ConnectOpen, ConfigUpdatesTheMembersBlockOrElseTheRoutesOwn) {
    const s32 loose = node.open(4, 0x44);
    const s32 joined = node.open(5, 0x45);
    node.admit(5);
    ASSERT_EQ(node.db.member(5)->mRouteIndex, joined);
    nNetwork::RpcNetSystem_Config config;
    u8 block[64];
    for (u32 i = 0; i < 64; ++i)
        block[i] = static_cast<u8>(0x80 + i);
    // An entry is eight bytes of the 64-byte block, so entry 1 covers bytes 8 to 15. The source
    // holds 0x80 + i, so target[8] becomes 0x88 and target[15] becomes 0x8F, while bytes 7 and 16
    // on either side stay 0.
    config.setEntry(1, block);
    const std::vector<u8> bytes = encode(config);
    for (s32 r : {loose, joined})
        node.connect.receive(r, bytes.data(), static_cast<u32>(bytes.size()));
    const u8* targets[] = {node.db.route(loose)->mPeerConfig, node.db.member(5)->mConfig};
    for (const u8* target : targets) {
        EXPECT_EQ(target[7], 0);
        EXPECT_EQ(target[8], 0x88);
        EXPECT_EQ(target[15], 0x8F);
        EXPECT_EQ(target[16], 0);
    }
    EXPECT_EQ(node.db.route(joined)->mPeerConfig[8], 0); // the member has the block
}

TEST_F(ConnectOpen, IdleOnlyOnceEveryCancelledTaskIsAnswered) {
    node.connect.setEndpoint(hub.make(0));
    const s32 index = node.open(1, 0x42);
    node.connect.update(); // posts the connect task
    ASSERT_EQ(node.connect.pendingConnects(), 1);
    // isIdle() is more than a query: called with a connect task outstanding, it cancels the task
    // and marks the route as abandoned, as the next two checks show. It has to be called again
    // after a further update() to see the result.
    EXPECT_FALSE(node.connect.isIdle());
    EXPECT_EQ(hub.endpoint(0)->cancelled.size(), 1u);
    EXPECT_EQ(node.db.route(index)->mError.mNo, Connect::kErrorAbandoned);
    node.connect.update(); // the cancelled task fails; the route is dropped
    EXPECT_TRUE(node.connect.isIdle());
    EXPECT_EQ(node.routeDriver.failed, std::vector<u32>{0x42});
    // The endpoint is released only after isIdle() has returned true, so no task is outstanding on
    // it by then.
    node.connect.releaseEndpoint();
    EXPECT_TRUE(node.connect.isIdle());
}

TEST_F(ConnectOpen, PeerLostRaisesOnTheRouteOrWithRelayingSeeksADetour) {
    for (const bool relay : {false, true}) {
        SCOPED_TRACE(relay ? "relaying" : "direct only");
        node.connect.mRelayEnabled = relay;
        const s32 index = node.open(7, 0x70);
        Route& route = *node.db.route(index);
        // Ties the route to peer 7, which is what onPeerLost matches on. The call for peer 8 must
        // therefore leave it alone.
        route.setConnecting(7);
        const DvNetObject::Fatal error{-5, 1, 2};
        node.connect.onPeerLost(8, error); // another peer: nothing
        EXPECT_TRUE(route.mConnecting);
        node.connect.onPeerLost(7, error);
        EXPECT_FALSE(route.mConnecting);
        EXPECT_EQ(route.mPeerId, -1);
        if (relay) {
            EXPECT_EQ(route.mError.mNo, 0);
            // The detour is due at once, at the current tick. The error stays clear, since an
            // error would drop the route instead of letting it look for another way.
            EXPECT_EQ(route.mDetourTime, netTickMs());
        } else {
            EXPECT_EQ(route.mError, error);
        }
        // Frees the route so that the second round can open id 7 again; an id that still has a
        // route is refused.
        node.connect.dropRoute(index, nullptr);
    }
}

// The rate travels as one byte: 0.5 * 255 is 127.5, cut to 127, so it comes back as 127/255, about
// 0.498, while 1.0 survives exactly as 255/255. mSendLoss follows the latest report and is not the
// mean of the two, which would be about 0.749.
TEST_F(ConnectOpen, HealthReportsFillTheLossRing) {
    const s32 index = node.open(3, 0x33);
    Route& route = *node.db.route(index);
    const f32 reports[] = {1.0f, 0.5f};
    for (f32 loss : reports) {
        nNetwork::RpcNetSystem_HealthCheck health;
        health.mLossRate = loss;
        const std::vector<u8> bytes = encode(health);
        node.connect.receive(index, bytes.data(), static_cast<u32>(bytes.size()));
    }
    EXPECT_FLOAT_EQ(route.mLossReports[0], 1.0f);
    EXPECT_FLOAT_EQ(route.mLossReports[1], 127.0f / 255.0f);
    EXPECT_EQ(route.mLossReport, 2u);
    EXPECT_FLOAT_EQ(route.mSendLoss, 127.0f / 255.0f);
}

// Opens routes 0, 1 and 2 to ids 1, 2 and 3. Route 0 is the one to be redirected, route 1 the
// relay with a path cost of 70, and route 2 the direct route that the relay's own path uses.
class ConnectForward : public ::testing::Test {
protected:
    void SetUp() override {
        node.connect.mRelayEnabled = true;
        for (s32 i = 0; i < 3; ++i)
            node.open(i + 1, 0x50 + static_cast<u32>(i));
        relay().mPathCost = 70;
    }
    Route& target() { return *node.db.route(0); }
    Route& relay() { return *node.db.route(1); }
    // Gives the relay a path of members 0 to hops - 1, so 3 means {0, 1, 2}. The direct index is 2
    // even for an empty path.
    void giveRelayPath(u32 hops) {
        relay().mForwardNum = hops;
        for (u32 i = 0; i < hops; ++i)
            relay().mForward[i] = static_cast<s32>(i);
        relay().mDirectIndex = 2;
    }

    NetworkTime time;
    Node node{15, nullptr};
};

TEST_F(ConnectForward, TakesTheRelaysPathFollowedByTheNewHops) {
    giveRelayPath(2);
    const s32 hops[] = {9};
    // The path is the relay's {0, 1} followed by {9}. The copied hops take the relay's path cost
    // of 70 and the new one the given 300. The direct index is copied from the relay as well, so
    // both routes leave over route 2.
    ASSERT_TRUE(node.connect.setForwardList(0, 1, 300, hops, 1));
    EXPECT_EQ(target().mForwardNum, 3u);
    EXPECT_EQ(std::vector<s32>(target().mForward, target().mForward + 3), (std::vector<s32>{0, 1, 9}));
    EXPECT_EQ(std::vector<u32>(target().mHopCost, target().mHopCost + 3), (std::vector<u32>{70, 70, 300}));
    EXPECT_EQ(target().mDirectIndex, 2);
}

// A path has at most fifteen hops, counted with the relay's own, and names no member twice. A
// refusal must leave the target as it was, not with part of a path.
TEST_F(ConnectForward, RefusedPathsChangeNothing) {
    struct Case {
        const char* name;
        u32 relayHops;
        std::vector<s32> hops;
        bool relayOn;
    };
    const Case cases[] = {
        {"sixteen hops in one list", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
        {"sixteen with the relay's path", 14, {14, 15}, true},
        {"a member on the relay's path again", 3, {2}, true},
        {"a member twice in the new hops", 0, {4, 4}, true},
        {"relaying off", 0, {4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giveRelayPath(c.relayHops);
        node.connect.mRelayEnabled = c.relayOn;
        // Cleared for each case so that the checks after the call show what this call did.
        target().mForwardNum = 0;
        target().mDirectIndex = 0;
        EXPECT_FALSE(node.connect.setForwardList(0, 1, 5, c.hops.data(), static_cast<u32>(c.hops.size())));
        EXPECT_EQ(target().mForwardNum, 0u);
        EXPECT_EQ(target().mDirectIndex, 0);
    }
    // Fifteen is the longest path taken.
    giveRelayPath(14);
    // The last case turned relaying off, so it has to be turned on again. The relay's members 0 to
    // 13 and the new hop 14 make fifteen different hops.
    node.connect.mRelayEnabled = true;
    const s32 last[] = {14};
    EXPECT_TRUE(node.connect.setForwardList(0, 1, 5, last, 1));
    EXPECT_EQ(target().mForwardNum, 15u);
}

// A detour answer is taken only from the peer the request went to, for the target it asked about.
TEST(ConnectDetour, AnswerTakenOnlyForTheOutstandingRequest) {
    NetworkTime time;
    FakeP2pHub hub(4);
    Node node(0, nullptr);
    node.connect.setEndpoint(hub.make(0));
    node.connect.mRelayEnabled = true;
    const s32 target = node.open(1, 0x61);
    const s32 good = node.open(2, 0x62);
    const s32 other = node.open(3, 0x63);
    for (s32 r : {good, other}) {
        node.db.route(r)->setEstablished();
        node.db.route(r)->mConnecting = true;
        node.db.route(r)->mPeerKey = Node::keyOf(r);
    }
    nNetwork::RpcNetSystem_AnsDetour answer;
    // The answer names its target by unique id record, since a route index means something only on
    // the node that owns it.
    std::memcpy(answer.mTarget, idOf(1).record(), sizeof(answer.mTarget));
    answer.mHopNum = 1;
    answer.mHops[0] = 2;
    answer.mPathCost = 40;
    const std::vector<u8> bytes = encode(answer);

    // Unasked: ignored.
    node.connect.receive(good, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(node.db.route(target)->mForwardNum, 0u);

    node.db.route(target)->mDetourTime = 1; // due
    // This pass sends the request and records whom it asked and about which target; the answers
    // below are judged against that.
    node.connect.update();
    const std::vector<const DvDTI*> toOther = sentClasses(node, other);
    ASSERT_FALSE(toOther.empty()); // the request went to the last good route
    EXPECT_EQ(toOther.back(), &nNetwork::RpcNetSystem_ReqDetour::sDTI);

    // From a route that was not asked: ignored.
    node.connect.receive(good, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(node.db.route(target)->mForwardNum, 0u);
    // For a target that was not asked about: ignored.
    nNetwork::RpcNetSystem_AnsDetour wrong = answer;
    std::memcpy(wrong.mTarget, idOf(2).record(), sizeof(wrong.mTarget));
    const std::vector<u8> wrongBytes = encode(wrong);
    // Sent by the peer that was asked, so the target alone is what makes this answer wrong.
    node.connect.receive(other, wrongBytes.data(), static_cast<u32>(wrongBytes.size()));
    EXPECT_EQ(node.db.route(good)->mForwardNum, 0u);

    // Accepted although two answers were turned away since the request, so an ignored answer does
    // not use up the request.
    node.connect.receive(other, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(node.db.route(target)->mForwardNum, 1u);
    EXPECT_EQ(node.db.route(target)->mForward[0], 2);
    // Once answered, a repeat is not taken again.
    node.db.route(target)->mForwardNum = 0;
    node.connect.receive(other, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(node.db.route(target)->mForwardNum, 0u);
}

TEST(ConnectDetour, AnswerWithoutHopsRetriesThreeSecondsLater) {
    NetworkTime time;
    FakeP2pHub hub(3);
    Node node(0, nullptr);
    node.connect.setEndpoint(hub.make(0));
    node.connect.mRelayEnabled = true;
    const s32 target = node.open(1, 0x61);
    const s32 good = node.open(2, 0x62);
    node.db.route(good)->setEstablished();
    node.db.route(target)->mDetourTime = 1;
    // The request has to go out first, because an answer nobody asked for is ignored and would
    // leave the detour time alone. The route to id 2 is the only established one, so it is the one
    // asked.
    node.connect.update();
    nNetwork::RpcNetSystem_AnsDetour none;
    std::memcpy(none.mTarget, idOf(1).record(), sizeof(none.mTarget));
    const std::vector<u8> bytes = encode(none);
    node.connect.receive(good, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(node.db.route(target)->mDetourTime, netTickMs() + 3000);
}

// Nodes 0, 1 and 2 are A, B and C. A and C can't link directly, so each must give up on the other,
// ask B for a detour and complete the key exchange over B.
TEST(ConnectRelay, BlockedPairIsReachedThroughTheThirdMember) {
    Mesh mesh(3);
    mesh.hub.block(0, 2);
    for (auto& node : mesh.nodes)
        node->connect.mRelayEnabled = true;
    // B first reaches A and C; the members then know each other.
    for (s32 n : {0, 2}) {
        mesh[static_cast<u32>(n)].open(1, 0x10 + static_cast<u32>(n));
        mesh[1].open(n, 0x20 + static_cast<u32>(n));
    }
    ASSERT_TRUE(mesh.runUntil([&] { return mesh[1].routeDriver.established.size() == 2; }, 400));
    for (s32 n : {0, 2}) {
        // Once admitted, the peers are members, and paths name their hops by member; B appears as
        // 1 in the path below.
        mesh[static_cast<u32>(n)].admit(1);
        mesh[1].admit(n);
    }
    mesh[0].open(2, 0x30);
    mesh[2].open(0, 0x31);
    // Two on each side: the earlier route to B and the new one between A and C.
    ASSERT_TRUE(mesh.runUntil(
        [&] {
            return mesh[0].routeDriver.established.size() == 2 && mesh[2].routeDriver.established.size() == 2;
        },
        2000));
    const Route& ca = *mesh[2].routeTo(0);
    EXPECT_EQ(ca.mForwardNum, 1u);
    EXPECT_EQ(ca.mForward[0], 1);
    EXPECT_FALSE(ca.mConnecting); // no direct link ever came up
    // Shows that the direct link was tried and failed before the relayed path was used.
    EXPECT_GT(mesh[2].endpoint->failures, 0u);

    // The direct attempt is retried a minute after it failed, each time with a TryConnect on the
    // relayed route, and the route stays relayed while the pair is blocked.
    const s32 caIndex = mesh[2].db.findRouteByUniqueId(idOf(0));
    const std::size_t attempts = mesh[2].endpoint->connects.size();
    // Clears the record so that the search below sees only what is sent during the retry period.
    mesh[2].sent.clear();
    // 3812 frames, which at 16 ms each is 60992 ms and so just past the one-minute retry.
    for (u32 i = 0; i < 61000 / 16; ++i)
        mesh.frame();
    const std::vector<const DvDTI*> toA = sentClasses(mesh[2], caIndex);
    // Searches the whole list because other messages may go out on the route in the same minute.
    EXPECT_NE(std::find(toA.begin(), toA.end(), &nNetwork::RpcNetSystem_TryConnect::sDTI), toA.end());
    EXPECT_GT(mesh[2].endpoint->connects.size(), attempts);
    EXPECT_TRUE(ca.mEstablished);
    EXPECT_EQ(ca.mForwardNum, 1u);
}

} // namespace
} // namespace connect_test
