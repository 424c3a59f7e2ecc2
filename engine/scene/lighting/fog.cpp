#include "engine/scene/lighting/fog.h"

#include "engine/render/scene_system/scene_system.h"

DV_DEFINE_ABSTRACT_CLASS(uFog)

uFog::uFog() {
    setDrawMode(1);
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uFog::~uFog() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uFog::getSortKey(s32* category, s32* priority) {
    *category = kSceneFog;
    *priority = 0;
}

void uFog::applyFog(cDraw*) {}
