/*
 * Encodes and decodes binary fields over a stream. Everything written passes through writeBytes
 * and everything read through readBytes, where an overflow or a short read sets a flag that stays
 * set, so a caller can process a run of fields and check once at the end. Bit fields gather in a
 * byte of their own beside the whole-byte calls. The writer's destructor may still write that
 * byte, so the stream must outlive the writer.
 */
#include "engine/network/net_stream.h"

#include "engine/core/stream/dv_stream.h"

#include <cstring>

NetStreamWriter::~NetStreamWriter() {
    flushBits();
}

bool NetStreamWriter::fits(u32 size) {
    // After the first overflow the stream itself refuses what does not fit.
    if (mIsOverflowed)
        return true;
    const u32 total = mpStream->getSize();
    const u32 position = mpStream->tell();
    // The position is compared first, since total - position is unsigned and would wrap to a huge
    // room if the position lay past the end.
    if (position > total || total - position < size) {
        mIsOverflowed = true;
        return false;
    }
    return true;
}

void NetStreamWriter::writeBytes(const void* data, u32 size) {
    if (size == 0 || !fits(size))
        return;
    mpStream->write(data, size);
}

void NetStreamWriter::writeU8(u8 value) {
    writeBytes(&value, 1);
}

void NetStreamWriter::writeU16(u16 value) {
    const u8 bytes[2] = {static_cast<u8>(value >> 8), static_cast<u8>(value)};
    writeBytes(bytes, 2);
}

void NetStreamWriter::writeU32(u32 value) {
    const u8 bytes[4] = {static_cast<u8>(value >> 24), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 8), static_cast<u8>(value)};
    writeBytes(bytes, 4);
}

// Each byte but the last carries 0x80: 300 gives its low 7 bits 0x2C with the mark, 0xAC, then 300
// >> 7 = 2, so the bytes are 0xAC 0x02.
void NetStreamWriter::writeVarUInt(u32 value) {
    u8 bytes[5];
    u32 count = 0;
    while (value >= 0x80) {
        bytes[count++] = static_cast<u8>(value | 0x80);
        value >>= 7;
    }
    bytes[count++] = static_cast<u8>(value);
    writeBytes(bytes, count);
}

// writeBits(5, 3) then writeBits(1, 2) push 1, 0, 1, 1, 0, making 0x0D. That byte reaches the
// stream only once full or flushed, so whole-byte writes made meanwhile land before it.
void NetStreamWriter::pushBit(bool bit) {
    if (bit)
        mBitByte = static_cast<u8>(mBitByte | (1u << mBitCount));
    if (++mBitCount == 8) {
        writeU8(mBitByte);
        mBitByte = 0;
        mBitCount = 0;
    }
}

void NetStreamWriter::writeBits(u32 value, u32 count) {
    for (u32 i = 0; i < count && i < 32; ++i)
        pushBit(((value >> i) & 1u) != 0);
}

void NetStreamWriter::writeBits64(u64 value, u32 count) {
    for (u32 i = 0; i < count && i < 64; ++i)
        pushBit(((value >> i) & 1u) != 0);
}

void NetStreamWriter::flushBits() {
    if (mBitCount != 0)
        writeU8(mBitByte);
    mBitByte = 0;
    mBitCount = 0;
}

bool NetStreamReader::readBytes(void* buffer, u32 size) {
    if (size == 0)
        return true;
    const u32 got = mpStream->read(buffer, size);
    if (got < size) {
        std::memset(static_cast<u8*>(buffer) + got, 0, size - got);
        mIsError = true;
        return false;
    }
    return true;
}

u8 NetStreamReader::readU8() {
    u8 value = 0;
    readBytes(&value, 1);
    return value;
}

u16 NetStreamReader::readU16() {
    // Needs no initial value because readBytes zero-fills what is missing: with only 0x12 left,
    // the result is 0x1200 and the error flag is set.
    u8 bytes[2];
    readBytes(bytes, 2);
    return static_cast<u16>((bytes[0] << 8) | bytes[1]);
}

u32 NetStreamReader::readU32() {
    u8 bytes[4];
    readBytes(bytes, 4);
    return (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) |
           (static_cast<u32>(bytes[2]) << 8) | bytes[3];
}

u32 NetStreamReader::readVarUInt() {
    u32 value = 0;
    for (u32 k = 0; k < 5; ++k) {
        const u8 byte = readU8();
        if (mIsError)
            return 0;
        value |= static_cast<u32>(byte & 0x7F) << (7 * k);
        if ((byte & 0x80) == 0)
            return value;
    }
    // A continuation bit on the fifth byte would shift past 32 bits.
    mIsError = true;
    return 0;
}

bool NetStreamReader::nextBit() {
    // The position starts at 8, so the first bit asked for loads a byte. After a failed load the
    // bits read as 0.
    if (mBitPosition == 8) {
        mBitByte = readU8();
        mBitPosition = 0;
    }
    return ((mBitByte >> mBitPosition++) & 1u) != 0;
}

u32 NetStreamReader::readBits(u32 count) {
    u32 value = 0;
    for (u32 i = 0; i < count && i < 32; ++i)
        value |= static_cast<u32>(nextBit()) << i;
    return value;
}

u64 NetStreamReader::readBits64(u32 count) {
    u64 value = 0;
    for (u32 i = 0; i < count && i < 64; ++i)
        value |= static_cast<u64>(nextBit()) << i;
    return value;
}

u32 NetStreamReader::remaining() const {
    const u32 total = mpStream->getSize();
    const u32 position = mpStream->tell();
    return position < total ? total - position : 0;
}

bool NetStreamReader::skip(u32 size) {
    if (remaining() < size) {
        // Moving to the end makes later reads come up short too, instead of decoding from the
        // wrong place.
        mpStream->seek(0, DvStream::kSeekEnd);
        mIsError = true;
        return false;
    }
    mpStream->seek(static_cast<s32>(size), DvStream::kSeekCurrent);
    return true;
}
