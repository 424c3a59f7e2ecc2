/*
 * Drives a Transport through its channels, pacing, bandwidth control and relaying, with scripted
 * protocols and a fake session standing around it. Messages either cross a Hub frame by frame, as
 * update fills an outbox that the hub then carries, or are crafted block by block and handed
 * straight to onDatagram. Route fields are often set by hand first, so a test starts at exactly
 * the state it needs. The clock is shared and moves only when a test or a hub frame advances it,
 * and it must exist before the transports do.
 */
#include "engine/network/tests/session_test_support.h"
#include "engine/network/tests/transport_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace transport_test {
namespace {

using nNetwork::Route;
using nNetwork::Transport;

// Header and payload stay apart because the header's data length is known only when craftDatagram
// writes the block.
struct CraftedBlock {
    NetChannelBlock header;
    std::vector<u8> data;
};

// A keyed block on channel `channel` from `source` to `destination` along `entries`.
CraftedBlock keyedBlock(u32 sequence, u32 source, u32 destination, std::vector<u8> data,
                        std::initializer_list<u32> entries = {}, u32 hops = 0, u32 channel = 0) {
    CraftedBlock block;
    block.header.mFlags = channel;
    block.header.mSequence = sequence;
    block.header.mSourceKey = source;
    block.header.mDestinationKey = destination;
    // Each entry goes in the slot at the old count, so {1, 2} leaves 1 in slot 0, 2 in slot 1 and
    // a count of 2.
    for (u32 entry : entries)
        block.header.mRouteEntries[block.header.mRouteCount++] = entry;
    block.header.mHops = hops;
    block.data = std::move(data);
    return block;
}

// Packs the blocks, in the order given, into one finished datagram. The blocks come in by value,
// so the lengths set here stay off the caller's copies. A larger capacity than the default lets a
// test build a datagram bigger than the transport's own.
std::vector<u8> craftDatagram(std::vector<CraftedBlock> blocks,
                              u32 capacity = NetPacketWriter::kDatagramMax) {
    NetPacketWriter writer(capacity);
    for (CraftedBlock& block : blocks) {
        // The header's room is taken before the payload goes into the same stream; the header is
        // filled in afterwards, once setDataLength has the real size.
        EXPECT_TRUE(block.header.reserve(writer.headerStream()));
        writer.beginBlock();
        writer.headerStream()->write(block.data.data(), static_cast<u32>(block.data.size()));
        block.header.setDataLength(static_cast<u32>(block.data.size()));
        EXPECT_TRUE(block.header.write(writer.headerStream()));
    }
    writer.setPadValue(0x77u);
    const u32 length = finishPacket(writer, NetPacketKey());
    // A length of 0 means the packet could not be finished. The check is not fatal, so the test
    // would go on with an empty datagram.
    EXPECT_NE(length, 0u);
    return std::vector<u8>(writer.data(), writer.data() + length);
}

// Goes past the hub: neither its loss nor its blocked links apply, and no time passes. The sender
// is a peer id, not a route index.
void deliver(Node& node, s32 sender, const std::vector<u8>& bytes) {
    node.transport.onDatagram(sender, bytes.data(), static_cast<u32>(bytes.size()));
}

// Options of 0 mean channel 0 and no reliability; the channel number sits from bit 16 up, as the
// test with 1u << 16 shows.
void sendPlain(Node& node, s32 route, const std::vector<u8>& bytes) {
    node.transport.send(bytes.data(), static_cast<u32>(bytes.size()), route, 0, 1, 0);
}

// Broadcast datagrams, addressed to -1, are not counted. The outbox keeps growing until it is
// cleared or carried, so a count for one frame needs it cleared first.
u32 datagramsTo(const Node& node, s32 peer) {
    return static_cast<u32>(std::count_if(node.session.outbox.begin(), node.session.outbox.end(),
                                          [peer](const Datagram& d) { return d.to == peer; }));
}

// Two members joined straight to each other over route 0.
class TransportPair : public ::testing::Test {
protected:
    // Both sides use route index 0, but the peer ids differ: member 0 knows its peer as 1, and
    // member 1 knows its peer as 0.
    TransportPair() : hub(2) {
        hub[0].connect(0, 1);
        hub[1].connect(0, 0);
    }

    NetworkTime time; // first: the transports start their clock from it
    Hub hub;
};

TEST(TransportWithoutSession, IgnoresUpdateAndDatagrams) {
    NetworkTime time;
    Transport transport;
    auto* protocol = new ScriptProtocol(true, false);
    transport.setProtocol(0, protocol);
    time.advance(100);
    transport.update();
    EXPECT_EQ(protocol->updates, 0u);

    // The datagram is well formed, so an empty received list comes from the lack of a session and
    // not from bad bytes.
    const std::vector<u8> datagram = craftDatagram(
        {keyedBlock(1, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(1), {1, 2, 3})});
    transport.onDatagram(0, datagram.data(), static_cast<u32>(datagram.size()));
    EXPECT_TRUE(protocol->received.empty());
}

TEST(TransportProperties, SettingsThenTheForwardQueuesThenTheProtocols) {
    NetworkTime time;
    using PT = PropertyType;
    Transport transport;
    const session_test::PropertyShape expected[] = {
        {"mFastTransfer", PT::Bool},
        {"mBandwidthMin", PT::U32},
        {"mBandwidthMax", PT::U32},
        {"mBandwidthStart", PT::U32},
        {"mBandwidthTarget", PT::U32},
        {"mIntervalMin", PT::U32},
        {"mIntervalMax", PT::U32},
        {"mBroadcastSendSequence", PT::U32},
        {"FORWARD QUEUE", PT::Group, 0, true},
        {"mForwardQueue", PT::Class, 8},
        {"", PT::GroupEnd, 0, true},
        {"mpProtocol", PT::ClassRef, 4},
    };
    session_test::expectPropertyShape(transport, expected);
    EXPECT_EQ(transport.mBandwidthStart, 65536u);
    EXPECT_EQ(transport.mBroadcastSendSequence, 1u);
    // A free queue reports route -1 with key and interval 0; other tests rely on -1 to tell that
    // no path has been seen yet.
    for (u32 q = 0; q < Transport::kForwardQueueCount; ++q) {
        const Transport::ForwardQueueInfo info = transport.forwardQueueInfo(q);
        EXPECT_TRUE(transport.forwardQueue(q).isFree());
        EXPECT_EQ(info.mRouteIndex, -1);
        EXPECT_EQ(info.mRouteKey, 0u);
        EXPECT_EQ(info.mInterval, 0u);
    }
}

TEST_F(TransportPair, MessageCrossesInOneBlockWithTheRoutesSequence) {
    sendPlain(hub[0], 0, bytesOf({10, 20, 30, 40}));
    // The route's first block waits out the minimum interval.
    hub.frame(time);
    EXPECT_TRUE(hub[1].plain->received.empty());
    hub.frame(time);

    ASSERT_EQ(hub[1].plain->received.size(), 1u);
    EXPECT_EQ(hub[1].plain->received[0].first, 0);
    EXPECT_EQ(hub[1].plain->received[0].second, bytesOf({10, 20, 30, 40}));
    // The sender's number is the next one to use, the receiver's the last one taken: one block
    // numbered 1 leaves them at 2 and 1.
    EXPECT_EQ(hub[0].session.db.route(0)->mSendSequence, 2u);
    EXPECT_EQ(hub[1].session.db.route(0)->mRecvSequence, 1u);
    EXPECT_EQ(hub[0].plain->updates, 2u);

    // The very same datagram again: its block's sequence is not new, so nothing is delivered.
    deliver(hub[1], 0, hub.sent.back().bytes);
    EXPECT_EQ(hub[1].plain->received.size(), 1u);
}

TEST_F(TransportPair, IdleConnectedRouteGetsAnEmptyDatagramAboutEverySecond) {
    std::vector<u64> times;
    std::vector<u32> sizes;
    for (u32 t = 0; t < 5000; t += 16) {
        // Nothing carries the outbox here, so it is emptied before every update; otherwise a
        // datagram would be counted again in each later frame.
        hub[0].session.outbox.clear();
        time.advance(16);
        hub[0].transport.update();
        for (const Datagram& d : hub[0].session.outbox) {
            EXPECT_EQ(d.to, 1) << "no broadcast datagram while nothing is queued";
            times.push_back(netTickMs());
            sizes.push_back(static_cast<u32>(d.bytes.size()));
        }
    }
    ASSERT_EQ(times.size(), 4u);
    for (u32 i = 1; i < times.size(); ++i) {
        // Times fall on 16 ms frames, so a gap of at least 1000 is really 1008 (63 frames) or
        // more, and the 1032 limit lets in no more than 1024 (64 frames).
        EXPECT_GE(times[i] - times[i - 1], 1000u);
        EXPECT_LE(times[i] - times[i - 1], 1032u);
    }
    // Eight bytes is a datagram without a block, the same size that leaves a block no room in the
    // interval test.
    for (u32 size : sizes)
        EXPECT_EQ(size, 8u);
}

TEST_F(TransportPair, SendReachesTheProtocolOnlyForAUsableRoute) {
    Route& route = *hub[0].session.db.route(0);
    const std::vector<u8> data = bytesOf({1, 2});

    // A channel without a protocol.
    hub[0].transport.send(data.data(), 2, 0, 1u << 16, 1, 0);
    EXPECT_EQ(hub[0].plain->sends, 0u);

    // A free route.
    Route& freeRoute = *hub[0].session.db.route(5);
    hub[0].transport.send(data.data(), 2, 5, 0, 1, 0);
    EXPECT_EQ(hub[0].plain->sends, 0u);
    // Sending on a free route is ignored rather than treated as a failure, so no error may stick
    // to the route.
    EXPECT_EQ(freeRoute.mError.mNo, 0);

    // A refusal marks the route, after which it takes and gets nothing.
    hub[0].plain->refuses = true;
    sendPlain(hub[0], 0, data);
    // The refused call still reached the protocol and counts as a send; the count staying at 1
    // below is what shows that later messages stop before it.
    EXPECT_EQ(hub[0].plain->sends, 1u);
    EXPECT_EQ(route.mError,
              (DvNetObject::Fatal{static_cast<s32>(0x80030001u), 0, static_cast<s32>(0x80000000u)}));
    // The protocol would accept again from here on, so only the error left on the route can hold
    // the next message back.
    hub[0].plain->refuses = false;
    sendPlain(hub[0], 0, data);
    EXPECT_EQ(hub[0].plain->sends, 1u);
    // Two seconds is about twice the idle interval, so a count of zero shows that a failed route
    // loses even its empty datagrams.
    for (u32 t = 0; t < 2000; t += 16) {
        time.advance(16);
        hub[0].transport.update();
    }
    EXPECT_EQ(datagramsTo(hub[0], 1), 0u);
}

TEST_F(TransportPair, BroadcastBlockIsDeliveredOnceAndOnlyANewerOneFollows) {
    hub[0].broadcast->queueFor(0, bytesOf({7, 7, 7}));
    hub.frame(time);
    ASSERT_EQ(hub[1].broadcast->received.size(), 1u);
    EXPECT_EQ(hub[1].broadcast->received[0].second, bytesOf({7, 7, 7}));
    EXPECT_EQ(hub[1].session.db.mRecvWindow.mTotalCount, 1u);
    // Broadcast datagrams are the ones addressed to -1. The bytes are copied out so the same
    // datagram can be replayed after a newer one.
    std::vector<u8> first;
    for (const Datagram& d : hub.sent)
        if (d.to == -1)
            first = d.bytes;
    ASSERT_FALSE(first.empty());

    // A duplicated datagram carries an equal sequence: not delivered again.
    deliver(hub[1], 0, first);
    EXPECT_EQ(hub[1].broadcast->received.size(), 1u);

    hub[0].broadcast->queueFor(0, bytesOf({8}));
    hub.frame(time);
    ASSERT_EQ(hub[1].broadcast->received.size(), 2u);
    EXPECT_EQ(hub[1].broadcast->received[1].second, bytesOf({8}));
    // The sequence starts at 1 and the two broadcast blocks took 1 and 2, which leaves 3 as the
    // next.
    EXPECT_EQ(hub[0].transport.mBroadcastSendSequence, 3u);

    // The older one after the newer: refused too.
    deliver(hub[1], 0, first);
    EXPECT_EQ(hub[1].broadcast->received.size(), 2u);
}

TEST_F(TransportPair, StaleBlockIsSkippedAndTheBlocksAfterItAreRead) {
    // A block must be numbered above the last one taken: with 5 on record, block 5 is stale and
    // block 6 is new. The stale block's payload still has to be stepped over, or block 6 would be
    // read from the wrong place.
    hub[1].session.db.route(0)->mRecvSequence = 5;
    deliver(
        hub[1], 0,
        craftDatagram({keyedBlock(5, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(1), {1}),
                       keyedBlock(6, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(1), {2})}));
    ASSERT_EQ(hub[1].plain->received.size(), 1u);
    EXPECT_EQ(hub[1].plain->received[0].second, bytesOf({2}));
    EXPECT_EQ(hub[1].session.db.route(0)->mRecvSequence, 6u);
}

TEST_F(TransportPair, DatagramsThatMustNotBeReadAreDropped) {
    const std::vector<u8> good = craftDatagram(
        {keyedBlock(1, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(1), {4, 5})});
    struct Case {
        const char* what;
        u32 state;
        s32 sender;
        s32 flipped; // byte index to damage, -1 none
        bool delivered;
    };
    // The last case uses the same bytes with nothing changed and must be delivered, which shows
    // that each drop before it comes from its own state, sender or damage.
    const Case cases[] = {
        {"leaving session", nNetwork::TransportSession::kDriverLeaving, 0, -1, false},
        {"unknown sender", 0, 9, -1, false},
        {"free route's peer id", 0, -1, -1, false},
        {"damaged", 0, 0, 6, false},
        {"good", 0, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hub[1].plain->received.clear();
        // Rewound so that block 1 counts as new in every case and a drop cannot be put down to a
        // stale sequence.
        hub[1].session.db.route(0)->mRecvSequence = 0;
        hub[1].session.state = c.state;
        // A fresh copy per case keeps the flipped bit out of the cases that follow.
        std::vector<u8> bytes = good;
        if (c.flipped >= 0)
            bytes[c.flipped] ^= 0x40;
        deliver(hub[1], c.sender, bytes);
        EXPECT_EQ(hub[1].plain->received.size(), c.delivered ? 1u : 0u);
    }
}

TEST_F(TransportPair, RouteEntryOutsideTheMembersStopsTheDatagram) {
    struct Case {
        u32 entry;
        u32 delivered;
    };
    // Entries name members, and 15 is the highest accepted. A bad entry in the first block also
    // costs the second, which has no entries of its own: 16 and 255 deliver nothing, 15 delivers
    // both.
    for (const Case c : {Case{16, 0}, Case{255, 0}, Case{15, 2}}) {
        SCOPED_TRACE(c.entry);
        hub[1].plain->received.clear();
        hub[1].session.db.route(0)->mRecvSequence = 0;
        deliver(hub[1], 0,
                craftDatagram(
                    {keyedBlock(1, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(1), {1},
                                {c.entry}),
                     keyedBlock(2, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(1), {2})}));
        EXPECT_EQ(hub[1].plain->received.size(), c.delivered);
    }
}

TEST_F(TransportPair, FastTransferServesARouteThreeTimesAFrameAtFullBandwidth) {
    hub[0].transport.mFastTransfer = true;
    // Three datagrams of these a frame stay inside the largest bandwidth's budget.
    for (u32 i = 0; i < 12; ++i)
        sendPlain(hub[0], 0, std::vector<u8>(200, static_cast<u8>(i)));
    // Twelve messages are enough to put one in each of three datagrams over four frames, so every
    // frame has something to send.
    for (u32 frame = 0; frame < 4; ++frame) {
        hub[0].session.outbox.clear();
        time.advance(16);
        hub[0].transport.update();
        EXPECT_EQ(datagramsTo(hub[0], 1), 3u);
        EXPECT_EQ(hub[0].session.db.route(0)->mBandwidth, 524288u);
        EXPECT_EQ(hub[0].session.db.route(0)->mLoad, 1.0f);
    }
}

TEST_F(TransportPair, PacingFollowsHowLongThePeerHasBeenSilent) {
    struct Case {
        u32 silentMs;
        u64 gap;
    };
    // For 8192 and 12288 ms of silence the expected gap is a sixty-fourth of it, 128 and 192. At
    // 2000 and at 0 it stays at 32, two 16 ms frames. All the gaps are whole frames, which is why
    // they can be compared exactly.
    for (const Case c : {Case{8192, 128}, Case{12288, 192}, Case{2000, 32}, Case{0, 32}}) {
        SCOPED_TRACE(c.silentMs);
        Route& route = *hub[0].session.db.route(0);
        route.mRecvElapse = c.silentMs;
        route.mSendElapse = 0;
        // Messages left from the case before are thrown away. The 64 new ones outlast the 800 ms
        // even at the shortest gap, which allows about 25 sends at one message each.
        hub[0].plain->pending[0].clear();
        for (u32 i = 0; i < 64; ++i)
            sendPlain(hub[0], 0, bytesOf({static_cast<u8>(i)}));
        std::vector<u64> sent;
        for (u32 t = 0; t < 800; t += 16) {
            const size_t before = hub[0].plain->pending[0].size();
            time.advance(16);
            hub[0].transport.update();
            // A queue that got shorter marks a real send; an empty datagram would not show up
            // here.
            if (hub[0].plain->pending[0].size() < before)
                sent.push_back(netTickMs());
        }
        ASSERT_GE(sent.size(), 3u);
        for (u32 i = 1; i < sent.size(); ++i)
            EXPECT_EQ(sent[i] - sent[i - 1], c.gap);
    }
}

TEST(TransportIntervalMax, IsClampedSoTheByteLimitNeverDividesByZero) {
    NetworkTime time;
    Transport transport;
    struct Case {
        u32 set;
        u32 stored;
    };
    // The stored value is held to 1 through 1000: 1001 tests the step just past the top, 300 that
    // a value inside is left alone.
    for (const Case c : {Case{5000, 1000}, Case{1001, 1000}, Case{0, 1}, Case{300, 300}}) {
        transport.setIntervalMax(c.set);
        EXPECT_EQ(transport.mIntervalMax, c.stored) << c.set;
    }

    // Set past the setter, the property is still read as clamped: at 0, as 1 (8-byte datagrams
    // leave a block no room), at 5000 as 1000 (a whole datagram a frame).
    Hub hub(2);
    hub[0].connect(0, 1);
    hub[1].connect(0, 0);
    // Written to the field directly, so the clamp in setIntervalMax is not what is being tested
    // here.
    hub[0].transport.mIntervalMax = 0;
    sendPlain(hub[0], 0, std::vector<u8>(300, 9));
    for (u32 i = 0; i < 4; ++i)
        hub.frame(time);
    EXPECT_TRUE(hub[1].plain->received.empty());
    hub[0].transport.mIntervalMax = 5000;
    for (u32 i = 0; i < 4; ++i)
        hub.frame(time);
    // This is the message queued before the limit was raised: the tight limit held it back without
    // dropping it.
    ASSERT_EQ(hub[1].plain->received.size(), 1u);
    EXPECT_EQ(hub[1].plain->received[0].second.size(), 300u);
}

TEST(TransportStandardChannel, ReliableMessagesArriveOnceEachInOrderDespiteLoss) {
    NetworkTime time;
    Hub hub(2);
    for (u32 i = 0; i < 2; ++i) {
        hub[i].transport.setProtocol(0, new nNetwork::ProtocolStandard(true));
        // This pointer named the channel 0 protocol that was just replaced, so it is cleared and
        // must not be used in this test.
        hub[i].plain = nullptr;
    }
    hub[0].connect(0, 1);
    hub[1].connect(0, 0);
    hub.lossPerMille = 100;

    constexpr u32 kCount = 1000;
    u32 next = 0;
    for (u32 frame = 0; frame < 20000 && hub[1].session.delivered.size() < kCount; ++frame) {
        // Four messages a frame put all 1000 in within 250 frames; the rest of the 20000 are there
        // for resends.
        for (u32 i = 0; i < 4 && next < kCount; ++i, ++next) {
            // The number needs two bytes because it goes past 255: 999 is sent as 0xE7, 0x03.
            const std::vector<u8> message =
                bytesOf({static_cast<u8>(next), static_cast<u8>(next >> 8), 0xEE});
            hub[0].transport.send(message.data(), static_cast<u32>(message.size()), 0,
                                  nNetwork::kProtocolReliable, 3, 0);
        }
        hub.frame(time);
    }
    const auto& delivered = hub[1].session.delivered;
    ASSERT_EQ(delivered.size(), kCount);
    for (u32 i = 0; i < kCount; ++i) {
        ASSERT_EQ(delivered[i].bytes, bytesOf({static_cast<u8>(i), static_cast<u8>(i >> 8), 0xEE})) << i;
        EXPECT_EQ(delivered[i].kind, 3u);
        EXPECT_EQ(delivered[i].route, 0);
    }
    EXPECT_EQ(hub[0].session.db.route(0)->mError.mNo, 0);
    // The loss is set to 100 in 1000; asking for more than a twentieth, half of that, leaves room
    // for chance.
    EXPECT_GT(hub.dropped, hub.sent.size() / 20) << "the loss did happen";
}

TEST_F(TransportPair, RouteNotYetKeyedIsAddressedByUniqueIds) {
    // Undoes the key setup on both sides, so the unique id of the opposite member is all that is
    // left to address a block by.
    for (u32 i = 0; i < 2; ++i) {
        Route& route = *hub[i].session.db.route(0);
        route.mEstablished = false;
        route.mPeerKey = 0;
        route.mPeerUniqueId = hub[1 - i].session.uniqueId;
    }
    sendPlain(hub[0], 0, bytesOf({1, 1}));
    for (u32 i = 0; i < 3; ++i)
        hub.frame(time);
    ASSERT_EQ(hub[1].plain->received.size(), 1u);
    EXPECT_EQ(hub[1].plain->received[0].second, bytesOf({1, 1}));

    // Meant for another id: read past, not delivered.
    const u8 other[4] = {0xA0, 9, 0x5C, 0x01};
    // Only the receiver's own id changes. The sender still addresses the old one, so the block
    // arrives but no longer matches.
    hub[1].session.uniqueId.set(2, other, sizeof(other));
    sendPlain(hub[0], 0, bytesOf({2, 2}));
    for (u32 i = 0; i < 3; ++i)
        hub.frame(time);
    EXPECT_EQ(hub[1].plain->received.size(), 1u);
    // The sequence moved on although nothing was delivered: a block for someone else still uses up
    // its number.
    EXPECT_GT(hub[1].session.db.route(0)->mRecvSequence, 1u);
}

// Bandwidth control of one direct route.
class TransportBandwidth : public ::testing::Test {
protected:
    TransportBandwidth() : node(0) {
        route = &node.connect(0, 1);
        // Countdown 0 holds back growth and countdown 1 is the hold after a cut. Below zero both
        // have run out, so either step may happen at once.
        route->mBandwidthCountdown[0] = -1;
        route->mBandwidthCountdown[1] = -1;
        route->mSinceHeard = 0;
        route->mLoad = 1.0f;
        // A calm round trip: the current value lies under the upper quartile and the spread is
        // small, so only what a test changes can look like congestion.
        route->mRttHistogram.mRtt = 100;
        route->mRttHistogram.mRttQ3 = 120;
        route->mRttHistogram.mIqr = 10;
    }

    NetworkTime time;
    Node node;
    Route* route = nullptr;
};

TEST_F(TransportBandwidth, CongestionCutsAndCalmGrows) {
    struct Case {
        const char* what;
        u32 bandwidth;
        f32 sendLoss;
        // Loss is judged against this: 0.18 over a base of 0.15 passes, while 0.10 over a base of
        // 0 is cut.
        f32 baseLoss;
        u32 rtt, q3, iqr;
        s32 increaseCountdown;
        s32 decreaseCountdown;
        // Cuts already made in the current hold. While the hold runs, stage 1 still allows one
        // more cut if the loss is heavy enough, and stage 2 allows none.
        u32 stage;
        // Matters for growth above the target only: 80000 at load 0.5 stays, while 12000 at load
        // 0.1 grows.
        f32 load;
        u32 expected;
        u32 expectedStage;
    };
    // A cut keeps four fifths, so heavy loss takes 100000 to 80000 and then 64000 in one call.
    // Growth adds an eighth: 80000 + 10000 = 90000, 12000 + 1500 = 13500. The ends are 8192 and
    // 524288: two cuts of 9000 would go below the first, and an eighth on 500000 would give
    // 562500, above the second.
    const Case cases[] = {
        {"loss cuts to 80 %", 100000, 0.10f, 0.0f, 100, 120, 10, -1, -1, 0, 1.0f, 80000, 1},
        {"heavy loss cuts twice", 100000, 0.30f, 0.0f, 100, 120, 10, -1, -1, 0, 1.0f, 64000, 2},
        {"base loss up to 0.15 is forgiven", 100000, 0.18f, 0.15f, 100, 120, 10, -1, -1, 0, 1.0f, 100000, 0},
        {"wide spread", 100000, 0.0f, 0.0f, 100, 300, 256, -1, -1, 0, 1.0f, 80000, 1},
        {"spread near the upper quartile", 100000, 0.0f, 0.0f, 100, 192, 96, -1, -1, 0, 1.0f, 80000, 1},
        {"rising round trip", 100000, 0.0f, 0.0f, 120, 110, 10, -1, -1, 0, 1.0f, 80000, 1},
        {"in the hold, more loss: the second cut", 80000, 0.20f, 0.0f, 100, 120, 10, -1, 5000, 1, 1.0f, 64000,
         2},
        {"in the hold after both cuts", 64000, 0.30f, 0.0f, 100, 120, 10, -1, 5000, 2, 1.0f, 64000, 2},
        {"never below the minimum", 9000, 0.30f, 0.0f, 100, 120, 10, -1, -1, 0, 1.0f, 8192, 2},
        {"calm grows by an eighth", 80000, 0.0f, 0.0f, 100, 120, 10, -1, -1, 0, 1.0f, 90000, 0},
        {"never above the maximum", 500000, 0.0f, 0.0f, 100, 120, 10, -1, -1, 0, 1.0f, 524288, 0},
        {"not while the increase waits", 80000, 0.0f, 0.0f, 100, 120, 10, 100, -1, 0, 1.0f, 80000, 0},
        {"not during a hold", 80000, 0.0f, 0.0f, 100, 120, 10, -1, 100, 1, 1.0f, 80000, 1},
        {"above the target a light load stays", 80000, 0.0f, 0.0f, 100, 120, 10, -1, -1, 0, 0.5f, 80000, 0},
        {"below the target any load grows", 12000, 0.0f, 0.0f, 100, 120, 10, -1, -1, 0, 0.1f, 13500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything is set again for each case because adaptBandwidth changes the bandwidth, the
        // stage and the countdowns it reads.
        route->mBandwidth = c.bandwidth;
        route->mSendLoss = c.sendLoss;
        route->mBaseLoss = c.baseLoss;
        route->mRttHistogram.mRtt = c.rtt;
        route->mRttHistogram.mRttQ3 = c.q3;
        route->mRttHistogram.mIqr = c.iqr;
        route->mBandwidthCountdown[0] = c.increaseCountdown;
        route->mBandwidthCountdown[1] = c.decreaseCountdown;
        route->mDecreaseStage = c.stage;
        route->mLoad = c.load;
        EXPECT_EQ(node.transport.adaptBandwidth(0), c.expected);
        EXPECT_EQ(route->mBandwidth, c.expected);
        EXPECT_EQ(route->mDecreaseStage, c.expectedStage);
    }
}

TEST_F(TransportBandwidth, CutsHoldForEightSecondsAndGrowthWaitsFourBetweenSteps) {
    // Congested once: cut at once, then held.
    route->mBandwidth = 100000;
    route->mSendLoss = 0.10f;
    node.transport.adaptBandwidth(0);
    EXPECT_EQ(route->mBandwidth, 80000u);
    // The loss ends right after the cut, so from here only the hold keeps the bandwidth down.
    route->mSendLoss = 0.0f;

    std::vector<std::pair<u32, u32>> changes; // (ms since the cut, new bandwidth)
    u32 last = route->mBandwidth;
    for (u32 t = 16; t <= 20000; t += 16) {
        // Ticking the route runs its countdowns down. The load and the time since the peer was
        // heard are put back after it, which leaves the countdowns as the only thing that decides
        // when growth happens.
        route->tick(16);
        route->mLoad = 1.0f;
        route->mSinceHeard = 0;
        node.transport.adaptBandwidth(0);
        if (route->mBandwidth != last) {
            changes.push_back({t, route->mBandwidth});
            last = route->mBandwidth;
        }
    }
    // Steps at about 8, 12 and 16 seconds fit in the 20 simulated ones.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_GE(changes[0].first, 8000u) << "no growth inside the hold";
    EXPECT_EQ(changes[0].second, 90000u);
    for (u32 i = 1; i < changes.size(); ++i) {
        EXPECT_GE(changes[i].first - changes[i - 1].first, 4000u);
        // The eighth is a whole-number division: 90000 grows to 101250, then by 12656 to 113906.
        EXPECT_EQ(changes[i].second, changes[i - 1].second + changes[i - 1].second / 8);
    }
}

// A, B and C with A-C blocked: A reaches C through B.
class TransportRelay : public ::testing::Test {
protected:
    TransportRelay() : hub(3) {
        hub.block(0, 2);
        Node& a = hub[0];
        Node& b = hub[1];
        Node& c = hub[2];
        a.connect(0, 1);
        // For A and for C, route 0 is the direct link to B and route 1 leads to the far member
        // through it. B has direct routes only: 0 to A and 1 to C.
        relayed(a, 1, 2, 0, 1);
        b.connect(0, 0);
        b.connect(1, 2);
        c.connect(0, 1);
        relayed(c, 1, 0, 0, 1);
    }

    // Route `index` of `node` to `peer` through member `via` over direct route `direct`.
    static void relayed(Node& node, s32 index, s32 peer, s32 direct, s32 via) {
        Route& route = node.connect(index, peer);
        // The route is first connected as a direct one, then loses its own link and peer id.
        // mDirectIndex is the index of the route that carries it, while mForward holds member
        // numbers; the two are easily mixed up.
        route.mConnecting = false;
        route.mPeerId = -1;
        route.mDirectIndex = direct;
        route.mForwardNum = 1;
        route.mForward[0] = via;
    }

    void run(u32 frames) {
        for (u32 i = 0; i < frames; ++i)
            hub.frame(time);
    }

    NetworkTime time;
    Hub hub;
};

TEST_F(TransportRelay, MessagesReachThePeerThroughTheRelay) {
    for (u8 i = 0; i < 5; ++i)
        sendPlain(hub[0], 1, bytesOf({0xC0, i}));
    Transport::ForwardQueueInfo info{-1, 0, 0};
    for (u32 i = 0; i < 60; ++i) {
        run(1);
        // Read once, in the first frame in which C has received something, because the relay may
        // have given the queue back by the end of the loop.
        if (info.mRouteIndex < 0 && !hub[2].plain->received.empty())
            info = hub[1].transport.forwardQueueInfo(0);
    }

    const auto& received = hub[2].plain->received;
    ASSERT_EQ(received.size(), 5u);
    for (u8 i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].first, 1) << "delivered as from C's route to A";
        EXPECT_EQ(received[i].second, bytesOf({0xC0, i}));
    }
    EXPECT_TRUE(hub[1].plain->received.empty()) << "the relay only passes blocks on";
    // The queue belongs to the next hop, B's route 1 to C, and not to the route the block came in
    // on.
    EXPECT_EQ(info.mRouteIndex, 1);
    // The path's key is the exclusive or of source and destination keys, so it comes out the same
    // whichever of the two is the source.
    EXPECT_EQ(info.mRouteKey, FakeTransportSession::keyOf(0) ^ FakeTransportSession::keyOf(2));
    for (const Datagram& d : hub.sent)
        EXPECT_FALSE(d.from != 1 && d.to != 1 && d.to != -1) << "only B's links carry traffic";

    // Closing the next hop's route frees its queue.
    sendPlain(hub[0], 1, bytesOf({0xC1}));
    while (hub[1].transport.forwardQueue(0).isFree())
        run(1);
    hub[1].transport.closeRoute(1);
    EXPECT_TRUE(hub[1].transport.forwardQueue(0).isFree());
    // Closing the route also reaches the channel's protocol, once and with the same index.
    EXPECT_EQ(hub[1].plain->closed, std::vector<s32>{1});
}

TEST_F(TransportRelay, RoutesSharingALinkTakeTurnsByWhatTheyHaveSent) {
    struct Case {
        u32 sentDirect;
        u32 sentRelayed;
        std::vector<s32> order;
    };
    // The route that has sent less goes first. In the first case the direct route's 10000 decays
    // to 9375 and its block makes 9575, while the relayed route ends at 200.
    const Case cases[] = {{10000, 0, {1, 0}}, {0, 10000, {0, 1}}};
    run(20);
    for (const Case& c : cases) {
        Node& a = hub[0];
        a.plain->wrote.clear();
        Route& direct = *a.session.db.route(0);
        Route& relayed = *a.session.db.route(1);
        direct.mSentBytes = c.sentDirect;
        relayed.mSentBytes = c.sentRelayed;
        // Both routes are made overdue, so they compete for the link in the same update and only
        // the sent bytes can decide the order.
        direct.mSendElapse = relayed.mSendElapse = 1000;
        direct.mPacingCredit = 0;
        sendPlain(a, 0, std::vector<u8>(200, 0xD0));
        sendPlain(a, 1, std::vector<u8>(200, 0xD1));
        time.advance(16);
        a.transport.update();
        EXPECT_EQ(a.plain->wrote, c.order);
        // Each decays by a sixteenth as it is ranked, then counts its 200-byte block.
        EXPECT_EQ(direct.mSentBytes, c.sentDirect * 15 / 16 + 200);
        EXPECT_EQ(relayed.mSentBytes, c.sentRelayed * 15 / 16 + 200);
        hub.pump();
    }
}

TEST_F(TransportRelay, BlockFromAnUnexpectedPreviousHopStopsTheDatagram) {
    // In these blocks the hop count is the number of entries still ahead, the receiving relay
    // included: {1} with 1 means B has to pass the block on, and the same entry with 0 is what C
    // gets.
    const u32 a = FakeTransportSession::keyOf(0);
    const u32 c = FakeTransportSession::keyOf(2);
    // Claims to come straight from A but arrives from C.
    deliver(hub[1], 2, craftDatagram({keyedBlock(1, a, c, {1}, {1}, 1)}));
    // Names another member as this hop.
    deliver(hub[1], 0, craftDatagram({keyedBlock(1, a, c, {1}, {2}, 1)}));
    // More hops to go than entries.
    deliver(hub[1], 0, craftDatagram({keyedBlock(1, a, c, {1}, {1}, 2)}));
    for (u32 q = 0; q < Transport::kForwardQueueCount; ++q)
        EXPECT_TRUE(hub[1].transport.forwardQueue(q).isFree());

    // The right path is queued.
    deliver(hub[1], 0, craftDatagram({keyedBlock(1, a, c, {1}, {1}, 1)}));
    // One queued block adds three to the count whatever its payload: one byte here, 240 bytes in a
    // later test.
    EXPECT_EQ(hub[1].transport.forwardQueue(0).count(), 3);
}

TEST_F(TransportRelay, RelayedBlockOverASilentDirectRouteAsksForADetour) {
    // C's route to A is direct, but A has not been heard on it for long.
    Route& toA = *hub[2].session.db.route(1);
    // Makes C's route to A a direct one again: no members in between, and the route is its own
    // link.
    toA.mForwardNum = 0;
    toA.mDirectIndex = 1;
    toA.mSinceHeard = 7000;
    toA.mSinceAcknowledged = 7000;
    hub[2].session.db.route(0)->mPathCost = 40;
    deliver(hub[2], 1,
            craftDatagram(
                {keyedBlock(1, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(2), {3}, {1})}));

    // The block itself is delivered as usual; the detour is asked for in addition.
    ASSERT_EQ(hub[2].plain->received.size(), 1u);
    ASSERT_EQ(hub[2].session.forwardLists.size(), 1u);
    EXPECT_EQ(hub[2].session.forwardLists[0].route, 1);
    // The detour goes over C's route 0 to B, the member that brought the block, and B is therefore
    // the only member on the path.
    EXPECT_EQ(hub[2].session.forwardLists[0].via, 0);
    EXPECT_EQ(hub[2].session.forwardLists[0].path, std::vector<s32>{1});
    EXPECT_EQ(toA.mDetourTime, netTickMs() + 9000);

    // Heard lately: no detour.
    toA.mSinceHeard = 100;
    toA.mSinceAcknowledged = 100;
    deliver(hub[2], 1,
            craftDatagram(
                {keyedBlock(2, FakeTransportSession::keyOf(0), FakeTransportSession::keyOf(2), {4}, {1})}));
    EXPECT_EQ(hub[2].plain->received.size(), 2u);
    EXPECT_EQ(hub[2].session.forwardLists.size(), 1u);
}

TEST_F(TransportRelay, BlockNoDatagramCouldCarryOnIsDropped) {
    const u32 a = FakeTransportSession::keyOf(0);
    const u32 c = FakeTransportSession::keyOf(2);
    // An oversized datagram from a peer: its block is more than an empty datagram of ours holds.
    deliver(hub[1], 0, craftDatagram({keyedBlock(1, a, c, std::vector<u8>(500, 1), {1}, 1)}, 700));
    EXPECT_EQ(hub[1].transport.forwardQueue(0).count(), 0);
    // The same path with a payload that fits is queued, so the block before it was dropped for its
    // size alone.
    deliver(hub[1], 0, craftDatagram({keyedBlock(2, a, c, std::vector<u8>(240, 2), {1}, 1)}));
    EXPECT_EQ(hub[1].transport.forwardQueue(0).count(), 3);
    run(3);
    ASSERT_EQ(hub[2].plain->received.size(), 1u);
    EXPECT_EQ(hub[2].plain->received[0].second, std::vector<u8>(240, 2));
}

TEST_F(TransportRelay, NewPathIsDroppedWhileAllForwardQueuesAreTaken) {
    const u32 a = FakeTransportSession::keyOf(0);
    // Two hops still to go: B then C; every destination key opens a path of its own.
    auto relayBlock = [&](u32 destination, u32 sequence) {
        // The destinations need not be real members. B finds the next hop from the entries, and
        // the destination key only has to differ to open another path.
        deliver(hub[1], 0, craftDatagram({keyedBlock(sequence, a, destination, {5}, {1, 2}, 2)}));
    };
    for (u32 i = 0; i < Transport::kForwardQueueCount; ++i)
        relayBlock(0x5000u + i, i + 1);
    for (u32 q = 0; q < Transport::kForwardQueueCount; ++q) {
        // No frame runs in this test, so nothing is sent on and every queue stays taken by its one
        // block.
        EXPECT_EQ(hub[1].transport.forwardQueue(q).mRouteIndex, 1);
        EXPECT_EQ(hub[1].transport.forwardQueue(q).count(), 3);
    }
    relayBlock(0x6000u, 20);
    for (u32 q = 0; q < Transport::kForwardQueueCount; ++q)
        EXPECT_NE(hub[1].transport.forwardQueue(q).mRouteKey, a ^ 0x6000u);

    // A path that has its queue still gets in.
    relayBlock(0x5003u, 21);
    // Destination 0x5003 was the fourth path opened and so has queue 3; its second block brings
    // the count from 3 to 6.
    EXPECT_EQ(hub[1].transport.forwardQueue(3).count(), 6);
}

} // namespace
} // namespace transport_test
