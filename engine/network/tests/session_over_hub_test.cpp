/*
 * Runs small meshes of sessions against one another over an in-memory hub and compares what each
 * session's callback received with what was sent. Members builds a mesh and binds one Inbox per
 * session; a test sets the link conditions, enters, sends numbered messages spread over frames,
 * then runs further frames until the inboxes are full. Message bytes depend only on sender and
 * number, so the expected list can be rebuilt and compared whole: a lost, doubled, reordered or
 * wrongly keyed message breaks the equality.
 */
#include "engine/network/net_callback.h"
#include "engine/network/route.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "tests/fixtures/network/session_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace session_over_hub_test {

using net_test::FakeP2pHub;
using net_test::LinkSettings;
using net_test::SessionMesh;
using nNetwork::Route;
using nNetwork::Session;

constexpr u32 kMessageKind = 5;

// What one session's callback handed over for kMessageKind.
class Inbox final : public nNetwork::NetDelegate {
public:
    struct Call {
        s32 key;
        std::vector<u8> bytes;
    };
    Inbox() : NetDelegate(nullptr) {}
    // The inner braces select the vector's range constructor, since pointers do not convert to u8.
    // The payload is therefore copied and stays comparable after the call returns.
    void invoke(s32 key, const u8* data, u32 size) override { calls.push_back({key, {data, data + size}}); }

    // The messages from sender key `key`, in the order they came.
    std::vector<std::vector<u8>> from(s32 key) const {
        // Builds a fresh list on each call; arrival order holds because invoke only appends.
        std::vector<std::vector<u8>> got;
        for (const Call& call : calls)
            if (call.key == key)
                got.push_back(call.bytes);
        return got;
    }
    std::vector<Call> calls;
};

// A mesh whose every session hands kMessageKind to its inbox.
struct Members {
    // The callback gets a raw Inbox pointer, so each inbox lives in its own allocation and keeps
    // its address when the vector grows.
    Members(u32 count, u32 seed) : mesh(count, seed) {
        for (u32 i = 0; i < count; ++i) {
            inboxes.push_back(std::make_unique<Inbox>());
            mesh.session(i).callback()->setEntry(kMessageKind, inboxes.back().get(), false, false);
        }
    }
    // Members are destroyed in reverse order, inboxes before mesh. Unbinding here keeps the
    // sessions from holding pointers to dead inboxes while the mesh is torn down.
    ~Members() {
        for (u32 i = 0; i < mesh.size(); ++i)
            mesh.session(i).callback()->clearEntry(kMessageKind);
    }
    void relayAll() {
        for (u32 i = 0; i < mesh.size(); ++i)
            mesh.session(i).connection()->mRelayEnabled = true;
    }
    // A failed entry short-circuits, so no frames are run and the result is false.
    bool enterAndMeet(u32 frames) {
        return mesh.enterAll() && mesh.runUntil([&] { return mesh.complete(); }, frames);
    }
    Inbox& inbox(u32 node) { return *inboxes[node]; }

    SessionMesh mesh;
    std::vector<std::unique_ptr<Inbox>> inboxes;
};

// 4 to 124 bytes, numbered and marked with the sender.
std::vector<u8> message(u32 from, u32 n) {
    // The length varies with n: 0 gives 4 bytes, 1 gives 41, 3 gives 115, and 4 wraps to 31 (148 %
    // 121 + 4). The minimum of 4 keeps the three header writes below in bounds.
    std::vector<u8> bytes(4 + (n * 37) % 121);
    for (u32 i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(n * 31 + i * 7 + from * 101);
    // The number is stored low byte first, so 999 (0x3E7) becomes E7 03. Messages therefore stay
    // distinct beyond 256, where the pattern's arithmetic wraps in a byte.
    bytes[0] = static_cast<u8>(n);
    bytes[1] = static_cast<u8>(n >> 8);
    bytes[2] = static_cast<u8>(0xF0 | from);
    return bytes;
}

std::vector<std::vector<u8>> messages(u32 from, u32 count) {
    std::vector<std::vector<u8>> all;
    for (u32 n = 0; n < count; ++n)
        all.push_back(message(from, n));
    return all;
}

// Every sender sends `count` reliable messages to `destination`, `perFrame` a frame.
void sendOverFrames(Members& m, const std::vector<u32>& senders, s32 destination, u32 count, u32 perFrame) {
    // With count 1000 and perFrame 4 this takes 250 frames. The second bound in the inner loop
    // trims a last batch that is not full; perFrame must be above 0 or the loop never advances.
    for (u32 first = 0; first < count; first += perFrame) {
        for (u32 from : senders)
            for (u32 n = first; n < first + perFrame && n < count; ++n) {
                const std::vector<u8> bytes = message(from, n);
                m.mesh.session(from).send(bytes.data(), static_cast<u32>(bytes.size()), destination,
                                          Session::kSendSequenced, kMessageKind);
            }
        m.mesh.frame();
    }
}

struct LinkCase {
    const char* name;
    LinkSettings link;
};
// Other tests pick entries 0 and 2 by index, so a new case belongs at the end.
const LinkCase kLinkCases[] = {
    {"clean", {}},
    {"ten percent loss", {.loss = 0.1f}},
    {"loss, delay, jitter, reordering and duplicates",
     {.loss = 0.1f, .delayMs = 40, .jitterMs = 25, .reorder = 0.05f, .duplicate = 0.05f}},
};

TEST(SessionOverHub, RouteKeyAndAcknowledgementEstablishEveryRouteWithItsCookie) {
    for (u32 count : {2u, 3u})
        for (const LinkCase& c : kLinkCases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(count);
            Members m(count, 0xC0FFEEu + count);
            // Set before entry, so the route handshake itself has to survive the loss and
            // reordering, not just later traffic.
            m.mesh.hub().setAllLinks(c.link);
            ASSERT_TRUE(m.enterAndMeet(2000));
            for (u32 node = 0; node < count; ++node) {
                const net_test::MeshDriver& driver = *m.mesh.driver(node);
                EXPECT_EQ(m.mesh.session(node).sessionDriver().state(), nNetwork::kDriverInSession);
                // Together with the count of exactly one per peer below, this size rules out an
                // additional route or a second announcement of the same one.
                ASSERT_EQ(driver.established.size(), count - 1);
                EXPECT_TRUE(driver.failed.empty());
                EXPECT_TRUE(driver.lost.empty());
                for (u32 peer = 0; peer < count; ++peer) {
                    if (peer == node)
                        continue;
                    const s32 index = m.mesh.routeTo(node, peer);
                    ASSERT_GE(index, 0);
                    // The cookie the driver was given when it asked, on the route it was given.
                    const std::pair<u32, s32> expected{driver.cookieFor(peer), index};
                    EXPECT_NE(expected.first, 0u);
                    EXPECT_EQ(std::count(driver.established.begin(), driver.established.end(), expected), 1);
                    const Route& route = *m.mesh.session(node).database()->route(index);
                    EXPECT_EQ(route.mPeerKey, SessionMesh::keyOf(peer));
                    EXPECT_EQ(route.mMemberIndex, static_cast<s32>(peer));
                    EXPECT_EQ(
                        route.mPeerId,
                        m.mesh.hub().endpoint(static_cast<s32>(node))->handleOf(static_cast<s32>(peer)));
                    // No forwarding hop: with no pair blocked, each route must be direct.
                    EXPECT_EQ(route.mForwardNum, 0u);
                }
            }
        }
}

TEST(SessionOverHub, ReliableMessagesArriveOnceEachInOrderWithTheSendersKey) {
    constexpr u32 kCount = 1000;
    struct Case {
        const char* name;
        u32 members;
        s32 destination; // -1: the other member's index
        LinkSettings link;
    };
    const Case cases[] = {
        {"two members, to the member, ten percent loss", 2, -1, {.loss = 0.1f}},
        {"two members, to the member, a rough link", 2, -1, kLinkCases[2].link},
        {"three members, to everyone, ten percent loss", 3, Session::kToEveryone, {.loss = 0.1f}},
        {"three members, to the others, ten percent loss", 3, Session::kToOthers, {.loss = 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Members m(c.members, 0xBEEFu);
        ASSERT_TRUE(m.enterAndMeet(2000));
        // The links turn bad only after the mesh is complete, so this test measures message
        // delivery apart from the handshake.
        m.mesh.hub().setAllLinks(c.link);
        std::vector<u32> senders;
        for (u32 i = 0; i < c.members; ++i)
            senders.push_back(i);
        // A selector such as kToEveryone suits each sender alike. A member index does not, so the
        // two-member cases send in two passes, each naming the other node.
        if (c.destination >= 0) {
            sendOverFrames(m, senders, c.destination, kCount, 4);
        } else {
            sendOverFrames(m, {0}, 1, kCount, 4);
            sendOverFrames(m, {1}, 0, kCount, 4);
        }
        // Compares sizes only, as a cheap stopping condition; contents are checked afterwards. The
        // sender's own inbox is skipped because only kToEveryone fills it.
        const auto allArrived = [&] {
            for (u32 node = 0; node < c.members; ++node)
                for (u32 from = 0; from < c.members; ++from)
                    if (from != node && m.inbox(node).from(static_cast<s32>(from)).size() < kCount)
                        return false;
            return true;
        };
        ASSERT_TRUE(m.mesh.runUntil(allArrived, 20000));
        // A while longer: late copies and retransmissions deliver nothing twice.
        for (u32 i = 0; i < 300; ++i)
            m.mesh.frame();
        for (u32 node = 0; node < c.members; ++node) {
            SCOPED_TRACE(node);
            for (u32 from = 0; from < c.members; ++from) {
                const bool local = from == node;
                // kToEveryone includes the sender, so its inbox must hold its own 1000 messages
                // too. With kToOthers or a member index it must hold none from itself.
                const bool toSelf = local && c.destination == Session::kToEveryone;
                EXPECT_EQ(m.inbox(node).from(static_cast<s32>(from)),
                          local && !toSelf ? std::vector<std::vector<u8>>{} : messages(from, kCount))
                    << "from " << from;
            }
            EXPECT_TRUE(m.mesh.driver(node)->lost.empty());
        }
        // Guards the test itself: had the hub lost nothing from node 0 to node 1, the
        // retransmission path might never have run.
        EXPECT_GT(m.mesh.hub().counts(0, 1).lost, 0u);
    }
}

TEST(SessionOverHub, BlockedPairTalksThroughTheThirdMemberWithRelaying) {
    constexpr u32 kCount = 300;
    for (const LinkCase& c : {kLinkCases[0], kLinkCases[2]}) {
        SCOPED_TRACE(c.name);
        Members m(3, 0xACu);
        m.mesh.hub().setAllLinks(c.link);
        // The block and the relay switch both come before entry, so the pair never gets a chance
        // at a direct link and must find the way through node 1 while meeting.
        m.mesh.hub().block(0, 2);
        m.relayAll();
        ASSERT_TRUE(m.enterAndMeet(8000));
        // Route indices are local to a session, so each end looks up its own for the same pair.
        const s32 ac = m.mesh.routeTo(0, 2);
        const s32 ca = m.mesh.routeTo(2, 0);
        for (const auto& [node, index] : {std::pair{0u, ac}, std::pair{2u, ca}}) {
            SCOPED_TRACE(node);
            const Route& route = *m.mesh.session(node).database()->route(index);
            EXPECT_EQ(route.mForwardNum, 1u);
            EXPECT_EQ(route.mForward[0], 1); // member B
            EXPECT_FALSE(route.mConnecting); // no direct link ever came up
        }

        sendOverFrames(m, {0}, 2, kCount, 4);
        sendOverFrames(m, {2}, 0, kCount, 4);
        ASSERT_TRUE(m.mesh.runUntil(
            [&] { return m.inbox(2).from(0).size() >= kCount && m.inbox(0).from(2).size() >= kCount; },
            8000));
        // Further frames give surplus copies time to show up before the exact comparison.
        for (u32 i = 0; i < 300; ++i)
            m.mesh.frame();
        EXPECT_EQ(m.inbox(2).from(0), messages(0, kCount));
        EXPECT_EQ(m.inbox(0).from(2), messages(2, kCount));
        // B carried them without taking any; A and C never heard each other.
        EXPECT_TRUE(m.inbox(1).calls.empty());
        EXPECT_EQ(m.mesh.hub().endpoint(2)->handleOf(0), -1);
        EXPECT_EQ(m.mesh.hub().endpoint(0)->handleOf(2), -1);
        // Checked again after the traffic: the route must still be forwarded, not replaced by a
        // direct one.
        EXPECT_EQ(m.mesh.session(2).database()->route(ca)->mForwardNum, 1u);
        EXPECT_EQ(m.mesh.session(0).database()->route(ac)->mForwardNum, 1u);
    }
}

} // namespace session_over_hub_test
