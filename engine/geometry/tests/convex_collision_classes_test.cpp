/*
 * Checks the run-time class records of the collision classes: their names, parents, sibling order,
 * lookup by id and the objects they create. Classes that are fully registered go through a table
 * and expectRegisteredClass(), while those whose base is registered elsewhere are only checked for
 * name and links. Objects made through a record belong to the test, which deletes them.
 */
#include "engine/geometry/convex_collision_classes.h"

#include "engine/core/tests/core_test_support.h"
#include "engine/geometry/convex_hull.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/grid_collision.h"
#include "engine/geometry/mpr_casts.h"
#include "engine/geometry/static_bvh.h"

#include <gtest/gtest.h>

namespace {

TEST(ConvexCollisionClasses, AreRegisteredInOrderWithFactories) {
    const RegisteredClass cases[] = {
        {"cDynamicBVHCollision", &cDynamicBVHCollision::sDTI, &DvObject::sDTI, true},
        {"cBVHCollision::cWorkBuildOnlineFast", &cBVHCollision::cWorkBuildOnlineFast::sDTI, &DvObject::sDTI,
         true},
        {"cBVHCollision", &cBVHCollision::sDTI, &DvObject::sDTI, true},
        {"cGridCollision", &cGridCollision::sDTI, &DvObject::sDTI, true},
    };
    for (const RegisteredClass& c : cases)
        expectRegisteredClass(c);
    // Sibling links follow the order of registration, so moving a class within the registration
    // breaks this chain.
    EXPECT_EQ(cDynamicBVHCollision::sDTI.nextSibling(), &cBVHCollision::cWorkBuildOnlineFast::sDTI);
    EXPECT_EQ(cBVHCollision::cWorkBuildOnlineFast::sDTI.nextSibling(), &cBVHCollision::sDTI);
    EXPECT_EQ(cBVHCollision::sDTI.nextSibling(), &cGridCollision::sDTI);

    // The node waits under its base's record, which the collision system registers.
    const DvDTI& node = cDynamicBVHCollision::Node::sDTI;
    EXPECT_STREQ(node.name(), "cDynamicBVHCollision::Node");
    EXPECT_EQ(node.parent(), &nCollision::cAllocaterIntermediate::sDTI);
    EXPECT_EQ(nCollision::cAllocaterIntermediate::sDTI.firstChild(), &node);
    // The id is the CRC of the class name, started from all ones, with the top bit cleared.
    // Renaming a class therefore changes its id.
    EXPECT_EQ(DvDTI::findById(crc32Update(node.name(), 0xFFFFFFFFu) & 0x7FFFFFFFu), &node);

    // A braced list in a range-for needs one element type, which the casts to DvDTI* provide.
    for (DvDTI* record :
         {static_cast<DvDTI*>(&cDynamicBVHCollision::Node::sDTI),
          static_cast<DvDTI*>(&cDynamicBVHCollision::sDTI),
          static_cast<DvDTI*>(&cBVHCollision::cWorkBuildOnlineFast::sDTI),
          static_cast<DvDTI*>(&cBVHCollision::sDTI), static_cast<DvDTI*>(&cGridCollision::sDTI)}) {
        DvObject* object = record->newInstance();
        ASSERT_NE(object, nullptr) << record->name();
        // The object must report the very record that made it, which fails if a class inherits
        // getDTI() from its base.
        EXPECT_EQ(object->getDTI(), record);
        delete object;
    }
    // The links above show the classes are already registered; this further call must not append
    // anything after the last one.
    registerConvexCollisionClasses();
    EXPECT_EQ(cGridCollision::sDTI.nextSibling(), nullptr);
}

TEST(ConvexCollisionClasses, MprStateAndHullClasses) {
    const RegisteredClass cases[] = {
        {"DvCollisionMpr", &DvCollisionMpr::sDTI, &DvObject::sDTI, true},
        {"cGeomConvexHull", &cGeomConvexHull::sDTI, &DvGeomConvex::sDTI, true},
    };
    for (const RegisteredClass& c : cases)
        expectRegisteredClass(c);
    // The resource waits under its base's record, which the application layer registers.
    EXPECT_STREQ(rConvexHull::sDTI.name(), "rConvexHull");
    EXPECT_EQ(rConvexHull::sDTI.parent(), &cResource::sDTI);
    // The registry's MPR object carries the casts' settings.
    DvObject* mpr = DvCollisionMpr::sDTI.newInstance();
    ASSERT_NE(mpr, nullptr);
    // The cast fits because this class's own record made the object. Both values must be in place
    // straight after creation, with no setup call.
    EXPECT_EQ(static_cast<DvCollisionMpr*>(mpr)->mTolerance, 0.001f);
    EXPECT_EQ(static_cast<DvCollisionMpr*>(mpr)->mIterationLimit, 64u);
    delete mpr;
    DvObject* hull = cGeomConvexHull::sDTI.newInstance();
    ASSERT_NE(hull, nullptr);
    // The shape type must likewise come from creation itself.
    EXPECT_EQ(static_cast<cGeomConvexHull*>(hull)->mType, GeomType::ConvexHull);
    EXPECT_EQ(static_cast<cGeomConvexHull*>(hull)->mMargin, 0.04f);
    delete hull;
}

} // namespace
