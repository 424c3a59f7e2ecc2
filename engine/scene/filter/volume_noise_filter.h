#pragma once

// Drifting three-dimensional noise: a volume noise texture sampled with an offset that moves with a
// wind direction and, scaled, with the camera. uVolumeNoiseFilter draws it over the picture;
// uNoiseFogFilter carries the same settings with depth and height ranges and draws nothing itself.

#include "engine/core/math/curve_types.h"
#include "engine/scene/filter/filter.h"

class rTexture;

// One move of a noise offset: the camera's movement since the last move (1/1280 a unit, by
// `moveScale`) and the drift along `direction`, both times `dt`; then each component above 1 becomes
// -1 and, after that, each below -1 becomes 1. `previousEye` takes `eye`, its fourth component 0.
void driftNoiseOffset(Vector3& offset, const Vector4& direction, f32 speed, f32 moveScale, f32 dt,
                      Vector3& previousEye, const Vector3& eye);

// The volume noise texture the noise filters load.
rTexture* loadVolumeNoiseTexture();

class uVolumeNoiseFilter : public uFilter {
    DV_DECLARE_CLASS(uVolumeNoiseFilter)
public:
    static constexpr u32 kDefaultPriority = 8;
    static constexpr const char* kNoiseTexturePath = "system\\filter\\VolumeNoise_LIN";

    uVolumeNoiseFilter();
    ~uVolumeNoiseFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 mUVWOffset{};
    Vector4 mDirection{0.0f, 0.0f, 1.0f, 0.0f};
    Vector3 mPreviousEye{};
    Vector3 mLastEye{};
    f32 mSpeed = 0.001f;
    f32 mTexScale = 0.4f;
    f32 mBias = 0.0f;
    f32 mMoveScale = 0.0f;
    EaseCurve mEaseCurve{};
    f32 mDepthCenter = 0.5f;
    u32 mBlendStateType = 2;
    rTexture* mpVolumeNoiseTexture = nullptr;
};

class uNoiseFogFilter : public uFilter {
    DV_DECLARE_CLASS(uNoiseFogFilter)
public:
    static constexpr u32 kDefaultPriority = 8;

    uNoiseFogFilter();
    ~uNoiseFogFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // The shared drift; the last eye position is never updated, so only the direction moves it.
    void move() override;

    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 mUVWOffset{};
    Vector4 mDirection{0.0f, 0.0f, 1.0f, 0.0f};
    Vector3 mPreviousEye{};
    Vector3 mLastEye{};
    f32 mSpeed = 0.001f;
    f32 mTexScale = 0.4f;
    f32 mBias = 0.0f;
    f32 mMoveScale = 1.0f;
    f32 mDepthStart = 1000.0f;
    f32 mDepthEnd = 30000.0f;
    f32 mHeightStart = 100.0f;
    f32 mHeightEnd = 0.0f;
    rTexture* mpVolumeNoiseTexture = nullptr;
};

// What the volume noise's draw hands its program.
namespace VolumeNoiseParam {
inline constexpr u32 kProgram = 2598;
inline constexpr u32 kBlock = 763; // four float4
inline constexpr u32 kBlockWords = 16;
} // namespace VolumeNoiseParam

// The volume noise's block: the colour; the offset and texture scale; the bias and depth centre;
// the fade curve's coefficients (c1, c2, c3).
void volumeNoiseConstants(const uVolumeNoiseFilter& filter, f32 out[VolumeNoiseParam::kBlockWords]);
