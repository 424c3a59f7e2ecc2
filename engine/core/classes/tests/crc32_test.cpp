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
