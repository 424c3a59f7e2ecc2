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
inline constexpr u32 Line = 1;
inline constexpr u32 LineSegment = 2;
inline constexpr u32 Ray = 3;
inline constexpr u32 Plane = 4;
inline constexpr u32 Sphere = 5;
inline constexpr u32 Capsule = 6;
inline constexpr u32 AABB = 7;
inline constexpr u32 OBB = 8;
inline constexpr u32 Cylinder = 9;
inline constexpr u32 ConvexHull = 10;
inline constexpr u32 Triangle = 11;
inline constexpr u32 LineSegment4 = 17;
inline constexpr u32 AABB4 = 18;
inline constexpr u32 LineSweptSphere = 19;
inline constexpr u32 PlaneXZ = 20;
inline constexpr u32 RayY = 21;
} // namespace GeomType

// The contact record that shape tests fill (defined with the collision tests).
struct GeomContact;
class StreamReader;
class StreamWriter;
struct SphereRecord;
struct ObbRecord;
struct CapsuleRecord;
struct CylinderRecord;
struct AabbRecord;
struct SegmentRecord;
struct TriangleRecord;
struct RayRecord;
struct LineRecord;
struct PlaneRecord;

// The base of every shape: the kind code, one word for the next base class, then the shape's
// record, 16-byte aligned, as the subclass's first member.
//
// The pair operations take the partner's record (a horizontal plane as its height, a point as a
// vector); every output pointer may be null. A class that does not implement one returns false and
// writes nothing. A line-swept sphere is passed to the capsule overloads.
class DvGeometry : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(DvGeometry)
public:
    // Where a shape's record starts in its object.
    static constexpr std::size_t kShapeDataOffset = 16;

    const void* shapeData() const { return reinterpret_cast<const u8*>(this) + kShapeDataOffset; }

    // "mType", never serialised.
    void registerProperties(DvPropertyList* list) override;

    // The record's stream form; nothing by default.
    virtual void read(StreamReader& reader);
    virtual void write(StreamWriter& writer);
    // The box (-1, -1, -1)-(1, 1, 1) and the unit sphere at the origin by default. Return `out`.
    virtual AabbRecord* getAABB(AabbRecord* out);
    virtual SphereRecord* getBoundingSphere(SphereRecord* out);
    virtual bool isDegenerate();
    // From a source shape of the same class; nothing by default.
    virtual void setTransformed(const DvGeometry* source, const Matrix44& transform);
    virtual void copyFrom(const DvGeometry* source);

    // Overlap or touch, partners in this slot order.
    virtual bool isHit(const CylinderRecord& cylinder);
    virtual bool isHit(const TriangleRecord& triangle);
    virtual bool isHit(const f32& planeXZHeight);
    virtual bool isHit(const PlaneRecord& plane);
    virtual bool isHit(const ObbRecord& obb);
    virtual bool isHit(const AabbRecord& aabb);
    virtual bool isHit(const CapsuleRecord& capsule);
    virtual bool isHit(const SphereRecord& sphere);
    virtual bool isHit(const SegmentRecord& segment);
    virtual bool isHit(const RayRecord& ray);
    virtual bool isHit(const LineRecord& line);
    virtual bool isHit(const Vector3& point);

    // The overlap test that also fills this shape's contact record.
    virtual bool checkContact(const TriangleRecord& triangle, GeomContact* out);
    virtual bool checkContact(const f32& planeXZHeight, GeomContact* out);
    virtual bool checkContact(const PlaneRecord& plane, GeomContact* out);
    virtual bool checkContact(const ObbRecord& obb, GeomContact* out);
    virtual bool checkContact(const AabbRecord& aabb, GeomContact* out);
    virtual bool checkContact(const CapsuleRecord& capsule, GeomContact* out);
    virtual bool checkContact(const SphereRecord& sphere, GeomContact* out);
    virtual bool checkContact(const SegmentRecord& segment, GeomContact* out);
    virtual bool checkContact(const RayRecord& ray, GeomContact* out);
    virtual bool checkContact(const LineRecord& line, GeomContact* out);
    virtual bool checkContact(const Vector3& point, GeomContact* out);

    // The horizontal push out of an overlapping partner.
    virtual bool getPushOutXZ(const ObbRecord& obb, GeomContact* out);
    virtual bool getPushOutXZ(const AabbRecord& aabb, GeomContact* out);
    virtual bool getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out);
    virtual bool getPushOutXZ(const SphereRecord& sphere, GeomContact* out);

    // This shape moving by `motion` against the resting partner; the travel goes into out's toi.
    virtual bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out);
    virtual bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out);
    virtual bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out);
    virtual bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out);
    virtual bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out);
    virtual bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out);
    virtual bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out);

    // Both shapes moving during the same step.
    virtual bool sweepBoth(const CapsuleRecord& capsule, const Vector3* motion, const Vector3* partnerMotion,
                           GeomContact* out, GeomContact* partnerOut);
    virtual bool sweepBoth(const SphereRecord& sphere, const Vector3* motion, const Vector3* partnerMotion,
                           GeomContact* out, GeomContact* partnerOut);

    // The pair operations with a partner known only as a shape: the overload of this shape's
    // family for `other`'s kind, called with its record (a horizontal plane's height in place).
    // A convex-hull partner goes to GJK, for a convex shape of a kind GJK takes; kinds without an
    // overload give false, the records untouched. A line kind swept against: the partner's cast of
    // itself against this shape; two line kinds: false. sweepBothGeometry takes a line-swept-
    // sphere partner as a ball moving along its axis, the partner's motion unused.
    bool isHitGeometry(const DvGeometry* other);
    bool checkContactGeometry(const DvGeometry* other, GeomContact* out);
    bool sweepGeometry(const DvGeometry* other, const Vector3* motion, GeomContact* out);
    bool sweepBothGeometry(const DvGeometry* other, const Vector3* motion, const Vector3* otherMotion,
                           GeomContact* out, GeomContact* otherOut);
    // A sphere, capsule (a line-swept sphere among them), AABB or OBB partner; false otherwise.
    bool getPushOutXZGeometry(const DvGeometry* other, GeomContact* out);

    u32 mType;

protected:
    explicit DvGeometry(u32 type) : mType(type) {}
};

// The base of the convex shapes: a collision margin and the support mapping the GJK and EPA
// routines work with. Objects are freed to the allocator of DvGeomConvex's memory category.
class DvGeomConvex : public DvGeometry {
    DV_DECLARE_ABSTRACT_CLASS(DvGeomConvex)
public:
    static constexpr f32 kDefaultMargin = 0.04f;

    // "mType", then "mMargin", never serialised.
    void registerProperties(DvPropertyList* list) override;

    // getSupport pushed out by the margin along the unit direction; a zero direction adds no
    // margin. Return `out`.
    virtual Vector3* getSupportWithMargin(Vector3* out, const Vector3* direction);
    virtual Vector3* getSupportWithMargin2(Vector3* out, const Vector3* direction);
    // The point farthest along the (unnormalised) direction; the origin by default.
    virtual Vector3* getSupport(Vector3* out, const Vector3* direction);
    // Calls getSupport.
    virtual Vector3* getSupport2(Vector3* out, const Vector3* direction);
    // An interior point; the origin by default.
    virtual Vector3* getCenter(Vector3* out);
    virtual void setMargin(f32 margin);
    virtual f32 getMargin();
    // Change the shape in place; nothing by default.
    virtual void scale(f32 factor);
    virtual void translate(const Vector3* offset);

    // Runs the checkContact overload for `geometry`'s kind with its record: sphere, capsule, AABB
    // and OBB with `result`, a line-swept sphere the capsule's without one; false for other kinds.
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

// End-sphere centres and the radius.
struct alignas(16) CapsuleRecord {
    Vector3 p0;
    Vector3 p1;
    f32 r = 0.0f;
};

// End-disc centres and the radius: the capsule's layout, its own type so the pair operations tell
// the two apart.
struct CylinderRecord : CapsuleRecord {};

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

// A line: the ray's layout, its own type for the pair operations.
struct LineRecord : RayRecord {};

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
static_assert(sizeof(CylinderRecord) == 48 && sizeof(LineRecord) == 32);

// ---- convex shapes (margin 0.04) ----
// Constructors zero the record.

class DvGeomSphere : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomSphere)
public:
    DvGeomSphere() : DvGeomConvex(GeomType::Sphere) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    Vector3* getCenter(Vector3* out) override;
    void translate(const Vector3* offset) override;
    bool isDegenerate() override;
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    void scale(f32 factor) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const CylinderRecord& cylinder) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const f32& planeXZHeight) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const Vector3& point) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool checkContact(const f32& planeXZHeight, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool getPushOutXZ(const ObbRecord& obb, GeomContact* out) override;
    bool getPushOutXZ(const AabbRecord& aabb, GeomContact* out) override;
    bool getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) override;
    bool getPushOutXZ(const SphereRecord& sphere, GeomContact* out) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    bool sweepBoth(const CapsuleRecord& capsule, const Vector3* motion, const Vector3* partnerMotion,
                   GeomContact* out, GeomContact* partnerOut) override;
    bool sweepBoth(const SphereRecord& sphere, const Vector3* motion, const Vector3* partnerMotion,
                   GeomContact* out, GeomContact* partnerOut) override;
    SphereRecord mSphere;
};

class DvGeomOBB : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomOBB)
public:
    DvGeomOBB() : DvGeomConvex(GeomType::OBB) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    Vector3* getCenter(Vector3* out) override;
    void translate(const Vector3* offset) override;
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    void scale(f32 factor) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const CylinderRecord& cylinder) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const Vector3& point) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool checkContact(const f32& planeXZHeight, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) override;
    bool getPushOutXZ(const SphereRecord& sphere, GeomContact* out) override;
    ObbRecord mOBB;
};

class DvGeomCapsule : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomCapsule)
public:
    DvGeomCapsule() : DvGeomConvex(GeomType::Capsule) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    Vector3* getCenter(Vector3* out) override;
    void translate(const Vector3* offset) override;
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    void scale(f32 factor) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const CylinderRecord& cylinder) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const Vector3& point) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool getPushOutXZ(const ObbRecord& obb, GeomContact* out) override;
    bool getPushOutXZ(const AabbRecord& aabb, GeomContact* out) override;
    bool getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) override;
    bool getPushOutXZ(const SphereRecord& sphere, GeomContact* out) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    bool sweepBoth(const CapsuleRecord& capsule, const Vector3* motion, const Vector3* partnerMotion,
                   GeomContact* out, GeomContact* partnerOut) override;
    bool sweepBoth(const SphereRecord& sphere, const Vector3* motion, const Vector3* partnerMotion,
                   GeomContact* out, GeomContact* partnerOut) override;
    CapsuleRecord mCapsule;

protected:
    explicit DvGeomCapsule(u32 type) : DvGeomConvex(type) {}
};

// A sphere of radius r moving from p0 to p1: the capsule's record.
class DvGeomLineSweptSphere : public DvGeomCapsule {
    DV_DECLARE_CLASS(DvGeomLineSweptSphere)
public:
    DvGeomLineSweptSphere() : DvGeomCapsule(GeomType::LineSweptSphere) {}
    // The sweeps move the sphere (p0, r) along p1 - p0 whatever motion they are given.
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    bool sweepBoth(const CapsuleRecord& capsule, const Vector3* motion, const Vector3* partnerMotion,
                   GeomContact* out, GeomContact* partnerOut) override;
    bool sweepBoth(const SphereRecord& sphere, const Vector3* motion, const Vector3* partnerMotion,
                   GeomContact* out, GeomContact* partnerOut) override;
};

class DvGeomAABB : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomAABB)
public:
    DvGeomAABB() : DvGeomConvex(GeomType::AABB) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    Vector3* getCenter(Vector3* out) override;
    void translate(const Vector3* offset) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const CylinderRecord& cylinder) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const Vector3& point) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool checkContact(const f32& planeXZHeight, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) override;
    bool getPushOutXZ(const SphereRecord& sphere, GeomContact* out) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    AabbRecord mAABB;
};

class DvGeomLineSegment : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomLineSegment)
public:
    DvGeomLineSegment() : DvGeomConvex(GeomType::LineSegment) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    bool isDegenerate() override;
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    void translate(const Vector3* offset) override;
    // The thin shapes' contact: whether they touch, and in toi where along this shape.
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const Vector3& point) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const CylinderRecord& cylinder) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool checkContact(const f32& planeXZHeight, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) override;
    SegmentRecord mLineSegment;
};

class DvGeomTriangle : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomTriangle)
public:
    DvGeomTriangle() : DvGeomConvex(GeomType::Triangle) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    Vector3* getCenter(Vector3* out) override;
    void scale(f32 factor) override;
    void translate(const Vector3* offset) override;
    bool isDegenerate() override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const CylinderRecord& cylinder) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const Vector3& point) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    TriangleRecord mTriangle;
};

class DvGeomCylinder : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomCylinder)
public:
    DvGeomCylinder() : DvGeomConvex(GeomType::Cylinder) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void setTransformed(const DvGeometry* source, const Matrix44& transform) override;
    void copyFrom(const DvGeometry* source) override;
    Vector3* getSupport(Vector3* out, const Vector3* direction) override;
    Vector3* getCenter(Vector3* out) override;
    void scale(f32 factor) override;
    void translate(const Vector3* offset) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const CylinderRecord& cylinder) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const Vector3& point) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    CylinderRecord mCylinder;
};

// A data carrier for tests of four segments at once. Its record names DvGeomConvex as the parent,
// so it derives from it here too (a kind test never mistakes it for something it is not); it has
// no shape tests of its own.
class DvGeomLineSegment4 : public DvGeomConvex {
    DV_DECLARE_CLASS(DvGeomLineSegment4)
public:
    DvGeomLineSegment4() : DvGeomConvex(GeomType::LineSegment4) {}
    // Its record only, without "mType".
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void copyFrom(const DvGeometry* source) override;
    alignas(16) LineSegment4 mLineSegment4; // lane i: segment i, start x, y, z then end x, y, z
};

// ---- shapes without a margin ----

class DvGeomAABB4 : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomAABB4)
public:
    DvGeomAABB4() : DvGeometry(GeomType::AABB4) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    AabbRecord* getAABB(AabbRecord* out) override;
    SphereRecord* getBoundingSphere(SphereRecord* out) override;
    void copyFrom(const DvGeometry* source) override;
    Aabb4Record mAABB4;
};

class DvGeomRay : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomRay)
public:
    DvGeomRay() : DvGeometry(GeomType::Ray) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    void copyFrom(const DvGeometry* source) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const Vector3& point) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const CylinderRecord& cylinder) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) override;
    RayRecord mRay;
};

class DvGeomLine : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomLine)
public:
    DvGeomLine() : DvGeometry(GeomType::Line) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    void copyFrom(const DvGeometry* source) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const Vector3& point) override;
    bool isHit(const LineRecord& line) override;
    bool isHit(const RayRecord& ray) override;
    bool isHit(const SegmentRecord& segment) override;
    bool isHit(const SphereRecord& sphere) override;
    bool isHit(const CapsuleRecord& capsule) override;
    bool isHit(const AabbRecord& aabb) override;
    bool isHit(const ObbRecord& obb) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const CylinderRecord& cylinder) override;
    bool checkContact(const Vector3& point, GeomContact* out) override;
    bool checkContact(const LineRecord& line, GeomContact* out) override;
    bool checkContact(const RayRecord& ray, GeomContact* out) override;
    bool checkContact(const SegmentRecord& segment, GeomContact* out) override;
    bool checkContact(const SphereRecord& sphere, GeomContact* out) override;
    bool checkContact(const CapsuleRecord& capsule, GeomContact* out) override;
    bool checkContact(const AabbRecord& aabb, GeomContact* out) override;
    bool checkContact(const ObbRecord& obb, GeomContact* out) override;
    bool checkContact(const PlaneRecord& plane, GeomContact* out) override;
    bool checkContact(const TriangleRecord& triangle, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    LineRecord mLine;
};

// A ray along y from `from`, upwards for an extent >= 0, downwards below 0.
class DvGeomRayY : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomRayY)
public:
    DvGeomRayY() : DvGeometry(GeomType::RayY) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    void copyFrom(const DvGeometry* source) override;
    using DvGeometry::checkContact;
    using DvGeometry::getPushOutXZ;
    using DvGeometry::isHit;
    using DvGeometry::sweep;
    using DvGeometry::sweepBoth;
    bool isHit(const TriangleRecord& triangle) override;
    bool isHit(const PlaneRecord& plane) override;
    bool isHit(const AabbRecord& aabb) override;
    bool sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) override;
    bool sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) override;
    bool sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) override;
    bool sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) override;
    bool sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) override;
    bool sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) override;
    RayYRecord mRayY;
};

class DvGeomPlane : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomPlane)
public:
    DvGeomPlane() : DvGeometry(GeomType::Plane) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    void copyFrom(const DvGeometry* source) override;
    PlaneRecord mPlane;
};

// The plane y + mPlaneXZ = 0, kept in the header word: the object has no record. Partners are handed
// a reference to mPlaneXZ itself.
class DvGeomPlaneXZ : public DvGeometry {
    DV_DECLARE_CLASS(DvGeomPlaneXZ)
public:
    DvGeomPlaneXZ() : DvGeometry(GeomType::PlaneXZ) {}
    void registerProperties(DvPropertyList* list) override;
    void read(StreamReader& reader) override;
    void write(StreamWriter& writer) override;
    void copyFrom(const DvGeometry* source) override;
    f32 mPlaneXZ = 0.0f;
};

static_assert(sizeof(DvGeomPlaneXZ) == DvGeometry::kShapeDataOffset, "the height sits in the header word");

// A new shape of the kind `type` with its default form (a line, segment or ray from the origin, a
// unit normal, 100 for radii, half extents and lengths), from its class's allocator. Null for a code
// with no shape here (0, 10, 12 to 16, 20 and above) and when the allocator gives no memory. The
// caller deletes it.
DvGeometry* createGeometry(u32 type);
