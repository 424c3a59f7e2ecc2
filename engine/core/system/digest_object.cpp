#include "engine/core/system/digest_object.h"

#include <cstring>

namespace {

// The start words and round constants are kept masked, so they do not sit in the binary as they
// are; each is unmasked where it is used.
constexpr u32 kStartMask = 0x3C6EF372u;
constexpr u32 kRoundMask = 0xA54FF53Au;

constexpr u32 kMaskedStart[5] = {
    0x67452301u ^ kStartMask, 0xEFCDAB89u ^ kStartMask, 0x98BADCFEu ^ kStartMask,
    0x10325476u ^ kStartMask, 0xC3D2E1F0u ^ kStartMask,
};
constexpr u32 kMaskedRound[4] = {
    0x5A827999u ^ kRoundMask,
    0x6ED9EBA1u ^ kRoundMask,
    0x8F1BBCDCu ^ kRoundMask,
    0xCA62C1D6u ^ kRoundMask,
};

constexpr u32 rotateLeft(u32 value, u32 bits) {
    return (value << bits) | (value >> (32 - bits));
}

u32 readBigEndian(const u8* bytes) {
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | u32{bytes[3]};
}

void writeBigEndian(u8* bytes, u32 value) {
    bytes[0] = static_cast<u8>(value >> 24);
    bytes[1] = static_cast<u8>(value >> 16);
    bytes[2] = static_cast<u8>(value >> 8);
    bytes[3] = static_cast<u8>(value);
}

} // namespace

void DigestObject::compressBlock(const u32 block[16], u32 state[5]) {
    u32 w[80];
    const u8* bytes = reinterpret_cast<const u8*>(block);
    for (u32 t = 0; t < 16; ++t)
        w[t] = readBigEndian(bytes + t * 4);
    for (u32 t = 16; t < 80; ++t)
        w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (u32 t = 0; t < 80; ++t) {
        u32 f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        u32 temp = rotateLeft(a, 5) + f + e + (kMaskedRound[t / 20] ^ kRoundMask) + w[t];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void DigestObject::compute(const u32* words, u32 byteLength, u32 out[5]) {
    u32 state[5];
    for (u32 i = 0; i < 5; ++i)
        state[i] = kMaskedStart[i] ^ kStartMask;
    const u8* input = reinterpret_cast<const u8*>(words);
    u32 whole = byteLength / 64;
    u32 block[16];
    for (u32 i = 0; i < whole; ++i) {
        // Copied: the caller's words need not be aligned for the block type.
        std::memcpy(block, input + size_t{i} * 64, 64);
        compressBlock(block, state);
    }
    u32 rest = byteLength % 64;
    u8* tail = reinterpret_cast<u8*>(block);
    std::memset(tail, 0, 64);
    if (rest != 0)
        std::memcpy(tail, input + size_t{whole} * 64, rest);
    tail[rest] = 0x80;
    if (rest > 55) {
        compressBlock(block, state);
        std::memset(tail, 0, 56);
    }
    writeBigEndian(tail + 56, 0);
    writeBigEndian(tail + 60, byteLength * 8u);
    compressBlock(block, state);
    for (u32 i = 0; i < 5; ++i)
        out[i] = state[i];
}
