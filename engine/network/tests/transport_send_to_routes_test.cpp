#include "engine/core/math/random.h"
#include "engine/core/memory/allocator.h"
#include "engine/network/protocol.h"
#include "engine/network/tests/transport_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace transport_send_to_routes_test {

using nNetwork::ProtocolStandard;
using nNetwork::Route;
using transport_test::Hub;
using transport_test::NetworkTime;
using transport_test::Node;

constexpr u32 kNodes = 5;
constexpr u32 kSenderRoutes = kNodes - 1;
// The sender's pool: about two routes' worth of a busy stretch, so it runs dry now and then.
constexpr u32 kSenderPoolBytes = 48 * 1024;

// Gives nothing while it stands in for the network category's allocator: the queues' chunk
// indexes cannot grow then.
class RefusingAllocator final : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
};

// Puts the network category's allocator back when it ends.
class NetworkAllocatorSwap {
public:
    NetworkAllocatorSwap() : mpSaved(allocatorTableEntry(kMemNetwork)) {}
    ~NetworkAllocatorSwap() { setAllocatorTableEntry(kMemNetwork, mpSaved); }
    NetworkAllocatorSwap(const NetworkAllocatorSwap&) = delete;
    NetworkAllocatorSwap& operator=(const NetworkAllocatorSwap&) = delete;

    void refuse(bool on) { setAllocatorTableEntry(kMemNetwork, on ? &mRefusing : mpSaved); }

private:
    DvAllocator* mpSaved;
    RefusingAllocator mRefusing;
};

// Node 0 joined straight to every other node, all over standard channels on channel 0; node 0
// sends from a small pool.
struct Mesh {
    Mesh() : hub(kNodes) {
        hub.lossPerMille = 60;
        for (u32 i = 0; i < kNodes; ++i) {
            hub[i].transport.setProtocol(0, protocol[i] = new ProtocolStandard(false));
            protocol[i]->seedRandom(17);
            hub[i].plain = nullptr;
        }
        hub[0].session.pool.release();
        hub[0].session.pool.create(staticDefaultAllocator(), kSenderPoolBytes);
        for (u32 peer = 1; peer < kNodes; ++peer) {
            hub[0].connect(static_cast<s32>(peer - 1), static_cast<s32>(peer));
            hub[peer].connect(0, 0);
        }
    }
    Route& senderRoute(u32 index) { return *hub[0].session.db.route(static_cast<s32>(index)); }
    // Drops the route and opens it again, as the connection does for a lost peer that returns.
    void reopen(u32 index) {
        hub[0].transport.closeRoute(static_cast<s32>(index));
        senderRoute(index).mError = {};
        hub[0].connect(static_cast<s32>(index), static_cast<s32>(index + 1));
        hub[index + 1].transport.closeRoute(0);
        hub[index + 1].connect(0, 0);
    }
    // Every transport updates, then what they sent is carried; the clock is the test's.
    void run() {
        for (auto& node : hub.nodes)
            node->transport.update();
        hub.pump();
    }

    Hub hub;
    ProtocolStandard* protocol[kNodes] = {};
};

void expectSame(Mesh& fast, Mesh& plain, u32 step) {
    ASSERT_EQ(fast.hub.sent.size(), plain.hub.sent.size()) << step;
    for (size_t i = 0; i < fast.hub.sent.size(); ++i) {
        ASSERT_EQ(fast.hub.sent[i].from, plain.hub.sent[i].from) << step << " datagram " << i;
        ASSERT_EQ(fast.hub.sent[i].to, plain.hub.sent[i].to) << step << " datagram " << i;
        ASSERT_EQ(fast.hub.sent[i].bytes, plain.hub.sent[i].bytes) << step << " datagram " << i;
    }
    EXPECT_EQ(fast.hub[0].session.pool.freeCount(), plain.hub[0].session.pool.freeCount()) << step;
    for (u32 r = 0; r < kSenderRoutes; ++r) {
        const ProtocolStandard::Queue& x = fast.protocol[0]->queue(static_cast<s32>(r));
        const ProtocolStandard::Queue& y = plain.protocol[0]->queue(static_cast<s32>(r));
        EXPECT_EQ(x.count(), y.count()) << step << " route " << r;
        EXPECT_EQ(x.length(), y.length()) << step << " route " << r;
        EXPECT_EQ(x.heldBlocks(), y.heldBlocks()) << step << " route " << r;
        EXPECT_EQ(x.isIndexed(), y.isIndexed()) << step << " route " << r;
        EXPECT_EQ(x.mTailSequence, y.mTailSequence) << step << " route " << r;
        EXPECT_EQ(fast.senderRoute(r).mError, plain.senderRoute(r).mError) << step << " route " << r;
    }
    for (u32 peer = 1; peer < kNodes; ++peer) {
        const auto& a = fast.hub[peer].session.delivered;
        const auto& b = plain.hub[peer].session.delivered;
        ASSERT_EQ(a.size(), b.size()) << step << " peer " << peer;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].kind, b[i].kind) << step << " peer " << peer << " message " << i;
            ASSERT_EQ(a[i].bytes, b[i].bytes) << step << " peer " << peer << " message " << i;
        }
    }
}

// One message handed to several routes at once must leave everything as that message sent route
// after route: every datagram byte for byte, the queues and the pool, the routes failed when the
// pool runs dry, what each peer receives. The script mixes reliable and unreliable messages of one
// to several chunks, tags, stretches where the chunk indexes cannot grow, routes failed, closed and
// reopened, or left without their cookie while traffic is in flight, and a lossy hub.
static void runSendToRoutesScript(bool measured) {
    NetworkTime time;
    NetworkAllocatorSwap allocator;
    Mesh fast, plain;
    for (Mesh* mesh : {&fast, &plain})
        for (ProtocolStandard* protocol : mesh->protocol)
            protocol->setMeasuredResends(measured);
    XorShiftRandom script(0x5A7E5u);
    u32 messages = 0;
    u32 refusedOnRoutes = 0;
    u32 drops = 0;

    for (u32 step = 0; step < 1500; ++step) {
        if (step % 150 == 0)
            allocator.refuse(script.next() % 3 == 0);
        for (u32 n = script.next() % 9; n > 0; --n) {
            s32 routes[kSenderRoutes];
            u32 count = 0;
            for (u32 r = 0; r < kSenderRoutes; ++r)
                if (script.next() % 100 < 75)
                    routes[count++] = static_cast<s32>(r);
            const u32 roll = script.next() % 100;
            const u32 size = roll < 5 ? 0 : 1 + script.next() % (roll < 75 ? 16 : roll < 95 ? 400 : 1500);
            u32 options = script.next() % 16;
            if (script.next() % 100 < 80)
                options |= nNetwork::kProtocolReliable;
            if (script.next() % 100 < 10)
                options |= nNetwork::kProtocolSendTag;
            const u32 kind = script.next() % 16;
            const u32 tag = script.next();
            const std::vector<u8> data = net_test::pattern(size, messages++);
            fast.hub[0].transport.sendToRoutes(data.data(), size, routes, count, options, kind, tag);
            for (u32 i = 0; i < count; ++i)
                plain.hub[0].transport.send(data.data(), size, routes[i], options, kind, tag);
        }

        // A route lost mid-flight: failed, closed and reopened, or without its cookie for a while.
        if (script.next() % 40 == 0) {
            const u32 r = script.next() % kSenderRoutes;
            const u32 how = script.next() % 3;
            for (Mesh* mesh : {&fast, &plain}) {
                if (how == 0)
                    mesh->senderRoute(r).setError({static_cast<s32>(0x80030002u), 0, 0});
                else if (how == 1)
                    mesh->reopen(r);
                else
                    mesh->senderRoute(r).mCookie = 0;
            }
            ++drops;
        }
        for (u32 r = 0; r < kSenderRoutes; ++r) {
            if (fast.senderRoute(r).mError.mNo != 0)
                refusedOnRoutes += fast.senderRoute(r).mError.mNo == static_cast<s32>(0x80030001u) ? 1 : 0;
            // Failed or cookieless routes come back after a while, with their queues reset.
            const bool lost = fast.senderRoute(r).mError.mNo != 0 || fast.senderRoute(r).mCookie == 0;
            if (lost && script.next() % 25 == 0)
                for (Mesh* mesh : {&fast, &plain})
                    mesh->reopen(r);
        }

        time.advance(script.next() % 100 < 3 ? 300 + script.next() % 900 : 8 + script.next() % 16);
        fast.run();
        plain.run();
        expectSame(fast, plain, step);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // The script must really reach every case it names.
    u64 delivered = 0;
    for (u32 peer = 1; peer < kNodes; ++peer)
        delivered += fast.hub[peer].session.delivered.size();
    // Measured resends take other paths through the same script; both forms still meet.
    EXPECT_GT(delivered, measured ? messages / 2 : messages);
    EXPECT_GT(refusedOnRoutes, 0u) << "the pool never ran dry";
    EXPECT_GT(drops, 20u);
    EXPECT_GT(fast.hub.dropped, 0u);
}

TEST(TransportSendToRoutes, MatchesSendingRouteAfterRouteOverASeededScript) {
    for (const bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured resends" : "resends after the route's figure");
        runSendToRoutesScript(measured);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A protocol with only send (the default split) gets the message once a usable route, in the order
// given, and a refusal fails only the route that refused.
TEST(TransportSendToRoutes, DefaultSplitSendsRouteByRouteAndFailsOnlyTheRefusingRoute) {
    NetworkTime time;
    Hub hub(4);
    for (u32 peer = 1; peer < 4; ++peer)
        hub[0].connect(static_cast<s32>(peer - 1), static_cast<s32>(peer));
    Route& closed = *hub[0].session.db.route(1);
    closed.mCookie = 0;
    const u8 message[3] = {7, 8, 9};
    const s32 routes[] = {2, 1, 0, 5};
    hub[0].transport.sendToRoutes(message, sizeof(message), routes, 4, 0, 0x13, 0);
    ASSERT_EQ(hub[0].plain->sends, 2u);
    EXPECT_EQ(hub[0].plain->pending[2].size(), 1u);
    EXPECT_EQ(hub[0].plain->pending[0].size(), 1u);
    EXPECT_EQ(hub[0].plain->pending[0].front(), std::vector<u8>(message, message + 3));
    EXPECT_TRUE(hub[0].plain->pending[1].empty());

    hub[0].plain->refuses = true;
    hub[0].transport.sendToRoutes(message, sizeof(message), routes, 1, 0, 1, 0);
    EXPECT_EQ(hub[0].session.db.route(2)->mError.mNo, static_cast<s32>(0x80030001u));
    EXPECT_EQ(hub[0].session.db.route(0)->mError.mNo, 0);
}

} // namespace transport_send_to_routes_test
