/*
 * Checks how the shadow regions turn a sphere into a cover, from their full intensity down to 0. A
 * region's fields are plain inputs: lateMove() resolves the parent or target and derives the world
 * placement, bounds and bounding sphere, and getIntensity() then reads those, so the tests call
 * lateMove() after each change. Expected values come from small reference functions for the matrix
 * product, the linear falloff and the cuboid fade. Later tests cover parents and targets that die,
 * the property lists, and the path through the scene to the shader block.
 */
#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/lighting/shadow_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr u32 kSceneLightsParam = 516; // words 5 and 6: the two region maxima
constexpr f64 kPi = std::numbers::pi;

// A placed unit whose joint 3 has a matrix of its own; other joints have none.
class ParentDouble : public uCoord {
public:
    // The joint starts equal to the unit's own placement, so joint 3 differs from it only once a
    // test writes mJoint.
    explicit ParentDouble(const Matrix44& world) {
        mWmat = world;
        mJoint = world;
        setBeFlag(kBeAlive);
    }
    // A negative number means the unit itself. The null for other joints makes a region fall back
    // to the unit's own placement.
    Matrix44* getJointMatrix(s32 jointNo) override {
        if (jointNo < 0)
            return &mWmat;
        return jointNo == 3 ? &mJoint : nullptr;
    }
    Matrix44 mJoint;
};

// Turned by `degrees` about Y, then moved to (x, y, z).
Matrix44 turnedAndMoved(f32 degrees, f32 x, f32 y, f32 z) {
    const f32 a = static_cast<f32>(degrees * kPi / 180.0);
    // The braces zero the matrix, so the entries not written below are 0. Vectors are rows here,
    // with the move in row 3. At 90 degrees local +X becomes world -Z and local +Z becomes world
    // +X.
    Matrix44 m{};
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[1][1] = 1.0f;
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.m[3][3] = 1.0f;
    return m;
}

// p.x row0 + p.y row1 + p.z row2 + row3.
Vector3 carry(const Vector3& p, const Matrix44& m) {
    // With a 90 degree turn and a move of (1000, 2000, -500), the point (100, 20, 30) goes to x =
    // 30 + 1000 = 1030, y = 2020 and z = -100 - 500 = -600.
    Vector3 r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return r;
}

void expectNear3(const Vector4& actual, f32 x, f32 y, f32 z, f32 tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, x, tolerance) << what;
    EXPECT_NEAR(actual.y, y, tolerance) << what;
    EXPECT_NEAR(actual.z, z, tolerance) << what;
    // The tolerance does not apply to w, which must be exactly 0.
    EXPECT_EQ(actual.w, 0.0f) << what;
}
void expectNear3(const Vector3& actual, f32 x, f32 y, f32 z, f32 tolerance, const std::string& what) {
    // Vector3 has a fourth component as well; it is passed on so that the same exact check covers
    // it.
    expectNear3(Vector4{actual.x, actual.y, actual.z, actual.w}, x, y, z, tolerance, what);
}

// The linear falloff: full up to start, none past end.
f64 falloff(f64 intensity, f64 d, f64 start, f64 end) {
    // A distance equal to the end is not past it and goes on to the formula. The callers use 100
    // and 3000, so the division below never meets a zero range.
    if (d > end)
        return 0.0;
    if (d < start)
        return intensity;
    // At 1550 with the range 100 to 3000 this is 1 - 1450 / 2900 = 0.5 of the intensity.
    return intensity * std::clamp(1.0 - (d - start) / (end - start), 0.0, 1.0);
}

TEST(PointShadowRegion, CoverFallsLinearlyFromStartToEndOverTheDistanceToTheSphere) {
    uPointShadowRegion region;
    region.mPos = {200.0f, -100.0f, 50.0f, 0.0f};
    region.mIntensity = 0.8f;
    region.lateMove();
    // The distance is measured between centres; the cover depends on it less the radius.
    struct Case {
        f32 centreDistance;
        f32 radius;
    };
    // Surfaces at 50, 1550 (half way), 3001 (past the end), and a sphere holding the centre.
    const Case cases[] = {{50, 0},    {1600, 50}, {1550, 0},  {3001, 0},
                          {3051, 50}, {1000, 10}, {100, 400}, {0, 0}};
    for (const Case& c : cases) {
        // Along a slanted direction so every axis takes part.
        const f64 n = std::sqrt(3.0);
        const f32 sphere[4] = {static_cast<f32>(200.0 + c.centreDistance / n),
                               static_cast<f32>(-100.0 + c.centreDistance / n),
                               static_cast<f32>(50.0 + c.centreDistance / n), c.radius};
        // The sphere of radius 50 at 1600 has its surface at 1550 and gets 0.4. The one of radius
        // 400 at 100 gives -300, which lies before the start and so gets the full 0.8.
        const f64 expected = falloff(0.8, f64(c.centreDistance) - c.radius, 100.0, 3000.0);
        EXPECT_NEAR(region.getIntensity(sphere), expected, 1e-5) << c.centreDistance << " r " << c.radius;
    }
    // Here the offset is along Z alone, 1600 - 50 = 1550, which gives the half way value without
    // the reference function.
    EXPECT_FLOAT_EQ(region.getIntensity(std::array<f32, 4>{200, -100, 1600, 0}.data()), 0.8f * 0.5f);
}

TEST(PointShadowRegion, BoundsAndSphereGoAboutTheWorldCentre) {
    ParentDouble parent(turnedAndMoved(90.0f, 1000.0f, 2000.0f, -500.0f));
    // Joint 3 is moved but not turned, so it cannot be mistaken for the parent's own matrix: the
    // region lands at (60, 20, 30) instead of (1030, 2020, -600).
    parent.mJoint = turnedAndMoved(0.0f, -40.0f, 0.0f, 0.0f);
    struct Case {
        bool withParent;
        s32 parentNo;
        const Matrix44* expectedFrame;
    };
    // The frames point into the parent above, so they follow whatever its matrices hold. Null
    // means that mPos is already the world position.
    const Case cases[] = {{false, -1, nullptr},
                          {true, -1, &parent.mWmat},
                          {true, 3, &parent.mJoint},
                          // A joint the parent does not have: its own placement.
                          {true, 7, &parent.mWmat}};
    for (const Case& c : cases) {
        uPointShadowRegion region;
        region.mPos = {100.0f, 20.0f, 30.0f, 0.0f};
        region.mEnd = 400.0f;
        region.mpParent = c.withParent ? &parent : nullptr;
        region.mParentNo = c.parentNo;
        region.lateMove();
        const Vector3 w = c.expectedFrame ? carry(region.mPos, *c.expectedFrame) : region.mPos;
        const std::string what =
            "parent " + std::to_string(c.withParent) + " joint " + std::to_string(c.parentNo);
        expectNear3(region.mWorldPos, w.x, w.y, w.z, 1e-3f, what);
        // The box is the world centre plus and minus mEnd on each axis; under the parent's own
        // matrix x runs from 1030 - 400 = 630 to 1430.
        expectNear3(region.mBoundsMin, w.x - 400, w.y - 400, w.z - 400, 1e-3f, what);
        expectNear3(region.mBoundsMax, w.x + 400, w.y + 400, w.z + 400, 1e-3f, what);
        f32 x, y, z, r;
        EXPECT_TRUE(region.getBoundingSphere(&x, &y, &z, &r));
        EXPECT_NEAR(x, w.x, 1e-3f) << what;
        EXPECT_NEAR(y, w.y, 1e-3f) << what;
        EXPECT_NEAR(z, w.z, 1e-3f) << what;
        // The radius is mEnd itself, so it is compared exactly.
        EXPECT_EQ(r, 400.0f) << what;
    }
}

// A start equal to (or past) the end steps from full cover to none, never giving a non-number.
TEST(ShadowRegionFalloff, StartAtTheEndStepsFromFullToNothing) {
    uPointShadowRegion point;
    uCapsuleShadowRegion capsule; // both ends at the origin
    uSpotShadowRegion spot;
    std::vector<uShadowRegion*> regions{&point, &capsule, &spot};
    // The base pointer serves for the common calls, while start and end are set on the concrete
    // objects. All three are set each round, though one is tested at a time.
    for (uShadowRegion* region : regions) {
        for (const f32 start : {500.0f, 600.0f}) {
            point.mStart = capsule.mStart = spot.mStart = start;
            point.mEnd = capsule.mEnd = spot.mEnd = 500.0f;
            region->lateMove();
            const std::string what = std::string(region->getName()) + " start " + std::to_string(start);
            // The spheres lie on +Z, which is also the spot's axis, so its cone does not cut them
            // off. A distance of exactly 500 still belongs to the covered side.
            for (const f32 d : {10.0f, 499.0f, 500.0f}) {
                const f32 sphere[4] = {0.0f, 0.0f, d, 0.0f};
                EXPECT_EQ(region->getIntensity(sphere), 1.0f) << what << " at " << d;
            }
            const f32 past[4] = {0.0f, 0.0f, 501.0f, 0.0f};
            EXPECT_EQ(region->getIntensity(past), 0.0f) << what;
        }
    }
}

TEST(SpotShadowRegion, WithoutSpreadTheRimIsHardAndTheDistanceFactorStays) {
    uSpotShadowRegion region;
    // With no spread there is no band to fade over: 14.9 degrees has the full cover and 15.1 has
    // none, while the distance still halves 0.6 to 0.3 at 1550.
    region.mSpread = 0.0f;
    region.mIntensity = 0.6f;
    region.lateMove();
    struct Case {
        f64 degrees; // off the axis (+Z), cone half angle 15
        f64 distance;
        f64 expected;
    };
    const Case cases[] = {
        {0, 50, 0.6},  {10, 50, 0.6}, {14.9, 50, 0.6}, {0, 1550, 0.3}, {14.9, 1550, 0.3},
        {15.1, 50, 0}, {40, 50, 0},   {15.1, 1550, 0}, {180, 50, 0},   {0, 3001, 0},
    };
    for (const Case& c : cases) {
        const f64 a = c.degrees * kPi / 180.0;
        // The sphere is swung from +Z towards +X by the angle, so its distance from the apex stays
        // the same.
        const f32 sphere[4] = {static_cast<f32>(c.distance * std::sin(a)), 0.0f,
                               static_cast<f32>(c.distance * std::cos(a)), 0.0f};
        EXPECT_NEAR(region.getIntensity(sphere), c.expected, 1e-5) << c.degrees << " at " << c.distance;
    }
}

TEST(SpotShadowRegion, TheSoftBandFadesLinearlyInTheCosineToTheRim) {
    uSpotShadowRegion region; // cone 30, spread 10: the band from 10 to 15 degrees off the axis
    region.mPos = {0.0f, 100.0f, 0.0f, 0.0f};
    region.mDir = {1.0f, 0.0f, 0.0f, 0.0f};
    region.lateMove();
    // Cone and spread are full angles, so the rim is at 30 / 2 = 15 degrees and the fade begins at
    // (30 - 10) / 2 = 10.
    const f64 cosOuter = std::cos(15.0 * kPi / 180.0);
    const f64 cosInner = std::cos(10.0 * kPi / 180.0);
    for (const f64 degrees : {5.0, 10.5, 12.5, 14.5}) {
        for (const f64 distance : {60.0, 2000.0}) {
            const f64 a = degrees * kPi / 180.0;
            // The radius of 10 shortens the distance but does not widen the angle: 60 counts as
            // 50, before the start, and 2000 counts as 1990, which leaves about 0.348.
            const f32 sphere[4] = {static_cast<f32>(distance * std::cos(a)),
                                   static_cast<f32>(100.0 + distance * std::sin(a)), 0.0f, 10.0f};
            const f64 k = std::cos(a);
            // At 12.5 degrees the cosine is 0.9763, between 0.9848 and 0.9659, so the band is
            // about 0.549. A fade linear in the angle would give 0.5.
            const f64 band = k < cosInner ? 1.0 - (k - cosInner) / (cosOuter - cosInner) : 1.0;
            const f64 expected = falloff(1.0, distance - 10.0, 100.0, 3000.0) * band;
            EXPECT_NEAR(region.getIntensity(sphere), expected, 2e-4) << degrees << " at " << distance;
        }
    }
}

TEST(SpotShadowRegion, AimsAtItsTargetAndBoundsTheCone) {
    ParentDouble target(turnedAndMoved(0.0f, 0.0f, 0.0f, 0.0f));
    // The target point is the joint's origin, (300, 0, 400), at distance 500 from the apex, so the
    // axis is (0.6, 0, 0.8).
    target.mJoint = turnedAndMoved(0.0f, 300.0f, 0.0f, 400.0f);
    uSpotShadowRegion region;
    region.mTargetMode = true;
    region.mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    region.mpTarget = &target;
    region.mTargetNo = 3;
    region.mEnd = 1000.0f;
    region.lateMove();
    expectNear3(region.mWorldDir, 0.6f, 0.0f, 0.8f, 1e-6f, "axis");
    // The sphere sits half way along the cone, 500 from the apex, and reaches the rim of its far
    // end: the square root of 267.9 squared plus 500 squared, about 567.3. Its centre matches the
    // target's position only because the target is also 500 away.
    const f64 radius = 1000.0 * std::sqrt(std::pow(std::tan(15.0 * kPi / 180.0), 2) + 0.25);
    EXPECT_NEAR(region.mBoundingSphere.x, 300.0, 1e-3);
    EXPECT_NEAR(region.mBoundingSphere.z, 400.0, 1e-3);
    EXPECT_NEAR(region.mBoundingSphere.w, radius, 1e-2);
    // The box encloses the sphere rather than the cone itself, so its smallest x is 300 - 567.3 =
    // -267.3.
    expectNear3(region.mBoundsMin, static_cast<f32>(300 - radius), static_cast<f32>(-radius),
                static_cast<f32>(400 - radius), 1e-2f, "min");
    // This point is on the axis at distance 100, exactly the start, where the cover is still full.
    const f32 along[4] = {60.0f, 0.0f, 80.0f, 0.0f};
    EXPECT_EQ(region.getIntensity(along), 1.0f);

    // A target on the apex leaves no axis: nothing lies in the cone.
    region.mpTarget = nullptr;
    region.mTargetPos = region.mPos;
    region.lateMove();
    // The tolerance is 0: normalising the zero vector must give exact zeros and not a non-number.
    expectNear3(region.mWorldDir, 0.0f, 0.0f, 0.0f, 0.0f, "zero axis");
    for (const f32 z : {10.0f, 500.0f}) {
        const f32 sphere[4] = {0.0f, 0.0f, z, 0.0f};
        EXPECT_EQ(region.getIntensity(sphere), 0.0f) << z;
    }
}

TEST(CapsuleShadowRegion, CoverFallsOverTheDistanceFromTheSegment) {
    uCapsuleShadowRegion region;
    region.mPosA = {0.0f, 0.0f, 0.0f, 0.0f};
    region.mPosB = {0.0f, 1000.0f, 0.0f, 0.0f};
    region.mIntensity = 0.5f;
    region.lateMove();
    struct Case {
        f32 x, y, radius;
        f64 distanceToSegment;
    };
    // Beside the segment the distance is the sideways offset; past an end it is measured from that
    // end. Y = 2550 is 1550 past the end at 1000 and gives 0.25, as does y = -1550. The last row
    // gives 10 - 100 = -90, so the cover is the full 0.5.
    const Case cases[] = {{50, 500, 0, 50},          {1550, 200, 0, 1550}, {1600, 900, 50, 1600},
                          {0, -1550, 0, 1550},       {0, 2550, 0, 1550},   {3001, 0, 0, 3001},
                          {0, 1000 + 3001, 0, 3001}, {10, 400, 100, 10}};
    for (const Case& c : cases) {
        const f32 sphere[4] = {c.x, c.y, 0.0f, c.radius};
        const f64 expected = falloff(0.5, c.distanceToSegment - c.radius, 100.0, 3000.0);
        EXPECT_NEAR(region.getIntensity(sphere), expected, 1e-5) << c.x << ", " << c.y;
    }
}

TEST(CapsuleShadowRegion, CoincidentEndsActAsAPointRegion) {
    uCapsuleShadowRegion capsule;
    uPointShadowRegion point;
    // A segment of zero length has no direction to project onto, so the distance has to be taken
    // from the shared end point.
    capsule.mPosA = capsule.mPosB = point.mPos = {10.0f, 20.0f, 30.0f, 0.0f};
    capsule.lateMove();
    point.lateMove();
    for (const f32 d : {0.0f, 99.0f, 700.0f, 2999.0f, 3100.0f}) {
        const f32 sphere[4] = {10.0f + d, 20.0f, 30.0f, 0.0f};
        EXPECT_FLOAT_EQ(capsule.getIntensity(sphere), point.getIntensity(sphere)) << d;
    }
}

// Under a parent the bounds must go about the world end points, or the scene culls the region
// where it is not.
TEST(CapsuleShadowRegion, UnderAMovedParentTheBoundsAreInTheWorld) {
    // The turn sends the second end point to (5000, 100, -2400) while the first goes to (5000, 0,
    // -2000), so the box differs clearly from one built on the stored points.
    ParentDouble parent(turnedAndMoved(90.0f, 5000.0f, 0.0f, -2000.0f));
    uCapsuleShadowRegion region;
    region.mPosA = {0.0f, 0.0f, 0.0f, 0.0f};
    region.mPosB = {400.0f, 100.0f, 0.0f, 0.0f};
    region.mEnd = 1000.0f;
    region.mpParent = &parent;
    region.lateMove();
    const Vector3 a = carry(region.mPosA, parent.mWmat);
    const Vector3 b = carry(region.mPosB, parent.mWmat);
    expectNear3(region.mWorldPosA, a.x, a.y, a.z, 1e-3f, "A");
    expectNear3(region.mWorldPosB, b.x, b.y, b.z, 1e-3f, "B");
    // The smaller and larger value are picked per axis after the carry, as the turn can swap the
    // order of the ends: B has the lower z here although both have z = 0 in the parent.
    const Vector3 lo{std::min(a.x, b.x) - 1000, std::min(a.y, b.y) - 1000, std::min(a.z, b.z) - 1000};
    const Vector3 hi{std::max(a.x, b.x) + 1000, std::max(a.y, b.y) + 1000, std::max(a.z, b.z) + 1000};
    expectNear3(region.mBoundsMin, lo.x, lo.y, lo.z, 1e-3f, "min");
    expectNear3(region.mBoundsMax, hi.x, hi.y, hi.z, 1e-3f, "max");
    EXPECT_NEAR(region.mBoundingSphere.x, (lo.x + hi.x) / 2, 1e-3f);
    EXPECT_NEAR(region.mBoundingSphere.y, (lo.y + hi.y) / 2, 1e-3f);
    EXPECT_NEAR(region.mBoundingSphere.z, (lo.z + hi.z) / 2, 1e-3f);
    // The sphere goes around the whole box. Its sides are 2000, 2100 and 2400, the diagonal about
    // 3764, and the radius half of that.
    const f64 diagonal =
        std::sqrt(std::pow(hi.x - lo.x, 2) + std::pow(hi.y - lo.y, 2) + std::pow(hi.z - lo.z, 2));
    EXPECT_NEAR(region.mBoundingSphere.w, diagonal / 2, 1e-2);
    // The end point itself is at distance 0, so the cover is full at the carried position.
    const f32 onSegment[4] = {b.x, b.y, b.z, 0.0f};
    EXPECT_EQ(region.getIntensity(onSegment), 1.0f);
}

// The reference of the cuboid's cover: per axis of the unit cube, fading from the decay start to
// the face.
f64 cuboidCover(f64 intensity, const f64 local[3], const f64 decayStart[3]) {
    f64 f = intensity;
    for (int i = 0; i < 3; ++i) {
        // The coordinate is capped at 1, so a point beyond a face counts as on it and gets 0. With
        // a start of 0.8, a coordinate of 0.9 leaves e = 0.1 and a factor of 1 - 0.1 / 0.2 = 0.5.
        // The start must be below 1 here.
        const f64 e = std::max(std::min(std::fabs(local[i]), 1.0) - decayStart[i], 0.0);
        f *= 1.0 - e / (1.0 - decayStart[i]);
    }
    return f;
}

TEST(CuboidShadowRegion, CoverFadesTowardsTheFacesAndTheAxesMultiply) {
    uCuboidShadowRegion region;
    region.mCenter = {100.0f, 0.0f, -300.0f, 0.0f};
    region.mIntensity = 0.9f;
    region.lateMove();
    struct Case {
        f32 x, y, z; // from mCenter
    };
    // With half extents of 500, an offset of 400 is at 0.8 and still full, 450 is half and 500 is
    // nothing. The row at 475 keeps a quarter, and three axes at 450 multiply to an eighth.
    const Case cases[] = {{400, 0, 0},   {450, 0, 0}, {500, 0, 0},      {650, 0, 0},   {-450, 0, 0},
                          {450, 450, 0}, {0, 0, 475}, {450, 450, -450}, {390, 0, 390}, {0, 0, 0}};
    const f64 decay[3] = {0.8, 0.8, 0.8};
    for (const Case& c : cases) {
        const f32 sphere[4] = {100.0f + c.x, c.y, -300.0f + c.z, 250.0f}; // the radius plays no part
        const f64 local[3] = {c.x / 500.0, c.y / 500.0, c.z / 500.0};
        EXPECT_NEAR(region.getIntensity(sphere), cuboidCover(0.9, local, decay), 1e-5)
            << c.x << ", " << c.y << ", " << c.z;
    }
    // 550 - 100 = 450, or 0.9 of the half extent, which halves the cover; the second point does so
    // on two axes.
    const f32 half[4] = {550.0f, 0.0f, -300.0f, 0.0f};
    const f32 quarter[4] = {550.0f, 450.0f, -300.0f, 0.0f};
    EXPECT_NEAR(region.getIntensity(half), 0.9f * 0.5f, 1e-5f);
    EXPECT_NEAR(region.getIntensity(quarter), 0.9f * 0.25f, 1e-5f);
}

TEST(CuboidShadowRegion, UnderAParentTheBoxAndItsSphereAreInTheWorld) {
    ParentDouble parent(turnedAndMoved(90.0f, -3000.0f, 0.0f, 7000.0f));
    uCuboidShadowRegion region;
    region.mCenter = {200.0f, 0.0f, 0.0f, 0.0f};
    region.mRightFace = 700.0f; // half extents 600, 500, 500; centre 100 further along +X
    region.mpParent = &parent;
    region.lateMove();
    // The box centre (300, 0, 0) is carried to (-3000, 0, 6700), since the parent's +X points
    // along world -Z.
    const Vector3 centre = carry({300.0f, 0.0f, 0.0f, 0.0f}, parent.mWmat);
    EXPECT_NEAR(region.mBoundingSphere.x, centre.x, 1e-2f);
    EXPECT_NEAR(region.mBoundingSphere.y, centre.y, 1e-2f);
    EXPECT_NEAR(region.mBoundingSphere.z, centre.z, 1e-2f);
    // This is the distance from the centre to a corner, about 927.4.
    const f32 radius = std::sqrt(600.0f * 600.0f + 500.0f * 500.0f + 500.0f * 500.0f);
    EXPECT_NEAR(region.mBoundingSphere.w, radius, 1e-2f);
    // The bounds are the box around that sphere, so they hold the cuboid however the parent turns
    // it.
    expectNear3(region.mBoundsMin, centre.x - radius, centre.y - radius, centre.z - radius, 1e-2f, "min");
    expectNear3(region.mBoundsMax, centre.x + radius, centre.y + radius, centre.z + radius, 1e-2f, "max");

    // The box's +X half extent runs along the parent's turned X axis.
    const Vector3 fade = carry({300.0f + 600.0f * 0.9f, 0.0f, 0.0f, 0.0f}, parent.mWmat);
    // At 0.9 of the longer half extent the point is 840 along the parent's X, world z = 7000 - 840
    // = 6160, and the cover is half.
    const f32 sphere[4] = {fade.x, fade.y, fade.z, 0.0f};
    EXPECT_NEAR(region.getIntensity(sphere), 0.5f, 1e-4f);
    const f32 atCentre[4] = {centre.x, centre.y, centre.z, 0.0f};
    EXPECT_EQ(region.getIntensity(atCentre), 1.0f);
}

TEST(CuboidShadowRegion, AdjustCenterMovesTheCenterAlongTheBoxAxisAndEvensTheFaces) {
    struct Case {
        f32 top, bottom;
        f32 quarterTurnsAboutZ;
    };
    const Case cases[] = {{700, 300, 0}, {600, 400, 0}, {700, 300, 1}, {300, 700, 1}};
    for (const Case& c : cases) {
        uCuboidShadowRegion region;
        region.mCenter = {10.0f, 20.0f, 30.0f, 0.0f};
        // A quaternion holds half the angle, so one quarter turn becomes pi / 4 here.
        const f64 half = c.quarterTurnsAboutZ * kPi / 4.0;
        region.mQuat = {0.0f, 0.0f, static_cast<f32>(std::sin(half)), static_cast<f32>(std::cos(half))};
        region.mTopFace = c.top;
        region.mBottomFace = c.bottom;
        region.mLeftFace = 200.0f;
        region.mRightFace = 400.0f;
        region.lateMove();
        // Copied before the event fires, to show at the end that the box itself has not moved.
        const Matrix44 before = region.mBoxMatrix;
        DvPropertyList list;
        region.registerProperties(&list);
        DvProperty* adjust = list.find(PropertyType::Event, "Adjust center");
        ASSERT_NE(adjust, nullptr);
        // The event works on the stored fields, so the new centre and faces can be read at once,
        // without lateMove().
        adjust->fireEvent();

        // The box's own axes: +Y is R1 of the quaternion, +X is R0.
        const f64 a = 2.0 * half;
        // For faces of 700 and 300 the shift is 200 up and 100 right. Without a turn the centre
        // goes to (110, 220); after one quarter turn up is -X and right is +Y, which gives (-190,
        // 120).
        const f64 up = (c.top - c.bottom) / 2.0, right = (400.0 - 200.0) / 2.0;
        const f64 x = 10.0 + up * -std::sin(a) + right * std::cos(a);
        const f64 y = 20.0 + up * std::cos(a) + right * std::sin(a);
        const std::string what = std::to_string(c.top) + "/" + std::to_string(c.bottom);
        expectNear3(region.mCenter, static_cast<f32>(x), static_cast<f32>(y), 30.0f, 1e-3f, what);
        EXPECT_EQ(region.mTopFace, (c.top + c.bottom) / 2) << what;
        EXPECT_EQ(region.mBottomFace, (c.top + c.bottom) / 2) << what;
        EXPECT_EQ(region.mLeftFace, 300.0f) << what;
        EXPECT_EQ(region.mRightFace, 300.0f) << what;
        // Front and back were already equal, so they keep their 500.
        EXPECT_EQ(region.mFrontFace, 500.0f) << what;
        EXPECT_EQ(region.mBackFace, 500.0f) << what;
        // The matrix is derived again from the new centre and faces. It must match the old one,
        // because only the split between centre and faces has changed.
        region.lateMove();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(region.mBoxMatrix.m[r][k], before.m[r][k], 1e-3f) << what << " " << r << k;
    }
}

TEST(CuboidShadowRegion, AnglesWrittenAreReadBackAndTurnTheBox) {
    // X stays within a quarter turn in these rows, while Y and Z come close to a half turn in
    // either direction.
    const Vector3 cases[] = {{0.3f, -1.2f, 2.5f, 0.0f},
                             {-1.4f, 3.0f, -0.2f, 0.0f},
                             {0.0f, 0.0f, 0.0f, 0.0f},
                             {1.0f, -3.0f, -2.9f, 0.0f}};
    for (const Vector3& angles : cases) {
        uCuboidShadowRegion region;
        DvPropertyList list;
        region.registerProperties(&list);
        DvProperty* angle = list.find(PropertyType::Vector3, "mAngle");
        ASSERT_NE(angle, nullptr);
        angle->setVector3(angles);
        // A quaternion and its negative describe the same turn; the one with w not below 0 is
        // kept.
        EXPECT_GE(region.mQuat.w, 0.0f);
        const Vector3 back = angle->getVector3();
        expectNear3(back, angles.x, angles.y, angles.z, 1e-4f, std::to_string(angles.x));
    }
    // A quarter turn about Y carries the box's +X face onto -Z.
    uCuboidShadowRegion region;
    region.setAngle({0.0f, static_cast<f32>(kPi / 2), 0.0f, 0.0f});
    EXPECT_NEAR(region.mQuat.y, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(region.mQuat.w, std::sqrt(0.5), 1e-6);
    region.mRightFace = 700.0f;
    // The right face is 200 further out than the left, so the box centre lies 100 along the box's
    // X. No lateMove() is called on this region before the centre is read.
    expectNear3(region.getBoxCenter(), 0.0f, 0.0f, -100.0f, 1e-3f, "turned centre");
}

TEST(CuboidShadowRegion, DegenerateBoxesAndDecayStartsGiveNumbers) {
    // No width: the inverse is the identity, so the world point is read as a cube point.
    uCuboidShadowRegion flat;
    // A box without width flattens one axis to zero, and such a matrix has no inverse.
    flat.mLeftFace = flat.mRightFace = 0.0f;
    flat.lateMove();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(flat.mInvWorldMatrix.m[r][k], r == k ? 1.0f : 0.0f);
    const f32 near[4] = {0.9f, 0.0f, 0.0f, 0.0f};
    // Read as a cube point, 0.9 lies half way between the decay start of 0.8 and the face.
    EXPECT_NEAR(flat.getIntensity(near), 0.5f, 1e-5f);

    // A decay start of 1 or more: full inside, nothing beyond the face, never a non-number.
    for (const f32 start : {1.0f, 1.5f}) {
        uCuboidShadowRegion region;
        // A start of 1 leaves no room to fade, and 1.5 would make the range negative, so dividing
        // by it has to be avoided.
        region.mDecayStart = {start, 0.8f, 0.8f, 0.0f};
        region.lateMove();
        // 499.9 is just inside the face at 500 and 500.5 just outside it, so the step has to fall
        // between them.
        for (const f32 x : {0.0f, 450.0f, 499.9f}) {
            const f32 sphere[4] = {x, 0.0f, 0.0f, 0.0f};
            EXPECT_EQ(region.getIntensity(sphere), 1.0f) << start << " at " << x;
        }
        for (const f32 x : {500.5f, 900.0f}) {
            const f32 sphere[4] = {x, 0.0f, 0.0f, 0.0f};
            EXPECT_EQ(region.getIntensity(sphere), 0.0f) << start << " at " << x;
        }
    }
}

// A parent whose kill is requested places the point, spot and cuboid regions once more before it
// is dropped; the capsule region drops it first. A deleted parent is never read.
TEST(ShadowRegionParent, ADyingParentIsDroppedAndADeletedOneIsNeverRead) {
    struct Kind {
        std::unique_ptr<uShadowRegion> region;
        bool placedByDyingParent;
    };
    // Returns a copy, so the sphere kept below does not change when lateMove() runs again.
    auto centreOf = [](uShadowRegion& r) { return r.mBoundingSphere; };
    std::vector<Kind> kinds;
    kinds.push_back({std::make_unique<uPointShadowRegion>(), true});
    kinds.push_back({std::make_unique<uSpotShadowRegion>(), true});
    kinds.push_back({std::make_unique<uCuboidShadowRegion>(), true});
    kinds.push_back({std::make_unique<uCapsuleShadowRegion>(), false});
    for (Kind& kind : kinds) {
        uShadowRegion& region = *kind.region;
        const std::string what = region.getName();
        region.lateMove();
        // The placement without a parent, against which each later step is compared.
        const Vector4 alone = centreOf(region);

        // The region outlives this local parent, so its pointer must be cleared before the round
        // ends; the checks below cover that.
        ParentDouble parent(turnedAndMoved(0.0f, 8000.0f, 0.0f, 0.0f));
        region.mpParent = &parent;
        region.lateMove();
        EXPECT_NEAR(centreOf(region).x, alone.x + 8000.0f, 1e-2f) << what;
        EXPECT_EQ(region.mpParent, &parent) << what;

        parent.setBeFlag(cUnit::kBeKill);
        region.lateMove();
        // The capsule is back at its own placement in this very call, while the other kinds are
        // still 8000 along. In both cases the pointer is null afterwards.
        EXPECT_NEAR(centreOf(region).x, alone.x + (kind.placedByDyingParent ? 8000.0f : 0.0f), 1e-2f) << what;
        EXPECT_EQ(region.mpParent, nullptr) << what;
        // With the parent gone, a second call places each kind by its stored position.
        region.lateMove();
        EXPECT_NEAR(centreOf(region).x, alone.x, 1e-2f) << what;

        // Deleted while followed: the region reads its stored placement again.
        auto* doomed = new ParentDouble(turnedAndMoved(0.0f, 8000.0f, 0.0f, 0.0f));
        region.mpParent = doomed;
        region.lateMove();
        EXPECT_NEAR(centreOf(region).x, alone.x + 8000.0f, 1e-2f) << what;
        delete doomed;
        // After the deletion this one call must both clear the pointer and return to the stored
        // placement, with no last placement by the parent as there is after a kill request.
        region.lateMove();
        EXPECT_EQ(region.mpParent, nullptr) << what;
        EXPECT_NEAR(centreOf(region).x, alone.x, 1e-2f) << what;
    }
}

TEST(SpotShadowRegion, ADeadTargetIsDroppedAndItsPointReadInTheWorld) {
    auto* target = new ParentDouble(turnedAndMoved(0.0f, 0.0f, 0.0f, 0.0f));
    uSpotShadowRegion region;
    region.mTargetMode = true;
    region.mTargetPos = {0.0f, 1.0f, 0.0f, 0.0f};
    region.mpTarget = target;
    // Row 3 holds the move, so the target point (0, 1, 0) becomes (1, 1, 0) in the world.
    target->mWmat.m[3][0] = 1.0f; // aims at (1, 1, 0)
    region.lateMove();
    expectNear3(region.mWorldDir, std::sqrt(0.5f), std::sqrt(0.5f), 0.0f, 1e-6f, "followed");
    delete target;
    region.lateMove();
    EXPECT_EQ(region.mpTarget, nullptr);
    // The stored point is kept when the target is dropped. Read in the world it is (0, 1, 0), so
    // the axis turns to +Y.
    expectNear3(region.mWorldDir, 0.0f, 1.0f, 0.0f, 1e-6f, "dropped");
}

TEST(ShadowRegionProperties, EachKindListsItsEntriesInOrderAfterTheBase) {
    using PT = PropertyType;
    struct Entry {
        const char* name;
        PT type;
    };
    // These entries come first for every kind, and the kind's own follow. The order matters
    // because the check goes by index.
    const std::vector<Entry> base = {
        {"Shadow", PT::Group}, {"mShadowGroup", PT::U32},  {"mAttr", PT::U32},    {"mIntensity", PT::F32},
        {"Coord", PT::Group},  {"mpParent", PT::ClassRef}, {"mParentNo", PT::S32}};
    struct Kind {
        std::unique_ptr<uShadowRegion> region;
        std::vector<Entry> own;
    };
    std::vector<Kind> kinds;
    kinds.push_back(
        {std::make_unique<uPointShadowRegion>(),
         {{"mPos", PT::Vector3}, {"Attenuation", PT::Group}, {"mStart", PT::F32}, {"mEnd", PT::F32}}});
    kinds.push_back({std::make_unique<uSpotShadowRegion>(),
                     {{"mPos", PT::Vector3},
                      {"mDir", PT::Vector3},
                      {"mTargetPos", PT::Vector3},
                      {"mTargetMode", PT::Bool},
                      {"mpTarget", PT::ClassRef},
                      {"mTargetNo", PT::S32},
                      {"", PT::GroupEnd},
                      {"Attenuation", PT::Group},
                      {"mStart", PT::F32},
                      {"mEnd", PT::F32},
                      {"mCone", PT::F32},
                      {"mSpread", PT::F32},
                      {"", PT::GroupEnd}}});
    kinds.push_back({std::make_unique<uCapsuleShadowRegion>(),
                     {{"mPosA", PT::Vector3},
                      {"mPosB", PT::Vector3},
                      {"Attenuation", PT::Group},
                      {"mStart", PT::F32},
                      {"mEnd", PT::F32}}});
    kinds.push_back({std::make_unique<uCuboidShadowRegion>(),
                     {{"mCenter", PT::Vector3},
                      {"mAngle", PT::Vector3},
                      {"mQuat", PT::Quaternion},
                      {"mTopFace", PT::F32},
                      {"mBottomFace", PT::F32},
                      {"mFrontFace", PT::F32},
                      {"mBackFace", PT::F32},
                      {"mLeftFace", PT::F32},
                      {"mRightFace", PT::F32},
                      {"Adjust center", PT::Event},
                      {"Attenuation", PT::Group},
                      {"mDecayStart", PT::Vector3}}});
    for (Kind& kind : kinds) {
        DvPropertyList unitList;
        // The qualified call lists the entries of cUnit alone. Their count is the offset at which
        // the region's entries begin, so the test does not depend on how many there are.
        kind.region->cUnit::registerProperties(&unitList);
        DvPropertyList list;
        kind.region->registerProperties(&list);
        std::vector<Entry> expected = base;
        expected.insert(expected.end(), kind.own.begin(), kind.own.end());
        const std::string what = kind.region->getName();
        // Stops the test on a wrong count, because the loop below indexes the list by the expected
        // size.
        ASSERT_EQ(list.count(), unitList.count() + expected.size()) << what;
        for (u32 i = 0; i < expected.size(); ++i) {
            const DvProperty* p = list.getAt(unitList.count() + i);
            EXPECT_STREQ(p->mName, expected[i].name) << what << " " << i;
            EXPECT_EQ(p->propertyType(), expected[i].type) << what << " " << p->mName;
            // Groups and group ends are never saved; the references keep only their target's name.
            const bool structural = expected[i].type == PT::Group || expected[i].type == PT::GroupEnd;
            // The angle is not saved, but mQuat is, so the box's turn is stored once.
            const bool transient =
                structural || expected[i].type == PT::Event || std::string(p->mName) == "mAngle";
            EXPECT_EQ(p->hasAttribute(PropertyAttribute::Transient), transient) << what << " " << p->mName;
            EXPECT_EQ(p->hasAttribute(PropertyAttribute::ReferenceOnly), expected[i].type == PT::ClassRef)
                << what << " " << p->mName;
        }
    }
}

TEST(ShadowRegionProperties, TheGroupAndAttributeWordsAreSixteenBitsBehindThirtyTwoBitEntries) {
    uPointShadowRegion region;
    DvPropertyList list;
    region.registerProperties(&list);
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345 and 0xABCDE becomes 0xBCDE. Reading
    // the entry gives the shortened value and not the one written.
    list.findByName("mShadowGroup")->setU32(0x12345);
    list.findByName("mAttr")->setU32(0xABCDE);
    EXPECT_EQ(region.mShadowGroup, 0x2345);
    EXPECT_EQ(region.mAttr, 0xBCDE);
    EXPECT_EQ(list.findByName("mShadowGroup")->getU32(), 0x2345u);
    list.findByName("mIntensity")->setF32(0.25f);
    EXPECT_EQ(region.mIntensity, 0.25f);
}

// The kinds as scene data makes them: by name, registered with the scene and selected by it.
class ShadowRegionSceneTest : public SceneSelectionTest {};

TEST_F(ShadowRegionSceneTest, KindsAreCreatedByNameAndAbstractBasesAreNot) {
    // The base is registered as a type but cannot be made, so its factory returns null.
    EXPECT_EQ(uShadowRegion::sDTI.newInstance(), nullptr);
    for (const char* name :
         {"uPointShadowRegion", "uSpotShadowRegion", "uCapsuleShadowRegion", "uCuboidShadowRegion"}) {
        DvDTI* dti = DvDTI::findByName(name, &uShadowRegion::sDTI);
        ASSERT_NE(dti, nullptr) << name;
        // The caller owns the new object, and the pointer deletes it at the end of the round.
        std::unique_ptr<DvObject> object(dti->newInstance());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_TRUE(object->isKindOf(&uShadowRegion::sDTI)) << name;
        // Objects made through the factory must start on a 16 byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u) << name;
        auto* region = static_cast<uShadowRegion*>(object.get());
        // Both start at -1, so a priority of 0 can only come from the call.
        s32 category = -1, priority = -1;
        region->getSortKey(&category, &priority);
        EXPECT_EQ(category, kSceneShadowRegion) << name;
        EXPECT_EQ(priority, 0) << name;
        EXPECT_EQ(region->mIntensity, 1.0f) << name;
        EXPECT_EQ(region->mParentNo, -1) << name;
        EXPECT_EQ(region->mpParent, nullptr) << name;
    }
}

TEST_F(ShadowRegionSceneTest, TheSceneTakesTheStrongestCoverOfEachGroupAtTheRegionsWorldPlace) {
    auto* parent = new ParentDouble(turnedAndMoved(90.0f, 5000.0f, 0.0f, 0.0f));
    parent->setMove(false);
    add(parent);
    auto* capsule = add(new uCapsuleShadowRegion);
    // The parent's turn carries local +Z onto world +X, so the capsule runs from x = 5000 to 6000.
    // With a start of 0 and an end of 200, a point 100 beside it gets half of 0.7.
    capsule->mPosB = {0.0f, 0.0f, 1000.0f, 0.0f};
    capsule->mStart = 0.0f;
    capsule->mEnd = 200.0f;
    capsule->mIntensity = 0.7f;
    capsule->mpParent = parent;
    auto* point = add(new uPointShadowRegion);
    point->mPos = {5500.0f, 0.0f, 0.0f, 0.0f};
    // Any group other than 0 is gathered in the second maximum, so this region must not affect the
    // first.
    point->mShadowGroup = 2;
    point->mIntensity = 0.4f;
    // A kind without a cover of its own darkens nothing.
    struct Bare : uShadowRegion {};
    auto* bare = add(new Bare);
    // Placed by hand over the sampled points, so the region is in reach and its lack of cover is
    // what keeps the results unchanged.
    bare->mBoundingSphere = {5500.0f, 0.0f, 0.0f, 1000.0f};
    // The regions are given their world placement before the scene sorts and selects them. The
    // bare one is left out because its sphere was set directly.
    for (uShadowRegion* region : std::initializer_list<uShadowRegion*>{capsule, point})
        region->lateMove();
    sort();

    // The capsule runs from (5000, 0, 0) along the parent's Z, which is world +X.
    struct Case {
        f32 x, y;
        f64 groupZero, others;
    };
    // The first point is 100 from the capsule, which gives 0.35, and 100 from the point region,
    // exactly its start, which gives the full 0.4. The last is thousands of units from both and
    // gets 0.
    const Case cases[] = {{5500, 100, 0.7 * 0.5, 0.4}, {5500, 0, 0.7, 0.4}, {0, 100, 0.0, 0.0}};
    for (const Case& c : cases) {
        const f32 sphere[4] = {c.x, c.y, 0.0f, 0.0f};
        mScene.setupGlobalLights(&d(), 1, 2, sphere);
        const f32* b = block(kSceneLightsParam);
        // The block is read through this pointer, so the test stops here if there is none.
        ASSERT_NE(b, nullptr);
        // Word 5 holds the strongest cover of group 0 and word 6 that of the other groups.
        EXPECT_NEAR(b[5], c.groupZero, 1e-5) << c.x << ", " << c.y;
        EXPECT_NEAR(b[6], c.others, 1e-5) << c.x << ", " << c.y;
    }
}

} // namespace
