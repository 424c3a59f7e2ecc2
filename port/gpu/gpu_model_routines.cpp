// The models' plain routines: no lighting, no textures. The vertex routine takes the model's
// position (x, y, z; w 1) through the object's world rows ("gWorldRows": row i gives world
// component i as a dot product with (x, y, z, 1)) and then through the view-projection
// ("gViewProjection": four rows, the point as a row vector), each matrix the identity when the
// draw does not set it (a fixed-position model's vertices are already in the world). A skinned
// vertex (inputs 1 and 2: four joint indices and their weights) goes to the world through its
// joints' matrices in the palette block ("gSkinPalette": three registers a joint, each giving one
// world component as the world rows do), blended by the weights; influences with no weight or
// past the palette are left out. The pixel routine writes the material's base colour (the first
// register of "gBaseColor") to colour output 0, encoded for its target; without the constant it
// draws nothing.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kModelVertexRoutineId = 0x55540018;
constexpr u32 kModelColourRoutineId = 0x55540019;

// Values the vertex routine resolves once a draw: the rows of both matrices and whether each is
// set ([0] the world rows, [1] the view-projection).
constexpr u32 kModelWorldRows = 0, kModelViewProjection = 3, kModelMatricesSet = 7;
static_assert(kModelMatricesSet < RoutineDrawData::kValues);
// Words: the palette's first float register and how many of its registers the registers hold (0
// without a palette).
constexpr u32 kPaletteFirst = 0, kPaletteRegisters = 1;
constexpr u32 kRegistersPerJoint = 3;

// The palette constant's place in the float registers, cut to the registers there are.
void findPalette(const ShaderRoutineContext& c, u32 words[RoutineDrawData::kWords]) {
    words[kPaletteFirst] = words[kPaletteRegisters] = 0;
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return;
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Float4 || constant.name != "gSkinPalette")
            continue;
        if (constant.registerIndex >= c.floatRegisterCount)
            return;
        words[kPaletteFirst] = constant.registerIndex;
        words[kPaletteRegisters] =
            std::min(constant.registerCount, c.floatRegisterCount - constant.registerIndex);
        return;
    }
}

// The weighted sum of the joints' transforms of `p` into `world`; false when no influence counts.
bool skinnedWorld(const ShaderRoutineContext& c, const RoutineDrawData& d, const f32* p, f32 world[3]) {
    const f32* joints = c.inputs[1];
    const f32* weights = c.inputs[2];
    const f32(*palette)[4] = c.floatRegisters + d.words[kPaletteFirst];
    const u32 available = d.words[kPaletteRegisters] / kRegistersPerJoint;
    world[0] = world[1] = world[2] = 0.0f;
    bool any = false;
    for (u32 k = 0; k < 4; ++k) {
        const f32 w = weights[k];
        const u32 joint = static_cast<u32>(joints[k]);
        if (!(w > 0.0f) || joint >= available)
            continue;
        for (u32 i = 0; i < 3; ++i) {
            const f32* column = palette[kRegistersPerJoint * joint + i];
            world[i] += w * (p[0] * column[0] + p[1] * column[1] + p[2] * column[2] + column[3]);
        }
        any = true;
    }
    return any;
}

bool anySet(const f32 (*rows)[4], u32 count) {
    for (u32 r = 0; r < count; ++r)
        for (u32 k = 0; k < 4; ++k)
            if (rows[r][k] != 0.0f)
                return true;
    return false;
}

void prepareModelVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    const bool world = floatConstant(c, "gWorldRows", out.values[kModelWorldRows], 3) &&
                       anySet(out.values + kModelWorldRows, 3);
    const bool view = floatConstant(c, "gViewProjection", out.values[kModelViewProjection], 4) &&
                      anySet(out.values + kModelViewProjection, 4);
    out.values[kModelMatricesSet][0] = world ? 1.0f : 0.0f;
    out.values[kModelMatricesSet][1] = view ? 1.0f : 0.0f;
    findPalette(c, out.words);
}

bool modelVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelVertex);
    const f32* p = c.inputs[0];
    f32 world[4] = {p[0], p[1], p[2], 1.0f};
    const bool skinned = c.inputCount >= 3 && d.words[kPaletteRegisters] != 0;
    if (skinned) {
        // A vertex no joint moves stays where it is.
        if (!skinnedWorld(c, d, p, world))
            std::memcpy(world, p, 3 * sizeof(f32));
    } else if (d.values[kModelMatricesSet][0] != 0.0f) {
        for (u32 i = 0; i < 3; ++i) {
            const f32* row = d.values[kModelWorldRows + i];
            world[i] = p[0] * row[0] + p[1] * row[1] + p[2] * row[2] + row[3];
        }
    }
    f32 clip[4] = {world[0], world[1], world[2], 1.0f};
    if (d.values[kModelMatricesSet][1] != 0.0f) {
        const f32(*m)[4] = d.values + kModelViewProjection;
        for (u32 k = 0; k < 4; ++k)
            clip[k] = world[0] * m[0][k] + world[1] * m[1][k] + world[2] * m[2][k] + m[3][k];
    }
    std::memcpy(c.outputs[0], clip, sizeof clip);
    return true;
}

// The base colour in values[0], values[1][0] 1 when the draw sets it.
void prepareModelColour(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values[0], 0, sizeof out.values[0]);
    out.values[1][0] = floatConstant(c, "gBaseColor", out.values[0]) ? 1.0f : 0.0f;
}

template <class C> bool modelColour(C& c) {
    if (c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelColour);
    if (d.values[1][0] == 0.0f)
        return false;
    writeEncoded(c, d, d.values[0]);
    return true;
}

} // namespace

void addModelRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kModelVertexRoutineId, "model vertex", "modelvertex", kVertexStage, modelVertex,
                   prepareModelVertex});
    out.push_back({kModelColourRoutineId, "model colour", "modelcolor", kPixelStage,
                   modelColour<ShaderRoutineContext>, prepareModelColour, runForm<modelColour<RowPixel>>});
}

} // namespace port::gpu
