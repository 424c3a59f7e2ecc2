// The tiny chain's only output: each node's simulated pose written into its joint's world matrix,
// blended with the animated pose by the unit's weight. The first joint applied in a frame steps the
// unit.

#include "engine/model/tinychain/tiny_chain.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <cmath>

namespace {

// The quaternion q with M(q) equal to the rotation part of m (row vectors), by the trace method.
Vector4 writeBackQuaternion(const Matrix44& m) {
    const f32 trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
    if (trace > 0.0f) {
        const f32 r = std::sqrt(trace + 1.0f);
        const f32 f = 0.5f / r;
        return {(m.m[1][2] - m.m[2][1]) * f, (m.m[2][0] - m.m[0][2]) * f, (m.m[0][1] - m.m[1][0]) * f,
                r * 0.5f};
    }
    u32 i = 0;
    if (m.m[1][1] > m.m[0][0])
        i = 1;
    if (m.m[2][2] > m.m[i][i])
        i = 2;
    const u32 j = (i + 1) % 3, k = (j + 1) % 3;
    const f32 r = std::sqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
    const f32 f = 0.5f / r;
    f32 q[4];
    q[i] = r * 0.5f;
    q[j] = (m.m[i][j] + m.m[j][i]) * f;
    q[k] = (m.m[i][k] + m.m[k][i]) * f;
    q[3] = (m.m[j][k] - m.m[k][j]) * f;
    return {q[0], q[1], q[2], q[3]};
}

} // namespace

void uCnsTinyChain::cChainGroup::applyChild(u32 index, uModel::Joint* joint, uModel* model) {
    uCnsTinyChain* unit = mpChainOwner;
    if (unit == nullptr || joint == nullptr || index >= NodeNum)
        return;
    const u32 attr = unit->mAttr;
    if ((attr & kAttrOff) != 0)
        return;
    cChainNode* n = node(index);
    if (unit->mEnable == 0) {
        // The chain then restarts from the animated pose when it is enabled again.
        if ((attr & kAttrFollowWhileDisabled) != 0) {
            n->mMat = joint->mWmat;
            n->mPrevPos = {joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.0f};
        }
        return;
    }
    // Such a chain is written only while the unit's late move re-evaluates the model.
    if ((attr & kAttrLateMove) != 0 && unit->mLateMoveActive == 0)
        return;
    if (unit->mStepped == 0 && (attr & kAttrNoStep) == 0)
        unit->step(joint, model);

    const f32 w = unit->mBlendWeight;
    if (w == 1.0f) {
        joint->mWmat = n->mMat;
        // w 0: no sub-step ran, the whole chain follows its root rigidly.
        if (mBaseOffset.w == 0.0f) {
            joint->mWmat.m[3][0] += mBaseOffset.x;
            joint->mWmat.m[3][1] += mBaseOffset.y;
            joint->mWmat.m[3][2] += mBaseOffset.z;
        }
        return;
    }
    if (w == 0.0f)
        return;

    const uModel::Joint* parentJoint = joint->getParentJoint();
    const Matrix44* parentMat = parentJoint != nullptr ? &parentJoint->mWmat
                                : model != nullptr     ? model->getJointMatrix(-1)
                                                       : nullptr;
    const Matrix44 parent = parentMat != nullptr ? *parentMat : kTinyChainIdentity;
    Matrix44 inverse = kTinyChainIdentity;
    if (unit->mScaledModel == 0)
        inverse = rigidInverse(parent);
    else if (!invert(parent, inverse))
        inverse = kTinyChainIdentity;
    const Matrix44 local = multiply(n->mMat, inverse);

    Vector4 simulated = writeBackQuaternion(local);
    const Vector4& animated = joint->mQuat;
    if (dot4(simulated, animated) < 0.0f)
        simulated = scale4(simulated, -1.0f);
    const Vector4 q = normalised4(
        {animated.x + (simulated.x - animated.x) * w, animated.y + (simulated.y - animated.y) * w,
         animated.z + (simulated.z - animated.z) * w, animated.w + (simulated.w - animated.w) * w});

    // The animated bone keeps its direction; its length blends toward the simulated segment's.
    Vector3 t = joint->mTrans;
    if (index != 0) {
        const f32 s = isPerAxisScale() ? 1.0f : unit->mModelScale;
        const f32 animatedLength = length(joint->mTrans) * s;
        t = scale(joint->mTrans, (n->mCurLength / (animatedLength + kEpsilon) - 1.0f) * w + 1.0f);
    }
    joint->mWmat = multiply(makePoseMatrix(t, q), parent);
}
