/*
 * Keeps the statistics of the link to one peer and weighs detours through others. The on...
 * methods, addRttSample and noteQueueDelay collect raw figures; tick ages them and once a second
 * derives quartiles, base loss and load. addCandidate stores relay offers, tick expires them, and
 * chooseRelay ranks them by the other routes' histograms and path costs, so setDatabase must come
 * first. Nothing here takes mLock.
 */
#include "engine/network/route.h"

#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nNetwork {

DV_DEFINE_CLASS(Route)

Route::Route() {
    reset();
}

// Restores every field except mLock and mpDatabase, so nothing of an earlier peer is left; a new
// field has to be reset here too. With mSecondCountdown at 0, the first tick with a nonzero step
// runs the once-a-second work at once.
void Route::reset() {
    mError = {};
    mErrorTime = 0;
    mPeerUniqueId.clear();
    std::memset(mPeerAddress, 0, sizeof(mPeerAddress));
    mCookie = 0;
    mConnectTask = 0;
    mPeerId = -1;
    mMemberIndex = -1;
    mDirectIndex = -1;
    mPeerKey = 0;
    mSinceSent = 0;
    mSinceHeard = 0;
    mSinceAcknowledged = 0;
    mLinkStateCountdown = 0;
    mHealthCountdown = 0;
    mDetourTime = 0;
    mConnectTime = 0;
    mConnecting = false;
    mEstablished = false;
    mCostUpdated = false;
    mTaskCancelled = false;
    std::memset(mPeerConfig, 0, sizeof(mPeerConfig));
    mRecvEpoch = 0;
    mForwardNum = 0;
    std::fill(std::begin(mForward), std::end(mForward), 0);
    std::fill(std::begin(mHopCost), std::end(mHopCost), 0u);
    for (Candidate& candidate : mCandidate)
        candidate = Candidate{};
    mSendStats = NetTrafficWindow{};
    mRecvStats = NetTrafficWindow{};
    mSendElapse = 0;
    mRecvElapse = 0;
    mSendSequence = 1;
    mRecvSequence = 0;
    mBroadcastRecvSequence = 0;
    mRttHistogram = RttHistogram{};
    for (LossSlot& slot : mLossSlots)
        slot = LossSlot{};
    mLossTotal = 0;
    mLossOldest = 0;
    mLossLast = 0;
    mLossFirst = 0;
    mLossSlot = 0;
    mRecvLoss = 0.0f;
    std::fill(std::begin(mLossReports), std::end(mLossReports), 0.0f);
    mSendLoss = 0.0f;
    mBaseLoss = 0.0f;
    mLossReport = 0;
    mQueueDelay = 0;
    mQueueDelayMax = 0;
    mBandwidth = 65536;
    mLoad = 0.0f;
    mSentBytes = 0;
    mPathCost = 0;
    mPacketLimit = 512;
    mBandwidthCountdown[0] = 0;
    mBandwidthCountdown[1] = 0;
    mDecreaseStage = 0;
    mPacingCredit = 0;
    mSecondCountdown = 0;
    mPacedBits = 0;
}

void Route::open(u32 cookie, const DvNetUniqueId& id, const u8* address) {
    mCookie = cookie;
    mPeerUniqueId = id;
    if (address != nullptr)
        std::memcpy(mPeerAddress, address, kAddressSize);
}

void Route::setError(const DvNetObject::Fatal& error) {
    if (mError.mNo == 0)
        mError = error;
}

// Silence is counted from here: time that passed before the peer had a handle must not add to
// mSinceHeard.
void Route::setConnecting(s32 handle) {
    mPeerId = handle;
    mConnectTask = 0;
    mConnecting = true;
    mTaskCancelled = false;
    mSinceHeard = 0;
}

void Route::clearConnecting() {
    mPeerId = -1;
    mConnectTask = 0;
    mConnecting = false;
    mTaskCancelled = false;
}

void Route::tick(u32 dt) {
    mSendStats.advance(dt);
    mRecvStats.advance(dt);
    mSecondCountdown -= static_cast<s32>(dt);
    if (mSecondCountdown < 0) {
        computeQuartiles();
        // Closes the running loss slot and reuses the oldest. Its last sequence becomes the
        // window's lower edge and its count leaves the total; both must move together, or
        // onPacketReceived would compare counts over different spans.
        mLossSlot = (mLossSlot + 1) % kLossSlotCount;
        mLossOldest = mLossSlots[mLossSlot].mLastSequence;
        mLossTotal -= mLossSlots[mLossSlot].mCount;
        mLossSlots[mLossSlot] = LossSlot{};
        f32 base = 1.0f;
        for (f32 report : mLossReports)
            base = std::min(base, report);
        mBaseLoss = base;
        // mPacedBits holds bytes x 8192, so 8192 bytes paced in a second at a bandwidth of 65536
        // give 67108864 x 0.001 / 65536 = 1.024.
        mLoad = static_cast<f32>(static_cast<f64>(mPacedBits) * 0.001 / static_cast<f64>(mBandwidth));
        mPacedBits = 0;
        mSecondCountdown = 1000;
    }
    const s32 step = static_cast<s32>(dt);
    mBandwidthCountdown[0] -= step;
    mBandwidthCountdown[1] -= step;
    // An idle route would run the credit past the s32 range; it saturates (onPaced lifts it anyway).
    const s64 credit = static_cast<s64>(mPacingCredit) - static_cast<s64>(dt) * mBandwidth;
    mPacingCredit = static_cast<s32>(std::max<s64>(credit, std::numeric_limits<s32>::min()));
    mLinkStateCountdown -= step;
    mHealthCountdown -= step;
    mSendElapse += dt;
    mRecvElapse += dt;
    mSinceSent += dt;
    mSinceHeard += dt;
    mSinceAcknowledged += dt;
    // Publishes the largest delay noted since the last tick and starts a new maximum; a tick
    // without reports shows 0.
    mQueueDelay = mQueueDelayMax;
    mQueueDelayMax = 0;
    if (mError.mNo != 0)
        mErrorTime += dt;
    for (Candidate& candidate : mCandidate) {
        if (candidate.mVia < 0)
            continue;
        candidate.mTtl -= step;
        if (candidate.mTtl <= 0)
            candidate = Candidate{};
    }
    if (mForwardNum > 0) {
        u32 largest = 0;
        for (u32 i = 0; i < mForwardNum && i < kForwardMax; ++i)
            largest = std::max(largest, mHopCost[i]);
        mPathCost = largest;
    }
}

void Route::onPacketSent(u32 bytes) {
    mSendStats.add(bytes);
    mSentBytes += bytes;
    mSendElapse = 0;
    mCostUpdated = false;
}

// Moves the cost a sixteenth of the way toward the time since the last send, at most once per
// packet sent. From 160, a gap of 32 ms gives (32 + 15 x 160) / 16 = 152. With a forward list the
// cost comes from tick instead: the dearest hop.
void Route::updatePathCost() {
    if (mCostUpdated)
        return;
    mCostUpdated = true;
    if (mForwardNum == 0)
        mPathCost = mPathCost == 0 ? mSendElapse : (mSendElapse + 15 * mPathCost) / 16;
}

// Credit above zero is debt: each byte adds 8192, and tick takes off mBandwidth per millisecond. A
// 512-byte packet adds 4194304, which a bandwidth of 65536 drains in 64 ms. The floor limits what
// an idle route can save up to 16 ms of bandwidth, here 128 bytes.
void Route::onPaced(u32 bytes) {
    const s64 floor = -16 * static_cast<s64>(mBandwidth);
    const s64 credit = std::max<s64>(mPacingCredit, floor) + static_cast<s64>(bytes) * 8192;
    mPacingCredit = static_cast<s32>(
        std::clamp<s64>(credit, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
    mPacedBits += bytes * 8192;
    mSinceSent = 0;
}

void Route::noteQueueDelay(u32 ms) {
    mQueueDelayMax = std::max(mQueueDelayMax, ms);
}

void Route::onPacketReceived(u32 sequence, u32 bytes, u32 epoch) {
    // Sequences of different epochs are not compared: a change empties the window, and this packet
    // becomes its first.
    if (epoch != mRecvEpoch) {
        for (LossSlot& slot : mLossSlots)
            slot = LossSlot{};
        mLossTotal = 0;
        mLossOldest = 0;
        mLossLast = 0;
        mLossSlot = 0;
        mRecvLoss = 0.0f;
        mLossFirst = sequence;
    }
    mRecvStats.add(bytes);
    mLossSlots[mLossSlot].mLastSequence = sequence;
    ++mLossSlots[mLossSlot].mCount;
    ++mLossTotal;
    mLossLast = sequence;
    // The window covers the sequences after edge. While mLossOldest is 0, edge is one below the
    // first packet, so that packet is itself expected. For 100 to 124 with 20 received, the loss
    // is 1 - 20 / (124 - 99) = 0.2. The sequence test keeps the unsigned subtraction from
    // wrapping.
    const u32 edge = mLossOldest != 0 ? mLossOldest : mLossFirst - 1;
    if (mLossTotal >= 20 && sequence > edge)
        mRecvLoss = 1.0f - static_cast<f32>(static_cast<f64>(mLossTotal) / static_cast<f64>(sequence - edge));
    else
        mRecvLoss = 0.0f;
    mRecvElapse = 0;
    mRecvEpoch = epoch;
}

// The mean moves by a sixteenth: from 256, a sample of 96 gives (96 + 15 x 256) / 16 = 246. The
// sample goes to bucket 96 / 32 = 3, after the slot's old sample has left its own bucket. A ring
// byte of 0 marks an unused slot, so buckets start at 1.
void Route::addRttSample(u32 ms) {
    RttHistogram& h = mRttHistogram;
    h.mRtt = static_cast<u32>((static_cast<u64>(ms) + 15ull * h.mRtt) / 16);
    const u32 slot = h.mSampleNum % RttHistogram::kRingSize;
    if (h.mRing[slot] != 0)
        --h.mBuckets[h.mRing[slot] - 1];
    const u32 bucket = std::clamp<u32>(ms / 32, 1, RttHistogram::kBucketCount);
    h.mRing[slot] = static_cast<u8>(bucket);
    ++h.mBuckets[bucket - 1];
    ++h.mSampleNum;
    // The ring's slot order goes on past the counter's end.
    if (h.mSampleNum == 0xFFFFFFFFu)
        h.mSampleNum = 64;
}

// Each quartile is the upper edge of the bucket where the running count passes its rank. With 64
// samples the ranks are 16, 32 and 48, and a hit in bucket 3 (96 to 127 ms) reports 128. Below 16
// samples the mean stands in for all three.
void Route::computeQuartiles() {
    RttHistogram& h = mRttHistogram;
    if (h.mSampleNum < 16) {
        h.mQ1 = h.mQ2 = h.mRttQ3 = h.mRtt;
        h.mIqr = 0;
        return;
    }
    const u32 n = std::min<u32>(h.mSampleNum, RttHistogram::kRingSize);
    const u32 q1 = n / 4;
    const u32 q2 = n / 2;
    const u32 q3 = q1 + q2;
    bool has1 = false, has2 = false, has3 = false;
    u32 sum = 0;
    for (u32 k = 1; k <= RttHistogram::kBucketCount; ++k) {
        sum += h.mBuckets[k - 1];
        const u32 value = 32 * (k + 1);
        if (!has1 && sum > q1) {
            h.mQ1 = value;
            has1 = true;
        }
        if (!has2 && sum > q2) {
            h.mQ2 = value;
            has2 = true;
        }
        if (!has3 && sum > q3) {
            h.mRttQ3 = value;
            has3 = true;
        }
    }
    // Once mQ1 is above 1024 the spread is measured from 1024, so lateness itself widens it:
    // quartiles 1056 and 1152 give 128, not 96.
    h.mIqr = h.mQ1 > 1024 ? h.mRttQ3 - 1024 : h.mRttQ3 - h.mQ1;
}

u32 Route::worth(const Candidate& candidate, Route& via) {
    return candidate.mRtt + via.mRttHistogram.mRttQ3 + 4 * std::max(candidate.mCost, via.mPathCost);
}

// A relay already listed has its entry refreshed, so it does not take a second slot. A new one
// takes an empty slot or, when all are full, the first entry whose worth is equal or higher.
// Without a database or a route for via that comparison is impossible and the offer is dropped.
void Route::addCandidate(s32 via, u32 cost, u32 rtt, s32 ttl, RouteDatabase* database) {
    for (Candidate& candidate : mCandidate) {
        if (candidate.mVia == via) {
            candidate.mCost = cost;
            candidate.mRtt = rtt;
            candidate.mTtl = ttl;
            return;
        }
    }
    const Candidate offer{via, cost, rtt, ttl};
    for (Candidate& candidate : mCandidate) {
        if (candidate.mVia < 0) {
            candidate = offer;
            return;
        }
    }
    Route* offerRoute = database != nullptr ? database->route(via) : nullptr;
    if (offerRoute == nullptr)
        return;
    const u32 offerWorth = worth(offer, *offerRoute);
    for (Candidate& candidate : mCandidate) {
        Route* stored = database->route(candidate.mVia);
        if (stored != nullptr && worth(candidate, *stored) >= offerWorth) {
            candidate = offer;
            return;
        }
    }
}

void Route::removeCandidate(s32 via) {
    for (Candidate& candidate : mCandidate) {
        if (candidate.mVia == via)
            candidate = Candidate{};
    }
}

// *cost is both the limit to meet and the result, so the caller must set it first. If no candidate
// is at or below it, all three outputs stay as they were.
void Route::chooseRelay(u32* cost, u32* relayCost, s32* relay) {
    if (mpDatabase == nullptr || cost == nullptr || relayCost == nullptr || relay == nullptr)
        return;
    // Four members give 1, so the relay's own path may list one hop at most. Two members give -1,
    // which rules out every relay; unsigned arithmetic would turn that into a huge limit.
    const s64 hopLimit = static_cast<s64>(mpDatabase->publicMemberCount()) - 3;
    for (const Candidate& candidate : mCandidate) {
        if (candidate.mVia < 0)
            continue;
        Route* via = mpDatabase->route(candidate.mVia);
        if (via == nullptr || via->mMemberIndex < 0)
            continue;
        bool loops = false;
        // A relay that itself forwards through this peer would send the data round in a circle.
        for (u32 i = 0; i < via->mForwardNum && i < kForwardMax; ++i)
            loops = loops || via->mForward[i] == mMemberIndex;
        if (loops || static_cast<s64>(via->mForwardNum) > hopLimit)
            continue;
        const u32 value = worth(candidate, *via);
        if (value <= *cost) {
            *cost = value;
            *relayCost = candidate.mCost;
            *relay = candidate.mVia;
        }
    }
}

void Route::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mPeerId", PropertyType::S32, Bookkeeping, &mPeerId));
    list->append(DvProperty(this, "mMemberIndex", PropertyType::S32, Bookkeeping, &mMemberIndex));
    list->append(DvProperty(this, "mDirectIndex", PropertyType::S32, Bookkeeping, &mDirectIndex));
    list->append(DvProperty(this, "mForwardNum", PropertyType::U32, Bookkeeping, &mForwardNum));
    list->append(DvProperty(this, "mSendSequence", PropertyType::U32, 0, &mSendSequence));
    list->append(DvProperty(this, "mSendElapse", PropertyType::U32, 0, &mSendElapse));
    list->append(DvProperty(this, "SendInterval", PropertyType::U32, 0, &mSendStats.mInterval));
    list->append(DvProperty(this, "SendRate", PropertyType::U32, 0, &mSendStats.mRate));
    list->append(DvProperty(this, "mRecvSequence", PropertyType::U32, 0, &mRecvSequence));
    list->append(DvProperty(this, "mRecvElapse", PropertyType::U32, 0, &mRecvElapse));
    list->append(DvProperty(this, "RecvInterval", PropertyType::U32, 0, &mRecvStats.mInterval));
    list->append(DvProperty(this, "RecvRate", PropertyType::U32, 0, &mRecvStats.mRate));
    list->append(DvProperty(this, "RttQ3", PropertyType::U32, 0, &mRttHistogram.mRttQ3));
    list->append(DvProperty(this, "Rtt", PropertyType::U32, 0, &mRttHistogram.mRtt));
    list->append(DvProperty(this, "Iqr", PropertyType::U32, 0, &mRttHistogram.mIqr));
    list->append(DvProperty(this, "RecvLoss", PropertyType::F32, 0, &mRecvLoss));
    list->append(DvProperty(this, "SendLoss", PropertyType::F32, 0, &mSendLoss));
    list->append(DvProperty(this, "BaseLoss", PropertyType::F32, 0, &mBaseLoss));
    list->append(DvProperty(this, "mQueueDelay", PropertyType::U32, 0, &mQueueDelay));
    list->append(DvProperty(this, "mBandwidth", PropertyType::U32, 0, &mBandwidth));
}

} // namespace nNetwork
