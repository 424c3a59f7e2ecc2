// The solve's iterations: hands and feet beyond reach move and turn the body, the root effector
// pulls it, the look-at point turns it, the waist stays above the feet, the collars swing (first
// iteration only) and the spine bends. Everything works on body-local points; the rotations found
// collect into the totals the final pose applies.
#include "engine/model/fbik/fbik_solve_state.h"

#include <algorithm>
#include <cmath>

namespace fbik_iterate {

using fbik::add3;
using fbik::quatMul;
using fbik::slerpShare;
using fbik::sub3;

// The collar limit of a swing q: the front/back blend for its part about the body's Y axis, the
// up/down blend for its part about Z, mixed by the sizes of the two components.
struct CollarBlends {
    f32 front, back, up, down;
};
f32 collarLimit(const Vector4& q, const CollarBlends& b, bool left) {
    const f32 y = q.y, z = q.z;
    const f32 ay = std::fabs(y), az = std::fabs(z);
    // No turn about either axis gives a limit of 0, and returning here also keeps the division
    // below from being 0 / 0.
    if (ay + az == 0.0f)
        return 0.0f;
    // The left side mirrors the right: its front is the negative Y turn, its down the negative Z.
    const f32 sy = left ? -y : y, sz = left ? -z : z;
    const f32 a = sy > 0.0f ? b.front : (sy < 0.0f ? b.back : 0.0f);
    const f32 c = sz > 0.0f ? b.down : (sz < 0.0f ? b.up : 0.0f);
    // For a right-side swing with y 0.3 and z 0.1, k is 0.75; a front blend of 0.8 and a down
    // blend of 0.4 then give 0.25 * 0.4 + 0.75 * 0.8 = 0.7.
    const f32 k = ay / (ay + az);
    return (1.0f - k) * c + k * a;
}

} // namespace fbik_iterate

// Each round first gathers rotations and a new body position from the current points, then turns
// the points about their pivots, then shifts them, and last adds the round's rotations to the
// totals. The next round measures from the moved points, so the remaining excess shrinks step by
// step. An mIteration of 0 leaves points and totals as they came in.
void uFullbodyIKHuman2::solveIterations(SolveState& s) {
    using namespace fbik_iterate;
    using fbik::identityQuat;
    Vector4* P = s.point;
    const CollarBlends right{mRCollarFrontBlend, mRCollarBackBlend, mRCollarUpBlend, mRCollarDownBlend};
    const CollarBlends left{mLCollarFrontBlend, mLCollarBackBlend, mLCollarUpBlend, mLCollarDownBlend};
    const Matrix44 fromBody = mBodyMat;
    const Matrix44 toBody = fbik::orthoInverse(mBodyMat);

    for (u32 i = 0; i < mIteration; ++i) {
        Vector4 upperDrive = identityQuat(), lowerFollow = identityQuat();
        Vector4 lowerDrive = identityQuat(), upperFollow = identityQuat();
        Vector4 upperLook = identityQuat(), lowerLook = identityQuat();
        Vector4 rCollar = identityQuat(), lCollar = identityQuat();
        Vector4 spineBase = identityQuat();
        Vector4 spine[5] = {identityQuat(), identityQuat(), identityQuat(), identityQuat(), identityQuat()};
        // s.body moves while the effectors are handled, but lever arms are taken from this fixed
        // point, so one limb's pull does not alter the lever of the next. The round's net shift is
        // also measured from it.
        const Vector4 start = s.body;

        struct Hand {
            u32 node, upper, limb, bit;
            const Vector4& animated;
            bool collarFlag;
            f32 collarBlend;
            const CollarBlends& limits;
            bool left;
            Vector4& collar;
        };
        const Hand hands[2] = {
            {3, 1, 0, kStateRightHandOut, s.animated3, s.rCollarFlag, mRCollarRotBlend, right, false,
             rCollar},
            {6, 4, 1, kStateLeftHandOut, s.animated6, s.lCollarFlag, mLCollarRotBlend, left, true, lCollar},
        };
        for (const Hand& h : hands) {
            if (!mNode[h.node].mActive)
                continue;
            const f32 b = mNode[h.node].mBlend;
            const Vector4 v = sub3(P[h.node], P[h.upper]);
            // The first round only swings the collars; hands pull the body from the second round
            // on, once the shoulders have moved. With a single iteration the hands therefore never
            // move the body.
            if (i != 0) {
                const f32 d = fbik::len3(v);
                const f32 e = d - s.reach[h.limb];
                if (e > 0.0f) {
                    // The turn grows with the excess relative to the reach and is capped at the
                    // full rate. With reach 50 and distance 60, e is 10 and r is 0.2.
                    const f32 r = std::min(e / s.reach[h.limb], 1.0f);
                    const Vector4 f = sub3(P[h.upper], start);
                    upperDrive = quatMul(fbik::arcRotation(f, v, r * mUpperBodyRotRate * b), upperDrive);
                    // The other half of the body follows the same turn, scaled down by its sync
                    // rate.
                    lowerFollow = quatMul(
                        fbik::arcRotation(f, v, mLowerBodySyncRate * mUpperBodyRotRate * r * b), lowerFollow);
                    mState |= h.bit;
                    // v has length d, so v * e / d is exactly the excess: 10 units for distance 60
                    // and reach 50, before the blend and the rate reduce it.
                    s.body = add3(s.body, fbik::mul3(v, b * mUpperBodyTransRate * e / d));
                    s.body.w = 1.0f;
                }
            } else if (h.collarFlag) {
                // The swing is the arc from the animated arm direction to the one wanted now,
                // weighted by the hand's and the collar's blend; the limit then keeps only a share
                // of it.
                const Vector4 q = fbik::arcRotation(sub3(h.animated, P[h.upper]), v, b * h.collarBlend);
                h.collar = slerpShare(q, collarLimit(q, h.limits, h.left));
            }
        }

        struct Foot {
            u32 node, upper, limb, bit;
        };
        constexpr Foot feet[2] = {{9, 7, 2, kStateRightFootOut}, {12, 10, 3, kStateLeftFootOut}};
        // Feet work like the hands with the halves exchanged: they drive the lower body and the
        // upper one follows. Unlike the hands, they act in the first round too.
        for (const Foot& ft : feet) {
            if (!mNode[ft.node].mActive)
                continue;
            const Vector4 v = sub3(P[ft.node], P[ft.upper]);
            const f32 d = fbik::len3(v);
            const f32 e = d - s.reach[ft.limb];
            if (e > 0.0f) {
                const f32 b = mNode[ft.node].mBlend;
                const f32 r = std::min(e / s.reach[ft.limb], 1.0f);
                const Vector4 f = sub3(P[ft.upper], start);
                lowerDrive = quatMul(fbik::arcRotation(f, v, mLowerBodyRotRate * r * b), lowerDrive);
                upperFollow = quatMul(fbik::arcRotation(f, v, mUpperBodySyncRate * mLowerBodyRotRate * r * b),
                                      upperFollow);
                mState |= ft.bit;
                s.body = add3(s.body, fbik::mul3(v, b * mLowerBodyTransRate * e / d));
                s.body.w = 1.0f;
            }
        }

        if (mNode[0].mActive) {
            const Vector4 v = sub3(P[0], start);
            if (fbik::len3(v) > 0.0f) {
                // The pull is measured from the round's start and added to what hands and feet
                // have already moved. A root target 10 units away with blend 1 and rate 0.5 adds
                // 5.
                s.body = add3(s.body, fbik::mul3(v, mNode[0].mBlend * mLowerBodyTransRate));
                s.body.w = 1.0f;
            }
        }

        if (mNode[kLookAtNode].mActive) {
            const f32 b = mNode[kLookAtNode].mBlend;
            Vector4 f = sub3(s.animated25, start);
            Vector4 g = sub3(P[kLookAtNode], start);
            if (mLookAtWorldCoordRot) {
                // Without the world-vertical part: through the body frame, y set to the frame's own.
                for (Vector4* v : {&f, &g}) {
                    Vector4 w = fbik::transformPoint(*v, fromBody);
                    // The offset was transformed as a point, so it now sits relative to the body's
                    // origin; giving it the origin's height removes its world-vertical part.
                    w.y = fromBody.m[3][1];
                    *v = fbik::transformPoint(w, toBody);
                    // Back in the body frame the value is a direction again, so its w must be 0.
                    v->w = 0.0f;
                }
            } else {
                f.y = 0.0f;
                g.y = 0.0f;
            }
            upperLook = quatMul(fbik::arcRotation(f, g, mUpperBodyLookAtRate * b), upperLook);
            lowerLook = quatMul(fbik::arcRotation(f, g, mLowerBodyLookAtRate * b), lowerLook);
        }

        // A negative limit switches the check off. With footHeight 10 and a limit of 30, a body at
        // 35 is raised to 40. It comes after all pulls and before the shift t is taken, so the
        // lift reaches the points as well.
        if (mWaistHeightLimit >= 0.0f && s.body.y < s.footHeight + mWaistHeightLimit) {
            s.body.y = s.footHeight + mWaistHeightLimit;
            mState |= kStateWaistLifted;
        }

        // The shoulder swings about its collar before the upper body's turn, which then carries
        // both along. After the first round the swing is the identity and changes nothing.
        if (s.rCollarFlag)
            P[1] = fbik::rotateAboutPivot(P[1], P[15], rCollar);
        if (s.lCollarFlag)
            P[4] = fbik::rotateAboutPivot(P[4], P[16], lCollar);

        const Vector4 u = quatMul(upperLook, quatMul(upperFollow, upperDrive));
        Vector4 applied = u;
        Vector4* const carried[] = {&P[1], &P[4], &P[15], &P[16], &s.chest};
        if (mUseSpineRot) {
            // With a bending spine the chest and shoulders take only the summed share of the turn,
            // while the base and each flagged spine joint take their own.
            applied = slerpShare(u, s.shareSum);
            if (s.upperFlag)
                spineBase = slerpShare(u, s.upperShare);
            for (u32 k = 0; k < 5; ++k)
                if (s.spineFlag[k])
                    spine[k] = slerpShare(u, s.spineShare[k]);
            // The old positions are saved because the loop overwrites the points while later
            // joints still need their predecessor's former place as pivot.
            Vector4 o[5];
            for (u32 k = 0; k < 5; ++k)
                o[k] = P[17 + k];
            P[17] = fbik::rotateAboutPivot(P[17], P[22], spineBase);
            Vector4 c = spineBase;
            for (u32 k = 0; k < 4; ++k) {
                const u32 a = 17 + k, n = 18 + k;
                if (s.spineFlag[k])
                    c = quatMul(spine[k], c);
                // Each point turns about its predecessor's old position by the turn accumulated so
                // far, then moves by as much as the predecessor did, which keeps the spacing
                // between the joints.
                P[n] = add3(fbik::rotateAboutPivot(P[n], o[k], c), sub3(P[a], o[k]));
            }
            const Vector4 d = sub3(P[21], o[4]);
            // Chest, collars and shoulders hang from the top spine point, so they turn about its
            // old place and take over its displacement.
            for (Vector4* p : carried)
                *p = add3(fbik::rotateAboutPivot(*p, o[4], applied), d);
        } else {
            for (Vector4* p : carried)
                *p = fbik::rotateAboutPivot(*p, P[22], u);
        }

        const Vector4 lr = quatMul(lowerLook, quatMul(lowerFollow, lowerDrive));
        // The upper legs turn about P[23] while that pivot is still unshifted; the shift below
        // then moves pivot and points together.
        P[7] = fbik::rotateAboutPivot(P[7], P[23], lr);
        P[10] = fbik::rotateAboutPivot(P[10], P[23], lr);

        const Vector4 t = sub3(s.body, start);
        // The hand, foot and root targets are left out of the list on purpose of the measure: they
        // stay put while the body approaches them, which is what shortens the gap for the next
        // round.
        for (u32 n : {1u, 4u, 15u, 16u, 7u, 10u, 22u, 23u, 17u, 18u, 19u, 20u, 21u})
            P[n] = add3(P[n], t);
        s.chest = add3(s.chest, t);

        // The total takes the turn actually applied, not u, so in spine mode it matches what the
        // chest points received. New turns multiply in front, as in the gathering above, and
        // swapping the order would give another pose.
        s.totalUpper = quatMul(applied, s.totalUpper);
        s.totalLower = quatMul(lr, s.totalLower);
        s.totalRCollar = quatMul(rCollar, s.totalRCollar);
        s.totalLCollar = quatMul(lCollar, s.totalLCollar);
        s.totalSpineBase = quatMul(spineBase, s.totalSpineBase);
        for (u32 k = 0; k < 5; ++k)
            s.totalSpine[k] = quatMul(spine[k], s.totalSpine[k]);
    }
}
