#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/system/dv_registry.h"
#include "engine/view/view_classes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// The classes are registered first, as in the programs. The settings object
// takes its "config.ini" from the folder the process starts in, and CTest runs many of these
// processes side by side in one folder: each starts in a folder of its own instead.
namespace {

TempFolder* gpStartFolder = nullptr;
ScopedEnv* gpTemporaryRoot = nullptr;
pid_t gStartProcess = 0;

// Also on an exit() from inside a test (the shell's own exit paths). A forked death-test child
// leaves its parent's folder alone.
void removeStartFolder() {
    if (::getpid() != gStartProcess)
        return;
    delete gpTemporaryRoot;
    gpTemporaryRoot = nullptr;
    delete gpStartFolder;
    gpStartFolder = nullptr;
}

} // namespace

bool testProgramSetup() {
    gpStartFolder = new TempFolder("engine-app-tests");
    if (gpStartFolder->path().empty())
        return false;
    gStartProcess = ::getpid();
    std::atexit(removeStartFolder);
    // Every temporary folder of the run, also those of death-test children that end without
    // cleaning up, lives inside the start folder and goes with it.
    gpTemporaryRoot = new ScopedEnv("TMPDIR", gpStartFolder->path());
    std::filesystem::current_path(gpStartFolder->root());
    globalRegistry(); // its settings path is taken here, once

    registerCoreClasses();
    registerAppClasses();
    registerViewClasses();
    registerAppTestClasses();
    recordRegistrationOrder();
    return true;
}
