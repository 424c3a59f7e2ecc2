#pragma once

// The texture blend: every frame it is drawn, blends two source textures into a destination
// render-target texture, each mip level and, for cube maps, each face, so that materials can bind
// a cross-fade of two environment or lookup textures.

#include "engine/app/unit/unit.h"

class rTexture;

// The corner directions of each cube face (+X, -X, +Y, -Y, +Z, -Z), top-left, top-right,
// bottom-left, bottom-right; a 2D destination draws with face +X's.
extern const f32 kCubeFaceCorners[6][4][3];

// One vertex of the blend's quad: clip position, texture coordinates, the cube direction.
struct TextureBlendVertex {
    f32 x, y, u, v;
    f32 direction[3];
};
static_assert(sizeof(TextureBlendVertex) == 28);

class uTextureBlend : public cUnit {
    DV_DECLARE_CLASS(uTextureBlend)
public:
    uTextureBlend();
    // Drops the three resource references.
    ~uTextureBlend() override;

    void registerProperties(DvPropertyList* list) override;
    // Records the blend of every level and face into the destination's render-target views: nothing
    // without all three textures, for a volume destination, or when a source's kind differs from
    // the destination's. A quad the context has no vertices for is skipped.
    void draw(cDraw* context) override;

    rTexture* mpDestTex = nullptr; // the three: one reference each
    rTexture* mpSrcTex0 = nullptr;
    rTexture* mpSrcTex1 = nullptr;
    u32 mBlendMode = 0; // saved only: the draw does not read it
    f32 mBlendFactor = 0.5f;
};
