/*
 * Redraws the current picture through a program controlled by a single curvature value. draw
 * copies the bound target into a scene copy texture, binds that copy and the scene depth, writes
 * the curvature, and covers the viewport with one quad. State changes sit between pushState and
 * popState, and nothing is recorded without a scene.
 */
#include "engine/scene/filter/fish_eye_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <cstring>

DV_DEFINE_CLASS(uFishEyeFilter)

uFishEyeFilter::uFishEyeFilter() {
    mPriority = kDefaultPriority;
}

void uFishEyeFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "FishEye", PropertyAttribute::Transient));
    list->append(DvProperty(this, "mCurvature", PT::F32, 0, &mCurvature));
}

void uFishEyeFilter::draw(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    if (scene == nullptr)
        return;
    context->pushState(false);
    setFilterAlphaTestOff(context);
    selectPass(context);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());
    // The rasterizer state is left as it is.
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
    context->setPassState(FilterParam::BlendOpaque);
    // The copy texture is fixed to pass 21, which is also the pass that the default mPass of 5
    // selects; changing mPass moves the draw but not this texture.
    nDraw::Texture* copy = scene->getPassResult(kCopyPass);
    context->copyToTextureFull(copy, 0, 0);
    context->setTexture(FilterParam::FilterTexture0, copy);
    context->setTexture(FilterParam::FilterDepthTexture, sceneDepthTexture(scene));
    context->setParameterEntry(FilterParam::FilterProgram, kFishEyeProgram);
    // If no block can be had, the curvature is not written, but the quad is still drawn.
    if (f32* block = allocFilterBlock(context, kFishEyeBlock, 1))
        block[0] = mCurvature;
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    s32 V[4];
    std::memcpy(V, context->mTarget.viewport, sizeof V);
    const s32 size[2] = {main.x, main.y};
    context->setViewport(V);
    drawFilterQuad(context, V, V, size);
    context->popState(false);
}
