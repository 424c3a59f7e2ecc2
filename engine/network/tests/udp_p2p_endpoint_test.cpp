/*
 * Tests the peer-to-peer endpoint adapter at two levels. The first test joins two adapters on a
 * fake network stack, polls them by hand and compares what a recording listener collects, event by
 * event. The second runs two full nodes over real loopback sockets while the protocol clock stays
 * virtual, so silence limits pass in simulated time.
 */
#include "engine/network/net_clock.h"
#include "engine/network/tests/connect_test_support.h"
#include "engine/network/udp_p2p_endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace udp_p2p_endpoint_test {

using nNetwork::UdpP2pEndpoint;
using Fatal = DvNetObject::Fatal;

// Keeps the callbacks in arrival order as flat events, so a test can compare order and content
// together. Fields a callback doesn't supply stay zero or empty: a failed connect has peer 0, a
// lost peer has sequence 0.
struct Recorder final : nNetwork::P2pListener {
    struct Event {
        char what; // 'd'one, 'f'ailed, 'l'ost, datagram 'r'eceived
        u32 sequence;
        s32 peer;
        Fatal error;
        std::vector<u8> bytes;
    };
    void onConnectDone(u32 sequence, s32 peer) override { events.push_back({'d', sequence, peer, {}, {}}); }
    void onConnectFailed(u32 sequence, const Fatal& error) override {
        events.push_back({'f', sequence, 0, error, {}});
    }
    void onPeerLost(s32 peer, const Fatal& error) override { events.push_back({'l', 0, peer, error, {}}); }
    void onDatagram(s32 peer, const u8* data, u32 size) override {
        events.push_back({'r', 0, peer, {}, std::vector<u8>(data, data + size)});
    }
    std::vector<Event> events;
};

// An adapter over a UDP endpoint of `stack` on the network clock.
std::unique_ptr<UdpP2pEndpoint> openOn(port::NetStack& stack, u32 silenceLimitMs) {
    port::UdpEndpointConfig config;
    config.silenceLimitMs = silenceLimitMs;
    // Connect timeouts and silence are measured on the network tick, which the tests move by hand.
    config.clock = [] { return netTickMs(); };
    std::unique_ptr<port::UdpEndpoint> udp = port::UdpEndpoint::open(stack, std::move(config));
    return udp != nullptr ? std::make_unique<UdpP2pEndpoint>(std::move(udp)) : nullptr;
}

std::vector<u8> recordOf(UdpP2pEndpoint& endpoint) {
    std::vector<u8> record(nNetwork::P2pEndpoint::kAddressSize);
    endpoint.udp().addressRecord(record.data());
    return record;
}

// The fake stack answers at once, so every step below is one poll.
TEST(UdpP2pEndpoint, HandsEveryEventOnWithItsErrorRecord) {
    protocol_test::NetworkTime time;
    port::FakeNetStack stack;
    auto a = openOn(stack, 1000);
    auto b = openOn(stack, 60000);
    ASSERT_TRUE(a && b);
    Recorder atA, atB;
    a->setListener(&atA);
    b->setListener(&atB);

    // Connecting takes three steps: A asks, B's poll answers and A's next poll reports the result.
    const u32 toB = a->connect(recordOf(*b).data());
    b->poll();
    a->poll();
    ASSERT_EQ(atA.events.size(), 1u);
    EXPECT_EQ(atA.events[0].what, 'd');
    EXPECT_EQ(atA.events[0].sequence, toB);
    const s32 peer = atA.events[0].peer;
    EXPECT_GT(peer, 0);

    const u8 payload[3] = {1, 2, 3};
    a->send(peer, payload, sizeof(payload));
    std::vector<u8> large(513, 0xEE);
    a->send(peer, large.data(), 513);
    b->poll();
    // The single event shows two things: B's listener isn't told of the connection A made, and of
    // the two sends only the 3-byte one arrives.
    ASSERT_EQ(atB.events.size(), 1u) << "the 513-byte datagram never left";
    EXPECT_EQ(atB.events[0].what, 'r');
    EXPECT_EQ(atB.events[0].bytes, (std::vector<u8>{1, 2, 3}));

    // A port nobody answers on, a refused record and a cancelled task.
    auto silent = stack.openUdp();
    port::Ipv4Endpoint silentAt;
    // Port 0 lets the stack pick a free port, which is then read back. The socket stays open but
    // nothing answers on it, so a connect to it runs into the timeout.
    ASSERT_TRUE(silent->bind({port::kIpv4Loopback, 0}) && silent->localEndpoint(&silentAt));
    u8 record[port::kUdpAddressSize];
    port::writeUdpAddress(port::UdpAddress{silentAt, 0, port::kUdpAddressIpv4}, record);
    const u32 timedOut = a->connect(record);
    std::vector<u8> refused = recordOf(*b);
    refused[16] = 0x40;
    const u32 badRecord = a->connect(refused.data());
    const u32 cancelled = a->connect(record);
    a->cancel(cancelled);
    // Neither the refusal nor the cancellation has been reported yet: both are still expected
    // after this clear, so they must come out of a later poll.
    atA.events.clear();
    a->poll();
    // The clock passes the connect timeout only after the first poll, which puts the timeout and
    // the loss of B behind the two failures already waiting.
    time.advance(static_cast<u32>(port::kUdpConnectTimeoutMs));
    a->poll();

    const s32 native = kNetNoNativeError;
    struct Expected {
        char what;
        u32 sequence;
        s32 peer;
        Fatal error;
    };
    const Expected expected[] = {
        {'f', badRecord, 0, {nNetwork::kUdpErrorAddressRefused, s32(port::UdpError::AddressRefused), native}},
        {'f',
         cancelled,
         0,
         {nNetwork::kUdpErrorConnectCancelled, s32(port::UdpError::ConnectCancelled), native}},
        {'f',
         timedOut,
         0,
         {nNetwork::kUdpErrorConnectTimedOut, s32(port::UdpError::ConnectTimedOut), native}},
        // B said nothing for 5 s, past A's 1 s limit: lost with the connection's own silence code.
        {'l', 0, peer, {static_cast<s32>(0x80030033u), s32(port::UdpError::PeerSilent), native}},
    };
    ASSERT_EQ(atA.events.size(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(atA.events[i].what, expected[i].what);
        EXPECT_EQ(atA.events[i].sequence, expected[i].sequence);
        EXPECT_EQ(atA.events[i].peer, expected[i].peer);
        EXPECT_EQ(atA.events[i].error, expected[i].error);
    }
}

// Two connections over real loopback sockets, frames of 16 ms on the virtual network clock.
class UdpConnections : public testing::Test {
protected:
    // At 16 ms a frame this is 125 frames without traffic. It has to stay below the connection's
    // own limit, or the last test couldn't tell which of the two ended the route.
    static constexpr u32 kEndpointSilenceMs = 2000;

    void SetUp() override {
        for (s32 i = 0; i < 2; ++i) {
            nodes[i] = std::make_unique<connect_test::Node>(i, nullptr);
            auto endpoint = openOn(*stack, kEndpointSilenceMs);
            ASSERT_NE(endpoint, nullptr);
            // The plain pointer is taken before release() hands the endpoint to the node; it is
            // for access only.
            endpoints[i] = endpoint.get();
            nodes[i]->connect.setEndpoint(endpoint.release());
        }
    }

    // Moves virtual time once, updates both nodes at that same time, then gives the real sockets a
    // moment to receive, so that datagrams sent in this frame can be read in the next one.
    void frame() {
        time.advance(16);
        for (auto& node : nodes) {
            node->callbacks.update();
            node->connect.update();
            node->transportLayer.update();
        }
        for (UdpP2pEndpoint* endpoint : endpoints)
            endpoint->udp().waitReadable(1);
    }
    // Frames until `done` holds, at most `limit` of them and 20 s of real time.
    template <class Done> bool runUntil(Done done, u32 limit) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (u32 i = 0; i < limit && std::chrono::steady_clock::now() < deadline; ++i) {
            if (done())
                return true;
            frame();
        }
        return done();
    }
    s32 open(s32 from, s32 to, u32 cookie) {
        const std::vector<u8> record = recordOf(*endpoints[to]);
        // A start value that fails the caller's check for an index of at least 0 if openRoute()
        // leaves it unset.
        s32 index = -2;
        nodes[from]->connect.openRoute(cookie, connect_test::idOf(to), record.data(), &index);
        return index;
    }

    protocol_test::NetworkTime time;
    // Declared before the nodes so that it is destroyed after them: their endpoints were opened on
    // this stack.
    std::unique_ptr<port::NetStack> stack = port::createPosixNetStack();
    std::unique_ptr<connect_test::Node> nodes[2];
    UdpP2pEndpoint* endpoints[2] = {};
};

TEST_F(UdpConnections, EstablishARouteCarryMessagesAndLoseABlockedPeer) {
    // Both sides open a route to each other with different cookies, so the established entry must
    // carry the node's own one.
    const s32 ab = open(0, 1, 0xA1);
    const s32 ba = open(1, 0, 0xB0);
    ASSERT_TRUE(ab >= 0 && ba >= 0);
    ASSERT_TRUE(runUntil(
        [&] {
            return !nodes[0]->routeDriver.established.empty() && !nodes[1]->routeDriver.established.empty();
        },
        500));
    EXPECT_EQ(nodes[0]->routeDriver.established, (std::vector<std::pair<u32, s32>>{{0xA1, ab}}));
    EXPECT_EQ(nodes[0]->db.route(ab)->mPeerKey, connect_test::Node::keyOf(1));
    EXPECT_TRUE(nodes[0]->serviceErrors.empty());

    constexpr u32 kCount = 50;
    constexpr u32 kKind = 5;
    for (u32 i = 0; i < kCount; ++i) {
        // The first byte numbers the message, so comparing entry i with i below checks order and
        // loss as well as content.
        const u8 payload[2] = {static_cast<u8>(i), 0x5A};
        // The channel is in the upper half of the options: 0x30010 is channel 3 with options 0x10.
        nodes[0]->transportLayer.send(payload, sizeof(payload), ab, 0x30010, kKind, 0);
        nodes[1]->transportLayer.send(payload, sizeof(payload), ba, 0x30010, kKind, 0);
    }
    ASSERT_TRUE(runUntil(
        [&] { return nodes[0]->delivered.size() >= kCount && nodes[1]->delivered.size() >= kCount; }, 2000));
    for (u32 i = 0; i < kCount; ++i) {
        ASSERT_EQ(nodes[1]->delivered[i].bytes, (std::vector<u8>{static_cast<u8>(i), 0x5A})) << i;
        ASSERT_EQ(nodes[0]->delivered[i].bytes, (std::vector<u8>{static_cast<u8>(i), 0x5A})) << i;
    }

    // A drops B's traffic: A's endpoint loses B before the connection's own 10 s limit.
    endpoints[0]->udp().setBlocked(endpoints[1]->udp().address().endpoint, true);
    const u64 blockedAt = netTickMs();
    ASSERT_TRUE(runUntil([&] { return !nodes[0]->routeDriver.lost.empty(); }, 2000));
    EXPECT_LT(netTickMs() - blockedAt, u64{nodes[0]->limit});
    ASSERT_EQ(nodes[0]->routeDriver.lost.size(), 1u);
    EXPECT_EQ(nodes[0]->routeDriver.lost[0].route, ab);
    EXPECT_EQ(nodes[0]->routeDriver.lost[0].error,
              (Fatal{static_cast<s32>(0x80030033u), s32(port::UdpError::PeerSilent), kNetNoNativeError}));
    // A cookie of 0 marks a route that is not open.
    EXPECT_EQ(nodes[0]->db.route(ab)->mCookie, 0u);
}

} // namespace udp_p2p_endpoint_test
