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

#include <algorithm>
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
// mask are point-sampled: each pixel as accumulate gives it, its window point, depth and world
// point four pixels at once, the depth's code read from its texel word, an infinite light's world
// point left out (only whether it has one matters), the normals of the pixels the light reaches
// made unit four at once, the mask's share worked out once a word. Any other draw goes pixel by
// pixel.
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
    const bool maskBound = maskSampler.kind != RowSampler::Kind::Nothing;
    const ChannelTables& depthTables = *depthSampler.channels;
    bool maskKnown = false;
    u64 maskWord = 0;
    f32 maskLeft = 1.0f;
    // Four pixels at once where every lane does the same (each lane as a pixel alone does it):
    // the window point, the texture coordinate, the depth and the world point; the rest, which
    // reads texels and remembered terms, pixel by pixel.
    const u32 count = row.count;
    alignas(16) f32 xs[kRowPixels], ys[kRowPixels], us[kRowPixels], vs[kRowPixels];
    alignas(16) f32 codes[kRowPixels], depths[kRowPixels], world[3][kRowPixels];
    alignas(16) u32 lit[kRowPixels];
    bool onBorder[kRowPixels];
    // The depth texel each pixel reads; a map of the depth's size takes the same one.
    s64 texelAt[2][kRowPixels];
    const auto pointWord = [&](const RowSampler& s, u32 i, u64& word) {
        if (s.widthF == depthSampler.widthF && s.heightF == depthSampler.heightF)
            return rowTexel(s, texelAt[0][i], texelAt[1][i], word);
        return rowPointWord(s, us[i], vs[i], word);
    };
    const auto lane = [&](u32 first, u32 k) { return std::min(first + k, count - 1); };
    for (u32 first = 0; first < count; first += 4) {
        f32 c[3][4];
        for (u32 k = 0; k < 4; ++k) {
            const f32* clip = row.inputs[lane(first, k)][kLightClipInput];
            c[0][k] = clip[0];
            c[1][k] = clip[1];
            c[2][k] = clip[3];
        }
        const __m128 w = _mm_loadu_ps(c[2]);
        const __m128 x = _mm_div_ps(_mm_loadu_ps(c[0]), w), y = _mm_div_ps(_mm_loadu_ps(c[1]), w);
        const __m128 half = _mm_set1_ps(0.5f);
        _mm_store_ps(xs + first, x);
        _mm_store_ps(ys + first, y);
        _mm_store_ps(us + first,
                     _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, half), half), _mm_set1_ps(halfTexel[0])));
        _mm_store_ps(vs + first,
                     _mm_add_ps(_mm_sub_ps(half, _mm_mul_ps(y, half)), _mm_set1_ps(halfTexel[1])));
        // A clip point of no w reaches nothing (one of no number goes on, as alone).
        _mm_store_ps(reinterpret_cast<f32*>(lit + first), _mm_cmpneq_ps(w, _mm_setzero_ps()));
    }
    const f32 borderDepth = texelDepth(d.words[kDataDecode0 + kDepthSampler], depthSampler.setup->border);
    // Lanes past the run's last pixel repeat it.
    const u32 padded = (count + 3) & ~3u;
    for (u32 i = 0; i < padded; ++i) {
        u64 word;
        texelAt[0][i] = pointTexel(clampedCoord(us[i]), depthSampler.widthF);
        texelAt[1][i] = pointTexel(clampedCoord(vs[i]), depthSampler.heightF);
        onBorder[i] = !rowTexel(depthSampler, texelAt[0][i], texelAt[1][i], word);
        codes[i] = onBorder[i] ? 0.0f : static_cast<f32>(depthCodeOf(depthTables, word));
    }
    const bool infinite = kind == LightKind::Infinite;
    for (u32 first = 0; first < count; first += 4) {
        // The 24-bit code over 16777215 as the pixel path takes it, in double precision rounded to
        // a float: both are floats exactly, and a quotient rounded to 53 bits and then to 24 rounds
        // as it would directly. A texel past the map's edge takes the border colour's depth.
        _mm_store_ps(depths + first, _mm_div_ps(_mm_load_ps(codes + first), _mm_set1_ps(16777215.0f)));
        for (u32 k = 0; k < 4; ++k)
            if (onBorder[first + k])
                depths[first + k] = borderDepth;
        const __m128 depth = _mm_load_ps(depths + first);
        const __m128 x = _mm_load_ps(xs + first), y = _mm_load_ps(ys + first);
        const auto row4 = [&](u32 k) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(inv[0][k])),
                                                    _mm_mul_ps(y, _mm_set1_ps(inv[1][k]))),
                                         _mm_mul_ps(depth, _mm_set1_ps(inv[2][k]))),
                              _mm_set1_ps(inv[3][k]));
        };
        const __m128 q3 = row4(3);
        // In front of the far plane, and a point that exists (one of no number goes on).
        const __m128 reaches =
            _mm_and_ps(_mm_cmplt_ps(depth, _mm_set1_ps(1.0f)), _mm_cmpneq_ps(q3, _mm_setzero_ps()));
        f32* litLanes = reinterpret_cast<f32*>(lit + first);
        _mm_store_ps(litLanes, _mm_and_ps(_mm_load_ps(litLanes), reaches));
        if (!infinite)
            for (u32 k = 0; k < 3; ++k)
                _mm_store_ps(world[k] + first, _mm_div_ps(row4(k), q3));
    }
    // Each pixel's light term; the pixels it reaches listed.
    LightTerm terms[kRowPixels];
    u8 reached[kRowPixels];
    u32 reachedCount = 0;
    for (u32 i = 0; i < count; ++i) {
        f32* colour = row.colours[i];
        row.results[i] = result;
        colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
        if (lit[i] == 0)
            continue;
        LightTerm& term = terms[i];
        if (infinite) {
            // Its terms are the same at any point: the point only has to exist.
            std::copy(steady, steady + 3, term.toLight);
            term.attenuation = steady[3];
        } else {
            const f32 p[3] = {world[0][i], world[1][i], world[2][i]};
            term = lightTerm(block, kind, p, steady);
        }
        if (term.attenuation > 0.0f)
            reached[reachedCount++] = static_cast<u8>(i);
    }
    // The normals at the pixels reached, decoded pixel by pixel and made unit four at once
    // (shading::normalise3Lanes).
    alignas(16) f32 normals[3][kRowPixels], facingNormal[kRowPixels];
    if (normalBound) {
        for (u32 r = 0; r < ((reachedCount + 3) & ~3u); ++r) {
            const u32 i = reached[std::min(r, reachedCount - 1)];
            u64 word;
            const bool inside = pointWord(normalSampler, i, word);
            for (u32 k = 0; k < 3; ++k)
                normals[k][r] =
                    (inside ? rowChannel(*normalSampler.channels, normalSampler.channels->value, word, k)
                            : normalSampler.setup->border[k]) *
                        2.0f -
                    1.0f;
        }
        for (u32 r = 0; r < reachedCount; r += 4) {
            f32 v[3][4];
            for (u32 k = 0; k < 3; ++k)
                std::copy(normals[k] + r, normals[k] + r + 4, v[k]);
            normalise3Lanes(v, facingNormal + r);
            for (u32 k = 0; k < 3; ++k)
                std::copy(v[k], v[k] + 4, normals[k] + r);
        }
    }
    for (u32 r = 0; r < reachedCount; ++r) {
        const u32 i = reached[r];
        const LightTerm& term = terms[i];
        f32 facing = 1.0f;
        if (normalBound) {
            const f32 n[3] = {normals[0][r], normals[1][r], normals[2][r]};
            facing = facingNormal[r] != 0.0f ? lambert(n, term.toLight) : 0.0f;
        }
        f32 left = 1.0f;
        if (maskBound) {
            u64 word = 0;
            const bool inside = pointWord(maskSampler, i, word);
            if (!inside || !maskKnown || word != maskWord) {
                f32 mask[4], shares[2];
                if (inside)
                    for (u32 k = 0; k < 4; ++k)
                        mask[k] = rowChannel(*maskSampler.channels, maskSampler.channels->value, word, k);
                else
                    std::copy(maskSampler.setup->border, maskSampler.setup->border + 4, mask);
                shadow::maskShares(mask, shares);
                maskLeft = shadow::maskedLight(shares, block);
                maskKnown = inside;
                maskWord = word;
            }
            left = maskLeft;
        }
        const f32 k = term.attenuation * facing * left * fade;
        f32* colour = row.colours[i];
        for (u32 c = 0; c < 3; ++c)
            colour[c] = block[8 + c] * k;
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
// A run's pixel reads the scene's 24-bit depth copy, point-sampled, from the texel's bytes: the code
// over 16777215 in floats (the bits of the double quotient rounded, as the light's run form takes it).
inline f32 surfaceDepth(RowPixel& p, u32 sampler, const f32 at[4], u32 decodeWord) {
    const RowSampler& s = rowSampler(p, sampler);
    u64 word;
    if ((decodeWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(s) && !s.lod &&
        rowPointWord(s, at[0], at[1], word)) {
        return static_cast<f32>(depthCodeOf(*s.channels, word)) / 16777215.0f;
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
        u32 codes[4];
        __m128 depth;
        if (depthCodes4(depthSampler, DepthLanes(uL), DepthLanes(vL), codes)) {
            // The codes fit in 24 bits: their conversion is exact, and the quotient each pixel's.
            depth = _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes))),
                               _mm_set1_ps(16777215.0f));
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
