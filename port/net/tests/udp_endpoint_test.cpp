/*
 * Drives UdpEndpoint through its public calls and checks what its listener hears, what goes over
 * the wire and what its counters say. Loopback holds a stack, a clock that moves only when a test
 * advances it, and nodes that pair an endpoint with its Recorder; because of that clock, timeouts
 * of seconds are tested at once. Datagrams still need real time to arrive, so pumpUntil polls the
 * nodes until a condition holds. RawPeer is a bare socket for tests that read or write the wire
 * bytes themselves. Most tests run on both stacks, while those that time HELLOs exactly use the
 * fake one.
 */
#include "port/net/udp_endpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

namespace udp_endpoint_test {

using port::Ipv4Endpoint;
using port::UdpAddress;
using port::UdpEndpoint;
using port::UdpError;
using port::UdpSendResult;

// Keeps the listener calls in the order they came, one list per kind, so a test can look at them
// after polling.
struct Recorder final : port::UdpEndpointListener {
    struct Done {
        u32 sequence;
        s32 peer;
    };
    struct Failed {
        u32 sequence;
        UdpError error;
    };
    struct Lost {
        s32 peer;
        UdpError error;
    };
    struct Datagram {
        s32 peer;
        std::vector<u8> bytes;
    };

    void onConnectDone(u32 sequence, s32 peer) override { done.push_back({sequence, peer}); }
    void onConnectFailed(u32 sequence, UdpError error) override { failed.push_back({sequence, error}); }
    void onPeerLost(s32 peer, UdpError error) override { lost.push_back({peer, error}); }
    void onDatagram(s32 peer, const u8* data, u32 size) override {
        // The bytes are copied, so they can be compared long after the delivery has returned. The
        // entry is added before onData runs, so the callback finds its own datagram in the list.
        datagrams.push_back({peer, std::vector<u8>(data, data + size)});
        if (onData)
            onData(peer);
    }

    // The handle a finished connect task gave, 0 while it has not.
    s32 doneWith(u32 sequence) const {
        // 0 can stand for "not finished" because the tests hold every handle to be above 0.
        for (const Done& d : done)
            if (d.sequence == sequence)
                return d.peer;
        return 0;
    }
    // Looks at failures only; false means that the task succeeded or is still running.
    bool failedWith(u32 sequence) const {
        for (const Failed& f : failed)
            if (f.sequence == sequence)
                return true;
        return false;
    }

    std::vector<Done> done;
    std::vector<Failed> failed;
    std::vector<Lost> lost;
    std::vector<Datagram> datagrams;
    std::function<void(s32 peer)> onData; // runs inside the delivery
};

// Endpoints on one stack sharing a clock the test drives.
class Loopback {
public:
    // Held by unique_ptr so that its address never changes: the endpoint keeps a pointer to
    // `events` and the tests keep Node pointers while the list grows.
    struct Node {
        std::unique_ptr<UdpEndpoint> udp;
        Recorder events;
        // The endpoint's own address in wire form, filled in by add(); other nodes pass it to
        // connect().
        u8 record[port::kUdpAddressSize];
    };

    explicit Loopback(std::unique_ptr<port::NetStack> stack) : mpStack(std::move(stack)) {}

    port::NetStack& stack() { return *mpStack; }
    u64 now() const { return mNow; }
    // Moves the clock only. What falls due is noticed at the next poll.
    void advance(u64 ms) { mNow += ms; }

    // The default limit of 60000 ms is longer than any test using it advances the clock, so no
    // peer is lost by accident. A nonce of 0 leaves the choice to the endpoint, which then has a
    // non-zero one of its own. Null when the endpoint cannot be opened.
    Node* add(u32 silenceLimitMs = 60000, Ipv4Endpoint local = {port::kIpv4Loopback, 0}, u64 nonce = 0) {
        auto node = std::make_unique<Node>();
        port::UdpEndpointConfig config;
        config.local = local;
        config.nonce = nonce;
        config.silenceLimitMs = silenceLimitMs;
        // The clock reads this object through `this`, so a Loopback must stay where it is once it
        // has nodes.
        config.clock = [this] { return mNow; };
        node->udp = UdpEndpoint::open(*mpStack, std::move(config));
        if (node->udp == nullptr)
            return nullptr;
        node->udp->setListener(&node->events);
        node->udp->addressRecord(node->record);
        mNodes.push_back(std::move(node));
        return mNodes.back().get();
    }
    // Destroys the node with its endpoint, which frees the port; the pointer passed in is dead
    // afterwards.
    void remove(Node* node) {
        for (auto it = mNodes.begin(); it != mNodes.end(); ++it)
            if (it->get() == node) {
                // erase invalidates the iterator, hence the return straight after it.
                mNodes.erase(it);
                return;
            }
    }

    void pollAll() {
        for (auto& node : mNodes)
            node->udp->poll();
    }

    // Polls every endpoint until `done` holds, waiting on their sockets in between; false when
    // `boundMs` of real time pass first. The driven clock stands still meanwhile.
    bool pumpUntil(const std::function<bool()>& done, u32 boundMs = 5000) {
        // The limit runs on the real clock, as the driven one stands still and would never reach
        // it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            // Polling comes before the check, so a condition that needs no more traffic is met in
            // the first round without any waiting.
            pollAll();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // At most 1 ms per node: a round over two quiet nodes takes about 2 ms, and traffic
            // for one node is not held up long by waiting on another.
            for (auto& node : mNodes)
                node->udp->waitReadable(1);
        }
    }

    // Connects `from` to `to`; the handle `from` knows `to` by, 0 when the task failed.
    s32 connect(Node& from, const Node& to) {
        // connect() only starts the task and returns its number; the outcome reaches the Recorder
        // from inside a later poll.
        const u32 sequence = from.udp->connect(to.record);
        // Stops on either outcome. With the driven clock at rest a silent peer cannot time the
        // task out, so the wait then ends at the real-time bound and gives 0.
        const bool ended = pumpUntil(
            [&] { return from.events.doneWith(sequence) != 0 || from.events.failedWith(sequence); });
        return ended ? from.events.doneWith(sequence) : 0;
    }

private:
    // Declared before the nodes, so it is destroyed after them and outlives the sockets their
    // endpoints opened on it.
    std::unique_ptr<port::NetStack> mpStack;
    // Milliseconds, read by every node, so all endpoints of a test agree on the time.
    u64 mNow = 100000;
    std::vector<std::unique_ptr<Node>> mNodes;
};

// A pattern in which neighbouring bytes differ, so shifted or cut data shows. It wraps at 256:
// seed 250 gives 250, 1, 8. The seed tells payloads of one test apart.
std::vector<u8> bytes(u32 size, u8 seed) {
    std::vector<u8> out(size);
    for (u32 i = 0; i < size; ++i)
        out[i] = static_cast<u8>(seed + i * 7);
    return out;
}

// The wire as a peer of another make would write it: magic 0x7032, version 1, kind, the sender's
// nonce, then the target nonce (HELLO 1, HELLO-ACK 2) or the payload (DATA 3), all big-endian.
std::vector<u8> wire(u8 kind, u64 nonce, const std::vector<u8>& rest) {
    // Four fixed bytes and eight of nonce make a 12-byte header, so a HELLO with its target nonce
    // is 20 bytes long. `kind` is not checked, which lets tests send unknown kinds.
    std::vector<u8> out = {0x70, 0x32, 1, kind};
    // The highest byte goes first. The shift must be signed, as the loop ends when it reaches -8.
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<u8>(nonce >> shift));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}
// Writes the target nonce of a HELLO or its answer: 77 becomes seven zero bytes and 0x4D.
std::vector<u8> be64(u64 value) {
    std::vector<u8> out;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<u8>(value >> shift));
    return out;
}

// A bare socket on the stack, standing for a peer or a silent port.
struct RawPeer {
    // Does not stop on failure; tests check `bound` before they use the socket, which may be null
    // otherwise.
    explicit RawPeer(port::NetStack& stack, Ipv4Endpoint local = {port::kIpv4Loopback, 0}) {
        socket = stack.openUdp();
        bound = socket != nullptr && socket->bind(local) && socket->localEndpoint(&endpoint);
    }
    void sendTo(const std::vector<u8>& data, const Ipv4Endpoint& to) {
        socket->sendTo(data.data(), static_cast<u32>(data.size()), to);
    }
    // The next datagram, waiting up to `boundMs`; empty when none came.
    std::vector<u8> receive(u32 boundMs = 5000) {
        // Larger than any datagram the tests exchange, so none is cut.
        std::vector<u8> buffer(2048);
        if (!socket->waitReadable(boundMs))
            return {};
        const s32 size = socket->receiveFrom(buffer.data(), static_cast<u32>(buffer.size()), nullptr);
        // Empty datagrams and failed reads also come out as an empty vector. The callers expect
        // datagrams with a header, so they can read "empty" as "nothing came".
        buffer.resize(size > 0 ? static_cast<u32>(size) : 0);
        return buffer;
    }
    std::unique_ptr<port::UdpSocket> socket;
    Ipv4Endpoint endpoint;
    bool bound = false;
};

struct StackCase {
    const char* name;
    std::unique_ptr<port::NetStack> (*make)();
};

// GoogleTest finds this by the type's namespace and prints the stack's name for a parameter, not
// its raw bytes.
void PrintTo(const StackCase& stack, std::ostream* out) {
    *out << stack.name;
}

std::unique_ptr<port::NetStack> makePosix() {
    return port::createPosixNetStack();
}
std::unique_ptr<port::NetStack> makeFake() {
    return std::make_unique<port::FakeNetStack>();
}

class UdpEndpointLoopback : public testing::TestWithParam<StackCase> {
protected:
    // GoogleTest builds a new fixture for each test and parameter, so every run starts with its
    // own stack, clock and nodes.
    Loopback net{GetParam().make()};
};

TEST(UdpAddressRecord, LaysOutAddressPortNonceAndFlagsBigEndian) {
    const UdpAddress address{{port::kIpv4Loopback, 0x1234}, 0x0102030405060708ull, port::kUdpAddressIpv4};
    u8 record[port::kUdpAddressSize];
    // Filled with a value that is not expected anywhere, so a byte the writer skips is caught,
    // above all the two zero bytes after the port.
    std::fill(std::begin(record), std::end(record), u8{0xEE});
    port::writeUdpAddress(address, record);
    // Bytes 0 to 3 are the address, 4 and 5 the port, 6 and 7 zero, 8 to 15 the nonce, and 16 to
    // 19 the flags, each with its highest byte first.
    const u8 expected[port::kUdpAddressSize] = {0x7F, 0x00, 0x00, 0x01, 0x12, 0x34, 0x00, 0x00, 0x01, 0x02,
                                                0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x00, 0x01};
    EXPECT_TRUE(std::equal(std::begin(record), std::end(record), std::begin(expected)));

    UdpAddress read;
    ASSERT_TRUE(port::readUdpAddress(expected, &read));
    EXPECT_EQ(read, address);
}

TEST(UdpAddressRecord, RefusesRecordsThatAreNotPlainIpv4) {
    struct Case {
        const char* name;
        u32 offset;
        u8 value;
    };
    // Each case changes one byte of a valid record, so a refusal can only come from that byte.
    const Case cases[] = {
        {"no IPv4 flag", 19, 0x00},          {"an unknown flag", 19, 0x03}, {"a high flag", 16, 0x80},
        {"padding after the port", 6, 0x01}, {"port 0", 4, 0x00},           {"address 0", 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 record[port::kUdpAddressSize];
        // 1.0.0.0:256 is valid apart from the byte each case changes.
        port::writeUdpAddress(UdpAddress{{0x01000000, 0x0100}, 9, port::kUdpAddressIpv4}, record);
        record[c.offset] = c.value;
        // Filled with sevens so that a partly written result would differ from it below.
        UdpAddress read{{7, 7}, 7, 7};
        EXPECT_FALSE(port::readUdpAddress(record, &read));
        EXPECT_EQ(read, (UdpAddress{{7, 7}, 7, 7})) << "nothing is written on refusal";
    }
}

TEST_P(UdpEndpointLoopback, ConnectsBothWaysAndCarriesDatagramsBothWays) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    ASSERT_TRUE(a && b);
    // No nonce was configured, so each endpoint chose its own: not 0, and not the same as the
    // other's.
    EXPECT_NE(a->udp->address().nonce, 0u);
    EXPECT_NE(a->udp->address().nonce, b->udp->address().nonce);

    const s32 aToB = net.connect(*a, *b);
    ASSERT_GT(aToB, 0);
    // B answered A's HELLO and knows A already; its own connect ends with that same handle.
    EXPECT_EQ(b->udp->peerCount(), 1u);
    const s32 bToA = net.connect(*b, *a);
    ASSERT_GT(bToA, 0);
    // Connecting back must reuse the entry made for A's HELLO and not add a second peer at the
    // same end point.
    EXPECT_EQ(b->udp->peerCount(), 1u);
    EXPECT_EQ(a->udp->peerCount(), 1u);
    Ipv4Endpoint seen;
    ASSERT_TRUE(b->udp->peerEndpoint(bToA, &seen));
    EXPECT_EQ(seen, a->udp->address().endpoint);

    // The two payloads differ in length and seed, so one delivered in the wrong direction could
    // not pass for the other.
    const std::vector<u8> ab = bytes(100, 1);
    const std::vector<u8> ba = bytes(37, 2);
    EXPECT_EQ(a->udp->send(aToB, ab.data(), 100), UdpSendResult::Sent);
    EXPECT_EQ(b->udp->send(bToA, ba.data(), 37), UdpSendResult::Sent);
    // Waits for both directions, as either may arrive first.
    ASSERT_TRUE(net.pumpUntil([&] { return !a->events.datagrams.empty() && !b->events.datagrams.empty(); }));
    EXPECT_EQ(b->events.datagrams[0].peer, bToA);
    EXPECT_EQ(b->events.datagrams[0].bytes, ab);
    EXPECT_EQ(a->events.datagrams[0].peer, aToB);
    EXPECT_EQ(a->events.datagrams[0].bytes, ba);
    EXPECT_TRUE(a->events.failed.empty());
    EXPECT_TRUE(b->events.failed.empty());
    EXPECT_EQ(a->udp->pendingConnects(), 0u);
}

TEST_P(UdpEndpointLoopback, SendsToEveryPeerWithHandleMinusOne) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    Loopback::Node* c = net.add();
    ASSERT_TRUE(a && b && c);
    // Only A connects. B and C know A from its HELLO, which is enough for them to accept its data.
    const s32 toB = net.connect(*a, *b);
    const s32 toC = net.connect(*a, *c);
    ASSERT_TRUE(toB > 0 && toC > 0);
    EXPECT_NE(toB, toC);

    const std::vector<u8> all = bytes(8, 3);
    EXPECT_EQ(a->udp->send(-1, all.data(), 8), UdpSendResult::Sent);
    ASSERT_TRUE(net.pumpUntil([&] { return !b->events.datagrams.empty() && !c->events.datagrams.empty(); }));
    EXPECT_EQ(b->events.datagrams[0].bytes, all);
    EXPECT_EQ(c->events.datagrams[0].bytes, all);
    // 999 was never given out as a handle; the result must say so and not count as sent.
    EXPECT_EQ(a->udp->send(999, all.data(), 8), UdpSendResult::UnknownPeer);
}

TEST_P(UdpEndpointLoopback, CarriesUpTo512BytesAndRefusesLarger) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    ASSERT_TRUE(a && b);
    const s32 peer = net.connect(*a, *b);
    ASSERT_GT(peer, 0);

    struct Case {
        u32 size;
        UdpSendResult result;
    };
    // Covers both sides of the limit: 512 is the largest payload that goes out, 513 the smallest
    // that is refused.
    const Case cases[] = {{0, UdpSendResult::Sent},
                          {1, UdpSendResult::Sent},
                          {512, UdpSendResult::Sent},
                          {513, UdpSendResult::TooLarge},
                          {4096, UdpSendResult::TooLarge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Without this the marker left from the previous case would end the wait below before the
        // new datagrams arrive.
        b->events.datagrams.clear();
        // The size also serves as seed, so the 1-byte case holds the value 1 and cannot be
        // mistaken for the marker 0xA5.
        const std::vector<u8> data = bytes(c.size, static_cast<u8>(c.size));
        EXPECT_EQ(a->udp->send(peer, data.data(), c.size), c.result);
        // A marker after it: once the marker is in, whatever was sent before it is too.
        const u8 marker = 0xA5;
        ASSERT_EQ(a->udp->send(peer, &marker, 1), UdpSendResult::Sent);
        ASSERT_TRUE(net.pumpUntil([&] {
            return !b->events.datagrams.empty() &&
                   b->events.datagrams.back().bytes == std::vector<u8>{marker};
        }));
        if (c.result == UdpSendResult::Sent) {
            ASSERT_EQ(b->events.datagrams.size(), 2u);
            EXPECT_EQ(b->events.datagrams[0].bytes, data);
        } else {
            // The marker alone arrived, so no part of the refused payload was sent.
            EXPECT_EQ(b->events.datagrams.size(), 1u);
        }
    }
}

TEST_P(UdpEndpointLoopback, SaysHelloAgainUntilThePeerAppears) {
    Loopback::Node* a = net.add();
    ASSERT_TRUE(a);
    Ipv4Endpoint port;
    u8 record[port::kUdpAddressSize];
    u32 sequence = 0;
    {
        // The port is held, silent, by a bare socket until the peer opens there.
        RawPeer silent(net.stack());
        ASSERT_TRUE(silent.bound);
        // Kept outside the block, because the real peer must later open on exactly this port.
        port = silent.endpoint;
        // Nonce 0, since the peer that will open there does not exist yet. Its HELLOs carry target
        // 0, and the endpoint opened below accepts that.
        port::writeUdpAddress(UdpAddress{port, 0, port::kUdpAddressIpv4}, record);
        sequence = a->udp->connect(record);
        const std::vector<u8> hello = wire(1, a->udp->address().nonce, be64(0));
        EXPECT_EQ(silent.receive(), hello);
        // Each step reaches exactly the next HELLO time. The bytes must repeat unchanged, as it is
        // the same task asking again.
        for (int retry = 0; retry < 3; ++retry) {
            net.advance(port::kUdpHelloIntervalMs);
            a->udp->poll();
            EXPECT_EQ(silent.receive(), hello) << "retry " << retry;
        }
    }
    // The bare socket was closed at the end of the block, so the port can be bound again.
    Loopback::Node* b = net.add(60000, port);
    ASSERT_TRUE(b);
    // pumpUntil does not move the clock, so the next HELLO has to be made due first. The connect
    // is then 1000 ms old, well within its limit.
    net.advance(port::kUdpHelloIntervalMs);
    ASSERT_TRUE(net.pumpUntil([&] { return a->events.doneWith(sequence) != 0; }));
    EXPECT_TRUE(a->events.failed.empty());
    EXPECT_EQ(b->udp->peerCount(), 1u);
}

TEST_P(UdpEndpointLoopback, ConnectToASilentPortFailsAfterFiveSeconds) {
    Loopback::Node* a = net.add();
    RawPeer silent(net.stack());
    ASSERT_TRUE(a && silent.bound);
    u8 record[port::kUdpAddressSize];
    port::writeUdpAddress(UdpAddress{silent.endpoint, 0, port::kUdpAddressIpv4}, record);
    const u32 sequence = a->udp->connect(record);
    EXPECT_NE(sequence, 0u);

    // One millisecond before the limit the task must still be open; the single step after it must
    // end it.
    net.advance(port::kUdpConnectTimeoutMs - 1);
    a->udp->poll();
    EXPECT_TRUE(a->events.failed.empty());
    EXPECT_EQ(a->udp->pendingConnects(), 1u);
    net.advance(1);
    a->udp->poll();
    // Exactly one report: the task is removed as it fails, which the pending count below confirms.
    ASSERT_EQ(a->events.failed.size(), 1u);
    EXPECT_EQ(a->events.failed[0].sequence, sequence);
    EXPECT_EQ(a->events.failed[0].error, UdpError::ConnectTimedOut);
    EXPECT_EQ(a->udp->pendingConnects(), 0u);
    EXPECT_TRUE(a->events.done.empty());
}

// On the fake stack every HELLO is queued at once, so the cadence can be timed to the millisecond.
TEST(UdpEndpointHello, GoesOutEvery250MsUntilTheFifthSecond) {
    Loopback net(makeFake());
    Loopback::Node* a = net.add();
    RawPeer silent(net.stack());
    ASSERT_TRUE(a && silent.bound);
    u8 record[port::kUdpAddressSize];
    port::writeUdpAddress(UdpAddress{silent.endpoint, 77, port::kUdpAddressIpv4}, record);
    const u64 start = net.now();
    const u32 sequence = a->udp->connect(record);
    // The record's nonce 77 must come back as the target of every HELLO.
    const std::vector<u8> hello = wire(1, a->udp->address().nonce, be64(77));

    std::vector<u64> helloAt;
    u64 failedAt = 0;
    // Runs a second past the limit to show that nothing is sent once the task has failed.
    for (u64 t = 0; t <= 6000; ++t) {
        // Moves the clock to start + t: by 0 in the first round and by 1 ms in each later one.
        net.advance(start + t - net.now());
        a->udp->poll();
        // Takes everything that waits, so two HELLOs in the same millisecond would be recorded
        // twice.
        for (std::vector<u8> got = silent.receive(0); !got.empty(); got = silent.receive(0)) {
            EXPECT_EQ(got, hello);
            helloAt.push_back(t);
        }
        if (failedAt == 0 && a->events.failedWith(sequence))
            failedAt = t;
    }
    std::vector<u64> expected;
    // Gives 0, 250 and so on up to 4750, which is 20 HELLOs. At 5000 the task fails and sends no
    // more.
    for (u64 t = 0; t < 5000; t += 250)
        expected.push_back(t);
    EXPECT_EQ(helloAt, expected);
    EXPECT_EQ(failedAt, 5000u);
    ASSERT_EQ(a->events.failed.size(), 1u);
    EXPECT_EQ(a->events.failed[0].error, UdpError::ConnectTimedOut);
}

TEST(UdpEndpointHello, AStalledPollSaysHelloOnceNotInABurst) {
    Loopback net(makeFake());
    Loopback::Node* a = net.add();
    RawPeer silent(net.stack());
    ASSERT_TRUE(a && silent.bound);
    u8 record[port::kUdpAddressSize];
    port::writeUdpAddress(UdpAddress{silent.endpoint, 0, port::kUdpAddressIpv4}, record);
    a->udp->connect(record);
    // No poll has run yet, so the first HELLO is sent by connect() itself.
    EXPECT_FALSE(silent.receive(0).empty());
    // Seven intervals of 250 ms fit into 1900, yet the late poll may send only one HELLO.
    net.advance(1900);
    a->udp->poll();
    EXPECT_FALSE(silent.receive(0).empty());
    EXPECT_TRUE(silent.receive(0).empty());
    // The next HELLO is due at 1900 + 250 = 2150, counted from the late one. This poll is at 2149
    // and must stay silent.
    net.advance(249);
    a->udp->poll();
    EXPECT_TRUE(silent.receive(0).empty()) << "the next one is 250 ms after the late one";
    net.advance(1);
    a->udp->poll();
    EXPECT_FALSE(silent.receive(0).empty());
}

TEST_P(UdpEndpointLoopback, ConnectTasksEndOnlyInsidePoll) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    ASSERT_TRUE(a && b);
    u8 refused[port::kUdpAddressSize];
    // A copy is changed, as B's own record is used again for the valid connect.
    std::copy(std::begin(b->record), std::end(b->record), refused);
    refused[19] = 0; // no IPv4 flag

    const u32 bad = a->udp->connect(refused);
    const u32 cancelled = a->udp->connect(b->record);
    // The HELLO left with connect(), so B will still answer a task that no longer exists.
    a->udp->cancel(cancelled);
    a->udp->cancel(12345); // no such task: nothing
    EXPECT_NE(bad, cancelled);
    EXPECT_TRUE(a->events.failed.empty()) << "nothing is reported from inside connect or cancel";

    // B answers the cancelled task's HELLO before A polls: the answer finishes nothing.
    ASSERT_TRUE(b->udp->waitReadable(5000));
    b->udp->poll();
    // Waits until B's answer has reached A's socket, so that the single poll below meets both the
    // cancelled task and its late answer.
    ASSERT_TRUE(a->udp->waitReadable(5000));
    a->udp->poll();
    // Both failures come out of this one poll, in the order the tasks were started.
    ASSERT_EQ(a->events.failed.size(), 2u);
    EXPECT_EQ(a->events.failed[0].sequence, bad);
    EXPECT_EQ(a->events.failed[0].error, UdpError::AddressRefused);
    EXPECT_EQ(a->events.failed[1].sequence, cancelled);
    EXPECT_EQ(a->events.failed[1].error, UdpError::ConnectCancelled);
    // The one refusal counted is B's late answer; the bad address record is reported to the
    // listener but not counted here.
    EXPECT_EQ(a->udp->counters().refused, 1u);
    EXPECT_TRUE(a->events.done.empty());
    // The late answer must not leave B behind as a peer either.
    EXPECT_EQ(a->udp->peerCount(), 0u);
}

TEST_P(UdpEndpointLoopback, APeerSilentPastTheLimitIsLost) {
    Loopback::Node* a = net.add(1000);
    Loopback::Node* b = net.add(1000);
    ASSERT_TRUE(a && b);
    const s32 aToB = net.connect(*a, *b);
    ASSERT_GT(aToB, 0);
    const u8 one = 1;
    // B never called connect, so its listener learns the handle for A only from a delivered
    // datagram.
    a->udp->send(aToB, &one, 1);
    ASSERT_TRUE(net.pumpUntil([&] { return !b->events.datagrams.empty(); }));
    const s32 bToA = b->events.datagrams[0].peer;

    // B speaks at 600 ms, so A hears from it later than B hears from A.
    net.advance(600);
    // From here the two silences differ: B last heard from A at 0 ms, A last heard from B at 600
    // ms.
    b->udp->send(bToA, &one, 1);
    ASSERT_TRUE(net.pumpUntil([&] { return !a->events.datagrams.empty(); }));
    net.advance(400); // exactly the limit: not past it
    net.pollAll();
    EXPECT_TRUE(a->events.lost.empty());
    EXPECT_TRUE(b->events.lost.empty());

    // At 1001 ms B has heard nothing for 1001 ms and gives A up, while A has waited only 401 ms.
    net.advance(1);
    net.pollAll();
    ASSERT_EQ(b->events.lost.size(), 1u);
    EXPECT_EQ(b->events.lost[0].peer, bToA);
    EXPECT_EQ(b->events.lost[0].error, UdpError::PeerSilent);
    EXPECT_TRUE(a->events.lost.empty());
    EXPECT_EQ(b->udp->send(bToA, &one, 1), UdpSendResult::UnknownPeer);

    // At 1601 ms A's silence is 1001 ms as well. B's failed send reached nobody, so it did not
    // restart the count.
    net.advance(600);
    net.pollAll();
    ASSERT_EQ(a->events.lost.size(), 1u);
    EXPECT_EQ(a->events.lost[0].peer, aToB);
    EXPECT_EQ(a->udp->peerCount(), 0u);
}

TEST_P(UdpEndpointLoopback, APeerNobodyAskedForIsForgottenQuietly) {
    Loopback::Node* a = net.add(1000);
    Loopback::Node* b = net.add(1000);
    ASSERT_TRUE(a && b);
    ASSERT_GT(net.connect(*a, *b), 0);
    EXPECT_EQ(b->udp->peerCount(), 1u);
    // B's listener never saw the handle it made for A's HELLO: no loss to report.
    net.advance(1001);
    net.pollAll();
    EXPECT_EQ(b->udp->peerCount(), 0u);
    EXPECT_TRUE(b->events.lost.empty());
    // A asked for this link and was given its handle, so A must be told of the loss that B drops
    // without a word.
    ASSERT_EQ(a->events.lost.size(), 1u);
}

TEST_P(UdpEndpointLoopback, BlockingANamedPeerDropsItsTrafficBothWays) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    Loopback::Node* c = net.add();
    ASSERT_TRUE(a && b && c);
    const s32 aToC = net.connect(*a, *c);
    ASSERT_GT(aToC, 0);
    // C connects as well, so that it holds a handle of its own to send with.
    const s32 cToA = net.connect(*c, *a);
    ASSERT_GT(cToA, 0);

    // Blocking goes by end point, not by handle, so it also covers the connect attempts further
    // down.
    a->udp->setBlocked(c->udp->address().endpoint, true);
    EXPECT_TRUE(a->udp->isBlocked(c->udp->address().endpoint));
    EXPECT_FALSE(a->udp->isBlocked(b->udp->address().endpoint));
    const u8 one = 1;
    EXPECT_EQ(a->udp->send(aToC, &one, 1), UdpSendResult::Blocked);
    // C is not told that it is blocked: its send succeeds and the datagram is dropped on arrival
    // at A.
    EXPECT_EQ(c->udp->send(cToA, &one, 1), UdpSendResult::Sent);
    // One for A's own refused send and one for C's datagram that came in.
    ASSERT_TRUE(net.pumpUntil([&] { return a->udp->counters().blocked == 2; }));
    EXPECT_TRUE(a->events.datagrams.empty());

    // Connecting fails either way, and the link to B is untouched.
    const u32 fromA = a->udp->connect(c->record);
    const u32 fromC = c->udp->connect(a->record);
    const s32 aToB = net.connect(*a, *b);
    EXPECT_GT(aToB, 0);
    // Ends both blocked connects by timeout. The clock stood still while A connected to B, so
    // neither could fail earlier.
    net.advance(port::kUdpConnectTimeoutMs);
    net.pollAll();
    ASSERT_EQ(a->events.failed.size(), 1u);
    EXPECT_EQ(a->events.failed[0].sequence, fromA);
    ASSERT_EQ(c->events.failed.size(), 1u);
    EXPECT_EQ(c->events.failed[0].sequence, fromC);
    // Nothing from A may have reached C while the block was on.
    EXPECT_EQ(c->events.datagrams.size(), 0u);

    a->udp->setBlocked(c->udp->address().endpoint, false);
    // A fresh connect from C must succeed again once the block is lifted.
    EXPECT_GT(net.connect(*c, *a), 0);
}

TEST_P(UdpEndpointLoopback, RefusesMalformedStaleAndStrangersDatagrams) {
    Loopback::Node* b = net.add();
    RawPeer raw(net.stack());
    ASSERT_TRUE(b && raw.bound);
    // Chosen by the test, so it can forge datagrams that differ from the accepted sender by a
    // single value.
    const u64 rawNonce = 0x1111222233334444ull;
    const u64 bNonce = b->udp->address().nonce;
    const Ipv4Endpoint to = b->udp->address().endpoint;

    // By hand: HELLO to B, B answers with its own nonce and ours.
    raw.sendTo(wire(1, rawNonce, be64(bNonce)), to);
    ASSERT_TRUE(net.pumpUntil([&] { return b->udp->peerCount() == 1; }));
    EXPECT_EQ(raw.receive(), wire(2, bNonce, be64(rawNonce)));

    // Valid data with payload 0xC0, which no bad case carries, so a wrongly accepted datagram
    // would show.
    const std::vector<u8> good = wire(3, rawNonce, {0xC0});
    struct Case {
        const char* name;
        std::vector<u8> datagram;
    };
    // The two altered copies differ from the valid datagram in one header byte each, so only that
    // byte can cause the refusal.
    std::vector<u8> badMagic = good;
    badMagic[0] = 0x71;
    std::vector<u8> badVersion = good;
    badVersion[2] = 2;
    const Case cases[] = {
        {"shorter than a header", {0x70, 0x32, 1, 3}},
        {"another magic", badMagic},
        {"another version", badVersion},
        {"an unknown kind", wire(9, rawNonce, {})},
        {"data with another sender nonce", wire(3, rawNonce + 1, {0xC1})},
        {"data with nonce 0", wire(3, 0, {0xC2})},
        {"data over 512 bytes", wire(3, rawNonce, bytes(513, 0))},
        {"a hello aimed at another nonce", wire(1, 5, be64(bNonce + 1))},
        {"a hello one byte short", wire(1, 5, {0, 0, 0, 0, 0, 0, 0})},
        {"an answer to nothing", wire(2, 5, be64(bNonce))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b->events.datagrams.clear();
        const u64 refused = b->udp->counters().refused;
        // The bad datagram goes first and the good one follows on the same socket; once the good
        // one is delivered, the bad one has been handled too.
        raw.sendTo(c.datagram, to);
        raw.sendTo(good, to);
        ASSERT_TRUE(net.pumpUntil([&] { return !b->events.datagrams.empty(); }));
        ASSERT_EQ(b->events.datagrams.size(), 1u);
        EXPECT_EQ(b->events.datagrams[0].bytes, std::vector<u8>{0xC0});
        // Exactly one more refusal: the bad datagram counts once and the good one not at all.
        EXPECT_EQ(b->udp->counters().refused, refused + 1);
        // Neither a forged HELLO nor data with a wrong nonce may add a peer or cost the real one
        // its link.
        EXPECT_EQ(b->udp->peerCount(), 1u);
    }
    // Nothing was answered but the first HELLO.
    EXPECT_TRUE(raw.receive(0).empty());
}

TEST_P(UdpEndpointLoopback, APeerRestartedOnItsPortIsANewPeer) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    ASSERT_TRUE(a && b);
    const s32 first = net.connect(*a, *b);
    ASSERT_GT(first, 0);
    const Ipv4Endpoint port = b->udp->address().endpoint;
    const u64 oldNonce = b->udp->address().nonce;
    // remove() destroys the node and its record, so the old address is saved first.
    u8 oldRecord[port::kUdpAddressSize];
    std::copy(std::begin(b->record), std::end(b->record), oldRecord);
    net.remove(b);

    // Same port but a newly chosen nonce; the nonce is what tells the two endpoints apart.
    Loopback::Node* again = net.add(60000, port);
    ASSERT_TRUE(again);
    ASSERT_NE(again->udp->address().nonce, oldNonce);
    // A record of the old endpoint reaches no one: the new one refuses HELLOs meant for another.
    const u32 stale = a->udp->connect(oldRecord);
    // The clock rests, so A sends just the one HELLO and the count stays at 1.
    ASSERT_TRUE(net.pumpUntil([&] { return again->udp->counters().refused == 1; }));
    EXPECT_EQ(again->udp->peerCount(), 0u);

    // A meets a known end point with a new nonce. It must drop the old handle, report it lost and
    // take the sender as a new peer.
    const s32 second = net.connect(*again, *a);
    ASSERT_GT(second, 0);
    ASSERT_EQ(a->events.lost.size(), 1u);
    EXPECT_EQ(a->events.lost[0].peer, first);
    EXPECT_EQ(a->events.lost[0].error, UdpError::PeerRestarted);
    EXPECT_EQ(a->udp->peerCount(), 1u);
    const u8 one = 1;
    // The old handle must not lead to the new peer, although the end point is the same.
    EXPECT_EQ(a->udp->send(first, &one, 1), UdpSendResult::UnknownPeer);
    // The connect with the old record was never answered, so it can end only by its timeout.
    net.advance(port::kUdpConnectTimeoutMs);
    net.pollAll();
    ASSERT_EQ(a->events.failed.size(), 1u);
    EXPECT_EQ(a->events.failed[0].sequence, stale);
}

TEST_P(UdpEndpointLoopback, AListenerMayCloseAndSendFromInsideADelivery) {
    Loopback::Node* a = net.add();
    Loopback::Node* b = net.add();
    Loopback::Node* c = net.add();
    ASSERT_TRUE(a && b && c);
    const s32 aToB = net.connect(*a, *b);
    const s32 aToC = net.connect(*a, *c);
    ASSERT_TRUE(aToB > 0 && aToC > 0);
    const u8 hello = 7;
    // B made no connect of its own, so it has no handle at hand and sends to all its peers, which
    // here means A.
    b->udp->send(-1, &hello, 1);
    ASSERT_TRUE(net.pumpUntil([&] { return !a->events.datagrams.empty(); }));

    // On B's next datagram A forgets B and tells C.
    a->events.onData = [&](s32 peer) {
        // Closes the very link whose datagram is being delivered, while A is still inside its
        // poll.
        a->udp->close(peer);
        const u8 relay = 8;
        a->udp->send(aToC, &relay, 1);
    };
    const u8 twice[2] = {1, 2};
    // Two datagrams, so that the second reaches A after the first one's callback has closed the
    // link.
    b->udp->send(-1, &twice[0], 1);
    b->udp->send(-1, &twice[1], 1);
    ASSERT_TRUE(net.pumpUntil([&] { return !c->events.datagrams.empty(); }));
    // The second datagram now comes from a stranger. The two deliveries checked below are the 7
    // sent earlier and the first of this pair.
    ASSERT_TRUE(net.pumpUntil([&] { return a->udp->counters().refused == 1; }));
    EXPECT_EQ(a->events.datagrams.size(), 2u) << "the datagram after the close is refused";
    EXPECT_EQ(c->events.datagrams[0].bytes, std::vector<u8>{8});
}

// Runs every TEST_P above once on the system's sockets and once in memory.
INSTANTIATE_TEST_SUITE_P(Stacks, UdpEndpointLoopback,
                         testing::Values(StackCase{"Posix", makePosix}, StackCase{"Fake", makeFake}),
                         [](const testing::TestParamInfo<StackCase>& info) { return info.param.name; });

} // namespace udp_endpoint_test
