#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/sound/sound_classes.h"

#include <gtest/gtest.h>

// The classes are registered first, as in the programs.
int main(int argc, char** argv) {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
