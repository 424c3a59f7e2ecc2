/*
 * Runs a particle's model through the late pass and draws it with a factor chosen per view.
 * setDrawState fills the link and the factors, lateMove applies the link, and draw reads the
 * factors.
 */
#include "engine/effect/unit/synchro_model.h"

#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"

#include <algorithm>

DV_DEFINE_CLASS(uSynchroModel)

uSynchroModel::uSynchroModel(uEffect* owner) {
    initSynchroLink(mLink, owner);
}

void uSynchroModel::lateMove() {
    if (!synchroOwnerAlive(mLink, *this))
        return;
    mLink.apply(*this);
    uBaseModel::move();
    uBaseModel::lateMove();
}

void uSynchroModel::draw(cDraw* ctx) {
    // Overwritten on each draw with a context, so a transparency set elsewhere does not last.
    if (ctx != nullptr)
        mTransparency = synchroViewFactor(mViewFactor, ctx->mDrawMode);
    uBaseModel::draw(ctx);
}

void uSynchroModel::drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                   const Vector4* position, s32 cullMask, s32 shadow) {
    // Both calls name their class because this override sits below the two; an unqualified call
    // would recurse.
    if (mMirrored != 0)
        uModelSymmetry::drawPrimitives(ctx, model, materials, position, cullMask, shadow);
    else
        uBaseModel::drawPrimitives(ctx, model, materials, position, cullMask, shadow);
}

void uSynchroModel::setDrawState(u16 drawMode, u16 viewMask, const f32 factors[kSynchroViews]) {
    mLink.mDrawMode = drawMode;
    mLink.mViewMask = viewMask;
    std::copy(factors, factors + kSynchroViews, mViewFactor);
}
