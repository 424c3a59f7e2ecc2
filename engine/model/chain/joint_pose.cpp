#include "engine/model/chain/joint_pose.h"

#include "engine/core/math/vector_math.h"

#include <cmath>

namespace {

f32 jointPoseRowLength(const Matrix44& m, u32 row) {
    const f32* r = m.m[row];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}

} // namespace

bool jointPoseCarriesScale(const uModel& model) {
    const u32 layers = model.mBlendNum < uModel::kMotionLayers ? model.mBlendNum : uModel::kMotionLayers;
    u32 flags = 0;
    for (u32 i = 0; i < layers; ++i)
        flags |= model.mMotion[i].mAttr;
    return (flags & uModel::Motion::kAttrHasScale) != 0;
}

void captureJointPoses(const uModel& model, JointPose* in, JointPose* out, u32 count, bool measureScale) {
    if (model.mpJoint == nullptr)
        return;
    // Buffers made for more joints than the model now has stop at its last joint.
    if (count > model.mJointNum)
        count = model.mJointNum;
    for (u32 j = 0; j < count; ++j) {
        const uModel::Joint& joint = model.mpJoint[j];
        const Matrix44& w = joint.mWmat;
        out[j].mMatrix = w;
        in[j].mMatrix = w;
        in[j].mScale = measureScale ? Vector4{jointPoseRowLength(w, 0), jointPoseRowLength(w, 1),
                                              jointPoseRowLength(w, 2), 0.0f}
                                    : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
        in[j].mQuat = joint.mQuat;
        in[j].mTrans = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
    }
}

Vector4 jointPoseQuatOf(const Matrix44& m) {
    const f32 trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
    if (trace > 0.0f) {
        const f32 s = std::sqrt(trace + 1.0f);
        const f32 t = 0.5f / s;
        return {(m.m[1][2] - m.m[2][1]) * t, (m.m[2][0] - m.m[0][2]) * t, (m.m[0][1] - m.m[1][0]) * t,
                s * 0.5f};
    }
    u32 i = 0;
    if (m.m[1][1] > m.m[0][0])
        i = 1;
    if (m.m[2][2] > m.m[i][i])
        i = 2;
    const u32 j = (i + 1) % 3, k = (j + 1) % 3;
    const f32 s = std::sqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
    const f32 t = 0.5f / s;
    f32 q[4];
    q[i] = s * 0.5f;
    q[j] = (m.m[i][j] + m.m[j][i]) * t;
    q[k] = (m.m[i][k] + m.m[k][i]) * t;
    q[3] = (m.m[j][k] - m.m[k][j]) * t;
    return {q[0], q[1], q[2], q[3]};
}

Matrix44 jointPoseRotationOf(const Vector4& q) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix44 r{};
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + w * z);
    r.m[0][2] = 2.0f * (x * z - w * y);
    r.m[1][0] = 2.0f * (x * y - w * z);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + w * x);
    r.m[2][0] = 2.0f * (x * z + w * y);
    r.m[2][1] = 2.0f * (y * z - w * x);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    r.m[3][3] = 1.0f;
    return r;
}

Vector4 jointPoseSlerp(const Vector4& a, const Vector4& b, f32 u) {
    f32 d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    f32 sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    f32 ka = 1.0f - u, kb = u;
    if (d < kJointPoseSlerpLimit) {
        const f32 theta = std::acos(d);
        const f32 s = std::sin(theta);
        ka = std::sin((1.0f - u) * theta) / s;
        kb = std::sin(u * theta) / s;
    }
    ka *= sign;
    return {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
}

Vector4 jointPoseMultiply(const Vector4& a, const Vector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void computeJointPoses(const JointPose* in, JointPose* out, const Matrix44* refInverse, u32 count,
                       f32 weight) {
    for (u32 i = 0; i < count; ++i) {
        // diag(scale) x refInverse: the scale multiplies rows 0-2.
        Matrix44 scaled = refInverse[i];
        const f32 s[3] = {in[i].mScale.x, in[i].mScale.y, in[i].mScale.z};
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                scaled.m[r][c] *= s[r];
        out[i].mQuat = jointPoseQuatOf(multiply(scaled, out[i].mMatrix));
    }
    blendJointPoses(in, out, count, weight);
}

void blendJointPoses(const JointPose* in, JointPose* out, u32 count, f32 weight) {
    const Vector4 identity{0.0f, 0.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < count; ++i) {
        const Vector4 r = jointPoseSlerp(out[i].mQuat, identity, weight);
        out[i].mQuat = jointPoseMultiply(r, in[i].mQuat);
        out[i].mMatrix = multiply(in[i].mMatrix, jointPoseRotationOf(r));
    }
}
