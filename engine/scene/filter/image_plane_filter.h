#pragma once

// A filter that shows one texture over the whole viewport, tinted, blended in one of several ways
// and moved, scaled and rotated in texture space. The game shows the board picture through one.

#include "engine/scene/filter/filter.h"

class rTexture;

class uImagePlaneFilter : public uFilter {
    DV_DECLARE_CLASS(uImagePlaneFilter)
public:
    uImagePlaneFilter() = default;
    // Gives up the texture held.
    ~uImagePlaneFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    // Holds `texture` (a reference of its own) instead of the current one; null just lets go.
    void setTexture(rTexture* texture);

    // The texture-coordinate transform for a texture of `width` x `height`: rows of four floats,
    // applied to (u, v, 0, 1) as a row vector.
    Matrix44 textureTransform(u32 width, u32 height) const;

    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    rTexture* mpTexture = nullptr;
    Float2 mPos{};
    Float2 mScale{1.0f, 1.0f};
    f32 mAngle = 0.0f; // degrees
    s32 mBlendType = 1;
};
