/*
 * Carries a checked message stream over one protocol route and a UDP socket. On the way out,
 * MessageStream::fill queues messages through ProbeLink::send, and flush has writeDatagram pack
 * what the protocol wants sent. On the way in, drain verifies datagrams and passes their blocks to
 * the protocol, whose messages come back through deliverLocal to the callback. The owner must keep
 * calling tick, flush and drain, since nothing runs by itself. Both ends digest the messages in
 * order, and the end marker carries the sender's totals for StreamCheck to compare.
 */
#include "tools/netprobe/probe_link.h"

#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/network/net_clock.h"
#include "port/sys/sync.h"

#include <algorithm>
#include <cstring>

namespace netprobe {
namespace {

// Room for the queue's 128 blocks and the assembly's block, twice over.
constexpr u32 kPoolBytes = 512 * 1024;
// Datagrams larger than the protocol ever writes are someone else's; room to see them whole.
constexpr u32 kReceiveBufferSize = 2048;
constexpr u32 kStandardHeaderSize = 6;
constexpr u64 kTickStepMaxMs = 1000;

u16 readBigEndian16(const u8* p) {
    return static_cast<u16>(p[0] << 8 | p[1]);
}

void storeBigEndian(u8* out, u64 value, u32 size) {
    for (u32 i = 0; i < size; ++i)
        out[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
}

u64 loadBigEndian(const u8* in, u32 size) {
    u64 value = 0;
    for (u32 i = 0; i < size; ++i)
        value = value << 8 | in[i];
    return value;
}

} // namespace

void StreamDigest::add(const u8* data, u32 size) {
    u8 length[4];
    // The length goes in ahead of the bytes so that message boundaries count too: "ab", "c" and
    // "a", "bc" give different input. mBytes leaves these four bytes out.
    storeBigEndian(length, size, 4);
    mCrc = crc32UpdateBytes(length, sizeof(length), mCrc);
    mCrc = crc32UpdateBytes(data, size, mCrc);
    ++mMessages;
    mBytes += size;
}

std::vector<u8> MessageSource::next() {
    // One draw sets a size of 1 to kMessageSizeMax, then one draw fills each four bytes; a 5-byte
    // message takes two of these and uses one byte of the second.
    std::vector<u8> message(1 + mRandom.next() % kMessageSizeMax);
    for (u32 i = 0; i < message.size(); i += 4) {
        const u32 word = mRandom.next();
        for (u32 k = 0; k < 4 && i + k < message.size(); ++k)
            message[i + k] = static_cast<u8>(word >> (8 * k));
    }
    return message;
}

std::vector<u8> EndMarker::encode() const {
    std::vector<u8> bytes(kSize);
    storeBigEndian(&bytes[0], messages, 4);
    storeBigEndian(&bytes[4], this->bytes, 8);
    storeBigEndian(&bytes[12], crc, 4);
    return bytes;
}

bool EndMarker::decode(const u8* data, u32 size, EndMarker* out) {
    if (data == nullptr || size != kSize)
        return false;
    out->messages = static_cast<u32>(loadBigEndian(data, 4));
    out->bytes = loadBigEndian(data + 4, 8);
    out->crc = static_cast<u32>(loadBigEndian(data + 12, 4));
    return true;
}

ProbeLink::ProbeLink(port::UdpSocket& socket, Delivery delivery)
    : mSocket(socket), mDelivery(std::move(delivery)), mProtocol(false, kProbeRedundancy) {
    mPool.create(staticDefaultAllocator(), kPoolBytes);
    mProtocol.setSession(this);
    mProtocol.openRoute(0);
    // The clock is refreshed before it is read, so the first tick() counts from here.
    netTickUpdate();
    mLastTick = netTickMs();
}

ProbeLink::~ProbeLink() {
    // Runs before any member is destroyed, so the protocol closes its route while the pool and
    // mRoute still exist.
    mProtocol.closeRoute(0);
}

void ProbeLink::setDrop(f64 fraction, u32 seed) {
    mDrop = fraction;
    mDropRandom.seed(seed);
}

void ProbeLink::setPeer(const port::Ipv4Endpoint& peer) {
    mPeer = peer;
    mHasPeer = true;
}

bool ProbeLink::send(const void* data, u32 size, u32 kind) {
    // The protocol's sends share the queue with its writes under the route's lock.
    port::ScopedLock guard(mRoute.lock());
    return mProtocol.send(data, size, 0, nNetwork::kProtocolReliable, kind, 0);
}

void ProbeLink::tick() {
    netTickUpdate();
    const u64 now = netTickMs();
    // A long pause counts as one second at most: after 5000 ms the route is told 1000, and the
    // rest is not made up later.
    mRoute.tick(static_cast<u32>(std::min(now - mLastTick, kTickStepMaxMs)));
    mLastTick = now;
    mProtocol.update();
}

void ProbeLink::noteChunks(const u8* data, u32 size) {
    if (size < kStandardHeaderSize)
        return;
    u16 position = readBigEndian16(data);
    const u32 count = data[5];
    u32 at = kStandardHeaderSize;
    for (u32 i = 0; i < count && at + 2 <= size; ++i) {
        const u8 flags = data[at];
        const u8 length = data[at + 1];
        // A length above kChunkData is no size; such a chunk carries 4 bytes after its two-byte
        // head.
        at += 2 + (length <= nNetwork::ProtocolStandard::kChunkData ? length : 4);
        // Unreliable chunks take no position in the stream, so they are passed over without
        // advancing it.
        if ((flags & nNetwork::ProtocolStandard::kChunkReliable) == 0)
            continue;
        // Positions wrap at 16 bits; the stream never moves half that far between two writes.
        const u64 unwrapped =
            mLastPosition + static_cast<s16>(static_cast<u16>(position - static_cast<u16>(mLastPosition)));
        // After position 65534, a 16-bit 1 is 3 ahead and becomes 65537; a resent 65534 is then 3
        // behind and unwraps to 65534 again. Taking the maximum keeps such a resend from moving
        // the reference back.
        mLastPosition = std::max(mLastPosition, unwrapped);
        if (unwrapped >= mChunkSends.size())
            mChunkSends.resize(unwrapped + 1, 0);
        u8& sends = mChunkSends[unwrapped];
        // Here sends is the count before this one, so the first send and kProbeRedundancy copies
        // pass uncounted. The count stops at 255 below, as wrapping to 0 would grant that
        // allowance again.
        if (sends > kProbeRedundancy)
            ++mCounts.resends;
        sends = static_cast<u8>(std::min<u32>(sends + 1u, 255u));
        ++position;
    }
}

bool ProbeLink::writeDatagram(std::vector<u8>& out) {
    NetPacketWriter writer;
    NetChannelBlock block;
    block.mFlags = kChannel | (mRoute.mSinceHeard < 2000 ? NetChannelBlock::kHeardRecently : 0);
    block.mSequence = mRoute.mSendSequence;
    // The block's header precedes the data but holds the data's length, so its place is reserved
    // now and it is written after the chunks.
    if (!block.reserve(writer.headerStream()))
        return false;
    writer.beginBlock();
    const u32 dataStart = writer.headerStream()->tell();
    // Signed, so that a writer already past its length leaves 0 bytes of room and not a huge
    // unsigned number.
    const s32 room = std::max(static_cast<s32>(writer.length()) - static_cast<s32>(writer.finishedSize()), 0);
    if (!mProtocol.write(0, &writer, static_cast<u32>(room), &mRoute))
        return false;
    const u32 written = writer.headerWritten();
    noteChunks(writer.headerStream()->getBuffer() + dataStart, written);
    block.setDataLength(written);
    if (!block.write(writer.headerStream()))
        return false;
    ++mRoute.mSendSequence;
    writer.setPadValue(mPadRandom.next());
    const u32 length = finishPacket(writer, mKey);
    if (length == 0)
        return false;
    out.assign(writer.data(), writer.data() + length);
    return true;
}

u32 ProbeLink::flush(u32 max) {
    if (!mHasPeer)
        return 0;
    u32 written = 0;
    std::vector<u8> datagram;
    while (written < max && writeDatagram(datagram)) {
        ++written;
        ++mCounts.written;
        // The route is told of the datagram before the drop is drawn, so a dropped one looks to it
        // like a real loss. A drop of 0.1 discards draws below 100000.
        mRoute.onPacketSent(static_cast<u32>(datagram.size()));
        // Compared in millionths, so the draw is the same on every machine.
        if (mDrop > 0.0 && mDropRandom.next() % 1000000 < static_cast<u32>(mDrop * 1000000.0)) {
            ++mCounts.dropped;
            continue;
        }
        if (mSocket.sendTo(datagram.data(), static_cast<u32>(datagram.size()), mPeer) < 0)
            ++mCounts.unsent;
    }
    return written;
}

void ProbeLink::receiveDatagram(u8* data, u32 size) {
    NetPacketReader reader(data, size);
    if (!verifyPacket(reader, mKey)) {
        ++mCounts.refused;
        return;
    }
    ++mCounts.received;
    mRoute.mSinceHeard = 0;
    while (reader.remaining() >= 8) {
        NetChannelBlock block;
        // Only the one channel travels here; anything else ends the datagram.
        if (!block.read(reader.blockStream()) || (block.mFlags & NetChannelBlock::kChannelMask) != kChannel ||
            !nNetwork::receiveChannelBlock(mProtocol, 0, reader, block))
            return;
    }
}

u32 ProbeLink::drain() {
    u8 buffer[kReceiveBufferSize];
    u32 fromPeer = 0;
    for (;;) {
        port::Ipv4Endpoint from;
        const s32 size = mSocket.receiveFrom(buffer, sizeof(buffer), &from);
        if (size == port::kNetWouldBlock || size == port::kNetFailed)
            return fromPeer;
        if (size == port::kNetTruncated) {
            ++mCounts.refused;
            continue;
        }
        if (mHasPeer && !(from == mPeer)) {
            // Verified only to tell a stray datagram of ours from noise; never handed on.
            NetPacketReader reader(buffer, static_cast<u32>(size));
            ++(verifyPacket(reader, mKey) ? mCounts.foreign : mCounts.refused);
            continue;
        }
        // receiveDatagram returns nothing; a rise in this count is the sign that the datagram was
        // verified.
        const u64 before = mCounts.received;
        receiveDatagram(buffer, static_cast<u32>(size));
        if (mCounts.received != before) {
            // The first verified sender becomes the peer; from then on datagrams of other
            // addresses are turned away above.
            if (!mHasPeer)
                setPeer(from);
            ++fromPeer;
        }
    }
}

bool ProbeLink::deliverLocal(u32 kind, s32, const u8* data, u32 size) {
    if (mDelivery)
        mDelivery(kind, data, size);
    return true;
}

bool MessageStream::fill(ProbeLink& link, u32 room, LatencyLog* latencies, u64 nowMs) {
    // Room is tested before each message, so the queue may pass it by one message.
    while (!mEndQueued && link.queuedBytes() < room) {
        if (mDigest.messages() < mMessages) {
            const std::vector<u8> message = mSource.next();
            mDigest.add(message.data(), static_cast<u32>(message.size()));
            if (!link.send(message.data(), static_cast<u32>(message.size()), kDataKind))
                return false;
            // The tail after the send lies just past this message's last chunk, the point
            // LatencyLog waits for the head to reach.
            if (latencies != nullptr)
                latencies->queued(link.tailSequence(), nowMs);
        } else {
            const std::vector<u8> marker = EndMarker::of(mDigest).encode();
            mEndQueued = true;
            if (!link.send(marker.data(), static_cast<u32>(marker.size()), kEndKind))
                return false;
        }
    }
    return true;
}

void StreamCheck::deliver(u32 kind, const u8* data, u32 size) {
    if (mEnded || (kind != kDataKind && kind != kEndKind)) {
        ++mStray;
    } else if (kind == kDataKind) {
        mDigest.add(data, size);
    } else {
        // Set even when the marker cannot be decoded, so the end still counts as seen; mMatched is
        // then left as it was.
        mEnded = true;
        if (!EndMarker::decode(data, size, &mMarker))
            mMarker = EndMarker{};
        else
            mMatched = mMarker == EndMarker::of(mDigest);
    }
}

} // namespace netprobe
