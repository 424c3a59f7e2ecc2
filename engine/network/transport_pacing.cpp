/*
 * Builds the paced datagram of one direct route and the channel blocks in it. sendForwarded ranks
 * the routes reached through route k and the relay queues bound for it, smallest traffic value
 * first, and lets them add blocks to one shared writer until the byte limit is passed.
 * writeRouteBlocks does this for a route, with fillBlock giving each header, and forwardToPacket
 * does it for a queue. The traffic values shrink by a sixteenth on each ranking pass, so a burst
 * does not hold a sender back for good.
 */
#include "engine/network/net_packet.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/transport.h"

#include <algorithm>

namespace nNetwork {

void Transport::fillBlock(NetChannelBlock& block, u32 channel, const Route& target) const {
    block = NetChannelBlock{};
    block.mFlags = channel;
    if (target.mSinceHeard < 2000)
        block.mFlags |= NetChannelBlock::kHeardRecently;
    // The receiver can find us by key or by id; the full id goes out until the route is
    // established.
    if (target.mEstablished)
        block.mSourceKey = mpSession->database()->mSelfKey;
    else
        block.setSourceId(mpSession->selfUniqueId());
    if (target.mPeerKey != 0)
        block.mDestinationKey = target.mPeerKey;
    else
        block.setDestinationId(target.mPeerUniqueId);
    const u32 relays = std::min<u32>(target.mForwardNum, NetChannelBlock::kRouteEntryMax);
    block.mRouteCount = relays;
    // Equal to mRouteCount at the start, which tells the first relay that the block comes straight
    // from its source. relayEnqueue takes one off per hop: with two relays it leaves here as 2 and
    // reaches the destination as 0.
    block.mHops = relays;
    for (u32 i = 0; i < relays; ++i)
        block.mRouteEntries[i] = static_cast<u32>(target.mForward[i]);
}

u32 Transport::writeRouteBlocks(s32 index, NetPacketWriter& writer, u32 limit) {
    Route& s = *route(index);
    u32 blocks = 0;
    for (s32 channel = kChannelCount - 1; channel >= 0; --channel) {
        Protocol* protocol = mpProtocol[channel];
        if (protocol == nullptr || protocol->isBroadcast())
            continue;
        NetChannelBlock block;
        fillBlock(block, static_cast<u32>(channel), s);
        const u32 header = block.headerSize();
        // The header's place is reserved ahead of the data because its lengths and sequence are
        // known only after the protocol has written.
        if (writer.freeSpace() < static_cast<s32>(header) || !block.reserve(writer.headerStream()))
            continue;
        writer.beginBlock();
        s32 room = static_cast<s32>(limit) - static_cast<s32>(writer.finishedSize());
        // A relayed block's first length must fit one byte and its flag on every hop.
        if (block.mRouteCount > 0)
            room = std::min(room, 256 - static_cast<s32>(header));
        // The limit covers the whole datagram, and headers or relayed blocks may already have
        // passed it; a negative rest would become a huge unsigned room.
        room = std::max(room, 0);
        if (protocol->write(index, &writer, static_cast<u32>(room), &s)) {
            setLengths(block, writer);
            s.onPacketSent(block.dataLength());
            ++blocks;
            block.mSequence = s.mSendSequence++;
        }
        // Written even when the protocol had nothing, since its space is reserved; such a block
        // uses up no sequence number and is not counted.
        block.write(writer.headerStream());
    }
    return blocks;
}

void Transport::sendForwarded(s32 k) {
    Route* direct = route(k);
    if (direct == nullptr)
        return;
    Route& r = *direct;
    if (!r.mConnecting || r.mError.mNo != 0 || r.mPacingCredit > 0)
        return;
    const u32 capacity = std::min<u32>(r.mPacketLimit, NetPacketWriter::kDatagramMax);
    NetPacketWriter writer(capacity);
    // Clamped again here: the property may have been set past the setter.
    const u32 interval = std::clamp(mIntervalMax, 1u, kIntervalMaxLimit);
    // The route's share for one interval: a bandwidth of 65536 is 8192 bytes a second, and an
    // interval of 100 ms makes ten shares of 819. The clamp keeps both divisors above zero.
    const u32 limit = std::min(capacity, (r.mBandwidth / 8) / (1000 / interval));

    RankTable table;
    table.init();
    const bool isDirect = r.mForwardNum == 0;
    // A route that itself goes through relays leaves the table empty; its blocks travel in the
    // datagrams of its mDirectIndex route.
    if (isDirect) {
        for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
            Route* other = route(i);
            if (other == nullptr || other->mDirectIndex != k)
                continue;
            table.insert(other->mPeerKey, other->mSentBytes, i, -1);
            other->mSentBytes = static_cast<u32>(static_cast<u64>(other->mSentBytes) * 15 / 16);
        }
    }
    for (s32 j = 0; j < static_cast<s32>(kForwardQueueCount); ++j) {
        ForwardQueue& queue = mForwardQueue[j];
        if (queue.mRouteIndex != k)
            continue;
        // An empty queue keeps its slot until its value has decayed below 10, so a short pause in
        // the traffic does not give it up.
        if (!isDirect || (queue.count() == 0 && queue.mPriority < 10)) {
            queue.reset();
            continue;
        }
        table.insert(queue.mRouteKey, queue.mPriority, -1, j);
        queue.mPriority = static_cast<u32>(static_cast<u64>(queue.mPriority) * 15 / 16);
    }

    u32 blocks = 0;
    for (const RankEntry& entry : table.mEntries) {
        if (entry.mKey == 0xFFFFFFFFu)
            break;
        if (entry.mQueue >= 0) {
            if (forwardToPacket(static_cast<u32>(entry.mQueue), writer))
                ++blocks;
        } else {
            Route& s = *route(entry.mRoute);
            s.updatePathCost();
            if (!mFastTransfer && s.mSendElapse < mIntervalMin)
                continue;
            // A peer silent for long gets blocks less often: 64 ms more per 4096 ms of silence.
            if (s.mSendElapse < (s.mRecvElapse / 4096) * 64)
                continue;
            if (s.mForwardNum > 0) {
                if (s.mEstablished) {
                    // A path cost of 100 and an mRttQ3 of 200 give a wait of 250 ms.
                    const u32 wait = static_cast<u32>(2.0 * s.mPathCost + s.mRttHistogram.mRttQ3 / 4.0);
                    if (s.mSendElapse < wait)
                        continue;
                } else if (s.mSendElapse < 256) {
                    continue;
                }
            }
            blocks += writeRouteBlocks(entry.mRoute, writer, limit);
        }
        // Tested after the entry has written, so the last one may overrun the limit, though not
        // the writer's capacity.
        if (limit < writer.finishedSize())
            break;
    }

    // An idle connected route still hears from us about once a second.
    if (blocks == 0 && r.mSinceSent <= 1000)
        return;
    r.onPaced(writer.finishedSize());
    writer.setPadValue(mpSession->nextRandom());
    const u32 length = finishPacket(writer, NetPacketKey(mpSession->packetConfig()));
    if (length != 0)
        mpSession->sendDatagram(r.mPeerId, writer.data(), length);
}

} // namespace nNetwork
