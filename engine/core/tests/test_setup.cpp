#include "engine/core/classes/core_classes.h"
#include "tests/support/test_setup.h"

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    return true;
}
