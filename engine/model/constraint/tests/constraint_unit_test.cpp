/*
 * Checks the chain of constraints that hangs on a model joint: linking, sorting by priority,
 * detaching, and how the model runs the chains in its evaluation. A joint holds only the head
 * link; the rest is reached through the links' neighbours, and each link points back to its
 * constraint. The chain tests link recording constraints to a small model and compare the chain's
 * names or the log of applications with the order expected. Others cover the blend weight that
 * move() steps, the kill request and the values taken from a resource.
 */
#include "engine/model/constraint/constraint_unit.h"

#include "engine/model/base/model_resource.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/tests/recording_constraint.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using constraint_test::Application;
using constraint_test::chainNames;
using constraint_test::RecordingConstraint;
using model_fixtures::JointTableBuilder;
using Names = std::vector<std::string>;

// Joint numbers 3 (root, index 0) and 8 (its child, index 1).
std::unique_ptr<model_fixtures::JointTableUnit> twoJoints() {
    JointTableBuilder b;
    b.joint(3, 255).joint(8, 0, 0, 1, 0);
    return b.buildUnit();
}

std::vector<std::string> appliedNames(const std::vector<Application>& log) {
    std::vector<std::string> names;
    for (const Application& a : log)
        names.push_back(a.name);
    return names;
}

TEST(ConstraintUnitTest, ANewConstraintIsUnlinkedWithItsDefaults) {
    RecordingConstraint c(nullptr, "c");
    // A joint's chain holds links, so the link must lead back to its constraint.
    EXPECT_EQ(c.mLink.mpParent, &c);
    EXPECT_EQ(c.mpParentJnt, nullptr);
    EXPECT_EQ(c.mChainIndex, -1);
    EXPECT_EQ(c.Pri, 1000u);
    EXPECT_EQ(c.mBlendWeight, 1.0f);
    EXPECT_EQ(c.mBlend, 1.0f);
    EXPECT_EQ(c.mBlendSpeed, 0.02f);
    EXPECT_EQ(c.mEnable, 1);
    EXPECT_FALSE(c.detachFromJoint());
    c.init();
    EXPECT_EQ(c.getDrawMode(), 1u);
}

TEST(ConstraintUnitTest, TheChainRunsInAscendingPriority) {
    auto built = twoJoints();
    uModel& model = built->unit;
    std::vector<Application> log;
    // Each name is the starting priority, and they are linked as 1000, 500, 2000, so 500 has to
    // move ahead of the head.
    RecordingConstraint a(&log, "1000", 1000), b(&log, "500", 500), c(&log, "2000", 2000);
    ASSERT_TRUE(a.attachToJoint(&model, 8));
    EXPECT_EQ(a.mChainIndex, 0) << "alone on its joint: the head";
    for (RecordingConstraint* x : {&b, &c})
        ASSERT_TRUE(x->attachToJoint(&model, 8));
    uModel::Joint& joint = model.mpJoint[1];
    // The links walk the chain both ways, the ends to nothing.
    EXPECT_EQ(b.getLink()->getPrevLink(), nullptr);
    EXPECT_EQ(a.getLink()->getPrevLink(), b.getLink());
    EXPECT_EQ(a.getLink()->getNextLink(), c.getLink());
    EXPECT_EQ(c.getLink()->getNextLink(), nullptr);
    EXPECT_EQ(joint.mpConstraint, b.getLink());
    EXPECT_EQ(chainNames(joint), (Names{"500", "1000", "2000"}));
    EXPECT_EQ(b.mChainIndex, 0);
    EXPECT_EQ(a.mChainIndex, 1);
    EXPECT_EQ(c.mChainIndex, 2);
    for (RecordingConstraint* x : {&a, &b, &c})
        EXPECT_EQ(x->mpParentJnt, &joint);
    joint.mpConstraint->apply(&joint, &model);
    EXPECT_EQ(appliedNames(log), (Names{"500", "1000", "2000"}));

    // A new priority re-sorts the chain at once.
    c.setPriority(1);
    // c keeps the name 2000 but now has priority 1, so it leads.
    EXPECT_EQ(chainNames(joint), (Names{"2000", "500", "1000"}));
}

TEST(ConstraintUnitTest, EqualPrioritiesDoNotKeepTheirOrderInTheExchangeSort) {
    auto built = twoJoints();
    RecordingConstraint a(nullptr, "A", 2), b(nullptr, "B", 2), c(nullptr, "C", 1);
    for (RecordingConstraint* x : {&a, &b, &c})
        x->attachToJoint(&built->unit, 3);
    // New members join at the tail: C at 1 is exchanged with A at the head, which puts A behind B
    // although both have 2. Code must not rely on linking order among equal priorities.
    EXPECT_EQ(chainNames(built->unit.mpJoint[0]), (Names{"C", "B", "A"}));
}

TEST(ConstraintUnitTest, DetachingTheHeadHandsTheJointToTheNext) {
    auto built = twoJoints();
    uModel::Joint& joint = built->unit.mpJoint[0];
    RecordingConstraint head(nullptr, "head", 1), second(nullptr, "second", 2);
    head.linkToJoint(&joint);
    second.linkToJoint(&joint);

    EXPECT_TRUE(head.detachFromJoint());
    EXPECT_EQ(joint.mpConstraint, second.getLink());
    // The new head must drop its pointer back, or it would still reach the detached constraint.
    EXPECT_EQ(second.mpPrevCns, nullptr);
    EXPECT_EQ(head.mpParentJnt, nullptr);
    EXPECT_EQ(head.mpNextCns, nullptr);
    EXPECT_EQ(head.mChainIndex, -1);

    EXPECT_TRUE(second.detachFromJoint());
    EXPECT_EQ(joint.mpConstraint, nullptr);
    EXPECT_FALSE(second.detachFromJoint());
}

TEST(ConstraintUnitTest, DetachingAMiddleMemberJoinsItsNeighbours) {
    auto built = twoJoints();
    uModel::Joint& joint = built->unit.mpJoint[0];
    RecordingConstraint a(nullptr, "a", 1), b(nullptr, "b", 2), c(nullptr, "c", 3);
    for (RecordingConstraint* x : {&a, &b, &c})
        x->linkToJoint(&joint);
    b.detachFromJoint();
    EXPECT_EQ(chainNames(joint), (Names{"a", "c"}));
    EXPECT_EQ(c.mpPrevCns, &a);
}

TEST(ConstraintUnitTest, AttachingToAJointTheModelLacksFailsAfterDetaching) {
    auto built = twoJoints();
    uModel& model = built->unit;
    // Number 4 is in range but names no joint of this model. 259 has the low byte 3, so a lookup
    // that cut the number to 8 bits would wrongly find the root.
    const struct {
        const char* name;
        uModel* model;
        u32 jointNo;
    } cases[] = {{"number above 255", &model, 256},
                 {"table entry 255", &model, 4},
                 {"number 3 + 256 is not 3", &model, 259},
                 {"no model", nullptr, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConstraint x(nullptr, "x");
        // Linking to joint 3 first makes the null checks below prove that a failed attach still
        // gives up the old joint.
        ASSERT_TRUE(x.attachToJoint(&model, 3));
        EXPECT_FALSE(x.attachToJoint(c.model, c.jointNo));
        EXPECT_EQ(x.mpParentJnt, nullptr);
        EXPECT_EQ(model.mpJoint[0].mpConstraint, nullptr);
    }
    EXPECT_FALSE(uConstraint::isJointAvailable(&model, 256));
    EXPECT_FALSE(uConstraint::isJointAvailable(&model, 4));
    EXPECT_TRUE(uConstraint::isJointAvailable(&model, 8));
    // Without a model there is nothing to check against, so the number is accepted, while
    // attachToJoint above fails with no model.
    EXPECT_TRUE(uConstraint::isJointAvailable(nullptr, 4));
}

// The sort holds 32 members: a 33rd would fall out of the relinked chain while believing itself
// linked, so linking it is refused.
TEST(ConstraintUnitTest, AFullChainRefusesA33rdConstraint) {
    auto built = twoJoints();
    uModel::Joint& joint = built->unit.mpJoint[0];
    std::vector<std::unique_ptr<RecordingConstraint>> members;
    for (u32 i = 0; i < uConstraint::kMaxChainLength; ++i) {
        // The chain holds the addresses of its members, so each is allocated on its own and stays
        // put as the vector grows. Priority 100 + i keeps the chain order equal to the index.
        members.push_back(std::make_unique<RecordingConstraint>(nullptr, std::to_string(i), 100 + i));
        ASSERT_TRUE(members.back()->linkToJoint(&joint)) << i;
    }
    // At priority 1 it would sort to the head, so any linking would show in the head and the names
    // below.
    RecordingConstraint extra(nullptr, "extra", 1);
    EXPECT_FALSE(extra.linkToJoint(&joint));
    EXPECT_FALSE(extra.attachToJoint(&built->unit, 3));
    EXPECT_EQ(extra.mpParentJnt, nullptr);
    EXPECT_EQ(extra.mChainIndex, -1);
    const Names names = chainNames(joint);
    ASSERT_EQ(names.size(), uConstraint::kMaxChainLength);
    for (u32 i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], std::to_string(i));
    EXPECT_EQ(joint.mpConstraint, members[0]->getLink());
}

// Under the address sanitizer a link left behind is a use after free at the next evaluation.
TEST(ConstraintUnitTest, DeletingALinkedConstraintUnlinksIt) {
    auto built = twoJoints();
    uModel& model = built->unit;
    std::vector<Application> log;
    RecordingConstraint keeper(&log, "keeper", 10);
    // Priority 5 sorts it ahead of the keeper at 10, so its deletion has to hand the joint's head
    // on.
    auto fixed = std::make_unique<RecordingConstraint>(&log, "fixed", 5);
    fixed->setFix(true);
    fixed->attachToJoint(&model, 8);
    keeper.attachToJoint(&model, 8);
    // A fixed unit ignores the kill request and stays linked; its owner deletes it.
    fixed->kill();
    EXPECT_EQ(fixed->mpParentJnt, &model.mpJoint[1]);
    fixed.reset();

    EXPECT_EQ(model.mpJoint[1].mpConstraint, keeper.getLink());
    model.updateLocalMatrix();
    model.updateWorldMatrix();
    EXPECT_EQ(appliedNames(log), (Names{"keeper"}));
}

TEST(ConstraintUnitTest, AConstraintOutlivingItsModelLetsGoWithoutTouchingIt) {
    RecordingConstraint c(nullptr, "c");
    {
        // The inner scope ends the model first; c is destroyed later and must then hold no pointer
        // to a freed joint.
        auto built = twoJoints();
        c.attachToJoint(&built->unit, 8);
    }
    EXPECT_EQ(c.mpParentJnt, nullptr);
}

TEST(ConstraintUnitTest, KillDetachesUnlessFixed) {
    auto built = twoJoints();
    RecordingConstraint c(nullptr, "c");
    c.setBeFlag(cUnit::kBeAlive);
    c.attachToJoint(&built->unit, 3);
    c.setFix(true);
    c.kill();
    EXPECT_EQ(c.getBeFlag(), cUnit::kBeAlive);
    c.setFix(false);
    c.kill();
    EXPECT_EQ(c.getBeFlag(), cUnit::kBeKill);
    // The base detach unbinds nothing: a subclass's detach names its joints.
    EXPECT_NE(c.mpParentJnt, nullptr);
}

TEST(ConstraintUnitTest, TheBlendWeightStepsTowardBlendAndStopsOnIt) {
    auto built = twoJoints();
    RecordingConstraint c(nullptr, "c");
    c.setModelRaw(&built->unit);
    c.mBlend = 0.0f;
    c.move();
    EXPECT_FLOAT_EQ(c.mBlendWeight, 0.98f);
    f32 last = c.mBlendWeight;
    // From 0.98 at 0.02 a step, zero is reached after 49 moves; the other 11 show that the weight
    // stays there and doesn't pass below it.
    for (int i = 0; i < 60; ++i) {
        c.move();
        EXPECT_LE(c.mBlendWeight, last);
        EXPECT_GE(c.mBlendWeight, 0.0f);
        last = c.mBlendWeight;
    }
    EXPECT_EQ(c.mBlendWeight, 0.0f);

    c.mBlend = 1.0f;
    c.move();
    EXPECT_FLOAT_EQ(c.mBlendWeight, 0.02f);
    for (int i = 0; i < 60; ++i)
        c.move();
    EXPECT_EQ(c.mBlendWeight, 1.0f);

    // The model's delta time scales the step; an immediate blend jumps.
    built->unit.mDeltaTime = 10.0f;
    // The step is now 10 * 0.02 = 0.2, so the weight goes from 1 to 0.8.
    c.mBlend = 0.5f;
    c.move();
    EXPECT_FLOAT_EQ(c.mBlendWeight, 0.8f);
    // A stepped blend would have gone from 0.8 to 0.6 only.
    c.mBlendImmediate = 1;
    c.mBlend = 0.25f;
    c.move();
    EXPECT_EQ(c.mBlendWeight, 0.25f);
}

TEST(ConstraintUnitTest, MoveForgetsAModelThatIsNoLongerAlive) {
    auto built = twoJoints();
    RecordingConstraint c(nullptr, "c");
    c.setModelRaw(&built->unit);
    built->unit.setBeFlag(cUnit::kBeKill);
    c.move();
    EXPECT_EQ(c.getModel(), nullptr);
    built->unit.setBeFlag(cUnit::kBeAlive);
}

TEST(ConstraintUnitTest, SetResourceTakesPriorityAndIdOnlyFromAConstraintResource) {
    RecordingConstraint c(nullptr, "c");
    rCnsLookAtEyeball eye;
    eye.mPri = 42;
    eye.mID = 7;
    c.setResource(&eye);
    EXPECT_EQ(c.Pri, 42u);
    EXPECT_EQ(c.mID, 7u);

    // A resource of another class and null both leave the earlier values in place, rather than
    // resetting them.
    rModel other;
    c.setResource(&other);
    c.setResource(nullptr);
    EXPECT_EQ(c.Pri, 42u);
    EXPECT_EQ(c.mID, 7u);
}

// Joints numbered 0 (root, index 0), 2 (index 1) and 1 (index 2), both under the root: by index
// joint 2 comes before joint 1.
TEST(ConstraintUnitTest, TheModelRunsEachChainRightAfterItsJointAndAfterTheJointsItReads) {
    JointTableBuilder b;
    b.joint(0, 255).joint(2, 0, 1, 0, 0).joint(1, 0, 0, 0, 1);
    auto built = b.buildUnit();
    uModel& model = built->unit;
    std::vector<Application> log;
    RecordingConstraint late(&log, "root 2000", 2000), early(&log, "root 100", 100);
    RecordingConstraint reader(&log, "joint 2 reads 1");
    // Runs second on the root, so its lift of 10 shows whether the children are built after the
    // whole chain.
    late.mLift = 10.0f;
    // This is an index: entry 2 is joint number 1, which stands after joint 2 in the table and has
    // to be evaluated before it.
    reader.mReads.push_back(&model.mpJoint[2]);
    late.attachToJoint(&model, 0);
    early.attachToJoint(&model, 0);
    reader.attachToJoint(&model, 2);
    // The joint order depends on what the constraints read, so it has to be rebuilt now that the
    // reader is linked.
    model.mRebuildJointOrder = 1;

    model.mPos.y = 5.0f;
    model.updateLocalMatrix();
    model.updateWorldMatrix();
    ASSERT_EQ(appliedNames(log), (Names{"root 100", "root 2000", "joint 2 reads 1"}));
    // Each ran on its joint's fresh matrix; the root's correction reached its children.
    EXPECT_EQ(log[0].jointNo, 0u);
    // The early constraint sees the model's 5, as the lift at 2000 hasn't run yet; the children
    // below see 5 + 10 = 15.
    EXPECT_EQ(log[0].jointPos.y, 5.0f);
    EXPECT_EQ(log[2].jointNo, 2u);
    EXPECT_EQ(log[2].jointPos.x, 1.0f);
    EXPECT_EQ(log[2].jointPos.y, 15.0f);
    // Joint 1 was built this frame before the joint that reads it.
    EXPECT_EQ(log[2].readPos.y, 15.0f);
    EXPECT_EQ(log[2].readPos.z, 1.0f);
    EXPECT_EQ(model.mpJoint[2].mWmat.m[3][1], 15.0f);
}

} // namespace
