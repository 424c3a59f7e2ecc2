#pragma once

// The swing oscillator of the directional and point winds: two phase speeds drift toward targets
// redrawn every mUpdateInterval seconds (random, or from a logistic map for a chaotic but
// repeatable sway), three phases integrate them, and a small swing vector is evaluated from the
// phases at any position.
//
// Declared inside uGrassWind; grass_wind.h includes this header once uGrassWind is complete, so
// include grass_wind.h rather than this file.

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"

class uGrassWind::cSwingParameters : public DvObject {
    DV_DECLARE_CLASS(cSwingParameters)
public:
    // The spatial phase gradients of row 0 for a frequency of 1; rows 1 and 2 rotate them left.
    static constexpr f32 kGradients[3] = {1.1743f, 1.4711f, 1.6447f};
    // A frame longer than this (seconds) snaps the current speeds to their targets.
    static constexpr f64 kMaxInterpolatedFrame = 0.1;

    cSwingParameters();
    ~cSwingParameters() override = default;

    void registerProperties(DvPropertyList* list) override;

    // Once a frame, by the owning wind's move: `frequency` is the wind's mFrequency, `phaseSpeed`
    // its mPhase. Reads this frame's delta from the main system.
    virtual void update(f32 frequency, f32 phaseSpeed);
    // The swing at `position` with an extra phase `phaseOffset` (radians). Writes `out`, returns it.
    virtual Vector4* evaluate(Vector4* out, const Vector3* position, f32 phaseOffset);
    // Redraws both targets when more than mUpdateInterval seconds have gathered in the timer.
    virtual void updateTargetSpeeds();

    // Rows 0-2 of mPhaseMatrix for `frequency`, row 3 from the three phases.
    void rebuildPhaseMatrix(f32 frequency);

    Matrix44 mPhaseMatrix;
    bool mUseLogistic = false;
    bool mUseInterpolateSpeed = true;
    f32 mInterpolateSpeed = 1.0f;
    f32 mLogisticValue = 0.49f;
    f32 mLogisticRate = 3.96f;
    f32 mLogisticValue2 = 0.01f;
    f32 mLogisticRate2 = 3.96f;
    f32 mUpdateInterval = 1.0f; // seconds
    f32 mModelAmp = 0.1f;
    f32 mModelPhaseCoeff = 1.0f;
    // Starts at the interval, so the first frame with time in it draws the first targets.
    f32 mUpdateTimer = 1.0f;
    f32 mDirectionalPhase = 0.0f;
    f32 mTurbulencePhase = 0.0f;
    f32 mMeanPhase = 0.0f;
    f32 mCurrentPhaseSpeed = 0.0f;
    f32 mCurrentPhaseSpeed2 = 0.0f;
    f32 mBasePhaseSpeed = 0.5f;
    f32 mBasePhaseSpeed2 = 0.5f;
    f32 mPhaseSpeed = 0.0f;  // target, in [0, 1] once drawn
    f32 mPhaseSpeed2 = 0.0f; // target, in [0, 1] once drawn
    f32 mNoiseRate = 0.5f;
    f32 mNoiseRate2 = 0.5f;
    f32 mBias = 0.0f;
};

static_assert(alignof(uGrassWind::cSwingParameters) == 16, "the phase matrix is read as aligned rows");
