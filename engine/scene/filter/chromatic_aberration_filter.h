#pragma once

// Chromatic aberration: the picture drawn again with its colour channels displaced radially by
// different amounts and softened by different blur levels of a three-level pyramid of it,
// optionally through per-channel tone curves baked into a lookup row.

#include "engine/core/math/curve_types.h"
#include "engine/scene/filter/filter.h"

class rTexture;

namespace nDraw {
class Texture;
}

namespace AberrationParam {
inline constexpr u32 kBlock = 695; // three float4
inline constexpr u32 kBlockWords = 12;
inline constexpr u32 FilterDistortionTexture = 846;
inline constexpr u32 DistortionProgram = 2138;
inline constexpr u32 kDistortionOn = 2139;
inline constexpr u32 kProgramPlain = 2140;
inline constexpr u32 kProgramToneCurve = 2141;
inline constexpr u32 kProgramReduce = 2142;
inline constexpr u32 kProgramLevel = FilterParam::kLevelProgram; // the pyramid's levels
inline constexpr u32 kProgramCurveBake = 1996;
inline constexpr u32 kFinalSampler = 366;
inline constexpr u32 kCurveLineLayout = 8;
inline constexpr u32 kBakePass = 19;
inline constexpr u32 kBakePriority = 1000;
inline constexpr u32 kPyramidLevels = 3;
} // namespace AberrationParam

// The viewport `v` of a W x H target on a target of `size`: each edge scaled and truncated.
void aberrationMapRect(const s32 v[4], const s32 boundSize[2], const s32 size[2], s32 out[4]);
// The aberration block from the settings and the normalised viewport centre.
void aberrationConstants(f32 scaler, f32 distortion, f32 softness, f32 centreX, f32 centreY,
                         f32 out[AberrationParam::kBlockWords]);

class uChromaticAberrationFilter : public uFilter {
    DV_DECLARE_CLASS(uChromaticAberrationFilter)
public:
    static constexpr const char* kOwner = "uChromaticAberrationFilter";

    // The targets in the format of the primary scene's pass-21 copy texture, and the lookup row.
    uChromaticAberrationFilter();
    ~uChromaticAberrationFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // Records nothing without a bound scene that has a depth texture, or without the targets.
    void draw(cDraw* context) override;

    f32 mDistortion = -1.0f;
    f32 mSoftness = 0.0f;
    f32 mScaler = 1.0f;
    f32 mFocusBegin = 1000.0f; // the mask settings are kept but not drawn with
    f32 mFocusEnd = 100.0f;
    bool mUseMask = false;
    rTexture* mpDistortionTexture = nullptr; // one reference held
    bool mToneCurve = false;
    u32 mSampleCount = 2;
    HermiteCurve mToneCurveR;
    HermiteCurve mToneCurveG;
    HermiteCurve mToneCurveB;
    nDraw::Texture* mpToneMap = nullptr;
    nDraw::Texture* mpTexture = nullptr; // the picture with two reduced levels
    nDraw::Texture* mpTempTexture[2] = {};

private:
    void drawPyramid(cDraw* context, const s32 v[4], const s32 boundSize[2], nDraw::Texture* source);
    void bakeToneCurves(cDraw* context);
};
