#include "port/gpu/gpu_routine_support.h"

#include "port/gpu/gpu_raster.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string_view>

namespace port::gpu {
namespace {

// Steps of the transfer tables over 0-1; between steps the tables are read linearly, which keeps
// an 8-bit result within one step of the exact function.
constexpr u32 kSteps = 4096;

using Table = std::array<f32, kSteps + 1>;

Table makeTable(bool encode) {
    Table t{};
    for (u32 i = 0; i <= kSteps; ++i) {
        const double v = static_cast<double>(i) / kSteps;
        double r;
        if (encode)
            r = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        else
            r = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        t[i] = static_cast<f32>(r);
    }
    return t;
}

f32 lookUp(const Table& t, f32 v) {
    if (!(v > 0.0f))
        return 0.0f;
    if (v >= 1.0f)
        return 1.0f;
    const f32 at = v * static_cast<f32>(kSteps);
    const u32 i = static_cast<u32>(at);
    const f32 f = at - static_cast<f32>(i);
    return t[i] + (t[i + 1] - t[i]) * f;
}

// Near 0 the encode curve is steep: its linear part is computed, not looked up.
const Table& encodeTable() {
    static const Table t = makeTable(true);
    return t;
}
const Table& decodeTable() {
    static const Table t = makeTable(false);
    return t;
}

constexpr f32 kEncodeLinearEnd = SrgbEncodeBytes::kLinearEnd;
static_assert(SrgbEncodeBytes::kSteps == kSteps);

SrgbEncodeBytes makeEncodeBytes() {
    SrgbEncodeBytes t;
    const auto byteOf = [](f32 v) { return unormByte(srgbEncode(v)); };
    const f32 lowest = std::nextafter(kEncodeLinearEnd, 1.0f);
    for (u32 i = 0; i < kSteps; ++i) {
        const f32 start = std::max(static_cast<f32>(i) / kSteps, lowest);
        const f32 end = std::nextafter(static_cast<f32>(i + 1) / kSteps, 0.0f);
        t.first[i] = 0;
        t.next[i] = 2.0f; // never reached
        if (end < start)
            continue; // the linear part
        const u32 low = byteOf(start), high = byteOf(end);
        assert(high <= low + 1);
        t.first[i] = static_cast<u8>(low);
        if (high == low)
            continue;
        // The first value of the step that takes the higher code: positive floats order as their
        // bits do.
        u32 below = std::bit_cast<u32>(start), at = std::bit_cast<u32>(end);
        while (at - below > 1) {
            const u32 middle = below + (at - below) / 2;
            (byteOf(std::bit_cast<f32>(middle)) > low ? at : below) = middle;
        }
        t.next[i] = std::bit_cast<f32>(at);
    }
    return t;
}

bool isSampler(const ShaderConstant& c) {
    return c.registerSet == ShaderRegisterSet::Sampler;
}

} // namespace

const RoutineDrawData& preparedLocally(const ShaderRoutineContext& c, LocalDrawData& local,
                                       ShaderRoutinePrepare prepare) {
    RoutineDrawData& data = local.emplace();
    prepare(c, data);
    return data;
}

namespace {

// A conversion's steps, made once and then found without a static-init guard: the conversions run
// for each channel a pixel reads or writes.
template <class Steps> [[gnu::noinline, gnu::cold]] const Steps* makeSteps(std::atomic<const Steps*>& made) {
    static const Steps steps;
    made.store(&steps, std::memory_order_release);
    return &steps;
}
template <class Steps> [[gnu::always_inline]] inline const Steps& madeSteps() {
    static constinit std::atomic<const Steps*> made{nullptr};
    const Steps* steps = made.load(std::memory_order_acquire);
    if (steps == nullptr) [[unlikely]]
        steps = makeSteps(made);
    return *steps;
}

// encodeTable's steps as pairs, each step's start and its rise to the next (the difference lookUp
// takes, worked out once to the same bits): a channel reads its step in one load.
struct EncodeSteps {
    f32 pair[kSteps][2];
    EncodeSteps() {
        const Table& t = encodeTable();
        for (u32 i = 0; i < kSteps; ++i) {
            pair[i][0] = t[i];
            pair[i][1] = t[i + 1] - t[i];
        }
    }
};

} // namespace

// lookUp(encodeTable(), linear) past the linear part. A value below 1 is below the last step's
// end: linear * kSteps is below kSteps.
f32 srgbEncode(f32 linear) {
    if (linear > 0.0f && linear <= kEncodeLinearEnd)
        return linear * 12.92f;
    if (!(linear > 0.0f))
        return 0.0f;
    if (linear >= 1.0f)
        return 1.0f;
    const EncodeSteps& steps = madeSteps<EncodeSteps>();
    const f32 at = linear * static_cast<f32>(kSteps);
    const u32 i = static_cast<u32>(at);
    const f32 f = at - static_cast<f32>(i);
    return steps.pair[i][0] + steps.pair[i][1] * f;
}

const f32 (*srgbEncodeSteps())[2] {
    return madeSteps<EncodeSteps>().pair;
}

const SrgbEncodeBytes& srgbEncodeBytes() {
    static const SrgbEncodeBytes t = makeEncodeBytes();
    return t;
}

namespace {

[[gnu::always_inline]] inline f32 decodeBy(const Table& t, f32 encoded) {
    if (encoded > 0.0f && encoded <= 0.04045f)
        return encoded / 12.92f;
    return lookUp(t, encoded);
}

// decodeTable's steps as pairs: each step's start and its rise to the next (the difference lookUp
// takes, worked out once to the same bits), so that a channel reads its step in one load. A value
// below 1 is below the last step's end: v * kSteps is below kSteps.
struct DecodeSteps {
    f32 pair[kSteps][2];
    DecodeSteps() {
        const Table& t = decodeTable();
        for (u32 i = 0; i < kSteps; ++i) {
            pair[i][0] = t[i];
            pair[i][1] = t[i + 1] - t[i];
        }
    }
};
[[gnu::always_inline]] inline const DecodeSteps& decodeSteps() {
    return madeSteps<DecodeSteps>();
}

} // namespace

f32 srgbDecode(f32 encoded) {
    return decodeBy(decodeTable(), encoded);
}

namespace {

using DecodeLanes = f32 __attribute__((vector_size(16)));
using DecodeInts = s32 __attribute__((vector_size(16)));

// decodeBy of each lane of `v`, lane by lane the same operations, without branches: which part of
// the curve a lane takes varies from pixel to pixel. `steps(i, low, rise)` reads the table steps
// of the lanes' indices i (each a step's start and rise, read as one pair); the lanes of `kept`
// (all bits set) keep v as it is.
// Four lanes (DecodeLanes) or, under AVX, eight (WideDecodeLanes): each lane the same operations.
template <class Lanes = DecodeLanes, class Ints = DecodeInts, class Steps>
[[gnu::always_inline]] inline Lanes decodedLanes(Lanes v, Steps steps, Ints kept = Ints{}) {
    const Ints positive = v > 0.0f;
    const Ints read = positive & (v < 1.0f);
    // Elsewhere the table is read at 0 and the value not taken, except at and below 0, where it
    // is the table's first value, +0.
    const Lanes at = std::bit_cast<Lanes>(std::bit_cast<Ints>(v * static_cast<f32>(kSteps)) & read);
    const Ints i = __builtin_convertvector(at, Ints);
    const Lanes f = at - __builtin_convertvector(i, Lanes);
    // The lanes not read from the table (1 and above, the linear part, the kept lanes) chosen
    // while the table is read: the two parts never meet, and one choice at the end is the
    // table's sum's only wait.
    const Ints top = v >= 1.0f, linear = positive & (v <= 0.04045f);
    Lanes other = top ? Lanes{} + 1.0f : v / 12.92f;
    other = kept ? v : other;
    Lanes low, rise;
    steps(i, low, rise);
    const Lanes decoded = low + rise * f;
    return (top | linear | kept) ? other : decoded;
}

[[gnu::always_inline]] inline __m128 stepPair(const DecodeSteps& steps, s32 k) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(steps.pair[k])));
}

} // namespace

// decodeBy for the three colour channels at once; alpha as it is.
void srgbDecodeColour(f32 rgba[4]) {
    const DecodeSteps& steps = decodeSteps();
    DecodeLanes v;
    std::memcpy(&v, rgba, sizeof v);
    DecodeLanes decoded = decodedLanes(
        v,
        [&](DecodeInts i, DecodeLanes& low, DecodeLanes& rise) {
            // (start, rise) of red and green side by side, then blue's; alpha's lane is kept.
            const __m128 redGreen = _mm_unpacklo_ps(stepPair(steps, i[0]), stepPair(steps, i[1]));
            const __m128 blue = stepPair(steps, i[2]);
            low = std::bit_cast<DecodeLanes>(_mm_movelh_ps(redGreen, blue));
            rise = std::bit_cast<DecodeLanes>(_mm_shuffle_ps(redGreen, blue, _MM_SHUFFLE(1, 1, 3, 2)));
        },
        DecodeInts{0, 0, 0, -1});
    // Stored whole: a caller reading the colour as four lanes stalls on three lone stores.
    std::memcpy(rgba, &decoded, sizeof decoded);
}

namespace {

// decodeBy of one channel of four colours, a colour a lane.
[[gnu::always_inline]] inline __m128 decodedChannel(const DecodeSteps& steps, __m128 channel) {
    return std::bit_cast<__m128>(decodedLanes(
        std::bit_cast<DecodeLanes>(channel), [&](DecodeInts i, DecodeLanes& low, DecodeLanes& rise) {
            // (start, rise) of lanes 0 and 1 side by side, then of lanes 2 and 3.
            const __m128 first = _mm_unpacklo_ps(stepPair(steps, i[0]), stepPair(steps, i[1]));
            const __m128 second = _mm_unpacklo_ps(stepPair(steps, i[2]), stepPair(steps, i[3]));
            low = std::bit_cast<DecodeLanes>(_mm_movelh_ps(first, second));
            rise = std::bit_cast<DecodeLanes>(_mm_movehl_ps(second, first));
        }));
}

} // namespace

// Four colours as channel lanes: three channels' worth of decode for four colours, where one colour
// at a time spends a lane on alpha.
void srgbDecodeColours(f32 (*rgba)[4], u32 count) {
    assert(count >= 1 && count <= 4);
    const DecodeSteps& steps = decodeSteps();
    // Rows past the count repeat the first and are not stored.
    __m128 r = _mm_loadu_ps(rgba[0]), g = _mm_loadu_ps(rgba[count > 1 ? 1 : 0]);
    __m128 b = _mm_loadu_ps(rgba[count > 2 ? 2 : 0]), a = _mm_loadu_ps(rgba[count > 3 ? 3 : 0]);
    _MM_TRANSPOSE4_PS(r, g, b, a);
    r = decodedChannel(steps, r);
    g = decodedChannel(steps, g);
    b = decodedChannel(steps, b);
    _MM_TRANSPOSE4_PS(r, g, b, a);
    _mm_storeu_ps(rgba[0], r);
    if (count > 1)
        _mm_storeu_ps(rgba[1], g);
    if (count > 2)
        _mm_storeu_ps(rgba[2], b);
    if (count > 3)
        _mm_storeu_ps(rgba[3], a);
}

#if defined(__AVX2__)
namespace {

using WideDecodeLanes = f32 __attribute__((vector_size(32)));
using WideDecodeInts = s32 __attribute__((vector_size(32)));

// decodedChannel of two rows at once, the first in the low four lanes: the same operations in
// each lane, half the instructions but for the table's reads.
[[gnu::always_inline]] inline __m256 decodedChannelPair(const DecodeSteps& steps, __m256 channels) {
    return std::bit_cast<__m256>(decodedLanes<WideDecodeLanes, WideDecodeInts>(
        std::bit_cast<WideDecodeLanes>(channels),
        [&](WideDecodeInts i, WideDecodeLanes& low, WideDecodeLanes& rise) {
            // Lane k's (start, rise) beside lane k + 4's, then, two by two, as decodedChannel
            // puts them.
            const auto pairOf = [&](u32 k) {
                return _mm256_insertf128_ps(_mm256_castps128_ps256(stepPair(steps, i[k])),
                                            stepPair(steps, i[k + 4]), 1);
            };
            const __m256 first = _mm256_unpacklo_ps(pairOf(0), pairOf(1));
            const __m256 second = _mm256_unpacklo_ps(pairOf(2), pairOf(3));
            low = std::bit_cast<WideDecodeLanes>(
                _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(first), _mm256_castps_pd(second))));
            rise = std::bit_cast<WideDecodeLanes>(
                _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(first), _mm256_castps_pd(second))));
        }));
}

} // namespace
#endif

void srgbDecodeChannels(f32 (*rows)[4], u32 count) {
    const DecodeSteps& steps = decodeSteps();
    const __m128 zero = _mm_setzero_ps();
    u32 k = 0;
#if defined(__AVX2__)
    // Two rows a register; a dark row beside a lit one is decoded with it, to the same +0.
    for (; k + 2 <= count; k += 2) {
        // Read a row at a time, as the rows were just written: one wide read of two narrow writes
        // waits for both to reach the cache.
        const __m256 v =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[k])), _mm_loadu_ps(rows[k + 1]), 1);
        if (_mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ)) == 0) {
            _mm_storeu_ps(rows[k], zero);
            _mm_storeu_ps(rows[k + 1], zero);
            continue;
        }
        const __m256 decoded = decodedChannelPair(steps, v);
        _mm_storeu_ps(rows[k], _mm256_castps256_ps128(decoded));
        _mm_storeu_ps(rows[k + 1], _mm256_extractf128_ps(decoded, 1));
    }
#endif
    for (; k < count; ++k) {
        const __m128 v = _mm_loadu_ps(rows[k]);
        // Dark rows are the common case of a glow or shafts read away from anything bright, and a
        // lane not above 0 (-0, NaN, below 0) decodes to the table's first value, +0.
        if (_mm_movemask_ps(_mm_cmpgt_ps(v, zero)) == 0) {
            _mm_storeu_ps(rows[k], zero);
            continue;
        }
        _mm_storeu_ps(rows[k], decodedChannel(steps, v));
    }
}

u32 colourOutputCount(const ShaderBlobDesc& table) {
    u32 n = 0;
    for (const ShaderOutputSemantic& o : table.outputs)
        n += o.usage == kUsageColor ? 1 : 0;
    return n;
}

u32 samplerCount(const ShaderBlobDesc& table) {
    u32 n = 0;
    for (const ShaderConstant& c : table.constants)
        n += isSampler(c) ? 1 : 0;
    return n;
}

u32 encodeModeOf(const ShaderBlobDesc& table, u32 output) {
    return output < colourOutputCount(table) && output < table.variantWords.size()
               ? table.variantWords[output]
               : 0;
}

u32 decodeWordOf(const ShaderBlobDesc& table, u32 sampler) {
    const size_t at = size_t{colourOutputCount(table)} + sampler;
    return sampler < samplerCount(table) && at < table.variantWords.size() ? table.variantWords[at] : 0;
}

u32 optionWordOf(const ShaderBlobDesc& table, u32 k, u32 fallback) {
    const size_t at = size_t{colourOutputCount(table)} + samplerCount(table) + k;
    return at < table.variantWords.size() ? table.variantWords[at] : fallback;
}

bool floatConstant(const ShaderRoutineContext& c, const char* name, f32* out, u32 count) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return false;
    // Measured once: most of a table's names differ from it in length, told apart without a compare.
    const std::string_view wanted = name;
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Float4 || std::string_view(constant.name) != wanted)
            continue;
        if (constant.registerIndex + count > c.floatRegisterCount)
            return false;
        std::memcpy(out, c.floatRegisters[constant.registerIndex], sizeof(f32) * 4 * count);
        return true;
    }
    return false;
}

bool inverseTextureSize(const ShaderRoutineContext& c, f32 out[4], std::string_view texture) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return false;
    constexpr std::string_view kEnd = "__invsize";
    for (const ShaderConstant& constant : c.table->constants) {
        std::string_view name = constant.name;
        if (constant.registerSet != ShaderRegisterSet::Float4 || !name.starts_with("__") ||
            !name.ends_with(kEnd) || name.size() <= 2 + kEnd.size())
            continue;
        name = name.substr(2, name.size() - 2 - kEnd.size());
        if (!texture.empty() &&
            (!name.starts_with(texture) || (name.size() > texture.size() && name[texture.size()] != '_')))
            continue;
        if (constant.registerIndex >= c.floatRegisterCount)
            return false;
        std::memcpy(out, c.floatRegisters[constant.registerIndex], sizeof(f32) * 4);
        return true;
    }
    return false;
}

void prepareColourWords(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.words, 0, sizeof out.words);
    if (c.table == nullptr)
        return;
    for (u32 k = 0; k < 4; ++k) {
        out.words[kDataEncode0 + k] = encodeModeOf(*c.table, k);
        out.words[kDataDecode0 + k] = decodeWordOf(*c.table, k);
    }
    out.words[kDataOutputs] = colourOutputCount(*c.table);
    for (u32 k = 0; kDataOption + k < RoutineDrawData::kWords; ++k)
        out.words[kDataOption + k] = optionWordOf(*c.table, k);
}

// The sampler states' address mode that reads the border colour past the edge.
namespace {
constexpr u32 kBorderAddress = 4;
} // namespace

bool unitMap(const ShaderRoutineContext& c, u32 sampler, u32 channels) {
    if (c.pixelSamplers == nullptr || sampler >= kPixelSamplers)
        return false;
    const SamplerSetup& s = c.pixelSamplers[sampler];
    if (s.source == nullptr || s.type != ResourceType::Texture || s.levelChannels == nullptr)
        return false;
    const ChannelTables& t = *s.levelChannels;
    u32 scanned = 0;
    for (u32 k = 0; k < 4; ++k) {
        if ((channels >> k & 1u) == 0)
            continue;
        for (u32 axis = 0; axis < 2; ++axis)
            if (s.address[axis] == kBorderAddress && s.border[k] != 1.0f)
                return false;
        if (!t.half && t.mask[k] == 0) {
            if (t.value[k][0] != 1.0f)
                return false;
        } else {
            scanned |= 1u << k;
        }
    }
    if (scanned == 0)
        return true;
    const auto& levels = s.source->levels();
    size_t texels = 0;
    for (const auto& level : levels)
        texels += static_cast<size_t>(level->width) * level->height * level->depth;
    if (texels > kUnitMapScanTexels)
        return false;
    for (const auto& level : levels) {
        // (a locked level's holder may still write it)
        if (level->fillPending || level->locked || level->depth != 1)
            return false;
        for (u32 y = 0; y < level->height; ++y) {
            const u8* at = level->data() + static_cast<size_t>(y) * level->rowPitch;
            for (u32 x = 0; x < level->width; ++x, at += t.texelBytes) {
                const u64 word = texelWordAt(at, t.texelBytes);
                for (u32 k = 0; k < 4; ++k)
                    if ((scanned >> k & 1u) != 0 && rowChannel(t, t.value, word, k) != 1.0f)
                        return false;
            }
        }
    }
    return true;
}

bool unitBaseMap(const ShaderRoutineContext& c, u32 sampler, u32 encode, u32 decode) {
    const bool depthCopy = encode == kEncodeDepth24;
    f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    decodeColour(decode, white);
    const bool decodedWhite = white[0] == 1.0f && white[1] == 1.0f && white[2] == 1.0f && white[3] == 1.0f;
    return (depthCopy || decodedWhite) && unitMap(c, sampler, depthCopy ? 0x8u : 0xFu);
}

} // namespace port::gpu
