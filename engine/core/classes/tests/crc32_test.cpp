/*
 * Checks the CRC-32 routines against fixed values, against zlib and against a loop that works one
 * bit at a time. The routines take and return the raw register, with no complement at either end,
 * so a result can be fed straight into the next call and zlib's values have to be inverted before
 * they are compared. crc32Update stops at the terminating zero, while the two byte forms take a
 * length and must agree with each other.
 */
#include "engine/core/classes/object.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32Update("abc", 0xFFFFFFFFu), 0xCADBBE3Du);
    // Clearing bit 31 gives the id that DvDTI::construct stores for a class named "abc" when it is
    // given no id.
    EXPECT_EQ(crc32Update("abc", 0xFFFFFFFFu) & 0x7FFFFFFFu, 0x4ADBBE3Du);
    EXPECT_EQ(crc32Update("", 0x12345678u), 0x12345678u);
}

TEST(Crc32, IsTheComplementOfZlibCrc) {
    const char* texts[] = {"DvObject", "sCamera::Viewport", "nDraw::Texture",
                           "a",        "\x82\xA0\x83\x41",  "The quick brown fox jumps over the lazy dog"};
    for (const char* text : texts) {
        uLong reference =
            crc32(0L, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(std::strlen(text)));
        EXPECT_EQ(crc32Update(text, 0xFFFFFFFFu), static_cast<u32>(~reference)) << text;
        EXPECT_EQ(crc32UpdateBytes(text, std::strlen(text), 0xFFFFFFFFu), static_cast<u32>(~reference))
            << text;
    }
}

TEST(Crc32, BytesMatchZlibAtEveryLengthAndStart) {
    // Lengths across the eight-byte steps and their tails, from several start values.
    unsigned char bytes[80];
    u32 state = 12345;
    for (unsigned char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    for (u32 start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        for (u32 offset = 0; offset < 3; ++offset) {
            for (u32 length = 0; length + offset <= sizeof(bytes); ++length) {
                // zlib takes and returns complemented values, so the start is inverted on the way
                // in: register 0xFFFFFFFF becomes 0, zlib's usual start. The mask drops the upper
                // bits that appear where uLong has 64 bits.
                const uLong reference =
                    crc32(~static_cast<uLong>(start) & 0xFFFFFFFFu, bytes + offset, length);
                ASSERT_EQ(crc32UpdateBytes(bytes + offset, length, start), static_cast<u32>(~reference))
                    << start << " " << offset << " " << length;
            }
        }
    }
}

namespace crc32_test_detail {

// The definition itself, one bit at a time.
u32 bitwiseCrc(u32 reg, u8 byte) {
    reg ^= byte;
    for (int k = 0; k < 8; ++k)
        reg = (reg & 1) != 0 ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    return reg;
}

} // namespace crc32_test_detail

TEST(Crc32, BothFormsMatchTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    // The folded form takes 64 bytes and more in 16-byte loads, the tail by the tables; every
    // offset within a 16-byte line and every length to 1024 cross its steps and the tail.
    constexpr u32 kLine = 16;
    constexpr u32 kLengthMax = 1024;
    // The 16 extra bytes leave room for the largest offset: 15 + 1024 = 1039 of 1040. The array's
    // alignment makes each offset equal the misalignment within a line.
    alignas(64) static u8 bytes[kLengthMax + kLine];
    u32 state = 0x9E3779B9u;
    for (u8& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<u8>(state);
    }
    for (u32 start : {0xFFFFFFFFu, 0u, 0x0BADF00Du}) {
        for (u32 offset = 0; offset < kLine; ++offset) {
            u32 reference = start;
            for (u32 length = 0; length <= kLengthMax; ++length) {
                // The reference grows by one byte per length, so it holds the CRC of the first
                // length bytes without starting over; length 0 leaves it at start.
                if (length > 0)
                    reference = crc32_test_detail::bitwiseCrc(reference, bytes[offset + length - 1]);
                ASSERT_EQ(crc32UpdateBytes(bytes + offset, length, start), reference)
                    << start << " " << offset << " " << length;
                ASSERT_EQ(crc32UpdateBytesTables(bytes + offset, length, start), reference)
                    << start << " " << offset << " " << length;
            }
        }
    }
}

TEST(Crc32, LongRunsAreTheSameInOneCallOrInPieces) {
    // A register carried over from one call to the next, across pieces that do and do not fold.
    std::vector<u8> bytes(4096 + 7);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 131u + (i >> 7));
    const u32 whole = crc32UpdateBytesTables(bytes.data(), bytes.size(), 0xFFFFFFFFu);
    EXPECT_EQ(crc32UpdateBytes(bytes.data(), bytes.size(), 0xFFFFFFFFu), whole);
    // Pieces of 1 and 63 stay under the 64-byte folding limit, the others reach it. The last piece
    // may be short: steps of 1500 over 4103 bytes take 1500, 1500 and 1103.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{100}, std::size_t{1500}}) {
        u32 reg = 0xFFFFFFFFu;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            reg = crc32UpdateBytes(bytes.data() + at, std::min(piece, bytes.size() - at), reg);
        EXPECT_EQ(reg, whole) << piece;
    }
}
