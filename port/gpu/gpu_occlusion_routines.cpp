// The ambient-occlusion filter's passes: its linear depth, normals, occlusion and composite (see
// "The occlusion pipeline's own passes" below), and the plain Gaussian passes of its maps, the
// separable blur at the tap count it draws with (1 to 11).
//
// The blur routine's first word picks the axis (0 horizontal, 1 vertical), its second the tap count
// (the filter shader the draw selected). The filter block gives the taps: "gFilterOffsets" holds
// one offset a register from its first row on (texture coordinates; beyond five taps the offsets
// run on into the rows after it), "gFilterWeights" the weights the same way, and
// "gFilterSourceRect" (left, top, right, bottom in texture coordinates) bounds the taps, so the
// blur never reads outside the map's viewport. A rectangle that is empty or inverted bounds
// nothing; a tap count of 0, or a draw without the block, copies the source.
// The colour chain of gpu_routine_support.h: taps decoded, the result encoded once.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include <emmintrin.h>
#if defined(__SSE4_1__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace port::gpu {
namespace {

constexpr u32 kOcclusionBlurRoutineId = 0x55540017;

constexpr u32 kOcclusionMaxTaps = 11;

// Values the pass resolves once a draw.
constexpr u32 kOccBlurRect = 0;                                      // gFilterSourceRect
constexpr u32 kOccBlurOffsets = 1;                                   // registers 1-11
constexpr u32 kOccBlurWeights = kOccBlurOffsets + kOcclusionMaxTaps; // registers 12-22
constexpr u32 kOccBlurState = kOccBlurWeights + kOcclusionMaxTaps;   // [0] taps, [1] 1 when bounded
static_assert(kOccBlurState < RoutineDrawData::kValues);
// The state's last two lanes hold the draw's stamp, by which a thread keeps the weighted blur's
// table weights from one run of a draw to its next runs.

void prepareOcclusionBlur(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kOccBlurRect; k <= kOccBlurState; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    u32 taps = std::min(out.words[kDataOption + 1], kOcclusionMaxTaps);
    const bool rect = floatConstant(c, "gFilterSourceRect", out.values[kOccBlurRect]);
    if (taps == 0 || !floatConstant(c, "gFilterOffsets", out.values[kOccBlurOffsets], taps) ||
        !floatConstant(c, "gFilterWeights", out.values[kOccBlurWeights], taps)) {
        // One tap of weight 1 at the pixel itself.
        taps = 1;
        std::memset(out.values[kOccBlurOffsets], 0, sizeof out.values[kOccBlurOffsets]);
        std::memset(out.values[kOccBlurWeights], 0, sizeof out.values[kOccBlurWeights]);
        out.values[kOccBlurWeights][0] = 1.0f;
    }
    const f32* r = out.values[kOccBlurRect];
    out.values[kOccBlurState][0] = static_cast<f32>(taps);
    out.values[kOccBlurState][1] = rect && r[2] > r[0] && r[3] > r[1] ? 1.0f : 0.0f;
    putDrawStamp(out.values[kOccBlurState]);
}

template <class C> bool occlusionBlurPass(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionBlur);
    const u32 axis = d.words[kDataOption] != 0 ? 1 : 0;
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    const bool bounded = d.values[kOccBlurState][1] != 0.0f;
    f32 sum[4];
    sumAxisTaps(c, d, axis, taps, kOccBlurOffsets, kOccBlurWeights,
                bounded ? d.values[kOccBlurRect] : nullptr, sum);
    writeEncoded(c, d, sum);
    return true;
}

// The intensity-weighted form of the blur keeps an edge between darker and lighter occlusion: a
// tap's Gaussian weight is also multiplied by the weight table's texel (sampler 1, 256 x 1) at the
// tap's difference from the pixel's own value in codes, |tap - centre| x 255, and the sum is over
// the weights it kept. The table pass writes texel k as exp(-k^2 / (2 sigma^2)), sigma the first
// value of "gOcclusionWeightSigma" in codes; without a positive sigma every texel weighs 1.

constexpr u32 kOcclusionWeightedBlurRoutineId = 0x555400E6;
constexpr u32 kOcclusionWeightTableRoutineId = 0x555400E7;
constexpr u32 kWeightTableSampler = 1;
constexpr f32 kWeightTableTexels = 256.0f;

// The weight table's red by code, each code read once a run: a run's taps mostly differ from their
// centres by few codes.
struct WeightMemo {
    // The first eight weights are read in lanes, known or not.
    WeightMemo() { std::fill(like, like + 8, 0.0f); }
    bool known[256] = {};
    f32 like[256];
};

// min(round(x), 255) for x >= 0 or NaN, as a table index; false for NaN. round(x) is the whole
// part plus one from a half on: below 2^23 the fraction x - trunc(x) is exact.
[[gnu::always_inline]] inline bool weightCode(f32 x, u32& code) {
    if (x < 255.5f) {
        const f32 whole = static_cast<f32>(static_cast<s32>(x));
        code = static_cast<u32>(whole) + (x - whole >= 0.5f ? 1u : 0u);
        return true;
    }
    code = 255;
    return x >= 255.5f;
}

template <class C> f32 weightOf(C& c, f32 code) {
    const f32 cell[4] = {(code + 0.5f) / kWeightTableTexels, 0.5f, 0.0f, 0.0f};
    f32 like[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (shading::samplerBound(c, kWeightTableSampler))
        sampleLevel(c, kWeightTableSampler, cell, 0.0f, like);
    return like[0];
}

// The table's weight for a tap `x` codes from its centre (|tap - centre| x 255).
template <class C> f32 likeOf(C& c, WeightMemo* memo, f32 x) {
    u32 code;
    if (!weightCode(x, code))
        return weightOf(c, std::numeric_limits<f32>::quiet_NaN());
    if (memo == nullptr)
        return weightOf(c, static_cast<f32>(code));
    if (!memo->known[code]) {
        memo->known[code] = true;
        memo->like[code] = weightOf(c, static_cast<f32>(code));
    }
    return memo->like[code];
}

// A texel's four channels held in registers: a texel stored channel by channel and read back whole
// waits for each store.
using Lanes = f32 __attribute__((vector_size(16)));
using LaneMask = s32 __attribute__((vector_size(16)));

// The taps through the sampler: `centre` the pixel's texel, `tap` tap k's.
template <class C> struct SampledTaps {
    C& c;
    const RoutineDrawData& d;
    u32 axis;
    const f32* rect;
    const f32* at;
    Lanes centre() {
        const f32 here[4] = {at[0], at[1], 0.0f, 0.0f};
        f32 t[4];
        sampleDecoded(c, 0, here, d.words[kDataDecode0], t);
        return Lanes{t[0], t[1], t[2], t[3]};
    }
    Lanes tap(u32 k) {
        f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
        coord[axis] += d.values[kOccBlurOffsets + k][0];
        if (rect != nullptr)
            coord[axis] = std::clamp(coord[axis], rect[axis], rect[axis + 2]);
        f32 t[4];
        sampleDecoded(c, 0, coord, d.words[kDataDecode0], t);
        return Lanes{t[0], t[1], t[2], t[3]};
    }
};

// The weighted sum over the taps, written to the pixel.
template <class C, class Taps>
void weightedSum(C& c, const RoutineDrawData& d, Taps& source, WeightMemo* memo) {
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    const Lanes centre = source.centre();
    Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
    f32 kept = 0.0f;
    for (u32 k = 0; k < taps; ++k) {
        const Lanes texel = source.tap(k);
        const f32 w =
            d.values[kOccBlurWeights + k][0] * likeOf(c, memo, std::fabs(texel[0] - centre[0]) * 255.0f);
        sum += w * texel;
        kept += w;
    }
    if (kept > 0.0f)
        sum /= kept;
    else
        sum = centre;
    const f32 out[4] = {sum[0], sum[1], sum[2], sum[3]};
    writeEncoded(c, d, out);
}

template <class C> bool weightedBlur(C& c, WeightMemo* memo) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionBlur);
    const u32 axis = d.words[kDataOption] != 0 ? 1 : 0;
    const f32* rect = d.values[kOccBlurState][1] != 0.0f ? d.values[kOccBlurRect] : nullptr;
    SampledTaps<C> source{c, d, axis, rect, c.inputs[0]};
    weightedSum(c, d, source, memo);
    return true;
}

template <class C> bool occlusionWeightedBlurPass(C& c) {
    return weightedBlur(c, nullptr);
}

// A run over a point-sampled source of a table format reads its taps by texel index: the index
// along v, and for the vertical pass each tap's along it, are worked out once for the pixels of
// one v (a row's pixels mostly share it).
struct PointTaps {
    // Made member by member: the texels it keeps are not cleared.
    PointTaps(const RowSampler& s_, const RoutineDrawData& d_, u32 axis_, const f32* rect_,
              const f32 (&table_)[4][256])
        : s(s_), d(d_), axis(axis_), rect(rect_), table(table_) {
#if defined(__SSE4_1__)
        const ChannelTables& t = *s.channels;
        unit = &table == &t.value && t.unitChannels;
        if (unit) {
            alignas(16) u8 order[16];
            for (u32 i = 0; i < 4; ++i)
                for (u32 c = 0; c < 4; ++c)
                    order[4 * i + c] = t.mask[c] != 0 ? static_cast<u8>(4 * i + t.shift[c] / 8) : 0x80;
            byteOrder = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
            for (u32 c = 0; c < 4; ++c) {
                byteChannels[c] = t.mask[c] != 0 ? -1 : 0;
                noByte[c] = t.value[c][0];
            }
        }
#endif
    }
    const RowSampler& s;
    const RoutineDrawData& d;
    u32 axis;
    const f32* rect;
    const f32 (&table)[4][256];
    f32 border[4] = {};
    // v's bits, its index, and along v the taps' indices (the vertical pass).
    bool known = false;
    u32 vBits = 0;
    s64 v = 0;
    s64 vTaps[kOcclusionMaxTaps] = {};
    // The pixel's index along u, and along u the taps' (the horizontal pass).
    s64 u = 0;
    s64 uTaps[kOcclusionMaxTaps] = {};

    s64 index(u32 along, f32 coord) const {
        return pointTexel(clampedCoord(coord), along == 0 ? s.widthF : s.heightF);
    }
    s64 tapIndex(u32 k, f32 at) const {
        f32 coord = at + d.values[kOccBlurOffsets + k][0];
        if (rect != nullptr)
            coord = std::clamp(coord, rect[axis], rect[axis + 2]);
        return index(axis, coord);
    }
    void start(const f32* at, u32 taps) {
        u = index(0, at[0]);
        if (axis == 0)
            for (u32 k = 0; k < taps; ++k)
                uTaps[k] = tapIndex(k, at[0]);
        const u32 bits = std::bit_cast<u32>(at[1]);
        if (known && bits == vBits)
            return;
        const bool first = !known;
        known = true;
        vBits = bits;
        const s64 row = v;
        v = index(1, at[1]);
        if (axis == 1)
            for (u32 k = 0; k < taps; ++k)
                vTaps[k] = tapIndex(k, at[1]);
        else if (first || v != row)
            keepRow(u - static_cast<s64>(kKept / 4)); // room for the taps left of the first pixel
    }
    Lanes decode(u64 word) const {
        const ChannelTables& t = *s.channels;
        return Lanes{rowChannel(t, table, word, 0), rowChannel(t, table, word, 1),
                     rowChannel(t, table, word, 2), rowChannel(t, table, word, 3)};
    }
    Lanes read(s64 i, s64 j) const {
        u64 word;
        if (!rowTexel(s, i, j, word))
            return Lanes{border[0], border[1], border[2], border[3]};
        return decode(word);
    }
    // read(i, j) for i from `least` to `most` into `out`: inside the map a row's words are taken
    // one after another, as rowTexel takes each.
    template <u32 Bytes> void readWords(const u8* at, u32 n, Lanes* out) const {
        for (u32 x = 0; x < n; ++x, at += Bytes)
            out[x] = decode(texelWordAt(at, Bytes));
    }
#if defined(__SSE4_1__)
    // Channels that read as their byte / 255 (or, without a byte, as 1), four texels converted at
    // once: one shuffle puts each texel's bytes in channel order.
    bool unit = false;
    __m128i byteOrder;
    LaneMask byteChannels;
    Lanes noByte;
    [[gnu::always_inline]] Lanes unitTexel(__m128i bytes) const {
        const Lanes value = Lanes(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(bytes))) / 255.0f;
        return byteChannels ? value : noByte;
    }
    void readUnitWords(const u8* at, u32 n, Lanes* out) const {
        u32 x = 0;
        for (; x + 4 <= n; x += 4, at += 16) {
            const __m128i texels =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), byteOrder);
#if defined(__AVX2__)
            // Two texels a division: eight lanes divide as fast as four.
            const __m256 scale = _mm256_set1_ps(255.0f);
            const __m256 low = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(texels)), scale);
            const __m256 high =
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(texels, 8))), scale);
            const auto lane = [&](__m128 value) { return byteChannels ? Lanes(value) : noByte; };
            out[x] = lane(_mm256_castps256_ps128(low));
            out[x + 1] = lane(_mm256_extractf128_ps(low, 1));
            out[x + 2] = lane(_mm256_castps256_ps128(high));
            out[x + 3] = lane(_mm256_extractf128_ps(high, 1));
#else
            out[x] = unitTexel(texels);
            out[x + 1] = unitTexel(_mm_srli_si128(texels, 4));
            out[x + 2] = unitTexel(_mm_srli_si128(texels, 8));
            out[x + 3] = unitTexel(_mm_srli_si128(texels, 12));
#endif
        }
        for (; x < n; ++x, at += 4)
            out[x] = decode(texelWordAt(at, 4));
    }
#endif
    void readRow(s64 j, s64 least, s64 most, Lanes* out) const {
        const u32 bytes = s.channels->texelBytes;
        if (least < 0 || most >= static_cast<s64>(s.width) || j < 0 || j >= static_cast<s64>(s.height) ||
            (bytes != 2 && bytes != 4 && bytes != 8)) {
            for (s64 i = least; i <= most; ++i)
                out[i - least] = read(i, j);
            return;
        }
        const u8* at = s.bits + static_cast<size_t>(j) * s.rowPitch + static_cast<size_t>(least) * bytes;
        const u32 n = static_cast<u32>(most - least + 1);
#if defined(__SSE4_1__)
        if (unit) {
            readUnitWords(at, n, out);
            return;
        }
#endif
        if (bytes == 4)
            readWords<4>(at, n, out);
        else if (bytes == 2)
            readWords<2>(at, n, out);
        else
            readWords<8>(at, n, out);
    }
    // The horizontal pass keeps the texels of row v it has read, by column from `keptFirst`: the
    // pixels of a run share most of their taps.
    static constexpr u32 kKept = 128;
    s64 keptRow = 0, keptFirst = 0;
    u64 keptMask[kKept / 64] = {};
    Lanes kept[kKept];
    void keepRow(s64 from) {
        keptRow = v;
        keptFirst = from;
        std::memset(keptMask, 0, sizeof keptMask);
    }
    Lanes readKept(s64 i) {
        const u64 at = static_cast<u64>(i - keptFirst);
        if (at >= kKept)
            return read(i, v);
        const u64 bit = u64{1} << (at & 63);
        if ((keptMask[at >> 6] & bit) == 0) {
            kept[at] = read(i, v);
            keptMask[at >> 6] |= bit;
        }
        return kept[at];
    }
    Lanes centre() {
        return axis == 0 ? readKept(u) : read(u, v);
    }
    Lanes tap(u32 k) {
        return axis == 0 ? readKept(uTaps[k]) : read(u, vTaps[k]);
    }
};

// The weights of weightedSum4's lanes whose codes the memo does not hold yet (or that are not a
// number), as likeOf gives them; lanes past the run's end repeat its last.
// One lane of them: lane j's, of x and its code.
[[gnu::always_inline]] inline f32 likeOfLane(RowShading& row, u32 first, u32 n, WeightMemo& memo, u32 j,
                                             const f32* x, const s32* codes) {
    const u32 lane = std::min(j, n - 1);
    RowPixel pixel{row, first + lane, row.inputs[first + lane], row.inputCount, kRowOutputs};
    if (!(x[lane] == x[lane]))
        return likeOf(pixel, &memo, x[lane]);
    const u32 code = static_cast<u32>(codes[lane]);
    if (!memo.known[code]) {
        memo.known[code] = true;
        memo.like[code] = weightOf(pixel, static_cast<f32>(code));
    }
    return memo.like[code];
}
[[gnu::noinline]] Lanes likesOf(RowShading& row, u32 first, u32 n, WeightMemo& memo, Lanes x,
                                const s32 (&codes)[4]) {
    alignas(16) f32 xs[4];
    std::memcpy(xs, &x, sizeof xs);
    Lanes like;
    for (u32 j = 0; j < 4; ++j)
        like[j] = likeOfLane(row, first, n, memo, j, xs, codes);
    return like;
}

// weightedSum for pixels `first` to first + n - 1 (n 1 to 4) of a run at once, one a lane:
// `centre(j)` and `tap(j, k)` give lane j's texels. The taps' differences and their table codes
// are worked out in lanes, each as weightCode takes it (a lane not a number by likeOf itself); the
// weights, the sums and the quotient are each lane's own, in the taps' order.
template <class Centre, class Tap>
[[gnu::always_inline]] inline void weightedSum4(RowShading& row, u32 first, u32 n, const RoutineDrawData& d,
                                                WeightMemo& memo, Centre centre, Tap tap) {
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    const auto red = [](const Lanes(&t)[4]) {
        const __m128 low = _mm_unpacklo_ps(__m128(t[0]), __m128(t[1]));
        const __m128 high = _mm_unpacklo_ps(__m128(t[2]), __m128(t[3]));
        return Lanes(_mm_movelh_ps(low, high));
    };
    Lanes centres[4], sums[4];
#pragma GCC unroll 4
    for (u32 j = 0; j < 4; ++j) {
        centres[j] = centre(std::min(j, n - 1));
        sums[j] = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
    }
    const Lanes centreRed = red(centres);
    const LaneMask magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    Lanes kept = {0.0f, 0.0f, 0.0f, 0.0f};
    for (u32 k = 0; k < taps; ++k) {
        Lanes texels[4];
#pragma GCC unroll 4
        for (u32 j = 0; j < 4; ++j)
            texels[j] = tap(std::min(j, n - 1), k);
        // |tap - centre| x 255 (std::fabs clears the sign bit).
        const Lanes x = Lanes(LaneMask(red(texels) - centreRed) & magnitude) * 255.0f;
        // weightCode: below 255.5 the whole part and one from a half on, else the last texel.
        const __m128i truncated = _mm_cvttps_epi32(__m128(x));
        const Lanes whole = Lanes(_mm_cvtepi32_ps(truncated));
        const LaneMask below = x < 255.5f;
        const __m128i rounded = _mm_sub_epi32(truncated, __m128i(x - whole >= 0.5f));
        alignas(16) s32 codes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(codes),
                        _mm_or_si128(_mm_and_si128(__m128i(below), rounded),
                                     _mm_andnot_si128(__m128i(below), _mm_set1_epi32(255))));
        const u32 numbers = static_cast<u32>(_mm_movemask_ps(__m128(x == x)));
        // Lanes past the run repeat its last pixel, so their codes are known where its are.
        Lanes like;
        if (numbers == 0xF && memo.known[codes[0]] && memo.known[codes[1]] && memo.known[codes[2]] &&
            memo.known[codes[3]])
            like = Lanes{memo.like[codes[0]], memo.like[codes[1]], memo.like[codes[2]], memo.like[codes[3]]};
        else
            like = likesOf(row, first, n, memo, x, codes);
        const Lanes w = d.values[kOccBlurWeights + k][0] * like;
#pragma GCC unroll 4
        for (u32 j = 0; j < 4; ++j)
            sums[j] += w[j] * texels[j];
        kept += w;
    }
    for (u32 j = 0; j < n; ++j) {
        RowPixel pixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
        Lanes sum = sums[j];
        if (kept[j] > 0.0f)
            sum /= kept[j];
        else
            sum = centres[j];
        const f32 out[4] = {sum[0], sum[1], sum[2], sum[3]};
        writeEncoded(pixel, d, out);
    }
}

// Texels held channel by channel: channel c of texel x at [c][x], so eight texels that follow one
// another load whole, a channel a register. Only the eight-lane sums read them.
constexpr u32 kTapPlaneStride = 136;
using TapPlanes = f32[4][kTapPlaneStride];
void toTapPlanes(const Lanes* texels, u32 n, TapPlanes& out) {
    u32 x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128 t0 = __m128(texels[x]), t1 = __m128(texels[x + 1]), t2 = __m128(texels[x + 2]),
               t3 = __m128(texels[x + 3]);
        _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
        _mm_storeu_ps(out[0] + x, t0);
        _mm_storeu_ps(out[1] + x, t1);
        _mm_storeu_ps(out[2] + x, t2);
        _mm_storeu_ps(out[3] + x, t3);
    }
    for (; x < n; ++x)
        for (u32 c = 0; c < 4; ++c)
            out[c][x] = texels[x][c];
}

#if defined(__AVX2__)
constexpr bool kTapPlanesRead = true;
#else
constexpr bool kTapPlanesRead = false;
#endif

// toTapPlanes of point.readRow(j, least, most), at most kTapPlaneStride texels: where the row's
// texels lie inside the map and read as their bytes / 255, eight texels' channels are converted
// from their words at once, a channel a register, each as readRow converts it.
void readRowPlanes(const PointTaps& point, s64 j, s64 least, s64 most, TapPlanes& out) {
    const u32 n = static_cast<u32>(most - least + 1);
#if defined(__AVX2__)
    const RowSampler& s = point.s;
    if (point.unit && s.channels->texelBytes == 4 && least >= 0 && most < static_cast<s64>(s.width) &&
        j >= 0 && j < static_cast<s64>(s.height)) {
        const ChannelTables& t = *s.channels;
        const u8* at = s.bits + static_cast<size_t>(j) * s.rowPitch + static_cast<size_t>(least) * 4;
        u32 x = 0;
        for (; x + 8 <= n; x += 8, at += 32) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
#pragma GCC unroll 4
            for (u32 c = 0; c < 4; ++c) {
                const __m256i byte =
                    _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]))),
                                     _mm256_set1_epi32(0xFF));
                _mm256_storeu_ps(out[c] + x, t.mask[c] != 0 ? _mm256_div_ps(_mm256_cvtepi32_ps(byte),
                                                                            _mm256_set1_ps(255.0f))
                                                            : _mm256_set1_ps(point.noByte[c]));
            }
        }
        for (; x < n; ++x, at += 4) {
            const Lanes texel = point.decode(texelWordAt(at, 4));
            for (u32 c = 0; c < 4; ++c)
                out[c][x] = texel[c];
        }
        return;
    }
#endif
    Lanes texels[kTapPlaneStride];
    point.readRow(j, least, most, texels);
    toTapPlanes(texels, n, out);
}
// Texel x of planes held from `plane` (channel 0's), as Lanes.
[[gnu::always_inline]] inline Lanes planeTexel(const f32* plane, s64 x) {
    return Lanes{plane[x], plane[x + kTapPlaneStride], plane[x + 2 * kTapPlaneStride],
                 plane[x + 3 * kTapPlaneStride]};
}

#if defined(__AVX2__)
// likesOf for eight lanes: lanes past the run's end repeat its last.
[[gnu::noinline]] __m256 likesOf8(RowShading& row, u32 first, u32 n, WeightMemo& memo, const f32 (&x)[8],
                                  const s32 (&codes)[8]) {
    alignas(32) f32 like[8];
    for (u32 j = 0; j < 8; ++j)
        like[j] = likeOfLane(row, first, n, memo, j, x, codes);
    return _mm256_load_ps(like);
}

// The table's weights of eight lanes' differences `x` (|tap - centre| x 255), as weightCode and
// likeOf take them; lanes past the run's end repeat its last.
struct TapLikes8 {
    RowShading& row;
    u32 first, n;
    WeightMemo& memo;
    // The memo's first eight codes in registers, known ones all bits set: a run's differences are
    // mostly that small.
    __m256 smallKnown, smallLike;
    TapLikes8(RowShading& row_, u32 first_, u32 n_, WeightMemo& memo_)
        : row(row_), first(first_), n(n_), memo(memo_) {
        takeSmall();
    }
    void takeSmall() {
        u64 known;
        std::memcpy(&known, memo.known, sizeof known);
        smallKnown = _mm256_castsi256_ps(_mm256_cmpgt_epi32(
            _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<s64>(known))), _mm256_setzero_si256()));
        smallLike = _mm256_loadu_ps(memo.like);
    }
    [[gnu::always_inline]] __m256 of(__m256 x) {
        // weightCode: below 255.5 the whole part and one from a half on, else the last texel.
        const __m256i truncated = _mm256_cvttps_epi32(x);
        const __m256 whole = _mm256_cvtepi32_ps(truncated);
        const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_set1_ps(255.5f), _CMP_LT_OQ));
        const __m256i half =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(x, whole), _mm256_set1_ps(0.5f), _CMP_GE_OQ));
        const __m256i rounded = _mm256_sub_epi32(truncated, half);
        const __m256i code = _mm256_blendv_epi8(_mm256_set1_epi32(255), rounded, below);
        const u32 numbers = static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(x, x, _CMP_EQ_OQ)));
        const __m256i large = _mm256_cmpgt_epi32(code, _mm256_set1_epi32(7));
        if (numbers == 0xFF && _mm256_testz_si256(large, large) &&
            _mm256_movemask_ps(_mm256_permutevar8x32_ps(smallKnown, code)) == 0xFF)
            return _mm256_permutevar8x32_ps(smallLike, code);
        alignas(32) s32 codes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(codes), code);
        bool known = numbers == 0xFF;
#pragma GCC unroll 8
        for (u32 j = 0; j < 8; ++j)
            known &= memo.known[codes[j]];
        if (known)
            return _mm256_setr_ps(memo.like[codes[0]], memo.like[codes[1]], memo.like[codes[2]],
                                  memo.like[codes[3]], memo.like[codes[4]], memo.like[codes[5]],
                                  memo.like[codes[6]], memo.like[codes[7]]);
        alignas(32) f32 lanes[8];
        _mm256_store_ps(lanes, x);
        const __m256 like = likesOf8(row, first, n, memo, lanes, codes);
        takeSmall();
        return like;
    }
};

// weightedSum4 for pixels `first` to first + n - 1 (n 1 to 8, 8 when Full): register j holds
// lane j's texel in its low half and lane j + 4's in its high, so each channel's product and sum is
// that pixel's own, in the taps' order.
template <bool Full, class Centre, class Tap>
[[gnu::always_inline]] inline void weightedSum8(RowShading& row, u32 first, u32 n, const RoutineDrawData& d,
                                                WeightMemo& memo, Centre centre, Tap tap) {
    const auto lane = [n](u32 j) { return Full ? j : std::min(j, n - 1); };
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    const auto pair = [](Lanes low, Lanes high) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(__m128(low)), __m128(high), 1);
    };
    // The eight reds in lane order.
    const auto red = [](const __m256(&t)[4]) {
        return _mm256_shuffle_ps(_mm256_unpacklo_ps(t[0], t[1]), _mm256_unpacklo_ps(t[2], t[3]), 0x44);
    };
    __m256 centres[4], sums[4];
#pragma GCC unroll 4
    for (u32 j = 0; j < 4; ++j) {
        centres[j] = pair(centre(lane(j)), centre(lane(j + 4)));
        sums[j] = _mm256_setzero_ps();
    }
    const __m256 centreRed = red(centres);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 kept = _mm256_setzero_ps();
    TapLikes8 likes(row, first, n, memo);
    for (u32 k = 0; k < taps; ++k) {
        __m256 texels[4];
#pragma GCC unroll 4
        for (u32 j = 0; j < 4; ++j)
            texels[j] = pair(tap(lane(j), k), tap(lane(j + 4), k));
        // |tap - centre| x 255 (std::fabs clears the sign bit).
        const __m256 x = _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(red(texels), centreRed), magnitude),
                                       _mm256_set1_ps(255.0f));
        const __m256 like = likes.of(x);
        const __m256 w = _mm256_mul_ps(_mm256_set1_ps(d.values[kOccBlurWeights + k][0]), like);
        // Lane j's weight across register j's low half, lane j + 4's across its high.
        sums[0] = _mm256_add_ps(sums[0], _mm256_mul_ps(_mm256_permute_ps(w, 0x00), texels[0]));
        sums[1] = _mm256_add_ps(sums[1], _mm256_mul_ps(_mm256_permute_ps(w, 0x55), texels[1]));
        sums[2] = _mm256_add_ps(sums[2], _mm256_mul_ps(_mm256_permute_ps(w, 0xAA), texels[2]));
        sums[3] = _mm256_add_ps(sums[3], _mm256_mul_ps(_mm256_permute_ps(w, 0xFF), texels[3]));
        kept = _mm256_add_ps(kept, w);
    }
    // Pixel j's quotient in register j's low half, pixel j + 4's in its high.
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const auto write = [&](u32 j, __m128 colour) {
        _mm_storeu_ps(row.colours[first + j], colour);
        row.results[first + j] = result;
    };
#pragma GCC unroll 4
    for (u32 j = 0; j < 4; ++j) {
        if (!Full && j >= n)
            break;
        const __m256 by = _mm256_permutevar_ps(kept, _mm256_set1_epi32(static_cast<s32>(j)));
        const __m256 quotient = _mm256_div_ps(sums[j], by);
        const __m256 sum =
            _mm256_blendv_ps(centres[j], quotient, _mm256_cmp_ps(by, _mm256_setzero_ps(), _CMP_GT_OQ));
        write(j, _mm256_castps256_ps128(sum));
        if (Full || j + 4 < n)
            write(j + 4, _mm256_extractf128_ps(sum, 1));
    }
}

// weightedSum8<true> over texels held in planes: `centre` the first pixel's texel (channel 0;
// channel c kTapPlaneStride floats on), `tapAt(k)` its tap k's, the next pixels' after them. Each
// channel's products and sums are each pixel's own in the taps' order, eight pixels a register.
template <class TapAt>
[[gnu::always_inline]] inline void weightedSumPlanes8(RowShading& row, u32 first, const RoutineDrawData& d,
                                                      WeightMemo& memo, const f32* centre, TapAt tapAt) {
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    __m256 centres[4], sums[4];
#pragma GCC unroll 4
    for (u32 c = 0; c < 4; ++c) {
        centres[c] = _mm256_loadu_ps(centre + c * kTapPlaneStride);
        sums[c] = _mm256_setzero_ps();
    }
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 kept = _mm256_setzero_ps();
    TapLikes8 likes(row, first, 8, memo);
    for (u32 k = 0; k < taps; ++k) {
        const f32* at = tapAt(k);
        const __m256 red = _mm256_loadu_ps(at);
        // |tap - centre| x 255 (std::fabs clears the sign bit).
        const __m256 x =
            _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(red, centres[0]), magnitude), _mm256_set1_ps(255.0f));
        const __m256 like = likes.of(x);
        const __m256 w = _mm256_mul_ps(_mm256_set1_ps(d.values[kOccBlurWeights + k][0]), like);
        sums[0] = _mm256_add_ps(sums[0], _mm256_mul_ps(w, red));
#pragma GCC unroll 3
        for (u32 c = 1; c < 4; ++c)
            sums[c] = _mm256_add_ps(sums[c], _mm256_mul_ps(w, _mm256_loadu_ps(at + c * kTapPlaneStride)));
        kept = _mm256_add_ps(kept, w);
    }
    const __m256 positive = _mm256_cmp_ps(kept, _mm256_setzero_ps(), _CMP_GT_OQ);
    __m256 out[4];
#pragma GCC unroll 4
    for (u32 c = 0; c < 4; ++c)
        out[c] = _mm256_blendv_ps(centres[c], _mm256_div_ps(sums[c], kept), positive);
    // Back to pixels: pixel j's channels in register j's low half, pixel j + 4's in its high.
    const __m256 rg0 = _mm256_unpacklo_ps(out[0], out[1]), rg1 = _mm256_unpackhi_ps(out[0], out[1]);
    const __m256 ba0 = _mm256_unpacklo_ps(out[2], out[3]), ba1 = _mm256_unpackhi_ps(out[2], out[3]);
    const __m256 pixels[4] = {_mm256_shuffle_ps(rg0, ba0, 0x44), _mm256_shuffle_ps(rg0, ba0, 0xEE),
                              _mm256_shuffle_ps(rg1, ba1, 0x44), _mm256_shuffle_ps(rg1, ba1, 0xEE)};
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
#pragma GCC unroll 4
    for (u32 j = 0; j < 4; ++j) {
        _mm_storeu_ps(row.colours[first + j], _mm256_castps256_ps128(pixels[j]));
        _mm_storeu_ps(row.colours[first + j + 4], _mm256_extractf128_ps(pixels[j], 1));
    }
    std::fill(row.results + first, row.results + first + 8, result);
}
#endif

// Whether the eight pixels from `i` (a multiple of eight) follow one another by bits 1 to 7 of
// `follows` from i: their taps are then read from planes.
[[gnu::always_inline]] inline bool eightFollow(u64 follows, u32 i) {
    return ((follows >> (i + 1)) & 0x7F) == 0x7F;
}
// Whether weightedSumRun reads planes over a run of `count` pixels: only then are they built.
bool planesRead(u64 follows, u32 count) {
    if constexpr (!kTapPlanesRead)
        return false;
    for (u32 i = 0; i + 8 <= count; i += 8)
        if (eightFollow(follows, i))
            return true;
    return false;
}

// The run's pixels, eight at once where the host has the lanes. `centre(p)` and `tap(p, k)` give
// pixel p's texels; where bit p of `follows` is set, pixel p's texels are pixel p - 1's next ones,
// and eight pixels from i that follow one another take theirs from the planes, pixel i's texel at
// `centreFrom(i)` and its tap k's at `tapFrom(i, k)` (weightedSumPlanes8), sharing its indices.
template <class Centre, class Tap, class CentreFrom, class TapFrom>
[[gnu::always_inline]] inline void weightedSumRun(RowShading& row, const RoutineDrawData& d, WeightMemo& memo,
                                                  [[maybe_unused]] u64 follows, Centre centre, Tap tap,
                                                  [[maybe_unused]] CentreFrom centreFrom,
                                                  [[maybe_unused]] TapFrom tapFrom) {
    u32 i = 0;
#if defined(__AVX2__)
    for (; i + 4 < row.count; i += 8) {
        if (i + 8 <= row.count && eightFollow(follows, i)) {
            weightedSumPlanes8(row, i, d, memo, centreFrom(i), [&](u32 k) { return tapFrom(i, k); });
            continue;
        }
        weightedSum8<false>(
            row, i, std::min(8u, row.count - i), d, memo, [&](u32 j) { return centre(i + j); },
            [&](u32 j, u32 k) { return tap(i + j, k); });
    }
#endif
    for (; i < row.count; i += 4)
        weightedSum4(
            row, i, std::min(4u, row.count - i), d, memo, [&](u32 j) { return centre(i + j); },
            [&](u32 j, u32 k) { return tap(i + j, k); });
}

// The horizontal pass over a run whose pixels share v: every pixel's taps are indexed first, and
// the texels between the least and greatest index are decoded once into a strip the pixels read.
struct StripTaps {
    static constexpr u32 kStrip = 128;
    Lanes strip[kStrip];
};

// The indices along u of a run's pixels (row 0) and of their taps (row 1 + k, the horizontal
// pass), pixel by pixel: before the first a lane of 0, past the last lanes that repeat it to a
// whole eight.
struct RunIndices {
    static constexpr u32 kBefore = 8;
    alignas(32) s32 at[1 + kOcclusionMaxTaps][kBefore + kRowPixels + 8];
    const s32* of(u32 r) const { return at[r] + kBefore; }
    s32 least = 0, most = 0;
    // Bit i: pixel i's index and its taps' are pixel i - 1's plus one.
    u64 follows = 0;
};

// Row 0 by index(0, u), rows 1 to `taps` by tapIndex (horizontal); the least and greatest index
// of them all and which pixels follow the one before. False where the pixels differ in v or an
// index leaves the 32-bit integers.
bool runIndices(const RowShading& row, const PointTaps& point, u32 taps, RunIndices& out) {
    const u32 n = row.count;
    const u32 vBits = std::bit_cast<u32>(row.inputs[0][0][1]);
    for (u32 i = 1; i < n; ++i)
        if (std::bit_cast<u32>(row.inputs[i][0][1]) != vBits)
            return false;
    const u32 rows = 1 + taps;
    const auto u = [&](u32 i) { return row.inputs[std::min(i, n - 1)][0][0]; };
    for (u32 r = 0; r < rows; ++r)
        out.at[r][RunIndices::kBefore - 1] = 0;
    // The scalar indices of lanes the wide form cannot take.
    const auto scalar = [&](u32 r, u32 i) {
        const s64 index = r == 0 ? point.index(0, u(i)) : point.tapIndex(r - 1, u(i));
        out.at[r][RunIndices::kBefore + i] = static_cast<s32>(index);
        return index >= std::numeric_limits<s32>::min() && index <= std::numeric_limits<s32>::max();
    };
    u32 i = 0;
#if defined(__AVX2__)
    for (; i < n; i += 8) {
        const WideLanes coord = {u(i), u(i + 1), u(i + 2), u(i + 3), u(i + 4), u(i + 5), u(i + 6), u(i + 7)};
        for (u32 r = 0; r < rows; ++r) {
            WideLanes c = coord;
            if (r > 0) {
                c = c + point.d.values[kOccBlurOffsets + r - 1][0];
                if (point.rect != nullptr) {
                    const f32 low = point.rect[0], high = point.rect[2];
                    c = c < low ? low : (high < c ? high : c);
                }
            }
            LaneInts lowHalf, highHalf;
            s32* to = out.at[r] + RunIndices::kBefore + i;
            if (pointTexelLanes8(c, point.s.widthF, lowHalf, highHalf)) {
                std::memcpy(to, &lowHalf, sizeof lowHalf);
                std::memcpy(to + 4, &highHalf, sizeof highHalf);
                continue;
            }
            for (u32 j = 0; j < 8; ++j)
                if (!scalar(r, i + j))
                    return false;
        }
    }
    __m256i least = _mm256_set1_epi32(std::numeric_limits<s32>::max());
    __m256i most = _mm256_set1_epi32(std::numeric_limits<s32>::min());
    u64 follows = 0;
    for (u32 p = 0; p < n; p += 8) {
        __m256i next = _mm256_set1_epi32(-1);
        for (u32 r = 0; r < rows; ++r) {
            const s32* at = out.of(r) + p;
            const __m256i here = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
            next = _mm256_and_si256(next,
                                    _mm256_cmpeq_epi32(here, _mm256_add_epi32(before, _mm256_set1_epi32(1))));
            least = _mm256_min_epi32(least, here);
            most = _mm256_max_epi32(most, here);
        }
        follows |= static_cast<u64>(_mm256_movemask_ps(_mm256_castsi256_ps(next))) << p;
    }
    alignas(32) s32 lows[8], highs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), least);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), most);
    out.least = *std::min_element(lows, lows + 8);
    out.most = *std::max_element(highs, highs + 8);
#else
    for (; i < n; ++i)
        for (u32 r = 0; r < rows; ++r)
            if (!scalar(r, i))
                return false;
    out.least = std::numeric_limits<s32>::max();
    out.most = std::numeric_limits<s32>::min();
    u64 follows = 0;
    for (u32 p = 0; p < n; ++p) {
        bool next = true;
        for (u32 r = 0; r < rows; ++r) {
            const s32* at = out.of(r);
            next &= static_cast<s64>(at[p]) == static_cast<s64>(at[static_cast<s64>(p) - 1]) + 1;
            out.least = std::min(out.least, at[p]);
            out.most = std::max(out.most, at[p]);
        }
        follows |= next ? u64{1} << p : 0;
    }
#endif
    // Pixel 0 follows no pixel of the run.
    out.follows = follows & ~u64{1} & (n == 64 ? ~u64{0} : (u64{1} << n) - 1);
    return true;
}

// False when the run's pixels differ in v or their taps span more than a strip.
bool stripRun(RowShading& row, const RoutineDrawData& d, PointTaps& point, u32 taps, WeightMemo& memo) {
    RunIndices at;
    if (!runIndices(row, point, taps, at))
        return false;
    const s64 least = at.least, most = at.most;
    if (most - least >= static_cast<s64>(StripTaps::kStrip))
        return false;
    const s64 v = point.index(1, row.inputs[0][0][1]);
    // The strip's texels, or where eight pixels read planes, its planes alone.
    StripTaps source;
    const Lanes* strip = source.strip;
    TapPlanes planes;
    const bool planar = planesRead(at.follows, row.count);
    if (planar)
        readRowPlanes(point, v, least, most, planes);
    else
        point.readRow(v, least, most, source.strip);
    const auto texel = [&](s64 x) { return planar ? planeTexel(planes[0], x) : strip[x]; };
    weightedSumRun(
        row, d, memo, at.follows, [&](u32 p) { return texel(at.of(0)[p] - least); },
        [&](u32 p, u32 k) { return texel(at.of(1 + k)[p] - least); },
        [&](u32 i) { return planes[0] + (at.of(0)[i] - least); },
        [&](u32 i, u32 k) { return planes[0] + (at.of(1 + k)[i] - least); });
    return true;
}

// The vertical pass over a run whose pixels share v: the pixels' row and each tap's are decoded
// once over the run's columns (least to most) into a block the pixels read. A row that several
// taps take (an offset of 0, taps held on the rectangle's edge) is decoded once.
struct BlockTaps {
    static constexpr u32 kColumns = 128;
    const Lanes* centreRow = nullptr;
    const Lanes* tapRows[kOcclusionMaxTaps] = {};
    s64 column = 0; // the pixel's, from the block's first
    Lanes centre() const { return centreRow[column]; }
    Lanes tap(u32 k) const { return tapRows[k][column]; }
};

// False when the run's pixels differ in v or span more columns than a block.
bool blockRun(RowShading& row, const RoutineDrawData& d, PointTaps& point, u32 taps, WeightMemo& memo) {
    const f32 v = row.inputs[0][0][1];
    RunIndices at;
    if (!runIndices(row, point, 0, at))
        return false;
    const s64 least = at.least, most = at.most;
    const s32* columns = at.of(0);
    const u64 follows = at.follows;
    if (most - least >= static_cast<s64>(BlockTaps::kColumns))
        return false;
    // Row 0 the pixels' own, row 1 + k tap k's.
    s64 wanted[kOcclusionMaxTaps + 1];
    wanted[0] = point.index(1, v);
    for (u32 k = 0; k < taps; ++k)
        wanted[1 + k] = point.tapIndex(k, v);
    Lanes rows[kOcclusionMaxTaps + 1][BlockTaps::kColumns];
    s64 made[kOcclusionMaxTaps + 1];
    const Lanes* rowOf[kOcclusionMaxTaps + 1];
    // Each row in planes where eight pixels follow one another.
    const bool planar = planesRead(follows, row.count);
    TapPlanes planes[kOcclusionMaxTaps + 1];
    const f32* planeOf[kOcclusionMaxTaps + 1];
    u32 madeCount = 0;
    for (u32 r = 0; r <= taps; ++r) {
        u32 m = 0;
        while (m < madeCount && made[m] != wanted[r])
            ++m;
        if (m == madeCount) {
            if (planar)
                readRowPlanes(point, wanted[r], least, most, planes[m]);
            else
                point.readRow(wanted[r], least, most, rows[m]);
            made[m] = wanted[r];
            ++madeCount;
        }
        rowOf[r] = rows[m];
        planeOf[r] = planes[m][0];
    }
    // Planar rows are held in planes alone.
    const auto texel = [&](u32 r, u32 p) {
        const s64 x = columns[p] - least;
        return planar ? planeTexel(planeOf[r], x) : rowOf[r][x];
    };
    weightedSumRun(
        row, d, memo, follows, [&](u32 p) { return texel(0, p); },
        [&](u32 p, u32 k) { return texel(1 + k, p); },
        [&](u32 i) { return planeOf[0] + (columns[i] - least); },
        [&](u32 i, u32 k) { return planeOf[1 + k] + (columns[i] - least); });
    return true;
}

// The run form shares a memo of the table among its pixels, and a thread's runs of one draw (the
// table is the draw's) among them.
[[gnu::flatten]] void occlusionWeightedBlurRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    thread_local WeightMemo memo;
    thread_local u64 memoStamp = 0;
    if (const u64 stamp = drawStampOf(d.values[kOccBlurState]); stamp != memoStamp) {
        memo = WeightMemo();
        memoStamp = stamp;
    }
    const RowSampler& s = row.samplers[0];
    const u32 decode = d.words[kDataDecode0];
    const bool srgb = (decode & kDecodeSrgbRead) != 0;
    if (row.inputCount == 0 || s.kind != RowSampler::Kind::Point || (srgb && s.channels->half)) {
        for (u32 i = 0; i < row.count; ++i) {
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            row.results[i] = kRowAsIs;
            if (!weightedBlur(pixel, &memo))
                row.results[i] = kRowNothing;
        }
        return;
    }
    // sampleRowDecoded's reads: the decoded table, the border decoded as it is.
    const u32 axis = d.words[kDataOption] != 0 ? 1 : 0;
    const f32* rect = d.values[kOccBlurState][1] != 0.0f ? d.values[kOccBlurRect] : nullptr;
    PointTaps source(s, d, axis, rect, srgb ? s.channels->decoded : s.channels->value);
    std::copy(s.setup->border, s.setup->border + 4, source.border);
    decodeColour(decode, source.border);
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    if (taps <= kOcclusionMaxTaps && row.count > 0 &&
        (axis == 0 ? stripRun(row, d, source, taps, memo) : blockRun(row, d, source, taps, memo)))
        return;
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        source.start(row.inputs[i][0], taps);
        weightedSum(pixel, d, source, &memo);
    }
}

void prepareWeightTable(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values[0], 0, sizeof out.values[0]);
    floatConstant(c, "gOcclusionWeightSigma", out.values[0]);
}

template <class C> bool occlusionWeightTable(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareWeightTable);
    const f32 sigma = d.values[0][0];
    const f32 k =
        std::clamp(std::floor(c.inputs[0][0] * kWeightTableTexels), 0.0f, kWeightTableTexels - 1.0f);
    const f32 w = sigma > 0.0f ? std::exp(-k * k / (2.0f * sigma * sigma)) : 1.0f;
    const f32 colour[4] = {w, w, w, w};
    writeEncoded(c, d, colour);
    return true;
}

// ---- The occlusion pipeline's own passes.
//
// The linear depth maps (R32F) hold the view-space z of the surface at a texel, in the camera's
// right-handed view space (the eye looks down -z, so a nearer surface has the larger value);
// -FLT_MAX, the lowest float, means no surface there (the sky, or outside the pass's viewport).
// - linearisation (the generic filter's depth program): the scene depth d at the coordinate
//   (sampler 1) taken back through "gInverseProjection", z = (d m22 + m32) / (d m23 + m33); a depth
//   of 1 or more (nothing drawn) gives no surface.
// - reduction (the depth downsample programs): the nearest surface (the largest z) of the 2 x 2
//   source texels a target pixel covers, found from the source coordinate the quad hands on
//   (input 0 zw) and the source's texel size; the depth form linearises each texel first.
//   Keeping the nearest, not the mean, keeps a silhouette from making a surface between the two.
// The normals and occlusion passes (the occlusion technique) read "gOcclusion" (the filter's
// occlusion block, by float: 0-127 the directions, 136-139 the projection onto the map's texture
// coordinates, u = f136 x/z + f138 and v = f137 y/z + f139, 156 the radius, 157 the decay, 158
// 1 / fall-off, 159 1 / the direction count, 160 the largest radius over |z|), "gOcclusionTail"
// (float 0: how far in front of a sample point an occluder must lie) and "gFilterSourceRect" (the
// map's viewport inset by a texel, which holds every tap). A view point comes back from a texel
// by the same terms: x = z (u - f138) / f136, y = z (v - f139) / f137.
// - normals (pass 2): the view-space normal of the surface at the pixel from the points of the
//   texels beside it, on each axis the neighbour nearer in depth (so an edge takes the surface it
//   belongs to), turned to face the eye, stored n x 0.5 + 0.5; no surface gives (0.5, 0.5, 1, 1),
//   the clear value outside the viewport.
// - occlusion (passes 0 and 1): with P the pixel's view point, N its normal and r = min(radius,
//   |z| x f160) (a near surface samples no more of the screen than the filter's largest radius),
//   each direction (x, y, z) of the table is turned into N's frame (y along N) and gives the sample
//   point S = P + r D. S projects onto the map; the surface there, z_s, occludes it when it lies
//   in front of S by D_s = z_s - S.z above the tail. Pass 0 also reads the back faces' linear
//   depth z_b there (sampler 1): the occluder is only as thick as its back face, so a sample point
//   behind it (S.z < z_b) is not occluded. An occluder counts (1 - D_s x (1 / fall-off) / r) ^ decay
//   when that base is positive: fully when it touches S, nothing from a fall-off's share of the
//   radius in front. The pixel's occlusion is saturate(the sum x 1 / count), written to every
//   channel; a pixel without a surface gets 0.
// - composite (the generic filter's ambient program): the ambient mask's darkening at a pixel from
//   the local and global occlusion (samplers 1 and 2, their red), the two taken as independent
//   shares, 1 - (1 - local)(1 - global), times the intensity ("gOcclusionComposite" float 0, 1
//   without it), saturated, in every channel; the pass's blend keeps it in its group's channel.
//   Where the scene's depth (sampler 3) holds nothing the pixel gets 0.
// - bounce (passes 0 and 1 with the bounce switch at its default): the light the surfaces about P
//   send it. Each direction gives its sample point S as the occlusion does; the surface seen there
//   is Q (the depth at S's texel), its colour C (sampler 3, the scene's colour) and its normal N_q
//   (sampler 4, the half-size normals). With w the unit vector from P to Q and d their distance,
//   a surface adds C max(0, N.w) max(0, -N_q.w) (1 - d (1 / fall-off) / r) ^ decay when the base
//   is positive; the bounce is the sum x 1 / count in red, green and blue, alpha 1. No surface at P
//   gives 0.
// - bounce composite (the generic filter's bounce program): the local and global bounce maps
//   (samplers 1 and 2) summed, times the bounce intensity ("gOcclusionComposite" float 1, 1
//   without it), alpha 0, for the pass's additive blend.

namespace occlusionpasses {

using namespace shading;

constexpr u32 kLinearizeRoutineId = 0x555400E0;
constexpr u32 kDepthReduceRoutineId = 0x555400E1; // word 0: 1 for a depth source
constexpr u32 kNormalsRoutineId = 0x555400E2;
constexpr u32 kOcclusionRoutineId = 0x555400E3;
constexpr u32 kOcclusionBackFaceRoutineId = 0x555400E5;
constexpr u32 kCompositeRoutineId = 0x555400E4;
constexpr u32 kBounceRoutineId = 0x555402F0;
constexpr u32 kBounceCompositeRoutineId = 0x555402F1;

constexpr u32 kOcclusionRegisters = 41;
constexpr u32 kMaxDirections = 32;
// The generic filter's own source is sampler 0; a program's textures follow it.
constexpr u32 kFilterDepthSampler = 1;
constexpr u32 kCompositeLocal = 1, kCompositeGlobal = 2, kCompositeDepth = 3;
// The occlusion technique's samplers.
constexpr u32 kOccDepthSampler = 0, kOccBackSampler = 1, kOccNormalSampler = 2;
// The bounce option's samplers after them.
constexpr u32 kOccColourSampler = 3, kOccHalfNormalSampler = 4;

// Values resolved once a draw.
constexpr u32 kValInverse = 0;   // rows 0-3: gInverseProjection (linearisation)
constexpr u32 kValTexel = 4;     // 1 / width, 1 / height of the read map
constexpr u32 kValRect = 5;      // gFilterSourceRect
constexpr u32 kValProject = 6;   // f136-f139
constexpr u32 kValTerms = 7;     // radius, decay, 1 / fall-off, 1 / count
constexpr u32 kValLimits = 8;    // f160, the tail, the direction count
constexpr u32 kValComposite = 9; // intensity, bounce intensity
static_assert(kValComposite < RoutineDrawData::kValues);
// Words after the colour words: 1 when the values are there, the block's first register.
constexpr u32 kWordReady = kDataOption + 1, kWordBlock = kDataOption + 2;
static_assert(kWordBlock < RoutineDrawData::kWords);

constexpr f32 kNoSurface = -FLT_MAX;

bool isSurface(f32 z) {
    return z > -1e37f && z < 1e37f;
}

void prepareOcclusionPass(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.words[kWordReady] = 0;
    out.words[kWordBlock] = 0;
    out.values[kValComposite][0] = 1.0f;
    out.values[kValComposite][1] = 1.0f;
    floatConstant(c, "gOcclusionComposite", out.values[kValComposite]);
    if (floatConstant(c, "gInverseProjection", out.values[kValInverse], 4))
        out.words[kWordReady] |= 1u;
    if (!inverseTextureSize(c, out.values[kValTexel], "FilterDepthTexture"))
        inverseTextureSize(c, out.values[kValTexel]);
    // Without a rectangle (or with an empty one) the taps are held inside the whole map.
    const bool rect = floatConstant(c, "gFilterSourceRect", out.values[kValRect]);
    const f32* r = out.values[kValRect];
    if (!rect || !(r[2] >= r[0] && r[3] >= r[1])) {
        const f32 whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::copy(whole, whole + 4, out.values[kValRect]);
    }
    // The tail's register is read whole, so not into the limits' row, whose last float it would
    // pass (over the composite's intensity).
    f32 tail[4];
    if (floatConstant(c, "gOcclusionTail", tail))
        out.values[kValLimits][1] = tail[0];
    f32 block[kOcclusionRegisters][4];
    if (!floatConstant(c, "gOcclusion", block[0], kOcclusionRegisters))
        return;
    const f32* f = block[0];
    if (f[136] == 0.0f || f[137] == 0.0f)
        return;
    std::copy(f + 136, f + 140, out.values[kValProject]);
    std::copy(f + 156, f + 160, out.values[kValTerms]);
    out.values[kValLimits][0] = f[160];
    const f32 inverseCount = f[159];
    const f32 count = inverseCount > 0.0f ? std::round(1.0f / inverseCount) : 0.0f;
    out.values[kValLimits][2] = std::min(count, static_cast<f32>(kMaxDirections));
    // The directions are read from the block's registers.
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == "gOcclusion")
            out.words[kWordBlock] = constant.registerIndex;
    out.words[kWordReady] |= 2u;
}

template <class C> f32 pointRed(C& c, u32 sampler, f32 u, f32 v) {
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, sampler, at, 0.0f, texel);
    return texel[0];
}
// A run reads a float map straight from its texels, as its point sample reads them (the plain
// path, the reference, keeps to the sampler).
[[gnu::always_inline]] inline f32 pointRed(RowPixel& p, u32 sampler, f32 u, f32 v) {
    const SamplerSetup* samplers = shadow::pixelSamplersOf(p);
    if (sampler >= kPixelSamplers || samplers == nullptr || samplers[sampler].floatBits == nullptr) {
        const f32 at[4] = {u, v, 0.0f, 0.0f};
        f32 texel[4];
        sampleLevel(p, sampler, at, 0.0f, texel);
        return texel[0];
    }
    const SamplerSetup& map = samplers[sampler];
    const s64 i = shadow::floatMapIndex(map.address[0], u, map.floatWidth);
    const s64 j = shadow::floatMapIndex(map.address[1], v, map.floatHeight);
    if (i < 0 || j < 0)
        return map.border[0];
    f32 z;
    std::memcpy(&z,
                map.floatBits + static_cast<size_t>(j) * map.floatPitch +
                    static_cast<size_t>(i) * map.floatTexelBytes,
                sizeof z);
    return z;
}

// The depth a point-sampled texel holds (texelDepth). A run reads a 24-bit depth kept in an 8-bit
// texel by each channel's bytes, made once a thread for its texel format.
template <class C> f32 pointDepth(C& c, u32 sampler, u32 decodeWord, const f32 at[4]) {
    f32 texel[4];
    sampleLevel(c, sampler, at, 0.0f, texel);
    return texelDepth(decodeWord, texel);
}
struct DepthBytes {
    const ChannelTables* tables = nullptr;
    u32 bytes[3][256] = {};
};
[[gnu::noinline]] f32 pointDepthByTable(RowPixel& p, u32 sampler, u32 decodeWord, const f32 at[4]) {
    const RowSampler& s = rowSampler(p, sampler);
    u64 word;
    if ((decodeWord & kDecodeModeMask) != kEncodeDepth24 || s.kind != RowSampler::Kind::Point ||
        s.channels->half || !rowPointWord(s, at[0], at[1], word)) {
        f32 texel[4];
        sampleLevel(p, sampler, at, 0.0f, texel);
        return texelDepth(decodeWord, texel);
    }
    thread_local DepthBytes made;
    const ChannelTables& t = *s.channels;
    if (made.tables != &t) {
        for (u32 c = 0; c < 3; ++c)
            for (u32 code = 0; code < 256; ++code)
                made.bytes[c][code] =
                    static_cast<u32>(std::lround(std::clamp(t.value[c][code], 0.0f, 1.0f) * 255.0f));
        made.tables = &t;
    }
    const auto byte = [&](u32 c) { return made.bytes[c][(word >> t.shift[c]) & t.mask[c]]; };
    const u32 code = byte(0) << 16 | byte(1) << 8 | byte(2);
    return depthOfCode(code);
}
// Codes whose channels read as their bytes hold the depth's bytes themselves.
[[gnu::always_inline]] inline f32 pointDepth(RowPixel& p, u32 sampler, u32 decodeWord, const f32 at[4]) {
    if ((decodeWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(rowSampler(p, sampler)))
        return sampledDepth(p, sampler, at, decodeWord);
    return pointDepthByTable(p, sampler, decodeWord, at);
}

// pointDepth(...) < 1: a 24-bit depth read from its bytes is below 1 just where its code is below
// the top one (code / 16777215 rounds to 1 only there), so a run compares the code.
template <class C> bool beforeFar(C& c, u32 sampler, u32 decodeWord, const f32 at[4]) {
    return pointDepth(c, sampler, decodeWord, at) < 1.0f;
}
[[gnu::always_inline]] inline bool beforeFar(RowPixel& p, u32 sampler, u32 decodeWord, const f32 at[4]) {
    if ((decodeWord & kDecodeModeMask) == kEncodeDepth24) {
        const RowSampler& s = rowSampler(p, sampler);
        u64 word;
        if (depthBytesOf(s) && rowPointWord(s, at[0], at[1], word))
            return depthCodeOf(*s.channels, word) < 0xFFFFFFu;
    }
    return pointDepth(p, sampler, decodeWord, at) < 1.0f;
}

f32 linearOf(const RoutineDrawData& d, f32 depth) {
    const f32(*m)[4] = d.values + kValInverse;
    if (!(depth < 1.0f))
        return kNoSurface;
    const f32 w = depth * m[2][3] + m[3][3];
    const f32 z = (depth * m[2][2] + m[3][2]) / w;
    return w != 0.0f && isSurface(z) ? z : kNoSurface;
}

template <class C> void writeAll(C& c, f32 value) {
    const f32 colour[4] = {value, value, value, value};
    writeOutputZero(c, colour);
}

template <class C> bool linearizeDepth(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    f32 z = kNoSurface;
    if ((d.words[kWordReady] & 1u) != 0 && samplerBound(c, kFilterDepthSampler)) {
        const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
        z = linearOf(d, pointDepth(c, kFilterDepthSampler, d.words[kDataDecode0 + kFilterDepthSampler], at));
    }
    writeAll(c, z);
    return true;
}

template <class C> bool reduceDepth(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    const bool depthSource = d.words[kDataOption] != 0;
    const f32* texel = d.values[kValTexel];
    f32 nearest = kNoSurface;
    if (texel[0] > 0.0f && texel[1] > 0.0f && samplerBound(c, kFilterDepthSampler) &&
        (!depthSource || (d.words[kWordReady] & 1u) != 0)) {
        // The 2 x 2 block whose pair of columns and rows holds the source coordinate.
        const f32 i = 2.0f * std::floor(c.inputs[0][2] / texel[0] * 0.5f);
        const f32 j = 2.0f * std::floor(c.inputs[0][3] / texel[1] * 0.5f);
        for (u32 b = 0; b < 2; ++b)
            for (u32 a = 0; a < 2; ++a) {
                const f32 at[4] = {(i + static_cast<f32>(a) + 0.5f) * texel[0],
                                   (j + static_cast<f32>(b) + 0.5f) * texel[1], 0.0f, 0.0f};
                const f32 z = depthSource
                                  ? linearOf(d, pointDepth(c, kFilterDepthSampler,
                                                           d.words[kDataDecode0 + kFilterDepthSampler], at))
                                  : pointRed(c, kFilterDepthSampler, at[0], at[1]);
                if (isSurface(z))
                    nearest = std::max(nearest, z);
            }
    }
    writeAll(c, nearest);
    return true;
}

// isSurface lane by lane.
[[gnu::always_inline]] inline LaneMask surfaceLanes(Lanes z) {
    return (z > -1e37f) & (z < 1e37f);
}
// std::floor lane by lane.
[[gnu::always_inline]] inline Lanes floorLanes(Lanes x) {
#if defined(__SSE4_1__)
    return Lanes(_mm_floor_ps(__m128(x)));
#else
    return Lanes{std::floor(x[0]), std::floor(x[1]), std::floor(x[2]), std::floor(x[3])};
#endif
}

// depthCodes4's codes in lanes: the texels put together in registers and their codes taken there
// (codes stored one by one and read back whole would wait for each store).
[[gnu::always_inline]] inline bool depthCodesAt4(const RowSampler& s, Lanes u, Lanes v, __m128i& codes) {
    __m128i i, j;
    if (s.channels->texelBytes != 4 || !pointTexelsInside4(s, u, v, i, j))
        return false;
    alignas(16) s32 x[4], y[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(y), j);
    const auto texel = [&](u32 l) {
        s32 word;
        std::memcpy(&word, s.bits + static_cast<size_t>(y[l]) * s.rowPitch + static_cast<size_t>(x[l]) * 4,
                    4);
        return word;
    };
    const __m128i words = _mm_set_epi32(texel(3), texel(2), texel(1), texel(0));
    const ChannelTables& t = *s.channels;
    const __m128i byte = _mm_set1_epi32(0xFF);
    const auto channel = [&](u32 c) {
        return _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]))), byte);
    };
    codes =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(channel(0), 16), _mm_slli_epi32(channel(1), 8)), channel(2));
    return true;
}
#if defined(__AVX2__)
// depthCodeOf of eight texel words of 8-bit channels: the depth's three bytes, the first highest.
[[gnu::always_inline]] inline __m256i depthCodesOfWords8(__m256i words, const u32* shift) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const auto channel = [&](u32 c) {
        return _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(static_cast<s32>(shift[c]))), byte);
    };
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(channel(0), 16), _mm256_slli_epi32(channel(1), 8)), channel(2));
}
// depthsOfCodes of eight codes: each code's product by the double reciprocal, rounded to float.
[[gnu::always_inline]] inline __m256 depthsOfCodes8(__m256i codes) {
    const __m256d unit = _mm256_set1_pd(kDepthCodeUnit);
    return _mm256_set_m128(
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(codes, 1)), unit)),
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(codes)), unit)));
}

// pointTexels4 of eight coordinates, lane by lane its operations.
[[gnu::always_inline]] inline bool pointTexelsWide8(WideLanes coord, f32 size, __m256i& out) {
    const WideLanes low = WideLanes{} - 65536.0f, high = -low;
    const WideLanes c = coord < low ? low : (high < coord ? high : coord);
    const WideLanes x = c * size * 256.0f + 0.5f;
    const WideLanes limit = WideLanes{} + 2147483520.0f;
    if (_mm256_movemask_ps(__m256((x < limit) & (-limit < x))) != 0xFF)
        return false;
    const __m256i whole = _mm256_cvttps_epi32(__m256(x));
    const __m256i floor = _mm256_add_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), __m256(x), _CMP_GT_OQ)));
    out = _mm256_srai_epi32(floor, 8);
    return true;
}

// depthCodesAt4 of eight pixels that share v: where their columns follow one another the eight
// texels are loaded whole, else each is read alone.
[[gnu::always_inline]] inline bool depthCodesAt8(const RowSampler& s, __m256 u, f32 v, __m256i& codes) {
    // The eight columns in lanes; one v, so one row.
    __m256i columns;
    __m128i j;
    if (s.channels->texelBytes != 4 || !pointTexelsWide8(WideLanes(u), s.widthF, columns) ||
        !pointTexels4(Lanes{v, v, v, v}, s.heightF, j))
        return false;
    const s32 y = _mm_cvtsi128_si32(j);
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), columns),
                        _mm256_cmpgt_epi32(columns, _mm256_set1_epi32(static_cast<s32>(s.width) - 1)));
    if (y < 0 || y >= static_cast<s32>(s.height) || !_mm256_testz_si256(outside, outside))
        return false;
    const s32 x0 = _mm256_cvtsi256_si32(columns);
    const u8* row = s.bits + static_cast<size_t>(y) * s.rowPitch;
    const __m256i apart = _mm256_xor_si256(
        columns, _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    __m256i words;
    if (_mm256_testz_si256(apart, apart)) {
        words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + static_cast<size_t>(x0) * 4));
    } else {
        alignas(32) s32 x[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(x), columns);
        const auto texel = [&](u32 l) {
            s32 word;
            std::memcpy(&word, row + static_cast<size_t>(x[l]) * 4, 4);
            return word;
        };
        words =
            _mm256_setr_epi32(texel(0), texel(1), texel(2), texel(3), texel(4), texel(5), texel(6), texel(7));
    }
    codes = depthCodesOfWords8(words, s.channels->shift);
    return true;
}

// The depths of a block row's two columns for four pixels side by side, depthsOfCodes of each: the
// pixels' eight texels one after another along a row of the map (columns i, i + 1 for the first,
// the next pixel's two columns past them, and so on), loaded whole. False, nothing read, where
// they do not lie so inside the map.
[[gnu::always_inline]] inline bool blockRowDepths4(const RowSampler& s, Lanes left, Lanes right, Lanes v,
                                                   Lanes& leftDepth, Lanes& rightDepth) {
    __m128i i0, i1, j0, j1;
    if (s.channels->texelBytes != 4 || !pointTexelsInside4(s, left, v, i0, j0) ||
        !pointTexelsInside4(s, right, v, i1, j1))
        return false;
    const __m128i first = _mm_shuffle_epi32(i0, 0);
    const __m128i row = _mm_shuffle_epi32(j0, 0);
    const __m128i apart =
        _mm_or_si128(_mm_or_si128(_mm_xor_si128(i0, _mm_add_epi32(first, _mm_setr_epi32(0, 2, 4, 6))),
                                  _mm_xor_si128(i1, _mm_add_epi32(first, _mm_setr_epi32(1, 3, 5, 7)))),
                     _mm_or_si128(_mm_xor_si128(j0, row), _mm_xor_si128(j1, row)));
    if (!_mm_testz_si128(apart, apart))
        return false;
    const __m256i words = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(s.bits + static_cast<size_t>(_mm_cvtsi128_si32(row)) * s.rowPitch +
                                         static_cast<size_t>(_mm_cvtsi128_si32(first)) * 4));
    // The left columns' words in the low half, the right columns' in the high.
    const __m256i texels = _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m256 depths = depthsOfCodes8(depthCodesOfWords8(texels, s.channels->shift));
    leftDepth = Lanes(_mm256_castps256_ps128(depths));
    rightDepth = Lanes(_mm256_extractf128_ps(depths, 1));
    return true;
}
#endif

// The depth form over a source of 24-bit depths in 8-bit texels, four pixels at once: each lane by
// reduceDepth's operations in their order, a block's texels read by their codes (a texel outside
// the map by the pixel's own read) and linearised in lanes.
#if defined(__AVX2__)
// blockRowDepths4 of eight pixels side by side, where their sixteen texels lie one after another
// along a row inside the map (two loads); false, nothing read, elsewhere.
[[gnu::always_inline]] inline bool blockRowDepths8(const RowSampler& s, WideLanes left, WideLanes right,
                                                   WideLanes v, WideLanes& leftDepth, WideLanes& rightDepth) {
    __m256i i0, i1, j;
    if (s.channels->texelBytes != 4 || !pointTexelsWide8(left, s.widthF, i0) ||
        !pointTexelsWide8(right, s.widthF, i1) || !pointTexelsWide8(v, s.heightF, j))
        return false;
    const s32 first = _mm256_cvtsi256_si32(i0), row = _mm256_cvtsi256_si32(j);
    if (first < 0 || row < 0 || first + 15 >= static_cast<s32>(s.width) || row >= static_cast<s32>(s.height))
        return false;
    const __m256i from = _mm256_set1_epi32(first);
    const __m256i apart = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_xor_si256(i0, _mm256_add_epi32(from, _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14))),
            _mm256_xor_si256(i1, _mm256_add_epi32(from, _mm256_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15)))),
        _mm256_xor_si256(j, _mm256_set1_epi32(row)));
    if (!_mm256_testz_si256(apart, apart))
        return false;
    const u8* at = s.bits + static_cast<size_t>(row) * s.rowPitch + static_cast<size_t>(first) * 4;
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i low =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), evens);
    const __m256i high =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), evens);
    // The left columns' depths, then the right's.
    const u32* shift = s.channels->shift;
    leftDepth =
        WideLanes(depthsOfCodes8(depthCodesOfWords8(_mm256_permute2x128_si256(low, high, 0x20), shift)));
    rightDepth =
        WideLanes(depthsOfCodes8(depthCodesOfWords8(_mm256_permute2x128_si256(low, high, 0x31), shift)));
    return true;
}

// Eight pixels from `first` by reduceDepthCodesRun's lane operations, where each block row's
// texels of both fours lie one after another inside the map (blockRowDepths4); false, nothing
// written, elsewhere.
bool reduceDepthCodes8(RowShading& row, const RoutineDrawData& d, const RowSampler& s, u32 first) {
    const f32* texel = d.values[kValTexel];
    const f32(*m)[4] = d.values + kValInverse;
    const auto input = [&](u32 l) { return row.inputs[first + l][0]; };
    const WideLanes su = {input(0)[2], input(1)[2], input(2)[2], input(3)[2],
                          input(4)[2], input(5)[2], input(6)[2], input(7)[2]};
    const WideLanes sv = {input(0)[3], input(1)[3], input(2)[3], input(3)[3],
                          input(4)[3], input(5)[3], input(6)[3], input(7)[3]};
    const auto floor8 = [](WideLanes x) { return WideLanes(_mm256_floor_ps(__m256(x))); };
    const WideLanes i = 2.0f * floor8(su / texel[0] * 0.5f);
    const WideLanes j = 2.0f * floor8(sv / texel[1] * 0.5f);
    const auto low = [](WideLanes x) { return Lanes(_mm256_castps256_ps128(__m256(x))); };
    const auto high = [](WideLanes x) { return Lanes(_mm256_extractf128_ps(__m256(x), 1)); };
    const auto join = [](Lanes a, Lanes b) { return WideLanes(_mm256_set_m128(__m128(b), __m128(a))); };
    const WideLanes columns[2] = {(i + 0.0f + 0.5f) * texel[0], (i + 1.0f + 0.5f) * texel[0]};
    WideLanes depths[2][2];
    for (u32 b = 0; b < 2; ++b) {
        const WideLanes v = (j + static_cast<f32>(b) + 0.5f) * texel[1];
        if (blockRowDepths8(s, columns[0], columns[1], v, depths[b][0], depths[b][1]))
            continue;
        Lanes left[2], right[2];
        if (!blockRowDepths4(s, low(columns[0]), low(columns[1]), low(v), left[0], right[0]) ||
            !blockRowDepths4(s, high(columns[0]), high(columns[1]), high(v), left[1], right[1]))
            return false;
        depths[b][0] = join(left[0], left[1]);
        depths[b][1] = join(right[0], right[1]);
    }
    WideLanes nearest = WideLanes{} + kNoSurface;
    for (u32 b = 0; b < 2; ++b)
        for (u32 a = 0; a < 2; ++a) {
            const WideLanes depth = depths[b][a];
            // linearOf; where it gives no surface the nearest is kept.
            const WideLanes w = depth * m[2][3] + m[3][3];
            const WideLanes z = (depth * m[2][2] + m[3][2]) / w;
            const WideInts taken = (depth < 1.0f) & (w != 0.0f) & (z > -1e37f) & (z < 1e37f) & (nearest < z);
            nearest = taken ? z : nearest;
        }
    alignas(32) f32 out[8];
    _mm256_store_ps(out, __m256(nearest));
    for (u32 l = 0; l < 8; ++l) {
        _mm_storeu_ps(row.colours[first + l], _mm_set1_ps(out[l]));
        row.results[first + l] = kRowAsIs;
    }
    return true;
}
#endif

void reduceDepthCodesRun(RowShading& row, const RoutineDrawData& d, const RowSampler& s) {
    const f32* texel = d.values[kValTexel];
    const f32(*m)[4] = d.values + kValInverse;
    const u32 word = d.words[kDataDecode0 + kFilterDepthSampler];
    for (u32 first = 0; first < row.count; first += 4) {
#if defined(__AVX2__)
        if (first + 8 <= row.count && reduceDepthCodes8(row, d, s, first)) {
            first += 4;
            continue;
        }
#endif
        const u32 n = std::min(4u, row.count - first);
        // Lanes past the run repeat its last pixel.
        const auto input = [&](u32 l) { return row.inputs[first + std::min(l, n - 1)][0]; };
        const Lanes su = {input(0)[2], input(1)[2], input(2)[2], input(3)[2]};
        const Lanes sv = {input(0)[3], input(1)[3], input(2)[3], input(3)[3]};
        const Lanes i = 2.0f * floorLanes(su / texel[0] * 0.5f);
        const Lanes j = 2.0f * floorLanes(sv / texel[1] * 0.5f);
        Lanes nearest = {kNoSurface, kNoSurface, kNoSurface, kNoSurface};
        for (u32 b = 0; b < 2; ++b) {
            const Lanes v = (j + static_cast<f32>(b) + 0.5f) * texel[1];
            const Lanes columns[2] = {(i + 0.0f + 0.5f) * texel[0], (i + 1.0f + 0.5f) * texel[0]};
            Lanes depths[2] = {};
            bool whole = false;
#if defined(__AVX2__)
            whole = blockRowDepths4(s, columns[0], columns[1], v, depths[0], depths[1]);
#endif
            for (u32 a = 0; a < 2; ++a) {
                const Lanes u = columns[a];
                Lanes depth = depths[a];
                if (!whole && !depthLanes4(s, u, v, depth))
                    for (u32 l = 0; l < n; ++l) {
                        RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
                        const f32 at[4] = {u[l], v[l], 0.0f, 0.0f};
                        depth[l] = pointDepth(pixel, kFilterDepthSampler, word, at);
                    }
                // linearOf; where it gives no surface the nearest is kept.
                const Lanes w = depth * m[2][3] + m[3][3];
                const Lanes z = (depth * m[2][2] + m[3][2]) / w;
                const LaneMask taken = (depth < 1.0f) & (w != 0.0f) & surfaceLanes(z) & (nearest < z);
                nearest = taken ? z : nearest;
            }
        }
        for (u32 l = 0; l < n; ++l) {
            RowPixel pixel{row, first + l, row.inputs[first + l], row.inputCount, kRowOutputs};
            row.results[first + l] = kRowAsIs;
            writeAll(pixel, nearest[l]);
        }
    }
}

// A run over a float source reads its blocks straight from the texels: the block's rows (by the
// bits of the source v) are found once for the pixels that share them.
[[gnu::flatten]] void reduceDepthRun(RowShading& row) {
    if (row.count == 0)
        return;
    const RoutineDrawData& d = *row.context->drawData;
    const RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const SamplerSetup* samplers = shadow::pixelSamplersOf(head);
    const f32* texel = d.values[kValTexel];
    const RowSampler& source = rowSampler(head, kFilterDepthSampler);
    if (row.inputCount != 0 && d.words[kDataOption] != 0 && texel[0] > 0.0f && texel[1] > 0.0f &&
        (d.words[kWordReady] & 1u) != 0 &&
        (d.words[kDataDecode0 + kFilterDepthSampler] & kDecodeModeMask) == kEncodeDepth24 &&
        depthBytesOf(source)) {
        reduceDepthCodesRun(row, d, source);
        return;
    }
    if (row.inputCount == 0 || d.words[kDataOption] != 0 || !(texel[0] > 0.0f && texel[1] > 0.0f) ||
        !samplerBound(head, kFilterDepthSampler) || samplers == nullptr ||
        samplers[kFilterDepthSampler].floatBits == nullptr) {
        runForm<reduceDepth<RowPixel>>(row);
        return;
    }
    const SamplerSetup& map = samplers[kFilterDepthSampler];
    bool known = false;
    u32 vBits = 0;
    s64 rows[2] = {};
    for (u32 k = 0; k < row.count; ++k) {
        RowPixel pixel{row, k, row.inputs[k], row.inputCount, kRowOutputs};
        row.results[k] = kRowAsIs;
        const f32* in = row.inputs[k][0];
        if (!known || std::bit_cast<u32>(in[3]) != vBits) {
            known = true;
            vBits = std::bit_cast<u32>(in[3]);
            const f32 j = 2.0f * std::floor(in[3] / texel[1] * 0.5f);
            for (u32 b = 0; b < 2; ++b)
                rows[b] = shadow::floatMapIndex(map.address[1], (j + static_cast<f32>(b) + 0.5f) * texel[1],
                                                map.floatHeight);
        }
        const f32 i = 2.0f * std::floor(in[2] / texel[0] * 0.5f);
        s64 columns[2];
        for (u32 a = 0; a < 2; ++a)
            columns[a] = shadow::floatMapIndex(map.address[0], (i + static_cast<f32>(a) + 0.5f) * texel[0],
                                               map.floatWidth);
        f32 nearest = kNoSurface;
        for (u32 b = 0; b < 2; ++b)
            for (u32 a = 0; a < 2; ++a) {
                f32 z = map.border[0];
                if (columns[a] >= 0 && rows[b] >= 0)
                    std::memcpy(&z,
                                map.floatBits + static_cast<size_t>(rows[b]) * map.floatPitch +
                                    static_cast<size_t>(columns[a]) * map.floatTexelBytes,
                                sizeof z);
                if (isSurface(z))
                    nearest = std::max(nearest, z);
            }
        writeAll(pixel, nearest);
    }
}

// The view point of the map's coordinate (u, v) at view depth z.
void viewPoint(const RoutineDrawData& d, f32 u, f32 v, f32 z, f32 out[3]) {
    const f32* p = d.values[kValProject];
    out[0] = z * (u - p[2]) / p[0];
    out[1] = z * (v - p[3]) / p[1];
    out[2] = z;
}

template <class C> f32 heldDepth(C& c, const RoutineDrawData& d, u32 sampler, f32 u, f32 v) {
    const f32* r = d.values[kValRect];
    return pointRed(c, sampler, std::clamp(u, r[0], r[2]), std::clamp(v, r[1], r[3]));
}

template <class C> bool occlusionNormals(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    f32 facing[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32* texel = d.values[kValTexel];
    const f32 z = (d.words[kWordReady] & 2u) != 0 && samplerBound(c, kOccDepthSampler)
                      ? pointRed(c, kOccDepthSampler, u, v)
                      : kNoSurface;
    if (!isSurface(z)) {
        writeOutputZero(c, facing);
        return true;
    }
    f32 p[3];
    viewPoint(d, u, v, z, p);
    // On each axis the step to the neighbour nearer in depth (a missing one is never nearer).
    f32 step[2][3];
    bool found[2] = {false, false};
    for (u32 axis = 0; axis < 2; ++axis) {
        f32 best = FLT_MAX;
        for (const f32 side : {1.0f, -1.0f}) {
            const f32 nu = u + (axis == 0 ? side * texel[0] : 0.0f);
            const f32 nv = v + (axis == 1 ? side * texel[1] : 0.0f);
            const f32 nz = pointRed(c, kOccDepthSampler, nu, nv);
            if (!isSurface(nz) || !(std::fabs(nz - z) < best))
                continue;
            best = std::fabs(nz - z);
            f32 q[3];
            viewPoint(d, nu, nv, nz, q);
            for (u32 k = 0; k < 3; ++k)
                step[axis][k] = side * (q[k] - p[k]);
            found[axis] = true;
        }
    }
    f32 n[3] = {0.0f, 0.0f, 0.0f};
    if (found[0] && found[1])
        cross3(step[0], step[1], n);
    if (normalise3(n) < kNormaliseEpsilon) {
        writeOutputZero(c, facing);
        return true;
    }
    if (dot3(n, p) > 0.0f)
        for (f32& k : n)
            k = -k;
    const f32 out[4] = {n[0] * 0.5f + 0.5f, n[1] * 0.5f + 0.5f, n[2] * 0.5f + 0.5f, 1.0f};
    writeOutputZero(c, out);
    return true;
}

// The normal's frame: t and b across it.
void normalFrame(const f32 n[3], f32 t[3], f32 b[3]) {
    const f32 axis[3] = {std::fabs(n[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(n[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    cross3(axis, n, t);
    normalise3(t);
    cross3(n, t, b);
}

template <class C> const f32* directionOf(C& c, const RoutineDrawData& d, u32 i) {
    return registersOf(c)[d.words[kWordBlock] + i];
}

// A map's normal at (u, v), decoded from n x 0.5 + 0.5 and normalised; false without one.
bool normalOfTexel(const f32 texel[4], f32 n[3]) {
    for (u32 k = 0; k < 3; ++k)
        n[k] = texel[k] * 2.0f - 1.0f;
    return normalise3(n) >= kNormaliseEpsilon;
}
template <class C> bool mapNormal(C& c, u32 sampler, f32 u, f32 v, f32 n[3]) {
    if (!samplerBound(c, sampler))
        return false;
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, sampler, at, 0.0f, texel);
    return normalOfTexel(texel, n);
}
// A point-sampled normal map of a table format: the normal of a texel word is remembered by the
// thread (a floor's texels mostly hold one word).
struct NormalMemo {
    static constexpr u32 kSlots = 256;
    const ChannelTables* tables[kSlots] = {};
    u64 words[kSlots] = {};
    f32 normals[kSlots][3] = {};
    bool found[kSlots] = {};
};
// The normal of a point-sampled texel word, through the memo.
bool wordNormal(const RowSampler& s, u64 word, f32 n[3]) {
    thread_local NormalMemo memo;
    const u32 slot = static_cast<u32>((word * 0x9E3779B97F4A7C15ull) >> 56);
    if (memo.tables[slot] != s.channels || memo.words[slot] != word) {
        f32 texel[4];
        for (u32 c = 0; c < 4; ++c)
            texel[c] = rowChannel(*s.channels, s.channels->value, word, c);
        memo.tables[slot] = s.channels;
        memo.words[slot] = word;
        memo.found[slot] = normalOfTexel(texel, memo.normals[slot]);
    }
    std::copy(memo.normals[slot], memo.normals[slot] + 3, n);
    return memo.found[slot];
}
bool mapNormal(RowPixel& p, u32 sampler, f32 u, f32 v, f32 n[3]) {
    const RowSampler& s = rowSampler(p, sampler);
    if (s.kind != RowSampler::Kind::Point) {
        if (!samplerBound(p, sampler))
            return false;
        const f32 at[4] = {u, v, 0.0f, 0.0f};
        f32 texel[4];
        sampleLevel(p, sampler, at, 0.0f, texel);
        return normalOfTexel(texel, n);
    }
    u64 word;
    if (!rowPointWord(s, u, v, word))
        return normalOfTexel(s.setup->border, n);
    return wordNormal(s, word, n);
}

// The pixel's surface, as the occlusion and the bounce take it: its view point, its unit normal
// (the normals map's, else towards the eye), the normal's frame and the radius it samples within;
// false where the pixel has no surface.
struct PixelFrame {
    f32 z = 0.0f, radius = 0.0f;
    f32 p[3], n[3], t[3], b[3];
};
template <class C> bool pixelFrame(C& c, const RoutineDrawData& d, PixelFrame& f) {
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    f.z = (d.words[kWordReady] & 2u) != 0 && samplerBound(c, kOccDepthSampler)
              ? pointRed(c, kOccDepthSampler, u, v)
              : kNoSurface;
    if (!isSurface(f.z))
        return false;
    viewPoint(d, u, v, f.z, f.p);
    if (!mapNormal(c, kOccNormalSampler, u, v, f.n)) {
        for (u32 k = 0; k < 3; ++k)
            f.n[k] = -f.p[k];
        normalise3(f.n);
    }
    normalFrame(f.n, f.t, f.b);
    const f32* terms = d.values[kValTerms];
    const f32* limits = d.values[kValLimits];
    f.radius = terms[0];
    if (limits[0] != 0.0f)
        f.radius = std::min(f.radius, std::fabs(f.z * limits[0]));
    return true;
}

template <bool BackFaces, class C> bool occlusion(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    PixelFrame f;
    if (!pixelFrame(c, d, f)) {
        writeAll(c, 0.0f);
        return true;
    }
    const bool backFaces = BackFaces && samplerBound(c, kOccBackSampler);
    const f32 *p = f.p, *n = f.n, *t = f.t, *b = f.b;
    const f32 radius = f.radius;
    const f32* terms = d.values[kValTerms];
    const f32* limits = d.values[kValLimits];
    const u32 count = static_cast<u32>(limits[2]);
    const f32* proj = d.values[kValProject];
    f32 sum = 0.0f;
    if (radius > 0.0f)
        for (u32 i = 0; i < count; ++i) {
            const f32* dir = directionOf(c, d, i);
            f32 s[3];
            for (u32 k = 0; k < 3; ++k)
                s[k] = p[k] + radius * (dir[0] * t[k] + dir[1] * n[k] + dir[2] * b[k]);
            if (!(s[2] < 0.0f))
                continue;
            const f32 su = proj[0] * s[0] / s[2] + proj[2], sv = proj[1] * s[1] / s[2] + proj[3];
            const f32 zs = heldDepth(c, d, kOccDepthSampler, su, sv);
            if (!isSurface(zs))
                continue;
            const f32 ahead = zs - s[2];
            if (!(ahead > limits[1]))
                continue;
            if (backFaces) {
                const f32 zb = heldDepth(c, d, kOccBackSampler, su, sv);
                if (isSurface(zb) && s[2] < zb)
                    continue;
            }
            const f32 base = 1.0f - ahead * terms[2] / radius;
            if (base > 0.0f)
                sum += std::pow(base, terms[1]);
        }
    writeAll(c, saturate(sum * terms[3]));
    return true;
}

// The first `N` channels of a sample (the others may hold anything). A run's bilinear sample
// takes its level's own form: each channel is summed over the same corners, weights and order.
template <u32 N> void sampleFirst(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], f32 out[4]) {
    sample(c, sampler, coord, out);
}
// Inside the level, a level of four-byte table texels gives its first `N` channels here, each as
// its own form sums it: the first corner's term, then the others' in order (a corner of weight 0
// adds +0 to a sum that is never -0; on a texel's centre the texel itself); false elsewhere.
template <u32 N>
[[gnu::always_inline]] inline bool linearInside(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    const ChannelTables& t = *s.channels;
    if (t.texelBytes != 4) // halves are eight
        return false;
    s64 lowX, lowY;
    f32 weightX, weightY;
    rowLinearStep(coord[0], s.widthF, lowX, weightX);
    rowLinearStep(coord[1], s.heightF, lowY, weightY);
    const bool stepX = weightX != 0.0f, stepY = weightY != 0.0f;
    if (static_cast<u64>(lowX) >= u64{s.width} - stepX || static_cast<u64>(lowY) >= u64{s.height} - stepY)
        return false;
    const u8* at = s.bits + static_cast<size_t>(lowY) * s.rowPitch + static_cast<size_t>(lowX) * 4;
    const size_t dx = stepX ? 4 : 0, dy = stepY ? s.rowPitch : 0;
    u32 words[4];
    std::memcpy(&words[0], at, 4);
    std::memcpy(&words[1], at + dx, 4);
    std::memcpy(&words[2], at + dy, 4);
    std::memcpy(&words[3], at + dy + dx, 4);
    const auto channel = [&](u32 word, u32 c) { return t.value[c][(word >> t.shift[c]) & t.mask[c]]; };
    if (!stepX && !stepY) {
        for (u32 c = 0; c < N; ++c)
            out[c] = channel(words[0], c);
        return true;
    }
    const f32 wx[2] = {1.0f - weightX, weightX}, wy[2] = {1.0f - weightY, weightY};
    const f32 w[4] = {wx[0] * wy[0], wx[1] * wy[0], wx[0] * wy[1], wx[1] * wy[1]};
    for (u32 c = 0; c < N; ++c) {
        f32 sum = channel(words[0], c) * w[0];
        sum += channel(words[1], c) * w[1];
        sum += channel(words[2], c) * w[2];
        sum += channel(words[3], c) * w[3];
        out[c] = sum;
    }
    return true;
}
template <u32 N> void sampleFirst(RowPixel& p, u32 sampler, const f32 coord[4], f32 out[4]) {
    const RowSampler& s = rowSampler(p, sampler);
    if (s.kind != RowSampler::Kind::Linear || s.lod) {
        sample(p, sampler, coord, out);
        return;
    }
    if (!linearInside<N>(s, coord, out))
        rowLinear(s, coord, out);
}

// The plain form's bilinear samples.
struct PlainSampling {
    template <u32 N, class C> void first(C& c, u32 sampler, const f32 coord[4], f32 out[4]) {
        sampleFirst<N>(c, sampler, coord, out);
    }
};
// A run's pixels along a row mostly share their v: its step, its weights and its corner rows are
// worked out once for each v (by its bits) and sampler; the sums are linearInside's.
struct SharedRows {
    bool known = false;
    u32 vBits = 0;
    bool inside = false, stepY = false;
    f32 wy[2] = {};
    const u8* low = nullptr;
    size_t dy = 0;
    // The rows of `s` at v; false where v's bits are the last call's and nothing was worked out.
    bool take(const RowSampler& s, f32 v) {
        const u32 bits = std::bit_cast<u32>(v);
        if (known && bits == vBits)
            return false;
        known = true;
        vBits = bits;
        s64 lowY;
        f32 weightY;
        rowLinearStep(v, s.heightF, lowY, weightY);
        stepY = weightY != 0.0f;
        inside = static_cast<u64>(lowY) < u64{s.height} - stepY;
        wy[0] = 1.0f - weightY;
        wy[1] = weightY;
        if (inside)
            low = s.bits + static_cast<size_t>(lowY) * s.rowPitch;
        dy = stepY ? s.rowPitch : 0;
        return true;
    }
};
template <u32 N>
[[gnu::always_inline]] inline bool linearShared(const RowSampler& s, SharedRows& r, const f32 coord[4],
                                                f32 out[4]) {
    const ChannelTables& t = *s.channels;
    if (t.texelBytes != 4)
        return false;
    r.take(s, coord[1]);
    if (!r.inside)
        return false;
    s64 lowX;
    f32 weightX;
    rowLinearStep(coord[0], s.widthF, lowX, weightX);
    const bool stepX = weightX != 0.0f;
    if (static_cast<u64>(lowX) >= u64{s.width} - stepX)
        return false;
    const u8* at = r.low + static_cast<size_t>(lowX) * 4;
    const size_t dx = stepX ? 4 : 0;
    u32 words[4];
    std::memcpy(&words[0], at, 4);
    std::memcpy(&words[1], at + dx, 4);
    std::memcpy(&words[2], at + r.dy, 4);
    std::memcpy(&words[3], at + r.dy + dx, 4);
    const auto channel = [&](u32 word, u32 c) { return t.value[c][(word >> t.shift[c]) & t.mask[c]]; };
    if (!stepX && !r.stepY) {
        for (u32 c = 0; c < N; ++c)
            out[c] = channel(words[0], c);
        return true;
    }
    const f32 wx[2] = {1.0f - weightX, weightX};
    const f32 w[4] = {wx[0] * r.wy[0], wx[1] * r.wy[0], wx[0] * r.wy[1], wx[1] * r.wy[1]};
    // The channels summed side by side in lanes, each lane in the order of its own sum.
    static_assert(N == 1 || N == 3);
    const auto corner = [&](u32 word) {
        if constexpr (N == 1)
            return Lanes{channel(word, 0), 0.0f, 0.0f, 0.0f};
        else
            return Lanes{channel(word, 0), channel(word, 1), channel(word, 2), 0.0f};
    };
    Lanes sum = corner(words[0]) * w[0];
    sum += corner(words[1]) * w[1];
    sum += corner(words[2]) * w[2];
    sum += corner(words[3]) * w[3];
    std::memcpy(out, &sum, sizeof sum);
    return true;
}
// The bounce composite's three channels are kept by column as a run reads them, for each v:
// neighbouring pixels of a smaller map share their corners. (One channel's table reads cost less
// than keeping them.)
struct KeptColumns {
    // Made member by member: the columns it keeps are not cleared.
    KeptColumns() {}
    SharedRows rows;
    // Columns from `from` on: bit k of `kept` set when column from + k's two corners are in
    // upper[k] and lower[k].
    static constexpr u32 kColumns = 64;
    s64 from = 0;
    u64 kept = 0;
    Lanes upper[kColumns], lower[kColumns];
};
// linearShared<3> by the kept columns.
[[gnu::always_inline]] inline bool linearKept(const RowSampler& s, KeptColumns& r, const f32 coord[4],
                                              f32 out[4]) {
    const ChannelTables& t = *s.channels;
    if (t.texelBytes != 4)
        return false;
    SharedRows& shared = r.rows;
    if (shared.take(s, coord[1]))
        r.kept = 0;
    if (!shared.inside)
        return false;
    s64 lowX;
    f32 weightX;
    rowLinearStep(coord[0], s.widthF, lowX, weightX);
    const bool stepX = weightX != 0.0f;
    if (static_cast<u64>(lowX) >= u64{s.width} - stepX)
        return false;
    if (r.kept == 0)
        r.from = lowX;
    const auto channels = [&](u32 word) {
        const auto channel = [&](u32 c) { return t.value[c][(word >> t.shift[c]) & t.mask[c]]; };
        return Lanes{channel(0), channel(1), channel(2), 0.0f};
    };
    // A column's corners, kept where it falls among the kept columns.
    const auto column = [&](s64 x, Lanes& upper, Lanes& lower) {
        const u64 k = static_cast<u64>(x - r.from);
        if (k < KeptColumns::kColumns && ((r.kept >> k) & 1) != 0) {
            upper = r.upper[k];
            lower = r.lower[k];
            return;
        }
        const u8* at = shared.low + static_cast<size_t>(x) * 4;
        u32 words[2];
        std::memcpy(&words[0], at, 4);
        std::memcpy(&words[1], at + shared.dy, 4);
        upper = channels(words[0]);
        lower = channels(words[1]);
        if (k < KeptColumns::kColumns) {
            r.upper[k] = upper;
            r.lower[k] = lower;
            r.kept |= u64{1} << k;
        }
    };
    Lanes corners[4];
    column(lowX, corners[0], corners[2]);
    if (!stepX && !shared.stepY) {
        std::memcpy(out, &corners[0], sizeof corners[0]);
        return true;
    }
    if (stepX)
        column(lowX + 1, corners[1], corners[3]);
    else {
        corners[1] = corners[0];
        corners[3] = corners[2];
    }
    const f32 wx[2] = {1.0f - weightX, weightX};
    const f32 w[4] = {wx[0] * shared.wy[0], wx[1] * shared.wy[0], wx[0] * shared.wy[1], wx[1] * shared.wy[1]};
    // linearShared's sums.
    Lanes sum = corners[0] * w[0];
    sum += corners[1] * w[1];
    sum += corners[2] * w[2];
    sum += corners[3] * w[3];
    std::memcpy(out, &sum, sizeof sum);
    return true;
}
// A run's samples of N channels (the composites read 1, the bounce composite 3).
template <u32 Channels> struct RunSampling {
    std::conditional_t<Channels == 3, KeptColumns, SharedRows> rows[kCompositeGlobal + 1];
    template <u32 N> void first(RowPixel& p, u32 sampler, const f32 coord[4], f32 out[4]) {
        static_assert(N == Channels);
        const RowSampler& s = rowSampler(p, sampler);
        if (s.kind != RowSampler::Kind::Linear || s.lod) {
            sample(p, sampler, coord, out);
            return;
        }
        bool inside;
        if constexpr (N == 3)
            inside = linearKept(s, rows[sampler], coord, out);
        else
            inside = linearShared<N>(s, rows[sampler], coord, out);
        if (!inside)
            rowLinear(s, coord, out);
    }
};
template <u32 N, bool (*Body)(RowPixel&, RunSampling<N>&)>
[[gnu::flatten]] void sharedRowsRun(RowShading& row) {
    RunSampling<N> sampling;
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        row.results[i] = kRowAsIs;
        if (!Body(pixel, sampling))
            row.results[i] = kRowNothing;
    }
}

template <class C, class S> bool occlusionCompositeOf(C& c, S& sampling) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
    if (samplerBound(c, kCompositeDepth)) {
        if (!beforeFar(c, kCompositeDepth, d.words[kDataDecode0 + kCompositeDepth], at)) {
            const f32 none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            writeEncoded(c, d, none);
            return true;
        }
    }
    f32 shares[2] = {0.0f, 0.0f};
    for (u32 k = 0; k < 2; ++k) {
        const u32 sampler = k == 0 ? kCompositeLocal : kCompositeGlobal;
        if (!samplerBound(c, sampler))
            continue;
        f32 texel[4];
        sampling.template first<1>(c, sampler, at, texel);
        shares[k] = saturate(texel[0]);
    }
    const f32 darkening =
        saturate((1.0f - (1.0f - shares[0]) * (1.0f - shares[1])) * d.values[kValComposite][0]);
    const f32 colour[4] = {darkening, darkening, darkening, darkening};
    writeEncoded(c, d, colour);
    return true;
}
template <class C> bool occlusionComposite(C& c) {
    PlainSampling sampling;
    return occlusionCompositeOf(c, sampling);
}

// ---- The composite's run, four pixels at once.
//
// Each lane by the pixel's own operations in their order: the far test by the depth's codes, the
// bilinear steps and sums of the two maps, the shares and the darkening. A group the lanes cannot
// take (a tap outside a map, pixels of differing v, a far coordinate) goes a pixel at a time.

// rowLinearStep of four coordinates at once; false where a lane lies past clampedCoord's range
// (or is not a number) or its steps leave the 32-bit integers.
[[gnu::always_inline]] inline bool linearSteps4(Lanes coord, f32 size, __m128i& low, Lanes& weight) {
    const Lanes range = {65536.0f, 65536.0f, 65536.0f, 65536.0f};
    const Lanes steps = (coord * size - 0.5f) * 256.0f + 0.5f;
    const Lanes limit = {2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f};
    const LaneMask held = (coord < range) & (-range < coord) & (steps < limit) & (-limit < steps);
    if (_mm_movemask_ps(__m128(held)) != 0xF)
        return false;
    // floorInt: one less where the truncation rounded up.
    const __m128i whole = _mm_cvttps_epi32(__m128(steps));
    const __m128i floor =
        _mm_add_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(whole), __m128(steps))));
    low = _mm_srai_epi32(floor, 8);
    // steps - low x 256, a whole number below 256: its quotient by 256 is exact as a product.
    weight = Lanes(_mm_cvtepi32_ps(_mm_and_si128(floor, _mm_set1_epi32(0xFF)))) * (1.0f / 256.0f);
    return true;
}

// linearShared<N> (linearKept's sums for 3) of four pixels that share v, one a lane: channel c of
// lane j in out[c][j]; false (nothing read) unless every lane's corners lie inside the level.
template <u32 N>
[[gnu::always_inline]] inline bool linearChannels4(const RowSampler& s, SharedRows& r, Lanes u, f32 v,
                                                   Lanes (&out)[N]) {
    const ChannelTables& t = *s.channels;
    r.take(s, v);
    if (!r.inside)
        return false;
    __m128i lowX;
    Lanes weightX;
    if (!linearSteps4(u, s.widthF, lowX, weightX))
        return false;
    const LaneMask stepX = weightX != 0.0f;
    // The upper corner's column, lowX + 1 where the lane steps, inside the level.
    const __m128i upper = _mm_sub_epi32(lowX, __m128i(stepX));
    const __m128i outside =
        _mm_or_si128(_mm_cmplt_epi32(lowX, _mm_setzero_si128()),
                     _mm_cmpgt_epi32(upper, _mm_set1_epi32(static_cast<s32>(s.width) - 1)));
    if (_mm_movemask_epi8(outside) != 0)
        return false;
    const Lanes wx0 = 1.0f - weightX, wx1 = weightX;
    const Lanes w[4] = {wx0 * r.wy[0], wx1 * r.wy[0], wx0 * r.wy[1], wx1 * r.wy[1]};
    // On a texel's centre the texel itself.
    const LaneMask alone = r.stepY ? LaneMask{0, 0, 0, 0} : ~stepX;
    // Channel c's sum from its corners' lanes (upper left, upper right, lower left, lower right).
    const auto sum = [&](u32 c, Lanes c0, Lanes c1, Lanes c2, Lanes c3) {
        Lanes total = c0 * w[0];
        total += c1 * w[1];
        total += c2 * w[2];
        total += c3 * w[3];
        out[c] = alone ? c0 : total;
    };
    const u8* rows[2] = {r.low, r.low + r.dy};
#if defined(__AVX__)
    // Channels that read as their byte / 255 (or 1 without one), their corners among the four columns
    // from the first lane's: the columns' words loaded whole, each channel converted in lanes once
    // a row and handed to the corners by index.
    const s32 base = _mm_cvtsi128_si32(lowX);
    const __m128i low = _mm_sub_epi32(lowX, _mm_set1_epi32(base)),
                  high = _mm_sub_epi32(upper, _mm_set1_epi32(base));
    if (t.unitChannels && base + 3 < static_cast<s32>(s.width) &&
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi32(low, _mm_setzero_si128()),
                                       _mm_cmpgt_epi32(high, _mm_set1_epi32(3)))) == 0) {
        const __m128i top =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + static_cast<size_t>(base) * 4));
        const __m128i bottom =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + static_cast<size_t>(base) * 4));
        for (u32 c = 0; c < N; ++c) {
            if (t.mask[c] == 0) {
                const Lanes one = Lanes(_mm_set1_ps(t.value[c][0]));
                sum(c, one, one, one, one);
                continue;
            }
            const __m128i shift = _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]));
#if defined(__AVX2__)
            // Both rows in one division: eight lanes divide as fast as four.
            const __m256i rowsWords = _mm256_set_m128i(bottom, top);
            const __m256 rowsValue =
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(rowsWords, shift),
                                                                  _mm256_set1_epi32(0xFF))),
                              _mm256_set1_ps(255.0f));
            const Lanes upperRow = Lanes(_mm256_castps256_ps128(rowsValue));
            const Lanes lowerRow = Lanes(_mm256_extractf128_ps(rowsValue, 1));
#else
            const __m128i byte = _mm_set1_epi32(0xFF);
            const Lanes upperRow =
                Lanes(_mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(top, shift), byte))) / 255.0f;
            const Lanes lowerRow =
                Lanes(_mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(bottom, shift), byte))) / 255.0f;
#endif
            sum(c, Lanes(_mm_permutevar_ps(__m128(upperRow), low)),
                Lanes(_mm_permutevar_ps(__m128(upperRow), high)),
                Lanes(_mm_permutevar_ps(__m128(lowerRow), low)),
                Lanes(_mm_permutevar_ps(__m128(lowerRow), high)));
        }
        return true;
    }
#endif
#if defined(__AVX2__)
    // The corners' words and their channels' table entries gathered in lanes.
    __m128i words[4]; // by corner
    for (u32 k = 0; k < 4; ++k)
        words[k] =
            _mm_i32gather_epi32(reinterpret_cast<const int*>(rows[k / 2]), (k & 1) != 0 ? upper : lowX, 4);
    for (u32 c = 0; c < N; ++c) {
        const __m128i shift = _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]));
        const __m128i mask = _mm_set1_epi32(static_cast<s32>(t.mask[c]));
        const auto corner = [&](u32 k) {
            return Lanes(
                _mm_i32gather_ps(t.value[c], _mm_and_si128(_mm_srl_epi32(words[k], shift), mask), 4));
        };
        sum(c, corner(0), corner(1), corner(2), corner(3));
    }
#else
    alignas(16) s32 lows[4], highs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), lowX);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), upper);
    const auto word = [&](const u8* row, s32 x) {
        u32 texel;
        std::memcpy(&texel, row + static_cast<size_t>(x) * 4, 4);
        return texel;
    };
    const auto channel = [&](u32 texel, u32 c) { return t.value[c][(texel >> t.shift[c]) & t.mask[c]]; };
    u32 words[4][4]; // by corner, then lane
    for (u32 j = 0; j < 4; ++j)
        for (u32 k = 0; k < 4; ++k)
            words[k][j] = word(rows[k / 2], (k & 1) != 0 ? highs[j] : lows[j]);
    for (u32 c = 0; c < N; ++c) {
        const auto corner = [&](u32 k) {
            return Lanes{channel(words[k][0], c), channel(words[k][1], c), channel(words[k][2], c),
                         channel(words[k][3], c)};
        };
        sum(c, corner(0), corner(1), corner(2), corner(3));
    }
#endif
    return true;
}

#if defined(__AVX2__)
// linearSteps4 of eight coordinates.
[[gnu::always_inline]] inline bool linearSteps8(__m256 coord, f32 size, __m256i& low, __m256& weight) {
    const __m256 range = _mm256_set1_ps(65536.0f), limit = _mm256_set1_ps(2147483520.0f);
    const __m256 steps = _mm256_add_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(coord, _mm256_set1_ps(size)), _mm256_set1_ps(0.5f)),
                      _mm256_set1_ps(256.0f)),
        _mm256_set1_ps(0.5f));
    const __m256 negative = _mm256_set1_ps(-0.0f);
    const __m256 held =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(coord, range, _CMP_LT_OQ),
                                    _mm256_cmp_ps(_mm256_xor_ps(range, negative), coord, _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(steps, limit, _CMP_LT_OQ),
                                    _mm256_cmp_ps(_mm256_xor_ps(limit, negative), steps, _CMP_LT_OQ)));
    if (_mm256_movemask_ps(held) != 0xFF)
        return false;
    const __m256i whole = _mm256_cvttps_epi32(steps);
    const __m256i floor = _mm256_add_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), steps, _CMP_GT_OQ)));
    low = _mm256_srai_epi32(floor, 8);
    weight = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(floor, _mm256_set1_epi32(0xFF))),
                           _mm256_set1_ps(1.0f / 256.0f));
    return true;
}

// linearChannels4 of eight pixels that share v.
template <u32 N>
[[gnu::always_inline]] inline bool linearChannels8(const RowSampler& s, SharedRows& r, __m256 u, f32 v,
                                                   __m256 (&out)[N]) {
    const ChannelTables& t = *s.channels;
    r.take(s, v);
    if (!r.inside)
        return false;
    __m256i lowX;
    __m256 weightX;
    if (!linearSteps8(u, s.widthF, lowX, weightX))
        return false;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 stepX = _mm256_cmp_ps(weightX, zero, _CMP_NEQ_UQ);
    const __m256i upper = _mm256_sub_epi32(lowX, _mm256_castps_si256(stepX));
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), lowX),
                        _mm256_cmpgt_epi32(upper, _mm256_set1_epi32(static_cast<s32>(s.width) - 1)));
    if (!_mm256_testz_si256(outside, outside))
        return false;
    const __m256 wx0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), weightX), wx1 = weightX;
    const __m256 wy0 = _mm256_set1_ps(r.wy[0]), wy1 = _mm256_set1_ps(r.wy[1]);
    const __m256 w[4] = {_mm256_mul_ps(wx0, wy0), _mm256_mul_ps(wx1, wy0), _mm256_mul_ps(wx0, wy1),
                         _mm256_mul_ps(wx1, wy1)};
    const __m256 alone = r.stepY ? zero : _mm256_cmp_ps(weightX, zero, _CMP_EQ_OQ);
    const auto sum = [&](u32 c, __m256 c0, __m256 c1, __m256 c2, __m256 c3) {
        __m256 total = _mm256_mul_ps(c0, w[0]);
        total = _mm256_add_ps(total, _mm256_mul_ps(c1, w[1]));
        total = _mm256_add_ps(total, _mm256_mul_ps(c2, w[2]));
        total = _mm256_add_ps(total, _mm256_mul_ps(c3, w[3]));
        out[c] = _mm256_blendv_ps(total, c0, alone);
    };
    const u8* rows[2] = {r.low, r.low + r.dy};
    const s32 base = _mm_cvtsi128_si32(_mm256_castsi256_si128(lowX));
    const __m256i low = _mm256_sub_epi32(lowX, _mm256_set1_epi32(base)),
                  high = _mm256_sub_epi32(upper, _mm256_set1_epi32(base));
    const __m256i apart = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), low),
                                          _mm256_cmpgt_epi32(high, _mm256_set1_epi32(7)));
    if (t.unitChannels && base + 7 < static_cast<s32>(s.width) && _mm256_testz_si256(apart, apart)) {
        // The eight columns from the first lane's loaded whole, each channel converted once a row.
        const __m256i top =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + static_cast<size_t>(base) * 4));
        const __m256i bottom =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + static_cast<size_t>(base) * 4));
        for (u32 c = 0; c < N; ++c) {
            if (t.mask[c] == 0) {
                const __m256 one = _mm256_set1_ps(t.value[c][0]);
                sum(c, one, one, one, one);
                continue;
            }
            const __m128i shift = _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]));
            const auto unit = [&](__m256i words) {
                return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(words, shift),
                                                                         _mm256_set1_epi32(0xFF))),
                                     _mm256_set1_ps(255.0f));
            };
            const __m256 upperRow = unit(top), lowerRow = unit(bottom);
            sum(c, _mm256_permutevar8x32_ps(upperRow, low), _mm256_permutevar8x32_ps(upperRow, high),
                _mm256_permutevar8x32_ps(lowerRow, low), _mm256_permutevar8x32_ps(lowerRow, high));
        }
        return true;
    }
    __m256i words[4]; // by corner
    for (u32 k = 0; k < 4; ++k)
        words[k] =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(rows[k / 2]), (k & 1) != 0 ? upper : lowX, 4);
    for (u32 c = 0; c < N; ++c) {
        const __m128i shift = _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]));
        const __m256i mask = _mm256_set1_epi32(static_cast<s32>(t.mask[c]));
        const auto corner = [&](u32 k) {
            return _mm256_i32gather_ps(t.value[c], _mm256_and_si256(_mm256_srl_epi32(words[k], shift), mask),
                                       4);
        };
        sum(c, corner(0), corner(1), corner(2), corner(3));
    }
    return true;
}

// saturateLanes of eight.
[[gnu::always_inline]] inline __m256 saturateLanes8(__m256 x) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 upper = _mm256_blendv_ps(one, x, _mm256_cmp_ps(x, one, _CMP_LT_OQ));
    return _mm256_blendv_ps(zero, upper, _mm256_cmp_ps(upper, zero, _CMP_GT_OQ));
}

// The u of eight pixels of a run from `first`, false unless they share v (into `v`).
[[gnu::always_inline]] inline bool sharedV8(const RowShading& row, u32 first, __m256& u, f32& v) {
    // The pixels' first inputs by their place in the run (no table of pointers to store and read
    // back), their v compared by bits with no branch but the last.
    const auto in = [&](u32 j) { return row.inputs[first + j][0]; };
    const u32 bits = std::bit_cast<u32>(in(0)[1]);
    u32 apart = 0;
#pragma GCC unroll 7
    for (u32 j = 1; j < 8; ++j)
        apart |= std::bit_cast<u32>(in(j)[1]) ^ bits;
    if (apart != 0)
        return false;
    u = _mm256_setr_ps(in(0)[0], in(1)[0], in(2)[0], in(3)[0], in(4)[0], in(5)[0], in(6)[0], in(7)[0]);
    v = in(0)[1];
    return true;
}
#endif

// saturate lane by lane: not a number becomes 1.
[[gnu::always_inline]] inline Lanes saturateLanes(Lanes x) {
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes upper = x < 1.0f ? x : one;
    return upper > 0.0f ? upper : zero;
}

[[gnu::flatten]] void occlusionCompositeRun(RowShading& row) {
    if (row.count == 0)
        return;
    if (row.inputCount == 0) {
        sharedRowsRun<1, occlusionCompositeOf<RowPixel, RunSampling<1>>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const u32 depthWord = d.words[kDataDecode0 + kCompositeDepth];
    const RowSampler& depth = rowSampler(head, kCompositeDepth);
    const bool depthBound = samplerBound(head, kCompositeDepth);
    const bool depthByCodes = (depthWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(depth);
    constexpr u32 kMaps[2] = {kCompositeLocal, kCompositeGlobal};
    bool bound[2], lanes[2];
    for (u32 k = 0; k < 2; ++k) {
        const RowSampler& s = rowSampler(head, kMaps[k]);
        bound[k] = samplerBound(head, kMaps[k]);
        lanes[k] = s.kind == RowSampler::Kind::Linear && !s.lod && s.channels->texelBytes == 4;
    }
    const f32 intensity = d.values[kValComposite][0];
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    RunSampling<1> sampling;
    const auto four = [&](u32 first) {
        const u32 n = std::min(4u, row.count - first);
        // Lanes past the run repeat its last pixel.
        const auto input = [&](u32 j) { return row.inputs[first + std::min(j, n - 1)][0]; };
        const Lanes u = {input(0)[0], input(1)[0], input(2)[0], input(3)[0]};
        const Lanes v = {input(0)[1], input(1)[1], input(2)[1], input(3)[1]};
        const auto pixel = [&](u32 j) {
            return RowPixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
        };
        // The lanes before the far plane.
        u32 near = 0xF;
        if (depthBound) {
            __m128i codes;
            if (depthByCodes && depthCodesAt4(depth, u, v, codes)) {
                near = static_cast<u32>(
                    _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(codes, _mm_set1_epi32(0xFFFFFF)))));
            } else {
                near = 0;
                for (u32 j = 0; j < n; ++j) {
                    RowPixel p = pixel(j);
                    const f32 at[4] = {u[j], v[j], 0.0f, 0.0f};
                    near |= beforeFar(p, kCompositeDepth, depthWord, at) ? 1u << j : 0u;
                }
            }
        }
        const bool sharedV = std::bit_cast<u32>(input(0)[1]) == std::bit_cast<u32>(input(3)[1]) &&
                             std::bit_cast<u32>(input(0)[1]) == std::bit_cast<u32>(input(1)[1]) &&
                             std::bit_cast<u32>(input(0)[1]) == std::bit_cast<u32>(input(2)[1]);
        Lanes shares[2] = {};
        for (u32 k = 0; k < 2; ++k) {
            if (!bound[k])
                continue;
            Lanes red[1] = {{0.0f, 0.0f, 0.0f, 0.0f}};
            if (!lanes[k] || !sharedV ||
                !linearChannels4(rowSampler(head, kMaps[k]), sampling.rows[kMaps[k]], u, v[0], red)) {
                for (u32 j = 0; j < n; ++j) {
                    if ((near >> j & 1u) == 0)
                        continue;
                    RowPixel p = pixel(j);
                    const f32 at[4] = {u[j], v[j], 0.0f, 0.0f};
                    f32 texel[4];
                    sampling.first<1>(p, kMaps[k], at, texel);
                    red[0][j] = texel[0];
                }
            }
            shares[k] = saturateLanes(red[0]);
        }
        const Lanes darkening = saturateLanes((1.0f - (1.0f - shares[0]) * (1.0f - shares[1])) * intensity);
        for (u32 j = 0; j < n; ++j) {
            const f32 value = (near >> j & 1u) != 0 ? darkening[j] : 0.0f;
            const f32 colour[4] = {value, value, value, value};
            copyColour(colour, row.colours[first + j]);
            row.results[first + j] = result;
        }
    };
#if defined(__AVX2__)
    // Eight pixels that share v, each map's corners in lanes and the far test by the depth's codes;
    // false, nothing written, where four at a time take them.
    const auto eight = [&](u32 first) {
        __m256 u;
        f32 v;
        if (!sharedV8(row, first, u, v))
            return false;
        // All bits set in the lanes before the far plane.
        __m256 near = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        if (depthBound) {
            __m256i codes;
            if (!depthByCodes || !depthCodesAt8(depth, u, v, codes))
                return false;
            near = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(0xFFFFFF), codes));
        }
        __m256 shares[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        for (u32 k = 0; k < 2; ++k) {
            if (!bound[k])
                continue;
            __m256 red[1];
            if (!lanes[k] || !linearChannels8(rowSampler(head, kMaps[k]), sampling.rows[kMaps[k]], u, v, red))
                return false;
            shares[k] = saturateLanes8(red[0]);
        }
        const __m256 one = _mm256_set1_ps(1.0f);
        // Past the far plane +0, as the four-pixel form writes; each lane spread over its pixel's
        // channels in registers.
        const __m256 darkening = _mm256_and_ps(
            near,
            saturateLanes8(_mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, shares[0]),
                                                                          _mm256_sub_ps(one, shares[1]))),
                                         _mm256_set1_ps(intensity))));
        const __m128 low = _mm256_castps256_ps128(darkening), high = _mm256_extractf128_ps(darkening, 1);
        f32(*colours)[4] = row.colours + first;
        _mm_storeu_ps(colours[0], _mm_permute_ps(low, 0x00));
        _mm_storeu_ps(colours[1], _mm_permute_ps(low, 0x55));
        _mm_storeu_ps(colours[2], _mm_permute_ps(low, 0xAA));
        _mm_storeu_ps(colours[3], _mm_permute_ps(low, 0xFF));
        _mm_storeu_ps(colours[4], _mm_permute_ps(high, 0x00));
        _mm_storeu_ps(colours[5], _mm_permute_ps(high, 0x55));
        _mm_storeu_ps(colours[6], _mm_permute_ps(high, 0xAA));
        _mm_storeu_ps(colours[7], _mm_permute_ps(high, 0xFF));
        std::fill(row.results + first, row.results + first + 8, result);
        return true;
    };
#endif
    for (u32 first = 0; first < row.count;) {
#if defined(__AVX2__)
        if (first + 8 <= row.count && eight(first)) {
            first += 8;
            continue;
        }
#endif
        four(first);
        first += 4;
    }
}

// The scene's colour at the surface a bounce sample found, times its weight, into `sum`.
template <class C> void addBounce(C& c, const RoutineDrawData& d, f32 su, f32 sv, f32 weight, f32 sum[3]) {
    const f32 at[4] = {su, sv, 0.0f, 0.0f};
    f32 colour[4];
    sampleFirst<3>(c, kOccColourSampler, at, colour);
    decodeColour(d.words[kDataDecode0 + kOccColourSampler], colour);
    for (u32 k = 0; k < 3; ++k)
        sum[k] += colour[k] * weight;
}

template <class C> bool occlusionBounce(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    PixelFrame f;
    if (!pixelFrame(c, d, f)) {
        writeAll(c, 0.0f);
        return true;
    }
    const f32 *p = f.p, *n = f.n, *t = f.t, *b = f.b;
    const f32 radius = f.radius;
    const f32* terms = d.values[kValTerms];
    const f32* limits = d.values[kValLimits];
    const u32 count = static_cast<u32>(limits[2]);
    const f32* proj = d.values[kValProject];
    const f32* rect = d.values[kValRect];
    const bool coloured = samplerBound(c, kOccColourSampler);
    f32 sum[3] = {0.0f, 0.0f, 0.0f};
    if (radius > 0.0f && coloured)
        for (u32 i = 0; i < count; ++i) {
            const f32* dir = directionOf(c, d, i);
            f32 s[3];
            for (u32 k = 0; k < 3; ++k)
                s[k] = p[k] + radius * (dir[0] * t[k] + dir[1] * n[k] + dir[2] * b[k]);
            if (!(s[2] < 0.0f))
                continue;
            const f32 su = std::clamp(proj[0] * s[0] / s[2] + proj[2], rect[0], rect[2]);
            const f32 sv = std::clamp(proj[1] * s[1] / s[2] + proj[3], rect[1], rect[3]);
            const f32 zs = pointRed(c, kOccDepthSampler, su, sv);
            if (!isSurface(zs))
                continue;
            f32 q[3];
            viewPoint(d, su, sv, zs, q);
            f32 w[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const f32 distance = normalise3(w);
            if (!(distance >= kNormaliseEpsilon))
                continue;
            // A surface past the fall-off or behind the pixel's own sends nothing: its normal is
            // not read (the form's first factor is 0, its second finite).
            const f32 base = 1.0f - distance * terms[2] / radius;
            const f32 facing = std::max(0.0f, dot3(n, w));
            if (!(base > 0.0f) || !(facing > 0.0f))
                continue;
            f32 nq[3];
            if (!mapNormal(c, kOccHalfNormalSampler, su, sv, nq)) {
                for (u32 k = 0; k < 3; ++k)
                    nq[k] = -q[k];
                normalise3(nq);
            }
            const f32 form = facing * std::max(0.0f, -dot3(nq, w));
            if (!(form > 0.0f))
                continue;
            addBounce(c, d, su, sv, form * std::pow(base, terms[1]), sum);
        }
    const f32 out[4] = {sum[0] * terms[3], sum[1] * terms[3], sum[2] * terms[3], 1.0f};
    writeOutputZero(c, out);
    return true;
}

// ---- The occlusion and bounce runs, eight pixels at a time.
//
// A run's pixels are taken eight at once, one a lane, and their directions one after another: the
// pixels' frames, their sample points and map coordinates, and the bounce's surface points,
// distances and unit vectors, are each worked out for the eight at once, every lane by the same
// operations in the same order as the pixel's own loop (the divisions and the root are exact lane
// by lane). The reads the lanes cannot take, the normals and the powers stay a lane at a time;
// each pixel's sum takes its directions in their order, so every sum is taken as it was.

constexpr u32 kGroupLanes = 8;

// A group's eight lanes (WideLanes): their functions are this file's own and inlined, so how
// eight lanes pass without AVX matters to no other code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The texture coordinates of pixels `first` to first + n - 1 of a run, one a lane; lanes past
// the run's end repeat its last pixel. (Put together in registers: lanes stored one by one and
// read back whole wait for each store.)
[[gnu::always_inline]] inline void runCoordinates8(const RowShading& row, u32 first, u32 n, WideLanes& u,
                                                   WideLanes& v) {
    const auto at = [&](u32 j) { return row.inputs[first + std::min(j, n - 1)][0]; };
    const f32 *a0 = at(0), *a1 = at(1), *a2 = at(2), *a3 = at(3), *a4 = at(4), *a5 = at(5), *a6 = at(6),
              *a7 = at(7);
    u = WideLanes{a0[0], a1[0], a2[0], a3[0], a4[0], a5[0], a6[0], a7[0]};
    v = WideLanes{a0[1], a1[1], a2[1], a3[1], a4[1], a5[1], a6[1], a7[1]};
}

// The lanes set in `m`, by bit.
[[gnu::always_inline]] inline u32 wideBits(WideInts m) {
#if defined(__AVX__)
    return static_cast<u32>(_mm256_movemask_ps(__m256(m)));
#else
    u32 bits = 0;
    for (u32 j = 0; j < kGroupLanes; ++j)
        bits |= (m[j] < 0 ? 1u : 0u) << j;
    return bits;
#endif
}
[[gnu::always_inline]] inline WideLanes wideRoot(WideLanes x) {
#if defined(__AVX__)
    return WideLanes(_mm256_sqrt_ps(__m256(x)));
#else
    for (u32 j = 0; j < kGroupLanes; ++j)
        x[j] = std::sqrt(x[j]);
    return x;
#endif
}
// std::clamp(x, low, high) for low <= high lane by lane: not a number stays itself.
[[gnu::always_inline]] inline WideLanes wideHeld(WideLanes x, f32 low, f32 high) {
#if defined(__AVX__)
    return WideLanes(_mm256_max_ps(_mm256_set1_ps(low), _mm256_min_ps(_mm256_set1_ps(high), __m256(x))));
#else
    for (u32 j = 0; j < kGroupLanes; ++j) {
        const f32 below = high < x[j] ? high : x[j];
        x[j] = low > below ? low : below;
    }
    return x;
#endif
}
[[gnu::always_inline]] inline WideInts wideSurface(WideLanes z) {
    return (z > -1e37f) & (z < 1e37f);
}

// The draw's directions, each (x, y, z), read once a run.
struct RunDirections {
    u32 count = 0;
    f32 at[kMaxDirections][3];
};
void runDirections(const RowPixel& p, const RoutineDrawData& d, RunDirections& out) {
    out.count = static_cast<u32>(d.values[kValLimits][2]);
    for (u32 i = 0; i < out.count; ++i)
        std::copy_n(directionOf(p, d, i), 3, out.at[i]);
}

[[gnu::always_inline]] inline const SamplerSetup* floatMapAt(const RowPixel& p, u32 sampler) {
    return shadow::floatMapOf(shadow::pixelSamplersOf(p), sampler);
}

// shadow::floatMapIndices of eight coordinates, lane by lane its operations.
[[gnu::always_inline]] inline void floatMapIndices8(u32 address, WideLanes coord, u32 size, u32 wanted,
                                                    s32 out[8]) {
#if defined(__AVX2__)
    const __m256 steps =
        _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(__m256(coord), _mm256_set1_ps(static_cast<f32>(size))),
                                    _mm256_set1_ps(256.0f)),
                      _mm256_set1_ps(0.5f));
    __m256i whole = _mm256_cvttps_epi32(steps);
    whole = _mm256_add_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), steps, _CMP_GT_OQ)));
    const __m256i index = _mm256_srai_epi32(whole, 8);
    const __m256i inside =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), index),
                            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<s32>(size)), index));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), index);
    const u32 taken = static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(inside))) & wanted;
    if (taken == wanted)
        return;
    for (u32 lane = 0; lane < kGroupLanes; ++lane)
        if ((wanted & ~taken) >> lane & 1u)
            out[lane] = static_cast<s32>(shadow::floatMapIndex(address, coord[lane], size));
#else
    for (u32 h = 0; h < 2; ++h) {
        const __m128 half = _mm_setr_ps(coord[4 * h], coord[4 * h + 1], coord[4 * h + 2], coord[4 * h + 3]);
        shadow::floatMapIndices(address, half, size, wanted >> (4 * h) & 0xFu, out + 4 * h);
    }
#endif
}
// The texel indices a point sample takes at eight coordinates along an axis of `size` texels, as
// pointTexel takes them from clampedCoord; the lanes whose index lies inside the axis by bit (a lane
// whose steps leave the 32-bit integers is not one).
[[gnu::always_inline]] inline u32 pointTexels8(WideLanes coord, f32 sizeF, u32 size, s32 out[8]) {
#if defined(__AVX2__)
    const WideLanes low = WideLanes{} - 65536.0f, high = WideLanes{} + 65536.0f;
    WideLanes held = coord < low ? low : (high < coord ? high : coord);
    held = (coord - coord) == 0.0f ? held : WideLanes{}; // not finite: 0
    const WideLanes x = held * sizeF * 256.0f + 0.5f;
    const WideLanes limit = WideLanes{} + 2147483520.0f;
    const u32 fits = wideBits((x < limit) & (-limit < x));
    __m256i whole = _mm256_cvttps_epi32(__m256(x));
    // floorInt: one less where the truncation rounded up.
    whole = _mm256_add_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), __m256(x), _CMP_GT_OQ)));
    const __m256i index = _mm256_srai_epi32(whole, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), index);
    const __m256i inside =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), index),
                            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<s32>(size)), index));
    return fits & static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
#else
    u32 inside = 0;
    for (u32 j = 0; j < kGroupLanes; ++j) {
        const s64 i = pointTexel(clampedCoord(coord[j]), sizeF);
        out[j] = static_cast<s32>(i);
        inside |= (i >= 0 && i < static_cast<s64>(size) ? 1u : 0u) << j;
    }
    return inside;
#endif
}

// A float map's texels at eight map coordinates, each as pointRed reads it, for the lanes set in
// `want` (the others 0): their texel indices worked out in lanes, a texel outside the map by the
// map's address modes (negative: the border). `Along`: the lanes are a run's pixels, whose texels
// mostly lie one after another along a row of the map, then loaded whole.
template <bool Along = false>
[[gnu::always_inline]] inline WideLanes floatTexels8(RowPixel& c, const SamplerSetup* map, u32 sampler,
                                                     WideLanes u, WideLanes v, u32 want) {
    WideLanes out = {};
    if (map == nullptr) {
        for (u32 j = 0; j < kGroupLanes; ++j)
            if ((want >> j & 1u) != 0)
                out[j] = pointRed(c, sampler, u[j], v[j]);
        return out;
    }
    s32 columns[8], rows[8];
    floatMapIndices8(map->address[0], u, map->floatWidth, want, columns);
    floatMapIndices8(map->address[1], v, map->floatHeight, want, rows);
#if defined(__AVX2__)
    if constexpr (Along) {
        const s32 base = columns[0], line = rows[0];
        if (want == 0xFFu && map->floatTexelBytes == sizeof(f32) && base >= 0 && line >= 0 &&
            base + 7 < static_cast<s32>(map->floatWidth)) {
            const __m256i apart = _mm256_or_si256(
                _mm256_xor_si256(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns)),
                    _mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows)),
                                 _mm256_set1_epi32(line)));
            if (_mm256_testz_si256(apart, apart))
                return WideLanes(_mm256_loadu_ps(reinterpret_cast<const f32*>(
                    map->floatBits + static_cast<size_t>(line) * map->floatPitch +
                    static_cast<size_t>(base) * sizeof(f32))));
        }
    }
#endif
    const auto texel = [&](u32 k) {
        if ((want >> k & 1u) == 0)
            return 0.0f;
        const s32 column = columns[k], row = rows[k];
        if (column < 0 || row < 0)
            return map->border[0];
        f32 z;
        std::memcpy(&z,
                    map->floatBits + static_cast<size_t>(row) * map->floatPitch +
                        static_cast<size_t>(column) * map->floatTexelBytes,
                    sizeof z);
        return z;
    };
    return WideLanes{texel(0), texel(1), texel(2), texel(3), texel(4), texel(5), texel(6), texel(7)};
}

// occlusionNormals for a run, each lane by the pixel's operations in their order; the depths read
// straight from a float map.
[[gnu::flatten]] void occlusionNormalsRun(RowShading& row) {
    if (row.count == 0)
        return;
    const RoutineDrawData& d = *row.context->drawData;
    RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const SamplerSetup* map = floatMapAt(head, kOccDepthSampler);
    if (row.inputCount == 0 || (d.words[kWordReady] & 2u) == 0 || map == nullptr) {
        runForm<occlusionNormals<RowPixel>>(row);
        return;
    }
    const f32* texel = d.values[kValTexel];
    const f32* proj = d.values[kValProject];
    const f32 facing[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    const WideInts magnitude = WideInts{} + 0x7FFFFFFF;
    // Eight pixels at once, one a lane: lanes past the run's end repeat its last pixel and are not
    // written.
    for (u32 first = 0; first < row.count; first += kGroupLanes) {
        const u32 n = std::min(kGroupLanes, row.count - first);
        WideLanes u, v;
        runCoordinates8(row, first, n, u, v);
        const WideLanes z = floatTexels8<true>(head, map, kOccDepthSampler, u, v, 0xFFu);
        const WideInts surface = wideSurface(z);
        const WideLanes px = z * (u - proj[2]) / proj[0], py = z * (v - proj[3]) / proj[1];
        // On each axis the step to the neighbour nearer in depth (a missing one is never nearer).
        WideLanes step[2][3] = {};
        WideInts found[2] = {};
        for (u32 axis = 0; axis < 2; ++axis) {
            WideLanes best = WideLanes{} + FLT_MAX;
            for (const f32 side : {1.0f, -1.0f}) {
                const WideLanes nu = u + (axis == 0 ? side * texel[0] : 0.0f);
                const WideLanes nv = v + (axis == 1 ? side * texel[1] : 0.0f);
                const WideLanes nz = floatTexels8<true>(head, map, kOccDepthSampler, nu, nv, 0xFFu);
                const WideLanes gap = std::bit_cast<WideLanes>(std::bit_cast<WideInts>(nz - z) & magnitude);
                const WideInts take = wideSurface(nz) & (gap < best);
                best = take ? gap : best;
                const WideLanes qx = nz * (nu - proj[2]) / proj[0], qy = nz * (nv - proj[3]) / proj[1];
                step[axis][0] = take ? side * (qx - px) : step[axis][0];
                step[axis][1] = take ? side * (qy - py) : step[axis][1];
                step[axis][2] = take ? side * (nz - z) : step[axis][2];
                found[axis] |= take;
            }
        }
        const WideLanes* a = step[0];
        const WideLanes* b = step[1];
        const WideInts both = found[0] & found[1];
        const WideLanes zero = {};
        WideLanes nx = both ? a[1] * b[2] - a[2] * b[1] : zero;
        WideLanes ny = both ? a[2] * b[0] - a[0] * b[2] : zero;
        WideLanes nz = both ? a[0] * b[1] - a[1] * b[0] : zero;
        const WideLanes length = wideRoot(nx * nx + ny * ny + nz * nz);
        const WideInts divided = length >= kNormaliseEpsilon;
        nx = divided ? nx / length : nx;
        ny = divided ? ny / length : ny;
        nz = divided ? nz / length : nz;
        const WideInts flat = length < kNormaliseEpsilon;
        const WideInts away = nx * px + ny * py + nz * z > 0.0f;
        nx = away ? -nx : nx;
        ny = away ? -ny : ny;
        nz = away ? -nz : nz;
        const WideLanes ox = nx * 0.5f + 0.5f, oy = ny * 0.5f + 0.5f, oz = nz * 0.5f + 0.5f;
        const u32 written = wideBits(surface & ~flat);
        for (u32 j = 0; j < n; ++j) {
            RowPixel pixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
            row.results[first + j] = kRowAsIs;
            if ((written >> j & 1u) == 0) {
                writeOutputZero(pixel, facing);
                continue;
            }
            const f32 out[4] = {ox[j], oy[j], oz[j], 1.0f};
            writeOutputZero(pixel, out);
        }
    }
}

// The frames of eight pixels of a run, one a lane, as pixelFrame gives them: the view point, the
// unit normal, the normal's frame and the radius; which pixels have a surface by bit.
struct FrameLanes {
    u32 found = 0;
    WideLanes radius, px, py, pz, nx, ny, nz, tx, ty, tz, bx, by, bz;
};

// The sample points S = P + r D of the lanes' pixels for direction D (in the frame t, n, b) and the
// map coordinates they project onto, held in the rectangle.
struct SamplePoints {
    WideLanes x, y, z, u, v;
};
[[gnu::always_inline]] inline SamplePoints samplePoints(const FrameLanes& f, const f32 dir[3],
                                                        const f32* proj, const f32* rect) {
    SamplePoints s;
    s.x = f.px + f.radius * (dir[0] * f.tx + dir[1] * f.nx + dir[2] * f.bx);
    s.y = f.py + f.radius * (dir[0] * f.ty + dir[1] * f.ny + dir[2] * f.by);
    s.z = f.pz + f.radius * (dir[0] * f.tz + dir[1] * f.nz + dir[2] * f.bz);
    s.u = wideHeld(proj[0] * s.x / s.z + proj[2], rect[0], rect[2]);
    s.v = wideHeld(proj[1] * s.y / s.z + proj[3], rect[1], rect[3]);
    return s;
}

// Pixel `first` + j of a run.
[[gnu::always_inline]] inline RowPixel runPixelAt(RowShading& row, u32 first, u32 j) {
    return RowPixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
}

// occlusion<BackFaces> for pixels `first` to first + n - 1 of a run.
template <bool BackFaces>
void occlusionRunPixels(RowShading& row, u32 first, u32 n, const RoutineDrawData& d,
                        const RunDirections& dirs, const FrameLanes& f) {
    RowPixel head = runPixelAt(row, first, 0);
    const bool backFaces = BackFaces && samplerBound(head, kOccBackSampler);
    const f32* terms = d.values[kValTerms];
    const f32* limits = d.values[kValLimits];
    const f32* proj = d.values[kValProject];
    const f32* rect = d.values[kValRect];
    const SamplerSetup* depthMap = floatMapAt(head, kOccDepthSampler);
    // The pixels that sample: a surface within a radius.
    const u32 sampling = f.found & wideBits(f.radius > 0.0f);
    WideLanes sum = {};
    // Every direction's points, surfaces and tests first, then the sums of the lanes kept: the
    // directions' divisions and reads overlap, no branch waits on them.
    struct Surfaces {
        WideLanes u, v, z, base;
    };
    Surfaces found[kMaxDirections];
    u32 keptOf[kMaxDirections];
    const u32 count = sampling != 0 ? dirs.count : 0;
    for (u32 i = 0; i < count; ++i) {
        const SamplePoints s = samplePoints(f, dirs.at[i], proj, rect);
        const u32 ahead = sampling & wideBits(s.z < 0.0f);
        const WideLanes zs = floatTexels8(head, depthMap, kOccDepthSampler, s.u, s.v, ahead);
        const WideLanes gap = zs - s.z;
        const WideLanes base = 1.0f - gap * terms[2] / f.radius;
        // The lanes the tests keep: each test is a filter of its own, so testing them first in
        // lanes leaves the sums as they were.
        keptOf[i] = ahead & wideBits(wideSurface(zs) & (gap > limits[1]) & (base > 0.0f));
        found[i] = Surfaces{s.u, s.v, s.z, base};
    }
    for (u32 i = 0; i < count; ++i) {
        const Surfaces& s = found[i];
        const WideLanes& base = s.base;
        for (u32 kept = keptOf[i]; kept != 0; kept &= kept - 1) {
            const u32 j = static_cast<u32>(std::countr_zero(kept));
            if (backFaces) {
                RowPixel pixel = runPixelAt(row, first, j);
                const f32 zb = pointRed(pixel, kOccBackSampler, s.u[j], s.v[j]);
                if (isSurface(zb) && s.z[j] < zb)
                    continue;
            }
            sum[j] += std::pow(base[j], terms[1]);
        }
    }
    for (u32 j = 0; j < n; ++j) {
        RowPixel pixel = runPixelAt(row, first, j);
        row.results[first + j] = kRowAsIs;
        writeAll(pixel, (f.found >> j & 1u) != 0 ? saturate(sum[j] * terms[3]) : 0.0f);
    }
}

// The words of a point-sampled map's four-byte texels at (columns, rows) for the lanes of `inside`
// (each inside the map), read with no branch on the lanes, into `words`; `shared` cleared unless
// they all hold the first's word. False, nothing read, where the lanes' offsets do not fit in
// 32 bits or the texels are not four bytes (or without AVX2).
[[gnu::always_inline]] inline bool
normalWordsOf8([[maybe_unused]] const RowSampler& s, [[maybe_unused]] u32 bytes, [[maybe_unused]] u32 inside,
               [[maybe_unused]] const s32 (&columns)[8], [[maybe_unused]] const s32 (&rows)[8],
               [[maybe_unused]] u64 (&words)[kGroupLanes], [[maybe_unused]] bool& shared) {
#if defined(__AVX2__)
    if (inside == 0 || bytes != 4 ||
        static_cast<size_t>(s.height) * s.rowPitch > static_cast<size_t>(INT32_MAX))
        return false;
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i lanes =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<s32>(inside)), bits), bits);
    // The lanes outside `inside` read the map's first texel.
    alignas(32) s32 at[8];
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(at),
        _mm256_and_si256(
            lanes, _mm256_add_epi32(
                       _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows)),
                                          _mm256_set1_epi32(static_cast<s32>(s.rowPitch))),
                       _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns)), 2))));
    alignas(32) u32 read[8];
#pragma GCC unroll 8
    for (u32 j = 0; j < 8; ++j)
        std::memcpy(&read[j], s.bits + at[j], sizeof read[j]);
    const __m256i loaded = _mm256_load_si256(reinterpret_cast<const __m256i*>(read));
    const __m256i same =
        _mm256_cmpeq_epi32(loaded, _mm256_set1_epi32(static_cast<s32>(read[std::countr_zero(inside)])));
    shared = shared && _mm256_testc_si256(same, lanes);
#pragma GCC unroll 8
    for (u32 j = 0; j < 8; ++j)
        words[j] = read[j];
    return true;
#else
    return false;
#endif
}

// occlusionBounce for pixels `first` to first + n - 1 of a run.
void bounceRunPixels(RowShading& row, u32 first, u32 n, const RoutineDrawData& d, const RunDirections& dirs,
                     const FrameLanes& f) {
    RowPixel head = runPixelAt(row, first, 0);
    const f32* terms = d.values[kValTerms];
    const f32* proj = d.values[kValProject];
    const f32* rect = d.values[kValRect];
    const SamplerSetup* depthMap = floatMapAt(head, kOccDepthSampler);
    const RowSampler& normals = rowSampler(head, kOccHalfNormalSampler);
    const bool pointNormals = normals.kind == RowSampler::Kind::Point;
    const u32 normalBytes = pointNormals ? normals.channels->texelBytes : 0;
    // The pixels that sample: a surface within a radius, and a colour to send.
    const u32 sampling = samplerBound(head, kOccColourSampler) ? f.found & wideBits(f.radius > 0.0f) : 0u;
    f32 sum[kGroupLanes][3] = {};
    // Every direction's points, surfaces and tests first, then the normals and sums of the lanes
    // kept: the directions' divisions and reads overlap, no branch waits on them.
    struct Surfaces {
        WideLanes u, v, qx, qy, z, wx, wy, wz, base, towards;
    };
    Surfaces found[kMaxDirections];
    u32 keptOf[kMaxDirections];
    const u32 count = sampling != 0 ? dirs.count : 0;
    for (u32 i = 0; i < count; ++i) {
        const SamplePoints s = samplePoints(f, dirs.at[i], proj, rect);
        const u32 ahead = sampling & wideBits(s.z < 0.0f);
        const WideLanes zs = floatTexels8(head, depthMap, kOccDepthSampler, s.u, s.v, ahead);
        const u32 live = ahead & wideBits(wideSurface(zs));
        // The surfaces' view points Q (viewPoint) and the unit vectors from P to them.
        const WideLanes qx = zs * (s.u - proj[2]) / proj[0], qy = zs * (s.v - proj[3]) / proj[1];
        WideLanes wx = qx - f.px, wy = qy - f.py, wz = zs - f.pz;
        const WideLanes distance = wideRoot(wx * wx + wy * wy + wz * wz);
        wx /= distance;
        wy /= distance;
        wz /= distance;
        const WideLanes base = 1.0f - distance * terms[2] / f.radius;
        const WideLanes towards = f.nx * wx + f.ny * wy + f.nz * wz;
        // The lanes the tests keep, from the lanes' masks: facing = max(0, towards) is above 0
        // just where towards is, and each test is a filter of its own.
        keptOf[i] = live & wideBits((distance >= kNormaliseEpsilon) & (base > 0.0f) & (towards > 0.0f));
        found[i] = Surfaces{s.u, s.v, qx, qy, zs, wx, wy, wz, base, towards};
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 kept = keptOf[i];
        if (kept == 0)
            continue;
        const Surfaces& s = found[i];
        const WideLanes &qx = s.qx, &qy = s.qy, &zs = s.z, &wx = s.wx, &wy = s.wy, &wz = s.wz, &base = s.base,
                        &towards = s.towards;
        // A point-sampled normals map's texels inside it, indexed in lanes.
        u32 inside = 0;
        s32 columns[8], rows[8];
        if (pointNormals)
            inside = kept & pointTexels8(s.u, normals.widthF, normals.width, columns) &
                     pointTexels8(s.v, normals.heightF, normals.height, rows);
        // The kept lanes' normals, then their form factors in lanes. Kept lanes that all lie inside
        // the map on one texel word (a floor's mostly do) share its normal.
        WideLanes nqx = {}, nqy = {}, nqz = {};
        u64 words[kGroupLanes];
        bool shared = inside == kept;
        const u32 lead = static_cast<u32>(std::countr_zero(kept));
        if (!normalWordsOf8(normals, normalBytes, inside, columns, rows, words, shared))
            for (u32 left = inside; left != 0; left &= left - 1) {
                const u32 j = static_cast<u32>(std::countr_zero(left));
                words[j] = texelWordAt(normals.bits + static_cast<size_t>(rows[j]) * normals.rowPitch +
                                           static_cast<size_t>(columns[j]) * normalBytes,
                                       normalBytes);
                shared &= words[j] == words[lead];
            }
        f32 one[3];
        if (shared && wordNormal(normals, words[lead], one)) {
            nqx = WideLanes{} + one[0];
            nqy = WideLanes{} + one[1];
            nqz = WideLanes{} + one[2];
        } else {
            for (u32 left = kept; left != 0; left &= left - 1) {
                const u32 j = static_cast<u32>(std::countr_zero(left));
                RowPixel pixel = runPixelAt(row, first, j);
                f32 nq[3];
                const bool mapped = (inside >> j & 1u) != 0
                                        ? wordNormal(normals, words[j], nq)
                                        : mapNormal(pixel, kOccHalfNormalSampler, s.u[j], s.v[j], nq);
                if (!mapped) {
                    nq[0] = -qx[j];
                    nq[1] = -qy[j];
                    nq[2] = -zs[j];
                    normalise3(nq);
                }
                nqx[j] = nq[0];
                nqy[j] = nq[1];
                nqz[j] = nq[2];
            }
        }
        // facing x max(0, -dot3(N_q, w)): max(0, x) is x above 0, else +0.
        const WideLanes away = -(nqx * wx + nqy * wy + nqz * wz);
        const WideLanes form = towards * (away > 0.0f ? away : WideLanes{});
        for (u32 sent = kept & wideBits(form > 0.0f); sent != 0; sent &= sent - 1) {
            const u32 j = static_cast<u32>(std::countr_zero(sent));
            RowPixel pixel = runPixelAt(row, first, j);
            addBounce(pixel, d, s.u[j], s.v[j], form[j] * std::pow(base[j], terms[1]), sum[j]);
        }
    }
    for (u32 j = 0; j < n; ++j) {
        RowPixel pixel = runPixelAt(row, first, j);
        row.results[first + j] = kRowAsIs;
        if ((f.found >> j & 1u) == 0) {
            writeAll(pixel, 0.0f);
            continue;
        }
        const f32 out[4] = {sum[j][0] * terms[3], sum[j][1] * terms[3], sum[j][2] * terms[3], 1.0f};
        writeOutputZero(pixel, out);
    }
}

// mapNormal of the lanes of `wanted` at (u, v), lane by lane its operations, where the normals map
// is point-sampled, its red, green and blue read as their bytes / 255 and the lanes' texels lie
// inside it on one row within eight columns: those columns' words loaded whole. The lanes it gave
// (`wanted` or none); a lane's normal in (x, y, z), and in `found` all bits set where it found one.
[[gnu::always_inline]] inline u32 rowNormals8([[maybe_unused]] const RowSampler& s,
                                              [[maybe_unused]] WideLanes u, [[maybe_unused]] WideLanes v,
                                              [[maybe_unused]] u32 wanted, [[maybe_unused]] WideLanes& x,
                                              [[maybe_unused]] WideLanes& y, [[maybe_unused]] WideLanes& z,
                                              [[maybe_unused]] WideInts& found) {
#if defined(__AVX2__)
    if (wanted == 0 || s.kind != RowSampler::Kind::Point || !s.channels->unitBytes)
        return 0;
    alignas(32) s32 columns[8], rows[8];
    if ((pointTexels8(u, s.widthF, s.width, columns) & pointTexels8(v, s.heightF, s.height, rows) & wanted) !=
        wanted)
        return 0;
    const u32 lead = static_cast<u32>(std::countr_zero(wanted));
    const s32 base = columns[lead], line = rows[lead];
    if (base + 7 >= static_cast<s32>(s.width))
        return 0;
    const __m256i lanes = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<s32>(wanted)),
                                                              _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
                                             _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128));
    const __m256i apart = _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(columns)),
                                           _mm256_set1_epi32(base));
    const __m256i off = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), apart),
                        _mm256_cmpgt_epi32(apart, _mm256_set1_epi32(7))),
        _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(rows)),
                                            _mm256_set1_epi32(line)),
                         _mm256_set1_epi32(-1)));
    if (!_mm256_testz_si256(off, lanes))
        return 0;
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
        s.bits + static_cast<size_t>(line) * s.rowPitch + static_cast<size_t>(base) * 4));
    const __m256i words = _mm256_permutevar8x32_epi32(loaded, _mm256_and_si256(apart, lanes));
    const ChannelTables& t = *s.channels;
    WideLanes n[3];
    for (u32 c = 0; c < 3; ++c) {
        const __m256i byte =
            _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(static_cast<s32>(t.shift[c]))),
                             _mm256_set1_epi32(0xFF));
        // normalOfTexel's terms of the channel's byte / 255.
        n[c] = WideLanes(_mm256_div_ps(_mm256_cvtepi32_ps(byte), _mm256_set1_ps(255.0f))) * 2.0f - 1.0f;
    }
    const WideLanes length = wideRoot(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const WideInts divided = length >= kNormaliseEpsilon;
    const WideInts taken = WideInts(lanes);
    x = taken ? (divided ? n[0] / length : n[0]) : x;
    y = taken ? (divided ? n[1] / length : n[1]) : y;
    z = taken ? (divided ? n[2] / length : n[2]) : z;
    found = taken ? divided : found;
    return wanted;
#else
    return 0;
#endif
}

// pixelFrame of `n` (1 to 8) pixels of a run from `first` at once, one a lane (lanes past `n`
// repeat the last pixel): each lane by the pixel's operations in their order, the depth read
// straight from a float map, the map's normal a lane at a time. Lanes without a surface hold
// anything.
void pixelFrames(RowShading& row, const RoutineDrawData& d, u32 first, u32 n, FrameLanes& out) {
    RowPixel head{row, first, row.inputs[first], row.inputCount, kRowOutputs};
    const SamplerSetup* map = floatMapAt(head, kOccDepthSampler);
    if ((d.words[kWordReady] & 2u) == 0 || map == nullptr) {
        out.found = 0;
        for (u32 j = 0; j < n; ++j) {
            RowPixel pixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
            PixelFrame f;
            if (!pixelFrame(pixel, d, f))
                continue;
            out.found |= 1u << j;
            out.radius[j] = f.radius;
            out.px[j] = f.p[0], out.py[j] = f.p[1], out.pz[j] = f.p[2];
            out.nx[j] = f.n[0], out.ny[j] = f.n[1], out.nz[j] = f.n[2];
            out.tx[j] = f.t[0], out.ty[j] = f.t[1], out.tz[j] = f.t[2];
            out.bx[j] = f.b[0], out.by[j] = f.b[1], out.bz[j] = f.b[2];
        }
        return;
    }
    WideLanes u, v;
    runCoordinates8(row, first, n, u, v);
    const WideLanes z = floatTexels8<true>(head, map, kOccDepthSampler, u, v, 0xFFu);
    const u32 found = wideBits(wideSurface(z)) & ((1u << n) - 1);
    out.found = found;
    if (found == 0)
        return;
    const f32* proj = d.values[kValProject];
    const WideLanes px = z * (u - proj[2]) / proj[0], py = z * (v - proj[3]) / proj[1];
    // The normals map's, else towards the eye.
    WideLanes mx = {}, my = {}, mz = {};
    WideInts fromMap = {};
    u32 left = found;
    left &= ~rowNormals8(rowSampler(head, kOccNormalSampler), u, v, found, mx, my, mz, fromMap);
    for (; left != 0; left &= left - 1) {
        const u32 j = static_cast<u32>(std::countr_zero(left));
        RowPixel pixel{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
        f32 mapped[3] = {};
        fromMap[j] = mapNormal(pixel, kOccNormalSampler, u[j], v[j], mapped) ? -1 : 0;
        mx[j] = mapped[0];
        my[j] = mapped[1];
        mz[j] = mapped[2];
    }
    WideLanes ex = -px, ey = -py, ez = -z;
    const WideLanes eye = wideRoot(ex * ex + ey * ey + ez * ez);
    const WideInts eyeDivided = eye >= kNormaliseEpsilon;
    ex = eyeDivided ? ex / eye : ex;
    ey = eyeDivided ? ey / eye : ey;
    ez = eyeDivided ? ez / eye : ez;
    const WideLanes nx = fromMap ? mx : ex;
    const WideLanes ny = fromMap ? my : ey;
    const WideLanes nz = fromMap ? mz : ez;
    // normalFrame: t = (the axis less along n) x n over its length, b = n x t.
    const WideLanes magnitude =
        std::bit_cast<WideLanes>(std::bit_cast<WideInts>(nx) & (WideInts{} + 0x7FFFFFFF));
    const WideInts across = magnitude < 0.9f;
    const WideLanes one = WideLanes{} + 1.0f, zero = {};
    const WideLanes a0 = across ? one : zero, a1 = across ? zero : one, a2 = zero;
    WideLanes tx = a1 * nz - a2 * ny, ty = a2 * nx - a0 * nz, tz = a0 * ny - a1 * nx;
    const WideLanes tangent = wideRoot(tx * tx + ty * ty + tz * tz);
    const WideInts tangentDivided = tangent >= kNormaliseEpsilon;
    tx = tangentDivided ? tx / tangent : tx;
    ty = tangentDivided ? ty / tangent : ty;
    tz = tangentDivided ? tz / tangent : tz;
    const WideLanes bx = ny * tz - nz * ty, by = nz * tx - nx * tz, bz = nx * ty - ny * tx;
    const f32* terms = d.values[kValTerms];
    const f32* limits = d.values[kValLimits];
    WideLanes radius = WideLanes{} + terms[0];
    if (limits[0] != 0.0f) {
        const WideLanes reach =
            std::bit_cast<WideLanes>(std::bit_cast<WideInts>(z * limits[0]) & (WideInts{} + 0x7FFFFFFF));
        radius = reach < radius ? reach : radius;
    }
    out.radius = radius;
    out.px = px, out.py = py, out.pz = z;
    out.nx = nx, out.ny = ny, out.nz = nz;
    out.tx = tx, out.ty = ty, out.tz = tz;
    out.bx = bx, out.by = by, out.bz = bz;
}

template <void (*Pixels)(RowShading&, u32, u32, const RoutineDrawData&, const RunDirections&,
                         const FrameLanes&),
          bool (*Body)(RowPixel&)>
[[gnu::flatten]] void directionsRun(RowShading& row) {
    if (row.count == 0)
        return;
    if (row.inputCount == 0) {
        runForm<Body>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    RunDirections dirs;
    runDirections(RowPixel{row, 0, row.inputs[0], row.inputCount, kRowOutputs}, d, dirs);
    for (u32 first = 0; first < row.count; first += kGroupLanes) {
        const u32 n = std::min(kGroupLanes, row.count - first);
        FrameLanes frames;
        pixelFrames(row, d, first, n, frames);
        Pixels(row, first, n, d, dirs, frames);
    }
}
#pragma GCC diagnostic pop

// The bounce maps' channels are 0 and more in no order a branch could learn: their floor is
// taken by maxps, which compares as std::max does: std::max(x, 0.0f) lane by lane, x < 0 ? 0 : x
// (-0 and NaN are kept).
[[gnu::always_inline]] inline Lanes atLeastZero(const f32 x[4]) {
    return std::bit_cast<Lanes>(_mm_max_ps(_mm_setzero_ps(), _mm_loadu_ps(x))); // 0 > x ? 0 : x
}
template <class C, class S> bool occlusionBounceCompositeOf(C& c, S& sampling) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionPass);
    const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
    // Red, green and blue side by side (the fourth lane is not written).
    Lanes light = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const u32 sampler : {kCompositeLocal, kCompositeGlobal}) {
        if (!samplerBound(c, sampler))
            continue;
        f32 texel[4];
        sampling.template first<3>(c, sampler, at, texel);
        light += atLeastZero(texel);
    }
    const f32 intensity = d.values[kValComposite][1];
    const f32 out[4] = {light[0] * intensity, light[1] * intensity, light[2] * intensity, 0.0f};
    writeEncoded(c, d, out);
    return true;
}
template <class C> bool occlusionBounceComposite(C& c) {
    PlainSampling sampling;
    return occlusionBounceCompositeOf(c, sampling);
}

// The bounce composite for a run, four pixels at once: each map's bilinear steps and sums of red,
// green and blue in lanes (a group the lanes cannot take a pixel at a time, as occlusionCompositeRun
// goes), each pixel's light summed from 0 in the maps' order.
[[gnu::flatten]] void occlusionBounceCompositeRun(RowShading& row) {
    if (row.count == 0)
        return;
    if (row.inputCount == 0) {
        sharedRowsRun<3, occlusionBounceCompositeOf<RowPixel, RunSampling<3>>>(row);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    constexpr u32 kMaps[2] = {kCompositeLocal, kCompositeGlobal};
    bool bound[2], lanes[2];
    for (u32 k = 0; k < 2; ++k) {
        const RowSampler& s = rowSampler(head, kMaps[k]);
        bound[k] = samplerBound(head, kMaps[k]);
        lanes[k] = s.kind == RowSampler::Kind::Linear && !s.lod && s.channels->texelBytes == 4;
    }
    const f32 intensity = d.values[kValComposite][1];
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    // The lanes' rows apart from the pixels' own: a pixel's kept columns belong to the v it took
    // its rows for.
    SharedRows rows[2];
    RunSampling<3> sampling;
    const auto four = [&](u32 first) {
        const u32 n = std::min(4u, row.count - first);
        // Lanes past the run repeat its last pixel.
        const auto input = [&](u32 j) { return row.inputs[first + std::min(j, n - 1)][0]; };
        const Lanes u = {input(0)[0], input(1)[0], input(2)[0], input(3)[0]};
        const Lanes v = {input(0)[1], input(1)[1], input(2)[1], input(3)[1]};
        const u32 v0 = std::bit_cast<u32>(input(0)[1]);
        const bool sharedV = v0 == std::bit_cast<u32>(input(1)[1]) && v0 == std::bit_cast<u32>(input(2)[1]) &&
                             v0 == std::bit_cast<u32>(input(3)[1]);
        const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
        Lanes light[3] = {zero, zero, zero};
        for (u32 k = 0; k < 2; ++k) {
            if (!bound[k])
                continue;
            Lanes texels[3] = {zero, zero, zero};
            if (!lanes[k] || !sharedV ||
                !linearChannels4(rowSampler(head, kMaps[k]), rows[k], u, v[0], texels))
                for (u32 j = 0; j < n; ++j) {
                    RowPixel p{row, first + j, row.inputs[first + j], row.inputCount, kRowOutputs};
                    const f32 at[4] = {u[j], v[j], 0.0f, 0.0f};
                    f32 texel[4];
                    sampling.first<3>(p, kMaps[k], at, texel);
                    for (u32 c = 0; c < 3; ++c)
                        texels[c][j] = texel[c];
                }
            // atLeastZero's floor.
            for (u32 c = 0; c < 3; ++c)
                light[c] += Lanes(_mm_max_ps(_mm_setzero_ps(), __m128(texels[c])));
        }
        for (u32 c = 0; c < 3; ++c)
            light[c] *= intensity;
        for (u32 j = 0; j < n; ++j) {
            const f32 out[4] = {light[0][j], light[1][j], light[2][j], 0.0f};
            copyColour(out, row.colours[first + j]);
            row.results[first + j] = result;
        }
    };
#if defined(__AVX2__)
    // Eight pixels that share v, each map's corners in lanes; false, nothing written, where four
    // at a time take them.
    const auto eight = [&](u32 first) {
        __m256 u;
        f32 v;
        if (!sharedV8(row, first, u, v))
            return false;
        const __m256 zero = _mm256_setzero_ps();
        __m256 light[3] = {zero, zero, zero};
        for (u32 k = 0; k < 2; ++k) {
            if (!bound[k])
                continue;
            __m256 texels[3];
            if (!lanes[k] || !linearChannels8(rowSampler(head, kMaps[k]), rows[k], u, v, texels))
                return false;
            for (u32 c = 0; c < 3; ++c)
                light[c] = _mm256_add_ps(light[c], _mm256_max_ps(zero, texels[c]));
        }
        for (u32 c = 0; c < 3; ++c)
            light[c] = _mm256_mul_ps(light[c], _mm256_set1_ps(intensity));
        // Red, green, blue and 0 a pixel: pixel j's in register j's low half, j + 4's in its high.
        const __m256 rg0 = _mm256_unpacklo_ps(light[0], light[1]),
                     rg1 = _mm256_unpackhi_ps(light[0], light[1]);
        const __m256 b0 = _mm256_unpacklo_ps(light[2], zero), b1 = _mm256_unpackhi_ps(light[2], zero);
        const __m256 pixels[4] = {_mm256_shuffle_ps(rg0, b0, 0x44), _mm256_shuffle_ps(rg0, b0, 0xEE),
                                  _mm256_shuffle_ps(rg1, b1, 0x44), _mm256_shuffle_ps(rg1, b1, 0xEE)};
        for (u32 j = 0; j < 4; ++j) {
            _mm_storeu_ps(row.colours[first + j], _mm256_castps256_ps128(pixels[j]));
            _mm_storeu_ps(row.colours[first + j + 4], _mm256_extractf128_ps(pixels[j], 1));
        }
        for (u32 j = 0; j < 8; ++j)
            row.results[first + j] = result;
        return true;
    };
#endif
    for (u32 first = 0; first < row.count;) {
#if defined(__AVX2__)
        if (first + 8 <= row.count && eight(first)) {
            first += 8;
            continue;
        }
#endif
        four(first);
        first += 4;
    }
}

} // namespace occlusionpasses

} // namespace

void addOcclusionRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kOcclusionBlurRoutineId, "occlusion Gaussian pass", "occlusionblur", kPixelStage,
                   occlusionBlurPass<ShaderRoutineContext>, prepareOcclusionBlur,
                   runForm<occlusionBlurPass<RowPixel>>});
    out.push_back({kOcclusionWeightedBlurRoutineId, "occlusion intensity-weighted Gaussian pass",
                   "occlusionweightedblur", kPixelStage, occlusionWeightedBlurPass<ShaderRoutineContext>,
                   prepareOcclusionBlur, occlusionWeightedBlurRun});
    out.push_back({kOcclusionWeightTableRoutineId, "occlusion intensity-weight table", "occlusionweights",
                   kPixelStage, occlusionWeightTable<ShaderRoutineContext>, prepareWeightTable,
                   runForm<occlusionWeightTable<RowPixel>>});
    namespace P = occlusionpasses;
    out.push_back({P::kLinearizeRoutineId, "occlusion depth linearisation", "occlusionlinearize", kPixelStage,
                   P::linearizeDepth<ShaderRoutineContext>, P::prepareOcclusionPass,
                   runForm<P::linearizeDepth<RowPixel>>});
    out.push_back({P::kDepthReduceRoutineId, "occlusion depth reduction", "occlusiondepthreduce", kPixelStage,
                   P::reduceDepth<ShaderRoutineContext>, P::prepareOcclusionPass, P::reduceDepthRun});
    out.push_back({P::kNormalsRoutineId, "occlusion normals", "occlusionnormals", kPixelStage,
                   P::occlusionNormals<ShaderRoutineContext>, P::prepareOcclusionPass,
                   P::occlusionNormalsRun});
    out.push_back({P::kOcclusionRoutineId, "ambient occlusion", "occlusionterm", kPixelStage,
                   P::occlusion<false, ShaderRoutineContext>, P::prepareOcclusionPass,
                   P::directionsRun<P::occlusionRunPixels<false>, P::occlusion<false, RowPixel>>});
    out.push_back({P::kOcclusionBackFaceRoutineId, "ambient occlusion by the back faces", "occlusionbackface",
                   kPixelStage, P::occlusion<true, ShaderRoutineContext>, P::prepareOcclusionPass,
                   P::directionsRun<P::occlusionRunPixels<true>, P::occlusion<true, RowPixel>>});
    out.push_back({P::kCompositeRoutineId, "ambient occlusion composite", "occlusioncomposite", kPixelStage,
                   P::occlusionComposite<ShaderRoutineContext>, P::prepareOcclusionPass,
                   P::occlusionCompositeRun});
    out.push_back({P::kBounceRoutineId, "ambient occlusion indirect bounce", "occlusionbounce", kPixelStage,
                   P::occlusionBounce<ShaderRoutineContext>, P::prepareOcclusionPass,
                   P::directionsRun<P::bounceRunPixels, P::occlusionBounce<RowPixel>>});
    out.push_back({P::kBounceCompositeRoutineId, "ambient occlusion bounce composite",
                   "occlusionbouncecomposite", kPixelStage, P::occlusionBounceComposite<ShaderRoutineContext>,
                   P::prepareOcclusionPass, P::occlusionBounceCompositeRun});
}

} // namespace port::gpu
