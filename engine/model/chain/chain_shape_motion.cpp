#include "engine/model/chain/chain_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <algorithm>
#include <cmath>

// Named: the unity build joins this file with its neighbours.
namespace chain_shape_motion {

// At or above it the interpolation weights are linear (1 - 2^-23).
constexpr f32 kSlerpLimit = 0.9999999f;

f32 rowLength3(const Matrix44& m, u32 r) {
    const f32* row = m.m[r];
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

// The shapes the unit's records and its array both hold.
u32 shapeCount(const uCnsChain& unit) {
    if (unit.mColShapes == nullptr)
        return 0;
    return std::min(unit.mCP.mColInfoNum, unit.mColShapeNum);
}

bool shapesMove(const uCnsChain& unit) {
    return unit.mpColModel != nullptr && unit.mStaticColEnable != 0;
}

} // namespace chain_shape_motion

void uCnsChain::updateColShapeTargets() {
    using namespace chain_shape_motion;
    if (!shapesMove(*this) || mpCollision == nullptr || mpCollision->getShapes() == nullptr)
        return;
    const u32 count = std::min(shapeCount(*this), mpCollision->getShapeNum());
    const ChainColRecord* records = mpCollision->getShapes();
    // No iteration runs without a solve count; the steps then are never taken.
    const f32 solve = static_cast<f32>(std::max(mCP.mSolve, 1u));
    for (u32 i = 0; i < count; ++i) {
        const ChainColRecord& r = records[i];
        ChainColShapeWork& e = mColShapes[i];
        if ((e.mFlags & ChainColRecord::kFlagFollowJoint) == 0) {
            e.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
            continue;
        }
        // A joint the model lacks, or a target without a rotation (a zero row), holds the shape
        // at the target it had: it is not moved this frame.
        const uModel::Joint* joint = mpColModel->getJoint(r.mJointNoA & 0xFFu);
        bool held = joint == nullptr;
        Matrix44 t{};
        Vector4 scales{};
        if (!held) {
            t = joint->mWmat;
            if (r.mKind == ChainColRecord::kKindRotatedBox) {
                const Vector3 angles{r.mAngle[0], r.mAngle[1], r.mAngle[2], 0.0f};
                t = multiply(makeRotationEuler(angles, {}), joint->mWmat);
            }
            scales = {rowLength3(t, 0), rowLength3(t, 1), rowLength3(t, 2), 0.0f};
            held = scales.x <= kNormaliseEpsilon || scales.y <= kNormaliseEpsilon ||
                   scales.z <= kNormaliseEpsilon;
        }
        if (!held) {
            e.mTargetMatrix = t;
            e.mScale = scales;
            const f32 s[3] = {scales.x, scales.y, scales.z};
            Matrix44 u = t;
            for (u32 row = 0; row < 3; ++row)
                for (u32 col = 0; col < 3; ++col)
                    u.m[row][col] = t.m[row][col] / s[col];
            e.mTargetQuat = rotationQuaternion(u);
            e.mTargetTrans = {t.m[3][0], t.m[3][1], t.m[3][2], 0.0f};
        }
        e.mTransStep = {(e.mTargetTrans.x - e.mTrans.x) / solve, (e.mTargetTrans.y - e.mTrans.y) / solve,
                        (e.mTargetTrans.z - e.mTrans.z) / solve, 0.0f};
        e.mBlendStep = 1.0f / solve;
        e.mBlend = 0.0f;
    }
}

void uCnsChain::beginColShapeSteps() {
    using namespace chain_shape_motion;
    if (!shapesMove(*this) || mForcedInvalid != 0)
        return;
    chainBeginColShapeSteps(mColShapes, shapeCount(*this));
}

void uCnsChain::stepColShapes() {
    using namespace chain_shape_motion;
    if (!shapesMove(*this))
        return;
    chainStepColShapes(mColShapes, shapeCount(*this));
}

void chainBeginColShapeSteps(ChainColShapeWork* shapes, u32 count) {
    if (shapes == nullptr)
        return;
    for (u32 i = 0; i < count; ++i) {
        ChainColShapeWork& e = shapes[i];
        if ((e.mFlags & ChainColRecord::kFlagFollowJoint) == 0)
            continue;
        e.mTrans = {e.mStartTrans.x, e.mStartTrans.y, e.mStartTrans.z, 0.0f};
        e.mQuat = e.mStartQuat;
        e.mBlend = 0.0f;
    }
}

void chainStepColShapes(ChainColShapeWork* shapes, u32 count) {
    using namespace chain_shape_motion;
    if (shapes == nullptr)
        return;
    for (u32 i = 0; i < count; ++i) {
        ChainColShapeWork& e = shapes[i];
        if ((e.mFlags & ChainColRecord::kFlagFollowJoint) == 0)
            continue;
        e.mTrans.x += e.mTransStep.x;
        e.mTrans.y += e.mTransStep.y;
        e.mTrans.z += e.mTransStep.z;
        e.mBlend += e.mBlendStep;
        const f32 t = e.mBlend;

        const Vector4& q0 = e.mQuat;
        const Vector4& q1 = e.mTargetQuat;
        f32 c = dot4(q0, q1);
        f32 sign = 1.0f;
        if (c < 0.0f) {
            sign = -1.0f;
            c = -c;
        }
        f32 k0 = 1.0f - t, k1 = t;
        if (c < kSlerpLimit) {
            const f32 theta = std::acos(c);
            const f32 s = std::sin(theta);
            k0 = std::sin((1.0f - t) * theta) / s;
            k1 = std::sin(t * theta) / s;
        }
        k0 *= sign;
        const Vector4 q{q0.x * k0 + q1.x * k1, q0.y * k0 + q1.y * k1, q0.z * k0 + q1.z * k1,
                        q0.w * k0 + q1.w * k1};
        e.mMatrix = makePoseMatrix({e.mTrans.x, e.mTrans.y, e.mTrans.z, 0.0f}, q);
    }
}
