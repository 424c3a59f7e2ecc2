// The full-body IK end to end: the 60-joint walking body under a full-body IK model set up from its
// resources and properties, both moved by a unit manager, the hands' effectors on two fixed points
// within reach. The references are the walk fixture's own: its points, its reach and a second body
// playing the same walk alone.
#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "tests/fixtures/model/fbik_skeleton_fixture.h"
#include "tests/fixtures/model/fbik_walk_scene.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace fbik_walk_end_to_end_test {

using namespace model_fixtures;

// The frames the IK is given before its hands are held to the points.
constexpr u32 kFbikEndToEndSettle = 30;
constexpr f32 kFbikEndToEndTouch = 1e-3f;

// A resource manager rooted in a folder of the test's own, the scene's resources in it, and a unit
// manager moving the two bodies in line 0 and the full-body IK model in line 1. The units go with
// the unit manager, before the scene and the resource manager.
class FbikEndToEndRun {
public:
    explicit FbikEndToEndRun(u16 motion) {
        mFolder.makeFolder("resource");
        mFolder.makeFolder("nativePC");
        mCurrent.emplace(mFolder.root());
        mResources = std::make_unique<sResource>();
        scene.emplace();
        manager = std::make_unique<sUnit>(2, 16);
        units = FbikWalkSceneUnits{new uModel(), new uModel(), new uFullbodyIKHuman2()};
        const bool added =
            manager->add(0, units.target) && manager->add(0, units.reference) && manager->add(1, units.fbik);
        mReady = added && scene->ready() && scene->pose(units, motion);
    }
    ~FbikEndToEndRun() {
        manager.reset();
        scene.reset();
        mResources.reset();
        mCurrent.reset();
    }
    FbikEndToEndRun(const FbikEndToEndRun&) = delete;
    FbikEndToEndRun& operator=(const FbikEndToEndRun&) = delete;

    bool ready() const { return mReady; }

    std::optional<FbikWalkScene> scene;
    std::unique_ptr<sUnit> manager;
    FbikWalkSceneUnits units;

private:
    TempFolder mFolder{"dv_fbik_walk"};
    std::optional<ScopedCurrentFolder> mCurrent;
    std::unique_ptr<sResource> mResources;
    bool mReady = false;
};

bool sameJoints(const uModel& a, const uModel& b) {
    if (a.mJointNum != b.mJointNum)
        return false;
    for (u32 i = 0; i < a.mJointNum; ++i)
        if (std::memcmp(&a.mpJoint[i].mWmat, &b.mpJoint[i].mWmat, sizeof(Matrix44)) != 0)
            return false;
    return true;
}

TEST(FbikWalkEndToEndTest, TheResourceAssignsTheBodysPartsThroughTheModelsProperties) {
    FbikEndToEndRun run(kFbikWalkForward);
    ASSERT_TRUE(run.ready());
    run.manager->move();
    uFullbodyIKHuman2& fbik = *run.units.fbik;
    EXPECT_EQ(fbik.mJointNum, kFbikSkeletonJoints) << "the skeleton bound on the first move";
    DvPropertyList list;
    fbik.registerProperties(&list);
    DvProperty* assign = list.find(PropertyType::ClassRef, "JointAssign");
    ASSERT_NE(assign, nullptr);
    ASSERT_EQ(assign->getCount(), kFbikWalkAssignable);
    for (u32 k = 0; k < kFbikWalkAssignable; ++k) {
        SCOPED_TRACE("node " + std::to_string(k));
        assign->mIndex = k;
        const auto* node = static_cast<const uFullbodyIKHuman2::Node*>(assign->getObject());
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->mAssigned);
        EXPECT_EQ(node->mFBIKJntNo, kFbikWalkAssignments[k].fbikJointNo);
        EXPECT_EQ(node->mJntNo, kFbikWalkAssignments[k].targetJointNo);
        // Its node-matrix constraint sits on that joint of the target.
        EXPECT_EQ(fbik.mFBIKMatrix[k].mpParentJnt,
                  run.units.target->getJoint(kFbikWalkAssignments[k].targetJointNo));
    }
}

TEST(FbikWalkEndToEndTest, TheHandsHoldTheirPointsWhileTheBodyWalks) {
    const struct {
        const char* name;
        u16 motion;
    } kCases[] = {{"forward", kFbikWalkForward}, {"in place", kFbikWalkInPlace}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FbikEndToEndRun run(c.motion);
        ASSERT_TRUE(run.ready());
        u32 held = 0;
        for (u32 f = 0; f < kFbikWalkCycleFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            run.manager->move();
            const FbikWalkFigures ik = measureFbikWalkScene(run.units);
            const FbikWalkFigures alone = measureFbikWalk(*run.units.reference);
            ASSERT_EQ(ik.nonFinite, 0u);
            if (f + 1 < kFbikEndToEndSettle)
                continue;
            for (const u32 side : {kFbikWalkRight, kFbikWalkLeft}) {
                // In reach of the shoulder the motion gives.
                if (!fbikWalkWithinReach(alone.shoulder[side], kFbikWalkHandPoint[side]))
                    continue;
                ++held;
                EXPECT_LE(ik.handToPoint[side], kFbikEndToEndTouch) << "side " << side;
                // The motion alone leaves the hand away from the point: the IK took it there.
                EXPECT_GT(alone.handToPoint[side], 10.0f * kFbikEndToEndTouch) << "side " << side;
            }
        }
        // The walk keeps both points in reach for the whole cycle.
        EXPECT_EQ(held, 2 * (kFbikWalkCycleFrames - kFbikEndToEndSettle + 1));
    }
}

TEST(FbikWalkEndToEndTest, WithoutTheHandOverTheTargetKeepsTheMotionsPoseBitForBit) {
    FbikEndToEndRun run(kFbikWalkForward);
    ASSERT_TRUE(run.ready());
    run.units.fbik->mUpdateTargetModel = false;
    for (u32 f = 0; f < kFbikEndToEndSettle; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        run.manager->move();
        ASSERT_EQ(run.units.target->mJointNum, kFbikWalkJoints);
        EXPECT_TRUE(sameJoints(*run.units.target, *run.units.reference));
        EXPECT_EQ(std::memcmp(&run.units.target->mWmat, &run.units.reference->mWmat, sizeof(Matrix44)), 0);
        EXPECT_EQ(measureFbikWalkScene(run.units).nonFinite, 0u);
    }
    // The solve still ran: the skeleton's hands are on the points.
    for (const u32 side : {kFbikWalkRight, kFbikWalkLeft}) {
        SCOPED_TRACE("side " + std::to_string(side));
        const uModel::Joint* hand = run.units.fbik->getJoint(side == kFbikWalkRight ? 13 : 23);
        ASSERT_NE(hand, nullptr);
        const Vector3& point = kFbikWalkHandPoint[side];
        const Vector3 at{hand->mWmat.m[3][0], hand->mWmat.m[3][1], hand->mWmat.m[3][2], 0.0f};
        EXPECT_LE(length(sub(at, point)), kFbikEndToEndTouch);
    }
}

} // namespace fbik_walk_end_to_end_test
