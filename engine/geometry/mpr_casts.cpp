/*
 * Casts two moving shapes by advancing a fraction of their motions until the difference B - A
 * reaches the origin. Each pass shifts the difference by the fraction reached, takes a support
 * towards the origin and, unless that support already lies on the centre line, builds a portal of
 * three supports around the line and refines it onto the surface. The gap left along the normal,
 * divided by the closing speed, gives the next fraction. A pass ends in a miss, a report or a
 * restart from the new fraction.
 */
#include "engine/geometry/mpr_casts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/gjk_epa.h"
#include "engine/geometry/triangle_box_contacts.h"

#include <cfloat>
#include <utility>

DV_DEFINE_CLASS(DvCollisionMpr)

namespace {

constexpr f32 kSmallAdvance = 1.1920929e-7f;

// A point of the difference B - A - X with the two supports it came from.
struct MprPoint {
    // onA and onB stay in the shapes' start positions; only w carries the shift X, so a report
    // must move both supports by their own motion.
    Vector3 w, onA, onB;
};

// Holds references to both shapes, so it must not outlive the call that passed them. restartFrom
// has to run before point, which reads mX.
template <class B> class MprCast {
public:
    MprCast(const DvCollisionMpr& mpr, const AabbRecord& a, const B& b, const Vector3& motionA,
            const Vector3& motionB)
        : mTau(mpr.mTolerance), mLimit(mpr.mIterationLimit), mA(a), mB(b), mMotionA(motionA),
          mMotionB(motionB), mR(sub(motionB, motionA)), mCentres(sub(centreOf(b), centreOf(a))) {}

    bool run(GeomContact& contactA, GeomContact& contactB) {
        mQ = mR;
        restartFrom(0.0f);
        // Without any pass the answer is a hit at fraction 0, taken from a fresh support.
        if (mLimit == 0)
            return directReport(contactA, contactB, false);
        for (u32 pass = 0; pass < mLimit; ++pass) {
            mW1 = point(mD);
            mHaveW1 = true;
            const Vector3 m = cross(mW1.w, mW0);
            if (dot(m, m) < mTau) {
                // W1 lies on the line from W0 through the origin: advance along it.
                const f32 dr = dot(mD, mR);
                if (dr <= 0.0f)
                    return false;
                // With W1 still 2 short of the origin along D and the motion closing at 4, the
                // fraction goes from 0 to 0 + 2 / 4 = 0.5.
                const f32 next = mLambda - dot(mD, mW1.w) / dr;
                if (next > 1.0f)
                    return false;
                if (next - mLambda < kSmallAdvance) {
                    mLambda = next;
                    return report(contactA, contactB);
                }
                mLambda = next;
                const Vector3 x = scale(mR, -mLambda);
                const Vector3 reoffset = sub(sub(mW1.onB, mW1.onA), x);
                // If the two supports coincide at the new fraction, they are the contact points
                // themselves and no portal is needed.
                if (dot(reoffset, reoffset) < mTau)
                    return directReport(contactA, contactB, true);
                restartFrom(mLambda);
                continue;
            }
            discoverPortal(m);
            refinePortal();
            const f32 h = dot(mN, mW1.w);
            if (h >= 0.0f)
                return report(contactA, contactB);
            // mQ is the motion left, so this asks whether the portal's plane still falls short of
            // the origin at fraction 1. Past this test, with h negative, N . R must be positive,
            // which the division below relies on.
            if (dot(add(mW1.w, mQ), mN) < 0.0f)
                return false;
            // For example, a fraction of 0.25 with h = -1 and N . R = 4 gives 0.25 + 1 / 4 = 0.5.
            const f32 next = mLambda - h / dot(mN, mR);
            if (next > 1.0f)
                return false;
            if (next - mLambda < kSmallAdvance) {
                mLambda = next;
                return report(contactA, contactB);
            }
            restartFrom(next);
        }
        // Running out of passes counts as a hit at the last fraction reached.
        return report(contactA, contactB);
    }

private:
    MprPoint point(const Vector3& v) const {
        MprPoint p;
        p.onA = supportOf(mA, scale(v, -1.0f));
        p.onB = supportOf(mB, v);
        p.w = sub(sub(p.onB, p.onA), mX);
        return p;
    }

    // The difference moved to `lambda`: its offset, the motion left, the interior point and the
    // search direction towards the origin.
    void restartFrom(f32 lambda) {
        mLambda = lambda;
        mX = scale(mR, -lambda);
        mQ = add(mX, mR);
        mW0 = sub(mCentres, mX);
        mD = gjk_epa::unitOrAsIs(scale(mW0, -1.0f));
    }

    void discoverPortal(const Vector3& m) {
        mW2 = point(gjk_epa::unitOrAsIs(m));
        for (u32 i = 0; i < mLimit; ++i) {
            const Vector3 f = gjk_epa::unitOrAsIs(cross(sub(mW2.w, mW0), sub(mW1.w, mW0)));
            // The origin lies behind the face through W0, W1 and W2. Swapping W1 and W2 flips the
            // normal towards it, at the cost of one iteration.
            if (dot(f, mW0) > 0.0f) {
                std::swap(mW1, mW2);
                continue;
            }
            mW3 = point(f);
            // c is normal to the plane through W0, W3 and the origin. W3 replaces W1 or W2 until
            // the line from W0 to the origin passes between them.
            const Vector3 c = cross(mW3.w, mW0);
            if (dot(c, mW2.w) < 0.0f)
                mW1 = mW3;
            else if (dot(c, mW1.w) <= 0.0f)
                break;
            else
                mW2 = mW3;
        }
    }

    void refinePortal() {
        for (u32 i = 0; i < mLimit; ++i) {
            mN = gjk_epa::unitOrAsIs(cross(sub(mW3.w, mW1.w), sub(mW2.w, mW1.w)));
            const MprPoint w4 = point(mN);
            // No point of the difference lies more than mTau beyond the portal, so the portal is
            // taken as its surface.
            if (dot(sub(w4.w, mW1.w), mN) < mTau)
                break;
            // The plane through the search line and W4 splits the portal; W4 replaces the corner
            // that keeps the line inside the new, smaller portal.
            const Vector3 c = cross(mD, w4.w);
            if (dot(c, mW1.w) >= 0.0f) {
                if (dot(c, mW3.w) >= 0.0f)
                    mW1 = w4;
                else
                    mW2 = w4;
            } else if (dot(c, mW2.w) < 0.0f) {
                mW1 = w4;
            } else {
                mW3 = w4;
            }
        }
        // The copy is kept because the next pass overwrites W1 before it may report with this
        // portal.
        mPortal[0] = mW1;
        mPortal[1] = mW2;
        mPortal[2] = mW3;
        mPortalNormal = mN;
        mHavePortal = true;
    }

    Vector3 onAAtImpact(const Vector3& s) const { return add(s, scale(mMotionA, mLambda)); }
    Vector3 onBAtImpact(const Vector3& s) const { return add(s, scale(mMotionB, mLambda)); }

    // The last portal built, moved to the final fraction; without one, the direct report.
    bool report(GeomContact& contactA, GeomContact& contactB) {
        if (!mHavePortal)
            return directReport(contactA, contactB, true);
        TriangleRecord ta{onAAtImpact(mPortal[0].onA), onAAtImpact(mPortal[1].onA),
                          onAAtImpact(mPortal[2].onA)};
        TriangleRecord tb{onBAtImpact(mPortal[0].onB), onBAtImpact(mPortal[1].onB),
                          onBAtImpact(mPortal[2].onB)};
        GeomContact ra, rb;
        clearContact(ra);
        clearContact(rb);
        contactTriangleTriangle(ta, tb, &ra, &rb);
        // The triangle test supplies only the positions. The portal normal points from B towards
        // A, so A's record takes it negated: with B on A's +x side, N is (-1, 0, 0) and A gets (1,
        // 0, 0).
        contactA.set(ra.pos, scale(mPortalNormal, -1.0f), 0.0f, mLambda, true);
        contactB.set(rb.pos, add(mPortalNormal, {}), 0.0f, mLambda, true);
        return true;
    }

    // The supports of W1 at the fraction reached, normals along the search direction.
    bool directReport(GeomContact& contactA, GeomContact& contactB, bool haveW1) {
        if (!haveW1 || !mHaveW1)
            mW1 = point(mD);
        contactA.set(onAAtImpact(mW1.onA), scale(mD, -1.0f), 0.0f, mLambda, true);
        contactB.set(onBAtImpact(mW1.onB), add(mD, {}), 0.0f, mLambda, true);
        return true;
    }

    const f32 mTau;
    const u32 mLimit;
    const AabbRecord& mA;
    const B& mB;
    const Vector3 mMotionA, mMotionB;
    const Vector3 mR;       // B's motion relative to A
    const Vector3 mCentres; // centre of B - centre of A
    f32 mLambda = 0.0f;
    Vector3 mX, mQ, mW0, mD, mN;
    MprPoint mW1{}, mW2{}, mW3{};
    bool mHaveW1 = false;
    MprPoint mPortal[3] = {};
    Vector3 mPortalNormal;
    bool mHavePortal = false;
};

template <class B>
bool mprCast(const DvCollisionMpr& mpr, const AabbRecord& a, const B& b, const Vector3& motionA,
             const Vector3& motionB, GeomContact& contactA, GeomContact& contactB) {
    MprCast<B> cast(mpr, a, b, motionA, motionB);
    return cast.run(contactA, contactB);
}

} // namespace

// The casts below differ in the partner's type alone, which selects supportOf and centreOf; a
// further partner shape needs both.
bool DvCollisionMpr::castAABBSphere(const AabbRecord& a, const SphereRecord& b, const Vector3& motionA,
                                    const Vector3& motionB, GeomContact& contactA,
                                    GeomContact& contactB) const {
    return mprCast(*this, a, b, motionA, motionB, contactA, contactB);
}

bool DvCollisionMpr::castAABBCapsule(const AabbRecord& a, const CapsuleRecord& b, const Vector3& motionA,
                                     const Vector3& motionB, GeomContact& contactA,
                                     GeomContact& contactB) const {
    return mprCast(*this, a, b, motionA, motionB, contactA, contactB);
}

bool DvCollisionMpr::castAABBAABB(const AabbRecord& a, const AabbRecord& b, const Vector3& motionA,
                                  const Vector3& motionB, GeomContact& contactA,
                                  GeomContact& contactB) const {
    return mprCast(*this, a, b, motionA, motionB, contactA, contactB);
}

bool DvCollisionMpr::castAABBOBB(const AabbRecord& a, const ObbRecord& b, const Vector3& motionA,
                                 const Vector3& motionB, GeomContact& contactA, GeomContact& contactB) const {
    return mprCast(*this, a, b, motionA, motionB, contactA, contactB);
}
