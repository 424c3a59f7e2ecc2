// The routines of the god rays: the prefilter that picks what casts rays, the radial passes that
// smear it toward the light, and the composite that lays the shafts over the picture.
//
// They read the light block "gGodRaysLight" (19 floats): P = (l0, l1) the light's place on the
// screen in texture coordinates, l2 its depth z / w, l3 the mask weight, l4-l6 its world position,
// l7 the mask radius, l9 the brightness threshold, l10 the sample count n of a radial pass, l11 the
// gamma, l12-l14 the rays' colour. The package's own formulas:
// - Prefilter (the mode passes' first step): the picture (sampler 0) above the threshold,
//   max(c - l9, 0) per channel (its luma Y = 0.29891 r + 0.58661 g + 0.11448 b in every channel under
//   the grey option), times the mask m; alpha 1. The mask by the mask option: none, m = 1; the
//   direction light, m = 1 where the scene depth (the sampler of "FilterDepthTexture") is the far
//   plane (the sky) and 0 where anything stands; the point light, m = 1 where the scene lies behind
//   the light (depth > l2) and 0 in front of it; the weighted point light, that times
//   1 - w + w saturate(1 - d / l7), w = saturate(l3), where d is the distance from the light of the
//   point at the light's depth on the pixel's ray ("gInverseViewProjection"): a glow of radius l7
//   about the light. Without a depth source every pixel passes; without the inverse d is 0.
// - Radial pass (the iterative and ping-pong passes): the taps of "gGodRaysSamples", (offset o,
//   weight w) pairs two to a register (16 in the iterative pass, 8 in the ping-pong one), each read
//   on the way from the pixel to the light: sum of w s((u, v) + (P - (u, v)) o / n). The sample of
//   offset n would stand on the light.
// - Reduction mode, whose passes work in polar form about the light: a texel (u, v) of its fixed-size
//   targets stands for the screen point P + v R (cos 2 pi u, sin 2 pi u), R the distance from P to
//   the picture's farthest corner, so its second axis runs along the ray from the light. Its
//   resample is the prefilter above read at that point (black off the picture); each reduction the
//   mean of the two source rows one row nearer the light than those under a texel,
//   (s(u, v - 3 h / 2) + s(u, v - h / 2)) / 2 with h the source's texel height, so that each level
//   reaches twice as far back toward the light and a texel sums what lies between it and the light;
//   the levels are added back up by the blend; and the unwrap gives a screen pixel at (u, v) the sum
//   of the five levels, at the polar place of (u, v) - P, over 5.
// - Visibility (one pixel): how much of the light's sphere ("gOcclusionSphere": centre, radius) the
//   scene leaves in sight: of 13 points, the centre and two rings of six at half and the whole radius
//   across the view (the right and up rows of "gInverseView"), the share whose depth through
//   "gViewProjection" lies at or before the scene depth there (the sampler of
//   "OcclusionDepthTexture", at the place the rewritten screen block "gViewportTransform" gives:
//   (t2 (x + t0), t3 (y + t1))); points behind the eye or off the depth picture count as hidden.
//   Written into every channel.
// - Under the occlusion option (the visibility pass ran) the factor f read from the sampler of
//   "OcclusionFactorTexture": the radial passes' offsets scale by l18 + l17 f under the blur-width
//   option, the composite's shafts by f under the occlusion-alpha option.
// - Composite: the rays' colour times the shafts (sampler 0), raised to the gamma l11 under the gamma
//   program; alpha 0, so the additive blend leaves the target's alpha alone.
// Every routine keeps the colour chain of gpu_routine_support.h: taps decoded, the result encoded
// once for its target.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_tap_lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace port::gpu {
namespace {

constexpr u32 kRaysPrefilterRoutineId = 0x55540C11;
constexpr u32 kRaysRadialRoutineId = 0x55540C12;
constexpr u32 kRaysCompositeRoutineId = 0x55540C13;
constexpr u32 kRaysReduceRoutineId = 0x55540C14;
constexpr u32 kRaysUnwrapRoutineId = 0x55540C15;
constexpr u32 kRaysVisibilityRoutineId = 0x55540C16;

// The options' words: the mark, a field and its value.
constexpr u32 kRaysWordMark = 0x6A7D0000;
constexpr u32 kRaysFieldMask = 1, kRaysFieldGrey = 2, kRaysFieldTaps = 3, kRaysFieldGamma = 4,
              kRaysFieldPolar = 5, kRaysFieldOcclusion = 6, kRaysFieldOcclusionAlpha = 7,
              kRaysFieldOcclusionWidth = 8;
// The reduction mode's levels, summed by the unwrap.
constexpr f32 kRaysLevels = 5.0f;
constexpr f32 kRaysTwoPi = 6.28318530718f;
constexpr u32 kRaysMaskNone = 0, kRaysMaskDirection = 1, kRaysMaskPoint = 2, kRaysMaskWeighted = 3;
constexpr u32 kRaysMaxTaps = 16;

constexpr f32 kRaysLuma[3] = {0.29891f, 0.58661f, 0.11448f};
// A depth at or beyond this is the far plane: nothing was drawn there.
constexpr f32 kRaysFarDepth = 0.99999f;

// Values resolved once a draw.
constexpr u32 kRaysLight = 0;      // rows 0-4: gGodRaysLight
constexpr u32 kRaysInverse = 5;    // rows 5-8: gInverseViewProjection
constexpr u32 kRaysSamples = 9;    // rows 9-16: gGodRaysSamples
constexpr u32 kRaysSettings = 17;  // mask kind, grey, taps, gamma
constexpr u32 kRaysSamplers = 18;  // [0] the depth sampler + 1; [1] 1 with the inverse
constexpr u32 kRaysPolar = 19;     // [0] 1 for the polar resample; [1] 1 / the source's height
constexpr u32 kRaysOcclusion = 20; // [0] occlusion, [1] its alpha, [2] its width; [3] its sampler + 1
static_assert(kRaysOcclusion < RoutineDrawData::kValues);
// The visibility pass's own values, in the rows the others leave to it.
constexpr u32 kRaysSphere = 9;          // gOcclusionSphere
constexpr u32 kRaysViewProjection = 10; // rows 10-13: gViewProjection
constexpr u32 kRaysViewRows = 14;       // rows 14-15: gInverseView's right and up
constexpr u32 kRaysTransform = 16;      // gViewportTransform
constexpr u32 kRaysDepthSampler = 21;   // [0] the occlusion depth's sampler + 1

void prepareRays(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kRaysLight; k <= kRaysDepthSampler; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    // Without the light block: the light in the middle, every sample counted once.
    out.values[kRaysLight][0] = out.values[kRaysLight][1] = 0.5f;
    out.values[kRaysLight + 2][2] = 1.0f; // l10: n
    out.values[kRaysLight + 2][3] = 1.0f; // l11: gamma
    out.values[kRaysLight + 3][0] = out.values[kRaysLight + 3][1] = out.values[kRaysLight + 3][2] = 1.0f;
    floatConstant(c, "gGodRaysLight", out.values[kRaysLight], 5);
    out.values[kRaysSamplers][1] =
        floatConstant(c, "gInverseViewProjection", out.values[kRaysInverse], 4) ? 1.0f : 0.0f;
    floatConstant(c, "gGodRaysSamples", out.values[kRaysSamples], 8);
    if (c.table == nullptr)
        return;
    for (const u32 word : c.table->variantWords) {
        if ((word & 0xFFFF0000u) != kRaysWordMark)
            continue;
        const u32 field = (word >> 8) & 0xFF, value = word & 0xFF;
        if (field >= kRaysFieldMask && field <= kRaysFieldGamma)
            out.values[kRaysSettings][field - 1] = static_cast<f32>(value);
        if (field == kRaysFieldPolar)
            out.values[kRaysPolar][0] = static_cast<f32>(value);
        if (field >= kRaysFieldOcclusion && field <= kRaysFieldOcclusionWidth)
            out.values[kRaysOcclusion][field - kRaysFieldOcclusion] = static_cast<f32>(value);
    }
    f32 inverse[4] = {0, 0, 0, 0};
    if (inverseTextureSize(c, inverse, "FilterTexture0"))
        out.values[kRaysPolar][1] = inverse[1];
    out.values[kRaysSettings][2] = std::min(out.values[kRaysSettings][2], static_cast<f32>(kRaysMaxTaps));
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Sampler)
            continue;
        const f32 slot = static_cast<f32>(constant.registerIndex + 1);
        if (constant.name.find("__FilterDepthTexture") != std::string::npos)
            out.values[kRaysSamplers][0] = slot;
        if (constant.name.find("__OcclusionFactorTexture") != std::string::npos)
            out.values[kRaysOcclusion][3] = slot;
        if (constant.name.find("__OcclusionDepthTexture") != std::string::npos)
            out.values[kRaysDepthSampler][0] = slot;
    }
}

// The visibility factor of the light the later passes read; 1 where the visibility pass did not run.
template <class C> f32 raysOcclusionFactor(C& c, const RoutineDrawData& d) {
    const f32 slot = d.values[kRaysOcclusion][3];
    if (d.values[kRaysOcclusion][0] == 0.0f || slot == 0.0f)
        return 1.0f;
    const u32 sampler = static_cast<u32>(slot) - 1;
    if (!shading::samplerBound(c, sampler))
        return 1.0f;
    const f32 at[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, sampler, at, 0.0f, texel);
    return texel[0];
}

// The light block's float `k`.
f32 raysLight(const RoutineDrawData& d, u32 k) {
    return d.values[kRaysLight + k / 4][k % 4];
}

template <class C> f32 raysMask(C& c, const RoutineDrawData& d, f32 u, f32 v) {
    const u32 kind = static_cast<u32>(d.values[kRaysSettings][0]);
    if (kind == kRaysMaskNone || d.values[kRaysSamplers][0] == 0.0f)
        return 1.0f;
    const u32 sampler = static_cast<u32>(d.values[kRaysSamplers][0]) - 1;
    if (!shading::samplerBound(c, sampler))
        return 1.0f;
    f32 texel[4];
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    sampleLevel(c, sampler, at, 0.0f, texel);
    const f32 depth = texelDepth(sampler < 4 ? d.words[kDataDecode0 + sampler] : 0, texel);
    if (kind == kRaysMaskDirection)
        return depth >= kRaysFarDepth ? 1.0f : 0.0f;
    const f32 lightDepth = raysLight(d, 2);
    if (!(depth > lightDepth))
        return 0.0f;
    if (kind != kRaysMaskWeighted)
        return 1.0f;
    // The point at the light's depth on the pixel's ray.
    f32 distance = 0.0f;
    if (d.values[kRaysSamplers][1] != 0.0f) {
        const f32 clip[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, lightDepth, 1.0f};
        f32 q[4];
        for (u32 j = 0; j < 4; ++j)
            q[j] = clip[0] * d.values[kRaysInverse][j] + clip[1] * d.values[kRaysInverse + 1][j] +
                   clip[2] * d.values[kRaysInverse + 2][j] + d.values[kRaysInverse + 3][j];
        if (q[3] != 0.0f) {
            const f32 dx = q[0] / q[3] - raysLight(d, 4), dy = q[1] / q[3] - raysLight(d, 5),
                      dz = q[2] / q[3] - raysLight(d, 6);
            distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    const f32 radius = raysLight(d, 7);
    const f32 falloff = radius > 0.0f ? shading::saturate(1.0f - distance / radius) : 0.0f;
    const f32 w = shading::saturate(raysLight(d, 3));
    return 1.0f - w + w * falloff;
}

// The distance from the light's place to the picture's farthest corner.
f32 raysReach(const RoutineDrawData& d) {
    const f32 px = raysLight(d, 0), py = raysLight(d, 1);
    const f32 dx = std::max(px, 1.0f - px), dy = std::max(py, 1.0f - py);
    return std::sqrt(dx * dx + dy * dy);
}

template <class C> bool raysPrefilter(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRays);
    f32 u = c.inputs[0][0], v = c.inputs[0][1];
    if (d.values[kRaysPolar][0] != 0.0f) {
        const f32 radius = v * raysReach(d), angle = kRaysTwoPi * u;
        u = raysLight(d, 0) + radius * std::cos(angle);
        v = raysLight(d, 1) + radius * std::sin(angle);
        if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) {
            const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            writeEncoded(c, d, black);
            return true;
        }
    }
    f32 texel[4];
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    sampleLevel(c, 0, at, 0.0f, texel);
    decodeColour(d.words[kDataDecode0], texel);
    const f32 t = raysLight(d, 9);
    f32 bright[3];
    for (u32 k = 0; k < 3; ++k)
        bright[k] = std::max(texel[k] - t, 0.0f);
    if (d.values[kRaysSettings][1] != 0.0f) {
        const f32 y = kRaysLuma[0] * bright[0] + kRaysLuma[1] * bright[1] + kRaysLuma[2] * bright[2];
        bright[0] = bright[1] = bright[2] = y;
    }
    const f32 m = raysMask(c, d, u, v);
    const f32 out[4] = {bright[0] * m, bright[1] * m, bright[2] * m, 1.0f};
    writeEncoded(c, d, out);
    return true;
}

template <class C> bool raysRadial(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRays);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const u32 taps = static_cast<u32>(d.values[kRaysSettings][2]);
    const f32 n = raysLight(d, 10);
    const f32 toward[2] = {raysLight(d, 0) - u, raysLight(d, 1) - v};
    f32 perSample = n > 0.0f ? 1.0f / n : 0.0f;
    if (d.values[kRaysOcclusion][2] != 0.0f)
        perSample *= raysLight(d, 18) + raysLight(d, 17) * raysOcclusionFactor(c, d);
    f32 sum[4] = {0, 0, 0, 0};
    for (u32 j = 0; j < taps; ++j) {
        const f32* pair = d.values[kRaysSamples + j / 2] + 2 * (j % 2);
        const f32 s = pair[0] * perSample;
        const f32 at[4] = {u + toward[0] * s, v + toward[1] * s, 0.0f, 0.0f};
        f32 texel[4];
        sampleLevel(c, 0, at, 0.0f, texel);
        decodeColour(d.words[kDataDecode0], texel);
        for (u32 i = 0; i < 4; ++i)
            sum[i] += pair[1] * texel[i];
    }
    writeEncoded(c, d, sum);
    return true;
}

template <class C> bool raysReduce(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRays);
    const f32 h = d.values[kRaysPolar][1];
    f32 sum[4] = {0, 0, 0, 0};
    for (const f32 dv : {-1.5f * h, -0.5f * h}) {
        const f32 at[4] = {c.inputs[0][0], c.inputs[0][1] + dv, 0.0f, 0.0f};
        f32 texel[4];
        sampleLevel(c, 0, at, 0.0f, texel);
        decodeColour(d.words[kDataDecode0], texel);
        for (u32 i = 0; i < 4; ++i)
            sum[i] += 0.5f * texel[i];
    }
    writeEncoded(c, d, sum);
    return true;
}

template <class C> bool raysUnwrap(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRays);
    const f32 dx = c.inputs[0][0] - raysLight(d, 0), dy = c.inputs[0][1] - raysLight(d, 1);
    f32 angle = std::atan2(dy, dx) / kRaysTwoPi;
    if (angle < 0.0f)
        angle += 1.0f;
    const f32 at[4] = {angle, std::sqrt(dx * dx + dy * dy) / raysReach(d), 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, 0, at, 0.0f, texel);
    decodeColour(d.words[kDataDecode0], texel);
    for (f32& v : texel)
        v /= kRaysLevels;
    writeEncoded(c, d, texel);
    return true;
}

template <class C> bool raysComposite(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRays);
    f32 shafts[4];
    sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], shafts);
    const bool gamma = d.values[kRaysSettings][3] != 0.0f;
    const f32 seen = d.values[kRaysOcclusion][1] != 0.0f ? raysOcclusionFactor(c, d) : 1.0f;
    f32 out[4] = {0, 0, 0, 0};
    for (u32 k = 0; k < 3; ++k) {
        const f32 s = std::max(shafts[k], 0.0f);
        out[k] = seen * raysLight(d, 12 + k) * (gamma ? power(c, s, raysLight(d, 11)) : s);
    }
    writeEncoded(c, d, out);
    return true;
}

// The radial pass and the composite four pixels at once where sampler 0 is read bilinearly: each
// tap's four samples in one read, each pixel's decode and sum in the body's order; the light's
// visibility, the same for every pixel, read once a run. Anything else goes the body's way.
bool raysFourAtOnce(const RowShading& row) {
    return row.inputCount != 0 && row.count != 0 && row.samplers[0].kind == RowSampler::Kind::Linear;
}

// linearChannels4 of pixels i to i + 3. A group the line holds is summed two pixels a register: each
// lane the line's products and sums in its order, so each pixel has the bits the line gives it.
[[gnu::always_inline]] inline void raysChannels4(const RowShading& row, u32 i, u32 n, u32 mask,
                                                 const RowSampler& s, UnitLinearLine& line, bool texels,
                                                 TexelLanes out[4]) {
#if defined(__AVX2__)
    const u32 g = i / 4;
    if (texels && ((line.lined >> g) & 1) != 0) {
        const TexelLanes weightU = __builtin_convertvector(line.fractionU[g], TexelLanes) * (1.0f / 256.0f);
        const TexelLanes lowerU = 1.0f - weightU;
        const TexelLanes w00 = lowerU * line.lowerV, w10 = weightU * line.lowerV, w01 = lowerU * line.weightV,
                         w11 = weightU * line.weightV;
        const LaneInts column = line.lowU[g] - line.first, right = column - (line.fractionU[g] != LaneInts{});
        const f32* top = reinterpret_cast<const f32*>(line.top);
        const f32* bottom = reinterpret_cast<const f32*>(line.bottom);
        // Two texels' bytes (blue, green, red, alpha), pixel k's below and pixel k + 1's above.
        const auto texelPair = [](const f32* at, s32 a, s32 b) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at + 4 * a)),
                                        _mm_loadu_ps(at + 4 * b), 1);
        };
        // A corner's weights of pixels k and k + 1, each across its half.
        const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
        const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
        const auto weightPair = [](TexelLanes w, __m256i pick) {
            return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(std::bit_cast<__m128>(w)), pick);
        };
        const auto pairSum = [&](u32 k, __m256i pick) {
            __m256 sum = _mm256_mul_ps(texelPair(top, column[k], column[k + 1]), weightPair(w00, pick));
            sum = _mm256_add_ps(sum,
                                _mm256_mul_ps(texelPair(top, right[k], right[k + 1]), weightPair(w10, pick)));
            sum = _mm256_add_ps(
                sum, _mm256_mul_ps(texelPair(bottom, column[k], column[k + 1]), weightPair(w01, pick)));
            sum = _mm256_add_ps(
                sum, _mm256_mul_ps(texelPair(bottom, right[k], right[k + 1]), weightPair(w11, pick)));
            return sum;
        };
        // Pixels 0 and 1, 2 and 3; then by channel, a pixel a lane.
        const __m256 low = pairSum(0, firstPair), high = pairSum(2, secondPair);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const __m256 blueGreen = _mm256_permutevar8x32_ps(_mm256_unpacklo_ps(low, high), order);
        const __m256 redAlpha = _mm256_permutevar8x32_ps(_mm256_unpackhi_ps(low, high), order);
        out[0] = std::bit_cast<TexelLanes>(_mm256_castps256_ps128(redAlpha));
        out[1] = std::bit_cast<TexelLanes>(_mm256_extractf128_ps(blueGreen, 1));
        out[2] = std::bit_cast<TexelLanes>(_mm256_castps256_ps128(blueGreen));
        out[3] = std::bit_cast<TexelLanes>(_mm256_extractf128_ps(redAlpha, 1));
        return;
    }
#endif
    linearChannels4(row, i, n, mask, s, line, texels, out);
}
[[gnu::flatten]] void raysRadialRunForm(RowShading& row) {
    if (!raysFourAtOnce(row)) {
        runForm<raysRadial<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& s = row.samplers[0];
    const u32 taps = static_cast<u32>(d.values[kRaysSettings][2]);
    const f32 n = raysLight(d, 10);
    f32 perSample = n > 0.0f ? 1.0f / n : 0.0f;
    if (d.values[kRaysOcclusion][2] != 0.0f) {
        RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
        perSample *= raysLight(d, 18) + raysLight(d, 17) * raysOcclusionFactor(first, d);
    }
    const u32 word = d.words[kDataDecode0];
    const f32 px = raysLight(d, 0), py = raysLight(d, 1);
    // Tap by tap over the whole run, each pixel's sum in the body's order. A tap of a screen
    // quad's row has one v for every pixel: its 8-bit texels are read along a line converted once
    // for the tap, four pixels' channels decoded at once.
    // Where the run's pixels share their v, so do a tap's: each pixel's tap v is the same
    // operations on the same bits.
    f32 rowV = 0.0f;
    const bool texels = UnitLinearRow::takes(s), shared = texels && UnitLinearLine::sharedV(row, rowV);
    constexpr u32 kGroups = kRowPixels / 4;
    const u32 groups = (row.count + 3) / 4;
    f32 at[kRowPixels][kRowInputs][4];
    RowShading tap;
    tap.inputs = at;
    tap.count = row.count;
    tap.inputCount = 1;
    TexelLanes sum[kGroups][4] = {};
    for (u32 j = 0; j < taps; ++j) {
        const f32* pair = d.values[kRaysSamples + j / 2] + 2 * (j % 2);
        const f32 step = pair[0] * perSample;
        for (u32 i = 0; i < row.count; ++i) {
            const f32 u = row.inputs[i][0][0], v = row.inputs[i][0][1];
            at[i][0][0] = u + (px - u) * step;
            at[i][0][1] = v + (py - v) * step;
        }
        UnitLinearLine line(s);
        if (shared)
            line.hold(tap, rowV + (py - rowV) * step);
        // The tap's samples of every group read first, their colour rows decoded in one call.
        TexelLanes colour[kGroups][3], alpha[kGroups];
        for (u32 g = 0; g < groups; ++g) {
            const u32 i = 4 * g, n = std::min(4u, row.count - i), mask = (1u << n) - 1;
            TexelLanes texel[4];
            raysChannels4(tap, i, n, mask, s, line, texels, texel);
            colour[g][0] = texel[0];
            colour[g][1] = texel[1];
            colour[g][2] = texel[2];
            alpha[g] = texel[3];
        }
        if ((word & kDecodeSrgbRead) != 0)
            srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(colour), 3 * groups);
        for (u32 g = 0; g < groups; ++g) {
            for (u32 c = 0; c < 3; ++c)
                sum[g][c] += pair[1] * colour[g][c];
            sum[g][3] += pair[1] * alpha[g];
        }
    }
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    for (u32 g = 0; g < groups; ++g) {
        const u32 i = 4 * g, n = std::min(4u, row.count - i);
        TexelLanes out[4];
        transposedLanes(sum[g], out);
        for (u32 k = 0; k < n; ++k) {
            std::memcpy(row.colours[i + k], &out[k], sizeof out[k]);
            row.results[i + k] = result;
        }
    }
}

[[gnu::flatten]] void raysCompositeRunForm(RowShading& row) {
    if (!raysFourAtOnce(row) || row.samplers[0].lod) {
        runForm<raysComposite<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& s = row.samplers[0];
    const bool gamma = d.values[kRaysSettings][3] != 0.0f;
    RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const f32 seen = d.values[kRaysOcclusion][1] != 0.0f ? raysOcclusionFactor(first, d) : 1.0f;
    const u32 word = d.words[kDataDecode0];
    const f32 exponent = raysLight(d, 11);
    f32 tint[3];
    for (u32 k = 0; k < 3; ++k)
        tint[k] = seen * raysLight(d, 12 + k);
    // 8-bit shafts read along a line of texels converted once a run where the run's pixels share
    // their v, by channel: four pixels' channels decoded at once.
    const bool texels = UnitLinearRow::takes(s);
    UnitLinearLine line(s);
    f32 sharedV = 0.0f;
    if (texels && UnitLinearLine::sharedV(row, sharedV))
        line.hold(row, sharedV);
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    // Every group's shafts read first, their colour rows decoded in one call.
    constexpr u32 kGroups = kRowPixels / 4;
    const u32 groups = (row.count + 3) / 4;
    TexelLanes colour[kGroups][3];
    for (u32 g = 0; g < groups; ++g) {
        const u32 i = 4 * g, n = std::min(4u, row.count - i), mask = (1u << n) - 1;
        TexelLanes texel[4];
        raysChannels4(row, i, n, mask, s, line, texels, texel);
        colour[g][0] = texel[0];
        colour[g][1] = texel[1];
        colour[g][2] = texel[2];
    }
    if ((word & kDecodeSrgbRead) != 0)
        srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(colour), 3 * groups);
    for (u32 i = 0; i < row.count; i += 4) {
        const u32 n = std::min(4u, row.count - i);
        const TexelLanes* shafts = colour[i / 4];
        // By channel, a pixel a lane; alpha 0. Each pixel's colour stored whole.
        TexelLanes rows[4] = {{}, {}, {}, {}};
        // std::max's choice: the shaft unless it is below 0. Without the gamma the three channels
        // are written out, so that they stay in registers.
        const auto bright = [&](u32 c) { return shafts[c] < 0.0f ? TexelLanes{} : shafts[c]; };
        if (!gamma) {
            rows[0] = tint[0] * bright(0);
            rows[1] = tint[1] * bright(1);
            rows[2] = tint[2] * bright(2);
        } else {
            for (u32 c = 0; c < 3; ++c) {
                TexelLanes shaft = bright(c);
                for (u32 k = 0; k < n; ++k)
                    shaft[k] = row.powers->of(shaft[k], exponent);
                rows[c] = tint[c] * shaft;
            }
        }
        TexelLanes out[4];
        transposedLanes(rows, out);
        for (u32 k = 0; k < n; ++k) {
            std::memcpy(row.colours[i + k], &out[k], sizeof out[k]);
            row.results[i + k] = result;
        }
    }
}

void prepareRaysVisibility(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareRays(c, out);
    floatConstant(c, "gOcclusionSphere", out.values[kRaysSphere]);
    floatConstant(c, "gViewProjection", out.values[kRaysViewProjection], 4);
    floatConstant(c, "gInverseView", out.values[kRaysViewRows], 2);
    floatConstant(c, "gViewportTransform", out.values[kRaysTransform]);
}

template <class C> bool raysVisibility(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRaysVisibility);
    const f32* sphere = d.values[kRaysSphere];
    const f32* right = d.values[kRaysViewRows];
    const f32* up = d.values[kRaysViewRows + 1];
    const f32* t = d.values[kRaysTransform];
    const f32 slot = d.values[kRaysDepthSampler][0];
    const bool depth = slot != 0.0f && shading::samplerBound(c, static_cast<u32>(slot) - 1);
    u32 seen = 0, points = 0;
    for (u32 ring = 0; ring < 3; ++ring)
        for (u32 k = 0; k < (ring == 0 ? 1u : 6u); ++k) {
            ++points;
            const f32 reach = 0.5f * static_cast<f32>(ring) * sphere[3];
            const f32 angle = kRaysTwoPi * static_cast<f32>(k) / 6.0f;
            const f32 a = reach * std::cos(angle), b = reach * std::sin(angle);
            const f32 p[3] = {sphere[0] + a * right[0] + b * up[0], sphere[1] + a * right[1] + b * up[1],
                              sphere[2] + a * right[2] + b * up[2]};
            f32 clip[4];
            for (u32 j = 0; j < 4; ++j)
                clip[j] = p[0] * d.values[kRaysViewProjection][j] +
                          p[1] * d.values[kRaysViewProjection + 1][j] +
                          p[2] * d.values[kRaysViewProjection + 2][j] + d.values[kRaysViewProjection + 3][j];
            if (!(clip[3] > 0.0f))
                continue;
            const f32 x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
            const f32 u = t[2] * (x + t[0]), v = t[3] * (y + t[1]);
            if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
                continue;
            f32 scene = 1.0f;
            if (depth) {
                const u32 sampler = static_cast<u32>(slot) - 1;
                const f32 at[4] = {u, v, 0.0f, 0.0f};
                f32 texel[4];
                sampleLevel(c, sampler, at, 0.0f, texel);
                scene = texelDepth(sampler < 4 ? d.words[kDataDecode0 + sampler] : 0, texel);
            }
            seen += z <= scene ? 1u : 0u;
        }
    const f32 share = static_cast<f32>(seen) / static_cast<f32>(points);
    const f32 out[4] = {share, share, share, share};
    writeOutputZero(c, out);
    return true;
}

} // namespace

void addGodRaysRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kRaysPrefilterRoutineId, "god-rays prefilter", "raysprefilter", kPixelStage,
                   raysPrefilter<ShaderRoutineContext>, prepareRays, runForm<raysPrefilter<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kRaysVisibilityRoutineId, "god-rays visibility", "raysvisibility", kPixelStage,
                   raysVisibility<ShaderRoutineContext>, prepareRaysVisibility,
                   runForm<raysVisibility<RowPixel>>});
    out.push_back({kRaysReduceRoutineId, "god-rays polar reduction", "raysreduce", kPixelStage,
                   raysReduce<ShaderRoutineContext>, prepareRays, runForm<raysReduce<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kRaysUnwrapRoutineId, "god-rays unwrap", "raysunwrap", kPixelStage,
                   raysUnwrap<ShaderRoutineContext>, prepareRays, runForm<raysUnwrap<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kRaysRadialRoutineId, "god-rays radial pass", "raysradial", kPixelStage,
                   raysRadial<ShaderRoutineContext>, prepareRays, raysRadialRunForm, kCoordinateRead});
    out.push_back({kRaysCompositeRoutineId, "god-rays composite", "rayscomposite", kPixelStage,
                   raysComposite<ShaderRoutineContext>, prepareRays, raysCompositeRunForm, kCoordinateRead});
}

} // namespace port::gpu
