// The animated pose the chains work against: the flagged joints' world matrices recomputed from
// their local poses while the model's evaluation waits for the chain joints.

#include "engine/model/chain/chain_constraint.h"

#include "engine/core/math/vector_math.h"

#include <cmath>

namespace {

f32 chainPoseRowLength(const Matrix44& m, u32 row) {
    const f32* r = m.m[row];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}

} // namespace

void uCnsChain::updateJointPoses() {
    if (mForcedInvalid != 0)
        return;
    // Cleared before the checks, so a return below leaves the pose marked as not valid; under
    // mForcedInvalid the flag keeps its old value.
    mPoseValid = 0;
    uModel* model = mpModel;
    if (model == nullptr || mModelRef.get() == nullptr || !poseBuffersFitModel() || model->mpJoint == nullptr)
        return;
    const bool measureScale = jointPoseCarriesScale(*model);
    const u32 jointNum = mJointNum < uModel::kJointNumbers ? mJointNum : uModel::kJointNumbers;
    // Joints go in ascending order and take the parent's mWmat as it stands, so a flagged parent
    // is already recomputed only when its index is lower than the child's.
    for (u32 j = 0; j < jointNum; ++j) {
        if (mPoseJointUse[j] == 0)
            continue;
        uModel::Joint& joint = model->mpJoint[j];
        Matrix44 local = makePoseMatrix(Vector3{}, joint.mQuat);
        const f32 scale[3] = {joint.mScale.x, joint.mScale.y, joint.mScale.z};
        // Column k takes scale[k]: a scale of (2, 1, 1) doubles the x component of rows 0 to 2.
        // The translation row stays unscaled.
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k)
                local.m[r][k] *= scale[k];
        local.m[3][0] = joint.mTrans.x;
        local.m[3][1] = joint.mTrans.y;
        local.m[3][2] = joint.mTrans.z;
        local.m[3][3] = 1.0f;
        // A parent number at or past mJointNum names no joint; the matrix of getJointMatrix(-1)
        // then takes the parent's place.
        const Matrix44& parent = joint.mParent < model->mJointNum ? model->mpJoint[joint.mParent].mWmat
                                                                  : *model->getJointMatrix(-1);
        const Matrix44 w = multiply(local, parent);
        joint.mWmat = w;
        mJointOut[j].mMatrix = w;
        JointPose& in = mJointIn[j];
        in.mMatrix = w;
        in.mScale = measureScale ? Vector4{chainPoseRowLength(w, 0), chainPoseRowLength(w, 1),
                                           chainPoseRowLength(w, 2), 0.0f}
                                 : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
        // This rotation is local to the parent, while mMatrix and mTrans are in world space.
        in.mQuat = joint.mQuat;
        in.mTrans = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
    }
    mPoseValid = 1;
}
