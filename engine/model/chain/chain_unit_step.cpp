#include "engine/model/chain/chain_unit.h"

#include "engine/core/math/vector_ops.h"
#include "engine/model/chain/chain_sim_shared.h"

// Named: the unity build joins this file with the chain constraint's.
namespace chain_unit_step {

Vector3 chainUnitStepModelPosition(const uModel& model) {
    return {model.mWmat.m[3][0], model.mWmat.m[3][1], model.mWmat.m[3][2], 0.0f};
}

} // namespace chain_unit_step

void uChain::lateMove() {
    using namespace chain_unit_step;
    if (mForcedInvalid != 0 || !updateBinding())
        return;
    uJointAnimator::lateMove();
    if (mPoseValid == 0)
        return;
    mMoveDelta = sub(chainUnitStepModelPosition(*mpModel), mPrevPos);
    mModelRot = makePoseMatrix(Vector3{}, mpModel->mQuat);
    mLastContactId = kNoContact;
    if (mCP.mDemoStabilizeCount != 0) {
        const u32 steps = mCP.mDemoStabilizeCount;
        mCP.mDemoStabilizeCount = 0;
        stabilize(steps);
    }
    const f32 frames = mDeltaTime < kMaxStepFrames ? mDeltaTime : kMaxStepFrames;
    mCP.mStep = mCP.mTimeScale * frames;
    // Without a solve count this is infinite and no pass reads it: the frame runs no iteration.
    mCP.mSubStep = mCP.mStep / static_cast<f32>(mCP.mSolve);
    chain_sim::chainUpdateColShapeTargetsOf(*this);
    stepAllChains();
    applyPose();
    settleColShapes();
    mPrevPos = chainUnitStepModelPosition(*mpModel);
}

void uChain::stabilize(u32 steps) {
    using namespace chain_unit_step;
    if (mForcedInvalid != 0 || !updateBinding())
        return;
    uJointAnimator::lateMove();
    if (mPoseValid == 0)
        return;
    mMoveDelta = sub(chainUnitStepModelPosition(*mpModel), mPrevPos);
    mModelRot = makePoseMatrix(Vector3{}, mpModel->mQuat);
    mLastContactId = kNoContact;
    for (u32 i = 0; i < steps; ++i) {
        mCP.mStep = 1.0f;
        mCP.mSubStep = 1.0f;
        chain_sim::chainUpdateColShapeTargetsOf(*this);
        stepAllChains();
        settleColShapes();
    }
    applyPose();
    mPrevPos = chainUnitStepModelPosition(*mpModel);
}

void uChain::stepAllChains() {
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c)
        if (chainBuilt(c))
            chain_sim::chainStepChainOf(*this, c);
}

void uChain::applyPose() {
    if (mPoseValid == 0 || mpModel == nullptr || !buffersFitModel() || mJointNoTable == nullptr)
        return;
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = chainInfo(c);
        if (info == nullptr || !chainBuilt(c))
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        for (u32 i = 0; i < info->mNodeNum; ++i) {
            const u8 index = mJointNoTable[nodes[i].mJointNo & 0xFFu];
            if (index < mJointNum)
                mpModel->mpJoint[index].mWmat = mJointOut[index].mMatrix;
        }
    }
}
