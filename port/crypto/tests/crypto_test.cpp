#include "port/crypto/md5.h"
#include "port/crypto/rc4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const u8* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

TEST(Md5, StandardVectors) {
    // The test suite of the MD5 definition.
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        u8 digest[port::kMd5DigestSize];
        port::md5Digest(c.input, std::char_traits<char>::length(c.input), digest);
        EXPECT_EQ(hex(digest, sizeof digest), c.digest) << c.input;
    }
}

TEST(Rc4, StandardVectors) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto& c : cases) {
        std::string text = c.plain;
        port::Rc4Cipher cipher(reinterpret_cast<const u8*>(c.key),
                               static_cast<u32>(std::char_traits<char>::length(c.key)));
        cipher.apply(text.data(), text.size());
        EXPECT_EQ(hex(reinterpret_cast<const u8*>(text.data()), text.size()), c.cipher) << c.key;
        cipher.restart();
        cipher.apply(text.data(), text.size());
        EXPECT_EQ(text, c.plain) << c.key;
    }
}

TEST(Rc4, KeyStreamContinuesAcrossCallsAndRestarts) {
    // Key stream of the 40-bit key 0102030405 at offsets 0 and 16 (published RC4 test vectors).
    const u8 key[] = {1, 2, 3, 4, 5};
    port::Rc4Cipher cipher(key, sizeof key);
    std::vector<u8> first(7, 0);
    std::vector<u8> second(25, 0);
    cipher.apply(first.data(), first.size());
    cipher.apply(second.data(), second.size());
    std::vector<u8> stream(first);
    stream.insert(stream.end(), second.begin(), second.end());
    EXPECT_EQ(hex(stream.data(), 16), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(hex(stream.data() + 16, 16), "6982944f18fc82d589c403a47a0d0919");

    cipher.restart();
    u8 again[16] = {};
    cipher.apply(again, sizeof again);
    EXPECT_EQ(hex(again, sizeof again), "b2396305f03dc027ccc3524a0a1118a8");
}

} // namespace
