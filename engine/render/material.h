#pragma once

// The base of every material: the shader inputs one drawn surface brings to the recorder. Only
// the base and the null material exist so far; neither binds anything, so apply draws nothing.

#include "engine/app/draw_resource.h"

class cDraw;

namespace nDraw {

class Texture;

class Material : public Resource {
    DV_DECLARE_CLASS(Material)
public:
    explicit Material(u32 technique = 0) : mTechnique(technique) {}
    ~Material() override = default;

    void registerProperties(DvPropertyList* list) override;

    // Binds the material for drawing; the number of repetitions (0: do not draw).
    virtual s32 apply(cDraw* context, s32 pass);
    virtual bool applyRepeat(cDraw* context, s32 repetition);
    virtual void endRepeat(cDraw* context, s32 repetition);

    // The technique's handle; 0 for none.
    u32 mTechnique = 0;
};

// The material handed out where none was found: the null technique, nothing drawn.
class MaterialNull : public Material {
    DV_DECLARE_CLASS(MaterialNull)
public:
    static constexpr u32 kTechnique = 0x4AF70A6C;
    MaterialNull() : Material(kTechnique) {}
};

} // namespace nDraw
