#include "port/gpu/gpu_shader_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace port::gpu {
namespace {

// The first value of the float constant `name` of the routine's table; `fallback` without it.
f32 constantValue(const ShaderRoutineContext& c, const char* name, f32 fallback) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return fallback;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name)
            return constant.registerIndex < c.floatRegisterCount ? c.floatRegisters[constant.registerIndex][0]
                                                                 : fallback;
    return fallback;
}

bool screenQuad(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    const f32* a = c.inputs[0];
    if (c.inputCount == 1) {
        // x, y, u, v
        const f32 position[4] = {a[0], a[1], 0.0f, 1.0f}, coords[4] = {a[2], a[3], 0.0f, 0.0f};
        std::memcpy(c.outputs[0], position, sizeof position);
        std::memcpy(c.outputs[1], coords, sizeof coords);
        std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
        return true;
    }
    // x, y, z, r in the first register, g, b, a in the second.
    const f32* b = c.inputs[1];
    const f32 position[4] = {a[0], a[1], a[2], 1.0f}, colour[4] = {a[3], b[0], b[1], b[2]};
    const f32 marker[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], colour, sizeof colour);
    std::memcpy(c.outputs[2], marker, sizeof marker);
    return true;
}

// The sampling routines' common part: nothing without inputs or outputs; a colour quad writes its
// colour to every output; anything else runs `sample` for output 0.
template <class Sample> bool sampledQuad(ShaderRoutineContext& c, Sample sample) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    if (c.inputCount >= 2 && c.inputs[1][0] > 0.5f) {
        for (u32 t = 0; t < c.outputCount; ++t)
            std::memcpy(c.outputs[t], c.inputs[0], sizeof c.outputs[t]);
        return true;
    }
    sample();
    return true;
}

bool copy(ShaderRoutineContext& c) {
    return sampledQuad(c, [&] { c.sample(c.sampleUser, 0, c.inputs[0], c.outputs[0]); });
}

bool copyGamma(ShaderRoutineContext& c) {
    return sampledQuad(c, [&] {
        c.sample(c.sampleUser, 0, c.inputs[0], c.outputs[0]);
        const f32 power = constantValue(c, "gInverseGamma", 1.0f);
        for (u32 k = 0; k < 3; ++k)
            c.outputs[0][k] = std::pow(std::max(c.outputs[0][k], 0.0f), power);
    });
}

bool mipLevel(ShaderRoutineContext& c) {
    return sampledQuad(c, [&] {
        c.sampleLevel(c.sampleUser, 0, c.inputs[0], constantValue(c, "gSourceLevel", 0.0f), c.outputs[0]);
    });
}

} // namespace

const std::vector<UtilityRoutine>& utilityRoutines() {
    static const std::vector<UtilityRoutine> routines = {
        {kScreenQuadRoutineId, "screen quad", "screenquad", kVertexStage, screenQuad},
        {kCopyRoutineId, "copy", "copy", kPixelStage, copy},
        {kCopyGammaRoutineId, "gamma copy", "copygamma", kPixelStage, copyGamma},
        {kMipLevelRoutineId, "mip level", "miplevel", kPixelStage, mipLevel},
    };
    return routines;
}

u32 utilityRoutineId(const std::string& name) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (name == r.tableName)
            return r.id;
    return 0;
}

} // namespace port::gpu
