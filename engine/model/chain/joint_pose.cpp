#include "engine/model/chain/joint_pose.h"


bool jointPoseCarriesScale(const uModel& model) {
    (void)model;
    return false;
}

void captureJointPoses(const uModel& model, JointPose* in, JointPose* out, u32 count, bool measureScale) {
    (void)model;
    (void)in;
    (void)out;
    (void)count;
    (void)measureScale;
}

Vector4 jointPoseQuatOf(const Matrix44& m) {
    (void)m;
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

Matrix44 jointPoseRotationOf(const Vector4& q) {
    (void)q;
    return {};
}

Vector4 jointPoseSlerp(const Vector4& a, const Vector4& b, f32 u) {
    (void)b;
    (void)u;
    return a;
}

Vector4 jointPoseMultiply(const Vector4& a, const Vector4& b) {
    (void)b;
    return a;
}

void computeJointPoses(const JointPose* in, JointPose* out, const Matrix44* refInverse, u32 count, f32 weight) {
    (void)in;
    (void)out;
    (void)refInverse;
    (void)count;
    (void)weight;
}

void blendJointPoses(const JointPose* in, JointPose* out, u32 count, f32 weight) {
    (void)in;
    (void)out;
    (void)count;
    (void)weight;
}
