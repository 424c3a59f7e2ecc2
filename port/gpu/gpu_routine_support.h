#pragma once

// What the layer's own routines share: their constants resolved once a draw, the variant words
// of their blobs, and the one colour chain every routine keeps to.
//
// The colour chain. A texture is decoded once: by the device when the sampler's sRGB read is on
// (the executor turns it on for sRGB textures that do not read raw), else by the routine when the
// sampler's decode word carries the sRGB-read bit (the word is the texture's flags as its tag
// carries them: decode mode in bits 0-6, the sRGB read in bit 7). A routine works in linear
// values and encodes each output once, for the encode mode of its target slot: modes 5-9 (the
// sRGB forms of modes 0-4) store sRGB, every other mode stores the value as computed. Colours that
// come from a vertex or a constant are taken as given, so device clears and clear quads store the
// bytes they were given.

#include "port/gpu/gpu_row_shading.h"
#include "port/gpu/gpu_shader_internal.h"

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace port::gpu {

// Bit of a decode word: the routine reads the texture as sRGB.
inline constexpr u32 kDecodeSrgbRead = 0x80;

// sRGB transfer functions over 0-1 (values outside are clamped), by tables of the layer.
f32 srgbEncode(f32 linear);
// The pairs srgbEncode reads past its linear part: step i's start and its rise to step i + 1, for
// SrgbEncodeBytes::kSteps steps. A lane form reading them in srgbEncode's order gives its bits.
const f32 (*srgbEncodeSteps())[2];
f32 srgbDecode(f32 encoded);
// srgbDecode of the first three channels, in one call.
void srgbDecodeColour(f32 rgba[4]);
// srgbDecodeColour of colours 0 to count - 1 (count 1 to 4) at once, each to the same bits; the
// rest are neither read nor written.
void srgbDecodeColours(f32 (*rgba)[4], u32 count);
// srgbDecode of every lane of rows 0 to count - 1, each row a colour channel (red, green or blue)
// of four colours, each to srgbDecodeColour's bits: colours held by channel need no transpose, and
// a run's rows decoded in one call overlap.
void srgbDecodeChannels(f32 (*rows)[4], u32 count);
// The 8-bit codes an 8-bit target stores for srgbEncode(linear), as writeTexel rounds them, without
// the interpolation. A step of the encode table runs its values through the same interpolation as
// they grow, so their codes never fall; a step spans less than one code (the curve's slope stays
// below 12.92), so its codes are its first one and, from `next` on, one more.
struct SrgbEncodeBytes {
    static constexpr u32 kSteps = 4096;           // the encode table's
    static constexpr f32 kLinearEnd = 0.0031308f; // above this the curve is read from the table
    u8 first[kSteps];
    f32 next[kSteps];
    u32 code(f32 linear) const {
        if (!(linear > 0.0f))
            return 0;
        if (linear <= kLinearEnd)
            return unormByte(linear * 12.92f);
        if (linear >= 1.0f)
            return 255;
        const u32 i = static_cast<u32>(linear * static_cast<f32>(kSteps));
        return first[i] + (linear >= next[i] ? 1u : 0u);
    }
};
const SrgbEncodeBytes& srgbEncodeBytes();

// The encode mode of colour output `output` (0 when the blob has no word for it).
u32 encodeModeOf(const ShaderBlobDesc& table, u32 output);
// Colour outputs the blob lists.
u32 colourOutputCount(const ShaderBlobDesc& table);
// Sampler constants the blob lists.
u32 samplerCount(const ShaderBlobDesc& table);
// The decode word of sampler register `sampler`.
u32 decodeWordOf(const ShaderBlobDesc& table, u32 sampler);
// The routine's own word `k` after the encode and decode words; `fallback` when there is none.
u32 optionWordOf(const ShaderBlobDesc& table, u32 k, u32 fallback = 0);

// The float constant `name` (its first register, or `count` registers from it) into `out`;
// false (out untouched) when the table does not list it or its registers are not set.
bool floatConstant(const ShaderRoutineContext& c, const char* name, f32* out, u32 count = 1);
// The most texels unitMap looks over, once a draw.
inline constexpr size_t kUnitMapScanTexels = size_t{1} << 15;
// Whether the map at `sampler` reads 1 in each of `channels` (bit c: channel c) wherever it is
// sampled: a 2D map of one table format whose every texel of every level reads 1 in them, none of
// its axes taking a border colour of another value there. Such a map's samples are 1 exactly in
// those channels: a bilinear sum's corner weights are multiples of 1/65536 that sum to 1 exactly,
// and a blend of two levels takes 1 x (1 - f) + 1 x f, which is 1 for every f in [0, 1]. A channel
// the format lacks needs no look; the others are looked over only where the map is small enough
// (kUnitMapScanTexels).
bool unitMap(const ShaderRoutineContext& c, u32 sampler, u32 channels);
// Whether a surface routine's base map at `sampler` reads 1 in every channel the draw keeps of its
// samples (unitMap): the depth copy (`encode` kEncodeDepth24) keeps alpha alone, any other pass
// every channel, which the map's decode (`decode`) must leave at 1.
bool unitBaseMap(const ShaderRoutineContext& c, u32 sampler, u32 encode, u32 decode);
// The texture-size constant ("__<name>__invsize": 1 / width, 1 / height) of the texture read by
// sampler 0, or of `texture` when given (the name perhaps with the package's searched suffix after
// it: "__<texture>_<suffix>__invsize"); false without one.
bool inverseTextureSize(const ShaderRoutineContext& c, f32 out[4], std::string_view texture = {});

// A draw's own stamp, in the last two lanes of one of its prepared values (a u64 in two floats'
// room): never 0 and never another draw's, of any routine, so a run form may keep what it works
// out of a draw from one run to the draw's next runs while the stamp it kept is the draw's.
inline constexpr u32 kDrawStampLane = 2;
static_assert(sizeof(u64) == sizeof(f32) * (4 - kDrawStampLane));
// Called by a prepare step, on any thread.
inline void putDrawStamp(f32 (&value)[4]) {
    static std::atomic<u64> stamps{0};
    const u64 stamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
    std::memcpy(&value[kDrawStampLane], &stamp, sizeof stamp);
}
inline u64 drawStampOf(const f32 (&value)[4]) {
    u64 stamp;
    std::memcpy(&stamp, &value[kDrawStampLane], sizeof stamp);
    return stamp;
}

inline bool srgbEncodes(u32 mode) {
    return mode >= 5 && mode <= 9;
}
inline void decodeColour(u32 word, f32 rgba[4]) {
    if ((word & kDecodeSrgbRead) != 0)
        srgbDecodeColour(rgba);
}
inline void decodeColours(u32 word, f32 (*rgba)[4], u32 count) {
    if ((word & kDecodeSrgbRead) != 0)
        srgbDecodeColours(rgba, count);
}
inline void srgbEncodeColour(f32 rgba[4]) {
    for (u32 k = 0; k < 3; ++k)
        rgba[k] = srgbEncode(rgba[k]);
}
inline void encodeColour(u32 mode, f32 rgba[4]) {
    if (srgbEncodes(mode))
        srgbEncodeColour(rgba);
}

// Encode mode 10 (and decode mode 10 of a texture's decode word, bits 0-6): a depth in 0-1 kept
// in an 8-bit colour target as 24 bits, red the high byte, then green and blue. The channels are
// whole codes, so the target stores them exactly.
inline constexpr u32 kEncodeDepth24 = 10;
inline constexpr u32 kDecodeModeMask = 0x7F;
inline void encodeDepth24(f32 depth, f32 out[4]) {
    const f32 d = depth < 1.0f ? (depth > 0.0f ? depth : 0.0f) : 1.0f; // NaN becomes 1
    // std::lround's code without the library call: the scaled depth lies in 0-16777215, where its
    // whole part and the rest are exact.
    const f64 scaled = static_cast<f64>(d) * 16777215.0;
    u32 code = static_cast<u32>(scaled);
    if (scaled - static_cast<f64>(code) >= 0.5)
        ++code;
    out[0] = static_cast<f32>(code >> 16) / 255.0f;
    out[1] = static_cast<f32>((code >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<f32>(code & 0xFF) / 255.0f;
}
// A 24-bit depth code as a depth: code / (2^24 - 1) in double, rounded to float. The product by
// the double reciprocal rounds to the same float as the quotient for every code (a test checks
// each), at a fraction of a division's cost.
inline constexpr f64 kDepthCodeUnit = 1.0 / 16777215.0;
[[gnu::always_inline]] inline f32 depthOfCode(u32 code) {
    return static_cast<f32>(static_cast<f64>(code) * kDepthCodeUnit);
}
// The depth a texel of a depth texture holds: decoded from its three bytes under decode mode 10,
// else its first channel as the texture gives it.
inline f32 texelDepth(u32 decodeWord, const f32 texel[4]) {
    if ((decodeWord & kDecodeModeMask) != kEncodeDepth24)
        return texel[0];
    const auto byte = [](f32 v) { return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const u32 code = byte(texel[0]) << 16 | byte(texel[1]) << 8 | byte(texel[2]);
    return depthOfCode(code);
}

// The words every sampling routine resolves in its prepare step.
inline constexpr u32 kDataEncode0 = 0; // words 0-3: the encode modes of outputs 0-3
inline constexpr u32 kDataDecode0 = 4; // words 4-7: the decode words of samplers 0-3
inline constexpr u32 kDataOutputs = 8; // colour outputs the blob lists
inline constexpr u32 kDataOption = 9;  // the routine's own first word
void prepareColourWords(const ShaderRoutineContext& c, RoutineDrawData& out);

// Room for the draw data a routine called without it prepares for itself. Every call of a routine
// makes one and nearly every call leaves it unused: unlike an optional, it is made without
// clearing its bytes.
class LocalDrawData {
public:
    LocalDrawData() {}
    RoutineDrawData& emplace() { return *::new (static_cast<void*>(mBytes)) RoutineDrawData(); }

private:
    static_assert(std::is_trivially_destructible_v<RoutineDrawData>);
    alignas(RoutineDrawData) unsigned char mBytes[sizeof(RoutineDrawData)];
};
[[gnu::noinline, gnu::cold]] const RoutineDrawData&
preparedLocally(const ShaderRoutineContext& c, LocalDrawData& local, ShaderRoutinePrepare prepare);
// The draw data a routine reads: what the device prepared, or what `prepare` makes into `local`
// for a call made without it (tests run routines that way).
inline const RoutineDrawData& drawDataOf(const ShaderRoutineContext& c, LocalDrawData& local,
                                         ShaderRoutinePrepare prepare) {
    if (c.drawData != nullptr) [[likely]]
        return *c.drawData;
    return preparedLocally(c, local, prepare);
}
// A run's pixels always have their draw data: the row path takes prepared routines only.
inline const RoutineDrawData& drawDataOf(const RowPixel& p, LocalDrawData&, ShaderRoutinePrepare) {
    return *p.row.context->drawData;
}

// The context's row sampler for `sampler` when it reads a texture of one level and one filter
// straight from its texels (no level of detail changes what it reads); null otherwise.
[[gnu::always_inline]] inline const RowSampler* directSampler(const ShaderRoutineContext& c, u32 sampler) {
    if (c.rowSamplers == nullptr || sampler >= kPixelSamplers)
        return nullptr;
    const RowSampler& s = c.rowSamplers[sampler];
    return s.kind == RowSampler::Kind::Point || s.kind == RowSampler::Kind::Linear ? &s : nullptr;
}

// What a routine's body calls, for a context and for a pixel of a run alike.
inline void sample(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], f32 out[4]) {
    if (const RowSampler* direct = directSampler(c, sampler))
        return sampleRow(*direct, coord, out);
    c.sample(c.sampleUser, sampler, coord, out);
}
inline void sampleLevel(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], f32 level, f32 out[4]) {
    if (const RowSampler* direct = directSampler(c, sampler))
        return sampleRow(*direct, coord, out);
    c.sampleLevel(c.sampleUser, sampler, coord, level, out);
}
// A sample decoded by the decode word `word`.
inline void sampleDecoded(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], u32 word, f32 out[4]) {
    sample(c, sampler, coord, out);
    decodeColour(word, out);
}
[[gnu::always_inline]] inline void sample(RowPixel& p, u32 sampler, const f32 coord[4], f32 out[4]) {
    const RowSampler& s = rowSampler(p, sampler);
    if (s.lod) {
        const f32 lod = rowLevelOfDetail(p.row, p.index, s, coord);
        if (s.levels != nullptr)
            sampleRowLevels(s, coord, lod, out);
        else
            sampleRowGeneral(s, coord, lod, false, out);
        return;
    }
    sampleRow(s, coord, out);
}
[[gnu::always_inline]] inline void sampleLevel(RowPixel& p, u32 sampler, const f32 coord[4], f32 level,
                                               f32 out[4]) {
    sampleRowLevel(rowSampler(p, sampler), coord, level, out);
}
// sampleRow followed by decodeColour(word, out): a point sample decodes by table, the border
// colour as it is.
[[gnu::always_inline]] inline void sampleRowDecoded(const RowSampler& s, const f32 coord[4], u32 word,
                                                    f32 out[4]) {
    if (s.kind == RowSampler::Kind::Point && (word & kDecodeSrgbRead) != 0 && !s.channels->half &&
        rowPoint(s, coord, s.channels->decoded, out))
        return;
    sampleRow(s, coord, out);
    decodeColour(word, out);
}
[[gnu::always_inline]] inline void sampleDecoded(RowPixel& p, u32 sampler, const f32 coord[4], u32 word,
                                                 f32 out[4]) {
    const RowSampler& s = rowSampler(p, sampler);
    if (s.lod) {
        sample(p, sampler, coord, out);
        decodeColour(word, out);
        return;
    }
    sampleRowDecoded(s, coord, word, out);
}

// A depth texture's depth at `coord` (level 0), as texelDepth takes it from the sample under
// `decodeWord`.
inline f32 sampledDepth(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], u32 decodeWord) {
    f32 texel[4];
    sampleLevel(c, sampler, coord, 0.0f, texel);
    return texelDepth(decodeWord, texel);
}
// Whether a point sample of `s` reads 8-bit codes that texelDepth takes back as they are: every
// channel's value code / 255 (not sRGB), so a 24-bit depth is the texel's bytes.
[[gnu::always_inline]] inline bool depthBytesOf(const RowSampler& s) {
    return s.kind == RowSampler::Kind::Point && s.channels != nullptr && s.channels->unitBytes;
}
// The 24-bit depth code such a texel word holds in its first three channels' bytes.
[[gnu::always_inline]] inline u32 depthCodeOf(const ChannelTables& t, u64 word) {
    return static_cast<u32>((word >> t.shift[0]) & 0xFF) << 16 |
           static_cast<u32>((word >> t.shift[1]) & 0xFF) << 8 | static_cast<u32>((word >> t.shift[2]) & 0xFF);
}
[[gnu::always_inline]] inline f32 sampledDepth(RowPixel& p, u32 sampler, const f32 coord[4], u32 decodeWord) {
    const RowSampler& s = rowSampler(p, sampler);
    u64 word;
    if ((decodeWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(s) &&
        rowPointWord(s, coord[0], coord[1], word)) {
        return depthOfCode(depthCodeOf(*s.channels, word));
    }
    f32 texel[4];
    sampleLevel(p, sampler, coord, 0.0f, texel);
    return texelDepth(decodeWord, texel);
}
// Four pixels' lanes of floats.
using DepthLanes = f32 __attribute__((vector_size(16)));
// The texel indices four point samples take along an axis of `size` texels, as pointTexel takes
// them from clampedCoord; false where a lane is not a number or its steps leave the 32-bit integers.
[[gnu::always_inline]] inline bool pointTexels4(DepthLanes coord, f32 size, __m128i& out) {
    const DepthLanes low = {-65536.0f, -65536.0f, -65536.0f, -65536.0f};
    const DepthLanes high = -low;
    // Not a number stays so, and fails the range check.
    const DepthLanes c = coord < low ? low : (high < coord ? high : coord);
    const DepthLanes x = c * size * 256.0f + 0.5f;
    const DepthLanes limit = {2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f};
    if (_mm_movemask_ps(__m128((x < limit) & (-limit < x))) != 0xF)
        return false;
    const __m128i whole = _mm_cvttps_epi32(__m128(x));
    // floorInt: one less where the truncation rounded up.
    const __m128i floor = _mm_add_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(whole), x)));
    out = _mm_srai_epi32(floor, 8);
    return true;
}

// The 24-bit depth codes of four point samples of a map of 8-bit channels (depthBytesOf) at (u, v),
// as rowPointWord and depthCodeOf take them; false, nothing read, unless every texel lies inside
// the map and is four bytes.
// The point texels (i, j) of four pixels at (u, v), false where one lies outside the map.
[[gnu::always_inline]] inline bool pointTexelsInside4(const RowSampler& s, DepthLanes u, DepthLanes v,
                                                      __m128i& i, __m128i& j) {
    if (!pointTexels4(u, s.widthF, i) || !pointTexels4(v, s.heightF, j))
        return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i width = _mm_set1_epi32(static_cast<s32>(s.width));
    const __m128i height = _mm_set1_epi32(static_cast<s32>(s.height));
    const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(i, zero), _mm_cmplt_epi32(j, zero)),
                                         _mm_or_si128(_mm_cmplt_epi32(i, width) ^ _mm_set1_epi32(-1),
                                                      _mm_cmplt_epi32(j, height) ^ _mm_set1_epi32(-1)));
    return _mm_movemask_epi8(outside) == 0;
}
[[gnu::always_inline]] inline bool depthCodes4(const RowSampler& s, DepthLanes u, DepthLanes v,
                                               u32 (&codes)[4]) {
    __m128i i, j;
    if (s.channels->texelBytes != 4 || !pointTexelsInside4(s, u, v, i, j))
        return false;
    alignas(16) s32 x[4], y[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(y), j);
    for (u32 l = 0; l < 4; ++l) {
        u32 texel;
        std::memcpy(&texel, s.bits + static_cast<size_t>(y[l]) * s.rowPitch + static_cast<size_t>(x[l]) * 4,
                    4);
        codes[l] = depthCodeOf(*s.channels, texel);
    }
    return true;
}

// Four 24-bit codes as depthOfCode takes each. A pair's mulpd is two scalar products, bit for bit;
// the codes fit in 24 bits, so the signed conversion is exact.
[[gnu::always_inline]] inline DepthLanes depthsOfCodes(__m128i c) {
    const __m128d scale = _mm_set1_pd(kDepthCodeUnit);
    const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(c), scale);
    const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(c, c)), scale);
    return DepthLanes(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}
[[gnu::always_inline]] inline DepthLanes depthsOfCodes(const u32 (&codes)[4]) {
    return depthsOfCodes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
}

// depthsOfCodes of depthCodes4's codes, false where it is: with AVX2 the four texels gathered and
// their codes made in lanes (codes stored a lane at a time and read back whole stall the load).
[[gnu::always_inline]] inline bool depthLanes4(const RowSampler& s, DepthLanes u, DepthLanes v,
                                               DepthLanes& out) {
#if defined(__AVX2__)
    __m128i i, j;
    // The texels' byte offsets in 32 bits.
    if (s.channels->texelBytes != 4 || s.rowPitch * s.height > 0x7FFFFFFFu ||
        !pointTexelsInside4(s, u, v, i, j))
        return false;
    const __m128i at =
        _mm_add_epi32(_mm_mullo_epi32(j, _mm_set1_epi32(static_cast<s32>(s.rowPitch))), _mm_slli_epi32(i, 2));
    const __m128i zero = _mm_setzero_si128();
    const __m128i texel =
        _mm_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(s.bits), at, _mm_set1_epi32(-1), 1);
    const u32* shift = s.channels->shift;
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i codes = _mm_or_si128(
        _mm_or_si128(
            _mm_slli_epi32(
                _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[0]))), byte), 16),
            _mm_slli_epi32(
                _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[1]))), byte), 8)),
        _mm_and_si128(_mm_srl_epi32(texel, _mm_cvtsi32_si128(static_cast<s32>(shift[2]))), byte));
    out = depthsOfCodes(codes);
    return true;
#else
    u32 codes[4];
    if (!depthCodes4(s, u, v, codes))
        return false;
    out = depthsOfCodes(codes);
    return true;
#endif
}

// A point sampler's taps as sampleRowDecoded gives them, made whole in lanes from their channels'
// tables (a texel stored channel by channel and read back whole stalls); the border colour decoded
// as the texels are.
struct PointTapLanes {
    using Lanes = f32 __attribute__((vector_size(16)));
    static bool takes(const RowSampler& s, u32 word) {
        return s.kind == RowSampler::Kind::Point && !s.lod &&
               !((word & kDecodeSrgbRead) != 0 && s.channels->half);
    }
    PointTapLanes(const RowSampler& s_, u32 word)
        : s(s_), t(*s_.channels), table((word & kDecodeSrgbRead) != 0 ? t.decoded : t.value) {
        f32 b[4];
        std::copy(s.setup->border, s.setup->border + 4, b);
        decodeColour(word, b);
        border = Lanes{b[0], b[1], b[2], b[3]};
    }
    [[gnu::always_inline]] Lanes at(f32 u, f32 v) const {
        u64 texel;
        return rowPointWord(s, u, v, texel)
                   ? Lanes{rowChannel(t, table, texel, 0), rowChannel(t, table, texel, 1),
                           rowChannel(t, table, texel, 2), rowChannel(t, table, texel, 3)}
                   : border;
    }
    const RowSampler& s;
    const ChannelTables& t;
    const decltype(ChannelTables::value)& table;
    Lanes border;
};

// The separable Gaussian's sum of one pixel: `taps` texels of input 0 along `axis` (0 x, 1 y) at
// the offsets and weights of value rows `offsets` and `weights` (column 0), each coordinate held
// inside `rect` (left, top, right, bottom) when one is given.
template <class C>
inline void sumAxisTaps(C& c, const RoutineDrawData& d, u32 axis, u32 taps, u32 offsets, u32 weights,
                        const f32* rect, f32 sum[4]) {
    const f32* at = c.inputs[0];
    if constexpr (std::is_same_v<C, RowPixel>) {
        // A point-sampled map's taps made whole from their channels' tables: a texel stored channel by
        // channel and read back whole stalls. The sums are sampleDecoded's texels summed as below.
        const RowSampler& s = rowSampler(c, 0);
        const u32 word = d.words[kDataDecode0];
        if (PointTapLanes::takes(s, word)) {
            const PointTapLanes read(s, word);
            PointTapLanes::Lanes total = {0.0f, 0.0f, 0.0f, 0.0f};
            for (u32 k = 0; k < taps; ++k) {
                f32 coord[2] = {at[0], at[1]};
                coord[axis] += d.values[offsets + k][0];
                if (rect != nullptr)
                    coord[axis] = std::clamp(coord[axis], rect[axis], rect[axis + 2]);
                total += d.values[weights + k][0] * read.at(coord[0], coord[1]);
            }
            std::memcpy(sum, &total, sizeof total);
            return;
        }
    }
    sum[0] = sum[1] = sum[2] = sum[3] = 0.0f;
    for (u32 k = 0; k < taps; ++k) {
        f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
        coord[axis] += d.values[offsets + k][0];
        if (rect != nullptr)
            coord[axis] = std::clamp(coord[axis], rect[axis], rect[axis + 2]);
        f32 texel[4];
        sampleDecoded(c, 0, coord, d.words[kDataDecode0], texel);
        const f32 w = d.values[weights + k][0];
        for (u32 i = 0; i < 4; ++i)
            sum[i] += w * texel[i];
    }
}

// std::pow(x, e); a run's pixels take theirs from the thread's remembered powers.
inline f32 power(ShaderRoutineContext&, f32 x, f32 e) {
    return std::pow(x, e);
}
inline f32 power(RowPixel& p, f32 x, f32 e) {
    return p.row.powers->of(x, e);
}

// Writes `colour` to output 0 encoded for its target, and to no other output.
inline void writeEncoded(ShaderRoutineContext& c, const RoutineDrawData& d, const f32 colour[4]) {
    f32* out = c.outputs[0];
    std::copy(colour, colour + 4, out);
    encodeColour(d.words[kDataEncode0], out);
}
// A run's colours are copied channel by channel: a body's colour was just stored that way, and
// read back whole it would wait for each store.
inline void copyColour(const f32 from[4], f32 to[4]) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
}
inline void writeEncoded(RowPixel& p, const RoutineDrawData& d, const f32 colour[4]) {
    copyColour(colour, p.row.colours[p.index]);
    p.row.results[p.index] = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
}
// The decoded texels of `count` of a run's pixels (the k-th is pixel at(k)) at their coordinates
// uv[] (and levels of detail lods[], for a sampler read through its levels; else bilinear from one
// level), four at once through the sampler's four-pixel forms; take(k, texel) for each.
template <class At, class Take>
[[gnu::always_inline]] inline void decodedTexelsFour(const RowSampler& s, bool levels, u32 word,
                                                     const f32 (*uv)[2], const f32* lods, u32 count, At at,
                                                     Take take) {
    for (u32 first = 0; first < count; first += 4) {
        const u32 lanes = std::min(4u, count - first);
        f32 u[4], v[4], lod[4] = {}, texel[4][4];
        for (u32 lane = 0; lane < 4; ++lane) {
            // Lanes past the last pixel repeat it; the mask leaves them unread.
            const u32 i = at(first + std::min(lane, lanes - 1));
            u[lane] = uv[i][0];
            v[lane] = uv[i][1];
            if (levels)
                lod[lane] = lods[i];
        }
        const u32 mask = (1u << lanes) - 1;
        if (levels)
            sampleRowLevels4(s, u, v, lod, mask, texel);
        else
            rowLinear4(s, u, v, mask, texel);
        decodeColours(word, texel, lanes);
        for (u32 lane = 0; lane < lanes; ++lane)
            take(first + lane, texel[lane]);
    }
}
// A run's pixels four at a time: each group's texture coordinates (input 0's u and v; the lanes
// past the run 0) through `shade(u, v, mask, out)`, mask bit k for lane k, whose rows of the
// mask's lanes become the pixels' colours, encoded as the draw's word says.
template <class Shade> [[gnu::always_inline]] inline void coordLanes(RowShading& row, Shade shade) {
    const RowResult result = srgbEncodes(row.context->drawData->words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    for (u32 i = 0; i < row.count; i += 4) {
        const u32 n = std::min(4u, row.count - i), mask = (1u << n) - 1;
        f32 u[4] = {}, v[4] = {};
        for (u32 k = 0; k < n; ++k) {
            u[k] = row.inputs[i + k][0][0];
            v[k] = row.inputs[i + k][0][1];
        }
        f32 out[4][4];
        shade(u, v, mask, out);
        for (u32 k = 0; k < n; ++k) {
            copyColour(out[k], row.colours[i + k]);
            row.results[i + k] = result;
        }
    }
}
// Writes `colour` as it is to output 0 alone.
inline void writeOutputZero(ShaderRoutineContext& c, const f32 colour[4]) {
    std::copy(colour, colour + 4, c.outputs[0]);
}
inline void writeOutputZero(RowPixel& p, const f32 colour[4]) {
    copyColour(colour, p.row.colours[p.index]);
}
// Writes `colour` as it is to every output.
inline void writeEveryOutput(ShaderRoutineContext& c, const f32 colour[4]) {
    for (u32 t = 0; t < c.outputCount; ++t)
        std::copy(colour, colour + 4, c.outputs[t]);
}
inline void writeEveryOutput(RowPixel& p, const f32 colour[4]) {
    copyColour(colour, p.row.colours[p.index]);
}

// ---- Channel forms.
//
// Many routines give each output channel as a function of the same channel of one point-sampled
// texel, the draw's constants held: the copies, the image plane without a colour operation, the
// colour correction without a matrix, a textured line of one colour. Over a texel format read by
// table a channel then has as many results as codes, so a run looks its target's texels up by
// code; the table is made by the same arithmetic the body does, one code at a time.

// Output channel `channel` for the texel channel value `value` under `params`.
using RowChannelFunction = f32 (*)(const f32* params, u32 channel, f32 value);
struct RowChannelKey {
    RowChannelFunction function = nullptr;
    const ChannelTables* channels = nullptr;
    bool decoded = false; // the texel read through the decoded table
    bool encoded = false; // the output sRGB-encoded for its target
    RowTarget target = RowTarget::Other;
    f32 params[8] = {};
};
// The target's texel bits by channel and code: a texel is the or of its channels' entries. Every
// table is filled whole before it is read; left unset until then, a draw's set-up (which holds one
// for its span form) does not clear 8 KB it may never use.
struct RowChannelCodes {
    RowChannelKey key;
    u64 code[4][256];
};
// The codes for `key`, from the calling thread's last few; null when they are not there and
// `make` is false.
const RowChannelCodes* rowChannelCodes(const RowChannelKey& key, bool make);

// The channel codes of a half-float sampler: every half a channel may hold, each as the target's
// bits of that channel (a byte of an 8-bit target, a half of a half-float one), by the same
// arithmetic as RowChannelCodes.
struct RowHalfCodes {
    RowChannelKey key;
    u16 code[4][65536];
    // The target texel for the half-float texel `word` (red in the low bits).
    template <RowTarget T> [[gnu::always_inline]] u64 texelOf(u64 word) const {
        const u64 r = code[0][word & 0xFFFF], g = code[1][(word >> 16) & 0xFFFF],
                  b = code[2][(word >> 32) & 0xFFFF], a = code[3][word >> 48];
        if constexpr (T == RowTarget::Bytes)
            return a << 24 | r << 16 | g << 8 | b;
        else
            return r | g << 16 | b << 32 | a << 48;
    }
    u64 texelOf(u64 word, RowTarget target) const {
        return target == RowTarget::Bytes ? texelOf<RowTarget::Bytes>(word)
                                          : texelOf<RowTarget::Halves>(word);
    }
};
// The codes for `key` (over half channels, for a Bytes or Halves target), shared by every thread:
// they take a quarter million evaluations to make, so the last few keys' stay. The reference is
// the calling thread's own, good until its next call.
const std::shared_ptr<const RowHalfCodes>& rowHalfCodes(const RowChannelKey& key);

// Whether a channel form may read sampler `s` for the run's target.
inline bool channelFormFits(const RowShading& row, const RowSampler& s) {
    return row.target != RowTarget::Other && row.texels != nullptr && s.kind == RowSampler::Kind::Point &&
           s.channels != nullptr && !s.channels->half;
}
// Whether a channel form may read the half-float sampler `s` through RowHalfCodes.
inline bool halfChannelFormFits(const RowShading& row, const RowSampler& s) {
    return (row.target == RowTarget::Bytes || row.target == RowTarget::Halves) && row.texels != nullptr &&
           s.kind == RowSampler::Kind::Point && s.channels != nullptr && s.channels->half;
}
// The key of sampler `sampler` of a draw: its tables, its decode word and output 0's encode mode.
inline RowChannelKey channelKey(const RowShading& row, const RoutineDrawData& d, u32 sampler,
                                RowChannelFunction function) {
    RowChannelKey key;
    key.function = function;
    key.channels = row.samplers[sampler].channels;
    key.decoded = (d.words[kDataDecode0 + sampler] & kDecodeSrgbRead) != 0;
    key.encoded = srgbEncodes(d.words[kDataEncode0]);
    key.target = row.target;
    return key;
}

// What a channel form reads of its sampler and codes, copied out so that a run's loop holds it in
// registers.
struct ChannelReader {
    const u8* bits;
    size_t rowPitch;
    u32 width, height;
    f32 widthF, heightF;
    u32 address[2];
    u32 bytes;
    u32 shift[4], mask[4];
    const u64 (*code)[256];
    ChannelReader(const RowSampler& s, const RowChannelCodes& codes)
        : bits(s.bits), rowPitch(s.rowPitch), width(s.width), height(s.height), widthF(s.widthF),
          heightF(s.heightF), address{s.address[0], s.address[1]},
          bytes(s.channels->texelBytes), shift{s.channels->shift[0], s.channels->shift[1],
                                               s.channels->shift[2], s.channels->shift[3]},
          mask{s.channels->mask[0], s.channels->mask[1], s.channels->mask[2], s.channels->mask[3]},
          code(codes.code) {}
    // Texel layouts a loop is made for: any of 2 or 4 bytes, or the colour channels of A8R8G8B8
    // and X8R8G8B8, or A1R5G5B5, with their shifts and masks built in.
    enum Layout { kAny2, kAny4, k8888, k1555 };
    Layout layout() const {
        const bool rgb8 = shift[0] == 16 && shift[1] == 8 && shift[2] == 0 && shift[3] == 24 &&
                          mask[0] == 0xFF && mask[1] == 0xFF && mask[2] == 0xFF;
        const bool rgb5 = shift[0] == 10 && shift[1] == 5 && shift[2] == 0 && shift[3] == 15 &&
                          mask[0] == 0x1F && mask[1] == 0x1F && mask[2] == 0x1F && mask[3] == 1;
        return bytes == 4 ? (rgb8 ? k8888 : kAny4) : rgb5 ? k1555 : kAny2;
    }
    // The target texel for the texel word `word` in layout `L`.
    template <Layout L> [[gnu::always_inline]] u64 codeOf(u32 word) const {
        if constexpr (L == k8888)
            return code[0][(word >> 16) & 0xFF] | code[1][(word >> 8) & 0xFF] | code[2][word & 0xFF] |
                   code[3][(word >> 24) & mask[3]];
        else if constexpr (L == k1555)
            return code[0][(word >> 10) & 0x1F] | code[1][(word >> 5) & 0x1F] | code[2][word & 0x1F] |
                   code[3][(word >> 15) & 1];
        else
            return code[0][(word >> shift[0]) & mask[0]] | code[1][(word >> shift[1]) & mask[1]] |
                   code[2][(word >> shift[2]) & mask[2]] | code[3][(word >> shift[3]) & mask[3]];
    }
    // The target texel for a point sample at (u, v) in layout `L`, as rowPoint reads it; false
    // for the border colour.
    template <Layout L> [[gnu::always_inline]] bool texel(f32 u, f32 v, u64& out) const {
        constexpr u32 Bytes = L == kAny4 || L == k8888 ? 4 : 2;
        const s64 i = pointTexel(clampedCoord(u), widthF), j = pointTexel(clampedCoord(v), heightF);
        u32 x, y;
        if (i >= 0 && i < width)
            x = static_cast<u32>(i);
        else if (!addressed(address[0], i, width, x))
            return false;
        if (j >= 0 && j < height)
            y = static_cast<u32>(j);
        else if (!addressed(address[1], j, height, y))
            return false;
        const u8* at = bits + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * Bytes;
        u32 word;
        if constexpr (Bytes == 2) {
            u16 texel;
            std::memcpy(&texel, at, 2);
            word = texel;
        } else {
            std::memcpy(&word, at, 4);
        }
        out = codeOf<L>(word);
        return true;
    }
};

template <bool (*Body)(RowPixel&), ChannelReader::Layout L, class Coord, class Special>
[[gnu::always_inline]] inline void channelLoop(RowShading& row, const ChannelReader& reader, Coord coordOf,
                                               Special special) {
    for (u32 i = 0; i < row.count; ++i) {
        if (special(i))
            continue;
        f32 u, v;
        coordOf(i, u, v);
        if (reader.texel<L>(u, v, row.texels[i]))
            row.results[i] = kRowTexel;
        else
            runPixel<Body>(row, i);
    }
}

// A channel form's run over sampler `s` (which channelFormFits): `coordOf(i, u, v)` gives pixel
// i's texture coordinate as the body forms it; `special(i)` takes the pixels the form leaves to
// the routine's own ways (true when it has drawn pixel i); pixels that read the border colour run
// the body `Body` itself.
template <bool (*Body)(RowPixel&), class Coord, class Special>
[[gnu::always_inline]] inline void channelRun(RowShading& row, const RowSampler& s,
                                              const RowChannelCodes& codes, Coord coordOf, Special special) {
    const ChannelReader reader(s, codes);
    if (reader.bytes != 2 && reader.bytes != 4) {
        runForm<Body>(row);
        return;
    }
    switch (reader.layout()) {
    case ChannelReader::k8888:
        channelLoop<Body, ChannelReader::k8888>(row, reader, coordOf, special);
        return;
    case ChannelReader::k1555:
        channelLoop<Body, ChannelReader::k1555>(row, reader, coordOf, special);
        return;
    case ChannelReader::kAny4:
        channelLoop<Body, ChannelReader::kAny4>(row, reader, coordOf, special);
        return;
    case ChannelReader::kAny2:
        channelLoop<Body, ChannelReader::kAny2>(row, reader, coordOf, special);
        return;
    }
}
// channelRun over a half-float sampler (which halfChannelFormFits), its texels looked up in `codes`.
template <bool (*Body)(RowPixel&), class Coord, class Special>
[[gnu::always_inline]] inline void halfChannelRun(RowShading& row, const RowSampler& s,
                                                  const RowHalfCodes& codes, Coord coordOf, Special special) {
    for (u32 i = 0; i < row.count; ++i) {
        if (special(i))
            continue;
        f32 u, v;
        coordOf(i, u, v);
        u64 word;
        if (!rowPointWord(s, u, v, word)) {
            runPixel<Body>(row, i);
            continue;
        }
        row.texels[i] = codes.texelOf(word, row.target);
        row.results[i] = kRowTexel;
    }
}
inline bool noSpecialPixel(u32) {
    return false;
}

// A channel form's run for a target the form cannot hand texels to (one that blends): each
// pixel's colour channel by channel from `codes` made for RowTarget::Other (the bits of each
// channel's output value, encoded), left as it is; `coordOf` and `special` as for channelRun.
template <bool (*Body)(RowPixel&), class Coord, class Special>
[[gnu::always_inline]] inline void channelColourRun(RowShading& row, const RowSampler& s,
                                                    const RowChannelCodes& codes, Coord coordOf,
                                                    Special special) {
    const ChannelTables& t = *s.channels;
    const u32 shift[4] = {t.shift[0], t.shift[1], t.shift[2], t.shift[3]};
    const u32 mask[4] = {t.mask[0], t.mask[1], t.mask[2], t.mask[3]};
    for (u32 i = 0; i < row.count; ++i) {
        if (special(i))
            continue;
        f32 u, v;
        coordOf(i, u, v);
        u64 word;
        if (!rowPointWord(s, u, v, word)) {
            runPixel<Body>(row, i);
            continue;
        }
        f32* colour = row.colours[i];
        for (u32 c = 0; c < 4; ++c)
            colour[c] = std::bit_cast<f32>(static_cast<u32>(codes.code[c][(word >> shift[c]) & mask[c]]));
        row.results[i] = kRowAsIs;
    }
}

// ---- Span forms.
//
// A channel form whose texture coordinate on each axis follows from the same axis of input
// register 0 alone has a span form: over a triangle whose u does not change down the rows nor v
// along them (under a flat w), a pixel's texel column follows from its column and its texel row
// from its row, so the rasteriser draws rows from a table of columns without running the form.
// It asks a run form for its span form once a draw.
struct RowSpanForm {
    bool valid = false;
    u32 sampler = 0; // a point sampler channelFormFits
    // The coordinate on axis k from input register 0's component k (finite): (x scale + 0) +
    // offset, which is the body's sum when its term of the other axis is a zero.
    f32 scale[2] = {1, 1}, offset[2] = {0, 0};
    // The register whose component 0 above 0.5 makes a pixel write register 0 as given, unencoded
    // (the copies' colour-quad marker); -1 for none.
    s32 marker = -1;
    RowChannelCodes codes;
    // Over a half-float sampler: its codes, in place of `codes`.
    std::shared_ptr<const RowHalfCodes> halfCodes;
    // Lines: with register `lineColour` the same at every pixel of a line, a pixel's output is
    // the texel at register 0's coordinate looked up in the codes of `lineKey` with params 0-3
    // that colour. -1: no line form. Triangles of one colour take it too (as a span form with
    // scale 1 and offset 0, without `valid`).
    s32 lineColour = -1;
    RowChannelKey lineKey;
};
// Fills the span form a run form was asked for.
inline void describeSpan(RowShading& row, u32 sampler, const RowChannelCodes& codes, const f32 scale[2],
                         const f32 offset[2], s32 marker) {
    RowSpanForm& span = *row.span;
    span.valid = true;
    span.sampler = sampler;
    span.scale[0] = scale[0];
    span.scale[1] = scale[1];
    span.offset[0] = offset[0];
    span.offset[1] = offset[1];
    span.marker = marker;
    span.codes = codes;
}
// describeSpan for a half-float sampler read one texel a pixel, unscaled.
inline void describeHalfSpan(RowShading& row, u32 sampler, std::shared_ptr<const RowHalfCodes> codes,
                             s32 marker) {
    RowSpanForm& span = *row.span;
    span.valid = true;
    span.sampler = sampler;
    span.scale[0] = span.scale[1] = 1.0f;
    span.offset[0] = span.offset[1] = 0.0f;
    span.marker = marker;
    span.halfCodes = std::move(codes);
}
// The coordinate a span form gives for the input value `x` on `axis`.
[[gnu::always_inline]] inline f32 spanCoord(const RowSpanForm& span, u32 axis, f32 x) {
    return (x * span.scale[axis] + 0.0f) + span.offset[axis];
}

// The target bits of channel `c` for a routine's output `v` (sRGB-encoded first when `encoded`),
// as the row path writes them to a RowTarget of `target`; for RowTarget::Other, the bits of the
// (encoded) value itself.
u64 rowTargetBits(RowTarget target, bool encoded, u32 c, f32 v);

// The utility routines of gpu_utility_routines.cpp and the filter, line and batch routines.
void addFilterRoutines(std::vector<UtilityRoutine>& out);
void addLineRoutines(std::vector<UtilityRoutine>& out);
// The tone-map control's measure and the generic filter reduction (gpu_tone_routines.cpp).
void addToneRoutines(std::vector<UtilityRoutine>& out);
// The blur filter's Gaussian passes and the bloom's blur and level sum (gpu_blur_routines.cpp).
void addBlurRoutines(std::vector<UtilityRoutine>& out);
// Whether a routine takes every sample at input 0's coordinate as the planes give it, with no
// offset, level or gradient of its own (the bloom's level sum).
bool samplesAtInputCoordinate(u32 routine);
// The bloom's mirrored taps: sampler 0 at the pixel times weights[0], plus each offset row k - 1
// of `offsets` ahead of it and behind it times weights[k], for k below `taps`.
template <class C>
inline void mirroredTapSum(C& c, const RoutineDrawData& d, const f32* weights, const f32 (*offsets)[4],
                           u32 taps, f32 sum[4]) {
    const f32* at = c.inputs[0];
    if constexpr (std::is_same_v<C, RowPixel>) {
        // A point-sampled map's taps made whole from their channels' tables, summed in lanes: each
        // lane the channel's sum below, in its order.
        const RowSampler& s = rowSampler(c, 0);
        const u32 word = d.words[kDataDecode0];
        if (PointTapLanes::takes(s, word)) {
            const PointTapLanes read(s, word);
            PointTapLanes::Lanes total = read.at(at[0], at[1]) * weights[0];
            for (u32 k = 1; k < taps; ++k) {
                const f32* o = offsets[k - 1];
                const PointTapLanes::Lanes ahead = read.at(at[0] + o[0], at[1] + o[1]);
                const PointTapLanes::Lanes behind = read.at(at[0] - o[0], at[1] - o[1]);
                total += weights[k] * (ahead + behind);
            }
            std::memcpy(sum, &total, sizeof total);
            return;
        }
    }
    sampleDecoded(c, 0, at, d.words[kDataDecode0], sum);
    for (u32 i = 0; i < 4; ++i)
        sum[i] *= weights[0];
    for (u32 k = 1; k < taps; ++k) {
        const f32* o = offsets[k - 1];
        const f32 ahead[4] = {at[0] + o[0], at[1] + o[1], 0.0f, 0.0f};
        const f32 behind[4] = {at[0] - o[0], at[1] - o[1], 0.0f, 0.0f};
        f32 a[4], b[4];
        sampleDecoded(c, 0, ahead, d.words[kDataDecode0], a);
        sampleDecoded(c, 0, behind, d.words[kDataDecode0], b);
        for (u32 i = 0; i < 4; ++i)
            sum[i] += weights[k] * (a[i] + b[i]);
    }
}
// The depth of field's, bokeh's, radial and motion blur's passes and the blur filter's composite
// (gpu_blur_filter_routines.cpp). Their options' words: the mark, a field (bits 8-15) and its value.
inline constexpr u32 kBlurFamilyWordMark = 0x5B1F0000;
void addBlurFilterRoutines(std::vector<UtilityRoutine>& out);
// The bloom's extractions, cone blur and composite, and the fish-eye (gpu_bloom_routines.cpp).
void addBloomRoutines(std::vector<UtilityRoutine>& out);
// The god rays' prefilter, radial passes and composite (gpu_god_rays_routines.cpp).
void addGodRaysRoutines(std::vector<UtilityRoutine>& out);
// The ambient-occlusion passes and its maps' Gaussian passes at any tap count (gpu_occlusion_routines.cpp).
void addOcclusionRoutines(std::vector<UtilityRoutine>& out);
// The 2D effects' strip and line vertex and normal-map conversions (gpu_effect2d_routines.cpp).
void addEffect2DRoutines(std::vector<UtilityRoutine>& out);
// The models' plain vertex and base-colour routines (gpu_model_routines.cpp).
void addModelRoutines(std::vector<UtilityRoutine>& out);
// The pixel samplers, by bit, a draw of `pixelRoutine` through `vertexRoutine` may read with the
// constants and bound samplers of `c`: none for the models' colour and receiver routines through
// the caster vertex in a receive pass; every one otherwise.
u32 modelSamplersRead(u32 pixelRoutine, u32 vertexRoutine, const ShaderRoutineContext& c);
// The grass blades' vertex and colour routines of both generations (gpu_grass_routines.cpp).
void addGrassRoutines(std::vector<UtilityRoutine>& out);

// The water's ripple, wave-surface, surface and caustics routines (gpu_water_routines.cpp).
void addWaterRoutines(std::vector<UtilityRoutine>& out);
// Whether a water routine samples nothing in a draw of data `d` (the surface into the depth copy).
bool waterSamplesNothing(u32 routine, const RoutineDrawData& d);
// The soft body's simulation passes and its model's vertex (gpu_soft_body_routines.cpp).
void addSoftBodyRoutines(std::vector<UtilityRoutine>& out);
// The environment maps' face fills, the mirror's and shiny surfaces and the light shaft's volume
// (gpu_reflection_routines.cpp).
void addReflectionRoutines(std::vector<UtilityRoutine>& out);

// The GPU particle buffers' vertex and pixel routines (gpu_particle_routines.cpp).
void addParticleRoutines(std::vector<UtilityRoutine>& out);
// The light volumes' vertex, accumulation and stencil-marking routines (gpu_light_routines.cpp).
void addLightRoutines(std::vector<UtilityRoutine>& out);
// The particle generators' own vertices: the light-shaft slices (gpu_generator_routines.cpp).
void addGeneratorRoutines(std::vector<UtilityRoutine>& out);
// The reflective shadow map's map, gather, blur and upsampling routines (gpu_indirect_routines.cpp).
void addIndirectRoutines(std::vector<UtilityRoutine>& out);
// A projector program's word of the texture channel a projection shadow reads: the mark and the
// channel (0 red .. 3 alpha); a program without one projects the picture.
inline constexpr u32 kProjectionChannelWordMark = 0x5C4A0000;

// The water surface's bubble options' words (gpu_water_routines.cpp): the mark, the field and its
// value: the mode (1 flat, 2 layered, 3 any other) or the coordinate (1 along the drift).
inline constexpr u32 kWaterBubbleWordMark = 0x5B0B0000;
inline constexpr u32 kWaterBubbleFieldMode = 1, kWaterBubbleFieldCoordinate = 2;
inline constexpr u32 kWaterBubbleFlat = 1, kWaterBubbleLayered = 2, kWaterBubbleOther = 3;
// The ambient shadow's box vertex and shadow routines (gpu_ambient_shadow_routines.cpp). A shadow
// program's shape word: the mark and the shape its shape option selects; a program without one
// draws the hard shape.
inline constexpr u32 kAmbientShadowShapeMark = 0x5A500000;
inline constexpr u32 kAmbientShadowShapeHard = 1, kAmbientShadowShapeSpread = 2,
                     kAmbientShadowShapeTexture = 3;
void addAmbientShadowRoutines(std::vector<UtilityRoutine>& out);

// ---- Lit surfaces (gpu_material_routines.cpp).
//
// The forward lights and ambient harmonics a draw binds, resolved once a draw into the words from
// kSurfaceMask and the values from kSurfaceValues (a routine keeps its own below them): the light
// slots listed with a colour (bit s: "gLight<s>"), their kinds (two bits a slot) and first
// registers (16 bits a slot), the harmonics' first register + 1 (0: none bound), the eye
// ("gEyePosition"), the specular colour and power ("gSpecular") and, in kSurfaceRegions, the shadow
// regions' covers of the draw's object ("gSceneLight" words 5 and 6: group 0's, the other groups';
// 0 where the draw binds no scene light block), and from kSurfaceSteady each listed slot's
// shading::lightSteady (two values a slot), and from kSurfaceHarmonicColumns the harmonics'
// shading::harmonicColumns.
inline constexpr u32 kSurfaceMask = 9, kSurfaceKinds = 10, kSurfaceHarmonics = 11, kSurfaceSlots = 12;
static_assert(kSurfaceSlots + 4 == RoutineDrawData::kWords);
inline constexpr u32 kSurfaceValues = 20, kSurfaceEye = 20, kSurfaceSpecular = 21, kSurfaceRegions = 26,
                     kSurfaceSteady = 27, kSurfaceHarmonicColumns = 43;
static_assert(kSurfaceHarmonicColumns + 9 <= RoutineDrawData::kValues); // shading::kHarmonicColumns
void prepareSurfaceLights(const ShaderRoutineContext& c, RoutineDrawData& out);
// Whether the draw binds any light or the harmonics.
bool surfaceLit(const RoutineDrawData& d);
// The colour of a surface of `albedo` at world point `world` with unit normal `n`: albedo x (the
// harmonics at n + each light's colour x attenuation x its diffuse term, wrapped by `wrap`) plus
// each light's specular; the albedo itself where nothing is bound. Alpha is the albedo's. With the
// deferred lights' sum `accumulated` (rgb) it takes the place of the forward slots' diffuse terms.
// `light`, when given, gets the diffuse light alone (what multiplies the albedo; 1 where nothing is
// bound), which the fog's diffuse blend reads. `shares`, when given, holds the shadow groups' shares
// at the pixel (shadow::maskShares): each slot's diffuse and specular are scaled by what the shares
// leave of that light (shadow::maskedLight); the harmonics are not. The infinite lights are also
// shadowed by the shadow regions' covers (shadow::globalShares), mask or none; with `accumulated`,
// which sums them under the mask alone, by what the covers take beyond it. `ambient` is the share of the
// harmonics' light the surface keeps (the ambient mask's darkening); the lights are not touched by it.
void lightSurface(const f32 (*registers)[4], const RoutineDrawData& d, const f32 world[3], const f32 n[3],
                  const f32 albedo[4], f32 wrap, f32 out[4], const f32* accumulated = nullptr,
                  f32* light = nullptr, const f32* shares = nullptr, f32 ambient = 1.0f);
// ---- Fog (gpu_fog_routines.cpp).
//
// A fogged program lists the fog block ("gFogColor", five registers) and the words of the fog
// options it selects (kFogWordMark | field << 8 | value): kFogWordActive (bit 0 of the value: the
// distance measured along the ray, else along the view direction "gViewDirection"), kFogWordDistance
// (a shading::FogDistance), kFogWordHeight (a shading::FogHeight), kFogWordColour (1: the distance
// fog's colour read from the fog table), kFogWordBlend (1: the diffuse blend) and kFogWordSky (1: the
// sky fog, below). The fog table
// ("FogTableSampler"), the volume's front and back depth ("FogFrontSampler", "FogBackSampler") are
// the samplers of those names. Resolved once a draw into value kSurfaceFog (the block's first
// register + 1, 0 for no fog; the distance kind; the height kind; the ray flag),
// kSurfaceViewDirection, kSurfaceFogTable (the table's sampler + 1, 0 without one; the colour flag;
// the blend flag; whether the volume's depth is read as 24 bits) and kSurfaceFogVolume (the front
// and back samplers + 1; the projection's depth terms from "gProjection": m22 / m23 and m32; a
// projection that is not a perspective one gives no volume fog), beside the surface lights.
inline constexpr u32 kFogWordMark = 0xF06D0000, kFogWordActive = 1, kFogWordDistance = 2, kFogWordHeight = 3,
                     kFogWordColour = 4, kFogWordBlend = 5, kFogWordSky = 6;
inline constexpr u32 kSurfaceFog = 22, kSurfaceViewDirection = 23, kSurfaceFogTable = 24,
                     kSurfaceFogVolume = 25;
static_assert(kSurfaceFogVolume < RoutineDrawData::kValues);
void prepareSurfaceFog(const ShaderRoutineContext& c, RoutineDrawData& out);
// What the fog reads of a surface's pixel: its world position, its clip position (null: none, and
// no volume fog) and the diffuse light it takes, the albedo's factor (null: none, white).
struct FogPixel {
    const f32* world = nullptr;
    const f32* clip = nullptr;
    const f32* light = nullptr;
};
// `colour` fogged at the pixel as the draw's fog says; unchanged without fog.
void fogSurface(ShaderRoutineContext& c, const RoutineDrawData& d, const FogPixel& pixel, f32 colour[4]);
void fogSurface(RowPixel& p, const RoutineDrawData& d, const FogPixel& pixel, f32 colour[4]);
// fogSurface of `count` of a run's pixels, four at a time: the k-th is the run's pixel pixels[k] (null: k),
// its world and clip points inputs `worldInput` and `clipInput` (past the run's inputs: none), its
// colour colours[k] and its light lights[k].
void fogSurfaceRun(RowShading& row, const RoutineDrawData& d, u32 worldInput, u32 clipInput, const u8* pixels,
                   u32 count, f32* const* colours, const f32* const* lights);
// std::exp of each lane, as the fog's run forms take it four at a time: the same bits.
DepthLanes fogExp4(DepthLanes x);
// The fog volumes' depth routine.
void addFogRoutines(std::vector<UtilityRoutine>& out);
// Whether a fog routine samples nothing (the volumes' depth).
bool fogSamplesNothing(u32 routine);
// The sky's depth tables, scatter maps, dome, sun, moon, stars and gradient (gpu_sky_routines.cpp).
void addSkyRoutines(std::vector<UtilityRoutine>& out);
// The heat haze, texture blend, anti-aliasing and fill routines (gpu_screen_view_routines.cpp).
void addScreenViewRoutines(std::vector<UtilityRoutine>& out);
// The movie unit's colour conversion (gpu_movie_routines.cpp).
void addMovieRoutines(std::vector<UtilityRoutine>& out);
// The TV noise and its band, the chromatic aberration and the edge anti-aliasing
// (gpu_screen_filter_routines.cpp).
void addScreenFilterRoutines(std::vector<UtilityRoutine>& out);
// The chromatic aberration's word of its distortion-map option.
inline constexpr u32 kAberrationMapWord = 0xD1570001;
// The outline's stencil form (gpu_outline_routines.cpp).
void addOutlineRoutines(std::vector<UtilityRoutine>& out);
// The volume noise (gpu_volume_noise_routines.cpp).
void addVolumeNoiseRoutines(std::vector<UtilityRoutine>& out);
// The sky fog (kFogWordSky 1, the block "gSkyFog" of seven registers in place of "gFogColor"):
// `colour` (rgb) seen through `metres` of the sky's air along unit `view`, toward the sun `sun`
// (null: no sun direction, the phases at a right angle to it). Resolved into kSurfaceFog with
// distance kind kSkyFogKind and the sun direction ("gSky" c7) in kSurfaceViewDirection.
inline constexpr u32 kSkyFogKind = 0xFF, kSkyFogRegisters = 7;
void skyFogColour(const f32 (*block)[4], const f32* sun, f32 metres, const f32 view[3], f32 colour[3]);
// skyFogColour of the first `count` (up to four) pixels at once, each its own lane: view[axis][pixel],
// colour[channel][pixel]; the bits of the one-pixel form.
void skyFogColours4(const f32 (*block)[4], const f32* sun, const f32 metres[4], const f32 (*view)[4],
                    f32 (*colour)[4], u32 count);
// The light on a cloud's puff at `above` world units over the cloud's centre, `spread` from the
// puff's centre (in units of the corner's distance: 1 at a corner), by the cloud's light block (seven
// registers: the sun's direction; the light heights A and B; the top's colour; the underside's colour; then,
// from element 1 of register 4, the sun's colour by light scales 2, 1 and 0, each followed by its scale):
// from the underside's colour at height B to the top's at A, plus the sun's colour from scale 2's share under
// the puff to scale 0's on top (a quadratic blend), times 0.5 to 1.5 from the side away from the sun to the
// side toward it.
void cloudPuffLight(const f32 (*light)[4], f32 above, const f32 spread[3], f32 out[3]);
// ---- Shadow receivers (gpu_model_routines.cpp).
//
// A receive program's word of the percentage-closer filter its filter option selects: the mark and
// the kernel's edge in taps (n x n taps a map texel apart, centred on the pixel's point); a program
// without one compares a single tap.
inline constexpr u32 kShadowFilterWordMark = 0x5CF00000, kShadowFilterMaxEdge = 5;
// The sky models' shading option's word (kSkyModelWordMark | kSkyModelShading): the models' colour
// routines draw the base colour unlit and fog it by the sky model's factors ("gSkyModelFog": the
// multiplied and the added rate, m and a). The view's fog makes k x colour + F of a colour (k and F
// per channel, from its block and kind at the pixel); the sky keeps saturate(1 - m (1 - k)) of its
// colour and takes a x F: 1 and 1 fog it as any surface, 0 and 0 leave it clear.
inline constexpr u32 kSkyModelWordMark = 0x5C7E0000, kSkyModelShading = 1;
// The float registers of a pixel of a draw and of a pixel of a run.
const f32 (*registersOf(const ShaderRoutineContext& c))[4];
const f32 (*registersOf(const RowPixel& p))[4];
// The materials' colour routines.
void addMaterialRoutines(std::vector<UtilityRoutine>& out);

} // namespace port::gpu
