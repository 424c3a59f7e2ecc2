#pragma once

// A filter kernel's point taps read straight from the texels of a point sampler's level: the texel
// indices of four taps worked out at once in lanes, a tap's texel made whole in one register (8-bit
// channels that read as byte / 255 converted with one division, any other table format by its
// channels' tables). Each gives the bits sampleRowDecoded gives for the same coordinate.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_routine_support.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace port::gpu {

// pointTexel(clampedCoord(c), size) of each lane, in 32 bits; false when a lane's texel position
// may leave them (past 2^22 texels), which the scalar forms take.
[[gnu::always_inline]] inline bool pointTexelLanes(TexelLanes coord, f32 size, LaneInts& out) {
    static constexpr TexelLanes kLow = {-65536.0f, -65536.0f, -65536.0f, -65536.0f},
                                kHigh = {65536.0f, 65536.0f, 65536.0f, 65536.0f},
                                kReach = {4194304.0f, 4194304.0f, 4194304.0f, 4194304.0f},
                                kZero = {0.0f, 0.0f, 0.0f, 0.0f};
    const LaneInts finite =
        std::bit_cast<LaneInts>(std::bit_cast<LaneWords>(coord) & 0x7FFFFFFFu) < 0x7F800000;
    // std::clamp's order: the low bound, then the high one.
    TexelLanes c = coord < kLow ? kLow : coord;
    c = kHigh < c ? kHigh : c;
    c = finite ? c : kZero;
    const TexelLanes t = c * size;
    const TexelLanes magnitude = std::bit_cast<TexelLanes>(std::bit_cast<LaneWords>(t) & 0x7FFFFFFFu);
    if (__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(magnitude <= kReach)) != 15) [[unlikely]]
        return false;
    // snappedSteps: the floor of t x 256 + 0.5, then whole texels.
    const TexelLanes x = t * 256.0f + 0.5f;
    const LaneInts truncated = __builtin_convertvector(x, LaneInts);
    out = (truncated + (__builtin_convertvector(truncated, TexelLanes) > x)) >> 8;
    return true;
}

// The texels of A8R8G8B8 (`Alpha`) or X8R8G8B8 whose channels read as byte / 255 (alpha 1 without
// its byte): the bytes converted in lanes, one division, the scalar one's bits.
template <bool Alpha> struct UnitTexels {
    [[gnu::always_inline]] TexelLanes at(const u8* p) const {
        s32 word;
        std::memcpy(&word, p, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        const TexelLanes bytes = std::bit_cast<TexelLanes>(_mm_cvtepi32_ps(ints)) / 255.0f;
        static constexpr TexelLanes kOne = {1.0f, 1.0f, 1.0f, 1.0f};
        // Bytes blue, green, red, alpha from the low one up.
        if constexpr (Alpha)
            return __builtin_shufflevector(bytes, bytes, 2, 1, 0, 3);
        else
            return __builtin_shufflevector(bytes, kOne, 2, 1, 0, 4);
    }
    static bool takes(const ChannelTables& t, u32 word) {
        return (word & kDecodeSrgbRead) == 0 && t.unitChannels && t.texelBytes == 4 && t.shift[0] == 16 &&
               t.shift[1] == 8 && t.shift[2] == 0 && t.shift[3] == 24 && t.mask[0] == 0xFF &&
               t.mask[1] == 0xFF && t.mask[2] == 0xFF && t.mask[3] == (Alpha ? 0xFFu : 0u);
    }
};

// The texels of any table format of two or four bytes, each channel from its table (the decoded
// one for an sRGB read), as rowChannel reads them.
struct TableTexels {
    const ChannelTables& t;
    const f32 (&table)[4][256];
    u32 bytes;
    u32 shift[4], mask[4];
    TableTexels(const ChannelTables& t_, u32 word)
        : t(t_), table((word & kDecodeSrgbRead) != 0 ? t_.decoded : t_.value),
          bytes(t_.texelBytes), shift{t_.shift[0], t_.shift[1], t_.shift[2], t_.shift[3]}, mask{t_.mask[0],
                                                                                                t_.mask[1],
                                                                                                t_.mask[2],
                                                                                                t_.mask[3]} {}
    [[gnu::always_inline]] TexelLanes at(const u8* p) const {
        u32 word;
        if (bytes == 2) {
            u16 half;
            std::memcpy(&half, p, 2);
            word = half;
        } else {
            std::memcpy(&word, p, 4);
        }
        return TexelLanes{table[0][(word >> shift[0]) & mask[0]], table[1][(word >> shift[1]) & mask[1]],
                          table[2][(word >> shift[2]) & mask[2]], table[3][(word >> shift[3]) & mask[3]]};
    }
    static bool takes(const ChannelTables& t) { return !t.half && (t.texelBytes == 2 || t.texelBytes == 4); }
};

// What the taps read of a point sampler, copied out so that a run's loop holds it in registers:
// its level, its address modes and its border colour decoded as its texels are.
struct TapSource {
    const u8* bits;
    size_t rowPitch;
    u32 width, height, bytes;
    f32 widthF, heightF;
    u32 address[2];
    TexelLanes border;
    TapSource(const RowSampler& s, u32 word)
        : bits(s.bits), rowPitch(s.rowPitch), width(s.width), height(s.height), bytes(s.channels->texelBytes),
          widthF(s.widthF), heightF(s.heightF), address{s.address[0], s.address[1]} {
        f32 b[4];
        std::copy(s.setup->border, s.setup->border + 4, b);
        decodeColour(word, b);
        border = TexelLanes{b[0], b[1], b[2], b[3]};
    }
    // The texel at index (i, j) under the address modes, or the border colour, as rowTexel takes it.
    template <class Texels> [[gnu::always_inline]] TexelLanes at(const Texels& texels, s32 i, s32 j) const {
        u32 x, y;
        if (!addressed(address[0], i, width, x) || !addressed(address[1], j, height, y))
            return border;
        return texels.at(bits + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * bytes);
    }
};

// A run form over point taps: `shade(texels, source)` run with the texel reader the sampler's
// format takes, or false when none takes it (the caller's body then draws the run).
template <class Shade>
[[gnu::always_inline]] inline bool withTapTexels(const RowSampler& s, u32 word, Shade shade) {
    if (s.kind != RowSampler::Kind::Point || s.lod || s.channels == nullptr || s.bits == nullptr)
        return false;
    const ChannelTables& t = *s.channels;
    const TapSource source(s, word);
    if (UnitTexels<true>::takes(t, word))
        shade(UnitTexels<true>{}, source);
    else if (UnitTexels<false>::takes(t, word))
        shade(UnitTexels<false>{}, source);
    else if (TableTexels::takes(t))
        shade(TableTexels(t, word), source);
    else
        return false;
    return true;
}

} // namespace port::gpu
