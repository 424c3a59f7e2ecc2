// The ik-leg scene end to end: a leg whose hip follows a swaying carrier, whose ankle a two-bone IK
// steps over a slope with its ground check and whose toe looks ahead within a rotation limit, all
// in the leg's own joint evaluation. Over 1,000 frames the foot never sinks into the slope and
// stands on it wherever the target dips below, every matrix stays finite, and the run is the same
// bits when repeated and when a unit manager moves it on parallel lines.

#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "tests/fixtures/model/ik_leg_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace ik_leg_scene_test {

using namespace model_fixtures;

constexpr u32 kIkLegTestFrames = 1000;
// A held foot is on the slope up to the float rounding of the cast and the solve.
constexpr f32 kIkLegTestTouch = 1e-3f;
constexpr f32 kIkLegTestLimit = kIkLegToeLimitDegrees * std::numbers::pi_v<f32> / 180.0f;

// What a run leaves to compare bit for bit: every frame's leg joint matrices, and the figures.
struct IkLegRecord {
    std::vector<Matrix44> joints;
    std::vector<IkLegFigures> figures;
    std::vector<Vector3> hips;
    std::vector<Vector3> lookAngles; // the toe's rotation relative to the ankle, in YZX order
};

Vector3 ikLegPosition(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

void ikLegRecordFrame(IkLegRecord& record, uModel& leg, u32 frame) {
    for (u32 j = 0; j < leg.mJointNum; ++j)
        record.joints.push_back(leg.mpJoint[j].mWmat);
    record.figures.push_back(measureIkLeg(leg, frame));
    record.hips.push_back(ikLegPosition(leg.getJoint(kIkLegHip)->mWmat));
    Matrix44 toAnkle = identityMatrix();
    invert(leg.getJoint(kIkLegAnkle)->mWmat, toAnkle);
    record.lookAngles.push_back(matrixToEuler(multiply(leg.getJoint(kIkLegToe)->mWmat, toAnkle), EulerYZX));
}

bool ikLegSameBits(const IkLegRecord& a, const IkLegRecord& b) {
    return a.joints.size() == b.joints.size() && !a.joints.empty() &&
           std::memcmp(a.joints.data(), b.joints.data(), a.joints.size() * sizeof(Matrix44)) == 0;
}

// The two models and the four units, stepped by hand. The units go before the models.
struct IkLegHandRig {
    explicit IkLegHandRig(IkLegWorld& world) { world.pose(units()); }
    IkLegUnits units() { return {&carrier, &leg, &parent, &lookAt, &limit, &ik}; }

    uModel carrier;
    uModel leg;
    uCnsParent parent;
    uCnsLookAt lookAt;
    uCnsRotateLimit limit;
    uCnsTinyIK ik;
};

IkLegRecord runIkLegByHand() {
    IkLegWorld world;
    EXPECT_TRUE(world.ready());
    IkLegRecord record;
    IkLegHandRig rig(world);
    for (u32 f = 0; f < kIkLegTestFrames; ++f) {
        IkLegWorld::runFrame(rig.units(), f);
        ikLegRecordFrame(record, rig.leg, f);
    }
    return record;
}

// `scenes` scenes over one slope (the collision system is a single instance) through a unit
// manager: the carriers and the constraint units on line 0, the legs
// on line 1 (a line starts when the one before it is done, so each carrier has moved before the
// leg whose hip follows it evaluates), both lines on the job threads or both on the caller.
std::vector<IkLegRecord> runIkLegThroughManager(u32 scenes, bool parallel) {
    ScopedForceLock unforced(false);
    sMain main;
    main.mCPULogicalProcessorNum = 16;
    main.setJobThreadNum(4);
    main.move();
    main.mDeltaTime = 1.0f;
    IkLegWorld world;
    EXPECT_TRUE(world.ready());
    std::vector<IkLegRecord> records(scenes);
    {
        sUnit manager(2, 64);
        manager.getLine(0).setParallel(parallel);
        manager.getLine(1).setParallel(parallel);
        std::vector<IkLegUnits> all;
        for (u32 s = 0; s < scenes; ++s) {
            IkLegUnits u{new uModel(),     new uModel(),          new uCnsParent(),
                         new uCnsLookAt(), new uCnsRotateLimit(), new uCnsTinyIK()};
            EXPECT_TRUE(manager.add(0, u.carrier));
            EXPECT_TRUE(manager.add(0, u.parent));
            EXPECT_TRUE(manager.add(0, u.lookAt));
            EXPECT_TRUE(manager.add(0, u.limit));
            EXPECT_TRUE(manager.add(0, u.ik));
            EXPECT_TRUE(manager.add(1, u.leg));
            world.pose(u);
            all.push_back(u);
        }
        for (u32 f = 0; f < kIkLegTestFrames; ++f) {
            for (const IkLegUnits& u : all)
                IkLegWorld::beginFrame(u, f);
            manager.move();
            for (u32 s = 0; s < scenes; ++s)
                ikLegRecordFrame(records[s], *all[s].leg, f);
        }
        // The manager deletes the units, line 0 (the constraints) first, before the world goes.
    }
    return records;
}

TEST(IkLegSceneTest, TheFootStandsOnTheSlopeWhereverTheTargetDipsBelowItAndNeverSinksIn) {
    const IkLegRecord run = runIkLegByHand();
    ASSERT_EQ(run.figures.size(), kIkLegTestFrames);
    u32 held = 0, free = 0;
    f32 widestLook = 0.0f;
    for (u32 f = 0; f < kIkLegTestFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const IkLegFigures& fig = run.figures[f];
        EXPECT_EQ(fig.nanCount, 0u);
        EXPECT_GE(fig.footDistance, -kIkLegTestTouch) << "the foot sank into the slope";
        const Vector3 target = ikLegTargetAt(f);
        if (fig.targetBelow) {
            ++held;
            EXPECT_LE(std::fabs(fig.footDistance), kIkLegTestTouch) << "the ground check let the foot go";
            EXPECT_NEAR(fig.ankle.x, target.x, kIkLegTestTouch);
            EXPECT_NEAR(fig.ankle.z, target.z, kIkLegTestTouch);
        } else {
            // Above the slope the target is in reach: the ankle is on it.
            ++free;
            EXPECT_NEAR(fig.ankle.x, target.x, kIkLegTestTouch);
            EXPECT_NEAR(fig.ankle.y, target.y, kIkLegTestTouch);
            EXPECT_NEAR(fig.ankle.z, target.z, kIkLegTestTouch);
        }
        // The hip is where the carrier's pelvis is, after the IK has turned it.
        const Vector3 pelvis = ikLegPelvisAt(f);
        EXPECT_NEAR(run.hips[f].x, pelvis.x, 1e-5f);
        EXPECT_NEAR(run.hips[f].y, pelvis.y, 1e-5f);
        EXPECT_NEAR(run.hips[f].z, pelvis.z, 1e-5f);
        // The limit runs after the look-at: the toe never turns past it from the ankle.
        const Vector3& a = run.lookAngles[f];
        for (const f32 angle : {a.x, a.y, a.z}) {
            EXPECT_LE(std::fabs(angle), kIkLegTestLimit + 1e-4f);
            widestLook = std::fmax(widestLook, std::fabs(angle));
        }
    }
    // Both sides of the path are walked, and the look-at asks for more than the limit allows.
    EXPECT_GT(held, kIkLegTestFrames / 2);
    EXPECT_GT(free, kIkLegTestFrames / 5);
    EXPECT_GT(widestLook, kIkLegTestLimit - 1e-3f);
}

TEST(IkLegSceneTest, ARepeatedRunIsBitIdentical) {
    const IkLegRecord first = runIkLegByHand();
    const IkLegRecord second = runIkLegByHand();
    EXPECT_TRUE(ikLegSameBits(first, second));
}

TEST(IkLegSceneTest, AUnitManagerOnParallelLinesGivesTheHandSteppedBits) {
    constexpr u32 kScenes = 3;
    const std::vector<IkLegRecord> serial = runIkLegThroughManager(kScenes, false);
    const std::vector<IkLegRecord> parallel = runIkLegThroughManager(kScenes, true);
    const IkLegRecord byHand = runIkLegByHand();
    ASSERT_EQ(serial.size(), kScenes);
    ASSERT_EQ(parallel.size(), kScenes);
    for (u32 s = 0; s < kScenes; ++s) {
        SCOPED_TRACE("scene " + std::to_string(s));
        EXPECT_TRUE(ikLegSameBits(serial[s], parallel[s]));
        EXPECT_TRUE(ikLegSameBits(serial[s], byHand));
    }
}

} // namespace ik_leg_scene_test
