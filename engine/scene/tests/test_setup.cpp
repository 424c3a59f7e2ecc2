#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/scene_classes.h"
#include "engine/view/view_classes.h"

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerViewClasses();
    registerRenderClasses();
    registerSceneClasses();
    // The swing parameters the water unit embeds (and saves) are the model library's.
    registerModelClasses();
    registerLightClasses();
    registerEnvironmentClasses();
    return true;
}
