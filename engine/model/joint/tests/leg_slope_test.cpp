// A leg walking across a sloped collision triangle, end to end: the motion poses the ankle's goal
// a little below the heel height, the procedural pass solves the leg and the ground adjustment of
// the scene's collision lifts and tilts the foot, and the hierarchy composes the world matrices.

#include "tests/fixtures/model/leg_slope_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

using namespace model_fixtures;

constexpr u32 kLegSlopeTestFrames = 300;

f32 legSlopeTestDistance(const Matrix44& a, const Matrix44& b) {
    const f32 x = a.m[3][0] - b.m[3][0], y = a.m[3][1] - b.m[3][1], z = a.m[3][2] - b.m[3][2];
    return std::sqrt(x * x + y * y + z * z);
}

// The perpendicular height of a point above the slope through the origin.
f32 legSlopeTestAbove(const Vector3& p) {
    const Vector3 n = legSlopeNormal();
    return p.x * n.x + p.y * n.y + p.z * n.z;
}

TEST(LegSlopeTest, TheFootStandsOnTheSlopeThroughoutTheWalk) {
    const f32 slope = kLegSlopeDegrees * std::numbers::pi_v<f32> / 180.0f;
    struct Case {
        const char* name;
        bool ground;
        bool ankleAdjust;
    };
    const Case cases[] = {
        {"ankle turned to the slope", true, true},
        {"ankle left upright", true, false},
        {"no collision system", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision* const before = sCollision::spInstance;
        {
            std::optional<LegSlopeGround> ground;
            if (c.ground) {
                ground.emplace();
                ASSERT_TRUE(ground->ready());
                ASSERT_NE(sCollision::spInstance, nullptr);
            }
            LegSlopeRig rig;
            ASSERT_TRUE(rig.ready());
            uModel unit;
            rig.pose(unit, c.ankleAdjust);
            ASSERT_EQ(unit.mJointNum, kLegSlopeJoints);

            f32 minX = INFINITY, maxX = -INFINITY;
            f32 worstHeight = 0.0f, worstTilt = 0.0f;
            for (u32 frame = 0; frame < kLegSlopeTestFrames; ++frame) {
                unit.move();
                SCOPED_TRACE(frame);
                const LegSlopeFigures f = measureLegSlope(unit);
                ASSERT_EQ(f.nanCount, 0u);
                const uModel::Joint& hip = *unit.getJoint(kLegSlopeHip);
                const uModel::Joint& knee = *unit.getJoint(kLegSlopeKnee);
                const uModel::Joint& ankle = *unit.getJoint(kLegSlopeAnkle);
                ASSERT_EQ(ankle.mType, 19);
                // The solved leg keeps its bones and its hip where the pelvis holds it.
                EXPECT_NEAR(legSlopeTestDistance(knee.mWmat, hip.mWmat), kLegSlopeBone, 1e-4f);
                EXPECT_NEAR(legSlopeTestDistance(ankle.mWmat, knee.mWmat), kLegSlopeBone, 1e-4f);
                EXPECT_NEAR(hip.mWmat.m[3][1], kLegSlopePelvisHeight - kLegSlopeHipDrop, 1e-5f);
                // The foot stays on the cast from the hip through the goal the motion gives it.
                const Vector3 goal = rig.goalAt(static_cast<f32>(frame));
                const f32 hx = hip.mWmat.m[3][0], hy = hip.mWmat.m[3][1];
                const f32 ax = f.ankle.x - hx, ay = f.ankle.y - hy, gx = goal.x - hx, gy = goal.y - hy;
                EXPECT_NEAR((ax * gy - ay * gx) / (std::hypot(ax, ay) * std::hypot(gx, gy)), 0.0f, 1e-4f);
                EXPECT_NEAR(f.ankle.z, 0.0f, 1e-5f);
                minX = std::min(minX, f.ankle.x);
                maxX = std::max(maxX, f.ankle.x);
                const f32 above = legSlopeTestAbove(f.ankle);
                if (c.ground) {
                    worstHeight = std::max(worstHeight, f.heightError);
                    worstTilt =
                        std::max(worstTilt,
                                 c.ankleAdjust ? f.tiltDegrees : std::fabs(f.tiltDegrees - kLegSlopeDegrees));
                    // Lifted off the goal, which stands (heel - sink) straight up from the slope.
                    EXPECT_GT(above,
                              (kLegSlopeHeel - kLegSlopeSink) * std::cos(slope) + kLegSlopeSink / 2.0f);
                    EXPECT_NE(ankle.mAttr & 0x02, 0);
                } else {
                    // Nothing to stand on: the ankle stays at its goal, below the heel height.
                    EXPECT_NEAR(f.ankle.x, goal.x, 1e-4f);
                    EXPECT_NEAR(f.ankle.y, goal.y, 1e-4f);
                    EXPECT_NEAR(above, (kLegSlopeHeel - kLegSlopeSink) * std::cos(slope), 1e-4f);
                    EXPECT_EQ(ankle.mAttr & 0x06, 0);
                    EXPECT_NEAR(f.tiltDegrees, kLegSlopeDegrees, 1e-2f);
                }
            }
            if (c.ground) {
                EXPECT_LT(worstHeight, 1e-3f);
                // Upright, the foot's up axis stays the world's, the slope's angle off its normal.
                EXPECT_LT(worstTilt, c.ankleAdjust ? 1.0f : 1e-2f);
            }
            // The foot walked the stride, both ways.
            EXPECT_LT(minX, -0.8f * kLegSlopeStride);
            EXPECT_GT(maxX, 0.8f * kLegSlopeStride);
            unit.setMotionList(nullptr, 0);
        }
        EXPECT_EQ(sCollision::spInstance, before);
    }
}

} // namespace
