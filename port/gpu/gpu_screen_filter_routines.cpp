// The routines of the screen filters that redraw the finished picture: the TV noise and its band,
// the chromatic aberration and the edge anti-aliasing. The package leaves what they compute open;
// these are the project's formulas.
//
// TV noise (TVNoiseTechnique). Input (u, v) reads the picture (sampler 0), (s, t) runs once a texel
// over the scanline mask (sampler 2). "gTVNoise" holds, by float: 0 the luma noise p0, 1 the chroma
// noise p1, 2 and 3 the luma and chroma scales, 4 and 5 the noise offset o, 7 the scanline
// strength, 8 and 9 the shock's horizontal and vertical offset (h, k), 12 and 13 one plus the
// horizontal and vertical sync blank widths (Wh, Wv), 16-19 the blank colour B.
//   shock:    u' = (u + h) mod Wh, v' = (v + k) mod Wv; where u' > 1 or v' > 1 the pixel shows B
//             mixed over black by its alpha (the picture rolls with a blank gap between copies)
//   picture:  c = picture at (u', v') held inside "gFilterSourceRect"
//   noise:    n = noise (sampler 1, wrapped) at (s + o.x, t + o.y)
//   colour:   (Y, Cb, Cr) of c by the colour correction's YCbCr matrices;
//             Y' = Y scaleY + 2 p0 (n.r - 1/2), Cb' = Cb scaleC + 2 p1 (n.g - 1/2),
//             Cr' = Cr scaleC + 2 p1 (n.b - 1/2); back to RGB
//   scanline: rgb x (1 - strength (1 - m)), m the mask's red at (s, t) (1 without a mask)
// The band (TVBand) writes its vertex colour as it is: black under the band's alpha, which the
// band's blend lays over the picture.
//
// Chromatic aberration (programs 2140 plain, 2141 tone-curved). "gAberration": row 0 (S, S, c.x S,
// c.y S) for the scale S about the viewport's centre c, row 1 the channels' displacements d, row 2
// their blur levels b. With q = c + (p - c) S and rho^2 = |q - c|^2 / (1/2) (1 at the corners):
//   channel k = channel k of the picture (sampler 0, its mip chain) at
//               c + (q - c)(1 + kAberrationReach d_k rho^2), level b_k rho^2 (0-2)
// The tone-curved program takes N samples along each channel's displacement (N the filter
// shader's word; the mean of j = 0 .. N-1 at j / (N - 1) of it) and maps the result through the
// tone map (sampler 1, at u = the value, in its channel). With the distortion map (its option's
// marked word among the program's words, its sampler after the program's) the map's red m at the
// pixel's (u, v) stands in for rho^2: the channels split and soften where the map says, by m.
//
// Edge anti-aliasing (programs 2109, 2110, the weight view 2111). "gEdgeAntiAliasing": depth factor
// F, depth minimum m, sampling factor s. The edge weight e of a pixel:
//   luma (2107): e = saturate(F (max - min)) of the luma (0.299, 0.587, 0.114) over the pixel and
//                its four neighbours
//   depth (2108): dz = the largest |z_n - z| of the four neighbours' depths (sampler 1);
//                e = saturate(F dz / (1 - z + m)) when dz > m, else 0 (a jump by a share of the
//                distance, the perspective depth's 1 - z falling with distance)
// 2109 mixes the pixel toward its four neighbours' mean by e s, 2110 toward its eight neighbours'
// mean; 2111 writes (e, e, e, 1).
//
// Haze (programs 2045 source, 2046 inverted source, 2047 depth). "gHaze": depth start D0 and
// 1 / (end - start) iD, height start H0 and 1 / (end - start) iH, the noise offset o (3), the noise
// scale k, the strength a. The pixel at (u, v) reads the picture (sampler 0) at
//   (u, v) + (2 n.r - 1, 2 n.g - 1) a w,   n the volume noise (wrapped) at (u k + o.x, v k + o.y, o.z)
// held inside 0-1. The weight w: the source map's red at (u, v) (2045; 1 without a map), one minus
// it (2046), or (2047) for the world point p the scene depth puts at the pixel (through
// "gInverseViewProjection"), saturate((|p - eye| - D0) iD) x saturate((p.y - H0) iH); where the
// depth holds its clear (nothing drawn) w is 1.
//
// Outline, detection (1648) into its work target: "gOutline" rows 0-3 detector i's id range (as
// shares of 255) and depth range (start, 1 / (end - start)) over the eye's distance, row 4 the
// detectors' depth biases, rows 5-8 their colours, row 9 the fade (start, 1 / (end - start),
// limit); "gOutlineDetectors" row 0 which detectors are on. A detector finds an edge at a pixel
// whose id (the stencil texture's red, sampler 0) and distance (the depth, sampler 1, through
// "gInverseViewProjection") it covers where a cross neighbour inside the picture has another id
// (without a bias) or, with a bias b, a distance off the pixel's by more than b times it (or
// nothing drawn there): the work target's channel i gets 1. The composite (1647) lays the colour of
// the first detector with an edge over the picture (sampler 1) by that colour's alpha, times, with
// the fade on, max(limit, 1 - saturate((distance - start) / (end - start))). Over a softened or
// thickened image (1644, word 1) the detector with the largest share gives the colour, its alpha
// times that share; 1645 (word 2) takes as the shares max(sharp, filtered / 2), the sharp image of
// the pre-pass (sampler 3) inside a half-strength halo.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kTVNoiseRoutineId = 0x555402D1;
constexpr u32 kTVBandRoutineId = 0x555402D2;
constexpr u32 kAberrationRoutineId = 0x555402D3;
constexpr u32 kEdgeSmoothRoutineId = 0x555402D4;
constexpr u32 kHazeRoutineId = 0x555402D5;
constexpr u32 kOutlineDetectRoutineId = 0x555402D6;
constexpr u32 kOutlineCompositeRoutineId = 0x555402D7;
// Half a code of an 8-bit id.
constexpr f32 kSfIdSlack = 0.5f / 255.0f;

// The channels' reach at the corners per unit of displacement: -1 moves red 2% of the way in.
constexpr f32 kAberrationReach = 0.02f;
constexpr f32 kAberrationMaxLevel = 2.0f;
// The filter shaders' largest count.
constexpr u32 kAberrationMaxSamples = 32;

constexpr f32 kSfRgbToYcc[3][3] = {
    {0.29891f, -0.16874f, 0.5f}, {0.58661f, -0.33126f, -0.41869f}, {0.11448f, 0.5f, -0.08131f}};
constexpr f32 kSfYccToRgb[3][3] = {{1.0f, 1.0f, 1.0f}, {0.0f, -0.34414f, 1.772f}, {1.402f, -0.71414f, 0.0f}};
constexpr f32 kSfEdgeLuma[3] = {0.299f, 0.587f, 0.114f};

// Values resolved once a draw.
constexpr u32 kSfRect = 0;       // gFilterSourceRect
constexpr u32 kSfTV = 1;         // 1-5: gTVNoise
constexpr u32 kSfAberration = 6; // 6-8: gAberration
constexpr u32 kSfEdge = 9;       // gEdgeAntiAliasing
constexpr u32 kSfInverse = 10;   // 1 / width, 1 / height of sampler 0's texture
// [0] 1: the draw has a source rectangle; [1] 1: the inverse view-projection is there.
constexpr u32 kSfFlags = 11;
constexpr u32 kSfHaze = 12;      // 12-14: gHaze
constexpr u32 kSfEye = 15;       // gEyePosition
constexpr u32 kSfInverseVP = 16; // 16-19: gInverseViewProjection

void prepareScreenFilter(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kSfRect; k <= kSfFlags; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    // A rectangle counts only where the draw set one: an unset block reads as zeros.
    const f32* r = out.values[kSfRect];
    out.values[kSfFlags][0] =
        floatConstant(c, "gFilterSourceRect", out.values[kSfRect]) && r[2] > r[0] && r[3] > r[1] ? 1.0f
                                                                                                 : 0.0f;
    // Neutral TV settings: no noise, the picture's own colour, no blank.
    f32* tv = out.values[kSfTV];
    tv[2] = tv[3] = 1.0f;
    tv[12] = tv[13] = 1.0f;
    floatConstant(c, "gTVNoise", tv, 5);
    f32* ab = out.values[kSfAberration];
    ab[0] = ab[1] = 1.0f;
    ab[2] = ab[3] = 0.5f;
    floatConstant(c, "gAberration", ab, 3);
    floatConstant(c, "gEdgeAntiAliasing", out.values[kSfEdge]);
    inverseTextureSize(c, out.values[kSfInverse]);
    for (u32 k = kSfHaze; k <= kSfInverseVP + 3; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kSfHaze + 1][3] = 1.0f; // the noise scale
    floatConstant(c, "gHaze", out.values[kSfHaze], 3);
    floatConstant(c, "gEyePosition", out.values[kSfEye]);
    out.values[kSfFlags][1] =
        floatConstant(c, "gInverseViewProjection", out.values[kSfInverseVP], 4) ? 1.0f : 0.0f;
}

f32 sfSaturate(f32 x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// x mod period into [0, period).
f32 sfWrap(f32 x, f32 period) {
    if (!(period > 0.0f))
        return x;
    // Inside the period already: fmod gives x itself (its sign of zero too).
    if (x >= 0.0f && x < period)
        return x;
    const f32 r = std::fmod(x, period);
    return r < 0.0f ? r + period : r;
}

template <class C> bool tvNoise(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenFilter);
    const f32* in = c.inputs[0];
    const f32* tv = d.values[kSfTV];
    const f32 u = sfWrap(in[0] + tv[8], tv[12]), v = sfWrap(in[1] + tv[9], tv[13]);
    f32 colour[4];
    if (u > 1.0f || v > 1.0f) {
        const f32* blank = tv + 16;
        colour[0] = blank[0] * blank[3];
        colour[1] = blank[1] * blank[3];
        colour[2] = blank[2] * blank[3];
        colour[3] = 1.0f;
        writeEncoded(c, d, colour);
        return true;
    }
    f32 at[4] = {u, v, 0.0f, 0.0f};
    if (d.values[kSfFlags][0] != 0.0f) {
        const f32* r = d.values[kSfRect];
        at[0] = std::clamp(at[0], r[0], r[2]);
        at[1] = std::clamp(at[1], r[1], r[3]);
    }
    sampleDecoded(c, 0, at, d.words[kDataDecode0], colour);
    f32 noise[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    if (shading::samplerBound(c, 1)) {
        const f32 nat[4] = {in[2] + tv[4], in[3] + tv[5], 0.0f, 0.0f};
        sampleLevel(c, 1, nat, 0.0f, noise);
    }
    f32 ycc[3];
    for (u32 j = 0; j < 3; ++j)
        ycc[j] =
            colour[0] * kSfRgbToYcc[0][j] + colour[1] * kSfRgbToYcc[1][j] + colour[2] * kSfRgbToYcc[2][j];
    ycc[0] = ycc[0] * tv[2] + 2.0f * tv[0] * (noise[0] - 0.5f);
    ycc[1] = ycc[1] * tv[3] + 2.0f * tv[1] * (noise[1] - 0.5f);
    ycc[2] = ycc[2] * tv[3] + 2.0f * tv[1] * (noise[2] - 0.5f);
    f32 mask = 1.0f;
    if (shading::samplerBound(c, 2)) {
        const f32 mat[4] = {in[2], in[3], 0.0f, 0.0f};
        f32 m[4];
        sampleLevel(c, 2, mat, 0.0f, m);
        mask = m[0];
    }
    const f32 scan = 1.0f - tv[7] * (1.0f - mask);
    for (u32 k = 0; k < 3; ++k)
        colour[k] =
            (ycc[0] * kSfYccToRgb[0][k] + ycc[1] * kSfYccToRgb[1][k] + ycc[2] * kSfYccToRgb[2][k]) * scan;
    writeEncoded(c, d, colour);
    return true;
}

// The band's vertex: clip (x, y) moved half a pixel as the screen quads are, its colour handed on.
constexpr u32 kSfBandTargetSize = 0;
void prepareTVBandVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values[kSfBandTargetSize], 0, sizeof out.values[kSfBandTargetSize]);
    floatConstant(c, "gTargetSize", out.values[kSfBandTargetSize]);
}

bool tvBandVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTVBandVertex);
    const f32* a = c.inputs[0];
    const f32 position[4] = {a[0] - d.values[kSfBandTargetSize][2], a[1] + d.values[kSfBandTargetSize][3],
                             0.0f, 1.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], c.inputs[1], sizeof(f32) * 4);
    std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
    return true;
}

template <class C> bool tvBand(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    writeEveryOutput(c, c.inputs[0]);
    return true;
}

// What the aberration works out of a pixel before it samples: the scaled point's offset from the
// centre, its reach (rho^2 or the map's) and the draw's program words.
struct AberrationPixel {
    f32 centre[2], dq[2], rho2;
    bool curved;
    u32 samples;
};
// The draw's program words: the curved program, its tap count, whether the distortion map is on.
bool aberrationCurved(const RoutineDrawData& d) {
    return d.words[kDataOption] == 1;
}
u32 aberrationSamples(const RoutineDrawData& d) {
    // The filter shader's count; the first filter shader has no word, and the map's may stand there.
    const u32 countWord = d.words[kDataOption + 1];
    return aberrationCurved(d) && countWord != kAberrationMapWord
               ? std::clamp(countWord, 1u, kAberrationMaxSamples)
               : 1u;
}
bool aberrationMapped(const RoutineDrawData& d) {
    bool mapped = false;
    for (u32 k = kDataOption + 1; k < RoutineDrawData::kWords; ++k)
        mapped = mapped || d.words[k] == kAberrationMapWord;
    return mapped;
}
// The map's sampler follows the program's own (the tone map's on the curved program).
u32 aberrationMapSampler(const RoutineDrawData& d) {
    return aberrationCurved(d) ? 2u : 1u;
}
// The centre the scale is about, axis `axis`.
f32 aberrationCentre(const RoutineDrawData& d, u32 axis) {
    const f32 scale = d.values[kSfAberration][0];
    return scale != 0.0f ? d.values[kSfAberration][2 + axis] / scale : 0.5f;
}

template <class C> AberrationPixel aberrationPixel(C& c, const RoutineDrawData& d) {
    const f32 scale = d.values[kSfAberration][0];
    AberrationPixel a;
    a.centre[0] = aberrationCentre(d, 0);
    a.centre[1] = aberrationCentre(d, 1);
    const f32 q[2] = {a.centre[0] + (c.inputs[0][0] - a.centre[0]) * scale,
                      a.centre[1] + (c.inputs[0][1] - a.centre[1]) * scale};
    a.dq[0] = q[0] - a.centre[0];
    a.dq[1] = q[1] - a.centre[1];
    a.curved = aberrationCurved(d);
    a.samples = aberrationSamples(d);
    a.rho2 = (a.dq[0] * a.dq[0] + a.dq[1] * a.dq[1]) * 2.0f;
    const u32 mapSampler = aberrationMapSampler(d);
    if (aberrationMapped(d) && shading::samplerBound(c, mapSampler)) {
        const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
        f32 map[4];
        sampleLevel(c, mapSampler, at, 0.0f, map);
        a.rho2 = map[0];
    }
    return a;
}

// Channel k's level and the scale of its displacement at tap `share`.
[[gnu::always_inline]] inline f32 aberrationLevel(const RoutineDrawData& d, u32 k, f32 rho2) {
    return std::clamp(d.values[kSfAberration + 2][k] * rho2, 0.0f, kAberrationMaxLevel);
}
[[gnu::always_inline]] inline f32 aberrationShare(u32 samples, u32 j) {
    return samples > 1 ? static_cast<f32>(j) / static_cast<f32>(samples - 1) : 1.0f;
}

// The tone curve of the curved program and the write.
template <class C> void aberrationFinish(C& c, const RoutineDrawData& d, bool curved, f32 colour[4]) {
    if (curved && shading::samplerBound(c, 1))
        for (u32 k = 0; k < 3; ++k) {
            const f32 at[4] = {sfSaturate(colour[k]), 0.5f, 0.0f, 0.0f};
            f32 mapped[4];
            sampleLevel(c, 1, at, 0.0f, mapped);
            decodeColour(d.words[kDataDecode0 + 1], mapped);
            colour[k] = mapped[k];
        }
    writeEncoded(c, d, colour);
}

template <class C> bool aberration(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenFilter);
    const AberrationPixel a = aberrationPixel(c, d);
    f32 colour[4] = {0, 0, 0, 1};
    for (u32 k = 0; k < 3; ++k) {
        const f32 reach = kAberrationReach * d.values[kSfAberration + 1][k] * a.rho2;
        const f32 level = aberrationLevel(d, k, a.rho2);
        f32 sum = 0.0f;
        for (u32 j = 0; j < a.samples; ++j) {
            const f32 share = aberrationShare(a.samples, j);
            const f32 at[4] = {a.centre[0] + a.dq[0] * (1.0f + reach * share),
                               a.centre[1] + a.dq[1] * (1.0f + reach * share), 0.0f, 0.0f};
            f32 texel[4];
            sampleLevel(c, 0, at, level, texel);
            decodeColour(d.words[kDataDecode0], texel);
            sum += texel[k];
            if (k == 1 && j == 0)
                colour[3] = texel[3];
        }
        colour[k] = sum / static_cast<f32>(a.samples);
    }
    aberrationFinish(c, d, a.curved, colour);
    return true;
}

// The aberration's channel reads, eight pixels a register.
// The sampler's filter codes that read bilinear.
constexpr u32 kAbFilterLinear = 2, kAbFilterAnisotropic = 3;
constexpr u32 kAbMipPoint = 1;

[[gnu::always_inline]] inline u32 abLaneMask(WideInts on) {
#if defined(__AVX__)
    return static_cast<u32>(_mm256_movemask_ps(std::bit_cast<__m256>(on)));
#else
    u32 bits = 0;
    for (u32 l = 0; l < kWideLanes; ++l)
        bits |= on[l] != 0 ? 1u << l : 0u;
    return bits;
#endif
}
// Lane l all ones where bit l of `mask` is set.
[[gnu::always_inline]] inline WideInts abLanesOf(u32 mask) {
    const WideInts bit = {1, 2, 4, 8, 16, 32, 64, 128};
    return (bit & static_cast<s32>(mask)) != 0;
}
// The lanes of `on` of `lanes` stored over `out`'s.
[[gnu::always_inline]] inline void abKeep(WideInts on, WideLanes lanes, f32 out[kWideLanes]) {
    WideLanes old;
    std::memcpy(&old, out, sizeof old);
    old = on ? lanes : old;
    std::memcpy(out, &old, sizeof old);
}

#if defined(__AVX2__)
// `pick` (a lane-wise min or max) over the eight lanes of x.
template <class Pick> [[gnu::always_inline]] inline s32 abAcross(__m256i x, Pick pick) {
    x = pick(x, _mm256_permute2x128_si256(x, x, 1));
    x = pick(x, _mm256_shuffle_epi32(x, 0x4E));
    return _mm256_cvtsi256_si32(pick(x, _mm256_shuffle_epi32(x, 0xB1)));
}
#endif

// The 32-bit words at base + offsets[l] (every lane a readable texel).
[[gnu::always_inline]] inline WideInts abGatherWords(const u8* base, WideInts offsets) {
#if defined(__AVX2__)
    return std::bit_cast<WideInts>(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), std::bit_cast<__m256i>(offsets), 1));
#else
    WideInts out;
    for (u32 l = 0; l < kWideLanes; ++l)
        std::memcpy(&out[l], base + offsets[l], 4);
    return out;
#endif
}
[[gnu::always_inline]] inline WideLanes abGatherTable(const f32* table, WideInts index) {
#if defined(__AVX2__)
    return std::bit_cast<WideLanes>(_mm256_i32gather_ps(table, std::bit_cast<__m256i>(index), 4));
#else
    WideLanes out;
    for (u32 l = 0; l < kWideLanes; ++l)
        out[l] = table[index[l]];
    return out;
#endif
}

// A level the lane reads take: four-byte texels read by their tables, no float copy.
bool abLaneLevel(const RowSampler& r) {
    return r.channels != nullptr && !r.channels->half && r.channels->texelBytes == 4 && r.bits != nullptr &&
           r.floats == nullptr;
}

// Channel k (and channel 3 where `alpha`) of level r's bilinear samples at (u, v) for the lanes of
// `mask`, into value (and alphas); each lane rowLinear4's bits. Its steps and corner weights are
// worked out in lanes as it works them out, the corners gathered and each read by its channel's
// table (an 8-bit unit channel's holds byte / 255, the quotient the sampler divides out), summed
// in corner order. A corner of weight 0 adds +0 to a sum that is never -0 (the tables hold finite
// values, none below +0), so every lane sums four. A lane whose corners leave the level, or its
// reach, goes through rowLinear4 alone.
[[gnu::always_inline]] inline void abLevelRead(const RowSampler& r, const f32 u[kWideLanes],
                                               const f32 v[kWideLanes], u32 mask, u32 k, bool alpha,
                                               f32 value[kWideLanes], f32 alphas[kWideLanes]) {
    WideLanes cu, cv;
    std::memcpy(&cu, u, sizeof cu);
    std::memcpy(&cv, v, sizeof cv);
    const WideLanes none = {};
    const WideLanes tu = cu * r.widthF, tv = cv * r.heightF;
    const WideLanes coordReach = none + 65536.0f, texelReach = none + 4194304.0f;
    WideInts ok = lanesWithin(cu, coordReach) & lanesWithin(cv, coordReach) & lanesWithin(tu, texelReach) &
                  lanesWithin(tv, texelReach);
    // A lane past the reach worked out at 0.
    const auto stepsOf = [&ok](WideLanes t) {
        return linearStepsOf(std::bit_cast<WideLanes>(std::bit_cast<WideInts>(t) & ok));
    };
    const WideInts stepsU = stepsOf(tu), stepsV = stepsOf(tv);
    const WideInts lowU = stepsU >> 8, lowV = stepsV >> 8;
    const WideInts fractionU = stepsU & 255, fractionV = stepsV & 255;
    const WideLanes weightU = __builtin_convertvector(fractionU, WideLanes) * (1.0f / 256.0f);
    const WideLanes weightV = __builtin_convertvector(fractionV, WideLanes) * (1.0f / 256.0f);
    const WideLanes lowerU = 1.0f - weightU, lowerV = 1.0f - weightV;
    const WideLanes w00 = lowerU * lowerV, w10 = weightU * lowerV, w01 = lowerU * weightV,
                    w11 = weightU * weightV;
    WideInts x0, x1, y0, y1;
    if (r.wrapSize[0] != 0 && r.wrapSize[1] != 0) {
        const s32 maskX = static_cast<s32>(r.wrapSize[0] - 1), maskY = static_cast<s32>(r.wrapSize[1] - 1);
        x0 = lowU & maskX;
        x1 = (lowU + 1) & maskX;
        y0 = lowV & maskY;
        y1 = (lowV + 1) & maskY;
    } else {
        // A corner of weight 0 is the lower one again.
        const WideInts stepX = (fractionU != 0) & 1, stepY = (fractionV != 0) & 1;
        x0 = lowU;
        x1 = lowU + stepX;
        y0 = lowV;
        y1 = lowV + stepY;
        ok &= (x0 >= 0) & (x1 < static_cast<s32>(r.width)) & (y0 >= 0) & (y1 < static_cast<s32>(r.height));
    }
    // Offsets in 32 bits: rows and the pitch below 2^15.
    if (!(r.rowPitch < 32768 && r.height < 32768))
        ok = WideInts{};
    const u32 fast = abLaneMask(ok) & mask;
    if (fast != 0) {
        x0 &= ok;
        x1 &= ok;
        y0 &= ok;
        y1 &= ok;
        const s32 pitch = static_cast<s32>(r.rowPitch);
        WideInts t00, t10, t01, t11;
        bool window = false;
#if defined(__AVX2__)
        // Every lane's corners on the same two rows within sixteen texels of each other, as on the
        // levels the size of the picture and smaller: the two rows' sixteen texels read and
        // converted whole, each corner's value picked from them.
        __m256i top[2], bottom[2], i0, i1;
        if (fast == (1u << kWideLanes) - 1 && r.width >= 16 &&
            abLaneMask((y0 == y0[0]) & (y1 == y1[0])) == fast) {
            // A wrapped upper corner may lie left of its lower one.
            const __m256i low = std::bit_cast<__m256i>(x0), high = std::bit_cast<__m256i>(x1);
            const s32 least = abAcross(_mm256_min_epi32(low, high),
                                       [](__m256i a, __m256i b) { return _mm256_min_epi32(a, b); });
            const s32 most = abAcross(_mm256_max_epi32(low, high),
                                      [](__m256i a, __m256i b) { return _mm256_max_epi32(a, b); });
            // The window held inside the row.
            const s32 left = std::min(least, static_cast<s32>(r.width) - 16);
            window = most - left < 16;
            if (window) {
                const u8* const rows[2] = {
                    r.bits + static_cast<size_t>(y0[0]) * r.rowPitch + 4 * static_cast<size_t>(left),
                    r.bits + static_cast<size_t>(y1[0]) * r.rowPitch + 4 * static_cast<size_t>(left)};
                for (u32 h = 0; h < 2; ++h) {
                    top[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + 32 * h));
                    bottom[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + 32 * h));
                }
                i0 = std::bit_cast<__m256i>(x0 - left);
                i1 = std::bit_cast<__m256i>(x1 - left);
            }
        }
#endif
        if (!window) {
            const WideInts row0 = y0 * pitch, row1 = y1 * pitch;
            t00 = abGatherWords(r.bits, row0 + x0 * 4);
            t10 = abGatherWords(r.bits, row0 + x1 * 4);
            t01 = abGatherWords(r.bits, row1 + x0 * 4);
            t11 = abGatherWords(r.bits, row1 + x1 * 4);
        }
        const ChannelTables& t = *r.channels;
        const auto sum = [&](u32 c) __attribute__((always_inline)) {
            const s32 shift = static_cast<s32>(t.shift[c]), bits = static_cast<s32>(t.mask[c]);
            // A unit channel's byte / 255 worked out, the table's value to the bit.
            const bool unit = t.unitChannels && bits == 0xFF;
            const auto channel = [&](WideInts word) __attribute__((always_inline)) {
                const WideInts code = (word >> shift) & bits;
                return unit ? __builtin_convertvector(code, WideLanes) / 255.0f
                            : abGatherTable(t.value[c], code);
            };
            WideLanes c00, c10, c01, c11;
#if defined(__AVX2__)
            if (window) {
                // Texel x of the sixteen: lane x % 8 of its half.
                const auto pick = [](const __m256(&line)[2], __m256i at) __attribute__((always_inline)) {
                    const __m256 low = _mm256_permutevar8x32_ps(line[0], at),
                                 high = _mm256_permutevar8x32_ps(line[1], at);
                    const __m256 second = _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(7)));
                    return std::bit_cast<WideLanes>(_mm256_blendv_ps(low, high, second));
                };
                const __m256 upper[2] = {std::bit_cast<__m256>(channel(std::bit_cast<WideInts>(top[0]))),
                                         std::bit_cast<__m256>(channel(std::bit_cast<WideInts>(top[1])))};
                const __m256 lower[2] = {std::bit_cast<__m256>(channel(std::bit_cast<WideInts>(bottom[0]))),
                                         std::bit_cast<__m256>(channel(std::bit_cast<WideInts>(bottom[1])))};
                c00 = pick(upper, i0);
                c10 = pick(upper, i1);
                c01 = pick(lower, i0);
                c11 = pick(lower, i1);
            } else
#endif
            {
                c00 = channel(t00);
                c10 = channel(t10);
                c01 = channel(t01);
                c11 = channel(t11);
            }
            WideLanes total = c00 * w00;
            total += c10 * w10;
            total += c01 * w01;
            total += c11 * w11;
            return total;
        };
        const WideInts on = abLanesOf(fast);
        abKeep(on, sum(k), value);
        if (alpha)
            abKeep(on, sum(3), alphas);
    }
    for (u32 slow = mask & ~fast; slow != 0; slow &= slow - 1) {
        const u32 l = static_cast<u32>(std::countr_zero(slow));
        const u32 half = l & ~3u;
        f32 texel[4][4];
        rowLinear4(r, u + half, v + half, 1u << (l - half), texel);
        value[l] = texel[l - half][k];
        if (alpha)
            alphas[l] = texel[l - half][3];
    }
}

// What the lane reads take of the picture's sampler: its levels (one for a Linear sampler) and its
// choice of them.
struct AbSource {
    const RowSampler* levels = nullptr;
    u32 count = 1, base = 0, mip = 0;
    f32 bias = 0.0f;
};

// abLevelRead through the chain at level of detail `lod`, each lane sampleRowLevels4's bits: the
// level, or the two blended, as it chooses them for a sampler filtering bilinear either way.
[[gnu::always_inline]] inline void abChainRead(const AbSource& c, const f32 u[kWideLanes],
                                               const f32 v[kWideLanes], WideLanes lod, u32 k, bool alpha,
                                               f32 value[kWideLanes], f32 alphas[kWideLanes]) {
    constexpr u32 kEvery = (1u << kWideLanes) - 1;
    if (c.count == 1) {
        abLevelRead(c.levels[0], u, v, kEvery, k, alpha, value, alphas);
        return;
    }
    const WideLanes none = {};
    WideLanes d = lod + c.bias;
    d = (std::bit_cast<WideInts>(d) & 0x7FFFFFFF) < 0x7F800000 ? d : none;
    // Never below 0 and finite: its floor is its truncation.
    const WideLanes last = none + static_cast<f32>(c.count - 1);
    WideLanes clamped = d < none ? none : d;
    clamped = last < clamped ? last : clamped;
    WideInts first = WideInts{} + static_cast<s32>(c.base);
    WideLanes fraction = none;
    if (c.mip == kAbMipPoint) {
        first = __builtin_convertvector(clamped + 0.5f, WideInts);
    } else if (c.mip != 0) {
        first = __builtin_convertvector(clamped, WideInts);
        fraction = clamped - __builtin_convertvector(first, WideLanes);
    }
    const auto held = [&c](WideInts l) {
        const WideInts low = WideInts{} + static_cast<s32>(c.base),
                       high = WideInts{} + static_cast<s32>(c.count - 1);
        l = l < low ? low : l;
        return high < l ? high : l;
    };
    // The lanes of `lanes` read level by level.
    const auto read = [&](u32 lanes, WideInts at, f32 into[kWideLanes], f32 intoAlphas[kWideLanes])
        __attribute__((always_inline)) {
        while (lanes != 0) {
            const s32 level = at[std::countr_zero(lanes)];
            const u32 group = abLaneMask(at == level) & lanes;
            abLevelRead(c.levels[level], u, v, group, k, alpha, into, intoAlphas);
            lanes &= ~group;
        }
    };
    read(kEvery, held(first), value, alphas);
    const WideInts blended = fraction > none;
    const u32 upperLanes = abLaneMask(blended);
    if (upperLanes == 0)
        return;
    f32 upper[kWideLanes], upperAlphas[kWideLanes];
    read(upperLanes, held(first + 1), upper, upperAlphas);
    const auto blend = [&](f32 lower[kWideLanes], const f32 higher[kWideLanes]) {
        WideLanes low, high;
        std::memcpy(&low, lower, sizeof low);
        std::memcpy(&high, higher, sizeof high);
        abKeep(blended, low * (1.0f - fraction) + high * fraction, lower);
    };
    blend(value, upper);
    if (alpha)
        blend(alphas, upperAlphas);
}

// The aberration's run through the lane reads, eight pixels a group: each channel's taps in
// lanes, the three channels' taps decoded in one call.
void aberrationLaneRun(RowShading& row, const RoutineDrawData& d, const AbSource& source) {
    const f32 scale = d.values[kSfAberration][0];
    const f32 centreU = aberrationCentre(d, 0), centreV = aberrationCentre(d, 1);
    const bool mapped = aberrationMapped(d);
    const bool curved = aberrationCurved(d);
    const u32 samples = aberrationSamples(d);
    const bool srgb = (d.words[kDataDecode0] & kDecodeSrgbRead) != 0;
    const f32* displacement = d.values[kSfAberration + 1];
    const f32* softness = d.values[kSfAberration + 2];
    for (u32 first = 0; first < row.count; first += kWideLanes) {
        const u32 lanes = std::min(kWideLanes, row.count - first);
        // Lanes past the last pixel repeat it: every lane reads.
        WideLanes dqU, dqV, rho2;
        if (mapped) {
            for (u32 l = 0; l < kWideLanes; ++l) {
                if (l < lanes) {
                    RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
                    const AberrationPixel a = aberrationPixel(pixel, d);
                    dqU[l] = a.dq[0];
                    dqV[l] = a.dq[1];
                    rho2[l] = a.rho2;
                } else {
                    dqU[l] = dqU[lanes - 1];
                    dqV[l] = dqV[lanes - 1];
                    rho2[l] = rho2[lanes - 1];
                }
            }
        } else {
            WideLanes inU, inV;
            for (u32 l = 0; l < kWideLanes; ++l) {
                const f32* at = row.inputs[first + std::min(l, lanes - 1)][0];
                inU[l] = at[0];
                inV[l] = at[1];
            }
            dqU = (centreU + (inU - centreU) * scale) - centreU;
            dqV = (centreV + (inV - centreV) * scale) - centreV;
            rho2 = (dqU * dqU + dqV * dqV) * 2.0f;
        }
        WideLanes reach[3], level[3], sum[3];
        for (u32 k = 0; k < 3; ++k) {
            reach[k] = kAberrationReach * displacement[k] * rho2;
            const WideLanes b = softness[k] * rho2, none = {}, top = none + kAberrationMaxLevel;
            level[k] = b < none ? none : (top < b ? top : b);
            sum[k] = none;
        }
        f32 alphas[kWideLanes];
        for (u32 j = 0; j < samples; ++j) {
            const f32 share = aberrationShare(samples, j);
            // Each channel's taps as rows of four, a channel two rows.
            alignas(32) f32 taps[3][kWideLanes];
            for (u32 k = 0; k < 3; ++k) {
                const WideLanes along = 1.0f + reach[k] * share;
                alignas(32) f32 u[kWideLanes], v[kWideLanes];
                const WideLanes tu = centreU + dqU * along, tv = centreV + dqV * along;
                std::memcpy(u, &tu, sizeof tu);
                std::memcpy(v, &tv, sizeof tv);
                abChainRead(source, u, v, level[k], k, k == 1 && j == 0, taps[k], alphas);
            }
            if (srgb)
                srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(taps), 6);
            for (u32 k = 0; k < 3; ++k) {
                WideLanes tap;
                std::memcpy(&tap, taps[k], sizeof tap);
                sum[k] += tap;
            }
        }
        for (u32 l = 0; l < lanes; ++l) {
            f32 colour[4] = {sum[0][l] / static_cast<f32>(samples), sum[1][l] / static_cast<f32>(samples),
                             sum[2][l] / static_cast<f32>(samples), alphas[l]};
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            aberrationFinish(pixel, d, curved, colour);
        }
    }
}

// The longest mip chain the run form reads through its own level samplers.
constexpr u32 kAberrationChain = 16;

// The aberration's run form: four pixels' taps of a channel at once. A picture with a mip chain
// is read through a level sampler each (an explicit level under a mip filter chooses its levels
// as a level of detail does); one level through its four-pixel bilinear form; any other lane by
// lane. Only the channel a tap weighs is decoded (srgbDecode works channel by channel).
void aberrationRunForm(RowShading& row) {
    if (row.count == 0)
        return;
    if (row.inputCount == 0) {
        runForm<aberration<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& s = row.samplers[0];
    RowSampler levels[kAberrationChain];
    RowSampler chain;
    enum class Read : u8 { Chain, Linear, Lanes } read = Read::Lanes;
    if (s.kind == RowSampler::Kind::Linear) {
        read = Read::Linear;
    } else if (s.kind == RowSampler::Kind::General && s.setup != nullptr &&
               s.setup->type == ResourceType::Texture && s.setup->mipFilter != 0 &&
               s.setup->levelChannels != nullptr && s.setup->levels <= kAberrationChain &&
               prepareRowLevels(*s.setup, levels)) {
        chain = s;
        chain.levels = levels;
        read = Read::Chain;
    }
    // Levels of four-byte texels filtered bilinear at every level of detail: the lane reads.
    AbSource lanes;
    if (read == Read::Linear && abLaneLevel(s)) {
        lanes.levels = &s;
        aberrationLaneRun(row, d, lanes);
        return;
    }
    if (read == Read::Chain) {
        const SamplerSetup& look = *s.setup;
        const auto linear = [](u32 code) { return code == kAbFilterLinear || code == kAbFilterAnisotropic; };
        bool every = linear(look.minFilter) && linear(look.magFilter);
        for (u32 l = 0; l < look.levels && every; ++l)
            every = abLaneLevel(levels[l]);
        if (every) {
            lanes.levels = levels;
            lanes.count = look.levels;
            lanes.base = look.base;
            lanes.mip = look.mipFilter;
            lanes.bias = look.bias;
            aberrationLaneRun(row, d, lanes);
            return;
        }
    }
    const bool srgb = (d.words[kDataDecode0] & kDecodeSrgbRead) != 0;
    const f32* displacement = d.values[kSfAberration + 1];
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 lanes = std::min(4u, row.count - first);
        // Lanes past the last pixel repeat it: every lane reads.
        constexpr u32 mask = 0xF;
        AberrationPixel a[4];
        for (u32 l = 0; l < lanes; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            a[l] = aberrationPixel(pixel, d);
        }
        for (u32 l = lanes; l < 4; ++l)
            a[l] = a[lanes - 1];
        const u32 samples = a[0].samples;
        f32 colour[4][4];
        for (u32 k = 0; k < 3; ++k) {
            f32 reach[4], level[4], sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (u32 l = 0; l < 4; ++l) {
                reach[l] = kAberrationReach * displacement[k] * a[l].rho2;
                level[l] = aberrationLevel(d, k, a[l].rho2);
            }
            for (u32 j = 0; j < samples; ++j) {
                const f32 share = aberrationShare(samples, j);
                f32 u[4], v[4];
                for (u32 l = 0; l < 4; ++l) {
                    u[l] = a[l].centre[0] + a[l].dq[0] * (1.0f + reach[l] * share);
                    v[l] = a[l].centre[1] + a[l].dq[1] * (1.0f + reach[l] * share);
                }
                f32 texel[4][4];
                if (read == Read::Chain) {
                    sampleRowLevels4(chain, u, v, level, mask, texel);
                } else if (read == Read::Linear) {
                    rowLinear4(s, u, v, mask, texel);
                } else {
                    for (u32 l = 0; l < 4; ++l) {
                        const f32 at[4] = {u[l], v[l], 0.0f, 0.0f};
                        sampleRowLevel(s, at, level[l], texel[l]);
                    }
                }
                f32 channel[1][4] = {{texel[0][k], texel[1][k], texel[2][k], texel[3][k]}};
                if (srgb)
                    srgbDecodeChannels(channel, 1);
                for (u32 l = 0; l < 4; ++l)
                    sum[l] += channel[0][l];
                if (k == 1 && j == 0)
                    for (u32 l = 0; l < 4; ++l)
                        colour[l][3] = texel[l][3];
            }
            for (u32 l = 0; l < 4; ++l)
                colour[l][k] = sum[l] / static_cast<f32>(samples);
        }
        for (u32 l = 0; l < lanes; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            aberrationFinish(pixel, d, a[l].curved, colour[l]);
        }
    }
}

f32 sfLuma(const f32 c[4]) {
    return kSfEdgeLuma[0] * c[0] + kSfEdgeLuma[1] * c[1] + kSfEdgeLuma[2] * c[2];
}

// Words: the program (0 four neighbours, 1 eight, 2 the weight view), then the detection (0 luma,
// 1 depth).
template <class C> bool edgeSmooth(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenFilter);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32 du = d.values[kSfInverse][0], dv = d.values[kSfInverse][1];
    // The neighbours are held inside the picture by the sampler's clamp.
    auto read = [&](u32 sampler, s32 i, s32 j, f32 out[4]) {
        const f32 at[4] = {u + static_cast<f32>(i) * du, v + static_cast<f32>(j) * dv, 0.0f, 0.0f};
        sampleLevel(c, sampler, at, 0.0f, out);
        if (sampler == 0)
            decodeColour(d.words[kDataDecode0], out);
    };
    constexpr s32 kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    constexpr s32 kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    f32 centre[4];
    read(0, 0, 0, centre);
    f32 cross[4][4];
    for (u32 n = 0; n < 4; ++n)
        read(0, kCross[n][0], kCross[n][1], cross[n]);
    const f32* edge = d.values[kSfEdge];
    f32 e = 0.0f;
    if (d.words[kDataOption + 1] == 1) {
        f32 z[4];
        read(1, 0, 0, z);
        const f32 z0 = texelDepth(d.words[kDataDecode0 + 1], z);
        f32 dz = 0.0f;
        for (const auto& o : kCross) {
            read(1, o[0], o[1], z);
            dz = std::max(dz, std::fabs(texelDepth(d.words[kDataDecode0 + 1], z) - z0));
        }
        e = dz > edge[1] ? sfSaturate(edge[0] * dz / (1.0f - z0 + edge[1])) : 0.0f;
    } else {
        f32 low = sfLuma(centre), high = low;
        for (const auto& n : cross) {
            low = std::min(low, sfLuma(n));
            high = std::max(high, sfLuma(n));
        }
        e = sfSaturate(edge[0] * (high - low));
    }
    const u32 program = d.words[kDataOption];
    f32 out[4];
    if (program == 2) {
        out[0] = out[1] = out[2] = e;
        out[3] = 1.0f;
        writeEncoded(c, d, out);
        return true;
    }
    f32 mean[4] = {0, 0, 0, 0};
    for (const auto& n : cross)
        for (u32 k = 0; k < 4; ++k)
            mean[k] += n[k];
    u32 count = 4;
    if (program == 1) {
        for (const auto& o : kDiagonal) {
            f32 t[4];
            read(0, o[0], o[1], t);
            for (u32 k = 0; k < 4; ++k)
                mean[k] += t[k];
        }
        count = 8;
    }
    const f32 w = sfSaturate(e * edge[2]);
    for (u32 k = 0; k < 3; ++k)
        out[k] = centre[k] + (mean[k] / static_cast<f32>(count) - centre[k]) * w;
    out[3] = centre[3];
    writeEncoded(c, d, out);
    return true;
}

// Point taps of `s` at (u, v) for eight pixels, by channel, decoded as the body's reads decode them
// (`srgb`): the texels of a table format by their tables (the decoded ones for sRGB), half floats
// by their values and then srgbDecodeChannels; false, nothing read, unless every texel lies inside
// the map.
[[gnu::always_inline]] inline bool esTaps8(const RowSampler& s, bool srgb, WideLanes u, WideLanes v,
                                           WideLanes out[4]) {
    LaneInts i4[2], j4[2];
    if (!pointTexelLanes8(u, s.widthF, i4[0], i4[1]) || !pointTexelLanes8(v, s.heightF, j4[0], j4[1]))
        return false;
    const WideInts i = __builtin_shufflevector(i4[0], i4[1], 0, 1, 2, 3, 4, 5, 6, 7),
                   j = __builtin_shufflevector(j4[0], j4[1], 0, 1, 2, 3, 4, 5, 6, 7);
    const WideInts outside =
        (i < 0) | (i >= static_cast<s32>(s.width)) | (j < 0) | (j >= static_cast<s32>(s.height));
    for (u32 l = 0; l < kWideLanes; ++l)
        if (outside[l] != 0)
            return false;
    const ChannelTables& t = *s.channels;
    const u32 bytes = t.texelBytes;
    if (t.half) {
        for (u32 l = 0; l < kWideLanes; ++l) {
            u64 word;
            std::memcpy(&word,
                        s.bits + static_cast<size_t>(j[l]) * s.rowPitch + static_cast<size_t>(i[l]) * 8, 8);
            for (u32 c = 0; c < 4; ++c)
                out[c][l] = t.halves[static_cast<u16>(word >> (16 * c))];
        }
        if (srgb)
            srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(out), 6);
        return true;
    }
    const f32(&table)[4][256] = srgb ? t.decoded : t.value;
    for (u32 l = 0; l < kWideLanes; ++l) {
        const u8* at = s.bits + static_cast<size_t>(j[l]) * s.rowPitch + static_cast<size_t>(i[l]) * bytes;
        u32 word;
        if (bytes == 2) {
            u16 half;
            std::memcpy(&half, at, 2);
            word = half;
        } else {
            std::memcpy(&word, at, 4);
        }
        for (u32 c = 0; c < 4; ++c)
            out[c][l] = table[c][(word >> t.shift[c]) & t.mask[c]];
    }
    return true;
}

[[gnu::always_inline]] inline WideLanes esSaturate(WideLanes x) {
    const WideLanes none = {}, one = none + 1.0f;
    return x > 0.0f ? (x < 1.0f ? x : one) : none;
}

// The edge anti-aliasing by luma, eight pixels a group: each tap's texels read for the group at
// once, the luma's bounds, the weight and the mix in lanes. A group with a tap past the picture
// (its address mode then picks the texel) and the depth's detection go through the body.
void edgeSmoothRunForm(RowShading& row) {
    if (row.count == 0)
        return;
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& s = row.samplers[0];
    const bool lanes = row.inputCount != 0 && d.words[kDataOption + 1] != 1 &&
                       s.kind == RowSampler::Kind::Point && !s.lod && s.channels != nullptr &&
                       s.bits != nullptr &&
                       (s.channels->half ? s.channels->texelBytes == 8
                                         : s.channels->texelBytes == 2 || s.channels->texelBytes == 4);
    if (!lanes) {
        runForm<edgeSmooth<RowPixel>>(row);
        return;
    }
    const f32 du = d.values[kSfInverse][0], dv = d.values[kSfInverse][1];
    const bool srgb = (d.words[kDataDecode0] & kDecodeSrgbRead) != 0;
    const f32* edge = d.values[kSfEdge];
    const u32 program = d.words[kDataOption];
    constexpr s32 kTaps[9][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                 {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const u32 taps = program == 1 ? 9 : 5;
    for (u32 first = 0; first < row.count; first += kWideLanes) {
        const u32 pixels = std::min(kWideLanes, row.count - first);
        WideLanes u, v;
        for (u32 l = 0; l < kWideLanes; ++l) {
            // Lanes past the last pixel repeat it.
            const f32* at = row.inputs[first + std::min(l, pixels - 1)][0];
            u[l] = at[0];
            v[l] = at[1];
        }
        WideLanes texel[9][4];
        bool read = true;
        for (u32 n = 0; n < taps && read; ++n)
            read = esTaps8(s, srgb, u + static_cast<f32>(kTaps[n][0]) * du,
                           v + static_cast<f32>(kTaps[n][1]) * dv, texel[n]);
        if (!read) {
            for (u32 l = 0; l < pixels; ++l)
                runPixel<edgeSmooth<RowPixel>>(row, first + l);
            continue;
        }
        const auto luma = [](const WideLanes(&c)[4]) {
            return kSfEdgeLuma[0] * c[0] + kSfEdgeLuma[1] * c[1] + kSfEdgeLuma[2] * c[2];
        };
        WideLanes low = luma(texel[0]), high = low;
        for (u32 n = 1; n < 5; ++n) {
            const WideLanes l = luma(texel[n]);
            low = l < low ? l : low;
            high = high < l ? l : high;
        }
        const WideLanes e = esSaturate(edge[0] * (high - low));
        WideLanes out[4];
        if (program == 2) {
            out[0] = out[1] = out[2] = e;
            out[3] = WideLanes{} + 1.0f;
        } else {
            const WideLanes w = esSaturate(e * edge[2]);
            const f32 count = program == 1 ? 8.0f : 4.0f;
            for (u32 k = 0; k < 3; ++k) {
                WideLanes mean = {};
                for (u32 n = 1; n < taps; ++n)
                    mean += texel[n][k];
                out[k] = texel[0][k] + (mean / count - texel[0][k]) * w;
            }
            out[3] = texel[0][3];
        }
        for (u32 l = 0; l < pixels; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            const f32 colour[4] = {out[0][l], out[1][l], out[2][l], out[3][l]};
            row.results[first + l] = kRowAsIs;
            writeEncoded(pixel, d, colour);
        }
    }
}

// Words: the weight's source (0 the map, 1 the map inverted, 2 the depth).
template <class C> bool haze(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenFilter);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32* h = d.values[kSfHaze];
    const u32 source = d.words[kDataOption];
    f32 w = 1.0f;
    if (source == 2) {
        f32 texel[4];
        const f32 at[4] = {u, v, 0.0f, 0.0f};
        sampleLevel(c, 1, at, 0.0f, texel);
        const f32 z = texelDepth(d.words[kDataDecode0 + 1], texel);
        if (z < 1.0f && d.values[kSfFlags][1] != 0.0f) {
            const f32 ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, 1.0f};
            const f32(*m)[4] = &d.values[kSfInverseVP];
            f32 p[4];
            for (u32 j = 0; j < 4; ++j)
                p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
            if (p[3] != 0.0f) {
                for (u32 j = 0; j < 3; ++j)
                    p[j] /= p[3];
                const f32* eye = d.values[kSfEye];
                const f32 dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
                const f32 distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                w = sfSaturate((distance - h[0]) * h[1]) * sfSaturate((p[1] - h[2]) * h[3]);
            }
        }
    } else if (shading::samplerBound(c, 1)) {
        f32 texel[4];
        const f32 at[4] = {u, v, 0.0f, 0.0f};
        sampleLevel(c, 1, at, 0.0f, texel);
        decodeColour(d.words[kDataDecode0 + 1], texel);
        w = source == 1 ? 1.0f - texel[0] : texel[0];
    }
    f32 noise[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    if (shading::samplerBound(c, 2)) {
        const f32 at[4] = {u * h[7] + h[4], v * h[7] + h[5], h[6], 0.0f};
        sampleLevel(c, 2, at, 0.0f, noise);
    }
    const f32 strength = d.values[kSfHaze + 2][0] * w;
    const f32 at[4] = {sfSaturate(u + (2.0f * noise[0] - 1.0f) * strength),
                       sfSaturate(v + (2.0f * noise[1] - 1.0f) * strength), 0.0f, 0.0f};
    f32 colour[4];
    sampleLevel(c, 0, at, 0.0f, colour);
    decodeColour(d.words[kDataDecode0], colour);
    writeEncoded(c, d, colour);
    return true;
}

// Whether esTaps8 reads `s` as the body's point reads of it at level 0 do.
bool hzPointLanes(const RowSampler& s) {
    return s.kind == RowSampler::Kind::Point && !s.lod && s.channels != nullptr && s.bits != nullptr &&
           (s.channels->half ? s.channels->texelBytes == 8
                             : s.channels->texelBytes == 2 || s.channels->texelBytes == 4);
}

// The haze's weight from the depth for eight pixels, each lane as haze<RowPixel> works it out;
// false, nothing read, where a depth read leaves the fast path.
[[gnu::always_inline]] inline bool hzDepthWeight8(const RowSampler& map, const RoutineDrawData& d,
                                                  WideLanes u, WideLanes v, WideLanes& out) {
    DepthLanes z4[2];
    if (!depthLanes4(map, __builtin_shufflevector(u, u, 0, 1, 2, 3),
                     __builtin_shufflevector(v, v, 0, 1, 2, 3), z4[0]) ||
        !depthLanes4(map, __builtin_shufflevector(u, u, 4, 5, 6, 7),
                     __builtin_shufflevector(v, v, 4, 5, 6, 7), z4[1]))
        return false;
    const WideLanes z = __builtin_shufflevector(z4[0], z4[1], 0, 1, 2, 3, 4, 5, 6, 7);
    const WideLanes one = WideLanes{} + 1.0f;
    if (d.values[kSfFlags][1] == 0.0f) {
        out = one;
        return true;
    }
    const f32* h = d.values[kSfHaze];
    const WideLanes ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, one};
    const f32(*m)[4] = &d.values[kSfInverseVP];
    WideLanes p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
    for (u32 j = 0; j < 3; ++j)
        p[j] /= p[3];
    const f32* eye = d.values[kSfEye];
    const WideLanes dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
    const WideLanes square = dx * dx + dy * dy + dz * dz;
    WideLanes distance;
#if defined(__AVX__)
    distance = WideLanes(_mm256_sqrt_ps(__m256(square)));
#else
    for (u32 l = 0; l < kWideLanes; ++l)
        distance[l] = std::sqrt(square[l]);
#endif
    const WideLanes w = esSaturate((distance - h[0]) * h[1]) * esSaturate((p[1] - h[2]) * h[3]);
    // The weight stays 1 at the far plane and where the point has no w.
    out = z < 1.0f && p[3] != 0.0f ? w : one;
    return true;
}

// The haze, eight pixels a group: the weight (from the map, the map inverted, the depth, or none),
// the noise volume's samples, the picture's point reads and the displacement in lanes. A group
// whose reads leave the fast path goes through the body.
void hazeRunForm(RowShading& row) {
    if (row.count == 0)
        return;
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& picture = row.samplers[0];
    const RowSampler& map = row.samplers[1];
    const RowSampler& volume = row.samplers[2];
    const u32 source = d.words[kDataOption];
    const bool mapBound = map.kind != RowSampler::Kind::Nothing;
    const bool depthLanes = source == 2 && (d.words[kDataDecode0 + 1] & kDecodeModeMask) == kEncodeDepth24 &&
                            depthBytesOf(map) && map.bits != nullptr;
    if (row.inputCount == 0 || !hzPointLanes(picture) || (source == 2 && !depthLanes) ||
        (source != 2 && mapBound && !hzPointLanes(map))) {
        runForm<haze<RowPixel>>(row);
        return;
    }
    const bool srgb = (d.words[kDataDecode0] & kDecodeSrgbRead) != 0;
    const bool mapSrgb = (d.words[kDataDecode0 + 1] & kDecodeSrgbRead) != 0;
    const bool noiseBound = volume.kind != RowSampler::Kind::Nothing;
    const f32* h = d.values[kSfHaze];
    const f32 scale = d.values[kSfHaze + 2][0];
    for (u32 first = 0; first < row.count; first += kWideLanes) {
        const u32 pixels = std::min(kWideLanes, row.count - first);
        WideLanes u, v;
        for (u32 l = 0; l < kWideLanes; ++l) {
            // Lanes past the last pixel repeat it.
            const f32* at = row.inputs[first + std::min(l, pixels - 1)][0];
            u[l] = at[0];
            v[l] = at[1];
        }
        WideLanes w = WideLanes{} + 1.0f;
        bool read = true;
        if (source == 2) {
            read = hzDepthWeight8(map, d, u, v, w);
        } else if (mapBound) {
            WideLanes texel[4] = {};
            read = esTaps8(map, mapSrgb, u, v, texel);
            w = source == 1 ? 1.0f - texel[0] : texel[0];
        }
        WideLanes noise[2] = {WideLanes{} + 0.5f, WideLanes{} + 0.5f};
        if (read && noiseBound) {
            alignas(32) f32 at[3][kWideLanes], red[kWideLanes], green[kWideLanes];
            for (u32 l = 0; l < kWideLanes; ++l) {
                at[0][l] = u[l] * h[7] + h[4];
                at[1][l] = v[l] * h[7] + h[5];
                at[2][l] = h[6];
            }
            if (wrappedVolumeRedGreen8(volume, at[0], at[1], at[2], red, green)) {
                std::memcpy(&noise[0], red, sizeof red);
                std::memcpy(&noise[1], green, sizeof green);
            } else {
                for (u32 l = 0; l < pixels; ++l) {
                    RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
                    f32 n[4] = {0.5f, 0.5f, 0.5f, 1.0f};
                    const f32 one[4] = {at[0][l], at[1][l], at[2][l], 0.0f};
                    sampleLevel(pixel, 2, one, 0.0f, n);
                    noise[0][l] = n[0];
                    noise[1][l] = n[1];
                }
                for (u32 l = pixels; l < kWideLanes; ++l) {
                    noise[0][l] = noise[0][pixels - 1];
                    noise[1][l] = noise[1][pixels - 1];
                }
            }
        }
        WideLanes colour[4];
        if (read) {
            const WideLanes strength = scale * w;
            read = esTaps8(picture, srgb, esSaturate(u + (2.0f * noise[0] - 1.0f) * strength),
                           esSaturate(v + (2.0f * noise[1] - 1.0f) * strength), colour);
        }
        if (!read) {
            for (u32 l = 0; l < pixels; ++l)
                runPixel<haze<RowPixel>>(row, first + l);
            continue;
        }
        for (u32 l = 0; l < pixels; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            const f32 out[4] = {colour[0][l], colour[1][l], colour[2][l], colour[3][l]};
            row.results[first + l] = kRowAsIs;
            writeEncoded(pixel, d, out);
        }
    }
}

// Values the outline resolves once a draw.
constexpr u32 kOlInverse = 0;   // 1 / width, 1 / height of sampler 0's texture
constexpr u32 kOlFlags = 1;     // [0] 1: the inverse view-projection is there
constexpr u32 kOlEye = 2;       // gEyePosition
constexpr u32 kOlInverseVP = 3; // 3-6: gInverseViewProjection
constexpr u32 kOlBlock = 7;     // 7-17: gOutline
constexpr u32 kOlBlockRows = 11;
constexpr u32 kOlDetectors = 18; // gOutlineDetectors row 0
static_assert(kOlDetectors < RoutineDrawData::kValues);

void prepareOutline(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = 0; k <= kOlDetectors; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    inverseTextureSize(c, out.values[kOlInverse]);
    floatConstant(c, "gEyePosition", out.values[kOlEye]);
    out.values[kOlFlags][0] =
        floatConstant(c, "gInverseViewProjection", out.values[kOlInverseVP], 4) ? 1.0f : 0.0f;
    floatConstant(c, "gOutline", out.values[kOlBlock], kOlBlockRows);
    floatConstant(c, "gOutlineDetectors", out.values[kOlDetectors]);
}

// The outline's world point of the pixel at (u, v) from the depth texel `z`, and its distance from
// the eye; false without the inverse view-projection or where the depth holds its clear.
bool sfWorldDistance(const RoutineDrawData& d, f32 u, f32 v, f32 z, f32& distance) {
    if (!(z < 1.0f) || d.values[kOlFlags][0] == 0.0f)
        return false;
    const f32 ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, 1.0f};
    const f32(*m)[4] = &d.values[kOlInverseVP];
    f32 p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
    if (p[3] == 0.0f)
        return false;
    const f32* eye = d.values[kOlEye];
    const f32 dx = p[0] / p[3] - eye[0], dy = p[1] / p[3] - eye[1], dz = p[2] / p[3] - eye[2];
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

// The detectors over a pixel's cross (the pixel, then its left, right, upper and lower
// neighbours): channel i 1 where detector i finds an edge.
void outlineEdges(const RoutineDrawData& d, const f32 id[5], const f32 distance[5], const bool drawn[5],
                  const bool outside[5], f32 out[4]) {
    const f32(*block)[4] = &d.values[kOlBlock];
    for (u32 i = 0; i < 4; ++i) {
        if (d.values[kOlDetectors][i] == 0.0f)
            continue;
        const f32* range = block[i];
        const f32 bias = block[4][i];
        const auto inside = [&](u32 n) {
            const f32 depth = (distance[n] - range[2]) * range[3];
            return drawn[n] && id[n] >= range[0] - kSfIdSlack && id[n] <= range[1] + kSfIdSlack &&
                   depth >= 0.0f && depth <= 1.0f;
        };
        if (!inside(0))
            continue;
        for (u32 n = 1; n < 5 && out[i] == 0.0f; ++n) {
            if (outside[n])
                continue;
            const bool idEdge = bias == 0.0f && std::fabs(id[n] - id[0]) > kSfIdSlack;
            const bool depthEdge =
                bias > 0.0f && (!drawn[n] || std::fabs(distance[n] - distance[0]) > bias * distance[0]);
            out[i] = idEdge || depthEdge ? 1.0f : 0.0f;
        }
    }
}

constexpr s32 kOlCross[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};

// The detection: channel i 1 where detector i finds an edge at the pixel.
template <class C> bool outlineDetect(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOutline);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32 du = d.values[kOlInverse][0], dv = d.values[kOlInverse][1];
    f32 id[5], distance[5];
    bool drawn[5], outside[5];
    for (u32 n = 0; n < 5; ++n) {
        const f32 at[4] = {u + static_cast<f32>(kOlCross[n][0]) * du,
                           v + static_cast<f32>(kOlCross[n][1]) * dv, 0.0f, 0.0f};
        // A neighbour past the picture's edge is none.
        outside[n] = at[0] < 0.0f || at[0] > 1.0f || at[1] < 0.0f || at[1] > 1.0f;
        f32 texel[4];
        sampleLevel(c, 0, at, 0.0f, texel);
        id[n] = texel[0];
        sampleLevel(c, 1, at, 0.0f, texel);
        distance[n] = 0.0f;
        drawn[n] =
            sfWorldDistance(d, at[0], at[1], texelDepth(d.words[kDataDecode0 + 1], texel), distance[n]);
    }
    f32 out[4] = {0, 0, 0, 0};
    outlineEdges(d, id, distance, drawn, outside, out);
    writeEncoded(c, d, out);
    return true;
}

[[gnu::always_inline]] inline DepthLanes olHalf(WideLanes x, u32 half) {
    return half == 0 ? __builtin_shufflevector(x, x, 0, 1, 2, 3) : __builtin_shufflevector(x, x, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline WideLanes olWhole(DepthLanes low, DepthLanes high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Whether `s` is read eight texel words at once (the detection's ids, the composite's maps): point
// samples of four-byte texels by their tables, the offsets in 31 bits.
bool olWordsRead(const RowSampler& s) {
    return s.kind == RowSampler::Kind::Point && !s.lod && s.channels != nullptr && !s.channels->half &&
           s.channels->texelBytes == 4 && s.bits != nullptr && s.rowPitch * s.height <= 0x7FFFFFFFu;
}
// The words of eight point samples of four-byte texels at (u, v), as rowPointWord takes them;
// false, nothing read, unless every texel lies inside the map (its offsets in 31 bits). Texels of
// one row within eight of each other, as a cross's taps along a row are, are read as one.
[[gnu::always_inline]] inline bool olTexelWords8(const RowSampler& s, WideLanes u, WideLanes v,
                                                 WideInts& out) {
    LaneInts i4[2], j4[2];
    if (!pointTexelLanes8(u, s.widthF, i4[0], i4[1]) || !pointTexelLanes8(v, s.heightF, j4[0], j4[1]))
        return false;
    const WideInts i = __builtin_shufflevector(i4[0], i4[1], 0, 1, 2, 3, 4, 5, 6, 7),
                   j = __builtin_shufflevector(j4[0], j4[1], 0, 1, 2, 3, 4, 5, 6, 7);
    const WideInts inside =
        (i >= 0) & (i < static_cast<s32>(s.width)) & (j >= 0) & (j < static_cast<s32>(s.height));
#if defined(__AVX2__)
    if (_mm256_movemask_ps(std::bit_cast<__m256>(inside)) != 0xFF)
        return false;
    const __m256i wide = std::bit_cast<__m256i>(i);
    const s32 least = abAcross(wide, [](__m256i a, __m256i b) { return _mm256_min_epi32(a, b); });
    const s32 most = abAcross(wide, [](__m256i a, __m256i b) { return _mm256_max_epi32(a, b); });
    const bool oneRow = _mm256_movemask_ps(std::bit_cast<__m256>(j == j[0])) == 0xFF;
#else
    for (u32 l = 0; l < kWideLanes; ++l)
        if (inside[l] == 0)
            return false;
#endif
#if defined(__AVX2__)
    if (oneRow && most - least < 8 && least + 8 <= static_cast<s32>(s.width)) {
        const __m256i line = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
            s.bits + static_cast<size_t>(j[0]) * s.rowPitch + static_cast<size_t>(least) * 4));
        out = std::bit_cast<WideInts>(_mm256_permutevar8x32_epi32(line, std::bit_cast<__m256i>(i - least)));
        return true;
    }
    const WideInts at = j * static_cast<s32>(s.rowPitch) + i * 4;
    out = std::bit_cast<WideInts>(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.bits), std::bit_cast<__m256i>(at), 1));
#else
    for (u32 l = 0; l < kWideLanes; ++l)
        std::memcpy(&out[l], s.bits + static_cast<size_t>(j[l]) * s.rowPitch + static_cast<size_t>(i[l]) * 4,
                    4);
#endif
    return true;
}
// Channel c's codes in texel words.
[[gnu::always_inline]] inline WideInts olCodes(const ChannelTables& t, u32 c, WideInts words) {
    return std::bit_cast<WideInts>(std::bit_cast<WideWords>(words) >> t.shift[c]) &
           static_cast<s32>(t.mask[c]);
}
// A channel of texel words as its table reads it (a unit channel's byte / 255 worked out).
[[gnu::always_inline]] inline WideLanes olChannel(const ChannelTables& t, u32 c, WideInts words) {
    const WideInts code = olCodes(t, c, words);
    if (t.unitChannels && t.mask[c] == 0xFF)
        return __builtin_convertvector(code, WideLanes) / 255.0f;
    WideLanes out;
    for (u32 l = 0; l < kWideLanes; ++l)
        out[l] = t.value[c][code[l]];
    return out;
}

// depthsOfCodes of eight codes: each a product in double precision, rounded to a float.
[[gnu::always_inline]] inline WideLanes olDepthsOfCodes(WideInts code) {
    const LaneInts low = __builtin_shufflevector(code, code, 0, 1, 2, 3),
                   high = __builtin_shufflevector(code, code, 4, 5, 6, 7);
#if defined(__AVX__)
    const __m256d scale = _mm256_set1_pd(kDepthCodeUnit);
    const __m128 lower =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(std::bit_cast<__m128i>(low)), scale));
    const __m128 upper =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(std::bit_cast<__m128i>(high)), scale));
    return olWhole(DepthLanes(lower), DepthLanes(upper));
#else
    return olWhole(depthsOfCodes(std::bit_cast<__m128i>(low)), depthsOfCodes(std::bit_cast<__m128i>(high)));
#endif
}

// sfWorldDistance of eight pixels at once, a pixel a lane, each lane's operations in its order;
// `drawn` all ones in the lanes it finds a point for, the others' distance 0.
[[gnu::always_inline]] inline void sfWorldDistance8(const RoutineDrawData& d, WideLanes u, WideLanes v,
                                                    WideLanes z, WideLanes& distance, WideInts& drawn) {
    const f32(*m)[4] = &d.values[kOlInverseVP];
    const WideLanes x = u * 2.0f - 1.0f, y = 1.0f - v * 2.0f;
    WideLanes p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + 1.0f * m[3][j];
    const f32* eye = d.values[kOlEye];
    const WideLanes dx = p[0] / p[3] - eye[0], dy = p[1] / p[3] - eye[1], dz = p[2] / p[3] - eye[2];
    const WideLanes square = dx * dx + dy * dy + dz * dz;
#if defined(__AVX__)
    const WideLanes root = std::bit_cast<WideLanes>(_mm256_sqrt_ps(std::bit_cast<__m256>(square)));
#else
    const WideLanes root = olWhole(DepthLanes(_mm_sqrt_ps(__m128(olHalf(square, 0)))),
                                   DepthLanes(_mm_sqrt_ps(__m128(olHalf(square, 1)))));
#endif
    const WideLanes none = {};
    drawn = (z < 1.0f) & (p[3] != none);
    if (d.values[kOlFlags][0] == 0.0f)
        drawn = WideInts{};
    distance = drawn ? root : none;
}

// The detection's run form: each tap of the cross for eight pixels at once, the ids and the depths
// of packed texels read four at a time, the world distances and the detectors' tests in lanes.
void outlineDetectRunForm(RowShading& row) {
    if (row.count == 0)
        return;
    if (row.inputCount == 0) {
        runForm<outlineDetect<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const f32 du = d.values[kOlInverse][0], dv = d.values[kOlInverse][1];
    const u32 depthWord = d.words[kDataDecode0 + 1];
    const RowSampler& ids = row.samplers[0];
    const RowSampler& depths = row.samplers[1];
    const bool codes = (depthWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(depths);
    const bool idLanes = olWordsRead(ids);
    const bool depthWords = codes && depths.channels->texelBytes == 4 && depths.bits != nullptr &&
                            depths.rowPitch * depths.height <= 0x7FFFFFFFu;
    const f32(*block)[4] = &d.values[kOlBlock];
    const WideLanes none = {};
    for (u32 first = 0; first < row.count; first += kWideLanes) {
        const u32 lanes = std::min(kWideLanes, row.count - first);
        WideLanes u, v;
        for (u32 l = 0; l < kWideLanes; ++l) {
            // Lanes past the last pixel repeat it.
            const f32* at = row.inputs[first + std::min(l, lanes - 1)][0];
            u[l] = at[0];
            v[l] = at[1];
        }
        WideLanes id[5], distance[5];
        WideInts drawn[5], outside[5];
        // Every tap read first: the five taps' distances then overlap their divisions.
        WideLanes tu[5], tv[5], z[5];
        for (u32 n = 0; n < 5; ++n) {
            tu[n] = u + static_cast<f32>(kOlCross[n][0]) * du;
            tv[n] = v + static_cast<f32>(kOlCross[n][1]) * dv;
            // A neighbour past the picture's edge is none.
            outside[n] = (tu[n] < 0.0f) | (tu[n] > 1.0f) | (tv[n] < 0.0f) | (tv[n] > 1.0f);
            WideInts words;
            if (idLanes && olTexelWords8(ids, tu[n], tv[n], words)) {
                id[n] = olChannel(*ids.channels, 0, words);
            } else {
                for (u32 l = 0; l < kWideLanes; ++l) {
                    RowPixel pixel{row, first + std::min(l, lanes - 1), nullptr, row.inputCount, kRowOutputs};
                    const f32 at[4] = {tu[n][l], tv[n][l], 0.0f, 0.0f};
                    f32 texel[4];
                    sampleLevel(pixel, 0, at, 0.0f, texel);
                    id[n][l] = texel[0];
                }
            }
            if (depthWords && olTexelWords8(depths, tu[n], tv[n], words)) {
                const u32* shift = depths.channels->shift;
                const WideWords w = std::bit_cast<WideWords>(words);
                const WideInts code =
                    std::bit_cast<WideInts>(((w >> shift[0]) & 0xFF) << 16 | ((w >> shift[1]) & 0xFF) << 8 |
                                            ((w >> shift[2]) & 0xFF));
                z[n] = olDepthsOfCodes(code);
                continue;
            }
            for (u32 h = 0; h < 2; ++h) {
                const DepthLanes hu = olHalf(tu[n], h), hv = olHalf(tv[n], h);
                DepthLanes got;
                if (!codes || !depthLanes4(depths, hu, hv, got))
                    for (u32 l = 0; l < 4; ++l) {
                        RowPixel pixel{row, first + std::min(4 * h + l, lanes - 1), nullptr, row.inputCount,
                                       kRowOutputs};
                        const f32 at[4] = {hu[l], hv[l], 0.0f, 0.0f};
                        f32 texel[4];
                        sampleLevel(pixel, 1, at, 0.0f, texel);
                        got[l] = texelDepth(depthWord, texel);
                    }
                for (u32 l = 0; l < 4; ++l)
                    z[n][4 * h + l] = got[l];
            }
        }
        for (u32 n = 0; n < 5; ++n)
            sfWorldDistance8(d, tu[n], tv[n], z[n], distance[n], drawn[n]);
        // outlineEdges in lanes: detector i's channel 1 where the pixel is inside its ranges and a
        // cross neighbour inside the picture differs from it.
        WideLanes edges[4] = {none, none, none, none};
        for (u32 i = 0; i < 4; ++i) {
            if (d.values[kOlDetectors][i] == 0.0f)
                continue;
            const f32* range = block[i];
            const f32 bias = block[4][i];
            const WideLanes depth = (distance[0] - range[2]) * range[3];
            const WideInts inside = drawn[0] & (id[0] >= range[0] - kSfIdSlack) &
                                    (id[0] <= range[1] + kSfIdSlack) & (depth >= 0.0f) & (depth <= 1.0f);
            const auto magnitude = [](WideLanes x) {
                return std::bit_cast<WideLanes>(std::bit_cast<WideInts>(x) & 0x7FFFFFFF);
            };
            WideInts found = {};
            for (u32 n = 1; n < 5; ++n) {
                const WideInts idEdge = bias == 0.0f ? magnitude(id[n] - id[0]) > kSfIdSlack : WideInts{};
                const WideInts depthEdge =
                    bias > 0.0f ? ~drawn[n] | (magnitude(distance[n] - distance[0]) > bias * distance[0])
                                : WideInts{};
                found |= ~outside[n] & (idEdge | depthEdge);
            }
            edges[i] = (inside & found) != 0 ? none + 1.0f : none;
        }
        for (u32 l = 0; l < lanes; ++l) {
            f32 out[4] = {edges[0][l], edges[1][l], edges[2][l], edges[3][l]};
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            writeEncoded(pixel, d, out);
        }
    }
}

// The composite: the picture (sampler 1) under the colour of the first detector with an edge
// (sampler 0's channels), by that colour's alpha, faded by distance when the fade is on (word 1).
// The composite from the pixel's edges (sampler 0's texel) and its decoded picture on.
template <class C>
void outlineCompositeOf(C& c, const RoutineDrawData& d, const f32 at[4], f32 edges[4], const f32 picture[4]) {
    const f32(*block)[4] = &d.values[kOlBlock];
    f32 share = 0.0f;
    const f32* colour = nullptr;
    if (d.words[kDataOption] == 2) {
        // The sharp image (sampler 3) at full strength inside the filtered one's half-strength halo.
        f32 sharp[4];
        sampleLevel(c, 3, at, 0.0f, sharp);
        for (u32 i = 0; i < 4; ++i)
            edges[i] = std::max(sharp[i], 0.5f * edges[i]);
    }
    if (d.words[kDataOption] != 0) {
        // A filtered image: its channels are shares; the strongest detector's colour by its share.
        f32 strongest = 0.0f;
        for (u32 i = 0; i < 4; ++i)
            if (edges[i] > strongest) {
                strongest = sfSaturate(edges[i]);
                colour = block[5 + i];
            }
        if (colour != nullptr)
            share = sfSaturate(colour[3]) * strongest;
    }
    for (u32 i = 0; i < 4 && colour == nullptr; ++i)
        if (edges[i] > 0.5f) {
            colour = block[5 + i];
            share = sfSaturate(colour[3]);
        }
    if (colour != nullptr && d.words[kDataOption + 1] == 1) {
        f32 texel[4];
        sampleLevel(c, 2, at, 0.0f, texel);
        f32 distance = 0.0f;
        const f32* fade = block[9];
        if (sfWorldDistance(d, at[0], at[1], texelDepth(d.words[kDataDecode0 + 2], texel), distance))
            share *= std::max(fade[2], 1.0f - sfSaturate((distance - fade[0]) * fade[1]));
        else
            share *= fade[2];
    }
    f32 out[4] = {picture[0], picture[1], picture[2], 1.0f};
    if (colour != nullptr)
        for (u32 k = 0; k < 3; ++k)
            out[k] = picture[k] + (colour[k] - picture[k]) * share;
    writeEncoded(c, d, out);
}

template <class C> bool outlineComposite(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOutline);
    const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
    f32 edges[4], picture[4];
    sampleLevel(c, 0, at, 0.0f, edges);
    sampleLevel(c, 1, at, 0.0f, picture);
    decodeColour(d.words[kDataDecode0 + 1], picture);
    outlineCompositeOf(c, d, at, edges, picture);
    return true;
}

// The composite's run form: the edges and the picture of eight pixels read at once where they are
// point samples of four-byte texels inside their maps (the picture by its decoded tables where it
// is read as sRGB, as its decode takes each channel), a bilinear picture four pixels at a time,
// the rest pixel by pixel.
void outlineCompositeRunForm(RowShading& row) {
    if (row.count == 0)
        return;
    if (row.inputCount == 0) {
        runForm<outlineComposite<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& edgeMap = row.samplers[0];
    const RowSampler& pictureMap = row.samplers[1];
    const bool edgeLanes = olWordsRead(edgeMap), pictureLanes = olWordsRead(pictureMap);
    const u32 pictureWord = d.words[kDataDecode0 + 1];
    const ChannelTables* edgeTables = edgeMap.channels;
    const ChannelTables* pictureTables = pictureMap.channels;
    for (u32 first = 0; first < row.count; first += kWideLanes) {
        const u32 lanes = std::min(kWideLanes, row.count - first);
        WideLanes u, v;
        for (u32 l = 0; l < kWideLanes; ++l) {
            // Lanes past the last pixel repeat it.
            const f32* at = row.inputs[first + std::min(l, lanes - 1)][0];
            u[l] = at[0];
            v[l] = at[1];
        }
        f32 edges[kWideLanes][4], picture[kWideLanes][4];
        WideInts words;
        bool edgesRead = edgeLanes && olTexelWords8(edgeMap, u, v, words);
        if (edgesRead) {
            const ChannelTables& t = *edgeTables;
            for (u32 k = 0; k < 4; ++k) {
                const WideLanes channel = olChannel(t, k, words);
                for (u32 l = 0; l < lanes; ++l)
                    edges[l][k] = channel[l];
            }
        }
        bool pictureRead = pictureLanes && olTexelWords8(pictureMap, u, v, words);
        if (pictureRead) {
            const ChannelTables& t = *pictureTables;
            const bool srgb = (pictureWord & kDecodeSrgbRead) != 0;
            for (u32 k = 0; k < 4; ++k) {
                const WideInts code = olCodes(t, k, words);
                const f32* table = srgb ? t.decoded[k] : t.value[k];
                for (u32 l = 0; l < lanes; ++l)
                    picture[l][k] = table[code[l]];
            }
        }
        if (!pictureRead && pictureMap.kind == RowSampler::Kind::Linear) {
            // Bilinear: four pixels' samples at once, then their decodes.
            for (u32 h = 0; h < 2; ++h) {
                alignas(16) f32 hu[4], hv[4];
                for (u32 l = 0; l < 4; ++l) {
                    hu[l] = u[4 * h + l];
                    hv[l] = v[4 * h + l];
                }
                rowLinear4(pictureMap, hu, hv, 0xF, picture + 4 * h);
                decodeColours(pictureWord, picture + 4 * h, 4);
            }
            pictureRead = true;
        }
        for (u32 l = 0; l < lanes; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            const f32 at[4] = {u[l], v[l], 0.0f, 0.0f};
            if (!edgesRead)
                sampleLevel(pixel, 0, at, 0.0f, edges[l]);
            if (!pictureRead) {
                sampleLevel(pixel, 1, at, 0.0f, picture[l]);
                decodeColour(pictureWord, picture[l]);
            }
            outlineCompositeOf(pixel, d, at, edges[l], picture[l]);
        }
    }
}

} // namespace

void addScreenFilterRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kTVNoiseRoutineId, "TV noise", "tvnoise", kPixelStage, tvNoise<ShaderRoutineContext>,
                   prepareScreenFilter, runForm<tvNoise<RowPixel>>, kCoordinateRead});
    out.push_back({kTVBandVertexRoutineId, "TV band vertex", "tvbandvertex", kVertexStage, tvBandVertex,
                   prepareTVBandVertex});
    // The band reads no draw data; the row path takes prepared routines only.
    out.push_back({kTVBandRoutineId, "TV band", "tvband", kPixelStage, tvBand<ShaderRoutineContext>,
                   prepareColourWords, runForm<tvBand<RowPixel>>, kCoordinateRead});
    out.push_back({kAberrationRoutineId, "chromatic aberration", "aberration", kPixelStage,
                   aberration<ShaderRoutineContext>, prepareScreenFilter, aberrationRunForm,
                   kCoordinateRead});
    out.push_back({kEdgeSmoothRoutineId, "edge anti-aliasing", "edgesmooth", kPixelStage,
                   edgeSmooth<ShaderRoutineContext>, prepareScreenFilter, edgeSmoothRunForm,
                   kCoordinateRead});
    out.push_back({kHazeRoutineId, "haze", "haze", kPixelStage, haze<ShaderRoutineContext>,
                   prepareScreenFilter, hazeRunForm, kCoordinateRead});
    out.push_back({kOutlineDetectRoutineId, "outline detection", "outlinedetect", kPixelStage,
                   outlineDetect<ShaderRoutineContext>, prepareOutline, outlineDetectRunForm,
                   kCoordinateRead});
    out.push_back({kOutlineCompositeRoutineId, "outline composite", "outlinecomposite", kPixelStage,
                   outlineComposite<ShaderRoutineContext>, prepareOutline, outlineCompositeRunForm,
                   kCoordinateRead});
}

} // namespace port::gpu
