#pragma once

// Model units whose meshes sway in the grass winds, all of it in the vertex shader: a rigid one
// over the base model and a jointed one over the animated model. Each embeds the swing parameters;
// per primitive the swing resources add vertex streams and constants and the scene the winds
// reaching the primitive. Without swing data each draws exactly as its base, and neither leaves
// its extra streams or the depth-bias map to the draws after it.

#include "engine/model/model_unit.h"
#include "engine/model/vegetation/swing_parameters.h"

class uSwingModel : public uBaseModel {
    DV_DECLARE_CLASS(uSwingModel)
public:
    uSwingModel() = default;
    ~uSwingModel() override = default;

    // The base model's list, then the swing parameters'.
    void registerProperties(DvPropertyList* list) override;
    // The base draw, then streams 1-3 and the depth-bias map unbound.
    void draw(cDraw* ctx) override;
    // The base's constants, the swing variants and winds for the world sphere's box, the rigid
    // swing technique.
    void setDrawParameters(cDraw* ctx) override;
    void drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                        s32 cullMask, s32 shadow) override;

    cSwingModel mSwingModel;
};

class uSwingJointModel : public uModel {
    DV_DECLARE_CLASS(uSwingJointModel)
public:
    uSwingJointModel() = default;
    ~uSwingJointModel() override = default;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* ctx) override;
    // The animated model's constants, the swing variants and winds, the jointed swing technique
    // and the model's position normalisation.
    void setDrawParameters(cDraw* ctx) override;
    // uModel's without joints or swing data. Primitives are not culled one by one and every one
    // takes the winds of the unit's whole box.
    void drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                        s32 cullMask, s32 shadow) override;

    cSwingModel mSwingModel;
};
