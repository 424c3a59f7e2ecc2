/*
 * Records everything a shadow map needs into one draw context. renderView opens a tag, writes the
 * caster constants, binds the target and draws the units, then blurs a variance map and builds its
 * mip levels. With the static cache, static casters are drawn into a map of their own,
 * copyShadowMapCache copies that map into the unit's, and a dynamic view draws over the copy.
 * updateCacheState decides whether the cached statics still hold, using a stamp obtained through a
 * query the shadow system installs. mpTempMap is scratch shared by the blur and mip steps.
 */
#include "engine/scene/shadow/shadow_render.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/shadow.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace P = ShadowRenderParam;

namespace {

// Null while no query is installed, which shadowCacheStamp turns into -1. Being atomic, the
// pointer is read whole even when another thread is installing a new one.
std::atomic<ShadowCacheStampQuery> gShadowRenderStampQuery{nullptr};

nDraw::DepthStencilView* shadowRenderDepthView(nDraw::Texture* texture) {
    return texture != nullptr && texture->mViewCount > 0 && texture->mpDepthStencilViews != nullptr
               ? texture->mpDepthStencilViews[0]
               : nullptr;
}

// The colour view of level `level` of a one-slice texture; null when the texture has no such view.
nDraw::RenderTargetView* shadowRenderLevelView(nDraw::Texture* texture, u32 level) {
    return texture != nullptr && level < texture->mViewCount && texture->mpRenderTargetViews != nullptr
               ? texture->mpRenderTargetViews[level]
               : nullptr;
}

void shadowRenderSelectPass(cDraw* ctx, u32 pass) {
    ctx->setPass(pass, false);
    ctx->setSortPriority(P::kDrawOrder);
}

// Any group other than 0 gets group 1's tag.
u16 shadowRenderTagFlags(s32 group) {
    return static_cast<u16>(group != 0 ? P::kCasterTagGroup1 : P::kCasterTagGroup0);
}

} // namespace

s32 shadowCacheStamp(u32 slot, u32 group) {
    if (slot > 7 || group > 1)
        return -1;
    // Loaded once into a local, so the null test and the call use the same pointer even if it is
    // swapped in between. The acquire pairs with the release in setShadowCacheStampQuery.
    const ShadowCacheStampQuery query = gShadowRenderStampQuery.load(std::memory_order_acquire);
    return query != nullptr ? query(slot, group) : -1;
}

void setShadowCacheStampQuery(ShadowCacheStampQuery query) {
    gShadowRenderStampQuery.store(query, std::memory_order_release);
}

u32 shadowBlurTaps(u32 type, u32 mapSize, f32 offsets[11], bool* box) {
    std::fill(offsets, offsets + uShadow::kBlurTaps, 0.0f);
    *box = false;
    // A size of 0 gives a step of 0 instead of a division by zero.
    const f32 texel = mapSize != 0 ? 1.0f / static_cast<f32>(mapSize) : 0.0f;
    if (type <= 3) {
        // Types 0 to 3 space their taps one texel apart with a radius of 2 to 5. Type 1 at 512
        // texels has r = 3, so 7 taps from -3/512 to 3/512; type 3 gives 11 taps and just fills
        // the array.
        const s32 r = static_cast<s32>(type) + 2;
        for (s32 k = 0; k <= 2 * r; ++k)
            offsets[k] = static_cast<f32>(k - r) * texel;
        return static_cast<u32>(2 * r + 1);
    }
    if (type > 6)
        return 0;
    // Each outer tap lands between two texels: the kernels average 5, 9 and 13 texels.
    static const f32 kBoxOffsets[3][7] = {
        {-1.5f, 0.0f, 1.5f}, {-2.5f, -1.5f, 0.0f, 1.5f, 2.5f}, {-3.5f, -2.5f, -1.5f, 0.0f, 1.5f, 2.5f, 3.5f}};
    const u32 taps = 2 * (type - 4) + 3;
    for (u32 k = 0; k < taps; ++k)
        offsets[k] = kBoxOffsets[type - 4][k] * texel;
    *box = true;
    return taps;
}

// The word is 1 only when a scene exists and reports multiple shadows; without a scene it is 0.
void uShadow::beginShadowConstants(cDraw* ctx) {
    f32* block = allocFilterBlock(ctx, ShadowParam::kShadowBlock, 1);
    if (block == nullptr)
        return;
    sScene* scene = sScene::instance();
    block[0] = scene != nullptr && scene->hasMultipleShadows() ? 1.0f : 0.0f;
}

void uShadow::setupCasterTarget(cDraw* ctx, nDraw::Texture* colour, nDraw::Texture* depth,
                                const Matrix44& view, const Matrix44& projection, const s32 viewport[4],
                                bool clear) {
    shadowRenderSelectPass(ctx, P::kCasterPass);
    ctx->setViewProjection(&view, &projection, viewport, P::kCasterViewDistance);
    ctx->setViewport(viewport);
    ctx->setRenderTarget(firstView(colour), shadowRenderDepthView(depth), 0);
    // White matches the depth clear of 1, so a texel no caster covers holds the far value. A view
    // drawn over a copied cache has to leave `clear` off, or the copied statics are wiped.
    if (clear) {
        const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        ctx->clear(P::kClearAll, white, 1.0f, 0);
    }
}

// Narrows the casters through a mask and a value. Read as a masked compare for group 0, statics
// give 0x2008 for both, while dynamics give mask 0x2008 and value 0x0008: group tag set, static
// bit clear. A null record means all casters. The qualified call skips virtual dispatch, so an
// override of beginCasterTag can call this function without recursing.
void uShadow::beginFilteredCasterTag(cDraw* ctx, void* record) {
    uShadow::beginCasterTag(ctx, record);
    const u16 flags = shadowRenderTagFlags(mShadowGroup);
    const u16 statics = static_cast<u16>(flags | P::kStaticCasterBit);
    const s32 mode = record != nullptr ? static_cast<const ShadowRenderView*>(record)->mCasterMode
                                       : ShadowRenderView::kAllCasters;
    switch (mode) {
    case ShadowRenderView::kStaticCasters:
        ctx->mUnitFilterMask = ctx->mUnitFilterValue = statics;
        break;
    case ShadowRenderView::kDynamicCasters:
        ctx->mUnitFilterMask = statics;
        ctx->mUnitFilterValue = flags;
        break;
    default:
        ctx->mUnitFilterMask = ctx->mUnitFilterValue = 0;
        break;
    }
}

void uShadow::renderView(cDraw* ctx, ShadowRenderView& view) {
    // A map that could not be made leaves the unit inert: nothing is recorded for it.
    if (ctx == nullptr || view.mpColorTarget == nullptr)
        return;
    shadowRenderSelectPass(ctx, 0);
    // The camera's eye, for the casters' level of detail once the shadow camera is set.
    f32 eye[3];
    std::memcpy(eye, ctx->mEyePosition, sizeof eye);

    beginCasterTag(ctx, &view);
    if (f32* bias = allocFilterBlock(ctx, ShadowParam::kCasterBiasBlock, 3)) {
        bias[0] = mShadowDepthBias;
        bias[1] = mShadowSlopeScaledDepthBias;
        bias[2] = mAlphaThreshold;
    }
    // Only a positive depth bias switches the option on; a slope bias alone does not, although its
    // value is in the block.
    ctx->setParameterEntry(ShadowParam::kCasterBiasOption,
                           mShadowDepthBias > 0.0f ? ShadowParam::CasterBiasOn : ShadowParam::CasterBiasOff);
    setCasterParameters(ctx);
    setupCasterTarget(ctx, view.mpColorTarget, view.mpDepthTarget, view.mView, view.mProjection,
                      view.mViewport, view.mClear);

    // A state that could not be made stays null in the block; the casters fall back to their own.
    for (nDraw::RasterizerState* state : mRasterStates)
        ctx->markUsed(state);
    // The state pointers travel as raw words: with 8-byte pointers each one takes two of the
    // block's 4-byte words.
    constexpr u32 kStateWords = static_cast<u32>(sizeof(mRasterStates) / (sizeof(f32)));
    if (f32* states = allocFilterBlock(ctx, ShadowParam::kCasterRasterBlock, kStateWords))
        std::memcpy(states, mRasterStates, sizeof(mRasterStates));

    fitCasterView(ctx, &view);
    // A static view keeps the eye the shadow camera left, so the detail level stored in the cache
    // does not depend on where the viewer stood when it was drawn.
    if (view.mCasterMode != ShadowRenderView::kStaticCasters)
        std::memcpy(ctx->mEyePosition, eye, sizeof eye);
    if (sUnit* units = sUnit::mpInstance)
        units->draw(ctx);

    // A static view stays unblurred because its cache is copied under the dynamic casters, and
    // their view blurs both together. Blurring here as well would soften the statics twice.
    if (mShadowKind != kKindPoint && mShadowMapType == kVarianceMap &&
        view.mCasterMode != ShadowRenderView::kStaticCasters) {
        blurVarianceMap(ctx, view.mpColorTarget, view.mViewport);
        buildMipChain(ctx, view.mpColorTarget, mpTempMap);
    }
    ctx->popTag();
}

void uShadow::setupBlurFilter(cDraw* ctx, u32 mapSize, const f32 sourceMin[2], const f32 sourceMax[2]) {
    f32 offsets[kBlurTaps];
    bool box = false;
    const u32 taps = shadowBlurTaps(mVSMBlurType, mapSize, offsets, &box);
    if (box)
        ctx->setParameterEntry(P::kBlurVariant, P::kBlurBoxVariant);
    else
        resetParameter(ctx, P::kBlurVariant);
    if (f32* block = allocFilterBlock(ctx, ShadowParam::kBlurBlock, P::kBlurBlockWords)) {
        block[0] = sourceMin[0];
        block[1] = sourceMin[1];
        block[2] = sourceMax[0];
        block[3] = sourceMax[1];
        // Each value sits in the first word of its own float4. Tap 10 writes its offset to word (1
        // + 10) * 4 = 44 and its weight to (12 + 10) * 4 = 88, inside the 92-word block. All 11
        // pairs are written whatever the tap count.
        for (u32 k = 0; k < kBlurTaps; ++k) {
            block[(P::kBlurOffsetSlot + k) * 4] = offsets[k];
            block[(P::kBlurWeightSlot + k) * 4] = mBlurWeights[k];
        }
    }
    setFilterShader(ctx, taps);
}

// The blur is split by direction and goes through a scratch target because a map cannot be sampled
// while it is being rendered to. With a size of 1024 and three stacked regions, the region {0,
// 2048, 1024, 3072} is read from a 1024 x 3072 map, filtered at 1024 x 1024 and written back to
// the same place.
void uShadow::blurVarianceMap(cDraw* ctx, nDraw::Texture* map, const s32 viewport[4]) {
    nDraw::RenderTargetView* mapView = firstView(map);
    nDraw::RenderTargetView* scratchView = firstView(mpTempMap);
    // Without the scratch target (or either view) there is nothing to blur through.
    if (ctx == nullptr || mapView == nullptr || scratchView == nullptr)
        return;
    const f32 sourceMin[2] = {0.0f, 0.0f};
    const f32 sourceMax[2] = {1.0f, 1.0f};
    // One step of 1 / mMapSize suits both passes: regions are stacked downwards, so the horizontal
    // pass reads a map one region wide, and the vertical pass reads the scratch target, where the
    // region is mMapSize high.
    setupBlurFilter(ctx, mMapSize, sourceMin, sourceMax);
    const s32 size = static_cast<s32>(mMapSize);
    const s32 whole[4] = {0, 0, size, size};
    const s32 textureSize[2] = {size, size};
    // The map may be an atlas of regions stacked below each other: the region's texels lie at the
    // map's own size.
    const s32 mapSize[2] = {map->getWidth() != 0 ? static_cast<s32>(map->getWidth()) : size,
                            map->getHeight() != 0 ? static_cast<s32>(map->getHeight()) : size};

    shadowRenderSelectPass(ctx, P::kFilterPass);
    setFilterRenderState(ctx);
    ctx->setTechnique(P::kBlurTechnique, 0);
    // Across the map's width into the scratch target...
    ctx->setParameterEntry(P::kBlurDirection, P::kBlurHorizontal);
    ctx->setTexture(P::kBlurSource, map);
    ctx->setRenderTarget(scratchView, nullptr, 0);
    drawFilterQuadColor(ctx, whole, viewport, mapSize, FilterParam::kDefaultBlendFactor, 0.0f, 0.0f, 1.0f,
                        1.0f);
    // ...then down the scratch target's height back into the map.
    ctx->setParameterEntry(P::kBlurDirection, P::kBlurVertical);
    ctx->setTexture(P::kBlurSource, mpTempMap);
    ctx->setRenderTarget(mapView, nullptr, 0);
    drawFilterQuadColor(ctx, viewport, whole, textureSize, FilterParam::kDefaultBlendFactor, 0.0f, 0.0f, 1.0f,
                        1.0f);
}

void uShadow::drawMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture* target, u32 sampling) {
    if (ctx == nullptr || texture == nullptr)
        return;
    ctx->setTechnique(P::kMipTechnique, 0);
    const u32 levels = texture->getLevelCount();
    const s32 unit[4] = {0, 0, 1, 1};
    const s32 unitSize[2] = {1, 1};
    for (u32 i = 1; i < levels; ++i) {
        nDraw::RenderTargetView* view =
            target != nullptr ? firstView(target) : shadowRenderLevelView(texture, i);
        if (view == nullptr)
            continue; // a level without a view cannot be a target
        ctx->setRenderTarget(view, nullptr, 0);
        // The shorter side can shift down to 0 before the chain ends: level 9 of a 1024 x 256
        // texture would be 2 x 0, so each side is held at 1 or more.
        ctx->setViewport(0, 0, static_cast<s32>(std::max(texture->getWidth() >> i, 1u)),
                         static_cast<s32>(std::max(texture->getHeight() >> i, 1u)));
        if (f32* block = allocFilterBlock(ctx, ShadowParam::kMipBlock, 1))
            block[0] = static_cast<f32>(i - 1);
        ctx->setParameterEntry(P::kMipSampling, sampling);
        ctx->setTexture(P::kMipSource, texture);
        // A 1 x 1 rectangle out of a 1 x 1 size selects the whole source, whatever the level's
        // real size.
        drawFilterQuad(ctx, nullptr, unit, unitSize);
    }
}

void uShadow::drawFullScreenQuad(cDraw* ctx) {
    struct Vertex {
        f32 x, y, z;
    };
    static_assert(sizeof(Vertex) == 12);
    // Strip order is top left, bottom left, top right, bottom right, so vertices 0-1-2 and 1-2-3
    // cover clip space. If the allocation fails, endPrimitive still closes what beginPrimitive
    // opened.
    ctx->setTopology(DrawTopology::TriangleStrip);
    ctx->beginPrimitive();
    if (auto* out = static_cast<Vertex*>(ctx->allocVertices(4, sizeof(Vertex)))) {
        out[0] = {-1.0f, 1.0f, 0.0f};
        out[1] = {-1.0f, -1.0f, 0.0f};
        out[2] = {1.0f, 1.0f, 0.0f};
        out[3] = {1.0f, -1.0f, 0.0f};
    }
    ctx->endPrimitive();
}

void uShadow::copyShadowMapCache(cDraw* ctx) {
    nDraw::RenderTargetView* cacheView = firstView(mpCacheMap);
    if (ctx == nullptr || ctx->mpScene == nullptr || mpDepthMap == nullptr || cacheView == nullptr)
        return;
    shadowRenderSelectPass(ctx, 0);
    ctx->pushTag(1, "CopyShadowMapCache");
    shadowRenderSelectPass(ctx, P::kFilterPass);
    setFilterRenderState(ctx);
    // The bound cache target is the source of the copies below; the unit's own maps receive them.
    ctx->setRenderTarget(cacheView, shadowRenderDepthView(mpCacheDepthStencil), 0);
    const s32 size = static_cast<s32>(mMapSize);
    ctx->setViewport(0, 0, size, size);
    ctx->copyToTextureFull(mpDepthMap, 0, 0);
    // Without the cache's depth the dynamic casters are tested against a cleared depth instead.
    if (mpDepthStencil != nullptr && shadowRenderDepthView(mpCacheDepthStencil) != nullptr)
        ctx->copyToTextureFull(mpDepthStencil, P::kCopyDepth, 0);
    ctx->popTag();
}

// mCacheCounter steps the refill. A call that finds 0 sets it to 1 and leaves the cache invalid;
// the next finds 1, marks the cache valid and records the caster stamp. A change in a compared
// parameter, or a cache that is no longer current, starts this again from 0.
void uShadow::updateCacheState() {
    if (!mShadowMapCacheEnable)
        return;
    const CachedParams now{static_cast<u32>(mShadowGroup),
                           mShadowDepthBias,
                           mShadowSlopeScaledDepthBias,
                           mShadowViewDistance,
                           mNearClipDistance,
                           mAlphaThreshold,
                           mBorderGradation};
    const CachedParams& was = mCachedParams;
    if (now.mShadowGroup != was.mShadowGroup || now.mDepthBias != was.mDepthBias ||
        now.mSlopeScaledDepthBias != was.mSlopeScaledDepthBias || now.mViewDistance != was.mViewDistance ||
        now.mNearClipDistance != was.mNearClipDistance || now.mAlphaThreshold != was.mAlphaThreshold ||
        now.mBorderGradation != was.mBorderGradation) {
        mCachedParams = now;
        mCacheValid = false;
        mCacheCounter = 0;
    }
    if (!isCacheCurrent()) {
        mCacheValid = false;
        mCacheCounter = 0;
    }
    if (mCacheValid) {
        // Values above 1 count down to a refresh. With 3, this call leaves 2 and the cache stays
        // valid; the next reaches 1, drops the cache and falls through to the refill below.
        if (mCacheCounter > 1 && --mCacheCounter == 1) {
            // The shadow system asked for a refresh: draw the statics again this frame.
            mCacheCounter = 0;
            mCacheValid = false;
        }
        if (mCacheValid)
            return;
    }
    // The counter is left as it is, so the next call resumes from the same step.
    if (!isCacheDrawable())
        return;
    if (mCacheCounter != 0) {
        mCacheValid = true;
        mCacheCounter = 1;
        mCacheStamp = shadowCacheStamp(0, static_cast<u32>(mShadowGroup));
    } else {
        mCacheCounter = 1;
    }
}
