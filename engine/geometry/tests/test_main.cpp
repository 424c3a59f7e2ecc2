#include "engine/core/classes/core_classes.h"
#include "engine/geometry/geometry_classes.h"

#include <gtest/gtest.h>

// Replaces gtest's main: the classes are registered first, as in the programs.
int main(int argc, char** argv) {
    registerCoreClasses();
    registerGeometryClasses();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
