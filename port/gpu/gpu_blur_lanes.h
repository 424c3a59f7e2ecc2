#pragma once

// Bilinear reads of eight pixels at once, a pixel a lane, for the blur family's run forms: each
// pixel's steps, corner weights and corner sums as the sampler's bilinear form works them out for
// that pixel alone, so every lane has its bits.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_tap_lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace port::gpu {

// A level whose texels the reads below take themselves: one 2D level, bilinear, four bytes a texel
// with red, green and blue a byte each at bits 16, 8 and 0 that read as byte / 255 (alpha too,
// else 1), rows and height below 2^15.
inline bool blurLanesRead(const RowSampler& s) {
    if (s.kind != RowSampler::Kind::Linear || s.lod || s.channels == nullptr || s.bits == nullptr ||
        s.width == 0 || s.height == 0 || s.rowPitch >= 32768 || s.height >= 32768)
        return false;
    const ChannelTables& t = *s.channels;
    return !t.half && t.unitChannels && t.texelBytes == 4 && t.shift[0] == 16 && t.shift[1] == 8 &&
           t.shift[2] == 0 && t.mask[0] == 0xFF && t.mask[1] == 0xFF && t.mask[2] == 0xFF &&
           ((t.shift[3] == 24 && t.mask[3] == 0xFF) || t.mask[3] == 0);
}

// The byte channels' places in a texel: red, green, blue, alpha.
constexpr s32 kBlurChannelShifts[4] = {16, 8, 0, 24};

// Eight texels' channel at bit `shift`, bytes / 255; alpha reads 1 in a picture without it.
[[gnu::always_inline]] inline WideLanes blurChannel8(WideInts texels, s32 shift, bool alpha) {
    if (shift == 24 && !alpha)
        return WideLanes{} + 1.0f;
    return __builtin_convertvector((texels >> shift) & 0xFF, WideLanes) / 255.0f;
}

// blurLinear8's sums where every lane reads inside the level, all from one pair of rows and from
// eight texels of them and the one after (the pixels of a row whose taps lie about a texel apart):
// each texel's channels converted once for the lanes that read it, and handed to each lane's
// corners by its place, the same values the lane reads itself. False, nothing written, otherwise.
template <u32 Channels>
[[gnu::always_inline]] inline bool
blurLinearWindow(const RowSampler& s, WideInts lowU, WideInts lowV, WideInts fast, WideInts stepY, bool alpha,
                 WideLanes w00, WideLanes w10, WideLanes w01, WideLanes w11, WideLanes out[Channels]) {
    using W = WideLanes;
    using WI = WideInts;
    const __m256i rows = std::bit_cast<__m256i>(lowV), columns = std::bit_cast<__m256i>(lowU);
    if (_mm256_movemask_ps(std::bit_cast<__m256>(fast)) != 255 ||
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(rows, _mm256_set1_epi32(lowV[0])))) != 255)
        return false;
    // The first and last column the lanes take.
    __m256i low = _mm256_min_epi32(columns, _mm256_permute2x128_si256(columns, columns, 1));
    __m256i high = _mm256_max_epi32(columns, _mm256_permute2x128_si256(columns, columns, 1));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
    const s32 first = _mm256_cvtsi256_si32(low), last = _mm256_cvtsi256_si32(high);
    if (last - first > 7 || static_cast<u32>(first) + 8 >= s.width)
        return false;
    // A lane of weight 0 on the lower row reads the upper one too: +0 whichever texel it is.
    const bool down = _mm256_movemask_ps(std::bit_cast<__m256>(stepY != 0)) != 0;
    const u8* top = s.bits + static_cast<size_t>(lowV[0]) * s.rowPitch + static_cast<size_t>(first) * 4;
    const u8* bottom = down ? top + s.rowPitch : top;
    const WI topTexels = std::bit_cast<WI>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)));
    const WI bottomTexels = std::bit_cast<WI>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom)));
    // The texel after the eight on each row, its bytes a lane each (blue, green, red, alpha), converted
    // as every texel's bytes are.
    u32 after[2];
    std::memcpy(&after[0], top + 32, 4);
    std::memcpy(&after[1], bottom + 32, 4);
    const W afterBytes =
        __builtin_convertvector(std::bit_cast<WI>(_mm256_cvtepu8_epi32(_mm_setr_epi32(
                                    static_cast<s32>(after[0]), static_cast<s32>(after[1]), 0, 0))),
                                W) /
        255.0f;
    const __m256i place = std::bit_cast<__m256i>(lowU - first);
    const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const auto channel = [alpha](WI texels, s32 shift) { return blurChannel8(texels, shift, alpha); };
    // A row's texels of a channel at each lane's place and the place after it.
    const auto corners = [&](WI texels, s32 shift, u32 afterLane, W& left, W& right) {
        const __m256 values = std::bit_cast<__m256>(channel(texels, shift));
        const __m256 extra = shift == 24 && !alpha
                                 ? values
                                 : _mm256_permutevar8x32_ps(std::bit_cast<__m256>(afterBytes),
                                                            _mm256_set1_epi32(static_cast<s32>(afterLane)));
        const __m256 shifted = _mm256_blend_ps(_mm256_permutevar8x32_ps(values, next), extra, 0x80);
        left = std::bit_cast<W>(_mm256_permutevar8x32_ps(values, place));
        right = std::bit_cast<W>(_mm256_permutevar8x32_ps(shifted, place));
    };
#pragma GCC unroll 4
    for (u32 j = 0; j < Channels; ++j) {
        const u32 byte = static_cast<u32>(kBlurChannelShifts[j]) / 8;
        W t00, t10, t01, t11;
        corners(topTexels, kBlurChannelShifts[j], byte, t00, t10);
        corners(bottomTexels, kBlurChannelShifts[j], 4 + byte, t01, t11);
        // As the bilinear form sums a texel's channels: corner by corner.
        W total = t00 * w00;
        total += t10 * w10;
        total += t01 * w01;
        total += t11 * w11;
        out[j] = total;
    }
    return true;
}

// The samples at (u, v) of a level blurLanesRead takes, lane by lane: out[0] red, out[1] green,
// out[2] blue and, where `Channels` is 4, out[3] alpha. A lane whose corners leave the level, or
// whose coordinate lies too far off, is read alone through the sampler's four-pixel form.
template <u32 Channels>
[[gnu::always_inline]] inline void blurLinear8(const RowSampler& s, WideLanes u, WideLanes v,
                                               WideLanes out[Channels]) {
    using W = WideLanes;
    using WI = WideInts;
    using WU = WideWords;
    const W none = {}, coordReach = none + 65536.0f, texelReach = none + 4194304.0f;
    const W tu = u * s.widthF, tv = v * s.heightF;
    const WI reached = lanesWithin(u, coordReach) & lanesWithin(v, coordReach) & lanesWithin(tu, texelReach) &
                       lanesWithin(tv, texelReach);
    // The snapped steps in 1/256 texel by the processor's floor (a float's floor converts
    // exactly); a lane out of reach works them out at 0 and goes alone.
    const auto stepsOf = [&reached](W t) {
        const W x = (t - 0.5f) * 256.0f + 0.5f;
        return std::bit_cast<WI>(_mm256_cvttps_epi32(_mm256_floor_ps(std::bit_cast<__m256>(x)))) & reached;
    };
    const WI stepsU = stepsOf(tu), stepsV = stepsOf(tv);
    const WI lowU = stepsU >> 8, lowV = stepsV >> 8, fractionU = stepsU & 255, fractionV = stepsV & 255;
    const W weightU = __builtin_convertvector(fractionU, W) * (1.0f / 256.0f);
    const W weightV = __builtin_convertvector(fractionV, W) * (1.0f / 256.0f);
    const W lowerU = 1.0f - weightU, lowerV = 1.0f - weightV;
    const W w00 = lowerU * lowerV, w10 = weightU * lowerV, w01 = lowerU * weightV, w11 = weightU * weightV;
    // A corner of weight 0 weighs +0 whichever texel it reads: each row's two texels are read
    // together, the next one inside the row too.
    const WI width = WI{} + static_cast<s32>(s.width), height = WI{} + static_cast<s32>(s.height);
    const WI stepY = (fractionV != 0) & 1;
    const WI fast = reached & (lowU >= 0) & (lowU + 1 < width) & (lowV >= 0) & (lowV + stepY < height);
    const bool alpha = s.channels->mask[3] != 0;
    if (blurLinearWindow<Channels>(s, lowU, lowV, fast, stepY, alpha, w00, w10, w01, w11, out))
        return;
    // Each row's offset in bytes (below 2^30 in a lane that reads its own); lanes that go alone
    // read the first texel, out of the way.
    const WU keep = std::bit_cast<WU>(fast), pitch = WU{} + static_cast<u32>(s.rowPitch);
    const WU top = (std::bit_cast<WU>(lowV) * pitch + std::bit_cast<WU>(lowU) * 4u) & keep;
    const WU bottom = top + (std::bit_cast<WU>(stepY) & keep) * pitch;
    alignas(32) u32 tops[8], bottoms[8];
    std::memcpy(tops, &top, sizeof tops);
    std::memcpy(bottoms, &bottom, sizeof bottoms);
    // A row's texel pairs of lanes 0, 1, 4, 5 and of lanes 2, 3, 6, 7; then each corner's texels, a
    // lane a pixel in order.
    const auto pair = [&s](u32 first, u32 second) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.bits + first));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(s.bits + second)));
    };
    const auto rowTexels = [&](const u32* at, WI& left, WI& right) {
        const __m256 a = _mm256_castsi256_ps(
            _mm256_inserti128_si256(_mm256_castsi128_si256(pair(at[0], at[1])), pair(at[4], at[5]), 1));
        const __m256 b = _mm256_castsi256_ps(
            _mm256_inserti128_si256(_mm256_castsi128_si256(pair(at[2], at[3])), pair(at[6], at[7]), 1));
        left = std::bit_cast<WI>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        right = std::bit_cast<WI>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    WI t00, t10, t01, t11;
    rowTexels(tops, t00, t10);
    rowTexels(bottoms, t01, t11);
    const auto channel = [alpha](WI texels, s32 shift) { return blurChannel8(texels, shift, alpha); };
    // As the bilinear form sums a texel's channels: corner by corner.
    const auto channelSum = [&](s32 shift) {
        W total = channel(t00, shift) * w00;
        total += channel(t10, shift) * w10;
        total += channel(t01, shift) * w01;
        total += channel(t11, shift) * w11;
        return total;
    };
#pragma GCC unroll 4
    for (u32 j = 0; j < Channels; ++j)
        out[j] = channelSum(kBlurChannelShifts[j]);
    const u32 alone = ~static_cast<u32>(_mm256_movemask_ps(std::bit_cast<__m256>(fast))) & 255u;
    if (alone != 0) [[unlikely]] {
        alignas(32) f32 us[8], vs[8], lanes[Channels][8];
        std::memcpy(us, &u, sizeof u);
        std::memcpy(vs, &v, sizeof v);
        std::memcpy(lanes, out, sizeof lanes);
        for (u32 l = 0; l < 8; ++l) {
            if (((alone >> l) & 1) == 0)
                continue;
            f32 sample[4][4];
            rowLinear4(s, us + (l & 4), vs + (l & 4), 1u << (l & 3), sample);
#pragma GCC unroll 4
            for (u32 j = 0; j < Channels; ++j)
                lanes[j][l] = sample[l & 3][j];
        }
        std::memcpy(out, lanes, sizeof lanes);
    }
}

// Eight pixels' first input (u, v) from pixel `first` of the run, a pixel a lane; lanes past the
// run repeat its last pixel.
[[gnu::always_inline]] inline void runCoords8(const RowShading& row, u32 first, WideLanes coords[2]) {
    alignas(32) f32 at[2][8];
    for (u32 l = 0; l < 8; ++l) {
        const f32* input = row.inputs[std::min(first + l, row.count - 1)][0];
        at[0][l] = input[0];
        at[1][l] = input[1];
    }
    std::memcpy(&coords[0], at[0], sizeof coords[0]);
    std::memcpy(&coords[1], at[1], sizeof coords[1]);
}

} // namespace port::gpu
#endif
