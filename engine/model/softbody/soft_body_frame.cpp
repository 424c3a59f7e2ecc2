// The soft body's GPU frame: the gates, the fixed steps, the level simulated, the order of the
// passes inside the "SoftBody" tag with the ring of state textures, and the speed readback.

#include "engine/app/shell/main_system.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/softbody/soft_body_frame_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

namespace SBF = soft_body_frame;

constexpr f32 kMaxFrameTime = 0.05f;
// A stored step far below any sensible one would otherwise record thousands of passes a frame;
// the steps past this many are dropped with the remainder.
constexpr u32 kStepLimit = 64;
constexpr u32 kReadbackRowBytes = uSimSoftBody::kTexelsPerRow * 16;

void swapState(SimLevel& level) {
    const s32 c = level.mCurState;
    level.mCurState = level.mNextState;
    level.mNextState = c;
}

void rotateState(SimLevel& level) {
    const s32 p = level.mPrevState;
    level.mPrevState = level.mCurState;
    level.mCurState = level.mNextState;
    level.mNextState = p;
}

bool mainPaused() {
    const sMain* main = sMain::spInstance;
    return main != nullptr && main->isMoveStopped();
}

// This frame's time in seconds, at most 0.05; a negative or NaN delta counts as none, so that the
// accumulator never drains or turns NaN.
f32 frameSeconds() {
    const sMain* main = sMain::spInstance;
    f32 dt = main != nullptr ? main->mDeltaTime / main->mFps : mainServices().getDeltaTime() / 60.0f;
    if (!(dt >= 0.0f))
        return 0.0f;
    return dt > kMaxFrameTime ? kMaxFrameTime : dt;
}

} // namespace

void uSimSoftBody::draw(cDraw* ctx) {
    if (mApproxScrRequest)
        buildApproxScrTexture(ctx);
    const u32 view = ctx->mDrawMode & 31u;
    const bool mainMode = (ctx->mViewMask & 1u) != 0;
    if (mainMode && view < 4 && hasTargetModel())
        mViewCull[view] = cullTarget(ctx);
    if (!mainMode || (view & 9u) == 0)
        return;
    if (!hasTargetModel() || mpResWeightMap == nullptr || mpLevel == nullptr) {
        mSimState = 0;
        return;
    }
    if (mainPaused())
        return;
    if (!Simulation ||
        (mSimCulling && mViewCull[0] < 0 && mViewCull[1] < 0 && mViewCull[2] < 0 && mViewCull[3] < 0)) {
        mSimState = 0;
        return;
    }
    mSimState = mSimState == 0 ? 2u : 1u;
    if (mSimState == 2) {
        Vector3 offset{};
        Vector3 origin{};
        shiftOrigin(offset, origin);
        if (mResetRestart)
            mInitCount = 0;
    }

    u32 e = 0;
    if (mLevelNum != 0 && mUseLOD && mLODMask != 1)
        e = mLODMask == 2 ? 1u : 2u;
    // A map of fewer levels simulates its last one, as the drawing chooses.
    e = clampLevel(e);
    SimLevel& level = mpLevel[e];

    const f32 dt = frameSeconds();
    mPrevFrameTime = mFrameTime;
    mTimeAccum += dt;
    mFrameTime = dt;
    mStepNum = 0;
    const f32 step = SimTimeStep;
    if (step > 0.0f) {
        while (mTimeAccum >= step && mStepNum < kStepLimit) {
            const f32 before = mTimeAccum;
            mStepNum += 1;
            mTimeAccum -= step;
            // A step too small to change the sum would never end the loop.
            if (mTimeAccum == before)
                break;
        }
    }
    if (mStepNum != 0)
        mTimeAccum = 0.0f;
    mFrameFraction = dt * 60.0f;
    if (mStepNum != 0)
        SBF::updateScreenCamera(*this);

    ctx->pushState(false);
    const f32 weightOffset = mWeightOffset;
    setTargetDrawParameters(ctx);
    ctx->setPass(0, false);
    ctx->setSortPriority(1);
    ctx->pushTag(1, "SoftBody");
    const Matrix44 identity = identityMatrix();
    const s32 viewport[4] = {0, 0, 128, 128};
    ctx->setViewProjection(&identity, &identity, viewport, 100.0f);
    mPassOrder = 0;

    if (mOriginShiftRequest) {
        mBaseMatrix = *getTargetJointMatrix(getTargetJointIndex(BaseJointNo));
        mOriginShiftRequest = false;
    }

    if (mInitCount == 0) {
        const u32 levels = mLevelNum == 0 ? 1u : mLevelNum;
        for (u32 k = 0; k < levels; ++k) {
            recordSkinPass(ctx, k, 0);
            recordInitPasses(ctx, k);
            mpLevel[k].mPrevState = 0;
            mpLevel[k].mCurState = 1;
            mpLevel[k].mNextState = 2;
        }
        mInitCount += 1;
        mStepNum = 2;
    } else {
        recordSkinPass(ctx, e, mStepNum != 0 ? 2u : 1u);
        SBF::gatherWind(*this, ctx);
        if (mStepNum == 0) {
            mSubStepFraction += mFrameFraction;
            recordDisplayStatePass(ctx, e);
        } else {
            recordIntegratePass(ctx, e);
            rotateState(level);
        }
        for (u32 s = 0; s < mStepNum; ++s) {
            mSubStepFraction = 0.0f;
            ctx->setTechnique(SBF::SB::kTechnique, SBF::SB::kConstraintPass);
            SBF::BlockWriter iteration(ctx, SBF::SB::kIterationBlock);
            iteration.set(0, mAlpha);
            iteration.set(1, weightOffset);
            iteration.set(2, 1.0f);
            mConstraintPassNum = 8 * mMaxIterate;
            for (u32 i = 0; i < mConstraintPassNum; ++i) {
                recordConstraintPass(ctx, i % 8, e);
                swapState(level);
            }
            recordCollisionPass(ctx, e);
            swapState(level);
            if (mImageSpaceCollision) {
                recordImageSpaceCollisionPass(ctx, e);
                swapState(level);
            }
        }
        if (mStepNum != 0)
            recordCopyPasses(ctx, e);
    }

    ctx->popTag();
    ctx->popState(false);
    mNewestState = level.mCurState;

    if (mpSoundPlayer != nullptr && mStepNum != 0)
        readBackSpeeds();
}

void uSimSoftBody::readBackSpeeds() {
    const u32 rows = getLevelRowNum(0);
    // The buffer follows the map bound now, never the one it was first made for.
    if (rows == 0 || !reserveParticleSpeed(kTexelsPerRow * rows)) {
        ++mSkippedPassNum;
        return;
    }
    std::fill(mpParticleSpeed, mpParticleSpeed + mParticleSpeedNum, Vector4{});
    mReadbackBytes = 0;
    nDraw::Texture* texture = mpTexParticle[mReadbackIndex & 1u];
    if (texture == nullptr) {
        ++mSkippedPassNum;
    } else {
        nDraw::LockedRect locked;
        // Mode 0 reads; a render target comes back as a memory copy.
        texture->lock(&locked, 0, 0, nullptr);
        if (locked.pointer != nullptr) {
            const u32 copyRows = rows < texture->getHeight() ? rows : texture->getHeight();
            const u32 rowBytes =
                locked.pitch != 0 && locked.pitch < kReadbackRowBytes ? locked.pitch : kReadbackRowBytes;
            const u8* from = static_cast<const u8*>(locked.pointer);
            u8* to = reinterpret_cast<u8*>(mpParticleSpeed);
            for (u32 r = 0; r < copyRows; ++r)
                std::memcpy(to + size_t{r} * kReadbackRowBytes, from + size_t{r} * locked.pitch, rowBytes);
            mReadbackBytes = copyRows * rowBytes;
        }
        texture->unlock(0);
    }
    mReadbackIndex = mReadbackCount & 1u;
    mReadbackCount += 1;
}
