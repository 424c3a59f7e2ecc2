// The light volumes' routines: what each light adds to the light-accumulation targets where its
// volume covers a surface, in the light terms of gpu_shading.h.
//
// The volume's mesh goes through the models' vertex routine (its world rows "gWorldRows", then
// "gViewProjection"); the full-screen quad's corners are clip points as they stand. Either way the
// pixel gets its clip point as input 1.
//
// The accumulation routine finds the surface behind its pixel: the depth texture at sampler 0 gives
// its depth (read half a texel on, by the texture's "__<name>__invsize"; under decode mode 10 the
// 24 bits of the scene's depth copy, else the texel's first channel) and the inverse of
// "gViewProjection" (inverted once a draw) its world point; the normal target at sampler 1 its
// normal, each channel n * 0.5 + 0.5 (without that target the surface faces the light). It adds
// the light's (slot 0, "gLight0", as the forward lights pack it) colour x attenuation x
// max(0, N . L), through a volume's mesh times the volume's fade ("gLightVolumeFade" x; 1 without
// it), alpha 0; the additive blend sums the lights. Where the light casts into a shadow group the
// volume binds the scene's light mask (sampler 2, the window's size as the depth texture is): the
// light is scaled by what the groups' shares at the pixel leave of it, by the light block's
// weights (gpu_shadow_sampling.h). A pixel with nothing behind it (depth 1, or no depth texture) or
// without a light adds black.
//
// The stencil-marking passes add black as well: the device's stencil state marks the volume, and
// the colour the pass hands the additive blend must change nothing.
//
// The texture projector's program (an option of the filters' pass function) lays its texture on
// the surface the depth texture shows (sampler 1, decoded as the accumulation's, read at the
// pixel's screen texture coordinate, input 0): the surface's world point through the projector's
// rows ("gProjectorToTexture") gives its texture coordinate (s, t) and depth z; inside the projector (s, t, z
// in 0-1) the pixel is the texture (sampler 0, at (s, t) x the wrap + the offset of "gProjectorUV") times the
// tint
// ("gProjectorColor"), its alpha times the fade: rising over z from 0 to the fade-in end, falling
// from the fade-out start to 1 ("gProjectorFade" z and w). Outside, and where nothing is behind the
// pixel, alpha 0: the blend leaves the picture as it was.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kLightAccumulationRoutineId = 0x55540041;
constexpr u32 kLightStencilRoutineId = 0x55540042;
constexpr u32 kProjectorRoutineId = 0x55540043;
constexpr u32 kLightScreenAccumulationRoutineId = 0x55540045;

// The pixel's inputs from the models' vertex and the full-screen one: world, clip, mark. The
// accumulation reads the clip position alone.
constexpr u32 kLightClipInput = 1;
constexpr u32 kDepthSampler = 0, kNormalSampler = 1, kMaskSampler = 2;

// Values of the accumulation routine: the inverse view-projection (rows, row-vector form), the
// light's block, the fade.
constexpr u32 kInverseRows = 0, kLightBlock = 4, kFade = kLightBlock + kLightBlockRegisters,
              kTexelSize = kFade + 1, kLightSteadyAt = kTexelSize + 1; // two values: shading::lightSteady
static_assert(kLightSteadyAt + 2 <= RoutineDrawData::kValues && shading::kLightSteady == 8);
// Words after the colour words: whether the inverse exists, whether a light of colour is bound and
// its kind.
constexpr u32 kInverseSet = kDataOption, kLightSet = kDataOption + 1, kLightKindWord = kDataOption + 2;
static_assert(kLightKindWord < RoutineDrawData::kWords);

using shading::invert4;

// The world point whose clip point is (x, y, depth) through the inverse view-projection `inv`;
// false where it has none.
bool worldPoint(const f32 (*inv)[4], f32 x, f32 y, f32 depth, f32 world[3]) {
    f32 q[4];
    for (u32 k = 0; k < 4; ++k)
        q[k] = x * inv[0][k] + y * inv[1][k] + depth * inv[2][k] + inv[3][k];
    if (!(q[3] != 0.0f))
        return false;
    for (u32 k = 0; k < 3; ++k)
        world[k] = q[k] / q[3];
    return true;
}

void prepareLightVolume(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.words[kInverseSet] = out.words[kLightSet] = out.words[kLightKindWord] = 0;
    f32 viewProjection[4][4];
    if (floatConstant(c, "gViewProjection", viewProjection[0], 4) &&
        invert4(viewProjection, out.values + kInverseRows))
        out.words[kInverseSet] = 1;
    f32* block = out.values[kLightBlock];
    if (floatConstant(c, "gLight0", block, kLightBlockRegisters) &&
        (block[8] != 0.0f || block[9] != 0.0f || block[10] != 0.0f)) {
        out.words[kLightSet] = 1;
        out.words[kLightKindWord] = static_cast<u32>(lightKindOf(block));
        lightSteady(block, lightKindOf(block), out.values[kLightSteadyAt]);
    }
    if (!floatConstant(c, "gLightVolumeFade", out.values[kFade]))
        out.values[kFade][0] = 1.0f;
    inverseTextureSize(c, out.values[kTexelSize], "FilterDepthTexture");
}

// What the light adds at the surface behind the pixel, into `colour` (black for nothing). Only a
// volume's mesh is faded: the full-screen pass has no fade of its own.
template <bool Faded, class C> void accumulate(C& c, const RoutineDrawData& d, f32 colour[4]) {
    colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
    if (d.words[kLightSet] == 0 || d.words[kInverseSet] == 0 || c.inputCount <= kLightClipInput ||
        !samplerBound(c, kDepthSampler))
        return;
    const f32* clip = c.inputs[kLightClipInput];
    f32 at[4] = {0, 0, 0, 0};
    if (!screenCoordinate(clip, d.values[kTexelSize], at))
        return;
    const f32 x = clip[0] / clip[3], y = clip[1] / clip[3];
    f32 stored[4];
    sample(c, kDepthSampler, at, stored);
    const f32 depth = texelDepth(d.words[kDataDecode0 + kDepthSampler], stored);
    // The far plane: the background, which no light reaches.
    if (!(depth < 1.0f))
        return;
    f32 world[3];
    if (!worldPoint(d.values + kInverseRows, x, y, depth, world))
        return;
    const f32* block = d.values[kLightBlock];
    const LightTerm term =
        lightTerm(block, static_cast<LightKind>(d.words[kLightKindWord]), world, d.values[kLightSteadyAt]);
    if (!(term.attenuation > 0.0f))
        return;
    f32 facing = 1.0f;
    if (samplerBound(c, kNormalSampler)) {
        f32 encoded[4];
        sample(c, kNormalSampler, at, encoded);
        f32 n[3] = {encoded[0] * 2.0f - 1.0f, encoded[1] * 2.0f - 1.0f, encoded[2] * 2.0f - 1.0f};
        facing = normalise3(n) >= kNormaliseEpsilon ? lambert(n, term.toLight) : 0.0f;
    }
    f32 left = 1.0f;
    if (samplerBound(c, kMaskSampler)) {
        f32 mask[4], shares[2];
        sample(c, kMaskSampler, at, mask);
        shadow::maskShares(mask, shares);
        left = shadow::maskedLight(shares, block);
    }
    const f32 k = term.attenuation * facing * left * (Faded ? d.values[kFade][0] : 1.0f);
    for (u32 i = 0; i < 3; ++i)
        colour[i] = block[8 + i] * k;
}

template <bool Faded, class C> bool lightAccumulation(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareLightVolume);
    f32 colour[4];
    accumulate<Faded>(c, d, colour);
    writeEncoded(c, d, colour);
    return true;
}

// The accumulation's run form where the depth is the scene's 24-bit copy and the normal and the
// mask are point-sampled: each pixel as accumulate gives it, four pixels at once (each lane the
// pixel's operations in their order): the window point, the depth texel (four codes read at once
// inside the map), the depth and world point (eight pixels at once where eight lie inside a packed
// copy), a positional light's term (its fall-off's power per lane), the facing and the colour; an
// infinite light's world point left out (only whether it has one matters), the normals' texels four at once
// where they are bytes / 255 inside a map of the depth's size (else pixel by pixel), the mask's texels four
// words at once inside a map of the depth's size (else pixel by pixel), its share worked out once a word and
// taken by a group whose words are all that one. Any other draw goes pixel by pixel.
template <bool Faded> [[gnu::flatten]] void lightAccumulationRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& depthSampler = row.samplers[kDepthSampler];
    const RowSampler& normalSampler = row.samplers[kNormalSampler];
    const RowSampler& maskSampler = row.samplers[kMaskSampler];
    const auto pointOrNothing = [](const RowSampler& s) {
        return s.kind == RowSampler::Kind::Nothing || (s.kind == RowSampler::Kind::Point && !s.lod);
    };
    if (d.words[kLightSet] == 0 || d.words[kInverseSet] == 0 || row.inputCount <= kLightClipInput ||
        !depthBytesOf(depthSampler) || depthSampler.lod ||
        (d.words[kDataDecode0 + kDepthSampler] & kDecodeModeMask) != kEncodeDepth24 ||
        !pointOrNothing(normalSampler) || !pointOrNothing(maskSampler)) {
        runForm<lightAccumulation<Faded, RowPixel>>(row);
        return;
    }
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const f32(*inv)[4] = d.values + kInverseRows;
    const f32* block = d.values[kLightBlock];
    const f32* steady = d.values[kLightSteadyAt];
    const LightKind kind = static_cast<LightKind>(d.words[kLightKindWord]);
    const f32 fade = Faded ? d.values[kFade][0] : 1.0f;
    const f32 halfTexel[2] = {d.values[kTexelSize][0] * 0.5f, d.values[kTexelSize][1] * 0.5f};
    const bool normalBound = normalSampler.kind != RowSampler::Kind::Nothing;
    // A point map of the depth's size (it reads the depth's texels) of four bytes a texel, each
    // channel byte / 255: its texels inside the map read four at once.
    const bool normalLanes = normalBound && normalSampler.kind == RowSampler::Kind::Point &&
                             normalSampler.channels->unitChannels &&
                             normalSampler.widthF == depthSampler.widthF &&
                             normalSampler.heightF == depthSampler.heightF;
    const bool maskBound = maskSampler.kind != RowSampler::Kind::Nothing;
    // A mask of the depth's size of four bytes a texel: a group's words read at once where its depth
    // texels lie inside, and where each is the word whose share was worked out last, that share.
    const bool maskLanes = maskBound && maskSampler.channels->texelBytes == 4 &&
                           maskSampler.widthF == depthSampler.widthF &&
                           maskSampler.heightF == depthSampler.heightF;
    const ChannelTables& depthTables = *depthSampler.channels;
    bool maskKnown = false;
    u64 maskWord = 0;
    f32 maskLeft = 1.0f;
    // Four pixels at once, each lane as a pixel alone does it (lanes past the run's last pixel
    // repeat it): the window point, the texture coordinate, the depth texel, the depth and the
    // world point; then the light term and the rest.
    const u32 count = row.count;
    alignas(16) f32 us[kRowPixels], vs[kRowPixels], world[3][kRowPixels];
    alignas(16) u32 lit[kRowPixels];
    // The depth texel each pixel reads; a map of the depth's size takes the same one.
    s64 texelAt[2][kRowPixels];
    const auto pointWord = [&](const RowSampler& s, u32 i, u64& word) {
        if (s.widthF == depthSampler.widthF && s.heightF == depthSampler.heightF)
            return rowTexel(s, texelAt[0][i], texelAt[1][i], word);
        return rowPointWord(s, us[i], vs[i], word);
    };
    const auto lane = [&](u32 first, u32 k) { return std::min(first + k, count - 1); };
    const f32 borderDepth = texelDepth(d.words[kDataDecode0 + kDepthSampler], depthSampler.setup->border);
    // The depth copy's texels as the scene binds it (four bytes, the code in the low three): four
    // read at once where all four lie inside the map.
    const bool packed = depthTables.texelBytes == 4 && depthTables.shift[0] == 16 &&
                        depthTables.shift[1] == 8 && depthTables.shift[2] == 0;
    const bool infinite = kind == LightKind::Infinite;
    // The groups of four whose depth texels all lie inside the map (bit first / 4), and of those the
    // ones whose texels are four neighbours along one row of it: a map of the depth's size reads
    // their words in one load.
    u32 insideGroups = 0, rowGroups = 0;
    const LaneInts along = {0, 1, 2, 3};
    // Four pixels' depth texels from `first` into texelAt, widened in lanes rather than lane by lane.
    const auto putTexels = [&](u32 first, const LaneInts& x, const LaneInts& y) {
#if defined(__AVX2__)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(texelAt[0] + first),
                            _mm256_cvtepi32_epi64(std::bit_cast<__m128i>(x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(texelAt[1] + first),
                            _mm256_cvtepi32_epi64(std::bit_cast<__m128i>(y)));
#else
        for (u32 k = 0; k < 4; ++k) {
            texelAt[0][first + k] = x[k];
            texelAt[1][first + k] = y[k];
        }
#endif
    };
    const auto neighbours = [&](const LaneInts& x, const LaneInts& y, s32 x0, s32 y0) {
        return _mm_movemask_epi8(std::bit_cast<__m128i>((x == x0 + along) & (y == y0))) == 0xFFFF;
    };
    // The four words of a row group's texels in `s` (of four bytes a texel) from the group's first.
    const auto rowWords = [&](const RowSampler& s, u32 first) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(s.bits + static_cast<size_t>(texelAt[1][first]) * s.rowPitch +
                                             static_cast<size_t>(texelAt[0][first]) * 4));
    };
    const auto group4 = [&](u32 first) {
        // The clip points' x, y and w gathered by whole loads, not pieced together from stores.
        __m128 c0 = _mm_loadu_ps(row.inputs[lane(first, 0)][kLightClipInput]),
               c1 = _mm_loadu_ps(row.inputs[lane(first, 1)][kLightClipInput]),
               c2 = _mm_loadu_ps(row.inputs[lane(first, 2)][kLightClipInput]),
               c3 = _mm_loadu_ps(row.inputs[lane(first, 3)][kLightClipInput]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 w = c3;
        const __m128 x = _mm_div_ps(c0, w), y = _mm_div_ps(c1, w);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, half), half), _mm_set1_ps(halfTexel[0]));
        const __m128 v = _mm_add_ps(_mm_sub_ps(half, _mm_mul_ps(y, half)), _mm_set1_ps(halfTexel[1]));
        _mm_store_ps(us + first, u);
        _mm_store_ps(vs + first, v);
        LaneInts i, j;
        __m128 code, border;
        bool read = false;
        if (pointTexelLanes(std::bit_cast<TexelLanes>(u), depthSampler.widthF, i) &&
            pointTexelLanes(std::bit_cast<TexelLanes>(v), depthSampler.heightF, j)) {
            putTexels(first, i, j);
            const LaneInts inside = (i >= 0) & (i < static_cast<s32>(depthSampler.width)) & (j >= 0) &
                                    (j < static_cast<s32>(depthSampler.height));
            const bool allInside = _mm_movemask_epi8(std::bit_cast<__m128i>(inside)) == 0xFFFF;
            insideGroups |= u32{allInside} << (first / 4);
            const bool row4 = allInside && neighbours(i, j, i[0], j[0]);
            rowGroups |= u32{row4} << (first / 4);
            if (packed && row4) {
                code =
                    _mm_cvtepi32_ps(_mm_and_si128(rowWords(depthSampler, first), _mm_set1_epi32(0xFFFFFF)));
                border = _mm_setzero_ps();
                read = true;
            } else if (packed && allInside) {
                const auto wordAt = [&](u32 k) {
                    s32 word;
                    std::memcpy(&word,
                                depthSampler.bits + static_cast<size_t>(j[k]) * depthSampler.rowPitch +
                                    static_cast<size_t>(i[k]) * 4,
                                4);
                    return word;
                };
                const s32 w0 = wordAt(0), w1 = wordAt(1), w2 = wordAt(2), w3 = wordAt(3);
                code =
                    _mm_cvtepi32_ps(_mm_and_si128(_mm_setr_epi32(w0, w1, w2, w3), _mm_set1_epi32(0xFFFFFF)));
                border = _mm_setzero_ps();
                read = true;
            }
        } else {
            for (u32 k = 0; k < 4; ++k) {
                texelAt[0][first + k] = pointTexel(clampedCoord(us[first + k]), depthSampler.widthF);
                texelAt[1][first + k] = pointTexel(clampedCoord(vs[first + k]), depthSampler.heightF);
            }
        }
        if (!read) {
            const auto codeAt = [&](u32 k, bool& outside) {
                u64 word;
                outside = !rowTexel(depthSampler, texelAt[0][first + k], texelAt[1][first + k], word);
                return outside ? 0.0f : static_cast<f32>(depthCodeOf(depthTables, word));
            };
            bool b0, b1, b2, b3;
            const f32 k0 = codeAt(0, b0), k1 = codeAt(1, b1), k2 = codeAt(2, b2), k3 = codeAt(3, b3);
            code = _mm_setr_ps(k0, k1, k2, k3);
            border = _mm_castsi128_ps(_mm_setr_epi32(-s32{b0}, -s32{b1}, -s32{b2}, -s32{b3}));
        }
        // The 24-bit code over 16777215 as the pixel path takes it, in double precision rounded to
        // a float: both are floats exactly, and a quotient rounded to 53 bits and then to 24 rounds
        // as it would directly. A texel past the map's edge takes the border colour's depth.
        const __m128 depth = _mm_or_ps(_mm_and_ps(border, _mm_set1_ps(borderDepth)),
                                       _mm_andnot_ps(border, _mm_div_ps(code, _mm_set1_ps(16777215.0f))));
        const auto row4 = [&](u32 k) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(inv[0][k])),
                                                    _mm_mul_ps(y, _mm_set1_ps(inv[1][k]))),
                                         _mm_mul_ps(depth, _mm_set1_ps(inv[2][k]))),
                              _mm_set1_ps(inv[3][k]));
        };
        const __m128 q3 = row4(3);
        // A clip point of no w reaches nothing (one of no number goes on, as alone); nor does the
        // far plane or a point that does not exist.
        const __m128 reaches =
            _mm_and_ps(_mm_cmpneq_ps(w, _mm_setzero_ps()), _mm_and_ps(_mm_cmplt_ps(depth, _mm_set1_ps(1.0f)),
                                                                      _mm_cmpneq_ps(q3, _mm_setzero_ps())));
        _mm_store_ps(reinterpret_cast<f32*>(lit + first), reaches);
        if (!infinite)
            for (u32 k = 0; k < 3; ++k)
                _mm_store_ps(world[k] + first, _mm_div_ps(row4(k), q3));
    };
    u32 grouped = 0;
#if defined(__AVX2__)
    // Eight pixels at once, each lane group4's steps, while eight are left whose depth texels all lie
    // inside a packed map; any other eight as two fours.
    // pointTexelLanes8's texels of a coordinate: where every lane lies in 0-1 (and the size within
    // its reach) its clamps change nothing and its floor is the truncation of a number above 0, so
    // the steps left are the product and the truncation.
    const bool sizesInReach = depthSampler.widthF <= 4194304.0f && depthSampler.heightF <= 4194304.0f;
    const auto texels8 = [&](__m256 coord, f32 size, __m256i& out) {
        const __m256 unit = _mm256_and_ps(_mm256_cmp_ps(coord, _mm256_setzero_ps(), _CMP_GE_OQ),
                                          _mm256_cmp_ps(coord, _mm256_set1_ps(1.0f), _CMP_LE_OQ));
        if (sizesInReach && _mm256_movemask_ps(unit) == 0xFF) [[likely]] {
            const __m256 x = _mm256_add_ps(
                _mm256_mul_ps(_mm256_mul_ps(coord, _mm256_set1_ps(size)), _mm256_set1_ps(256.0f)),
                _mm256_set1_ps(0.5f));
            out = _mm256_srai_epi32(_mm256_cvttps_epi32(x), 8);
            return true;
        }
        LaneInts low, high;
        if (!pointTexelLanes8(std::bit_cast<WideLanes>(coord), size, low, high))
            return false;
        out = _mm256_inserti128_si256(_mm256_castsi128_si256(std::bit_cast<__m128i>(low)),
                                      std::bit_cast<__m128i>(high), 1);
        return true;
    };
    const auto group8 = [&](u32 first) {
        __m256 c[4];
        for (u32 k = 0; k < 4; ++k)
            c[k] = _mm256_insertf128_ps(
                _mm256_castps128_ps256(_mm_loadu_ps(row.inputs[first + k][kLightClipInput])),
                _mm_loadu_ps(row.inputs[first + k + 4][kLightClipInput]), 1);
        const __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpacklo_ps(c[2], c[3]);
        const __m256 t2 = _mm256_unpackhi_ps(c[0], c[1]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
        const __m256 w = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        __m256 x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
               y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        // The full-screen pass's w is 1: a quotient by 1 is its dividend wherever that is a number
        // of full precision (a no-number is quieted, a denormal may be flushed), so those skip the
        // divisions at the head of the pixels' chain.
        const auto exactOverOne = [](__m256 a) {
            const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
            return _mm256_or_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p-126f), _CMP_GE_OQ),
                                _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_EQ_OQ));
        };
        const __m256 overOne = _mm256_and_ps(_mm256_cmp_ps(w, _mm256_set1_ps(1.0f), _CMP_EQ_OQ),
                                             _mm256_and_ps(exactOverOne(x), exactOverOne(y)));
        if (_mm256_movemask_ps(overOne) != 0xFF) {
            x = _mm256_div_ps(x, w);
            y = _mm256_div_ps(y, w);
        }
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 u =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, half), half), _mm256_set1_ps(halfTexel[0]));
        const __m256 v =
            _mm256_add_ps(_mm256_sub_ps(half, _mm256_mul_ps(y, half)), _mm256_set1_ps(halfTexel[1]));
        __m256i across, down;
        if (!texels8(u, depthSampler.widthF, across) || !texels8(v, depthSampler.heightF, down))
            return false;
        const __m256i inside = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), across),
                            _mm256_cmpgt_epi32(_mm256_setzero_si256(), down)),
            _mm256_and_si256(
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<s32>(depthSampler.width)), across),
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<s32>(depthSampler.height)), down)));
        if (_mm256_movemask_epi8(inside) != -1)
            return false;
        _mm256_storeu_ps(us + first, u);
        _mm256_storeu_ps(vs + first, v);
        const LaneInts i[2] = {std::bit_cast<LaneInts>(_mm256_castsi256_si128(across)),
                               std::bit_cast<LaneInts>(_mm256_extracti128_si256(across, 1))};
        const LaneInts j[2] = {std::bit_cast<LaneInts>(_mm256_castsi256_si128(down)),
                               std::bit_cast<LaneInts>(_mm256_extracti128_si256(down, 1))};
        const auto wordAt = [&](u32 k) {
            s32 word;
            std::memcpy(&word,
                        depthSampler.bits + static_cast<size_t>(j[k / 4][k % 4]) * depthSampler.rowPitch +
                            static_cast<size_t>(i[k / 4][k % 4]) * 4,
                        4);
            return word;
        };
        // The run's next depth texels lie further along the row: their line asked for ahead of its
        // reads.
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(depthSampler.bits) +
                                                   static_cast<size_t>(j[1][3]) * depthSampler.rowPitch +
                                                   static_cast<size_t>(i[1][3]) * 4 + 64),
                     _MM_HINT_T0);
        insideGroups |= 3u << (first / 4);
        putTexels(first, i[0], j[0]);
        putTexels(first + 4, i[1], j[1]);
        __m256i words;
        // Eight neighbours along one row: their words in one load.
        const __m256i first8 = _mm256_broadcastd_epi32(_mm256_castsi256_si128(across)),
                      firstRow8 = _mm256_broadcastd_epi32(_mm256_castsi256_si128(down));
        if (_mm256_movemask_epi8(_mm256_and_si256(
                _mm256_cmpeq_epi32(across,
                                   _mm256_add_epi32(first8, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                _mm256_cmpeq_epi32(down, firstRow8))) == -1) {
            rowGroups |= 3u << (first / 4);
            words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                depthSampler.bits + static_cast<size_t>(j[0][0]) * depthSampler.rowPitch +
                static_cast<size_t>(i[0][0]) * 4));
        } else {
            // Put together in a register: eight lone stores read back whole would stall.
            const s32 w0 = wordAt(0), w1 = wordAt(1), w2 = wordAt(2), w3 = wordAt(3), w4 = wordAt(4),
                      w5 = wordAt(5), w6 = wordAt(6), w7 = wordAt(7);
            words = _mm256_setr_epi32(w0, w1, w2, w3, w4, w5, w6, w7);
        }
        const __m256 code = _mm256_cvtepi32_ps(_mm256_and_si256(words, _mm256_set1_epi32(0xFFFFFF)));
        // Inside the map: no border's depth.
        const __m256 depth = _mm256_div_ps(code, _mm256_set1_ps(16777215.0f));
        const auto row8 = [&](u32 k) {
            return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(inv[0][k])),
                                                             _mm256_mul_ps(y, _mm256_set1_ps(inv[1][k]))),
                                               _mm256_mul_ps(depth, _mm256_set1_ps(inv[2][k]))),
                                 _mm256_set1_ps(inv[3][k]));
        };
        const __m256 q3 = row8(3);
        const __m256 zero8 = _mm256_setzero_ps();
        const __m256 reaches =
            _mm256_and_ps(_mm256_cmp_ps(w, zero8, _CMP_NEQ_UQ),
                          _mm256_and_ps(_mm256_cmp_ps(depth, _mm256_set1_ps(1.0f), _CMP_LT_OS),
                                        _mm256_cmp_ps(q3, zero8, _CMP_NEQ_UQ)));
        _mm256_storeu_ps(reinterpret_cast<f32*>(lit + first), reaches);
        if (!infinite)
            for (u32 k = 0; k < 3; ++k)
                _mm256_storeu_ps(world[k] + first, _mm256_div_ps(row8(k), q3));
        return true;
    };
    for (; packed && grouped + 8 <= count; grouped += 8)
        if (!group8(grouped)) {
            group4(grouped);
            group4(grouped + 4);
        }
#endif
    for (u32 first = grouped; first < count; first += 4)
        group4(first);
    // The light kinds' steps whose groups of four below take the same operations in each lane (an
    // infinite light's, a positional one's but for a curved cone's power): eight pixels at once
    // where one of them is lit, each lane those steps in their order. A positional light's
    // direction, attenuation and reach (bit first / 4 of termGroups: toLights, attenuations and
    // reaches hold the group's); the facing over a normal map read in lanes where both groups lie
    // inside it (bit first / 4 of facedGroups: facings holds the group's).
    const bool positional = kind == LightKind::Positional;
    const bool coned = positional && steady[3] != 0.0f, curved = coned && block[16] != 1.0f;
    const bool reachKnown = steady[4] > 0.0f;
    alignas(32) f32 facings[kRowPixels], toLights[3][kRowPixels], attenuations[kRowPixels];
    alignas(32) u32 reaches[kRowPixels];
    u32 facedGroups = 0, termGroups = 0;
#if defined(__AVX2__)
    if ((infinite && normalLanes) || (positional && !curved)) {
        // The normal map's tables, only where it is read in lanes (a positional light may have none).
        const ChannelTables* const tables = normalLanes ? normalSampler.channels : nullptr;
        const __m256 zero8 = _mm256_setzero_ps(), one8 = _mm256_set1_ps(1.0f), two8 = _mm256_set1_ps(2.0f);
        const __m256 epsilon8 = _mm256_set1_ps(kNormaliseEpsilon);
        const auto dot8 = [](const __m256* a, const __m256* b) {
            return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])),
                                 _mm256_mul_ps(a[2], b[2]));
        };
        const auto saturate8 = [&](__m256 v) { return _mm256_max_ps(_mm256_min_ps(v, one8), zero8); };
        for (u32 first = 0; first + 8 <= count; first += 8) {
            const __m256 litLanes = _mm256_loadu_ps(reinterpret_cast<const f32*>(lit + first));
            if (_mm256_movemask_ps(litLanes) == 0)
                continue;
            __m256 toLight[3] = {_mm256_set1_ps(steady[0]), _mm256_set1_ps(steady[1]),
                                 _mm256_set1_ps(steady[2])};
            if (positional) {
                for (u32 k = 0; k < 3; ++k)
                    toLight[k] = _mm256_sub_ps(_mm256_set1_ps(block[k]), _mm256_loadu_ps(world[k] + first));
                const __m256 length2 = dot8(toLight, toLight);
                __m256 reached = litLanes;
                if (reachKnown)
                    reached = _mm256_andnot_ps(_mm256_cmp_ps(length2, _mm256_set1_ps(steady[4]), _CMP_GT_OS),
                                               reached);
                const __m256 length = _mm256_sqrt_ps(length2);
                const __m256 longEnough = _mm256_cmp_ps(length, epsilon8, _CMP_GE_OS);
                for (u32 k = 0; k < 3; ++k)
                    toLight[k] = _mm256_blendv_ps(toLight[k], _mm256_div_ps(toLight[k], length), longEnough);
                __m256 attenuation = saturate8(
                    _mm256_sub_ps(one8, _mm256_mul_ps(_mm256_sub_ps(length, _mm256_set1_ps(block[12])),
                                                      _mm256_set1_ps(block[13]))));
                if (coned) {
                    const __m256 axis[3] = {_mm256_set1_ps(steady[0]), _mm256_set1_ps(steady[1]),
                                            _mm256_set1_ps(steady[2])};
                    const __m256 cosAngle = _mm256_xor_ps(dot8(toLight, axis), _mm256_set1_ps(-0.0f));
                    attenuation = _mm256_mul_ps(
                        attenuation,
                        saturate8(_mm256_mul_ps(_mm256_sub_ps(cosAngle, _mm256_set1_ps(block[14])),
                                                _mm256_set1_ps(block[15]))));
                }
                for (u32 k = 0; k < 3; ++k)
                    _mm256_storeu_ps(toLights[k] + first, toLight[k]);
                _mm256_storeu_ps(attenuations + first, attenuation);
                _mm256_storeu_ps(reinterpret_cast<f32*>(reaches + first), reached);
                termGroups |= 3u << (first / 4);
            }
            if (!normalLanes || (insideGroups >> (first / 4) & 3u) != 3u)
                continue;
            const auto wordAt = [&](u32 k) {
                s32 word;
                std::memcpy(&word,
                            normalSampler.bits +
                                static_cast<size_t>(texelAt[1][first + k]) * normalSampler.rowPitch +
                                static_cast<size_t>(texelAt[0][first + k]) * 4,
                            4);
                return word;
            };
            // Both groups along one row, the second straight after the first: one load.
            const bool along8 = (rowGroups >> (first / 4) & 3u) == 3u &&
                                texelAt[1][first + 4] == texelAt[1][first] &&
                                texelAt[0][first + 4] == texelAt[0][first] + 4;
            __m256i words;
            if (along8) {
                words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                    normalSampler.bits + static_cast<size_t>(texelAt[1][first]) * normalSampler.rowPitch +
                    static_cast<size_t>(texelAt[0][first]) * 4));
            } else {
                const s32 w0 = wordAt(0), w1 = wordAt(1), w2 = wordAt(2), w3 = wordAt(3), w4 = wordAt(4),
                          w5 = wordAt(5), w6 = wordAt(6), w7 = wordAt(7);
                words = _mm256_setr_epi32(w0, w1, w2, w3, w4, w5, w6, w7);
            }
            const ChannelTables& t = *tables;
            __m256 normal[3];
            for (u32 c = 0; c < 3; ++c) {
                const __m256 e =
                    t.mask[c] == 0
                        ? _mm256_set1_ps(t.value[c][0])
                        : _mm256_div_ps(
                              _mm256_cvtepi32_ps(_mm256_and_si256(
                                  _mm256_srl_epi32(words, _mm_cvtsi32_si128(static_cast<int>(t.shift[c]))),
                                  _mm256_set1_epi32(0xFF))),
                              _mm256_set1_ps(255.0f));
                normal[c] = _mm256_sub_ps(_mm256_mul_ps(e, two8), one8);
            }
            const __m256 length = _mm256_sqrt_ps(dot8(normal, normal));
            const __m256 longEnough = _mm256_cmp_ps(length, epsilon8, _CMP_GE_OS);
            for (u32 c = 0; c < 3; ++c)
                normal[c] = _mm256_div_ps(normal[c], length);
            _mm256_storeu_ps(facings + first,
                             _mm256_and_ps(longEnough, _mm256_max_ps(dot8(normal, toLight), zero8)));
            facedGroups |= 3u << (first / 4);
        }
    }
#endif
    // The rest four pixels at once: the light term (a positional light's in lanes, its fall-off's
    // power per lane; the other kinds' pixel by pixel), the facing, the mask's share (its words four
    // at once where they lie inside) and the colour.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 epsilon = _mm_set1_ps(kNormaliseEpsilon);
    const __m128 colourLanes = _mm_setr_ps(block[8], block[9], block[10], 0.0f);
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const auto dot = [](const __m128* a, const __m128* b) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
    };
    const auto saturate4 = [&](__m128 v) { return _mm_max_ps(_mm_min_ps(v, one), zero); };
    std::fill_n(row.results, count, result);
    for (u32 first = 0; first < count; first += 4) {
        const u32 n = std::min(4u, count - first);
        __m128 reached = _mm_load_ps(reinterpret_cast<const f32*>(lit + first));
        __m128 toLight[3], attenuation;
        if (infinite) {
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_set1_ps(steady[k]);
            attenuation = _mm_set1_ps(steady[3]);
        } else if ((termGroups >> (first / 4) & 1u) != 0) {
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_load_ps(toLights[k] + first);
            attenuation = _mm_load_ps(attenuations + first);
            reached = _mm_load_ps(reinterpret_cast<const f32*>(reaches + first));
        } else if (positional) {
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_sub_ps(_mm_set1_ps(block[k]), _mm_load_ps(world[k] + first));
            const __m128 length2 = dot(toLight, toLight);
            // Out of reach: no attenuation.
            if (reachKnown)
                reached = _mm_andnot_ps(_mm_cmpgt_ps(length2, _mm_set1_ps(steady[4])), reached);
            const __m128 length = _mm_sqrt_ps(length2);
            const __m128 longEnough = _mm_cmpge_ps(length, epsilon);
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = select(longEnough, _mm_div_ps(toLight[k], length), toLight[k]);
            attenuation = saturate4(_mm_sub_ps(
                one, _mm_mul_ps(_mm_sub_ps(length, _mm_set1_ps(block[12])), _mm_set1_ps(block[13]))));
            if (coned) {
                const __m128 axis[3] = {_mm_set1_ps(steady[0]), _mm_set1_ps(steady[1]),
                                        _mm_set1_ps(steady[2])};
                const __m128 cosAngle = _mm_xor_ps(dot(toLight, axis), _mm_set1_ps(-0.0f));
                __m128 edge = saturate4(
                    _mm_mul_ps(_mm_sub_ps(cosAngle, _mm_set1_ps(block[14])), _mm_set1_ps(block[15])));
                if (curved) {
                    alignas(16) f32 e[4];
                    _mm_store_ps(e, edge);
                    const u32 bits = static_cast<u32>(_mm_movemask_ps(reached));
                    for (u32 k = 0; k < 4; ++k)
                        e[k] = bits >> k & 1 ? std::pow(e[k], block[16]) : 0.0f;
                    edge = _mm_load_ps(e);
                }
                attenuation = _mm_mul_ps(attenuation, edge);
            }
        } else if (kind == LightKind::Cuboid) {
            // lightTerm's cuboid in lanes: the point through the cuboid's rows, its borders across and
            // its ramps along by their own kinds (chosen once a draw), 0 where the point is behind.
            const f32* m = block + 32;
            __m128 q[4];
            for (u32 k = 0; k < 4; ++k)
                q[k] = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(world[0] + first), _mm_set1_ps(m[k])),
                                          _mm_mul_ps(_mm_load_ps(world[1] + first), _mm_set1_ps(m[4 + k]))),
                               _mm_mul_ps(_mm_load_ps(world[2] + first), _mm_set1_ps(m[8 + k]))),
                    _mm_set1_ps(m[12 + k]));
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_set1_ps(steady[k]);
            const f32 wrap = block[12], inner = block[13];
            const auto border = [&](__m128 u) {
                const __m128 across = _mm_mul_ps(
                    _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(u, _mm_set1_ps(0.5f))), _mm_set1_ps(2.0f));
                if (wrap <= inner)
                    return _mm_and_ps(_mm_cmple_ps(across, _mm_set1_ps(wrap)), one);
                return saturate4(
                    _mm_div_ps(_mm_sub_ps(_mm_set1_ps(wrap), across), _mm_set1_ps(wrap - inner)));
            };
            const f32 riseEnd = block[14], fallStart = block[15];
            const __m128 z = _mm_div_ps(q[2], q[3]);
            const __m128 rise = riseEnd > 0.0f ? saturate4(_mm_div_ps(z, _mm_set1_ps(riseEnd))) : one;
            const __m128 fall = fallStart < 1.0f
                                    ? saturate4(_mm_div_ps(_mm_sub_ps(one, z), _mm_set1_ps(1.0f - fallStart)))
                                    : one;
            const __m128 within = _mm_and_ps(_mm_cmpge_ps(z, zero), _mm_cmple_ps(z, one));
            const __m128 ramps = _mm_and_ps(within, _mm_mul_ps(rise, fall));
            const __m128 product =
                _mm_mul_ps(_mm_mul_ps(border(_mm_div_ps(q[0], q[3])), border(_mm_div_ps(q[1], q[3]))), ramps);
            attenuation = _mm_and_ps(_mm_cmpgt_ps(q[3], zero), product);
        } else {
            LightTerm t[4];
            for (u32 k = 0; k < 4; ++k)
                if (lit[lane(first, k)] != 0) {
                    const u32 i = lane(first, k);
                    const f32 p[3] = {world[0][i], world[1][i], world[2][i]};
                    t[k] = lightTerm(block, kind, p, steady);
                }
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_setr_ps(t[0].toLight[k], t[1].toLight[k], t[2].toLight[k], t[3].toLight[k]);
            attenuation = _mm_setr_ps(t[0].attenuation, t[1].attenuation, t[2].attenuation, t[3].attenuation);
        }
        reached = _mm_and_ps(reached, _mm_cmpgt_ps(attenuation, zero));
        const u32 bits = static_cast<u32>(_mm_movemask_ps(reached)) & ((1u << n) - 1);
        if (bits == 0) {
            for (u32 k = 0; k < n; ++k)
                _mm_storeu_ps(row.colours[first + k], zero);
            continue;
        }
        __m128 facing = one;
        if ((facedGroups >> (first / 4) & 1u) != 0) {
            facing = _mm_load_ps(facings + first);
        } else if (normalBound) {
            const __m128 two = _mm_set1_ps(2.0f);
            __m128 normal[3];
            if (normalLanes && (insideGroups >> (first / 4) & 1u) != 0) {
                // A map of the depth's size whose channels are each byte / 255 (or 1 without one),
                // the four texels inside it: their channels converted in lanes, as the tables hold
                // them.
                const auto wordAt = [&](u32 k) {
                    s32 word;
                    std::memcpy(&word,
                                normalSampler.bits +
                                    static_cast<size_t>(texelAt[1][first + k]) * normalSampler.rowPitch +
                                    static_cast<size_t>(texelAt[0][first + k]) * 4,
                                4);
                    return word;
                };
                const __m128i words = (rowGroups >> (first / 4) & 1u) != 0
                                          ? rowWords(normalSampler, first)
                                          : _mm_setr_epi32(wordAt(0), wordAt(1), wordAt(2), wordAt(3));
                const ChannelTables& t = *normalSampler.channels;
                for (u32 c = 0; c < 3; ++c) {
                    const __m128 e =
                        t.mask[c] == 0
                            ? _mm_set1_ps(t.value[c][0])
                            : _mm_div_ps(
                                  _mm_cvtepi32_ps(_mm_and_si128(
                                      _mm_srl_epi32(words, _mm_cvtsi32_si128(static_cast<int>(t.shift[c]))),
                                      _mm_set1_epi32(0xFF))),
                                  _mm_set1_ps(255.0f));
                    normal[c] = _mm_sub_ps(_mm_mul_ps(e, two), one);
                }
            } else {
                // Each lane's channels put together in registers (a store read back whole stalls).
                const auto encoded = [&](u32 k) {
                    if ((bits >> k & 1) == 0)
                        return zero;
                    u64 word;
                    if (!pointWord(normalSampler, first + k, word))
                        return _mm_loadu_ps(normalSampler.setup->border);
                    const ChannelTables& t = *normalSampler.channels;
                    return _mm_setr_ps(rowChannel(t, t.value, word, 0), rowChannel(t, t.value, word, 1),
                                       rowChannel(t, t.value, word, 2), 0.0f);
                };
                __m128 e0 = encoded(0), e1 = encoded(1), e2 = encoded(2), e3 = encoded(3);
                _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
                normal[0] = _mm_sub_ps(_mm_mul_ps(e0, two), one);
                normal[1] = _mm_sub_ps(_mm_mul_ps(e1, two), one);
                normal[2] = _mm_sub_ps(_mm_mul_ps(e2, two), one);
            }
            const __m128 length = _mm_sqrt_ps(dot(normal, normal));
            const __m128 longEnough = _mm_cmpge_ps(length, epsilon);
            for (u32 c = 0; c < 3; ++c)
                normal[c] = _mm_div_ps(normal[c], length);
            facing = _mm_and_ps(longEnough, _mm_max_ps(dot(normal, toLight), zero));
        }
        __m128 k4 = _mm_mul_ps(attenuation, facing);
        bool maskDone = false;
        u32 maskWords[4];
        const bool maskRead = maskLanes && (insideGroups >> (first / 4) & 1u) != 0;
        if (maskRead) {
            const auto maskWordAt = [&](u32 k) {
                std::memcpy(&maskWords[k],
                            maskSampler.bits +
                                static_cast<size_t>(texelAt[1][first + k]) * maskSampler.rowPitch +
                                static_cast<size_t>(texelAt[0][first + k]) * 4,
                            4);
                return static_cast<s32>(maskWords[k]);
            };
            __m128i read;
            if ((rowGroups >> (first / 4) & 1u) != 0) {
                read = rowWords(maskSampler, first);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(maskWords), read);
            } else {
                // The lanes from the words as read, not from their stores read back whole (a stall).
                const s32 m0 = maskWordAt(0), m1 = maskWordAt(1), m2 = maskWordAt(2), m3 = maskWordAt(3);
                read = _mm_setr_epi32(m0, m1, m2, m3);
            }
            const __m128i same = _mm_cmpeq_epi32(read, _mm_set1_epi32(static_cast<s32>(maskWord)));
            if (maskKnown && (static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(same))) & bits) == bits) {
                // leftAt's 1 in the lanes it does not light.
                k4 = _mm_mul_ps(k4, select(reached, _mm_set1_ps(maskLeft), one));
                maskDone = true;
            }
        }
        if (maskBound && !maskDone) {
            const auto leftAt = [&](u32 k) {
                if ((bits >> k & 1) == 0)
                    return 1.0f;
                u64 word = maskRead ? maskWords[k] : 0;
                const bool inside = maskRead || pointWord(maskSampler, first + k, word);
                if (!inside || !maskKnown || word != maskWord) {
                    f32 mask[4], shares[2];
                    if (inside)
                        for (u32 c = 0; c < 4; ++c)
                            mask[c] = rowChannel(*maskSampler.channels, maskSampler.channels->value, word, c);
                    else
                        std::copy(maskSampler.setup->border, maskSampler.setup->border + 4, mask);
                    shadow::maskShares(mask, shares);
                    maskLeft = shadow::maskedLight(shares, block);
                    maskKnown = inside;
                    maskWord = word;
                }
                return maskLeft;
            };
            const f32 left0 = leftAt(0), left1 = leftAt(1), left2 = leftAt(2), left3 = leftAt(3);
            k4 = _mm_mul_ps(k4, _mm_setr_ps(left0, left1, left2, left3));
        }
        if (Faded)
            k4 = _mm_mul_ps(k4, _mm_set1_ps(fade));
        // Each pixel's colour from its lane of k4 in registers (an array of the four indexed by the
        // pixel went through memory).
        const auto put = [&](u32 k, __m128 each) {
            _mm_storeu_ps(row.colours[first + k],
                          bits >> k & 1 ? _mm_and_ps(_mm_mul_ps(colourLanes, each), rgb) : zero);
        };
        put(0, _mm_shuffle_ps(k4, k4, 0x00));
        if (n > 1)
            put(1, _mm_shuffle_ps(k4, k4, 0x55));
        if (n > 2)
            put(2, _mm_shuffle_ps(k4, k4, 0xAA));
        if (n > 3)
            put(3, _mm_shuffle_ps(k4, k4, 0xFF));
    }
}

// The marking pass reads nothing of the draw; it is prepared all the same, as a routine must be
// to take the row path.
void prepareLightStencil(const ShaderRoutineContext&, RoutineDrawData&) {}

template <class C> bool lightStencil(C& c) {
    if (c.outputCount == 0)
        return false;
    const f32 black[4] = {0, 0, 0, 0};
    writeEveryOutput(c, black);
    return true;
}

// The full-screen quad: its corners are clip points already.
bool lightScreenVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 clip[4] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2], 1.0f};
    const f32 zero[4] = {0, 0, 0, 0};
    const f32* outputs[kModelVertexOutputs] = {clip, zero, clip, zero};
    for (u32 i = 0; i < c.outputCount && i < kModelVertexOutputs; ++i)
        std::memcpy(c.outputs[i], outputs[i], sizeof clip);
    return true;
}

// ---- the texture projector

// Values of the projector: the inverse view-projection, the projector's rows, tint, UV offset and
// wrap, fade, the depth texture's texel size.
constexpr u32 kProjectorInverse = 0, kProjectorRows = 4, kProjectorTint = 8, kProjectorUV = 9,
              kProjectorFade = 10, kProjectorTexel = 11;
static_assert(kProjectorTexel < RoutineDrawData::kValues);
// Words after the colour words: whether the inverse and the projector's block are there; the
// channel a shadow's program reads (1-4 red to alpha; 0 the picture itself).
constexpr u32 kProjectorReady = kDataOption, kProjectorChannel = kDataOption + 1;
constexpr u32 kProjectedSampler = 0, kSurfaceDepthSampler = 1;

void prepareProjector(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.words[kProjectorReady] = 0;
    f32 viewProjection[4][4];
    f32 block[7][4];
    if (floatConstant(c, "gViewProjection", viewProjection[0], 4) &&
        invert4(viewProjection, out.values + kProjectorInverse) &&
        floatConstant(c, "gProjectorColor", block[0]) &&
        floatConstant(c, "gProjectorToTexture", block[1], 4) && floatConstant(c, "gProjectorUV", block[5]) &&
        floatConstant(c, "gProjectorFade", block[6])) {
        std::memcpy(out.values[kProjectorTint], block[0], sizeof block[0]);
        std::memcpy(out.values[kProjectorRows], block[1], sizeof(f32) * 16);
        std::memcpy(out.values[kProjectorUV], block[5], sizeof block[5]);
        std::memcpy(out.values[kProjectorFade], block[6], sizeof block[6]);
        out.words[kProjectorReady] = 1;
    }
    inverseTextureSize(c, out.values[kProjectorTexel], "FilterDepthTexture");
    out.words[kProjectorChannel] = 0;
    if (c.table != nullptr)
        for (size_t k = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
             k < c.table->variantWords.size(); ++k)
            if (const u32 word = c.table->variantWords[k]; (word & 0xFFFF0000u) == kProjectionChannelWordMark)
                out.words[kProjectorChannel] = std::min<u32>(word & 0xFFu, 3) + 1;
}

// The depth the depth texture at `sampler` holds at `at`, as texelDepth takes it from the sample
// under `decodeWord`.
inline f32 surfaceDepth(ShaderRoutineContext& c, u32 sampler, const f32 at[4], u32 decodeWord) {
    f32 texel[4];
    sample(c, sampler, at, texel);
    return texelDepth(decodeWord, texel);
}
// A run's pixel reads the scene's 24-bit depth copy, point-sampled, from the texel's bytes
// (depthOfCode).
inline f32 surfaceDepth(RowPixel& p, u32 sampler, const f32 at[4], u32 decodeWord) {
    const RowSampler& s = rowSampler(p, sampler);
    u64 word;
    if ((decodeWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(s) && !s.lod &&
        rowPointWord(s, at[0], at[1], word)) {
        return depthOfCode(depthCodeOf(*s.channels, word));
    }
    f32 texel[4];
    sample(p, sampler, at, texel);
    return texelDepth(decodeWord, texel);
}

// The projected colour at the pixel, alpha 0 where the projector does not reach. A projection
// shadow's program gives the tinted texel's channel times the fade in every channel instead: the
// shadowed share its blend keeps in the light mask's channels.
template <class C> void project(C& c, const RoutineDrawData& d, f32 colour[4]) {
    colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
    if (d.words[kProjectorReady] == 0 || c.inputCount == 0 || !samplerBound(c, kSurfaceDepthSampler))
        return;
    const f32* uv = c.inputs[0];
    const f32 at[4] = {uv[0], uv[1], 0.0f, 0.0f};
    const f32 depth = surfaceDepth(c, kSurfaceDepthSampler, at, d.words[kDataDecode0 + kSurfaceDepthSampler]);
    if (!(depth < 1.0f))
        return;
    // The coordinate is a texel's centre; the surface there was drawn at the pixel's centre, half a
    // texel before it.
    const f32* size = d.values[kProjectorTexel];
    const f32 x = (uv[0] - size[0] * 0.5f) * 2.0f - 1.0f, y = 1.0f - (uv[1] - size[1] * 0.5f) * 2.0f;
    f32 world[3];
    if (!worldPoint(d.values + kProjectorInverse, x, y, depth, world))
        return;
    const f32(*m)[4] = d.values + kProjectorRows;
    f32 q[4];
    for (u32 k = 0; k < 4; ++k)
        q[k] = world[0] * m[0][k] + world[1] * m[1][k] + world[2] * m[2][k] + m[3][k];
    if (!(q[3] > 0.0f))
        return;
    const f32 s = q[0] / q[3], t = q[1] / q[3], z = q[2] / q[3];
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f))
        return;
    const f32* fade = d.values[kProjectorFade];
    const f32 share = cuboidRamps(z, fade[2], fade[3]);
    if (!(share > 0.0f))
        return;
    const f32* offset = d.values[kProjectorUV];
    const f32 coord[4] = {s * offset[2] + offset[0], t * offset[2] + offset[1], 0.0f, 0.0f};
    f32 projected[4];
    sampleDecoded(c, kProjectedSampler, coord, d.words[kDataDecode0 + kProjectedSampler], projected);
    const f32* tint = d.values[kProjectorTint];
    for (u32 k = 0; k < 3; ++k)
        colour[k] = projected[k] * tint[k];
    colour[3] = projected[3] * tint[3] * share;
    if (const u32 read = d.words[kProjectorChannel]; read != 0) {
        const f32 shadowed = saturate(projected[read - 1] * tint[read - 1] * share);
        colour[0] = colour[1] = colour[2] = colour[3] = shadowed;
    }
}

template <class C> bool projector(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareProjector);
    f32 colour[4];
    project(c, d, colour);
    writeEncoded(c, d, colour);
    return true;
}

// Lanes of a saturate: each as shading::saturate takes it (not a number becomes 1).
[[gnu::always_inline]] inline __m128 saturateEach(__m128 x) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 below = _mm_cmplt_ps(x, one);
    const __m128 upper = _mm_or_ps(_mm_and_ps(below, x), _mm_andnot_ps(below, one));
    return _mm_and_ps(_mm_cmpgt_ps(upper, _mm_setzero_ps()), upper);
}

// The projector's run form where the surface's depth is the scene's 24-bit copy, point-sampled:
// each pixel as project gives it, with its depth (its code from the texel word), world point,
// projector coordinate and fade four pixels at once, and a bilinear texture of one level read four
// pixels at once. Any other draw goes pixel by pixel.
[[gnu::flatten]] void projectorRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& depthSampler = row.samplers[kSurfaceDepthSampler];
    const u32 depthWord = d.words[kDataDecode0 + kSurfaceDepthSampler];
    if (d.words[kProjectorReady] == 0 || row.inputCount == 0 || !depthBytesOf(depthSampler) ||
        depthSampler.lod || (depthWord & kDecodeModeMask) != kEncodeDepth24) {
        runForm<projector<RowPixel>>(row);
        return;
    }
    const u32 count = row.count;
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const f32* size = d.values[kProjectorTexel];
    const __m128 halfU = _mm_set1_ps(size[0] * 0.5f), halfV = _mm_set1_ps(size[1] * 0.5f);
    const f32(*inv)[4] = d.values + kProjectorInverse;
    const f32(*m)[4] = d.values + kProjectorRows;
    const f32* fade = d.values[kProjectorFade];
    const f32* offset = d.values[kProjectorUV];
    // The fade's branches are the draw's.
    const bool rises = fade[2] > 0.0f, falls = fade[3] < 1.0f;
    const __m128 riseEnd = _mm_set1_ps(fade[2]), fallLength = _mm_set1_ps(1.0f - fade[3]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    alignas(16) f32 us[kRowPixels], vs[kRowPixels], shares[kRowPixels];
    alignas(16) u32 reached[kRowPixels];
    for (u32 first = 0; first < count; first += 4) {
        // Lanes past the run's last pixel repeat it.
        alignas(16) f32 u[4], v[4];
        u32 lane[4];
        for (u32 k = 0; k < 4; ++k) {
            lane[k] = std::min(first + k, count - 1);
            u[k] = row.inputs[lane[k]][0][0];
            v[k] = row.inputs[lane[k]][0][1];
        }
        const __m128 uL = _mm_load_ps(u), vL = _mm_load_ps(v);
        __m128 depth;
        if (DepthLanes lanes; depthLanes4(depthSampler, DepthLanes(uL), DepthLanes(vL), lanes)) {
            depth = __m128(lanes);
        } else {
            // A texel past the map's edge: each lane as a pixel alone reads it.
            alignas(16) f32 each[4];
            for (u32 k = 0; k < 4; ++k) {
                RowPixel p{row, lane[k], row.inputs[lane[k]], row.inputCount, kRowOutputs};
                const f32 at[4] = {u[k], v[k], 0.0f, 0.0f};
                each[k] = surfaceDepth(p, kSurfaceDepthSampler, at, depthWord);
            }
            depth = _mm_load_ps(each);
        }
        // The surface was drawn at the pixel's centre, half a texel before the coordinate.
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 x = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(uL, halfU), two), one);
        const __m128 y = _mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(vL, halfV), two));
        const auto clip = [&](u32 k) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(inv[0][k])),
                                                    _mm_mul_ps(y, _mm_set1_ps(inv[1][k]))),
                                         _mm_mul_ps(depth, _mm_set1_ps(inv[2][k]))),
                              _mm_set1_ps(inv[3][k]));
        };
        const __m128 cw = clip(3);
        // In front of the far plane, with a world point (one of no number goes on, as alone).
        __m128 in = _mm_and_ps(_mm_cmplt_ps(depth, one), _mm_cmpneq_ps(cw, zero));
        if (_mm_movemask_ps(in) == 0) {
            // Four pixels of the background: nothing of theirs is read.
            _mm_store_ps(reinterpret_cast<f32*>(reached + first), in);
            continue;
        }
        const __m128 wx = _mm_div_ps(clip(0), cw), wy = _mm_div_ps(clip(1), cw), wz = _mm_div_ps(clip(2), cw);
        const auto project = [&](u32 k) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, _mm_set1_ps(m[0][k])),
                                                    _mm_mul_ps(wy, _mm_set1_ps(m[1][k]))),
                                         _mm_mul_ps(wz, _mm_set1_ps(m[2][k]))),
                              _mm_set1_ps(m[3][k]));
        };
        const __m128 qw = project(3);
        in = _mm_and_ps(in, _mm_cmpgt_ps(qw, zero));
        const __m128 s = _mm_div_ps(project(0), qw), t = _mm_div_ps(project(1), qw);
        const __m128 z = _mm_div_ps(project(2), qw);
        in = _mm_and_ps(in, _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(s, zero), _mm_cmple_ps(s, one)),
                                       _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, one))));
        // shading::cuboidRamps: 0 off the projector's depth.
        const __m128 rise = rises ? saturateEach(_mm_div_ps(z, riseEnd)) : one;
        const __m128 fall = falls ? saturateEach(_mm_div_ps(_mm_sub_ps(one, z), fallLength)) : one;
        const __m128 share =
            _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(z, zero), _mm_cmple_ps(z, one)), _mm_mul_ps(rise, fall));
        in = _mm_and_ps(in, _mm_cmpgt_ps(share, zero));
        const __m128 wrap = _mm_set1_ps(offset[2]);
        _mm_store_ps(us + first, _mm_add_ps(_mm_mul_ps(s, wrap), _mm_set1_ps(offset[0])));
        _mm_store_ps(vs + first, _mm_add_ps(_mm_mul_ps(t, wrap), _mm_set1_ps(offset[1])));
        _mm_store_ps(shares + first, share);
        _mm_store_ps(reinterpret_cast<f32*>(reached + first), in);
    }
    // The pixels the projector reaches listed; the others are black of no alpha.
    u8 list[kRowPixels];
    u32 listed = 0;
    for (u32 i = 0; i < count; ++i) {
        f32* colour = row.colours[i];
        colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
        row.results[i] = result;
        if (reached[i] != 0)
            list[listed++] = static_cast<u8>(i);
    }
    const f32* tint = d.values[kProjectorTint];
    const u32 read = d.words[kProjectorChannel];
    const auto take = [&](u32 i, const f32 projected[4]) {
        const f32 share = shares[i];
        f32* colour = row.colours[i];
        if (read != 0) {
            const f32 shadowed = saturate(projected[read - 1] * tint[read - 1] * share);
            colour[0] = colour[1] = colour[2] = colour[3] = shadowed;
            return;
        }
        for (u32 k = 0; k < 3; ++k)
            colour[k] = projected[k] * tint[k];
        colour[3] = projected[3] * tint[3] * share;
    };
    const RowSampler& map = row.samplers[kProjectedSampler];
    const u32 mapWord = d.words[kDataDecode0 + kProjectedSampler];
    if (map.kind == RowSampler::Kind::Linear && !map.lod) {
        f32 uv[kRowPixels][2];
        for (u32 r = 0; r < listed; ++r) {
            uv[r][0] = us[list[r]];
            uv[r][1] = vs[list[r]];
        }
        decodedTexelsFour(
            map, false, mapWord, uv, nullptr, listed, [](u32 r) { return r; },
            [&](u32 r, const f32 texel[4]) { take(list[r], texel); });
        return;
    }
    for (u32 r = 0; r < listed; ++r) {
        const u32 i = list[r];
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        const f32 coord[4] = {us[i], vs[i], 0.0f, 0.0f};
        f32 projected[4];
        sampleDecoded(p, kProjectedSampler, coord, mapWord, projected);
        take(i, projected);
    }
}

void prepareProjectorBox(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    floatConstant(c, "gTargetSize", out.values[0]);
}

// A corner of the projector's box, a clip point (x, y): moved half a pixel left and up as the
// screen quads are, with the screen texture coordinate of the corner itself.
bool projectorBoxVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareProjectorBox);
    const f32* a = c.inputs[0];
    const f32 position[4] = {a[0] - d.values[0][2], a[1] + d.values[0][3], 0.0f, 1.0f};
    const f32 coord[4] = {a[0] * 0.5f + 0.5f, 0.5f - a[1] * 0.5f, 0.0f, 0.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coord, sizeof coord);
    std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
    return true;
}

} // namespace

void addLightRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kLightScreenVertexRoutineId, "light screen vertex", "lightscreenvertex", kVertexStage,
                   lightScreenVertex});
    out.push_back({kLightAccumulationRoutineId, "light accumulation", "lightaccumulation", kPixelStage,
                   lightAccumulation<true, ShaderRoutineContext>, prepareLightVolume,
                   lightAccumulationRun<true>, kLightClipInput + 1});
    out.push_back({kLightScreenAccumulationRoutineId, "light screen accumulation", "lightscreenaccumulation",
                   kPixelStage, lightAccumulation<false, ShaderRoutineContext>, prepareLightVolume,
                   lightAccumulationRun<false>, kLightClipInput + 1});
    out.push_back({kLightStencilRoutineId, "light stencil", "lightstencil", kPixelStage,
                   lightStencil<ShaderRoutineContext>, prepareLightStencil, runForm<lightStencil<RowPixel>>,
                   0}); // it reads no input
    out.push_back({kProjectorBoxVertexRoutineId, "projector box vertex", "projectorboxvertex", kVertexStage,
                   projectorBoxVertex, prepareProjectorBox});
    out.push_back({kProjectorRoutineId, "texture projector", "projector", kPixelStage,
                   projector<ShaderRoutineContext>, prepareProjector, projectorRun,
                   1}); // its coordinate alone
}

} // namespace port::gpu
