#include "tests/support/test_setup.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"
#include "engine/network/tests/remote_call_probe.h"

// The classes are registered first, as in the programs; then the probes the remote-call tests name.
bool testProgramSetup() {
    registerCoreClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    remote_call_probe::registerProbeClasses();
    return true;
}
