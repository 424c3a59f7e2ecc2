// The routines of the image plane and the colour correction.
//
// Image plane: sampler 0 holds the picture (a 2D texture, or a cube for the cube form), sampler 1
// the copy of the destination for the colour operations. The colour is the picture at the
// coordinate moved by M ("gImageTransform", (u, v, 0, 1) as a row vector) times "gImageColor".
// The cube form looks up the direction (2u' - 1, 1 - 2v', -1) of the view turned into the world
// by the rows of "gWorldRows" (row i dotted with the view direction gives world axis i).
//
// The routine's word picks how the picture s (rgb, premultiplied by nothing) meets the destination
// copy d (read at the untransformed coordinate, which is the same place of the target when the
// plane covers the whole target); the result o is mixed over d by the picture's alpha a:
// d + (o - d) a, and the destination's alpha is kept:
//   0 none: the picture as it is (its alpha too): the blend state combines it
//   1 multiply s d          2 screen 1 - (1 - s)(1 - d)     3 overlay (d < 1/2: 2 s d, else
//   1 - 2 (1 - s)(1 - d))   4 soft light (1 - 2 s) d^2 + 2 s d   5 hard light (overlay with s and d
//   swapped)                6 colour dodge d / (1 - s)      7 colour burn 1 - (1 - d) / s
//   8 darken min(s, d)      9 lighten max(s, d)            10 difference |s - d|
//
// Colour correction (the programs of GenericFilterTechnique): sampler 0 is the picture; the word
// picks the program:
//   0 (1990): c' = (r, g, b, 1) x "ColorMatrix" (row vector), each channel raised to
//             "GammaExponent", mixed with the source by the w of "ColorBlend"
//   1 (1991): as 0, then each channel mapped through the tone map (sampler 1, at u = the channel)
//   2 (1994): the source colour looked up in the volume texture (sampler 1, at (r, g, b)) and mixed
//             by "ColorBlend" w: the lookup alone, for tables made for the plain picture
//   3 (1995): as 0, then the result looked up in the volume texture: tables made for the
//             corrected picture
// Tone curve (1996): for the texture coordinate u of the line's pixel, the value at u of the curve
// whose eight (key, value) pairs are the first two values of the rows of "ToneCurveKeys", in every
// channel (the blend state's write mask picks the channel); alpha 1.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace port::gpu {
namespace {

// Values the image plane resolves once a draw.
constexpr u32 kImageColor = 0; // gImageColor
constexpr u32 kImageM = 1;     // gImageTransform, rows 1-4
constexpr u32 kWorldRows = 5;  // gWorldRows, rows 5-7

void prepareImagePlane(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    const f32 white[4] = {1, 1, 1, 1};
    std::memcpy(out.values[kImageColor], white, sizeof white);
    floatConstant(c, "gImageColor", out.values[kImageColor]);
    const f32 identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    std::memcpy(out.values[kImageM], identity, sizeof identity);
    floatConstant(c, "gImageTransform", out.values[kImageM], 4);
    const f32 rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(out.values[kWorldRows], rows, sizeof rows);
    floatConstant(c, "gWorldRows", out.values[kWorldRows], 3);
}

f32 colourOp(u32 op, f32 s, f32 d) {
    switch (op) {
    case 1:
        return s * d;
    case 2:
        return 1.0f - (1.0f - s) * (1.0f - d);
    case 3:
        return d < 0.5f ? 2.0f * s * d : 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
    case 4:
        return (1.0f - 2.0f * s) * d * d + 2.0f * s * d;
    case 5:
        return s < 0.5f ? 2.0f * s * d : 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
    case 6:
        return s >= 1.0f ? 1.0f : std::min(1.0f, d / (1.0f - s));
    case 7:
        return s <= 0.0f ? (d >= 1.0f ? 1.0f : 0.0f) : std::max(0.0f, 1.0f - (1.0f - d) / s);
    case 8:
        return std::min(s, d);
    case 9:
        return std::max(s, d);
    case 10:
        return std::fabs(s - d);
    default:
        return s;
    }
}

template <class C> bool imagePlane(C& c, bool cube) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareImagePlane);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32(*m)[4] = &d.values[kImageM];
    const f32 tu = u * m[0][0] + v * m[1][0] + m[3][0];
    const f32 tv = u * m[0][1] + v * m[1][1] + m[3][1];
    f32 coord[4] = {tu, tv, 0.0f, 0.0f};
    if (cube) {
        const f32 view[3] = {2.0f * tu - 1.0f, 1.0f - 2.0f * tv, -1.0f};
        for (u32 i = 0; i < 3; ++i) {
            const f32* row = d.values[kWorldRows + i];
            coord[i] = row[0] * view[0] + row[1] * view[1] + row[2] * view[2];
        }
    }
    f32 s[4];
    sampleDecoded(c, 0, coord, d.words[kDataDecode0], s);
    for (u32 k = 0; k < 4; ++k)
        s[k] *= d.values[kImageColor][k];
    const u32 op = d.words[kDataOption];
    if (op != 0) {
        f32 dst[4];
        const f32 at[4] = {u, v, 0.0f, 0.0f};
        sampleDecoded(c, 1, at, d.words[kDataDecode0 + 1], dst);
        const f32 a = std::clamp(s[3], 0.0f, 1.0f);
        for (u32 k = 0; k < 3; ++k) {
            const f32 sk = std::clamp(s[k], 0.0f, 1.0f), dk = std::clamp(dst[k], 0.0f, 1.0f);
            s[k] = dk + (colourOp(op, sk, dk) - dk) * a;
        }
        s[3] = dst[3];
    }
    writeEncoded(c, d, s);
    return true;
}

template <class C> bool imagePlane2D(C& c) {
    return imagePlane(c, false);
}
template <class C> bool imagePlaneCube(C& c) {
    return imagePlane(c, true);
}

// The image plane's channel form, without a colour operation: the texel times the colour.
f32 imagePlaneChannel(const f32* colour, u32 channel, f32 value) {
    return value * colour[channel];
}
[[gnu::flatten]] void imagePlaneRunForm(RowShading& row) {
    const RowSampler& s = row.samplers[0];
    const RoutineDrawData& d = *row.context->drawData;
    if (row.inputCount == 0 || d.words[kDataOption] != 0 || !channelFormFits(row, s)) {
        if (row.span != nullptr)
            return;
        runForm<imagePlane2D<RowPixel>>(row);
        return;
    }
    RowChannelKey key = channelKey(row, d, 0, imagePlaneChannel);
    std::copy(d.values[kImageColor], d.values[kImageColor] + 4, key.params);
    const f32(*m)[4] = &d.values[kImageM];
    if (row.span != nullptr) {
        // Without a turn each axis of the picture follows its own axis of the plane.
        if (m[1][0] == 0.0f && m[0][1] == 0.0f) {
            const f32 scale[2] = {m[0][0], m[1][1]}, offset[2] = {m[3][0], m[3][1]};
            describeSpan(row, 0, *rowChannelCodes(key, true), scale, offset, -1);
        }
        return;
    }
    channelRun<imagePlane2D<RowPixel>>(
        row, s, *rowChannelCodes(key, true),
        [&](u32 i, f32& tu, f32& tv) {
            const f32 u = row.inputs[i][0][0], v = row.inputs[i][0][1];
            tu = u * m[0][0] + v * m[1][0] + m[3][0];
            tv = u * m[0][1] + v * m[1][1] + m[3][1];
        },
        noSpecialPixel);
}

// Values the colour correction resolves once a draw.
constexpr u32 kMatrix = 0; // ColorMatrix, rows 0-3
constexpr u32 kGamma = 4;  // GammaExponent
constexpr u32 kBlend = 5;  // ColorBlend
constexpr u32 kCurve = 6;  // ToneCurveKeys, rows 6-13
constexpr u32 kFlags = 14; // [0] 1: the matrix is the identity; [1] 1: the gamma is 1
constexpr u32 kCurveRows = 8;

void prepareColorCorrect(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    const f32 identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(out.values[kMatrix], identity, sizeof identity);
    floatConstant(c, "gColorMatrix", out.values[kMatrix], 4);
    const f32 ones[4] = {1, 1, 1, 1};
    std::memcpy(out.values[kGamma], ones, sizeof ones);
    floatConstant(c, "gGammaExponent", out.values[kGamma]);
    std::memcpy(out.values[kBlend], ones, sizeof ones);
    floatConstant(c, "gColorBlend", out.values[kBlend]);
    const f32 zero[4] = {0, 0, 0, 0};
    for (u32 r = 0; r < kCurveRows; ++r)
        std::memcpy(out.values[kCurve + r], zero, sizeof zero);
    floatConstant(c, "gToneCurveKeys", out.values[kCurve], kCurveRows);
    out.values[kFlags][0] = std::memcmp(out.values[kMatrix], identity, sizeof identity) == 0 ? 1.0f : 0.0f;
    const f32* g = out.values[kGamma];
    out.values[kFlags][1] = g[0] == 1.0f && g[1] == 1.0f && g[2] == 1.0f ? 1.0f : 0.0f;
}

// x raised to `e` for x in 0-1: the exponents 1 and 2 of the game's own use without a power call.
template <class C> f32 gammaPower(C& c, f32 x, f32 e) {
    x = std::max(x, 0.0f);
    if (e == 1.0f)
        return x;
    if (e == 2.0f)
        return x * x;
    return power(c, x, e);
}

template <class C> void matrixAndGamma(C& c, const RoutineDrawData& d, const f32 in[4], f32 out[3]) {
    if (d.values[kFlags][0] != 0.0f) {
        std::copy(in, in + 3, out);
    } else {
        const f32(*m)[4] = &d.values[kMatrix];
        for (u32 k = 0; k < 3; ++k)
            out[k] = in[0] * m[0][k] + in[1] * m[1][k] + in[2] * m[2][k] + m[3][k];
    }
    if (d.values[kFlags][1] == 0.0f)
        for (u32 k = 0; k < 3; ++k)
            out[k] = gammaPower(c, out[k], d.values[kGamma][k]);
}

template <class C> bool colorCorrect(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColorCorrect);
    f32 source[4];
    sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], source);
    const u32 program = d.words[kDataOption];
    f32 result[3];
    if (program == 2)
        std::copy(source, source + 3, result);
    else
        matrixAndGamma(c, d, source, result);
    if (program == 1) {
        for (u32 k = 0; k < 3; ++k) {
            const f32 at[4] = {std::clamp(result[k], 0.0f, 1.0f), 0.5f, 0.0f, 0.0f};
            f32 mapped[4];
            sampleLevel(c, 1, at, 0.0f, mapped);
            decodeColour(d.words[kDataDecode0 + 1], mapped);
            result[k] = mapped[k];
        }
    } else if (program == 2 || program == 3) {
        const f32 at[4] = {std::clamp(result[0], 0.0f, 1.0f), std::clamp(result[1], 0.0f, 1.0f),
                           std::clamp(result[2], 0.0f, 1.0f), 0.0f};
        f32 looked[4];
        sampleLevel(c, 1, at, 0.0f, looked);
        decodeColour(d.words[kDataDecode0 + 1], looked);
        std::copy(looked, looked + 3, result);
    }
    const f32 mix = d.values[kBlend][3];
    f32 out[4] = {0, 0, 0, source[3]};
    for (u32 k = 0; k < 3; ++k)
        out[k] = source[k] + (result[k] - source[k]) * mix;
    writeEncoded(c, d, out);
    return true;
}

// The colour correction's channel form, for program 0 without a matrix: params 0-2 the gamma,
// 3 1 when it is 1, 4 the mix.
f32 correctedChannel(const f32* p, u32 channel, f32 value) {
    if (channel == 3)
        return value;
    ShaderRoutineContext plain;
    const f32 result = p[3] != 0.0f ? value : gammaPower(plain, value, p[channel]);
    return value + (result - value) * p[4];
}
// The channel form for program 0 under a matrix that scales and offsets each channel alone (every
// entry off its diagonal +0), the gamma 1: params 0-2 the diagonal, 3-5 the offsets, 6 the mix. A
// table format's channels are finite and not below +0, so each other channel's term is +0, as the
// matrix's sum takes it.
f32 scaledChannel(const f32* p, u32 channel, f32 value) {
    if (channel == 3)
        return value;
    f32 terms[3] = {0.0f, 0.0f, 0.0f};
    terms[channel] = value * p[channel];
    const f32 result = terms[0] + terms[1] + terms[2] + p[3 + channel];
    return value + (result - value) * p[6];
}
bool scaledChannels(const RoutineDrawData& d) {
    if (d.words[kDataOption] != 0 || d.values[kFlags][1] == 0.0f)
        return false;
    for (u32 j = 0; j < 3; ++j)
        for (u32 k = 0; k < 3; ++k)
            if (j != k && std::bit_cast<u32>(d.values[kMatrix + j][k]) != 0)
                return false;
    return true;
}

[[gnu::flatten]] void colorCorrectRunForm(RowShading& row) {
    const RowSampler& s = row.samplers[0];
    const RoutineDrawData& d = *row.context->drawData;
    const bool identity = d.words[kDataOption] == 0 && d.values[kFlags][0] != 0.0f;
    const bool scaled = !identity && scaledChannels(d);
    if (row.inputCount == 0 || !(identity || scaled) || !channelFormFits(row, s)) {
        if (row.span != nullptr)
            return;
        runForm<colorCorrect<RowPixel>>(row);
        return;
    }
    RowChannelKey key = channelKey(row, d, 0, identity ? correctedChannel : scaledChannel);
    if (identity) {
        std::copy(d.values[kGamma], d.values[kGamma] + 3, key.params);
        key.params[3] = d.values[kFlags][1];
        key.params[4] = d.values[kBlend][3];
    } else {
        for (u32 k = 0; k < 3; ++k) {
            key.params[k] = d.values[kMatrix + k][k];
            key.params[3 + k] = d.values[kMatrix + 3][k];
        }
        key.params[6] = d.values[kBlend][3];
    }
    if (row.span != nullptr) {
        const f32 one[2] = {1.0f, 1.0f}, zero[2] = {0.0f, 0.0f};
        describeSpan(row, 0, *rowChannelCodes(key, true), one, zero, -1);
        return;
    }
    channelRun<colorCorrect<RowPixel>>(
        row, s, *rowChannelCodes(key, true),
        [&](u32 i, f32& u, f32& v) {
            u = row.inputs[i][0][0];
            v = row.inputs[i][0][1];
        },
        noSpecialPixel);
}

template <class C> bool toneCurve(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColorCorrect);
    f32 pos[kCurveRows], val[kCurveRows];
    for (u32 r = 0; r < kCurveRows; ++r) {
        pos[r] = d.values[kCurve + r][0];
        val[r] = d.values[kCurve + r][1];
    }
    const f32 value = shading::hermiteCurve(pos, val, c.inputs[0][0]);
    const f32 out[4] = {value, value, value, 1.0f};
    writeEncoded(c, d, out);
    return true;
}

} // namespace

void addFilterRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kImagePlaneRoutineId, "image plane", "imageplane", kPixelStage,
                   imagePlane2D<ShaderRoutineContext>, prepareImagePlane, imagePlaneRunForm,
                   kCoordinateRead});
    out.push_back({kImagePlaneCubeRoutineId, "cube image plane", "imageplanecube", kPixelStage,
                   imagePlaneCube<ShaderRoutineContext>, prepareImagePlane, runForm<imagePlaneCube<RowPixel>>,
                   kCoordinateRead});
    out.push_back({kColorCorrectRoutineId, "colour correction", "colorcorrect", kPixelStage,
                   colorCorrect<ShaderRoutineContext>, prepareColorCorrect, colorCorrectRunForm,
                   kCoordinateRead});
    out.push_back({kToneCurveRoutineId, "tone curve", "tonecurve", kPixelStage,
                   toneCurve<ShaderRoutineContext>, prepareColorCorrect, runForm<toneCurve<RowPixel>>,
                   kCoordinateRead});
}

} // namespace port::gpu
