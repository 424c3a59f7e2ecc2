// The joints' evaluation order: by ancestor count when the joints are made, and on request by
// dependency depth, so that a joint comes after its parent and after every joint its constraints
// read. Dependency cycles are cut at the first joint found while it is being visited.

#include "engine/model/model_unit.h"

#include <algorithm>

namespace {

// More links than a chain holds, or parent steps than a model has joints: a broken chain or table.
constexpr u32 kLinkWalkLimit = 256;

} // namespace

void uModel::initJointOrder() {
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        Joint& joint = mpJoint[i];
        u32 depth = 0;
        for (u8 at = joint.mParent; at != kNoJoint && at < mJointNum && depth < kLinkWalkLimit;
             at = mpJoint[at].mParent)
            ++depth;
        joint.mDepth = depth;
        joint.mDepFlags &= static_cast<u8>(~Joint::kDepOnPath);
    }
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i)
        if (mpJoint[i].mpConstraint != nullptr)
            flagConstraintPath(&mpJoint[i]);
    sortJointOrder();
}

void uModel::sortJointOrder() {
    if (mpJointOrder == nullptr || mpJoint == nullptr)
        return;
    const u32 n = mJointNum;
    for (u32 i = 0; i < n; ++i)
        mpJointOrder[i] = static_cast<u8>(i);
    // An exchange sort: joints of equal depth do not keep their index order.
    for (u32 j = 0; j + 1 < n; ++j)
        for (u32 k = j + 1; k < n; ++k)
            if (mpJoint[mpJointOrder[k]].mDepth < mpJoint[mpJointOrder[j]].mDepth)
                std::swap(mpJointOrder[j], mpJointOrder[k]);
}

void uModel::rebuildJointOrder() {
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        mpJoint[i].mDepFlags &= static_cast<u8>(~(Joint::kDepOnPath | Joint::kDepVisiting));
        mpJoint[i].mDepth = Joint::kDepthUnknown;
    }
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i)
        computeJointDepth(&mpJoint[i]);
    sortJointOrder();
}

void uModel::computeJointDepth(Joint* joint) {
    if (joint->mDepth != Joint::kDepthUnknown)
        return;
    joint->mDepFlags |= Joint::kDepVisiting;
    if (joint->mParent == kNoJoint || joint->mParent >= mJointNum) {
        // A root is placed by the unit alone, whatever its constraints read.
        joint->mDepth = 0;
        joint->mDepFlags &= static_cast<u8>(~Joint::kDepVisiting);
        return;
    }
    Joint* parent = &mpJoint[joint->mParent];
    computeJointDepth(parent);
    u32 depth = parent->mDepth;
    if (joint->mpConstraint != nullptr) {
        flagConstraintPath(joint);
        // Every member of the chain: each reads its own joints.
        u32 walked = 0;
        for (Constraint* link = joint->mpConstraint; link != nullptr && walked < kLinkWalkLimit;
             link = link->getNextLink(), ++walked)
            depth = std::max(depth, getConstraintDepth(link));
    }
    joint->mDepth = depth + 1;
    joint->mDepFlags &= static_cast<u8>(~Joint::kDepVisiting);
}

u32 uModel::getConstraintDepth(Constraint* link) {
    if (link == nullptr)
        return 0;
    u32 deepest = 0;
    const u32 count = link->getDependJointNum();
    for (u32 i = 0; i < count; ++i) {
        Joint* read = link->getDependJoint(i);
        if (read == nullptr || (read->mDepFlags & Joint::kDepVisiting) != 0 || read->mpOwner != this)
            continue;
        flagConstraintPath(read);
        computeJointDepth(read);
        deepest = std::max(deepest, read->mDepth);
    }
    return deepest;
}

void uModel::flagConstraintPath(Joint* joint) {
    if (joint == nullptr || joint->mpOwner != this)
        return;
    u32 steps = 0;
    for (Joint* at = joint; at != nullptr && steps < kLinkWalkLimit; at = at->getParentJoint(), ++steps)
        at->mDepFlags |= Joint::kDepOnPath;
}
