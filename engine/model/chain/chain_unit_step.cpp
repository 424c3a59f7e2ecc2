/*
 * Advances the chains by a frame, or by a run of whole steps on request. Both paths capture the
 * joint poses through the base class, measure the model's move since mLastModelPos, step the built
 * chains and write their joints back. The chains share one ChainSolveBlock, filled from the unit's
 * fields before the first chain and read back for its random state after the last. mLastModelPos
 * must stay untouched until the steps are done, because the block takes the previous position from
 * it.
 */
#include "engine/model/chain/chain_unit.h"

#include "engine/core/math/vector_ops.h"
#include "engine/model/chain/chain_sim_shared.h"

#include <cstddef>

// Named: the unity build joins this file with the chain constraint's.
namespace chain_unit_step {

Vector3 chainUnitStepModelPosition(const uModel& model) {
    return {model.mWmat.m[3][0], model.mWmat.m[3][1], model.mWmat.m[3][2], 0.0f};
}

} // namespace chain_unit_step

// The base call refreshes the pose buffers and raises mPoseValid only when the capture worked, so
// nothing below runs on an older capture.
void uChain::lateMove() {
    using namespace chain_unit_step;
    if (mForcedInvalid != 0 || !updateBinding())
        return;
    uJointAnimator::lateMove();
    if (mPoseValid == 0)
        return;
    mModelMove = sub(chainUnitStepModelPosition(*mpModel), mLastModelPos);
    mModelRotation = makePoseMatrix(Vector3{}, mpModel->mQuat);
    mLastContactId = kNoContact;
    // The count is cleared as it is taken, so one request runs once, ahead of this frame's
    // ordinary step.
    if (mDemoStabilizeSteps != 0) {
        const u32 steps = mDemoStabilizeSteps;
        mDemoStabilizeSteps = 0;
        stabilize(steps);
    }
    // A long frame is cut to kMaxStepFrames. With frames at 1, a time scale of 0.5 and a solve
    // count of 4, the step is 0.5 and the sub-step 0.125.
    const f32 frames = mDeltaTime < kMaxStepFrames ? mDeltaTime : kMaxStepFrames;
    mCP.mStepTime = mCP.mTimeScale * frames;
    // Without a solve count this is infinite and no pass reads it: the frame runs no iteration.
    mCP.mSubStepTime = mCP.mStepTime / static_cast<f32>(mCP.mSolve);
    chain_sim::chainUpdateColShapeTargetsOf(*this);
    stepAllChains();
    applyPose();
    settleColShapes();
    // Stored last: makeSolveBlock has passed the old value as mPrevPos, and the next frame
    // measures its move from this one.
    mLastModelPos = chainUnitStepModelPosition(*mpModel);
}

// Each pass is a full step of 1.0, whatever the frame time, time scale or solve count. The pose is
// captured once before the passes and written back once after them, while the shapes settle in
// every pass.
void uChain::stabilize(u32 steps) {
    using namespace chain_unit_step;
    if (mForcedInvalid != 0 || !updateBinding())
        return;
    uJointAnimator::lateMove();
    if (mPoseValid == 0)
        return;
    mModelMove = sub(chainUnitStepModelPosition(*mpModel), mLastModelPos);
    mModelRotation = makePoseMatrix(Vector3{}, mpModel->mQuat);
    mLastContactId = kNoContact;
    for (u32 i = 0; i < steps; ++i) {
        mCP.mStepTime = 1.0f;
        mCP.mSubStepTime = 1.0f;
        chain_sim::chainUpdateColShapeTargetsOf(*this);
        stepAllChains();
        settleColShapes();
    }
    applyPose();
    mLastModelPos = chainUnitStepModelPosition(*mpModel);
}

// The two blocks hold the same fields in the same order, the constraint's with its demo count
// after them: makeSolveBlock copies every one.
static_assert(offsetof(::ChainParam, mBendRegistRatio) == offsetof(uChain::ChainParam, mBendRegistRatio) &&
              offsetof(::ChainParam, mDemoStabilizeCount) ==
                  offsetof(uChain::ChainParam, mBendRegistRatio) + sizeof(f32));

ChainSolveBlock uChain::makeSolveBlock() const {
    ChainSolveBlock block;
    ::ChainParam& cp = block.mCP;
    cp.mChainInfoNum = mCP.mChainInfoNum;
    cp.mColInfoNum = mCP.mColInfoNum;
    cp.mStep = mCP.mStepTime;
    cp.mSubStep = mCP.mSubStepTime;
    cp.mGravity = mCP.mGravity;
    cp.mSpeedDump = mCP.mSpeedDump;
    cp.mSolve = mCP.mSolve;
    cp.mTransApplyWorld = mCP.mTransApplyWorld;
    cp.mExforceFlag = mCP.mExforceFlag;
    cp.mExforceApplyWorld = mCP.mExforceApplyWorld;
    cp.mRandomDumpingFlag = mCP.mRandomDumpingFlag;
    cp.mMotionBlendRatio = mCP.mMotionBlendRatio;
    cp.mRandomExforce = mCP.mRandomExforce;
    cp.mConstantExforce = mCP.mConstantExforce;
    cp.mRandomForceStep = mCP.mRandomForceStep;
    cp.mRandomPhase = mCP.mRandomPhase;
    cp.mRandomTimer = mCP.mRandomCountdown;
    cp.mTimeScale = mCP.mTimeScale;
    cp.mLooseRange = mCP.mLooseRange;
    cp.mBendRegistRatio = mCP.mBendRegistRatio;
    // The demo steps are the unit's, run before the step.
    cp.mDemoStabilizeCount = 0;
    block.mPrevPos = mLastModelPos;
    block.mMoveDelta = mModelMove;
    block.mModelRot = mModelRotation;
    return block;
}

// Only the random phase and countdown come back; any other change the steps make to the block's
// parameters is dropped with it.
void uChain::takeSolveResults(const ChainSolveBlock& block) {
    mCP.mRandomPhase = block.mCP.mRandomPhase;
    mCP.mRandomCountdown = block.mCP.mRandomTimer;
}

void uChain::stepAllChains() {
    // One block for all the chains: each chain's step goes on from the random cycle the one before
    // left.
    ChainSolveBlock block = makeSolveBlock();
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c)
        if (chainBuilt(c))
            chain_sim::chainStepChainOf(*this, c, block);
    takeSolveResults(block);
}

// Unlike the base version, this writes only joints named by a built chain's nodes, so the model's
// other joints keep their matrices.
void uChain::applyPose() {
    if (mPoseValid == 0 || mpModel == nullptr || !buffersFitModel() || mJointNoTable == nullptr)
        return;
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = chainInfo(c);
        if (info == nullptr || !chainBuilt(c))
            continue;
        const ChainNodeInfo* nodes = chainNodesOf(info);
        for (u32 i = 0; i < info->mNodeNum; ++i) {
            // The mask keeps the lookup within 256 entries. The bound then drops numbers without a
            // captured joint: with 40 joints, an entry of 255 is skipped.
            const u8 index = mJointNoTable[nodes[i].mJointNo & 0xFFu];
            if (index < mJointNum)
                mpModel->mpJoint[index].mWmat = mJointOut[index].mMatrix;
        }
    }
}
