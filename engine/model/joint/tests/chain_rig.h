#pragma once

// A model unit with a handful of hand-set joints for the procedural solvers: joint i has number
// i and, unless a test sets otherwise, joint i - 1 as its parent. It counts the ground and
// free-chain calls and, when a ground plane is set, stands feet on it through the ground seam.

#include <cmath>
#include <cstring>

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/joint/ground_adjust.h"
#include "engine/model/model_unit.h"

namespace chain_test {

// The plane through `point` with unit `normal`, hit by any segment that crosses it.
struct GroundPlaneSeam {
    Vector3 point{};
    Vector3 normal{0.0f, 1.0f, 0.0f, 0.0f};
};

inline u32 planeCast(void* context, const Vector3 segment[2], sCollision::TriangleInfo* hit,
                     sCollision::Param*) {
    const auto* plane = static_cast<const GroundPlaneSeam*>(context);
    const f32 a = dot(sub(segment[0], plane->point), plane->normal);
    const f32 b = dot(sub(segment[1], plane->point), plane->normal);
    if (a * b > 0.0f || a == b)
        return 0;
    const f32 t = a / (a - b);
    hit->mHitPos = add(segment[0], scale(sub(segment[1], segment[0]), t));
    hit->mHitNormal = plane->normal;
    return 1;
}

class ChainModel : public uModel {
public:
    static constexpr u32 kMaxJoints = 8;

    explicit ChainModel(u32 count) {
        std::memset(mTable, kNoJoint, sizeof(mTable));
        for (u32 i = 0; i < count && i < kMaxJoints; ++i) {
            mJoints[i].mNo = static_cast<u8>(i);
            mJoints[i].mParent = i == 0 ? kNoJoint : static_cast<u8>(i - 1);
            mTable[i] = static_cast<u8>(i);
        }
        mpJoint = mJoints;
        mJointNum = count < kMaxJoints ? count : kMaxJoints;
        mpJointNoTable = mTable;
    }
    ~ChainModel() override {
        mpJoint = nullptr;
        mJointNum = 0;
        mpJointNoTable = mDefaultTable;
    }

    bool adjustJointToGround(Joint* joint, const Vector3& from) override {
        ++groundCalls;
        offeredGoal = joint->mWmat;
        if (!groundOn)
            return false;
        return adjustJointToGroundWith(*this, joint, from, planeCast, &ground);
    }
    bool reserved29(Joint* joint, Vector3* from) override {
        ++freeCalls;
        offeredGoal = joint->mWmat;
        return uModel::reserved29(joint, from);
    }

    // Takes joint number `no` out of the number table.
    void dropNumber(u32 no) { mTable[no & 0xFFu] = kNoJoint; }
    Joint& joint(u32 i) { return mJoints[i]; }
    // Joint i's world matrix composed down from its local poses under `base`, as the hierarchy
    // would after the pass.
    Matrix44 composedWorld(u32 i, const Matrix44& base) const {
        Matrix44 m = makePoseMatrix(mJoints[i].mTrans, mJoints[i].mQuat);
        for (u8 p = mJoints[i].mParent; p != kNoJoint; p = mJoints[p].mParent)
            m = multiply(m, makePoseMatrix(mJoints[p].mTrans, mJoints[p].mQuat));
        return multiply(m, base);
    }

    int groundCalls = 0;
    int freeCalls = 0;
    Matrix44 offeredGoal; // the end joint's mWmat as the last ground or free-chain call saw it
    bool groundOn = false;
    GroundPlaneSeam ground;

private:
    Joint mJoints[kMaxJoints];
    u8 mTable[kJointNumbers];
    const u8* mDefaultTable = mpJointNoTable;
};

inline Vector3 positionOf(const Matrix44& m) {
    return Vector3{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

inline bool finiteMatrix(const Matrix44& m) {
    for (const auto& row : m.m)
        for (f32 v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

} // namespace chain_test
