/*
 * Writes and reads the payloads of the session layer's messages as pairs of serialize and
 * deserialize. The two halves of a pair have to keep the same field order and widths, since the
 * stream carries nothing that names a field. Counts are checked against the array size before they
 * drive a loop or a copy, and the stream's error state is checked after the last field. A reader
 * that returns false may already have overwritten part of its message, so the fields count only
 * after true.
 */
#include "engine/network/system_messages.h"

#include "engine/network/net_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(RpcNetSystem_TryConnect)
DV_DEFINE_CLASS(RpcNetSystem_ReqDetour)
DV_DEFINE_CLASS(RpcNetSystem_AnsDetour)
DV_DEFINE_CLASS(RpcNetSystem_RouteKey)
DV_DEFINE_CLASS(RpcNetSystem_RouteKeyAck)
DV_DEFINE_CLASS(RpcNetSystem_LinkState)
DV_DEFINE_CLASS(RpcNetSystem_Core)
DV_DEFINE_CLASS(RpcNetSystem_HealthCheck)
DV_DEFINE_CLASS(RpcNetSystem_Leave)
DV_DEFINE_CLASS(RpcNetSystem_Entry)
DV_DEFINE_CLASS(RpcNetSystem_Match)
DV_DEFINE_CLASS(RpcNetSystem_Terminate)
DV_DEFINE_CLASS(RpcNetSystem_Config)

using remote_call_detail::readScaled;
using remote_call_detail::writeScaled;

namespace system_message_codec {

// A flag bit and the 16 member bits after it, padded to three bytes.
bool writeFlagAndMembers(DvStream* stream, bool flag, u64 members) {
    NetStreamWriter writer(stream);
    writer.writeBits(flag ? 1u : 0u, 1);
    // Members 16 and up are dropped: 0x10005 goes out as 0x0005, which is members 0 and 2.
    writer.writeBits(static_cast<u32>(members & 0xFFFFu), kSystemMemberMax);
    // The 17 bits fill two bytes and one bit of a third; the flush completes that last byte.
    writer.flushBits();
    return !writer.hasOverflowed();
}

bool readFlagAndMembers(DvStream* stream, bool* flag, u64* members) {
    NetStreamReader reader(stream);
    *flag = reader.readBits(1) == 1;
    *members = reader.readBits(kSystemMemberMax);
    return !reader.hasError();
}

} // namespace system_message_codec

// With nothing to write or read, both directions succeed and leave the stream untouched; the
// arrival of the message is all it says.
bool RpcNetSystem_TryConnect::serialize(DvStream*) {
    return true;
}
bool RpcNetSystem_TryConnect::deserialize(DvStream*) {
    return true;
}
bool RpcNetSystem_RouteKeyAck::serialize(DvStream*) {
    return true;
}
bool RpcNetSystem_RouteKeyAck::deserialize(DvStream*) {
    return true;
}
bool RpcNetSystem_Leave::serialize(DvStream*) {
    return true;
}
bool RpcNetSystem_Leave::deserialize(DvStream*) {
    return true;
}

bool RpcNetSystem_ReqDetour::serialize(DvStream* stream) {
    NetStreamWriter writer(stream);
    writer.writeBytes(mTarget, sizeof(mTarget));
    return !writer.hasOverflowed();
}

bool RpcNetSystem_ReqDetour::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    reader.readBytes(mTarget, sizeof(mTarget));
    return !reader.hasError();
}

bool RpcNetSystem_AnsDetour::serialize(DvStream* stream) {
    if (mHopNum > kHopMax)
        return false;
    NetStreamWriter writer(stream);
    writer.writeBytes(mTarget, sizeof(mTarget));
    writer.writeU8(static_cast<u8>(mHopNum));
    writeScaled(writer, mPathCost);
    for (u32 i = 0; i < mHopNum; ++i)
        writer.writeU8(static_cast<u8>(mHops[i]));
    return !writer.hasOverflowed();
}

bool RpcNetSystem_AnsDetour::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    reader.readBytes(mTarget, sizeof(mTarget));
    const u32 hops = reader.readU8();
    // Tested before mHopNum changes, because that count drives the writes into mHops below. 16 is
    // accepted, 17 refused.
    if (hops > kHopMax)
        return false;
    mHopNum = hops;
    mPathCost = readScaled(reader);
    // The signed cast brings negative values back: -1 travels as 0xFF and is read as -1, not 255.
    for (u32 i = 0; i < mHopNum; ++i)
        mHops[i] = static_cast<s8>(reader.readU8());
    return !reader.hasError();
}

// Fixed size, 4 bytes of key and 64 of block. No length is sent, so a change to kConfigBlockBytes
// changes the format for both peers.
bool RpcNetSystem_RouteKey::serialize(DvStream* stream) {
    NetStreamWriter writer(stream);
    writer.writeU32(mSessionKey);
    writer.writeBytes(mConfigBlock, sizeof(mConfigBlock));
    return !writer.hasOverflowed();
}

bool RpcNetSystem_RouteKey::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    mSessionKey = reader.readU32();
    reader.readBytes(mConfigBlock, sizeof(mConfigBlock));
    return !reader.hasError();
}

bool RpcNetSystem_LinkState::serialize(DvStream* stream) {
    if (mRelayNum > kRelayMax)
        return false;
    NetStreamWriter writer(stream);
    // All 16 members go out, in use or not. No count is sent, so the reader's loop must run to the
    // same constant.
    for (u32 i = 0; i < kSystemMemberMax; ++i) {
        writeScaled(writer, mLinkCost[i]);
        writeScaled(writer, mLinkRtt[i]);
        // Only the low byte travels, so hop counts have to stay below 256; 256 would arrive as 0,
        // which stands for no usable route.
        writer.writeU8(static_cast<u8>(mLinkHops[i]));
    }
    writer.writeU8(static_cast<u8>(mRelayNum));
    for (u32 j = 0; j < mRelayNum; ++j) {
        writer.writeU32(mRelayKey[j]);
        writeScaled(writer, mRelayCost[j]);
    }
    return !writer.hasOverflowed();
}

bool RpcNetSystem_LinkState::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    for (u32 i = 0; i < kSystemMemberMax; ++i) {
        mLinkCost[i] = readScaled(reader);
        mLinkRtt[i] = readScaled(reader);
        mLinkHops[i] = reader.readU8();
    }
    const u32 relays = reader.readU8();
    if (relays > kRelayMax)
        return false;
    // Entries from mRelayNum on keep their earlier values, so users of the relay arrays must stop
    // at this count.
    mRelayNum = relays;
    for (u32 j = 0; j < mRelayNum; ++j) {
        mRelayKey[j] = reader.readU32();
        mRelayCost[j] = readScaled(reader);
    }
    return !reader.hasError();
}

bool RpcNetSystem_Core::serialize(DvStream* stream) {
    if (mPayloadSize > kPayloadMax)
        return false;
    NetStreamWriter writer(stream);
    writer.writeU32(mPayloadSize);
    writer.writeBytes(mPayload, mPayloadSize);
    return !writer.hasOverflowed();
}

bool RpcNetSystem_Core::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    const u32 size = reader.readU32();
    // The read error is tested before the size is used, since a size from a short stream means
    // nothing. 0 passes as an empty block, and 1024 still fits.
    if (reader.hasError() || size > kPayloadMax)
        return false;
    mPayloadSize = size;
    reader.readBytes(mPayload, mPayloadSize);
    return !reader.hasError();
}

bool RpcNetSystem_HealthCheck::serialize(DvStream* stream) {
    // NaN fails both comparisons and goes out as 0.
    const f32 loss = mLossRate > 0.0f ? std::min(mLossRate, 1.0f) : 0.0f;
    NetStreamWriter writer(stream);
    // The cast truncates: 0.5 gives 127.5, goes out as 127 and is read back as about 0.498. A loss
    // below 1/255 arrives as 0, and 1.0 arrives as 1.0.
    writer.writeU8(static_cast<u8>(loss * 255.0f));
    return !writer.hasOverflowed();
}

bool RpcNetSystem_HealthCheck::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    const u8 byte = reader.readU8();
    // The upper limit keeps float rounding from taking byte 255 past 1.0.
    mLossRate = std::min(static_cast<f32>(byte) * (1.0f / 255.0f), 1.0f);
    return !reader.hasError();
}

bool RpcNetSystem_Entry::serialize(DvStream* stream) {
    NetStreamWriter writer(stream);
    writer.writeBits(mIsEntry ? 1u : 0u, 1);
    writer.flushBits();
    return !writer.hasOverflowed();
}

bool RpcNetSystem_Entry::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    mIsEntry = reader.readBits(1) == 1;
    return !reader.hasError();
}

// Match and Terminate share one codec, so a change to its layout alters both messages.
bool RpcNetSystem_Match::serialize(DvStream* stream) {
    return system_message_codec::writeFlagAndMembers(stream, mIsMatch, mMembers);
}

bool RpcNetSystem_Match::deserialize(DvStream* stream) {
    return system_message_codec::readFlagAndMembers(stream, &mIsMatch, &mMembers);
}

bool RpcNetSystem_Terminate::serialize(DvStream* stream) {
    return system_message_codec::writeFlagAndMembers(stream, mIsTerminate, mMembers);
}

bool RpcNetSystem_Terminate::deserialize(DvStream* stream) {
    return system_message_codec::readFlagAndMembers(stream, &mIsTerminate, &mMembers);
}

bool RpcNetSystem_Config::serialize(DvStream* stream) {
    NetStreamWriter writer(stream);
    // The mask goes first because it tells the reader which entries follow. Mask 0x05 sends
    // entries 0 and 2: 1 + 2 x 8 = 17 bytes.
    writer.writeU8(mConfigMask);
    for (u32 k = 0; k < kEntryCount; ++k) {
        if ((mConfigMask >> k) & 1u)
            writer.writeBytes(mConfigEntry[k], kEntryBytes);
    }
    return !writer.hasOverflowed();
}

bool RpcNetSystem_Config::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    // The mask is stored before the entries are read, so after a failed read it can name entries
    // that never arrived; applyTo belongs after a successful one.
    mConfigMask = reader.readU8();
    for (u32 k = 0; k < kEntryCount; ++k) {
        if ((mConfigMask >> k) & 1u)
            reader.readBytes(mConfigEntry[k], kEntryBytes);
    }
    return !reader.hasError();
}

void RpcNetSystem_Config::setEntry(u32 k, const u8* block) {
    if (k >= kEntryCount || block == nullptr)
        return;
    // The source is the start of the whole block, not of the entry: k = 2 copies bytes 16 to 23.
    // Setting the same entry again replaces its bytes, and its bit stays set.
    std::memcpy(mConfigEntry[k], block + k * kEntryBytes, kEntryBytes);
    mConfigMask = static_cast<u8>(mConfigMask | (1u << k));
}

void RpcNetSystem_Config::applyTo(u8* block) const {
    if (block == nullptr)
        return;
    // Needs a block of at least 64 bytes when entry 7 is present. With mask 0x05, bytes 0 to 7 and
    // 16 to 23 change and the others keep their values.
    for (u32 k = 0; k < kEntryCount; ++k) {
        if ((mConfigMask >> k) & 1u)
            std::memcpy(block + k * kEntryBytes, mConfigEntry[k], kEntryBytes);
    }
}

} // namespace nNetwork
