/*
 * Checks how uCnsGroup edits its groups, attaches their children to a model's joints, hands over a
 * pending resource, passes on its priority and lets go of the model. Most tests build the same
 * four-joint model, give groups their joint numbers through setNodes, attach the unit and then
 * compare links by pointer. Joints are named by number in the nodes but by table position in
 * mpJoint: positions 0 to 3 hold joints 5, 6, 9 and 10. Two subclasses record the calls they
 * receive instead of acting on them.
 */
#include "engine/model/constraint/constraint_group.h"
#include "engine/model/constraint/eye_resource.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;

// Joints 5 (root), 6 and 9 under it, 10 under 9.
std::unique_ptr<model_fixtures::JointTableUnit> groupModel() {
    // The second argument is the parent's table position, not its joint number: joint 10 names
    // position 2, which is joint 9. The root gives 255.
    JointTableBuilder b;
    b.joint(5, 255).joint(6, 0, 1, 0, 0).joint(9, 0, 0, 1, 0).joint(10, 2, 0, 1, 0);
    return b.buildUnit();
}

// A group that logs the joints its children hand it, with the child's index.
class LoggingGroup : public uCnsGroup::cGroup {
public:
    LoggingGroup(uCnsGroup* owner, std::vector<std::pair<u32, u32>>* log) : cGroup(owner), mpLog(log) {}
    // Only records the call, so the joints keep the matrices the model gave them.
    void applyChild(u32 index, uModel::Joint* joint, uModel*) override {
        mpLog->push_back({index, joint->mNo});
    }
    std::vector<std::pair<u32, u32>>* mpLog;
};

// Overriding the factory is what makes setGroupNum fill the unit with logging groups. They hold
// the address of mLog, so the unit must not be copied or moved while they are in use.
class LoggingGroupUnit : public uCnsGroup {
public:
    cGroup* createGroup(u32) override { return new LoggingGroup(this, &mLog); }
    std::vector<std::pair<u32, u32>> mLog;
};

// Gives group g the node joint numbers `joints`.
void setNodes(uCnsGroup& unit, u32 g, std::initializer_list<u32> joints) {
    // Group g must already exist. The node count is set before the numbers because getNode can
    // only reach nodes that setNodeNum has made.
    uCnsGroup::cGroup* group = unit.getGroup(g);
    group->setNodeNum(static_cast<u32>(joints.size()));
    u32 i = 0;
    for (u32 no : joints)
        group->getNode(i++)->mJointNo = no;
}

// True when every child agrees with `linked`, so a single odd child fails it. A group without
// nodes passes either way.
bool childrenLinked(uCnsGroup::cGroup* group, bool linked) {
    for (u32 i = 0; i < group->NodeNum; ++i)
        if ((group->getChild(i)->mpParentJnt != nullptr) != linked)
            return false;
    return true;
}

TEST(ConstraintGroupTest, InsertGroupAppendsAtTheCountAndRefusesBeyondOrWhenFull) {
    uCnsGroup unit;
    EXPECT_TRUE(unit.insertGroup(0));
    uCnsGroup::cGroup* first = unit.getGroup(0);
    EXPECT_EQ(first->mpOwner, &unit);
    EXPECT_TRUE(unit.insertGroup(1));
    EXPECT_EQ(unit.getGroup(0), first);
    // Position 2 would append to the two groups. Position 3 would leave a gap, so it is refused
    // and the count stays 2.
    EXPECT_FALSE(unit.insertGroup(3));
    EXPECT_EQ(unit.mGroupNum, 2u);
    // At the front: the others shift by one.
    EXPECT_TRUE(unit.insertGroup(0));
    EXPECT_EQ(unit.getGroup(1), first);

    unit.setGroupNum(uCnsGroup::kMaxGroups);
    // This index equals the count, which would be a valid append in a unit with room, so only the
    // full array can be the reason for the refusal.
    EXPECT_FALSE(unit.insertGroup(uCnsGroup::kMaxGroups));
    EXPECT_FALSE(unit.insertGroup(0));
    EXPECT_EQ(unit.mGroupNum, uCnsGroup::kMaxGroups);
}

TEST(ConstraintGroupTest, RemoveGroupKeepsTheOthersInOrder) {
    uCnsGroup unit;
    EXPECT_FALSE(unit.removeGroup(0));
    unit.setGroupNum(3);
    uCnsGroup::cGroup* second = unit.getGroup(1);
    uCnsGroup::cGroup* third = unit.getGroup(2);
    // Insertion accepts an index equal to the count, but removal stops one short of it: with three
    // groups, 0 to 2 are valid.
    EXPECT_FALSE(unit.removeGroup(3));
    EXPECT_TRUE(unit.removeGroup(0));
    ASSERT_EQ(unit.mGroupNum, 2u);
    EXPECT_EQ(unit.getGroup(0), second);
    EXPECT_EQ(unit.getGroup(1), third);
    // Position 1 now holds the former third group. It goes first, then the second, and the last
    // removal also leaves the array pointer null.
    EXPECT_TRUE(unit.removeGroup(1));
    EXPECT_TRUE(unit.removeGroup(0));
    EXPECT_EQ(unit.mppGroups, nullptr);
}

// A group kind that records the resources it is given (the base takes none).
class ResourceRecordingGroup : public uCnsGroup {
public:
    void setResource(cResource* resource) override { mGiven.push_back(resource); }
    std::vector<cResource*> mGiven;
};

// A resource set through "mpResource" waits for the next move, which hands it over once and
// attaches the unit again; a null one is handed over at once.
TEST(ConstraintGroupTest, APendingResourceIsHandedOverInTheNextMoveWhichAttaches) {
    auto built = groupModel();
    ResourceRecordingGroup unit;
    unit.setGroupNum(1);
    setNodes(unit, 0, {5, 6});
    // Sets the model without attaching, as the null mpParentJnt below confirms, so the later link
    // can only come from move.
    unit.setModelRaw(&built->unit);
    rCnsLookAtEyeball resource;
    unit.setPendingResource(&resource);
    EXPECT_TRUE(unit.mGiven.empty()) << "not before the move";
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    unit.move();
    EXPECT_EQ(unit.mGiven, (std::vector<cResource*>{&resource}));
    EXPECT_EQ(unit.mpPendingResource, nullptr);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[0]) << "attached to its first node";
    EXPECT_EQ(unit.getGroup(0)->mAttached, 1);
    unit.move();
    EXPECT_EQ(unit.mGiven.size(), 1u) << "handed over once";
    // No move follows this call, so the null in mGiven shows that it skipped the wait.
    unit.setPendingResource(nullptr);
    EXPECT_EQ(unit.mGiven, (std::vector<cResource*>{&resource, nullptr}));
}

TEST(ConstraintGroupTest, TheUnitLinksToTheFirstNodeOfTheLastGroupThatAttached) {
    auto built = groupModel();
    uModel& model = built->unit;
    // Joint 9 is at position 2, so the second group's link replaces the first's. Joint 77 is not
    // in the model, so the second group stays unattached and the unit keeps position 0, joint 5,
    // from the first.
    const struct {
        const char* name;
        u32 secondFirstNode;
        uModel::Joint* unitJoint;
        bool secondAttached;
    } cases[] = {{"both attach", 9, &model.mpJoint[2], true},
                 {"the second names a joint the model lacks", 77, &model.mpJoint[0], false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsGroup unit;
        unit.setGroupNum(2);
        setNodes(unit, 0, {5, 6});
        setNodes(unit, 1, {c.secondFirstNode, 10});
        unit.setModel(&model);
        EXPECT_EQ(unit.mpParentJnt, c.unitJoint);
        EXPECT_EQ(unit.getGroup(0)->mAttached, 1);
        EXPECT_TRUE(childrenLinked(unit.getGroup(0), true));
        EXPECT_EQ(unit.getGroup(1)->mAttached, c.secondAttached ? 1 : 0);
        // In the failing case the child for joint 10 must be unlinked too, though the model has
        // that joint: a group attaches whole or not at all.
        EXPECT_TRUE(childrenLinked(unit.getGroup(1), c.secondAttached));
        // Each child links to its own node's joint: child 1 names joint 6, at position 1.
        EXPECT_EQ(unit.getGroup(0)->getChild(1)->mpParentJnt, &model.mpJoint[1]);

        unit.detach();
        EXPECT_EQ(unit.mpParentJnt, nullptr);
        EXPECT_TRUE(childrenLinked(unit.getGroup(0), false));
        EXPECT_TRUE(childrenLinked(unit.getGroup(1), false));
    }
}

TEST(ConstraintGroupTest, ChildrenRunOneAboveTheUnitsPriorityUntilRemade) {
    auto built = groupModel();
    uCnsGroup unit;
    unit.setGroupNum(2);
    setNodes(unit, 0, {5, 6});
    setNodes(unit, 1, {9});
    // Has to come after setNodes, since the priority reaches only the children that exist at the
    // time of the call.
    unit.setPriority(500);
    EXPECT_EQ(unit.Pri, 500u);
    for (u32 g = 0; g < 2; ++g)
        for (u32 i = 0; i < unit.getGroup(g)->NodeNum; ++i)
            EXPECT_EQ(unit.getGroup(g)->getChild(i)->Pri, 501u);
    // Going from two nodes to three makes all the children anew, and they come with 1000 instead
    // of 501. Code that changes the node count has to set the priority again.
    setNodes(unit, 0, {5, 6, 9});
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(unit.getGroup(0)->getChild(i)->Pri, 1000u);
}

TEST(ConstraintGroupTest, NodeCountChangesDetachTheGroupButTheSameCountDoesNot) {
    auto built = groupModel();
    uCnsGroup unit;
    unit.setGroupNum(1);
    setNodes(unit, 0, {6, 9});
    unit.setModel(&built->unit);
    uCnsGroup::cGroup* group = unit.getGroup(0);
    group->setNodeNum(2);
    EXPECT_EQ(group->mAttached, 1);
    EXPECT_TRUE(childrenLinked(group, true));
    // Growing detaches the group but keeps the joint numbers already set: node 1 still names 9,
    // and the added node starts at 255.
    group->setNodeNum(3);
    EXPECT_EQ(group->mAttached, 0);
    EXPECT_TRUE(childrenLinked(group, false));
    EXPECT_EQ(group->getNode(1)->mJointNo, 9u);
    EXPECT_EQ(group->getNode(2)->mJointNo, 255u);
    group->setNodeNum(0);
    EXPECT_EQ(group->mppNodes, nullptr);
    EXPECT_EQ(group->mpChildren, nullptr);
}

TEST(ConstraintGroupTest, TheModelHandsEachJointToItsGroupInEvaluationOrder) {
    auto built = groupModel();
    uModel& model = built->unit;
    LoggingGroupUnit unit;
    unit.setGroupNum(1);
    setNodes(unit, 0, {10, 5, 9});
    unit.setModel(&model);
    model.updateLocalMatrix();
    model.updateWorldMatrix();
    // Pairs are child index, then joint number. The nodes were given as 10, 5, 9, yet the calls
    // follow the joint table: 5 is child 1, 9 is child 2 and 10 is child 0. Joint 6 has no node
    // and so no entry, and the two updates together call each child once.
    EXPECT_EQ(unit.mLog, (std::vector<std::pair<u32, u32>>{{1, 5}, {2, 9}, {0, 10}}));
}

// Under the address sanitizer a child left in a chain is a use after free at the next evaluation.
TEST(ConstraintGroupTest, DeletingAnAttachedUnitUnlinksItAndItsChildren) {
    auto built = groupModel();
    uModel& model = built->unit;
    auto unit = std::make_unique<LoggingGroupUnit>();
    unit->setGroupNum(2);
    setNodes(*unit, 0, {5, 6});
    setNodes(*unit, 1, {9, 10});
    unit->setModel(&model);
    // Proves that joint 10 carried a constraint before the deletion. Without this the null checks
    // below could pass on a unit that had never attached.
    ASSERT_NE(model.mpJoint[3].mpConstraint, nullptr);
    unit.reset();
    for (u32 i = 0; i < model.mJointNum; ++i)
        EXPECT_EQ(model.mpJoint[i].mpConstraint, nullptr) << i;
    model.updateLocalMatrix();
    model.updateWorldMatrix();
}

} // namespace
