#include "engine/core/classes/object.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32Update("abc", 0xFFFFFFFFu), 0xCADBBE3Du);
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
                const uLong reference =
                    crc32(~static_cast<uLong>(start) & 0xFFFFFFFFu, bytes + offset, length);
                ASSERT_EQ(crc32UpdateBytes(bytes + offset, length, start), static_cast<u32>(~reference))
                    << start << " " << offset << " " << length;
            }
        }
    }
}
