#pragma once

// The draw-material block of an element: how its particles fade with the viewer's distance and
// viewing angle, whether each drawn particle leaves an occlusion point, and where an attached
// direction points. Effect-list data, never written at run time.

#include "engine/effect/effect_data_view.h"

#include <cstddef>

// Bits of the flag word.
inline constexpr u32 kDrawMaterialOcclusionPoint = 1u << 1; // a 16-byte occlusion point per particle
inline constexpr u32 kDrawMaterialPerParticleFade = 1u << 2;
inline constexpr u32 kDrawMaterialAngleFade = 1u << 7;
inline constexpr u32 kDrawMaterialAxisCodeShift = 8;    // bits 8-11: axis code of the attached direction
inline constexpr u32 kDrawMaterialEulerOrderShift = 12; // bits 12-15: Euler order of the direction angles
inline constexpr u32 kDrawMaterialTwoSidedAngleFade = 1u << 16;
inline constexpr u32 kDrawMaterialTwoSidedSmaller = 1u << 28; // else the larger of the two sides
inline constexpr u32 kDrawMaterialDistanceFade = 1u << 29;
inline constexpr u32 kDrawMaterialNoNearRamp = 1u << 30; // nearer than near-full gives 0
inline constexpr u32 kDrawMaterialNoFarRamp = 1u << 31;  // beyond far-full gives 0

inline constexpr u32 kDrawMaterialBytes = 48;
// Where a particle block names its draw material: a u16 offset from the particle block's start.
inline constexpr u32 kParticleBlockDrawMaterialOffset = 62;

struct DrawMaterial {
    u32 mFlags = 0;
    f32 mDirectionAngle[3] = {};  // x, y, z in radians
    f32 mNearZeroDistance = 0.0f; // at or below it the distance factor is 0
    f32 mNearFullDistance = 0.0f; // the factor reaches 1
    f32 mFarFullDistance = 0.0f;  // the factor starts to fall
    f32 mFarZeroDistance = 0.0f;  // at or beyond it the factor is 0
    f32 mAngleFadeStart = 0.0f;   // radians: at or below it the angle factor is 1
    f32 mAngleFadeEnd = 0.0f;     // radians: at or beyond it the angle factor is 0
    f32 mMinAlpha = 0.0f;         // the alpha never fades below this fraction
    f32 mOcclusionRadius = 0.0f;

    u32 axisCode() const { return (mFlags >> kDrawMaterialAxisCodeShift) & 0xFu; }
    u32 eulerOrder() const { return (mFlags >> kDrawMaterialEulerOrderShift) & 0xFu; }
};

static_assert(sizeof(DrawMaterial) == kDrawMaterialBytes);
static_assert(offsetof(DrawMaterial, mDirectionAngle) == 4 &&
              offsetof(DrawMaterial, mNearZeroDistance) == 16);
static_assert(offsetof(DrawMaterial, mAngleFadeStart) == 32 &&
              offsetof(DrawMaterial, mOcclusionRadius) == 44);

// The 48 bytes at the start of `block`; false, and `out` untouched, when they are not all there.
bool readDrawMaterial(EffectDataView block, DrawMaterial& out);
// The draw material a particle block names (`particleBlock` reaching to the end of the data that
// holds it); false when it names none or the block does not fit.
bool readParticleBlockDrawMaterial(EffectDataView particleBlock, DrawMaterial& out);
