#pragma once

// Stand-in for the game shell's board display unit until the shell builds it: every frame it copies
// the board's visible rows into one of two 512 x 256 A1R5G5B5 textures and draws them, line by
// line, into the render-target texture the image-plane filter shows.

#include "engine/app/unit.h"

namespace nDraw {
class Texture;
}
class rRenderTargetTexture;

namespace board {

struct FrameBuffer;

class VbdStandIn : public cUnit {
    DV_DECLARE_CLASS(VbdStandIn)
public:
    // The textured-line technique and its layout: x, y in clip space, u, v, a colour.
    static constexpr u32 kLineTechnique = 0x2B4D7A8Eu;
    static constexpr u32 kLineLayout = 0x6C35B003u;
    static constexpr u32 kLineStride = 20;
    // The render system's default vertex colour.
    static constexpr u32 kLineColour = 0x00FFFFFFu;
    static constexpr u32 kClearColour = 0xFF000000u; // opaque black

    explicit VbdStandIn(const FrameBuffer* source = nullptr);
    ~VbdStandIn() override;

    // Holds a reference to `target` (null: draws nothing).
    void setSource(rRenderTargetTexture* target);
    void init() override;
    void move() override;
    void draw(cDraw* draw) override;

    // The texture written last (0 or 1); null before init.
    nDraw::Texture* texture(u32 index) const { return index < 2 ? mpTexture[index] : nullptr; }
    s32 textureIndex() const { return mTextureIndex; }

private:
    const FrameBuffer* mpSource;
    rRenderTargetTexture* mpRenderTarget = nullptr;
    nDraw::Texture* mpTexture[2] = {};
    s32 mTextureIndex = 0;
    s32 mScreenWidth = 0;
    s32 mScreenHeight = 0;
};

} // namespace board
