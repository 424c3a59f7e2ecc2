#pragma once

// Bokeh depth of field: the depth-of-field focus settings with the out-of-focus areas gathered by a
// shaped tap pattern (a disc, a square, a hexagon or any subset of a 5 x 5 grid), so that bright
// points blur into aperture shapes. The far and near fields are blurred at a third of the screen
// and laid over the scene's filter-pass target.

#include "engine/scene/blur/dof_filter.h"

namespace BokehParam {
inline constexpr u32 kTapConstants = 687;
inline constexpr u32 kMaxTaps = 25;
inline constexpr u32 kPrefilter = 2092;
inline constexpr u32 kFarReduction = 2104;
inline constexpr u32 kNearReduction = 2096;
inline constexpr u32 kNearBlur = 2105;
inline constexpr u32 kFarComposite = 2094;
inline constexpr u32 kNearComposite = 2095;
inline constexpr u32 kPrefilterVariant = 2090, kPrefilterVariantAlt = 2091;
inline constexpr u32 kBlurVariant = 2097;
inline constexpr u32 kFarBlur = 2097, kFarBlurAlt = 2099, kNearBlurSwitch = 2098, kNearBlurAlt = 2100;
inline constexpr u32 kNoiseVariant = 2102, kNoiseCorrected = 2103;
inline constexpr u32 kBlendOpaque = FilterParam::BlendOpaque;
} // namespace BokehParam

struct BokehTap {
    f32 x, y;
};

// The grid tap of bit k: (1 - 0.5 (k mod 5), 1 - 0.5 floor(k / 5)).
BokehTap bokehGridTap(u32 bit);
// The source rectangle of a composite over a w x h target for viewport `viewport` on a Tw x Th
// target: the region snapped to whole texels of the third-size layers, clamped to the target.
void bokehCompositeRect(const s32 viewport[4], s32 targetWidth, s32 targetHeight, s32 compositeWidth,
                        s32 compositeHeight, s32 out[4]);

class uBokehFilter : public uDOFFilter {
    DV_DECLARE_CLASS(uBokehFilter)
public:
    uBokehFilter();
    ~uBokehFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // The tap pattern from mPreset or mPattern.
    void lateMove() override;
    // Makes the missing targets; the near and far fields follow mDisableNear and mDisableFar.
    void prepareDraw() override;
    void draw(cDraw* context) override;

    // The tap block: (mMipBias, mipValue, mAlphaScale, 1 / divisor), 0, then one register per tap.
    void writeBokehConstants(cDraw* context, f32 mipValue, const BokehTap* taps);

    u64 mPattern = 0x00EFFFEE;
    u32 mTapCount = 0;
    BokehTap mTapPattern[BokehParam::kMaxTaps] = {};
    nDraw::Texture* mpDepthReduction = nullptr;  // "tt1"
    nDraw::Texture* mpDepthReduction2 = nullptr; // "tt2"
    nDraw::Texture* mpNearTexture = nullptr;     // "tt4"
    nDraw::Texture* mpFarTexture = nullptr;      // "tt5"
    f32 mScale = 0.01f;
    f32 mScaleNear = 1.0f;
    f32 mScaleFar = 1.0f;
    f32 mAlphaScale = 10.0f;
    f32 mMipScale = 0.5f;
    f32 mMipScaleNear = 1.0f;
    f32 mMipScaleFar = 1.0f;
    f32 mMipBias = 0.0f;
    f32 mTapDivisor = 4.0f;
    bool mUseFarReduction = true;
    bool mCorrectReductionNoise = false;
    bool mAlternatePrograms = false;
    bool mDisableNear = true;
    bool mDisableFar = false;
    bool mFast = true;
    bool mFP16 = false;
    bool mDithering = false;
    u32 mPreset = 0;
};
