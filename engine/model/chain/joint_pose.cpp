/*
 * Captures a model's joint matrices into two parallel record arrays and turns the
 * reference-relative rotation of each joint into a weighted correction on the captured pose. The
 * steps hand data on through the records: captureJointPoses fills both arrays,
 * computeJointPoseRotations puts a rotation in out's quaternion, and blendJointPoses consumes that
 * quaternion while overwriting it and out's matrix. A second blend therefore needs the rotations
 * computed again first. The buffers come from one allocator and go back to it through the owner's
 * own pointers.
 */
#include "engine/model/chain/joint_pose.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/model/base/model_resource.h"

#include <cmath>
#include <cstring>

namespace {

f32 jointPoseRowLength(const Matrix44& m, u32 row) {
    const f32* r = m.m[row];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}

} // namespace

bool jointPoseCarriesScale(const uModel& model) {
    // The clamp keeps the loop inside mMotion when mBlendNum exceeds the layer array.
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
        // Only out's matrix is written here; its quaternion stays stale until
        // computeJointPoseRotations runs.
        out[j].mMatrix = w;
        in[j].mMatrix = w;
        // A unit scale leaves the refInverse rows unchanged in computeJointPoseRotations and saves
        // three square roots a joint.
        in[j].mScale = measureScale ? Vector4{jointPoseRowLength(w, 0), jointPoseRowLength(w, 1),
                                              jointPoseRowLength(w, 2), 0.0f}
                                    : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
        in[j].mQuat = joint.mQuat;
        in[j].mTrans = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
    }
}

Vector4 jointPoseSlerp(const Vector4& a, const Vector4& b, f32 u) {
    f32 d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    f32 sign = 1.0f;
    // q and -q are the same rotation, so a negative dot product means the other sign of a lies
    // nearer to b.
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    f32 ka = 1.0f - u, kb = u;
    // Close to 1 the sine nears zero and the division breaks down, and a dot product rounded above
    // 1 would make acos return NaN; both cases keep the linear weights. For d = 0 and u = 0.5,
    // theta is 90 degrees and both weights are about 0.7071.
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

void computeJointPoseRotations(const JointPose* in, JointPose* out, const Matrix44* refInverse, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        // diag(scale) x refInverse: the scale multiplies rows 0-2.
        Matrix44 scaled = refInverse[i];
        const f32 s[3] = {in[i].mScale.x, in[i].mScale.y, in[i].mScale.z};
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                scaled.m[r][c] *= s[r];
        out[i].mQuat = rotationQuaternion(multiply(scaled, out[i].mMatrix));
    }
}

void blendJointPoses(const JointPose* in, JointPose* out, u32 count, f32 weight) {
    const Vector4 identity{0.0f, 0.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < count; ++i) {
        // Weight 0 keeps the whole rotation and weight 1 removes it; at 0.25 a 90 degree turn
        // shrinks to 67.5.
        const Vector4 r = jointPoseSlerp(out[i].mQuat, identity, weight);
        // r stands on the left here but on the right in the matrix product: with row vectors both
        // orders apply r after the captured pose.
        out[i].mQuat = jointPoseMultiply(r, in[i].mQuat);
        out[i].mMatrix = multiply(in[i].mMatrix, makePoseMatrix(Vector3{}, r));
    }
}

namespace {

template <class T> T* allocateJointPoseBlock(DvAllocator& allocator, u32 count) {
    return static_cast<T*>(allocator.allocate(count * sizeof(T), 16));
}

} // namespace

bool makeJointPoseBuffers(const uModel& model, u32 jointNum, DvAllocator& allocator,
                          const JointPoseBufferRefs& b) {
    const u32 count = jointNum != 0 ? jointNum : 1u;
    // The references write straight into the owner's fields, so buffers still held there must be
    // freed first or their pointers are lost.
    b.in = allocateJointPoseBlock<JointPose>(allocator, count);
    b.out = allocateJointPoseBlock<JointPose>(allocator, count);
    b.refLocal = allocateJointPoseBlock<Matrix44>(allocator, count);
    b.refInverse = allocateJointPoseBlock<Matrix44>(allocator, count);
    b.jointNoTable = allocateJointPoseBlock<u8>(allocator, uModel::kJointNumbers);
    // Tested only after all five requests, so each field holds this call's result and
    // freeJointPoseBuffers can take a partial set.
    if (b.in == nullptr || b.out == nullptr || b.refLocal == nullptr || b.refInverse == nullptr ||
        b.jointNoTable == nullptr)
        return false;
    for (u32 j = 0; j < count; ++j) {
        // The blocks are raw memory with no constructor run, hence the assignment of default
        // records.
        b.in[j] = JointPose{};
        b.out[j] = JointPose{};
    }
    if (model.mpJointNoTable != nullptr)
        std::memcpy(b.jointNoTable, model.mpJointNoTable, uModel::kJointNumbers);
    else
        std::memset(b.jointNoTable, uModel::kNoJoint, uModel::kJointNumbers);
    const rModel* file = model.mpModel;
    const Matrix44 identity = identityMatrix();
    for (u32 j = 0; j < jointNum; ++j) {
        // Only the joints the file holds matrices for; the identity past them.
        const bool stored = file != nullptr && j < file->mJointNum;
        // Each array is tested by itself, so a file with only one of them still supplies that one.
        b.refLocal[j] = stored && file->mpJointMatrix != nullptr ? file->mpJointMatrix[j] : identity;
        b.refInverse[j] = stored && file->mpInvBindMatrix != nullptr ? file->mpInvBindMatrix[j] : identity;
    }
    return true;
}

void freeJointPoseBuffers(DvAllocator& allocator, const JointPoseBufferRefs& b) {
    for (void* block : {static_cast<void*>(b.in), static_cast<void*>(b.out), static_cast<void*>(b.refLocal),
                        static_cast<void*>(b.refInverse), static_cast<void*>(b.jointNoTable)})
        if (block != nullptr)
            allocator.free(block);
    // Clearing the fields makes a repeated call harmless, since null blocks are skipped.
    b.in = b.out = nullptr;
    b.refLocal = b.refInverse = nullptr;
    b.jointNoTable = nullptr;
}
