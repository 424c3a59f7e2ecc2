#include "engine/geometry/geometry_shapes.h"

DV_DEFINE_ABSTRACT_CLASS(DvGeometry)
DV_DEFINE_ABSTRACT_CLASS(DvGeomConvex)

bool DvGeomConvex::shapeTestOBB(const void*, GeomContact*) {
    return false;
}

bool DvGeomConvex::shapeTestAABB(const void*, GeomContact*) {
    return false;
}

bool DvGeomConvex::shapeTestCapsule(const void*, GeomContact*) {
    return false;
}

bool DvGeomConvex::shapeTestSphere(const void*, GeomContact*) {
    return false;
}

bool DvGeomConvex::dispatchConvexShapeTest(const DvGeometry* geometry, GeomContact* result) {
    const void* data = geometry->shapeData();
    switch (geometry->mType) {
    case GeomType::Sphere:
        return shapeTestSphere(data, result);
    case GeomType::Capsule:
        return shapeTestCapsule(data, result);
    case GeomType::AABB:
        return shapeTestAABB(data, result);
    case GeomType::OBB:
        return shapeTestOBB(data, result);
    case GeomType::LineSweptSphere:
        // Its record begins with the capsule's.
        return shapeTestCapsule(data, nullptr);
    default:
        return false;
    }
}

DV_DEFINE_CLASS(DvGeomSphere)
DV_DEFINE_CLASS(DvGeomOBB)
DV_DEFINE_CLASS(DvGeomCapsule)
DV_DEFINE_CLASS(DvGeomLineSweptSphere)
DV_DEFINE_CLASS(DvGeomAABB)
DV_DEFINE_CLASS(DvGeomLineSegment)
DV_DEFINE_CLASS(DvGeomTriangle)
DV_DEFINE_CLASS(DvGeomCylinder)
DV_DEFINE_CLASS(DvGeomLineSegment4)
DV_DEFINE_CLASS(DvGeomAABB4)
DV_DEFINE_CLASS(DvGeomRay)
DV_DEFINE_CLASS(DvGeomRayY)
DV_DEFINE_CLASS(DvGeomLine)
DV_DEFINE_CLASS(DvGeomPlane)
