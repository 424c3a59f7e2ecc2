/*
 * Checks the angle, distance and ground limits of uCnsIK. Most tests call one limiting method
 * directly and compare the matrix or position it rewrites in place, its return value and the state
 * it leaves on the unit with values worked out by hand. The last test runs the whole evaluation
 * instead, so the ground check, the solve and the status bits are seen working together.
 */
#include "engine/model/constraint/ik_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/constraint/tests/ik_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ik_limits_test {

using namespace ik_rig;
using tiny_ik_rig::Floor;

// Nearer is measured around the circle, not by comparing numbers: 190 degrees is the same
// direction as -170, which lies 80 from -90 but 100 from 90, so it ends at -90.
TEST(IKLimitsTest, TheYawClampTurnsDirectionsOutsideTheRangeToItsNearerBoundary) {
    struct Case {
        const char* name;
        f32 min, max, in;
        u8 clamped;
        f32 out;
    };
    const Case cases[] = {
        {"a full turn clamps nothing", -180, 180, 135, 0, 135},
        {"a full turn, the far side", -180, 180, -170, 0, -170},
        {"a single angle takes everything: below", 30, 30, -60, 1, 30},
        {"a single angle takes everything: above", 30, 30, 100, 1, 30},
        {"a single angle takes everything: behind", 30, 30, -150, 1, 30},
        {"inside a half turn", -90, 90, 45, 0, 45},
        {"past the upper end", -90, 90, 170, 1, 90},
        {"past the lower end", -90, 90, 190, 1, -90},
        {"a narrow range", 10, 40, 60, 1, 40},
        {"a narrow range, below", 10, 40, -20, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsIK unit;
        Matrix44 m = yawed(c.in);
        // A translation is put in to show that the clamp turns the axes and leaves the position
        // row alone.
        m.m[3][0] = 4.0f;
        EXPECT_EQ(unit.limitRotation(&m, identityMatrix(), c.min, c.max, nullptr), c.clamped);
        EXPECT_NEAR(yawIn(m, identityMatrix()), c.out, 1e-3f);
        EXPECT_EQ(m.m[3][0], 4.0f);
        expectNear(rowOf(m, 2), v3(0, 0, 1), 1e-5f);
    }
}

// A direction swinging from 80 through 180 to -80 degrees against the range -90..90.
TEST(IKLimitsTest, TheYawMemoryHoldsTheBoundaryTheDirectionLeftBy) {
    // Angles run past 180 to keep the swing continuous: 200, 260 and 280 are read back as -160,
    // -100 and -80.
    const f32 sweep[] = {80, 120, 175, 200, 260, 280};
    // At 200 the lower bound is nearer (70 degrees against 110), yet the memory keeps 90. The hold
    // ends only when the direction is back in range, at 280.
    const f32 withMemory[] = {80, 90, 90, 90, 90, -80};
    const f32 without[] = {80, 90, 90, -90, -90, -80};
    uCnsIK unit;
    // Lives outside the loop because each call depends on what the previous one stored. The sweep
    // starts inside the range, so the first call has no earlier boundary to hold.
    Vector4 memory{};
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(sweep[i]);
        Matrix44 kept = yawed(sweep[i]);
        unit.limitRotation(&kept, identityMatrix(), -90, 90, &memory);
        EXPECT_NEAR(yawIn(kept, identityMatrix()), withMemory[i], 1e-3f);
        Matrix44 free = yawed(sweep[i]);
        unit.limitRotation(&free, identityMatrix(), -90, 90, nullptr);
        EXPECT_NEAR(yawIn(free, identityMatrix()), without[i], 1e-3f);
    }
}

TEST(IKLimitsTest, TheEffectorIsKeptInsideItsPitchAndDistanceRanges) {
    struct Case {
        const char* name;
        Vector3 d;
        Vector3 pos;
        f32 elevation;
    };
    const Case cases[] = {
        {"too near: pushed out", v3(5, 0, 0), v3(20, 0, 0), 0},
        {"too far: pulled in", v3(0, 150, 0), v3(0, 100, 0), 0},
        {"in range", v3(30, 40, 0), v3(30, 40, 0), 0},
        // The position is checked along the limited direction instead.
        {"too steep: brought down to 30 degrees", v3(50, 0, 50), v3(0, 0, 0), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsIK unit;
        Matrix44 a = identityMatrix();
        Vector3 d = c.d;
        Vector3 pos = c.d;
        // The result is 0 even for the steep case, so a limited pitch or a corrected distance is
        // not reported through the return value.
        EXPECT_EQ(unit.limitEffector(&a, &d, &pos, v3(0, 0, 1), nullptr, identityMatrix(), -30, 30, -180, 180,
                                     20, 100),
                  0);
        const Vector3 x = rowOf(a, 0);
        EXPECT_NEAR(std::asin(x.z) / kDeg, c.elevation, 1e-3f);
        // The steep case has no fixed position to compare. Its direction drops from 45 to 30
        // degrees and its length becomes the projection on that direction, 70.7 * cos(15) = 68.3,
        // which is within 20 to 100.
        if (c.elevation == 0.0f)
            expectNear(pos, c.pos, 1e-3f);
        else
            EXPECT_NEAR(length(pos), dot(c.d, x), 1e-3f) << "the distance along the limited direction";
        expectNear(d, pos, 1e-3f); // the root is at the origin
    }
    // An effector on the root has no direction to limit, so nothing was clamped.
    uCnsIK unit;
    // The yaw range below, 10 to 20, leaves out the identity's own yaw of 0, so a clamp applied to
    // a default direction would show up as a nonzero result.
    Matrix44 a = identityMatrix();
    Vector3 d = v3(0, 0, 0);
    Vector3 pos = v3(0, 0, 0);
    EXPECT_EQ(
        unit.limitEffector(&a, &d, &pos, v3(0, 0, 1), nullptr, identityMatrix(), -30, 30, 10, 20, 20, 100),
        0);
    expectNear(d, v3(0, 0, 0));
}

// One effector height over a level floor. The ground distance is measured from the contact height,
// floor plus heel offset: y 15 over floor 0 gives 15 - 10 = 5, near for a heel height of 10.
struct GroundCase {
    const char* name;
    f32 floorY;
    f32 y;
    bool adapt;
    f32 heelHeight;
    s32 result;
    f32 groundDistance;
    f32 endY;
};

// Heel offset 10, the model's origin at 0.
TEST(IKLimitsTest, TheGroundCheckLiftsTheEffectorOntoTheGroundWithinTheHeelHeight) {
    // In the adapting rows y 30 is 20 above the heel offset over the origin; over a floor at -5
    // that becomes -5 + 10 + 20 = 25, while the distance stays 20.
    const GroundCase cases[] = {
        {"3 above the ground: lifted onto it", 0, 3, false, 10, uCnsIK::kGroundOn, 0, 10},
        {"within the heel height", 0, 15, false, 10, uCnsIK::kGroundNear, 5, 15},
        {"exactly at the heel height: still within it", 0, 20, false, 10, uCnsIK::kGroundNear, 10, 20},
        {"above the heel height", 0, 25, false, 10, uCnsIK::kGroundClear, 15, 25},
        {"adapting: height over the origin carried to the ground", -5, 30, true, 10, uCnsIK::kGroundClear, 20,
         25},
        {"adapting with the heel height reaching it", -5, 30, true, 25, uCnsIK::kGroundNear, 20, 25},
    };
    for (const GroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Floor floor({Floor::level(c.floorY)});
        ASSERT_TRUE(floor.ready());
        Leg leg({10, 10});
        leg.unit.mGroundDistAdapt = c.adapt;
        leg.unit.mHeelHeight = c.heelHeight;
        Vector3 p = v3(2, c.y, 3);
        sCollision::TriangleInfo hit;
        EXPECT_EQ(leg.unit.checkGround(&p, &hit), c.result);
        // Set in the clear cases too: it tells that ground was found, not that the effector is
        // close to it.
        EXPECT_EQ(leg.unit.mGroundHit, 1);
        EXPECT_NEAR(leg.unit.mGroundDistance, c.groundDistance, 1e-3f);
        expectNear(p, v3(2, c.endY, 3), 1e-3f);
        if (c.result != uCnsIK::kGroundClear)
            expectNear(leg.unit.mGroundNormal, v3(0, 1, 0), 1e-5f);
        // The last ground is remembered only while adapting.
        EXPECT_EQ(leg.unit.mLastGroundValid, c.adapt ? 1 : 0);
    }
}

TEST(IKLimitsTest, WithoutGeometryTheGroundLevelServesAsTheGround) {
    // One small triangle far from the effector: the probe hits nothing.
    Floor nothing({Floor::level(0, 1, 5000, 5000)});
    ASSERT_TRUE(nothing.ready());
    Leg leg({10, 10});
    Vector3 p = v3(2, 3, 3);
    sCollision::TriangleInfo hit;
    EXPECT_EQ(leg.unit.checkGround(&p, &hit), uCnsIK::kGroundClear) << "the default level is far below";
    EXPECT_EQ(leg.unit.mGroundHit, 0);

    // Raising the level to 0 puts p, still at height 3, below the contact height of 10, so the
    // same call now lifts it.
    leg.unit.mGroundLevel = 0.0f;
    // Unit length with three different components, so a swapped axis in the reported plane would
    // be noticed.
    leg.unit.mGroundNormal = v3(0.48f, 0.6f, 0.64f);
    EXPECT_EQ(leg.unit.checkGround(&p, &hit), uCnsIK::kGroundOn);
    EXPECT_EQ(leg.unit.mGroundHit, 1);
    expectNear(p, v3(2, 10, 3), 1e-4f);
    expectNear(hit.mHitPos, v3(2, 0, 3));
    EXPECT_FLOAT_EQ(hit.mPlane[0], 0.48f);
    EXPECT_FLOAT_EQ(hit.mPlane[1], 0.6f);
    EXPECT_FLOAT_EQ(hit.mPlane[2], 0.64f);
}

// Adapting without a hit carries the height over the origin to the last ground seen, and only once
// there was one.
TEST(IKLimitsTest, AdaptingWithoutAHitUsesTheLastGroundOnlyOnceThereWasOne) {
    Floor nothing({Floor::level(0, 1, 5000, 5000)});
    ASSERT_TRUE(nothing.ready());
    for (const u8 valid : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(valid));
        Leg leg({10, 10});
        leg.unit.mGroundDistAdapt = true;
        // Far below the effector, so the level itself cannot lift it and any change in height
        // comes from the remembered ground.
        leg.unit.mGroundLevel = -100.0f;
        leg.unit.mLastGroundHeight = -5.0f;
        leg.unit.mLastGroundValid = valid;
        Vector3 p = v3(2, 30, 3);
        sCollision::TriangleInfo hit;
        EXPECT_EQ(leg.unit.checkGround(&p, &hit), uCnsIK::kGroundClear);
        // 20 over the origin above the heel offset, put back over the ground at -5.
        expectNear(p, v3(2, valid != 0 ? 25.0f : 30.0f, 3), 1e-4f);
    }
}

// The unit's own apply with the ground check on: the foot of a leg reaching below a floor stands on
// it at the heel offset, and the status says so.
TEST(IKLimitsTest, ApplyLiftsATargetBelowTheFloorAndReportsTheContact) {
    Floor floor({Floor::level(-18)});
    ASSERT_TRUE(floor.ready());
    Leg leg({10, 10});
    leg.unit.mCollisionEnable = true;
    leg.unit.mHeelOffset = 2.0f;
    // This target is about 25.3 from the root, beyond the 20 the two bones span. Lifted to -18 + 2
    // = -16 it is about 16.5 away, so the foot can land on it only if the lift comes before the
    // solve.
    leg.unit.setEffectorPos(v3(4, -25, 0));
    leg.evaluate();
    // Contact sets both bits, so code testing only for near ground also sees a standing foot.
    EXPECT_EQ(leg.unit.mIKStatus & (uCnsIK::kStatusOnGround | uCnsIK::kStatusNearGround),
              uCnsIK::kStatusOnGround | uCnsIK::kStatusNearGround);
    expectNear(leg.position(2), v3(4, -16, 0), 1e-3f);
    EXPECT_NEAR(distance(leg.position(1), leg.position(0)), 10.0f, 1e-3f);
}

} // namespace ik_limits_test
