#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_system.h"

#include <gtest/gtest.h>

// The classes are registered first, as in the game program.
int main(int argc, char** argv) {
    registerCoreClasses();
    registerAppClasses();
    registerVarikaSystemClass();
    registerVarikaOverlayClass();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
