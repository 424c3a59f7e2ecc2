#include "engine/geometry/cylinder_overlaps.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/plane_point_contacts.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using geom_test::v;

const CapsuleRecord kCyl{v(0, 0, 0), v(0, 4, 0), 1.0f}; // upright, r 1, L 4

TEST(CylinderOverlaps, Points) {
    struct Case {
        Vector3 p;
        bool hit;
    };
    const Case cases[] = {
        {v(1, 4, 0), true},      {v(0, 0, 1), true},      {v(0.5f, 2, 0.5f), true},
        {v(1.01f, 2, 0), false}, {v(0, 4.01f, 0), false}, {v(0, -0.001f, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHitCylinderPoint(kCyl, c.p), c.hit) << c.p.x << ", " << c.p.y << ", " << c.p.z;
}

TEST(CylinderOverlaps, LinesRaysAndSegments) {
    const Vector3 diagonal = normalised(v(1, 1, 0));
    // Nearest the axis beyond the p1 end, crossing the cap disc inside its rim.
    EXPECT_TRUE(isHitCylinderLine(kCyl, {v(0, 4.2f, 0.5f), diagonal}));
    // Beyond the end and parallel to the cap: no crossing.
    EXPECT_FALSE(isHitCylinderLine(kCyl, {v(0, 6, 0.5f), v(1, 0, 0)}));
    EXPECT_TRUE(isHitCylinderLine(kCyl, {v(-5, 2, 0.9f), v(1, 0, 0)}));
    EXPECT_FALSE(isHitCylinderLine(kCyl, {v(-5, 2, 1.1f), v(1, 0, 0)}));
    // Down the axis from above, and away from it.
    EXPECT_TRUE(isHitCylinderRay(kCyl, {v(0.3f, 6, 0), v(0, -1, 0)}));
    EXPECT_FALSE(isHitCylinderRay(kCyl, {v(0.3f, 6, 0), v(0, 1, 0)}));
    EXPECT_TRUE(isHitCylinderRay(kCyl, {v(-5, 2, 0), v(1, 0, 0)}));
    EXPECT_FALSE(isHitCylinderRay(kCyl, {v(-5, 2, 0), v(-1, 0, 0)}));
    // A segment stopping short of the cap, and one reaching through it.
    EXPECT_FALSE(isHitCylinderSegment(kCyl, {v(0.5f, 5, 0), v(0.5f, 4.5f, 0)}));
    EXPECT_TRUE(isHitCylinderSegment(kCyl, {v(0.5f, 5, 0), v(0.5f, 3.9f, 0)}));
    EXPECT_TRUE(isHitCylinderSegment(kCyl, {v(-3, 2, 0.5f), v(3, 2, 0.5f)}));
    EXPECT_FALSE(isHitCylinderSegment(kCyl, {v(-3, 2, 1.5f), v(3, 2, 1.5f)}));
    // Below the p0 cap, crossing its plane outside the disc.
    EXPECT_FALSE(isHitCylinderSegment(kCyl, {v(1.2f, -1, 0), v(0.9f, -0.1f, 0)}));
}

TEST(CylinderOverlaps, SpheresAndCapsules) {
    struct Case {
        Vector3 centre;
        f32 r;
        bool hit;
    };
    const Case cases[] = {
        {v(1.5f, 2, 0), 0.5f, true},                                   // beside the middle at exactly r + rS
        {v(1.51f, 2, 0), 0.5f, false},    {v(0, 4.4f, 0), 0.5f, true}, // above the cap on the axis, within rS
        {v(0, 4.6f, 0), 0.5f, false},     {v(1.3f, 4.3f, 0), 0.5f, true},  // over the rim
        {v(1.4f, 4.4f, 0), 0.5f, false},  {v(0, -0.4f, 0.5f), 0.5f, true}, // below the p0 cap
        {v(1.3f, -0.3f, 0), 0.4f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHitCylinderSphere(kCyl, {{c.centre.x, c.centre.y, c.centre.z}, c.r}), c.hit)
            << c.centre.x << ", " << c.centre.y << ", " << c.centre.z;
    EXPECT_TRUE(isHitCylinderCapsule(kCyl, {v(-2, 4.4f, 0), v(2, 4.4f, 0), 0.5f}));
    EXPECT_FALSE(isHitCylinderCapsule(kCyl, {v(-2, 4.6f, 0), v(2, 4.6f, 0), 0.5f}));
    EXPECT_TRUE(isHitCylinderCapsule(kCyl, {v(1.4f, 1, 0), v(1.4f, 3, 0), 0.5f}));
}

TEST(CylinderOverlaps, Planes) {
    const PlaneRecord floor{{0, 1, 0}, 0.0f};
    // Lying parallel to the plane within its radius: the p0 end's radius reaches down.
    EXPECT_TRUE(isHitCylinderPlane({v(0, 0.5f, 0), v(4, 0.5f, 0), 1.0f}, floor));
    EXPECT_FALSE(isHitCylinderPlane({v(0, 1.5f, 0), v(4, 1.5f, 0), 1.0f}, floor));
    // Crossing, and standing 0.5 above it (no radius points down from a flat cap).
    EXPECT_TRUE(isHitCylinderPlane({v(0, -1, 0), v(0, 3, 0), 1.0f}, floor));
    EXPECT_FALSE(isHitCylinderPlane({v(0, 0.5f, 0), v(0, 4, 0), 1.0f}, floor));
    // Tilted: the lower rim dips below.
    const Vector3 tilt = normalised(v(1, 1, 0));
    EXPECT_TRUE(isHitCylinderPlane({v(0, 0.5f, 0), add(v(0, 0.5f, 0), scale(tilt, 3)), 1.0f}, floor));
    EXPECT_FALSE(isHitCylinderPlane({v(0, 0.8f, 0), add(v(0, 0.8f, 0), scale(tilt, 3)), 1.0f}, floor));
}

TEST(CylinderOverlaps, Boxes) {
    const AabbRecord slab{v(-2, -1, -2), v(2, 0, 2)};
    // Upright with the p0 cap 0.5 r above the top: no cap radius points down.
    EXPECT_FALSE(isHitCylinderAABB({v(0, 0.5f, 0), v(0, 4.5f, 0), 1.0f}, slab));
    EXPECT_TRUE(isHitCylinderAABB({v(0, -0.5f, 0), v(0, 4.5f, 0), 1.0f}, slab));
    // Lying on its side 0.5 above the top: the side reaches it.
    EXPECT_TRUE(isHitCylinderAABB({v(-1, 0.5f, 0), v(1, 0.5f, 0), 1.0f}, slab));
    EXPECT_FALSE(isHitCylinderAABB({v(-1, 1.5f, 0), v(1, 1.5f, 0), 1.0f}, slab));
    // Its cap beyond the box's edge: the cap radius towards the box decides.
    const AabbRecord cube{v(0, 0, 0), v(1, 1, 1)};
    EXPECT_TRUE(isHitCylinderAABB({v(0.9f, 1.3f, 0.5f), v(3, 1.3f, 0.5f), 0.5f}, cube));
    EXPECT_FALSE(isHitCylinderAABB({v(1.5f, 1.2f, 0.5f), v(3, 1.2f, 0.5f), 0.6f}, cube));

    // The oriented box answers in its frame: a cube turned 45 degrees about y.
    ObbRecord turned;
    turned.coord = {};
    const f32 c = std::sqrt(0.5f);
    turned.coord.m[0][0] = c, turned.coord.m[0][2] = -c;
    turned.coord.m[1][1] = 1.0f;
    turned.coord.m[2][0] = c, turned.coord.m[2][2] = c;
    turned.coord.m[3][3] = 1.0f;
    turned.extent = v(1, 1, 1);
    // Its corner reaches x = sqrt(2).
    EXPECT_TRUE(isHitCylinderOBB({v(1.8f, -1, 0), v(1.8f, 1, 0), 0.5f}, turned));
    EXPECT_FALSE(isHitCylinderOBB({v(2.0f, -1, 0), v(2.0f, 1, 0), 0.5f}, turned));
    turned.coord.m[1][1] = 0.0f;
    EXPECT_FALSE(isHitCylinderOBB({v(0, -1, 0), v(0, 1, 0), 0.5f}, turned));
}

TEST(CylinderOverlaps, Triangles) {
    // Small, floating above the top cap inside the radius.
    EXPECT_FALSE(isHitCylinderTriangle(kCyl, {v(0, 4.5f, 0), v(0.2f, 4.5f, 0), v(0, 4.5f, 0.2f)}));
    // Pierced by the axis.
    EXPECT_TRUE(isHitCylinderTriangle(kCyl, {v(-5, 2, -5), v(5, 2, -5), v(0, 2, 5)}));
    // A vertex inside.
    EXPECT_TRUE(isHitCylinderTriangle(kCyl, {v(0.5f, 2, 0), v(5, 2, 0), v(5, 3, 0)}));
    // An edge through the side only.
    EXPECT_TRUE(isHitCylinderTriangle(kCyl, {v(-3, 2, 0.8f), v(3, 2, 0.8f), v(0, 2, 5)}));
    EXPECT_FALSE(isHitCylinderTriangle(kCyl, {v(-3, 2, 1.2f), v(3, 2, 1.2f), v(0, 2, 5)}));
    // The same with the cylinder upside down (the half-turn frame) and tilted.
    const CapsuleRecord flipped{kCyl.p1, kCyl.p0, 1.0f};
    EXPECT_TRUE(isHitCylinderTriangle(flipped, {v(-3, 2, 0.8f), v(3, 2, 0.8f), v(0, 2, 5)}));
    EXPECT_FALSE(isHitCylinderTriangle(flipped, {v(0, 4.5f, 0), v(0.2f, 4.5f, 0), v(0, 4.5f, 0.2f)}));
    const CapsuleRecord lying{v(0, 0, 0), v(4, 0, 0), 1.0f};
    EXPECT_TRUE(isHitCylinderTriangle(lying, {v(2, 0.8f, -3), v(2, 0.8f, 3), v(2, 5, 0)}));
    EXPECT_FALSE(isHitCylinderTriangle(lying, {v(4.5f, 0, 0), v(4.5f, 0.2f, 0), v(4.5f, 0, 0.2f)}));
}

TEST(CylinderOverlaps, ZeroLengthIsTheSphere) {
    const CapsuleRecord flat{v(1, 1, 1), v(1, 1, 1), 0.5f};
    const SphereRecord ball{{1, 1, 1}, 0.5f};
    const Vector3 points[] = {v(1.4f, 1, 1), v(1.6f, 1, 1), v(1, 1.3f, 1.3f)};
    for (const Vector3& p : points)
        EXPECT_EQ(isHitCylinderPoint(flat, p), isHitSpherePoint(ball, p));
    const RayRecord rays[] = {
        {v(-3, 1.4f, 1), v(1, 0, 0)}, {v(-3, 1.6f, 1), v(1, 0, 0)}, {v(3, 1, 1), v(1, 0, 0)}};
    for (const RayRecord& r : rays) {
        EXPECT_EQ(isHitCylinderLine(flat, r), isHitSphereLine(ball, r));
        EXPECT_EQ(isHitCylinderRay(flat, r), isHitSphereRay(ball, r));
    }
    EXPECT_TRUE(isHitCylinderSegment(flat, {v(0, 1.2f, 1), v(2, 1.2f, 1)}));
    EXPECT_TRUE(isHitCylinderPlane(flat, {{0, 1, 0}, -1.3f}));
    EXPECT_FALSE(isHitCylinderPlane(flat, {{0, 1, 0}, -1.6f}));
    EXPECT_TRUE(isHitCylinderAABB(flat, {v(1.4f, 0, 0), v(2, 2, 2)}));
    EXPECT_FALSE(isHitCylinderAABB(flat, {v(1.6f, 0, 0), v(2, 2, 2)}));
}

} // namespace
