#pragma once

#include "engine/core/object.h"

#include <cstddef>

// The base classes of the engine's shapes. The geometry library derives every shape from them and
// registers their records in its own order; the core only declares them.

// The kind code of a shape, kept in DvGeometry::mType.
namespace GeomType {
inline constexpr u32 Line = 0;
inline constexpr u32 Ray = 3;
inline constexpr u32 Plane = 4;
inline constexpr u32 Sphere = 5;
inline constexpr u32 Capsule = 6;
inline constexpr u32 AABB = 7;
inline constexpr u32 OBB = 8;
inline constexpr u32 LineSegment4 = 17;
inline constexpr u32 AABB4 = 18;
inline constexpr u32 LineSweptSphere = 19;
} // namespace GeomType

// The contact record that shape tests fill (defined by the geometry library).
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
