// The analytic solves of the tiny IK unit: two bones by the law of cosines in the bend plane of
// the root's side axis, three bones by first deciding the last bone's direction and then solving
// the first two to reach its start.

#include "engine/model/constraint/tiny_ik.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace tiny_ik_solve {

constexpr f32 kEps = uCnsTinyIK::kEpsilon;

Vector3 positionOf(const uModel::Joint* joint) {
    return {joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.0f};
}

Vector4 asPoint(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Law-of-cosines height; rounding (or a triangle that cannot close) gives a small negative
// radicand, which folds the triangle flat instead of making a NaN.
f32 foldHeight(f32 side, f32 along) {
    return std::sqrt(std::max(0.0f, side * side - along * along));
}

bool tooShort(f32 length) {
    return !(std::fabs(length) >= kEps);
}

} // namespace tiny_ik_solve

Vector3 uCnsTinyIK::sideRow(const uModel::Joint* joint) const {
    const u32 code = ikSideCode();
    const u32 row = (code & 3u) - 1u;
    const Matrix44& m = joint->mWmat;
    const Vector3 n{m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
    return (code & kAxisNegate) != 0 ? scale(n, -1.0f) : n;
}

Vector3 uCnsTinyIK::chooseTarget(const uModel::Joint* effector) {
    const Vector3 current = tiny_ik_solve::positionOf(effector);
    Vector3 g = (mAttr & kAttrTargetPos) != 0 ? withoutW(mEffPos) : current;
    if ((mAttr & kAttrGroundCheck) != 0)
        checkGround(&g);
    const f32 w = mBlendWeight;
    // The weight moves the target only part of the way from where the effector already is.
    if (w != 1.0f && mBlendMode == 1)
        g = add(current, scale(sub(g, current), w));
    return g;
}

f32 uCnsTinyIK::lastBoneGive(f32 curLen, f32 dist, f32 lsum, f32 pushResist, f32 pullResist) {
    const f32 diff = curLen - dist;
    if (diff == 0.0f)
        return 0.0f;
    // A resistance of 0 (or a chain already at full stretch) gives an infinite quotient: full give.
    const f32 t =
        diff > 0.0f ? diff / (pushResist * curLen) : (dist - curLen) / ((lsum - curLen) * pullResist);
    if (t > 1.0f)
        return 1.0f;
    return t < 0.0f ? 0.0f : t;
}

void uCnsTinyIK::solveTwoBone() {
    using namespace tiny_ik_solve;
    uModel* model = getModel();
    const f32 w = mBlendWeight;
    if (model == nullptr || w == 0.0f)
        return;
    const f32 s = model->mScale.x;
    if (s == 0.0f)
        return;
    uModel::Joint* j[kChainJoints] = {};
    if (findChain(model, j) < 3)
        return;
    if ((mAttr & kAttrMeasureLengths) != 0) {
        mBoneLength[0] = length(j[1]->mTrans);
        mBoneLength[1] = length(j[2]->mTrans);
    }
    const Vector3 p0 = positionOf(j[0]);
    const f32 l1 = mBoneLength[0] * s;
    const f32 l2 = mBoneLength[1] * s;
    if (tooShort(l1) || tooShort(l2))
        return;

    const Vector3 g = chooseTarget(j[2]);
    const Vector3 d = sub(g, p0);
    const f32 dist = length(d);
    const Vector3 c = normalised(cross(d, sideRow(j[0])));
    const Vector3 pole = cross(c, d);
    if (dist < kEps)
        return;

    Vector3 p1, p2;
    const Vector3 dir = scale(d, 1.0f / dist);
    if (dist >= l1 + l2) {
        p1 = add(p0, scale(dir, l1));
        p2 = add(p0, scale(dir, l1 + l2));
    } else if (std::fabs(l1 - l2) > dist) {
        p1 = sub(p0, scale(dir, l1));
        p2 = sub(p0, scale(dir, l1 - l2));
    } else {
        const f32 a = (l1 * l1 - l2 * l2 + dist * dist) / (2.0f * dist);
        const f32 h = foldHeight(l1, a);
        const Vector3 bend = scale(c, (mAttr & kAttrFlipBend) != 0 ? -h : h);
        p1 = add(add(p0, scale(d, a / dist)), bend);
        p2 = g;
    }
    mChainPos[0] = asPoint(p0);
    mChainPos[1] = asPoint(p1);
    mChainPos[2] = asPoint(p2);
    mChainPos[3] = Vector4{};
    applyChainPose(2, j, pole);
    if (w != 1.0f && mBlendMode == 0)
        blendChainPose(2, j);
}

void uCnsTinyIK::solveThreeBone() {
    using namespace tiny_ik_solve;
    uModel* model = getModel();
    const f32 w = mBlendWeight;
    if (model == nullptr || w == 0.0f)
        return;
    const f32 s = model->mScale.x;
    if (s == 0.0f)
        return;
    uModel::Joint* j[kChainJoints] = {};
    if (findChain(model, j) < 4)
        return;
    if ((mAttr & kAttrMeasureLengths) != 0)
        for (u32 i = 0; i < 3; ++i)
            mBoneLength[i] = length(j[i + 1]->mTrans);
    const Vector3 p0 = positionOf(j[0]);
    const f32 l1 = mBoneLength[0] * s;
    const f32 l2 = mBoneLength[1] * s;
    const f32 l3 = mBoneLength[2] * s;
    if (tooShort(l1) || tooShort(l2) || tooShort(l3))
        return;
    const f32 l12 = l1 + l2;
    const f32 lsum = l12 + l3;

    const Vector3 g = chooseTarget(j[3]);
    const Vector3 d = sub(g, p0);
    const f32 dist = length(d);
    const Vector3 n = sideRow(j[0]);
    const Vector3 c = normalised(cross(d, n));
    const Vector3 pole = cross(c, d);
    if (dist <= kEps)
        return;

    Vector3 p1, p2, p3;
    if (dist >= lsum) {
        const Vector3 dir = scale(d, 1.0f / dist);
        p1 = add(p0, scale(dir, l1));
        p2 = add(p0, scale(dir, l12));
        p3 = add(p0, scale(dir, lsum));
    } else {
        // The last bone is carried along with the chain's turn from the effector's direction to
        // the target's: the same coordinates in a frame along v and then along d.
        const Vector3 u = sub(positionOf(j[3]), positionOf(j[2]));
        const Vector3 v = sub(positionOf(j[3]), p0);
        const Vector3 vn = cross(v, n);
        Vector3 carried = u;
        const Vector3 goalCross = cross(d, c);
        const Vector3 currentCross = cross(v, vn);
        // Either frame without a direction (c or v x n vanishing) carries nothing.
        if (dot(goalCross, goalCross) >= kEps && dot(currentCross, currentCross) >= kEps) {
            const Vector4 origin{0.0f, 0.0f, 0.0f, 1.0f};
            Matrix44 goal = identityMatrix();
            Matrix44 current = identityMatrix();
            makeLookMatrixByAxes(&goal, mIKDir, ikSideCode(), d, c, origin);
            makeLookMatrixByAxes(&current, mIKDir, ikSideCode(), v, vn, origin);
            Matrix44 inverse;
            if (!invert(current, inverse))
                inverse = identityMatrix();
            carried = rowTimes(rowTimes(u, inverse, false), goal, false);
        }

        Vector3 last = carried;
        const f32 curLen = length(v);
        const f32 diff = curLen - dist;
        if ((mAttr & kAttrKeepLast) == 0 && diff != 0.0f) {
            const f32 t = lastBoneGive(curLen, dist, lsum, m3BonePushResist, m3BonePullResist);
            // Nearer than the effector: the last bone turns toward the bend; farther: toward the
            // target.
            const Vector3 toward =
                diff > 0.0f ? scale(c, (mAttr & kAttrFlipLast) != 0 ? -1.0f : 1.0f) : normalised(d);
            const Vector4 r = shortestArc(normalised(carried), toward);
            const Vector4 q = approxSlerp(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, r, t);
            last = rowTimes(carried, makePoseMatrix(Vector3{}, q), false);
        }

        const Vector3 p2t = sub(g, last);
        const Vector3 d2 = sub(p2t, p0);
        const f32 dist2 = length(d2);
        if (dist2 > l12) {
            // The first two bones straighten; the third joint closes the triangle (L12, L3, D).
            const f32 a = (l12 * l12 - l3 * l3 + dist * dist) / (2.0f * dist);
            const f32 h = foldHeight(l12, a);
            p2 = add(add(p0, scale(d, a / dist)), scale(c, (mAttr & kAttrFlipLast) != 0 ? h : -h));
            p1 = add(p0, scale(normalised(sub(p2, p0)), l1));
            p3 = g;
        } else if (dist2 <= std::fabs(l1 - l2)) {
            const Vector3 dir2 = dist2 >= kEps ? scale(d2, 1.0f / dist2) : d2;
            p1 = sub(p0, scale(dir2, l1));
            p2 = sub(p0, scale(dir2, l1 - l2));
            p3 = add(p2, last);
        } else {
            const Vector3 b = normalised(cross(d2, pole));
            const f32 a2 = (l1 * l1 - l2 * l2 + dist2 * dist2) / (2.0f * dist2);
            const f32 h2 = foldHeight(l1, a2);
            p1 = add(add(p0, scale(d2, a2 / dist2)), scale(b, (mAttr & kAttrFlipBend) != 0 ? -h2 : h2));
            p2 = p2t;
            p3 = g;
        }
    }
    mChainPos[0] = asPoint(p0);
    mChainPos[1] = asPoint(p1);
    mChainPos[2] = asPoint(p2);
    mChainPos[3] = asPoint(p3);
    applyChainPose(3, j, pole);
    if (w != 1.0f && mBlendMode == 0)
        blendChainPose(3, j);
}
