#include "engine/model/model_classes.h"

#include "engine/model/base/model_resource.h"
#include "engine/model/grass_wind.h"
#include "engine/model/model_unit.h"

void registerModelClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<rModel>("rModel", &cResource::sDTI);
    // Of the model units only uModel and its base are built; the rows between them (uBaseModel) are
    // not, so uModel sits directly under uCoord until they are.
    registerClass<uModel>("uModel", &uCoord::sDTI);
    registerClass<uCoord>("uCoord", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The motion, constraints, soft bodies, swing models and grass: not built yet.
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
