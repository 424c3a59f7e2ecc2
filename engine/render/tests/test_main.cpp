#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/render/execution/render_system.h"

#include <gtest/gtest.h>

// The classes are registered first, as in the programs.
int main(int argc, char** argv) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
