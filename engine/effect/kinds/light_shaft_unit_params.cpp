/*
 * Works out, from the block's factors and one particle's values, what a light-shaft unit is to
 * show, and copies the result into the unit. The calculation touches no unit, so the two steps can
 * be used apart; a last helper picks the move line.
 */
#include "engine/effect/kinds/light_shaft_unit_params.h"

#include "engine/effect/particle/effect_math.h"
#include "engine/render/effect/effect_system.h"
#include "engine/scene/reflection/light_shaft.h"

namespace light_shaft_unit_params {

constexpr f32 kChannelScale = 1.0f / 255.0f;
constexpr f32 kFixedScale = 1.0f / 256.0f;

f32 channel(u32 colour, u32 shift) {
    return static_cast<f32>((colour >> shift) & 0xFFu) * kChannelScale;
}

} // namespace light_shaft_unit_params

namespace lsu = light_shaft_unit_params;

ShaftUnitParams shaftUnitParams(const ShaftSliceParams& block, const ShaftUnitInputs& in) {
    ShaftUnitParams out{};
    out.mRegion = {in.mRegion.ua, in.mRegion.va, in.mRegion.ub, in.mRegion.vb};
    // 8.8 fixed point: 384 becomes 1.5. It scales the colour channels below but not alpha, and
    // they may pass 1.
    const f32 intensity = static_cast<f32>(in.mIntensity88) * lsu::kFixedScale;
    out.mColor = {lsu::channel(in.mColor, 0) * intensity, lsu::channel(in.mColor, 8) * intensity,
                  lsu::channel(in.mColor, 16) * intensity, lsu::channel(in.mColor, 24)};
    out.mNear = in.mSize * block.mNearDistance;
    out.mFar = in.mSize * block.mFarDistance;
    out.mFov = block.mNearWidth;

    Vector4 axis;
    axisUnitVector(axis, block.mAxisCode);
    // The size is already in this length: size 2 with factors 1 and 4 gives near 2, far 8 and
    // length 6. Frame rows that also carried the size would scale the aim a second time.
    const f32 length = out.mFar - out.mNear;
    const Vector4 a{axis.x * length, axis.y * length, axis.z * length, 0.0f};
    const auto& m = in.mFrame.m;
    const Vector3 beam{a.x * m[0][0] + a.y * m[1][0] + a.z * m[2][0],
                       a.x * m[0][1] + a.y * m[1][1] + a.z * m[2][1],
                       a.x * m[0][2] + a.y * m[1][2] + a.z * m[2][2], 0.0f};
    out.mPosition = in.mPosition;
    // Only the turned axis is added, as the frame's translation is left out above; w is carried
    // over from the position.
    out.mLookAt = {in.mPosition.x + beam.x, in.mPosition.y + beam.y, in.mPosition.z + beam.z, in.mPosition.w};
    return out;
}

void applyShaftUnitParams(uLightShaft& unit, const ShaftUnitParams& params) {
    unit.mRegion = params.mRegion;
    unit.mColor = params.mColor;
    unit.mLSNear = params.mNear;
    unit.mLSFar = params.mFar;
    unit.mLSFov = params.mFov;
    unit.mPosition = params.mPosition;
    unit.mLookAt = params.mLookAt;
}

u32 shaftUnitMoveLine(bool eventMode) {
    return eventMode ? sEffect::getEventSpawnedUnitMoveLine() : sEffect::getSpawnedUnitMoveLine();
}
