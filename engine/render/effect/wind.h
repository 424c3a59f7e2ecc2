#pragma once

// The global wind: a direction deflected from a base direction by a pitch and a yaw, scaled by a
// speed, each of the three swinging on a sine whose amplitude is redrawn from a chaotic logistic
// sequence once a cycle, so the wind never repeats. Not a unit: its owner embeds it and calls
// update once a frame (the effect system does, behind its "mWindMove").

#include "engine/core/classes/object.h"
#include "engine/core/math/fcurve.h"
#include "engine/core/math/math_types.h"

// Each swing is a LogisticSine advanced by logisticSineStep (the record and step also go by
// LogisticOscillator and LogisticOscillator::update; the core's names are kept).
class cWind : public DvObject {
    DV_DECLARE_CLASS(cWind)
public:
    // The swings, in the order update advances them.
    enum Swing : u32 { kPitch = 0, kYaw = 1, kSpeed = 2 };
    static constexpr u32 kSwings = 3;

    // A swing's value is mCentre + mHalf x the oscillator's output (degrees for pitch and yaw).
    struct Range {
        f32 mCentre;
        f32 mHalf;
    };

    // Written to by a designer through the amplitude and rate properties: the clamps keep the
    // logistic map inside (0, 1) and in its chaotic band.
    static constexpr f32 kMinAmplitude = 0.01f;
    static constexpr f32 kMaxAmplitude = 0.99f;
    static constexpr f32 kMinRate = 3.57f;
    static constexpr f32 kMaxRate = 4.0f;

    cWind() = default;

    // Advances the three swings by `delta` (in the caller's time unit: the steps are per that unit),
    // stores the new wind vector (direction x speed, w 0) in mWindDir and returns it.
    Vector3 update(f32 delta);

    void registerProperties(DvPropertyList* list) override;

    // "mWindDir" reads the direction only: mWindDir normalised, or as stored when it is shorter
    // than 2^-23. Writing it changes nothing.
    Vector3 getWindDirection() const;
    void setWindDirection(const Vector3&) {}

    f32 getCycle(u32 swing) const { return mOscillator[swing].phase; }
    void setCycle(u32 swing, f32 phase) { mOscillator[swing].phase = phase; }
    f32 getCycleAdd(u32 swing) const { return mOscillator[swing].frequency; }
    void setCycleAdd(u32 swing, f32 step) { mOscillator[swing].frequency = step; }
    f32 getAmpValue(u32 swing) const { return mOscillator[swing].amplitude; }
    // Clamped to [kMinAmplitude, kMaxAmplitude].
    void setAmpValue(u32 swing, f32 value);
    f32 getAmpRate(u32 swing) const { return mOscillator[swing].coefficient; }
    // Clamped to [kMinRate, kMaxRate].
    void setAmpRate(u32 swing, f32 rate);
    // Shown as (minimum, width) = (centre - |half|, 2 |half|).
    Float2 getParam(u32 swing) const;
    // Stored as centre = minimum + width / 2, half = width / 2.
    void setParam(u32 swing, const Float2& minimumAndWidth);

    Vector3 mWindDir{};
    // Expected of unit length; not normalised by update.
    Vector3 mBaseDir{0.0f, 0.0f, 1.0f, 0.0f};
    // {amplitude, coefficient, phase, frequency}
    LogisticSine mOscillator[kSwings] = {
        {0.5f, 3.96f, 0.0f, 0.01f},
        {0.1f, 3.96f, 0.25f, -0.01f},
        {0.9f, 3.96f, 0.5f, 0.02f},
    };
    Range mRange[kSwings] = {{0.0f, 45.0f}, {0.0f, 45.0f}, {35.0f, 5.0f}};
};
