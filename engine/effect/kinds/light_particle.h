#pragma once

// The light kind's particles: each one is a point or spot light whose unit the generator writes
// every frame. Here are the block layout it reads, the particle's own fields and the rules of one
// particle (its light settings, colour, radii and cone); the units and the frame write are the
// generator's.

#include "engine/effect/generator/particle_record.h"

// Fields of the light particle block (offsets from the block start, little-endian).
namespace LightParticleBlock {
inline constexpr u32 kSettings = 64;           // u32: bit 1 and bit 4 pick the light flags and mode
inline constexpr u32 kTypeWord = 68;           // u32: bits 0-7 colour pick mode, 8-11 light type
inline constexpr u32 kColorTrack = 70;         // u16: offset of the colour track (0: none)
inline constexpr u32 kColorPairA = 72;         // 2 x RGBA8
inline constexpr u32 kNear = 80;               // base, range
inline constexpr u32 kNearRate = 88;           // base, range
inline constexpr u32 kFar = 96;                // base, range
inline constexpr u32 kFarRate = 104;           // base, range
inline constexpr u32 kUnitParam0 = 112;        // u32 copied into the unit, not interpreted
inline constexpr u32 kUnitParam1 = 116;        // u32 copied into the unit, not interpreted
inline constexpr u32 kSpotOrientation = 124;   // u32: bits 0-3 axis, 4-7 Euler order, 8-11 mode
inline constexpr u32 kSpotRotationTrack = 126; // u16 (0: none)
inline constexpr u32 kSpotRotation = 128;      // 3 x (base, range)
inline constexpr u32 kSpotRotationSpeed = 152; // 3 x (base, range)
inline constexpr u32 kInnerCone = 176;         // degrees: base, range
inline constexpr u32 kInnerConeRate = 184;
inline constexpr u32 kOuterCone = 192;
inline constexpr u32 kOuterConeRate = 200;
inline constexpr u32 kBlockBytes = 208;
} // namespace LightParticleBlock

// The light type of bits 8-11 of the type word that makes a spot light; every other one is a point
// light.
inline constexpr u8 kLightTypeSpot = 1;

// What a particle's light takes from the block's settings word and type word.
struct LightSettings {
    u8 mType = 0;
    u8 mMode = 0;
    u32 mFlags = 0;
    f32 mBalance = 0.0f;
};
LightSettings lightSettingsFromBlock(u32 settingsWord, u32 typeWord);
inline bool isSpotLightType(u8 type) {
    return type == kLightTypeSpot;
}

// The light colour of an RGBA8 colour (red in the low byte) at first scalar `scalarA`: the RGB bytes
// scaled by alpha x scalarA / 65025, w 0.
Vector4 calcLightColor(u32 rgba, f32 scalarA);

// The near and far radius a light unit is given: a far radius not beyond the near one would leave
// the unit an empty falloff, so it is then the near one plus 1.
struct LightRange {
    f32 mStart;
    f32 mEnd;
};
LightRange lightRange(f32 nearRadius, f32 farRadius);

// A cone angle after one step: previous + rate, held within 0-180 degrees.
f32 stepConeAngle(f32 previous, f32 rate);

// The kind's fields after the common record.
struct LightParticle : ParticleRecord {
    // Bits of mParticleState.
    static constexpr u32 kStateRadiiChange = 1u << 0;
    static constexpr u32 kStateConeChange = 1u << 1;
    static constexpr u32 kStateColorTrack = 1u << 17;

    // The radii after one step, never below 0; false when both reached 0 (the particle ends).
    // Without kStateRadiiChange they keep their birth values.
    bool stepRadii();

    Vector4 mColor[2];  // previous and current light colour (w 0)
    f32 mScaledNear[2]; // near radius x scalar B x world scale
    f32 mScaledFar[2];
    u32 mColorRaw; // the colour before the light conversion
    u16 mColorKey; // the random the colour track is read with
    u8 mLightType;
    u8 mLightMode;
    u32 mLightFlags;
    f32 mBalance;
    f32 mNear;
    f32 mFar;
    f32 mNearRate;
    f32 mFarRate;
};

// The block behind a spot light particle's record.
struct LightSpotBlock {
    // Both cone angles after one step (stepConeAngle from the previous half into the current one).
    void stepConeAngles(u32 previousHalf, u32 currentHalf);

    Vector4 mDirection[2];
    Vector4 mRotation[2];
    Vector4 mRotationSpeed;
    f32 mInner[2];
    f32 mInnerRate;
    u32 mPad0;
    f32 mOuter[2];
    f32 mOuterRate;
    u32 mPad1;
};
static_assert(sizeof(LightSpotBlock) == 112);
