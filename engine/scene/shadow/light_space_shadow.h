#pragma once

// The sun's shadow over the visible range in front of the camera, in one map or three cascades of
// one atlas, each warped by a perspective along the view direction as the light sees it, so that
// near receivers get more texels than far ones. The covered distance grows with the camera's zoom
// and shrinks, through an easing curve, as the light comes to shine along the view.

#include "engine/core/math/curve_types.h"
#include "engine/scene/shadow/directional_shadow.h"

class uLightSpaceShadow : public uDirectionalShadow {
    DV_DECLARE_CLASS(uLightSpaceShadow)
public:
    static constexpr u32 kCascades = 3;

    // The range the shadow covers along the view: from near to far, far - near long.
    struct CoveredRange {
        f32 near;
        f32 far;
        f32 distance;
    };

    uLightSpaceShadow();
    ~uLightSpaceShadow() override;

    void registerProperties(DvPropertyList* list) override;
    void renderShadowMap(cDraw* ctx) override;
    void getReceiverShaderKey(void* key) override;
    void setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) override;
    bool hasCascades() const override { return mCascadeEnable; }

    u32 cascadeCount() const override { return mCascadeEnable ? kCascades : 1u; }
    const char* targetOwner() const override { return "uLightSpaceShadow"; }

    // The covered range for the context's camera and the render system's perspective rate.
    CoveredRange coveredRange(cDraw* ctx) const;
    // Start and end distances of cascade `cascade` (0-2) of `range`; the whole range without cascades.
    void cascadeRange(const CoveredRange& range, u32 cascade, f32* start, f32* end) const;
    // The warped shadow camera of the view's distances `start` to `end`.
    void computeLightSpaceCamera(cDraw* ctx, f32 start, f32 end, Matrix44& view, Matrix44& projection) const;

    bool getCascadeEnable() const { return mCascadeEnable; }
    void setCascadeEnable(bool enable);

    bool mCascadeEnable = true;
    bool mSmoothCascade = false;
    f32 mThreshold0 = 0.0833333358f; // cascade 0's end, a fraction of the covered distance
    f32 mThreshold1 = 0.25f;
    f32 mLSMMaxReduction = 0.0f; // the largest share the covered distance loses
    bool mAdjustNearPlane = false;
    f32 mNearPlaneDistance = 16.0f;
    EaseCurve mLSMReductionCurve{0.33333f, 0.66666f}; // light-view alignment to reduction weight
};
