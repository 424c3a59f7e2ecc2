/*
 * Carries messages between peers over numbered channels, each served by a Protocol object owned
 * here. Outgoing messages enter through send() or sendToRoutes(); update() then refreshes the
 * statistics, sends at most one shared broadcast datagram, drains forwarded blocks and updates the
 * protocols. Incoming datagrams are verified, matched to the route they arrived on and split into
 * blocks, which are relayed, handed to a protocol or skipped. The session supplies the routes and
 * the network, so without one the lookups find no route and update() does nothing.
 */
#include "engine/network/transport.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"

#include <algorithm>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(Transport)
DV_DEFINE_CLASS(Transport::ForwardQueue)

namespace transport_detail {

constexpr u32 kErrorRefused = 0x80030001u;
constexpr u32 kErrorSeverity = 0x80000000u;

} // namespace transport_detail

// ForwardQueue.

void Transport::ForwardQueue::registerProperties(DvPropertyList* list) {
    BlockQueue::registerProperties(list);
    list->append(DvProperty(this, "mRouteIndex", PropertyType::S32, 0, &mRouteIndex));
    list->append(DvProperty(this, "mRouteKey", PropertyType::U32, 0, &mRouteKey));
    list->append(DvProperty(this, "mPriority", PropertyType::U32, 0, &mPriority));
    list->append(DvProperty(this, "mInterval", PropertyType::U32, 0, &mInterval));
}

// Returns the slot to its unused state. The constructor calls this on each queue, so clear() is
// kept for queues that have a table.
void Transport::ForwardQueue::reset() {
    if (hasTable())
        clear();
    mRouteIndex = -1;
    mRouteKey = 0;
    mPriority = kFree;
    mInterval = 0;
    mLastDrain = 0;
}

// Transport.

Transport::Transport() {
    for (ForwardQueue& queue : mForwardQueue)
        queue.reset();
    mLastUpdate = netTickMs();
}

Transport::~Transport() {
    // Routes close first because closeRoute() calls into the protocols deleted below.
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i)
        closeRoute(i);
    for (Protocol*& protocol : mpProtocol) {
        delete protocol;
        protocol = nullptr;
    }
}

void Transport::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mFastTransfer", PropertyType::Bool, 0, &mFastTransfer));
    list->append(DvProperty(this, "mBandwidthMin", PropertyType::U32, 0, &mBandwidthMin));
    list->append(DvProperty(this, "mBandwidthMax", PropertyType::U32, 0, &mBandwidthMax));
    list->append(DvProperty(this, "mBandwidthStart", PropertyType::U32, 0, &mBandwidthStart));
    list->append(DvProperty(this, "mBandwidthTarget", PropertyType::U32, 0, &mBandwidthTarget));
    list->append(DvProperty(this, "mIntervalMin", PropertyType::U32, 0, &mIntervalMin));
    list->append(DvProperty(this, "mIntervalMax", PropertyType::U32, 0, &mIntervalMax));
    list->append(DvProperty(this, "mBroadcastSendSequence", PropertyType::U32, 0, &mBroadcastSendSequence));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "FORWARD QUEUE", Transient));
    list->append(
        DvProperty(this, "mForwardQueue", PropertyType::Class, Array, &mForwardQueue[0], kForwardQueueCount));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
    list->append(
        DvProperty(this, "mpProtocol", PropertyType::ClassRef, Array, &mpProtocol[0], kChannelCount));
}

// The session may be set before or after the protocols: this passes it to those already present,
// setProtocol() to later ones.
void Transport::setSession(TransportSession* session) {
    mpSession = session;
    for (Protocol* protocol : mpProtocol)
        if (protocol != nullptr)
            protocol->setSession(session);
}

// Takes ownership in either case: with a channel out of range the protocol is deleted at once, so
// the caller must not use it afterwards. The protocol it replaces is deleted, unless it is the
// same object.
void Transport::setProtocol(u32 channel, Protocol* protocol) {
    if (channel >= kChannelCount) {
        delete protocol;
        return;
    }
    if (mpProtocol[channel] != protocol)
        delete mpProtocol[channel];
    mpProtocol[channel] = protocol;
    if (protocol != nullptr && mpSession != nullptr)
        protocol->setSession(mpSession);
}

void Transport::openRoute(s32 route) {
    for (Protocol* protocol : mpProtocol)
        if (protocol != nullptr)
            protocol->openRoute(route);
}

void Transport::closeRoute(s32 route) {
    for (Protocol* protocol : mpProtocol)
        if (protocol != nullptr)
            protocol->closeRoute(route);
    // Relay queues for this route go too, or their slots would stay taken by a route that is gone.
    for (ForwardQueue& queue : mForwardQueue)
        if (queue.mRouteIndex == route)
            queue.reset();
}

void Transport::setIntervalMax(u32 ms) {
    mIntervalMax = std::clamp(ms, 1u, kIntervalMaxLimit);
}

Transport::ForwardQueueInfo Transport::forwardQueueInfo(u32 queue) const {
    if (queue >= kForwardQueueCount)
        return {-1, 0, 0};
    const ForwardQueue& q = mForwardQueue[queue];
    return {q.mRouteIndex, q.mRouteKey, q.mInterval};
}

// Without a session, or with an index outside 0 to kRouteCount - 1, the result is null. Callers
// may therefore pass the -1 of a failed lookup and test only the pointer.
Route* Transport::route(s32 index) const {
    if (mpSession == nullptr || index < 0 || index >= static_cast<s32>(kRouteCount))
        return nullptr;
    return mpSession->route(index);
}

// The upper 16 bits of options choose the channel and the lower 16 go to the protocol. A refusal
// by the protocol is stored as the route's error, which fails this call and later ones until the
// error is gone. A channel with no protocol drops the message without an error.
bool Transport::send(const void* data, u32 size, s32 routeIndex, u32 options, u32 kind, u32 tag) {
    Route* record = route(routeIndex);
    if (record == nullptr)
        return false;
    port::ScopedLock guard(record->lock());
    if (record->mCookie == 0 || record->mError.mNo != 0)
        return false;
    const u32 channel = options >> 16;
    if (channel < kChannelCount && mpProtocol[channel] != nullptr &&
        !mpProtocol[channel]->send(data, size, routeIndex, options & 0xFFFFu, kind & 0x0Fu, tag))
        record->setError(DvNetObject::Fatal{static_cast<s32>(transport_detail::kErrorRefused), 0,
                                            static_cast<s32>(transport_detail::kErrorSeverity)});
    return record->mError.mNo == 0;
}

// Prepares the message once and reuses it for each route. A route that is missing, closed or in
// error is passed over and the rest still get the message; a refusal shows only as that route's
// error, as nothing is returned.
void Transport::sendToRoutes(const void* data, u32 size, const s32* routes, u32 count, u32 options, u32 kind,
                             u32 tag) {
    const u32 channel = options >> 16;
    Protocol* protocol = channel < kChannelCount ? mpProtocol[channel] : nullptr;
    Protocol::PreparedSend prepared;
    if (protocol != nullptr)
        protocol->prepareSend(prepared, data, size, options & 0xFFFFu, kind & 0x0Fu, tag);
    for (u32 i = 0; i < count; ++i) {
        Route* record = route(routes[i]);
        if (record == nullptr)
            continue;
        port::ScopedLock guard(record->lock());
        if (record->mCookie == 0 || record->mError.mNo != 0)
            continue;
        if (protocol != nullptr && !protocol->sendPrepared(prepared, routes[i]))
            record->setError(DvNetObject::Fatal{static_cast<s32>(transport_detail::kErrorRefused), 0,
                                                static_cast<s32>(transport_detail::kErrorSeverity)});
    }
}

void Transport::update() {
    if (mpSession == nullptr)
        return;
    // Comes first so that bandwidth changes are in place before this update's sends.
    updateStatistics();
    sendPacket();
    const u32 passes = mFastTransfer ? 3 : 1;
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i)
        for (u32 pass = 0; pass < passes; ++pass)
            sendForwarded(i);
    for (Protocol* protocol : mpProtocol)
        if (protocol != nullptr)
            protocol->update();
}

void Transport::updateStatistics() {
    const u64 now = netTickMs();
    // A long stall counts as one second at most: after 5000 ms the windows and routes move on by
    // 1000, and the rest is dropped because mLastUpdate still moves to now.
    const u32 elapsed = static_cast<u32>(std::min<u64>(now - mLastUpdate, 1000));
    mLastUpdate = now;
    SessionDatabase* database = mpSession->database();
    database->mSendWindow.advance(elapsed);
    database->mRecvWindow.advance(elapsed);
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        Route* record = route(i);
        if (record == nullptr)
            continue;
        // This loop ends by leaving mLoad at 1.0, so the jump to the maximum comes only when the
        // load was different at the start of an update. Doing it each time would undo the cuts
        // made by adaptBandwidth().
        if (mFastTransfer && record->mCookie != 0 && record->mLoad != 1.0f)
            record->mBandwidth = mBandwidthMax;
        if (record->mCookie != 0)
            record->tick(elapsed);
        if (record->mEstablished && record->mForwardNum == 0)
            adaptBandwidth(i);
        if (mFastTransfer && record->mCookie != 0)
            record->mLoad = 1.0f;
    }
}

// Cuts the bandwidth on signs of congestion and raises it in steps when there are none. Each
// direction has a countdown that is negative when free to act: congestion starts a cut phase with
// 8000, which also blocks raises, and a raise sets 4000 before the next one. Returns the resulting
// bandwidth, or 0 without a route.
u32 Transport::adaptBandwidth(s32 routeIndex) {
    Route* record = route(routeIndex);
    if (record == nullptr)
        return 0;
    Route& r = *record;
    // Loss that is usual for this route is not held against it, up to 15%: 0.12 measured with a
    // base of 0.05 leaves 0.07, while a base of 0.30 still takes off only 0.15.
    const f32 loss = r.mSendLoss - std::min(r.mBaseLoss, 0.15f);
    u32 bw = r.mBandwidth;
    s32& increase = r.mBandwidthCountdown[0];
    s32& decrease = r.mBandwidthCountdown[1];
    const u32 rtt = r.mRttHistogram.mRtt;
    const u32 q3 = r.mRttHistogram.mRttQ3;
    const u32 iqr = r.mRttHistogram.mIqr;
    if (decrease < 0) {
        r.mDecreaseStage = 0;
        // One sign is enough. The third compares the spread with the size of the delay: with iqr
        // 100, a q3 of 180 counts as congested (180 <= 200), while a q3 of 300 doesn't.
        const bool congested =
            loss > 0.05f || iqr >= 256 || (iqr >= 96 && q3 <= 2 * iqr) || (rtt >= 96 && q3 < rtt);
        if (congested)
            decrease = 8000;
    }
    if (decrease >= 0) {
        // The stage limits each cut to once per phase, however many updates it lasts. 1000 drops
        // to 800, and further to 640 if excess loss is above 15% now or later in the phase.
        if (r.mDecreaseStage < 1) {
            r.mDecreaseStage = 1;
            bw = static_cast<u32>(static_cast<u64>(bw) * 8 / 10);
        }
        if (r.mDecreaseStage < 2 && loss > 0.15f) {
            r.mDecreaseStage = 2;
            bw = static_cast<u32>(static_cast<u64>(bw) * 8 / 10);
        }
        bw = std::max(bw, mBandwidthMin);
        if (bw != r.mBandwidth)
            r.mBandwidth = bw;
    }
    // Below the target a route may grow with hardly any load; from the target on it has to be more
    // than half loaded, so bandwidth that goes unused isn't raised.
    const f32 loadFloor = bw < mBandwidthTarget ? 0.0f : 0.5f;
    if (increase < 0 && decrease < 0 && r.mSinceHeard < 1000 && r.mLoad > loadFloor) {
        // Steps of one eighth: 8000 becomes 9000.
        if (loss <= 0.0f && q3 >= rtt && q3 / 2 > iqr)
            bw = bw + bw / 8;
        bw = std::min(bw, mBandwidthMax);
        if (bw != r.mBandwidth) {
            r.mBandwidth = bw;
            increase = 4000;
        }
    }
    return bw;
}

void Transport::setLengths(NetChannelBlock& block, NetPacketWriter& writer) {
    block.setDataLength(writer.headerWritten());
    // The second length is split in two: the low eight bits go into mSecondLength and the 256 into
    // a flag. 300 is stored as 44 with kSecondLength256 set.
    const u32 second = writer.payloadWritten();
    block.mSecondLength = second & 0xFF;
    block.mFlags = (block.mFlags & ~NetChannelBlock::kSecondLength256) |
                   (second >= 256 ? NetChannelBlock::kSecondLength256 : 0);
}

void Transport::sendPacket() {
    SessionDatabase* database = mpSession->database();
    NetPacketWriter writer(NetPacketWriter::kDatagramMax);
    u32 blocks = 0;
    for (s32 channel = kChannelCount - 1; channel >= 0; --channel) {
        Protocol* protocol = mpProtocol[channel];
        if (protocol == nullptr || !protocol->isBroadcast())
            continue;
        NetChannelBlock block;
        block.mFlags = static_cast<u32>(channel);
        block.mSourceKey = database->mSelfKey;
        block.mDestinationKey = 0;
        // The header's room is set aside now and filled by write() below, since the lengths and
        // the sequence aren't known until the protocol has written.
        if (writer.freeSpace() < static_cast<s32>(kHeaderMin) || !block.reserve(writer.headerStream()))
            continue;
        writer.beginBlock();
        if (protocol->write(0, &writer, NetPacketWriter::kDatagramMax, nullptr)) {
            setLengths(block, writer);
            database->mSendWindow.add(block.dataLength());
            ++blocks;
            // Only blocks with content use up a number, and receiveBroadcast() relies on the
            // numbers rising.
            block.mSequence = mBroadcastSendSequence++;
        }
        block.write(writer.headerStream());
    }
    if (blocks == 0)
        return;
    writer.setPadValue(mpSession->nextRandom());
    const u32 length = finishPacket(writer, NetPacketKey(mpSession->packetConfig()));
    if (length != 0)
        mpSession->sendDatagram(-1, writer.data(), length);
}

void Transport::onDatagram(s32 sender, const u8* data, u32 size) {
    // Twice the largest datagram: anything longer is no datagram of ours.
    u8 copy[2 * NetPacketWriter::kDatagramMax];
    if (data == nullptr || size > sizeof(copy))
        return;
    // The caller's bytes are read-only, while receivePacket() takes a buffer it may write to.
    std::memcpy(copy, data, size);
    receivePacket(copy, size, sender);
}

s32 Transport::routeByKey(u32 key) const {
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        const Route* record = route(i);
        if (record != nullptr && record->mCookie != 0 && record->mPeerKey == key)
            return i;
    }
    return -1;
}

s32 Transport::routeById(const u8* id, u32 length, bool skipEstablished) const {
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        const Route* record = route(i);
        if (record == nullptr || record->mCookie == 0 || (skipEstablished && record->mEstablished))
            continue;
        // The stored id has a fixed size while the packet gives a length, so trailing zeros are
        // cut before comparing: 7, 9, 0, 0 counts as length 2.
        const u8* own = record->mPeerUniqueId.record();
        u32 ownLength = NetChannelBlock::kIdBytes;
        while (ownLength > 0 && own[ownLength - 1] == 0)
            --ownLength;
        if (ownLength == length && std::memcmp(own, id, length) == 0)
            return i;
    }
    return -1;
}

s32 Transport::sourceRoute(const NetChannelBlock& block, bool skipEstablished) const {
    if ((block.mFlags & NetChannelBlock::kSourceIsId) != 0)
        return routeById(block.mSourceId, block.mSourceIdLength, skipEstablished);
    return routeByKey(block.mSourceKey);
}

s32 Transport::destinationRoute(const NetChannelBlock& block) const {
    if ((block.mFlags & NetChannelBlock::kDestinationIsId) != 0)
        return routeById(block.mDestinationId, block.mDestinationIdLength, false);
    return routeByKey(block.mDestinationKey);
}

s32 Transport::memberRoute(u32 index) const {
    const Member* member = mpSession->database()->member(static_cast<s32>(index));
    return member != nullptr ? member->mRouteIndex : -1;
}

// Passes over an unwanted block so that the next one can be read. False ends the packet: with 20
// bytes left and a block of 12 + 10, the 20 are used up and no further block can follow.
bool Transport::skipBlock(NetPacketReader& reader, const NetChannelBlock& block) {
    const s32 left = reader.remaining();
    const u32 length = block.dataLength() + block.payloadLength();
    NetStreamReader skipper(reader.blockStream());
    if (left < 0 || length > static_cast<u32>(left)) {
        skipper.skip(left > 0 ? static_cast<u32>(left) : 0);
        return false;
    }
    skipper.skip(length);
    return !skipper.hasError();
}

// Verification comes before the route is touched, so a datagram that fails it doesn't count as a
// sign of life. Blocks are then handled in turn until a handler returns false, which drops the
// rest of the datagram.
void Transport::receivePacket(u8* data, u32 size, s32 sender) {
    if (mpSession == nullptr || data == nullptr ||
        mpSession->driverState() == TransportSession::kDriverLeaving)
        return;
    NetPacketReader reader(data, size);
    if (!verifyPacket(reader, NetPacketKey(mpSession->packetConfig())))
        return;
    // Found from who delivered the datagram, which for a relayed block is the neighbour and not
    // the source.
    const s32 arrival = mpSession->database()->findRouteByPeerId(sender);
    Route* record = route(arrival);
    if (record == nullptr || record->mCookie == 0)
        return;
    record->mSinceHeard = 0;
    while (reader.remaining() >= 8) {
        NetChannelBlock block;
        if (!block.read(reader.blockStream()))
            return;
        // Route entries name members 0-15; anything else is a forged path.
        for (u32 i = 0; i < block.mRouteCount; ++i)
            if (block.mRouteEntries[i] >= SessionDatabase::kMemberCount)
                return;
        bool carryOn;
        if (block.mHops != 0) {
            carryOn = relayReceive(reader, block, arrival);
        } else {
            Protocol* protocol = mpProtocol[block.mFlags & NetChannelBlock::kChannelMask];
            if (protocol == nullptr)
                return;
            carryOn = protocol->isBroadcast() ? receiveBroadcast(reader, block, arrival)
                                              : receiveBlock(reader, block, arrival);
        }
        if (!carryOn)
            return;
    }
}

// Takes a broadcast only straight from its source, which must be named by key and be the route the
// datagram came in on. After sequence 7, another 7 or a 6 ends the packet, and 8 goes on to the
// protocol.
bool Transport::receiveBroadcast(NetPacketReader& reader, const NetChannelBlock& block, s32 arrival) {
    if ((block.mFlags & NetChannelBlock::kSourceIsId) != 0)
        return false;
    const s32 source = routeByKey(block.mSourceKey);
    if (source < 0 || source != arrival)
        return false;
    Route& s = *route(source);
    // Only a newer block: an equal sequence is the same block again (a duplicated datagram).
    if (block.mSequence <= s.mBroadcastRecvSequence)
        return false;
    s.mBroadcastRecvSequence = block.mSequence;
    mpSession->database()->mRecvWindow.add(block.dataLength());
    return receiveChannelBlock(*mpProtocol[block.mFlags & NetChannelBlock::kChannelMask], source, reader,
                               block);
}

// Handles a block meant for one peer, which may have come through relays. A failed check of source
// or path ends the packet; an old sequence or another destination only skips the block, so later
// blocks in the datagram are still read.
bool Transport::receiveBlock(NetPacketReader& reader, const NetChannelBlock& block, s32 arrival) {
    const s32 source = sourceRoute(block, true);
    if (source < 0)
        return false;
    const u32 relays = block.mRouteCount;
    if (relays > 0) {
        // The last relay listed must be the neighbour that delivered the datagram: with entries 3,
        // 5 it must have come in on member 5's route. The check applies only if that member has a
        // known route.
        const s32 previous = memberRoute(block.mRouteEntries[relays - 1]);
        if (previous >= 0 && previous != arrival)
            return false;
    } else if (source != arrival) {
        return false;
    }
    Route& s = *route(source);
    Route& r = *route(arrival);
    SessionDatabase* database = mpSession->database();
    bool skip = false;
    if ((block.mFlags & NetChannelBlock::kDestinationIsId) != 0) {
        const u8* own = mpSession->selfUniqueId().record();
        u32 ownLength = NetChannelBlock::kIdBytes;
        while (ownLength > 0 && own[ownLength - 1] == 0)
            --ownLength;
        skip =
            ownLength != block.mDestinationIdLength || std::memcmp(own, block.mDestinationId, ownLength) != 0;
    } else {
        skip = block.mDestinationKey != database->mSelfKey;
    }
    // A block that will be skipped for its destination is still recorded here, so it counts in the
    // source's statistics. relays + 1 is the number of legs: two relays make three.
    if (block.mSequence > s.mRecvSequence) {
        s.mRecvSequence = block.mSequence;
        s.onPacketReceived(block.mSequence, block.dataLength(), relays + 1);
    } else {
        skip = true;
    }
    Protocol* protocol = mpProtocol[block.mFlags & NetChannelBlock::kChannelMask];
    // System protocols work before the source has a member slot; others have to wait for one.
    if (skip || (!protocol->isSystem() && s.mMemberIndex < 0))
        return skipBlock(reader, block);
    if ((block.mFlags & NetChannelBlock::kHeardRecently) != 0)
        s.mSinceAcknowledged = 0;
    // The source reaches us through relays while its route has been unheard or unacknowledged for
    // more than 6 s, so answers take the same way back. This must follow the reset above, which
    // can end that condition.
    if (relays > 0 && s.mForwardNum == 0 && std::max(s.mSinceHeard, s.mSinceAcknowledged) > 6000) {
        // Relays are listed from the source on, so the way back is reversed: 3, 5 becomes 5, 3,
        // starting with our neighbour.
        s32 reversed[NetChannelBlock::kRouteEntryMax];
        for (u32 i = 0; i < relays; ++i)
            reversed[i] = static_cast<s32>(block.mRouteEntries[relays - 1 - i]);
        mpSession->setForwardList(source, arrival, r.mPathCost, reversed, relays);
        s.mDetourTime = netTickMs() + 9000;
    }
    return receiveChannelBlock(*protocol, source, reader, block);
}

} // namespace nNetwork
