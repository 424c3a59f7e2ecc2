// The full-body IK model's classes, properties, node table, target and resource handling, joint
// assignment and life, and the look-at axis setters it drives.
#include "engine/core/reflection/property_list.h"
#include "engine/model/fbik/tests/fbik_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace fbik_model_test {

using namespace fbik_test;
using Fbik = uFullbodyIKHuman2;

// Checks the IK model from the outside: class records, property lists, node table, and how target,
// setting and joints are tied together. The early tests use bare objects, and the later ones start
// from FbikRig, whose model already has a target and a setting. A setting entry pairs an IK joint
// number with a target joint number; assigning it marks a node, and the node-matrix constraint of
// the same index hangs on the target's joint. The tests follow that chain in both directions:
// links made by a new target or setting, and links removed when the target dies or the model is
// killed. The IK numbers are not node indexes, so the tests convert between the two throughout.
TEST(FbikClassesTest, EveryRowIsMadeByNameUnderItsParent) {
    struct Row {
        const char* name;
        DvDTI* record;
        DvDTI* parent;
    } const rows[] = {
        {"uFullbodyIKHuman2::Node", &Fbik::Node::sDTI, &DvObject::sDTI},
        {"uFullbodyIKHuman2::uCnsFBIKMatrix", &Fbik::uCnsFBIKMatrix::sDTI, &uConstraint::sDTI},
        {"uFullbodyIKHuman2::uCnsUpVectorCalc", &Fbik::uCnsUpVectorCalc::sDTI, &uConstraint::sDTI},
        {"uFullbodyIKHuman2", &Fbik::sDTI, &uModel::sDTI},
        {"rFBIKSetting", &rFBIKSetting::sDTI, &cResource::sDTI},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The lookup starts at the root record, so a class is found only if its record is linked
        // into the tree under exactly this name.
        DvDTI* found = DvDTI::findByName(row.name, &DvDTI::rootRecord);
        ASSERT_EQ(found, row.record);
        EXPECT_EQ(found->parent(), row.parent);
        // The caller owns what newInstance returns, so each row's object is deleted at the end of
        // its pass.
        std::unique_ptr<DvObject> made(found->newInstance());
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isKindOf(row.record));
    }
}

TEST(FbikClassesTest, ANewModelHasTheDefaultsAndTheNodeTable) {
    Fbik unit;
    EXPECT_EQ(unit.mPri, 10000u);
    EXPECT_EQ(unit.mIteration, 30u);
    EXPECT_FLOAT_EQ(unit.mUpperBodyRotRate, 0.4f);
    EXPECT_FLOAT_EQ(unit.mWaistHeightLimit, 30.0f);
    EXPECT_FLOAT_EQ(unit.mSpine0RotRate, 4.0f);
    EXPECT_TRUE(unit.mUseSpineRot);
    EXPECT_TRUE(unit.mUpdateTargetModel);
    EXPECT_EQ(unit.getTargetModel(), nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    // The position is the node index and the value its IK joint number. Node 3 has number 13, for
    // example, while number 3 belongs to node 23. Index and number must never be swapped.
    const u32 numbers[Fbik::kNodeNum] = {0,  11, 12, 13, 21, 22, 23, 30, 31, 32, 40, 41, 42, 51,
                                         50, 10, 20, 60, 61, 62, 63, 64, 1,  3,  2,  70, 255};
    for (u32 k = 0; k < Fbik::kNodeNum; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Fbik::fbikJointNoOfNode(k), numbers[k]);
        EXPECT_EQ(unit.mNode[k].mFBIKJntNo, numbers[k]);
        EXPECT_EQ(unit.mFBIKMatrix[k].mFBIKJntNo, numbers[k]);
        EXPECT_FALSE(unit.mNode[k].mAssigned);
        EXPECT_EQ(unit.mNode[k].mJntNo, 255u);
        EXPECT_FLOAT_EQ(unit.mNode[k].mBlend, 1.0f);
        // The way back is checked here for the 26 nodes with a number of their own: node 4 holds
        // 21, and 21 leads back to 4. The last node's 255 is covered by the loop over other
        // numbers below.
        if (k < 26) {
            EXPECT_EQ(Fbik::nodeOfFbikJointNo(numbers[k]), k);
        }
    }
    // An index just past the table gives 255, the same value the last node holds.
    EXPECT_EQ(Fbik::fbikJointNoOfNode(27), 255u);
    // Numbers that no node owns, however large, lead to node 26, so the result can still be used
    // as an index into mNode.
    for (u32 other : {4u, 14u, 52u, 65u, 71u, 255u, 1000u})
        EXPECT_EQ(Fbik::nodeOfFbikJointNo(other), 26u) << other;
    // Effector slots have an order of their own. Slots 0 to 3 are the limb ends (nodes 3, 6, 9 and
    // 12, numbers 13, 23, 32 and 42), slot 4 is node 0, and slot 5 is node 25 with number 70.
    const u32 effectors[] = {3, 6, 9, 12, 0, 25};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(unit.getEffectorJoint(i), &unit.mNode[effectors[i]]) << i;
    EXPECT_EQ(unit.getEffectorJoint(6), nullptr);
    EXPECT_EQ(unit.getJointAssign(23), &unit.mNode[23]);
    // The assignable nodes stop at 23. Nodes 24 to 26 exist in mNode, but this getter gives null
    // from 24 on.
    EXPECT_EQ(unit.getJointAssign(24), nullptr);
}

// One expected property. The flags are written in their place in the full word, so they must go
// through attributesOf before they can be compared with attributes().
struct Entry {
    const char* name;
    PropertyType type;
    u32 flags; // the high half of the flag word
};

// Compares a run of the list that begins at from. Entries beyond the run go unnoticed, which is
// why the callers compare the total count first. The ASSERT keeps getAt inside the list, but it
// leaves only this helper, not the calling test.
void expectEntries(const DvPropertyList& list, u32 from, const Entry* want, u32 count) {
    ASSERT_GE(list.count(), from + count);
    for (u32 i = 0; i < count; ++i) {
        const DvProperty* entry = list.getAt(from + i);
        SCOPED_TRACE(::testing::Message() << i << " " << want[i].name);
        EXPECT_STREQ(entry->mName, want[i].name);
        // A custom type has no fixed number to compare with; any value from 128 up is accepted.
        if (want[i].type == PropertyType::Custom)
            EXPECT_GE(entry->type(), 128u);
        else
            EXPECT_EQ(entry->type(), static_cast<u32>(want[i].type));
        EXPECT_EQ(entry->attributes(), attributesOf(want[i].flags));
    }
}

TEST(FbikPropertiesTest, TheModelListsItsEntriesBeforeTheModelUnits) {
    using PT = PropertyType;
    Fbik unit;
    DvPropertyList base;
    // The qualified call skips the override, so this list holds the base entries alone and gives
    // the number to add to the expected rows.
    unit.uModel::registerProperties(&base);
    DvPropertyList list;
    unit.registerProperties(&list);
    // The order is part of the check. Pages and groups are opened and closed by position, and the
    // closing entries have empty names, so a moved row would land in another group. "RCollar
    // Limit", for instance, lies inside "Collar Option", which lies inside "Parameters".
    const Entry want[] = {
        {"mpTargetModel", PT::ClassRef, 0x900000},
        {"mpResource", PT::Custom, 0x800000},
        {"Parameters", PT::PageBegin, 0x20000},
        {"mPri", PT::U32, 0x8000000},
        {"mIteration", PT::U32, 0x8000000},
        {"mUpperBodyRotRate", PT::F32, 0x8000000},
        {"mUpperBodyTransRate", PT::F32, 0x8000000},
        {"mUpperBodySyncRate", PT::F32, 0x8000000},
        {"mLowerBodyRotRate", PT::F32, 0x8000000},
        {"mLowerBodyTransRate", PT::F32, 0x8000000},
        {"mLowerBodySyncRate", PT::F32, 0x8000000},
        {"mHeadLookAtRate", PT::F32, 0x8000000},
        {"mUpperBodyLookAtRate", PT::F32, 0x8000000},
        {"mLowerBodyLookAtRate", PT::F32, 0x8000000},
        {"mWaistHeightLimit", PT::F32, 0x8000000},
        {"mSpineHandleLength", PT::F32, 0x8000000},
        {"Collar Option", PT::PageBegin, 0x60000},
        {"mRCollarRotBlend", PT::F32, 0},
        {"mLCollarRotBlend", PT::F32, 0},
        {"RCollar Limit", PT::Group, 0x60000},
        {"mRCollarUpBlend", PT::F32, 0},
        {"mRCollarDownBlend", PT::F32, 0},
        {"mRCollarFrontBlend", PT::F32, 0},
        {"mRCollarBackBlend", PT::F32, 0},
        {"", PT::GroupEnd, 0x20000},
        {"LCollar Limit", PT::Group, 0x60000},
        {"mLCollarUpBlend", PT::F32, 0},
        {"mLCollarDownBlend", PT::F32, 0},
        {"mLCollarFrontBlend", PT::F32, 0},
        {"mLCollarBackBlend", PT::F32, 0},
        {"", PT::GroupEnd, 0x20000},
        {"", PT::PageEnd, 0x20000},
        {"Spine Option", PT::PageBegin, 0x60000},
        {"mUseSpineRot", PT::Bool, 0},
        {"mSpineUpperRotRate", PT::F32, 0},
        {"mSpine0RotRate", PT::F32, 0},
        {"mSpine1RotRate", PT::F32, 0},
        {"mSpine2RotRate", PT::F32, 0},
        {"mSpine3RotRate", PT::F32, 0},
        {"mSpine4RotRate", PT::F32, 0},
        {"", PT::PageEnd, 0x20000},
        {"mLookAtWorldCoordRot", PT::Bool, 0},
        {"", PT::PageEnd, 0x20000},
        {"mUpdateTargetModel", PT::Bool, 0x8000000},
        {"Effector", PT::Group, 0x60000},
        {"EffectorJoint", PT::ClassRef, 0xA00000},
        {"", PT::GroupEnd, 0x20000},
        {"JointAssignInfo", PT::Group, 0x20000},
        {"JointAssign", PT::ClassRef, 0xA10000},
        {"", PT::GroupEnd, 0x20000},
        {"Constraint", PT::Group, 0x20000},
        {"mRArm", PT::Class, 0x20000},
        {"mLArm", PT::Class, 0x20000},
        {"mRLeg", PT::Class, 0x20000},
        {"mLLeg", PT::Class, 0x20000},
        {"mLookAt", PT::Class, 0x20000},
        {"", PT::GroupEnd, 0x20000},
        {"mState", PT::U32, 0x10000},
    };
    ASSERT_EQ(list.count(), base.count() + std::size(want));
    expectEntries(list, 0, want, std::size(want));
    // The base class's first entry must come directly after the last row above, which shows that
    // the model registers its own entries first. The constraints further down do it the other way
    // round.
    EXPECT_STREQ(list.getAt(std::size(want))->mName, base.getAt(0)->mName);
}

TEST(FbikPropertiesTest, TheNodeListsAreFixedAndReadOnly) {
    Fbik unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    // firstNode is the node expected at element 0. For "EffectorJoint" that is node 3, since
    // effector slot 0 is node 3 and not node 0.
    struct Case {
        const char* name;
        u32 count;
        u32 firstNode;
    } const cases[] = {{"EffectorJoint", 6, 3}, {"JointAssign", 24, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvProperty* entry = list.find(PropertyType::ClassRef, c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getCount(), c.count);
        // The count is fixed by the model: a write of 2 is ignored and 6 or 24 is still read back.
        entry->setCount(2);
        EXPECT_EQ(entry->getCount(), c.count);
        // mIndex picks the element that getObject and setObject work on, so it has to be set
        // before either call.
        entry->mIndex = 0;
        EXPECT_EQ(entry->getObject(), &unit.mNode[c.firstNode]);
        // Writing an element leaves the node in its place.
        entry->setObject(&unit.mNode[20]);
        EXPECT_EQ(entry->getObject(), &unit.mNode[c.firstNode]);
        // The last element is read too, so that a count larger than the getter's range would show
        // up as null.
        entry->mIndex = c.count - 1;
        EXPECT_NE(entry->getObject(), nullptr);
    }
}

TEST(FbikPropertiesTest, NodesAndConstraintsListTheirFields) {
    using PT = PropertyType;
    Fbik::Node node;
    DvPropertyList nodeList;
    node.registerProperties(&nodeList);
    const Entry nodeWant[] = {
        {"mActive", PT::Bool, 0},
        {"mBlend", PT::F32, 0},
        {"mEff", PT::Matrix44, 0},
        {"mWMat", PT::Matrix44, 0},
        {"mOrgMat", PT::Matrix44, 0},
        {"mJntNo", PT::U32, 0x10000},
        {"mFBIKJntNo", PT::U32, 0x10000},
        {"mAssigned", PT::Bool, 0x10000},
        {"mRotate", PT::Bool, 0},
        {"mEffOffset", PT::Vector3, 0},
        {"mpEffTgtModel", PT::ClassRef, 0x900000},
        {"mEffTgtJntNo", PT::U32, 0},
        {"mEffTgtAlign", PT::Bool, 0},
        {"mResist", PT::F32, 0},
    };
    // The exact count shows that a node lists these fields and nothing from a base class.
    ASSERT_EQ(nodeList.count(), std::size(nodeWant));
    expectEntries(nodeList, 0, nodeWant, std::size(nodeWant));

    Fbik::uCnsFBIKMatrix matrix;
    DvPropertyList cnsBase;
    // Calls the base version on the same object, to learn how many entries come from uConstraint.
    static_cast<uConstraint&>(matrix).uConstraint::registerProperties(&cnsBase);
    DvPropertyList matrixList;
    matrix.registerProperties(&matrixList);
    const Entry matrixWant[] = {
        {"Joint", PT::S32, 0x800000},
        {"mMat", PT::Matrix44, 0},
        {"mJoint", PT::U32, 0x10000},
        {"mFBIKJntNo", PT::U32, 0x10000},
    };
    ASSERT_EQ(matrixList.count(), cnsBase.count() + std::size(matrixWant));
    // A constraint lists the base entries first, so its own rows start at cnsBase.count().
    expectEntries(matrixList, cnsBase.count(), matrixWant, std::size(matrixWant));

    Fbik::uCnsUpVectorCalc up;
    DvPropertyList upList;
    up.registerProperties(&upList);
    const Entry upWant[] = {{"Joint", PT::S32, 0x800000}, {"mJoint", PT::U32, 0x10000}};
    // The base count taken from the matrix constraint serves here as well, because both classes
    // derive directly from uConstraint.
    ASSERT_EQ(upList.count(), cnsBase.count() + std::size(upWant));
    expectEntries(upList, cnsBase.count(), upWant, std::size(upWant));
}

// A stand-alone node-matrix constraint: "Joint" without a model stores the number and attaches
// nothing; switched on without an owner it leaves the joint alone.
TEST(FbikPropertiesTest, AStandAloneNodeMatrixConstraintKeepsItsJointAndDoesNothing) {
    // Made through its class record, as a tool would make it by name, so no model has filled in
    // its owner.
    std::unique_ptr<DvObject> made(Fbik::uCnsFBIKMatrix::sDTI.newInstance());
    auto& cns = static_cast<Fbik::uCnsFBIKMatrix&>(*made);
    DvPropertyList list;
    cns.registerProperties(&list);
    DvProperty* joint = list.find(PropertyType::S32, "Joint");
    ASSERT_NE(joint, nullptr);
    joint->setU32(7);
    EXPECT_EQ(cns.mJoint, 7u);
    EXPECT_EQ(joint->getU32(), 7u);
    EXPECT_EQ(cns.mpParentJnt, nullptr);
    EXPECT_EQ(cns.getResource(), nullptr);

    uModel::Joint target;
    // Gives the joint a translation, so that a constraint writing zero or an identity matrix would
    // show in the byte comparison below.
    target.mWmat.m[3][0] = 4.0f;
    const Matrix44 before = target.mWmat;
    cns.mEnable = 1;
    cns.apply(&target, nullptr);
    EXPECT_EQ(std::memcmp(&target.mWmat, &before, sizeof before), 0);
}

TEST(FbikLookAtAxesTest, DirectionAndUpWriteTheirBitsOfTheAxisWord) {
    // Codes 0 to 5 stand for +X, +Y, +Z, -X, -Y, -Z. Ahead sets 0x10, 0x20 or 0x40 for the axis
    // and adds 0x80 when negative; up sets 0x001, 0x102 or 0x204 and adds 0x008 when negative. For
    // {3, 5} that is 0x90 | 0x20C = 0x29C. The two sets of bits do not overlap, so either setter
    // can run first.
    struct Case {
        u8 dir, up;
        u32 word;
    } const cases[] = {
        {2, 1, 0x142}, // +Z ahead, +Y up
        {3, 5, 0x29C}, // -X ahead (0x90), -Z up (0x20C)
        {0, 4, 0x11A}, // +X ahead (0x10), -Y up (0x10A)
        {1, 0, 0x021}, // +Y ahead (0x20), +X up (0x001)
        {5, 3, 0x0C9}, // -Z ahead (0xC0), -X up (0x009)
        {4, 2, 0x2A4}, // -Y ahead (0xA0), +Z up (0x204)
    };
    uCnsLookAt look;
    // Start from a word that holds other codes, so that each case shows its own bits.
    look.setDir(3);
    look.setUp(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.dir) << " " << int(c.up));
        look.setDir(c.dir);
        look.setUp(c.up);
        EXPECT_EQ(look.getAxisWord(), c.word);
        EXPECT_EQ(look.mDir, c.dir);
        EXPECT_EQ(look.mUp, c.up);
    }
    // A code above 5 is kept in mDir or mUp but has no bits of its own, so the word stays at the
    // last valid pair, here 0x142. After such a call the field and the word no longer agree.
    look.setDir(2);
    look.setUp(1);
    look.setDir(7);
    EXPECT_EQ(look.mDir, 7u);
    EXPECT_EQ(look.getAxisWord(), 0x142u);
    look.setUp(9);
    EXPECT_EQ(look.mUp, 9u);
    EXPECT_EQ(look.getAxisWord(), 0x142u);
}

TEST(FbikSetupTest, TheSkeletonsConstraintsAreBoundToTheirJoints) {
    FbikRig rig;
    Fbik& unit = *rig.fbik;
    // The head looks along +Z with +Y up.
    EXPECT_EQ(unit.mLookAt.getAxisWord(), 0x142u);
    EXPECT_EQ(unit.mLookAt.mpParentJnt, unit.getJoint(51));
    // The joints run from the limb's root to its end. The constraint hangs on the first of them
    // and lists all three.
    struct Limb {
        uCnsIK* ik;
        u8 joints[3];
        s32 dir, up;
    } const limbs[] = {
        {&unit.mRArm, {11, 12, 13}, 3, 5},
        {&unit.mLArm, {21, 22, 23}, 0, 5},
        {&unit.mRLeg, {30, 31, 32}, 4, 2},
        {&unit.mLLeg, {40, 41, 42}, 4, 2},
    };
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Limb& l = limbs[i];
        EXPECT_EQ(l.ik->mDir, l.dir);
        EXPECT_EQ(l.ik->mUp, l.up);
        EXPECT_EQ(l.ik->Pri, 1000u);
        EXPECT_EQ(l.ik->mJointNum, 3);
        for (u32 j = 0; j < 3; ++j)
            EXPECT_EQ(l.ik->mJointInfo[j].mJntNo, l.joints[j]);
        EXPECT_EQ(l.ik->mpParentJnt, unit.getJoint(l.joints[0]));
        // The helpers stand in the same order as the limbs, which is why mLimb equals i. Their
        // priority of 800 against the limb's 1000 goes with their earlier place in the joint's
        // list.
        const Fbik::uCnsUpVectorCalc& up = unit.mUpVectorCalc[i];
        EXPECT_EQ(up.mpParentJnt, unit.getJoint(l.joints[0]));
        EXPECT_EQ(up.Pri, 800u);
        EXPECT_EQ(up.mpIK, l.ik);
        EXPECT_EQ(up.mLimb, i);
        EXPECT_EQ(up.mpFBIK, &unit);
        // The helper runs before the limb on their shared joint.
        EXPECT_EQ(up.mpNextCns, l.ik);
    }
    // Entries 0 to 8 apply both translation and rotation. Entries 9 to 14 apply rotation only; of
    // these, 9 to 12 sit on the limb ends 13, 23, 32 and 42 and have priority 1200, above the
    // limbs' 1000. The loop's conditions depend on this order.
    const u8 joints[15] = {2, 0, 1, 3, 60, 61, 62, 63, 64, 13, 23, 32, 42, 10, 20};
    for (u32 m = 0; m < 15; ++m) {
        SCOPED_TRACE(m);
        const uCnsMatrix& c = unit.mCnsMatrix[m];
        EXPECT_EQ(c.Joint, joints[m]);
        EXPECT_EQ(c.mpParentJnt, unit.getJoint(joints[m]));
        EXPECT_EQ(c.Pri, m >= 9 && m <= 12 ? 1200u : 1000u);
        EXPECT_EQ(c.mApplyTrans, m >= 9 ? 0 : 1);
        EXPECT_EQ(c.mApplyRot, 1);
    }
    // Every node-matrix constraint sits on its target joint, switched off, after the others.
    for (u32 k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        const Fbik::uCnsFBIKMatrix& c = unit.mFBIKMatrix[k];
        // The node index is first turned into its IK number, and the rig then finds the target
        // joint for that number: k = 3 gives 13.
        EXPECT_EQ(c.mpParentJnt, &rig.targetJoint(static_cast<u8>(Fbik::fbikJointNoOfNode(k))));
        EXPECT_EQ(c.mEnable, 0);
        EXPECT_EQ(c.Pri, 10000u);
        EXPECT_EQ(c.mpFBIK, &unit);
    }
}

TEST(FbikTargetTest, ATargetThatDoesNotMoveEarlierIsRefused) {
    FbikRig rig;
    Fbik& unit = *rig.fbik;
    // Numbered by the same function as the rig's target, so every IK number can be found in it as
    // well.
    model_fixtures::JointTableUnit other(model_fixtures::fbikTargetModJoints(&targetNumber));
    struct Case {
        const char* what;
        uModel* model;
        u32 line;
    } const cases[] = {
        {"null", nullptr, 0},
        {"the same move line", &other.unit, 2},
        {"a later move line", &other.unit, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.model != nullptr)
            c.model->setMoveLine(c.line);
        // A refused call has to leave the old target and its joint links untouched, so both are
        // checked. Null is refused too, which means that this setter cannot be used to detach a
        // target.
        unit.setTargetModel(c.model);
        EXPECT_EQ(unit.getTargetModel(), &rig.target.unit);
        EXPECT_EQ(unit.mFBIKMatrix[3].mpParentJnt, &rig.targetJoint(13));
    }
    // Through the property as well.
    DvPropertyList list;
    // The property must follow the same rules as the setter: null is ignored, a valid model is
    // taken.
    unit.registerProperties(&list);
    DvProperty* target = list.find(PropertyType::ClassRef, "mpTargetModel");
    ASSERT_NE(target, nullptr);
    target->setObject(nullptr);
    EXPECT_EQ(target->getObject(), &rig.target.unit);
    // An earlier line is taken, and the resource assigns the new model's joints.
    other.unit.setMoveLine(0);
    target->setObject(&other.unit);
    EXPECT_EQ(unit.getTargetModel(), &other.unit);
    EXPECT_EQ(unit.mFBIKMatrix[3].mpParentJnt, other.unit.getJoint(targetNumber(13)));
}

TEST(FbikResourceTest, EntriesAssignByNumberAndCopyByPosition) {
    FBIKSettingRecord r = fullAssignment();
    // The values differ from the defaults (30 for both the iterations and the waist limit), so a
    // field that was not copied would show.
    r.mIteration = 7;
    r.mWaistHeightLimit = -2.0f;
    // The record keeps the spine rates in an array, the model in separate fields: element 4
    // arrives in mSpine4RotRate.
    r.mSpineRotRate[4] = 9.0f;
    r.mLCollarBackBlend = 0.125f;
    r.mJointAssign[3].mEffOffset[2] = 10.0f;
    r.mJointAssign[3].mRotate = 1;
    // Entry 20 names the left collar's joint: the node of number 20 (16) is assigned, while the
    // offset goes to node 20 (spine 3) by position.
    r.mJointAssign[20].mFBIKJntNo = 20;
    r.mJointAssign[20].mJntNo = targetNumber(20);
    r.mJointAssign[20].mEffOffset[0] = 3.0f;
    r.mJointAssign[16].mJntNo = 255; // an empty entry changes nothing
    FbikRig rig(r);
    Fbik& unit = *rig.fbik;
    EXPECT_EQ(unit.mIteration, 7u);
    EXPECT_FLOAT_EQ(unit.mWaistHeightLimit, -2.0f);
    EXPECT_FLOAT_EQ(unit.mSpine4RotRate, 9.0f);
    EXPECT_FLOAT_EQ(unit.mLCollarBackBlend, 0.125f);
    EXPECT_FLOAT_EQ(rig.node(3).mEffOffset.z, 10.0f);
    EXPECT_TRUE(rig.node(3).mRotate);
    // Entry 16 was emptied, so only entry 20 can have assigned this node. An entry's joint number
    // therefore goes to the node that owns its IK number, while its offset goes to the node at its
    // own position.
    EXPECT_TRUE(rig.node(16).mAssigned);
    EXPECT_EQ(rig.node(16).mJntNo, targetNumber(20));
    EXPECT_FALSE(rig.node(20).mAssigned) << "spine 3's only entry was taken by the collar";
    EXPECT_FLOAT_EQ(rig.node(20).mEffOffset.x, 3.0f);
    EXPECT_FLOAT_EQ(rig.node(16).mEffOffset.x, 0.0f);
    // The unit holds one reference; null lets it go and keeps every setting and assignment.
    EXPECT_EQ(rig.setting->mRefCount, 2);
    unit.setResource(nullptr);
    EXPECT_EQ(rig.setting->mRefCount, 1);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mIteration, 7u);
    EXPECT_TRUE(rig.node(3).mAssigned);
}

TEST(FbikResourceTest, AJointNumberOutsideTheTableAssignsTheModelNode) {
    FbikRig rig;
    Fbik& unit = *rig.fbik;
    // No node owns 99, so the lookup falls back to node 26. The node takes the target joint as
    // usual, and its constraint remembers 99 as it was passed in.
    unit.assignJoint(targetNumber(0), 99);
    EXPECT_TRUE(rig.node(26).mAssigned);
    EXPECT_EQ(rig.node(26).mJntNo, targetNumber(0));
    EXPECT_EQ(unit.mFBIKMatrix[26].mFBIKJntNo, 99u);
    // A number the target lacks assigns nothing.
    rig.node(13).mAssigned = false;
    // The rig had already assigned this node, so the flag is cleared first; otherwise it would be
    // true whether or not the call did anything. The first argument is the target's joint number,
    // the second the IK number.
    unit.assignJoint(7, 51);
    EXPECT_FALSE(rig.node(13).mAssigned);
}

TEST(FbikResourceTest, WithoutAnAssignedLimbOrRootTheFrameNeverRuns) {
    // Tries the root node 0 and two limb ends, node 3 (number 13) and node 12 (number 42), each
    // missing on its own.
    for (u32 node : {0u, 3u, 12u}) {
        SCOPED_TRACE(node);
        FBIKSettingRecord r = fullAssignment();
        // 255 marks an entry as empty, so the node with this index stays unassigned.
        r.mJointAssign[node].mJntNo = 255;
        FbikRig rig(r);
        EXPECT_FALSE(rig.node(node).mAssigned);
        // A marker value: a frame that ran would replace it. The target is also moved, so that a
        // copied placement would be seen.
        rig.fbik->mState = 0xBAD;
        rig.target.unit.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
        rig.frame();
        EXPECT_EQ(rig.fbik->mState, 0xBADu);
        EXPECT_EQ(rig.fbik->mPos.x, 0.0f) << "the unit never took the target's placement";
    }
}

// A target deleted while held is let go at the next frame; the kill afterwards touches nothing of it.
TEST(FbikLifeTest, ADeletedTargetIsDroppedAndTheKillReachesNothingOfIt) {
    FbikRig rig;
    // On the heap, so that it can be deleted in the middle of the test while the model still
    // points to it.
    auto* gone = new model_fixtures::JointTableUnit(model_fixtures::fbikTargetModJoints(&targetNumber));
    gone->unit.setMoveLine(0);
    rig.fbik->setTargetModel(&gone->unit);
    ASSERT_EQ(rig.fbik->getTargetModel(), &gone->unit);
    ASSERT_EQ(rig.fbik->mFBIKMatrix[0].mpParentJnt, gone->unit.getJoint(targetNumber(0)));
    delete gone;
    // The two sides are cleared at different times. Deleting the unit empties the constraints'
    // joint pointers at once, while the model's own target pointer is dropped in the next move().
    EXPECT_EQ(rig.fbik->mFBIKMatrix[0].mpParentJnt, nullptr) << "the model unlinked its joints";
    rig.fbik->move();
    EXPECT_EQ(rig.fbik->getTargetModel(), nullptr);
    // Losing the target also clears the assignments, unlike setResource(nullptr), which keeps
    // them.
    for (u32 k = 0; k < 24; ++k)
        EXPECT_FALSE(rig.node(k).mAssigned) << k;
    rig.fbik->kill();
    EXPECT_EQ(rig.fbik->getBeFlag(), cUnit::kBeKill);
}

// A target whose life state leaves 1 and 2 is let go while it still exists: its joints lose the
// node-matrix constraints at once.
TEST(FbikLifeTest, ADyingTargetIsDroppedWithItsJointsUnlinked) {
    FbikRig rig;
    rig.frame();
    // Makes sure there is a link to lose; without it the null checks at the end would prove
    // nothing.
    ASSERT_NE(rig.targetJoint(13).mpConstraint, nullptr);
    // Only the state is set, without calling the target's kill(), so the unlinking seen below is
    // the model's work.
    rig.target.unit.setBeFlag(cUnit::kBeKill);
    rig.fbik->move();
    EXPECT_EQ(rig.fbik->getTargetModel(), nullptr);
    for (u32 k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        // Both ends of each link are checked. This target still exists, so a constraint left in
        // its joint's list would still be reachable from there.
        EXPECT_EQ(rig.fbik->mFBIKMatrix[k].mpParentJnt, nullptr);
        EXPECT_EQ(rig.targetJoint(static_cast<u8>(Fbik::fbikJointNoOfNode(k))).mpConstraint, nullptr);
    }
}

TEST(FbikLifeTest, TheKillDetachesFromTheTargetAndAFixedUnitStays) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        FbikRig rig;
        // A fixed unit refuses to die, but kill() still detaches it from the target. It stays
        // alive with its constraints off the target's joints.
        rig.fbik->setFix(fixed);
        rig.fbik->kill();
        EXPECT_EQ(rig.targetJoint(0).mpConstraint, nullptr);
        EXPECT_EQ(rig.targetJoint(13).mpConstraint, nullptr);
        EXPECT_EQ(rig.fbik->getBeFlag(), fixed ? cUnit::kBeAlive : cUnit::kBeKill);
    }
}

TEST(FbikLifeTest, AnOriginShiftMovesTheEffectorsButNotTheSkeleton) {
    FbikRig rig;
    // One frame is run first, so that the matrices saved below hold results of the solver and not
    // their starting values.
    rig.frame();
    const Matrix44 joint = rig.skeletonJoint(13)->mWmat;
    const Matrix44 work = rig.node(3).mWMat;
    const Vector4 eff = position(rig.node(3).mEff);
    const Vector4 unitAt = position(rig.fbik->mWmat);
    // Each axis has its own amount and one is negative, so swapped axes or a wrong sign would
    // show.
    Vector3 offset{10.0f, -20.0f, 30.0f, 0.0f};
    Vector3 origin{};
    rig.fbik->shiftOrigin(offset, origin);
    const Vector4 moved = position(rig.node(3).mEff);
    EXPECT_FLOAT_EQ(moved.x - eff.x, 10.0f);
    EXPECT_FLOAT_EQ(moved.y - eff.y, -20.0f);
    EXPECT_FLOAT_EQ(moved.z - eff.z, 30.0f);
    // The unit's own world matrix moves within the call, with no frame in between.
    EXPECT_FLOAT_EQ(rig.fbik->mWmat.m[3][1] - unitAt.y, -20.0f);
    EXPECT_EQ(std::memcmp(&rig.skeletonJoint(13)->mWmat, &joint, sizeof joint), 0);
    // The node's working matrix stays as it was even though its effector matrix moved, so the two
    // are in different places until something writes them again.
    EXPECT_EQ(std::memcmp(&rig.node(3).mWMat, &work, sizeof work), 0);
}

} // namespace fbik_model_test
