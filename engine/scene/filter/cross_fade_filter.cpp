/*
 * Draws the render system's cached frame over the scene at an opacity taken from mBlend. capture
 * starts the cache and marks the request, draw paints the cached picture on each call with a bound
 * scene, and the destructor ends the cache if a capture was requested.
 */
#include "engine/scene/filter/cross_fade_filter.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"

#include <cstring>

DV_DEFINE_CLASS(uCrossFadeFilter)

uCrossFadeFilter::uCrossFadeFilter() {
    mPriority = kDefaultPriority;
}

uCrossFadeFilter::~uCrossFadeFilter() {
    // The render system is tested as well, since the filter may be destroyed when none exists.
    if (mCaptureRequested != 0 && sRender::spInstance != nullptr)
        sRender::spInstance->onEndCache();
}

void uCrossFadeFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uFilter::registerProperties(list);
    list->append(
        DvProperty::makeEvent(this, "Capture", PT::Event, propertyEvent<&uCrossFadeFilter::capture>(), 0xA));
    list->append(DvProperty(this, "mBlend", PT::F32, 0, &mBlend));
}

void uCrossFadeFilter::capture() {
    if (sRender::spInstance != nullptr)
        sRender::spInstance->onBeginCache();
    mCaptureRequested = 1;
}

u32 uCrossFadeFilter::blendByte() const {
    // Limited before the byte is taken: 1.01 would otherwise keep only the low byte of 257 and fade
    // to nearly nothing. NaN counts as 0.
    if (!(mBlend > 0.0f))
        return 0;
    if (mBlend >= 1.0f)
        return 255;
    // 0.5 gives 127.5, cut to 127, and 0.999 gives 254, so 255 is left to a blend of 1 or more.
    return static_cast<u32>(mBlend * 255.0f);
}

void uCrossFadeFilter::draw(cDraw* context) {
    if (context->mpScene == nullptr)
        return;
    context->pushState(false);
    selectPass(context);
    const u32 a = blendByte();
    context->setFilterState();
    // The byte is copied into all four bytes of the factor: 127 is 0x7F and becomes 0x7F7F7F7F. At
    // 255 the blend is left as setFilterState set it.
    if (a != 255)
        context->setBlendState(reinterpret_cast<nDraw::BlendState*>(context->param(kFadeBlend).value),
                               a * 0x01010101u);
    setFilterAlphaTestOff(context);
    if (sRender::spInstance != nullptr) {
        s32 viewport[4];
        std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
        sRender::spInstance->drawFrameCache(context, viewport, viewport);
    }
    context->popState(false);
}
