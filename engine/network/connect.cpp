/*
 * Opens, watches and closes the routes to the session's peers, and forwards through other peers
 * when a direct link is missing or costs too much. update() drives it: it times routes out, starts
 * connects, drops failed routes and looks for relays, while endpoint callbacks and received
 * messages change route state that a later update acts on. Messages go out through send() and the
 * session, and come in through the handler, receive() and dispatch(). A non-zero mCookie marks a
 * route in use, and a non-zero mError.mNo one that is waiting to be dropped.
 */
#include "engine/network/connect.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_clock.h"
#include "engine/network/remote_call.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/session_driver_object.h"
#include "engine/network/system_messages.h"
#include "engine/network/transport.h"

#include <algorithm>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(Connect)

namespace connect_detail {

constexpr u32 kSlowQueueDelay = 8000;
constexpr u32 kSilentElapse = 4000;
constexpr u32 kLenientGrace = 10000;
// Signed like the countdowns that this and the next constant reload: those are due once they fall
// below zero.
constexpr s32 kHealthPeriod = 1000;
constexpr s32 kLinkStatePeriod = 3000;
// A direct link is given up above 6000 but taken back below 3000. In between neither happens, so a
// link near one limit does not make the route flip between direct and relayed.
constexpr u32 kStaleLimit = 6000;
constexpr u32 kFreshLimit = 3000;
constexpr u64 kDetourRetry = 3000;
constexpr u64 kFirstDetour = 9000;
// Added to the cost of a path whose carrier is relayed or stale, and also the cost above which the
// next relay search waits kDetourRetry instead of kRetryDelay.
constexpr u32 kRelayPenalty = 1000;
// Longest forward list setForwardList accepts, the relay's own hops included. The arrays of
// Route::kForwardMax entries must hold at least this many.
constexpr u32 kForwardLimit = 15;

// A timer of 0 is switched off, so clearing a timer makes it fire once.
bool isDue(u64 timer, u64 now) {
    return timer != 0 && now >= timer;
}
// The direct link to the peer: a route without a connection has none, however recently it opened.
bool isFresh(const Route& route, u32 limit) {
    return route.mConnecting && route.mSinceHeard < limit && route.mSinceAcknowledged < limit;
}
// Not the exact opposite of isFresh: a connected route at exactly the limit is neither fresh nor
// stale.
bool isStale(const Route& route, u32 limit) {
    return !route.mConnecting || std::max(route.mSinceHeard, route.mSinceAcknowledged) > limit;
}

} // namespace connect_detail

using namespace connect_detail;

Connect::Handler::Handler(Connect* connect) : NetDelegate(connect) {}

void Connect::Handler::invoke(s32 key, const u8* data, u32 size) {
    static_cast<Connect*>(owner())->receive(key, data, size);
}

Connect::Connect() : mHandler(this) {
    // -1 means no detour request is outstanding; a zero would name route 0 as the peer asked.
    std::fill(std::begin(mDetourAsked), std::end(mDetourAsked), -1);
}

Connect::~Connect() {
    // The callback was given a pointer to mHandler, a member of this object, so the entry has to
    // go before the member does.
    if (mpCallback != nullptr)
        mpCallback->clearEntry(ConnectSession::kCallbackKind);
    releaseEndpoint();
}

void Connect::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mLenientTimeout", PropertyType::Bool, 0, &mLenientTimeout));
    list->append(DvProperty(this, "mRelayEnabled", PropertyType::Bool, 0, &mRelayEnabled));
}

// Leaves the old session's callback before joining the new one's. A null session just detaches.
void Connect::init(ConnectSession* session) {
    if (mpCallback != nullptr)
        mpCallback->clearEntry(ConnectSession::kCallbackKind);
    mpSession = session;
    mpCallback = session != nullptr ? session->callback() : nullptr;
    if (mpCallback != nullptr)
        mpCallback->setEntry(ConnectSession::kCallbackKind, &mHandler, false, true);
}

// Takes ownership: the endpoint is deleted when another replaces it or when this object is
// destroyed.
void Connect::setEndpoint(P2pEndpoint* endpoint) {
    releaseEndpoint();
    mpP2p = endpoint;
    if (mpP2p != nullptr)
        mpP2p->setListener(this);
}

void Connect::releaseEndpoint() {
    delete mpP2p;
    mpP2p = nullptr;
}

// Returns null for -1 and other indices out of range, so lookup results can be passed in
// unchecked. Loops from 0 to kRouteCount use the result directly once mpSession is known to be
// set.
Route* Connect::route(s32 index) const {
    if (mpSession == nullptr || index < 0 || index >= static_cast<s32>(kRouteCount))
        return nullptr;
    return mpSession->database()->route(index);
}

// Records the error and drops nothing; the second pass of update() removes the route, possibly
// after a grace time.
void Connect::raise(s32 index, s32 code) {
    if (Route* r = route(index))
        r->setError(DvNetObject::Fatal{code, 0, kErrorNative});
}

// Builds the message in a stack buffer of kMessageMax bytes; one that cannot be written is not
// sent, and the caller is not told. The kind passed on is the one init() registers mHandler under.
void Connect::send(s32 index, cRemoteCall* message) {
    if (mpSession == nullptr)
        return;
    u8 buffer[cRemoteCall::kMessageMax];
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    if (!writeRemoteCall(&stream, message))
        return;
    mpSession->send(index, buffer, stream.tell(), ConnectSession::kRouteOptions,
                    ConnectSession::kCallbackKind);
}

void Connect::receive(s32 index, const u8* data, u32 size) {
    if (data == nullptr || size == 0)
        return;
    // The const_cast serves the stream's constructor; the stream is opened for reading.
    DvMemoryStream stream(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    cRemoteCall* message = readRemoteCall(&stream);
    if (message == nullptr)
        return;
    dispatch(index, message);
    // The message lives for the length of the dispatch, so handlers copy what they keep.
    delete message;
}

void Connect::dispatch(s32 a, cRemoteCall* message) {
    // The handlers below use route(a) and mpSession without checks of their own and depend on this
    // test.
    if (route(a) == nullptr)
        return;
    // Compares the exact type, so a class derived from one of these would be ignored, as are other
    // kinds.
    const DvDTI* kind = message->getDTI();
    if (kind == &RpcNetSystem_LinkState::sDTI)
        onLinkState(a, *static_cast<RpcNetSystem_LinkState*>(message));
    else if (kind == &RpcNetSystem_ReqDetour::sDTI)
        onReqDetour(a, *static_cast<RpcNetSystem_ReqDetour*>(message));
    else if (kind == &RpcNetSystem_AnsDetour::sDTI)
        onAnsDetour(a, *static_cast<RpcNetSystem_AnsDetour*>(message));
    else if (kind == &RpcNetSystem_RouteKey::sDTI)
        onRouteKey(a, *static_cast<RpcNetSystem_RouteKey*>(message));
    else if (kind == &RpcNetSystem_RouteKeyAck::sDTI)
        onRouteKeyAck(a);
    else if (kind == &RpcNetSystem_TryConnect::sDTI)
        onTryConnect(a);
    else if (kind == &RpcNetSystem_HealthCheck::sDTI)
        onHealthCheck(a, *static_cast<RpcNetSystem_HealthCheck*>(message));
    else if (kind == &RpcNetSystem_Config::sDTI)
        onConfig(a, *static_cast<RpcNetSystem_Config*>(message));
}

// Compares whole id records and passes over unused routes. The -1 for no match turns into a null
// from route().
s32 Connect::findOpenRoute(const u8* idRecord) const {
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        const Route& r = *route(i);
        if (r.mCookie != 0 &&
            std::memcmp(r.mPeerUniqueId.record(), idRecord, DvNetUniqueId::kRecordSize) == 0)
            return i;
    }
    return -1;
}

// Without a session it returns with *out at -1 and no report. For a duplicate id or a lack of free
// routes it also tells the driver that the cookie failed.
void Connect::openRoute(u32 cookie, const DvNetUniqueId& id, const u8* address, s32* out) {
    if (out != nullptr)
        *out = -1;
    if (mpSession == nullptr)
        return;
    SessionDatabase& db = *mpSession->database();
    SessionDriverObject* driver = mpSession->driver();
    s32 free = -1;
    bool duplicate = false;
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        const Route& r = *db.route(i);
        if (r.mCookie != 0 && r.mPeerUniqueId.sameId(&id))
            duplicate = true;
    }
    for (s32 i = 0; i < static_cast<s32>(kRouteCount) && !duplicate && free < 0; ++i) {
        if (db.route(i)->mCookie != 0)
            continue;
        // A route without a cookie may still be named by a valid member. Reusing it would tie that
        // member to a different peer, so it is passed over.
        bool named = false;
        for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m)
            named = named || (db.isMemberValid(m) && db.member(m)->mRouteIndex == i);
        if (!named)
            free = i;
    }
    if (free < 0) {
        if (driver != nullptr)
            driver->onRouteFailed(cookie);
        return;
    }
    if (out != nullptr)
        *out = free;
    Route& r = *db.route(free);
    mpSession->transport()->openRoute(free);
    r.mDirectIndex = free;
    r.mBandwidth = mpSession->transport()->mBandwidthStart;
    r.open(cookie, id, address);
    mDetourAsked[free] = -1;

    // The first message on a route carries our session key and config. The peer's acknowledgement
    // of it is what makes the route established on this side, in onRouteKeyAck.
    RpcNetSystem_RouteKey key;
    key.mSessionKey = db.mSelfKey;
    std::memcpy(key.mConfigBlock, db.ownConfig(), sizeof(key.mConfigBlock));
    send(free, &key);
    // Due at once, so the next update starts the direct connect.
    r.mConnectTime = netTickMs();
}

void Connect::update() {
    if (mpSession == nullptr || mpP2p == nullptr)
        return;
    mpP2p->poll();
    const u64 now = netTickMs();

    u32 established = 0;
    u32 slow = 0;
    u32 silent = 0;
    u32 pending = 0;
    s32 lastGood = -1;
    // The first pass finds timeouts, starts connects and counts how the routes are doing. The
    // second needs totals over all routes, so the two cannot be merged.
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        Route& r = *route(i);
        if (r.mCookie == 0 || r.mError.mNo != 0)
            continue;
        u32 limit = mpSession->unresponsiveLimit();
        // Until the peer's key has arrived, the route gets at least kUnkeyedLimit, however short
        // the session's own limit is.
        if (r.mPeerKey == 0)
            limit = std::max(limit, kUnkeyedLimit);
        if (r.mRecvElapse > limit) {
            raise(i, kErrorSilent);
            continue;
        }
        // The route as a whole is still heard here, so just the direct link is closed and tried
        // again after kRetryDelay.
        if (r.mConnecting && r.mSinceHeard > limit) {
            r.mConnectTime = now + kRetryDelay;
            mpP2p->close(r.mPeerId);
            r.clearConnecting();
        }
        if (isDue(r.mConnectTime, now)) {
            r.mConnectTime = 0;
            if (!r.mConnecting && r.mConnectTask == 0) {
                // An established route can still carry messages, so the peer is asked to connect
                // from its side as well.
                if (r.mEstablished) {
                    RpcNetSystem_TryConnect retry;
                    send(i, &retry);
                }
                r.mConnectTask = mpP2p->connect(r.mPeerAddress);
                r.mTaskCancelled = false;
                // Taken back once in onConnectDone or onConnectFailed, also for a cancelled task;
                // isIdle() waits for this to reach zero.
                ++mPendingConnects;
            }
        }
        if (r.mEstablished) {
            ++established;
            // Ends as the established route with the highest index, the one asked for detours
            // below.
            lastGood = i;
            slow += r.mQueueDelay > kSlowQueueDelay ? 1 : 0;
            silent += r.mRecvElapse > kSilentElapse ? 1 : 0;
        } else {
            pending += (r.mConnectTask != 0 ? 1 : 0) + (r.mConnecting ? 1 : 0);
        }
    }

    for (s32 a = 0; a < static_cast<s32>(kRouteCount); ++a) {
        Route& r = *route(a);
        if (r.mCookie == 0)
            continue;
        if (r.mError.mNo != 0) {
            u32 grace = 0;
            if (mLenientTimeout && (r.mError.mNo == kErrorLenient || r.mError.mNo == kErrorSilent) &&
                established > 1) {
                // More than half of the routes must be affected: with 5 established, half is 2, so
                // 3 slow routes add 10000 and 3 silent ones another 10000. With a single
                // established route there is nothing to compare, and the grace stays 0.
                const u32 half = established / 2;
                grace += half < slow ? kLenientGrace : 0;
                grace += half < silent ? kLenientGrace : 0;
            }
            // A running connect task has to finish first, as its result is matched to the route by
            // task number. A route still in its grace time falls through and is served as usual.
            if (r.mConnectTask == 0 && r.mErrorTime >= grace) {
                // Copied because drop() resets the route that holds the error.
                const DvNetObject::Fatal error = r.mError;
                dropRoute(a, &error);
                continue;
            }
        }
        if (!r.mEstablished) {
            if (!mRelayEnabled)
                continue;
            // Asks one peer and stops the timer. onAnsDetour accepts the answer from that peer
            // alone and restarts the timer if no path was offered.
            if (isDue(r.mDetourTime, now) && lastGood >= 0) {
                RpcNetSystem_ReqDetour request;
                std::memcpy(request.mTarget, r.mPeerUniqueId.record(), sizeof(request.mTarget));
                send(lastGood, &request);
                mDetourAsked[a] = lastGood;
                r.mDetourTime = 0;
            }
            // No established route could relay and no connect or link is pending on any route, so
            // nothing is left that could bring this one up.
            if (lastGood < 0 && pending == 0)
                dropRoute(a, nullptr);
            continue;
        }
        updateEstablished(a, now);
    }
}

// mDirectIndex names the route whose link carries the traffic; its own index with no forward hops
// means a direct path.
void Connect::makeDirect(Route& r, s32 index) {
    r.mDirectIndex = index;
    r.mForwardNum = 0;
}

// Sends the periodic reports first, then decides whether the path should change. Choosing a new
// path happens when mDetourTime is due; the checks before it merely move that timer or return to a
// direct link.
void Connect::updateEstablished(s32 a, u64 now) {
    Route& r = *route(a);
    if (r.mHealthCountdown < 0) {
        RpcNetSystem_HealthCheck health;
        // The loss we measure on receiving is what the peer stores as its send loss, in
        // onHealthCheck.
        health.mLossRate = r.mRecvLoss;
        send(a, &health);
        r.mHealthCountdown = kHealthPeriod;
    }
    if (!mRelayEnabled)
        return;
    if (r.mLinkStateCountdown < 0) {
        RpcNetSystem_LinkState state;
        buildLinkState(state);
        send(a, &state);
        r.mLinkStateCountdown = kLinkStatePeriod;
    }
    if (r.mForwardNum == 0) {
        // Starts the search just when the timer is off, so a retry that is already set keeps its
        // delay.
        if (r.mDetourTime == 0 && isStale(r, kStaleLimit))
            r.mDetourTime = now;
    } else {
        if (isFresh(r, kFreshLimit)) {
            makeDirect(r, a);
            r.mDetourTime = 0;
        } else if (const Route* carrier = route(r.mDirectIndex)) {
            // The carrier has itself become relayed or stale. A search more than kDetourRetry away
            // is pulled forward to now; a nearer one is left to run.
            if ((carrier->mForwardNum != 0 || isStale(*carrier, kStaleLimit)) &&
                r.mDetourTime > now + kDetourRetry)
                r.mDetourTime = now;
        }
    }
    if (!isDue(r.mDetourTime, now))
        return;
    u32 cost = r.mPathCost + r.mRttHistogram.mRttQ3;
    const Route* carrier = r.mForwardNum == 0 ? &r : route(r.mDirectIndex);
    // Makes the current path look worse to chooseRelay: a cost of 120 goes in as 1120. The cost is
    // passed by address, so the delay chosen at the end uses the value after that call.
    if (carrier != nullptr &&
        ((carrier != &r && carrier->mForwardNum != 0) || isStale(*carrier, kStaleLimit)))
        cost += kRelayPenalty;
    u32 relayCost = 0;
    s32 relay = -1;
    r.chooseRelay(&cost, &relayCost, &relay);
    if (const Route* b = route(relay)) {
        // The relay's member index becomes the last hop, behind any hops the relay's own route
        // already uses. A relay without a member is refused by the range check in setForwardList.
        const s32 hop = b->mMemberIndex;
        setForwardList(a, relay, std::max(relayCost, b->mPathCost), &hop, 1);
    }
    r.mDetourTime = now + (cost > kRelayPenalty ? kDetourRetry : kRetryDelay);
}

// Extends the relay's own path by the new hops and gives it to the target. If the relay is reached
// through member 4 and the new hop is 2, the target gets 4, 2, with the relay's path cost for the
// first and cost for the second. A refusal leaves the target as it was.
bool Connect::setForwardList(s32 target, s32 relay, u32 cost, const s32* hops, u32 count) {
    Route* a = route(target);
    Route* b = route(relay);
    if (!mRelayEnabled || a == nullptr || b == nullptr || hops == nullptr || count == 0)
        return false;
    const u32 m = std::min(b->mForwardNum, Route::kForwardMax);
    if (count + m > kForwardLimit)
        return false;
    // A member already on the relay's path would appear twice and send the traffic round in a
    // loop.
    for (u32 i = 0; i < m; ++i)
        for (u32 k = 0; k < count; ++k)
            if (b->mForward[i] == hops[k])
                return false;
    // The new hops must not repeat among themselves either, nor name a member outside the session.
    for (u32 k = 0; k < count; ++k) {
        if (hops[k] < 0 || hops[k] >= static_cast<s32>(SessionDatabase::kMemberCount))
            return false;
        for (u32 j = 0; j < k; ++j)
            if (hops[j] == hops[k])
                return false;
    }
    s32 forward[Route::kForwardMax];
    u32 hopCost[Route::kForwardMax];
    for (u32 i = 0; i < m; ++i) {
        forward[i] = b->mForward[i];
        hopCost[i] = b->mPathCost;
    }
    for (u32 k = 0; k < count; ++k) {
        forward[m + k] = hops[k];
        hopCost[m + k] = cost;
    }
    std::copy(forward, forward + m + count, a->mForward);
    std::copy(hopCost, hopCost + m + count, a->mHopCost);
    a->mForwardNum = m + count;
    // The first link is the one the relay's route uses, which is another route when the relay is
    // itself relayed.
    a->mDirectIndex = b->mDirectIndex;
    return true;
}

void Connect::onReqDetour(s32 a, const RpcNetSystem_ReqDetour& message) {
    if (!mRelayEnabled)
        return;
    SessionDatabase& db = *mpSession->database();
    RpcNetSystem_AnsDetour answer;
    std::memcpy(answer.mTarget, message.mTarget, sizeof(answer.mTarget));
    const s32 i = (db.mState & SessionDatabase::kInSession) != 0 ? findOpenRoute(message.mTarget) : -1;
    const Route* found = route(i);
    // The hop count must stay below kHopMax because this member is added in front. If we are
    // member 2 and reach the target through 6, the answer is 2, 6.
    if (found != nullptr && found->mEstablished && found->mForwardNum < RpcNetSystem_AnsDetour::kHopMax) {
        answer.mHopNum = found->mForwardNum + 1;
        answer.mHops[0] = db.selfIndex();
        for (u32 k = 0; k < found->mForwardNum; ++k)
            answer.mHops[k + 1] = found->mForward[k];
        answer.mPathCost = found->mPathCost;
    }
    // Sent with or without a path: the asker stopped its timer when it asked and restarts it on an
    // answer that has no hops.
    send(a, &answer);
}

void Connect::onAnsDetour(s32 a, const RpcNetSystem_AnsDetour& message) {
    if (!mRelayEnabled)
        return;
    const s32 target = findOpenRoute(message.mTarget);
    // Only the answer to our own request, from the peer we asked.
    if (target < 0 || mDetourAsked[target] != a)
        return;
    // Cleared before use, so a repeated answer is ignored.
    mDetourAsked[target] = -1;
    if (message.mHopNum > 0)
        setForwardList(target, a, message.mPathCost, message.mHops, message.mHopNum);
    else
        route(target)->mDetourTime = netTickMs() + kDetourRetry;
}

void Connect::onRouteKey(s32 a, const RpcNetSystem_RouteKey& message) {
    SessionDatabase& db = *mpSession->database();
    Route& r = *route(a);
    const u32 key = message.mSessionKey;
    // A zero key, one that a route already has and one of a departed peer are refused. The error
    // makes update() drop the route.
    if (key == 0 || db.findRouteByKey(key) >= 0 || db.isDepartedKey(key)) {
        raise(a, kErrorSilent);
        return;
    }
    // Key and config are stored before the acknowledgement goes out, since the peer treats the
    // route as established once it arrives. A non-zero key also ends the longer limit in update().
    r.mPeerKey = key;
    std::memcpy(r.mPeerConfig, message.mConfigBlock, sizeof(r.mPeerConfig));
    RpcNetSystem_RouteKeyAck ack;
    send(a, &ack);
}

void Connect::onRouteKeyAck(s32 a) {
    Route& r = *route(a);
    // A late acknowledgement must not revive a failed or closed route.
    if (r.mError.mNo != 0 || r.mCookie == 0)
        return;
    r.setEstablished();
    // Link state is due as soon as the countdown passes below zero, while the first health report
    // waits a full period and the first relay search kFirstDetour.
    r.mLinkStateCountdown = 0;
    r.mHealthCountdown = kHealthPeriod;
    r.mDetourTime = netTickMs() + kFirstDetour;
    if (SessionDriverObject* driver = mpSession->driver())
        driver->onRouteEstablished(r.mCookie, a);
}

void Connect::onTryConnect(s32 a) {
    // Makes our own connect due in the next update, which starts it unless a link or task already
    // exists.
    if (mRelayEnabled)
        route(a)->mConnectTime = netTickMs();
}

void Connect::onHealthCheck(s32 a, const RpcNetSystem_HealthCheck& message) {
    Route& r = *route(a);
    // Keeps a reported value such as 2.5 out of the history; it is stored as 1. The reports form a
    // ring in which the oldest is replaced.
    const f32 loss = std::clamp(message.mLossRate, 0.0f, 1.0f);
    r.mLossReports[r.mLossReport % Route::kLossReportCount] = loss;
    r.mLossReport = (r.mLossReport + 1) % Route::kLossReportCount;
    r.mSendLoss = loss;
}

void Connect::onConfig(s32 a, const RpcNetSystem_Config& message) {
    Route& r = *route(a);
    // Once the route belongs to a member, the member's config is the one to change; before that,
    // the copy kept on the route.
    Member* member = mpSession->database()->member(r.mMemberIndex);
    message.applyTo(member != nullptr ? member->mConfig : r.mPeerConfig);
}

void Connect::onLinkState(s32 a, const RpcNetSystem_LinkState& message) {
    if (!mRelayEnabled)
        return;
    SessionDatabase& db = *mpSession->database();
    const s32 s = route(a)->mMemberIndex;
    if (s < 0 || s >= static_cast<s32>(kSystemMemberMax))
        return;
    const u64 now = netTickMs();
    // First half: refresh the cost of relayed routes that pass through the sender, and leave those
    // paths whose next link it no longer has.
    for (s32 bi = 0; bi < static_cast<s32>(kRouteCount); ++bi) {
        Route& b = *route(bi);
        if (b.mCookie == 0 || !b.mEstablished || b.mForwardNum == 0)
            continue;
        for (u32 i = 0; i < b.mForwardNum && i < Route::kForwardMax; ++i) {
            if (b.mForward[i] != s)
                continue;
            // With hops 3, 5 towards member 7, a report from 3 concerns its link to 5, and one
            // from 5 its link to 7.
            const s32 next = i + 1 < b.mForwardNum ? b.mForward[i + 1] : b.mMemberIndex;
            if (next < 0 || next >= static_cast<s32>(kSystemMemberMax))
                break;
            u32 e = message.mLinkCost[next];
            for (u32 j = 0; j < message.mRelayNum && j < RpcNetSystem_LinkState::kRelayMax; ++j)
                if (message.mRelayKey[j] == (db.mSelfKey ^ b.mPeerKey))
                    e = message.mRelayCost[j];
            b.mHopCost[i] = e;
            // One hop means a direct link. Zero or more than one breaks the path, so the route
            // goes back to direct and searches again after kDetourRetry.
            if (message.mLinkHops[next] != 1) {
                b.mDetourTime = now + kDetourRetry;
                makeDirect(b, bi);
            }
            break;
        }
    }
    // Second half: the sender becomes a relay candidate for the members it reaches directly and
    // stops being one for the others.
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m) {
        if (!db.isMemberValid(m))
            continue;
        Route* r = route(db.member(m)->mRouteIndex);
        if (r == nullptr)
            continue;
        if (message.mLinkHops[m] == 1)
            r->addCandidate(a, message.mLinkCost[m], message.mLinkRtt[m], 4000, &db);
        else
            r->removeCandidate(a);
    }
}

void Connect::buildLinkState(RpcNetSystem_LinkState& message) {
    SessionDatabase& db = *mpSession->database();
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m) {
        const Route* r = db.isMemberValid(m) ? route(db.member(m)->mRouteIndex) : nullptr;
        if (r == nullptr)
            continue;
        message.mLinkCost[m] = r->mPathCost;
        // Zero tells the receiver there is no usable link. Staleness looks at our direct link, so
        // a relayed route without one reports 0, and a relayed route that still has one reports
        // its hop count plus 1.
        message.mLinkHops[m] = isStale(*r, kFreshLimit) ? 0 : r->mForwardNum + 1;
        message.mLinkRtt[m] = r->mRttHistogram.mRttQ3;
    }
    for (u32 q = 0;
         q < Transport::kForwardQueueCount && message.mRelayNum < RpcNetSystem_LinkState::kRelayMax; ++q) {
        const Transport::ForwardQueueInfo info = mpSession->transport()->forwardQueueInfo(q);
        const Route* r = route(info.mRouteIndex);
        // Reports the forward queues whose interval is at least the route's path cost; onLinkState
        // matches them by key in place of the plain link cost.
        if (r != nullptr && info.mInterval >= r->mPathCost) {
            message.mRelayKey[message.mRelayNum] = info.mRouteKey;
            message.mRelayCost[message.mRelayNum] = info.mInterval;
            ++message.mRelayNum;
        }
    }
}

void Connect::dropRoute(s32 a, const DvNetObject::Fatal* error) {
    drop(a, error, false);
}

// Other routes let go of this one first, then the driver is told while the cookie is still there,
// then connect task, transport, queue and link are closed. reset() comes last because the earlier
// steps read the route's fields.
void Connect::drop(s32 a, const DvNetObject::Fatal* error, bool quiet) {
    Route* r = route(a);
    if (r == nullptr || r->mCookie == 0)
        return;
    const u64 now = netTickMs();
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        Route& other = *route(i);
        other.removeCandidate(a);
        // Routes carried by this one lose their path. They turn direct and become due for a relay
        // search one second later.
        if (i != a && other.mDirectIndex == a) {
            other.mDetourTime = now + 1000;
            makeDirect(other, i);
        }
        if (mDetourAsked[i] == a)
            mDetourAsked[i] = -1;
    }
    mDetourAsked[a] = -1;
    if (SessionDriverObject* driver = mpSession->driver()) {
        // A route that was never established is reported as failed even when quiet; quiet
        // suppresses just the report of a lost one.
        if (!r->mEstablished)
            driver->onRouteFailed(r->mCookie);
        else if (error != nullptr && !quiet)
            driver->onRouteLost(a, *error);
    }
    // mTaskCancelled prevents a second cancel. The pending count stays as it is until the endpoint
    // reports the task's end.
    if (r->mConnectTask != 0 && !r->mTaskCancelled && mpP2p != nullptr) {
        mpP2p->cancel(r->mConnectTask);
        r->mTaskCancelled = true;
    }
    mpSession->transport()->closeRoute(a);
    if (Callback* callback = mpSession->callback())
        callback->clearQueue(a);
    if (r->mConnecting && mpP2p != nullptr)
        mpP2p->close(r->mPeerId);
    r->reset();
}

void Connect::dropAllRoutes() {
    if (mpSession == nullptr)
        return;
    for (s32 a = 0; a < static_cast<s32>(kRouteCount); ++a)
        drop(a, nullptr, true);
}

// More than a query: it cancels running connects and marks unestablished routes as abandoned, then
// tells whether any connect result is still awaited. Calling it repeatedly is harmless to tasks
// already cancelled.
bool Connect::isIdle() {
    if (mpP2p == nullptr)
        return true;
    for (s32 a = 0; mpSession != nullptr && a < static_cast<s32>(kRouteCount); ++a) {
        Route& r = *route(a);
        if (r.mCookie == 0)
            continue;
        if (r.mConnectTask != 0 && !r.mTaskCancelled) {
            mpP2p->cancel(r.mConnectTask);
            r.mTaskCancelled = true;
        }
        if (!r.mEstablished && r.mError.mNo == 0)
            raise(a, kErrorAbandoned);
    }
    return mPendingConnects <= 0;
}

void Connect::sendDatagram(s32 peer, const u8* data, u32 size) {
    if (mpP2p != nullptr)
        mpP2p->send(peer, data, size);
}

void Connect::onNotice(u32 value) {
    if (mpSession != nullptr && mpSession->driver() != nullptr)
        mpSession->driver()->onNotice(value);
}

void Connect::onPeerLost(s32 peer, const DvNetObject::Fatal& error) {
    if (mpSession == nullptr)
        return;
    for (s32 a = 0; a < static_cast<s32>(kRouteCount); ++a) {
        Route& r = *route(a);
        if (r.mCookie == 0 || !r.mConnecting || r.mPeerId != peer)
            continue;
        r.clearConnecting();
        // With relaying, the route stays and a relay search is due at once. Without it, there is
        // no other path, so the error leads update() to drop the route.
        if (mRelayEnabled)
            r.mDetourTime = netTickMs();
        else
            r.setError(error);
        // This route has lost its direct link and can no longer serve the others as a relay.
        for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i)
            route(i)->removeCandidate(a);
        break;
    }
}

void Connect::onDatagram(s32 peer, const u8* data, u32 size) {
    if (mpSession != nullptr)
        mpSession->transport()->onDatagram(peer, data, size);
}

void Connect::onConnectDone(u32 sequence, s32 peer) {
    --mPendingConnects;
    // Zero stands for no task, so a zero sequence would match routes that are not connecting.
    for (s32 a = 0; mpSession != nullptr && sequence != 0 && a < static_cast<s32>(kRouteCount); ++a) {
        Route& r = *route(a);
        if (r.mCookie == 0 || r.mConnectTask != sequence)
            continue;
        r.setConnecting(peer);
        // Gives the key exchange over the new link kDetourRetry to finish before a detour is asked
        // for.
        if (!r.mEstablished)
            r.mDetourTime = netTickMs() + kDetourRetry;
        return;
    }
    // No route waits for this connection any more, for instance after a drop, so the link is
    // closed instead of being left open.
    if (mpP2p != nullptr)
        mpP2p->close(peer);
}

void Connect::onConnectFailed(u32 sequence, const DvNetObject::Fatal& error) {
    --mPendingConnects;
    if (mpSession == nullptr)
        return;
    mpSession->reportServiceError(error);
    const u64 now = netTickMs();
    for (s32 a = 0; sequence != 0 && a < static_cast<s32>(kRouteCount); ++a) {
        Route& r = *route(a);
        if (r.mCookie == 0 || r.mConnectTask != sequence)
            continue;
        r.clearConnecting();
        // An unestablished route looks for a detour right away while the direct connect is tried
        // again after kRetryDelay; an established one keeps its path.
        if (!r.mEstablished)
            r.mDetourTime = now;
        r.mConnectTime = now + kRetryDelay;
        return;
    }
}

} // namespace nNetwork
