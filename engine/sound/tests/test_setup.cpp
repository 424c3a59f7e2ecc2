#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/sound/sound_classes.h"

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    return true;
}
