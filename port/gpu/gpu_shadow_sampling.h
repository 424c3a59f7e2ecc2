#pragma once

// How a receiver reads a shadow map: one place for every routine that shades with shadows (the
// receive passes into the light mask, the models' and materials' own cascade slots).
//
// A map holds, per texel, (d, d^2) of the nearest caster, cleared to 1: d is the clip z / w of the
// shadow camera (the depth form), or the distance from the light times 1 / range (the distance
// form: variance maps of spot lights and every point shadow). A receiver works out its own d the
// same way (a variance map without a distance word takes the form by its block's range) and is shadowed where
// d lies beyond the stored one by more than kReceiveBias; a variance map gives instead Chebyshev's bound on
// the share of the filtered texels nearer than d.
//
// The receiver block is 92 words (23 registers): 0-2 the light's position, 3 1 / range, 4 the point
// kind's distance bias, 8-10 the far ends of the cascades along the view, 12 + 16 i the rows of
// cascade i's matrix (world to map coordinates: u, v, depth, w), 64-67 the point atlas's margin and
// face size in texture units, 68-71 the map's size and texel, 85 1024 in a block the binding wrote,
// 87 the variance epsilon, 88 the p-max power, 90 the spot and point kinds' attenuation.

#include "port/gpu/gpu_routine_support.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace port::gpu::shadow {

inline constexpr u32 kReceiverRegisters = 23;
inline constexpr u32 kWordLightPosition = 0, kWordInverseRange = 3, kWordDistanceBias = 4, kWordSplits = 8,
                     kWordMatrix = 12, kWordAtlas = 64, kWordMapSize = 68, kWordTexel = 70, kWordScale = 85,
                     kWordVarianceEpsilon = 87, kWordPmaxPower = 88, kWordAttenuation = 90;
inline constexpr u32 kMaxCascades = 3;
inline constexpr f32 kBlockScale = 1024.0f;
inline constexpr f32 kReceiveBias = 0.002f;
// The share of a cascade's range, at its far end, over which a smooth receiver blends into the next.
inline constexpr f32 kCascadeBlendShare = 0.1f;

// The receive options' words (in a program's variant words): the mark, the percentage-closer
// kernel's edge in taps in the low byte, and flags.
inline constexpr u32 kFormVariance = 0x100, kFormDistance = 0x200, kFormPoint = 0x400, kFormBlend = 0x800,
                     kFormCascades = 0x1000;

// What a receive program reads: the kernel's edge (1 a single tap), a variance map, the distance
// form, the point atlas, cascades chosen by view depth (a directional shadow's; else the one matrix
// at word 12), blended at their far ends.
struct Form {
    u32 edge = 1;
    bool variance = false, distance = false, point = false, cascades = false, blend = false;
};

// The form the program's option words give together; words without the mark are skipped.
inline void addFormWord(Form& form, u32 word) {
    if ((word & 0xFFFF0000u) != kShadowFilterWordMark)
        return;
    if (const u32 edge = word & 0xFFu; edge != 0)
        form.edge = std::clamp<u32>(std::max(form.edge, edge), 1, kShadowFilterMaxEdge);
    form.variance |= (word & kFormVariance) != 0;
    form.distance |= (word & (kFormDistance | kFormPoint)) != 0;
    form.point |= (word & kFormPoint) != 0;
    form.cascades |= (word & (kFormCascades | kFormBlend)) != 0;
    form.blend |= (word & kFormBlend) != 0;
}

// The words of a program's options (after its outputs' and samplers' words) that carry `mark` in
// their high half, or'ed; 0 without a table.
inline u32 programWords(const ShaderRoutineContext& c, u32 mark) {
    u32 words = 0;
    if (c.table == nullptr)
        return words;
    const size_t first = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
    for (size_t k = first; k < c.table->variantWords.size(); ++k)
        if ((c.table->variantWords[k] & 0xFFFF0000u) == mark)
            words |= c.table->variantWords[k] & 0xFFFFu;
    return words;
}

// The receive form a program's option words make together (the widest kernel, every flag).
inline Form programForm(const ShaderRoutineContext& c) {
    Form form;
    if (c.table == nullptr)
        return form;
    const size_t first = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
    for (size_t k = first; k < c.table->variantWords.size(); ++k)
        addFormWord(form, c.table->variantWords[k]);
    return form;
}

// A form as one word of the options' own layout (the edge in the low byte, the flags), for a draw's
// prepared data, and back.
inline u32 packedForm(const Form& f) {
    return f.edge | (f.variance ? kFormVariance : 0u) | (f.distance ? kFormDistance : 0u) |
           (f.point ? kFormPoint : 0u) | (f.cascades ? kFormCascades : 0u) | (f.blend ? kFormBlend : 0u);
}
inline Form unpackedForm(u32 word) {
    Form f;
    f.edge = std::clamp<u32>(word & 0xFFu, 1, kShadowFilterMaxEdge);
    f.variance = (word & kFormVariance) != 0;
    f.distance = (word & kFormDistance) != 0;
    f.point = (word & kFormPoint) != 0;
    f.cascades = (word & kFormCascades) != 0;
    f.blend = (word & kFormBlend) != 0;
    return f;
}

// Whether `block` (at least kReceiverRegisters registers) is one the binding wrote.
inline bool boundBlock(const f32* block) {
    return block[kWordScale] == kBlockScale;
}

// World point `p` through the rows `m` (16 floats: row k gives the k-th column's weights as the
// point is a row vector): map coordinate (u, v) and depth. False behind the camera (w <= 0).
inline bool throughMatrix(const f32* m, const f32 p[3], f32 out[3]) {
    f32 t[4];
    for (u32 k = 0; k < 4; ++k)
        t[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    if (!(t[3] > 0.0f))
        return false;
    out[0] = t[0] / t[3];
    out[1] = t[1] / t[3];
    out[2] = t[2] / t[3];
    return true;
}

// The distance form's d of `p`: its distance from the light less the point kind's bias, over the
// range.
inline f32 distanceDepth(const f32* block, const f32 p[3]) {
    const f32 v[3] = {p[0] - block[kWordLightPosition], p[1] - block[kWordLightPosition + 1],
                      p[2] - block[kWordLightPosition + 2]};
    const f32 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return (length - block[kWordDistanceBias]) * block[kWordInverseRange];
}

// The lit share Chebyshev's inequality bounds for a receiver at `d` over filtered moments `mean`,
// `meanSquare`: whole where d is not beyond the mean; else var / (var + (d - mean)^2), var held up
// to `epsilon`, raised to `power` (above 1 it narrows the light that bleeds through overlaps).
inline f32 chebyshevLit(f32 mean, f32 meanSquare, f32 d, f32 epsilon, f32 power) {
    if (d <= mean)
        return 1.0f;
    const f32 variance = std::max(meanSquare - mean * mean, epsilon);
    const f32 gap = d - mean;
    const f32 bound = variance / (variance + gap * gap);
    return power > 0.0f && power != 1.0f ? std::pow(bound, power) : bound;
}

// A rectangle of map coordinates (u0, v0, u1, v1) that a receiver's taps stay in: a cascade's band,
// a point face's tile; a tap outside it is lit.
struct Area {
    f32 u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    bool holds(f32 u, f32 v) const { return u >= u0 && u <= u1 && v >= v0 && v <= v1; }
};

// The texel index along one axis of `size` texels that a float map's point sample takes at
// `coord` under address mode `address`; -2 where it takes the border.
[[gnu::always_inline]] inline s64 floatMapIndex(u32 address, f32 coord, u32 size) {
    const s64 i = pointTexel(clampedCoord(coord), static_cast<f32>(size));
    if (i >= 0 && i < size)
        return i;
    u32 at = 0;
    return addressed(address, i, size, at) ? static_cast<s64>(at) : -2;
}

// floatMapIndex of four coordinates at once, for the lanes set in `wanted` (the others' indices are
// left unset): a coordinate whose texel lies inside the map is worked out in lanes, any other
// (addressed, or too far for 32 bits of steps, where truncation gives the lowest integer) by
// floatMapIndex itself. A coordinate clampedCoord would hold (past +-65536, or not finite) lands
// outside every map, so the lanes need not hold it.
[[gnu::always_inline]] inline void floatMapIndices(u32 address, __m128 coord, u32 size, u32 wanted,
                                                   s32 out[4]) {
    // pointTexel: snappedSteps(coord x size) >> 8, floorInt by truncation.
    const __m128 steps =
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(coord, _mm_set1_ps(static_cast<f32>(size))), _mm_set1_ps(256.0f)),
                   _mm_set1_ps(0.5f));
    __m128i whole = _mm_cvttps_epi32(steps);
    whole = _mm_add_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(whole), steps)));
    const __m128i index = _mm_srai_epi32(whole, 8);
    const __m128i inside = _mm_andnot_si128(_mm_cmplt_epi32(index, _mm_setzero_si128()),
                                            _mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<s32>(size))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), index);
    const u32 taken = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(inside))) & wanted;
    if (taken == wanted)
        return;
    alignas(16) f32 coords[4];
    _mm_store_ps(coords, coord);
    for (u32 lane = 0; lane < 4; ++lane)
        if ((wanted & ~taken) >> lane & 1u)
            out[lane] = static_cast<s32>(floatMapIndex(address, coords[lane], size));
}

// The taps of one kernel row over texels `c0` on of a float map's texel row `texels` (4-byte
// texels, at least max(edge, 4) of them from c0 inside the row) that `depth` lies beyond by more
// than kReceiveBias: one or two loads of four, each tap compared as mapShare compares it.
[[gnu::always_inline]] inline u32 neighbourTaps(const u8* texels, s32 c0, u32 edge, __m128 depth) {
    static constexpr u8 kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m128 bias = _mm_set1_ps(kReceiveBias);
    const f32* first = reinterpret_cast<const f32*>(texels) + c0;
    const auto beyond = [&](const f32* at) {
        return static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(depth, _mm_add_ps(_mm_loadu_ps(at), bias))));
    };
    if (edge <= 4)
        return kBitsSet[beyond(first) & ((1u << edge) - 1u)];
    // The second load ends at the kernel's last tap; its lanes before the first load's end are
    // counted already.
    return kBitsSet[beyond(first)] + kBitsSet[beyond(first + (edge - 4)) & (0xFu << (8 - edge)) & 0xFu];
}

// The lanes of neighbourTaps' first load (the kernel's first four columns) and of its second (the
// columns past the first four: it ends at the kernel's last tap) that count, as lane masks.
[[gnu::always_inline]] inline __m128i firstLoadTaps(u32 edge) {
    return _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(static_cast<s32>(std::min(edge, 4u))));
}
[[gnu::always_inline]] inline __m128i secondLoadTaps(u32 edge) {
    return _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3),
                           _mm_set1_epi32(7 - static_cast<s32>(std::max(edge, 4u))));
}

// neighbourTaps summed over a kernel's rows `rows` (texel row indices into `bits`, `pitch` bytes a
// row) from column `c0` on: each load's compares kept by column and added at the end.
[[gnu::always_inline]] inline u32 neighbourRowsTaps(const u8* bits, size_t pitch, const s32* rows, s32 c0,
                                                    u32 edge, __m128 depth) {
    const __m128 bias = _mm_set1_ps(kReceiveBias);
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (u32 j = 0; j < edge; ++j) {
        const f32* at = reinterpret_cast<const f32*>(bits + static_cast<size_t>(rows[j]) * pitch) + c0;
        low = _mm_sub_epi32(low, _mm_castps_si128(_mm_cmpgt_ps(depth, _mm_add_ps(_mm_loadu_ps(at), bias))));
        if (edge > 4)
            high = _mm_sub_epi32(
                high, _mm_castps_si128(_mm_cmpgt_ps(depth, _mm_add_ps(_mm_loadu_ps(at + (edge - 4)), bias))));
    }
    __m128i sum = _mm_and_si128(low, firstLoadTaps(edge));
    if (edge > 4)
        sum = _mm_add_epi32(sum, _mm_and_si128(high, secondLoadTaps(edge)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<u32>(_mm_cvtsi128_si32(sum));
}

// Whether taps `columns` (`edge` of them) are neighbours from their first on, inside a float map
// of `width` texels with room for neighbourTaps' loads.
[[gnu::always_inline]] inline bool neighbourColumns(const s32* columns, u32 edge, u32 width) {
    bool neighbours =
        columns[0] >= 0 && columns[0] + static_cast<s32>(std::max(edge, 4u)) <= static_cast<s32>(width);
    for (u32 i = 1; i < edge; ++i)
        neighbours = neighbours && columns[i] == columns[0] + static_cast<s32>(i);
    return neighbours;
}

// The share `count` shadowed taps of an `edge` x `edge` kernel make: count / edge^2 as the float
// division gives it, for every kernel and count at once (a look-up does not wait on a division).
struct KernelShares {
    f32 share[kShadowFilterMaxEdge + 1][kShadowFilterMaxEdge * kShadowFilterMaxEdge + 1] = {};
    constexpr KernelShares() {
        for (u32 e = 1; e <= kShadowFilterMaxEdge; ++e)
            for (u32 n = 0; n <= e * e; ++n)
                share[e][n] = static_cast<f32>(n) / static_cast<f32>(e * e);
    }
};
inline constexpr KernelShares kKernelShares;
[[gnu::always_inline]] inline f32 kernelShare(u32 count, u32 edge) {
    return kKernelShares.share[edge][count];
}

// The draw's pixel samplers, for a pixel of a draw and for a pixel of a run.
inline const SamplerSetup* pixelSamplersOf(const ShaderRoutineContext& c) {
    return c.pixelSamplers;
}
inline const SamplerSetup* pixelSamplersOf(const RowPixel& p) {
    return p.row.context->pixelSamplers;
}

// The float map at `sampler` of a draw's pixel samplers that mapShare reads straight from its
// texels; null where it samples.
inline const SamplerSetup* floatMapOf(const SamplerSetup* samplers, u32 sampler) {
    return samplers != nullptr && sampler < kPixelSamplers && samplers[sampler].floatBits != nullptr
               ? &samplers[sampler]
               : nullptr;
}

// mapShare's kernel of `kEdge` taps a side (above 1), `du` and `dv` apart, over float map `map`
// read straight from its texels: the edge known when compiled, so its loops unroll.
template <u32 kEdge>
f32 floatMapKernel(const SamplerSetup& map, f32 u, f32 v, f32 d, const Area& area, f32 du, f32 dv) {
    constexpr u32 edge = kEdge;
    const f32 half = static_cast<f32>(edge - 1) * 0.5f;
    u32 shadowed = 0;
    // The taps of a column share their texel column, those of a row their row: each is
    // addressed once, four at a time. -1: outside the area (lit); -2: the border.
    alignas(16) s32 columns[8], rows[8];
    for (u32 k0 = 0; k0 < edge; k0 += 4) {
        // k0 + lane as a float, exactly: both are small whole numbers.
        const __m128 steps =
            _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<f32>(k0)), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f)),
                       _mm_set1_ps(half));
        const u32 taps = edge - k0 >= 4 ? 0xFu : (1u << (edge - k0)) - 1u;
        const __m128 tu = _mm_add_ps(_mm_set1_ps(u), _mm_mul_ps(steps, _mm_set1_ps(du)));
        const __m128 tv = _mm_add_ps(_mm_set1_ps(v), _mm_mul_ps(steps, _mm_set1_ps(dv)));
        const u32 inU =
            static_cast<u32>(_mm_movemask_ps(
                _mm_and_ps(_mm_cmpge_ps(tu, _mm_set1_ps(area.u0)), _mm_cmple_ps(tu, _mm_set1_ps(area.u1))))) &
            taps;
        const u32 inV =
            static_cast<u32>(_mm_movemask_ps(
                _mm_and_ps(_mm_cmpge_ps(tv, _mm_set1_ps(area.v0)), _mm_cmple_ps(tv, _mm_set1_ps(area.v1))))) &
            taps;
        floatMapIndices(map.address[0], tu, map.floatWidth, inU, columns + k0);
        floatMapIndices(map.address[1], tv, map.floatHeight, inV, rows + k0);
        for (u32 lane = 0; lane < 4; ++lane) {
            if ((inU >> lane & 1u) == 0)
                columns[k0 + lane] = -1;
            if ((inV >> lane & 1u) == 0)
                rows[k0 + lane] = -1;
        }
    }
    bool rowsRead = true;
    for (u32 j = 0; j < edge; ++j)
        rowsRead = rowsRead && rows[j] >= 0;
    if (rowsRead && map.floatTexelBytes == sizeof(f32) && neighbourColumns(columns, edge, map.floatWidth)) {
        shadowed = neighbourRowsTaps(map.floatBits, map.floatPitch, rows, columns[0], edge, _mm_set1_ps(d));
        return kernelShare(shadowed, edge);
    }
    const f32 border = map.border[0];
    for (u32 j = 0; j < edge; ++j) {
        if (rows[j] == -1)
            continue;
        const u8* row =
            rows[j] >= 0 ? map.floatBits + static_cast<size_t>(rows[j]) * map.floatPitch : nullptr;
        for (u32 i = 0; i < edge; ++i) {
            if (columns[i] == -1)
                continue;
            f32 stored = border;
            if (row != nullptr && columns[i] >= 0)
                std::memcpy(&stored, row + static_cast<size_t>(columns[i]) * map.floatTexelBytes,
                            sizeof stored);
            shadowed += d > stored + kReceiveBias ? 1 : 0;
        }
    }
    return kernelShare(shadowed, edge);
}

// The shadowed share (0 lit, 1 shadowed) of a receiver at map coordinate (u, v) and `d` over the
// map at `sampler`: the percentage-closer kernel of `form.edge` taps a texel (`texel`: du, dv) apart,
// or the variance bound of the texel there.
template <class C>
f32 mapShare(C& c, u32 sampler, const Form& form, const f32* block, f32 u, f32 v, f32 d, const Area& area) {
    if (!area.holds(u, v) || !(d < 1.0f))
        return 0.0f;
    if (form.variance) {
        const f32 coord[4] = {u, v, 0.0f, 0.0f};
        f32 moments[4];
        sampleLevel(c, sampler, coord, 0.0f, moments);
        return 1.0f -
               chebyshevLit(moments[0], moments[1], d, block[kWordVarianceEpsilon], block[kWordPmaxPower]);
    }
    const f32 du = block[kWordTexel], dv = block[kWordTexel + 1];
    const bool kernel = form.edge > 1 && du > 0.0f && du < 1.0f && dv > 0.0f && dv < 1.0f;
    const u32 edge = kernel ? form.edge : 1;
    const f32 half = static_cast<f32>(edge - 1) * 0.5f;
    // A float map is read straight from its texels, as its point sample reads them.
    const SamplerSetup* map = floatMapOf(pixelSamplersOf(c), sampler);
    const auto tapU = [&](u32 i) { return edge == 1 ? u : u + (static_cast<f32>(i) - half) * du; };
    const auto tapV = [&](u32 j) { return edge == 1 ? v : v + (static_cast<f32>(j) - half) * dv; };
    u32 shadowed = 0;
    if (map != nullptr && edge == 1) {
        // One tap, at the look-up itself (inside the area).
        const s64 column = floatMapIndex(map->address[0], u, map->floatWidth);
        const s64 row = floatMapIndex(map->address[1], v, map->floatHeight);
        f32 stored = map->border[0];
        if (column >= 0 && row >= 0)
            std::memcpy(&stored,
                        map->floatBits + static_cast<size_t>(row) * map->floatPitch +
                            static_cast<size_t>(column) * map->floatTexelBytes,
                        sizeof stored);
        return d > stored + kReceiveBias ? 1.0f : 0.0f;
    }
    if (map != nullptr) {
        static_assert(kShadowFilterMaxEdge == 5);
        switch (edge) {
        case 2:
            return floatMapKernel<2>(*map, u, v, d, area, du, dv);
        case 3:
            return floatMapKernel<3>(*map, u, v, d, area, du, dv);
        case 4:
            return floatMapKernel<4>(*map, u, v, d, area, du, dv);
        default:
            return floatMapKernel<5>(*map, u, v, d, area, du, dv);
        }
    }
    for (u32 j = 0; j < edge; ++j)
        for (u32 i = 0; i < edge; ++i) {
            const f32 coord[4] = {tapU(i), tapV(j), 0.0f, 0.0f};
            if (!area.holds(coord[0], coord[1]))
                continue;
            f32 texel[4];
            sampleLevel(c, sampler, coord, 0.0f, texel);
            shadowed += d > texel[0] + kReceiveBias ? 1 : 0;
        }
    return kernelShare(shadowed, edge);
}

// The face of the point atlas a direction falls on (its major axis: +x 0, -x 1, +y 2, -y 3, +z 4,
// -z 5) and where: (x, y) in -1..1 across the face as the face's camera sees it (looking along
// the axis, its up (0, 1, 0), or (0, 0, -1) for +y and (0, 0, 1) for -y; left-handed).
struct Face {
    u32 index = 0;
    f32 x = 0.0f, y = 0.0f;
};
inline bool pointFace(const f32 v[3], Face& out) {
    const f32 ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    const f32 major = std::max({ax, ay, az});
    if (!(major > 0.0f))
        return false;
    // Right and up of each face's camera: right = up x forward, up' = forward x right.
    f32 right, up;
    if (ax >= ay && ax >= az) {
        out.index = v[0] > 0.0f ? 0 : 1;
        right = v[0] > 0.0f ? -v[2] : v[2];
        up = v[1];
    } else if (ay >= az) {
        out.index = v[1] > 0.0f ? 2 : 3;
        right = v[0];
        up = v[1] > 0.0f ? -v[2] : v[2];
    } else {
        out.index = v[2] > 0.0f ? 4 : 5;
        right = v[2] > 0.0f ? v[0] : -v[0];
        up = v[1];
    }
    out.x = right / major;
    out.y = up / major;
    return true;
}

// The point atlas's coordinate of face `f`: the face's tile at column index % 3, row index / 3 of
// the 3 x 2 atlas, its image inside the margin (words 64-67: the margin and the image's size in
// texture units, across and down). `area` gets the face's tile with its margins.
inline void atlasCoordinate(const f32* block, const Face& f, f32 out[2], Area& area) {
    const f32 column = static_cast<f32>(f.index % 3), row = static_cast<f32>(f.index / 3);
    const f32 marginU = block[kWordAtlas], marginV = block[kWordAtlas + 1];
    const f32 sizeU = block[kWordAtlas + 2], sizeV = block[kWordAtlas + 3];
    const f32 tileU = sizeU + 2.0f * marginU, tileV = sizeV + 2.0f * marginV;
    out[0] = column * tileU + marginU + (0.5f + 0.5f * f.x) * sizeU;
    out[1] = row * tileV + marginV + (0.5f - 0.5f * f.y) * sizeV;
    area = {column * tileU, row * tileV, (column + 1.0f) * tileU, (row + 1.0f) * tileV};
}

// The cascade whose range holds view depth `depth` (splits: the far ends of up to kMaxCascades
// cascades, non-decreasing), kMaxCascades past the last; `blend` gets how far into the next cascade
// a smooth receiver moves (0 outside the last kCascadeBlendShare of the range).
inline u32 cascadeAt(const f32* splits, f32 depth, f32& blend) {
    blend = 0.0f;
    f32 start = 0.0f;
    for (u32 i = 0; i < kMaxCascades; ++i) {
        const f32 end = splits[i];
        if (depth <= end) {
            const f32 span = (end - start) * kCascadeBlendShare;
            if (i + 1 < kMaxCascades && splits[i + 1] > end && span > 0.0f && depth > end - span)
                blend = (depth - (end - span)) / span;
            return i;
        }
        start = end;
    }
    return kMaxCascades;
}

// Where a receiver reads the map: mapShare's coordinate, depth and area; `placed` false where it
// reads nothing (behind the shadow camera, no direction from the light), a share of 0.
struct MapLookup {
    f32 u = 0.0f, v = 0.0f, d = 0.0f;
    Area area;
    bool placed = false;
};

// Where world point `p` at view depth `viewDepth` reads the map for the shadow of receiver block
// `block`, read as `form` says: the point atlas by the direction from the light; with cascades, the
// one the depth falls in through its matrix and, where the form blends and the depth lies in the
// blend, the next one too (`blend` gets how far); else the matrix at word 12. The look-ups made
// (0 off the map or past the last cascade, 1 or 2) go into `out`.
inline u32 receiverLookups(const Form& form, const f32* block, const f32 p[3], f32 viewDepth,
                           MapLookup out[2], f32& blend) {
    blend = 0.0f;
    if (form.point) {
        const f32 v[3] = {p[0] - block[kWordLightPosition], p[1] - block[kWordLightPosition + 1],
                          p[2] - block[kWordLightPosition + 2]};
        Face face;
        if (!pointFace(v, face))
            return 0;
        f32 at[2];
        atlasCoordinate(block, face, at, out[0].area);
        out[0].u = at[0];
        out[0].v = at[1];
        out[0].d = distanceDepth(block, p);
        out[0].placed = true;
        return 1;
    }
    // A variance map holds what its caster wrote: a spot shadow's (the one that gives its range in
    // word 3) the distance form, a directional kind's the depth form.
    const bool distance = form.distance || (form.variance && block[kWordInverseRange] > 0.0f);
    const u32 first = form.cascades ? cascadeAt(block + kWordSplits, viewDepth, blend) : 0;
    if (first >= kMaxCascades)
        return 0;
    const u32 count = form.blend && blend > 0.0f ? 2 : 1;
    for (u32 k = 0; k < count; ++k) {
        f32 t[3];
        MapLookup& at = out[k];
        at = MapLookup{};
        if (!throughMatrix(block + kWordMatrix + 16 * (first + k), p, t))
            continue;
        at.u = t[0];
        at.v = t[1];
        at.d = distance ? distanceDepth(block, p) : t[2];
        at.placed = true;
    }
    return count;
}

// Whether look-up `at` takes any tap: in its area and nearer than the map's far end.
inline bool lookupReads(const MapLookup& at) {
    return at.placed && at.area.holds(at.u, at.v) && at.d < 1.0f;
}

// The share receiverLookups' `count` look-ups make of their shares `shares`: the first, moved
// toward the second by `blend` where there are two.
inline f32 lookupsShare(u32 count, const f32 shares[2], f32 blend) {
    if (count == 0)
        return 0.0f;
    if (count == 1)
        return shares[0];
    return shares[0] + (shares[1] - shares[0]) * blend;
}

// The shadowed share of world point `p` at view depth `viewDepth` for the shadow of receiver block
// `block` and map `sampler`, read as `form` says (see receiverLookups). 0 where the point lies off
// the map, past the last cascade or behind the shadow camera.
template <class C>
f32 receiverShare(C& c, u32 sampler, const Form& form, const f32* block, const f32 p[3], f32 viewDepth) {
    MapLookup at[2];
    f32 blend = 0.0f;
    const u32 count = receiverLookups(form, block, p, viewDepth, at, blend);
    f32 shares[2] = {0.0f, 0.0f};
    for (u32 k = 0; k < count; ++k)
        if (at[k].placed)
            shares[k] = mapShare(c, sampler, form, block, at[k].u, at[k].v, at[k].d, at[k].area);
    return lookupsShare(count, shares, blend);
}

// A receive pass writes its share into every channel, alpha among them (group 1's), so the alpha
// test of an alpha-tested receiver must not compare the share: it is given the receiver's own
// coverage (its albedo's alpha), so the texture's holes stay holes and the share stays whole.
template <class C> void keepAlphaTestApart(C& c, f32 coverage) {
    if constexpr (std::is_same_v<C, ShaderRoutineContext>) {
        if (c.testAlpha != nullptr)
            *c.testAlpha = coverage;
    } else if (c.row.testAlphas != nullptr) {
        c.row.testAlphas[c.index] = coverage;
    }
}

// ---- casters
//
// A caster program's words (in a program's variant words) from the caster options it selects: the
// mark, the constant bias on (CasterBiasOn), the distance form (CasterOutputB), a shadow's caster
// pass (either bias preset: the shadow units select one whenever they draw casters).
inline constexpr u32 kCasterWordMark = 0xCA570000, kCasterBiasOn = 1, kCasterDistance = 2, kCasterPass = 4;
// The caster light block ("gCasterLight"): 0-2 the light's position, 3 1 / range; the caster bias
// block ("gCasterBias"): 0 the constant bias, 1 the slope-scaled bias, 2 the alpha threshold.
inline constexpr u32 kCasterWordBias = 0, kCasterWordAlphaThreshold = 2;

// The d a caster writes at world point `p` of clip point `clip`: its clip z / w, or (the distance
// form) its distance from the light (`light`: the caster light block) times 1 / range; plus the
// constant bias where the bias option is on. False for a clip point of no w.
inline bool casterDepth(u32 words, const f32 clip[4], const f32 p[3], const f32* light, f32 bias, f32& d) {
    if ((words & kCasterDistance) != 0) {
        const f32 v[3] = {p[0] - light[0], p[1] - light[1], p[2] - light[2]};
        d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * light[3];
    } else {
        if (!(clip[3] != 0.0f))
            return false;
        d = clip[2] / clip[3];
    }
    if ((words & kCasterBiasOn) != 0)
        d += bias;
    return true;
}

// ---- the light mask
//
// What the shadows take from the lights, per pixel: red and blue hold shadow group 0's shadowed
// share, green and alpha group 1's. A light's weights in the groups are its block's floats 3 and 7.
inline constexpr u32 kLightWordGroup0 = 3, kLightWordGroup1 = 7;

// The two groups' shares of mask texel `texel`.
inline void maskShares(const f32 texel[4], f32 shares[2]) {
    shares[0] = std::max(texel[0], texel[2]);
    shares[1] = std::max(texel[1], texel[3]);
}

// What is left of a light of block `light` under the groups' shares `shares`:
// (1 - w0 s0)(1 - w1 s1), each weight and share held to 0..1.
inline f32 maskedLight(const f32 shares[2], const f32* light) {
    const auto unit = [](f32 x) { return std::clamp(x, 0.0f, 1.0f); };
    return (1.0f - unit(light[kLightWordGroup0]) * unit(shares[0])) *
           (1.0f - unit(light[kLightWordGroup1]) * unit(shares[1]));
}

// The groups' shares an infinite (global) light takes: the larger of the mask's (`mask`, null for a
// draw without one) and the shadow regions' covers of the draw's object (`regions`), group by
// group. A cover that is not a number counts as none.
inline void globalShares(const f32* mask, const f32 regions[2], f32 out[2]) {
    for (u32 g = 0; g < 2; ++g) {
        const f32 m = mask != nullptr ? mask[g] : 0.0f;
        out[g] = regions[g] > m ? regions[g] : m;
    }
}

// ---- the ambient mask
//
// What the ambient shadow and occlusion take from the ambient (harmonics) light, per pixel: the
// draw's weights ("gAmbientMaskWeights") pick the mask's channels. The share of the harmonics' light
// a pixel keeps under mask texel `texel`: 1 - clamp(weights . texel, 0, 1); the lights are not
// touched by it.
inline f32 ambientKept(const f32 weights[4], const f32 texel[4]) {
    const f32 share =
        weights[0] * texel[0] + weights[1] * texel[1] + weights[2] * texel[2] + weights[3] * texel[3];
    const f32 upper = share < 1.0f ? share : 1.0f; // not a number: the whole share
    return 1.0f - (upper > 0.0f ? upper : 0.0f);
}
// Whether a draw's weights pick any channel: a draw without them reads no mask.
inline bool ambientWeighted(const f32 weights[4]) {
    return weights[0] != 0.0f || weights[1] != 0.0f || weights[2] != 0.0f || weights[3] != 0.0f;
}

} // namespace port::gpu::shadow
