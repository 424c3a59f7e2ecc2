#pragma once

// A texel's four channels as one vector, for run forms that keep their sums in registers: half-float
// texels read into lanes and lanes written as a half-float target's texel, with floatOfHalf's and
// halfOfFloat's bits, and rowPoint's and rowLinear's reads of a one-level A16B16G16R16F texture
// under clamp addressing, their arithmetic lane for lane the same.

#include "port/gpu/gpu_row_shading.h"

#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace port::gpu {

using TexelLanes = f32 __attribute__((vector_size(16)));
using LaneWords = u32 __attribute__((vector_size(16)));
using LaneInts = s32 __attribute__((vector_size(16)));
// Eight pixels a register (two halves of four where the host has no AVX).
using WideLanes = f32 __attribute__((vector_size(32)));
using WideWords = u32 __attribute__((vector_size(32)));
using WideInts = s32 __attribute__((vector_size(32)));
inline constexpr u32 kWideLanes = 8;

// The four halves at `at` (red in the low bits), each as floatOfHalf gives it.
[[gnu::always_inline]] inline TexelLanes lanesOfHalves(const u8* at) {
#if defined(__F16C__)
    u64 word;
    std::memcpy(&word, at, sizeof word);
    if (__m128 lanes; floatsOfHalfWord(word, lanes))
        return std::bit_cast<TexelLanes>(lanes);
#endif
    using Halves = u16 __attribute__((vector_size(8)));
    Halves h;
    std::memcpy(&h, at, sizeof h);
    const LaneWords w = __builtin_convertvector(h, LaneWords);
    // Exponent and mantissa under a float's, rebiased (127 - 15); infinities and no-numbers take the
    // full exponent over their mantissa.
    const LaneInts magnitude = std::bit_cast<LaneInts>((w & 0x7FFFu) << 13);
    LaneInts bits = (magnitude + (112 << 23)) | ((magnitude >= (31 << 23)) & 0x7F800000);
    // Zero or a denormal: mantissa x 2^-24, exact (and no denormal float on the way).
    const TexelLanes small =
        __builtin_convertvector(std::bit_cast<LaneInts>(w) & 0x3FF, TexelLanes) * (1.0f / 16777216.0f);
    bits = magnitude < (1 << 23) ? std::bit_cast<LaneInts>(small) : bits;
    return std::bit_cast<TexelLanes>(std::bit_cast<LaneWords>(bits) | (w & 0x8000u) << 16);
}

// The halves of the texel words `first` and `second` (red in the low bits) into `a` and `b`, as
// lanesOfHalves gives them; false, with nothing written, when one of the eight is a denormal (but
// for the processor's conversion, which takes them). Both texels in one register, each step taken
// on a half's sixteen bits: a float's high and low half.
[[gnu::always_inline]] inline bool lanesOfHalfPair(u64 first, u64 second, TexelLanes& a, TexelLanes& b) {
#if defined(__F16C__)
    if (__m128 x, y; floatsOfHalfWord(first, x) && floatsOfHalfWord(second, y)) {
        a = std::bit_cast<TexelLanes>(x);
        b = std::bit_cast<TexelLanes>(y);
        return true;
    }
#endif
    using Pair = u64 __attribute__((vector_size(16)));
    using Halves = u16 __attribute__((vector_size(16)));
    using HalfMask = s16 __attribute__((vector_size(16)));
    const Halves h = std::bit_cast<Halves>(Pair{first, second});
    const Halves exponent = h & 0x7C00;
    const Halves magnitude = h & 0x7FFF;
    const Halves zero = std::bit_cast<Halves>(HalfMask(magnitude == 0));
    const Halves tiny = std::bit_cast<Halves>(HalfMask(exponent == 0)) & ~zero;
    // Each lane all ones or none: one byte mask tells.
    if (_mm_movemask_epi8(std::bit_cast<__m128i>(tiny)) != 0)
        return false;
    // The sign, the exponent rebiased (127 - 15) over the mantissa's top seven bits (a zero keeps
    // its sign alone, an infinity or no-number takes the full exponent); the mantissa's last three.
    const Halves high = (h & 0x8000) | (~zero & ((magnitude >> 3) + 0x3800)) |
                        (std::bit_cast<Halves>(HalfMask(exponent == 0x7C00)) & 0x7F80);
    const Halves low = h << 13;
    a = std::bit_cast<TexelLanes>(__builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11));
    b = std::bit_cast<TexelLanes>(__builtin_shufflevector(low, high, 4, 12, 5, 13, 6, 14, 7, 15));
    return true;
}

// halfOfFloat of each lane, one half to a 32-bit lane: of four lanes or, under AVX, eight
// (`Words` and `Ints` the lanes' words, unsigned and signed).
template <class Words, class Ints, class Lanes> [[gnu::always_inline]] inline Words halfWordsIn(Lanes v) {
    const Words given = std::bit_cast<Words>(v);
    const Words sign = (given >> 16) & 0x8000u;
    const Words bits = given & 0x7FFFFFFFu;
    // Below 2^31 every compare may be signed, which the baseline instructions have.
    const Ints magnitude = std::bit_cast<Ints>(bits);
    // Normal halves: rebiased, 13 bits dropped rounded to even.
    const Words normal = (bits + 0xC8000FFFu + ((bits >> 13) & 1u)) >> 13;
    // Below the smallest normal half the float sum with 0.5 rounds as the half does.
    const Lanes shifted = std::bit_cast<Lanes>(bits) + 0.5f;
    const Words small = std::bit_cast<Words>(shifted) - 0x3F000000u;
    Words half = magnitude < 0x38800000 ? small : normal;
    half = magnitude >= 0x477FF000 ? Words{} + 0x7C00u : half;
    half |= sign;
    return magnitude > 0x7F800000 ? Words{} + 0x7E00u : half;
}
[[gnu::always_inline]] inline LaneWords halfWordsOfLanes(TexelLanes v) {
    return halfWordsIn<LaneWords, LaneInts>(v);
}
// The halves of `a` then `b` (each 0-0xFFFF in its lane) in sixteen-bit lanes: moved into the
// signed range, packed (nothing saturates), moved back.
[[gnu::always_inline]] inline __m128i packedHalves(LaneWords a, LaneWords b) {
    const __m128i packed =
        _mm_packs_epi32(std::bit_cast<__m128i>(a - 0x8000u), std::bit_cast<__m128i>(b - 0x8000u));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// The texel a half-float target keeps for `v`: halfOfFloat of each lane, red in the low bits.
[[gnu::always_inline]] inline u64 halvesOfLanes(TexelLanes v) {
    const LaneWords half = halfWordsOfLanes(v);
    return static_cast<u64>(_mm_cvtsi128_si64(packedHalves(half, half)));
}
// halvesOfLanes of `a` and of `b` into the two texels at `out`.
[[gnu::always_inline]] inline void halvesOfLanePair(TexelLanes a, TexelLanes b, u64* out) {
#if defined(__AVX2__)
    // Both texels' steps in one register, lane for lane those of four.
    const WideWords half =
        halfWordsIn<WideWords, WideInts>(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i words = std::bit_cast<__m256i>(half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     packedHalves(std::bit_cast<LaneWords>(_mm256_castsi256_si128(words)),
                                  std::bit_cast<LaneWords>(_mm256_extracti128_si256(words, 1))));
#else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packedHalves(halfWordsOfLanes(a), halfWordsOfLanes(b)));
#endif
}

// What a point or bilinear read of a one-level A16B16G16R16F texture under clamp addressing on
// both axes needs of its RowSampler, copied out so that a run's loop holds it in registers. Its
// reads take four coordinates at once, two along each axis: (u0, u1, v0, v1). `Linear`: rowLinear's
// read, else rowPoint's.
template <bool Linear> struct HalfClampReader {
    static constexpr u32 kAddressClamp = 3;
    static constexpr bool kPoint = !Linear;
    const u8* bits;
    size_t rowPitch;
    TexelLanes sizes; // width, width, height, height
    LaneInts last;    // the last column and row, likewise
    // The largest coordinate magnitude taken on each axis: within clampedCoord's range, and
    // within 2^22 texels, so that a position in 1/256 texel keeps to 32 bits.
    TexelLanes reach;

    static bool takes(const RowSampler& s) {
        return s.kind == (Linear ? RowSampler::Kind::Linear : RowSampler::Kind::Point) &&
               s.channels != nullptr && s.channels->half && s.channels->texelBytes == 8 &&
               s.address[0] == kAddressClamp && s.address[1] == kAddressClamp;
    }
    static f32 reachOf(f32 size) { return std::min(65536.0f, 4194304.0f / size); }
    explicit HalfClampReader(const RowSampler& s)
        : bits(s.bits), rowPitch(s.rowPitch), sizes{s.widthF, s.widthF, s.heightF, s.heightF},
          last{static_cast<s32>(s.width - 1), static_cast<s32>(s.width - 1), static_cast<s32>(s.height - 1),
               static_cast<s32>(s.height - 1)},
          reach{reachOf(s.widthF), reachOf(s.widthF), reachOf(s.heightF), reachOf(s.heightF)} {}

    // Each coordinate's texel (a bilinear read's low one) and the one after it, clamped, and the
    // weight of that one, as rowLinear and rowPoint form them; false for a coordinate past the
    // reach, no number or infinite (rowLinear and rowPoint take those).
    struct Axes {
        LaneInts low, high;
        TexelLanes weight;
    };
    [[gnu::always_inline]] bool axes(TexelLanes coord, Axes& out) const {
        using Pair = u64 __attribute__((vector_size(16)));
        const TexelLanes magnitude = std::bit_cast<TexelLanes>(std::bit_cast<LaneWords>(coord) & 0x7FFFFFFFu);
        const Pair inside = std::bit_cast<Pair>(magnitude <= reach);
        if ((inside[0] & inside[1]) != ~u64{0})
            return false;
        // snappedSteps(coord x size, less half a texel for a bilinear read), its floor in 32 bits.
        TexelLanes t = coord * sizes;
        if constexpr (Linear)
            t = t - 0.5f;
        const TexelLanes x = t * 256.0f + 0.5f;
#if defined(__SSE4_1__)
        // The floor by the processor's rounding (a float's floor is a float, converted exactly).
        const LaneInts steps =
            std::bit_cast<LaneInts>(_mm_cvttps_epi32(_mm_floor_ps(std::bit_cast<__m128>(x))));
#else
        const LaneInts truncated = __builtin_convertvector(x, LaneInts);
        const LaneInts steps = truncated + (__builtin_convertvector(truncated, TexelLanes) > x);
#endif
        const LaneInts low = steps >> 8;
        out.low = low < 0 ? LaneInts{0, 0, 0, 0} : low > last ? last : low;
        if constexpr (Linear) {
            out.weight = __builtin_convertvector(steps & 255, TexelLanes) / 256.0f;
            const LaneInts next = low + 1;
            out.high = next < 0 ? LaneInts{0, 0, 0, 0} : next > last ? last : next;
        }
        return true;
    }

    [[gnu::always_inline]] const u8* row(s32 y) const {
        return bits + static_cast<size_t>(y) * rowPitch;
    }
    [[gnu::always_inline]] static u64 word(const u8* row, s32 x) {
        u64 w;
        std::memcpy(&w, row + static_cast<size_t>(x) * 8, 8);
        return w;
    }
    [[gnu::always_inline]] static TexelLanes texel(const u8* row, s32 x) {
        return lanesOfHalves(row + static_cast<size_t>(x) * 8);
    }
    // The texels at columns x0 and x1 of a row.
    [[gnu::always_inline]] static void texels(const u8* row, s32 x0, s32 x1, TexelLanes& a, TexelLanes& b) {
#if defined(__F16C__) && defined(__AVX__)
        // Both texels in one register (one load where they are neighbours), converted at once when
        // none of the eight halves is a no-number (the conversion would quiet it).
        const __m128i both =
            x1 == x0 + 1
                ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(x0) * 8))
                : _mm_set_epi64x(static_cast<long long>(word(row, x1)),
                                 static_cast<long long>(word(row, x0)));
        const __m128i nan =
            _mm_cmpgt_epi16(_mm_and_si128(both, _mm_set1_epi16(0x7FFF)), _mm_set1_epi16(0x7C00));
        if (_mm_testz_si128(nan, nan)) [[likely]] {
            const __m256 lanes = _mm256_cvtph_ps(both);
            a = std::bit_cast<TexelLanes>(_mm256_castps256_ps128(lanes));
            b = std::bit_cast<TexelLanes>(_mm256_extractf128_ps(lanes, 1));
            return;
        }
#endif
        if (!lanesOfHalfPair(word(row, x0), word(row, x1), a, b)) [[unlikely]] {
            a = texel(row, x0);
            b = texel(row, x1);
        }
    }

    // The sample at axis lane `a` (0 or 1) and lane `b` (2 or 3) of `axes`: the texel itself, or
    // rowLinear's corners in its order, with its weights, those of weight 0 left out.
    [[gnu::always_inline]] TexelLanes sample(const Axes& axes, u32 a, u32 b) const {
        if constexpr (!Linear)
            return texel(row(axes.low[b]), axes.low[a]);
        const f32 wx = axes.weight[a], wy = axes.weight[b];
        const f32 lx = 1.0f - wx, ly = 1.0f - wy;
        const f32 w0 = lx * ly, w1 = wx * ly, w2 = lx * wy, w3 = wx * wy;
        const s32 x0 = axes.low[a], x1 = axes.high[a];
        TexelLanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        TexelLanes t0, t1;
        if (w0 != 0.0f || w1 != 0.0f) {
            texels(row(axes.low[b]), x0, x1, t0, t1);
            if (w0 != 0.0f)
                sum += t0 * w0;
            if (w1 != 0.0f)
                sum += t1 * w1;
        }
        if (w2 != 0.0f || w3 != 0.0f) {
            texels(row(axes.high[b]), x0, x1, t0, t1);
            if (w2 != 0.0f)
                sum += t0 * w2;
            if (w3 != 0.0f)
                sum += t1 * w3;
        }
        return sum;
    }
};

} // namespace port::gpu
