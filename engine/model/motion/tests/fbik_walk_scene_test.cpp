// The full-body IK's walking body on its own: its 24 assignable parts in the chains the solve
// expects, and the walk played a cycle by a unit manager with every joint matrix finite, the hips
// on their path, the feet taking turns to stand planted, and the two hand points within reach of
// the shoulders but never reached by the motion alone.

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_ops.h"
#include "tests/fixtures/model/fbik_walk_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace fbik_walk_scene_test {

using namespace model_fixtures;

constexpr f32 kFbikWalkTestPlace = 1e-3f;

Vector3 fbikWalkTestPosition(const uModel::Joint* joint) {
    return {joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.0f};
}

// Every frame's figures of `frames` frames of `motion`, the body alone in a unit manager.
std::vector<FbikWalkFigures> runFbikWalk(FbikWalkRig& rig, u16 motion, u32 frames) {
    std::vector<FbikWalkFigures> run;
    sUnit manager(1, 16);
    auto* body = new uModel();
    EXPECT_TRUE(manager.add(0, body));
    rig.pose(*body, motion);
    for (u32 f = 0; f < frames; ++f) {
        manager.move();
        run.push_back(measureFbikWalk(*body));
    }
    // The manager deletes the body, which lets go of the list, before the rig goes.
    return run;
}

TEST(FbikWalkSceneTest, TheAssignablePartsAreDistinctJointsInTheChainsOfTheBody) {
    FbikWalkRig rig;
    ASSERT_TRUE(rig.ready());
    uModel body;
    body.setModel(rig.model());
    body.move();
    ASSERT_EQ(body.mJointNum, kFbikWalkJoints);

    const uModel::Joint* part[kFbikWalkAssignable] = {};
    std::set<const uModel::Joint*> distinct;
    for (u32 k = 0; k < kFbikWalkAssignable; ++k) {
        SCOPED_TRACE("node " + std::to_string(k));
        part[k] = body.getJoint(kFbikWalkAssignments[k].targetJointNo);
        ASSERT_NE(part[k], nullptr);
        distinct.insert(part[k]);
        // The two numberings never meet: an FBIK joint number finds no joint of the body.
        EXPECT_EQ(body.getJoint(static_cast<s32>(kFbikWalkAssignments[k].fbikJointNo)), nullptr);
    }
    EXPECT_EQ(distinct.size(), kFbikWalkAssignable);

    // Child node, parent node: the trunk from the root, the limbs' three-joint chains.
    constexpr struct {
        u32 child, parent;
    } kLinks[] = {{22, 0},  {23, 0},  {17, 22}, {18, 17}, {19, 18}, {20, 19}, {21, 20}, {14, 21},
                  {13, 14}, {15, 21}, {16, 21}, {1, 15},  {2, 1},   {3, 2},   {4, 16},  {5, 4},
                  {6, 5},   {7, 23},  {8, 7},   {9, 8},   {10, 23}, {11, 10}, {12, 11}};
    for (const auto& link : kLinks)
        EXPECT_EQ(part[link.child]->getParentJoint(), part[link.parent])
            << "node " << link.child << " under node " << link.parent;
    EXPECT_EQ(part[0]->getParentJoint(), nullptr);

    // Facing +Z with its right toward -X; the limbs' bones along one axis each at rest.
    constexpr u32 kRight[] = {1, 2, 3, 7, 8, 9, 15};
    constexpr u32 kLeft[] = {4, 5, 6, 10, 11, 12, 16};
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_LT(fbikWalkTestPosition(part[kRight[i]]).x, 0.0f) << "node " << kRight[i];
        EXPECT_GT(fbikWalkTestPosition(part[kLeft[i]]).x, 0.0f) << "node " << kLeft[i];
    }
    constexpr struct {
        u32 from, to;
        Vector3 bone;
    } kBones[] = {
        {1, 2, {-kFbikWalkUpperArmLength, 0.0f, 0.0f, 0.0f}},
        {2, 3, {-kFbikWalkForearmLength, 0.0f, 0.0f, 0.0f}},
        {4, 5, {kFbikWalkUpperArmLength, 0.0f, 0.0f, 0.0f}},
        {5, 6, {kFbikWalkForearmLength, 0.0f, 0.0f, 0.0f}},
        {7, 9, {0.0f, -kFbikWalkLegLength, 0.0f, 0.0f}},
        {10, 12, {0.0f, -kFbikWalkLegLength, 0.0f, 0.0f}},
    };
    for (const auto& b : kBones) {
        const Vector3 d = sub(fbikWalkTestPosition(part[b.to]), fbikWalkTestPosition(part[b.from]));
        EXPECT_NEAR(d.x, b.bone.x, 1e-4f) << "node " << b.from << " to " << b.to;
        EXPECT_NEAR(d.y, b.bone.y, 1e-4f) << "node " << b.from << " to " << b.to;
        EXPECT_NEAR(d.z, b.bone.z, 1e-4f) << "node " << b.from << " to " << b.to;
    }
    EXPECT_NEAR(fbikWalkTestPosition(part[0]).y, kFbikWalkHipHeight, 1e-4f);
    EXPECT_NEAR(fbikWalkTestPosition(part[9]).y, kFbikWalkAnkleHeight, 1e-4f);
    EXPECT_NEAR(fbikWalkTestPosition(part[12]).y, kFbikWalkAnkleHeight, 1e-4f);
    const uModel::Joint* top = body.getJoint(kFbikWalkHeadTop);
    ASSERT_NE(top, nullptr);
    EXPECT_NEAR(fbikWalkTestPosition(top).y, 170.0f, 5.0f);
}

TEST(FbikWalkSceneTest, PlayedByAUnitManagerTheHipsKeepTheirPathAndEveryMatrixStaysFinite) {
    // A planted leg held straight from the thigh joint reaches half a step ahead or behind at a
    // strike: the hips are down by what that costs in height.
    const f32 half = 0.5f * kFbikWalkStepLength;
    const f32 strikeDrop =
        kFbikWalkLegLength - std::sqrt(kFbikWalkLegLength * kFbikWalkLegLength - half * half);
    const struct {
        const char* name;
        u16 motion;
        f32 travel; // along +Z a step
    } kCases[] = {{"forward", kFbikWalkForward, kFbikWalkStepLength}, {"in place", kFbikWalkInPlace, 0.0f}};
    FbikWalkRig rig;
    ASSERT_TRUE(rig.ready());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<FbikWalkFigures> run = runFbikWalk(rig, c.motion, kFbikWalkCycleFrames + 1);
        ASSERT_EQ(run.size(), kFbikWalkCycleFrames + 1);
        for (u32 f = 0; f < run.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            EXPECT_EQ(run[f].nonFinite, 0u);
            const Vector3 path = fbikWalkHipsAt(c.motion, f);
            EXPECT_NEAR(run[f].hips.x, path.x, kFbikWalkTestPlace);
            EXPECT_NEAR(run[f].hips.y, path.y, kFbikWalkTestPlace);
            EXPECT_NEAR(run[f].hips.z, path.z, kFbikWalkTestPlace);
        }
        // Mid-stance the planted leg stands straight under the hips, swayed over it; at a strike
        // the hips are centred and low. The loop's end starts the cycle again, two steps on.
        const struct {
            u32 frame;
            Vector3 hips;
        } kMarks[] = {
            {0, {kFbikWalkSway, kFbikWalkHipHeight, 0.0f, 0.0f}},
            {kFbikWalkRightStrike, {0.0f, kFbikWalkHipHeight - strikeDrop, 0.5f * c.travel, 0.0f}},
            {kFbikWalkStepFrames, {-kFbikWalkSway, kFbikWalkHipHeight, c.travel, 0.0f}},
            {kFbikWalkRightStrike + kFbikWalkStepFrames,
             {0.0f, kFbikWalkHipHeight - strikeDrop, 1.5f * c.travel, 0.0f}},
            {kFbikWalkCycleFrames, {kFbikWalkSway, kFbikWalkHipHeight, 2.0f * c.travel, 0.0f}},
        };
        for (const auto& mark : kMarks) {
            SCOPED_TRACE("mark at frame " + std::to_string(mark.frame));
            const Vector3& h = run[mark.frame].hips;
            EXPECT_NEAR(h.x, mark.hips.x, kFbikWalkTestPlace);
            EXPECT_NEAR(h.y, mark.hips.y, kFbikWalkTestPlace);
            EXPECT_NEAR(h.z, mark.hips.z, kFbikWalkTestPlace);
        }
    }
}

TEST(FbikWalkSceneTest, TheFeetTakeTurnsPlantedAndLeading) {
    FbikWalkRig rig;
    ASSERT_TRUE(rig.ready());
    const std::vector<FbikWalkFigures> run = runFbikWalk(rig, kFbikWalkForward, kFbikWalkCycleFrames);
    ASSERT_EQ(run.size(), kFbikWalkCycleFrames);
    u32 planted[2] = {};
    f32 strikeZ[2] = {run[0].ankle[0].z, run[0].ankle[1].z};
    f32 slide = 0.0f;
    for (u32 f = 0; f < run.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const u32 down = fbikWalkPlantedFoot(f), up = 1 - down;
        ++planted[down];
        EXPECT_NEAR(run[f].ankle[down].y, kFbikWalkAnkleHeight, kFbikWalkTestPlace);
        EXPECT_GE(run[f].ankle[up].y, kFbikWalkAnkleHeight - kFbikWalkTestPlace) << "a swinging foot dug in";
        if (f > 0 && fbikWalkPlantedFoot(f - 1) != down)
            strikeZ[down] = run[f].ankle[down].z;
        // Only the hips' turn moves a planted ankle along the path.
        slide = std::max(slide, std::fabs(run[f].ankle[down].z - strikeZ[down]));
    }
    EXPECT_EQ(planted[kFbikWalkRight], kFbikWalkStepFrames);
    EXPECT_EQ(planted[kFbikWalkLeft], kFbikWalkStepFrames);
    EXPECT_LT(slide, 1.5f);

    // At a strike the striking foot leads by about a step; at mid-swing the swinging foot is lifted
    // clear.
    const struct {
        u32 frame;
        u32 leading; // at a strike
        u32 lifted;  // at mid-swing
        bool strike;
    } kMarks[] = {
        {0, 0, kFbikWalkRight, false},
        {kFbikWalkRightStrike, kFbikWalkRight, 0, true},
        {kFbikWalkStepFrames, 0, kFbikWalkLeft, false},
        {kFbikWalkRightStrike + kFbikWalkStepFrames, kFbikWalkLeft, 0, true},
    };
    for (const auto& mark : kMarks) {
        SCOPED_TRACE("mark at frame " + std::to_string(mark.frame));
        const FbikWalkFigures& fig = run[mark.frame];
        if (mark.strike) {
            const f32 lead = fig.ankle[mark.leading].z - fig.ankle[1 - mark.leading].z;
            EXPECT_NEAR(lead, kFbikWalkStepLength, 0.1f * kFbikWalkStepLength);
            EXPECT_NEAR(fig.ankle[1 - mark.leading].y, kFbikWalkAnkleHeight, kFbikWalkTestPlace)
                << "both feet are down at a strike";
        } else {
            EXPECT_GT(fig.ankle[mark.lifted].y, kFbikWalkAnkleHeight + 5.0f);
        }
    }
}

TEST(FbikWalkSceneTest, TheHandPointsStayWithinReachOfTheShouldersButAwayFromTheHands) {
    FbikWalkRig rig;
    ASSERT_TRUE(rig.ready());
    for (const u16 motion : {kFbikWalkForward, kFbikWalkInPlace}) {
        SCOPED_TRACE("motion " + std::to_string(motion));
        const std::vector<FbikWalkFigures> run = runFbikWalk(rig, motion, kFbikWalkCycleFrames);
        ASSERT_EQ(run.size(), kFbikWalkCycleFrames);
        f32 nearestHand = INFINITY;
        for (u32 f = 0; f < run.size(); ++f)
            for (u32 s = 0; s < 2; ++s) {
                SCOPED_TRACE("frame " + std::to_string(f) + " side " + std::to_string(s));
                EXPECT_LE(run[f].pointToShoulder[s], kFbikWalkArmLength - kFbikWalkReachMargin);
                EXPECT_TRUE(
                    fbikWalkWithinReach(run[f].shoulder[s], kFbikWalkHandPoint[s], kFbikWalkReachMargin));
                nearestHand = std::min(nearestHand, run[f].handToPoint[s]);
            }
        // The motion alone leaves the hands well off their points: reaching them is the IK's work.
        EXPECT_GT(nearestHand, 10.0f);
        if (motion == kFbikWalkForward)
            for (u32 s = 0; s < 2; ++s) {
                // The body walks past the points: ahead of the shoulders at first, behind at the end.
                EXPECT_GT(kFbikWalkHandPoint[s].z - run.front().shoulder[s].z, 0.0f);
                EXPECT_LT(kFbikWalkHandPoint[s].z - run.back().shoulder[s].z, 0.0f);
            }
    }
}

TEST(FbikWalkSceneTest, WithinReachIsAnArmsLengthLessTheMargin) {
    const Vector3 shoulder{1.0f, 2.0f, 3.0f, 0.0f};
    const struct {
        f32 distance, margin;
        bool within;
    } kCases[] = {
        {kFbikWalkArmLength, 0.0f, true},
        {kFbikWalkArmLength + 0.01f, 0.0f, false},
        {kFbikWalkArmLength - 5.0f, 5.0f, true},
        {kFbikWalkArmLength - 4.99f, 5.0f, false},
        {0.0f, 0.0f, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance) + " margin " + std::to_string(c.margin));
        // Along each axis and both ways.
        for (u32 axis = 0; axis < 3; ++axis)
            for (const f32 sign : {1.0f, -1.0f}) {
                Vector3 point = shoulder;
                (axis == 0 ? point.x : axis == 1 ? point.y : point.z) += sign * c.distance;
                EXPECT_EQ(fbikWalkWithinReach(shoulder, point, c.margin), c.within);
            }
    }
}

} // namespace fbik_walk_scene_test
