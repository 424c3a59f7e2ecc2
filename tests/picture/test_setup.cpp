#include "game/shell/class_registration.h"
#include "tests/support/test_setup.h"

// Every class is registered first, as in the game.
bool testProgramSetup() {
    registerAllClasses();
    return true;
}
