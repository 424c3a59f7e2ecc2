#pragma once

// A filter kernel's point taps read straight from the texels of a point sampler's level: the texel
// indices of four taps worked out at once in lanes, a tap's texel made whole in one register (8-bit
// channels that read as byte / 255 converted with one division, any other table format by its
// channels' tables). Each gives the bits sampleRowDecoded gives for the same coordinate.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_routine_support.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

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

// pointTexelLanes of eight lanes at once, the first four into `low` and the others into `high`;
// each lane the same steps.
[[gnu::always_inline]] inline bool pointTexelLanes8(WideLanes coord, f32 size, LaneInts& low,
                                                    LaneInts& high) {
#if defined(__AVX2__)
    const WideLanes none = {}, lowest = none - 65536.0f, highest = none + 65536.0f, reach = none + 4194304.0f;
    const WideInts finite = (std::bit_cast<WideInts>(coord) & 0x7FFFFFFF) < 0x7F800000;
    WideLanes c = coord < lowest ? lowest : coord;
    c = highest < c ? highest : c;
    c = finite ? c : none;
    const WideLanes t = c * size;
    const WideLanes magnitude = std::bit_cast<WideLanes>(std::bit_cast<WideInts>(t) & 0x7FFFFFFF);
    if (__builtin_ia32_movmskps256(std::bit_cast<__m256>(magnitude <= reach)) != 255) [[unlikely]]
        return false;
    const WideLanes x = t * 256.0f + 0.5f;
    const WideInts truncated = __builtin_convertvector(x, WideInts);
    const WideInts out = (truncated + (__builtin_convertvector(truncated, WideLanes) > x)) >> 8;
    low = __builtin_shufflevector(out, out, 0, 1, 2, 3);
    high = __builtin_shufflevector(out, out, 4, 5, 6, 7);
    return true;
#else
    return pointTexelLanes(__builtin_shufflevector(coord, coord, 0, 1, 2, 3), size, low) &&
           pointTexelLanes(__builtin_shufflevector(coord, coord, 4, 5, 6, 7), size, high);
#endif
}

// The lanes (of four or eight) whose magnitude is at most `reach`.
template <class Floats> [[gnu::always_inline]] inline auto lanesWithin(Floats x, Floats reach) {
    using Ints = decltype(x < x);
    return std::bit_cast<Floats>(std::bit_cast<Ints>(x) & 0x7FFFFFFF) <= reach;
}
// A bilinear step's position in 1/256 texel, as rowLinearStep snaps it: the floor of
// (t - 1/2) 256 + 1/2.
template <class Floats> [[gnu::always_inline]] inline auto linearStepsOf(Floats t) {
    using Ints = decltype(t < t);
    const Floats x = (t - 0.5f) * 256.0f + 0.5f;
    const Ints truncated = __builtin_convertvector(x, Ints);
    return truncated + (__builtin_convertvector(truncated, Floats) > x);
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
    // One read of the texel, its bytes taken apart in registers.
    [[gnu::always_inline]] TexelLanes at(const u8* p) const {
        u32 word;
        std::memcpy(&word, p, 4);
        return TexelLanes{table[0][(word >> 16) & 0xFF], table[1][(word >> 8) & 0xFF], table[2][word & 0xFF],
                          table[3][word >> 24]};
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

    static constexpr TexelLanes kCoordReach = {65536.0f, 65536.0f, 65536.0f, 65536.0f},
                                kTexelReach = {4194304.0f, 4194304.0f, 4194304.0f, 4194304.0f};
    // The lanes whose magnitude is at most `reach`.
    [[gnu::always_inline]] static LaneInts within(TexelLanes x, TexelLanes reach) {
        return lanesWithin(x, reach);
    }
    // A bilinear step's position in 1/256 texel, as rowLinearStep snaps it.
    [[gnu::always_inline]] static LaneInts stepsOf(TexelLanes t) { return linearStepsOf(t); }

    // The samples at (u[k], v[k]) of the lanes of `mask` into out[k].
    [[gnu::always_inline]] void read4(const f32 u[4], const f32 v[4], u32 mask, f32 (*out)[4]) {
        TexelLanes cu, cv;
        std::memcpy(&cu, u, sizeof cu);
        std::memcpy(&cv, v, sizeof cv);
        const TexelLanes tu = cu * s.widthF, tv = cv * s.heightF;
        const LaneInts inside = within(cu, kCoordReach) & within(cv, kCoordReach) & within(tu, kTexelReach) &
                                within(tv, kTexelReach);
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

// Four samples (a pixel's channels a register) as four channels (a pixel a lane), and back.
[[gnu::always_inline]] inline void transposedLanes(const TexelLanes in[4], TexelLanes out[4]) {
    __m128 a = std::bit_cast<__m128>(in[0]), b = std::bit_cast<__m128>(in[1]),
           c = std::bit_cast<__m128>(in[2]), d = std::bit_cast<__m128>(in[3]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[0] = std::bit_cast<TexelLanes>(a);
    out[1] = std::bit_cast<TexelLanes>(b);
    out[2] = std::bit_cast<TexelLanes>(c);
    out[3] = std::bit_cast<TexelLanes>(d);
}

// UnitLinearRow's reads along a run whose pixels share one v, as a screen quad's rows do: the two
// lines of texels the run's corners lie on are converted once for the run, and each pixel's
// corners are read from them by column, four pixels' steps and bounds at once. A group with a
// pixel whose corners leave the level, or a run whose v changes, goes through UnitLinearRow. The
// bits are UnitLinearRow's: on a texel's centre the sum's weights are 1 and 0, which gives the
// texel itself (its channels are finite and not negative).
struct UnitLinearLine {
    // Columns the lines hold: a run's pixels and one more, over a level up to twice as wide.
    static constexpr u32 kColumns = 2 * kRowPixels + 1;
    static constexpr u32 kGroups = kRowPixels / 4;

    // The v every pixel of the run has (the same bits); false where they differ or there are none.
    static bool sharedV(const RowShading& row, f32& v) {
        if (row.count == 0)
            return false;
        const u32 bits = std::bit_cast<u32>(row.inputs[0][0][1]);
        for (u32 i = 1; i < row.count; ++i)
            if (std::bit_cast<u32>(row.inputs[i][0][1]) != bits)
                return false;
        v = row.inputs[0][0][1];
        return true;
    }

    UnitLinearRow alone;
    // Bit g: group g's pixels (4g to 4g + 3) read from the lines.
    u32 lined = 0;
    s32 first = 0; // the level's column of the lines' column 0
    TexelLanes lowerV{}, weightV{};
    LaneInts lowU[kGroups], fractionU[kGroups];
    const TexelLanes* bottom = nullptr;
    // Each texel's bytes / 255 in its byte's lane, as UnitLinearRow::bytes gives them.
    TexelLanes top[kColumns], below[kColumns];

    explicit UnitLinearLine(const RowSampler& s) : alone(s) {}

    // UnitLinearRow::bytes of `count` texels from `from` on; under AVX two texels a register, each
    // lane the same conversion and division.
    [[gnu::always_inline]] static void converted(const u8* from, u32 count, TexelLanes* to) {
        u32 c = 0;
#if defined(__AVX2__)
        const __m256 divisor = _mm256_set1_ps(255.0f);
        for (; c + 2 <= count; c += 2) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 4 * c));
            const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
            _mm256_storeu_ps(reinterpret_cast<f32*>(to + c), _mm256_div_ps(values, divisor));
        }
#endif
        for (; c < count; ++c)
            to[c] = UnitLinearRow::bytes(from + 4 * c);
    }

    // Sets the lines up for the run's pixels at their u and the v they share.
    void hold(const RowShading& row, f32 v) {
        const RowSampler& s = alone.s;
        lined = 0;
        const TexelLanes cv = TexelLanes{} + v, tv = cv * s.heightF;
        if (UnitLinearRow::within(cv, UnitLinearRow::kCoordReach)[0] == 0 ||
            UnitLinearRow::within(tv, UnitLinearRow::kTexelReach)[0] == 0)
            return;
        const LaneInts stepsV = UnitLinearRow::stepsOf(tv);
        const s32 y = stepsV[0] >> 8;
        const bool stepY = (stepsV[0] & 255) != 0;
        if (static_cast<u32>(y) >= s.height - stepY)
            return;
        weightV = __builtin_convertvector(stepsV & 255, TexelLanes) * (1.0f / 256.0f);
        lowerV = 1.0f - weightV;
        const LaneInts none = {}, width = none + static_cast<s32>(s.width);
        LaneInts low = none + 0x7FFFFFFF, high = none - 1;
        u32 lines = 0;
        for (u32 i = 0, g = 0; i < row.count; i += 4, ++g) {
            const u32 n = std::min(4u, row.count - i);
            // Lanes past the run's last pixel repeat it, as groupCoordinates gives them.
            const TexelLanes cu = {row.inputs[i][0][0], row.inputs[i + std::min(1u, n - 1)][0][0],
                                   row.inputs[i + std::min(2u, n - 1)][0][0],
                                   row.inputs[i + std::min(3u, n - 1)][0][0]};
            const TexelLanes tu = cu * s.widthF;
            const LaneInts inside = UnitLinearRow::within(cu, UnitLinearRow::kCoordReach) &
                                    UnitLinearRow::within(tu, UnitLinearRow::kTexelReach);
            const LaneInts steps =
                UnitLinearRow::stepsOf(std::bit_cast<TexelLanes>(std::bit_cast<LaneInts>(tu) & inside));
            const LaneInts x = steps >> 8, fraction = steps & 255;
            // The column right of each (the pixel's own where it steps no further).
            const LaneInts right = x - (fraction != none);
            const LaneInts ok = inside & (x >= none) & (right < width);
            lowU[g] = x;
            fractionU[g] = fraction;
            if (__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(ok)) != 15)
                continue;
            lines |= 1u << g;
            low = x < low ? x : low;
            high = high < right ? right : high;
        }
        if (lines == 0)
            return;
        first = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
        const s32 last = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
        const u32 columns = static_cast<u32>(last - first + 1);
        if (columns > kColumns)
            return;
        const u8* line = s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(first) * 4;
        converted(line, columns, top);
        bottom = top;
        if (stepY) {
            converted(line + s.rowPitch, columns, below);
            bottom = below;
        }
        lined = lines;
    }

    // The samples of the run's pixels i to i + 3 (n of them from i, `mask` their lanes) by channel,
    // a row a channel (red, green, blue, alpha) and a pixel a lane; lanes past n as the sampler
    // leaves them.
    [[gnu::always_inline]] void readChannels4(const RowShading& row, u32 i, u32 n, u32 mask,
                                              TexelLanes out[4]) {
        const u32 g = i / 4;
        if (((lined >> g) & 1) == 0) {
            f32 u[4], v[4], texel[4][4] = {};
            groupCoordinates(row, i, n, u, v);
            alone.read4(u, v, mask, texel);
            TexelLanes samples[4];
            std::memcpy(samples, texel, sizeof texel);
            transposedLanes(samples, out);
            return;
        }
        const TexelLanes weightU = __builtin_convertvector(fractionU[g], TexelLanes) * (1.0f / 256.0f);
        const TexelLanes lowerU = 1.0f - weightU;
        const TexelLanes w00 = lowerU * lowerV, w10 = weightU * lowerV, w01 = lowerU * weightV,
                         w11 = weightU * weightV;
        const LaneInts column = lowU[g] - first, right = column - (fractionU[g] != LaneInts{});
        // The sums in the bytes' order (blue, green, red, alpha): their rows are put in order once.
        TexelLanes sums[4];
        for (u32 k = 0; k < 4; ++k) {
            const s32 c = column[k], r = right[k];
            TexelLanes sum = top[c] * w00[k];
            sum += top[r] * w10[k];
            sum += bottom[c] * w01[k];
            sum += bottom[r] * w11[k];
            sums[k] = sum;
        }
        TexelLanes bytes[4];
        transposedLanes(sums, bytes);
        out[0] = bytes[2];
        out[1] = bytes[1];
        out[2] = bytes[0];
        out[3] = bytes[3];
    }
};

// Whether `line` holds the run's first `groups` groups of pixels (none goes through UnitLinearRow)
// and every texel they read has red, green and blue +0. Their samples' colour channels are then +0
// (each a sum of +0 times weights in 0 to 1), which a dark glow's or shafts' run need not read.
[[gnu::always_inline]] inline bool blackLines(const UnitLinearLine& line, u32 groups) {
    if (groups == 0 || line.lined != (1u << groups) - 1)
        return false;
    s32 last = 0;
    for (u32 g = 0; g < groups; ++g) {
        const LaneInts right = line.lowU[g] - line.first - (line.fractionU[g] != LaneInts{});
        last = std::max(std::max(last, std::max(right[0], right[1])), std::max(right[2], right[3]));
    }
    LaneInts bits = {};
    for (s32 c = 0; c <= last; ++c)
        bits |= std::bit_cast<LaneInts>(line.top[c]) | std::bit_cast<LaneInts>(line.bottom[c]);
    // Bytes blue, green, red, alpha: the texels' channels are not negative, so no bits is +0.
    return (bits[0] | bits[1] | bits[2]) == 0;
}

// The bilinear samples of a run's pixels i to i + 3 (n of them, `mask` their lanes) by channel, a
// row a channel and a pixel a lane: read through `line` where `texels`, else through rowLinear4.
// Each lane has the bits rowLinear4 gives.
[[gnu::always_inline]] inline void linearChannels4(const RowShading& row, u32 i, u32 n, u32 mask,
                                                   const RowSampler& s, UnitLinearLine& line, bool texels,
                                                   TexelLanes out[4]) {
    if (texels) {
        line.readChannels4(row, i, n, mask, out);
        return;
    }
    f32 u[4], v[4], sample[4][4] = {};
    groupCoordinates(row, i, n, u, v);
    rowLinear4(s, u, v, mask, sample);
    TexelLanes texel[4];
    std::memcpy(texel, sample, sizeof sample);
    transposedLanes(texel, out);
}

// mirroredTapSum's run over a point-sampled map read straight from its texels, the body `Body`'s
// result written for each pixel, its sum mirroredTapSum's, tap by tap in its order. The taps'
// texel indices are worked out four at a time. Where every tap of a pixel lands inside the level
// (held to its edge on a clamping axis) its texels come from a window of the level decoded once
// for the run: a row's pixels share most of their taps along a row, and a texel is made whole once
// for all of them. Other pixels find their texels one by one; a pixel whose taps lie too far off
// goes the body's way. False, with nothing drawn, where the sampler is not one the taps read.
inline constexpr u32 kMirroredTapGroups = 2; // of four pairs
// The texels a run's window holds: a row's pixels and their reach along either axis.
inline constexpr u32 kTapWindowTexels = 1024;
template <bool (*Body)(RowPixel&)>
[[gnu::always_inline]] inline bool mirroredTapRun(RowShading& row, const RoutineDrawData& d,
                                                  const f32* weights, const f32 (*offsets)[4], u32 taps) {
    constexpr u32 kGroups = kMirroredTapGroups, kTaps = 1 + 2 * kGroups * 4;
    constexpr u32 kAddressClamp = 3;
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
        // A pixel's tap indices: the centre's, then ahead and behind by pair.
        struct Indices {
            LaneInts aheadU[kGroups], aheadV[kGroups], behindU[kGroups], behindV[kGroups];
            s64 centreU, centreV;
        };
        enum Way : u8 { kByBody, kAlone, kWindowed };
        Indices indices[kRowPixels];
        Way way[kRowPixels];
        const LaneInts none = {};
        const TexelLanes zero = {};
        // An axis's indices for a coordinate: kept while the pixels after it have the same bits (a
        // row's v, a column's u). `near`: its lanes hold them; `inside`: every tap (the centre
        // too) lands inside the level, held to its edge on a clamping axis as the address mode
        // holds it; `low` and `high` bound them then.
        struct Axis {
            LaneInts ahead[kGroups] = {}, behind[kGroups] = {}, low = {}, high = {};
            s64 centre = 0;
            u32 bits = 0;
            bool kept = false, near = false, inside = false;
        };
        Axis axes[2];
        const auto axisOf = [&](u32 a, f32 coord) -> const Axis& {
            Axis& x = axes[a];
            const u32 bits = std::bit_cast<u32>(coord);
            if (x.kept && x.bits == bits)
                return x;
            x.kept = true;
            x.bits = bits;
            const TexelLanes* offset = a == 0 ? offsetU : offsetV;
            const f32 size = a == 0 ? s.widthF : s.heightF;
            bool flat = true;
            for (u32 g = 0; g < groups; ++g)
                flat = flat && __builtin_ia32_movmskps(std::bit_cast<TexelLanes>(offset[g] == zero)) == 15;
            x.near = true;
            if (flat) {
                // Plus or minus 0 leaves a coordinate on its texel: one index for every tap.
                x.near = pointTexelLanes(zero + coord, size, x.ahead[0]);
                for (u32 g = 0; g < groups; ++g)
                    x.ahead[g] = x.behind[g] = x.ahead[0];
            } else {
#if defined(__AVX2__)
                static_assert(kGroups == 2);
                if (groups == 2) {
                    // Both groups a register: a lane's index is the one its group's four give.
                    const WideLanes both =
                        __builtin_shufflevector(offset[0], offset[1], 0, 1, 2, 3, 4, 5, 6, 7);
                    x.near = pointTexelLanes8(coord + both, size, x.ahead[0], x.ahead[1]) &&
                             pointTexelLanes8(coord - both, size, x.behind[0], x.behind[1]);
                } else
#endif
                    for (u32 g = 0; g < groups && x.near; ++g)
                        x.near = pointTexelLanes(coord + offset[g], size, x.ahead[g]) &&
                                 pointTexelLanes(coord - offset[g], size, x.behind[g]);
            }
            if (!x.near) [[unlikely]]
                return x;
            x.centre = pointTexel(clampedCoord(coord), size);
            const u32 extent = a == 0 ? s.width : s.height;
            const bool clamp = s.address[a] == kAddressClamp;
            const LaneInts last = LaneInts{} + static_cast<s32>(extent - 1);
            LaneInts inside = none - 1;
            x.low = x.high = none;
            u32 centre;
            // A centre in the border colour is read alone; any other is the texel its mode takes.
            x.inside = addressed(s.address[a], x.centre, extent, centre);
            if (!x.inside)
                return x;
            x.centre = centre;
            if (flat && static_cast<u32>(x.ahead[0][0]) < extent) {
                // Every tap takes the one texel, inside the level: nothing to hold or bound.
                x.low = x.high = x.ahead[0];
                return x;
            }
            // In registers: the lanes' bounds through memory would wait on their stores.
            LaneInts low = LaneInts{} + static_cast<s32>(centre), high = low;
            const auto bound = [&](LaneInts& l) {
                if (clamp) {
                    l = l < none ? none : l;
                    l = last < l ? last : l;
                } else {
                    inside &= (l >= none) & (l <= last);
                }
                low = l < low ? l : low;
                high = high < l ? l : high;
            };
            for (u32 g = 0; g < groups; ++g) {
                LaneInts ahead = x.ahead[g], behind = x.behind[g];
                bound(ahead);
                bound(behind);
                x.ahead[g] = ahead;
                x.behind[g] = behind;
            }
            x.low = low;
            x.high = high;
            x.inside = __builtin_ia32_movmskps(std::bit_cast<TexelLanes>(inside)) == 15;
            return x;
        };
        LaneInts lowU = LaneInts{} + 0x7FFFFFFF, lowV = lowU, highU = LaneInts{} - 1, highV = highU;
        bool windowed = false;
        for (u32 i = 0; i < row.count; ++i) {
            const f32* at = row.inputs[i][0];
            const Axis& u = axisOf(0, at[0]);
            const Axis& v = axisOf(1, at[1]);
            if (!u.near || !v.near) [[unlikely]] {
                way[i] = kByBody;
                continue;
            }
            Indices& t = indices[i];
            for (u32 g = 0; g < groups; ++g) {
                t.aheadU[g] = u.ahead[g];
                t.behindU[g] = u.behind[g];
                t.aheadV[g] = v.ahead[g];
                t.behindV[g] = v.behind[g];
            }
            t.centreU = u.centre;
            t.centreV = v.centre;
            if (!u.inside || !v.inside) {
                way[i] = kAlone;
                continue;
            }
            lowU = u.low < lowU ? u.low : lowU;
            highU = highU < u.high ? u.high : highU;
            lowV = v.low < lowV ? v.low : lowV;
            highV = highV < v.high ? v.high : highV;
            way[i] = kWindowed;
            windowed = true;
        }
        // The window: the texels from (minU, minV) to (maxU, maxV), row by row.
        s32 minU = 0, minV = 0;
        u32 columns = 0;
        TexelLanes window[kTapWindowTexels];
        if (windowed) {
            minU = std::min(std::min(lowU[0], lowU[1]), std::min(lowU[2], lowU[3]));
            minV = std::min(std::min(lowV[0], lowV[1]), std::min(lowV[2], lowV[3]));
            const s32 maxU = std::max(std::max(highU[0], highU[1]), std::max(highU[2], highU[3]));
            const s32 maxV = std::max(std::max(highV[0], highV[1]), std::max(highV[2], highV[3]));
            columns = static_cast<u32>(maxU - minU + 1);
            const u32 rows = static_cast<u32>(maxV - minV + 1);
            if (static_cast<u64>(columns) * rows <= kTapWindowTexels) {
                for (u32 r = 0; r < rows; ++r) {
                    const u8* line = s.bits + static_cast<size_t>(minV + static_cast<s32>(r)) * s.rowPitch +
                                     static_cast<size_t>(minU) * s.bytes;
                    for (u32 c = 0; c < columns; ++c)
                        window[r * columns + c] = texels.at(line + static_cast<size_t>(c) * s.bytes);
                }
            } else {
                for (u32 i = 0; i < row.count; ++i)
                    if (way[i] == kWindowed)
                        way[i] = kAlone;
                windowed = false;
            }
        }
        const LaneInts originU = LaneInts{} + minU, originV = LaneInts{} + minV,
                       across = LaneInts{} + static_cast<s32>(columns);
        // A windowed pixel's taps' places in the window: the centre's, then ahead and behind by
        // pair. The rows' and columns' products stay under 2^16 (the window is smaller), so 16-bit
        // products make them whole.
        struct Places {
            s32 centre, ahead[kMirroredTapGroups * 4], behind[kMirroredTapGroups * 4];
        };
        const auto placesOf = [&](u32 i, Places& place) {
            const Indices& t = indices[i];
            place.centre = static_cast<s32>(t.centreV - minV) * static_cast<s32>(columns) +
                           static_cast<s32>(t.centreU - minU);
            for (u32 g = 0; g < groups; ++g) {
                const auto at = [&](const LaneInts& u, const LaneInts& v) {
                    const __m128i rowsDown =
                        _mm_mullo_epi16(std::bit_cast<__m128i>(v - originV), std::bit_cast<__m128i>(across));
                    return std::bit_cast<LaneInts>(rowsDown) + (u - originU);
                };
                const LaneInts a = at(t.aheadU[g], t.aheadV[g]), b = at(t.behindU[g], t.behindV[g]);
                std::memcpy(place.ahead + 4 * g, &a, sizeof a);
                std::memcpy(place.behind + 4 * g, &b, sizeof b);
            }
        };
        // A lone pixel's taps' texels (null: the border colour), in the places' order.
        const auto texelsOf = [&](u32 i, const u8*(&found)[kTaps]) {
            const Indices& t = indices[i];
            found[0] = s.texel(t.centreU, t.centreV);
            for (u32 k = 0; k < pairs; ++k) {
                found[1 + 2 * k] = s.texel(t.aheadU[k / 4][k % 4], t.aheadV[k / 4][k % 4]);
                found[2 + 2 * k] = s.texel(t.behindU[k / 4][k % 4], t.behindV[k / 4][k % 4]);
            }
        };
        const auto write = [&](u32 i, TexelLanes total) {
            std::memcpy(row.colours[i], &total, sizeof total);
            row.results[i] = result;
        };
        // Four windowed pixels' sums at once, each in its own order: one sum's steps wait on each
        // other, four overlap.
        Places places[4];
        // Whether the four pixels' taps lie one texel of the window apart, pixel after pixel, as
        // on a level the size of the target: then two pixels' texels are one read (two pixels a
        // register wants AVX).
        [[maybe_unused]] const auto consecutive = [&] {
            const LaneInts none = {};
            for (u32 p = 1; p < 4; ++p) {
                if (places[p].centre != places[0].centre + static_cast<s32>(p))
                    return false;
                const LaneInts step = none + static_cast<s32>(p);
                LaneInts same = none - 1;
                for (u32 g = 0; g < groups; ++g) {
                    LaneInts first, other;
                    std::memcpy(&first, places[0].ahead + 4 * g, sizeof first);
                    std::memcpy(&other, places[p].ahead + 4 * g, sizeof other);
                    same &= other == first + step;
                    std::memcpy(&first, places[0].behind + 4 * g, sizeof first);
                    std::memcpy(&other, places[p].behind + 4 * g, sizeof other);
                    same &= other == first + step;
                }
                if (__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(same)) != 15)
                    return false;
            }
            return true;
        };
        const auto sums = [&](const u32* pixels, u32 count) {
            for (u32 p = 0; p < count; ++p)
                placesOf(pixels[p], places[p]);
#if defined(__AVX__)
            // Two pixels a register, each lane the steps of its pixel's sum.
            if (count == 4 && consecutive()) {
                const f32* base = reinterpret_cast<const f32*>(window);
                const Places& first = places[0];
                const auto two = [&](s32 at, s32 next) { return _mm256_loadu_ps(base + 4 * (at + next)); };
                const __m256 w0 = _mm256_set1_ps(weights[0]);
                __m256 low = _mm256_mul_ps(two(first.centre, 0), w0),
                       high = _mm256_mul_ps(two(first.centre, 2), w0);
                for (u32 k = 1; k < taps; ++k) {
                    const __m256 w = _mm256_set1_ps(weights[k]);
                    const s32 ahead = first.ahead[k - 1], behind = first.behind[k - 1];
                    low = _mm256_add_ps(low, _mm256_mul_ps(w, _mm256_add_ps(two(ahead, 0), two(behind, 0))));
                    high =
                        _mm256_add_ps(high, _mm256_mul_ps(w, _mm256_add_ps(two(ahead, 2), two(behind, 2))));
                }
                write(pixels[0], std::bit_cast<TexelLanes>(_mm256_castps256_ps128(low)));
                write(pixels[1], std::bit_cast<TexelLanes>(_mm256_extractf128_ps(low, 1)));
                write(pixels[2], std::bit_cast<TexelLanes>(_mm256_castps256_ps128(high)));
                write(pixels[3], std::bit_cast<TexelLanes>(_mm256_extractf128_ps(high, 1)));
                return;
            }
#endif
            if (count == 4) {
                TexelLanes one = window[places[0].centre] * weights[0];
                TexelLanes two = window[places[1].centre] * weights[0];
                TexelLanes three = window[places[2].centre] * weights[0];
                TexelLanes four = window[places[3].centre] * weights[0];
                for (u32 k = 1; k < taps; ++k) {
                    const f32 w = weights[k];
                    one += w * (window[places[0].ahead[k - 1]] + window[places[0].behind[k - 1]]);
                    two += w * (window[places[1].ahead[k - 1]] + window[places[1].behind[k - 1]]);
                    three += w * (window[places[2].ahead[k - 1]] + window[places[2].behind[k - 1]]);
                    four += w * (window[places[3].ahead[k - 1]] + window[places[3].behind[k - 1]]);
                }
                write(pixels[0], one);
                write(pixels[1], two);
                write(pixels[2], three);
                write(pixels[3], four);
                return;
            }
            for (u32 p = 0; p < count; ++p) {
                TexelLanes total = window[places[p].centre] * weights[0];
                for (u32 k = 1; k < taps; ++k)
                    total += weights[k] * (window[places[p].ahead[k - 1]] + window[places[p].behind[k - 1]]);
                write(pixels[p], total);
            }
        };
        u32 held[4], holding = 0;
        for (u32 i = 0; i < row.count; ++i) {
            if (way[i] == kByBody) {
                runPixel<Body>(row, i);
                continue;
            }
            if (way[i] == kAlone) {
                const u8* found[kTaps];
                texelsOf(i, found);
                TexelLanes total = tapRead(s, texels, found[0]) * weights[0];
                for (u32 k = 1; k < taps; ++k)
                    total += weights[k] *
                             (tapRead(s, texels, found[2 * k - 1]) + tapRead(s, texels, found[2 * k]));
                write(i, total);
                continue;
            }
            held[holding++] = i;
            if (holding == 4) {
                sums(held, 4);
                holding = 0;
            }
        }
        if (holding != 0)
            sums(held, holding);
    });
}

} // namespace port::gpu
