// The general IK unit's solve: chain set-up from the current pose, the closed-form planar solves for
// three and four joints, and the write-back of the solved frames as world and parent-relative
// matrices.

#include "engine/model/constraint/ik_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace ik_solve {

constexpr f32 kEps = uCnsIK::kEpsilon;

Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
Vector4 pointOf(const Vector3& p) {
    return {p.x, p.y, p.z, 1.0f};
}
f32 rowLength4(const Matrix44& m, u32 r) {
    return length4(matrixRow(m, r));
}
// Rows 0-2 divided by their lengths; a row shorter than epsilon is left as it is.
Matrix44 normalisedRows(const Matrix44& m) {
    Matrix44 out = m;
    for (u32 r = 0; r < 3; ++r) {
        const f32 l = rowLength4(m, r);
        if (l >= kEps)
            for (u32 c = 0; c < 4; ++c)
                out.m[r][c] = m.m[r][c] / l;
    }
    return out;
}
f32 clampCos(f32 x) {
    return std::clamp(x, -1.0f, 1.0f);
}
// The turn by the angle of (c, s) about Z, translation (tx, 0, 0).
Matrix44 planarTurn(f32 c, f32 s, f32 tx = 0.0f) {
    return Matrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {tx, 0, 0, 1}}};
}
// The bend of a middle joint by the triangle's outer angle, one bone along the parent's X row.
Matrix44 outerTurn(f32 c, f32 s, f32 tx) {
    return Matrix44{{{-c, s, 0, 0}, {-s, -c, 0, 0}, {0, 0, 1, 0}, {tx, 0, 0, 1}}};
}
// The two turns of a limb of bones `l0` and `l1` whose end reaches `dist` along the root's aim,
// bent to the side `side` (1 or -1): the root's turn (c0, s0) and the middle joint's outer turn
// (c1, s1). The root's comes from the factored triangle (near a straight limb the law of cosines
// cancels in single precision and lands the end millimetres off a target in reach); the second bone
// aims from the middle joint at the target, so what rounding is left lies along the bone.
struct LimbTurns {
    f32 c0, s0, c1, s1;
};
LimbTurns limbTurns(f32 l0, f32 l1, f32 dist, f32 side) {
    // The middle joint's distance back from the root's straight aim, l0 - x (x its foot on the line).
    const f32 bend = std::max(l0 + l1 - dist, 0.0f) * std::max(l1 - l0 + dist, 0.0f) / (2.0f * dist);
    LimbTurns t;
    t.c0 = clampCos((l0 - bend) / l0);
    t.s0 = side * std::sqrt(std::max(bend * (2.0f * l0 - bend), 0.0f)) / l0;
    const f32 ax = dist * t.c0 - l0;
    const f32 ay = -dist * t.s0;
    const f32 an = std::sqrt(ax * ax + ay * ay);
    t.c1 = an > kEps ? -ax / an : -1.0f;
    t.s1 = an > kEps ? ay / an : 0.0f;
    return t;
}
const Matrix44& parentWorldOf(uModel* model, const uModel::Joint& joint) {
    const uModel::Joint* parent = joint.getParentJoint();
    return parent != nullptr ? parent->mWmat : *model->getJointMatrix(-1);
}

} // namespace ik_solve

bool uCnsIK::setupChain(uModel* model, JointInfo* records, s32 count, s32 dir, s32 up) {
    using namespace ik_solve;
    for (s32 i = 0; i < count; ++i) {
        JointInfo& r = records[i];
        uModel::Joint* joint = model->getJoint(r.mJntNo & 0xFF);
        r.mpJoint = joint;
        if (joint == nullptr)
            return false;
        r.mCnsJoint.mIsEffector = i == count - 1;

        if (i > 0) {
            // The joints after the root are rebuilt from their local pose under the parent as it
            // stands now, so the chain is read in one consistent state.
            const Matrix44& pp = parentWorldOf(model, *joint);
            Matrix44 local = makePoseMatrix(joint->mTrans, joint->mQuat);
            if (!mUseScale) {
                joint->mWmat = multiply(local, pp);
            } else {
                const f32 ps[3] = {rowLength4(pp, 0), rowLength4(pp, 1), rowLength4(pp, 2)};
                const Vector3 s = joint->getParentJoint() != nullptr ? joint->mScale : Vector3{1, 1, 1, 0};
                const f32 ls[3] = {s.x * ps[0], s.y * ps[1], s.z * ps[2]};
                for (u32 row = 0; row < 3; ++row)
                    for (u32 c = 0; c < 3; ++c)
                        local.m[row][c] *= ls[row];
                local.m[3][0] = joint->mTrans.x * ps[0];
                local.m[3][1] = joint->mTrans.y * ps[1];
                local.m[3][2] = joint->mTrans.z * ps[2];
                local.m[3][3] = 1.0f;
                joint->mWmat = multiply(local, normalisedRows(pp));
            }
        }
        const Matrix44& w = joint->mWmat;
        const Vector3 d = axisRow(w, dir);
        const Vector3 u = axisRow(w, up);
        // A joint scaled to nothing along its bone gives no direction to solve in.
        if (dot(d, d) < kEps)
            return false;

        Matrix44 m = w;
        if (!mUseScale) {
            r.mDirScale = 1.0f;
            r.mAxisScale = Vector4{1.0f, 1.0f, 1.0f, 0.0f};
        } else {
            r.mDirScale = length(d);
            r.mAxisScale = Vector4{rowLength4(w, 0), rowLength4(w, 1), rowLength4(w, 2), 0.0f};
            m = normalisedRows(w);
        }

        Vector3 p = rowOf(w, 3);
        if (i > 0) {
            const Matrix44& prev = records[i - 1].mIKFrame;
            const Vector3 tp = rowOf(prev, 3);
            const Vector3 xp = rowOf(prev, 0);
            p = add(tp, scale(xp, dot(sub(p, tp), xp)));
        }
        makeLookMatrixXZ(&r.mIKFrame, d, u, pointOf(p));
        r.mFrameOffset = multiply(m, rigidInverse(r.mIKFrame));
    }
    for (s32 i = 0; i + 1 < count; ++i) {
        JointInfo& r = records[i];
        const f32 span = length(sub(rowOf(records[i + 1].mIKFrame, 3), rowOf(r.mIKFrame, 3)));
        r.mLen = (span + r.mOffset) * r.mScaleOffset;
        if (!(r.mLen > kEps))
            return false;
    }
    records[count - 1].mLen = 0.0f;
    return true;
}

void uCnsIK::writeBack(uModel* model, JointInfo* records, s32 count) {
    using namespace ik_solve;
    Matrix44 p = parentWorldOf(model, *records[0].mpJoint);
    for (s32 i = 0; i < count; ++i) {
        JointInfo& r = records[i];
        const Matrix44 w = multiply(r.mFrameOffset, r.mSolvedFrame);
        r.mSolvedWorld = w;
        if (!mUseScale) {
            r.mSolvedLocal = multiply(w, rigidInverse(p));
        } else {
            const f32 l[3] = {rowLength4(p, 0), rowLength4(p, 1), rowLength4(p, 2)};
            Matrix44 local = multiply(w, rigidInverse(normalisedRows(p)));
            for (u32 c = 0; c < 3; ++c)
                if (l[c] >= kEps)
                    local.m[3][c] /= l[c];
            local.m[3][3] = 1.0f;
            r.mSolvedLocal = local;
        }
        p = w;
    }
}

bool uCnsIK::solve3(JointInfo& e0, JointInfo& e1, JointInfo& e2, const Vector3& d, const Matrix44& a,
                    const Matrix44& f) {
    using namespace ik_solve;
    (void)e2;
    const f32 l0 = e0.mLen;
    const f32 l1 = e1.mLen;
    const f32 dist = length(d);
    // A target on the root gives no plane direction: the pose is kept.
    if (dist < kEps)
        return false;
    if (l0 + l1 <= dist)
        mIKStatus |= kStatusOutOfReach;

    const LimbTurns t = limbTurns(l0, l1, dist, e1.mReverse ? -1.0f : 1.0f);
    e0.mBendLocal = planarTurn(t.c0, t.s0);
    e1.mBendLocal = outerTurn(t.c1, t.s1, l0);
    e0.mSolvedFrame = multiply(e0.mBendLocal, a);

    if (!mJointLimitEnable) {
        e1.mSolvedFrame = multiply(e1.mBendLocal, e0.mSolvedFrame);
        return true;
    }
    Vector4* memory0 = mJointLimitMode == 0 ? &e0.mLimitMemory : nullptr;
    e0.mLimited =
        limitRotation(&e0.mSolvedFrame, mLimitCoord == 1 ? f : e0.mIKFrame, e0.mRotMin, e0.mRotMax, memory0);
    e1.mSolvedFrame = multiply(e1.mBendLocal, e0.mSolvedFrame);
    f32 lo = e1.mRotMin;
    f32 hi = e1.mRotMax;
    if (!e1.mReverse)
        hi = std::min(hi, 0.0f);
    else
        lo = std::max(lo, 0.0f);
    if (e0.mLimited != 0 || mEffectorLimited != 0) {
        const Vector3 t = normalised(sub(add(rowOf(e0.mSolvedFrame, 3), d), rowOf(e1.mSolvedFrame, 3)));
        const Vector3 z0 = rowOf(e0.mSolvedFrame, 2);
        if (1.0f - std::fabs(dot(t, z0)) <= kEps)
            return true;
        makeLookMatrixZY(&e1.mSolvedFrame, z0, t, matrixRow(e1.mSolvedFrame, 3));
    }
    e1.mLimited = limitRotation(&e1.mSolvedFrame, e0.mSolvedFrame, lo, hi,
                                mJointLimitMode == 0 ? &e1.mLimitMemory : nullptr);
    return true;
}

bool uCnsIK::solve4(JointInfo& e0, JointInfo& e1, JointInfo& e2, JointInfo& e3, const Vector3& d,
                    const Matrix44& a, const Matrix44& f) {
    using namespace ik_solve;
    const f32 l0 = e0.mLen;
    const f32 l1 = e1.mLen;
    const f32 l2 = e2.mLen;
    const f32 l3 = e3.mLen;
    const f32 dist = length(d);
    if (dist < kEps)
        return false;
    const Vector3 target = add(rowOf(a, 3), d);
    if (l0 + l1 + l2 <= dist)
        mIKStatus |= kStatusOutOfReach;

    // The root angles of the chain cut into two straight pieces: last two bones straight (a),
    // first two straight (b).
    const f32 ca = clampCos((l0 * l0 + dist * dist - (l1 + l2) * (l1 + l2)) / (2.0f * dist * l0));
    f32 thetaA = std::atan2(std::sqrt(1.0f - ca * ca), ca);
    const f32 cb = clampCos(((l0 + l1) * (l0 + l1) + dist * dist - l2 * l2) / (2.0f * dist * (l0 + l1)));
    f32 thetaB = std::atan2(std::sqrt(1.0f - cb * cb), cb);
    if (e1.mReverse)
        thetaA = -thetaA;
    if (e2.mReverse)
        thetaB = -thetaB;

    const f32 near = mBlendNear;
    const f32 far = mBlendFar;
    f32 blend = mBlendStart;
    if (far > near) {
        const f32 u = (std::clamp(dist, near, far) - near) / (far - near);
        blend = (1.0f - u) * mBlendStart + u * mBlendEnd;
    }

    // How the current pose sits between the two: near the target it decides the root angle.
    const Vector3 p0 = rowOf(e0.mIKFrame, 3);
    const Vector3 p3 = rowOf(e3.mIKFrame, 3);
    Matrix44 t0 = identityMatrix();
    makeLookMatrixZY(&t0, rowOf(a, 2), sub(p3, p0), Vector4{0.0f, 0.0f, 0.0f, 1.0f});
    const Vector3 x0 = rowOf(e0.mIKFrame, 0);
    const f32 thetaC = std::atan2(dot(rowOf(t0, 1), x0), dot(rowOf(t0, 0), x0));
    const f32 g = thetaB == thetaA ? 1.0f : std::clamp((thetaC - thetaA) / (thetaB - thetaA), 0.0f, 1.0f);
    mHalfChainLength = (l0 + l1 + l2 + l3) * 0.5f;
    const f32 h =
        mHalfChainLength > kEps ? std::clamp(length(sub(p3, target)) / mHalfChainLength, 0.0f, 1.0f) : 1.0f;
    if (mFixedBlend == 0)
        blend = (1.0f - h) * g + h * blend;

    const f32 theta0 = (1.0f - blend) * thetaA + blend * thetaB;
    e0.mBendLocal = planarTurn(std::cos(theta0), std::sin(theta0));
    e0.mSolvedFrame = multiply(e0.mBendLocal, a);
    if (mJointLimitEnable)
        e0.mLimited = limitRotation(&e0.mSolvedFrame, mLimitCoord == 1 ? f : e0.mIKFrame, e0.mRotMin,
                                    e0.mRotMax, mJointLimitMode == 0 ? &e0.mLimitMemory : nullptr);

    const Vector3 q1 = add(rowOf(e0.mSolvedFrame, 3), scale(rowOf(e0.mSolvedFrame, 0), l0));
    const Vector3 e = sub(target, q1);
    const f32 dist2 = length(e);
    // The second joint already on the target: no plane for the last two bones.
    if (dist2 < kEps)
        return false;
    Matrix44 b = identityMatrix();
    makeLookMatrixZY(&b, rowOf(a, 2), e, pointOf(q1));

    // The last two bones as the three-joint limb.
    const LimbTurns t = limbTurns(l1, l2, dist2, e2.mReverse ? -1.0f : 1.0f);
    e1.mBendLocal = planarTurn(t.c0, t.s0);
    e1.mSolvedFrame = multiply(e1.mBendLocal, b);
    e2.mBendLocal = outerTurn(t.c1, t.s1, l1);
    e2.mSolvedFrame = multiply(e2.mBendLocal, e1.mSolvedFrame);

    // The middle joints bend to their own side only, limits or not.
    auto sideRange = [&](const JointInfo& r, f32* lo, f32* hi) {
        *lo = mJointLimitEnable ? r.mRotMin : -180.0f;
        *hi = mJointLimitEnable ? r.mRotMax : 180.0f;
        if (!r.mReverse) {
            *lo = std::max(*lo, -180.0f);
            *hi = std::min(*hi, 0.0f);
        } else {
            *lo = std::max(*lo, 0.0f);
            *hi = std::min(*hi, 180.0f);
        }
    };
    f32 lo = 0.0f;
    f32 hi = 0.0f;
    sideRange(e1, &lo, &hi);
    e1.mLimited = limitRotation(&e1.mSolvedFrame, e0.mSolvedFrame, lo, hi, nullptr);
    e2.mSolvedFrame = multiply(e2.mBendLocal, e1.mSolvedFrame);
    if (e1.mLimited != 0)
        makeLookMatrixZY(&e2.mSolvedFrame, rowOf(e1.mSolvedFrame, 2), sub(target, rowOf(e2.mSolvedFrame, 3)),
                         matrixRow(e2.mSolvedFrame, 3));
    sideRange(e2, &lo, &hi);
    e2.mLimited = limitRotation(&e2.mSolvedFrame, e1.mSolvedFrame, lo, hi, nullptr);
    return true;
}

void uCnsIK::apply(uModel::Joint* joint, uModel* model) {
    using namespace ik_solve;
    mSolved = 0;
    if (mEnable == 0 || !(mBlendWeight > kEps) || model == nullptr)
        return;
    if ((mJointNum != 3 && mJointNum != 4) || hasRepeatedJoint())
        return;
    mIKStatus = 0;
    // A chain that cannot be set up writes nothing: the joints keep what the model computed.
    if (!setupChain(model, mJointInfo, mJointNum, mDir, mUp))
        return;

    Matrix44 plane = identityMatrix();
    Matrix44 limitFrame = identityMatrix();
    chooseTargets(model, &plane, &limitFrame);
    JointInfo& effector = mJointInfo[mEffNo];
    if (!mManipulateEffectorRot)
        mEffectorRotMat = effector.mpJoint->mWmat;
    effector.mSolvedFrame = effector.mIKFrame;

    if (mCollisionEnable && mCollisionMode == 0) {
        const s32 ground = checkGround(&mEffectorPos, &mGroundHitInfo);
        if (ground == kGroundOn)
            mIKStatus |= kStatusOnGround | kStatusNearGround;
        else if (ground == kGroundNear)
            mIKStatus |= kStatusNearGround;
    }

    Vector3 p = mEffectorPos;
    const Vector3 root = rowOf(plane, 3);
    Vector3 d = sub(p, root);
    const Vector3 up = rowOf(plane, 2);
    Matrix44 frame = identityMatrix();
    mEffectorLimited = 0;
    if (!mEffectorLimitEnable) {
        makeLookMatrixXY(&frame, d, up, pointOf(root));
    } else {
        const f32 s = mJointInfo[0].mDirScale;
        mEffectorLimited = limitEffector(
            &frame, &d, &p, up, mEffLimitMode == 0 ? &mEffectorLimitMemory : nullptr, limitFrame,
            mEffPitchMin, mEffPitchMax, mEffRotMin, mEffRotMax, mEffDistMin * s, mEffDistMax * s);
    }
    if (!mManipulateEffectorPos)
        mEffectorPos = Vector3{p.x, p.y, p.z, 0.0f};

    JointInfo* r = mJointInfo;
    const bool solved = mJointNum == 3 ? solve3(r[0], r[1], r[2], d, frame, limitFrame)
                                       : solve4(r[0], r[1], r[2], r[3], d, frame, limitFrame);
    if (!solved)
        return;
    writeBack(model, mJointInfo, mJointNum);
    mSolved = 1;
    mJointInfo[0].mCnsJoint.apply(joint, model);
}
