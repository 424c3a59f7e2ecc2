#pragma once

// std::exp of four or eight floats at once, each lane the bits std::exp gives it: the run forms'
// exponential, so a march in lanes keeps the pictures of the one-pixel forms.

#include "port/sys/types.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cmath>

namespace port::gpu {

using ExpLanes = f32 __attribute__((vector_size(16)));
using ExpWide = f32 __attribute__((vector_size(32)));

// In double: x = m ln2 + r, |r| <= ln2 / 2, e^x = 2^m e^r with e^r to its ninth power, within
// 2^-36 of the exact value. A float result rounds as the exact value does unless that lies within
// 2^-32 of it of a midpoint between two floats, which libm's expf (within 2^-33 before its
// rounding) cannot cross: such lanes, and those whose result is not a normal float (x < -87,
// x > 0, NaN), take std::exp itself.
#if defined(__AVX2__)
// The double e^x of four lanes as above; the lanes whose result lies near a midpoint (bit l).
[[gnu::always_inline]] inline u32 expDoubles(__m128 xs, __m256d& y) {
    const __m256d xd = _mm256_cvtps_pd(xs);
    // m in the low bits of `shifted`: x / ln2 rounded to a whole number by the addition.
    const __m256d shifter = _mm256_set1_pd(0x1.8p52);
    const __m256d shifted =
        _mm256_add_pd(_mm256_mul_pd(xd, _mm256_set1_pd(1.0 / 0.69314718055994530942)), shifter);
    const __m256d m = _mm256_sub_pd(shifted, shifter);
    const __m256d r = _mm256_sub_pd(xd, _mm256_mul_pd(m, _mm256_set1_pd(0.69314718055994530942)));
    // 2^m: m's low bits moved into the exponent (m >= -126 where the result is kept).
    const __m256i power = _mm256_slli_epi64(_mm256_castpd_si256(shifted), 52);
    const __m256d r2 = _mm256_mul_pd(r, r), r4 = _mm256_mul_pd(r2, r2);
    const auto pair = [&](f64 a, f64 b) {
        return _mm256_add_pd(_mm256_set1_pd(a), _mm256_mul_pd(r, _mm256_set1_pd(b)));
    };
    const __m256d low = _mm256_add_pd(pair(1.0, 1.0), _mm256_mul_pd(r2, pair(1.0 / 2, 1.0 / 6)));
    const __m256d middle =
        _mm256_add_pd(pair(1.0 / 24, 1.0 / 120), _mm256_mul_pd(r2, pair(1.0 / 720, 1.0 / 5040)));
    const __m256d p = _mm256_add_pd(
        low, _mm256_mul_pd(r4, _mm256_add_pd(middle, _mm256_mul_pd(r4, pair(1.0 / 40320, 1.0 / 362880)))));
    y = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), power));
    // The 29 bits a float drops: a midpoint is 1 then zeros; 2^21 units of the double's last place
    // are at least 2^-32 of the value.
    const __m256i dropped =
        _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x((s64{1} << 29) - 1)),
                         _mm256_set1_epi64x(s64{1} << 28));
    const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(s64{1} << 21), dropped),
                                          _mm256_cmpgt_epi64(dropped, _mm256_set1_epi64x(-(s64{1} << 21))));
    return static_cast<u32>(_mm256_movemask_pd(_mm256_castsi256_pd(near)));
}
// The lanes (bit l) whose x lies outside the range whose result the double form keeps.
[[gnu::always_inline]] inline u32 expOutside(__m128 xs) {
    const __m128 normal =
        _mm_and_ps(_mm_cmpge_ps(xs, _mm_set1_ps(-87.0f)), _mm_cmple_ps(xs, _mm_setzero_ps()));
    return ~static_cast<u32>(_mm_movemask_ps(normal)) & 0xF;
}
#endif

// std::exp of each lane.
[[gnu::always_inline]] inline ExpLanes expLanes(ExpLanes x) {
#if defined(__AVX2__)
    const __m128 xs = __m128(x);
    __m256d y;
    const u32 near = expDoubles(xs, y);
    ExpLanes out = ExpLanes(_mm256_cvtpd_ps(y));
    const u32 others = expOutside(xs) | near;
    if (others != 0) [[unlikely]]
        for (u32 l = 0; l < 4; ++l)
            if ((others >> l & 1) != 0)
                out[l] = std::exp(x[l]);
    return out;
#else
    return ExpLanes{std::exp(x[0]), std::exp(x[1]), std::exp(x[2]), std::exp(x[3])};
#endif
}

// expLanes of eight lanes: the two halves' double forms side by side, so their chains overlap.
[[gnu::always_inline]] inline void expWide(const ExpWide& x, ExpWide& out) {
#if defined(__AVX2__)
    const __m128 low = __m128(__builtin_shufflevector(x, x, 0, 1, 2, 3));
    const __m128 high = __m128(__builtin_shufflevector(x, x, 4, 5, 6, 7));
    __m256d yLow, yHigh;
    const u32 nearLow = expDoubles(low, yLow), nearHigh = expDoubles(high, yHigh);
    out = ExpWide(_mm256_set_m128(_mm256_cvtpd_ps(yHigh), _mm256_cvtpd_ps(yLow)));
    const u32 others = (expOutside(low) | nearLow) | (expOutside(high) | nearHigh) << 4;
    if (others != 0) [[unlikely]]
        for (u32 l = 0; l < 8; ++l)
            if ((others >> l & 1) != 0)
                out[l] = std::exp(x[l]);
#else
    for (u32 l = 0; l < 8; ++l)
        out[l] = std::exp(x[l]);
#endif
}

} // namespace port::gpu
