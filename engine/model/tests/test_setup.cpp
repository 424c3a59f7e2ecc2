#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/lighting/scene_selections.h"

// The materials of base_model_shading_test.cpp.
void registerBaseModelShadingTestClasses();

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    // The tiny chain's collision nodes make geometry entries of the collision classes.
    registerCollisionClasses();
    registerBaseModelShadingTestClasses();
    // The view models' lights are chosen by the scene library's selections, as in the programs.
    sScene::setSelectionHooks(&kSceneSelectionHooks);
    return true;
}
