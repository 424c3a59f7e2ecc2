#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/gjk_epa.h"
#include "engine/geometry/gjk_simplex.h"

#include <cfloat>

// The GJK ray cast (conservative advancement of the ray parameter) and the sweeps built on it,
// written once over a support pair of gjk_epa.h. The cast looks for the smallest lambda in [0, 1]
// at which lambda ray lies in the widened A - B; a sweep of A by mA and B by mB casts mB - mA.
// Nothing here allocates but the start-contact path of a sweep, through the EPA. Any thread.

namespace gjk_epa {

// The simplex reset, keeping the tolerance its owner gave it.
inline void restartSimplex(GjkSimplex& s) {
    const f32 tolerance = s.mTolerance;
    s.reset();
    s.mTolerance = tolerance;
}

// The cast of DvCollisionGjk::castRay; `counts` (may be null) gets the iterations.
template <class Pair>
bool castRay(const DvCollisionGjk& gjk, Pair& pair, const Vector3& ray, GjkSimplex& S, GeomContact* forA,
             GeomContact* forB, RunCounts* counts = nullptr) {
    const f32 tau = gjk.mCastEpsilon;
    restartSimplex(S);
    Vector3 r = ray, unit;
    if (dot(r, r) < tau)
        r = unit = {1.0f, 0.0f, 0.0f, 0.0f};
    else
        unit = scale(r, 1.0f / length(r));
    r.w = 0.0f;
    f32 lambda = 0.0f;
    Vector3 x{}, n{};
    Vector3 p = pair.support(unit);
    Vector3 v = sub(x, p);
    if (dot(v, v) > tau && gjk.mLoopLimit > 0) {
        p = pair.support(scale(v, 1.0f / length(v)));
        Vector3 w = sub(x, p);
        for (u32 i = 0;;) {
            if (counts)
                counts->gjkIterations = i + 1;
            const f32 vw = dot(v, w);
            if (vw > 0.0f) {
                const f32 vr = dot(v, r);
                if (vr >= 0.0f)
                    return false;
                lambda -= vw / vr;
                restartSimplex(S);
                x = scale(r, lambda);
                w = sub(x, p);
                if (lambda > 1.0f)
                    return false;
                n = v;
            }
            if (!S.addVertex(w, pair.mSupportA, pair.mSupportB))
                break;
            if (S.mChanged) {
                S.mChanged = 0;
                if (S.updateClosest(v) == GjkSimplex::Status::Empty) {
                    S.mConverged = 0;
                    return false;
                }
            } else if (!S.mConverged) {
                return false;
            } else {
                v = S.mClosest;
            }
            if (dot(v, v) <= tau)
                break;
            p = pair.support(unitOrAsIs(v));
            w = sub(x, p);
            if (++i >= gjk.mLoopLimit)
                break;
        }
    }
    const Vector3 nu = unitOrAsIs(n);
    if (forA)
        forA->set({}, nu, 0.0f, lambda, true);
    if (forB)
        forB->set({}, scale(nu, -1.0f), 0.0f, lambda, true);
    return true;
}

// What a sweep does when the cast hits at lambda 0.
enum class StartContact {
    CastRecords,    // the cast's records, true
    Intersect,      // gjkIntersect's records, true whatever it answers
    IntersectResult // gjkIntersect's records and answer
};

// A moving by motionA and B by motionB during the step (see DvCollisionGjk::gjkSweep).
template <class Pair>
bool sweep(DvCollisionGjk& gjk, Pair& pair, const Vector3& motionA, const Vector3& motionB, GeomContact* forA,
           GeomContact* forB, StartContact start, RunCounts* counts = nullptr) {
    GeomContact ra, rb;
    clearContact(ra);
    clearContact(rb);
    GjkSimplex simplex;
    simplex.mTolerance = gjk.mSimplexTolerance;
    if (!castRay(gjk, pair, sub(motionB, motionA), simplex, &ra, &rb, counts)) {
        if (forA)
            forA->set({}, {}, 0.0f, 1.0f, false);
        if (forB)
            forB->set({}, {}, 0.0f, 1.0f, false);
        return false;
    }
    const f32 lambda = ra.toi;
    if (lambda == 0.0f) {
        if (start == StartContact::CastRecords) {
            if (forA)
                forA->assign(ra);
            if (forB)
                forB->assign(rb);
            return true;
        }
        const bool touching = intersect(gjk, pair, forA, forB);
        return start == StartContact::Intersect || touching;
    }
    Vector3 pA, pB, toB, toA;
    simplex.computeClosestPoints(pA, pB, toB, toA, scale(motionA, lambda), scale(motionB, lambda));
    if (forA)
        forA->set(pA, ra.normal, 0.0f, lambda, true);
    if (forB)
        forB->set(pB, rb.normal, 0.0f, lambda, true);
    return true;
}

} // namespace gjk_epa

template <class Pair>
bool DvCollisionGjk::castRay(Pair& pair, const Vector3& ray, GjkSimplex& simplex, GeomContact* forA,
                             GeomContact* forB) {
    return gjk_epa::castRay(*this, pair, ray, simplex, forA, forB);
}

template <class Pair>
bool DvCollisionGjk::castPair(Pair& pair, const Vector3& ray, GeomContact* forA, GeomContact* forB) {
    GjkSimplex simplex;
    simplex.mTolerance = mSimplexTolerance;
    return gjk_epa::castRay(*this, pair, ray, simplex, forA, forB);
}
