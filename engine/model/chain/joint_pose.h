#pragma once

// A model's pose as the joint animators and the chain constraint keep it: one record per joint
// index, and the captures, pose computations and blends both run on these buffers. Quaternions are
// (x, y, z, w); matrices are row-vector matrices (row 3 the translation).

#include "engine/core/math/math_types.h"
#include "engine/model/model_unit.h"

class DvAllocator;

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

// Slerp(a, b, u) with the threshold above, taking the shorter arc; not normalised.
Vector4 jointPoseSlerp(const Vector4& a, const Vector4& b, f32 u);
// The Hamilton product a b.
Vector4 jointPoseMultiply(const Vector4& a, const Vector4& b);

// For each joint: the quaternion slot of out[i] := the rotation of diag(in[i] scale) x refInverse[i] x
// out[i] matrix (the owner blends them after).
void computeJointPoseRotations(const JointPose* in, JointPose* out, const Matrix44* refInverse, u32 count);
// For each joint: r := slerp of out[i]'s quaternion slot toward the identity by `weight`; out[i]'s
// quaternion := r in[i]'s quaternion; out[i]'s matrix := in[i]'s matrix x rotation of r.
void blendJointPoses(const JointPose* in, JointPose* out, u32 count, f32 weight);

// A unit's pose buffers, by reference to its fields.
struct JointPoseBufferRefs {
    JointPose*& in;
    JointPose*& out;
    Matrix44*& refLocal;
    Matrix44*& refInverse;
    u8*& jointNoTable;
};
// The buffers for `jointNum` joints of `model` (at least one record each, so that a model without
// joints still counts as built) from `allocator`: the records cleared, the model's joint-number
// table, the model file's rest and inverse-bind matrices (the identity past those it holds). False
// when an allocation failed; what was made stays for freeJointPoseBuffers.
bool makeJointPoseBuffers(const uModel& model, u32 jointNum, DvAllocator& allocator,
                          const JointPoseBufferRefs& b);
// Gives the buffers back and clears the pointers.
void freeJointPoseBuffers(DvAllocator& allocator, const JointPoseBufferRefs& b);
