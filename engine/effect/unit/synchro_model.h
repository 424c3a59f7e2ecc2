#pragma once

// The model a particle carries: a mirrorable model that follows its effect. It draws like the
// plain base model unless the generator marks it mirrored, with a transparency of its own per
// view.

#include "engine/effect/unit/synchro_unit.h"
#include "engine/model/leaf/view_models.h"

class uSynchroModel : public uModelSymmetry {
    DV_DECLARE_CLASS(uSynchroModel)
public:
    // The registry's: no owner.
    uSynchroModel() : uSynchroModel(nullptr) {}
    // The generators': following `owner`.
    explicit uSynchroModel(uEffect* owner);
    ~uSynchroModel() override = default;

    // Nothing: the base's update runs in the follow step.
    void move() override {}
    // The follow step: the link, then the base model's move and late move.
    void lateMove() override;
    // The view's factor as the model's transparency, then the base model's draw.
    void draw(cDraw* ctx) override;
    // Mirrored only when the generator asks; the base model's primitives otherwise.
    void drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                        s32 cullMask, s32 shadow) override;

    // The generator's per-frame draw state.
    void setDrawState(u16 drawMode, u16 viewMask, const f32 factors[kSynchroViews]);

    SynchroLink mLink;
    f32 mViewFactor[kSynchroViews] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    u8 mMirrored = 0;
};
