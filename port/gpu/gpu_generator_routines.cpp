// The routines of the particle generators' own vertices: the light-shaft slices, camera-facing
// quads whose four vertices all carry the slice's centre in the world.
//
// A slice corner (offsets s, t and the texel u, v of the vertex; c the colour, i the 8.8 intensity):
//   position = centre + s * right + t * up        (the camera's axes, world units)
//   texture  = (u, v) * gPrimTexelScale
//   colour   = (c.rgb * i / 256, c.a)
// The batch pixel then multiplies the texture by that colour and the record's blend lays it on.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cstring>

namespace port::gpu {
namespace {

inline constexpr u32 kShaftSliceVertexRoutineId = 0x55540230;

// The slice vertex's values: the view-projection rows (and whether the draw set them), the
// camera's right and up axes and the texel scale.
constexpr u32 kSliceMatrix = 0, kSliceMatrixSet = 4, kSliceRight = 5, kSliceUp = 6, kSliceTexelScale = 7;
static_assert(kSliceTexelScale < RoutineDrawData::kValues);
// The intensity word carries 8.8 - 32768.
constexpr f32 kSliceIntensityBias = 32768.0f, kSliceIntensityOne = 256.0f;

void prepareShaftSliceVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    floatConstant(c, "gViewProjection", out.values[kSliceMatrix], 4);
    bool matrix = false;
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            matrix = matrix || out.values[kSliceMatrix + r][k] != 0.0f;
    out.values[kSliceMatrixSet][0] = matrix ? 1.0f : 0.0f;
    f32 camera[4][4] = {};
    floatConstant(c, "gInverseView", camera[0], 4);
    bool set = false;
    for (u32 k = 0; k < 8; ++k)
        set = set || camera[k / 4][k % 4] != 0.0f;
    // A draw that sets no camera looks down -z with x right and y up.
    static constexpr f32 kRight[4] = {1, 0, 0, 0}, kUp[4] = {0, 1, 0, 0};
    std::copy_n(set ? camera[0] : kRight, 4, out.values[kSliceRight]);
    std::copy_n(set ? camera[1] : kUp, 4, out.values[kSliceUp]);
    floatConstant(c, "gPrimTexelScale", out.values[kSliceTexelScale]);
}

// Registers, as the shaft-slice layout declares them: 0 the centre (x, y, z); 1 the colour; 2 the
// texel u, v, the block word and the intensity word (s16); 3 a zero word, the corner offsets s, t
// and the texture index word (s16).
bool shaftSliceVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 4 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareShaftSliceVertex);
    const f32* centre = c.inputs[0];
    const f32 s = c.inputs[3][1], t = c.inputs[3][2];
    const f32* right = d.values[kSliceRight];
    const f32* up = d.values[kSliceUp];
    f32 p[4] = {centre[0] + s * right[0] + t * up[0], centre[1] + s * right[1] + t * up[1],
                centre[2] + s * right[2] + t * up[2], 1.0f};
    if (d.values[kSliceMatrixSet][0] != 0.0f) {
        f32 clip[4];
        for (u32 k = 0; k < 4; ++k)
            clip[k] = p[0] * d.values[kSliceMatrix][k] + p[1] * d.values[kSliceMatrix + 1][k] +
                      p[2] * d.values[kSliceMatrix + 2][k] + d.values[kSliceMatrix + 3][k];
        std::memcpy(p, clip, sizeof p);
    }
    std::memcpy(c.outputs[0], p, sizeof p);
    const f32* scale = d.values[kSliceTexelScale];
    const f32 coords[4] = {c.inputs[2][0] * scale[0], c.inputs[2][1] * scale[1], 0.0f, 1.0f};
    std::memcpy(c.outputs[1], coords, sizeof coords);
    const f32 intensity = (c.inputs[2][3] + kSliceIntensityBias) / kSliceIntensityOne;
    const f32* colour = c.inputs[1];
    const f32 lit[4] = {colour[0] * intensity, colour[1] * intensity, colour[2] * intensity, colour[3]};
    std::memcpy(c.outputs[2], lit, sizeof lit);
    return true;
}

} // namespace

void addGeneratorRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kShaftSliceVertexRoutineId, "shaft slice vertex", "shaftslicevertex", kVertexStage,
                   shaftSliceVertex, prepareShaftSliceVertex});
}

} // namespace port::gpu
