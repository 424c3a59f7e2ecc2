/*
 * Keeps copies of a target model's joint poses for subclasses to work on and write back. setModel
 * ties the buffers to the model's current joint array, resource and joint count, and lateMove
 * makes them anew when any of these has changed. mPoseValid gates the rest: computePose, blendPose
 * and applyPose do nothing until a capture has succeeded.
 */
#include "engine/model/chain/joint_animator.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"

DV_DEFINE_ABSTRACT_CLASS(uJointAnimator)

uJointAnimator::~uJointAnimator() {
    freePoseBuffers();
}

void uJointAnimator::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mBlendRatio", PropertyType::F32, 0, &mBlendRatio));
}

// Validity is dropped first, so every early return leaves the later pose steps idle.
void uJointAnimator::lateMove() {
    mPoseValid = 0;
    if (mForcedInvalid != 0 || mpModel == nullptr)
        return;
    // A deleted target must not be read; one whose joints were rebuilt gets buffers that fit.
    if (mModelRef.get() == nullptr) {
        // Forgets the deleted target and frees its buffers, so later frames stop at the null check
        // above.
        setModel(nullptr);
        return;
    }
    if (!buffersFitModel()) {
        setModel(mpModel);
        // setModel raises this flag when the new buffers could not be made.
        if (mForcedInvalid != 0)
            return;
    }
    const bool measureScale = jointPoseCarriesScale(*mpModel);
    if (mModelRef.alive() == nullptr)
        return;
    captureJointPoses(*mpModel, mJointIn, mJointOut, mJointNum, measureScale);
    mPoseValid = 1;
}

// Moves both pose sets, in the matrix and in mTrans alike, so they agree with each other: an x of
// 1005 with an offset of -1000 becomes 5 in each.
void uJointAnimator::shiftOrigin(Vector3& offset, Vector3& origin) {
    cUnit::shiftOrigin(offset, origin);
    if (mpModel == nullptr || mJointIn == nullptr || mJointOut == nullptr)
        return;
    for (u32 j = 0; j < mJointNum; ++j)
        for (JointPose* pose : {&mJointIn[j], &mJointOut[j]}) {
            pose->mMatrix.m[3][0] += offset.x;
            pose->mMatrix.m[3][1] += offset.y;
            pose->mMatrix.m[3][2] += offset.z;
            pose->mTrans.x += offset.x;
            pose->mTrans.y += offset.y;
            pose->mTrans.z += offset.z;
        }
}

void uJointAnimator::reserved17(u32 value) {
    (void)value;
}

void uJointAnimator::computePose() {
    if (mPoseValid == 0)
        return;
    computeJointPoseRotations(mJointIn, mJointOut, mRefInverse, mJointNum);
    blendPose();
}

void uJointAnimator::blendPose() {
    if (mPoseValid == 0)
        return;
    blendJointPoses(mJointIn, mJointOut, mJointNum, mBlendRatio);
}

// Record j goes to joint j. The fit check keeps the loop inside the model's array, since it proves
// that mJointNum is still its joint count.
void uJointAnimator::applyPose() {
    if (mPoseValid == 0 || mpModel == nullptr || mModelRef.get() == nullptr || !buffersFitModel())
        return;
    for (u32 j = 0; j < mJointNum; ++j)
        mpModel->mpJoint[j].mWmat = mJointOut[j].mMatrix;
}

void uJointAnimator::setModel(uModel* model) {
    mpModel = model;
    mModelRef.set(model);
    freePoseBuffers();
    mBuiltJoints = nullptr;
    mBuiltResource = nullptr;
    if (model == nullptr) {
        mJointNum = 0;
        return;
    }
    // A model without a joint array counts as having zero joints, whatever its own count says;
    // buffersFitModel applies the same rule, so the two agree.
    mJointNum = model->mpJoint != nullptr ? model->mJointNum : 0u;
    mBuiltJoints = model->mpJoint;
    mBuiltResource = model->mpModel;
    if (!makeJointPoseBuffers(*model, mJointNum, *getClassAllocator(&uJointAnimator::sDTI),
                              {mJointIn, mJointOut, mRefLocal, mRefInverse, mJointNoTable}))
        mForcedInvalid = 1;
}

// Uses the allocator of this base class, the one setModel allocates from, whatever the derived
// class is.
void uJointAnimator::freePoseBuffers() {
    freeJointPoseBuffers(*getClassAllocator(&uJointAnimator::sDTI),
                         {mJointIn, mJointOut, mRefLocal, mRefInverse, mJointNoTable});
}

// The count is compared as well as the addresses, so an array rebuilt at the same address with 42
// joints instead of 40 is still noticed.
bool uJointAnimator::buffersFitModel() const {
    const uModel* model = mpModel;
    if (model == nullptr || mModelRef.get() == nullptr || mJointIn == nullptr || mJointOut == nullptr)
        return false;
    return model->mpJoint == mBuiltJoints && model->mpModel == mBuiltResource &&
           (model->mpJoint != nullptr ? model->mJointNum : 0u) == mJointNum;
}
