/*
 * These tests drive a tiny-chain unit step by step through its public members: attaching to a
 * jointed model, loading a resource, resetting, warping, shifting the origin and exchanging
 * contacts with the collider. Most build a small joint table, name a joint for each chain node and
 * then attach, because attaching is when joint numbers become joints, rest lengths and
 * dependencies. Values that must survive a step are first set to something the step would not
 * produce, so a kept value and a rewritten one can be told apart. Local models, resources and
 * collision nodes are unhooked by hand where the unit or its group still points at them.
 */
#include "engine/model/tinychain/tiny_chain.h"

#include "engine/collision/collider.h"
#include "engine/collision/collision_system.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "engine/model/constraint/tiny_chain_resource.h"
#include "tests/fixtures/model/constraint_files.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;
using Chain = uCnsTinyChain;

// Joints 1 (root), 2, 3 and 4 in a line down y, each 10 below its parent; 7 a second root.
std::unique_ptr<JointTableUnit> strandModel() {
    JointTableBuilder b;
    // The second argument is the parent's index in the table, not its joint number, and 255 means
    // no parent. Joint 3 therefore names index 1, which is joint 2. The heights come out as 0,
    // -10, -20 and -30 for joints 1 to 4.
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(3, 1, 0, -10, 0).joint(4, 2, 0, -10, 0).joint(7, 255, 5, 0, 0);
    auto built = b.buildUnit();
    // The chain places its nodes from the joints' world matrices, so these must be current before
    // a unit attaches.
    built->unit.updateWorldMatrix();
    return built;
}

// Gives the group one node per listed joint number, in order from root to tip. Call it before
// setModel or onAttached, since the numbers are only looked up in the model there.
void setJoints(Chain& unit, u32 g, std::initializer_list<u32> joints) {
    Chain::cChainGroup* group = unit.chainGroup(g);
    group->setNodeNum(static_cast<u32>(joints.size()));
    u32 i = 0;
    for (u32 no : joints)
        group->node(i++)->mJointNo = no;
}

// Refills the list from the object on each call, so a result should be used before the next call
// with the same list. The list must also outlive the property it returned.
DvProperty* propertyOf(DvPropertyList& list, DvObject& object, const char* name) {
    list.clear();
    object.registerProperties(&list);
    return list.findByName(name);
}

TEST(TinyChainUnitTest, TheAttachGateTakesTheScaleOfTheModelAndItsParents) {
    struct Case {
        Vector3 model, parent;
        f32 scale;
        u8 scaled, nonUniform;
        bool attaches;
    };
    // The model's scale is multiplied by its parent's on each axis: 2 times 0.5 gives 1, which
    // counts as unscaled. The products 1, 2, 1 give scale 2 and set the non-uniform flag, while 3
    // on each axis is scaled but uniform. A scale of zero refuses the attachment.
    const Case cases[] = {
        {{2, 2, 2, 0}, {0.5f, 0.5f, 0.5f, 0}, 1.0f, 0, 0, true},
        {{1, 2, 1, 0}, {1, 1, 1, 0}, 2.0f, 1, 1, true},
        {{3, 3, 3, 0}, {1, 1, 1, 0}, 3.0f, 1, 0, true},
        {{0, 0, 0, 0}, {1, 1, 1, 0}, 0.0f, 1, 0, false},
    };
    for (const Case& c : cases) {
        auto built = strandModel();
        uCoord parent;
        parent.mScale = c.parent;
        built->unit.mScale = c.model;
        built->unit.mpParent = &parent;
        Chain unit;
        unit.setGroupNum(1);
        setJoints(unit, 0, {1, 2});
        unit.setModel(&built->unit);
        EXPECT_FLOAT_EQ(unit.mModelScale, c.scale);
        EXPECT_EQ(unit.mScaledModel, c.scaled);
        EXPECT_EQ(unit.mNonUniformScale, c.nonUniform);
        EXPECT_EQ(unit.chainGroup(0)->mAttached != 0, c.attaches);
        EXPECT_EQ(unit.mpParentJnt != nullptr, c.attaches);
        unit.detach();
        // The parent is declared after the model and so is destroyed first; the model must not
        // keep pointing at it.
        built->unit.mpParent = nullptr;
    }
}

TEST(TinyChainUnitTest, AResourceSetsTheUnitGroupsAndNodesWithScaledRadiiAndClampedLimits) {
    model_fixtures::CtcFile file;
    file.id = 9;
    file.pri = 700;
    file.attr = 0x101;
    file.stepTime = 0.02f;
    file.gravityScaling = 2.0f;
    // The first count is checked below as mSolveStrNum and the last as mSolveChnColNum, which pins
    // both ends of the order.
    file.solveNums = {4, 2, 1, 1, 1, 3};
    model_fixtures::CtcGroup group;
    group.nodeNum = 3;
    group.groupAttr = 0x105;
    group.gravity = {0.0f, -500.0f, 0.0f};
    group.damping = 0.1f;
    group.reflectCoef = 0.4f;
    file.groups = {group};
    for (u8 i = 0; i < 3; ++i) {
        model_fixtures::CtcNode node;
        node.jointNo = static_cast<u8>(1 + i);
        node.r = 5.0f;
        // Node 1 gets a limit beyond a full turn, 7.0 radians, to show the clamp to 6.2831855. The
        // other two stay within range.
        node.angleLimit = i == 1 ? 7.0f : 1.0f;
        node.attr = i == 2 ? 2 : 0;
        node.angleMode = 1;
        node.shapeObject = 2;
        node.mass = 1.0f + i;
        file.nodes.push_back(node);
    }
    rCnsTinyChain resource;
    ASSERT_TRUE(constraint_test::loadBytes(resource, file.build()));

    Chain unit;
    // No model is attached here, so the scale is set by hand. It has to be in place before
    // setResource, which multiplies the file's radius by it: 5 times 2 gives 10.
    unit.mModelScale = 2.0f;
    unit.setResource(&resource);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.mID, 9u);
    EXPECT_EQ(unit.Pri, 700u);
    EXPECT_EQ(unit.mAttr, 0x101u);
    EXPECT_FLOAT_EQ(unit.mStepTime, 0.02f);
    EXPECT_FLOAT_EQ(unit.mGravityScaling, 2.0f);
    EXPECT_EQ(unit.mSolveStrNum, 4);
    EXPECT_EQ(unit.mSolveChnColNum, 3);
    ASSERT_EQ(unit.mGroupNum, 1u);
    Chain::cChainGroup* g = unit.chainGroup(0);
    ASSERT_EQ(g->NodeNum, 3u);
    EXPECT_EQ(g->mGroupAttr, 0x105u);
    EXPECT_FLOAT_EQ(g->mGravity.y, -500.0f);
    EXPECT_EQ(g->mGravity.w, 0.0f);
    EXPECT_FLOAT_EQ(g->mDamping, 0.1f);
    EXPECT_FLOAT_EQ(g->mReflectCoef, 0.4f);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(g->node(i)->mJointNo, 1 + i);
        EXPECT_FLOAT_EQ(g->node(i)->mR, 10.0f) << "the radius at the model's scale";
        EXPECT_EQ(g->node(i)->ShapeObject, 2);
        EXPECT_FLOAT_EQ(g->node(i)->mMass, 1.0f + static_cast<f32>(i));
    }
    // The stored cosine belongs to half the limit: 6.2831855 halved is pi, whose cosine is -1.
    EXPECT_FLOAT_EQ(g->node(1)->mAngleLimit, 6.2831855f);
    EXPECT_FLOAT_EQ(g->node(1)->mLimitCos, -1.0f) << "cos of half a full turn";
    EXPECT_EQ(g->node(0)->mAngleMode, 1);
    EXPECT_EQ(g->node(2)->mAngleMode, 0) << "node attribute 0x2 turns the angle limit off";

    // The same resource again changes nothing; another class drops the held one.
    g->node(0)->mR = 1.0f;
    // The radius was just changed to 1 as a marker. Loading the resource again would put it back
    // to 10, so an unchanged 1 shows that setting the held resource returns early.
    unit.setResource(&resource);
    EXPECT_FLOAT_EQ(g->node(0)->mR, 1.0f);
    rCnsLookAtEyeball other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mGroupNum, 1u) << "the groups stay";
}

// Firing the property only requests the restart; the work is spread over the next two moves. The
// first move disables the unit and the second enables it, and both put the nodes back on their
// joints.
TEST(TinyChainUnitTest, RestartDisablesForOneMoveThenEnablesResettingTheGroupsBothTimes) {
    auto built = strandModel();
    Chain unit;
    unit.setGroupNum(1);
    setJoints(unit, 0, {1, 2, 3});
    unit.setModel(&built->unit);
    Chain::cChainNode* tip = unit.chainGroup(0)->node(2);
    DvPropertyList list;
    DvProperty* restart = propertyOf(list, unit, "Restart");
    ASSERT_NE(restart, nullptr);
    restart->fireEvent();
    EXPECT_EQ(unit.mEnable, 1) << "nothing before the move";

    // The tip is thrown far from its joint before each move, so that a reset is visible. Its joint
    // 3 rests at (0, -20, 0).
    tip->setPosition({50, 50, 50, 0});
    unit.move();
    EXPECT_EQ(unit.mEnable, 0);
    EXPECT_FLOAT_EQ(tip->position().y, -20.0f) << "reset onto its joint";
    tip->setPosition({50, 50, 50, 0});
    unit.move();
    EXPECT_EQ(unit.mEnable, 1);
    EXPECT_FLOAT_EQ(tip->position().x, 0.0f) << "reset again";
    // With the state back at zero the sequence is over, and the third move below must leave the
    // displaced tip alone.
    EXPECT_EQ(unit.mRestartState, 0);
    tip->setPosition({50, 50, 50, 0});
    unit.move();
    EXPECT_FLOAT_EQ(tip->position().x, 50.0f) << "a plain move resets nothing";
}

TEST(TinyChainUnitTest, TheResetKeepsTheNodesWhenTheUnitFollowsWhileDisabled) {
    auto built = strandModel();
    Chain unit;
    unit.setGroupNum(1);
    setJoints(unit, 0, {1, 2});
    unit.setModel(&built->unit);
    Chain::cChainNode* n = unit.chainGroup(0)->node(1);
    n->setPosition({3, 4, 5, 0});
    // This is not the identity, so a reset shows up as w becoming 1.
    n->mAimQuat = {1, 0, 0, 0};
    unit.mAttr = Chain::kAttrFollowWhileDisabled;
    unit.resetParam();
    EXPECT_FLOAT_EQ(n->position().x, 3.0f);
    // The same displaced node is reset again with the attribute cleared. The flag alone decides
    // whether the position, previous position, animated position and aim return to joint 2 at y
    // -10.
    unit.mAttr = 0;
    unit.resetParam();
    EXPECT_FLOAT_EQ(n->position().x, 0.0f);
    EXPECT_FLOAT_EQ(n->mPrevPos.y, -10.0f);
    EXPECT_FLOAT_EQ(n->mAnimPos.y, -10.0f);
    EXPECT_EQ(n->mAimQuat.w, 1.0f);
}

TEST(TinyChainUnitTest, NodesUpToTheLastFollowingOneNeedTheirAnimatedPosition) {
    auto built = strandModel();
    Chain unit;
    unit.setGroupNum(1);
    Chain::cChainGroup* g = unit.chainGroup(0);
    g->setNodeNum(5);
    // The last node with a 1 is node 3. Nodes 0 and 2 do not follow, yet they lie before it and
    // still need the animated position; node 4 comes after it and does not.
    const u8 attach[] = {0, 1, 0, 1, 0};
    for (u32 i = 0; i < 5; ++i) {
        g->node(i)->mJointNo = 1 + (i % 4);
        g->node(i)->mAttach = attach[i];
    }
    // The raw setter is paired with an explicit onAttachChanged, which marks the nodes and asks
    // the model to reorder its joints.
    unit.setModelRaw(&built->unit);
    unit.onAttachChanged();
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(g->node(i)->mNeedAnimPos, i < 4 ? 1u : 0u) << "node " << i;
    EXPECT_EQ(built->unit.mRebuildJointOrder, 1) << "the model reorders its joints";
}

TEST(TinyChainUnitTest, TheDependencyListHoldsEachJointOnceInAscendingIndexOrder) {
    // Joint 1 (index 0) parents both strands' roots 2 and 5; joint 7 (index 4) is a reference
    // joint; joint 9 is missing.
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(3, 1, 0, -10, 0).joint(5, 0, 5, 0, 0).joint(7, 255);
    auto built = b.buildUnit();
    built->unit.updateWorldMatrix();
    Chain unit;
    unit.setGroupNum(2);
    setJoints(unit, 0, {2, 3});
    setJoints(unit, 1, {5});
    unit.chainGroup(0)->node(1)->mAttach = Chain::kAttachRefJoint;
    unit.chainGroup(0)->node(1)->mRefJntNo = 7;
    unit.setModel(&built->unit);
    // Joints 2 and 5 share the parent at index 0, which is listed once. Reference joint 7 adds
    // index 4, so two entries remain, and asking for a third gives null.
    ASSERT_EQ(unit.getDependJointNum(), 2u);
    EXPECT_EQ(unit.getDependJoint(0), &built->unit.mpJoint[0]);
    EXPECT_EQ(unit.getDependJoint(1), &built->unit.mpJoint[4]);
    EXPECT_EQ(unit.getDependJoint(2), nullptr);
    // Only each group's first child names them.
    EXPECT_EQ(unit.chainGroup(0)->getDependJointNum(0), 2u);
    EXPECT_EQ(unit.chainGroup(0)->getDependJointNum(1), 0u);

    // Model-collision shapes add their joints: a capsule both, a sphere only its first.
    ChainColRecord records[2] = {};
    records[0].mKind = ChainColRecord::kKindCapsule;
    records[0].mJointNoA = 3;
    // 0x105 with only its low byte kept is 5, the joint at index 3.
    records[0].mJointNoB = 0x105; // only the low byte names the joint
    records[1].mKind = ChainColRecord::kKindSphere;
    records[1].mJointNoA = 1;
    records[1].mJointNoB = 3;
    rChainCollision shapes;
    shapes.mpShapes = records;
    shapes.mShapeNum = 2;
    ASSERT_TRUE(unit.setModelColRes(&shapes));
    // The list is rebuilt here, after the shapes are set. The capsule adds indices 2 and 3, and
    // the sphere's joint 1 is index 0, already present. Merged with 0 and 4, the order is 0, 2, 3,
    // 4.
    unit.onAttachChanged();
    ASSERT_EQ(unit.getDependJointNum(), 4u);
    EXPECT_EQ(unit.getDependJoint(0), &built->unit.mpJoint[0]);
    EXPECT_EQ(unit.getDependJoint(1), &built->unit.mpJoint[2]);
    EXPECT_EQ(unit.getDependJoint(2), &built->unit.mpJoint[3]);
    EXPECT_EQ(unit.getDependJoint(3), &built->unit.mpJoint[4]);
    // The shapes are destroyed before the unit, so the unit lets go of them first. The records are
    // a local array the resource did not allocate, so its pointer and count are cleared too.
    unit.setModelColRes(nullptr);
    shapes.mpShapes = nullptr;
    shapes.mShapeNum = 0;
}

// A refusal returns false and leaves the held resource in place, whereas null is accepted and
// clears it.
TEST(TinyChainUnitTest, OnlyAChainCollisionResourceIsTakenAsModelCollision) {
    Chain unit;
    rChainCollision shapes;
    rCnsTinyChain wrongClass;
    EXPECT_TRUE(unit.setModelColRes(&shapes));
    EXPECT_FALSE(unit.setModelColRes(&wrongClass)) << "refused: its bytes are no shape records";
    EXPECT_EQ(unit.mpModelColRes, &shapes) << "the held one stays";
    EXPECT_TRUE(unit.setModelColRes(nullptr));
    EXPECT_EQ(unit.mpModelColRes, nullptr);
    // Starting from 7 shows that the count is written as zero even when there are no records to
    // return.
    u32 count = 7;
    EXPECT_EQ(unit.modelColRecords(&count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(TinyChainUnitTest, TheSetUpTakesRestLengthsAndAxesFromTheJointsAndSkipsMissingOnes) {
    // Joint 3's offset is zero, so node 1 (joint 2) gets the default rest axis.
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(3, 1, 0, 0, 0).joint(4, 2, 0, 0, -6);
    auto built = b.buildUnit();
    // The rest lengths are measured from mTrans, so the offsets under test are written there
    // directly.
    built->unit.mpJoint[1].mTrans = {0, -10, 0, 0};
    built->unit.mpJoint[3].mTrans = {0, 0, -6, 0};
    built->unit.updateWorldMatrix();
    Chain unit;
    unit.setGroupNum(1);
    // Node 2 names joint 9, which the model lacks.
    setJoints(unit, 0, {1, 2, 9, 4});
    Chain::cChainGroup* g = unit.chainGroup(0);
    g->node(1)->mRestAxis = {0, 0, 1, 0};
    g->node(1)->mRestLength = 77.0f; // node 2's joint is missing: kept
    g->node(2)->mRestLength = 55.0f;
    unit.setModelRaw(&built->unit);
    g->mAttached = 1;
    unit.mModelScale = 2.0f;
    // A node's rest length is the offset of the next node's joint times the scale. Node 0 gets 10
    // times 2, or 20. Node 1 keeps 77 because joint 9 is missing. Node 2 lacks its own joint but
    // the next one exists, so its 55 becomes 6 times 2, or 12. The total is 20 plus 12; the kept
    // 77 is not counted.
    g->onAttached();
    EXPECT_FLOAT_EQ(g->node(0)->mRestLength, 20.0f) << "|mTrans| at the model's scale";
    EXPECT_FLOAT_EQ(g->node(0)->mRestAxis.y, -1.0f) << "toward the next joint's offset";
    EXPECT_FLOAT_EQ(g->node(1)->mRestLength, 77.0f);
    EXPECT_FLOAT_EQ(g->node(1)->mRestAxis.z, 1.0f) << "the next joint is missing: kept";
    EXPECT_FLOAT_EQ(g->node(2)->mRestLength, 12.0f);
    EXPECT_FLOAT_EQ(g->mTotalLength, 32.0f);
    EXPECT_FLOAT_EQ(g->node(3)->mMat.m[3][2], built->unit.mpJoint[3].mWmat.m[3][2]);

    // A zero offset gives the default axis.
    setJoints(unit, 0, {1, 2, 3});
    // Node 1 is now followed by joint 3, which exists but has a zero offset and so no direction.
    // The axis kept from before is replaced by plus y, unlike the missing-joint case above.
    g->mAttached = 1;
    g->onAttached();
    EXPECT_EQ(g->node(1)->mRestAxis.x, 0.0f);
    EXPECT_EQ(g->node(1)->mRestAxis.y, 1.0f);
    EXPECT_EQ(g->node(1)->mRestAxis.z, 0.0f);
}

TEST(TinyChainUnitTest, PerAxisScaleTakesWorldDistancesAndSkipsAParentlessJoint) {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(7, 255, 0, 0, 0);
    auto built = b.buildUnit();
    built->unit.mScale = {1, 3, 1, 0};
    built->unit.updateWorldMatrix();
    Chain unit;
    unit.mAttr = Chain::kAttrPerAxisScale;
    unit.setGroupNum(1);
    setJoints(unit, 0, {1, 2, 7});
    Chain::cChainGroup* g = unit.chainGroup(0);
    // Set before attaching, because setModel runs the set-up that would overwrite it.
    g->node(1)->mRestLength = 4.0f;
    unit.setModel(&built->unit);
    ASSERT_TRUE(g->isPerAxisScale());
    const Matrix44& a = built->unit.mpJoint[0].mWmat;
    const Matrix44& c = built->unit.mpJoint[1].mWmat;
    // Only y is scaled and the strand runs along y. The expected length is read from the two world
    // matrices, so it carries the model's scale without a separate factor.
    const f32 dy = c.m[3][1] - a.m[3][1];
    EXPECT_FLOAT_EQ(g->node(0)->mRestLength, std::fabs(dy));
    EXPECT_FLOAT_EQ(g->node(1)->mRestLength, 4.0f) << "joint 7 has no parent: kept";
}

TEST(TinyChainUnitTest, GroupAndNodePropertiesKeepTheirBitsAndUnits) {
    Chain unit;
    unit.setGroupNum(1);
    Chain::cChainGroup* g = unit.chainGroup(0);
    g->setNodeNum(3);
    DvPropertyList list;
    g->mGroupAttr = 0x21;
    // The two properties share one word: AttrCollision is the low byte and AttrForce the bits
    // above it. Writing 0x12345 drops its 0x45 and keeps the old 0x21, giving 0x012321. Writing
    // 0x1FF to the other then replaces only the low byte with 0xFF.
    propertyOf(list, *g, "AttrForce")->setU32(0x12345);
    EXPECT_EQ(g->mGroupAttr, 0x012321u);
    propertyOf(list, *g, "AttrCollision")->setU32(0x1FF);
    EXPECT_EQ(g->mGroupAttr, 0x0123FFu);
    EXPECT_EQ(propertyOf(list, *g, "AttrForce")->getU32(), 0x012300u);

    Chain::cChainNode* n = g->node(1);
    struct Case {
        f32 degrees, radians;
    };
    // The property is in degrees and the field in radians. 400 degrees is clamped to a full turn,
    // not wrapped to 40.
    for (const Case& c : {Case{90.0f, 1.5707964f}, Case{400.0f, 6.2831855f}}) {
        propertyOf(list, *n, "mAngleLimit")->setF32(c.degrees);
        EXPECT_FLOAT_EQ(n->mAngleLimit, c.radians);
    }
    propertyOf(list, *n, "mAngleLimit")->setF32(90.0f);
    // The sine and cosine are of half the limit, 45 degrees. The table has 4096 steps to a turn,
    // so that is entry 512, and the cosine is read a quarter turn (1024 entries) further on, at
    // 1536.
    EXPECT_FLOAT_EQ(n->mLimitSin, sineTable[512]) << "the table's 45 degrees";
    EXPECT_FLOAT_EQ(n->mLimitCos, sineTable[1536]);
    EXPECT_NEAR(propertyOf(list, *n, "mAngleLimit")->getF32(), 90.0f, 1e-4f);

    // Cleared first so that the flag seen below can only come from the ShapeObject write.
    g->mShapeDirty = 0;
    propertyOf(list, *n, "ShapeObject")->setU32(2);
    EXPECT_EQ(n->ShapeObject, 2);
    EXPECT_EQ(g->mShapeDirty, 1) << "the collision node is rebuilt";
    EXPECT_EQ(g->node(0)->mAttach, Chain::kAttachJoint) << "the root follows its joint";
    EXPECT_EQ(g->node(1)->mAttach, Chain::kAttachFree);
}

TEST(TinyChainUnitTest, AWarpCarriesEveryNodeRigidlyIntoTheNewModelFrame) {
    Chain unit;
    unit.setGroupNum(1);
    Chain::cChainGroup* g = unit.chainGroup(0);
    g->setNodeNum(2);
    g->node(1)->setPosition({11, 2, 3, 0});
    g->node(1)->mPrevPos = {10, 0, 0, 0};
    g->node(1)->mMat.m[0][0] = 5.0f;
    Matrix44 from = kTinyChainIdentity;
    from.m[3][0] = 10.0f;
    // A quarter turn about y, then moved to (0, 0, 100): x goes to -z.
    Matrix44 to = kTinyChainIdentity;
    to.m[0][0] = 0.0f;
    to.m[0][2] = -1.0f;
    to.m[2][0] = 1.0f;
    to.m[2][2] = 0.0f;
    to.m[3][2] = 100.0f;
    // The point is taken into the old frame and out through the new one: (11, 2, 3) less (10, 0,
    // 0) is (1, 2, 3), the quarter turn makes it (3, 2, -1), and the move gives (3, 2, 99). The
    // previous position starts on the old origin and lands on the new one, (0, 0, 100).
    unit.warp(from, to);
    const Vector4 p = g->node(1)->position();
    EXPECT_NEAR(p.x, 3.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 99.0f, 1e-5f);
    // A position is a matrix row with w 1, while the previous position keeps w 0. The warp must
    // preserve both.
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_NEAR(g->node(1)->mPrevPos.z, 100.0f, 1e-5f);
    EXPECT_EQ(g->node(1)->mPrevPos.w, 0.0f);
    EXPECT_EQ(g->node(1)->mMat.m[0][0], 5.0f) << "rotations stay";
}

TEST(TinyChainUnitTest, ColliderContactsPushTheNodeOfTheirEntry) {
    Chain unit;
    unit.setGroupNum(1);
    Chain::cChainGroup* g = unit.chainGroup(0);
    g->setNodeNum(3);
    g->node(0)->ShapeObject = 2;
    g->node(2)->ShapeObject = 1;
    // The contact handler finds its group through the collision node's user object, so this must
    // be set before any hit is reported.
    g->mCollisionNode.setUserDataObject(g);
    GeomContact contact;
    contact.normal = {0, 1, 0, 0};
    contact.distance = 0.5f; // the collider hands the depth positive
    // The last argument is the entry, which is also the node index. Node 0 is a capsule reaching
    // to node 1, so both receive the push, stored with the opposite sign of the depth: 0.5 along y
    // becomes -0.5.
    unit.onColliderHit(0, &g->mCollisionNode, &contact, 0);
    EXPECT_FLOAT_EQ(g->node(0)->mPush.y, -0.5f);
    EXPECT_FLOAT_EQ(g->node(1)->mPush.y, -0.5f) << "a capsule pushes both ends";
    EXPECT_EQ(g->node(1)->mHitFlags, Chain::kHitCollider);
    unit.onColliderHit(0, &g->mCollisionNode, &contact, 2);
    EXPECT_FLOAT_EQ(g->node(2)->mPush.y, -0.5f);
    // A nonzero first argument marks a call to skip, and entry 3 is one past the last of three
    // nodes. Node 2 must keep the single push it already has.
    unit.onColliderHit(1, &g->mCollisionNode, &contact, 2);
    unit.onColliderHit(0, &g->mCollisionNode, &contact, 3);
    EXPECT_FLOAT_EQ(g->node(2)->mPush.y, -0.5f) << "skipped calls and entries past the nodes do nothing";
    g->mCollisionNode.setUserDataObject(nullptr);
}

TEST(TinyChainUnitTest, AnOriginShiftMovesNodesAndTheTransParentMatrix) {
    Chain unit;
    unit.setGroupNum(1);
    Chain::cChainGroup* g = unit.chainGroup(0);
    g->setNodeNum(1);
    g->node(0)->setPosition({1, 1, 1, 0});
    Vector3 offset{10, 0, -5, 0}, origin{};
    // The offset is added to what is stored: 1 plus 10 is 11. The previous position, which
    // setPosition left at zero, goes to -5 in z, and the identity matrix gains a translation of 10
    // in x.
    unit.shiftOrigin(offset, origin);
    EXPECT_FLOAT_EQ(g->node(0)->position().x, 11.0f);
    EXPECT_FLOAT_EQ(g->node(0)->mPrevPos.z, -5.0f);
    EXPECT_FLOAT_EQ(unit.mTransParentMat.m[3][0], 10.0f);
}

// The entries of other nodes a probe met, through the collider's immediate test.
std::vector<u32> gUnitTestProbeEntries;
// The collider takes a plain function, so the hits go into a file-level vector instead of a
// capture. Kinds other than a contact are ignored.
void unitTestProbeHit(DvObject*, u32 kind, nCollision::cCollisionNode*, nCollision::cCollisionNode*, GeomContact*,
                      u32, u32, u32, u32 j, u32) {
    if (kind == sCollision::Collider::kContact)
        gUnitTestProbeEntries.push_back(j);
}

TEST(TinyChainUnitTest, TheMoveRegistersAttachedPassiveGroupsWithTheColliderOneEntryANode) {
    // The test runs with its own collision system, so the global instance is remembered here. The
    // inner block destroys that system before the pointer is put back.
    sCollision* const before = sCollision::spInstance;
    {
        auto system = std::make_unique<sCollision>();
        sCollision::Collider* collider = system->collider();
        ASSERT_NE(collider, nullptr);
        auto built = strandModel();
        struct Case {
            const char* name;
            u32 groupAttr;
            bool attached;
            std::vector<u32> entries;
        };
        // Only a group that is both passive and attached is expected to be met by the probe; each
        // other case lacks one of the two conditions.
        const Case cases[] = {
            {"passive and attached", Chain::kGroupPassiveCollider, true, {2}},
            {"not passive", Chain::kGroupActiveCollider, true, {}},
            {"detached", Chain::kGroupPassiveCollider, false, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Chain unit;
            unit.setGroupNum(1);
            setJoints(unit, 0, {1, 2, 3});
            Chain::cChainGroup* g = unit.chainGroup(0);
            g->mGroupAttr = c.groupAttr;
            g->mColType = 0x1;
            // The empty shape still takes its place in the list, so node 2 stays entry 2 and does
            // not slide down to 1.
            g->node(1)->setShapeObject(0); // an empty entry: only node 2's sphere is met below
            if (c.attached)
                unit.setModel(&built->unit);
            // The order matters: the move hands the group to the collider, the pass takes it in,
            // and only then can the probe meet it.
            unit.move();
            collider->runPass();
            // A probe at node 2 (y -20), reaching node 1's entry place too.
            DvGeomSphere sphere;
            sphere.mSphere = {Float3{0.0f, -20.0f, 0.0f}, 1.0f};
            sCollision::Node probe(&sphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
            probe.mGroup = 0x40000000u;
            // The vector is shared by the cases, so hits of the previous one are dropped first.
            gUnitTestProbeEntries.clear();
            // The collider calls back only with a user object.
            collider->testNodeNow(&probe, 0x1, static_cast<s32>(collider->passCounter() - 1), &unit,
                                  &unitTestProbeHit, nullptr, nullptr, 0, nCollision::kNodeTestContact);
            const std::vector<u32> entries(gUnitTestProbeEntries.begin(), gUnitTestProbeEntries.end());
            // Entry k is node k; one contact of the pair, or two when the test reports both sides.
            EXPECT_EQ(entries.empty(), c.entries.empty());
            for (u32 e : entries)
                EXPECT_EQ(e, c.entries.front());
            unit.detach();
        }
    }
    sCollision::spInstance = before;
}

} // namespace
