#pragma once

// A receive pass's look-ups and a float map's kernel, four at a time in SSE lanes: each lane the
// one-look-up form's operations of gpu_shadow_sampling.h in their order, so each gives its bits.

#include "port/gpu/gpu_shadow_sampling.h"

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace port::gpu::shadow {

// Look-ups kept as columns, one look-up a row, so four of them load as lanes. Past the last one
// the columns repeat it, up to a whole group of lanes.
template <u32 N> struct LookupColumns {
    static constexpr u32 kCapacity = (N + 3) / 4 * 4;
    alignas(16) f32 u[kCapacity], v[kCapacity], d[kCapacity];
    alignas(16) f32 u0[kCapacity], v0[kCapacity], u1[kCapacity], v1[kCapacity];

    void put(u32 at, f32 lookupU, f32 lookupV, f32 depth, const Area& area) {
        u[at] = lookupU;
        v[at] = lookupV;
        d[at] = depth;
        u0[at] = area.u0;
        v0[at] = area.v0;
        u1[at] = area.u1;
        v1[at] = area.v1;
    }
    void put(u32 at, const MapLookup& a) { put(at, a.u, a.v, a.d, a.area); }
    MapLookup get(u32 at) const {
        MapLookup a;
        a.u = u[at];
        a.v = v[at];
        a.d = d[at];
        a.area = {u0[at], v0[at], u1[at], v1[at]};
        a.placed = true;
        return a;
    }
    // The lanes after `count` look-ups, up to the next group of four, repeat the last.
    void pad(u32 count) {
        for (u32 at = count; count > 0 && at % 4 != 0; ++at)
            put(at, get(count - 1));
    }
};

// Where receiverLookups' point form reads for four world points `p` at once: `u`, `v`, `d` and the
// area's corners (`area`: u0, v0, u1, v1). Bit i of the result: lane i is placed (its direction
// from the light not zero); bit i of `alone`: lane i's direction has a coordinate that is not a
// number, and its look-up is to be made by receiverLookups itself.
struct PointLanes {
    __m128 u, v, d, area[4];
    u32 placed = 0, alone = 0;
};
inline PointLanes pointLookups4(const f32* block, const f32* const p[4]) {
    PointLanes out;
    const __m128 vx =
        _mm_sub_ps(_mm_setr_ps(p[0][0], p[1][0], p[2][0], p[3][0]), _mm_set1_ps(block[kWordLightPosition]));
    const __m128 vy = _mm_sub_ps(_mm_setr_ps(p[0][1], p[1][1], p[2][1], p[3][1]),
                                 _mm_set1_ps(block[kWordLightPosition + 1]));
    const __m128 vz = _mm_sub_ps(_mm_setr_ps(p[0][2], p[1][2], p[2][2], p[3][2]),
                                 _mm_set1_ps(block[kWordLightPosition + 2]));
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
    const __m128 ax = _mm_andnot_ps(sign, vx), ay = _mm_andnot_ps(sign, vy), az = _mm_andnot_ps(sign, vz);
    // Without a not-a-number, the larger of the three is std::max's.
    const __m128 ordered = _mm_and_ps(_mm_cmpord_ps(ax, ay), _mm_cmpord_ps(az, az));
    out.alone = static_cast<u32>(_mm_movemask_ps(ordered)) ^ 0xFu;
    const __m128 major = _mm_max_ps(_mm_max_ps(ax, ay), az);
    out.placed = static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(major, zero)));
    const auto pick = [](__m128 m, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    };
    const __m128 onX = _mm_and_ps(_mm_cmpge_ps(ax, ay), _mm_cmpge_ps(ax, az));
    const __m128 onY = _mm_andnot_ps(onX, _mm_cmpge_ps(ay, az));
    const __m128 onZ = _mm_andnot_ps(_mm_or_ps(onX, onY), _mm_cmpeq_ps(zero, zero));
    const __m128 xPos = _mm_cmpgt_ps(vx, zero), yPos = _mm_cmpgt_ps(vy, zero), zPos = _mm_cmpgt_ps(vz, zero);
    const __m128 minusX = _mm_xor_ps(vx, sign), minusZ = _mm_xor_ps(vz, sign);
    // Faces +x 0, -x 1, +y 2, -y 3, +z 4, -z 5: column index % 3, row index / 3 of the atlas.
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 column =
        pick(onX, _mm_andnot_ps(xPos, one), pick(onY, _mm_and_ps(yPos, two), pick(zPos, one, two)));
    const __m128 row = _mm_or_ps(_mm_and_ps(onY, _mm_andnot_ps(yPos, one)), _mm_and_ps(onZ, one));
    const __m128 right = pick(onX, pick(xPos, minusZ, vz), pick(onY, vx, pick(zPos, vx, minusX)));
    const __m128 up = pick(onY, pick(yPos, minusZ, vz), vy);
    const __m128 fx = _mm_div_ps(right, major), fy = _mm_div_ps(up, major);

    const f32 marginU = block[kWordAtlas], marginV = block[kWordAtlas + 1];
    const f32 sizeU = block[kWordAtlas + 2], sizeV = block[kWordAtlas + 3];
    const __m128 tileU = _mm_set1_ps(sizeU + 2.0f * marginU), tileV = _mm_set1_ps(sizeV + 2.0f * marginV);
    const __m128 half = _mm_set1_ps(0.5f);
    out.u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(column, tileU), _mm_set1_ps(marginU)),
                       _mm_mul_ps(_mm_add_ps(half, _mm_mul_ps(half, fx)), _mm_set1_ps(sizeU)));
    out.v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(row, tileV), _mm_set1_ps(marginV)),
                       _mm_mul_ps(_mm_sub_ps(half, _mm_mul_ps(half, fy)), _mm_set1_ps(sizeV)));
    out.area[0] = _mm_mul_ps(column, tileU);
    out.area[1] = _mm_mul_ps(row, tileV);
    out.area[2] = _mm_mul_ps(_mm_add_ps(column, one), tileU);
    out.area[3] = _mm_mul_ps(_mm_add_ps(row, one), tileV);
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
    out.d = _mm_mul_ps(_mm_sub_ps(length, _mm_set1_ps(block[kWordDistanceBias])),
                       _mm_set1_ps(block[kWordInverseRange]));
    return out;
}

// Where receiverLookups' matrix form reads for four world points `p` at once, lane i through matrix
// `m[i]` (its cascade's, or the one at word 12): `u`, `v` and `d` (the distance form's where
// `distance`, else the depth through the matrix). Bit i of `placed`: lane i lies in front of the
// shadow camera. The area is the whole map.
struct MatrixLanes {
    __m128 u, v, d;
    u32 placed = 0;
};
// kShared: every lane's matrix is the first's, each of its words taken once for the four.
template <bool kShared>
[[gnu::always_inline]] inline MatrixLanes matrixLookupsOf(const f32* block, const f32* const m[4],
                                                          const f32* const p[4], bool distance) {
    const __m128 px = _mm_setr_ps(p[0][0], p[1][0], p[2][0], p[3][0]);
    const __m128 py = _mm_setr_ps(p[0][1], p[1][1], p[2][1], p[3][1]);
    const __m128 pz = _mm_setr_ps(p[0][2], p[1][2], p[2][2], p[3][2]);
    const auto column = [&](u32 k) {
        const auto at = [&](u32 w) {
            return kShared ? _mm_set1_ps(m[0][w]) : _mm_setr_ps(m[0][w], m[1][w], m[2][w], m[3][w]);
        };
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, at(k)), _mm_mul_ps(py, at(4 + k))),
                                     _mm_mul_ps(pz, at(8 + k))),
                          at(12 + k));
    };
    MatrixLanes out;
    const __m128 w = column(3);
    out.placed = static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(w, _mm_setzero_ps())));
    out.u = _mm_div_ps(column(0), w);
    out.v = _mm_div_ps(column(1), w);
    if (!distance) {
        out.d = _mm_div_ps(column(2), w);
        return out;
    }
    const __m128 vx = _mm_sub_ps(px, _mm_set1_ps(block[kWordLightPosition]));
    const __m128 vy = _mm_sub_ps(py, _mm_set1_ps(block[kWordLightPosition + 1]));
    const __m128 vz = _mm_sub_ps(pz, _mm_set1_ps(block[kWordLightPosition + 2]));
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
    out.d = _mm_mul_ps(_mm_sub_ps(length, _mm_set1_ps(block[kWordDistanceBias])),
                       _mm_set1_ps(block[kWordInverseRange]));
    return out;
}
inline MatrixLanes matrixLookups4(const f32* block, const f32* const m[4], const f32* const p[4],
                                  bool distance) {
    if (m[0] == m[1] && m[0] == m[2] && m[0] == m[3])
        return matrixLookupsOf<true>(block, m, p, distance);
    return matrixLookupsOf<false>(block, m, p, distance);
}

// The matrices receiverLookups' matrix form reads four pixels through, lane i at view depth
// `viewDepth[i]`: matrix[0] the cascade's (the one at word 12 without cascades, or past the last),
// matrix[1] the next cascade's where the pixel blends into it, else matrix[0] again; `blend` the
// blend; bit i of `inside` where a cascade takes the pixel, of `two` where it blends.
struct CascadeLanes {
    const f32* matrix[2][4];
    f32 blend[4];
    u32 inside = 0, two = 0;
};
// cascadeAt's per-draw terms for each cascade: its far end, the depth its blend starts past (its
// end less its span), its span and whether it blends into the next, worked out as cascadeAt does.
struct CascadeBands {
    bool cascades = false, blend = false;
    f32 end[kMaxCascades] = {}, from[kMaxCascades] = {}, span[kMaxCascades] = {};
    bool blends[kMaxCascades] = {};
    CascadeBands(const Form& form, const f32* block) : cascades(form.cascades), blend(form.blend) {
        if (!cascades)
            return;
        const f32* splits = block + kWordSplits;
        f32 start = 0.0f;
        for (u32 i = 0; i < kMaxCascades; ++i) {
            end[i] = splits[i];
            span[i] = (end[i] - start) * kCascadeBlendShare;
            from[i] = end[i] - span[i];
            blends[i] = i + 1 < kMaxCascades && splits[i + 1] > end[i] && span[i] > 0.0f;
            start = end[i];
        }
    }
};

// cascadeLanes of four view depths in lanes, the bands' terms taken once a draw: each lane
// cascadeAt's compares and its one division, in lanes. The depths come in a register: four floats
// just stored one by one and loaded as one would wait on the stores.
[[gnu::always_inline]] inline CascadeLanes cascadeLanes(const CascadeBands& bands, const f32* block,
                                                        __m128 depth) {
    CascadeLanes out;
    const f32* whole = block + kWordMatrix;
    if (!bands.cascades) {
        for (u32 lane = 0; lane < 4; ++lane) {
            out.matrix[0][lane] = out.matrix[1][lane] = whole;
            out.blend[lane] = 0.0f;
        }
        out.inside = 0xF;
        return out;
    }
    // The first cascade whose end reaches the depth takes it (a depth not a number none).
    static_assert(kMaxCascades == 3);
    const __m128 in0 = _mm_cmple_ps(depth, _mm_set1_ps(bands.end[0]));
    const __m128 in1 = _mm_andnot_ps(in0, _mm_cmple_ps(depth, _mm_set1_ps(bands.end[1])));
    const __m128 in2 = _mm_andnot_ps(_mm_or_ps(in0, in1), _mm_cmple_ps(depth, _mm_set1_ps(bands.end[2])));
    __m128 from = _mm_setzero_ps(), span = _mm_setzero_ps(), blends = _mm_setzero_ps();
    const __m128 in[2] = {in0, in1};
    for (u32 i = 0; i < 2; ++i) {
        if (!bands.blends[i])
            continue;
        from = _mm_or_ps(from, _mm_and_ps(in[i], _mm_set1_ps(bands.from[i])));
        span = _mm_or_ps(span, _mm_and_ps(in[i], _mm_set1_ps(bands.span[i])));
        blends = _mm_or_ps(blends, in[i]);
    }
    // A lane that does not blend keeps cascadeAt's 0; the others divide as it does.
    const __m128 moving = _mm_and_ps(blends, _mm_cmpgt_ps(depth, from));
    const __m128 blend = _mm_and_ps(moving, _mm_div_ps(_mm_sub_ps(depth, from), span));
    _mm_storeu_ps(out.blend, blend);
    const u32 second = static_cast<u32>(_mm_movemask_ps(in1)), third = static_cast<u32>(_mm_movemask_ps(in2));
    out.inside = static_cast<u32>(_mm_movemask_ps(in0)) | second | third;
    out.two = bands.blend ? static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(blend, _mm_setzero_ps()))) : 0u;
#if defined(__AVX2__)
    // Each lane's matrix a cascade's 64 bytes on, the next one's 64 more where it blends.
    const __m128i cascade = _mm_sub_epi32(
        _mm_setzero_si128(),
        _mm_add_epi32(_mm_castps_si128(in1), _mm_add_epi32(_mm_castps_si128(in2), _mm_castps_si128(in2))));
    const __m256i own = _mm256_add_epi64(_mm256_set1_epi64x(reinterpret_cast<s64>(whole)),
                                         _mm256_slli_epi64(_mm256_cvtepu32_epi64(cascade), 6));
    const __m128i next = _mm_castps_si128(_mm_cmpgt_ps(blend, _mm_setzero_ps()));
    const __m256i then = _mm256_add_epi64(
        own, bands.blend ? _mm256_and_si256(_mm256_cvtepi32_epi64(next), _mm256_set1_epi64x(64))
                         : _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.matrix[0]), own);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.matrix[1]), then);
#else
    for (u32 lane = 0; lane < 4; ++lane) {
        const u32 cascade = (second >> lane & 1u) + (third >> lane & 1u) * 2u;
        out.matrix[0][lane] = whole + 16 * cascade;
        out.matrix[1][lane] = out.matrix[0][lane] + ((out.two >> lane & 1u) != 0 ? 16 : 0);
    }
#endif
    return out;
}

// The same of four depths in memory, a lane at a time through cascadeAt.
[[gnu::always_inline]] inline CascadeLanes cascadeLanes(const Form& form, const f32* block,
                                                        const f32 viewDepth[4]) {
    CascadeLanes out;
    for (u32 lane = 0; lane < 4; ++lane) {
        f32 blend = 0.0f;
        const u32 cascade = form.cascades ? cascadeAt(block + kWordSplits, viewDepth[lane], blend) : 0;
        const bool inside = cascade < kMaxCascades;
        const bool two = inside && form.blend && blend > 0.0f;
        out.matrix[0][lane] = block + kWordMatrix + 16 * (inside ? cascade : 0);
        out.matrix[1][lane] = two ? out.matrix[0][lane] + 16 : out.matrix[0][lane];
        out.blend[lane] = blend;
        out.inside |= (inside ? 1u : 0u) << lane;
        out.two |= (two ? 1u : 0u) << lane;
    }
    return out;
}

// Bit i: lane i's look-up takes a tap (lookupReads of a placed look-up).
inline u32 lanesRead(__m128 u, __m128 v, __m128 d, const __m128 area[4]) {
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, area[0]), _mm_cmple_ps(u, area[2])),
                                 _mm_and_ps(_mm_cmpge_ps(v, area[1]), _mm_cmple_ps(v, area[3])));
    return static_cast<u32>(_mm_movemask_ps(_mm_and_ps(in, _mm_cmplt_ps(d, _mm_set1_ps(1.0f)))));
}

// Whether every lane's tap columns `columns` (`edge` of them, per tap four lanes) are neighbours
// from their first on, inside a float map of `width` texels with room for neighbourTaps' loads:
// neighbourColumns of each lane at once.
[[gnu::always_inline]] inline bool neighbourLanes(const s32 (*columns)[4], u32 edge, u32 width) {
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(columns[0]));
    const __m128i end = _mm_add_epi32(first, _mm_set1_epi32(static_cast<s32>(std::max(edge, 4u))));
    __m128i neighbours = _mm_andnot_si128(_mm_cmplt_epi32(first, _mm_setzero_si128()),
                                          _mm_cmplt_epi32(end, _mm_set1_epi32(static_cast<s32>(width) + 1)));
    for (u32 i = 1; i < edge; ++i)
        neighbours = _mm_and_si128(
            neighbours, _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(columns[i])),
                                        _mm_add_epi32(first, _mm_set1_epi32(static_cast<s32>(i)))));
    return _mm_movemask_ps(_mm_castsi128_ps(neighbours)) == 0xF;
}

// neighbourTaps of four look-ups at once, each lane's taps over its rows `rows` (texel row indices,
// per kernel row four lanes) from its column `first` on, against its `depth`: a tap row's texels
// compared in one or two loads, each lane's counts kept by tap column and summed at the end.
[[gnu::always_inline]] inline __m128i neighbourTaps4(const u8* bits, size_t pitch, const s32 first[4],
                                                     const s32 (*rows)[4], u32 edge, __m128 depth) {
    const __m128i lowMask = firstLoadTaps(edge), highMask = secondLoadTaps(edge);
    __m128i sums[4];
#if defined(__AVX2__)
    // Two lanes a pass: the first's tap row in the low half, the second's in the high.
    const __m256 bias8 = _mm256_set1_ps(kReceiveBias);
    const __m256i lowMask8 = _mm256_set_m128i(lowMask, lowMask),
                  highMask8 = _mm256_set_m128i(highMask, highMask);
    for (u32 lane = 0; lane < 4; lane += 2) {
        const __m256 d = _mm256_permutevar8x32_ps(
            _mm256_castps128_ps256(depth),
            _mm256_setr_epi32(static_cast<s32>(lane), static_cast<s32>(lane), static_cast<s32>(lane),
                              static_cast<s32>(lane), static_cast<s32>(lane + 1), static_cast<s32>(lane + 1),
                              static_cast<s32>(lane + 1), static_cast<s32>(lane + 1)));
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (u32 j = 0; j < edge; ++j) {
            const f32* a =
                reinterpret_cast<const f32*>(bits + static_cast<size_t>(rows[j][lane]) * pitch) + first[lane];
            const f32* b =
                reinterpret_cast<const f32*>(bits + static_cast<size_t>(rows[j][lane + 1]) * pitch) +
                first[lane + 1];
            low = _mm256_sub_epi32(low, _mm256_castps_si256(_mm256_cmp_ps(
                                            d, _mm256_add_ps(_mm256_loadu2_m128(b, a), bias8), _CMP_GT_OS)));
            if (edge > 4)
                high = _mm256_sub_epi32(
                    high, _mm256_castps_si256(_mm256_cmp_ps(
                              d, _mm256_add_ps(_mm256_loadu2_m128(b + (edge - 4), a + (edge - 4)), bias8),
                              _CMP_GT_OS)));
        }
        __m256i sum = _mm256_and_si256(low, lowMask8);
        if (edge > 4)
            sum = _mm256_add_epi32(sum, _mm256_and_si256(high, highMask8));
        sums[lane] = _mm256_castsi256_si128(sum);
        sums[lane + 1] = _mm256_extracti128_si256(sum, 1);
    }
#else
    const __m128 bias = _mm_set1_ps(kReceiveBias);
    for (u32 lane = 0; lane < 4; ++lane) {
        const __m128 d = _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(depth), 0));
        __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
        for (u32 j = 0; j < edge; ++j) {
            const f32* at =
                reinterpret_cast<const f32*>(bits + static_cast<size_t>(rows[j][lane]) * pitch) + first[lane];
            low = _mm_sub_epi32(low, _mm_castps_si128(_mm_cmpgt_ps(d, _mm_add_ps(_mm_loadu_ps(at), bias))));
            if (edge > 4)
                high = _mm_sub_epi32(
                    high, _mm_castps_si128(_mm_cmpgt_ps(d, _mm_add_ps(_mm_loadu_ps(at + (edge - 4)), bias))));
        }
        sums[lane] = _mm_and_si128(low, lowMask);
        if (edge > 4)
            sums[lane] = _mm_add_epi32(sums[lane], _mm_and_si128(high, highMask));
        depth = _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(depth), _MM_SHUFFLE(0, 3, 2, 1)));
    }
#endif
    // Each lane's four column counts summed: lane i of the result is sums[i]'s total.
    const __m128i a =
        _mm_add_epi32(_mm_unpacklo_epi32(sums[0], sums[1]), _mm_unpackhi_epi32(sums[0], sums[1]));
    const __m128i b =
        _mm_add_epi32(_mm_unpacklo_epi32(sums[2], sums[3]), _mm_unpackhi_epi32(sums[2], sums[3]));
    return _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

#if defined(__AVX2__)
// floatMapIndices of a tap's column coordinates (low half, against `width`) and row coordinates
// (high half, against `height`) at once, each half's lanes in `wanted` (bits 0-3 low, 4-7 high):
// the same operations lane by lane, and floatMapIndex for a lane outside the map.
[[gnu::always_inline]] inline void floatMapIndices8(const u32 address[2], __m256 coord, __m256 size,
                                                    u32 width, u32 height, u32 wanted, s32 out[8]) {
    const __m256 steps = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(coord, size), _mm256_set1_ps(256.0f)),
                                       _mm256_set1_ps(0.5f));
    __m256i whole = _mm256_cvttps_epi32(steps);
    whole = _mm256_add_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), steps, _CMP_GT_OQ)));
    const __m256i index = _mm256_srai_epi32(whole, 8);
    const __m256i limit =
        _mm256_setr_epi32(static_cast<s32>(width), static_cast<s32>(width), static_cast<s32>(width),
                          static_cast<s32>(width), static_cast<s32>(height), static_cast<s32>(height),
                          static_cast<s32>(height), static_cast<s32>(height));
    const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), index),
                                               _mm256_cmpgt_epi32(limit, index));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), index);
    const u32 taken = static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(inside))) & wanted;
    if (taken == wanted)
        return;
    alignas(32) f32 coords[8];
    _mm256_store_ps(coords, coord);
    for (u32 lane = 0; lane < 8; ++lane)
        if ((wanted & ~taken) >> lane & 1u)
            out[lane] =
                static_cast<s32>(floatMapIndex(address[lane / 4], coords[lane], lane < 4 ? width : height));
}
#endif

// Four look-ups in lanes, as a kernel reads them: the coordinate, the depth and the area's corners.
struct KernelLanes {
    __m128 u, v, d, u0, v0, u1, v1;
};

// floatMapShareLanes of a kernel `kEdge` taps a side (1: the look-up's own tap), `du` and `dv` apart:
// the edge known when compiled, so its loops unroll and its indices stay in registers.
template <u32 kEdge>
inline __m128 kernelShareLanes(const SamplerSetup& map, f32 du, f32 dv, const KernelLanes& at) {
    constexpr u32 edge = kEdge;
    const f32 half = static_cast<f32>(edge - 1) * 0.5f;
    const __m128 u = at.u, v = at.v, u0 = at.u0, u1 = at.u1, v0 = at.v0, v1 = at.v1;
    // Per tap column and row, each lane's texel index: -1 outside the area (lit), -2 the border.
    alignas(32) s32 columns[kShadowFilterMaxEdge][4], rows[kShadowFilterMaxEdge][4];
    __m128i any = _mm_setzero_si128();
#if defined(__AVX2__)
    // A tap's columns in the low half, its rows in the high: one pass for both.
    const __m256 uv = _mm256_set_m128(v, u), low = _mm256_set_m128(v0, u0), high = _mm256_set_m128(v1, u1);
    const __m256 size = _mm256_set_m128(_mm_set1_ps(static_cast<f32>(map.floatHeight)),
                                        _mm_set1_ps(static_cast<f32>(map.floatWidth)));
    __m256i any8 = _mm256_setzero_si256();
    for (u32 k = 0; k < edge; ++k) {
        const __m256 t =
            edge == 1 ? uv
                      : _mm256_add_ps(uv, _mm256_set_m128(_mm_set1_ps((static_cast<f32>(k) - half) * dv),
                                                          _mm_set1_ps((static_cast<f32>(k) - half) * du)));
        const __m256 in =
            _mm256_and_ps(_mm256_cmp_ps(t, low, _CMP_GE_OS), _mm256_cmp_ps(t, high, _CMP_LE_OS));
        alignas(32) s32 index[8];
        floatMapIndices8(map.address, t, size, map.floatWidth, map.floatHeight,
                         static_cast<u32>(_mm256_movemask_ps(in)), index);
        const __m256i c =
            _mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(in),
                                             _mm256_load_si256(reinterpret_cast<const __m256i*>(index))),
                            _mm256_andnot_si256(_mm256_castps_si256(in), _mm256_set1_epi32(-1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(columns[k]), _mm256_castsi256_si128(c));
        _mm_store_si128(reinterpret_cast<__m128i*>(rows[k]), _mm256_extracti128_si256(c, 1));
        any8 = _mm256_or_si256(any8, c);
    }
    any = _mm_or_si128(_mm256_castsi256_si128(any8), _mm256_extracti128_si256(any8, 1));
#else
    for (u32 k = 0; k < edge; ++k) {
        const __m128 tu = edge == 1 ? u : _mm_add_ps(u, _mm_set1_ps((static_cast<f32>(k) - half) * du));
        const __m128 tv = edge == 1 ? v : _mm_add_ps(v, _mm_set1_ps((static_cast<f32>(k) - half) * dv));
        const __m128 inU = _mm_and_ps(_mm_cmpge_ps(tu, u0), _mm_cmple_ps(tu, u1));
        const __m128 inV = _mm_and_ps(_mm_cmpge_ps(tv, v0), _mm_cmple_ps(tv, v1));
        floatMapIndices(map.address[0], tu, map.floatWidth, static_cast<u32>(_mm_movemask_ps(inU)),
                        columns[k]);
        floatMapIndices(map.address[1], tv, map.floatHeight, static_cast<u32>(_mm_movemask_ps(inV)), rows[k]);
        const __m128i minusOne = _mm_set1_epi32(-1);
        const __m128i c =
            _mm_or_si128(_mm_and_si128(_mm_castps_si128(inU),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(columns[k]))),
                         _mm_andnot_si128(_mm_castps_si128(inU), minusOne));
        const __m128i r = _mm_or_si128(
            _mm_and_si128(_mm_castps_si128(inV), _mm_load_si128(reinterpret_cast<const __m128i*>(rows[k]))),
            _mm_andnot_si128(_mm_castps_si128(inV), minusOne));
        _mm_store_si128(reinterpret_cast<__m128i*>(columns[k]), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows[k]), r);
        any = _mm_or_si128(any, _mm_or_si128(c, r));
    }
#endif
    // Every index not below 0: each tap lands on a texel.
    const bool whole = _mm_movemask_epi8(_mm_cmplt_epi32(any, _mm_setzero_si128())) == 0;
    const __m128 d = at.d, bias = _mm_set1_ps(kReceiveBias);
    __m128i shadowed = _mm_setzero_si128();
    const auto count = [&](__m128 stored) {
        const __m128 beyond = _mm_cmpgt_ps(d, _mm_add_ps(stored, bias));
        shadowed = _mm_sub_epi32(shadowed, _mm_castps_si128(beyond));
    };
    const u8* const bits = map.floatBits;
    const size_t pitch = map.floatPitch, texelBytes = map.floatTexelBytes;
    const auto texel = [&](u32 lane, u32 j, u32 i) {
        f32 stored;
        std::memcpy(&stored,
                    bits + static_cast<size_t>(rows[j][lane]) * pitch +
                        static_cast<size_t>(columns[i][lane]) * texelBytes,
                    sizeof stored);
        return stored;
    };
    if (whole && edge > 1 && texelBytes == sizeof(f32) && neighbourLanes(columns, edge, map.floatWidth)) {
        shadowed = neighbourTaps4(bits, pitch, columns[0], rows, edge, d);
    } else if (whole && edge > 1 && texelBytes == sizeof(f32)) {
        // A lane whose tap columns are neighbours reads each tap row in one or two loads.
        alignas(16) f32 depths[4];
        _mm_store_ps(depths, d);
        alignas(16) s32 counts[4];
        for (u32 lane = 0; lane < 4; ++lane) {
            s32 laneColumns[kShadowFilterMaxEdge];
            for (u32 i = 0; i < edge; ++i)
                laneColumns[i] = columns[i][lane];
            u32 n = 0;
            if (neighbourColumns(laneColumns, edge, map.floatWidth)) {
                const __m128 depth = _mm_set1_ps(depths[lane]);
                for (u32 j = 0; j < edge; ++j)
                    n += neighbourTaps(bits + static_cast<size_t>(rows[j][lane]) * pitch, laneColumns[0],
                                       edge, depth);
            } else {
                for (u32 j = 0; j < edge; ++j)
                    for (u32 i = 0; i < edge; ++i)
                        n += depths[lane] > texel(lane, j, i) + kReceiveBias ? 1u : 0u;
            }
            counts[lane] = static_cast<s32>(n);
        }
        shadowed = _mm_load_si128(reinterpret_cast<const __m128i*>(counts));
    } else if (whole) {
        for (u32 j = 0; j < edge; ++j)
            for (u32 i = 0; i < edge; ++i)
                count(_mm_setr_ps(texel(0, j, i), texel(1, j, i), texel(2, j, i), texel(3, j, i)));
    } else {
        // A tap that is skipped (outside the area) compares against infinity: never shadowed.
        const f32 skipped = std::numeric_limits<f32>::infinity(), border = map.border[0];
        const auto tap = [&](u32 lane, u32 j, u32 i) {
            if (rows[j][lane] == -1 || columns[i][lane] == -1)
                return skipped;
            if (rows[j][lane] < 0 || columns[i][lane] < 0)
                return border;
            return texel(lane, j, i);
        };
        for (u32 j = 0; j < edge; ++j)
            for (u32 i = 0; i < edge; ++i)
                count(_mm_setr_ps(tap(0, j, i), tap(1, j, i), tap(2, j, i), tap(3, j, i)));
    }
    // kernelShare's division, four counts at once.
    return _mm_div_ps(_mm_cvtepi32_ps(shadowed), _mm_set1_ps(static_cast<f32>(edge * edge)));
}

// mapShare's percentage-closer kernel over float map `map` for the four look-ups `at` (each lane
// lookupReads): each lane's taps, compares and sum in mapShare's order, in lanes.
inline __m128 floatMapShareLanes(const SamplerSetup& map, const Form& form, const f32* block,
                                 const KernelLanes& at) {
    const f32 du = block[kWordTexel], dv = block[kWordTexel + 1];
    const bool kernel = form.edge > 1 && du > 0.0f && du < 1.0f && dv > 0.0f && dv < 1.0f;
    static_assert(kShadowFilterMaxEdge == 5);
    switch (kernel ? form.edge : 1) {
    case 2:
        return kernelShareLanes<2>(map, du, dv, at);
    case 3:
        return kernelShareLanes<3>(map, du, dv, at);
    case 4:
        return kernelShareLanes<4>(map, du, dv, at);
    case 5:
        return kernelShareLanes<5>(map, du, dv, at);
    default:
        return kernelShareLanes<1>(map, du, dv, at);
    }
}
// floatMapShareLanes into `out`.
inline void floatMapShares4(const SamplerSetup& map, const Form& form, const f32* block,
                            const KernelLanes& at, f32 out[4]) {
    _mm_storeu_ps(out, floatMapShareLanes(map, form, block, at));
}

// floatMapShares4 of the four look-ups from row `first` of `at`.
template <u32 N>
inline void floatMapShares4(const SamplerSetup& map, const Form& form, const f32* block,
                            const LookupColumns<N>& at, u32 first, f32 out[4]) {
    const KernelLanes lanes = {_mm_load_ps(at.u + first),  _mm_load_ps(at.v + first),
                               _mm_load_ps(at.d + first),  _mm_load_ps(at.u0 + first),
                               _mm_load_ps(at.v0 + first), _mm_load_ps(at.u1 + first),
                               _mm_load_ps(at.v1 + first)};
    floatMapShares4(map, form, block, lanes, out);
}

} // namespace port::gpu::shadow
