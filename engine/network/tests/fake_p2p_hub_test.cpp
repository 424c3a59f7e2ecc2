/*
 * Tests an in-memory datagram hub whose clock moves when a test moves it, so delays, losses and
 * timeouts can be checked to the millisecond. Nodes gives each node an endpoint and a Recorder.
 * Connects and sends wait in the hub until advance makes them due, and poll then hands them to the
 * listener, which stamps each event with the hub's time. Handles belong to the endpoint that uses
 * them: node 0's handle for node 1 and node 1's for node 0 are separate values. Tests of lossy or
 * jittery traffic join first and set the link afterwards, so the handshake is not at risk.
 */
#include "tests/fixtures/network/fake_p2p_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace fake_p2p_hub_test {

using net_test::FakeP2pHub;
using net_test::LinkSettings;

enum class Heard { Datagram, Done, Failed, Lost };

// Fields a callback does not supply hold a filler: sequence 0 for datagrams and losses, peer -1
// for a failed connect, error 0 where nothing failed. A started connect has a nonzero sequence, so
// the fillers cannot be mistaken for it.
struct Event {
    Heard type;
    s32 peer;
    u32 sequence;
    s32 error;
    std::vector<u8> bytes;
    // Time of the poll that delivered the event, which can be later than the moment it fell due:
    // after step(500) it is the end of those 500 ms.
    u64 at;
};

// Everything an endpoint tells its listener, with the hub's time.
class Recorder final : public nNetwork::P2pListener {
public:
    explicit Recorder(const FakeP2pHub& hub) : mHub(hub) {}

    void onPeerLost(s32 peer, const DvNetObject::Fatal& error) override {
        events.push_back({Heard::Lost, peer, 0, error.mNo, {}, mHub.now()});
    }
    // The bytes are copied because tests read them long after the callback has returned.
    void onDatagram(s32 peer, const u8* data, u32 size) override {
        events.push_back({Heard::Datagram, peer, 0, 0, std::vector<u8>(data, data + size), mHub.now()});
    }
    void onConnectDone(u32 sequence, s32 peer) override {
        events.push_back({Heard::Done, peer, sequence, 0, {}, mHub.now()});
    }
    void onConnectFailed(u32 sequence, const DvNetObject::Fatal& error) override {
        events.push_back({Heard::Failed, -1, sequence, error.mNo, {}, mHub.now()});
    }

    // Returns copies in arrival order, so a result stays valid while later polls make `events`
    // grow.
    std::vector<Event> of(Heard type) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.type == type)
                out.push_back(e);
        return out;
    }
    // The number in the first two bytes of every datagram, in arrival order.
    std::vector<u32> numbers() const {
        // Low byte first: 0x2C, 0x01 gives 300. A datagram shorter than two bytes gives
        // 0xFFFFFFFF, which two bytes cannot produce, so it shows up in a comparison.
        std::vector<u32> out;
        for (const Event& e : of(Heard::Datagram))
            out.push_back(e.bytes.size() >= 2 ? e.bytes[0] | (e.bytes[1] << 8) : 0xFFFFFFFFu);
        return out;
    }

    std::vector<Event> events;

private:
    const FakeP2pHub& mHub;
};

// The size must be at least 2. The number is kept modulo 65536 and the filler varies with it, so
// mixed-up payloads differ: numbered(300) starts 0x2C, 0x01 and continues with 0x8C.
std::vector<u8> numbered(u32 n, u32 size = 8) {
    std::vector<u8> bytes(size, static_cast<u8>(0xA0 ^ n));
    bytes[0] = static_cast<u8>(n);
    bytes[1] = static_cast<u8>(n >> 8);
    return bytes;
}

// A hub of `count` nodes, each with an endpoint and a recorder on it.
struct Nodes {
    explicit Nodes(u32 count, u32 seed = 0x5EEDu) : hub(count, seed) {
        for (u32 i = 0; i < count; ++i) {
            endpoints.push_back(hub.makeEndpoint(static_cast<s32>(i)));
            // The endpoint gets a raw pointer to its recorder. Each recorder has its own
            // allocation, so the pointer holds when the vector grows.
            heard.push_back(std::make_unique<Recorder>(hub));
            endpoints.back()->setListener(heard.back().get());
        }
    }
    // Needs a live endpoint. Once a test has reset one, it must go through `endpoints`, as step
    // does with its null check.
    FakeP2pHub::Endpoint& operator[](u32 i) { return *endpoints[i]; }

    // The clock moves by `ms`, then every endpoint polls.
    void step(u32 ms = 1) {
        // The clock makes a single jump and each endpoint polls once after it, so a long step
        // blurs event times. Use runUntil where the exact millisecond matters.
        hub.advance(ms);
        for (auto& endpoint : endpoints)
            if (endpoint != nullptr)
                endpoint->poll();
    }
    // Steps of 1 ms until `done` or `limit` ms; whether it held.
    template <class Done> bool runUntil(Done done, u32 limit) {
        // The condition is tested before each step, so one that already holds costs no time, and
        // again after the last step, so an event in the final millisecond still counts.
        for (u32 i = 0; i < limit && !done(); ++i)
            step();
        return done();
    }
    // `a` connects to `b` over the links as set; a's handle for b.
    s32 join(u32 a, u32 b) {
        const u32 sequence = endpoints[a]->connect(hub.address(static_cast<s32>(b)).data());
        EXPECT_NE(sequence, 0u);
        // Matching on the sequence skips an earlier connect's events, which matters when the same
        // pair joins twice. A failure ends the wait too, and the caller then gets what handleOf
        // says, -1 for a peer without a link.
        const auto done = [&] {
            for (const Event& e : heard[a]->events)
                if (e.sequence == sequence && (e.type == Heard::Done || e.type == Heard::Failed))
                    return true;
            return false;
        };
        // 6000 ms outlasts the connect timeout of five seconds, so the task has ended one way or
        // the other before the wait does.
        EXPECT_TRUE(runUntil(done, 6000));
        return endpoints[a]->handleOf(static_cast<s32>(b));
    }
    void send(u32 from, s32 handle, const std::vector<u8>& bytes) {
        endpoints[from]->send(handle, bytes.data(), static_cast<u32>(bytes.size()));
    }

    // Members are destroyed in reverse order, so the hub, declared first, outlives the recorders
    // that hold a reference to it and the endpoints it made.
    FakeP2pHub hub;
    std::vector<std::unique_ptr<FakeP2pHub::Endpoint>> endpoints;
    std::vector<std::unique_ptr<Recorder>> heard;
};

TEST(FakeP2pHubConnect, AnsweredHelloLinksBothSidesAndDatagramsTakeTheLinksDelay) {
    Nodes nodes(2);
    nodes.hub.setLinkBoth(0, 1, LinkSettings{.delayMs = 20});
    const FakeP2pHub::Address b = nodes.hub.address(1);
    // Just the loopback address and the two port bytes are compared with a literal. The record
    // also carries a nonce that changes with the endpoint.
    EXPECT_EQ(std::vector<u8>(b.begin(), b.begin() + 6), (std::vector<u8>{127, 0, 0, 1, 0xC0, 0x01}));
    EXPECT_NE(b, nodes.hub.address(0));

    const u64 start = nodes.hub.now();
    const u32 sequence = nodes[0].connect(b.data());
    ASSERT_NE(sequence, 0u);
    EXPECT_TRUE(nodes[0].pendingTask(sequence));
    // Hello there, answer back: 40 ms.
    ASSERT_TRUE(nodes.runUntil([&] { return !nodes.heard[0]->events.empty(); }, 1000));
    const std::vector<Event> done = nodes.heard[0]->of(Heard::Done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].at, start + 40);
    EXPECT_EQ(done[0].sequence, sequence);
    const s32 ab = done[0].peer;
    EXPECT_EQ(ab, nodes[0].handleOf(1));
    EXPECT_GE(ab, FakeP2pHub::kFirstHandle);
    EXPECT_FALSE(nodes[0].pendingTask(sequence));
    // The answering side knows the caller from its hello, without an event.
    const s32 ba = nodes[1].handleOf(0);
    EXPECT_GE(ba, FakeP2pHub::kFirstHandle);
    EXPECT_TRUE(nodes.heard[1]->events.empty());

    const u64 sent = nodes.hub.now();
    nodes.send(0, ab, numbered(7));
    ASSERT_TRUE(nodes.runUntil([&] { return !nodes.heard[1]->events.empty(); }, 1000));
    ASSERT_EQ(nodes.heard[1]->events.size(), 1u);
    // A reference into the live vector, so it must not be used after more events reach node 1. The
    // send below goes to node 0.
    const Event& got = nodes.heard[1]->events[0];
    EXPECT_EQ(got.type, Heard::Datagram);
    EXPECT_EQ(got.peer, ba);
    EXPECT_EQ(got.bytes, numbered(7));
    EXPECT_EQ(got.at, sent + 20);

    nodes.send(1, ba, numbered(8));
    // Node 0 has already recorded its Done event, so the wait counts datagrams instead of testing
    // for an empty list.
    ASSERT_TRUE(nodes.runUntil([&] { return nodes.heard[0]->of(Heard::Datagram).size() == 1; }, 1000));
    EXPECT_EQ(nodes.heard[0]->of(Heard::Datagram)[0].peer, ab);
}

TEST(FakeP2pHubConnect, NothingMovesBeforeTheClockAndNothingIsHeardOutsidePoll) {
    Nodes nodes(2);
    // An echo from inside the listener waits for the clock like any other send.
    struct Echo final : nNetwork::P2pListener {
        FakeP2pHub::Endpoint* self = nullptr;
        u32 heard = 0;
        void onDatagram(s32 peer, const u8* data, u32 size) override {
            ++heard;
            self->send(peer, data, size);
        }
    } echo;
    echo.self = &nodes[1];
    // Takes the place of node 1's recorder, so from here on what node 1 hears shows in echo.heard.
    nodes[1].setListener(&echo);

    const u32 sequence = nodes[0].connect(nodes.hub.address(1).data());
    nodes[0].poll();
    EXPECT_TRUE(nodes.heard[0]->events.empty());
    nodes.hub.advance(0); // no delay: the whole handshake falls due now
    EXPECT_TRUE(nodes.heard[0]->events.empty());
    nodes[0].poll();
    ASSERT_EQ(nodes.heard[0]->of(Heard::Done).size(), 1u);
    EXPECT_EQ(nodes.heard[0]->events[0].sequence, sequence);

    nodes.send(0, nodes[0].handleOf(1), numbered(1));
    nodes[1].poll();
    EXPECT_EQ(echo.heard, 0u);
    nodes.hub.advance(0);
    nodes[1].poll();
    EXPECT_EQ(echo.heard, 1u);
    // The echo was sent during node 1's poll, after the last advance, so it is not due yet. Node 0
    // gets it after one more advance, even one of 0 ms.
    nodes[0].poll();
    EXPECT_TRUE(nodes.heard[0]->of(Heard::Datagram).empty());
    nodes.hub.advance(0);
    nodes[0].poll();
    EXPECT_EQ(nodes.heard[0]->numbers(), std::vector<u32>{1});
}

TEST(FakeP2pHubConnect, TaskWithoutAnAnswerFailsAfterFiveSeconds) {
    enum class Fault { BlockedLink, ReplacedEndpoint, NoEndpointAtThePort, OwnAddress };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"blocked link", Fault::BlockedLink},
        {"record of an endpoint since replaced", Fault::ReplacedEndpoint},
        {"nobody at the port", Fault::NoEndpointAtThePort},
        {"own address", Fault::OwnAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nodes nodes(3);
        // Taken before the fault is set up, so in the replaced case it still carries the old
        // endpoint's nonce.
        FakeP2pHub::Address record = nodes.hub.address(1);
        switch (c.fault) {
        case Fault::BlockedLink:
            nodes.hub.block(0, 1);
            break;
        case Fault::ReplacedEndpoint:
            // The old endpoint has to go first, since makeEndpoint returns null while the node has
            // one. The new endpoint starts without a listener, so the recorder is attached again.
            nodes.endpoints[1].reset();
            nodes.endpoints[1] = nodes.hub.makeEndpoint(1);
            nodes.endpoints[1]->setListener(nodes.heard[1].get());
            ASSERT_NE(nodes.hub.address(1), record); // a new nonce
            break;
        case Fault::NoEndpointAtThePort:
            record = nodes.hub.address(2);
            nodes.endpoints[2].reset();
            break;
        case Fault::OwnAddress:
            record = nodes.hub.address(0);
            break;
        }
        const u64 start = nodes.hub.now();
        const u32 sequence = nodes[0].connect(record.data());
        ASSERT_NE(sequence, 0u);
        ASSERT_TRUE(nodes.runUntil([&] { return !nodes.heard[0]->events.empty(); }, 6000));
        // Exactly one event: the hellos repeated during the wait report nothing of their own.
        ASSERT_EQ(nodes.heard[0]->events.size(), 1u);
        const Event& failed = nodes.heard[0]->events[0];
        EXPECT_EQ(failed.type, Heard::Failed);
        EXPECT_EQ(failed.sequence, sequence);
        EXPECT_EQ(failed.error, FakeP2pHub::kErrorNoAnswer);
        EXPECT_EQ(failed.at, start + FakeP2pHub::kConnectTimeoutMs);
        EXPECT_EQ(nodes[0].handleOf(1), -1);
        EXPECT_FALSE(nodes[0].pendingTask(sequence));
    }
}

TEST(FakeP2pHubConnect, HellosRepeatEveryQuarterSecondUntilOneGetsThrough) {
    Nodes nodes(2);
    nodes.hub.block(0, 1);
    const u64 start = nodes.hub.now();
    nodes[0].connect(nodes.hub.address(1).data());
    // Repeats fall due at 250, 500, 750 and 1000 ms, while the pair is blocked. The pair opens at
    // 1100, so the hello at 1250 is the first through, and without delay its answer comes in the
    // same millisecond.
    nodes.step(1100);
    nodes.hub.unblock(0, 1);
    ASSERT_TRUE(nodes.runUntil([&] { return !nodes.heard[0]->events.empty(); }, 1000));
    ASSERT_EQ(nodes.heard[0]->events[0].type, Heard::Done);
    EXPECT_EQ(nodes.heard[0]->events[0].at, start + 1250);
}

TEST(FakeP2pHubConnect, CancelledTaskFailsAtTheNextPollAndItsAnswerIsIgnored) {
    Nodes nodes(2);
    nodes.hub.setLinkBoth(0, 1, LinkSettings{.delayMs = 100});
    const u32 sequence = nodes[0].connect(nodes.hub.address(1).data());
    nodes[0].cancel(sequence);
    EXPECT_TRUE(nodes.heard[0]->events.empty());
    // The clock has not moved since the connect: a cancellation needs a poll to be reported, but
    // no advance.
    nodes[0].poll();
    ASSERT_EQ(nodes.heard[0]->events.size(), 1u);
    EXPECT_EQ(nodes.heard[0]->events[0].type, Heard::Failed);
    EXPECT_EQ(nodes.heard[0]->events[0].error, FakeP2pHub::kErrorCancelled);
    // The answer to the hello already sent comes back to nobody; a second cancel does nothing.
    nodes[0].cancel(sequence);
    // The round trip takes 200 ms, so the late answer is well past by then.
    nodes.step(1000);
    EXPECT_EQ(nodes.heard[0]->events.size(), 1u);
    EXPECT_EQ(nodes[0].handleOf(1), -1);
}

TEST(FakeP2pHubDatagrams, OverTheLimitIsRefusedAndAnUnlinkedHandleTakesNothing) {
    Nodes nodes(2);
    const s32 ab = nodes.join(0, 1);
    // The limit itself passes. One byte more is refused, and so is a null pointer with a nonzero
    // size, which makes two refusals. The handle after ab has no link and counts as unroutable.
    nodes.send(0, ab, numbered(1, FakeP2pHub::kDatagramMax));
    nodes.send(0, ab, numbered(2, FakeP2pHub::kDatagramMax + 1));
    nodes.send(0, ab + 1, numbered(3));
    nodes[0].send(ab, nullptr, 4);
    nodes.step();
    EXPECT_EQ(nodes.heard[1]->numbers(), std::vector<u32>{1});
    EXPECT_EQ(nodes.heard[1]->events[0].bytes.size(), FakeP2pHub::kDatagramMax);
    EXPECT_EQ(nodes[0].refused, 2u);
    EXPECT_EQ(nodes[0].unroutable, 1u);
    // Refused and unroutable sends never reach the link. The hello sent by join is not in this
    // count either.
    EXPECT_EQ(nodes.hub.counts(0, 1).sent, 1u);
}

TEST(FakeP2pHubDatagrams, LossRateFollowsTheSetting) {
    for (const f32 loss : {0.1f, 0.5f}) {
        SCOPED_TRACE(loss);
        Nodes nodes(2);
        const s32 ab = nodes.join(0, 1);
        nodes.hub.setLink(0, 1, LinkSettings{.loss = loss});
        // With 10000 sends the rate's standard deviation is at most 0.005, so the tolerance of
        // 0.02 is four of them or more. The count also stays below 65536, where the numbers would
        // wrap and break the sorted check.
        constexpr u32 kCount = 10000;
        for (u32 i = 0; i < kCount; ++i)
            nodes.send(0, ab, numbered(i));
        nodes.step();
        const u32 lost = nodes.hub.counts(0, 1).lost;
        EXPECT_EQ(nodes.hub.counts(0, 1).sent, kCount);
        EXPECT_NEAR(static_cast<f32>(lost) / kCount, loss, 0.02f);
        // Node 1 answered the hello without an event, so its list holds datagrams alone.
        EXPECT_EQ(nodes.heard[1]->events.size(), kCount - lost);
        // The survivors keep their order.
        const std::vector<u32> got = nodes.heard[1]->numbers();
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
}

TEST(FakeP2pHubDatagrams, JitterKeepsTheOrderAndOnlyReorderingBreaksIt) {
    struct Case {
        const char* name;
        f32 reorder;
    };
    for (const Case& c : {Case{"jitter alone", 0.0f}, Case{"jitter and reordering", 0.2f}}) {
        SCOPED_TRACE(c.name);
        Nodes nodes(2);
        const s32 ab = nodes.join(0, 1);
        // Jitter far past the gap between datagrams: without the link's order they would cross.
        nodes.hub.setLink(0, 1, LinkSettings{.delayMs = 5, .jitterMs = 30, .reorder = c.reorder});
        constexpr u32 kCount = 500;
        std::vector<u32> sent;
        for (u32 i = 0; i < kCount; ++i) {
            nodes.send(0, ab, numbered(i));
            sent.push_back(i);
            nodes.step();
        }
        // Delay and jitter come to at most 35 ms, so this last step brings in what is still on the
        // way.
        nodes.step(200);
        std::vector<u32> got = nodes.heard[1]->numbers();
        // An exact comparison is fine here, as the value is the literal from the case table,
        // passed on unchanged.
        if (c.reorder == 0.0f) {
            EXPECT_EQ(got, sent);
            EXPECT_EQ(nodes.hub.counts(0, 1).reordered, 0u);
        } else {
            EXPECT_NE(got, sent);
            EXPECT_NEAR(static_cast<f32>(nodes.hub.counts(0, 1).reordered) / kCount, c.reorder, 0.05f);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, sent); // each once, none lost
        }
    }
}

TEST(FakeP2pHubDatagrams, DuplicateArrivesRightAfterItsFirstCopy) {
    Nodes nodes(2);
    const s32 ab = nodes.join(0, 1);
    nodes.hub.setLink(0, 1, LinkSettings{.delayMs = 3, .duplicate = 0.25f});
    constexpr u32 kCount = 2000;
    for (u32 i = 0; i < kCount; ++i)
        nodes.send(0, ab, numbered(i));
    nodes.step(10);
    const std::vector<u32> got = nodes.heard[1]->numbers();
    const u32 duplicated = nodes.hub.counts(0, 1).duplicated;
    EXPECT_NEAR(static_cast<f32>(duplicated) / kCount, 0.25f, 0.03f);
    ASSERT_EQ(got.size(), kCount + duplicated);
    // Every number in order, a duplicate directly behind its first copy.
    u32 next = 0;
    // `next` counts distinct numbers. 0, 1, 1, 2 passes, the second 1 being skipped; 0, 1, 2, 1
    // fails, because the late copy meets next == 3.
    for (u32 i = 0; i < got.size(); ++i) {
        if (i > 0 && got[i] == got[i - 1])
            continue;
        ASSERT_EQ(got[i], next) << i;
        ++next;
    }
    EXPECT_EQ(next, kCount);
}

TEST(FakeP2pHubDatagrams, BlockedPairCarriesNothingEitherWayWhileTheOthersDo) {
    Nodes nodes(3);
    const s32 ab = nodes.join(0, 1);
    const s32 ac = nodes.join(0, 2);
    nodes.join(2, 1);
    // Node 2 never called connect for node 0; it got this handle by answering node 0's hello.
    const s32 ca = nodes[2].handleOf(0);
    ASSERT_GE(ca, 0);
    nodes.hub.block(0, 2);
    nodes.send(0, ac, numbered(1));
    nodes.send(0, -1, numbered(2)); // every linked peer
    nodes.send(2, ca, numbered(3));
    nodes.send(0, ab, numbered(4));
    nodes.step();
    EXPECT_EQ(nodes.heard[1]->numbers(), (std::vector<u32>{2, 4}));
    EXPECT_TRUE(nodes.heard[2]->of(Heard::Datagram).empty());
    EXPECT_TRUE(nodes.heard[0]->of(Heard::Datagram).empty());
    // Datagram 1 and node 2's share of the send to -1. The same send still reached node 1, so one
    // blocked peer does not stop the rest.
    EXPECT_EQ(nodes.hub.counts(0, 2).blocked, 2u);
    EXPECT_EQ(nodes.hub.counts(2, 0).blocked, 1u);
    EXPECT_EQ(nodes.hub.counts(0, 1).blocked, 0u);

    nodes.hub.unblock(0, 2);
    nodes.send(0, ac, numbered(5));
    nodes.step();
    // Blocked datagrams are dropped, not held back: 1 and 2 do not turn up once the pair is open
    // again.
    EXPECT_EQ(nodes.heard[2]->numbers(), std::vector<u32>{5});
}

TEST(FakeP2pHubPeers, PeerHeardFromStaysAndASilentOneIsLostOnBothSides) {
    Nodes nodes(2);
    nodes.hub.setPeerTimeout(1000);
    const s32 ab = nodes.join(0, 1);
    const s32 ba = nodes[1].handleOf(0);
    // Traffic every 500 ms each way keeps the link for longer than the timeout many times.
    for (u32 i = 0; i < 10; ++i) {
        nodes.send(0, ab, numbered(i));
        nodes.send(1, ba, numbered(i));
        nodes.step(500);
    }
    EXPECT_TRUE(nodes.heard[0]->of(Heard::Lost).empty());
    EXPECT_TRUE(nodes.heard[1]->of(Heard::Lost).empty());

    // The last sends went out just before the final step of 500 ms and, without delay, arrived at
    // its start. Silence is counted from that arrival, not from the poll that delivered them.
    const u64 lastHeard = nodes.hub.now() - 500; // the last datagrams arrived at once
    nodes.hub.block(0, 1);
    ASSERT_TRUE(nodes.runUntil(
        [&] { return !nodes.heard[0]->of(Heard::Lost).empty() && !nodes.heard[1]->of(Heard::Lost).empty(); },
        2000));
    for (u32 side : {0u, 1u}) {
        const std::vector<Event> lost = nodes.heard[side]->of(Heard::Lost);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].peer, side == 0 ? ab : ba);
        EXPECT_EQ(lost[0].error, FakeP2pHub::kErrorSilent);
        // The silence has to exceed the timeout: at 1000 ms the peer is still there, at 1001 it is
        // lost. Last heard at 4500, it is lost at 5501.
        EXPECT_EQ(lost[0].at, lastHeard + 1001);
    }
    EXPECT_EQ(nodes[0].handleOf(1), -1);
    nodes.send(0, ab, numbered(99));
    EXPECT_EQ(nodes[0].unroutable, 1u);
}

TEST(FakeP2pHubPeers, ClosedHandleTakesNothingAndThePeerLosesTheCloser) {
    Nodes nodes(2);
    nodes.hub.setPeerTimeout(1000);
    const s32 ab = nodes.join(0, 1);
    const s32 ba = nodes[1].handleOf(0);
    nodes.send(1, ba, numbered(1)); // in flight while A closes
    nodes[0].close(ab);
    nodes.send(0, ab, numbered(2));
    EXPECT_EQ(nodes[0].unroutable, 1u);
    // Longer than the peer timeout, so node 1 gives up on the closer, which has gone silent. No
    // notice of the close reaches it sooner.
    nodes.step(1500);
    EXPECT_TRUE(nodes.heard[0]->of(Heard::Datagram).empty());
    EXPECT_TRUE(nodes.heard[0]->of(Heard::Lost).empty());
    // Node 1's datagram arrived after the close: it is counted here and not passed to the
    // listener. The closer gets no Lost event for its own close.
    EXPECT_EQ(nodes[0].unexpected, 1u);
    ASSERT_EQ(nodes.heard[1]->of(Heard::Lost).size(), 1u);
    EXPECT_EQ(nodes.heard[1]->of(Heard::Lost)[0].peer, ba);

    // Connecting again gives a new handle.
    const s32 again = nodes.join(0, 1);
    EXPECT_GE(again, FakeP2pHub::kFirstHandle);
    EXPECT_NE(again, ab);
}

TEST(FakeP2pHub, EndpointOutlivingItsHubNeitherSendsNorConnects) {
    // Held by pointer so that the test can destroy the hub while the endpoint lives on.
    auto hub = std::make_unique<FakeP2pHub>(2, 1);
    std::unique_ptr<FakeP2pHub::Endpoint> endpoint = hub->makeEndpoint(0);
    const FakeP2pHub::Address record = hub->address(1);
    EXPECT_TRUE(hub->makeEndpoint(0) == nullptr); // one a node
    EXPECT_TRUE(hub->makeEndpoint(2) == nullptr);
    hub.reset();
    // 0 is the answer of a connect that could not start. The send and poll below have no
    // expectation; they only have to return.
    EXPECT_EQ(endpoint->connect(record.data()), 0u);
    const u8 byte = 1;
    endpoint->send(-1, &byte, 1);
    endpoint->poll();
}

// One lossy, jittery, reordering and duplicating exchange: what arrived where, when.
std::vector<std::pair<u64, u32>> trace(u32 seed) {
    Nodes nodes(3, seed);
    const s32 ab = nodes.join(0, 1);
    const s32 ac = nodes.join(0, 2);
    nodes.hub.setAllLinks(
        LinkSettings{.loss = 0.2f, .delayMs = 4, .jitterMs = 9, .reorder = 0.1f, .duplicate = 0.1f});
    for (u32 i = 0; i < 300; ++i) {
        // Even numbers go to node 1 and odd ones to node 2, so both links draw on the hub's
        // randomness in turn.
        nodes.send(0, i % 2 == 0 ? ab : ac, numbered(i));
        nodes.step();
    }
    nodes.step(100);
    std::vector<std::pair<u64, u32>> out;
    // The node goes above the 16-bit number: 299 at node 2 becomes 0x2012B. Node 1's datagrams
    // come first, then node 2's, so the list is not in time order overall.
    for (u32 node : {1u, 2u})
        for (const Event& e : nodes.heard[node]->of(Heard::Datagram))
            out.push_back({e.at, node << 16 | e.bytes[0] | e.bytes[1] << 8});
    return out;
}

TEST(FakeP2pHub, SameSeedGivesTheSameTraffic) {
    const std::vector<std::pair<u64, u32>> first = trace(11);
    // With a fifth lost and a tenth doubled, about 260 of 300 are expected. The bound keeps two
    // nearly empty traces from passing as equal.
    EXPECT_GT(first.size(), 200u);
    EXPECT_EQ(trace(11), first);
    EXPECT_NE(trace(12), first);
}

} // namespace fake_p2p_hub_test
