#include "engine/effect/kinds/light_particle.h"

#include <algorithm>

namespace {
constexpr u32 kSettingsFixedMode = 1u << 4;
constexpr u32 kSettingsAltFlags = 1u << 1;
constexpr u32 kFlagsDefault = 0x48;
constexpr u32 kFlagsAlt = 0x42;
constexpr f32 kInvByteSquared = 1.0f / 65025.0f;
constexpr f32 kConeMax = 180.0f;
} // namespace

LightSettings lightSettingsFromBlock(u32 settingsWord, u32 typeWord) {
    LightSettings s;
    s.mType = static_cast<u8>((typeWord >> 8) & 0xFu);
    if ((settingsWord & kSettingsFixedMode) != 0) {
        s.mMode = 1;
        s.mFlags = kFlagsDefault;
        s.mBalance = 1.0f;
    } else {
        s.mMode = 0;
        s.mFlags = (settingsWord & kSettingsAltFlags) != 0 ? kFlagsAlt : kFlagsDefault;
        s.mBalance = 0.0f;
    }
    return s;
}

Vector4 calcLightColor(u32 rgba, f32 scalarA) {
    const f32 g = static_cast<f32>(rgba >> 24) * scalarA * kInvByteSquared;
    return {static_cast<f32>(rgba & 0xFFu) * g, static_cast<f32>((rgba >> 8) & 0xFFu) * g,
            static_cast<f32>((rgba >> 16) & 0xFFu) * g, 0.0f};
}

LightRange lightRange(f32 nearRadius, f32 farRadius) {
    return {nearRadius, farRadius > nearRadius ? farRadius : nearRadius + 1.0f};
}

f32 stepConeAngle(f32 previous, f32 rate) {
    // NaN from a corrupt block falls to 0 rather than reaching the unit.
    const f32 next = previous + rate;
    if (!(next > 0.0f))
        return 0.0f;
    return std::min(next, kConeMax);
}

bool LightParticle::stepRadii() {
    if ((mParticleState & kStateRadiiChange) == 0)
        return true;
    mNear = std::max(mNear + mNearRate, 0.0f);
    mFar = std::max(mFar + mFarRate, 0.0f);
    return mNear != 0.0f || mFar != 0.0f;
}

void LightSpotBlock::stepConeAngles(u32 previousHalf, u32 currentHalf) {
    mInner[currentHalf] = stepConeAngle(mInner[previousHalf], mInnerRate);
    mOuter[currentHalf] = stepConeAngle(mOuter[previousHalf], mOuterRate);
}
