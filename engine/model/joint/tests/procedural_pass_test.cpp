/*
 * Runs the procedural pass on a small leg and checks which solver kind each joint type reaches and
 * in what order the steps happen. The waist adjustment is stepped first, the solvers then work in
 * the base it lowers, the parent's rotation is cancelled out of the solved joint, and joint 0
 * itself is lowered after the walk. The call counters of ChainModel tell ground chains from free
 * ones. No ground plane is switched on here, so each ground call counts, records the goal and
 * reports a miss.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/joint/procedural_types.h"
#include "engine/model/joint/tests/chain_rig.h"
#include "engine/model/joint/two_bone_core.h"
#include "engine/model/joint/waist_adjust.h"

using chain_test::ChainModel;

namespace {

// A leg under a root joint with every chain joint present, so that any type finds its chain.
struct PassRig {
    // Joint 1 is the upper joint that the tests give a type, with joints 2 to 5 hanging below it.
    // Three-joint chains end at joint 3 and four-joint chains at joint 4, so both carry goal
    // channels.
    PassRig() : model(6) {
        model.joint(0).mTrans = Vector3{0.0f, 10.0f, 0.0f, 0.0f};
        model.joint(1).mOffset = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
        model.joint(1).mTrans = Vector3{0.0f, 0.0f, -1.0f, 0.0f};
        for (u32 i = 2; i < 6; ++i)
            model.joint(i).mOffset = Vector3{0.0f, -2.0f, 0.0f, 0.0f};
        model.joint(3).mTrans = Vector3{1.0f, 6.0f, 1.0f, 0.0f};
        model.joint(3).mLength = 1.0f;
        model.joint(4).mTrans = Vector3{1.0f, 5.0f, 1.0f, 0.0f};
    }
    ChainModel model;
};

// These ranges are written out by hand instead of being read from the table, so a wrong row shows
// up as a disagreement. Types in neither list, such as 2, 19, 20 and 52 upward, must have no
// solver.
bool passFreeType(u32 t) {
    return t == 5 || t == 6 || (t >= 15 && t <= 18) || t == 21 || t == 22 || (t >= 44 && t <= 51);
}
bool passGroundType(u32 t) {
    return t == 3 || t == 4 || (t >= 7 && t <= 14) || (t >= 23 && t <= 43);
}

} // namespace

TEST(ProceduralPassTest, EveryTypeReachesItsKindOfSolver) {
    for (u32 t = 0; t < 256; ++t) {
        SCOPED_TRACE(t);
        // A fresh rig for each type, because a solve rewrites the joints' channels.
        PassRig rig;
        rig.model.joint(1).mType = static_cast<u8>(t);
        rig.model.solveProceduralJoints();
        EXPECT_EQ(rig.model.freeCalls, passFreeType(t) ? 1 : 0);
        EXPECT_EQ(rig.model.groundCalls, passGroundType(t) ? 1 : 0);
        EXPECT_EQ(proceduralTypeRow(static_cast<u8>(t)).solver == ProceduralSolver::None,
                  !passFreeType(t) && !passGroundType(t));
    }
}

TEST(ProceduralPassTest, TypesWithoutASolverStillCancelTheParentRotation) {
    const Vector4 p{0.0f, 0.3826834f, 0.0f, 0.9238795f};
    const Vector4 q{0.2588190f, 0.0f, 0.0f, 0.9659258f};
    for (u8 type : {2, 19, 20, 52, 200}) {
        SCOPED_TRACE(static_cast<int>(type));
        PassRig rig;
        rig.model.joint(0).mQuat = p;
        rig.model.joint(1).mQuat = q;
        rig.model.joint(1).mType = type;
        rig.model.joint(1).mAttr = uModel::Joint::kAttrProcedural;
        rig.model.solveProceduralJoints();
        EXPECT_EQ(rig.model.groundCalls + rig.model.freeCalls, 0);
        const Vector4& r = rig.model.joint(1).mQuat;
        EXPECT_NEAR(r.x, 0.2391f, 1e-4f);
        EXPECT_NEAR(r.y, -0.3696f, 1e-4f);
        // The sign of z fixes the order of the product. With p a 45 degree turn about y and q a 30
        // degree turn about x, inverse p times q gives z = 0.3827 * 0.2588 = 0.0990; the other
        // order gives -0.0990.
        EXPECT_NEAR(r.z, 0.0990f, 1e-4f);
        EXPECT_NEAR(r.w, 0.8924f, 1e-4f);
    }
}

TEST(ProceduralPassTest, SolversWorkInTheLoweredBaseAndTheCancelFollowsThem) {
    PassRig rig, alone;
    for (PassRig* r : {&rig, &alone}) {
        r->model.mBasePlane = Vector4{0.0f, 0.8f, 0.6f, 0.0f}; // t 0.2 on the straight curve
        r->model.mWaistAdjustFactor = 10.0f;
        // The base has no rotation, so lowering it changes only y and the goal's x and z can be
        // compared directly.
        r->model.mLmat = makePoseMatrix(Vector3{0.5f, 3.0f, -1.0f, 0.0f}, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
        r->model.joint(0).mQuat = Vector4{0.0f, 0.3826834f, 0.0f, 0.9238795f};
        r->model.joint(1).mType = 7;
    }
    rig.model.joint(1).mAttr = uModel::Joint::kAttrProcedural;
    const Vector3 rootTrans = rig.model.joint(0).mTrans;
    // Must be taken before the pass, which overwrites joint 3's channels.
    const Matrix44 animatedGoal = multiply(two_bone::localOf(rig.model.joint(3)), rig.model.mLmat);

    rig.model.solveProceduralJoints();
    const f32 lowered = rig.model.mWaistAdjust;
    EXPECT_NEAR(lowered, 2.0f, 1e-4f); // the default curve is a straight line to five places
    // The goal offered to the ground is the animated one in the base lowered by the adjustment.
    EXPECT_NEAR(rig.model.offeredGoal.m[3][0], animatedGoal.m[3][0], 1e-5f);
    EXPECT_NEAR(rig.model.offeredGoal.m[3][1], animatedGoal.m[3][1] - lowered, 1e-5f);
    EXPECT_NEAR(rig.model.offeredGoal.m[3][2], animatedGoal.m[3][2], 1e-5f);
    // Joint 0 is lowered after the walk, so the solvers saw it where the motion put it.
    EXPECT_NEAR(rig.model.joint(0).mTrans.y, rootTrans.y - lowered, 1e-6f);

    // The same solve without the cancel, then the cancel by hand: the pass cancels after solving.
    stepWaistAdjust(alone.model);
    const Matrix44 base = proceduralBaseMatrix(alone.model);
    // The arguments after the joint number are the mirror, bend and pole flag of type 7, so they
    // have to change along with that type's table row.
    alone.model.solveTwoBoneIK(&base, 1, 1.0f, 1.0f, 0);
    Vector4 q = alone.model.joint(1).mQuat;
    ASSERT_TRUE(cancelParentRotation(alone.model.joint(0).mQuat, q, 1.0f));
    const Vector4& got = rig.model.joint(1).mQuat;
    EXPECT_NEAR(got.x, q.x, 1e-6f);
    EXPECT_NEAR(got.y, q.y, 1e-6f);
    EXPECT_NEAR(got.z, q.z, 1e-6f);
    EXPECT_NEAR(got.w, q.w, 1e-6f);
}

// With the flag at 0 the waist step is skipped as well as the solvers, so mWaistAdjust keeps its
// initial 0.
TEST(ProceduralPassTest, RunsFromTheLocalMatrixUpdateOnlyWhenMotionPosedAProceduralJoint) {
    for (u8 flag : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(flag));
        PassRig rig;
        rig.model.mWaistAdjustFactor = 10.0f;
        rig.model.mBasePlane = Vector4{0.0f, 0.8f, 0.6f, 0.0f};
        rig.model.joint(1).mType = 7;
        rig.model.mProceduralUpdate = flag;
        rig.model.updateLocalMatrix();
        EXPECT_EQ(rig.model.groundCalls, flag);
        EXPECT_NEAR(rig.model.mWaistAdjust, flag ? 2.0f : 0.0f, 1e-4f);
    }
}

// The same waist settings give 2 on a rig with joints, so a result of 0 shows that the pass
// returns before the waist step.
TEST(ProceduralPassTest, NothingRunsWithoutJoints) {
    ChainModel model(0);
    model.mWaistAdjustFactor = 10.0f;
    model.mBasePlane = Vector4{0.0f, 0.8f, 0.6f, 0.0f};
    model.solveProceduralJoints();
    EXPECT_EQ(model.mWaistAdjust, 0.0f);
}
