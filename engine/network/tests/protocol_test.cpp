/*
 * Runs the broadcast and minimum protocols against fake sessions instead of sockets. Messages
 * enter through send under the route's lock, leave through write as one datagram, and go to a
 * second protocol whose session records each delivery. Other tests skip the sender and feed
 * hand-built bytes, so that wrong lengths and a missing end mark can be tried. In those bytes a
 * record is a first byte, with 0x10 set on the last record, then a length byte, then the data.
 */
#include "engine/network/tests/protocol_test_support.h"

#include <cstring>

using namespace protocol_test;
using nNetwork::ProtocolBroadcast;
using nNetwork::ProtocolMinimum;

namespace {

// Block data read straight from bytes, without a datagram around it.
bool receiveData(nNetwork::Protocol& protocol, s32 route, std::vector<u8> data) {
    NetPacketReader reader(data.data(), static_cast<u32>(data.size()));
    return protocol.receive(route, &reader);
}

} // namespace

TEST(ProtocolBroadcast, TwoMessagesOf222FillTheBufferAndAThirdIsDropped) {
    // Sessions are declared before the protocols so that they are destroyed after them: a session
    // holds the pool that the protocols' queues return blocks to.
    FakeSession sender, receiver;
    ProtocolBroadcast out, in;
    out.setSession(&sender);
    in.setSession(&receiver);
    EXPECT_TRUE(out.isBroadcast());
    EXPECT_FALSE(out.isSystem());
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(lockedSend(out, sender, pattern(222, i), 0, 0, 2 + i)); // dropped, still true
    // Each message takes its 222 bytes plus a 2-byte record header, so two use 2 * 224 = 448.
    EXPECT_EQ(out.usedLength(), 448u);
    EXPECT_TRUE(lockedSend(out, sender, pattern(256, 9), 0, 0)); // too long: dropped too
    EXPECT_EQ(out.usedLength(), 448u);

    const std::vector<u8> datagram = writeDatagram(out, 0, nullptr);
    ASSERT_FALSE(datagram.empty());
    EXPECT_EQ(out.usedLength(), 0u);
    EXPECT_TRUE(writeDatagram(out, 0, nullptr).empty()); // nothing left

    ASSERT_TRUE(receiveDatagram(in, 5, datagram));
    ASSERT_EQ(receiver.delivered.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(receiver.delivered[i].kind, 2 + i);
        // The sender wrote for route 0; the delivered route is the one the receiving side passes
        // in.
        EXPECT_EQ(receiver.delivered[i].route, 5);
        EXPECT_EQ(receiver.delivered[i].bytes, pattern(222, i));
    }
}

TEST(ProtocolBroadcast, BufferLargerThanTheWriterIsDropped) {
    FakeSession sender;
    ProtocolBroadcast out;
    out.setSession(&sender);
    EXPECT_TRUE(lockedSend(out, sender, pattern(200, 1), 0, 0));
    // The pending record is 202 bytes, more than the whole 200-byte datagram. The write yields
    // nothing yet still empties the buffer, so the message is not retried.
    EXPECT_TRUE(writeDatagram(out, 0, nullptr, 200).empty());
    EXPECT_EQ(out.usedLength(), 0u);
}

TEST(ProtocolBroadcast, ReceiveStopsAtTheBlockEndAndRefusalsMarkTheRoute) {
    FakeSession receiver;
    ProtocolBroadcast in;
    in.setSession(&receiver);
    struct Case {
        const char* name;
        std::vector<u8> data;
        bool whole;
        u32 delivered;
    };
    // A false result does not mean that nothing arrived: in the third case the second record
    // claims 9 bytes with 1 left, but the record before it was already delivered.
    const Case cases[] = {
        {"last record", {0x11, 2, 'a', 'b'}, true, 1},
        {"no last record", {0x01, 1, 'a', 0x02, 1, 'b'}, false, 2},
        {"record past the end", {0x01, 1, 'a', 0x12, 9, 'b'}, false, 1},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        receiver.delivered.clear();
        EXPECT_EQ(receiveData(in, 0, c.data), c.whole) << c.name;
        EXPECT_EQ(receiver.delivered.size(), c.delivered) << c.name;
    }
    receiver.refuses = true;
    // A refusal by the session is not a malformed block: receive still returns true, and the
    // refusal is kept in the route's error record.
    EXPECT_TRUE(receiveData(in, 3, {0x11, 1, 'z'}));
    EXPECT_EQ(receiver.routes[3].mError, (DvNetObject::Fatal{kNetErrorRouteRefused, 0, kNetNoNativeError}));
}

TEST(ProtocolMinimum, OnlyTheNewestMessageOfARouteIsDelivered) {
    FakeSession sender, receiver;
    ProtocolMinimum out, in;
    out.setSession(&sender);
    in.setSession(&receiver);
    EXPECT_TRUE(lockedSend(out, sender, pattern(30, 1), 4, 0, 7));
    EXPECT_TRUE(lockedSend(out, sender, pattern(40, 2), 4, 0, 8));
    // The rejected send leaves the 40-byte message pending, as the datagram below shows.
    EXPECT_FALSE(lockedSend(out, sender, pattern(256, 3), 4, 0)); // too long
    EXPECT_TRUE(writeDatagram(out, 3, nullptr).empty());          // another route has nothing
    const std::vector<u8> datagram = writeDatagram(out, 4, nullptr);
    ASSERT_FALSE(datagram.empty());
    EXPECT_TRUE(writeDatagram(out, 4, nullptr).empty());

    ASSERT_TRUE(receiveDatagram(in, 4, datagram));
    ASSERT_EQ(receiver.delivered.size(), 1u);
    EXPECT_EQ(receiver.delivered[0].kind, 8u);
    EXPECT_EQ(receiver.delivered[0].bytes, pattern(40, 2));
}

TEST(ProtocolMinimum, TooLittleRoomOrAClosedRouteDropsThePendingMessage) {
    FakeSession sender;
    ProtocolMinimum out;
    out.setSession(&sender);
    EXPECT_TRUE(lockedSend(out, sender, pattern(100, 1), 2, 0));
    EXPECT_TRUE(writeDatagram(out, 2, nullptr, 100).empty());
    // Full capacity now, and still nothing: the failed write above dropped the message.
    EXPECT_TRUE(writeDatagram(out, 2, nullptr).empty());
    EXPECT_TRUE(lockedSend(out, sender, pattern(10, 1), 2, 0));
    out.closeRoute(2);
    EXPECT_TRUE(writeDatagram(out, 2, nullptr).empty());
}

TEST(ProtocolMinimum, RecordPastTheBlockStops) {
    FakeSession receiver;
    ProtocolMinimum in;
    in.setSession(&receiver);
    EXPECT_FALSE(receiveData(in, 0, {0x01, 5, 'a', 'b'}));
    EXPECT_TRUE(receiver.delivered.empty());
}

TEST(ProtocolBlock, DataLengthPastTheDatagramStopsAtItsEnd) {
    // A block that claims 300 bytes in a datagram that carries 12: the protocol sees only the 12.
    FakeSession receiver;
    ProtocolBroadcast in;
    in.setSession(&receiver);
    std::vector<u8> bytes(16 + 12, 0);
    u8 buffer[16];
    DvMemoryStream header(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    NetChannelBlock block;
    block.setDataLength(300);
    ASSERT_TRUE(block.write(&header));
    std::memcpy(bytes.data(), buffer, 16);
    // The first record takes 4 of the 12 bytes. The second claims 20 with only 6 left after its
    // header, so it must fail even though the block's claimed 300 would have room for it.
    const u8 records[] = {0x01, 2, 'h', 'i', 0x01, 20, 'x'};
    std::memcpy(bytes.data() + 16, records, sizeof(records));

    NetPacketReader reader(bytes.data(), static_cast<u32>(bytes.size()));
    NetChannelBlock back;
    ASSERT_TRUE(back.read(reader.blockStream()));
    EXPECT_EQ(back.dataLength(), 300u);
    EXPECT_FALSE(nNetwork::receiveChannelBlock(in, 0, reader, back));
    ASSERT_EQ(receiver.delivered.size(), 1u);
    EXPECT_EQ(receiver.delivered[0].bytes, (std::vector<u8>{'h', 'i'}));
    EXPECT_EQ(reader.remaining(), 0);
}
