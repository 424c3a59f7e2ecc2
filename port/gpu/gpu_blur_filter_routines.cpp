// The routines of the depth of field, the bokeh, the radial blur, the motion blur and the blur
// filter's composite. Our own formulas for shaders the package leaves to us:
//
// Depth of field ("gDepthOfField", floats f0-f51): a depth d gives the blur factor
//   b(d) = saturate((dF - d) f47) f42 in front of the focal depth dF = f39, saturate((d - dF) f48) f43
//   behind it (f42, f43 the near and far limits; f47, f48 the inverse near and far ranges).
// - downsample: rgb the mean of the four source texels under the pixel (taps half a source texel
//   to each side, read through "__<texture>__invsize"), alpha the mean of b over the same four
//   taps of the depth texture.
// - composite 1: (gradate x blurred.rgb, b(depth at the pixel)); composite 2: the blurred
//   factor blurred.a in place of b; composite 0 (the lens): c = min(saturate(|f44 d + f45|) f46,
//   the limit on d's side of dF), rgb gradate x the mean of the blurred picture over the eight
//   Poisson taps (f0-f31, in texture coordinates) spread by c, alpha c. The blend lays the
//   composite over the picture by its alpha.
// Bokeh (the focus block as above, "gBokehTaps": register 0 (mip bias, mip scale m, alpha scale
//   k, -), taps from register 2): f(d) = saturate((d - dF) f48) f43 - saturate((dF - d) f47) f42,
//   the far field positive, the near negative.
// - prefilter: (the picture at the pixel, f(depth)).
// - far gather: r = max(centre.a, 0); level L = clamp(bias + 2 m r, 0, 2); each tap i reads s_i
//   at the pixel + tap_i r on level L and weighs w_i = saturate(k max(s_i.a, 0)), so that only far
//   texels spread; rgb sum(w_i s_i) / sum(w_i) (the centre where nothing weighs), alpha
//   saturate(k r). The noise-corrected far gather reads one level coarser (at most 2), so each tap
//   averages four times the texels and sparse taps leave no speckle in the far field.
// - near reduction: the smallest depth of the 3 x 3 source texels around the pixel, so the near
//   field reaches over the edges of what is in front.
// - near gather: r = saturate((dF - dmin) f47) f42 from the reduced depth; the taps as above, all
//   of weight 1; alpha saturate(k r).
//   The tap count is the filter shader's word (the pattern's count).
// Radial blur ("gRadialBlur": centre c, start a0, width w, colour rgb, alpha, bright threshold,
//   occlusion scale s and offset o):
//   n samples (the filter shader's word, at least 1) at c + (uv - c)(a0 + w' k / (n - 1)), each
//   held in the source rectangle and dropped when its largest channel is not above the threshold;
//   rgb colour x the mean (the sum with the averaging switch: the colour then comes divided by n),
//   alpha the alpha, times the mask texture's red x alpha at the second coordinate where one is bound.
//   Under the occlusion switch the light's visible share f (the visibility pass's one texel of
//   "OcclusionFactorTexture") scales the width, w' = w (o + s f), under the width switch, and the
//   alpha by f under the alpha switch; without the visibility pass w' = w and the alpha stays.
// Motion blur ("gMotionBlur": register 0 (1 / depth limit, bias, limit, scale), registers 1-4 the
//   reprojection R, rows):
// - velocity: the pixel's clip point (2u - 1, 1 - 2v, depth, 1) x R is where it was; the
//   difference of the two texture coordinates times the scale, its length held to the limit, is
//   stored as 128/255 + (127/255) v / kMotionRange in red and green (blue 0, alpha 1). The depth
//   limit L and bias B (register 0: 1 / L, B / L) bound it: with z the pixel's view depth (its clip
//   point through "gInverseProjection"), a pixel beyond L is reprojected from the point of its ray
//   at the view depth L (back through "gProjection"), so the far picture and the sky move with a
//   turn of the camera but not by the huge steps of points at infinity, and the move of a pixel
//   nearer than B is scaled by z / B, so what passes right before the eye does not smear the
//   screen.
// - blur: the velocity v at the pixel; n samples (8, or 16 for the high variant) along v x 4 w
//   (w the register's fourth value, the iteration's share), centred on the pixel; their mean, or
//   each channel's median for the median variant; alpha 1.
// Masked blur downsample ("gBlurMask": spheres (centre, 1 / radius) in registers 0-3, register 8
//   (1 / near distance, attenuation)): the pixel's world point P from its depth through
//   "gInverseViewProjection"; each of the n spheres (the filter shader's word) gives
//   saturate(|P - centre| / radius), the near term (its switch on) saturate(|P - eye| / near); alpha
//   their product raised to the attenuation (the blur shows outside the spheres and beyond the near
//   distance), rgb the mean of the four texels as the plain downsample.
// Blur composite: the blurred picture, its alpha times the destination copy's alpha where one is
//   bound (the alpha mask); under the tint word times the quad's vertex colour, which the tinted
//   screen quad hands on (rgb x tint.rgb, alpha x tint.a).

#include "port/gpu/gpu_blur_lanes.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace port::gpu {
namespace {
namespace blurfamily {

using shading::samplerBound;
using shading::saturate;

constexpr u32 kDofDownsampleId = 0x55540B01;
constexpr u32 kDofCompositeId = 0x55540B02;
constexpr u32 kBokehPrefilterId = 0x55540B03;
constexpr u32 kBokehGatherId = 0x55540B04;
constexpr u32 kBokehNearReduceId = 0x55540B05;
constexpr u32 kRadialBlurId = 0x55540B06;
constexpr u32 kMotionVelocityId = 0x55540B07;
constexpr u32 kMotionBlurId = 0x55540B08;
constexpr u32 kBlurCompositeId = 0x55540B09;
constexpr u32 kBlurMaskDownsampleId = 0x55540B0A;
constexpr u32 kTintQuadVertexId = 0x55540B0B;

// Words of the options: the mark, a field, its value.
constexpr u32 kWordMarkMask = 0xFFFF0000u;
constexpr u32 kFieldDofComposite = 1;   // 0 lens, 1 depth, 2 blurred factor
constexpr u32 kFieldBokehField = 2;     // 0 far, 1 near
constexpr u32 kFieldRadialAverage = 3;  // 1: the colour comes divided by the count
constexpr u32 kFieldMotionSamples = 4;  // the sample count
constexpr u32 kFieldMotionMedian = 5;   // 1: the median
constexpr u32 kFieldBlurNear = 6;       // 1: the near-distance term
constexpr u32 kFieldRadialWidth = 8;    // 1: the visible share scales the width
constexpr u32 kFieldRadialAlpha = 9;    // 1: the visible share scales the alpha
constexpr u32 kFieldCompositeTint = 10; // 1: the vertex colour tints the composite
constexpr u32 kFieldBokehNoise = 11;    // 1: the far gather's noise-corrected form
constexpr u32 kPlainWordLimit = 0x100;  // a word below it is the filter shader's count
// The occlusion switch's own word, which the god rays share: the visibility pass ran.
constexpr u32 kOcclusionOnWord = 0x6A7D0601;

constexpr f32 kMotionRange = 0.125f;
constexpr u32 kMaxTaps = 25;
constexpr u32 kMaxRadialSamples = 15;
constexpr u32 kMaxMotionSamples = 16;
constexpr u32 kPoissonTaps = 8;

// Values resolved once a draw.
constexpr u32 kValBlock = 0;   // [0] first register + 1 of the routine's main block, [1] of the taps
constexpr u32 kValInverse = 1; // 1 / width, 1 / height of sampler 0's texture
constexpr u32 kValRect = 2;    // the source rectangle
constexpr u32 kValFlags = 3;   // [0] 1 when the rectangle bounds, [1] the count, [2] a field value
constexpr u32 kValSecond = 4;  // [0] a second field value

u32 firstRegisterOf(const ShaderRoutineContext& c, const char* name, u32 registers) {
    if (c.table == nullptr)
        return 0;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name &&
            constant.registerIndex + registers <= c.floatRegisterCount)
            return constant.registerIndex + 1;
    return 0;
}

// The value of `field` among the marked words, `fallback` without one.
u32 fieldOf(const RoutineDrawData& d, u32 field, u32 fallback) {
    for (u32 k = kDataOption; k < RoutineDrawData::kWords; ++k)
        if ((d.words[k] & kWordMarkMask) == kBlurFamilyWordMark && ((d.words[k] >> 8) & 0xFF) == field)
            return d.words[k] & 0xFF;
    return fallback;
}
bool hasWord(const RoutineDrawData& d, u32 word) {
    for (u32 k = kDataOption; k < RoutineDrawData::kWords; ++k)
        if (d.words[k] == word)
            return true;
    return false;
}
u32 plainCountOf(const ShaderRoutineContext& c) {
    if (c.table == nullptr)
        return 0;
    for (u32 k = 0; k < 32; ++k) {
        const u32 w = optionWordOf(*c.table, k, kBlurFamilyWordMark);
        if (w < kPlainWordLimit)
            return w;
    }
    return 0;
}

void prepareFamily(const ShaderRoutineContext& c, RoutineDrawData& out, const char* block, u32 registers,
                   const char* taps, u32 tapRegisters) {
    prepareColourWords(c, out);
    for (u32 k = 0; k <= kValSecond; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    if (block != nullptr)
        out.values[kValBlock][0] = static_cast<f32>(firstRegisterOf(c, block, registers));
    if (taps != nullptr)
        out.values[kValBlock][1] = static_cast<f32>(firstRegisterOf(c, taps, tapRegisters));
    inverseTextureSize(c, out.values[kValInverse]);
    const bool rect = floatConstant(c, "gFilterSourceRect", out.values[kValRect]);
    const f32* r = out.values[kValRect];
    out.values[kValFlags][0] = rect && r[2] > r[0] && r[3] > r[1] ? 1.0f : 0.0f;
    out.values[kValFlags][1] = static_cast<f32>(plainCountOf(c));
}

// The routine's block (its first register), or null when the draw binds none.
template <class C> const f32 (*blockOf(const C& c, const RoutineDrawData& d, u32 which))[4] {
    const u32 at = static_cast<u32>(d.values[kValBlock][which]);
    const f32(*registers)[4] = registersOf(c);
    return at != 0 && registers != nullptr ? registers + (at - 1) : nullptr;
}
f32 floatOf(const f32 (*block)[4], u32 i) {
    return block[i / 4][i % 4];
}

template <class C> void sampleAt(C& c, const RoutineDrawData& d, u32 sampler, f32 u, f32 v, f32 out[4]) {
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    sampleDecoded(c, sampler, coord, d.words[kDataDecode0 + sampler], out);
}
template <class C>
void sampleAtLevel(C& c, const RoutineDrawData& d, u32 sampler, f32 u, f32 v, f32 level, f32 out[4]) {
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    sampleLevel(c, sampler, coord, level, out);
    decodeColour(d.words[kDataDecode0 + sampler], out);
}
// A run's packed depths are read from their bytes (sampledDepth): the same depth, no rounding of
// each channel back to its code.
template <class C>
[[gnu::always_inline]] inline f32 depthAt(C& c, const RoutineDrawData& d, u32 sampler, f32 u, f32 v) {
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    return sampledDepth(c, sampler, coord, d.words[kDataDecode0 + sampler]);
}

// ---- depth of field

constexpr u32 kDofBlockRegisters = 13;
constexpr u32 kDofSharp = 0, kDofDepth = 1, kDofBlurred = 2; // samplers

struct Focus {
    f32 focal, nearLimit, farLimit, inverseNear, inverseFar;
};
Focus focusOf(const f32 (*b)[4]) {
    if (b == nullptr)
        return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return {floatOf(b, 39), floatOf(b, 42), floatOf(b, 43), floatOf(b, 47), floatOf(b, 48)};
}
f32 blurFactor(const Focus& f, f32 depth) {
    return depth < f.focal ? saturate((f.focal - depth) * f.inverseNear) * f.nearLimit
                           : saturate((depth - f.focal) * f.inverseFar) * f.farLimit;
}
f32 nearFactor(const Focus& f, f32 depth) {
    return saturate((f.focal - depth) * f.inverseNear) * f.nearLimit;
}
f32 signedField(const Focus& f, f32 depth) {
    return saturate((depth - f.focal) * f.inverseFar) * f.farLimit - nearFactor(f, depth);
}

// The lens form's spread at a depth: its circle of confusion, at most the limit on that side of
// the focus.
f32 lensSpread(const f32 (*b)[4], const Focus& focus, f32 depth) {
    const f32 limit = depth < focus.focal ? focus.nearLimit : focus.farLimit;
    return std::min(saturate(std::fabs(floatOf(b, 44) * depth + floatOf(b, 45))) * floatOf(b, 46), limit);
}

void prepareDof(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareFamily(c, out, "gDepthOfField", kDofBlockRegisters, nullptr, 0);
    out.values[kValFlags][2] = static_cast<f32>(fieldOf(out, kFieldDofComposite, 1));
}

template <class C> bool dofDownsample(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareDof);
    const Focus focus = focusOf(blockOf(c, d, 0));
    const f32 hu = 0.5f * d.values[kValInverse][0], hv = 0.5f * d.values[kValInverse][1];
    const f32* at = c.inputs[0];
    f32 sum[4] = {0, 0, 0, 0};
    for (const f32 y : {-hv, hv})
        for (const f32 x : {-hu, hu}) {
            f32 texel[4];
            sampleAtLevel(c, d, kDofSharp, at[0] + x, at[1] + y, 0.0f, texel);
            for (u32 k = 0; k < 3; ++k)
                sum[k] += 0.25f * texel[k];
            sum[3] += 0.25f * blurFactor(focus, depthAt(c, d, kDofDepth, at[0] + x, at[1] + y));
        }
    writeEncoded(c, d, sum);
    return true;
}

template <class C> bool dofComposite(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareDof);
    const f32(*b)[4] = blockOf(c, d, 0);
    const Focus focus = focusOf(b);
    const f32 gradate[3] = {b ? floatOf(b, 36) : 1.0f, b ? floatOf(b, 37) : 1.0f, b ? floatOf(b, 38) : 1.0f};
    const f32* at = c.inputs[0];
    const u32 kind = static_cast<u32>(d.values[kValFlags][2]);
    const f32 depth = depthAt(c, d, kDofDepth, at[0], at[1]);
    f32 out[4] = {0, 0, 0, 0};
    if (kind == 0 && b != nullptr) {
        const f32 coc = lensSpread(b, focus, depth);
        for (u32 i = 0; i < kPoissonTaps; ++i) {
            f32 texel[4];
            sampleAt(c, d, kDofBlurred, at[0] + b[i][0] * coc, at[1] + b[i][1] * coc, texel);
            for (u32 k = 0; k < 3; ++k)
                out[k] += texel[k] / static_cast<f32>(kPoissonTaps);
        }
        out[3] = coc;
    } else {
        f32 blurred[4];
        sampleAt(c, d, kDofBlurred, at[0], at[1], blurred);
        std::copy(blurred, blurred + 3, out);
        out[3] = kind == 2 ? saturate(blurred[3]) : blurFactor(focus, depth);
    }
    for (u32 k = 0; k < 3; ++k)
        out[k] *= gradate[k];
    writeEncoded(c, d, out);
    return true;
}

// The composites' run form: where the blurred picture is a bilinear 8-bit level, eight pixels'
// taps at once, a pixel a lane, decoded by channel in one call and added in tap order; each
// pixel's depth and spread as its own.
void dofCompositeRun(RowShading& row) {
#if defined(__AVX2__)
    if (row.count != 0 && row.inputCount != 0 && blurLanesRead(row.samplers[kDofBlurred])) {
        using W = WideLanes;
        RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
        LocalDrawData local;
        const RoutineDrawData& d = drawDataOf(first, local, prepareDof);
        const f32(*b)[4] = blockOf(first, d, 0);
        const Focus focus = focusOf(b);
        const f32 gradate[3] = {b ? floatOf(b, 36) : 1.0f, b ? floatOf(b, 37) : 1.0f,
                                b ? floatOf(b, 38) : 1.0f};
        const u32 kind = static_cast<u32>(d.values[kValFlags][2]);
        const bool lens = kind == 0 && b != nullptr;
        const u32 taps = lens ? kPoissonTaps : 1;
        const RowSampler& s = row.samplers[kDofBlurred];
        const bool srgb = (d.words[kDataDecode0 + kDofBlurred] & kDecodeSrgbRead) != 0;
        for (u32 i = 0; i < row.count; i += 8) {
            // Lanes past the run repeat its last pixel.
            alignas(32) f32 us[8], vs[8], spreads[8], alphas[8];
            for (u32 l = 0; l < 8; ++l) {
                const u32 at = std::min(i + l, row.count - 1);
                RowPixel pixel{row, at, row.inputs[at], row.inputCount, kRowOutputs};
                const f32* coord = pixel.inputs[0];
                const f32 depth = depthAt(pixel, d, kDofDepth, coord[0], coord[1]);
                us[l] = coord[0];
                vs[l] = coord[1];
                if (lens) {
                    spreads[l] = lensSpread(b, focus, depth);
                } else {
                    spreads[l] = 0.0f;
                    alphas[l] = blurFactor(focus, depth);
                }
            }
            W u, v, spread;
            std::memcpy(&u, us, sizeof u);
            std::memcpy(&v, vs, sizeof v);
            std::memcpy(&spread, spreads, sizeof spread);
            // Each tap's red, green and blue rows (two of four lanes a channel), and the one tap's
            // alpha where not the lens.
            alignas(32) f32 colours[6 * kPoissonTaps][4];
            W blurredAlpha{};
            for (u32 k = 0; k < taps; ++k) {
                W texel[4];
                if (lens)
                    blurLinear8<3>(s, u + b[k][0] * spread, v + b[k][1] * spread, texel);
                else
                    blurLinear8<4>(s, u, v, texel);
                std::memcpy(colours[6 * k], texel, 3 * sizeof texel[0]);
                if (!lens)
                    blurredAlpha = texel[3];
            }
            if (srgb)
                srgbDecodeChannels(colours, 6 * taps);
            W out[3];
            if (lens) {
                // texel / 8 as texel x 1/8: the same quotient, a power of two exactly.
                static_assert(kPoissonTaps == 8);
                out[0] = out[1] = out[2] = W{};
                for (u32 k = 0; k < taps; ++k)
                    for (u32 j = 0; j < 3; ++j) {
                        W texel;
                        std::memcpy(&texel, colours[6 * k + 2 * j], sizeof texel);
                        out[j] += texel * 0.125f;
                    }
            } else {
                std::memcpy(out, colours, sizeof out);
            }
            for (u32 l = 0; l < 8 && i + l < row.count; ++l) {
                RowPixel pixel{row, i + l, row.inputs[i + l], row.inputCount, kRowOutputs};
                f32 colour[4] = {out[0][l], out[1][l], out[2][l],
                                 lens        ? spreads[l]
                                 : kind == 2 ? saturate(blurredAlpha[l])
                                             : alphas[l]};
                for (u32 k = 0; k < 3; ++k)
                    colour[k] *= gradate[k];
                writeEncoded(pixel, d, colour);
            }
        }
        return;
    }
#endif
    runForm<dofComposite<RowPixel>>(row);
}

// ---- bokeh

constexpr u32 kBokehTapRegisters = 2 + kMaxTaps;
constexpr u32 kBokehColour = 0, kBokehDepth = 1; // samplers

void prepareBokeh(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareFamily(c, out, "gDepthOfField", kDofBlockRegisters, "gBokehTaps", kBokehTapRegisters);
    out.values[kValFlags][2] = static_cast<f32>(fieldOf(out, kFieldBokehField, 0));
    out.values[kValSecond][0] = static_cast<f32>(fieldOf(out, kFieldBokehNoise, 0));
}

template <class C> bool bokehPrefilter(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBokeh);
    const f32* at = c.inputs[0];
    f32 out[4];
    sampleAtLevel(c, d, kBokehColour, at[0], at[1], 0.0f, out);
    out[3] = signedField(focusOf(blockOf(c, d, 0)), depthAt(c, d, kBokehDepth, at[0], at[1]));
    writeEncoded(c, d, out);
    return true;
}

// The colour sampler's reads at one explicit level, set up once for the pixels of a run that read
// it (a gather's taps share their pixel's level, and pixels of one field share theirs): each read
// as sampleRowGeneral makes it, to the bit.
struct GatherLevel {
    RowLevelRead read;
    f32 level = 0.0f;
    bool tried = false, direct = false;
    // Whether `s` reads `level` through `read`, prepared again where the level changed.
    bool at(const RowSampler& s, f32 wanted) {
        if (s.kind != RowSampler::Kind::General || s.setup == nullptr ||
            s.setup->type != ResourceType::Texture)
            return false;
        if (!tried || std::bit_cast<u32>(wanted) != std::bit_cast<u32>(level)) {
            tried = true;
            level = wanted;
            direct = prepareRowLevelRead(s, wanted, read);
        }
        return direct;
    }
};
struct GatherLevels {
    GatherLevel centre, taps;
};

// sampleAtLevel of the colour sampler, through `cache` where it reads the level directly.
template <class C>
[[gnu::always_inline]] inline void gatherSample(C& c, const RoutineDrawData& d, GatherLevel* cache, f32 u,
                                                f32 v, f32 level, f32 out[4]) {
    if constexpr (std::is_same_v<C, RowPixel>) {
        if (cache != nullptr && cache->at(rowSampler(c, kBokehColour), level)) {
            const f32 coord[4] = {u, v, 0.0f, 0.0f};
            rowLevelRead(cache->read, 0, coord, out);
            decodeColour(d.words[kDataDecode0 + kBokehColour], out);
            return;
        }
    }
    sampleAtLevel(c, d, kBokehColour, u, v, level, out);
}

template <class C> bool bokehGatherWith(C& c, GatherLevels* levels) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBokeh);
    const f32(*taps)[4] = blockOf(c, d, 1);
    const f32* at = c.inputs[0];
    const bool nearField = d.values[kValFlags][2] != 0.0f;
    const f32 bias = taps ? taps[0][0] : 0.0f, mip = taps ? taps[0][1] : 0.0f, k = taps ? taps[0][2] : 1.0f;
    f32 centre[4];
    gatherSample(c, d, levels ? &levels->centre : nullptr, at[0], at[1], 0.0f, centre);
    const f32 r = nearField ? nearFactor(focusOf(blockOf(c, d, 0)), depthAt(c, d, kBokehDepth, at[0], at[1]))
                            : std::max(centre[3], 0.0f);
    const f32 coarser = !nearField && d.values[kValSecond][0] != 0.0f ? 1.0f : 0.0f;
    const f32 level = std::clamp(bias + 2.0f * mip * r + coarser, 0.0f, 2.0f);
    const u32 count = taps ? std::min(static_cast<u32>(d.values[kValFlags][1]), kMaxTaps) : 0;
    f32 sum[3] = {0, 0, 0}, weight = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        f32 s[4];
        gatherSample(c, d, levels ? &levels->taps : nullptr, at[0] + taps[2 + i][0] * r,
                     at[1] + taps[2 + i][1] * r, level, s);
        const f32 w = nearField ? 1.0f : saturate(k * std::max(s[3], 0.0f));
        for (u32 j = 0; j < 3; ++j)
            sum[j] += w * s[j];
        weight += w;
    }
    f32 out[4];
    for (u32 j = 0; j < 3; ++j)
        out[j] = weight > 0.0f ? sum[j] / weight : centre[j];
    out[3] = saturate(k * r);
    writeEncoded(c, d, out);
    return true;
}

template <class C> bool bokehGather(C& c) {
    return bokehGatherWith<C>(c, nullptr);
}
#if defined(__AVX2__) && defined(__F16C__)
// A tap level the lanes read themselves: one level alone, point-sampled, four halves a texel, its
// bytes addressed in 32 bits.
bool bokehHalfPoints(const RowSampler& s, const RowLevelRead& r) {
    const RowSampler& l = r.lower[0];
    return !r.blend && r.form == s.setup->levelPoint && l.channels != nullptr && l.channels->half &&
           l.channels->texelBytes == 8 && l.bits != nullptr && l.width < 32768 && l.height < 32768 &&
           static_cast<u64>(l.rowPitch) * l.height < (1ull << 31);
}

// The taps of the lanes of `alone` read one by one, as the pixel form reads them.
[[gnu::noinline, gnu::cold]] void bokehLanesAlone(RowShading& row, const RoutineDrawData& d,
                                                  GatherLevels& levels, u32 first, u32 alone, WideLanes u,
                                                  WideLanes v, const f32 lvl[8], WideLanes texel[4]) {
    alignas(32) f32 lanes[4][8], tapU[8], tapV[8];
    std::memcpy(lanes, texel, sizeof lanes);
    std::memcpy(tapU, &u, sizeof tapU);
    std::memcpy(tapV, &v, sizeof tapV);
    for (u32 l = 0; l < 8; ++l) {
        if (((alone >> l) & 1) == 0)
            continue;
        const u32 at = std::min(first + l, row.count - 1);
        RowPixel pixel{row, at, row.inputs[at], row.inputCount, kRowOutputs};
        f32 sample[4];
        gatherSample(pixel, d, &levels.taps, tapU[l], tapV[l], lvl[l], sample);
        for (u32 j = 0; j < 4; ++j)
            lanes[j][l] = sample[j];
    }
    std::memcpy(texel, lanes, sizeof lanes);
}

// The far and near gathers of eight pixels at once, a pixel a lane, where each pixel's tap level is
// one bokehHalfPoints takes: each tap's point as the point form finds it, its halves converted by
// the processor, the weights and sums in tap order. A lane whose tap leaves the level or its reach
// reads it through gatherSample. False where a pixel's level is not such a level: the group is
// then left to the pixel form.
[[gnu::noinline]] bool bokehGatherLanes(RowShading& row, const RoutineDrawData& d, GatherLevels& levels,
                                        u32 first) {
    using W = WideLanes;
    using WI = WideInts;
    const f32(*taps)[4] = blockOf(RowPixel{row, first, row.inputs[first], row.inputCount, kRowOutputs}, d, 1);
    const bool nearField = d.values[kValFlags][2] != 0.0f;
    const f32 bias = taps[0][0], mip = taps[0][1], k = taps[0][2];
    const RowSampler& s = row.samplers[kBokehColour];
    // The focus and the far field's coarser level are the draw's.
    const Focus focus =
        nearField
            ? focusOf(blockOf(RowPixel{row, first, row.inputs[first], row.inputCount, kRowOutputs}, d, 0))
            : Focus{};
    const f32 coarser = !nearField && d.values[kValSecond][0] != 0.0f ? 1.0f : 0.0f;
    alignas(32) f32 us[8], vs[8], rs[8], lvl[8], widths[8], heights[8], centres[8][4];
    alignas(32) s32 sizes[2][8], pitches[8];
    const u8* bases[8];
    for (u32 l = 0; l < 8; ++l) {
        const u32 at = std::min(first + l, row.count - 1);
        RowPixel pixel{row, at, row.inputs[at], row.inputCount, kRowOutputs};
        const f32* coord = pixel.inputs[0];
        gatherSample(pixel, d, &levels.centre, coord[0], coord[1], 0.0f, centres[l]);
        const f32 r = nearField ? nearFactor(focus, depthAt(pixel, d, kBokehDepth, coord[0], coord[1]))
                                : std::max(centres[l][3], 0.0f);
        const f32 level = std::clamp(bias + 2.0f * mip * r + coarser, 0.0f, 2.0f);
        if (!levels.taps.at(s, level) || !bokehHalfPoints(s, levels.taps.read))
            return false;
        const RowSampler& read = levels.taps.read.lower[0];
        us[l] = coord[0];
        vs[l] = coord[1];
        rs[l] = r;
        lvl[l] = level;
        widths[l] = read.widthF;
        heights[l] = read.heightF;
        sizes[0][l] = static_cast<s32>(read.width);
        sizes[1][l] = static_cast<s32>(read.height);
        pitches[l] = static_cast<s32>(read.rowPitch);
        bases[l] = read.bits;
    }
    W u0, v0, r, sizeU, sizeV;
    WI width, height, pitch;
    std::memcpy(&u0, us, sizeof u0);
    std::memcpy(&v0, vs, sizeof v0);
    std::memcpy(&r, rs, sizeof r);
    std::memcpy(&sizeU, widths, sizeof sizeU);
    std::memcpy(&sizeV, heights, sizeof sizeV);
    std::memcpy(&width, sizes[0], sizeof width);
    std::memcpy(&height, sizes[1], sizeof height);
    std::memcpy(&pitch, pitches, sizeof pitch);
    const u32 count = std::min(static_cast<u32>(d.values[kValFlags][1]), kMaxTaps);
    const W none{}, coordReach = none + 65536.0f, texelReach = none + 4194304.0f;
    const auto within = [](W x, W reach) {
        return std::bit_cast<W>(std::bit_cast<WI>(x) & 0x7FFFFFFF) <= reach;
    };
    // The point form's texel: floor(t x 256 + 0.5) in 1/256 texel, by the processor's floor.
    const auto pointOf = [](W t) {
        const W x = t * 256.0f + 0.5f;
        return std::bit_cast<WI>(_mm256_cvttps_epi32(_mm256_floor_ps(std::bit_cast<__m256>(x)))) >> 8;
    };
    W sumR = none, sumG = none, sumB = none, weight = none;
    for (u32 i = 0; i < count; ++i) {
        const W u = u0 + taps[2 + i][0] * r, v = v0 + taps[2 + i][1] * r;
        const W tu = u * sizeU, tv = v * sizeV;
        const WI reached =
            within(u, coordReach) & within(v, coordReach) & within(tu, texelReach) & within(tv, texelReach);
        const WI x = pointOf(tu) & reached, y = pointOf(tv) & reached;
        const WI inside = reached & (x >= 0) & (x < width) & (y >= 0) & (y < height);
        alignas(32) s32 offsets[8];
        const WI offset = (y * pitch + x * 8) & inside;
        std::memcpy(offsets, &offset, sizeof offsets);
        // Texels of lanes (0, 4), (1, 5), (2, 6) and (3, 7) a register each.
        __m128i words[4];
#pragma GCC unroll 4
        for (u32 l = 0; l < 4; ++l)
            words[l] = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bases[l] + offsets[l])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bases[l + 4] + offsets[l + 4])));
        // The processor quiets a signalling no-number the table keeps; each channel reaches the sums
        // only through a product, which quiets it the same way.
        const u32 alone = ~static_cast<u32>(_mm256_movemask_ps(std::bit_cast<__m256>(inside))) & 255u;
        __m256 t0 = _mm256_cvtph_ps(words[0]), t1 = _mm256_cvtph_ps(words[1]), t2 = _mm256_cvtph_ps(words[2]),
               t3 = _mm256_cvtph_ps(words[3]);
        // Lanes 0-3 and 4-7 of each channel, from the texels in rows.
        const __m256 a = _mm256_unpacklo_ps(t0, t1), b = _mm256_unpacklo_ps(t2, t3),
                     c = _mm256_unpackhi_ps(t0, t1), e = _mm256_unpackhi_ps(t2, t3);
        W red = std::bit_cast<W>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0))),
          green = std::bit_cast<W>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2))),
          blue = std::bit_cast<W>(_mm256_shuffle_ps(c, e, _MM_SHUFFLE(1, 0, 1, 0))),
          alpha = std::bit_cast<W>(_mm256_shuffle_ps(c, e, _MM_SHUFFLE(3, 2, 3, 2)));
        if (alone != 0) [[unlikely]] {
            // Through a copy: the texels stay in registers on the common way.
            W copy[4] = {red, green, blue, alpha};
            bokehLanesAlone(row, d, levels, first, alone, u, v, lvl, copy);
            red = copy[0];
            green = copy[1];
            blue = copy[2];
            alpha = copy[3];
        }
        W w = none + 1.0f;
        if (!nearField) {
            // saturate(k max(a, 0)) as the pixel form takes it, a no-number included.
            const W kept = alpha < 0.0f ? none : alpha;
            const W x = k * kept;
            const W upper = x < 1.0f ? x : none + 1.0f;
            w = upper > 0.0f ? upper : none;
        }
        sumR += w * red;
        sumG += w * green;
        sumB += w * blue;
        weight += w;
    }
    alignas(32) f32 sums[3][8], weights[8];
    std::memcpy(sums[0], &sumR, sizeof sums[0]);
    std::memcpy(sums[1], &sumG, sizeof sums[1]);
    std::memcpy(sums[2], &sumB, sizeof sums[2]);
    std::memcpy(weights, &weight, sizeof weights);
    for (u32 l = 0; l < 8 && first + l < row.count; ++l) {
        RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
        f32 out[4];
        for (u32 j = 0; j < 3; ++j)
            out[j] = weights[l] > 0.0f ? sums[j][l] / weights[l] : centres[l][j];
        out[3] = saturate(k * rs[l]);
        row.results[first + l] = kRowAsIs;
        writeEncoded(pixel, d, out);
    }
    return true;
}
#endif

// The gather's run form: its pixels share the levels they read.
[[gnu::flatten]] void bokehGatherRun(RowShading& row) {
    GatherLevels levels;
#if defined(__AVX2__) && defined(__F16C__)
    if (row.count != 0 && row.inputCount != 0) {
        RowPixel lead{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
        LocalDrawData local;
        const RoutineDrawData& d = drawDataOf(lead, local, prepareBokeh);
        if (blockOf(lead, d, 1) != nullptr && (d.words[kDataDecode0 + kBokehColour] & kDecodeSrgbRead) == 0) {
            for (u32 i = 0; i < row.count; i += 8)
                if (!bokehGatherLanes(row, d, levels, i))
                    for (u32 j = i; j < std::min(i + 8, row.count); ++j) {
                        RowPixel pixel{row, j, row.inputs[j], row.inputCount, kRowOutputs};
                        row.results[j] = kRowAsIs;
                        if (!bokehGatherWith(pixel, &levels))
                            row.results[j] = kRowNothing;
                    }
            return;
        }
    }
#endif
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        // As runPixel leaves it: the body may ask for the encode.
        row.results[i] = kRowAsIs;
        if (!bokehGatherWith(pixel, &levels))
            row.results[i] = kRowNothing;
    }
}

template <class C> bool bokehNearReduce(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBokeh);
    const f32 du = d.values[kValInverse][0], dv = d.values[kValInverse][1];
    const f32* at = c.inputs[0];
    f32 smallest = 1.0f;
    for (s32 y = -1; y <= 1; ++y)
        for (s32 x = -1; x <= 1; ++x) {
            f32 texel[4];
            sampleAtLevel(c, d, 0, at[0] + static_cast<f32>(x) * du, at[1] + static_cast<f32>(y) * dv, 0.0f,
                          texel);
            smallest = std::min(smallest, texel[0]);
        }
    const f32 out[4] = {smallest, smallest, smallest, smallest};
    writeEncoded(c, d, out);
    return true;
}

// ---- radial blur

constexpr u32 kRadialRegisters = 3;
constexpr u32 kRadialSource = 0, kRadialMask = 1; // samplers

// The light's visible share: [0] its sampler + 1 under the occlusion switch (0 without), [1] 1
// under the width switch, [2] under the alpha switch.
constexpr u32 kValOcclusion = 5;
static_assert(kValOcclusion < RoutineDrawData::kValues);

void prepareRadial(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareFamily(c, out, "gRadialBlur", kRadialRegisters, nullptr, 0);
    out.values[kValFlags][2] = static_cast<f32>(fieldOf(out, kFieldRadialAverage, 0));
    std::memset(out.values[kValOcclusion], 0, sizeof out.values[kValOcclusion]);
    if (hasWord(out, kOcclusionOnWord) && c.table != nullptr)
        for (const ShaderConstant& constant : c.table->constants)
            if (constant.registerSet == ShaderRegisterSet::Sampler &&
                constant.name.find("__OcclusionFactorTexture") != std::string::npos)
                out.values[kValOcclusion][0] = static_cast<f32>(constant.registerIndex + 1);
    // Without the visibility pass there is no share: the width and alpha stay as set.
    if (out.values[kValOcclusion][0] != 0.0f) {
        out.values[kValOcclusion][1] = static_cast<f32>(fieldOf(out, kFieldRadialWidth, 0));
        out.values[kValOcclusion][2] = static_cast<f32>(fieldOf(out, kFieldRadialAlpha, 0));
    }
}

// The visible share the occlusion pass left in its one texel; 1 where it did not run.
template <class C> f32 radialVisibleShare(C& c, const RoutineDrawData& d) {
    const u32 slot = static_cast<u32>(d.values[kValOcclusion][0]);
    if (slot == 0 || !samplerBound(c, slot - 1))
        return 1.0f;
    const f32 centre[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, slot - 1, centre, 0.0f, texel);
    return saturate(texel[0]);
}

// What every pixel of a radial blur's draw shares: its block, its switches, the visible share and
// each sample's scale along the ray.
struct RadialSetup {
    const f32 (*b)[4] = nullptr;
    u32 n = 1;
    bool summed = false, bounded = false, alphaByShare = false;
    const f32* rect = nullptr;
    f32 share = 1.0f, cu = 0.0f, cv = 0.0f, threshold = 0.0f;
    f32 scales[kMaxRadialSamples] = {};
    // The scales by group of four, a group's lanes past the count its last tap's.
    alignas(16) f32 groupScales[(kMaxRadialSamples + 3) / 4 * 4] = {};
};
// False where the draw binds no block.
template <class C> bool radialSetupOf(C& c, const RoutineDrawData& d, RadialSetup& out) {
    out.b = blockOf(c, d, 0);
    if (out.b == nullptr)
        return false;
    const f32(*b)[4] = out.b;
    const u32 n = std::clamp(static_cast<u32>(d.values[kValFlags][1]), 1u, kMaxRadialSamples);
    out.n = n;
    out.summed = d.values[kValFlags][2] != 0.0f;
    out.bounded = d.values[kValFlags][0] != 0.0f;
    out.rect = d.values[kValRect];
    out.share = radialVisibleShare(c, d);
    const bool widthByShare = d.values[kValOcclusion][1] != 0.0f;
    out.alphaByShare = d.values[kValOcclusion][2] != 0.0f;
    out.cu = b[0][0];
    out.cv = b[0][1];
    out.threshold = b[2][0];
    const f32 start = b[0][2];
    const f32 width = widthByShare ? b[0][3] * (b[2][2] + b[2][1] * out.share) : b[0][3];
    for (u32 k = 0; k < n; ++k)
        out.scales[k] = start + (n > 1 ? width * static_cast<f32>(k) / static_cast<f32>(n - 1) : 0.0f);
    for (u32 k = 0; k < (n + 3) / 4 * 4; ++k)
        out.groupScales[k] = out.scales[std::min(k, n - 1)];
    return true;
}

// The pixel's colour from the sum of its taps: the colour, the alpha and the mask.
template <class C> void radialFinish(C& c, const RoutineDrawData& d, const RadialSetup& r, const f32 sum[3]) {
    const f32* at = c.inputs[0];
    const f32(*b)[4] = r.b;
    const f32 each = r.summed ? 1.0f : 1.0f / static_cast<f32>(r.n);
    f32 out[4] = {sum[0] * each * b[1][0], sum[1] * each * b[1][1], sum[2] * each * b[1][2],
                  r.alphaByShare ? b[1][3] * r.share : b[1][3]};
    if (samplerBound(c, kRadialMask)) {
        f32 mask[4];
        sampleAt(c, d, kRadialMask, at[2], at[3], mask);
        out[3] *= mask[0] * mask[3];
    }
    writeEncoded(c, d, out);
}

template <class C> bool radialPixel(C& c, const RoutineDrawData& d, const RadialSetup& r) {
    const f32* at = c.inputs[0];
    const u32 n = r.n;
    const f32* rect = r.rect;
    const auto tapAt = [&](u32 k, f32& u, f32& v) {
        u = r.cu + (at[0] - r.cu) * r.scales[k];
        v = r.cv + (at[1] - r.cv) * r.scales[k];
        if (r.bounded) {
            u = std::clamp(u, rect[0], rect[2]);
            v = std::clamp(v, rect[1], rect[3]);
        }
    };
    f32 sum[3] = {0, 0, 0};
    const auto add = [&](f32 red, f32 green, f32 blue) {
        if (std::max({red, green, blue}) <= r.threshold)
            return;
        sum[0] += red;
        sum[1] += green;
        sum[2] += blue;
    };
    bool summedInFours = false;
    if constexpr (std::is_same_v<C, RowPixel>) {
        // A one-level bilinear source: four taps sampled at once, all decoded in one call by channel,
        // then added in their order.
        const RowSampler& source = rowSampler(c, kRadialSource);
        if (source.kind == RowSampler::Kind::Linear && !source.lod) {
            constexpr u32 kGroups = (kMaxRadialSamples + 3) / 4;
            f32 texel[4 * kGroups][4];
            const u32 groups = (n + 3) / 4;
            for (u32 g = 0; g < groups; ++g) {
                const u32 k = 4 * g, taps = std::min(4u, n - k);
                alignas(16) f32 us[4], vs[4];
#if defined(__AVX2__)
                // tapAt of the group's taps, a tap a lane.
                using Lanes = f32 __attribute__((vector_size(16)));
                Lanes scale;
                std::memcpy(&scale, r.groupScales + k, sizeof scale);
                Lanes u = r.cu + (at[0] - r.cu) * scale, v = r.cv + (at[1] - r.cv) * scale;
                if (r.bounded) {
                    // std::clamp as min(max(x, low), high), a lane at a time.
                    u = u < rect[0] ? Lanes{rect[0], rect[0], rect[0], rect[0]} : u;
                    u = rect[2] < u ? Lanes{rect[2], rect[2], rect[2], rect[2]} : u;
                    v = v < rect[1] ? Lanes{rect[1], rect[1], rect[1], rect[1]} : v;
                    v = rect[3] < v ? Lanes{rect[3], rect[3], rect[3], rect[3]} : v;
                }
                std::memcpy(us, &u, sizeof u);
                std::memcpy(vs, &v, sizeof v);
#else
                for (u32 t = 0; t < 4; ++t)
                    tapAt(k + std::min(t, taps - 1), us[t], vs[t]);
#endif
                rowLinear4(source, us, vs, (1u << taps) - 1, texel + k);
            }
            // The last group's lanes past the count are decoded too: zeros, not what the stack held.
            for (u32 t = n; t < 4 * groups; ++t)
                std::memset(texel[t], 0, sizeof texel[t]);
#if defined(__AVX2__)
            // Each group's channels a row (decoded so where sRGB), its dropped taps' channels made +0,
            // then the taps added in their order: a sum that starts at +0 never becomes -0, so adding
            // +0 leaves it as skipping the tap does.
            alignas(16) f32 rows[3 * kGroups][4];
            for (u32 g = 0; g < groups; ++g) {
                __m128 t0 = _mm_loadu_ps(texel[4 * g]), t1 = _mm_loadu_ps(texel[4 * g + 1]),
                       t2 = _mm_loadu_ps(texel[4 * g + 2]), t3 = _mm_loadu_ps(texel[4 * g + 3]);
                _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
                _mm_store_ps(rows[3 * g], t0);
                _mm_store_ps(rows[3 * g + 1], t1);
                _mm_store_ps(rows[3 * g + 2], t2);
            }
            if ((d.words[kDataDecode0 + kRadialSource] & kDecodeSrgbRead) != 0)
                srgbDecodeChannels(rows, 3 * groups);
            const __m128 threshold = _mm_set1_ps(r.threshold);
            __m128 total = _mm_setzero_ps();
            for (u32 g = 0; g < groups; ++g) {
                __m128 red = _mm_load_ps(rows[3 * g]), green = _mm_load_ps(rows[3 * g + 1]),
                       blue = _mm_load_ps(rows[3 * g + 2]), none = _mm_setzero_ps();
                // std::max({red, green, blue}) a tap a lane; kept where not at or below the threshold.
                __m128 largest = _mm_blendv_ps(red, green, _mm_cmplt_ps(red, green));
                largest = _mm_blendv_ps(largest, blue, _mm_cmplt_ps(largest, blue));
                const __m128 kept = _mm_cmpnle_ps(largest, threshold);
                red = _mm_and_ps(red, kept);
                green = _mm_and_ps(green, kept);
                blue = _mm_and_ps(blue, kept);
                _MM_TRANSPOSE4_PS(red, green, blue, none);
                const __m128 taps[4] = {red, green, blue, none};
                for (u32 t = 0; t < std::min(4u, n - 4 * g); ++t)
                    total = _mm_add_ps(total, taps[t]);
            }
            alignas(16) f32 lanes[4];
            _mm_store_ps(lanes, total);
            sum[0] = lanes[0];
            sum[1] = lanes[1];
            sum[2] = lanes[2];
#else
            if ((d.words[kDataDecode0 + kRadialSource] & kDecodeSrgbRead) != 0) {
                f32 rows[3 * kGroups][4];
                for (u32 g = 0; g < groups; ++g)
                    for (u32 j = 0; j < 3; ++j)
                        for (u32 t = 0; t < 4; ++t)
                            rows[3 * g + j][t] = texel[4 * g + t][j];
                srgbDecodeChannels(rows, 3 * groups);
                for (u32 k = 0; k < n; ++k) {
                    const u32 g = k / 4, t = k % 4;
                    add(rows[3 * g][t], rows[3 * g + 1][t], rows[3 * g + 2][t]);
                }
            } else {
                for (u32 k = 0; k < n; ++k)
                    add(texel[k][0], texel[k][1], texel[k][2]);
            }
#endif
            summedInFours = true;
        }
    }
    for (u32 k = 0; k < n && !summedInFours; ++k) {
        f32 u, v, s[4];
        tapAt(k, u, v);
        sampleAt(c, d, kRadialSource, u, v, s);
        add(s[0], s[1], s[2]);
    }
    radialFinish(c, d, r, sum);
    return true;
}

template <class C> bool radialBlur(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRadial);
    RadialSetup r;
    return radialSetupOf(c, d, r) && radialPixel(c, d, r);
}
#if defined(__AVX2__)
// The sums of the taps of the run's pixels i to i + 7 (pixels past the run repeat its last), a
// pixel a lane: each tap read as rowLinear4 reads it, its channels decoded where sRGB, kept by the
// threshold and added in tap order.
void radialSums8(const RowShading& row, u32 i, const RowSampler& s, const RadialSetup& r, bool srgb,
                 f32 sums[3][8]) {
    using W = WideLanes;
    W coords[2];
    runCoords8(row, i, coords);
    const W atU = coords[0], atV = coords[1];
    const W none = {}, cu = none + r.cu, cv = none + r.cv;
    const W low0 = none + r.rect[0], low1 = none + r.rect[1], high0 = none + r.rect[2],
            high1 = none + r.rect[3];
    const u32 n = r.n;
    // Each tap's red, green and blue rows, two rows of four lanes a channel.
    alignas(32) f32 rows[6 * kMaxRadialSamples][4];
    for (u32 k = 0; k < n; ++k) {
        const f32 scale = r.scales[k];
        W u = cu + (atU - cu) * scale, v = cv + (atV - cv) * scale;
        if (r.bounded) {
            // std::clamp as min(max(x, low), high), a lane at a time.
            u = u < low0 ? low0 : u;
            u = high0 < u ? high0 : u;
            v = v < low1 ? low1 : v;
            v = high1 < v ? high1 : v;
        }
        W sum[3];
        blurLinear8<3>(s, u, v, sum);
        for (u32 j = 0; j < 3; ++j)
            std::memcpy(rows[6 * k + 2 * j], &sum[j], sizeof sum[j]);
    }
    if (srgb)
        srgbDecodeChannels(rows, 6 * n);
    const __m256 threshold = _mm256_set1_ps(r.threshold);
    __m256 total[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (u32 k = 0; k < n; ++k) {
        __m256 c[3];
        for (u32 j = 0; j < 3; ++j)
            c[j] = _mm256_load_ps(rows[6 * k + 2 * j]);
        // std::max({red, green, blue}) a pixel a lane; kept where not at or below the threshold.
        __m256 largest = _mm256_blendv_ps(c[0], c[1], _mm256_cmp_ps(c[0], c[1], _CMP_LT_OQ));
        largest = _mm256_blendv_ps(largest, c[2], _mm256_cmp_ps(largest, c[2], _CMP_LT_OQ));
        const __m256 kept = _mm256_cmp_ps(largest, threshold, _CMP_NLE_UQ);
        // A dropped tap adds +0 to a sum that starts at +0 and so is never -0.
        for (u32 j = 0; j < 3; ++j)
            total[j] = _mm256_add_ps(total[j], _mm256_and_ps(c[j], kept));
    }
    for (u32 j = 0; j < 3; ++j)
        _mm256_storeu_ps(sums[j], total[j]);
}
#endif

// The radial blur's run form: the draw's set-up once for the run.
[[gnu::flatten]] void radialBlurRun(RowShading& row) {
    if (row.count == 0)
        return;
    RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(first, local, prepareRadial);
    RadialSetup r;
    const bool ready = first.inputCount != 0 && radialSetupOf(first, d, r);
#if defined(__AVX2__)
    if (ready && blurLanesRead(row.samplers[kRadialSource])) {
        const bool srgb = (d.words[kDataDecode0 + kRadialSource] & kDecodeSrgbRead) != 0;
        for (u32 i = 0; i < row.count; i += 8) {
            f32 sums[3][8];
            radialSums8(row, i, row.samplers[kRadialSource], r, srgb, sums);
            for (u32 l = 0; l < 8 && i + l < row.count; ++l) {
                RowPixel pixel{row, i + l, row.inputs[i + l], row.inputCount, kRowOutputs};
                row.results[i + l] = kRowAsIs;
                const f32 sum[3] = {sums[0][l], sums[1][l], sums[2][l]};
                radialFinish(pixel, d, r, sum);
            }
        }
        return;
    }
#endif
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        row.results[i] = kRowAsIs;
        if (!ready || !radialPixel(pixel, d, r))
            row.results[i] = kRowNothing;
    }
}

// ---- motion blur

constexpr u32 kMotionRegisters = 5;
constexpr u32 kMotionSource = 0, kMotionSecond = 1; // samplers: the picture, the depth or the velocity

void prepareMotion(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareFamily(c, out, "gMotionBlur", kMotionRegisters, "gInverseProjection", 4);
    out.values[kValFlags][2] = static_cast<f32>(fieldOf(out, kFieldMotionSamples, 8));
    out.values[kValSecond][0] = static_cast<f32>(fieldOf(out, kFieldMotionMedian, 0));
    out.values[kValSecond][1] = static_cast<f32>(firstRegisterOf(c, "gProjection", 4));
}

// A row vector times a 4 x 4 matrix of registers.
void motionTransform(const f32 p[4], const f32 (*m)[4], f32 out[4]) {
    for (u32 j = 0; j < 4; ++j)
        out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + p[3] * m[3][j];
}

// The depth limit and bias on the clip point p of a pixel (register 0 of the block: 1 / L, B / L):
// p's depth moved to the view depth L when it lies beyond; the share of its move kept, z / B nearer
// than B. Without the matrices or a limit, p as it is and the whole move.
f32 motionDepthBounds(const f32 (*b)[4], const f32 (*inverse)[4], const f32 (*projection)[4], f32 p[4]) {
    if (inverse == nullptr || !(b[0][0] > 0.0f))
        return 1.0f;
    f32 view[4];
    motionTransform(p, inverse, view);
    if (view[3] == 0.0f)
        return 1.0f;
    const f32 z = -view[2] / view[3], limit = 1.0f / b[0][0], bias = b[0][1] * limit;
    if (z > limit && projection != nullptr) {
        const f32 k = limit / z;
        const f32 nearer[4] = {view[0] / view[3] * k, view[1] / view[3] * k, view[2] / view[3] * k, 1.0f};
        f32 clip[4];
        motionTransform(nearer, projection, clip);
        if (clip[3] != 0.0f)
            p[2] = clip[2] / clip[3];
    }
    return bias > 0.0f ? saturate(z / bias) : 1.0f;
}

f32 encodeVelocity(f32 v) {
    return std::clamp((128.0f + 127.0f * v / kMotionRange) / 255.0f, 0.0f, 1.0f);
}
f32 decodeVelocity(f32 stored) {
    return (stored * 255.0f - 128.0f) / 127.0f * kMotionRange;
}

template <class C> bool motionVelocity(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareMotion);
    const f32(*b)[4] = blockOf(c, d, 0);
    const f32* at = c.inputs[0];
    f32 velocity[2] = {0.0f, 0.0f};
    if (b != nullptr) {
        const f32 depth = depthAt(c, d, kMotionSecond, at[0], at[1]);
        f32 p[4] = {2.0f * at[0] - 1.0f, 1.0f - 2.0f * at[1], depth, 1.0f};
        const u32 projectionAt = static_cast<u32>(d.values[kValSecond][1]);
        const f32 share = motionDepthBounds(
            b, blockOf(c, d, 1), projectionAt != 0 ? registersOf(c) + (projectionAt - 1) : nullptr, p);
        f32 q[4] = {0, 0, 0, 0};
        for (u32 j = 0; j < 4; ++j)
            for (u32 i = 0; i < 4; ++i)
                q[j] += p[i] * b[1 + i][j];
        if (q[3] > 0.0f) {
            const f32 before[2] = {(q[0] / q[3] + 1.0f) * 0.5f, (1.0f - q[1] / q[3]) * 0.5f};
            velocity[0] = (at[0] - before[0]) * b[0][3];
            velocity[1] = (at[1] - before[1]) * b[0][3];
            const f32 length = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
            const f32 limit = std::max(b[0][2], 0.0f);
            if (length > limit) {
                velocity[0] *= limit / length;
                velocity[1] *= limit / length;
            }
            velocity[0] *= share;
            velocity[1] *= share;
        }
    }
    const f32 out[4] = {encodeVelocity(velocity[0]), encodeVelocity(velocity[1]), 0.0f, 1.0f};
    writeEncoded(c, d, out);
    return true;
}

// The velocity pass's run form: eight pixels at once, a pixel a lane, each lane motionVelocity's
// operations in its order (its branches as choices between lanes); the depths read pixel by pixel.
void motionVelocityRun(RowShading& row) {
#if defined(__AVX2__)
    if (row.count != 0 && row.inputCount != 0) {
        using W = WideLanes;
        using WI = WideInts;
        RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
        LocalDrawData local;
        const RoutineDrawData& d = drawDataOf(first, local, prepareMotion);
        const f32(*b)[4] = blockOf(first, d, 0);
        const f32(*inverse)[4] = blockOf(first, d, 1);
        const u32 projectionAt = static_cast<u32>(d.values[kValSecond][1]);
        const f32(*projection)[4] = projectionAt != 0 ? registersOf(first) + (projectionAt - 1) : nullptr;
        const W none = {}, one = none + 1.0f;
        // A row vector of lanes times a matrix of registers, as motionTransform sums it.
        const auto transform = [&](const W p[4], const f32(*m)[4], W out[4]) {
            for (u32 j = 0; j < 4; ++j)
                out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + p[3] * m[3][j];
        };
        const auto pick = [](WI mask, W yes, W no) { return mask ? yes : no; };
        for (u32 i = 0; i < row.count; i += 8) {
            // Lanes past the run repeat its last pixel.
            alignas(32) f32 us[8], vs[8], depths[8] = {};
            for (u32 l = 0; l < 8; ++l) {
                const u32 at = std::min(i + l, row.count - 1);
                RowPixel pixel{row, at, row.inputs[at], row.inputCount, kRowOutputs};
                const f32* coord = pixel.inputs[0];
                us[l] = coord[0];
                vs[l] = coord[1];
                if (b != nullptr)
                    depths[l] = depthAt(pixel, d, kMotionSecond, coord[0], coord[1]);
            }
            W u, v;
            std::memcpy(&u, us, sizeof u);
            std::memcpy(&v, vs, sizeof v);
            W velocity[2] = {none, none};
            if (b != nullptr) {
                W p[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, none, one};
                std::memcpy(&p[2], depths, sizeof p[2]);
                // motionDepthBounds.
                W share = one;
                if (inverse != nullptr && b[0][0] > 0.0f) {
                    W view[4];
                    transform(p, inverse, view);
                    const WI seen = view[3] != 0.0f;
                    const W z = -view[2] / view[3];
                    const f32 limit = 1.0f / b[0][0], bias = b[0][1] * limit;
                    if (projection != nullptr) {
                        const WI beyond = seen & (z > limit);
                        const W k = limit / z;
                        const W nearer[4] = {view[0] / view[3] * k, view[1] / view[3] * k,
                                             view[2] / view[3] * k, one};
                        W clip[4];
                        transform(nearer, projection, clip);
                        p[2] = pick(beyond & (clip[3] != 0.0f), clip[2] / clip[3], p[2]);
                    }
                    if (bias > 0.0f) {
                        // saturate(z / bias).
                        const W x = z / bias;
                        const W upper = pick(x < 1.0f, x, one);
                        share = pick(seen, pick(upper > 0.0f, upper, none), one);
                    }
                }
                W q[4];
                for (u32 j = 0; j < 4; ++j) {
                    q[j] = none;
                    for (u32 k = 0; k < 4; ++k)
                        q[j] += p[k] * b[1 + k][j];
                }
                const WI moved = q[3] > 0.0f;
                const W before[2] = {(q[0] / q[3] + 1.0f) * 0.5f, (1.0f - q[1] / q[3]) * 0.5f};
                W move[2] = {(u - before[0]) * b[0][3], (v - before[1]) * b[0][3]};
                const W length = std::bit_cast<W>(
                    _mm256_sqrt_ps(std::bit_cast<__m256>(move[0] * move[0] + move[1] * move[1])));
                const f32 limit = std::max(b[0][2], 0.0f);
                const WI over = length > limit;
                for (u32 j = 0; j < 2; ++j) {
                    move[j] = pick(over, move[j] * (limit / length), move[j]);
                    velocity[j] = pick(moved, move[j] * share, none);
                }
            }
            // encodeVelocity: std::clamp as min(max(x, 0), 1).
            W encoded[2];
            for (u32 j = 0; j < 2; ++j) {
                const W x = (128.0f + 127.0f * velocity[j] / kMotionRange) / 255.0f;
                const W low = pick(x < 0.0f, none, x);
                encoded[j] = pick(1.0f < low, one, low);
            }
            for (u32 l = 0; l < 8 && i + l < row.count; ++l) {
                RowPixel pixel{row, i + l, row.inputs[i + l], row.inputCount, kRowOutputs};
                const f32 out[4] = {encoded[0][l], encoded[1][l], 0.0f, 1.0f};
                writeEncoded(pixel, d, out);
            }
        }
        return;
    }
#endif
    runForm<motionVelocity<RowPixel>>(row);
}

template <class C> bool motionBlur(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareMotion);
    const f32(*b)[4] = blockOf(c, d, 0);
    const f32* at = c.inputs[0];
    f32 stored[4];
    sampleAtLevel(c, d, kMotionSecond, at[0], at[1], 0.0f, stored);
    const f32 length = 4.0f * (b != nullptr ? b[0][3] : 0.25f);
    const f32 step[2] = {decodeVelocity(stored[0]) * length, decodeVelocity(stored[1]) * length};
    const u32 n = std::clamp(static_cast<u32>(d.values[kValFlags][2]), 1u, kMaxMotionSamples);
    f32 samples[3][kMaxMotionSamples];
    bool laned = false;
    if constexpr (std::is_same_v<C, RowPixel>) {
        // A point-sampled picture's taps made whole from their channels' tables (PointTapLanes).
        const RowSampler& source = rowSampler(c, kMotionSource);
        const u32 word = d.words[kDataDecode0 + kMotionSource];
        if (PointTapLanes::takes(source, word)) {
            const PointTapLanes read(source, word);
            for (u32 k = 0; k < n; ++k) {
                const f32 t = n > 1 ? static_cast<f32>(k) / static_cast<f32>(n - 1) - 0.5f : 0.0f;
                const PointTapLanes::Lanes s = read.at(at[0] + step[0] * t, at[1] + step[1] * t);
                for (u32 j = 0; j < 3; ++j)
                    samples[j][k] = s[j];
            }
            laned = true;
        }
    }
    for (u32 k = 0; k < n && !laned; ++k) {
        const f32 t = n > 1 ? static_cast<f32>(k) / static_cast<f32>(n - 1) - 0.5f : 0.0f;
        f32 s[4];
        sampleAt(c, d, kMotionSource, at[0] + step[0] * t, at[1] + step[1] * t, s);
        for (u32 j = 0; j < 3; ++j)
            samples[j][k] = s[j];
    }
    f32 out[4] = {0, 0, 0, 1};
    for (u32 j = 0; j < 3; ++j) {
        if (d.values[kValSecond][0] != 0.0f) {
            std::sort(samples[j], samples[j] + n);
            out[j] = n % 2 == 1 ? samples[j][n / 2] : 0.5f * (samples[j][n / 2 - 1] + samples[j][n / 2]);
        } else {
            for (u32 k = 0; k < n; ++k)
                out[j] += samples[j][k];
            out[j] /= static_cast<f32>(n);
        }
    }
    writeEncoded(c, d, out);
    return true;
}

#if defined(__AVX2__)
// A picture whose red, green and blue are a byte each at bits 16, 8 and 0.
bool motionByteChannels(const PointTapLanes& read) {
    return read.t.shift[0] == 16 && read.t.shift[1] == 8 && read.t.shift[2] == 0 && read.t.mask[0] == 0xFF &&
           read.t.mask[1] == 0xFF && read.t.mask[2] == 0xFF;
}
// Tap k of four pixels at (u, v), red, green and blue a lane a pixel, as PointTapLanes reads each;
// false, nothing read, unless every texel lies inside the map. The map's texels are four bytes of
// table channels, their byte offsets in 32 bits (motionLanesTake).
[[gnu::always_inline]] inline bool motionTaps4(const PointTapLanes& read, DepthLanes u, DepthLanes v,
                                               __m128 out[3]) {
    const RowSampler& s = read.s;
    __m128i i, j;
    if (!pointTexelsInside4(s, u, v, i, j))
        return false;
    const __m128i at =
        _mm_add_epi32(_mm_mullo_epi32(j, _mm_set1_epi32(static_cast<s32>(s.rowPitch))), _mm_slli_epi32(i, 2));
    if (motionByteChannels(read)) {
        // Red, green and blue a byte each: each texel and its bytes' table values read one by one,
        // which the processor does sooner than through its gathers.
        const auto texelAt = [&](s32 offset) {
            u32 texel;
            std::memcpy(&texel, s.bits + static_cast<u32>(offset), 4);
            return texel;
        };
        const u32 t0 = texelAt(_mm_extract_epi32(at, 0)), t1 = texelAt(_mm_extract_epi32(at, 1)),
                  t2 = texelAt(_mm_extract_epi32(at, 2)), t3 = texelAt(_mm_extract_epi32(at, 3));
        const auto channel = [&](u32 c, u32 shift) {
            const f32* table = read.table[c];
            return _mm_setr_ps(table[(t0 >> shift) & 0xFF], table[(t1 >> shift) & 0xFF],
                               table[(t2 >> shift) & 0xFF], table[(t3 >> shift) & 0xFF]);
        };
        out[0] = channel(0, 16);
        out[1] = channel(1, 8);
        out[2] = channel(2, 0);
        return true;
    }
    const __m128i texel = _mm_i32gather_epi32(reinterpret_cast<const int*>(s.bits), at, 1);
    for (u32 c = 0; c < 3; ++c) {
        const __m128i index =
            _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(read.t.shift[c]))),
                          _mm_set1_epi32(static_cast<s32>(read.t.mask[c])));
        out[c] = _mm_i32gather_ps(read.table[c], index, 4);
    }
    return true;
}
// motionTaps4 of eight pixels of such a picture, each lane pointTexels4's steps.
[[gnu::always_inline]] inline bool motionTaps8(const PointTapLanes& read, WideLanes u, WideLanes v,
                                               WideLanes out[3]) {
    using W = WideLanes;
    using WI = WideInts;
    const RowSampler& s = read.s;
    const W none = {}, low = none - 65536.0f, high = none + 65536.0f, limit = none + 2147483520.0f;
    WI index[2];
    const W coords[2] = {u, v};
    const f32 sizes[2] = {s.widthF, s.heightF};
    for (u32 axis = 0; axis < 2; ++axis) {
        // Not a number stays so, and fails the range check.
        const W c = coords[axis] < low ? low : (high < coords[axis] ? high : coords[axis]);
        const W x = c * sizes[axis] * 256.0f + 0.5f;
        if (_mm256_movemask_ps(std::bit_cast<__m256>((x < limit) & (-limit < x))) != 255)
            return false;
        const WI whole = std::bit_cast<WI>(_mm256_cvttps_epi32(std::bit_cast<__m256>(x)));
        // floorInt: one less where the truncation rounded up.
        index[axis] = (whole + (__builtin_convertvector(whole, W) > x)) >> 8;
    }
    const WI outside = (index[0] < 0) | (index[1] < 0) | (index[0] >= static_cast<s32>(s.width)) |
                       (index[1] >= static_cast<s32>(s.height));
    if (_mm256_movemask_ps(std::bit_cast<__m256>(outside)) != 0)
        return false;
    // Below 2^31 bytes (motionLanesTake): each texel and its bytes' table values read one by one.
    alignas(32) s32 offsets[8];
    const WI at = index[1] * static_cast<s32>(s.rowPitch) + index[0] * 4;
    std::memcpy(offsets, &at, sizeof offsets);
    u32 texels[8];
    for (u32 l = 0; l < 8; ++l)
        std::memcpy(&texels[l], s.bits + static_cast<u32>(offsets[l]), 4);
    const auto channel = [&](u32 c, u32 shift) {
        const f32* table = read.table[c];
        return std::bit_cast<W>(
            _mm256_setr_ps(table[(texels[0] >> shift) & 0xFF], table[(texels[1] >> shift) & 0xFF],
                           table[(texels[2] >> shift) & 0xFF], table[(texels[3] >> shift) & 0xFF],
                           table[(texels[4] >> shift) & 0xFF], table[(texels[5] >> shift) & 0xFF],
                           table[(texels[6] >> shift) & 0xFF], table[(texels[7] >> shift) & 0xFF]));
    };
    out[0] = channel(0, 16);
    out[1] = channel(1, 8);
    out[2] = channel(2, 0);
    return true;
}
bool motionLanesTake(const RowSampler& s) {
    const ChannelTables& t = *s.channels;
    if (t.texelBytes != 4 || t.half || s.rowPitch * s.height > 0x7FFFFFFFu)
        return false;
    for (u32 c = 0; c < 3; ++c)
        if (t.mask[c] > 0xFF)
            return false;
    return true;
}
#endif

// The motion blur's run form: the draw's set-up and each tap's share of the step once for the
// run; a point-sampled picture's taps summed in lanes in their order, as the pixel path sums them
// (with AVX2 four pixels a lane each). The median and the other sources go pixel by pixel.
[[gnu::flatten]] void motionBlurRun(RowShading& row) {
    if (row.count == 0)
        return;
    RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(first, local, prepareMotion);
    const RowSampler& source = rowSampler(first, kMotionSource);
    const u32 word = d.words[kDataDecode0 + kMotionSource];
    if (first.inputCount == 0 || d.values[kValSecond][0] != 0.0f || !PointTapLanes::takes(source, word)) {
        for (u32 i = 0; i < row.count; ++i)
            runPixel<motionBlur<RowPixel>>(row, i);
        return;
    }
    const f32(*b)[4] = blockOf(first, d, 0);
    const f32 length = 4.0f * (b != nullptr ? b[0][3] : 0.25f);
    const u32 n = std::clamp(static_cast<u32>(d.values[kValFlags][2]), 1u, kMaxMotionSamples);
    f32 shares[kMaxMotionSamples];
    for (u32 k = 0; k < n; ++k)
        shares[k] = n > 1 ? static_cast<f32>(k) / static_cast<f32>(n - 1) - 0.5f : 0.0f;
    const PointTapLanes read(source, word);
    const auto stepOf = [&](u32 i, f32 step[2]) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        const f32* at = row.inputs[i][0];
        f32 stored[4];
        sampleAtLevel(pixel, d, kMotionSecond, at[0], at[1], 0.0f, stored);
        step[0] = decodeVelocity(stored[0]) * length;
        step[1] = decodeVelocity(stored[1]) * length;
    };
    u32 i = 0;
#if defined(__AVX2__)
    if (motionLanesTake(source) && motionByteChannels(read))
        for (; i + 8 <= row.count; i += 8) {
            using W = WideLanes;
            alignas(32) f32 us[8], vs[8], dus[8], dvs[8];
            for (u32 l = 0; l < 8; ++l) {
                f32 step[2];
                stepOf(i + l, step);
                us[l] = row.inputs[i + l][0][0];
                vs[l] = row.inputs[i + l][0][1];
                dus[l] = step[0];
                dvs[l] = step[1];
            }
            W u, v, du, dv;
            std::memcpy(&u, us, sizeof u);
            std::memcpy(&v, vs, sizeof v);
            std::memcpy(&du, dus, sizeof du);
            std::memcpy(&dv, dvs, sizeof dv);
            W total[3] = {};
            for (u32 k = 0; k < n; ++k) {
                const W tu = u + du * shares[k], tv = v + dv * shares[k];
                W tap[3];
                if (!motionTaps8(read, tu, tv, tap)) {
                    // A tap past the map's edge: the border colour or the address mode, lane by lane.
                    for (u32 l = 0; l < 8; ++l) {
                        const PointTapLanes::Lanes t = read.at(tu[l], tv[l]);
                        for (u32 c = 0; c < 3; ++c)
                            tap[c][l] = t[c];
                    }
                }
                for (u32 c = 0; c < 3; ++c)
                    total[c] += tap[c];
            }
            for (u32 c = 0; c < 3; ++c)
                total[c] /= static_cast<f32>(n);
            for (u32 l = 0; l < 8; ++l) {
                RowPixel pixel{row, i + l, row.inputs[i + l], row.inputCount, kRowOutputs};
                const f32 out[4] = {total[0][l], total[1][l], total[2][l], 1.0f};
                writeEncoded(pixel, d, out);
            }
        }
    if (motionLanesTake(source))
        for (; i + 4 <= row.count; i += 4) {
            DepthLanes u, v, du, dv;
            for (u32 l = 0; l < 4; ++l) {
                f32 step[2];
                stepOf(i + l, step);
                u[l] = row.inputs[i + l][0][0];
                v[l] = row.inputs[i + l][0][1];
                du[l] = step[0];
                dv[l] = step[1];
            }
            __m128 total[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
            for (u32 k = 0; k < n; ++k) {
                const DepthLanes tu = u + du * shares[k], tv = v + dv * shares[k];
                __m128 tap[3];
                if (!motionTaps4(read, tu, tv, tap)) {
                    // A tap past the map's edge: the border colour or the address mode, lane by lane.
                    alignas(16) f32 lanes[3][4];
                    for (u32 l = 0; l < 4; ++l) {
                        const PointTapLanes::Lanes t = read.at(tu[l], tv[l]);
                        for (u32 c = 0; c < 3; ++c)
                            lanes[c][l] = t[c];
                    }
                    for (u32 c = 0; c < 3; ++c)
                        tap[c] = _mm_load_ps(lanes[c]);
                }
                for (u32 c = 0; c < 3; ++c)
                    total[c] = _mm_add_ps(total[c], tap[c]);
            }
            const __m128 count = _mm_set1_ps(static_cast<f32>(n));
            alignas(16) f32 mean[3][4];
            for (u32 c = 0; c < 3; ++c)
                _mm_store_ps(mean[c], _mm_div_ps(total[c], count));
            for (u32 l = 0; l < 4; ++l) {
                RowPixel pixel{row, i + l, row.inputs[i + l], row.inputCount, kRowOutputs};
                const f32 out[4] = {mean[0][l], mean[1][l], mean[2][l], 1.0f};
                writeEncoded(pixel, d, out);
            }
        }
#endif
    for (; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        const f32* at = row.inputs[i][0];
        f32 step[2];
        stepOf(i, step);
        PointTapLanes::Lanes total = {0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 k = 0; k < n; ++k)
            total += read.at(at[0] + step[0] * shares[k], at[1] + step[1] * shares[k]);
        total /= static_cast<f32>(n);
        const f32 out[4] = {total[0], total[1], total[2], 1.0f};
        writeEncoded(pixel, d, out);
    }
}

// ---- the blur filter's masked downsample

constexpr u32 kMaskRegisters = 9, kMaskSpheres = 4;
constexpr u32 kMaskPicture = 0, kMaskDepth = 1; // samplers

void prepareMaskDownsample(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareFamily(c, out, "gBlurMask", kMaskRegisters, "gInverseViewProjection", 4);
    out.values[kValFlags][2] = static_cast<f32>(fieldOf(out, kFieldBlurNear, 0));
    out.values[kValSecond][0] = static_cast<f32>(firstRegisterOf(c, "gEyePosition", 1));
}

template <class C> bool blurMaskDownsample(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareMaskDownsample);
    const f32(*mask)[4] = blockOf(c, d, 0);
    const f32(*inverse)[4] = blockOf(c, d, 1);
    const u32 eyeAt = static_cast<u32>(d.values[kValSecond][0]);
    const f32* at = c.inputs[0];
    const f32 hu = 0.5f * d.values[kValInverse][0], hv = 0.5f * d.values[kValInverse][1];
    f32 out[4] = {0, 0, 0, 1};
    for (const f32 y : {-hv, hv})
        for (const f32 x : {-hu, hu}) {
            f32 texel[4];
            sampleAtLevel(c, d, kMaskPicture, at[0] + x, at[1] + y, 0.0f, texel);
            for (u32 k = 0; k < 3; ++k)
                out[k] += 0.25f * texel[k];
        }
    if (mask == nullptr || inverse == nullptr) {
        writeEncoded(c, d, out);
        return true;
    }
    const f32 p[4] = {2.0f * at[0] - 1.0f, 1.0f - 2.0f * at[1], depthAt(c, d, kMaskDepth, at[0], at[1]),
                      1.0f};
    f32 world[4] = {0, 0, 0, 0};
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i)
            world[j] += p[i] * inverse[i][j];
    if (world[3] != 0.0f)
        for (u32 j = 0; j < 3; ++j)
            world[j] /= world[3];
    const auto distance = [&](const f32* centre) {
        const f32 dx = world[0] - centre[0], dy = world[1] - centre[1], dz = world[2] - centre[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    f32 shown = 1.0f;
    const u32 spheres = std::min(static_cast<u32>(d.values[kValFlags][1]), kMaskSpheres);
    for (u32 k = 0; k < spheres; ++k)
        shown *= saturate(distance(mask[k]) * mask[k][3]);
    if (d.values[kValFlags][2] != 0.0f && eyeAt != 0)
        shown *= saturate(distance(registersOf(c)[eyeAt - 1]) * mask[8][0]);
    const f32 attenuation = mask[8][1] > 0.0f ? mask[8][1] : 1.0f;
    out[3] = shown > 0.0f ? std::pow(shown, attenuation) : 0.0f;
    writeEncoded(c, d, out);
    return true;
}

// ---- the blur filter's composite

constexpr u32 kCompositeBlurred = 0, kCompositeMask = 1; // samplers

void prepareComposite(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareFamily(c, out, nullptr, 0, nullptr, 0);
    out.values[kValFlags][2] = static_cast<f32>(fieldOf(out, kFieldCompositeTint, 0));
}

template <class C> bool blurComposite(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareComposite);
    const f32* at = c.inputs[0];
    f32 out[4];
    sampleAt(c, d, kCompositeBlurred, at[0], at[1], out);
    if (samplerBound(c, kCompositeMask)) {
        f32 mask[4];
        sampleAt(c, d, kCompositeMask, at[0], at[1], mask);
        out[3] *= mask[3];
    }
    if (d.values[kValFlags][2] != 0.0f && c.inputCount >= 2)
        for (u32 k = 0; k < 4; ++k)
            out[k] *= c.inputs[1][k];
    writeEncoded(c, d, out);
    return true;
}

// The composite's run form: where the blurred picture is a bilinear 8-bit level, eight pixels'
// samples at once, a pixel a lane, decoded by channel in one call; the mask and the tint as the
// pixel's own.
void blurCompositeRun(RowShading& row) {
#if defined(__AVX2__)
    if (row.count != 0 && row.inputCount != 0 && blurLanesRead(row.samplers[kCompositeBlurred])) {
        RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
        LocalDrawData local;
        const RoutineDrawData& d = drawDataOf(first, local, prepareComposite);
        const RowSampler& s = row.samplers[kCompositeBlurred];
        const bool srgb = (d.words[kDataDecode0 + kCompositeBlurred] & kDecodeSrgbRead) != 0;
        const bool masked = samplerBound(first, kCompositeMask);
        const bool tinted = d.values[kValFlags][2] != 0.0f && row.inputCount >= 2;
        for (u32 i = 0; i < row.count; i += 8) {
            WideLanes coords[2], texel[4];
            runCoords8(row, i, coords);
            const WideLanes u = coords[0], v = coords[1];
            blurLinear8<4>(s, u, v, texel);
            if (srgb) {
                alignas(32) f32 rows[6][4];
                std::memcpy(rows, texel, sizeof rows);
                srgbDecodeChannels(rows, 6);
                std::memcpy(texel, rows, sizeof rows);
            }
            for (u32 l = 0; l < 8 && i + l < row.count; ++l) {
                RowPixel pixel{row, i + l, row.inputs[i + l], row.inputCount, kRowOutputs};
                f32 out[4] = {texel[0][l], texel[1][l], texel[2][l], texel[3][l]};
                if (masked) {
                    const f32* at = pixel.inputs[0];
                    f32 mask[4];
                    sampleAt(pixel, d, kCompositeMask, at[0], at[1], mask);
                    out[3] *= mask[3];
                }
                if (tinted)
                    for (u32 k = 0; k < 4; ++k)
                        out[k] *= pixel.inputs[1][k];
                writeEncoded(pixel, d, out);
            }
        }
        return;
    }
#endif
    runForm<blurComposite<RowPixel>>(row);
}

// ---- the tinted screen quad (the filters' colour quad with its colour handed on)

constexpr u32 kTintTargetSize = 0;
void prepareTintQuad(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values[kTintTargetSize], 0, sizeof out.values[kTintTargetSize]);
    floatConstant(c, "gTargetSize", out.values[kTintTargetSize]);
}

// Inputs: x, y, u, v; s, t; the colour (red first). Outputs: the clip point moved half a pixel as
// the screen quads are, (u, v, s, t), the colour.
bool tintQuadVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTintQuad);
    const f32* a = c.inputs[0];
    const f32 position[4] = {a[0] - d.values[kTintTargetSize][2], a[1] + d.values[kTintTargetSize][3], 0.0f,
                             1.0f};
    const f32 coords[4] = {a[2], a[3], c.inputs[1][0], c.inputs[1][1]};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[2], sizeof(f32) * 4);
    return true;
}

} // namespace blurfamily
} // namespace

void addBlurFilterRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    // The composite reads the vertex tint too, input 1.
    constexpr u32 kCoordinateAndTintRead = 2;
    namespace B = blurfamily;
    out.push_back({B::kDofDownsampleId, "depth-of-field downsample", "dofdownsample", kPixelStage,
                   B::dofDownsample<ShaderRoutineContext>, B::prepareDof, runForm<B::dofDownsample<RowPixel>>,
                   kCoordinateRead});
    out.push_back({B::kDofCompositeId, "depth-of-field composite", "dofcomposite", kPixelStage,
                   B::dofComposite<ShaderRoutineContext>, B::prepareDof, B::dofCompositeRun,
                   kCoordinateRead});
    out.push_back({B::kBokehPrefilterId, "bokeh prefilter", "bokehprefilter", kPixelStage,
                   B::bokehPrefilter<ShaderRoutineContext>, B::prepareBokeh,
                   runForm<B::bokehPrefilter<RowPixel>>, kCoordinateRead});
    out.push_back({B::kBokehGatherId, "bokeh gather", "bokehgather", kPixelStage,
                   B::bokehGather<ShaderRoutineContext>, B::prepareBokeh, B::bokehGatherRun,
                   kCoordinateRead});
    out.push_back({B::kBokehNearReduceId, "bokeh near-depth reduction", "bokehnearreduce", kPixelStage,
                   B::bokehNearReduce<ShaderRoutineContext>, B::prepareBokeh,
                   runForm<B::bokehNearReduce<RowPixel>>, kCoordinateRead});
    out.push_back({B::kRadialBlurId, "radial blur", "radialblur", kPixelStage,
                   B::radialBlur<ShaderRoutineContext>, B::prepareRadial, B::radialBlurRun, kCoordinateRead});
    out.push_back({B::kMotionVelocityId, "motion-blur velocity", "motionvelocity", kPixelStage,
                   B::motionVelocity<ShaderRoutineContext>, B::prepareMotion, B::motionVelocityRun,
                   kCoordinateRead});
    out.push_back({B::kMotionBlurId, "motion blur", "motionblur", kPixelStage,
                   B::motionBlur<ShaderRoutineContext>, B::prepareMotion, B::motionBlurRun, kCoordinateRead});
    out.push_back({B::kBlurMaskDownsampleId, "masked blur downsample", "blurmaskdownsample", kPixelStage,
                   B::blurMaskDownsample<ShaderRoutineContext>, B::prepareMaskDownsample,
                   runForm<B::blurMaskDownsample<RowPixel>>, kCoordinateRead});
    out.push_back({B::kBlurCompositeId, "blur composite", "blurcomposite", kPixelStage,
                   B::blurComposite<ShaderRoutineContext>, B::prepareComposite, B::blurCompositeRun,
                   kCoordinateAndTintRead});
    out.push_back({B::kTintQuadVertexId, "tinted screen quad", "tintquad", kVertexStage, B::tintQuadVertex,
                   B::prepareTintQuad});
}

} // namespace port::gpu
