#include "engine/scene/lighting/shadow.h"

#include "engine/render/scene_system/scene_system.h"

DV_DEFINE_ABSTRACT_CLASS(uShadow)
DV_DEFINE_ABSTRACT_CLASS(uShadowRegion)

uShadow::uShadow() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uShadow::~uShadow() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uShadow::getSortKey(s32* category, s32* priority) {
    *category = kSceneShadow;
    *priority = 0;
}

bool uShadow::affectsReceiver(cUnit*) {
    return true;
}

void uShadow::applyShadow(cDraw*, bool, bool) {}

void uShadow::bindCascade(cDraw*, u32) {}

void clearCascadeParameters(cDraw*, u32) {}

uShadowRegion::uShadowRegion() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uShadowRegion::getSortKey(s32* category, s32* priority) {
    *category = kSceneShadowRegion;
    *priority = 0;
}

f32 uShadowRegion::getIntensity(const f32*) {
    return 0.0f;
}
