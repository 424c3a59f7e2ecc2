#pragma once

// The joint-offset constraint: adds a fixed local rotation (Euler degrees in a rotation order), a
// translation and a per-axis scale to one joint after the model has posed it, all taken in the
// joint's space relative to its parent and all scaled by the blend weight.

#include "engine/model/constraint/constraint_unit.h"

class rCnsJointOffset;

class uCnsJointOffset : public uConstraint {
    DV_DECLARE_CLASS(uCnsJointOffset)
public:
    // Rotation orders 0-5 (XYZ, XZY, YXZ, YZX, ZXY, ZYX); a larger order is taken as 5.
    static constexpr u32 kMaxOrder = 5;

    uCnsJointOffset() = default;
    // Releases the held resource.
    ~uCnsJointOffset() override;

    void registerProperties(DvPropertyList* list) override;
    void apply(uModel::Joint* joint, uModel* model) override;
    void attach() override;
    void detach() override;
    // An rCnsJointOffset (or derived) is copied, null releases the held one, another class is
    // ignored; with a model the unit binds to the resource's joint.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    // Stores the number; with a model, binds to it (a number the model lacks leaves it unbound).
    void setJoint(u32 jointNo);
    void setOrder(u32 order);

    Vector3 mRot; // degrees about X, Y, Z
    Vector3 mScl{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mTrans; // in the parent joint's space
    u32 mOrder = 0;
    rCnsJointOffset* mpCnsJointOffsetRes = nullptr;
    u32 Joint = 0;
};
