// The tiny chain's frame: real time into fixed sub-steps, the groups' base frames and animated
// positions, the oscillating wind, and the order and counts of the solve passes.

#include "engine/model/tinychain/tiny_chain.h"

#include "engine/app/shell/main_system.h"
#include "engine/core/math/vector_math.h"

namespace {

using StepNode = uCnsTinyChain::cChainNode;

// The real time of this frame in seconds: never negative, at most one frame's share.
f32 tinyChainFrameSeconds() {
    // With a main instance the delta is divided by its frame rate, so 1.0 at 60 gives about 0.0167
    // s. Without one the same sum uses a fixed 60.
    f32 d;
    if (const sMain* main = sMain::spInstance)
        d = main->mDeltaTime / main->mFps;
    else
        d = mainServices().getDeltaTime() / 60.0f;
    // A negative or NaN delta would drain or poison the accumulator.
    if (!(d > 0.0f))
        return 0.0f;
    // The cap bounds how much time one long hitch adds, and with it how many sub-steps step() has
    // to run to catch up.
    return d < uCnsTinyChain::kMaxFrameTime ? d : uCnsTinyChain::kMaxFrameTime;
}

// Without a main instance the counter stays 0, which holds each cycling wind at the first entry of
// the sine table.
u32 tinyChainFrameCounter() {
    return sMain::spInstance != nullptr ? sMain::spInstance->mFrameTimer : 0u;
}

void stepSetTranslation(Matrix44& m, const Matrix44& from) {
    m.m[3][0] = from.m[3][0];
    m.m[3][1] = from.m[3][1];
    m.m[3][2] = from.m[3][2];
}

Vector4 stepTranslation(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// The world matrix of the joint's parent, or the model's own for a root joint.
const Matrix44& stepParentFrame(uModel* model, uModel::Joint* joint) {
    const uModel::Joint* parent = joint->getParentJoint();
    return parent != nullptr ? parent->mWmat : model->mWmat;
}

// One pass kind of the interleaved schedule: fires once its accumulator, advanced by one, reaches
// the interval. A zero interval never fires and leaves its accumulator alone.
bool stepPassFires(f32 interval, f32& accum) {
    // stepPassInterval() returns zero for a count of zero, so a disabled pass kind ends here.
    if (interval == 0.0f)
        return false;
    accum += 1.0f;
    if (accum < interval)
        return false;
    // Subtracting keeps the remainder, so a fractional interval averages out. At 1.5 the
    // accumulator goes 1.0 (no), 2.0 (fires, 0.5 left), 1.5 (fires, 0 left): two firings in three
    // passes.
    accum -= interval;
    return true;
}

// The caller passes the highest count as `passes`, so an interval is at least 1 and a kind fires
// at most once per pass. The early return also keeps a zero `passes` out of the division.
f32 stepPassInterval(u8 count, u32 passes) {
    if (count == 0)
        return 0.0f;
    return static_cast<f32>(1.0L / (static_cast<long double>(count) / static_cast<long double>(passes)));
}

} // namespace

// Warp, base frames and the trans-parent matrix are brought up to date once, then every sub-step
// runs wind, integration and solving in that order, and the rotations are rebuilt once at the end.
void uCnsTinyChain::step(uModel::Joint* joint, uModel* model) {
    (void)joint;
    mStepped = 1;
    // A frame without a sub-step: the chains follow their roots rigidly.
    auto unsimulated = [this] {
        // With kAttrKeepOffset the groups keep the base frame and offset of an earlier frame
        // instead of measuring new ones.
        if ((mAttr & kAttrKeepOffset) == 0)
            for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g)
                chainGroup(g)->updateBaseOffset();
    };
    // With no positive sub-step length no sub-step could consume the accumulator: the frame
    // passes unsimulated and the accumulator is left as it is.
    if (!(mStepTime > 0.0f)) {
        unsimulated();
        return;
    }
    mTimeAccum += tinyChainFrameSeconds();
    // The comparison is strict: time equal to one mStepTime still waits. With a step of 0.02 and
    // 0.05 accumulated, sub-steps run at 0.05 and 0.03 and 0.01 is carried over. kAttrStepAnyTime
    // lets a frame shorter than the step simulate too.
    f32 threshold = (mAttr & kAttrStepAnyTime) != 0 ? 0.0f : mStepTime;
    // Stabilizing ignores real time: the accumulator is pinned to one full step and not drained,
    // so all mStabilizeNum sub-steps run within this frame.
    if (mStabilizeNum != 0) {
        mTimeAccum = mStepTime;
        threshold = 0.0f;
    }
    if (threshold >= mTimeAccum) {
        unsimulated();
        return;
    }

    uModel* frameModel = model != nullptr ? model : getModel();
    // This comes before prepareStep(), which writes the attached nodes from the new pose; warping
    // after it would move those nodes twice. A request made before an unsimulated frame stays
    // pending, because the returns above leave it set.
    if (mWarpRequest != 0) {
        if (frameModel != nullptr)
            warp(mPrevModelMat, frameModel->mWmat);
        mWarpRequest = 0;
    }
    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g)
        chainGroup(g)->prepareStep();
    // When the trans-parent is missing or dead, mTransParentMat keeps its last value.
    if (mpTransParent != nullptr && mTransParentRef.alive() != nullptr)
        if (const Matrix44* parent = mpTransParent->getJointMatrix(-1))
            mTransParentMat = *parent;

    const u32 frame = tinyChainFrameCounter();
    mSubStepCount = 0;
    while (mTimeAccum > threshold) {
        // Raised before integrate(), which follows the trans-parent only while the count is 1. The
        // frame's whole motion is thus applied once and not again in later sub-steps.
        ++mSubStepCount;
        // Only the first sub-step can be shorter than mStepTime, and only with kAttrStepAnyTime;
        // the later ones start with more than a full step left.
        mSubStepTime = mTimeAccum < mStepTime ? mTimeAccum : mStepTime;
        // With no winds mLocalWind is left alone, so a value set through its property still blows.
        if (mWindNum != 0)
            updateLocalWind(frame);
        // All groups move before any is solved, so collisions between chains compare groups at the
        // same moment.
        for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g)
            chainGroup(g)->integrate();
        if ((mAttr & kAttrInterleaved) != 0)
            solveInterleaved();
        else
            solvePerGroup();
        // Stored after integrate(), which scales the carried velocity by the new length over this
        // one: a sub-step of 0.01 after one of 0.02 keeps half the displacement.
        mPrevSubStepTime = mSubStepTime;
        if (mStabilizeNum != 0) {
            // The last stabilizing sub-step empties the accumulator, which ends the loop and
            // leaves no time over for the next frame.
            if (--mStabilizeNum == 0)
                mTimeAccum = 0.0f;
        } else {
            // From the second sub-step on a full step must be exceeded, even if the first was let
            // through with less.
            threshold = mStepTime;
            // A sub-step too short to change the accumulator would never end the loop.
            const f32 left = mTimeAccum - mSubStepTime;
            mTimeAccum = left > 0.0f && left < mTimeAccum ? left : 0.0f;
        }
    }

    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g)
        chainGroup(g)->rebuildRotations();
    // Both previous matrices advance only on simulated frames, so motion made during skipped
    // frames is still there for the next follow or warp.
    if ((mAttr & kAttrTransParent) != 0)
        mPrevTransParentMat = mTransParentMat;
    if (uModel* own = getModel())
        mPrevModelMat = own->mWmat;
}

// The highest count sets the number of passes and the other kinds are spread over them. Length 4
// and angle 2 give four passes with intervals 1 and 2: length fires in each, angle in the second
// and fourth.
void uCnsTinyChain::updateSolveIntervals() {
    const u8 counts[] = {mSolveStrNum,    mSolveAngNum,    mSolveMdlColNum,
                         mSolveSelColNum, mSolveScrColNum, mSolveChnColNum};
    u32 passes = 0;
    for (u8 c : counts)
        passes = c > passes ? c : passes;
    mSolvePassNum = passes;
    mSolveStrInterval = stepPassInterval(mSolveStrNum, passes);
    mSolveAngInterval = stepPassInterval(mSolveAngNum, passes);
    mSolveMdlColInterval = stepPassInterval(mSolveMdlColNum, passes);
    mSolveSelColInterval = stepPassInterval(mSolveSelColNum, passes);
    mSolveScrColInterval = stepPassInterval(mSolveScrColNum, passes);
    mSolveChnColInterval = stepPassInterval(mSolveChnColNum, passes);
}

// `accum` needs six entries, in the order length, angle, self, model, stage, chain, and must live
// through all passes of one sub-step.
u32 uCnsTinyChain::nextInterleavedPasses(f32* accum) const {
    u32 passes = 0;
    if (stepPassFires(mSolveStrInterval, accum[0]))
        passes |= kPassLength;
    if (stepPassFires(mSolveAngInterval, accum[1]))
        passes |= kPassAngle;
    // Without collisions the remaining accumulators stand still.
    if ((mAttr & kAttrNoCollision) != 0)
        return passes;
    if (stepPassFires(mSolveSelColInterval, accum[2]))
        passes |= kPassSelf;
    // The collider pass has no count or accumulator and goes with each pass that collides.
    passes |= kPassCollider;
    // The resource is tested first, so without one the model accumulator does not advance.
    if (mpModelColRes != nullptr && stepPassFires(mSolveMdlColInterval, accum[3]))
        passes |= kPassModel;
    if (stepPassFires(mSolveScrColInterval, accum[4]))
        passes |= kPassStage;
    if (stepPassFires(mSolveChnColInterval, accum[5]))
        passes |= kPassChain;
    return passes;
}

void uCnsTinyChain::updateLocalWind(u32 frame) {
    // mWindNum can be set by hand through its property; the clamp keeps the reads inside the two
    // arrays.
    const u32 n = mWindNum < kMaxWinds ? mWindNum : kMaxWinds;
    Vector3 wind{};
    for (u32 i = 0; i < n; ++i) {
        const u32 cycle = mWindCycle[i];
        f32 s = 1.0f;
        // A cycle of zero keeps the factor at 1, a steady wind. Otherwise the frame's place in the
        // cycle picks the table entry: cycle 120 at frame 150 is 30 frames in, a quarter of the
        // table. The outer modulo keeps the index in range even if the product wraps.
        if (cycle != 0)
            s = sineTable[(((frame % cycle) * kSineTableSize) / cycle) % kSineTableSize];
        wind.x += mWindAmp[i].x * s;
        wind.y += mWindAmp[i].y * s;
        wind.z += mWindAmp[i].z * s;
    }
    mLocalWind = wind;
}

// A group finishes all repeats of one pass kind before the next kind, and all kinds before the
// next group. Later passes therefore have the last word on a node's position.
void uCnsTinyChain::solvePerGroup() {
    const bool collisions = (mAttr & kAttrNoCollision) == 0;
    for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g) {
        cChainGroup* group = chainGroup(g);
        if (group->mAttached == 0)
            continue;
        const u32 attr = group->mGroupAttr;
        if ((mAttr & kAttrNoLength) == 0)
            for (u32 k = 0; k < mSolveStrNum; ++k)
                group->solveLength();
        if ((attr & kGroupAngleLimit) != 0)
            for (u32 k = 0; k < mSolveAngNum; ++k)
                group->solveAngleLimit();
        if (!collisions)
            continue;
        if ((attr & kGroupSelfCollision) != 0)
            for (u32 k = 0; k < mSolveSelColNum; ++k)
                group->collideSelf();
        if ((attr & kGroupActiveCollider) != 0)
            group->collideCollider();
        if ((attr & kGroupModelCollision) != 0 && mpModelColRes != nullptr)
            for (u32 k = 0; k < mSolveMdlColNum; ++k)
                collideModel(group);
        if ((attr & kGroupStageCollision) != 0)
            for (u32 k = 0; k < mSolveScrColNum; ++k)
                group->collideStage();
    }
    // Chain against chain needs pairs of groups, so it waits until each group has been solved on
    // its own.
    if (collisions)
        collideChains();
}

void uCnsTinyChain::solveInterleaved() {
    // Recomputed in each sub-step, because the counts are plain properties that can change at run
    // time.
    updateSolveIntervals();
    // Starting from zero gives every sub-step the same firing pattern.
    f32 accum[6] = {};
    // Each pass kind runs across every attached group carrying `bit` (0: every one) before the next.
    auto each = [this](u32 bit, auto pass) {
        for (u32 g = 0; mppChainGroups != nullptr && g < mGroupNum; ++g) {
            cChainGroup* group = chainGroup(g);
            if (group->mAttached != 0 && (bit == 0 || (group->mGroupAttr & bit) != 0))
                pass(group);
        }
    };
    for (u32 i = 0; i < mSolvePassNum; ++i) {
        const u32 passes = nextInterleavedPasses(accum);
        if ((passes & kPassLength) != 0)
            each(0, [](cChainGroup* group) { group->solveLength(); });
        if ((passes & kPassAngle) != 0)
            each(kGroupAngleLimit, [](cChainGroup* group) { group->solveAngleLimit(); });
        if ((passes & kPassSelf) != 0)
            each(kGroupSelfCollision, [](cChainGroup* group) { group->collideSelf(); });
        if ((passes & kPassCollider) != 0)
            each(kGroupActiveCollider, [](cChainGroup* group) { group->collideCollider(); });
        if ((passes & kPassModel) != 0)
            each(kGroupModelCollision, [this](cChainGroup* group) { collideModel(group); });
        if ((passes & kPassStage) != 0)
            each(kGroupStageCollision, [](cChainGroup* group) { group->collideStage(); });
        if ((passes & kPassChain) != 0)
            collideChains();
    }
}

// Both callers check that mpModelColRes is set before coming here. Shape 1 is handled as a sphere
// and 2 as a capsule; other shapes and nodes of zero radius pass through the model.
void uCnsTinyChain::collideModel(cChainGroup* group) {
    for (u32 i = 0; i < group->NodeNum; ++i) {
        const cChainNode* n = group->node(i);
        if (n->mR == 0.0f)
            continue;
        if (n->ShapeObject == 1)
            group->collideModelSphere(i);
        else if (n->ShapeObject == 2)
            group->collideModelCapsule(i);
    }
}

// Each unordered pair is visited once per round and no group meets itself: groups 0, 1 and 2 give
// 0-1, 0-2 and 1-2.
void uCnsTinyChain::collideChains() {
    auto takesPart = [](const cChainGroup* group) {
        return group->mAttached != 0 && (group->mGroupAttr & kGroupChainCollision) != 0;
    };
    for (u32 k = 0; k < mSolveChnColNum; ++k)
        for (u32 i = 0; mppChainGroups != nullptr && i < mGroupNum; ++i) {
            if (!takesPart(chainGroup(i)))
                continue;
            for (u32 j = i + 1; j < mGroupNum; ++j)
                if (takesPart(chainGroup(j)))
                    chainGroup(i)->collideChain(chainGroup(j));
        }
}

// ---- the groups' part of the frame ----

void uCnsTinyChain::cChainGroup::computeBaseFrame(Matrix44* base, Matrix44* running, bool noStep) {
    // `base` is the frame the simulated chain hangs from and `running` the root's animated world
    // matrix, from which prepareStep() walks on. Both fall back to the model's matrix when a joint
    // is missing.
    uModel* model = mpChainOwner != nullptr ? mpChainOwner->getModel() : nullptr;
    if (model == nullptr) {
        *base = *running = kTinyChainIdentity;
        return;
    }
    *base = *running = model->mWmat;
    if (NodeNum == 0)
        return;
    const StepNode* root = node(0);
    const bool worldPose = (mpChainOwner->mAttr & kAttrWorldPose) != 0;
    switch (root->mAttach) {
    case kAttachJoint: {
        uModel::Joint* j = model->getJoint(static_cast<s32>(root->mJointNo));
        if (j == nullptr)
            return;
        const Matrix44& parent = stepParentFrame(model, j);
        // In world-pose mode the base takes the parent's rotation but the joint's own position,
        // and `running` is the joint's world matrix with any scale it has.
        if (worldPose) {
            *base = parent;
            stepSetTranslation(*base, j->mWmat);
            *running = j->mWmat;
            return;
        }
        // Vectors are rows, so the joint's offset is applied before the parent. The frame carries
        // no joint rotation; kGroupNegateRootX mirrors its x axis.
        Matrix44 frame = kTinyChainIdentity;
        if ((mGroupAttr & kGroupNegateRootX) != 0)
            frame.m[0][0] = -1.0f;
        frame.m[3][0] = j->mTrans.x;
        frame.m[3][1] = j->mTrans.y;
        frame.m[3][2] = j->mTrans.z;
        *base = multiply(frame, parent);
        // The joint's animated world matrix without its scale.
        *running = multiply(makePoseMatrix(j->mTrans, j->mQuat), parent);
        return;
    }
    case kAttachRefJoint: {
        uModel::Joint* r = model->getJoint(static_cast<s32>(root->mRefJntNo));
        if (r == nullptr)
            return;
        *base = stepParentFrame(model, r);
        stepSetTranslation(*base, r->mWmat);
        *running = r->mWmat;
        return;
    }
    case kAttachFixed:
        // Unsimulated, a fixed root stays where it is.
        if (noStep)
            stepSetTranslation(*base, root->mMat);
        return;
    default:
        return;
    }
}

void uCnsTinyChain::cChainGroup::prepareStep() {
    uModel* model = mpChainOwner != nullptr ? mpChainOwner->getModel() : nullptr;
    if (mAttached == 0 || model == nullptr || NodeNum == 0)
        return;
    // w tells the two kinds of frame apart: 1 here for a simulated one, 0 from updateBaseOffset().
    mBaseOffset.w = 1.0f;
    Matrix44 w;
    computeBaseFrame(&mBaseMat, &w, false);
    const bool worldPose = (mpChainOwner->mAttr & kAttrWorldPose) != 0;
    // Both bits are required, since with them integrate() pulls the nodes towards mAnimPos.
    const bool everyAnimPos =
        (mGroupAttr & (kGroupSpring | kGroupSpringToAnimPos)) == (kGroupSpring | kGroupSpringToAnimPos);
    node(0)->mAnimPos = stepTranslation(w);
    for (u32 i = 0; i < NodeNum; ++i) {
        StepNode* n = node(i);
        // Cleared once per frame and not per sub-step, so hits from all sub-steps gather.
        n->mHitFlags = 0;
        if (i > 0 && (everyAnimPos || (n->mNeedAnimPos & 1u) != 0)) {
            // A node whose joint is missing keeps its animated position and leaves W where it is.
            if (uModel::Joint* joint = model->getJoint(static_cast<s32>(n->mJointNo))) {
                // W is built joint by joint, so a skipped node leaves its own pose out of all that
                // follow. onAttachChanged() therefore marks every node up to the last one on a
                // joint.
                w = worldPose ? joint->mWmat : multiply(makePoseMatrix(joint->mTrans, joint->mQuat), w);
                n->mAnimPos = stepTranslation(w);
            }
        }
        if (n->mAttach == kAttachJoint) {
            // The position is always taken from the joint, the rotation only when mRotMode is set.
            if (n->mRotMode != 0)
                for (u32 r = 0; r < 3; ++r)
                    setMatrixRow(n->mMat, r, matrixRow(w, r));
            setMatrixRow(n->mMat, 3, matrixRow(w, 3));
        } else if (n->mAttach == kAttachRefJoint) {
            // Only the position is taken. If the joint is missing the node stays where it was.
            if (uModel::Joint* ref = model->getJoint(static_cast<s32>(n->mRefJntNo)))
                setMatrixRow(n->mMat, 3, matrixRow(ref->mWmat, 3));
        }
    }
}

// Measures how far the base has moved from the stored root without moving a node: a base at x = 5
// and a root at x = 3 give an offset of 2.
void uCnsTinyChain::cChainGroup::updateBaseOffset() {
    uModel* model = mpChainOwner != nullptr ? mpChainOwner->getModel() : nullptr;
    if (mAttached == 0 || model == nullptr || NodeNum == 0)
        return;
    Matrix44 w;
    computeBaseFrame(&mBaseMat, &w, true);
    const StepNode* root = node(0);
    const u8 attach = root->mAttach;
    // A free root hangs from nothing, so it gets no offset.
    if (attach != kAttachJoint && attach != kAttachFixed && attach != kAttachRefJoint) {
        mBaseOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const Vector4 to = stepTranslation(mBaseMat), from = root->position();
    mBaseOffset = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
}
