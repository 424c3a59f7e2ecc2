#pragma once

// A constraint for the tests: it records each application (its name, the joint's number and the
// joint's world translation at that moment) into a shared log, and can shift its joint or name
// the joints it reads.

#include "engine/model/constraint/constraint_unit.h"

#include <string>
#include <vector>

namespace constraint_test {

struct Application {
    std::string name;
    u32 jointNo;
    Vector3 jointPos;  // the joint's world translation when the constraint ran
    Vector3 readPos{}; // the first joint it reads, at that moment
};

class RecordingConstraint : public uConstraint {
public:
    RecordingConstraint(std::vector<Application>* log, std::string name, u32 priority = kDefaultPriority)
        : mpLog(log), mName(std::move(name)) {
        Pri = priority;
    }

    void apply(uModel::Joint* joint, uModel* model) override {
        (void)model;
        const Matrix44& m = joint->mWmat;
        Application entry{mName, joint->mNo, {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}};
        if (!mReads.empty()) {
            const Matrix44& r = mReads[0]->mWmat;
            entry.readPos = {r.m[3][0], r.m[3][1], r.m[3][2], 0.0f};
        }
        if (mpLog != nullptr)
            mpLog->push_back(entry);
        joint->mWmat.m[3][1] += mLift;
    }
    u32 getDependJointNum() override { return static_cast<u32>(mReads.size()); }
    uModel::Joint* getDependJoint(s32 index) override {
        return index >= 0 && static_cast<size_t>(index) < mReads.size() ? mReads[index] : nullptr;
    }
    cResource* getResource() override { return nullptr; }

    std::vector<Application>* mpLog;
    std::string mName;
    std::vector<uModel::Joint*> mReads;
    f32 mLift = 0.0f; // added to the joint's world y
};

// The names of the chain from the joint's head link, in chain order.
inline std::vector<std::string> chainNames(const uModel::Joint& joint) {
    std::vector<std::string> names;
    for (uModel::Constraint* link = joint.mpConstraint; link != nullptr && names.size() <= 64;
         link = link->getNextLink()) {
        auto* owner =
            static_cast<RecordingConstraint*>(static_cast<uConstraint::cConstraint*>(link)->mpParent);
        names.push_back(owner->mName);
    }
    return names;
}

} // namespace constraint_test
