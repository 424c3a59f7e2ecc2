// The general IK unit's targets: where the effector goes (animation, effector-control reshaping,
// a target joint or a position from outside), the bend plane's up vector, and the limit frame.

#include "engine/model/constraint/ik_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <cmath>

namespace ik_targets {

Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
Vector4 pointOf(const Vector3& p) {
    return {p.x, p.y, p.z, 1.0f};
}

// The joint's pose from the local matrices of the whole hierarchy above it and the model's world
// matrix, whatever the joints' world matrices hold now.
Matrix44 hierarchyPose(uModel* model, const uModel::Joint& joint) {
    Matrix44 pose;
    joint.getLocalMatrix(&pose);
    // A parent index loop in broken data must not hang the solve.
    u32 steps = 0;
    for (const uModel::Joint* j = joint.getParentJoint(); j != nullptr && steps < 256;
         j = j->getParentJoint(), ++steps) {
        Matrix44 local;
        j->getLocalMatrix(&local);
        pose = multiply(pose, local);
    }
    return multiply(pose, *model->getJointMatrix(-1));
}

} // namespace ik_targets

void uCnsIK::chooseTargets(uModel* model, Matrix44* plane, Matrix44* limitFrame) {
    using namespace ik_targets;
    JointInfo& effector = mJointInfo[mEffNo];
    const Vector3 r0 = rowOf(mJointInfo[0].mIKFrame, 3);
    const Vector3 re = rowOf(effector.mIKFrame, 3);
    const Vector3 z0 = rowOf(mJointInfo[0].mIKFrame, 2);
    makeLookMatrixXY(plane, sub(re, r0), z0, pointOf(r0));

    // Both targets on one joint number would pull effector and plane onto one point.
    const bool usable = !(mEffectorTargetModelEnable && mUpVectorTargetModelEnable &&
                          mEffectorTargetJointNo == mUpVectorTargetJointNo);
    const Vector3 kept = mEffectorPos;
    if (!mManipulateEffectorPos && !mEffectorTargetModelEnable)
        mEffectorPos = re;

    if (mEffectorControl != 0) {
        const Matrix44 e = (mEffectorControl & kControlHierarchy) != 0
                               ? hierarchyPose(model, *effector.mpJoint)
                               : effector.mIKFrame;
        mEffectorPos = rowOf(e, 3);
        const Matrix44& world = *model->getJointMatrix(-1);
        const Vector3 w0 = rowOf(world, 0);
        const Vector3 w1 = rowOf(world, 1);
        const Vector3 w2 = rowOf(world, 2);
        if ((mEffectorControl & kControlTransScale) != 0) {
            const Vector3 o = add(add(scale(w0, mCenterPosOffset.x), scale(w1, mCenterPosOffset.y)),
                                  scale(w2, mCenterPosOffset.z));
            const uModel::Joint* centreJoint =
                mCenterRefJntNo != kNoJoint ? model->getJoint(mCenterRefJntNo) : nullptr;
            const Vector3 centre = add(o, centreJoint != nullptr ? centreJoint->mTrans : model->mPos);
            const Vector3 d = sub(mEffectorPos, centre);
            const Vector3 v{dot(w0, d) * mTransScale.x, dot(w1, d) * mTransScale.y,
                            dot(w2, d) * mTransScale.z, 0.0f};
            mEffectorPos = add(centre, add(add(scale(w0, v.x), scale(w1, v.y)), scale(w2, v.z)));
        }
        if ((mEffectorControl & kControlOffsetHeight) != 0) {
            const f32 hx = mEffectorPos.x - model->mPos.x;
            const f32 hz = mEffectorPos.z - model->mPos.z;
            const Vector3 q = add(scale(rowOf(mOffsetMat, 0), hx), scale(rowOf(mOffsetMat, 2), hz));
            // The vertical part of the offset's effect, signed by its direction.
            const f32 rise =
                std::sqrt(std::fabs(q.x * q.x + q.y * q.y + q.z * q.z - (q.z * q.z + q.x * q.x)));
            mEffectorPos.y += q.y >= 0.0f ? rise : -rise;
            mEffectorPos = add(mEffectorPos, rowOf(mOffsetMat, 3));
        }
        if ((mEffectorControl & kControlOffsetJoint) != 0)
            effector.mpJoint->mWmat = multiply(e, mOffsetMat);
        else
            mEffectorRotMat = e;
    }

    if (mEffectorTargetModelEnable && usable)
        if (const uModel::Joint* t = targetJoint(getEffectorTargetModel(), mEffectorTargetJointNo))
            mEffectorPos = rowOf(t->mWmat, 3);
    if (mManipulateEffectorPos)
        mEffectorPos = Vector3{kept.x, kept.y, kept.z, 0.0f};

    if (mUpVectorTargetModelEnable && usable) {
        if (const uModel::Joint* t = targetJoint(getUpVectorTargetModel(), mUpVectorTargetJointNo))
            mUpVectorPos = rowOf(t->mWmat, 3);
        makeLookMatrixXZ(plane, sub(mEffectorPos, r0), sub(mUpVectorPos, r0), pointOf(r0));
    } else if (mManipulateUpVector) {
        makeLookMatrixXZ(plane, sub(mEffectorPos, r0), sub(mUpVectorPos, r0), pointOf(r0));
    } else if (!mUpVectorTargetModelEnable) {
        // The current chain's plane; the up position is kept for those who read it.
        const Vector3 n = cross(z0, sub(mEffectorPos, r0));
        const f32 l = length(n);
        if (l >= kEpsilon)
            mUpVectorPos = add(scale(add(r0, mEffectorPos), 0.5f), scale(n, 100.0f / l));
    }

    if (mLimitCoord != 1) {
        *limitFrame = *plane;
        return;
    }
    const Matrix44 q = makeRotationEuler(mLimitCoordOffset, Vector3{});
    Matrix44 rest;
    getRestWorldMatrix(&rest, model, static_cast<u32>(mJointInfo[0].mJntNo));
    Matrix44 k = multiply(q, rest);
    for (u32 c = 0; c < 4; ++c)
        k.m[3][c] = rest.m[3][c];
    makeLookMatrixXZ(limitFrame, axisRow(k, mDir), axisRow(k, mUp), matrixRow(k, 3));
}
