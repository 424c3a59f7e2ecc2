#include "engine/scene/scene_classes.h"

#include "engine/render/scene_system.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/fog.h"
#include "engine/scene/image_plane_filter.h"
#include "engine/scene/light.h"
#include "engine/scene/shadow.h"
#include "engine/scene/tone_map_control.h"

void registerSceneClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uFilter>("uFilter", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The depth-of-field and TV-noise filters: not built yet.
    registerClass<uImagePlaneFilter>("uImagePlaneFilter", &uFilter::sDTI);
    // The cross-fade, noise, blur, haze, fish-eye and colour-fog filters: not built yet.
    registerClass<uColorCorrectFilter::Corrector>("uColorCorrectFilter::Corrector", &DvObject::sDTI);
    registerClass<uColorCorrectFilter>("uColorCorrectFilter", &uFilter::sDTI);
    // The light-scattering and bloom filters: not built yet.
    registerClass<uToneMapControl>("uToneMapControl", &uFilter::sDTI);
    static const SceneViewHooks viewHooks{
        [](sScene* scene, cDraw* ctx) { scene->applyToneMap(ctx); },
        [](sScene* scene, cDraw* ctx, u32 fogMask) { scene->applyFog(ctx, fogMask); },
    };
    sScene::setViewHooks(&viewHooks);
    // The other filters and the multi-filters: not built yet.
}

void registerLightClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uLight>("uLight", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The infinite light: not built yet.
    registerClass<uAmbientLight>("uAmbientLight", &uLight::sDTI);
    // The other light kinds, the reflective shadow map and the projection shadows: not built yet.
    registerClass<uShadow>("uShadow", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The shadow kinds: not built yet.
    registerClass<uShadowRegion>("uShadowRegion", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The region kinds and the shadow manager: not built yet.
    sScene::setLightHooks(&uLight::kSceneHooks);
}

void registerEnvironmentClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The reflection map, weather, cloud, sky and screen-space classes: not built yet.
    registerClass<uFog>("uFog", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The fog kinds and the other environment classes: not built yet.
}
