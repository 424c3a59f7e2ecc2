/*
 * Builds a shape object with default values for a shape type number. createGeometry picks the
 * class, makeShape allocates it and runs the given lambda to fill in its record, and the result
 * comes back as a DvGeometry pointer. Null comes back for an unknown type and for a failed
 * allocation alike, so a caller has to test the pointer in both cases.
 */
#include "engine/geometry/geometry_shapes.h"

namespace {

constexpr f32 kDefaultShapeSize = 100.0f;

Vector3 shapePoint(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

// The new-expression gives null when the class's allocator has no memory.
template <class Shape, class Fill> DvGeometry* makeShape(Fill fill) {
    Shape* shape = new Shape;
    // The fill writes through a reference, so it must not run on a null shape.
    if (shape)
        fill(*shape);
    return shape;
}

} // namespace

DvGeometry* createGeometry(u32 type) {
    const Vector3 origin = shapePoint(0.0f, 0.0f, 0.0f);
    const Vector3 up = shapePoint(0.0f, 1.0f, 0.0f);
    switch (type) {
    case GeomType::Line:
        return makeShape<DvGeomLine>([&](DvGeomLine& s) { s.mLine = {origin, up}; });
    case GeomType::LineSegment:
        return makeShape<DvGeomLineSegment>([&](DvGeomLineSegment& s) {
            s.mLineSegment = {origin, shapePoint(kDefaultShapeSize, 0.0f, 0.0f)};
        });
    case GeomType::Ray:
        return makeShape<DvGeomRay>([&](DvGeomRay& s) { s.mRay = {origin, up}; });
    case GeomType::Plane:
        // Normal +y with offset 0 is the plane y = 0.
        return makeShape<DvGeomPlane>([](DvGeomPlane& s) { s.mPlane = {Float3{0.0f, 1.0f, 0.0f}, 0.0f}; });
    case GeomType::Sphere:
        return makeShape<DvGeomSphere>([](DvGeomSphere& s) { s.mSphere = {Float3{}, kDefaultShapeSize}; });
    case GeomType::Capsule:
        return makeShape<DvGeomCapsule>([&](DvGeomCapsule& s) {
            // The radius equals the axis length, so the round ends make the capsule span y from
            // -100 to 200.
            s.mCapsule = {origin, shapePoint(0.0f, kDefaultShapeSize, 0.0f), kDefaultShapeSize};
        });
    case GeomType::AABB:
        return makeShape<DvGeomAABB>([](DvGeomAABB& s) {
            s.mAABB = {shapePoint(-kDefaultShapeSize, -kDefaultShapeSize, -kDefaultShapeSize),
                       shapePoint(kDefaultShapeSize, kDefaultShapeSize, kDefaultShapeSize)};
        });
    case GeomType::OBB:
        return makeShape<DvGeomOBB>([](DvGeomOBB& s) {
            // An identity frame with the extent as half sizes gives the same cube as the AABB
            // case, 200 along each edge.
            s.mOBB.coord = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            s.mOBB.extent = shapePoint(kDefaultShapeSize, kDefaultShapeSize, kDefaultShapeSize);
        });
    case GeomType::Cylinder:
        return makeShape<DvGeomCylinder>([&](DvGeomCylinder& s) {
            s.mCylinder = {origin, shapePoint(0.0f, kDefaultShapeSize, 0.0f), kDefaultShapeSize};
        });
    case GeomType::Triangle:
        return makeShape<DvGeomTriangle>([&](DvGeomTriangle& s) {
            s.mTriangle = {origin, shapePoint(0.0f, kDefaultShapeSize, 0.0f),
                           shapePoint(kDefaultShapeSize, 0.0f, 0.0f)};
        });
    case GeomType::LineSegment4:
        // An empty fill leaves the object as its constructor made it.
        return makeShape<DvGeomLineSegment4>([](DvGeomLineSegment4&) {});
    case GeomType::AABB4:
        return makeShape<DvGeomAABB4>([](DvGeomAABB4&) {});
    case GeomType::LineSweptSphere:
        return makeShape<DvGeomLineSweptSphere>([&](DvGeomLineSweptSphere& s) {
            // Both axis ends coincide, so the shape starts out as a ball of radius 100.
            s.mCapsule = {origin, origin, kDefaultShapeSize};
        });
    default:
        return nullptr;
    }
}
