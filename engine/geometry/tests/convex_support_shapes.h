#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"

#include <cmath>

// Convex shapes known only through their support slots, for the GJK tests: a sphere, an
// axis-aligned box and a capsule, each with its centre.
namespace geom_test {

class SupportSphere : public DvGeomConvex {
public:
    SupportSphere(const Vector3& c, f32 r) : DvGeomConvex(GeomType::Sphere), mC(c), mR(r) {}
    Vector3* getSupport(Vector3* out, const Vector3* d) override {
        const f32 l = length(*d);
        *out = l > 0.0f ? add(mC, ::scale(*d, mR / l)) : mC;
        return out;
    }
    Vector3* getCenter(Vector3* out) override {
        *out = mC;
        return out;
    }
    Vector3 mC;
    f32 mR;
};

class SupportBox : public DvGeomConvex {
public:
    SupportBox(const Vector3& lo, const Vector3& hi) : DvGeomConvex(GeomType::AABB), mLo(lo), mHi(hi) {}
    Vector3* getSupport(Vector3* out, const Vector3* d) override {
        *out = {d->x > 0 ? mHi.x : mLo.x, d->y > 0 ? mHi.y : mLo.y, d->z > 0 ? mHi.z : mLo.z, 0.0f};
        return out;
    }
    Vector3* getCenter(Vector3* out) override {
        *out = ::scale(add(mLo, mHi), 0.5f);
        return out;
    }
    Vector3 mLo, mHi;
};

class SupportCapsule : public DvGeomConvex {
public:
    SupportCapsule(const Vector3& p0, const Vector3& p1, f32 r)
        : DvGeomConvex(GeomType::Capsule), mP0(p0), mP1(p1), mR(r) {}
    Vector3* getSupport(Vector3* out, const Vector3* d) override {
        const f32 l = length(*d);
        const Vector3& end = dot(mP0, *d) > dot(mP1, *d) ? mP0 : mP1;
        *out = l > 0.0f ? add(end, ::scale(*d, mR / l)) : end;
        return out;
    }
    Vector3* getCenter(Vector3* out) override {
        *out = ::scale(add(mP0, mP1), 0.5f);
        return out;
    }
    Vector3 mP0, mP1;
    f32 mR;
};

} // namespace geom_test
