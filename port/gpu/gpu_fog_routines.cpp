// The fog's routines: the per-object fog every lit surface routine applies to its final colour, and
// the fog volumes' depth passes.
//
// Per-object fog reads the fog block the fog unit binds and the kinds its options select (the
// words of gpu_routine_support.h). The distance is the eye's ("gEyePosition") to the point, along
// the ray or, for the plain variants, along the view direction; the height is the point's world y.
// A program without the fog options, a block of zeros or the no-fog entry leave the colour as it is.
// - The fog table (256 texels, the colour curves in red, green and blue, the density curve in alpha)
//   is read at the kind's share before the density, 0 near and 1 where the kind fogs whole (the
//   range share for the linear and curve kinds): the curve kind's share is the table's alpha there,
//   and with the colour word the distance fog's colour is the table's colour there. Without a table
//   bound the curve kind is linear and the colour the block's.
// - A fog volume fogs by the length of the view ray inside it: from the volume's front faces (the
//   front depth target at the pixel) to the surface, or to the back faces (the back target) when
//   they are nearer, in view depth by the projection's terms; whole at the height range's length,
//   times the height density, toward the height colour. Where the front target holds its clear (1)
//   there is no volume.
// - The diffuse blend moves both fog colours toward their product with the surface's diffuse light
//   by the block's c4.x: fog in the shade is darker.
//
// The volume depth passes (the fog unit's model technique and its surface technique over the
// surface's own layout) draw the volume through the models' vertex and write its depth z / w at each
// pixel, 0 at the near plane and 1 at the far one: into the unit's targets (encode mode 10) as 24
// bits, elsewhere into every channel but alpha (1); the front faces' nearest and the back faces'
// farthest depth, as the passes' depth states keep them.
//
// The screen passes (programs of the generic filter) fog the finished picture: the pixel's world
// point comes from the scene depth ("FilterDepthTexture") through "gInverseViewProjection", a depth
// of 1 standing at the far plane. The program's word names the step (kFogScreenWordMark | step).
// - Colour fog: the per-object fog above at that point. Over the scene copy (sampler 0) the pixel
//   is the copy fogged; blended, it is the fog's colour F over (1 - k) as alpha, where the fogged
//   picture is k x picture + F, so the overlay blend leaves the same.
// - Scattering fog, from its block ("gScatterExtinction", five registers s0-s4) over the distance
//   s to the point and cos t of the view ray with the sun's direction s4: the extinction
//   x = e^(s0 s) and the in-scattered light I = (s1 (1 + cos^2 t) + s2 / (s1.w + s0.w cos t)^1.5)
//   (1 - x): the Rayleigh and Henyey-Greenstein phases. One step writes copy x + I. Two steps: the
//   first multiplies the picture by x / m (m the largest channel of x), the second lays I / (1 - m)
//   over it at alpha 1 - m, which together give the same.

#include "port/gpu/gpu_exp_lanes.h"
#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <xmmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace port::gpu {
namespace {

using namespace shading;

using Lanes = f32 __attribute__((vector_size(16)));
// No function takes or returns eight lanes by value, whose passing would differ with and without
// AVX.

// Whether any lane of `m` is set.
[[gnu::always_inline]] inline bool anyLane(const WideInts& m) {
#if defined(__AVX__)
    return _mm256_movemask_ps(__m256(m)) != 0;
#else
    for (u32 l = 0; l < 8; ++l)
        if (m[l] != 0)
            return true;
    return false;
#endif
}

// Whether every lane of `m` is set.
[[gnu::always_inline]] inline bool allLanes(const WideInts& m) {
#if defined(__AVX__)
    return _mm256_movemask_ps(__m256(m)) == 0xFF;
#else
    for (u32 l = 0; l < 8; ++l)
        if (m[l] == 0)
            return false;
    return true;
#endif
}

// std::sqrt of each lane.
[[gnu::always_inline]] inline void sqrtLanes(const WideLanes& x, WideLanes& out) {
#if defined(__AVX__)
    out = WideLanes(_mm256_sqrt_ps(__m256(x)));
#else
    const Lanes low = _mm_sqrt_ps(__m128(__builtin_shufflevector(x, x, 0, 1, 2, 3)));
    const Lanes high = _mm_sqrt_ps(__m128(__builtin_shufflevector(x, x, 4, 5, 6, 7)));
    out = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}

// Whether the first `n` lanes of `x` have the bits of the `n` floats from `at` (eight readable).
[[gnu::always_inline]] inline bool sameLanes(const f32* at, const WideLanes& x, u32 n) {
    WideWords stored, lanes;
    std::memcpy(&stored, at, sizeof stored);
    std::memcpy(&lanes, &x, sizeof lanes);
    const auto same = stored == lanes;
#if defined(__AVX__)
    const u32 wanted = (1u << n) - 1;
    return (static_cast<u32>(_mm256_movemask_ps(__m256(same))) & wanted) == wanted;
#else
    for (u32 l = 0; l < n; ++l)
        if (same[l] == 0)
            return false;
    return true;
#endif
}

// depthLanes4 of two groups of four pixels (u[h], v[h]) into out[h], done[h] where it read them.
// Where the eight texels are neighbours along one row of the map, as a screen pass's pixels are,
// they come by one load rather than two gathers: the same bytes.
[[gnu::always_inline]] inline void depthLanes8(const RowSampler& s, const Lanes (&u)[2], const Lanes (&v)[2],
                                               Lanes (&out)[2], bool (&done)[2]) {
#if defined(__AVX2__)
    // pointTexels4 of both groups at once, each lane the same operations.
    const auto texels = [](const Lanes(&coord)[2], f32 size, __m256i& at) __attribute__((always_inline)) {
        const __m256 c0 = _mm256_set_m128(__m128(coord[1]), __m128(coord[0]));
        const __m256 low = _mm256_set1_ps(-65536.0f), high = _mm256_set1_ps(65536.0f);
        // Not a number stays so, and fails the range check.
        const __m256 c = _mm256_blendv_ps(_mm256_blendv_ps(c0, high, _mm256_cmp_ps(high, c0, _CMP_LT_OQ)),
                                          low, _mm256_cmp_ps(c0, low, _CMP_LT_OQ));
        const __m256 x =
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(c, _mm256_set1_ps(size)), _mm256_set1_ps(256.0f)),
                          _mm256_set1_ps(0.5f));
        const __m256 limit = _mm256_set1_ps(2147483520.0f);
        const __m256 within = _mm256_and_ps(_mm256_cmp_ps(x, limit, _CMP_LT_OQ),
                                            _mm256_cmp_ps(_mm256_set1_ps(-2147483520.0f), x, _CMP_LT_OQ));
        if (_mm256_movemask_ps(within) != 0xFF)
            return false;
        const __m256i whole = _mm256_cvttps_epi32(x);
        // floorInt: one less where the truncation rounded up.
        const __m256i floor = _mm256_add_epi32(
            whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), x, _CMP_GT_OQ)));
        at = _mm256_srai_epi32(floor, 8);
        return true;
    };
    __m256i column, line;
    if (s.channels->texelBytes == 4 && texels(u, s.widthF, column) && texels(v, s.heightF, line)) {
        const s32 x = _mm_cvtsi128_si32(_mm256_castsi256_si128(column)),
                  y = _mm_cvtsi128_si32(_mm256_castsi256_si128(line));
        const __m256i along =
            _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(column, along),
                                              _mm256_cmpeq_epi32(line, _mm256_set1_epi32(y)));
        // Neighbours along one row: inside the map where the first and the last are.
        const bool inside = x >= 0 && y >= 0 && static_cast<s64>(x) + 7 < static_cast<s64>(s.width) &&
                            static_cast<s64>(y) < static_cast<s64>(s.height);
        if (inside && _mm256_movemask_epi8(same) == -1) {
            const __m256i texel = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(x) * 4));
            const u32* shift = s.channels->shift;
            const __m256i byte = _mm256_set1_epi32(0xFF);
            const auto channel = [&](u32 k) {
                return _mm256_and_si256(
                    _mm256_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[k]))), byte);
            };
            const __m256i codes = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(channel(0), 16), _mm256_slli_epi32(channel(1), 8)),
                channel(2));
            out[0] = depthsOfCodes(_mm256_castsi256_si128(codes));
            out[1] = depthsOfCodes(_mm256_extracti128_si256(codes, 1));
            done[0] = done[1] = true;
            return;
        }
    }
#endif
    for (u32 h = 0; h < 2; ++h)
        done[h] = depthLanes4(s, u[h], v[h], out[h]);
}

// The first `n` lanes of `x` stored from `at`, nothing past them.
[[gnu::always_inline]] inline void storeLanes(const WideLanes& x, f32* at, u32 n) {
    if (n == 8) {
        std::memcpy(at, &x, sizeof x);
        return;
    }
    for (u32 l = 0; l < n; ++l)
        at[l] = x[l];
}

constexpr u32 kFogVolumeDepthRoutineId = 0x55540061;
constexpr u32 kFogScreenRoutineId = 0x55540146;
// The models' vertex hands on the world and clip positions.
constexpr u32 kVolumeClipInput = 1;

// The first register of the fog block, when the blob lists all five and the registers hold them.
std::optional<u32> fogBlockRegister(const ShaderRoutineContext& c, std::string_view name = "gFogColor",
                                    u32 registers = kFogRegisters) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return std::nullopt;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name) {
            // The block's members follow one another; the first's registers are its own.
            if (constant.registerIndex + registers > c.floatRegisterCount)
                return std::nullopt;
            return constant.registerIndex;
        }
    return std::nullopt;
}

// The sampler whose constant's name starts with `prefix`; -1 without one.
s32 fogSampler(const ShaderRoutineContext& c, std::string_view prefix) {
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Sampler && constant.name.starts_with(prefix))
            return static_cast<s32>(constant.registerIndex);
    return -1;
}

// The decode word of sampler `sampler` (its texture's flags, bits 0-6 the decode mode).
u32 decodeWordOf(const ShaderRoutineContext& c, u32 sampler) {
    const size_t at = size_t{colourOutputCount(*c.table)} + sampler;
    return at < c.table->variantWords.size() && sampler < samplerCount(*c.table)
               ? c.table->variantWords[at] & kDecodeModeMask
               : 0;
}

template <class C> bool volumeDepth(C& c) {
    if (c.outputCount == 0 || c.inputCount <= kVolumeClipInput)
        return false;
    const f32* clip = c.inputs[kVolumeClipInput];
    if (!(clip[3] > 0.0f))
        return false;
    const f32 depth = std::clamp(clip[2] / clip[3], 0.0f, 1.0f);
    f32 colour[4] = {depth, depth, depth, 1.0f};
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    // The unit's targets are of encode mode 10: the depth in 24 bits.
    if (d.words[kDataEncode0] == kEncodeDepth24)
        encodeDepth24(depth, colour);
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void prepareSurfaceFog(const ShaderRoutineContext& c, RoutineDrawData& out) {
    for (const u32 v : {kSurfaceFog, kSurfaceViewDirection, kSurfaceFogTable, kSurfaceFogVolume})
        std::fill(out.values[v], out.values[v] + 4, 0.0f);
    if (c.table == nullptr)
        return;
    bool active = false, sky = false;
    u32 distance = 0, height = 0, ray = 0, colourWord = 0, blend = 0;
    const size_t first = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
    for (size_t k = first; k < c.table->variantWords.size(); ++k) {
        const u32 word = c.table->variantWords[k];
        if ((word & 0xFFFF0000u) != kFogWordMark)
            continue;
        const u32 value = word & 0xFF;
        switch ((word >> 8) & 0xFF) {
        case kFogWordActive:
            active = true;
            ray = value & 1;
            break;
        case kFogWordDistance:
            distance = std::min<u32>(value, static_cast<u32>(FogDistance::ExponentSquaredFromStart));
            break;
        case kFogWordHeight:
            height = std::min<u32>(value, static_cast<u32>(FogHeight::VolumeBacks));
            break;
        case kFogWordColour:
            colourWord = value & 1;
            break;
        case kFogWordBlend:
            blend = value & 1;
            break;
        case kFogWordSky:
            sky = (value & 1) != 0;
            break;
        }
    }
    if (sky) {
        // The sky's air along the ray, toward the sun of its block.
        const std::optional<u32> skyBlock = fogBlockRegister(c, "gSkyFog", kSkyFogRegisters);
        f32 skyConstants[11][4];
        if (!skyBlock)
            return;
        out.values[kSurfaceFog][0] = static_cast<f32>(*skyBlock + 1);
        out.values[kSurfaceFog][1] = static_cast<f32>(kSkyFogKind);
        out.values[kSurfaceFog][3] = 1.0f;
        if (floatConstant(c, "gSky", skyConstants[0], 11) &&
            normalise3(skyConstants[7]) >= kNormaliseEpsilon) {
            std::copy(skyConstants[7], skyConstants[7] + 3, out.values[kSurfaceViewDirection]);
            out.values[kSurfaceViewDirection][3] = 1.0f;
        }
        return;
    }
    const std::optional<u32> block = fogBlockRegister(c);
    if (!active || !block || (distance == 0 && height == 0))
        return;
    f32* fog = out.values[kSurfaceFog];
    fog[0] = static_cast<f32>(*block + 1);
    fog[1] = static_cast<f32>(distance);
    fog[2] = static_cast<f32>(height);
    fog[3] = static_cast<f32>(ray);
    f32* direction = out.values[kSurfaceViewDirection];
    if (ray == 0 && floatConstant(c, "gViewDirection", direction) &&
        normalise3(direction) < kNormaliseEpsilon)
        fog[3] = 1.0f; // without a view direction the plain variants measure along the ray
    f32* table = out.values[kSurfaceFogTable];
    table[0] = static_cast<f32>(fogSampler(c, "FogTableSampler__") + 1);
    table[1] = static_cast<f32>(colourWord);
    table[2] = static_cast<f32>(blend);
    f32* volume = out.values[kSurfaceFogVolume];
    if (height >= static_cast<u32>(FogHeight::Volume)) {
        const s32 front = fogSampler(c, "FogFrontSampler__");
        const s32 back =
            height == static_cast<u32>(FogHeight::VolumeBacks) ? fogSampler(c, "FogBackSampler__") : -1;
        f32 projection[4][4] = {};
        // A perspective projection of either hand: w = +-z_view (row 2, column 3 its sign).
        if (front >= 0 && floatConstant(c, "gProjection", projection[0], 4) && projection[3][2] != 0.0f &&
            projection[2][3] != 0.0f) {
            volume[0] = static_cast<f32>(front + 1);
            volume[1] = static_cast<f32>(back + 1);
            volume[2] = projection[2][2] / projection[2][3];
            volume[3] = projection[3][2];
            table[3] = decodeWordOf(c, static_cast<u32>(front)) == kEncodeDepth24 ? 1.0f : 0.0f;
        }
    }
}

namespace {

// The view depth (w) of a depth z / w under the projection's terms: z_clip = z_view p22 + p32, w =
// z_view p23, so z / w = p22 / p23 + p32 / w (`ratio` p22 / p23).
f32 viewDepth(f32 z, f32 ratio, f32 p32) {
    const f32 below = z - ratio;
    return below != 0.0f ? p32 / below : 0.0f;
}

template <class C> f32 depthAt(C& c, const RoutineDrawData& d, u32 sampler, const f32 coord[4]) {
    return sampledDepth(c, sampler, coord, d.values[kSurfaceFogTable][3] != 0.0f ? kEncodeDepth24 : 0);
}

// The share of the volume's colour at the pixel, before the density.
template <class C> f32 volumeShare(C& c, const RoutineDrawData& d, const f32* clip, const f32 (*fog)[4]) {
    const f32* volume = d.values[kSurfaceFogVolume];
    if (volume[0] == 0.0f || clip == nullptr || !(clip[3] > 0.0f))
        return 0.0f;
    const u32 front = static_cast<u32>(volume[0]) - 1;
    if (!samplerBound(c, front))
        return 0.0f;
    const f32 coord[4] = {(clip[0] / clip[3] + 1.0f) * 0.5f, (1.0f - clip[1] / clip[3]) * 0.5f, 0.0f, 0.0f};
    const f32 frontDepth = depthAt(c, d, front, coord);
    if (!(frontDepth < 1.0f))
        return 0.0f; // the target's clear: no volume on this ray
    f32 end = clip[2] / clip[3];
    if (volume[1] != 0.0f && samplerBound(c, static_cast<u32>(volume[1]) - 1))
        end = std::min(end, depthAt(c, d, static_cast<u32>(volume[1]) - 1, coord));
    if (!(end > frontDepth))
        return 0.0f;
    const f32 thickness = viewDepth(end, volume[2], volume[3]) - viewDepth(frontDepth, volume[2], volume[3]);
    return fogVolumeShare(thickness, fog[1][1]);
}

// Each of the `count` colours fogged at the pixel: the terms worked out once.
template <class C>
void fogPixel(C& c, const f32 (*registers)[4], const RoutineDrawData& d, const FogPixel& pixel,
              f32* const* colours, u32 count) {
    const f32* fog = d.values[kSurfaceFog];
    if (fog[0] == 0.0f || pixel.world == nullptr)
        return;
    const f32(*block)[4] = registers + static_cast<u32>(fog[0]) - 1;
    const f32* eye = d.values[kSurfaceEye];
    const f32* world = pixel.world;
    f32 toPoint[3] = {world[0] - eye[0], world[1] - eye[1], world[2] - eye[2]};
    if (fog[1] == static_cast<f32>(kSkyFogKind)) {
        const f32* sun = d.values[kSurfaceViewDirection];
        const f32 length = normalise3(toPoint);
        // World units are centimetres.
        for (u32 k = 0; k < count; ++k)
            skyFogColour(block, sun[3] != 0.0f ? sun : nullptr, length * 0.01f, toPoint, colours[k]);
        return;
    }
    const f32 distance =
        fog[3] != 0.0f ? std::sqrt(dot3(toPoint, toPoint)) : dot3(toPoint, d.values[kSurfaceViewDirection]);
    const auto distanceKind = static_cast<FogDistance>(static_cast<u32>(fog[1]));
    const auto heightKind = static_cast<FogHeight>(static_cast<u32>(fog[2]));
    FogTerms t;
    std::copy(block[0], block[0] + 3, t.colour);
    const f32 share = fogDistanceShare(distanceKind, distance, block[1][2], block[1][3]);
    t.distance = share;
    const f32* table = d.values[kSurfaceFogTable];
    if (table[0] != 0.0f && distanceKind != FogDistance::None &&
        samplerBound(c, static_cast<u32>(table[0]) - 1)) {
        const f32 coord[4] = {saturate(share), 0.5f, 0.0f, 0.0f};
        f32 texel[4];
        sampleLevel(c, static_cast<u32>(table[0]) - 1, coord, 0.0f, texel);
        if (distanceKind == FogDistance::Curve)
            t.distance = texel[3];
        if (table[1] != 0.0f)
            std::copy(texel, texel + 3, t.colour);
    }
    if (heightKind == FogHeight::Volume || heightKind == FogHeight::VolumeBacks)
        t.height = volumeShare(c, d, pixel.clip, block);
    else
        t.height = fogHeightShare(heightKind, world[1], block[1][0], block[1][1]);
    if (pixel.light != nullptr)
        std::copy(pixel.light, pixel.light + 3, t.light);
    for (u32 k = 0; k < count; ++k)
        fogColour(block, t, table[2] != 0.0f, colours[k]);
}

} // namespace

void fogSurface(ShaderRoutineContext& c, const RoutineDrawData& d, const FogPixel& pixel, f32 colour[4]) {
    fogPixel(c, registersOf(c), d, pixel, &colour, 1);
}
void fogSurface(RowPixel& p, const RoutineDrawData& d, const FogPixel& pixel, f32 colour[4]) {
    fogPixel(p, registersOf(p), d, pixel, &colour, 1);
}

namespace {

// std::sqrt and std::exp of each lane, four or eight of them.
[[gnu::always_inline]] inline void rootOf(const Lanes& x, Lanes& out) {
    out = Lanes(_mm_sqrt_ps(__m128(x)));
}
[[gnu::always_inline]] inline void rootOf(const WideLanes& x, WideLanes& out) {
    sqrtLanes(x, out);
}
[[gnu::always_inline]] inline void expOf(const Lanes& x, Lanes& out) {
    out = expLanes(x);
}
[[gnu::always_inline]] inline void expOf(const WideLanes& x, WideLanes& out) {
    expWide(x, out);
}

// skyFogColour of four or eight pixels whose unit ways from the eye are `to` and whose distances
// are `metres`: each channel's row of `colour` (a pixel a lane) taken through the air and given
// what it scatters in, each lane the one-pixel operations in their order. `sun`: null without one.
template <class V>
[[gnu::always_inline]] inline void skyFogLanes(const f32 (*block)[4], const f32* sun, const V (&to)[3],
                                               const V& metres, V (&colour)[3]) {
    V mu = {};
    if (sun != nullptr) {
        // std::clamp(dot3(view, sun), -1, 1).
        mu = to[0] * sun[0] + to[1] * sun[1] + to[2] * sun[2];
        mu = mu < -1.0f ? V{} - 1.0f : 1.0f < mu ? V{} + 1.0f : mu;
    }
    V mieBase = block[6][0] + block[6][1] * mu;
    mieBase = mieBase < 1.0e-6f ? V{} + 1.0e-6f : mieBase;
    V root;
    rootOf(mieBase, root);
    const V mie = 1.0f / (mieBase * root);
    const V rayleigh = 1.0f + mu * mu;
    const V along = metres < 0.0f ? V{} : metres;
    for (u32 i = 0; i < 3; ++i) {
        // Air that takes nothing out scatters nothing in (its f3 is infinite).
        if (!(block[2][i] > 0.0f))
            continue;
        V through;
        expOf(-block[2][i] * along, through);
        const V scattered = block[0][i] * (block[4][i] * rayleigh + block[5][i] * mie) * block[3][i];
        colour[i] = colour[i] * through + scattered * (1.0f - through);
    }
}

// The lanes' forms of shading's saturate and std::max(0, x), NaN as they take it; four or eight.
template <class V> [[gnu::always_inline]] inline void saturateOf(const V& x, V& out) {
    const V upper = x < 1.0f ? x : V{} + 1.0f;
    out = upper > 0.0f ? upper : V{};
}
template <class V> [[gnu::always_inline]] inline void positiveOf(const V& x, V& out) {
    out = 0.0f < x ? x : V{};
}
[[gnu::always_inline]] inline Lanes saturateLanes(Lanes x) {
    Lanes out;
    saturateOf(x, out);
    return out;
}

// fogDistanceShare of four or eight distances in lanes.
template <class V>
[[gnu::always_inline]] inline void distanceShares(FogDistance kind, const V& d, f32 start, f32 scale,
                                                  V& out) {
    const auto oneLess = [&](const V& power) {
        V e;
        expOf(power, e);
        out = 1.0f - e;
    };
    V x;
    switch (kind) {
    case FogDistance::None:
        out = V{};
        return;
    case FogDistance::Linear:
    case FogDistance::Curve:
        saturateOf((d - start) * scale, out);
        return;
    case FogDistance::Exponent:
        positiveOf(d, x);
        oneLess(-x * scale);
        return;
    case FogDistance::ExponentSquared:
        positiveOf(d, x);
        x = x * scale;
        oneLess(-x * x);
        return;
    case FogDistance::ExponentFromStart:
        positiveOf(d - start, x);
        oneLess(-x * scale);
        return;
    case FogDistance::ExponentSquaredFromStart:
        positiveOf(d - start, x);
        x = x * scale;
        oneLess(-x * x);
        return;
    }
    out = V{};
}

// Input `input` of the run's pixels at[0..3], a lane a pixel, from four loads of them.
[[gnu::always_inline]] inline void pixelLanes(const RowShading& row, const u32 (&at)[4], u32 input,
                                              Lanes (&out)[4]) {
    __m128 p0 = _mm_loadu_ps(row.inputs[at[0]][input]), p1 = _mm_loadu_ps(row.inputs[at[1]][input]),
           p2 = _mm_loadu_ps(row.inputs[at[2]][input]), p3 = _mm_loadu_ps(row.inputs[at[3]][input]);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    out[0] = Lanes(p0);
    out[1] = Lanes(p1);
    out[2] = Lanes(p2);
    out[3] = Lanes(p3);
}

// volumeShare of four pixels by their clip points (row `clip` of each, none where null): the depth
// reads one lane at a time, the rest in lanes.
[[gnu::always_inline]] inline Lanes volumeShares(RowShading& row, const RoutineDrawData& d,
                                                 const u32 (&at)[4], u32 clipInput, f32 inverseRange) {
    const f32* volume = d.values[kSurfaceFogVolume];
    const RowPixel head{row, at[0], row.inputs[at[0]], row.inputCount, kRowOutputs};
    if (volume[0] == 0.0f || clipInput >= row.inputCount ||
        !samplerBound(head, static_cast<u32>(volume[0]) - 1))
        return Lanes{};
    const u32 front = static_cast<u32>(volume[0]) - 1;
    const bool backs = volume[1] != 0.0f && samplerBound(head, static_cast<u32>(volume[1]) - 1);
    const u32 back = backs ? static_cast<u32>(volume[1]) - 1 : 0;
    Lanes c[4];
    pixelLanes(row, at, clipInput, c);
    const auto placed = c[3] > 0.0f;
    Lanes x, y;
#if defined(__AVX__)
    // Two lanes' quotients in one division.
    const __m256 xy = _mm256_div_ps(_mm256_set_m128(__m128(c[1]), __m128(c[0])),
                                    _mm256_set_m128(__m128(c[3]), __m128(c[3])));
    x = Lanes(_mm256_castps256_ps128(xy));
    y = Lanes(_mm256_extractf128_ps(xy, 1));
#else
    x = c[0] / c[3];
    y = c[1] / c[3];
#endif
    const Lanes u = (x + 1.0f) * 0.5f, v = (1.0f - y) * 0.5f, surface = c[2] / c[3];
    // A lane off the volume reads nothing: its front depth 1, its share 0. A 24-bit depth in a
    // point-sampled 8-bit target is its texel's code, as sampledDepth takes it.
    const bool packed = d.values[kSurfaceFogTable][3] != 0.0f;
    const auto depthOf = [&](u32 sampler, u32 l, f32 none) {
        if (placed[l] == 0)
            return none;
        const RowSampler& map = row.samplers[sampler];
        u64 word;
        if (packed && depthBytesOf(map) && rowPointWord(map, u[l], v[l], word))
            return depthOfCode(depthCodeOf(*map.channels, word));
        RowPixel pixel{row, at[l], row.inputs[at[l]], row.inputCount, kRowOutputs};
        const f32 coord[4] = {u[l], v[l], 0.0f, 0.0f};
        return depthAt(pixel, d, sampler, coord);
    };
    // Four codes at once where every lane's texel lies inside the map.
    const auto depths4 = [&](u32 sampler, Lanes & out) __attribute__((always_inline)) {
        const RowSampler& map = row.samplers[sampler];
        return packed && depthBytesOf(map) && depthLanes4(map, u, v, out);
    };
    Lanes near;
    if (depths4(front, near))
        near = placed ? near : Lanes{1, 1, 1, 1};
    else
        near = Lanes{depthOf(front, 0, 1.0f), depthOf(front, 1, 1.0f), depthOf(front, 2, 1.0f),
                     depthOf(front, 3, 1.0f)};
    const auto inside = near < 1.0f;
    // Most of a picture lies off the volume: no lane's share to work out.
    if (_mm_movemask_ps(__m128(inside)) == 0)
        return Lanes{};
    Lanes end = surface;
    if (backs) {
        const auto backOf = [&](u32 l) { return inside[l] != 0 ? depthOf(back, l, 1.0f) : 1.0f; };
        // A lane outside the volume takes no share whatever its back depth.
        Lanes far;
        if (!depths4(back, far))
            far = Lanes{backOf(0), backOf(1), backOf(2), backOf(3)};
        end = far < end ? far : end; // std::min's first least
    }
    const Lanes ratio = {volume[2], volume[2], volume[2], volume[2]};
    const auto viewDepths = [&](Lanes z) {
        const Lanes below = z - ratio;
        return below != 0.0f ? volume[3] / below : Lanes{};
    };
    const Lanes share = saturateLanes((viewDepths(end) - viewDepths(near)) * std::fabs(inverseRange));
    return (inside & (end > near)) != 0 ? share : Lanes{};
}

// Asks early for the texels the next row's run most likely reads of the volume's depth maps: the
// row below, over the columns of this run's first and last pixel (a point-sampled 24-bit map; the
// maps are far from the cache).
void askVolumeRows(const RowShading& row, const RoutineDrawData& d, u32 clipInput, u32 firstPixel,
                   u32 lastPixel) {
    const f32* volume = d.values[kSurfaceFogVolume];
    if (volume[0] == 0.0f || clipInput >= row.inputCount || d.values[kSurfaceFogTable][3] == 0.0f)
        return;
    const f32* a = row.inputs[firstPixel][clipInput];
    const f32* b = row.inputs[lastPixel][clipInput];
    if (!(a[3] > 0.0f) || !(b[3] > 0.0f))
        return;
    const Lanes u = {(a[0] / a[3] + 1.0f) * 0.5f, (b[0] / b[3] + 1.0f) * 0.5f, 0.0f, 0.0f};
    const Lanes v = {(1.0f - a[1] / a[3]) * 0.5f, (1.0f - b[1] / b[3]) * 0.5f, 0.0f, 0.0f};
    for (const f32 slot : {volume[0], volume[1]}) {
        if (slot == 0.0f || static_cast<u32>(slot) - 1 >= kPixelSamplers)
            continue;
        const RowSampler& map = row.samplers[static_cast<u32>(slot) - 1];
        __m128i i, j;
        if (!depthBytesOf(map) || map.channels->texelBytes != 4 || !pointTexels4(u, map.widthF, i) ||
            !pointTexels4(v, map.heightF, j))
            continue;
        const s64 x0 =
            std::max<s64>(std::min(_mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))), 0);
        const s64 x1 =
            std::min<s64>(std::max(_mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))),
                          static_cast<s64>(map.width) - 1);
        const s64 y = static_cast<s64>(_mm_cvtsi128_si32(j)) + 1;
        if (y < 0 || y >= static_cast<s64>(map.height) || x0 > x1 || x1 - x0 >= 256)
            continue;
        const u8* line = map.bits + static_cast<size_t>(y) * map.rowPitch;
        for (s64 x = x0; x <= x1 + 15; x += 16)
            _mm_prefetch(reinterpret_cast<const char*>(line + std::min(x, x1) * 4), _MM_HINT_T0);
    }
}

} // namespace

void fogSurfaceRun(RowShading& row, const RoutineDrawData& d, u32 worldInput, u32 clipInput, const u8* pixels,
                   u32 count, f32* const* colours, const f32* const* lights) {
    const f32* fog = d.values[kSurfaceFog];
    if (fog[0] == 0.0f || row.inputCount <= worldInput || count == 0)
        return;
    const auto pixelOf = [&](u32 k) -> u32 { return pixels != nullptr ? pixels[k] : k; };
    // The run's pixels of a group of L from `first` and where they are; a short group's spare lanes
    // repeat its last pixel, and nothing of them is written.
    const auto pixelsOf = [&]<u32 L>(u32 first, u32(&lane)[L], u32(&at)[L]) {
        const u32 n = std::min(count - first, L);
        for (u32 l = 0; l < L; ++l) {
            lane[l] = first + std::min(l, n - 1);
            at[l] = pixelOf(lane[l]);
        }
    };
    const f32(*block)[4] = row.context->floatRegisters + static_cast<u32>(fog[0]) - 1;
    const f32* eye = d.values[kSurfaceEye];
    if (fog[1] == static_cast<f32>(kSkyFogKind)) {
        // As fogPixel's sky fog, eight pixels at once: each pixel's way from the eye made unit as
        // normalise3 does, then skyFogColour's terms in lanes.
        const f32* sun = d.values[kSurfaceViewDirection];
        const bool sunward = sun[3] != 0.0f;
        for (u32 first = 0; first < count; first += 8) {
            const u32 n = std::min(count - first, 8u);
            u32 lane[8], at[8];
            pixelsOf(first, lane, at);
            WideLanes to[3];
            for (u32 k = 0; k < 3; ++k) {
                const auto of = [&](u32 l) { return row.inputs[at[l]][worldInput][k]; };
                to[k] = WideLanes{of(0), of(1), of(2), of(3), of(4), of(5), of(6), of(7)} - eye[k];
            }
            WideLanes length;
            sqrtLanes(to[0] * to[0] + to[1] * to[1] + to[2] * to[2], length);
            const WideInts unit = length >= kNormaliseEpsilon;
            for (u32 k = 0; k < 3; ++k)
                to[k] = unit ? to[k] / length : to[k];
            WideLanes colour[3];
            for (u32 i = 0; i < 3; ++i) {
                const auto of = [&](u32 l) { return colours[lane[l]][i]; };
                colour[i] = WideLanes{of(0), of(1), of(2), of(3), of(4), of(5), of(6), of(7)};
            }
            // World units are centimetres.
            const WideLanes metres = length * 0.01f;
            skyFogLanes(block, sunward ? sun : nullptr, to, metres, colour);
            for (u32 i = 0; i < 3; ++i)
                for (u32 l = 0; l < n; ++l)
                    colours[first + l][i] = colour[i][l];
        }
        return;
    }
    const f32* view = d.values[kSurfaceViewDirection];
    const bool ray = fog[3] != 0.0f;
    const auto distanceKind = static_cast<FogDistance>(static_cast<u32>(fog[1]));
    const auto heightKind = static_cast<FogHeight>(static_cast<u32>(fog[2]));
    const bool volumes = heightKind == FogHeight::Volume || heightKind == FogHeight::VolumeBacks;
    const f32* table = d.values[kSurfaceFogTable];
    const RowPixel head{row, pixelOf(0), row.inputs[pixelOf(0)], row.inputCount, kRowOutputs};
    const bool tabled = table[0] != 0.0f && distanceKind != FogDistance::None &&
                        samplerBound(head, static_cast<u32>(table[0]) - 1);
    const u32 tableSampler = tabled ? static_cast<u32>(table[0]) - 1 : 0;
    const bool tableLinear = tabled && rowSampler(head, tableSampler).kind == RowSampler::Kind::Linear;
    const bool blend = table[2] != 0.0f;
    // A short group's spare lanes repeat its last pixel; nothing of them is written.
    // The volume's shares first, each group's apart from the next one's: their depth reads overlap.
    assert(count <= kRowPixels);
    Lanes volumeHeights[kRowPixels / 4];
    if (volumes) {
        askVolumeRows(row, d, clipInput, pixelOf(0), pixelOf(count - 1));
        for (u32 first = 0; first < count; first += 4) {
            u32 lane[4], at[4];
            pixelsOf(first, lane, at);
            volumeHeights[first / 4] = volumeShares(row, d, at, clipInput, block[1][1]);
        }
    }
    // The table's texel at the coordinate last sampled: far off a surface is fogged whole, its
    // share held at 1, and the texel there repeats from pixel to pixel.
    bool texelKept = false;
    u32 keptCoord = 0;
    f32 keptTexel[4];
    // Eight pixels at a time, each lane the operations of fogPixel in its order.
    for (u32 first = 0; first < count; first += 8) {
        const u32 n = std::min(count - first, 8u);
        u32 lane[8], at[8];
        pixelsOf(first, lane, at);
        const u32 low[4] = {at[0], at[1], at[2], at[3]}, high[4] = {at[4], at[5], at[6], at[7]};
        Lanes halves[2][4];
        pixelLanes(row, low, worldInput, halves[0]);
        pixelLanes(row, high, worldInput, halves[1]);
        WideLanes world[3], to[3];
        for (u32 k = 0; k < 3; ++k) {
            world[k] = __builtin_shufflevector(halves[0][k], halves[1][k], 0, 1, 2, 3, 4, 5, 6, 7);
            to[k] = world[k] - eye[k];
        }
        WideLanes distance;
        if (ray)
            sqrtLanes(to[0] * to[0] + to[1] * to[1] + to[2] * to[2], distance);
        else
            distance = to[0] * view[0] + to[1] * view[1] + to[2] * view[2];
        WideLanes share;
        distanceShares(distanceKind, distance, block[1][2], block[1][3], share);
        WideLanes distanceShare = share;
        WideLanes colour[3];
        for (u32 k = 0; k < 3; ++k)
            colour[k] = WideLanes{} + block[0][k];
        if (tabled) {
            WideLanes coord;
            saturateOf(share, coord);
            // Each half's four texels.
            f32 texel[2][4][4];
            if (tableLinear) {
                // rowLinear of four lanes at once, as sampleLevel takes a bilinear map at level 0.
                const f32 v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
                for (u32 h = 0; h < 2; ++h) {
                    const f32 u[4] = {coord[4 * h], coord[4 * h + 1], coord[4 * h + 2], coord[4 * h + 3]};
                    u32 unknown = 0;
                    for (u32 l = 0; l < 4; ++l) {
                        if (texelKept && std::bit_cast<u32>(u[l]) == keptCoord)
                            std::memcpy(texel[h][l], keptTexel, sizeof keptTexel);
                        else
                            unknown |= 1u << l;
                    }
                    if (unknown != 0)
                        rowLinear4(row.samplers[tableSampler], u, v, unknown, texel[h]);
                    keptCoord = std::bit_cast<u32>(u[3]);
                    std::memcpy(keptTexel, texel[h][3], sizeof keptTexel);
                    texelKept = true;
                }
            } else {
                for (u32 l = 0; l < 8; ++l) {
                    RowPixel pixel{row, at[l], row.inputs[at[l]], row.inputCount, kRowOutputs};
                    const f32 c[4] = {coord[l], 0.5f, 0.0f, 0.0f};
                    sampleLevel(pixel, tableSampler, c, 0.0f, texel[l / 4][l % 4]);
                }
            }
            const auto channel = [&](u32 k, WideLanes& out) {
                out = WideLanes{texel[0][0][k], texel[0][1][k], texel[0][2][k], texel[0][3][k],
                                texel[1][0][k], texel[1][1][k], texel[1][2][k], texel[1][3][k]};
            };
            if (distanceKind == FogDistance::Curve)
                channel(3, distanceShare);
            if (table[1] != 0.0f)
                for (u32 k = 0; k < 3; ++k)
                    channel(k, colour[k]);
        }
        WideLanes height;
        if (volumes) {
            // A group of four or fewer has no second: its spare lanes are the first's.
            const Lanes second = n > 4 ? volumeHeights[first / 4 + 1] : volumeHeights[first / 4];
            height = __builtin_shufflevector(volumeHeights[first / 4], second, 0, 1, 2, 3, 4, 5, 6, 7);
        } else if (heightKind == FogHeight::None) {
            height = WideLanes{};
        } else {
            WideLanes t;
            saturateOf((world[1] - block[1][0]) * block[1][1], t);
            height = heightKind == FogHeight::Smooth ? t * t * (3.0f - 2.0f * t) : t;
        }
        // fogColour in lanes.
        WideLanes a, h;
        saturateOf(distanceShare * block[0][3], a);
        saturateOf(height * block[2][3], h);
        const f32 f = blend ? block[4][0] : 0.0f;
        // A pixel without a light takes white: each lane's light found once, not once a channel.
        static constexpr f32 kFogWhiteLight[3] = {1.0f, 1.0f, 1.0f};
        const f32* lightAt[8];
        for (u32 l = 0; l < 8; ++l)
            lightAt[l] = lights[lane[l]] != nullptr ? lights[lane[l]] : kFogWhiteLight;
        WideLanes out[3];
        for (u32 k = 0; k < 3; ++k) {
            const auto lightOf = [&](u32 l) { return lightAt[l][k]; };
            const WideLanes light = {lightOf(0), lightOf(1), lightOf(2), lightOf(3),
                                     lightOf(4), lightOf(5), lightOf(6), lightOf(7)};
            const WideLanes lit = 1.0f + (light - 1.0f) * f;
            const auto colourOf = [&](u32 l) { return colours[lane[l]][k]; };
            WideLanes c = {colourOf(0), colourOf(1), colourOf(2), colourOf(3),
                           colourOf(4), colourOf(5), colourOf(6), colourOf(7)};
            c += (colour[k] * lit - c) * a;
            c += (block[2][k] * lit - c) * h;
            out[k] = c;
        }
        for (u32 l = 0; l < n; ++l)
            for (u32 k = 0; k < 3; ++k)
                colours[first + l][k] = out[k][l];
    }
}

namespace {

constexpr u32 kFogScreenWordMark = 0x5CF60000;
enum class FogScreenStep : u32 { ColourCopy, ColourBlended, ScatterSingle, ScatterFirst, ScatterSecond };
constexpr u32 kFogScreenInverse = 0;   // 0-3: gInverseViewProjection
constexpr u32 kFogScreenScatter = 4;   // 4-8: gScatterExtinction .. gScatterSunDir
constexpr u32 kFogScreenFlags = 9;     // [0] the inverse, [1] the scattering block, [2] the step
constexpr u32 kFogScreenSamplers = 10; // [0] the depth sampler + 1, [1] its decode word

void prepareFogScreen(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    prepareSurfaceLights(c, out);
    for (u32 k = kFogScreenInverse; k <= kFogScreenSamplers; ++k)
        std::fill(out.values[k], out.values[k] + 4, 0.0f);
    if (c.table == nullptr)
        return;
    out.values[kFogScreenFlags][0] =
        floatConstant(c, "gInverseViewProjection", out.values[kFogScreenInverse], 4) ? 1.0f : 0.0f;
    out.values[kFogScreenFlags][1] =
        floatConstant(c, "gScatterExtinction", out.values[kFogScreenScatter], 5) ? 1.0f : 0.0f;
    for (const u32 word : c.table->variantWords)
        if ((word & 0xFFFF0000u) == kFogScreenWordMark)
            out.values[kFogScreenFlags][2] =
                static_cast<f32>(std::min<u32>(word & 0xFF, static_cast<u32>(FogScreenStep::ScatterSecond)));
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Sampler &&
            constant.name.find("__FilterDepthTexture") != std::string::npos)
            out.values[kFogScreenSamplers][0] = static_cast<f32>(constant.registerIndex + 1);
    // The depth sampler's own decode word, whatever its register (the colour words hold four).
    if (out.values[kFogScreenSamplers][0] != 0.0f)
        out.values[kFogScreenSamplers][1] =
            static_cast<f32>(decodeWordOf(*c.table, static_cast<u32>(out.values[kFogScreenSamplers][0]) - 1));
}

// The extinction over `distance`, and with `in` the light scattered in along a ray at `cosine` to
// the sun (the first of two steps needs no more than the extinction).
[[gnu::always_inline]] inline void fogScatterTerms(const f32 (*s)[4], f32 distance, f32 cosine,
                                                   f32 extinction[3], f32* in) {
    for (u32 k = 0; k < 3; ++k)
        extinction[k] = std::exp(s[0][k] * distance);
    if (in == nullptr)
        return;
    const f32 base = std::max(s[1][3] + s[0][3] * cosine, 1.0e-6f);
    const f32 mie = 1.0f / (base * std::sqrt(base));
    for (u32 k = 0; k < 3; ++k)
        in[k] = (s[1][k] * (1.0f + cosine * cosine) + s[2][k] * mie) * (1.0f - extinction[k]);
}

template <class C> bool fogScreen(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareFogScreen);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const auto step = static_cast<FogScreenStep>(static_cast<u32>(d.values[kFogScreenFlags][2]));
    f32 copy[4] = {0, 0, 0, 1};
    if (step == FogScreenStep::ColourCopy || step == FogScreenStep::ScatterSingle) {
        const f32 at[4] = {u, v, 0.0f, 0.0f};
        sampleLevel(c, 0, at, 0.0f, copy);
        decodeColour(d.words[kDataDecode0], copy);
    }
    // The world point at the pixel; without the depth or the inverse the picture is left alone.
    f32 z = 1.0f;
    if (d.values[kFogScreenSamplers][0] != 0.0f) {
        const u32 sampler = static_cast<u32>(d.values[kFogScreenSamplers][0]) - 1;
        if (samplerBound(c, sampler)) {
            const f32 at[4] = {u, v, 0.0f, 0.0f};
            z = sampledDepth(c, sampler, at, static_cast<u32>(d.values[kFogScreenSamplers][1]));
        }
    }
    const f32 clip[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, 1.0f};
    f32 q[4] = {0, 0, 0, 0};
    if (d.values[kFogScreenFlags][0] != 0.0f)
        for (u32 j = 0; j < 4; ++j)
            q[j] = clip[0] * d.values[kFogScreenInverse][j] + clip[1] * d.values[kFogScreenInverse + 1][j] +
                   clip[2] * d.values[kFogScreenInverse + 2][j] + d.values[kFogScreenInverse + 3][j];
    const bool placed = q[3] != 0.0f;
    const f32 world[3] = {placed ? q[0] / q[3] : 0.0f, placed ? q[1] / q[3] : 0.0f,
                          placed ? q[2] / q[3] : 0.0f};
    f32 colour[4] = {copy[0], copy[1], copy[2], copy[3]};
    switch (step) {
    case FogScreenStep::ColourCopy:
    case FogScreenStep::ColourBlended: {
        const FogPixel pixel{placed ? world : nullptr, clip, nullptr};
        if (step == FogScreenStep::ColourCopy) {
            fogSurface(c, d, pixel, colour);
            break;
        }
        f32 black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        f32* const both[2] = {black, white};
        fogPixel(c, registersOf(c), d, pixel, both, 2);
        const f32 alpha = saturate(1.0f - (white[0] - black[0]));
        for (u32 k = 0; k < 3; ++k)
            colour[k] = alpha > 0.0f ? saturate(black[k] / alpha) : 0.0f;
        colour[3] = alpha;
        break;
    }
    case FogScreenStep::ScatterSingle:
    case FogScreenStep::ScatterFirst:
    case FogScreenStep::ScatterSecond: {
        f32 extinction[3] = {1, 1, 1}, in[3] = {0, 0, 0};
        if (placed && d.values[kFogScreenFlags][1] != 0.0f) {
            const f32* eye = d.values[kSurfaceEye];
            f32 ray[3] = {world[0] - eye[0], world[1] - eye[1], world[2] - eye[2]};
            const f32 distance = normalise3(ray);
            fogScatterTerms(d.values + kFogScreenScatter, distance,
                            dot3(ray, d.values[kFogScreenScatter + 4]), extinction,
                            step == FogScreenStep::ScatterFirst ? nullptr : in);
        }
        const f32 m = std::max({extinction[0], extinction[1], extinction[2]});
        for (u32 k = 0; k < 3; ++k) {
            if (step == FogScreenStep::ScatterSingle)
                colour[k] = copy[k] * extinction[k] + in[k];
            else if (step == FogScreenStep::ScatterFirst)
                colour[k] = m > 0.0f ? extinction[k] / m : 0.0f;
            else
                colour[k] = m < 1.0f ? saturate(in[k] / (1.0f - m)) : 0.0f;
        }
        colour[3] = step == FogScreenStep::ScatterSecond ? 1.0f - m : 1.0f;
        break;
    }
    }
    writeEncoded(c, d, colour);
    return true;
}

// The extinctions the first of the two scattering steps works out at each pixel, kept a row at a
// time for the second, which works out the same three there, and for the next frame's first: each
// beside the distance it was worked out from, under the coefficients of its row. Kept per thread,
// so an entry is always whole; a step takes one whose distance and coefficients are its own bits,
// the same inputs of the same exponential.
class KeptExtinctions {
public:
    static constexpr u32 kPlanes = 4; // the distance, then the three extinctions

    // Row `y`'s planes made ready for columns [from, to) under `coefficients`: null when it keeps
    // nothing there.
    f32* keep(s32 y, s64 from, s64 to, const f32* coefficients) {
        if (!placeable(y, from, to))
            return nullptr;
        if (static_cast<size_t>(y) >= mRows.size())
            mRows.resize(static_cast<size_t>(y) + 1);
        Row& row = mRows[static_cast<size_t>(y)];
        if (static_cast<u64>(to) > row.width) {
            // Wider: whatever it held is dropped.
            row.width = (static_cast<u32>(to) + 255) & ~255u;
            row.planes.assign(size_t{row.width + kSpare} * kPlanes, 0.0f);
            row.from = row.to = 0;
        }
        if (std::memcmp(row.coefficients, coefficients, sizeof row.coefficients) != 0 || from > row.to ||
            to < row.from) {
            std::memcpy(row.coefficients, coefficients, sizeof row.coefficients);
            row.from = from;
            row.to = to;
        } else {
            row.from = std::min(row.from, from);
            row.to = std::max(row.to, to);
        }
        return row.planes.data();
    }
    // Row `y`'s planes where they hold columns [from, to) under `coefficients`; null elsewhere.
    const f32* kept(s32 y, s64 from, s64 to, const f32* coefficients) const {
        if (!placeable(y, from, to) || static_cast<size_t>(y) >= mRows.size())
            return nullptr;
        const Row& row = mRows[static_cast<size_t>(y)];
        if (from < row.from || to > row.to ||
            std::memcmp(row.coefficients, coefficients, sizeof row.coefficients) != 0)
            return nullptr;
        return row.planes.data();
    }
    // Plane `k`'s offset in a row's planes.
    u32 plane(s32 y, u32 k) const { return k * (mRows[static_cast<size_t>(y)].width + kSpare); }

private:
    // A group of eight reads past the run's last pixel.
    static constexpr u32 kSpare = 8;
    static constexpr s64 kColumns = 16384, kRows = 16384;
    struct Row {
        f32 coefficients[3] = {};
        u32 width = 0;
        s64 from = 0, to = 0; // the columns kept under the coefficients
        std::vector<f32> planes;
    };
    static bool placeable(s32 y, s64 from, s64 to) {
        return y >= 0 && y < kRows && from >= 0 && from < to && to <= kColumns;
    }
    std::vector<Row> mRows;
};

// writeEncoded of the first `n` of eight pixels from `first`, their channels a register each: each
// pixel's colour stored whole.
[[gnu::always_inline]] inline void writePairColours(RowShading& row, const RoutineDrawData& d,
                                                    const WideLanes (&colour)[4], u32 first, u32 n) {
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
#if defined(__AVX__)
    // Four registers of two pixels each: pixel l in the low half, l + 4 in the high.
    const __m256 rg0 = _mm256_unpacklo_ps(__m256(colour[0]), __m256(colour[1]));
    const __m256 rg1 = _mm256_unpackhi_ps(__m256(colour[0]), __m256(colour[1]));
    const __m256 ba0 = _mm256_unpacklo_ps(__m256(colour[2]), __m256(colour[3]));
    const __m256 ba1 = _mm256_unpackhi_ps(__m256(colour[2]), __m256(colour[3]));
    const __m256 pixels[4] = {_mm256_shuffle_ps(rg0, ba0, 0x44), _mm256_shuffle_ps(rg0, ba0, 0xEE),
                              _mm256_shuffle_ps(rg1, ba1, 0x44), _mm256_shuffle_ps(rg1, ba1, 0xEE)};
    // The stores may alias anything: the row's pointers are read once, before them.
    f32(*const colours)[4] = row.colours + first;
    RowResult* const results = row.results + first;
    if (n == 8) {
#pragma GCC unroll 4
        for (u32 l = 0; l < 4; ++l) {
            _mm_storeu_ps(colours[l], _mm256_castps256_ps128(pixels[l]));
            _mm_storeu_ps(colours[l + 4], _mm256_extractf128_ps(pixels[l], 1));
        }
    } else {
        for (u32 l = 0; l < std::min(n, 4u); ++l)
            _mm_storeu_ps(colours[l], _mm256_castps256_ps128(pixels[l]));
        for (u32 l = 4; l < n; ++l)
            _mm_storeu_ps(colours[l], _mm256_extractf128_ps(pixels[l - 4], 1));
    }
    for (u32 l = 0; l < n; ++l)
        results[l] = result;
#else
    for (u32 l = 0; l < n; ++l) {
        const f32 out[4] = {colour[0][l], colour[1][l], colour[2][l], colour[3][l]};
        copyColour(out, row.colours[first + l]);
        row.results[first + l] = result;
    }
#endif
}

// The scattering steps over a run in lanes: in each lane the operations of fogScreen in its order.
// The other steps pixel by pixel.
[[gnu::flatten]] void fogScreenRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const auto step = static_cast<FogScreenStep>(static_cast<u32>(d.values[kFogScreenFlags][2]));
    if (row.inputCount == 0 || (step != FogScreenStep::ScatterSingle && step != FogScreenStep::ScatterFirst &&
                                step != FogScreenStep::ScatterSecond)) {
        runForm<fogScreen<RowPixel>>(row);
        return;
    }
    const bool inverse = d.values[kFogScreenFlags][0] != 0.0f, scatter = d.values[kFogScreenFlags][1] != 0.0f;
    const f32(*m)[4] = d.values + kFogScreenInverse;
    const f32(*s)[4] = d.values + kFogScreenScatter;
    const f32* eye = d.values[kSurfaceEye];
    const f32* sun = s[4];
    const u32 depthSampler = static_cast<u32>(d.values[kFogScreenSamplers][0]);
    const u32 depthWord = static_cast<u32>(d.values[kFogScreenSamplers][1]);
    const RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const bool depthBound = depthSampler != 0 && samplerBound(head, depthSampler - 1);
    // A 24-bit depth in a point-sampled 8-bit map: four codes at once.
    const bool depthBytes = depthBound && (depthWord & kDecodeModeMask) == kEncodeDepth24 &&
                            depthBytesOf(rowSampler(head, depthSampler - 1));
    // Lanes are put together from scalars in registers: one lane stored at a time and read back whole
    // stalls the load.
    const auto depthOf = [&](u32 i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        const f32 at[4] = {pixel.inputs[0][0], pixel.inputs[0][1], 0.0f, 0.0f};
        return depthBound ? sampledDepth(pixel, depthSampler - 1, at, depthWord) : 1.0f;
    };
    // In three passes over the run, each step's work apart from the next one's, eight pixels at a
    // time: the way to each world point, the exponentials, the colour.
    const WideLanes ones = {1, 1, 1, 1, 1, 1, 1, 1};
    constexpr u32 kGroups = kRowPixels / 4;
    static_assert(kGroups % 2 == 0);
    // The first step's colour takes no angle to the sun.
    const bool angled = scatter && step != FogScreenStep::ScatterFirst;
    WideLanes distances[kGroups / 2], cosines[kGroups / 2], extinctions[kGroups / 2][3];
    WideInts placedOf[kGroups / 2];
    f32 copies[kRowPixels][4];
    const u32 groups = (row.count + 3) / 4;
    if (depthBytes && row.count != 0) {
        // The depths the next runs read, the run's own row's further on and the next row's, asked
        // for early: they are far from the cache.
        const RowSampler& map = rowSampler(head, depthSampler - 1);
        const u32 last = row.count - 1;
        __m128i i, j;
        if (pointTexels4(Lanes{row.inputs[0][0][0], row.inputs[last][0][0], 0.0f, 0.0f}, map.widthF, i) &&
            pointTexels4(Lanes{row.inputs[0][0][1], row.inputs[0][0][1], 0.0f, 0.0f}, map.heightF, j)) {
            const s64 x0 = _mm_cvtsi128_si32(i), x1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1)),
                      y = _mm_cvtsi128_si32(j);
            const s64 span = x1 - x0;
            const auto ask = [&](s64 ty, s64 from, s64 to) {
                from = std::max<s64>(from, 0);
                to = std::min<s64>(to, static_cast<s64>(map.width) - 1);
                if (ty < 0 || ty >= static_cast<s64>(map.height) || from > to)
                    return;
                const u8* line = map.bits + static_cast<size_t>(ty) * map.rowPitch;
                for (s64 x = from; x <= to + 15; x += 16)
                    _mm_prefetch(reinterpret_cast<const char*>(line + std::min(x, to) * 4), _MM_HINT_T0);
            };
            if (span >= 0 && span < 256) {
                ask(y, x1 + 1, x1 + 1 + span);
                ask(y + 1, x0, x1);
            }
        }
    }
    // The first step keeps its extinctions for the second (every group of a kept run is kept), and
    // takes those a frame before kept where they are its own.
    thread_local KeptExtinctions kept;
    const bool keepable = scatter && row.columns == nullptr && row.count != 0;
    const s64 from = row.first, to = row.first + row.count;
    const f32* reused = keepable ? kept.kept(row.py, from, to, s[0]) : nullptr;
    // Run by run the rows' planes only grow past what they keep: the ones read stay where they are.
    f32* keeping =
        keepable && step == FogScreenStep::ScatterFirst ? kept.keep(row.py, from, to, s[0]) : nullptr;
    const u32 stride = keeping != nullptr || reused != nullptr ? kept.plane(row.py, 1) : 0;
    // The kept planes are far from the cache: asked for before the depths are read.
    if (keeping != nullptr || reused != nullptr)
        for (u32 k = 0; k < KeptExtinctions::kPlanes; ++k)
            for (u32 i = 0; i < row.count + 15; i += 16) {
                const f32* line =
                    (keeping != nullptr ? keeping : reused) + k * stride + from + std::min(i, row.count - 1);
                _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
            }
    for (u32 g = 0; g < groups; g += 2) {
        const u32 first = g * 4, n = std::min(row.count - first, 8u);
        // Spare lanes repeat the last pixel; nothing of them is written.
        u32 at[8];
        for (u32 l = 0; l < 8; ++l)
            at[l] = first + std::min(l, n - 1);
        // Each pixel's coordinate by one load (its register was stored whole), four pixels' u and
        // v apart by two unpacks.
        Lanes us[2], vs[2];
        for (u32 h = 0; h < 2; ++h) {
            const __m128 p0 = _mm_loadu_ps(row.inputs[at[4 * h]][0]),
                         p1 = _mm_loadu_ps(row.inputs[at[4 * h + 1]][0]),
                         p2 = _mm_loadu_ps(row.inputs[at[4 * h + 2]][0]),
                         p3 = _mm_loadu_ps(row.inputs[at[4 * h + 3]][0]);
            const __m128 low = _mm_unpacklo_ps(p0, p1), high = _mm_unpacklo_ps(p2, p3);
            us[h] = Lanes(_mm_movelh_ps(low, high));
            vs[h] = Lanes(_mm_movehl_ps(high, low));
        }
        const WideLanes u = __builtin_shufflevector(us[0], us[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const WideLanes v = __builtin_shufflevector(vs[0], vs[1], 0, 1, 2, 3, 4, 5, 6, 7);
        Lanes depth[2];
        bool read[2] = {false, false};
        if (depthBytes)
            depthLanes8(rowSampler(head, depthSampler - 1), us, vs, depth, read);
        for (u32 h = 0; h < 2; ++h)
            if (!read[h])
                depth[h] = Lanes{depthOf(at[4 * h]), depthOf(at[4 * h + 1]), depthOf(at[4 * h + 2]),
                                 depthOf(at[4 * h + 3])};
        const WideLanes z = __builtin_shufflevector(depth[0], depth[1], 0, 1, 2, 3, 4, 5, 6, 7);
        if (step == FogScreenStep::ScatterSingle)
            for (u32 l = 0; l < n; ++l) {
                RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
                const f32 coord[4] = {u[l], v[l], 0.0f, 0.0f};
                sampleLevel(pixel, 0, coord, 0.0f, copies[first + l]);
                decodeColour(d.words[kDataDecode0], copies[first + l]);
            }
        // The world point at each pixel, as fogScreen finds it.
        const WideLanes x = u * 2.0f - 1.0f, y = 1.0f - v * 2.0f;
        // Unrolled: the world point and the way to it stay in registers, not on the stack.
        WideLanes q[4] = {};
        if (inverse) {
#pragma GCC unroll 4
            for (u32 j = 0; j < 4; ++j)
                q[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
        }
        const WideInts placed = q[3] != 0.0f;
        placedOf[g / 2] = placed;
        if (scatter) {
            WideLanes ray[3];
#pragma GCC unroll 3
            for (u32 k = 0; k < 3; ++k)
                ray[k] = (placed ? q[k] / q[3] : WideLanes{}) - eye[k];
            WideLanes distance;
            sqrtLanes(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2], distance);
            distances[g / 2] = distance;
            if (angled) {
                const WideInts unit = distance >= kNormaliseEpsilon;
#pragma GCC unroll 3
                for (u32 k = 0; k < 3; ++k)
                    ray[k] = unit ? ray[k] / distance : ray[k];
                cosines[g / 2] = ray[0] * sun[0] + ray[1] * sun[1] + ray[2] * sun[2];
            }
        }
    }
    // A pair's lanes past the run repeat its last pixel; nothing of them is written.
    for (u32 g = 0; g < groups; g += 2) {
        const u32 first = g * 4, n = std::min(row.count - first, 8u);
        const WideInts placed = placedOf[g / 2];
        WideLanes(&extinction)[3] = extinctions[g / 2];
        if (!scatter || (!anyLane(placed) && keeping == nullptr)) {
            for (u32 k = 0; k < 3; ++k)
                extinction[k] = ones;
            continue;
        }
        const size_t at = static_cast<size_t>(from) + first;
        WideLanes raw[3];
        if (reused == nullptr || !sameLanes(reused + at, distances[g / 2], n)) {
            for (u32 k = 0; k < 3; ++k)
                expWide(s[0][k] * distances[g / 2], raw[k]);
            if (keeping != nullptr) {
                storeLanes(distances[g / 2], keeping + at, n);
                for (u32 k = 0; k < 3; ++k)
                    storeLanes(raw[k], keeping + (k + 1) * stride + at, n);
            }
        } else {
            for (u32 k = 0; k < 3; ++k)
                std::memcpy(&raw[k], reused + (k + 1) * stride + at, sizeof raw[k]);
        }
        for (u32 k = 0; k < 3; ++k)
            extinction[k] = placed ? raw[k] : ones;
    }
    for (u32 g = 0; g < groups; g += 2) {
        const u32 first = g * 4, n = std::min(row.count - first, 8u);
        const WideLanes(&extinction)[3] = extinctions[g / 2];
        const WideInts placed = placedOf[g / 2];
        WideLanes in[3] = {};
        if (angled) {
            const WideLanes cosine = cosines[g / 2];
            const WideLanes sum = s[1][3] + s[0][3] * cosine;
            const WideLanes base = sum < 1.0e-6f ? (ones * 1.0e-6f) : sum;
            WideLanes root;
            sqrtLanes(base, root);
            const WideLanes mie = 1.0f / (base * root);
            for (u32 k = 0; k < 3; ++k)
                in[k] = placed ? (s[1][k] * (1.0f + cosine * cosine) + s[2][k] * mie) * (1.0f - extinction[k])
                               : WideLanes{};
        }
        // std::max's first largest.
        WideLanes most = extinction[0];
        most = most < extinction[1] ? extinction[1] : most;
        most = most < extinction[2] ? extinction[2] : most;
        WideLanes colour[4];
        for (u32 k = 0; k < 3; ++k) {
            if (step == FogScreenStep::ScatterSingle) {
                const auto copy = [&](u32 l) { return copies[first + std::min(l, n - 1)][k]; };
                const WideLanes picture = {copy(0), copy(1), copy(2), copy(3),
                                           copy(4), copy(5), copy(6), copy(7)};
                colour[k] = picture * extinction[k] + in[k];
            } else if (step == FogScreenStep::ScatterFirst) {
                // The largest channel over itself is 1 where it is a positive number: x / x is 1 in
                // every rounding. A group all of whose lanes take that, or 0, divides nothing.
                const WideInts positive = most > 0.0f;
                const WideInts itself = extinction[k] == most && most < std::numeric_limits<f32>::infinity();
                colour[k] =
                    positive ? (allLanes(itself | ~positive) ? ones : extinction[k] / most) : WideLanes{};
            } else {
                const WideLanes share = in[k] / (1.0f - most);
                const WideLanes upper = share < 1.0f ? share : ones;
                colour[k] = most < 1.0f ? (upper > 0.0f ? upper : WideLanes{}) : WideLanes{};
            }
        }
        colour[3] = step == FogScreenStep::ScatterSecond ? 1.0f - most : ones;
        writePairColours(row, d, colour, first, n);
    }
}

} // namespace

DepthLanes fogExp4(DepthLanes x) {
    return expLanes(x);
}

void skyFogColours4(const f32 (*block)[4], const f32* sun, const f32 metres[4], const f32 (*view)[4],
                    f32 (*colour)[4], u32 count) {
    count = std::min(count, 4u);
    const Lanes to[3] = {{view[0][0], view[0][1], view[0][2], view[0][3]},
                         {view[1][0], view[1][1], view[1][2], view[1][3]},
                         {view[2][0], view[2][1], view[2][2], view[2][3]}};
    Lanes lanes[3];
    for (u32 i = 0; i < 3; ++i)
        lanes[i] = Lanes{colour[i][0], colour[i][1], colour[i][2], colour[i][3]};
    skyFogLanes(block, sun, to, Lanes{metres[0], metres[1], metres[2], metres[3]}, lanes);
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < count; ++k)
            colour[i][k] = lanes[i][k];
}

// The volumes' depth reads no sampler: the engine leaves the scene's depth bound while it draws
// into it, and bands may take the draw all the same.
bool fogSamplesNothing(u32 routine) {
    return routine == kFogVolumeDepthRoutineId;
}

void addFogRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    // The volumes' depth reads the clip point alone, never a caster mark after it.
    constexpr u32 kVolumeDepthInputsRead = kVolumeClipInput + 1;
    out.push_back({kFogVolumeDepthRoutineId, "fog volume depth", "fogvolumedepth", kPixelStage,
                   volumeDepth<ShaderRoutineContext>, prepareColourWords, runForm<volumeDepth<RowPixel>>,
                   kVolumeDepthInputsRead});
    out.push_back({kFogScreenRoutineId, "fog screen pass", "fogscreen", kPixelStage,
                   fogScreen<ShaderRoutineContext>, prepareFogScreen, fogScreenRun, kCoordinateRead});
}

} // namespace port::gpu
