// The full-body IK frame on the T-pose rig: preparation, solve, write-back and the hand-over to the
// target, with references from the T-pose's own geometry.
#include "engine/model/fbik/tests/fbik_test_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fbik_frame_test {

using namespace fbik_test;
using model_fixtures::fbikSkeletonPosition;

TEST(FbikFrameTest, TheSkeletonLoadsAndTheRigIsAssigned) {
    FbikRig rig;
    ASSERT_EQ(rig.fbik->mJointNum, model_fixtures::kFbikSkeletonJoints);
    for (u32 k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(rig.node(k).mAssigned);
        EXPECT_EQ(rig.node(k).mJntNo, targetNumber(static_cast<u8>(uFullbodyIKHuman2::fbikJointNoOfNode(k))));
    }
    EXPECT_EQ(rig.node(25).mJntNo, 0xFFFFFFFFu);
    // The same number reached through the low 8 bits.
    EXPECT_EQ(rig.fbik->getJoint(256), rig.fbik->getJoint(0));
    EXPECT_NE(rig.fbik->getJoint(0), nullptr);
}

// A hand effector within reach: after the frame the target's hand sits on the point and the rest of
// the target follows the skeleton.
TEST(FbikFrameTest, AReachableHandTargetIsMetByTheTargetsHand) {
    FbikRig rig;
    const Vector4 point{-45.0f, 120.0f, 25.0f, 0.0f};
    uFullbodyIKHuman2::Node& hand = rig.node(3);
    hand.mActive = true;
    hand.mEff.m[3][0] = point.x;
    hand.mEff.m[3][1] = point.y;
    hand.mEff.m[3][2] = point.z;
    for (int f = 0; f < 3; ++f)
        rig.frame();
    EXPECT_TRUE(rig.everythingFinite());
    EXPECT_LT(distance(position(rig.targetJoint(13).mWmat), point), 1e-3f);
    EXPECT_LT(distance(position(rig.skeletonJoint(13)->mWmat), point), 1e-3f);
}

} // namespace fbik_frame_test

namespace fbik_frame_test {

const f32 kH = 0.70710677f;

void setTranslation(Matrix44& m, const Vector4& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}
Vector4 worldOf(u8 fbikNo) {
    const Vector3 p = fbikSkeletonPosition(fbikNo);
    return {p.x, p.y, p.z, 0.0f};
}
bool sameBits(const Matrix44& a, const Matrix44& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// Both collars still and every effector off: the solve's own parts show alone.
void quiet(FbikRig& rig) {
    rig.fbik->mRCollarRotBlend = 0.0f;
    rig.fbik->mLCollarRotBlend = 0.0f;
}
void prepareAndSolve(FbikRig& rig) {
    rig.poseTarget();
    rig.fbik->prepare();
    rig.fbik->solve();
}

TEST(FbikPrepareTest, UnassignedNodesCopyTheirFallbacks) {
    FBIKSettingRecord r = fullAssignment();
    for (u32 k : {13u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u})
        r.mJointAssign[k].mJntNo = 255;
    FbikRig rig(r);
    rig.target.unit.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    rig.frame();
    EXPECT_EQ(rig.fbik->mPos.x, 5.0f) << "the frame ran and took the target's placement";
    struct Pair {
        u32 node, fallback;
    } const pairs[] = {{15, 1},  {16, 4},  {22, 0},  {23, 0},  {17, 22},
                       {18, 17}, {19, 18}, {20, 19}, {21, 20}, {13, 14}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.node);
        EXPECT_TRUE(sameBits(rig.node(p.node).mOrgMat, rig.node(p.fallback).mOrgMat));
    }
    // The neck was read from the target: the look-at point is 100 ahead of it along its Z axis.
    const Vector4 neck = worldOf(50);
    EXPECT_NEAR(rig.node(25).mOrgMat.m[3][0], neck.x + 5.0f, 1e-4f);
    EXPECT_NEAR(rig.node(25).mOrgMat.m[3][2], neck.z + 100.0f, 1e-4f);
    EXPECT_TRUE(rig.everythingFinite());
}

TEST(FbikPrepareTest, WithoutTheNeckThePreparationStopsAfterReadingTheNodes) {
    FBIKSettingRecord r = fullAssignment();
    r.mJointAssign[14].mJntNo = 255;
    FbikRig rig(r);
    rig.target.unit.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    const Matrix44 look = rig.node(25).mOrgMat;
    // The final pose writes the body frame as scratch; the upper-body base's relative matrix is the
    // preparation's alone.
    const Matrix44 upper = rig.fbik->mUpperBodyLocalMat;
    rig.fbik->mState = 0xBAD;
    rig.frame();
    // The nodes were read; the solve and write-back ran on what was there.
    EXPECT_NEAR(rig.node(0).mOrgMat.m[3][0], 5.0f, 1e-6f);
    EXPECT_TRUE(sameBits(rig.node(14).mOrgMat, rig.node(21).mOrgMat));
    EXPECT_EQ(rig.fbik->mState, 0u);
    // Nothing after the first step: no look-at point, no model node, no placement, no body frame.
    EXPECT_TRUE(sameBits(rig.node(25).mOrgMat, look));
    EXPECT_EQ(rig.node(26).mOrgMat.m[3][0], 0.0f);
    EXPECT_EQ(rig.fbik->mPos.x, 0.0f);
    EXPECT_TRUE(sameBits(rig.fbik->mUpperBodyLocalMat, upper));
}

// A skeleton without most of its joints: the preparation and the write-back skip the missing ones
// instead of writing through them.
TEST(FbikPrepareTest, MissingSkeletonJointsAreSkipped) {
    const auto partial = model_fixtures::JointTableBuilder()
                             .joint(0, 255, 0.0f, 100.0f, 0.0f)
                             .joint(13, 0, -69.0f, 46.0f, 0.0f)
                             .buildModel();
    FbikRig rig;
    rig.fbik->setModel(partial->get());
    ASSERT_EQ(rig.fbik->mJointNum, 2u);
    rig.node(3).mActive = true;
    setTranslation(rig.node(3).mEff, {-45.0f, 120.0f, 25.0f, 1.0f});
    for (int f = 0; f < 2; ++f)
        rig.frame();
    EXPECT_TRUE(rig.everythingFinite());
    // The hand's joint is there: the write-back read it back into its node.
    EXPECT_TRUE(sameBits(rig.node(3).mWMat, rig.skeletonJoint(13)->mWmat));
}

// The target turned a quarter about +Y: the right hand's Z axis is world +X, its point (0, 146, 69).
TEST(FbikPrepareTest, AnInactiveEffectorSitsAtItsOffsetInTheNodesOwnAxes) {
    FBIKSettingRecord r = fullAssignment();
    r.mJointAssign[3].mEffOffset[2] = 10.0f;
    FbikRig rig(r);
    rig.target.unit.mQuat = {0.0f, kH, 0.0f, kH};
    rig.poseTarget();
    rig.fbik->prepare();
    const Matrix44& eff = rig.node(3).mEff;
    EXPECT_NEAR(eff.m[3][0], 10.0f, 1e-3f);
    EXPECT_NEAR(eff.m[3][1], 146.0f, 1e-3f);
    EXPECT_NEAR(eff.m[3][2], 69.0f, 1e-3f);
    expectRotationNear(eff, rig.node(3).mWMat, 0.0f);
    // The solve takes the offset out again: the hand stays where it was.
    rig.fbik->mIteration = 0;
    rig.fbik->solve();
    EXPECT_NEAR(rig.node(3).mWMat.m[3][0], 0.0f, 1e-3f);
    EXPECT_NEAR(rig.node(3).mWMat.m[3][2], 69.0f, 1e-3f);
}

TEST(FbikPrepareTest, AnActiveEffectorFollowsItsModelOrKeepsLastFrames) {
    FbikRig rig;
    // A followed model turned a quarter about +Z and scaled by 2, at (7, 8, 9).
    model_fixtures::JointTableUnit followed(model_fixtures::fbikTargetModJoints(&targetNumber));
    followed.unit.mWmat = Matrix44{{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1}}};
    const Matrix44 start{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}}};
    struct Case {
        const char* what;
        u32 joint;
        bool align;
        u32 life;
        Matrix44 want;
    } const cases[] = {
        {"own matrix, position only",
         255,
         false,
         cUnit::kBeAlive,
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}}},
        {"own matrix, aligned",
         255,
         true,
         cUnit::kBeAlive,
         {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}}},
        {"a missing joint", 7, true, cUnit::kBeAlive, start},
        {"a dying model", 255, true, cUnit::kBeKill, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        hand.setEffTgtModel(&followed.unit);
        hand.mEffTgtJntNo = c.joint;
        hand.mEffTgtAlign = c.align;
        hand.mEff = start;
        followed.unit.setBeFlag(c.life);
        rig.poseTarget();
        rig.fbik->prepare();
        expectMatrixNear(hand.mEff, c.want, 1e-6f);
    }
    // A joint of the followed model: its world matrix.
    followed.unit.setBeFlag(cUnit::kBeAlive);
    followed.unit.mWmat = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    followed.unit.updateWorldMatrix();
    rig.node(3).mEffTgtJntNo = targetNumber(51);
    rig.fbik->prepare();
    const Vector4 head = worldOf(51);
    EXPECT_NEAR(rig.node(3).mEff.m[3][1], head.y, 1e-4f);
}

// With no iteration the totals stay the identity and the body stays at the lower-body base: the
// root moves there with its own rotation; the rest keeps its pose, carried by the base's offset
// from the root ((0, -3, 0) in the T-pose) where the body frame alone carries it.
TEST(FbikSolveTest, WithoutIterationsTheBodyStaysAtTheLowerBodyBase) {
    for (bool spine : {true, false}) {
        SCOPED_TRACE(spine);
        FbikRig rig;
        rig.fbik->mIteration = 0;
        rig.fbik->mUseSpineRot = spine;
        prepareAndSolve(rig);
        EXPECT_EQ(rig.fbik->mState, 0u);
        const Vector4 base = worldOf(3);
        const Matrix44& root = rig.node(0).mWMat;
        EXPECT_NEAR(root.m[3][0], base.x, 1e-4f);
        EXPECT_NEAR(root.m[3][1], base.y, 1e-4f);
        EXPECT_NEAR(root.m[3][2], base.z, 1e-4f);
        expectRotationNear(root, rig.node(0).mOrgMat, 1e-6f);
        const f32 shift = spine ? 0.0f : -3.0f;
        for (u32 n : {15u, 16u, 17u, 18u, 19u, 20u, 21u, 24u}) {
            SCOPED_TRACE(n);
            expectRotationNear(rig.node(n).mWMat, rig.node(n).mOrgMat, 1e-5f);
            if (n != 15 && n != 16) {
                EXPECT_NEAR(rig.node(n).mWMat.m[3][1], rig.node(n).mOrgMat.m[3][1] + shift, 1e-4f);
            }
        }
        expectRotationNear(rig.node(22).mWMat, rig.node(22).mOrgMat, 1e-5f);
        expectRotationNear(rig.node(23).mWMat, rig.node(23).mOrgMat, 1e-5f);
    }
}

// In the first iteration a hand only swings its collar; from the second on it moves the body.
TEST(FbikSolveTest, TheFirstIterationSwingsTheCollarsAndNeverMovesTheBody) {
    struct Case {
        u32 iterations;
        bool moved;
    } const cases[] = {{1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        FbikRig rig;
        rig.fbik->mIteration = c.iterations;
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        setTranslation(hand.mEff, {-15.0f, 246.0f, 0.0f, 1.0f}); // 100 above the shoulder
        prepareAndSolve(rig);
        const Vector4 base = worldOf(3);
        const f32 away = distance(position(rig.node(0).mWMat), base);
        EXPECT_EQ((rig.fbik->mState & uFullbodyIKHuman2::kStateRightHandOut) != 0, c.moved);
        if (c.moved) {
            EXPECT_GT(away, 1.0f);
        } else {
            EXPECT_LT(away, 1e-4f);
            expectRotationNear(rig.node(24).mWMat, rig.node(24).mOrgMat, 1e-6f);
        }
        // The collar turned toward the raised hand: its -X axis (toward the hand) tilts up.
        EXPECT_LT(rig.node(15).mWMat.m[0][1], rig.node(15).mOrgMat.m[0][1] - 0.01f);
    }
}

// A hand target a quarter turn from the animated arm: the collar swings half of it (its rotation
// blend 0.5), scaled by the limit blend of the swing's side: up or down for a swing about the body's
// Z axis, front or back for one about Y, mirrored on the left.
TEST(FbikSolveTest, TheCollarSwingIsScaledByTheLimitOfItsSide) {
    struct Case {
        const char* what;
        u32 hand, shoulder, collar;
        Vector4 dir;
        f32 limit;
    } const cases[] = {
        {"right up", 3, 11, 15, {0, 1, 0, 0}, 0.5f},    {"right down", 3, 11, 15, {0, -1, 0, 0}, 0.1f},
        {"right front", 3, 11, 15, {0, 0, 1, 0}, 0.2f}, {"right back", 3, 11, 15, {0, 0, -1, 0}, 0.8f},
        {"left up", 6, 21, 16, {0, 1, 0, 0}, 0.6f},     {"left down", 6, 21, 16, {0, -1, 0, 0}, 0.3f},
        {"left front", 6, 21, 16, {0, 0, 1, 0}, 0.4f},  {"left back", 6, 21, 16, {0, 0, -1, 0}, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbikRig rig;
        uFullbodyIKHuman2& unit = *rig.fbik;
        unit.mIteration = 1;
        unit.mRCollarUpBlend = 0.5f, unit.mRCollarDownBlend = 0.1f;
        unit.mRCollarFrontBlend = 0.2f, unit.mRCollarBackBlend = 0.8f;
        unit.mLCollarUpBlend = 0.6f, unit.mLCollarDownBlend = 0.3f;
        unit.mLCollarFrontBlend = 0.4f, unit.mLCollarBackBlend = 0.9f;
        uFullbodyIKHuman2::Node& hand = rig.node(c.hand);
        hand.mActive = true;
        const Vector4 shoulder = worldOf(static_cast<u8>(c.shoulder));
        setTranslation(hand.mEff, {shoulder.x + 100 * c.dir.x, shoulder.y + 100 * c.dir.y,
                                   shoulder.z + 100 * c.dir.z, 1.0f});
        prepareAndSolve(rig);
        // The T-pose collar is unturned, so its solved axes are the swing itself.
        const Matrix44& m = rig.node(c.collar).mWMat;
        const f32 angle =
            std::acos(std::clamp((m.m[0][0] + m.m[1][1] + m.m[2][2] - 1.0f) * 0.5f, -1.0f, 1.0f));
        EXPECT_NEAR(angle * 57.29578f, 45.0f * c.limit, 0.5f);
    }
}

// A hand target turned a quarter about X and 10 along the hand's Z: the node takes its share of
// the rotation and the point with the offset taken out ((0, 0, -10) through the target's axes is
// (0, 10, 0)).
TEST(FbikSolveTest, TheBlendPullsANodeOntoItsEffector) {
    struct Case {
        f32 blend;
        Vector4 quat; // of the node's rotation after the blend
        f32 share;    // of the way from the animated point to the target's
    } const cases[] = {
        {1.0f, {kH, 0, 0, kH}, 1.0f},
        {0.0f, {0, 0, 0, 1}, 0.0f},
        {0.5f, {0.38268343f, 0, 0, 0.92387953f}, 0.5f},
    };
    const Vector4 target{-40.0f, 130.0f, 20.0f, 1.0f};
    const Vector4 joint{target.x, target.y + 10.0f, target.z, 1.0f};
    const Vector4 hand = worldOf(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        FBIKSettingRecord r = fullAssignment();
        r.mJointAssign[3].mEffOffset[2] = 10.0f;
        FbikRig rig(r);
        rig.fbik->mIteration = 0;
        uFullbodyIKHuman2::Node& node = rig.node(3);
        node.mActive = true;
        node.mBlend = c.blend;
        node.mEff = Matrix44{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {target.x, target.y, target.z, 1}}};
        prepareAndSolve(rig);
        const Vector4 q = c.quat;
        const Matrix44 want{
            {{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.z * q.w), 2 * (q.x * q.z - q.y * q.w), 0},
             {2 * (q.x * q.y - q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.x * q.w), 0},
             {2 * (q.x * q.z + q.y * q.w), 2 * (q.y * q.z - q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y), 0},
             {hand.x + (joint.x - hand.x) * c.share, hand.y + (joint.y - hand.y) * c.share,
              hand.z + (joint.z - hand.z) * c.share, 1}}};
        expectMatrixNear(node.mWMat, want, 1e-4f);
    }
}

// The arm's reach seen through the body's move in the second iteration: 0.3 (the translation
// rate) of the hand's excess over the reach. The animated arm is bent a right angle at the elbow,
// so its straight distance is sqrt(28^2 + 26^2); straight it is 28 + 26 = 54.
TEST(FbikSolveTest, TheResistanceSetsHowFarTheArmReaches) {
    const f32 bent = std::sqrt(28.0f * 28.0f + 26.0f * 26.0f);
    struct Case {
        f32 resist;
        f32 distance; // of the hand target from the shoulder, along -X
        f32 reach;
    } const cases[] = {
        {0.0f, 70.0f, 54.0f},
        {1.0f, 70.0f, bent},
        {0.5f, 60.0f, bent + (60.0f - bent) * 0.5f},
        {0.5f, 80.0f, 54.0f}, // part of the way, never past the straight arm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.resist << " at " << c.distance);
        FbikRig rig;
        quiet(rig);
        rig.fbik->mIteration = 2;
        rig.targetJoint(12).mQuat = {0.0f, kH, 0.0f, kH};
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        hand.mResist = c.resist;
        const Vector4 shoulder = worldOf(11);
        setTranslation(hand.mEff, {shoulder.x - c.distance, shoulder.y, shoulder.z, 1.0f});
        prepareAndSolve(rig);
        const f32 moved = distance(position(rig.node(0).mWMat), worldOf(3));
        EXPECT_NEAR(moved, 0.3f * (c.distance - c.reach), 1e-3f);
    }
}

// Beyond one reach length the turn is capped (the same for targets 2.5 and 4 reaches away along
// one direction) while the move keeps growing with the excess.
TEST(FbikSolveTest, OverreachCapsTheTurnButNotTheMove) {
    const f32 reach = 54.0f;
    Matrix44 chest[2];
    const f32 scales[2] = {2.5f, 4.0f};
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(scales[i]);
        FbikRig rig;
        quiet(rig);
        rig.fbik->mIteration = 2;
        rig.fbik->mUseSpineRot = false;
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        const Vector4 shoulder = worldOf(11);
        const f32 d = reach * scales[i];
        const f32 k = d / std::sqrt(3.0f);
        setTranslation(hand.mEff, {shoulder.x - k, shoulder.y + k, shoulder.z + k, 1.0f});
        prepareAndSolve(rig);
        chest[i] = rig.node(24).mWMat;
        EXPECT_NEAR(distance(position(rig.node(0).mWMat), worldOf(3)), 0.3f * (d - reach), 1e-2f);
        // The body turned.
        EXPECT_LT(chest[i].m[1][1], 0.999f);
    }
    expectRotationNear(chest[0], chest[1], 1e-5f);
}

TEST(FbikSolveTest, TheWaistLimitKeepsTheBodyAboveTheFeet) {
    struct Case {
        f32 limit;
        bool lifted;
    } const cases[] = {{-1.0f, false}, {0.0f, true}};
    const f32 feet = worldOf(32).y;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        FbikRig rig;
        rig.fbik->mWaistHeightLimit = c.limit;
        uFullbodyIKHuman2::Node& root = rig.node(0);
        root.mActive = true;
        setTranslation(root.mEff, {0.0f, -300.0f, 0.0f, 1.0f});
        prepareAndSolve(rig);
        EXPECT_EQ((rig.fbik->mState & uFullbodyIKHuman2::kStateWaistLifted) != 0, c.lifted);
        const f32 y = rig.node(0).mWMat.m[3][1];
        if (c.lifted) {
            EXPECT_NEAR(y, feet, 1e-3f);
        } else {
            EXPECT_LT(y, feet - 10.0f);
        }
    }
}

TEST(FbikSolveTest, TheRootKeepsItsAnimatedRotationUnderItsEffector) {
    FbikRig rig;
    uFullbodyIKHuman2::Node& root = rig.node(0);
    root.mActive = true;
    root.mEff = Matrix44{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 90, 10, 1}}};
    prepareAndSolve(rig);
    expectRotationNear(root.mWMat, root.mOrgMat, 1e-6f);
    // It went toward the effector.
    EXPECT_GT(root.mWMat.m[3][2], 1.0f);
}

// The look-at point on the body and a hand target on its shoulder: no direction to turn toward,
// and the pose stays finite.
TEST(FbikSolveTest, TargetsWithoutADirectionLeaveAFinitePose) {
    for (u32 n : {3u, 25u}) {
        SCOPED_TRACE(n);
        FbikRig rig;
        uFullbodyIKHuman2::Node& node = rig.node(n);
        node.mActive = true;
        setTranslation(node.mEff, n == 3 ? worldOf(11) : worldOf(3));
        for (int f = 0; f < 3; ++f)
            rig.frame();
        EXPECT_TRUE(rig.everythingFinite());
    }
}

TEST(FbikHandOverTest, WithoutTheHandOverTheTargetKeepsItsPose) {
    for (bool handOver : {true, false}) {
        SCOPED_TRACE(handOver);
        FbikRig rig;
        rig.fbik->mUpdateTargetModel = handOver;
        const Vector4 point{-45.0f, 120.0f, 25.0f, 0.0f};
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        setTranslation(hand.mEff, {point.x, point.y, point.z, 1.0f});
        rig.frame();
        rig.frame();
        EXPECT_LT(distance(position(rig.skeletonJoint(13)->mWmat), point), 1e-3f);
        for (const uFullbodyIKHuman2::uCnsFBIKMatrix& c : rig.fbik->mFBIKMatrix)
            EXPECT_EQ(c.mEnable, 0);
        if (handOver) {
            EXPECT_LT(distance(position(rig.targetJoint(13).mWmat), point), 1e-3f);
        } else {
            // The target's joints are exactly its own pose.
            model_fixtures::JointTableUnit own(model_fixtures::fbikTargetModJoints(&targetNumber));
            own.unit.updateLocalMatrix();
            own.unit.updateWorldMatrix();
            for (u32 j = 0; j < rig.target.unit.mJointNum; ++j)
                EXPECT_TRUE(sameBits(rig.target.unit.mpJoint[j].mWmat, own.unit.mpJoint[j].mWmat)) << j;
        }
    }
}

} // namespace fbik_frame_test
