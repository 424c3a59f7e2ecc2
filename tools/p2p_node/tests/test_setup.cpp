#include "tests/support/test_setup.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"

// The classes are registered first, as in a program that runs a session.
bool testProgramSetup() {
    registerCoreClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    return true;
}
