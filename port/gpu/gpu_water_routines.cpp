// The water's routines.
//
// - Ripple vertex (the ripple pass's quads): the corner (w 1) through the ripple matrix ("gWaterRipple"
//   registers 1-4, the point as a row vector), handing on its texel coordinate times the animation
//   texture's inverse size (register 0's z and w) and its strength. Without the block nothing is
//   splatted.
// - Ripple splat: the height a quad writes, the animation texel's red (sampler 0) times the
//   corner's strength.
// - Ripple normal (the filter program of the height-to-normal pass): the normal of the height map
//   (sampler 0) by central differences, packed as n x 0.5 + 0.5. The heights are in units of the
//   ripple height times its detail scale ("gWaterRipple" x and y) over a texel's width on the water,
//   2 / (the matrix's m00 x the map's width): from above, the orthographic camera's width over the
//   map's. A flat map gives the clear's flat normal (0.5, 0.5, 1).
// - Wave step (the wave surfaces' ping-pong): one step of the discrete wave equation over the float
//   texels of the current surface (sampler 0; red the height now, green the one before):
//   h' = (2h - h_before + c^2 (sum of the four neighbours - 4h)) x damping, written (h', h, 0, 1).
//   c^2 is kWaveCourant, the damping the bubble block's mask blend factor ("gWaterBubble" register
//   4's w; none without it). An unbound surface reads zeros: the first step clears.
// - Surface: the water seen from the camera. The normal is the four waves' slope ("gWaterWaves":
//   directions, heights, phases and wave numbers) plus the ripple map's (sampler 2, read where the
//   world point falls in the ripple matrix of "gWaterRipple"). The reflection (sampler 1) and the
//   refraction (sampler 0) are read at the pixel's place in the viewport ("gWaterSurface" register
//   1), the reflection at its mirrored row (the mirrored camera's up stays above the water), moved
//   along the normal by their distortion scales, and mixed by Schlick's Fresnel term with
//   the unit's terms: F = bias + (1 - bias) x factor x (1 - cos)^(5 x exponent), cos the angle
//   between the normal and the eye. Under the place fog ("gWaterPlaceFog") the refraction takes the
//   fog's colour by the water's depth at the pixel: the scene depth (sampler 3) behind the surface
//   in view depth, from the start at the fog's rate. A screen shadow mask (sampler 4) moves the
//   colour toward the shadow fog colour ("gWaterCascade"); the lights of "gLight0".."gLight7" add
//   their Blinn-Phong highlight at the unit's shininess, the infinite ones only where the mask
//   leaves the sun. Drawn into the scene's depth copy (encode mode 10) it writes its depth alone.
// - Bubbles on the surface (the bubble block "gWaterBubble", the program's bubble mode): they lie at
//   the world point p = (x, z), or with the other coordinate along the drift direction (register 4's
//   x and z) and across it. The first layer is the bubble texture (sampler 5) at p / scale.x + the
//   offset (register 3's x y), the second the second texture (sampler 6) at p / scale.y + the offset
//   + (1 / phase.x, 1 / phase.y). The flat mode takes the first layer, the layered one their mean,
//   any other their product. The mask texture's red (sampler 7, at p / mask scale + the mask's
//   offset, register 3's z w, + its own, register 1's w) passes through saturate(m x gain + bias), and
//   the bubbles fade with the water's depth behind the pixel: 1 - saturate(depth x fade.x + fade.y),
//   all of them where no depth is read. The colour moves toward the bubbles' by their alpha x the
//   mask x the fade, before the shadow and the highlights.
// - Caustics (the filter program of the caustics rectangle): the scene point at each pixel (the
//   scene depth, sampler 1, through "gInverseViewProjection") projected along the caustics direction
//   onto its plane ("gWaterCaustics": the basis t and b, 1 / scale), the pattern (sampler 0) there
//   times the colour and the two depth ramps below the surface height (the bounds' centre),
//   written for the additive blend; no depth, no colour.
// - Light-space shadow (the shadow pass's render of the surface as the light sees it): the share of
//   the surface point in shadow (0 lit, 1 shadowed) by one tap of the scene's shadow map (sampler
//   0) through the receiver block's matrix of the cascade the cascade block names ("gWaterCascade"
//   x: i / N, y: 1 / N; "gShadowInfo" y: N), inside that cascade's band of the map, written to red,
//   green and blue for the blur. Without the receiver block nothing is shadowed.
// - Shadow mask (the shadow pass's render of the surface from the camera, one routine for the
//   single map, the atlas and the soft kind): the blurred light-space share (sampler 0) where the
//   surface point falls through its cascade's matrix: the matrix of cascade 0 with one cascade, else
//   the first whose band holds the point (the finest there). Off the map 0.
// Every routine keeps the colour chain of gpu_routine_support.h.

#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace port::gpu {
namespace {

using namespace shading;

// Four lanes from four scalars, lane j of(j) where bit j of `lanes` is set, else +0; built in
// registers, since a vector load of four scalar stores waits for them.
template <class Of> [[gnu::always_inline]] inline __m128 lanesOf(u32 lanes, Of of) {
    return _mm_setr_ps((lanes & 1) != 0 ? of(0) : 0.0f, (lanes & 2) != 0 ? of(1) : 0.0f,
                       (lanes & 4) != 0 ? of(2) : 0.0f, (lanes & 8) != 0 ? of(3) : 0.0f);
}

constexpr u32 kRippleSplatRoutineId = 0x555400A1;
constexpr u32 kRippleNormalRoutineId = 0x555400A2;
constexpr u32 kWaveStepRoutineId = 0x555400A3;
constexpr u32 kSurfaceRoutineId = 0x555400A4;
constexpr u32 kCausticsRoutineId = 0x555400A5;
constexpr u32 kLightShadowRoutineId = 0x555400A6;
constexpr u32 kShadowMaskRoutineId = 0x555400A7;

// The squared Courant number of the wave step: stable in two dimensions up to 0.5.
constexpr f32 kWaveCourant = 0.25f;

constexpr u32 kRippleRegisters = 5; // scales, then the matrix's four rows

// ---- the ripple pass

// Values the ripple routines resolve once a draw.
constexpr u32 kRippleScales = 0; // height, detail scale, 1 / texture width, 1 / height
constexpr u32 kRippleMatrix = 1; // rows 1-4
constexpr u32 kRippleSet = 5;    // [0] 1 with the block, [1] 1 with the map's inverse size
constexpr u32 kRippleTexel = 6;  // the height map's 1 / width, 1 / height

void prepareRipple(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kRippleScales; k <= kRippleTexel; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kRippleSet][0] =
        floatConstant(c, "gWaterRipple", out.values[kRippleScales], kRippleRegisters) ? 1.0f : 0.0f;
    out.values[kRippleSet][1] = inverseTextureSize(c, out.values[kRippleTexel]) ? 1.0f : 0.0f;
}

void throughMatrix(const f32 (*rows)[4], const f32 p[3], f32 out[4]) {
    for (u32 j = 0; j < 4; ++j)
        out[j] = p[0] * rows[0][j] + p[1] * rows[1][j] + p[2] * rows[2][j] + rows[3][j];
}

bool rippleVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount < 3)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRipple);
    if (d.values[kRippleSet][0] == 0.0f)
        return false;
    throughMatrix(d.values + kRippleMatrix, c.inputs[0], c.outputs[0]);
    const f32* scales = d.values[kRippleScales];
    // The layout's six floats come as (x, y, z, strength) and (u, v), or one element a register.
    const bool packed = c.inputCount == 2;
    const f32* uv = c.inputs[packed ? 1 : 2];
    const f32 coord[4] = {uv[0] * scales[2], uv[1] * scales[3], 0.0f, 0.0f};
    std::copy(coord, coord + 4, c.outputs[1]);
    const f32 strength[4] = {packed ? c.inputs[0][3] : c.inputs[1][0], 0.0f, 0.0f, 0.0f};
    std::copy(strength, strength + 4, c.outputs[2]);
    return true;
}

template <class C> bool rippleSplat(C& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    f32 texel[4];
    sampleMap(c, 0, c.inputs[0], d.words[kDataDecode0], texel);
    const f32 h = texel[0] * c.inputs[1][0];
    const f32 colour[4] = {h, h, h, 1.0f};
    writeEncoded(c, d, colour);
    return true;
}

template <class C> f32 heightAt(C& c, const RoutineDrawData& d, const f32* at, f32 du, f32 dv) {
    const f32 coord[4] = {at[0] + du, at[1] + dv, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, 0, coord, 0.0f, texel);
    decodeColour(d.words[kDataDecode0], texel);
    return texel[0];
}

template <class C> bool rippleNormal(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRipple);
    const f32* texel = d.values[kRippleTexel];
    const f32 tu = d.values[kRippleSet][1] != 0.0f ? texel[0] : 0.0f;
    const f32 tv = d.values[kRippleSet][1] != 0.0f ? texel[1] : 0.0f;
    const f32* at = c.inputs[0];
    const f32 slopeU = (heightAt(c, d, at, tu, 0.0f) - heightAt(c, d, at, -tu, 0.0f)) * 0.5f;
    const f32 slopeV = (heightAt(c, d, at, 0.0f, tv) - heightAt(c, d, at, 0.0f, -tv)) * 0.5f;
    f32 k = 1.0f;
    if (d.values[kRippleSet][0] != 0.0f) {
        const f32* scales = d.values[kRippleScales];
        const f32 m00 = std::fabs(d.values[kRippleMatrix][0]);
        // A texel's width on the water: 2 / (m00 x map width) = 2 x texel / m00.
        const f32 width = m00 > 0.0f && tu > 0.0f ? 2.0f * tu / m00 : 1.0f;
        k = scales[0] * scales[1] / width;
    }
    f32 n[3] = {-k * slopeU, -k * slopeV, 1.0f};
    normalise3(n);
    const f32 colour[4] = {n[0] * 0.5f + 0.5f, n[1] * 0.5f + 0.5f, n[2] * 0.5f + 0.5f, 1.0f};
    writeEncoded(c, d, colour);
    return true;
}

// The first channel of the texel at `at`, as rowTexel and rowChannel read it for a texel of `Bytes`
// bytes (halves where `Half`).
template <u32 Bytes, bool Half>
[[gnu::always_inline]] inline f32 firstChannelAt(const ChannelTables& t, const f32 (&table)[4][256],
                                                 const u8* at) {
    const u64 word = texelWordAt(at, Bytes);
    if constexpr (Half)
        return t.halves[static_cast<u16>(word)];
    else
        return table[0][(word >> t.shift[0]) & t.mask[0]];
}

// pointTexelLanes of eight lanes, each lane its operations; bit i of the result set where lane i's
// texel position lies within the 2^22 texels pointTexelLanes takes.
[[gnu::always_inline]] inline u32 pointTexelLanes8(WideLanes coord, f32 size, WideInts& out) {
    static constexpr WideLanes kLow = {-65536.0f, -65536.0f, -65536.0f, -65536.0f,
                                       -65536.0f, -65536.0f, -65536.0f, -65536.0f},
                               kHigh = {65536.0f, 65536.0f, 65536.0f, 65536.0f,
                                        65536.0f, 65536.0f, 65536.0f, 65536.0f},
                               kReach = {4194304.0f, 4194304.0f, 4194304.0f, 4194304.0f,
                                         4194304.0f, 4194304.0f, 4194304.0f, 4194304.0f},
                               kZero = {};
    const WideInts finite =
        std::bit_cast<WideInts>(std::bit_cast<WideWords>(coord) & 0x7FFFFFFFu) < 0x7F800000;
    WideLanes c = coord < kLow ? kLow : coord;
    c = kHigh < c ? kHigh : c;
    c = finite ? c : kZero;
    const WideLanes t = c * size;
    const WideLanes magnitude = std::bit_cast<WideLanes>(std::bit_cast<WideWords>(t) & 0x7FFFFFFFu);
    const WideInts reached = magnitude <= kReach;
    const WideLanes x = t * 256.0f + 0.5f;
    const WideInts truncated = __builtin_convertvector(x, WideInts);
    out = (truncated + (__builtin_convertvector(truncated, WideLanes) > x)) >> 8;
    const auto bits = [](LaneInts m) {
        return static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(m)));
    };
    return bits(__builtin_shufflevector(reached, reached, 0, 1, 2, 3)) |
           bits(__builtin_shufflevector(reached, reached, 4, 5, 6, 7)) << 4;
}

// The ripple normals' slopes (a row an axis) over a point-sampled height map of `Bytes`-byte texels:
// four pixels' tap indices at once; where every tap of the four lies inside the map, its heights
// straight from their texels, else through the address modes and the border colour.
template <u32 Bytes, bool Half>
void rippleSlopes(const RowShading& row, const RowSampler& s, const f32 (&table)[4][256], f32 border, f32 tu,
                  f32 tv, f32 (*slopes)[kRowPixels + 4]) {
    const ChannelTables& t = *s.channels;
    // A tap's texel index along each axis: the u taps share the pixel's row, the v taps its column.
    const auto index = [](f32 coord, f32 size) { return pointTexel(clampedCoord(coord), size); };
    const auto height = [&](s64 i, s64 j) {
        u64 word;
        return rowTexel(s, i, j, word) ? rowChannel(t, table, word, 0) : border;
    };
    const LaneInts none = {}, lane = {0, 1, 2, 3};
    const LaneInts width = none + static_cast<s32>(s.width), rows = none + static_cast<s32>(s.height);
    const auto within = [&](LaneInts i, LaneInts extent) { return (i >= none) & (i < extent); };
    // A screen quad's row has one v: its taps' rows are worked out once. (A lane past the run reads
    // v = 0, whose rows are found wherever the run's are, and are never read.)
    const auto rowsOf = [&](TexelLanes v, LaneInts& y, LaneInts& above, LaneInts& below) {
        return pointTexelLanes(v + 0.0f, s.heightF, y) && pointTexelLanes(v + tv, s.heightF, below) &&
               pointTexelLanes(v + -tv, s.heightF, above);
    };
    const u32 v0 = std::bit_cast<u32>(row.inputs[0][0][1]);
    bool shared = true;
    for (u32 i = 1; i < row.count && shared; ++i)
        shared = std::bit_cast<u32>(row.inputs[i][0][1]) == v0;
    LaneInts sharedY = {}, sharedAbove = {}, sharedBelow = {};
    const bool sharedRows =
        shared && rowsOf(TexelLanes{} + row.inputs[0][0][1], sharedY, sharedAbove, sharedBelow);
    // The u taps' indices of the run, eight pixels at once (lanes past the run read u = 0), and the
    // groups of four whose every index pointTexelLanes takes.
    constexpr u32 kPairs = kRowPixels / 8;
    WideInts columns[3][kPairs];
    u32 taken = 0;
    for (u32 first = 0, p = 0; first < row.count; first += 8, ++p) {
        // Built in registers: lanes stored one at a time would be waited for.
        const auto at = [&](u32 j) { return first + j < row.count ? row.inputs[first + j][0][0] : 0.0f; };
        const WideLanes u = {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
        const u32 reached = pointTexelLanes8(u + 0.0f, s.widthF, columns[0][p]) &
                            pointTexelLanes8(u + tu, s.widthF, columns[1][p]) &
                            pointTexelLanes8(u + -tu, s.widthF, columns[2][p]);
        for (u32 half = 0; half < 2; ++half)
            if ((reached >> (4 * half) & 15) == 15)
                taken |= 1u << (2 * p + half);
    }
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(4u, row.count - first);
        TexelLanes v = {};
        LaneInts y = sharedY, above = sharedAbove, below = sharedBelow;
        bool rowsFound = sharedRows;
        if (!shared) {
            for (u32 j = 0; j < n; ++j)
                v[j] = row.inputs[first + j][0][1];
            rowsFound = rowsOf(v, y, above, below);
        }
        const u32 group = first / 4;
        const auto half = [&](const WideInts& lanes) {
            return group % 2 == 0 ? __builtin_shufflevector(lanes, lanes, 0, 1, 2, 3)
                                  : __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7);
        };
        const LaneInts x = half(columns[0][group / 2]), right = half(columns[1][group / 2]),
                       left = half(columns[2][group / 2]);
        if ((taken >> group & 1) != 0 && rowsFound) {
            const LaneInts inside = (within(x, width) & within(left, width) & within(right, width) &
                                     within(y, rows) & within(above, rows) & within(below, rows)) |
                                    (lane >= static_cast<s32>(n));
            if (__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(inside)) == 15) {
                const auto at = [&](s32 i, s32 j) {
                    return firstChannelAt<Bytes, Half>(t, table,
                                                       s.bits + static_cast<size_t>(j) * s.rowPitch +
                                                           static_cast<size_t>(i) * Bytes);
                };
                // Each tap's four heights as lanes (those past the run 0), the slopes stored whole.
                const u32 live = (1u << n) - 1;
                const auto heights = [&](const LaneInts& i, const LaneInts& j) {
                    return lanesOf(live, [&](u32 l) { return at(i[l], j[l]); });
                };
                const __m128 half = _mm_set1_ps(0.5f);
                _mm_store_ps(slopes[0] + first,
                             _mm_mul_ps(_mm_sub_ps(heights(right, y), heights(left, y)), half));
                _mm_store_ps(slopes[1] + first,
                             _mm_mul_ps(_mm_sub_ps(heights(x, below), heights(x, above)), half));
                continue;
            }
            for (u32 j = 0; j < n; ++j) {
                slopes[0][first + j] = (height(right[j], y[j]) - height(left[j], y[j])) * 0.5f;
                slopes[1][first + j] = (height(x[j], below[j]) - height(x[j], above[j])) * 0.5f;
            }
            continue;
        }
        for (u32 i = first; i < first + n; ++i) {
            const f32* at = row.inputs[i][0];
            const s64 xi = index(at[0] + 0.0f, s.widthF), yi = index(at[1] + 0.0f, s.heightF);
            slopes[0][i] =
                (height(index(at[0] + tu, s.widthF), yi) - height(index(at[0] + -tu, s.widthF), yi)) * 0.5f;
            slopes[1][i] =
                (height(xi, index(at[1] + tv, s.heightF)) - height(xi, index(at[1] + -tv, s.heightF))) * 0.5f;
        }
    }
}

// The ripple normals over a point-sampled height map: each tap's height straight from its texel's
// first channel, the draw's scale once a run; any other map through the body.
[[gnu::flatten]] void rippleNormalRunForm(RowShading& row) {
    const RowSampler& s = row.samplers[0];
    const RoutineDrawData& d = *row.context->drawData;
    const u32 decode = d.words[kDataDecode0];
    const bool srgb = (decode & kDecodeSrgbRead) != 0;
    if (row.count == 0 || row.inputCount == 0 || s.kind != RowSampler::Kind::Point ||
        (srgb && s.channels->half)) {
        runForm<rippleNormal<RowPixel>>(row);
        return;
    }
    const ChannelTables& t = *s.channels;
    const auto& table = srgb ? t.decoded : t.value;
    f32 border[4];
    std::copy(s.setup->border, s.setup->border + 4, border);
    decodeColour(decode, border);
    const f32* texel = d.values[kRippleTexel];
    const f32 tu = d.values[kRippleSet][1] != 0.0f ? texel[0] : 0.0f;
    const f32 tv = d.values[kRippleSet][1] != 0.0f ? texel[1] : 0.0f;
    f32 k = 1.0f;
    if (d.values[kRippleSet][0] != 0.0f) {
        const f32* scales = d.values[kRippleScales];
        const f32 m00 = std::fabs(d.values[kRippleMatrix][0]);
        const f32 width = m00 > 0.0f && tu > 0.0f ? 2.0f * tu / m00 : 1.0f;
        k = scales[0] * scales[1] / width;
    }
    alignas(16) f32 slopes[2][kRowPixels + 4] = {}; // whole groups of four
    if (t.half)
        rippleSlopes<8, true>(row, s, table, border[0], tu, tv, slopes);
    else if (t.texelBytes == 2)
        rippleSlopes<2, false>(row, s, table, border[0], tu, tv, slopes);
    else if (t.texelBytes == 4)
        rippleSlopes<4, false>(row, s, table, border[0], tu, tv, slopes);
    else
        rippleSlopes<8, false>(row, s, table, border[0], tu, tv, slopes);
    // normalise3 of (-k su, -k sv, 1) four pixels at once: the same operations in each lane.
    const __m128 negK = _mm_set1_ps(-k), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f),
                 epsilon = _mm_set1_ps(kNormaliseEpsilon);
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    u32 i = 0;
#if defined(__AVX2__)
    // Eight pixels a time while the run has them: the same operations in each of eight lanes.
    const __m256 negK8 = _mm256_set1_ps(-k), one8 = _mm256_set1_ps(1.0f), half8 = _mm256_set1_ps(0.5f),
                 epsilon8 = _mm256_set1_ps(kNormaliseEpsilon);
    for (; i + 8 <= row.count; i += 8) {
        __m256 n[3] = {_mm256_mul_ps(negK8, _mm256_loadu_ps(slopes[0] + i)),
                       _mm256_mul_ps(negK8, _mm256_loadu_ps(slopes[1] + i)), one8};
        const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(n[0], n[0]), _mm256_mul_ps(n[1], n[1])), _mm256_mul_ps(n[2], n[2])));
        const __m256 divide = _mm256_cmp_ps(length, epsilon8, _CMP_GE_OQ);
        __m128 low[4], high[4];
        for (u32 c = 0; c < 3; ++c) {
            n[c] = _mm256_or_ps(_mm256_and_ps(divide, _mm256_div_ps(n[c], length)),
                                _mm256_andnot_ps(divide, n[c]));
            const __m256 colour = _mm256_add_ps(_mm256_mul_ps(n[c], half8), half8);
            low[c] = _mm256_castps256_ps128(colour);
            high[c] = _mm256_extractf128_ps(colour, 1);
        }
        low[3] = high[3] = one;
        _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
        _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
        f32(*colours)[4] = row.colours + i;
        for (u32 j = 0; j < 4; ++j) {
            _mm_storeu_ps(colours[j], low[j]);
            _mm_storeu_ps(colours[4 + j], high[j]);
        }
        std::memset(row.results + i, result, 8);
    }
#endif
    for (; i < row.count; i += 4) {
        __m128 n[3] = {_mm_mul_ps(negK, _mm_load_ps(slopes[0] + i)),
                       _mm_mul_ps(negK, _mm_load_ps(slopes[1] + i)), one};
        const __m128 length = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1])), _mm_mul_ps(n[2], n[2])));
        const __m128 divide = _mm_cmpge_ps(length, epsilon);
        __m128 colour[4];
        for (u32 c = 0; c < 3; ++c) {
            n[c] = _mm_or_ps(_mm_and_ps(divide, _mm_div_ps(n[c], length)), _mm_andnot_ps(divide, n[c]));
            colour[c] = _mm_add_ps(_mm_mul_ps(n[c], half), half);
        }
        colour[3] = one;
        _MM_TRANSPOSE4_PS(colour[0], colour[1], colour[2], colour[3]);
        for (u32 j = 0; j < 4 && i + j < row.count; ++j) {
            _mm_storeu_ps(row.colours[i + j], colour[j]);
            row.results[i + j] = result;
        }
    }
}

// ---- the wave surfaces

constexpr u32 kWaveTexel = 0;    // 1 / width, 1 / height of the surface
constexpr u32 kWaveDamping = 1;  // [0]
constexpr u32 kWaveHasTexel = 2; // [0]

void prepareWaveStep(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kWaveTexel; k <= kWaveHasTexel; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kWaveHasTexel][0] = inverseTextureSize(c, out.values[kWaveTexel]) ? 1.0f : 0.0f;
    f32 bubble[6][4] = {};
    out.values[kWaveDamping][0] = floatConstant(c, "gWaterBubble", bubble[0], 6) ? bubble[4][3] : 1.0f;
}

template <class C> bool waveStep(C& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareWaveStep);
    f32 uv[2];
    const f32* texel = d.values[kWaveTexel];
    const f32 noTexel[2] = {0.0f, 0.0f};
    if (!screenCoordinate(c.inputs[1], d.values[kWaveHasTexel][0] != 0.0f ? texel : noTexel, uv))
        return false;
    const auto at = [&](f32 du, f32 dv, f32 out[4]) {
        if (!samplerBound(c, 0)) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        const f32 coord[4] = {uv[0] + du, uv[1] + dv, 0.0f, 0.0f};
        sampleLevel(c, 0, coord, 0.0f, out);
    };
    f32 centre[4], left[4], right[4], up[4], down[4];
    at(0.0f, 0.0f, centre);
    at(-texel[0], 0.0f, left);
    at(texel[0], 0.0f, right);
    at(0.0f, -texel[1], up);
    at(0.0f, texel[1], down);
    const f32 h = centre[0];
    const f32 laplacian = left[0] + right[0] + up[0] + down[0] - 4.0f * h;
    const f32 next = (2.0f * h - centre[1] + kWaveCourant * laplacian) * d.values[kWaveDamping][0];
    const f32 colour[4] = {next, h, 0.0f, 1.0f};
    writeEncoded(c, d, colour);
    return true;
}

// ---- the surface

constexpr u32 kLightSlots = 8;
constexpr u32 kSurfaceSamplerRefraction = 0, kSurfaceSamplerReflection = 1, kSurfaceSamplerRipple = 2,
              kSurfaceSamplerDepth = 3, kSurfaceSamplerShadow = 4, kSurfaceSamplerBubble = 5,
              kSurfaceSamplerBubble2 = 6, kSurfaceSamplerBubbleMask = 7;

constexpr u32 kBubbleRegisters = 6;

// Values the surface resolves once a draw.
constexpr u32 kWaterEye = 0;
constexpr u32 kWaterBlock = 1;         // registers 1-4: "gWaterSurface"
constexpr u32 kWaterWaves = 5;         // 5-9: "gWaterWaves" 0, 1 and 4-6 (the directions, heights, phases, k)
constexpr u32 kWaterRipple = 10;       // 10-13: the ripple matrix
constexpr u32 kWaterFog = 14;          // 14-15: "gWaterPlaceFog"
constexpr u32 kWaterShadow = 16;       // the shadow fog colour
constexpr u32 kWaterDepth = 17;        // the projection's m22 / m23 and m32, whether set
constexpr u32 kWaterFlags = 18;        // [0] waves, [1] ripple matrix, [2] place fog, [3] shadow colour
constexpr u32 kWaterLightAt = 19;      // 19-20: the first register of gLight<s>, slot s at [s / 4][s % 4]
constexpr u32 kWaterBubble = 21;       // 21-23: "gWaterBubble" registers 0, 1 and 3
constexpr u32 kWaterBubbleRest = 24;   // bias, gain, the drift's x and z
constexpr u32 kWaterBubbleDecode = 25; // the decode words of samplers 5-7
constexpr u32 kWaterRippleAxes = 26;   // the ripple map's u and v on the water, unit: x, z of each
constexpr u32 kWaterLights = kDataOption; // word: bit s, gLight<s> with a colour
// Words: the bubbles' mode (0 none) and whether they run along the drift; whether both ripple axes
// have a length.
constexpr u32 kWaterBubbleMode = kDataOption + 1, kWaterBubbleAlong = kDataOption + 2,
              kWaterRippleTurned = kDataOption + 3;
static_assert(kWaterRippleAxes < RoutineDrawData::kValues);
static_assert(kWaterRippleTurned < RoutineDrawData::kWords);

constexpr f32 kSurfaceDefaults[4][4] = {
    {0, 0, 0, 1}, // no distortion
    {0, 0, 1, 1}, // the whole target
    {1, 1, 1, 1}, // no tint; exponent 1
    {1, 0, 0, 0}, // factor 1, bias 0, no highlight
};

std::optional<u32> registerOf(const ShaderRoutineContext& c, const char* name, u32 count) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return std::nullopt;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name &&
            constant.registerIndex + count <= c.floatRegisterCount)
            return constant.registerIndex;
    return std::nullopt;
}

// The bubble block and the program's bubble options into the values and words from kWaterBubble.
void prepareBubbles(const ShaderRoutineContext& c, RoutineDrawData& out) {
    u32 mode = 0, along = 0;
    const size_t words = c.table != nullptr ? c.table->variantWords.size() : 0;
    for (u32 k = 0; k < words; ++k) {
        const u32 word = optionWordOf(*c.table, k);
        if ((word & 0xFFFF0000u) != kWaterBubbleWordMark)
            continue;
        if ((word >> 8 & 0xFF) == kWaterBubbleFieldMode)
            mode = word & 0xFF;
        else if ((word >> 8 & 0xFF) == kWaterBubbleFieldCoordinate)
            along = word & 0xFF;
    }
    f32 block[kBubbleRegisters][4] = {};
    if (mode == 0 || !floatConstant(c, "gWaterBubble", block[0], kBubbleRegisters))
        mode = 0;
    out.words[kWaterBubbleMode] = mode;
    out.words[kWaterBubbleAlong] = along;
    std::memcpy(out.values[kWaterBubble], block[0], sizeof block[0]);
    std::memcpy(out.values[kWaterBubble + 1], block[1], sizeof block[1]);
    std::memcpy(out.values[kWaterBubble + 2], block[3], sizeof block[3]);
    f32* rest = out.values[kWaterBubbleRest];
    rest[0] = block[2][0];
    rest[1] = block[2][1];
    // The drift's axis on the water; without one the bubbles keep the world's.
    f32 drift[3] = {block[4][0], 0.0f, block[4][2]};
    if (normalise3(drift) < kNormaliseEpsilon) {
        drift[0] = 1.0f;
        drift[2] = 0.0f;
    }
    rest[2] = drift[0];
    rest[3] = drift[2];
    for (u32 s = 0; s < 3; ++s)
        out.values[kWaterBubbleDecode][s] =
            c.table != nullptr ? static_cast<f32>(decodeWordOf(*c.table, kSurfaceSamplerBubble + s)) : 0.0f;
}

void prepareSurface(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kWaterEye; k <= kWaterRippleAxes; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    prepareBubbles(c, out);
    floatConstant(c, "gEyePosition", out.values[kWaterEye]);
    if (!floatConstant(c, "gWaterSurface", out.values[kWaterBlock], 4))
        std::memcpy(out.values[kWaterBlock], kSurfaceDefaults, sizeof kSurfaceDefaults);
    f32* flags = out.values[kWaterFlags];
    f32 waves[7][4];
    if (floatConstant(c, "gWaterWaves", waves[0], 7)) {
        // The slope needs the directions, heights, phases and wave numbers, not the turned directions.
        for (const auto& [to, from] : {std::pair<u32, u32>{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 6}})
            std::memcpy(out.values[kWaterWaves + to], waves[from], sizeof waves[from]);
        flags[0] = 1.0f;
    }
    f32 ripple[kRippleRegisters][4];
    if (floatConstant(c, "gWaterRipple", ripple[0], kRippleRegisters)) {
        std::memcpy(out.values[kWaterRipple], ripple[1], 4 * sizeof ripple[1]);
        flags[1] = 1.0f;
    }
    // The directions the matrix runs u (its first column) and v (its second, downward) over x and z.
    const f32(*r)[4] = out.values + kWaterRipple;
    f32 across[3] = {r[0][0], 0.0f, r[2][0]}, down[3] = {-r[0][1], 0.0f, -r[2][1]};
    out.words[kWaterRippleTurned] =
        normalise3(across) >= kNormaliseEpsilon && normalise3(down) >= kNormaliseEpsilon ? 1 : 0;
    out.values[kWaterRippleAxes][0] = across[0];
    out.values[kWaterRippleAxes][1] = across[2];
    out.values[kWaterRippleAxes][2] = down[0];
    out.values[kWaterRippleAxes][3] = down[2];
    flags[2] = floatConstant(c, "gWaterPlaceFog", out.values[kWaterFog], 2) ? 1.0f : 0.0f;
    flags[3] = floatConstant(c, "gWaterCascade", out.values[kWaterShadow]) ? 1.0f : 0.0f;
    f32 projection[4][4] = {};
    if (floatConstant(c, "gProjection", projection[0], 4) && projection[2][3] != 0.0f &&
        projection[3][2] != 0.0f) {
        out.values[kWaterDepth][0] = projection[2][2] / projection[2][3];
        out.values[kWaterDepth][1] = projection[3][2];
        out.values[kWaterDepth][2] = 1.0f;
    }
    out.words[kWaterLights] = 0;
    for (u32 s = 0; s < kLightSlots; ++s) {
        const char name[] = {'g', 'L', 'i', 'g', 'h', 't', static_cast<char>('0' + s), '\0'};
        const std::optional<u32> at = registerOf(c, name, kLightBlockRegisters);
        if (!at)
            continue;
        const f32* colour = c.floatRegisters[*at + 2];
        if (colour[0] != 0.0f || colour[1] != 0.0f || colour[2] != 0.0f) {
            out.words[kWaterLights] |= 1u << s;
            out.values[kWaterLightAt + s / 4][s % 4] = static_cast<f32>(*at);
        }
    }
}

// The four waves' slope (dh/dx, dh/dz) at world point (x, z): each wave is h sin(k (x cos a + z sin
// a) + phase).
void waveSlope(const f32 (*w)[4], f32 x, f32 z, f32 out[2]) {
    out[0] = out[1] = 0.0f;
    for (u32 i = 0; i < 4; ++i) {
        const f32 k = w[4][i];
        const f32 theta = k * (x * w[0][i] + z * w[1][i]) + w[3][i];
        const f32 s = w[2][i] * k * std::cos(theta);
        out[0] += s * w[0][i];
        out[1] += s * w[1][i];
    }
}

// The waves (bit i, wave i) whose slope may be other than zero. A wave without height (its height
// times its wave number 0, its directions finite) adds a signed zero to each sum, which leaves the
// sum's bits as they are wherever its phase is finite: a sum starts at +0 and so is never -0.
u32 slopingWaves(const f32 (*w)[4]) {
    u32 waves = 0;
    for (u32 i = 0; i < 4; ++i)
        if (w[2][i] * w[4][i] != 0.0f || !std::isfinite(w[0][i]) || !std::isfinite(w[1][i]))
            waves |= 1u << i;
    return waves;
}

// waveSlope of the lanes of `drawn` (bit j, lane j) at (x[j], z[j]), the others +0: each lane
// waveSlope's operations in their order, std::cos a lane at a time, and only for the waves of
// `sloping` or where a wave's phase is not finite.
void waveSlopes(const f32 (*w)[4], u32 sloping, __m128 x, __m128 z, u32 drawn, f32 (*out)[4]) {
    __m128 sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<f32>::infinity()), sign = _mm_set1_ps(-0.0f);
    for (u32 i = 0; i < 4; ++i) {
        const f32 k = w[4][i];
        const __m128 theta =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(k), _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(w[0][i])),
                                                             _mm_mul_ps(z, _mm_set1_ps(w[1][i])))),
                       _mm_set1_ps(w[3][i]));
        if ((sloping >> i & 1) == 0) {
            const u32 finite =
                static_cast<u32>(_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, theta), infinity)));
            if ((finite & drawn) == drawn)
                continue;
        }
        alignas(16) f32 angles[4];
        _mm_store_ps(angles, theta);
        const __m128 cosines = lanesOf(drawn, [&](u32 j) { return std::cos(angles[j]); });
        const __m128 s = _mm_mul_ps(_mm_set1_ps(w[2][i] * k), cosines);
        sum[0] = _mm_add_ps(sum[0], _mm_mul_ps(s, _mm_set1_ps(w[0][i])));
        sum[1] = _mm_add_ps(sum[1], _mm_mul_ps(s, _mm_set1_ps(w[1][i])));
    }
    const __m128 lanes = _mm_castsi128_ps(
        _mm_setr_epi32(-static_cast<s32>(drawn & 1), -static_cast<s32>(drawn >> 1 & 1),
                       -static_cast<s32>(drawn >> 2 & 1), -static_cast<s32>(drawn >> 3 & 1)));
    _mm_store_ps(out[0], _mm_and_ps(lanes, sum[0]));
    _mm_store_ps(out[1], _mm_and_ps(lanes, sum[1]));
}

f32 viewDistance(f32 z, const f32* terms) {
    const f32 below = z - terms[0];
    return below != 0.0f ? terms[1] / below : 0.0f;
}

template <class C> void sampleAt(C& c, const RoutineDrawData& d, u32 sampler, f32 u, f32 v, f32 out[4]) {
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    sampleLevel(c, sampler, coord, 0.0f, out);
    decodeColour(sampler < 4 ? d.words[kDataDecode0 + sampler] : 0u, out);
}

// The depth of water behind the surface at viewport place (u, v) in view units, `own` the surface's
// view distance; none without the scene depth or a perspective projection.
template <class C> std::optional<f32> waterDepthAt(C& c, const RoutineDrawData& d, f32 u, f32 v, f32 own) {
    if (d.values[kWaterDepth][2] == 0.0f || !samplerBound(c, kSurfaceSamplerDepth))
        return std::nullopt;
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    const f32 behind =
        sampledDepth(c, kSurfaceSamplerDepth, coord, d.words[kDataDecode0 + kSurfaceSamplerDepth]);
    return viewDistance(behind, d.values[kWaterDepth]) - own;
}

// The bubbles' colour (rgb) and share (alpha) at world point (x, z), `depth` of water behind it.
template <class C>
void bubblesAt(C& c, const RoutineDrawData& d, f32 x, f32 z, std::optional<f32> depth, f32 out[4]) {
    const f32* scales = d.values[kWaterBubble];      // 1 / scale.x, 1 / scale.y, 1 / phase.x, 1 / phase.y
    const f32* fade = d.values[kWaterBubble + 1];    // fade.x, fade.y, 1 / mask scale, mask offset
    const f32* offsets = d.values[kWaterBubble + 2]; // the bubbles' offset, the mask's
    const f32* rest = d.values[kWaterBubbleRest];    // bias, gain, the drift axis
    const f32* decode = d.values[kWaterBubbleDecode];
    f32 p[2] = {x, z};
    if (d.words[kWaterBubbleAlong] != 0) {
        p[0] = x * rest[2] + z * rest[3];
        p[1] = z * rest[2] - x * rest[3];
    }
    const auto layer = [&](u32 sampler, f32 inverseScale, f32 du, f32 dv, f32 texel[4]) {
        const f32 uv[2] = {p[0] * inverseScale + offsets[0] + du, p[1] * inverseScale + offsets[1] + dv};
        sampleMap(c, sampler, uv, static_cast<u32>(decode[sampler - kSurfaceSamplerBubble]), texel);
    };
    f32 bubble[4];
    layer(kSurfaceSamplerBubble, scales[0], 0.0f, 0.0f, bubble);
    if (d.words[kWaterBubbleMode] != kWaterBubbleFlat) {
        f32 second[4];
        layer(kSurfaceSamplerBubble2, scales[1], scales[2], scales[3], second);
        for (u32 k = 0; k < 4; ++k)
            bubble[k] = d.words[kWaterBubbleMode] == kWaterBubbleLayered ? (bubble[k] + second[k]) * 0.5f
                                                                         : bubble[k] * second[k];
    }
    f32 mask[4];
    const f32 at[2] = {p[0] * fade[2] + offsets[2] + fade[3], p[1] * fade[2] + offsets[3] + fade[3]};
    sampleMap(c, kSurfaceSamplerBubbleMask, at, static_cast<u32>(decode[2]), mask);
    const f32 masked = saturate(mask[0] * rest[1] + rest[0]);
    const f32 kept = depth ? 1.0f - saturate(*depth * fade[0] + fade[1]) : 1.0f;
    out[0] = bubble[0];
    out[1] = bubble[1];
    out[2] = bubble[2];
    out[3] = saturate(bubble[3]) * masked * kept;
}

// What a run of the surface works out once rather than at each pixel: each light's kind and an
// infinite light's term (the same at every point), and the ripple map's levels where the general
// sampler would read them.
struct WaterRun {
    LightKind kinds[kLightSlots] = {};
    LightTerm infinite[kLightSlots];
    const RowSampler* ripple = nullptr; // null: through sampleLevel
    // Where level 0 reads one level alone: that level, read bilinear or by its nearest texel.
    const RowSampler* rippleLevel = nullptr;
    bool rippleLinear = false;
    u32 slopingWaves = 0xF; // see slopingWaves
};

// The ripple map's texel at (u, v) as an explicit level 0 reads it, decoded.
template <class C>
[[gnu::always_inline]] inline void rippleTexel(C& c, const RoutineDrawData& d, const WaterRun* run, f32 u,
                                               f32 v, f32 texel[4]) {
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    if (run != nullptr && run->rippleLevel != nullptr) {
        const RowSampler& level = *run->rippleLevel;
        (run->rippleLinear ? level.linear : level.point)(level, coord, texel);
    } else if (run != nullptr && run->ripple != nullptr) {
        sampleRowLevels(*run->ripple, coord, 0.0f, texel);
    } else {
        sampleAt(c, d, kSurfaceSamplerRipple, u, v, texel);
        return;
    }
    decodeColour(d.words[kDataDecode0 + kSurfaceSamplerRipple], texel);
}

// The slope of the waves and the ripples at the world point.
template <class C>
void surfaceSlope(C& c, const RoutineDrawData& d, const WaterRun* run, const f32* world, f32 slope[2]) {
    const f32* flags = d.values[kWaterFlags];
    slope[0] = slope[1] = 0.0f;
    if (flags[0] != 0.0f)
        waveSlope(d.values + kWaterWaves, world[0], world[2], slope);
    if (flags[1] != 0.0f && samplerBound(c, kSurfaceSamplerRipple)) {
        f32 q[4];
        throughMatrix(d.values + kWaterRipple, world, q);
        if (q[3] != 0.0f) {
            f32 texel[4];
            const f32 ru = q[0] / q[3] * 0.5f + 0.5f, rv = 0.5f - q[1] / q[3] * 0.5f;
            rippleTexel(c, d, run, ru, rv, texel);
            // The map's slopes along u and v, turned onto the water by the ripple axes.
            const f32 m[3] = {texel[0] * 2.0f - 1.0f, texel[1] * 2.0f - 1.0f, texel[2] * 2.0f - 1.0f};
            const f32* axes = d.values[kWaterRippleAxes];
            if (m[2] > kNormaliseEpsilon && d.words[kWaterRippleTurned] != 0) {
                const f32 su = -m[0] / m[2], sv = -m[1] / m[2];
                slope[0] += su * axes[0] + sv * axes[2];
                slope[1] += su * axes[1] + sv * axes[3];
            }
        }
    }
}

// What a pixel's colour is made from before its maps are read: the normal, the way to the eye,
// the cosine between them, the pixel's place in the viewport and the surface's view distance.
// surfacePoints makes the same for four pixels at once.
struct SurfacePoint {
    f32 n[3], toEye[3];
    f32 facing, cosAngle;
    f32 u, v, mirroredV;
    f32 own;
};

void surfacePoint(const RoutineDrawData& d, const f32* world, const f32* clip, const f32 slope[2],
                  SurfacePoint& p) {
    p.n[0] = -slope[0];
    p.n[1] = 1.0f;
    p.n[2] = -slope[1];
    normalise3(p.n);
    p.toEye[0] = d.values[kWaterEye][0] - world[0];
    p.toEye[1] = d.values[kWaterEye][1] - world[1];
    p.toEye[2] = d.values[kWaterEye][2] - world[2];
    normalise3(p.toEye);
    // Seen from below the surface faces the other way.
    p.facing = dot3(p.n, p.toEye);
    p.cosAngle = std::min(1.0f, std::fabs(p.facing));
    // The pixel's place in the viewport, as the maps were drawn.
    const f32 sx = clip[0] / clip[3] * 0.5f + 0.5f, sy = 0.5f - clip[1] / clip[3] * 0.5f;
    const f32* rect = d.values[kWaterBlock + 1];
    p.u = rect[0] + sx * (rect[2] - rect[0]);
    p.v = rect[1] + sy * (rect[3] - rect[1]);
    // The mirrored camera keeps its up axis above the water, so its map stands upside down against
    // the screen: a pixel's reflection lies at the mirrored row of the viewport.
    p.mirroredV = rect[1] + (1.0f - sy) * (rect[3] - rect[1]);
    p.own = viewDistance(clip[2] / clip[3], d.values[kWaterDepth]);
}

// normalise3 of each of four vectors, one lane each: the same operations as on one.
[[gnu::always_inline]] inline void normaliseLanes(__m128 v[3]) {
    const __m128 length = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], v[0]), _mm_mul_ps(v[1], v[1])), _mm_mul_ps(v[2], v[2])));
    const __m128 divide = _mm_cmpge_ps(length, _mm_set1_ps(kNormaliseEpsilon));
    for (u32 k = 0; k < 3; ++k)
        v[k] = _mm_or_ps(_mm_and_ps(divide, _mm_div_ps(v[k], length)), _mm_andnot_ps(divide, v[k]));
}

// surfacePoint for pixels `first` to `first + 3` of a run (those past its end made of zeros).
// The points' members by lane, in kSurfaceLanes' order.
enum SurfaceLane : u32 {
    kLaneN,
    kLaneToEye = 3,
    kLaneFacing = 6,
    kLaneCos,
    kLaneU,
    kLaneV,
    kLaneMirroredV,
    kLaneOwn
};
constexpr u32 kSurfaceLanes = 12;
using SurfaceLanes = f32[kSurfaceLanes][4];

// `out` null: the lanes alone.
void surfacePoints(const RowShading& row, const RoutineDrawData& d, u32 first,
                   const f32 (*slopes)[kRowPixels], SurfacePoint* out, SurfaceLanes& made) {
    // The run's pixels of the group; those past its end 0.
    const u32 inRun = (1u << std::min(4u, row.count - first)) - 1;
    const auto slopeLane = [&](u32 k) { return _mm_load_ps(slopes[k] + first); };
    const auto inputLane = [&](u32 r, u32 k) {
        return lanesOf(inRun, [&](u32 j) { return row.inputs[first + j][r][k]; });
    };
    const __m128 lanes[9] = {slopeLane(0),    slopeLane(1),    inputLane(0, 0),
                             inputLane(0, 1), inputLane(0, 2), inputLane(1, 0),
                             inputLane(1, 1), inputLane(1, 2), inputLane(1, 3)};
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    __m128 n[3] = {_mm_xor_ps(lanes[0], sign), one, _mm_xor_ps(lanes[1], sign)};
    normaliseLanes(n);
    const f32* eye = d.values[kWaterEye];
    __m128 toEye[3];
    for (u32 k = 0; k < 3; ++k)
        toEye[k] = _mm_sub_ps(_mm_set1_ps(eye[k]), lanes[2 + k]);
    normaliseLanes(toEye);
    const __m128 facing = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], toEye[0]), _mm_mul_ps(n[1], toEye[1])),
                                     _mm_mul_ps(n[2], toEye[2]));
    const __m128 cosAngle = _mm_min_ps(_mm_andnot_ps(sign, facing), one);
    const __m128 w = lanes[8];
    const __m128 sx = _mm_add_ps(_mm_mul_ps(_mm_div_ps(lanes[5], w), half), half);
    const __m128 sy = _mm_sub_ps(half, _mm_mul_ps(_mm_div_ps(lanes[6], w), half));
    const f32* rect = d.values[kWaterBlock + 1];
    const __m128 left = _mm_set1_ps(rect[0]), top = _mm_set1_ps(rect[1]);
    const __m128 across = _mm_set1_ps(rect[2] - rect[0]), down = _mm_set1_ps(rect[3] - rect[1]);
    const __m128 u = _mm_add_ps(left, _mm_mul_ps(sx, across)), v = _mm_add_ps(top, _mm_mul_ps(sy, down));
    const __m128 mirroredV = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(one, sy), down));
    // viewDistance: terms[1] / (z - terms[0]), 0 where that is 0.
    const __m128 below = _mm_sub_ps(_mm_div_ps(lanes[7], w), _mm_set1_ps(d.values[kWaterDepth][0]));
    const __m128 own = _mm_and_ps(_mm_cmpneq_ps(below, _mm_setzero_ps()),
                                  _mm_div_ps(_mm_set1_ps(d.values[kWaterDepth][1]), below));
    const __m128 all[kSurfaceLanes] = {n[0],   n[1],     n[2], toEye[0], toEye[1],  toEye[2],
                                       facing, cosAngle, u,    v,        mirroredV, own};
    for (u32 k = 0; k < kSurfaceLanes; ++k)
        _mm_store_ps(made[k], all[k]);
    for (u32 j = 0; j < 4 && out != nullptr; ++j) {
        SurfacePoint& p = out[j];
        p.n[0] = made[0][j];
        p.n[1] = made[1][j];
        p.n[2] = made[2][j];
        p.toEye[0] = made[3][j];
        p.toEye[1] = made[4][j];
        p.toEye[2] = made[5][j];
        p.facing = made[6][j];
        p.cosAngle = made[7][j];
        p.u = made[8][j];
        p.v = made[9][j];
        p.mirroredV = made[10][j];
        p.own = made[11][j];
    }
}

#if defined(__AVX2__)
// surfacePoints' lanes of the two whole groups of four from `first`, eight lanes at once: each
// lane the same operations in their order, so its divides go two groups an instruction.
void surfacePointsEight(const RowShading& row, const RoutineDrawData& d, u32 first,
                        const f32 (*slopes)[kRowPixels], SurfaceLanes* made) {
    const auto inputLane = [&](u32 r, u32 k) {
        const auto at = [&](u32 j) { return row.inputs[first + j][r][k]; };
        return _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
    };
    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 epsilon = _mm256_set1_ps(kNormaliseEpsilon);
    const auto normalise = [&](__m256 v[3]) {
        const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
        const __m256 divide = _mm256_cmp_ps(length, epsilon, _CMP_GE_OS);
        for (u32 k = 0; k < 3; ++k)
            v[k] = _mm256_blendv_ps(v[k], _mm256_div_ps(v[k], length), divide);
    };
    __m256 n[3] = {_mm256_xor_ps(_mm256_loadu_ps(slopes[0] + first), sign), one,
                   _mm256_xor_ps(_mm256_loadu_ps(slopes[1] + first), sign)};
    normalise(n);
    const f32* eye = d.values[kWaterEye];
    __m256 toEye[3];
    for (u32 k = 0; k < 3; ++k)
        toEye[k] = _mm256_sub_ps(_mm256_set1_ps(eye[k]), inputLane(0, k));
    normalise(toEye);
    const __m256 facing =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n[0], toEye[0]), _mm256_mul_ps(n[1], toEye[1])),
                      _mm256_mul_ps(n[2], toEye[2]));
    const __m256 cosAngle = _mm256_min_ps(_mm256_andnot_ps(sign, facing), one);
    const __m256 w = inputLane(1, 3);
    const __m256 sx = _mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(inputLane(1, 0), w), half), half);
    const __m256 sy = _mm256_sub_ps(half, _mm256_mul_ps(_mm256_div_ps(inputLane(1, 1), w), half));
    const f32* rect = d.values[kWaterBlock + 1];
    const __m256 left = _mm256_set1_ps(rect[0]), top = _mm256_set1_ps(rect[1]);
    const __m256 across = _mm256_set1_ps(rect[2] - rect[0]), down = _mm256_set1_ps(rect[3] - rect[1]);
    const __m256 u = _mm256_add_ps(left, _mm256_mul_ps(sx, across)),
                 v = _mm256_add_ps(top, _mm256_mul_ps(sy, down));
    const __m256 mirroredV = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(one, sy), down));
    const __m256 below =
        _mm256_sub_ps(_mm256_div_ps(inputLane(1, 2), w), _mm256_set1_ps(d.values[kWaterDepth][0]));
    const __m256 own = _mm256_and_ps(_mm256_cmp_ps(below, _mm256_setzero_ps(), _CMP_NEQ_UQ),
                                     _mm256_div_ps(_mm256_set1_ps(d.values[kWaterDepth][1]), below));
    const __m256 all[kSurfaceLanes] = {n[0],   n[1],     n[2], toEye[0], toEye[1],  toEye[2],
                                       facing, cosAngle, u,    v,        mirroredV, own};
    for (u32 k = 0; k < kSurfaceLanes; ++k) {
        _mm_store_ps(made[0][k], _mm256_castps256_ps128(all[k]));
        _mm_store_ps(made[1][k], _mm256_extractf128_ps(all[k], 1));
    }
}
#endif

// Where a point reads the reflection and the refraction: moved along the normal by their
// distortion scales (block register 0's x and y).
[[gnu::always_inline]] inline void reflectionAt(const SurfacePoint& p, const f32 (*block)[4], f32& u,
                                                f32& v) {
    u = p.u + p.n[0] * block[0][0];
    v = p.mirroredV - p.n[2] * block[0][0];
}
[[gnu::always_inline]] inline void refractionAt(const SurfacePoint& p, const f32 (*block)[4], f32& u,
                                                f32& v) {
    u = p.u - p.n[0] * block[0][1];
    v = p.v - p.n[2] * block[0][1];
}

// Lane j of surfacePoints' lanes as its point.
[[gnu::always_inline]] inline SurfacePoint pointOf(const SurfaceLanes& made, u32 j) {
    SurfacePoint p;
    p.n[0] = made[kLaneN][j];
    p.n[1] = made[kLaneN + 1][j];
    p.n[2] = made[kLaneN + 2][j];
    p.toEye[0] = made[kLaneToEye][j];
    p.toEye[1] = made[kLaneToEye + 1][j];
    p.toEye[2] = made[kLaneToEye + 2][j];
    p.facing = made[kLaneFacing][j];
    p.cosAngle = made[kLaneCos][j];
    p.u = made[kLaneU][j];
    p.v = made[kLaneV][j];
    p.mirroredV = made[kLaneMirroredV][j];
    p.own = made[kLaneOwn][j];
    return p;
}

// The surface's colour at a pixel from its point.
template <class C>
void surfaceColour(C& c, const RoutineDrawData& d, const WaterRun* run, const f32* world,
                   const SurfacePoint& p) {
    const f32* flags = d.values[kWaterFlags];
    const f32(*block)[4] = d.values + kWaterBlock;
    const f32* n = p.n;
    const f32* toEye = p.toEye;
    const f32 exponent = 5.0f * block[2][3];
    const f32 bias = block[3][1];
    const f32 fresnel = saturate(bias + (1.0f - bias) * block[3][0] * std::pow(1.0f - p.cosAngle, exponent));
    const f32 u = p.u, v = p.v;
    f32 reflection[4] = {0, 0, 0, 1}, refraction[4] = {0, 0, 0, 1};
    if (samplerBound(c, kSurfaceSamplerReflection)) {
        f32 at[2];
        reflectionAt(p, block, at[0], at[1]);
        sampleAt(c, d, kSurfaceSamplerReflection, at[0], at[1], reflection);
        for (u32 k = 0; k < 3; ++k)
            reflection[k] *= block[2][k];
    }
    if (samplerBound(c, kSurfaceSamplerRefraction)) {
        f32 at[2];
        refractionAt(p, block, at[0], at[1]);
        sampleAt(c, d, kSurfaceSamplerRefraction, at[0], at[1], refraction);
    }
    // The depth of water behind the surface takes the refraction toward the fog's colour.
    const bool bubbles = d.words[kWaterBubbleMode] != 0;
    const std::optional<f32> depth =
        flags[2] != 0.0f || bubbles ? waterDepthAt(c, d, u, v, p.own) : std::nullopt;
    if (flags[2] != 0.0f && depth) {
        const f32* fog = d.values[kWaterFog];
        const f32 share = saturate((*depth - d.values[kWaterFog + 1][0]) * d.values[kWaterFog + 1][1]);
        for (u32 k = 0; k < 3; ++k)
            refraction[k] += (fog[k] - refraction[k]) * share;
    }
    f32 colour[4] = {0, 0, 0, 1};
    for (u32 k = 0; k < 3; ++k)
        colour[k] = refraction[k] + (reflection[k] - refraction[k]) * fresnel;
    if (bubbles) {
        f32 bubble[4];
        bubblesAt(c, d, world[0], world[2], depth, bubble);
        for (u32 k = 0; k < 3; ++k)
            colour[k] += (bubble[k] - colour[k]) * bubble[3];
    }
    f32 shadowShare = 0.0f;
    if (flags[3] != 0.0f && samplerBound(c, kSurfaceSamplerShadow)) {
        f32 mask[4];
        sampleAt(c, d, kSurfaceSamplerShadow, u, v, mask);
        shadowShare = saturate(mask[0]);
        for (u32 k = 0; k < 3; ++k)
            colour[k] += (d.values[kWaterShadow][k] - colour[k]) * shadowShare;
    }
    const f32 shininess = block[3][3];
    if (shininess > 0.0f && registersOf(c) != nullptr) {
        const f32 facing = p.facing;
        const f32 up[3] = {facing < 0.0f ? -n[0] : n[0], facing < 0.0f ? -n[1] : n[1],
                           facing < 0.0f ? -n[2] : n[2]};
        for (u32 s = 0; s < kLightSlots; ++s) {
            if ((d.words[kWaterLights] >> s & 1) == 0)
                continue;
            const f32* light = registersOf(c)[static_cast<u32>(d.values[kWaterLightAt + s / 4][s % 4])];
            const LightKind kind = run != nullptr ? run->kinds[s] : lightKindOf(light);
            const LightTerm t = run != nullptr && kind == LightKind::Infinite ? run->infinite[s]
                                                                              : lightTerm(light, kind, world);
            // The mask is the sun's shadow: no sun glints where it falls.
            const f32 lit = kind == LightKind::Infinite ? 1.0f - shadowShare : 1.0f;
            const f32 highlight = lit * t.attenuation * blinnPhong(up, t.toLight, toEye, shininess);
            for (u32 k = 0; k < 3; ++k)
                colour[k] += light[8 + k] * highlight;
        }
    }
    writeEncoded(c, d, colour);
}

// What surfaceColours needs of a draw's lights: every lit slot's light is infinite, its term and
// colour taken once a run.
struct SurfaceLights {
    u32 count = 0;
    LightTerm terms[kLightSlots];
    const f32* colours[kLightSlots] = {};
};

// saturate of four lanes: minps keeps its second operand where either is NaN, as saturate's
// compare does.
[[gnu::always_inline]] inline __m128 saturateLanes(__m128 x) {
    return _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(1.0f)), _mm_setzero_ps());
}

// a + (b - a) x t by lane, as the scalar mixes are written.
[[gnu::always_inline]] inline __m128 mixLanes(__m128 a, __m128 b, __m128 t) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t));
}

// Four pixels' texels (a pixel a row) as four channel lanes.
[[gnu::always_inline]] inline void channelLanes(const f32 (*texels)[4], __m128 out[4]) {
    out[0] = _mm_loadu_ps(texels[0]);
    out[1] = _mm_loadu_ps(texels[1]);
    out[2] = _mm_loadu_ps(texels[2]);
    out[3] = _mm_loadu_ps(texels[3]);
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
}

// bubblesAt for the pixels of `drawn`'s lanes of the group from `first`, four at once, by channel:
// each lane bubblesAt's operations in their order, `depth` the water behind where `hasDepth` is set.
// False, with nothing read, where a bubble map is not bilinear over one level (or unbound).
// Where the mask passes +0 the share is +0 whatever the bubble's texel, and a texel of a map of unit
// channels inside the lanes' reach is finite and not below +0: the colour then moves by
// (texel - colour) x +0, which is the same as for a texel of +0. Such lanes of the bubble maps are
// left unread at +0.
bool bubblesFour(RowShading& row, const RoutineDrawData& d, u32 first, u32 drawn, __m128 depth,
                 __m128 hasDepth, __m128 out[4]) {
    const u32 mode = d.words[kWaterBubbleMode];
    const u32 layers = mode == kWaterBubbleFlat ? 1 : 2;
    for (u32 k = 0; k < 3; ++k) {
        const RowSampler::Kind kind = row.samplers[kSurfaceSamplerBubble + k].kind;
        if ((k < layers || k == 2) && kind != RowSampler::Kind::Linear && kind != RowSampler::Kind::Nothing)
            return false;
    }
    const f32* scales = d.values[kWaterBubble];
    const f32* fade = d.values[kWaterBubble + 1];
    const f32* offsets = d.values[kWaterBubble + 2];
    const f32* rest = d.values[kWaterBubbleRest];
    const f32* decode = d.values[kWaterBubbleDecode];
    const __m128 x = lanesOf(drawn, [&](u32 j) { return row.inputs[first + j][0][0]; });
    const __m128 z = lanesOf(drawn, [&](u32 j) { return row.inputs[first + j][0][2]; });
    __m128 p[2] = {x, z};
    if (d.words[kWaterBubbleAlong] != 0) {
        const __m128 c = _mm_set1_ps(rest[2]), s = _mm_set1_ps(rest[3]);
        p[0] = _mm_add_ps(_mm_mul_ps(x, c), _mm_mul_ps(z, s));
        p[1] = _mm_sub_ps(_mm_mul_ps(z, c), _mm_mul_ps(x, s));
    }
    // A map's texels at p x scale + offset + shift, by channel, read for the lanes of `drawn` but
    // those of `unread` where the map's texels there are unit channels; 1 where it is unbound.
    const auto read = [&](u32 sampler, f32 scale, f32 offsetU, f32 offsetV, f32 shiftU, f32 shiftV,
                          u32 unread, __m128 texel[4]) {
        const RowSampler& s = row.samplers[sampler];
        if (s.kind == RowSampler::Kind::Nothing) {
            texel[0] = texel[1] = texel[2] = texel[3] = _mm_set1_ps(1.0f);
            return;
        }
        alignas(16) f32 u[4], v[4];
        const __m128 k = _mm_set1_ps(scale);
        const __m128 lu =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], k), _mm_set1_ps(offsetU)), _mm_set1_ps(shiftU));
        const __m128 lv =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[1], k), _mm_set1_ps(offsetV)), _mm_set1_ps(shiftV));
        _mm_store_ps(u, lu);
        _mm_store_ps(v, lv);
        u32 taken = drawn;
        if (unread != 0 && s.channels != nullptr && s.channels->unitChannels && !s.channels->half) {
            // The lanes whose steps the bilinear forms take in lanes: a sum of unit texels (or the
            // border's) by weights of 0 to 1.
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            const __m128 coordReach = _mm_set1_ps(65536.0f), texelReach = _mm_set1_ps(4194304.0f);
            const __m128 near = _mm_and_ps(
                _mm_and_ps(_mm_cmple_ps(_mm_and_ps(lu, magnitude), coordReach),
                           _mm_cmple_ps(_mm_and_ps(lv, magnitude), coordReach)),
                _mm_and_ps(
                    _mm_cmple_ps(_mm_and_ps(_mm_mul_ps(lu, _mm_set1_ps(s.widthF)), magnitude), texelReach),
                    _mm_cmple_ps(_mm_and_ps(_mm_mul_ps(lv, _mm_set1_ps(s.heightF)), magnitude), texelReach)));
            taken &= ~(unread & static_cast<u32>(_mm_movemask_ps(near)));
        }
        f32 texels[4][4] = {};
        if (taken != 0) {
            rowLinear4(s, u, v, taken, texels);
            const u32 word = static_cast<u32>(decode[sampler - kSurfaceSamplerBubble]);
            for (u32 j = 0; j < 4; ++j)
                if ((taken >> j & 1) != 0)
                    decodeColour(word, texels[j]);
        }
        channelLanes(texels, texel);
    };
    __m128 mask[4];
    read(kSurfaceSamplerBubbleMask, fade[2], offsets[2], offsets[3], fade[3], fade[3], 0, mask);
    const __m128 masked =
        saturateLanes(_mm_add_ps(_mm_mul_ps(mask[0], _mm_set1_ps(rest[1])), _mm_set1_ps(rest[0])));
    const u32 none = static_cast<u32>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(masked), _mm_setzero_si128()))));
    __m128 bubble[4];
    read(kSurfaceSamplerBubble, scales[0], offsets[0], offsets[1], 0.0f, 0.0f, none, bubble);
    if (mode != kWaterBubbleFlat) {
        __m128 second[4];
        read(kSurfaceSamplerBubble2, scales[1], offsets[0], offsets[1], scales[2], scales[3], none, second);
        for (u32 k = 0; k < 4; ++k)
            bubble[k] = mode == kWaterBubbleLayered
                            ? _mm_mul_ps(_mm_add_ps(bubble[k], second[k]), _mm_set1_ps(0.5f))
                            : _mm_mul_ps(bubble[k], second[k]);
    }
    const __m128 faded =
        _mm_sub_ps(_mm_set1_ps(1.0f),
                   saturateLanes(_mm_add_ps(_mm_mul_ps(depth, _mm_set1_ps(fade[0])), _mm_set1_ps(fade[1]))));
    const __m128 kept = _mm_or_ps(_mm_and_ps(hasDepth, faded), _mm_andnot_ps(hasDepth, _mm_set1_ps(1.0f)));
    out[0] = bubble[0];
    out[1] = bubble[1];
    out[2] = bubble[2];
    out[3] = _mm_mul_ps(_mm_mul_ps(saturateLanes(bubble[3]), masked), kept);
    return true;
}

// waterDepthAt of the lanes of `drawn` (bit j, lane j) at the points' (u, v), four at once, where the
// scene depth is point sampled and each lane's texel lies inside it: the texel's depth as
// sampledDepth takes it, its view distance as viewDistance works it out. False, with nothing read,
// otherwise.
bool waterDepthsFour(const RowShading& row, const RoutineDrawData& d, u32 drawn, const SurfaceLanes& lanes,
                     f32 out[4]) {
    const RowSampler& s = row.samplers[kSurfaceSamplerDepth];
    const u32 word = d.words[kDataDecode0 + kSurfaceSamplerDepth];
    const bool codes = (word & kDecodeModeMask) == kEncodeDepth24;
    if (d.values[kWaterDepth][2] == 0.0f || s.kind != RowSampler::Kind::Point || s.channels == nullptr ||
        s.bits == nullptr || (codes && !depthBytesOf(s)))
        return false;
    // Lanes not drawn read at 0: only the drawn ones' texels must lie inside.
    const __m128 taken = _mm_castsi128_ps(
        _mm_setr_epi32(-static_cast<s32>(drawn & 1), -static_cast<s32>(drawn >> 1 & 1),
                       -static_cast<s32>(drawn >> 2 & 1), -static_cast<s32>(drawn >> 3 & 1)));
    const DepthLanes u = DepthLanes(_mm_and_ps(taken, _mm_load_ps(lanes[kLaneU])));
    const DepthLanes v = DepthLanes(_mm_and_ps(taken, _mm_load_ps(lanes[kLaneV])));
    __m128i i, j;
    if (!pointTexels4(u, s.widthF, i) || !pointTexels4(v, s.heightF, j))
        return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i outside = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi32(i, zero), _mm_cmplt_epi32(j, zero)),
        _mm_or_si128(_mm_cmplt_epi32(i, _mm_set1_epi32(static_cast<s32>(s.width))) ^ _mm_set1_epi32(-1),
                     _mm_cmplt_epi32(j, _mm_set1_epi32(static_cast<s32>(s.height))) ^ _mm_set1_epi32(-1)));
    if (_mm_movemask_epi8(outside) != 0)
        return false;
    alignas(16) s32 x[4], y[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(y), j);
    const ChannelTables& t = *s.channels;
    const u32 bytes = t.texelBytes;
    const __m128 behind = lanesOf(drawn, [&](u32 l) {
        const u64 texel = texelWordAt(
            s.bits + static_cast<size_t>(y[l]) * s.rowPitch + static_cast<size_t>(x[l]) * bytes, bytes);
        // A 24-bit code in the bytes, else the sample's red as texelDepth takes it.
        return codes ? depthOfCode(depthCodeOf(t, texel)) : rowChannel(t, t.value, texel, 0);
    });
    // viewDistance(behind) - own.
    const __m128 below = _mm_sub_ps(behind, _mm_set1_ps(d.values[kWaterDepth][0]));
    const __m128 distance = _mm_and_ps(_mm_cmpneq_ps(below, _mm_setzero_ps()),
                                       _mm_div_ps(_mm_set1_ps(d.values[kWaterDepth][1]), below));
    _mm_store_ps(out, _mm_sub_ps(distance, _mm_load_ps(lanes[kLaneOwn])));
    return true;
}

// Bilinear samples of an 8-bit level whose channels read as byte / 255 (UnitLinearRow::takes) at
// a run's coordinates, where the pixels' corners lie on the same two rows of texels at the same
// weight (a map of the screen read along a screen row): the texels of those rows in the columns
// the run reads made whole once (each byte / 255 in its byte's lane), each pixel's corners summed
// from them as rowLinear sums them, in its corners' order and with its weights. On a texel's centre
// rowLinear gives the texel itself, which the sum gives too: the other corners add +0 (a channel is
// finite and not below 0). A pixel whose steps differ, or whose corners leave the level (or the
// rows' reach), is read through rowLinear.
struct LinearRows {
    static constexpr u32 kColumns = 2 * kRowPixels + 2;
    static constexpr u32 kGroups = kRowPixels / 4;

    explicit LinearRows(const RowSampler& sampler) : s(sampler) {}

    // Sets the rows up for the pixels of `drawn` (bit i, pixel i) of a run of `count` at (u[i], v[i]).
    void hold(const f32* u, const f32* v, u64 drawn, u32 count) {
        coordU = u;
        coordV = v;
        held = 0;
        LaneInts low = LaneInts{} + 0x7FFFFFFF, high = LaneInts{} - 1;
        bool found = false;
        // The steps of the pixels from i of `mask` (bit j, pixel i + j), four or eight lanes at once:
        // each lane the same operations. False where the rows found lie outside the level.
        const auto steps = [&]<class Floats, class Ints>(u32 i, u32 mask, Floats cu, Floats cv, Ints lane,
                                                         Ints& lowest, Ints& highest) {
            constexpr u32 kLanes = sizeof(Floats) / sizeof(f32);
            const Ints none = {};
            const Floats coordReach = Floats{} + UnitLinearRow::kCoordReach[0],
                         texelReach = Floats{} + UnitLinearRow::kTexelReach[0];
            const auto bits = [](Ints m) {
#if defined(__AVX2__)
                if constexpr (kLanes == 8)
                    return static_cast<u32>(__builtin_ia32_movmskps256(std::bit_cast<WideLanes>(m)));
                else
#endif
                    return static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(m)));
            };
            const Floats tu = cu * s.widthF, tv = cv * s.heightF;
            const Ints reach = lanesWithin(cu, coordReach) & lanesWithin(cv, coordReach) &
                               lanesWithin(tu, texelReach) & lanesWithin(tv, texelReach);
            const Ints stepsU = linearStepsOf(std::bit_cast<Floats>(std::bit_cast<Ints>(tu) & reach));
            const Ints stepsV = linearStepsOf(std::bit_cast<Floats>(std::bit_cast<Ints>(tv) & reach));
            const Ints taken = ((none + static_cast<s32>(mask)) >> lane & 1) != none;
            const u32 reached = bits(reach & taken);
            if (!found && reached != 0) {
                // The rows of the first pixel that reaches them: inside the level, or none.
                rowSteps = stepsV[__builtin_ctz(reached)];
                found = true;
                const s32 y = rowSteps >> 8;
                const bool stepY = (rowSteps & 255) != 0;
                if (static_cast<u32>(y) >= s.height - stepY)
                    return false;
            }
            if (!found)
                return true;
            const Ints x = stepsU >> 8, fraction = stepsU & 255;
            const Ints right = x + (fraction != none ? 1 : 0);
            // A lane before the rows are found reaches nothing, so is not lined.
            const Ints ok = reach & taken & (stepsV == none + rowSteps) & (x >= none) &
                            (right < none + static_cast<s32>(s.width));
            const u32 lines = bits(ok);
            for (u32 h = 0; h < kLanes / 4; ++h) {
                const u32 g = i / 4 + h;
                for (u32 j = 0; j < 4; ++j) {
                    lowU[g][j] = x[4 * h + j];
                    fractionU[g][j] = fraction[4 * h + j];
                }
                lined[g] = lines >> (4 * h) & 15;
            }
            const Ints lower = ok ? x : none + 0x7FFFFFFF, higher = ok ? right : none - 1;
            lowest = lower < lowest ? lower : lowest;
            highest = highest < higher ? higher : highest;
            return true;
        };
        u32 i = 0;
#if defined(__AVX2__)
        // Two whole groups a time while the coordinates have them.
        WideInts low8 = WideInts{} + 0x7FFFFFFF, high8 = WideInts{} - 1;
        const u32 whole = (count + 3) / 4 * 4;
        for (; i + 8 <= whole; i += 8) {
            lined[i / 4] = lined[i / 4 + 1] = 0;
            const u32 mask =
                static_cast<u32>(drawn >> i) & (i + 8 <= count ? 0xFFu : (1u << (count - i)) - 1);
            if (mask == 0)
                continue;
            WideLanes cu, cv;
            std::memcpy(&cu, u + i, sizeof cu);
            std::memcpy(&cv, v + i, sizeof cv);
            if (!steps(i, mask, cu, cv, WideInts{0, 1, 2, 3, 4, 5, 6, 7}, low8, high8))
                return;
        }
        for (u32 j = 0; j < 4; ++j) {
            low[j] = std::min(low8[j], low8[j + 4]);
            high[j] = std::max(high8[j], high8[j + 4]);
        }
#endif
        for (; i < count; i += 4) {
            // A group before the rows are found (or with nothing drawn) reads nothing from them.
            lined[i / 4] = 0;
            const u32 mask = static_cast<u32>(drawn >> i) & (i + 4 <= count ? 0xFu : (1u << (count - i)) - 1);
            if (mask == 0)
                continue;
            TexelLanes cu, cv;
            std::memcpy(&cu, u + i, sizeof cu);
            std::memcpy(&cv, v + i, sizeof cv);
            if (!steps(i, mask, cu, cv, LaneInts{0, 1, 2, 3}, low, high))
                return;
        }
        if (!found)
            return;
        first = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
        const s32 last = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
        if (last < first || static_cast<u32>(last - first + 1) > kColumns)
            return;
        const u32 columns = static_cast<u32>(last - first + 1);
        const s32 y = rowSteps >> 8;
        const u8* line = s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(first) * 4;
        unitTexels(line, columns, top);
        bottom = top;
        if ((rowSteps & 255) != 0) {
            unitTexels(line + s.rowPitch, columns, below);
            bottom = below;
        }
        weightV = static_cast<f32>(rowSteps & 255) * (1.0f / 256.0f);
        held = 1;
    }

    // UnitLinearRow::bytes of the `count` texels from `line` into out, two texels an instruction
    // where there are eight lanes: each lane the same conversion and divide.
    [[gnu::always_inline]] static void unitTexels(const u8* line, u32 count, TexelLanes* out) {
        u32 c = 0;
#if defined(__AVX2__)
        const __m256 units = _mm256_set1_ps(255.0f);
        for (; c + 2 <= count; c += 2) {
            const __m256i bytes =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 4 * c)));
            _mm256_storeu_ps(reinterpret_cast<f32*>(out + c),
                             _mm256_div_ps(_mm256_cvtepi32_ps(bytes), units));
        }
#endif
        for (; c < count; ++c)
            out[c] = UnitLinearRow::bytes(line + 4 * c);
    }

    // The samples of the run's pixels `at` to `at` + 3 of `mask` (bit j, pixel at + j) into out[j].
    [[gnu::always_inline]] void read4(u32 at, u32 mask, f32 (*out)[4]) const {
        const u32 g = at / 4;
        const u32 fromRows = held != 0 ? lined[g] & mask : 0;
        if (fromRows != 0) {
            const TexelLanes weightU = __builtin_convertvector(fractionU[g], TexelLanes) * (1.0f / 256.0f);
            const TexelLanes lowerU = 1.0f - weightU;
            const f32 lowerV = 1.0f - weightV;
            // cornerWeights' products, a pixel a lane.
            const TexelLanes w00 = lowerU * lowerV, w10 = weightU * lowerV, w01 = lowerU * weightV,
                             w11 = weightU * weightV;
            const LaneInts column = lowU[g] - first;
            const LaneInts right = column + (fractionU[g] != LaneInts{} ? 1 : 0);
            u32 single = fromRows;
#if defined(__AVX2__)
            // Two pixels' sums in eight lanes, each half its pixel's products and sums in order.
            const auto pair = [&](u32 j) {
                const __m256i spread = j == 0 ? _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)
                                              : _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
                const auto weights = [&](TexelLanes w) {
                    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(std::bit_cast<__m128>(w)), spread);
                };
                const auto corners = [&](const TexelLanes* line, s32 a, s32 b) {
                    return _mm256_insertf128_ps(_mm256_castps128_ps256(std::bit_cast<__m128>(line[a])),
                                                std::bit_cast<__m128>(line[b]), 1);
                };
                const s32 c0 = column[j], r0 = right[j], c1 = column[j + 1], r1 = right[j + 1];
                __m256 sum = _mm256_mul_ps(corners(top, c0, c1), weights(w00));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(corners(top, r0, r1), weights(w10)));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(corners(bottom, c0, c1), weights(w01)));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(corners(bottom, r0, r1), weights(w11)));
                const __m256 texels = _mm256_permute_ps(sum, _MM_SHUFFLE(3, 0, 1, 2));
                _mm_storeu_ps(out[j], _mm256_castps256_ps128(texels));
                _mm_storeu_ps(out[j + 1], _mm256_extractf128_ps(texels, 1));
            };
            for (u32 j = 0; j < 4; j += 2)
                if ((single >> j & 3) == 3) {
                    pair(j);
                    single &= ~(3u << j);
                }
#endif
            for (u32 j = 0; j < 4; ++j) {
                if ((single >> j & 1) == 0)
                    continue;
                const s32 c = column[j], r = right[j];
                TexelLanes sum = top[c] * w00[j];
                sum += top[r] * w10[j];
                sum += bottom[c] * w01[j];
                sum += bottom[r] * w11[j];
                const TexelLanes texel = UnitLinearRow::ordered(sum);
                std::memcpy(out[j], &texel, sizeof texel);
            }
        }
        for (u32 j = 0; j < 4; ++j)
            if ((mask >> j & 1) != 0 && (fromRows >> j & 1) == 0) {
                const f32 coord[4] = {coordU[at + j], coordV[at + j], 0.0f, 0.0f};
                rowLinear(s, coord, out[j]);
            }
    }

    const RowSampler& s;
    const f32 *coordU = nullptr, *coordV = nullptr;
    u32 held = 0;
    s32 rowSteps = 0, first = 0;
    f32 weightV = 0.0f;
    u32 lined[kGroups];
    LaneInts lowU[kGroups], fractionU[kGroups];
    const TexelLanes* bottom = nullptr;
    TexelLanes top[kColumns], below[kColumns];
};

// The reflection, refraction and shadow maps' reads of a run, by LinearRows where they take them.
struct SurfaceReads {
    explicit SurfaceReads(const RowShading& row)
        : rows{LinearRows(row.samplers[kSurfaceSamplerRefraction]),
               LinearRows(row.samplers[kSurfaceSamplerReflection]),
               LinearRows(row.samplers[kSurfaceSamplerShadow])} {}
    static constexpr u32 slotOf(u32 sampler) {
        return sampler == kSurfaceSamplerRefraction ? 0 : sampler == kSurfaceSamplerReflection ? 1 : 2;
    }
    LinearRows rows[3];
    alignas(16) f32 u[3][kRowPixels], v[3][kRowPixels];
};

// surfaceColour for the pixels of `drawn`'s lanes of the group from `first`, four at once where
// the pixels do the same: each lane the operations of surfaceColour in their order; std::pow a
// lane at a time, the maps' samples through `reads` where it holds their rows, else a lane at a
// time.
void surfaceColours(RowShading& row, const RoutineDrawData& d, const SurfaceLights& lights,
                    const SurfaceReads* reads, u32 first, u32 drawn, const SurfaceLanes& lanes) {
    const f32* flags = d.values[kWaterFlags];
    const f32(*block)[4] = d.values + kWaterBlock;
    const auto lane = [&](u32 k) { return _mm_load_ps(lanes[k]); };
    const auto pixelOf = [&](u32 j) {
        return RowPixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
    };
    const __m128 one = _mm_set1_ps(1.0f);
    const f32 exponent = 5.0f * block[2][3];
    const f32 bias = block[3][1];
    alignas(16) f32 rest[4];
    _mm_store_ps(rest, _mm_sub_ps(one, lane(kLaneCos)));
    const __m128 powers = lanesOf(drawn, [&](u32 j) { return std::pow(rest[j], exponent); });
    const __m128 fresnel = saturateLanes(
        _mm_add_ps(_mm_set1_ps(bias), _mm_mul_ps(_mm_set1_ps((1.0f - bias) * block[3][0]), powers)));
    // Each map's sample by pixel, then by channel.
    const auto read = [&](u32 sampler, auto at, __m128 out[4]) {
        if (row.samplers[sampler].kind == RowSampler::Kind::Nothing) {
            out[0] = out[1] = out[2] = _mm_setzero_ps();
            out[3] = one;
            return false;
        }
        f32 texels[4][4] = {};
        const LinearRows* rows = reads != nullptr ? &reads->rows[SurfaceReads::slotOf(sampler)] : nullptr;
        if (rows != nullptr && rows->held != 0) {
            // sampleAt's sample of a bilinear map is rowLinear's.
            rows->read4(first, drawn, texels);
            const u32 word = sampler < 4 ? d.words[kDataDecode0 + sampler] : 0u; // as sampleAt decodes
            for (u32 j = 0; j < 4; ++j)
                if ((drawn >> j & 1) != 0)
                    decodeColour(word, texels[j]);
        } else {
            for (u32 j = 0; j < 4; ++j)
                if ((drawn >> j & 1) != 0) {
                    RowPixel pixel = pixelOf(j);
                    f32 u, v;
                    at(j, u, v);
                    sampleAt(pixel, d, sampler, u, v, texels[j]);
                }
        }
        channelLanes(texels, out);
        return true;
    };
    __m128 reflection[4], refraction[4];
    if (read(
            kSurfaceSamplerReflection,
            [&](u32 j, f32& u, f32& v) { reflectionAt(pointOf(lanes, j), block, u, v); }, reflection))
        for (u32 k = 0; k < 3; ++k)
            reflection[k] = _mm_mul_ps(reflection[k], _mm_set1_ps(block[2][k]));
    read(
        kSurfaceSamplerRefraction,
        [&](u32 j, f32& u, f32& v) { refractionAt(pointOf(lanes, j), block, u, v); }, refraction);
    // The depth of water behind each pixel, where there is one.
    const bool bubbles = d.words[kWaterBubbleMode] != 0;
    // depth (0 where none) and set (every bit where there is one) by lane.
    // The lanes with a depth (bit j, lane j): their depths are depthLanes'.
    u32 hasDepth = 0;
    alignas(16) f32 depthLanes[4] = {};
    __m128 depth = _mm_setzero_ps(), set = _mm_setzero_ps();
    if ((flags[2] != 0.0f || bubbles) && waterDepthsFour(row, d, drawn, lanes, depthLanes)) {
        set = _mm_castsi128_ps(_mm_setr_epi32(-static_cast<s32>(drawn & 1), -static_cast<s32>(drawn >> 1 & 1),
                                              -static_cast<s32>(drawn >> 2 & 1),
                                              -static_cast<s32>(drawn >> 3 & 1)));
        depth = _mm_and_ps(set, _mm_load_ps(depthLanes));
        hasDepth = drawn;
    } else if (flags[2] != 0.0f || bubbles) {
        alignas(16) u32 depthSet[4] = {};
        for (u32 j = 0; j < 4; ++j)
            if ((drawn >> j & 1) != 0) {
                RowPixel pixel = pixelOf(j);
                const std::optional<f32> behind =
                    waterDepthAt(pixel, d, lanes[kLaneU][j], lanes[kLaneV][j], lanes[kLaneOwn][j]);
                if (behind) {
                    depthLanes[j] = *behind;
                    depthSet[j] = ~0u;
                    hasDepth |= 1u << j;
                }
            }
        depth = _mm_load_ps(depthLanes);
        set = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(depthSet)));
    }
    if (flags[2] != 0.0f) {
        const f32* fog = d.values[kWaterFog];
        const __m128 share =
            saturateLanes(_mm_mul_ps(_mm_sub_ps(depth, _mm_set1_ps(d.values[kWaterFog + 1][0])),
                                     _mm_set1_ps(d.values[kWaterFog + 1][1])));
        for (u32 k = 0; k < 3; ++k) {
            const __m128 fogged = mixLanes(refraction[k], _mm_set1_ps(fog[k]), share);
            refraction[k] = _mm_or_ps(_mm_and_ps(set, fogged), _mm_andnot_ps(set, refraction[k]));
        }
    }
    __m128 colour[3];
    for (u32 k = 0; k < 3; ++k)
        colour[k] = mixLanes(refraction[k], reflection[k], fresnel);
    if (bubbles) {
        __m128 b[4];
        if (!bubblesFour(row, d, first, drawn, depth, set, b)) {
            f32 bubble[4][4] = {};
            for (u32 j = 0; j < 4; ++j)
                if ((drawn >> j & 1) != 0) {
                    RowPixel pixel = pixelOf(j);
                    const f32* world = row.inputs[first + j][0];
                    const std::optional<f32> behind =
                        (hasDepth >> j & 1) != 0 ? std::optional<f32>(depthLanes[j]) : std::nullopt;
                    bubblesAt(pixel, d, world[0], world[2], behind, bubble[j]);
                }
            channelLanes(bubble, b);
        }
        for (u32 k = 0; k < 3; ++k)
            colour[k] = mixLanes(colour[k], b[k], b[3]);
    }
    __m128 shadowShare = _mm_setzero_ps();
    if (flags[3] != 0.0f) {
        __m128 mask[4];
        if (read(
                kSurfaceSamplerShadow,
                [&](u32 j, f32& u, f32& v) {
                    u = lanes[kLaneU][j];
                    v = lanes[kLaneV][j];
                },
                mask)) {
            shadowShare = saturateLanes(mask[0]);
            for (u32 k = 0; k < 3; ++k)
                colour[k] = mixLanes(colour[k], _mm_set1_ps(d.values[kWaterShadow][k]), shadowShare);
        }
    }
    const f32 shininess = block[3][3];
    if (shininess > 0.0f && lights.count != 0) {
        // Seen from below the highlight turns with the normal.
        const __m128 below =
            _mm_and_ps(_mm_cmplt_ps(lane(kLaneFacing), _mm_setzero_ps()), _mm_set1_ps(-0.0f));
        const __m128 up[3] = {_mm_xor_ps(lane(kLaneN), below), _mm_xor_ps(lane(kLaneN + 1), below),
                              _mm_xor_ps(lane(kLaneN + 2), below)};
        const __m128 toEye[3] = {lane(kLaneToEye), lane(kLaneToEye + 1), lane(kLaneToEye + 2)};
        const __m128 lit = _mm_sub_ps(one, shadowShare);
        for (u32 s = 0; s < lights.count; ++s) {
            const LightTerm& t = lights.terms[s];
            const __m128 l[3] = {_mm_set1_ps(t.toLight[0]), _mm_set1_ps(t.toLight[1]),
                                 _mm_set1_ps(t.toLight[2])};
            // blinnPhong by lane.
            const __m128 facing = _mm_add_ps(_mm_add_ps(_mm_mul_ps(up[0], l[0]), _mm_mul_ps(up[1], l[1])),
                                             _mm_mul_ps(up[2], l[2]));
            __m128 h[3] = {_mm_add_ps(l[0], toEye[0]), _mm_add_ps(l[1], toEye[1]),
                           _mm_add_ps(l[2], toEye[2])};
            const __m128 length = _mm_sqrt_ps(_mm_add_ps(
                _mm_add_ps(_mm_mul_ps(h[0], h[0]), _mm_mul_ps(h[1], h[1])), _mm_mul_ps(h[2], h[2])));
            const __m128 divide = _mm_cmpge_ps(length, _mm_set1_ps(kNormaliseEpsilon));
            for (u32 k = 0; k < 3; ++k)
                h[k] = _mm_div_ps(h[k], length);
            alignas(16) f32 along[4];
            _mm_store_ps(along, _mm_add_ps(_mm_add_ps(_mm_mul_ps(up[0], h[0]), _mm_mul_ps(up[1], h[1])),
                                           _mm_mul_ps(up[2], h[2])));
            const u32 shining = static_cast<u32>(
                _mm_movemask_ps(_mm_andnot_ps(_mm_cmple_ps(facing, _mm_setzero_ps()), divide)));
            const __m128 shine = lanesOf(
                drawn & shining, [&](u32 j) { return std::pow(std::max(0.0f, along[j]), shininess); });
            const __m128 highlight = _mm_mul_ps(_mm_mul_ps(lit, _mm_set1_ps(t.attenuation)), shine);
            for (u32 k = 0; k < 3; ++k)
                colour[k] = _mm_add_ps(colour[k], _mm_mul_ps(_mm_set1_ps(lights.colours[s][k]), highlight));
        }
    }
    __m128 out[4] = {colour[0], colour[1], colour[2], one};
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    for (u32 j = 0; j < 4; ++j)
        if ((drawn >> j & 1) != 0) {
            _mm_storeu_ps(row.colours[first + j], out[j]);
            row.results[first + j] = result;
        }
}

// Whether the surface draws the pixel here at all, and its depth where it is drawn into the scene's
// depth copy; false with nothing written otherwise.
template <class C> bool surfaceDepthCopy(C& c, const RoutineDrawData& d, const f32* clip) {
    if (d.words[kDataEncode0] != kEncodeDepth24)
        return false;
    // The scene's depth copy: the surface's depth as 24 bits.
    f32 colour[4] = {0, 0, 0, 1};
    encodeDepth24(clip[2] / clip[3], colour);
    writeEveryOutput(c, colour);
    return true;
}

template <class C> bool waterSurfaceAt(C& c, const WaterRun* run) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareSurface);
    const f32* world = c.inputs[0];
    const f32* clip = c.inputs[1];
    if (!(clip[3] != 0.0f))
        return false;
    if (surfaceDepthCopy(c, d, clip))
        return true;
    f32 slope[2];
    surfaceSlope(c, d, run, world, slope);
    SurfacePoint p;
    surfacePoint(d, world, clip, slope, p);
    surfaceColour(c, d, run, world, p);
    return true;
}

bool waterSurface(ShaderRoutineContext& c) {
    return waterSurfaceAt(c, nullptr);
}

// The ripple map's texels of the lanes of `mapped` (bit j, pixel first + j) at (u[j], v[j]), decoded,
// as rippleTexel reads them: four lanes at once where it reads its one level bilinear.
void rippleTexels(RowShading& row, const RoutineDrawData& d, const WaterRun& run, u32 first, const f32* u,
                  const f32* v, u32 mapped, f32 (*texels)[4]) {
    if (run.rippleLevel != nullptr && run.rippleLinear) {
        rowLinear4(*run.rippleLevel, u, v, mapped, texels);
        const u32 word = d.words[kDataDecode0 + kSurfaceSamplerRipple];
        for (u32 j = 0; j < 4; ++j)
            if ((mapped >> j & 1) != 0)
                decodeColour(word, texels[j]);
        return;
    }
    for (u32 j = 0; j < 4; ++j)
        if ((mapped >> j & 1) != 0) {
            RowPixel pixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
            rippleTexel(pixel, d, &run, u[j], v[j], texels[j]);
        }
}

// surfaceSlope for pixels `first` to `first + 3` of a run (a pixel without a clip w, or past the
// run's end, 0): the waves a pixel at a time, the ripple map's slope four at once, each lane
// surfaceSlope's operations in their order, its sample a lane at a time.
void surfaceSlopes(RowShading& row, const RoutineDrawData& d, const WaterRun& run, u32 first,
                   f32 (*slopes)[kRowPixels]) {
    const f32* flags = d.values[kWaterFlags];
    alignas(16) f32 slope[2][4] = {};
    u32 drawn = 0;
    for (u32 j = 0; j < 4 && first + j < row.count; ++j)
        drawn |= row.inputs[first + j][1][3] != 0.0f ? 1u << j : 0u;
    const auto worldLane = [&](u32 k) {
        return lanesOf(drawn, [&](u32 j) { return row.inputs[first + j][0][k]; });
    };
    const __m128 worldX = worldLane(0), worldZ = worldLane(2);
    if (drawn != 0 && flags[0] != 0.0f)
        waveSlopes(d.values + kWaterWaves, run.slopingWaves, worldX, worldZ, drawn, slope);
    if (drawn != 0 && flags[1] != 0.0f &&
        row.samplers[kSurfaceSamplerRipple].kind != RowSampler::Kind::Nothing) {
        const f32(*r)[4] = d.values + kWaterRipple;
        const __m128 x = worldX, y = worldLane(1), z = worldZ;
        __m128 q[4];
        for (u32 k = 0; k < 4; ++k)
            q[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(r[0][k])),
                                                    _mm_mul_ps(y, _mm_set1_ps(r[1][k]))),
                                         _mm_mul_ps(z, _mm_set1_ps(r[2][k]))),
                              _mm_set1_ps(r[3][k]));
        const __m128 half = _mm_set1_ps(0.5f);
        alignas(16) f32 u[4], v[4];
        _mm_store_ps(u, _mm_add_ps(_mm_mul_ps(_mm_div_ps(q[0], q[3]), half), half));
        _mm_store_ps(v, _mm_sub_ps(half, _mm_mul_ps(_mm_div_ps(q[1], q[3]), half)));
        const u32 mapped = drawn & static_cast<u32>(_mm_movemask_ps(_mm_cmpneq_ps(q[3], _mm_setzero_ps())));
        f32 texels[4][4] = {};
        rippleTexels(row, d, run, first, u, v, mapped, texels);
        __m128 t[4];
        channelLanes(texels, t);
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), sign = _mm_set1_ps(-0.0f);
        const __m128 m[3] = {_mm_sub_ps(_mm_mul_ps(t[0], two), one), _mm_sub_ps(_mm_mul_ps(t[1], two), one),
                             _mm_sub_ps(_mm_mul_ps(t[2], two), one)};
        const f32* axes = d.values[kWaterRippleAxes];
        if (d.words[kWaterRippleTurned] != 0) {
            // The map's slopes along u and v, turned onto the water by the ripple axes.
            const __m128 turned =
                _mm_and_ps(_mm_cmpgt_ps(m[2], _mm_set1_ps(kNormaliseEpsilon)),
                           _mm_castsi128_ps(_mm_setr_epi32(
                               -static_cast<s32>(mapped & 1), -static_cast<s32>(mapped >> 1 & 1),
                               -static_cast<s32>(mapped >> 2 & 1), -static_cast<s32>(mapped >> 3 & 1))));
            const __m128 su = _mm_div_ps(_mm_xor_ps(m[0], sign), m[2]),
                         sv = _mm_div_ps(_mm_xor_ps(m[1], sign), m[2]);
            for (u32 k = 0; k < 2; ++k) {
                const __m128 was = _mm_load_ps(slope[k]);
                const __m128 now = _mm_add_ps(was, _mm_add_ps(_mm_mul_ps(su, _mm_set1_ps(axes[k])),
                                                              _mm_mul_ps(sv, _mm_set1_ps(axes[k + 2]))));
                _mm_store_ps(slope[k], _mm_or_ps(_mm_and_ps(turned, now), _mm_andnot_ps(turned, was)));
            }
        }
    }
    _mm_store_ps(slopes[0] + first, _mm_load_ps(slope[0]));
    _mm_store_ps(slopes[1] + first, _mm_load_ps(slope[1]));
}

#if defined(__AVX2__)
// surfaceSlopes of the two whole groups of four from `first`, the ripple map's slopes in eight
// lanes: each lane the same operations in their order, so its divides go two groups an instruction.
void surfaceSlopesEight(RowShading& row, const RoutineDrawData& d, const WaterRun& run, u32 first,
                        f32 (*slopes)[kRowPixels]) {
    const f32* flags = d.values[kWaterFlags];
    alignas(32) f32 slope[2][8] = {};
    u32 drawn = 0;
    for (u32 j = 0; j < 8; ++j)
        drawn |= row.inputs[first + j][1][3] != 0.0f ? 1u << j : 0u;
    const auto worldLane = [&](u32 k, u32 from) {
        return lanesOf(drawn >> from & 15, [&](u32 j) { return row.inputs[first + from + j][0][k]; });
    };
    const __m128 worldX[2] = {worldLane(0, 0), worldLane(0, 4)},
                 worldZ[2] = {worldLane(2, 0), worldLane(2, 4)};
    if (flags[0] != 0.0f)
        for (u32 h = 0; h < 2; ++h) {
            const u32 group = drawn >> (4 * h) & 15;
            if (group == 0)
                continue;
            alignas(16) f32 waves[2][4];
            waveSlopes(d.values + kWaterWaves, run.slopingWaves, worldX[h], worldZ[h], group, waves);
            std::memcpy(slope[0] + 4 * h, waves[0], sizeof waves[0]);
            std::memcpy(slope[1] + 4 * h, waves[1], sizeof waves[1]);
        }
    if (drawn != 0 && flags[1] != 0.0f &&
        row.samplers[kSurfaceSamplerRipple].kind != RowSampler::Kind::Nothing) {
        const f32(*r)[4] = d.values + kWaterRipple;
        const __m256 x = _mm256_set_m128(worldX[1], worldX[0]),
                     y = _mm256_set_m128(worldLane(1, 4), worldLane(1, 0)),
                     z = _mm256_set_m128(worldZ[1], worldZ[0]);
        __m256 q[4];
        for (u32 k = 0; k < 4; ++k)
            q[k] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(r[0][k])),
                                                             _mm256_mul_ps(y, _mm256_set1_ps(r[1][k]))),
                                               _mm256_mul_ps(z, _mm256_set1_ps(r[2][k]))),
                                 _mm256_set1_ps(r[3][k]));
        const __m256 half = _mm256_set1_ps(0.5f);
        alignas(32) f32 u[8], v[8];
        _mm256_store_ps(u, _mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(q[0], q[3]), half), half));
        _mm256_store_ps(v, _mm256_sub_ps(half, _mm256_mul_ps(_mm256_div_ps(q[1], q[3]), half)));
        const u32 mapped =
            drawn &
            static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(q[3], _mm256_setzero_ps(), _CMP_NEQ_UQ)));
        __m128 t[2][4];
        for (u32 h = 0; h < 2; ++h) {
            f32 texels[4][4] = {};
            rippleTexels(row, d, run, first + 4 * h, u + 4 * h, v + 4 * h, mapped >> (4 * h) & 15, texels);
            channelLanes(texels, t[h]);
        }
        const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), sign = _mm256_set1_ps(-0.0f);
        __m256 m[3];
        for (u32 c = 0; c < 3; ++c)
            m[c] = _mm256_sub_ps(_mm256_mul_ps(_mm256_set_m128(t[1][c], t[0][c]), two), one);
        const f32* axes = d.values[kWaterRippleAxes];
        if (d.words[kWaterRippleTurned] != 0) {
            // The map's slopes along u and v, turned onto the water by the ripple axes.
            const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
            const __m256 lanes = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
                _mm256_and_si256(_mm256_set1_epi32(static_cast<s32>(mapped)), bits), bits));
            const __m256 turned =
                _mm256_and_ps(_mm256_cmp_ps(m[2], _mm256_set1_ps(kNormaliseEpsilon), _CMP_GT_OS), lanes);
            const __m256 su = _mm256_div_ps(_mm256_xor_ps(m[0], sign), m[2]),
                         sv = _mm256_div_ps(_mm256_xor_ps(m[1], sign), m[2]);
            for (u32 k = 0; k < 2; ++k) {
                const __m256 was = _mm256_load_ps(slope[k]);
                const __m256 now =
                    _mm256_add_ps(was, _mm256_add_ps(_mm256_mul_ps(su, _mm256_set1_ps(axes[k])),
                                                     _mm256_mul_ps(sv, _mm256_set1_ps(axes[k + 2]))));
                _mm256_store_ps(slope[k], _mm256_blendv_ps(was, now, turned));
            }
        }
    }
    _mm256_storeu_ps(slopes[0] + first, _mm256_load_ps(slope[0]));
    _mm256_storeu_ps(slopes[1] + first, _mm256_load_ps(slope[1]));
}
#endif

constexpr u32 kMaxRippleLevels = 16;

// The surface drawn into the scene's depth copy, as waterSurfaceAt draws each pixel of it:
// encodeDepth24's code, its channels taken from kByteUnits.
void surfaceDepthCopyRun(RowShading& row) {
    for (u32 i = 0; i < row.count; ++i) {
        const f32* clip = row.inputs[i][1];
        if (!(clip[3] != 0.0f)) {
            row.results[i] = kRowNothing;
            continue;
        }
        const f32 depth = clip[2] / clip[3];
        const f32 d = depth < 1.0f ? (depth > 0.0f ? depth : 0.0f) : 1.0f; // NaN becomes 1
        const f64 scaled = static_cast<f64>(d) * 16777215.0;
        u32 code = static_cast<u32>(scaled);
        if (scaled - static_cast<f64>(code) >= 0.5)
            ++code;
        f32* out = row.colours[i];
        out[0] = kByteUnits[code >> 16];
        out[1] = kByteUnits[(code >> 8) & 0xFF];
        out[2] = kByteUnits[code & 0xFF];
        out[3] = 1.0f;
        row.results[i] = kRowAsIs;
    }
}

[[gnu::flatten]] void waterSurfaceRunForm(RowShading& row) {
    WaterRun run;
    const RoutineDrawData& d = *row.context->drawData;
    if (row.count == 0)
        return;
    // The depth copy (and a draw without the clip point) reads neither lights nor maps.
    if (row.inputCount >= 2 && d.words[kDataEncode0] == kEncodeDepth24) {
        surfaceDepthCopyRun(row);
        return;
    }
    if (row.inputCount < 2) {
        for (u32 i = 0; i < row.count; ++i) {
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            row.results[i] = kRowAsIs;
            if (!waterSurfaceAt(pixel, &run))
                row.results[i] = kRowNothing;
        }
        return;
    }
    const f32(*registers)[4] = registersOf(RowPixel{row, 0, row.inputs[0], row.inputCount, kRowOutputs});
    // Four pixels' colours at once where every light is infinite.
    SurfaceLights lights;
    bool colourLanes = true;
    if (registers != nullptr)
        for (u32 s = 0; s < kLightSlots; ++s) {
            if ((d.words[kWaterLights] >> s & 1) == 0)
                continue;
            const f32* light = registers[static_cast<u32>(d.values[kWaterLightAt + s / 4][s % 4])];
            run.kinds[s] = lightKindOf(light);
            if (run.kinds[s] != LightKind::Infinite) {
                colourLanes = false;
                continue;
            }
            const f32 anywhere[3] = {0.0f, 0.0f, 0.0f};
            run.infinite[s] = lightTerm(light, LightKind::Infinite, anywhere);
            lights.terms[lights.count] = run.infinite[s];
            lights.colours[lights.count++] = light + 8;
        }
    // At level 0 the general sampler picks the levels as a sample of level of detail 0 does, but
    // for a sampler without a mip filter (an explicit level then takes the nearest).
    // The chain's samplers are made only where a run blends two levels.
    std::optional<std::array<RowSampler, kMaxRippleLevels>> levels;
    RowSampler ripple, level;
    const RowSampler& general = row.samplers[kSurfaceSamplerRipple];
    if (general.kind == RowSampler::Kind::General && general.setup != nullptr) {
        const SamplerSetup& setup = *general.setup;
        // Level 0 mostly reads one level: that one alone set up, the chain only for a blend.
        if (setup.mipFilter != 0 || setup.levels == 1) {
            if (prepareRowLevelAt(setup, 0.0f, level, run.rippleLinear)) {
                run.rippleLevel = &level;
            } else if (setup.levels <= kMaxRippleLevels && prepareRowLevels(setup, levels.emplace().data())) {
                ripple = general;
                ripple.levels = levels->data();
                run.ripple = &ripple;
            }
        }
    }
    run.slopingWaves = slopingWaves(d.values + kWaterWaves);
    // The slopes and the points of four pixels at once, then each colour.
    alignas(16) f32 slopes[2][kRowPixels]; // by axis, whole groups of four
    for (u32 first = 0; first < row.count; first += 4) {
#if defined(__AVX2__)
        if (first % 8 == 0 && first + 8 <= row.count) {
            surfaceSlopesEight(row, d, run, first, slopes);
            first += 4;
            continue;
        }
#endif
        surfaceSlopes(row, d, run, first, slopes);
    }
    const auto drawnOf = [&](u32 first) {
        u32 drawn = 0;
        for (u32 j = 0; j < 4 && first + j < row.count; ++j)
            drawn |= row.inputs[first + j][1][3] != 0.0f ? 1u << j : 0u;
        return drawn;
    };
    if (colourLanes) {
        // Every point first, so that the maps' rows a run reads are made whole once for it.
        alignas(16) SurfaceLanes lanes[kRowPixels / 4];
        SurfaceReads reads(row);
        const f32(*block)[4] = d.values + kWaterBlock;
        // The maps surfaceColours reads: the shadow only under its colour.
        const bool read[3] = {true, true, d.values[kWaterFlags][3] != 0.0f};
        bool held[3];
        for (u32 m = 0; m < 3; ++m)
            held[m] = read[m] && UnitLinearRow::takes(reads.rows[m].s);
        // refractionAt, reflectionAt and the point's own place by lane.
        const __m128 refracted = _mm_set1_ps(block[0][1]), reflected = _mm_set1_ps(block[0][0]);
        u64 drawn = 0;
        for (u32 first = 0; first < row.count; first += 4) {
            const SurfaceLanes& made = lanes[first / 4];
#if defined(__AVX2__)
            if (first % 8 == 0 && first + 8 <= row.count)
                surfacePointsEight(row, d, first, slopes, lanes + first / 4);
            else if (first % 8 == 0 || first + 4 > row.count)
#endif
                surfacePoints(row, d, first, slopes, nullptr, lanes[first / 4]);
            drawn |= static_cast<u64>(drawnOf(first)) << first;
            const __m128 u = _mm_load_ps(made[kLaneU]), v = _mm_load_ps(made[kLaneV]);
            const __m128 n0 = _mm_load_ps(made[kLaneN]), n2 = _mm_load_ps(made[kLaneN + 2]);
            if (held[0]) {
                _mm_store_ps(reads.u[0] + first, _mm_sub_ps(u, _mm_mul_ps(n0, refracted)));
                _mm_store_ps(reads.v[0] + first, _mm_sub_ps(v, _mm_mul_ps(n2, refracted)));
            }
            if (held[1]) {
                _mm_store_ps(reads.u[1] + first, _mm_add_ps(u, _mm_mul_ps(n0, reflected)));
                _mm_store_ps(reads.v[1] + first,
                             _mm_sub_ps(_mm_load_ps(made[kLaneMirroredV]), _mm_mul_ps(n2, reflected)));
            }
            if (held[2]) {
                _mm_store_ps(reads.u[2] + first, u);
                _mm_store_ps(reads.v[2] + first, v);
            }
        }
        for (u32 m = 0; m < 3; ++m) {
            if (!held[m])
                continue;
            for (u32 i = row.count; i < (row.count + 3) / 4 * 4; ++i)
                reads.u[m][i] = reads.v[m][i] = 0.0f;
            reads.rows[m].hold(reads.u[m], reads.v[m], drawn, row.count);
        }
        for (u32 first = 0; first < row.count; first += 4) {
            const u32 group = static_cast<u32>(drawn >> first) & 0xF;
            for (u32 i = first; i < first + 4 && i < row.count; ++i)
                if ((group >> (i - first) & 1) == 0)
                    row.results[i] = kRowNothing;
            surfaceColours(row, d, lights, &reads, first, group, lanes[first / 4]);
        }
        return;
    }
    for (u32 first = 0; first < row.count; first += 4) {
        SurfacePoint points[4];
        alignas(16) SurfaceLanes lanes;
        surfacePoints(row, d, first, slopes, points, lanes);
        const u32 drawn = drawnOf(first);
        for (u32 i = first; i < first + 4 && i < row.count; ++i) {
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            if ((drawn >> (i - first) & 1) == 0) {
                row.results[i] = kRowNothing;
                continue;
            }
            row.results[i] = kRowAsIs;
            surfaceColour(pixel, d, &run, row.inputs[i][0], points[i - first]);
        }
    }
}

// ---- the caustics rectangle

constexpr u32 kCausticsBlockAt = 0; // registers 0-7: "gWaterCaustics"
constexpr u32 kCausticsInverse = 8; // 8-11: "gInverseViewProjection"
constexpr u32 kCausticsFlags = 12;  // [0] the block, [1] the inverse

void prepareCaustics(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kCausticsBlockAt; k <= kCausticsFlags; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kCausticsFlags][0] =
        floatConstant(c, "gWaterCaustics", out.values[kCausticsBlockAt], 8) ? 1.0f : 0.0f;
    out.values[kCausticsFlags][1] =
        floatConstant(c, "gInverseViewProjection", out.values[kCausticsInverse], 4) ? 1.0f : 0.0f;
}

template <class C> bool waterCaustics(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCaustics);
    if (d.values[kCausticsFlags][0] == 0.0f || d.values[kCausticsFlags][1] == 0.0f || !samplerBound(c, 0) ||
        !samplerBound(c, 1))
        return false;
    const f32* at = c.inputs[0];
    const f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
    const f32 z = sampledDepth(c, 1, coord, d.words[kDataDecode0 + 1]);
    if (!(z < 1.0f))
        return false; // nothing drawn there
    const f32 ndc[3] = {at[0] * 2.0f - 1.0f, 1.0f - at[1] * 2.0f, z};
    f32 q[4];
    throughMatrix(d.values + kCausticsInverse, ndc, q);
    if (q[3] == 0.0f)
        return false;
    const f32(*b)[4] = d.values + kCausticsBlockAt;
    const f32 p[3] = {q[0] / q[3] - b[1][0], q[1] / q[3] - b[1][1], q[2] / q[3] - b[1][2]};
    // Depth below the surface along the direction, then the two ramps.
    const f32 depth = dot3(p, b[4]);
    const f32 ramps = saturate(depth * b[3][0] + b[3][1]) * saturate(depth * b[3][2] + b[3][3]);
    const f32 invScale = b[2][0];
    const f32 uv[4] = {dot3(p, b[5]) * invScale, dot3(p, b[6]) * invScale, 0.0f, 0.0f};
    f32 pattern[4];
    sampleLevel(c, 0, uv, 0.0f, pattern);
    decodeColour(d.words[kDataDecode0], pattern);
    f32 colour[4];
    for (u32 k = 0; k < 3; ++k)
        colour[k] = pattern[k] * b[0][k] * ramps;
    colour[3] = 1.0f;
    writeEncoded(c, d, colour);
    return true;
}

// ---- the water's shadow

constexpr u32 kShadowReceiverAt = 0;                         // registers 0-22: "gShadowReceiver"
constexpr u32 kShadowCascadeAt = shadow::kReceiverRegisters; // 23-24: "gWaterCascade"
constexpr u32 kShadowInfoAt = kShadowCascadeAt + 2;          // 25: "gShadowInfo"
constexpr u32 kShadowHas = kDataOption;                      // word: the bits below
constexpr u32 kHasReceiver = 1, kHasCascade = 2, kHasInfo = 4;
static_assert(kShadowInfoAt < RoutineDrawData::kValues);

void prepareWaterShadow(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kShadowReceiverAt; k <= kShadowInfoAt; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    u32 has = 0;
    if (floatConstant(c, "gShadowReceiver", out.values[kShadowReceiverAt], shadow::kReceiverRegisters) &&
        shadow::boundBlock(&out.values[kShadowReceiverAt][0]))
        has |= kHasReceiver;
    if (floatConstant(c, "gWaterCascade", out.values[kShadowCascadeAt], 2))
        has |= kHasCascade;
    if (floatConstant(c, "gShadowInfo", out.values[kShadowInfoAt]))
        has |= kHasInfo;
    out.words[kShadowHas] = has;
}

// The cascade count the shadow unit gave, 1 to the three the receiver block holds.
u32 waterCascadeCount(const RoutineDrawData& d) {
    const f32 n = (d.words[kShadowHas] & kHasInfo) != 0 ? d.values[kShadowInfoAt][1] : 1.0f;
    return n >= 2.0f ? std::min(static_cast<u32>(n), shadow::kMaxCascades) : 1u;
}

// Cascade i's band of the map, v from i / n to (i + 1) / n; the whole map with one cascade.
shadow::Area cascadeBand(u32 i, u32 n) {
    return {0.0f, static_cast<f32>(i) / static_cast<f32>(n), 1.0f,
            static_cast<f32>(i + 1) / static_cast<f32>(n)};
}

template <class C> void writeShare(C& c, const RoutineDrawData& d, f32 share) {
    const f32 colour[4] = {share, share, share, 1.0f};
    writeEncoded(c, d, colour);
}

template <class C> bool waterLightShadow(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareWaterShadow);
    if ((d.words[kShadowHas] & kHasReceiver) == 0 || !samplerBound(c, 0)) {
        writeShare(c, d, 0.0f);
        return true;
    }
    const u32 n = waterCascadeCount(d);
    u32 i = 0;
    if (n > 1 && (d.words[kShadowHas] & kHasCascade) != 0) {
        // Floats 3 and 4 of the block: i / N and 1 / N.
        const f32 at = d.values[kShadowCascadeAt][3], step = d.values[kShadowCascadeAt + 1][0];
        i = step > 0.0f ? static_cast<u32>(std::lround(std::max(at / step, 0.0f))) : 0u;
        i = std::min(i, n - 1);
    }
    const f32* block = &d.values[kShadowReceiverAt][0];
    f32 t[3];
    f32 share = 0.0f;
    if (shadow::throughMatrix(block + shadow::kWordMatrix + 16 * i, c.inputs[0], t))
        share = shadow::mapShare(c, 0, shadow::Form{}, block, t[0], t[1], t[2], cascadeBand(i, n));
    writeShare(c, d, share);
    return true;
}

template <class C> bool waterShadowMask(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareWaterShadow);
    f32 share = 0.0f;
    if ((d.words[kShadowHas] & kHasReceiver) != 0 && samplerBound(c, 0)) {
        const f32* block = &d.values[kShadowReceiverAt][0];
        const u32 n = waterCascadeCount(d);
        for (u32 i = 0; i < n; ++i) {
            f32 t[3];
            if (!shadow::throughMatrix(block + shadow::kWordMatrix + 16 * i, c.inputs[0], t) ||
                !cascadeBand(i, n).holds(t[0], t[1]))
                continue;
            f32 texel[4];
            const f32 coord[4] = {t[0], t[1], 0.0f, 0.0f};
            sampleLevel(c, 0, coord, 0.0f, texel);
            decodeColour(d.words[kDataDecode0], texel);
            share = saturate(texel[0]);
            break;
        }
    }
    writeShare(c, d, share);
    return true;
}

// waterShadowMask for a run, four pixels a group: each pixel's cascade found as the body finds
// it, the bilinear samples of a group's pixels that fall in a band read at once by the map's
// four-pixel form (the body's sample of a bilinear map is rowLinear's).
void waterShadowMaskRunForm(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& s = row.samplers[0];
    if (row.inputCount == 0 || (d.words[kShadowHas] & kHasReceiver) == 0 ||
        s.kind != RowSampler::Kind::Linear) {
        runForm<waterShadowMask<RowPixel>>(row);
        return;
    }
    const f32* block = &d.values[kShadowReceiverAt][0];
    const u32 n = waterCascadeCount(d);
    const u32 word = d.words[kDataDecode0];
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 count = std::min(4u, row.count - first);
        alignas(16) f32 u[4] = {}, v[4] = {};
        u32 mapped = 0;
        for (u32 j = 0; j < count; ++j)
            for (u32 i = 0; i < n; ++i) {
                f32 t[3];
                if (!shadow::throughMatrix(block + shadow::kWordMatrix + 16 * i, row.inputs[first + j][0],
                                           t) ||
                    !cascadeBand(i, n).holds(t[0], t[1]))
                    continue;
                u[j] = t[0];
                v[j] = t[1];
                mapped |= 1u << j;
                break;
            }
        f32 texels[4][4] = {};
        if (mapped != 0)
            rowLinear4(s, u, v, mapped, texels);
        for (u32 j = 0; j < count; ++j) {
            f32 share = 0.0f;
            if ((mapped >> j & 1) != 0) {
                decodeColour(word, texels[j]);
                share = saturate(texels[j][0]);
            }
            f32* out = row.colours[first + j];
            out[0] = out[1] = out[2] = share;
            out[3] = 1.0f;
            row.results[first + j] = result;
        }
    }
}

} // namespace

// The surface drawn into the scene's depth copy writes its depth alone (surfaceDepthCopy), with the
// copy itself bound as the scene depth: bands may take the draw all the same.
bool waterSamplesNothing(u32 routine, const RoutineDrawData& d) {
    return routine == kSurfaceRoutineId && d.words[kDataEncode0] == kEncodeDepth24;
}

void addWaterRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kWaterRippleVertexRoutineId, "water ripple vertex", "waterripplevertex", kVertexStage,
                   rippleVertex, prepareRipple});
    out.push_back({kRippleSplatRoutineId, "water ripple splat", "waterripplesplat", kPixelStage,
                   rippleSplat<ShaderRoutineContext>, prepareColourWords, runForm<rippleSplat<RowPixel>>});
    // The ripple normal and the shadows read their point alone, input 0; the wave step the clip
    // point in input 1 (never the model vertex's caster mark after it).
    constexpr u32 kPointInputsRead = 1, kWaveStepInputsRead = 2;
    out.push_back({kRippleNormalRoutineId, "water ripple normal", "waterripplenormal", kPixelStage,
                   rippleNormal<ShaderRoutineContext>, prepareRipple, rippleNormalRunForm, kPointInputsRead});
    out.push_back({kWaveStepRoutineId, "water wave step", "waterwavestep", kPixelStage,
                   waveStep<ShaderRoutineContext>, prepareWaveStep, runForm<waveStep<RowPixel>>,
                   kWaveStepInputsRead});
    out.push_back({kSurfaceRoutineId, "water surface", "watersurface", kPixelStage, waterSurface,
                   prepareSurface, waterSurfaceRunForm});
    out.push_back({kCausticsRoutineId, "water caustics", "watercaustics", kPixelStage,
                   waterCaustics<ShaderRoutineContext>, prepareCaustics, runForm<waterCaustics<RowPixel>>});
    out.push_back({kLightShadowRoutineId, "water light-space shadow", "waterlightshadow", kPixelStage,
                   waterLightShadow<ShaderRoutineContext>, prepareWaterShadow,
                   runForm<waterLightShadow<RowPixel>>, kPointInputsRead});
    out.push_back({kShadowMaskRoutineId, "water shadow mask", "watershadowmask", kPixelStage,
                   waterShadowMask<ShaderRoutineContext>, prepareWaterShadow, waterShadowMaskRunForm,
                   kPointInputsRead});
}

} // namespace port::gpu
