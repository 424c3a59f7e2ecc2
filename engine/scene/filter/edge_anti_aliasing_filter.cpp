/*
 * Smooths jagged edges by drawing the scene colour back over itself through a program that works
 * with an edge detection. draw chooses the transparent or the opaque pass, sees that a copy of the
 * colour exists, binds that copy and the scene depth as inputs, and records one quad onto the
 * pass's target or into mpTempTexture. copySceneColor refreshes the copy before the quad when the
 * scene keeps none of its own, and after the smoothing quad when it does. Pass and sort priority
 * are set before pushState; the later state changes lie between pushState and popState.
 */
#include "engine/scene/filter/edge_anti_aliasing_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(uEdgeAntiAliasingFilter)

namespace {

// The two-entry tables take only 0 and 1.
u32 edgeTableIndex(s32 type) {
    // The clamp runs on the signed value, so -1 becomes 0 and 5 becomes 1; casting first would
    // turn -1 into a huge index.
    return static_cast<u32>(std::clamp(type, 0, 1));
}

void edgeBindPassTarget(cDraw* context, nDraw::Scene* scene, u32 pass, const s32 rect[4]) {
    context->setRenderTarget(scene->getRenderTarget(pass, 0), nullptr, 0);
    context->setViewport(rect);
}

} // namespace

bool sceneTransparentCopyHolds(const nDraw::Scene* scene) {
    return scene != nullptr && scene->mReduction &&
           (scene->mpHDRTarget != nullptr || scene->mpHDRQuarterTarget != nullptr);
}

uEdgeAntiAliasingFilter::uEdgeAntiAliasingFilter() {
    mPriority = kDefaultPriority;
}

uEdgeAntiAliasingFilter::~uEdgeAntiAliasingFilter() {
    releaseTarget(mpTempTexture);
}

void uEdgeAntiAliasingFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uFilter::registerProperties(list);
    list->append(DvProperty(this, "mEdgeDetectionType", PT::S32, 0, &mEdgeDetectionType));
    list->append(DvProperty(this, "mAntiAliasingType", PT::S32, 0, &mAntiAliasingType));
    list->append(DvProperty(this, "mDepthFactor", PT::F32, 0, &mDepthFactor));
    list->append(DvProperty(this, "mDepthMinimum", PT::F32, 0, &mDepthMinimum));
    list->append(DvProperty(this, "mSamplingFactor", PT::F32, 0, &mSamplingFactor));
    list->append(DvProperty(this, "mpTempTexture", PT::ClassRef, PA::Transient, &mpTempTexture));
    list->append(DvProperty(this, "mEnableTransparent", PT::Bool, 0, &mEnableTransparent));
    list->append(DvProperty(this, "mCheckEdgeWeight", PT::Bool, PA::Transient, &mCheckEdgeWeight));
}

void uEdgeAntiAliasingFilter::copySceneColor(cDraw* context, nDraw::Scene* scene, const s32 rect[4], u32 pass,
                                             bool transparent) {
    if (transparent)
        edgeBindPassTarget(context, scene, pass, rect);
    // The copy lands at the same left and top it came from, because draw later samples the texture
    // with this same rectangle as its source.
    const s32 at[2] = {rect[0], rect[1]};
    context->copyToTexture(rect, at, scene->getPassResult(pass), 0, 0);
}

void uEdgeAntiAliasingFilter::draw(cDraw* context) {
    using namespace EdgeAAParam;
    nDraw::Scene* scene = context->mpScene;
    if (scene == nullptr)
        return;
    u32 k;
    if (mEnableTransparent) {
        context->setPass(kTransparentPass, false);
        context->setSortPriority(kLastPriority);
        k = kTransparentWorkPass;
    } else {
        context->setPass(kOpaquePass, false);
        context->setSortPriority(mPriority);
        k = kOpaquePass;
    }
    context->pushState(false);
    context->mFeatureFlags &= ~kRenderModeBit;

    setFilterRenderState(context);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());
    const s32 T[2] = {main.x, main.y};
    s32 R[4];
    // The viewport is copied out before a target or viewport is set below, so the copy, the
    // viewport and the quad all work from one rectangle.
    std::memcpy(R, context->mTarget.viewport, sizeof R);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);

    // A scene that keeps its copy already has the picture in the copy texture, so the copy before
    // the quad is left out.
    const bool sceneKeepsCopy = mEnableTransparent && sceneTransparentCopyHolds(scene);
    if (!sceneKeepsCopy)
        copySceneColor(context, scene, R, k, mEnableTransparent);

    // The quad samples the copy rather than the target, since a texture cannot be reliably read
    // while it is being drawn to.
    context->setTexture(FilterParam::FilterTexture0, scene->getPassResult(k));
    context->setTexture(FilterParam::FilterDepthTexture, sceneDepthTexture(scene));
    context->setParameterEntry(kEdgeDetection, kEdgeDetectionEntries[edgeTableIndex(mEdgeDetectionType)]);
    const f32 constants[kConstantWords] = {mDepthFactor, mDepthMinimum, mSamplingFactor, 0.0f};
    writeConstants(context, kConstants, constants, kConstantWords);

    if (mCheckEdgeWeight && mpTempTexture != nullptr) {
        bindFilterTarget(context, mpTempTexture);
        context->setViewport(R);
        context->setParameterEntry(FilterParam::FilterProgram, kEdgeWeightView);
        drawFilterQuad(context, R, R, T);
    } else {
        // When the first copy was skipped, nothing here has bound pass 16's target yet, so it is
        // bound before the quad in either transparent case.
        if (mEnableTransparent)
            edgeBindPassTarget(context, scene, kTransparentWorkPass, R);
        context->setParameterEntry(FilterParam::FilterProgram,
                                   kAntiAliasingEntries[edgeTableIndex(mAntiAliasingType)]);
        drawFilterQuad(context, R, R, T);
        // The scene's kept copy still holds the picture from before smoothing; it is refreshed so
        // that later readers of it get the smoothed one.
        if (sceneKeepsCopy)
            copySceneColor(context, scene, R, kTransparentWorkPass, true);
    }
    context->mFeatureFlags |= kRenderModeBit;
    context->popState(false);
}
