#pragma once

// The light-scattering fog: extinction and in-scattering of daylight from Rayleigh and Mie
// coefficients, a sun colour and a sun direction, over the height fog and volume of uFog. It fills
// ScatteringConstants every frame, binds it for per-object fog and draws a screen pass in one step
// (over a copy of the picture) or two (dimming, then adding).

#include "engine/scene/lighting/fog.h"

// The scattering constant block, five float4: per channel c, with bR = 1 / rayleigh.c^4,
// bM = 0.00001 / mie.c^0.84, E = bR + bM, g the Mie asymmetry and d the density.
struct alignas(16) ScatteringConstants {
    Vector4 s0; // -E; w -2 g
    Vector4 s1; // 3/(16 pi) bR (sun / E) d; w g^2 + 1
    Vector4 s2; // (sun / E) bM / (4 pi) (1 - g)^2 d; w (1 - g)^2
    Vector4 s3; // sun / E; w 0
    Vector4 s4; // the normalised sun direction; w not written
};
static_assert(sizeof(ScatteringConstants) == 80);

class uLightScatteringFog : public uFog {
    DV_DECLARE_CLASS(uLightScatteringFog)
public:
    // 3/(16 pi) and 1/(4 pi) in single precision, and the Mie scale.
    static constexpr f32 kRayleighPhase = 0.059683103f;
    static constexpr f32 kMiePhase = 0.07957747f;
    static constexpr f32 kMieScale = 0.00001f;
    static constexpr f32 kMieExponent = 0.84f;
    // Directions shorter than this are left as they are.
    static constexpr f32 kShortestDirection = 0x1p-23f;

    uLightScatteringFog();

    void registerProperties(DvPropertyList* list) override;
    // The height rows, mSunDir normalised, c0.w = mDensity and ScatteringConstants.
    void lateMove() override;
    // Nothing without a scene depth texture; else the volume depth and, for render types other
    // than 0, the screen pass.
    void draw(cDraw* ctx) override;
    // Per-object fog for render type 0, and for type 1 from pass 16 on; otherwise the no-fog
    // entries.
    void applyFog(cDraw* ctx) override;

    // The block from the current fields (mSunDir as it stands).
    void computeScattering(ScatteringConstants& out) const;
    const ScatteringConstants& getScattering() const { return mScattering; }

    Vector3 mMeiScattering{100.0f, 100.0f, 100.0f, 0.0f};
    Vector3 mRaylieghScattering{24.0f, 20.0f, 14.0f, 0.0f};
    Vector3 mSunColor{15.0f, 15.0f, 15.0f, 0.0f};
    Vector3 mSunDir{0.0f, 1.0f, 0.0f, 0.0f};
    f32 mMeiDirective = 0.0f; // g
    f32 mDensity = 1.0f;
    ScatteringConstants mScattering{};

private:
    void drawScreenPass(cDraw* ctx);
};
