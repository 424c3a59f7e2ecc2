/*
 * Routes the spot and point shadows' calls to common shadow operations through one replaceable
 * table of functions. The default table forwards to the uShadow passed in; setShadowKindHooks
 * swaps the pointer and shadowKindHooks reads it, so a swap affects the calls that follow.
 */
#include "engine/scene/shadow/shadow_kind_hooks.h"

#include "engine/render/draw/draw_context.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_receivers.h"
#include "engine/scene/shadow/shadow_render.h"

namespace {

void shadowKindRenderView(uShadow* shadow, cDraw* ctx, const ShadowRenderView& v) {
    // Works on a copy, so nothing renderView does to it can reach the caller's view.
    ShadowRenderView view = v;
    shadow->renderView(ctx, view);
}

void shadowKindSetupBlur(uShadow* shadow, cDraw* ctx, u32 mapSize, const f32 minimum[2], const f32 maximum[2],
                         bool vertical) {
    shadow->setupBlurFilter(ctx, mapSize, minimum, maximum);
    // setupBlurFilter takes no direction, so it is chosen here as a separate shader entry.
    if (ctx != nullptr)
        ctx->setParameterEntry(ShadowRenderParam::kBlurDirection, vertical
                                                                      ? ShadowRenderParam::kBlurVertical
                                                                      : ShadowRenderParam::kBlurHorizontal);
}

// The common map rendering, receive pass and cache bookkeeping of the shadow base.
const ShadowKindHooks kShadowKindBaseHooks{
    shadowKindRenderView,
    [](uShadow* shadow, cDraw* ctx) { shadow->copyShadowMapCache(ctx); },
    [](uShadow* shadow, cDraw* ctx) { shadow->drawReceivers(ctx); },
    [](uShadow*, cDraw* ctx, const Matrix44& view, const Matrix44& projection, f32 distance) {
        // A static routine, so the shadow argument goes unused.
        uShadow::writeShadowFrustum(ctx, view, projection, distance);
    },
    shadowKindSetupBlur,
    [](uShadow* shadow) { shadow->updateCacheState(); },
};
const ShadowKindHooks* gShadowKindHooks = &kShadowKindBaseHooks;

} // namespace

void setShadowKindHooks(const ShadowKindHooks* hooks) {
    // Keeps the pointer, not a copy: the table must outlive its installation. Null falls back to
    // the base, so the getter can dereference without a test.
    gShadowKindHooks = hooks != nullptr ? hooks : &kShadowKindBaseHooks;
}

const ShadowKindHooks& shadowKindHooks() {
    return *gShadowKindHooks;
}

// The index is checked before the descriptor is read. A receiver block of 80 words is refused when
// 92 are asked for, which keeps callers from writing past its end.
f32* shadowkind::openBlock(cDraw* ctx, u32 parameter, u32 words) {
    if (ctx == nullptr || ctx->mpParamDescs == nullptr || parameter >= ctx->mParamCount ||
        ctx->mpParamDescs[parameter].words < words)
        return nullptr;
    return ctx->allocConstants(parameter);
}
