// The GPU particle buffers' routines: one vertex routine for the arena kinds (points, quads, lines,
// ribbons), one for the node kind, and the pixel routine both share.
//
// Registers, as the engine's layouts reach a vertex routine (runs of one type join into one
// register): points and quads 0 the centre, 1 the colour, 2 four shorts (size word, cell word,
// scalar, angle word), 3 the corner (+-32767); lines 0 the end, 1 the colour, 2 three zeros, 3 the
// scalar; ribbons 0 the point, 1 the colour, 2 four shorts (scalar, width word, u, v in texels),
// 3 the tangent's bytes (c + 1) x 127.5 as 0-1 values, 4 the side (+-16); nodes 0 the position in
// the node's space (3 x 32767.5ths), 1 the colour, 2 four shorts (the corner offsets +-h, U, the
// lifetime V), 3 bytes (the cell E, the angle byte, -, F), 4 two shorts (phase W, spin T).
//
// What each computes ("gView", "gInverseView" and "gViewProjection" of the view block; a point
// goes through the view-projection as a row vector):
// - a point: the centre, one pixel, untextured;
// - a quad: size = (size word + 32768) / 256, half extent h = size x cell texels / 128 (the pattern's
//   cell size, 64 without one, so that a quad spans what a billboard of the same particle does),
//   the corner (x, y) x h turned by the angle ((angle word + 0x8000) & 0xFFF turns / 4096) along the
//   camera's right and up axes; its cell (cell word + 32768) at column cell % columns, row
//   cell / columns of the pattern from its origin, in texels of the texture (width and height of
//   "gParticleTextureSize"; a draw without a texture gives 0 and draws the colour alone);
// - a line: the end, untextured;
// - a ribbon: the point moved (width word + 32768) / 16 x side / 16 across the tangent facing the
//   camera, as the CPU ribbons are; its texels times the texture's reciprocal size;
// - a node: the age t = ((Q + W) mod V) / V of the lifetime V on the node's clock Q ("gNodeValues":
//   P, Q, R); the centre and the extent by t along the four points and extents of "gNodePoints" and
//   "gNodeExtents" (straight between them, a third of the life each); the place centre + position
//   x extent through the node matrix ("gNodeMatrix"), the corner moved by (offset / cell texels) in
//   the camera plane, turned by the angle byte ((byte / 127.5 - 1) turns); the colour is the vertex
//   colour's rgb times the colour keys ("gNodeColours") at t, its alpha the keys'; the cell E of the
//   node texture's grid ("gNodeTextureRect" over "gNodeTextureValues": rows, columns).
// Every arena colour's alpha is faded by the depth blend ("gParticleDepthBlend": near start, near
// end, far start, far end): 0 to 1 from near start to near end of the view depth, 1 to 0 from far
// start to far end; a range whose end is not past its start does not fade.
//
// The pixel: the colour, times the texture at the coordinate when the vertex says it is textured,
// then the colour filter its option selects (l = the weights of "gParticleFilterWeights" . rgb; A,
// B and the mode of "gParticleFilterValues"): mode 0 rgb + A (l - rgb), toward grey; negative
// rgb + A (1 - 2 rgb), toward the negative; positive rgb + A (l B - rgb), toward a grey scaled by B.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kGpuParticleVertexRoutineId = 0x47500001;
constexpr u32 kGpuParticlePixelRoutineId = 0x47500002;
constexpr u32 kGpuNodeVertexRoutineId = 0x47500003;
constexpr u32 kGpuNodePixelRoutineId = 0x47500004;

// The colour filter's option words: the mark and the mode (1 toward grey, 2 negative, 3 positive).
constexpr u32 kParticleFilterWordMark = 0x47F00000;
constexpr u32 kParticleFilterGrey = 1, kParticleFilterNegative = 2, kParticleFilterPositive = 3;
// The node texture's option word.
constexpr u32 kParticleNodeTextureWord = 0x47F10001;

// Registers the vertex routines write: the position, the coordinate, the colour and the flags
// (x 1 when textured).
constexpr u32 kParticleOutputs = 4;

// Values of the vertex routines.
constexpr u32 kPvViewProjection = 0; // 4 rows
constexpr u32 kPvView = 4;           // 4 rows
constexpr u32 kPvRight = 8, kPvUp = 9, kPvEye = 10;
constexpr u32 kPvDepthBlend = 11;
constexpr u32 kPvTextureSize = 12; // width, height, 1 / width, 1 / height
constexpr u32 kPvPattern = 13;     // origin x, y, cell size, columns
constexpr u32 kPvNodeMatrix = 14;  // 4 rows
constexpr u32 kPvNodePoints = 18;  // 4 rows, then extents and colours below
constexpr u32 kPvNodeValues = 22;
constexpr u32 kPvNodeTextureRect = 23;
constexpr u32 kPvNodeTextureValues = 24;
constexpr u32 kPvNodeTextureSize = 25;
static_assert(kPvNodeTextureSize < RoutineDrawData::kValues);
// Words: the view-projection is set; the node texture option.
constexpr u32 kPvMatrixSet = 0, kPvNodeTextured = 1;
// The node's extents and colours do not fit beside the rest: they are read from their registers.
constexpr u32 kPvNodeExtentsAt = 2, kPvNodeColoursAt = 3, kPvNodeFound = 4;

bool anySet(const f32* values, u32 count) {
    for (u32 k = 0; k < count; ++k)
        if (values[k] != 0.0f)
            return true;
    return false;
}

void prepareCamera(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    std::memset(out.words, 0, sizeof out.words);
    floatConstant(c, "gViewProjection", out.values[kPvViewProjection], 4);
    out.words[kPvMatrixSet] = anySet(out.values[kPvViewProjection], 16) ? 1 : 0;
    floatConstant(c, "gView", out.values[kPvView], 4);
    f32 camera[4][4] = {};
    floatConstant(c, "gInverseView", camera[0], 4);
    // A draw that sets no camera looks down -z from the origin, x right and y up.
    static constexpr f32 kRight[4] = {1, 0, 0, 0}, kUp[4] = {0, 1, 0, 0}, kEye[4] = {0, 0, 0, 1};
    const bool set = anySet(camera[0], 16);
    std::copy(set ? camera[0] : kRight, (set ? camera[0] : kRight) + 4, out.values[kPvRight]);
    std::copy(set ? camera[1] : kUp, (set ? camera[1] : kUp) + 4, out.values[kPvUp]);
    std::copy(set ? camera[3] : kEye, (set ? camera[3] : kEye) + 4, out.values[kPvEye]);
}

void prepareArenaVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareCamera(c, out);
    floatConstant(c, "gParticleDepthBlend", out.values[kPvDepthBlend]);
    f32 texture[3][4] = {};
    if (floatConstant(c, "gParticleTextureSize", texture[0]))
        std::copy(texture[0], texture[0] + 4, out.values[kPvTextureSize]);
    if (floatConstant(c, "gParticlePattern", texture[1], 2))
        std::copy(texture[1], texture[1] + 4, out.values[kPvPattern]);
}

// The first register of float constant `name` + 1 (0: none, or not inside the draw's registers).
u32 registerAfter(const ShaderRoutineContext& c, const char* name, u32 count) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return 0;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name &&
            constant.registerIndex + count <= c.floatRegisterCount)
            return constant.registerIndex + 1;
    return 0;
}

void prepareNodeVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareCamera(c, out);
    // An identity node matrix where the draw sets none.
    for (u32 r = 0; r < 4; ++r)
        out.values[kPvNodeMatrix + r][r] = 1.0f;
    floatConstant(c, "gNodeMatrix", out.values[kPvNodeMatrix], 4);
    const bool points = floatConstant(c, "gNodePoints", out.values[kPvNodePoints], 4);
    floatConstant(c, "gNodeValues", out.values[kPvNodeValues]);
    out.words[kPvNodeExtentsAt] = registerAfter(c, "gNodeExtents", 4);
    out.words[kPvNodeColoursAt] = registerAfter(c, "gNodeColours", 4);
    out.words[kPvNodeFound] = points ? 1 : 0;
    for (u32 k = 0; c.table != nullptr && k < c.table->variantWords.size(); ++k)
        if (c.table->variantWords[k] == kParticleNodeTextureWord)
            out.words[kPvNodeTextured] = 1;
    if (out.words[kPvNodeTextured] != 0) {
        f32 block[3][4] = {};
        if (floatConstant(c, "gNodeTextureSize", block[0]))
            std::copy(block[0], block[0] + 4, out.values[kPvNodeTextureSize]);
        if (floatConstant(c, "gNodeTextureRect", block[1]))
            std::copy(block[1], block[1] + 4, out.values[kPvNodeTextureRect]);
        if (floatConstant(c, "gNodeTextureValues", block[2]))
            std::copy(block[2], block[2] + 4, out.values[kPvNodeTextureValues]);
    }
}

// `p` through the view-projection as a row vector, or as it is (clip space) when the draw sets none.
void placed(const RoutineDrawData& d, const f32 p[3], f32 out[4]) {
    if (d.words[kPvMatrixSet] == 0) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 1.0f;
        return;
    }
    const f32(*m)[4] = d.values + kPvViewProjection;
    for (u32 k = 0; k < 4; ++k)
        out[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
}

// The depth blend's share of alpha at world point `p`.
f32 depthBlend(const RoutineDrawData& d, const f32 p[3]) {
    const f32* blend = d.values[kPvDepthBlend];
    const f32(*v)[4] = d.values + kPvView;
    const f32 depth = -(p[0] * v[0][2] + p[1] * v[1][2] + p[2] * v[2][2] + v[3][2]);
    f32 share = 1.0f;
    if (blend[1] > blend[0])
        share *= std::clamp((depth - blend[0]) / (blend[1] - blend[0]), 0.0f, 1.0f);
    if (blend[3] > blend[2])
        share *= 1.0f - std::clamp((depth - blend[2]) / (blend[3] - blend[2]), 0.0f, 1.0f);
    return share;
}

void writeParticle(ShaderRoutineContext& c, const f32 clip[4], const f32 coord[2], const f32 colour[4],
                   bool textured) {
    std::memcpy(c.outputs[0], clip, 4 * sizeof(f32));
    const f32 coords[4] = {coord[0], coord[1], 0.0f, 1.0f};
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], colour, 4 * sizeof(f32));
    const f32 flags[4] = {textured ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(c.outputs[3], flags, sizeof flags);
}

// A 16-bit word as the shorts of a register carry it, back to its unsigned value.
u32 unsignedWord(f32 v) {
    return static_cast<u32>(static_cast<s32>(v)) & 0xFFFFu;
}

bool quadOrPoint(ShaderRoutineContext& c, const RoutineDrawData& d) {
    const f32* centre = c.inputs[0];
    const f32* words = c.inputs[2];
    f32 colour[4];
    std::memcpy(colour, c.inputs[1], sizeof colour);
    colour[3] *= depthBlend(d, centre);
    const f32 size = (words[0] + 32768.0f) / 256.0f;
    f32 clip[4];
    const f32 none[2] = {0.0f, 0.0f};
    if (size == 0.0f) {
        // A point (its size word is the constant 0x8000): the centre alone.
        placed(d, centre, clip);
        writeParticle(c, clip, none, colour, false);
        return true;
    }
    const f32* pattern = d.values[kPvPattern];
    const f32 cell = pattern[2] > 0.0f ? pattern[2] : 64.0f;
    const f32 h = size * cell / 128.0f;
    const f32 x = c.inputs[3][0] / 32767.0f * h, y = c.inputs[3][1] / 32767.0f * h;
    const u32 units = (unsignedWord(words[3]) + 0x8000u) & 0xFFFu;
    const f32 angle = static_cast<f32>(units) * (2.0f * std::numbers::pi_v<f32> / 4096.0f);
    const f32 r = std::cos(angle), s = std::sin(angle);
    const f32 across = x * r - y * s, along = x * s + y * r;
    const f32* right = d.values[kPvRight];
    const f32* up = d.values[kPvUp];
    const f32 p[3] = {centre[0] + across * right[0] + along * up[0],
                      centre[1] + across * right[1] + along * up[1],
                      centre[2] + across * right[2] + along * up[2]};
    placed(d, p, clip);
    const f32* texture = d.values[kPvTextureSize];
    const bool textured = texture[0] > 0.0f && texture[1] > 0.0f;
    f32 coord[2] = {0.0f, 0.0f};
    if (textured) {
        const u32 index = (unsignedWord(words[1]) + 0x8000u) & 0xFFFFu;
        const u32 columns = pattern[3] >= 1.0f ? static_cast<u32>(pattern[3]) : 0;
        const u32 column = columns != 0 ? index % columns : index, row = columns != 0 ? index / columns : 0;
        const f32 u0 = pattern[0] + static_cast<f32>(column) * cell,
                  v0 = pattern[1] + static_cast<f32>(row) * cell;
        coord[0] = (c.inputs[3][0] < 0.0f ? u0 : u0 + cell) * texture[2];
        coord[1] = (c.inputs[3][1] > 0.0f ? v0 : v0 + cell) * texture[3];
    }
    writeParticle(c, clip, coord, colour, textured);
    return true;
}

bool line(ShaderRoutineContext& c, const RoutineDrawData& d) {
    f32 colour[4];
    std::memcpy(colour, c.inputs[1], sizeof colour);
    colour[3] *= depthBlend(d, c.inputs[0]);
    f32 clip[4];
    placed(d, c.inputs[0], clip);
    const f32 none[2] = {0.0f, 0.0f};
    writeParticle(c, clip, none, colour, false);
    return true;
}

// The tangent byte a 0-1 input came from, as the CPU ribbons read theirs.
f32 tangentComponent(f32 normalised) {
    return std::round(normalised * 255.0f) / 127.5f - 1.0f;
}

bool ribbon(ShaderRoutineContext& c, const RoutineDrawData& d) {
    const f32* p = c.inputs[0];
    const f32* words = c.inputs[2];
    const f32 width = (words[1] + 32768.0f) / 16.0f * (c.inputs[4][0] / 16.0f);
    const f32 t[3] = {tangentComponent(c.inputs[3][0]), tangentComponent(c.inputs[3][1]),
                      tangentComponent(c.inputs[3][2])};
    const f32* eye = d.values[kPvEye];
    const f32 s[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    f32 across[3] = {t[1] * s[2] - t[2] * s[1], t[2] * s[0] - t[0] * s[2], t[0] * s[1] - t[1] * s[0]};
    const f32 length = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
    const f32 tangent = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    const f32 sight = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // As the CPU ribbons: below this sine the bytes' rounding could be all there is, and the pair
    // spreads along the camera's right axis.
    constexpr f32 kLeastSine = 0.02f;
    const bool useRight = !(length > kLeastSine * tangent * sight) || tangent < kLeastSine;
    const f32* right = d.values[kPvRight];
    for (u32 k = 0; k < 3; ++k)
        across[k] = useRight ? right[k] : across[k] / length;
    const f32 moved[3] = {p[0] + width * across[0], p[1] + width * across[1], p[2] + width * across[2]};
    f32 clip[4];
    placed(d, moved, clip);
    f32 colour[4];
    std::memcpy(colour, c.inputs[1], sizeof colour);
    colour[3] *= depthBlend(d, p);
    const f32* texture = d.values[kPvTextureSize];
    const bool textured = texture[0] > 0.0f && texture[1] > 0.0f;
    const f32 coord[2] = {words[2] * texture[2], words[3] * texture[3]};
    writeParticle(c, clip, coord, colour, textured);
    return true;
}

bool arenaVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 4 || c.outputCount < kParticleOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareArenaVertex);
    if (c.inputCount >= 5)
        return ribbon(c, d);
    // Lines carry three floats where quads carry their four words.
    const bool isLine = c.inputTypes != nullptr && c.inputTypes[2] == kVertexFloat3;
    return isLine ? line(c, d) : quadOrPoint(c, d);
}

// The value at t (0-1) of four keys a third of the way apart, straight between them.
void alongKeys(const f32 (*keys)[4], f32 t, f32 out[4]) {
    const f32 at = std::clamp(t, 0.0f, 1.0f) * 3.0f;
    const u32 k = std::min(static_cast<u32>(at), 2u);
    const f32 f = at - static_cast<f32>(k);
    for (u32 i = 0; i < 4; ++i)
        out[i] = keys[k][i] + (keys[k + 1][i] - keys[k][i]) * f;
}

// A short register's signed word back to the unsigned word it was stored as, less 32768.
f32 offsetWord(f32 v) {
    return static_cast<f32>(unsignedWord(v)) - 32768.0f;
}

bool nodeVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 5 || c.outputCount < kParticleOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareNodeVertex);
    const f32* values = d.values[kPvNodeValues];
    const f32 lifetime = static_cast<f32>(unsignedWord(c.inputs[2][3]));
    const f32 phase = offsetWord(c.inputs[4][0]);
    f32 t = 0.0f;
    if (lifetime > 0.0f) {
        const f32 age = std::fmod(values[1] + phase, lifetime);
        t = (age < 0.0f ? age + lifetime : age) / lifetime;
    }
    static constexpr f32 kNoKeys[4][4] = {};
    static constexpr f32 kWhite[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const u32 extentsAt = d.words[kPvNodeExtentsAt], coloursAt = d.words[kPvNodeColoursAt];
    const f32(*extents)[4] = extentsAt != 0 ? c.floatRegisters + extentsAt - 1 : kNoKeys;
    const f32(*colours)[4] = coloursAt != 0 ? c.floatRegisters + coloursAt - 1 : kWhite;
    f32 centre[4], extent[4], key[4];
    alongKeys(d.values + kPvNodePoints, t, centre);
    alongKeys(extents, t, extent);
    alongKeys(colours, t, key);
    f32 local3[3];
    for (u32 k = 0; k < 3; ++k)
        local3[k] = centre[k] + c.inputs[0][k] / 32767.5f * extent[k];
    const f32(*m)[4] = d.values + kPvNodeMatrix;
    f32 world[3];
    for (u32 k = 0; k < 3; ++k)
        world[k] = local3[0] * m[0][k] + local3[1] * m[1][k] + local3[2] * m[2][k] + m[3][k];

    // The grid of cells: rows and columns of the node texture over its rectangle.
    const f32* rect = d.values[kPvNodeTextureRect];
    const f32* grid = d.values[kPvNodeTextureValues];
    const f32* texture = d.values[kPvNodeTextureSize];
    const bool textured = d.words[kPvNodeTextured] != 0 && texture[0] > 0.0f;
    const u32 rows = grid[0] >= 1.0f ? static_cast<u32>(grid[0]) : 1;
    const u32 columns = grid[1] >= 1.0f ? static_cast<u32>(grid[1]) : 1;
    const f32 cellU = (rect[2] - rect[0]) / static_cast<f32>(columns);
    const f32 cellV = (rect[3] - rect[1]) / static_cast<f32>(rows);
    const f32 cellTexels = textured && cellU > 0.0f ? cellU * texture[0] : 64.0f;
    const f32 x = c.inputs[2][0] / cellTexels, y = c.inputs[2][1] / cellTexels;
    const f32 angle = (c.inputs[3][1] / 127.5f - 1.0f) * (2.0f * std::numbers::pi_v<f32>);
    const f32 r = std::cos(angle), s = std::sin(angle);
    const f32 across = x * r - y * s, along = x * s + y * r;
    const f32* right = d.values[kPvRight];
    const f32* up = d.values[kPvUp];
    for (u32 k = 0; k < 3; ++k)
        world[k] += across * right[k] + along * up[k];
    f32 clip[4];
    placed(d, world, clip);
    const f32 colour[4] = {c.inputs[1][0] * key[0], c.inputs[1][1] * key[1], c.inputs[1][2] * key[2],
                           std::clamp(key[3], 0.0f, 1.0f)};
    f32 coord[2] = {0.0f, 0.0f};
    if (textured) {
        const u32 cell = static_cast<u32>(c.inputs[3][0]);
        const f32 u0 = rect[0] + static_cast<f32>(cell % columns) * cellU;
        const f32 v0 = rect[1] + static_cast<f32>((cell / columns) % rows) * cellV;
        coord[0] = c.inputs[2][0] < 0.0f ? u0 : u0 + cellU;
        coord[1] = c.inputs[2][1] > 0.0f ? v0 : v0 + cellV;
    }
    writeParticle(c, clip, coord, colour, textured);
    return true;
}

// The pixel routine's values: the filter's block and mode (0 none).
constexpr u32 kPpWeights = 0, kPpValues = 1, kPpFilter = 2;

void prepareParticlePixel(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    u32 mode = 0;
    for (u32 k = 0; c.table != nullptr && k < c.table->variantWords.size(); ++k) {
        const u32 word = optionWordOf(*c.table, k);
        if ((word & 0xFFFF0000u) == kParticleFilterWordMark)
            mode = word & 0xFFu;
    }
    f32 block[2][4] = {};
    if (mode != 0 && floatConstant(c, "gParticleFilterWeights", block[0]) &&
        floatConstant(c, "gParticleFilterValues", block[1])) {
        std::copy(block[0], block[0] + 4, out.values[kPpWeights]);
        std::copy(block[1], block[1] + 4, out.values[kPpValues]);
        out.values[kPpFilter][0] = static_cast<f32>(mode);
    }
}

template <class C> bool particlePixel(C& c) {
    if (c.inputCount < 3 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareParticlePixel);
    f32 colour[4];
    copyColour(c.inputs[1], colour);
    if (c.inputs[2][0] > 0.5f) {
        f32 texel[4];
        sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], texel);
        for (u32 k = 0; k < 4; ++k)
            colour[k] *= texel[k];
    }
    if (const u32 mode = static_cast<u32>(d.values[kPpFilter][0]); mode != 0) {
        const f32* w = d.values[kPpWeights];
        const f32 a = d.values[kPpValues][0], b = d.values[kPpValues][1];
        const f32 l = w[0] * colour[0] + w[1] * colour[1] + w[2] * colour[2];
        for (u32 k = 0; k < 3; ++k) {
            const f32 toward = mode == kParticleFilterGrey       ? l
                               : mode == kParticleFilterNegative ? 1.0f - colour[k]
                               : mode == kParticleFilterPositive ? l * b
                                                                 : colour[k];
            colour[k] = std::clamp(colour[k] + a * (toward - colour[k]), 0.0f, 1.0f);
        }
    }
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void addParticleRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kGpuParticleVertexRoutineId, "gpu particle vertex", "gpuparticlevertex", kVertexStage,
                   arenaVertex, prepareArenaVertex});
    out.push_back({kGpuParticlePixelRoutineId, "gpu particle", "gpuparticle", kPixelStage,
                   particlePixel<ShaderRoutineContext>, prepareParticlePixel,
                   runForm<particlePixel<RowPixel>>});
    out.push_back({kGpuNodeVertexRoutineId, "gpu node vertex", "gpunodevertex", kVertexStage, nodeVertex,
                   prepareNodeVertex});
    out.push_back({kGpuNodePixelRoutineId, "gpu node", "gpunode", kPixelStage,
                   particlePixel<ShaderRoutineContext>, prepareParticlePixel,
                   runForm<particlePixel<RowPixel>>});
}

} // namespace port::gpu
