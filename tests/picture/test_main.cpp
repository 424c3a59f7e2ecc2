#include "game/shell/class_registration.h"

#include <gtest/gtest.h>

// Every class is registered first, as in the game.
int main(int argc, char** argv) {
    registerAllClasses();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
