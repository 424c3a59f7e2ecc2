#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace port::gpu {
namespace {

// Values the utility routines resolve once a draw.
constexpr u32 kTargetSize = 0;  // width, height, 1 / width, 1 / height
constexpr u32 kPower = 1;       // the gamma copy's power (first value)
constexpr u32 kSourceLevel = 2; // the mip copy's level (first value)
constexpr u32 kInverseSize = 3; // 1 / width, 1 / height of sampler 0's texture
constexpr u32 kEmphasis = 4;    // the box's scale, 1 + the HDR emphasis

constexpr u32 kBoxDepthRoutineId = 0x55548D01;

void prepareScreenQuad(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values[kTargetSize], 0, sizeof out.values[kTargetSize]);
    floatConstant(c, "gTargetSize", out.values[kTargetSize]);
}

void prepareUtility(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    f32 v[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    out.values[kPower][0] = floatConstant(c, "gInverseGamma", v) ? v[0] : 1.0f;
    v[0] = 0.0f;
    out.values[kSourceLevel][0] = floatConstant(c, "gSourceLevel", v) ? v[0] : 0.0f;
    f32 size[4] = {0, 0, 0, 0};
    inverseTextureSize(c, size);
    std::memcpy(out.values[kInverseSize], size, sizeof size);
    v[0] = 0.0f;
    out.values[kEmphasis][0] = floatConstant(c, "gHDREmphasis", v) ? 1.0f + v[0] : 1.0f;
}

bool screenQuad(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenQuad);
    // Half a pixel left and up: a pixel's centre then falls on a texel's centre in a 1:1 copy (one
    // pixel is 2 / width of clip space).
    const f32 dx = d.values[kTargetSize][2], dy = d.values[kTargetSize][3];
    const f32* a = c.inputs[0];
    // The engine packs a layout's runs of floats into registers of four: every quad layout and the
    // curve line give x, y, u, v in the first register; only the clear quad's second register is a
    // run of three floats (x, y, z, r; g, b, a).
    constexpr u8 kFloat3 = 2;
    const bool clearQuad = c.inputCount == 2 && (c.inputTypes == nullptr || c.inputTypes[1] == kFloat3);
    if (!clearQuad) {
        // A second run of floats is the filters' second texture coordinate (s, t).
        constexpr u8 kFloat4 = 3;
        const bool second = c.inputCount >= 3 && c.inputTypes != nullptr && c.inputTypes[1] <= kFloat4;
        const f32 position[4] = {a[0] - dx, a[1] + dy, 0.0f, 1.0f};
        const f32 coords[4] = {a[2], a[3], second ? c.inputs[1][0] : 0.0f, second ? c.inputs[1][1] : 0.0f};
        std::memcpy(c.outputs[0], position, sizeof position);
        std::memcpy(c.outputs[1], coords, sizeof coords);
        std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
        return true;
    }
    // x, y, z, r in the first register, g, b, a in the second.
    const f32* b = c.inputs[1];
    const f32 position[4] = {a[0] - dx, a[1] + dy, a[2], 1.0f}, colour[4] = {a[3], b[0], b[1], b[2]};
    const f32 marker[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], colour, sizeof colour);
    std::memcpy(c.outputs[2], marker, sizeof marker);
    return true;
}

// The sampling routines' common part: nothing without inputs or outputs; a colour quad writes its
// colour to every output as given; anything else runs `sample` into a linear colour, which is
// encoded for output 0's target.
template <class C, class Sample> bool sampledQuad(C& c, Sample colourOf) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    if (c.inputCount >= 2 && c.inputs[1][0] > 0.5f) {
        writeEveryOutput(c, c.inputs[0]);
        return true;
    }
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareUtility);
    // Every sampler writes all four channels; the optimiser cannot see that through each path.
    f32 colour[4] = {};
    colourOf(d, colour);
    writeEncoded(c, d, colour);
    return true;
}

template <class C> bool copy(C& c) {
    return sampledQuad(c, [&](const RoutineDrawData& d, f32 out[4]) {
        sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], out);
    });
}

template <class C> bool copyGamma(C& c) {
    return sampledQuad(c, [&](const RoutineDrawData& d, f32 out[4]) {
        sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], out);
        const f32 exponent = d.values[kPower][0];
        if (exponent != 1.0f)
            for (u32 k = 0; k < 3; ++k)
                out[k] = power(c, std::max(out[k], 0.0f), exponent);
    });
}

// The copies' channel forms (power 1 for the copy).
f32 copyChannel(const f32* power, u32 channel, f32 value) {
    return channel < 3 && power[0] != 1.0f ? std::pow(std::max(value, 0.0f), power[0]) : value;
}
template <bool (*Body)(RowPixel&)> void copyChannelRun(RowShading& row, f32 exponent) {
    const RowSampler& s = row.samplers[0];
    if (row.inputCount == 0 || row.target == RowTarget::Other || row.texels == nullptr) {
        runForm<Body>(row);
        return;
    }
    // A colour quad's pixels carry the marker; their texel is kept while the colour stays.
    const bool marked = row.inputCount >= 2;
    bool quadKept = false;
    f32 quadColour[4];
    u64 quadTexel = 0;
    const auto colourQuad = [&](u32 i) {
        if (!marked || !(row.inputs[i][1][0] > 0.5f))
            return false;
        const f32* in = row.inputs[i][0];
        if (!quadKept || std::memcmp(quadColour, in, sizeof quadColour) != 0) {
            std::memcpy(quadColour, in, sizeof quadColour);
            quadTexel = 0;
            for (u32 c = 0; c < 4; ++c)
                quadTexel |= rowTargetBits(row.target, false, c, in[c]);
            quadKept = true;
        }
        row.texels[i] = quadTexel;
        row.results[i] = kRowTexel;
        return true;
    };
    const auto coordOf = [&](u32 i, f32& u, f32& v) {
        u = row.inputs[i][0][0];
        v = row.inputs[i][0][1];
    };
    if (halfChannelFormFits(row, s)) {
        RowChannelKey key = channelKey(row, *row.context->drawData, 0, copyChannel);
        key.params[0] = exponent;
        if (row.span != nullptr) {
            describeHalfSpan(row, 0, rowHalfCodes(key), marked ? 1 : -1);
            return;
        }
        // Made or kept when the draw asked for its span form: the look-up finds it.
        halfChannelRun<Body>(row, s, *rowHalfCodes(key), coordOf, colourQuad);
        return;
    }
    if (!channelFormFits(row, s)) {
        if (row.span != nullptr)
            return;
        for (u32 i = 0; i < row.count; ++i)
            if (!colourQuad(i))
                runPixel<Body>(row, i);
        return;
    }
    RowChannelKey key = channelKey(row, *row.context->drawData, 0, copyChannel);
    key.params[0] = exponent;
    if (row.span != nullptr) {
        const f32 one[2] = {1.0f, 1.0f}, zero[2] = {0.0f, 0.0f};
        describeSpan(row, 0, *rowChannelCodes(key, true), one, zero, marked ? 1 : -1);
        return;
    }
    channelRun<Body>(row, s, *rowChannelCodes(key, true), coordOf, colourQuad);
}
[[gnu::flatten]] void copyRunForm(RowShading& row) {
    copyChannelRun<copy<RowPixel>>(row, 1.0f);
}
[[gnu::flatten]] void copyGammaRunForm(RowShading& row) {
    copyChannelRun<copyGamma<RowPixel>>(row, row.context->drawData->values[kPower][0]);
}

template <class C> bool mipLevel(C& c) {
    return sampledQuad(c, [&](const RoutineDrawData& d, f32 out[4]) {
        sampleLevel(c, 0, c.inputs[0], d.values[kSourceLevel][0], out);
        decodeColour(d.words[kDataDecode0], out);
    });
}

template <class C> bool box(C& c) {
    return sampledQuad(c, [&](const RoutineDrawData& d, f32 out[4]) {
        const f32 hu = 0.5f * d.values[kInverseSize][0], hv = 0.5f * d.values[kInverseSize][1];
        const f32* at = c.inputs[0];
        const f32 taps[4][2] = {{-hu, -hv}, {hu, -hv}, {-hu, hv}, {hu, hv}};
        f32 sum[4] = {0, 0, 0, 0};
        for (const auto& t : taps) {
            const f32 coord[4] = {at[0] + t[0], at[1] + t[1], 0.0f, 0.0f};
            f32 texel[4] = {};
            sampleLevel(c, 0, coord, 0.0f, texel);
            decodeColour(d.words[kDataDecode0], texel);
            // Channel by channel: the texel was just stored that way, and read back whole it would
            // wait for each store.
            sum[0] += texel[0];
            sum[1] += texel[1];
            sum[2] += texel[2];
            sum[3] += texel[3];
        }
        const f32 scale = d.values[kEmphasis][0];
        for (u32 k = 0; k < 4; ++k)
            out[k] = sum[k] * 0.25f * (k < 3 ? scale : 1.0f);
    });
}

// The run forms of the box and the mip copy over a half-float source under clamp addressing (the
// HDR reductions): four channels at once, the box's axes formed once for its four taps, and a
// half-float target's texels written here. Every other case, and a pixel a form cannot take, goes
// the bodies' way. `shade(reader, coordinate, colour)` gives a pixel's colour, false for none.
template <bool (*Body)(RowPixel&), bool Linear, class Shade>
[[gnu::always_inline]] inline void halfClampRun(RowShading& row, Shade shade, u32 begin = 0,
                                                u32 end = kRowPixels) {
    const RoutineDrawData& d = *row.context->drawData;
    const HalfClampReader<Linear> reader(row.samplers[0]);
    const bool marked = row.inputCount >= 2;
    const bool encoded = srgbEncodes(d.words[kDataEncode0]);
    const bool texels = row.target == RowTarget::Halves && row.texels != nullptr && !encoded;
    // Pixel i's colour; false where the body has drawn it (a colour quad's pixels write their
    // colour as given).
    const auto colourOf = [&](u32 i, TexelLanes& colour) {
        if ((marked && row.inputs[i][1][0] > 0.5f) || !shade(reader, row.inputs[i][0], colour)) {
            runPixel<Body>(row, i);
            return false;
        }
        return true;
    };
    end = std::min(end, row.count);
    u32 i = begin;
    if (texels) {
        // Two pixels' texels written at once.
        for (; i + 1 < end; i += 2) {
            // Set where drawn; cleared for the optimiser, which cannot see that.
            TexelLanes a = {}, b = {};
            const bool first = colourOf(i, a), second = colourOf(i + 1, b);
            if (first && second) {
                halvesOfLanePair(a, b, row.texels + i);
                row.results[i] = row.results[i + 1] = kRowTexel;
                continue;
            }
            if (first) {
                row.texels[i] = halvesOfLanes(a);
                row.results[i] = kRowTexel;
            }
            if (second) {
                row.texels[i + 1] = halvesOfLanes(b);
                row.results[i + 1] = kRowTexel;
            }
        }
    }
    for (; i < end; ++i) {
        TexelLanes colour = {};
        if (!colourOf(i, colour))
            continue;
        if (texels) {
            row.texels[i] = halvesOfLanes(colour);
            row.results[i] = kRowTexel;
        } else {
            std::memcpy(row.colours[i], &colour, sizeof colour);
            row.results[i] = encoded ? kRowEncoded : kRowAsIs;
        }
    }
}
// The filter chosen once a run; `Shade` a generic callable over either reader.
template <bool (*Body)(RowPixel&), class Shade>
[[gnu::always_inline]] inline void halfRun(RowShading& row, Shade shade) {
    if (row.span != nullptr)
        return;
    const RowSampler& s = row.samplers[0];
    const bool taken = row.inputCount != 0 && row.depths == nullptr &&
                       (row.context->drawData->words[kDataDecode0] & kDecodeSrgbRead) == 0;
    if (taken && HalfClampReader<false>::takes(s))
        halfClampRun<Body, false>(row, shade);
    else if (taken && HalfClampReader<true>::takes(s))
        halfClampRun<Body, true>(row, shade);
    else
        runForm<Body>(row);
}

// Four coordinates' texel columns along an axis of `size` texels, the last `last`: the point
// reader's axes lane for lane.
[[gnu::always_inline]] inline LaneInts pointColumns(TexelLanes coord, f32 size, s32 last) {
    const TexelLanes x = coord * size * 256.0f + 0.5f;
    const LaneInts truncated = __builtin_convertvector(x, LaneInts);
    const LaneInts low = (truncated + (__builtin_convertvector(truncated, TexelLanes) > x)) >> 8;
    return low < 0 ? LaneInts{0, 0, 0, 0} : low > last ? LaneInts{last, last, last, last} : low;
}

#if defined(__AVX2__) && defined(__F16C__)
// Two pixels' box sums in eight lanes (pixel a's channels low, b's high) from each one's two texels
// of the top row and of the bottom row (16 bytes each, left texel first), in the taps' order; lane
// for lane the four-lane form's steps.
template <bool Scaled>
[[gnu::always_inline]] inline __m256 boxPointPair(__m128i topA, __m128i topB, __m128i bottomA,
                                                  __m128i bottomB, __m256 scales) {
    const __m256 t0 = _mm256_cvtph_ps(_mm_unpacklo_epi64(topA, topB));
    const __m256 t1 = _mm256_cvtph_ps(_mm_unpackhi_epi64(topA, topB));
    const __m256 t2 = _mm256_cvtph_ps(_mm_unpacklo_epi64(bottomA, bottomB));
    const __m256 t3 = _mm256_cvtph_ps(_mm_unpackhi_epi64(bottomA, bottomB));
    __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), t0);
    sum = _mm256_add_ps(sum, t1);
    sum = _mm256_add_ps(sum, t2);
    sum = _mm256_add_ps(sum, t3);
    sum = _mm256_mul_ps(sum, _mm256_set1_ps(0.25f));
    if constexpr (Scaled)
        sum = _mm256_mul_ps(sum, scales);
    return sum;
}
#endif

// The box over a half-float source, point sampled under clamp addressing, into a half-float
// target's texels, four pixels at once, along the texture row of the run's first pixel (a screen
// quad's rows keep v's bits): its two texel rows found once a run, the columns four pixels at a
// time, each pixel's taps and sum in the body's order. False, with nothing drawn, for a run it
// cannot take; four pixels it cannot take (a colour quad, a coordinate past the reach, a v of other
// bits) and the run's last pixels go the general way, `general(begin, end)`. `Scaled`: the scale
// is not 1.
template <bool Scaled, class General>
[[gnu::always_inline]] inline bool boxPointRun(RowShading& row, f32 hu, f32 hv, TexelLanes scales,
                                               General general) {
    const HalfClampReader<false> reader(row.samplers[0]);
    const f32 v = row.inputs[0][0][1];
    const u32 vBits = std::bit_cast<u32>(v);
    HalfClampReader<false>::Axes rows;
    const f32 u = row.inputs[0][0][0];
    if (!reader.axes(TexelLanes{u + -hu, u + hu, v + -hv, v + hv}, rows))
        return false;
    const u8* const top = reader.row(rows.low[2]);
    const u8* const bottom = reader.row(rows.low[3]);
    const bool marked = row.inputCount >= 2;
    const f32 width = reader.sizes[0], reach = reader.reach[0];
    const s32 last = reader.last[0];
#if defined(__AVX2__) && defined(__F16C__)
    const size_t pitch = reader.rowPitch;
    const __m256 scales8 = _mm256_castps128_ps256(std::bit_cast<__m128>(scales));
    const __m256 pairScales = _mm256_insertf128_ps(scales8, std::bit_cast<__m128>(scales), 1);
#endif
    u32 i = 0;
    for (; i + 4 <= row.count; i += 4) {
        const f32(*in)[kRowInputs][4] = row.inputs + i;
        // The four pixels' (u, v) in lanes: their first registers' two low lanes interleaved.
        const __m128 p01 = _mm_unpacklo_ps(_mm_loadu_ps(in[0][0]), _mm_loadu_ps(in[1][0]));
        const __m128 p23 = _mm_unpacklo_ps(_mm_loadu_ps(in[2][0]), _mm_loadu_ps(in[3][0]));
        const TexelLanes us = std::bit_cast<TexelLanes>(_mm_movelh_ps(p01, p23));
        const LaneWords vs = std::bit_cast<LaneWords>(_mm_movehl_ps(p23, p01));
        const TexelLanes left = us + -hu, right = us + hu;
        const auto within = [reach](TexelLanes c) {
            return std::bit_cast<TexelLanes>(std::bit_cast<LaneWords>(c) & 0x7FFFFFFFu) <= reach;
        };
        // Four pixels with a colour quad's, off the first one's texture row or past the reach go
        // the general way.
        LaneInts inside = within(left) & within(right) & (vs == vBits);
        if (marked) {
            const TexelLanes markers = {in[0][1][0], in[1][1][0], in[2][1][0], in[3][1][0]};
            inside &= !(markers > 0.5f);
        }
        if (_mm_movemask_ps(std::bit_cast<__m128>(inside)) != 0xF) {
            general(i, i + 4);
            continue;
        }
        const LaneInts x0 = pointColumns(left, width, last), x1 = pointColumns(right, width, last);
#if defined(__AVX2__) && defined(__F16C__)
        // Each pixel's two columns side by side (the 2:1 reductions): its texels of a row in one
        // load, converted at once. A no-number among the halves (the conversion would quiet it)
        // leaves one in the sums, as does a sum of infinities of either sign: those pixels go the
        // four-lane way. Without one the processor's rounding to halves is halfOfFloat's.
        if (_mm_movemask_ps(std::bit_cast<__m128>(x1 == x0 + 1)) == 0xF) {
            const auto load = [](const u8* at, s32 x) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + static_cast<size_t>(x) * 8));
            };
            // The target's next row reads the two texel rows after these.
            const size_t column = static_cast<size_t>(x0[0]) * 8;
            _mm_prefetch(reinterpret_cast<const char*>(top + 2 * pitch + column), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(bottom + 2 * pitch + column), _MM_HINT_T0);
            const __m256 first = boxPointPair<Scaled>(load(top, x0[0]), load(top, x0[1]), load(bottom, x0[0]),
                                                      load(bottom, x0[1]), pairScales);
            const __m256 second = boxPointPair<Scaled>(load(top, x0[2]), load(top, x0[3]),
                                                       load(bottom, x0[2]), load(bottom, x0[3]), pairScales);
            if (_mm256_movemask_ps(_mm256_cmp_ps(first, second, _CMP_UNORD_Q)) == 0) [[likely]] {
                constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row.texels + i),
                                 _mm256_cvtps_ph(first, kNearest));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row.texels + i + 2),
                                 _mm256_cvtps_ph(second, kNearest));
                std::memset(row.results + i, kRowTexel, 4 * sizeof(RowResult));
                continue;
            }
        }
#endif
        TexelLanes sums[4];
        for (u32 k = 0; k < 4; ++k) {
            TexelLanes t0, t1, t2, t3;
            reader.texels(top, x0[k], x1[k], t0, t1);
            reader.texels(bottom, x0[k], x1[k], t2, t3);
            TexelLanes sum = TexelLanes{0.0f, 0.0f, 0.0f, 0.0f} + t0;
            sum += t1;
            sum += t2;
            sum += t3;
            sum *= 0.25f;
            if constexpr (Scaled)
                sum *= scales;
            sums[k] = sum;
        }
        halvesOfLanePair(sums[0], sums[1], row.texels + i);
        halvesOfLanePair(sums[2], sums[3], row.texels + i + 2);
        std::memset(row.results + i, kRowTexel, 4 * sizeof(RowResult));
    }
    if (i < row.count)
        general(i, row.count);
    return true;
}

// The box over a point-sampled source of byte channels read as sRGB by the routine: each tap's
// channels come from the decoded tables (srgbDecode of each code, the bits decodeColour gives the
// sample), four pixels' texel indices at once. False, nothing drawn, for a run it cannot take; a
// colour quad's pixel, and four pixels with a tap off the map or a coordinate out of reach, go the
// body's way.
bool boxBytesRun(RowShading& row, f32 hu, f32 hv, TexelLanes scales) {
    const RowSampler& s = row.samplers[0];
    const RoutineDrawData& d = *row.context->drawData;
    if (row.span != nullptr || row.inputCount == 0 || row.depths != nullptr ||
        s.kind != RowSampler::Kind::Point || s.channels == nullptr || s.channels->half ||
        (d.words[kDataDecode0] & kDecodeSrgbRead) == 0)
        return false;
    const ChannelTables& t = *s.channels;
    const u32 bytes = t.texelBytes;
    const bool marked = row.inputCount >= 2;
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const auto texel = [&](s32 x, s32 y) {
        const u64 word =
            texelWordAt(s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(x) * bytes, bytes);
        return TexelLanes{
            t.decoded[0][(word >> t.shift[0]) & t.mask[0]], t.decoded[1][(word >> t.shift[1]) & t.mask[1]],
            t.decoded[2][(word >> t.shift[2]) & t.mask[2]], t.decoded[3][(word >> t.shift[3]) & t.mask[3]]};
    };
    for (u32 i = 0; i < row.count; i += 4) {
        const u32 n = std::min(4u, row.count - i);
        // Lanes past the run repeat its last pixel.
        DepthLanes u, v;
        for (u32 k = 0; k < 4; ++k) {
            const f32* at = row.inputs[i + std::min(k, n - 1)][0];
            u[k] = at[0];
            v[k] = at[1];
        }
        __m128i left, top, right, bottom;
        if (!pointTexelsInside4(s, u + -hu, v + -hv, left, top) ||
            !pointTexelsInside4(s, u + hu, v + hv, right, bottom)) {
            for (u32 k = 0; k < n; ++k)
                runPixel<box<RowPixel>>(row, i + k);
            continue;
        }
        const LaneInts x0 = std::bit_cast<LaneInts>(left), x1 = std::bit_cast<LaneInts>(right);
        const LaneInts y0 = std::bit_cast<LaneInts>(top), y1 = std::bit_cast<LaneInts>(bottom);
        for (u32 k = 0; k < n; ++k) {
            if (marked && row.inputs[i + k][1][0] > 0.5f) {
                runPixel<box<RowPixel>>(row, i + k);
                continue;
            }
            // The taps in the body's order: (-u, -v), (u, -v), (-u, v), (u, v).
            TexelLanes sum = TexelLanes{0.0f, 0.0f, 0.0f, 0.0f} + texel(x0[k], y0[k]);
            sum += texel(x1[k], y0[k]);
            sum += texel(x0[k], y1[k]);
            sum += texel(x1[k], y1[k]);
            const TexelLanes colour = sum * 0.25f * scales;
            std::memcpy(row.colours[i + k], &colour, sizeof colour);
            row.results[i + k] = result;
        }
    }
    return true;
}

[[gnu::flatten]] void boxRunForm(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const f32 hu = 0.5f * d.values[kInverseSize][0], hv = 0.5f * d.values[kInverseSize][1];
    const TexelLanes offsets = {-hu, hu, -hv, hv};
    const f32 scale = d.values[kEmphasis][0];
    const TexelLanes scales = {scale, scale, scale, 1.0f};
    const auto shade = [&](const auto& reader, const f32* at, TexelLanes& out) {
        typename std::remove_cvref_t<decltype(reader)>::Axes axes;
        if (!reader.axes(TexelLanes{at[0], at[0], at[1], at[1]} + offsets, axes))
            return false;
        // The taps in the body's order: (-u, -v), (u, -v), (-u, v), (u, v); point taps two a row.
        TexelLanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        if constexpr (std::remove_cvref_t<decltype(reader)>::kPoint) {
            TexelLanes t0, t1, t2, t3;
            reader.texels(reader.row(axes.low[2]), axes.low[0], axes.low[1], t0, t1);
            reader.texels(reader.row(axes.low[3]), axes.low[0], axes.low[1], t2, t3);
            sum += t0;
            sum += t1;
            sum += t2;
            sum += t3;
        } else {
            sum += reader.sample(axes, 0, 2);
            sum += reader.sample(axes, 1, 2);
            sum += reader.sample(axes, 0, 3);
            sum += reader.sample(axes, 1, 3);
        }
        out = sum * 0.25f * scales;
        return true;
    };
    const RowSampler& s = row.samplers[0];
    if (row.span == nullptr && row.count != 0 && row.inputCount != 0 && row.depths == nullptr &&
        (d.words[kDataDecode0] & kDecodeSrgbRead) == 0 && row.target == RowTarget::Halves &&
        row.texels != nullptr && !srgbEncodes(d.words[kDataEncode0]) && HalfClampReader<false>::takes(s)) {
        const auto general = [&](u32 begin, u32 end) {
            halfClampRun<box<RowPixel>, false>(row, shade, begin, end);
        };
        // A scale of 1 leaves every lane as it is.
        if (scale != 1.0f ? boxPointRun<true>(row, hu, hv, scales, general)
                          : boxPointRun<false>(row, hu, hv, scales, general))
            return;
    }
    if (boxBytesRun(row, hu, hv, scales))
        return;
    halfRun<box<RowPixel>>(row, shade);
}

[[gnu::flatten]] void mipLevelRunForm(RowShading& row) {
    halfRun<mipLevel<RowPixel>>(row, [](const auto& reader, const f32* at, TexelLanes& out) {
        typename std::remove_cvref_t<decltype(reader)>::Axes axes;
        if (!reader.axes(TexelLanes{at[0], at[0], at[1], at[1]}, axes))
            return false;
        out = reader.sample(axes, 0, 2);
        return true;
    });
}

// The depth quad: the bound depth surface takes the mean of the four source depths under the pixel
// (the 2 x 2 texels a half-size target's pixel covers), each read by its decode word. The colour
// output is black; the pass's blend keeps it off the target, which holds its clear. Without a source
// depth the pixel is left alone: its depth stays the clear's, the far plane, which hides nothing.
bool takesDepth(const ShaderRoutineContext& c) {
    return c.depth != nullptr && (c.boundSamplers & 1u) != 0;
}
bool takesDepth(const RowPixel& p) {
    return p.row.depths != nullptr && (p.row.context->boundSamplers & 1u) != 0;
}
void writeDepth(ShaderRoutineContext& c, f32 z) {
    *c.depth = z;
}
void writeDepth(RowPixel& p, f32 z) {
    p.row.depths[p.index] = z;
}

// The 24-bit code of a depth kept in a texel's bytes (texelDepth's), and the mean depth of four.
u32 depthCode24(const f32 texel[4]) {
    const auto byte = [](f32 v) { return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(texel[0]) << 16 | byte(texel[1]) << 8 | byte(texel[2]);
}
f32 meanOfCodes24(u32 codes) {
    return static_cast<f32>(static_cast<f64>(codes) * (1.0 / (4.0 * 16777215.0)));
}

template <class C> bool boxDepth(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0 || !takesDepth(c))
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareUtility);
    const f32 hu = 0.5f * d.values[kInverseSize][0], hv = 0.5f * d.values[kInverseSize][1];
    const f32* at = c.inputs[0];
    const f32 taps[4][2] = {{-hu, -hv}, {hu, -hv}, {-hu, hv}, {hu, hv}};
    // 24-bit depths are summed as codes, the mean taken at once.
    const bool packed = (d.words[kDataDecode0] & kDecodeModeMask) == kEncodeDepth24;
    f32 sum = 0.0f;
    u32 codes = 0;
    for (const auto& t : taps) {
        const f32 coord[4] = {at[0] + t[0], at[1] + t[1], 0.0f, 0.0f};
        f32 texel[4] = {};
        sampleLevel(c, 0, coord, 0.0f, texel);
        if (packed)
            codes += depthCode24(texel);
        else
            sum += texel[0];
    }
    writeDepth(c, packed ? meanOfCodes24(codes) : std::clamp(sum * 0.25f, 0.0f, 1.0f));
    if constexpr (std::is_same_v<C, ShaderRoutineContext>)
        std::memset(c.outputs[0], 0, sizeof(f32) * 4);
    return true;
}

// A 24-bit depth kept in the bytes of a point-sampled 8-bit texture is read from its texel words
// straight: the same codes depthCode24 takes back from the channels.
[[gnu::flatten]] void boxDepthRunForm(RowShading& row) {
    const RowSampler& s = row.samplers[0];
    const ChannelTables* t = s.channels;
    const RoutineDrawData& d = *row.context->drawData;
    bool words = row.depths != nullptr && row.inputCount != 0 && (row.context->boundSamplers & 1u) != 0 &&
                 s.kind == RowSampler::Kind::Point && t != nullptr && !t->half && t->texelBytes == 4 &&
                 (d.words[kDataDecode0] & kDecodeModeMask) == kEncodeDepth24;
    for (u32 c = 0; words && c < 3; ++c)
        words = t->mask[c] == 0xFF && t->value[c][1] == 1.0f / 255.0f && t->value[c][255] == 1.0f;
    if (!words) {
        runForm<boxDepth<RowPixel>>(row);
        return;
    }
    const f32 hu = 0.5f * d.values[kInverseSize][0], hv = 0.5f * d.values[kInverseSize][1];
    const auto code = [t](u64 word) { return depthCodeOf(*t, word); };
    const auto texelAt = [&s](s64 x, s64 y) {
        u32 word;
        std::memcpy(&word, s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(x) * 4, 4);
        return word;
    };
    for (u32 i = 0; i < row.count; ++i) {
        const f32* at = row.inputs[i][0];
        // The taps share two columns and two rows.
        const s64 x0 = pointTexel(clampedCoord(at[0] - hu), s.widthF);
        const s64 x1 = pointTexel(clampedCoord(at[0] + hu), s.widthF);
        const s64 y0 = pointTexel(clampedCoord(at[1] - hv), s.heightF);
        const s64 y1 = pointTexel(clampedCoord(at[1] + hv), s.heightF);
        const auto inside = [](s64 k, u32 size) { return k >= 0 && k < size; };
        u32 codes = 0;
        if (inside(x0, s.width) && inside(x1, s.width) && inside(y0, s.height) && inside(y1, s.height)) {
            codes =
                code(texelAt(x0, y0)) + code(texelAt(x1, y0)) + code(texelAt(x0, y1)) + code(texelAt(x1, y1));
        } else {
            // Addressed: wrapped, mirrored or clamped texels, or the border colour.
            bool border = false;
            for (const auto& [x, y] :
                 {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
                u64 word;
                if (!rowTexel(s, x, y, word)) {
                    border = true;
                    break;
                }
                codes += code(word);
            }
            if (border) {
                runPixel<boxDepth<RowPixel>>(row, i);
                continue;
            }
        }
        row.depths[i] = meanOfCodes24(codes);
        row.results[i] = kRowAsIs;
    }
}

} // namespace

const std::vector<UtilityRoutine>& utilityRoutines() {
    static const std::vector<UtilityRoutine> routines = [] {
        std::vector<UtilityRoutine> r = {
            {kScreenQuadRoutineId, "screen quad", "screenquad", kVertexStage, screenQuad, prepareScreenQuad},
            {kCopyRoutineId, "copy", "copy", kPixelStage, copy<ShaderRoutineContext>, prepareUtility,
             copyRunForm},
            {kCopyGammaRoutineId, "gamma copy", "copygamma", kPixelStage, copyGamma<ShaderRoutineContext>,
             prepareUtility, copyGammaRunForm},
            {kMipLevelRoutineId, "mip level", "miplevel", kPixelStage, mipLevel<ShaderRoutineContext>,
             prepareUtility, mipLevelRunForm},
            {kBoxRoutineId, "box reduction", "box", kPixelStage, box<ShaderRoutineContext>, prepareUtility,
             boxRunForm},
            // Its run form takes the depth run: a draw that writes depth and no colour.
            {kBoxDepthRoutineId, "box depth", "boxdepth", kPixelStage, boxDepth<ShaderRoutineContext>,
             prepareUtility, boxDepthRunForm},
        };
        addFilterRoutines(r);
        addLineRoutines(r);
        addToneRoutines(r);
        addBlurRoutines(r);
        addBlurFilterRoutines(r);
        addBloomRoutines(r);
        addGodRaysRoutines(r);
        addOcclusionRoutines(r);
        addEffect2DRoutines(r);
        addModelRoutines(r);
        addGrassRoutines(r);
        addMaterialRoutines(r);
        addLightRoutines(r);
        addIndirectRoutines(r);
        addFogRoutines(r);
        addAmbientShadowRoutines(r);
        addSkyRoutines(r);
        addWaterRoutines(r);
        addSoftBodyRoutines(r);
        addScreenViewRoutines(r);
        addMovieRoutines(r);
        addScreenFilterRoutines(r);
        addOutlineRoutines(r);
        addVolumeNoiseRoutines(r);
        addReflectionRoutines(r);
        addParticleRoutines(r);
        addGeneratorRoutines(r);
        return r;
    }();
    return routines;
}

u32 utilityRoutineId(const std::string& name) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (name == r.tableName)
            return r.id;
    return 0;
}

} // namespace port::gpu
