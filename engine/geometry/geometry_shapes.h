#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/geometry_types.h"
#include "engine/core/math/math_types.h"

#include <cstddef>

// The engine's shape classes. Each object is the DvGeometry header followed by its record, a member
// named after the shape at DvGeometry::kShapeDataOffset; every vector of a record is four floats,
// the fourth 0. Objects come from their class's allocator (16-byte aligned) and go back to it.
// A shape belongs to its owner's thread.

// The kind code of a shape, kept in DvGeometry::mType.
namespace GeomType {
inline constexpr u32 Line = 0;
inline constexpr u32 LineSegment = 2;
inline constexpr u32 Ray = 3;
inline constexpr u32 Plane = 4;
inline constexpr u32 Sphere = 5;
inline constexpr u32 Capsule = 6;
inline constexpr u32 AABB = 7;
inline constexpr u32 OBB = 8;
inline constexpr u32 Cylinder = 9;
inline constexpr u32 Triangle = 11;
inline constexpr u32 LineSegment4 = 17;
inline constexpr u32 AABB4 = 18;
inline constexpr u32 LineSweptSphere = 19;
inline constexpr u32 RayY = 21;
} // namespace GeomType

// The contact record that shape tests fill (defined with the collision tests).
struct GeomContact;

// The base of every shape: the kind code, one word for the next base class, then the shape's
// record, 16-byte aligned, as the subclass's first member.
class DvGeometry : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(DvGeometry)
public:
    // Where a shape's record starts in its object.
    static constexpr std::size_t kShapeDataOffset = 16;

    const void* shapeData() const { return reinterpret_cast<const u8*>(this) + kShapeDataOffset; }

    u32 mType;

protected:
    explicit DvGeometry(u32 type) : mType(type) {}
};

// The base of the convex shapes: a collision margin and their tests against the four solid kinds,
// each given the partner's record. A test a class does not implement returns false and writes
// nothing. Objects are freed to the allocator of DvGeomConvex's memory category.
class DvGeomConvex : public DvGeometry {
    DV_DECLARE_ABSTRACT_CLASS(DvGeomConvex)
public:
    static constexpr f32 kDefaultMargin = 0.04f;

    // In this slot order: OBB, AABB, capsule, sphere. `result` may be null.
    virtual bool shapeTestOBB(const void* obb, GeomContact* result);
    virtual bool shapeTestAABB(const void* aabb, GeomContact* result);
    virtual bool shapeTestCapsule(const void* capsule, GeomContact* result);
    virtual bool shapeTestSphere(const void* sphere, GeomContact* result);

    // Runs the test for `geometry`'s kind with its record: sphere, capsule, AABB and OBB to their
    // own tests, a line-swept sphere to the capsule test without a result; false for other kinds.
    bool dispatchConvexShapeTest(const DvGeometry* geometry, GeomContact* result);

    f32 mMargin;

protected:
    explicit DvGeomConvex(u32 type) : DvGeometry(type), mMargin(kDefaultMargin) {}
};

static_assert(sizeof(DvGeomConvex) == DvGeometry::kShapeDataOffset,
              "a shape's record follows the convex header directly");

// ---- records ----

// Centre and radius, the radius in the centre's fourth place.
struct alignas(16) SphereRecord {
    Float3 pos;
    f32 r = 0.0f;
};

// Rows 0-2 the box's unit axes, row 3 its centre (fourth component 1); half extents along the axes.
struct alignas(16) ObbRecord {
    Matrix44 coord;
    Vector3 extent;
};

// End-sphere centres and the radius; the cylinder keeps its end-disc centres the same way.
struct alignas(16) CapsuleRecord {
    Vector3 p0;
    Vector3 p1;
    f32 r = 0.0f;
};

struct alignas(16) AabbRecord {
    Vector3 minpos;
    Vector3 maxpos;
};

struct alignas(16) SegmentRecord {
    Vector3 p0;
    Vector3 p1;
};

struct alignas(16) TriangleRecord {
    Vector3 p0;
    Vector3 p1;
    Vector3 p2;
};

// A ray or a line: a point on it and its unit direction.
struct alignas(16) RayRecord {
    Vector3 from;
    Vector3 dir;
};

// A ray along y: points from + (0, t dir, 0), dir the signed extent.
struct alignas(16) RayYRecord {
    Vector3 from;
    f32 dir = 0.0f;
};

// The plane n . x + d = 0, n a unit vector.
struct alignas(16) PlaneRecord {
    Float3 n;
    f32 d = 0.0f;
};

// Four boxes side by side: lane i of each vector belongs to box i.
struct alignas(16) Aabb4Record {
    f32 minX[4] = {};
    f32 minY[4] = {};
    f32 minZ[4] = {};
    f32 maxX[4] = {};
    f32 maxY[4] = {};
    f32 maxZ[4] = {};
};

static_assert(sizeof(SphereRecord) == 16 && sizeof(PlaneRecord) == 16);
static_assert(sizeof(ObbRecord) == 80 && sizeof(CapsuleRecord) == 48 && sizeof(AabbRecord) == 32);
static_assert(sizeof(SegmentRecord) == 32 && sizeof(TriangleRecord) == 48 && sizeof(RayRecord) == 32);
static_assert(sizeof(Aabb4Record) == 96 && sizeof(RayYRecord) == 32);

// ---- convex shapes (margin 0.04) ----
// Constructors zero the record.

class DvGeomSphere : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomSphere)
public:
    DvGeomSphere() : DvGeomConvex(GeomType::Sphere) {}
    SphereRecord mSphere;
};

class DvGeomOBB : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomOBB)
public:
    DvGeomOBB() : DvGeomConvex(GeomType::OBB) {}
    ObbRecord mOBB;
};

class DvGeomCapsule : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomCapsule)
public:
    DvGeomCapsule() : DvGeomConvex(GeomType::Capsule) {}
    CapsuleRecord mCapsule;

protected:
    explicit DvGeomCapsule(u32 type) : DvGeomConvex(type) {}
};

// A sphere of radius r moving from p0 to p1: the capsule's record.
class DvGeomLineSweptSphere : public DvGeomCapsule {
    DV_DECLARE_CLASS(DvGeomLineSweptSphere)
public:
    DvGeomLineSweptSphere() : DvGeomCapsule(GeomType::LineSweptSphere) {}
};

class DvGeomAABB : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomAABB)
public:
    DvGeomAABB() : DvGeomConvex(GeomType::AABB) {}
    AabbRecord mAABB;
};

class DvGeomLineSegment : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomLineSegment)
public:
    DvGeomLineSegment() : DvGeomConvex(GeomType::LineSegment) {}
    SegmentRecord mLineSegment;
};

class DvGeomTriangle : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomTriangle)
public:
    DvGeomTriangle() : DvGeomConvex(GeomType::Triangle) {}
    TriangleRecord mTriangle;
};

class DvGeomCylinder : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomCylinder)
public:
    DvGeomCylinder() : DvGeomConvex(GeomType::Cylinder) {}
    CapsuleRecord mCylinder;
};

// A data carrier for tests of four segments at once. Its record names DvGeomConvex as the parent,
// so it derives from it here too (a kind test never mistakes it for something it is not); it has
// no shape tests of its own.
class DvGeomLineSegment4 : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomLineSegment4)
public:
    DvGeomLineSegment4() : DvGeomConvex(GeomType::LineSegment4) {}
    alignas(16) LineSegment4 mLineSegment4; // lane i: segment i, start x, y, z then end x, y, z
};

// ---- shapes without a margin ----

class DvGeomAABB4 : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomAABB4)
public:
    DvGeomAABB4() : DvGeometry(GeomType::AABB4) {}
    Aabb4Record mAABB4;
};

class DvGeomRay : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomRay)
public:
    DvGeomRay() : DvGeometry(GeomType::Ray) {}
    RayRecord mRay;
};

class DvGeomLine : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomLine)
public:
    DvGeomLine() : DvGeometry(GeomType::Line) {}
    RayRecord mLine;
};

// A ray along y from `from`, upwards for an extent >= 0, downwards below 0.
class DvGeomRayY : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomRayY)
public:
    DvGeomRayY() : DvGeometry(GeomType::RayY) {}
    RayYRecord mRayY;
};

class DvGeomPlane : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomPlane)
public:
    DvGeomPlane() : DvGeometry(GeomType::Plane) {}
    PlaneRecord mPlane;
};

// A new shape of the kind `type` with its default form (a line, segment or ray from the origin, a
// unit normal, 100 for radii, half extents and lengths), from its class's allocator. Null for a code
// with no shape here (0, 10, 12 to 16, 20 and above) and when the allocator gives no memory. The
// caller deletes it.
DvGeometry* createGeometry(u32 type);
