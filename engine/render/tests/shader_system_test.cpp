#include "engine/render/shader_system.h"

#include <gtest/gtest.h>

namespace {

// Bitwise CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, no final inversion) over bytes.
u32 referenceCrc(const u8* bytes, size_t size) {
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return crc;
}

// The key of collected words, written out from the definition: CRC over each word's bytes from
// the top one down; the hash folds each word XOR 0x14DA14DA from its lowest byte up.
ShaderKey referenceKey(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    u32 hash = 0x811C9DC5u;
    for (u32 w : words) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<u8>(w >> shift));
        const u32 v = w ^ 0x14DA14DAu;
        for (int shift = 0; shift < 32; shift += 8)
            hash = hash * 16777619u ^ ((v >> shift) & 0xFFu);
    }
    return {hash, words.empty() ? 0xFFFFFFFFu : referenceCrc(bytes.data(), bytes.size())};
}

TEST(ShaderPlatform, FolderNames) {
    struct Case {
        s32 platform;
        const char* name;
    };
    const Case cases[] = {{0, "DX9"},       {1, "DX9"},  {2, "DX9"},        {3, "DX10"},
                          {4, "DX101"},     {5, "DX11"}, {6, "X360"},       {7, "PS3"},
                          {8, "Undefined"}, {9, "VITA"}, {10, "Undefined"}, {-2, "Undefined"}};
    for (const Case& c : cases)
        EXPECT_STREQ(sShader2::platformName(c.platform), c.name) << c.platform;
    // Without a render system the current platform is 2.
    EXPECT_EQ(sShader2::currentPlatform(), 2);
    EXPECT_STREQ(sShader2::platformName(-1), "DX9");
}

TEST(ShaderKeyWords, OneAndTwoWordKeysMatchTheHandWorkedForm) {
    // The standard CRC-32 of four zero bytes is 0x2144DF1C; without the final inversion the
    // register holds its complement. The hash: 0x811C9DC5 folded with the bytes DA 14 DA 14.
    const ShaderKey zero = shaderKeyFromWords(std::vector<u32>{0}.data(), 1);
    EXPECT_EQ(zero.mCrc, ~0x2144DF1Cu);
    u32 hash = 0x811C9DC5u;
    for (u32 byte : {0xDAu, 0x14u, 0xDAu, 0x14u})
        hash = hash * 16777619u ^ byte;
    EXPECT_EQ(zero.mHash, hash);
    struct Case {
        std::vector<u32> words;
    };
    const Case cases[] = {{{0}}, {{0xA583B000u}}, {{0xA583B000u, 0x00000013u}}, {{0xFFFFF001u, 0xDEADBEEFu}}};
    for (const Case& c : cases) {
        const ShaderKey expected = referenceKey(c.words);
        EXPECT_EQ(shaderKeyFromWords(c.words.data(), static_cast<u32>(c.words.size())), expected)
            << c.words.size() << " words, first " << std::hex << c.words[0];
    }
}

TEST(ShaderKeyWords, NoWordsGiveTheStartValues) {
    const ShaderKey key = shaderKeyFromWords(nullptr, 0);
    EXPECT_EQ(key.mHash, 0x811C9DC5u);
    EXPECT_EQ(key.mCrc, 0xFFFFFFFFu);
}

} // namespace
