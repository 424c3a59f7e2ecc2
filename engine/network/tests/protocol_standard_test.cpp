#include "engine/core/reflection/property_list.h"
#include "engine/network/tests/protocol_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <thread>

using namespace protocol_test;
using nNetwork::ProtocolStandard;

namespace {

using Chunk = ProtocolStandard::Chunk;

// A protocol with route `route` opened on a session of its own.
struct StandardFixture {
    explicit StandardFixture(s32 route = 0, u32 redundancy = 1) : protocol(false, redundancy) {
        protocol.setSession(&session);
        protocol.openRoute(route);
    }
    ~StandardFixture() {
        for (s32 i = 0; i < 16; ++i)
            protocol.closeRoute(i);
    }
    // The queued chunks' records, from the head.
    std::vector<Chunk> chunks(s32 route = 0) {
        std::vector<Chunk> out;
        ProtocolStandard::Queue& queue = protocol.queue(route);
        for (s32 i = 0; i + 1 < queue.count(); i += 2) {
            Chunk chunk;
            u32 length = sizeof(chunk);
            queue.seek(i);
            queue.peek(&chunk, &length);
            out.push_back(chunk);
        }
        return out;
    }
    FakeSession session;
    ProtocolStandard protocol;
};

// Standard block data written by hand.
class BlockBuilder {
public:
    BlockBuilder(u16 first, u16 ack, u8 hold, u8 count)
        : mStream(mBuffer, sizeof(mBuffer), 2), mOut(&mStream) {
        mOut.writeU16(first);
        mOut.writeU16(ack);
        mOut.writeU8(hold);
        mOut.writeU8(count);
    }
    BlockBuilder& chunk(u8 flags, const std::vector<u8>& data) {
        mOut.writeU8(flags);
        mOut.writeU8(static_cast<u8>(data.size()));
        mOut.writeBytes(data.data(), static_cast<u32>(data.size()));
        return *this;
    }
    BlockBuilder& control(u8 flags, u8 length, u32 value) {
        mOut.writeU8(flags);
        mOut.writeU8(length);
        mOut.writeU32(value);
        return *this;
    }
    bool receiveInto(ProtocolStandard& protocol, s32 route) {
        NetPacketReader reader(mBuffer, mStream.tell());
        return protocol.receive(route, &reader);
    }

private:
    u8 mBuffer[32768] = {};
    DvMemoryStream mStream;
    NetStreamWriter mOut;
};

} // namespace

TEST(ProtocolStandard, ReliableMessageIsCutIntoChunksAndATotal) {
    NetworkTime time;
    StandardFixture f;
    struct Case {
        u32 options;
        std::vector<u8> lengths;
    };
    const Case cases[] = {
        {0x0010, {192, 192, 16, ProtocolStandard::kTotalChunk}},
        {0x0110, {ProtocolStandard::kTagChunk, 192, 192, 16, ProtocolStandard::kTotalChunk}},
    };
    for (const Case& c : cases) {
        f.protocol.closeRoute(0);
        f.protocol.openRoute(0);
        ASSERT_TRUE(lockedSend(f.protocol, f.session, pattern(400, 1), 0, c.options | 3, 5, 0xABCD));
        const std::vector<Chunk> chunks = f.chunks();
        ASSERT_EQ(chunks.size(), c.lengths.size()) << c.options;
        EXPECT_EQ(f.protocol.queue(0).mTailSequence, 1 + c.lengths.size()) << c.options;
        for (u32 i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].mLength, c.lengths[i]) << i;
            const bool isData = c.lengths[i] <= 192;
            EXPECT_EQ(chunks[i].mFlags, isData ? 0x75 : 0x35) << i; // kind 5, reliable, first send
            EXPECT_EQ(chunks[i].mSendCount, 0);
        }
    }
    // The tag goes big-endian.
    ProtocolStandard::Queue& queue = f.protocol.queue(0);
    queue.seek(1);
    u8 tag[4];
    u32 length = 4;
    queue.peek(tag, &length);
    EXPECT_EQ(tag[0] << 24 | tag[1] << 16 | tag[2] << 8 | tag[3], 0xABCD);
}

TEST(ProtocolStandard, SendRefusalsAndSilentDrops) {
    NetworkTime time;
    StandardFixture f(0);
    EXPECT_TRUE(lockedSend(f.protocol, f.session, std::vector<u8>(16385, 1), 0, 0x10)); // too long
    EXPECT_TRUE(lockedSend(f.protocol, f.session, {}, 0, 0x10));                        // empty
    EXPECT_EQ(f.protocol.queue(0).count(), 0);
    EXPECT_FALSE(lockedSend(f.protocol, f.session, pattern(10, 1), 1, 0x10)); // route 1 never opened
    // An unreliable message at or under the drop threshold is dropped.
    f.protocol.queue(0).mDropThreshold = 2 * 1024 + 960;
    EXPECT_TRUE(lockedSend(f.protocol, f.session, pattern(10, 1), 0, 0x02));
    EXPECT_EQ(f.protocol.queue(0).count(), 0);
    EXPECT_TRUE(lockedSend(f.protocol, f.session, pattern(10, 1), 0, 0x03));
    EXPECT_EQ(f.protocol.queue(0).count(), 2);
    EXPECT_EQ(f.protocol.queue(0).mPendingBytes[3], 10u);
}

TEST(ProtocolStandard, ReliableChunksGoTwiceThenWaitForTheResendDelay) {
    NetworkTime time;
    StandardFixture f;
    nNetwork::Route& route = f.session.routes[0];
    ASSERT_TRUE(lockedSend(f.protocol, f.session, pattern(50, 1), 0, 0x10));
    const std::vector<u8> first = writeDatagram(f.protocol, 0, &route);
    time.advance(10);
    const std::vector<u8> second = writeDatagram(f.protocol, 0, &route);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(f.chunks()[0].mSendCount, 2);
    EXPECT_EQ(f.chunks()[0].mFlags & ProtocolStandard::kChunkFirstSend, 0); // a copy, not first
    time.advance(10);
    EXPECT_TRUE(writeDatagram(f.protocol, 0, &route).empty()); // RttQ3 256: not due yet
    time.advance(240);
    EXPECT_TRUE(writeDatagram(f.protocol, 0, &route).empty());
    time.advance(20);
    EXPECT_FALSE(writeDatagram(f.protocol, 0, &route).empty());
    EXPECT_EQ(f.chunks()[0].mSendCount, 3);

    // Both copies carry the same chunk at position 1; the receiver takes it once.
    StandardFixture peer;
    ASSERT_TRUE(receiveDatagram(peer.protocol, 0, first));
    ASSERT_TRUE(receiveDatagram(peer.protocol, 0, second));
    ASSERT_EQ(peer.session.delivered.size(), 1u);
    EXPECT_EQ(peer.session.delivered[0].bytes, pattern(50, 1));
    EXPECT_EQ(peer.protocol.queue(0).mRecvSequence, 1);
}

// One message from a to b and its acknowledgement back `rtt` ms after its first send: a round-trip
// sample. The message goes with `copies` redundant copies; the peer answers its first send (with a
// hold) or its last copy (without one).
void measureRoundTrip(NetworkTime& time, StandardFixture& a, StandardFixture& b, u32 rtt, u32 copies = 1,
                      bool answerCopy = false) {
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(20, 0), 0, 0x10));
    const std::vector<u8> first = writeDatagram(a.protocol, 0, &a.session.routes[0]);
    std::vector<u8> copy;
    for (u32 i = 0; i < copies; ++i) {
        copy = writeDatagram(a.protocol, 0, &a.session.routes[0]);
        ASSERT_FALSE(copy.empty());
    }
    time.advance(rtt / 2);
    ASSERT_TRUE(receiveDatagram(b.protocol, 0, answerCopy ? copy : first));
    const std::vector<u8> ack = writeDatagram(b.protocol, 0, &b.session.routes[0]);
    time.advance(rtt - rtt / 2);
    ASSERT_TRUE(receiveDatagram(a.protocol, 0, ack));
    ASSERT_EQ(a.protocol.queue(0).count(), 0);
}

// A resend round of `f`'s route 0 after `wait` ms and none a ms sooner: the resend and its copies,
// `sends` writes in all.
void expectRoundAfter(NetworkTime& time, StandardFixture& f, u32 wait, u32 sends = 2) {
    nNetwork::Route* route = &f.session.routes[0];
    time.advance(wait - 1);
    EXPECT_TRUE(writeDatagram(f.protocol, 0, route).empty()) << wait;
    time.advance(1);
    for (u32 i = 0; i < sends; ++i)
        EXPECT_FALSE(writeDatagram(f.protocol, 0, route).empty()) << wait;
    EXPECT_TRUE(writeDatagram(f.protocol, 0, route).empty()) << wait;
}

// 20 ms measured: the resend waits 20 ms and four deviations (10 ms each at the first sample),
// then doubles up to eight times, and each resend goes with its redundant copy. The route's
// figure (RttQ3 256) would have waited 256 ms every time.
TEST(ProtocolStandardResends, GoAfterTheMeasuredRoundTripWithTheirCopiesAndABoundedBackoff) {
    NetworkTime time;
    StandardFixture a, b;
    measureRoundTrip(time, a, b, 20);
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
    nNetwork::Route* route = &a.session.routes[0];
    ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    for (const u32 wait : {60u, 120u, 240u, 480u, 480u}) {
        SCOPED_TRACE(wait);
        time.advance(wait - 1);
        EXPECT_TRUE(writeDatagram(a.protocol, 0, route).empty());
        time.advance(1);
        const u8 before = a.chunks()[0].mSendCount;
        EXPECT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        EXPECT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        EXPECT_TRUE(writeDatagram(a.protocol, 0, route).empty());
        EXPECT_EQ(a.chunks()[0].mSendCount, before + 2);
    }
    // Every send past the first and its copy counts as a resend.
    EXPECT_EQ(a.protocol.queue(0).mResends, 10u);

    // The plain form: after RttQ3, one copy.
    StandardFixture c, d;
    c.protocol.setMeasuredResends(false);
    measureRoundTrip(time, c, d, 20);
    ASSERT_TRUE(lockedSend(c.protocol, c.session, pattern(30, 1), 0, 0x10));
    route = &c.session.routes[0];
    ASSERT_FALSE(writeDatagram(c.protocol, 0, route).empty());
    ASSERT_FALSE(writeDatagram(c.protocol, 0, route).empty());
    time.advance(255);
    EXPECT_TRUE(writeDatagram(c.protocol, 0, route).empty());
    time.advance(1);
    EXPECT_FALSE(writeDatagram(c.protocol, 0, route).empty());
    EXPECT_TRUE(writeDatagram(c.protocol, 0, route).empty());
    EXPECT_EQ(c.protocol.queue(0).mResends, 1u);
}

// Each later sample moves the round trip an eighth of the way and the deviation a quarter: after
// 20 then 40 ms the round trip is 22.5 ms and the deviation 12.5, so a resend waits 22 + 50 ms;
// it never waits less than 4 ms past the round trip, nor more than 1024 ms. A sample of 0 ms still
// counts. Every sample is timed whether the peer answered the first send or a copy, and on a route
// that sends no copies.
TEST(ProtocolStandardResends, TheDelayFollowsTheSmoothedRoundTripAndItsDeviation) {
    struct Case {
        std::vector<u32> samples;
        u32 delay;
        u32 copies = 1;
        bool answerCopy = false;
    };
    const Case cases[] = {{{20}, 60},     {{20, 40}, 72}, {{40, 40}, 100},         {{1}, 5},
                          {{2000}, 1024}, {{0}, 4},       {{20, 40}, 72, 1, true}, {{20, 40}, 72, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.delay << " copies " << c.copies << (c.answerCopy ? " answered" : ""));
        NetworkTime time;
        StandardFixture a(0, c.copies), b;
        // Without copies the route's figure must ask for none either.
        if (c.copies == 0)
            a.session.routes[0].mRttHistogram.mRttQ3 = 20;
        for (const u32 rtt : c.samples)
            measureRoundTrip(time, a, b, rtt, c.copies, c.answerCopy);
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
        nNetwork::Route* route = &a.session.routes[0];
        for (u32 i = 0; i <= c.copies; ++i)
            ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        time.advance(c.delay - 1);
        EXPECT_TRUE(writeDatagram(a.protocol, 0, route).empty());
        time.advance(1);
        EXPECT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    }
}

// b takes chunks only in order: the datagram with chunk 3 overtakes the one with chunk 2 and is
// skipped, and b's acknowledgement still names chunk 1. Once that acknowledgement comes later than
// a round trip and two deviations after chunk 2 went, a sends 2 and 3 again at once, long before their resend
// delay; one that comes sooner says nothing about them. The plain form, switched to after the round
// trip was measured, keeps to its resend delay.
TEST(ProtocolStandardResends, AnAcknowledgementThatShowsChunksMissingSendsThemAgainAtOnce) {
    struct Case {
        u32 ackAfter;
        bool measured;
    };
    // The round trip is 20 ms and its deviation 10: one round trip and two deviations, 40 ms.
    for (const Case c : {Case{10, true}, Case{40, true}, Case{41, true}, Case{41, false}}) {
        const u32 ackAfter = c.ackAfter;
        SCOPED_TRACE(testing::Message() << ackAfter << (c.measured ? " measured" : " plain"));
        NetworkTime time;
        StandardFixture a, b;
        measureRoundTrip(time, a, b, 20);
        a.protocol.setMeasuredResends(c.measured);
        nNetwork::Route* route = &a.session.routes[0];
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 2), 0, 0x10));
        ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 3), 0, 0x10));
        const std::vector<u8> third = writeDatagram(a.protocol, 0, route);
        ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        time.advance(1);
        ASSERT_TRUE(receiveDatagram(b.protocol, 0, third));
        EXPECT_TRUE(b.session.delivered.size() == 1u); // only the measuring message
        const std::vector<u8> ack = writeDatagram(b.protocol, 0, &b.session.routes[0]);
        ASSERT_FALSE(ack.empty());
        time.advance(ackAfter - 1);
        EXPECT_TRUE(writeDatagram(a.protocol, 0, route).empty()); // neither is due by its delay
        ASSERT_TRUE(receiveDatagram(a.protocol, 0, ack));
        const std::vector<u8> again = writeDatagram(a.protocol, 0, route);
        if (ackAfter <= 40 || !c.measured) {
            EXPECT_TRUE(again.empty());
            continue;
        }
        ASSERT_FALSE(again.empty());
        ASSERT_TRUE(receiveDatagram(b.protocol, 0, again));
        ASSERT_EQ(b.session.delivered.size(), 3u);
        EXPECT_EQ(b.session.delivered[1].bytes, pattern(30, 2));
        EXPECT_EQ(b.session.delivered[2].bytes, pattern(30, 3));
    }
}

// A chunk resent before any acknowledgement could be timed. Its acknowledgement still gives the
// round trip: from the first send when the hold shows the peer took that send (300 ms here, though
// the resend went at 256), else, with no figure yet, the time since the last send (3 ms, or 0 when
// the answer comes within the ms). The next chunk's resend then waits that figure and four
// deviations (at least 4 ms), not the route's 256 ms. Once a figure stands, an acknowledgement of a
// resend without a hold leaves it; the plain form times nothing.
TEST(ProtocolStandardResends, AChunkResentBeforeAnyAcknowledgementStillGivesTheRoundTrip) {
    struct Case {
        const char* name;
        u32 measuredFirst; // 0: no sample before
        bool peerTakesFirstSend;
        bool measured;
        u32 nextDelay;
        u32 answerMs = 3; // from the resend to its acknowledgement's arrival
    };
    const Case cases[] = {
        {"resend answered", 0, false, true, 9},
        {"resend answered within the ms", 0, false, true, 4, 0},
        {"first send answered late", 0, true, true, 900},
        {"resend answered after a sample", 20, false, true, 60},
        {"plain form", 0, false, false, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTime time;
        StandardFixture a, b;
        if (c.measuredFirst != 0)
            measureRoundTrip(time, a, b, c.measuredFirst);
        a.protocol.setMeasuredResends(c.measured);
        nNetwork::Route* route = &a.session.routes[0];
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
        const std::vector<u8> first = writeDatagram(a.protocol, 0, route);
        ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        std::vector<u8> ack;
        if (c.peerTakesFirstSend) {
            time.advance(150);
            ASSERT_TRUE(receiveDatagram(b.protocol, 0, first));
            ack = writeDatagram(b.protocol, 0, &b.session.routes[0]);
            time.advance(106);
        } else {
            time.advance(c.measuredFirst != 0 ? 60 : 256);
        }
        // The resend and its copy; the plain form sends one.
        const std::vector<u8> resend = writeDatagram(a.protocol, 0, route);
        ASSERT_FALSE(resend.empty());
        if (c.measured) {
            ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        }
        if (c.peerTakesFirstSend) {
            time.advance(44);
        } else {
            time.advance(c.answerMs);
            ASSERT_TRUE(receiveDatagram(b.protocol, 0, resend));
            ack = writeDatagram(b.protocol, 0, &b.session.routes[0]);
        }
        ASSERT_FALSE(ack.empty());
        ASSERT_TRUE(receiveDatagram(a.protocol, 0, ack));
        ASSERT_EQ(a.protocol.queue(0).count(), 0);

        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 2), 0, 0x10));
        ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
        time.advance(c.nextDelay - 1);
        EXPECT_TRUE(writeDatagram(a.protocol, 0, route).empty());
        time.advance(1);
        EXPECT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    }
}

// An acknowledgement of a position whose chunk never went (a peer's word from before the route
// started over) removes it but times nothing: the next resend still waits the route's 256 ms.
TEST(ProtocolStandardResends, AnAcknowledgementOfAChunkNeverSentGivesNoRoundTrip) {
    NetworkTime time;
    StandardFixture a;
    nNetwork::Route* route = &a.session.routes[0];
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
    time.advance(10);
    BlockBuilder(0, 1, 0xFF, 0).receiveInto(a.protocol, 0);
    ASSERT_EQ(a.protocol.queue(0).count(), 0);
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 2), 0, 0x10));
    ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    expectRoundAfter(time, a, 256);
}

// A chunk's ages stop at 65535 ms, so one last sent later than that after it was queued says
// nothing of when that was: its acknowledgement gives no first figure, and the next resend still
// waits the route's 256 ms.
TEST(ProtocolStandardResends, AChunkLastSentPastItsAgeRangeGivesNoRoundTrip) {
    NetworkTime time;
    StandardFixture a, b;
    nNetwork::Route* route = &a.session.routes[0];
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
    std::vector<u8> last;
    for (u32 elapsed = 0; elapsed <= 66000; elapsed += 1000) {
        for (u32 i = 0; i < 2; ++i) {
            const std::vector<u8> out = writeDatagram(a.protocol, 0, route);
            if (!out.empty())
                last = out;
        }
        time.advance(1000);
    }
    ASSERT_EQ(a.chunks()[0].mLastAge, 0xFFFF);
    ASSERT_TRUE(receiveDatagram(b.protocol, 0, last));
    time.advance(3);
    ASSERT_TRUE(receiveDatagram(a.protocol, 0, writeDatagram(b.protocol, 0, &b.session.routes[0])));
    ASSERT_EQ(a.protocol.queue(0).count(), 0);
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 2), 0, 0x10));
    ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    ASSERT_FALSE(writeDatagram(a.protocol, 0, route).empty());
    expectRoundAfter(time, a, 256);
}

// Two chunks go unanswered for two resend rounds (60 then 120 ms), so the second would next wait
// 240 ms. Once an acknowledgement moves the head past the first, the peer is known to be there:
// the second goes again after the measured 60 ms, and only its own rounds from then on double the
// wait again. While the head stays, each round doubles up to eight times.
TEST(ProtocolStandardResends, AnAcknowledgementThatMovesTheHeadEndsTheBackoff) {
    for (const bool headMoves : {true, false}) {
        SCOPED_TRACE(headMoves ? "head moves" : "head stays");
        NetworkTime time;
        StandardFixture a, b;
        measureRoundTrip(time, a, b, 20);
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 2), 0, 0x10));
        ASSERT_FALSE(writeDatagram(a.protocol, 0, &a.session.routes[0]).empty());
        ASSERT_FALSE(writeDatagram(a.protocol, 0, &a.session.routes[0]).empty());
        expectRoundAfter(time, a, 60);
        expectRoundAfter(time, a, 120);
        const u16 first = a.protocol.queue(0).mHeadSequence;
        // The peer's acknowledgement of the first, or of the position before it.
        BlockBuilder(0, static_cast<u16>(headMoves ? first : first - 1), 0xFF, 0).receiveInto(a.protocol, 0);
        ASSERT_EQ(a.protocol.queue(0).mHeadSequence, headMoves ? first + 1 : first);
        for (const u32 wait :
             headMoves ? std::vector<u32>{60, 120, 240, 480, 480} : std::vector<u32>{240, 480, 480})
            expectRoundAfter(time, a, wait);
    }
}

// A head that never moves keeps its backoff however many rounds it goes unanswered, past 255:
// with 1 ms measured a resend waits 5 ms, then 10, 20 and 40; with no sample and no copies (a
// route figure of 20 ms) 20, 40, 80 and 160.
TEST(ProtocolStandardResends, AHeadUnansweredForHundredsOfRoundsKeepsItsBackoff) {
    for (const u32 redundancy : {1u, 0u}) {
        SCOPED_TRACE(redundancy);
        NetworkTime time;
        StandardFixture a(0, redundancy), b;
        const u32 base = redundancy == 1 ? 5 : 20;
        if (redundancy == 1)
            measureRoundTrip(time, a, b, 1);
        else
            a.session.routes[0].mRttHistogram.mRttQ3 = base;
        ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(30, 1), 0, 0x10));
        for (u32 i = 0; i <= redundancy; ++i)
            ASSERT_FALSE(writeDatagram(a.protocol, 0, &a.session.routes[0]).empty());
        for (u32 round = 0; round < 300 && !HasFailure(); ++round)
            expectRoundAfter(time, a, base << std::min(round, 3u), redundancy + 1);
    }
}

TEST(ProtocolStandard, UnreliableSingleChunkIsDroppedOnceOlderThan512ms) {
    NetworkTime time;
    StandardFixture f;
    ASSERT_TRUE(lockedSend(f.protocol, f.session, pattern(20, 1), 0, 0x05));
    time.advance(513);
    EXPECT_TRUE(writeDatagram(f.protocol, 0, nullptr).empty());
    EXPECT_EQ(f.protocol.queue(0).mPendingBytes[5], 0u);
    ASSERT_EQ(f.chunks().size(), 1u);
    EXPECT_EQ(f.chunks()[0].mPriority, ProtocolStandard::kChunkDropped);
    f.protocol.update(); // spent unreliable chunks leave the head
    EXPECT_EQ(f.protocol.queue(0).count(), 0);

    // One 512 ms old still goes, once.
    ASSERT_TRUE(lockedSend(f.protocol, f.session, pattern(20, 2), 0, 0x05));
    time.advance(512);
    const std::vector<u8> datagram = writeDatagram(f.protocol, 0, nullptr);
    ASSERT_FALSE(datagram.empty());
    EXPECT_TRUE(writeDatagram(f.protocol, 0, nullptr).empty());
    StandardFixture peer;
    ASSERT_TRUE(receiveDatagram(peer.protocol, 0, datagram));
    ASSERT_EQ(peer.session.delivered.size(), 1u);
    EXPECT_EQ(peer.session.delivered[0].bytes, pattern(20, 2));
}

TEST(ProtocolStandard, AcknowledgementRemovesChunksAndSamplesTheRoundTrip) {
    NetworkTime time;
    StandardFixture a, b;
    ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(300, 1), 0, 0x10));
    const std::vector<u8> out = writeDatagram(a.protocol, 0, &a.session.routes[0]);
    time.advance(40);
    ASSERT_TRUE(receiveDatagram(b.protocol, 0, out));
    ASSERT_EQ(b.session.delivered.size(), 1u);
    time.advance(32); // held 32 ms at the peer
    const std::vector<u8> ack = writeDatagram(b.protocol, 0, &b.session.routes[0]);
    ASSERT_FALSE(ack.empty()); // a block with no chunk, for the acknowledgement alone
    EXPECT_TRUE(writeDatagram(b.protocol, 0, &b.session.routes[0]).empty());
    time.advance(40);
    ASSERT_TRUE(receiveDatagram(a.protocol, 0, ack));
    EXPECT_EQ(a.protocol.queue(0).count(), 0);
    EXPECT_EQ(a.protocol.queue(0).mHeadSequence, 4);
    // 112 ms since the first send, 32 of them held: 80.
    EXPECT_EQ(a.session.routes[0].mRttHistogram.mSampleNum, 1u);
    EXPECT_EQ(a.session.routes[0].mRttHistogram.mRtt, (80u + 15u * 256u) / 16u);
}

TEST(ProtocolStandard, MissingReliableChunkHoldsBackEverythingAfterIt) {
    NetworkTime time;
    StandardFixture f;
    // Position 1 never arrives; 2 (reliable) and an unreliable at 3 are skipped.
    BlockBuilder(2, 0, 0xFF, 2)
        .chunk(0x31, pattern(5, 2))
        .chunk(0x21, pattern(5, 3))
        .receiveInto(f.protocol, 0);
    EXPECT_TRUE(f.session.delivered.empty());
    EXPECT_EQ(f.protocol.queue(0).mRecvSequence, 0);
    EXPECT_EQ(f.protocol.queue(0).mAckTime, 1u); // owed, without timing
    BlockBuilder(1, 0, 0xFF, 2)
        .chunk(0x31, pattern(5, 1))
        .chunk(0x31, pattern(5, 2))
        .receiveInto(f.protocol, 0);
    ASSERT_EQ(f.session.delivered.size(), 2u);
    EXPECT_EQ(f.session.delivered[0].bytes, pattern(5, 1));
    EXPECT_EQ(f.session.delivered[1].bytes, pattern(5, 2));
}

TEST(ProtocolStandard, TagChunkSetsTheMembersTagAndTotalsMustMatch) {
    NetworkTime time;
    StandardFixture f;
    f.session.routes[0].mMemberIndex = 6;
    BlockBuilder(1, 0, 0xFF, 3)
        .control(0x31, ProtocolStandard::kTagChunk, 0x1234)
        .chunk(0x31, pattern(8, 1))
        .control(0x31, ProtocolStandard::kTagChunk, 0)
        .receiveInto(f.protocol, 0);
    ASSERT_EQ(f.session.tags.size(), 1u);
    EXPECT_EQ(f.session.tags[0], (std::pair<s32, u32>{6, 0x1234}));
    ASSERT_EQ(f.session.delivered.size(), 1u);

    // A total that does not match discards the message.
    BlockBuilder(4, 0, 0xFF, 3)
        .chunk(0x71, pattern(192, 1))
        .chunk(0x71, pattern(10, 2))
        .control(0x31, ProtocolStandard::kTotalChunk, 203)
        .receiveInto(f.protocol, 0);
    EXPECT_EQ(f.session.delivered.size(), 1u);
    EXPECT_EQ(f.protocol.assembly(0).mLength, 0u);
    EXPECT_EQ(f.protocol.queue(0).mRecvSequence, 6);
}

TEST(ProtocolStandard, AssemblyPast16384IsDiscardedAndTheNextChunkStillReads) {
    NetworkTime time;
    StandardFixture f;
    // 86 parts of 192 bytes pass 16384 at the last one; a small message follows in the same block.
    BlockBuilder builder(1, 0, 0xFF, 88);
    for (u32 i = 0; i < 86; ++i)
        builder.chunk(0x71, pattern(192, i));
    builder.control(0x31, ProtocolStandard::kTotalChunk, 86 * 192).chunk(0x32, pattern(7, 99));
    EXPECT_TRUE(builder.receiveInto(f.protocol, 0));
    ASSERT_EQ(f.session.delivered.size(), 1u);
    EXPECT_EQ(f.session.delivered[0].kind, 2u);
    EXPECT_EQ(f.session.delivered[0].bytes, pattern(7, 99));
    EXPECT_EQ(f.session.routes[0].mError, (DvNetObject::Fatal{kNetErrorRouteRefused, 0, kNetNoNativeError}));
    EXPECT_EQ(f.protocol.queue(0).mRecvSequence, 88);
}

TEST(ProtocolStandard, ChunksOfANeverOpenedRouteArePassedOver) {
    NetworkTime time;
    StandardFixture f(0);
    BlockBuilder(1, 0, 0xFF, 2)
        .chunk(0x31, pattern(9, 1))
        .chunk(0x31, pattern(9, 2))
        .receiveInto(f.protocol, 4);
    EXPECT_TRUE(f.session.delivered.empty());
    EXPECT_EQ(f.protocol.queue(4).mRecvSequence, 2);
}

TEST(ProtocolStandard, MalformedBlocksStopTheDatagram) {
    NetworkTime time;
    StandardFixture f;
    struct Case {
        const char* name;
        std::vector<u8> data;
    };
    const Case cases[] = {
        {"short header", {0, 1, 0, 0}},
        {"chunk past the end", {0, 1, 0, 0, 0xFF, 1, 0x31, 50, 1, 2, 3}},
        {"count past the end", {0, 1, 0, 0, 0xFF, 3, 0x31, 1, 'a'}},
        {"total cut off", {0, 1, 0, 0, 0xFF, 1, 0x31, ProtocolStandard::kTotalChunk, 0}},
    };
    for (const Case& c : cases) {
        std::vector<u8> data = c.data;
        NetPacketReader reader(data.data(), static_cast<u32>(data.size()));
        EXPECT_FALSE(f.protocol.receive(0, &reader)) << c.name;
    }
    EXPECT_LE(f.session.delivered.size(), 1u);
}

TEST(ProtocolStandard, RefusedDeliveryMarksTheRoute) {
    NetworkTime time;
    StandardFixture f;
    f.session.refuses = true;
    BlockBuilder(1, 0, 0xFF, 1).chunk(0x31, pattern(4, 1)).receiveInto(f.protocol, 0);
    EXPECT_EQ(f.session.routes[0].mError.mNo, kNetErrorRouteRefused);
}

TEST(ProtocolStandard, RegistersItsProperties) {
    StandardFixture f;
    DvPropertyList list;
    f.protocol.registerProperties(&list);
    ASSERT_GE(list.count(), 3u);
    EXPECT_STREQ(list.getAt(0)->mName, "mRedundancy");
    EXPECT_STREQ(list.getAt(1)->mName, "QUEUE");
    EXPECT_STREQ(list.getAt(2)->mName, "mQueue");
    list.clear();
    f.protocol.queue(0).registerProperties(&list);
    const u32 n = list.count();
    ASSERT_GE(n, 4u);
    EXPECT_STREQ(list.getAt(n - 4)->mName, "mHeadSequence");
    EXPECT_STREQ(list.getAt(n - 1)->mName, "mRecvSequence");
    list.clear();
}

namespace {

// Datagrams between two endpoints, 20 ms apart, with seeded loss (10 %), duplication (5 %) and
// reordering (10 % held back up to 30 ms more).
class LossyLink {
public:
    explicit LossyLink(u32 seed) : mRandom(seed) {}

    void carry(const std::vector<u8>& datagram, u64 now) {
        if (datagram.empty())
            return;
        ++mCarried;
        if (mRandom.next() % 100 < 10)
            return;
        const u32 copies = mRandom.next() % 100 < 5 ? 2 : 1;
        for (u32 i = 0; i < copies; ++i) {
            const u64 late = mRandom.next() % 100 < 10 ? 1 + mRandom.next() % 30 : 0;
            mInFlight.push_back({now + 20 + late, datagram});
        }
    }
    u32 carried() const { return mCarried; }
    // The datagrams due by `now`, in whatever order their delays give.
    std::vector<std::vector<u8>> arrived(u64 now) {
        std::vector<std::vector<u8>> out;
        for (auto it = mInFlight.begin(); it != mInFlight.end();) {
            if (it->first <= now) {
                out.push_back(std::move(it->second));
                it = mInFlight.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

private:
    XorShiftRandom mRandom;
    u32 mCarried = 0;
    std::deque<std::pair<u64, std::vector<u8>>> mInFlight;
};

} // namespace

TEST(ProtocolStandard, ReliableMessagesCrossALossyLinkOnceInOrderAndWhole) {
    NetworkTime time;
    StandardFixture a, b;
    LossyLink toB(11), toA(23);
    XorShiftRandom sizes(5);
    constexpr u32 kMessages = 1000;
    std::vector<u32> lengths;
    for (u32 i = 0; i < kMessages; ++i) {
        const u32 edges[] = {1, 192, 193, 1024, 1025, 16384};
        lengths.push_back(i < std::size(edges) ? edges[i] : 1 + sizes.next() % 16384);
    }

    u32 sent = 0;
    u32 step = 0;
    for (; step < 400000 && b.session.delivered.size() < kMessages; ++step) {
        // Keep the queue well below its 128 blocks: a refused send would leave a hole in the stream.
        while (sent < kMessages && a.protocol.queue(0).length() < 20000) {
            ASSERT_TRUE(lockedSend(a.protocol, a.session, pattern(lengths[sent], sent), 0, 0x10, sent % 16));
            ++sent;
        }
        time.advance(5);
        const u64 now = netTickMs();
        for (StandardFixture* side : {&a, &b}) {
            side->session.routes[0].tick(5);
            side->protocol.update();
        }
        for (u32 burst = 0; burst < 4; ++burst) {
            toB.carry(writeDatagram(a.protocol, 0, &a.session.routes[0]), now);
            toA.carry(writeDatagram(b.protocol, 0, &b.session.routes[0]), now);
        }
        for (const std::vector<u8>& datagram : toB.arrived(now))
            ASSERT_TRUE(receiveDatagram(b.protocol, 0, datagram));
        for (const std::vector<u8>& datagram : toA.arrived(now))
            ASSERT_TRUE(receiveDatagram(a.protocol, 0, datagram));
    }

    ASSERT_EQ(b.session.delivered.size(), kMessages) << step << " steps, " << toB.carried() << " datagrams";
    for (u32 i = 0; i < kMessages; ++i) {
        ASSERT_EQ(b.session.delivered[i].kind, i % 16) << i;
        ASSERT_EQ(b.session.delivered[i].bytes, pattern(lengths[i], i)) << i;
    }
    EXPECT_EQ(a.session.routes[0].mError.mNo, 0);
    EXPECT_EQ(b.session.routes[0].mError.mNo, 0);
    EXPECT_GT(a.session.routes[0].mRttHistogram.mSampleNum, 0u);
}

TEST(ProtocolStandard, SendsFromAnotherThreadInterleaveSafelyWithWrites) {
    NetworkTime time;
    StandardFixture a, b;
    constexpr u32 kMessages = 300;
    std::atomic<bool> stop{false};
    std::atomic<u32> refused{0};
    std::thread sender([&] {
        for (u32 i = 0; i < kMessages && !stop.load();) {
            bool hasRoom = false;
            {
                port::ScopedLock guard(a.session.routes[0].lock());
                // Room for the next message, checked under the same lock the send holds.
                hasRoom = a.protocol.queue(0).length() <= 16000;
                if (hasRoom) {
                    const std::vector<u8> message = pattern(100 + i * 7 % 700, i);
                    if (!a.protocol.send(message.data(), static_cast<u32>(message.size()), 0, 0x10, 1, 0))
                        ++refused;
                    ++i;
                }
            }
            if (!hasRoom)
                std::this_thread::yield();
        }
    });
    for (u32 step = 0; step < 200000 && b.session.delivered.size() < kMessages; ++step) {
        time.advance(5);
        a.protocol.update();
        const std::vector<u8> out = writeDatagram(a.protocol, 0, &a.session.routes[0]);
        if (!out.empty()) {
            EXPECT_TRUE(receiveDatagram(b.protocol, 0, out));
        }
        const std::vector<u8> ack = writeDatagram(b.protocol, 0, &b.session.routes[0]);
        if (!ack.empty()) {
            EXPECT_TRUE(receiveDatagram(a.protocol, 0, ack));
        }
    }
    stop = true;
    sender.join();
    EXPECT_EQ(refused.load(), 0u);
    ASSERT_EQ(b.session.delivered.size(), kMessages);
    for (u32 i = 0; i < kMessages; ++i)
        ASSERT_EQ(b.session.delivered[i].bytes, pattern(100 + i * 7 % 700, i)) << i;
}

namespace protocol_resume_test {

// A sender and a receiver on route 0, their writes resuming past sent chunks or always walking
// from the head.
struct Pair {
    explicit Pair(bool resume) {
        for (StandardFixture* side : {&a, &b}) {
            side->protocol.setResumeWrites(resume);
            side->protocol.seedRandom(77);
        }
    }
    StandardFixture a, b;
};

void expectSameQueue(StandardFixture& fast, StandardFixture& plain, u32 step) {
    ProtocolStandard::Queue& x = fast.protocol.queue(0);
    ProtocolStandard::Queue& y = plain.protocol.queue(0);
    ASSERT_EQ(x.count(), y.count()) << step;
    EXPECT_EQ(x.mHeadSequence, y.mHeadSequence) << step;
    EXPECT_EQ(x.mTailSequence, y.mTailSequence) << step;
    EXPECT_EQ(x.mSendSequence, y.mSendSequence) << step;
    EXPECT_EQ(x.mRecvSequence, y.mRecvSequence) << step;
    EXPECT_EQ(x.mAckTime, y.mAckTime) << step;
    EXPECT_EQ(x.mDropThreshold, y.mDropThreshold) << step;
    EXPECT_EQ(x.mRoomEstimate, y.mRoomEstimate) << step;
    EXPECT_TRUE(
        std::equal(std::begin(x.mPendingBytes), std::end(x.mPendingBytes), std::begin(y.mPendingBytes)))
        << step;
    const std::vector<Chunk> xs = fast.chunks();
    const std::vector<Chunk> ys = plain.chunks();
    ASSERT_EQ(xs.size(), ys.size()) << step;
    for (size_t i = 0; i < xs.size(); ++i)
        ASSERT_EQ(std::memcmp(&xs[i], &ys[i], sizeof(Chunk)), 0) << step << " chunk " << i;
}

} // namespace protocol_resume_test

// The sent-run bookkeeping must change nothing: every datagram, queue record and delivery equals
// that of writes that walk from the head, over a script of mixed messages, clock steps from 0 to
// past the resend delay, changing redundancy, load and RTT, small writers, loss, late and
// duplicated datagrams and route resets.
static void runResumeScript(bool measured) {
    using namespace protocol_resume_test;
    NetworkTime time;
    Pair fast(true), plain(false);
    for (Pair* pair : {&fast, &plain})
        for (StandardFixture* side : {&pair->a, &pair->b})
            side->protocol.setMeasuredResends(measured);
    XorShiftRandom script(0xC0FFEEu);
    struct InFlight {
        u64 at;
        bool toB;
        std::vector<u8> bytes;
    };
    std::vector<InFlight> inFlight;
    const u32 capacities[] = {40, 96, 200, 512};
    const f32 loads[] = {0.2f, 0.6f, 0.8f, 0.95f, 1.0f};
    const f32 losses[] = {0.0f, 0.03f, 0.12f};
    const u32 rtts[] = {0, 16, 40, 256, 2000};
    u32 messages = 0;
    u32 writes = 0;

    for (u32 step = 0; step < 4000; ++step) {
        for (u32 n = script.next() % 6; n > 0; --n) {
            const u32 roll = script.next() % 100;
            const u32 size = 1 + script.next() % (roll < 70 ? 24 : roll < 95 ? 400 : 3000);
            u32 options = script.next() % 16;
            if (script.next() % 100 < 75)
                options |= 0x10;
            if (script.next() % 100 < 10)
                options |= 0x100;
            const u32 kind = script.next() % 16;
            const u32 tag = script.next();
            if (fast.a.protocol.queue(0).length() > 60000)
                continue;
            const std::vector<u8> data = pattern(size, messages++);
            const bool first = lockedSend(fast.a.protocol, fast.a.session, data, 0, options, kind, tag);
            ASSERT_EQ(first, lockedSend(plain.a.protocol, plain.a.session, data, 0, options, kind, tag))
                << step;
        }
        time.advance(script.next() % 100 < 4 ? 300 + script.next() % 1500 : script.next() % 40);
        const u64 now = netTickMs();

        if (step % 40 == 0) {
            const u32 redundancy = script.next() % 4;
            const f32 load = loads[script.next() % std::size(loads)];
            const f32 loss = losses[script.next() % std::size(losses)];
            const u32 rtt = rtts[script.next() % std::size(rtts)];
            for (Pair* pair : {&fast, &plain})
                for (StandardFixture* side : {&pair->a, &pair->b}) {
                    side->protocol.mRedundancy = redundancy;
                    side->session.routes[0].mLoad = load;
                    side->session.routes[0].mSendLoss = loss;
                    side->session.routes[0].mRttHistogram.mRttQ3 = rtt;
                }
        }
        if (script.next() % 500 == 0) {
            // Both ends start over; what is on its way belongs to the old stream.
            for (Pair* pair : {&fast, &plain})
                for (StandardFixture* side : {&pair->a, &pair->b}) {
                    side->protocol.closeRoute(0);
                    side->protocol.openRoute(0);
                }
            inFlight.clear();
        }
        for (Pair* pair : {&fast, &plain}) {
            pair->a.protocol.update();
            pair->b.protocol.update();
        }

        for (u32 n = 1 + script.next() % 3; n > 0; --n) {
            const u32 capacity = capacities[script.next() % std::size(capacities)];
            const bool withRecord = script.next() % 10 != 0;
            for (const bool toB : {true, false}) {
                StandardFixture& x = toB ? fast.a : fast.b;
                StandardFixture& y = toB ? plain.a : plain.b;
                const std::vector<u8> out =
                    writeDatagram(x.protocol, 0, withRecord ? &x.session.routes[0] : nullptr, capacity);
                ASSERT_EQ(out,
                          writeDatagram(y.protocol, 0, withRecord ? &y.session.routes[0] : nullptr, capacity))
                    << step;
                ++writes;
                if (out.empty() || script.next() % 100 < 12)
                    continue;
                const u64 at = now + script.next() % 40;
                inFlight.push_back({at, toB, out});
                if (script.next() % 100 < 4)
                    inFlight.push_back({at, toB, out});
            }
        }

        for (auto it = inFlight.begin(); it != inFlight.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            StandardFixture& x = it->toB ? fast.b : fast.a;
            StandardFixture& y = it->toB ? plain.b : plain.a;
            const bool read = receiveDatagram(x.protocol, 0, it->bytes);
            ASSERT_EQ(read, receiveDatagram(y.protocol, 0, it->bytes)) << step;
            it = inFlight.erase(it);
        }
        expectSameQueue(fast.a, plain.a, step);
        expectSameQueue(fast.b, plain.b, step);
        ASSERT_EQ(fast.b.session.delivered.size(), plain.b.session.delivered.size()) << step;
        if (::testing::Test::HasFatalFailure())
            return;
    }

    for (size_t i = 0; i < fast.b.session.delivered.size(); ++i) {
        ASSERT_EQ(fast.b.session.delivered[i].kind, plain.b.session.delivered[i].kind) << i;
        ASSERT_EQ(fast.b.session.delivered[i].bytes, plain.b.session.delivered[i].bytes) << i;
    }
    if (!measured) {
        // The script must really move traffic and take both paths of the write.
        EXPECT_GT(fast.b.session.delivered.size(), messages / 4);
        EXPECT_GT(fast.a.protocol.resumedWrites(), writes / 16);
        EXPECT_LT(fast.a.protocol.resumedWrites() + fast.b.protocol.resumedWrites(), writes);
        EXPECT_EQ(plain.a.protocol.resumedWrites(), 0u);
    } else {
        // Measured resends take other paths through the same script; both forms still meet.
        EXPECT_GT(fast.b.session.delivered.size(), messages / 8);
        EXPECT_GT(fast.a.protocol.resumedWrites(), 0u);
        EXPECT_EQ(plain.a.protocol.resumedWrites(), 0u);
    }
}

TEST(ProtocolStandardResume, WritesMatchAWalkFromTheHeadOverASeededScript) {
    for (const bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured resends" : "resends after the route's figure");
        runResumeScript(measured);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

namespace protocol_index_test {

// Gives nothing while it stands in for the network category's allocator: a queue's chunk index
// cannot grow then.
class RefusingAllocator final : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override {
        ++refusals;
        return nullptr;
    }
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
    u32 refusals = 0;
};

// Puts the network category's allocator back when it ends.
class NetworkAllocatorSwap {
public:
    NetworkAllocatorSwap() : mpSaved(allocatorTableEntry(kMemNetwork)) {}
    ~NetworkAllocatorSwap() { setAllocatorTableEntry(kMemNetwork, mpSaved); }
    NetworkAllocatorSwap(const NetworkAllocatorSwap&) = delete;
    NetworkAllocatorSwap& operator=(const NetworkAllocatorSwap&) = delete;

    void refuse(bool on) { setAllocatorTableEntry(kMemNetwork, on ? &mRefusing : mpSaved); }
    u32 refusals() const { return mRefusing.refusals; }

private:
    DvAllocator* mpSaved;
    RefusingAllocator mRefusing;
};

// Both ends with the chunk index and resumed writes, or with neither.
struct Pair {
    explicit Pair(bool fast) {
        for (StandardFixture* side : {&a, &b}) {
            side->protocol.setIndexedQueues(fast);
            side->protocol.setResumeWrites(fast);
            side->protocol.seedRandom(91);
        }
    }
    StandardFixture a, b;
};

} // namespace protocol_index_test

// The chunk index must change nothing: datagrams, queue records, acknowledgements and deliveries
// equal those of queues read from their rings, also while the index cannot grow (the queue falls
// back on its ring until it has been empty) and across route resets, cut and damaged datagrams.
static void runIndexScript(bool measured) {
    using namespace protocol_index_test;
    NetworkTime time;
    NetworkAllocatorSwap allocator;
    Pair fast(true), plain(false);
    for (Pair* pair : {&fast, &plain})
        for (StandardFixture* side : {&pair->a, &pair->b})
            side->protocol.setMeasuredResends(measured);
    XorShiftRandom script(0x1DE7u);
    struct InFlight {
        u64 at;
        bool toB;
        std::vector<u8> bytes;
    };
    std::vector<InFlight> inFlight;
    const u32 capacities[] = {24, 64, 200, 512};
    const u32 rtts[] = {0, 16, 64, 700};
    u32 messages = 0;
    u32 ringWrites = 0;
    u32 indexedWrites = 0;

    for (u32 step = 0; step < 3000; ++step) {
        // Stretches where the index cannot grow: from the first chunk on, and later while the
        // queue may pass the capacity it reached.
        if (step % 250 == 0)
            allocator.refuse(step % 1000 == 0 || script.next() % 3 == 0);
        for (u32 n = script.next() % 7; n > 0; --n) {
            const u32 roll = script.next() % 100;
            const u32 size = 1 + script.next() % (roll < 70 ? 20 : roll < 95 ? 300 : 2500);
            u32 options = script.next() % 16;
            if (script.next() % 100 < 80)
                options |= 0x10;
            if (script.next() % 100 < 10)
                options |= 0x100;
            const u32 kind = script.next() % 16;
            const u32 tag = script.next();
            if (fast.a.protocol.queue(0).length() > 50000)
                continue;
            const std::vector<u8> data = pattern(size, messages++);
            const bool first = lockedSend(fast.a.protocol, fast.a.session, data, 0, options, kind, tag);
            ASSERT_EQ(first, lockedSend(plain.a.protocol, plain.a.session, data, 0, options, kind, tag))
                << step;
        }
        time.advance(script.next() % 100 < 3 ? 400 + script.next() % 1200 : script.next() % 36);
        const u64 now = netTickMs();

        if (step % 50 == 0) {
            const u32 redundancy = script.next() % 3;
            const u32 rtt = rtts[script.next() % std::size(rtts)];
            for (Pair* pair : {&fast, &plain})
                for (StandardFixture* side : {&pair->a, &pair->b}) {
                    side->protocol.mRedundancy = redundancy;
                    side->session.routes[0].mRttHistogram.mRttQ3 = rtt;
                }
        }
        if (script.next() % 700 == 0) {
            for (Pair* pair : {&fast, &plain})
                for (StandardFixture* side : {&pair->a, &pair->b}) {
                    side->protocol.closeRoute(0);
                    side->protocol.openRoute(0);
                }
            inFlight.clear();
        }
        for (Pair* pair : {&fast, &plain}) {
            pair->a.protocol.update();
            pair->b.protocol.update();
        }

        for (u32 n = 1 + script.next() % 3; n > 0; --n) {
            // Now and then past the writer's buffer: the block is refused as the stream refuses it.
            const u32 capacity =
                script.next() % 25 == 0 ? 1500 : capacities[script.next() % std::size(capacities)];
            for (const bool toB : {true, false}) {
                StandardFixture& x = toB ? fast.a : fast.b;
                StandardFixture& y = toB ? plain.a : plain.b;
                // Only a's queue holds chunks; b's stays indexed and empty.
                if (toB)
                    ++(x.protocol.queue(0).isIndexed() ? indexedWrites : ringWrites);
                std::vector<u8> out = writeDatagram(x.protocol, 0, &x.session.routes[0], capacity);
                ASSERT_EQ(out, writeDatagram(y.protocol, 0, &y.session.routes[0], capacity)) << step;
                if (out.empty() || script.next() % 100 < 10)
                    continue;
                const u32 damage = script.next() % 100;
                if (damage < 3) {
                    out.resize(8 + script.next() % (out.size() - 8)); // cut: the tag no longer holds
                } else if (damage < 5) {
                    out[8 + script.next() % (out.size() - 8)] ^= 0x40;
                }
                inFlight.push_back({now + script.next() % 30, toB, out});
            }
        }

        for (auto it = inFlight.begin(); it != inFlight.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            StandardFixture& x = it->toB ? fast.b : fast.a;
            StandardFixture& y = it->toB ? plain.b : plain.a;
            ASSERT_EQ(receiveDatagram(x.protocol, 0, it->bytes), receiveDatagram(y.protocol, 0, it->bytes))
                << step;
            it = inFlight.erase(it);
        }
        protocol_resume_test::expectSameQueue(fast.a, plain.a, step);
        protocol_resume_test::expectSameQueue(fast.b, plain.b, step);
        ASSERT_EQ(fast.b.session.delivered.size(), plain.b.session.delivered.size()) << step;
        if (::testing::Test::HasFatalFailure())
            return;
    }

    for (size_t i = 0; i < fast.b.session.delivered.size(); ++i) {
        ASSERT_EQ(fast.b.session.delivered[i].kind, plain.b.session.delivered[i].kind) << i;
        ASSERT_EQ(fast.b.session.delivered[i].bytes, plain.b.session.delivered[i].bytes) << i;
    }
    if (!measured) {
        // Traffic really moved, and the fast side wrote both from its index and from its ring.
        EXPECT_GT(fast.b.session.delivered.size(), messages / 4);
        EXPECT_GT(allocator.refusals(), 0u);
        EXPECT_GT(indexedWrites, ringWrites);
        EXPECT_GT(ringWrites, 0u);
        EXPECT_GT(fast.a.protocol.resumedWrites(), 0u);
    } else {
        EXPECT_GT(fast.b.session.delivered.size(), messages / 8);
        EXPECT_GT(indexedWrites, 0u);
        EXPECT_GT(ringWrites, 0u);
    }
}

TEST(ProtocolStandardIndex, WritesMatchTheRingOverASeededScript) {
    for (const bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured resends" : "resends after the route's figure");
        runIndexScript(measured);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A block cut at every length: each read that falls short stops it where it stands, with what
// the earlier chunks did kept and a cut tag value as far as it arrived (zeros after).
TEST(ProtocolStandardIndex, BlockCutAtEveryLengthStopsWhereItEnds) {
    NetworkTime time;
    // Sequence 1, acknowledging 0, no hold, two chunks: the tag 0x01020304 and "abc" (kind 1,
    // reliable, first send).
    const std::vector<u8> whole = {0, 1, 0,    0, 0xFF, 2,   0x31, ProtocolStandard::kTagChunk, 1, 2,
                                   3, 4, 0x31, 3, 'a',  'b', 'c'};
    struct Expected {
        u32 upTo; // the cut lengths below this one
        u16 recvSequence;
        bool owesAck;
        u32 tagValue;
    };
    // Below 6 the header is short; from 8 the tag chunk owes an acknowledgement before its value
    // is read; at 12 it is whole and counted; from 12 to 17 the data chunk falls short.
    const Expected table[] = {
        {8, 0, false, 0},          {9, 0, true, 0},           {10, 0, true, 0x01000000},
        {11, 0, true, 0x01020000}, {12, 0, true, 0x01020300}, {17, 1, true, 0x01020304},
    };
    u32 cut = 0;
    for (const Expected& expected : table) {
        for (; cut < expected.upTo; ++cut) {
            StandardFixture f;
            f.session.routes[0].mMemberIndex = 3;
            std::vector<u8> data(whole.begin(), whole.begin() + cut);
            NetPacketReader reader(data.data(), cut);
            EXPECT_FALSE(f.protocol.receive(0, &reader)) << cut;
            EXPECT_EQ(f.protocol.queue(0).mRecvSequence, expected.recvSequence) << cut;
            EXPECT_EQ(f.protocol.queue(0).mAckTime != 0, expected.owesAck) << cut;
            EXPECT_EQ(f.protocol.assembly(0).mTagValue, expected.tagValue) << cut;
            EXPECT_EQ(f.protocol.assembly(0).mLength, 0u) << cut;
            EXPECT_TRUE(f.session.delivered.empty()) << cut;
            EXPECT_TRUE(f.session.tags.empty()) << cut;
        }
    }
    StandardFixture f;
    f.session.routes[0].mMemberIndex = 3;
    std::vector<u8> data = whole;
    NetPacketReader reader(data.data(), static_cast<u32>(data.size()));
    EXPECT_TRUE(f.protocol.receive(0, &reader));
    EXPECT_EQ(f.protocol.queue(0).mRecvSequence, 2);
    ASSERT_EQ(f.session.delivered.size(), 1u);
    EXPECT_EQ(f.session.delivered[0].bytes, (std::vector<u8>{'a', 'b', 'c'}));
    EXPECT_EQ(f.session.tags, (std::vector<std::pair<s32, u32>>{{3, 0x01020304}}));
    // The reader's stream stands past everything read.
    EXPECT_EQ(reader.remaining(), 0);
}

// The index full and unable to grow under a run of sent chunks: the queue goes on from its ring,
// and the next write (nothing due) finds the new chunk as a walk from the head does.
TEST(ProtocolStandardIndex, IndexThatCannotGrowUnderASentRunFallsBackOnTheRing) {
    using namespace protocol_index_test;
    NetworkTime time;
    NetworkAllocatorSwap allocator;
    Pair fast(true), plain(false);
    for (Pair* pair : {&fast, &plain}) {
        // No redundancy and a long resend delay: once sent, nothing is due again.
        pair->a.session.routes[0].mLoad = 1.0f;
        pair->a.session.routes[0].mRttHistogram.mRttQ3 = 500;
        pair->a.protocol.mRedundancy = 0;
    }
    const auto writeBoth = [&](const char* what) {
        const std::vector<u8> out = writeDatagram(fast.a.protocol, 0, &fast.a.session.routes[0]);
        EXPECT_EQ(out, writeDatagram(plain.a.protocol, 0, &plain.a.session.routes[0])) << what;
        return out;
    };
    // The index's first capacity, all sent, then a write that passes over them.
    for (u32 i = 0; i < 64; ++i)
        for (Pair* pair : {&fast, &plain})
            ASSERT_TRUE(lockedSend(pair->a.protocol, pair->a.session, pattern(8, i), 0, 0x10));
    const std::vector<u8> first = writeBoth("first");
    const std::vector<u8> rest = writeBoth("rest");
    EXPECT_TRUE(writeBoth("none due").empty());
    ASSERT_TRUE(fast.a.protocol.queue(0).isIndexed());
    const u64 resumed = fast.a.protocol.resumedWrites();
    EXPECT_GT(resumed, 0u);

    allocator.refuse(true);
    for (Pair* pair : {&fast, &plain})
        ASSERT_TRUE(lockedSend(pair->a.protocol, pair->a.session, pattern(8, 64), 0, 0x10));
    EXPECT_FALSE(fast.a.protocol.queue(0).isIndexed());
    EXPECT_GT(allocator.refusals(), 0u);
    const std::vector<u8> late = writeBoth("after the refusal");
    ASSERT_FALSE(late.empty());
    // The walk went from the head: the old run held no place in the ring.
    EXPECT_EQ(fast.a.protocol.resumedWrites(), resumed);
    protocol_resume_test::expectSameQueue(fast.a, plain.a, 0);
    for (const std::vector<u8>* datagram : {&first, &rest, &late})
        ASSERT_TRUE(receiveDatagram(fast.b.protocol, 0, *datagram));
    ASSERT_EQ(fast.b.session.delivered.size(), 65u);
    for (u32 i = 0; i < 65; ++i)
        EXPECT_EQ(fast.b.session.delivered[i].bytes, pattern(8, i)) << i;

    // Once everything is acknowledged the queue is empty, and its next chunk starts the index
    // afresh, without a route reset (the allocator gives again).
    allocator.refuse(false);
    ASSERT_TRUE(receiveDatagram(fast.a.protocol, 0, writeDatagram(fast.b.protocol, 0, nullptr)));
    EXPECT_EQ(fast.a.protocol.queue(0).count(), 0);
    EXPECT_FALSE(fast.a.protocol.queue(0).isIndexed());
    ASSERT_TRUE(lockedSend(fast.a.protocol, fast.a.session, pattern(8, 65), 0, 0x10));
    EXPECT_TRUE(fast.a.protocol.queue(0).isIndexed());
    EXPECT_EQ(fast.a.protocol.queue(0).indexedChunks(), 1u);
}

// A pool that runs dry refuses the chunk that finds no room: the send fails, the queue and its
// index keep what they held, and what is queued still goes out as from the ring.
TEST(ProtocolStandardIndex, ChunkRefusedByADryPoolLeavesQueueAndIndexAsTheyWere) {
    using namespace protocol_index_test;
    NetworkTime time;
    Pair fast(true), plain(false);
    std::vector<u8*> held[2];
    Pair* pairs[2] = {&fast, &plain};
    // Each side's pool keeps two blocks for the queue.
    for (u32 side = 0; side < 2; ++side) {
        nNetwork::BlockPool& pool = pairs[side]->a.session.pool;
        while (pool.freeCount() > 2)
            held[side].push_back(pool.take());
    }
    u32 accepted = 0;
    for (; accepted < 1000; ++accepted) {
        const bool first = lockedSend(fast.a.protocol, fast.a.session, pattern(8, accepted), 0, 0x10);
        ASSERT_EQ(first, lockedSend(plain.a.protocol, plain.a.session, pattern(8, accepted), 0, 0x10));
        if (!first)
            break;
    }
    // Two blocks less the reserve's margin: some dozens of 28-byte chunks, past the index's first
    // capacity, and then the refusal.
    EXPECT_GT(accepted, 64u);
    ASSERT_LT(accepted, 1000u);
    EXPECT_EQ(fast.a.protocol.queue(0).count(), static_cast<s32>(2 * accepted));
    EXPECT_TRUE(fast.a.protocol.queue(0).isIndexed());
    EXPECT_EQ(fast.a.protocol.queue(0).indexedChunks(), accepted);
    protocol_resume_test::expectSameQueue(fast.a, plain.a, 0);
    for (u32 n = 0; n < 4; ++n)
        ASSERT_EQ(writeDatagram(fast.a.protocol, 0, &fast.a.session.routes[0]),
                  writeDatagram(plain.a.protocol, 0, &plain.a.session.routes[0]))
            << n;
    for (u32 side = 0; side < 2; ++side)
        for (u8* block : held[side])
            pairs[side]->a.session.pool.give(block);
}
