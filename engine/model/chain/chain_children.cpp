// The chain constraint's children: one constraint per chain node linked into its joint, all
// reporting the joints the chains read, and the write-back they run.

#include "engine/model/chain/chain_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <cstring>

DV_DEFINE_CLASS(uCnsChain::cCnsChild)

namespace {

const Matrix44 kChainChildIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The parent index of joint `index`, or kNoJoint for a root and for a parent past the joints.
u8 chainParentOf(const uModel& model, u32 index, u32 jointNum) {
    const u8 parent = model.mpJoint[index].mParent;
    return parent < jointNum ? parent : uModel::kNoJoint;
}

} // namespace

void uCnsChain::cCnsChild::registerProperties(DvPropertyList* list) {
    (void)list;
}

// Each child gives the owner's whole list, not a part for its own joint: whichever child is
// applied first runs the step for all the chains, so it needs the joints that all of them read.
u32 uCnsChain::cCnsChild::getDependJointNum() {
    return mpOwner != nullptr ? mpOwner->mDependJointNum : 0u;
}

uModel::Joint* uCnsChain::cCnsChild::getDependJoint(s32 index) {
    if (mpOwner == nullptr || mpOwner->mpModel == nullptr || index < 0 ||
        static_cast<u32>(index) >= mpOwner->mDependJointNum)
        return nullptr;
    return mpOwner->mpModel->getJointAt(mpOwner->mDependJoints[index]);
}

void uCnsChain::cCnsChild::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
    if (mpOwner != nullptr)
        mpOwner->applyJoint(mJointIndex, mTransOnly);
}

// Links the children that setupChildren made to the model's joints again. A stored index can lie
// past the joints of the present model; that child is left unlinked, since its joint's address
// would be beyond the array.
void uCnsChain::attach() {
    if (mpModel == nullptr || mModelRef.get() == nullptr || mpModel->mpJoint == nullptr)
        return;
    for (u32 i = 0; mChildren != nullptr && i < mChildNum; ++i)
        if (mChildren[i]->mJointIndex < mpModel->mJointNum)
            mChildren[i]->linkToJoint(&mpModel->mpJoint[mChildren[i]->mJointIndex]);
}

// Unlinks the children but keeps them and their joint indices, which attach works from.
void uCnsChain::detach() {
    for (u32 i = 0; mChildren != nullptr && i < mChildNum; ++i)
        mChildren[i]->detachFromJoint();
}

// Runs late in restart because it needs pose buffers that fit the model and the joint number
// table. If one of these is lacking it returns with the old children as they were.
void uCnsChain::setupChildren() {
    uModel* model = mpModel;
    if (model == nullptr || mModelRef.get() == nullptr || mpChain == nullptr || !poseBuffersFitModel() ||
        mJointNoTable == nullptr)
        return;

    u32 n = 0;
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c)
        if (const ChainInfo* info = chainInfo(c))
            n += info->mNodeNum;
    // With the same node count the child objects are kept and the loop below only points them at
    // their joints again. Chains of 5 and 3 nodes need 8 children.
    if (n != mChildNum) {
        releaseChildren();
        if (n == 0)
            return;
        mChildren = static_cast<cCnsChild**>(getClassAllocator(&sDTI)->allocate(n * sizeof(cCnsChild*), 16));
        if (mChildren == nullptr) {
            mForcedInvalid = 1;
            return;
        }
        for (u32 i = 0; i < n; ++i)
            mChildren[i] = new cCnsChild();
        mChildNum = n;
    }

    u32 next = 0;
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = chainInfo(c);
        if (info == nullptr)
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        for (u32 i = 0; i < info->mNodeNum; ++i) {
            const u8 index = mJointNoTable[nodes[i].mJointNo & 0xFFu];
            // A chain naming a joint the model lacks writes nothing at all.
            if (index >= mJointNum) {
                releaseChildren();
                return;
            }
            // next runs on from chain to chain and skips the same null chains as the count above,
            // so it stays below n.
            cCnsChild* child = mChildren[next++];
            child->mJointIndex = index;
            child->mpOwner = this;
            // A joint-frame node hands its joint a position only; applyJoint then leaves the
            // rotation to the joint.
            child->mTransOnly = (nodes[i].mFlags & ChainNode::kFlagJointFrame) != 0 ? 1u : 0u;
            child->linkToJoint(&model->mpJoint[index]);
        }
    }

    u8 depend[uModel::kJointNumbers] = {};
    std::memset(mPoseJointUse, 0, sizeof mPoseJointUse);
    if (mDependJoints != nullptr)
        getClassAllocator(&sDTI)->free(mDependJoints);
    mDependJoints = nullptr;
    mDependJointNum = 0;

    // The cap keeps the loops over depend inside its kJointNumbers entries.
    const u32 jointNum = mJointNum < uModel::kJointNumbers ? mJointNum : uModel::kJointNumbers;
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = chainInfo(c);
        const ChainNodeWork* work = mNodeWork != nullptr ? mNodeWork[c] : nullptr;
        if (info == nullptr)
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        auto indexOf = [&](u32 i) { return mJointNoTable[nodes[i].mJointNo & 0xFFu]; };
        for (u32 i = 0; work != nullptr && i < info->mNodeNum; ++i)
            if (work[i].mRole == ChainNodeWork::kRoleRoot) {
                // Only the first root of a chain counts. Its joint is flagged as one whose pose is
                // used, while the dependency goes to the joint above it.
                const u8 root = indexOf(i);
                mPoseJointUse[root] = 1;
                const u8 parent = chainParentOf(*model, root, jointNum);
                if (parent != uModel::kNoJoint)
                    depend[parent] = 1;
                break;
            }
        if (info->mType == ChainInfo::kTypeLinkSprings) {
            for (u32 i = 0; i < info->mNodeNum; ++i) {
                const u8 joint = indexOf(i);
                if (!nodes[i].isFixed() || mPoseJointUse[joint] != 0)
                    continue;
                // With parents 7 to 5 to 2 to 0, a fixed node on joint 7 flags 7, 5 and 2 and
                // stops at 0. A second fixed node on joint 5 is then skipped by the test above.
                mPoseJointUse[joint] = 1;
                // Up to joint 0 (left out) or a joint already flagged; each step flags one more,
                // so the walk ends.
                for (u8 p = chainParentOf(*model, joint, jointNum);
                     p != uModel::kNoJoint && p != 0 && mPoseJointUse[p] == 0;
                     p = chainParentOf(*model, p, jointNum))
                    mPoseJointUse[p] = 1;
            }
        } else if (info->mType == ChainInfo::kTypePoseSpring) {
            // A pose-spring chain flags the joint of each node, fixed or not, and walks up to no
            // parents.
            for (u32 i = 0; i < info->mNodeNum; ++i)
                mPoseJointUse[indexOf(i)] = 1;
        }
    }

    if (mpCollision != nullptr && mpCollision->getShapes() != nullptr) {
        const ChainColRecord* records = mpCollision->getShapes();
        for (u32 s = 0; s < mpCollision->getShapeNum(); ++s) {
            // The joints that carry collision shapes must be listed too. A capsule adds its second
            // joint only if it names one.
            depend[mJointNoTable[records[s].mJointNoA & 0xFFu]] = 1;
            if (records[s].mKind == ChainColRecord::kKindCapsule &&
                (records[s].mJointNoB & 0xFFFu) != ChainColRecord::kNoJointB)
                depend[mJointNoTable[records[s].mJointNoB & 0xFFu]] = 1;
        }
    }

    // Only the deepest: the model's order puts a listed joint's ancestors first anyway.
    for (u32 i = jointNum; i-- > 1;) {
        if (depend[i] == 0)
            continue;
        // If 2, 5 and 7 are marked and 7 hangs from 5, 5 from 2 and 2 from 0, the walk from 7
        // clears 5, 2 and 0, and only 7 is listed. The step count ends the walk even if the parent
        // indices form a loop.
        u32 steps = 0;
        for (u8 p = chainParentOf(*model, i, jointNum);
             p != uModel::kNoJoint && steps < uModel::kJointNumbers;
             p = chainParentOf(*model, p, jointNum), ++steps)
            depend[p] = 0;
    }

    u32 count = 0;
    for (u32 i = 0; i < jointNum; ++i)
        count += depend[i];
    if (count == 0)
        return;
    // mDependJointNum is still 0 here and grows only as entries are written, so a failed
    // allocation leaves an empty list and not a count without an array.
    mDependJoints = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(count, 16));
    if (mDependJoints == nullptr) {
        mForcedInvalid = 1;
        return;
    }
    for (u32 i = 0; i < jointNum; ++i)
        if (depend[i] != 0)
            mDependJoints[mDependJointNum++] = static_cast<u8>(i);
}

void uCnsChain::releaseChildren() {
    for (u32 i = 0; mChildren != nullptr && i < mChildNum; ++i) {
        // Unlink before the delete, or the joint would keep a link to freed memory. The pointers
        // and counts are cleared at the end, so a second call, as from kill and then the
        // destructor, finds nothing to free.
        mChildren[i]->detachFromJoint();
        delete mChildren[i];
    }
    if (mChildren != nullptr)
        getClassAllocator(&sDTI)->free(mChildren);
    mChildren = nullptr;
    mChildNum = 0;
    if (mDependJoints != nullptr)
        getClassAllocator(&sDTI)->free(mDependJoints);
    mDependJoints = nullptr;
    mDependJointNum = 0;
}

void uCnsChain::applyJoint(u32 jointIndex, u32 transOnly) {
    uModel* model = mpModel;
    if (model == nullptr || mModelRef.get() == nullptr || mEnable == 0 || mJointOut == nullptr)
        return;
    // Buffers made for other joints are rebuilt by the next move; until then nothing is written.
    if (!poseBuffersFitModel() || jointIndex >= mJointNum)
        return;
    // One step serves all children of a frame: the first call lowers the flag and solves, the
    // later ones only read mJointOut until move raises it again.
    if (mStepPending != 0) {
        mStepPending = 0;
        frameStep();
    }
    uModel::Joint& joint = model->mpJoint[jointIndex];
    const Matrix44& out = mJointOut[jointIndex].mMatrix;
    Matrix44 w = out;
    const f32 t = mCP.mMotionBlendRatio;
    // At ratio 0 the solved matrix is written as it is. Otherwise solved and animated pose are
    // mixed in the parent's space, since mQuat and mTrans are relative to the parent.
    if (t != 0.0f) {
        const uModel::Joint* parentJoint = joint.getParentJoint();
        const Matrix44 parent = parentJoint != nullptr ? parentJoint->mWmat : *model->getJointMatrix(-1);
        Matrix44 inverse = kChainChildIdentity;
        if (!invert(parent, inverse))
            inverse = kChainChildIdentity;
        const Matrix44 local = multiply(out, inverse);
        const Vector4 q = jointPoseSlerp(rotationQuaternion(local), joint.mQuat, t);
        Matrix44 blended = makePoseMatrix(Vector3{}, q);
        const f32 animated[3] = {joint.mTrans.x, joint.mTrans.y, joint.mTrans.z};
        // The rotation above is mixed by mMotionBlendRatio, the translation by mPoseWeight: solved
        // 2, animated 6 and weight 0.25 give 3, and weight 1 gives the animated 6.
        for (u32 k = 0; k < 3; ++k)
            blended.m[3][k] = local.m[3][k] + (animated[k] - local.m[3][k]) * mPoseWeight;
        blended.m[3][3] = 1.0f;
        w = multiply(blended, parent);
    }
    if (transOnly != 0) {
        const Vector3 p{w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
        joint.setWorldPosition(&p);
    } else {
        // Only the world matrix is replaced; mQuat and mTrans keep the animated values that the
        // blend above reads.
        joint.mWmat = w;
    }
}
