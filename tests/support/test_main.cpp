#include "tests/support/test_setup.h"

#include <gtest/gtest.h>

// The default for programs without a setup of their own; a program's definition replaces it.
__attribute__((weak)) bool testProgramSetup() {
    return true;
}

// The one main of every test program.
int main(int argc, char** argv) {
    if (!testProgramSetup())
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
