#include "engine/model/constraint/ik_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/constraint/tests/ik_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace ik_solve_test {

using namespace ik_rig;

struct PlanarCase {
    const char* name;
    f32 l0, l1, d;
    bool reverse;
    bool outOfReach;
};

// The angles checked against the triangle L0, L1, D by the law of cosines; the middle joint's turn
// is the triangle's outer angle at it, to the other side of the root's.
TEST(IKSolveTest, ThreeJointsFormTheTriangleOfTheBonesAndTheTargetDistance) {
    const PlanarCase cases[] = {
        {"equilateral", 10, 10, 10, false, false},          {"equilateral reversed", 10, 10, 10, true, false},
        {"uneven bones", 10, 6, 12, false, false},          {"long second bone", 7, 12, 15, true, false},
        {"exactly at full reach", 10, 10, 20, false, true}, {"beyond reach", 10, 10, 30, false, true},
    };
    for (const PlanarCase& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsIK unit;
        uCnsIK::JointInfo* e = unit.mJointInfo;
        e[0].mLen = c.l0;
        e[1].mLen = c.l1;
        e[1].mReverse = c.reverse;
        // A plane frame turned and moved off the origin, so the solve is seen to work inside it.
        Matrix44 a = yawed(25.0f);
        a.m[3][0] = 3.0f;
        a.m[3][1] = -4.0f;
        const Vector3 d = scale(rowOf(a, 0), c.d);
        ASSERT_TRUE(unit.solve3(e[0], e[1], e[2], d, a, a));
        EXPECT_EQ((unit.mIKStatus & uCnsIK::kStatusOutOfReach) != 0, c.outOfReach);

        const f32 side = c.reverse ? -1.0f : 1.0f;
        const f32 root = c.outOfReach ? 0.0f : angleOpposite(c.d, c.l0, c.l1) / kDeg * side;
        const f32 middle = c.outOfReach ? 0.0f : -(180.0f - angleOpposite(c.l0, c.l1, c.d) / kDeg) * side;
        EXPECT_NEAR(yawIn(e[0].mSolvedFrame, a), root, 1e-2f);
        EXPECT_NEAR(yawIn(e[1].mSolvedFrame, e[0].mSolvedFrame), middle, 1e-2f);
        expectNear(rowOf(e[0].mSolvedFrame, 3), rowOf(a, 3));
        const Vector3 knee = add(rowOf(a, 3), scale(rowOf(e[0].mSolvedFrame, 0), c.l0));
        expectNear(rowOf(e[1].mSolvedFrame, 3), knee, 1e-3f);
        const Vector3 end = add(knee, scale(rowOf(e[1].mSolvedFrame, 0), c.l1));
        const f32 reach = std::min(c.d, c.l0 + c.l1);
        expectNear(end, add(rowOf(a, 3), scale(rowOf(a, 0), reach)), 1e-3f);
    }
}

// A limb held almost straight, as an arm reaching for a point at the edge of its length: the end
// lands on every target in reach, whatever little the limb has left to bend.
TEST(IKSolveTest, ThreeJointsLandOnATargetJustInsideFullReach) {
    const f32 l0 = 28.0f, l1 = 25.0f;
    const f32 shortOfStraight[] = {1e-5f, 5e-5f, 1e-4f, 2e-4f, 5e-4f, 1e-3f, 3e-3f, 1e-2f, 1.0f};
    for (const bool reverse : {false, true})
        for (const f32 gap : shortOfStraight) {
            SCOPED_TRACE(std::string(reverse ? "reversed, " : "") + std::to_string(gap) +
                         " short of straight");
            uCnsIK unit;
            uCnsIK::JointInfo* e = unit.mJointInfo;
            e[0].mLen = l0;
            e[1].mLen = l1;
            e[1].mReverse = reverse;
            // Where a body's shoulder stands, in its units.
            Matrix44 a = yawed(-35.0f);
            a.m[3][0] = -20.0f;
            a.m[3][1] = 118.0f;
            a.m[3][2] = 84.0f;
            const f32 dist = l0 + l1 - gap;
            const Vector3 d = scale(rowOf(a, 0), dist);
            ASSERT_TRUE(unit.solve3(e[0], e[1], e[2], d, a, a));
            EXPECT_EQ(unit.mIKStatus & uCnsIK::kStatusOutOfReach, 0u);
            const Vector3 knee = add(rowOf(a, 3), scale(rowOf(e[0].mSolvedFrame, 0), l0));
            expectNear(rowOf(e[1].mSolvedFrame, 3), knee, 1e-4f);
            const Vector3 end = add(rowOf(e[1].mSolvedFrame, 3), scale(rowOf(e[1].mSolvedFrame, 0), l1));
            EXPECT_LT(distance(end, add(rowOf(a, 3), d)), 1e-4f);
            // Bent to its own side, as far as the gap asks.
            const f32 side = reverse ? -1.0f : 1.0f;
            EXPECT_NEAR(
                yawIn(e[0].mSolvedFrame, a) * kDeg,
                side * std::acos((static_cast<f64>(dist) * dist + l0 * l0 - l1 * l1) / (2.0 * dist * l0)),
                2e-4);
        }
}

// The four-joint chain almost straight: whatever share of the bend the root takes, the last two
// bones close the rest, and the end lands on every target in reach.
TEST(IKSolveTest, FourJointsLandOnATargetJustInsideFullReach) {
    const f32 l0 = 20.0f, l1 = 28.0f, l2 = 25.0f;
    const f32 shortOfStraight[] = {1e-5f, 5e-5f, 1e-4f, 2e-4f, 5e-4f, 1e-3f, 3e-3f, 1e-2f, 1.0f};
    for (const f32 blend : {0.0f, 0.5f, 1.0f})
        for (const bool reverse : {false, true})
            for (const f32 gap : shortOfStraight) {
                SCOPED_TRACE(std::string(reverse ? "reversed, " : "") + "blend " + std::to_string(blend) +
                             ", " + std::to_string(gap) + " short of straight");
                uCnsIK unit;
                uCnsIK::JointInfo* e = unit.mJointInfo;
                e[0].mLen = l0;
                e[1].mLen = l1;
                e[2].mLen = l2;
                e[2].mReverse = reverse;
                unit.mFixedBlend = 1;
                unit.mBlendStart = unit.mBlendEnd = blend;
                Matrix44 a = yawed(-35.0f);
                a.m[3][0] = -20.0f;
                a.m[3][1] = 118.0f;
                a.m[3][2] = 84.0f;
                const Vector3 d = scale(rowOf(a, 0), l0 + l1 + l2 - gap);
                ASSERT_TRUE(unit.solve4(e[0], e[1], e[2], e[3], d, a, a));
                EXPECT_EQ(unit.mIKStatus & uCnsIK::kStatusOutOfReach, 0u);
                const Vector3 end = add(rowOf(e[2].mSolvedFrame, 3), scale(rowOf(e[2].mSolvedFrame, 0), l2));
                EXPECT_LT(distance(end, add(rowOf(a, 3), d)), 1e-4f);
            }
}

// The root's share of the bend can put the second joint on the target itself: the last two bones
// then have no plane to bend in, and the solve gives up, leaving the pose to the caller.
TEST(IKSolveTest, FourJointsGiveUpWhenTheSecondJointLandsOnTheTarget) {
    uCnsIK unit;
    uCnsIK::JointInfo* e = unit.mJointInfo;
    for (s32 i = 0; i < 3; ++i)
        e[i].mLen = 10.0f;
    // With the first two bones straight (blend 1) the root aims straight at a target one bone away.
    unit.mFixedBlend = 1;
    unit.mBlendStart = unit.mBlendEnd = 1.0f;
    const Matrix44 a = identityMatrix();
    EXPECT_FALSE(unit.solve4(e[0], e[1], e[2], e[3], v3(10, 0, 0), a, a));
    EXPECT_TRUE(unit.solve4(e[0], e[1], e[2], e[3], v3(12, 0, 0), a, a));
}

TEST(IKSolveTest, FourJointsKeepTheMiddleJointOnItsOwnSideEvenWithoutLimits) {
    struct Case {
        const char* name;
        f32 blend;
        bool wrongSide;
    };
    const Case cases[] = {
        {"halfway between the two straight cuts", 0.5f, false},
        {"a root turned so far back the middle would bend the wrong way", 1.2f, true},
    };
    const f32 l = 10.0f;
    const f32 dist = 15.0f;
    // The root angles of the chain cut into two straight pieces.
    const f32 thetaA = angleOpposite(dist, l, 2.0f * l);
    const f32 thetaB = angleOpposite(dist, 2.0f * l, l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsIK unit;
        uCnsIK::JointInfo* e = unit.mJointInfo;
        for (s32 i = 0; i < 3; ++i)
            e[i].mLen = l;
        unit.mFixedBlend = 1;
        unit.mBlendStart = unit.mBlendEnd = c.blend;
        const Matrix44 a = identityMatrix();
        ASSERT_TRUE(unit.solve4(e[0], e[1], e[2], e[3], v3(dist, 0, 0), a, a));
        const f32 root = ((1.0f - c.blend) * thetaA + c.blend * thetaB) / kDeg;
        EXPECT_NEAR(yawIn(e[0].mSolvedFrame, a), root, 1e-2f);
        const f32 middle = yawIn(e[1].mSolvedFrame, e[0].mSolvedFrame);
        EXPECT_EQ(e[1].mLimited, c.wrongSide ? 1 : 0);
        if (c.wrongSide) {
            EXPECT_NEAR(middle, 0.0f, 1e-2f) << "turned back to straight";
            // The last bone then turns in the plane to aim at the target from where it now starts.
            const Vector3 toTarget = normalised(sub(v3(dist, 0, 0), rowOf(e[2].mSolvedFrame, 3)));
            expectNear(rowOf(e[2].mSolvedFrame, 0), toTarget, 1e-4f);
            expectNear(rowOf(e[2].mSolvedFrame, 2), v3(0, 0, 1), 1e-4f);
            EXPECT_EQ(e[2].mLimited, 0);
        } else {
            EXPECT_LT(middle, 0.0f);
            const Vector3 end = add(rowOf(e[2].mSolvedFrame, 3), scale(rowOf(e[2].mSolvedFrame, 0), l));
            expectNear(end, v3(dist, 0, 0), 1e-3f);
        }
    }
}

// A root held by its bend limit leaves the exact triangle: the middle joint then aims at the target
// from where it stands.
TEST(IKSolveTest, ThreeJointsReAimTheMiddleJointWhenTheRootIsLimited) {
    uCnsIK unit;
    uCnsIK::JointInfo* e = unit.mJointInfo;
    e[0].mLen = e[1].mLen = 10.0f;
    unit.mJointLimitEnable = true;
    e[0].mRotMin = -5.0f;
    e[0].mRotMax = 5.0f;
    const Matrix44 a = identityMatrix();
    const Vector3 target = v3(15, 0, 0);
    ASSERT_TRUE(unit.solve3(e[0], e[1], e[2], target, a, a));
    EXPECT_EQ(e[0].mLimited, 1);
    EXPECT_NEAR(yawIn(e[0].mSolvedFrame, a), 5.0f, 1e-2f);
    const Vector3 knee = rowOf(e[1].mSolvedFrame, 3);
    expectNear(knee, v3(10 * std::cos(5 * kDeg), 10 * std::sin(5 * kDeg), 0), 1e-3f);
    expectNear(rowOf(e[1].mSolvedFrame, 0), normalised(sub(target, knee)), 1e-4f);
    EXPECT_EQ(e[1].mLimited, 0) << "the aim bends to the joint's own side";
}

// Four joints whose current pose already ends on the target keep the root angle they have, and the
// root's limit is measured in the frame the limit coordinate names.
TEST(IKSolveTest, FourJointsTakeTheRootAngleFromThePoseAndLimitItInTheChosenFrame) {
    const f32 l = 10.0f;
    const f32 dist = 15.0f;
    const Matrix44 a = identityMatrix();
    {
        uCnsIK unit;
        uCnsIK::JointInfo* e = unit.mJointInfo;
        for (s32 i = 0; i < 3; ++i)
            e[i].mLen = l;
        // Between the two straight cuts (29 and 104.5 degrees).
        e[0].mIKFrame = yawed(60.0f);
        e[3].mIKFrame.m[3][0] = dist;
        ASSERT_TRUE(unit.solve4(e[0], e[1], e[2], e[3], v3(dist, 0, 0), a, a));
        EXPECT_NEAR(yawIn(e[0].mSolvedFrame, a), 60.0f, 1e-2f);
    }
    struct Case {
        const char* name;
        s32 limitCoord;
        f32 limitedTo;
    };
    const Case cases[] = {{"in the root's own frame", 0, 5.0f}, {"in the limit frame", 1, 55.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsIK unit;
        uCnsIK::JointInfo* e = unit.mJointInfo;
        for (s32 i = 0; i < 3; ++i)
            e[i].mLen = l;
        unit.mFixedBlend = 1; // the root would turn to 66.7 degrees
        unit.mJointLimitEnable = true;
        unit.mLimitCoord = c.limitCoord;
        e[0].mRotMin = -5.0f;
        e[0].mRotMax = 5.0f;
        ASSERT_TRUE(unit.solve4(e[0], e[1], e[2], e[3], v3(dist, 0, 0), a, yawed(50.0f)));
        EXPECT_EQ(e[0].mLimited, 1);
        EXPECT_NEAR(yawIn(e[0].mSolvedFrame, a), c.limitedTo, 1e-2f);
    }
}

TEST(IKSolveTest, BoneLengthsTakeTheOffsetAndScaleAndAZeroBoneFailsTheSetup) {
    struct Case {
        const char* name;
        f32 offset;
        f32 scaleOffset;
        bool ok;
        f32 len;
    };
    const Case cases[] = {
        {"as measured", 0, 1, true, 10},
        {"scale offset doubles", 0, 2, true, 20},
        {"offset then scale", 5, 2, true, 30},
        {"offset of minus the bone", -10, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Leg leg({10, 10});
        leg.unit.mJointInfo[0].mOffset = c.offset;
        leg.unit.mJointInfo[0].mScaleOffset = c.scaleOffset;
        EXPECT_EQ(leg.unit.setupChain(&leg.model->unit, leg.unit.mJointInfo, 3, leg.unit.mDir, leg.unit.mUp),
                  c.ok);
        if (c.ok) {
            EXPECT_NEAR(leg.unit.mJointInfo[0].mLen, c.len, 1e-4f);
            EXPECT_NEAR(leg.unit.mJointInfo[1].mLen, 10.0f, 1e-4f);
            EXPECT_EQ(leg.unit.mJointInfo[2].mLen, 0.0f);
            EXPECT_TRUE(leg.unit.mJointInfo[2].mCnsJoint.mIsEffector);
            EXPECT_FALSE(leg.unit.mJointInfo[1].mCnsJoint.mIsEffector);
        }
    }
}

// The IK frame is X along the bone; with scale kept the orientation is normalised and the scale
// kept aside, without it the frame offset carries the scale.
TEST(IKSolveTest, ScaleModeDecidesWhetherTheFrameOffsetCarriesTheJointsScale) {
    for (const bool useScale : {true, false}) {
        SCOPED_TRACE(useScale ? "scale kept" : "scale ignored");
        Leg leg({10, 10});
        leg.model->unit.mScale = v3(2, 2, 2);
        leg.evaluate();
        leg.unit.mUseScale = useScale;
        ASSERT_TRUE(
            leg.unit.setupChain(&leg.model->unit, leg.unit.mJointInfo, 3, leg.unit.mDir, leg.unit.mUp));
        const uCnsIK::JointInfo& root = leg.unit.mJointInfo[0];
        EXPECT_FLOAT_EQ(root.mDirScale, useScale ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(root.mAxisScale.y, useScale ? 2.0f : 1.0f);
        expectNear(rowOf(root.mIKFrame, 0), v3(0, -1, 0), 1e-5f);
        const Matrix44 m = multiply(root.mFrameOffset, root.mIKFrame);
        EXPECT_NEAR(length(rowOf(m, 1)), useScale ? 1.0f : 2.0f, 1e-5f);
    }
}

// Another unit may have moved the root: it is read as it stands, the joints after it rebuilt under
// it. With scale kept every axis keeps its own length, and the root's solved local matrix gives its
// own translation back under the scaled model.
TEST(IKSolveTest, TheRootIsReadAsItStandsAndEachAxisKeepsItsOwnScale) {
    {
        Leg leg({10, 10});
        leg.joint(0).mWmat.m[3][0] = 4.0f;
        ASSERT_TRUE(
            leg.unit.setupChain(&leg.model->unit, leg.unit.mJointInfo, 3, leg.unit.mDir, leg.unit.mUp));
        expectNear(rowOf(leg.unit.mJointInfo[0].mIKFrame, 3), v3(4, 0, 0), 1e-5f);
        expectNear(rowOf(leg.unit.mJointInfo[1].mIKFrame, 3), v3(4, -10, 0), 1e-5f);
    }
    Leg leg({10, 10}, v3(1, 1, 1));
    leg.model->unit.mScale = v3(2, 3, 4);
    leg.evaluate();
    ASSERT_TRUE(leg.unit.setupChain(&leg.model->unit, leg.unit.mJointInfo, 3, leg.unit.mDir, leg.unit.mUp));
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const uCnsIK::JointInfo& r = leg.unit.mJointInfo[i];
        EXPECT_NEAR(r.mAxisScale.x, 2.0f, 1e-4f);
        EXPECT_NEAR(r.mAxisScale.y, 3.0f, 1e-4f);
        EXPECT_NEAR(r.mAxisScale.z, 4.0f, 1e-4f);
        EXPECT_NEAR(r.mDirScale, 3.0f, 1e-4f) << "the bone runs along -y";
    }
    EXPECT_NEAR(leg.unit.mJointInfo[0].mLen, 30.0f, 1e-3f);
    expectNear(rowOf(leg.unit.mJointInfo[1].mIKFrame, 3), v3(2, -27, 4), 1e-3f);

    leg.unit.setEffectorPos(v3(20, -30, 4));
    leg.evaluate();
    ASSERT_EQ(leg.unit.mSolved, 1);
    expectNear(rowOf(leg.unit.mJointInfo[0].mSolvedLocal, 3), v3(1, 1, 1), 1e-4f);
}

TEST(IKSolveTest, EffectorControlAndTheAutomaticUpVectorPlaceTheTargets) {
    Leg leg({10, 10});
    leg.model->unit.mPos = v3(3, 5, 1);
    leg.evaluate();
    uModel* model = &leg.model->unit;
    leg.unit.mEffectorControl = uCnsIK::kControlTransScale;
    leg.unit.mTransScale = v3(1, 0, 1);
    ASSERT_TRUE(leg.unit.setupChain(model, leg.unit.mJointInfo, 3, leg.unit.mDir, leg.unit.mUp));
    Matrix44 plane = identityMatrix();
    Matrix44 limits = identityMatrix();
    leg.unit.chooseTargets(model, &plane, &limits);
    const Vector3 foot = leg.position(2);
    // On the model's horizontal plane.
    expectNear(leg.unit.mEffectorPos, v3(foot.x, 5, foot.z), 1e-4f);

    // Whatever the chain's size, the up position is 100 off the midpoint along the plane normal.
    for (const f32 bone : {10.0f, 300.0f}) {
        SCOPED_TRACE(bone);
        Leg other({bone, bone});
        other.unit.setEffectorPos(v3(bone * 0.5f, -bone, 0));
        ASSERT_TRUE(other.unit.setupChain(&other.model->unit, other.unit.mJointInfo, 3, other.unit.mDir,
                                          other.unit.mUp));
        other.unit.chooseTargets(&other.model->unit, &plane, &limits);
        const Vector3 mid = scale(add(other.position(0), other.unit.mEffectorPos), 0.5f);
        const Vector3 off = sub(other.unit.mUpVectorPos, mid);
        EXPECT_NEAR(length(off), 100.0f, 1e-3f);
        EXPECT_NEAR(dot(off, sub(other.unit.mEffectorPos, other.position(0))), 0.0f, 1e-2f);
        expectMatrixNear(limits, plane); // limits measured in the plane frame
    }
}

// Effector control takes the effector's place from its IK frame, or with the hierarchy bit from the
// local matrices above it and the model's matrix, wherever another unit has put the root.
TEST(IKSolveTest, HierarchyControlPlacesTheEffectorByTheLocalPoseAlone) {
    struct Case {
        const char* name;
        u32 control;
        Vector3 effector;
    };
    const Case cases[] = {
        {"from the IK frame", uCnsIK::kControlTransScale, v3(7, -20, 0)},
        {"from the hierarchy", uCnsIK::kControlHierarchy, v3(0, -20, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Leg leg({10, 10});
        leg.joint(0).mWmat.m[3][0] += 7.0f;
        uModel* model = &leg.model->unit;
        leg.unit.mEffectorControl = c.control;
        ASSERT_TRUE(leg.unit.setupChain(model, leg.unit.mJointInfo, 3, leg.unit.mDir, leg.unit.mUp));
        Matrix44 plane = identityMatrix();
        Matrix44 limits = identityMatrix();
        leg.unit.chooseTargets(model, &plane, &limits);
        expectNear(leg.unit.mEffectorPos, c.effector, 1e-4f);
    }
}

// The weight: exactly 1 lands on the solved matrices, anything less blends in the parent's space
// with the bone at its solved length.
TEST(IKSolveTest, TheBlendWeightChoosesTheDirectOrTheSlerpPath) {
    const Vector3 target = v3(9, -12, 0);
    Leg solved({10, 10});
    solved.unit.setEffectorPos(target);
    solved.unit.mJointInfo[0].mOffset = 5.0f;
    solved.evaluate();
    ASSERT_EQ(solved.unit.mSolved, 1);
    // Unscaled joints: exactly the solved matrices.
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(
            std::memcmp(&solved.joint(i).mWmat, &solved.unit.mJointInfo[i].mSolvedWorld, sizeof(Matrix44)),
            0);
    expectNear(solved.position(2), target, 1e-3f);

    Leg nearly({10, 10});
    nearly.unit.setEffectorPos(target);
    nearly.unit.mJointInfo[0].mOffset = 5.0f;
    nearly.unit.mBlendWeight = 0.9999f;
    nearly.evaluate();
    expectMatrixNear(nearly.joint(1).mWmat, solved.joint(1).mWmat, 1e-2f);
    EXPECT_NE(std::memcmp(&nearly.joint(0).mWmat, &solved.joint(0).mWmat, sizeof(Matrix44)), 0);

    Leg half({10, 10});
    half.unit.setEffectorPos(target);
    half.unit.mJointInfo[0].mOffset = 5.0f;
    half.unit.mBlendWeight = 0.5f;
    half.evaluate();
    // The root starts unturned, so its turn angle is read off its quaternion.
    auto turnAngle = [](const Matrix44& m) {
        Matrix44 unit = m;
        for (u32 r = 0; r < 3; ++r) {
            const f32 l = length(rowOf(m, r));
            for (u32 c = 0; c < 3; ++c)
                unit.m[r][c] /= l;
        }
        return 2.0f * std::acos(std::min(1.0f, std::fabs(rotationQuaternion(unit).w)));
    };
    const f32 full = turnAngle(solved.unit.mJointInfo[0].mSolvedWorld);
    ASSERT_GT(full, 0.1f);
    EXPECT_NEAR(turnAngle(half.joint(0).mWmat), full * 0.5f, 1e-3f);
    EXPECT_NEAR(distance(half.position(1), half.position(0)), 15.0f, 1e-3f) << "the solved bone length";
}

// The effector fitted to a ground tilted 30 degrees: fully at contact, halfway at half the heel
// height, not at all from the heel height up.
TEST(IKSolveTest, TheEffectorTurnsToTheGroundByItsHeightAboveIt) {
    struct Case {
        f32 groundDistance;
        f32 tilt;
    };
    const Case cases[] = {{0, 30}, {5, 15}, {10, 0}, {40, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groundDistance);
        Leg leg({10, 10});
        leg.unit.setEffectorPos(v3(5, -15, 0));
        leg.evaluate();
        ASSERT_EQ(leg.unit.mSolved, 1);
        leg.unit.mIKStatus = uCnsIK::kStatusNearGround;
        leg.unit.mGroundDistance = c.groundDistance;
        leg.unit.mGroundNormal = v3(-std::sin(30 * kDeg), std::cos(30 * kDeg), 0);
        uModel::Joint& foot = leg.joint(2);
        const Vector3 at = positionOf(foot);
        foot.mWmat = identityMatrix();
        foot.mWmat.m[3][0] = at.x;
        foot.mWmat.m[3][1] = at.y;
        foot.mWmat.m[3][2] = at.z;
        leg.unit.mJointInfo[2].mCnsJoint.apply(&foot, &leg.model->unit);
        const Vector3 up = rowOf(foot.mWmat, 1);
        EXPECT_NEAR(std::atan2(-up.x, up.y) / kDeg, c.tilt, 1e-2f);
        EXPECT_NEAR(length(up), 1.0f, 1e-4f);
        EXPECT_EQ(leg.unit.mIKStatus & uCnsIK::kStatusFitted, uCnsIK::kStatusFitted);
    }
}

// At contact the effector takes the ground frame whole: the axis its fit direction names lies along
// the ground normal (against it for the negative codes), whichever axis is the fit's up.
TEST(IKSolveTest, AtContactTheFitDirectionAxisLiesAlongTheGroundNormal) {
    struct Case {
        s32 dir, up;
    };
    const Case cases[] = {{1, 2}, {0, 1}, {0, 2}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}};
    const Vector3 normal = v3(-std::sin(30 * kDeg), std::cos(30 * kDeg), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dir << " " << c.up);
        Leg leg({10, 10});
        leg.unit.setEffectorPos(v3(5, -15, 0));
        leg.evaluate();
        ASSERT_EQ(leg.unit.mSolved, 1);
        leg.unit.mFitDir = c.dir;
        leg.unit.mFitUp = c.up;
        leg.unit.mIKStatus = uCnsIK::kStatusNearGround | uCnsIK::kStatusOnGround;
        leg.unit.mGroundDistance = 0.0f;
        leg.unit.mGroundNormal = normal;
        uModel::Joint& foot = leg.joint(2);
        const Vector3 up = rowOf(foot.mWmat, static_cast<u32>(c.up % 3));
        leg.unit.mJointInfo[2].mCnsJoint.apply(&foot, &leg.model->unit);
        const f32 sign = c.dir >= 3 ? -1.0f : 1.0f;
        const Vector3 n = scale(normal, sign);
        expectNear(rowOf(foot.mWmat, static_cast<u32>(c.dir % 3)), n, 1e-4f);
        // The up axis is the old one made square to the normal.
        const Vector3 square = normalised(sub(up, scale(n, dot(up, n))));
        EXPECT_NEAR(std::fabs(dot(rowOf(foot.mWmat, static_cast<u32>(c.up % 3)), square)), 1.0f, 1e-4f);
    }
}

// With scale kept and the model scaled differently along each axis, every joint the unit writes
// keeps its own axis lengths, blended or not, and the root stays where it is.
TEST(IKSolveTest, WrittenJointsKeepTheirOwnScalePerAxis) {
    for (const f32 weight : {1.0f, 0.5f}) {
        SCOPED_TRACE(weight);
        Leg leg({10, 10}, v3(1, 1, 1));
        leg.model->unit.mScale = v3(2, 3, 4);
        leg.unit.mBlendWeight = weight;
        leg.unit.setEffectorPos(v3(20, -30, 4));
        leg.evaluate();
        ASSERT_EQ(leg.unit.mSolved, 1);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Matrix44& m = leg.joint(i).mWmat;
            EXPECT_NEAR(length(rowOf(m, 0)), 2.0f, 1e-3f);
            EXPECT_NEAR(length(rowOf(m, 1)), 3.0f, 1e-3f);
            EXPECT_NEAR(length(rowOf(m, 2)), 4.0f, 1e-3f);
        }
        expectNear(leg.position(0), v3(2, 3, 4), 1e-4f);
        EXPECT_NEAR(distance(leg.position(1), leg.position(0)), 30.0f, 1e-2f) << "the scaled bone";
    }
}

// A chain the unit cannot set up or solve writes nothing: every joint stays where the model put it,
// on first use (no identity results snapping to the origin) and after a solve that worked.
TEST(IKSolveTest, AChainThatCannotBeSolvedKeepsTheModelsPose) {
    struct Case {
        const char* name;
        std::function<void(Leg&)> breakChain;
    };
    const Case cases[] = {
        {"a joint the model lacks", [](Leg& leg) { leg.unit.mJointInfo[2].setJointNo(7); }},
        {"a zero bone", [](Leg& leg) { leg.unit.mJointInfo[0].mOffset = -10.0f; }},
        {"a knee scaled flat along its bone", [](Leg& leg) { leg.joint(1).mScale = v3(1, 0, 1); }},
        {"the target on the root", [](Leg& leg) { leg.unit.setEffectorPos(leg.position(0)); }},
        {"a repeated joint", [](Leg& leg) { leg.unit.mJointInfo[2].setJointNo(2); }},
    };
    for (const Case& c : cases) {
        for (const bool solvedBefore : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (solvedBefore ? ", after a solve" : ", first use"));
            Leg leg({10, 10});
            leg.unit.setEffectorPos(v3(8, -12, 0));
            if (solvedBefore) {
                leg.evaluate();
                ASSERT_EQ(leg.unit.mSolved, 1);
            }
            Leg animated({10, 10});
            c.breakChain(leg);
            c.breakChain(animated);
            animated.unit.mEnable = 0;
            leg.evaluate();
            animated.evaluate();
            for (u32 i = 0; i < 3; ++i)
                expectMatrixNear(leg.joint(i).mWmat, animated.joint(i).mWmat);
            EXPECT_EQ(tiny_ik_rig::nonFiniteCount(leg.model->unit), 0u);
        }
    }
}

// Three and four joints through the model's own joint update: the foot on the target, every bone
// its own length.
TEST(IKSolveTest, ALegBentByTheModelsJointUpdateReachesItsTarget) {
    struct Case {
        std::vector<f32> bones;
        Vector3 target;
    };
    const Case cases[] = {
        {{10, 10}, v3(6, -14, 2)},
        {{10, 10}, v3(0, -14, 0)},
        {{10, 10, 10}, v3(8, -20, 0)},
        {{12, 8, 6}, v3(-5, -18, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bones.size());
        Leg leg(c.bones);
        const s32 joints = static_cast<s32>(c.bones.size()) + 1;
        EXPECT_EQ(leg.unit.mJointNum, joints);
        leg.unit.setEffectorPos(c.target);
        leg.unit.mIKStatus = ~0u; // what an earlier frame reported
        leg.evaluate();
        ASSERT_EQ(leg.unit.mSolved, 1);
        EXPECT_EQ(leg.unit.mIKStatus, 0u) << "in reach, no ground: nothing to report";
        expectNear(leg.position(static_cast<u32>(joints - 1)), c.target, 1e-3f);
        // Straight below the root the knee bends out along the up axis, never sideways.
        if (c.target.x == 0.0f && c.target.z == 0.0f) {
            EXPECT_NEAR(leg.position(1).x, 0.0f, 1e-4f);
            EXPECT_GT(std::fabs(leg.position(1).z), 1.0f);
        }
        for (u32 i = 0; i < c.bones.size(); ++i)
            EXPECT_NEAR(distance(leg.position(i + 1), leg.position(i)), c.bones[i], 1e-3f) << "bone " << i;
        EXPECT_EQ(tiny_ik_rig::nonFiniteCount(leg.model->unit), 0u);
    }
}

// Axis codes are settings from data: any value reads one of the matrix's rows, and a leg set up
// with codes outside 0-5 solves to finite matrices.
TEST(IKSolveTest, AxisCodesOutsideTheirRangeStillNameARowOfTheMatrix) {
    const Matrix44 m{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}}};
    for (const s32 code : {-7, -1, 6, 100, 0x7FFFFFFF}) {
        SCOPED_TRACE(code);
        const Vector3 row = uCnsIK::axisRow(m, code);
        bool found = false;
        for (u32 r = 0; r < 3; ++r)
            for (const f32 s : {1.0f, -1.0f})
                found = found || (row.x == s * m.m[r][0] && row.y == s * m.m[r][1] && row.z == s * m.m[r][2]);
        EXPECT_TRUE(found);
    }
    // On a floor, so the foot is fitted to the ground through the odd codes too.
    tiny_ik_rig::Floor floor({tiny_ik_rig::Floor::level(-15)});
    ASSERT_TRUE(floor.ready());
    Leg leg({10, 10});
    leg.unit.mCollisionEnable = true;
    leg.unit.mFitUp = -1;
    leg.unit.mFitDir = 9;
    leg.unit.mUp = -4;
    leg.unit.setEffectorPos(v3(5, -15, 0));
    leg.evaluate();
    EXPECT_NE(leg.unit.mIKStatus & uCnsIK::kStatusNearGround, 0u);
    EXPECT_EQ(tiny_ik_rig::nonFiniteCount(leg.model->unit), 0u);
}

} // namespace ik_solve_test
