#include "engine/network/tests/connect_test_support.h"
#include "engine/network/tests/net_test_bytes.h"
#include "tests/fixtures/network/fake_p2p_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace transport_over_hub_test {

using connect_test::idOf;
using connect_test::Node;
using net_test::FakeP2pHub;
using net_test::LinkSettings;
using nNetwork::Route;

// Members whose connections run over one hub, the network clock and the hub's moving together.
struct HubMesh {
    HubMesh(u32 count, u32 seed) : hub(count, seed) {
        for (u32 i = 0; i < count; ++i) {
            nodes.push_back(std::make_unique<Node>(static_cast<s32>(i), nullptr));
            nodes.back()->connect.setEndpoint(hub.makeEndpoint(static_cast<s32>(i)).release());
        }
    }
    Node& operator[](u32 i) { return *nodes[i]; }

    // `from` opens its route to `to` as the driver would, with `to`'s address record.
    s32 open(u32 from, u32 to, u32 cookie) {
        const FakeP2pHub::Address record = hub.address(static_cast<s32>(to));
        s32 index = -2;
        nodes[from]->connect.openRoute(cookie, idOf(static_cast<s32>(to)), record.data(), &index);
        return index;
    }
    s32 routeIndex(u32 from, u32 to) {
        return nodes[from]->db.findRouteByUniqueId(idOf(static_cast<s32>(to)));
    }

    // One 16 ms frame: the clocks move, then every member's callbacks, connection (which polls its
    // endpoint) and transport.
    void frame() {
        time.advance(16);
        hub.advance(16);
        for (auto& node : nodes) {
            node->callbacks.update();
            node->connect.update();
            node->transportLayer.update();
        }
    }
    template <class Done> bool runUntil(Done done, u32 limit) {
        for (u32 i = 0; i < limit && !done(); ++i)
            frame();
        return done();
    }
    bool established(u32 node, u32 routes) { return nodes[node]->routeDriver.established.size() == routes; }

    protocol_test::NetworkTime time;
    FakeP2pHub hub;
    std::vector<std::unique_ptr<Node>> nodes;
};

constexpr u32 kMessageKind = 5;
constexpr u32 kReliableOptions = 0x30010;

// 4 to 124 bytes, numbered and marked with the sender; big enough that a datagram carries a few.
std::vector<u8> message(u32 from, u32 n) {
    std::vector<u8> bytes = net_test::pattern(4 + (n * 37) % 121, n + 1000 * from);
    bytes[0] = static_cast<u8>(n);
    bytes[1] = static_cast<u8>(n >> 8);
    bytes[2] = static_cast<u8>(0xF0 | from);
    return bytes;
}

void sendMessages(Node& node, s32 route, u32 from, u32 first, u32 count) {
    for (u32 i = first; i < first + count; ++i) {
        const std::vector<u8> bytes = message(from, i);
        node.transportLayer.send(bytes.data(), static_cast<u32>(bytes.size()), route, kReliableOptions,
                                 kMessageKind, 0);
    }
}

// `count` messages from each sender on its route, `perFrame` a frame.
void sendOverFrames(HubMesh& mesh, const std::vector<std::pair<u32, s32>>& senders, u32 count, u32 perFrame) {
    for (u32 first = 0; first < count; first += perFrame) {
        for (const auto& [from, route] : senders)
            sendMessages(mesh[from], route, from, first, std::min(perFrame, count - first));
        mesh.frame();
    }
}

// Every message of kMessageKind `node` was handed, with its route; checked once each, in order.
void expectOnceEachInOrder(const Node& node, s32 route, u32 from, u32 count) {
    std::vector<std::vector<u8>> got;
    for (const protocol_test::Delivered& d : node.delivered)
        if (d.kind == kMessageKind) {
            EXPECT_EQ(d.route, route);
            got.push_back(d.bytes);
        }
    ASSERT_EQ(got.size(), count);
    for (u32 i = 0; i < count; ++i)
        ASSERT_EQ(got[i], message(from, i)) << i;
}

u32 deliveredOfKind(const Node& node) {
    u32 n = 0;
    for (const protocol_test::Delivered& d : node.delivered)
        n += d.kind == kMessageKind ? 1 : 0;
    return n;
}

struct LinkCase {
    const char* name;
    LinkSettings link;
};
const LinkCase kLinkCases[] = {
    {"clean", {}},
    {"ten percent loss", {.loss = 0.1f}},
    {"loss, delay, jitter, reordering and duplicates",
     {.loss = 0.1f, .delayMs = 40, .jitterMs = 25, .reorder = 0.05f, .duplicate = 0.05f}},
};

TEST(TransportOverHub, RouteKeyAndAcknowledgementEstablishTheRouteWithItsCookie) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        HubMesh mesh(2, 0xC0FFEEu);
        mesh.hub.setAllLinks(c.link);
        const s32 ab = mesh.open(0, 1, 0xA1);
        const s32 ba = mesh.open(1, 0, 0xB0);
        ASSERT_GE(ab, 0);
        ASSERT_GE(ba, 0);
        ASSERT_TRUE(mesh.runUntil([&] { return mesh.established(0, 1) && mesh.established(1, 1); }, 2000));
        EXPECT_EQ(mesh[0].routeDriver.established, (std::vector<std::pair<u32, s32>>{{0xA1, ab}}));
        EXPECT_EQ(mesh[1].routeDriver.established, (std::vector<std::pair<u32, s32>>{{0xB0, ba}}));
        for (u32 side : {0u, 1u}) {
            const u32 peer = 1 - side;
            const Route& route = *mesh[side].db.route(side == 0 ? ab : ba);
            EXPECT_TRUE(route.mConnecting);
            EXPECT_EQ(route.mPeerId,
                      mesh.hub.endpoint(static_cast<s32>(side))->handleOf(static_cast<s32>(peer)));
            EXPECT_EQ(route.mPeerKey, Node::keyOf(static_cast<s32>(peer)));
            EXPECT_EQ(route.mPeerConfig[0], 0x40 + peer);
            EXPECT_EQ(route.mForwardNum, 0u);
            EXPECT_TRUE(mesh[side].routeDriver.failed.empty());
            EXPECT_TRUE(mesh[side].routeDriver.lost.empty());
            EXPECT_EQ(mesh[side].connect.pendingConnects(), 0);
        }
    }
}

TEST(TransportOverHub, ReliableMessagesArriveOnceEachInOrderBothWays) {
    constexpr u32 kCount = 1000;
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        HubMesh mesh(2, 0xBEEFu);
        const s32 ab = mesh.open(0, 1, 0xA1);
        const s32 ba = mesh.open(1, 0, 0xB0);
        ASSERT_TRUE(mesh.runUntil([&] { return mesh.established(0, 1) && mesh.established(1, 1); }, 2000));
        mesh.hub.setAllLinks(c.link);
        sendOverFrames(mesh, {{0, ab}, {1, ba}}, kCount, 4);
        ASSERT_TRUE(mesh.runUntil(
            [&] { return deliveredOfKind(mesh[0]) >= kCount && deliveredOfKind(mesh[1]) >= kCount; }, 20000));
        // A while longer: late copies and retransmissions deliver nothing twice.
        for (u32 i = 0; i < 300; ++i)
            mesh.frame();
        expectOnceEachInOrder(mesh[1], ba, 0, kCount);
        expectOnceEachInOrder(mesh[0], ab, 1, kCount);
        EXPECT_EQ(mesh.hub.counts(0, 1).lost > 0, c.link.loss > 0.0f);
        EXPECT_EQ(mesh.hub.counts(1, 0).duplicated > 0, c.link.duplicate > 0.0f);
        EXPECT_TRUE(mesh[0].db.route(ab)->mEstablished);
        EXPECT_TRUE(mesh[0].routeDriver.lost.empty());
        EXPECT_TRUE(mesh[1].routeDriver.lost.empty());
    }
}

TEST(TransportOverHub, LinkGoneSilentLosesTheEstablishedRouteOnBothSides) {
    HubMesh mesh(2, 0x51u);
    // Well under the connection's own limit: the endpoint's report is what drops the route.
    mesh.hub.setPeerTimeout(3000);
    const s32 ab = mesh.open(0, 1, 0xA1);
    const s32 ba = mesh.open(1, 0, 0xB0);
    ASSERT_TRUE(mesh.runUntil([&] { return mesh.established(0, 1) && mesh.established(1, 1); }, 2000));
    // Idle routes still hear from each other about once a second: nothing is lost.
    for (u32 i = 0; i < 5000 / 16; ++i)
        mesh.frame();
    ASSERT_TRUE(mesh[0].routeDriver.lost.empty());

    mesh.hub.block(0, 1);
    ASSERT_TRUE(mesh.runUntil(
        [&] { return !mesh[0].routeDriver.lost.empty() && !mesh[1].routeDriver.lost.empty(); }, 4000 / 16));
    for (const auto& [side, route] : {std::pair{0u, ab}, std::pair{1u, ba}}) {
        ASSERT_EQ(mesh[side].routeDriver.lost.size(), 1u);
        EXPECT_EQ(mesh[side].routeDriver.lost[0].route, route);
        EXPECT_EQ(mesh[side].routeDriver.lost[0].error.mNo, FakeP2pHub::kErrorSilent);
        EXPECT_EQ(mesh[side].db.route(route)->mCookie, 0u);
    }
}

// Three members with relaying on and A-C blocked: B reaches A and C, the three know each other,
// then A and C open their routes to each other, which come up through B. A's route to C and C's
// to A; -1 when they did not come up.
std::pair<s32, s32> relayedThroughB(HubMesh& mesh) {
    mesh.hub.block(0, 2);
    for (auto& node : mesh.nodes)
        node->connect.mRelayEnabled = true;
    for (u32 n : {0u, 2u}) {
        mesh.open(n, 1, 0x10 + n);
        mesh.open(1, n, 0x20 + n);
    }
    EXPECT_TRUE(mesh.runUntil([&] { return mesh.established(1, 2); }, 1000));
    for (u32 n : {0u, 2u}) {
        mesh[n].admit(1);
        mesh[1].admit(static_cast<s32>(n));
    }
    mesh.open(0, 2, 0x30);
    mesh.open(2, 0, 0x31);
    if (!mesh.runUntil([&] { return mesh.established(0, 2) && mesh.established(2, 2); }, 2000))
        return {-1, -1};
    mesh[0].admit(2);
    mesh[2].admit(0);
    return {mesh.routeIndex(0, 2), mesh.routeIndex(2, 0)};
}

TEST(TransportOverHub, BlockedPairTalksThroughTheThirdMemberWithRelaying) {
    for (const LinkCase& c : {kLinkCases[0], kLinkCases[2]}) {
        SCOPED_TRACE(c.name);
        HubMesh mesh(3, 0xACu);
        mesh.hub.setAllLinks(c.link);
        const auto [ac, ca] = relayedThroughB(mesh);
        ASSERT_GE(ac, 0);
        ASSERT_GE(ca, 0);
        for (const auto& [node, route] : {std::pair{0u, ac}, std::pair{2u, ca}}) {
            const Route& r = *mesh[node].db.route(route);
            EXPECT_EQ(r.mForwardNum, 1u);
            EXPECT_EQ(r.mForward[0], 1);
            EXPECT_FALSE(r.mConnecting); // no direct link ever came up
        }

        constexpr u32 kCount = 300;
        sendOverFrames(mesh, {{0, ac}, {2, ca}}, kCount, 4);
        ASSERT_TRUE(mesh.runUntil(
            [&] { return deliveredOfKind(mesh[2]) >= kCount && deliveredOfKind(mesh[0]) >= kCount; }, 8000));
        for (u32 i = 0; i < 300; ++i)
            mesh.frame();
        expectOnceEachInOrder(mesh[2], ca, 0, kCount);
        expectOnceEachInOrder(mesh[0], ac, 2, kCount);
        // B carried them without taking any; A and C never heard each other.
        EXPECT_EQ(deliveredOfKind(mesh[1]), 0u);
        EXPECT_EQ(mesh.hub.endpoint(2)->handleOf(0), -1);
        EXPECT_EQ(mesh.hub.endpoint(0)->handleOf(2), -1);
        EXPECT_EQ(mesh[2].db.route(ca)->mForwardNum, 1u);
        EXPECT_EQ(mesh[0].db.route(ac)->mForwardNum, 1u);
    }
}

TEST(TransportOverHub, RelayedRouteTurnsDirectWhenTheLinkComesBackWithoutLosingOrder) {
    HubMesh mesh(3, 0xADu);
    const auto [ac, ca] = relayedThroughB(mesh);
    ASSERT_GE(ac, 0);
    ASSERT_GE(ca, 0);
    mesh.hub.unblock(0, 2);
    // A message every fourth frame, each way, across the minute before the direct retry and past it.
    constexpr u32 kCount = 1200;
    for (u32 i = 0; i < kCount; ++i) {
        sendMessages(mesh[0], ac, 0, i, 1);
        sendMessages(mesh[2], ca, 2, i, 1);
        for (u32 f = 0; f < 4; ++f)
            mesh.frame();
    }
    ASSERT_TRUE(mesh.runUntil(
        [&] { return deliveredOfKind(mesh[2]) >= kCount && deliveredOfKind(mesh[0]) >= kCount; }, 4000));
    for (u32 i = 0; i < 300; ++i)
        mesh.frame();
    expectOnceEachInOrder(mesh[2], ca, 0, kCount);
    expectOnceEachInOrder(mesh[0], ac, 2, kCount);
    for (const auto& [node, route] : {std::pair{0u, ac}, std::pair{2u, ca}}) {
        const Route& r = *mesh[node].db.route(route);
        EXPECT_EQ(r.mForwardNum, 0u);
        EXPECT_TRUE(r.mConnecting);
        EXPECT_EQ(r.mPeerId, mesh.hub.endpoint(static_cast<s32>(node))->handleOf(static_cast<s32>(2 - node)));
        EXPECT_TRUE(mesh[node].routeDriver.lost.empty());
    }
    EXPECT_GT(mesh.hub.counts(0, 2).sent, 0u);
}

} // namespace transport_over_hub_test
