/*
 * Wires an IK skeleton to a target model and runs the solve each frame. setup loads the skeleton,
 * binds the embedded constraints to it and takes the target; setResource then copies the tuning
 * values and has assignJoint tie target joints to nodes. In move the target's state is checked
 * first, then the embedded units advance, updateIK computes the pose, and updateTargetModel
 * switches the node constraints on for one recomputation of the target. The target must be set
 * before its joints can be assigned, and it must belong to an earlier move line than this unit.
 */
#include "engine/model/fbik/fbik_model.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/fbik/fbik_math.h"
#include "engine/model/fbik/fbik_setting_resource.h"

DV_DEFINE_CLASS(uFullbodyIKHuman2)
DV_DEFINE_CLASS(uFullbodyIKHuman2::Node)

namespace fbik_model {

// The full-body IK joint number of each node.
constexpr u8 kNodeJointNo[uFullbodyIKHuman2::kNodeNum] = {
    0, 11, 12, 13, 21, 22, 23, 30, 31, 32, 40, 41, 42, 51, 50, 10, 20, 60, 61, 62, 63, 64, 1, 3, 2, 70, 255};
// The nodes getEffectorJoint gives: the hands, the feet, the root and the look-at point.
constexpr u32 kEffectorNodes[uFullbodyIKHuman2::kEffectorNum] = {3, 6, 9, 12, 0, 25};

// The IK unit is named by a pointer to member, so one constant table serves every instance.
struct LimbSetup {
    uCnsIK uFullbodyIKHuman2::*ik;
    u32 joints[3];
    s32 dir, up;
};
// The row index is passed to the up-vector constraint as its limb number, so this order must match
// kRightArm to kLeftLeg.
constexpr LimbSetup kLimbs[uFullbodyIKHuman2::kLimbNum] = {
    {&uFullbodyIKHuman2::mRArm, {11, 12, 13}, 3, 5},
    {&uFullbodyIKHuman2::mLArm, {21, 22, 23}, 0, 5},
    {&uFullbodyIKHuman2::mRLeg, {30, 31, 32}, 4, 2},
    {&uFullbodyIKHuman2::mLLeg, {40, 41, 42}, 4, 2},
};

// The skeleton joint and priority of each matrix constraint, in the order they are set up.
struct MatrixSetup {
    u32 index, joint, priority;
};
// Entries 9 to 12 sit on the last joint of each limb in kLimbs, and their higher number places
// them after the limb IK.
constexpr MatrixSetup kMatrices[uFullbodyIKHuman2::kMatrixNum] = {
    {0, 2, 1000},   {2, 1, 1000},   {3, 3, 1000},   {1, 0, 1000},   {4, 60, 1000},
    {5, 61, 1000},  {6, 62, 1000},  {7, 63, 1000},  {8, 64, 1000},  {9, 13, 1200},
    {10, 23, 1200}, {11, 32, 1200}, {12, 42, 1200}, {13, 10, 1000}, {14, 20, 1000},
};
// From constraint 9 on they set only the rotation.
constexpr u32 kFirstRotationOnly = 9;

bool isAliveState(const cUnit& unit) {
    const u32 be = unit.getBeFlag();
    return be == cUnit::kBeCreated || be == cUnit::kBeAlive;
}

} // namespace fbik_model

void uFullbodyIKHuman2::Node::setEffTgtModel(uModel* model) {
    if (model == nullptr)
        mEffTgtModel.reset();
    else
        mEffTgtModel.set(model);
}

uFullbodyIKHuman2::uFullbodyIKHuman2() {
    for (u32 k = 0; k < kNodeNum; ++k) {
        // The node and its constraint must carry the same joint number, since the constraint uses
        // it to find its source joint. Node 26 gets 255, which stands for no joint.
        mNode[k].mFBIKJntNo = fbikJointNoOfNode(k);
        mFBIKMatrix[k].mFBIKJntNo = fbikJointNoOfNode(k);
    }
}

uFullbodyIKHuman2::~uFullbodyIKHuman2() {
    // Gives back the reference that setResource took.
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
    // The members' destructors unlink each constraint from its joint while the joints still exist:
    // the node-matrix constraints from the target's, the rest from the skeleton's.
}

u32 uFullbodyIKHuman2::fbikJointNoOfNode(u32 node) {
    return node < kNodeNum ? fbik_model::kNodeJointNo[node] : kNoJointNo;
}

u32 uFullbodyIKHuman2::nodeOfFbikJointNo(u32 jointNo) {
    // The search stops before node 26, so 255 and unknown numbers both fall through to kModelNode.
    // Number 13 gives node 3; number 99 gives node 26.
    for (u32 k = 0; k + 1 < kNodeNum; ++k)
        if (fbik_model::kNodeJointNo[k] == jointNo)
            return k;
    return kModelNode;
}

uFullbodyIKHuman2::Node* uFullbodyIKHuman2::getEffectorJoint(u32 index) {
    return index < kEffectorNum ? &mNode[fbik_model::kEffectorNodes[index]] : nullptr;
}

Vector4* uFullbodyIKHuman2::arcRotation(Vector4* out, const Vector4& from, const Vector4& to, f32 rate) {
    *out = fbik::arcRotation(from, to, rate);
    return out;
}

Vector4* uFullbodyIKHuman2::rotateAboutPivot(Vector4* out, const Vector4& point, const Vector4& pivot,
                                             const Vector4& q) {
    *out = fbik::rotateAboutPivot(point, pivot, q);
    return out;
}

void uFullbodyIKHuman2::init() {
    setup(getTargetModel(), mpResource);
}

void uFullbodyIKHuman2::setup(uModel* target, rFBIKSetting* resource) {
    (void)resource; // the held one is applied again with the target
    using namespace fbik_model;
    if (sResource::mpInstance != nullptr) {
        cResource* skeleton =
            sResource::mpInstance->create(&rModel::sDTI, kSkeletonPath, ResourceLoadFlag::LoadNow);
        setModel(static_cast<rModel*>(skeleton));
        // The reference from create is given up only after setModel has received the skeleton.
        if (skeleton != nullptr)
            cResource::release(skeleton);
    }
    mPos = {};
    mQuat = fbik::identityQuat();

    for (u32 limb = 0; limb < kLimbNum; ++limb) {
        const LimbSetup& l = kLimbs[limb];
        uCnsIK& ik = this->*l.ik;
        ik.setupWithResource(this, nullptr);
        for (u32 j = 0; j < 3; ++j)
            ik.mJointInfo[j].setJointNo(static_cast<s32>(l.joints[j]));
        ik.mDir = l.dir;
        ik.mUp = l.up;
        ik.setPriority(kSkeletonPriority);
        mUpVectorCalc[limb].setup(this, this, &ik, limb, kUpVectorPriority, l.joints[0]);
    }
    for (const MatrixSetup& m : kMatrices) {
        mCnsMatrix[m.index].setup(this, m.joint, m.priority);
        if (m.index >= kFirstRotationOnly) {
            // Rotation only: the joint keeps the position it got from the skeleton or the limb IK.
            mCnsMatrix[m.index].mApplyTrans = 0;
            mCnsMatrix[m.index].mApplyRot = 1;
        }
    }
    mLookAt.setup(this, nullptr, nullptr);
    mLookAt.setJoint(51);
    mLookAt.setDir(uCnsLookAt::kPosZ);
    mLookAt.setUp(uCnsLookAt::kPosY);

    // Clearing the flags makes move return early until nodes 0 to 12 have been assigned again.
    for (Node& node : mNode)
        node.mAssigned = false;
    if (target != nullptr && targetMovesEarlier(target)) {
        mpTargetModel.set(target);
        // Runs after the target is stored, because assignJoint does nothing without one.
        if (mpResource != nullptr)
            setResource(mpResource);
    }
}

bool uFullbodyIKHuman2::targetMovesEarlier(uModel* model) const {
    return model->getMoveLine() < getMoveLine();
}

void uFullbodyIKHuman2::setTargetModel(uModel* model) {
    if (model == nullptr || !targetMovesEarlier(model))
        return;
    mpTargetModel.set(model);
    // Passing the held resource again leaves its reference count alone and assigns its joints on
    // the new target.
    if (mpResource != nullptr)
        setResource(mpResource);
}

void uFullbodyIKHuman2::setResource(rFBIKSetting* resource) {
    uModel* target = getTargetModel();
    if (target != nullptr && !targetMovesEarlier(target))
        return;
    // Applying the held resource again must skip this block, since releasing it first could drop
    // the last reference before the record is read below.
    if (resource != mpResource) {
        if (mpResource != nullptr)
            cResource::release(mpResource);
        mpResource = nullptr;
        if (resource != nullptr) {
            cResource::addRef(resource);
            mpResource = resource;
        }
    }
    if (mpResource == nullptr)
        return;
    // The values are copied even when there is no target; in that case only the joint assignment
    // has no effect.
    const FBIKSettingRecord& r = mpResource->record();
    mIteration = r.mIteration;
    mUpperBodyRotRate = r.mUpperBodyRotRate;
    mUpperBodyTransRate = r.mUpperBodyTransRate;
    mUpperBodySyncRate = r.mUpperBodySyncRate;
    mLowerBodyRotRate = r.mLowerBodyRotRate;
    mLowerBodyTransRate = r.mLowerBodyTransRate;
    mLowerBodySyncRate = r.mLowerBodySyncRate;
    mHeadLookAtRate = r.mHeadLookAtRate;
    mUpperBodyLookAtRate = r.mUpperBodyLookAtRate;
    mLowerBodyLookAtRate = r.mLowerBodyLookAtRate;
    mWaistHeightLimit = r.mWaistHeightLimit;
    for (u32 k = 0; k < kJointAssignNum; ++k) {
        const FBIKJointAssign& e = r.mJointAssign[k];
        // An entry with 255 on either side is skipped whole, so its node keeps the earlier offset
        // and rotate flag.
        if (e.mFBIKJntNo == kNoJointNo || e.mJntNo == kNoJointNo)
            continue;
        // assignJoint finds the node by number, while the lines below use the position k. The two
        // agree when entry 3, say, carries number 13, which belongs to node 3.
        assignJoint(e.mJntNo, e.mFBIKJntNo);
        // By position: a resource lists its entries in node order.
        mNode[k].mEffOffset = {e.mEffOffset[0], e.mEffOffset[1], e.mEffOffset[2], 0.0f};
        mNode[k].mRotate = e.mRotate != 0;
    }
    mRCollarRotBlend = r.mRCollarRotBlend;
    mLCollarRotBlend = r.mLCollarRotBlend;
    mRCollarUpBlend = r.mRCollarUpBlend;
    mRCollarDownBlend = r.mRCollarDownBlend;
    mRCollarFrontBlend = r.mRCollarFrontBlend;
    mRCollarBackBlend = r.mRCollarBackBlend;
    mLCollarUpBlend = r.mLCollarUpBlend;
    mLCollarDownBlend = r.mLCollarDownBlend;
    mLCollarFrontBlend = r.mLCollarFrontBlend;
    mLCollarBackBlend = r.mLCollarBackBlend;
    mSpineUpperRotRate = r.mSpineUpperRotRate;
    mSpine0RotRate = r.mSpineRotRate[0];
    mSpine1RotRate = r.mSpineRotRate[1];
    mSpine2RotRate = r.mSpineRotRate[2];
    mSpine3RotRate = r.mSpineRotRate[3];
    mSpine4RotRate = r.mSpineRotRate[4];
    // Node 25 lies outside the assignment list. Set after the loop, this also replaces a joint
    // number that an entry for number 70 would have stored.
    mNode[kLookAtNode].mJntNo = 0xFFFFFFFFu;
}

void uFullbodyIKHuman2::assignJoint(u32 jointNo, u32 fbikNo) {
    uModel* target = getTargetModel();
    if (target == nullptr)
        return;
    uModel::Joint* joint = target->getJoint(static_cast<s32>(jointNo));
    if (joint == nullptr || target->getJoint(joint->mNo) == nullptr)
        return;
    const u32 b = nodeOfFbikJointNo(fbikNo);
    mNode[b].mJntNo = jointNo;
    mNode[b].mAssigned = true;
    uCnsFBIKMatrix& cns = mFBIKMatrix[b];
    // bind attaches with priority 1000, then mPri (10000 by default) replaces it. The constraint
    // stays off so that the target's ordinary updates are not overridden; updateTargetModel turns
    // it on.
    cns.bind(target, jointNo, this, fbikNo, kSkeletonPriority);
    cns.mEnable = 0;
    cns.setPriority(mPri);
}

void uFullbodyIKHuman2::dropTarget() {
    // While the target still exists its joints are unlinked here; once deleted, its destructor has
    // already unlinked them and detaching finds nothing.
    for (uCnsFBIKMatrix& cns : mFBIKMatrix) {
        // Detach while the constraint still has its model pointer, and only then clear it.
        cns.detach();
        cns.mpModel = nullptr;
    }
    mpTargetModel.reset();
    for (u32 k = 0; k < kNodeNum; ++k) {
        mNode[k].mAssigned = false;
        // Nodes 24 to 26 keep their joint numbers; only their assigned flags are cleared.
        if (k < kJointAssignNum)
            mNode[k].mJntNo = kNoJointNo;
    }
}

void uFullbodyIKHuman2::move() {
    if (mpTargetModel.empty())
        return;
    uModel* target = getTargetModel();
    // A deleted target reads as null and a dying one reports kBeKill or higher; both are let go
    // for good. Any other state that is not alive only skips the frame below and keeps the target.
    if (target == nullptr || target->getBeFlag() >= kBeKill) {
        dropTarget();
        return;
    }
    if (!fbik_model::isAliveState(*target))
        return;
    // Nodes 0 to 12 are the root and the three joints of each limb. If one of them, such as node 9
    // of the right leg, is unassigned, the whole solve is skipped.
    for (u32 k = 0; k <= 12; ++k)
        if (!mNode[k].mAssigned)
            return;
    cUnit* const moved[] = {&mCnsMatrix[2],  &mCnsMatrix[3],  &mCnsMatrix[1],  &mRArm,
                            &mLArm,          &mRLeg,          &mLLeg,          &mCnsMatrix[9],
                            &mCnsMatrix[10], &mCnsMatrix[11], &mCnsMatrix[12], &mLookAt,
                            &mCnsMatrix[13], &mCnsMatrix[14]};
    for (cUnit* unit : moved)
        unit->move();
    // The solve must finish before the hand-over, because the node constraints copy the skeleton's
    // world matrices as they are at that moment.
    updateIK();
    updateTargetModel(mUpdateTargetModel);
}

void uFullbodyIKHuman2::updateIK() {
    prepare();
    solve();
    writeBack();
}

void uFullbodyIKHuman2::updateTargetModel(bool on) {
    uModel* target = getTargetModel();
    if (on && target != nullptr) {
        for (uCnsFBIKMatrix& cns : mFBIKMatrix)
            cns.mEnable = 1;
        // The joints are recomputed with the constraints on, which is when apply writes the solved
        // pose into them.
        target->updateWorldMatrix();
    }
    // Switched off whether or not the update ran, so the target's next update gives its own
    // animated pose rather than the last solved one.
    for (uCnsFBIKMatrix& cns : mFBIKMatrix)
        cns.mEnable = 0;
}

void uFullbodyIKHuman2::shiftOrigin(Vector3& offset, Vector3& origin) {
    (void)origin;
    // The unit's position and both of its matrices move together, so they agree even before the
    // matrices are rebuilt.
    mPos = {mPos.x + offset.x, mPos.y + offset.y, mPos.z + offset.z, mPos.w};
    for (Matrix44* m : {&mWmat, &mLmat}) {
        m->m[3][0] += offset.x;
        m->m[3][1] += offset.y;
        m->m[3][2] += offset.z;
    }
    for (Node& node : mNode) {
        // Effectors are world positions: with an offset of (100, 0, 0) one at x = 5 moves to 105
        // and keeps its place relative to the shifted scene.
        node.mEff.m[3][0] += offset.x;
        node.mEff.m[3][1] += offset.y;
        node.mEff.m[3][2] += offset.z;
    }
}

void uFullbodyIKHuman2::kill() {
    // Done before the base kill, so the target's joints no longer refer to constraints of a unit
    // that is going away.
    for (uCnsFBIKMatrix& cns : mFBIKMatrix)
        cns.detach();
    cUnit::kill();
}
