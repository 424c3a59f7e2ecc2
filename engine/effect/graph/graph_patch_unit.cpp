/*
 * Plays one graph patch as a scene unit. The unit holds a single reference to its patch, and both
 * move and draw look the root up afresh, so a swapped patch or a removed filter takes effect at
 * the next call. Move hands the root the frame's time, and draw sets pass and priority before the
 * root draws.
 */
#include "engine/effect/graph/graph_patch_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/graph/graph_components.h"
#include "engine/effect/graph/graph_patch.h"
#include "engine/render/draw/draw_context.h"

DV_DEFINE_CLASS(uGraphPatch)

namespace {

// The root a frame plays: null without a patch or a filter in it.
nGraphComponent::Base* graphPatchRoot(rGraphPatch* patch) {
    return patch != nullptr ? patch->components().root() : nullptr;
}

} // namespace

// One step at 30 fps gives 1 * 60 / 30 = 2 frames; a zero, negative or NaN fps counts as 60.
f32 graphPatchFrameTime(f32 deltaTime, f32 fps) {
    return deltaTime * 60.0f / (fps > 0.0f ? fps : 60.0f);
}

uGraphPatch::uGraphPatch() {
    setDrawMode(1);
    if (sResource::mpInstance != nullptr)
        mpPatch = static_cast<rGraphPatch*>(
            sResource::mpInstance->create(&rGraphPatch::sDTI, kPatchPath, ResourceLoadFlag::LoadNow));
}

uGraphPatch::~uGraphPatch() {
    if (mpPatch != nullptr)
        cResource::release(mpPatch);
}

void uGraphPatch::setPatch(rGraphPatch* patch) {
    // Setting the patch already held must not change its reference count.
    if (patch == mpPatch)
        return;
    if (patch != nullptr)
        cResource::addRef(patch);
    if (mpPatch != nullptr)
        cResource::release(mpPatch);
    mpPatch = patch;
}

void uGraphPatch::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mPass", PropertyType::U32, 0, &mPass));
    list->append(DvProperty(this, "mPriority", PropertyType::U32, 0, &mPriority));
}

void uGraphPatch::move() {
    nGraphComponent::Base* root = graphPatchRoot(mpPatch);
    if (root == nullptr || !root->mEnable)
        return;
    const sMain* main = sMain::spInstance;
    root->evaluate(main != nullptr ? graphPatchFrameTime(main->mDeltaTime, main->mFps) : 1.0f);
}

void uGraphPatch::draw(cDraw* context) {
    nGraphComponent::Base* root = graphPatchRoot(mpPatch);
    if (context == nullptr || root == nullptr)
        return;
    context->setPass(mPass, false);
    context->setSortPriority(mPriority);
    // A disabled root still leaves the pass and priority set on the context.
    if (root->mEnable)
        root->draw(context);
}
