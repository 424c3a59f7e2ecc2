/*
 * Tests a constraint unit that makes one joint follow one joint of another model. ParentRig
 * applies the unit straight to a joint with a chosen incoming matrix, so modes, weights and
 * zero-length rows can be checked without a model update. Binding is tested apart from that,
 * because the unit joins a joint's chain when Joint is written or a selection is made, not when it
 * is given a model or a resource. Further tests cover the dependency it reports and a parent model
 * that is killed or deleted, and the last one runs the whole path through properties and the
 * model's move.
 */
#include "engine/model/constraint/parent_constraint.h"

#include "constraint_apply_rig.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/constraint_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace parent_cns_test {

using namespace constraint_apply_rig;

// The parent: joints 5 (root) and 6 under it. The constrained model: joints 1 (root) and 2, ten
// above it.
std::unique_ptr<JointTableUnit> parentModel() {
    JointTableBuilder b;
    b.joint(5, 255).joint(6, 0, 0, 0, 0);
    return b.buildUnit();
}

std::unique_ptr<JointTableUnit> childModel() {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, 10, 0);
    return b.buildUnit();
}

// A parent joint turned a quarter about Z with rows of lengths 2, 3 and 4 at (7, 8, 9), and an
// incoming joint matrix with rows of lengths 0.5, 1 and 2 at (1, 2, 3).
const Matrix44 kParent = rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1});
const Matrix44 kJoint = rows({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1});

struct ParentRig {
    // The parent joint's world matrix is written directly, so the parent must not be updated
    // afterwards or the value would be computed anew. The unit is not bound to the joint here;
    // applied calls it by hand. mpParentJoint holds a joint number, not a pointer, and 6 is the
    // joint at the parent's array index 1.
    ParentRig() {
        parent->unit.mpJoint[1].mWmat = kParent;
        unit.setModel(&child->unit);
        unit.setParentModel(&parent->unit);
        unit.mpParentJoint = 6;
    }
    uModel::Joint& joint() { return child->unit.mpJoint[1]; }
    // Puts the incoming matrix in the joint first, since apply reads it there and writes its
    // result over it. Each call thus starts afresh, whatever the one before left behind.
    Matrix44 applied(const Matrix44& incoming) {
        joint().mWmat = incoming;
        unit.apply(&joint(), &child->unit);
        return joint().mWmat;
    }

    // The models are declared before the unit, so they exist when the constructor body links them
    // and the unit is destroyed ahead of them, unless a test drops the parent earlier.
    std::unique_ptr<JointTableUnit> parent = parentModel();
    std::unique_ptr<JointTableUnit> child = childModel();
    uCnsParent unit;
};

// The modes add up 1 for translation, 2 for rotation and 4 for scale. Mode 5 keeps the joint's
// directions, takes the lengths 2, 3 and 4 and moves to (7, 8, 9). The value 0xF contains all
// three bits and still does nothing, so the mode is judged as a whole number and not masked.
TEST(ParentConstraintTest, EachModeTakesItsPartsOfTheParentJoint) {
    struct Case {
        u16 attr;
        Matrix44 expected;
    };
    const Case cases[] = {
        {1, rows({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1})},
        // The parent's directions at the joint's own lengths.
        {2, rows({0, 0.5f, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1})},
        {3, rows({0, 0.5f, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1})},
        // The joint's directions at the parent's lengths.
        {4, rows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})},
        {5, rows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1})},
        {6, rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})},
        {7, kParent},
        // Outside 1 to 7: nothing.
        {0, kJoint},
        {8, kJoint},
        {0xF, kJoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        ParentRig rig;
        rig.unit.mAttr = c.attr;
        expectMatrixNear(rig.applied(kJoint), c.expected);
    }
}

// In mode 7 at full weight the parent's matrix must arrive without rounding, so an uneven angle
// and a fractional position are compared exactly.
TEST(ParentConstraintTest, TheDefaultUnitCopiesTheParentJointExactly) {
    ParentRig rig;
    EXPECT_EQ(rig.unit.mAttr, 7);
    EXPECT_EQ(rig.unit.mBlendWeight, 1.0f);
    rig.parent->unit.mpJoint[1].mWmat = turnZ(33.0f, 1.25f, -7.5f, 3.0f);
    expectMatrixEq(rig.applied(kJoint), turnZ(33.0f, 1.25f, -7.5f, 3.0f));
}

TEST(ParentConstraintTest, APartWeightBlendsTheRotationInsteadOfAveragingTheRows) {
    ParentRig rig;
    rig.parent->unit.mpJoint[1].mWmat = turnZ(90.0f, 10, 0, 0);
    rig.unit.mBlendWeight = 0.5f;
    const Matrix44 result = rig.applied(translation(0, 0, 0));
    // Halfway between no turn and a quarter turn, with unit rows; the rows' average would be
    // (0.5, 0.5, 0), about 0.71 long.
    expectMatrixNear(result, turnZ(45.0f, 5, 0, 0));
    Matrix44 reference;
    blendMatrix(reference, turnZ(90.0f, 10, 0, 0), translation(0, 0, 0), 0.5f);
    expectMatrixNear(result, reference);
}

// The comparison is exact because the matrix must not go through the blend at all. At weight 0 the
// multi-parent unit behaves differently: it still re-orthonormalises the joint's rows.
TEST(ParentConstraintTest, SettingsWithoutAnEffectLeaveTheJointAlone) {
    struct Case {
        const char* name;
        void (*set)(ParentRig&);
    };
    const Case cases[] = {
        {"weight 0", [](ParentRig& r) { r.unit.mBlendWeight = 0.0f; }},
        {"disabled", [](ParentRig& r) { r.unit.mEnable = 0; }},
        {"no parent model", [](ParentRig& r) { r.unit.setParentModel(nullptr); }},
        {"a parent joint number the parent lacks", [](ParentRig& r) { r.unit.mpParentJoint = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParentRig rig;
        c.set(rig);
        expectMatrixEq(rig.applied(kJoint), kJoint);
    }
}

// A row of zero length has no direction to take or keep: the joint keeps that incoming row.
TEST(ParentConstraintTest, ZeroLengthRowsKeepTheIncomingRowInsteadOfDividing) {
    struct Case {
        const char* name;
        u16 attr;
        Matrix44 parent, joint, expected;
    };
    const Matrix44 flatJoint = rows({0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1});
    const Matrix44 flatParent = rows({0, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1});
    const Matrix44 tinyParent = rows({0, 2, 0, 0}, {1e-8f, 0, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1});
    // 2^-23 is about 1.19e-7, so the parent row of length 1e-8 counts as zero and the joint keeps
    // (0, 1, 0). In the last case the parent does have a direction to give, but the joint's own
    // length of 0 keeps the first row at zero.
    const Case cases[] = {
        {"rotation from a parent row of zero length", 2, flatParent, kJoint,
         rows({0, 0.5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1})},
        {"rotation from a parent row below 2^-23", 3, tinyParent, kJoint,
         rows({0, 0.5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1})},
        {"scale onto a joint row of zero length", 4, kParent, flatJoint,
         rows({0, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})},
        {"rotation onto a joint row of zero length", 2, kParent, flatJoint,
         rows({0, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParentRig rig;
        rig.unit.mAttr = c.attr;
        rig.parent->unit.mpJoint[1].mWmat = c.parent;
        const Matrix44 result = rig.applied(c.joint);
        EXPECT_TRUE(allFinite(result));
        expectMatrixNear(result, c.expected);
    }
}

// The count and the joint agree: when the number 9 or a missing parent model leads to no joint,
// the count is 0, so a caller that goes by the count does not meet a null.
TEST(ParentConstraintTest, TheParentJointIsADependencyOnlyWhileItExists) {
    ParentRig rig;
    EXPECT_EQ(rig.unit.getDependJointNum(), 1u);
    EXPECT_EQ(rig.unit.getDependJoint(0), &rig.parent->unit.mpJoint[1]);
    EXPECT_EQ(rig.unit.getDependJoint(5), &rig.parent->unit.mpJoint[1]) << "the index is not used";

    rig.unit.mpParentJoint = 9;
    EXPECT_EQ(rig.unit.getDependJointNum(), 0u);
    EXPECT_EQ(rig.unit.getDependJoint(0), nullptr);

    rig.unit.mpParentJoint = 6;
    rig.unit.setParentModel(nullptr);
    EXPECT_EQ(rig.unit.getDependJointNum(), 0u);
    EXPECT_EQ(rig.unit.getDependJoint(0), nullptr);
}

TEST(ParentConstraintTest, TheJointSetterBindsOnlyToAJointOfTheUnitsModel) {
    struct Case {
        u32 value;
        bool model;
        bool bound;
        u8 stored;
    };
    // 0x102 is 258, whose low byte is 2. Joint 2 exists, yet the unit stays unbound, because the
    // whole value is checked and not the byte that is stored.
    const Case cases[] = {
        {2, true, true, 2},
        {2, false, false, 2},
        {3, true, false, 3},
        {0x102, true, false, 2}, // above 255: refused, the low bits kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto child = childModel();
        uCnsParent unit;
        if (c.model)
            unit.setModel(&child->unit);
        EXPECT_EQ(unit.setJoint(c.value), c.bound);
        EXPECT_EQ(unit.Joint, c.stored);
        EXPECT_EQ(unit.mpParentJnt, c.bound ? &child->unit.mpJoint[1] : nullptr);
        EXPECT_EQ(child->unit.mpJoint[1].mpConstraint, c.bound ? unit.getLink() : nullptr);
    }
}

TEST(ParentConstraintTest, ASelectionBindsItsFirstJoint) {
    auto child = childModel();
    uCnsParent unit;
    unit.setModel(&child->unit);
    uModel::Joint* picked[] = {&child->unit.mpJoint[1], &child->unit.mpJoint[0]};
    unit.setJointsFromSelection(picked, 2);
    EXPECT_EQ(unit.Joint, 2);
    EXPECT_EQ(unit.mpParentJnt, &child->unit.mpJoint[1]);
    uModel::Joint* other[] = {&child->unit.mpJoint[0]};
    // The count decides, not the array: with a count of 0 the joint in it is not used.
    unit.setJointsFromSelection(other, 0);
    EXPECT_EQ(unit.mpParentJnt, &child->unit.mpJoint[1]) << "an empty selection changes nothing";
    unit.setJointsFromSelection(other, 1);
    EXPECT_EQ(unit.mpParentJnt, &child->unit.mpJoint[0]) << "a selection of one joint";
}

TEST(ParentConstraintTest, AResourceIsCopiedOnceAndDoesNotRebindTheUnit) {
    auto child = childModel();
    rCnsParent first, second;
    first.mID = 4;
    first.mPri = 300;
    // The three numbers are the mode, the constrained joint and the parent's joint, as the checks
    // below show.
    first.mData = {5, 2, 6};
    second.mData = {1, 1, 9};
    uCnsParent unit;
    unit.setModel(&child->unit);
    // Bound to joint 1 so that the resource's joint 2 shows the difference between the stored
    // number and the joint the unit acts on. The matrix unit, by contrast, binds as soon as it
    // takes a resource.
    ASSERT_TRUE(unit.setJoint(1));

    unit.setResource(&first);
    EXPECT_EQ(unit.getResource(), &first);
    EXPECT_EQ(unit.mID, 4u);
    EXPECT_EQ(unit.Pri, 300u);
    EXPECT_EQ(unit.mAttr, 5);
    EXPECT_EQ(unit.Joint, 2);
    EXPECT_EQ(unit.mpParentJoint, 6);
    EXPECT_EQ(unit.mpParentJnt, &child->unit.mpJoint[0]) << "still on joint 1 until Joint is written";

    // The same resource again copies nothing.
    unit.mAttr = 3;
    unit.setResource(&first);
    EXPECT_EQ(unit.mAttr, 3);

    // Another class is ignored; another parent resource replaces the settings.
    rCnsScaleNormalize other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &first);
    unit.setResource(&second);
    EXPECT_EQ(unit.getResource(), &second);
    EXPECT_EQ(unit.Joint, 1);
    EXPECT_EQ(unit.mpParentJoint, 9);

    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.Joint, 1) << "the settings stay";
}

TEST(ParentConstraintTest, AParentModelThatDiesIsDroppedInMove) {
    ParentRig rig;
    rig.unit.mBlendImmediate = 1;
    rig.parent->unit.setBeFlag(cUnit::kBeKill);
    rig.unit.move();
    EXPECT_EQ(rig.unit.mpParentModel, nullptr);
    EXPECT_EQ(rig.unit.getDependJointNum(), 0u);
    expectMatrixEq(rig.applied(kJoint), kJoint);
}

// Under the address sanitizer a read of the deleted model's joints fails the test.
TEST(ParentConstraintTest, AParentModelDeletedBetweenMovesIsNeverRead) {
    ParentRig rig;
    // The model is gone before the unit has moved again, so both the dependency query and apply
    // must notice that by themselves. Only the clearing of the stored pointer waits for move.
    rig.parent.reset();
    EXPECT_EQ(rig.unit.getParentModel(), nullptr);
    EXPECT_EQ(rig.unit.getDependJointNum(), 0u);
    expectMatrixEq(rig.applied(kJoint), kJoint);
    rig.unit.move();
    EXPECT_EQ(rig.unit.mpParentModel, nullptr);
}

TEST(ParentConstraintTest, MadeByNameItFollowsAJointOfAnotherModelThroughTheModelsMove) {
    auto unit = makeByName<uCnsParent>("uCnsParent");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(uCnsParent::sDTI.parent(), &uConstraint::sDTI);
    EXPECT_EQ(unit->mAttr, 7);
    EXPECT_EQ(unit->Joint, 0);
    EXPECT_EQ(unit->mpParentJoint, 0);
    EXPECT_EQ(unit->getResource(), nullptr);

    // The parent's joint 6: a quarter turn about Z, scaled by 2, at (4, 5, 0).
    auto parent = parentModel();
    parent->unit.mpJoint[1].mQuat = quatZ(90.0f);
    parent->unit.mpJoint[1].mScale = {2, 2, 2, 0};
    parent->unit.mpJoint[1].mTrans = {4, 5, 0, 0};
    // Its hierarchy alone: its own move would pose it from its motion (here the rest pose).
    parent->unit.updateWorldMatrix();
    // The quarter turn sends X to Y and Y to -X, and the scale makes each row 2 long.
    const Matrix44 parentJoint = rows({0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {4, 5, 0, 1});
    expectMatrixNear(parent->unit.mpJoint[1].mWmat, parentJoint);

    // Rotation only, from a resource file, on joint 2 of the other model.
    rCnsParent resource;
    ASSERT_TRUE(constraint_test::loadBytes(resource, model_fixtures::parFile({}, 2, 2, 6)));
    auto child = childModel();
    DvPropertyList list;
    cResource* const assigned = &resource;
    propertyOf(list, *unit, "mpCnsParentRes")->accessorSet(&assigned);
    EXPECT_EQ(unit->getResource(), &resource);
    propertyOf(list, *unit, "mpModel")->setObject(&child->unit);
    propertyOf(list, *unit, "mpParentModel")->setObject(&parent->unit);
    EXPECT_EQ(unit->mpParentJnt, nullptr) << "the model alone does not bind this class";
    // Joint already holds 2 from the resource; it is the write that makes the unit bind, now that
    // a model is set.
    propertyOf(list, *unit, "Joint")->setU32(2);
    ASSERT_EQ(unit->mpParentJnt, &child->unit.mpJoint[1]);

    // The parent's orientation with unit rows; the joint's own position, ten above the root.
    child->unit.move();
    expectMatrixNear(child->unit.mpJoint[1].mWmat, turnZ(90.0f, 0, 10, 0));

    // The whole matrix in the default mode.
    propertyOf(list, *unit, "mAttr")->setU32(7);
    child->unit.move();
    expectMatrixNear(child->unit.mpJoint[1].mWmat, parentJoint);
    // Killing the unit takes it out of the joint's chain at once, before the object itself is
    // destroyed.
    unit->kill();
    EXPECT_EQ(child->unit.mpJoint[1].mpConstraint, nullptr);
}

} // namespace parent_cns_test
