// The routines of the blur filters' separable passes and of the bloom's level sum.
//
// - Gaussian pass (the blur filter's horizontal and vertical programs): the weighted sum of five
//   taps of sampler 0 along one axis, the routine's word picking it (0 horizontal, 1 vertical). The
//   filter block gives the taps: "gFilterOffsets" holds the five offsets (texture coordinates) and
//   "gFilterWeights" the five weights, each in the x of its register; "gFilterSourceRect" (left,
//   top, right, bottom in texture coordinates) bounds the taps, so that the blur never reads from
//   outside the picture's viewport. A rectangle that is empty or inverted bounds nothing. A shadow's
//   variance blur lists its own block instead: "gShadowBlurRect", then up to eleven offsets
//   ("gShadowBlurOffsets") and weights ("gShadowBlurWeights"); taps past the kernel weigh 0.
// - Variance mip level: the mean of the 2 x 2 texels of the level above ("gShadowMipLevel") under
//   each texel of the level drawn, so every level holds the moments of the texels it covers.
// - Bloom blur (bloom pass 3): the 15-tap blur mirrored around its centre tap. The sample table
//   gives seven offsets (k / size along one axis, k = 1-7, one register each) and then eight
//   weights over two registers: w0 s(c) + sum of wk (s(c + ok) + s(c - ok)).
// - Bloom level sum (bloom pass 5): the four levels added: sampler 0 level 1, sampler 1 level 0
//   (unbound in the legacy form, where the blend adds the others onto it: an unbound sampler reads
//   black), samplers 2 and 3 levels 2 and 3. Alpha is 1.
// Every routine keeps the colour chain of gpu_routine_support.h: taps decoded, the result encoded
// once for its target.

#include "port/gpu/gpu_blur_lanes.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace port::gpu {
namespace {

constexpr u32 kGaussianRoutineId = 0x55540014;
constexpr u32 kBloomBlurRoutineId = 0x55540015;
constexpr u32 kBloomSumRoutineId = 0x55540016;
constexpr u32 kVarianceMipRoutineId = 0x555401B0;

constexpr u32 kGaussianTaps = 5;
constexpr u32 kShadowBlurTaps = 11;
constexpr u32 kBloomOffsets = 7;
constexpr u32 kBloomWeights = 8;
constexpr u32 kBloomLevels = 4;

// Values the Gaussian pass resolves once a draw: room for the shadow blur's eleven taps.
constexpr u32 kBlurRect = 0;                                 // the source rectangle
constexpr u32 kBlurOffsets = 1;                              // registers 1-11
constexpr u32 kBlurWeights = kBlurOffsets + kShadowBlurTaps; // registers 12-22
constexpr u32 kBlurHasRect =
    kBlurWeights + kShadowBlurTaps; // [0] 1 when the rectangle bounds the taps, [1] the taps
static_assert(kBlurHasRect < RoutineDrawData::kValues);

bool listsConstant(const ShaderRoutineContext& c, const char* name) {
    if (c.table == nullptr)
        return false;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.name == name)
            return true;
    return false;
}

void prepareGaussian(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kBlurRect; k <= kBlurHasRect; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    const bool shadow = listsConstant(c, "gShadowBlurWeights");
    const u32 taps = shadow ? kShadowBlurTaps : kGaussianTaps;
    // Without the block the filter's pass copies: one tap of weight 1.
    if (!shadow)
        out.values[kBlurWeights + kGaussianTaps / 2][0] = 1.0f;
    const bool rect =
        floatConstant(c, shadow ? "gShadowBlurRect" : "gFilterSourceRect", out.values[kBlurRect]);
    floatConstant(c, shadow ? "gShadowBlurOffsets" : "gFilterOffsets", out.values[kBlurOffsets], taps);
    floatConstant(c, shadow ? "gShadowBlurWeights" : "gFilterWeights", out.values[kBlurWeights], taps);
    const f32* r = out.values[kBlurRect];
    out.values[kBlurHasRect][0] = rect && r[2] > r[0] && r[3] > r[1] ? 1.0f : 0.0f;
    out.values[kBlurHasRect][1] = static_cast<f32>(taps);
}

template <class C> bool blurGaussianPass(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareGaussian);
    const u32 axis = d.words[kDataOption] != 0 ? 1 : 0;
    const bool bounded = d.values[kBlurHasRect][0] != 0.0f;
    const u32 taps = static_cast<u32>(d.values[kBlurHasRect][1]);
    f32 sum[4];
    sumAxisTaps(c, d, axis, taps, kBlurOffsets, kBlurWeights, bounded ? d.values[kBlurRect] : nullptr, sum);
    writeEncoded(c, d, sum);
    return true;
}

#if defined(__AVX2__)
// The Gaussian's run over a bilinear 8-bit map (blurLanesRead): eight pixels' taps at once, a pixel
// a lane, each tap read as rowLinear4 reads it, decoded where sRGB and summed as sumAxisTaps sums
// it, tap by tap in its order.
void gaussianLinearRun(RowShading& row, const RoutineDrawData& d, u32 axis, u32 taps, bool bounded) {
    using W = WideLanes;
    const RowSampler& s = row.samplers[0];
    const bool srgb = (d.words[kDataDecode0] & kDecodeSrgbRead) != 0;
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const W low = W{} + d.values[kBlurRect][axis], high = W{} + d.values[kBlurRect][axis + 2];
    for (u32 i = 0; i < row.count; i += 8) {
        W coords[2];
        runCoords8(row, i, coords);
        const W along = coords[axis], other = coords[1 - axis];
        // Each tap's red, green and blue rows (two of four lanes a channel), decoded in one call,
        // and its alpha, which stays as read.
        alignas(32) f32 colours[6 * kShadowBlurTaps][4], alphas[kShadowBlurTaps][8];
        for (u32 k = 0; k < taps; ++k) {
            W coord = along + d.values[kBlurOffsets + k][0];
            if (bounded) {
                // std::clamp as min(max(x, low), high), a lane at a time.
                coord = coord < low ? low : coord;
                coord = high < coord ? high : coord;
            }
            W texel[4];
            blurLinear8<4>(s, axis == 0 ? coord : other, axis == 0 ? other : coord, texel);
            for (u32 j = 0; j < 3; ++j)
                std::memcpy(colours[6 * k + 2 * j], &texel[j], sizeof texel[j]);
            std::memcpy(alphas[k], &texel[3], sizeof texel[3]);
        }
        if (srgb)
            srgbDecodeChannels(colours, 6 * taps);
        W total[4] = {};
        for (u32 k = 0; k < taps; ++k) {
            const f32 w = d.values[kBlurWeights + k][0];
            W texel[4];
            for (u32 j = 0; j < 3; ++j)
                std::memcpy(&texel[j], colours[6 * k + 2 * j], sizeof texel[j]);
            std::memcpy(&texel[3], alphas[k], sizeof texel[3]);
            for (u32 j = 0; j < 4; ++j)
                total[j] += w * texel[j];
        }
        for (u32 l = 0; l < 8 && i + l < row.count; ++l) {
            f32* out = row.colours[i + l];
            out[0] = total[0][l];
            out[1] = total[1][l];
            out[2] = total[2][l];
            out[3] = total[3][l];
            row.results[i + l] = result;
        }
    }
}
#endif

// The Gaussian's run over a point-sampled map read straight from its texels: a pixel's texel on the
// other axis found once, its taps' texels four at a time, a row's shared taps decoded once; each
// pixel's sum is sumAxisTaps's, tap by tap in its order. A pixel whose taps lie too far off, or
// whose other axis takes the border colour, and every other sampler, go the body's way.
constexpr u32 kGroups = (kShadowBlurTaps + 3) / 4; // of four taps
[[gnu::flatten]] void gaussianRunForm(RowShading& row) {
    if (row.inputCount == 0 || row.count == 0) {
        runForm<blurGaussianPass<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const u32 axis = d.words[kDataOption] != 0 ? 1 : 0;
    const bool bounded = d.values[kBlurHasRect][0] != 0.0f;
    const u32 taps = static_cast<u32>(d.values[kBlurHasRect][1]);
    if (taps == 0 || taps > kShadowBlurTaps) {
        runForm<blurGaussianPass<RowPixel>>(row);
        return;
    }
#if defined(__AVX2__)
    if (blurLanesRead(row.samplers[0])) {
        gaussianLinearRun(row, d, axis, taps, bounded);
        return;
    }
#endif
    const u32 groups = (taps + 3) / 4;
    // The offsets four a group, the last group filled out with the last tap's.
    TexelLanes offsets[kGroups];
    f32 weights[kGroups * 4];
    for (u32 k = 0; k < groups * 4; ++k) {
        offsets[k / 4][k % 4] = d.values[kBlurOffsets + std::min(k, taps - 1)][0];
        weights[k] = d.values[kBlurWeights + std::min(k, taps - 1)][0];
    }
    const f32 low = d.values[kBlurRect][axis], high = d.values[kBlurRect][axis + 2];
    const TexelLanes lows = TexelLanes{} + low, highs = TexelLanes{} + high;
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const bool taken =
        withTapTexels(row.samplers[0], d.words[kDataDecode0], [&](const auto& texels, const TapSource& s) {
            const f32 size = axis == 0 ? s.widthF : s.heightF, otherSize = axis == 0 ? s.heightF : s.widthF;
            const u32 extent = axis == 0 ? s.width : s.height, otherExtent = axis == 0 ? s.height : s.width;
            const u32 mode = s.address[axis], otherMode = s.address[1 - axis];
            // A tap's step along the axis, in bytes.
            const size_t step = axis == 0 ? s.bytes : s.rowPitch;
            // A pixel's tap indices along the axis and its line on the other, false where the body
            // draws it; each kept while the next pixel's coordinate has the same bits (a row's v, a
            // column's u).
            struct Kept {
                u32 bits = 0;
                bool held = false, good = false;
            };
            Kept keptOther, keptIndex;
            u32 lastOther = 0;
            LaneInts lastIndex[kGroups];
            // `index` is left at the kept indices, good until the next pixel's call.
            const auto indicesOf = [&](u32 i, u32& other, const LaneInts*& index) {
                const f32* at = row.inputs[i][0];
                const u32 otherBits = std::bit_cast<u32>(at[1 - axis]),
                          indexBits = std::bit_cast<u32>(at[axis]);
                if (!keptOther.held || keptOther.bits != otherBits) {
                    keptOther = {otherBits, true,
                                 addressed(otherMode, pointTexel(clampedCoord(at[1 - axis]), otherSize),
                                           otherExtent, lastOther)};
                }
                if (!keptIndex.held || keptIndex.bits != indexBits) {
                    bool near = true;
                    for (u32 g = 0; g < groups && near; ++g) {
                        TexelLanes coord = at[axis] + offsets[g];
                        if (bounded) {
                            coord = coord < lows ? lows : coord;
                            coord = highs < coord ? highs : coord;
                        }
                        near = pointTexelLanes(coord, size, lastIndex[g]);
                    }
                    keptIndex = {indexBits, true, near};
                }
                other = lastOther;
                index = lastIndex;
                return keptOther.good && keptIndex.good;
            };
            const auto lineOf = [&](u32 other) {
                return s.bits + (axis == 0 ? static_cast<size_t>(other) * s.rowPitch
                                           : static_cast<size_t>(other) * s.bytes);
            };
            // A pixel's taps' texels (null: the border), false where the body draws it. The texels
            // first, then the sum: an address mode's call out of line would make the sum leave its
            // register around it.
            const auto tapsOf = [&](u32 i, const u8** texel) {
                u32 other;
                const LaneInts* index;
                if (!indicesOf(i, other, index)) [[unlikely]]
                    return false;
                const u8* line = lineOf(other);
                for (u32 k = 0; k < taps; ++k) {
                    const s32 t = index[k / 4][k % 4];
                    u32 x;
                    if (static_cast<u32>(t) < extent)
                        texel[k] = line + static_cast<size_t>(t) * step;
                    else if (addressed(mode, t, extent, x))
                        texel[k] = line + static_cast<size_t>(x) * step;
                    else
                        texel[k] = nullptr;
                }
                return true;
            };
            // Along a row the pixels on one line share most of their taps: where every tap lands
            // inside the level, the texels come from a window of that line decoded once for the run.
            // (Down a column each pixel's taps are its own.)
            bool windowed[kRowPixels] = {};
            s32 places[kRowPixels][kGroups * 4];
            s32 low = 0, high = -1;
            u32 shared = 0;
            bool any = false;
            if (axis == 0) {
                const LaneInts none = {}, last = LaneInts{} + static_cast<s32>(extent - 1);
                // In registers across the pixels, their lanes brought together after them.
                LaneInts lowest = LaneInts{} + 0x7FFFFFFF, highest = none - 1;
                for (u32 i = 0; i < row.count; ++i) {
                    u32 other;
                    const LaneInts* index;
                    if (!indicesOf(i, other, index) || (any && other != shared))
                        continue;
                    LaneInts inside = none - 1;
                    for (u32 g = 0; g < groups; ++g)
                        inside &= (index[g] >= none) & (index[g] <= last);
                    if (__builtin_ia32_movmskps(std::bit_cast<TexelLanes>(inside)) != 15)
                        continue;
                    for (u32 g = 0; g < groups; ++g) {
                        lowest = index[g] < lowest ? index[g] : lowest;
                        highest = highest < index[g] ? index[g] : highest;
                        std::memcpy(places[i] + 4 * g, &index[g], sizeof index[g]);
                    }
                    windowed[i] = true;
                    shared = other;
                    any = true;
                }
                low = std::min(std::min(lowest[0], lowest[1]), std::min(lowest[2], lowest[3]));
                high = std::max(std::max(highest[0], highest[1]), std::max(highest[2], highest[3]));
            }
            TexelLanes window[kTapWindowTexels];
            if (any) {
                const u32 span = static_cast<u32>(high - low + 1);
                if (span <= kTapWindowTexels) {
                    const u8* line = lineOf(shared) + static_cast<size_t>(low) * step;
                    for (u32 c = 0; c < span; ++c)
                        window[c] = texels.at(line + static_cast<size_t>(c) * step);
                } else {
                    std::fill(windowed, windowed + kRowPixels, false);
                }
            }
            const auto write = [&](u32 i, TexelLanes total) {
                std::memcpy(row.colours[i], &total, sizeof total);
                row.results[i] = result;
            };
            // Four pixels' sums at once, each in its own order: one sum's steps wait on each other,
            // four overlap. The pixels off the window read their taps' texels themselves.
            const u8* tapTexels[4][kGroups * 4];
            u32 apart[4], parted = 0;
            const auto sumApart = [&](u32 count) {
                if (count == 4) {
                    const u8 *const *a = tapTexels[0], *const *b = tapTexels[1], *const *c = tapTexels[2],
                                    *const *e = tapTexels[3];
                    TexelLanes one = {}, two = {}, three = {}, four = {};
                    for (u32 k = 0; k < taps; ++k) {
                        const f32 w = weights[k];
                        one += w * tapRead(s, texels, a[k]);
                        two += w * tapRead(s, texels, b[k]);
                        three += w * tapRead(s, texels, c[k]);
                        four += w * tapRead(s, texels, e[k]);
                    }
                    write(apart[0], one);
                    write(apart[1], two);
                    write(apart[2], three);
                    write(apart[3], four);
                    return;
                }
                for (u32 p = 0; p < count; ++p) {
                    TexelLanes total = {0.0f, 0.0f, 0.0f, 0.0f};
                    for (u32 k = 0; k < taps; ++k)
                        total += weights[k] * tapRead(s, texels, tapTexels[p][k]);
                    write(apart[p], total);
                }
            };
#if defined(__AVX2__)
            using Reader = std::decay_t<decltype(texels)>;
            constexpr bool kUnitRead =
                std::is_same_v<Reader, UnitTexels<true>> || std::is_same_v<Reader, UnitTexels<false>>;
            // Down a column, eight pixels side by side on one line read each tap's texels as eight
            // neighbours of the tap's line: one load a tap, two pixels a register, each pixel's sum
            // UnitTexels' reads summed as sumApart sums them. False (and the pixels left to the
            // others) where they are not neighbours or a tap takes the border.
            bool tryEight = axis == 1;
            const auto columnEight = [&](u32 i) {
                if constexpr (!kUnitRead) {
                    return false;
                } else {
                    const u32 alongBits = std::bit_cast<u32>(row.inputs[i][0][axis]);
                    u32 first = 0;
                    const LaneInts* index = nullptr;
                    for (u32 l = 0; l < 8; ++l) {
                        u32 other;
                        if (std::bit_cast<u32>(row.inputs[i + l][0][axis]) != alongBits ||
                            !indicesOf(i + l, other, index) || (l != 0 && other != first + l))
                            return false;
                        if (l == 0)
                            first = other;
                    }
                    const u8* column = lineOf(first);
                    const u8* at[kShadowBlurTaps];
                    for (u32 k = 0; k < taps; ++k) {
                        const s32 t = index[k / 4][k % 4];
                        u32 x = static_cast<u32>(t);
                        if (x >= extent && !addressed(mode, t, extent, x))
                            return false;
                        at[k] = column + static_cast<size_t>(x) * step;
                    }
                    const __m256 scale = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f);
                    __m256 total[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                                       _mm256_setzero_ps()};
                    for (u32 k = 0; k < taps; ++k) {
                        const __m256 w = _mm256_set1_ps(weights[k]);
                        for (u32 j = 0; j < 4; ++j) {
                            const __m256i ints = _mm256_cvtepu8_epi32(
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[k] + 8 * j)));
                            // Bytes blue, green, red, alpha from the low one up.
                            __m256 texel = _mm256_permute_ps(_mm256_div_ps(_mm256_cvtepi32_ps(ints), scale),
                                                             _MM_SHUFFLE(3, 0, 1, 2));
                            if constexpr (std::is_same_v<Reader, UnitTexels<false>>)
                                texel = _mm256_blend_ps(texel, one, 0x88);
                            total[j] = _mm256_add_ps(total[j], _mm256_mul_ps(w, texel));
                        }
                    }
                    for (u32 j = 0; j < 4; ++j)
                        _mm256_storeu_ps(row.colours[i + 2 * j], total[j]);
                    for (u32 l = 0; l < 8; ++l)
                        row.results[i + l] = result;
                    return true;
                }
            };
#endif
            u32 held[4], holding = 0;
            for (u32 i = 0; i < row.count; ++i) {
#if defined(__AVX2__)
                if (tryEight && i + 8 <= row.count) {
                    if (columnEight(i)) {
                        i += 7;
                        continue;
                    }
                    tryEight = false;
                }
#endif
                if (!windowed[i]) {
                    if (!tapsOf(i, tapTexels[parted])) [[unlikely]] {
                        runPixel<blurGaussianPass<RowPixel>>(row, i);
                        continue;
                    }
                    apart[parted++] = i;
                    if (parted == 4) {
                        sumApart(4);
                        parted = 0;
                    }
                    continue;
                }
                held[holding++] = i;
                if (holding < 4)
                    continue;
                holding = 0;
                const s32 *a = places[held[0]], *b = places[held[1]], *c = places[held[2]],
                          *e = places[held[3]];
                TexelLanes one = {}, two = {}, three = {}, four = {};
                for (u32 k = 0; k < taps; ++k) {
                    const f32 w = weights[k];
                    one += w * window[a[k] - low];
                    two += w * window[b[k] - low];
                    three += w * window[c[k] - low];
                    four += w * window[e[k] - low];
                }
                write(held[0], one);
                write(held[1], two);
                write(held[2], three);
                write(held[3], four);
            }
            if (parted != 0)
                sumApart(parted);
            for (u32 p = 0; p < holding; ++p) {
                TexelLanes total = {0.0f, 0.0f, 0.0f, 0.0f};
                for (u32 k = 0; k < taps; ++k)
                    total += weights[k] * window[places[held[p]][k] - low];
                write(held[p], total);
            }
        });
    if (!taken)
        runForm<blurGaussianPass<RowPixel>>(row);
}

// Values the bloom blur resolves once a draw.
constexpr u32 kBloomOffsetRows = 0; // the seven offsets, registers 0-6
constexpr u32 kBloomWeightRows = 7; // the eight weights, registers 7-8

void prepareBloomBlur(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = 0; k < kBloomWeightRows + 2; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kBloomWeightRows][0] = 1.0f;
    f32 table[kBloomOffsets + 2][4];
    if (floatConstant(c, "gFilterSampleTable", table[0], kBloomOffsets + 2))
        std::memcpy(out.values[kBloomOffsetRows], table, sizeof table);
}

template <class C> bool bloomBlurPass(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBloomBlur);
    f32 sum[4];
    // eight weights over two registers
    mirroredTapSum(c, d, d.values[kBloomWeightRows], d.values + kBloomOffsetRows, kBloomWeights, sum);
    writeEncoded(c, d, sum);
    return true;
}

// Whether every tap of the run's pixels reads a texel of sampler 0's level with the bytes of every
// other, as most of a dark glow does: each pixel's sum is then the first's, bit for bit. The taps
// lie between the run's least coordinate less the greatest offset and its greatest plus it (a
// rounded sum and a texel's steps only grow with the coordinate); only a bound inside the level,
// where every address mode takes the texel itself, is looked at.
bool sameTexelTaps(const RowShading& row, const f32 (*offsets)[4], u32 taps) {
    const RowSampler& s = row.samplers[0];
    if (s.kind != RowSampler::Kind::Point || s.lod || s.channels == nullptr || s.bits == nullptr)
        return false;
    constexpr f32 kFar = 65536.0f; // clampedCoord's bound: coordinates within it are taken as given
    f32 reach[2] = {0.0f, 0.0f};
    for (u32 k = 0; k + 1 < taps; ++k)
        for (u32 a = 0; a < 2; ++a) {
            const f32 o = std::fabs(offsets[k][a]);
            if (!(o <= kFar)) // not a number too
                return false;
            reach[a] = std::max(reach[a], o);
        }
    f32 low[2] = {kFar, kFar}, high[2] = {-kFar, -kFar};
    for (u32 i = 0; i < row.count; ++i)
        for (u32 a = 0; a < 2; ++a) {
            const f32 c = row.inputs[i][0][a];
            if (!(c >= -kFar && c <= kFar))
                return false;
            low[a] = std::min(low[a], c);
            high[a] = std::max(high[a], c);
        }
    s64 first[2], last[2];
    const f32 sizes[2] = {s.widthF, s.heightF};
    const u32 extents[2] = {s.width, s.height};
    for (u32 a = 0; a < 2; ++a) {
        first[a] = pointTexel(clampedCoord(low[a] - reach[a]), sizes[a]);
        last[a] = pointTexel(clampedCoord(high[a] + reach[a]), sizes[a]);
        if (first[a] < 0 || last[a] >= static_cast<s64>(extents[a]))
            return false;
    }
    // A run's reach: far more and the look costs more than the taps it spares.
    constexpr s64 kLookTexels = 4096;
    const s64 columns = last[0] - first[0] + 1, rows = last[1] - first[1] + 1;
    if (columns * rows > kLookTexels)
        return false;
    const u32 bytes = s.channels->texelBytes;
    const u8* origin =
        s.bits + static_cast<size_t>(first[1]) * s.rowPitch + static_cast<size_t>(first[0]) * bytes;
    if (bytes == 4) {
        u32 reference;
        std::memcpy(&reference, origin, 4);
        for (s64 y = 0; y < rows; ++y) {
            const u8* line = origin + static_cast<size_t>(y) * s.rowPitch;
            u32 differ = 0;
            s64 x = 0;
#if defined(__AVX2__)
            // Eight texels a compare: a glow's runs read rows of dozens.
            const __m256i same = _mm256_set1_epi32(static_cast<s32>(reference));
            __m256i differs = _mm256_setzero_si256();
            for (; x + 8 <= columns; x += 8)
                differs = _mm256_or_si256(
                    differs, _mm256_xor_si256(
                                 same, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 4 * x))));
            if (!_mm256_testz_si256(differs, differs))
                return false;
#endif
            for (; x < columns; ++x) {
                u32 word;
                std::memcpy(&word, line + 4 * x, 4);
                differ |= word ^ reference;
            }
            if (differ != 0)
                return false;
        }
        return true;
    }
    for (s64 y = 0; y < rows; ++y) {
        const u8* line = origin + static_cast<size_t>(y) * s.rowPitch;
        for (s64 x = 0; x < columns; ++x)
            if (std::memcmp(line + static_cast<size_t>(x) * bytes, origin, bytes) != 0)
                return false;
    }
    return true;
}

[[gnu::flatten]] void bloomBlurRunForm(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (row.inputCount != 0 && row.count != 0 &&
        sameTexelTaps(row, d.values + kBloomOffsetRows, kBloomWeights)) {
        runPixel<bloomBlurPass<RowPixel>>(row, 0);
        for (u32 i = 1; i < row.count; ++i) {
            copyColour(row.colours[0], row.colours[i]);
            row.results[i] = row.results[0];
        }
        return;
    }
    if (row.inputCount == 0 || row.count == 0 ||
        !mirroredTapRun<bloomBlurPass<RowPixel>>(row, d, d.values[kBloomWeightRows],
                                                 d.values + kBloomOffsetRows, kBloomWeights))
        runForm<bloomBlurPass<RowPixel>>(row);
}

template <class C> bool bloomLevelSum(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    f32 sum[4] = {0, 0, 0, 1};
    for (u32 level = 0; level < kBloomLevels; ++level) {
        f32 texel[4];
        // Level 0 (sampler 1) is unbound when the blend adds the levels, so it cannot key the
        // program; it is made with the other levels, in their format, and decodes as level 1 does.
        const u32 decode = d.words[kDataDecode0 + (level == 1 ? 0 : level)];
        sampleDecoded(c, level, c.inputs[0], decode, texel);
        for (u32 i = 0; i < 3; ++i)
            sum[i] += texel[i];
    }
    writeEncoded(c, d, sum);
    return true;
}

// The level sum four pixels at once where each level is read bilinearly or not bound: a level's
// four samples in one read (8-bit levels straight from their texels, along a line converted once
// a run where the run's pixels share their v), decoded and summed by channel in the body's order,
// four pixels a lane.
[[gnu::flatten]] void bloomLevelSumRunForm(RowShading& row) {
    bool lanes = row.inputCount != 0;
    for (u32 level = 0; level < kBloomLevels && lanes; ++level) {
        const RowSampler& s = row.samplers[level];
        lanes = s.kind == RowSampler::Kind::Nothing || (s.kind == RowSampler::Kind::Linear && !s.lod);
    }
    if (!lanes) {
        runForm<bloomLevelSum<RowPixel>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    UnitLinearLine lines[kBloomLevels] = {UnitLinearLine(row.samplers[0]), UnitLinearLine(row.samplers[1]),
                                          UnitLinearLine(row.samplers[2]), UnitLinearLine(row.samplers[3])};
    static_assert(kBloomLevels == 4);
    bool texels[kBloomLevels], decodes[kBloomLevels];
    f32 sharedV = 0.0f;
    const bool lined = UnitLinearLine::sharedV(row, sharedV);
    for (u32 level = 0; level < kBloomLevels; ++level) {
        texels[level] = UnitLinearRow::takes(row.samplers[level]);
        if (texels[level] && lined)
            lines[level].hold(row, sharedV);
        decodes[level] = (d.words[kDataDecode0 + (level == 1 ? 0 : level)] & kDecodeSrgbRead) != 0;
    }
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    // Each level's samples by channel, three rows a group (red, green, blue), the rows of a level
    // that reads sRGB decoded at once; then the sums in the levels' order.
    constexpr u32 kGroups = kRowPixels / 4;
    const u32 groups = (row.count + 3) / 4;
    TexelLanes sum[kGroups][3] = {};
    for (u32 level = 0; level < kBloomLevels; ++level) {
        const RowSampler& s = row.samplers[level];
        // A level whose lines hold only black reads +0 (decoded, +0 again), and the sums, never -0
        // (they start at +0), keep their bits when +0 is added.
        if (texels[level] && blackLines(lines[level], groups))
            continue;
        TexelLanes texel[kGroups][3];
        for (u32 g = 0; g < groups; ++g) {
            const u32 i = 4 * g, n = std::min(4u, row.count - i), mask = (1u << n) - 1;
            if (s.kind == RowSampler::Kind::Linear) {
                TexelLanes channels[4];
                linearChannels4(row, i, n, mask, s, lines[level], texels[level], channels);
                std::copy(channels, channels + 3, texel[g]);
            } else {
                texel[g][0] = texel[g][1] = texel[g][2] = TexelLanes{};
            }
        }
        if (decodes[level])
            srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(texel), 3 * groups);
        for (u32 g = 0; g < groups; ++g)
            for (u32 c = 0; c < 3; ++c)
                sum[g][c] += texel[g][c];
    }
    // Alpha stays the body's 1.
    const TexelLanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (u32 g = 0; g < groups; ++g) {
        const u32 i = 4 * g, n = std::min(4u, row.count - i);
        const TexelLanes channels[4] = {sum[g][0], sum[g][1], sum[g][2], one};
        TexelLanes out[4];
        transposedLanes(channels, out);
        for (u32 k = 0; k < n; ++k) {
            std::memcpy(row.colours[i + k], &out[k], sizeof out[k]);
            row.results[i + k] = result;
        }
    }
}

// Values the variance mip level resolves once a draw.
constexpr u32 kMipSourceTexel = 0; // 1 / width, 1 / height of the level read
constexpr u32 kMipSourceLevel = 1; // [0] the level read

void prepareVarianceMip(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values[kMipSourceTexel], 0, sizeof out.values[kMipSourceTexel]);
    std::memset(out.values[kMipSourceLevel], 0, sizeof out.values[kMipSourceLevel]);
    floatConstant(c, "gShadowMipLevel", out.values[kMipSourceLevel]);
    const f32 level = std::max(out.values[kMipSourceLevel][0], 0.0f);
    out.values[kMipSourceLevel][0] = level;
    f32 inverse[4] = {};
    if (inverseTextureSize(c, inverse)) {
        const f32 scale = std::ldexp(1.0f, static_cast<s32>(level));
        // A level is never narrower than one texel.
        out.values[kMipSourceTexel][0] = std::min(inverse[0] * scale, 1.0f);
        out.values[kMipSourceTexel][1] = std::min(inverse[1] * scale, 1.0f);
    }
}

template <class C> bool varianceMipLevel(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareVarianceMip);
    const f32* at = c.inputs[0];
    const f32 du = d.values[kMipSourceTexel][0] * 0.5f, dv = d.values[kMipSourceTexel][1] * 0.5f;
    f32 sum[4] = {};
    // The texel centres a quarter of this level's texel to each side.
    for (const f32 y : {-dv, dv})
        for (const f32 x : {-du, du}) {
            const f32 coord[4] = {at[0] + x, at[1] + y, 0.0f, 0.0f};
            f32 texel[4];
            sampleLevel(c, 0, coord, d.values[kMipSourceLevel][0], texel);
            for (u32 i = 0; i < 4; ++i)
                sum[i] += 0.25f * texel[i];
        }
    writeEncoded(c, d, sum);
    return true;
}

} // namespace

// The level sum reads each level at the pixel's coordinate alone (bloomLevelSum): banded, a pixel
// on its own texel's centre reads nothing another band writes.
bool samplesAtInputCoordinate(u32 routine) {
    return routine == kBloomSumRoutineId;
}

void addBlurRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kGaussianRoutineId, "Gaussian pass", "gaussian", kPixelStage,
                   blurGaussianPass<ShaderRoutineContext>, prepareGaussian, gaussianRunForm,
                   kCoordinateRead});
    out.push_back({kBloomBlurRoutineId, "bloom blur", "bloomblur", kPixelStage,
                   bloomBlurPass<ShaderRoutineContext>, prepareBloomBlur, bloomBlurRunForm, kCoordinateRead});
    out.push_back({kBloomSumRoutineId, "bloom level sum", "bloomsum", kPixelStage,
                   bloomLevelSum<ShaderRoutineContext>, prepareColourWords, bloomLevelSumRunForm,
                   kCoordinateRead});
    out.push_back({kVarianceMipRoutineId, "variance mip level", "variancemip", kPixelStage,
                   varianceMipLevel<ShaderRoutineContext>, prepareVarianceMip,
                   runForm<varianceMipLevel<RowPixel>>, kCoordinateRead});
}

} // namespace port::gpu
