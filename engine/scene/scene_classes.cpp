/*
 * Enters the filter, light, shadow and environment classes in the type registry at start-up, and
 * hands the scene, effect and shadow code the callbacks it calls back through. A row gives the
 * class, its name as text, its parent's type record and, where needed, flags. A parent registered
 * in the same function comes before the rows that name it. Each run keeps its own static flag, so
 * the runs can be called separately without entering a class twice.
 */
#include "engine/scene/scene_classes.h"

#include "engine/render/effect/effect_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/blur/ambient_occlusion_filter.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/blur/bokeh_filter.h"
#include "engine/scene/blur/light_scattering_filter.h"
#include "engine/scene/blur/motion_blur_filter.h"
#include "engine/scene/environment/capture_box.h"
#include "engine/scene/environment/cloud.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/color_fog.h"
#include "engine/scene/environment/image_space_capture_unit.h"
#include "engine/scene/environment/implicit_surface.h"
#include "engine/scene/environment/light_scattering_fog.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/environment/sky.h"
#include "engine/scene/environment/sky_fog.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/weather.h"
#include "engine/scene/filter/chromatic_aberration_filter.h"
#include "engine/scene/filter/color_fog_filter.h"
#include "engine/scene/filter/cross_fade_filter.h"
#include "engine/scene/filter/edge_anti_aliasing_filter.h"
#include "engine/scene/filter/fish_eye_filter.h"
#include "engine/scene/filter/haze_filter.h"
#include "engine/scene/filter/image_plane_filter.h"
#include "engine/scene/filter/multi_filter.h"
#include "engine/scene/filter/outline_filter.h"
#include "engine/scene/filter/tv_noise_filter.h"
#include "engine/scene/filter/volume_noise_filter.h"
#include "engine/scene/lighting/cube_map_lights.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/fog.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/scene_selections.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/lighting/shadow_regions.h"
#include "engine/scene/reflection/dp_env_map.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/light_shaft.h"
#include "engine/scene/reflection/mirage.h"
#include "engine/scene/reflection/mirror.h"
#include "engine/scene/reflection/reflection_map.h"
#include "engine/scene/reflection/screen_map.h"
#include "engine/scene/reflection/screen_space.h"
#include "engine/scene/reflection/texture_blend.h"
#include "engine/scene/shadow/ambient_shadow.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/projection_shadow.h"
#include "engine/scene/shadow/reflective_shadow_map.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "engine/scene/tone/color_correct_filter.h"
#include "engine/scene/tone/tone_map_control.h"
#include "engine/scene/viewer/free_camera.h"
#include "engine/scene/water/water.h"

// The name string is typed by hand next to the template argument, and the compiler does not
// compare the two. When a class is added or renamed, change both, and place the row after its
// parent's.
void registerSceneClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the rows rather than after them, so a call made while the registration is still
    // running would also return at once. It is a plain bool with no locking, which is enough for a
    // single start-up thread.
    registered = true;
    registerClass<uFilter>("uFilter", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // Carries no flags although it is a parent itself: uBokehFilter further down names this
    // record, so this row has to stay above that one.
    registerClass<uDOFFilter>("uDOFFilter", &uFilter::sDTI);
    registerClass<uTVNoiseFilter>("uTVNoiseFilter", &uFilter::sDTI);
    registerClass<uImagePlaneFilter>("uImagePlaneFilter", &uFilter::sDTI);
    registerClass<uCrossFadeFilter>("uCrossFadeFilter", &uFilter::sDTI);
    registerClass<uVolumeNoiseFilter>("uVolumeNoiseFilter", &uFilter::sDTI, DvDTI::kFlagHidden);
    registerClass<uNoiseFogFilter>("uNoiseFogFilter", &uFilter::sDTI, DvDTI::kFlagHidden);
    registerClass<uRadialBlurFilter>("uRadialBlurFilter", &uFilter::sDTI);
    registerClass<uMotionBlurFilter>("uMotionBlurFilter", &uFilter::sDTI);
    registerClass<uHazeFilter>("uHazeFilter", &uFilter::sDTI);
    registerClass<uFishEyeFilter>("uFishEyeFilter", &uFilter::sDTI);
    registerClass<uColorFogFilter>("uColorFogFilter", &uFilter::sDTI, DvDTI::kFlagHidden);
    registerClass<uBlurFilter>("uBlurFilter", &uFilter::sDTI);
    // A nested helper type is registered under its qualified name and hangs from DvObject, not
    // from uFilter, because it is a part of the filter and not a unit of its own.
    registerClass<uColorCorrectFilter::Corrector>("uColorCorrectFilter::Corrector", &DvObject::sDTI);
    registerClass<uColorCorrectFilter>("uColorCorrectFilter", &uFilter::sDTI);
    registerClass<uLightScatteringFilter>("uLightScatteringFilter", &uFilter::sDTI, DvDTI::kFlagHidden);
    registerClass<uBloomFilter>("uBloomFilter", &uFilter::sDTI);
    registerClass<uToneMapControl>("uToneMapControl", &uFilter::sDTI);
    // Static because setViewHooks receives its address: an ordinary local would be gone once this
    // function returned. The initialisers are matched to the fields by position, so their order
    // must follow the struct. The lambdas capture nothing and take the scene as an argument, so
    // they hold no state.
    static const SceneViewHooks viewHooks{
        [](sScene* scene, cDraw* ctx) { scene->applyToneMap(ctx); },
        [](sScene* scene, cDraw* ctx, u32 fogMask) { scene->applyFog(ctx, fogMask); },
        [](sScene* scene, cDraw* ctx, u32 group, u32 flags, const f32 sphere[4]) {
            // This hook and the next take the same parameter types, so swapping them would still
            // compile, and the flags would then arrive as the maximum number of lights.
            scene->setupGlobalLights(ctx, group, flags, sphere);
        },
        [](sScene* scene, cDraw* ctx, u32 group, u32 maximum, const f32 sphere[4]) {
            // The sphere is declared as an array but arrives as a pointer, so the compiler does
            // not check that the caller supplies four floats.
            scene->setupLocalLights(ctx, group, maximum, sphere);
        },
    };
    // Installed under the same guard as the rows, so the hooks are set once, together with the
    // classes they serve.
    sScene::setViewHooks(&viewHooks);
    sScene::setSelectionHooks(&kSceneSelectionHooks);
    registerClass<uAmbientOcclusionFilter>("uAmbientOcclusionFilter", &uFilter::sDTI);
    registerClass<uOutlineFilter::Detector>("uOutlineFilter::Detector", &DvObject::sDTI);
    registerClass<uOutlineFilter>("uOutlineFilter", &uFilter::sDTI);
    registerClass<uBokehFilter>("uBokehFilter", &uDOFFilter::sDTI);
    registerClass<uEdgeAntiAliasingFilter>("uEdgeAntiAliasingFilter", &uFilter::sDTI);
    registerClass<uGodRaysFilter>("uGodRaysFilter", &uFilter::sDTI);
    registerClass<uChromaticAberrationFilter>("uChromaticAberrationFilter", &uFilter::sDTI);
    // The two flags are combined as bits. The children below repeat the hidden flag but leave out
    // the not-creatable one: this row is the shared base, and they are the usable kinds.
    registerClass<uMultiFilter>("uMultiFilter", &uFilter::sDTI,
                                DvDTI::kFlagNotCreatable | DvDTI::kFlagHidden);
    registerClass<uMultiBlurFilter>("uMultiBlurFilter", &uMultiFilter::sDTI, DvDTI::kFlagHidden);
    registerClass<uMultiGodRaysFilter>("uMultiGodRaysFilter", &uMultiFilter::sDTI, DvDTI::kFlagHidden);
    registerClass<uMultiColorCorrectFilter>("uMultiColorCorrectFilter", &uMultiFilter::sDTI,
                                            DvDTI::kFlagHidden);
    registerClass<uMultiBloomFilter>("uMultiBloomFilter", &uMultiFilter::sDTI, DvDTI::kFlagHidden);
    // Comes after the multi-filter rows, so those classes are already registered when the effect
    // system gets its hooks.
    sEffect::setFilterHooks(&kMultiFilterHooks);
}

// Covers more than lights: the free camera, the shadows, the shadow regions and the shadow
// system's own types sit in the same run because the rows keep one fixed order.
void registerLightClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uLight>("uLight", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<uInfiniteLight>("uInfiniteLight", &uLight::sDTI);
    registerClass<uAmbientLight>("uAmbientLight", &uLight::sDTI);
    registerClass<uPointLight>("uPointLight", &uLight::sDTI);
    registerClass<uCapsuleLight>("uCapsuleLight", &uLight::sDTI);
    registerClass<uSpotLight>("uSpotLight", &uLight::sDTI);
    registerClass<uCuboidLight>("uCuboidLight", &uLight::sDTI);
    registerClass<uHemiSphereLight>("uHemiSphereLight", &uLight::sDTI);
    // Both a usable light and a parent: it has no not-creatable flag, and the point, capsule and
    // cuboid variants below hang from it. Through it they are still kinds of uLight.
    registerClass<uCubeMapLight>("uCubeMapLight", &uLight::sDTI);
    registerClass<uPointCubeMapLight>("uPointCubeMapLight", &uCubeMapLight::sDTI);
    registerClass<uCapsuleCubeMapLight>("uCapsuleCubeMapLight", &uCubeMapLight::sDTI);
    registerClass<uCuboidCubeMapLight>("uCuboidCubeMapLight", &uCubeMapLight::sDTI);
    registerClass<uBackLight>("uBackLight", &uLight::sDTI);
    // The one row here whose parent is uCamera, a record that this run does not register itself.
    registerClass<uFreeCamera>("uFreeCamera", &uCamera::sDTI);
    registerClass<uReflectiveShadowMap>("uReflectiveShadowMap", &cUnit::sDTI);
    registerClass<uAmbientShadow>("uAmbientShadow", &cUnit::sDTI);
    // Built on the projector, but its record's parent is the unit's.
    registerClass<uProjectionShadow>("uProjectionShadow", &cUnit::sDTI);
    // The base of the five shadow kinds that follow. The reflective map, the ambient shadow and
    // the projection shadow above are recorded directly under cUnit, so a kind test against
    // uShadow does not match them.
    registerClass<uShadow>("uShadow", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<uLightSpaceShadow>("uLightSpaceShadow", &uShadow::sDTI);
    registerClass<uStableShadow>("uStableShadow", &uShadow::sDTI);
    registerClass<uUniformShadow>("uUniformShadow", &uShadow::sDTI);
    registerClass<uSpotShadow>("uSpotShadow", &uShadow::sDTI);
    registerClass<uPointShadow>("uPointShadow", &uShadow::sDTI);
    // The regions have a base of their own under cUnit, separate from uShadow: a region is not a
    // kind of shadow to the registry.
    registerClass<uShadowRegion>("uShadowRegion", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<uPointShadowRegion>("uPointShadowRegion", &uShadowRegion::sDTI);
    registerClass<uSpotShadowRegion>("uSpotShadowRegion", &uShadowRegion::sDTI);
    registerClass<uCapsuleShadowRegion>("uCapsuleShadowRegion", &uShadowRegion::sDTI);
    registerClass<uCuboidShadowRegion>("uCuboidShadowRegion", &uShadowRegion::sDTI);
    // Marked not creatable like the bases, yet no row in this run names it as a parent.
    registerClass<cShadowPriorityState>("cShadowPriorityState", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    // The shadow system's nested types are plain DvObject records and come before sShadow, which
    // is itself recorded as a system and not as a unit.
    registerClass<sShadow::Resource>("sShadow::Resource", &DvObject::sDTI);
    registerClass<sShadow::ViewConsistentResource>("sShadow::ViewConsistentResource", &DvObject::sDTI);
    registerClass<sShadow::ResourceGroup>("sShadow::ResourceGroup", &DvObject::sDTI);
    registerClass<sShadow::Node>("sShadow::Node", &DvObject::sDTI);
    registerClass<sShadow>("sShadow", &cSystem::sDTI);
    // The arguments go by position, the spot creator first and the point creator second. Both wrap
    // their own creation function in the same pooling template.
    setShadowMapCreators(createPooledShadowMaps<createSpotShadowMaps>,
                         createPooledShadowMaps<createPointMaps>);
    // The table is a static member of uLight, so its address stays valid for as long as the scene
    // keeps it.
    sScene::setLightHooks(&uLight::kSceneHooks);
}

// The flag here is separate from the late run's, which lets other registrations be placed between
// the two calls without either run being repeated or skipped.
void registerEnvironmentEarlyClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uReflectionMap>("uReflectionMap", &cUnit::sDTI);
    registerClass<uScreenSpace>("uScreenSpace", &cUnit::sDTI);
    registerClass<rImplicitSurface>("rImplicitSurface", &cResource::sDTI);
    registerClass<uWeather>("uWeather", &cUnit::sDTI);
    registerClass<rCloud>("rCloud", &cResource::sDTI);
    // Recorded under uCoord, while uCloudControl below is a plain unit. The difference matters to
    // code that asks for a placed unit, such as the parent check of uAmbientShadow.
    registerClass<uCloud>("uCloud", &uCoord::sDTI);
    registerClass<uCloudControl>("uCloudControl", &cUnit::sDTI);
    // The base for the three fog units. One of them, uSkyFog, comes only after the sky resources,
    // so the group is not contiguous.
    registerClass<uFog>("uFog", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<uColorFog>("uColorFog", &uFog::sDTI);
    registerClass<uLightScatteringFog>("uLightScatteringFog", &uFog::sDTI);
    registerClass<rSky>("rSky", &cResource::sDTI);
    registerClass<rStarCatalog>("rStarCatalog", &cResource::sDTI);
    registerClass<uSkyFog>("uSkyFog", &uFog::sDTI);
    registerClass<uSky>("uSky", &cUnit::sDTI);
    registerClass<uMirage>("uMirage", &cUnit::sDTI);
    // The resource type is registered ahead of the unit with the matching name, and the unit's
    // nested type follows last, unlike the filters' nested types, which precede their owners.
    registerClass<rISC>("rISC", &cResource::sDTI);
    registerClass<uISC>("uISC", &cUnit::sDTI);
    registerClass<uISC::ISC>("uISC::ISC", &DvObject::sDTI);
}

// All rows in this run hang directly from cUnit, so none depends on another row here. Their
// sequence is kept for the fixed order alone.
void registerEnvironmentLateClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uProjectionTexture>("uProjectionTexture", &cUnit::sDTI);
    registerClass<uTextureBlend>("uTextureBlend", &cUnit::sDTI);
    registerClass<uScreenMap>("uScreenMap", &cUnit::sDTI);
    registerClass<uDPEnvMap>("uDPEnvMap", &cUnit::sDTI);
    registerClass<uEnvMap>("uEnvMap", &cUnit::sDTI);
    registerClass<uLightShaft>("uLightShaft", &cUnit::sDTI);
    registerClass<uMirror>("uMirror", &cUnit::sDTI);
    registerClass<uWater>("uWater", &cUnit::sDTI);
    // The other environment classes: not built yet.
}

// Needs no flag of its own because both runs guard themselves. If the early run has already been
// called, this adds just the late rows.
void registerEnvironmentClasses() {
    registerEnvironmentEarlyClasses();
    registerEnvironmentLateClasses();
}
