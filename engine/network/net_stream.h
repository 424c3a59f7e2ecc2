#pragma once

#include "port/sys/types.h"

class DvStream;

// Big-endian fields, variable-length integers and bit fields over any stream. Built on the stack
// over a stream it does not own.
class NetStreamWriter {
public:
    explicit NetStreamWriter(DvStream* stream) : mpStream(stream) {}
    // Emits a partial bit byte.
    virtual ~NetStreamWriter();
    NetStreamWriter(const NetStreamWriter&) = delete;
    NetStreamWriter& operator=(const NetStreamWriter&) = delete;

    void writeU8(u8 value);
    void writeU16(u16 value);
    void writeU32(u32 value);
    // A write that does not fit records the overflow and drops the bytes.
    void writeBytes(const void* data, u32 size);
    // 7 bits a byte, least significant group first; at most 5 bytes.
    void writeVarUInt(u32 value);
    // Bits packed least significant first, in the order written; `count` at most 32 (64).
    void writeBits(u32 value, u32 count);
    void writeBits64(u64 value, u32 count);
    void flushBits();

    bool hasOverflowed() const { return mIsOverflowed; }

private:
    bool fits(u32 size);
    void pushBit(bool bit);

    DvStream* mpStream;
    u32 mBitCount = 0;
    u8 mBitByte = 0;
    bool mIsOverflowed = false;
};

// The reading twin. A short read yields zeros for the missing bytes and sets the error flag, which
// every reader of peer data consults before trusting what it read.
class NetStreamReader {
public:
    explicit NetStreamReader(DvStream* stream) : mpStream(stream) {}
    virtual ~NetStreamReader() = default;
    NetStreamReader(const NetStreamReader&) = delete;
    NetStreamReader& operator=(const NetStreamReader&) = delete;

    u8 readU8();
    u16 readU16();
    u32 readU32();
    // False (and the error flag) when fewer than `size` bytes arrived; the rest is zero-filled.
    bool readBytes(void* buffer, u32 size);
    // Fails (0 and the error flag) when a sixth byte would be needed: 32 bits take at most 5.
    u32 readVarUInt();
    u32 readBits(u32 count);
    u64 readBits64(u32 count);
    // Passes `size` bytes over; false (and the error flag) when fewer are left.
    bool skip(u32 size);
    // Bytes left before the stream's end.
    u32 remaining() const;

    bool hasError() const { return mIsError; }
    void setError() { mIsError = true; }

private:
    bool nextBit();

    DvStream* mpStream;
    u32 mBitPosition = 8;
    u8 mBitByte = 0;
    bool mIsError = false;
};
