/*
 * Drives a chain unit's write-back, child set-up and joint pose update on small joint tables and
 * compares the results with matrices and lists worked out by hand. Building the rig sets the unit
 * up from chain records, giving a child per node that hangs on the node's joint as its constraint.
 * A child's apply, or applyJoint directly, takes the simulated matrix from mJointOut and writes
 * the joint's world matrix, running the pending step first if there is one. Chains name joints by
 * number, while the unit's lists and arrays use table indices, here one lower. Tests that change
 * roles or collision by hand must call setupChildren again before reading its lists.
 */
#include "engine/model/chain/chain_constraint.h"

#include "chain_unit_test_rig.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using chain_unit_rig::ChainSpec;
using chain_unit_rig::ChainUnitRig;
using chain_unit_rig::expectMatrixNear;
using chain_unit_rig::turn;
using chain_unit_rig::turnZ;
using model_fixtures::JointTableBuilder;
using model_fixtures::ModJoint;

constexpr f32 kChildQuarterTurn = 1.5707963f;

// The strand with the model standing at (1, 2, 3): joint 0 there, joint 1 at (1, -8, 3).
struct ChildBlendRig {
    // The position has to be set before the animation is evaluated, since the joints' world
    // matrices are built from it. Clearing mStepPending afterwards keeps applyJoint from solving,
    // which would replace the matrices the tests put in mJointOut.
    ChildBlendRig() {
        rig.model->unit.mPos = {1, 2, 3, 0};
        rig.evaluateAnimation();
        // The step has run this frame: the write-back alone is tested.
        rig.unit->mStepPending = 0;
    }
    ChainUnitRig rig;
};

// The blend works on local transforms: the simulated matrix is taken into the parent's space, its
// rotation is mixed with the animated one, and the parent is applied again. The (5, 5, 5) planted
// in the simulated matrix survives only at ratio 0; at 0.5 and 1 the place is the animated one,
// (0, -10, 0) under (1, 2, 3), giving (1, -8, 3).
TEST(ChainChildWriteBackTest, TheMotionBlendRatioChoosesBetweenTheSimulationAndTheAnimation) {
    // Half of the quarter turn is 45 degrees, so c and s are both about 0.7071, the rows expected
    // at ratio 0.5.
    const f32 c = std::cos(kChildQuarterTurn * 0.5f), s = std::sin(kChildQuarterTurn * 0.5f);
    struct Case {
        f32 ratio;
        Vector4 animated;
        Matrix44 expected;
    };
    const Case cases[] = {
        // Exactly 0: the simulated matrix unchanged.
        {0.0f, turn(1, 0, 0, kChildQuarterTurn), turnZ(kChildQuarterTurn, 5, 5, 5)},
        // 1: the animated local turn and translation under the parent at (1, 2, 3).
        {1.0f,
         turn(1, 0, 0, kChildQuarterTurn),
         {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, -8, 3, 1}}}},
        // Halfway from the simulated quarter turn about z to the animated identity.
        {0.5f, {0, 0, 0, 1}, {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {1, -8, 3, 1}}}},
    };
    for (const Case& k : cases) {
        ChildBlendRig b;
        b.rig.unit->mCP.mMotionBlendRatio = k.ratio;
        b.rig.joint(1).mQuat = k.animated;
        b.rig.unit->mJointOut[1].mMatrix = turnZ(kChildQuarterTurn, 5, 5, 5);
        // Child 1 belongs to joint 1. The solve count checked below must stay 0, as the step was
        // marked as done.
        b.rig.unit->mChildren[1]->apply(nullptr, nullptr);
        expectMatrixNear(b.rig.joint(1).mWmat, k.expected);
        EXPECT_EQ(b.rig.unit->solves, 0u);
    }
}

// Both fallbacks must still give a usable frame: joint 0 has no parent to be local to, and a
// flattened parent has no inverse.
TEST(ChainChildWriteBackTest, ABlendWithoutParentOrWithASingularOneUsesTheModelOrTheIdentity) {
    {
        // Joint 0 has no parent: the model's own matrix (at (1, 2, 3)) is the frame.
        ChildBlendRig b;
        b.rig.unit->mCP.mMotionBlendRatio = 1.0f;
        b.rig.joint(0).mQuat = turn(1, 0, 0, kChildQuarterTurn);
        b.rig.unit->mJointOut[0].mMatrix = turnZ(kChildQuarterTurn, 5, 5, 5);
        b.rig.unit->applyJoint(0, 0);
        expectMatrixNear(b.rig.joint(0).mWmat, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 2, 3, 1}}});
    }
    {
        // A flat parent (no z axis): its inverse is taken as the identity, so the simulated
        // quarter turn is the local one, halved toward the animated identity.
        ChildBlendRig b;
        b.rig.unit->mCP.mMotionBlendRatio = 0.5f;
        // Only the inverse is replaced by the identity; the result is still multiplied by the flat
        // parent itself. The halved turn about z stays in the xy plane and comes through, while
        // the local z row is multiplied into zeros, hence the zero third row expected.
        b.rig.joint(0).mWmat = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 1}}};
        b.rig.unit->mJointOut[1].mMatrix = turnZ(kChildQuarterTurn, 5, 5, 5);
        b.rig.unit->applyJoint(1, 0);
        const f32 c = std::cos(kChildQuarterTurn * 0.5f), s = std::sin(kChildQuarterTurn * 0.5f);
        expectMatrixNear(b.rig.joint(1).mWmat, {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 0, 0}, {1, -8, 3, 1}}});
    }
}

TEST(ChainChildWriteBackTest, ATranslationOnlyNodeKeepsTheRotationTheModelComputed) {
    std::vector<ChainSpec> chains = chain_unit_rig::strandChain();
    // The flag goes into the chain before the unit is built, because mTransOnly is decided when
    // the children are set up.
    chains[0].nodes[1].flags = ChainNode::kFlagJointFrame;
    ChainUnitRig rig(chain_unit_rig::strandJoints(), chains);
    ASSERT_EQ(rig.unit->mChildNum, 3u);
    EXPECT_EQ(rig.unit->mChildren[1]->mTransOnly, 1u);
    EXPECT_EQ(rig.unit->mChildren[2]->mTransOnly, 0u);
    rig.unit->mStepPending = 0;
    rig.joint(1).mWmat = turnZ(0.3f, 0, 0, 0);
    // An odd corner value is planted so that copying just x, y and z of the translation row would
    // leave it behind.
    rig.joint(1).mWmat.m[3][3] = 0.5f;
    rig.unit->mJointOut[1].mMatrix = turnZ(kChildQuarterTurn, 5, 6, 7);
    rig.unit->mChildren[1]->apply(nullptr, nullptr);
    expectMatrixNear(rig.joint(1).mWmat, turnZ(0.3f, 5, 6, 7));
}

// A disabled unit returns before the step, so the step stays pending and is not lost for the
// frame. Once enabled, whichever child comes first solves, here joint 2 ahead of joint 1, and the
// second call finds nothing pending: two calls, one solve.
TEST(ChainChildWriteBackTest, TheFirstChildOfAFrameRunsTheStepAndADisabledUnitWritesNothing) {
    ChainUnitRig rig;
    rig.unit->mJointOut[2].mMatrix = turnZ(0.2f, 9, 9, 9);
    rig.unit->mEnable = 0;
    rig.unit->applyJoint(2, 0);
    EXPECT_EQ(rig.unit->mStepPending, 1);
    EXPECT_NE(rig.joint(2).mWmat.m[3][0], 9.0f);
    rig.unit->mEnable = 1;
    rig.unit->applyJoint(2, 0);
    rig.unit->applyJoint(1, 0);
    EXPECT_EQ(rig.unit->solves, 1u);
    EXPECT_EQ(rig.unit->mStepPending, 0);
}

// One bad joint number drops the children of the whole unit, not just that node's: the other
// nodes' joints exist and still get no constraint. The step is started from a child's write-back,
// so a full frame then solves nothing.
TEST(ChainChildrenTest, ANodeOnAJointTheModelLacksLeavesNoChildAndTouchesNoJoint) {
    std::vector<ChainSpec> chains = chain_unit_rig::strandChain();
    chains[0].nodes[2].jointNo = 9;
    ChainUnitRig rig(chain_unit_rig::strandJoints(), chains);
    EXPECT_EQ(rig.unit->mChildNum, 0u);
    EXPECT_EQ(rig.unit->mChildren, nullptr);
    EXPECT_EQ(rig.unit->mDependJointNum, 0u);
    for (u32 j = 0; j < 4; ++j)
        EXPECT_EQ(rig.joint(j).mpConstraint, nullptr) << j;
    rig.frame();
    EXPECT_EQ(rig.unit->solves, 0u);
}

// With the count still 3, the child objects are kept and moved: the first goes from joint 0 to the
// joint numbered 4, index 3. The old joint must lose its constraint, or it would still call a
// child that now serves another joint.
TEST(ChainChildrenTest, AResourceWithTheSameNodeCountReusesTheChildrenOnItsJoints) {
    ChainUnitRig rig;
    ASSERT_EQ(rig.unit->mChildNum, 3u);
    uCnsChain::cCnsChild* first = rig.unit->mChildren[0];
    chain_unit_rig::ChainResourceRig other(
        {{ChainInfo::kTypeLinkSprings, {{4, ChainNode::kFlagFixed, {}}, {2, 0, {}}, {3, 0, {}}}}});
    rig.unit->setChain(&other.resource);
    ASSERT_EQ(rig.unit->mChildNum, 3u);
    EXPECT_EQ(rig.unit->mChildren[0], first);
    EXPECT_EQ(first->mJointIndex, 3u);
    EXPECT_EQ(rig.joint(0).mpConstraint, nullptr);
    EXPECT_NE(rig.joint(3).mpConstraint, nullptr);
    // The second resource is declared after the rig and so is destroyed before it; the unit has to
    // let go of it first.
    rig.unit->setChain(nullptr);
}

// Joints: 0 the hips (number 1), 1 the spine (2), 2 the neck (3), 3 the head (4), 4 and 5 a strand
// of hair under the head (5, 6), 6 an arm on the hips (7).
std::vector<ModJoint> childTestBodyJoints() {
    // The first argument is the joint's number, the second its parent's table index, with 255 for
    // none. So joint(5, 3, ...) hangs the hair on index 3, the head, whose number is 4.
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, 1, 0).joint(3, 1, 0, 1, 0).joint(4, 2, 0, 1, 0);
    b.joint(5, 3, 0, 1, 0).joint(6, 4, 0, 1, 0).joint(7, 0, 1, 0, 0);
    return b.joints;
}

// Spheres pass 0 as joint B, a number no joint in this table has.
ChainColRecord childTestShapeRecord(u8 kind, u16 jointA, u16 jointB) {
    ChainColRecord r{};
    r.mKind = kind;
    r.mJointNoA = jointA;
    r.mJointNoB = jointB;
    return r;
}

// A joint already implies its ancestors, so listing them would add nothing. The candidates are the
// head (3), the spine (1), the arm (6), and the arm and the neck (2) from the capsule. Spine and
// neck drop out as ancestors of the head, and the arm is kept once although two shapes name it.
TEST(ChainChildrenTest, TheDependencyListKeepsOnlyTheDeepestOfNestedJoints) {
    ChainUnitRig rig(childTestBodyJoints(), {{ChainInfo::kTypeLinkSprings, {{5, 0, {6}}, {6, 0, {5}}}}});
    // Shapes on the spine and on the arm, and a capsule from the arm to the neck.
    ChainColRecord records[] = {
        childTestShapeRecord(ChainColRecord::kKindSphere, 2, 0),
        childTestShapeRecord(ChainColRecord::kKindSphere, 7, 0),
        childTestShapeRecord(ChainColRecord::kKindCapsule, 7, 3),
    };
    rChainCollision collision;
    collision.mpShapes = records;
    collision.mShapeNum = 3;
    rig.unit->mpCollision = &collision;
    // The roles are set by hand and must be in place before setupChildren, which finds the chain's
    // root, and through it the parent to depend on, by role.
    rig.unit->mNodeWork[0][0].mRole = ChainNodeWork::kRoleRoot;
    rig.unit->mNodeWork[0][1].mRole = ChainNodeWork::kRoleTip;
    rig.unit->setupChildren();
    // The head (the hair root's parent) and the arm: the spine and the neck lie above the head.
    ASSERT_EQ(rig.unit->mDependJointNum, 2u);
    EXPECT_EQ(rig.unit->mDependJoints[0], 3);
    EXPECT_EQ(rig.unit->mDependJoints[1], 6);
    uCnsChain::cCnsChild* child = rig.unit->mChildren[1];
    EXPECT_EQ(child->getDependJointNum(), 2u);
    EXPECT_EQ(child->getDependJoint(0), &rig.joint(3));
    EXPECT_EQ(child->getDependJoint(1), &rig.joint(6));
    EXPECT_EQ(child->getDependJoint(2), nullptr);
    // The resource and its records are locals that go before the rig, so the unit's pointer is
    // dropped first, and the resource is parted from an array it did not allocate.
    rig.unit->mpCollision = nullptr;
    collision.mpShapes = nullptr;
    collision.mShapeNum = 0;
}

// The root's joint is needed in every case. A pose spring adds the other nodes, and a fixed node
// that is not the root adds itself and its ancestors short of the hips: with the root at 5 and the
// fixed node at 4, that gives 5, 4, 3, 2 and 1. A fixed root adds no ancestors.
TEST(ChainChildrenTest, ThePoseUpdateReadsTheRootAndWhatTheChainsForceModelNeeds) {
    struct Case {
        const char* what;
        u8 type;
        u8 firstFlags;
        s32 firstRole, secondRole;
        std::vector<u32> used;
    };
    const Case cases[] = {
        {"fixed root",
         ChainInfo::kTypeLinkSprings,
         ChainNode::kFlagFixed,
         ChainNodeWork::kRoleRoot,
         ChainNodeWork::kRoleTip,
         {4}},
        // The fixed node's ancestors up to the hips, which the walk leaves out.
        {"fixed inner node",
         ChainInfo::kTypeLinkSprings,
         ChainNode::kFlagFixed,
         ChainNodeWork::kRoleInner,
         ChainNodeWork::kRoleRoot,
         {1, 2, 3, 4, 5}},
        {"pose spring",
         ChainInfo::kTypePoseSpring,
         0,
         ChainNodeWork::kRoleRoot,
         ChainNodeWork::kRoleTip,
         {4, 5}},
        {"no force model", 0, ChainNode::kFlagFixed, ChainNodeWork::kRoleRoot, ChainNodeWork::kRoleTip, {4}},
    };
    for (const Case& c : cases) {
        ChainUnitRig rig(childTestBodyJoints(), {{c.type, {{5, c.firstFlags, {6}}, {6, 0, {5}}}}});
        rig.unit->mNodeWork[0][0].mRole = c.firstRole;
        rig.unit->mNodeWork[0][1].mRole = c.secondRole;
        rig.unit->setupChildren();
        u8 expected[256] = {};
        for (u32 j : c.used)
            expected[j] = 1;
        // Unused joints are compared as well, so a flag too many fails just like a missing one.
        for (u32 j = 0; j < 7; ++j)
            EXPECT_EQ(rig.unit->mPoseJointUse[j], expected[j]) << c.what << ", joint " << j;
    }
}

// The root's local x of 1 is added to the model's 10, giving 11. Its turned and doubled y axis is
// (-2, 0, 0), so joint 1's local (0, -10, 0) lands 20 further along x, at 31. That holds only if
// the parent is recomputed before its child.
TEST(ChainJointPoseUpdateTest, FlaggedJointsAreRecomputedFromTheirLocalPoseUnderTheirParents) {
    struct Case {
        u32 layerAttr;
        f32 scale;
    };
    const Case cases[] = {{0, 1.0f}, {uModel::Motion::kAttrHasScale, 2.0f}};
    for (const Case& c : cases) {
        ChainUnitRig rig;
        // Building the rig has already filled this table, so it is cleared to leave just joints 0
        // and 1 flagged.
        std::memset(rig.unit->mPoseJointUse, 0, sizeof rig.unit->mPoseJointUse);
        rig.unit->mPoseJointUse[0] = rig.unit->mPoseJointUse[1] = 1;
        rig.model->unit.mMotion[0].mAttr = c.layerAttr;
        rig.model->unit.mWmat = turnZ(0.0f, 10, 0, 0);
        uModel::Joint& root = rig.joint(0);
        root.mQuat = turn(0, 0, 1, kChildQuarterTurn);
        root.mScale = {2, 2, 2, 0};
        root.mTrans = {1, 0, 0, 0};
        const Matrix44 sentinel = turnZ(0.1f, -1, -1, -1);
        rig.joint(2).mWmat = sentinel;
        const Matrix44 unflaggedIn = rig.unit->mJointIn[2].mMatrix;
        rig.unit->updateJointPoses();
        EXPECT_EQ(rig.unit->mPoseValid, 1);
        // The root by the model's matrix at (10, 0, 0).
        const Matrix44 w0{{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {11, 0, 0, 1}}};
        expectMatrixNear(root.mWmat, w0);
        expectMatrixNear(rig.unit->mJointIn[0].mMatrix, w0);
        expectMatrixNear(rig.unit->mJointOut[0].mMatrix, w0);
        // Joint 1, ten below along the root's turned and scaled y axis.
        const Matrix44 w1{{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {31, 0, 0, 1}}};
        expectMatrixNear(rig.joint(1).mWmat, w1);
        expectMatrixNear(rig.unit->mJointIn[1].mMatrix, w1);
        for (u32 j = 0; j < 2; ++j) {
            // The world matrices carry the scale of 2 in both cases, but mJointIn reports it only
            // when the motion layer has the scale attribute, and 1 otherwise. Joint 1 reports 2
            // with no scale of its own, since the value is that of its world matrix.
            EXPECT_FLOAT_EQ(rig.unit->mJointIn[j].mScale.x, c.scale);
            EXPECT_FLOAT_EQ(rig.unit->mJointIn[j].mScale.z, c.scale);
        }
        chain_unit_rig::expectQuatNear(rig.unit->mJointIn[0].mQuat, turn(0, 0, 1, kChildQuarterTurn));
        EXPECT_FLOAT_EQ(rig.unit->mJointIn[1].mTrans.x, 31.0f);
        // Joint 2 is not flagged: neither computed nor copied.
        expectMatrixNear(rig.joint(2).mWmat, sentinel, 0.0f);
        expectMatrixNear(rig.unit->mJointIn[2].mMatrix, unflaggedIn, 0.0f);
    }
}

// The two refusals differ in mPoseValid: a forced invalid unit leaves the flag as it was, while a
// unit without a model clears it.
TEST(ChainJointPoseUpdateTest, AForcedInvalidUnitOrOneWithoutModelUpdatesNothing) {
    {
        ChainUnitRig rig;
        // Without this flag joint 0 would be skipped anyway, and the untouched sentinel would
        // prove nothing.
        rig.unit->mPoseJointUse[0] = 1;
        const Matrix44 sentinel = turnZ(0.1f, -1, -1, -1);
        rig.joint(0).mWmat = sentinel;
        rig.unit->mForcedInvalid = 1;
        rig.unit->mPoseValid = 1;
        rig.unit->updateJointPoses();
        EXPECT_EQ(rig.unit->mPoseValid, 1);
        expectMatrixNear(rig.joint(0).mWmat, sentinel, 0.0f);
    }
    {
        uCnsChain bare;
        bare.mPoseValid = 1;
        bare.updateJointPoses();
        EXPECT_EQ(bare.mPoseValid, 0);
    }
}

} // namespace
