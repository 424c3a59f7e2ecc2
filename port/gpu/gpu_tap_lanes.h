#pragma once

// A filter kernel's point taps read straight from the texels of a point sampler's level: the texel
// indices of four taps worked out at once in lanes, a tap's texel made whole in one register (8-bit
// channels that read as byte / 255 converted with one division, any other table format by its
// channels' tables). Each gives the bits sampleRowDecoded gives for the same coordinate.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_routine_support.h"

#include <emmintrin.h>

#include <algorithm>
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

// The texels of A8R8G8B8 read by its channels' tables (the decoded ones for an sRGB read), each
// channel's byte read on its own, as rowChannel reads them.
struct ByteTableTexels {
    const f32 (&table)[4][256];
    ByteTableTexels(const ChannelTables& t, u32 word)
        : table((word & kDecodeSrgbRead) != 0 ? t.decoded : t.value) {}
    [[gnu::always_inline]] TexelLanes at(const u8* p) const {
        return TexelLanes{table[0][p[2]], table[1][p[1]], table[2][p[0]], table[3][p[3]]};
    }
    static bool takes(const ChannelTables& t) {
        return !t.half && t.texelBytes == 4 && t.shift[0] == 16 && t.shift[1] == 8 && t.shift[2] == 0 &&
               t.shift[3] == 24 && t.mask[0] == 0xFF && t.mask[1] == 0xFF && t.mask[2] == 0xFF &&
               t.mask[3] == 0xFF;
    }
};

// The texels of any table format of two or four bytes, each channel from its table (the decoded
// one for an sRGB read), as rowChannel reads them.
struct TableTexels {
    const f32 (&table)[4][256];
    u32 bytes;
    u32 shift[4], mask[4];
    TableTexels(const ChannelTables& t, u32 word)
        : table((word & kDecodeSrgbRead) != 0 ? t.decoded : t.value),
          bytes(t.texelBytes), shift{t.shift[0], t.shift[1], t.shift[2], t.shift[3]}, mask{t.mask[0],
                                                                                           t.mask[1],
                                                                                           t.mask[2],
                                                                                           t.mask[3]} {}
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
    // The texel at index (i, j) under the address modes, as rowTexel takes it; null for the border
    // colour.
    [[gnu::always_inline]] const u8* texel(s64 i, s64 j) const {
        u32 x, y;
        if (!addressed(address[0], i, width, x) || !addressed(address[1], j, height, y))
            return nullptr;
        return bits + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * bytes;
    }
};

// The channels of a texel TapSource::texel found, or its border colour for null.
template <class Texels>
[[gnu::always_inline]] inline TexelLanes tapRead(const TapSource& s, const Texels& texels, const u8* at) {
    return at != nullptr ? texels.at(at) : s.border;
}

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
    else if (ByteTableTexels::takes(t))
        shade(ByteTableTexels(t, word), source);
    else if (TableTexels::takes(t))
        shade(TableTexels(t, word), source);
    else
        return false;
    return true;
}

// The texture coordinates (input 0) of a run's pixels i .. i + 3 as rows of u and v, the lanes past
// its last (n pixels from i) repeating it. Whole lanes, each stored once: lone stores read back as
// one vector would stall.
inline void groupCoordinates(const RowShading& row, u32 i, u32 n, f32 u[4], f32 v[4]) {
    const f32* at[4];
    for (u32 k = 0; k < 4; ++k)
        at[k] = row.inputs[i + std::min(k, n - 1)][0];
    const TexelLanes us = {at[0][0], at[1][0], at[2][0], at[3][0]},
                     vs = {at[0][1], at[1][1], at[2][1], at[3][1]};
    std::memcpy(u, &us, sizeof us);
    std::memcpy(v, &vs, sizeof vs);
}

// Bilinear reads of an A8R8G8B8 level whose channels read as byte / 255, for the pixels of a run:
// each pixel's steps and corner weights as rowLinear4 works them out, a pixel a lane, its corners
// summed in the sampler's order (channels put in order once, the texel itself on a texel's
// centre). Neighbouring pixels of an enlarged level share corners: a texel's bytes are converted
// once for as long as the pixels after it read it. A pixel whose corners leave the level goes
// through rowLinear4 alone. The bits are rowLinear4's.
struct UnitLinearRow {
    static bool takes(const RowSampler& s) {
        if (s.kind != RowSampler::Kind::Linear || s.lod || s.channels == nullptr || s.bits == nullptr)
            return false;
        const ChannelTables& t = *s.channels;
        return !t.half && t.unitChannels && t.texelBytes == 4 && t.shift[0] == 16 && t.shift[1] == 8 &&
               t.shift[2] == 0 && t.shift[3] == 24 && t.mask[0] == 0xFF && t.mask[1] == 0xFF &&
               t.mask[2] == 0xFF && t.mask[3] == 0xFF;
    }
    // Each byte / 255 in its byte's lane (blue, green, red, alpha).
    [[gnu::always_inline]] static TexelLanes bytes(const u8* at) {
        s32 word;
        std::memcpy(&word, at, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        return std::bit_cast<TexelLanes>(_mm_cvtepi32_ps(ints)) / 255.0f;
    }
    [[gnu::always_inline]] static TexelLanes ordered(TexelLanes b) {
        return __builtin_shufflevector(b, b, 2, 1, 0, 3);
    }

    const RowSampler& s;
    // The corners last converted: the texel at `at` and the one below it (`down` bytes on), and,
    // where `right`, the two after them.
    const u8* at = nullptr;
    size_t down = 0;
    bool right = false;
    TexelLanes top0{}, bottom0{}, top1{}, bottom1{};

    explicit UnitLinearRow(const RowSampler& sampler) : s(sampler) {}

    // The samples at (u[k], v[k]) of the lanes of `mask` into out[k].
    [[gnu::always_inline]] void read4(const f32 u[4], const f32 v[4], u32 mask, f32 (*out)[4]) {
        static constexpr TexelLanes kCoordReach = {65536.0f, 65536.0f, 65536.0f, 65536.0f},
                                    kTexelReach = {4194304.0f, 4194304.0f, 4194304.0f, 4194304.0f};
        TexelLanes cu, cv;
        std::memcpy(&cu, u, sizeof cu);
        std::memcpy(&cv, v, sizeof cv);
        const TexelLanes tu = cu * s.widthF, tv = cv * s.heightF;
        const auto within = [](TexelLanes x, TexelLanes reach) {
            return std::bit_cast<TexelLanes>(std::bit_cast<LaneInts>(x) & 0x7FFFFFFF) <= reach;
        };
        const LaneInts inside = within(cu, kCoordReach) & within(cv, kCoordReach) & within(tu, kTexelReach) &
                                within(tv, kTexelReach);
        const auto stepsOf = [](TexelLanes t) {
            const TexelLanes x = (t - 0.5f) * 256.0f + 0.5f;
            const LaneInts truncated = __builtin_convertvector(x, LaneInts);
            return truncated + (__builtin_convertvector(truncated, TexelLanes) > x);
        };
        const LaneInts stepsU = stepsOf(std::bit_cast<TexelLanes>(std::bit_cast<LaneInts>(tu) & inside)),
                       stepsV = stepsOf(std::bit_cast<TexelLanes>(std::bit_cast<LaneInts>(tv) & inside));
        const LaneInts lowU = stepsU >> 8, lowV = stepsV >> 8;
        const LaneInts fractionU = stepsU & 255, fractionV = stepsV & 255;
        const TexelLanes weightU = __builtin_convertvector(fractionU, TexelLanes) * (1.0f / 256.0f);
        const TexelLanes weightV = __builtin_convertvector(fractionV, TexelLanes) * (1.0f / 256.0f);
        const TexelLanes lowerU = 1.0f - weightU, lowerV = 1.0f - weightV;
        const TexelLanes w00 = lowerU * lowerV, w10 = weightU * lowerV, w01 = lowerU * weightV,
                         w11 = weightU * weightV;
        const u32 reached = static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(inside)));
        for (u32 k = 0; k < 4; ++k) {
            if (((mask >> k) & 1) == 0)
                continue;
            const bool stepX = fractionU[k] != 0, stepY = fractionV[k] != 0;
            const s32 x = lowU[k], y = lowV[k];
            if (((reached >> k) & 1) == 0 || static_cast<u32>(x) >= s.width - stepX ||
                static_cast<u32>(y) >= s.height - stepY) [[unlikely]] {
                f32 alone[4][4];
                s.linear4(s, u, v, 1u << k, alone);
                std::memcpy(out[k], alone[k], sizeof alone[k]);
                continue;
            }
            const u8* corner = s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(x) * 4;
            const size_t dy = stepY ? s.rowPitch : 0;
            if (corner != at || dy != down) {
                if (corner == at + 4 && dy == down && right) {
                    top0 = top1;
                    bottom0 = bottom1;
                } else {
                    top0 = bytes(corner);
                    bottom0 = stepY ? bytes(corner + dy) : top0;
                }
                at = corner;
                down = dy;
                right = false;
            }
            if (!stepX && !stepY) {
                const TexelLanes texel = ordered(top0);
                std::memcpy(out[k], &texel, sizeof texel);
                continue;
            }
            if (stepX && !right) {
                top1 = bytes(corner + 4);
                bottom1 = stepY ? bytes(corner + dy + 4) : top1;
                right = true;
            }
            TexelLanes sum = top0 * w00[k];
            sum += (stepX ? top1 : top0) * w10[k];
            sum += bottom0 * w01[k];
            sum += (stepX ? bottom1 : bottom0) * w11[k];
            const TexelLanes texel = ordered(sum);
            std::memcpy(out[k], &texel, sizeof texel);
        }
    }
};

// mirroredTapSum's run over a point-sampled map read straight from its texels, the body `Body`'s
// result written for each pixel: each pixel's taps' texel indices four at a time, its sum
// mirroredTapSum's, tap by tap in its order. False, with nothing drawn, where the sampler is not
// one the taps read; a pixel whose taps lie too far off goes the body's way.
inline constexpr u32 kMirroredTapGroups = 2; // of four pairs
template <bool (*Body)(RowPixel&)>
[[gnu::always_inline]] inline bool mirroredTapRun(RowShading& row, const RoutineDrawData& d,
                                                  const f32* weights, const f32 (*offsets)[4], u32 taps) {
    constexpr u32 kGroups = kMirroredTapGroups;
    if (taps == 0 || taps > kGroups * 4 + 1)
        return false;
    const u32 pairs = taps - 1, groups = (pairs + 3) / 4;
    // The offsets four a group, the last group filled out with the last pair's.
    TexelLanes offsetU[kGroups] = {}, offsetV[kGroups] = {};
    for (u32 k = 0; k < groups * 4 && pairs != 0; ++k) {
        offsetU[k / 4][k % 4] = offsets[std::min(k, pairs - 1)][0];
        offsetV[k / 4][k % 4] = offsets[std::min(k, pairs - 1)][1];
    }
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    return withTapTexels(row.samplers[0], d.words[kDataDecode0], [&](const auto& texels, const TapSource& s) {
        // A pixel's taps' texels (null: the border colour), centre first, then ahead and behind by
        // pair; false where its taps lie too far off for the lanes.
        const auto texelsOf = [&](u32 i, const u8*(&found)[1 + 2 * kMirroredTapGroups * 4]) {
            const f32* at = row.inputs[i][0];
            LaneInts aheadU[kMirroredTapGroups], aheadV[kMirroredTapGroups], behindU[kMirroredTapGroups],
                behindV[kMirroredTapGroups];
            bool near = true;
            for (u32 g = 0; g < groups && near; ++g)
                near = pointTexelLanes(at[0] + offsetU[g], s.widthF, aheadU[g]) &&
                       pointTexelLanes(at[1] + offsetV[g], s.heightF, aheadV[g]) &&
                       pointTexelLanes(at[0] - offsetU[g], s.widthF, behindU[g]) &&
                       pointTexelLanes(at[1] - offsetV[g], s.heightF, behindV[g]);
            if (!near) [[unlikely]]
                return false;
            found[0] = s.texel(pointTexel(clampedCoord(at[0]), s.widthF),
                               pointTexel(clampedCoord(at[1]), s.heightF));
            for (u32 k = 0; k < pairs; ++k) {
                found[1 + 2 * k] = s.texel(aheadU[k / 4][k % 4], aheadV[k / 4][k % 4]);
                found[2 + 2 * k] = s.texel(behindU[k / 4][k % 4], behindV[k / 4][k % 4]);
            }
            return true;
        };
        const auto write = [&](u32 i, TexelLanes total) {
            std::memcpy(row.colours[i], &total, sizeof total);
            row.results[i] = result;
        };
        // The texels first, then the sums: an address mode's call out of line would make a sum leave
        // its register around it. Two pixels' sums at once, each in its own order: one sum's steps
        // wait on each other, two overlap.
        const u8* first[1 + 2 * kMirroredTapGroups * 4];
        const u8* second[1 + 2 * kMirroredTapGroups * 4];
        u32 i = 0;
        for (; i + 1 < row.count; i += 2) {
            const bool a = texelsOf(i, first), b = texelsOf(i + 1, second);
            if (a && b) {
                TexelLanes one = tapRead(s, texels, first[0]) * weights[0];
                TexelLanes two = tapRead(s, texels, second[0]) * weights[0];
                for (u32 k = 1; k < taps; ++k) {
                    one += weights[k] *
                           (tapRead(s, texels, first[2 * k - 1]) + tapRead(s, texels, first[2 * k]));
                    two += weights[k] *
                           (tapRead(s, texels, second[2 * k - 1]) + tapRead(s, texels, second[2 * k]));
                }
                write(i, one);
                write(i + 1, two);
                continue;
            }
            for (u32 j = 0; j < 2; ++j) {
                if (!(j == 0 ? a : b)) {
                    runPixel<Body>(row, i + j);
                    continue;
                }
                const u8* const* found = j == 0 ? first : second;
                TexelLanes total = tapRead(s, texels, found[0]) * weights[0];
                for (u32 k = 1; k < taps; ++k)
                    total += weights[k] *
                             (tapRead(s, texels, found[2 * k - 1]) + tapRead(s, texels, found[2 * k]));
                write(i + j, total);
            }
        }
        if (i < row.count) {
            if (!texelsOf(i, first)) {
                runPixel<Body>(row, i);
                return;
            }
            TexelLanes total = tapRead(s, texels, first[0]) * weights[0];
            for (u32 k = 1; k < taps; ++k)
                total +=
                    weights[k] * (tapRead(s, texels, first[2 * k - 1]) + tapRead(s, texels, first[2 * k]));
            write(i, total);
        }
    });
}

} // namespace port::gpu
