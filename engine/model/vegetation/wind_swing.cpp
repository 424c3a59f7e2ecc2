#include "engine/core/math/random.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/wind_phase.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uGrassWind::cSwingParameters)

namespace {

using PT = PropertyType;

// The computed speeds: shown, but the animation player binds none of them.
constexpr u32 kComputedAttributes = PropertyAttribute::Bookkeeping;

// A target drawn in [0, 1].
f32 clampTarget(f32 value) {
    return std::max(std::min(value, 1.0f), 0.0f);
}

// A target from a value in [0, 1): `centre` plus up to `spread` either side.
f32 spreadTarget(f32 value, f32 spread, f32 centre) {
    return (2.0f * value - 1.0f) * spread + centre;
}

// The same from a 32-bit draw. Formed in double: a draw near 2^32 would round to 1 as f32.
f32 spreadDraw(u32 draw, f32 spread, f32 centre) {
    const f64 u = static_cast<f64>(draw) / 4294967296.0;
    return static_cast<f32>((2.0 * u - 1.0) * spread + centre);
}

// The current speed moves fast toward a target above it and slowly toward one below; it may
// overshoot, which the next frames take back.
f32 approachTarget(f32 current, f32 target, f32 step) {
    return current + (target > current ? step * 0.6f : step * -0.05f);
}

} // namespace

uGrassWind::cSwingParameters::cSwingParameters() {
    rebuildPhaseMatrix(1.0f);
}

void uGrassWind::cSwingParameters::registerProperties(DvPropertyList* list) {
    appendToolGroup(list, this, "common");
    list->append(DvProperty(this, "mUseInterpolateSpeed", PT::Bool, 0, &mUseInterpolateSpeed));
    list->append(DvProperty(this, "mInterpolateSpeed", PT::F32, 0, &mInterpolateSpeed));
    list->append(DvProperty(this, "mUseLogistic", PT::Bool, 0, &mUseLogistic));
    list->append(DvProperty(this, "mUpdateInterval", PT::F32, 0, &mUpdateInterval));
    list->append(DvProperty(this, "mBias", PT::F32, 0, &mBias));
    list->append(DvProperty(this, "mModelAmp", PT::F32, 0, &mModelAmp));
    list->append(DvProperty(this, "mModelPhaseCoeff", PT::F32, 0, &mModelPhaseCoeff));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "directional");
    list->append(DvProperty(this, "mBasePhaseSpeed", PT::F32, 0, &mBasePhaseSpeed));
    list->append(DvProperty(this, "mNoiseRate", PT::F32, 0, &mNoiseRate));
    list->append(DvProperty(this, "mPhaseSpeed", PT::F32, kComputedAttributes, &mPhaseSpeed));
    list->append(DvProperty(this, "mCurrentPhaseSpeed", PT::F32, kComputedAttributes, &mCurrentPhaseSpeed));
    appendToolGroupEnd(list, this);
    // The caption is data: tools and saved layouts know the group by it.
    appendToolGroup(list, this, "turblance");
    list->append(DvProperty(this, "mBasePhaseSpeed2", PT::F32, 0, &mBasePhaseSpeed2));
    list->append(DvProperty(this, "mNoiseRate2", PT::F32, 0, &mNoiseRate2));
    list->append(DvProperty(this, "mPhaseSpeed2", PT::F32, kComputedAttributes, &mPhaseSpeed2));
    list->append(DvProperty(this, "mCurrentPhaseSpeed2", PT::F32, kComputedAttributes, &mCurrentPhaseSpeed2));
    appendToolGroupEnd(list, this);
}

void uGrassWind::cSwingParameters::update(f32 frequency, f32 phaseSpeed) {
    const f32 dt = windphase::frameSeconds();
    mUpdateTimer += dt;
    updateTargetSpeeds();

    if (mUseInterpolateSpeed && static_cast<f64>(dt) <= kMaxInterpolatedFrame) {
        const f32 step = mInterpolateSpeed * dt;
        mCurrentPhaseSpeed = approachTarget(mCurrentPhaseSpeed, mPhaseSpeed, step);
        mCurrentPhaseSpeed2 = approachTarget(mCurrentPhaseSpeed2, mPhaseSpeed2, step);
    } else {
        mCurrentPhaseSpeed = mPhaseSpeed;
        mCurrentPhaseSpeed2 = mPhaseSpeed2;
    }

    using Wide = long double;
    const f32 t = dt * phaseSpeed * mModelPhaseCoeff;
    mDirectionalPhase = windphase::wrap(Wide{t} * mCurrentPhaseSpeed + mDirectionalPhase);
    mTurbulencePhase = windphase::wrap(Wide{t} * mCurrentPhaseSpeed2 + mTurbulencePhase);
    // The mean phase follows the targets, not the current speeds.
    mMeanPhase = windphase::wrap(Wide{t} * (Wide{mPhaseSpeed} + mPhaseSpeed2) * 0.5L + mMeanPhase);
    rebuildPhaseMatrix(frequency);
}

Vector4* uGrassWind::cSwingParameters::evaluate(Vector4* out, const Vector3* position, f32 phaseOffset) {
    const auto& m = mPhaseMatrix.m;
    f32 t[4];
    for (int c = 0; c < 4; ++c)
        t[c] = position->x * m[0][c] + position->y * m[1][c] + position->z * m[2][c] + m[3][c];
    const f32 theta = std::fmod(t[0] + phaseOffset, windphase::kTwoPi);
    const f32 x = mModelAmp * std::cos(theta) - mBias;
    // The second component swings with the first, so the sway traces a curve rather than a line.
    *out = Vector4{x, mModelAmp * std::sin(x), mModelAmp * std::cos(t[2]), t[3]};
    return out;
}

void uGrassWind::cSwingParameters::updateTargetSpeeds() {
    if (!(mUpdateTimer > mUpdateInterval))
        return;
    if (mUseLogistic) {
        mLogisticValue = mLogisticRate * mLogisticValue * (1.0f - mLogisticValue);
        mPhaseSpeed = spreadTarget(mLogisticValue, mNoiseRate, mBasePhaseSpeed);
        mLogisticValue2 = mLogisticRate2 * mLogisticValue2 * (1.0f - mLogisticValue2);
        mPhaseSpeed2 = spreadTarget(mLogisticValue2, mNoiseRate2, mBasePhaseSpeed2);
    } else {
        mPhaseSpeed = spreadDraw(gRandom.next(), mNoiseRate, mBasePhaseSpeed);
        mPhaseSpeed2 = spreadDraw(gRandom.next(), mNoiseRate2, mBasePhaseSpeed2);
    }
    mPhaseSpeed = clampTarget(mPhaseSpeed);
    mPhaseSpeed2 = clampTarget(mPhaseSpeed2);
    // Once only: a long frame leaves its remainder for the frames after it.
    mUpdateTimer -= mUpdateInterval;
}

void uGrassWind::cSwingParameters::rebuildPhaseMatrix(f32 frequency) {
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            mPhaseMatrix.m[row][c] = frequency * kGradients[(row + c) % 3];
        mPhaseMatrix.m[row][3] = 0.0f;
    }
    mPhaseMatrix.m[3][0] = mDirectionalPhase;
    mPhaseMatrix.m[3][1] = mTurbulencePhase;
    mPhaseMatrix.m[3][2] = mMeanPhase;
    mPhaseMatrix.m[3][3] = 0.0f;
}
