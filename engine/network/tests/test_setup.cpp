#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"
#include "engine/network/tests/remote_call_probe.h"

// The classes are registered first, as in the programs; then the probes the remote-call tests name.
bool testProgramSetup() {
    registerCoreClasses();
    // The network system and the storage unit derive from the application layer's bases.
    registerAppClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    remote_call_probe::registerProbeClasses();
    return true;
}
