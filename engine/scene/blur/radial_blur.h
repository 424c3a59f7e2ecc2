#pragma once

// The radial blur: the picture of the current pass smeared outwards from (or towards) a centre on
// the screen or a point in the world, faded as the centre leaves a screen region, moves away from
// the eye, turns away or leaves the screen, and optionally scaled by how much of a small sphere
// around the point is visible. One settings record drives the filter unit and each multi-blur entry.

#include "engine/scene/filter/filter.h"

class rTexture;

namespace nDraw {
class Texture;
}

struct RadialBlurParam {
    Vector4 mCenter{0.5f, 0.5f, 0.0f, 0.0f};
    Vector3 mWPos{};
    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Float2 lt{0.0f, 0.0f};
    Float2 rb{1.0f, 1.0f};
    u8 mMode = 0; // 0, 3: screen centre; 1, 2, 4, 5: world point
    u8 mSamples = 15;
    u8 mBlendStateType = 0;
    u8 mUseMaskRect = 1;
    f32 mBlurStart = 1.0f;
    f32 mBlurWidth = -0.1f;
    f32 mBrightThreshold = 0.0f;
    f32 mStartZ = 0.0f;
    f32 mEndZ = 10000.0f;
    f32 mStartH = 0.5f;
    f32 mEndH = 1.0f;
    f32 mStartW = 0.5f;
    f32 mEndW = 1.0f;
    f32 mMaskScale = 1.0f;
    rTexture* mpMaskTexture = nullptr; // one reference held
    Vector3 mFadeAxis{};
    f32 mFadeInnerAngle = 0.0f;
    f32 mFadeOuterAngle = 0.0f;
    f32 mFadeMinimum = 0.0f;
    u8 mUseAngleFade = 0;
    u8 mAngleFadeTwoSided = 0;
    u8 mAngleFadeTakeSmaller = 0;
    u8 mFlags = 0; // bit 0 edge fade, bit 1 occlusion blur width, bit 2 occlusion alpha
    f32 mEdgeFadeRange = 0.0f;
    f32 mEdgeFadeMinimum = 0.0f;
    nDraw::Texture* mpOcclusionFactor = nullptr;
    f32 mOcclusionSphereRadius = 1.0f;
    f32 mOcclusionBlurWidthOffset = 1.0f;
    f32 mOcclusionBlurWidthScale = 0.0f;
    nDraw::Texture* mpLinearRTexture = nullptr;

    static constexpr u8 kFlagEdgeFade = 0x1;
    static constexpr u8 kFlagOcclusionBlurWidth = 0x2;
    static constexpr u8 kFlagOcclusionAlpha = 0x4;

    // The defaults; nothing held is released.
    void reset();
    // Every setting of `source`; this record's two work targets and mask texture stay.
    void assign(const RadialBlurParam& source);
    // The 1 x 1 "OcclusionFactor" target and, when the picture is read gamma-corrected outside the
    // float HDR mode, the screen-size "mpLinearRTexture" copy; named under `ownerName`.
    void createTextures(const char* ownerName);
    void releaseTextures();
    bool hasTextures() const { return mpOcclusionFactor != nullptr && mpLinearRTexture != nullptr; }
    // Holds `mask` (a reference added) in place of the current one (released); null clears.
    void setMaskTexture(rTexture* mask);
};

// Where and how strongly one record blurs in a view: the centre in screen texture space, the fade
// factor (starting from `weight`) and the smear length.
struct RadialBlurPlacement {
    f32 centre[2];
    f32 fade;
    f32 width;
};
RadialBlurPlacement placeRadialBlur(cDraw* context, const RadialBlurParam& param, f32 weight);

// One radial blur of `param` for the filter's pass; the context must have a scene bound.
void drawRadialBlur(cDraw* context, const uFilter& filter, RadialBlurParam& param, f32 weight);

class uRadialBlurFilter : public uFilter {
    DV_DECLARE_CLASS(uRadialBlurFilter)
public:
    static constexpr u32 kDefaultPriority = 4100;

    uRadialBlurFilter();
    ~uRadialBlurFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    // Accessors of the 8-bit fields and flag bits.
    u32 getBlendStateType() const { return mParam.mBlendStateType; }
    void setBlendStateType(u32 v) { mParam.mBlendStateType = static_cast<u8>(v); }
    u32 getMode() const { return mParam.mMode; }
    void setMode(u32 v) { mParam.mMode = static_cast<u8>(v); }
    u32 getSamples() const { return mParam.mSamples; }
    void setSamples(u32 v) { mParam.mSamples = static_cast<u8>(v); }
    Float2 getLt() const { return mParam.lt; }
    void setLt(const Float2& v) { mParam.lt = v; }
    Float2 getRb() const { return mParam.rb; }
    void setRb(const Float2& v) { mParam.rb = v; }
    bool getUseOcclusionBlurWidth() const {
        return (mParam.mFlags & RadialBlurParam::kFlagOcclusionBlurWidth) != 0;
    }
    void setUseOcclusionBlurWidth(bool on);
    bool getUseOcclusionAlpha() const { return (mParam.mFlags & RadialBlurParam::kFlagOcclusionAlpha) != 0; }
    void setUseOcclusionAlpha(bool on);
    DvObject* getMaskTexture() const;
    void setMaskTexture(DvObject* texture);

    RadialBlurParam mParam;
};
