#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"

// The classes are registered first, as in a program that runs a session; the network system is a
// system of the application layer.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    return true;
}
