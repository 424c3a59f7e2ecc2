#include "engine/model/model_classes.h"

#include "engine/model/grass_wind.h"

void registerModelClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The model units, motion, constraints, soft bodies, swing models and grass: not built yet.
    // The winds' own base, the grass effect, is not built either: they sit under cUnit until it is.
    registerClass<uGrassWind>("uGrassWind", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // uGrassWind::cSwingParameters: not built yet.
    registerClass<uGrassWindDirection>("uGrassWindDirection", &uGrassWind::sDTI);
    registerClass<uGrassWindPoint>("uGrassWindPoint", &uGrassWind::sDTI);
    registerClass<uGrassWindLine>("uGrassWindLine", &uGrassWind::sDTI);
    registerClass<uGrassWindGlobal>("uGrassWindGlobal", &uGrassWind::sDTI);
    // The other vegetation classes: not built yet.
    sScene::setWindHooks(&uGrassWind::kSceneHooks);
}
