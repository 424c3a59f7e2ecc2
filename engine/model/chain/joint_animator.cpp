#include "engine/model/chain/joint_animator.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"

#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(uJointAnimator)

namespace {

const Matrix44 kJointAnimatorIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

template <class T> T* allocateAnimatorBlock(u32 count) {
    return static_cast<T*>(getClassAllocator(&uJointAnimator::sDTI)->allocate(count * sizeof(T), 16));
}

void freeAnimatorBlock(void* block) {
    if (block != nullptr)
        getClassAllocator(&uJointAnimator::sDTI)->free(block);
}

} // namespace

uJointAnimator::~uJointAnimator() {
    freePoseBuffers();
}

void uJointAnimator::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mBlendRatio", PropertyType::F32, 0, &mBlendRatio));
}

void uJointAnimator::lateMove() {
    mPoseValid = 0;
    if (mForcedInvalid != 0 || mpModel == nullptr)
        return;
    // A deleted target must not be read; one whose joints were rebuilt gets buffers that fit.
    if (mModelRef.get() == nullptr) {
        setModel(nullptr);
        return;
    }
    if (!buffersFitModel()) {
        setModel(mpModel);
        if (mForcedInvalid != 0)
            return;
    }
    const bool measureScale = jointPoseCarriesScale(*mpModel);
    if (mModelRef.alive() == nullptr)
        return;
    captureJointPoses(*mpModel, mJointIn, mJointOut, mJointNum, measureScale);
    mPoseValid = 1;
}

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
    for (u32 j = 0; j < mJointNum; ++j) {
        Matrix44 scaled = mRefInverse[j];
        const f32 s[3] = {mJointIn[j].mScale.x, mJointIn[j].mScale.y, mJointIn[j].mScale.z};
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                scaled.m[r][c] *= s[r];
        mJointOut[j].mQuat = jointPoseQuatOf(multiply(scaled, mJointOut[j].mMatrix));
    }
    blendPose();
}

void uJointAnimator::blendPose() {
    if (mPoseValid == 0)
        return;
    blendJointPoses(mJointIn, mJointOut, mJointNum, mBlendRatio);
}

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
    mJointNum = model->mpJoint != nullptr ? model->mJointNum : 0u;
    mBuiltJoints = model->mpJoint;
    mBuiltResource = model->mpModel;
    // At least one record each, so that a model without joints still counts as built.
    const u32 count = mJointNum != 0 ? mJointNum : 1u;
    mJointIn = allocateAnimatorBlock<JointPose>(count);
    mJointOut = allocateAnimatorBlock<JointPose>(count);
    mRefLocal = allocateAnimatorBlock<Matrix44>(count);
    mRefInverse = allocateAnimatorBlock<Matrix44>(count);
    mJointNoTable = allocateAnimatorBlock<u8>(uModel::kJointNumbers);
    if (mJointIn == nullptr || mJointOut == nullptr || mRefLocal == nullptr || mRefInverse == nullptr ||
        mJointNoTable == nullptr) {
        mForcedInvalid = 1;
        return;
    }
    for (u32 j = 0; j < count; ++j) {
        mJointIn[j] = JointPose{};
        mJointOut[j] = JointPose{};
    }
    if (model->mpJointNoTable != nullptr)
        std::memcpy(mJointNoTable, model->mpJointNoTable, uModel::kJointNumbers);
    else
        std::memset(mJointNoTable, uModel::kNoJoint, uModel::kJointNumbers);
    const rModel* file = model->mpModel;
    for (u32 j = 0; j < mJointNum; ++j) {
        // Only the joints the file holds matrices for; the identity past them.
        const bool stored = file != nullptr && j < file->mJointNum;
        mRefLocal[j] =
            stored && file->mpJointMatrix != nullptr ? file->mpJointMatrix[j] : kJointAnimatorIdentity;
        mRefInverse[j] =
            stored && file->mpInvBindMatrix != nullptr ? file->mpInvBindMatrix[j] : kJointAnimatorIdentity;
    }
}

void uJointAnimator::freePoseBuffers() {
    freeAnimatorBlock(mJointIn);
    freeAnimatorBlock(mJointOut);
    freeAnimatorBlock(mRefLocal);
    freeAnimatorBlock(mRefInverse);
    freeAnimatorBlock(mJointNoTable);
    mJointIn = mJointOut = nullptr;
    mRefLocal = mRefInverse = nullptr;
    mJointNoTable = nullptr;
}

bool uJointAnimator::buffersFitModel() const {
    const uModel* model = mpModel;
    if (model == nullptr || mModelRef.get() == nullptr || mJointIn == nullptr || mJointOut == nullptr)
        return false;
    return model->mpJoint == mBuiltJoints && model->mpModel == mBuiltResource &&
           (model->mpJoint != nullptr ? model->mJointNum : 0u) == mJointNum;
}
