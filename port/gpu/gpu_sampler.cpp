#include "port/gpu/gpu_raster.h"

#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace port::gpu {
namespace {

constexpr u32 kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3, kAddressBorder = 4,
              kAddressMirrorOnce = 5;
constexpr u32 kSamplePoint = 1, kSampleLinear = 2, kSampleAnisotropic = 3;

} // namespace

bool addressedOutside(u32 mode, s64 i, u32 size, u32& out) {
    const s64 n = size;
    // Inside the texture every mode takes the texel itself.
    if (i >= 0 && i < n) {
        out = static_cast<u32>(i);
        return true;
    }
    switch (mode) {
    case kAddressMirror: {
        const s64 p = ((i % (2 * n)) + 2 * n) % (2 * n);
        out = static_cast<u32>(p < n ? p : 2 * n - 1 - p);
        return true;
    }
    case kAddressClamp:
        out = static_cast<u32>(std::clamp<s64>(i, 0, n - 1));
        return true;
    case kAddressBorder:
        if (i < 0 || i >= n)
            return false;
        out = static_cast<u32>(i);
        return true;
    case kAddressMirrorOnce:
        out = static_cast<u32>(std::min<s64>(i < 0 ? -i - 1 : i, n - 1));
        return true;
    case kAddressWrap:
    default:
        out = static_cast<u32>(((i % n) + n) % n);
        return true;
    }
}

namespace {

f32 linearOfSrgb(f32 c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The texel an index names under the address modes; false: the border colour.
bool texelAt(const LevelStorage& level, const SamplerSetup& look, const s64 index[3], u32 at[3]) {
    const u32 sizes[3] = {level.width, level.height, level.depth};
    for (u32 axis = 0; axis < look.dimensions; ++axis)
        if (!addressed(look.address[axis], index[axis], sizes[axis], at[axis]))
            return false;
    return true;
}

void texel(const LevelStorage& level, const SamplerSetup& look, const s64 index[3], f32 out[4]) {
    u32 at[3] = {0, 0, 0};
    if (!texelAt(level, look, index, at)) {
        std::copy(look.border, look.border + 4, out);
        return;
    }
    readLevel(level, at[0], at[1], at[2], out);
    if (look.srgb)
        for (u32 c = 0; c < 3; ++c)
            out[c] = linearOfSrgb(out[c]);
}

// Far coordinates keep their texel positions inside the integers; no number samples at 0.
[[gnu::always_inline]] inline void clampCoords(const f32 given[3], f32 coord[3], u32 dimensions = 3) {
    coord[2] = 0.0f;
    for (u32 axis = 0; axis < dimensions; ++axis)
        coord[axis] = clampedCoord(given[axis]);
}

// The texel a point sample takes, before addressing.
void pointIndex(const LevelStorage& level, const SamplerSetup& look, const f32 coord[3], s64 index[3]) {
    const u32 sizes[3] = {level.width, level.height, level.depth};
    index[0] = index[1] = index[2] = 0;
    for (u32 axis = 0; axis < look.dimensions; ++axis)
        index[axis] = pointTexel(coord[axis], static_cast<f32>(sizes[axis]));
}

// A texel's four channels held in registers.
using TexelLanes = f32 __attribute__((vector_size(16)));

template <class T> T samplerLoad(const u8* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A 2D level's point or bilinear sample, as the general form below takes it: the address modes
// applied once an axis, and `read` (the level's format, chosen once a sample) fetching the texels.
template <class Read>
[[gnu::always_inline]] inline void filteredFlat(const LevelStorage& level, const SamplerSetup& look,
                                                const f32 coord[3], bool linear, Read read, f32 out[4]) {
    const auto finish = [&](f32 t[4]) {
        if (look.srgb)
            for (u32 c = 0; c < 3; ++c)
                t[c] = linearOfSrgb(t[c]);
    };
    if (!linear) {
        u32 x, y;
        if (!addressed(look.address[0], pointTexel(coord[0], static_cast<f32>(level.width)), level.width,
                       x) ||
            !addressed(look.address[1], pointTexel(coord[1], static_cast<f32>(level.height)), level.height,
                       y)) {
            std::copy(look.border, look.border + 4, out);
            return;
        }
        read(x, y, out);
        finish(out);
        return;
    }
    const u32 sizes[2] = {level.width, level.height};
    u32 at[2][2];
    bool inside[2][2];
    f32 weight[2][2];
    for (u32 axis = 0; axis < 2; ++axis) {
        const s64 steps = snappedSteps(coord[axis] * static_cast<f32>(sizes[axis]) - 0.5f);
        const s64 low = steps >> 8;
        const f32 high = static_cast<f32>(steps - low * 256) / 256.0f;
        weight[axis][0] = 1.0f - high;
        weight[axis][1] = high;
        for (u32 k = 0; k < 2; ++k)
            inside[axis][k] = addressed(look.address[axis], low + k, sizes[axis], at[axis][k]);
    }
    // Summed in registers, four channels at once: `out` may alias anything, and a texel stored
    // channel by channel and read back whole stalls the load (the reads give their lanes whole).
    using Lanes = TexelLanes;
    Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (u32 corner = 0; corner < 4; ++corner) {
        const u32 hx = corner & 1, hy = corner >> 1;
        f32 w = 1.0f;
        w *= weight[0][hx];
        w *= weight[1][hy];
        if (w == 0.0f)
            continue;
        Lanes texel;
        if (!(inside[0][hx] && inside[1][hy])) {
            texel = Lanes{look.border[0], look.border[1], look.border[2], look.border[3]};
        } else if (!look.srgb) {
            texel = read.lanes(at[0][hx], at[1][hy]);
        } else {
            f32 t[4];
            read(at[0][hx], at[1][hy], t);
            finish(t);
            texel = Lanes{t[0], t[1], t[2], t[3]};
        }
        sum += texel * w;
    }
    for (u32 c = 0; c < 4; ++c)
        out[c] = sum[c];
}

// The texel fetches of the formats read most, each giving readLevel's channels: `lanes` the four
// at once, the call into an array.
template <class Self> struct ReadLanes {
    void operator()(u32 x, u32 y, f32 t[4]) const {
        const TexelLanes v = static_cast<const Self&>(*this).lanes(x, y);
        std::memcpy(t, &v, sizeof v);
    }
};
struct ReadDecoded : ReadLanes<ReadDecoded> {
    const u32* decoded;
    size_t width;
    explicit ReadDecoded(const LevelStorage& l) : decoded(l.decoded.data()), width(l.width) {}
    TexelLanes lanes(u32 x, u32 y) const {
        const f32* units = kByteUnits.data();
        const u32 p = decoded[y * width + x];
        return TexelLanes{units[(p >> 16) & 0xFF], units[(p >> 8) & 0xFF], units[p & 0xFF], units[p >> 24]};
    }
};
struct ReadRows {
    const u8* bits;
    size_t pitch;
    explicit ReadRows(const LevelStorage& l) : bits(l.data()), pitch(l.rowPitch) {}
    const u8* at(u32 x, u32 y, size_t bytes) const { return bits + y * pitch + x * bytes; }
};
template <class Self> struct ReadRowLanes : ReadRows, ReadLanes<Self> {
    using ReadRows::ReadRows;
    using ReadLanes<Self>::operator();
};
struct ReadArgb8 : ReadRowLanes<ReadArgb8> {
    using ReadRowLanes::ReadRowLanes;
    TexelLanes lanes(u32 x, u32 y) const {
        const f32* units = kByteUnits.data();
        const u8* p = at(x, y, 4);
        return TexelLanes{units[p[2]], units[p[1]], units[p[0]], units[p[3]]};
    }
};
struct ReadXrgb8 : ReadRowLanes<ReadXrgb8> {
    using ReadRowLanes::ReadRowLanes;
    TexelLanes lanes(u32 x, u32 y) const {
        const f32* units = kByteUnits.data();
        const u8* p = at(x, y, 4);
        return TexelLanes{units[p[2]], units[p[1]], units[p[0]], 1.0f};
    }
};
struct ReadR32f : ReadRowLanes<ReadR32f> {
    using ReadRowLanes::ReadRowLanes;
    TexelLanes lanes(u32 x, u32 y) const {
        return TexelLanes{samplerLoad<f32>(at(x, y, 4)), 1.0f, 1.0f, 1.0f};
    }
};
struct ReadG32r32f : ReadRowLanes<ReadG32r32f> {
    using ReadRowLanes::ReadRowLanes;
    TexelLanes lanes(u32 x, u32 y) const {
        const u8* p = at(x, y, 8);
        return TexelLanes{samplerLoad<f32>(p), samplerLoad<f32>(p + 4), 1.0f, 1.0f};
    }
};
struct ReadHalf4 : ReadRowLanes<ReadHalf4> {
    using ReadRowLanes::ReadRowLanes;
    TexelLanes lanes(u32 x, u32 y) const {
        const u8* p = at(x, y, 8);
        return TexelLanes{floatOfHalf(samplerLoad<u16>(p)), floatOfHalf(samplerLoad<u16>(p + 2)),
                          floatOfHalf(samplerLoad<u16>(p + 4)), floatOfHalf(samplerLoad<u16>(p + 6))};
    }
};
struct ReadAny : ReadRowLanes<ReadAny> {
    Format format;
    size_t bytes;
    explicit ReadAny(const LevelStorage& l) : ReadRowLanes(l), format(l.format), bytes(l.texelBytes) {}
    TexelLanes lanes(u32 x, u32 y) const {
        f32 t[4];
        readTexel(format, at(x, y, bytes), t);
        return TexelLanes{t[0], t[1], t[2], t[3]};
    }
};

// The sample of a sampler whose every level of detail reads its one 2D level with one filter.
template <class Read, bool Linear> void flatSample(const SamplerSetup& look, const f32 given[4], f32 out[4]) {
    const LevelStorage& level = *look.source->levels().front();
    f32 coord[3];
    clampCoords(given, coord);
    filteredFlat(level, look, coord, Linear, Read(level), out);
}

template <bool Linear> FlatSample flatSampleOf(const LevelStorage& level) {
    if (isBlockFormat(level.format))
        return flatSample<ReadDecoded, Linear>;
    switch (level.format) {
    case Format::A8R8G8B8:
        return flatSample<ReadArgb8, Linear>;
    case Format::X8R8G8B8:
        return flatSample<ReadXrgb8, Linear>;
    case Format::R32F:
        return flatSample<ReadR32f, Linear>;
    case Format::G32R32F:
        return flatSample<ReadG32r32f, Linear>;
    case Format::A16B16G16R16F:
        return flatSample<ReadHalf4, Linear>;
    default:
        return flatSample<ReadAny, Linear>;
    }
}

template <class Read>
void filteredFlatAs(const LevelStorage& level, const SamplerSetup& look, const f32 coord[3], bool linear,
                    f32 out[4]) {
    filteredFlat(level, look, coord, linear, Read(level), out);
}

// filteredFlat with the fetch of the level's format.
void filteredFlatLevel(const LevelStorage& level, const SamplerSetup& look, const f32 coord[3], bool linear,
                       f32 out[4]) {
    if (isBlockFormat(level.format))
        return filteredFlatAs<ReadDecoded>(level, look, coord, linear, out);
    switch (level.format) {
    case Format::A8R8G8B8:
        return filteredFlatAs<ReadArgb8>(level, look, coord, linear, out);
    case Format::X8R8G8B8:
        return filteredFlatAs<ReadXrgb8>(level, look, coord, linear, out);
    case Format::R32F:
        return filteredFlatAs<ReadR32f>(level, look, coord, linear, out);
    case Format::G32R32F:
        return filteredFlatAs<ReadG32r32f>(level, look, coord, linear, out);
    case Format::A16B16G16R16F:
        return filteredFlatAs<ReadHalf4>(level, look, coord, linear, out);
    default:
        return filteredFlatAs<ReadAny>(level, look, coord, linear, out);
    }
}

void filtered(const LevelStorage& level, const SamplerSetup& look, const f32 given[3], bool linear,
              f32 out[4]) {
    const u32 sizes[3] = {level.width, level.height, level.depth};
    f32 coord[3];
    clampCoords(given, coord);
    if (look.dimensions == 2) {
        filteredFlatLevel(level, look, coord, linear, out);
        return;
    }
    if (!linear) {
        s64 index[3];
        pointIndex(level, look, coord, index);
        texel(level, look, index, out);
        return;
    }
    s64 low[3] = {0, 0, 0};
    f32 weight[3] = {0, 0, 0};
    for (u32 axis = 0; axis < look.dimensions; ++axis) {
        const s64 steps = snappedSteps(coord[axis] * static_cast<f32>(sizes[axis]) - 0.5f);
        low[axis] = steps >> 8;
        weight[axis] = static_cast<f32>(steps - low[axis] * 256) / 256.0f;
    }
    std::fill(out, out + 4, 0.0f);
    const u32 corners = look.dimensions == 3 ? 8 : 4;
    for (u32 corner = 0; corner < corners; ++corner) {
        s64 index[3];
        f32 w = 1.0f;
        for (u32 axis = 0; axis < 3; ++axis) {
            const bool high = (corner >> axis) & 1;
            index[axis] = low[axis] + (high ? 1 : 0);
            if (axis < look.dimensions)
                w *= high ? weight[axis] : 1.0f - weight[axis];
        }
        if (w == 0.0f)
            continue;
        f32 t[4];
        texel(level, look, index, t);
        for (u32 c = 0; c < 4; ++c)
            out[c] += t[c] * w;
    }
}

// A one-level volume of 8-bit channels, trilinear and wrapped on every axis (the noise the screen
// filters drift through): filtered's eight corners summed in its order, each texel converted
// straight from its bytes. No texel or weight is below 0, so a corner that weighs nothing adds +0
// to a sum that is at least +0: it is summed rather than skipped.
template <bool Alpha> void wrappedVolumeSample(const SamplerSetup& look, const f32 given[4], f32 out[4]) {
    const LevelStorage& level = *look.source->levels().front();
    f32 coord[3];
    clampCoords(given, coord);
    const u32 sizes[3] = {level.width, level.height, level.depth};
    const size_t strides[3] = {4, level.rowPitch, level.slicePitch};
    size_t offset[3][2];
    f32 weight[3][2];
    for (u32 axis = 0; axis < 3; ++axis) {
        const s64 steps = snappedSteps(coord[axis] * static_cast<f32>(sizes[axis]) - 0.5f);
        const s64 low = steps >> 8;
        const f32 high = static_cast<f32>(steps - low * 256) / 256.0f;
        weight[axis][0] = 1.0f - high;
        weight[axis][1] = high;
        const s64 n = sizes[axis];
        const s64 first = std::has_single_bit(sizes[axis]) ? low & (n - 1) : ((low % n) + n) % n;
        offset[axis][0] = static_cast<size_t>(first) * strides[axis];
        offset[axis][1] = static_cast<size_t>(first + 1 == n ? 0 : first + 1) * strides[axis];
    }
    const u8* bits = level.data();
#if defined(__AVX2__)
    // Two corners along u a register: bytes to r, g, b, a, each divided by 255 as readTexel does.
    const __m128i order = Alpha ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)
                                : _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256 units = _mm256_set1_ps(255.0f);
    const __m256 alphaOne = _mm256_setr_ps(0, 0, 0, 1.0f, 0, 0, 0, 1.0f);
    const __m256 alongU = _mm256_setr_m128(_mm_set1_ps(weight[0][0]), _mm_set1_ps(weight[0][1]));
    __m128 sum = _mm_setzero_ps();
    for (u32 pair = 0; pair < 4; ++pair) {
        const u32 hy = pair & 1, hz = pair >> 1;
        const u8* row = bits + offset[1][hy] + offset[2][hz];
        u32 low, high;
        std::memcpy(&low, row + offset[0][0], 4);
        std::memcpy(&high, row + offset[0][1], 4);
        const __m128i bytes = _mm_shuffle_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
                                                                  _mm_cvtsi32_si128(static_cast<int>(high))),
                                               order);
        __m256 texels = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), units);
        if (!Alpha)
            texels = _mm256_blend_ps(texels, alphaOne, 0x88);
        const __m256 w = _mm256_mul_ps(_mm256_mul_ps(alongU, _mm256_set1_ps(weight[1][hy])),
                                       _mm256_set1_ps(weight[2][hz]));
        const __m256 terms = _mm256_mul_ps(texels, w);
        sum = _mm_add_ps(sum, _mm256_castps256_ps128(terms));
        sum = _mm_add_ps(sum, _mm256_extractf128_ps(terms, 1));
    }
    _mm_storeu_ps(out, sum);
#else
    const f32* units = kByteUnits.data();
    TexelLanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (u32 corner = 0; corner < 8; ++corner) {
        const u32 hx = corner & 1, hy = (corner >> 1) & 1, hz = corner >> 2;
        const u8* p = bits + offset[0][hx] + offset[1][hy] + offset[2][hz];
        const TexelLanes texel = {units[p[2]], units[p[1]], units[p[0]], Alpha ? units[p[3]] : 1.0f};
        f32 w = weight[0][hx];
        w *= weight[1][hy];
        w *= weight[2][hz];
        sum += texel * w;
    }
    for (u32 c = 0; c < 4; ++c)
        out[c] = sum[c];
#endif
}

// Whether sampleTexture reads `look` through wrappedVolumeSample.
bool isWrappedVolume(const SamplerSetup& look) {
    return look.source != nullptr &&
           (look.flat == wrappedVolumeSample<true> || look.flat == wrappedVolumeSample<false>);
}

#if defined(__AVX2__)
// An axis of wrappedVolumeSample for eight lanes: the two corners' byte offsets and weights, the
// same operations per lane. The size is a power of two of at most 64 texels, so the steps of a
// clamped coordinate stay well inside 32 bits.
[[gnu::always_inline]] inline void wrappedAxis8(__m256 given, u32 size, u32 stride, __m256i offset[2],
                                                __m256 weight[2]) {
    const __m256 lowest = _mm256_set1_ps(-65536.0f), highest = _mm256_set1_ps(65536.0f);
    // clampedCoord: not finite to 0, else std::clamp's order of tests.
    const __m256 magnitude = _mm256_and_ps(given, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    const __m256 finite =
        _mm256_cmp_ps(magnitude, _mm256_set1_ps(std::numeric_limits<f32>::infinity()), _CMP_LT_OQ);
    __m256 c = _mm256_blendv_ps(given, highest, _mm256_cmp_ps(highest, given, _CMP_LT_OQ));
    c = _mm256_blendv_ps(c, lowest, _mm256_cmp_ps(given, lowest, _CMP_LT_OQ));
    c = _mm256_and_ps(c, finite);
    const __m256 t =
        _mm256_sub_ps(_mm256_mul_ps(c, _mm256_set1_ps(static_cast<f32>(size))), _mm256_set1_ps(0.5f));
    const __m256 x = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(256.0f)), _mm256_set1_ps(0.5f));
    // floorInt: one less where the truncation rounded up.
    const __m256i whole = _mm256_cvttps_epi32(x);
    const __m256i steps =
        _mm256_add_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), x, _CMP_GT_OQ)));
    const __m256i low = _mm256_srai_epi32(steps, 8);
    const __m256 high = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(steps, _mm256_slli_epi32(low, 8))),
                                      _mm256_set1_ps(256.0f));
    weight[0] = _mm256_sub_ps(_mm256_set1_ps(1.0f), high);
    weight[1] = high;
    const __m256i mask = _mm256_set1_epi32(static_cast<s32>(size - 1));
    const __m256i first = _mm256_and_si256(low, mask);
    const __m256i next = _mm256_and_si256(_mm256_add_epi32(first, _mm256_set1_epi32(1)), mask);
    const __m256i scale = _mm256_set1_epi32(static_cast<s32>(stride));
    offset[0] = _mm256_mullo_epi32(first, scale);
    offset[1] = _mm256_mullo_epi32(next, scale);
}
#endif

// Face and face coordinates of a cube direction.
u32 cubeFace(const f32 d[3], f32 uv[2]) {
    const f32 ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    u32 face;
    f32 sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0 ? 0 : 1;
        sc = d[0] >= 0 ? -d[2] : d[2];
        tc = -d[1];
        ma = ax;
    } else if (ay >= az) {
        face = d[1] >= 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] >= 0 ? d[2] : -d[2];
        ma = ay;
    } else {
        face = d[2] >= 0 ? 4 : 5;
        sc = d[2] >= 0 ? d[0] : -d[0];
        tc = -d[1];
        ma = az;
    }
    if (ma == 0.0f)
        ma = 1.0f;
    uv[0] = (sc / ma + 1.0f) * 0.5f;
    uv[1] = (tc / ma + 1.0f) * 0.5f;
    return face;
}

} // namespace

namespace {
// A 2D texture's or cube's forms for reading any of its levels, where every level has one table
// format.
void prepareLevelForms(SamplerSetup& out);

// out = T{} in 16-byte stores: the compiler's string store for it stalls the stores after it, and
// a draw clears a sampler for every slot.
template <class T> [[gnu::always_inline]] inline void clearSamplerBlocks(T& out) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 8 == 0);
    static const T kEmpty{};
    const auto* from = reinterpret_cast<const u8*>(&kEmpty);
    auto* to = reinterpret_cast<u8*>(&out);
    size_t i = 0;
    for (; i + 16 <= sizeof out; i += 16) {
        __m128i block;
        std::memcpy(&block, from + i, 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    }
    if (i < sizeof out)
        std::memcpy(to + i, from + i, sizeof out - i);
}
void clearSampler(SamplerSetup& out) {
    clearSamplerBlocks(out);
}
} // namespace

void prepareSampler(const DrawState& state, u32 slot, SamplerSetup& out) {
    clearSampler(out);
    const BaseTexture* texture = state.textures[slot];
    out.source = state.levelsOf(slot);
    if (out.source == nullptr || out.source->levels().empty()) {
        out.source = nullptr;
        return;
    }
    const auto& s = state.samplerStates[slot];
    auto st = [&](SamplerState which) { return s[static_cast<u32>(which)]; };
    out.type = texture->type();
    out.levels = texture->levelCount();
    out.dimensions = out.type == ResourceType::VolumeTexture ? 3 : 2;
    out.address[0] = st(SamplerState::AddressU);
    out.address[1] = st(SamplerState::AddressV);
    out.address[2] = st(SamplerState::AddressW);
    if (out.type == ResourceType::CubeTexture)
        out.address[0] = out.address[1] = kAddressClamp;
    const u32 border = st(SamplerState::BorderColor);
    out.border[0] = static_cast<f32>((border >> 16) & 0xFF) / 255.0f;
    out.border[1] = static_cast<f32>((border >> 8) & 0xFF) / 255.0f;
    out.border[2] = static_cast<f32>(border & 0xFF) / 255.0f;
    out.border[3] = static_cast<f32>(border >> 24) / 255.0f;
    out.srgb = st(SamplerState::SrgbTexture) != 0;
    out.bias = std::bit_cast<f32>(st(SamplerState::MipMapLodBias));
    out.base = std::min(st(SamplerState::MaxMipLevel), out.levels - 1);
    out.minFilter = st(SamplerState::MinFilter);
    out.magFilter = st(SamplerState::MagFilter);
    out.mipFilter = st(SamplerState::MipFilter);
    const LevelStorage& top = *out.source->levels().front();
    out.extent[0] = static_cast<f32>(top.width);
    out.extent[1] = static_cast<f32>(top.height);
    out.extent[2] = out.dimensions == 3 ? static_cast<f32>(top.depth) : 1.0f;
    // One 2D level read with one filter whatever the level of detail: the sample is chosen now.
    const auto linearCode = [](u32 code) { return code == kSampleLinear || code == kSampleAnisotropic; };
    if (out.type == ResourceType::Texture && out.levels == 1 &&
        linearCode(out.minFilter) == linearCode(out.magFilter))
        out.flat = linearCode(out.magFilter) ? flatSampleOf<true>(top) : flatSampleOf<false>(top);
    if (out.flat != nullptr && !linearCode(out.magFilter) && !out.srgb &&
        (top.format == Format::R32F || top.format == Format::G32R32F) && top.width > 0 && top.height > 0) {
        out.floatBits = top.data();
        out.floatPitch = top.rowPitch;
        out.floatTexelBytes = top.format == Format::R32F ? 4 : 8;
        out.floatWidth = top.width;
        out.floatHeight = top.height;
    }
    const auto wraps = [&](u32 axis) { return out.address[axis] == kAddressWrap; };
    if (out.type == ResourceType::VolumeTexture && out.levels == 1 && linearCode(out.minFilter) &&
        linearCode(out.magFilter) && !out.srgb && wraps(0) && wraps(1) && wraps(2) && top.width > 0 &&
        top.height > 0 && top.depth > 0 && (top.format == Format::A8R8G8B8 || top.format == Format::X8R8G8B8))
        out.flat = top.format == Format::A8R8G8B8 ? wrappedVolumeSample<true> : wrappedVolumeSample<false>;
    if (out.flat == nullptr && (out.type == ResourceType::Texture || out.type == ResourceType::CubeTexture))
        prepareLevelForms(out);
}

void sampleTexture(const SamplerSetup& look, const f32 coord[4], f32 lod, bool explicitLevel, f32 out[4]) {
    if (look.source == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    if (look.flat != nullptr) {
        look.flat(look, coord, out);
        return;
    }
    const u32 levels = look.levels;
    f32 at[3] = {coord[0], coord[1], coord[2]};
    u32 face = 0;
    if (look.type == ResourceType::CubeTexture)
        face = cubeFace(coord, at);

    const f32 d = std::isfinite(lod + look.bias) ? lod + look.bias : 0.0f;
    const u32 base = look.base;
    const u32 filterCode = d > 0.0f ? look.minFilter : look.magFilter;
    const bool linear = filterCode == kSampleLinear || filterCode == kSampleAnisotropic;
    u32 mip = look.mipFilter;
    if (explicitLevel && mip == 0)
        mip = kSamplePoint;

    auto levelAt = [&](u32 l) -> const LevelStorage& {
        return *look.source->levels()[static_cast<size_t>(face) * levels + std::clamp(l, base, levels - 1)];
    };
    const f32 clampedLod = std::clamp(d, 0.0f, static_cast<f32>(levels - 1));
    if (mip == 0 || levels == 1) {
        filtered(levelAt(base), look, at, linear, out);
    } else if (mip == kSamplePoint) {
        filtered(levelAt(static_cast<u32>(std::floor(clampedLod + 0.5f))), look, at, linear, out);
    } else {
        const u32 l0 = static_cast<u32>(std::floor(clampedLod));
        const f32 f = clampedLod - static_cast<f32>(l0);
        filtered(levelAt(l0), look, at, linear, out);
        if (f > 0.0f) {
            f32 upper[4];
            filtered(levelAt(l0 + 1), look, at, linear, upper);
            for (u32 c = 0; c < 4; ++c)
                out[c] = out[c] * (1.0f - f) + upper[c] * f;
        }
    }
}

} // namespace port::gpu

namespace port::gpu {
namespace {

// The texel formats the run forms read by table: bytes a texel, then shift and mask of r, g, b, a
// in the texel word (mask 0: the format has no such channel and reads a constant).
struct ChannelLayout {
    Format format;
    u32 bytes;
    u32 shift[4], mask[4];
    bool half = false;
};
constexpr ChannelLayout kChannelLayouts[] = {
    {Format::A8R8G8B8, 4, {16, 8, 0, 24}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {Format::X8R8G8B8, 4, {16, 8, 0, 24}, {0xFF, 0xFF, 0xFF, 0}},
    {Format::A8B8G8R8, 4, {0, 8, 16, 24}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {Format::A1R5G5B5, 2, {10, 5, 0, 15}, {0x1F, 0x1F, 0x1F, 1}},
    {Format::R5G6B5, 2, {11, 5, 0, 0}, {0x1F, 0x3F, 0x1F, 0}},
    {Format::A4R4G4B4, 2, {8, 4, 0, 12}, {0xF, 0xF, 0xF, 0xF}},
    {Format::A16B16G16R16F, 8, {}, {}, true},
};
constexpr u32 kLayouts = sizeof kChannelLayouts / sizeof kChannelLayouts[0];

// Each channel's values are readTexel's for a texel holding that code alone, so the tables give
// what the general sampler reads.
ChannelTables makeChannelTables(const ChannelLayout& layout, bool srgb) {
    ChannelTables t;
    t.texelBytes = layout.bytes;
    t.half = layout.half;
    if (t.half) {
        static const std::vector<f32> halves = [] {
            std::vector<f32> out(1u << 16);
            for (u32 h = 0; h < out.size(); ++h)
                out[h] = floatOfHalf(static_cast<u16>(h));
            return out;
        }();
        t.halves = halves.data();
        return t;
    }
    for (u32 c = 0; c < 4; ++c) {
        t.shift[c] = layout.shift[c];
        t.mask[c] = layout.mask[c];
        for (u32 code = 0; code <= layout.mask[c]; ++code) {
            const u32 word = code << layout.shift[c];
            u8 bytes[4];
            std::memcpy(bytes, &word, 4);
            f32 out[4];
            readTexel(layout.format, bytes, out);
            t.value[c][code] = srgb && c < 3 ? linearOfSrgb(out[c]) : out[c];
            t.decoded[c][code] = c < 3 ? srgbDecode(t.value[c][code]) : t.value[c][code];
        }
    }
    t.unitBytes = t.texelBytes == 4;
    for (u32 c = 0; c < 3; ++c)
        for (u32 code = 0; code < 256 && t.unitBytes; ++code)
            t.unitBytes = t.mask[c] == 0xFF && t.value[c][code] == static_cast<f32>(code) / 255.0f;
    t.unitChannels = t.texelBytes == 4;
    for (u32 c = 0; c < 4 && t.unitChannels; ++c) {
        t.unitChannels =
            t.shift[c] % 8 == 0 && (t.mask[c] == 0xFF || (t.mask[c] == 0 && t.value[c][0] == 1.0f));
        for (u32 code = 0; code < 256 && t.unitChannels && t.mask[c] != 0; ++code)
            t.unitChannels = t.value[c][code] == static_cast<f32>(code) / 255.0f;
    }
    return t;
}

const ChannelTables* channelTables(Format format, bool srgb) {
    static const auto tables = [] {
        std::array<std::array<ChannelTables, 2>, kLayouts> out;
        for (u32 i = 0; i < kLayouts; ++i)
            for (u32 s = 0; s < 2; ++s)
                out[i][s] = makeChannelTables(kChannelLayouts[i], s == 1);
        return out;
    }();
    // Half floats read as sRGB take the general sampler's power each time.
    for (u32 i = 0; i < kLayouts; ++i)
        if (kChannelLayouts[i].format == format && !(srgb && kChannelLayouts[i].half))
            return &tables[i][srgb ? 1 : 0];
    return nullptr;
}

// A bilinear sample at the steps (`low`, `weight`) of each axis, each corner through rowTexel and
// its address modes, those of weight 0 left out: sampleTexture's sums, in its order (out of line:
// the rare case).
[[gnu::noinline]] void linearCorners(const RowSampler& s, const s64 low[2], const f32 weight[2], f32 out[4]) {
    for (u32 c = 0; c < 4; ++c)
        out[c] = 0.0f;
    for (u32 corner = 0; corner < 4; ++corner) {
        const bool highX = corner & 1, highY = (corner >> 1) & 1;
        f32 w = 1.0f;
        w *= highX ? weight[0] : 1.0f - weight[0];
        w *= highY ? weight[1] : 1.0f - weight[1];
        if (w == 0.0f)
            continue;
        u64 word;
        if (!rowTexel(s, low[0] + (highX ? 1 : 0), low[1] + (highY ? 1 : 0), word)) {
            for (u32 c = 0; c < 4; ++c)
                out[c] += s.setup->border[c] * w;
            continue;
        }
        for (u32 c = 0; c < 4; ++c)
            out[c] += rowChannel(*s.channels, s.channels->value, word, c) * w;
    }
}

using Lanes = f32 __attribute__((vector_size(16)));

// A half texel's channels as the halves table gives them (floatOfHalf's), by the processor's
// conversion where the host has it.
[[gnu::always_inline]] inline Lanes halfChannels(const ChannelTables& t, u64 word) {
#if defined(__F16C__)
    if (__m128 lanes; floatsOfHalfWord(word, lanes))
        return std::bit_cast<Lanes>(lanes);
#endif
    return Lanes{t.halves[static_cast<u16>(word)], t.halves[static_cast<u16>(word >> 16)],
                 t.halves[static_cast<u16>(word >> 32)], t.halves[static_cast<u16>(word >> 48)]};
}

template <u32 Bytes> [[gnu::always_inline]] inline u64 texelWord(const u8* at) {
    if constexpr (Bytes == 2) {
        u16 t;
        std::memcpy(&t, at, 2);
        return t;
    } else if constexpr (Bytes == 4) {
        u32 t;
        std::memcpy(&t, at, 4);
        return t;
    } else {
        u64 t;
        std::memcpy(&t, at, 8);
        return t;
    }
}

// The sum of a level's four corner texels of layout `Layout` of kChannelLayouts (their words, in
// sampleTexture's corner order) under the axes' weights, as sampleTexture sums them. It leaves a
// corner of weight 0 out as sampleTexture does: a table's channels are finite and never below +0,
// so such a corner's term adds +0 to a sum that is never -0 and the sum keeps its bits (its word
// may be any texel of the level); a half may be infinite or no number, so its corner is skipped.
template <u32 Layout>
[[gnu::always_inline]] inline void linearSum(const ChannelTables& t, const u64 words[4], f32 weightX,
                                             f32 weightY, f32 out[4]) {
    constexpr ChannelLayout kLayout = kChannelLayouts[Layout];
    const f32 wx[2] = {1.0f - weightX, weightX}, wy[2] = {1.0f - weightY, weightY};
    if constexpr (kLayout.half) {
        Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 corner = 0; corner < 4; ++corner) {
            const f32 w = wx[corner & 1] * wy[corner >> 1];
            if (w == 0.0f)
                continue;
            const u64 word = words[corner];
            const Lanes texel = halfChannels(t, word);
            sum += texel * w;
        }
        std::memcpy(out, &sum, sizeof sum);
    } else {
        // Made whole from its channels: a texel stored lane by lane and read back whole stalls.
        const auto channels = [&](u64 word) {
            return Lanes{t.value[0][(word >> kLayout.shift[0]) & kLayout.mask[0]],
                         t.value[1][(word >> kLayout.shift[1]) & kLayout.mask[1]],
                         t.value[2][(word >> kLayout.shift[2]) & kLayout.mask[2]],
                         t.value[3][(word >> kLayout.shift[3]) & kLayout.mask[3]]};
        };
        // The first corner's weight is never 0, and 0 + its term is the term itself.
        Lanes sum = channels(words[0]) * (wx[0] * wy[0]);
        sum += channels(words[1]) * (wx[1] * wy[0]);
        sum += channels(words[2]) * (wx[0] * wy[1]);
        sum += channels(words[3]) * (wx[1] * wy[1]);
        std::memcpy(out, &sum, sizeof sum);
    }
}

// The texels of an axis's two corners past the level's inside under its address mode, the upper
// one only when `step` (its weight is not 0; else the lower one again); false where a corner takes
// the border colour.
[[gnu::always_inline]] inline bool linearAxis(const RowSampler& s, u32 axis, s64 low, bool step, u32 size,
                                              u32 at[2]) {
    if (static_cast<u64>(low) < u64{size} - step) {
        at[0] = static_cast<u32>(low);
        at[1] = static_cast<u32>(low + step);
        return true;
    }
    if (s.wrapSize[axis] != 0) {
        // i mod size, for a size that is a power of two.
        at[0] = static_cast<u32>(low & (s.wrapSize[axis] - 1));
        at[1] = static_cast<u32>((low + step) & (s.wrapSize[axis] - 1));
        return true;
    }
    if (!addressed(s.address[axis], low, size, at[0]))
        return false;
    at[1] = at[0];
    return !step || addressed(s.address[axis], low + 1, size, at[1]);
}

// rowLinearOf where a corner lies past the level: each axis addressed once for its two corners,
// and where a corner takes the border colour, corner by corner.
template <u32 Layout>
[[gnu::noinline]] void linearAddressed(const RowSampler& s, s64 lowX, s64 lowY, f32 weightX, f32 weightY,
                                       f32 out[4]) {
    constexpr u32 kBytes = kChannelLayouts[Layout].bytes;
    u32 x[2], y[2];
    if (!linearAxis(s, 0, lowX, weightX != 0.0f, s.width, x) ||
        !linearAxis(s, 1, lowY, weightY != 0.0f, s.height, y)) {
        const s64 low[2] = {lowX, lowY};
        const f32 weight[2] = {weightX, weightY};
        linearCorners(s, low, weight, out);
        return;
    }
    const u8* rows[2] = {s.bits + static_cast<size_t>(y[0]) * s.rowPitch,
                         s.bits + static_cast<size_t>(y[1]) * s.rowPitch};
    const u64 words[4] = {
        texelWord<kBytes>(rows[0] + x[0] * kBytes), texelWord<kBytes>(rows[0] + x[1] * kBytes),
        texelWord<kBytes>(rows[1] + x[0] * kBytes), texelWord<kBytes>(rows[1] + x[1] * kBytes)};
    linearSum<Layout>(*s.channels, words, weightX, weightY, out);
}

using LaneInts = s32 __attribute__((vector_size(16)));
using LaneWords = u32 __attribute__((vector_size(16)));

// Both axes' rowLinearStep (`Linear`) or pointTexel in lanes 0 and 1 (the same operations, lane by
// lane), the positions' floors taken in 32 bits; false for a coordinate that is clamped (past 65536,
// or no number) or whose position in 1/256 texel may leave 32 bits (past 2^22 texels), which the
// scalar forms take.
struct LinearSteps {
    LaneInts low, fraction; // in 1/256 texel
    Lanes weight;           // of the upper corner
};
template <bool Linear = true>
[[gnu::always_inline]] inline bool linearSteps(const RowSampler& s, const f32 coord[4], LinearSteps& out) {
    // Lanes 2 and 3 of the steps are left unread: their constants are 0 there, which lets them be
    // read from memory rather than spread over the lanes.
    static constexpr Lanes kHalf = {0.5f, 0.5f, 0.0f, 0.0f}, kSteps = {256.0f, 256.0f, 0.0f, 0.0f},
                           kReach = {65536.0f, 65536.0f, 4194304.0f, 4194304.0f},
                           kStep = {1.0f / 256.0f, 1.0f / 256.0f, 0.0f, 0.0f};
    static constexpr LaneInts kMagnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
                              kFraction = {255, 255, 255, 255};
    // The two coordinates alone (a caller may hand over no more), each read on its own: a caller
    // stores them one by one, and a load of both would wait for the stores to land.
    const Lanes c = {coord[0], coord[1], 0.0f, 0.0f};
    const Lanes size = {s.widthF, s.heightF, 0.0f, 0.0f};
    const Lanes t = c * size;
    // The coordinates and their texel positions, within their reach.
    const Lanes taken = __builtin_shufflevector(c, t, 0, 1, 4, 5);
    const LaneInts inside = std::bit_cast<Lanes>(std::bit_cast<LaneInts>(taken) & kMagnitude) <= kReach;
    if (__builtin_ia32_movmskps(std::bit_cast<Lanes>(inside)) != 15) [[unlikely]]
        return false;
    const Lanes x = (Linear ? t - kHalf : t) * kSteps + kHalf;
#if defined(__SSE4_1__)
    // The floor by the processor's rounding (a float's floor is a float, converted exactly).
    const LaneInts steps = std::bit_cast<LaneInts>(_mm_cvttps_epi32(_mm_floor_ps(std::bit_cast<__m128>(x))));
#else
    const LaneInts truncated = __builtin_convertvector(x, LaneInts);
    const LaneInts steps = truncated + (__builtin_convertvector(truncated, Lanes) > x);
#endif
    out.low = steps >> 8;
    if constexpr (!Linear)
        return true;
    out.fraction = steps & kFraction;
    out.weight = __builtin_convertvector(out.fraction, Lanes) * kStep;
    return true;
}

// The four corners' weights in sampleTexture's order, each as linearSum forms it.
[[gnu::always_inline]] inline Lanes cornerWeights(Lanes weight) {
    static constexpr Lanes kOne = {1.0f, 1.0f, 0.0f, 0.0f}; // lanes 0 and 1 are the axes
    const Lanes lower = kOne - weight;
    return __builtin_shufflevector(lower, weight, 0, 4, 0, 4) *
           __builtin_shufflevector(lower, weight, 1, 1, 5, 5);
}

// The channels of the texel at `at` of a table layout, as linearSum reads them from its word; a
// layout of whole bytes has each channel's byte read on its own.
template <u32 Layout>
constexpr bool kByteLayout =
    kChannelLayouts[Layout].bytes == 4 && kChannelLayouts[Layout].shift[0] % 8 == 0 &&
    kChannelLayouts[Layout].shift[1] % 8 == 0 && kChannelLayouts[Layout].shift[2] % 8 == 0 &&
    kChannelLayouts[Layout].shift[3] % 8 == 0 && kChannelLayouts[Layout].mask[0] == 0xFF &&
    kChannelLayouts[Layout].mask[1] == 0xFF && kChannelLayouts[Layout].mask[2] == 0xFF;

// A texel of a byte layout whose tables are unit channels: each byte / 255 in its lane (the
// division's bits are the scalar one's), a channel without a byte 1.
template <u32 Layout> constexpr u32 unitLane(u32 c) {
    return kChannelLayouts[Layout].mask[c] == 0 ? 4 + c : kChannelLayouts[Layout].shift[c] / 8;
}
// Each byte of a texel / 255 in its byte's lane.
[[gnu::always_inline]] inline Lanes unitBytes(const u8* at) {
    s32 word;
    std::memcpy(&word, at, 4);
#if defined(__AVX__)
    // Widened in one step from the load.
    const __m128i ints = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
#else
    const __m128i zero = _mm_setzero_si128();
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
#endif
    return std::bit_cast<Lanes>(_mm_cvtepi32_ps(ints)) / 255.0f;
}
// unitBytes of the texel at `at` and of the one after it.
[[gnu::always_inline]] inline void unitBytePair(const u8* at, Lanes& first, Lanes& second) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
    first = std::bit_cast<Lanes>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero))) / 255.0f;
    second = std::bit_cast<Lanes>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero))) / 255.0f;
}
template <u32 Layout> [[gnu::always_inline]] inline Lanes unitOrder(Lanes bytes) {
    static constexpr Lanes kOne = {1.0f, 1.0f, 1.0f, 1.0f};
    return __builtin_shufflevector(bytes, kOne, unitLane<Layout>(0), unitLane<Layout>(1), unitLane<Layout>(2),
                                   unitLane<Layout>(3));
}
template <u32 Layout> [[gnu::always_inline]] inline Lanes unitChannels(const u8* at) {
    return unitOrder<Layout>(unitBytes(at));
}
// A unit layout with a byte for every channel: a sum of its texels' lanes put in channel order once
// is the sum of the texels put in order one by one (the weights are the same in every lane).
template <u32 Layout>
constexpr bool kEveryByte = kChannelLayouts[Layout].mask[0] != 0 && kChannelLayouts[Layout].mask[1] != 0 &&
                            kChannelLayouts[Layout].mask[2] != 0 && kChannelLayouts[Layout].mask[3] != 0;

template <u32 Layout, bool Unit = false>
[[gnu::always_inline]] inline Lanes texelChannels(const ChannelTables& t, const u8* at) {
    constexpr ChannelLayout kLayout = kChannelLayouts[Layout];
    constexpr bool kBytes = kByteLayout<Layout>;
    if constexpr (Unit && kBytes) {
        return unitChannels<Layout>(at);
    } else if constexpr (kLayout.half) {
        const u64 word = texelWord<8>(at);
        return halfChannels(t, word);
    } else if constexpr (kBytes) {
        const auto channel = [&](u32 c) {
            if (kLayout.mask[c] == 0)
                return t.value[c][0];
            return t.value[c][at[kLayout.shift[c] / 8]];
        };
        return Lanes{channel(0), channel(1), channel(2), channel(3)};
    } else {
        const u64 word = texelWord<kLayout.bytes>(at);
        return Lanes{t.value[0][(word >> kLayout.shift[0]) & kLayout.mask[0]],
                     t.value[1][(word >> kLayout.shift[1]) & kLayout.mask[1]],
                     t.value[2][(word >> kLayout.shift[2]) & kLayout.mask[2]],
                     t.value[3][(word >> kLayout.shift[3]) & kLayout.mask[3]]};
    }
}

#if defined(__AVX2__)
// A row's two texels of a unit byte layout (their bytes the low eight of `texels`) in one register,
// each lane its channel's quotient times its corner's weight (lanes `first` and `second` of `w`).
[[gnu::always_inline]] inline __m256 unitRowTerms(__m128i texels, Lanes w, s32 first, s32 second) {
    const __m256 units =
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(texels)), _mm256_set1_ps(255.0f));
    const __m256i pick = _mm256_setr_epi32(first, first, first, first, second, second, second, second);
    return _mm256_mul_ps(units,
                         _mm256_permutevar8x32_ps(_mm256_castps128_ps256(std::bit_cast<__m128>(w)), pick));
}
// The texel at `at` and the one after it, for unitRowTerms.
[[gnu::always_inline]] inline __m128i unitTexelPair(const u8* at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}
// The texels at `left` and `right`, for unitRowTerms.
[[gnu::always_inline]] inline __m128i unitTexelsApart(const u8* left, const u8* right) {
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(samplerLoad<s32>(left)),
                              _mm_cvtsi32_si128(samplerLoad<s32>(right)));
}
// The sum of one unitRowTerms' two corners (the first, then the second), in channel order.
template <u32 Layout> [[gnu::always_inline]] inline void unitTwoTermsOut(__m256 terms, f32 out[4]) {
    const __m128 sum = _mm_add_ps(_mm256_castps256_ps128(terms), _mm256_extractf128_ps(terms, 1));
    const Lanes ordered = unitOrder<Layout>(std::bit_cast<Lanes>(sum));
    std::memcpy(out, &ordered, sizeof ordered);
}
// The sum of two rows' unitRowTerms in corner order, in channel order.
template <u32 Layout>
[[gnu::always_inline]] inline void unitFourTermsOut(__m256 upper, __m256 lower, f32 out[4]) {
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(upper), _mm256_extractf128_ps(upper, 1));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(lower));
    sum = _mm_add_ps(sum, _mm256_extractf128_ps(lower, 1));
    const Lanes ordered = unitOrder<Layout>(std::bit_cast<Lanes>(sum));
    std::memcpy(out, &ordered, sizeof ordered);
}
// linearAtCorners of a unit layout with a byte for every channel whose upper corners lie a texel
// and `pitch` bytes past the first (`at`), each only where its axis steps: linearSumAt's sums, the
// corners known to lie side by side without comparing their addresses.
template <u32 Layout>
[[gnu::always_inline]] inline void unitLinearFrom(const u8* at, size_t pitch, bool stepX, bool stepY, Lanes w,
                                                  f32 out[4]) {
    if (!stepY) {
        if (!stepX) {
            // On a texel's centre, as linearAtCorners takes it.
            const Lanes texel = unitChannels<Layout>(at);
            std::memcpy(out, &texel, sizeof texel);
            return;
        }
        unitTwoTermsOut<Layout>(unitRowTerms(unitTexelPair(at), w, 0, 1), out);
        return;
    }
    if (!stepX) {
        unitTwoTermsOut<Layout>(unitRowTerms(unitTexelsApart(at, at + pitch), w, 0, 2), out);
        return;
    }
    unitFourTermsOut<Layout>(unitRowTerms(unitTexelPair(at), w, 0, 1),
                             unitRowTerms(unitTexelPair(at + pitch), w, 2, 3), out);
}
#endif

// rowLinearOf's sum from its corners' texels (in corner order) and their weights (lanes in corner
// order), as linearSum sums them; `stepX`, `stepY`: whether each axis's upper corners weigh (not
// both false).
template <u32 Layout, bool Unit, bool Floats = false>
[[gnu::always_inline]] inline void linearSumAt(const ChannelTables& t, const u8* const at[4], Lanes w,
                                               [[maybe_unused]] bool stepX, [[maybe_unused]] bool stepY,
                                               f32 out[4]) {
    constexpr ChannelLayout kLayout = kChannelLayouts[Layout];
    if constexpr (Floats && !kLayout.half) {
        // The tables' channels already in lanes: linearSum's sum, corner by corner.
        Lanes sum = samplerLoad<Lanes>(at[0]) * w[0];
        sum += samplerLoad<Lanes>(at[1]) * w[1];
        sum += samplerLoad<Lanes>(at[2]) * w[2];
        sum += samplerLoad<Lanes>(at[3]) * w[3];
        std::memcpy(out, &sum, sizeof sum);
    } else if constexpr (kLayout.half) {
        const u64 words[4] = {texelWord<8>(at[0]), texelWord<8>(at[1]), texelWord<8>(at[2]),
                              texelWord<8>(at[3])};
#if defined(__F16C__) && defined(__AVX2__)
        // No no-number among the sixteen halves: the processor converts a row's two texels at once,
        // and a corner of weight 0 adds +0 (its term masked off) to a sum that starts at +0 and so is
        // never -0: the sum the corners skipped give.
        const __m128i top =
            _mm_set_epi64x(static_cast<long long>(words[1]), static_cast<long long>(words[0]));
        const __m128i bottom =
            _mm_set_epi64x(static_cast<long long>(words[3]), static_cast<long long>(words[2]));
        const __m128i magnitude = _mm_set1_epi16(0x7FFF), infinity = _mm_set1_epi16(0x7C00);
        const __m128i nan = _mm_or_si128(_mm_cmpgt_epi16(_mm_and_si128(top, magnitude), infinity),
                                         _mm_cmpgt_epi16(_mm_and_si128(bottom, magnitude), infinity));
        if (_mm_testz_si128(nan, nan)) [[likely]] {
            const __m128 weights = std::bit_cast<__m128>(w);
            const __m128 weigh = _mm_cmpneq_ps(weights, _mm_setzero_ps());
            const __m256 wTop = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(weights),
                                                         _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
            const __m256 wBottom = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(weights),
                                                            _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
            const __m256 keepTop = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(weigh),
                                                            _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
            const __m256 keepBottom = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(weigh),
                                                               _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
            const __m256 upper = _mm256_and_ps(_mm256_mul_ps(_mm256_cvtph_ps(top), wTop), keepTop);
            const __m256 lower = _mm256_and_ps(_mm256_mul_ps(_mm256_cvtph_ps(bottom), wBottom), keepBottom);
            __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(upper));
            sum = _mm_add_ps(sum, _mm256_extractf128_ps(upper, 1));
            sum = _mm_add_ps(sum, _mm256_castps256_ps128(lower));
            sum = _mm_add_ps(sum, _mm256_extractf128_ps(lower, 1));
            _mm_storeu_ps(out, sum);
            return;
        }
#endif
        Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 corner = 0; corner < 4; ++corner) {
            if (w[corner] == 0.0f)
                continue;
            const u64 word = words[corner];
            const Lanes texel = halfChannels(t, word);
            sum += texel * w[corner];
        }
        std::memcpy(out, &sum, sizeof sum);
    } else {
        // As linearSum: the first corner's weight is never 0, the others' terms +0 where theirs is.
        if constexpr (Unit && kByteLayout<Layout> && kEveryByte<Layout>) {
#if defined(__AVX2__)
            // Both rows step alike: where a row's corners lie side by side, one load a row.
            if (!stepX || !stepY) {
                // Two corners weigh: the others' terms are +0, and a sum that is never -0 keeps its
                // bits past them. Half the texels converted.
                const __m256 terms = !stepY ? unitRowTerms(at[1] == at[0] + 4 ? unitTexelPair(at[0])
                                                                              : unitTexelsApart(at[0], at[1]),
                                                           w, 0, 1)
                                            : unitRowTerms(unitTexelsApart(at[0], at[2]), w, 0, 2);
                unitTwoTermsOut<Layout>(terms, out);
                return;
            }
            if (at[1] == at[0] + 4) {
                unitFourTermsOut<Layout>(unitRowTerms(unitTexelPair(at[0]), w, 0, 1),
                                         unitRowTerms(unitTexelPair(at[2]), w, 2, 3), out);
                return;
            }
            unitFourTermsOut<Layout>(unitRowTerms(unitTexelsApart(at[0], at[1]), w, 0, 1),
                                     unitRowTerms(unitTexelsApart(at[2], at[3]), w, 2, 3), out);
            return;
#else
            if (at[1] == at[0] + 4) {
                // Each row's two corners side by side (both rows step alike): one load a row.
                Lanes texels[4];
                unitBytePair(at[0], texels[0], texels[1]);
                unitBytePair(at[2], texels[2], texels[3]);
                Lanes sum = texels[0] * w[0];
                sum += texels[1] * w[1];
                sum += texels[2] * w[2];
                sum += texels[3] * w[3];
                const Lanes ordered = unitOrder<Layout>(sum);
                std::memcpy(out, &ordered, sizeof ordered);
                return;
            }
            Lanes sum = unitBytes(at[0]) * w[0];
            sum += unitBytes(at[1]) * w[1];
            sum += unitBytes(at[2]) * w[2];
            sum += unitBytes(at[3]) * w[3];
            const Lanes ordered = unitOrder<Layout>(sum);
            std::memcpy(out, &ordered, sizeof ordered);
            return;
#endif
        }
        Lanes sum = texelChannels<Layout, Unit>(t, at[0]) * w[0];
        sum += texelChannels<Layout, Unit>(t, at[1]) * w[1];
        sum += texelChannels<Layout, Unit>(t, at[2]) * w[2];
        sum += texelChannels<Layout, Unit>(t, at[3]) * w[3];
        std::memcpy(out, &sum, sizeof sum);
    }
}

// rowLinearOf by rowLinearStep, axis by axis: a coordinate that is clamped, or far off on a large
// level, whose corners lie past the level.
template <u32 Layout>
[[gnu::noinline]] void rowLinearFar(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    s64 lowX, lowY;
    f32 weightX, weightY;
    rowLinearStep(coord[0], s.widthF, lowX, weightX);
    rowLinearStep(coord[1], s.heightF, lowY, weightY);
    linearAddressed<Layout>(s, lowX, lowY, weightX, weightY, out);
}

// rowLinearOf's sum of the corners at `at` (see linearAtSteps).
template <u32 Layout, bool Unit, bool Floats>
[[gnu::always_inline]] inline void linearAtCorners(const RowSampler& s, const u8* const at[4], bool stepX,
                                                   bool stepY, Lanes corners, f32 out[4]) {
    if constexpr (!kChannelLayouts[Layout].half)
        if (!stepX && !stepY) {
            // On a texel's centre (a window-sized target read at its own pixel): the other corners
            // add +0 to a sum that is never -0, and the first is times 1.
            const Lanes texel =
                Floats ? samplerLoad<Lanes>(at[0]) : texelChannels<Layout, Unit>(*s.channels, at[0]);
            std::memcpy(out, &texel, sizeof texel);
            return;
        }
    if constexpr (kChannelLayouts[Layout].half)
        if (!stepX && !stepY) {
            // On a texel's centre: the sum's one corner whose weight is not 0, as linearSumAt adds it
            // (from +0, so a -0 texel reads +0 and a no-number stays one).
            Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
            sum += halfChannels(*s.channels, texelWord<8>(at[0])) * corners[0];
            std::memcpy(out, &sum, sizeof sum);
            return;
        }
    linearSumAt<Layout, Unit, Floats>(*s.channels, at, corners, stepX, stepY, out);
}

// rowLinearOf past its steps: the lower corner (lowX, lowY), whether each axis steps to its upper
// corner (its weight is not 0), the axes' upper weights and the corners' weights in corner order.
// Where every corner it takes is inside the level (the usual case) the texels are addressed once,
// from one pointer. `Wrapped`: both axes wrap over a power-of-two size, and every corner is taken
// by its index's low bits (inside the level, the index itself), as linearAddressed takes it.
template <u32 Layout, bool Wrapped, bool Unit, bool Floats = false>
[[gnu::always_inline]] inline void linearAtSteps(const RowSampler& s, s32 lowX, s32 lowY, bool stepX,
                                                 bool stepY, f32 weightX, f32 weightY, Lanes corners,
                                                 f32 out[4]) {
    // Floats: the corners read from the level's float copy (see floatTexelsOf).
    constexpr bool kFloats = Floats && !kChannelLayouts[Layout].half;
    constexpr u32 kBytes = kFloats ? 16 : kChannelLayouts[Layout].bytes;
    const u8* const bits = kFloats ? s.floats : s.bits;
    const size_t rowPitch = kFloats ? s.floatPitch : s.rowPitch;
    const u8* at[4];
    if constexpr (Wrapped) {
        // A corner of weight 0 may read any texel of the level: the next one, wrapped.
        const u32 maskX = s.wrapSize[0] - 1, maskY = s.wrapSize[1] - 1;
        const size_t x0 = static_cast<u32>(lowX) & maskX, x1 = static_cast<u32>(lowX + 1) & maskX;
        const u8* row0 = bits + static_cast<size_t>(static_cast<u32>(lowY) & maskY) * rowPitch;
        const u8* row1 = bits + static_cast<size_t>(static_cast<u32>(lowY + 1) & maskY) * rowPitch;
        at[0] = row0 + x0 * kBytes;
        at[1] = row0 + x1 * kBytes;
        at[2] = row1 + x0 * kBytes;
        at[3] = row1 + x1 * kBytes;
    } else {
        if (static_cast<u32>(lowX) >= s.width - stepX || static_cast<u32>(lowY) >= s.height - stepY)
            [[unlikely]] {
            linearAddressed<Layout>(s, lowX, lowY, weightX, weightY, out);
            return;
        }
        at[0] = bits + static_cast<size_t>(lowY) * rowPitch + static_cast<size_t>(lowX) * kBytes;
        const size_t dx = stepX ? kBytes : 0, dy = stepY ? rowPitch : 0;
        at[1] = at[0] + dx;
        at[2] = at[0] + dy;
        at[3] = at[2] + dx;
    }
    linearAtCorners<Layout, Unit, kFloats>(s, at, stepX, stepY, corners, out);
}

// The bilinear form of layout `Layout` of kChannelLayouts (see linearAtSteps); `Unit`: its
// tables are unit channels.
template <u32 Layout, bool Wrapped, bool Unit, bool Floats = false>
void rowLinearOf(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    LinearSteps steps;
    if (!linearSteps(s, coord, steps)) [[unlikely]] {
        rowLinearFar<Layout>(s, coord, out);
        return;
    }
    linearAtSteps<Layout, Wrapped, Unit, Floats>(s, steps.low[0], steps.low[1], steps.fraction[0] != 0,
                                                 steps.fraction[1] != 0, steps.weight[0], steps.weight[1],
                                                 cornerWeights(steps.weight), out);
}

// Four pixels' rowLinearOf steps and corner weights, a pixel a lane, each lane rowLinearOf's
// operations in its order; `reached`: the lanes (by bit) whose steps these are (the others take the
// scalar form).
struct LinearSteps4 {
    LaneInts lowU, lowV, fractionU, fractionV;
    Lanes weightU, weightV;
    Lanes w00, w10, w01, w11;
    u32 reached;
};
[[gnu::always_inline]] inline void linearSteps4(const RowSampler& s, const f32 u[4], const f32 v[4],
                                                LinearSteps4& out) {
    static constexpr Lanes kCoordReach = {65536.0f, 65536.0f, 65536.0f, 65536.0f},
                           kTexelReach = {4194304.0f, 4194304.0f, 4194304.0f, 4194304.0f};
    static constexpr LaneInts kMagnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    Lanes cu, cv;
    std::memcpy(&cu, u, sizeof cu);
    std::memcpy(&cv, v, sizeof cv);
    const Lanes tu = cu * s.widthF, tv = cv * s.heightF;
    const auto within = [](Lanes x, Lanes reach) {
        return std::bit_cast<Lanes>(std::bit_cast<LaneInts>(x) & kMagnitude) <= reach;
    };
    const LaneInts inside =
        within(cu, kCoordReach) & within(cv, kCoordReach) & within(tu, kTexelReach) & within(tv, kTexelReach);
#if defined(__SSE4_1__)
    // The floor by the processor's rounding: within the reach |x| < 2^31, and the floor of a float
    // is a float, converted exactly. A lane past the reach takes the scalar form: its steps, the
    // conversion's of whatever it holds, are set to 0, out of the way of the others' dependences.
    const auto stepsOf = [&inside](Lanes t) {
        const Lanes x = (t - 0.5f) * 256.0f + 0.5f;
        return std::bit_cast<LaneInts>(_mm_cvttps_epi32(_mm_floor_ps(std::bit_cast<__m128>(x)))) & inside;
    };
    const LaneInts stepsU = stepsOf(tu), stepsV = stepsOf(tv);
#else
    const auto stepsOf = [](Lanes t) {
        const Lanes x = (t - 0.5f) * 256.0f + 0.5f;
        const LaneInts truncated = __builtin_convertvector(x, LaneInts);
        return truncated + (__builtin_convertvector(truncated, Lanes) > x);
    };
    // A lane past the reach takes the scalar form: its steps are worked out at 0.
    const LaneInts stepsU = stepsOf(std::bit_cast<Lanes>(std::bit_cast<LaneInts>(tu) & inside)),
                   stepsV = stepsOf(std::bit_cast<Lanes>(std::bit_cast<LaneInts>(tv) & inside));
#endif
    out.lowU = stepsU >> 8;
    out.lowV = stepsV >> 8;
    out.fractionU = stepsU & 255;
    out.fractionV = stepsV & 255;
    out.weightU = __builtin_convertvector(out.fractionU, Lanes) * (1.0f / 256.0f);
    out.weightV = __builtin_convertvector(out.fractionV, Lanes) * (1.0f / 256.0f);
    const Lanes lowerU = 1.0f - out.weightU, lowerV = 1.0f - out.weightV;
    // Each corner's weight, a pixel a lane, as cornerWeights forms it.
    out.w00 = lowerU * lowerV;
    out.w10 = out.weightU * lowerV;
    out.w01 = lowerU * out.weightV;
    out.w11 = out.weightU * out.weightV;
    out.reached = static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<Lanes>(inside)));
}

// rowLinearOf for the pixels of `mask`'s lanes at once: the steps of four pixels' coordinates and
// their corners' weights in lanes, a pixel a lane, each lane rowLinearOf's operations in its order.
template <u32 Layout, bool Wrapped, bool Unit, bool Floats = false>
void rowLinear4Of(const RowSampler& s, const f32 u[4], const f32 v[4], u32 mask, f32 out[4][4]) {
    LinearSteps4 st;
    linearSteps4(s, u, v, st);
    const auto& [lowU, lowV, fractionU, fractionV, weightU, weightV, w00, w10, w01, w11, reached] = st;
    if (s.rowPitch < 32768 && s.height < 32768) [[likely]] {
        // Each corner's offset found in lanes, as linearAtSteps finds its pointer: a row's start by
        // the 16-bit products (a row and the pitch below 2^15 in every lane read).
        constexpr u32 kBytes = kChannelLayouts[Layout].bytes;
        LaneWords x0, x1, y0, y1;
        u32 fast = reached;
        if constexpr (Wrapped) {
            const u32 maskX = s.wrapSize[0] - 1, maskY = s.wrapSize[1] - 1;
            const LaneWords lowX = std::bit_cast<LaneWords>(lowU), lowY = std::bit_cast<LaneWords>(lowV);
            x0 = lowX & maskX;
            x1 = (lowX + 1) & maskX;
            y0 = lowY & maskY;
            y1 = (lowY + 1) & maskY;
        } else {
            // A corner of weight 0 is the lower one again; past the level, linearAtSteps' own way.
            const LaneInts stepX = (fractionU != 0) & 1, stepY = (fractionV != 0) & 1;
            const LaneInts inside = (lowU >= 0) & (lowU + stepX < static_cast<s32>(s.width)) & (lowV >= 0) &
                                    (lowV + stepY < static_cast<s32>(s.height));
            fast &= static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<Lanes>(inside)));
            x0 = std::bit_cast<LaneWords>(lowU);
            x1 = std::bit_cast<LaneWords>(lowU + stepX);
            y0 = std::bit_cast<LaneWords>(lowV);
            y1 = std::bit_cast<LaneWords>(lowV + stepY);
        }
        const __m128i pitch = _mm_set1_epi32(static_cast<s32>(s.rowPitch));
        const auto rowStart = [&](LaneWords y) {
            return std::bit_cast<LaneWords>(_mm_madd_epi16(std::bit_cast<__m128i>(y), pitch));
        };
        const LaneWords row0 = rowStart(y0), row1 = rowStart(y1);
        const LaneWords corners[4] = {row0 + x0 * kBytes, row0 + x1 * kBytes, row1 + x0 * kBytes,
                                      row1 + x1 * kBytes};
        // Each pixel's corner weights in a register of their own, in corner order.
        __m128 weights[4] = {std::bit_cast<__m128>(w00), std::bit_cast<__m128>(w10),
                             std::bit_cast<__m128>(w01), std::bit_cast<__m128>(w11)};
        _MM_TRANSPOSE4_PS(weights[0], weights[1], weights[2], weights[3]);
        // Not wrapped, a unit layout of four bytes: each pixel's upper corners a texel and a row past
        // its first where its axes step, found from the first alone.
        [[maybe_unused]] constexpr bool kFromFirst =
            !Wrapped && Unit && kByteLayout<Layout> && kEveryByte<Layout>;
        [[maybe_unused]] const u32 stepsX = static_cast<u32>(
                                       __builtin_ia32_movmskps(std::bit_cast<Lanes>(fractionU != 0))),
                                   stepsY = static_cast<u32>(
                                       __builtin_ia32_movmskps(std::bit_cast<Lanes>(fractionV != 0)));
#pragma GCC unroll 4
        for (u32 i = 0; i < 4; ++i) {
            if (((mask >> i) & 1) == 0)
                continue;
            if (((fast >> i) & 1) == 0) [[unlikely]] {
                if (((reached >> i) & 1) == 0) {
                    const f32 coord[4] = {u[i], v[i], 0.0f, 0.0f};
                    rowLinearFar<Layout>(s, coord, out[i]);
                } else {
                    linearAddressed<Layout>(s, lowU[i], lowV[i], weightU[i], weightV[i], out[i]);
                }
                continue;
            }
#if defined(__AVX2__)
            if constexpr (kFromFirst) {
                unitLinearFrom<Layout>(s.bits + corners[0][i], s.rowPitch, ((stepsX >> i) & 1) != 0,
                                       ((stepsY >> i) & 1) != 0, std::bit_cast<Lanes>(weights[i]), out[i]);
                continue;
            }
#endif
            const u8* const at[4] = {s.bits + corners[0][i], s.bits + corners[1][i], s.bits + corners[2][i],
                                     s.bits + corners[3][i]};
            linearAtCorners<Layout, Unit, false>(s, at, fractionU[i] != 0, fractionV[i] != 0,
                                                 std::bit_cast<Lanes>(weights[i]), out[i]);
        }
        return;
    }
    // Unrolled: each pixel's steps and weights taken from their registers by a constant lane.
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0)
            continue;
        if (((reached >> i) & 1) == 0) [[unlikely]] {
            const f32 coord[4] = {u[i], v[i], 0.0f, 0.0f};
            rowLinearFar<Layout>(s, coord, out[i]);
            continue;
        }
        linearAtSteps<Layout, Wrapped, Unit, Floats>(s, lowU[i], lowV[i], fractionU[i] != 0,
                                                     fractionV[i] != 0, weightU[i], weightV[i],
                                                     Lanes{w00[i], w10[i], w01[i], w11[i]}, out[i]);
    }
}

// rowLinear4Of of a level read from its float copy (width and height below 2^15): each pixel's
// four corners found in lanes and summed whole, corner by corner as linearSumAt sums them. A
// corner of weight 0 adds +0 to a sum that is never -0 (the copy's channels are finite and never
// below +0), so every pixel sums its four corners, one on a texel's centre too. Lanes whose
// corners leave the level (or its reach) take rowLinear4Of's own steps.
template <u32 Layout, bool Wrapped>
void rowLinear4Floats(const RowSampler& s, const f32 u[4], const f32 v[4], u32 mask, f32 out[4][4]) {
    LinearSteps4 st;
    linearSteps4(s, u, v, st);
    LaneInts x0, x1, y0, y1;
    u32 fast = st.reached;
    if constexpr (Wrapped) {
        const s32 maskX = static_cast<s32>(s.wrapSize[0] - 1), maskY = static_cast<s32>(s.wrapSize[1] - 1);
        x0 = st.lowU & maskX;
        x1 = (st.lowU + 1) & maskX;
        y0 = st.lowV & maskY;
        y1 = (st.lowV + 1) & maskY;
    } else {
        // A corner of weight 0 reads the lower one again: it may lie past the level's last texel.
        x0 = st.lowU;
        x1 = st.lowU - (st.fractionU != 0);
        y0 = st.lowV;
        y1 = st.lowV - (st.fractionV != 0);
        // A clamped axis takes its edge texel for a corner past it, as linearAxis does (a ramp
        // read past its ends is the common case).
        const auto clampLanes = [](LaneInts& i, s32 last) {
            i = i < 0 ? 0 : i;
            i = i > last ? last : i;
        };
        if (s.address[0] == kAddressClamp) {
            clampLanes(x0, static_cast<s32>(s.width - 1));
            clampLanes(x1, static_cast<s32>(s.width - 1));
        }
        if (s.address[1] == kAddressClamp) {
            clampLanes(y0, static_cast<s32>(s.height - 1));
            clampLanes(y1, static_cast<s32>(s.height - 1));
        }
        const LaneInts inside =
            (x0 >= 0) & (x1 < static_cast<s32>(s.width)) & (y0 >= 0) & (y1 < static_cast<s32>(s.height));
        fast &= static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<Lanes>(inside)));
    }
    // Texel (x, y) at 16 (y * width + x) bytes; y * width by the 16-bit products (y's and the
    // width's upper halves are 0 in every lane read).
    const __m128i width = _mm_set1_epi32(static_cast<s32>(s.width));
    const auto rowStart = [&](LaneInts y) {
        return std::bit_cast<LaneInts>(_mm_madd_epi16(std::bit_cast<__m128i>(y), width));
    };
    const LaneInts row0 = rowStart(y0), row1 = rowStart(y1);
    const LaneInts corners[4] = {(row0 + x0) << 4, (row0 + x1) << 4, (row1 + x0) << 4, (row1 + x1) << 4};
    const Lanes weights[4] = {st.w00, st.w10, st.w01, st.w11};
    const u8* const bits = s.floats;
    // Unrolled, each pixel's offsets and weights are taken from their registers by a constant
    // lane, rather than stored and read back on the way to its texels.
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0)
            continue;
        if (((fast >> i) & 1) == 0) [[unlikely]] {
            if (((st.reached >> i) & 1) == 0) {
                const f32 coord[4] = {u[i], v[i], 0.0f, 0.0f};
                rowLinearFar<Layout>(s, coord, out[i]);
            } else {
                // Not wrapped, a corner past the level: linearAtSteps' own way there.
                linearAddressed<Layout>(s, st.lowU[i], st.lowV[i], st.weightU[i], st.weightV[i], out[i]);
            }
            continue;
        }
        Lanes sum = samplerLoad<Lanes>(bits + corners[0][i]) * weights[0][i];
        sum += samplerLoad<Lanes>(bits + corners[1][i]) * weights[1][i];
        sum += samplerLoad<Lanes>(bits + corners[2][i]) * weights[2][i];
        sum += samplerLoad<Lanes>(bits + corners[3][i]) * weights[3][i];
        std::memcpy(out[i], &sum, sizeof sum);
    }
}

// The point form of layout `Layout`: a texel inside the level read straight from its bytes.
template <u32 Layout, bool Unit, bool Floats = false>
void rowPointOf(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    constexpr bool kFloats = Floats && !kChannelLayouts[Layout].half;
    constexpr u32 kBytes = kChannelLayouts[Layout].bytes;
    LinearSteps steps;
    if (linearSteps<false>(s, coord, steps)) [[likely]] {
        const s32 x = steps.low[0], y = steps.low[1];
        if (static_cast<u32>(x) < s.width && static_cast<u32>(y) < s.height) [[likely]] {
            const Lanes texel =
                kFloats
                    ? samplerLoad<Lanes>(s.floats + static_cast<size_t>(y) * s.floatPitch +
                                         static_cast<size_t>(x) * 16)
                    : texelChannels<Layout, Unit>(*s.channels, s.bits + static_cast<size_t>(y) * s.rowPitch +
                                                                   static_cast<size_t>(x) * kBytes);
            std::memcpy(out, &texel, sizeof texel);
            return;
        }
    }
    rowPointAnyLayout(s, coord, out);
}

template <bool Wrapped, bool Unit, bool Floats = false, u32... Layouts>
constexpr std::array<RowLinearForm, kLayouts> linearForms(std::integer_sequence<u32, Layouts...>) {
    return {rowLinearOf<Layouts, Wrapped, Unit, Floats>...};
}
template <bool Wrapped, bool Unit, bool Floats = false, u32... Layouts>
constexpr std::array<RowLinear4Form, kLayouts> linear4Forms(std::integer_sequence<u32, Layouts...>) {
    if constexpr (Floats)
        return {rowLinear4Floats<Layouts, Wrapped>...};
    else
        return {rowLinear4Of<Layouts, Wrapped, Unit>...};
}
template <bool Unit, bool Floats = false, u32... Layouts>
constexpr std::array<RowLinearForm, kLayouts> pointForms(std::integer_sequence<u32, Layouts...>) {
    return {rowPointOf<Layouts, Unit, Floats>...};
}
// By wrap (the index) and unit channels.
constexpr std::array<RowLinearForm, kLayouts> kLinearForms[2][2] = {
    {linearForms<false, false>(std::make_integer_sequence<u32, kLayouts>()),
     linearForms<false, true>(std::make_integer_sequence<u32, kLayouts>())},
    {linearForms<true, false>(std::make_integer_sequence<u32, kLayouts>()),
     linearForms<true, true>(std::make_integer_sequence<u32, kLayouts>())}};
constexpr std::array<RowLinear4Form, kLayouts> kLinear4Forms[2][2] = {
    {linear4Forms<false, false>(std::make_integer_sequence<u32, kLayouts>()),
     linear4Forms<false, true>(std::make_integer_sequence<u32, kLayouts>())},
    {linear4Forms<true, false>(std::make_integer_sequence<u32, kLayouts>()),
     linear4Forms<true, true>(std::make_integer_sequence<u32, kLayouts>())}};
constexpr std::array<RowLinearForm, kLayouts> kPointForms[2] = {
    pointForms<false>(std::make_integer_sequence<u32, kLayouts>()),
    pointForms<true>(std::make_integer_sequence<u32, kLayouts>())};
// The forms reading a float copy, by wrap (the tables' channels are in the copy: no unit form).
constexpr std::array<RowLinearForm, kLayouts> kFloatLinearForms[2] = {
    linearForms<false, false, true>(std::make_integer_sequence<u32, kLayouts>()),
    linearForms<true, false, true>(std::make_integer_sequence<u32, kLayouts>())};
constexpr std::array<RowLinear4Form, kLayouts> kFloatLinear4Forms[2] = {
    linear4Forms<false, false, true>(std::make_integer_sequence<u32, kLayouts>()),
    linear4Forms<true, false, true>(std::make_integer_sequence<u32, kLayouts>())};
constexpr std::array<RowLinearForm, kLayouts> kFloatPointForms =
    pointForms<false, true>(std::make_integer_sequence<u32, kLayouts>());

RowLinearForm linearFormOf(Format format, bool wrapped, bool unit) {
    for (u32 i = 0; i < kLayouts; ++i)
        if (kChannelLayouts[i].format == format)
            return kLinearForms[wrapped][unit][i];
    return rowLinearAnyLayout;
}
RowLinear4Form linear4FormOf(Format format, bool wrapped, bool unit) {
    for (u32 i = 0; i < kLayouts; ++i)
        if (kChannelLayouts[i].format == format)
            return kLinear4Forms[wrapped][unit][i];
    return rowLinear4AnyLayout;
}
RowLinearForm pointFormOf(Format format, bool unit) {
    for (u32 i = 0; i < kLayouts; ++i)
        if (kChannelLayouts[i].format == format)
            return kPointForms[unit][i];
    return rowPointAnyLayout;
}

// A row of `width` texels of a byte layout whose tables are unit channels, as those tables read
// them: unitChannels, which gives their values to the bit.
template <u32 Layout> void unitCopyRow(const u8* row, size_t width, f32* to) {
    for (size_t x = 0; x < width; ++x, to += 4) {
        const Lanes texel = unitChannels<Layout>(row + x * 4);
        std::memcpy(to, &texel, sizeof texel);
    }
}
using UnitCopyRow = void (*)(const u8* row, size_t width, f32* to);
// By layout, for the first three (the byte layouts); the tables' flag says where they apply.
static_assert(kByteLayout<0> && kByteLayout<1> && kByteLayout<2>);
constexpr UnitCopyRow kUnitCopyRows[] = {unitCopyRow<0>, unitCopyRow<1>, unitCopyRow<2>};
constexpr u32 kUnitCopies = sizeof kUnitCopyRows / sizeof kUnitCopyRows[0];

// Levels up to this many texels keep a float copy: past it the copy's four times the memory
// costs more in the caches than the conversions it saves.
constexpr size_t kFloatCopyTexels = size_t{256} * 256;

// The float copy of `level` as `t` reads it (each channel's table value, in r, g, b, a order),
// made now if the level has none; null where none is kept: a half layout, a level too large, one
// whose memory is not what it reads as (a noted fill) or that its lock's holder may still write,
// or one whose copy was made with other tables.
std::shared_ptr<const f32[]> floatTexelsOf(LevelStorage& level, const ChannelTables& t, u32 layout) {
    const ChannelLayout& l = kChannelLayouts[layout];
    if (l.half || level.depth != 1 || level.locked || level.fillPending || level.width == 0 ||
        level.height == 0 || level.width >= 32768 || level.height >= 32768 ||
        static_cast<size_t>(level.width) * level.height > kFloatCopyTexels)
        return nullptr;
    const std::lock_guard<std::mutex> lock(floatTexelsMutex());
    if (level.floatTexels != nullptr)
        return level.floatTables == &t ? level.floatTexels : nullptr;
    if (!level.floatRead) {
        level.floatRead = true;
        return nullptr;
    }
    const size_t width = level.width;
    std::shared_ptr<f32[]> copy(new f32[width * level.height * 4]);
    for (u32 y = 0; y < level.height; ++y) {
        const u8* row = level.data() + static_cast<size_t>(y) * level.rowPitch;
        f32* to = copy.get() + y * width * 4;
        if (t.unitChannels && layout < kUnitCopies) {
            kUnitCopyRows[layout](row, width, to);
            continue;
        }
        for (size_t x = 0; x < width; ++x, to += 4) {
            const u64 word = texelWordAt(row + x * l.bytes, l.bytes);
            for (u32 c = 0; c < 4; ++c)
                to[c] = t.value[c][(word >> l.shift[c]) & l.mask[c]];
        }
    }
    level.floatTexels = std::move(copy);
    level.floatTables = &t;
    return level.floatTexels;
}

u32 layoutOf(Format format) {
    for (u32 i = 0; i < kLayouts; ++i)
        if (kChannelLayouts[i].format == format)
            return i;
    return kLayouts;
}

} // namespace

void rowPointAnyLayout(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    if (!rowPoint(s, coord, s.channels->value, out))
        std::copy(s.setup->border, s.setup->border + 4, out);
}

void rowLinear4AnyLayout(const RowSampler& s, const f32 u[4], const f32 v[4], u32 mask, f32 out[4][4]) {
    for (u32 i = 0; i < 4; ++i)
        if (((mask >> i) & 1) != 0) {
            const f32 coord[4] = {u[i], v[i], 0.0f, 0.0f};
            s.linear(s, coord, out[i]);
        }
}

void rowLinearAnyLayout(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    s64 low[2];
    f32 weight[2];
    rowLinearStep(coord[0], s.widthF, low[0], weight[0]);
    rowLinearStep(coord[1], s.heightF, low[1], weight[1]);
    linearCorners(s, low, weight, out);
}

namespace {

// `out`'s texels and tables: level `index` of `setup`'s chain, read with its address modes; false
// for a level the tables do not read.
bool rowLevel(const SamplerSetup& setup, u32 index, RowSampler& out) {
    const LevelStorage& level = *setup.source->levels()[index];
    out.channels = channelTables(level.format, setup.srgb);
    if (out.channels == nullptr || level.width == 0 || level.height == 0 || level.depth > 1)
        return false;
    out.bits = level.data();
    out.rowPitch = level.rowPitch;
    out.width = level.width;
    out.height = level.height;
    out.widthF = static_cast<f32>(level.width);
    out.heightF = static_cast<f32>(level.height);
    out.address[0] = setup.address[0];
    out.address[1] = setup.address[1];
    const u32 sizes[2] = {level.width, level.height};
    for (u32 axis = 0; axis < 2; ++axis)
        out.wrapSize[axis] =
            out.address[axis] == kAddressWrap && std::has_single_bit(sizes[axis]) ? sizes[axis] : 0;
    const bool unit = out.channels->unitChannels;
    const bool wrapped = out.wrapSize[0] != 0 && out.wrapSize[1] != 0;
    out.linear = linearFormOf(level.format, wrapped, unit);
    out.linear4 = linear4FormOf(level.format, wrapped, unit);
    out.point = pointFormOf(level.format, unit);
    return true;
}

// A level set up by rowLevel, its texels read from the level's float copy from here on where
// `use` allows one and it is kept.
void readFloatTexels(const SamplerSetup& setup, u32 index, RowSampler& out, const FloatTexelUse& use) {
    LevelStorage& level = *setup.source->levels()[index];
    const u32 layout = layoutOf(level.format);
    if (layout == kLayouts || use.keep == nullptr ||
        std::find(std::begin(use.written), std::end(use.written), &level) != std::end(use.written))
        return;
    std::shared_ptr<const f32[]> copy = floatTexelsOf(level, *out.channels, layout);
    if (copy == nullptr)
        return;
    out.floats = reinterpret_cast<const u8*>(copy.get());
    out.floatPitch = static_cast<size_t>(level.width) * 16;
    const bool wrapped = out.wrapSize[0] != 0 && out.wrapSize[1] != 0;
    out.linear = kFloatLinearForms[wrapped][layout];
    out.linear4 = kFloatLinear4Forms[wrapped][layout];
    out.point = kFloatPointForms[layout];
    use.keep->push_back(std::move(copy));
}

// A level of `look`'s chain as the run forms read it, set up for one sample: every stored level
// has the format of look.levelChannels.
[[gnu::always_inline]] inline void levelRow(const SamplerSetup& look, const LevelStorage& level,
                                            RowSampler& out) {
    out.setup = &look;
    out.bits = level.data();
    out.rowPitch = level.rowPitch;
    out.width = level.width;
    out.height = level.height;
    out.widthF = static_cast<f32>(level.width);
    out.heightF = static_cast<f32>(level.height);
    out.channels = look.levelChannels;
    for (u32 axis = 0; axis < 2; ++axis) {
        out.address[axis] = look.address[axis];
        const u32 size = axis == 0 ? level.width : level.height;
        out.wrapSize[axis] = look.address[axis] == kAddressWrap && std::has_single_bit(size) ? size : 0;
    }
}

void prepareLevelForms(SamplerSetup& out) {
    const auto& levels = out.source->levels();
    const Format format = levels.front()->format;
    const ChannelTables* tables = channelTables(format, out.srgb);
    if (tables == nullptr)
        return;
    for (const auto& level : levels)
        if (level->format != format || level->width == 0 || level->height == 0 || level->depth > 1)
            return;
    out.levelChannels = tables;
    out.levelLinear = linearFormOf(format, false, tables->unitChannels);
    out.levelPoint = pointFormOf(format, tables->unitChannels);
}

} // namespace

void prepareRowSampler(const SamplerSetup& setup, RowSampler& out) {
    prepareRowSampler(setup, out, FloatTexelUse{});
}

void prepareRowSampler(const SamplerSetup& setup, RowSampler& out, const FloatTexelUse& use) {
    clearSamplerBlocks(out);
    out.setup = &setup;
    if (setup.source == nullptr)
        return;
    out.kind = RowSampler::Kind::General;
    if (setup.type != ResourceType::Texture || setup.levels != 1 || setup.source->levels().size() != 1)
        return;
    // With one level and one filter, every level of detail reads the top level with that filter;
    // with two the sampler stays General, its tables noted.
    RowSampler level = out;
    const bool tables = rowLevel(setup, 0, level);
    out.channels = level.channels;
    if (!tables || setup.minFilter != setup.magFilter)
        return;
    out = level;
    readFloatTexels(setup, 0, out, use);
    const bool linear = setup.magFilter == kSampleLinear || setup.magFilter == kSampleAnisotropic;
    out.kind = linear ? RowSampler::Kind::Linear : RowSampler::Kind::Point;
}

bool prepareRowLevels(const SamplerSetup& setup, RowSampler* out) {
    return prepareRowLevels(setup, out, FloatTexelUse{});
}

bool prepareRowLevels(const SamplerSetup& setup, RowSampler* out, const FloatTexelUse& use) {
    if (setup.source == nullptr || setup.type != ResourceType::Texture || setup.flat != nullptr ||
        setup.levels == 0 || setup.source->levels().size() != setup.levels)
        return false;
    for (u32 l = 0; l < setup.levels; ++l) {
        clearSamplerBlocks(out[l]);
        out[l].setup = &setup;
        if (!rowLevel(setup, l, out[l]))
            return false;
        readFloatTexels(setup, l, out[l], use);
    }
    return true;
}

namespace {

// The level of a chain, or the blend of two, that mip filter `mip` takes at level of detail `d`
// (finite), as sampleTexture takes them; `read(level, texel)` reads a level, clamping it.
template <class Read>
[[gnu::always_inline]] inline void readChainLevels(u32 mip, u32 levels, u32 base, f32 d, Read read,
                                                   f32 out[4]) {
    // Never below 0 and finite: its floor is its truncation.
    const f32 clampedLod = std::clamp(d, 0.0f, static_cast<f32>(levels - 1));
    if (mip == 0 || levels == 1) {
        read(base, out);
    } else if (mip == kSamplePoint) {
        read(static_cast<u32>(clampedLod + 0.5f), out);
    } else {
        const u32 l0 = static_cast<u32>(clampedLod);
        const f32 f = clampedLod - static_cast<f32>(l0);
        read(l0, out);
        if (f > 0.0f) {
            f32 texel[4];
            read(l0 + 1, texel);
            Lanes lower, upper;
            std::memcpy(&lower, out, sizeof lower);
            std::memcpy(&upper, texel, sizeof upper);
            lower = lower * (1.0f - f) + upper * f;
            std::memcpy(out, &lower, sizeof lower);
        }
    }
}

} // namespace

void sampleRowLevels(const RowSampler& s, const f32 coord[4], f32 lod, f32 out[4]) {
    // sampleTexture's choice of filter and levels, each level read as the run forms read one.
    const SamplerSetup& look = *s.setup;
    const f32 d = std::isfinite(lod + look.bias) ? lod + look.bias : 0.0f;
    const u32 filterCode = d > 0.0f ? look.minFilter : look.magFilter;
    const bool linear = filterCode == kSampleLinear || filterCode == kSampleAnisotropic;
    const u32 levels = look.levels, base = look.base;
    // A level's point form reads as rowPoint does, the border colour included.
    const auto read = [&](u32 l, f32 texel[4]) __attribute__((always_inline)) {
        const RowSampler& level = s.levels[std::clamp(l, base, levels - 1)];
        (linear ? level.linear : level.point)(level, coord, texel);
    };
    readChainLevels(look.mipFilter, levels, base, d, read, out);
}

namespace {

// sampleRowLevels' choice at one level of detail: the filter, the level (clamped when read) and,
// for a blend, the next level's share. `mipFilter` is the sampler's, or point for an explicit level
// under none.
struct LevelChoice {
    bool linear, blended;
    u32 first;
    f32 fraction;
};
[[gnu::always_inline]] inline LevelChoice levelChoice(const SamplerSetup& look, f32 lod, u32 mipFilter) {
    const f32 d = std::isfinite(lod + look.bias) ? lod + look.bias : 0.0f;
    const u32 filterCode = d > 0.0f ? look.minFilter : look.magFilter;
    LevelChoice out{filterCode == kSampleLinear || filterCode == kSampleAnisotropic, false, look.base, 0.0f};
    // Never below 0 and finite: its floor is its truncation.
    const f32 clampedLod = std::clamp(d, 0.0f, static_cast<f32>(look.levels - 1));
    if (mipFilter == 0 || look.levels == 1)
        return out;
    if (mipFilter == kSamplePoint) {
        out.first = static_cast<u32>(clampedLod + 0.5f);
        return out;
    }
    out.first = static_cast<u32>(clampedLod);
    out.fraction = clampedLod - static_cast<f32>(out.first);
    out.blended = out.fraction > 0.0f;
    return out;
}
[[gnu::always_inline]] inline LevelChoice levelChoice(const SamplerSetup& look, f32 lod) {
    return levelChoice(look, lod, look.mipFilter);
}

// The lanes of `lanes` of `lower` blended toward `upper`'s by their fractions, as readChainLevels
// blends one.
[[gnu::always_inline]] inline void blendLevels(u32 lanes, const f32 fraction[4], const f32 upper[4][4],
                                               f32 lower[4][4]) {
    for (u32 i = 0; i < 4; ++i)
        if (((lanes >> i) & 1) != 0) {
            Lanes low, high;
            std::memcpy(&low, lower[i], sizeof low);
            std::memcpy(&high, upper[i], sizeof high);
            const f32 f = fraction[i];
            low = low * (1.0f - f) + high * f;
            std::memcpy(lower[i], &low, sizeof low);
        }
}

} // namespace

namespace {

// levelChoice of four lanes at once, each lane its operations (a lane's d is finite, so the clamp's
// two choices are std::clamp's): the lanes (by bit, of `mask`) that read linearly and that blend,
// each lane's first level and, where it blends, the next and the next's share.
[[gnu::always_inline]] inline void levelChoices4(const SamplerSetup& look, const f32 lod[4], u32 mask,
                                                 u32 first[4], u32 second[4], f32 fraction[4],
                                                 u32& linearLanes, u32& blended) {
    Lanes given;
    std::memcpy(&given, lod, sizeof given);
    const Lanes sum = given + look.bias;
    const LaneInts finite = (std::bit_cast<LaneInts>(sum) & 0x7FFFFFFF) < 0x7F800000;
    const Lanes d = finite ? sum : Lanes{};
    const u32 positive = static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<Lanes>(d > 0.0f)));
    const auto linearFilter = [](u32 code) { return code == kSampleLinear || code == kSampleAnisotropic; };
    linearLanes =
        ((linearFilter(look.minFilter) ? positive : 0u) | (linearFilter(look.magFilter) ? ~positive : 0u)) &
        mask;
    blended = 0;
    const u32 mipFilter = look.mipFilter;
    if (mipFilter == 0 || look.levels == 1) {
        for (u32 i = 0; i < 4; ++i)
            first[i] = look.base;
        return;
    }
    const f32 top = static_cast<f32>(look.levels - 1);
    Lanes clamped = top < d ? Lanes{} + top : d;
    clamped = d < 0.0f ? Lanes{} : clamped;
    if (mipFilter == kSamplePoint) {
        const LaneInts nearest = __builtin_convertvector(clamped + 0.5f, LaneInts);
        std::memcpy(first, &nearest, sizeof nearest);
        return;
    }
    const LaneInts low = __builtin_convertvector(clamped, LaneInts);
    const Lanes share = clamped - __builtin_convertvector(low, Lanes);
    std::memcpy(first, &low, sizeof low);
    const LaneInts next = low + 1;
    std::memcpy(second, &next, sizeof next);
    std::memcpy(fraction, &share, sizeof share);
    blended = static_cast<u32>(__builtin_ia32_movmskps(std::bit_cast<Lanes>(share > 0.0f))) & mask;
}

} // namespace

bool prepareRowLevelAt(const SamplerSetup& setup, f32 lod, RowSampler& out, bool& linear) {
    if (setup.source == nullptr || setup.type != ResourceType::Texture || setup.flat != nullptr ||
        setup.levels == 0 || setup.source->levels().size() != setup.levels)
        return false;
    const LevelChoice c = levelChoice(setup, lod);
    if (c.blended)
        return false;
    linear = c.linear;
    clearSamplerBlocks(out);
    out.setup = &setup;
    return rowLevel(setup, std::clamp(c.first, setup.base, setup.levels - 1), out);
}

void sampleRowLevels4(const RowSampler& s, const f32 u[4], const f32 v[4], const f32 lod[4], u32 mask,
                      f32 out[4][4]) {
    // sampleRowLevels lane by lane; the lanes that read one level with one filter read it at once.
    const SamplerSetup& look = *s.setup;
    const u32 levels = look.levels, base = look.base;
    // The lanes of `lanes` of one level (clamped) and filter, read at once.
    const auto readGroup = [&](u32 lanes, u32 level, bool linear, f32 into[4][4])
        __attribute__((always_inline)) {
        const RowSampler& r = s.levels[level];
        if (linear) {
            rowLinear4(r, u, v, lanes, into);
            return;
        }
        for (u32 i = 0; i < 4; ++i)
            if (((lanes >> i) & 1) != 0) {
                const f32 coord[4] = {u[i], v[i], 0.0f, 0.0f};
                if (!rowPoint(r, coord, r.channels->value, into[i]))
                    std::copy(look.border, look.border + 4, into[i]);
            }
    };
    if (mask == 0)
        return;
    // Lanes of one level of detail (every lane of a magnified run's group is at 0) take one choice.
    const u32 lead = static_cast<u32>(std::countr_zero(mask));
    bool alike = true;
    for (u32 i = lead + 1; i < 4; ++i)
        alike =
            alike && (((mask >> i) & 1) == 0 || std::bit_cast<u32>(lod[i]) == std::bit_cast<u32>(lod[lead]));
    if (alike) {
        const LevelChoice c = levelChoice(look, lod[lead]);
        readGroup(mask, std::clamp(c.first, base, levels - 1), c.linear, out);
        if (!c.blended)
            return;
        f32 upper[4][4];
        readGroup(mask, std::clamp(c.first + 1, base, levels - 1), c.linear, upper);
        const f32 fraction[4] = {c.fraction, c.fraction, c.fraction, c.fraction};
        blendLevels(mask, fraction, upper, out);
        return;
    }
    u32 first[4], second[4];
    f32 fraction[4];
    u32 linearLanes, blended;
    levelChoices4(look, lod, mask, first, second, fraction, linearLanes, blended);
    // Each level the lanes of `lanes` read at `at`, into `into`.
    const auto read = [&](u32 lanes, const u32 at[4], f32 into[4][4]) {
        while (lanes != 0) {
            const u32 first = static_cast<u32>(std::countr_zero(lanes));
            const u32 level = std::clamp(at[first], base, levels - 1);
            const bool linear = ((linearLanes >> first) & 1) != 0;
            u32 group = 0;
            for (u32 i = first; i < 4; ++i)
                if (((lanes >> i) & 1) != 0 && std::clamp(at[i], base, levels - 1) == level &&
                    (((linearLanes >> i) & 1) != 0) == linear)
                    group |= 1u << i;
            lanes &= ~group;
            readGroup(group, level, linear, into);
        }
    };
    read(mask, first, out);
    if (blended == 0)
        return;
    f32 upper[4][4];
    read(blended, second, upper);
    blendLevels(blended, fraction, upper, out);
}

bool prepareRowLevelRead(const RowSampler& s, f32 lod, RowLevelRead& out) {
    if (s.kind != RowSampler::Kind::General || s.setup == nullptr || s.setup->levelChannels == nullptr)
        return false;
    // sampleRowGeneral's choice of filter and levels at an explicit level, made once.
    const SamplerSetup& look = *s.setup;
    const u32 levels = look.levels, base = look.base;
    const u32 faces = look.type == ResourceType::CubeTexture ? kCubeFaces : 1;
    const auto& stored = look.source->levels();
    if (levels == 0 || stored.size() < static_cast<size_t>(faces) * levels)
        return false;
    const LevelChoice c = levelChoice(look, lod, look.mipFilter == 0 ? kSamplePoint : look.mipFilter);
    out.form = c.linear ? look.levelLinear : look.levelPoint;
    const u32 first = c.first;
    out.blend = c.blended;
    out.fraction = c.fraction;
    const auto level = [&](u32 face, u32 l, RowSampler& into) {
        clearSamplerBlocks(into);
        levelRow(look, *stored[static_cast<size_t>(face) * levels + std::clamp(l, base, levels - 1)], into);
    };
    for (u32 face = 0; face < faces; ++face) {
        level(face, first, out.lower[face]);
        if (out.blend)
            level(face, first + 1, out.upper[face]);
    }
    return true;
}

bool wrappedVolumeRedGreen8(const RowSampler& s, const f32 u[8], const f32 v[8], const f32 w[8], f32 red[8],
                            f32 green[8]) {
    if (s.kind != RowSampler::Kind::General || s.setup == nullptr || s.setup->levelChannels != nullptr ||
        !isWrappedVolume(*s.setup))
        return false;
    const SamplerSetup& look = *s.setup;
    const LevelStorage& level = *look.source->levels().front();
#if defined(__AVX2__)
    const u32 sizes[3] = {level.width, level.height, level.depth};
    bool lanes = true;
    for (u32 axis = 0; axis < 3; ++axis)
        lanes = lanes && std::has_single_bit(sizes[axis]) && sizes[axis] <= 64;
    // The far corner's byte offset in 32 bits.
    lanes = lanes && static_cast<size_t>(level.width - 1) * 4 +
                             static_cast<size_t>(level.height - 1) * level.rowPitch +
                             static_cast<size_t>(level.depth - 1) * level.slicePitch <=
                         0x7FFFFFFFu;
    if (lanes) {
        __m256i offset[3][2];
        __m256 weight[3][2];
        wrappedAxis8(_mm256_loadu_ps(u), sizes[0], 4, offset[0], weight[0]);
        wrappedAxis8(_mm256_loadu_ps(v), sizes[1], static_cast<u32>(level.rowPitch), offset[1], weight[1]);
        wrappedAxis8(_mm256_loadu_ps(w), sizes[2], static_cast<u32>(level.slicePitch), offset[2], weight[2]);
        const int* bits = reinterpret_cast<const int*>(level.data());
        const __m256i byte = _mm256_set1_epi32(0xFF);
        const __m256 units = _mm256_set1_ps(255.0f);
        // The corners in wrappedVolumeSample's order, each added to a sum that starts at +0.
        __m256 r = _mm256_setzero_ps(), g = _mm256_setzero_ps();
        for (u32 corner = 0; corner < 8; ++corner) {
            const u32 hx = corner & 1, hy = (corner >> 1) & 1, hz = corner >> 2;
            const __m256i at =
                _mm256_add_epi32(_mm256_add_epi32(offset[0][hx], offset[1][hy]), offset[2][hz]);
            const __m256i texel = _mm256_i32gather_epi32(bits, at, 1);
            const __m256 tr = _mm256_div_ps(
                _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texel, 16), byte)), units);
            const __m256 tg =
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texel, 8), byte)), units);
            const __m256 share = _mm256_mul_ps(_mm256_mul_ps(weight[0][hx], weight[1][hy]), weight[2][hz]);
            r = _mm256_add_ps(r, _mm256_mul_ps(tr, share));
            g = _mm256_add_ps(g, _mm256_mul_ps(tg, share));
        }
        _mm256_storeu_ps(red, r);
        _mm256_storeu_ps(green, g);
        return true;
    }
#else
    (void)level;
#endif
    for (u32 l = 0; l < 8; ++l) {
        const f32 at[4] = {u[l], v[l], w[l], 0.0f};
        f32 texel[4];
        look.flat(look, at, texel);
        red[l] = texel[0];
        green[l] = texel[1];
    }
    return true;
}

void sampleRowGeneral(const RowSampler& s, const f32 coord[4], f32 lod, bool explicitLevel, f32 out[4]) {
    const SamplerSetup& look = *s.setup;
    if (look.levelChannels == nullptr) {
        sampleTexture(look, coord, lod, explicitLevel, out);
        return;
    }
    // sampleTexture's choice of face, filter and levels, each level read as the run forms read one.
    const u32 levels = look.levels;
    f32 at[4] = {coord[0], coord[1], 0.0f, 0.0f};
    u32 face = 0;
    if (look.type == ResourceType::CubeTexture)
        face = cubeFace(coord, at);
    const f32 d = std::isfinite(lod + look.bias) ? lod + look.bias : 0.0f;
    const u32 base = look.base;
    const u32 filterCode = d > 0.0f ? look.minFilter : look.magFilter;
    const bool linear = filterCode == kSampleLinear || filterCode == kSampleAnisotropic;
    const RowLevelForm form = linear ? look.levelLinear : look.levelPoint;
    u32 mip = look.mipFilter;
    if (explicitLevel && mip == 0)
        mip = kSamplePoint;
    const auto& stored = look.source->levels();
    const auto read = [&](u32 l, f32 texel[4]) __attribute__((always_inline)) {
        // Copied whole from an empty one, hidden from the compiler, which would build it by the
        // string store.
        static const RowSampler kEmptyLevel{};
        const RowSampler* empty = &kEmptyLevel;
        asm("" : "+r"(empty));
        RowSampler level = *empty;
        levelRow(look, *stored[static_cast<size_t>(face) * levels + std::clamp(l, base, levels - 1)], level);
        form(level, at, texel);
    };
    readChainLevels(mip, levels, base, d, read, out);
}

} // namespace port::gpu
