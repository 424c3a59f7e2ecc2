#pragma once

// The sun's shadow in 2 or 3 cascades (or one map), each covered by an orthographic camera whose
// size depends only on the cascade's split distances and whose centre moves in whole texels, so
// that shadow edges do not crawl as the camera moves or turns. Splits blend uniform and logarithmic
// splitting, or take fixed fractions. Each cascade's casters are culled to the part of the view it
// needs and drawn only into that rectangle of its band.

#include "engine/scene/shadow/directional_shadow.h"

// Eight points (x, y, z, 0) in the space of a cascade's shadow view: 0-3 on its near side, 4-7 on
// its far side.
struct CascadeCasterBounds {
    Vector4 mPoints[8];
};

class uStableShadow : public uDirectionalShadow {
    DV_DECLARE_CLASS(uStableShadow)
public:
    uStableShadow();
    ~uStableShadow() override;

    void registerProperties(DvPropertyList* list) override;
    void renderShadowMap(cDraw* ctx) override;
    // Without cascades the variance map's mips; the atlas has one level.
    void buildMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture* scratch) override;
    // `view` is the caster record: its cascade value (cascade + 1, 0 for none) names the bounds.
    void fitCasterView(cDraw* ctx, void* view) override;
    void getReceiverShaderKey(void* key) override;
    void setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) override;
    bool hasCascades() const override { return mCascadeEnable; }

    u32 cascadeCount() const override;
    u32 mapLevels() const override;
    const char* targetOwner() const override { return "uStableShadow"; }

    // The camera of cascade `cascade` of `count` for the context's camera; the bounds of its casters
    // when `bounds` is given. Returns the cascade's far split distance.
    f32 computeCascadeCamera(cDraw* ctx, u32 cascade, u32 count, Matrix44& view, Matrix44& projection,
                             CascadeCasterBounds* bounds) const;
    // The same for a camera given by its matrices and near distance, outside any recording.
    f32 computeCascadeCamera(const Matrix44& cameraView, const Matrix44& cameraProjection, f32 near,
                             u32 cascade, u32 count, Matrix44& view, Matrix44& projection,
                             CascadeCasterBounds* bounds) const;
    // The fractions of the covered distance from `near` to `far` where cascade `cascade` of `count`
    // starts and ends (clamped to [0, 1]); returns its end distance.
    f32 splitFractions(u32 cascade, u32 count, f32 near, f32 far, f32* start, f32* end) const;
    // Narrows the caster volume and the drawing rectangle to `bounds`.
    void fitCasterBounds(cDraw* ctx, const CascadeCasterBounds& bounds);

    bool getCascadeEnable() const { return mCascadeEnable; }
    void setCascadeEnable(bool enable);
    u32 getCascadeMode() const { return mCascadeMode; }
    void setCascadeMode(u32 mode);

    bool mCascadeEnable = true;
    u32 mCascadeMode = 3;
    bool mSmoothCascade = false;
    f32 mShadowDistribution = 0.3f; // uniform against logarithmic splitting
    bool mCascadeSplitCustomizeEnable = false;
    f32 mThreshold0 = 0.0833333358f;
    f32 mThreshold1 = 0.25f;
    // The caster bounds of the cascades being rendered, for fitCasterView.
    CascadeCasterBounds mCasterBounds[directionalshadow::kMaxCascades] = {};
};
