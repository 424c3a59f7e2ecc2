#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/gjk_simplex.h"

// The support pair of two convex shapes known through their support slots (DvGeomConvex::getSupport
// and getCenter; the margin forms are not used). The only pair whose loops make virtual calls.
struct ConvexPair {
    DvGeomConvex* mpA;
    DvGeomConvex* mpB;
    Vector3 mSupportA{};
    Vector3 mSupportB{};

    ConvexPair(DvGeomConvex* a, DvGeomConvex* b) : mpA(a), mpB(b) {}

    // sA = A.getSupport(d), sB = B.getSupport(-d); sA - sB + 0.08 d.
    Vector3 support(const Vector3& d) {
        mSupportA = supportOnA(d);
        mSupportB = supportOnB(scale(d, -1.0f));
        return add(sub(mSupportA, mSupportB), scale(d, kGjkWidening));
    }
    Vector3 supportOnA(const Vector3& d) const { return supportOf(mpA, d); }
    Vector3 supportOnB(const Vector3& d) const { return supportOf(mpB, d); }
    Vector3 centreA() const { return centreOf(mpA); }
    Vector3 centreB() const { return centreOf(mpB); }

private:
    static Vector3 supportOf(DvGeomConvex* shape, const Vector3& d) {
        Vector3 out{};
        shape->getSupport(&out, &d);
        out.w = 0.0f;
        return out;
    }
    static Vector3 centreOf(DvGeomConvex* shape) {
        Vector3 out{};
        shape->getCenter(&out);
        out.w = 0.0f;
        return out;
    }
};
