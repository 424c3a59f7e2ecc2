/*
 * Carries small unacknowledged messages between a session and its datagrams. A send copies the
 * message into pending storage, a write drains that storage into the block, and a receive parses a
 * block and hands its messages to the session, marking the route refused if the session turns one
 * down. Both protocols put a kind byte and a length byte before the data. The broadcast form packs
 * many such records into one shared buffer, while the minimum form keeps one slot per route.
 */
#include "engine/network/protocol.h"

#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/route.h"

#include <cstring>

namespace nNetwork {

DV_DEFINE_ABSTRACT_CLASS(Protocol)
DV_DEFINE_CLASS(ProtocolBroadcast)
DV_DEFINE_CLASS(ProtocolMinimum)

namespace {

const DvNetObject::Fatal kRouteRefusal{kNetErrorRouteRefused, 0, kNetNoNativeError};

} // namespace

void Protocol::refuseOnRoute(s32 route) {
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record != nullptr)
        record->setError(kRouteRefusal);
}

// Keeps only the pointer, so the data must stay valid until the last sendPrepared that uses it.
void Protocol::prepareSend(PreparedSend& prepared, const void* data, u32 size, u32 options, u32 kind,
                           u32 tag) {
    prepared.mpData = data;
    prepared.mSize = size;
    prepared.mOptions = options;
    prepared.mKind = kind;
    prepared.mTag = tag;
}

// Without a session the message is dropped silently, since there is then no route record to mark
// either.
void Protocol::deliver(u32 kind, s32 route, const u8* data, u32 size) {
    if (mpSession == nullptr || !mpSession->deliverLocal(kind, route, data, size))
        refuseOnRoute(route);
}

bool receiveChannelBlock(Protocol& protocol, s32 route, NetPacketReader& outer,
                         const NetChannelBlock& block) {
    DvMemoryStream* stream = outer.blockStream();
    const u32 position = stream->tell();
    // A negative remainder counts as 0; cast directly it would become a huge unsigned length.
    const u32 left = outer.remaining() > 0 ? static_cast<u32>(outer.remaining()) : 0;
    const u32 length = block.dataLength();
    const bool fits = length <= left;
    // The protocol never reads past the datagram, whatever the header claims.
    NetPacketReader inner(outer.data() + position, fits ? length : left);
    const bool isWhole = protocol.receive(route, &inner);
    NetStreamReader skipper(stream);
    // Moves by the declared length, not by what the protocol consumed. With 40 bytes claimed and
    // 30 left, the protocol sees 30, the skip stops at the end and the result is false.
    skipper.skip(fits ? length : left);
    skipper.skip(block.payloadLength());
    return fits && isWhole && !skipper.hasError();
}

// Broadcast.

bool ProtocolBroadcast::send(const void* data, u32 size, s32, u32, u32 kind, u32) {
    port::ScopedLock guard(mBufferLock);
    if (size > 255 || mUsed + size + 2 > kBufferSize || (data == nullptr && size != 0))
        return true;
    // Remembers where the newest record starts, so that write can flag it as the last one.
    mLastRecord = mUsed;
    mBuffer[mUsed++] = static_cast<u8>(kind & 0x0F);
    mBuffer[mUsed++] = static_cast<u8>(size);
    if (size > 0)
        std::memcpy(mBuffer + mUsed, data, size);
    mUsed += size;
    return true;
}

bool ProtocolBroadcast::write(s32, NetPacketWriter* writer, u32, Route*) {
    port::ScopedLock guard(mBufferLock);
    if (mUsed == 0)
        return false;
    // Pending records go out together or are dropped together; none wait for a later datagram.
    if (writer->freeSpace() < static_cast<s32>(mUsed)) {
        mUsed = 0;
        return false;
    }
    // Only now is the final record known. After messages of 3 and 5 bytes the records start at 0
    // and 5, so byte 5 gets the flag.
    mBuffer[mLastRecord] = static_cast<u8>(mBuffer[mLastRecord] | kLastRecord);
    NetStreamWriter out(writer->headerStream());
    out.writeBytes(mBuffer, mUsed);
    mUsed = 0;
    return true;
}

bool ProtocolBroadcast::receive(s32 route, NetPacketReader* reader) {
    NetStreamReader in(reader->blockStream());
    for (;;) {
        const u8 kind = in.readU8();
        const u8 size = in.readU8();
        // Also ends a block whose last record lacks the flag; messages delivered before that point
        // stay delivered.
        if (in.hasError() || in.remaining() < size)
            return false;
        // Taken before the skip, while the stream stands at the message; it points into the
        // datagram itself.
        const u8* bytes = reader->data() + reader->blockStream()->tell();
        in.skip(size);
        deliver(kind & 0x0F, route, bytes, size);
        if ((kind & kLastRecord) != 0)
            return true;
    }
}

// Minimum.

void ProtocolMinimum::closeRoute(s32 route) {
    if (route < 0 || route >= static_cast<s32>(kProtocolRouteCount))
        return;
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    // With no route record there is no lock to take, so the slot is cleared directly.
    if (record == nullptr) {
        mSlots[route].mLength = 0;
        return;
    }
    port::ScopedLock guard(record->lock());
    mSlots[route].mLength = 0;
}

bool ProtocolMinimum::send(const void* data, u32 size, s32 route, u32, u32 kind, u32) {
    if (size > kDataMax || route < 0 || route >= static_cast<s32>(kProtocolRouteCount) ||
        (data == nullptr && size != 0))
        return false;
    Slot& slot = mSlots[route];
    slot.mKind = static_cast<u8>(kind & 0x0F);
    slot.mLength = static_cast<u8>(size);
    if (size > 0)
        std::memcpy(slot.mData, data, size);
    return true;
}

bool ProtocolMinimum::write(s32 route, NetPacketWriter* writer, u32, Route*) {
    if (route < 0 || route >= static_cast<s32>(kProtocolRouteCount))
        return false;
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record == nullptr)
        return false;
    port::ScopedLock guard(record->lock());
    Slot& slot = mSlots[route];
    if (slot.mLength == 0)
        return false;
    // The extra 2 are the kind and length bytes. A message that does not fit is dropped, not
    // retried.
    if (writer->freeSpace() < static_cast<s32>(slot.mLength) + 2) {
        slot.mLength = 0;
        return false;
    }
    NetStreamWriter out(writer->headerStream());
    out.writeU8(slot.mKind);
    out.writeU8(slot.mLength);
    out.writeBytes(slot.mData, slot.mLength);
    // Frees the slot, so a message is written at most once.
    slot.mLength = 0;
    return true;
}

// Reads exactly one record, so no last-record flag is needed here.
bool ProtocolMinimum::receive(s32 route, NetPacketReader* reader) {
    NetStreamReader in(reader->blockStream());
    const u8 kind = in.readU8();
    const u8 size = in.readU8();
    if (in.hasError() || in.remaining() < size)
        return false;
    const u8* bytes = reader->data() + reader->blockStream()->tell();
    in.skip(size);
    deliver(kind & 0x0F, route, bytes, size);
    return true;
}

} // namespace nNetwork
