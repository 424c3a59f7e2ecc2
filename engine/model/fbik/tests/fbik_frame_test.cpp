// The full-body IK frame on the T-pose rig: preparation, solve, write-back and the hand-over to the
// target, with references from the T-pose's own geometry.
#include "engine/model/fbik/tests/fbik_test_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
    struct Pair {
        u32 node, fallback;
    };
    struct Case {
        const char* what;
        std::vector<Pair> pairs; // each unassigned node and the node it copies
    } const cases[] = {
        {"the torso and the head",
         {{15, 1}, {16, 4}, {22, 0}, {23, 0}, {17, 22}, {18, 17}, {19, 18}, {20, 19}, {21, 20}, {13, 14}}},
        // Between assigned neighbours, so that each copies a pose of its own.
        {"every other spine node and the collars", {{15, 1}, {16, 4}, {18, 17}, {20, 19}, {13, 14}}},
        {"the rest of the spine", {{17, 22}, {19, 18}, {21, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FBIKSettingRecord r = fullAssignment();
        for (const Pair& p : c.pairs)
            r.mJointAssign[p.node].mJntNo = 255;
        FbikRig rig(r);
        rig.target.unit.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
        rig.frame();
        EXPECT_EQ(rig.fbik->mPos.x, 5.0f) << "the frame ran and took the target's placement";
        for (const Pair& p : c.pairs) {
            SCOPED_TRACE(p.node);
            EXPECT_TRUE(sameBits(rig.node(p.node).mOrgMat, rig.node(p.fallback).mOrgMat));
            EXPECT_TRUE(sameBits(rig.node(p.node).mEff, rig.node(p.node).mOrgMat))
                << "the effector of an unassigned node stays where its fallback put it";
        }
        // The neck was read from the target: the look-at point is 100 ahead of it along its Z axis.
        const Vector4 neck = worldOf(50);
        EXPECT_NEAR(rig.node(25).mOrgMat.m[3][0], neck.x + 5.0f, 1e-4f);
        EXPECT_NEAR(rig.node(25).mOrgMat.m[3][2], neck.z + 100.0f, 1e-4f);
        EXPECT_TRUE(rig.everythingFinite());
    }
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
        // The two body bases are carried by the body frame in both forms.
        for (u32 n : {22u, 23u}) {
            SCOPED_TRACE(n);
            expectRotationNear(rig.node(n).mWMat, rig.node(n).mOrgMat, 1e-5f);
            EXPECT_NEAR(rig.node(n).mWMat.m[3][0], rig.node(n).mOrgMat.m[3][0], 1e-4f);
            EXPECT_NEAR(rig.node(n).mWMat.m[3][1], rig.node(n).mOrgMat.m[3][1] - 3.0f, 1e-4f);
            EXPECT_NEAR(rig.node(n).mWMat.m[3][2], rig.node(n).mOrgMat.m[3][2], 1e-4f);
        }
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

// The rotation of b relative to a (both orthonormal, row vectors): aᵀ·b.
Matrix44 relativeRotation(const Matrix44& a, const Matrix44& b) {
    Matrix44 r{};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            for (u32 k = 0; k < 3; ++k)
                r.m[i][j] += a.m[k][i] * b.m[k][j];
    r.m[3][3] = 1.0f;
    return r;
}
// The cosine of the angle b is turned from a.
f32 turnCosine(const Matrix44& a, const Matrix44& b) {
    const Matrix44 r = relativeRotation(a, b);
    return (r.m[0][0] + r.m[1][1] + r.m[2][2] - 1.0f) * 0.5f;
}
// v (x, y, z) times the upper 3x3 of m.
Vector4 turned(const Vector4& v, const Matrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}
Vector4 minus(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
void expectPointNear(const Vector4& a, const Vector4& b, f32 tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Only a hand's or a foot's effector carries the offset the preparation added; any other node goes
// to its effector's own point.
TEST(FbikSolveTest, OnlyHandsAndFeetTakeTheOffsetOffTheirEffectors) {
    struct Case {
        u32 node;
        bool end;
    } const cases[] = {{3, true}, {6, true}, {9, true}, {12, true}, {2, false}, {8, false}, {14, false}};
    const Vector4 point{-30.0f, 110.0f, 20.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        FbikRig rig;
        rig.fbik->mIteration = 0;
        rig.poseTarget();
        rig.fbik->prepare();
        uFullbodyIKHuman2::Node& node = rig.node(c.node);
        node.mBlend = 1.0f;
        node.mEffOffset = {0.0f, 0.0f, 10.0f, 0.0f};
        node.mEff = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        setTranslation(node.mEff, point);
        rig.fbik->solve();
        expectPointNear(position(node.mWMat), {point.x, point.y, point.z - (c.end ? 10.0f : 0.0f), 0.0f},
                        1e-4f);
    }
}

// Each limb's reach seen through the body's move: a hand moves it by 0.3 (the upper-body translation
// rate) of its excess over the reach from the second iteration on, a foot by 0.1 (the lower-body
// one) from the first. The animated limb is bent a right angle at its middle joint, so its straight
// distance is sqrt(a^2 + b^2); straight it is a + b. The other limbs stay straight.
TEST(FbikSolveTest, TheResistanceSetsHowFarEachLimbReaches) {
    struct Limb {
        const char* name;
        u32 end;
        u8 upper, middle;
        Vector4 bend;
        Vector4 dir;
        u32 iterations;
        f32 rate;
        f32 a, b;
        f32 distances[4]; // of the end's target from the upper joint, one for each resistance below
    } const limbs[] = {
        {"right arm",
         3,
         11,
         12,
         {0, kH, 0, kH},
         {-1, 0, 0, 0},
         2,
         0.3f,
         28.0f,
         26.0f,
         {70.0f, 70.0f, 60.0f, 80.0f}},
        {"left arm",
         6,
         21,
         22,
         {0, kH, 0, kH},
         {1, 0, 0, 0},
         2,
         0.3f,
         28.0f,
         26.0f,
         {70.0f, 70.0f, 60.0f, 80.0f}},
        {"right leg",
         9,
         30,
         31,
         {kH, 0, 0, kH},
         {0, -1, 0, 0},
         1,
         0.1f,
         45.0f,
         45.0f,
         {110.0f, 110.0f, 80.0f, 130.0f}},
        {"left leg",
         12,
         40,
         41,
         {kH, 0, 0, kH},
         {0, -1, 0, 0},
         1,
         0.1f,
         45.0f,
         45.0f,
         {110.0f, 110.0f, 80.0f, 130.0f}},
    };
    const f32 resists[4] = {0.0f, 1.0f, 0.5f, 0.5f};
    for (const Limb& l : limbs) {
        const f32 full = l.a + l.b, bent = std::sqrt(l.a * l.a + l.b * l.b);
        // Full, the animated distance, part of the way to the target, and never past the straight limb.
        const f32 reaches[4] = {full, bent, bent + (l.distances[2] - bent) * 0.5f, full};
        for (u32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(::testing::Message() << l.name << ": " << resists[i] << " at " << l.distances[i]);
            FbikRig rig;
            quiet(rig);
            rig.fbik->mIteration = l.iterations;
            rig.fbik->mWaistHeightLimit = -1.0f;
            rig.targetJoint(l.middle).mQuat = l.bend;
            uFullbodyIKHuman2::Node& end = rig.node(l.end);
            end.mActive = true;
            end.mResist = resists[i];
            const Vector4 upper = worldOf(l.upper);
            const f32 d = l.distances[i];
            setTranslation(end.mEff,
                           {upper.x + d * l.dir.x, upper.y + d * l.dir.y, upper.z + d * l.dir.z, 1.0f});
            prepareAndSolve(rig);
            const f32 moved = distance(position(rig.node(0).mWMat), worldOf(3));
            EXPECT_NEAR(moved, l.rate * (d - reaches[i]), 1e-3f);
        }
    }
}

// What one solve left: every node's matrix and the state. A rig at a time, as each holds the
// resource manager.
struct SolvedPose {
    Matrix44 node[uFullbodyIKHuman2::kNodeNum];
    Matrix44 org[uFullbodyIKHuman2::kNodeNum];
    u32 state = 0;
};
template <class Setup> SolvedPose solveWith(Setup setup) {
    FbikRig rig;
    setup(rig);
    prepareAndSolve(rig);
    SolvedPose out;
    for (u32 k = 0; k < uFullbodyIKHuman2::kNodeNum; ++k) {
        out.node[k] = rig.node(k).mWMat;
        out.org[k] = rig.node(k).mOrgMat;
    }
    out.state = rig.fbik->mState;
    return out;
}

// The right side's targets mirrored onto the left (x to -x) give the mirrored solve: every node at
// the mirror of its counterpart's point with the mirrored axes, and the other side's state bit.
TEST(FbikSolveTest, AMirroredTargetGivesTheMirroredSolve) {
    // Node k's counterpart on the other side; the nodes on the middle line are their own.
    constexpr u32 kMirror[uFullbodyIKHuman2::kNodeNum] = {
        0, 4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9, 13, 14, 16, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    struct Case {
        const char* what;
        u32 right, left;
        Vector4 point; // of the right node's target
        u32 iterations;
        u32 rightBit, leftBit;
    } const cases[] = {
        {"hands",
         3,
         6,
         {-75.0f, 180.0f, 50.0f, 1.0f},
         5,
         uFullbodyIKHuman2::kStateRightHandOut,
         uFullbodyIKHuman2::kStateLeftHandOut},
        {"feet",
         9,
         12,
         {-40.0f, -20.0f, 30.0f, 1.0f},
         3,
         uFullbodyIKHuman2::kStateRightFootOut,
         uFullbodyIKHuman2::kStateLeftFootOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto solveSide = [&](u32 node, const Vector4& point) {
            return solveWith([&](FbikRig& rig) {
                rig.fbik->mIteration = c.iterations;
                rig.fbik->mWaistHeightLimit = -1.0f;
                rig.node(node).mActive = true;
                setTranslation(rig.node(node).mEff, point);
            });
        };
        const SolvedPose right = solveSide(c.right, c.point);
        const SolvedPose left = solveSide(c.left, {-c.point.x, c.point.y, c.point.z, 1.0f});
        EXPECT_EQ(right.state, c.rightBit);
        EXPECT_EQ(left.state, c.leftBit);
        for (u32 k = 0; k < uFullbodyIKHuman2::kNodeNum; ++k) {
            SCOPED_TRACE(k);
            const Matrix44& a = right.node[k];
            Matrix44 m = left.node[kMirror[k]];
            // S·m·S with S = diag(-1, 1, 1, 1): the x row and the x column change sign.
            for (u32 j = 0; j < 4; ++j) {
                m.m[0][j] = -m.m[0][j];
                m.m[j][0] = -m.m[j][0];
            }
            expectMatrixNear(a, m, 1e-3f);
        }
    }
}

// The spine and the upper body turn as one rigid piece with the rotations they show: after one
// turning iteration each spine node's point is its parent's plus the animated bone turned by the
// parent's rotation, the collars and the chest are carried by the chest's rotation from the last
// spine node, and the first spine node turns about the upper-body base (which itself only moves
// with the body).
TEST(FbikSolveTest, TheSpineAndTheUpperBodyTurnRigidlyWithTheirRotations) {
    struct Case {
        const char* what;
        f32 upperRate, spine0Rate;
    } const cases[] = {{"spine shares", 0.0f, 4.0f}, {"upper share, spine 0 still", 4.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbikRig rig;
        rig.fbik->mIteration = 2; // the first only swings the collars
        rig.fbik->mSpineUpperRotRate = c.upperRate;
        rig.fbik->mSpine0RotRate = c.spine0Rate;
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        setTranslation(hand.mEff, {-60.0f, 150.0f, 90.0f, 1.0f});
        prepareAndSolve(rig);
        auto org = [&](u32 n) { return position(rig.node(n).mOrgMat); };
        auto now = [&](u32 n) { return position(rig.node(n).mWMat); };
        auto rotation = [&](u32 n) { return relativeRotation(rig.node(n).mOrgMat, rig.node(n).mWMat); };
        // The body turned.
        EXPECT_LT(turnCosine(rig.node(24).mOrgMat, rig.node(24).mWMat), 0.99f);
        const Vector4 shift = minus(now(0), org(23));
        // Spine 0 about the upper-body base: by the base's share alone, which is all it shows when its
        // own rate is 0.
        const Matrix44 base = c.spine0Rate == 0.0f
                                  ? rotation(17)
                                  : Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        const Vector4 pivot{org(22).x + shift.x, org(22).y + shift.y, org(22).z + shift.z, 0.0f};
        expectPointNear(minus(now(17), pivot), turned(minus(org(17), org(22)), base), 1e-3f);
        for (u32 k = 17; k < 21; ++k) {
            SCOPED_TRACE(k);
            expectPointNear(minus(now(k + 1), now(k)), turned(minus(org(k + 1), org(k)), rotation(k)), 1e-3f);
        }
        for (u32 n : {15u, 16u, 24u}) {
            SCOPED_TRACE(n);
            expectPointNear(minus(now(n), now(21)), turned(minus(org(n), org(21)), rotation(24)), 1e-3f);
        }
    }
}

// Which spine nodes turn: from the first whose share is on (its rate set and its node assigned) to
// the last, or from the first spine node when the upper-body base's rate is set; none without a share.
TEST(FbikSolveTest, TheSpineTurnsFromItsFirstNodeWithAShare) {
    struct Case {
        const char* what;
        f32 upperRate;
        f32 rates[5];
        u32 unassigned;   // a spine node without a target joint, 0 for none
        u32 firstTurning; // 22: none
    } const cases[] = {
        {"spine 0", 0.0f, {1, 0, 0, 0, 0}, 0, 17},
        {"spine 2", 0.0f, {0, 0, 1, 0, 0}, 0, 19},
        {"spine 4", 0.0f, {0, 0, 0, 0, 1}, 0, 21},
        {"the upper-body base", 1.0f, {0, 0, 0, 0, 0}, 0, 17},
        {"spine 0 unassigned", 0.0f, {4, 3, 0, 0, 0}, 17, 18},
        {"no share", 0.0f, {0, 0, 0, 0, 0}, 0, 22},
    };
    const Matrix44 still{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FBIKSettingRecord r = fullAssignment();
        if (c.unassigned != 0)
            r.mJointAssign[c.unassigned].mJntNo = 255;
        FbikRig rig(r);
        uFullbodyIKHuman2& u = *rig.fbik;
        u.mIteration = 2;
        u.mSpineUpperRotRate = c.upperRate;
        u.mSpine0RotRate = c.rates[0];
        u.mSpine1RotRate = c.rates[1];
        u.mSpine2RotRate = c.rates[2];
        u.mSpine3RotRate = c.rates[3];
        u.mSpine4RotRate = c.rates[4];
        uFullbodyIKHuman2::Node& hand = rig.node(3);
        hand.mActive = true;
        setTranslation(hand.mEff, {-60.0f, 150.0f, 90.0f, 1.0f});
        prepareAndSolve(rig);
        for (u32 n = 17; n <= 21; ++n) {
            SCOPED_TRACE(n);
            if (n >= c.firstTurning) {
                EXPECT_LT(turnCosine(rig.node(n).mOrgMat, rig.node(n).mWMat), 0.9999f);
            } else {
                expectRotationNear(relativeRotation(rig.node(n).mOrgMat, rig.node(n).mWMat), still, 1e-5f);
            }
        }
    }
}

// A look-at point a quarter turn about +Y from the animated one (ahead of the neck along +Z, now
// along +X): one iteration turns the chest by the upper-body look-at rate of that quarter, toward it.
TEST(FbikSolveTest, TheLookAtTurnsTheUpperBodyByItsRate) {
    for (f32 rate : {0.5f, 0.25f}) {
        SCOPED_TRACE(rate);
        FbikRig rig;
        quiet(rig);
        rig.fbik->mIteration = 1;
        rig.fbik->mUpperBodyLookAtRate = rate;
        uFullbodyIKHuman2::Node& look = rig.node(25);
        look.mActive = true;
        const Vector4 neck = worldOf(50);
        setTranslation(look.mEff, {neck.x + 100.0f, neck.y, neck.z, 1.0f});
        prepareAndSolve(rig);
        const Matrix44 w = relativeRotation(rig.node(24).mOrgMat, rig.node(24).mWMat);
        const f32 angle = rate * 1.5707964f;
        const Vector4 ahead = turned({0.0f, 0.0f, 1.0f, 0.0f}, w);
        EXPECT_NEAR(ahead.x, std::sin(angle), 5e-3f);
        EXPECT_NEAR(ahead.y, 0.0f, 5e-3f);
        EXPECT_NEAR(ahead.z, std::cos(angle), 5e-3f);
    }
}

// The limb nodes and the root fall back on the model node: its matrix of the frame before, as the
// model node is read after them.
TEST(FbikPrepareTest, UnassignedLimbNodesCopyTheModelNode) {
    FBIKSettingRecord r = fullAssignment();
    for (u32 k = 0; k <= 12; ++k)
        r.mJointAssign[k].mJntNo = 255;
    FbikRig rig(r);
    rig.target.unit.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    rig.poseTarget();
    rig.fbik->prepare();
    rig.fbik->prepare();
    ASSERT_EQ(rig.node(26).mOrgMat.m[3][0], 5.0f);
    for (u32 k = 0; k <= 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(sameBits(rig.node(k).mOrgMat, rig.node(26).mOrgMat));
    }
}

// A target standing at (5, 0, 7), turned a quarter about +Y and leaning at its first spine joint:
// the body frame stands on the root with its Y axis from the hips' midpoint to the shoulders', its
// X axis along the shoulders' line (made perpendicular to Y) and Z = X x Y, and the chest node
// sits between the shoulders with the frame's axes.
TEST(FbikPrepareTest, TheBodyFrameStandsOnTheHipsAndTheShoulders) {
    FbikRig rig;
    rig.target.unit.mPos = {5.0f, 0.0f, 7.0f, 0.0f};
    rig.target.unit.mQuat = {0.0f, kH, 0.0f, kH};
    rig.targetJoint(60).mQuat = {0.0f, 0.0f, std::sin(0.15f), std::cos(0.15f)};
    rig.poseTarget();
    rig.fbik->prepare();
    auto at = [&](u8 no) { return position(rig.targetJoint(no).mWmat); };
    auto mid = [](const Vector4& a, const Vector4& b) {
        return Vector4{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    };
    auto unit = [](const Vector4& v) {
        const f32 l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector4{v.x / l, v.y / l, v.z / l, 0.0f};
    };
    const Vector4 shoulders = mid(at(11), at(21)), hips = mid(at(30), at(40));
    const Vector4 y = unit(minus(shoulders, hips));
    const Vector4 across = minus(at(21), at(11));
    const f32 along = across.x * y.x + across.y * y.y + across.z * y.z;
    const Vector4 x = unit({across.x - along * y.x, across.y - along * y.y, across.z - along * y.z, 0.0f});
    const Vector4 z{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x, 0.0f};
    const Matrix44& body = rig.fbik->mBodyMat;
    const Vector4 root = at(0);
    const Matrix44 want{
        {{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {root.x, root.y, root.z, 1}}};
    expectMatrixNear(body, want, 1e-4f);
    expectPointNear(position(rig.node(24).mOrgMat), shoulders, 1e-4f);
    expectRotationNear(rig.node(24).mOrgMat, want, 1e-4f);
}

// The preparation leaves the skeleton in the target's pose as local poses: each joint's translation
// its T-pose offset from its parent, its rotation the target joint's own (the chest's aside).
TEST(FbikPrepareTest, TheSkeletonTakesTheTargetsLocalPose) {
    FbikRig rig;
    rig.target.unit.mPos = {5.0f, 0.0f, 7.0f, 0.0f};
    rig.target.unit.mQuat = {0.0f, kH, 0.0f, kH};
    rig.targetJoint(60).mQuat = {0.0f, 0.0f, std::sin(0.15f), std::cos(0.15f)};
    rig.targetJoint(12).mQuat = {std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f)};
    rig.targetJoint(41).mQuat = {0.0f, std::sin(-0.2f), 0.0f, std::cos(-0.2f)};
    rig.poseTarget();
    rig.fbik->prepare();
    for (const model_fixtures::FbikSkeletonJoint& s : model_fixtures::fbikSkeletonLayout()) {
        SCOPED_TRACE(static_cast<u32>(s.no));
        const uModel::Joint& joint = *rig.skeletonJoint(s.no);
        EXPECT_NEAR(joint.mTrans.x, s.rest.x, 1e-4f);
        EXPECT_NEAR(joint.mTrans.y, s.rest.y, 1e-4f);
        EXPECT_NEAR(joint.mTrans.z, s.rest.z, 1e-4f);
        // The chest has no target joint: it takes the body frame's axes.
        if (s.no == 2)
            continue;
        const Vector4 want = rig.targetJoint(s.no).mQuat;
        const Vector4 q = joint.mQuat;
        const f32 sign = q.x * want.x + q.y * want.y + q.z * want.z + q.w * want.w < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * q.x, want.x, 1e-5f);
        EXPECT_NEAR(sign * q.y, want.y, 1e-5f);
        EXPECT_NEAR(sign * q.z, want.z, 1e-5f);
        EXPECT_NEAR(sign * q.w, want.w, 1e-5f);
    }
}

// The write-back puts each solved torso node on its skeleton joint, whole, or (the collars) its axes
// only.
TEST(FbikPrepareTest, TheWriteBackPutsTheSolvedTorsoOnTheSkeleton) {
    FbikRig rig;
    uFullbodyIKHuman2::Node& hand = rig.node(3);
    hand.mActive = true;
    setTranslation(hand.mEff, {-60.0f, 150.0f, 90.0f, 1.0f});
    rig.frame();
    rig.poseTarget();
    rig.fbik->prepare();
    rig.fbik->solve();
    Matrix44 solved[uFullbodyIKHuman2::kNodeNum];
    for (u32 k = 0; k < uFullbodyIKHuman2::kNodeNum; ++k)
        solved[k] = rig.node(k).mWMat;
    rig.fbik->writeBack();
    struct Case {
        u32 node;
        u8 joint;
        bool axesOnly;
    } const cases[] = {{24, 2, false},  {0, 0, false},   {22, 1, false},  {23, 3, false},
                       {17, 60, false}, {18, 61, false}, {19, 62, false}, {20, 63, false},
                       {21, 64, false}, {15, 10, true},  {16, 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const Matrix44& m = rig.skeletonJoint(c.joint)->mWmat;
        if (c.axesOnly)
            expectRotationNear(m, solved[c.node], 1e-4f);
        else
            expectMatrixNear(m, solved[c.node], 1e-4f);
    }
    // The body turned: the chest is not its animated self.
    EXPECT_LT(turnCosine(rig.node(24).mOrgMat, solved[24]), 0.99f);
}

// A hand's or a foot's joint takes its effector's axes when the node rotates, and keeps the limb's
// own otherwise.
TEST(FbikPrepareTest, TheEndsTakeTheirEffectorsAxesOnlyWhenTheyRotate) {
    struct Case {
        u32 node;
        u8 joint;
        Vector4 point;
    } const cases[] = {{3, 13, {-45.0f, 120.0f, 25.0f, 1.0f}},
                       {6, 23, {45.0f, 120.0f, 25.0f, 1.0f}},
                       {9, 32, {-15.0f, 15.0f, 15.0f, 1.0f}},
                       {12, 42, {15.0f, 15.0f, 15.0f, 1.0f}}};
    // A quarter turn about X.
    const Matrix44 axes{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
    for (const Case& c : cases)
        for (bool rotate : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.node << (rotate ? " rotating" : " not rotating"));
            FbikRig rig;
            uFullbodyIKHuman2::Node& end = rig.node(c.node);
            end.mActive = true;
            end.mRotate = rotate;
            end.mEff = axes;
            setTranslation(end.mEff, c.point);
            for (int f = 0; f < 3; ++f)
                rig.frame();
            const Matrix44& m = rig.skeletonJoint(c.joint)->mWmat;
            EXPECT_LT(distance(position(m), c.point), 1e-3f);
            if (rotate) {
                expectRotationNear(m, axes, 1e-4f);
            } else {
                f32 off = 0.0f;
                for (u32 i = 0; i < 3; ++i)
                    for (u32 j = 0; j < 3; ++j)
                        off = std::max(off, std::fabs(m.m[i][j] - axes.m[i][j]));
                EXPECT_GT(off, 0.5f);
            }
        }
}

// An active look-at point turns the head's Z axis onto it (at the head's look-at rate 1).
TEST(FbikPrepareTest, TheHeadTurnsToTheLookAtPoint) {
    FbikRig rig;
    rig.fbik->mHeadLookAtRate = 1.0f;
    uFullbodyIKHuman2::Node& look = rig.node(25);
    look.mActive = true;
    const Vector4 neck = worldOf(50);
    const Vector4 point{neck.x + 60.0f, neck.y + 30.0f, neck.z + 80.0f, 1.0f};
    setTranslation(look.mEff, point);
    for (int f = 0; f < 3; ++f)
        rig.frame();
    const Matrix44& head = rig.skeletonJoint(51)->mWmat;
    const Vector4 to = minus(point, position(head));
    const f32 l = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    EXPECT_NEAR(head.m[2][0], to.x / l, 1e-3f);
    EXPECT_NEAR(head.m[2][1], to.y / l, 1e-3f);
    EXPECT_NEAR(head.m[2][2], to.z / l, 1e-3f);
    // The target's head follows.
    expectMatrixNear(rig.targetJoint(51).mWmat, head, 1e-4f);
}

// The collars and the chest turn alike with and without the spine's shares wherever the two meet:
// after the one turning iteration of two, and over four when the shares put the whole turn on the
// upper-body base (then the upper body turns rigidly about that base, as it does without the spine).
TEST(FbikSolveTest, TheUpperBodyTurnsAlikeWithAndWithoutTheSpine) {
    struct Case {
        const char* what;
        u32 iterations;
        bool wholeTurnOnTheBase;
    } const cases[] = {{"default shares", 2, false}, {"the base's share only", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto solveForm = [&](bool useSpine) {
            return solveWith([&](FbikRig& rig) {
                uFullbodyIKHuman2& u = *rig.fbik;
                u.mIteration = c.iterations;
                u.mUseSpineRot = useSpine;
                if (useSpine && c.wholeTurnOnTheBase) {
                    u.mSpineUpperRotRate = 1.0f;
                    u.mSpine0RotRate = u.mSpine1RotRate = u.mSpine2RotRate = u.mSpine3RotRate =
                        u.mSpine4RotRate = 0.0f;
                }
                rig.node(3).mActive = true;
                setTranslation(rig.node(3).mEff, {-60.0f, 150.0f, 90.0f, 1.0f});
            });
        };
        const SolvedPose spine = solveForm(true);
        const SolvedPose rigid = solveForm(false);
        EXPECT_LT(turnCosine(rigid.org[24], rigid.node[24]), 0.99f) << "the body turned";
        expectPointNear(position(spine.node[0]), position(rigid.node[0]), 1e-3f);
        for (u32 n : {15u, 16u, 24u}) {
            SCOPED_TRACE(n);
            expectRotationNear(spine.node[n], rigid.node[n], 1e-4f);
        }
    }
}

} // namespace fbik_frame_test
