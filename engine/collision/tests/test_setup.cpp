/*
 * Supplies testProgramSetup, which runs nine registration functions in a fixed sequence, core
 * classes first and the copy test classes last, and then returns true whatever happened, since no
 * result of those calls is looked at.
 */
#include "tests/support/test_setup.h"
#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/collision/tests/copy_test_classes.h"
#include "engine/collision/units/collision_unit_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/geometry/convex_collision_classes.h"
#include "engine/geometry/geometry_classes.h"
#include "engine/model/model_classes.h"
#include "engine/sound/sound_classes.h"

// The classes are registered first, as in the programs.
bool testProgramSetup() {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    registerModelClasses();
    registerCollisionClasses();
    registerGeometryClasses();
    registerConvexCollisionClasses();
    registerCollisionUnitClasses();
    registerCopyTestClasses();
    return true;
}
