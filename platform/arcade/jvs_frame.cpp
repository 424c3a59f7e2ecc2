#include "platform/arcade/jvs_frame.h"

namespace {

// Appends one byte after the address, escaped. False when it does not fit.
bool putEscaped(u8 value, u8* out, u32 capacity, u32& used) {
    if (value == kJvsSync || value == kJvsEscape) {
        if (used + 2 > capacity)
            return false;
        out[used++] = kJvsEscape;
        out[used++] = static_cast<u8>(value - 1);
        return true;
    }
    if (used + 1 > capacity)
        return false;
    out[used++] = value;
    return true;
}

} // namespace

u32 jvsEncodeFrame(u8 address, const u8* payload, u32 length, u8* out, u32 capacity) {
    if (length > kJvsMaxPayload || capacity < 2)
        return 0;
    u32 used = 0;
    out[used++] = kJvsSync;
    out[used++] = address;
    const u8 lengthByte = static_cast<u8>(length + 1);
    u8 sum = static_cast<u8>(address + lengthByte);
    if (!putEscaped(lengthByte, out, capacity, used))
        return 0;
    for (u32 i = 0; i < length; ++i) {
        sum = static_cast<u8>(sum + payload[i]);
        if (!putEscaped(payload[i], out, capacity, used))
            return 0;
    }
    if (!putEscaped(sum, out, capacity, used))
        return 0;
    return used;
}

JvsFrameDecoder::Result JvsFrameDecoder::feed(u8 byte) {
    if (byte == kJvsSync) {
        mStage = Stage::Address;
        mEscaped = false;
        return Result::Pending;
    }
    if (mStage == Stage::Idle)
        return Result::Pending;
    if (mStage == Stage::Address) {
        mAddress = byte;
        mSum = byte;
        mCount = 0;
        mStage = Stage::Length;
        return Result::Pending;
    }
    if (byte == kJvsEscape && !mEscaped) {
        mEscaped = true;
        return Result::Pending;
    }
    const u8 value = mEscaped ? static_cast<u8>(byte + 1) : byte;
    mEscaped = false;
    if (mStage == Stage::Length) {
        mLength = value;
        mSum = static_cast<u8>(mSum + value);
        if (value == 0) {
            mStage = Stage::Idle;
            return Result::Corrupt;
        }
        mStage = Stage::Payload;
        return Result::Pending;
    }
    // Payload: length - 1 bytes, then the sum.
    if (mCount + 1 < mLength) {
        mPayload[mCount++] = value;
        mSum = static_cast<u8>(mSum + value);
        return Result::Pending;
    }
    mStage = Stage::Idle;
    return value == mSum ? Result::Frame : Result::Corrupt;
}
