#pragma once

// The arithmetic of the light-shaft kind's unit mode: what one particle writes into its light-shaft
// unit every frame (cookie region, colour, range, field of view, position and aim), from the
// particle's values at the frame's fraction. Pure functions: nothing allocates or fails.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/kinds/light_shaft_slices.h"

class uLightShaft;

// One particle at the frame's fraction.
struct ShaftUnitInputs {
    u32 mColor = 0;       // RGBA8, red in the low byte
    s32 mIntensity88 = 0; // 8.8
    f32 mSize = 0.0f;
    Matrix44 mFrame{};   // the particle matrix; rows 0-2 turn the beam, the translation is unused
    Vector3 mPosition{}; // the beam origin
    PatternRect mRegion{0.0f, 0.0f, 1.0f, 1.0f}; // the pattern cell's rectangle
};

struct ShaftUnitParams {
    Vector4 mRegion;
    Vector4 mColor; // RGB x intensity, alpha as it is
    f32 mNear, mFar, mFov;
    Vector3 mPosition;
    Vector3 mLookAt; // the position plus the beam axis x (far - near), turned by the frame
};

// Near and far are the size x the block's distance factors; the field of view is the block's near
// width factor as it stands.
ShaftUnitParams shaftUnitParams(const ShaftSliceParams& block, const ShaftUnitInputs& in);
void applyShaftUnitParams(uLightShaft& unit, const ShaftUnitParams& params);

// The move line a particle's unit is added on: the effect system's event line when the owner effect
// runs in event mode, else its spawned-unit line.
u32 shaftUnitMoveLine(bool eventMode);
