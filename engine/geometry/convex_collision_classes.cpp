// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/geometry/convex_collision_classes.h"

#include "engine/geometry/convex_hull.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/grid_collision.h"
#include "engine/geometry/mpr_casts.h"
#include "engine/geometry/static_bvh.h"

void registerConvexCollisionClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<DvCollisionMpr>("DvCollisionMpr", &DvObject::sDTI);
    // The node's parent record is registered with the collision system's classes; it keeps the node.
    registerClass<cDynamicBVHCollision::Node>("cDynamicBVHCollision::Node",
                                              &nCollision::cAllocaterIntermediate::sDTI);
    registerClass<cDynamicBVHCollision>("cDynamicBVHCollision", &DvObject::sDTI);
    registerClass<cBVHCollision::cWorkBuildOnlineFast>("cBVHCollision::cWorkBuildOnlineFast",
                                                       &DvObject::sDTI);
    registerClass<cBVHCollision>("cBVHCollision", &DvObject::sDTI);
    registerClass<cGridCollision>("cGridCollision", &DvObject::sDTI);
    registerClass<cGeomConvexHull>("cGeomConvexHull", &DvGeomConvex::sDTI);
    registerClass<rConvexHull>("rConvexHull", &cResource::sDTI);
}
