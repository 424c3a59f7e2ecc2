#include "engine/core/system/digest_object.h"

#include <gtest/gtest.h>

#include <nettle/sha1.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using DigestWords = std::array<u32, 5>;

// The caller's buffer holds whole words; the digest covers its bytes in memory order.
DigestWords digestOf(const std::vector<u8>& bytes) {
    std::vector<u32> words((bytes.size() + 3) / 4 + 1);
    if (!bytes.empty())
        std::memcpy(words.data(), bytes.data(), bytes.size());
    DigestObject digest;
    DigestWords out{};
    digest.compute(words.data(), static_cast<u32>(bytes.size()), out.data());
    return out;
}

DigestWords referenceDigestOf(const std::vector<u8>& bytes) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, bytes.size(), bytes.data());
    u8 raw[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof(raw), raw);
    DigestWords words{};
    for (u32 i = 0; i < 5; ++i)
        words[i] = (u32{raw[i * 4]} << 24) | (u32{raw[i * 4 + 1]} << 16) | (u32{raw[i * 4 + 2]} << 8) |
                   raw[i * 4 + 3];
    return words;
}

std::vector<u8> bytesOfText(const std::string& text) {
    return {text.begin(), text.end()};
}

// The standard start words, for driving compressBlock by hand.
constexpr DigestWords kStandardStart = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

} // namespace

TEST(DigestObject, StandardVectors) {
    struct Case {
        std::string text;
        DigestWords expected;
    };
    const Case cases[] = {
        {"", {0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}},
        {"abc", {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}},
        // 56 bytes: the 0x80 byte takes byte 56, so the length needs a second final block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         {0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(digestOf(bytesOfText(c.text)), c.expected) << '"' << c.text << '"';
}

// 55 bytes leave room for the 0x80 byte and the length: one final block; 56 need two.
TEST(DigestObject, FinalBlocksAtFiftyFiveAndFiftySixBytes) {
    for (u32 length : {55u, 56u}) {
        std::vector<u8> bytes(length);
        for (u32 i = 0; i < length; ++i)
            bytes[i] = static_cast<u8>(i * 7 + 1);
        std::array<u8, 128> padded{};
        std::memcpy(padded.data(), bytes.data(), length);
        padded[length] = 0x80;
        u32 blocks = length == 55 ? 1 : 2;
        u8* lengthField = padded.data() + blocks * 64 - 4;
        lengthField[2] = static_cast<u8>((length * 8) >> 8);
        lengthField[3] = static_cast<u8>(length * 8);
        DigestObject digest;
        DigestWords state = kStandardStart;
        for (u32 b = 0; b < blocks; ++b) {
            u32 block[16];
            std::memcpy(block, padded.data() + b * 64, 64);
            digest.compressBlock(block, state.data());
        }
        EXPECT_EQ(digestOf(bytes), state) << length;
        EXPECT_EQ(state, referenceDigestOf(bytes)) << length;
    }
}

TEST(DigestObject, EqualsTheReferenceOnRandomBuffers) {
    std::mt19937 random(20240515);
    std::vector<u32> lengths;
    for (u32 length = 0; length <= 130; ++length)
        lengths.push_back(length);
    for (u32 length : {191u, 192u, 255u, 1000u, 4095u, 8191u, 16383u, 16384u})
        lengths.push_back(length);
    for (int i = 0; i < 20; ++i)
        lengths.push_back(static_cast<u32>(random() % 16385));
    for (u32 length : lengths) {
        std::vector<u8> bytes(length);
        for (u8& byte : bytes)
            byte = static_cast<u8>(random());
        DigestWords first = digestOf(bytes);
        EXPECT_EQ(first, referenceDigestOf(bytes)) << length;
        EXPECT_EQ(digestOf(bytes), first) << length;
        if (length > 0) {
            bytes[random() % length] ^= static_cast<u8>(1u << (random() % 8));
            EXPECT_NE(digestOf(bytes), first) << length;
        }
    }
}
