#pragma once

// The scale-normalisation constraint: takes the scale out of one joint's world matrix, each axis
// row brought to unit length, so that what hangs on the joint is not stretched by its parents'
// scale. The blend weight is not used.

#include "engine/model/constraint/constraint_unit.h"

class rCnsScaleNormalize;

class uCnsScaleNormalize : public uConstraint {
    DV_DECLARE_CLASS(uCnsScaleNormalize)
public:
    uCnsScaleNormalize() = default;
    // Releases the held resource.
    ~uCnsScaleNormalize() override;
    uCnsScaleNormalize(const uCnsScaleNormalize&) = delete;
    uCnsScaleNormalize& operator=(const uCnsScaleNormalize&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Rows shorter than 2^-23 stay as they are; row 3 is not touched.
    void apply(uModel::Joint* joint, uModel* model) override;
    // Binds to Joint when the model has it (or there is no model); otherwise the binding stays.
    void attach() override;
    void detach() override;
    // An rCnsScaleNormalize (or derived) goes to assignResource; null releases the held one; any
    // other class is ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    // The "Joint" setter: a number the model has (any number up to 255 without a model) is bound
    // and kept; any other changes nothing.
    void setJoint(u32 jointNo);
    // Nothing for the resource already held; otherwise Pri, mID and setJoint of its joint number.
    void assignResource(rCnsScaleNormalize* resource);

    rCnsScaleNormalize* mpResource = nullptr;
    u32 Joint = 0;
};
