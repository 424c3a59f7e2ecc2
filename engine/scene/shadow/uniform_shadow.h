#pragma once

// The sun's shadow in one orthographic map of fixed world size, centred on the point the camera
// looks at and moved in whole texels, with one texel density over its whole area.

#include "engine/scene/shadow/directional_shadow.h"

class uUniformShadow : public uDirectionalShadow {
    DV_DECLARE_CLASS(uUniformShadow)
public:
    uUniformShadow();
    ~uUniformShadow() override;

    void registerProperties(DvPropertyList* list) override;
    void renderShadowMap(cDraw* ctx) override;
    // The shared words, then the depth-bias option by map type: on for depth maps, off otherwise.
    void setCasterParameters(cDraw* ctx) override;
    // A variance map's mips.
    void buildMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture* scratch) override;
    void getReceiverShaderKey(void* key) override;
    void setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) override;

    u32 cascadeCount() const override { return 1; }
    u32 mapLevels() const override;
    const char* targetOwner() const override { return "uUniformShadow"; }

    // The shadow camera around the context camera's focus point, snapped to the texel step along the
    // view's shorter side.
    void computeFocusCamera(cDraw* ctx, Matrix44& view, Matrix44& projection) const;
    // How far the shadow's depth reaches from its eye.
    f32 depthReach() const { return mShadowViewDistance + mBackforwardViewDistance; }
};
