/*
 * Checks the yes/no overlap functions for capsules, planes, spheres, segments, rays, lines and
 * boxes, both axis-aligned and oriented. Hand-worked cases place shapes just inside and just
 * outside touching, with turned, scaled and singular boxes among them. The last test draws random
 * pairs and demands the same answer from the contact functions, using the distance in their record
 * to leave out pairs too close to touching.
 */
#include "engine/geometry/box_overlaps.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/geometry_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using geom_test::v;

// Rows: a turn by `a` about z, scaled by `s`; then the centre.
ObbRecord zTurned(const Vector3& centre, f32 a, const Vector3& extent, f32 s = 1.0f) {
    // Row 0 is the box's x axis after the turn and row 1 its y axis: a quarter turn gives (0, 1,
    // 0) and (-1, 0, 0). The scale lengthens the axes, so the world half size is extent times s.
    ObbRecord o{};
    o.coord.m[0][0] = std::cos(a) * s, o.coord.m[0][1] = std::sin(a) * s;
    o.coord.m[1][0] = -std::sin(a) * s, o.coord.m[1][1] = std::cos(a) * s;
    o.coord.m[2][2] = s;
    o.coord.m[3][0] = centre.x, o.coord.m[3][1] = centre.y, o.coord.m[3][2] = centre.z,
    o.coord.m[3][3] = 1.0f;
    o.extent = extent;
    return o;
}

TEST(CapsuleOverlaps, PairsBoxesAndShortCapsules) {
    // A capsule with equal ends acts as a sphere. The centres are 1 apart, the sum of the radii,
    // and touching counts as a hit.
    const CapsuleRecord dotA{v(0, 0, 0), v(0, 0, 0), 0.5f}, dotB{v(1, 0, 0), v(1, 0, 0), 0.5f};
    EXPECT_TRUE(isHitCapsuleCapsule(dotA, dotB));
    EXPECT_FALSE(isHitCapsuleCapsule(dotA, CapsuleRecord{v(1.01f, 0, 0), v(1.01f, 0, 0), 0.5f}));
    const CapsuleRecord rod{v(-2, 1, 0), v(2, 1, 0), 0.5f};
    // The dot is 1 below the rod at y = 0, again the sum of the radii, and just over it at y =
    // -0.01. The order of the arguments must not matter.
    for (const f32 y : {0.0f, -0.01f}) {
        const CapsuleRecord dot{v(0, y, 0), v(0, y, 0), 0.5f};
        EXPECT_EQ(isHitCapsuleCapsule(dot, rod), isHitCapsuleCapsule(rod, dot));
        EXPECT_EQ(isHitCapsuleCapsule(dot, rod), y == 0.0f);
    }
    // The axes cross at right angles, with their nearest points 1 apart in y; at 2.1 the distance
    // exceeds the radii.
    EXPECT_TRUE(isHitCapsuleCapsule(rod, CapsuleRecord{v(0, 2, -3), v(0, 2, 3), 0.5f}));
    EXPECT_FALSE(isHitCapsuleCapsule(rod, CapsuleRecord{v(0, 2.1f, -3), v(0, 2.1f, 3), 0.5f}));

    const AabbRecord box{v(0, 0, 0), v(1, 1, 1)};
    // The axis runs 0.5 above the top, exactly the radius. This counts as a hit here, whereas
    // contactAABBCapsule reports a miss at a gap of 0.
    EXPECT_TRUE(isHitCapsuleAABB(CapsuleRecord{v(-3, 1.5f, 0.5f), v(3, 1.5f, 0.5f), 0.5f}, box));
    EXPECT_FALSE(isHitCapsuleAABB(CapsuleRecord{v(-3, 1.6f, 0.5f), v(3, 1.6f, 0.5f), 0.5f}, box));
    EXPECT_TRUE(isHitCapsuleAABB(CapsuleRecord{v(1.5f, 0.5f, 0.5f), v(1.5f, 0.5f, 0.5f), 0.5f}, box));
}

TEST(CapsuleOverlaps, PlaneIsOneSided) {
    const PlaneRecord floor{{0, 1, 0}, 0.0f};
    struct Case {
        const char* name;
        CapsuleRecord c;
        bool hit;
    };
    // With a proper axis, all below the plane counts as solid: the capsule hits as soon as one end
    // is within r above it or anywhere beneath. The two short capsules are judged as spheres
    // instead, by their distance on either side, so -0.6 with radius 0.5 misses.
    const Case cases[] = {
        {"wholly below", {v(0, -5, 0), v(3, -4, 0), 0.5f}, true},
        {"crossing", {v(0, -1, 0), v(0, 1, 0), 0.1f}, true},
        {"above within r of p1", {v(0, 3, 0), v(0, 0.4f, 0), 0.5f}, true},
        {"above at r from p1", {v(0, 3, 0), v(0, 0.5f, 0), 0.5f}, true},
        {"p1 on the plane", {v(0, 3, 0), v(0, 0, 0), 0.0f}, true},
        {"above beyond r", {v(0, 3, 0), v(0, 0.6f, 0), 0.5f}, false},
        {"parallel just above", {v(-2, 0.5f, 0), v(2, 0.5f, 0), 0.5f}, true},
        {"parallel above", {v(-2, 0.6f, 0), v(2, 0.6f, 0), 0.5f}, false},
        {"short, below by more than r", {v(0, -0.6f, 0), v(0, -0.6f, 0), 0.5f}, false},
        {"short, below within r", {v(0, -0.5f, 0), v(0, -0.5f, 0), 0.5f}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHitCapsulePlane(c.c, floor), c.hit) << c.name;
}

TEST(OrientedBoxOverlaps, FrameTests) {
    const ObbRecord box = zTurned(v(1, 0, 0), 0.6f, v(1, 1, 1));
    // The face is at x = 2, so a radius of 0.5 just reaches it and 0.4999 does not.
    EXPECT_TRUE(isHitSphereOBB(SphereRecord{{2.5f, 0, 0}, 0.5f}, zTurned(v(1, 0, 0), 0.0f, v(1, 1, 1))));
    EXPECT_FALSE(isHitSphereOBB(SphereRecord{{2.5f, 0, 0}, 0.4999f}, zTurned(v(1, 0, 0), 0.0f, v(1, 1, 1))));
    const Vector3 axisX{std::cos(0.6f), std::sin(0.6f), 0, 0};
    // The centre of the turned box's +x face. The spheres below stand 0.5 out from it along the
    // face normal, with radii slightly above and below 0.5 to leave room for rounding.
    const Vector3 face = add(v(1, 0, 0), axisX);
    EXPECT_TRUE(
        isHitSphereOBB(SphereRecord{{face.x + axisX.x * 0.5f, face.y + axisX.y * 0.5f, 0}, 0.5001f}, box));
    EXPECT_FALSE(
        isHitOBBSphere(box, SphereRecord{{face.x + axisX.x * 0.5f, face.y + axisX.y * 0.5f, 0}, 0.499f}));
    // Scaled by 2: world half size 2; a sphere of radius 1 at 1.5 from the surface misses.
    const ObbRecord big = zTurned(v(0, 0, 0), 0.0f, v(1, 1, 1), 2.0f);
    EXPECT_FALSE(isHitSphereOBB(SphereRecord{{0, 4.5f, 0}, 1.0f}, big));
    // The top is at y = 2, so a centre at 2.9 is 0.9 away and within the radius 1.
    EXPECT_TRUE(isHitSphereOBB(SphereRecord{{0, 2.9f, 0}, 1.0f}, big));
    EXPECT_FALSE(isHitCapsuleOBB(CapsuleRecord{v(-5, 4.5f, 0), v(5, 4.5f, 0), 1.0f}, big));
    EXPECT_TRUE(isHitOBBCapsule(big, CapsuleRecord{v(-5, 2.9f, 0), v(5, 2.9f, 0), 1.0f}));
    EXPECT_TRUE(isHitCapsuleOBB(CapsuleRecord{v(0, 2.9f, 0), v(0, 2.9f, 0), 1.0f}, big));

    for (const Vector3& corner : {v(2, 1, 1), v(0, -1, -1)}) // corners, inclusive
        EXPECT_TRUE(isHitOBBPoint(zTurned(v(1, 0, 0), 0.0f, v(1, 1, 1)), corner));
    EXPECT_TRUE(isHitOBBPoint(box, add(v(1, 0, 0), scale(axisX, 0.999f))));
    EXPECT_FALSE(isHitOBBPoint(box, add(v(1, 0, 0), scale(axisX, 1.001f))));
    EXPECT_TRUE(isHitOBBSegment(box, SegmentRecord{v(1, 0, 0), v(9, 9, 0)}));
    // The turned box reaches up to cos 0.6 + sin 0.6, about 1.39, well below y = 3.
    EXPECT_FALSE(isHitOBBSegment(box, SegmentRecord{v(-5, 3, 0), v(5, 3, 0)}));
    EXPECT_TRUE(isHitOBBLine(box, RayRecord{v(9, 0, 0), v(1, 0, 0)}));
    // The box lies behind the start. A line extends both ways and finds it, a ray does not until
    // its direction is reversed.
    EXPECT_FALSE(isHitOBBRay(box, RayRecord{v(9, 0, 0), v(1, 0, 0)}));
    EXPECT_TRUE(isHitOBBRay(box, RayRecord{v(9, 0, 0), v(-1, 0, 0)}));

    // The turned box reaches x = 1 + 1.39 = 2.39, just short of 2.5. Below, a start at 1.5
    // overlaps it.
    const AabbRecord aligned{v(2.5f, -0.5f, -0.5f), v(3, 0.5f, 0.5f)};
    EXPECT_EQ(isHitAABBOBB(aligned, box), isHitOBBAABB(box, aligned));
    EXPECT_FALSE(isHitAABBOBB(aligned, box));
    EXPECT_TRUE(isHitAABBOBB(AabbRecord{v(1.5f, -0.5f, -0.5f), v(3, 0.5f, 0.5f)}, box));

    ObbRecord flat = box;
    // Its z entry is already 0, so this clears the whole second axis and makes the matrix
    // singular. The shapes that follow would meet the box otherwise; each must now miss.
    flat.coord.m[1][0] = flat.coord.m[1][1] = 0.0f;
    EXPECT_FALSE(isHitSphereOBB(SphereRecord{{1, 0, 0}, 3.0f}, flat));
    EXPECT_FALSE(isHitOBBCapsule(flat, CapsuleRecord{v(-5, 0, 0), v(5, 0, 0), 3.0f}));
    EXPECT_FALSE(isHitOBBPoint(flat, v(0, 0, 0)));
    EXPECT_FALSE(isHitOBBSegment(flat, SegmentRecord{v(-5, 0, 0), v(5, 0, 0)}));
    EXPECT_FALSE(isHitOBBLine(flat, RayRecord{v(0, 0, 0), v(1, 0, 0)}));
    EXPECT_FALSE(isHitOBBRay(flat, RayRecord{v(0, 0, 0), v(1, 0, 0)}));
    EXPECT_FALSE(isHitAABBOBB(AabbRecord{v(-9, -9, -9), v(9, 9, 9)}, flat));
}

TEST(SegmentOverlaps, PlaneAheadWithinLength) {
    const PlaneRecord floor{{0, 1, 0}, -1.0f};
    // The plane is y = 1. A segment that ends on it hits, one that stops 0.01 short or leads away
    // misses, and so does one lying within the plane, since it never crosses.
    EXPECT_TRUE(isHitSegmentPlane(SegmentRecord{v(0, 3, 0), v(0, 1, 0)}, floor));
    EXPECT_FALSE(isHitSegmentPlane(SegmentRecord{v(0, 3, 0), v(0, 1.01f, 0)}, floor));
    EXPECT_FALSE(isHitSegmentPlane(SegmentRecord{v(0, 3, 0), v(0, 4, 0)}, floor));
    EXPECT_FALSE(isHitSegmentPlane(SegmentRecord{v(0, 1, 0), v(3, 1, 0)}, floor));
}

// The overlap tests agree with the contact tests on the same pairs away from touching.
TEST(BoxOverlapProperties, AgreeWithContactTests) {
    std::mt19937 rng{31337};
    auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    auto point = [&](f32 r) { return v(u(-r, r), u(-r, r), u(-r, r)); };
    for (int n = 0; n < 3000; ++n) {
        // Each third box is scaled by 2, so a mix-up of box units and world units shows as a
        // disagreement.
        const ObbRecord box = zTurned(point(1), u(0, 6.28f), v(u(0.2f, 1.5f), u(0.2f, 1.5f), u(0.2f, 1.5f)),
                                      n % 3 == 0 ? 2.0f : 1.0f);
        const SphereRecord s{{u(-4, 4), u(-4, 4), u(-4, 4)}, u(0.1f, 2)};
        GeomContact rb, rs;
        const bool sphereHit = contactOBBSphere(box, s, &rb, &rs);
        // Near touching the two families may differ through rounding or through how they treat a
        // gap of 0, so such pairs are left out.
        if (std::fabs(rb.distance) > 1e-3f) {
            EXPECT_EQ(sphereHit, isHitSphereOBB(s, box)) << n;
        }
        const CapsuleRecord c{point(4), point(4), u(0.1f, 1)};
        // rb is reused for each shape, so the distance check must come straight after its own
        // contact call and before the next one.
        const bool capsuleHit = contactOBBCapsule(box, c, &rb, &rs);
        if (std::fabs(rb.distance) > 1e-3f) {
            EXPECT_EQ(capsuleHit, isHitOBBCapsule(box, c)) << n;
            EXPECT_EQ(capsuleHit, isHitCapsuleOBB(c, box)) << n;
        }
        const SegmentRecord seg{point(4), point(4)};
        const bool segmentHit = contactOBBSegment(box, seg, &rb, nullptr);
        if (std::fabs(rb.distance) > 1e-3f) {
            EXPECT_EQ(segmentHit, isHitOBBSegment(box, seg)) << n;
        }
        const Vector3 p = point(3);
        const bool pointHit = contactOBBPoint(box, p, &rb);
        if (std::fabs(rb.distance) > 1e-3f) {
            EXPECT_EQ(pointHit, isHitOBBPoint(box, p)) << n;
        }
        // A cube of side 1 around the same point, so it tends to lie near the oriented box.
        const AabbRecord aabb{sub(p, v(0.5f, 0.5f, 0.5f)), add(p, v(0.5f, 0.5f, 0.5f))};
        const bool boxHit = contactAABBOBB(aabb, box, &rb, &rs);
        if (std::fabs(rb.distance) > 1e-3f) {
            EXPECT_EQ(boxHit, isHitAABBOBB(aabb, box)) << n;
        }
        // Drawn from a smaller range than the first capsule, which brings it closer to the small
        // cube.
        const CapsuleRecord cap{point(3), point(3), u(0.1f, 1)};
        const bool aabbCapsuleHit = contactAABBCapsule(aabb, cap, &rb, &rs);
        if (std::fabs(rb.distance) > 1e-3f) {
            EXPECT_EQ(aabbCapsuleHit, isHitCapsuleAABB(cap, aabb)) << n;
        }
    }
}

} // namespace
