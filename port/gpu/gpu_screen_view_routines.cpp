// The routines of the screen effects that redraw a picture the scene already made: the heat haze,
// the texture blend, the scene's closing anti-aliasing (and the screen-space view's) and the graph
// patches' fill.
//
// Heat haze (the mirage technique). Its quad (x, y, z, u, v) covers the viewport at the haze's
// near distance: the vertex puts it at the depth the projection ("gProjection") gives a point that
// far ahead, so the depth test keeps it off whatever stands nearer. The pixel at (u, v) reads the
// scene copy (sampler 0) displaced by
//     offset = (2 n.r - 1, 2 n.g - 1) x bias x strength
// where n is the noise (sampler 3) at (u s + o.x, v s + o.y, o.z) for the block's offset o, scale s
// and bias ("gMirageNoise"); without the noise switch the offset is 0. The strength is 1, or with a
// depth source (sampler 1) and "gInverseViewProjection" the product of, for the world point p the
// source's depth puts at the pixel: the altitude band ("gMirageRange": 0 below the lower edge, up
// linearly to the lower threshold, 1 to the upper one, down to 0 at the upper edge) over p.y, 1 for
// a distance |p - eye| from near to far (0 outside) and, with the depth blend, the share of
// "gMirageDepthBlend" x past near it has come. A depth source holding its clear (1) has nothing
// behind the haze there: no displacement. With the refraction and its map switched on, the
// displaced read is of the refraction map (sampler 2, what the section drew behind the haze).
// The section pass writes the quad's depth (24 bits in encode mode 10, else in every channel).
//
// Texture blend. The quad gives (u, v) and a cube direction; the pixel writes (1 - f) a + f b of
// the two sources at the level "gTextureBlendLevel" holds (f "gTextureBlendFactor"), 2D sources
// 0 and 1 at (u, v) or, with the cube word, cube sources 2 and 3 at the direction.
//
// Anti-aliasing (the scene composite's three passes, the screen-space view's program). The pixel's
// luma (0.299, 0.587, 0.114) and its four neighbours' of sampler 0: where their range is below
// max(t_min, t x the brightest), the pixel stays; elsewhere it moves toward its neighbours' mean by
// min(1, range / brightest) / 2 (the three passes: t = 1/4, 1/8 and 1/16, t_min 1/12, 1/16, 1/24;
// the last also takes the four diagonals into the mean).
//
// Depth to alpha (the screen-space view's last pass): the view's depth texture (the sampler named
// for "FilterDepthTexture") at (u, v), as its depth test stored it, goes to the alpha of output 0;
// red, green and blue carry nothing, the pass's alpha-only write mask keeping the picture there.
// Without a depth source the alpha is 1, the depth's clear.
//
// Fill (the graph patch's filter): the vertex colour, times sampler 0 at the pixel's place in the
// viewport when a texture node bound one.
//
// The screen-space view's on-screen quad (its corners over their own layout): registers 0 the
// corner in viewport pixels (x right, y down from the top left) and its depth z, 1 the colour, 2 u
// and v in 4096ths as signed 16-bit values. The corner goes to clip space by the primitive lists'
// screen block ("gPrimScreen": 1 / width, -1 / height) half a pixel left and up, as the screen
// quads go, so that a quad as large as the view's picture puts each texel on a pixel:
//     x' = 2 (x - 1/2) / width - 1,  y' = 1 - 2 (y - 1/2) / height,  z' = z,  w' = 1;
// the texture coordinate is (u / 4096, v / 4096) and the colour is handed on for the batch's pixel
// (the picture times the colour).

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kMirageRoutineId = 0x55540141;
constexpr u32 kMirageSectionRoutineId = 0x55540142;
constexpr u32 kTextureBlendRoutineId = 0x55540143;
constexpr u32 kEdgeBlendRoutineId[3] = {0x55540144, 0x55540147, 0x55540148};
constexpr u32 kFillRoutineId = 0x55540145;
constexpr u32 kDepthAlphaRoutineId = 0x55540149;
constexpr u32 kScreenSpaceQuadVertexRoutineId = 0x55540150;

// The declaration types of a register's run of floats.
constexpr u8 kSvDeclFloat1 = 0, kSvDeclFloat3 = 2, kSvDeclFloat4 = 3;

// ---- the quads

constexpr u32 kSvQuadTargetSize = 0; // gTargetSize: width, height, 1 / width, 1 / height
constexpr u32 kSvQuadProjection = 1; // 1-4: gProjection
constexpr u32 kSvQuadFlags = 5;      // [0] the projection is there

void prepareScreenViewQuad(const ShaderRoutineContext& c, RoutineDrawData& out) {
    for (u32 k = kSvQuadTargetSize; k <= kSvQuadFlags; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    floatConstant(c, "gTargetSize", out.values[kSvQuadTargetSize]);
    out.values[kSvQuadFlags][0] =
        floatConstant(c, "gProjection", out.values[kSvQuadProjection], 4) ? 1.0f : 0.0f;
}

// The depth z / w of a point `distance` ahead under the projection's terms (either hand); 0
// without a perspective projection.
f32 svDepthAhead(const RoutineDrawData& d, f32 distance) {
    const f32(*p)[4] = d.values + kSvQuadProjection;
    if (d.values[kSvQuadFlags][0] == 0.0f || p[2][3] == 0.0f)
        return 0.0f;
    const f32 z = p[2][3] > 0.0f ? distance : -distance;
    const f32 w = z * p[2][3];
    return w > 0.0f ? saturate((z * p[2][2] + p[3][2]) / w) : 0.0f;
}

// The haze's (x, y, z, u; v), the blend's (x, y, u, v; direction) and the fill's (x, y, z; colour)
// quads: the position half a pixel left and up as the screen quads put it, then the texture
// coordinate, then the haze's depth, the blend's direction or the fill's colour.
bool screenViewQuad(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenViewQuad);
    const f32 dx = d.values[kSvQuadTargetSize][2], dy = d.values[kSvQuadTargetSize][3];
    const f32* a = c.inputs[0];
    const u8 first = c.inputTypes != nullptr ? c.inputTypes[0] : kSvDeclFloat4;
    const u8 second = c.inputCount >= 2 && c.inputTypes != nullptr ? c.inputTypes[1] : kSvDeclFloat1;
    f32 coord[4] = {0, 0, 0, 0}, extra[4] = {0, 0, 0, 0};
    if (first == kSvDeclFloat4 && c.inputCount >= 2 && second == kSvDeclFloat1) {
        coord[0] = a[3];
        coord[1] = c.inputs[1][0];
        extra[0] = svDepthAhead(d, a[2]);
    } else if (first == kSvDeclFloat4) {
        coord[0] = a[2];
        coord[1] = a[3];
        if (c.inputCount >= 2)
            std::memcpy(extra, c.inputs[1], sizeof extra);
    } else if (first == kSvDeclFloat3 && c.inputCount >= 2) {
        // The fill reads the viewport at its place: clip (x, y) as a texture coordinate.
        coord[0] = (a[0] + 1.0f) * 0.5f;
        coord[1] = (1.0f - a[1]) * 0.5f;
        std::memcpy(extra, c.inputs[1], sizeof extra);
    }
    const f32 position[4] = {a[0] - dx, a[1] + dy,
                             first == kSvDeclFloat4 && second == kSvDeclFloat1 ? extra[0] : 0.0f, 1.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coord, sizeof coord);
    std::memcpy(c.outputs[2], extra, sizeof extra);
    return true;
}

// ---- the heat haze

// A haze program's switch words: the mark and the switch that is on.
constexpr u32 kMirageWordMark = 0x5C8E0000;
constexpr u32 kMirageNoise = 1, kMirageDepthBlend = 2, kMirageDepthSection = 3, kMirageRefraction = 4,
              kMirageRefractionMap = 5;
constexpr u32 kMirageSceneSampler = 0, kMirageDepthSampler = 1, kMirageRefractionSampler = 2,
              kMirageNoiseSampler = 3;

constexpr u32 kMirageRange = 0;     // 0-1: gMirageRange
constexpr u32 kMirageNoiseAt = 2;   // 2-3: gMirageNoise
constexpr u32 kMirageBlend = 4;     // gMirageDepthBlend
constexpr u32 kMirageInverse = 5;   // 5-8: gInverseViewProjection
constexpr u32 kMirageEye = 9;       // gEyePosition
constexpr u32 kMirageSwitches = 10; // [0] noise, [1] depth blend, [2] refraction map read, [3] inverse
constexpr u32 kMirageFlags = 11;    // [0] range, [1] eye

void prepareMirage(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kMirageRange; k <= kMirageFlags; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    bool on[6] = {};
    if (c.table != nullptr) {
        const size_t first = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
        for (size_t k = first; k < c.table->variantWords.size(); ++k) {
            const u32 word = c.table->variantWords[k];
            if ((word & 0xFFFF0000u) == kMirageWordMark && ((word >> 8) & 0xFF) < 6)
                on[(word >> 8) & 0xFF] = (word & 1) != 0;
        }
    }
    out.values[kMirageFlags][0] = floatConstant(c, "gMirageRange", out.values[kMirageRange], 2) ? 1.0f : 0.0f;
    const bool noise = on[kMirageNoise] && floatConstant(c, "gMirageNoise", out.values[kMirageNoiseAt], 2);
    const bool blend =
        on[kMirageDepthBlend] && floatConstant(c, "gMirageDepthBlend", out.values[kMirageBlend]);
    out.values[kMirageSwitches][0] = noise ? 1.0f : 0.0f;
    out.values[kMirageSwitches][1] = blend ? 1.0f : 0.0f;
    out.values[kMirageSwitches][2] = on[kMirageRefraction] && on[kMirageRefractionMap] ? 1.0f : 0.0f;
    out.values[kMirageSwitches][3] =
        floatConstant(c, "gInverseViewProjection", out.values[kMirageInverse], 4) ? 1.0f : 0.0f;
    out.values[kMirageFlags][1] = floatConstant(c, "gEyePosition", out.values[kMirageEye]) ? 1.0f : 0.0f;
}

// 0 below `low`, up to 1 at `lowFull`, 1 to `highFull`, down to 0 at `high`.
f32 mirageBand(f32 x, f32 low, f32 lowFull, f32 highFull, f32 high) {
    if (!(x >= low) || !(x <= high))
        return 0.0f;
    if (x < lowFull)
        return lowFull > low ? (x - low) / (lowFull - low) : 1.0f;
    if (x > highFull)
        return high > highFull ? (high - x) / (high - highFull) : 1.0f;
    return 1.0f;
}

void mirageThroughInverse(const f32 (*rows)[4], const f32 p[3], f32 out[4]) {
    for (u32 j = 0; j < 4; ++j)
        out[j] = p[0] * rows[0][j] + p[1] * rows[1][j] + p[2] * rows[2][j] + rows[3][j];
}

// How strongly the haze moves the pixel at (u, v).
template <class C> f32 mirageStrength(C& c, const RoutineDrawData& d, f32 u, f32 v) {
    if (!samplerBound(c, kMirageDepthSampler))
        return 1.0f;
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    const f32 z = sampledDepth(c, kMirageDepthSampler, at, d.words[kDataDecode0 + kMirageDepthSampler]);
    if (!(z < 1.0f))
        return 0.0f;
    if (d.values[kMirageSwitches][3] == 0.0f || d.values[kMirageFlags][0] == 0.0f)
        return 1.0f;
    const f32 ndc[3] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z};
    f32 q[4];
    mirageThroughInverse(d.values + kMirageInverse, ndc, q);
    if (q[3] == 0.0f)
        return 0.0f;
    const f32 p[3] = {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    const f32* r0 = d.values[kMirageRange];
    const f32* r1 = d.values[kMirageRange + 1];
    f32 strength = mirageBand(p[1], r0[2], r0[3], r1[0], r1[1]);
    if (d.values[kMirageFlags][1] != 0.0f) {
        const f32* eye = d.values[kMirageEye];
        const f32 to[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
        const f32 distance = std::sqrt(dot3(to, to));
        if (!(distance >= r0[0]) || !(distance <= r0[1]))
            return 0.0f;
        if (d.values[kMirageSwitches][1] != 0.0f) {
            const f32 depth = d.values[kMirageBlend][0];
            strength *= depth > 0.0f ? saturate((distance - r0[0]) / depth) : 1.0f;
        }
    }
    return strength;
}

template <class C> bool mirageHaze(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareMirage);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    f32 offset[2] = {0.0f, 0.0f};
    if (d.values[kMirageSwitches][0] != 0.0f && samplerBound(c, kMirageNoiseSampler)) {
        const f32 strength = mirageStrength(c, d, u, v);
        if (strength > 0.0f) {
            const f32* noise = d.values[kMirageNoiseAt];
            const f32 scale = noise[3], bias = d.values[kMirageNoiseAt + 1][0];
            const f32 at[4] = {u * scale + noise[0], v * scale + noise[1], noise[2], 0.0f};
            f32 n[4];
            sampleLevel(c, kMirageNoiseSampler, at, 0.0f, n);
            offset[0] = (2.0f * n[0] - 1.0f) * bias * strength;
            offset[1] = (2.0f * n[1] - 1.0f) * bias * strength;
        }
    }
    const u32 source = d.values[kMirageSwitches][2] != 0.0f && samplerBound(c, kMirageRefractionSampler)
                           ? kMirageRefractionSampler
                           : kMirageSceneSampler;
    f32 colour[4] = {0, 0, 0, 1};
    const f32 at[4] = {u + offset[0], v + offset[1], 0.0f, 0.0f};
    if (samplerBound(c, source)) {
        sampleLevel(c, source, at, 0.0f, colour);
        decodeColour(d.words[kDataDecode0 + source], colour);
    }
    writeEncoded(c, d, colour);
    return true;
}

using Lanes = DepthLanes;

// mirageBand of four heights: each lane's first return, in its order. A slope no lane of `wanted`
// (all bits or none) takes is not worked out.
[[gnu::always_inline]] inline Lanes mirageBands(Lanes x, f32 low, f32 lowFull, f32 highFull, f32 high,
                                                decltype(Lanes{} < 0.0f) wanted) {
    const Lanes one = {1, 1, 1, 1};
    const auto band = wanted & (x >= low && x <= high);
    const auto below = x<lowFull, above = x> highFull;
    const Lanes rising =
        lowFull > low && _mm_movemask_ps(__m128(band & below)) != 0 ? (x - low) / (lowFull - low) : one;
    const Lanes falling =
        high > highFull && _mm_movemask_ps(__m128(band & above)) != 0 ? (high - x) / (high - highFull) : one;
    const Lanes inner = below ? rising : (above ? falling : one);
    return x >= low && x <= high ? inner : Lanes{};
}

// depthLanes4 by four loads put together in registers, which take less than a gather here.
[[gnu::always_inline]] inline bool mirageDepths4(const RowSampler& s, Lanes u, Lanes v, Lanes& out) {
#if defined(__AVX2__)
    __m128i i, j;
    if (s.channels->texelBytes != 4 || !pointTexelsInside4(s, u, v, i, j))
        return false;
    const auto texelOf = [&](s32 x, s32 y) {
        u32 texel;
        std::memcpy(&texel, s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(x) * 4, 4);
        return static_cast<s32>(texel);
    };
    const __m128i texel = _mm_setr_epi32(texelOf(_mm_cvtsi128_si32(i), _mm_cvtsi128_si32(j)),
                                         texelOf(_mm_extract_epi32(i, 1), _mm_extract_epi32(j, 1)),
                                         texelOf(_mm_extract_epi32(i, 2), _mm_extract_epi32(j, 2)),
                                         texelOf(_mm_extract_epi32(i, 3), _mm_extract_epi32(j, 3)));
    const u32* shift = s.channels->shift;
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i codes = _mm_or_si128(
        _mm_or_si128(
            _mm_slli_epi32(
                _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[0]))), byte), 16),
            _mm_slli_epi32(
                _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[1]))), byte), 8)),
        _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[2]))), byte));
    out = depthsOfCodes(codes);
    return true;
#else
    return depthLanes4(s, u, v, out);
#endif
}

// The depths of four pixels at (u, v) as mirageStrength reads them: four codes at once where their
// texels allow.
[[gnu::always_inline]] inline Lanes mirageDepthsOf(RowShading& row, const RoutineDrawData& d,
                                                   const u32 (&at)[4], Lanes u, Lanes v) {
    const RowSampler& map = row.samplers[kMirageDepthSampler];
    const u32 word = d.words[kDataDecode0 + kMirageDepthSampler];
    Lanes z;
    if ((word & kDecodeModeMask) != kEncodeDepth24 || !depthBytesOf(map) || !mirageDepths4(map, u, v, z)) {
        for (u32 l = 0; l < 4; ++l) {
            RowPixel pixel{row, at[l], row.inputs[at[l]], row.inputCount, kRowOutputs};
            const f32 coord[4] = {u[l], v[l], 0.0f, 0.0f};
            z[l] = sampledDepth(pixel, kMirageDepthSampler, coord, word);
        }
    }
    return z;
}

// Eight pixels' lanes: without AVX two halves. No function takes or returns them by value, whose
// passing would differ with and without AVX.
using MirageWide = f32 __attribute__((vector_size(32)));

// mirageStrength of two groups of four pixels at (u, v) (group h's at[h], u[h], v[h]): the world
// point and its height of both groups in eight lanes, the rest of a group that reaches the band
// in four, each lane the operations of mirageStrength in its order.
[[gnu::always_inline]] inline void mirageStrengths(RowShading& row, const RoutineDrawData& d,
                                                   const u32 (&at)[2][4], const Lanes (&u)[2],
                                                   const Lanes (&v)[2], Lanes (&out)[2]) {
    const Lanes one = {1, 1, 1, 1};
    if (row.samplers[kMirageDepthSampler].kind == RowSampler::Kind::Nothing) {
        out[0] = out[1] = one;
        return;
    }
    const Lanes z[2] = {mirageDepthsOf(row, d, at[0], u[0], v[0]), mirageDepthsOf(row, d, at[1], u[1], v[1])};
    const decltype(Lanes{} < 0.0f) behind[2] = {z[0] < 1.0f, z[1] < 1.0f};
    if (d.values[kMirageSwitches][3] == 0.0f || d.values[kMirageFlags][0] == 0.0f) {
        for (u32 h = 0; h < 2; ++h)
            out[h] = behind[h] ? one : Lanes{};
        return;
    }
    out[0] = out[1] = Lanes{};
    // A lane kept out takes 0 whatever its terms; one outside the band takes 0 as well (a share
    // times 0, every share a number of 0 to 1).
    const u32 anyBehind[2] = {static_cast<u32>(_mm_movemask_ps(__m128(behind[0]))),
                              static_cast<u32>(_mm_movemask_ps(__m128(behind[1])))};
    if ((anyBehind[0] | anyBehind[1]) == 0)
        return;
    const f32(*m)[4] = d.values + kMirageInverse;
    const MirageWide x = __builtin_shufflevector(u[0], u[1], 0, 1, 2, 3, 4, 5, 6, 7) * 2.0f - 1.0f,
                     y = 1.0f - __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3, 4, 5, 6, 7) * 2.0f,
                     depth = __builtin_shufflevector(z[0], z[1], 0, 1, 2, 3, 4, 5, 6, 7);
    MirageWide q[4];
#pragma GCC unroll 4
    for (u32 j = 0; j < 4; ++j)
        q[j] = x * m[0][j] + y * m[1][j] + depth * m[2][j] + m[3][j];
    const MirageWide heights = q[1] / q[3];
    const f32* r0 = d.values[kMirageRange];
    const f32* r1 = d.values[kMirageRange + 1];
    const auto half = [](const MirageWide& w, u32 h) {
        return h == 0 ? Lanes(__builtin_shufflevector(w, w, 0, 1, 2, 3))
                      : Lanes(__builtin_shufflevector(w, w, 4, 5, 6, 7));
    };
    // A group none of whose kept lanes lies in the band takes 0 (its strengths are not worked out).
    decltype(Lanes{} < 0.0f) kept[2] = {};
    Lanes strength[2] = {};
    bool banded[2] = {};
    for (u32 h = 0; h < 2; ++h) {
        if (anyBehind[h] == 0)
            continue;
        const Lanes height = half(heights, h);
        kept[h] = behind[h] && half(q[3], h) != 0.0f;
        if (_mm_movemask_ps(__m128(kept[h] & (height >= r0[2] && height <= r1[1]))) == 0)
            continue;
        banded[h] = true;
        strength[h] = mirageBands(height, r0[2], r0[3], r1[0], r1[1], kept[h]);
    }
    if (!banded[0] && !banded[1])
        return;
    if (d.values[kMirageFlags][1] != 0.0f) {
        // Both groups' distances in eight lanes, whether one or both of them take them.
        const f32* eye = d.values[kMirageEye];
        const MirageWide p[3] = {q[0] / q[3], heights, q[2] / q[3]};
        const MirageWide to[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
        const MirageWide squared = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
#if defined(__AVX__)
        const MirageWide distance = MirageWide(_mm256_sqrt_ps(__m256(squared)));
#else
        const Lanes low = Lanes(_mm_sqrt_ps(__m128(half(squared, 0)))),
                    high = Lanes(_mm_sqrt_ps(__m128(half(squared, 1))));
        const MirageWide distance = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
        for (u32 h = 0; h < 2; ++h)
            kept[h] = kept[h] && half(distance, h) >= r0[0] && half(distance, h) <= r0[1];
        if (d.values[kMirageSwitches][1] != 0.0f) {
            const f32 blend = d.values[kMirageBlend][0];
            if (blend > 0.0f) {
                const MirageWide share = (distance - r0[0]) / blend;
                const MirageWide upper = share < 1.0f ? share : MirageWide{} + 1.0f;
                const MirageWide factor = upper > 0.0f ? upper : MirageWide{};
                for (u32 h = 0; h < 2; ++h)
                    strength[h] *= half(factor, h);
            } else {
                for (u32 h = 0; h < 2; ++h)
                    strength[h] *= 1.0f;
            }
        }
    }
    for (u32 h = 0; h < 2; ++h)
        if (banded[h])
            out[h] = kept[h] ? strength[h] : Lanes{};
}

// Asks early for the depths the next runs most likely read of a point-sampled 24-bit depth map:
// the run's own row further on and the next row, over the run's columns (the map is far from the
// cache).
void askMirageDepths(const RowShading& row, const RoutineDrawData& d) {
    const RowSampler& map = row.samplers[kMirageDepthSampler];
    if (row.count == 0 || (d.words[kDataDecode0 + kMirageDepthSampler] & kDecodeModeMask) != kEncodeDepth24 ||
        !depthBytesOf(map) || map.channels->texelBytes != 4)
        return;
    const u32 last = row.count - 1;
    __m128i i, j;
    if (!pointTexels4(Lanes{row.inputs[0][0][0], row.inputs[last][0][0], 0.0f, 0.0f}, map.widthF, i) ||
        !pointTexels4(Lanes{row.inputs[0][0][1], row.inputs[0][0][1], 0.0f, 0.0f}, map.heightF, j))
        return;
    const s64 x0 = _mm_cvtsi128_si32(i), x1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1)),
              y = _mm_cvtsi128_si32(j);
    const s64 span = x1 - x0;
    if (span < 0 || span >= 256)
        return;
    const auto ask = [&](s64 ty, s64 from, s64 to) {
        from = std::max<s64>(from, 0);
        to = std::min<s64>(to, static_cast<s64>(map.width) - 1);
        if (ty < 0 || ty >= static_cast<s64>(map.height) || from > to)
            return;
        const u8* line = map.bits + static_cast<size_t>(ty) * map.rowPitch;
        for (s64 x = from; x <= to + 15; x += 16)
            _mm_prefetch(reinterpret_cast<const char*>(line + std::min(x, to) * 4), _MM_HINT_T0);
    };
    ask(y, x1 + 1, x1 + 1 + span);
    ask(y + 1, x0, x1);
}

// The heat haze over a run four pixels at a time: in each lane the operations of mirageHaze in its
// order; bilinear maps read by their four-pixel form, others lane by lane.
[[gnu::flatten]] void mirageRun(RowShading& row) {
    if (row.inputCount == 0) {
        runForm<mirageHaze<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const bool noisy = d.values[kMirageSwitches][0] != 0.0f && samplerBound(head, kMirageNoiseSampler);
    const u32 source = d.values[kMirageSwitches][2] != 0.0f && samplerBound(head, kMirageRefractionSampler)
                           ? kMirageRefractionSampler
                           : kMirageSceneSampler;
    const bool sourced = samplerBound(head, source);
    const RowSampler& noiseMap = row.samplers[kMirageNoiseSampler];
    const RowSampler& sourceMap = row.samplers[source];
    const f32* noise = d.values[kMirageNoiseAt];
    const f32 scale = noise[3], bias = d.values[kMirageNoiseAt + 1][0];
    const u32 sourceWord = d.words[kDataDecode0 + source];
    // Samples of each lane of `mask`, as sampleLevel takes them at level 0.
    const auto sample = [&](const RowSampler& s, u32 sampler, const u32(&at)[4], const f32(&u)[4],
                            const f32(&v)[4], const f32 w, u32 mask, f32(&out)[4][4]) {
        if (s.kind == RowSampler::Kind::Linear) {
            rowLinear4(s, u, v, mask, out);
            return;
        }
        for (u32 l = 0; l < 4; ++l)
            if ((mask >> l & 1) != 0) {
                RowPixel pixel{row, at[l], row.inputs[at[l]], row.inputCount, kRowOutputs};
                const f32 coord[4] = {u[l], v[l], w, 0.0f};
                sampleLevel(pixel, sampler, coord, 0.0f, out[l]);
            }
    };
    // A short group's spare lanes repeat its last pixel; nothing of them is written.
    const auto groupOf = [&](u32 first, u32(&at)[4], Lanes& u, Lanes& v) {
        const u32 n = std::min(row.count - first, 4u);
        for (u32 l = 0; l < 4; ++l)
            at[l] = first + std::min(l, n - 1);
        // Each pixel's coordinate by one load (its register is stored whole), u and v apart by
        // two unpacks.
        const __m128 p0 = _mm_loadu_ps(row.inputs[at[0]][0]), p1 = _mm_loadu_ps(row.inputs[at[1]][0]),
                     p2 = _mm_loadu_ps(row.inputs[at[2]][0]), p3 = _mm_loadu_ps(row.inputs[at[3]][0]);
        const __m128 low = _mm_unpacklo_ps(p0, p1), high = _mm_unpacklo_ps(p2, p3);
        u = Lanes(_mm_movelh_ps(low, high));
        v = Lanes(_mm_movehl_ps(high, low));
    };
    // The strengths first, every group's apart from the next one's: their depth reads overlap.
    Lanes strengths[kRowPixels / 4];
    if (noisy)
        askMirageDepths(row, d);
    // Two groups at a time; a run's odd last group is taken with a copy of itself.
    if (noisy)
        for (u32 first = 0; first < row.count; first += 8) {
            u32 at[2][4];
            Lanes u[2], v[2], out[2];
            groupOf(first, at[0], u[0], v[0]);
            if (first + 4 < row.count)
                groupOf(first + 4, at[1], u[1], v[1]);
            else
                groupOf(first, at[1], u[1], v[1]);
            mirageStrengths(row, d, at, u, v, out);
            strengths[first / 4] = out[0];
            if (first + 4 < row.count)
                strengths[first / 4 + 1] = out[1];
        }
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u), mask = (1u << n) - 1;
        u32 at[4];
        Lanes u, v;
        groupOf(first, at, u, v);
        Lanes offset[2] = {};
        if (noisy) {
            const Lanes strength = strengths[first / 4];
            const auto moved = strength > 0.0f;
            const u32 movedMask = static_cast<u32>(_mm_movemask_ps(__m128(moved))) & mask;
            if (movedMask != 0) {
                const Lanes nu = u * scale + noise[0], nv = v * scale + noise[1];
                const f32 su[4] = {nu[0], nu[1], nu[2], nu[3]}, sv[4] = {nv[0], nv[1], nv[2], nv[3]};
                f32 texel[4][4] = {};
                sample(noiseMap, kMirageNoiseSampler, at, su, sv, noise[2], movedMask, texel);
                const Lanes n0 = {texel[0][0], texel[1][0], texel[2][0], texel[3][0]};
                const Lanes n1 = {texel[0][1], texel[1][1], texel[2][1], texel[3][1]};
                offset[0] = moved ? (2.0f * n0 - 1.0f) * bias * strength : Lanes{};
                offset[1] = moved ? (2.0f * n1 - 1.0f) * bias * strength : Lanes{};
            }
        }
        f32 colour[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
        if (sourced) {
            const Lanes cu = u + offset[0], cv = v + offset[1];
            const f32 su[4] = {cu[0], cu[1], cu[2], cu[3]}, sv[4] = {cv[0], cv[1], cv[2], cv[3]};
            sample(sourceMap, source, at, su, sv, 0.0f, mask, colour);
            for (u32 l = 0; l < n; ++l)
                decodeColour(sourceWord, colour[l]);
        }
        for (u32 l = 0; l < n; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            writeEncoded(pixel, d, colour[l]);
        }
    }
}

bool mirageSection(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    const f32 depth = saturate(c.inputs[1][0]);
    f32 colour[4] = {depth, depth, depth, 1.0f};
    if (d.words[kDataEncode0] == kEncodeDepth24)
        encodeDepth24(depth, colour);
    writeEncoded(c, d, colour);
    return true;
}

// ---- the texture blend

// The blend program's word for cube sources.
constexpr u32 kTextureBlendCubeWord = 0x5C8B0001;
constexpr u32 kTextureBlendValues = 0; // [0] the factor, [1] the level, [2] cube
void prepareTextureBlend(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    f32 v[4] = {0.5f, 0, 0, 0};
    floatConstant(c, "gTextureBlendFactor", v);
    out.values[kTextureBlendValues][0] = v[0];
    v[0] = 0.0f;
    floatConstant(c, "gTextureBlendLevel", v);
    out.values[kTextureBlendValues][1] = v[0];
    out.values[kTextureBlendValues][2] = 0.0f;
    if (c.table != nullptr)
        for (const u32 word : c.table->variantWords)
            if (word == kTextureBlendCubeWord)
                out.values[kTextureBlendValues][2] = 1.0f;
}

bool textureBlend(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTextureBlend);
    const bool cube = d.values[kTextureBlendValues][2] != 0.0f;
    const f32* uv = c.inputs[0];
    const f32* direction = c.inputs[1];
    const f32 at[4] = {cube ? direction[0] : uv[0], cube ? direction[1] : uv[1], cube ? direction[2] : 0.0f,
                       0.0f};
    const u32 first = cube ? 2 : 0;
    f32 a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    const f32 level = d.values[kTextureBlendValues][1];
    if (samplerBound(c, first)) {
        sampleLevel(c, first, at, level, a);
        decodeColour(d.words[kDataDecode0 + first], a);
    }
    if (samplerBound(c, first + 1)) {
        sampleLevel(c, first + 1, at, level, b);
        decodeColour(d.words[kDataDecode0 + first + 1], b);
    }
    const f32 f = d.values[kTextureBlendValues][0];
    f32 colour[4];
    for (u32 k = 0; k < 4; ++k)
        colour[k] = a[k] + (b[k] - a[k]) * f;
    writeEncoded(c, d, colour);
    return true;
}

// ---- anti-aliasing

constexpr u32 kEdgeInverseSize = 0; // 1 / width, 1 / height of sampler 0's texture

void prepareEdgeBlend(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values[kEdgeInverseSize], 0, sizeof out.values[kEdgeInverseSize]);
    inverseTextureSize(c, out.values[kEdgeInverseSize]);
}

f32 edgeLuma(const f32 rgb[4]) {
    return 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
}

template <u32 quality> bool edgeBlend(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareEdgeBlend);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32 du = d.values[kEdgeInverseSize][0], dv = d.values[kEdgeInverseSize][1];
    const auto read = [&](f32 x, f32 y, f32 out[4]) {
        const f32 at[4] = {u + x * du, v + y * dv, 0.0f, 0.0f};
        sampleLevel(c, 0, at, 0.0f, out);
        decodeColour(d.words[kDataDecode0], out);
    };
    f32 centre[4];
    read(0, 0, centre);
    static constexpr f32 kSteps[8][2] = {{0, -1},  {-1, 0}, {1, 0},  {0, 1},
                                         {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const u32 taps = quality == 2 ? 8 : 4;
    f32 mean[4] = {0, 0, 0, 0};
    f32 low = edgeLuma(centre), high = low;
    for (u32 i = 0; i < taps; ++i) {
        f32 t[4];
        read(kSteps[i][0], kSteps[i][1], t);
        const f32 l = edgeLuma(t);
        low = std::min(low, l);
        high = std::max(high, l);
        for (u32 k = 0; k < 4; ++k)
            mean[k] += t[k] / static_cast<f32>(taps);
    }
    static constexpr f32 kThreshold[3] = {1.0f / 4.0f, 1.0f / 8.0f, 1.0f / 16.0f};
    static constexpr f32 kThresholdMin[3] = {1.0f / 12.0f, 1.0f / 16.0f, 1.0f / 24.0f};
    const f32 range = high - low;
    if (range >= std::max(kThresholdMin[quality], kThreshold[quality] * high) && high > 0.0f) {
        const f32 w = 0.5f * std::min(1.0f, range / high);
        for (u32 k = 0; k < 3; ++k)
            centre[k] += (mean[k] - centre[k]) * w;
    }
    writeEncoded(c, d, centre);
    return true;
}

// ---- depth to alpha

constexpr u32 kDepthAlphaSampler = kDataOption; // the depth source's sampler + 1, 0 without one

void prepareDepthAlpha(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    out.words[kDepthAlphaSampler] = 0;
    if (c.table == nullptr)
        return;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Sampler &&
            constant.name.find("__FilterDepthTexture") != std::string::npos)
            out.words[kDepthAlphaSampler] = constant.registerIndex + 1;
}

bool depthToAlpha(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareDepthAlpha);
    f32 depth = 1.0f;
    const u32 slot = d.words[kDepthAlphaSampler];
    if (slot != 0 && samplerBound(c, slot - 1)) {
        f32 texel[4];
        const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
        sampleLevel(c, slot - 1, at, 0.0f, texel);
        const u32 decode = slot - 1 < 4 ? d.words[kDataDecode0 + slot - 1] : 0;
        depth = saturate(texelDepth(decode, texel));
    }
    // Depth is no colour: it goes out as it is, past the target's colour encoding.
    const f32 out[4] = {0.0f, 0.0f, 0.0f, depth};
    std::memcpy(c.outputs[0], out, sizeof out);
    return true;
}

// ---- the fill

bool fillQuad(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    f32 colour[4];
    std::copy(c.inputs[1], c.inputs[1] + 4, colour);
    if (samplerBound(c, 0)) {
        f32 texel[4];
        const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
        sampleDecoded(c, 0, at, d.words[kDataDecode0], texel);
        for (u32 k = 0; k < 4; ++k)
            colour[k] *= texel[k];
    }
    writeEncoded(c, d, colour);
    return true;
}

// ---- the screen-space view's quad

constexpr u32 kSsqScreenScale = 0; // gPrimScreen
constexpr f32 kSsqUvUnits = 4096.0f;

void prepareScreenSpaceQuadVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values[kSsqScreenScale], 0, sizeof out.values[kSsqScreenScale]);
    floatConstant(c, "gPrimScreen", out.values[kSsqScreenScale]);
}

bool screenSpaceQuadVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenSpaceQuadVertex);
    const f32* scale = d.values[kSsqScreenScale];
    const f32* p = c.inputs[0];
    const f32 position[4] = {2.0f * (p[0] - 0.5f) * scale[0] - 1.0f, 2.0f * (p[1] - 0.5f) * scale[1] + 1.0f,
                             p[2], 1.0f};
    const f32 coords[4] = {c.inputs[2][0] / kSsqUvUnits, c.inputs[2][1] / kSsqUvUnits, 0.0f, 1.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

} // namespace

void addScreenViewRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kScreenViewQuadRoutineId, "screen view quad", "screenviewquad", kVertexStage,
                   screenViewQuad, prepareScreenViewQuad});
    // The haze reads the texture coordinate alone, never the quad's depth after it.
    constexpr u32 kMirageInputsRead = 1;
    out.push_back({kMirageRoutineId, "heat haze", "mirage", kPixelStage, mirageHaze<ShaderRoutineContext>,
                   prepareMirage, mirageRun, kMirageInputsRead});
    out.push_back({kMirageSectionRoutineId, "heat haze section", "miragesection", kPixelStage, mirageSection,
                   prepareColourWords});
    out.push_back({kTextureBlendRoutineId, "texture blend", "textureblend", kPixelStage, textureBlend,
                   prepareTextureBlend});
    out.push_back(
        {kEdgeBlendRoutineId[0], "edge blend", "edgeblend0", kPixelStage, edgeBlend<0>, prepareEdgeBlend});
    out.push_back({kEdgeBlendRoutineId[1], "finer edge blend", "edgeblend1", kPixelStage, edgeBlend<1>,
                   prepareEdgeBlend});
    out.push_back({kEdgeBlendRoutineId[2], "finest edge blend", "edgeblend2", kPixelStage, edgeBlend<2>,
                   prepareEdgeBlend});
    out.push_back(
        {kDepthAlphaRoutineId, "depth to alpha", "depthalpha", kPixelStage, depthToAlpha, prepareDepthAlpha});
    out.push_back({kFillRoutineId, "fill", "fill", kPixelStage, fillQuad, prepareColourWords});
    out.push_back({kScreenSpaceQuadVertexRoutineId, "screen-space view quad vertex", "screenspacequadvertex",
                   kVertexStage, screenSpaceQuadVertex, prepareScreenSpaceQuadVertex});
}

} // namespace port::gpu
