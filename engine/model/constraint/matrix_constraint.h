#pragma once

// The matrix constraint: drives one joint toward a fixed world matrix. At full weight the joint
// becomes the matrix; below it the two are blended in the space of the joint's parent, so that the
// part not taken from the matrix moves with the parent. Owners (the full-body IK) embed it by value
// and drive it through setup and the two flags.

#include "engine/model/constraint/constraint_unit.h"

class rCnsMatrix;

class uCnsMatrix : public uConstraint {
    DV_DECLARE_CLASS(uCnsMatrix)
public:
    uCnsMatrix() = default;
    // Releases the held resource.
    ~uCnsMatrix() override;
    uCnsMatrix(const uCnsMatrix&) = delete;
    uCnsMatrix& operator=(const uCnsMatrix&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // mMat is a world matrix: its translation moves with the origin.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void apply(uModel::Joint* joint, uModel* model) override;
    // Binds to Joint on the unit's model.
    void attach() override;
    void detach() override;
    // An rCnsMatrix (or derived) gives Pri, mID, mMat and Joint, and binds with a model; null holds
    // none; any other class is ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    // The first joint's number becomes Joint, bound with a model.
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    // For owners that embed the unit: the model (without attach), the priority and the joint, bound
    // when a model is given.
    void setup(uModel* model, u32 jointNo, u32 priority);
    // The "Joint" setter: stores the number and binds with a model.
    void setJoint(u32 jointNo);

    u8 mApplyTrans = 1; // 0: the joint keeps its incoming translation row
    u8 mApplyRot = 1;   // 0: the joint keeps its incoming axis rows
    rCnsMatrix* mpCnsMatrixRes = nullptr;
    u32 Joint = 0;
    Matrix44 mMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};
