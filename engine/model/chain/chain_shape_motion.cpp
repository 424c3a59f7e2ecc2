/*
 * Carries the collision shapes that follow a joint from their start pose to their target in equal
 * steps, one per solver iteration. The unit's members go through the chain_sim templates, which
 * check the unit's state and call back into the two array functions here. Targets and step sizes
 * must be set first; each chain's solve then rewinds the shapes before stepping them, so chains
 * solved in turn meet the same motion.
 */
#include "engine/model/chain/chain_constraint.h"

#include "engine/model/chain/chain_sim_shared.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <algorithm>
#include <cmath>

// Named: the unity build joins this file with its neighbours.
namespace chain_shape_motion {

// At or above it the interpolation weights are linear (1 - 2^-23).
constexpr f32 kSlerpLimit = 0.9999999f;

} // namespace chain_shape_motion

void uCnsChain::updateColShapeTargets() {
    chain_sim::chainUpdateColShapeTargetsOf(*this);
}

void uCnsChain::beginColShapeSteps() {
    chain_sim::chainBeginColShapeStepsOf(*this);
}

void uCnsChain::stepColShapes() {
    chain_sim::chainStepColShapesOf(*this);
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

        // mQuat stays at the start rotation, since t counts from there: with mSolve 4, t runs
        // 0.25, 0.5, 0.75, 1, and the last step lands on the target.
        const Vector4& q0 = e.mQuat;
        const Vector4& q1 = e.mTargetQuat;
        f32 c = dot4(q0, q1);
        f32 sign = 1.0f;
        if (c < 0.0f) {
            sign = -1.0f;
            c = -c;
        }
        f32 k0 = 1.0f - t, k1 = t;
        // Near-equal rotations skip this: s would approach 0, and a dot rounded above 1 would make
        // acos return NaN.
        if (c < kSlerpLimit) {
            const f32 theta = std::acos(c);
            const f32 s = std::sin(theta);
            k0 = std::sin((1.0f - t) * theta) / s;
            k1 = std::sin(t * theta) / s;
        }
        // q and -q are the same rotation; flipping the start takes the shorter arc.
        k0 *= sign;
        const Vector4 q{q0.x * k0 + q1.x * k1, q0.y * k0 + q1.y * k1, q0.z * k0 + q1.z * k1,
                        q0.w * k0 + q1.w * k1};
        e.mMatrix = makePoseMatrix({e.mTrans.x, e.mTrans.y, e.mTrans.z, 0.0f}, q);
    }
}
