// The models' plain routines: no lighting, no textures. The vertex routine takes the model's
// position (x, y, z; w 1) through the object's world rows ("gWorldRows": row i gives world
// component i as a dot product with (x, y, z, 1)) and then through the view-projection
// ("gViewProjection": four rows, the point as a row vector), each matrix the identity when the
// draw does not set it (a fixed-position model's vertices are already in the world). The pixel
// routine writes the material's base colour (the first register of "gBaseColor") to colour output
// 0, encoded for its target; without the constant it draws nothing.

#include "port/gpu/gpu_routine_support.h"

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
}

bool modelVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelVertex);
    const f32* p = c.inputs[0];
    f32 world[4] = {p[0], p[1], p[2], 1.0f};
    if (d.values[kModelMatricesSet][0] != 0.0f)
        for (u32 i = 0; i < 3; ++i) {
            const f32* row = d.values[kModelWorldRows + i];
            world[i] = p[0] * row[0] + p[1] * row[1] + p[2] * row[2] + row[3];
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
