/*
 * Turns the simulated node positions into joint matrices. Each node that is not a root swings the
 * joints it hangs on, so that the link direction carried by the joint's matrix lines up with the
 * simulated one. The output pose is both input and result: it must hold the pose to be turned on
 * entry, and later nodes read what earlier ones wrote, so node order counts. Node positions are
 * only read; the swings, node matrices and old positions are left in the work nodes.
 */
#include "engine/model/chain/chain_kernels.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_pose_kernel {

constexpr f32 kPoseEpsilon = 1.1920929e-7f;
constexpr Vector4 kIdentityQuat{0.0f, 0.0f, 0.0f, 1.0f};

Vector3 poseXyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Direction `d` carried by rows 0 to 2 of `m`.
Vector3 carried(const Vector4& d, const Matrix44& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}

void setTranslation(Matrix44& m, const Vector4& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

// The job's swing: slerp from q toward the identity by t along the shorter arc.
Vector4 blendTowardIdentity(const Vector4& q, f32 t) {
    if (t <= kPoseEpsilon)
        return q;
    f32 d = q.w;
    f32 sign = 1.0f;
    // q and -q are the same rotation; flipping the sign for a negative w keeps the angle at 90
    // degrees or less and so the arc short.
    if (d < 0.0f) {
        sign = -1.0f;
        d = -d;
    }
    f32 w0 = 1.0f - t;
    f32 w1 = t;
    // Near w = 1 the sine goes to 0 and the division would fail, so the linear weights stay.
    // Otherwise, for w = 0.5 and t = 0.5, theta is 60 degrees and both weights are 0.577: w
    // becomes 0.866, and a turn of 120 degrees becomes one of 60.
    if (d < 0.9999999f) {
        const f32 theta = std::acos(d);
        const f32 s = std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) / s;
        w1 = std::sin(t * theta) / s;
    }
    const f32 k = sign * w0;
    return {q.x * k + kIdentityQuat.x * w1, q.y * k + kIdentityQuat.y * w1, q.z * k + kIdentityQuat.z * w1,
            q.w * k + kIdentityQuat.w * w1};
}

} // namespace chain_pose_kernel
} // namespace

void chainWriteJointPoses(const ChainKernelContext& c) {
    using namespace chain_pose_kernel;
    // jointIn is read only when unitWriteBack is set and the blend is above kPoseEpsilon; the
    // caller must supply it then.
    if (c.block == nullptr || c.nodes == nullptr || c.work == nullptr || c.jointOut == nullptr ||
        c.jointMap == nullptr)
        return;
    const f32 blend = c.block->mCP.mMotionBlendRatio;
    const u32 n = c.nodeNum();
    for (u32 i = 0; i < n; ++i) {
        const ChainNode& node = c.nodes[i];
        ChainNodeWork& w = c.work[i];
        // A copy from before this node's links are handled; a tip applies its swing to it further
        // down.
        const Matrix44 frame = c.outPose(node.mJointNo).mMatrix;
        // The job keeps a root's old position.
        if (!c.jobWriteBack)
            w.mOldPos = {w.mPos.x, w.mPos.y, w.mPos.z, 0.0f};
        if (w.mRole == ChainNodeWork::kRoleRoot)
            continue;

        Vector4 last = kIdentityQuat;
        const u32 links = std::min<u32>(node.mLinkNum, ChainNode::kMaxLinks);
        s32 boneLink = -1;
        for (u32 k = 0; k < links; ++k) {
            const s32 j = w.mLinkNode[k];
            if (w.mLinkType[k] != ChainNodeWork::kLinkShallower || j < 0 || static_cast<u32>(j) >= n)
                continue;
            if (boneLink < 0)
                boneLink = static_cast<s32>(k);
            ChainNodeWork& other = c.work[j];
            Matrix44& out = c.outPose(c.nodes[j].mJointNo).mMatrix;
            // The matrix already holds the turns of earlier nodes hanging on the same joint, so
            // this swing is measured from there and adds to them.
            const Vector3 a = normalised(carried(w.mLinkDir[k], out));
            const Vector3 d = sub(poseXyz(other.mPos), poseXyz(w.mPos));
            const f32 dd = dot(d, d);
            // Nodes closer than about 0.00035 give no usable direction; the fallback avoids
            // dividing by zero.
            const Vector3 b = dd < kPoseEpsilon ? poseXyz(w.mLinkDir[k]) : scale(d, 1.0f / std::sqrt(dd));
            const Vector4 q = chainShortestArc(a, b);
            // The full swing is kept here; only the matrix gets the blended one.
            other.mSwing = q;
            const Vector4 turn = c.jobWriteBack || c.unitWriteBack ? blendTowardIdentity(q, blend) : q;
            Matrix44 r = out;
            // A joint-frame node keeps its joint's rotation and passes no swing on.
            if ((c.nodes[j].mFlags & ChainNode::kFlagJointFrame) == 0) {
                last = turn;
                // The swing is applied after the joint's matrix and turns its translation row as
                // well, so setTranslation must follow.
                r = multiply(out, makePoseMatrix(Vector3{}, turn));
            }
            Vector4 at = other.mPos;
            if (c.unitWriteBack && blend > kPoseEpsilon) {
                // The chain unit draws the joint back toward its animated place too.
                const Matrix44& animated = c.inPose(c.nodes[j].mJointNo).mMatrix;
                // With a blend of 0.25, a node at x = 10 whose joint is animated at 14 puts the
                // joint at 11; mPos itself stays at 10.
                at = {at.x + (animated.m[3][0] - at.x) * blend, at.y + (animated.m[3][1] - at.y) * blend,
                      at.z + (animated.m[3][2] - at.z) * blend, 0.0f};
            }
            setTranslation(r, at);
            out = r;
            other.mMatrix = r;
        }

        Matrix44& own = c.outPose(node.mJointNo).mMatrix;
        const bool jointFrame = (node.mFlags & ChainNode::kFlagJointFrame) != 0;
        if (w.mRole == ChainNodeWork::kRoleTip) {
            // The tip inherits the last swing.
            Matrix44 g = multiply(frame, makePoseMatrix(Vector3{}, last));
            if (blend <= kPoseEpsilon)
                setTranslation(g, w.mPos);
            w.mMatrix = g;
            if (jointFrame)
                setTranslation(own, w.mPos);
            else
                own = g;
        }
        // The link direction points from this node to the joint it hangs on, hence the
        // subtraction: with that joint at y = 10, a direction of (0, 1, 0) and a bend length of 3,
        // this one lands at y = 7. The first shallower link decides, and its matrix is read after
        // the swings above.
        if (blend > kPoseEpsilon && boneLink >= 0) {
            // Blending with the motion: hang the joint at its bone length from the one it hangs on.
            const u32 k = static_cast<u32>(boneLink);
            const Matrix44& p = c.outPose(c.nodes[w.mLinkNode[k]].mJointNo).mMatrix;
            const Vector3 dir = carried(w.mLinkDir[k], p);
            own.m[3][0] = p.m[3][0] - dir.x * w.mBendLength[k];
            own.m[3][1] = p.m[3][1] - dir.y * w.mBendLength[k];
            own.m[3][2] = p.m[3][2] - dir.z * w.mBendLength[k];
            own.m[3][3] = 1.0f;
        }
        // For the job this is the only write of mOldPos, and roots never reach it.
        w.mOldPos = {w.mPos.x, w.mPos.y, w.mPos.z, 0.0f};
    }
}
