#include "engine/scene/environment/sky_fog.h"

#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/sky.h"

DV_DEFINE_CLASS(uSkyFog)

void uSkyFog::setOwner(uSky* owner) {
    if (owner != nullptr)
        mOwner.set(owner);
    else
        mOwner.reset();
}

uSky* uSkyFog::getOwner() const {
    return static_cast<uSky*>(mOwner.alive());
}

void uSkyFog::applyFog(cDraw* context) {
    uSky* owner = getOwner();
    if (owner == nullptr || owner->getResource() == nullptr)
        return;
    context->setParameterEntry(SkyParam::kFogDistanceSwitch, SkyParam::kFogDistanceSky);
    context->setParameterEntry(SkyParam::kFogDistanceSwitchB, SkyParam::kFogDistanceSky);
    context->setParameterEntry(SkyParam::kFogBlendSwitch, SkyParam::kFogBlendSwitch);
    owner->bindFogConstants(context);
    // The fog's block carries no sun direction; the sky's own block does, and the fog brightens
    // toward the sun by it.
    owner->bindSkyConstants(context);
}
