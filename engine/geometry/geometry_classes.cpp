// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/geometry/geometry_classes.h"

#include "engine/core/memory/allocator.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/gjk_simplex.h"

void registerGeometryClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    DvCollisionGjk::sDTI.construct("DvCollisionGjk", &DvObject::sDTI,
                                   static_cast<u32>(sizeof(DvCollisionGjk)), 0, 0, kMemCollision);
    registerClass<DvGeometry>("DvGeometry", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<DvGeomConvex>("DvGeomConvex", &DvGeometry::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<DvGeomSphere>("DvGeomSphere", &DvGeomConvex::sDTI);
    registerClass<DvGeomOBB>("DvGeomOBB", &DvGeomConvex::sDTI);
    registerClass<DvGeomCapsule>("DvGeomCapsule", &DvGeomConvex::sDTI);
    registerClass<DvGeomAABB>("DvGeomAABB", &DvGeomConvex::sDTI);
    registerClass<DvGeomLineSegment>("DvGeomLineSegment", &DvGeomConvex::sDTI);
    registerClass<DvGeomTriangle>("DvGeomTriangle", &DvGeomConvex::sDTI);
    registerClass<DvGeomCylinder>("DvGeomCylinder", &DvGeomConvex::sDTI);
    registerClass<DvGeomLineSweptSphere>("DvGeomLineSweptSphere", &DvGeomCapsule::sDTI);
    registerClass<DvGeomAABB4>("DvGeomAABB4", &DvGeometry::sDTI);
    registerClass<DvGeomRay>("DvGeomRay", &DvGeometry::sDTI);
    registerClass<DvGeomRayY>("DvGeomRayY", &DvGeometry::sDTI);
    registerClass<DvGeomLineSegment4>("DvGeomLineSegment4", &DvGeomConvex::sDTI);
    registerClass<DvGeomLine>("DvGeomLine", &DvGeometry::sDTI);
    registerClass<DvGeomPlane>("DvGeomPlane", &DvGeometry::sDTI);
    registerClass<DvGeomPlaneXZ>("DvGeomPlaneXZ", &DvGeometry::sDTI);
}
