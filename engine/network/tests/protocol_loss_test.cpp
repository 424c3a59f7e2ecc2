// A sender and a receiver of one ProtocolStandard route over a seeded link that drops datagrams and
// holds each one for its own random time, so that close ones overtake each other: the tools' relay
// runs, made repeatable.

#include "engine/network/tests/protocol_test_support.h"

#include <queue>

using namespace protocol_test;
using nNetwork::ProtocolStandard;

namespace {

struct End {
    explicit End(u32 redundancy) : protocol(false, redundancy) {
        protocol.setSession(&session);
        protocol.openRoute(0);
    }
    ~End() { protocol.closeRoute(0); }
    FakeSession session;
    ProtocolStandard protocol;
};

// Datagrams one way: each dropped with a chance of `drop`, else held 0 to `jitterUs` microseconds.
class JitterLink {
public:
    JitterLink(f64 drop, u32 jitterUs, u32 seed)
        : mDrop(static_cast<u32>(drop * 1000000.0)), mJitterUs(jitterUs), mRandom(seed) {}
    void carry(std::vector<u8> datagram, u64 nowUs) {
        if (mRandom.next() % 1000000 < mDrop)
            return;
        const u64 due = nowUs + (mJitterUs == 0 ? 0 : mRandom.next() % (mJitterUs + 1));
        mHeld.push({due, mOrder++, std::move(datagram)});
    }
    // The next datagram due by `nowUs`, or empty.
    std::vector<u8> arrival(u64 nowUs) {
        if (mHeld.empty() || mHeld.top().due > nowUs)
            return {};
        std::vector<u8> out = mHeld.top().bytes;
        mHeld.pop();
        return out;
    }

private:
    struct Held {
        u64 due;
        u64 order;
        std::vector<u8> bytes;
        bool operator>(const Held& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };
    u32 mDrop;
    u32 mJitterUs;
    XorShiftRandom mRandom;
    u64 mOrder = 0;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> mHeld;
};

struct StreamRun {
    std::vector<u32> sizes;          // of the messages queued, in order
    std::vector<Delivered> received; // what the receiver was handed
    u64 elapsedMs = 0;
};

// netprobe's loop: seeded messages of 1 to 16384 bytes, queued while fewer than 4096 bytes wait
// unacknowledged, four copies of every chunk, and every pass of 250 us writes up to 16 datagrams
// each way. Ends once every message arrived or after `limitMs`.
StreamRun runStream(u32 messages, f64 drop, u32 jitterUs, u32 seed, u64 limitMs) {
    NetworkTime time;
    End a(3), b(3);
    JitterLink toB(drop, jitterUs, seed * 2 + 1), toA(drop, jitterUs, seed * 2 + 2);
    XorShiftRandom sizes(seed);
    StreamRun run;
    constexpr u64 kStepUs = 250;
    u64 nowUs = 0;
    const u64 startMs = netTickMs();
    while (b.session.delivered.size() < messages && nowUs < limitMs * 1000) {
        while (run.sizes.size() < messages && a.protocol.queue(0).length() < 4096) {
            const u32 size = 1 + sizes.next() % ProtocolStandard::kMessageMax;
            const u32 index = static_cast<u32>(run.sizes.size());
            if (!lockedSend(a.protocol, a.session, pattern(size, index), 0, nNetwork::kProtocolReliable))
                return run;
            run.sizes.push_back(size);
        }
        const u64 beforeMs = nowUs / 1000;
        nowUs += kStepUs;
        if (const u32 stepMs = static_cast<u32>(nowUs / 1000 - beforeMs); stepMs > 0) {
            time.advance(stepMs);
            for (End* side : {&a, &b}) {
                side->session.routes[0].tick(stepMs);
                side->protocol.update();
            }
        }
        const auto pass = [&](End& from, JitterLink& link, End& to) {
            for (u32 i = 0; i < 16; ++i) {
                std::vector<u8> out = writeDatagram(from.protocol, 0, &from.session.routes[0]);
                if (out.empty())
                    break;
                link.carry(std::move(out), nowUs);
            }
            for (std::vector<u8> in = link.arrival(nowUs); !in.empty(); in = link.arrival(nowUs))
                EXPECT_TRUE(receiveDatagram(to.protocol, 0, in));
        };
        pass(a, toB, b);
        pass(b, toA, a);
    }
    run.received = b.session.delivered;
    run.elapsedMs = netTickMs() - startMs;
    return run;
}

} // namespace

// Every chunk of the first message can lose all four copies or come behind a later one, so that
// everything is sent again before any acknowledgement could be timed. The stream must still learn
// the round trip and go on at its pace: these seeds once crawled at one resend round a second (the
// route's guess backed off) and delivered 5 to 9 of 30 messages in a minute.
TEST(ProtocolStandardLoss, AStreamUnderHeavyLossAndReorderingNeverStalls) {
    struct Case {
        f64 drop;
        u32 seed;
    };
    for (const Case c : {Case{0.5, 1}, Case{0.5, 22}, Case{0.5, 29}, Case{0.2, 196}, Case{0.0, 3}}) {
        SCOPED_TRACE(testing::Message() << c.drop << " seed " << c.seed);
        constexpr u32 kMessages = 30;
        const StreamRun run = runStream(kMessages, c.drop, 2000, c.seed, 60000);
        ASSERT_EQ(run.received.size(), kMessages) << run.elapsedMs << " ms";
        for (u32 i = 0; i < kMessages; ++i)
            ASSERT_EQ(run.received[i].bytes, pattern(run.sizes[i], i)) << i;
        // The worst of these seeds takes about 16 s; a crawl takes minutes.
        EXPECT_LT(run.elapsedMs, 30000u);
    }
}
