#pragma once

// The render-target texture resource, reduced to what the camera system reads of it: its texture's
// size, the scene it is drawn with, its path and the render-target view. The render library replaces
// it with the whole resource under the same name.

#include "engine/app/resource.h"
#include "engine/render/draw_scene.h"
#include "engine/render/gpu_texture.h"

class rRenderTargetTexture : public cResource {
    DV_DECLARE_CLASS(rRenderTargetTexture)
public:
    rRenderTargetTexture() = default;
    ~rRenderTargetTexture() override;

    // Makes the render-target texture and a scene of its size (replacing the previous ones); false
    // when either cannot be had.
    bool createTarget(u32 width, u32 height);
    void unload() override;

    // Null before createTarget.
    nDraw::Texture* getTexture() const { return mpTexture; }
    // Width in bits 0-15, height in bits 16-29; 0 without a texture.
    u32 getSizeWord() const { return mpTexture ? mpTexture->descriptionWordA() & 0x3FFFFFFFu : 0; }
    // Null before createTarget.
    nDraw::Scene* getScene() { return mpScene; }
    // The view cDraw::setRenderTarget binds: the texture's first colour view; null without a
    // texture or views.
    nDraw::RenderTargetView* getRenderTargetView() const {
        return mpTexture && mpTexture->mpRenderTargetViews ? mpTexture->mpRenderTargetViews[0] : nullptr;
    }

private:
    nDraw::Texture* mpTexture = nullptr;
    nDraw::Scene* mpScene = nullptr; // one reference held
};
