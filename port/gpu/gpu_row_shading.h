#pragma once

// The row path: a pixel routine run over a run of pixels of one row at a time, for draws with
// nothing but blending after the routine. A routine's body is one template, instantiated for its
// per-pixel entry (over ShaderRoutineContext) and for its run form (over RowPixel); the run form
// samples through RowSampler, which reads one-level 2D textures straight from their texels, and
// hands its colours to the rasteriser, which quantises them for the target. Both give the same
// bits: the run form only leaves out the per-pixel look-ups.

#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_shader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace port::gpu {

// Texel positions are held to 1/256 of a texel, so a coordinate on a texel edge lands on it
// exactly and takes the texel it starts. floor for the finite values here (well inside the 64-bit
// integers), without a library call.
[[gnu::always_inline]] inline s64 floorInt(f32 x) {
    const s64 i = static_cast<s64>(x);
    return static_cast<f32>(i) > x ? i - 1 : i;
}
// In 1/256 texel.
[[gnu::always_inline]] inline s64 snappedSteps(f32 t) {
    return floorInt(t * 256.0f + 0.5f);
}
// Far coordinates keep their texel positions inside the integers; no number samples at 0.
[[gnu::always_inline]] inline f32 clampedCoord(f32 given) {
    return std::isfinite(given) ? std::clamp(given, -65536.0f, 65536.0f) : 0.0f;
}
// The texel index a point sample takes along an axis of `size` texels, before addressing.
[[gnu::always_inline]] inline s64 pointTexel(f32 coord, f32 size) {
    return snappedSteps(coord * size) >> 8; // arithmetic: the floor for negative steps too
}
// The texel an index stands for under an address mode; false: the border colour.
bool addressedOutside(u32 mode, s64 i, u32 size, u32& out);
// (inline: inside the texture, the common case, every mode takes the texel itself)
[[gnu::always_inline]] inline bool addressed(u32 mode, s64 i, u32 size, u32& out) {
    if (i >= 0 && i < static_cast<s64>(size)) {
        out = static_cast<u32>(i);
        return true;
    }
    return addressedOutside(mode, i, size, out);
}

// Pixels a run form shades at once.
inline constexpr u32 kRowPixels = 64;
// Input registers a pixel of a run carries; outputs a body is offered (a pixel context's count,
// of which a run keeps output 0).
inline constexpr u32 kRowInputs = 12;
inline constexpr u32 kRowOutputs = 4;

// A texel format's channels, each a field of the texel word read by table (r, g, b, a as
// readTexel gives them, the sampler's sRGB read applied; `decoded`: srgbDecode of those).
struct ChannelTables {
    u32 texelBytes = 0;
    // Four half floats (r, g, b, a from the low bits up), read through `halves`: floatOfHalf of
    // every half.
    bool half = false;
    const f32* halves = nullptr;
    u32 shift[4] = {}, mask[4] = {};
    f32 value[4][256] = {};
    f32 decoded[4][256] = {};
    // Four-byte texels whose red, green and blue each read as their byte / 255 (not sRGB): a 24-bit
    // depth kept in them is the texel's bytes.
    bool unitBytes = false;
    // Every channel of a four-byte texel reads as its byte / 255, or (without a byte) as 1: its
    // texels convert in lanes, with no table.
    bool unitChannels = false;
};

struct RowSampler;
// A bilinear sample of a RowSampler's level, as sampleTexture sums its corners.
using RowLinearForm = void (*)(const RowSampler& s, const f32 coord[4], f32 out[4]);
// The form for any texel layout, each corner addressed by its mode.
void rowLinearAnyLayout(const RowSampler& s, const f32 coord[4], f32 out[4]);
// A point sample as sampleTexture takes it, the border colour included, for any texel layout.
void rowPointAnyLayout(const RowSampler& s, const f32 coord[4], f32 out[4]);
// Four pixels' bilinear samples at once: for each lane i set in `mask` (bit i), out[i] is the
// sample at (u[i], v[i]) to the bit; the other lanes' rows are left as they are.
using RowLinear4Form = void (*)(const RowSampler& s, const f32 u[4], const f32 v[4], u32 mask, f32 out[4][4]);
// The four-pixel form for any texel layout: the one-pixel form lane by lane.
void rowLinear4AnyLayout(const RowSampler& s, const f32 u[4], const f32 v[4], u32 mask, f32 out[4][4]);

// A pixel sampler as the run forms read it, set up once a draw.
struct RowSampler {
    enum class Kind : u8 {
        Nothing, // no texture: (0, 0, 0, 1)
        General, // through sampleTexture
        Point,   // one 2D level of a table format, point sampled
        Linear,  // the same, bilinear
    };
    Kind kind = Kind::Nothing;
    const SamplerSetup* setup = nullptr;
    const u8* bits = nullptr;
    size_t rowPitch = 0;
    u32 width = 0, height = 0;
    f32 widthF = 0, heightF = 0;
    u32 address[2] = {};
    // Per axis: its size where it wraps and the size is a power of two (an index wraps by a mask);
    // else 0.
    u32 wrapSize[2] = {};
    const ChannelTables* channels = nullptr;
    // The level's texels as its tables read them, four floats a texel in r, g, b, a order, rows
    // `floatPitch` bytes apart (null: none kept); the forms read these where they are set.
    const u8* floats = nullptr;
    size_t floatPitch = 0;
    // Its bilinear and point forms, chosen for the level's texel layout.
    RowLinearForm linear = rowLinearAnyLayout;
    RowLinearForm point = rowPointAnyLayout;
    RowLinear4Form linear4 = rowLinear4AnyLayout;
    // A General sampler whose level of detail picks what it reads: a run's samples work it out
    // from the pixel's neighbours, as the pixel path does.
    bool lod = false;
    // Its levels read from their texels, one sampler a level of the chain (null: through
    // sampleTexture).
    const RowSampler* levels = nullptr;
};
// Fills `out` for `setup`; a sampler that needs a level of detail is General, and the draw sets
// `lod` where its routine reads it.
void prepareRowSampler(const SamplerSetup& setup, RowSampler& out);
// The samplers of each level of `setup`'s chain into `out` (as many as it has levels), when every
// level is a 2D level of a table format; false otherwise.
bool prepareRowLevels(const SamplerSetup& setup, RowSampler* out);
// What a draw lets its samplers read from their levels' float copies: none of the levels it
// writes (`written`, null entries ignored), each copy it reads held in `keep` for the draw.
struct FloatTexelUse {
    const LevelStorage* written[kRenderTargetSlots + 1] = {};
    std::vector<std::shared_ptr<const f32[]>>* keep = nullptr;
};
// prepareRowSampler and prepareRowLevels whose levels are read from float copies where `use`
// allows and a copy pays (the same samples to the bit).
void prepareRowSampler(const SamplerSetup& setup, RowSampler& out, const FloatTexelUse& use);
bool prepareRowLevels(const SamplerSetup& setup, RowSampler* out, const FloatTexelUse& use);
// Where sampleRowLevels at level of detail `lod` reads one level alone (no blend of two): that
// level's sampler as prepareRowLevels makes it, and whether it is read bilinear (its `linear`
// form; else its `point` one); false otherwise, or where that level is not one prepareRowLevels
// takes.
bool prepareRowLevelAt(const SamplerSetup& setup, f32 lod, RowSampler& out, bool& linear);
// sampleTexture at level of detail `lod` for a sampler with `levels`.
void sampleRowLevels(const RowSampler& sampler, const f32 coord[4], f32 lod, f32 out[4]);
// sampleRowLevels for the pixels of `mask`'s lanes (bit i: lane i) at once, at (u[i], v[i]) and
// level of detail lod[i]; the other lanes' rows are left as they are.
void sampleRowLevels4(const RowSampler& sampler, const f32 u[4], const f32 v[4], const f32 lod[4], u32 mask,
                      f32 out[4][4]);
// Eight samples of General sampler `s` at level 0 where sampleTexture reads it as a wrapped
// trilinear volume of 8-bit channels: lane l's red and green at (u[l], v[l], w[l]), to the bit;
// false, nothing read, for any other sampler.
bool wrappedVolumeRedGreen8(const RowSampler& s, const f32 u[8], const f32 v[8], const f32 w[8], f32 red[8],
                            f32 green[8]);
// sampleTexture for a General sampler.
void sampleRowGeneral(const RowSampler& sampler, const f32 coord[4], f32 level, bool explicitLevel,
                      f32 out[4]);
// sampleRowGeneral at one explicit level set up once for many samples: the level (or the two
// blended) it reads, each cube face's at [face] (a 2D texture's at [0]), and the form it reads
// them with.
struct RowLevelRead {
    RowSampler lower[kCubeFaces], upper[kCubeFaces];
    RowLevelForm form = nullptr;
    f32 fraction = 0.0f; // the upper level's share where `blend`
    bool blend = false;
};
// Fills `out` for General sampler `sampler` at explicit level `level`; false where
// sampleRowGeneral reads it through sampleTexture (or it is not General).
bool prepareRowLevelRead(const RowSampler& sampler, f32 level, RowLevelRead& out);
// sampleRowGeneral's read of face `face` at (at[0], at[1]) for a prepared RowLevelRead, to the bit.
[[gnu::always_inline]] inline void rowLevelRead(const RowLevelRead& r, u32 face, const f32 at[4],
                                                f32 out[4]) {
    r.form(r.lower[face], at, out);
    if (!r.blend)
        return;
    f32 texel[4];
    r.form(r.upper[face], at, texel);
    using Lanes = f32 __attribute__((vector_size(16)));
    Lanes lower, upper;
    std::memcpy(&lower, out, sizeof lower);
    std::memcpy(&upper, texel, sizeof upper);
    lower = lower * (1.0f - r.fraction) + upper * r.fraction;
    std::memcpy(out, &lower, sizeof lower);
}

// The word of a texel of 2, 4 or 8 bytes at `at`.
[[gnu::always_inline]] inline u64 texelWordAt(const u8* at, u32 bytes) {
    if (bytes == 2) {
        u16 texel;
        std::memcpy(&texel, at, 2);
        return texel;
    }
    if (bytes == 4) {
        u32 texel;
        std::memcpy(&texel, at, 4);
        return texel;
    }
    u64 texel;
    std::memcpy(&texel, at, 8);
    return texel;
}

// The word of the texel at index (i, j) under the address modes; false: the border colour.
[[gnu::always_inline]] inline bool rowTexel(const RowSampler& s, s64 i, s64 j, u64& word) {
    u32 x, y;
    if (i >= 0 && i < s.width)
        x = static_cast<u32>(i);
    else if (!addressed(s.address[0], i, s.width, x))
        return false;
    if (j >= 0 && j < s.height)
        y = static_cast<u32>(j);
    else if (!addressed(s.address[1], j, s.height, y))
        return false;
    const u32 bytes = s.channels->texelBytes;
    word = texelWordAt(s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(x) * bytes, bytes);
    return true;
}

// The word of the texel a point sample at (u, v) takes; false: the border colour.
[[gnu::always_inline]] inline bool rowPointWord(const RowSampler& s, f32 u, f32 v, u64& word) {
    return rowTexel(s, pointTexel(clampedCoord(u), s.widthF), pointTexel(clampedCoord(v), s.heightF), word);
}

// Channel `c` of a texel word, from `table` (value or decoded).
[[gnu::always_inline]] inline f32 rowChannel(const ChannelTables& t, const f32 (&table)[4][256], u64 word,
                                             u32 c) {
    if (t.half)
        return t.halves[static_cast<u16>(word >> (16 * c))];
    return table[c][(word >> t.shift[c]) & t.mask[c]];
}

// A point sample as sampleTexture takes it, its channels from `table`; false, with `out`
// untouched, for the border colour.
[[gnu::always_inline]] inline bool rowPoint(const RowSampler& s, const f32 coord[4],
                                            const f32 (&table)[4][256], f32 out[4]) {
    u64 word;
    if (!rowPointWord(s, coord[0], coord[1], word))
        return false;
    // Stored whole: a caller reading the texel as four lanes stalls on four lone stores.
    using Lanes = f32 __attribute__((vector_size(16)));
    const ChannelTables& t = *s.channels;
    const Lanes texel = {rowChannel(t, table, word, 0), rowChannel(t, table, word, 1),
                         rowChannel(t, table, word, 2), rowChannel(t, table, word, 3)};
    std::memcpy(out, &texel, sizeof texel);
    return true;
}

// A bilinear step along an axis of `size` texels: the lower texel and the weight of the upper one.
[[gnu::always_inline]] inline void rowLinearStep(f32 coord, f32 size, s64& low, f32& weight) {
    const s64 steps = snappedSteps(clampedCoord(coord) * size - 0.5f);
    low = steps >> 8;
    weight = static_cast<f32>(steps - low * 256) / 256.0f;
}
// Bilinear, as sampleTexture sums its corners: in the same order, with the same weights.
[[gnu::always_inline]] inline void rowLinear(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    s.linear(s, coord, out);
}

// rowLinear for the pixels of `mask`'s lanes (bit i: lane i) at once, at (u[i], v[i]); for a
// sampler rowLinear reads (a Linear one, or a level of a chain).
[[gnu::always_inline]] inline void rowLinear4(const RowSampler& s, const f32 u[4], const f32 v[4], u32 mask,
                                              f32 out[4][4]) {
    s.linear4(s, u, v, mask, out);
}

// sampleTexture at level of detail 0 and at an explicit level, to the bit.
[[gnu::always_inline]] inline void sampleRow(const RowSampler& s, const f32 coord[4], f32 out[4]) {
    switch (s.kind) {
    case RowSampler::Kind::Point:
        s.point(s, coord, out);
        return;
    case RowSampler::Kind::Linear:
        rowLinear(s, coord, out);
        return;
    case RowSampler::Kind::General:
        sampleRowGeneral(s, coord, 0.0f, false, out);
        return;
    case RowSampler::Kind::Nothing:
        break;
    }
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}
[[gnu::always_inline]] inline void sampleRowLevel(const RowSampler& s, const f32 coord[4], f32 level,
                                                  f32 out[4]) {
    if (s.kind == RowSampler::Kind::General)
        sampleRowGeneral(s, coord, level, true, out);
    else
        sampleRow(s, coord, out);
}

// What a run form leaves for each pixel: nothing (the routine refused the pixel), its colour as
// it is, its colour to be sRGB-encoded (the colour chain's encode, done with the quantising), or
// the target's texel itself (a channel form's, for a target that takes texels as they are).
enum RowResult : u8 { kRowNothing, kRowAsIs, kRowEncoded, kRowTexel };

// Targets whose texels a run may hand over whole: written unblended, every channel, in A8R8G8B8 or
// X8R8G8B8 (a word as writeTexel stores it) or A16B16G16R16F (four halves, red in the low bits).
enum class RowTarget : u8 { Other, Bytes, Halves };

// std::pow remembered by argument: the run forms of a thread share one (the pixels of a picture
// mostly raise few values).
struct RowPowers {
    static constexpr u32 kSlots = 1024;
    u32 base[kSlots], exponent[kSlots];
    f32 result[kSlots];
    bool used[kSlots] = {};
    f32 of(f32 x, f32 e) {
        const u32 xb = std::bit_cast<u32>(x), eb = std::bit_cast<u32>(e);
        const u32 slot = ((xb ^ eb * 0x9E3779B1u) * 0x85EBCA77u) >> 22;
        if (!used[slot] || base[slot] != xb || exponent[slot] != eb) {
            used[slot] = true;
            base[slot] = xb;
            exponent[slot] = eb;
            result[slot] = std::pow(x, e);
        }
        return result[slot];
    }
};

// A sampled register's coordinate at the pixels right of and below a pixel, kept for the
// samples of one coordinate (a material's maps share it).
struct NeighbourCoords {
    s32 reg = -1; // the register evaluated; -1: none yet
    f32 right[2] = {}, down[2] = {};
};

struct Interpolants;
struct RowSpanForm;
struct RowShading {
    RowShading() = default;
    // A run's block with every member given, none cleared first: a run of a pixel or two is not
    // worth clearing the whole block.
    RowShading(const ShaderRoutineContext* context_, const RowSampler* samplers_, u32 inputCount_,
               const f32 (*inputs_)[kRowInputs][4], f32 (*colours_)[4], RowResult* results_,
               RowPowers* powers_, RowTarget target_, u64* texels_, f32* depths_, const Interpolants* planes_,
               s32 py_)
        : context(context_), samplers(samplers_), count(0), inputCount(inputCount_), inputs(inputs_),
          colours(colours_), results(results_), powers(powers_), target(target_), texels(texels_),
          span(nullptr), testAlphas(nullptr), depths(depths_), planes(planes_), py(py_), first(0),
          columns(nullptr), neighbourPixel(-1), neighbours() {}
    const ShaderRoutineContext* context = nullptr; // the draw's, its draw data prepared
    const RowSampler* samplers = nullptr;          // kPixelSamplers of them
    u32 count = 0;                                 // pixels, at most kRowPixels
    u32 inputCount = 0;
    const f32 (*inputs)[kRowInputs][4] = nullptr;
    // Output 0 of each pixel, zeros on entry, and its result.
    f32 (*colours)[4] = nullptr;
    RowResult* results = nullptr;
    RowPowers* powers = nullptr;
    RowTarget target = RowTarget::Other;
    // The texel of each pixel whose result is kRowTexel.
    u64* texels = nullptr;
    // Set, with no pixels, when the rasteriser asks for the run form's span form: a form that has
    // one fills it in and shades nothing.
    RowSpanForm* span = nullptr;
    // Set where the draw alpha-tests: each pixel's test alpha, not a number on entry (see the
    // context's `testAlpha`).
    f32* testAlphas = nullptr;
    // Set where the draw takes depth from the routine: each pixel's depth, the interpolated depth
    // on entry, which the run form replaces as a per-pixel routine does through its context.
    f32* depths = nullptr;
    // What a level of detail is worked out from: the run's planes (null: none, level 0), its row,
    // its first column and each pixel's column past it (null: pixel i is column first + i); the
    // neighbours evaluated last, for pixel `neighbourPixel`.
    const Interpolants* planes = nullptr;
    s32 py = 0;
    s64 first = 0;
    const u8* columns = nullptr;
    s32 neighbourPixel = -1;
    NeighbourCoords neighbours;
};

// One pixel of a run as a routine's body sees it: the members a body reads of a context.
struct RowPixel {
    RowShading& row;
    u32 index;
    const f32 (*inputs)[4];
    u32 inputCount;
    u32 outputCount;
};

// The level of detail of a sample of `s` at `coord` by pixel `index` of a run, as the pixel path
// works it out.
f32 rowLevelOfDetail(RowShading& row, u32 index, const RowSampler& s, const f32 coord[4]);
// rowLevelOfDetail of every pixel of the run, four at a time, pixel i sampling `s` at `coords[i]`
// (u, v): into `out`, one level a pixel, the same bits.
void rowLevelsOfDetail(const RowShading& row, const RowSampler& s, const f32 (*coords)[2], f32* out);

// A sampler number past the pixel samplers reads nothing bound.
[[gnu::always_inline]] inline const RowSampler& rowSampler(const RowPixel& p, u32 sampler) {
    static const RowSampler nothing;
    return sampler < kPixelSamplers ? p.row.samplers[sampler] : nothing;
}

// A run form over the body `Body`: each pixel as the per-pixel entry would draw it. The body and
// what it calls are folded into the loop.
template <bool (*Body)(RowPixel&)> [[gnu::always_inline]] inline void runPixel(RowShading& row, u32 i) {
    RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
    row.results[i] = kRowAsIs;
    if (!Body(pixel))
        row.results[i] = kRowNothing;
}
template <bool (*Body)(RowPixel&)> [[gnu::flatten]] void runForm(RowShading& row) {
    for (u32 i = 0; i < row.count; ++i)
        runPixel<Body>(row, i);
}

} // namespace port::gpu
