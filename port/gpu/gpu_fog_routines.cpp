// The fog's routines: the per-object fog every lit surface routine applies to its final colour, and
// the fog volumes' depth passes.
//
// Per-object fog reads the fog block the fog unit binds and the kinds its options select (the
// words of gpu_routine_support.h). The distance is the eye's ("gEyePosition") to the point, along
// the ray or, for the plain variants, along the view direction; the height is the point's world y.
// A program without the fog options, a block of zeros or the no-fog entry leave the colour as it is.
//
// The volume depth passes (the fog unit's model technique and its surface technique over the
// surface's own layout) draw the volume through the models' vertex and write its depth z / w at each
// pixel, 0 at the near plane and 1 at the far one, into every channel but alpha (1): the front
// faces' nearest and the back faces' farthest depth, as the passes' depth states keep them.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kFogVolumeDepthRoutineId = 0x55540061;
// The models' vertex hands on the world and clip positions.
constexpr u32 kVolumeClipInput = 1;

// The first register of the fog block, when the blob lists all five and the registers hold them.
std::optional<u32> fogBlockRegister(const ShaderRoutineContext& c) {
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return std::nullopt;
    for (const ShaderConstant& constant : c.table->constants)
        if (constant.registerSet == ShaderRegisterSet::Float4 && constant.name == "gFogColor") {
            // The block's five members follow one another; the first's registers are its own.
            if (constant.registerIndex + kFogRegisters > c.floatRegisterCount)
                return std::nullopt;
            return constant.registerIndex;
        }
    return std::nullopt;
}

bool volumeDepth(ShaderRoutineContext& c) {
    if (c.outputCount == 0 || c.inputCount <= kVolumeClipInput)
        return false;
    const f32* clip = c.inputs[kVolumeClipInput];
    if (!(clip[3] > 0.0f))
        return false;
    const f32 depth = std::clamp(clip[2] / clip[3], 0.0f, 1.0f);
    const f32 colour[4] = {depth, depth, depth, 1.0f};
    std::optional<RoutineDrawData> local;
    writeEncoded(c, drawDataOf(c, local, prepareColourWords), colour);
    return true;
}

} // namespace

void prepareSurfaceFog(const ShaderRoutineContext& c, RoutineDrawData& out) {
    f32* fog = out.values[kSurfaceFog];
    std::fill(fog, fog + 4, 0.0f);
    std::fill(out.values[kSurfaceViewDirection], out.values[kSurfaceViewDirection] + 4, 0.0f);
    if (c.table == nullptr)
        return;
    bool active = false;
    u32 distance = 0, height = 0, ray = 0;
    const size_t first = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
    for (size_t k = first; k < c.table->variantWords.size(); ++k) {
        const u32 word = c.table->variantWords[k];
        if ((word & 0xFFFF0000u) != kFogWordMark)
            continue;
        const u32 value = word & 0xFF;
        switch ((word >> 8) & 0xFF) {
        case kFogWordActive:
            active = true;
            ray = value & 1;
            break;
        case kFogWordDistance:
            distance = std::min<u32>(value, static_cast<u32>(FogDistance::ExponentSquaredFromStart));
            break;
        case kFogWordHeight:
            height = std::min<u32>(value, static_cast<u32>(FogHeight::Volume));
            break;
        }
    }
    const std::optional<u32> block = fogBlockRegister(c);
    if (!active || !block || (distance == 0 && height == 0))
        return;
    fog[0] = static_cast<f32>(*block + 1);
    fog[1] = static_cast<f32>(distance);
    fog[2] = static_cast<f32>(height);
    fog[3] = static_cast<f32>(ray);
    f32* direction = out.values[kSurfaceViewDirection];
    if (ray == 0 && floatConstant(c, "gViewDirection", direction) &&
        normalise3(direction) < kNormaliseEpsilon)
        fog[3] = 1.0f; // without a view direction the plain variants measure along the ray
}

void fogSurface(const f32 (*registers)[4], const RoutineDrawData& d, const f32 world[3], f32 colour[4]) {
    const f32* fog = d.values[kSurfaceFog];
    if (fog[0] == 0.0f)
        return;
    const f32* eye = d.values[kSurfaceEye];
    f32 toPoint[3] = {world[0] - eye[0], world[1] - eye[1], world[2] - eye[2]};
    const f32 distance =
        fog[3] != 0.0f ? std::sqrt(dot3(toPoint, toPoint)) : dot3(toPoint, d.values[kSurfaceViewDirection]);
    fogColour(registers + static_cast<u32>(fog[0]) - 1, static_cast<FogDistance>(static_cast<u32>(fog[1])),
              static_cast<FogHeight>(static_cast<u32>(fog[2])), distance, world[1], colour);
}

void addFogRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kFogVolumeDepthRoutineId, "fog volume depth", "fogvolumedepth", kPixelStage, volumeDepth,
                   prepareColourWords});
}

} // namespace port::gpu
