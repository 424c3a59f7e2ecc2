#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_object.h"
#include "engine/network/traffic_window.h"
#include "port/sys/sync.h"

namespace nNetwork {

class Route;

// What a route asks of its session's database: the other routes and the member count. The route
// is handed one (tests give a fake); it never looks up a session of its own.
class RouteDatabase {
public:
    virtual ~RouteDatabase() = default;
    // Route `index` (0-15), null outside.
    virtual Route* route(s32 index) = 0;
    virtual s32 publicMemberCount() = 0;
};

// Round-trip times: the bucket of each of the last 64 samples and the count of each bucket.
// Bucket k (1-64) holds times t with t / 32 = k; below 64 ms is bucket 1, 2048 ms and more 64.
struct RttHistogram {
    static constexpr u32 kRingSize = 64;
    static constexpr u32 kBucketCount = 64;

    u8 mRing[kRingSize] = {};
    u8 mBuckets[kBucketCount] = {};
    u32 mQ1 = 256;
    u32 mQ2 = 256;
    u32 mRttQ3 = 256;
    u32 mRtt = 256;
    u32 mIqr = 0;
    u32 mSampleNum = 0;
};

// The session's path to one peer: who it is, how it is reached, and the statistics the connection
// and the transport steer by. Its operations run on the network update thread; mLock is the
// transport's, held while it hands data to the route's channels (the protocols take it too).
class Route : public DvObject {
    DV_DECLARE_CLASS(Route)
public:
    static constexpr u32 kAddressSize = 20;
    static constexpr u32 kConfigSize = 64;
    static constexpr u32 kForwardMax = 16;
    static constexpr u32 kCandidateCount = 4;
    static constexpr u32 kLossSlotCount = 8;
    static constexpr u32 kLossReportCount = 8;

    struct Candidate {
        s32 mVia = -1; // -1: empty
        u32 mCost = 0;
        u32 mRtt = 0;
        s32 mTtl = 0;
    };
    struct LossSlot {
        u32 mLastSequence = 0;
        u32 mCount = 0;
    };

    Route();
    ~Route() override = default;
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

    void registerProperties(DvPropertyList* list) override;

    void reset();
    void open(u32 cookie, const DvNetUniqueId& id, const u8* address);
    // Keeps the first error.
    void setError(const DvNetObject::Fatal& error);
    void setConnecting(s32 handle);
    void clearConnecting();
    void setEstablished() { mEstablished = true; }

    // The per-update step; `elapsedMs` is capped at 1000 by the caller.
    void tick(u32 elapsedMs);
    void onPacketSent(u32 bytes);
    void onPaced(u32 bytes);
    void onPacketReceived(u32 sequence, u32 bytes, u32 epoch);
    void noteQueueDelay(u32 ms);
    void updatePathCost();
    void addRttSample(u32 ms);
    // The once-a-second quartiles from the histogram.
    void computeQuartiles();

    void addCandidate(s32 via, u32 cost, u32 rtt, s32 ttl, RouteDatabase* database);
    void removeCandidate(s32 via);
    // Lowers *cost to the best candidate's worth (ties go to the later one), with its cost and via.
    void chooseRelay(u32* cost, u32* relayCost, s32* relay);

    // The session database this route belongs to; chooseRelay reads the other routes there.
    void setDatabase(RouteDatabase* database) { mpDatabase = database; }

    port::CriticalSection& lock() { return mLock; }

    DvNetObject::Fatal mError;
    u32 mErrorTime = 0;
    DvNetUniqueId mPeerUniqueId;
    u8 mPeerAddress[kAddressSize] = {};
    u32 mCookie = 0;
    u32 mConnectTask = 0;
    s32 mPeerId = -1;
    s32 mMemberIndex = -1;
    u32 mPeerKey = 0;
    u32 mSinceSent = 0;
    u32 mSinceHeard = 0;
    u32 mSinceAcknowledged = 0;
    s32 mLinkStateCountdown = 0;
    s32 mHealthCountdown = 0;
    u64 mDetourTime = 0;
    u64 mConnectTime = 0;
    bool mConnecting = false;
    bool mEstablished = false;
    bool mCostUpdated = false;
    bool mTaskCancelled = false;
    u8 mPeerConfig[kConfigSize] = {};
    s32 mDirectIndex = -1;
    u32 mRecvEpoch = 0;
    u32 mForwardNum = 0;
    s32 mForward[kForwardMax] = {};
    u32 mHopCost[kForwardMax] = {};
    Candidate mCandidate[kCandidateCount];
    NetTrafficWindow mSendStats;
    NetTrafficWindow mRecvStats;
    u32 mSendElapse = 0;
    u32 mRecvElapse = 0;
    u32 mSendSequence = 1;
    u32 mRecvSequence = 0;
    u32 mBroadcastRecvSequence = 0;
    RttHistogram mRttHistogram;
    LossSlot mLossSlots[kLossSlotCount];
    u32 mLossTotal = 0;
    u32 mLossOldest = 0;
    u32 mLossLast = 0;
    u32 mLossFirst = 0;
    u32 mLossSlot = 0;
    f32 mRecvLoss = 0.0f;
    f32 mLossReports[kLossReportCount] = {};
    f32 mSendLoss = 0.0f;
    f32 mBaseLoss = 0.0f;
    u32 mLossReport = 0;
    u32 mQueueDelay = 0;
    u32 mQueueDelayMax = 0;
    u32 mBandwidth = 65536;
    f32 mLoad = 0.0f;
    u32 mSentBytes = 0;
    u32 mPathCost = 0;
    u32 mPacketLimit = 512;
    s32 mBandwidthCountdown[2] = {}; // increases, decreases
    u32 mDecreaseStage = 0;          // 0-2 cuts made in the current hold
    s32 mPacingCredit = 0;
    s32 mSecondCountdown = 0;
    u32 mPacedBits = 0;

private:
    // rtt + RttQ3 of route `via` + 4 x the larger of cost and its path cost; lower is better.
    static u32 worth(const Candidate& candidate, Route& via);

    port::CriticalSection mLock;
    RouteDatabase* mpDatabase = nullptr;
};

} // namespace nNetwork
