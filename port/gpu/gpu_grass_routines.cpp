// The grass blades' plain routines, both generations: the blade vertex placed and shaped, then taken
// through the view-projection ("gViewProjection", the identity when the draw leaves it unset), and
// a colour by the blade's brightness, shaded by the unit's ambient-occlusion words and lit by the
// draw's lights. No texture, no shadow lookup.
//
// The second generation's 8-byte vertex (inputs 0 and 1, raw bytes): the position quantised in its
// block's box ("gGrass2BoxSize", "gGrass2BoxMin": min + byte / 255 x size) and the instance word
// (bits 4-6 the corner c, bit 7 the alternation flag), then the rotation about the vertical (over
// 256 turns), the brightness, the scale (over 255) and the height level (over 255). The corner's
// shape row of the type ("gGrass2Shape": row c, or c + 8 for an alternating blade), turned by the
// rotation and scaled, is added to the position; then the draw's grass winds (gpu_grass_winds.h) move
// it by their force at the blade's root times its height level, so the root stays where it grew and
// the tip sways furthest.
//
// The first generation's cluster vertex (input 0 four offset-binary words, input 1 raw bytes): the
// position in the cluster's quantisation range ("gGrassDequantScale", "gGrassDequantOffset":
// offset + scale x (w + 32768) / 65535) and the blade-template row r, then the rotation, the scale
// and the brightness. Row r of "gGrassBladePosition" is added as the second generation's shape row;
// the blade's height comes from the row's v coordinate ("gGrassBladeUV": 1 at the root, 0 at the
// tip) for chain blades, from the corner (0-1 the root, 2-3 the tip) for the quads.
//
// Both vertex routines hand the pixel (output 1) the height h (0 the root, 1 the tip) and the
// brightness b. The colour routines write (colour + range x b) x clamp(AO offset + AO scale x h,
// 0, 1), alpha 1, then lit at the pixel's world position (output 2 of the vertex routines) with an
// upward normal by the lights and harmonics the draw binds (lightSurface), as the ground under it
// would be; unlit where it binds none: the type's base colour and range ("gGrass2Colour",
// "gGrass2ColourRange") under "gGrass2Lighting", or the setting's first colour and difference
// ("gGrassColourOne", "gGrassColourDiff") under "gGrassLighting" (words 0 and 1: AO scale and offset).
// Without the colour constants they draw nothing; without the lighting the shade is 1.

#include "port/gpu/gpu_grass_winds.h"
#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kGrass2ColourRoutineId = 0x55540021;
constexpr u32 kGrassClusterColourRoutineId = 0x55540022;
constexpr u32 kGrassDepthRoutineId = 0x55548D02;

// Outputs 1 and 2 of the vertex routines and the pixel's inputs they become: (h, b, 0, 1) and the
// world position.
constexpr u32 kShadeOutput = 1, kWorldOutput = 2;
static_assert(kWorldOutput + 1 == kGrassVertexOutputs);
constexpr u32 kShadeInput = kShadeOutput - 1, kWorldInput = kWorldOutput - 1;

constexpr f32 kTurn = 6.2831853f;
constexpr u32 kShapeRows = 16;
constexpr u32 kAlternateRows = 8;
constexpr u32 kQuadCorners = 4;

// Words of the vertex routines: the first register of each constant they read (the box's size or
// the quantisation scale, its minimum or the offset, the shape rows, the template's texture rows;
// kFound: bit k set when constant k is there), and whether the view-projection is set.
constexpr u32 kViewProjection = 0, kExtent = 1, kOrigin = 2, kShape = 3, kHeights = 4, kFound = 5,
              kViewSet = 6;
static_assert(kViewSet < RoutineDrawData::kWords);
// The second generation's wind words, from here on.
constexpr u32 kWinds = kViewSet + 1;
static_assert(kWinds + grasswinds::kWordCount <= RoutineDrawData::kWords);
constexpr u32 kNeedBox = 1u << kExtent | 1u << kOrigin;

// The first register of float constant `name` with at least `count` registers inside the draw's.
std::optional<u32> registerOf(const ShaderRoutineContext& c, const char* name, u32 count) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return std::nullopt;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name &&
            constant.registerCount >= count && constant.registerIndex + count <= c.floatRegisterCount)
            return constant.registerIndex;
    return std::nullopt;
}

// Resolves constants `names` (with their register counts) into words kViewProjection.. in order.
void findConstants(const ShaderRoutineContext& c, RoutineDrawData& out, const char* const names[5],
                   const u32 counts[5]) {
    std::memset(out.words, 0, sizeof out.words);
    for (u32 k = 0; k < 5; ++k)
        if (const std::optional<u32> at =
                names[k] != nullptr ? registerOf(c, names[k], counts[k]) : std::nullopt) {
            out.words[k] = *at;
            out.words[kFound] |= 1u << k;
        }
    if ((out.words[kFound] & 1u) != 0) {
        const f32(*m)[4] = c.floatRegisters + out.words[kViewProjection];
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                if (m[r][k] != 0.0f)
                    out.words[kViewSet] = 1;
    }
}

void prepareGrass2Vertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    static const char* const kNames[5] = {"gViewProjection", "gGrass2BoxSize", "gGrass2BoxMin",
                                          "gGrass2Shape", nullptr};
    static const u32 kCounts[5] = {4, 1, 1, kShapeRows, kShapeRows};
    findConstants(c, out, kNames, kCounts);
    grasswinds::prepare(c, out.words + kWinds);
}

void prepareClusterVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    static const char* const kNames[5] = {"gViewProjection", "gGrassDequantScale", "gGrassDequantOffset",
                                          "gGrassBladePosition", "gGrassBladeUV"};
    static const u32 kCounts[5] = {4, 1, 1, kShapeRows, kShapeRows};
    findConstants(c, out, kNames, kCounts);
}

bool found(const RoutineDrawData& d, u32 word) {
    return (d.words[kFound] & (1u << word)) != 0;
}

// `base` plus shape row `row` turned by `rotation` (turns) about the vertical and scaled by `scale`.
void addShape(const ShaderRoutineContext& c, const RoutineDrawData& d, u32 row, f32 rotation, f32 scale,
              f32 world[3]) {
    if (!found(d, kShape) || row >= kShapeRows)
        return;
    const f32* s = c.floatRegisters[d.words[kShape] + row];
    const f32 cs = std::cos(rotation * kTurn), sn = std::sin(rotation * kTurn);
    world[0] += (s[0] * cs - s[2] * sn) * scale;
    world[1] += s[1] * scale;
    world[2] += (s[0] * sn + s[2] * cs) * scale;
}

// The clip position (output 0) and the shade inputs (output 1).
void finish(ShaderRoutineContext& c, const RoutineDrawData& d, const f32 world[3], f32 height,
            f32 brightness) {
    f32 clip[4] = {world[0], world[1], world[2], 1.0f};
    if (d.words[kViewSet] != 0) {
        const f32(*m)[4] = c.floatRegisters + d.words[kViewProjection];
        for (u32 k = 0; k < 4; ++k)
            clip[k] = world[0] * m[0][k] + world[1] * m[1][k] + world[2] * m[2][k] + m[3][k];
    }
    std::memcpy(c.outputs[0], clip, sizeof clip);
    if (c.outputCount > kShadeOutput) {
        f32* shade = c.outputs[kShadeOutput];
        shade[0] = height;
        shade[1] = brightness;
        shade[2] = 0.0f;
        shade[3] = 1.0f;
    }
    if (c.outputCount > kWorldOutput) {
        f32* out = c.outputs[kWorldOutput];
        out[0] = world[0];
        out[1] = world[1];
        out[2] = world[2];
        out[3] = 1.0f;
    }
}

bool grass2Vertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareGrass2Vertex);
    // Without its block's box a blade has no place.
    if ((d.words[kFound] & kNeedBox) != kNeedBox)
        return false;
    const f32* q = c.inputs[0];
    const f32* attributes = c.inputs[1];
    const f32* size = c.floatRegisters[d.words[kExtent]];
    const f32* min = c.floatRegisters[d.words[kOrigin]];
    f32 world[3];
    for (u32 k = 0; k < 3; ++k)
        world[k] = min[k] + q[k] / 255.0f * size[k];
    const u32 word = static_cast<u32>(q[3]);
    const u32 row = ((word >> 4) & 7u) + ((word & 0x80u) != 0 ? kAlternateRows : 0u);
    const f32 level = attributes[3] / 255.0f;
    f32 force[3] = {};
    if (level != 0.0f)
        grasswinds::force(c, d.words + kWinds, world, force);
    addShape(c, d, row, attributes[0] / 256.0f, attributes[2] / 255.0f, world);
    for (u32 k = 0; k < 3; ++k)
        world[k] += force[k] * level;
    finish(c, d, world, level, attributes[1] / 255.0f);
    return true;
}

bool clusterVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareClusterVertex);
    if ((d.words[kFound] & kNeedBox) != kNeedBox)
        return false;
    const f32* q = c.inputs[0];
    const f32* attributes = c.inputs[1];
    const f32* scale = c.floatRegisters[d.words[kExtent]];
    const f32* offset = c.floatRegisters[d.words[kOrigin]];
    f32 world[3];
    for (u32 k = 0; k < 3; ++k)
        world[k] = offset[k] + scale[k] * ((q[k] + 32768.0f) / 65535.0f);
    const f32 rowValue = q[3] + 32768.0f;
    const u32 row = rowValue >= 0.0f ? static_cast<u32>(rowValue) : kShapeRows;
    addShape(c, d, row, attributes[0] / 256.0f, attributes[1] / 255.0f, world);
    // Chain blades carry their texture rows, v from 1 at the root (the blade's first row) to 0 at
    // the tip; the quads' rows are left at zero.
    f32 height = row < kQuadCorners ? static_cast<f32>(row / 2) : 0.0f;
    if (found(d, kHeights) && row < kShapeRows) {
        const f32(*uv)[4] = c.floatRegisters + d.words[kHeights];
        if (uv[row & kAlternateRows][1] != 0.0f)
            height = 1.0f - uv[row][1];
    }
    finish(c, d, world, std::clamp(height, 0.0f, 1.0f), attributes[2] / 255.0f);
    return true;
}

// Values of the colour routines: the colour, its range, the lighting words; whether the colour is
// set and whether the lighting is.
constexpr u32 kColour = 0, kRange = 1, kLighting = 2, kColourState = 3;
static_assert(kColourState < RoutineDrawData::kValues);

void prepareShade(const ShaderRoutineContext& c, RoutineDrawData& out, const char* colour, const char* range,
                  const char* lighting) {
    prepareColourWords(c, out);
    for (u32 k = kColour; k <= kColourState; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kColourState][0] = floatConstant(c, colour, out.values[kColour]) ? 1.0f : 0.0f;
    floatConstant(c, range, out.values[kRange]);
    out.values[kColourState][1] = floatConstant(c, lighting, out.values[kLighting]) ? 1.0f : 0.0f;
    prepareSurfaceLights(c, out);
}

void prepareGrass2Colour(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareShade(c, out, "gGrass2Colour", "gGrass2ColourRange", "gGrass2Lighting");
}

void prepareClusterColour(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareShade(c, out, "gGrassColourOne", "gGrassColourDiff", "gGrassLighting");
}

template <class C, ShaderRoutinePrepare Prepare> bool bladeColour(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, Prepare);
    if (d.values[kColourState][0] == 0.0f)
        return false;
    const f32 height = c.inputCount > kShadeInput ? c.inputs[kShadeInput][0] : 0.0f;
    const f32 brightness = c.inputCount > kShadeInput ? c.inputs[kShadeInput][1] : 0.0f;
    f32 shade = 1.0f;
    if (d.values[kColourState][1] != 0.0f)
        shade = std::clamp(d.values[kLighting][1] + d.values[kLighting][0] * height, 0.0f, 1.0f);
    f32 colour[4];
    for (u32 k = 0; k < 3; ++k)
        colour[k] = std::clamp((d.values[kColour][k] + d.values[kRange][k] * brightness) * shade, 0.0f, 1.0f);
    colour[3] = 1.0f;
    // Lit as the ground it stands on: the blade's colour is its albedo under the draw's lights.
    if (c.inputCount > kWorldInput && surfaceLit(d)) {
        constexpr f32 kUp[3] = {0.0f, 1.0f, 0.0f};
        const f32 albedo[4] = {colour[0], colour[1], colour[2], colour[3]};
        lightSurface(registersOf(c), d, c.inputs[kWorldInput], kUp, albedo, 0.0f, colour);
    }
    writeEncoded(c, d, colour);
    return true;
}

// The blades' copy into the scene's depth pass: the pixel's own depth as 24 bits in the depth's
// colour target, alpha 1 (the blades are opaque).
// The pixel's depth as the draw tests it: null where the draw gives none.
const f32* bladeDepthOf(const ShaderRoutineContext& c) {
    return c.depth;
}
const f32* bladeDepthOf(const RowPixel& p) {
    return p.row.depths != nullptr ? &p.row.depths[p.index] : nullptr;
}

template <class C> bool bladeDepth(C& c) {
    const f32* depth = bladeDepthOf(c);
    if (c.outputCount == 0 || depth == nullptr)
        return false;
    f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    encodeDepth24(*depth, colour);
    writeEveryOutput(c, colour);
    return true;
}
// Nothing to resolve: the run form is looked up for prepared routines.
void prepareBladeDepth(const ShaderRoutineContext&, RoutineDrawData&) {}

} // namespace

void addGrassRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kGrass2VertexRoutineId, "grass2 vertex", "grass2vertex", kVertexStage, grass2Vertex,
                   prepareGrass2Vertex});
    out.push_back({kGrass2ColourRoutineId, "grass2 colour", "grass2colour", kPixelStage,
                   bladeColour<ShaderRoutineContext, prepareGrass2Colour>, prepareGrass2Colour,
                   runForm<bladeColour<RowPixel, prepareGrass2Colour>>});
    out.push_back({kGrassClusterVertexRoutineId, "grass cluster vertex", "grassclustervertex", kVertexStage,
                   clusterVertex, prepareClusterVertex});
    out.push_back({kGrassClusterColourRoutineId, "grass cluster colour", "grassclustercolour", kPixelStage,
                   bladeColour<ShaderRoutineContext, prepareClusterColour>, prepareClusterColour,
                   runForm<bladeColour<RowPixel, prepareClusterColour>>});
    out.push_back({kGrassDepthRoutineId, "grass depth", "grassdepth", kPixelStage,
                   bladeDepth<ShaderRoutineContext>, prepareBladeDepth, runForm<bladeDepth<RowPixel>>});
}

} // namespace port::gpu
