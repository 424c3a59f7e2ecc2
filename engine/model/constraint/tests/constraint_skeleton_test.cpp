/*
 * Checks how a skeleton constraint spreads itself over a model's joints: each node names a joint
 * by number and has a child constraint on that joint, while the unit itself sits on node 0's
 * joint. The tests set the nodes, give the unit a model, then read the joints' chain heads and a
 * recording subclass. Linking is all or nothing, and detaching or deleting the unit must leave the
 * joints' chains empty.
 */
#include "engine/model/constraint/constraint_skeleton.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;

// Joints 4 (root), 7 under it and 8 under 7.
std::unique_ptr<model_fixtures::JointTableUnit> skeletonModel() {
    JointTableBuilder b;
    // The second argument is the parent's index in the table, not its number, and 255 means no
    // parent: joint 8 passes 1, the index of joint 7.
    b.joint(4, 255).joint(7, 0, 0, 1, 0).joint(8, 1, 0, 1, 0);
    return b.buildUnit();
}

class CountingSkeleton : public uCnsSkeleton {
public:
    void onAttached() override { ++mAttachedCalls; }
    void applyNode(u32 index, uModel::Joint* joint, uModel*) override { mLog.push_back({index, joint->mNo}); }
    int mAttachedCalls = 0;
    std::vector<std::pair<u32, u32>> mLog;
};

void setNodes(uCnsSkeleton& unit, std::initializer_list<u32> joints) {
    unit.setNodeNum(static_cast<u32>(joints.size()));
    u32 i = 0;
    for (u32 no : joints)
        unit.getNode(i++)->mJointNo = no;
}

TEST(ConstraintSkeletonTest, AttachLinksTheUnitToNodeZeroAndEachChildToItsNode) {
    auto built = skeletonModel();
    uModel& model = built->unit;
    CountingSkeleton unit;
    // The node order differs from the joint order so that the two indices can't be confused: node
    // 0 is joint 8 at table index 2, node 1 is joint 4 at 0 and node 2 is joint 7 at 1.
    setNodes(unit, {8, 4, 7});
    unit.setModel(&model);
    EXPECT_EQ(unit.mAttached, 1);
    EXPECT_EQ(unit.mAttachedCalls, 1);
    EXPECT_EQ(unit.mpParentJnt, &model.mpJoint[2]);
    EXPECT_EQ(unit.mpChildren[0].mpParentJnt, &model.mpJoint[2]);
    EXPECT_EQ(unit.mpChildren[1].mpParentJnt, &model.mpJoint[0]);
    EXPECT_EQ(unit.mpChildren[2].mpParentJnt, &model.mpJoint[1]);

    model.updateLocalMatrix();
    model.updateWorldMatrix();
    // Nodes run in the model's joint order, root first, not in node order.
    EXPECT_EQ(unit.mLog, (std::vector<std::pair<u32, u32>>{{1, 4}, {2, 7}, {0, 8}}));

    unit.detach();
    EXPECT_EQ(unit.mAttached, 0);
    for (u32 i = 0; i < model.mJointNum; ++i)
        EXPECT_EQ(model.mpJoint[i].mpConstraint, nullptr) << i;
}

// One node is a skeleton too: the unit and its one child on that joint.
TEST(ConstraintSkeletonTest, ASingleNodeAttaches) {
    auto built = skeletonModel();
    CountingSkeleton unit;
    setNodes(unit, {7});
    unit.setModel(&built->unit);
    EXPECT_EQ(unit.mAttached, 1);
    EXPECT_EQ(unit.mAttachedCalls, 1);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[1]);
    EXPECT_EQ(unit.mpChildren[0].mpParentJnt, &built->unit.mpJoint[1]);
}

TEST(ConstraintSkeletonTest, ANodeTheModelLacksLeavesEverythingUnlinked) {
    auto built = skeletonModel();
    uModel& model = built->unit;
    CountingSkeleton unit;
    // The first two joints exist; the one missing node is enough to keep them unlinked and
    // onAttached from being called.
    setNodes(unit, {4, 7, 255});
    unit.setModel(&model);
    EXPECT_EQ(unit.mAttached, 0);
    EXPECT_EQ(unit.mAttachedCalls, 0);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(unit.mpChildren[i].mpParentJnt, nullptr) << i;
    for (u32 i = 0; i < model.mJointNum; ++i)
        EXPECT_EQ(model.mpJoint[i].mpConstraint, nullptr) << i;
}

TEST(ConstraintSkeletonTest, WithoutAModelAttachOnlyReports) {
    CountingSkeleton unit;
    setNodes(unit, {4});
    // Unlike a missing joint, a missing model still leads to onAttached, though mAttached stays 0.
    unit.attach();
    EXPECT_EQ(unit.mAttachedCalls, 1);
    EXPECT_EQ(unit.mAttached, 0);
    EXPECT_EQ(unit.mpChildren[0].mpParentJnt, nullptr);
}

TEST(ConstraintSkeletonTest, ChildrenRunAtTheUnitsPriorityAlsoWhenRemade) {
    CountingSkeleton unit;
    setNodes(unit, {4, 7});
    unit.setPriority(300);
    EXPECT_EQ(unit.Pri, 300u);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(unit.mpChildren[i].Pri, 300u);
    // Growing from two nodes to four must give the new children the priority and the back pointer,
    // while node 1 keeps joint 7 and added nodes start at 255.
    unit.setNodeNum(4);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(unit.mpChildren[i].Pri, 300u);
        EXPECT_EQ(unit.mpChildren[i].mIndex, i);
        EXPECT_EQ(unit.mpChildren[i].mpCnsSkeleton, &unit);
    }
    EXPECT_EQ(unit.getNode(1)->mJointNo, 7u);
    EXPECT_EQ(unit.getNode(3)->mJointNo, 255u);
}

TEST(ConstraintSkeletonTest, ZeroNodesLeaveNoArrays) {
    auto built = skeletonModel();
    CountingSkeleton unit;
    setNodes(unit, {4, 7});
    unit.setModel(&built->unit);
    // The unit is attached here, so unit and children must leave their chains before the arrays
    // go; index 1 is joint 7, which held the second child.
    unit.setNodeNum(0);
    EXPECT_EQ(unit.mppNodes, nullptr);
    EXPECT_EQ(unit.mpChildren, nullptr);
    EXPECT_EQ(unit.mNodeNum, 0u);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    EXPECT_EQ(built->unit.mpJoint[1].mpConstraint, nullptr);
}

// Under the address sanitizer a child left in a chain is a use after free at the next evaluation.
TEST(ConstraintSkeletonTest, DeletingAnAttachedUnitUnlinksItAndItsChildren) {
    auto built = skeletonModel();
    uModel& model = built->unit;
    auto unit = std::make_unique<CountingSkeleton>();
    setNodes(*unit, {4, 7, 8});
    unit->setModel(&model);
    ASSERT_EQ(unit->mAttached, 1);
    unit.reset();
    for (u32 i = 0; i < model.mJointNum; ++i)
        EXPECT_EQ(model.mpJoint[i].mpConstraint, nullptr) << i;
    model.updateLocalMatrix();
    model.updateWorldMatrix();
}

} // namespace
