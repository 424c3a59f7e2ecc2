#pragma once

// A constraint link for the model tests: it records its applications and detaches, reads the
// joints it is given, and unlinks itself through the joint as a constraint unit does.

#include "engine/model/model_unit.h"

#include <functional>
#include <vector>

namespace model_test {

class FakeConstraint : public uModel::Constraint {
public:
    // Links this as the head of `joint`'s chain (`next` after it).
    void link(uModel::Joint* joint, FakeConstraint* next = nullptr) {
        mpJoint = joint;
        mpNext = next;
        if (next != nullptr) {
            next->mpJoint = joint;
            next->mpPrev = this;
        }
        joint->bindOwner(this);
    }

    void apply(uModel::Joint* joint, uModel* model) override {
        ++mApplied;
        if (mOnApply)
            mOnApply(joint, model);
    }
    u32 getDependJointNum() override { return static_cast<u32>(mReads.size()); }
    uModel::Joint* getDependJoint(u32 index) override {
        return index < mReads.size() ? mReads[index] : nullptr;
    }
    uModel::Constraint* getNextLink() override { return mpNext; }
    uModel::Constraint* getPrevLink() override { return mpPrev; }
    // Reads the joint it leaves: a freed joint is a use after free under the address sanitizer.
    void detach() override {
        ++mDetached;
        if (mpJoint == nullptr)
            return;
        if (mpJoint->mpConstraint == this)
            mpJoint->bindOwner(mpNext);
        if (mpNext != nullptr)
            mpNext->mpPrev = nullptr;
        if (mpPrev != nullptr)
            mpPrev->mpNext = nullptr;
        mpJoint = nullptr;
        mpNext = mpPrev = nullptr;
    }

    uModel::Joint* mpJoint = nullptr;
    FakeConstraint* mpNext = nullptr;
    FakeConstraint* mpPrev = nullptr;
    std::vector<uModel::Joint*> mReads;
    std::function<void(uModel::Joint*, uModel*)> mOnApply;
    int mApplied = 0;
    int mDetached = 0;
};

} // namespace model_test
