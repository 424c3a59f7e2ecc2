#pragma once

// The parent constraint: one joint of a model follows a joint of another model (or of the same
// one), taking the parent joint's translation, rotation and/or scale, blended by the unit's weight.
// The parent model is a plain pointer for its property, guarded by a UnitRef: a deleted model is
// never read, a dead one is dropped in move. The multi-parent constraint shares the blend.

#include "engine/model/constraint/constraint_unit.h"

class rCnsParent;

namespace parent_constraint {

// What of the parent joint a mode takes.
struct Parts {
    bool translation;
    bool rotation;
    bool scale;
};

// The matrix M the parent constraints blend toward: per axis row the parent's row (rotation and
// scale), the parent's direction at the joint's length (rotation), the joint's direction at the
// parent's length (scale), or the joint's row; row 3 the parent's with `translation`. A row whose
// divisor is shorter than 2^-23 keeps the joint's incoming row.
Matrix44 composeParentMatrix(const Matrix44& parent, const Matrix44& joint, Parts parts);

// joint = m at weight 1, else blendMatrix(m, joint, weight).
void blendIntoJoint(Matrix44& joint, const Matrix44& m, f32 weight);

} // namespace parent_constraint

class uCnsParent : public uConstraint {
    DV_DECLARE_CLASS(uCnsParent)
public:
    // Bits of mAttr.
    static constexpr u16 kAttrTrans = 0x1, kAttrRot = 0x2, kAttrScale = 0x4;
    static constexpr u16 kAttrAll = 0x7;

    uCnsParent() = default;
    // Releases the held resource; the joint binding is left to kill and the base destructor.
    ~uCnsParent() override;
    uCnsParent(const uCnsParent&) = delete;
    uCnsParent& operator=(const uCnsParent&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Drops a parent model that is no longer alive, then the base's blend step.
    void move() override;
    // 1 while the parent model has the parent joint, else 0.
    u32 getDependJointNum() override;
    // That parent joint (the index is ignored), or null.
    uModel::Joint* getDependJoint(s32 index) override;
    // The model argument is not used.
    void apply(uModel::Joint* joint, uModel* model) override;
    void detach() override;
    // An rCnsParent (or derived) goes to assignResource; null releases the held one; any other
    // class is ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    // The first joint's number becomes Joint and the unit binds to it; the others are ignored.
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    // The "Joint" setter: Joint = the low 8 bits, then a binding to the full number on the unit's
    // model. False (and unbound) without a model, above 255, or for a number the model lacks.
    bool setJoint(u32 jointNo);
    // Nothing for the resource already held. Otherwise takes a reference to it, copies Pri, mID,
    // mAttr, Joint and mpParentJoint, and releases the old one; the binding is not renewed.
    void assignResource(rCnsParent* resource);
    // The "mpParentModel" setter.
    void setParentModel(uModel* model);
    // The parent model, or null once it has been deleted.
    uModel* getParentModel() const;

    rCnsParent* mpCnsParentRes = nullptr;
    uModel* mpParentModel = nullptr;
    u16 mAttr = kAttrAll;
    u8 Joint = 0;         // number of the constrained joint in the unit's model
    u8 mpParentJoint = 0; // number of the parent joint in mpParentModel

private:
    uModel::Joint* findParentJoint() const;

    UnitRef mParentModelRef;
};
