#include "tests/support/test_setup.h"
#include "engine/core/classes/core_classes.h"

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    return true;
}
