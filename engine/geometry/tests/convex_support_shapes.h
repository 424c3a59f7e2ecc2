#pragma once

#include "engine/geometry/geometry_shapes.h"

// The real sphere, box and capsule classes with constructors from their records' values, for the
// GJK tests and benches.
namespace geom_test {

class SupportSphere : public DvGeomSphere {
public:
    SupportSphere(const Vector3& c, f32 r) { mSphere = {Float3{c.x, c.y, c.z}, r}; }
};

class SupportBox : public DvGeomAABB {
public:
    SupportBox(const Vector3& lo, const Vector3& hi) { mAABB = {lo, hi}; }
};

class SupportCapsule : public DvGeomCapsule {
public:
    SupportCapsule(const Vector3& p0, const Vector3& p1, f32 r) { mCapsule = {p0, p1, r}; }
};

} // namespace geom_test
