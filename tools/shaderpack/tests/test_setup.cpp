#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/render/execution/render_system.h"

// The classes are registered first, as in the tool.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    return true;
}
