/*
 * Passes on blocks meant for another member and orders the senders that share a datagram.
 * relayReceive checks that this member is the right hop and picks the next one; relayEnqueue
 * stores the block as three messages in a queue for that hop and source/destination pair. Later
 * sendForwarded ranks the queues in a RankTable and calls forwardToPacket, which moves one whole
 * block into the datagram.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/transport.h"

#include <algorithm>

namespace nNetwork {

// The largest key marks an unused entry, so unused entries stay behind the used ones and the first
// of them ends the walk in sendForwarded.
void Transport::RankTable::init() {
    for (RankEntry& entry : mEntries)
        entry = RankEntry{0, 0xFFFFFFFFu, -1, -1};
}

// Keeps the keys ascending: 200 put between 100 and 300 moves 300 down one place. Among equal keys
// the newcomer goes first, and in a full table the largest key falls off the end.
void Transport::RankTable::insert(u32 a, u32 key, s32 route, s32 queue) {
    u32 at = 0;
    while (at < kRouteCount && mEntries[at].mKey < key)
        ++at;
    if (at == kRouteCount)
        return;
    for (u32 i = kRouteCount - 1; i > at; --i)
        mEntries[i] = mEntries[i - 1];
    mEntries[at] = RankEntry{a, key, route, queue};
}

bool Transport::forwardToPacket(u32 index, NetPacketWriter& writer) {
    ForwardQueue& queue = mForwardQueue[index];
    const u64 now = netTickMs();
    if (queue.mLastDrain != 0) {
        const u32 dt = static_cast<u32>(std::min<u64>(now - queue.mLastDrain, 0xFFFFFFFFu));
        // A running average of the time from a drain to the next call: 160 followed by 320 gives
        // 170. Clearing mLastDrain makes each drain count once.
        queue.mInterval =
            queue.mInterval == 0 ? dt : static_cast<u32>((static_cast<u64>(queue.mInterval) * 15 + dt) / 16);
        queue.mLastDrain = 0;
    }
    if (queue.count() < 3)
        return false;
    u32 total = 0;
    for (s32 i = 0; i < 3; ++i)
        total += static_cast<u32>(std::max(queue.seek(i), 0));
    // Checked for the whole block before the first pop, since a popped message cannot stay for a
    // later datagram.
    if (writer.freeSpace() < static_cast<s32>(total))
        return false;
    // Raises the queue's rank key, so senders with less traffic go ahead of it next time.
    queue.mPriority += total;
    queue.mLastDrain = now;
    u8 buffer[kRelayBufferSize];
    for (u32 i = 0; i < 3; ++i) {
        u32 length = sizeof(buffer);
        if (!queue.pop(buffer, &length))
            return false;
        writer.headerStream()->write(buffer, length);
    }
    return true;
}

bool Transport::relayReceive(NetPacketReader& reader, NetChannelBlock& block, s32 arrival) {
    const u32 n = block.mRouteCount;
    const u32 h = block.mHops;
    if (h > n)
        return false;
    // With relays A and B, mHops is 2 at A, which expects the source before it, itself in entry 0
    // and B in entry 1. At B it is 1: A is expected before it, B is entry 1, and the destination
    // comes next.
    const s32 previous = h == n ? sourceRoute(block, false) : memberRoute(block.mRouteEntries[n - h - 1]);
    if (previous != arrival)
        return false;
    if (static_cast<s32>(block.mRouteEntries[n - h]) != mpSession->database()->selfIndex())
        return false;
    const s32 next = h == 1 ? destinationRoute(block) : memberRoute(block.mRouteEntries[n - h + 1]);
    const Route* record = route(next);
    if (record != nullptr && record->mForwardNum == 0) {
        relayEnqueue(next, block, reader);
        return true;
    }
    return skipBlock(reader, block);
}

bool Transport::relayEnqueue(s32 next, NetChannelBlock& block, NetPacketReader& reader) {
    if (next < 0 || next >= static_cast<s32>(kRouteCount)) {
        skipBlock(reader, block);
        return false;
    }
    // The key is the same for both directions of a pair; mRouteIndex tells them apart.
    const u32 key = block.mSourceKey ^ block.mDestinationKey;
    ForwardQueue* queue = nullptr;
    for (ForwardQueue& candidate : mForwardQueue)
        if (!candidate.isFree() && candidate.mRouteIndex == next && candidate.mRouteKey == key) {
            queue = &candidate;
            break;
        }
    if (queue == nullptr)
        for (ForwardQueue& candidate : mForwardQueue)
            if (candidate.isFree()) {
                queue = &candidate;
                queue->mRouteIndex = next;
                queue->mRouteKey = key;
                // If the block is refused below, the queue stays empty at 0 and sendForwarded
                // frees it on its next ranking pass for this route.
                queue->mPriority = 0;
                break;
            }
    const u32 first = block.dataLength();
    const u32 second = block.payloadLength();
    const s32 left = reader.remaining();
    const bool whole = left >= 0 && first + second <= static_cast<u32>(left);
    if (queue != nullptr && !queue->hasTable())
        queue->initTable(mpSession->blockPool());
    const u32 size = block.headerSize() + first + second;
    // A block no datagram of ours could carry would hold its queue for good.
    static const s32 kDatagramRoom = NetPacketWriter().freeSpace();
    // At three messages a block, 15 waiting messages still admit a sixth block and 18 refuse the
    // next. Space for all three is reserved up front so that no block is stored in part.
    if (queue == nullptr || !whole || size > static_cast<u32>(kDatagramRoom) ||
        queue->count() > kForwardQueueMessageMax || !queue->reserveMessages(size, 3)) {
        skipBlock(reader, block);
        return false;
    }
    // Lowered before the header is stored, so that the next hop finds itself at its own entry.
    block.mHops -= 1;
    u8 buffer[kRelayBufferSize];
    DvMemoryStream header(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    block.mReservedPosition = -1;
    block.write(&header);
    queue->push(buffer, header.tell());
    DvMemoryStream* stream = reader.blockStream();
    stream->read(buffer, first);
    queue->push(buffer, first);
    stream->read(buffer, second);
    // Pushed even when its length is 0, because forwardToPacket takes three messages per block.
    queue->push(buffer, second);
    return true;
}

} // namespace nNetwork
