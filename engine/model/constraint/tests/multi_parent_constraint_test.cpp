/*
 * Tests a constraint unit with a list of nodes, each of which lets one joint of the constrained
 * model follow a joint of a parent model. A node acts through its child constraint in mpChildren,
 * which is bound to the joint, while the mode, weight and parent model belong to the unit and are
 * shared by its nodes. The first tests call blendNode directly and check the matrix it writes;
 * later ones bind both models and let the hierarchy update reach the nodes. The rest covers the
 * dependencies used for the joint order, the remaking of the nodes and the loss of the parent
 * model.
 */
#include "engine/model/constraint/multi_parent_constraint.h"

#include "constraint_apply_rig.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/constraint_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace multi_parent_cns_test {

using namespace constraint_apply_rig;

// Joints 1 (root), 2, 3 and 4, each ten above the one before.
std::unique_ptr<JointTableUnit> legModel() {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, 10, 0).joint(3, 1, 0, 10, 0).joint(4, 2, 0, 10, 0);
    return b.buildUnit();
}

// Takes pairs of joint numbers, the constrained joint first and the parent's joint second. The
// count is set first because it makes the nodes that parentNode then returns.
void setNodes(uCnsParentN& unit, std::initializer_list<std::pair<u8, u8>> nodes) {
    unit.setNodeNum(static_cast<u32>(nodes.size()));
    u32 i = 0;
    for (const auto& [joint, parent] : nodes) {
        unit.parentNode(i)->mJointNo = joint;
        unit.parentNode(i)->mParentJointNo = parent;
        ++i;
    }
}

// The parent is turned a quarter about Z with rows of length 2, 3 and 4; the joint is unturned
// with lengths 0.5, 1 and 2. Since each row differs in length, an expected row shows which matrix
// gave its direction and which its length.
const Matrix44 kParent = rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1});
const Matrix44 kJoint = rows({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1});

// Rotation without scale puts the parent's directions at the joint's own lengths: in mode 1 the
// second row is (-3, 0, 0) brought to length 1, so (-1, 0, 0). Scale without rotation does the
// reverse, and mode 4 gives (0, 3, 0). The single-parent unit numbers its modes differently: there
// 1 is translation and 2 is rotation.
TEST(MultiParentConstraintTest, ModeBitsAreRotationTranslationAndScaleInThatOrder) {
    struct Case {
        u32 attr;
        Matrix44 expected;
    };
    const Case cases[] = {
        {1, rows({0, 0.5f, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1})},
        {2, rows({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1})},
        {3, rows({0, 0.5f, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1})},
        {4, rows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})},
        {5, rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})},
        {6, rows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1})},
        {7, kParent},
        {0, kJoint},
        {8, kJoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        auto parent = legModel();
        auto child = legModel();
        parent->unit.mpJoint[2].mWmat = kParent;
        uCnsParentN unit;
        setNodes(unit, {{3, 3}});
        unit.setParentModel(&parent->unit);
        unit.mAttr = c.attr;
        uModel::Joint& joint = child->unit.mpJoint[2];
        joint.mWmat = kJoint;
        unit.blendNode(0, &joint);
        expectMatrixNear(joint.mWmat, c.expected);
    }
}

// The unit's mEnable is not read, and weight 0 still re-orthonormalises the incoming rows at
// their own lengths.
TEST(MultiParentConstraintTest, WeightZeroStillBlendsAndTheEnableFlagIsNotRead) {
    auto parent = legModel();
    auto child = legModel();
    parent->unit.mpJoint[2].mWmat = kParent;
    uCnsParentN unit;
    setNodes(unit, {{3, 3}});
    unit.setParentModel(&parent->unit);
    unit.mEnable = 0;
    unit.mBlendWeight = 0.0f;
    uModel::Joint& joint = child->unit.mpJoint[2];
    // The second row leans by 0.5 along X and has length sqrt(1.25), about 1.118. The first row
    // stays, and the second is made square to it at that same length.
    joint.mWmat = rows({1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1});
    unit.blendNode(0, &joint);
    expectMatrixNear(joint.mWmat, rows({1, 0, 0, 0}, {0, 1.118034f, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}));
}

TEST(MultiParentConstraintTest, MadeByNameItsNodesTakeTheParentsPositionsThroughTheModelsMove) {
    auto unit = makeByName<uCnsParentN>("uCnsParentN");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(uCnsParentN::sDTI.parent(), &uCnsSkeleton::sDTI);
    EXPECT_EQ(uCnsParentN::cParentNode::sDTI.parent(), &uCnsSkeleton::cNode::sDTI);
    EXPECT_EQ(unit->mAttr, 7u);
    EXPECT_EQ(unit->mNodeNum, 0u);

    // The parent: joint 2 at (5, 0, 0) turned a quarter about Z, joint 3 five along its Z, joint 4
    // three along its Y, which the turn points along -X.
    auto parent = legModel();
    parent->unit.mpJoint[1].mTrans = {5, 0, 0, 0};
    parent->unit.mpJoint[1].mQuat = quatZ(90.0f);
    parent->unit.mpJoint[2].mTrans = {0, 0, 5, 0};
    parent->unit.mpJoint[3].mTrans = {0, 3, 0, 0};
    // The nodes read these world matrices as they stand, so they are brought up to date before the
    // child model is evaluated. Joint 3 comes to (5, 0, 5) and joint 4 to (5 - 3, 0, 5), which is
    // (2, 0, 5).
    parent->unit.updateWorldMatrix();

    // Translation only for joints 2, 3 and 4, each following the parent's joint of its number.
    rCnsParentN resource;
    // After the node count 3 and the mode 2, the list holds the constrained joint numbers first
    // and then the parent joint numbers.
    ASSERT_TRUE(constraint_test::loadBytes(resource, model_fixtures::panFile({}, 3, 2, {2, 3, 4, 2, 3, 4})));
    auto child = legModel();
    DvPropertyList list;
    cResource* const assigned = &resource;
    propertyOf(list, *unit, "mpResource")->accessorSet(&assigned);
    ASSERT_EQ(unit->mNodeNum, 3u);
    EXPECT_EQ(unit->mAttr, 2u);
    propertyOf(list, *unit, "mpModel")->setObject(&child->unit);
    propertyOf(list, *unit, "mpParentModel")->setObject(&parent->unit);
    ASSERT_EQ(unit->mAttached, 1);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(unit->mpChildren[i].mpParentJnt, &child->unit.mpJoint[1 + i]) << i;

    // Joint 3 of the constrained model is stretched along Y; joint 4 inherits that.
    child->unit.mpJoint[2].mScale = {1, 2, 1, 0};
    child->unit.updateWorldMatrix();
    const uModel::Joint* j = child->unit.mpJoint;
    expectMatrixNear(j[1].mWmat, translation(5, 0, 0));
    expectMatrixNear(j[2].mWmat, rows({1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {5, 0, 5, 1}));
    expectMatrixNear(j[3].mWmat, rows({1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {2, 0, 5, 1}));
    // No node on the root.
    expectMatrixNear(j[0].mWmat, translation(0, 0, 0));
}

TEST(MultiParentConstraintTest, EveryNodeDependsOnceAParentModelIsSetAndAMissingJointIsNull) {
    auto parent = legModel();
    auto child = legModel();
    uCnsParentN unit;
    setNodes(unit, {{2, 4}, {3, 9}});
    EXPECT_EQ(unit.getNodeDependJointNum(0), 0u);
    EXPECT_EQ(unit.getNodeDependJoint(0, 0), nullptr);
    unit.setModel(&child->unit);
    unit.setParentModel(&parent->unit);
    ASSERT_EQ(unit.mAttached, 1);
    // Asked through the children, as the model asks.
    EXPECT_EQ(unit.mpChildren[0].getDependJointNum(), 1u);
    EXPECT_EQ(unit.mpChildren[0].getDependJoint(0), &parent->unit.mpJoint[3]);
    EXPECT_EQ(unit.mpChildren[1].getDependJointNum(), 1u);
    // The count is 1 although the parent has no joint 9, so code that walks the dependencies must
    // accept a null joint. The single-parent unit reports a count of 0 in that case.
    EXPECT_EQ(unit.mpChildren[1].getDependJoint(0), nullptr);
    EXPECT_EQ(unit.getDependJointNum(), 0u) << "the unit itself reads nothing";
}

// The parent model is the constrained one: joint 2 reads joint 5 at the end of a second branch,
// joint 3 a joint that does not exist. The rebuilt order puts joint 2 last and skips the null.
TEST(MultiParentConstraintTest, TheRebuiltOrderSkipsANodeWhoseParentJointIsMissing) {
    JointTableBuilder b;
    // Joint 5 ends the branch 1, 3, 4, 5 at x = 15, with depth 3 when the root counts as 0. Joint
    // 2 hangs directly from the root but has to come after joint 5, which gives it depth 4.
    b.joint(1, 255).joint(2, 0, 0, 10, 0).joint(3, 0, 5, 0, 0).joint(4, 2, 5, 0, 0).joint(5, 3, 5, 0, 0);
    auto built = b.buildUnit();
    uModel& model = built->unit;
    uCnsParentN unit;
    setNodes(unit, {{2, 5}, {3, 9}});
    unit.mAttr = uCnsParentN::kAttrTrans;
    unit.setModel(&model);
    unit.setParentModel(&model);
    ASSERT_EQ(unit.mAttached, 1);
    // Asks for the evaluation order to be built again with the new dependency. In plain array
    // order joint 2 would come before joint 5, whose position it reads.
    model.mRebuildJointOrder = 1;
    model.updateWorldMatrix();
    EXPECT_EQ(model.mpJointOrder[model.mJointNum - 1], 1) << "joint 2 after the joint it reads";
    EXPECT_EQ(model.mpJoint[1].mDepth, 4u);
    EXPECT_FLOAT_EQ(model.mpJoint[1].mWmat.m[3][0], 15.0f);
    EXPECT_FLOAT_EQ(model.mpJoint[1].mWmat.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(model.mpJoint[2].mWmat.m[3][0], 5.0f) << "the node without a parent joint is left alone";
}

TEST(MultiParentConstraintTest, ASelectionAndAResourceRemakeTheNodes) {
    auto child = legModel();
    uCnsParentN unit;
    uModel::Joint* picked[] = {&child->unit.mpJoint[3], &child->unit.mpJoint[1], &child->unit.mpJoint[2]};
    // Nodes keep the order of the picks, and each starts out following the parent's joint of its
    // own number.
    unit.setJointsFromSelection(picked, 3);
    ASSERT_EQ(unit.mNodeNum, 3u);
    const u8 expected[] = {4, 2, 3};
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_EQ(unit.getNode(i)->getDTI(), &uCnsParentN::cParentNode::sDTI);
        EXPECT_EQ(unit.parentNode(i)->mJointNo, expected[i]);
        EXPECT_EQ(unit.parentNode(i)->mParentJointNo, expected[i]);
    }
    EXPECT_EQ(unit.mpParentJnt, nullptr) << "a selection does not bind";

    // The node made here is not put in the unit's list, so the test deletes it. Both numbers start
    // at 255 until they are assigned.
    auto* fresh = static_cast<uCnsParentN::cParentNode*>(unit.createNode());
    EXPECT_EQ(fresh->mJointNo, 255u);
    EXPECT_EQ(fresh->mParentJointNo, 255);
    delete fresh;

    rCnsParentN resource;
    ASSERT_TRUE(
        constraint_test::loadBytes(resource, model_fixtures::panFile({0, 0, 3, 250}, 2, 5, {1, 2, 4, 3})));
    unit.setResource(&resource);
    EXPECT_EQ(unit.mID, 3u);
    EXPECT_EQ(unit.Pri, 250u);
    EXPECT_EQ(unit.mAttr, 5u);
    ASSERT_EQ(unit.mNodeNum, 2u);
    EXPECT_EQ(unit.parentNode(0)->mJointNo, 1u);
    EXPECT_EQ(unit.parentNode(0)->mParentJointNo, 4);
    EXPECT_EQ(unit.parentNode(1)->mJointNo, 2u);
    EXPECT_EQ(unit.parentNode(1)->mParentJointNo, 3);

    // The held resource again copies nothing; another class is ignored.
    unit.mAttr = 1;
    unit.setResource(&resource);
    EXPECT_EQ(unit.mAttr, 1u);
    rCnsParent other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource);

    // No nodes at all.
    rCnsParentN empty;
    ASSERT_TRUE(constraint_test::loadBytes(empty, model_fixtures::panFile({}, 0, 7, {})));
    unit.setResource(&empty);
    EXPECT_EQ(unit.mNodeNum, 0u);
    EXPECT_EQ(unit.mppNodes, nullptr);
    EXPECT_EQ(unit.mpChildren, nullptr);
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
}

TEST(MultiParentConstraintTest, ADeadParentModelIsDroppedAndTheNodesStayBound) {
    struct Case {
        const char* name;
        bool deleteIt; // else only killed
    };
    for (const Case c : {Case{"killed", false}, Case{"deleted", true}}) {
        SCOPED_TRACE(c.name);
        auto parent = legModel();
        auto child = legModel();
        parent->unit.mpJoint[1].mTrans = {5, 0, 0, 0};
        parent->unit.updateWorldMatrix();
        uCnsParentN unit;
        setNodes(unit, {{2, 2}});
        unit.setModel(&child->unit);
        unit.setParentModel(&parent->unit);
        ASSERT_EQ(unit.mAttached, 1);
        child->unit.updateWorldMatrix();
        EXPECT_FLOAT_EQ(child->unit.mpJoint[1].mWmat.m[3][0], 5.0f);

        if (c.deleteIt)
            parent.reset(); // not read again: a read is a use after free under the sanitizer
        else
            parent->unit.setBeFlag(cUnit::kBeKill);
        // A deleted model is gone for getParentModel even before the unit moves, and the update in
        // between must not touch its joints. A model that is only killed still exists, and the
        // unit lets go of it in its move.
        if (c.deleteIt) {
            EXPECT_EQ(unit.getParentModel(), nullptr);
            child->unit.updateWorldMatrix();
        }
        unit.move();
        // The stored pointer is cleared in move, while the child constraint stays bound to its
        // joint. With nothing left to follow, joint 2 returns to its own place ten above the root.
        EXPECT_EQ(unit.mpParentModel, nullptr);
        EXPECT_EQ(unit.mAttached, 1);
        EXPECT_EQ(unit.mpChildren[0].mpParentJnt, &child->unit.mpJoint[1]);
        EXPECT_EQ(unit.mpChildren[0].getDependJointNum(), 0u);
        child->unit.updateWorldMatrix();
        expectMatrixNear(child->unit.mpJoint[1].mWmat, translation(0, 10, 0));
    }
}

} // namespace multi_parent_cns_test
