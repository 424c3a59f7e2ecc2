#pragma once

// The board's display unit: every frame it copies the board's visible rows into one of its two
// 512 x 256 A1R5G5B5 textures and draws that texture, stretched in one quad, into the
// render-target texture the image-plane filter shows. The two textures alternate, so the texture
// a frame copies into is never the one the frame before drew from.

#include "engine/app/unit/unit.h"

namespace nDraw {
class Texture;
}
class rRenderTargetTexture;

namespace board {
struct FrameBuffer;
}

class uVBD : public cUnit {
    DV_DECLARE_CLASS(uVBD)
public:
    // The textured-line technique (it draws triangles too) and its layout: x, y in clip space, u, v,
    // a colour.
    static constexpr u32 kLineTechnique = 0x2B4D7A8Eu;
    static constexpr u32 kLineLayout = 0x6C35B003u;
    static constexpr u32 kLineStride = 20;
    // The render system's default vertex colour.
    static constexpr u32 kLineColour = 0x00FFFFFFu;
    static constexpr u32 kClearColour = 0xFF000000u; // opaque black

    explicit uVBD(const board::FrameBuffer* source = nullptr);
    ~uVBD() override;

    // "mRateX", "mRateY", then cUnit's list.
    void registerProperties(DvPropertyList* list) override;

    // Holds a reference to `target` and drops the one held before (null: draws nothing).
    void setSource(rRenderTargetTexture* target);
    // createTextures.
    void init() override;
    // Reads the screen size and copies the frame buffer into the other texture.
    void move() override;
    void draw(cDraw* draw) override;

    void createTextures();

    // The texture of `index` (0 or 1); null before init.
    nDraw::Texture* texture(u32 index) const { return index < 2 ? mpTexture[index] : nullptr; }
    // The texture written last (0 or 1).
    s32 textureIndex() const { return mTextureIndex; }
    rRenderTargetTexture* renderTarget() const { return mpRenderTarget; }

    f32 mRateX = 0.0f; // 0 at 1280 wide, else 0.125 (set every frame)
    f32 mRateY = 0.03125f;

private:
    const board::FrameBuffer* mpSource;
    rRenderTargetTexture* mpRenderTarget = nullptr;
    nDraw::Texture* mpTexture[2] = {};
    s32 mTextureIndex = 0;
    s32 mScreenWidth = 0;
    s32 mScreenHeight = 0;
};
