#pragma once

// A model's pose as the joint animators and the chain constraint keep it: one record per joint
// index, and the captures, pose computations and blends both run on these buffers. Quaternions are
// (x, y, z, w); matrices are row-vector matrices (row 3 the translation).

#include "engine/core/math/math_types.h"
#include "engine/model/model_unit.h"

// 28 floats a joint, 16-byte aligned.
struct alignas(16) JointPose {
    Matrix44 mMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Vector4 mScale{1.0f, 1.0f, 1.0f, 0.0f}; // lengths of matrix rows 0-2
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 mTrans{};
};
static_assert(sizeof(JointPose) == 28 * sizeof(f32));

// The spherical interpolation threshold of the joint poses: at or above it the weights are linear.
inline constexpr f32 kJointPoseSlerpLimit = 0.9999999f;

// Whether any of the model's motion layers carries scale (layer flag 0x40): only then are the
// captured row lengths measured.
bool jointPoseCarriesScale(const uModel& model);

// Every joint's world matrix into `out` and `in`, with `in`'s scale (measured when `measureScale`),
// local rotation and world translation. `count` joints, at most the model's.
void captureJointPoses(const uModel& model, JointPose* in, JointPose* out, u32 count, bool measureScale);

// The rotation part of `m` as a quaternion: the trace form when the trace is positive, else from the
// largest diagonal element (1 over 0 only when strictly larger, 2 over that only when strictly
// larger).
Vector4 jointPoseQuatOf(const Matrix44& m);
// The row-vector rotation matrix of q (row 3 (0, 0, 0, 1)).
Matrix44 jointPoseRotationOf(const Vector4& q);
// Slerp(a, b, u) with the threshold above, taking the shorter arc; not normalised.
Vector4 jointPoseSlerp(const Vector4& a, const Vector4& b, f32 u);
// The Hamilton product a b.
Vector4 jointPoseMultiply(const Vector4& a, const Vector4& b);

// For each joint: the quaternion slot of out[i] := the rotation of diag(in[i] scale) x refInverse[i] x
// out[i] matrix; then blendJointPoses.
void computeJointPoses(const JointPose* in, JointPose* out, const Matrix44* refInverse, u32 count, f32 weight);
// For each joint: r := slerp of out[i]'s quaternion slot toward the identity by `weight`; out[i]'s
// quaternion := r in[i]'s quaternion; out[i]'s matrix := in[i]'s matrix x rotation of r.
void blendJointPoses(const JointPose* in, JointPose* out, u32 count, f32 weight);
