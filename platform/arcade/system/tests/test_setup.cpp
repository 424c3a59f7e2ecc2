#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_system.h"

// The classes are registered first, as in the game program.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerVarikaSystemClass();
    registerVarikaOverlayClass();
    return true;
}
