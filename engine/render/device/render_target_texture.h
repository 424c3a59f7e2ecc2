#pragma once

// The render-target texture resource: a 16-byte "rtex" description of a render target, sized
// absolutely (fitted to the screen) or as a fraction of the screen. The game draws its picture into
// "Varika\rtt_sd" or "Varika\rtt_hd".

#include "engine/render/device/texture_resource.h"

class rRenderTargetTexture : public rTexture {
    DV_DECLARE_CLASS(rRenderTargetTexture)
public:
    rRenderTargetTexture();
    ~rRenderTargetTexture() override;

    const char* getExt() override { return "rtex"; }
    // False for a file that is no loadable render-target description; nothing is made then.
    bool load(DvStream* stream) override;
    // False without a texture.
    bool save(DvStream* stream) override;

    // Makes the target (usage 2, never shared) of texture type 1, 2 or 6 and holds it, replacing
    // the previous one; a type-2 target whose file name has the token "NM", "PM" or "DM" is made as
    // format 39 with decode mode 15 and encode mode 11. False, holding nothing, for another type or
    // a format code without a device format. Needs the render system for screen-relative sizes.
    bool createTarget(u32 type, u32 width, u32 height, u32 levelCount, u32 format, bool screenRelative);

    // The view cDraw::setRenderTarget binds: the texture's first colour view; null without a
    // texture or views.
    nDraw::RenderTargetView* getRenderTargetView() const {
        return mpTexture && mpTexture->mpRenderTargetViews ? mpTexture->mpRenderTargetViews[0] : nullptr;
    }
};
