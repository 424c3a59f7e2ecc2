/*
 * Drives Route objects directly and checks the numbers they derive: the round-trip histogram,
 * receive loss, pacing credit, path cost and relay choice. Time moves only through tick(ms), so
 * the expected values are exact. Smoothed round trip and receive loss change as samples and
 * packets arrive, while quartiles, load and base loss wait for the once-a-second step inside tick
 * or, for quartiles, a direct computeQuartiles call. Only the relay test needs several routes,
 * which it takes from the fake database.
 */
#include "engine/network/route.h"

#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using nNetwork::Route;

namespace {

// A session database of 16 routes and a settable member count.
class FakeDatabase final : public nNetwork::RouteDatabase {
public:
    FakeDatabase() {
        for (Route& route : routes)
            route.setDatabase(this);
    }
    // An index outside 0 to 15 gives null, so a via of -1 from an empty candidate slot finds no
    // route.
    Route* route(s32 index) override { return index >= 0 && index < 16 ? &routes[index] : nullptr; }
    s32 publicMemberCount() override { return members; }

    Route routes[16];
    // Bounds the length of a relay path: with 8 members, a path of more than 5 forwards is
    // refused.
    s32 members = 8;
};

} // namespace

TEST(Route, ResetStateAndFirstErrorWins) {
    Route route;
    EXPECT_EQ(route.mPeerId, -1);
    EXPECT_EQ(route.mMemberIndex, -1);
    EXPECT_EQ(route.mSendSequence, 1u);
    EXPECT_EQ(route.mBandwidth, 65536u);
    EXPECT_EQ(route.mPacketLimit, 512u);
    EXPECT_EQ(route.mRttHistogram.mRttQ3, 256u);
    EXPECT_EQ(route.mRttHistogram.mRtt, 256u);

    // The second error must not overwrite the first. The time is checked after a tick of 100 ms,
    // which a new route records as 100.
    route.setError({static_cast<s32>(0x80030001u), 1, 2});
    route.setError({static_cast<s32>(0x80030002u), 3, 4});
    EXPECT_EQ(route.mError, (DvNetObject::Fatal{static_cast<s32>(0x80030001u), 1, 2}));
    route.tick(100);
    EXPECT_EQ(route.mErrorTime, 100u);

    route.mSendSequence = 9;
    route.addRttSample(500);
    route.reset();
    EXPECT_EQ(route.mError.mNo, 0);
    EXPECT_EQ(route.mSendSequence, 1u);
    EXPECT_EQ(route.mRttHistogram.mSampleNum, 0u);
    // With no samples at all the quartiles take the smoothed value, which reset has put back to
    // 256.
    route.computeQuartiles();
    EXPECT_EQ(route.mRttHistogram.mQ1, 256u);
    EXPECT_EQ(route.mRttHistogram.mRttQ3, 256u);
}

TEST(Route, RttSamplesFallIntoTheirBuckets) {
    struct Case {
        u32 ms;
        u8 bucket;
    };
    // A bucket is ms / 32 held to the range 1 to 64. So 10 gives 0 and is raised to 1, 70 gives 2,
    // 2047 gives 63, and 5000 gives 156 and is lowered to 64.
    const Case cases[] = {{10, 1}, {40, 1}, {70, 2}, {5000, 64}, {2047, 63}, {2048, 64}};
    Route route;
    for (u32 i = 0; i < std::size(cases); ++i) {
        route.addRttSample(cases[i].ms);
        EXPECT_EQ(route.mRttHistogram.mRing[i], cases[i].bucket) << cases[i].ms;
    }
    // The ring stores bucket numbers from 1, but the counters are indexed from 0. Counter 0 holds
    // the 10 and 40 ms samples, counter 63 the 5000 and 2048 ms ones.
    EXPECT_EQ(route.mRttHistogram.mBuckets[0], 2);
    EXPECT_EQ(route.mRttHistogram.mBuckets[63], 2);
    // The smoothed value: (t + 15 x Rtt) / 16 from 256.
    Route single;
    single.addRttSample(16);
    EXPECT_EQ(single.mRttHistogram.mRtt, (16u + 15u * 256u) / 16u);
}

TEST(Route, QuartilesFromTheHistogram) {
    // Fifteen samples are too few for quartiles, so all three fall back to the smoothed value and
    // the spread is 0.
    Route few;
    for (u32 i = 0; i < 15; ++i)
        few.addRttSample(300);
    few.computeQuartiles();
    EXPECT_EQ(few.mRttHistogram.mQ1, few.mRttHistogram.mRtt);
    EXPECT_EQ(few.mRttHistogram.mQ2, few.mRttHistogram.mRtt);
    EXPECT_EQ(few.mRttHistogram.mRttQ3, few.mRttHistogram.mRtt);
    EXPECT_EQ(few.mRttHistogram.mIqr, 0u);

    Route low;
    for (u32 i = 0; i < 64; ++i)
        low.addRttSample(20);
    low.tick(1); // the first tick after a reset runs the once-a-second step
    // A quartile is reported as the upper edge of its bucket, (bucket + 1) x 32, so 20 ms samples
    // in bucket 1 read as 64.
    EXPECT_EQ(low.mRttHistogram.mQ1, 64u);
    EXPECT_EQ(low.mRttHistogram.mQ2, 64u);
    EXPECT_EQ(low.mRttHistogram.mRttQ3, 64u);
    EXPECT_EQ(low.mRttHistogram.mIqr, 0u);

    // 16 samples at 100 ms (bucket 3) and 16 at 400 ms (bucket 12): q1 = 8, q2 = 16, q3 = 24.
    Route spread;
    for (u32 i = 0; i < 16; ++i)
        spread.addRttSample(100);
    for (u32 i = 0; i < 16; ++i)
        spread.addRttSample(400);
    spread.computeQuartiles();
    // Bucket 3 ends at 128 and bucket 12 at 416. The running count after bucket 3 is exactly 16,
    // which does not satisfy q2 = 16: the count has to pass the mark, so the median lands in the
    // upper group.
    EXPECT_EQ(spread.mRttHistogram.mQ1, 128u);
    EXPECT_EQ(spread.mRttHistogram.mQ2, 416u);
    EXPECT_EQ(spread.mRttHistogram.mRttQ3, 416u);
    EXPECT_EQ(spread.mRttHistogram.mIqr, 416u - 128u);

    // The ring forgets: 64 newer samples replace the old ones.
    for (u32 i = 0; i < 64; ++i)
        spread.addRttSample(20);
    // Each sample that leaves the ring must also be taken out of its counter, or counters 2 and 11
    // would keep their old 16.
    EXPECT_EQ(spread.mRttHistogram.mBuckets[0], 64);
    EXPECT_EQ(spread.mRttHistogram.mBuckets[2], 0);
    EXPECT_EQ(spread.mRttHistogram.mBuckets[11], 0);
}

TEST(Route, ReceiveLossOverTheWindow) {
    Route route;
    u32 received = 0;
    for (u32 sequence = 1; sequence <= 25; ++sequence) {
        if (sequence % 5 == 0 && sequence < 25)
            continue; // 4 lost of 24, then 25 arrives: 20 packets over 25
        route.onPacketReceived(sequence, 100, 1);
        ++received;
        // The loss stays at 0 until 20 packets have arrived, since a smaller window would give a
        // jumpy ratio.
        if (received < 20) {
            EXPECT_EQ(route.mRecvLoss, 0.0f) << sequence;
        }
    }
    EXPECT_EQ(received, 21u);
    // Sequences 5, 10, 15 and 20 are skipped, so 21 packets cover the span 1 to 25 and the loss is
    // 0.16.
    EXPECT_NEAR(route.mRecvLoss, 1.0f - 21.0f / 25.0f, 1e-6f);

    Route exact;
    // Here 24 is missing as well, so the twentieth packet is number 25 and the first computed loss
    // is 1 - 20 / 25.
    const u32 kept[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19, 21, 22, 23, 25};
    for (u32 sequence : kept)
        exact.onPacketReceived(sequence, 100, 1);
    EXPECT_NEAR(exact.mRecvLoss, 0.2f, 1e-6f);
    EXPECT_EQ(exact.mRecvStats.mTotalCount, 20u);

    // A new epoch clears the window before the packet counts.
    exact.onPacketReceived(1000, 100, 2);
    // Without the clear, the jump from 25 to 1000 would count as hundreds of lost packets. The
    // window restarts at the new packet, and with one packet the loss is 0 again.
    EXPECT_EQ(exact.mLossTotal, 1u);
    EXPECT_EQ(exact.mLossFirst, 1000u);
    EXPECT_EQ(exact.mRecvLoss, 0.0f);
}

TEST(Route, OnceASecondStep) {
    Route route;
    for (f32& report : route.mLossReports)
        report = 1.5f;
    // Load is paced bits over what the bandwidth allows in 1000 ms: 65536 x 500 / (65536 x 1000) =
    // 0.5.
    route.mPacedBits = 65536 * 500;
    route.tick(10);
    // Base loss is the smallest report, capped at 1, so reports of 1.5 give 1 and a single 0.25
    // later brings it down.
    EXPECT_EQ(route.mBaseLoss, 1.0f);
    EXPECT_FLOAT_EQ(route.mLoad, 0.5f);
    EXPECT_EQ(route.mPacedBits, 0u);
    // The countdown is set to a full 1000 instead of carrying over the 10 ms already spent.
    EXPECT_EQ(route.mSecondCountdown, 1000);
    route.mLossReports[3] = 0.25f;
    route.tick(1000);
    EXPECT_EQ(route.mBaseLoss, 1.0f); // the countdown is at 0, not below it
    route.tick(1);
    EXPECT_EQ(route.mBaseLoss, 0.25f);

    // Queue delays: the largest of an update shows in the next.
    route.noteQueueDelay(30);
    route.noteQueueDelay(10);
    route.tick(1);
    EXPECT_EQ(route.mQueueDelay, 30u);
    route.tick(1);
    EXPECT_EQ(route.mQueueDelay, 0u);
}

TEST(Route, PacingCreditHasAFloor) {
    Route route;
    // The credit is raised to the floor of -16 x bandwidth before the new bits are added, so -100
    // x bandwidth becomes -1048576 + 81920 = -966656.
    route.mPacingCredit = -100 * static_cast<s32>(route.mBandwidth);
    route.onPaced(10);
    EXPECT_EQ(route.mPacingCredit, -16 * static_cast<s32>(route.mBandwidth) + 10 * 8192);
    EXPECT_EQ(route.mPacedBits, 10u * 8192u);
    route.tick(1);
    EXPECT_EQ(route.mPacingCredit, -16 * static_cast<s32>(route.mBandwidth) + 10 * 8192 - 65536);
    // A long idle stretch saturates instead of wrapping.
    for (u32 i = 0; i < 100; ++i)
        route.tick(1000);
    // A 1000 ms tick takes 65536000 at the starting bandwidth, so 100 of them go far past the s32
    // range. The next onPaced still lifts the credit to the floor first.
    EXPECT_EQ(route.mPacingCredit, std::numeric_limits<s32>::min());
    route.onPaced(1);
    EXPECT_EQ(route.mPacingCredit, -16 * static_cast<s32>(route.mBandwidth) + 8192);
}

TEST(Route, PathCostSmoothsOncePerDatagram) {
    Route route;
    route.tick(40);
    // The first update takes the elapsed 40 ms as it is; later ones are smoothed with weight 1/16.
    route.updatePathCost();
    EXPECT_EQ(route.mPathCost, 40u);
    route.tick(8);
    route.updatePathCost(); // already updated since the last datagram
    EXPECT_EQ(route.mPathCost, 40u);
    route.onPacketSent(100);
    EXPECT_EQ(route.mSendElapse, 0u);
    route.tick(24);
    route.updatePathCost();
    // Sending restarted the elapsed time and allowed one more update: (24 + 600) / 16 = 39.
    EXPECT_EQ(route.mPathCost, (24u + 15u * 40u) / 16u);
}

TEST(Route, CandidatesAndRelayChoice) {
    FakeDatabase db;
    for (s32 i = 0; i < 16; ++i) {
        // All relays get the same round trip and path cost, so the worths below differ only
        // through the addCandidate arguments.
        db.routes[i].mMemberIndex = i;
        db.routes[i].mRttHistogram.mRttQ3 = 100;
        db.routes[i].mPathCost = 10;
    }
    Route& target = db.routes[0];
    // Worth = rtt + 100 + 4 x max(cost, 10).
    target.addCandidate(1, 5, 50, 1000, &db);  // 190
    target.addCandidate(2, 20, 10, 1000, &db); // 190
    target.addCandidate(3, 5, 10, 1000, &db);  // 150
    target.addCandidate(4, 5, 20, 1000, &db);  // 160
    target.addCandidate(5, 50, 50, 1000, &db); // 350: every stored one is better, dropped
    for (const Route::Candidate& candidate : target.mCandidate)
        EXPECT_NE(candidate.mVia, 5);
    target.addCandidate(6, 5, 0, 1000, &db); // 140: replaces the first not better than it (via 1)
    EXPECT_EQ(target.mCandidate[0].mVia, 6);
    target.addCandidate(2, 5, 10, 500, &db); // same via: overwritten in place
    EXPECT_EQ(target.mCandidate[1].mCost, 5u);
    EXPECT_EQ(target.mCandidate[1].mTtl, 500);

    // Candidates now: 6 (140), 2 (150), 3 (150), 4 (160). Equal worth: the later one wins.
    u32 cost = 1000, relayCost = 0;
    s32 relay = -1;
    // The cost is both input and output: a relay must beat the value passed in, which is then
    // overwritten. That is why it is set again before each later call.
    target.chooseRelay(&cost, &relayCost, &relay);
    EXPECT_EQ(relay, 6);
    EXPECT_EQ(cost, 140u);
    db.routes[6].mForwardNum = 1;
    db.routes[6].mForward[0] = 0; // its path runs through this route's member: a loop
    cost = 1000;
    target.chooseRelay(&cost, &relayCost, &relay);
    // Via 6 is out because of the loop, leaving 2 and 3 tied at 150.
    EXPECT_EQ(relay, 3);
    EXPECT_EQ(cost, 150u);
    db.routes[3].mMemberIndex = -1; // no member
    db.routes[2].mForwardNum = 6;   // above 8 members - 3
    cost = 1000;
    relay = -1;
    target.chooseRelay(&cost, &relayCost, &relay);
    EXPECT_EQ(relay, 4);
    // Nothing better than the current cost leaves it.
    cost = 100;
    relay = -1;
    target.chooseRelay(&cost, &relayCost, &relay);
    EXPECT_EQ(relay, -1);
    EXPECT_EQ(cost, 100u);

    // Removal goes by via, not by slot, and empties slot 3 without moving the others.
    target.removeCandidate(4);
    EXPECT_EQ(target.mCandidate[3].mVia, -1);
    // Candidates age out.
    target.tick(500);
    // A lifetime of 500 ends on a tick of exactly 500, while via 6 still has 500 of its 1000 left.
    EXPECT_EQ(target.mCandidate[1].mVia, -1);
    EXPECT_EQ(target.mCandidate[0].mVia, 6);
}

TEST(Route, RegistersItsPropertiesInOrder) {
    Route route;
    DvPropertyList list;
    route.registerProperties(&list);
    const std::vector<std::string> expected = {"mPeerId",       "mMemberIndex", "mDirectIndex", "mForwardNum",
                                               "mSendSequence", "mSendElapse",  "SendInterval", "SendRate",
                                               "mRecvSequence", "mRecvElapse",  "RecvInterval", "RecvRate",
                                               "RttQ3",         "Rtt",          "Iqr",          "RecvLoss",
                                               "SendLoss",      "BaseLoss",     "mQueueDelay",  "mBandwidth"};
    // Stops the test on a count mismatch, since the loop below would otherwise index past the
    // registered properties.
    ASSERT_EQ(list.count(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list.getAt(i)->mName, expected[i]) << i;
    list.clear();
}
