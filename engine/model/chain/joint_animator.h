#pragma once

// The base of the units that re-pose a model's joints after the model moved and posed itself for
// the frame: the late move captures every joint's final world matrix, the subclass works on the
// copies, and applyPose writes them back. It is no constraint of the model.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/model/chain/joint_pose.h"

class uJointAnimator : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uJointAnimator)
public:
    uJointAnimator() = default;
    ~uJointAnimator() override;
    uJointAnimator(const uJointAnimator&) = delete;
    uJointAnimator& operator=(const uJointAnimator&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // The capture.
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    virtual void reserved17(u32 value);
    virtual void computePose();
    virtual void blendPose();
    // Every joint's world matrix from its mJointOut record, while the pose is valid.
    virtual void applyPose();

    // The target, and its buffers made anew.
    void setModel(uModel* model);
    void freePoseBuffers();
    // The buffers belong to the target as it was set: a target whose joints were rebuilt since (a
    // new model resource or joint count) must be set again before its pose is read.
    bool buffersFitModel() const;
    // The target as last set through setModel: null once it is deleted; alive() adds the life state.
    const UnitRef& modelRef() const { return mModelRef; }

    uModel* mpModel = nullptr;
    uModel* mpPrevModel = nullptr;
    f32 mBlendRatio = 1.0f;
    JointPose* mJointIn = nullptr;
    JointPose* mJointOut = nullptr;
    u32 mJointNum = 0;
    u8* mJointNoTable = nullptr;
    Matrix44* mRefLocal = nullptr;
    Matrix44* mRefInverse = nullptr;
    u8 mPoseValid = 0;
    u8 mForcedInvalid = 0;

private:
    // The target's joint array and model resource when the buffers were made, and whether it lives.
    const void* mBuiltJoints = nullptr;
    const void* mBuiltResource = nullptr;
    UnitRef mModelRef;
};
