#include "engine/model/chain/chain_kernels.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_angle_kernel {

constexpr f32 kAngleEpsilon = 1.1920929e-7f;

Vector3 angleXyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// v times the 3x3 matrix q (row vector).
Vector3 times(const Vector3& v, const f32 (&q)[3][3]) {
    return {v.x * q[0][0] + v.y * q[1][0] + v.z * q[2][0], v.x * q[0][1] + v.y * q[1][1] + v.z * q[2][1],
            v.x * q[0][2] + v.y * q[1][2] + v.z * q[2][2], 0.0f};
}

// v times the transpose of q.
Vector3 timesTransposed(const Vector3& v, const f32 (&q)[3][3]) {
    return {v.x * q[0][0] + v.y * q[0][1] + v.z * q[0][2], v.x * q[1][0] + v.y * q[1][1] + v.z * q[1][2],
            v.x * q[2][0] + v.y * q[2][1] + v.z * q[2][2], 0.0f};
}

f32 rowLength(const Matrix44& m, u32 r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                     m.m[r][3] * m.m[r][3]);
}

} // namespace chain_angle_kernel
} // namespace

Vector4 chainShortestArc(const Vector3& a, const Vector3& b) {
    const f32 c = dot(a, b);
    if (c < -0.999f) {
        // Nearly opposite: any axis across a does; take one the direction is not close to.
        Vector3 h{0.0f, 0.0f, 1.0f, 0.0f};
        if (std::fabs(a.x) < 0.01f)
            h = {1.0f, 0.0f, 0.0f, 0.0f};
        else if (std::fabs(a.y) < 0.01f)
            h = {0.0f, 1.0f, 0.0f, 0.0f};
        const Vector3 axis = normalised(cross(a, h));
        const f64 phi = static_cast<f64>(1.5707963705062866);
        const f32 s = static_cast<f32>(std::sin(phi));
        return {axis.x * s, axis.y * s, axis.z * s, static_cast<f32>(std::cos(phi))};
    }
    const f32 s = std::sqrt((c + 1.0f) * 2.0f);
    const Vector3 v = cross(a, b);
    return {v.x / s, v.y / s, v.z / s, s * 0.5f};
}

void chainLimitNodeAngles(const ChainKernelContext& c) {
    using namespace chain_angle_kernel;
    if (c.nodes == nullptr || c.work == nullptr || c.jointIn == nullptr || c.jointMap == nullptr)
        return;
    const u32 n = c.nodeNum();
    for (u32 i = 0; i < n; ++i) {
        const ChainNode& node = c.nodes[i];
        ChainNodeWork& w = c.work[i];
        if ((node.mFlags & (ChainNode::kFlagFixed | ChainNode::kFlagJointFrame)) != 0 ||
            node.mAngleLimit == 0 || node.mLinkNum == 0 || w.mLinkType[0] != ChainNodeWork::kLinkShallower)
            continue;
        const s32 p = w.mLinkNode[0];
        if (p < 0 || static_cast<u32>(p) >= n)
            continue;
        const ChainNodeWork& parent = c.work[p];
        // A root or a joint-frame parent has no simulated frame of its own: use its joint's.
        const bool animatedFrame =
            (c.nodes[p].mFlags & ChainNode::kFlagJointFrame) != 0 || parent.mRole == ChainNodeWork::kRoleRoot;
        const Matrix44 frame = animatedFrame ? c.inPose(c.nodes[p].mJointNo).mMatrix : parent.mMatrix;

        // The parent's axes scaled to unit length: its rotation without its scale, so that a node
        // no limit binds keeps its place and distance under a non-uniformly scaled parent.
        f32 q[3][3];
        bool degenerate = false;
        for (u32 row = 0; row < 3; ++row) {
            const f32 len = rowLength(frame, row);
            degenerate = degenerate || len <= kAngleEpsilon;
            for (u32 col = 0; col < 3; ++col)
                q[row][col] = len > kAngleEpsilon ? frame.m[row][col] / len : 0.0f;
        }
        // A frame without an axis measures no angle.
        if (degenerate)
            continue;

        const Vector3 oldPos = angleXyz(w.mPos);
        const Vector3 d = sub(angleXyz(parent.mPos), oldPos);
        const f32 l = length(d);
        if (l < kAngleEpsilon)
            continue;
        const Vector3 v = timesTransposed(scale(d, 1.0f / l), q);
        const Vector3 rest = angleXyz(w.mLinkDir[0]);

        const Vector3 e = matrixToEulerZXY(makePoseMatrix(Vector3{}, chainShortestArc(rest, v)));
        // Lower bound first, so an inverted pair yields the upper one.
        const f32 ex = std::min(std::max(e.x, node.mAngleMin[0]), node.mAngleMax[0]);
        const f32 ey = std::min(std::max(e.y, node.mAngleMin[1]), node.mAngleMax[1]);
        const f32 ez = std::min(std::max(e.z, node.mAngleMin[2]), node.mAngleMax[2]);
        const f32 sx = std::sin(ex), cx = std::cos(ex);
        const f32 sy = std::sin(ey), cy = std::cos(ey);
        const f32 sz = std::sin(ez), cz = std::cos(ez);
        const f32 limited[3][3] = {{sx * sy * sz + cz * cy, cx * sz, sx * sz * cy - cz * sy},
                                   {sx * cz * sy - cy * sz, cx * cz, sx * cy * cz + sz * sy},
                                   {cx * sy, -sx, cx * cy}};
        const Vector3 turned = times(rest, limited);
        const Vector3 world = times(turned, q);
        const Vector3 newPos = sub(angleXyz(parent.mPos), scale(world, l));
        w.mPos = {newPos.x, newPos.y, newPos.z, 0.0f};

        // The node's frame: the parent's, unnormalised so that it keeps the parent's scale, turned
        // from the rest direction to the limited one.
        const Matrix44 b = makePoseMatrix(Vector3{}, chainShortestArc(rest, turned));
        for (u32 row = 0; row < 3; ++row)
            for (u32 col = 0; col < 4; ++col)
                w.mMatrix.m[row][col] = b.m[row][0] * frame.m[0][col] + b.m[row][1] * frame.m[1][col] +
                                        b.m[row][2] * frame.m[2][col];
        w.mMatrix.m[3][0] = newPos.x;
        w.mMatrix.m[3][1] = newPos.y;
        w.mMatrix.m[3][2] = newPos.z;
        w.mMatrix.m[3][3] = 1.0f;

        // Keep the force from pushing straight back against the correction.
        const Vector3 delta = sub(newPos, oldPos);
        const f32 dd = dot(delta, delta);
        if (dd > kAngleEpsilon) {
            const Vector3 dir = scale(delta, 1.0f / std::sqrt(dd));
            const f32 k = dot(dir, angleXyz(w.mForce));
            if (k < 0.0f) {
                w.mForce.x -= dir.x * k;
                w.mForce.y -= dir.y * k;
                w.mForce.z -= dir.z * k;
            }
        }
    }
}
