// The routines of the tone-map control's luminance measure and of the generic filter reduction.
//
// All of them read and write plain floats: the chain's targets are one-channel R32F images, which
// hold values outside 0-1 (log luminance is negative below 1) and are never sRGB. Each routine
// writes its value into every channel of output 0.
//
// These are the project's own choices for shaders the package leaves open:
// - log conversion (tone measure pass 0): Y = 0.29891 r + 0.58661 g + 0.11448 b (the luma weights
//   of the colour correction), and the pixel takes the mean of ln(kEpsilon + Y) over the 2 x 2
//   texels of the quarter-size HDR picture it covers (taps half a texel around its coordinate, read
//   by "__<texture>__invsize"). The mean of logs keeps the average geometric, so one bright spot
//   does not swamp the frame.
// - 4:1 reduction (pass 1): the mean of the 4 x 4 texels around the coordinate (taps at half and
//   one and a half texels), so a quarter-size target gets each 4 x 4 block's mean.
// - combination (pass 2): the means of all 16 texels of the whole image's 4 x 4 (sampler 0) and of
//   the centre region's (sampler 1), mixed as (1 - w) whole + w centre with w the first value of
//   "gToneMeasure", then exponentiated and multiplied by its second value (1 / s): the view's average
//   luminance over s.
// - occlusion encoding (pass 3): the quad's second coordinate pair (a, b) gives each pixel of the
//   256 x 256 target its level; the level is taken at the centre of the pixel's cell of the grid
//   (k + 0.5) / 65536, k = column + 256 row, so that exactly round(65536 v) pixels pass for a
//   sampled value v in 0-1. The value is the texel of sampler 0 whose left edge is the first
//   coordinate u (u = view / width), read at that texel's centre: the neighbouring views' texels
//   never mix in. A pixel that does not pass writes nothing, so the occlusion query counts it out.
// - generic reduction (the generic filter's own program): a box average of the pixel's share of
//   the source rectangle. The filter block gives the rectangle ("gFilterSourceRect": left, top,
//   right, bottom in texture coordinates) and, in the first register of "gFilterOffsets", the
//   pixel's share of it (width, height in texture coordinates) and the source's texel size. The
//   share is sampled by an even grid of up to kMaxBoxTaps x kMaxBoxTaps taps, one per source texel
//   where it has room, each kept within the rectangle's outermost texel centres so that no texel
//   outside it is read. Without a rectangle the pixel takes the one sample at its coordinate.
// - tone map (the scene's tone-map pass under a control's curve): "gToneMap" is (1 / (c f), c f,
//   1 / f, f), f the exposure the control measured, c its compress range. Each colour channel x is
//   exposed, y = max(x, 0) f, then mapped and clamped to 0-1; alpha passes as it is:
//     linear       y
//     reinhard     y (1 + y / c^2) / (1 + y)        (an exposed c is white)
//     filmic       y (2.51 y + 0.03) / (y (2.43 y + 0.59) + 0.14)
//     exponential  (1 - e^-y) / (1 - e^-c)          (an exposed c is white)
//   Without the block f = 1 and c = 2, the scene system's neutral values.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kToneLogRoutineId = 0x5554000F;
constexpr u32 kToneReduceRoutineId = 0x55540010;
constexpr u32 kToneCombineRoutineId = 0x55540011;
constexpr u32 kToneEncodeRoutineId = 0x55540012;
constexpr u32 kFilterReduceRoutineId = 0x55540013;
constexpr u32 kToneMapLinearRoutineId = 0x5554F0A0;
constexpr u32 kToneMapReinhardRoutineId = 0x5554F0A1;
constexpr u32 kToneMapFilmicRoutineId = 0x5554F0A2;
constexpr u32 kToneMapExponentialRoutineId = 0x5554F0A3;

constexpr f32 kLuma[3] = {0.29891f, 0.58661f, 0.11448f};
// Keeps the logarithm finite on black.
constexpr f32 kEpsilon = 1e-6f;
// The occlusion grid: 256 x 256 cells.
constexpr f32 kGridSide = 256.0f;
constexpr f32 kGridCells = 65536.0f;
constexpr u32 kMaxBoxTaps = 16;

// Values resolved once a draw.
constexpr u32 kInverseSize0 = 0; // 1 / width, 1 / height of sampler 0's texture
constexpr u32 kInverseSize1 = 1; // the same for sampler 1's
constexpr u32 kMeasure = 2;      // gToneMeasure: centre weight, 1 / s
constexpr u32 kSourceRect = 3;   // gFilterSourceRect
constexpr u32 kShare = 4;        // share width, height; texel width, height
constexpr u32 kHasRect = 5;      // [0] 1 when the draw has a rectangle and a share
constexpr u32 kToneCurve = 6;    // the tone map's exposure f, range c, 1 - e^-c

// The inverse sizes of every "__<texture>__invsize" constant, in table order.
void inverseSizes(const ShaderRoutineContext& c, RoutineDrawData& out) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return;
    u32 slot = kInverseSize0;
    for (const ShaderConstant& constant : c.table->constants) {
        const bool size = constant.registerSet == ShaderRegisterSet::Float4 &&
                          constant.name.starts_with("__") && constant.name.ends_with("__invsize");
        if (!size || constant.registerIndex >= c.floatRegisterCount)
            continue;
        std::memcpy(out.values[slot], c.floatRegisters[constant.registerIndex], sizeof(f32) * 4);
        if (++slot > kInverseSize1)
            return;
    }
}

void prepareTone(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k : {kInverseSize0, kInverseSize1, kMeasure, kSourceRect, kShare, kHasRect})
        std::memset(out.values[k], 0, sizeof out.values[k]);
    inverseSizes(c, out);
    out.values[kMeasure][0] = 0.5f;
    out.values[kMeasure][1] = 1.0f;
    floatConstant(c, "gToneMeasure", out.values[kMeasure]);
    const bool rect = floatConstant(c, "gFilterSourceRect", out.values[kSourceRect]);
    const bool share = floatConstant(c, "gFilterOffsets", out.values[kShare]);
    const f32* r = out.values[kSourceRect];
    const f32* p = out.values[kShare];
    out.values[kHasRect][0] = rect && share && r[2] > r[0] && r[3] > r[1] && p[0] > 0.0f && p[1] > 0.0f &&
                                      p[2] > 0.0f && p[3] > 0.0f
                                  ? 1.0f
                                  : 0.0f;
}

template <class C> void writeValue(C& c, f32 value) {
    const f32 colour[4] = {value, value, value, value};
    writeOutputZero(c, colour);
}

template <class C> f32 sampleRed(C& c, u32 sampler, f32 u, f32 v) {
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, sampler, at, 0.0f, texel);
    return texel[0];
}

// The mean of the red channel over the n x n texels centred on the coordinate.
template <class C> f32 blockMean(C& c, u32 sampler, const f32 inverseSize[4], const f32 at[2], u32 n) {
    const f32 first = -0.5f * static_cast<f32>(n - 1);
    f32 sum = 0.0f;
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i < n; ++i)
            sum += sampleRed(c, sampler, at[0] + (first + static_cast<f32>(i)) * inverseSize[0],
                             at[1] + (first + static_cast<f32>(j)) * inverseSize[1]);
    return sum / static_cast<f32>(n * n);
}

template <class C> bool toneLog(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTone);
    const f32* inverse = d.values[kInverseSize0];
    const f32* at = c.inputs[0];
    f32 sum = 0.0f;
    for (u32 j = 0; j < 2; ++j)
        for (u32 i = 0; i < 2; ++i) {
            const f32 coord[4] = {at[0] + (static_cast<f32>(i) - 0.5f) * inverse[0],
                                  at[1] + (static_cast<f32>(j) - 0.5f) * inverse[1], 0.0f, 0.0f};
            f32 texel[4];
            sampleLevel(c, 0, coord, 0.0f, texel);
            decodeColour(d.words[kDataDecode0], texel);
            const f32 y = kLuma[0] * texel[0] + kLuma[1] * texel[1] + kLuma[2] * texel[2];
            sum += std::log(kEpsilon + std::max(y, 0.0f));
        }
    writeValue(c, 0.25f * sum);
    return true;
}

template <class C> bool toneReduce(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTone);
    writeValue(c, blockMean(c, 0, d.values[kInverseSize0], c.inputs[0], 4));
    return true;
}

// The mean of every texel of a texture of up to kMaxBoxTaps x kMaxBoxTaps texels, each read at its
// centre.
template <class C> f32 textureMean(C& c, u32 sampler, const f32 inverseSize[4]) {
    if (!(inverseSize[0] > 0.0f && inverseSize[1] > 0.0f))
        return 0.0f;
    const u32 w = std::clamp(static_cast<u32>(std::lround(1.0f / inverseSize[0])), 1u, kMaxBoxTaps);
    const u32 h = std::clamp(static_cast<u32>(std::lround(1.0f / inverseSize[1])), 1u, kMaxBoxTaps);
    f32 sum = 0.0f;
    for (u32 j = 0; j < h; ++j)
        for (u32 i = 0; i < w; ++i)
            sum += sampleRed(c, sampler, (static_cast<f32>(i) + 0.5f) * inverseSize[0],
                             (static_cast<f32>(j) + 0.5f) * inverseSize[1]);
    return sum / static_cast<f32>(w * h);
}

template <class C> bool toneCombine(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTone);
    // The pixel is one texel of a row wider than its viewport, where the screen quad's half-pixel
    // move (a pixel of the target) leaves the coordinate off the images' centre: the images are
    // read whole instead of around it.
    const f32 whole = textureMean(c, 0, d.values[kInverseSize0]);
    // Both images are 4 x 4: without a size of its own the centre reads with the whole's.
    const f32* centreSize =
        d.values[kInverseSize1][0] != 0.0f ? d.values[kInverseSize1] : d.values[kInverseSize0];
    const f32 centre = textureMean(c, 1, centreSize);
    const f32 w = d.values[kMeasure][0];
    writeValue(c, std::exp((1.0f - w) * whole + w * centre) * d.values[kMeasure][1]);
    return true;
}

template <class C> bool toneEncode(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTone);
    // (u, 0) is the texel's left edge, (a, b) the pixel's place in the grid.
    const f32* in = c.inputs[0];
    const f32 inverseWidth = d.values[kInverseSize0][0];
    f32 u = in[0];
    if (inverseWidth > 0.0f) {
        const f32 width = 1.0f / inverseWidth;
        u = (std::floor(in[0] * width + 0.5f) + 0.5f) * inverseWidth;
    }
    const f32 value = sampleRed(c, 0, u, 0.5f);
    // A pixel's (a, b) lies at its cell's centre after the screen quad's half-pixel move, or at
    // its corner without it: a quarter cell up finds the cell either way.
    const f32 column = std::floor(in[2] * kGridCells + 0.25f);
    const f32 row = std::floor(in[3] * kGridSide + 0.25f);
    const f32 level = (column + kGridSide * row + 0.5f) / kGridCells;
    if (!(level < value))
        return false;
    writeValue(c, 1.0f);
    return true;
}

// A reduction tap at level 0, decoded by `word`: a run's point taps read the decoded tables.
inline void reductionTap(ShaderRoutineContext& c, const f32 coord[4], u32 word, f32 out[4]) {
    sampleLevel(c, 0, coord, 0.0f, out);
    decodeColour(word, out);
}
[[gnu::always_inline]] inline void reductionTap(RowPixel& p, const f32 coord[4], u32 word, f32 out[4]) {
    const RowSampler& s = rowSampler(p, 0);
    // A point sampler's level is its one level: sampleLevel reads it as sampleRow does.
    if (s.kind == RowSampler::Kind::Point) {
        sampleRowDecoded(s, coord, word, out);
        return;
    }
    sampleLevel(p, 0, coord, 0.0f, out);
    decodeColour(word, out);
}

template <class C> bool filterReduce(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareTone);
    const f32* at = c.inputs[0];
    f32 colour[4] = {0, 0, 0, 0};
    if (d.values[kHasRect][0] == 0.0f) {
        sampleDecoded(c, 0, at, d.words[kDataDecode0], colour);
        writeEncoded(c, d, colour);
        return true;
    }
    const f32* rect = d.values[kSourceRect];
    const f32 share[2] = {d.values[kShare][0], d.values[kShare][1]};
    const f32 inverse[2] = {d.values[kShare][2], d.values[kShare][3]};
    u32 taps[2];
    for (u32 k = 0; k < 2; ++k) {
        const f32 texels = inverse[k] > 0.0f ? share[k] / inverse[k] : 1.0f;
        taps[k] = std::clamp(static_cast<u32>(std::ceil(texels - 1e-3f)), 1u, kMaxBoxTaps);
    }
    // Taps stay on or inside the outermost texel centres of the rectangle, so that a filtered read
    // never takes in a texel outside it.
    f32 low[2], high[2];
    for (u32 k = 0; k < 2; ++k) {
        low[k] = rect[k] + 0.5f * inverse[k];
        high[k] = rect[k + 2] - 0.5f * inverse[k];
        if (low[k] > high[k])
            low[k] = high[k] = 0.5f * (rect[k] + rect[k + 2]);
    }
    for (u32 j = 0; j < taps[1]; ++j)
        for (u32 i = 0; i < taps[0]; ++i) {
            const f32 u =
                at[0] + share[0] * ((static_cast<f32>(i) + 0.5f) / static_cast<f32>(taps[0]) - 0.5f);
            const f32 v =
                at[1] + share[1] * ((static_cast<f32>(j) + 0.5f) / static_cast<f32>(taps[1]) - 0.5f);
            const f32 coord[4] = {std::clamp(u, low[0], high[0]), std::clamp(v, low[1], high[1]), 0.0f, 0.0f};
            f32 texel[4];
            reductionTap(c, coord, d.words[kDataDecode0], texel);
            for (u32 k = 0; k < 4; ++k)
                colour[k] += texel[k];
        }
    const f32 scale = 1.0f / static_cast<f32>(taps[0] * taps[1]);
    for (f32& v : colour)
        v *= scale;
    writeEncoded(c, d, colour);
    return true;
}

void prepareToneMapCurve(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    f32 block[4] = {0.5f, 2.0f, 1.0f, 1.0f};
    floatConstant(c, "gToneMap", block);
    const f32 exposure = std::isfinite(block[3]) && block[3] > 0.0f ? block[3] : 1.0f;
    // c f over f: the range whatever the exposure.
    f32 range = block[1] * block[2];
    if (!std::isfinite(range) || range <= 0.0f)
        range = 2.0f;
    out.values[kToneCurve][0] = exposure;
    out.values[kToneCurve][1] = range;
    out.values[kToneCurve][2] = 1.0f - std::exp(-range);
    out.values[kToneCurve][3] = 0.0f;
}

enum class ToneMapCurveKind { Linear, Reinhard, Filmic, Exponential };

template <ToneMapCurveKind kKind> f32 toneMapCurveOf(const f32 curve[4], f32 x) {
    const f32 y = std::max(x, 0.0f) * curve[0];
    f32 out = y;
    if constexpr (kKind == ToneMapCurveKind::Reinhard)
        out = y * (1.0f + y / (curve[1] * curve[1])) / (1.0f + y);
    else if constexpr (kKind == ToneMapCurveKind::Filmic)
        out = y * (2.51f * y + 0.03f) / (y * (2.43f * y + 0.59f) + 0.14f);
    else if constexpr (kKind == ToneMapCurveKind::Exponential)
        out = (1.0f - std::exp(-y)) / curve[2];
    // An infinite input is white, never NaN.
    return std::isnan(out) ? 1.0f : std::clamp(out, 0.0f, 1.0f);
}

template <ToneMapCurveKind kKind, class C> bool toneMapCurve(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareToneMapCurve);
    f32 colour[4];
    sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], colour);
    for (u32 k = 0; k < 3; ++k)
        colour[k] = toneMapCurveOf<kKind>(d.values[kToneCurve], colour[k]);
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void addToneRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kToneLogRoutineId, "tone log", "tonelog", kPixelStage, toneLog<ShaderRoutineContext>,
                   prepareTone, runForm<toneLog<RowPixel>>, kCoordinateRead});
    out.push_back({kToneReduceRoutineId, "tone reduction", "tonereduce", kPixelStage,
                   toneReduce<ShaderRoutineContext>, prepareTone, runForm<toneReduce<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kToneCombineRoutineId, "tone combination", "tonecombine", kPixelStage,
                   toneCombine<ShaderRoutineContext>, prepareTone, runForm<toneCombine<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kToneEncodeRoutineId, "tone encoding", "toneencode", kPixelStage,
                   toneEncode<ShaderRoutineContext>, prepareTone, runForm<toneEncode<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kFilterReduceRoutineId, "filter reduction", "filterreduce", kPixelStage,
                   filterReduce<ShaderRoutineContext>, prepareTone, runForm<filterReduce<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kToneMapLinearRoutineId, "linear tone map", "tonemaplinear", kPixelStage,
                   toneMapCurve<ToneMapCurveKind::Linear, ShaderRoutineContext>, prepareToneMapCurve,
                   runForm<toneMapCurve<ToneMapCurveKind::Linear, RowPixel>>, kCoordinateRead});
    out.push_back({kToneMapReinhardRoutineId, "reinhard tone map", "tonemapreinhard", kPixelStage,
                   toneMapCurve<ToneMapCurveKind::Reinhard, ShaderRoutineContext>, prepareToneMapCurve,
                   runForm<toneMapCurve<ToneMapCurveKind::Reinhard, RowPixel>>, kCoordinateRead});
    out.push_back({kToneMapFilmicRoutineId, "filmic tone map", "tonemapfilmic", kPixelStage,
                   toneMapCurve<ToneMapCurveKind::Filmic, ShaderRoutineContext>, prepareToneMapCurve,
                   runForm<toneMapCurve<ToneMapCurveKind::Filmic, RowPixel>>, kCoordinateRead});
    out.push_back({kToneMapExponentialRoutineId, "exponential tone map", "tonemapexponential", kPixelStage,
                   toneMapCurve<ToneMapCurveKind::Exponential, ShaderRoutineContext>, prepareToneMapCurve,
                   runForm<toneMapCurve<ToneMapCurveKind::Exponential, RowPixel>>, kCoordinateRead});
}

} // namespace port::gpu
