// The reflective shadow map's routines: the map drawn from the sun, and the screen passes that
// gather one bounce of light from it, blur it and add it to the scene's light accumulation.
//
// The map (two 8-bit targets): a surface drawn through the lit vertex writes, into target 0, its
// albedo ("gBaseColor" x the base map at sampler 0, as the materials take it) x max(0, N . L), L
// the direction to the light ("gCasterLight" floats 5-7), and into target 1 its unit normal as
// n x 0.5 + 0.5. Its light-space depth (clip z / w) is kept as 16 bits in the two alphas, the high
// byte in target 0's. The light's colour is not in the map: an 8-bit texel would clip a colour
// above 1, so the gather multiplies it in ("gIndirectLight" floats 36-38); the product is the
// flux. A texel nothing was drawn into stays as cleared, (0, 0, 0, 0): no flux.
//
// The screen passes read "gIndirectLight" (float 0-15 the light texture matrix T, 16-31 its
// inverse, 32 the map's size, 36-38 the light's colour, 39 half the gather's extent, 40 its step,
// 42 the distance bias, 43 the intensity, 44-45 the blur's depth and normal factors, 46-47 the
// upsampling's) and the camera's "gViewProjection", inverted once a draw. Every pass draws the
// full-screen quad whose corners are clip points (input 1).
// - reduction: a texel of the reduced buffer holds the surface's unit normal (rgb, from the
//   G-buffer at sampler 0, n x 0.5 + 0.5) and its view depth w (alpha, the clip w of the point the
//   depth texture at sampler 1 gives); alpha 0 where nothing is behind the pixel. The reduced
//   pixel reads the full targets at its own centre ("gTargetSize" zw its texel).
// - gather: for a reduced pixel's point p (rebuilt from its w) with normal n_p, the map texels
//   around p's texel through T, k x step texels apart for |k| up to (half extent) / step, in the
//   pattern of the gather option's word (0 the square, 1 its checkerboard, 2 the diamond
//   |i| + |j| <= K, 3 the cross through the centre): each texel q (its world point by T's inverse
//   at its centre and depth) adds
//       flux_q x max(0, n_p . (q - p)) x max(0, n_q . (p - q)) / max(|q - p|^4, distance bias),
//   the two cosines and the inverse square of the distance of a small patch lighting another, the
//   bias keeping near texels finite. The sum times the light's colour times the intensity over the
//   count of taps inside the map is the bounce (alpha 1; a pixel without a surface gets 0).
// - blur (across, then down; 1, 2 or 3 taps to each side by the technique's pass): the taps'
//   bounce weighted by their likeness to the centre,
//       max(0, n . n_k)^normal factor / (1 + depth factor x |w - w_k|),
//   over the sum of the weights; a tap without a surface weighs nothing.
// - upsampling: a full pixel's bounce from the four reduced texels around it, each weighted by its
//   bilinear share times its likeness (the upsampling's factors); the other variant takes the
//   likest texel's alone. Added (rgb, alpha 0) into the accumulation by the pass's blend.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace indirectroutines {
namespace {

using namespace shading;

constexpr u32 kReflectiveMapRoutineId = 0x555400D0;
constexpr u32 kIndirectReduceRoutineId = 0x555400D1;
constexpr u32 kIndirectGatherRoutineId = 0x555400D2;
constexpr u32 kIndirectBlurRoutineId = 0x555400D3; // + 0-5: across 1-3 taps, down 1-3 taps
constexpr u32 kIndirectUpsampleRoutineId = 0x555400D9;
constexpr u32 kIndirectUpsampleLikestRoutineId = 0x555400DA;

// The lit vertex's outputs: world, clip, mark, normal, texture coordinate.
constexpr u32 kMapClipInput = 1, kMapNormalInput = 3, kMapTexCoordInput = 4;
// The screen quad's clip point.
constexpr u32 kScreenClipInput = 1;
// The farthest a gather reaches, in taps to each side: a larger extent over a small step would
// cost each reduced pixel tens of thousands of taps.
constexpr s32 kMaxGatherReach = 16;
constexpr u32 kIndirectRegisters = 13;

// ---- the map

constexpr u32 kMapBase = 0, kMapTransform = 1, kMapLight = 2; // values; light w: 1 when set

void prepareReflectiveMap(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    if (!floatConstant(c, "gBaseColor", out.values[kMapBase]))
        std::fill(out.values[kMapBase], out.values[kMapBase] + 4, 1.0f);
    floatConstant(c, "gTexCoordScaleOffset", out.values[kMapTransform]);
    f32 light[2][4];
    if (floatConstant(c, "gCasterLight", light[0], 2)) {
        f32 l[3] = {light[1][1], light[1][2], light[1][3]};
        if (normalise3(l) >= kNormaliseEpsilon) {
            std::copy(l, l + 3, out.values[kMapLight]);
            out.values[kMapLight][3] = 1.0f;
        }
    }
}

bool reflectiveMap(ShaderRoutineContext& c) {
    if (c.outputCount < 2 || c.inputCount <= kMapNormalInput)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareReflectiveMap);
    const f32* clip = c.inputs[kMapClipInput];
    if (!(clip[3] != 0.0f))
        return false;
    f32 albedo[4];
    std::copy(d.values[kMapBase], d.values[kMapBase] + 4, albedo);
    if (c.inputCount > kMapTexCoordInput) {
        f32 uv[2], texel[4];
        transformedCoordinate(c.inputs[kMapTexCoordInput], d.values[kMapTransform], uv);
        sampleMap(c, 0, uv, d.words[kDataDecode0], texel);
        for (u32 k = 0; k < 3; ++k)
            albedo[k] *= texel[k];
    }
    f32 n[3] = {c.inputs[kMapNormalInput][0], c.inputs[kMapNormalInput][1], c.inputs[kMapNormalInput][2]};
    const bool facing = normalise3(n) >= kNormaliseEpsilon;
    const f32 lit =
        facing && d.values[kMapLight][3] != 0.0f ? std::max(0.0f, dot3(n, d.values[kMapLight])) : 0.0f;
    const u32 code = static_cast<u32>(std::lround(saturate(clip[2] / clip[3]) * 65535.0f));
    f32* flux = c.outputs[0];
    f32* normal = c.outputs[1];
    for (u32 k = 0; k < 3; ++k) {
        flux[k] = saturate(albedo[k] * lit);
        normal[k] = n[k] * 0.5f + 0.5f;
    }
    flux[3] = static_cast<f32>(code >> 8) / 255.0f;
    normal[3] = static_cast<f32>(code & 0xFFu) / 255.0f;
    for (u32 t = 2; t < c.outputCount; ++t)
        std::fill(c.outputs[t], c.outputs[t] + 4, 0.0f);
    return true;
}

// ---- the screen passes

// Values: the inverse view-projection (4 rows), the indirect block (13 rows), two texel sizes.
constexpr u32 kInverseRows = 0, kBlock = 4, kTexelA = kBlock + kIndirectRegisters, kTexelB = kTexelA + 1;
static_assert(kTexelB < RoutineDrawData::kValues);
// Words after the colour words: whether the inverse and the block are there.
constexpr u32 kInverseSet = kDataOption + 4, kBlockSet = kDataOption + 5;
static_assert(kBlockSet < RoutineDrawData::kWords);

// The block's floats.
struct Indirect {
    const f32 (*v)[4];
    const f32 (*toTexture() const)[4] { return v; }
    const f32 (*fromTexture() const)[4] { return v + 4; }
    f32 mapSize() const { return v[8][0]; }
    const f32* colour() const { return v[9]; }
    f32 halfExtent() const { return v[9][3]; }
    f32 step() const { return v[10][0]; }
    f32 distanceBias() const { return v[10][2]; }
    f32 intensity() const { return v[10][3]; }
    f32 blurDepth() const { return v[11][0]; }
    f32 blurNormal() const { return v[11][1]; }
    f32 upsampleDepth() const { return v[11][2]; }
    f32 upsampleNormal() const { return v[11][3]; }
};

using shading::invert4;

// `p` (w 1) through the rows `m`, divided by w; false for a point of no w.
bool throughMatrix(const f32 (*m)[4], const f32 p[3], f32 out[3]) {
    f32 q[4];
    for (u32 k = 0; k < 4; ++k)
        q[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
    if (!(q[3] != 0.0f))
        return false;
    for (u32 k = 0; k < 3; ++k)
        out[k] = q[k] / q[3];
    return true;
}

void prepareIndirect(const ShaderRoutineContext& c, RoutineDrawData& out, const char* texelA,
                     const char* texelB) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.words[kInverseSet] = out.words[kBlockSet] = 0;
    f32 viewProjection[4][4];
    if (floatConstant(c, "gViewProjection", viewProjection[0], 4) &&
        invert4(viewProjection, out.values + kInverseRows))
        out.words[kInverseSet] = 1;
    if (floatConstant(c, "gIndirectLight", out.values[kBlock], kIndirectRegisters))
        out.words[kBlockSet] = 1;
    if (texelA != nullptr)
        inverseTextureSize(c, out.values[kTexelA], texelA);
    if (texelB != nullptr)
        inverseTextureSize(c, out.values[kTexelB], texelB);
}

// The reduction reads the target's own texel; the gather the reduced surface's; the blur its input's;
// the upsampling the full depth's and the reduced surface's.
void prepareReduce(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareIndirect(c, out, nullptr, nullptr);
    f32 size[4];
    if (floatConstant(c, "gTargetSize", size)) {
        out.values[kTexelA][0] = size[2];
        out.values[kTexelA][1] = size[3];
    }
}
void prepareGather(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareIndirect(c, out, "LightTarget0", nullptr);
}
void prepareBlur(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareIndirect(c, out, "IndirectLightInput", nullptr);
}
void prepareUpsample(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareIndirect(c, out, "FilterDepthTexture", "DeferredTarget1");
}

// A reduced surface texel: unit normal and view depth; w 0 for none.
struct ReducedTexel {
    f32 n[3] = {0, 0, 0};
    f32 w = 0.0f;
};
template <class C> ReducedTexel reducedReducedTexel(C& c, u32 sampler, const f32 at[2]) {
    const f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
    f32 texel[4];
    sample(c, sampler, coord, texel);
    ReducedTexel s;
    if (!(texel[3] > 0.0f))
        return s;
    std::copy(texel, texel + 3, s.n);
    s.w = texel[3];
    return s;
}

f32 likeness(const ReducedTexel& a, const ReducedTexel& b, f32 depthFactor, f32 normalFactor) {
    if (!(b.w > 0.0f))
        return 0.0f;
    const f32 facing = std::max(0.0f, dot3(a.n, b.n));
    return std::pow(facing, normalFactor) / (1.0f + depthFactor * std::fabs(a.w - b.w));
}

template <class C> bool screenClip(const C& c, f32 xy[2]) {
    if (c.inputCount <= kScreenClipInput)
        return false;
    const f32* clip = c.inputs[kScreenClipInput];
    if (!(clip[3] != 0.0f))
        return false;
    xy[0] = clip[0] / clip[3];
    xy[1] = clip[1] / clip[3];
    return true;
}

template <class C> void writeBlack(C& c, const RoutineDrawData& d) {
    const f32 black[4] = {0, 0, 0, 0};
    writeEncoded(c, d, black);
}

template <class C> bool indirectReduce(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareReduce);
    f32 xy[2], at[2];
    if (d.words[kInverseSet] == 0 || !screenClip(c, xy) || !samplerBound(c, 1) ||
        !screenCoordinate(c.inputs[kScreenClipInput], d.values[kTexelA], at)) {
        writeBlack(c, d);
        return true;
    }
    const f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
    f32 stored[4];
    sample(c, 1, coord, stored);
    const f32 depth = texelDepth(d.words[kDataDecode0 + 1], stored);
    const f32(*inv)[4] = d.values + kInverseRows;
    // (x, y, depth, 1) is the clip point over its w: through the inverse it gives the world point
    // over w, whose own w is 1 / w.
    const f32 q3 = xy[0] * inv[0][3] + xy[1] * inv[1][3] + depth * inv[2][3] + inv[3][3];
    if (!(depth < 1.0f) || !(q3 > 0.0f)) {
        writeBlack(c, d);
        return true;
    }
    f32 n[3] = {0, 0, 1};
    if (samplerBound(c, 0)) {
        f32 encoded[4];
        sample(c, 0, coord, encoded);
        for (u32 k = 0; k < 3; ++k)
            n[k] = encoded[k] * 2.0f - 1.0f;
        normalise3(n);
    }
    const f32 out[4] = {n[0], n[1], n[2], 1.0f / q3};
    writeEncoded(c, d, out);
    return true;
}

// The world point of a reduced pixel at clip (x, y) of view depth w: the clip point (x w, y w, z, w)
// through the inverse, z chosen so that the point's own w is 1. False for a camera that is not a
// perspective one (its depth does not follow from w).
bool pointAtDepth(const f32 (*inv)[4], const f32 xy[2], f32 w, f32 p[3]) {
    if (!(std::fabs(inv[2][3]) > 1e-20f))
        return false;
    const f32 z = (1.0f - w * (xy[0] * inv[0][3] + xy[1] * inv[1][3] + inv[3][3])) / inv[2][3];
    const f32 clip[4] = {xy[0] * w, xy[1] * w, z, w};
    for (u32 k = 0; k < 3; ++k)
        p[k] = clip[0] * inv[0][k] + clip[1] * inv[1][k] + clip[2] * inv[2][k] + clip[3] * inv[3][k];
    return true;
}

bool gatherTap(u32 pattern, s32 i, s32 j, s32 reach) {
    switch (pattern) {
    case 1:
        return ((i + j) & 1) == 0;
    case 2:
        return std::abs(i) + std::abs(j) <= reach;
    case 3:
        return i == 0 || j == 0;
    default:
        return true;
    }
}

template <class C> bool indirectGather(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareGather);
    f32 xy[2], at[2];
    if (d.words[kInverseSet] == 0 || d.words[kBlockSet] == 0 || !screenClip(c, xy) || !samplerBound(c, 0) ||
        !samplerBound(c, 1) || !samplerBound(c, 2) ||
        !screenCoordinate(c.inputs[kScreenClipInput], d.values[kTexelA], at)) {
        writeBlack(c, d);
        return true;
    }
    const ReducedTexel s = reducedReducedTexel(c, 0, at);
    const Indirect b{d.values + kBlock};
    f32 p[3], uv[3];
    if (!(s.w > 0.0f) || !pointAtDepth(d.values + kInverseRows, xy, s.w, p) ||
        !throughMatrix(b.toTexture(), p, uv) || !(b.mapSize() >= 1.0f)) {
        writeBlack(c, d);
        return true;
    }
    const f32 size = b.mapSize();
    const f32 step = b.step();
    const s32 reach = step > 0.0f ? std::min(kMaxGatherReach, static_cast<s32>(b.halfExtent() / step)) : 0;
    const u32 pattern = d.words[kDataOption];
    f32 sum[3] = {0, 0, 0};
    u32 count = 0;
    for (s32 j = -reach; j <= reach; ++j)
        for (s32 i = -reach; i <= reach; ++i) {
            if (!gatherTap(pattern, i, j, reach))
                continue;
            const f32 fx = std::floor(uv[0] * size + static_cast<f32>(i) * step);
            const f32 fy = std::floor(uv[1] * size + static_cast<f32>(j) * step);
            if (!(fx >= 0.0f && fy >= 0.0f && fx < size && fy < size))
                continue;
            ++count;
            const f32 centre[4] = {(fx + 0.5f) / size, (fy + 0.5f) / size, 0.0f, 0.0f};
            f32 flux[4], normal[4];
            sample(c, 1, centre, flux);
            if (flux[0] <= 0.0f && flux[1] <= 0.0f && flux[2] <= 0.0f)
                continue;
            sample(c, 2, centre, normal);
            const auto byte = [](f32 v) { return static_cast<u32>(std::lround(saturate(v) * 255.0f)); };
            const f32 depth = static_cast<f32>(byte(flux[3]) << 8 | byte(normal[3])) / 65535.0f;
            const f32 texel[3] = {centre[0], centre[1], depth};
            f32 q[3];
            if (!throughMatrix(b.fromTexture(), texel, q))
                continue;
            f32 nq[3] = {normal[0] * 2.0f - 1.0f, normal[1] * 2.0f - 1.0f, normal[2] * 2.0f - 1.0f};
            normalise3(nq);
            const f32 pq[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const f32 a = std::max(0.0f, dot3(s.n, pq));
            const f32 e = std::max(0.0f, -dot3(nq, pq));
            const f32 d2 = dot3(pq, pq);
            const f32 k = a * e / std::max(d2 * d2, b.distanceBias());
            for (u32 ch = 0; ch < 3; ++ch)
                sum[ch] += flux[ch] * k;
        }
    const f32 scale = count > 0 ? b.intensity() / static_cast<f32>(count) : 0.0f;
    const f32 out[4] = {sum[0] * b.colour()[0] * scale, sum[1] * b.colour()[1] * scale,
                        sum[2] * b.colour()[2] * scale, 1.0f};
    writeEncoded(c, d, out);
    return true;
}

// Samplers of the blur: the reduced surface, the bounce.
template <u32 Axis, s32 Taps, class C> bool indirectBlur(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBlur);
    f32 at[2];
    if (d.words[kBlockSet] == 0 || c.inputCount <= kScreenClipInput || !samplerBound(c, 0) ||
        !samplerBound(c, 1) || !screenCoordinate(c.inputs[kScreenClipInput], d.values[kTexelA], at)) {
        writeBlack(c, d);
        return true;
    }
    const ReducedTexel centre = reducedReducedTexel(c, 0, at);
    if (!(centre.w > 0.0f)) {
        writeBlack(c, d);
        return true;
    }
    const Indirect b{d.values + kBlock};
    f32 sum[3] = {0, 0, 0}, total = 0.0f;
    for (s32 k = -Taps; k <= Taps; ++k) {
        f32 tap[2] = {at[0], at[1]};
        tap[Axis] += static_cast<f32>(k) * d.values[kTexelA][Axis];
        if (!(tap[Axis] >= 0.0f && tap[Axis] <= 1.0f))
            continue;
        const f32 weight = likeness(centre, reducedReducedTexel(c, 0, tap), b.blurDepth(), b.blurNormal());
        if (!(weight > 0.0f))
            continue;
        const f32 coord[4] = {tap[0], tap[1], 0.0f, 0.0f};
        f32 bounce[4];
        sample(c, 1, coord, bounce);
        for (u32 ch = 0; ch < 3; ++ch)
            sum[ch] += weight * bounce[ch];
        total += weight;
    }
    const f32 inverse = total > 0.0f ? 1.0f / total : 0.0f;
    const f32 out[4] = {sum[0] * inverse, sum[1] * inverse, sum[2] * inverse, 1.0f};
    writeEncoded(c, d, out);
    return true;
}

// Samplers of the upsampling: the full surface (n x 0.5 + 0.5), the full depth, the reduced
// surface, the bounce.
template <bool Likest, class C> bool indirectUpsample(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareUpsample);
    f32 xy[2], at[2];
    if (d.words[kInverseSet] == 0 || d.words[kBlockSet] == 0 || !screenClip(c, xy) || !samplerBound(c, 1) ||
        !samplerBound(c, 2) || !samplerBound(c, 3) || !(d.values[kTexelB][0] > 0.0f) ||
        !screenCoordinate(c.inputs[kScreenClipInput], d.values[kTexelA], at)) {
        writeBlack(c, d);
        return true;
    }
    const f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
    f32 stored[4];
    sample(c, 1, coord, stored);
    const f32 depth = texelDepth(d.words[kDataDecode0 + 1], stored);
    const f32(*inv)[4] = d.values + kInverseRows;
    const f32 q3 = xy[0] * inv[0][3] + xy[1] * inv[1][3] + depth * inv[2][3] + inv[3][3];
    if (!(depth < 1.0f) || !(q3 > 0.0f)) {
        writeBlack(c, d);
        return true;
    }
    ReducedTexel own;
    own.w = 1.0f / q3;
    own.n[2] = 1.0f;
    if (samplerBound(c, 0)) {
        f32 encoded[4];
        sample(c, 0, coord, encoded);
        for (u32 k = 0; k < 3; ++k)
            own.n[k] = encoded[k] * 2.0f - 1.0f;
        normalise3(own.n);
    }
    const Indirect b{d.values + kBlock};
    const f32* texel = d.values[kTexelB];
    const f32 width = 1.0f / texel[0], height = 1.0f / texel[1];
    const f32 fx = at[0] * width - 0.5f, fy = at[1] * height - 0.5f;
    const f32 x0 = std::floor(fx), y0 = std::floor(fy);
    const f32 ax = fx - x0, ay = fy - y0;
    f32 sum[3] = {0, 0, 0}, total = 0.0f, best = 0.0f;
    for (u32 k = 0; k < 4; ++k) {
        const f32 x = std::clamp(x0 + static_cast<f32>(k & 1u), 0.0f, width - 1.0f);
        const f32 y = std::clamp(y0 + static_cast<f32>(k >> 1), 0.0f, height - 1.0f);
        const f32 tap[2] = {(x + 0.5f) * texel[0], (y + 0.5f) * texel[1]};
        const f32 like = likeness(own, reducedReducedTexel(c, 2, tap), b.upsampleDepth(), b.upsampleNormal());
        const f32 share = ((k & 1u) != 0 ? ax : 1.0f - ax) * ((k >> 1) != 0 ? ay : 1.0f - ay);
        const f32 weight = Likest ? like : share * like;
        if (!(weight > 0.0f) || (Likest && !(weight > best)))
            continue;
        const f32 at4[4] = {tap[0], tap[1], 0.0f, 0.0f};
        f32 bounce[4];
        sample(c, 3, at4, bounce);
        if (Likest) {
            best = weight;
            std::copy(bounce, bounce + 3, sum);
            total = 1.0f;
            continue;
        }
        for (u32 ch = 0; ch < 3; ++ch)
            sum[ch] += weight * bounce[ch];
        total += weight;
    }
    const f32 inverse = total > 0.0f ? 1.0f / total : 0.0f;
    const f32 out[4] = {sum[0] * inverse, sum[1] * inverse, sum[2] * inverse, 0.0f};
    writeEncoded(c, d, out);
    return true;
}

} // namespace
} // namespace indirectroutines

void addIndirectRoutines(std::vector<UtilityRoutine>& out) {
    using namespace indirectroutines;
    out.push_back({kReflectiveMapRoutineId, "reflective map", "reflectivemap", kPixelStage, reflectiveMap,
                   prepareReflectiveMap});
    out.push_back({kIndirectReduceRoutineId, "indirect reduction", "indirectreduce", kPixelStage,
                   indirectReduce<ShaderRoutineContext>, prepareReduce, runForm<indirectReduce<RowPixel>>});
    out.push_back({kIndirectGatherRoutineId, "indirect gather", "indirectgather", kPixelStage,
                   indirectGather<ShaderRoutineContext>, prepareGather, runForm<indirectGather<RowPixel>>});
    out.push_back({kIndirectBlurRoutineId, "indirect blur across 1", "indirectblurx1", kPixelStage,
                   indirectBlur<0, 1, ShaderRoutineContext>, prepareBlur,
                   runForm<indirectBlur<0, 1, RowPixel>>});
    out.push_back({kIndirectBlurRoutineId + 1, "indirect blur across 2", "indirectblurx2", kPixelStage,
                   indirectBlur<0, 2, ShaderRoutineContext>, prepareBlur,
                   runForm<indirectBlur<0, 2, RowPixel>>});
    out.push_back({kIndirectBlurRoutineId + 2, "indirect blur across 3", "indirectblurx3", kPixelStage,
                   indirectBlur<0, 3, ShaderRoutineContext>, prepareBlur,
                   runForm<indirectBlur<0, 3, RowPixel>>});
    out.push_back({kIndirectBlurRoutineId + 3, "indirect blur down 1", "indirectblury1", kPixelStage,
                   indirectBlur<1, 1, ShaderRoutineContext>, prepareBlur,
                   runForm<indirectBlur<1, 1, RowPixel>>});
    out.push_back({kIndirectBlurRoutineId + 4, "indirect blur down 2", "indirectblury2", kPixelStage,
                   indirectBlur<1, 2, ShaderRoutineContext>, prepareBlur,
                   runForm<indirectBlur<1, 2, RowPixel>>});
    out.push_back({kIndirectBlurRoutineId + 5, "indirect blur down 3", "indirectblury3", kPixelStage,
                   indirectBlur<1, 3, ShaderRoutineContext>, prepareBlur,
                   runForm<indirectBlur<1, 3, RowPixel>>});
    out.push_back({kIndirectUpsampleRoutineId, "indirect upsampling", "indirectupsample", kPixelStage,
                   indirectUpsample<false, ShaderRoutineContext>, prepareUpsample,
                   runForm<indirectUpsample<false, RowPixel>>});
    out.push_back({kIndirectUpsampleLikestRoutineId, "indirect upsampling, likest", "indirectupsamplelikest",
                   kPixelStage, indirectUpsample<true, ShaderRoutineContext>, prepareUpsample,
                   runForm<indirectUpsample<true, RowPixel>>});
}

} // namespace port::gpu
