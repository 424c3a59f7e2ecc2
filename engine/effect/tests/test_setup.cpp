#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/effect_classes.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/scene_classes.h"

// The classes are registered first, as in the programs: the resource manager finds the resource
// classes (and their extensions) below cResource when it is built.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    // The environment runs as the game has them: the camera and projection effects between.
    registerEnvironmentEarlyClasses();
    registerEffectEnvironmentClasses();
    registerEnvironmentLateClasses();
    registerEffectClasses();
    return true;
}
