// The routines of the bloom's extraction, cone blur and composite, and of the fish-eye lens.
//
// The package's own formulas (Y = 0.29891 r + 0.58661 g + 0.11448 b, the luma weights of the colour
// correction; t the threshold, the w of "gFilterColor"):
// - Extraction (bloom pass 1): what of the pixel's brightness lies above the threshold, in the
//   pixel's own hue: c x max(Y - t, 0) / Y (black where Y is 0). Alpha 1.
// - Extraction of the emulated form (pass 6): each channel on its own, max(c - t, 0). Alpha 1.
// - Cone blur (pass 4): the 15 taps of the bloom blur (seven offsets, then eight weights, from
//   "gFilterSampleTable"), their weights windowed by a cone, w'k = wk (8 - k) / 8, and scaled again
//   to sum to 1 over the 15 taps: w'0 s(c) + sum of w'k (s(c + ok) + s(c - ok)). The glow of the
//   largest level then ends at its seventh tap instead of being cut off there.
// - Composite (pass 0): the tint (the rgb of "gFilterColor") times level 0 (sampler 0, filtered), plus
//   the copy of the picture (sampler 1) where one is bound; alpha the copy's, 0 without one, so the
//   additive form leaves the target's alpha alone.
// - Fish-eye (the fish-eye program of the generic filter): the picture (sampler 0) seen through a
//   lens of curvature k ("gFishEye" x). With q = 2 (u, v) - 1 the pixel's place about the picture's
//   centre and r2 = qx^2 + qy^2, the pixel shows the picture at q (1 + k (r2 - 1)): the middles of the
//   edges stay, the centre is magnified by 1 / (1 - k), and what falls outside the picture is black
//   (alpha 1). A curvature of 0 shows the picture as it is.
// Every routine keeps the colour chain of gpu_routine_support.h: taps decoded, the result encoded
// once for its target.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <algorithm>
#include <cstring>

namespace port::gpu {
namespace {

constexpr u32 kBloomExtractRoutineId = 0x55540C01;
constexpr u32 kBloomExtractChannelsRoutineId = 0x55540C02;
constexpr u32 kBloomConeRoutineId = 0x55540C03;
constexpr u32 kBloomCompositeRoutineId = 0x55540C04;
constexpr u32 kFishEyeRoutineId = 0x55540C05;

constexpr f32 kBloomLuma[3] = {0.29891f, 0.58661f, 0.11448f};
constexpr u32 kBloomConeOffsets = 7, kBloomConeWeights = 8;

// Values resolved once a draw.
constexpr u32 kBloomColour = 0;      // gFilterColor: tint r, g, b, threshold
constexpr u32 kBloomConeOffset = 1;  // rows 1-7: the seven offsets
constexpr u32 kBloomConeWeight = 8;  // rows 8-9: the eight windowed weights
constexpr u32 kFishEyeCurvature = 0; // gFishEye

void prepareBloomPass(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kBloomColour; k <= kBloomConeWeight + 1; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(out.values[kBloomColour], white, sizeof white);
    floatConstant(c, "gFilterColor", out.values[kBloomColour]);
    // Without its table the cone blur copies: one tap of weight 1.
    out.values[kBloomConeWeight][0] = 1.0f;
    f32 table[kBloomConeOffsets + 2][4];
    if (!floatConstant(c, "gFilterSampleTable", table[0], kBloomConeOffsets + 2))
        return;
    std::memcpy(out.values[kBloomConeOffset], table, sizeof(f32) * 4 * kBloomConeOffsets);
    const f32* weights = table[kBloomConeOffsets];
    f32 windowed[kBloomConeWeights];
    f32 sum = 0.0f;
    for (u32 k = 0; k < kBloomConeWeights; ++k) {
        windowed[k] =
            weights[k] * static_cast<f32>(kBloomConeWeights - k) / static_cast<f32>(kBloomConeWeights);
        sum += k == 0 ? windowed[k] : 2.0f * windowed[k];
    }
    if (!(sum > 0.0f))
        return;
    for (u32 k = 0; k < kBloomConeWeights; ++k)
        out.values[kBloomConeWeight + k / 4][k % 4] = windowed[k] / sum;
}

template <class C> bool bloomExtract(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBloomPass);
    f32 texel[4];
    sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], texel);
    const f32 y = kBloomLuma[0] * texel[0] + kBloomLuma[1] * texel[1] + kBloomLuma[2] * texel[2];
    const f32 above = y - d.values[kBloomColour][3];
    const f32 share = y > 0.0f && above > 0.0f ? above / y : 0.0f;
    const f32 out[4] = {texel[0] * share, texel[1] * share, texel[2] * share, 1.0f};
    writeEncoded(c, d, out);
    return true;
}

template <class C> bool bloomExtractChannels(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBloomPass);
    f32 texel[4];
    sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], texel);
    const f32 t = d.values[kBloomColour][3];
    const f32 out[4] = {std::max(texel[0] - t, 0.0f), std::max(texel[1] - t, 0.0f),
                        std::max(texel[2] - t, 0.0f), 1.0f};
    writeEncoded(c, d, out);
    return true;
}

template <class C> bool bloomCone(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBloomPass);
    f32 sum[4];
    // the windowed weights, eight floats over two registers
    mirroredTapSum(c, d, d.values[kBloomConeWeight], d.values + kBloomConeOffset, kBloomConeWeights, sum);
    writeEncoded(c, d, sum);
    return true;
}

[[gnu::flatten]] void bloomConeRunForm(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (row.inputCount == 0 || row.count == 0 ||
        !mirroredTapRun<bloomCone<RowPixel>>(row, d, d.values[kBloomConeWeight], d.values + kBloomConeOffset,
                                             kBloomConeWeights))
        runForm<bloomCone<RowPixel>>(row);
}

template <class C> bool bloomComposite(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBloomPass);
    const f32* at = c.inputs[0];
    f32 glow[4] = {0, 0, 0, 0};
    if (shading::samplerBound(c, 0))
        sampleDecoded(c, 0, at, d.words[kDataDecode0], glow);
    f32 picture[4] = {0, 0, 0, 0};
    if (shading::samplerBound(c, 1))
        sampleDecoded(c, 1, at, d.words[kDataDecode0 + 1], picture);
    const f32* tint = d.values[kBloomColour];
    const f32 out[4] = {picture[0] + tint[0] * glow[0], picture[1] + tint[1] * glow[1],
                        picture[2] + tint[2] * glow[2], picture[3]};
    writeEncoded(c, d, out);
    return true;
}

// The composite four pixels at once where its maps are read bilinearly (or the picture is not
// bound): each map's four samples in one read, decoded and summed by channel, four pixels a lane,
// each lane the body's operations. 8-bit levels are read straight from their texels, along a line
// converted once a run where the run's pixels share their v.
[[gnu::flatten]] void bloomCompositeRunForm(RowShading& row) {
    const RowSampler& glowMap = row.samplers[0];
    const RowSampler& pictureMap = row.samplers[1];
    const auto fourAtOnce = [](const RowSampler& s) { return s.kind == RowSampler::Kind::Linear && !s.lod; };
    const bool picture = pictureMap.kind != RowSampler::Kind::Nothing;
    if (row.inputCount == 0 || !fourAtOnce(glowMap) || (picture && !fourAtOnce(pictureMap))) {
        runForm<bloomComposite<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const f32* tint = d.values[kBloomColour];
    const bool glowDecodes = (d.words[kDataDecode0] & kDecodeSrgbRead) != 0,
               pictureDecodes = (d.words[kDataDecode0 + 1] & kDecodeSrgbRead) != 0;
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    UnitLinearLine glowLine(glowMap), pictureLine(pictureMap);
    const bool glowTexels = UnitLinearRow::takes(glowMap),
               pictureTexels = picture && UnitLinearRow::takes(pictureMap);
    f32 sharedV = 0.0f;
    if (UnitLinearLine::sharedV(row, sharedV)) {
        if (glowTexels)
            glowLine.hold(row, sharedV);
        if (pictureTexels)
            pictureLine.hold(row, sharedV);
    }
    // The run's samples by channel, three rows a group (red, green, blue) and the picture's alpha,
    // then the rows of each map that reads sRGB decoded at once. Most of a glow is black: a run
    // whose lines of it are takes its +0 (decoded, +0 again) without reading them.
    constexpr u32 kGroups = kRowPixels / 4;
    TexelLanes glow[kGroups][3], under[kGroups][3], alpha[kGroups];
    const u32 groups = (row.count + 3) / 4;
    const bool glowBlack = glowTexels && blackLines(glowLine, groups);
    if (glowBlack && !picture) {
        // Every pixel the body's sum of a black glow over no picture.
        const f32 out[4] = {0.0f + tint[0] * 0.0f, 0.0f + tint[1] * 0.0f, 0.0f + tint[2] * 0.0f, 0.0f};
        for (u32 k = 0; k < row.count; ++k) {
            std::memcpy(row.colours[k], out, sizeof out);
            row.results[k] = result;
        }
        return;
    }
    for (u32 g = 0; g < groups; ++g) {
        const u32 i = 4 * g, n = std::min(4u, row.count - i), mask = (1u << n) - 1;
        TexelLanes channels[4];
        if (glowBlack) {
            glow[g][0] = glow[g][1] = glow[g][2] = TexelLanes{};
        } else {
            linearChannels4(row, i, n, mask, glowMap, glowLine, glowTexels, channels);
            std::copy(channels, channels + 3, glow[g]);
        }
        if (picture) {
            linearChannels4(row, i, n, mask, pictureMap, pictureLine, pictureTexels, channels);
            std::copy(channels, channels + 3, under[g]);
            alpha[g] = channels[3];
        } else {
            under[g][0] = under[g][1] = under[g][2] = alpha[g] = TexelLanes{};
        }
    }
    if (glowDecodes && !glowBlack)
        srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(glow), 3 * groups);
    if (picture && pictureDecodes)
        srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(under), 3 * groups);
    for (u32 g = 0; g < groups; ++g) {
        const u32 i = 4 * g, n = std::min(4u, row.count - i);
        // Alpha is the picture's alone.
        const TexelLanes sum[4] = {under[g][0] + tint[0] * glow[g][0], under[g][1] + tint[1] * glow[g][1],
                                   under[g][2] + tint[2] * glow[g][2], alpha[g]};
        TexelLanes out[4];
        transposedLanes(sum, out);
        for (u32 k = 0; k < n; ++k) {
            std::memcpy(row.colours[i + k], &out[k], sizeof out[k]);
            row.results[i + k] = result;
        }
    }
}

void prepareFishEye(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values[kFishEyeCurvature], 0, sizeof out.values[kFishEyeCurvature]);
    floatConstant(c, "gFishEye", out.values[kFishEyeCurvature]);
}

template <class C> bool fishEye(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareFishEye);
    const f32 k = d.values[kFishEyeCurvature][0];
    const f32 qx = 2.0f * c.inputs[0][0] - 1.0f, qy = 2.0f * c.inputs[0][1] - 1.0f;
    const f32 scale = 1.0f + k * (qx * qx + qy * qy - 1.0f);
    const f32 sx = qx * scale, sy = qy * scale;
    f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (sx >= -1.0f && sx <= 1.0f && sy >= -1.0f && sy <= 1.0f) {
        const f32 at[4] = {0.5f * (sx + 1.0f), 0.5f * (sy + 1.0f), 0.0f, 0.0f};
        sampleLevel(c, 0, at, 0.0f, colour);
        decodeColour(d.words[kDataDecode0], colour);
    }
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void addBloomRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kBloomExtractRoutineId, "bloom extraction", "bloomextract", kPixelStage,
                   bloomExtract<ShaderRoutineContext>, prepareBloomPass, runForm<bloomExtract<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kBloomExtractChannelsRoutineId, "bloom channel extraction", "bloomextractchannels",
                   kPixelStage, bloomExtractChannels<ShaderRoutineContext>, prepareBloomPass,
                   runForm<bloomExtractChannels<RowPixel>>, kCoordinateRead});
    out.push_back({kBloomConeRoutineId, "bloom cone blur", "bloomcone", kPixelStage,
                   bloomCone<ShaderRoutineContext>, prepareBloomPass, bloomConeRunForm, kCoordinateRead});
    out.push_back({kBloomCompositeRoutineId, "bloom composite", "bloomcomposite", kPixelStage,
                   bloomComposite<ShaderRoutineContext>, prepareBloomPass, bloomCompositeRunForm,
                   kCoordinateRead});
    out.push_back({kFishEyeRoutineId, "fish-eye", "fisheye", kPixelStage, fishEye<ShaderRoutineContext>,
                   prepareFishEye, runForm<fishEye<RowPixel>>, kCoordinateRead});
}

} // namespace port::gpu
