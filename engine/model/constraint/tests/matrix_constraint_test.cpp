/*
 * Tests a constraint unit that places a joint from a matrix stored in the unit, under flags for
 * translation and axes, an enable flag and a blend weight. The placement tests set those fields,
 * let the model evaluate its joints and compare the joint's world matrix with one worked out by
 * hand. The binding tests follow the unit's joint pointer instead, which is set only while the
 * unit has a model that contains the stored joint number. That number can come from a setter, a
 * selection, a resource or the setup call.
 */
#include "engine/model/constraint/matrix_constraint.h"

#include "constraint_apply_rig.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/stream_constraint_resources.h"

#include <gtest/gtest.h>

#include <memory>

namespace matrix_cns_test {

using namespace constraint_apply_rig;

// Joint 1 (root) at (10, 0, 0) and joint 2 four above it, which carries the unit.
struct MatrixRig {
    // The parent of joint 2 is given as array index 0, and 255 marks the root. Before the unit
    // acts, joint 2 stands at (10, 4, 0) with unit axes, and the expected values below start from
    // that matrix.
    MatrixRig() {
        JointTableBuilder b;
        b.joint(1, 255, 10, 0, 0).joint(2, 0, 0, 4, 0);
        built = b.buildUnit();
        unit.setup(&model(), 2, 1000);
    }
    uModel& model() { return built->unit; }
    // Takes an array index, not a joint number: index 1 is the joint numbered 2, which setup
    // binds.
    uModel::Joint& joint(u32 i) { return built->unit.mpJoint[i]; }
    // The model's joint evaluation, the unit applied in it.
    const Matrix44& evaluate(u32 i = 1) {
        // Both updates run on each call, so joint and unit fields changed since the last one show
        // in the result. The returned reference points into the model, and the next evaluation
        // overwrites it.
        model().updateLocalMatrix();
        model().updateWorldMatrix();
        return joint(i).mWmat;
    }

    std::unique_ptr<JointTableUnit> built;
    uCnsMatrix unit;
};

// A flag that is off leaves its part as it came in: with axes only the turn lands at (10, 4, 0),
// and with translation only the unit axes land at (1, 2, 3). Weight 1.5 gives the same matrix as
// weight 1, so the blend does not run past the target.
TEST(MatrixConstraintTest, AtFullWeightTheFlagsChooseTheRowsTakenFromTheMatrix) {
    struct Case {
        const char* name;
        u8 trans, rot, enable;
        f32 weight;
        Matrix44 expected;
    };
    const Matrix44 target = turnZ(90.0f, 1, 2, 3);
    const Case cases[] = {
        {"both", 1, 1, 1, 1.0f, target},
        {"axes only", 0, 1, 1, 1.0f, turnZ(90.0f, 10, 4, 0)},
        {"translation only", 1, 0, 1, 1.0f, translation(1, 2, 3)},
        {"neither", 0, 0, 1, 1.0f, translation(10, 4, 0)},
        {"neither at half weight", 0, 0, 1, 0.5f, translation(10, 4, 0)},
        {"disabled", 1, 1, 0, 1.0f, translation(10, 4, 0)},
        {"above full weight", 1, 1, 1, 1.5f, target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixRig rig;
        ASSERT_EQ(rig.unit.mpParentJnt, &rig.joint(1));
        rig.unit.mMat = target;
        rig.unit.mApplyTrans = c.trans;
        rig.unit.mApplyRot = c.rot;
        rig.unit.mEnable = c.enable;
        rig.unit.mBlendWeight = c.weight;
        const Matrix44& result = rig.evaluate();
        // With both parts on and a weight of 1 or more, the stored matrix must arrive without
        // rounding.
        if (c.trans == 1 && c.rot == 1 && c.enable == 1)
            expectMatrixEq(result, c.expected);
        else
            expectMatrixNear(result, c.expected);
    }
}

// Half the weight is taken in the parent's space: when the parent moves by 10 the joint moves by
// the 5 that are its own.
TEST(MatrixConstraintTest, APartWeightBlendsInTheParentsSpaceAndFollowsTheParent) {
    struct Case {
        f32 parentX;
        Matrix44 target, expected;
    };
    // In the first case the joint is at (0, 4, 0) in its parent's space and the target at (-10, 0,
    // 0). Halfway is (-5, 2, 0), which the parent at 10 carries to (5, 2, 0). With the parent at
    // 20, halfway is (-10, 2, 0) and the result (10, 2, 0).
    const Case cases[] = {
        {10.0f, translation(0, 0, 0), translation(5, 2, 0)},
        {20.0f, translation(0, 0, 0), translation(10, 2, 0)},
        {10.0f, turnZ(90.0f), turnZ(45.0f, 5, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentX);
        MatrixRig rig;
        rig.joint(0).mTrans = {c.parentX, 0, 0, 0};
        rig.unit.mMat = c.target;
        rig.unit.mBlendWeight = 0.5f;
        expectMatrixNear(rig.evaluate(), c.expected);
    }
}

TEST(MatrixConstraintTest, ARootBlendsInTheModelsSpaceAndASingularParentInTheWorlds) {
    {
        SCOPED_TRACE("root joint under a model at (0, 0, 10)");
        MatrixRig rig;
        rig.unit.setup(&rig.model(), 1, 1000);
        rig.joint(0).mTrans = {0, 0, 0, 0};
        rig.model().mPos = {0, 0, 10, 0};
        rig.unit.mBlendWeight = 0.5f;
        expectMatrixNear(rig.evaluate(0), translation(0, 0, 5));
    }
    {
        SCOPED_TRACE("parent scaled to nothing");
        MatrixRig rig;
        // A zero scale leaves the parent's matrix without an inverse, so the joint cannot be
        // brought into the parent's space. Joint 2 comes in at (10, 0, 0), its offset of 4 scaled
        // away, and half the way to the origin is (5, 0, 0).
        rig.joint(0).mScale = {0, 0, 0, 0};
        rig.unit.mBlendWeight = 0.5f;
        const Matrix44& result = rig.evaluate();
        EXPECT_TRUE(allFinite(result));
        // The incoming rows are zero: the blend keeps the target's directions at half length.
        expectMatrixNear(result, rows({0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {5, 0, 0, 1}));
    }
}

TEST(MatrixConstraintTest, AnOriginShiftMovesTheTargetAndKeepsItsAxes) {
    uCnsMatrix unit;
    unit.mMat = turnZ(30.0f, 1, 2, 3);
    Vector3 offset{10, -4, 7, 0}, origin{};
    unit.shiftOrigin(offset, origin);
    expectMatrixNear(unit.mMat, turnZ(30.0f, 11, -2, 10));
}

// With its axes off the unit keeps all three incoming axis rows, whichever the matrix turns.
TEST(MatrixConstraintTest, WithoutItsAxesEveryIncomingAxisRowStays) {
    MatrixRig rig;
    // A quarter turn about X, which changes the Y and Z rows. The turns about Z used above leave
    // the third row as it is and could not show whether that row is kept.
    rig.unit.mMat = rows({1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 2, 3, 1});
    rig.unit.mApplyRot = 0;
    expectMatrixNear(rig.evaluate(), translation(1, 2, 3));
}

TEST(MatrixConstraintTest, TheJointAndTheResourceBindOnlyWithAModel) {
    rCnsMatrix resource;
    resource.mID = 6;
    resource.mPri = 40;
    resource.mJoint = 1;
    resource.mMat = translation(3, 3, 3);
    {
        SCOPED_TRACE("without a model");
        uCnsMatrix unit;
        unit.setResource(&resource);
        EXPECT_EQ(unit.getResource(), &resource);
        EXPECT_EQ(unit.Joint, 1u);
        EXPECT_EQ(unit.Pri, 40u);
        EXPECT_EQ(unit.mID, 6u);
        expectMatrixEq(unit.mMat, translation(3, 3, 3));
        EXPECT_EQ(unit.mpParentJnt, nullptr);
    }
    MatrixRig rig;
    rig.unit.setResource(&resource);
    EXPECT_EQ(rig.unit.mpParentJnt, &rig.joint(0));
    // The held resource copies nothing again; another class is ignored; null holds none.
    rig.unit.mMat = translation(0, 0, 0);
    rig.unit.setResource(&resource);
    expectMatrixEq(rig.unit.mMat, translation(0, 0, 0));
    rCnsScaleNormalize other;
    rig.unit.setResource(&other);
    EXPECT_EQ(rig.unit.getResource(), &resource);
    rig.unit.setResource(nullptr);
    EXPECT_EQ(rig.unit.getResource(), nullptr);

    rig.unit.setJoint(2);
    EXPECT_EQ(rig.unit.mpParentJnt, &rig.joint(1));
    // The number is stored even when no joint answers to it, so Joint alone does not tell whether
    // the unit is bound; mpParentJnt does.
    rig.unit.setJoint(7);
    EXPECT_EQ(rig.unit.Joint, 7u);
    EXPECT_EQ(rig.unit.mpParentJnt, nullptr) << "a joint the model lacks leaves it unbound";
    uModel::Joint* picked[] = {&rig.joint(0)};
    rig.unit.setJointsFromSelection(picked, 1);
    EXPECT_EQ(rig.unit.Joint, 1u);
    EXPECT_EQ(rig.unit.mpParentJnt, &rig.joint(0));
}

// An owner that embeds the unit sets it up with its model, a joint and a priority.
TEST(MatrixConstraintTest, SetUpBindsAtTheGivenPriorityWithoutTheModelsAttach) {
    MatrixRig rig;
    uCnsMatrix embedded;
    embedded.setup(&rig.model(), 2, 500);
    EXPECT_EQ(embedded.getModel(), &rig.model());
    EXPECT_EQ(embedded.Pri, 500u);
    EXPECT_EQ(embedded.Joint, 2u);
    EXPECT_EQ(embedded.mpParentJnt, &rig.joint(1));
    // Below the rig's unit at 1000: first in the joint's chain.
    EXPECT_EQ(rig.joint(1).mpConstraint, embedded.getLink());
    EXPECT_EQ(embedded.mpNextCns, &rig.unit);
    embedded.setup(nullptr, 1, 500);
    EXPECT_EQ(embedded.mpParentJnt, nullptr);
    EXPECT_EQ(rig.joint(1).mpConstraint, rig.unit.getLink());
}

TEST(MatrixConstraintTest, MadeByNameItPutsTheJointOnTheMatrixThroughTheModelsMove) {
    auto unit = makeByName<uCnsMatrix>("uCnsMatrix");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(uCnsMatrix::sDTI.parent(), &uConstraint::sDTI);
    EXPECT_EQ(unit->mApplyTrans, 1);
    EXPECT_EQ(unit->mApplyRot, 1);
    EXPECT_EQ(unit->Joint, 0u);
    expectMatrixEq(unit->mMat, translation(0, 0, 0));

    JointTableBuilder b;
    b.joint(1, 255, 10, 0, 0).joint(2, 0, 0, 4, 0);
    auto built = b.buildUnit();
    rCnsMatrix resource;
    resource.mJoint = 2;
    resource.mMat = turnZ(-60.0f, 0, 7, 1);
    DvPropertyList list;
    cResource* const assigned = &resource;
    // The accessor takes the address of a resource pointer, not the pointer itself. The resource
    // goes in before the model, so joint 2 is already stored when the model arrives and the unit
    // can bind.
    propertyOf(list, *unit, "mpCnsMatrixRes")->accessorSet(&assigned);
    propertyOf(list, *unit, "mpModel")->setObject(&built->unit);
    ASSERT_EQ(unit->mpParentJnt, &built->unit.mpJoint[1]);
    built->unit.move();
    expectMatrixEq(built->unit.mpJoint[1].mWmat, turnZ(-60.0f, 0, 7, 1));
    expectMatrixNear(built->unit.mpJoint[0].mWmat, translation(10, 0, 0));
    propertyOf(list, *unit, "mMat")->setMatrix(translation(1, 1, 1));
    built->unit.move();
    expectMatrixEq(built->unit.mpJoint[1].mWmat, translation(1, 1, 1));
}

} // namespace matrix_cns_test
