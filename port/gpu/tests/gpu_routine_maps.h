#pragma once

// Routine tests' small fixture: maps of generated texels, point sampled and clamped, and a routine
// called by its table name over given inputs and float registers.

#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace port::gpu::routine_maps {

inline ShaderRoutine mapsRoutine(const char* name) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string(r.tableName) == name)
            return r.entry;
    return nullptr;
}

// Maps of `side` x `side` texels (or `side` x `rows` when rows is set) by a function of the texel,
// point sampled and clamped.
using MapTexel = std::function<std::array<f32, 4>(s32 i, s32 j)>;
struct GeneratedMaps {
    std::vector<MapTexel> samplers;
    u32 side = 16;
    u32 rows = 0;
};
inline void generatedSample(void* user, u32 sampler, const f32 coord[4], f32 out[4]) {
    const auto& maps = *static_cast<const GeneratedMaps*>(user);
    const u32 rows = maps.rows != 0 ? maps.rows : maps.side;
    const s32 i = std::clamp(static_cast<s32>(std::floor(coord[0] * static_cast<f32>(maps.side))), 0,
                             static_cast<s32>(maps.side) - 1);
    const s32 j = std::clamp(static_cast<s32>(std::floor(coord[1] * static_cast<f32>(rows))), 0,
                             static_cast<s32>(rows) - 1);
    const std::array<f32, 4> t = maps.samplers.at(sampler)(i, j);
    std::copy(t.begin(), t.end(), out);
}
inline void generatedSampleLevel(void* user, u32 sampler, const f32 coord[4], f32, f32 out[4]) {
    generatedSample(user, sampler, coord, out);
}

struct MapsRun {
    ShaderBlobDesc desc;
    std::vector<std::array<f32, 4>> floats;
    GeneratedMaps maps;
    std::vector<std::array<f32, 4>> inputs;
    u32 unbound = 0; // samplers the draw leaves without a map, by bit
    // The routine's outputs (three for a vertex routine).
    std::array<std::array<f32, 4>, 3> run(const char* routine, u32 outputCount = 1) {
        f32 in[4][4] = {};
        for (u32 k = 0; k < inputs.size(); ++k)
            std::copy(inputs[k].begin(), inputs[k].end(), in[k]);
        f32 out[3][4] = {};
        ShaderRoutineContext c;
        c.table = &desc;
        c.floatRegisters = reinterpret_cast<const f32(*)[4]>(floats.data());
        c.floatRegisterCount = static_cast<u32>(floats.size());
        c.sample = generatedSample;
        c.sampleLevel = generatedSampleLevel;
        c.sampleUser = &maps;
        c.boundSamplers = ((1u << maps.samplers.size()) - 1u) & ~unbound;
        c.inputs = in;
        c.inputCount = static_cast<u32>(inputs.size());
        c.outputs = out;
        c.outputCount = outputCount;
        const ShaderRoutine entry = mapsRoutine(routine);
        EXPECT_NE(entry, nullptr) << routine;
        EXPECT_TRUE(entry != nullptr && entry(c)) << routine;
        std::array<std::array<f32, 4>, 3> got{};
        for (u32 k = 0; k < 3; ++k)
            std::copy(out[k], out[k] + 4, got[k].begin());
        return got;
    }
};

} // namespace port::gpu::routine_maps
