/*
 * Binds a chain simulation to its model and resources, rebuilds its state when these change and
 * advances it once per frame. move solves nothing: it compares the model and the resources'
 * generations with those last seen, restarts on a difference, registers with the collider and
 * raises mStepPending. The first applyJoint after that calls frameStep, which refreshes the joint
 * poses, solves the chains and settles the collision shapes. restart is the shared rebuild:
 * buffers and links are made with the joint rotations cleared, then the present pose is captured
 * and the children are set up. A failed allocation sets mForcedInvalid, which stops move, restart
 * and both kinds of step.
 */
#include "engine/model/chain/chain_constraint.h"

#include "engine/model/chain/chain_sim_shared.h"

#include "engine/collision/collider.h"
#include "engine/core/math/random.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/constraint_property_attrs.h"

#include <cstring>
#include <new>

DV_DEFINE_CLASS(uCnsChain)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

cResource* const& readChainResource(uCnsChain* unit) {
    // The getter must return a reference to a cResource pointer, and mpChain has another pointer
    // type, so a converted copy has to outlive the call. One copy per thread keeps threads apart;
    // the reference shows the new value after the next call on the same thread.
    thread_local cResource* held;
    held = unit->mpChain;
    return held;
}
void writeChainResource(uCnsChain* unit, cResource* const& resource) {
    unit->setChain(resource);
}
cResource* const& readCollisionResource(uCnsChain* unit) {
    thread_local cResource* held;
    held = unit->getCollision();
    return held;
}
void writeCollisionResource(uCnsChain* unit, cResource* const& resource) {
    unit->setCollision(resource);
}

void chainUnitShift(Vector4& v, const Vector3& offset) {
    v.x += offset.x;
    v.y += offset.y;
    v.z += offset.z;
}

void chainUnitShiftRow3(Matrix44& m, const Vector3& offset) {
    m.m[3][0] += offset.x;
    m.m[3][1] += offset.y;
    m.m[3][2] += offset.z;
}

} // namespace

uCnsChain::uCnsChain() {
    // Drawn here, on the thread that makes the unit, not when the links are set up: that runs in
    // the move, on job threads beside other units, and the seeds would follow their timing.
    mRandom.seed(gRandom.next());
    setDrawMode(1);
    mChainJob.setBehavior(1);
}

uCnsChain::~uCnsChain() {
    // A unit deleted without its kill would leave children linked into the model's joints.
    releaseChildren();
    // Null through the setters drops the references, and setChain frees the node arrays along with
    // its own.
    setChain(nullptr);
    setCollision(nullptr);
    delete mpColliderNode;
    mpColliderNode = nullptr;
    freePoseBuffers();
    mScrHits.release();
}

void uCnsChain::registerProperties(DvPropertyList* list) {
    uConstraint::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    // These entries hold the member's address, so a write through one runs no setter. The two
    // resources go through accessors instead, because setting them has to rebuild state.
    auto field = [&](const char* name, PT type, void* target, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, target));
    };
    structural(PT::Group, "Chain(basic)", ConstraintAttr::kGroupHead);
    field("mForcedInvalid", PT::Bool, &mForcedInvalid, PA::Bookkeeping);
    field("mCP.mGravity", PT::F32, &mCP.mGravity);
    field("mCP.mSpeedDump", PT::F32, &mCP.mSpeedDump);
    field("mCP.mChainInfoNum", PT::U32, &mCP.mChainInfoNum, PA::Bookkeeping);
    list->append(DvProperty(this, "mpChain", "resource", propertyGetter<PT::Custom, &readChainResource>(),
                            propertySetter<PT::Custom, &writeChainResource>()));
    list->append(DvProperty::makeEvent(this, "Restart", PT::Event, propertyEvent<&uCnsChain::restart>(),
                                       ConstraintAttr::kButton));
    list->append(DvProperty::makeEvent(this, "Stabilize", PT::Event32, propertyEvent<&uCnsChain::stabilize>(),
                                       ConstraintAttr::kButton, kStabilizeCount));
    // Unlike Stabilize, this event only stores the count; the next frameStep runs the steps and
    // clears it.
    list->append(DvProperty::makeEvent(this, "StabilizeForDemo", PT::Event32,
                                       propertyEvent<&uCnsChain::setDemoStabilizeCount>(),
                                       ConstraintAttr::kButton, kDemoStabilizeCount));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    chain_sim::chainAppendAdvancedAndCollisionProperties<uCnsChain, &readCollisionResource,
                                                         &writeCollisionResource>(this, list);
}

void uCnsChain::move() {
    if (mForcedInvalid != 0)
        return;
    // Setting the same resource again is how a reload is taken in: setChain remakes the node
    // arrays, records the new generation and restarts.
    if (mpChain != nullptr && chain_sim::chainResourceChanged<uCnsChain>(*mpChain, mChainGen, mpChain->mGen))
        setChain(mpChain);
    if (mpCollision != nullptr &&
        chain_sim::chainResourceChanged<uCnsChain>(*mpCollision, mColGen, mpCollision->mGen))
        setCollision(mpCollision);

    // The references tell a model that is deleted from one that only died: neither is read again.
    if (mpModel != nullptr && mModelRef.alive() == nullptr) {
        mpModel = nullptr;
        mModelRef.reset();
    }
    // The children leave the old joints before restart links them to the new ones. With the model
    // gone, restart returns at once and the children stay unlinked.
    if (mpModel != mPrevModel) {
        detach();
        restart();
        mPrevModel = mpModel;
    } else if (mpModel != nullptr && !poseBuffersFitModel()) {
        // The model's joints were rebuilt (a new model resource or joint count) since the buffers.
        detach();
        restart();
    }
    if (mpCollision == nullptr)
        mStaticColEnable = 0;

    if (mpColModel != nullptr) {
        // The reference is taken when the unit first sees the model; until then the property's
        // pointer is as fresh as its setter left it.
        const bool seen = mpColModel == mPrevColModel;
        const bool lives = seen ? mColModelRef.alive() != nullptr : mpColModel->isAlive();
        if (!lives)
            mpColModel = nullptr;
    }
    if (mpColModel != mPrevColModel) {
        mPrevColModel = mpColModel;
        mColModelRef.set(mpColModel);
        restart();
    }

    updateBounds();
    if (mColliderCollision != 0) {
        // The hits kept from the last pass are dropped before the unit registers again;
        // colliderHitCallback brings the new ones.
        mColliderHitNum = 0;
        sCollision* collision = sCollision::spInstance;
        sCollision::Collider* collider = collision != nullptr ? collision->collider() : nullptr;
        if (collider != nullptr && mpColliderNode != nullptr) {
            collider->registerPassive(mpColliderNode, mColliderType);
            collider->registerActive(mpColliderNode, mColliderType, this, &uCnsChain::colliderHitCallback, 0,
                                     nCollision::kNodeTestContact);
        }
    }
    mStepPending = 1;
}

// Moves what the unit holds in world space along with the origin. A stored position left out would
// look like a jump of the whole offset to the next step.
void uCnsChain::shiftOrigin(Vector3& offset, Vector3& origin) {
    uConstraint::shiftOrigin(offset, origin);
    if (mpModel == nullptr || mModelRef.get() == nullptr)
        return;
    if (mJointIn != nullptr && mJointOut != nullptr)
        for (u32 j = 0; j < mJointNum; ++j)
            for (JointPose* pose : {&mJointIn[j], &mJointOut[j]}) {
                chainUnitShiftRow3(pose->mMatrix, offset);
                chainUnitShift(pose->mTrans, offset);
            }
    // Read from the model and not shifted, so the next mMoveDelta counts from where the model
    // stands at this call.
    mPrevPos = chain_sim::chainModelTranslation(*mpModel);
    // The node arrays as they were made (a reload is rebuilt by the next move).
    for (u32 c = 0; mpChain != nullptr && mNodeWork != nullptr && c < mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = chainInfo(c);
        ChainNodeWork* work = mNodeWork[c];
        for (u32 i = 0; info != nullptr && work != nullptr && i < info->mNodeNum; ++i) {
            chainUnitShiftRow3(work[i].mMatrix, offset);
            // Both positions take the same offset, so their difference stays: 10 and 9 shifted by
            // -100 become -90 and -91, still 1 apart.
            chainUnitShift(work[i].mPos, offset);
            chainUnitShift(work[i].mOldPos, offset);
        }
    }
    for (u32 s = 0; mpCollision != nullptr && mColShapes != nullptr && s < mColShapeNum; ++s) {
        chainUnitShift(mColShapes[s].mTargetTrans, offset);
        chainUnitShift(mColShapes[s].mTrans, offset);
        chainUnitShift(mColShapes[s].mStartTrans, offset);
    }
}

void uCnsChain::kill() {
    releaseChildren();
    uConstraint::kill();
}

void uCnsChain::setPriority(u32 priority) {
    Pri = priority;
}

// Nothing to write here: the children write the joints through applyJoint.
void uCnsChain::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
}

void uCnsChain::setModelRaw(uModel* model) {
    if (model == mpModel)
        return;
    // The old model is kept as the previous one, so the next move sees a change and runs the full
    // restart. Only the pose buffers and links are made here.
    mPrevModel = mpModel;
    uConstraint::setModelRaw(model);
    mModelRef.set(model);
    if (model != nullptr && model != mPrevModel) {
        allocPoseBuffers(model);
        setupLinks();
    }
}

void uCnsChain::reserved32(u32 value) {
    (void)value;
}

void uCnsChain::computePose() {
    // mPoseValid is raised only by a completed capturePose, so nothing is computed from buffers
    // that were never filled.
    if (mPoseValid == 0 || mJointIn == nullptr)
        return;
    computeJointPoseRotations(mJointIn, mJointOut, mRefInverse, mJointNum);
    blendPose();
}

void uCnsChain::blendPose() {
    if (mPoseValid == 0 || mJointIn == nullptr)
        return;
    blendJointPoses(mJointIn, mJointOut, mJointNum, mPoseWeight);
}

void uCnsChain::solveAll() {
    for (u32 c = 0; mNodeWork != nullptr && c < mCP.mChainInfoNum; ++c)
        solveChain(c);
}

// A resource of another class counts as null: the held chain is dropped and no new one is bound.
void uCnsChain::setChain(cResource* resource) {
    rCnsChain* chain = resource != nullptr && resource->isKindOf(&rCnsChain::sDTI)
                           ? static_cast<rCnsChain*>(resource)
                           : nullptr;
    // The new reference first: the same resource set again must not go with the old one.
    if (chain != nullptr)
        cResource::addRef(chain);
    if (mpChain != nullptr) {
        cResource::release(mpChain);
        // The arrays are freed by the old chain's count, so mChainInfoNum may be cleared only
        // after this.
        chain_sim::chainFreeNodeArrays(&uCnsChain::sDTI, mNodeWork, mCP.mChainInfoNum);
        mCP.mChainInfoNum = 0;
    }
    mpChain = chain;
    if (chain == nullptr)
        return;
    u32 count = 0;
    const bool made = chain_sim::chainAllocNodeArrays(*chain, &uCnsChain::sDTI, mNodeWork, count);
    // Stored even when the allocation failed, so that the next setChain frees by the count that
    // belongs to these arrays.
    mCP.mChainInfoNum = count;
    if (!made) {
        mForcedInvalid = 1;
        return;
    }
    mChainGen = chain->mGen;
    restart();
}

void uCnsChain::restart() {
    if (mForcedInvalid != 0 || mpModel == nullptr || mModelRef.get() == nullptr)
        return;
    uModel* model = mpModel;

    const u8 enable = mEnable;
    // updateWorldMatrix below can apply the children. With mEnable at 0 applyJoint returns early,
    // so no old result is written over the joints and no step runs in the middle of the rebuild.
    mEnable = 0;
    Vector4 savedQuat[uModel::kJointNumbers];
    const u32 jointNum =
        model->mpJoint != nullptr
            ? (model->mJointNum < uModel::kJointNumbers ? model->mJointNum : uModel::kJointNumbers)
            : 0u;
    for (u32 j = 0; j < jointNum; ++j) {
        savedQuat[j] = model->mpJoint[j].mQuat;
        // Identity rotations put the joints in an unanimated pose, so buffers and links are
        // measured the same way whatever the animation shows at the moment. The saved rotations
        // return once both are made.
        model->mpJoint[j].mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    model->updateWorldMatrix();
    allocPoseBuffers(model);
    setupLinks();
    for (u32 j = 0; j < jointNum; ++j)
        model->mpJoint[j].mQuat = savedQuat[j];
    model->updateWorldMatrix();
    mEnable = enable;
    // Tested only after the rotations and mEnable are back, so a failed allocation does not leave
    // the model in the cleared pose.
    if (mForcedInvalid != 0)
        return;

    capturePose();
    // No movement, and the model's present place as the previous one: the distance to an earlier
    // place must not reach the chains as a sudden pull.
    mMoveDelta = {};
    mModelRot = makePoseMatrix(Vector3{}, model->mQuat);
    mPrevPos = chain_sim::chainModelTranslation(*model);
    // Comes after the buffers and links, since it checks that the buffers fit the model and reads
    // the node roles from mNodeWork.
    setupChildren();

    uModel* colModel = mpColModel;
    // A collision model the unit has seen deleted is not read; a new one is the property's.
    if (colModel != nullptr && colModel == mPrevColModel && mColModelRef.get() == nullptr)
        colModel = nullptr;
    if (colModel != nullptr) {
        colModel->updateWorldMatrix();
        if ((colModel->mModelStatus & uModel::kStatusJointsComputed) != 0)
            setupColShapes();
    }
}

// Lets the chains settle by solving count times on the spot. The joint poses and mMoveDelta are
// taken once and hold for all the rounds.
void uCnsChain::stabilize(u32 count) {
    if (mForcedInvalid != 0 || mpModel == nullptr || mModelRef.get() == nullptr)
        return;
    updateJointPoses();
    mMoveDelta = sub(chain_sim::chainModelTranslation(*mpModel), mPrevPos);
    mModelRot = makePoseMatrix(Vector3{}, mpModel->mQuat);
    for (u32 i = 0; i < count; ++i) {
        // Step and sub-step are both 1 here, whatever the frame time, the time scale and the solve
        // count are.
        mCP.mStep = 1.0f;
        mCP.mSubStep = 1.0f;
        updateColShapeTargets();
        solveAll();
        settleColShapes();
    }
    onStabilized();
    mPrevPos = chain_sim::chainModelTranslation(*mpModel);
}

Matrix44 uCnsChain::getJointInMatrix(u32 jointNo) const {
    if (mJointIn == nullptr || mJointNoTable == nullptr)
        return chain_sim::kChainIdentity;
    // Only the low 8 bits select the entry, so 0x105 reads entry 5. A number the model has no
    // joint for gives the identity here and is ignored by setJointOutMatrix.
    const u8 index = mJointNoTable[jointNo & 0xFFu];
    return index < mJointNum ? mJointIn[index].mMatrix : chain_sim::kChainIdentity;
}

void uCnsChain::setJointOutMatrix(u32 jointNo, const Matrix44& matrix) {
    if (mJointOut == nullptr || mJointNoTable == nullptr)
        return;
    const u8 index = mJointNoTable[jointNo & 0xFFu];
    if (index < mJointNum)
        mJointOut[index].mMatrix = matrix;
}

void uCnsChain::allocPoseBuffers(uModel* model) {
    mpModel = model;
    mModelRef.set(model);
    freePoseBuffers();
    if (model == nullptr) {
        mJointNum = 0;
        return;
    }
    mJointNum = model->mpJoint != nullptr ? model->mJointNum : 0u;
    // Recorded after freePoseBuffers, which clears both. poseBuffersFitModel compares them with
    // the model later to notice rebuilt joints.
    mPoseJoints = model->mpJoint;
    mPoseResource = model->mpModel;
    if (!makeJointPoseBuffers(*model, mJointNum, *getClassAllocator(&uCnsChain::sDTI),
                              {mJointIn, mJointOut, mRefLocal, mRefInverse, mJointNoTable}))
        mForcedInvalid = 1;
}

void uCnsChain::freePoseBuffers() {
    freeJointPoseBuffers(*getClassAllocator(&uCnsChain::sDTI),
                         {mJointIn, mJointOut, mRefLocal, mRefInverse, mJointNoTable});
    mPoseJoints = nullptr;
    mPoseResource = nullptr;
}

void uCnsChain::capturePose() {
    if (mForcedInvalid != 0)
        return;
    // Lowered first, so that a capture that stops at the next test leaves computePose and
    // blendPose idle.
    mPoseValid = 0;
    if (mpModel == nullptr || mModelRef.alive() == nullptr || !poseBuffersFitModel())
        return;
    captureJointPoses(*mpModel, mJointIn, mJointOut, mJointNum, jointPoseCarriesScale(*mpModel));
    mPoseValid = 1;
}

void uCnsChain::frameStep() {
    if (mForcedInvalid != 0 || mpModel == nullptr || mModelRef.get() == nullptr || mpChain == nullptr)
        return;
    updateJointPoses();
    mMoveDelta = sub(chain_sim::chainModelTranslation(*mpModel), mPrevPos);
    mModelRot = makePoseMatrix(Vector3{}, mpModel->mQuat);
    if (mCP.mDemoStabilizeCount != 0) {
        stabilize(mCP.mDemoStabilizeCount);
        // Cleared so that the run happens once. The step and sub-step that stabilize left at 1 are
        // set anew below.
        mCP.mDemoStabilizeCount = 0;
    }
    // A delta of 3.5 is cut to 2 frames; with a time scale of 0.5 the step is 1, and 4 solves give
    // sub-steps of 0.25. The cap keeps a long frame from becoming one huge step.
    const f32 frames = mDeltaTime < kMaxStepFrames ? mDeltaTime : kMaxStepFrames;
    mCP.mStep = frames * mCP.mTimeScale;
    // No iteration runs without a solve count, so no sub-step is taken.
    mCP.mSubStep = mCP.mSolve != 0 ? mCP.mStep / static_cast<f32>(mCP.mSolve) : 0.0f;
    updateColShapeTargets();
    solveAll();
    settleColShapes();
    // Last, because mMoveDelta of the next step is measured from here.
    mPrevPos = chain_sim::chainModelTranslation(*mpModel);
}

void uCnsChain::settleColShapes() {
    chain_sim::chainSettleColShapesOf(*this);
}

const ChainInfo* uCnsChain::chainInfo(u32 chain) const {
    // Callers must test for null, which is also the answer while no chain resource is held.
    return mpChain != nullptr ? mpChain->getChain(chain) : nullptr;
}

bool uCnsChain::poseBuffersFitModel() const {
    const uModel* model = mpModel;
    if (model == nullptr || mModelRef.get() == nullptr || mJointIn == nullptr || mJointOut == nullptr)
        return false;
    // The stored pointers are only compared, never followed. A new joint array may land at the old
    // address, so the model resource and the joint count must match as well.
    return model->mpJoint == mPoseJoints && model->mpModel == mPoseResource &&
           (model->mpJoint != nullptr ? model->mJointNum : 0u) == mJointNum;
}
