/*
 * Checks the stream digest, the message source, the end-marker check and the datagram link, with a
 * fake network stack in place of real sockets. The link tests share LinkPair, whose run() moves a
 * test clock and passes datagrams and acknowledgements between both ends in a fixed order. What
 * the listener delivers goes both to a list of raw messages and to a StreamCheck, so a test can
 * compare bytes as well as the verdict. The same seed must give the same messages, as the lossy
 * test rebuilds the expected stream from the seed alone.
 */
#include "tools/netprobe/probe_link.h"

#include "engine/network/tests/protocol_test_support.h"
#include "port/net/net_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace netprobe;
using protocol_test::NetworkTime;

namespace {

// Bitwise reflected CRC-32 with both inversions: an independent reference.
u32 referenceCrc(const std::vector<u8>& bytes) {
    // With no bytes the loop is skipped and the result is ~0xFFFFFFFF = 0, which is what the
    // digest of an empty stream is compared with.
    u32 crc = 0xFFFFFFFFu;
    for (u8 byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<u8> bytesOf(const std::string& text) {
    return std::vector<u8>(text.begin(), text.end());
}

// The sockets are bound to port 0, so the real port has to be read back. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value.
port::Ipv4Endpoint boundEndpoint(port::UdpSocket& socket) {
    port::Ipv4Endpoint endpoint;
    EXPECT_TRUE(socket.localEndpoint(&endpoint));
    return endpoint;
}

// A sender and a listener over a fake stack, driven 1 ms a pass by the test's clock.
struct LinkPair {
    LinkPair() {
        for (std::unique_ptr<port::UdpSocket>* socket : {&senderSocket, &listenerSocket, &strangerSocket}) {
            *socket = stack.openUdp();
            EXPECT_TRUE((*socket)->bind(port::Ipv4Endpoint{port::kIpv4Loopback, 0}));
        }
        sender = std::make_unique<ProbeLink>(*senderSocket, nullptr);
        // The callback captures this, so a LinkPair must stay where it was built. Each message is
        // copied into the list as well as checked.
        listener = std::make_unique<ProbeLink>(*listenerSocket, [this](u32 kind, const u8* data, u32 size) {
            delivered.emplace_back(data, data + size);
            check.deliver(kind, data, size);
        });
        // Only the sender is told its peer. The listener starts without one and has to learn it
        // from a datagram that verifies.
        sender->setPeer(boundEndpoint(*listenerSocket));
    }
    // Passes until the stream is queued and acknowledged, at most `passes`; true when it was.
    bool run(MessageStream& stream, u32 passes) {
        // The order inside a pass matters: the sender flushes before the listener drains, and the
        // listener flushes before the sender drains, so a datagram and its acknowledgement can
        // both cross in one pass. Running out of passes gives false, so a link that stalls fails
        // the test instead of hanging it.
        for (u32 pass = 0; pass < passes; ++pass) {
            time.advance(1);
            sender->tick();
            listener->tick();
            if (!stream.fill(*sender, 4096))
                return false;
            sender->flush(16);
            listener->drain();
            listener->flush(16);
            sender->drain();
            // Both conditions are needed: the link may have everything acknowledged so far while
            // the stream still has messages to queue.
            if (stream.isAllQueued() && sender->isAcknowledged())
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the links go before the sockets they were built
    // on, and the sockets before the stack that opened them.
    NetworkTime time;
    port::FakeNetStack stack;
    std::unique_ptr<port::UdpSocket> senderSocket;
    std::unique_ptr<port::UdpSocket> listenerSocket;
    std::unique_ptr<port::UdpSocket> strangerSocket;
    std::vector<std::vector<u8>> delivered;
    StreamCheck check;
    std::unique_ptr<ProbeLink> sender;
    std::unique_ptr<ProbeLink> listener;
};

} // namespace

TEST(StreamDigest, IsTheCrcOfEachLengthAndItsBytes) {
    struct Case {
        std::vector<std::string> messages;
        std::vector<u8> stream;
    };
    // The last two cases hold the same text, "abc", split differently. Only the four-byte
    // big-endian lengths tell them apart, so a digest that left the lengths out would fail here.
    const Case cases[] = {
        {{}, {}},
        {{"abc"}, {0, 0, 0, 3, 'a', 'b', 'c'}},
        {{"ab", "c"}, {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 'c'}},
        {{"a", "bc"}, {0, 0, 0, 1, 'a', 0, 0, 0, 2, 'b', 'c'}},
    };
    for (const Case& c : cases) {
        StreamDigest digest;
        // Counts message bytes without the length prefixes: for "ab" and "c" the CRC covers 11
        // bytes, but bytes() must be 3.
        u64 bytes = 0;
        for (const std::string& message : c.messages) {
            digest.add(bytesOf(message).data(), static_cast<u32>(message.size()));
            bytes += message.size();
        }
        EXPECT_EQ(digest.crc(), referenceCrc(c.stream)) << c.messages.size();
        EXPECT_EQ(digest.messages(), c.messages.size());
        EXPECT_EQ(digest.bytes(), bytes);
    }
}

TEST(MessageSource, SeedsGiveRepeatableMessagesOfOneTo16384Bytes) {
    MessageSource a(7), b(7), c(8);
    bool differs = false;
    for (u32 i = 0; i < 200; ++i) {
        const std::vector<u8> first = a.next();
        ASSERT_EQ(first, b.next()) << i;
        ASSERT_GE(first.size(), 1u);
        ASSERT_LE(first.size(), 16384u);
        // The short circuit stops drawing from c after the first difference. a and b are compared
        // on every turn, so they stay in step.
        differs = differs || first != c.next();
    }
    EXPECT_TRUE(differs);
}

TEST(StreamCheck, TheMarkerMustMatchAndComeLast) {
    const std::vector<u8> data = bytesOf("payload");
    StreamDigest one;
    one.add(data.data(), static_cast<u32>(data.size()));
    EndMarker wrongCrc = EndMarker::of(one);
    // Flipping one bit of the CRC leaves the marker's other fields matching, so the CRC comparison
    // alone has to catch it.
    wrongCrc.crc ^= 1;
    struct Case {
        const char* name;
        std::vector<std::pair<u32, std::vector<u8>>> messages;
        bool ended;
        bool whole;
    };
    // Ended and whole are separate answers: a marker that is malformed or does not match still
    // ends the stream but leaves it not whole. Data after a matching marker, or a message of
    // another kind before it, also spoils a stream that would otherwise pass.
    const Case cases[] = {
        {"matching marker", {{kDataKind, data}, {kEndKind, EndMarker::of(one).encode()}}, true, true},
        {"no marker yet", {{kDataKind, data}}, false, false},
        {"marker for another stream", {{kDataKind, data}, {kEndKind, wrongCrc.encode()}}, true, false},
        {"malformed marker", {{kDataKind, data}, {kEndKind, std::vector<u8>(15)}}, true, false},
        {"data after the marker",
         {{kDataKind, data}, {kEndKind, EndMarker::of(one).encode()}, {kDataKind, data}},
         true,
         false},
        {"another kind",
         {{kDataKind, data}, {3, data}, {kEndKind, EndMarker::of(one).encode()}},
         true,
         false},
    };
    for (const Case& c : cases) {
        StreamCheck check;
        for (const auto& [kind, bytes] : c.messages)
            check.deliver(kind, bytes.data(), static_cast<u32>(bytes.size()));
        EXPECT_EQ(check.hasEnded(), c.ended) << c.name;
        EXPECT_EQ(check.isWhole(), c.whole) << c.name;
    }
}

TEST(ProbeLink, SeededMessagesCrossALossyLinkWholeAndInOrder) {
    LinkPair pair;
    pair.sender->setDrop(0.2, 3);
    MessageStream stream(7, 40);
    ASSERT_TRUE(pair.run(stream, 200000));
    EXPECT_TRUE(pair.check.isWhole());

    // Byte for byte what the seed makes, in its order, and the marker after it.
    MessageSource source(7);
    // 40 messages and the end marker make 41. The ASSERT also keeps the loop below from indexing
    // past a shorter list.
    ASSERT_EQ(pair.delivered.size(), 41u);
    for (u32 i = 0; i < 40; ++i)
        ASSERT_EQ(pair.delivered[i], source.next()) << i;
    EXPECT_EQ(pair.check.digest().crc(), stream.digest().crc());
    const LinkCounts& sent = pair.sender->counts();
    // A tenth is a loose floor under the 0.2 share: with 1000 written, 101 dropped is enough.
    EXPECT_GT(sent.dropped, sent.written / 10);
    EXPECT_GT(sent.resends, 0u);
    EXPECT_EQ(pair.listener->counts().refused, 0u);
}

TEST(ProbeLink, EveryDatagramGoesWhenNoneIsDropped) {
    LinkPair pair;
    MessageStream stream(9, 30);
    ASSERT_TRUE(pair.run(stream, 100000));
    EXPECT_TRUE(pair.check.isWhole());
    EXPECT_EQ(pair.sender->counts().dropped, 0u);
    EXPECT_EQ(pair.sender->counts().resends, 0u);
    // The counts can be equal because run() drains the listener after the sender's flush in its
    // last pass too, leaving nothing in flight.
    EXPECT_EQ(pair.listener->counts().received, pair.sender->counts().written);
}

TEST(ProbeLink, NoiseAndStrangersNeverReachTheStream) {
    LinkPair pair;
    const port::Ipv4Endpoint listener = boundEndpoint(*pair.listenerSocket);
    // Before the sender: none of this is verified, so none of it becomes the peer.
    std::vector<u8> flipped;
    {
        // The inner scope ends the forger before the stranger's socket is used again for the noise
        // and for the intruder's link.
        ProbeLink forger(*pair.strangerSocket, nullptr);
        const std::vector<u8> message = bytesOf("forged");
        ASSERT_TRUE(forger.send(message.data(), static_cast<u32>(message.size()), kDataKind));
        // A real datagram caught on its way, then damaged in one byte.
        std::unique_ptr<port::UdpSocket> tap = pair.stack.openUdp();
        ASSERT_TRUE(tap->bind(port::Ipv4Endpoint{port::kIpv4Loopback, 0}));
        forger.setPeer(boundEndpoint(*tap));
        ASSERT_EQ(forger.flush(1), 1u);
        flipped.resize(2048);
        const s32 size = tap->receiveFrom(flipped.data(), 2048, nullptr);
        // The size is signed, so it is checked before the cast: a negative result would turn into
        // a huge resize.
        ASSERT_GT(size, 8);
        flipped.resize(static_cast<u32>(size));
        // One flipped bit in the middle keeps the length right, so only a check of the contents
        // can refuse this datagram.
        flipped[static_cast<u32>(size) / 2] ^= 0x40;
    }
    // The five entries must each add one to the refused count, the empty datagram included.
    const std::vector<std::vector<u8>> noise = {
        {}, {1, 2, 3}, std::vector<u8>(600, 0xA5), std::vector<u8>(3000, 1), flipped};
    for (const std::vector<u8>& datagram : noise)
        pair.strangerSocket->sendTo(datagram.data(), static_cast<u32>(datagram.size()), listener);
    pair.listener->drain();
    EXPECT_FALSE(pair.listener->hasPeer());
    EXPECT_EQ(pair.listener->counts().refused, noise.size());

    MessageStream stream(5, 20);
    ASSERT_TRUE(pair.run(stream, 100000));
    // A well-made stream from another end point, once the peer is known, is not taken either.
    ProbeLink intruder(*pair.strangerSocket, nullptr);
    intruder.setPeer(listener);
    const std::vector<u8> message = bytesOf("intruder");
    ASSERT_TRUE(intruder.send(message.data(), static_cast<u32>(message.size()), kDataKind));
    // Makes sure something was really sent, as otherwise the checks that nothing was delivered
    // would prove little.
    ASSERT_GT(intruder.flush(4), 0u);
    pair.listener->drain();
    EXPECT_GT(pair.listener->counts().foreign, 0u);
    EXPECT_TRUE(pair.check.isWhole());
    // 20 messages and the marker. An accepted intruder message would make 22 and, coming after the
    // marker, would also leave the stream not whole.
    EXPECT_EQ(pair.delivered.size(), 21u);
}
