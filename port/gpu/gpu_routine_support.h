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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace port::gpu {

// Bit of a decode word: the routine reads the texture as sRGB.
inline constexpr u32 kDecodeSrgbRead = 0x80;

// sRGB transfer functions over 0-1 (values outside are clamped), by tables of the layer.
f32 srgbEncode(f32 linear);
f32 srgbDecode(f32 encoded);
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
// The texture-size constant of the texture read by sampler 0 ("__<name>__invsize": 1 / width,
// 1 / height); false without one.
bool inverseTextureSize(const ShaderRoutineContext& c, f32 out[4]);

inline bool srgbEncodes(u32 mode) {
    return mode >= 5 && mode <= 9;
}
inline void decodeColour(u32 word, f32 rgba[4]) {
    if ((word & kDecodeSrgbRead) != 0)
        for (u32 k = 0; k < 3; ++k)
            rgba[k] = srgbDecode(rgba[k]);
}
inline void srgbEncodeColour(f32 rgba[4]) {
    for (u32 k = 0; k < 3; ++k)
        rgba[k] = srgbEncode(rgba[k]);
}
inline void encodeColour(u32 mode, f32 rgba[4]) {
    if (srgbEncodes(mode))
        srgbEncodeColour(rgba);
}

// The words every sampling routine resolves in its prepare step.
inline constexpr u32 kDataEncode0 = 0; // words 0-3: the encode modes of outputs 0-3
inline constexpr u32 kDataDecode0 = 4; // words 4-7: the decode words of samplers 0-3
inline constexpr u32 kDataOutputs = 8; // colour outputs the blob lists
inline constexpr u32 kDataOption = 9;  // the routine's own first word
void prepareColourWords(const ShaderRoutineContext& c, RoutineDrawData& out);

// The draw data a routine reads: what the device prepared, or what `prepare` makes into `local`
// for a call made without it (tests run routines that way).
inline const RoutineDrawData& drawDataOf(const ShaderRoutineContext& c, std::optional<RoutineDrawData>& local,
                                         ShaderRoutinePrepare prepare) {
    if (c.drawData != nullptr)
        return *c.drawData;
    prepare(c, local.emplace());
    return *local;
}
// A run's pixels always have their draw data: the row path takes prepared routines only.
inline const RoutineDrawData& drawDataOf(const RowPixel& p, std::optional<RoutineDrawData>&,
                                         ShaderRoutinePrepare) {
    return *p.row.context->drawData;
}

// What a routine's body calls, for a context and for a pixel of a run alike.
inline void sample(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], f32 out[4]) {
    c.sample(c.sampleUser, sampler, coord, out);
}
inline void sampleLevel(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], f32 level, f32 out[4]) {
    c.sampleLevel(c.sampleUser, sampler, coord, level, out);
}
// A sample decoded by the decode word `word`.
inline void sampleDecoded(ShaderRoutineContext& c, u32 sampler, const f32 coord[4], u32 word, f32 out[4]) {
    c.sample(c.sampleUser, sampler, coord, out);
    decodeColour(word, out);
}
[[gnu::always_inline]] inline void sample(RowPixel& p, u32 sampler, const f32 coord[4], f32 out[4]) {
    sampleRow(rowSampler(p, sampler), coord, out);
}
inline void sampleLevel(RowPixel& p, u32 sampler, const f32 coord[4], f32 level, f32 out[4]) {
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
    sampleRowDecoded(rowSampler(p, sampler), coord, word, out);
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
// The target's texel bits by channel and code: a texel is the or of its channels' entries.
struct RowChannelCodes {
    RowChannelKey key;
    u64 code[4][256] = {};
};
// The codes for `key`, from the calling thread's last few; null when they are not there and
// `make` is false.
const RowChannelCodes* rowChannelCodes(const RowChannelKey& key, bool make);

// Whether a channel form may read sampler `s` for the run's target.
inline bool channelFormFits(const RowShading& row, const RowSampler& s) {
    return row.target != RowTarget::Other && row.texels != nullptr && s.kind == RowSampler::Kind::Point &&
           s.channels != nullptr && !s.channels->half;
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

// Pixel i of a channel form over sampler `s` at texture coordinate (u, v): its texel from the
// codes; false, with nothing written, when it reads the border colour.
[[gnu::always_inline]] inline bool channelTexel(RowShading& row, const RowSampler& s, const RowChannelCodes& codes,
                                                u32 i, f32 u, f32 v) {
    u64 word;
    if (!rowTexel(s, pointTexel(clampedCoord(u), s.widthF), pointTexel(clampedCoord(v), s.heightF), word))
        return false;
    const ChannelTables& t = *s.channels;
    row.texels[i] = codes.code[0][(word >> t.shift[0]) & t.mask[0]] |
                    codes.code[1][(word >> t.shift[1]) & t.mask[1]] |
                    codes.code[2][(word >> t.shift[2]) & t.mask[2]] |
                    codes.code[3][(word >> t.shift[3]) & t.mask[3]];
    row.results[i] = kRowTexel;
    return true;
}

// A channel form's run over sampler `s`: `coordOf(i, u, v)` gives pixel i's texture coordinate as
// the body forms it; pixels that `takes(i)` refuses, and those that read the border colour, run
// the body `Body` itself.
template <bool (*Body)(RowPixel&), class Coord, class Takes>
[[gnu::always_inline]] inline void channelRun(RowShading& row, const RowSampler& s, const RowChannelCodes& codes,
                                              Coord coordOf, Takes takes) {
    for (u32 i = 0; i < row.count; ++i) {
        f32 u, v;
        if (takes(i)) {
            coordOf(i, u, v);
            if (channelTexel(row, s, codes, i, u, v))
                continue;
        }
        runPixel<Body>(row, i);
    }
}

// The target bits of channel `c` for a routine's output `v` (sRGB-encoded first when `encoded`),
// as the row path writes them to a RowTarget of `target`.
u64 rowTargetBits(RowTarget target, bool encoded, u32 c, f32 v);

// The utility routines of gpu_utility_routines.cpp and the filter, line and batch routines.
void addFilterRoutines(std::vector<UtilityRoutine>& out);
void addLineRoutines(std::vector<UtilityRoutine>& out);
// The tone-map control's measure and the generic filter reduction (gpu_tone_routines.cpp).
void addToneRoutines(std::vector<UtilityRoutine>& out);
// The blur filter's Gaussian passes and the bloom's blur and level sum (gpu_blur_routines.cpp).
void addBlurRoutines(std::vector<UtilityRoutine>& out);

} // namespace port::gpu
