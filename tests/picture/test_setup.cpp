#include "tests/support/test_setup.h"
#include "game/shell/class_registration.h"

// Every class is registered first, as in the game.
bool testProgramSetup() {
    registerAllClasses();
    return true;
}
