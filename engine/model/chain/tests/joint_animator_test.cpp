/*
 * Checks the joint animator and its pose helpers against hand-worked matrices, using a small model
 * whose joints stand at known places. After setModel, lateMove captures the joints' world matrices
 * into mJointIn and mJointOut. blendPose and computePose then rewrite mJointOut from the capture
 * and the work values, and applyPose writes the result back to the model. Calls must come in that
 * order, since values a test puts into mJointOut belong after the capture. Matrices act on row
 * vectors, with the translation in row 3.
 */
#include "engine/model/chain/joint_animator.h"

#include "chain_unit_test_rig.h"
#include "engine/core/math/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using chain_unit_rig::expectMatrixNear;
using chain_unit_rig::expectQuatNear;
using chain_unit_rig::kIdentity;
using chain_unit_rig::turn;
using chain_unit_rig::turnZ;
using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;

constexpr f32 kAnimatorQuarterTurn = 1.5707963f;

class JointAnimatorProbe : public uJointAnimator {};

// Joint 0 (number 1) a root at (1, 2, 3), joint 1 (number 2) ten below it.
std::unique_ptr<JointTableUnit> jointAnimatorTestModel() {
    JointTableBuilder b;
    // The second argument is the parent's index, 255 for none, and the position is relative to
    // that parent. Joint 1 therefore stands at (1, 2 - 10, 3) = (1, -8, 3) in the world, the
    // figure the later tests expect.
    b.joint(1, 255, 1, 2, 3).joint(2, 0, 0, -10, 0);
    auto built = b.buildUnit();
    built->unit.updateWorldMatrix();
    return built;
}

TEST(JointPoseHelpersTest, TheQuaternionOfARotationMatrixTurnsBackIntoIt) {
    // Positive traces and each branch of the largest diagonal element (half turns about x, y, z).
    const Vector4 cases[] = {
        {0, 0, 0, 1},
        turn(0, 0, 1, kAnimatorQuarterTurn),
        turn(0.6f, 0.0f, 0.8f, 1.0f),
        turn(1, 0, 0, 3.1415927f),
        turn(0, 1, 0, 3.1415927f),
        turn(0, 0, 1, 3.1415927f),
        turn(0.48f, 0.6f, 0.64f, 2.9f),
    };
    // The last case lies off every axis. A turn of 2.9 has the trace 1 + 2 cos 2.9, about -0.94,
    // so a diagonal branch runs with all four components non-zero and a wrong sign in an
    // off-diagonal term would show.
    for (const Vector4& q : cases) {
        const Matrix44 m = makePoseMatrix(Vector3{}, q);
        Vector4 back = rotationQuaternion(m);
        // q and -q are the same turn.
        if (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w < 0.0f)
            back = {-back.x, -back.y, -back.z, -back.w};
        expectQuatNear(back, q, 2e-5f);
    }
    // The round trip alone would also pass if both helpers turned the wrong way, so this fixes the
    // direction against a matrix built separately.
    expectMatrixNear(makePoseMatrix(Vector3{}, turn(0, 0, 1, kAnimatorQuarterTurn)),
                     turnZ(kAnimatorQuarterTurn));
}

TEST(JointPoseHelpersTest, TheHamiltonProductAndTheSlerpFollowTheirFormulas) {
    // i j = k, j i = -k.
    expectQuatNear(jointPoseMultiply({1, 0, 0, 0}, {0, 1, 0, 0}), {0, 0, 1, 0});
    expectQuatNear(jointPoseMultiply({0, 1, 0, 0}, {1, 0, 0, 0}), {0, 0, -1, 0});
    // M(a b) = M(b) M(a): a applied first.
    const Vector4 a = turn(0, 0, 1, kAnimatorQuarterTurn), b = turn(1, 0, 0, kAnimatorQuarterTurn);
    expectMatrixNear(makePoseMatrix(Vector3{}, jointPoseMultiply(a, b)),
                     multiply(makePoseMatrix(Vector3{}, b), makePoseMatrix(Vector3{}, a)));

    const Vector4 identity{0, 0, 0, 1};
    // Halfway from a quarter turn to the identity: an eighth turn.
    expectQuatNear(jointPoseSlerp(a, identity, 0.5f), turn(0, 0, 1, kAnimatorQuarterTurn * 0.5f));
    // -a is the same turn: the shorter arc gives the same eighth turn.
    expectQuatNear(jointPoseSlerp({-a.x, -a.y, -a.z, -a.w}, identity, 0.5f),
                   turn(0, 0, 1, kAnimatorQuarterTurn * 0.5f));
    // Nearly equal ends blend linearly and are not normalised.
    const Vector4 near{0.0f, 0.0f, 0.0001f, 1.0f};
    const Vector4 linear = jointPoseSlerp(near, identity, 0.25f);
    // The ratio counts from the first argument: a quarter of the way to the identity leaves 0.0001
    // * 0.75 = 0.000075.
    EXPECT_FLOAT_EQ(linear.z, 0.000075f);
    EXPECT_FLOAT_EQ(linear.w, 1.0f);
}

TEST(JointAnimatorTest, TheCaptureMeasuresScalesOnlyWhenAMotionLayerCarriesThem) {
    struct Case {
        u32 layerAttr;
        f32 expectedScale;
    };
    const Case cases[] = {{0, 1.0f}, {uModel::Motion::kAttrHasScale, 3.0f}};
    for (const Case& c : cases) {
        auto built = jointAnimatorTestModel();
        // With the attribute clear the captured scale has to stay 1 although the matrix rows are
        // three long; with it set the rows' length, 3, is taken.
        built->unit.mMotion[1].mAttr = c.layerAttr;
        JointAnimatorProbe animator;
        animator.setModel(&built->unit);
        ASSERT_EQ(animator.mJointNum, 2u);
        // Scaled world matrices: every row three long.
        for (u32 j = 0; j < 2; ++j)
            for (u32 r = 0; r < 3; ++r)
                for (u32 k = 0; k < 3; ++k)
                    built->unit.mpJoint[j].mWmat.m[r][k] *= 3.0f;
        // Only the joint's own quaternion changes, not its world matrix, so the check below shows
        // that the capture copies mQuat and does not derive it from the matrix.
        built->unit.mpJoint[1].mQuat = turn(0, 1, 0, 0.5f);
        animator.lateMove();
        ASSERT_EQ(animator.mPoseValid, 1);
        for (u32 j = 0; j < 2; ++j) {
            const JointPose& in = animator.mJointIn[j];
            EXPECT_FLOAT_EQ(in.mScale.x, c.expectedScale);
            EXPECT_FLOAT_EQ(in.mScale.y, c.expectedScale);
            EXPECT_FLOAT_EQ(in.mScale.z, c.expectedScale);
            expectMatrixNear(in.mMatrix, built->unit.mpJoint[j].mWmat);
            // The work record starts as a copy of the captured matrix.
            expectMatrixNear(animator.mJointOut[j].mMatrix, built->unit.mpJoint[j].mWmat);
        }
        expectQuatNear(animator.mJointIn[1].mQuat, turn(0, 1, 0, 0.5f));
        // The scaling loop touched rows 0 to 2 only, so the translation is still (1, -8, 3).
        EXPECT_FLOAT_EQ(animator.mJointIn[1].mTrans.x, 1.0f);
        EXPECT_FLOAT_EQ(animator.mJointIn[1].mTrans.y, -8.0f);
        EXPECT_FLOAT_EQ(animator.mJointIn[1].mTrans.z, 3.0f);
    }
}

TEST(JointAnimatorTest, ApplyingRightAfterACaptureChangesNoJoint) {
    auto built = jointAnimatorTestModel();
    // This matrix disagrees with the joint's offset from its parent, so an apply that rebuilt it
    // from the hierarchy would be noticed.
    built->unit.mpJoint[1].mWmat = turnZ(0.3f, 4, 5, 6);
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    animator.lateMove();
    animator.applyPose();
    expectMatrixNear(built->unit.mpJoint[0].mWmat, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}},
                     0.0f);
    expectMatrixNear(built->unit.mpJoint[1].mWmat, turnZ(0.3f, 4, 5, 6), 0.0f);
}

TEST(JointAnimatorTest, ABlendRatioOfZeroTurnsTheCaptureByTheWorkQuaternionWithNonNegativeW) {
    auto built = jointAnimatorTestModel();
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    animator.lateMove();
    // Ratio 0 takes the work turn in full, ratio 1 the capture in full.
    animator.mBlendRatio = 0.0f;
    // A quarter turn about z given with negative w: the same turn.
    const Vector4 q = turn(0, 0, 1, kAnimatorQuarterTurn);
    animator.mJointOut[1].mQuat = {-q.x, -q.y, -q.z, -q.w};
    // The translation (1, -8, 3) times the turn's rows (0, 1, 0) and (-1, 0, 0) gives x = -8 * -1
    // = 8 and y = 1 * 1 = 1, while z stays 3.
    animator.blendPose();
    // Capture (translation (1, -8, 3)) times the turn: the translation row turns too.
    expectMatrixNear(animator.mJointOut[1].mMatrix,
                     {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {8, 1, 3, 1}}});
    // The captured rotation is the identity, so the work quaternion is the turn itself.
    expectQuatNear(animator.mJointOut[1].mQuat, q);

    // The default ratio 1 keeps the capture.
    animator.mBlendRatio = 1.0f;
    // At ratio 1 this quarter turn must leave no trace in the matrix.
    animator.mJointOut[0].mQuat = q;
    animator.blendPose();
    expectMatrixNear(animator.mJointOut[0].mMatrix, animator.mJointIn[0].mMatrix);
}

TEST(JointAnimatorTest, ThePoseComputationTakesTheTurnOfTheWorkMatrixAgainstTheReference) {
    auto built = jointAnimatorTestModel();
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    animator.lateMove();
    animator.mRefInverse[1] = kIdentity;
    // With an identity reference the work matrix's rotation is itself the turn. Its translation of
    // 7s must not come through: the result's (8, 1, 3) is the captured translation turned.
    animator.mJointOut[1].mMatrix = turnZ(kAnimatorQuarterTurn, 7, 7, 7);
    animator.mBlendRatio = 0.0f;
    animator.computePose();
    expectQuatNear(animator.mJointOut[1].mQuat, turn(0, 0, 1, kAnimatorQuarterTurn));
    expectMatrixNear(animator.mJointOut[1].mMatrix,
                     {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {8, 1, 3, 1}}});
}

TEST(JointAnimatorTest, WithoutATargetTheCaptureDoesNothing) {
    auto built = jointAnimatorTestModel();
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    // Clearing the target also has to drop the buffers sized for the earlier one.
    animator.setModel(nullptr);
    EXPECT_EQ(animator.mJointNum, 0u);
    EXPECT_EQ(animator.mJointIn, nullptr);
    animator.lateMove();
    EXPECT_EQ(animator.mPoseValid, 0);

    // A target that is not alive is skipped: nothing is valid, nothing is written.
    animator.setModel(&built->unit);
    built->unit.setBeFlag(cUnit::kBeKill);
    animator.lateMove();
    EXPECT_EQ(animator.mPoseValid, 0);
}

TEST(JointAnimatorTest, BuffersFollowATargetWhoseJointsWereRebuilt) {
    // Made first: the unit that takes it goes before it.
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -1, 0).joint(3, 1, 0, -1, 0).joint(4, 2, 0, -1, 0);
    auto bigger = b.buildModel();
    auto built = jointAnimatorTestModel();
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    ASSERT_TRUE(animator.buffersFitModel());

    // A model resource of four joints replaces the two.
    built->unit.setModel(bigger->get());
    built->unit.updateWorldMatrix();
    // The mismatch is only reported here; the next lateMove resizes the buffers before it
    // captures.
    EXPECT_FALSE(animator.buffersFitModel());
    animator.lateMove();
    EXPECT_TRUE(animator.buffersFitModel());
    ASSERT_EQ(animator.mJointNum, 4u);
    EXPECT_EQ(animator.mPoseValid, 1);
    expectMatrixNear(animator.mJointIn[3].mMatrix, built->unit.mpJoint[3].mWmat);
    // The table goes from joint number to index, and number 4 is the fourth joint, index 3.
    EXPECT_EQ(animator.mJointNoTable[4], 3);
}

TEST(JointAnimatorTest, ATargetThatIsDeletedIsNeverRead) {
    auto built = jointAnimatorTestModel();
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    animator.lateMove();
    built.reset();
    animator.lateMove();
    EXPECT_EQ(animator.mPoseValid, 0);
    EXPECT_EQ(animator.mpModel, nullptr);
    // Nothing is compared afterwards: with no model left, applyPose just has to return without
    // touching the deleted joints.
    animator.applyPose();
}

TEST(JointAnimatorTest, ShiftingTheOriginMovesBothRecordsOfEveryJoint) {
    auto built = jointAnimatorTestModel();
    JointAnimatorProbe animator;
    animator.setModel(&built->unit);
    animator.lateMove();
    Vector3 offset{10, 20, 30, 0}, origin{};
    // Joint 1 moves from (1, -8, 3) to (11, 12, 33).
    animator.shiftOrigin(offset, origin);
    for (const JointPose* pose : {&animator.mJointIn[1], &animator.mJointOut[1]})
        EXPECT_FLOAT_EQ(pose->mMatrix.m[3][1], 12.0f);
    // The translation is stored apart from the matrix, so it has to be shifted as well or the two
    // would disagree.
    EXPECT_FLOAT_EQ(animator.mJointIn[1].mTrans.x, 11.0f);
    EXPECT_FLOAT_EQ(animator.mJointIn[1].mTrans.z, 33.0f);
}

} // namespace
