#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/navigation/navigation_classes.h"

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerNavigationClasses();
    return true;
}
