#pragma once

// The grass winds' block as the scene writes it for a draw ("gWindCounts": the directional count D,
// D plus the point count P and the total T; then each wind's rows "gWindWaves" (amplitude,
// frequency, phase), "gWindCentres" and "gWindAxes"), and the force those winds exert at a world
// point, for the vertex routines the winds move. Directional winds push along their direction by
// (sin(p . dir x frequency + phase) + 1) x amplitude; point and line winds push away from their
// centre, or from the nearest point of the line, by the same wave over the distance, fading to
// nothing at their radius (a line's radius goes from the tail's to the head's).

#include "port/gpu/gpu_shader_internal.h"

#include <algorithm>
#include <cmath>

namespace port::gpu::grasswinds {

inline constexpr u32 kRows = 8;
inline constexpr f32 kNormaliseEpsilon = 1.1920929e-7f;
// Words a routine gives the winds from `first` on: the four constants' first registers, then 1 when
// all four are bound.
inline constexpr u32 kCounts = 0, kWaves = 1, kCentres = 2, kAxes = 3, kFound = 4, kWordCount = 5;

// The first register of float constant `name` with `count` registers inside the draw's, or -1.
inline s32 registerOf(const ShaderRoutineContext& c, const char* name, u32 count) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return -1;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == name &&
            constant.registerCount >= count && constant.registerIndex + count <= c.floatRegisterCount)
            return static_cast<s32>(constant.registerIndex);
    return -1;
}

inline void prepare(const ShaderRoutineContext& c, u32* words) {
    const s32 at[4] = {registerOf(c, "gWindCounts", 1), registerOf(c, "gWindWaves", kRows),
                       registerOf(c, "gWindCentres", kRows), registerOf(c, "gWindAxes", kRows)};
    words[kFound] = 1;
    for (u32 k = 0; k < 4; ++k) {
        words[kCounts + k] = at[k] >= 0 ? static_cast<u32>(at[k]) : 0u;
        if (at[k] < 0)
            words[kFound] = 0;
    }
}

inline f32 clamp01(f32 x) {
    const f32 upper = x < 1.0f ? x : 1.0f; // NaN becomes 1
    return upper > 0.0f ? upper : 0.0f;
}

inline f32 dot3(const f32* a, const f32* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Adds the push of a wind of row `wave` away from `centre` with radius `radius` at `p`.
inline void addRadialForce(const f32* wave, const f32* p, const f32* centre, f32 radius, f32 force[3]) {
    const f32 offset[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const f32 distance = std::sqrt(dot3(offset, offset));
    const f32 scale =
        wave[0] * clamp01(1.0f - distance / radius) * (std::sin(wave[1] * distance + wave[2]) + 1.0f);
    const f32 unit = distance >= kNormaliseEpsilon ? 1.0f / distance : 1.0f;
    for (u32 k = 0; k < 3; ++k)
        force[k] += offset[k] * unit * scale;
}

// The force of the draw's winds at world point `p` (zero when the block is not bound).
inline void force(const ShaderRoutineContext& c, const u32* words, const f32* p, f32 out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (words[kFound] == 0)
        return;
    const f32* counts = c.floatRegisters[words[kCounts]];
    const u32 total = static_cast<u32>(std::clamp(counts[2], 0.0f, static_cast<f32>(kRows)));
    const u32 directional = static_cast<u32>(std::clamp(counts[0], 0.0f, static_cast<f32>(total)));
    const u32 points =
        static_cast<u32>(std::clamp(counts[1], static_cast<f32>(directional), static_cast<f32>(total)));
    for (u32 j = 0; j < total; ++j) {
        const f32* wave = c.floatRegisters[words[kWaves] + j];
        const f32* centre = c.floatRegisters[words[kCentres] + j];
        if (j < directional) {
            const f32 scale = (std::sin(dot3(p, centre) * wave[1] + wave[2]) + 1.0f) * wave[0];
            for (u32 k = 0; k < 3; ++k)
                out[k] += centre[k] * scale;
        } else if (j < points) {
            addRadialForce(wave, p, centre, centre[3], out);
        } else {
            // A line: from its tail (the centre row) along the axis row; w the radius's change.
            const f32* axis = c.floatRegisters[words[kAxes] + j];
            const f32 along[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
            const f32 t = clamp01(dot3(along, axis) / dot3(axis, axis));
            const f32 closest[3] = {centre[0] + axis[0] * t, centre[1] + axis[1] * t,
                                    centre[2] + axis[2] * t};
            addRadialForce(wave, p, closest, centre[3] + axis[3] * t, out);
        }
    }
}

} // namespace port::gpu::grasswinds
